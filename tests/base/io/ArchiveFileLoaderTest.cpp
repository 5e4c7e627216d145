#include "base/io/ArchiveFileLoader.h"

#include "base/io/ArchiveCipherSettings.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/xml/DomXMLFile.h"
#include "tests/base/io/ArchiveTestSupport.h"
#include "tests/base/io/CryptoArchiveBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string readAll(File* file)
{
    if (file == nullptr)
        return "<none>";
    std::string bytes;
    char buffer[512];
    for (int32_t n; (n = file->read(buffer, sizeof(buffer))) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    delete file;
    return bytes;
}

// Asked first; answers nothing, but remembers which archive candidates were tested.
class SpyLoader : public IFileLoader
{
public:
    SpyLoader() : IFileLoader(0) {}
    File* openFile(const char*, FileAccessMode, bool) override { return nullptr; }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool) override
    {
        tested.emplace_back(path);
        return false;
    }
    void changeBasePath(const char*, const char*) override {}

    // The tested paths below a directory, without it.
    std::vector<std::string> testedBelow(const std::string& directory) const
    {
        std::vector<std::string> below;
        for (const std::string& path : tested) {
            if (path.compare(0, directory.size(), directory) == 0)
                below.push_back(path.substr(directory.size()));
        }
        return below;
    }

    std::vector<std::string> tested;
};

const test::CryptoArchiveKeys DlcTestKeys = {0x7b54a41dc25a59b5ull, 0x9c30d5392af26013ull, nullptr};

ArchiveFileLoader::KeySet keySet(const test::CryptoArchiveKeys& keys)
{
    ArchiveFileLoader::KeySet set;
    set.keyWord1 = keys.keyWord1;
    set.keyWord2 = keys.keyWord2;
    set.aesKeySize = 128;
    set.aesKeyString = keys.aesKeyString;
    return set;
}

std::string cryptoArchive(const std::map<std::string, std::string>& entries,
                          uint32_t version = test::SplitCountVersion,
                          const test::CryptoArchiveKeys& keys = test::TestArchiveKeys)
{
    test::CryptoArchiveBuilder builder(version, keys);
    for (const auto& entry : entries)
        builder.add(entry.first, entry.second);
    return builder.build();
}

// A program folder with the native loader (priority 10) and the archive loader
// (priority 5) in the global file manager, as start-up installs them.
class ArchiveFileLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_base = m_dir.path() + "/";
        m_native = new NativeFileLoader(m_base.c_str(), "", 10);
        m_archives = new ArchiveFileLoader(m_base.c_str(), 5, keySet(test::TestArchiveKeys), keySet(DlcTestKeys));
        manager().addLoader(m_native);
        manager().addLoader(m_archives);
    }
    void TearDown() override
    {
        for (IFileLoader* loader : {static_cast<IFileLoader*>(m_spy), static_cast<IFileLoader*>(m_archives),
                                    static_cast<IFileLoader*>(m_native)}) {
            manager().removeLoader(loader);
            delete loader;
        }
    }

    static FileManager& manager() { return FileManager::getInstance(); }

    void addSpy()
    {
        m_spy = new SpyLoader();
        manager().addLoader(m_spy);
    }

    // Written whole, with its directories; replaced by a rename, so open handles keep the
    // old file.
    void put(const std::string& relative, const std::string& bytes)
    {
        const std::string path = m_base + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(test::writeFile(path + ".tmp", bytes));
        std::filesystem::rename(path + ".tmp", path);
    }

    bool putZip(const std::string& relative, const std::map<std::string, std::string>& entries)
    {
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        for (const auto& entry : entries)
            script += "z.writestr('" + entry.first + "', '" + entry.second + "')\n";
        script += "z.close()\n";
        const std::string scriptPath = m_dir.file("make_zip.py");
        if (!test::writeFile(scriptPath, script))
            return false;
        int code = 0;
        test::runCommand(test::python() + " '" + scriptPath + "' '" + m_base + relative + "' 2>&1", &code);
        return code == 0;
    }

    // A pak of stored entries; its record paths are relative to the pak's directory.
    void putPak(const std::string& relative, const std::map<std::string, std::string>& entries)
    {
        std::vector<test::PakRecord> records;
        for (const auto& entry : entries)
            records.push_back(test::PakRecord{entry.first, 0, static_cast<uint32_t>(entry.second.size()), entry.second});
        put(relative, test::makePak(records));
    }

    std::string open(const std::string& path) { return readAll(manager().openFile(path.c_str(), FileAccessMode::Read)); }

    test::TempDir m_dir;
    std::string m_base;
    NativeFileLoader* m_native = nullptr;
    ArchiveFileLoader* m_archives = nullptr;
    SpyLoader* m_spy = nullptr;
};
} // namespace

