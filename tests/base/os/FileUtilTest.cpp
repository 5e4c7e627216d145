/*
 * Runs FileUtil against real files in temporary directories and checks the results with
 * std::filesystem, stat and the test helpers. Tests on the FileTree fixture start from the tree
 * that SetUp builds, and their expected counts and types depend on it; the copy, directory lookup
 * and whole-file tests make their own files. Several tests change state of the whole process: the
 * working directory, the umask, environment variables and FileUtil's directory overrides. They put
 * it back themselves or through ScopedEnv, since a later test in the same process would otherwise
 * see it.
 */
#include "base/os/FileUtil.h"

#include "base/io/FileUtilWholeFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace
{
// A tree of every kind of entry the listing and the walk meet.
class FileTree : public ::testing::Test
{
protected:
    // Gives "tree" five direct entries: a file, a directory and three links. The listing tests
    // count on that number, so an entry added here changes their expectations. "outside" lies next
    // to the tree and is reachable from it through dirlink, which lets the delete test notice a
    // walk that follows links. The target of "dangling" is not created.
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        fs::create_directories(path("tree/sub/deeper"));
        ASSERT_TRUE(test::writeFile(path("tree/five.txt"), "12345"));
        ASSERT_TRUE(test::writeFile(path("tree/sub/deeper/x"), "x"));
        fs::create_directory(path("outside"));
        ASSERT_TRUE(test::writeFile(path("outside/keep"), "keep"));
        fs::create_directory_symlink(path("outside"), path("tree/dirlink"));
        fs::create_symlink(path("tree/five.txt"), path("tree/filelink"));
        fs::create_symlink(path("nowhere"), path("tree/dangling"));
    }

    std::string path(const std::string& name) const { return m_dir.file(name); }

    // The result points into the list and is valid until the list grows or is destroyed; nullptr
    // means that no entry has the name.
    static const DirectoryEntry* find(const std::vector<DirectoryEntry>& list, const std::string& name)
    {
        for (const DirectoryEntry& e : list) {
            if (e.name == name)
                return &e;
        }
        return nullptr;
    }

    test::TempDir m_dir;
};

// Restores an environment variable when the test ends.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = getenv(name);
        m_had = old != nullptr;
        // Copied before the change below, because setenv and unsetenv may invalidate the pointer
        // that getenv returned.
        if (m_had)
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Kept as a bare pointer and used again in the destructor, so the name must outlive the
    // object; string literals do. The value is needed in the constructor alone and may be a
    // temporary.
    const char* m_name;
    // Tells a variable that was unset from one that was set to an empty string, so that the former
    // is removed again.
    bool m_had = false;
    std::string m_old;
};
} // namespace

TEST_F(FileTree, FileTypesDoNotFollowLinks)
{
    // 1 is a plain file and 2 a directory. Links give 0 whatever they point to, as do missing
    // paths and, below, a device.
    const struct
    {
        const char* name;
        uint32_t type;
    } cases[] = {{"tree/five.txt", 1}, {"tree/sub", 2}, {"tree/dirlink", 0},
                 {"tree/filelink", 0}, {"tree/dangling", 0}, {"tree/missing", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtil::getFileType(path(c.name).c_str()), c.type) << c.name;
    }
    EXPECT_EQ(FileUtil::getFileType(nullptr), 0u);
    EXPECT_EQ(FileUtil::getFileType("/dev/null"), 0u);
}

