#include "base/console/Console.h"
#include "base/console/ConsoleCommand.h"
#include "base/log/LogManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using Lines = std::vector<std::string>;

void echoWords(const std::vector<std::string>& words, std::string& reply)
{
    for (const std::string& w : words)
        reply += "[" + w + "]";
}

void silent(const std::vector<std::string>&, std::string&) {}

// An open console with input enabled, ready to take typed lines.
class ConsoleTest : public ::testing::Test
{
protected:
    ConsoleTest()
    {
        console.toggle();
        console.toggle();
    }

    void type(const std::string& text)
    {
        for (char c : text)
            console.onKeyEvent(static_cast<uint16_t>(c), static_cast<uint32_t>(c), 0, true, 0);
    }
    void key(uint32_t code) { console.onKeyEvent(0, code, 0, true, 0); }
    void enter(const std::string& text)
    {
        type(text);
        key(Console::KeyReturn);
    }

    Console console;
};
} // namespace

TEST(ConsoleCommandTest, BoolCommands)
{
    bool value = false;
    ConsoleCommand toggled("showFps", "Show frames per second", &value, true);
    EXPECT_EQ(toggled.execute({"showFps"}), "showFps = true");
    EXPECT_EQ(toggled.execute({"showFps"}), "showFps = false");
    EXPECT_EQ(toggled.execute({"showFps", "TRUE"}), "showFps = true");
    for (const char* word : {"yes", "0", "on"}) {
        value = true;
        EXPECT_EQ(toggled.execute({"showFps", word}), "showFps = false") << word;
    }
    ConsoleCommand plain("flag", "", &value, false);
    EXPECT_EQ(plain.execute({"flag"}), "flag = false");
    EXPECT_FALSE(value);
    EXPECT_EQ(plain.execute({"flag", "1"}), "flag = true");
}

TEST(ConsoleCommandTest, BitFlags)
{
    uint32_t bits = 2;
    ConsoleCommand toggled("bits", "", &bits, 6u, true);
    EXPECT_EQ(toggled.execute({"bits"}), "bits = false");
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(toggled.execute({"bits"}), "bits = true");
    EXPECT_EQ(bits, 6u);

    bits = 3;
    ConsoleCommand plain("bits", "", &bits, 6u, false);
    EXPECT_EQ(plain.execute({"bits"}), "bits = true");
    EXPECT_EQ(bits, 7u);
    bits = 1;
    EXPECT_EQ(plain.execute({"bits"}), "bits = false");
    EXPECT_EQ(bits, 1u);
    EXPECT_EQ(plain.execute({"bits", "false"}), "bits = false");
    EXPECT_EQ(bits, 1u);
}

TEST(ConsoleCommandTest, RangesAndVectors)
{
    int32_t level = 5;
    ConsoleCommand integer("level", "", &level, 0, 10);
    EXPECT_EQ(integer.execute({"level", "15"}), "Out of range. ]0,10[\nlevel = 15");
    EXPECT_EQ(level, 5);
    EXPECT_EQ(integer.execute({"level", "10"}), "level = 10");
    EXPECT_EQ(level, 10);
    EXPECT_EQ(integer.execute({"level"}), "level = 10");

    float scale = 1.0f;
    ConsoleCommand real("scale", "", &scale, 0.5f, 2.0f);
    EXPECT_EQ(real.execute({"scale", "3.25"}), "Out of range. ]0.5,2[\nscale = 3.25");
    EXPECT_EQ(real.execute({"scale", "1.5"}), "scale = 1.5");
    EXPECT_EQ(scale, 1.5f);

    float xyz[3] = {1, 2, 3};
    ConsoleCommand vec("pos", "", xyz);
    EXPECT_EQ(vec.execute({"pos", "7", "8"}), "pos = 1 2 3");
    EXPECT_EQ(vec.execute({"pos", "7", "8", "0.125"}), "pos = 7 8 0.125");
}

TEST_F(ConsoleTest, ToggleCycleAndClosedKeys)
{
    Console fresh;
    EXPECT_FALSE(fresh.isOpen());
    fresh.onKeyEvent('a', 'a', 0, true, 0); // closed: nothing changes
    EXPECT_EQ(fresh.getInputLine(), "");
    fresh.toggle();
    EXPECT_TRUE(fresh.isOpen());
    EXPECT_FALSE(fresh.isInputEnabled());
    EXPECT_TRUE(fresh.isFading());
    fresh.onKeyEvent('a', 'a', 0, true, 0); // log view only
    EXPECT_EQ(fresh.getInputLine(), "");
    fresh.toggle();
    EXPECT_TRUE(fresh.isInputEnabled());
    fresh.onKeyEvent('a', 'a', 0, true, 0);
    fresh.onKeyEvent('b', 'b', 0, false, 0); // key up
    EXPECT_EQ(fresh.getInputLine(), "a");
    fresh.toggle();
    EXPECT_FALSE(fresh.isOpen());
    EXPECT_FALSE(fresh.isInputEnabled());
}