// dataS/settings.xml comes out of dataS.bxa, not from the loose file beside it, and loads
// as XML through the file manager.
TEST_F(ArchiveFileLoaderTest, SettingsLoadFromTheDataArchiveBeforeTheLooseFile)
{
    put("dataS/settings.xml", "<settings><build type=\"loose\"/></settings>");
    put("dataS.bxa", cryptoArchive({{"settings.xml", "<settings><build type=\"archived\"/>"
                                                     "<languages><language code=\"de\"/></languages></settings>"}}));

    File* file = manager().openFile("dataS/settings.xml", FileAccessMode::Read);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isEncrypted());
    delete file;

    test::LogCapture log;
    DomXMLFile settings;
    ASSERT_TRUE(settings.loadFromFile("dataS/settings.xml", true));
    EXPECT_STREQ(settings.getValue("settings.build#type"), "archived");
    EXPECT_STREQ(settings.getValue("settings.languages.language(0)#code"), "de");
    EXPECT_TRUE(log.errors.empty());

    // Without the entry, the loose file serves.
    put("dataS.bxa", cryptoArchive({{"other.xml", "<other/>"}}));
    manager().notifyPathRemoved("dataS.bxa");
    ASSERT_TRUE(settings.loadFromFile("dataS/settings.xml", true));
    EXPECT_STREQ(settings.getValue("settings.build#type"), "loose");
}

// Shallowest prefix first; each candidate of a prefix is tested once, in the order
// .bxa, .dlc, .zip, .pak; later requests use what was found.
TEST_F(ArchiveFileLoaderTest, PrefixesAreExaminedShallowestFirstAndOnce)
{
    addSpy();
    EXPECT_EQ(open("maps/map01/f.xml"), "<none>");
    const std::vector<std::string> expected = {"maps.bxa",       "maps.dlc",       "maps.zip",      "maps.pak",
                                               "maps/map01.bxa", "maps/map01.dlc", "maps/map01.zip", "maps/map01.pak"};
    EXPECT_EQ(m_spy->testedBelow(m_base), expected);

    m_spy->tested.clear();
    EXPECT_EQ(open("maps/map01/g.xml"), "<none>");
    EXPECT_FALSE(manager().fileExists("maps/map01/f.xml"));
    EXPECT_EQ(m_spy->tested, std::vector<std::string>{"maps/map01/f.xml"});

    const struct
    {
        const char* path;
        std::vector<std::string> tested;
    } absolute[] = {
        {"/x/y.xml", {"/x.bxa", "/x.dlc", "/x.zip", "/x.pak"}},
        {"/y.xml", {}},
    };
    for (const auto& c : absolute) {
        SCOPED_TRACE(c.path);
        m_spy->tested.clear();
        EXPECT_EQ(m_archives->openFile(c.path, FileAccessMode::Read, c.path[0] == '/'), nullptr);
        EXPECT_EQ(m_spy->tested, c.tested);
    }
    // No directory, nothing to examine.
    m_spy->tested.clear();
    EXPECT_EQ(m_archives->openFile("f.xml", FileAccessMode::Read, false), nullptr);
    EXPECT_FALSE(m_archives->fileExists("", false));
    EXPECT_TRUE(m_spy->tested.empty());
}

// An archive that lacks an entry does not hide a deeper one; the loose file comes last.
TEST_F(ArchiveFileLoaderTest, ArchivesAtEveryDepthServeTheirEntries)
{
    put("maps.bxa", cryptoArchive({{"map01/f.xml", "shallow f"}}));
    put("maps/map01.bxa", cryptoArchive({{"f.xml", "deep f"}, {"g.xml", "deep g"}}));
    put("maps/map01/h.xml", "loose h");
    put("maps/map01/f.xml", "loose f");
    EXPECT_EQ(open("maps/map01/f.xml"), "shallow f");
    EXPECT_EQ(open("maps/map01/g.xml"), "deep g");
    EXPECT_EQ(open("maps/map01/h.xml"), "loose h");
    EXPECT_EQ(open(m_base + "maps/map01/g.xml"), "deep g");
    EXPECT_TRUE(m_archives->fileExists("maps/map01/g.xml", false));
    EXPECT_FALSE(m_archives->fileExists("maps/map01/h.xml", false));
    // Separators are turned before the path is cut; case is not.
    EXPECT_EQ(readAll(m_archives->openFile("maps\\map01\\g.xml", FileAccessMode::Read, false)), "deep g");
    EXPECT_EQ(readAll(m_archives->openFile("maps/map01/G.xml", FileAccessMode::Read, false)), "<none>");
}

