#pragma once

#include <cstdint>

class Resource;
class ResourceDesc;
class StreamQueue;

// Makes the resources of one type.
class ResourceLoader
{
public:
    explicit ResourceLoader(int32_t typeId) : m_typeId(typeId) {}
    virtual ~ResourceLoader() = default;
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    // The name itself when it is the file, a new array the caller frees with delete[], or
    // null when this type cannot load the name.
    virtual const char* resolveFileName(const char* name, const ResourceDesc* desc) = 0;
    // A new resource with reference count 0, not loaded yet.
    virtual Resource* createResource(const char* name, const ResourceDesc* desc, StreamQueue* queue) = 0;

    int32_t getTypeId() const { return m_typeId; }

private:
    int32_t m_typeId;
};
