#include "engine/app/TimerManager.h"

#include <gtest/gtest.h>

#include <functional>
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
        m_log.push_back(m_name);
        if (action)
            action();
    }
    std::function<void()> action;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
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
