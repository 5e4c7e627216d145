/*
 * Builds real archives with Python's zipfile module or the zip tool and checks which names
 * ZIPFileArchive knows and which bytes it serves. fileExists and openFile are tested as separate
 * answers: hidden or encrypted entries are found by name, yet opening them gives null. A
 * successful openFile returns a File that the caller owns. Where archives are damaged or sizes
 * forged, the test patches the finished file's bytes before opening it, and captured log errors
 * tell a reported refusal from a silent one.
 */
#include "base/io/ZIPFile.h"
#include "base/io/ZIPFileArchive.h"

#include "tests/base/io/ArchiveTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>

namespace
{
// Reads from the current position with one call for the whole size, so the file must be freshly
// opened. An empty file skips the read, and a short one yields a marker that no expected content
// equals.
std::string readAll(File& file)
{
    std::string out(size_t(file.getSize()), '\0');
    if (!out.empty() && file.read(out.data(), uint32_t(out.size())) != int32_t(out.size()))
        return "<short>";
    return out;
}

// The marker for a null file keeps a missing entry apart from an empty one, which gives an empty
// string. The tables below also use it as an expected value.
std::string readEntry(ZIPFileArchive& archive, const char* path)
{
    std::unique_ptr<File> file(archive.openFile(path));
    return file ? readAll(*file) : "<none>";
}

// The test framework creates a new fixture for each test, so the temporary directory and its
// archive are not shared between them.
class ZipTest : public ::testing::Test
{
protected:
    // Runs a Python script with the zip path as its argument; zipfile writes the archive.
    bool python(const std::string& script)
    {
        const std::string file = dir.file("make.py");
        // Mode 'w' replaces an existing archive, so a test can call this again. The close at the
        // end is what writes the central directory, without which the file could not be opened.
        if (!test::writeFile(file, "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + script +
                                       "z.close()\n"))
            return false;
        // Starts as a failure, so that a code that was not filled in does not pass for success.
        int code = -1;
        test::runCommand(test::python() + " '" + file + "' '" + zipPath() + "' 2>&1", &code);
        return code == 0;
    }
    std::string zipPath() const { return dir.file("data.zip"); }
    test::TempDir dir;
};
} // namespace

TEST_F(ZipTest, ZipToolArchiveServesEveryFileAndSkipsDirectories)
{
    if (!test::haveTool("zip") || !test::haveTool("unzip"))
        GTEST_SKIP() << "zip/unzip missing";
    std::mt19937 rng(17);
    namespace fs = std::filesystem;
    const std::string src = dir.file("src");
    fs::create_directories(src + "/dir/deeper");
    // Enough files and bytes that minizip's reads cross the 32 KB buffer many times.
    std::map<std::string, std::string> files = {{"dir/a.txt", "alpha\n"},
                                                {"dir/deeper/b.xml", std::string(70000, 'b') + "<end/>"},
                                                {"noise.bin", test::randomBytes(rng, 100000)},
                                                {"empty.txt", ""}};
    for (int i = 0; i < 150; ++i)
        files["many/f" + std::to_string(i) + ".dat"] = test::randomBytes(rng, size_t(rng() % 900));
    // The directory must exist before the loop below writes the files named many/f0.dat and so on.
    fs::create_directories(src + "/many");
    for (const auto& [name, bytes] : files)
        ASSERT_TRUE(test::writeFile(src + "/" + name, bytes));
    int code = -1;
    // The second zip call updates empty.txt in place with storing instead of compression, so the
    // number of entries stays the same.
    test::runCommand("cd '" + src + "' && zip -q -r '" + zipPath() + "' . -x '.*' && zip -q -0 '" + zipPath() +
                         "' empty.txt",
                     &code);
    ASSERT_EQ(code, 0);

    ZIPFileArchive archive(zipPath().c_str(), true);
    ASSERT_TRUE(archive.isOpen());
    EXPECT_TRUE(archive.isIndexed());
    // The map holds files alone, so equality means that the directory entries were left out.
    EXPECT_EQ(archive.getNumIndexedEntries(), files.size());
    for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(archive.fileExists(name.c_str())) << name;
        EXPECT_TRUE(readEntry(archive, name.c_str()) == bytes) << name;
    }
    // unzip's own listing: the directories are there, but not in the index.
    std::istringstream listing(test::runCommand("unzip -Z1 '" + zipPath() + "'", &code));
    ASSERT_EQ(code, 0);
    int directories = 0;
    // A trailing slash marks a directory in the listing; such a name must not be found, and any
    // other must be.
    for (std::string name; std::getline(listing, name);) {
        const bool isDirectory = name.back() == '/';
        directories += isDirectory;
        EXPECT_EQ(archive.fileExists(name.c_str()), !isDirectory) << name;
    }
    // The three are dir/, dir/deeper/ and many/. The count proves that the loop really met
    // directories.
    EXPECT_EQ(directories, 3);
    EXPECT_FALSE(archive.fileExists("dir/"));
    EXPECT_EQ(archive.openFile("dir/"), nullptr);
    EXPECT_FALSE(archive.fileExists("DIR/A.TXT")) << "names compare exactly";
    EXPECT_EQ(archive.openFile("missing"), nullptr);
}

