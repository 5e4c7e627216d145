/*
 * Builds pak files with makePak, mounts them as CompressedFileArchive and reads the entries back
 * through File. A test prepares the stored bytes with zlibStream or lzmaBuffer, mount writes them
 * to maps.pak in a temporary directory and opens it, and readEntry returns the contents or a
 * marker for a missing or failing entry. Directory problems show when the archive is mounted,
 * while a damaged entry still opens and fails at its first read. The last tests read after the
 * archive is gone and from several threads at once.
 */
#include "base/io/CompressedFile.h"
#include "base/io/CompressedFileArchive.h"
#include "base/io/LZMAUtil.h"

#include "tests/base/io/ArchiveTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <thread>

namespace
{
// compressBound gives the largest size the result can have. length goes in as the room available
// and comes back as the bytes written, so the string is cut to it afterwards.
std::string zlibStream(const std::string& plain)
{
    uLongf length = compressBound(uLong(plain.size()));
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(plain.data()),
              uLong(plain.size()), 6);
    out.resize(length);
    return out;
}

// LZMAUtil::compress allocates the result and hands it over through out; it is copied into the
// string and then has to be freed here with delete[].
std::string lzmaBuffer(const std::string& plain)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    LZMAUtil::compress(plain.data(), uint32_t(plain.size()), out, length, false);
    std::string bytes(reinterpret_cast<char*>(out), length);
    delete[] out;
    return bytes;
}

// Reads the whole file in uneven pieces; "<fail>" when a read fails.
std::string readAll(File& file)
{
    std::string out;
    // An odd size, so the pieces do not line up with round buffer sizes and the last one is
    // usually partial.
    char buffer[777];
    for (;;) {
        const int32_t n = file.read(buffer, sizeof(buffer));
        // Pieces read before the failure are dropped, so a partly readable entry cannot pass for a
        // good one.
        if (n < 0)
            return "<fail>";
        if (n == 0)
            return out;
        out.append(buffer, size_t(n));
    }
}

std::string readEntry(CompressedFileArchive& archive, const char* path)
{
    std::unique_ptr<File> file(archive.openFile(path));
    return file ? readAll(*file) : "<none>";
}

class PakTest : public ::testing::Test
{
protected:
    // A pak named like the resolver names it: <dir>/maps.pak mounted for <dir>/maps/.
    std::unique_ptr<CompressedFileArchive> mount(const std::string& pak)
    {
        // Has to come before the constructor, which reads the directory. Each call overwrites the
        // same maps.pak.
        EXPECT_TRUE(test::writeFile(dir.file("maps.pak"), pak));
        return std::make_unique<CompressedFileArchive>((dir.path() + "/maps.pak").c_str(),
                                                       (dir.path() + "/maps/").c_str());
    }
    test::TempDir dir;
    // A fixed seed gives the same noise on each run.
    std::mt19937 rng{42};
};
} // namespace

