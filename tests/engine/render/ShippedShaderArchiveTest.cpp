// The shader archive the game ships, as the archive tool writes it: its header, the same
// bytes from two builds, and a new profile that takes every renderer's program from it, so
// that only material shaders compile, into a cache the next start loads.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/shader/ShaderManager.h"
#include "engine/material/MaterialShaderKey.h"
#include "engine/render/MaterialShaderManager.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/shader_archive/ShaderArchiveBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
using test::MetalDeviceTest;

// The archive is built from the same folder that the starts below read as base path and loader
// root, so both sides see the same shader sources.
const std::string SampleFolder = std::string(ENGINE_SOURCE_DIR) + "/sample/";
// Searched for as part of the joined error log. The path in it is the one the second and fourth
// starts pass as fallback. If that path changes, this text has to follow, or the check for its
// absence would pass whatever was logged.
const char* const Missing = "Error: Shader archive 'shared/shader_metal_ios.sharc' cannot be found.\n";

// Adds no separator, because a logged line brings its own newline, as Missing does.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

// Reads little-endian: the bytes 07 00 00 00 give 7. Each char goes through uint8_t first, since a
// signed char of 0x80 would widen to 0xFFFFFF80 and fill the upper bits. The caller must make sure
// that offset + 3 lies inside the string.
uint32_t u32At(const std::string& bytes, size_t offset)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 3])) << 24;
}

// Each build gets its own work folder and output path, so the second can't pick up results of the
// first, and a work path or a build time written into the archive would make the bytes differ.
TEST(ShippedShaderArchiveTest, TwoBuildsWriteTheSameVersionSevenArchive)
{
    test::TempDir dir;
    test::LogCapture log;
    const std::string first = dir.file("first/shader_metal_ios.sharc");
    const std::string second = dir.file("second/shader_metal_ios.sharc");
    ASSERT_TRUE(ShaderArchiveBuilder::buildArchive(SampleFolder, dir.file("work1"), first)) << joined(log.errors);
    ASSERT_TRUE(ShaderArchiveBuilder::buildArchive(SampleFolder, dir.file("work2"), second)) << joined(log.errors);
    const std::string bytes = test::readFile(first);
    // Fatal on purpose: the header reads below index up to byte 7 without a check of their own.
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(0, 4), "RAHS");
    EXPECT_EQ(u32At(bytes, 4), 7u);
    EXPECT_EQ(bytes, test::readFile(second));
    if (test::haveTool("md5sum")) {
        // The file comes in through standard input, so its name stays out of the output and the
        // two lines can be compared. 32 hex digits, two blanks, a dash and the newline make the 36
        // characters.
        const std::string a = test::runCommand("md5sum < " + first);
        EXPECT_EQ(a.size(), 36u) << a;
        EXPECT_EQ(a, test::runCommand("md5sum < " + second));
    }
}

// The game folder served, a new profile and the shipped archive beside it.
class NewProfileTest : public MetalDeviceTest
{
protected:
    void SetUp() override
    {
        MetalDeviceTest::SetUp();
        FileManager& files = FileManager::getInstance();
        // The file manager is one instance shared with other tests, so its base path is kept here
        // and put back in TearDown.
        oldBase = files.getBasePath();
        files.setBasePath(SampleFolder.c_str());
        files.addLoader(&loader);
        profile = dir.file("profile") + "/";
        std::filesystem::create_directories(profile);
    }
    void TearDown() override
    {
        FileManager& files = FileManager::getInstance();
        // The manager was given the address of a fixture member, which must be taken out before
        // the fixture is destroyed.
        files.removeLoader(&loader);
        files.setBasePath(oldBase.c_str());
        MetalDeviceTest::TearDown();
    }

    // A start: the manager on the device with the profile's cache or else the fallback,
    // then every renderer's programs; answers the programs built.
    uint32_t start(ShaderManager& shaders, const std::string& fallback, test::LogCapture& log)
    {
        EXPECT_TRUE(shaders.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr));
        IShaderProgramSource::install(&shaders);
        shaders.initShaderCache(false, device.get(), profile.c_str(), "1_2_0", fallback.c_str(), "");
        EXPECT_EQ(joined(log.errors).find(Missing), std::string::npos) << joined(log.errors);
        EXPECT_TRUE(ShaderArchiveBuilder::loadEveryProgram(*device, dir.file("work"))) << joined(log.errors);
        return shaders.getNumProgramsBuilt();
    }

    test::TempDir dir;
    NativeFileLoader loader{SampleFolder.c_str(), "", 0};
    std::string oldBase;
    std::string profile;
};

