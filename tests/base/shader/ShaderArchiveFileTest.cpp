/*
 * Exercises ShaderProgramStore's archive writer and reader from both ends: stores are filled with
 * small programs and written to disk, and the bytes are then checked by hand, parsed with
 * ArchiveImage, or loaded into a second store and written again. The fixture's fill, writeStore
 * and load carry that round trip, and several tests expect the second file to equal the first byte
 * for byte. Other tests patch header fields, feed in damaged or absent files, and compare the log
 * lines exactly. Digests and LZMA layers are also checked with md5sum, xz and Python, so that an
 * error shared by writer and reader would still show.
 */
#include "base/io/FileReadUtil.h"
#include "base/io/IFileLoader.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/LZMAUtil.h"
#include "base/io/MD5Util.h"
#include "base/shader/ShaderArchiveFormat.h"
#include "base/shader/ShaderProgramStore.h"
#include "tests/base/shader/ShaderStoreTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace shadertest;

namespace
{
// Reads a little-endian value at a byte offset with no bounds check, so the caller must know that
// at + 4 lies within the string. The layout test asserts a size of at least 48 before its first
// call.
uint32_t u32At(const std::string& bytes, size_t at)
{
    return FileReadUtil::getUInt32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// Overwrites four bytes in place and never grows the string. Tests use it to forge a header field
// in an otherwise valid archive, such as version 6 at offset 4.
void putU32At(std::string& bytes, size_t at, uint32_t value)
{
    FileReadUtil::putUInt32LE(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
}

// Long enough that LZMA shrinks it.
std::string longText(const std::string& seed)
{
    // Each line ends in the text's length so far, so no two lines are equal, yet they repeat
    // enough to compress well. The loop stops at the first length of 600 or more, so the result
    // runs past 600 by up to one line.
    std::string text;
    while (text.size() < 600)
        text += "float4 " + seed + " = tex2D(baseMap, uv) * color; // " + std::to_string(text.size()) + "\n";
    return text;
}

// Adds the archive round trip to StoreTest. fill has to run before m_vertex and m_fragment are
// used, and a test that changes m_compiler.scratch does so before fill, while nothing has been
// compiled yet.
class ShaderArchiveFileTest : public StoreTest
{
protected:
    // Three programs over three layout sets, one stage pair long enough to be compressed.
    void fill(ShaderProgramStore& store)
    {
        // Set before the first program is added. Every store in these tests that is written with
        // stages in it has this switched on beforehand.
        store.setKeepBlobs(true);
        m_vertex = longText("v");
        m_fragment = longText("f");
        // A failed ASSERT only leaves fill, not the test that called it, so the test goes on with
        // a store that is partly filled.
        ASSERT_NE(addProgram(store, "font.cg", m_vertex.c_str(), m_fragment.c_str(),
                             {layout("cbText", 3), layout("cbScreen", 1)}),
                  nullptr);
        ASSERT_NE(addProgram(store, "font3D.cg", "v3", "f3", {layout("cbWorld", 5)}), nullptr);
        // The texts "v" and "f" are added under two ids on purpose. Stages and programs are shared
        // by content, so four ids give 3 programs and 6 stages, and the two overlay ids name one
        // program with an empty layout set.
        ASSERT_NE(addProgram(store, "overlay.cg", "v", "f"), nullptr);
        ASSERT_NE(addProgram(store, "overlay_again.cg", "v", "f"), nullptr);
    }

    // Returns the bytes as read back from disk rather than any in-memory image. The capability
    // text and the source flag go into the file, so two results can be equal only when both were
    // written with the same arguments.
    std::string writeStore(ShaderProgramStore& store, const std::string& name, const char* capability = "abc",
                           bool sources = true)
    {
        EXPECT_TRUE(store.writeArchive(path(name).c_str(), capability, sources, false));
        return test::readFile(path(name));
    }

    // Puts the given bytes on disk first, so that patched archives take the same file path as
    // written ones. The result is returned unchecked, and callers assert it themselves. No
    // alternative archive is offered.
    bool load(ShaderProgramStore& store, const std::string& name, const std::string& bytes, bool verbose = false)
    {
        EXPECT_TRUE(test::writeFile(path(name), bytes));
        return store.loadArchive(path(name).c_str(), nullptr, true, verbose);
    }

    // Texts of the "font.cg" stages, empty until fill runs. They are kept because the expected
    // blob sizes and digests are worked out from them.
    std::string m_vertex;
    std::string m_fragment;
};

TEST_F(ShaderArchiveFileTest, HeaderTablesAndDataAreLaidOutInFixedRecords)
{
    // A value set on the compiler must turn up in the header at offset 24 once the stages are
    // compiled, which shows that the store picks the requirement up from its compiler.
    m_compiler.scratch = 5000;
    ShaderProgramStore store(&m_compiler, &m_creator);
    fill(store);
    const std::string file = writeStore(store, "layout.sharc");

    // Fatal, since the reads below would run past the end of a shorter file.
    ASSERT_GE(file.size(), 48u);
    EXPECT_EQ(file.substr(0, 4), "RAHS");
    EXPECT_EQ(u32At(file, 4), 7u);
    EXPECT_EQ(u32At(file, 8), 48u);
    EXPECT_EQ(u32At(file, 12), 3u);
    EXPECT_EQ(u32At(file, 16), 6u);
    EXPECT_EQ(u32At(file, 20), 3u);
    EXPECT_EQ(u32At(file, 24), 5000u);
    EXPECT_EQ(file.substr(28, 4), std::string(4, '\0'));
    // "abc" takes 3 of the 16 bytes behind the fixed 32-byte part, and the other 13 must be zero,
    // not leftover memory.
    EXPECT_EQ(file.substr(32, 16), std::string("abc") + std::string(13, '\0'));

    ArchiveImage image;
    ASSERT_TRUE(image.parse(file)); // the records account for every byte of the file
    // The three tables follow the header without gaps: 48 + 72 + 192 + 48 puts the first data byte
    // at 360.
    EXPECT_EQ(image.dataOffset, 48u + 3 * 24 + 6 * 32 + 3 * 16);
    // Layout sets are stored in ascending digest order, not in the order they were added. The
    // strict comparison also rules out two records with the same digest.
    for (size_t i = 1; i < image.layoutSets.size(); ++i)
        EXPECT_LT(test::toHex(image.layoutSets[i - 1].digest), test::toHex(image.layoutSets[i].digest));
    // The long texts went in as one LZMA layer of the blob's size, the short ones raw.
    ASSERT_EQ(image.stages[0].blob.layers.size(), 1u);
    EXPECT_EQ(image.stages[0].blob.layers[0].type, CT_LZMA);
    // The layer records the size before compression. The 3 extra bytes are the stage byte and the
    // zero in front of the text and the zero behind it.
    EXPECT_EQ(image.stages[0].blob.layers[0].size, m_vertex.size() + 3);
    EXPECT_TRUE(image.stages[2].blob.layers.empty());
    // The explicit length is needed because the bytes start with zeros; built from the literal
    // alone, the string would be empty.
    EXPECT_EQ(image.stages[2].blob.bytes, std::string("\0\0v3\0", 5));
    EXPECT_EQ(image.stages[2].names, (std::vector<std::pair<uint8_t, std::string>>{{0, "font3D.cg"}}));
    // One stage record carries a name for each id that shares it. The number in front is the
    // stage, 0 for vertex and 1 for fragment, as the next check shows.
    EXPECT_EQ(image.stages[4].names,
              (std::vector<std::pair<uint8_t, std::string>>{{0, "overlay.cg"}, {0, "overlay_again.cg"}}));
    EXPECT_EQ(image.stages[5].names,
              (std::vector<std::pair<uint8_t, std::string>>{{1, "overlay.cg"}, {1, "overlay_again.cg"}}));
    EXPECT_EQ(image.programs[2].ids, (std::vector<std::string>{"overlay.cg", "overlay_again.cg"}));
    // Programs refer to stages by index into the stage table. Vertex and fragment stages alternate
    // there, so the second program holds stages 2 and 3.
    EXPECT_EQ(image.programs[1].vertex, 2u);
    EXPECT_EQ(image.programs[1].fragment, 3u);

    // Without source digests the stage records count none.
    const std::string bare = writeStore(store, "bare.sharc", "abc", false);
    ArchiveImage withoutSources;
    ASSERT_TRUE(withoutSources.parse(bare));
    for (const ArchiveImage::Stage& stage : withoutSources.stages)
        EXPECT_TRUE(stage.sourceDigests.empty());
    // Each of the 6 stages has one 16-byte source digest here, so leaving them out must shorten
    // the file by exactly 96 bytes and change no other size.
    EXPECT_EQ(bare.size() + 6 * 16, file.size());
}

TEST_F(ShaderArchiveFileTest, HeaderSizeIsTheCapabilityTextPaddedTo16)
{
    const struct
    {
        std::string text;
        // The fixed part is 32 bytes and the text is rounded up to a multiple of 16. A text of 16
        // characters still gives 48, so no terminating zero is counted, while 17 characters need
        // 32 bytes and give 64.
        uint32_t headerSize;
    } cases[] = {{"", 32}, {"abc", 48}, {std::string(16, 'c'), 48}, {std::string(17, 'c'), 64}};
    // The store stays empty, so the file is nothing but its header and the file size can be
    // compared with the header size directly.
    ShaderProgramStore store(&m_compiler, &m_creator);
    for (const auto& c : cases) {
        const std::string file = writeStore(store, "caps.sharc", c.text.c_str());
        ASSERT_EQ(file.size(), c.headerSize) << c.text;
        EXPECT_EQ(u32At(file, 8), c.headerSize);
        EXPECT_EQ(file.substr(32), c.text + std::string(c.headerSize - 32 - c.text.size(), '\0'));
    }
}

TEST_F(ShaderArchiveFileTest, WrittenAndReadBackKeepsIdsProgramsAndDigests)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    fill(store);
    const std::string first = writeStore(store, "first.sharc");

    ShaderProgramStore loaded(&m_compiler, &m_creator);
    // Has to come before the load, since this store is written out again further down.
    loaded.setKeepBlobs(true);
    ASSERT_TRUE(load(loaded, "copy.sharc", first));
    EXPECT_EQ(loaded.getProgramIds(), store.getProgramIds());
    EXPECT_EQ(loaded.getNumStages(), store.getNumStages());
    EXPECT_EQ(loaded.getNumPrograms(), store.getNumPrograms());
    EXPECT_EQ(loaded.getNumLayoutSets(), store.getNumLayoutSets());
    for (const std::string& id : store.getProgramIds()) {
        uint32_t wanted = 0, got = 0;
        const ConstantBufferLayout* wantedLayouts = nullptr;
        const ConstantBufferLayout* gotLayouts = nullptr;
        ASSERT_TRUE(find(store, id, nullptr, &wanted, &wantedLayouts));
        ASSERT_TRUE(find(loaded, id, nullptr, &got, &gotLayouts)) << id;
        // Fatal because the loop indexes both layout arrays with the same count.
        ASSERT_EQ(got, wanted);
        for (uint32_t i = 0; i < got; ++i) {
            EXPECT_EQ(gotLayouts[i].getName(), wantedLayouts[i].getName());
            ASSERT_EQ(gotLayouts[i].getNumEntries(), wantedLayouts[i].getNumEntries());
            for (uint32_t e = 0; e < gotLayouts[i].getNumEntries(); ++e)
                EXPECT_EQ(gotLayouts[i].getEntry(e).offset, wantedLayouts[i].getEntry(e).offset);
        }
    }
    // Everything, digests included, is written back byte for byte.
    EXPECT_EQ(writeStore(loaded, "second.sharc"), first);

    // Loading the same archive again adds nothing.
    ASSERT_TRUE(loaded.loadArchive(path("copy.sharc").c_str(), nullptr, true, false));
    EXPECT_EQ(loaded.getNumStages(), store.getNumStages());
    // Counts alone would miss a name or digest that was appended twice, so the file is written and
    // compared once more.
    EXPECT_EQ(writeStore(loaded, "third.sharc"), first);
}

TEST_F(ShaderArchiveFileTest, MergingKeepsTheTargetsOfKnownKeys)
{
    ShaderProgramStore other(&m_compiler, &m_creator);
    other.setKeepBlobs(true);
    // Both stores know "shared.cg" but with different texts, whereas "new.cg" is an unknown id for
    // texts the target store already holds. The two cases cover a clash of ids and a match of
    // content.
    ASSERT_NE(addProgram(other, "shared.cg", "other v", "other f"), nullptr);
    ASSERT_NE(addProgram(other, "new.cg", "v", "f"), nullptr);
    const std::string file = writeStore(other, "other.sharc");

    ShaderProgramStore store(&m_compiler, &m_creator);
    IProgramObject* mine = addProgram(store, "shared.cg", "v", "f");
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(load(store, "other.sharc", file));
    IProgramObject* found = nullptr;
    ASSERT_TRUE(find(store, "shared.cg", &found));
    // The id already in the store wins over the one in the archive. The same object must come
    // back, not an equal one created anew.
    EXPECT_EQ(found, mine);
    // "new.cg" names the program of ("v", "f"), which the store already had.
    ASSERT_TRUE(find(store, "new.cg", &found));
    EXPECT_EQ(found, mine);
    // The pair ("other v", "other f") is still added although "shared.cg" does not lead to it
    // here, which makes 2 programs and 4 stages.
    EXPECT_EQ(store.getNumPrograms(), 2u);
    EXPECT_EQ(store.getNumStages(), 4u);
}

TEST_F(ShaderArchiveFileTest, Version6IsReadWithoutScratchAndWrittenBackAs7)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    fill(store);
    const std::string current = writeStore(store, "v7.sharc");
    std::string old = current;
    putU32At(old, 4, 6);
    // Version 7 keeps the scratch size at 24 and has its block flags at 28 and 29. Clearing all
    // eight bytes gives a valid version 6 header with both flags off, and the header length and
    // all later offsets stay as they were.
    old.replace(24, 8, std::string(8, '\0')); // block flags at 24 and 25, no scratch field

    test::LogCapture log;
    ShaderProgramStore loaded(&m_compiler, &m_creator);
    loaded.setKeepBlobs(true);
    ASSERT_TRUE(load(loaded, "v6.sharc", old));
    // The notice goes to the error channel although its text starts with "Info:", and the load
    // still succeeds.
    EXPECT_EQ(log.errors, std::vector<std::string>{"Info: Shader archive '" + path("v6.sharc") +
                                                   "' has version 6.  Updating to latest version.\n"});
    EXPECT_EQ(loaded.getScratchMemoryRequirement(), 0u);
    // Equality holds only because this test leaves m_compiler.scratch alone: the version 6 load
    // yields 0, so the first file must hold 0 at offset 24 too.
    EXPECT_EQ(writeStore(loaded, "back.sharc"), current);

    std::string scratch = current;
    // The number is patched into the file and the loading store compiles nothing, so 777 can only
    // have come from the header.
    putU32At(scratch, 24, 777);
    ShaderProgramStore withScratch(&m_compiler, &m_creator);
    ASSERT_TRUE(load(withScratch, "scratch.sharc", scratch));
    EXPECT_EQ(withScratch.getScratchMemoryRequirement(), 777u);
}

TEST_F(ShaderArchiveFileTest, LoaderMessages)
{
    // An image with no records builds to the bare 32-byte header, the smallest archive that loads.
    // The damaged variants are made from it, each with a single fault: one byte cut off, another
    // version, or another first letter.
    const std::string empty = [] {
        ArchiveImage image;
        return image.build();
    }();
    ASSERT_EQ(empty.size(), 32u);
    std::string version5 = empty;
    putU32At(version5, 4, 5);
    std::string wrongMagic = empty;
    wrongMagic[0] = 'X';

    const struct Case
    {
        const char* name;
        std::string bytes; // written under the name unless "missing"
        const char* alternative;
        // When false, a missing archive is not logged, but the load still returns false.
        bool reportMissing;
        bool verbose;
        bool loads;
        std::vector<std::string> errors; // "%s" stands for the path
        // Error and info lines are compared as whole lists, so an extra message fails the case
        // just as a missing one does.
        std::vector<std::string> infos;
    } cases[] = {
        {"short.sharc", empty.substr(0, 31), nullptr, true, false, false, {"Error: Shader archive '%s' is corrupt.\n"}, {}},
        {"empty.sharc", empty, nullptr, true, true, true, {}, {"Loading shader archive '%s'. 32 bytes compressed\n"}},
        {"v5.sharc", version5, nullptr, true, false, false,
         {"Error: Shader archive '%s' has version 5. Expecting version 7.\n"}, {}},
        {"magic.sharc", wrongMagic, nullptr, true, false, false,
         {"Error: Shader archive '%s' is of an old incompatible type which does not contain a version number.\n"}, {}},
        {"missing", "", nullptr, true, false, false, {"Error: Shader archive '%s' cannot be found.\n"}, {}},
        {"missing", "", "", true, false, false, {"Error: Shader archive '%s' cannot be found.\n"}, {}},
        {"missing", "", "alt.sharc", true, false, false,
         {"Error: Shader archive '%s' cannot be found, and alt archive 'alt.sharc' also cannot be found.\n"}, {}},
        {"missing", "", "alt.sharc", false, false, false, {}, {}},
        {"missing", "", "present.sharc", true, true, true, {}, {"Loading shader archive 'present.sharc'. 32 bytes compressed\n"}},
    };
    // Only the alternative name of the last case exists. That case expects no complaint about the
    // first name, and the info line names the archive that was really opened.
    ASSERT_TRUE(test::writeFile(path("present.sharc"), empty));
    for (const Case& c : cases) {
        const std::string name = c.name;
        if (name != "missing") {
            ASSERT_TRUE(test::writeFile(path(name), c.bytes));
        }
        // Takes the lines by value, so the table itself keeps its placeholders. One placeholder is
        // replaced in each line, and lines without one pass through unchanged.
        auto expand = [&](std::vector<std::string> lines) {
            for (std::string& line : lines) {
                const size_t at = line.find("%s");
                if (at != std::string::npos)
                    line.replace(at, 2, name);
            }
            return lines;
        };
        // Made anew for each case, so lines from an earlier case cannot slip into the comparison.
        test::LogCapture log;
        ShaderProgramStore store(&m_compiler, &m_creator);
        // Passes the bare name while the file was written under path(name). The cases that load
        // need both to reach the same file, and the messages quote the name just as it was passed.
        EXPECT_EQ(store.loadArchive(name.c_str(), c.alternative, c.reportMissing, c.verbose), c.loads) << name;
        EXPECT_EQ(log.errors, expand(c.errors)) << name;
        EXPECT_EQ(log.infos, expand(c.infos)) << name;
        EXPECT_EQ(store.getNumStages(), 0u);
    }
}

TEST_F(ShaderArchiveFileTest, VerboseWriteReportsSizesAndCounts)
{
    // Chosen to show the rounding: (1536 + 512) / 1024 is 2, so the last line of the report must
    // say 2 KB where cutting off would give 1.
    m_compiler.scratch = 1536;
    ShaderProgramStore store(&m_compiler, &m_creator);
    fill(store);
    test::LogCapture log;
    ASSERT_TRUE(store.writeArchive(path("v.sharc").c_str(), "abc", false, true));
    const std::string file = test::readFile(path("v.sharc"));
    ArchiveImage image;
    ASSERT_TRUE(image.parse(file));
    uint64_t stored = 0, plain = 0;
    for (const ArchiveImage::Stage& stage : image.stages) {
        stored += stage.blob.bytes.size();
        // A blob without layers is stored as it is, so its own length is its plain size. Otherwise
        // the first layer holds the size before compression.
        plain += stage.blob.layers.empty() ? stage.blob.bytes.size() : stage.blob.layers[0].size;
    }
    // Rounds to the nearest kilobyte, with halves going up: 511 bytes print as 0 and 512 as 1.
    auto kb = [](uint64_t bytes) { return std::to_string((bytes + 512) / 1024); };
    const std::vector<std::string> expected = {
        "Written shader archive to '" + path("v.sharc") + "'.\n",
        "  Archive bytes: " + kb(file.size()) + " KB\n",
        "  Shader bytes: " + kb(stored) + " KB (av " + std::to_string(stored / 6) + " B)\n",
        "  Shader uncompressed bytes: " + kb(plain) + " KB (av " + std::to_string(plain / 6) + " B)\n",
        "  Dictionary bytes: 0 KB\n",
        "  Dictionary uncompressed bytes: 0 KB\n",
        "  Markov-Huffman tree bytes: 0 KB\n",
        "  Markov-Huffman tree uncompressed bytes: 0 KB\n",
        "  Num shaders: 6\n",
        "  Num programs: 3\n",
        "  Num cb layouts: 3\n",
        "  Num shader ids: 8\n",
        "  Num program ids: 4\n",
        "  Num compiled shader hashes: 6\n",
        "  Num shader source hashes: 6 (not stored)\n",
        "  Num program hashes: 3\n",
        "  Scratch mem requirement: 2 KB\n",
    };
    EXPECT_EQ(log.infos, expected);
    EXPECT_TRUE(log.errors.empty());
    // A folder that does not exist makes the write return false. The call stands after the log
    // checks, so whatever it logs cannot upset them.
    EXPECT_FALSE(store.writeArchive(path("no/such/folder/x.sharc").c_str(), "", true, true));
}

TEST_F(ShaderArchiveFileTest, OutsideToolsAgreeWithTheDigestsAndLayers)
{
    if (!test::haveTool("md5sum") || !test::haveTool("xz"))
        GTEST_SKIP() << "md5sum or xz missing";
    ShaderProgramStore store(&m_compiler, &m_creator);
    fill(store);
    const std::string file = writeStore(store, "check.sharc");
    ArchiveImage image;
    ASSERT_TRUE(image.parse(file));

    // Only the first 32 characters are the digest; the tool prints more behind them. The checks
    // inside this lambda are EXPECTs because ASSERT needs a function that returns void.
    auto md5sum = [&](const std::string& bytes) {
        EXPECT_TRUE(test::writeFile(path("md5.in"), bytes));
        return test::runCommand("md5sum < '" + path("md5.in") + "'").substr(0, 32);
    };
    // An LZMA layer with its plain size behind the properties is a ".lzma" file.
    auto xzPayload = [&](const ArchiveImage::Blob& blob) {
        if (blob.layers.empty())
            return blob.bytes;
        EXPECT_EQ(blob.layers.size(), 1u);
        // The stored layer starts with 5 property bytes followed directly by the coded data. The
        // .lzma format wants the plain size as 8 little-endian bytes in between, so the size from
        // the layer record is put there, giving a 13-byte header.
        std::string lzma = blob.bytes.substr(0, 5);
        uint8_t size[8];
        FileReadUtil::putUInt64LE(size, blob.layers[0].size);
        lzma.append(reinterpret_cast<char*>(size), 8);
        lzma += blob.bytes.substr(5);
        EXPECT_TRUE(test::writeFile(path("layer.lzma"), lzma));
        // Starts at a failing value, so the check cannot pass unless the command reports 0.
        int code = -1;
        const std::string out = test::runCommand("xz --format=lzma -dc '" + path("layer.lzma") + "'", &code);
        EXPECT_EQ(code, 0);
        return out;
    };

    // Listed in the order of the stage table, vertex before fragment for each program. The loop
    // below relies on that order, both for the text and for the stage number i % 2.
    const std::vector<std::string> texts = {m_vertex, m_fragment, "v3", "f3", "v", "f"};
    bool sawLayer = false;
    for (size_t i = 0; i < image.stages.size(); ++i) {
        const ArchiveImage::Stage& stage = image.stages[i];
        sawLayer = sawLayer || !stage.blob.layers.empty();
        const std::string blob = xzPayload(stage.blob);
        const char stageByte = char(i % 2);
        EXPECT_EQ(blob, std::string(1, stageByte) + '\0' + texts[i] + '\0');
        // The stage digest covers the plain blob, so it does not depend on whether the blob was
        // compressed.
        EXPECT_EQ(md5sum(blob), test::toHex(stage.digest)) << i;
        ASSERT_EQ(stage.sourceDigests.size(), 1u);
        // The source digest covers the text and then the stage as a 32-bit little-endian number.
        // For "f3" that is the two letters followed by 01 00 00 00.
        EXPECT_EQ(md5sum(texts[i] + stageByte + std::string(3, '\0')), test::toHex(stage.sourceDigests[0])) << i;
    }
    // Guards the test itself: without a compressed stage, xz would never have run in the loop
    // above.
    EXPECT_TRUE(sawLayer);

    // The layout-set digests, from a record Python builds of the same layouts.
    const std::vector<std::vector<ConstantBufferLayout>> sets = {
        {layout("cbText", 3), layout("cbScreen", 1)}, {layout("cbWorld", 5)}, {}};
    std::vector<std::string> wanted;
    for (const auto& set : sets) {
        // The hashed record opens with a 32-bit layout count, while the stored payload opens with
        // a single count byte. The empty set thus hashes four zero bytes but is stored as one.
        std::string script = "import hashlib,struct\nr=struct.pack('<I'," + std::to_string(set.size()) + ")\n";
        std::string payload(1, char(set.size()));
        for (const ConstantBufferLayout& l : set) {
            script += "r+=b'" + l.getName() + "\\0'+struct.pack('<I'," + std::to_string(l.getNumEntries()) + ")\n";
            for (uint32_t e = 0; e < l.getNumEntries(); ++e) {
                const ConstantBufferEntry& entry = l.getEntry(e);
                // The "<" turns off padding, so each entry adds exactly 6 bytes behind its name: a
                // 16-bit offset, one byte each for rows and columns, and a 16-bit array count.
                script += "r+=b'" + entry.name + "\\0'+struct.pack('<HBBH'," + std::to_string(entry.offset) + "," +
                          std::to_string(entry.rows) + "," + std::to_string(entry.columns) + "," +
                          std::to_string(entry.arrayCount) + ")\n";
            }
            std::string serialized(l.getSerializedSize(), '\0');
            l.serialize(reinterpret_cast<uint8_t*>(serialized.data()));
            payload += serialized;
        }
        script += "print(hashlib.md5(r).hexdigest())\n";
        ASSERT_TRUE(test::writeFile(path("digest.py"), script));
        const std::string digest = test::runCommand(test::python() + " '" + path("digest.py") + "'").substr(0, 32);
        wanted.push_back(digest);
        // The set's payload is the count byte and the serialised layouts.
        bool matched = false;
        // Looked up by digest, since the file's order follows the digests and not the order of
        // sets above.
        for (const ArchiveImage::LayoutSet& stored : image.layoutSets)
            if (test::toHex(stored.digest) == digest) {
                EXPECT_EQ(xzPayload(stored.blob), payload);
                matched = true;
            }
        EXPECT_TRUE(matched) << digest;
    }
    // Digests of equal length in the same hex case sort as text just as their bytes would, so the
    // sorted list gives the expected file order.
    std::sort(wanted.begin(), wanted.end());
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_EQ(test::toHex(image.layoutSets[i].digest), wanted[i]);
}
} // namespace

