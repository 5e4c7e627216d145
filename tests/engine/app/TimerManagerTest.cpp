/*
 * Drives timer managers with made-up time steps and checks which listeners are called and in which
 * order. No real clock takes part: an entry is due at the manager's time when it was added plus
 * its delay, and time moves by what update is given. Listeners write into a list that is compared
 * with a fixed order or with a simple model built alongside. The manager is handed addresses, so a
 * listener must stay in place while an entry of it is pending.
 */
#include "engine/app/TimerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Appends its name to a shared log when it fires and runs an optional action.
class Recorder : public TimerManager::TimerListener
{
public:
    Recorder(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void onTimer() override
    {
        // The name is logged before the action runs, so nested adds and removals show up after the
        // call that caused them. An empty std::function throws when called, hence the test on
        // action.
        m_log.push_back(m_name);
        if (action)
            action();
    }
    std::function<void()> action;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Appends its index to a shared list when it fires.
struct Indexed : TimerManager::TimerListener {
    void onTimer() override { fired->push_back(index); }
    int index = 0;
    std::vector<int>* fired = nullptr;
};
} // namespace

TEST(TimerManagerTest, TimersFireInDueOrderAndEqualDelaysInTheOrderAdded)
{
    TimerManager timers;
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log), c("c", log), d("d", log), zero("zero", log);
    timers.addTimer(&a, 30.0f);
    timers.addTimer(&b, 10.0f);
    timers.addTimer(&c, 30.0f);
    timers.addTimer(&d, 10.0f);
    timers.addTimer(&zero, 0.0f); // due now: fires in the next update
    // Time reaches 5, 10, 29 and 30. An entry due exactly at the current time fires, and at 29
    // nothing new does. a and c are both due at 30 and keep their order although b was added
    // between them.
    timers.update(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"zero"}));
    timers.update(5.0f); // exactly due at 10
    EXPECT_EQ(log, (std::vector<std::string>{"zero", "b", "d"}));
    timers.update(19.0f);
    EXPECT_EQ(log.size(), 3u);
    timers.update(1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"zero", "b", "d", "a", "c"}));
    EXPECT_EQ(timers.getNumPending(), 0u);
    EXPECT_DOUBLE_EQ(timers.getTime(), 30.0);
}

TEST(TimerManagerTest, ATimerAddedInsideOnTimerFiresInTheNextUpdateOnly)
{
    TimerManager timers;
    std::vector<std::string> log;
    Recorder again("again", log), other("other", log);
    int repeats = 0;
    // Update 1 logs again and adds both listeners; update 2 logs both and adds them once more. In
    // update 3 repeats reaches 3 and nothing is added, so update 4 has no work and the log ends at
    // 1 + 2 + 2 = 5.
    again.action = [&] {
        if (++repeats < 3) {
            timers.addTimer(&again, 0.0f);
            timers.addTimer(&other, 0.0f);
        }
    };
    timers.addTimer(&again, 0.0f);
    timers.update(1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"again"}));
    timers.update(0.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"again", "again", "other"}));
    timers.update(0.0f);
    timers.update(0.0f);
    EXPECT_EQ(log.size(), 5u);
}

TEST(TimerManagerTest, RemoveTimerTakesTheEarliestEntryOfATwiceAddedListener)
{
    TimerManager timers;
    std::vector<std::string> log;
    Recorder twice("twice", log), once("once", log), never("never", log);
    timers.addTimer(&twice, 50.0f);
    timers.addTimer(&twice, 10.0f);
    timers.addTimer(&once, 20.0f);
    // The entry due at 10 goes although it was added second, so the update to 20 calls once alone,
    // and the entry due at 50 survives.
    timers.removeTimer(&twice);
    timers.removeTimer(&never); // not pending: nothing
    EXPECT_EQ(timers.getNumPending(), 2u);
    timers.update(20.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"once"}));
    timers.update(30.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"once", "twice"}));
}

