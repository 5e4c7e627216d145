/*
 * Runs streaming jobs through a StreamManager, and entries through a bare StreamQueue, using small
 * Streamable doubles whose steps can be counted. An entry joins the queue passed to its
 * constructor; the test then marks the end, closes the queue and hands it to the manager with a
 * callback and a text label. From there the calls to update or finishAll drive the steps. A log
 * shared by the entries shows the order of steps, and the callback's list shows the order in which
 * jobs finished. The callback deletes the finished queue, while the entries live on in the test.
 */
#include "engine/resource/StreamManager.h"
#include "engine/resource/StreamQueue.h"
#include "engine/resource/Streamable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Finishes after a given number of steps and logs every step it takes.
class CountedSteps : public Streamable
{
public:
    // The log is borrowed, so it has to be declared before the entries and outlive them.
    CountedSteps(StreamQueue* queue, std::string name, int steps, std::vector<std::string>* log)
        : Streamable(queue), m_name(std::move(name)), m_steps(steps), m_log(log)
    {
    }
    bool stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*) override
    {
        // The count rises before it is logged and compared. With two steps, the first call logs
        // "a1" and stays in progress; the second logs "a2", and 2 >= 2 finishes it.
        ++m_taken;
        m_log->push_back(m_name + std::to_string(m_taken));
        setStreamingState(m_taken >= m_steps ? StateFinished : StateInProgress);
        return true;
    }

private:
    std::string m_name;
    int m_steps;
    int m_taken = 0;
    std::vector<std::string>* m_log;
};

// Stays waiting until released.
class Waiting : public Streamable
{
public:
    explicit Waiting(StreamQueue* queue) : Streamable(queue) {}
    bool stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*) override
    {
        ++calls;
        setStreamingState(released ? StateFinished : StateWaiting);
        // False goes with the waiting state, so a stalled try differs from the steps of
        // CountedSteps, which return true.
        return released;
    }
    bool released = false;
    int calls = 0;
};

class RecordingCallback : public StreamManager::StreamQueueCallback
{
public:
    void onStreamQueueFinished(StreamQueue* queue, void* userValue) override
    {
        // The label becomes a std::string, so it must not be null. Jobs added with a null label
        // are valid only in tests where this callback does not run for them.
        finished.push_back(static_cast<const char*>(userValue));
        // Ownership of the queue ends here. For a job without a queue the pointer is null and
        // delete does nothing.
        delete queue;
    }
    std::vector<std::string> finished;
};

// The queue is returned still open, so that entries can enter before close is called on it.
StreamQueue* closedQueue()
{
    auto* queue = new StreamQueue(StreamQueue::StreamedLoadCapacity);
    return queue;
}

// Call this after the last entry has entered: entries above the end mark are not streamed, and an
// open queue keeps its job from finishing.
void close(StreamQueue* queue)
{
    queue->markEnd();
    queue->setClosed(true);
}
} // namespace

TEST(StreamManagerTest, BudgetZeroRunsOneStepPerCallAndAFinishedJobLetsTheNextStart)
{
    StreamManager manager;
    RecordingCallback callback;
    std::vector<std::string> log;
    StreamQueue* first = closedQueue();
    StreamQueue* second = closedQueue();
    CountedSteps a(first, "a", 2, &log);
    CountedSteps b(second, "b", 2, &log);
    close(first);
    close(second);
    manager.addJob(first, &callback, const_cast<char*>("first"));
    manager.addJob(second, &callback, const_cast<char*>("second"));

    struct Row
    {
        std::vector<std::string> log;
        std::vector<std::string> finished;
    };
    // The rows hold running totals, not the work of one call. The second call runs a2, which
    // finishes the first job, and still goes on to b1: a step that completes a job does not use up
    // the zero budget.
    const Row rows[] = {
        {{"a1"}, {}},
        {{"a1", "a2", "b1"}, {"first"}},
        {{"a1", "a2", "b1", "b2"}, {"first", "second"}},
    };
    for (const Row& row : rows) {
        manager.update(0.0);
        EXPECT_EQ(log, row.log);
        EXPECT_EQ(callback.finished, row.finished);
    }
    EXPECT_FALSE(manager.hasCurrentJob());
    EXPECT_EQ(manager.getNumPendingJobs(), 0u);
}

TEST(StreamManagerTest, UnlimitedBudgetFinishesEveryJobInOneCall)
{
    StreamManager manager;
    RecordingCallback callback;
    std::vector<std::string> log;
    StreamQueue* queue = closedQueue();
    CountedSteps a(queue, "a", 3, &log);
    CountedSteps b(queue, "b", 1, &log);
    close(queue);
    manager.addJob(queue, &callback, const_cast<char*>("job"));
    // A job without a queue has no steps, yet it is reported in its turn, after the job added
    // before it.
    manager.addJob(nullptr, &callback, const_cast<char*>("empty"));
    manager.finishAll();
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "a3", "b1"}));
    EXPECT_EQ(callback.finished, (std::vector<std::string>{"job", "empty"}));
}

TEST(StreamManagerTest, AnUnclosedQueueKeepsItsJobEvenWithEveryEntryFinished)
{
    StreamManager manager;
    RecordingCallback callback;
    std::vector<std::string> log;
    StreamQueue* queue = closedQueue();
    CountedSteps a(queue, "a", 1, &log);
    queue->markEnd();
    manager.addJob(queue, &callback, const_cast<char*>("open"));

    // Three calls leave a single "a1" in the log: a finished entry is not streamed again, and the
    // job stays current because the open queue may still grow.
    for (int frame = 0; frame < 3; ++frame)
        manager.update(-1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"a1"}));
    EXPECT_TRUE(manager.hasCurrentJob());
    EXPECT_TRUE(callback.finished.empty());

    // Closing does not report the job by itself; the next update does.
    queue->setClosed(true);
    manager.update(-1.0);
    EXPECT_EQ(callback.finished, (std::vector<std::string>{"open"}));
    EXPECT_FALSE(manager.hasCurrentJob());
}

