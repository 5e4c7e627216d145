/*
 * Exercises background saves through SaveHelperQueue: each helper writes its text on a thread of
 * its own, and the result reaches the callback when the test's thread calls update(). A helper's
 * release event lets a test hold a save open, so the order in which saves finish is chosen and not
 * left to timing. The callback appends to a plain Reports list without a lock, which works because
 * callbacks arrive on the thread that owns the list. The queue deletes a helper once it has
 * finished it, so a test may read a helper only up to that update.
 */
#include "base/thread/Event.h"
#include "base/thread/SaveHelperQueue.h"

#include "tests/base/thread/ThreadTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Report
{
    int id;
    bool success;
    bool onMainThread;
};

// What the callbacks saw, in order.
struct Reports
{
    std::vector<Report> list;
    // Taken when the Reports is constructed, so the object must be created on the thread that will
    // call update().
    pthread_t mainThread = pthread_self();
};

struct CallbackData
{
    Reports* reports;
    int id;
};

// userData must be a CallbackData that lives until the save has been finished, since only its
// address is handed over.
void recordCallback(void* userData, bool success)
{
    CallbackData* data = static_cast<CallbackData*>(userData);
    data->reports->list.push_back({data->id, success, pthread_equal(pthread_self(), data->reports->mainThread) != 0});
}

// Writes its text to the target, optionally held until released; counts destruction.
class TextSaveHelper : public SaveHelper
{
public:
    // With hold false the event is signalled before any thread starts. It is a manual-reset event,
    // so the later wait in save() returns at once.
    TextSaveHelper(const std::string& path, std::string text, bool hold, std::atomic<int>* destroyed = nullptr)
        : SaveHelper(path.c_str(), "TextSaveHelper"), m_text(std::move(text)), m_destroyed(destroyed)
    {
        if (!hold)
            release.signal();
    }
    // The save thread uses release, threadName and m_text, so the wait has to come here, before
    // those members are destroyed; the base destructor runs too late for that. Counting after the
    // wait means a raised counter also proves the save has ended.
    ~TextSaveHelper() override
    {
        waitForSave();
        if (m_destroyed)
            m_destroyed->fetch_add(1);
    }
    // Gives two ways to fail: the text "fail" is written and then reported as false, and a target
    // in a missing directory makes the write itself fail.
    bool save(const char* targetPath) override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        // Stored before the wait on release, so even a held save sets it. Tests read it only after
        // isDone() is true, because the save thread is the writer.
        threadName = name;
        release.wait(Event::Infinite);
        return test::writeFile(targetPath, m_text) && m_text != "fail";
    }
    Event release{false, true};
    std::string threadName;

private:
    std::string m_text;
    std::atomic<int>* m_destroyed;
};

// Checks the size before each update, so no further save is finished once the list holds count
// entries.
void updateUntil(SaveHelperQueue& queue, const Reports& reports, size_t count)
{
    ASSERT_TRUE(test::waitFor([&] {
        if (reports.list.size() < count)
            queue.update();
        return reports.list.size() >= count;
    }));
}
} // namespace

TEST(SaveHelperTest, TwoFinishedSavesCompleteInTwoSuccessiveUpdatesInOrder)
{
    // Declared before the queue and so destroyed after it: the directory still exists while the
    // queue's destructor waits for saves.
    test::TempDir dir;
    SaveHelperQueue queue;
    Reports reports;
    CallbackData first{&reports, 1}, second{&reports, 2};
    auto* a = new TextSaveHelper(dir.file("a.bin"), "first", true);
    auto* b = new TextSaveHelper(dir.file("b.bin"), "second", true);
    queue.startSave(a, &recordCallback, &first);
    queue.startSave(b, &recordCallback, &second);
    EXPECT_EQ(queue.getNumSaves(), 2u);
    // The later save finishes first; the first one is still running.
    b->release.signal();
    ASSERT_TRUE(test::waitFor([&] { return b->isDone(); }));
    a->release.signal();
    ASSERT_TRUE(test::waitFor([&] { return a->isDone(); }));
    // Both saves are done, yet nothing has been reported: finishing a save and calling its
    // callback are separate steps.
    EXPECT_TRUE(reports.list.empty());

    // One update finishes one save even when two are ready, and it picks by queue position: a
    // comes first although b was done earlier.
    queue.update();
    ASSERT_EQ(reports.list.size(), 1u);
    EXPECT_EQ(reports.list[0].id, 1);
    queue.update();
    ASSERT_EQ(reports.list.size(), 2u);
    EXPECT_EQ(reports.list[1].id, 2);
    for (const Report& r : reports.list) {
        EXPECT_TRUE(r.success);
        EXPECT_TRUE(r.onMainThread);
    }
    EXPECT_EQ(queue.getNumSaves(), 0u);
    EXPECT_EQ(test::readFile(dir.file("a.bin")), "first");
    EXPECT_EQ(test::readFile(dir.file("b.bin")), "second");
    queue.update(); // nothing left: nothing happens
    EXPECT_EQ(reports.list.size(), 2u);
}