TEST_F(ConsoleTest, LogTextBecomesLines)
{
    console.logInfo("a\nb", 3);
    console.logWarning("c\n", 2);
    console.logError("d\re", 3);
    EXPECT_EQ(console.getLines(), (Lines{"a", "bc"}));
    EXPECT_EQ(console.getCurrentLine(), "d\re");
}

TEST_F(ConsoleTest, EditingAndHistory)
{
    key(Console::KeyReturn);
    EXPECT_EQ(console.getLines(), (Lines{"# "}));
    EXPECT_TRUE(console.getHistory().empty());

    key(Console::KeyUp); // empty history keeps the line
    EXPECT_EQ(console.getInputLine(), "");

    enter("x");
    enter("y");
    type("draft!");
    key(Console::KeyBackspace);
    console.onKeyEvent(200, 'z', 0, true, 0); // not printable ASCII
    EXPECT_EQ(console.getInputLine(), "draft");
    key(Console::KeyUp);
    EXPECT_EQ(console.getInputLine(), "y");
    key(Console::KeyUp);
    EXPECT_EQ(console.getInputLine(), "x");
    key(Console::KeyUp); // at the oldest entry
    EXPECT_EQ(console.getInputLine(), "x");
    key(Console::KeyDown);
    EXPECT_EQ(console.getInputLine(), "y");
    key(Console::KeyDown);
    EXPECT_EQ(console.getInputLine(), "draft");

    console.onKeyEvent(0, Console::KeyReturn, 0, true, Console::FlagIgnoreReturn);
    EXPECT_EQ(console.getInputLine(), "draft");
}

TEST_F(ConsoleTest, RepliesAsWorded)
{
    console.addCommand(new ConsoleCommand("alpha", "first one", echoWords));
    console.addCommand(new ConsoleCommand("beta", "second one", silent));

    enter("  alpha  b c");
    enter("beta");
    enter("man nothere");
    enter("  nothere ");
    EXPECT_EQ(console.getLines(), (Lines{"#   alpha  b c", "[alpha][][b][c]", "# beta", "", "# man nothere",
                                         "Command nothere not found.", "#   nothere ", "  nothere : command not found"}));

    console.logInfo("partial", 7);
    enter("clear"); // the echo goes too; the partly received line stays
    EXPECT_TRUE(console.getLines().empty());
    EXPECT_EQ(console.getCurrentLine(), "partial");
    console.logInfo("\n", 1);
    enter("help");
    EXPECT_EQ(console.getLines(), (Lines{"partial", "# help", "alpha", "first one", "", "beta", "second one", "", ""}));

    enter("man alpha");
    EXPECT_EQ(console.getLines().back(), "first one");
}

TEST_F(ConsoleTest, DuplicateCommandIsRefusedWithWarning)
{
    struct Capture : ILogSink
    {
        void logInfo(const char*, uint32_t) override {}
        void logWarning(const char* t, uint32_t n) override { text.append(t, n); }
        void logError(const char*, uint32_t) override {}
        std::string text;
    } capture;
    bool quit = false, other = false;
    console.addCommand(new ConsoleCommand("exit", "Quits application", &quit, true));
    LogManager::getInstance().addLogSink(&capture);
    console.addCommand(new ConsoleCommand("exit", "other", &other, true)); // deleted by the console
    LogManager::getInstance().removeLogSink(&capture);
    EXPECT_EQ(capture.text,
              "Warning: Failed to add command exit . Another command with the same name already exists.\n");
    enter("exit");
    EXPECT_TRUE(quit);
    EXPECT_FALSE(other);

    EXPECT_TRUE(console.hasCommand("exit"));
    console.removeCommand("exit");
    console.removeCommand("never");
    EXPECT_FALSE(console.hasCommand("exit"));
}

