/*
 * Drives U3MManager, which keeps one counted entry per scene path, through loads that end on a
 * worker while callbacks wait. The tests call requestLoad, pump until the StreamingReport has the
 * expected number of answers, then compare answers, reference count and log lines. Where the order
 * of request, release and end of load matters, a test holds the loader mutex so that the load
 * cannot end before the checks are done. The managers are singletons, so the fixture empties them
 * after each test.
 */
#include "engine/scene/U3MLoad.h"
#include "engine/scene/U3MManager.h"
#include "engine/scene/U3MStreamingManager.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using scenetest::recordAs;
using scenetest::StreamingReport;

namespace
{
class U3MManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The test body's StreamingReport is gone by now, so a test has to see its callbacks
        // answered or cleared before it returns. The entries go first, then the streaming manager,
        // then the jobs left in the StreamManager.
        U3MManager::getInstance().clear();
        U3MStreamingManager::destroyInstance();
        StreamManager::getInstance().finishAll();
    }

    std::string scene(const std::string& name)
    {
        const std::string path = dir.file(name + ".u3m");
        test::writeFile(path, "<u3M version=\"1.6\"><Scene/></u3M>\n");
        return path;
    }

    // Loads print their timing line with the verbose flag: one line is one load.
    static size_t loadsOf(const test::LogCapture& log, const std::string& path)
    {
        // rfind from position 0 matches at the start of the line only. The " (" after the path
        // keeps a longer path with the same beginning from counting.
        return static_cast<size_t>(std::count_if(log.infos.begin(), log.infos.end(), [&](const std::string& line) {
            return line.rfind(path + " (", 0) == 0;
        }));
    }

    static size_t failuresOf(const test::LogCapture& log, const std::string& path)
    {
        const std::string line = "Error: Failed to load u3m file '" + path + "'.\n";
        return static_cast<size_t>(std::count(log.errors.begin(), log.errors.end(), line));
    }

    test::TempDir dir;
    scenetest::ScopedNativeFiles files;
};

TEST_F(U3MManagerTest, RequestsBeforeTheLoadShareOneLoadAndGetClonesInRequestOrder)
{
    U3MManager& manager = U3MManager::getInstance();
    const std::string path = scene("herd");
    test::LogCapture log;
    StreamingReport report;
    for (const char* name : {"cow1", "cow2", "cow3"})
        manager.requestLoad(path.c_str(), false, false, true, recordAs(name, report), false);
    // The count rises when a request is made, not when it is answered: three requests give 3
    // before anything is pumped.
    EXPECT_EQ(manager.getReferenceCount(path.c_str()), 3);
    EXPECT_EQ(manager.getNumWaiting(path.c_str()), 3u);
    ASSERT_TRUE(scenetest::pumpUntil(report, 3));
    EXPECT_EQ(report.names, (std::vector<std::string>{"cow1", "cow2", "cow3"}));
    EXPECT_EQ(report.hadRoot, std::vector<bool>(3, true));
    EXPECT_EQ(loadsOf(log, path), 1u);
    ASSERT_NE(manager.getCachedRoot(path.c_str()), nullptr);

    // Once loaded, a request is answered inside the call.
    manager.requestLoad(path.c_str(), false, false, true, recordAs("cow4", report), false);
    // No pump stands between the request and this check, so the fourth answer came from inside
    // requestLoad.
    EXPECT_EQ(report.size(), 4u);
    EXPECT_EQ(report.destroyed.load(), 4);
    EXPECT_EQ(manager.getReferenceCount(path.c_str()), 4);
    EXPECT_EQ(loadsOf(log, path), 1u);
}

TEST_F(U3MManagerTest, ReleasesKeepTheEntryUntilTheLastWithDeleteRoot)
{
    U3MManager& manager = U3MManager::getInstance();
    const std::string path = scene("cars");
    test::LogCapture log;
    StreamingReport report;
    for (int i = 0; i < 3; ++i)
        manager.requestLoad(path.c_str(), false, false, true, recordAs("car", report), false);
    ASSERT_TRUE(scenetest::pumpUntil(report, 3));
    manager.release(path.c_str(), true);
    manager.release(path.c_str(), true);
    // Three requests less two releases leave 1, so the root stays cached although both releases
    // passed true.
    EXPECT_EQ(manager.getReferenceCount(path.c_str()), 1);
    EXPECT_NE(manager.getCachedRoot(path.c_str()), nullptr);
    manager.release(path.c_str(), true);
    EXPECT_FALSE(manager.hasEntry(path.c_str()));
    manager.release(path.c_str(), true); // nothing left to release

    // The entry is gone, so the same path is loaded from the file again: 3 answers become 4, and
    // one load becomes two.
    manager.requestLoad(path.c_str(), false, false, true, recordAs("again", report), false);
    EXPECT_TRUE(manager.isLoading(path.c_str()));
    ASSERT_TRUE(scenetest::pumpUntil(report, 4));
    EXPECT_EQ(loadsOf(log, path), 2u);
}