TEST_F(ZipTest, PythonZipfileEntries)
{
    // The two names sit on either side of the length limit: 2047 bytes are still served, 2048 are
    // not found at all.
    const std::string name2047(2047, 'n');
    const std::string name2048(2048, 'm');
    ASSERT_TRUE(python("z.writestr('stored.txt', 'plain', zipfile.ZIP_STORED)\n"
                       "z.writestr('deflated.txt', 'x' * 100000, zipfile.ZIP_DEFLATED)\n"
                       "z.writestr('empty', b'')\n"
                       "z.writestr('" + name2047 + "', 'long')\n"
                       "z.writestr('" + name2048 + "', 'too long')\n"
                       "import warnings; warnings.simplefilter('ignore')\n"
                       "z.writestr('twice.txt', 'first')\n"
                       "z.writestr('twice.txt', 'second')\n"
                       "with z.open('big64.bin', 'w', force_zip64=True) as f: f.write(b'64' * 5000)\n"));
    ZIPFileArchive archive(zipPath().c_str(), true);
    ASSERT_TRUE(archive.isOpen());
    // zipfile stores both entries called twice.txt, and the lookup has to give the first one. The
    // forced ZIP64 entry is small, just 10000 bytes, but carries the extended header fields.
    const struct
    {
        std::string name;
        std::string expected;
    } cases[] = {{"stored.txt", "plain"},       {"deflated.txt", std::string(100000, 'x')},
                 {"empty", ""},                 {name2047, "long"},
                 {name2048, "<none>"},          {"twice.txt", "first"},
                 {"big64.bin", [] {
                      std::string s;
                      for (int i = 0; i < 5000; ++i)
                          s += "64";
                      return s;
                  }()}};
    for (const auto& c : cases) {
        EXPECT_EQ(archive.fileExists(c.name.c_str()), c.expected != "<none>") << c.name.substr(0, 20);
        EXPECT_TRUE(readEntry(archive, c.name.c_str()) == c.expected) << c.name.substr(0, 20);
    }
    // An empty entry must come back as an open file of size 0 and not as null.
    std::unique_ptr<File> empty(archive.openFile("empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isOpen());
    EXPECT_EQ(empty->getSize(), 0);
}

TEST_F(ZipTest, HiddenEntriesOfDosLikeHostsAreRefused)
{
    // (host system, external attributes): hidden counts only where the bits are DOS attributes.
    const struct
    {
        const char* name;
        int host;
        // The hidden bit is 0x02, which 0x22 contains as well. The Unix and OS/2 entries carry it
        // too but are served, because their host is not among those checked.
        uint32_t attributes;
        bool refused;
    } cases[] = {{"dos.txt", 0, 0x02, true},           {"mac.txt", 7, 0x22, true},
                 {"ntfs.txt", 11, 0x02, true},         {"vfat.txt", 14, 0x02, true},
                 {"unix.txt", 3, 0x81A40002u, false},  {"dosplain.txt", 0, 0x20, false},
                 {"readonly.txt", 0, 0x01, false},     {"os2.txt", 6, 0x02, false}};
    std::string script;
    for (const auto& c : cases)
        script += "i = zipfile.ZipInfo('" + std::string(c.name) + "'); i.create_system = " + std::to_string(c.host) +
                  "; i.external_attr = " + std::to_string(c.attributes) + "\nz.writestr(i, 'content')\n";
    ASSERT_TRUE(python(script));
    ZIPFileArchive archive(zipPath().c_str(), true);
    ASSERT_TRUE(archive.isOpen());
    for (const auto& c : cases) {
        // A new capture per entry keeps the error count of one case out of the next.
        test::ErrorCapture log;
        // Hidden entries stay in the index; the refusal comes when they are opened.
        EXPECT_TRUE(archive.fileExists(c.name)) << c.name;
        std::unique_ptr<File> file(archive.openFile(c.name));
        EXPECT_EQ(file == nullptr, c.refused) << c.name;
        if (c.refused) {
            ASSERT_EQ(log.errors.size(), 1u) << c.name;
            EXPECT_EQ(log.errors[0], "Error: Hidden files are not allowed '" + std::string(c.name) + "'\n.");
        } else {
            EXPECT_TRUE(log.errors.empty()) << c.name;
            EXPECT_EQ(readAll(*file), "content");
        }
    }
}

TEST_F(ZipTest, EncryptedEntriesAreIndexedButNotServed)
{
    if (!test::haveTool("zip"))
        GTEST_SKIP() << "zip missing";
    ASSERT_TRUE(test::writeFile(dir.file("secret.txt"), "top secret"));
    ASSERT_TRUE(test::writeFile(dir.file("open.txt"), "public"));
    int code = -1;
    // The first call creates the archive with an encrypted entry, the second adds a plain one to
    // it, so both kinds share one directory.
    test::runCommand("cd '" + dir.path() + "' && zip -q -P pw data.zip secret.txt && zip -q data.zip open.txt", &code);
    ASSERT_EQ(code, 0);
    ZIPFileArchive archive(zipPath().c_str(), true);
    test::ErrorCapture log;
    EXPECT_TRUE(archive.fileExists("secret.txt"));
    EXPECT_EQ(archive.openFile("secret.txt"), nullptr);
    // Unlike a hidden entry, an encrypted one is refused without a message.
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(readEntry(archive, "open.txt"), "public");
}

// A directory that claims gigabytes for a few stored or deflated bytes is refused before
// anything is allocated; the entry beside it is still served.
TEST_F(ZipTest, SizesTheStoredBytesCannotGiveAreRefused)
{
    // Both methods need the check: stored data must be as long as its claimed size, and deflate
    // can expand its input by a factor of only about a thousand, far short of what 30 bytes would
    // need here.
    for (const char* level : {"-0", "-9"}) {
        ASSERT_TRUE(python(std::string("z.writestr(zipfile.ZipInfo('big.txt'), 'abc' * 10, ") +
                           (level[1] == '0' ? "zipfile.ZIP_STORED" : "zipfile.ZIP_DEFLATED") +
                           ")\nz.writestr('ok.txt', 'fine')\n"));
        // Both headers' uncompressed size of the first entry become 0xF0000000.
        std::string bytes = test::readFile(zipPath());
        for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
            // The first match belongs to big.txt, as it was written first; ok.txt keeps its true
            // sizes.
            const size_t at = bytes.find(signature);
            ASSERT_NE(at, std::string::npos);
            // The uncompressed size lies 22 bytes into a local header and 24 bytes into a central
            // directory record. The third signature byte tells the two apart.
            const size_t field = at + (signature[2] == 3 ? 22 : 24);
            // The length is given because the text begins with zero bytes, which would otherwise
            // end it at once.
            bytes.replace(field, 4, std::string("\x00\x00\x00\xF0", 4));
        }
        ASSERT_TRUE(test::writeFile(zipPath(), bytes));
        ZIPFileArchive archive(zipPath().c_str(), true);
        test::ErrorCapture log;
        EXPECT_EQ(archive.openFile("big.txt"), nullptr) << level;
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to read zip entry 'big.txt'.\n"}) << level;
        EXPECT_EQ(readEntry(archive, "ok.txt"), "fine") << level;
    }
}

TEST_F(ZipTest, WithoutIndexEntriesAreLocatedByName)
{
    ASSERT_TRUE(python("z.writestr('a/b.txt', 'bee')\nz.writestr('c.txt', 'sea')\n"));
    ZIPFileArchive archive(zipPath().c_str(), false);
    ASSERT_TRUE(archive.isOpen());
    EXPECT_FALSE(archive.isIndexed());
    ZIPFileArchive::EntryPosition position;
    // Positions come from the index, so this fails without one even though the entry exists and
    // can be opened.
    EXPECT_FALSE(archive.findEntryPosition("c.txt", position));
    EXPECT_TRUE(archive.fileExists("c.txt"));
    // The search by name must be as exact about case as the index is.
    EXPECT_FALSE(archive.fileExists("C.txt"));
    EXPECT_EQ(readEntry(archive, "a/b.txt"), "bee");
    EXPECT_EQ(readEntry(archive, "c.txt"), "sea");
    EXPECT_EQ(archive.openFile("nothing"), nullptr);
}

TEST_F(ZipTest, EntriesOutliveTheArchive)
{
    ASSERT_TRUE(python("z.writestr('keep.txt', 'kept')\n"));
    auto archive = std::make_unique<ZIPFileArchive>(zipPath().c_str(), true);
    std::unique_ptr<File> file(archive->openFile("keep.txt"));
    ASSERT_NE(file, nullptr);
    // The file is read after the archive is gone, so it must not depend on the archive object.
    archive.reset();
    EXPECT_EQ(readAll(*file), "kept");
}

TEST_F(ZipTest, DamagedArchivesAndEntries)
{
    ASSERT_TRUE(python("z.writestr('s.txt', 'stored stored stored', zipfile.ZIP_STORED)\n"
                       "z.writestr('d.txt', 'deflated ' * 500, zipfile.ZIP_DEFLATED)\n"
                       "z.writestr('ok.txt', 'fine', zipfile.ZIP_STORED)\n"));
    const std::string good = test::readFile(zipPath());
    {
        // Stored data changed: the CRC no longer matches. Deflated data changed: inflate fails
        // or the CRC does.
        std::string bad = good;
        const size_t s = bad.find("stored stored");
        // The first match is the name in the local header. Skipping its 5 characters reaches the
        // data, and 20 more bytes lead into the compressed stream.
        const size_t d = bad.find("d.txt") + 5 + 20; // inside the deflated bytes
        ASSERT_NE(s, std::string::npos);
        bad[s] = 'S';
        // Inverting all bits makes sure that the byte changes, whatever its value was.
        bad[d] = char(bad[d] ^ 0xFF);
        ASSERT_TRUE(test::writeFile(zipPath(), bad));
        ZIPFileArchive archive(zipPath().c_str(), true);
        // The central directory is undamaged, so the archive opens and the errors show up per
        // entry.
        ASSERT_TRUE(archive.isOpen());
        test::ErrorCapture log;
        EXPECT_EQ(archive.openFile("s.txt"), nullptr);
        EXPECT_EQ(archive.openFile("d.txt"), nullptr);
        EXPECT_TRUE(log.contains("Error: Failed to read zip entry 's.txt'.\n"));
        EXPECT_TRUE(log.contains("Error: Failed to read zip entry 'd.txt'.\n"));
        EXPECT_EQ(readEntry(archive, "ok.txt"), "fine");
    }
    // A reader finds the central directory through the end record, 22 bytes long when there is no
    // archive comment. Cutting it off, or keeping just the first half, makes the archive
    // unreadable even though entry data is still there.
    const struct
    {
        const char* name;
        std::string bytes;
    } unreadable[] = {{"empty", ""},
                      {"end record cut off", good.substr(0, good.size() - 22)},
                      {"only the first half", good.substr(0, good.size() / 2)},
                      {"no zip at all", std::string(5000, 'z')}};
    for (const auto& c : unreadable) {
        ASSERT_TRUE(test::writeFile(zipPath(), c.bytes));
        // The capture has to exist before the archive, because the constructor is what logs the
        // error.
        test::ErrorCapture log;
        ZIPFileArchive archive(zipPath().c_str(), true);
        EXPECT_FALSE(archive.isOpen()) << c.name;
        EXPECT_FALSE(archive.fileExists("ok.txt")) << c.name;
        EXPECT_EQ(archive.openFile("ok.txt"), nullptr) << c.name;
        EXPECT_TRUE(log.contains("Error: Failed to open zip archive")) << c.name;
    }
    test::ErrorCapture log;
    ZIPFileArchive missing(dir.file("missing.zip").c_str(), true);
    EXPECT_FALSE(missing.isOpen());
    // A file that does not exist is not reported, in contrast to one that exists but cannot be
    // read as an archive.
    EXPECT_TRUE(log.errors.empty());
}
