/*
 * Checks how IosLogSink cuts messages into entries of at most 1023 bytes and where the entries go.
 * With streams of its own the sink is watched through RecordingStream, which notes the size of
 * each write; without them it feeds the PlatformLog store and, unless a console sink is
 * registered, the terminal. The store and LogManager's list of sinks are shared by the whole
 * process, so tests clear the store before they count and take their console sink out again before
 * it is destroyed.
 */
#include "platform/linux/foundation/IosLogSink.h"

#include "base/log/LogManager.h"
#include "base/log/StdOutLogSink.h"
#include "platform/linux/foundation/PlatformLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A stream that records every write it receives; the sink flushes each entry, so each
// write is one entry.
class RecordingStream
{
public:
    RecordingStream()
    {
        // The callbacks left null are not needed: the stream is opened for writing, and its close
        // needs no work of its own.
        cookie_io_functions_t functions = {};
        functions.write = &RecordingStream::onWrite;
        m_stream = fopencookie(this, "w", functions);
        // Full buffering with room for more than one entry of 1023 bytes means the flush after an
        // entry produces exactly one write. The call has to come before any output on the stream.
        setvbuf(m_stream, nullptr, _IOFBF, 8192);
    }
    // Closing may still flush into onWrite, which works because the mutex and the vectors are
    // destroyed after this body.
    ~RecordingStream() { fclose(m_stream); }
    // A copy would close the same FILE twice, and the stream would keep reporting to the original
    // object.
    RecordingStream(const RecordingStream&) = delete;
    RecordingStream& operator=(const RecordingStream&) = delete;

    FILE* get() const { return m_stream; }
    std::vector<size_t> sizes;
    std::string bytes;

private:
    static ssize_t onWrite(void* cookie, const char* data, size_t size)
    {
        auto* self = static_cast<RecordingStream*>(cookie);
        // The stream's own lock already orders the writes, but the thread checker cannot see it.
        const std::lock_guard<std::mutex> lock(self->m_mutex);
        self->sizes.push_back(size);
        self->bytes.append(data, size);
        // Reporting the full size tells the stream that everything was taken; a smaller number
        // would count as a write error.
        return static_cast<ssize_t>(size);
    }

    FILE* m_stream = nullptr;
    std::mutex m_mutex;
};

// Letters repeat every 26 places, and 1023 is no multiple of 26, so the second entry starts with
// 'j' and not 'a'. Entries that were lost, doubled or swapped would therefore change the joined
// text.
std::string message(size_t length)
{
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

TEST(IosLogSinkTest, LongMessagesBecomeSeveralEntries)
{
    struct Case
    {
        size_t length;
        std::vector<size_t> entries;
    };
    // The lengths sit around the limit of 1023: 1024 spills one byte into a second entry, 2046
    // fills two without an empty third, and 3000 leaves 3000 - 2 * 1023 = 954. An empty message
    // makes no entry.
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {1023, {1023}},
        {1024, {1023, 1}},
        {2046, {1023, 1023}},
        {3000, {1023, 1023, 954}},
    };
    for (const Case& c : cases) {
        RecordingStream out;
        RecordingStream err;
        IosLogSink sink(out.get(), err.get());
        const std::string text = message(c.length);
        sink.logInfo(text.data(), static_cast<uint32_t>(text.size()));
        EXPECT_EQ(out.sizes, c.entries) << c.length;
        EXPECT_EQ(out.bytes, text);
        EXPECT_TRUE(err.sizes.empty());
    }
}

TEST(IosLogSinkTest, ErrorsGoToTheErrorStream)
{
    RecordingStream out;
    RecordingStream err;
    IosLogSink sink(out.get(), err.get());
    sink.logInfo("info\n", 5);
    sink.logWarning("Warning: w\n", 11);
    const std::string error = "Error: " + message(1500);
    sink.logError(error.data(), static_cast<uint32_t>(error.size()));
    EXPECT_EQ(out.bytes, "info\nWarning: w\n");
    EXPECT_EQ(err.bytes, error);
    // The message is 7 + 1500 = 1507 bytes long, so the second entry holds 484.
    EXPECT_EQ(err.sizes, (std::vector<size_t>{1023, error.size() - 1023}));
    // Only the given length is written, whatever follows it; a zero byte inside is kept.
    const char withZero[] = {'a', '\0', 'b', 'c', 'd'};
    // The array has no terminator and the length stops before 'c'. The two earlier messages took 5
    // + 11 = 16 bytes, which is where the next check starts reading.
    sink.logInfo(withZero, 3);
    EXPECT_EQ(out.bytes.substr(16), std::string("a\0b", 3));
    sink.logInfo(nullptr, 4); // nothing, no crash
    EXPECT_TRUE(sink.isEnabled());
}

