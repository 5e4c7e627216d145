#include "engine/resource/ResourceManager.h"

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceDesc.h"
#include "engine/resource/ResourceLoader.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>

namespace
{
std::atomic<ResourceManager::StreamDevicesSource> g_streamDevicesSource{nullptr};

std::atomic<uint64_t> g_indexVersions{0};

void logCantLoad(const char* name)
{
    LogManager::getInstance().printError("Error: Can't load resource '%s'.\n", name);
}
} // namespace

void ResourceManager::setStreamDevicesSource(StreamDevicesSource source)
{
    g_streamDevicesSource.store(source);
}

ResourceManager::StreamDevices ResourceManager::getStreamDevices()
{
    const StreamDevicesSource source = g_streamDevicesSource.load();
    return source != nullptr ? source() : StreamDevices{};
}

// Out of line: the members need the loader type complete.
ResourceManager::ResourceManager() = default;

ResourceManager::~ResourceManager()
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    m_loaders.clear();
    for (Resource* resource : m_managed)
        if (resource->removeReference() < 1)
            delete resource;
    m_managed.clear();
    // Resources still held elsewhere outlive the cache: they no longer report to it.
    for (auto& [resource, keys] : m_keyIndex) {
        if (!keys.empty())
            delete keys.front()->first.desc;
        resource->m_manager = nullptr;
    }
}

Resource* ResourceManager::loadResource(const char* name, int32_t typeId, const ResourceDesc* desc,
                                        StreamQueue* queue, bool createIfMissing, bool reportErrors)
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    bool created = false;
    return loadLocked(name != nullptr ? name : "", typeId, desc, queue, createIfMissing, reportErrors, created);
}

Resource* ResourceManager::loadResource(const std::string& name, int32_t typeId, const ResourceDesc* desc,
                                        StreamQueue* queue, bool createIfMissing, bool reportErrors)
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    bool created = false;
    return loadLocked(name, typeId, desc, queue, createIfMissing, reportErrors, created);
}

Resource* ResourceManager::lookUpAndLoad(const std::string& name, int32_t typeId, StreamQueue* queue,
                                         bool createIfMissing, bool reportErrors, NameLookup& lookup)
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    const std::string_view key = keyName(name);
    Resource* found = findUniqueName(key, static_cast<uint32_t>(typeId));
    lookup = NameLookup{found, m_indexVersion, FileManager::getInstance().getBasePathChanges(), typeId};
    if (found != nullptr && (queue != nullptr || found->getStreamingState() == Streamable::StateFinished)) {
        found->addReference();
        return found;
    }
    // The name index was asked just now: straight on to the ordered cache and the loader.
    bool created = false;
    return loadUncached(key, typeId, nullptr, queue, createIfMissing, reportErrors, created);
}

Resource* ResourceManager::loadManagedResource(const char* name, int32_t typeId, const ResourceDesc* desc,
                                               bool reportErrors, bool& created)
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    created = false;
    Resource* resource = loadLocked(name != nullptr ? name : "", typeId, desc, nullptr, true, reportErrors, created);
    if (resource == nullptr)
        return nullptr;
    if (created) {
        m_managed.push_back(resource);
        return resource;
    }
    // Found, not made: the manager takes no reference of its own.
    if (resource->removeReference() < 1) {
        delete resource;
        return nullptr;
    }
    return resource;
}

Resource* ResourceManager::loadLocked(std::string_view name, int32_t typeId, const ResourceDesc* desc,
                                      StreamQueue* queue, bool createIfMissing, bool reportErrors, bool& created)
{
    name = keyName(name);

    // Already cached under this very name: no loader, no ordered lookup, no strings.
    if (desc == nullptr) {
        Resource* resource = findUniqueName(name, static_cast<uint32_t>(typeId));
        // What completeCached does for a resource that streamed to the end.
        if (resource != nullptr && (queue != nullptr || resource->getStreamingState() == Streamable::StateFinished)) {
            resource->addReference();
            return resource;
        }
    }
    return loadUncached(name, typeId, desc, queue, createIfMissing, reportErrors, created);
}

std::string_view ResourceManager::keyName(std::string_view name)
{
    const std::string& basePath = FileManager::getInstance().getBasePath();
    if (!basePath.empty() && name.starts_with(basePath))
        name.remove_prefix(basePath.size());
    return name;
}

void ResourceManager::indexChanged()
{
    m_lastUnique = nullptr;
    m_indexVersion = g_indexVersions.fetch_add(1, std::memory_order_relaxed) + 1;
}

