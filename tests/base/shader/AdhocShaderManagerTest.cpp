// Ad-hoc program loading by file name and variant through the installed program source, and
// the slot tables it fills from the program's textures and constant-buffer layouts.
#include "base/shader/AdhocShaderManager.h"
#include "base/shader/ShaderBindingLayout.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{
// The position in this array is the slot number in the binding; the value stored in that slot is
// the index the program itself gives to the name.
const char* const kTextureNames[] = {"sceneTexture", "depthTexture", "unusedTexture"};

class AdhocShaderManagerTest : public ::testing::Test
{
protected:
    AdhocShaderManagerTest()
    {
        // The program's own lists further down name these things in another order, with one extra
        // texture and one extra layout. A slot that was merely filled with its own position would
        // therefore show up: sceneTexture is declared at 0 but is number 2 in the program.
        layout.textureNames = kTextureNames;
        layout.textureCount = 3;
        layout.setConstantBuffer(2, ConstantBufferLayout("Params"));
        layout.setConstantBuffer(5, ConstantBufferLayout("Other"));
        shaders.prologue = "#define P 1\n";
        shaders.compiledTextures = {{"depthTexture", -1, 0}, {"extraTexture", -1, 1}, {"sceneTexture", 0, 2}};
        shaders.compiledLayouts = {ConstantBufferLayout("Other"), ConstantBufferLayout("Unnamed"),
                                   ConstantBufferLayout("Params")};
        std::filesystem::create_directories(folder.file("shared/shader"));
        // Both files use CRLF line ends so that the source test can tell whether the carriage
        // returns are dropped.
        folder.write("shared/shader/x.cg", "body\r\nline\r\n");
        folder.write("shared/shader/inc.cg", "inc\r\n");
    }

    // Passes the fixture's layout in and lets the call fill the fixture's binding, so a test reads
    // its results from there. The variant ends up behind the colon of the program id: file x.cg
    // with variant 32 becomes "x.cg:32".
    bool load(const char* file, const char* include, const char* defines, uint32_t variant)
    {
        return AdhocShaderManager::getInstance().loadShader(nullptr, file, include, defines, variant, layout, binding);
    }

    // Members are constructed in this order before the constructor body runs, so the folder exists
    // by the time the body writes into it.
    test::ServedFolder folder;
    test::FakeShaderManager shaders;
    test::LogCapture log;
    ShaderBindingLayout layout;
    ShaderProgramBinding binding;
};
} // namespace