namespace
{
// The fuzzer's seed archives come from a separate writer (tools/shader_archive_corpus.py):
// each loads and yields its programs, raw, version 6 and dictionary- and tree-coded alike.
TEST_F(ShaderArchiveFileTest, SeedArchivesOfTheFuzzerLoadWhole)
{
    const std::string corpus = std::string(ENGINE_SOURCE_DIR) + "/fuzz/corpus/shader_archive_fuzz/";
    // Ids are listed in the order the store must return them, because the lists are compared
    // element by element.
    const struct
    {
        const char* name;
        std::vector<std::string> ids;
    } cases[] = {{"empty", {}}, {"raw_stages", {"p", "other"}}, {"version6", {"p"}}, {"coded_stages", {"p", "q"}}};
    for (const auto& c : cases) {
        CountingCreator creator;
        ShaderProgramStore store(&m_compiler, &creator);
        test::LogCapture log;
        ASSERT_TRUE(store.loadArchive((corpus + c.name).c_str(), nullptr, true, false)) << c.name;
        EXPECT_EQ(store.getProgramIds(), c.ids) << c.name;
        for (const std::string& id : c.ids) {
            IProgramObject* program = nullptr;
            ASSERT_TRUE(find(store, id, &program)) << c.name << " " << id;
            // The creator's recorded objects keep the bytes they were made from. They show what
            // the store decoded, whatever coding the archive used.
            const auto& desc = dynamic_cast<RecordedProgram*>(program)->desc;
            EXPECT_EQ(dynamic_cast<RecordedShader*>(desc.vertexShader)->bytes,
                      std::string("\0\0void main_vp() {}\0", 20));
            EXPECT_EQ(dynamic_cast<RecordedShader*>(desc.fragmentShader)->bytes, std::string("\1\0AA\0", 5));
        }
        // Version 6 logs its one update notice, and the other archives must load without a word.
        EXPECT_EQ(log.errors.size(), std::string(c.name) == "version6" ? 1u : 0u) << c.name;
        // Compiling the same text again finds the stored stage by the writer's source digest.
        IShaderObject* shader = nullptr;
        // The compiler is shared by all cases, so only the change in its count means something.
        // The empty archive has no stage to reuse and must compile once; the others must not
        // compile at all.
        const uint32_t compiles = m_compiler.compiles;
        ASSERT_TRUE(store.compileStage(3, bytesOf("new"), stageDesc("AA", 1), shader));
        EXPECT_EQ(m_compiler.compiles, compiles + (c.ids.empty() ? 1 : 0)) << c.name;
    }
}
} // namespace