TEST_F(PakTest, EntriesReadBackByTheirFlags)
{
    const std::string text = "<map name=\"map01\">" + std::string(5000, 'w') + "</map>";
    const std::string noise = test::randomBytes(rng, 3000);
    // Bit 0 marks an entry as compressed and bit 1 then picks zlib over LZMA: 1 is LZMA, 3 is
    // zlib, 0 and 2 are stored as they are.
    const std::vector<test::PakRecord> records = {
        {"maps/stored.txt", 0, uint32_t(noise.size()), noise},
        {"maps/bit1only.txt", 2, uint32_t(text.size()), text},  // bit 1 alone: stored
        {"maps/zlib.xml", 3, uint32_t(text.size()), zlibStream(text)},
        {"maps/lzma.xml", 1, uint32_t(text.size()), lzmaBuffer(text)},
        {"maps/otherbits.xml", 0xF00 | 1, uint32_t(text.size()), lzmaBuffer(text)}, // other bits ignored
        {"maps/zlibother.xml", 0xF00 | 3, uint32_t(noise.size()), zlibStream(noise)},
        {"maps/empty", 0, 0, ""},
        {"maps/emptylzma", 1, 0, lzmaBuffer("")},
        {"maps/shorter.txt", 0, 10, noise.substr(0, 20)}, // stored bytes beyond the plain size are not served
    };
    auto archive = mount(test::makePak(records));
    ASSERT_TRUE(archive->isOpen());
    EXPECT_EQ(archive->getNumEntries(), records.size());
    const struct
    {
        const char* path;
        std::string expected;
    } cases[] = {{"stored.txt", noise},      {"bit1only.txt", text}, {"zlib.xml", text},
                 {"lzma.xml", text},         {"otherbits.xml", text}, {"zlibother.xml", noise},
                 {"empty", ""},              {"emptylzma", ""},       {"shorter.txt", noise.substr(0, 10)},
                 {"missing.txt", "<none>"},  {"maps/stored.txt", "<none>"}};
    // Record paths count from the pak's directory and lookups from the mounted one, so
    // maps/stored.txt is found as stored.txt and not under its full record path. fileExists and
    // openFile have to agree on each name.
    for (const auto& c : cases) {
        EXPECT_EQ(archive->fileExists(c.path), c.expected != "<none>") << c.path;
        EXPECT_TRUE(readEntry(*archive, c.path) == c.expected) << c.path;
    }
    EXPECT_EQ(archive->getNumThreadFiles(), 0u) << "the creating thread reads through its own handle";
}