TEST(SaveHelperTest, OnlyADoneSaveIsFinishedAndTheOthersKeepTheirOrder)
{
    test::TempDir dir;
    SaveHelperQueue queue;
    Reports reports;
    CallbackData data[3] = {{&reports, 0}, {&reports, 1}, {&reports, 2}};
    TextSaveHelper* helpers[3];
    for (int i = 0; i < 3; ++i) {
        helpers[i] = new TextSaveHelper(dir.file(std::to_string(i)), "x", true);
        queue.startSave(helpers[i], &recordCallback, &data[i]);
    }
    queue.update();
    EXPECT_TRUE(reports.list.empty());
    // Helper 0 is still held at the front, so this shows that a waiting save does not block a
    // finished one behind it. helpers[1] must not be used after the update that reports it.
    helpers[1]->release.signal();
    updateUntil(queue, reports, 1);
    EXPECT_EQ(reports.list[0].id, 1);
    helpers[2]->release.signal();
    helpers[0]->release.signal();
    // Both must be done before the next update, or helper 2 could be reported alone. The reports
    // then read 1, 0, 2.
    ASSERT_TRUE(test::waitFor([&] { return helpers[0]->isDone() && helpers[2]->isDone(); }));
    queue.update();
    queue.update();
    ASSERT_EQ(reports.list.size(), 3u);
    EXPECT_EQ(reports.list[1].id, 0);
    EXPECT_EQ(reports.list[2].id, 2);
}

TEST(SaveHelperTest, FailuresAreReportedExactlyOnce)
{
    test::TempDir dir;
    SaveHelperQueue queue;
    Reports reports;
    CallbackData failing{&reports, 7}, unwritable{&reports, 8}, none{&reports, 9};

    queue.startSave(new TextSaveHelper(dir.file("f"), "fail", false), &recordCallback, &failing);
    queue.startSave(new TextSaveHelper(dir.file("missing/dir/file"), "ok", false), &recordCallback, &unwritable);
    updateUntil(queue, reports, 2);
    // A null helper reports failure at once, inside startSave, and keeps nothing.
    queue.startSave(nullptr, &recordCallback, &none);
    ASSERT_EQ(reports.list.size(), 3u);
    EXPECT_EQ(reports.list[2].id, 9);
    EXPECT_EQ(queue.getNumSaves(), 0u);
    for (const Report& r : reports.list)
        EXPECT_FALSE(r.success) << r.id;
    // Extra updates would add entries if a failed save stayed queued or were reported again.
    for (int i = 0; i < 5; ++i)
        queue.update();
    EXPECT_EQ(reports.list.size(), 3u);

    queue.startSave(nullptr, nullptr, nullptr); // no callback: nothing to call
}

TEST(SaveHelperTest, ANullCallbackOnlyJoinsAndTheThreadCarriesTheHelpersName)
{
    test::TempDir dir;
    SaveHelperQueue queue;
    std::atomic<int> destroyed{0};
    auto* helper = new TextSaveHelper(dir.file("n"), "data", false, &destroyed);
    queue.startSave(helper, nullptr, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return helper->isDone(); }));
    EXPECT_EQ(helper->threadName, "TextSaveHelper");
    EXPECT_TRUE(helper->getResult());
    // With no callback to observe, the helper's destructor count is the evidence that update()
    // finished the save.
    queue.update();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(queue.getNumSaves(), 0u);
}

