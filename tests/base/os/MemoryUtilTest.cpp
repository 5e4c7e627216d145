/*
 * Checks the aligned allocator of MemoryUtil and the failure reports of AssertUtil. The allocator
 * tests look at the bytes in front of a block, where the address of the raw allocation is kept,
 * and the report tests join the captured log messages and compare them with the full expected
 * text. LogCapture collects what is logged while it lives, so its place in a test decides which
 * calls are counted.
 */
#include "base/os/AssertUtil.h"
#include "base/os/MemoryUtil.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <string>

TEST(MemoryUtilTest, BlocksAreAlignedAndRememberTheirRawAllocation)
{
    const struct
    {
        size_t size;
        size_t alignment;
    } cases[] = {{100, 64}, {1, 1}, {7, 2}, {256, 16}, {4096, 4096}, {3, 8}};
    for (const auto& c : cases) {
        void* block = MemoryUtil::alignedAlloc(c.size, c.alignment);
        ASSERT_NE(block, nullptr);
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        EXPECT_EQ(address % c.alignment, 0u) << c.alignment;
        uintptr_t raw;
        // The eight bytes just before the block hold the raw address. Copying them with memcpy
        // works for small alignments too, where the slot need not be aligned for a pointer.
        memcpy(&raw, static_cast<char*>(block) - 8, sizeof(raw));
        // The distance must leave room for the stored address and waste no more than one alignment
        // step: for alignment 64 it lies between 8 and 72.
        EXPECT_GE(address - raw, 8u);
        EXPECT_LE(address - raw, c.alignment + 8);
        memset(block, 0xAB, c.size); // the whole block is ours (the sanitizer checks)
        MemoryUtil::alignedFree(block);
    }
    MemoryUtil::alignedFree(nullptr);
}

TEST(MemoryUtilTest, RefusedRequests)
{
    EXPECT_EQ(MemoryUtil::alignedAlloc(0, 16), nullptr);
    // The capture starts after the zero-size request, so the three errors belong to the three
    // calls below.
    test::LogCapture log;
    EXPECT_EQ(MemoryUtil::alignedAlloc(10, 3), nullptr);
    EXPECT_EQ(MemoryUtil::alignedAlloc(10, 0), nullptr);
    // Adding the alignment and the room for the address to this size would wrap around to a small
    // number, so the request must be refused before anything is allocated.
    EXPECT_EQ(MemoryUtil::alignedAlloc(SIZE_MAX - 4, 16), nullptr);
    EXPECT_EQ(log.errors.size(), 3u);
}

TEST(AssertUtilTest, FailureReportsInTheirPieces)
{
    const struct
    {
        const char* title;
        const char* message;
        const char* expression;
        const char* file;
        uint32_t line;
        const char* report;
    } cases[] = {
        {nullptr, "only a message", nullptr, nullptr, 0, "only a message \n"},
        {"Error", "bad header", nullptr, "base/2d/ImageUtil", 120, "Error: bad header \n  base/2d/ImageUtil (120)"},
        {nullptr, "Wheel shape mass is zero", "pArgs->arg[12].f != 0.0f", "engine/app/Binding", 7284,
         "Wheel shape mass is zero \n  engine/app/Binding (7284): pArgs->arg[12].f != 0.0f\n"},
        {"Validity check failed in f", "", "x > 0", nullptr, 3, "Validity check failed in f:  \n  x > 0\n"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each row keeps the messages of one report from running into the
        // next.
        test::LogCapture log;
        AssertUtil::printFailure(c.title, c.message, c.expression, c.file, c.line);
        std::string all;
        for (const std::string& piece : log.infos)
            all += piece;
        // The row with the title Error has one line break inside and none at the end, so it must
        // arrive as 1 + 1 = 2 messages; a report that ends in a line break needs no extra one.
        EXPECT_EQ(all, c.report);
        EXPECT_TRUE(log.errors.empty());
        // Each line reaches the sinks whole: one message per line, no line split in pieces.
        EXPECT_EQ(log.infos.size(), static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) +
                                        (all.back() != '\n' ? 1u : 0u))
            << c.report;
    }
    EXPECT_TRUE(AssertUtil::passThrough(true));
    EXPECT_FALSE(AssertUtil::passThrough(false));
}

TEST(AssertUtilDeathTest, AbortProgramEndsTheProcess)
{
    // The call runs in a child process, so the test program itself lives on. The pattern accepts
    // any error output.
    EXPECT_DEATH(AssertUtil::abortProgram(), "");
}
