#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One named variable of a constant buffer. Offsets and sizes count floats.
struct ConstantBufferEntry
{
    std::string name;
    uint16_t offset = 0;
    uint8_t rows = 0;       // 0 for scalars and vectors; 4-float rows of a matrix
    uint8_t columns = 0;    // 0 or 1 scalar, 2 to 4 vector
    uint16_t arrayCount = 0; // 0 when not an array

    // rows x 4, or the columns (at least 1), times the array count (at least 1).
    uint32_t getSize() const;
};

// The named variables of one constant buffer and where each lies, packed by finalize so that
// CPU code and the emitted shaders agree on every offset. Stored byte by byte in the shader
// archive and the user's shader cache:
//   name bytes, 0 | u32 entry count | per entry: name bytes, 0 | u16 offset | u8 rows |
//   u8 columns | u16 array count      (little-endian, unaligned)
class ConstantBufferLayout
{
public:
    ConstantBufferLayout() = default;
    explicit ConstantBufferLayout(const std::string& name) : m_name(name) {}

    const std::string& getName() const { return m_name; }
    uint32_t getNumEntries() const { return static_cast<uint32_t>(m_entries.size()); }
    const ConstantBufferEntry& getEntry(uint32_t index) const { return m_entries[index]; }

    // Appends with a provisional offset: the end of the last entry, moved to the next row
    // when the new entry would pass the first row or is an array.
    void addEntry(const std::string& name, uint8_t rows, uint8_t columns, uint16_t arrayCount);
    // The first entry of that name (case-sensitive); false with index 0 when there is none.
    bool findEntry(const std::string& name, uint32_t& index) const;
    // Moves an entry to a fixed offset, as a predefined layout places it; ignored past the end.
    void setEntryOffset(uint32_t index, uint16_t offset)
    {
        if (index < m_entries.size())
            m_entries[index].offset = offset;
    }
    // Packs whole rows first, then 3-vectors (each with a scalar in its fourth float),
    // 2-vectors in pairs, then the scalars; the entries take the packing order.
    void finalize();

    uint32_t getSerializedSize() const;
    // Writes getSerializedSize() bytes; returns that count.
    uint32_t serialize(uint8_t* destination) const;
    // Reads one record from at most `available` bytes and returns the bytes consumed; 0, with
    // the layout unchanged, when the record does not fit.
    uint32_t deserialize(const uint8_t* source, uint32_t available);

private:
    std::string m_name;
    std::vector<ConstantBufferEntry> m_entries;
};
