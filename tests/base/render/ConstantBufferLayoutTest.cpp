/*
 * Pins down where the entries of a constant buffer land and how a layout is stored as bytes.
 * Offsets count floats, with four to a row. Adding entries gives provisional offsets in the order
 * of the calls, and finalize then reorders and packs them. The stored form is compared byte by
 * byte and read back, both from whole records and from damaged ones, which must leave the layout
 * as it was.
 */
#include "base/render/ConstantBufferLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Arguments of one addEntry call. Rows above 0 make a matrix that takes that many whole rows, and
// columns may then be 0. Without rows, 0 columns take one float just like 1, and an array count of
// 0 means a single value.
struct Added
{
    const char* name;
    uint8_t rows, columns;
    uint16_t arrayCount;
};

ConstantBufferLayout makeLayout(std::initializer_list<Added> entries, const char* name = "")
{
    ConstantBufferLayout layout(name);
    for (const Added& a : entries)
        layout.addEntry(a.name, a.rows, a.columns, a.arrayCount);
    return layout;
}

// "name@offset" for every entry in order.
std::vector<std::string> placements(const ConstantBufferLayout& layout)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < layout.getNumEntries(); ++i)
        out.push_back(layout.getEntry(i).name + "@" + std::to_string(layout.getEntry(i).offset));
    return out;
}

std::vector<uint8_t> serialized(const ConstantBufferLayout& layout)
{
    std::vector<uint8_t> bytes(layout.getSerializedSize());
    // The size computed in advance and the bytes really written must agree, since callers allocate
    // by the first. EXPECT is used because the ASSERT macros cannot return from a function that
    // yields a value.
    EXPECT_EQ(layout.serialize(bytes.data()), bytes.size());
    return bytes;
}

using Names = std::vector<std::string>;
} // namespace

