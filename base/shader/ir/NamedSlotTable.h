#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The register table of a program: register numbers index its slots, and a used slot holds
// the register's name and its type. Slots are never removed, so numbers stay valid.
class NamedSlotTable
{
public:
    NamedSlotTable() = default;

    // Stores (name, value) at the next index and returns it; a null name is stored empty.
    uint32_t add(const void* value, const char* name);
    // Null outside the table, for an unused slot or an empty name.
    const char* getName(uint32_t index) const;
    // Null outside the table or for an unused slot.
    const void* getValue(uint32_t index) const;
    bool isUsed(uint32_t index) const { return index < m_slots.size() && m_slots[index].used; }
    // When exactly one of the two slots is used, copies it into the other.
    void shareSlot(uint32_t a, uint32_t b);
    // When the source is used, copies it over the target (growing the table to reach it).
    void copySlot(uint32_t from, uint32_t to);

    // Slots the table holds (at least the next index).
    uint32_t getSlotCount() const { return static_cast<uint32_t>(m_slots.size()); }
    uint32_t getNextIndex() const { return m_nextIndex; }

private:
    struct Slot
    {
        bool used = false;
        std::string name;
        const void* value = nullptr;
    };

    void copyInto(uint32_t from, uint32_t to);

    uint32_t m_nextIndex = 0;
    std::vector<Slot> m_slots;
};
