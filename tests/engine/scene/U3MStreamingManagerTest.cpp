/*
 * Checks a background scene loader from the requester's side: the order of its answers, what
 * cancelled and failed loads report, and how quickly it shuts down. Requests usually carry a
 * callback that writes a name into a StreamingReport, and the test pumps the stream manager on its
 * own thread until enough answers are in. To fix the order without relying on timing, a test
 * either keeps the worker stuck on the loader mutex or turns low priority requests off.
 */
#include "engine/scene/U3MLoad.h"
#include "engine/scene/U3MStreamingManager.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using scenetest::recordAs;
using scenetest::StreamingReport;

namespace
{
class U3MStreamingManagerTest : public ::testing::Test
{
protected:
    // The manager goes first, so it can add no further job once finishAll has emptied the stream
    // manager. The folder and file loader are members and outlive both calls.
    void TearDown() override
    {
        U3MStreamingManager::destroyInstance();
        StreamManager::getInstance().finishAll();
    }

    // An empty scene file named after the letter.
    std::string scene(const std::string& name)
    {
        const std::string path = dir.file(name + ".u3m");
        test::writeFile(path, "<u3M version=\"1.6\"><Scene/></u3M>\n");
        return path;
    }

    // The worker, inside a load that waits for the loader lock the caller holds.
    bool holdWorker(U3MStreamingManager* manager, StreamingReport& report)
    {
        // With the loader mutex held by the caller, X leaves the queue but can't finish. An empty
        // queue alone would not prove that the worker is occupied, so busy is checked too.
        manager->requestLoad(scene("X").c_str(), false, false, false, recordAs("X", report), false);
        return scenetest::waitFor([&] { return manager->isBusy() && manager->getNumPendingRequests() == 0; });
    }

    test::TempDir dir;
    scenetest::ScopedNativeFiles files;
};

struct Request
{
    const char* name;
    bool lowPriority;
};
// The priorities alternate, so arrival order (A, B, C, D) differs from the expected B, D, A, C.
const Request FourRequests[] = {{"A", true}, {"B", false}, {"C", true}, {"D", false}};
} // namespace

TEST_F(U3MStreamingManagerTest, PriorityRequestsLoadFirstInTheirOrder)
{
    U3MStreamingManager* manager = U3MStreamingManager::getInstance();
    StreamingReport report;
    {
        // Taken before X is requested and kept until all four are queued; otherwise the worker
        // could load A before B had arrived. Leaving the block lets the worker go on.
        std::unique_lock<Mutex> loads(U3MLoad::getLoaderMutex());
        ASSERT_TRUE(holdWorker(manager, report));
        for (const Request& r : FourRequests)
            manager->requestLoad(scene(r.name).c_str(), false, false, false, recordAs(r.name, report), r.lowPriority);
        EXPECT_EQ(manager->getNumPendingRequests(), 4u);
    }
    ASSERT_TRUE(scenetest::pumpUntil(report, 5));
    EXPECT_EQ(report.names, (std::vector<std::string>{"X", "B", "D", "A", "C"}));
    EXPECT_EQ(report.hadRoot, std::vector<bool>(5, true));
    EXPECT_EQ(report.destroyed.load(), 5);
}

