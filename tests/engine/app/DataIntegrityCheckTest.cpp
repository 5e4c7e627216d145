/*
 * Compares the engine's verdict on the data archive with a CRC computed independently by a Python
 * script, then covers a missing archive, placeholder references and the exit on failure. Each test
 * has its own temporary folder, where it writes the archive or leaves it out, and hands that
 * folder and a reference value to a DataIntegrityCheck. verify() has to run first, since
 * isValid(), the language mask and exitIfInvalid() report the result it stored.
 */
#include "engine/app/DataIntegrityCheck.h"

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/log/LogManager.h"
#include "base/log/StdOutLogSink.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <random>
#include <string>

namespace
{
// A plain bitwise model of the CRC, written from its definition, not from the engine's table.
const char* const PythonCrc64 = R"(
import sys
crc = 0xFFFFFFFFFFFFFFFF
data = open(sys.argv[1], 'rb').read()
for b in data:
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ 0x800000000000001B if crc & 1 else crc >> 1
print('%016x' % crc)
)";

class DataIntegrityCheckTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so the loader is registered a single time and not again for
    // each test's fixture.
    static void SetUpTestSuite()
    {
        // Absolute paths reach the device's file system.
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 50));
    }

    std::string folder() const { return dir.path() + "/"; }
    std::string archive() const { return folder() + DataIntegrityCheck::ArchiveName; }

    // Writes the script into the test's folder, runs it on the file and parses the sixteen hex
    // digits it prints; parsing stops at the line end. Output without digits makes stoull throw,
    // which fails the test.
    uint64_t pythonCrc(const std::string& path)
    {
        const std::string script = dir.file("crc.py");
        test::writeFile(script, PythonCrc64);
        int code = -1;
        const std::string out = test::runCommand(test::python() + " " + script + " " + path, &code);
        EXPECT_EQ(code, 0);
        return std::stoull(out, nullptr, 16);
    }

    test::TempDir dir;
};

TEST_F(DataIntegrityCheckTest, ArchiveAgainstIndependentModel)
{
    std::mt19937 rng(26);
    struct Case
    {
        const char* name;
        std::string bytes;
        uint64_t known; // 0: only the model's value is known
    };
    // With no bytes the register keeps its starting value of all ones, as there is no final
    // inversion. The random sizes cover exactly 8192 bytes and 3 * 8192 + 777 = 25353 bytes, which
    // ends in a partial block.
    const Case cases[] = {
        {"abc", "abc", 0xC40792FFFFFFFFE9ull},
        {"empty", "", 0xFFFFFFFFFFFFFFFFull},
        {"one block", test::randomBytes(rng, 8192), 0},
        {"blocks and a tail", test::randomBytes(rng, 3 * 8192 + 777), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeFile(archive(), c.bytes));
        const uint64_t expected = pythonCrc(archive());
        if (c.known != 0) {
            EXPECT_EQ(expected, c.known);
        }

        DataIntegrityCheck good(folder().c_str(), expected);
        good.verify();
        EXPECT_TRUE(good.isValid());
        EXPECT_EQ(good.getEnabledLanguageMask(), 0x7FFFFu);
        EXPECT_EQ(good.getDigest(), 0u);

        // One flipped bit in the reference is enough to fail, and the language mask then drops to
        // 0.
        DataIntegrityCheck bad(folder().c_str(), expected ^ 0x10);
        bad.verify();
        EXPECT_FALSE(bad.isValid());
        EXPECT_EQ(bad.getEnabledLanguageMask(), 0u);
        EXPECT_EQ(bad.getDigest(), 0u);
    }
}

TEST_F(DataIntegrityCheckTest, MissingArchiveFails)
{
    DataIntegrityCheck check(folder().c_str(), 0xC40792FFFFFFFFE9ull);
    check.verify();
    EXPECT_FALSE(check.isValid());
    EXPECT_EQ(check.getEnabledLanguageMask(), 0u);
    // The folder path is joined without a separator of its own.
    ASSERT_TRUE(test::writeFile(archive(), "abc"));
    // dir.path() lacks the trailing slash that folder() adds, so the archive's name is glued to
    // the folder's name and the lookup misses the file just written.
    DataIntegrityCheck joined(dir.path().c_str(), 0xC40792FFFFFFFFE9ull);
    joined.verify();
    EXPECT_FALSE(joined.isValid());
    // The same object failed before the archive existed; a second verify() reads the file anew and
    // replaces the old verdict.
    check.verify();
    EXPECT_TRUE(check.isValid());
}

TEST_F(DataIntegrityCheckTest, PlaceholderPassesWithoutArchive)
{
    struct Case
    {
        uint64_t reference;
        bool placeholder;
    };
    // Bits 8 and 63 are flipped to show that the comparison starts right above the lowest byte and
    // reaches the top bit.
    const Case cases[] = {
        {DataIntegrityCheck::PlaceholderPattern, true},
        {DataIntegrityCheck::PlaceholderPattern | 0xFF, true}, // the lowest byte is free
        {DataIntegrityCheck::PlaceholderPattern ^ 0x100, false},
        {DataIntegrityCheck::PlaceholderPattern ^ (1ull << 63), false},
        {0x1234, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(DataIntegrityCheck::isPlaceholder(c.reference), c.placeholder);
        DataIntegrityCheck check(folder().c_str(), c.reference);
        check.verify();
        EXPECT_EQ(check.isValid(), c.placeholder);
    }
    // Without an archive the build's own check passes exactly when the build carries no value.
    const bool placeholder = DataIntegrityCheck::isPlaceholder(DataIntegrityCheck::getBuildReference());
    DataIntegrityCheck own(folder().c_str());
    own.verify();
    EXPECT_EQ(own.isValid(), placeholder);
    EXPECT_EQ(own.getEnabledLanguageMask(), placeholder ? 0x7FFFFu : 0u);
}

TEST_F(DataIntegrityCheckTest, ExitIfInvalid)
{
    DataIntegrityCheck valid(folder().c_str(), DataIntegrityCheck::PlaceholderPattern);
    valid.verify();
    {
        test::LogCapture log;
        valid.exitIfInvalid();
        EXPECT_TRUE(log.infos.empty());
    }

    DataIntegrityCheck invalid(folder().c_str(), 1);
    invalid.verify();
    // Never verified counts as failed as well.
    DataIntegrityCheck unverified(folder().c_str(), DataIntegrityCheck::PlaceholderPattern);
    for (const DataIntegrityCheck* check : {&invalid, &unverified}) {
        // The statement runs in a child process, so neither the sink added there nor the exit
        // touches this one. The sink is static because the log manager keeps its pointer beyond
        // the block.
        EXPECT_EXIT(
            {
                static StdOutLogSink sink(stderr, stderr);
                LogManager::getInstance().addLogSink(&sink);
                check->exitIfInvalid();
            },
            ::testing::ExitedWithCode(1), "Harvona2020Mobile\nError: Data files corrupt. Please reinstall application.\n");
    }
}
} // namespace