// The blocks depend on their order, since they share one profile folder: the first start writes
// the cache, the second lives on it, and the last deletes it.
TEST_F(NewProfileTest, TheShippedArchiveLeavesOnlyMaterialShadersToBuildAndTheNextStartLoadsTheCache)
{
    const std::string shipped = dir.file("shipped.sharc");
    {
        // This capture ends with its block, so messages of the build don't count in the checks for
        // an empty error log below.
        test::LogCapture log;
        ASSERT_TRUE(ShaderArchiveBuilder::buildArchive(SampleFolder, dir.file("build"), shipped))
            << joined(log.errors);
    }
    // Both of the first two starts ask for this same key, so the second can only succeed without
    // building if the first one's program reached the cache.
    const MaterialShaderKey key(MaterialAttributes::MASK_USED | MaterialAttributes::MASK_LIGHTING |
                                    MaterialAttributes::MASK_ALBEDOMAP,
                                LightEnvShapeAttributes::FLAG_SHADOW_MAPS | (1ull << 5) | (1ull << 8));
    IShaderProgramSource* previous = IShaderProgramSource::getInstalled();
    {
        test::LogCapture log;
        ShaderManager shaders;
        EXPECT_EQ(start(shaders, shipped, log), 0u);
        MaterialShaderManager materials;
        materials.init(device->getShaderCompiler(), false);
        EXPECT_NE(materials.findMaterialShader(key, 0x3FFu), nullptr) << joined(log.errors);
        // The count goes from 0 after all renderer programs to 1, which is the material shader
        // alone.
        EXPECT_EQ(shaders.getNumProgramsBuilt(), 1u);
        shaders.writeArchive(false);
        EXPECT_TRUE(std::filesystem::exists(shaders.getArchivePath())) << shaders.getArchivePath();
        // Reinstalled before the shutdown, so that the global source never points to a manager
        // that is shut down or gone.
        IShaderProgramSource::install(previous);
        shaders.shutdown();
        EXPECT_TRUE(log.errors.empty()) << joined(log.errors);
    }
    {
        // The cache holds everything: the shipped archive is not even looked for.
        test::LogCapture log;
        ShaderManager shaders;
        // If this path were tried, the Missing line would be logged and the check in start() would
        // fail; the last block shows that the same path does log it.
        EXPECT_EQ(start(shaders, "shared/shader_metal_ios.sharc", log), 0u);
        MaterialShaderManager materials;
        materials.init(device->getShaderCompiler(), false);
        EXPECT_NE(materials.findMaterialShader(key, 0x3FFu), nullptr);
        EXPECT_EQ(shaders.getNumProgramsBuilt(), 0u);
        IShaderProgramSource::install(previous);
        shaders.shutdown();
        EXPECT_TRUE(log.errors.empty()) << joined(log.errors);
    }
    {
        // Programs from the archive alone (no compiler): every load of every configuration
        // finds its id there.
        test::LogCapture log;
        ShaderManager shaders;
        // start() can't be used here, as it always hands over the device's compiler.
        EXPECT_TRUE(shaders.init(nullptr, device->getShaderCreator(), nullptr));
        IShaderProgramSource::install(&shaders);
        shaders.initShaderCache(false, device.get(), profile.c_str(), "1_2_0", shipped.c_str(), "");
        EXPECT_TRUE(ShaderArchiveBuilder::loadEveryProgram(*device, dir.file("work"))) << joined(log.errors);
        EXPECT_EQ(shaders.getNumProgramsBuilt(), 0u);
        IShaderProgramSource::install(previous);
        shaders.shutdown();
    }
    {
        // Without cache or shipped archive every program compiles, and the start says so.
        std::filesystem::remove_all(profile + "shader_cache");
        test::LogCapture log;
        ShaderManager shaders;
        // Spelled out instead of calling start(), which expects the Missing line to be absent.
        EXPECT_TRUE(shaders.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr));
        IShaderProgramSource::install(&shaders);
        shaders.initShaderCache(false, device.get(), profile.c_str(), "1_2_0", "shared/shader_metal_ios.sharc", "");
        EXPECT_NE(joined(log.errors).find(Missing), std::string::npos);
        EXPECT_TRUE(ShaderArchiveBuilder::loadEveryProgram(*device, dir.file("work")));
        // A lower bound, so further renderer programs don't break the test.
        EXPECT_GE(shaders.getNumProgramsBuilt(), 60u);
        IShaderProgramSource::install(previous);
        shaders.shutdown();
    }
}
} // namespace
