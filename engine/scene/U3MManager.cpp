/*
 * Streams a scene file on its first request and gives each requester its own clone of the cached
 * tree. An entry goes from unrequested to loading, then to loaded or failed; requests made during
 * the load wait in the entry, later ones are answered within the call. The streaming callback
 * brings the tree back by file name, so an entry released meanwhile is simply not found. Callbacks
 * may call back into the manager, so what they need is moved or cloned out of the entry before
 * they run.
 */
#include "engine/scene/U3MManager.h"

#include "base/log/LogManager.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/CullingWorld.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/ScenegraphUtil.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MStreamingManager.h"

namespace
{
// A std::string must not be built from a null pointer, so a null name shares the entry of the
// empty name.
const char* nameOf(const char* fileName) { return fileName != nullptr ? fileName : ""; }
} // namespace

void U3MManager::SharedU3MLoadStreamingCallback::onStreamingFinished(TransformGroup* root)
{
    U3MManager::getInstance().onLoadFinished(m_fileName.c_str(), root);
}

U3MManager& U3MManager::getInstance()
{
    // Cached trees are deleted at exit: what node destruction uses is made first, so it
    // outlives the manager.
    EntityManager::getInstance();
    CullingWorld::getInstance();
    PhysicsManager::getInstance();
    static U3MManager instance;
    return instance;
}

U3MManager::~U3MManager() { clear(); }

const U3MManager::Entry* U3MManager::find(const char* fileName) const
{
    const auto it = m_entries.find(nameOf(fileName));
    return it != m_entries.end() ? &it->second : nullptr;
}

std::unique_ptr<TransformGroup> U3MManager::cloneFor(const std::string& fileName, const Requester& requester) const
{
    const auto it = m_entries.find(fileName);
    TransformGroup* root = it != m_entries.end() ? it->second.root.get() : nullptr;
    if (root == nullptr) {
        LogManager::getInstance().printError("Error: Failed to load u3m file '%s'.\n", fileName.c_str());
        return nullptr;
    }
    return ScenegraphUtil::cloneNode(root, requester.addToPhysics,
                                     requester.callOnCreate ? ScenegraphUtil::CloneCallOnCreate : 0u);
}

void U3MManager::answer(Requester& requester, std::unique_ptr<TransformGroup> clone)
{
    // The callback takes over the raw pointer. Without a callback the clone stays in the parameter
    // and is deleted on return.
    if (requester.callback)
        requester.callback->onStreamingFinished(clone.release());
    requester.callback.reset();
}

void U3MManager::requestLoad(const char* fileName, bool addToPhysics, bool callOnCreate, bool verbose,
                             std::unique_ptr<IStreamingCallback> callback, bool lowPriority)
{
    const std::string name = nameOf(fileName);
    // A missing entry is created here with the count NeverRequested, which is how the first
    // request is told from later ones.
    Entry& entry = m_entries[name];
    Requester requester{addToPhysics, callOnCreate, std::move(callback)};
    if (entry.referenceCount < 0) {
        entry.referenceCount = 1;
        entry.loading = true;
        // The requester is queued before the load starts, so a load that ends inside the call
        // below still finds it.
        entry.waiting.push_back(std::move(requester));
        U3MStreamingManager::getInstance()->requestLoad(
            name.c_str(), false, false, verbose, std::make_unique<SharedU3MLoadStreamingCallback>(name.c_str()),
            lowPriority);
        return;
    }
    // After a failed load the entry stays without a root: later requests are counted and answered
    // with null, and no new load starts until the entry is erased.
    ++entry.referenceCount;
    if (entry.loading) {
        entry.waiting.push_back(std::move(requester));
        return;
    }
    // The entry may go while the requester is told: nothing of it is used afterwards.
    std::unique_ptr<TransformGroup> clone = cloneFor(name, requester);
    answer(requester, std::move(clone));
}

void U3MManager::onLoadFinished(const char* fileName, TransformGroup* loaded)
{
    // Owned from the first line, so the early return below deletes a tree that has no taker.
    std::unique_ptr<TransformGroup> root(loaded);
    const std::string name = nameOf(fileName);
    auto it = m_entries.find(name);
    // Released and forgotten meanwhile, or served by an earlier load of the same file.
    if (it == m_entries.end() || it->second.root)
        return;
    Entry& entry = it->second;
    entry.loading = false;
    entry.root = std::move(root);
    if (!entry.root)
        LogManager::getInstance().printError("Error: Failed to load u3m file '%s'.\n", name.c_str());
    // The list is moved out because a callback may request or release this file and so change or
    // erase the entry.
    std::vector<Requester> waiting = std::move(entry.waiting);
    entry.waiting.clear();
    for (Requester& requester : waiting) {
        // A requester may release the file while it is told; the next one sees that.
        std::unique_ptr<TransformGroup> clone;
        const Entry* current = find(name.c_str());
        if (current != nullptr && current->root)
            clone = cloneFor(name, requester);
        answer(requester, std::move(clone));
    }
}

void U3MManager::release(const char* fileName, bool deleteRoot)
{
    const std::string name = nameOf(fileName);
    auto it = m_entries.find(name);
    if (it == m_entries.end())
        return;
    Entry& entry = it->second;
    if (entry.referenceCount > 1) {
        --entry.referenceCount;
        return;
    }
    // Zero, not NeverRequested: when the entry is kept, the next request reuses its tree or joins
    // the load still in flight.
    entry.referenceCount = 0;
    std::vector<Requester> waiting = std::move(entry.waiting);
    entry.waiting.clear();
    if (deleteRoot)
        m_entries.erase(it);
    // Told last, when the table is consistent again: a callback that requests an erased file
    // starts a fresh entry.
    for (Requester& requester : waiting)
        answer(requester, nullptr);
}

void U3MManager::clear()
{
    // Taken out first: a dying tree must not find the table half destroyed.
    std::map<std::string, Entry> entries = std::move(m_entries);
    m_entries.clear();
    entries.clear();
}

bool U3MManager::hasEntry(const char* fileName) const { return find(fileName) != nullptr; }

int32_t U3MManager::getReferenceCount(const char* fileName) const
{
    const Entry* entry = find(fileName);
    return entry != nullptr ? entry->referenceCount : NeverRequested;
}

bool U3MManager::isLoading(const char* fileName) const
{
    const Entry* entry = find(fileName);
    return entry != nullptr && entry->loading;
}

uint32_t U3MManager::getNumWaiting(const char* fileName) const
{
    const Entry* entry = find(fileName);
    return entry != nullptr ? static_cast<uint32_t>(entry->waiting.size()) : 0;
}

TransformGroup* U3MManager::getCachedRoot(const char* fileName) const
{
    const Entry* entry = find(fileName);
    return entry != nullptr ? entry->root.get() : nullptr;
}
