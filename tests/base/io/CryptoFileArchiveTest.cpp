/*
 * Builds encrypted archives in memory, writes them to a temporary directory, opens them with
 * CryptoFileArchive and checks what is served and what is logged. The bytes go from
 * CryptoArchiveBuilder through write and open to openFile, and readAll collects and deletes the
 * resulting file. Damage comes from fields overridden in the builder or from cutting the built
 * bytes. The fixture's loader must be registered before an archive is opened, and a log capture
 * has to start before that too if messages from opening are to be counted.
 */
#include "base/io/CryptoFileArchive.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "tests/base/io/CryptoArchiveBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The whole content, or "<none>" for no file; deletes the file.
std::string readAll(File* file)
{
    // A missing file becomes ordinary text, so a comparison with the expected content fails, or
    // passes where no file is expected, without touching a null pointer.
    if (file == nullptr)
        return "<none>";
    std::string bytes;
    char buffer[1000];
    // Both 0 and a negative result end the loop, so a failed read shows up as missing bytes in the
    // caller's comparison.
    for (int32_t n; (n = file->read(buffer, sizeof(buffer))) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    delete file;
    return bytes;
}

// Archives are opened through the global file manager, which serves absolute paths here.
class CryptoFileArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_loader = new NativeFileLoader("", "", 10);
        FileManager::getInstance().addLoader(m_loader);
    }
    void TearDown() override
    {
        // The fixture owns the loader. It leaves the global manager before it is deleted, or the
        // manager would keep a dangling pointer into the next test.
        FileManager::getInstance().removeLoader(m_loader);
        delete m_loader;
    }

    std::string write(const std::string& bytes, const std::string& name = "data.bxa")
    {
        // The default name is the same for each call, so in a loop a new archive replaces the file
        // of the previous pass, whose archive object has gone out of scope by then.
        const std::string path = m_dir.file(name);
        // Not an ASSERT: those return without a value, which a function returning a string cannot
        // do.
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }

    static std::unique_ptr<CryptoFileArchive> open(const std::string& path,
                                                   const test::CryptoArchiveKeys& keys = test::TestArchiveKeys)
    {
        return std::make_unique<CryptoFileArchive>(path.c_str(), keys.keyWord1, keys.keyWord2, 128,
                                                   keys.aesKeyString);
    }

    std::unique_ptr<CryptoFileArchive> build(const test::CryptoArchiveBuilder& builder)
    {
        // Opens with TestArchiveKeys whatever keys the builder enciphered with;
        // WrongKeysFindNothing gets its mismatch this way.
        return open(write(builder.build()));
    }

    test::TempDir m_dir;
    NativeFileLoader* m_loader = nullptr;
};

// 0x40000 and 0x60000 show that the format is chosen by range: the first is AES like 0x50001, the
// last has the split count like 0x50003.
const uint32_t AllVersions[] = {0x40000, test::AesVersion, test::BlockCipherVersion, test::SplitCountVersion, 0x60000};
// This pair also covers both header forms: a single count at 104, and two counts at 104 and 108
// that must be added.
const uint32_t OneVersionPerCipher[] = {test::AesVersion, test::SplitCountVersion};
} // namespace

// Sizes around both block lengths, paths with directories, spaces and UTF-8, opened in
// reverse order and twice: every open deciphers from the cipher's initial state.
TEST_F(CryptoFileArchiveTest, ServesEveryEntryOfEachVersion)
{
    // A fixed seed, so a failure comes back with the same contents.
    std::mt19937 rng(107);
    // Padding is never empty: 0 bytes are stored as one pad block, 8 bytes as 16 with either
    // cipher, and 16 bytes as 32 with AES but 24 with the block cipher.
    const size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 100, 4096, 70001};
    for (const uint32_t version : AllVersions) {
        SCOPED_TRACE(version);
        test::CryptoArchiveBuilder builder(version);
        std::vector<std::pair<std::string, std::string>> entries;
        for (size_t i = 0; i < std::size(sizes); ++i) {
            // The index is part of the path to keep paths unique, because a duplicate would be
            // hidden by the earlier entry.
            const std::string path = i % 3 == 0   ? "file" + std::to_string(i) + ".bin"
                                     : i % 3 == 1 ? "dir/sub dir/f" + std::to_string(i) + ".xml"
                                                  : "Gr\xc3\xbc\xc3\x9f" + std::to_string(i) + "/x";
            entries.emplace_back(path, test::randomBytes(rng, sizes[i]));
            builder.add(path, entries.back().second);
        }
        test::LogCapture log;
        std::unique_ptr<CryptoFileArchive> archive = build(builder);
        ASSERT_TRUE(archive->isOpen());
        EXPECT_EQ(archive->getNumEntries(), entries.size());
        for (int pass = 0; pass < 2; ++pass) {
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                EXPECT_TRUE(archive->fileExists(it->first.c_str()));
                File* file = archive->openFile(it->first.c_str());
                ASSERT_NE(file, nullptr) << it->first;
                EXPECT_TRUE(file->isEncrypted());
                EXPECT_FALSE(file->isNativeFile());
                // The size is the plain one from the record, not the padded size stored: 7 for the
                // entry of 7 bytes, which takes 16 or 8 in the archive.
                EXPECT_EQ(file->getSize(), static_cast<int64_t>(it->second.size()));
                EXPECT_EQ(file->tell(), 0);
                // This must be the last use of the file, since readAll deletes it. EXPECT_TRUE
                // instead of EXPECT_EQ keeps up to 70,001 random bytes out of a failure message.
                EXPECT_TRUE(readAll(file) == it->second) << it->first;
            }
        }
        EXPECT_TRUE(log.errors.empty());
    }
}

