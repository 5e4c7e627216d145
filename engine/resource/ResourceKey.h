#pragma once

#include <cstdint>
#include <string>

class ResourceDesc;

// One name of a cached resource. All keys of one resource share one cloned descriptor.
struct ResourceKey
{
    std::string name;
    uint32_t typeId = 0;
    const ResourceDesc* desc = nullptr;

    // Type id (unsigned), then the name byte-wise, then the descriptors' isLess when both
    // keys carry one: a key without descriptor matches every key of its name and type. The
    // cache stays strictly ordered because it never holds such a key beside others of its
    // name and type.
    struct Less
    {
        bool operator()(const ResourceKey& a, const ResourceKey& b) const;
    };
};
