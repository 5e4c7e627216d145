/*
 * Builds shader archives from an in-memory description, writes them to a file and loads them into
 * a program store, to pin down when damage is noticed and what it costs. Broken sizes, counts,
 * flags and stage numbers make the load itself fail and leave the store as it was. Damage inside a
 * compressed entry passes the load and surfaces when the program is looked up. The tests start
 * from one sound image and change it, either before it is serialised or in the finished bytes.
 * Byte offsets used in the patches hold for that unchanged image, so altering it means recomputing
 * them.
 */
#include "base/io/FileReadUtil.h"
#include "base/io/LZMAUtil.h"
#include "base/io/MD5Util.h"
#include "base/shader/ShaderArchiveFormat.h"
#include "base/shader/ShaderProgramStore.h"
#include "tests/base/shader/ShaderStoreTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace shadertest;

namespace
{
// Returns the 16 raw digest bytes, not hexadecimal text, so the result may contain zero bytes.
std::string md5(const std::string& bytes)
{
    uint8_t digest[16];
    MD5Util::computeDigest(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), digest);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

// Overwrites four bytes in place, low byte first, and never grows the string. The caller must make
// sure that at + 4 does not pass its end.
void putU32At(std::string& bytes, size_t at, uint32_t value)
{
    FileReadUtil::putUInt32LE(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
}

// The length is given because the literal holds zero bytes, which would otherwise end the string:
// 2 + 17 + 1 = 20. The first byte doubles as the stage kind that the image builder puts beside the
// name, 0 here and 1 for the fragment blob.
const std::string VertexBlob("\0\0void main_vp() {}\0", 20);
const std::string FragmentBlob("\1\0AA\0", 5);

// One program "p" over two raw stages and the empty layout set. Header 32 bytes: the layout
// table is at 32, the stage records at 56 and 88, the program record at 120.
ArchiveImage soundImage()
{
    // The record offsets follow from the sizes: 32 + 24 for the one layout-set record gives 56,
    // and stage records are 32 bytes apart, giving 88 and 120.
    ArchiveImage image;
    ArchiveImage::LayoutSet set;
    set.blob.bytes = std::string(1, '\0');
    // This digest is taken over four zero bytes, not over the one-byte blob stored above.
    set.digest = md5(std::string(4, '\0'));
    image.layoutSets.push_back(set);
    for (const std::string* blob : {&VertexBlob, &FragmentBlob}) {
        ArchiveImage::Stage stage;
        stage.blob.bytes = *blob;
        // The digest covers the plain bytes. Cases that later swap in a compressed blob leave it
        // alone, so it goes on describing the undone content.
        stage.digest = md5(*blob);
        stage.names.emplace_back(uint8_t((*blob)[0]), "p");
        image.stages.push_back(stage);
    }
    ArchiveImage::Program program;
    // Stage numbers are positions in image.stages. The vertex stage is number 0 and the fragment
    // stage was pushed second.
    program.fragment = 1;
    program.ids.push_back("p");
    image.programs.push_back(program);
    return image;
}


class ShaderArchiveDamageTest : public StoreTest
{
protected:
    // A store holding one compiled program, to show that refused files change nothing.
    void SetUp() override
    {
        // The base set-up runs first, before its compiler and creator are handed to the store.
        StoreTest::SetUp();
        m_store = std::make_unique<ShaderProgramStore>(&m_compiler, &m_creator);
        m_mine = addProgram(*m_store, "mine", "mine v", "mine f");
        ASSERT_NE(m_mine, nullptr);
    }

    // Each call overwrites the same file, so the expected error text can name one fixed path.
    bool load(const std::string& bytes)
    {
        EXPECT_TRUE(test::writeFile(path("a.sharc"), bytes));
        return m_store->loadArchive(path("a.sharc").c_str(), nullptr, true, false);
    }

    std::unique_ptr<ShaderProgramStore> m_store;
    // Kept to compare identity: after a refused file, the lookup must hand back this very object
    // and not a rebuilt one.
    IProgramObject* m_mine = nullptr;
};

TEST_F(ShaderArchiveDamageTest, DamagedFilesAreRefusedBeforeAnythingMerges)
{
    using Patch = std::function<void(ArchiveImage&, std::string&)>;
    // Changes the description before it is serialised, so the rest of the file is built to match.
    // The change is captured by value because the returned patch outlives this call.
    auto image = [](std::function<void(ArchiveImage&)> change) {
        return Patch([change](ArchiveImage& i, std::string& bytes) {
            change(i);
            bytes = i.build();
        });
    };
    // Serialises first and then edits the finished bytes, which makes a field disagree with what
    // really follows it.
    auto bytes = [](std::function<void(std::string&)> change) {
        return Patch([change](ArchiveImage& i, std::string& b) {
            b = i.build();
            change(b);
        });
    };
    // Read low byte first this is 0x04000001. The explicit length keeps the zero bytes in the
    // middle.
    const std::string oversized = std::string("\x01\x00\x00\x04", 4); // 64 MiB + 1
    // Several counts are picked so that a 32-bit product wraps: 0x10000000 stage records of 32
    // bytes come to 2^33, which is 0 in 32 bits and would pass a naive size check. Others are just
    // one off, such as a header size of 31 or of the file length plus 1.
    const struct
    {
        const char* what;
        Patch patch;
    } cases[] = {
        {"header size below 32", bytes([](std::string& b) { putU32At(b, 8, 31); })},
        {"header size past the file", bytes([](std::string& b) { putU32At(b, 8, uint32_t(b.size() + 1)); })},
        {"layout-set count", bytes([](std::string& b) { putU32At(b, 12, 0xFFFFFFFF); })},
        {"stage count", bytes([](std::string& b) { putU32At(b, 16, 0x10000000); })},
        {"program count", bytes([](std::string& b) { putU32At(b, 20, 1000); })},
        {"layout-set size", bytes([](std::string& b) { putU32At(b, 32, 0x7FFFFFFF); })},
        {"stage size", bytes([](std::string& b) { putU32At(b, 88, 1000); })},
        {"three layers", image([](ArchiveImage& i) { i.stages[0].blob.layers.resize(3); })},
        {"layer above the ceiling",
         image([](ArchiveImage& i) { i.stages[1].blob.layers.push_back({CT_LZMA, (64u << 20) + 1}); })},
        {"layout-set layer above the ceiling",
         image([](ArchiveImage& i) { i.layoutSets[0].blob.layers.push_back({CT_DICT, (64u << 20) + 1}); })},
        {"source-digest count", bytes([](std::string& b) { putU32At(b, 56 + 8, 0x20000000); })},
        {"name count", bytes([](std::string& b) { putU32At(b, 56 + 28, 0x80000000); })},
        {"255-byte name", image([](ArchiveImage& i) { i.stages[0].names[0].second = std::string(255, 'x'); })},
        {"vertex stage number", image([](ArchiveImage& i) { i.programs[0].vertex = 2; })},
        {"fragment stage number", image([](ArchiveImage& i) { i.programs[0].fragment = 0xFFFFFFFF; })},
        {"layout-set number", image([](ArchiveImage& i) { i.programs[0].layoutSet = 1; })},
        {"id count", bytes([](std::string& b) { putU32At(b, 120 + 12, 5); })},
        {"cut short", bytes([](std::string& b) { b.pop_back(); })},
        {"dictionary flag without block", image([](ArchiveImage& i) { i.hasDictionary = true; })},
        {"dictionary flag 2", bytes([](std::string& b) { b[28] = 2; })},
        {"tree flag 2", bytes([](std::string& b) { b[29] = 2; })},
        {"dictionary above the ceiling", image([&](ArchiveImage& i) {
             // A block starts with its raw size and its stored size, then come the data, the
             // offset count and the offsets. Here both sizes are one above the ceiling.
             i.hasDictionary = true;
             i.dictionaryBlock = oversized + oversized + std::string(4, '\0');
         })},
        {"dictionary stored size", image([](ArchiveImage& i) {
             i.hasDictionary = true;
             i.dictionaryBlock = plainBlock("abcd", {0});
             // Offset 4 holds the stored size. With 9 instead of 4, the reader takes the four data
             // bytes, the offset count and one byte of the offset as data.
             putU32At(i.dictionaryBlock, 4, 9);
         })},
        {"dictionary offset count", image([](ArchiveImage& i) {
             i.hasDictionary = true;
             i.dictionaryBlock = plainBlock("abcd", {0, 1});
             // The count sits behind two sizes and four data bytes, at 8 + 4 = 12. It now promises
             // one offset more than the two present.
             putU32At(i.dictionaryBlock, 12, 3);
         })},
        {"tree offset count", image([](ArchiveImage& i) {
             i.hasTree = true;
             i.treeBlock = plainBlock(packTree({65}), {0});
             // At four bytes per offset, 0x40000000 of them make 2^32 bytes, which is 0 in 32-bit
             // arithmetic.
             putU32At(i.treeBlock, 8 + uint32_t(packTree({65}).size()), 0x40000000);
         })},
        {"dictionary sound, tree cut", image([](ArchiveImage& i) {
             i.hasDictionary = true;
             i.dictionaryBlock = plainBlock("abcd", {0});
             i.hasTree = true;
             // Nine bytes are the two sizes and one byte of data. The dictionary has been read by
             // then, yet the file must still be refused as a whole.
             i.treeBlock = plainBlock(packTree({65}), {0}).substr(0, 9);
         })},
    };

    {
        // The control case: the unpatched image has to load, or the refusals below could come from
        // a fault in the image builder. It uses its own store so that the counts of m_store stay
        // as they are.
        ArchiveImage sound = soundImage();
        ShaderProgramStore fresh(&m_compiler, &m_creator);
        ASSERT_TRUE(test::writeFile(path("sound.sharc"), sound.build()));
        ASSERT_TRUE(fresh.loadArchive(path("sound.sharc").c_str(), nullptr, true, false));
        ASSERT_TRUE(find(fresh, "p"));
    }
    for (const auto& c : cases) {
        ArchiveImage damaged = soundImage();
        std::string file;
        c.patch(damaged, file);
        // A new capture per case, so exactly one message must belong to this file.
        test::LogCapture log;
        EXPECT_FALSE(load(file)) << c.what;
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Shader archive '" + path("a.sharc") + "' is corrupt.\n"})
            << c.what;
        EXPECT_EQ(m_store->getProgramIds(), std::vector<std::string>{"mine"}) << c.what;
        // Two stages, one program and one layout set are what "mine" alone brings; a partial merge
        // would raise one of these numbers.
        EXPECT_EQ(m_store->getNumStages(), 2u);
        EXPECT_EQ(m_store->getNumPrograms(), 1u);
        EXPECT_EQ(m_store->getNumLayoutSets(), 1u);
        IProgramObject* found = nullptr;
        EXPECT_TRUE(find(*m_store, "mine", &found));
        EXPECT_EQ(found, m_mine);
    }
}

// A CT_DICT stream of the vertex blob: two literal bytes, 17 bytes from offsets[1], one literal.
const std::string DictionaryData = "xxvoid main_vp() {}";
// 0x81 has the top bit set and means (0x81 & 0x7F) + 1 = 2 literals. 0x0D copies 13 + 4 = 17 bytes
// through the index in the next two bytes, 1. With offsets {0, 2} the copy starts behind the "xx".
// 0x80 is one last literal.
const std::string DictStream("\x81\0\0\x0D\x01\0\x80\0", 8);
// One context: 'A' is 1, a zero byte 00, a one byte 01. The fragment blob is 01 00 1 1 00.
const std::vector<uint32_t> FragmentTree = {256, 257, 'A', 0, 1};
// 0x4C is 01 00 1 1 00 from the highest bit down, so the five symbols use up the byte exactly.
const std::string FragmentCode = "\x4C";

// Returns the compressed bytes as a string. The compressor hands back an array the caller must
// free with delete[], so it is copied first.
std::string lzma(const std::string& plain)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(LZMAUtil::compress(plain.data(), uint32_t(plain.size()), out, length, false));
    std::string result(reinterpret_cast<char*>(out), length);
    delete[] out;
    return result;
}

TEST_F(ShaderArchiveDamageTest, LayersAreUndoneFromTheLastToTheFirst)
{
    const struct
    {
        const char* what;
        std::function<void(ArchiveImage&)> change;
    } cases[] = {
        {"dictionary", [](ArchiveImage& i) {
             // The size in a layer entry is the size after that layer is undone, here the 20 bytes
             // of the plain blob.
             i.stages[0].blob = {DictStream, {{CT_DICT, uint32_t(VertexBlob.size())}}};
         }},
        {"LZMA over the dictionary", [](ArchiveImage& i) {
             // Layers are listed from the innermost out: LZMA, the last, is undone first and
             // yields the 8-byte dictionary stream, from which the dictionary then makes 20 bytes.
             i.stages[0].blob = {lzma(DictStream),
                                 {{CT_DICT, uint32_t(VertexBlob.size())}, {CT_LZMA, uint32_t(DictStream.size())}}};
         }},
        {"code tree", [](ArchiveImage& i) {
             i.stages[1].blob = {FragmentCode, {{CT_MARKOV_HUFFMAN, uint32_t(FragmentBlob.size())}}};
         }},
        {"LZMA layout set", [](ArchiveImage& i) { i.layoutSets[0].blob = {lzma(std::string(1, '\0')), {{CT_LZMA, 1}}}; }},
    };
    for (const auto& c : cases) {
        // Dictionary and tree are present in each case, even where the changed blob needs neither.
        ArchiveImage image = soundImage();
        image.hasDictionary = true;
        image.dictionaryBlock = plainBlock(DictionaryData, {0, 2});
        image.hasTree = true;
        image.treeBlock = plainBlock(packTree(FragmentTree), {0});
        c.change(image);
        // Declared before the store, so it is destroyed after it.
        CountingCreator creator;
        ShaderProgramStore store(&m_compiler, &creator);
        ASSERT_TRUE(test::writeFile(path("layers.sharc"), image.build()));
        test::LogCapture log;
        ASSERT_TRUE(store.loadArchive(path("layers.sharc").c_str(), nullptr, true, false)) << c.what;
        IProgramObject* program = nullptr;
        ASSERT_TRUE(find(store, "p", &program)) << c.what;
        const auto& desc = dynamic_cast<RecordedProgram*>(program)->desc;
        // The bytes that reached the creator must be the plain blobs, whichever layers were
        // stored.
        EXPECT_EQ(dynamic_cast<RecordedShader*>(desc.vertexShader)->bytes, VertexBlob) << c.what;
        EXPECT_EQ(dynamic_cast<RecordedShader*>(desc.fragmentShader)->bytes, FragmentBlob) << c.what;
        EXPECT_TRUE(log.errors.empty()) << c.what;
    }
}

TEST_F(ShaderArchiveDamageTest, UndecodableEntriesMakeTheirProgramUnavailable)
{
    const std::string garbledDictionary = [] {
        // Equal raw and stored sizes mark plain data, which is what plainBlock writes: 40 and 40.
        std::string block = plainBlock(std::string(40, 'q'), {0, 2});
        putU32At(block, 0, 1000); // raw size differs: the 40 bytes are taken for LZMA and fail
        return block;
    }();
    const struct
    {
        const char* what;
        std::function<void(ArchiveImage&)> change;
        std::string error;
    } cases[] = {
        {"no dictionary", [](ArchiveImage& i) { i.stages[0].blob = {DictStream, {{CT_DICT, 20}}}; },
         "No dictionary in shader archive - cannot decompress CT_DICT type\n"},
        {"no tree", [](ArchiveImage& i) { i.stages[1].blob = {"\x30", {{CT_MARKOV_HUFFMAN, 5}}}; },
         "No tree set in shader archive - cannot decompress CT_MARKOV_HUFFMAN type\n"},
        {"unknown type", [](ArchiveImage& i) { i.stages[0].blob.layers.push_back({7, 20}); },
         "Unknown compression type in shader archive - cannot decompress 7 type\n"},
        {"damaged LZMA", [](ArchiveImage& i) { i.stages[0].blob.layers.push_back({CT_LZMA, 20}); },
         "Error: Damaged LZMA layer in shader archive - cannot decompress.\n"},
        {"dictionary that did not decompress",
         [&](ArchiveImage& i) {
             // The load accepts a dictionary whose data cannot be decompressed, so the failure
             // appears at the layer that refers to it.
             i.hasDictionary = true;
             i.dictionaryBlock = garbledDictionary;
             i.stages[0].blob = {DictStream, {{CT_DICT, 20}}};
         },
         "Error: Damaged CT_DICT layer in shader archive - cannot decompress.\n"},
        {"dictionary stream longer than its layer",
         [](ArchiveImage& i) {
             i.hasDictionary = true;
             i.dictionaryBlock = plainBlock(DictionaryData, {0, 2});
             // The stream decodes to 20 bytes but the layer promises 19; the two must agree
             // exactly.
             i.stages[0].blob = {DictStream, {{CT_DICT, 19}}};
         },
         "Error: Damaged CT_DICT layer in shader archive - cannot decompress.\n"},
        {"tree without enough input",
         [](ArchiveImage& i) {
             i.hasTree = true;
             i.treeBlock = plainBlock(packTree(FragmentTree), {0});
             // The eight bits are spent after five symbols, and the sixth has no input left.
             i.stages[1].blob = {FragmentCode, {{CT_MARKOV_HUFFMAN, 6}}};
         },
         "Error: Damaged CT_MARKOV_HUFFMAN layer in shader archive - cannot decompress.\n"},
        {"layout set with a byte too many", [](ArchiveImage& i) { i.layoutSets[0].blob.bytes += 'x'; },
         "Error: Shader archive layout set 0 cannot be read.\n"},
        {"layout set short of its layouts", [](ArchiveImage& i) { i.layoutSets[0].blob.bytes = "\x02" "cb"; },
         "Error: Shader archive layout set 0 cannot be read.\n"},
        {"empty layout set", [](ArchiveImage& i) { i.layoutSets[0].blob.bytes.clear(); },
         "Error: Shader archive layout set 0 cannot be read.\n"},
    };
    for (const auto& c : cases) {
        ArchiveImage image = soundImage();
        c.change(image);
        CountingCreator creator;
        ShaderProgramStore store(&m_compiler, &creator);
        ASSERT_TRUE(test::writeFile(path("bad.sharc"), image.build()));
        // The load must succeed although the entry is broken, because entries are decoded when the
        // program is looked up.
        ASSERT_TRUE(store.loadArchive(path("bad.sharc").c_str(), nullptr, true, false)) << c.what;
        // Capturing starts after the load, so the one expected message must come from the lookup.
        test::LogCapture log;
        EXPECT_FALSE(find(store, "p")) << c.what;
        EXPECT_EQ(log.errors, std::vector<std::string>{c.error}) << c.what;
        // Damage is no device refusal: nothing is reset.
        EXPECT_EQ(store.getNumStages(), 2u) << c.what;
        // The id stays listed even though the program cannot be had.
        EXPECT_EQ(store.getProgramIds(), std::vector<std::string>{"p"}) << c.what;
    }
}
} // namespace
