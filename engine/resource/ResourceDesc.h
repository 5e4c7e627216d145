#pragma once

// The load options of one resource request. Two requests for one file with descriptors
// that are neither isLess of the other share one resource.
class ResourceDesc
{
public:
    virtual ~ResourceDesc() = default;
    virtual ResourceDesc* clone() const = 0;
    // A strict order among the descriptors of one resource type.
    virtual bool isLess(const ResourceDesc& other) const = 0;
};
