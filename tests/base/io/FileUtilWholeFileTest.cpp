/*
 * Checks that an atomic write either replaces the target whole or leaves it as it was. The writer
 * callback is handed a temporary name beside the target, and its answer decides whether the new
 * bytes take the target's place. Success and failure alike must leave nothing at the temporary
 * name.
 */
#include "base/io/FileUtilWholeFile.h"

#include "base/os/FileUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
// Looks at the name itself without following a link, so a symbolic link left at the temporary name
// counts as existing whatever it points to.
bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

TEST(FileUtilWholeFileTest, AtomicWriteReplacesTheTargetAndLeavesNoSibling)
{
    test::TempDir dir;
    const std::string target = dir.file("state.bin");
    ASSERT_TRUE(test::writeFile(target, "old bytes"));
    std::string handed;
    // Keeps the name handed to the writer, to check afterwards that it was the target plus the
    // suffix and that it is gone.
    EXPECT_TRUE(FileUtil::writeFileAtomically(target.c_str(), [&](const char* temporary) {
        handed = temporary;
        return FileUtil::writeFile(temporary, "new", 3);
    }));
    EXPECT_EQ(handed, target + FileUtil::TemporarySuffix);
    EXPECT_EQ(test::readFile(target), "new");
    EXPECT_FALSE(exists(handed));

    // A target that did not exist yet is made.
    const std::string fresh = dir.file("fresh.bin");
    EXPECT_TRUE(FileUtil::writeFileAtomically(fresh.c_str(), [](const char* t) { return FileUtil::writeFile(t, "x", 1); }));
    EXPECT_EQ(test::readFile(fresh), "x");
}

TEST(FileUtilWholeFileTest, AFailedAtomicWriteKeepsTheOldFileWhole)
{
    test::TempDir dir;
    const std::string target = dir.file("state.bin");
    const std::string sibling = target + FileUtil::TemporarySuffix;
    ASSERT_TRUE(test::writeFile(target, "old bytes"));

    struct Case
    {
        const char* name;
        std::function<bool(const char*)> write;
        bool fullDevice;
    };
    // In the first case the write runs before "&& false" turns its answer, so two bytes already
    // lie at the temporary name when the writer reports failure.
    const Case cases[] = {
        {"writer answers false after a partial write", [](const char* t) { return FileUtil::writeFile(t, "ne", 2) && false; }, false},
        {"writer writes nothing and answers false", [](const char*) { return false; }, false},
        {"the device is full at the temporary name", [](const char* t) { return FileUtil::writeFile(t, "new bytes", 9); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The link sends the writer's bytes to a device that opens but has no room. Creating it
        // throws if the name is taken, so this case also needs the earlier ones to have removed
        // their temporary file.
        if (c.fullDevice) {
            if (!std::filesystem::exists("/dev/full"))
                continue;
            std::filesystem::create_symlink("/dev/full", sibling);
        }
        EXPECT_FALSE(FileUtil::writeFileAtomically(target.c_str(), c.write));
        EXPECT_EQ(test::readFile(target), "old bytes");
        EXPECT_FALSE(exists(sibling));
    }

    // A folder that does not exist, no path, no writer.
    EXPECT_FALSE(FileUtil::writeFileAtomically(dir.file("missing/state.bin").c_str(),
                                               [](const char* t) { return FileUtil::writeFile(t, "x", 1); }));
    // These writers answer true, so the refusal has to come from the path.
    EXPECT_FALSE(FileUtil::writeFileAtomically(nullptr, [](const char*) { return true; }));
    EXPECT_FALSE(FileUtil::writeFileAtomically("", [](const char*) { return true; }));
    EXPECT_FALSE(FileUtil::writeFileAtomically(target.c_str(), nullptr));
    EXPECT_EQ(test::readFile(target), "old bytes");
}
} // namespace
