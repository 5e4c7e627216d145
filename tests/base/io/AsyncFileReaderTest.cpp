/*
 * Drives AsyncFileReader from the test thread while its worker fills chunks in the background,
 * over files on disk and over files in memory whose reads can be stalled or failed. The fixture
 * registers a loader for each kind with the global FileManager, and readers open their paths or
 * names through it. Test and worker share a script through atomics: a test sets it up before it
 * builds the reader, then polls with waitUntil for the state it needs. Contents are checked by
 * alternating waitForPrefetch and read, and leftover workers are found by thread name under /proc,
 * which ties these tests to Linux.
 */
#include "base/io/AsyncFileReader.h"

#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFileLoader.h"
#include "base/os/FileUtil.h"
#include "base/thread/Thread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Bytes in memory whose reads can be held back or made to fail, to put the worker into
// the states a disk would.
class ScriptedFile : public test::MemoryFile
{
public:
    // Owned by the loader and referenced by the file, so a test can steer and inspect reads while
    // a reader has the file open. failAt is not atomic and has to be set before the reader starts
    // its worker.
    struct Script
    {
        std::string bytes;
        // Reads wait while this is set.
        std::atomic<bool> hold{false};
        // True from the start of a read until hold lets it go, so with hold set it tells a test
        // that the worker is blocked inside a read.
        std::atomic<bool> reading{false};
        // Reads starting at this offset fail (-1) this many times, after moving the file
        // position on as a failing device may.
        uint64_t failAt = UINT64_MAX;
        // Goes down by one per failed read; reads that start at other offsets leave it alone.
        std::atomic<int> failuresLeft{0};
        // Counts reads once they are past the hold, the failing ones included.
        std::atomic<int> reads{0};
    };

    // Keeps a reference to the script, which therefore has to outlive this file.
    explicit ScriptedFile(Script& script) : MemoryFile(script.bytes), m_script(script)
    {
        failWrites = true;
        seeking = Seeking::Free;
        modificationTime = 1234567;
    }
    int32_t read(void* buffer, uint32_t count) override
    {
        m_script.reading = true;
        // hold is loaded again in each round, so another thread can end the wait by clearing it.
        while (m_script.hold.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        m_script.reading = false;
        ++m_script.reads;
        // Tested after the hold, so a script changed while the read was waiting still counts.
        if (position == m_script.failAt && m_script.failuresLeft.load() > 0) {
            --m_script.failuresLeft;
            // With failAt 4096 the position is left at 4196. A caller that retries without seeking
            // back would skip 100 bytes and read on from the wrong place.
            position += 100;
            return -1;
        }
        return MemoryFile::read(buffer, count);
    }

private:
    Script& m_script;
};

// Hands out a new ScriptedFile for each open of a registered name and null for other names. The
// files refer to scripts owned here, so this loader has to outlive the readers; as a fixture
// member it does, because the readers are locals of the test bodies.
class ScriptedLoader : public IFileLoader
{
public:
    ScriptedLoader() : IFileLoader(0) {}
    File* openFile(const char* path, FileAccessMode, bool) override
    {
        const auto found = scripts.find(path);
        return found != scripts.end() ? new ScriptedFile(*found->second) : nullptr;
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool) override { return scripts.count(path) != 0; }
    void changeBasePath(const char*, const char*) override {}

