/*
 * Runs FileManager against loaders that answer from memory and, for disk behaviour, a
 * NativeFileLoader rooted in a temporary directory. FakeLoader appends each request to a string
 * shared by several loaders, so the order in which the manager asks them can be compared as text.
 * The FileManagerTree fixture puts such a loader ahead of the native one, which gives one relative
 * path two possible sources. A loader passed to addLoader belongs to the manager until it is
 * removed, while a file returned by openFile belongs to the caller.
 */
#include "base/io/FileManager.h"

#include "base/io/IFileLoader.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ScopedFile.h"
#include "base/os/FileUtil.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// An in-memory entry as archives hand them out; may claim to be encrypted.
class EntryFile : public MemoryBufferedFile
{
public:
    // Copies the bytes, so the entry does not depend on the loader's map once opened. One spare
    // byte is allocated and left unset; m_size counts the content alone, so an empty entry has a
    // 1-byte buffer and size 0.
    EntryFile(const std::string& bytes, bool encrypted) : m_encrypted(encrypted)
    {
        uint8_t* data = new uint8_t[bytes.size() + 1];
        memcpy(data, bytes.data(), bytes.size());
        m_data = data;
        m_ownsData = true;
        m_size = static_cast<uint32_t>(bytes.size());
    }
    // Lets CopyRefusals present an entry that can be opened and read but must not be copied out.
    bool isEncrypted() const override { return m_encrypted; }

private:
    bool m_encrypted;
};

// A stream whose reads fail after the first block, or whose writes come up short.
struct FaultyFile : test::MemoryFile
{
    // The 1048576 bytes are meant to exceed one copy block, so a copy has already moved data when
    // the second read fails.
    explicit FaultyFile(bool failRead) : MemoryFile(std::string(1 << 20, 'r'))
    {
        if (failRead) {
            readsBeforeFailing = 1;
            failWrites = true;
        } else {
            // Less than the 5 bytes of the entry that CopyFailsOnStreamErrors writes here, so that
            // write cannot complete.
            writeLimit = 2;
        }
    }
};

// Serves entries from memory for reading, like an archive loader, and logs each call.
class FakeLoader : public IFileLoader
{
public:
    // Both pointers are borrowed and may be null, which turns the recording off. What they point
    // to must outlive the loader, since the destructor still writes through m_deleted.
    FakeLoader(uint32_t priority, std::string* log = nullptr, bool* deleted = nullptr)
        : IFileLoader(priority), m_log(log), m_deleted(deleted)
    {
    }
    ~FakeLoader() override
    {
        if (m_deleted)
            *m_deleted = true;
    }

    // Logs before deciding, so refused requests show up too. Faulty paths are matched before the
    // mode is looked at and can therefore be opened as a copy's destination; other entries are
    // read-only, so a write request returns null and passes on to the next loader. Each success is
    // a new object for the caller to delete.
    File* openFile(const char* path, FileAccessMode mode, bool isAbsolute) override
    {
        note("open", path, isAbsolute);
        if (m_faulty.count(path))
            return new FaultyFile(m_faulty[path]);
        const auto found = m_entries.find(path);
        if (mode != FileAccessMode::Read || found == m_entries.end())
            return nullptr;
        return new EntryFile(found->second, m_encrypted.count(path) > 0);
    }
    // Leaves the list untouched, so entries found after a listing come from other loaders.
    void listDirectory(const char* path, std::vector<DirectoryEntry>&) override { note("list", path, false); }
    void notifyPathRemoved(const char* path, bool isAbsolute) override { note("removed", path, isAbsolute); }
    // Looks at m_entries alone: a path present just in m_faulty can be opened but is reported as
    // absent.
    bool fileExists(const char* path, bool isAbsolute) override
    {
        note("exists", path, isAbsolute);
        return m_entries.count(path) > 0;
    }
    void changeBasePath(const char* oldBase, const char* newBase) override
    {
        // Old and new base are joined by ">", so a change from an empty base to /new/ is logged as
        // ">/new/".
        note("base", (std::string(oldBase) + ">" + newBase).c_str(), false);
    }