TEST_F(AdhocShaderManagerTest, VariantsAreSeparateProgramsAndASecondCallReadsNoFile)
{
    ASSERT_TRUE(load("x.cg", nullptr, nullptr, 0));
    ASSERT_TRUE(load("x.cg", nullptr, nullptr, 32));
    ASSERT_EQ(shaders.created.size(), 2u);
    EXPECT_EQ(shaders.created[0].id, "x.cg:0");
    EXPECT_EQ(shaders.created[1].id, "x.cg:32");
    // The names come out alphabetically, not by slot: Params sits in slot 2 and Other in slot 5.
    // "Unnamed" is left out because the layout does not declare it.
    EXPECT_EQ(shaders.created[0].sharedLayoutNames, (std::vector<std::string>{"Other", "Params"}));
    ASSERT_EQ(log.infos.size(), 2u);
    EXPECT_EQ(log.infos[0], "ShaderId x.cg:0\n");

    // Gone from disk: the second call is served by id alone.
    std::remove(folder.file("shared/shader/x.cg").c_str());
    // The earlier loads left their program here. With the binding reset, a non-null program must
    // come from the next call.
    binding = ShaderProgramBinding();
    ASSERT_TRUE(load("x.cg", nullptr, nullptr, 32));
    EXPECT_EQ(shaders.created.size(), 2u);
    EXPECT_NE(binding.program, nullptr);
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(AdhocShaderManagerTest, SlotsNameTheProgramsOwnIndicesAndMissingNamesKeepMinusOne)
{
    ASSERT_TRUE(load("x.cg", nullptr, nullptr, 0));
    EXPECT_EQ(binding.textureSlots[0], 2); // sceneTexture is the program's third texture
    EXPECT_EQ(binding.textureSlots[1], 0);
    EXPECT_EQ(binding.textureSlots[2], -1); // the program does not use it
    for (uint32_t k = 3; k < ShaderBindingLayout::MaxTextures; ++k)
        EXPECT_EQ(binding.textureSlots[k], -1);
    EXPECT_EQ(binding.constantBufferSlots[2], 2); // "Params" is the program's third layout
    EXPECT_EQ(binding.constantBufferSlots[5], 0);
    int32_t bound = 0;
    // Counting the filled slots catches a layout recorded somewhere other than slots 2 and 5.
    for (int32_t slot : binding.constantBufferSlots)
        bound += slot >= 0 ? 1 : 0;
    EXPECT_EQ(bound, 2); // "Unnamed" is recorded nowhere
}

TEST_F(AdhocShaderManagerTest, TheSourceIsPrologueDefinitionsIncludeAndFileWithoutCarriageReturns)
{
    ASSERT_TRUE(load("x.cg", "inc.cg", "#define A 2", 1));
    ASSERT_EQ(shaders.created.size(), 1u);
    // The definitions go in exactly as given, with no line break added, which is why "inc" follows
    // "#define A 2" directly. A caller that needs a separate line has to end the definitions with
    // one.
    EXPECT_EQ(shaders.created[0].source, "#define P 1\n#define A 2inc\nbody\nline\n");
}

TEST_F(AdhocShaderManagerTest, FailuresLogTheirReasonAndKeepTheSlots)
{
    // A null error or warning means that the log is not checked for that kind, not that it must be
    // empty.
    struct Case
    {
        const char* file;
        const char* include;
        bool compiler;
        bool failCompiling;
        const char* error;
        const char* warning;
    };
    // The second row shows that an include file which exists does not hide the missing main file.
    // The last row, a failed compilation, checks just the result and the slots.
    const Case cases[] = {
        {"missing.cg", nullptr, true, false, "Error: Could not find shader file 'missing.cg'.\n", nullptr},
        {"missing.cg", "inc.cg", true, false, "Error: Could not find shader file 'missing.cg'.\n", nullptr},
        {"x.cg", "noinc.cg", true, false, "Error: Could not find shader include file 'noinc.cg'.\n", nullptr},
        {"x.cg", nullptr, false, false, nullptr, "Warning: Missing shader x.cg:7.\n"},
        {"x.cg", nullptr, true, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.include != nullptr ? c.include : "-"));
        log.clear();
        shaders.compiler = c.compiler;
        shaders.failCompiling = c.failCompiling;
        // Slot 4 is used by neither the textures nor the constant buffers of the layout, so these
        // marks must survive a failed load.
        binding.textureSlots[4] = 9;
        binding.constantBufferSlots[4] = 8;
        EXPECT_FALSE(load(c.file, c.include, nullptr, 7));
        EXPECT_EQ(binding.program, nullptr);
        EXPECT_EQ(binding.textureSlots[4], 9);
        EXPECT_EQ(binding.constantBufferSlots[4], 8);
        if (c.error != nullptr) {
            // This stops the test on a wrong count, because reading element 0 of an empty list
            // would be undefined.
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_EQ(log.errors[0], c.error);
        }
        if (c.warning != nullptr) {
            ASSERT_EQ(log.warnings.size(), 1u);
            EXPECT_EQ(log.warnings[0], c.warning);
            EXPECT_TRUE(log.infos.empty());
        }
    }
}

TEST(ShaderBindingLayoutTest, ALayoutOfTheSameNameReplacesTheEarlierOne)
{
    ShaderBindingLayout layout;
    ConstantBufferLayout first("Params");
    // One entry makes the two layouts distinguishable: after the replacement the count must be 0.
    first.addEntry("a", 0, 4, 0);
    layout.setConstantBuffer(0, first);
    layout.setConstantBuffer(3, ConstantBufferLayout("Params"));
    // Slot number 32 is out of range and the call has no effect, so the map checked next still
    // holds one layout.
    layout.setConstantBuffer(32, ConstantBufferLayout("Beyond"));
    ASSERT_EQ(layout.constantBufferLayouts.size(), 1u);
    EXPECT_EQ(layout.constantBufferLayouts["Params"].getNumEntries(), 0u);
    // Slots refer to layouts by name, so slot 0 now leads to the layout that was set through slot
    // 3.
    EXPECT_EQ(layout.constantBufferSlots[0], "Params");
    EXPECT_EQ(layout.constantBufferSlots[3], "Params");
}

TEST(AdhocShaderManagerAloneTest, WithoutAnInstalledSourceTheShaderIsMissing)
{
    // This test uses no fixture, hence no fake source. The check also catches one left installed
    // by an earlier test in the same process.
    ASSERT_EQ(IShaderProgramSource::getInstalled(), nullptr);
    test::LogCapture log;
    ShaderBindingLayout layout;
    ShaderProgramBinding binding;
    EXPECT_FALSE(AdhocShaderManager::getInstance().loadShader(nullptr, "x.cg", nullptr, nullptr, 5, layout, binding));
    EXPECT_EQ(binding.program, nullptr);
    ASSERT_EQ(log.warnings.size(), 1u);
    // The outcome is the same warning as for a source without a compiler.
    EXPECT_EQ(log.warnings[0], "Warning: Missing shader x.cg:5.\n");
}
