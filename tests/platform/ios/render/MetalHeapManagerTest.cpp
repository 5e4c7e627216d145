/*
 * Tests the heap manager's life cycle for GPU memory: choosing fixed blocks, variable blocks,
 * pooled or dedicated buffers by size and storage, holding frees until the GPU is done with their
 * frame, and trimming idle memory. Frame numbers drive most of it: allocations carry the frame
 * that last used them, and nextFrame advances the device so that queued frees and idle blocks are
 * looked at again. Further tests use a variable block directly, destroy the device with frees
 * pending, refuse memory, and stamp frames from a second thread.
 */
#include "platform/ios/render/MetalHeapManager.h"
#include "tests/platform/ios/render/MetalTestDevice.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
class MetalHeapManagerTest : public test::MetalDeviceTest
{
protected:
    MetalHeapManager& heap() { return *device->getHeapManager(); }
    // Frees of allocations made so far release at once.
    void completeCurrentFrame() { device->onFrameCompleted(device->getFrameCounter()); }
};

TEST_F(MetalHeapManagerTest, RequestsAreRoutedBySizeAndStorage)
{
    struct Case
    {
        uint32_t size;
        uint32_t storage;
        uint32_t kind;
        size_t bufferLength;
        uint32_t offset;
        uint32_t sizeClass; // of fixed or variable blocks
    };
    // Size class n covers blocks of up to 16 << n bytes: 8192 is class 9, 8193 needs class 10, and
    // 2097152 is class 17. Fixed blocks come from the top of the buffer, so size 1 lands at 16384
    // - 16 = 16368 and 8192 at 131072 - 8192 = 122880. The dedicated 33554433 is rounded up to a
    // multiple of 16, giving 33554448.
    const Case cases[] = {
        {1, 0, MetalAllocation::FixedBlock, 16384, 16368, 0},
        {16, 0, MetalAllocation::FixedBlock, 16384, 16352, 0}, // the first waits in the queue: the next block
        {8192, 0, MetalAllocation::FixedBlock, 131072, 122880, 9},
        {8193, 0, MetalAllocation::VariableBlock, 131072, 0, 10},
        {2097152, 0, MetalAllocation::VariableBlock, 4194304, 0, 17},
        {2097153, 0, MetalAllocation::Pooled, 4194304, 0, 0},
        {33554432, 0, MetalAllocation::Pooled, 33554432, 0, 0},
        {33554433, 0, MetalAllocation::Dedicated, 33554448, 0, 0},
        {16, 1, MetalAllocation::Dedicated, 16, 0, 0},
        {3000000, 1, MetalAllocation::Dedicated, 3000000, 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<MetalAllocation> a = heap().allocate(c.size, 16, c.storage, 1);
        ASSERT_NE(a, nullptr) << c.size;
        EXPECT_EQ(a->kind, c.kind) << c.size;
        ASSERT_NE(a->getBuffer(), nullptr) << c.size;
        EXPECT_EQ(a->getBuffer()->length(), c.bufferLength) << c.size;
        EXPECT_EQ(a->offset, c.offset) << c.size;
        EXPECT_EQ(a->size, c.size);
        EXPECT_EQ(a->getFrame(), device->getFrameCounter());
        EXPECT_EQ(a->getBuffer()->storageMode() == mtl::StorageMode::Private, c.storage == 1) << c.size;
        // Sizes 1 and 16 share class 0, so the second case still finds one heap.
        if (c.kind == MetalAllocation::FixedBlock) {
            EXPECT_EQ(heap().getNumFixedBlocks(1, c.sizeClass), 1u) << c.size;
        }
        if (c.kind == MetalAllocation::VariableBlock) {
            EXPECT_EQ(heap().getNumVarBlocks(1, c.sizeClass), 1u) << c.size;
        }
        // The current frame is not complete, so the memory is queued and not reusable by the next
        // case.
        heap().free(std::move(a));
    }
    // The two cache modes keep separate heaps, write-combined ones with that cache mode.
    std::unique_ptr<MetalAllocation> combined = heap().allocate(1, 16, 0, 0);
    EXPECT_EQ(combined->getBuffer()->cpuCacheMode(), mtl::CPUCacheMode::WriteCombined);
    // Mode 0 has its own heap, which is why the offset starts from the top again although mode 1
    // has already handed out 16368.
    EXPECT_EQ(heap().getNumFixedBlocks(0, 0), 1u);
    EXPECT_EQ(combined->offset, 16368u);
    heap().free(std::move(combined));
    // An alignment that is not a power of two is refused.
    EXPECT_EQ(heap().allocate(16, 24, 0, 1), nullptr);
}

TEST_F(MetalHeapManagerTest, AFixedHeapHandsOutItsHighestBlocksFirstAndReusesFreedOnes)
{
    // Without this the free below would only be queued, and the following allocation would get a
    // third block instead of the freed one.
    completeCurrentFrame();
    std::unique_ptr<MetalAllocation> first = heap().allocate(10, 16, 0, 1);
    std::unique_ptr<MetalAllocation> second = heap().allocate(16, 16, 0, 1);
    EXPECT_EQ(first->offset, 16368u);
    EXPECT_EQ(second->offset, 16352u);
    EXPECT_EQ(first->getBuffer(), second->getBuffer());
    heap().free(std::move(first));
    std::unique_ptr<MetalAllocation> again = heap().allocate(1, 16, 0, 1);
    EXPECT_EQ(again->offset, 16368u);

    // A full heap makes the next one.
    std::vector<std::unique_ptr<MetalAllocation>> rest;
    // 16384 / 16 = 1024 blocks. second and again hold two, so 1022 more fill the heap exactly and
    // the next request needs another.
    for (int i = 0; i < 1022; ++i)
        rest.push_back(heap().allocate(16, 16, 0, 1));
    EXPECT_EQ(heap().getNumFixedBlocks(1, 0), 1u);
    std::unique_ptr<MetalAllocation> overflow = heap().allocate(16, 16, 0, 1);
    EXPECT_EQ(heap().getNumFixedBlocks(1, 0), 2u);
    EXPECT_NE(overflow->getBuffer(), again->getBuffer());
    EXPECT_EQ(overflow->offset, 16368u);
}

TEST_F(MetalHeapManagerTest, FreesWaitForTheirFrameToComplete)
{
    nextFrame();
    nextFrame(); // frame 3, frame 2 completed
    const uint32_t completed = device->getCompletedFrame();
    std::unique_ptr<MetalAllocation> done = heap().allocate(64, 16, 0, 1);
    std::unique_ptr<MetalAllocation> busy = heap().allocate(64, 16, 0, 1);
    // A stamp equal to the completed frame lets the free take effect at once; one frame later and
    // it has to be queued.
    done->touch(completed);
    busy->touch(completed + 1);
    // Saved now, since busy is moved away by the free.
    const uint32_t busyOffset = busy->offset;
    heap().free(std::move(done));
    heap().free(std::move(busy));
    EXPECT_EQ(heap().getNumQueuedFrees(), 1u);
    // Not yet reusable: the freed block comes back first, the queued one is not there.
    std::unique_ptr<MetalAllocation> reuse = heap().allocate(64, 16, 0, 1);
    EXPECT_NE(reuse->offset, busyOffset);

    nextFrame(completed); // the GPU still behind: stays queued
    EXPECT_EQ(heap().getNumQueuedFrees(), 1u);
    // Reporting the stamped frame as complete is what lets the update empty the queue.
    nextFrame(completed + 1);
    EXPECT_EQ(heap().getNumQueuedFrees(), 0u);
}

TEST_F(MetalHeapManagerTest, AnEmptiedBlockGoesAfterMoreThanThirtyIdleFrames)
{
    const uint32_t madeIn = device->getFrameCounter();
    completeCurrentFrame();
    // Both blocks become empty straight away because the current frame was completed above. 100
    // bytes use fixed class 3 (128) and 20000 use variable class 11 (32768).
    heap().free(heap().allocate(100, 16, 0, 1));
    heap().free(heap().allocate(20000, 16, 0, 1));
    for (int i = 0; i < 40; ++i) {
        const uint32_t frame = device->getFrameCounter(); // the frame update looks at
        nextFrame();
        // The limit is exclusive. For memory made in frame 1, the update looking at frame 31 sees
        // 30 idle frames and keeps it; at frame 32 it sees 31 and drops it.
        const size_t expected = frame - madeIn > 30 ? 0 : 1;
        ASSERT_EQ(heap().getNumFixedBlocks(1, 3), expected) << "frame " << frame;
        ASSERT_EQ(heap().getNumVarBlocks(1, 11), expected) << "frame " << frame;
    }
}

TEST_F(MetalHeapManagerTest, ABlockInUseOrRecentlyTouchedStays)
{
    std::unique_ptr<MetalAllocation> held = heap().allocate(100, 16, 0, 1);
    for (int i = 0; i < 40; ++i)
        nextFrame();
    // A live allocation keeps its block, even after 40 frames without a touch.
    EXPECT_EQ(heap().getNumFixedBlocks(1, 3), 1u);
    // Restarts the idle count at frame 41. The 30 updates below look at frames 41 to 70, at most
    // 29 idle frames; the two after them reach 71 and then 72, where 31 is over the limit.
    held->touch(device->getFrameCounter());
    heap().free(std::move(held));
    for (int i = 0; i < 30; ++i)
        nextFrame();
    EXPECT_EQ(heap().getNumFixedBlocks(1, 3), 1u);
    nextFrame();
    nextFrame();
    EXPECT_EQ(heap().getNumFixedBlocks(1, 3), 0u);
}

TEST_F(MetalHeapManagerTest, PooledBuffersAreReusedLastFreedFirstAndTrimmedWhenIdle)
{
    // Lets the frees below go straight to the pool instead of the queue.
    completeCurrentFrame();
    std::unique_ptr<MetalAllocation> a = heap().allocate(3000000, 16, 0, 1);
    std::unique_ptr<MetalAllocation> b = heap().allocate(3000000, 16, 0, 1);
    // Plain pointers, used only to compare identity, so they do not keep the buffers alive.
    const mtl::Buffer* bufferA = a->getBuffer().get();
    const mtl::Buffer* bufferB = b->getBuffer().get();
    heap().free(std::move(a));
    heap().free(std::move(b));
    // 2500000 and 3000000 both round up to a 4194304-byte buffer, so either freed one would fit; b
    // was freed last and is taken first. The entry then records the new request's size.
    std::unique_ptr<MetalAllocation> again = heap().allocate(2500000, 16, 0, 1);
    EXPECT_EQ(again->getBuffer().get(), bufferB);
    EXPECT_EQ(again->pooledEntry->requestedSize, 2500000u);
    // Exactly the buffer size still fits, and the remaining pooled buffer is used.
    std::unique_ptr<MetalAllocation> thenA = heap().allocate(4194304, 16, 0, 1);
    EXPECT_EQ(thenA->getBuffer().get(), bufferA);

    const size_t live = mtl::standin::liveBufferCount();
    heap().free(std::move(again));
    heap().free(std::move(thenA));
    // The buffers were last used in frame 1. These updates look at frames 1 to 31, so the idle
    // count stops at 30; the next one sees 31 and releases both.
    for (int i = 0; i < 31; ++i)
        nextFrame();
    EXPECT_EQ(mtl::standin::liveBufferCount(), live);
    nextFrame();
    EXPECT_EQ(mtl::standin::liveBufferCount(), live - 2);
}

TEST(MetalVarBlockTest, FreedNeighboursMerge)
{
    mtl::standin::reset();
    std::shared_ptr<mtl::Device> metal = mtl::createSystemDefaultDevice();
    // Built straight on a Metal device, with no heap manager, so the free ranges can be checked on
    // their own.
    MetalHeapVarBlock block(*metal, 131072, 0, 1);
    uint32_t offsets[3] = {};
    for (uint32_t& offset : offsets)
        ASSERT_TRUE(block.allocate(16384, 1, offset));
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_EQ(offsets[1], 16384u);
    EXPECT_EQ(offsets[2], 32768u);
    block.free(offsets[0], 16384);
    block.free(offsets[2], 16384); // merges with the free tail
    ASSERT_EQ(block.getFreeRanges().size(), 2u);
    EXPECT_EQ(block.getFreeRanges()[0].size, 16384u); // smallest first
    // The third piece starts at 32768 and joins the unused tail, leaving 131072 - 32768 = 98304
    // bytes in one range.
    EXPECT_EQ(block.getFreeRanges()[1].size, 131072u - 32768u);
    EXPECT_FALSE(block.isEmpty());
    // 16380 rounds up to 16384, the size given out. Freed this way, the middle closes the gap and
    // the block is a single range again.
    block.free(offsets[1], 16380); // sizes round up to 16: the middle joins both sides
    EXPECT_TRUE(block.isEmpty());

    // Best fit: a small free range serves a small request before the big one.
    uint32_t a = 0, b = 0, c = 0, small = 0;
    // 1000 takes 1008 bytes and 100 takes 112, so b sits at 1008 and c right behind it at 1120.
    // Freeing b leaves a 112-byte hole, and 90, rounded to 96, goes there rather than into the
    // large tail.
    ASSERT_TRUE(block.allocate(1000, 2, a));
    ASSERT_TRUE(block.allocate(100, 2, b));
    ASSERT_TRUE(block.allocate(1000, 2, c));
    block.free(b, 100);
    ASSERT_TRUE(block.allocate(90, 2, small));
    EXPECT_EQ(small, b);
    EXPECT_EQ(block.getLastUsedFrame(), 2u);
    // With pieces still in use, a request for the full block size cannot fit.
    EXPECT_FALSE(block.canAllocate(131072));
}

TEST(MetalHeapManagerLifetimeTest, DestroyingTheDeviceReleasesBlocksPoolsAndQueuedFrees)
{
    mtl::standin::reset();
    const size_t before = mtl::standin::liveBufferCount();
    {
        // Lives in an inner scope, so its destructor has run before the final count is compared.
        test::MetalTestDevice device;
        ASSERT_TRUE(device.init(false));
        MetalHeapManager& heap = *device.getHeapManager();
        // Covers the routes for shared memory: 16 and 5000 are fixed blocks, 100000 a variable
        // one, 3000000 pooled and 40000000 dedicated. Five sizes in two cache modes make the 10
        // queued frees.
        for (uint32_t size : {16u, 5000u, 100000u, 3000000u, 40000000u}) {
            heap.free(heap.allocate(size, 16, 0, 1)); // queued: frame 1 is not complete
            heap.free(heap.allocate(size, 16, 0, 0));
        }
        EXPECT_EQ(heap.getNumQueuedFrees(), 10u);
        // Completing the frame comes before beginFrame, as the queue is drained only of frees
        // whose frame is done.
        device.onFrameCompleted(1);
        device.beginFrame(); // releases into the heaps and the pools
        EXPECT_EQ(heap.getNumQueuedFrees(), 0u);
        // Made in frame 2, which is not complete, so the device is destroyed with a free still
        // queued.
        heap.free(heap.allocate(64, 16, 0, 1));
        EXPECT_GT(mtl::standin::liveBufferCount(), before);
    }
    EXPECT_EQ(mtl::standin::liveBufferCount(), before);
}

TEST_F(MetalHeapManagerTest, RefusedMemoryGivesNoAllocationAndLeavesNoEmptyHeap)
{
    mtl::standin::setRefuseBuffers(true);
    for (uint32_t size : {16u, 5000u, 100000u, 3000000u, 40000000u})
        EXPECT_EQ(heap().allocate(size, 16, 0, 1), nullptr) << size;
    EXPECT_EQ(heap().allocate(16, 16, 1, 1), nullptr);
    // The heap that could not get its buffer must not stay listed, or later requests would find a
    // heap with no memory behind it.
    EXPECT_EQ(heap().getNumFixedBlocks(1, 0), 0u);
    EXPECT_EQ(heap().getNumVarBlocks(1, 12), 0u);
    mtl::standin::setRefuseBuffers(false);
    // A refusal has no lasting effect: the same request succeeds once memory is granted.
    EXPECT_NE(heap().allocate(16, 16, 0, 1), nullptr);

    mtl::TextureDescriptor d;
    d.width = 4;
    d.height = 4;
    std::unique_ptr<MetalAllocation> texture = heap().allocateTexture(d);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->isTexture, 1);
    EXPECT_EQ(texture->kind, MetalAllocation::Dedicated);
    // A texture allocation has no buffer, so code handling allocations has to look at isTexture
    // first.
    EXPECT_EQ(texture->getBuffer(), nullptr);
    const size_t textures = mtl::standin::liveTextureCount();
    // The texture count drops right here, with no frame completed in between, unlike a queued
    // buffer free.
    heap().releaseTexture(std::move(texture));
    EXPECT_EQ(mtl::standin::liveTextureCount(), textures - 1);
    d.width = 0;
    EXPECT_EQ(heap().allocateTexture(d), nullptr);
}
} // namespace

