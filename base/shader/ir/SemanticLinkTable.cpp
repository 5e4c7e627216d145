/*
 * Gives the "TEXCOORDn" members of one structure their locations. Matrices and larger shapes are
 * placed first, each on locations of its own; scalars and vectors follow, packed into rows of four
 * components. Each entry names its member by index, which findEntry searches for.
 */
#include "base/shader/ir/SemanticLinkTable.h"

#include "base/math/SkylinePacker.h"
#include "base/shader/ir/IRTargetText.h"
#include "base/shader/ir/IRType.h"

#include <algorithm>
#include <cstring>

void SemanticLinkTable::build(const IRStructType& structure)
{
    m_entries.clear();
    // Entries point at each other, so the vector must never move once filled.
    m_entries.reserve(structure.members.size());

    struct Pending
    {
        uint32_t member;
        uint32_t components;
    };
    std::vector<Pending> pending;
    uint32_t nextLocation = 0;
    for (uint32_t index = 0; index < structure.members.size(); ++index) {
        const IRStructMember& member = structure.members[index];
        if (!member.hasSemantic || member.semantic != "TEXCOORDn" || member.type == nullptr)
            continue;
        const IRType* type = member.type;
        if (type->category >= IRTC_Matrix) {
            SemanticLinkEntry entry;
            entry.member = index;
            entry.location = nextLocation;
            for (uint32_t i = 0; i < 4; ++i)
                entry.selectors[i] = i;
            m_entries.push_back(entry);
            // The next member starts after all the locations this one takes up.
            nextLocation += interfaceSlotCount(type);
        } else {
            pending.push_back({index, type->category == IRTC_Vector ? type->size : 1u});
        }
    }
    if (pending.empty())
        return;

    // One table serves both stages, so any order among equal counts matches.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending& a, const Pending& b) { return a.components > b.components; });
    // Rows of the packer are locations and columns are components. Widest members go first, so
    // narrower ones can fill the gaps beside them.
    SkylinePacker packer(4, 0xFFFFFFFFu, 0, 1);
    const size_t firstPacked = m_entries.size();
    for (const Pending& item : pending) {
        uint32_t x = 0, y = 0;
        if (item.components > 4 || !packer.insert(item.components, 1, x, y))
            break;
        SemanticLinkEntry entry;
        entry.member = item.member;
        entry.location = nextLocation + y;
        for (uint32_t i = 0; i < item.components; ++i)
            entry.selectors[i] = x + i;
        entry.packedCount = item.components;
        // A member that does not start at component 0 lies in another's location. If a 3-component
        // member holds x 0 to 2 and a scalar lands at x 3 of that row, the scalar gets selector 3,
        // shares the first entry, and raises its packedCount from 3 to max(3, 3 + 1) = 4.
        if (x != 0) {
            for (size_t i = firstPacked; i < m_entries.size(); ++i) {
                SemanticLinkEntry& owner = m_entries[i];
                if (owner.location == entry.location && owner.selectors[0] == 0) {
                    owner.packedCount = std::max(owner.packedCount, x + item.components);
                    entry.shares = &owner;
                    break;
                }
            }
        }
        m_entries.push_back(entry);
    }
}

const SemanticLinkEntry* SemanticLinkTable::findEntry(uint32_t member) const
{
    for (const SemanticLinkEntry& entry : m_entries)
        if (entry.member == member)
            return &entry;
    return nullptr;
}
