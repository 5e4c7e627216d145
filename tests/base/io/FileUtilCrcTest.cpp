/*
 * Checks the 64-bit check sum of files: which read requests it makes, known values, and what it
 * gives for files that cannot be read whole. A loader registered with the global manager serves
 * files from a map, and the files it opens log their read counts into the loader's list, so a test
 * can compare both the sum and the sequence of requests. The fixture puts the loader in before a
 * test and takes it out afterwards, because the manager outlives the test. The last test takes the
 * same path through a native loader and a file on disk.
 */
#include "base/io/FileUtilCrc.h"

#include "base/io/File.h"
#include "tests/support/MemoryFile.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/HashUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace
{
// Bytes in memory that log every read request; may lie about the size or stop short.
struct RecordingFile : test::MemoryFile
{
    // The claimed size is kept apart from the length of the bytes: with "abc" and 4 the file
    // promises one byte more than a read can deliver.
    RecordingFile(std::string bytes, int64_t claimedSize, std::vector<uint32_t>* requests)
        : MemoryFile(std::move(bytes)), m_requests(requests)
    {
        reportedSize = claimedSize;
        // With seeks refused, the expected sums have to come from reading straight through.
        seeking = Seeking::Refused;
    }
    // The loader's caller deletes the file: its requests go to the test's list.
    int32_t read(void* buffer, uint32_t count) override
    {
        // Logs the count asked for, not the count delivered, so a short read still shows its full
        // request.
        m_requests->push_back(count);
        return MemoryFile::read(buffer, count);
    }

private:
    // Not owned. It points at the loader's list, which must outlive the file.
    std::vector<uint32_t>* m_requests;
};

class MemoryLoader : public IFileLoader
{
public:
    MemoryLoader() : IFileLoader(0) {}
    // Gives a new file with its own copy of the bytes, which the caller deletes. Files opened from
    // one loader share its request list.
    File* openFile(const char* path, FileAccessMode mode, bool) override
    {
        const auto found = entries.find(path);
        if (mode != FileAccessMode::Read || found == entries.end())
            return nullptr;
        return new RecordingFile(found->second.bytes, found->second.reportedSize, &requests);
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool) override { return entries.count(path) != 0; }
    void changeBasePath(const char*, const char*) override {}

    struct Entry
    {
        std::string bytes;
        int64_t reportedSize;
    };
    // Claims the true size and replaces an earlier entry of the same path. Tests that need a wrong
    // size write to entries directly.
    void add(const std::string& path, const std::string& bytes) { entries[path] = {bytes, static_cast<int64_t>(bytes.size())}; }
    std::map<std::string, Entry> entries;
    std::vector<uint32_t> requests;
};

// Serves the global manager, which the check sums open through.
class FileUtilCrcTest : public ::testing::Test
{
protected:
    // The manager gets a pointer to a member of this fixture, so TearDown has to take it out
    // before the fixture is destroyed.
    void SetUp() override { FileManager::getInstance().addLoader(&m_loader); }
    void TearDown() override { FileManager::getInstance().removeLoader(&m_loader); }

    MemoryLoader m_loader;
};

uint64_t memoryCrc(const std::string& bytes)
{
    // Sums the bytes in one call, while the file is read in blocks, so equal results show that the
    // sum is carried over from block to block.
    return HashUtil::updateCrc64(HashUtil::Crc64Initial, bytes.data(), bytes.size());
}
} // namespace

TEST_F(FileUtilCrcTest, ReadsInBlocksOf8192)
{
    struct Case
    {
        size_t size;
        std::vector<uint32_t> requests;
    };
    // An empty file causes no request, and a size that is a multiple of 8192 no extra one at the
    // end. 20000 bytes are 2 * 8192 plus a last request of 3616.
    const Case cases[] = {
        {0, {}},
        {9, {9}},
        {8191, {8191}},
        {8192, {8192}},
        {8193, {8192, 1}},
        {20000, {8192, 8192, 3616}},
    };
    std::mt19937 rng(8192);
    for (const Case& c : cases) {
        const std::string bytes = test::randomBytes(rng, c.size);
        m_loader.add("data.bin", bytes);
        // The list grows over all opens, so it is emptied to hold the requests of this case alone.
        m_loader.requests.clear();
        EXPECT_EQ(FileUtil::computeFileCrc64("data.bin"), memoryCrc(bytes)) << c.size;
        EXPECT_EQ(m_loader.requests, c.requests) << c.size;
    }
}

TEST_F(FileUtilCrcTest, KnownContents)
{
    m_loader.add("check", "123456789");
    m_loader.add("abc", "abc");
    m_loader.add("empty", "");
    EXPECT_EQ(FileUtil::computeFileCrc64("check"), 0x3D9104DB9140652Bull);
    EXPECT_EQ(FileUtil::computeFileCrc64("abc"), 0xC40792FFFFFFFFE9ull);
    // An empty file gives all ones and so stays distinct from the 0 of a file that could not be
    // read.
    EXPECT_EQ(FileUtil::computeFileCrc64("empty"), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_TRUE(FileUtil::checkFileCrc64("abc", 0xC40792FFFFFFFFE9ull));
    EXPECT_FALSE(FileUtil::checkFileCrc64("abc", 0xC40792FFFFFFFFE8ull));
}

// Whatever cannot be read all through gives 0, which a stored 0 then matches.
TEST_F(FileUtilCrcTest, UnreadableFilesGiveZero)
{
    // The three entries fail at different points: a negative size, a short second block (809 bytes
    // asked for, 808 there), and a short first block (4 asked for, 3 there).
    m_loader.entries["negative"] = {"abc", -1};
    m_loader.entries["short"] = {std::string(9000, 'x'), 9001};
    m_loader.entries["shortFirstBlock"] = {"abc", 4};
    EXPECT_EQ(FileUtil::computeFileCrc64("missing"), 0u);
    EXPECT_EQ(FileUtil::computeFileCrc64("negative"), 0u);
    EXPECT_EQ(FileUtil::computeFileCrc64("short"), 0u);
    EXPECT_EQ(FileUtil::computeFileCrc64("shortFirstBlock"), 0u);
    EXPECT_EQ(FileUtil::computeFileCrc64(nullptr), 0u);
    EXPECT_TRUE(FileUtil::checkFileCrc64("missing", 0));
    // A missing file must not match the sum of an empty one.
    EXPECT_FALSE(FileUtil::checkFileCrc64("missing", 0xFFFFFFFFFFFFFFFFull));
}

// A file of the device's own file system, as the start-up check reads the data archive.
TEST(FileUtilCrcNative, ThroughTheNativeLoader)
{
    test::TempDir dir;
    std::mt19937 rng(64);
    const std::string path = dir.file("archive.bin");
    // 100000 bytes are twelve full blocks of 8192 and a last one of 1696.
    const std::string bytes = test::randomBytes(rng, 100000);
    ASSERT_TRUE(test::writeFile(path, bytes));
    NativeFileLoader* loader = new NativeFileLoader("", "", 10);
    FileManager::getInstance().addLoader(loader);
    EXPECT_EQ(FileUtil::computeFileCrc64(path.c_str()), memoryCrc(bytes));
    EXPECT_TRUE(FileUtil::checkFileCrc64(path.c_str(), memoryCrc(bytes)));
    EXPECT_EQ(FileUtil::computeFileCrc64(dir.path().c_str()), 0u); // a directory does not open
    // Taken out before the delete, or the manager would keep a pointer to a deleted loader.
    FileManager::getInstance().removeLoader(loader);
    delete loader;
}
