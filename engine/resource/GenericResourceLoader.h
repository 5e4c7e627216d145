#pragma once

#include "engine/resource/ResourceLoader.h"

// The loader of a resource class constructed from (name, type id, stream queue); the
// file-name rule is the resource type's own function.
template <typename R> class GenericResourceLoader : public ResourceLoader
{
public:
    using ResolveFunction = const char* (*)(const char* name);

    GenericResourceLoader(int32_t typeId, ResolveFunction resolve) : ResourceLoader(typeId), m_resolve(resolve) {}

    const char* resolveFileName(const char* name, const ResourceDesc*) override
    {
        return m_resolve != nullptr ? m_resolve(name) : name;
    }
    Resource* createResource(const char* name, const ResourceDesc*, StreamQueue* queue) override
    {
        return new R(name, getTypeId(), queue);
    }

private:
    ResolveFunction m_resolve;
};