    // Adding a name again destroys its earlier script, so no file may still be open on it. The
    // returned reference stays valid when more names are added, since the script lives on the
    // heap.
    ScriptedFile::Script& add(const std::string& path, const std::string& bytes)
    {
        auto& script = scripts[path];
        script = std::make_unique<ScriptedFile::Script>();
        script->bytes = bytes;
        return *script;
    }
    // Held by pointer because the atomics make a Script neither copyable nor movable.
    std::map<std::string, std::unique_ptr<ScriptedFile::Script>> scripts;
};

// Readers open through the global manager: native files by absolute path, scripted ones
// by their names.
class AsyncFileReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileManager::getInstance().addLoader(&m_scripted);
        FileManager::getInstance().addLoader(&m_native);
    }
    // The manager is global and outlives the fixture, so both loaders have to be taken out before
    // these members are destroyed.
    void TearDown() override
    {
        FileManager::getInstance().removeLoader(&m_scripted);
        FileManager::getInstance().removeLoader(&m_native);
    }

    // The seed is the size, so the same size gives the same bytes on each run. The returned string
    // is what a reader is expected to deliver.
    std::string makeFile(const std::string& name, size_t size)
    {
        std::mt19937 rng(static_cast<uint32_t>(size));
        const std::string bytes = test::randomBytes(rng, size);
        EXPECT_TRUE(test::writeFile(m_dir.file(name), bytes));
        return bytes;
    }

    test::TempDir m_dir;
    ScriptedLoader m_scripted;
    NativeFileLoader m_native{"", "", 10};
};

// Reads to the end the way the audio loader does: wait, then take what is there. The
// bound turns a reader that stops delivering into a failure instead of a hang.
std::string readToEnd(AsyncFileReader& reader, uint32_t requestSize)
{
    std::string out;
    std::vector<char> buffer(requestSize);
    // A read of 0 bytes is no end: it costs one round and the loop waits again. Only isEof or a
    // negative result stops it early.
    for (int rounds = 0; !reader.isEof() && rounds < 1000000; ++rounds) {
        reader.waitForPrefetch();
        const int32_t n = reader.read(buffer.data(), requestSize);
        // What arrived before the failure is still returned, so the caller's comparison shows the
        // loss.
        if (n < 0)
            break;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
    return out;
}

// Each thread of the process has a directory under /proc/self/task whose comm file holds its name
// and a newline. A worker is counted once it has set its name, so a test that expects one has to
// poll.
uint32_t countWorkers()
{
    const std::string name = Thread::makeSystemName("BRAXEN AsyncFileReader");
    uint32_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm = test::readFile(task.path().string() + "/comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        count += comm == name;
    }
    return count;
}

// Declared ahead because noWorkersLeft uses it.
bool waitUntil(const std::function<bool()>& condition);

// A joined thread can stay listed under /proc for a moment while the kernel reaps it.
bool noWorkersLeft()
{
    return waitUntil([] { return countWorkers() == 0; });
}

// Polls every 200 microseconds and gives up after 10 seconds, so a state that never comes fails
// the test instead of hanging it. The condition is tested before the clock, so one that turns true
// late still counts.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
} // namespace

TEST_F(AsyncFileReaderTest, DeliversExactlyTheFileOverSizesAroundTheChunk)
{
    struct Case
    {
        size_t fileSize;
        uint32_t chunkSize;
        uint32_t chunkCount;
        uint32_t requestSize;
    };
    // Sizes sit on both sides of a chunk (4095, 4096, 4097) and of all three chunks together
    // (12288, 12289). Other cases ask for more than the chunks can hold at once: 64 bytes from two
    // chunks of 7, or 3 bytes from a single chunk of 1.
    const Case cases[] = {
        {0, 4096, 3, 4096},      {1, 4096, 3, 4096},     {4095, 4096, 3, 4096},  {4096, 4096, 3, 4096},
        {4097, 4096, 3, 4096},   {10000, 4096, 3, 1000}, {10000, 4096, 3, 5000}, {12288, 4096, 3, 65536},
        {12289, 4096, 3, 4096},  {100000, 4096, 3, 777}, {1000, 1, 1, 3},        {5000, 7, 2, 64},
        {300000, 65536, 3, 4608}, {70000, 4096, 1, 4096},
    };
    for (const Case& c : cases) {
        const std::string bytes = makeFile("data.bin", c.fileSize);
        AsyncFileReader reader(m_dir.file("data.bin").c_str(), c.chunkSize, c.chunkCount);
        ASSERT_TRUE(reader.isOpen());
        EXPECT_EQ(reader.getSize(), static_cast<int64_t>(c.fileSize));
        const std::string got = readToEnd(reader, c.requestSize);
        EXPECT_TRUE(got == bytes) << c.fileSize << " bytes, chunks " << c.chunkSize << " x " << c.chunkCount
                                  << ", got " << got.size();
        EXPECT_TRUE(reader.isEof());
        EXPECT_EQ(reader.tell(), static_cast<int64_t>(c.fileSize));
        char more;
        // At the end a further read answers 0, not the -1 of an error.
        EXPECT_EQ(reader.read(&more, 1), 0);
    }
}

