#pragma once

#include "engine/scene/IStreamingCallback.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TransformGroup;

// Shared scene loads: one streamed load per file name, and a clone of the loaded tree for
// every requester. The cached tree itself is never added to physics and runs no "onCreate";
// each clone does as its requester asks. Main thread only.
class U3MManager
{
public:
    // Hands the finished load of one file to the manager.
    class SharedU3MLoadStreamingCallback : public IStreamingCallback
    {
    public:
        explicit SharedU3MLoadStreamingCallback(const char* fileName) : m_fileName(fileName) {}
        void onStreamingFinished(TransformGroup* root) override;

    private:
        std::string m_fileName;
    };

    // What an entry's reference count reads before the first request and without an entry.
    static constexpr int32_t NeverRequested = -1;

    static U3MManager& getInstance();

    // The callback receives a clone of the file's tree, or null: within this call when the
    // load has ended, else when it ends.
    void requestLoad(const char* fileName, bool addToPhysics, bool callOnCreate, bool verbose,
                     std::unique_ptr<IStreamingCallback> callback, bool lowPriority);
    // Takes the root (null for a failed load) and serves the requesters waiting for it.
    void onLoadFinished(const char* fileName, TransformGroup* root);
    // Drops one request. The last one tells the waiting requesters null; with deleteRoot it
    // also deletes the cached tree and forgets the file, so a later request loads it anew.
    void release(const char* fileName, bool deleteRoot);
    // Shutdown: deletes the waiting callbacks unheard, the cached trees and every entry.
    void clear();

    bool hasEntry(const char* fileName) const;
    // NeverRequested without an entry.
    int32_t getReferenceCount(const char* fileName) const;
    bool isLoading(const char* fileName) const;
    uint32_t getNumWaiting(const char* fileName) const;
    // Null while loading, after a failure and without an entry.
    TransformGroup* getCachedRoot(const char* fileName) const;

private:
    struct Requester
    {
        bool addToPhysics;
        bool callOnCreate;
        std::unique_ptr<IStreamingCallback> callback;
    };

    struct Entry
    {
        std::unique_ptr<TransformGroup> root;
        int32_t referenceCount = NeverRequested;
        // Kept apart from the waiting list: a load is in flight even when nobody waits.
        bool loading = false;
        std::vector<Requester> waiting;
    };

    U3MManager() = default;
    ~U3MManager();
    U3MManager(const U3MManager&) = delete;
    U3MManager& operator=(const U3MManager&) = delete;

    const Entry* find(const char* fileName) const;
    // A fresh clone, or null with the error line when the file failed to load.
    std::unique_ptr<TransformGroup> cloneFor(const std::string& fileName, const Requester& requester) const;
    static void answer(Requester& requester, std::unique_ptr<TransformGroup> clone);

    std::map<std::string, Entry> m_entries;
};
