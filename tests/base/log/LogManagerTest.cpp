/*
 * Checks how the log manager formats text and hands it to registered sinks, and how the standard
 * output sink splits its text between two streams. The manager is one shared instance, so sinks
 * left registered would leak from one test into the next. The fixture therefore notes the sink
 * count before a test body runs and takes its own sinks out until that count is back. Capturing
 * sinks record level and text, and the tests compare those records after the calls.
 */
#include "base/log/ILogSink.h"
#include "base/log/LogManager.h"
#include "base/log/StdOutLogSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct Call
{
    char level;
    std::string text;
};

// Copies each text by its length, so the records outlive the caller's buffer and need no
// terminator.
class CapturingSink : public ILogSink
{
public:
    void logInfo(const char* text, uint32_t length) override { calls.push_back({'I', std::string(text, length)}); }
    void logWarning(const char* text, uint32_t length) override { calls.push_back({'W', std::string(text, length)}); }
    void logError(const char* text, uint32_t length) override { calls.push_back({'E', std::string(text, length)}); }
    std::vector<Call> calls;
};

// Registers the given sinks for one test and removes them again.
class LogManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // One removal drops a single entry, so a sink registered twice takes two passes. The loop
        // ends when the count is back at the baseline, which means a test that registers sinks
        // other than a, b and c has to remove them itself.
        while (LogManager::getInstance().getNumLogSinks() > baseline) {
            for (CapturingSink* s : {&a, &b, &c})
                LogManager::getInstance().removeLogSink(s);
        }
    }
    LogManager& log = LogManager::getInstance();
    uint32_t baseline = LogManager::getInstance().getNumLogSinks();
    CapturingSink a, b, c;
};
} // namespace

TEST_F(LogManagerTest, MessagesAreCutAt2047BytesWithoutPrefix)
{
    log.addLogSink(&a);
    const std::string exact(2047, 'x');
    // Longer than the limit by 953 bytes: the sink must receive the first 2047 and nothing of the
    // rest.
    const std::string longer(3000, 'y');
    log.printInfo("%s", exact.c_str());
    log.printWarning("%s", longer.c_str());
    log.printError("Error: %d\n", 42);
    ASSERT_EQ(a.calls.size(), 3u);
    EXPECT_EQ(a.calls[0].level, 'I');
    EXPECT_EQ(a.calls[0].text, exact);
    EXPECT_EQ(a.calls[1].level, 'W');
    EXPECT_EQ(a.calls[1].text, longer.substr(0, 2047));
    EXPECT_EQ(a.calls[2].level, 'E');
    EXPECT_EQ(a.calls[2].text, "Error: 42\n");
}

TEST_F(LogManagerTest, WriteHandsLongTextWhole)
{
    log.addLogSink(&a);
    const std::string text(5000, 'w');
    // The write calls take an explicit length and skip the formatting limit, so 5000 bytes arrive
    // in one piece.
    log.writeInfo(text.data(), 5000).writeWarning("ab", 2);
    ASSERT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(a.calls[0].text.size(), 5000u);
    EXPECT_EQ(a.calls[1].level, 'W');
}

TEST_F(LogManagerTest, DuplicateRegistrationAndRemovalOrder)
{
    log.addLogSink(&a);
    log.addLogSink(&b);
    log.addLogSink(&a);
    log.printInfo("one");
    // A sink registered twice hears each message twice. With one entry gone, "two" adds a single
    // call, which makes 3.
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(b.calls.size(), 1u);

    log.removeLogSink(&a); // only the earlier entry goes
    log.printInfo("two");
    EXPECT_EQ(a.calls.size(), 3u);

    log.removeLogSink(&c); // never registered: nothing changes
    EXPECT_EQ(log.getNumLogSinks(), baseline + 2);
}

TEST_F(LogManagerTest, RemovingMiddleSinkKeepsOrder)
{
    std::vector<char> order;
    // The sinks append their names to one shared vector, which exposes the order between them;
    // separate call lists could not.
    struct OrderSink : CapturingSink
    {
        OrderSink(std::vector<char>& o, char n) : order(o), name(n) {}
        void logInfo(const char*, uint32_t) override { order.push_back(name); }
        std::vector<char>& order;
        char name;
    } first(order, '1'), second(order, '2'), third(order, '3');
    log.addLogSink(&first);
    log.addLogSink(&second);
    log.addLogSink(&third);
    log.removeLogSink(&second);
    log.printInfo("x");
    // These sinks are locals that TearDown doesn't know, so they must leave the manager before
    // they go out of scope.
    log.removeLogSink(&first);
    log.removeLogSink(&third);
    EXPECT_EQ(order, (std::vector<char>{'1', '3'}));
}

TEST_F(LogManagerTest, ChainedTagFormsOneLine)
{
    log.addLogSink(&a);
    log.printError("Error (physics): ").printError("body %d lost\n", 7);
    // Each print reaches the sink as a call of its own, with no prefix or line break added between
    // the two pieces.
    ASSERT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(a.calls[0].text + a.calls[1].text, "Error (physics): body 7 lost\n");
}

TEST_F(LogManagerTest, NoSinkPrintsNothingAndReturnsManager)
{
    EXPECT_EQ(&log.printInfo("nobody listens"), &log);
}

TEST(StdOutLogSinkTest, ErrorsGoToTheErrorStream)
{
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    ASSERT_TRUE(out && err);
    StdOutLogSink sink(out, err);
    sink.logInfo("info\n", 5);
    sink.logWarning("warn\n", 5);
    sink.logError("fail\n", 5);
    const auto contents = [](FILE* f) {
        std::string s(64, '\0');
        // A stream that was just written must be repositioned before it is read. The buffer of 64
        // bytes exceeds the longest expected text, and the string shrinks to what fread returned.
        rewind(f);
        s.resize(fread(s.data(), 1, s.size(), f));
        return s;
    };
    EXPECT_EQ(contents(out), "info\nwarn\n");
    EXPECT_EQ(contents(err), "fail\n");
    fclose(out);
    fclose(err);
}