Resource* ResourceManager::loadUncached(std::string_view name, int32_t typeId, const ResourceDesc* desc,
                                        StreamQueue* queue, bool createIfMissing, bool reportErrors, bool& created)
{
    // The name views a whole C string, so the rest of it is one too.
    const char* requested = name.data();
    ResourceKeyView key{name, static_cast<uint32_t>(typeId), desc};
    ResourceLoader* loader = findLoader(typeId);
    std::string mappedName;
    bool unresolvable = false;
    Resource* found = findCached(key, requested, loader, reportErrors, mappedName, unresolvable);
    if (unresolvable)
        return nullptr;
    if (found != nullptr) {
        if (!mappedName.empty())
            enterKey(found, requested, desc);
        return completeCached(found, queue);
    }
    if (!createIfMissing)
        return nullptr;
    if (loader == nullptr) {
        LogManager::getInstance().printError("Error: No loader found to load resource '%s'.\n", requested);
        return nullptr;
    }
    return createNew(requested, desc, queue, loader, mappedName, reportErrors, created);
}

Resource* ResourceManager::findCached(ResourceKeyView& key, const char* requestedName, ResourceLoader* loader,
                                      bool reportErrors, std::string& mappedName, bool& unresolvable)
{
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return it->second;
    if (loader == nullptr)
        return nullptr;
    const char* resolved = loader->resolveFileName(requestedName, key.desc);
    if (resolved == nullptr) {
        if (reportErrors)
            logCantLoad(requestedName);
        unresolvable = true;
        return nullptr;
    }
    if (resolved == requestedName)
        return nullptr;
    if (std::strcmp(resolved, requestedName) != 0)
        mappedName = resolved;
    delete[] resolved;
    if (mappedName.empty())
        return nullptr;
    key.name = mappedName;
    it = m_cache.find(key);
    return it != m_cache.end() ? it->second : nullptr;
}

Resource* ResourceManager::completeCached(Resource* resource, StreamQueue* queue)
{
    if (queue == nullptr) {
        const bool loaded = resource->isLoaded() || resource->getStreamingState() != Streamable::StateNotStarted ||
                            resource->load();
        if (!loaded || !finishStreaming(resource)) {
            logCantLoad(resource->getName().c_str());
            return nullptr;
        }
    }
    resource->addReference();
    return resource;
}

Resource* ResourceManager::createNew(const char* name, const ResourceDesc* desc, StreamQueue* queue,
                                     ResourceLoader* loader, const std::string& mappedName, bool reportErrors,
                                     bool& created)
{
    Resource* resource = loader->createResource(name, desc, queue);
    bool success = resource != nullptr && resource->load();
    if (success && queue == nullptr) {
        const StreamDevices devices = getStreamDevices();
        success = resource->stream(devices.renderDevice, devices.audioDevice, devices.scriptSystem) &&
                  finishStreaming(resource);
    }
    if (!success) {
        if (reportErrors)
            logCantLoad(name);
        delete resource;
        return nullptr;
    }
    created = true;
    resource->addReference();
    enterKey(resource, name, desc);
    if (!mappedName.empty())
        enterKey(resource, mappedName, desc);
    return resource;
}

bool ResourceManager::finishStreaming(Resource* resource)
{
    // A cached resource is mostly done: no devices to ask for.
    if (resource->getStreamingState() >= Streamable::StateFinished)
        return resource->getStreamingState() == Streamable::StateFinished;
    const StreamDevices devices = getStreamDevices();
    while (resource->getStreamingState() < Streamable::StateFinished) {
        const int32_t before = resource->getStreamingState();
        resource->stream(devices.renderDevice, devices.audioDevice, devices.scriptSystem);
        // A step that does not advance would be repeated for ever.
        if (resource->getStreamingState() <= before)
            return false;
    }
    return resource->getStreamingState() == Streamable::StateFinished;
}

void ResourceManager::registerResource(Resource* resource, const ResourceDesc* desc, bool withName)
{
    if (resource == nullptr)
        return;
    std::lock_guard<RecursiveLock> lock(m_mutex);
    enterKey(resource, withName ? std::string_view(resource->getName()) : std::string_view(), desc);
}

void ResourceManager::enterKey(Resource* resource, std::string_view name, const ResourceDesc* desc)
{
    std::list<Cache::iterator>& keys = m_keyIndex[resource];
    resource->m_manager = this;
    if (name.empty())
        return;
    // Tested with the descriptor the key will carry, so that no key without one ends up
    // beside keys of its name and type that have one.
    ResourceKey key{std::string(name), static_cast<uint32_t>(resource->getTypeId()),
                    keys.empty() ? desc : keys.front()->first.desc};
    if (m_cache.find(key) != m_cache.end())
        return;
    if (keys.empty() && key.desc != nullptr)
        key.desc = key.desc->clone();
    keys.push_back(m_cache.emplace(std::move(key), resource).first);
    indexGroupOf(keys.back());
}

