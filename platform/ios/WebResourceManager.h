#pragma once

#include "base/thread/Mutex.h"
#include "base/thread/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Thread;
class IosHTTPSRequest;

// Web resources by URL in a reference-counted memory cache. The main thread requests a URL,
// polls until its bytes are there and releases it; worker threads download the queued URLs.
// Four permanent workers; when all are busy a request starts a temporary one, up to 50 in
// all, which ends once it finds the queue empty. Finished unreferenced entries are evicted,
// least recently requested first, while the cache holds more than 64 MiB or on a flush.
// Every call is made on the main thread.
class WebResourceManager
{
public:
    static constexpr uint32_t NumPermanentWorkers = 4;
    static constexpr uint32_t MaxWorkers = 50;
    static constexpr uint32_t CacheLimit = 67108864;
    static constexpr const char* WorkerThreadName = "BRAXEN WebResourceManager";
    static constexpr int32_t WorkerPriority = 2;
    static constexpr uint32_t WorkerStackSize = 524288;

    static WebResourceManager& getInstance();

    // Starts the permanent workers. Tests make managers of their own; the program uses the one
    // instance.
    WebResourceManager();
    // Stops and joins every worker (a download in progress ends within the session's time-out),
    // then frees every entry.
    ~WebResourceManager();
    WebResourceManager(const WebResourceManager&) = delete;
    WebResourceManager& operator=(const WebResourceManager&) = delete;

    // Adds a reference; a new URL is queued for its download.
    void requestResource(const std::string& url);
    // Drops a reference; the entry stays cached until evicted.
    void releaseResource(const std::string& url);
    // The body and its size once downloaded successfully, else null and 0. Valid while a
    // reference is held.
    const uint8_t* getResource(const std::string& url, uint32_t& size);
    // Hands over a body for a requested URL as if its download had just succeeded (a download
    // still running for it is then dropped); false for a URL nobody requested.
    bool completeResource(const std::string& url, std::vector<uint8_t> body);
    // Evicts every finished unreferenced entry; referenced and unfinished ones stay.
    void flushCache();
    // Evicts while over the limit or a flush was asked for, and deletes the workers that ended.
    void collectGarbage();
    // Starts one more worker.
    void addWorker(bool temporary);

    uint32_t getReferenceCount(const std::string& url) const;
    bool isCached(const std::string& url) const { return m_entries.count(url) != 0; }
    uint32_t getNumWorkers() const { return static_cast<uint32_t>(m_workers.size()); }
    const Thread* getWorkerThread(uint32_t index) const;
    uint64_t getCacheSize();
    uint32_t getBusyWorkers();

    // The referer every download carries: the product's web site, a build setting (empty by
    // default). Read when a worker starts.
    static void setReferer(const std::string& referer);
    static std::string getReferer();

private:
    struct Entry
    {
        std::string url;
        std::string body;
        bool ok = false;
        uint32_t references = 0;
        uint32_t state = 0; // 0 queued, 1 loading, 2 done
    };
    struct Worker
    {
        WebResourceManager* manager = nullptr;
        std::unique_ptr<Thread> thread;
        std::atomic<bool> finished{false};
        bool temporary = false;
    };
    static void workerThread(void* worker, const std::atomic<bool>& stop);
    void drainQueue(IosHTTPSRequest& request);
    void moveToFront(Entry* entry);

    std::vector<std::unique_ptr<Worker>> m_workers;
    Semaphore m_semaphore{0};
    Mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_queue;
    uint32_t m_busy = 0;
    uint64_t m_cacheSize = 0;
    // Shared with the worker loading an entry: one handed a body meanwhile may be evicted
    // before its download returns.
    std::vector<std::shared_ptr<Entry>> m_recency;
    std::map<std::string, Entry*> m_entries;
    bool m_flushRequested = false;
};
