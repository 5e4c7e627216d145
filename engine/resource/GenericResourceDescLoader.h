#pragma once

#include "engine/resource/ResourceLoader.h"

// The loader of a resource class constructed from (name, type id, descriptor D or null,
// stream queue); the file-name rule is the resource type's own function (null: the name).
template <typename R, typename D> class GenericResourceDescLoader : public ResourceLoader
{
public:
    using ResolveFunction = const char* (*)(const char* name);

    explicit GenericResourceDescLoader(int32_t typeId, ResolveFunction resolve = nullptr)
        : ResourceLoader(typeId), m_resolve(resolve)
    {
    }

    const char* resolveFileName(const char* name, const ResourceDesc*) override
    {
        return m_resolve != nullptr ? m_resolve(name) : name;
    }
    Resource* createResource(const char* name, const ResourceDesc* desc, StreamQueue* queue) override
    {
        return new R(name, getTypeId(), static_cast<const D*>(desc), queue);
    }

private:
    ResolveFunction m_resolve;
};
