#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class ResourceDesc;

// A lookup of a key without copying its name.
struct ResourceKeyView
{
    std::string_view name;
    uint32_t typeId = 0;
    const ResourceDesc* desc = nullptr;
};

// One name of a cached resource. All keys of one resource share one cloned descriptor.
struct ResourceKey
{
    std::string name;
    uint32_t typeId = 0;
    const ResourceDesc* desc = nullptr;

    ResourceKeyView view() const { return {name, typeId, desc}; }

    // Type id (unsigned), then the name byte-wise, then the descriptors' isLess when both
    // keys carry one: a key without descriptor matches every key of its name and type. The
    // cache stays strictly ordered because it never holds such a key beside others of its
    // name and type.
    struct Less
    {
        using is_transparent = void;
        static bool less(const ResourceKeyView& a, const ResourceKeyView& b);
        bool operator()(const ResourceKey& a, const ResourceKey& b) const { return less(a.view(), b.view()); }
        bool operator()(const ResourceKeyView& a, const ResourceKey& b) const { return less(a, b.view()); }
        bool operator()(const ResourceKey& a, const ResourceKeyView& b) const { return less(a.view(), b); }
    };
};
