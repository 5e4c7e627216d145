// The shader manager: initialisation, the cache archive's name and round trip, programs from
// files and sources, the preprocessed text's compaction, failure messages and dumps.
#include "base/io/FileManager.h"
#include "base/io/MD5Util.h"
#include "base/thread/Thread.h"
#include "base/shader/AdhocShaderManager.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/ShaderProgramStore.h"
#include "tests/base/shader/ShaderStoreTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
// Holds both entry points, main_vp and main_fp, so one program built from it adds two stages to a
// store. The tests pass it straight to createProgram or write it to a file for loadProgram.
const char* const Program =
    "struct VS_INPUT { float4 position : BX_ATTR_POSITION; };\n"
    "struct VS_OUTPUT { float4 position : BX_OUT_POSITION; float4 color : TEXCOORD0; };\n"
    "uniform float4 tint;\n"
    "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.position = In.position; Out.color = tint; return Out; }\n"
    "void main_fp(VS_OUTPUT In) { setColorOutput(0, In.color); }\n";

// The text compiler, refusing everything while told to.
class RefusingCompiler : public shadertest::MetalTextCompiler
{
public:
    // The refusal adds to compiles itself because it returns before the base class's compileStage
    // runs. The blob is left untouched in that case.
    bool compileStage(const ShaderStageDesc& desc, ShaderBlob& blob) override
    {
        if (refuseAll) {
            ++compiles;
            return false;
        }
        return MetalTextCompiler::compileStage(desc, blob);
    }
    bool refuseAll = false;
};

// Each test builds its own managers on the stack and hands them the addresses of compiler and
// creator. The locals die when the test body ends, before these members do, so the pointers stay
// valid for a manager's whole life.
class ShaderManagerTest : public ::testing::Test
{
protected:
    ShaderManagerTest() { std::filesystem::create_directories(folder.file("shared/shader")); }

    // The id goes in as a length and bytes, not as a C string: the binary key used below starts
    // with a zero byte, which would otherwise end it at length 0. The program and layouts are
    // dropped, as callers need only success or failure.
    bool create(ShaderManager& manager, const std::string& id, const std::string& source)
    {
        IProgramObject* program = nullptr;
        uint32_t numLayouts = 0;
        const ConstantBufferLayout* layouts = nullptr;
        uint32_t attributes = 0;
        return manager.createProgram(uint32_t(id.size()), shadertest::bytesOf(id), uint32_t(source.size()),
                                     source.c_str(), {}, program, numLayouts, layouts, attributes);
    }
    // Passes no source, so a true result means the manager already knew the id, from an earlier
    // build or from a loaded archive.
    bool find(ShaderManager& manager, const std::string& id)
    {
        IProgramObject* program = nullptr;
        uint32_t numLayouts = 0;
        const ConstantBufferLayout* layouts = nullptr;
        return manager.getProgramById(uint32_t(id.size()), shadertest::bytesOf(id), program, numLayouts, layouts);
    }

    // How often this thread opened a path ending in the name.
    static uint32_t opened(const std::string& name)
    {
        // Reads only the calling thread's records, so files opened by other threads do not disturb
        // the count.
        FileManager::LockedHistory history = FileManager::getInstance().lockThreadHistory(Thread::getCurrentThreadId());
        uint32_t count = 0;
        for (uint32_t i = 0; i < history.getCount(); ++i) {
            const std::string& path = history.getRecord(i).path;
            // The size test must come first: the subtraction is unsigned and would wrap for a path
            // shorter than the name. The match is on the ending alone, so "data.cg" would count
            // for "a.cg" too; choose test file names with that in mind.
            count += path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
        }
        return count;
    }

    test::ServedFolder folder;
    // Collects messages over the whole test, so a test that counts them after an earlier step
    // calls clear() first.
    test::LogCapture log;
    RefusingCompiler compiler;
    shadertest::CountingCreator creator;
};
} // namespace