TEST_F(PakTest, FileOperations)
{
    const std::string text = "0123456789abcdefghij";
    auto archive = mount(test::makePak({{"maps/a.txt", 1, uint32_t(text.size()), lzmaBuffer(text)},
                                        {"maps/empty", 0, 0, ""}}));
    std::unique_ptr<File> file(archive->openFile("a.txt"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isOpen());
    EXPECT_FALSE(file->isEncrypted());
    EXPECT_FALSE(file->isNativeFile());
    EXPECT_FALSE(file->isBuffered());
    EXPECT_EQ(file->getModificationTime(), 0);
    // Taken from the record's plain size, so nothing has to be decompressed for it.
    EXPECT_EQ(file->getSize(), 20); // known before the first read
    EXPECT_EQ(file->write("x", 1), -1);
    char buffer[32] = {};
    // A seek before the first read has to survive the loading: from 15, a request for 100 gets the
    // 5 bytes up to 20.
    EXPECT_TRUE(file->seek(15));
    EXPECT_EQ(file->read(buffer, 100), 5); // loads, then reads from the position
    EXPECT_EQ(std::string(buffer, 5), "fghij");
    EXPECT_TRUE(file->isEof());
    EXPECT_EQ(file->read(buffer, 4), 0);
    EXPECT_TRUE(file->seek(1000));
    // Seeking past the end stops at the size.
    EXPECT_EQ(file->tell(), 20);
    EXPECT_TRUE(file->seek(3));
    EXPECT_FALSE(file->isEof());
    EXPECT_EQ(file->read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file->tell(), 7);
    EXPECT_EQ(file->read(nullptr, 1), -1);
    // The position is 7, and 7 + 0xFFFFFFFF wraps to 6 in 32 bits, which would look like a range
    // inside the file. The answer is the 13 bytes left, which fit the buffer.
    EXPECT_EQ(file->read(buffer, 0xFFFFFFFFu), 13); // a huge count cannot wrap past the end

    std::unique_ptr<File> empty(archive->openFile("empty"));
    // An entry without bytes still opens; it is at its end from the start.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getSize(), 0);
    EXPECT_TRUE(empty->isEof());
    EXPECT_EQ(empty->read(buffer, 8), 0);
}

TEST_F(PakTest, KeysFollowThePakDirectory)
{
    std::filesystem::create_directories(dir.file("sub"));
    // Paths are joined to the pak's directory, <dir>/sub. The leading ../ climbs to <dir>/up.txt,
    // while ./x/../ stays in the key as spelled.
    const std::vector<test::PakRecord> records = {
        {"../up.txt", 0, 2, "up"},          // one directory above the pak's own
        {"same.txt", 0, 5, "first"},
        {"./x/../same.txt", 0, 6, "second"}, // not normalised: a different key
        {"same.txt", 0, 6, "shadow"},        // same key again: the first record keeps it
    };
    ASSERT_TRUE(test::writeFile(dir.file("sub/data.pak"), test::makePak(records)));

    // Mounted for the parent directory, the pak at an absolute path.
    CompressedFileArchive parent((dir.path() + "/sub/data.pak").c_str(), (dir.path() + "/").c_str());
    EXPECT_TRUE(parent.fileExists("up.txt"));
    EXPECT_EQ(readEntry(parent, "up.txt"), "up");
    EXPECT_TRUE(parent.fileExists("sub/same.txt"));
    EXPECT_EQ(readEntry(parent, "sub/same.txt"), "first");
    EXPECT_EQ(readEntry(parent, "sub/./x/../same.txt"), "second");
    // Four records but three keys, because the repeated same.txt is dropped.
    EXPECT_EQ(parent.getNumEntries(), 3u);

    // A relative pak path is taken below the mount directory.
    CompressedFileArchive relative("data.pak", (dir.path() + "/sub/").c_str());
    ASSERT_TRUE(relative.isOpen());
    EXPECT_EQ(relative.getPakPath(), dir.path() + "/sub/data.pak");
    EXPECT_EQ(readEntry(relative, "same.txt"), "first");
    // up.txt lies in <dir>, outside the mounted <dir>/sub/, so this archive does not serve it.
    EXPECT_FALSE(relative.fileExists("up.txt"));
    EXPECT_FALSE(relative.fileExists(nullptr));
    EXPECT_EQ(relative.openFile(nullptr), nullptr);
}

TEST_F(PakTest, MissingPakIsNotOpen)
{
    test::ErrorCapture log;
    CompressedFileArchive archive((dir.path() + "/none.pak").c_str(), (dir.path() + "/none/").c_str());
    // An absent pak is not open, whereas one with a broken header counts as open with no entries.
    EXPECT_FALSE(archive.isOpen());
    EXPECT_FALSE(archive.fileExists("a"));
    EXPECT_EQ(archive.openFile("a"), nullptr);
    EXPECT_TRUE(log.errors.empty()) << "a missing candidate is normal";
}

TEST_F(PakTest, UnusableHeaderOrDirectoryGivesAnOpenEmptyArchive)
{
    // Complete, this pak has a 12-byte header, two 512-byte records and two data bytes. The cuts
    // below leave 11 bytes, one short of the header, and 624, where header and directory need
    // 1036.
    const std::string good = test::makePak({{"maps/a.txt", 0, 1, "a"}, {"maps/b.txt", 0, 1, "b"}});
    // 492 characters fill the whole path field, 20 + 492 = 512, and leave no room for a
    // terminating zero.
    std::string unterminated = test::makePak({{"maps/a.txt", 0, 1, "a"}, {std::string(492, 'p'), 0, 1, "b"}});
    const struct
    {
        const char* name;
        std::string pak;
        const char* message;
        bool aServed;
    } cases[] = {
        {"version 2", test::makePak({{"maps/a.txt", 0, 1, "a"}}, 2), "unsupported version 2", false},
        {"empty file", "", "too short for its header", false},
        {"header cut", good.substr(0, 11), "too short for its header", false},
        {"directory cut", good.substr(0, 12 + 512 + 100), "too short for its directory of 2 entries", false},
        // 2^23 + 1 records: 512 x N wraps to 512 in 32 bits.
        {"count wraps in 32 bits", test::makePak({{"maps/a.txt", 0, 1, "a"}}, 1, 0x800001),
         "too short for its directory of 8388609 entries", false},
        {"count near 2^32", test::makePak({{"maps/a.txt", 0, 1, "a"}}, 1, 0xFFFFFFFF), "too short for its directory",
         false},
        {"unterminated path", unterminated, "unterminated path in entry 1", true},
    };
    for (const auto& c : cases) {
        test::ErrorCapture log;
        auto archive = mount(c.pak);
        EXPECT_TRUE(archive->isOpen()) << c.name;
        // A bad path in entry 1 does not take back entry 0, which was read before it; with the
        // other defects nothing is served.
        EXPECT_EQ(archive->fileExists("a.txt"), c.aServed) << c.name;
        EXPECT_FALSE(archive->fileExists("b.txt")) << c.name;
        EXPECT_TRUE(log.contains(c.message)) << c.name << ": " << (log.errors.empty() ? "" : log.errors[0]);
    }
}

TEST_F(PakTest, DamagedEntriesFailTheirReads)
{
    const std::string text(4000, 't');
    const std::string lzma = lzmaBuffer(text);
    std::string badZlib = zlibStream(text);
    // Flips one bit in the middle of the stream, so its start still looks valid.
    badZlib[badZlib.size() / 2] = char(badZlib[badZlib.size() / 2] ^ 0x40);
    std::string badLzma = lzma;
    // An LZMA properties byte has to be below 225 (9 x 5 x 5), so 250 cannot be decoded.
    badLzma[0] = char(250);
    // The offset is 1 GiB, far behind the end of this small pak.
    test::PakRecord beyond{"maps/beyond", 0, 4, "", true, 1u << 30, 4};
    // Offset plus size wraps to 0x100 in 64 bits, which lies inside the file, so comparing the
    // plain sum with the file size would accept it.
    test::PakRecord wrapping{"maps/wrapping", 0, 4, "", true, 0xFFFFFFFFFFFFFF00ull, 0x200};
    // The offset is valid, the first byte after the nine records; the size is what runs past the
    // end.
    test::PakRecord pastEnd{"maps/pastend", 0, 4, "", true, 12 + 512 * 9, 0x7FFFFFFF};
    const std::vector<test::PakRecord> records = {
        {"maps/good", 1, uint32_t(text.size()), lzma},
        {"maps/storedtoolong", 0, 100, "only ten b"},                        // plain size above its stored bytes
        {"maps/zlibcorrupt", 3, uint32_t(text.size()), badZlib},
        {"maps/zlibshort", 3, uint32_t(text.size()) + 1, zlibStream(text)},  // produces fewer bytes than it says
        {"maps/lzmalonger", 1, uint32_t(text.size()) + 1, lzma},
        {"maps/lzmaprops", 1, uint32_t(text.size()), badLzma},
        beyond,
        wrapping,
        pastEnd,
    };
    auto archive = mount(test::makePak(records));
    // Mounting accepts all nine records, since the damage concerns their data and not the
    // directory.
    ASSERT_EQ(archive->getNumEntries(), records.size());
    EXPECT_EQ(readEntry(*archive, "good"), text);
    const struct
    {
        const char* path;
        const char* reason;
    } cases[] = {
        {"storedtoolong", "its size exceeds its stored bytes"}, {"zlibcorrupt", "decompression failed"},
        {"zlibshort", "decompression failed"},                  {"lzmalonger", "decompression failed"},
        {"lzmaprops", "decompression failed"},                  {"beyond", "its data lies outside the archive"},
        {"wrapping", "its data lies outside the archive"},      {"pastend", "its data lies outside the archive"},
    };
    for (const auto& c : cases) {
        test::ErrorCapture log;
        std::unique_ptr<File> file(archive->openFile(c.path));
        ASSERT_NE(file, nullptr) << c.path;
        char buffer[16];
        EXPECT_EQ(file->read(buffer, sizeof(buffer)), -1) << c.path;
        // The failure is remembered: the second read gives -1 again without another log line.
        EXPECT_EQ(file->read(buffer, sizeof(buffer)), -1) << c.path << ": stays failed";
        ASSERT_EQ(log.errors.size(), 1u) << c.path << ": logged once";
        EXPECT_EQ(log.errors[0], std::string("Error: Failed to load '") + "maps/" + c.path + "' from pak archive '" +
                                     dir.path() + "/maps.pak': " + c.reason + ".\n");
    }
}

TEST_F(PakTest, TruncatedPakFailsEntriesWhoseBytesAreGone)
{
    // Larger than the stream's buffer, so the shrink is seen by the reads.
    const std::string a = test::randomBytes(rng, 100000);
    // b's few bytes come last, so cutting 1000 bytes removes all of b and the tail of a.
    const std::string pak = test::makePak({{"maps/a", 0, 100000, a}, {"maps/b", 3, 3, zlibStream("bbb")}});
    // The pak shrinks after the archive read its directory.
    auto archive = mount(pak);
    ASSERT_TRUE(test::writeFile(dir.file("maps.pak"), pak.substr(0, pak.size() - 1000)));
    test::ErrorCapture log;
    EXPECT_EQ(readEntry(*archive, "a"), "<fail>");
    EXPECT_EQ(readEntry(*archive, "b"), "<fail>");
    // One line for each entry.
    EXPECT_EQ(log.errors.size(), 2u);
}

TEST_F(PakTest, EntriesOutliveTheArchive)
{
    const std::string text = "still readable after the archive is gone";
    auto archive = mount(test::makePak({{"maps/a", 3, uint32_t(text.size()), zlibStream(text)}}));
    std::unique_ptr<File> file(archive->openFile("a"));
    ASSERT_NE(file, nullptr);
    // Nothing of the entry has been read yet, so the file itself has to keep what it needs of the
    // pak.
    archive.reset();
    EXPECT_EQ(readAll(*file), text);
}

TEST_F(PakTest, EachFurtherReaderThreadGetsOneHandle)
{
    std::vector<test::PakRecord> records;
    std::vector<std::string> plains;
    for (int i = 0; i < 12; ++i) {
        // The random start hardly compresses and the run of one letter does. Length and letter
        // differ for each entry, so mixed-up contents would show.
        plains.push_back(test::randomBytes(rng, 100 + 50 * i) + std::string(3000, char('a' + i)));
        const std::string& p = plains.back();
        const std::string name = "maps/e" + std::to_string(i);
        // Storage goes round in threes: stored, zlib, LZMA. The threads below also step by three,
        // so each of them reads one kind.
        records.push_back(i % 3 == 0   ? test::PakRecord{name, 0, uint32_t(p.size()), p}
                          : i % 3 == 1 ? test::PakRecord{name, 3, uint32_t(p.size()), zlibStream(p)}
                                       : test::PakRecord{name, 1, uint32_t(p.size()), lzmaBuffer(p)});
    }
    auto archive = mount(test::makePak(records));
    // Opened here, read on other threads: the reading thread's handle is the one used.
    std::vector<std::unique_ptr<File>> files;
    for (int i = 0; i < 12; ++i)
        files.emplace_back(archive->openFile(("e" + std::to_string(i)).c_str()));
    std::string results[12];
    // Each thread uses its own File objects and its own slots of results, so the test needs no
    // lock around them.
    auto reader = [&](int first) {
        for (int i = first; i < 12; i += 3)
            results[i] = readAll(*files[size_t(i)]);
    };
    std::thread a(reader, 1), b(reader, 2);
    // The creating thread reads its share while the other two run, so three readers use the
    // archive at the same time.
    reader(0);
    a.join();
    b.join();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(results[i] == plains[size_t(i)]) << i;
    // One handle for each extra thread, although each read four entries. The count still holds
    // after both have ended.
    EXPECT_EQ(archive->getNumThreadFiles(), 2u);
}
