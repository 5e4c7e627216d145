// Shapes and geometries come from the scene object pool: blocks on line boundaries that no
// two live blocks share, handed out again once given back, on several threads at once, and
// still watched by AddressSanitizer where it runs.
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/SceneObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif
#if defined(POOL_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
struct Block
{
    uint8_t* bytes;
    size_t size;
    size_t alignment;
};

void fill(const Block& block, uint8_t value) { std::memset(block.bytes, value, block.size); }

bool holds(const Block& block, uint8_t value)
{
    for (size_t i = 0; i < block.size; ++i)
        if (block.bytes[i] != value)
            return false;
    return true;
}

class PlainGeometry : public Geometry
{
public:
    PlainGeometry() : Geometry("pooled geometry", true) {}
    void draw(const GeometryDrawArgs&) override {}
};
} // namespace

TEST(SceneObjectPool, LiveBlocksAreAlignedAndNeverOverlap)
{
    // Around the line size, the largest pooled size, and the heap's sizes and alignments.
    const struct
    {
        size_t size;
        size_t alignment;
    } cases[] = {{1, 64},   {8, 64},   {63, 64},   {64, 64},  {65, 64},  {191, 64},
                 {512, 64}, {700, 64}, {4095, 64}, {4096, 64}, {4097, 64}, {256, 128}};
    std::vector<Block> blocks;
    // Enough rounds that the blocks span more than one chunk.
    for (int round = 0; round < 600; ++round)
        for (const auto& c : cases) {
            auto* bytes = static_cast<uint8_t*>(SceneObjectPool::allocate(c.size, c.alignment));
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % c.alignment, 0u) << c.size << " bytes";
            blocks.push_back({bytes, c.size, c.alignment});
            fill(blocks.back(), static_cast<uint8_t>(blocks.size()));
        }
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(holds(blocks[i], static_cast<uint8_t>(i + 1))) << "block " << i << " of " << blocks[i].size;
    for (const Block& block : blocks)
        SceneObjectPool::release(block.bytes, block.size, block.alignment);
}

TEST(SceneObjectPool, AGivenBackBlockServesTheSameNumberOfLines)
{
    void* first = SceneObjectPool::allocate(500);
    SceneObjectPool::release(first, 500);
    // 449 to 512 bytes take the same eight lines; 100 bytes take two.
    void* small = SceneObjectPool::allocate(100);
    EXPECT_NE(small, first);
    void* again = SceneObjectPool::allocate(449);
    EXPECT_EQ(again, first);
    SceneObjectPool::release(again, 449);
    SceneObjectPool::release(small, 100);
    SceneObjectPool::release(nullptr, 64);
}

TEST(SceneObjectPoolThreads, ShapesAndGeometriesComeAndGo)
{
    constexpr int Threads = 4;
    constexpr int Rounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> faults(Threads, 0);
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t, &faults]() {
            std::vector<Block> held;
            for (int round = 0; round < Rounds; ++round) {
                // Objects made and dropped as loaders do, between raw blocks of two sizes.
                auto shape = std::make_unique<BxShape>("pooled shape", new PlainGeometry());
                if (reinterpret_cast<uintptr_t>(shape.get()) % alignof(BxShape) != 0 ||
                    reinterpret_cast<uintptr_t>(shape->getGeometry()) % alignof(Geometry) != 0)
                    ++faults[t];
                const size_t size = round % 2 == 0 ? 192 : 512;
                held.push_back({static_cast<uint8_t*>(SceneObjectPool::allocate(size)), size, 64});
                fill(held.back(), static_cast<uint8_t>(t + 1));
                if (held.size() > 8) {
                    // Another thread handed the same block out if the pattern changed.
                    if (!holds(held.front(), static_cast<uint8_t>(t + 1)))
                        ++faults[t];
                    SceneObjectPool::release(held.front().bytes, held.front().size);
                    held.erase(held.begin());
                }
            }
            for (const Block& block : held) {
                if (!holds(block, static_cast<uint8_t>(t + 1)))
                    ++faults[t];
                SceneObjectPool::release(block.bytes, block.size);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
}

#if defined(POOL_TEST_ASAN)
// Pooling must not blind the sanitizer: a given-back block, a block's tail past its size and
// the line after it read as poisoned.
TEST(SceneObjectPool, UnusedBytesStayPoisoned)
{
    auto* bytes = static_cast<uint8_t*>(SceneObjectPool::allocate(100));
    EXPECT_FALSE(__asan_address_is_poisoned(bytes));
    EXPECT_FALSE(__asan_address_is_poisoned(bytes + 99));
    EXPECT_TRUE(__asan_address_is_poisoned(bytes + 100));
    EXPECT_TRUE(__asan_address_is_poisoned(bytes + 128));
    SceneObjectPool::release(bytes, 100);
    EXPECT_TRUE(__asan_address_is_poisoned(bytes));
}
#endif