// Records of other types still take their 512 bytes: the entries after them are found.
TEST_F(CryptoFileArchiveTest, FirstOfDuplicatePathsWinsAndOtherTypesAreSkipped)
{
    for (const uint32_t version : OneVersionPerCipher) {
        SCOPED_TRACE(version);
        test::CryptoArchiveBuilder builder(version);
        builder.add("x", "first");
        builder.add("dir", "a directory record", 2);
        builder.add("x", "second");
        builder.add("none", "type zero", 0);
        builder.add("after", "after the skipped records");
        std::unique_ptr<CryptoFileArchive> archive = build(builder);
        ASSERT_TRUE(archive->isOpen());
        // Two of five records count: the second "x" is hidden by the first, and types 2 and 0 are
        // not served.
        EXPECT_EQ(archive->getNumEntries(), 2u);
        EXPECT_EQ(readAll(archive->openFile("x")), "first");
        EXPECT_EQ(readAll(archive->openFile("after")), "after the skipped records");
        EXPECT_FALSE(archive->fileExists("dir"));
        EXPECT_FALSE(archive->fileExists("none"));
        EXPECT_EQ(archive->openFile("dir"), nullptr);
    }
}

TEST_F(CryptoFileArchiveTest, PathsCompareByteForByte)
{
    test::CryptoArchiveBuilder builder(test::BlockCipherVersion);
    builder.add("Data/Settings.xml", "<settings/>");
    std::unique_ptr<CryptoFileArchive> archive = build(builder);
    ASSERT_TRUE(archive->isOpen());
    EXPECT_TRUE(archive->fileExists("Data/Settings.xml"));
    // Each miss is one change away from the stored path: letter case, separator, a leading or
    // doubled slash, a character less, a space more. None may be normalised into a hit, and
    // neither a directory prefix nor an empty path is an entry.
    const char* misses[] = {"data/settings.xml", "DATA/SETTINGS.XML", "Data\\Settings.xml", "/Data/Settings.xml",
                            "Data//Settings.xml", "Data/Settings.xm", "Data/Settings.xml ", "", "Data"};
    for (const char* miss : misses) {
        EXPECT_FALSE(archive->fileExists(miss)) << miss;
        EXPECT_EQ(archive->openFile(miss), nullptr) << miss;
    }
    EXPECT_FALSE(archive->fileExists(nullptr));
    EXPECT_EQ(archive->openFile(nullptr), nullptr);
}

