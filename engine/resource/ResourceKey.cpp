#include "engine/resource/ResourceKey.h"

#include "engine/resource/ResourceDesc.h"

bool ResourceKey::Less::less(const ResourceKeyView& a, const ResourceKeyView& b)
{
    if (a.typeId != b.typeId)
        return a.typeId < b.typeId;
    // char_traits<char> compares as unsigned bytes; a shorter equal prefix comes first.
    const int order = a.name.compare(b.name);
    if (order != 0)
        return order < 0;
    if (a.desc != nullptr && b.desc != nullptr)
        return a.desc->isLess(*b.desc);
    return false;
}
