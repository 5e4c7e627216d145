#pragma once

#include "engine/resource/AtomicRefCounted.h"
#include "engine/resource/Streamable.h"

#include <cstdint>
#include <memory>
#include <string>

// A shared asset: made by its type's loader, found through the ResourceManager's cache,
// kept while anyone holds a reference and deleted with the last one.
class ResourceManager;

class Resource : public AtomicRefCounted, public Streamable
{
public:
    class CustomResourceReloader
    {
    public:
        virtual ~CustomResourceReloader() = default;
        virtual bool reload(Resource* resource) = 0;
    };
    // For content made in code: a reload keeps it as it is.
    class EmptyResourceReloader : public CustomResourceReloader
    {
    public:
        bool reload(Resource*) override { return true; }
    };

    Resource(const char* name, int32_t typeId, StreamQueue* queue);
    // Leaves the cache before the rest of the object goes.
    ~Resource() override;

    // Reads the data and sets loaded.
    virtual bool load() = 0;
    virtual void unload() { m_loaded = false; }

    // Through the custom reloader when there is one, else unload, load and one stream step.
    bool reload();
    void setReloader(std::unique_ptr<CustomResourceReloader> reloader) { m_reloader = std::move(reloader); }

    int32_t getTypeId() const { return m_typeId; }
    bool isLoaded() const { return m_loaded; }
    const std::string& getName() const { return m_name; }

protected:
    void setLoaded(bool loaded) { m_loaded = loaded; }

private:
    friend class ResourceManager;

    std::string m_name;
    int32_t m_typeId;
    bool m_loaded = false;
    std::unique_ptr<CustomResourceReloader> m_reloader;
    // The manager that lists the resource, if any.
    ResourceManager* m_manager = nullptr;
};