TEST_F(AsyncFileReaderTest, StreamQueries)
{
    const std::string bytes = makeFile("q.bin", 300);
    const std::string path = m_dir.file("q.bin");
    AsyncFileReader reader(path.c_str(), 128, 3);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.getModificationTime(), FileUtil::getFileModificationTime(path.c_str()));
    EXPECT_TRUE(reader.isBuffered());
    EXPECT_FALSE(reader.isEncrypted());
    EXPECT_FALSE(reader.isNativeFile());
    EXPECT_EQ(reader.write("x", 1), -1);
    // A null buffer is refused only when bytes are asked for; with a count of 0 the answer is 0.
    EXPECT_EQ(reader.read(nullptr, 4), -1);
    EXPECT_EQ(reader.read(nullptr, 0), 0);
    EXPECT_FALSE(reader.isEof());
}

// read never waits: while the worker's first read is held back it answers 0.
TEST_F(AsyncFileReaderTest, ReadDoesNotWaitForTheWorker)
{
    ScriptedFile::Script& script = m_scripted.add("held", std::string(10000, 'h'));
    // Set before the reader exists, or the worker could finish its first read before the test
    // looks.
    script.hold = true;
    AsyncFileReader reader("held", 4096, 3);
    ASSERT_TRUE(reader.isOpen());
    ASSERT_TRUE(waitUntil([&] { return script.reading.load(); }));
    char buffer[100];
    EXPECT_EQ(reader.read(buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(reader.isEof());
    script.hold = false;
    // Now that the hold is gone this returns with the first chunk ready, and its 4096 bytes cover
    // the 100 asked for next.
    reader.waitForPrefetch();
    EXPECT_EQ(reader.read(buffer, sizeof(buffer)), 100);
    EXPECT_EQ(std::string(buffer, 100), std::string(100, 'h'));
}

TEST_F(AsyncFileReaderTest, SeeksInsideAndPastTheEnd)
{
    const std::string bytes = makeFile("seek.bin", 20000);
    AsyncFileReader reader(m_dir.file("seek.bin").c_str(), 4096, 3);
    ASSERT_TRUE(reader.isOpen());
    // Covers the middle of a chunk, the last byte of the first chunk (4095), the starts of later
    // chunks (4096, 12288), the last byte of the file and its exact end. After the first target
    // each seek starts from the end that readToEnd reached.
    const uint64_t targets[] = {5000, 10, 0, 4095, 4096, 19999, 12288, 20000};
    for (const uint64_t target : targets) {
        // Leave chunks from before the seek in every state: queued, in hand, half read.
        reader.waitForPrefetch();
        char head[100];
        reader.read(head, sizeof(head));
        EXPECT_TRUE(reader.seek(target));
        EXPECT_EQ(reader.tell(), static_cast<int64_t>(target));
        // substr(20000) on 20000 bytes is a valid empty string but would throw beyond that, so the
        // seek past the end is checked separately.
        EXPECT_TRUE(readToEnd(reader, 1500) == bytes.substr(target)) << target;
        EXPECT_TRUE(reader.isEof());
    }

    // Past the end the position is kept, reads answer 0 and the end is never reached.
    EXPECT_TRUE(reader.seek(30000));
    EXPECT_FALSE(reader.isEof());
    // A fixed number of rounds, since isEof stays false here and readToEnd would run to its bound.
    for (int i = 0; i < 5; ++i) {
        reader.waitForPrefetch();
        char buffer[64];
        EXPECT_EQ(reader.read(buffer, sizeof(buffer)), 0);
    }
    EXPECT_EQ(reader.tell(), 30000);
    EXPECT_FALSE(reader.isEof());

    EXPECT_TRUE(reader.seek(0));
    EXPECT_TRUE(readToEnd(reader, 4096) == bytes);
}

// A read that fails goes out as an empty chunk; the file's bytes still arrive in order.
TEST_F(AsyncFileReaderTest, FailedWorkerReadDeliversNoBytes)
{
    std::mt19937 rng(3);
    const std::string bytes = test::randomBytes(rng, 10000);
    ScriptedFile::Script& script = m_scripted.add("flaky", bytes);
    // The start of the second chunk. The worker's first two attempts there fail and move the
    // position to 4196, so the contents match only if it returns to 4096 before the third.
    script.failAt = 4096;
    script.failuresLeft = 2;
    test::LogCapture log;
    {
        // The inner scope joins the worker before the script's counter and the log are examined.
        AsyncFileReader reader("flaky", 4096, 3);
        ASSERT_TRUE(reader.isOpen());
        EXPECT_TRUE(readToEnd(reader, 1000) == bytes);
    }
    EXPECT_EQ(script.failuresLeft.load(), 0);
    // Two failures at one offset give a single log line.
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: AsyncFileReader could not read 'flaky' at offset 4096\n");
}

// A device that never answers again: reads give 0, waiting still returns.
TEST_F(AsyncFileReaderTest, FileThatKeepsFailing)
{
    ScriptedFile::Script& script = m_scripted.add("dead", std::string(10000, 'd'));
    script.failAt = 0;
    // Far more failures than the worker can use up during the test, so no read at offset 0
    // succeeds.
    script.failuresLeft = 1 << 30;
    test::LogCapture log;
    {
        AsyncFileReader reader("dead", 4096, 3);
        ASSERT_TRUE(reader.isOpen());
        for (int i = 0; i < 20; ++i) {
            reader.waitForPrefetch();
            char buffer[512];
            EXPECT_EQ(reader.read(buffer, sizeof(buffer)), 0);
        }
        EXPECT_FALSE(reader.isEof());
    }
    // However often the worker retried, the failure is logged once.
    EXPECT_EQ(log.errors.size(), 1u);
}

TEST_F(AsyncFileReaderTest, ThirdLiveReaderIsLoggedAndWorks)
{
    const std::string bytes = makeFile("many.bin", 9000);
    const std::string path = m_dir.file("many.bin");
    // The count is static and shared by the whole process, so a reader left over from elsewhere
    // would shift the numbers below.
    ASSERT_EQ(AsyncFileReader::getLiveReaderCount(), 0u);
    test::LogCapture log;
    {
        AsyncFileReader first(path.c_str(), 4096, 3);
        AsyncFileReader second("missing", 4096, 3); // counts as well
        EXPECT_TRUE(log.errors.empty());
        {
            AsyncFileReader third(path.c_str(), 4096, 3);
            // Two live readers pass silently. From the third on, each construction logs one line
            // with the count including itself, and the reader still works.
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_EQ(log.errors[0], "Too many AsyncFileReader at the same time: 3");
            {
                AsyncFileReader fourth(path.c_str(), 1024, 2);
                ASSERT_EQ(log.errors.size(), 2u);
                EXPECT_EQ(log.errors[1], "Too many AsyncFileReader at the same time: 4");
                EXPECT_TRUE(readToEnd(fourth, 500) == bytes);
            }
            EXPECT_TRUE(readToEnd(third, 4096) == bytes);
            // The fourth reader is gone by now, so destruction lowers the count.
            EXPECT_EQ(AsyncFileReader::getLiveReaderCount(), 3u);
        }
        EXPECT_TRUE(readToEnd(first, 4096) == bytes);
        // first and second are still live, so again is the third: the message depends on the
        // current count and is not limited to once per process.
        log.clear();
        AsyncFileReader again(path.c_str(), 4096, 3);
        EXPECT_EQ(log.errors.size(), 1u); // three live again
    }
    EXPECT_EQ(AsyncFileReader::getLiveReaderCount(), 0u);
}

TEST_F(AsyncFileReaderTest, DestroyedMidFileStopsItsWorker)
{
    // 1 MiB is 256 chunks of 4096 bytes. With three chunks to fill, the worker cannot reach the
    // end before the reader is destroyed.
    makeFile("big.bin", 1 << 20);
    const std::string path = m_dir.file("big.bin");
    // A clean start, so that the workers counted below belong to this test.
    EXPECT_TRUE(noWorkersLeft());
    {
        // Chunks queued, one in hand half read, the worker idle with nothing free.
        AsyncFileReader reader(path.c_str(), 4096, 3);
        ASSERT_TRUE(reader.isOpen());
        EXPECT_TRUE(waitUntil([] { return countWorkers() == 1; })); // the worker names itself
        reader.waitForPrefetch();
        char buffer[1000];
        EXPECT_GT(reader.read(buffer, sizeof(buffer)), 0);
    }
    EXPECT_TRUE(noWorkersLeft());

    // The worker inside a read that takes its time: destruction waits for that one only.
    ScriptedFile::Script& script = m_scripted.add("slow", std::string(1 << 20, 's'));
    script.hold = true;
    auto reader = std::make_unique<AsyncFileReader>("slow", 4096, 3);
    ASSERT_TRUE(reader->isOpen());
    // Destruction has to begin while the worker is blocked inside the read, so wait until it is
    // there.
    ASSERT_TRUE(waitUntil([&] { return script.reading.load(); }));
    // reset blocks this thread until the worker returns from its read, so another thread has to
    // clear the hold. The 20 ms give the destructor time to ask for the stop first.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        script.hold = false;
    });
    reader.reset();
    release.join();
    // A second read would mean that the worker went on after it was told to stop.
    EXPECT_EQ(script.reads.load(), 1);
    EXPECT_TRUE(noWorkersLeft());

    // Destroyed at once, before the worker had a chance to start reading.
    for (int i = 0; i < 20; ++i)
        AsyncFileReader(path.c_str(), 65536, 3);
    EXPECT_TRUE(noWorkersLeft());
}

