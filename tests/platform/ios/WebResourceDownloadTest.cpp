/*
 * Downloads from a loopback HTTP server are driven through WebResourceManager and checked for
 * reference counts, request headers, worker counts, caching and shutdown. Routes are registered
 * first, then URLs are requested; workers fetch the bodies in the background while the test thread
 * polls until a body has arrived or a worker count is reached. The time-outs and the Referer are
 * shared beyond one test, so a test that changes them relies on their being put back. Waits come
 * before the assertions that depend on worker progress, since requests finish at no fixed moment.
 */
#include "base/thread/Thread.h"
#include "platform/ios/WebResourceManager.h"
#include "platform/linux/foundation/NSURLSession.h"

#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
using Route = test::LoopbackHttpServer::Route;

// A manager of its own over a loopback server, with the session's time-outs lowered.
class WebResourceDownloadTest : public ::testing::Test
{
protected:
    // The session is shared by the whole process, so these values reach every manager until
    // TearDown restores the defaults.
    void SetUp() override { NSURLSession::sharedSession().setTimeouts(2000, 3000); }
    void TearDown() override
    {
        // The manager goes while the server is still up, so its workers end against a live peer;
        // the time-outs are restored once no worker of this test needs the short ones.
        m_web.reset();
        m_server.stop();
        NSURLSession::sharedSession().setTimeouts(NSURLSession::DefaultConnectTimeoutMs,
                                                  NSURLSession::DefaultRequestTimeoutMs);
    }
    WebResourceManager& web()
    {
        // Created on first use and again after a reset, so a test can destroy the manager itself
        // and TearDown still works.
        if (!m_web)
            m_web = std::make_unique<WebResourceManager>();
        return *m_web;
    }
    // Polls (as the main thread does each frame) until the condition holds, at most 10 s.
    static bool waitFor(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::string body(const std::string& path)
    {
        uint32_t size = 0;
        const uint8_t* bytes = web().getResource(m_server.url(path), size);
        // An empty string stands both for a body that has not arrived and for one of zero length,
        // so callers compare against non-empty text.
        return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
    }
    bool arrived(const std::string& path)
    {
        uint32_t size = 0;
        return web().getResource(m_server.url(path), size) != nullptr;
    }

    // Declared before the manager, and therefore destroyed after it.
    test::LoopbackHttpServer m_server;
    std::unique_ptr<WebResourceManager> m_web;
};

TEST_F(WebResourceDownloadTest, OneUrlTwiceIsOneEntryAndOneDownloadWithTheWorkersHeaders)
{
    m_server.route("/a.png", {200, "picture bytes", 0, true, false});
    WebResourceManager::setReferer("http://www.example.invalid/");
    const std::string url = m_server.url("/a.png");
    web().requestResource(url);
    web().requestResource(url);
    // Both requests count as references to one entry, while the server log below shows a single
    // download.
    EXPECT_EQ(2u, web().getReferenceCount(url));
    ASSERT_TRUE(waitFor([&] { return arrived("/a.png"); }));
    EXPECT_EQ("picture bytes", body("/a.png"));
    // The cache size counts body bytes: "picture bytes" is 13 characters long, counted once
    // despite two references.
    EXPECT_EQ(13u, web().getCacheSize());
    const auto requests = m_server.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_TRUE(requests[0].has("User-Agent: BRAXEN Engine"));
    EXPECT_TRUE(requests[0].has("Referer: http://www.example.invalid/"));
    EXPECT_FALSE(requests[0].hasField("Range"));
    // The Referer is static and would otherwise be sent by managers of later tests.
    WebResourceManager::setReferer("");

    ASSERT_EQ(WebResourceManager::NumPermanentWorkers, web().getNumWorkers());
    for (uint32_t i = 0; i < web().getNumWorkers(); ++i) {
        EXPECT_EQ("BRAXEN WebResourceManager", web().getWorkerThread(i)->getName());
        EXPECT_EQ(2, web().getWorkerThread(i)->getPriorityLevel());
    }
    // 512 KiB, that is 512 * 1024 bytes.
    EXPECT_EQ(524288u, WebResourceManager::WorkerStackSize);
}

TEST_F(WebResourceDownloadTest, AFifthRequestWhileFourAreHeldStartsATemporaryWorker)
{
    for (int i = 0; i < 5; ++i)
        m_server.route("/slow" + std::to_string(i), {200, "body " + std::to_string(i), 800, true, false});
    for (int i = 0; i < 4; ++i)
        web().requestResource(m_server.url("/slow" + std::to_string(i)));
    // The fifth request must find no idle worker; sent earlier, it could be taken by one of the
    // permanent four.
    ASSERT_TRUE(waitFor([&] { return web().getBusyWorkers() == 4; }));
    EXPECT_EQ(4u, web().getNumWorkers());
    web().requestResource(m_server.url("/slow4"));
    // Checked without polling: the extra worker is counted by the time requestResource returns.
    EXPECT_EQ(5u, web().getNumWorkers());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(waitFor([&] { return arrived("/slow" + std::to_string(i)); })) << i;
    EXPECT_EQ("body 4", body("/slow4"));
    // Once it found the queue empty it ends; the next manager call deletes it.
    EXPECT_TRUE(waitFor([&] {
        web().collectGarbage();
        return web().getNumWorkers() == 4;
    }));
}

TEST_F(WebResourceDownloadTest, FailedDownloadsStayAsFailedEntriesAndAreNotRetried)
{
    m_server.route("/gone.png", {404, "not here", 0, true, false});
    const std::string url = m_server.url("/gone.png");
    // Starting from 7 shows that a failed lookup writes zero to the size instead of leaving it
    // alone.
    uint32_t size = 7;
    EXPECT_EQ(nullptr, web().getResource(m_server.url("/never"), size));
    EXPECT_EQ(0u, size);
    web().requestResource(url);
    // Both conditions are needed: no worker is busy before the job is picked up either, and the
    // server sees the request before the worker is done with it.
    ASSERT_TRUE(waitFor([&] { return m_server.countRequests("/gone.png") == 1 && web().getBusyWorkers() == 0; }));
    size = 7;
    EXPECT_EQ(nullptr, web().getResource(url, size));
    EXPECT_EQ(0u, size);
    web().requestResource(url);
    EXPECT_EQ(2u, web().getReferenceCount(url));
    // Gives an unwanted second download time to reach the server before the requests are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, m_server.countRequests("/gone.png"));
    EXPECT_EQ(0u, web().getCacheSize());
}

TEST_F(WebResourceDownloadTest, FlushAndTheCacheLimitEvictOnlyFinishedUnreferencedEntries)
{
    m_server.route("/kept", {200, "kept", 0, true, false});
    m_server.route("/dropped", {200, "dropped", 0, true, false});
    // The last flag makes the server hold its answer, so this entry stays unfinished for the whole
    // test.
    m_server.route("/held", {200, "held", 0, true, true});
    for (const char* path : {"/kept", "/dropped", "/held"})
        web().requestResource(m_server.url(path));
    ASSERT_TRUE(waitFor([&] { return arrived("/kept") && arrived("/dropped"); }));
    web().releaseResource(m_server.url("/dropped"));
    web().releaseResource(m_server.url("/held"));
    // Unreferenced, still cached: only a flush or the limit evicts.
    EXPECT_EQ("dropped", body("/dropped"));
    web().flushCache();
    EXPECT_FALSE(web().isCached(m_server.url("/dropped")));
    EXPECT_TRUE(web().isCached(m_server.url("/kept")));
    EXPECT_TRUE(web().isCached(m_server.url("/held"))); // unfinished
    // The 4 bytes of "kept"; the 7 of "dropped" have left the count and "held" has none yet.
    EXPECT_EQ(4u, web().getCacheSize());

    // Four bodies of 20 MiB: past 64 MiB the least recently requested unreferenced one goes.
    const std::string big(20u << 20, 'b');
    for (const char* path : {"/A", "/B", "/C", "/D"})
        m_server.route(path, {200, big, 0, true, false});
    for (const char* path : {"/A", "/B", "/C", "/D"})
        web().requestResource(m_server.url(path));
    ASSERT_TRUE(waitFor([&] { return arrived("/A") && arrived("/B") && arrived("/C") && arrived("/D"); }));
    // This adds a second reference as well as refreshing A, which is why A appears twice in the
    // release list below. The request order is now B, C, D, A.
    web().requestResource(m_server.url("/A")); // A is now the most recent
    for (const char* path : {"/B", "/C", "/D", "/A", "/A"})
        web().releaseResource(m_server.url(path));
    EXPECT_FALSE(web().isCached(m_server.url("/B")));
    for (const char* path : {"/A", "/C", "/D"})
        EXPECT_TRUE(web().isCached(m_server.url(path))) << path;
    // With all four the cache held 80 MiB and 4 bytes; dropping B leaves 60 MiB and 4 bytes, under
    // the limit, so nothing more has to go.
    EXPECT_EQ(4u + 3 * big.size(), web().getCacheSize());
}

TEST_F(WebResourceDownloadTest, SixtyRequestsAtOnceUseAtMostFiftyWorkersAndAllArrive)
{
    // The server delays these answers by 4000 ms, which the 3000 ms request time-out from SetUp
    // would cut off.
    NSURLSession::sharedSession().setTimeouts(2000, 10000);
    for (int i = 0; i < 60; ++i)
        m_server.route("/r" + std::to_string(i), {200, "resource " + std::to_string(i), 4000, true, false});
    // Each request finds every worker busy (held by the server) until the pool is full.
    uint32_t most = 0;
    for (uint32_t i = 0; i < 60; ++i) {
        web().requestResource(m_server.url("/r" + std::to_string(i)));
        most = std::max(most, web().getNumWorkers());
        // Waiting for each pickup keeps the next request from finding an idle worker. At i = 4
        // five are busy; from i = 49 on the number stays at 50 and the last ten requests queue.
        ASSERT_TRUE(waitFor([&] { return web().getBusyWorkers() == std::min(i + 1, WebResourceManager::MaxWorkers); }))
            << i;
    }
    EXPECT_EQ(WebResourceManager::MaxWorkers, most);
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(waitFor([&] { return arrived("/r" + std::to_string(i)); })) << i;
        EXPECT_EQ("resource " + std::to_string(i), body("/r" + std::to_string(i)));
    }
    EXPECT_TRUE(waitFor([&] {
        web().collectGarbage();
        return web().getNumWorkers() == WebResourceManager::NumPermanentWorkers;
    }));
}

