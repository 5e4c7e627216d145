#pragma once

#include <cstdint>
#include <vector>

struct IRStructType;

// Where a "TEXCOORDn" member of a stage interface structure lives: its location and the
// components it occupies there, possibly beside other members in one location.
struct SemanticLinkEntry
{
    const SemanticLinkEntry* shares = nullptr; // the entry owning the location, null when own
    uint32_t member = 0;
    uint32_t location = 0;
    uint32_t selectors[4] = {0, 0, 0, 0};
    uint32_t packedCount = 0; // 0 when the member keeps its own whole locations
};

// Packs the automatically numbered texture-coordinate members of one interface structure, so
// that the vertex outputs and the fragment inputs agree on where each member lives.
class SemanticLinkTable
{
public:
    SemanticLinkTable() = default;
    SemanticLinkTable(const SemanticLinkTable&) = delete;
    SemanticLinkTable& operator=(const SemanticLinkTable&) = delete;

    void build(const IRStructType& structure);
    // The first entry of that member, or null.
    const SemanticLinkEntry* findEntry(uint32_t member) const;
    const std::vector<SemanticLinkEntry>& getEntries() const { return m_entries; }

private:
    std::vector<SemanticLinkEntry> m_entries;
};
