#include "engine/animation/CharacterSet.h"

CharacterSet::CharacterSet(const char* name, std::shared_ptr<CharacterSetSource> source)
    : m_name(name != nullptr ? name : ""), m_source(source ? std::move(source) : std::make_shared<CharacterSetSource>())
{
}

CharacterSet* CharacterSet::clone(const CharacterSet* set)
{
    if (set == nullptr)
        return nullptr;
    return new CharacterSet(set->getName(), set->m_source);
}

void CharacterSet::release(CharacterSet* set)
{
    if (set == nullptr)
        return;
    if (set->m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete set;
}