namespace
{
// A stream that reports more bytes than it delivers, as a file cut while it is read.
class ShortFile : public MemoryBufferedFile
{
public:
    explicit ShortFile(const std::string& bytes)
        : MemoryBufferedFile(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), 0, false)
    {
    }
    // Claims 100 bytes more than the buffer holds, so a reader that trusts the size comes up
    // short.
    int64_t getSize() override { return m_size + 100; }
};

// Serves one made-up archive, "cut.sharc", and knows no other path. It keeps its own copy of the
// bytes, so the pointer given to each ShortFile stays valid while the loader lives.
class ShortFileLoader : public IFileLoader
{
public:
    explicit ShortFileLoader(const std::string& bytes) : IFileLoader(1), m_bytes(bytes) {}
    File* openFile(const char* path, FileAccessMode mode, bool) override
    {
        // Any other path or access mode yields null. The loader keeps no pointer to the file it
        // hands out.
        return std::string(path) == "cut.sharc" && mode == FileAccessMode::Read ? new ShortFile(m_bytes) : nullptr;
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool) override { return std::string(path) == "cut.sharc"; }
    void changeBasePath(const char*, const char*) override {}

private:
    std::string m_bytes;
};

TEST_F(ShaderArchiveFileTest, AFileThatEndsBeforeItsSizeFailsToRead)
{
    ShaderProgramStore store(&m_compiler, &m_creator);
    fill(store);
    ShortFileLoader loader(writeStore(store, "whole.sharc"));
    // The manager is given the address of a local object, so it has to be taken out again before
    // the test returns. That is why the check in between is an EXPECT: a failing ASSERT would skip
    // the removal.
    FileManager::getInstance().addLoader(&loader);
    test::LogCapture log;
    ShaderProgramStore loaded(&m_compiler, &m_creator);
    EXPECT_FALSE(loaded.loadArchive("cut.sharc", nullptr, true, false));
    FileManager::getInstance().removeLoader(&loader);
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to read shader archive 'cut.sharc'.\n"});
    // A failed read must leave the store as empty as it was, with nothing half loaded.
    EXPECT_EQ(loaded.getNumStages(), 0u);
}