TEST_F(ShaderManagerTest, ASecondInitFailsAndKeepsTheFirstStore)
{
    ShaderManager manager;
    ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
    ShaderProgramStore* first = manager.getStore();
    // All three arguments are null, so if this call took effect the manager would lose its
    // compiler. The checks on the store pointer, hasCompiler and a real build below would then
    // fail.
    EXPECT_FALSE(manager.init(nullptr, nullptr, nullptr));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Called ShaderManager init while it is already initialized\n");
    EXPECT_EQ(manager.getStore(), first);
    EXPECT_TRUE(manager.hasCompiler());
    EXPECT_TRUE(create(manager, "a.cg", Program));
    // Averages of nothing are 0.
    ShaderManager fresh;
    // This manager was never initialised, so the getters must also work before init.
    EXPECT_EQ(fresh.getAvgCompileTimeUs(), 0u);
    EXPECT_EQ(fresh.getAvgParseTimeUs(), 0u);
    EXPECT_EQ(fresh.getAvgPreprocessTimeUs(), 0u);
    EXPECT_EQ(fresh.getAvgConvertTimeUs(), 0u);
    EXPECT_EQ(manager.getNumProgramsBuilt(), 1u);
}

TEST_F(ShaderManagerTest, TheCacheIsNamedByTheCapabilitiesAndTheVariant)
{
    struct Case
    {
        const char* variant;
        const char* ending;
    };
    // A null variant and an empty one give the same name: the variant's part is left out together
    // with its underscore, so no "__7_190" appears.
    for (const Case c : {Case{"1_2_3", "_1_2_3_7_190.sharc"}, Case{"", "_7_190.sharc"}, Case{nullptr, "_7_190.sharc"}}) {
        ShaderManager manager;
        ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
        EXPECT_TRUE(manager.initShaderCache(false, nullptr, folder.base().c_str(), c.variant, "", nullptr));
        const std::string& path = manager.getArchivePath();
        const std::string prefix = folder.base() + "shader_cache/shader_";
        ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
        // Pins the layout as prefix, 32 digits, ending. It is an ASSERT because the substr calls
        // below throw if the path is shorter than their start position.
        ASSERT_EQ(path.size(), prefix.size() + 32 + std::strlen(c.ending)) << path;
        EXPECT_EQ(path.substr(prefix.size() + 32), c.ending);
        EXPECT_TRUE(std::filesystem::is_directory(folder.file("shader_cache")));
        // The 32 digits are the upper-case MD5 of the capability text.
        uint8_t digest[16];
        const std::string& text = manager.getCapabilityText();
        MD5Util::computeDigest(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), digest);
        // Room for 32 digits and a terminator. Each snprintf writes two digits and a zero that the
        // next one overwrites; the last starts at offset 30 and ends exactly at 32.
        char digits[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(digits + 2 * i, 3, "%02X", digest[i]);
        EXPECT_EQ(path.substr(prefix.size(), 32), digits);
    }
    ShaderManager manager;
    ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
    manager.initShaderCache(false, nullptr, folder.base().c_str(), nullptr, nullptr, nullptr);
    // Compared whole because the MD5 of this text names the archive: one changed character gives
    // another file name, and a cache written under the old name is no longer picked up.
    EXPECT_EQ(manager.getCapabilityText(), "MaxVertexShaderVersion=3\nMaxFragmentShaderVersion=3\n"
                                           "MaxNumVertexShaderParameters=65536\n"
                                           "MaxNumFragmentShaderParameters=65536\n"
                                           "MaxNumFragmentShaderParameters=65536\n"
                                           "RenderDeviceType=NULL\nCompilerWordSize=64\n"
                                           "OperatingSystemWordSize=32\nGpuVendor=UNKNOWN\n");
}

