#pragma once

#include "base/io/FileManager.h"
#include "base/thread/RecursiveLock.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceKey.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IAudioDevice;
class IRenderDevice;
class LuaScriptSystem;
class ResourceDesc;
class ResourceLoader;
class StreamQueue;

// The process-wide cache of shared resources, keyed by (name, type id, descriptor). Every
// cache operation holds one recursive lock, loader calls and synchronous streaming steps
// included; reference counts are atomic.
class ResourceManager
{
public:
    // What the synchronous streaming steps get: the current devices and script system.
    struct StreamDevices
    {
        IRenderDevice* renderDevice = nullptr;
        IAudioDevice* audioDevice = nullptr;
        LuaScriptSystem* scriptSystem = nullptr;
    };
    // Installed by the application, which knows the device holders.
    using StreamDevicesSource = StreamDevices (*)();

    static ResourceManager& getInstance();
    static void setStreamDevicesSource(StreamDevicesSource source);
    static StreamDevices getStreamDevices();

    // The engine uses the one of getInstance; tests make their own.
    ResourceManager();
    // Deletes the loaders, then releases the managed resources.
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The caller owns one new reference of the result. Without a stream queue the result
    // is fully loaded; with one it may still be streaming.
    Resource* loadResource(const char* name, int32_t typeId, const ResourceDesc* desc, StreamQueue* queue,
                           bool createIfMissing, bool reportErrors);
    // The same, for a name whose length is known: a cached name is found without measuring it.
    Resource* loadResource(const std::string& name, int32_t typeId, const ResourceDesc* desc, StreamQueue* queue,
                           bool createIfMissing, bool reportErrors);
    // What a load by name found through the cache's name index. Handed back with the same
    // name and type id, it finds that resource again without a lookup, as long as no key came
    // or went in between and the base path stayed; the caller forgets it when its name changes.
    struct NameLookup
    {
        Resource* resource = nullptr;
        uint64_t indexVersion = 0;
        uint32_t basePathChanges = 0;
        int32_t typeId = 0;
    };
    // loadResource without descriptor for a caller that loads one name again and again.
    // Inline: a lookup that still holds is a few compares under the lock. A lock already
    // held (by a loader of this thread too) sends the load the long road, which waits.
    Resource* loadResource(const std::string& name, int32_t typeId, StreamQueue* queue, bool createIfMissing,
                           bool reportErrors, NameLookup& lookup)
    {
        if (!m_mutex.tryLockBrief())
            return lookUpAndLoad(name, typeId, queue, createIfMissing, reportErrors, lookup);
        Resource* found = lookup.resource;
        // Versions are unique among managers, so a lookup of another manager never matches.
        // What completeCached does for a resource that streamed to the end.
        if (found != nullptr && lookup.indexVersion == m_indexVersion && lookup.typeId == typeId &&
            lookup.basePathChanges == FileManager::getInstance().getBasePathChanges() &&
            (queue != nullptr || found->getStreamingState() == Streamable::StateFinished)) {
            found->addReference();
            m_mutex.unlockBrief();
            return found;
        }
        m_mutex.unlockBrief();
        return lookUpAndLoad(name, typeId, queue, createIfMissing, reportErrors, lookup);
    }
    // For resources that live until shutdown: borrowed, the manager keeps the reference.
    Resource* loadManagedResource(const char* name, int32_t typeId, const ResourceDesc* desc, bool reportErrors,
                                  bool& created);
    // Enters a resource made in code; without a name it is only listed.
    void registerResource(Resource* resource, const ResourceDesc* desc, bool withName);
    // Removes every key of the resource; the resource's destructor calls it.
    void unregisterResource(Resource* resource);
    // Drops one reference; the last one deletes the resource.
    void releaseResource(Resource* resource);
    // Appends every listed resource, in address order.
    void getResources(std::vector<Resource*>& resources);
    // Takes ownership; the first loader of a type id stays.
    void addLoader(std::unique_ptr<ResourceLoader> loader);

    // True when no key without descriptor sits beside another key of its name and type and
    // neighbouring keys of one name and type are in strict descriptor order.
    bool isKeyOrderStrict();
    uint32_t getNumKeys();
    // Type ids of the loaders, in the order they were added.
    const std::vector<int32_t>& getLoaderOrder() const { return m_loaderOrder; }

private:
    using Cache = std::map<ResourceKey, Resource*, ResourceKey::Less>;
    // A name and type id of the cache, viewing the name held by the cache's key.
    struct NameKey
    {
        std::string_view name;
        uint32_t typeId = 0;
        bool operator==(const NameKey& other) const { return typeId == other.typeId && name == other.name; }
    };
    struct NameKeyHash
    {
        size_t operator()(const NameKey& key) const
        {
            return std::hash<std::string_view>{}(key.name) ^ (size_t(key.typeId) * 0x9E3779B97F4A7C15ull);
        }
    };

    // The road of loadResource with a lookup that no longer holds.
    [[gnu::noinline]] Resource* lookUpAndLoad(const std::string& name, int32_t typeId, StreamQueue* queue,
                                              bool createIfMissing, bool reportErrors, NameLookup& lookup);
    Resource* loadLocked(std::string_view name, int32_t typeId, const ResourceDesc* desc, StreamQueue* queue,
                         bool createIfMissing, bool reportErrors, bool& created);
    // The road past the cached name: apart, so the cached road stays short.
    [[gnu::noinline]] Resource* loadUncached(std::string_view name, int32_t typeId, const ResourceDesc* desc,
                                             StreamQueue* queue, bool createIfMissing, bool reportErrors,
                                             bool& created);
    Resource* findCached(ResourceKeyView& key, const char* requestedName, ResourceLoader* loader, bool reportErrors,
                         std::string& mappedName, bool& unresolvable);
    Resource* completeCached(Resource* resource, StreamQueue* queue);
    Resource* createNew(const char* name, const ResourceDesc* desc, StreamQueue* queue, ResourceLoader* loader,
                        const std::string& mappedName, bool reportErrors, bool& created);
    void enterKey(Resource* resource, std::string_view name, const ResourceDesc* desc);
    ResourceLoader* findLoader(int32_t typeId);
    static bool finishStreaming(Resource* resource);
    // The resource of the only key of the name and type, if it has only one.
    Resource* findUniqueName(std::string_view name, uint32_t typeId);
    // The name after the base path cut.
    static std::string_view keyName(std::string_view name);
    // Any change of the name index takes a new version, unique among all managers.
    void indexChanged();
    // Keeps the name index true for the name and type of a key just entered or about to go.
    void indexGroupOf(Cache::iterator key);
    void unindexGroupOf(Cache::iterator key);

    RecursiveLock m_mutex;
    Cache m_cache;
    // The names with exactly one key in the cache: a lookup without descriptor finds the
    // same resource there by hash, without walking the ordered keys.
    std::unordered_map<NameKey, Resource*, NameKeyHash> m_uniqueNames;
    // The last entry found there; any change of the index forgets it.
    std::string m_lastUniqueName;
    uint32_t m_lastUniqueTypeId = 0;
    Resource* m_lastUnique = nullptr;
    uint64_t m_indexVersion = 0;
    std::map<Resource*, std::list<Cache::iterator>> m_keyIndex;
    std::vector<Resource*> m_managed;
    std::map<int32_t, std::unique_ptr<ResourceLoader>> m_loaders;
    std::vector<int32_t> m_loaderOrder;
};

// Inline: every sample load asks for the cache.
inline ResourceManager& ResourceManager::getInstance()
{
    static ResourceManager instance;
    return instance;
}