// The record is in the directory, so the entry exists, but its data cannot be read.
TEST_F(CryptoFileArchiveTest, EntryDataPastTheEndGivesNoFile)
{
    for (const uint32_t version : OneVersionPerCipher) {
        SCOPED_TRACE(version);
        // The cipher's block length, 16 for AES and 8 otherwise; the sizes below are multiples of
        // it, so that the range check is what refuses them and not the check for ragged sizes.
        const uint64_t block = version <= test::AesVersion ? 16 : 8;
        // Three records; the data of "good" (16 bytes and a pad block) starts at 512 + 1536.
        const uint64_t goodOffset = 512 + 3 * 512;
        const uint64_t goodStored = 16 + block;
        // "bad" and "last" hold block - 1 bytes and one pad byte, so one block each. With AES that
        // gives 2048 + 32 + 32 = 2112, with the block cipher 2048 + 24 + 16 = 2088.
        const uint64_t fileSize = goodOffset + goodStored + 2 * block;
        // The wrapping cases defeat a plain test of offset + size against the file size. With a
        // block of 16, an offset of 2^64 - 16 plus 16 is 0, and 2048 plus a size of 2^64 - 16 is
        // 2032, both of which look as if they were inside the file. The overlong stored size ends
        // exactly one block past the end.
        const struct
        {
            const char* name;
            std::optional<uint64_t> offset;
            std::optional<uint64_t> stored;
        } cases[] = {
            {"one block past the end", fileSize - block + block, block},
            {"at the end", fileSize, block},
            {"offset wraps", UINT64_MAX - block + 1, block},
            {"size wraps", goodOffset, UINT64_MAX - block + 1},
            {"stored size too long", goodOffset, fileSize - goodOffset + block},
            {"offset near 2^64", uint64_t(1) << 63, block},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            test::CryptoArchiveBuilder builder(version);
            builder.add("good", std::string(16, 'g'));
            test::CryptoArchiveBuilder::Entry& bad = builder.add("bad", std::string(block - 1, 'b'));
            bad.dataOffset = c.offset;
            bad.storedSize = c.stored;
            builder.add("last", std::string(block - 1, 'l'));
            const std::string bytes = builder.build();
            // The offsets in the table were computed by hand, so they only mean what they say if
            // the builder laid the file out the same way.
            ASSERT_EQ(bytes.size(), fileSize);
            test::LogCapture log;
            std::unique_ptr<CryptoFileArchive> archive = open(write(bytes));
            ASSERT_TRUE(archive->isOpen());
            // Either point of refusal is accepted, but dropping the record early is right only for
            // a stored size above 32 bits, as in "size wraps".
            if (!archive->fileExists("bad")) {
                // Sizes no cipher call can take are refused with the directory.
                EXPECT_GT(*c.stored, uint64_t(UINT32_MAX));
                EXPECT_FALSE(log.errors.empty());
            } else {
                EXPECT_EQ(archive->openFile("bad"), nullptr);
                ASSERT_EQ(log.errors.size(), 1u);
                EXPECT_NE(log.errors[0].find("past the end"), std::string::npos) << log.errors[0];
            }
            // A bad record must not affect its neighbours, before or after it in the directory,
            // nor leave the shared file or cipher in a state that spoils later reads.
            EXPECT_EQ(readAll(archive->openFile("good")), std::string(16, 'g'));
            EXPECT_EQ(readAll(archive->openFile("last")), std::string(block - 1, 'l'));
        }
    }
}

// An archive cut short in the data of its last entry.
TEST_F(CryptoFileArchiveTest, TruncatedEntryDataGivesNoFile)
{
    for (const uint32_t version : OneVersionPerCipher) {
        SCOPED_TRACE(version);
        test::CryptoArchiveBuilder builder(version);
        builder.add("first", "complete");
        builder.add("second", std::string(40, 's'));
        std::string bytes = builder.build();
        // One byte is enough: the 40 bytes of "second" are stored as 48 with either cipher, and
        // now only 47 remain. "first" lies before the cut and is whole.
        bytes.resize(bytes.size() - 1);
        test::LogCapture log;
        std::unique_ptr<CryptoFileArchive> archive = open(write(bytes));
        ASSERT_TRUE(archive->isOpen());
        EXPECT_EQ(archive->openFile("second"), nullptr);
        EXPECT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(readAll(archive->openFile("first")), "complete");
    }
}

