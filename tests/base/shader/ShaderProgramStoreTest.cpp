/*
 * Drives a program store with a compiler and a creator that count their calls, so sharing shows up
 * as calls that did not happen. A program is made by compiling its stages under an id, linking the
 * returned objects under an id, and looking the result up by that id. The counters run on through
 * a whole test, so expected values include earlier steps, or are compared with a remembered count.
 * The archive tests write with one store, told beforehand to keep its blobs, and read the file
 * with a second one.
 */
#include "base/render/NullShaderCompiler.h"
#include "base/shader/ShaderProgramStore.h"
#include "tests/base/shader/ShaderStoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shadertest;

namespace
{
using ProgramStoreTest = StoreTest;

TEST_F(ProgramStoreTest, OneSourceUnderTwoIdsIsOneStagePairAndOneProgram)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    IProgramObject* first = addProgram(store, "console.cg", "vertex text", "fragment text");
    IProgramObject* second = addProgram(store, "console_copy.cg", "vertex text", "fragment text");
    ASSERT_NE(first, nullptr);
    // The second id brings the same two texts, so its stages are the existing ones and linking the
    // same pair returns the existing program. The counts stay at one compile per stage and one
    // program call.
    EXPECT_EQ(second, first);
    EXPECT_EQ(store.getNumStages(), 2u);
    EXPECT_EQ(store.getNumPrograms(), 1u);
    EXPECT_EQ(m_compiler.compiles, 2u);
    EXPECT_EQ(m_creator.shaderCalls, 2u);
    EXPECT_EQ(m_creator.programCalls, 1u);
    IProgramObject* found = nullptr;
    EXPECT_TRUE(find(store, "console.cg", &found));
    EXPECT_EQ(found, first);
    EXPECT_TRUE(find(store, "console_copy.cg", &found));
    EXPECT_EQ(found, first);
    // A prefix of a known id does not match: ids are compared over their full length.
    EXPECT_FALSE(find(store, "console.c"));

    // The same (stage, id) name neither compiles nor creates again.
    IShaderObject* again = nullptr;
    const ShaderStageDesc other = stageDesc("another text", 0);
    // The name is looked up before the text, so the known stage comes back although the text
    // differs. A caller with a changed source therefore needs a new id.
    ASSERT_TRUE(store.compileStage(10, bytesOf("console.cg"), other, again));
    EXPECT_EQ(m_compiler.compiles, 2u);
    EXPECT_EQ(store.getNumStages(), 2u);
}

TEST_F(ProgramStoreTest, EqualBlobsShareOneStage)
{
    // The null compiler's blobs are all empty, so every stage it makes is the same one.
    NullShaderCompiler compiler;
    ShaderProgramStore store(&compiler, &m_creator);
    IShaderObject* a = nullptr;
    IShaderObject* b = nullptr;
    ASSERT_TRUE(store.compileStage(1, bytesOf("a"), stageDesc("one text", 0), a));
    // Differs from the first in id, text and stage number, so neither the name nor the source can
    // match; the compiled bytes alone make the two one.
    ASSERT_TRUE(store.compileStage(1, bytesOf("b"), stageDesc("another text", 1), b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(store.getNumStages(), 1u);
    EXPECT_EQ(m_creator.shaderCalls, 1u);
}

TEST_F(ProgramStoreTest, NoConstantBuffersMakeAnEmptySetWithANullArray)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    ASSERT_NE(addProgram(store, "plain", "v", "f"), nullptr);
    EXPECT_EQ(m_creator.lastDesc.numLayouts, 0u);
    EXPECT_EQ(m_creator.lastDesc.layouts, nullptr);
    uint32_t count = 99;
    // Count and pointer start with wrong values so that the lookup must overwrite both. The
    // pointer is only compared, never followed.
    const ConstantBufferLayout* layouts = reinterpret_cast<const ConstantBufferLayout*>(this);
    ASSERT_TRUE(find(store, "plain", nullptr, &count, &layouts));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(layouts, nullptr);
    // The empty set is stored and counted like any other.
    EXPECT_EQ(store.getNumLayoutSets(), 1u);
}

TEST_F(ProgramStoreTest, AtMost255ConstantBuffersLink)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    std::vector<ConstantBufferLayout> layouts;
    // Makes 256 layouts, one above the limit; the pop_back below brings them down to the 255 that
    // link.
    for (uint32_t i = 0; i < 256; ++i)
        layouts.push_back(layout("cb" + std::to_string(i), 1));
    EXPECT_EQ(addProgram(store, "too many", "v", "f", layouts), nullptr);
    EXPECT_FALSE(find(store, "too many"));
    layouts.pop_back();
    IProgramObject* program = addProgram(store, "most", "v", "f", layouts);
    ASSERT_NE(program, nullptr);
    uint32_t count = 0;
    const ConstantBufferLayout* stored = nullptr;
    ASSERT_TRUE(find(store, "most", nullptr, &count, &stored));
    ASSERT_EQ(count, 255u);
    EXPECT_NE(stored, layouts.data()); // the store's own copies
    // The last of the 255 has index 254, so the far end of the array was copied too, with its
    // entries.
    EXPECT_EQ(stored[254].getName(), "cb254");
    EXPECT_EQ(stored[254].getEntry(0).name, "cb254_v0");
}

