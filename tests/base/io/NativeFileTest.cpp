/*
 * Checks a file on the device's file system: what each access mode does to an existing or missing
 * file, reading, writing, seeking, and the answers after a failed open. The mode test runs one
 * body over a table, and the others follow a single file through its calls. Contents are checked
 * through a separate read of the path, so the tests see what reached the disk and not what the
 * stream still holds.
 */
#include "base/io/NativeFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace
{
struct ModeCase
{
    const char* name;
    FileAccessMode mode;
    bool existing;         // the file holds "old" before the open
    bool opens;
    // Null also stands for cases where the open is refused or gives a file for reading.
    const char* afterWrite; // content once "new" has been written (null: no write)
};

// Lets GoogleTest print the case's name for a failing parameter instead of its raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class NativeFileModeTest : public ::testing::TestWithParam<ModeCase>
{
};
} // namespace

TEST_P(NativeFileModeTest, OpensAndWritesAsTheModeSays)
{
    const ModeCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("f.bin");
    if (c.existing) {
        ASSERT_TRUE(test::writeFile(path, "old"));
    }

    {
        // The inner block closes the file before the path is looked at again.
        NativeFile file;
        EXPECT_EQ(file.open(path.c_str(), c.mode), c.opens);
        EXPECT_EQ(file.isOpen(), c.opens);
        if (c.afterWrite != nullptr) {
            EXPECT_EQ(file.write("new", 3), 3);
        }
    }
    const bool exists = std::filesystem::exists(path);
    // The path exists if it did before or if the open succeeded, so a refused read must not leave
    // a new file behind.
    EXPECT_EQ(exists, c.existing || c.opens);
    if (c.afterWrite != nullptr) {
        EXPECT_EQ(test::readFile(path), c.afterWrite);
    } else if (c.existing) {
        // Opening for reading, or being refused by CreateNew, leaves the old contents whole.
        EXPECT_EQ(test::readFile(path), "old");
    }
}

