/*
 * Exercises the two decoders behind compressed archive entries, the dictionary and the per-context
 * code trees, on hand-made blocks and streams. Both read the same block layout, so shared helpers
 * feed either kind and check that a successful read uses up the whole block. The decoding tests
 * first read a block and then decode short inputs whose results can be worked out by hand. Further
 * tests write a table to a file and read it back, and confirm that bad blocks, bad references and
 * wrong output sizes are refused.
 */
#include "base/io/ByteReader.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/shader/ShaderArchiveDictionary.h"
#include "base/shader/SymbolCodeTable.h"
#include "tests/base/shader/ShaderStoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace shadertest;

namespace
{
// The pointer is valid only while the string lives. With a temporary string that means until the
// end of the full expression, which is why calls pass it inline.
const uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Reads the whole block; the reader must end right behind it.
template <typename Table> bool readBlock(Table& table, const std::string& block)
{
    // The two table types name their reading method differently. if constexpr drops the branch
    // that would not compile for the type at hand. After a refused block the reader's position is
    // not checked.
    ByteReader reader(bytes(block), block.size());
    bool ok = false;
    if constexpr (std::is_same_v<Table, SymbolCodeTable>)
        ok = table.load(reader);
    else
        ok = table.read(reader);
    EXPECT_TRUE(!ok || reader.left() == 0);
    return ok;
}


// Data whose byte i is i % 251, with offsets[0x1234] = 100 and offsets[0x31234] = 2000.
const std::string& dictionaryBlock()
{
    // Built once and shared, since the offset table alone takes 0x31235 * 4 = 805,076 bytes.
    static const std::string block = [] {
        std::string data(4096, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char(i % 251);
        // The table ends right after index 0x31234, so 0x31235 is the first index outside it. An
        // index this large does not fit into 16 bits and tests the two extra index bits of a
        // reference.
        std::vector<uint32_t> offsets(0x31235, 0);
        offsets[0x1234] = 100;
        offsets[0x31234] = 2000;
        offsets[7] = 4096 - 10; // a reference of 10 bytes at most fits
        offsets[8] = 5000;      // outside the data
        return plainBlock(data, offsets);
    }();
    return block;
}

// Works out the expected bytes from the fill rule instead of reading the block. It does not stop
// at the data end, so callers keep offset + length within 4096.
std::string dataAt(uint32_t offset, uint32_t length)
{
    std::string out;
    for (uint32_t i = 0; i < length; ++i)
        out += char((offset + i) % 251);
    return out;
}

TEST(ShaderArchiveDictionaryTest, DecodesLiteralRunsAndReferences)
{
    ShaderArchiveDictionary dictionary;
    ASSERT_TRUE(readBlock(dictionary, dictionaryBlock()));
    EXPECT_EQ(dictionary.getDataSize(), 4096u);
    EXPECT_EQ(dictionary.getNumOffsets(), 0x31235u);
    const std::string run128(128, 'r');
    // A control byte with the top bit set is followed by (low seven bits) + 1 literals, so 0xFF
    // takes 128. Otherwise the low five bits plus 4 give the length, and bits 5 and 6 go on top of
    // the 16-bit index that follows, low byte first. 0x7F 34 12 therefore copies 31 + 4 = 35 bytes
    // through index 0x31234.
    const struct
    {
        std::string input;
        std::string output;
    } cases[] = {
        {"\x80x", "x"},
        {"\xFF" + run128, run128},
        {"\x1F\x34\x12", dataAt(100, 35)},
        {"\x7F\x34\x12", dataAt(2000, 35)},
        {std::string("\x00\x34\x12", 3), dataAt(100, 4)},
        {std::string("\x06\x07\x00", 3), dataAt(4086, 10)},
        {std::string("\x81" "ab\x1F\x34\x12\x80z", 8), "ab" + dataAt(100, 35) + "z"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Filled with a character that the expected outputs lack, so a byte the decoder skipped
        // would show.
        std::string out(c.output.size(), '?');
        EXPECT_TRUE(dictionary.decode(bytes(c.input), uint32_t(c.input.size()), reinterpret_cast<uint8_t*>(out.data()),
                                      uint32_t(out.size())))
            << test::toHex(c.input);
        EXPECT_EQ(out, c.output) << test::toHex(c.input);
    }
}

TEST(ShaderArchiveDictionaryTest, RefusesWhatLiesOutsideTheInputTheTableOrTheData)
{
    ShaderArchiveDictionary dictionary;
    ASSERT_TRUE(readBlock(dictionary, dictionaryBlock()));
    // The cases miss by little where they can: 0x07 asks for 11 bytes at 4086, one past the 4096
    // bytes of data, and 0x7F 35 12 names index 0x31235, one past the table. The last two decode
    // two literals into room for 1 and for 3.
    const struct
    {
        const char* what;
        // Literals such as "\xFF" "abc" are split because a hex escape would swallow the following
        // hex digits. Inputs with zero bytes need an explicit length.
        std::string input;
        uint32_t outputSize;
    } cases[] = {
        {"literal run past the input", "\xFF" "abc", 128},
        {"reference cut short", "\x1F\x34", 35},
        {"index past the table", "\x7F\x35\x12", 35},
        {"reference past the data end", std::string("\x07\x07\x00", 3), 11},
        {"offset outside the data", std::string("\x00\x08\x00", 3), 4},
        {"output overflows", "\x81" "ab", 1},
        {"output left short", "\x81" "ab", 3},
    };
    for (const auto& c : cases) {
        // Sixteen guard bytes behind the output reveal a write past its end.
        std::vector<uint8_t> out(c.outputSize + 16, 0xEE);
        EXPECT_FALSE(dictionary.decode(bytes(c.input), uint32_t(c.input.size()), out.data(), c.outputSize)) << c.what;
        for (size_t i = c.outputSize; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << c.what; // nothing written past the output
    }
    // The token is well formed and its four bytes fit the output, so the refusal comes from the
    // empty table.
    ShaderArchiveDictionary empty;
    uint8_t out[4];
    EXPECT_FALSE(empty.decode(bytes(std::string("\x00\x00\x00", 3)), 3, out, 4));
}

TEST(ShaderArchiveDictionaryTest, BlocksPastTheirReaderOrCeilingAreDamage)
{
    // Takes the block by value and returns the patched copy, leaving the sound block usable for
    // the next case.
    auto withU32 = [](std::string block, size_t at, uint32_t value) {
        FileReadUtil::putUInt32LE(reinterpret_cast<uint8_t*>(block.data()) + at, value);
        return block;
    };
    // The data occupies bytes 8 to 13, the offset count follows at 14 and the two offsets end at
    // 26. A count of 3 thus needs four bytes more than there are, and cutting at 14 removes the
    // count.
    const std::string sound = plainBlock("abcdef", {0, 3});
    const struct
    {
        const char* what;
        std::string block;
    } cases[] = {
        {"raw size above 64 MiB", withU32(sound, 0, (64u << 20) + 1)},
        {"stored size past the end", withU32(sound, 4, 100)},
        {"offset count past the end", withU32(sound, 14, 3)},
        {"no offset count", sound.substr(0, 14)},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        ShaderArchiveDictionary dictionary;
        EXPECT_FALSE(readBlock(dictionary, c.block)) << c.what;
        SymbolCodeTable table;
        EXPECT_FALSE(readBlock(table, c.block)) << c.what;
    }
    // Data that fails to decompress is passed over and leaves the block empty.
    ShaderArchiveDictionary dictionary;
    // The sound block goes in first, so the second read must also clear what the dictionary
    // already held.
    ASSERT_TRUE(readBlock(dictionary, sound));
    // Raw size 600 against stored size 6 makes the reader treat the six bytes as LZMA. The read
    // still succeeds and ends behind the offsets, so whatever follows the block remains readable.
    ASSERT_TRUE(readBlock(dictionary, withU32(sound, 0, 600)));
    EXPECT_EQ(dictionary.getDataSize(), 0u);
    EXPECT_EQ(dictionary.getNumOffsets(), 0u);
    uint8_t out[4];
    EXPECT_FALSE(dictionary.decode(bytes(std::string("\x00\x00\x00", 3)), 3, out, 4));
}

class ShaderArchiveBlockFileTest : public StoreTest
{
protected:
    // Writes the table's block through a File and returns the file's bytes.
    template <typename Table> std::string written(const Table& table, uint32_t& stored, uint32_t& raw)
    {
        std::unique_ptr<File> file(FileManager::getInstance().openFile(path("block").c_str(), FileAccessMode::Write));
        EXPECT_NE(file, nullptr);
        bool ok = false;
        if constexpr (std::is_same_v<Table, SymbolCodeTable>)
            ok = table.save(*file, stored, raw);
        else
            ok = table.write(*file, stored, raw);
        EXPECT_TRUE(ok);
        // Closes the file before it is read back, so that buffered bytes have reached it.
        file.reset();
        return test::readFile(path("block"));
    }
};

TEST_F(ShaderArchiveBlockFileTest, DataIsWrittenCompressedOnlyWhenLZMAShrinksIt)
{
    // The fixed seed gives the same noise on each run. Noise does not shrink under LZMA, while the
    // repeated source line below does.
    std::mt19937 rng(5);
    const std::string noise = test::randomBytes(rng, 3000);
    std::string text;
    while (text.size() < 3000)
        text += "float4 color = tex2D(baseMap, uv);\n";
    // The loop overshoots, and both inputs must be 3000 bytes for the shared offsets and sizes.
    text.resize(3000);
    for (const std::string* data : std::vector<const std::string*>{&noise, &text}) {
        const std::string block = plainBlock(*data, {0, 17, 2999});
        ShaderArchiveDictionary dictionary;
        ASSERT_TRUE(readBlock(dictionary, block));
        uint32_t stored = 0, raw = 0;
        const std::string file = written(dictionary, stored, raw);
        const uint32_t storedSize = FileReadUtil::getUInt32LE(bytes(file) + 4);
        EXPECT_EQ(file.size(), stored);
        // Besides the data, a block holds two sizes (8 bytes), three offsets (12) and their count
        // (4), so raw is 3024.
        EXPECT_EQ(raw, 3000u + 8 + 4 * 3 + 4);
        EXPECT_EQ(stored, storedSize + 8 + 4 * 3 + 4);
        if (data == &noise) {
            EXPECT_EQ(file, block); // written plain, stored length equal to the data length
        } else {
            EXPECT_LT(storedSize, 3000u);
            if (test::haveTool("xz")) {
                // The properties, the 8-byte plain size, then the stream: xz's ".lzma" file.
                std::string lzma = file.substr(8, 5);
                // The archive keeps the plain size in the block header, so the 8-byte size that xz
                // expects after the five property bytes has to be inserted. The stream itself
                // starts at 8 + 5 = 13.
                uint8_t size[8];
                FileReadUtil::putUInt64LE(size, 3000);
                lzma.append(reinterpret_cast<char*>(size), 8);
                lzma += file.substr(13, storedSize - 5);
                ASSERT_TRUE(test::writeFile(path("dict.lzma"), lzma));
                int code = -1;
                EXPECT_EQ(test::runCommand("xz --format=lzma -dc '" + path("dict.lzma") + "'", &code), text);
                EXPECT_EQ(code, 0);
            }
        }
        // Read back, it decodes the same references.
        ShaderArchiveDictionary again;
        ASSERT_TRUE(readBlock(again, file));
        std::string out(20, '\0');
        // 0x10 asks for 16 + 4 = 20 bytes through index 1, whose offset is 17.
        ASSERT_TRUE(again.decode(bytes(std::string("\x10\x01\x00", 3)), 3, reinterpret_cast<uint8_t*>(out.data()), 20));
        EXPECT_EQ(out, data->substr(17, 20));
    }

    SymbolCodeTable table;
    ASSERT_TRUE(readBlock(table, plainBlock(packTree({256, 'a', 'b'}), {0})));
    uint32_t stored = 0, raw = 0;
    const std::string file = written(table, stored, raw);
    // The small tree stays plain, so the file equals the block it was read from and both sizes
    // agree.
    EXPECT_EQ(file, plainBlock(packTree({256, 'a', 'b'}), {0}));
    EXPECT_EQ(stored, raw);
}

// Returns the output even when decoding fails; the caller must look at ok.
std::string decodeTree(const SymbolCodeTable& table, const std::string& input, uint32_t size, bool& ok)
{
    std::string out(size, '\0');
    ok = table.decode(bytes(input), uint32_t(input.size()), reinterpret_cast<uint8_t*>(out.data()), size);
    return out;
}

TEST(SymbolCodeTableTest, DecodesWithOneTreePerContext)
{
    // Context c of 256: a leaf root holding c + 1, so each byte names the next context.
    std::string chainData;
    std::vector<uint32_t> chainOffsets;
    // Context 0 serves the first byte and yields 1, context 1 then yields 2, and so on. The mask
    // wraps context 255 back to 0.
    for (uint32_t c = 0; c < 256; ++c) {
        chainOffsets.push_back(uint32_t(chainData.size()));
        chainData += packTree({(c + 1) & 255});
    }
    // Two contexts: after an even byte the tree {256, 'b', 'c'}, after an odd one the leaf 'z'.
    const std::string two = packTree({256, 'b', 'c'});
    // Offsets count bytes into the joined data, so the second tree starts at two.size().
    const std::string twoData = two + packTree({'z'});

    // A value of 256 or more is an inner node whose children are the pair numbered value - 256,
    // counted after the root; smaller values are leaves. Bits are taken from the highest down. For
    // "bczb", 0x40 gives 0 for 'b' (98, even), 1 for 'c' (99, odd), then 'z' without input, and 0
    // for 'b' again.
    const struct
    {
        const char* what;
        std::string data;
        std::vector<uint32_t> offsets;
        std::string input;
        uint32_t size;
        std::string output;
    } cases[] = {
        {"one context", packTree({256, 'a', 'b'}), {0}, "\x40", 2, "ab"},
        {"leaf root takes no input", packTree({'q'}), {0}, "", 3, "qqq"},
        {"the last byte is the context", chainData, chainOffsets, "", 4, "\x01\x02\x03\x04"},
        {"the low bits are the context", twoData, {0, uint32_t(two.size())}, "\x40", 4, "bczb"},
        {"deeper tree", packTree({256, 257, 'c', 'a', 'b'}), {0}, "\x60", 3, "bca"},
    };
    for (const auto& c : cases) {
        SymbolCodeTable table;
        ASSERT_TRUE(readBlock(table, plainBlock(c.data, c.offsets))) << c.what;
        bool ok = false;
        EXPECT_EQ(decodeTree(table, c.input, c.size, ok), c.output) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

TEST(SymbolCodeTableTest, RefusesShortInputTreesPastTheirDataAndOddContextCounts)
{
    const std::string tree = packTree({256, 'a', 'b'});
    // One byte holds eight one-bit codes, so the ninth symbol fails. Context counts of 3 and 0 are
    // refused because low bits of the last byte can pick a context only among a power of two.
    const struct
    {
        const char* what;
        std::string data;
        std::vector<uint32_t> offsets;
        std::string input;
        uint32_t size;
    } cases[] = {
        {"input runs out", tree, {0}, "\x40", 9},
        {"tree offset past the data", tree, {uint32_t(tree.size())}, "\x40", 1},
        {"child entry past the data", packTree({256}).substr(0, 2), {0}, "\x40", 1},
        {"three contexts", tree + tree + tree, {0, 0, 0}, "\x40", 1},
        {"no contexts", tree, {}, "\x40", 1},
        {"huge offset", tree, {0xFFFFFFFF}, "\x40", 1},
    };
    for (const auto& c : cases) {
        SymbolCodeTable table;
        // Reading accepts these blocks, since sizes and counts fit; the faults are found when
        // decoding.
        ASSERT_TRUE(readBlock(table, plainBlock(c.data, c.offsets))) << c.what;
        // Starts as true, so the decoder itself must report the failure.
        bool ok = true;
        decodeTree(table, c.input, c.size, ok);
        EXPECT_FALSE(ok) << c.what;
    }
}
} // namespace