TEST_F(FileTree, ListingFollowsLinksAndAppends)
{
    // The first member is the access time, the second the modification time; they differ so that a
    // mix-up shows.
    utimbuf times{1000000, 1400000000};
    ASSERT_EQ(utime(path("tree/five.txt").c_str(), &times), 0);

    std::vector<DirectoryEntry> list(1);
    list[0].name = "earlier";
    FileUtil::listDirectory(path("tree").c_str(), list);
    // One entry from before plus the five of the tree: the listing appends and does not clear.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].name, "earlier");
    EXPECT_FALSE(find(list, ".") || find(list, ".."));

    const struct
    {
        const char* name;
        uint32_t type;
    } cases[] = {{"five.txt", 1}, {"sub", 2}, {"dirlink", 2}, {"filelink", 1}, {"dangling", 1}};
    // Here links take the type of their target, unlike with getFileType. A dangling link has no
    // target to examine, yet it is listed, with type 1.
    for (const auto& c : cases) {
        const DirectoryEntry* e = find(list, c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->type, c.type) << c.name;
    }
    EXPECT_EQ(find(list, "five.txt")->size, 5);
    EXPECT_EQ(find(list, "five.txt")->modificationTime, 1400000000);
    // The size of the target; the link's own size would be the length of the path stored in it.
    EXPECT_EQ(find(list, "filelink")->size, 5);
    EXPECT_EQ(find(list, "filelink")->modificationTime, 1400000000);
}

// Names and types only: every type as the full listing gives it; links are still followed,
// and only entries whose type the directory records go without size and time.
TEST_F(FileTree, NamesAndTypesListingGivesTheFullListingsTypes)
{
    std::vector<DirectoryEntry> full, light(1);
    light[0].name = "earlier";
    FileUtil::listDirectory(path("tree").c_str(), full);
    FileUtil::listDirectory(path("tree").c_str(), light, FileUtil::ListNamesAndTypes);
    ASSERT_EQ(light.size(), full.size() + 1);
    EXPECT_EQ(light[0].name, "earlier");
    for (const DirectoryEntry& e : full) {
        const DirectoryEntry* l = find(light, e.name);
        ASSERT_NE(l, nullptr) << e.name;
        EXPECT_EQ(l->type, e.type) << e.name;
    }
    // The directory records this entry as a link, so its target has to be examined to learn the
    // type, and the size comes along with that.
    EXPECT_EQ(find(light, "filelink")->size, 5);
    EXPECT_EQ(find(light, "dirlink")->type, DirectoryEntry::TypeDirectory);

    // Whether the file system records a plain file's type decides whether it was examined.
    DIR* dir = opendir(path("tree").c_str());
    ASSERT_NE(dir, nullptr);
    unsigned char recorded = DT_UNKNOWN;
    while (const dirent* item = readdir(dir))
        if (std::string(item->d_name) == "five.txt")
            recorded = item->d_type;
    closedir(dir);
    // With DT_UNKNOWN the listing must examine the file to get its type and so learns the 5 bytes;
    // otherwise the size stays 0.
    EXPECT_EQ(find(light, "five.txt")->size, recorded == DT_UNKNOWN ? 5 : 0);
}

TEST_F(FileTree, ListingOfMissingOrEmptyDirectoriesAddsNothing)
{
    fs::create_directory(path("empty"));
    std::vector<DirectoryEntry> list(2);
    list[1].name = "kept";
    // An empty directory, a path that does not exist and a plain file, which cannot be opened as a
    // directory.
    for (const char* name : {"empty", "missing", "tree/five.txt"})
        FileUtil::listDirectory(path(name).c_str(), list);
    FileUtil::listDirectory(nullptr, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "kept");
}

TEST_F(FileTree, DeleteDirectoryRemovesTheTreeButNotLinkTargets)
{
    const fs::path cwd = fs::current_path();
    EXPECT_TRUE(FileUtil::deleteDirectory(path("tree").c_str()));
    // symlink_status looks at the path itself, so a link left in its place would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("tree"))));
    EXPECT_EQ(test::readFile(path("outside/keep")), "keep");
    EXPECT_EQ(fs::current_path(), cwd); // the walk leaves the working directory alone
}