// An archive made elsewhere keeps its dictionary, tree and coded entries when written back.
TEST_F(ShaderArchiveFileTest, DictionaryAndTreeAreWrittenBackUnchanged)
{
    const std::string seed =
        test::readFile(std::string(ENGINE_SOURCE_DIR) + "/fuzz/corpus/shader_archive_fuzz/coded_stages");
    ShaderProgramStore store(&m_compiler, &m_creator);
    store.setKeepBlobs(true);
    ASSERT_TRUE(load(store, "coded.sharc", seed));
    // A new program is added to make sure that the old coded entries still decode when the store
    // has grown and the file differs from the seed.
    ASSERT_NE(addProgram(store, "added", "added v", "added f"), nullptr);
    test::LogCapture log;
    ASSERT_TRUE(store.writeArchive(path("back.sharc").c_str(), "", true, true));
    const std::string back = test::readFile(path("back.sharc"));
    // In version 7 the bytes at 28 and 29 say whether the dictionary and the tree are present, so
    // both must be set again.
    EXPECT_EQ(back[28], 1);
    EXPECT_EQ(back[29], 1);
    // Both small blocks stay plain and close the file as they closed the seed.
    const size_t blocks = 8 + 19 + 4 + 8 + 8 + 7 + 4 + 4;
    // Fatal, since the unsigned subtraction below would wrap around for a shorter file.
    ASSERT_GT(back.size(), blocks);
    EXPECT_EQ(back.substr(back.size() - blocks), seed.substr(seed.size() - blocks));
    EXPECT_NE(std::find(log.infos.begin(), log.infos.end(), "  Dictionary uncompressed bytes: 0 KB\n"),
              log.infos.end());

    ShaderProgramStore again(&m_compiler, &m_creator);
    ASSERT_TRUE(load(again, "again.sharc", back));
    // Ids from the archive keep their order, and the one added later follows them.
    EXPECT_EQ(again.getProgramIds(), (std::vector<std::string>{"p", "q", "added"}));
    for (const std::string& id : again.getProgramIds()) {
        IProgramObject* program = nullptr;
        ASSERT_TRUE(find(again, id, &program)) << id;
    }
    IProgramObject* coded = nullptr;
    ASSERT_TRUE(find(again, "q", &coded));
    const auto& desc = dynamic_cast<RecordedProgram*>(coded)->desc;
    // "q" must still give the same plain bytes after a load, a write and another load.
    EXPECT_EQ(dynamic_cast<RecordedShader*>(desc.fragmentShader)->bytes, std::string("\1\0AA\0", 5));
}
} // namespace
