/*
 * Keeps a growing array of named slots. The add method fills the slot at m_nextIndex, while the
 * copy methods write to a slot of a given number. The getters go through isUsed, so a number past
 * the end answers null.
 */
#include "base/shader/ir/NamedSlotTable.h"

uint32_t NamedSlotTable::add(const void* value, const char* name)
{
    // The name may be another slot's (a copy within one table), which growing would move.
    std::string text = name != nullptr ? name : "";
    const uint32_t index = m_nextIndex++;
    if (m_slots.size() <= index)
        m_slots.resize(index + 1);
    Slot& slot = m_slots[index];
    slot.used = true;
    slot.name = std::move(text);
    slot.value = value;
    return index;
}

const char* NamedSlotTable::getName(uint32_t index) const
{
    if (!isUsed(index) || m_slots[index].name.empty())
        return nullptr;
    return m_slots[index].name.c_str();
}

const void* NamedSlotTable::getValue(uint32_t index) const
{
    return isUsed(index) ? m_slots[index].value : nullptr;
}

void NamedSlotTable::copyInto(uint32_t from, uint32_t to)
{
    // Growing leaves the slots in between unused and does not advance m_nextIndex.
    if (m_slots.size() <= to)
        m_slots.resize(static_cast<size_t>(to) + 1);
    if (from != to)
        m_slots[to] = m_slots[from];
}

void NamedSlotTable::shareSlot(uint32_t a, uint32_t b)
{
    const bool usedA = isUsed(a);
    const bool usedB = isUsed(b);
    // With both used, neither name is overwritten; with both unused there is nothing to copy.
    if (usedA == usedB)
        return;
    if (usedA)
        copyInto(a, b);
    else
        copyInto(b, a);
}

void NamedSlotTable::copySlot(uint32_t from, uint32_t to)
{
    if (isUsed(from))
        copyInto(from, to);
}