namespace
{
// Recording workers stamp the frames of memory they bind while the main thread frees, updates
// and begins frames.
TEST_F(MetalHeapManagerTest, WorkersStampFramesWhileTheMainThreadUpdates)
{
    // One allocation for each kind that is trimmed when idle, held by this thread while the worker
    // only stamps them.
    std::unique_ptr<MetalAllocation> fixed = heap().allocate(64, 16, 0, 1);
    std::unique_ptr<MetalAllocation> variable = heap().allocate(20000, 16, 0, 1);
    std::unique_ptr<MetalAllocation> pooled = heap().allocate(3000000, 16, 0, 1);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) {
            const uint32_t frame = device->getFrameCounter();
            fixed->touch(frame);
            variable->touch(frame);
            pooled->touch(frame);
        }
    });
    // 200 frames are well past the limit of 30 idle frames, so trimming is at work throughout. The
    // 64-byte allocations share the heap of fixed, which puts frees and stamps on the same block.
    for (int i = 0; i < 200; ++i) {
        heap().free(heap().allocate(64, 16, 0, 1));
        nextFrame();
    }
    stop = true;
    // Must precede the frees below: moving an allocation away while the worker runs would leave it
    // calling touch on a null pointer.
    worker.join();
    // Used until the end: nothing was trimmed.
    EXPECT_EQ(heap().getNumFixedBlocks(1, 2), 1u);
    EXPECT_EQ(heap().getNumVarBlocks(1, 11), 1u);
    heap().free(std::move(fixed));
    heap().free(std::move(variable));
    heap().free(std::move(pooled));
}
} // namespace
