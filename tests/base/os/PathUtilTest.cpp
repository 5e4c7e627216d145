/*
 * Pins down how PathUtil joins, splits and converts paths, purely as text. The joining rules are a
 * table of parameters for one test body, followed by cases where input and output share the same
 * string. The remaining tests walk through their own tables for slashes, directories and file
 * names.
 */
#include "base/os/PathUtil.h"

#include <gtest/gtest.h>

namespace
{
struct ResolveCase
{
    const char* base;
    const char* relative;
    const char* result;
};

// GoogleTest finds this by its name and prints a failing row as the two quoted inputs, where it
// would otherwise show raw bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << '"' << c.base << "\" + \"" << c.relative << '"'; }

class ResolveRelativeTest : public ::testing::TestWithParam<ResolveCase>
{
};
} // namespace

TEST_P(ResolveRelativeTest, JoinsAndClimbs)
{
    const ResolveCase& c = GetParam();
    // The old text must be replaced, not added to.
    std::string out = "stale";
    PathUtil::resolveRelative(c.base, c.relative, out);
    EXPECT_EQ(out, c.result);
}

// An absolute base climbs only while a folder remains above: /a/b with ../x gives /a/x, but with
// ../../x it would reach the root, so the parts are joined unchanged. A relative base may be used
// up, and steps left over stay in front: a/b with ../../../x gives ../x. A leading ./ is kept, and
// a lone .. without a slash is joined like a name.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveRelativeTest,
    ::testing::Values(ResolveCase{"", "x", "x"}, ResolveCase{"/a/b", ".", "/a/b"}, ResolveCase{"/a/b", "x", "/a/b/x"},
                      ResolveCase{"/a/b/", "x", "/a/b/x"}, ResolveCase{"/a/b", "./x", "/a/b/./x"},
                      ResolveCase{"/a/b", "../x", "/a/x"}, ResolveCase{"/a/b/c", "../../x", "/a/x"},
                      ResolveCase{"/a/b", "../../x", "/a/b/../../x"}, ResolveCase{"/a", "../x", "/a/../x"},
                      ResolveCase{"a/b", "../../x", "x"}, ResolveCase{"a/b", "../../../x", "../x"},
                      ResolveCase{"/a/b", "..", "/a/b/.."}));

// Rows beyond the table: trailing slashes, a lone "../", the root, dots inside names.
INSTANTIATE_TEST_SUITE_P(
    Edges, ResolveRelativeTest,
    ::testing::Values(ResolveCase{"/a/b/c/", "../x", "/a/b/x"}, ResolveCase{"a", "../x", "x"},
                      ResolveCase{"/a/b", "../", "/a/"}, ResolveCase{"/", "x", "/x"}, ResolveCase{"/a/b", "", "/a/b/"},
                      ResolveCase{"/a/b", "..x/y", "/a/b/..x/y"}, ResolveCase{"/a/b", ".../x", "/a/b/.../x"},
                      ResolveCase{"a/b/c", "../../../x", "x"}, ResolveCase{"/a/b/", ".", "/a/b/"}));

TEST(PathUtilResolve, NullRelativeIsEmptyAndOutputMayBeTheBase)
{
    std::string out;
    PathUtil::resolveRelative("/a", nullptr, out);
    EXPECT_EQ(out, "/a/");
    std::string base = "/a/b";
    // Base and output are the same string here, so the result must not depend on the base after
    // the output has been changed.
    PathUtil::resolveRelative(base, "../x", base);
    EXPECT_EQ(base, "/a/x");
    // The relative text may lie in the output, whichever way the result is made.
    const struct
    {
        const char* base;
        const char* out;
        // Where the relative text starts inside the output string: 3 skips xx/ in the third row,
        // so the pointer need not be the start of the buffer.
        size_t from;
        const char* result;
    } inOut[] = {{"/a/b", "../../long/relative/name.dds", 0, "/a/b/../../long/relative/name.dds"},
                 {"a/b", "../../../long/relative/name.dds", 0, "../long/relative/name.dds"},
                 {"", "xx/long/relative/name.dds", 3, "long/relative/name.dds"},
                 {"/a/b/c", "../textures/long/relative/name.dds", 0, "/a/b/textures/long/relative/name.dds"}};
    for (const auto& c : inOut) {
        std::string text = c.out;
        // The pointer leads into the string that is being written. Clearing or growing that string
        // before the relative text has been used would leave the pointer on lost data; the long
        // names make a reallocation likely.
        PathUtil::resolveRelative(c.base, text.c_str() + c.from, text);
        EXPECT_EQ(text, c.result) << c.base << " + " << c.out;
    }
}

TEST(PathUtilSlashes, ConvertsBackslashesKeepingANetworkPrefix)
{
    // Two leading slashes of either kind count as a network prefix and come out as two
    // backslashes, so even //x changes. From the third character on, each backslash becomes a
    // forward slash.
    const struct
    {
        const char* path;
        const char* result;
    } cases[] = {{"\\\\server\\share\\f", "\\\\server/share/f"}, {"a\\b", "a/b"}, {"\\", "/"}, {"/", "/"},
                 {"//x", "\\\\x"}, {"/\\x", "\\\\x"}, {"", ""}, {"a/b\\c\\", "a/b/c/"}};
    for (const auto& c : cases) {
        std::string path = c.path;
        PathUtil::convertToForwardSlashes(path);
        EXPECT_EQ(path, c.result) << c.path;
        const std::string original = c.path;
        EXPECT_EQ(PathUtil::convertToForwardSlashesCopy(original), c.result) << c.path;
        // The copying form must leave its argument alone, unlike the one above that works in
        // place.
        EXPECT_EQ(original, c.path);
    }
}

TEST(PathUtilParts, DirectoryAndFilename)
{
    // The directory keeps its last slash. The extension starts at the last dot of the file name
    // only, so b.tar.gz becomes b.tar, a dot in a folder name does not count, and .hidden has
    // nothing left without its extension.
    const struct
    {
        const char* path;
        const char* directory; // "unchanged" stays when there is no '/'
        const char* withExtension;
        const char* withoutExtension;
    } cases[] = {{"/a/b.txt", "/a/", "b.txt", "b"},        {"b.txt", "unchanged", "b.txt", "b"},
                 {"/a/b.tar.gz", "/a/", "b.tar.gz", "b.tar"}, {"/a/", "/a/", "", ""},
                 {"/a.d/b", "/a.d/", "b", "b"},             {"", "unchanged", "", ""},
                 {"/.hidden", "/", ".hidden", ""},           {"/x/y.", "/x/", "y.", "y"}};
    for (const auto& c : cases) {
        std::string directory = "unchanged";
        PathUtil::getDirectory(c.path, directory);
        EXPECT_EQ(directory, c.directory) << c.path;
        std::string name = "stale";
        PathUtil::getFilename(c.path, name, true);
        EXPECT_EQ(name, c.withExtension) << c.path;
        PathUtil::getFilename(c.path, name, false);
        EXPECT_EQ(name, c.withoutExtension) << c.path;
    }
}

TEST(PathUtilParts, AbsoluteAndNative)
{
    EXPECT_TRUE(PathUtil::isAbsolute("/x"));
    EXPECT_FALSE(PathUtil::isAbsolute("x/"));
    // A leading backslash does not make a path absolute; only a forward slash does.
    EXPECT_FALSE(PathUtil::isAbsolute("\\x"));
    EXPECT_FALSE(PathUtil::isAbsolute(""));
    EXPECT_FALSE(PathUtil::isAbsolute(nullptr));
    const char* path = "a/b";
    EXPECT_EQ(PathUtil::toNativePath(path), path);
}
