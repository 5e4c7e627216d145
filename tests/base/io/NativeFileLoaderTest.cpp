/*
 * Checks how a loader turns paths into places on disk and how opening, writing, existence checks
 * and listing follow that mapping. A loader has a base path and may have a redirect path, which
 * then takes the place of the base. The table test covers the mapping alone on made-up paths, and
 * the fixture tests run it against real folders whose files differ in content, so the text read
 * shows which folder served it.
 */
#include "base/io/NativeFileLoader.h"

#include "base/io/File.h"
#include "base/os/PathUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace fs = std::filesystem;

TEST(NativeFileLoaderMap, BaseAndRedirect)
{
    // Without a redirect, absolute paths stay as they are and relative ones are put behind the
    // base. With a redirect, relative paths go behind it, and absolute ones must start with the
    // base, which is swapped: "/app/data/a.xml" loses "/app/" and becomes "/red/data/a.xml". The
    // joining is plain text without adding a slash or resolving dots, so "data" and "a.xml" give
    // "dataa.xml".
    const struct
    {
        const char* base;
        const char* redirect;
        const char* path;
        const char* mapped; // "" = not served
    } cases[] = {
        {"/app/", "", "data/a.xml", "/app/data/a.xml"},
        {"/app/", "", "/tmp/x", "/tmp/x"},
        {"/app/", "/red/", "data/a.xml", "/red/data/a.xml"},
        {"/app/", "/red/", "/app/data/a.xml", "/red/data/a.xml"},
        {"/app/", "/red/", "/tmp/x", ""},
        {"/app/", "/red/", "/app", ""}, // the base without its slash is not below it
        {"", "/red/", "/app/x", ""},
        {"data", "", "a.xml", "dataa.xml"},
        {"/app/", "", "./x/../y", "/app/./x/../y"},
        {"/App/", "/red/", "/app/x", ""}, // case matters
        {"/app/", "/red/", "/app/", "/red/"},
    };
    for (const auto& c : cases) {
        const NativeFileLoader loader(c.base, c.redirect, 10);
        // The loader is told whether the path is absolute, so the test works that out as a caller
        // would.
        EXPECT_EQ(loader.mapPath(c.path, PathUtil::isAbsolute(c.path)), c.mapped)
            << c.base << " | " << c.redirect << " | " << c.path;
    }
}

namespace
{
// app/ and red/ each hold data/a.xml with different contents; other/x lies outside both.
class NativeFileLoaderTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* d : {"app/data", "red/data", "other"})
            fs::create_directories(m_dir.file(d));
        ASSERT_TRUE(test::writeFile(m_dir.file("app/data/a.xml"), "app"));
        ASSERT_TRUE(test::writeFile(m_dir.file("red/data/a.xml"), "red"));
        ASSERT_TRUE(test::writeFile(m_dir.file("other/x"), "other"));
        // The closing slash is needed because the mapping joins base and path as they stand.
        m_app = m_dir.file("app/");
        m_red = m_dir.file("red/");
    }

    // Reads a file through the loader and deletes it. Different texts for "did not open" and "read
    // failed" let one comparison tell these apart from real contents. The buffer holds 64 bytes,
    // enough for the short files here.
    static std::string contents(IFileLoader& loader, const std::string& path)
    {
        std::unique_ptr<File> file(loader.openFile(path.c_str(), FileAccessMode::Read, PathUtil::isAbsolute(path.c_str())));
        if (!file)
            return "<none>";
        char buffer[64];
        const int32_t n = file->read(buffer, sizeof(buffer));
        return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
    }

    test::TempDir m_dir;
    std::string m_app;
    std::string m_red;
};
} // namespace

TEST_F(NativeFileLoaderTree, OpensThroughTheMapping)
{
    NativeFileLoader plain(m_app.c_str(), "", 10);
    EXPECT_EQ(contents(plain, "data/a.xml"), "app");
    EXPECT_EQ(contents(plain, m_dir.file("other/x")), "other");
    EXPECT_TRUE(plain.fileExists("data/a.xml", false));
    EXPECT_FALSE(plain.fileExists("data", false));
    EXPECT_FALSE(plain.fileExists("data/missing", false));
    EXPECT_EQ(contents(plain, "data"), "<none>"); // a directory is not opened as a file
    EXPECT_EQ(contents(plain, "data/missing"), "<none>");

    // With the redirect, both the relative path and the absolute path below the base reach red/. A
    // file outside the base is not served, although it exists on disk.
    NativeFileLoader redirected(m_app.c_str(), m_red.c_str(), 10);
    EXPECT_EQ(contents(redirected, "data/a.xml"), "red");
    EXPECT_EQ(contents(redirected, m_app + "data/a.xml"), "red");
    EXPECT_EQ(contents(redirected, m_dir.file("other/x")), "<none>");
    EXPECT_FALSE(redirected.fileExists(m_dir.file("other/x").c_str(), true));
    EXPECT_TRUE(redirected.fileExists((m_app + "data/a.xml").c_str(), true));
}