// Mode 7 is outside the named values and must open for reading. The last argument builds the test
// names from the cases' names, so these must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Modes, NativeFileModeTest,
    ::testing::Values(ModeCase{"ReadExisting", FileAccessMode::Read, true, true, nullptr},
                      ModeCase{"ReadMissing", FileAccessMode::Read, false, false, nullptr},
                      ModeCase{"WriteTruncates", FileAccessMode::Write, true, true, "new"},
                      ModeCase{"WriteCreates", FileAccessMode::Write, false, true, "new"},
                      ModeCase{"AppendExtends", FileAccessMode::Append, true, true, "oldnew"},
                      ModeCase{"AppendCreates", FileAccessMode::Append, false, true, "new"},
                      ModeCase{"CreateNewRefusesExisting", FileAccessMode::CreateNew, true, false, nullptr},
                      ModeCase{"CreateNewCreates", FileAccessMode::CreateNew, false, true, "new"},
                      ModeCase{"UnknownModeReads", static_cast<FileAccessMode>(7), true, true, nullptr}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(NativeFile, CreateNewOnAMissingFileLeavesAnEmptyFile)
{
    test::TempDir dir;
    const std::string path = dir.file("new.bin");
    {
        NativeFile file;
        // No write follows, so the size of 0 below shows that opening alone creates the file.
        ASSERT_TRUE(file.open(path.c_str(), FileAccessMode::CreateNew));
    }
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(NativeFile, UnknownModeDoesNotWrite)
{
    test::TempDir dir;
    const std::string path = dir.file("r.bin");
    ASSERT_TRUE(test::writeFile(path, "abc"));
    NativeFile file;
    ASSERT_TRUE(file.open(path.c_str(), static_cast<FileAccessMode>(7)));
    // Accepts 0 as well as -1: what counts is that no byte is taken. The read after it must still
    // deliver the old contents from the start.
    EXPECT_LE(file.write("zzz", 3), 0);
    char out[3];
    EXPECT_EQ(file.read(out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
}

TEST(NativeFile, ReadsBackWhatWasWritten)
{
    test::TempDir dir;
    const std::string path = dir.file("data.bin");
    std::mt19937 rng(7);
    const std::string bytes = test::randomBytes(rng, 70000);
    {
        NativeFile file;
        ASSERT_TRUE(file.open(path.c_str(), FileAccessMode::Write));
        // Writing in two parts checks that the second goes behind the first and that the position
        // adds up to 70000.
        EXPECT_EQ(file.write(bytes.data(), 50000), 50000);
        EXPECT_EQ(file.write(bytes.data() + 50000, 20000), 20000);
        EXPECT_EQ(file.tell(), 70000);
        // Each write is flushed: the bytes are on disk before the stream closes.
        EXPECT_EQ(test::readFile(path), bytes);
    }

    NativeFile file;
    ASSERT_TRUE(file.open(path.c_str(), FileAccessMode::Read));
    EXPECT_TRUE(file.isNativeFile());
    EXPECT_FALSE(file.isBuffered());
    EXPECT_FALSE(file.isEncrypted());
    std::string back(70000, '\0');
    EXPECT_EQ(file.read(back.data(), 1000), 1000);
    EXPECT_EQ(file.getSize(), 70000);
    EXPECT_EQ(file.tell(), 1000); // getSize keeps the position
    EXPECT_EQ(file.read(back.data() + 1000, 69000), 69000);
    EXPECT_EQ(back, bytes);
    // Having read exactly all 70000 bytes does not yet count as the end. The state changes when a
    // further read finds nothing.
    EXPECT_FALSE(file.isEof());
    EXPECT_EQ(file.read(back.data(), 10), 0);
    EXPECT_TRUE(file.isEof());

    // Seeking back clears the end state. Two bytes are left from 69998, so a read of four delivers
    // two.
    EXPECT_TRUE(file.seek(69998));
    EXPECT_FALSE(file.isEof());
    char tail[4];
    EXPECT_EQ(file.read(tail, 4), 2);
    EXPECT_EQ(std::string(tail, 2), bytes.substr(69998));
    // This offset has its top bit set and would turn negative as a signed 64-bit number, so it is
    // refused.
    EXPECT_FALSE(file.seek(0x8000000000000000ull));
}

TEST(NativeFile, WritesAreFlushedAtOnce)
{
    test::TempDir dir;
    const std::string path = dir.file("log.txt");
    NativeFile file;
    ASSERT_TRUE(file.open(path.c_str(), FileAccessMode::Append));
    EXPECT_EQ(file.write("line\n", 5), 5);
    // The file is still open here, so the bytes must have left the stream's buffer with the write
    // itself.
    EXPECT_EQ(test::readFile(path), "line\n");
}

TEST(NativeFile, FailedOpenAnswersSafely)
{
    test::TempDir dir;
    const std::string existing = dir.file("e.bin");
    ASSERT_TRUE(test::writeFile(existing, "x"));
    // The first value is the access time and the second the modification time, which the first
    // case expects back.
    utimbuf times{1000000, 1234567890};
    ASSERT_EQ(utime(existing.c_str(), &times), 0);

    const struct
    {
        std::string path;
        FileAccessMode mode;
        // The time expected although the open failed: that of the existing file, or 0 where there
        // is none. -1 skips the check, as the test does not set the folder's time.
        int64_t time;
    } cases[] = {{existing, FileAccessMode::CreateNew, 1234567890},
                 {dir.file("missing"), FileAccessMode::Read, 0},
                 {dir.path(), FileAccessMode::Read, -1}, // a directory is not a file
                 {dir.file("no/such/dir/f"), FileAccessMode::Write, 0},
                 {"", FileAccessMode::Read, 0}};
    for (const auto& c : cases) {
        NativeFile file;
        // After a failed open the path is still kept, while read, write, tell and getSize give -1
        // and seek is refused. isEof stays false, so a loop that waits for the end must also check
        // that the file is open.
        EXPECT_FALSE(file.open(c.path.c_str(), c.mode)) << c.path;
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.getPath(), c.path);
        char out[4];
        EXPECT_EQ(file.read(out, 4), -1);
        EXPECT_EQ(file.write("ab", 2), -1);
        EXPECT_FALSE(file.seek(0));
        EXPECT_EQ(file.tell(), -1);
        EXPECT_EQ(file.getSize(), -1);
        EXPECT_FALSE(file.isEof());
        if (c.time >= 0) {
            EXPECT_EQ(file.getModificationTime(), c.time) << c.path;
        }
    }
    // Neither the refused CreateNew nor the write after it touched the existing file.
    EXPECT_EQ(test::readFile(existing), "x");

    // A null path is refused, and without a path the modification time is 0.
    NativeFile never;
    EXPECT_FALSE(never.open(nullptr, FileAccessMode::Read));
    EXPECT_EQ(never.getModificationTime(), 0);
}

TEST(NativeFile, ModificationTimeOfTheOpenFile)
{
    test::TempDir dir;
    const std::string path = dir.file("t.bin");
    ASSERT_TRUE(test::writeFile(path, "x"));
    // Sets a time in the past, so the answer cannot be mistaken for the moment of creation or
    // opening.
    utimbuf times{1000000, 1500000000};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    NativeFile file;
    ASSERT_TRUE(file.open(path.c_str(), FileAccessMode::Read));
    EXPECT_EQ(file.getModificationTime(), 1500000000);
}

TEST(NativeFile, WriteThatNeverReachesTheFileFails)
{
    // A full device takes the bytes into the stream's buffer and refuses them on flush.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    NativeFile file;
    ASSERT_TRUE(file.open("/dev/full", FileAccessMode::Write));
    // The failed flush turns the result into -1, although the stream could take all 3 bytes into
    // its buffer.
    EXPECT_EQ(file.write("abc", 3), -1);
}