TEST_F(U3MManagerTest, ReleasingDuringTheLoadTellsTheWaitingNull)
{
    U3MManager& manager = U3MManager::getInstance();
    const std::string path = scene("dropped");
    StreamingReport report;
    {
        // The worker cannot finish while the test holds the loader lock.
        std::unique_lock<Mutex> loads(U3MLoad::getLoaderMutex());
        manager.requestLoad(path.c_str(), false, false, false, recordAs("a", report), false);
        manager.requestLoad(path.c_str(), false, false, false, recordAs("b", report), false);
        // Two releases bring the count of 2 to 0. The answers are checked under the lock, which
        // shows that they come from release and not from the load.
        manager.release(path.c_str(), false);
        manager.release(path.c_str(), true);
        EXPECT_EQ(report.hadRoot, (std::vector<bool>{false, false}));
        EXPECT_FALSE(manager.hasEntry(path.c_str()));
    }
    // The root that arrives later finds no entry and is deleted.
    ASSERT_TRUE(scenetest::waitFor([&] {
        // The callbacks have been answered already, so there is no answer to wait for. Requests,
        // busy flag, queued jobs and current job must all be clear, as one of them can be clear
        // while work sits in another.
        StreamManager::getInstance().update(-1.0);
        return U3MStreamingManager::getInstance()->getNumPendingRequests() == 0 &&
               !U3MStreamingManager::getInstance()->isBusy() && StreamManager::getInstance().getNumPendingJobs() == 0 &&
               !StreamManager::getInstance().hasCurrentJob();
    }));
    EXPECT_FALSE(manager.hasEntry(path.c_str()));
}

TEST_F(U3MManagerTest, AReleaseWithoutDeleteRootDuringTheLoadLetsLaterRequestsWait)
{
    U3MManager& manager = U3MManager::getInstance();
    const std::string path = scene("kept");
    test::LogCapture log;
    StreamingReport report;
    {
        std::unique_lock<Mutex> loads(U3MLoad::getLoaderMutex());
        manager.requestLoad(path.c_str(), false, false, false, recordAs("first", report), false);
        // The count is back to 0, yet the entry goes on loading because the release passed false.
        // The next request joins that load instead of failing at once.
        manager.release(path.c_str(), false);
        EXPECT_EQ(report.hadRoot, std::vector<bool>{false});
        EXPECT_TRUE(manager.isLoading(path.c_str()));
        manager.requestLoad(path.c_str(), false, false, false, recordAs("second", report), false);
        EXPECT_EQ(report.size(), 1u);
        EXPECT_EQ(failuresOf(log, path), 0u);
    }
    ASSERT_TRUE(scenetest::pumpUntil(report, 2));
    EXPECT_EQ(report.names, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(report.hadRoot, (std::vector<bool>{false, true}));
    EXPECT_EQ(failuresOf(log, path), 0u);
}

TEST_F(U3MManagerTest, AFailedLoadLogsAtTheEndAndForEachLaterRequest)
{
    U3MManager& manager = U3MManager::getInstance();
    const std::string path = dir.file("missing.u3m");
    test::LogCapture log;
    StreamingReport report;
    manager.requestLoad(path.c_str(), false, false, false, recordAs("a", report), false);
    manager.requestLoad(path.c_str(), false, false, false, recordAs("b", report), false);
    ASSERT_TRUE(scenetest::pumpUntil(report, 2));
    EXPECT_EQ(report.hadRoot, (std::vector<bool>{false, false}));
    EXPECT_EQ(failuresOf(log, path), 1u);
    // The failure is remembered: these two are answered null inside the call, without a pump, and
    // log a line each, so 1 + 2 = 3.
    manager.requestLoad(path.c_str(), false, false, false, recordAs("c", report), false);
    manager.requestLoad(path.c_str(), false, false, false, recordAs("d", report), false);
    EXPECT_EQ(report.hadRoot, std::vector<bool>(4, false));
    EXPECT_EQ(failuresOf(log, path), 3u);
}

TEST_F(U3MManagerTest, ClearDeletesWaitingCallbacksUnheard)
{
    U3MManager& manager = U3MManager::getInstance();
    const std::string path = scene("late");
    StreamingReport report;
    {
        std::unique_lock<Mutex> loads(U3MLoad::getLoaderMutex());
        manager.requestLoad(path.c_str(), false, false, false, recordAs("a", report), false);
        // Clearing under the lock makes sure the request is still waiting; otherwise the load
        // might answer it first.
        manager.clear();
    }
    EXPECT_EQ(report.size(), 0u);
    // No answer but one deletion: the manager owns the callback after requestLoad and must delete
    // it even when it is not called.
    EXPECT_EQ(report.destroyed.load(), 1);
    EXPECT_FALSE(manager.hasEntry(path.c_str()));
}
} // namespace