// A plain size above what deciphering yields would hand out bytes that were never part
// of the entry (or lie past the buffer); such entries are refused. Smaller plain sizes
// cut the entry.
TEST_F(CryptoFileArchiveTest, PlainSizeBeyondTheDecipheredDataIsRefused)
{
    for (const uint32_t version : OneVersionPerCipher) {
        SCOPED_TRACE(version);
        // 11 bytes, stored in 16 with either cipher.
        const std::string plain = "abcdefghijk";
        // 12 is one byte more than the entry has, 16 equals the stored size and so would pass a
        // check against that alone, and 17 exceeds even the stored size. A plain size of 0 is
        // valid and gives an empty file, not a missing one.
        const struct
        {
            uint32_t plainSize;
            const char* expected;
        } cases[] = {
            {11, "abcdefghijk"}, {4, "abcd"}, {0, ""}, {12, nullptr}, {16, nullptr}, {17, nullptr},
            {UINT32_MAX, nullptr},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.plainSize);
            test::CryptoArchiveBuilder builder(version);
            builder.add("entry", plain).plainSize = c.plainSize;
            test::LogCapture log;
            std::unique_ptr<CryptoFileArchive> archive = build(builder);
            ASSERT_TRUE(archive->isOpen());
            File* file = archive->openFile("entry");
            if (c.expected == nullptr) {
                EXPECT_EQ(file, nullptr);
                ASSERT_EQ(log.errors.size(), 1u);
                // The message gives the length without the 5 pad bytes, so the limit is what the
                // cipher returned and not the 16 bytes stored.
                EXPECT_NE(log.errors[0].find("deciphers to 11"), std::string::npos) << log.errors[0];
            } else {
                ASSERT_NE(file, nullptr);
                EXPECT_EQ(file->getSize(), c.plainSize);
                EXPECT_EQ(readAll(file), c.expected);
                EXPECT_TRUE(log.errors.empty());
            }
        }
    }
}

// With a pad count that is not valid, the cipher writes nothing of the last block: its
// bytes are not the entry's, however large the plain size claims it is.
TEST_F(CryptoFileArchiveTest, LastBlockWithABadPadIsNotServed)
{
    for (const uint32_t version : OneVersionPerCipher) {
        SCOPED_TRACE(version);
        const bool aes = version <= test::AesVersion;
        const uint32_t block = aes ? 16 : 8;
        // Two blocks whose last byte is no pad count.
        const std::string stored =
            test::encipherBlocks(aes, test::TestArchiveKeys, std::string(2 * block - 1, 'q') + '\x7f');
        test::CryptoArchiveBuilder builder(version);
        test::CryptoArchiveBuilder::Entry& first = builder.add("first block", "");
        first.enciphered = stored;
        // Exactly the part that deciphers, so this entry is served although its last block is bad.
        first.plainSize = block;
        test::CryptoArchiveBuilder::Entry& both = builder.add("both blocks", "");
        both.enciphered = stored;
        // What the entry would hold if the last byte were a pad count of 1: 31 bytes with AES, 15
        // with the block cipher. Only one block is deciphered, so it is refused.
        both.plainSize = 2 * block - 1;
        test::LogCapture log;
        std::unique_ptr<CryptoFileArchive> archive = build(builder);
        ASSERT_TRUE(archive->isOpen());
        EXPECT_EQ(readAll(archive->openFile("first block")), std::string(block, 'q'));
        EXPECT_EQ(archive->openFile("both blocks"), nullptr);
        EXPECT_EQ(log.errors.size(), 1u);
    }
}

// Records that cannot describe an entry are dropped when the directory is read, with a
// message; the others are served.
TEST_F(CryptoFileArchiveTest, DamagedRecordsAreSkipped)
{
    for (const uint32_t version : OneVersionPerCipher) {
        SCOPED_TRACE(version);
        const uint64_t block = version <= test::AesVersion ? 16 : 8;
        test::CryptoArchiveBuilder builder(version);
        // Even an empty entry has a pad block, so a stored size of 0 cannot occur in a sound
        // record.
        builder.add("zero stored", "x").storedSize = 0;
        builder.add("half block", "x").storedSize = block / 2;
        // Longer than one block but not a whole number of them: 20 with AES, 12 with the block
        // cipher.
        builder.add("ragged", "x").storedSize = block + 4;
        // A multiple of both block lengths, but one above the largest 32-bit value; cut to 32 bits
        // it would become 0.
        builder.add("huge", "x").storedSize = uint64_t(1) << 32;
        // The path field runs from 40 to the end of the 512-byte record. 472 characters fill it
        // and leave no room for the terminator, while 471 leave one zero byte and are accepted.
        builder.add(std::string(472, 'p'), "unterminated path");
        builder.add(std::string(471, 'p'), "longest path");
        builder.add("good", "still served");
        test::LogCapture log;
        std::unique_ptr<CryptoFileArchive> archive = build(builder);
        ASSERT_TRUE(archive->isOpen());
        EXPECT_EQ(archive->getNumEntries(), 2u);
        EXPECT_EQ(readAll(archive->openFile("good")), "still served");
        EXPECT_EQ(readAll(archive->openFile(std::string(471, 'p').c_str())), "longest path");
        // One message for the whole directory with the number of dropped records, not one for
        // each.
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("5 damaged"), std::string::npos) << log.errors[0];
    }
}