TEST_F(FileTree, DeleteDirectoryFailures)
{
    const std::string cwd = fs::current_path();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FileUtil::deleteDirectory(path("missing").c_str()));
    // Fetching the text also ends the capture, which has to happen before the next CaptureStderr
    // below.
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("fts_read"), std::string::npos) << printed;
    EXPECT_FALSE(FileUtil::deleteDirectory(nullptr));
    EXPECT_EQ(fs::current_path(), cwd);

    if (geteuid() != 0) { // permissions do not hold for root
        // Removing an entry needs write permission on the directory that holds it. Without it on
        // "sub", "deeper" cannot be removed, though its own contents may be. The mode is put back
        // afterwards so that the tree can be deleted again.
        chmod(path("tree/sub").c_str(), 0555);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(FileUtil::deleteDirectory(path("tree").c_str()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("remove"), std::string::npos);
        chmod(path("tree/sub").c_str(), 0755);
        EXPECT_TRUE(fs::exists(path("tree/sub/deeper")));
    }
}

TEST_F(FileTree, CreateDirectories)
{
    const std::string deep = path("made/a/b/c");
    // With the mask at 0 the directory gets exactly the mode that the code asks for, which is
    // compared with 0775 below. The mask belongs to the whole process, so it is restored right
    // after the call.
    const mode_t oldMask = umask(0);
    const bool made = FileUtil::createDirectories(deep.c_str());
    umask(oldMask);
    EXPECT_TRUE(made);
    EXPECT_EQ(FileUtil::getFileType(deep.c_str()), 2u);
    struct stat info;
    ASSERT_EQ(stat(deep.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0775u);

    // An existing tree: true, nothing changes.
    std::vector<DirectoryEntry> before, after;
    FileUtil::listDirectory(path("tree").c_str(), before);
    EXPECT_TRUE(FileUtil::createDirectories(path("tree/sub/deeper").c_str()));
    // A trailing slash and a doubled one yield empty path components, which must not make the call
    // fail.
    EXPECT_TRUE(FileUtil::createDirectories((path("tree") + "/").c_str()));
    EXPECT_TRUE(FileUtil::createDirectories((path("tree") + "//sub").c_str()));
    FileUtil::listDirectory(path("tree").c_str(), after);
    EXPECT_EQ(before.size(), after.size());

    // A file in the way stops the walk; what was made before it stays.
    ASSERT_TRUE(test::writeFile(path("made/blocker"), "f"));
    // The walk makes "made/new", steps back through ".." and meets the file "blocker", below which
    // "y" cannot be made. "made/new" remains, so a false result does not mean that nothing
    // changed.
    EXPECT_FALSE(FileUtil::createDirectories(path("made/new/../blocker/y").c_str()));
    EXPECT_EQ(FileUtil::getFileType(path("made/new").c_str()), 2u);
    EXPECT_EQ(FileUtil::getFileType(path("made/blocker").c_str()), 1u);
    EXPECT_FALSE(FileUtil::createDirectories(nullptr));
}

TEST_F(FileTree, CreateDirectoriesKeepsARelativePathRelative)
{
    const std::string cwd = fs::current_path();
    ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
    // The results are kept in variables and judged after the old working directory is back, so a
    // failed expectation cannot leave the process elsewhere.
    const bool made = FileUtil::createDirectories("rel/one/two");
    const bool madeHere = fs::is_directory(path("rel/one/two"));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_TRUE(made);
    EXPECT_TRUE(madeHere);
    // A walk that put a slash before the first component would have built the path from the root.
    EXPECT_FALSE(fs::exists("/rel/one/two"));
}

TEST_F(FileTree, CreateDirectory)
{
    EXPECT_TRUE(FileUtil::createDirectory(path("one").c_str()));
    EXPECT_TRUE(FileUtil::createDirectory(path("one").c_str()));
    // The parent "two" is missing, and unlike createDirectories this call does not make it.
    EXPECT_FALSE(FileUtil::createDirectory(path("two/three").c_str()));
    EXPECT_FALSE(FileUtil::createDirectory(nullptr));
}

TEST_F(FileTree, DeleteFileReportsTheRemoval)
{
    EXPECT_TRUE(FileUtil::deleteFile(path("tree/five.txt").c_str()));
    EXPECT_FALSE(fs::exists(path("tree/five.txt")));
    EXPECT_FALSE(FileUtil::deleteFile(path("tree/five.txt").c_str()));
    // Directories are accepted too, but must be empty: "deeper" can go once "x" is gone, hence the
    // order below.
    EXPECT_FALSE(FileUtil::deleteFile(path("tree/sub").c_str())); // not empty
    EXPECT_TRUE(FileUtil::deleteFile(path("tree/sub/deeper/x").c_str()));
    EXPECT_TRUE(FileUtil::deleteFile(path("tree/sub/deeper").c_str()));
    EXPECT_FALSE(FileUtil::deleteFile(nullptr));
}

TEST_F(FileTree, ModificationTime)
{
    utimbuf times{1000000, 1300000000};
    ASSERT_EQ(utime(path("tree/five.txt").c_str(), &times), 0);
    EXPECT_EQ(FileUtil::getFileModificationTime(path("tree/five.txt").c_str()), 1300000000);
    EXPECT_EQ(FileUtil::getFileModificationTime(path("tree/filelink").c_str()), 1300000000);
    // 0 stands for "no time available", for a missing file as for a null path.
    EXPECT_EQ(FileUtil::getFileModificationTime(path("tree/missing").c_str()), 0);
    EXPECT_EQ(FileUtil::getFileModificationTime(nullptr), 0);
}

namespace
{
// Names in the directory other than the ones a test made: leftovers of a copy.
std::vector<std::string> names(const std::string& directory)
{
    std::vector<std::string> result;
    for (const auto& e : fs::directory_iterator(directory))
        result.push_back(e.path().filename().string());
    // directory_iterator promises no order; sorting lets callers compare with a fixed list.
    std::sort(result.begin(), result.end());
    return result;
}
} // namespace

TEST(FileUtilCopy, CopiesOverwritesOrLeavesAlone)
{
    test::TempDir dir;
    std::mt19937 rng(3);
    // 24593 bytes, not a multiple of 8192, so a copy in blocks of that size or another power of
    // two above 1 ends on a short block.
    const std::string big = test::randomBytes(rng, 8192 * 3 + 17);
    const std::string source = dir.file("src"), destination = dir.file("dst");
    ASSERT_TRUE(test::writeFile(source, big));
    // With the common umask of 022 a new file would get 0644, so 0640 on the destination shows
    // that the mode was carried over.
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);

    // result and copied differ where the destination exists and overwriting is not asked for: that
    // counts as success and keeps the old file. 0xFE sets bits 1 to 7 but not bit 0, and is still
    // treated as no request to overwrite.
    const struct
    {
        bool destinationExists;
        uint32_t flags;
        bool result;
        bool copied;
    } cases[] = {{false, 0, true, true}, {true, 0, true, false}, {true, FileUtil::CopyOverwrite, true, true},
                 {false, FileUtil::CopyOverwrite, true, true}, {true, 0xFE, true, false}};
    for (const auto& c : cases) {
        fs::remove(destination);
        if (c.destinationExists) {
            ASSERT_TRUE(test::writeFile(destination, "previous"));
        }
        EXPECT_EQ(FileUtil::copyFile(source.c_str(), destination.c_str(), c.flags), c.result) << c.flags;
        EXPECT_EQ(test::readFile(destination), c.copied ? big : std::string("previous")) << c.flags;
        if (c.copied) {
            struct stat info;
            ASSERT_EQ(stat(destination.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
        // The exact list also catches a temporary file left behind by the copy.
        EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"dst", "src"}));
    }
}