TEST(TimerManagerTest, AListenerRemovedByAnotherInTheSameUpdateIsNotCalled)
{
    TimerManager timers;
    std::vector<std::string> log;
    Recorder first("first", log);
    // On the heap because another listener's callback deletes it. The manager must not touch it
    // after that, so a running update has to respect removals made by a callback. last shows that
    // the entry behind the removed one is not skipped.
    auto* victim = new Recorder("victim", log);
    Recorder last("last", log);
    first.action = [&] {
        timers.removeTimer(victim);
        delete victim;
        victim = nullptr;
    };
    timers.addTimer(&first, 1.0f);
    timers.addTimer(victim, 1.0f);
    timers.addTimer(&last, 1.0f);
    timers.update(1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(timers.getNumPending(), 0u);
}

TEST(TimerManagerTest, TheEnginesManagerIsOneObject)
{
    EXPECT_EQ(&TimerManager::getInstance(), &TimerManager::getInstance());
}

// Many entries on few distinct due times, added in scattered order and across updates:
// the firing order is the stable order by due time, and each update fires exactly the due.
TEST(TimerManagerTest, ScatteredInsertsFireInStableDueOrder)
{
    TimerManager timers;
    std::vector<int> fired;
    std::vector<Indexed> listeners(3000);
    std::vector<std::pair<double, int>> expected;
    // Unsigned arithmetic wraps, so the generator repeats the same sequence in each run. Its upper
    // 16 bits are used because the low bits of such a generator have short periods.
    uint32_t state = 99;
    for (int i = 0; i < static_cast<int>(listeners.size()); ++i) {
        if (i % 1000 == 0 && i > 0)
            timers.update(2.0f); // nothing is due yet: every delay is at least 8
        state = state * 1664525u + 1013904223u;
        // Seven delays, 8 to 32 in steps of 4, added at times 0, 2 and 4, give due times from 8 to
        // 36. Some are shared across updates: 0 + 12 and 4 + 8 are both 12.
        const float delay = 8.0f + static_cast<float>((state >> 16) % 7) * 4.0f;
        listeners[i].index = i;
        listeners[i].fired = &fired;
        timers.addTimer(&listeners[i], delay);
        expected.emplace_back(timers.getTime() + delay, i);
    }
    EXPECT_TRUE(fired.empty());
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    size_t done = 0;
    // Forty steps take the time from 4 to 44, past the latest due time. done counts the sorted
    // entries due so far, so an early or late call shows in the step where it happens.
    for (int step = 0; step < 40; ++step) {
        timers.update(1.0f);
        while (done < expected.size() && expected[done].first <= timers.getTime())
            ++done;
        ASSERT_EQ(fired.size(), done) << "at time " << timers.getTime();
    }
    ASSERT_EQ(fired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(fired[i], expected[i].second) << "position " << i;
    EXPECT_EQ(timers.getNumPending(), 0u);
}

// Removals from anywhere in the pending set, between inserts: what fires, and in which order,
// matches a plain list kept in the order added.
TEST(TimerManagerTest, RemovalsAnywhereKeepTheFiringOrder)
{
    TimerManager timers;
    std::vector<int> fired;
    std::vector<Indexed> listeners(40);
    for (int i = 0; i < static_cast<int>(listeners.size()); ++i) {
        listeners[i].index = i;
        listeners[i].fired = &fired;
    }
    std::vector<std::pair<double, int>> model; // due time and listener, in the order added
    uint32_t state = 7;
    const auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % range;
    };
    for (int i = 0; i < 2000; ++i) {
        const int who = static_cast<int>(next(static_cast<uint32_t>(listeners.size())));
        if (next(4) == 0) {
            timers.removeTimer(&listeners[who]);
            // The model drops the listener's entry that fires first.
            auto earliest = model.end();
            // The strict comparison keeps the first added among equal due times. That affects the
            // order: with A, B, A due together, dropping the first A leaves B, A and dropping the
            // second leaves A, B.
            for (auto it = model.begin(); it != model.end(); ++it)
                if (it->second == who && (earliest == model.end() || it->first < earliest->first))
                    earliest = it;
            if (earliest != model.end())
                model.erase(earliest);
        } else {
            const float delay = static_cast<float>(next(50));
            timers.addTimer(&listeners[who], delay);
            model.emplace_back(timers.getTime() + delay, who);
        }
        ASSERT_EQ(timers.getNumPending(), model.size());
    }
    std::stable_sort(model.begin(), model.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<int> expected;
    for (const auto& entry : model)
        expected.push_back(entry.second);
    // Time has stood at 0 until now, so due times lie between 0 and 49 and this one update fires
    // the whole set.
    timers.update(100.0f);
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(timers.getNumPending(), 0u);
}

TEST(TimerManagerTest, ADelayThatIsNotANumberNeverFiresAndHoldsNoOneBack)
{
    TimerManager timers;
    std::vector<std::string> log;
    Recorder bad("bad", log), early("early", log), late("late", log);
    timers.addTimer(&early, 1.0f);
    // Ordered comparisons with NaN are false, so this entry is not due even at 1e30, and it must
    // not disturb the order of its neighbours. It stays pending until it is removed.
    timers.addTimer(&bad, std::numeric_limits<float>::quiet_NaN());
    timers.addTimer(&late, 5.0f);
    timers.update(10.0f);
    timers.update(1e30f);
    EXPECT_EQ(log, (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(timers.getNumPending(), 1u);
    timers.removeTimer(&bad);
    EXPECT_EQ(timers.getNumPending(), 0u);
}

// Mostly rising delays (the run in firing order) mixed with scattered ones, removals and
// updates that fire part of the entries: the same as a plain list fired in stable due order.
TEST(TimerManagerTest, InsertsRemovalsAndUpdatesMatchAPlainList)
{
    TimerManager timers;
    std::vector<int> fired, expected;
    std::vector<Indexed> listeners(30);
    for (int i = 0; i < static_cast<int>(listeners.size()); ++i) {
        listeners[i].index = i;
        listeners[i].fired = &fired;
    }
    // order is the step number and breaks ties, so no two entries compare equal and std::sort,
    // which is not stable, still gives the firing order.
    struct Pending
    {
        double due;
        int order;
        int who;
    };
    std::vector<Pending> model;
    uint32_t state = 11;
    const auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % range;
    };
    const auto earlier = [](const Pending& x, const Pending& y) {
        return x.due < y.due || (x.due == y.due && x.order < y.order);
    };
    float rising = 0.0f;
    for (int i = 0; i < 5000; ++i) {
        const int who = static_cast<int>(next(static_cast<uint32_t>(listeners.size())));
        // 0 removes, 1 updates, 2 and 3 add a scattered delay below 60, and 4 to 9 add a rising
        // one.
        const uint32_t action = next(10);
        if (action == 0) {
            timers.removeTimer(&listeners[who]);
            auto first = model.end();
            for (auto it = model.begin(); it != model.end(); ++it)
                if (it->who == who && (first == model.end() || earlier(*it, *first)))
                    first = it;
            if (first != model.end())
                model.erase(first);
        } else if (action == 1) {
            // The manager goes first, and the model then gives up what is due at the time it
            // reports. Both lists grow over the whole run, so the comparison covers the full
            // history.
            timers.update(static_cast<float>(next(20)));
            std::vector<Pending> due;
            for (auto it = model.begin(); it != model.end();) {
                if (it->due <= timers.getTime()) {
                    due.push_back(*it);
                    it = model.erase(it);
                } else {
                    ++it;
                }
            }
            std::sort(due.begin(), due.end(), earlier);
            for (const Pending& entry : due)
                expected.push_back(entry.who);
            ASSERT_EQ(fired, expected) << "after step " << i;
        } else {
            // rising grows by 0.5 just in the branch that uses it. Halves are exact in float and
            // double at these sizes, so equal due times really compare equal.
            const float delay = action < 4 ? static_cast<float>(next(60)) : (rising += 0.5f);
            timers.addTimer(&listeners[who], delay);
            model.push_back({timers.getTime() + delay, i, who});
        }
        ASSERT_EQ(timers.getNumPending(), model.size());
    }
}