TEST_F(CryptoFileArchiveTest, OpenedEntryOutlivesItsArchive)
{
    for (const uint32_t version : OneVersionPerCipher) {
        test::CryptoArchiveBuilder builder(version);
        builder.add("keep", "kept after the archive is gone");
        std::unique_ptr<CryptoFileArchive> archive = build(builder);
        File* file = archive->openFile("keep");
        ASSERT_NE(file, nullptr);
        // The file is used only after this, so it must hold its deciphered bytes itself and not
        // reach back into the archive.
        archive.reset();
        EXPECT_TRUE(file->isEncrypted());
        // Skips "kept " and shows that the file can still be positioned, not just read from the
        // start.
        EXPECT_TRUE(file->seek(5));
        EXPECT_EQ(readAll(file), "after the archive is gone");
    }
}

TEST_F(CryptoFileArchiveTest, ArchiveThatCannotBeOpenedServesNothing)
{
    test::LogCapture log;
    std::unique_ptr<CryptoFileArchive> archive = open(m_dir.file("missing.bxa"));
    EXPECT_FALSE(archive->isOpen());
    EXPECT_FALSE(archive->fileExists("x"));
    EXPECT_EQ(archive->openFile("x"), nullptr);
    // Only the failed opening is logged; the two lookups on the closed archive add nothing.
    EXPECT_EQ(log.errors.size(), 1u);
}

// No directory to read: the archive opens empty, even when the file ends after the
// header's fields.
TEST_F(CryptoFileArchiveTest, ArchiveWithoutEntriesOpensEmpty)
{
    for (const uint32_t version : OneVersionPerCipher) {
        SCOPED_TRACE(version);
        test::CryptoArchiveBuilder builder(version);
        const std::string bytes = builder.build();
        // 112 is the end of the field at 108, the least a header needs. The rest of its 512 bytes
        // may be missing when no directory follows.
        for (const size_t size : {bytes.size(), size_t(112)}) {
            test::LogCapture log;
            std::unique_ptr<CryptoFileArchive> archive = open(write(bytes.substr(0, size)));
            EXPECT_TRUE(archive->isOpen());
            EXPECT_EQ(archive->getNumEntries(), 0u);
            EXPECT_FALSE(archive->fileExists(""));
            EXPECT_EQ(archive->openFile("x"), nullptr);
            // An empty archive is not an error, unlike one whose records all turn out unreadable,
            // which WrongKeysFindNothing expects to be logged.
            EXPECT_TRUE(log.errors.empty());
        }
    }
}

// Headers that do not fit the file: the archive is not open and says why.
TEST_F(CryptoFileArchiveTest, DamagedHeadersAreRefused)
{
    test::CryptoArchiveBuilder three(test::SplitCountVersion);
    three.add("a", "1");
    three.add("b", "2");
    three.add("c", "3");
    const std::string good = three.build();
    test::CryptoArchiveBuilder aesThree(test::AesVersion);
    aesThree.add("a", "1");
    aesThree.add("b", "2");
    aesThree.add("c", "3");
    const std::string aesGood = aesThree.build();

    // One real record with false counts. The second count reaches the file only in versions above
    // BlockCipherVersion; for the others the builder ignores it.
    const auto withCounts = [](uint32_t version, uint32_t count, uint32_t further) {
        test::CryptoArchiveBuilder builder(version);
        builder.add("a", "1");
        builder.setCounts(count, further);
        return builder.build();
    };
    // Counts have to be added and multiplied in more than 32 bits. Twice 0x80000000 would wrap to
    // 0 and open as an empty archive, and 2 + UINT32_MAX would wrap to 1 and match the one real
    // record. For AES, 2^22 records of 512 bytes make 2^31, one more than a signed 32-bit length
    // can hold.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty file", "", "too short"},
        {"ends inside the header", good.substr(0, 100), "too short"},
        {"ends before the count at 108", good.substr(0, 110), "too short"},
        {"directory cut short", good.substr(0, 512 + 2 * 512 + 100), "entries, more than"},
        {"directory of an AES archive cut short", aesGood.substr(0, 512 + 3 * 512 - 16), "entries, more than"},
        {"header only, entries listed", good.substr(0, 512), "entries, more than"},
        {"count beyond the file", withCounts(test::BlockCipherVersion, 2, 0), "entries, more than"},
        {"largest count", withCounts(test::BlockCipherVersion, UINT32_MAX, 0), "entries, more than"},
        {"counts that wrap to 0 in 32 bits", withCounts(test::SplitCountVersion, 0x80000000u, 0x80000000u),
         "entries, more than"},
        {"counts that wrap to 1 in 32 bits", withCounts(test::SplitCountVersion, 2, UINT32_MAX), "entries, more than"},
        {"AES directory above 2 GB", withCounts(test::AesVersion, 1u << 22, 0), "entries, more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        std::unique_ptr<CryptoFileArchive> archive = open(write(c.bytes));
        EXPECT_FALSE(archive->isOpen());
        EXPECT_FALSE(archive->fileExists("a"));
        EXPECT_EQ(archive->openFile("a"), nullptr);
        // Exactly one message, so the failed lookups above stay silent and the reason for the
        // refusal is not buried.
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find(c.message), std::string::npos) << log.errors[0];
    }
}

