#include "base/shader/frontend/PoolAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>

namespace
{
// Offsets are measured from the page start, which lies 8 bytes before the first request.
TEST(PoolAllocator, RequestsInAPageStartAtEightThenAtMultiplesOfSixteen)
{
    PoolAllocator pool;
    auto* first = static_cast<char*>(pool.allocate(1));
    auto* second = static_cast<char*>(pool.allocate(1));
    auto* third = static_cast<char*>(pool.allocate(17));
    auto* fourth = static_cast<char*>(pool.allocate(0));
    char* page = first - PoolAllocator::HeaderSize;
    EXPECT_EQ(second - page, 16);
    EXPECT_EQ(third - page, 32);
    EXPECT_EQ(fourth - page, 64);
    EXPECT_EQ(pool.getRequestCount(), 4u);
    EXPECT_EQ(pool.getRequestedBytes(), 19u);
    // Every byte handed out is writable without touching the neighbours.
    std::memset(third, 0x5A, 17);
    EXPECT_EQ(fourth - (third + 17), 15);
}

TEST(PoolAllocator, PageAndLargeBlockBoundaries)
{
    PoolAllocator pool;
    // 8184 bytes fill a fresh page exactly.
    auto* whole = static_cast<char*>(pool.allocate(PoolAllocator::PageSize - PoolAllocator::HeaderSize));
    std::memset(whole, 1, PoolAllocator::PageSize - PoolAllocator::HeaderSize);
    // The page is full, so even a small request opens the next one.
    auto* next = static_cast<char*>(pool.allocate(1));
    auto* afterNext = static_cast<char*>(pool.allocate(1));
    EXPECT_EQ(afterNext - next, 8);

    // 8185 bytes get a block of their own; the request after it opens a fresh page rather
    // than continuing the page before the block.
    auto* block = static_cast<char*>(pool.allocate(PoolAllocator::PageSize - PoolAllocator::HeaderSize + 1));
    std::memset(block, 2, PoolAllocator::PageSize - PoolAllocator::HeaderSize + 1);
    auto* fresh = static_cast<char*>(pool.allocate(1));
    auto* freshSecond = static_cast<char*>(pool.allocate(1));
    EXPECT_EQ(freshSecond - fresh, 8);
    EXPECT_NE(fresh, afterNext + 16);
    EXPECT_EQ(whole[0], 1);
}

TEST(PoolAllocator, ReleaseAllReturnsToTheInitialStateAndSizeOverflowIsRefused)
{
    PoolAllocator pool;
    std::set<char*> pageStarts;
    uintptr_t previous = 0;
    for (int i = 0; i < 1000; ++i) {
        auto* p = static_cast<char*>(pool.allocate(100));
        // Within a page requests of 100 bytes lie 112 bytes apart, 104 after the first.
        const uintptr_t step = reinterpret_cast<uintptr_t>(p) - previous;
        if (previous == 0 || (step != 104 && step != 112))
            pageStarts.insert(p);
        previous = reinterpret_cast<uintptr_t>(p);
    }
    pool.allocate(20000);
    pool.releaseAll();
    EXPECT_EQ(pool.getRequestCount(), 0u);
    EXPECT_EQ(pool.getRequestedBytes(), 0u);
    auto* first = static_cast<char*>(pool.allocate(1));
    auto* second = static_cast<char*>(pool.allocate(1));
    EXPECT_EQ(second - first, 8);
    // The pages come back for the pool's next use instead of going to the system.
    EXPECT_EQ(pageStarts.size(), 14u);
    EXPECT_TRUE(pageStarts.count(first) == 1);

    EXPECT_THROW(pool.allocate(SIZE_MAX - 4), std::bad_alloc);
    PoolStlAllocator<double> doubles(pool);
    EXPECT_THROW(doubles.allocate(SIZE_MAX / 4), std::bad_alloc);
}

TEST(PoolAllocator, PoolStringsGrowInThePool)
{
    PoolAllocator pool;
    PoolString* text = newPoolString(pool, "abc");
    for (int i = 0; i < 200; ++i)
        text->append("0123456789");
    *text += "!";
    EXPECT_EQ(text->size(), 2004u);
    EXPECT_EQ(std::string_view(*text).substr(0, 5), "abc01");
    EXPECT_EQ(text->back(), '!');
    EXPECT_EQ(text->get_allocator().getPool(), &pool);

    PoolString* copy = copyPoolString(pool, text);
    EXPECT_EQ(*copy, *text);
    EXPECT_NE(copy->data(), text->data());
    EXPECT_EQ(copyPoolString(pool, nullptr), nullptr);
    // The string's storage came from the pool, not the heap.
    EXPECT_GT(pool.getRequestedBytes(), 4000u);
}
} // namespace
