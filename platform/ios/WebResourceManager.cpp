/*
 * Fetches resources by URL on worker threads and caches their bodies. requestResource queues a new
 * entry and signals; a worker takes it in drainQueue (state 1), downloads without the lock and
 * stores the result (state 2), which getResource then hands out. The mutex guards the queue, the
 * entry states and the counters; the URL map, the recency list and the reference counts have no
 * lock, so these calls must all come from one thread. collectGarbage runs inside most of them and
 * removes unreferenced entries and finished workers.
 */
#include "platform/ios/WebResourceManager.h"

#include "base/thread/Thread.h"
#include "platform/ios/IosHTTPSRequest.h"
#include "platform/linux/foundation/NSURLSession.h"

#include <algorithm>
#include <mutex>

namespace
{
std::mutex g_refererMutex;
std::string g_referer;
} // namespace

WebResourceManager& WebResourceManager::getInstance()
{
    static WebResourceManager instance;
    return instance;
}

// A worker copies this once as it starts, so only a value set before the first getInstance is sure
// to reach every worker.
void WebResourceManager::setReferer(const std::string& referer)
{
    const std::lock_guard<std::mutex> lock(g_refererMutex);
    g_referer = referer;
}

std::string WebResourceManager::getReferer()
{
    const std::lock_guard<std::mutex> lock(g_refererMutex);
    return g_referer;
}

WebResourceManager::WebResourceManager()
{
    // The session is made first so that it outlives the workers at exit.
    NSURLSession::sharedSession();
    // Ends even when threads fail to start, since addWorker appends a record either way.
    while (m_workers.size() < NumPermanentWorkers)
        addWorker(false);
}

WebResourceManager::~WebResourceManager()
{
    for (auto& worker : m_workers)
        worker->thread->requestStop();
    // A worker waits at most once more after its stop flag is set, so one signal each wakes them
    // all. The flags must be set first, or a woken worker could go back to waiting.
    for (size_t i = 0; i < m_workers.size(); ++i)
        m_semaphore.signal();
    for (auto& worker : m_workers)
        worker->thread->join();
    m_workers.clear();
    m_entries.clear();
    m_recency.clear();
}

void WebResourceManager::addWorker(bool temporary)
{
    auto worker = std::make_unique<Worker>();
    worker->manager = this;
    worker->temporary = temporary;
    worker->thread = std::make_unique<Thread>();
    // The thread keeps this address; the record is held by pointer, so it stays put when m_workers
    // grows.
    Worker* record = worker.get();
    m_workers.push_back(std::move(worker));
    if (!record->thread->start(&WebResourceManager::workerThread, record, -1, WorkerThreadName, WorkerPriority,
                               WorkerStackSize))
        record->finished = true;
}

void WebResourceManager::workerThread(void* data, const std::atomic<bool>& stop)
{
    Worker* worker = static_cast<Worker*>(data);
    WebResourceManager* manager = worker->manager;
    IosHTTPSRequest request;
    request.init();
    request.setUserAgent("BRAXEN Engine");
    request.setReferer(getReferer().c_str());
    if (worker->temporary) {
        if (!stop) {
            manager->m_semaphore.wait();
            if (!stop)
                manager->drainQueue(request);
        }
    } else {
        while (!stop) {
            manager->m_semaphore.wait();
            if (stop)
                break;
            manager->drainQueue(request);
        }
    }
    // Must be the last use of the record: collectGarbage deletes it once this is set.
    worker->finished = true;
}

void WebResourceManager::drainQueue(IosHTTPSRequest& request)
{
    for (;;) {
        std::shared_ptr<Entry> entry;
        std::string url;
        {
            const std::lock_guard<Mutex> lock(m_mutex);
            if (m_queue.empty())
                return;
            entry = m_queue.front();
            m_queue.erase(m_queue.begin());
            entry->state = 1;
            url = entry->url;
            ++m_busy;
        }
        // Into a body of its own: a body handed over meanwhile is not written under the
        // main thread's reads.
        std::string body;
        const bool ok = request.httpGET(url.c_str(), body);
        if (!ok)
            body.clear();
        const std::lock_guard<Mutex> lock(m_mutex);
        // No longer 1 when completeResource delivered a body during the download; that body is
        // kept. A failed download also ends in state 2, with ok false and an empty body, and is
        // not tried again while its entry exists.
        if (entry->state == 1) {
            entry->body.swap(body);
            entry->ok = ok;
            entry->state = 2;
            m_cacheSize += entry->body.size();
        }
        --m_busy;
    }
}