TEST(StreamManagerTest, AWaitingEntryEndsTheFrameAndHoldsTheJobsBehindIt)
{
    StreamManager manager;
    RecordingCallback callback;
    std::vector<std::string> log;
    StreamQueue* queue = closedQueue();
    Waiting waiting(queue);
    close(queue);
    StreamQueue* behind = closedQueue();
    CountedSteps b(behind, "b", 1, &log);
    close(behind);
    manager.addJob(queue, &callback, const_cast<char*>("waiting"));
    manager.addJob(behind, &callback, const_cast<char*>("behind"));

    manager.update(-1.0);
    manager.update(-1.0);
    // Two updates make two tries, so a waiting entry is asked once per update and not polled in a
    // loop.
    EXPECT_EQ(waiting.calls, 2);
    EXPECT_TRUE(log.empty());
    // The current job is not part of the pending count, which leaves the one behind it.
    EXPECT_EQ(manager.getNumPendingJobs(), 1u);

    waiting.released = true;
    manager.update(-1.0);
    EXPECT_EQ(callback.finished, (std::vector<std::string>{"waiting", "behind"}));
    EXPECT_EQ(log, (std::vector<std::string>{"b1"}));
}

TEST(StreamManagerTest, RemovedJobsAreNeverReported)
{
    StreamManager manager;
    RecordingCallback mine;
    RecordingCallback other;
    std::vector<std::string> log;
    StreamQueue* current = closedQueue();
    CountedSteps a(current, "a", 2, &log);
    close(current);
    manager.addJob(current, &mine, nullptr);
    manager.addJob(nullptr, &other, const_cast<char*>("other"));
    manager.addJob(nullptr, &mine, nullptr);
    manager.update(0.0);
    ASSERT_TRUE(manager.hasCurrentJob());

    // Jobs are matched by their callback. The current job, halfway through after a1, comes first
    // in the result, followed by the pending one; the job of the other callback stays.
    const std::vector<StreamManager::Job> removed = manager.removeJobs(&mine);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].queue, current);
    EXPECT_EQ(removed[1].queue, nullptr);
    // The callback will not run for a removed job, so its queue is now the caller's to delete.
    delete current;

    manager.finishAll();
    EXPECT_TRUE(mine.finished.empty());
    EXPECT_EQ(other.finished, (std::vector<std::string>{"other"}));
}

TEST(StreamQueueTest, RemovingAnEntryBelowTheCursorSkipsNothing)
{
    std::vector<std::string> log;
    StreamQueue queue;
    auto first = std::make_unique<CountedSteps>(&queue, "a", 1, &log);
    CountedSteps b(&queue, "b", 2, &log);
    CountedSteps c(&queue, "c", 1, &log);
    queue.markEnd();
    queue.setClosed(true);

    bool didWork = false;
    EXPECT_TRUE(queue.processNext(nullptr, nullptr, nullptr, didWork));
    // This runs b1. The cursor stays at index 1 because b needs a second step.
    EXPECT_TRUE(queue.processNext(nullptr, nullptr, nullptr, didWork));
    ASSERT_EQ(queue.getCursor(), 1u);
    // Destroying an entry takes it out of its queue. It lay below the cursor, so the cursor drops
    // from 1 to 0 and the end mark from 3 to 2.
    first.reset();
    EXPECT_EQ(queue.getCursor(), 0u);
    EXPECT_EQ(queue.getEndMark(), 2u);
    // b is half done and now sits at index 0: it comes next, not c.
    EXPECT_TRUE(queue.processNext(nullptr, nullptr, nullptr, didWork));
    // c1 is the last step of a closed queue, hence false.
    EXPECT_FALSE(queue.processNext(nullptr, nullptr, nullptr, didWork));
    EXPECT_TRUE(didWork);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "b2", "c1"}));
}

TEST(StreamQueueTest, OnlyEntriesBelowTheEndMarkAreStreamed)
{
    std::vector<std::string> log;
    StreamQueue queue;
    CountedSteps a(&queue, "a", 1, &log);
    queue.markEnd();
    CountedSteps b(&queue, "b", 1, &log);
    bool didWork = false;
    EXPECT_TRUE(queue.processNext(nullptr, nullptr, nullptr, didWork));
    // Nothing is left below the mark: didWork is reset to false, but the result stays true because
    // the queue is open.
    EXPECT_TRUE(queue.processNext(nullptr, nullptr, nullptr, didWork));
    EXPECT_FALSE(didWork);
    EXPECT_EQ(log, (std::vector<std::string>{"a1"}));
    queue.markEnd();
    queue.setClosed(true);
    EXPECT_FALSE(queue.processNext(nullptr, nullptr, nullptr, didWork));
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1"}));
}

TEST(StreamQueueTest, ClearAndDestructionDetachTheEntries)
{
    std::vector<std::string> log;
    CountedSteps kept(nullptr, "k", 1, &log);
    {
        StreamQueue queue;
        kept.enterStreamQueue(&queue);
        EXPECT_EQ(kept.getStreamQueue(), &queue);
        // Closed first, so that the check below proves that clear opens the queue again.
        queue.setClosed(true);
        queue.clear();
        EXPECT_EQ(kept.getStreamQueue(), nullptr);
        EXPECT_FALSE(queue.isClosed());
        EXPECT_EQ(queue.getNumEntries(), 0u);
        // Entered once more to give the queue's destructor an entry to detach.
        kept.enterStreamQueue(&queue);
    }
    EXPECT_EQ(kept.getStreamQueue(), nullptr);
}