TEST_F(ProgramStoreTest, IdsOfAtMost254BytesAreKept)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    const std::string longest(254, 'x');
    const std::string tooLong(255, 'x');
    IShaderObject* shader = nullptr;
    EXPECT_FALSE(store.compileStage(255, bytesOf(tooLong), stageDesc("v", 0), shader));
    // The length is checked before the compiler runs.
    EXPECT_EQ(m_compiler.compiles, 0u);
    ASSERT_NE(addProgram(store, longest, "v", "f"), nullptr);

    IShaderObject* vertex = nullptr;
    IShaderObject* fragment = nullptr;
    // addProgram already compiled these names, so this only fetches the store's own objects for
    // the link below. With valid shaders, the id's length is the one thing left to refuse.
    ASSERT_TRUE(store.compileStage(254, bytesOf(longest), stageDesc("v", 0), vertex));
    ASSERT_TRUE(store.compileStage(254, bytesOf(longest), stageDesc("f", 1), fragment));
    ShaderProgramDesc desc;
    desc.vertexShader = vertex;
    desc.fragmentShader = fragment;
    IProgramObject* program = nullptr;
    uint32_t count = 0;
    const ConstantBufferLayout* layouts = nullptr;
    EXPECT_FALSE(store.linkProgram(255, bytesOf(tooLong), desc, program, count, layouts));
    EXPECT_EQ(store.getProgramIds(), std::vector<std::string>{longest});
}

TEST_F(ProgramStoreTest, FailedCompileOrCreationLeavesNoKey)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    IShaderObject* shader = nullptr;

    m_compiler.refused.insert("broken");
    // The refused call counts as the first compile. "b" then makes the second, and "a" finds the
    // text by its digest and adds none.
    EXPECT_FALSE(store.compileStage(1, bytesOf("a"), stageDesc("broken", 0), shader));
    m_compiler.refused.clear();
    // Neither the name nor the source digest remained: both compile again.
    EXPECT_TRUE(store.compileStage(1, bytesOf("b"), stageDesc("broken", 0), shader));
    EXPECT_EQ(m_compiler.compiles, 2u);
    EXPECT_TRUE(store.compileStage(1, bytesOf("a"), stageDesc("broken", 0), shader));
    EXPECT_EQ(m_compiler.compiles, 2u);

    m_creator.refuseShaders = true;
    // Here the compile succeeds, as the third, and creating the object fails. The stage must not
    // stay behind without an object, so the retry compiles the text again, as the fourth.
    EXPECT_FALSE(store.compileStage(1, bytesOf("c"), stageDesc("new text", 0), shader));
    EXPECT_EQ(store.getNumStages(), 1u);
    m_creator.refuseShaders = false;
    EXPECT_TRUE(store.compileStage(1, bytesOf("c"), stageDesc("new text", 0), shader));
    EXPECT_EQ(m_compiler.compiles, 4u);
    EXPECT_EQ(store.getNumStages(), 2u);

    m_creator.refusePrograms = true;
    // The creator counts the call it refuses, so the retry makes it 2 program calls but only one
    // stored program.
    EXPECT_EQ(addProgram(store, "p", "v", "f"), nullptr);
    EXPECT_FALSE(find(store, "p"));
    m_creator.refusePrograms = false;
    EXPECT_NE(addProgram(store, "p", "v", "f"), nullptr);
    EXPECT_EQ(m_creator.programCalls, 2u);
    EXPECT_EQ(store.getNumPrograms(), 1u);
}