TEST_F(ConsoleTest, TabCompletionCycles)
{
    for (const char* name : {"a2", "a1", "b", "a3"})
        console.addCommand(new ConsoleCommand(name, "", silent));
    const char* expected[] = {"a1 ", "a2 ", "a3 ", "a1", "a2 "};
    type("a");
    for (const char* e : expected) {
        key(Console::KeyTab);
        EXPECT_EQ(console.getInputLine(), e);
    }
    key(Console::KeyBackspace); // an edit ends the completion: "a2" is the new base
    key(Console::KeyTab);
    EXPECT_EQ(console.getInputLine(), "a2 ");
    key(Console::KeyTab);
    EXPECT_EQ(console.getInputLine(), "a2");

    console.setInputLine("");
    key(Console::KeyReturn);
    key(Console::KeyTab);
    EXPECT_EQ(console.getInputLine(), "a1 ");
    key(Console::KeyReturn);
    type("zz");
    key(Console::KeyTab); // no match
    EXPECT_EQ(console.getInputLine(), "zz");
}

TEST_F(ConsoleTest, PagingStopsAtTheOldestPage)
{
    for (int i = 0; i < 23; ++i)
        console.logInfo("l\n", 2);
    key(Console::KeyPageUp);
    EXPECT_EQ(console.getScrollOffset(), 0);
    for (int i = 0; i < 3; ++i)
        console.logInfo("l\n", 2);
    for (int i = 0; i < 10; ++i)
        key(Console::KeyPageUp);
    EXPECT_EQ(console.getScrollOffset(), 3);
    key(Console::KeyPageDown);
    EXPECT_EQ(console.getScrollOffset(), 2);
    type("q");
    EXPECT_EQ(console.getScrollOffset(), 0);
}

// Other threads keep logging while a command runs; every line arrives whole.
TEST_F(ConsoleTest, ConcurrentLoggingWhileACommandRuns)
{
    static std::atomic<int> running{0};
    console.addCommand(new ConsoleCommand("work", "", [](const std::vector<std::string>&, std::string& reply) {
        while (running.load() < 2)
            std::this_thread::yield();
        reply = "done";
    }));
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([this] {
            ++running;
            for (int i = 0; i < 2000; ++i)
                console.logInfo("0123456789\n", 11);
        });
    enter("work");
    for (std::thread& t : threads)
        t.join();
    const Lines lines = console.getLines();
    EXPECT_EQ(lines.size(), 4002u);
    size_t whole = 0, replies = 0;
    for (const std::string& line : lines) {
        whole += line == "0123456789";
        replies += line == "done";
    }
    EXPECT_EQ(whole, 4000u);
    EXPECT_EQ(replies, 1u);
    running = 0;
}

// Workers log while the main thread builds the frame's text: every shown line is whole, at
// most the visible lines are shown, and the prompt ends the text.
TEST_F(ConsoleTest, FrameTextWhileWorkersLog)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([this, &stop] {
            while (!stop.load())
                console.logInfo("0123456789\n", 11);
        });
    std::string text;
    for (int frame = 0; frame < 300; ++frame) {
        console.buildFrameText(16.0f, text);
        const size_t promptAt = text.rfind("# ");
        ASSERT_NE(promptAt, std::string::npos);
        ASSERT_EQ(promptAt % 11, 0u);
        const std::string log = text.substr(0, promptAt);
        ASSERT_LE(log.size(), 23u * 11u);
        for (size_t i = 0; i < log.size(); i += 11)
            ASSERT_EQ(log.substr(i, 11), "0123456789\n");
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
}

// The fade runs by frame time towards shown while open and back while closed, and stops at
// either end; the log view, the scrolled view and the current line in the frame's text.
TEST(ConsoleFrameTest, FadeAndRows)
{
    Console console;
    console.advanceFade(100.0f);
    EXPECT_EQ(console.getFade(), 0.0f); // not fading
    console.toggle();
    console.advanceFade(100.0f);
    EXPECT_FLOAT_EQ(console.getFade(), 0.2f);
    console.advanceFade(1000.0f);
    EXPECT_EQ(console.getFade(), 1.0f);
    EXPECT_FALSE(console.isFading());
    console.toggle();
    console.toggle();
    console.advanceFade(250.0f);
    EXPECT_FLOAT_EQ(console.getFade(), 0.5f);
    console.advanceFade(251.0f);
    EXPECT_EQ(console.getFade(), 0.0f);
    EXPECT_FALSE(console.isFading());

    std::string text = "left over";
    console.buildFrameText(16.0f, text);
    EXPECT_EQ(text, ""); // closed: the log view's rows, no prompt
    console.logInfo("a\nb\nc", 5);
    console.buildFrameText(16.0f, text);
    EXPECT_EQ(text, "a\nb\n");
}