TEST(FileUtilCopy, AFailedCopyKeepsTheOldDestination)
{
    test::TempDir dir;
    const std::string destination = dir.file("dst");
    fs::create_directory(dir.file("adir"));
    std::vector<std::string> sources = {dir.file("missing"), dir.file("adir")};
    // Opens, then fails on the first read: a read error in the middle of the copy.
    if (fs::exists("/proc/self/mem"))
        sources.push_back("/proc/self/mem");
    for (const std::string& source : sources) {
        // Written anew for each source, so one failure cannot hide behind the state left by
        // another.
        ASSERT_TRUE(test::writeFile(destination, "precious"));
        EXPECT_FALSE(FileUtil::copyFile(source.c_str(), destination.c_str(), FileUtil::CopyOverwrite)) << source;
        EXPECT_EQ(test::readFile(destination), "precious") << source;
        EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"adir", "dst"})) << source;
    }
    EXPECT_FALSE(FileUtil::copyFile(nullptr, destination.c_str(), 1));
    EXPECT_FALSE(FileUtil::copyFile(destination.c_str(), nullptr, 1));
    EXPECT_FALSE(FileUtil::copyFile(destination.c_str(), dir.file("no/dir/x").c_str(), 1));
    // A directory in the destination's place is not replaced.
    EXPECT_FALSE(FileUtil::copyFile(destination.c_str(), dir.file("adir").c_str(), 1));
    EXPECT_TRUE(fs::is_directory(dir.file("adir")));
}