TEST_F(WebResourceDownloadTest, DestructionWithADownloadHeldByTheServerEndsWithinTheTimeOut)
{
    m_server.route("/held", {200, "never", 0, true, true});
    web().requestResource(m_server.url("/held"));
    // Without this wait the manager could be destroyed before a worker had begun, and no transfer
    // would be under way.
    ASSERT_TRUE(waitFor([&] { return web().getBusyWorkers() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    m_web.reset();
    // The 3000 ms request time-out ends the held transfer; 6 s leaves room for slow machines.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

// Workers fill bodies while the main thread requests, polls, releases and flushes.
TEST_F(WebResourceDownloadTest, WorkersFillBodiesWhileTheMainThreadChurns)
{
    // Length and letter differ per route, from 1000 times 'a' to 1019 times 't', so a body stored
    // under a wrong URL shows up. Delays of 0, 20 and 40 ms vary the order of completion.
    for (int i = 0; i < 20; ++i)
        m_server.route("/c" + std::to_string(i), {200, std::string(1000 + i, char('a' + i)), uint32_t(i % 3) * 20, true,
                                                  false});
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i)
            web().requestResource(m_server.url("/c" + std::to_string(i)));
        for (int i = 0; i < 20; ++i) {
            const std::string path = "/c" + std::to_string(i);
            ASSERT_TRUE(waitFor([&] { return arrived(path); })) << path;
            EXPECT_EQ(std::string(1000 + i, char('a' + i)), body(path));
            web().releaseResource(m_server.url(path));
            // Flushes at i = 0, 5, 10 and 15 run while later entries are still referenced and may
            // be downloading; those must survive.
            if (i % 5 == 0)
                web().flushCache();
        }
        // Everything of this round has arrived and been released, so the flush empties the cache
        // and the next round downloads anew.
        web().flushCache();
    }
    EXPECT_EQ(0u, web().getCacheSize());
}
} // namespace