TEST_F(NativeFileLoaderTree, WritesLandInTheMappedPlace)
{
    NativeFileLoader loader(m_app.c_str(), m_red.c_str(), 10);
    {
        // The block ends the file's life, so it is closed before its contents are read back.
        std::unique_ptr<File> file(loader.openFile("data/new.txt", FileAccessMode::Write, false));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isNativeFile());
        EXPECT_EQ(file->write("written", 7), 7);
    }
    EXPECT_EQ(test::readFile(m_red + "data/new.txt"), "written");
    EXPECT_FALSE(fs::exists(m_app + "data/new.txt"));
    // The file now exists in the redirected place, so CreateNew gives null, and the next check
    // shows that its contents were not cut.
    EXPECT_EQ(loader.openFile("data/new.txt", FileAccessMode::CreateNew, false), nullptr);
    EXPECT_EQ(test::readFile(m_red + "data/new.txt"), "written");
    // A path outside the base maps to nothing, so the write is refused and no file appears there.
    EXPECT_EQ(loader.openFile(m_dir.file("other/y").c_str(), FileAccessMode::Write, true), nullptr);
    EXPECT_FALSE(fs::exists(m_dir.file("other/y")));
}

TEST_F(NativeFileLoaderTree, ListingSkipsNamesOtherLoadersGave)
{
    // The folder now holds a.xml, b.xml and the subfolder sub, and a listing names folders as well
    // as files.
    ASSERT_TRUE(test::writeFile(m_app + "data/b.xml", "b"));
    fs::create_directory(m_app + "data/sub");
    NativeFileLoader loader(m_app.c_str(), "", 10);

    std::vector<DirectoryEntry> list;
    loader.listDirectory("data", list);
    EXPECT_EQ(list.size(), 3u);

    // Starts with an entry that another loader is taken to have added. Its size of 999 must
    // survive, which shows that a name already in the list is skipped rather than replaced or
    // added twice.
    list.assign(1, DirectoryEntry{});
    list[0].name = "a.xml";
    list[0].size = 999; // from the other loader
    loader.listDirectory("data/", list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].size, 999);
    std::vector<std::string> names;
    for (const DirectoryEntry& e : list)
        names.push_back(e.name);
    // The order in which a folder lists its names is not fixed. The sort leaves out the first
    // entry, which was there before the listing.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "b.xml", "sub"}));

    loader.listDirectory("missing", list);
    EXPECT_EQ(list.size(), 3u);

    NativeFileLoader redirected(m_app.c_str(), m_red.c_str(), 10);
    list.clear();
    redirected.listDirectory((m_app + "data").c_str(), list);
    ASSERT_EQ(list.size(), 1u); // red/data holds a.xml only
    // A folder outside the base adds nothing, so the one entry from red/data remains.
    redirected.listDirectory(m_dir.file("other").c_str(), list);
    EXPECT_EQ(list.size(), 1u);
}

TEST(NativeFileLoaderBase, ChangesOnlyAMatchingBase)
{
    NativeFileLoader loader("/app/", "/red/", 10);
    loader.changeBasePath("/other/", "/new/");
    EXPECT_EQ(loader.getBasePath(), "/app/");
    // The old base must match as exact text: "/app" without the slash does not count as "/app/".
    loader.changeBasePath("/app", "/new/");
    EXPECT_EQ(loader.getBasePath(), "/app/");
    loader.changeBasePath("/app/", "/new/");
    EXPECT_EQ(loader.getBasePath(), "/new/");
    EXPECT_EQ(loader.getRedirectPath(), "/red/");
    // The mapping follows the new base at once, while the redirect stays the same.
    EXPECT_EQ(loader.mapPath("/new/x", true), "/red/x");
    EXPECT_EQ(loader.getPriority(), 10u);
}