void WebResourceManager::moveToFront(Entry* entry)
{
    const auto it = std::find_if(m_recency.begin(), m_recency.end(), [&](const auto& e) { return e.get() == entry; });
    // With A, B, C, D and C requested, the order becomes C, A, B, D. The entry must be in the
    // list, or it + 1 runs past the end.
    std::rotate(m_recency.begin(), it, it + 1);
}

void WebResourceManager::requestResource(const std::string& url)
{
    collectGarbage();
    const auto found = m_entries.find(url);
    if (found != m_entries.end()) {
        ++found->second->references;
        moveToFront(found->second);
        return;
    }
    auto entry = std::make_shared<Entry>();
    entry->url = url;
    entry->references = 1;
    m_entries.emplace(url, entry.get());
    m_recency.insert(m_recency.begin(), entry);
    uint32_t busy = 0;
    {
        const std::lock_guard<Mutex> lock(m_mutex);
        m_queue.push_back(entry);
        busy = m_busy;
    }
    // A worker is added only when the busy count has reached the number of workers. The entry is
    // queued before the signal, so a woken worker can find it.
    if (busy >= m_workers.size() && m_workers.size() < MaxWorkers)
        addWorker(true);
    m_semaphore.signal();
}

void WebResourceManager::releaseResource(const std::string& url)
{
    // Every queued entry is also known by URL: an unknown URL holds nothing to release.
    const auto found = m_entries.find(url);
    if (found == m_entries.end() || found->second->references == 0)
        return;
    --found->second->references;
    collectGarbage();
}

const uint8_t* WebResourceManager::getResource(const std::string& url, uint32_t& size)
{
    collectGarbage();
    size = 0;
    const auto found = m_entries.find(url);
    if (found == m_entries.end())
        return nullptr;
    Entry* entry = found->second;
    {
        const std::lock_guard<Mutex> lock(m_mutex);
        if (entry->state != 2 || !entry->ok)
            return nullptr;
    }
    // Read without the lock, as workers write a body only in state 1. The pointer lasts until the
    // body is replaced or the entry removed, so the caller must hold a reference while using it.
    size = static_cast<uint32_t>(entry->body.size());
    return reinterpret_cast<const uint8_t*>(entry->body.data());
}

bool WebResourceManager::completeResource(const std::string& url, std::vector<uint8_t> body)
{
    const auto found = m_entries.find(url);
    if (found == m_entries.end())
        return false;
    Entry* entry = found->second;
    const std::lock_guard<Mutex> lock(m_mutex);
    // Takes back a download not yet begun; one under way finds state 2 and drops its result.
    std::erase_if(m_queue, [&](const auto& queued) { return queued.get() == entry; });
    if (entry->state == 2)
        m_cacheSize -= entry->body.size();
    entry->body.assign(body.begin(), body.end());
    entry->ok = true;
    entry->state = 2;
    m_cacheSize += entry->body.size();
    return true;
}

void WebResourceManager::flushCache()
{
    m_flushRequested = true;
    collectGarbage();
}

void WebResourceManager::collectGarbage()
{
    {
        const std::lock_guard<Mutex> lock(m_mutex);
        while (m_cacheSize > CacheLimit || m_flushRequested) {
            // Searches from the least recently requested end. Entries in use or unfinished are
            // passed over, so the cache can stay above its limit.
            auto victim = std::find_if(m_recency.rbegin(), m_recency.rend(), [](const auto& e) {
                return e->state == 2 && e->references == 0;
            });
            if (victim == m_recency.rend())
                break;
            Entry* entry = victim->get();
            m_entries.erase(entry->url);
            m_cacheSize -= entry->body.size();
            // A reverse iterator's base is the element after it, so the step to the next one is
            // needed to erase the victim itself.
            m_recency.erase(std::next(victim).base());
        }
    }
    // A flush is a single pass: entries still in use or downloading now are not removed later on
    // its account.
    m_flushRequested = false;
    // A finished worker's thread has returned; deleting it joins at once.
    std::erase_if(m_workers, [](const auto& worker) { return worker->finished.load(); });
}

uint32_t WebResourceManager::getReferenceCount(const std::string& url) const
{
    const auto found = m_entries.find(url);
    return found != m_entries.end() ? found->second->references : 0;
}

const Thread* WebResourceManager::getWorkerThread(uint32_t index) const
{
    // Indexes shift when collectGarbage removes a finished worker, and the returned pointer dies
    // with its worker.
    return index < m_workers.size() ? m_workers[index]->thread.get() : nullptr;
}

uint64_t WebResourceManager::getCacheSize()
{
    const std::lock_guard<Mutex> lock(m_mutex);
    return m_cacheSize;
}

uint32_t WebResourceManager::getBusyWorkers()
{
    const std::lock_guard<Mutex> lock(m_mutex);
    return m_busy;
}