TEST(FileUtilCopy, OntoItselfKeepsTheData)
{
    test::TempDir dir;
    const std::string path = dir.file("same");
    ASSERT_TRUE(test::writeFile(path, "contents"));
    // Truncating the destination before reading would empty the source, as both are one file.
    EXPECT_TRUE(FileUtil::copyFile(path.c_str(), path.c_str(), FileUtil::CopyOverwrite));
    EXPECT_EQ(test::readFile(path), "contents");
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"same"}));
}

TEST(FileUtilUserDirectory, BelowTheUserDataDirectory)
{
    test::TempDir dir;
    // Clears the override, which would otherwise take precedence over the environment variables
    // set below.
    FileUtil::setProfileDirectory(nullptr);
    {
        ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
        std::string out;
        EXPECT_TRUE(FileUtil::getUserDirectory("", out, false));
        EXPECT_EQ(out, dir.path() + "/");
        EXPECT_TRUE(FileUtil::getUserDirectory("Game", out, false));
        EXPECT_EQ(out, dir.path() + "/Game/");
        // Without the create flag the path is worked out and nothing is made.
        EXPECT_FALSE(fs::exists(dir.file("Game")));
        // A slash already at the end of the name is not doubled in the result.
        EXPECT_TRUE(FileUtil::getUserDirectory("Game/", out, true));
        EXPECT_EQ(out, dir.path() + "/Game/");
        EXPECT_TRUE(fs::is_directory(dir.file("Game")));
        EXPECT_TRUE(FileUtil::getUserDirectory("Game", out, true)); // already there
    }
    {
        // A relative XDG_DATA_HOME is ignored, as the convention says; the home is used.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
        ScopedEnv home("HOME", dir.file("home").c_str());
        std::string out;
        EXPECT_TRUE(FileUtil::getUserDirectory("App", out, true));
        // "home" does not exist yet, so the whole chain down to "App" has to be created.
        EXPECT_EQ(out, dir.file("home") + "/.local/share/App/");
        EXPECT_TRUE(fs::is_directory(out));
    }
    {
        ASSERT_TRUE(test::writeFile(dir.file("plain"), "f"));
        // The base is a plain file, so creating "App" below it fails and the call reports that.
        ScopedEnv xdg("XDG_DATA_HOME", dir.file("plain").c_str());
        std::string out;
        EXPECT_FALSE(FileUtil::getUserDirectory("App", out, true));
    }
}

TEST(FileUtilUserDirectory, OverrideTakesThePlaceOfTheDerivedFolder)
{
    test::TempDir dir;
    FileUtil::setProfileDirectory(dir.file("profile").c_str());
    std::string out;
    // The override is the complete result: the name is not appended, giving "profile/" and not
    // "profile/Ignored/".
    const bool made = FileUtil::getUserDirectory("Ignored", out, true);
    // An empty string removes the override just as nullptr does; the second half relies on that to
    // get a derived path again.
    FileUtil::setProfileDirectory("");
    EXPECT_TRUE(made);
    EXPECT_EQ(out, dir.file("profile") + "/");
    EXPECT_TRUE(fs::is_directory(out));

    ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
    EXPECT_TRUE(FileUtil::getUserDirectory("Named", out, false));
    EXPECT_EQ(out, dir.path() + "/Named/");
}