// Other keys decipher the directory to noise: nothing matches, and the log says so.
TEST_F(CryptoFileArchiveTest, WrongKeysFindNothing)
{
    for (const uint32_t version : AllVersions) {
        SCOPED_TRACE(version);
        test::CryptoArchiveBuilder builder(version, test::OtherArchiveKeys);
        for (int i = 0; i < 20; ++i)
            builder.add("entry" + std::to_string(i), "data");
        test::LogCapture log;
        std::unique_ptr<CryptoFileArchive> archive = build(builder);
        // The header is not enciphered, so version and counts still read correctly and the archive
        // opens; only the directory is noise.
        ASSERT_TRUE(archive->isOpen());
        EXPECT_EQ(archive->getNumEntries(), 0u);
        EXPECT_EQ(archive->openFile("entry0"), nullptr);
        // The noise gives a single summary, however many of the 20 records are unreadable.
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("no readable file entries"), std::string::npos) << log.errors[0];
    }
}

// Without an AES key, the versions that need one are refused; the others still open.
TEST_F(CryptoFileArchiveTest, AesVersionWithoutAKeyIsRefused)
{
    for (const uint32_t version : AllVersions) {
        SCOPED_TRACE(version);
        test::CryptoArchiveBuilder builder(version);
        builder.add("a", "content");
        const std::string path = write(builder.build());
        test::LogCapture log;
        // The key words are still passed, so the versions with the block cipher have all they
        // need; only the AES key is absent.
        CryptoFileArchive archive(path.c_str(), test::TestArchiveKeys.keyWord1, test::TestArchiveKeys.keyWord2, 128,
                                  nullptr);
        EXPECT_EQ(archive.isOpen(), !builder.isAes());
        EXPECT_EQ(readAll(archive.openFile("a")), builder.isAes() ? "<none>" : "content");
        EXPECT_EQ(log.errors.size(), builder.isAes() ? 1u : 0u);
    }
}

// Entry reads share the archive file and the cipher; the archive's lock keeps them apart.
TEST_F(CryptoFileArchiveTest, ConcurrentOpensServeTheirOwnEntries)
{
    for (const uint32_t version : OneVersionPerCipher) {
        SCOPED_TRACE(version);
        std::mt19937 rng(9);
        test::CryptoArchiveBuilder builder(version);
        std::vector<std::string> contents;
        for (int i = 0; i < 16; ++i) {
            // Sizes from 100 to 5155 bytes, all different, so an entry mixed up with another shows
            // in its length as well as in its bytes.
            contents.push_back(test::randomBytes(rng, 100 + 337 * static_cast<size_t>(i)));
            builder.add("e" + std::to_string(i), contents.back());
        }
        std::unique_ptr<CryptoFileArchive> archive = build(builder);
        ASSERT_TRUE(archive->isOpen());
        std::vector<std::thread> threads;
        // One counter for each thread, so they need no lock. They are separate int objects; the
        // packed bits of a vector<bool> would not be.
        std::vector<int> wrong(4, 0);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int k = 0; k < 64; ++k) {
                    // 5 and 16 have no common factor, so 64 steps visit each entry four times. The
                    // threads start at entries 0, 7, 14 and 5 and thus mostly ask for different
                    // ones at the same time.
                    const int i = (t * 7 + k * 5) % 16;
                    if (readAll(archive->openFile(("e" + std::to_string(i)).c_str())) != contents[i])
                        ++wrong[t];
                }
            });
        }
        // The counters may be read only after the joins, and the archive, which the threads use by
        // reference, must outlive them.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong, std::vector<int>(4, 0));
    }
}