TEST_F(AsyncFileReaderTest, MissingFileAndBadChunks)
{
    test::LogCapture log;
    {
        AsyncFileReader reader(m_dir.file("absent").c_str(), 4096, 3);
        EXPECT_FALSE(reader.isOpen());
        char buffer[8];
        EXPECT_EQ(reader.read(buffer, sizeof(buffer)), -1);
        EXPECT_FALSE(reader.seek(10));
        // A reader that never opened counts as finished, so a loop that runs until isEof ends at
        // once.
        EXPECT_TRUE(reader.isEof());
        EXPECT_EQ(reader.getSize(), 0);
        EXPECT_EQ(reader.getModificationTime(), 0);
        reader.waitForPrefetch(); // returns at once
        EXPECT_TRUE(noWorkersLeft());
    }
    // A missing file is reported through isOpen and not in the log.
    EXPECT_TRUE(log.errors.empty());

    makeFile("some.bin", 100);
    const std::string path = m_dir.file("some.bin");
    // A chunk size of 0 and a chunk count of 0 are each refused with one log line, although the
    // file exists, and no worker is left behind.
    for (const auto& [size, count] : {std::pair<uint32_t, uint32_t>{0, 3}, {4096, 0}}) {
        log.clear();
        AsyncFileReader reader(path.c_str(), size, count);
        EXPECT_FALSE(reader.isOpen());
        reader.waitForPrefetch();
        EXPECT_TRUE(noWorkersLeft());
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("at least one chunk"), std::string::npos);
    }
}