TEST(FileUtilResourceDirectory, ExecutableDirectoryUnlessOverridden)
{
    std::string out;
    ASSERT_TRUE(FileUtil::getResourceDirectory(out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '/');
    // equivalent compares the directories themselves, so a different spelling of the same path
    // passes.
    EXPECT_TRUE(fs::equivalent(out, fs::read_symlink("/proc/self/exe").parent_path()));

    // One slash is added if it is missing and none if it is there, so both spellings give the same
    // result.
    FileUtil::setResourceDirectory("/opt/game");
    EXPECT_TRUE(FileUtil::getResourceDirectory(out));
    EXPECT_EQ(out, "/opt/game/");
    FileUtil::setResourceDirectory("/opt/game/");
    EXPECT_TRUE(FileUtil::getResourceDirectory(out));
    EXPECT_EQ(out, "/opt/game/");
    FileUtil::setResourceDirectory(nullptr);
    EXPECT_TRUE(FileUtil::getResourceDirectory(out));
    EXPECT_NE(out, "/opt/game/");
}

TEST(FileUtilWholeFile, WriteThenRead)
{
    test::TempDir dir;
    std::mt19937 rng(11);
    const std::string bytes = test::randomBytes(rng, 100000);
    const std::string path = dir.file("whole.bin");
    ASSERT_TRUE(test::writeFile(path, "a longer previous content that must go away entirely..............."));
    ASSERT_TRUE(FileUtil::writeFile(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(test::readFile(path), bytes);

    uint8_t* data = nullptr;
    uint32_t length = 0;
    // The last argument asks for one byte beyond the contents. length leaves it out, which makes
    // data[length] a valid index. The array belongs to the caller, who frees it with delete[].
    ASSERT_TRUE(FileUtil::readFile(path.c_str(), data, length, 1));
    data[length] = 0; // the extra byte is the caller's
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), bytes);
    delete[] data;
}

TEST(FileUtilWholeFile, EmptyMissingAndOversized)
{
    test::TempDir dir;
    const std::string empty = dir.file("empty");
    ASSERT_TRUE(FileUtil::writeFile(empty.c_str(), nullptr, 0));
    EXPECT_EQ(fs::file_size(empty), 0u);

    uint8_t* data = nullptr;
    // A nonzero start value shows that length is really written.
    uint32_t length = 99;
    ASSERT_TRUE(FileUtil::readFile(empty.c_str(), data, length, 4));
    EXPECT_EQ(length, 0u);
    ASSERT_NE(data, nullptr);
    memset(data, 0, 4); // exactly the extra bytes are there (ASan checks the bound)
    delete[] data;

    ASSERT_TRUE(test::writeFile(dir.file("small"), "abc"));
    // For "small", 3 + 0xFFFFFFFF wraps to 2 in 32 bits; the request must be refused and not
    // answered with a 2-byte array. A directory cannot be read as a file either.
    const struct
    {
        std::string path;
        uint32_t extra;
    } failures[] = {{dir.file("missing"), 0}, {dir.path(), 0}, {dir.file("small"), 0xFFFFFFFFu}, {"", 0}};
    for (const auto& f : failures) {
        // Any non-null pointer will do here: it shows that a failed read resets data to nullptr.
        // It points at a local variable and must not be freed.
        data = reinterpret_cast<uint8_t*>(&length);
        length = 99;
        EXPECT_FALSE(FileUtil::readFile(f.path.c_str(), data, length, f.extra)) << f.path;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
    }
    // Writing makes no missing parent directories, and a directory cannot be written as a file.
    EXPECT_FALSE(FileUtil::writeFile(dir.file("no/dir/f").c_str(), "x", 1));
    EXPECT_FALSE(FileUtil::writeFile(dir.path().c_str(), "x", 1));
}