TEST_F(ProgramStoreTest, LinkingObjectsTheStoreDidNotMakeFails)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    RecordedShader stranger{ShaderBlob()};
    IShaderObject* vertex = nullptr;
    ASSERT_TRUE(store.compileStage(1, bytesOf("v"), stageDesc("v", 0), vertex));
    ShaderProgramDesc desc;
    desc.vertexShader = vertex;
    // A valid object, but not one this store returned. The link is refused before the creator is
    // asked, even though the vertex shader is the store's own.
    desc.fragmentShader = &stranger;
    IProgramObject* program = nullptr;
    uint32_t count = 0;
    const ConstantBufferLayout* layouts = nullptr;
    EXPECT_FALSE(store.linkProgram(1, bytesOf("p"), desc, program, count, layouts));
    EXPECT_TRUE(store.getProgramIds().empty());
    EXPECT_EQ(m_creator.programCalls, 0u);
}

TEST_F(ProgramStoreTest, NearestIdCountsEqualBitsAmongIdsOfTheSameLength)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    uint8_t out[4] = {};
    EXPECT_FALSE(store.findNearestId(4, bytesOf("abcd"), out));
    // All four ids use the same two texts, so they name one program; the search goes by ids and
    // must still tell them apart.
    for (const char* id : {"abcd", "abce", "zzzz", "abcdef"})
        ASSERT_NE(addProgram(store, id, "v", "f"), nullptr);

    // For "abcf", 'f' (0x66) differs from 'd' (0x64) in one bit and from 'e' (0x65) in two, so
    // "abcd" wins. There is no minimum likeness: "abcdeg" gets the one id of 6 bytes. A length
    // that no id has finds nothing.
    struct Case
    {
        std::string query;
        bool found;
        std::string nearest;
    } cases[] = {
        {"abcd", true, "abcd"},
        {"abcg", true, "abce"}, // 'g' differs from 'e' in one bit, from 'd' in two
        {"abcf", true, "abcd"},
        {"zzzy", true, "zzzz"},
        {"abcdeg", true, "abcdef"},
        {"abc", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string result(c.query.size(), '\0');
        EXPECT_EQ(store.findNearestId(uint32_t(c.query.size()), bytesOf(c.query),
                                      reinterpret_cast<uint8_t*>(result.data())),
                  c.found)
            << c.query;
        if (c.found) {
            EXPECT_EQ(result, c.nearest) << c.query;
        }
    }
}