// Which candidate serves, by the files present; damaged ones give way to the next.
TEST_F(ArchiveFileLoaderTest, CandidatesAreTriedInOrder)
{
    if (!test::haveTool(test::python()))
        GTEST_SKIP() << "python3 missing";
    const std::string bxa = cryptoArchive({{"f.xml", "from bxa"}});
    const std::string damagedBxa = "not an archive";
    const std::string dlc = cryptoArchive({{"f.xml", "from dlc"}}, test::SplitCountVersion, DlcTestKeys);
    const std::string aesDlc = cryptoArchive({{"f.xml", "from dlc"}}, test::AesVersion, test::TestArchiveKeys);
    const struct
    {
        const char* name;
        std::string bxa;
        std::string dlc;
        bool zip;
        bool pak;
        const char* expected;
    } cases[] = {
        {"bxa before pak", bxa, "", false, true, "from bxa"},
        {"bxa before dlc and zip", bxa, dlc, true, true, "from bxa"},
        {"damaged bxa, zip", damagedBxa, "", true, true, "from zip"},
        {"damaged bxa, pak", damagedBxa, "", false, true, "from pak"},
        {"dlc with its own keys", "", dlc, true, false, "from dlc"},
        {"dlc of an AES version", "", aesDlc, false, true, "from pak"},
        {"damaged bxa alone", damagedBxa, "", false, false, "<none>"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "set" + std::to_string(round++) + "/";
        if (!c.bxa.empty())
            put(dir + "maps.bxa", c.bxa);
        if (!c.dlc.empty())
            put(dir + "maps.dlc", c.dlc);
        if (c.zip) {
            ASSERT_TRUE(putZip(dir + "maps.zip", {{"f.xml", "from zip"}}));
        }
        if (c.pak)
            putPak(dir + "maps.pak", {{"maps/f.xml", "from pak"}});
        test::LogCapture log;
        EXPECT_EQ(open(dir + "maps/f.xml"), c.expected);
        EXPECT_EQ(!log.errors.empty(), c.bxa == damagedBxa || c.dlc == aesDlc);
    }
}

// A miss is remembered until the archive file is named as removed (any four-character
// extension, relative or absolute) or the base path changes.
TEST_F(ArchiveFileLoaderTest, RememberedMissStaysUntilThePathIsRemoved)
{
    EXPECT_EQ(open("maps/a.txt"), "<none>");
    put("maps.bxa", cryptoArchive({{"a.txt", "first archive"}}));
    EXPECT_EQ(open("maps/a.txt"), "<none>");
    EXPECT_FALSE(manager().fileExists("maps/a.txt"));

    manager().notifyPathRemoved((m_base + "maps.zip").c_str());
    EXPECT_EQ(open("maps/a.txt"), "first archive");

    // Replaced on disk: the mounted archive keeps serving until it is unmounted.
    put("maps.bxa", cryptoArchive({{"a.txt", "second archive"}}));
    const char* ignored[] = {"maps", "maps.", "aps.bxa", "/maps.bxa", "maps/a.txt", "maps.bxa2", ""};
    for (const char* path : ignored) {
        manager().notifyPathRemoved(path);
        EXPECT_EQ(open("maps/a.txt"), "first archive") << path;
    }
    manager().notifyPathRemoved((m_base + "maps").c_str());
    EXPECT_EQ(open("maps/a.txt"), "first archive");
    manager().notifyPathRemoved("maps.pak");
    EXPECT_EQ(open("maps/a.txt"), "second archive");
    manager().notifyPathRemoved("maps\\x.y");
    EXPECT_EQ(open("maps/a.txt"), "second archive");
}

// The cache starts afresh under a new base path; files already open stay readable.
TEST_F(ArchiveFileLoaderTest, BasePathChangeEmptiesTheCache)
{
    put("maps.bxa", cryptoArchive({{"a.txt", "old base"}}));
    put("other/maps.bxa", cryptoArchive({{"a.txt", "new base"}}));
    File* kept = m_archives->openFile("maps/a.txt", FileAccessMode::Read, false);
    ASSERT_NE(kept, nullptr);

    m_archives->changeBasePath("/elsewhere/", (m_base + "other/").c_str());
    EXPECT_EQ(m_archives->getBasePath(), m_base);
    EXPECT_EQ(readAll(m_archives->openFile("maps/a.txt", FileAccessMode::Read, false)), "old base");

    m_archives->changeBasePath(m_base.c_str(), (m_base + "other/").c_str());
    EXPECT_EQ(m_archives->getBasePath(), m_base + "other/");
    EXPECT_EQ(readAll(m_archives->openFile("maps/a.txt", FileAccessMode::Read, false)), "new base");
    EXPECT_EQ(readAll(kept), "old base");
}

// Archives serve reads only, even for entries they hold.
TEST_F(ArchiveFileLoaderTest, OnlyReadingIsServed)
{
    put("maps.bxa", cryptoArchive({{"a.txt", "archived"}}));
    for (const FileAccessMode mode : {FileAccessMode::Write, FileAccessMode::Append, FileAccessMode::CreateNew,
                                      static_cast<FileAccessMode>(7)}) {
        EXPECT_EQ(m_archives->openFile("maps/a.txt", mode, false), nullptr);
    }
    EXPECT_EQ(readAll(m_archives->openFile("maps/a.txt", FileAccessMode::Read, false)), "archived");
    std::vector<DirectoryEntry> entries;
    m_archives->listDirectory("maps", entries);
    EXPECT_TRUE(entries.empty());
}

// An archive inside an archive: mounting the inner one opens its file through the
// manager, which re-enters this loader and the outer archive on the same thread.
TEST_F(ArchiveFileLoaderTest, ArchiveFileFromAnotherArchive)
{
    put("outer.bxa", cryptoArchive({{"inner.bxa", cryptoArchive({{"deep/file.txt", "nested"}})}}));
    EXPECT_TRUE(manager().fileExists("outer/inner/deep/file.txt"));
    EXPECT_EQ(open("outer/inner/deep/file.txt"), "nested");
}

// First uses from several threads at once: each mounts or finds the archives once.
TEST_F(ArchiveFileLoaderTest, ConcurrentRequestsFindTheirEntries)
{
    for (int i = 0; i < 4; ++i) {
        std::map<std::string, std::string> entries;
        for (int k = 0; k < 8; ++k)
            entries["e" + std::to_string(k)] = "archive " + std::to_string(i) + " entry " + std::to_string(k);
        put("d" + std::to_string(i) + ".bxa", cryptoArchive(entries));
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 32; ++k) {
                const int i = (t + k) % 4;
                const std::string expected = "archive " + std::to_string(i) + " entry " + std::to_string(k % 8);
                if (open("d" + std::to_string(i) + "/e" + std::to_string(k % 8)) != expected)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The shipped key sets: .bxa archives with the block cipher's keys or the AES key text,
// .dlc archives with their own key words.
TEST(ArchiveFileLoaderKeys, ShippedKeySetsOpenTheirArchives)
{
    // Reads the shipped keys only to make fixtures; they never appear in output.
    test::TempDir dir;
    const std::string base = dir.path() + "/";
    FileManager& manager = FileManager::getInstance();
    NativeFileLoader* native = new NativeFileLoader(base.c_str(), "", 10);
    ArchiveFileLoader* archives = new ArchiveFileLoader(base.c_str(), 5);
    manager.addLoader(native);
    manager.addLoader(archives);

    const test::CryptoArchiveKeys bxa = {ArchiveCipherSettings::BlockCipherKeyWord1,
                                         ArchiveCipherSettings::BlockCipherKeyWord2, ArchiveCipherSettings::AesKeyString};
    const test::CryptoArchiveKeys dlc = {ArchiveCipherSettings::DlcBlockCipherKeyWord1,
                                         ArchiveCipherSettings::DlcBlockCipherKeyWord2, nullptr};
    ASSERT_TRUE(test::writeFile(base + "a.bxa", cryptoArchive({{"f", "bxa"}}, test::SplitCountVersion, bxa)));
    ASSERT_TRUE(test::writeFile(base + "b.bxa", cryptoArchive({{"f", "aes bxa"}}, test::AesVersion, bxa)));
    ASSERT_TRUE(test::writeFile(base + "c.dlc", cryptoArchive({{"f", "dlc"}}, test::BlockCipherVersion, dlc)));
    // Made with the other extension's keys: found nowhere.
    ASSERT_TRUE(test::writeFile(base + "d.dlc", cryptoArchive({{"f", "wrong"}}, test::BlockCipherVersion, bxa)));
    EXPECT_EQ(readAll(manager.openFile("a/f", FileAccessMode::Read)), "bxa");
    EXPECT_EQ(readAll(manager.openFile("b/f", FileAccessMode::Read)), "aes bxa");
    EXPECT_EQ(readAll(manager.openFile("c/f", FileAccessMode::Read)), "dlc");
    {
        test::LogCapture log;
        EXPECT_EQ(manager.openFile("d/f", FileAccessMode::Read), nullptr);
    }

    manager.removeLoader(archives);
    manager.removeLoader(native);
    delete archives;
    delete native;
}