namespace
{
template <typename Iterator>
bool sameName(Iterator a, Iterator b)
{
    return a->first.typeId == b->first.typeId && a->first.name == b->first.name;
}
} // namespace

Resource* ResourceManager::findUniqueName(std::string_view name, uint32_t typeId)
{
    // Loads of one file in a row compare the name instead of hashing it.
    if (m_lastUnique != nullptr && m_lastUniqueTypeId == typeId && m_lastUniqueName == name)
        return m_lastUnique;
    auto unique = m_uniqueNames.find(NameKey{name, typeId});
    if (unique == m_uniqueNames.end())
        return nullptr;
    m_lastUniqueName.assign(name);
    m_lastUniqueTypeId = typeId;
    m_lastUnique = unique->second;
    return m_lastUnique;
}

void ResourceManager::indexGroupOf(Cache::iterator key)
{
    indexChanged();
    // Keys of one name and type are neighbours in the cache's order.
    const bool hasPrevious = key != m_cache.begin() && sameName(std::prev(key), key);
    const bool hasNext = std::next(key) != m_cache.end() && sameName(std::next(key), key);
    if (hasPrevious || hasNext)
        m_uniqueNames.erase(NameKey{key->first.name, key->first.typeId});
    else
        m_uniqueNames[NameKey{key->first.name, key->first.typeId}] = key->second;
}

void ResourceManager::unindexGroupOf(Cache::iterator key)
{
    indexChanged();
    // The entry may view this key's name: it goes first. A single neighbour left alone by
    // the erase becomes unique.
    m_uniqueNames.erase(NameKey{key->first.name, key->first.typeId});
    Cache::iterator left = m_cache.end();
    int others = 0;
    if (key != m_cache.begin() && sameName(std::prev(key), key)) {
        left = std::prev(key);
        ++others;
        if (left != m_cache.begin() && sameName(std::prev(left), key))
            ++others;
    }
    for (auto next = std::next(key); next != m_cache.end() && sameName(next, key) && others < 2; ++next) {
        left = next;
        ++others;
    }
    if (others == 1)
        m_uniqueNames[NameKey{left->first.name, left->first.typeId}] = left->second;
}

void ResourceManager::unregisterResource(Resource* resource)
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    auto entry = m_keyIndex.find(resource);
    if (entry == m_keyIndex.end())
        return;
    const ResourceDesc* shared = entry->second.empty() ? nullptr : entry->second.front()->first.desc;
    for (Cache::iterator key : entry->second) {
        unindexGroupOf(key);
        m_cache.erase(key);
    }
    delete shared;
    m_keyIndex.erase(entry);
    resource->m_manager = nullptr;
}

void ResourceManager::releaseResource(Resource* resource)
{
    if (resource == nullptr || resource->removeReferenceAboveOne())
        return;
    // The last reference goes under the lock, so no lookup can hand the resource out
    // between the count reaching zero and its keys leaving the cache.
    std::lock_guard<RecursiveLock> lock(m_mutex);
    if (resource->removeReference() < 1)
        delete resource;
}

void ResourceManager::getResources(std::vector<Resource*>& resources)
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    for (const auto& entry : m_keyIndex)
        resources.push_back(entry.first);
}

void ResourceManager::addLoader(std::unique_ptr<ResourceLoader> loader)
{
    if (!loader)
        return;
    std::lock_guard<RecursiveLock> lock(m_mutex);
    const int32_t typeId = loader->getTypeId();
    if (m_loaders.emplace(typeId, std::move(loader)).second)
        m_loaderOrder.push_back(typeId);
}

ResourceLoader* ResourceManager::findLoader(int32_t typeId)
{
    auto it = m_loaders.find(typeId);
    return it != m_loaders.end() ? it->second.get() : nullptr;
}

bool ResourceManager::isKeyOrderStrict()
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    const ResourceKey* previous = nullptr;
    for (const auto& [key, resource] : m_cache) {
        if (previous != nullptr && previous->typeId == key.typeId && previous->name == key.name) {
            if (previous->desc == nullptr || key.desc == nullptr)
                return false;
            if (!previous->desc->isLess(*key.desc) || key.desc->isLess(*previous->desc))
                return false;
        }
        previous = &key;
    }
    return true;
}

uint32_t ResourceManager::getNumKeys()
{
    std::lock_guard<RecursiveLock> lock(m_mutex);
    return static_cast<uint32_t>(m_cache.size());
}