TEST(SaveHelperTest, DeletingARunningHelperWaitsForItsSave)
{
    test::TempDir dir;
    std::atomic<int> destroyed{0};
    auto* helper = new TextSaveHelper(dir.file("slow"), "slow data", true, &destroyed);
    // Started without a queue, so the test keeps ownership and deletes the helper itself.
    helper->start(nullptr, nullptr);
    std::thread releaser([helper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        helper->release.signal();
    });
    const auto begin = std::chrono::steady_clock::now();
    delete helper;
    // The clock starts after the releasing thread does, so part of its 30 ms may already have
    // passed; 25 ms allows for that.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(25));
    releaser.join();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(test::readFile(dir.file("slow")), "slow data");
}

TEST(SaveHelperTest, TheQueuesDestructorDeletesRunningSavesWithoutCallbacks)
{
    test::TempDir dir;
    Reports reports;
    CallbackData data{&reports, 1};
    std::atomic<int> destroyed{0};
    // Lives outside the block so that it can be joined after the queue is gone. It must be running
    // before the block ends, because the destructor blocks until the held save is released.
    std::thread releaser;
    {
        SaveHelperQueue queue;
        auto* helper = new TextSaveHelper(dir.file("exit"), "at exit", true, &destroyed);
        queue.startSave(helper, &recordCallback, &data);
        queue.startSave(new TextSaveHelper(dir.file("exit2"), "done", false, &destroyed), &recordCallback, &data);
        // The queue's destructor below waits for the save this releases.
        releaser = std::thread([helper] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            helper->release.signal();
        });
    }
    releaser.join();
    EXPECT_EQ(destroyed.load(), 2);
    // The save to "exit2" was never held and may have been done in time, but without an update()
    // its callback is not called either.
    EXPECT_TRUE(reports.list.empty());
    EXPECT_EQ(test::readFile(dir.file("exit")), "at exit");
}

TEST(SaveHelperTest, ACallbackMayStartTheNextSave)
{
    test::TempDir dir;
    SaveHelperQueue queue;
    struct Chain
    {
        SaveHelperQueue* queue;
        std::string path;
        int calls = 0;
    } chain{&queue, dir.file("chain")};
    // Runs inside update() and calls startSave() on the same queue. The second save has no
    // callback, so calls stays at 1 and the chain ends there.
    auto callback = [](void* userData, bool) {
        Chain* c = static_cast<Chain*>(userData);
        if (++c->calls == 1)
            c->queue->startSave(new TextSaveHelper(c->path, "second", false), nullptr, nullptr);
    };
    queue.startSave(new TextSaveHelper(chain.path, "first", false), callback, &chain);
    ASSERT_TRUE(test::waitFor([&] {
        queue.update();
        return chain.calls == 1 && queue.getNumSaves() == 0;
    }));
    // Both saves write the same path, so the content tells that the second one ran after the
    // first.
    EXPECT_EQ(test::readFile(chain.path), "second");
}

TEST(SaveHelperTest, TheSameHelperQueuedTwiceIsRefused)
{
    test::TempDir dir;
    test::LogCapture log;
    SaveHelperQueue queue;
    auto* helper = new TextSaveHelper(dir.file("twice"), "once", false);
    queue.startSave(helper, nullptr, nullptr);
    queue.startSave(helper, nullptr, nullptr);
    EXPECT_EQ(queue.getNumSaves(), 1u);
    ASSERT_EQ(log.errors.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test: 0 if the
    // message begins with the text, npos otherwise.
    EXPECT_EQ(log.errors[0].rfind("Error: ", 0), 0u);
    ASSERT_TRUE(test::waitFor([&] {
        queue.update();
        return queue.getNumSaves() == 0;
    }));
}

TEST(SaveHelperTest, TheEnginesQueueIsOneObject)
{
    EXPECT_EQ(&SaveHelperQueue::getInstance(), &SaveHelperQueue::getInstance());
    // The instance is shared by the whole process, so a test that left a save in it would show up
    // here.
    EXPECT_EQ(SaveHelperQueue::getInstance().getNumSaves(), 0u);
}