TEST(ConstantBufferLayoutTest, AddEntryGivesProvisionalOffsets)
{
    // A vector may not cross a row: after 3 floats a 2-vector would end at 5, so it moves to 4.
    // These offsets can differ from the final ones: x comes 8 floats after the start of arr here,
    // while finalize gives the same array 12.
    const struct
    {
        const char* name;
        ConstantBufferLayout layout;
        Names expected;
    } cases[] = {
        {"scalars share the first row", makeLayout({{"a", 0, 1, 0}, {"b", 0, 0, 0}, {"c", 0, 2, 0}}),
         {"a@0", "b@1", "c@2"}},
        {"past the first row every entry starts a row", makeLayout({{"m", 4, 0, 0}, {"s", 0, 1, 0}, {"t", 0, 1, 0}}),
         {"m@0", "s@16", "t@20"}},
        {"a vector that would pass the row moves", makeLayout({{"a", 0, 3, 0}, {"b", 0, 2, 0}}), {"a@0", "b@4"}},
        {"arrays start a row", makeLayout({{"a", 0, 1, 0}, {"arr", 0, 2, 3}, {"x", 0, 1, 0}}),
         {"a@0", "arr@4", "x@12"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placements(c.layout), c.expected) << c.name;
}

TEST(ConstantBufferLayoutTest, FinalizePacksRowsThenVectorsThenScalars)
{
    // In the worked example the matrix c fills floats 0 to 15. The 3-vector b goes to 16 and the
    // scalar a fills its gap at 19. The 2-vectors d and e share the row at 20, and the remaining
    // scalars f and g follow from 24.
    const struct
    {
        const char* name;
        ConstantBufferLayout layout;
        Names expected;
    } cases[] = {
        {"the worked example",
         makeLayout({{"a", 0, 1, 0},
                     {"b", 0, 3, 0},
                     {"c", 4, 0, 0},
                     {"d", 0, 2, 0},
                     {"e", 0, 2, 0},
                     {"f", 0, 1, 0},
                     {"g", 0, 1, 0}}),
         {"c@0", "b@16", "a@19", "d@20", "e@22", "f@24", "g@25"}},
        {"a lone 2-vector takes two scalars", makeLayout({{"v", 0, 2, 0}, {"s", 0, 1, 0}, {"t", 0, 1, 0}, {"u", 0, 1, 0}}),
         {"v@0", "s@2", "t@3", "u@4"}},
        {"array elements take whole rows", makeLayout({{"arr", 0, 2, 3}, {"x", 0, 0, 0}}), {"arr@0", "x@12"}},
        {"3-vectors without scalars", makeLayout({{"p", 0, 3, 0}, {"q", 0, 3, 0}, {"w", 3, 0, 2}}),
         {"w@0", "p@24", "q@28"}},
        {"4-vectors and arrays keep their order", makeLayout({{"s", 0, 1, 0}, {"v", 0, 4, 0}, {"a", 0, 1, 2}}),
         {"v@0", "a@4", "s@12"}},
        {"empty", makeLayout({}), {}},
    };
    // Taken by value, because finalize changes the layout and the table is const.
    for (auto c : cases) {
        c.layout.finalize();
        EXPECT_EQ(placements(c.layout), c.expected) << c.name;
    }
}

TEST(ConstantBufferLayoutTest, FindEntryTakesTheFirstOfTheName)
{
    ConstantBufferLayout layout = makeLayout({{"x", 0, 1, 0}, {"y", 0, 4, 0}, {"x", 0, 2, 0}});
    // Starts at a value that no entry has, so an index left unwritten would be noticed.
    uint32_t index = 9;
    EXPECT_TRUE(layout.findEntry("x", index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(layout.findEntry("y", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(layout.findEntry("X", index));
    // A failed search sets the index to 0, which is also a valid entry, so only the return value
    // tells the two apart.
    EXPECT_EQ(index, 0u);
}

TEST(ConstantBufferLayoutTest, SerialisesByteForByte)
{
    // The smallest record: the zero that ends the empty name and a count of four bytes.
    EXPECT_EQ(serialized(ConstantBufferLayout()), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    const ConstantBufferLayout cb = makeLayout({{"x", 0, 1, 0}}, "CB");
    // Name with its zero, the count in four bytes, low byte first, then per entry its name with a
    // zero, two bytes of offset, one each for rows and columns, and two for the array count: 3 + 4
    // + 2 + 6 = 15 bytes.
    const std::vector<uint8_t> expected = {0x43, 0x42, 0x00, 0x01, 0x00, 0x00, 0x00, 0x78,
                                           0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(serialized(cb), expected);

    // 300 elements push the array count and the offset of s beyond one byte, so a wrong byte order
    // would show.
    ConstantBufferLayout wide = makeLayout({{"m", 4, 0, 0}, {"arr", 0, 4, 300}, {"s", 0, 1, 0}}, "Wide");
    wide.finalize();
    const std::vector<uint8_t> bytes = serialized(wide);
    // "s" sits past the array, at 16 + 1200 floats: 0x04C0 little-endian.
    const std::vector<uint8_t> tail = {'s', 0, 0xC0, 0x04, 0, 1, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()), tail);

    ConstantBufferLayout back;
    EXPECT_EQ(back.deserialize(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    EXPECT_EQ(back.getName(), "Wide");
    EXPECT_EQ(placements(back), placements(wide));
    EXPECT_EQ(back.getEntry(1).arrayCount, 300);
    EXPECT_EQ(back.getEntry(0).rows, 4);
    // Writing the read layout again covers every stored field, including those not compared above.
    EXPECT_EQ(serialized(back), bytes);
}

TEST(ConstantBufferLayoutTest, DeserializeReadsOneRecordAndLeavesTheRest)
{
    const std::vector<uint8_t> cb = serialized(makeLayout({{"x", 0, 1, 0}}, "CB"));
    std::vector<uint8_t> two = cb;
    const std::vector<uint8_t> next = serialized(makeLayout({{"y", 0, 2, 0}, {"z", 0, 1, 0}}, "Next"));
    two.insert(two.end(), next.begin(), next.end());

    ConstantBufferLayout layout;
    // The result is the number of bytes used, 15 for the first record, which is where the next one
    // starts.
    ASSERT_EQ(layout.deserialize(two.data(), static_cast<uint32_t>(two.size())), 15u);
    EXPECT_EQ(layout.getName(), "CB");
    EXPECT_EQ(placements(layout), Names{"x@0"});
    EXPECT_EQ(layout.getEntry(0).columns, 1);
    // The same object is used again: a successful read replaces the name and entries instead of
    // adding to them.
    ASSERT_EQ(layout.deserialize(two.data() + 15, static_cast<uint32_t>(two.size() - 15)), next.size());
    EXPECT_EQ(layout.getName(), "Next");
    EXPECT_EQ(placements(layout), (Names{"y@0", "z@2"}));
}

// Records come from the shader cache in the user's profile: a record that does not fit in
// the bytes at hand must be refused without reading past them or changing the layout.
TEST(ConstantBufferLayoutTest, DeserializeRefusesRecordsThatDoNotFit)
{
    const std::vector<uint8_t> cb = serialized(makeLayout({{"x", 0, 1, 0}}, "CB"));
    const ConstantBufferLayout original = makeLayout({{"keep", 0, 3, 0}}, "Old");
    // Cuts the record at every length from 0 to 14, so the end falls once into each part of it.
    for (uint32_t length = 0; length < cb.size(); ++length) {
        SCOPED_TRACE(length);
        // Exactly the bytes given, so that the sanitizer sees any read past them.
        std::vector<uint8_t> cut(cb.begin(), cb.begin() + length);
        ConstantBufferLayout layout = original;
        // An empty input is passed as a null pointer with length 0, which must be refused without
        // being read.
        EXPECT_EQ(layout.deserialize(cut.empty() ? nullptr : cut.data(), length), 0u);
        EXPECT_EQ(layout.getName(), "Old");
        EXPECT_EQ(placements(layout), Names{"keep@0"});
    }

    // The third record holds one complete entry but promises two, so the failure comes after an
    // entry could already have been read. In the last, the seven bytes match the size of an entry
    // with an empty name, so comparing sizes alone would not catch the missing zero.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"a name without its end", {'a', 'b', 'c'}},
        {"a count far past the bytes", {0, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 0, 0, 0, 0, 1, 0, 0}},
        {"a count one past the entries", {0, 2, 0, 0, 0, 'x', 0, 0, 0, 0, 1, 0, 0}},
        {"an entry name without its end", {0, 1, 0, 0, 0, 'x', 'y', 'z', 'w', 'v', 'u', 't'}},
    };
    for (const auto& b : bad) {
        // A fresh copy for each record, so one case cannot hide what another changed.
        ConstantBufferLayout layout = original;
        EXPECT_EQ(layout.deserialize(b.bytes.data(), static_cast<uint32_t>(b.bytes.size())), 0u) << b.name;
        EXPECT_EQ(layout.getName(), "Old") << b.name;
    }
}