    std::map<std::string, std::string> m_entries;
    std::set<std::string> m_encrypted;
    std::map<std::string, bool> m_faulty; // true: reads fail, false: writes come up short

private:
    // Writes priority, request and path, with "!" for an absolute path and a space at the end: an
    // absolute fileExists("/y") at priority 0 gives "0:exists:/y! ".
    void note(const char* what, const char* path, bool isAbsolute)
    {
        if (m_log)
            *m_log += std::to_string(getPriority()) + ":" + what + ":" + path + (isAbsolute ? "!" : "") + " ";
    }

    std::string* m_log;
    bool* m_deleted;
};

std::string readAll(File* file)
{
    std::unique_ptr<File> owned(file);
    if (!owned)
        return "<none>";
    std::string bytes;
    char buffer[4096];
    for (int32_t n; (n = owned->read(buffer, sizeof(buffer))) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

// A manager with an archive-like loader (5) over a native loader (10) at base app/.
class FileManagerTree : public ::testing::Test
{
protected:
    // Gives data/a.xml different contents on disk and in the archive, so a test can tell from the
    // text which loader answered. The native loader is added first on purpose: priority 5 must
    // still come before 10.
    void SetUp() override
    {
        fs::create_directories(m_dir.file("app/data"));
        ASSERT_TRUE(test::writeFile(m_dir.file("app/data/a.xml"), "loose"));
        // The trailing slash is needed because native() simply concatenates the base and the name.
        m_base = m_dir.file("app/");
        m_archive = new FakeLoader(5);
        m_archive->m_entries["data/a.xml"] = "archived";
        m_manager.addLoader(new NativeFileLoader(m_base.c_str(), "", 10));
        m_manager.addLoader(m_archive);
    }

    std::string native(const std::string& name) const { return m_base + name; }

    // Declared before m_manager, so the manager and the loaders it owns are destroyed before the
    // directory object.
    test::TempDir m_dir;
    std::string m_base;
    // Borrowed from m_manager, which owns the loader after SetUp; tests use it to add entries and
    // must not delete it.
    FakeLoader* m_archive = nullptr;
    FileManager m_manager;
};
} // namespace

TEST(FileManagerLoaders, AskedInAscendingPriority)
{
    std::string log;
    FileManager manager;
    // The order of adding, 10, 0, 5, differs from the expected order of asking. No loader has
    // entries, so none ends the search early and all three appear in the log.
    manager.addLoader(new FakeLoader(10, &log));
    manager.addLoader(new FakeLoader(0, &log));
    manager.addLoader(new FakeLoader(5, &log));
    EXPECT_EQ(manager.openFile("x", FileAccessMode::Read), nullptr);
    EXPECT_EQ(log, "0:open:x 5:open:x 10:open:x ");
    log.clear();
    EXPECT_FALSE(manager.fileExists("/y"));
    EXPECT_EQ(log, "0:exists:/y! 5:exists:/y! 10:exists:/y! ");
    log.clear();
    manager.notifyPathRemoved("/z");
    EXPECT_EQ(log, "0:removed:/z! 5:removed:/z! 10:removed:/z! ");
    log.clear();
    // The first change reports an empty old base, the second reports /new/, so each loader can
    // follow the move from the base it knew.
    manager.setBasePath("/new/");
    manager.setBasePath("/newer/");
    EXPECT_EQ(log, "0:base:>/new/ 5:base:>/new/ 10:base:>/new/ 0:base:/new/>/newer/ 5:base:/new/>/newer/ "
                   "10:base:/new/>/newer/ ");
    EXPECT_EQ(manager.getBasePath(), "/newer/");
}

TEST(FileManagerLoaders, PrioritiesCompareUnsignedAndTheFirstAnswerWins)
{
    std::string log;
    FileManager manager;
    // As a signed 32-bit number this priority would be negative and sort before 1; compared
    // unsigned it is 2147483648 and comes last.
    FakeLoader* high = new FakeLoader(0x80000000u, &log);
    FakeLoader* low = new FakeLoader(1, &log);
    high->m_entries["f"] = "high";
    low->m_entries["f"] = "low";
    manager.addLoader(high);
    manager.addLoader(low);
    EXPECT_EQ(readAll(manager.openFile("f", FileAccessMode::Read)), "low");
    // The other loader is missing from the log because the search stops at the first file
    // returned.
    EXPECT_EQ(log, "1:open:f ");
    EXPECT_TRUE(manager.fileExists("f"));
}

TEST(FileManagerLoaders, RemoveAndOwnership)
{
    bool addedDeleted = false, removedDeleted = false, strangerDeleted = false;
    {
        std::string log;
        FileManager manager;
        FakeLoader* kept = new FakeLoader(1, &log, &addedDeleted);
        FakeLoader* removed = new FakeLoader(2, &log, &removedDeleted);
        // Lives on the stack and is never added, so removing it must change nothing; if the
        // manager adopted it, it would later delete a stack object.
        FakeLoader stranger(3, &log, &strangerDeleted);
        manager.addLoader(kept);
        manager.addLoader(removed);
        // A second registration would show as a repeated "1:exists:p " in the log and would have
        // the manager delete the loader twice.
        manager.addLoader(kept); // owned once
        manager.addLoader(nullptr);
        manager.removeLoader(&stranger);
        // Removal hands ownership back without deleting. The repeated call finds nothing to remove
        // and must be harmless.
        manager.removeLoader(removed);
        manager.removeLoader(removed);
        manager.fileExists("p");
        EXPECT_EQ(log, "1:exists:p ");
        EXPECT_FALSE(removedDeleted);
        delete removed;
        // Cleared after the test's own delete, so the check behind the block tells whether the
        // manager touched the removed loader when it was destroyed.
        removedDeleted = false;
    }
    EXPECT_TRUE(addedDeleted);
    EXPECT_FALSE(removedDeleted);
}

TEST_F(FileManagerTree, ArchiveHidesTheLooseFileButWritesGoToDisk)
{
    EXPECT_EQ(readAll(m_manager.openFile("data/a.xml", FileAccessMode::Read)), "archived");
    // The archive's key is the relative path, so the absolute spelling matches nothing there and
    // the request falls through to the disk.
    EXPECT_EQ(readAll(m_manager.openFile(native("data/a.xml").c_str(), FileAccessMode::Read)), "loose");
    {
        // The block closes the file before its contents are read back from disk. The fake loader
        // refuses Write, which is why the native one answers.
        std::unique_ptr<File> file(m_manager.openFile("data/a.xml", FileAccessMode::Write));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isNativeFile());
        EXPECT_EQ(file->write("rewritten", 9), 9);
    }
    EXPECT_EQ(test::readFile(native("data/a.xml")), "rewritten");
    EXPECT_EQ(readAll(m_manager.openFile("data/a.xml", FileAccessMode::Read)), "archived");
    EXPECT_EQ(m_manager.openFile("data/a.xml", FileAccessMode::CreateNew), nullptr);
    EXPECT_EQ(m_manager.openFile("data/missing", FileAccessMode::Read), nullptr);
    EXPECT_EQ(m_manager.openFile(nullptr, FileAccessMode::Read), nullptr);
    EXPECT_TRUE(m_manager.fileExists("data/a.xml"));
    // A directory is not a file, even though the path exists on disk.
    EXPECT_FALSE(m_manager.fileExists("data"));
}

