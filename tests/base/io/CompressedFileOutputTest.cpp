/*
 * Sends the same bytes through CompressedFileOutput singly and in pieces, and checks the write
 * requests, stored bytes, failure flag and log against a table. Both ways must give equal
 * requests: whole blocks and a rest for an unbuffered file, single bytes for a buffered one.
 * RecordingFile provokes failures by accepting less than it is offered.
 */
#include "base/io/CompressedFileOutput.h"

#include "base/io/File.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Records every write; takes at most `accept` bytes of each.
struct RecordingFile : test::MemoryFile
{
    RecordingFile(bool isBuffered, uint32_t accept)
    {
        buffered = isBuffered;
        writeLimit = accept;
        seeking = Seeking::Refused;
    }
};
} // namespace

TEST(CompressedFileOutputTest, StagesBlocksUnlessTheFileBuffers)
{
    struct Case
    {
        bool buffered;
        uint32_t accept;
        uint32_t count;
        std::vector<uint32_t> writes; // empty: `count` single-byte writes
        size_t messages;
    };
    const uint32_t block = CompressedFileOutput::BufferSize;
    // With 4 bytes accepted, all three staged writes fall short, even the last one of 5 bytes,
    // hence 3 messages. A buffered file that accepts nothing gives 1 message for 1000 bytes.
    const Case cases[] = {
        {false, ~0u, 2 * block + 5, {block, block, 5}, 0},
        {false, ~0u, block, {block}, 0},
        {false, ~0u, 0, {}, 0},
        {true, ~0u, 1000, {}, 0},
        {false, 4, 2 * block + 5, {block, block, 5}, 3},
        {false, ~0u - 1, 7, {7}, 0},
        {true, 0, 1000, {}, 1},
    };
    int n = 0;
    // Byte by byte, and through write in pieces of 1, 7, 70,000 and so on in turn.
    for (const bool pieces : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        RecordingFile file(c.buffered, c.accept);
        test::LogCapture capture;
        std::string written;
        for (uint32_t i = 0; i < c.count; ++i)
            written += static_cast<char>(i * 31);
        {
            CompressedFileOutput output(&file);
            EXPECT_EQ(output.isStaged(), !c.buffered);
            const uint32_t sizes[] = {1, 7, 70000, 0, block - 3};
            for (uint32_t i = 0, k = 0; i < c.count;) {
                if (!pieces) {
                    output.writeChar(static_cast<uint8_t>(written[i++]));
                    continue;
                }
                // The last piece is cut to what is left. The 0 in the table advances k but not i,
                // so an empty write is tried and the loop still ends.
                const uint32_t size = std::min(sizes[k++ % 5], c.count - i);
                output.write(reinterpret_cast<const uint8_t*>(written.data()) + i, size);
                i += size;
            }
            output.flush();
            output.flush(); // nothing left: no write
            EXPECT_EQ(output.getByteCount(), c.count);
            EXPECT_EQ(output.hasFailed(), c.messages > 0);
        }
        const std::vector<uint32_t> expectedWrites = c.writes.empty() ? std::vector<uint32_t>(c.count, 1u) : c.writes;
        // The output is destroyed by now, so a write from its destructor would show up here as an
        // extra request.
        EXPECT_EQ(file.writeRequests, expectedWrites);
        if (c.messages == 0) {
            EXPECT_EQ(file.data, written);
        }
        ASSERT_EQ(capture.errors.size(), c.messages);
        for (const std::string& message : capture.errors)
            EXPECT_EQ(message, "ERROR: CompressedFileOutput::writeChar failed\n");
    }
}