TEST_F(ProgramStoreTest, ABlobTheCreatorRefusesResetsStagesAndProgramsButNotLayoutSets)
{
    const std::string file = path("cache.sharc");
    {
        ShaderProgramStore writer(&m_compiler, &m_creator);
        // Must come before the programs are added, so that their blobs are still there when the
        // archive is written.
        writer.setKeepBlobs(true);
        ASSERT_NE(addProgram(writer, "one", "v1", "f1", {layout("cb", 2)}), nullptr);
        ASSERT_NE(addProgram(writer, "two", "v2", "f2"), nullptr);
        ASSERT_TRUE(writer.writeArchive(file.c_str(), "", true, false));
    }
    ShaderProgramStore store(&m_compiler, &m_creator);
    // An object made before the reset is still the caller's to use afterwards.
    IShaderObject* early = nullptr;
    ASSERT_TRUE(store.compileStage(5, bytesOf("early"), stageDesc("early text", 0), early));
    ASSERT_TRUE(store.loadArchive(file.c_str(), nullptr, true, false));
    // The early stage and the four from the archive. The two layout sets are the one with "cb" and
    // the empty one of "two".
    EXPECT_EQ(store.getNumStages(), 5u);
    EXPECT_EQ(store.getNumLayoutSets(), 2u);

    m_creator.refuseShaders = true;
    // The load created no shaders, so the refusal only strikes at this lookup. It clears all
    // stages and programs, including "two" and the early stage, which were not asked for.
    EXPECT_FALSE(find(store, "one"));
    EXPECT_EQ(store.getNumStages(), 0u);
    EXPECT_EQ(store.getNumPrograms(), 0u);
    EXPECT_TRUE(store.getProgramIds().empty());
    EXPECT_EQ(store.getNumLayoutSets(), 2u);
    // Reading the object shows it is still alive. Its bytes are two leading bytes, the 10
    // characters and a zero, 13 in all; the length is given because the text starts with zeros.
    EXPECT_EQ(dynamic_cast<RecordedShader*>(early)->bytes, std::string("\0\0early text\0", 13));

    // The forgotten object no longer names a stage; sources compile afresh.
    m_creator.refuseShaders = false;
    ShaderProgramDesc desc;
    desc.vertexShader = early;
    desc.fragmentShader = early;
    IProgramObject* program = nullptr;
    uint32_t count = 0;
    const ConstantBufferLayout* layouts = nullptr;
    EXPECT_FALSE(store.linkProgram(1, bytesOf("x"), desc, program, count, layouts));
    const uint32_t compiles = m_compiler.compiles;
    EXPECT_NE(addProgram(store, "one", "v1", "f1", {layout("cb", 2)}), nullptr);
    // Both texts were in the archive, but their digests went with the reset, so both compile
    // again. The layout set survived and is matched, so the count below stays at 2.
    EXPECT_EQ(m_compiler.compiles, compiles + 2);
    EXPECT_EQ(store.getNumLayoutSets(), 2u);
}

TEST_F(ProgramStoreTest, ArchiveProgramsAreCreatedOnFirstLookupOnly)
{
    const std::string file = path("cache.sharc");
    {
        ShaderProgramStore writer(&m_compiler, &m_creator);
        writer.setKeepBlobs(true);
        ASSERT_NE(addProgram(writer, "one", "vertex one", "fragment one", {layout("cb", 3)}), nullptr);
        ASSERT_TRUE(writer.writeArchive(file.c_str(), "caps", true, false));
    }
    // A creator of its own, so the calls made for the writer do not count here.
    CountingCreator creator;
    ShaderProgramStore store(&m_compiler, &creator);
    ASSERT_TRUE(store.loadArchive(file.c_str(), "", true, false));
    EXPECT_EQ(creator.shaderCalls, 0u);
    IProgramObject* program = nullptr;
    uint32_t count = 0;
    const ConstantBufferLayout* layouts = nullptr;
    ASSERT_TRUE(find(store, "one", &program, &count, &layouts));
    ASSERT_TRUE(find(store, "one"));
    // Totals after both lookups: the first created two shaders and one program, the second
    // nothing.
    EXPECT_EQ(creator.shaderCalls, 2u);
    EXPECT_EQ(creator.programCalls, 1u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(layouts[0].getName(), "cb");
    const auto* recorded = dynamic_cast<RecordedProgram*>(program);
    ASSERT_NE(recorded, nullptr);
    // The first byte is the stage number, 0 here and 1 for the fragment blob, so equal texts of
    // different stages still give different blobs.
    EXPECT_EQ(dynamic_cast<RecordedShader*>(recorded->desc.vertexShader)->bytes,
              std::string("\0\0vertex one\0", 13));
    EXPECT_EQ(dynamic_cast<RecordedShader*>(recorded->desc.fragmentShader)->bytes,
              std::string("\1\0fragment one\0", 15));
    // The creator was given the same array that the lookup returns, not a second copy.
    EXPECT_EQ(recorded->desc.layouts, layouts);

    // A source compiled now finds the loaded stage by its source digest.
    const uint32_t compiles = m_compiler.compiles;
    IShaderObject* vertex = nullptr;
    // The id "new" is not in the archive, so the match comes from the text: the archive keeps the
    // source digests as well as the blobs.
    ASSERT_TRUE(store.compileStage(3, bytesOf("new"), stageDesc("vertex one", 0), vertex));
    EXPECT_EQ(vertex, recorded->desc.vertexShader);
    EXPECT_EQ(m_compiler.compiles, compiles);
}
} // namespace