TEST_F(ShaderManagerTest, AFreshProfileReportsTheMissingShippedArchiveAndTheWrittenCacheLoadsSilently)
{
    std::string archive;
    {
        ShaderManager manager;
        ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
        manager.initShaderCache(false, nullptr, folder.base().c_str(), "0_1_2", "shared/shader_metal_ios.sharc", "");
        // One error and no more: the profile's own cache does not exist yet either, but only the
        // shipped archive is reported.
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "Error: Shader archive 'shared/shader_metal_ios.sharc' cannot be found.\n");
        EXPECT_EQ(manager.getScratchMemoryRequirement(), 0u);
        // Copied now because shutdown() clears the manager's path, as checked below.
        archive = manager.getArchivePath();
        manager.writeArchive(false);
        // An empty store: the header and the capability text padded with zeros.
        const std::string empty = test::readFile(archive);
        // The text takes 248 bytes, which leaves 40 for the header and the zeros behind the text.
        EXPECT_EQ(empty.size(), 288u);
        ASSERT_TRUE(create(manager, "a.cg", Program));
        // Writes to the same path again, so the archive with one program replaces the empty one.
        manager.writeArchive(false);
        manager.shutdown();
        EXPECT_TRUE(manager.getArchivePath().empty());
        EXPECT_FALSE(find(manager, "a.cg"));
    }
    // An independent reading of the file: behind the header lies the capability text, whose
    // MD5 from md5sum names the file.
    shadertest::ArchiveImage image;
    ASSERT_TRUE(image.parse(test::readFile(archive)));
    // Cuts the zero padding off. Without any padding, find gives npos and substr keeps the whole
    // text.
    const std::string text = image.capability.substr(0, image.capability.find('\0'));
    EXPECT_EQ(text.size(), 248u);
    const std::string name = std::filesystem::path(archive).filename().string();
    // Where the tool is not installed, this cross-check is skipped and the test goes on.
    if (test::haveTool("md5sum")) {
        ASSERT_TRUE(test::writeFile(folder.file("capabilities"), text));
        // md5sum prints the 32 digits first and the file name after them. They are lower case,
        // while the archive's name uses upper case, hence the conversion.
        std::string digits = test::runCommand("md5sum " + folder.file("capabilities")).substr(0, 32);
        for (char& d : digits)
            d = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
        // Skips the 7 characters of "shader_".
        EXPECT_EQ(name.substr(7, 32), digits);
    }

    log.clear();
    // The compiler is shared with the first manager and its count runs on, so the later check
    // compares against this value instead of 0.
    const uint32_t compiles = compiler.compiles;
    ShaderManager manager;
    ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
    manager.initShaderCache(false, nullptr, folder.base().c_str(), "0_1_2", "shared/shader_metal_ios.sharc", "");
    // The shipped archive is still missing; what keeps this start silent is the cache written
    // above, found under the same variant and capabilities.
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_TRUE(find(manager, "a.cg"));
    EXPECT_EQ(compiler.compiles, compiles);
}

TEST_F(ShaderManagerTest, WithoutACompilerOnlyArchiveProgramsAreServedAndNoFileIsRead)
{
    std::string archive;
    {
        ShaderManager manager;
        ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
        // Puts the first manager's cache in a folder of its own, so the last check can show that
        // the second manager made no shader_cache under the base. The slash after "first" is
        // needed because folder paths are joined by plain concatenation.
        std::filesystem::create_directories(folder.file("first"));
        manager.initShaderCache(false, nullptr, (folder.base() + "first/").c_str(), "", "", "");
        folder.write("shared/shader/a.cg", Program);
        IProgramObject* program = nullptr;
        ASSERT_TRUE(manager.loadProgram("a.cg", {}, program));
        manager.writeArchive(false);
        archive = manager.getArchivePath();
    }
    ShaderManager manager;
    ASSERT_TRUE(manager.init(nullptr, &creator, nullptr));
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Warning: No shader compiler for platform.\n");
    EXPECT_FALSE(manager.hasCompiler());
    // The file the first manager wrote as its cache is now given as the shipped archive.
    manager.initShaderCache(false, nullptr, folder.base().c_str(), "", archive.c_str(), "");
    EXPECT_TRUE(manager.getArchivePath().empty());
    folder.write("shared/shader/b.cg", Program);
    // The first manager already opened a.cg on this thread, so only the difference counts. Nothing
    // has opened b.cg, so its count can be compared with 0.
    const uint32_t openedBefore = opened("a.cg");
    IProgramObject* program = nullptr;
    EXPECT_TRUE(manager.loadProgram("a.cg", {}, program));
    EXPECT_NE(program, nullptr);
    // The file does exist under the shader folder, so this fails because the manager does not go
    // to the file, not because the file is missing.
    EXPECT_FALSE(manager.loadProgram("b.cg", {}, program));
    EXPECT_FALSE(create(manager, "b.cg", Program));
    EXPECT_EQ(opened("a.cg"), openedBefore);
    EXPECT_EQ(opened("b.cg"), 0u);
    manager.writeArchive(false); // no cache path: nothing written
    EXPECT_FALSE(std::filesystem::exists(folder.file("shader_cache")));
}