TEST_F(FileManagerTree, ListingAppendsFromEveryLoader)
{
    ASSERT_TRUE(test::writeFile(native("data/b.xml"), "b"));
    std::vector<DirectoryEntry> list(1);
    // Filled in beforehand to show that existing entries stay and that a name already listed is
    // not repeated: the disk holds a.xml and b.xml, but just b.xml is added.
    list[0].name = "a.xml";
    m_manager.listDirectory("data", list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a.xml");
    EXPECT_EQ(list[1].name, "b.xml");
    EXPECT_EQ(list[1].type, DirectoryEntry::TypeFile);
    m_manager.listDirectory("nothing-here", list);
    EXPECT_EQ(list.size(), 2u);
}

// A names-and-types listing reaches every loader; one without its own form lists in full.
TEST_F(FileManagerTree, NamesAndTypesListingAppendsFromEveryLoader)
{
    fs::create_directory(native("data/sub"));
    std::string log;
    // Implements nothing but the plain listing, so its log entry proves that the request for names
    // and types fell back to that form. At priority 20 it also shows that earlier loaders do not
    // end the walk.
    auto* plain = new FakeLoader(20, &log);
    m_manager.addLoader(plain);
    std::vector<DirectoryEntry> list;
    m_manager.listDirectory("data", list, FileUtil::ListNamesAndTypes);
    ASSERT_EQ(list.size(), 2u);
    // The file system promises no order, so the entries are sorted before being compared by index.
    std::sort(list.begin(), list.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    EXPECT_EQ(list[0].name, "a.xml");
    EXPECT_EQ(list[0].type, DirectoryEntry::TypeFile);
    EXPECT_EQ(list[1].name, "sub");
    EXPECT_EQ(list[1].type, DirectoryEntry::TypeDirectory);
    EXPECT_NE(log.find("20:list:data"), std::string::npos) << log;
}

TEST_F(FileManagerTree, CopyRefusals)
{
    ASSERT_TRUE(test::writeFile(native("data/kept.txt"), "kept"));
    m_archive->m_entries["secret.txt"] = "secret";
    m_archive->m_encrypted.insert("secret.txt");
    const struct
    {
        const char* source;
        const char* destination;
        uint32_t flags;
        // Otherwise the contents the file on disk must still have after the refusal.
        const char* destinationAfter; // null: must not exist
    } cases[] = {
        {"data/kept.txt", "data/a.xml", 0, "loose"}, // exists in the archive
        {"data/a.xml", "data/kept.txt", 0, "kept"},  // exists on disk
        {"secret.txt", "out1.txt", 1, nullptr},
        {"data/missing", "out2.txt", 1, nullptr},
        {"data/kept.txt", "no/such/dir/out", 1, nullptr},
        {"data/kept.txt", "data/kept.txt", 1, "kept"}, // onto itself
        {"data/kept.txt", "data//kept.txt", 1, "kept"}, // the same file spelled otherwise
        {"data", "out3.txt", 1, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(m_manager.copyFile(c.source, c.destination, c.flags)) << c.source << " -> " << c.destination;
        if (c.destinationAfter) {
            EXPECT_EQ(test::readFile(native(c.destination)), c.destinationAfter) << c.destination;
        } else {
            EXPECT_FALSE(fs::exists(native(c.destination))) << c.destination;
        }
    }
    // An absolute source and a relative destination still name one file; opening it for
    // overwriting would empty the source before it was read.
    EXPECT_FALSE(m_manager.copyFile(native("data/kept.txt").c_str(), "data/kept.txt", 1));
    EXPECT_EQ(test::readFile(native("data/kept.txt")), "kept");
}

TEST_F(FileManagerTree, CopyBetweenNativePathsUsesTheLoadersMapping)
{
    // The fixed seed produces the same bytes on each run.
    std::mt19937 rng(5);
    const std::string bytes = test::randomBytes(rng, 30000);
    ASSERT_TRUE(test::writeFile(native("data/src.bin"), bytes));
    ASSERT_TRUE(test::writeFile(native("data/old.bin"), "old contents"));

    // Relative paths mean the loader's base, wherever the process stands.
    const std::string cwd = fs::current_path();
    // The other directory has its own data folder, so a destination wrongly resolved against the
    // working directory could be created there, where the last check looks for it.
    fs::create_directories(m_dir.file("elsewhere/data"));
    ASSERT_EQ(chdir(m_dir.file("elsewhere").c_str()), 0);
    // Results are kept in locals and checked once the working directory is restored, so no check
    // stands between the two chdir calls.
    const bool fresh = m_manager.copyFile("data/src.bin", "data/copy.bin", 0);
    const bool over = m_manager.copyFile("data/src.bin", "data/old.bin", FileManager::CopyOverwrite);
    ASSERT_EQ(chdir(cwd.c_str()), 0);

    EXPECT_TRUE(fresh);
    EXPECT_TRUE(over);
    EXPECT_EQ(test::readFile(native("data/copy.bin")), bytes);
    EXPECT_EQ(test::readFile(native("data/old.bin")), bytes);
    EXPECT_FALSE(fs::exists(m_dir.file("elsewhere/data/copy.bin")));
}

TEST_F(FileManagerTree, CopyOutOfAnArchiveGoesThroughTheStreams)
{
    std::mt19937 rng(9);
    // Two blocks of 8192 bytes and a rest of 100, 16484 in all: a copy in blocks of that size has
    // to end with a partial one.
    const std::string big = test::randomBytes(rng, 8192 * 2 + 100);
    m_archive->m_entries["big.bin"] = big;
    m_archive->m_entries["empty.bin"] = "";
    ASSERT_TRUE(test::writeFile(native("data/empty.bin"), "was not empty"));

    EXPECT_TRUE(m_manager.copyFile("big.bin", "data/big.bin", 0));
    EXPECT_EQ(test::readFile(native("data/big.bin")), big);
    // With no bytes to write, the 13 old bytes vanish only if opening the destination truncates
    // it.
    EXPECT_TRUE(m_manager.copyFile("empty.bin", "data/empty.bin", FileManager::CopyOverwrite));
    EXPECT_TRUE(fs::exists(native("data/empty.bin")));
    EXPECT_EQ(fs::file_size(native("data/empty.bin")), 0u);
}

TEST_F(FileManagerTree, CopyFailsOnStreamErrors)
{
    m_archive->m_faulty["failing-read"] = true;
    m_archive->m_faulty["short-write"] = false;
    m_archive->m_entries["small"] = "small";
    // The source opens and delivers its first block, so the copy must notice the later read error
    // and not take it for the end of the file.
    EXPECT_FALSE(m_manager.copyFile("failing-read", "data/out.bin", 0));
    // Here the source is good and the destination accepts too little, so the copy must compare the
    // count written with the count read.
    EXPECT_FALSE(m_manager.copyFile("small", "short-write", 1));
}

TEST(FileManagerHistory, KeepsTheNewestHundredPerThread)
{
    FileManager manager;
    // It has no entries, so the opens below return null: failed requests are recorded as well, and
    // there is nothing to delete.
    manager.addLoader(new FakeLoader(0));
    // Of 105 opens the oldest five, p0 to p4, are dropped. Odd numbers use Write and even ones
    // Read, so p5 and p104 also show that the mode stays with its path.
    for (int i = 0; i < 105; ++i)
        manager.openFile(("p" + std::to_string(i)).c_str(), i % 2 ? FileAccessMode::Write : FileAccessMode::Read);
    manager.fileExists("not recorded");
    {
        // The inner block releases this history before copyFile adds another record to it.
        FileManager::LockedHistory history = manager.lockThreadHistory(Thread::getCurrentThreadId());
        ASSERT_EQ(history.getCount(), 100u);
        EXPECT_EQ(history.getHistory().capacity, 100u);
        EXPECT_EQ(history.getRecord(0).path, "p5"); // the 6th open
        EXPECT_EQ(history.getRecord(0).mode, FileAccessMode::Write);
        EXPECT_EQ(history.getRecord(99).path, "p104");
        EXPECT_EQ(history.getRecord(99).mode, FileAccessMode::Read);
    }

    manager.copyFile("from", "to", 1); // the missing source is recorded, the destination is not reached
    FileManager::LockedHistory history = manager.lockThreadHistory(Thread::getCurrentThreadId());
    EXPECT_EQ(history.getRecord(99).path, "from");
    EXPECT_EQ(history.getRecord(99).mode, FileAccessMode::Read);
}

TEST(FileManagerHistory, ThreadsKeepTheirOwn)
{
    FileManager manager;
    FakeLoader* loader = new FakeLoader(0);
    loader->m_entries["shared"] = "x";
    manager.addLoader(loader);
    // The main thread's single record; the last checks expect it to be unaffected by the workers.
    manager.openFile("main", FileAccessMode::Append);

    constexpr int Threads = 4;
    std::vector<FileManager::ThreadId> ids(Threads);
    std::vector<std::thread> workers;
    std::atomic<int> started{0};
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            // Each worker writes its own element of a vector that is already full size, so no lock
            // is needed; the ids are read after the join.
            ids[t] = Thread::getCurrentThreadId();
            // All alive at once, so no two of them share a recycled thread identifier.
            started.fetch_add(1);
            while (started.load() < Threads)
                std::this_thread::yield();
            // Two opens per round make 300 records, well past the limit of 100. The last round
            // leaves "shared" at index 98 and the thread's own name ending in -149 at index 99.
            for (int i = 0; i < 150; ++i) {
                delete manager.openFile("shared", FileAccessMode::Read);
                manager.openFile(("t" + std::to_string(t) + "-" + std::to_string(i)).c_str(), FileAccessMode::Read);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    for (int t = 0; t < Threads; ++t) {
        // The thread has ended by now, yet its history must still be found by its identifier.
        FileManager::LockedHistory history = manager.lockThreadHistory(ids[t]);
        ASSERT_EQ(history.getCount(), 100u);
        EXPECT_EQ(history.getRecord(99).path, "t" + std::to_string(t) + "-149");
        EXPECT_EQ(history.getRecord(98).path, "shared");
    }
    FileManager::LockedHistory mine = manager.lockThreadHistory(Thread::getCurrentThreadId());
    ASSERT_EQ(mine.getCount(), 1u);
    EXPECT_EQ(mine.getRecord(0).path, "main");
    EXPECT_EQ(mine.getRecord(0).mode, FileAccessMode::Append);
}

namespace
{
// Calls back into the manager from inside a request, as the archive loader does.
class ReentrantLoader : public IFileLoader
{
public:
    // Keeps a reference to the manager that will own it, so the manager must outlive the loader.
    ReentrantLoader(FileManager& manager) : IFileLoader(1), m_manager(manager) {}
    // Answers "outer" by asking the manager for "inner". Those nested requests reach this loader
    // first, at priority 1, and it declines them, so the recursion stops after one level and the
    // loader at priority 2 serves the bytes.
    File* openFile(const char* path, FileAccessMode, bool) override
    {
        if (strcmp(path, "outer") != 0 || !m_manager.fileExists("inner"))
            return nullptr;
        return m_manager.openFile("inner", FileAccessMode::Read);
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char*, bool) override { return false; }
    void changeBasePath(const char*, const char*) override {}

private:
    FileManager& m_manager;
};
} // namespace

TEST(FileManagerLoaders, LoadersMayCallBackIntoTheManager)
{
    FileManager manager;
    FakeLoader* inner = new FakeLoader(2);
    inner->m_entries["inner"] = "inside";
    manager.addLoader(inner);
    manager.addLoader(new ReentrantLoader(manager));
    // Two threads make nested requests at once; a manager that held a plain mutex while calling
    // its loaders would block on itself here.
    std::thread other([&] { EXPECT_EQ(readAll(manager.openFile("outer", FileAccessMode::Read)), "inside"); });
    EXPECT_EQ(readAll(manager.openFile("outer", FileAccessMode::Read)), "inside");
    other.join();
}

TEST(FileManagerPaths, SharedRootAndScopedFile)
{
    // The instance is shared by the whole process, so whatever this test registers has to be taken
    // out again at the end.
    FileManager& manager = FileManager::getInstance();
    EXPECT_EQ(manager.getSharedRootPath(), "");
    manager.setSharedRootPath("/shared/");
    EXPECT_EQ(manager.getSharedRootPath(), "/shared/");
    // Setting the path does not count as using it; the flag changes with the explicit call.
    EXPECT_FALSE(manager.isSharedRootPathUsed());
    manager.markSharedRootPathUsed();
    EXPECT_TRUE(manager.isSharedRootPathUsed());
    manager.setSharedRootPath(nullptr);

    FakeLoader* loader = new FakeLoader(0);
    loader->m_entries["held"] = "held bytes";
    manager.addLoader(loader);
    {
        // ScopedFile is given no manager, so the loader must be registered with the shared
        // instance. The block ends the file's life before its loader is removed.
        ScopedFile file("held");
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.getSize(), 10);
        EXPECT_TRUE(file.seek(5));
        char out[8];
        // Of 10 bytes 5 remain after the seek, so asking for 8 returns 5 rather than failing.
        EXPECT_EQ(file.read(out, 8), 5);
        EXPECT_EQ(std::string(out, 5), "bytes");
        EXPECT_EQ(file.getFileInfo(), 0);
    }
    EXPECT_FALSE(ScopedFile("missing").isOpen());
    // Must come before the delete, or the shared manager would keep a pointer to a destroyed
    // loader.
    manager.removeLoader(loader);
    delete loader;
}
