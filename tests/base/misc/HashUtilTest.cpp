#include "base/misc/HashUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
uint64_t reflect(uint64_t value, int bits)
{
    uint64_t out = 0;
    for (int i = 0; i < bits; ++i)
        out |= ((value >> i) & 1) << (bits - 1 - i);
    return out;
}

// The textbook form, independent of the table: most significant bit first with the normal
// polynomial 0xD800000000000001, input bytes and the result reflected.
uint64_t modelCrc64(const std::string& bytes, uint64_t initial = ~0ull)
{
    const uint64_t polynomial = 0xD800000000000001ull;
    uint64_t crc = reflect(initial, 64);
    for (unsigned char c : bytes) {
        crc ^= reflect(c, 8) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 63) != 0 ? (crc << 1) ^ polynomial : crc << 1;
    }
    return reflect(crc, 64);
}

uint64_t crc64(const std::string& bytes)
{
    return HashUtil::updateCrc64(HashUtil::Crc64Initial, bytes.data(), bytes.size());
}
} // namespace

TEST(HashUtilCrc64, KnownValuesAgreeWithTheBitwiseModel)
{
    struct Case
    {
        std::string bytes;
        uint64_t expected;
    };
    const Case cases[] = {
        {"123456789", 0x3D9104DB9140652Bull},
        {"abc", 0xC40792FFFFFFFFE9ull},
        {"", 0xFFFFFFFFFFFFFFFFull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crc64(c.bytes), c.expected) << c.bytes;
        EXPECT_EQ(modelCrc64(c.bytes), c.expected) << c.bytes;
    }
}

TEST(HashUtilCrc64, RandomBuffersAgreeWithTheModelWholeAndInPieces)
{
    std::mt19937 rng(126);
    for (size_t size : {1u, 7u, 8u, 255u, 256u, 257u, 4099u}) {
        const std::string bytes = test::randomBytes(rng, size);
        const uint64_t whole = crc64(bytes);
        EXPECT_EQ(whole, modelCrc64(bytes)) << size;
        const size_t cut = size / 3;
        uint64_t pieces = HashUtil::updateCrc64(HashUtil::Crc64Initial, bytes.data(), cut);
        pieces = HashUtil::updateCrc64(pieces, bytes.data() + cut, size - cut);
        EXPECT_EQ(pieces, whole) << size;
    }
    EXPECT_EQ(HashUtil::updateCrc64(1234, nullptr, 16), 1234u);
}

// Long runs take interleaved chains: lengths around their block edges, starting at every
// alignment of a word, and a register carried in from an earlier piece.
TEST(HashUtilCrc64, LongBuffersAtEveryOffsetAgreeWithTheModel)
{
    std::mt19937 rng(77);
    const std::string bytes = test::randomBytes(rng, 1200);
    for (size_t size : {79u, 80u, 81u, 119u, 120u, 121u, 127u, 400u, 1031u})
        for (size_t offset = 0; offset < 8; ++offset) {
            const std::string piece = bytes.substr(offset, size);
            EXPECT_EQ(crc64(piece), modelCrc64(piece)) << size << " at " << offset;
            const uint64_t carried = HashUtil::updateCrc64(0x0123456789ABCDEFull, piece.data(), piece.size());
            EXPECT_EQ(carried, modelCrc64(piece, 0x0123456789ABCDEFull)) << size << " at " << offset;
        }
}

TEST(HashUtilCrc64, TableEntries)
{
    HashUtil::initCrc64Table();
    const uint64_t* table = HashUtil::getCrc64Table();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x2B00000000000007ull);
    EXPECT_EQ(table[128], HashUtil::Crc64Constant);
    // Entry i is the CRC of the single byte i from an all-zero register.
    for (uint32_t i = 0; i < HashUtil::Crc64TableSize; ++i)
        EXPECT_EQ(table[i], modelCrc64(std::string(1, static_cast<char>(i)), 0)) << i;
}

// Each test runs in a process of its own, so this is the table's first use: every thread
// must see it complete, whichever of them ends up building it.
TEST(HashUtilCrc64, FirstUseFromManyThreadsAtOnce)
{
    constexpr int Threads = 8;
    std::latch start(Threads);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            HashUtil::initCrc64Table();
            const uint64_t* table = HashUtil::getCrc64Table();
            if (table[255] == 0 || table[1] != 0x2B00000000000007ull)
                ++wrong;
            if (crc64("123456789") != 0x3D9104DB9140652Bull)
                ++wrong;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