TEST_F(ShaderManagerTest, FileNamesAreLookedForUnderTheShaderFolderUnlessAbsolute)
{
    ShaderManager manager;
    ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
    folder.write("shared/shader/x.cg", Program);
    folder.write("y.cg", Program);
    IProgramObject* program = nullptr;
    EXPECT_TRUE(manager.loadProgram("x.cg", {}, program));
    EXPECT_FALSE(manager.loadProgram("y.cg", {}, program));
    // The variable still held the program of x.cg, so this shows that a failed load resets it to
    // null.
    EXPECT_EQ(program, nullptr);
    EXPECT_TRUE(log.errors.empty()); // a missing file is no error
    const std::string absolute = folder.file("y.cg");
    EXPECT_TRUE(manager.loadProgram(absolute.c_str(), {}, program));
    // The id is the name exactly as it was passed: the full path here, the bare name for x.cg.
    EXPECT_TRUE(find(manager, absolute));
    EXPECT_TRUE(find(manager, "x.cg"));
}

TEST_F(ShaderManagerTest, CarriageReturnsAreDroppedBeforeCompiling)
{
    ShaderManager manager;
    ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
    std::string crlf;
    for (const char* c = Program; *c != '\0'; ++c) {
        if (*c == '\n')
            crlf += '\r';
        crlf += *c;
    }
    folder.write("shared/shader/lf.cg", Program);
    folder.write("shared/shader/crlf.cg", crlf);
    IProgramObject* lf = nullptr;
    IProgramObject* fromCrlf = nullptr;
    ASSERT_TRUE(manager.loadProgram("lf.cg", {}, lf));
    ASSERT_TRUE(manager.loadProgram("crlf.cg", {}, fromCrlf));
    // The same stage texts: no new stage was compiled, and both ids share the program.
    EXPECT_EQ(manager.getStore()->getNumStages(), 2u);
    EXPECT_EQ(lf, fromCrlf);
}

