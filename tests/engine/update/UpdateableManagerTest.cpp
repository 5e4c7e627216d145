/*
 * Drives an UpdateableManager through whole passes and compares the order in which objects were
 * updated with the expected one. The recording classes append their name to a shared log and then
 * run an optional action, which lets a test change the manager's lists from inside a running pass.
 * The tests cover the order of the three kinds of entries, additions and removals during a pass,
 * and requests dropped by a removal. The last test registers objects from several threads while
 * another thread keeps running passes, and checks that nothing stays behind.
 */
#include "engine/update/SimpleUpdateable.h"
#include "engine/update/Updateable.h"
#include "engine/update/UpdateableManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The base is a parameter so that permanent and simple entries write to one log in the same way.
// The log is held by reference and has to outlive the object.
template <typename Base> class Recording : public Base
{
public:
    Recording(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void update(float) override
    {
        // The name is logged before the action runs, so an object that removes itself still shows
        // up for this pass.
        m_log.push_back(m_name);
        if (action)
            action();
    }
    std::function<void()> action;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};
using RecordingUpdateable = Recording<Updateable>;
using RecordingSimple = Recording<SimpleUpdateable>;

class Counter : public Updateable
{
public:
    // The pass thread calls this while the workers register and remove the same objects, so the
    // count is atomic.
    void update(float) override { count.fetch_add(1); }
    std::atomic<int> count{0};
};
} // namespace

TEST(UpdateableManagerTest, APassUpdatesPermanentThenSingleThenSimpleEntries)
{
    UpdateableManager manager;
    std::vector<std::string> log;
    RecordingUpdateable p1("p1", log), p2("p2", log), single("single", log);
    RecordingSimple s1("s1", log);
    // s1 is registered first but expected last: the kind of entry decides the order, not the time
    // of registration.
    manager.addSimpleUpdateable(&s1);
    manager.addUpdateable(&p1);
    manager.addUpdateable(&p2);
    manager.requestSingleUpdate(&single);
    manager.requestSingleUpdate(&single); // a second request before the pass is ignored
    manager.update(16.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"p1", "p2", "single", "s1"}));
    log.clear();
    manager.update(16.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"p1", "p2", "s1"}));
    EXPECT_EQ(manager.getNumSingleUpdates(), 0u);
}

TEST(UpdateableManagerTest, ChangesDuringAPassFollowTheIndexRules)
{
    UpdateableManager manager;
    std::vector<std::string> log;
    RecordingUpdateable a("a", log), b("b", log), c("c", log), added("added", log);
    RecordingUpdateable single("single", log), late("late", log);
    // a removes itself: b moves into its slot and is not updated in this pass.
    a.action = [&] {
        // At index 0 the list a, b, c becomes b, c and then b, c, added. The pass goes on at index
        // 1, so it still reaches c and added.
        manager.removeUpdateable(&a);
        manager.addUpdateable(&added);
    };
    // A request from inside its own single update is ignored; one for another object counts.
    single.action = [&] {
        manager.requestSingleUpdate(&single);
        manager.requestSingleUpdate(&late);
    };
    manager.addUpdateable(&a);
    manager.addUpdateable(&b);
    manager.addUpdateable(&c);
    manager.requestSingleUpdate(&single);
    manager.update(1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "added", "single", "late"}));
    log.clear();
    manager.update(1.0f);
    // a is gone for good, b gets its turn again, and the single updates of the first pass are not
    // repeated.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "added"}));
}

TEST(UpdateableManagerTest, ASimpleUpdateableRemovingItselfSkipsNobody)
{
    const struct
    {
        const char* remover;
        const char* removed;
        std::vector<std::string> expected;
    } cases[] = {
        {"s2", "s2", {"s1", "s2", "s3", "s4"}}, // itself
        {"s3", "s1", {"s1", "s2", "s3", "s4"}}, // an entry already updated
        {"s2", "s4", {"s1", "s2", "s3"}},       // an entry still to come
    };
    for (const auto& c : cases) {
        UpdateableManager manager;
        std::vector<std::string> log;
        RecordingSimple s[4] = {{"s1", log}, {"s2", log}, {"s3", log}, {"s4", log}};
        for (RecordingSimple& e : s)
            manager.addSimpleUpdateable(&e);
        // The digit in the name gives the array index: "s3" is '3' - '1' = 2.
        RecordingSimple* removed = &s[c.removed[1] - '1'];
        s[c.remover[1] - '1'].action = [&] { manager.removeSimpleUpdateable(removed); };
        manager.update(1.0f);
        EXPECT_EQ(log, c.expected) << c.remover << " removes " << c.removed;
        log.clear();
        // The second pass has to run without another removal, so that it shows the three entries
        // left in each case.
        for (RecordingSimple& e : s)
            e.action = nullptr;
        manager.update(1.0f);
        EXPECT_EQ(log.size(), 3u);
    }
}

TEST(UpdateableManagerTest, RemovingAQueuedObjectDropsItsSingleUpdate)
{
    UpdateableManager manager;
    std::vector<std::string> log;
    RecordingUpdateable u("u", log);
    manager.addUpdateable(&u);
    manager.requestSingleUpdate(&u);
    manager.removeUpdateable(&u);
    manager.update(1.0f);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(manager.getNumUpdateables(), 0u);
    // Added again, it can ask for a single update again.
    manager.addUpdateable(&u);
    manager.requestSingleUpdate(&u);
    manager.update(1.0f);
    // One "u" comes from the permanent list and one from the single request.
    EXPECT_EQ(log, (std::vector<std::string>{"u", "u"}));
    manager.removeUpdateable(&u);
}

TEST(UpdateableManagerThreadTest, ObjectsRegisterFromOtherThreadsDuringPasses)
{
    UpdateableManager manager;
    constexpr int Threads = 4, Rounds = 200;
    // The vector gets its full size here and never grows, so the addresses handed to the manager
    // stay valid.
    std::vector<Counter> counters(Threads);
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            for (int r = 0; r < Rounds; ++r) {
                manager.addUpdateable(&counters[t]);
                manager.requestSingleUpdate(&counters[t]);
                manager.removeUpdateable(&counters[t]);
            }
        });
    std::thread main([&] {
        while (!done.load())
            manager.update(1.0f);
    });
    for (std::thread& w : workers)
        w.join();
    // Set after the workers have been joined, so passes can run during the whole time of
    // registration.
    done.store(true);
    main.join();
    EXPECT_EQ(manager.getNumUpdateables(), 0u);
    // With the other threads joined, this pass runs alone and leaves the queue of single requests
    // empty.
    manager.update(1.0f);
    EXPECT_EQ(manager.getNumSingleUpdates(), 0u);
}
