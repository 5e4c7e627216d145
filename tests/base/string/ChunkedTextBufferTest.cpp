/*
 * Pins down when the buffer opens a new chunk, who owns the memory it gives out, and how indenting
 * and formatting shape the text. The tests fill buffers through the append calls, inspect the
 * chunk list for capacities and terminators, and read the text back with toString or takeData.
 * Both ways of reading empty the buffer, so checks on stored chunks have to come before them.
 */
#include "base/string/ChunkedTextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<uint32_t> capacities(const ChunkedTextBuffer& buffer)
{
    // Follows the list from its head, so the result shows the whole layout in text order.
    std::vector<uint32_t> out;
    for (const ChunkedTextBuffer::Chunk* chunk = buffer.getChunks().head; chunk != nullptr; chunk = chunk->next)
        out.push_back(chunk->capacity);
    return out;
}

TEST(ChunkedTextBufferTest, ChunkSizesAndTheNeverFullRule)
{
    ChunkedTextBuffer big;
    // 70,000 bytes and a terminator need 70,001, more than the usual 65,536, so the chunk gets
    // exactly that size. One more byte would take the terminator's place, so "b" opens a second
    // chunk.
    big.appendBytes(std::string(70000, 'a').data(), 70000);
    EXPECT_EQ(capacities(big), (std::vector<uint32_t>{70001}));
    big.append("b");
    EXPECT_EQ(capacities(big), (std::vector<uint32_t>{70001, 65536}));

    // 65,535 and then 1 would fill the chunk exactly: the last byte opens a new one.
    ChunkedTextBuffer exact;
    exact.appendBytes(std::string(65535, 'x').data(), 65535);
    EXPECT_EQ(capacities(exact), (std::vector<uint32_t>{65536}));
    exact.append("y");
    EXPECT_EQ(capacities(exact), (std::vector<uint32_t>{65536, 65536}));
    for (const ChunkedTextBuffer::Chunk* chunk = exact.getChunks().head; chunk != nullptr; chunk = chunk->next)
        EXPECT_EQ(chunk->data[chunk->length], '\0');

    std::string text;
    exact.toString(text);
    EXPECT_EQ(text, std::string(65535, 'x') + "y");
    // Converting again gives an empty string.
    exact.toString(text);
    EXPECT_EQ(text, "");

    ChunkedTextBuffer empty;
    empty.append("");
    empty.appendBytes("abc", 0);
    EXPECT_EQ(empty.getChunks().head, nullptr);
}

TEST(ChunkedTextBufferTest, TakeData)
{
    ChunkedTextBuffer buffer;
    uint32_t length = 99;
    // With true the length counts the terminator, so even an empty buffer yields a one-byte array;
    // with false it yields null and 0. The caller frees the array with delete[].
    char* data = buffer.takeData(true, length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(data[0], '\0');
    delete[] data;
    data = buffer.takeData(false, length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    buffer.append("one");
    data = buffer.takeData(true, length);
    EXPECT_EQ(length, 4u);
    EXPECT_STREQ(data, "one");
    delete[] data;
    EXPECT_EQ(buffer.getChunks().head, nullptr);

    buffer.append("one");
    buffer.appendBytes(std::string(70000, 'z').data(), 70000);
    buffer.append("two");
    data = buffer.takeData(false, length);
    ASSERT_EQ(length, 70006u);
    EXPECT_EQ(std::string(data, length), "one" + std::string(70000, 'z') + "two");
    delete[] data;
}

TEST(ChunkedTextBufferTest, IndentAndFormatting)
{
    ChunkedTextBuffer buffer;
    // The indent stops at zero, so a decrease without a matching increase leaves no debt for the
    // next increase.
    buffer.changeIndent(-4);
    EXPECT_EQ(buffer.getIndent(), 0);
    EXPECT_EQ(buffer.getIndentString(), "");
    buffer.changeIndent(4);
    buffer.appendFormatted("float %s = %d;\n", "x", 3);
    buffer.changeIndent(-4);
    buffer.appendFormatted("}\n");
    // Exactly 255 characters stay in the first pass, 256 take the second; both whole.
    const std::string s255(255, 'q');
    const std::string s256(256, 'r');
    const std::string s5000(5000, 's');
    buffer.appendFormatted("%s", s255.c_str());
    buffer.appendFormatted("%s", s256.c_str());
    buffer.appendFormatted("%s|", s5000.c_str());
    std::string text;
    buffer.toString(text);
    EXPECT_EQ(text, "    float x = 3;\n}\n" + s255 + s256 + s5000 + "|");
}

TEST(ChunkedTextBufferTest, MovingAndCopyingChunks)
{
    ChunkedTextBuffer a;
    ChunkedTextBuffer b;
    a.append("head ");
    b.append("tail");
    ChunkedTextBuffer copy;
    // The copy is sized to its text, 4 bytes and a terminator, and its source keeps the text.
    // appendBuffer empties its source instead.
    copy.copyFrom(b);
    EXPECT_EQ(capacities(copy), (std::vector<uint32_t>{5}));
    a.appendBuffer(b);
    EXPECT_EQ(b.getChunks().head, nullptr);
    a.appendBuffer(b); // moving an empty buffer changes nothing
    a.copyFrom(copy);
    std::string text;
    a.toString(text);
    EXPECT_EQ(text, "head tailtail");
    copy.toString(text);
    EXPECT_EQ(text, "tail");
}
} // namespace