TEST_F(U3MStreamingManagerTest, WithoutLowPriorityOnlyPriorityRequestsLoadUntilAllowedAgain)
{
    U3MStreamingManager* manager = U3MStreamingManager::getInstance();
    // No lock is needed here: A and C can't start, and B is queued before D however fast the
    // worker is.
    manager->setLowPriorityAllowed(false);
    StreamingReport report;
    for (const Request& r : FourRequests)
        manager->requestLoad(scene(r.name).c_str(), false, false, false, recordAs(r.name, report), r.lowPriority);
    ASSERT_TRUE(scenetest::pumpUntil(report, 2));
    EXPECT_EQ(report.names, (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(manager->getNumPendingRequests(), 2u);

    manager->setLowPriorityAllowed(true);
    ASSERT_TRUE(scenetest::pumpUntil(report, 4));
    EXPECT_EQ(report.names, (std::vector<std::string>{"B", "D", "A", "C"}));
}

TEST_F(U3MStreamingManagerTest, CancellingReportsANullRootPerPendingRequestAtTheNextUpdate)
{
    U3MStreamingManager* manager = U3MStreamingManager::getInstance();
    // All three requests are low priority, so this keeps them queued until cancelAll, whatever the
    // worker's speed.
    manager->setLowPriorityAllowed(false);
    StreamingReport report;
    for (const char* name : {"A", "B", "C"})
        manager->requestLoad(scene(name).c_str(), false, false, false, recordAs(name, report), true);
    manager->cancelAll();
    // The queue is empty at once, but cancelAll does not call the callbacks itself; they hear of
    // it in the update below.
    EXPECT_EQ(manager->getNumPendingRequests(), 0u);
    EXPECT_FALSE(U3MLoad::isAbortFlagSet());
    EXPECT_TRUE(report.names.empty());

    StreamManager::getInstance().update(0.0);
    EXPECT_EQ(report.names, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(report.hadRoot, std::vector<bool>(3, false));
    EXPECT_EQ(report.destroyed.load(), 3);
    manager->setLowPriorityAllowed(true);
}

TEST_F(U3MStreamingManagerTest, AMissingFileReportsANullRootAndItsNameIsCutTo511Characters)
{
    U3MStreamingManager* manager = U3MStreamingManager::getInstance();
    test::LogCapture log;
    StreamingReport report;
    const std::string longName = dir.path() + "/" + std::string(600, 'n');
    manager->requestLoad(longName.c_str(), false, false, false, recordAs("long", report), false);
    ASSERT_TRUE(scenetest::pumpUntil(report, 1));
    EXPECT_EQ(report.hadRoot, std::vector<bool>{false});
    // The cut counts the whole path, so the folder and slash use up part of the 511 characters.
    const std::string expected = "Error: u3m  '" + longName.substr(0, 511) + "' could not be found.\n";
    EXPECT_NE(std::find(log.errors.begin(), log.errors.end(), expected), log.errors.end());
}

TEST_F(U3MStreamingManagerTest, ARequestWithoutCallbackStillFreesItsRoot)
{
    U3MStreamingManager* manager = U3MStreamingManager::getInstance();
    StreamingReport report;
    manager->requestLoad(scene("quiet").c_str(), false, false, false, nullptr, false);
    manager->requestLoad(scene("after").c_str(), false, false, false, recordAs("after", report), false);
    // The first request has nobody to tell, so the answer to the second, queued behind it at the
    // same priority, shows that the worker got past it.
    ASSERT_TRUE(scenetest::pumpUntil(report, 1));
    EXPECT_EQ(report.names, (std::vector<std::string>{"after"}));
}

TEST(U3MStreamingManagerThreads, ShutdownOfAnIdleWorkerEndsAtOnce)
{
    U3MStreamingManager::getInstance();
    const auto start = std::chrono::steady_clock::now();
    U3MStreamingManager::destroyInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(U3MStreamingManagerThreads, ShutdownWithPendingRequestsAndABusyWorkerDropsThemAtOnce)
{
    test::TempDir dir;
    scenetest::ScopedNativeFiles files;
    const std::string path = dir.file("scene.u3m");
    test::writeFile(path, "<u3M version=\"1.6\"><Scene/></u3M>\n");
    U3MStreamingManager* manager = U3MStreamingManager::getInstance();
    StreamingReport report;

    // Another thread holds the loader lock, so the worker's load waits inside.
    std::atomic<bool> held{false};
    std::atomic<bool> taken{false};
    // A second thread owns the lock, which leaves this one free to call destroyInstance while the
    // worker is blocked. Once taken is set, the holder keeps the lock for another 50 ms and then
    // lets go so that the load can end.
    std::thread holder([&] {
        std::lock_guard<Mutex> loads(U3MLoad::getLoaderMutex());
        held = true;
        while (!taken)
            std::this_thread::yield();
        Thread::sleepMicroseconds(50000);
    });
    ASSERT_TRUE(scenetest::waitFor([&] { return held.load(); }));
    manager->requestLoad(path.c_str(), false, false, false, recordAs("running", report), false);
    ASSERT_TRUE(scenetest::waitFor([&] { return manager->isBusy() && manager->getNumPendingRequests() == 0; }));
    manager->requestLoad(path.c_str(), false, false, false, recordAs("pending1", report), false);
    manager->requestLoad(path.c_str(), false, false, false, recordAs("pending2", report), true);
    taken = true;

    const auto start = std::chrono::steady_clock::now();
    U3MStreamingManager::destroyInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    holder.join();

    // The running request and both pending ones lose their callbacks, and the size check below
    // shows that none was called. cancelAll differs: it reports a null root for each pending
    // request.
    EXPECT_EQ(report.destroyed.load(), 3);
    EXPECT_FALSE(U3MLoad::isAbortFlagSet());
    // No job of the deleted manager is left for a later frame.
    StreamManager::getInstance().finishAll();
    EXPECT_EQ(report.size(), 0u);
    EXPECT_FALSE(StreamManager::getInstance().hasCurrentJob());
}