TEST_F(ShaderManagerTest, ThePreprocessedTextIsCompacted)
{
    struct Case
    {
        const char* input;
        const char* output;
    };
    // Runs of spaces shrink to one, spaces before a line end go, and empty lines vanish, also at
    // the start. Tabs stay and split a run: in "a\t \tb" the lone space between them is kept. A
    // directive leaves no empty line, and no line end is added to text without one.
    const Case cases[] = {
        {" a  b \n\n\nc", " a b\nc"},
        {"\n\nx\n", "x\n"},
        {"a\t \tb   \n", "a\t \tb\n"},
        {"#define A 1\nA  A\n", "1 1\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(ShaderManager::preprocess(c.input, uint32_t(std::strlen(c.input)), out)) << c.input;
        EXPECT_EQ(out, c.output) << c.input;
    }
}

TEST_F(ShaderManagerTest, FailuresNameTheIdAndDumpTheirText)
{
    ShaderManager manager;
    // The dump names are appended directly, so the trailing slash is needed.
    const std::string dumps = folder.base() + "dumps/";
    std::filesystem::create_directories(dumps);
    ASSERT_TRUE(manager.init(&compiler, &creator, dumps.c_str()));
    std::string key;
    for (int i = 0; i < 16; ++i)
        key += static_cast<char>(i);
    EXPECT_FALSE(create(manager, key, "void main_vp() {"));
    // The front end may log details of its own first, so only the last two messages are fixed.
    ASSERT_GE(log.errors.size(), 2u);
    // The binary id is printed as four hex words, each read with its lowest byte first: bytes 00
    // 01 02 03 give 03020100. Within each half of 8 bytes the upper word comes first, so 07060504
    // precedes it.
    EXPECT_EQ(log.errors[log.errors.size() - 2],
              "Error: Failed to compile shader 07060504-03020100-0F0E0D0C-0B0A0908.\n");
    const std::string bxsl = dumps + "bxslError_07060504-03020100-0F0E0D0C-0B0A0908";
    EXPECT_EQ(log.errors.back(), "Written info to " + bxsl + ".\n");
    EXPECT_EQ(test::readFile(bxsl), "void main_vp() {");

    log.clear();
    // The source itself is fine now, so the failure comes from the compiler behind the front end,
    // and the dump gets another prefix. The colon of the id becomes an underscore in the file
    // name.
    compiler.refuseAll = true;
    EXPECT_FALSE(create(manager, "x.cg:3", Program));
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[0], "Error: Failed to compile shader x.cg:3.\n");
    const std::string dumped = test::readFile(dumps + "compileError_x.cg_3");
    EXPECT_NE(dumped.find("main_vp"), std::string::npos);
    EXPECT_FALSE(find(manager, "x.cg:3"));

    log.clear();
    // Must be switched back, so that the next failure can come from preprocessing alone.
    compiler.refuseAll = false;
    EXPECT_FALSE(create(manager, "pp.cg", "#if\nbroken"));
    ASSERT_FALSE(log.errors.empty());
    const std::string pp = test::readFile(dumps + "ppError_pp.cg");
    EXPECT_GE(pp.size(), std::strlen("#if\nbroken"));
    // Only the end is compared, which allows for text in front of the source in the dump.
    EXPECT_EQ(pp.substr(pp.size() - std::strlen("#if\nbroken")), "#if\nbroken");
}

// The real pair: ad-hoc ids ("file:variant") and bare file names never meet, so one file
// loaded both ways is compiled and stored twice; the nearest stored id is of the same length.
TEST_F(ShaderManagerTest, AdhocAndFileIdsOfOneFileAreTwoPrograms)
{
    ShaderManager manager;
    ASSERT_TRUE(manager.init(&compiler, &creator, nullptr));
    IShaderProgramSource::install(&manager);
    folder.write("shared/shader/x.cg", Program);
    ShaderBindingLayout layout;
    ShaderProgramBinding binding;
    EXPECT_TRUE(AdhocShaderManager::getInstance().loadShader(nullptr, "x.cg", nullptr, nullptr, 0, layout, binding));
    IProgramObject* program = nullptr;
    EXPECT_TRUE(manager.loadProgram("x.cg", {}, program));
    // The manager is a local, so the global pointer must be taken back before it dies. The loads
    // above use EXPECT, not ASSERT, so a failed one does not return early and skip this.
    IShaderProgramSource::install(nullptr);
    EXPECT_EQ(manager.getNumProgramsBuilt(), 2u);
    EXPECT_EQ(manager.getStore()->getProgramIds(), (std::vector<std::string>{"x.cg", "x.cg:0"}));
    const std::string wanted = "x.cg:1";
    std::string nearest(wanted.size(), '\0');
    // "x.cg:0" and "x.cg:1" are both 6 bytes long and differ in one bit; "x.cg" has 4 bytes and is
    // no candidate. The result is written into nearest, which therefore has the query's size
    // beforehand.
    ASSERT_TRUE(manager.findNearestHash(uint32_t(wanted.size()), shadertest::bytesOf(wanted),
                                        reinterpret_cast<uint8_t*>(nearest.data())));
    EXPECT_EQ(nearest, "x.cg:0");
}