// Thread t logs `messages` messages of 2000 letters 'a' + t, all threads at once.
void logFromThreads(IosLogSink& sink, int count, int messages)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        // The thread number is copied because the loop goes on changing it, while the sink can be
        // a reference since all threads are joined before the function returns.
        threads.emplace_back([&sink, t, messages] {
            const std::string text(2000, static_cast<char>('a' + t));
            for (int i = 0; i < messages; ++i)
                sink.logInfo(text.data(), static_cast<uint32_t>(text.size()));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(IosLogSinkTest, ThreadsLogAtOnce)
{
    RecordingStream out;
    RecordingStream err;
    IosLogSink sink(out.get(), err.get());
    constexpr int Threads = 4;
    constexpr int Messages = 50;
    logFromThreads(sink, Threads, Messages);
    // The threads are joined, so the bytes can be read without the lock. The total is 4 * 50 *
    // 2000 = 400000; how the threads' entries interleave is left open.
    ASSERT_EQ(out.bytes.size(), static_cast<size_t>(Threads * Messages * 2000));
    for (int t = 0; t < Threads; ++t) {
        const auto letter = static_cast<char>('a' + t);
        EXPECT_EQ(std::count(out.bytes.begin(), out.bytes.end(), letter), Messages * 2000);
    }
}
// The platform log keeps every entry; the terminal shows it only while no registered sink
// (the console device's) copies the log there already, so a message reaches it once.
TEST(IosLogSinkTest, ThePlatformLogKeepsItsEntriesAndTheTerminalGetsEachMessageOnce)
{
    IosLogSink sink;
    const std::string text = message(3000);
    for (const bool consoleSink : {false, true}) {
        SCOPED_TRACE(consoleSink);
        PlatformLog::clear();
        StdOutLogSink console;
        if (consoleSink)
            LogManager::getInstance().addLogSink(&console);
        EXPECT_EQ(LogManager::getInstance().hasStandardStreamSink(), consoleSink);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        sink.logInfo(text.data(), static_cast<uint32_t>(text.size()));
        sink.logError("Error: e\n", 9);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // Removed before the checks, because a failing ASSERT returns at once and would leave the
        // manager with a pointer to a destroyed sink.
        if (consoleSink)
            LogManager::getInstance().removeLogSink(&console);
        EXPECT_EQ(out, consoleSink ? "" : text);
        EXPECT_EQ(err, consoleSink ? "" : "Error: e\n");

        const std::vector<PlatformLog::Entry> entries = PlatformLog::getEntries();
        // Three entries come from the 3000 letters and one from the error, and the store must hold
        // them whether or not the terminal got a copy.
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[0].text.size(), 1023u);
        EXPECT_EQ(entries[1].text.size(), 1023u);
        EXPECT_EQ(entries[2].text.size(), 954u);
        EXPECT_EQ(entries[0].text + entries[1].text + entries[2].text, text);
        EXPECT_EQ(entries[0].level, PlatformLog::Level::Info);
        EXPECT_EQ(entries[3].level, PlatformLog::Level::Error);
        EXPECT_EQ(entries[3].text, "Error: e\n");
    }
    // A sink on other streams is no terminal copy.
    RecordingStream out;
    RecordingStream err;
    StdOutLogSink captured(out.get(), err.get());
    EXPECT_FALSE(captured.writesToStandardStreams());

    // The store keeps the newest entries.
    PlatformLog::clear();
    testing::internal::CaptureStdout();
    // The messages are the numbers 0 to MaxEntries + 1, two more than fit, so "0" and "1" are
    // dropped and "2" becomes the oldest.
    for (size_t i = 0; i < PlatformLog::MaxEntries + 2; ++i)
        sink.logWarning(std::to_string(i).c_str(), static_cast<uint32_t>(std::to_string(i).size()));
    testing::internal::GetCapturedStdout();
    const std::vector<PlatformLog::Entry> entries = PlatformLog::getEntries();
    ASSERT_EQ(entries.size(), PlatformLog::MaxEntries);
    EXPECT_EQ(entries.front().text, "2");
    EXPECT_EQ(entries.back().text, std::to_string(PlatformLog::MaxEntries + 1));
    EXPECT_EQ(entries.back().level, PlatformLog::Level::Warning);
    PlatformLog::clear();
}
// The platform log's store takes entries from any thread.
TEST(IosLogSinkTest, ThreadsLogIntoThePlatformLogAtOnce)
{
    PlatformLog::clear();
    // The terminal is left to the console sink, which is not called here.
    StdOutLogSink console;
    LogManager::getInstance().addLogSink(&console);
    IosLogSink sink;
    constexpr int Threads = 4;
    constexpr int Messages = 50;
    logFromThreads(sink, Threads, Messages);
    LogManager::getInstance().removeLogSink(&console);
    const std::vector<PlatformLog::Entry> entries = PlatformLog::getEntries();
    // Each message of 2000 letters becomes entries of 1023 and 977, which gives 4 * 50 * 2 = 400.
    // This needs MaxEntries to be at least 400, or the oldest would be missing.
    ASSERT_EQ(entries.size(), static_cast<size_t>(Threads * Messages * 2));
    for (int t = 0; t < Threads; ++t) {
        const auto letter = static_cast<char>('a' + t);
        // The first letter is enough to name the thread, since an entry never mixes two messages.
        const auto ofThread = std::count_if(entries.begin(), entries.end(),
                                            [letter](const PlatformLog::Entry& e) { return e.text[0] == letter; });
        EXPECT_EQ(ofThread, Messages * 2);
    }
    PlatformLog::clear();
}
} // namespace
