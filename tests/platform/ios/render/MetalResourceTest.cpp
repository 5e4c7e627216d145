/*
 * Checks how MetalResource chooses, recycles and frees the copies of a buffer while the GPU may
 * still be reading them. The tests call map() and unmap(), and the resource calls back into
 * TestAllocator, which works on the device's heaps and counts the requests. In shared memory a
 * discarding write moves on to a copy that is not in use, while private memory keeps one copy and
 * is reached through staging blits. getCurrentBuffer() marks a copy as used by the running frame
 * and nextFrame() lets the GPU catch up, so their places between the writes decide which copies
 * are free.
 */
#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/ios/render/MetalHeapManager.h"
#include "platform/ios/render/MetalResource.h"
#include "tests/platform/ios/render/MetalTestDevice.h"

#include <cstring>

namespace
{
// Travels through MetalResource as a void* and is cast back by the allocator, so map() and unmap()
// must be given this very type. Offset and size go in, the mapped pointer comes out.
struct RangeMapDesc
{
    uint32_t offset = 0;
    uint32_t size = 0;
    void* pointer = nullptr;
};

// A buffer's memory operations over the device's heaps, counting what the resource asks.
class TestAllocator : public IMetalResourceAllocator
{
public:
    // Keeps a reference, so the device must outlive the allocator. The allocator in turn must
    // outlive its resources, which return their copies when destroyed; the tests therefore declare
    // it first.
    TestAllocator(MetalRenderDevice& device, uint32_t size) : m_device(device), m_size(size) {}

    std::unique_ptr<MetalAllocation> allocateCopy(uint32_t storage, uint32_t cached) override
    {
        // Stands for a heap without room. A refused request is not counted in copiesMade.
        if (refuseCopies)
            return nullptr;
        ++copiesMade;
        return m_device.getHeapManager()->allocate(m_size, 16, storage, cached);
    }
    // The staging block covers just the mapped range, not the whole buffer. It may lie inside a
    // larger heap buffer, so its own offset is added to the pointer.
    std::unique_ptr<MetalAllocation> allocateStaging(uint32_t, uint32_t, void* mapDesc) override
    {
        auto& desc = *static_cast<RangeMapDesc*>(mapDesc);
        std::unique_ptr<MetalAllocation> staging = m_device.getHeapManager()->allocate(desc.size, 16, 0, 0);
        if (staging != nullptr)
            desc.pointer = static_cast<uint8_t*>(staging->getBuffer()->contents()) + staging->offset;
        return staging;
    }
    void freeCopy(std::unique_ptr<MetalAllocation> copy) override
    {
        ++copiesFreed;
        m_device.getHeapManager()->free(std::move(copy));
    }
    void freeStaging(std::unique_ptr<MetalAllocation> staging) override
    {
        m_device.getHeapManager()->free(std::move(staging));
    }
    bool mapCopy(MetalAllocation& copy, void* mapDesc) override
    {
        // Memory that the CPU cannot see has no contents() pointer. The descriptor is left alone
        // on failure.
        if (failMaps || copy.getBuffer() == nullptr || copy.getBuffer()->contents() == nullptr)
            return false;
        auto& desc = *static_cast<RangeMapDesc*>(mapDesc);
        desc.pointer = static_cast<uint8_t*>(copy.getBuffer()->contents()) + copy.offset + desc.offset;
        return true;
    }
    // The range's offset applies to the destination but not to the staging block, which begins at
    // the range itself: with offset 64 and size 32, staging bytes 0 to 31 land in bytes 64 to 95
    // of the copy.
    void uploadFromStaging(MetalAllocation& destination, MetalAllocation& staging, void* mapDesc,
                           bool immediate) override
    {
        const auto& desc = *static_cast<RangeMapDesc*>(mapDesc);
        // Immediate uploads leave the main command buffer alone; the others are recorded for the
        // running frame and take effect once that is flushed.
        if (immediate) {
            ++immediateUploads;
            m_device.copyBuffer(destination.getBuffer(), destination.offset + desc.offset, staging.getBuffer(),
                                staging.offset, desc.size, true);
        } else {
            ++frameUploads;
            m_device.copyBufferDeferred(destination.getBuffer(), destination.offset + desc.offset, staging.getBuffer(),
                                        staging.offset, desc.size);
        }
    }
    // Mirrors the upload: the range's offset is added on the source side and the staging block is
    // filled from its start.
    bool downloadToStaging(MetalAllocation& staging, MetalAllocation& source, void* mapDesc) override
    {
        ++downloads;
        const auto& desc = *static_cast<RangeMapDesc*>(mapDesc);
        return m_device.copyBuffer(staging.getBuffer(), staging.offset, source.getBuffer(), source.offset + desc.offset,
                                   desc.size, true);
    }
    void finishWrite(MetalAllocation&, void*) override {}

    bool refuseCopies = false;
    bool failMaps = false;
    int copiesMade = 0;
    int copiesFreed = 0;
    int immediateUploads = 0;
    int frameUploads = 0;
    int downloads = 0;

private:
    MetalRenderDevice& m_device;
    uint32_t m_size;
};

constexpr uint32_t Usage = 8; // dynamic: shared copies
// Storage 1: the CPU cannot write these copies directly.
constexpr uint32_t PrivateUsage = 1;
constexpr uint32_t Size = 256;

class MetalResourceTest : public test::MetalDeviceTest
{
protected:
    RangeMapDesc whole() const { return RangeMapDesc{0, Size, nullptr}; }

    bool write(MetalResource& resource, uint32_t mode, uint8_t value)
    {
        RangeMapDesc desc = whole();
        // A refused map() leaves nothing to unmap, so the descriptor is dropped here.
        if (!resource.map(mode, &desc))
            return false;
        std::memset(desc.pointer, value, Size);
        resource.unmap(&desc);
        return true;
    }

    // What the current copy holds, read back through the resource (staged for private memory).
    uint8_t read(MetalResource& resource)
    {
        // Uploads to private memory may still wait in the frame's command buffer. Without the
        // flush and the wait, the download could fetch the bytes from before the last write.
        device->flush();
        mtl::standin::waitUntilGpuIdle();
        RangeMapDesc desc = whole();
        // An ASSERT cannot be used here, as it returns without a value and this function has one
        // to return.
        EXPECT_TRUE(resource.map(MAP_MODE_READ, &desc));
        // Comparing the first and last byte shows that the whole range arrived, not just its
        // start. Both are taken before unmap(), which ends the pointer's use.
        const uint8_t first = static_cast<uint8_t*>(desc.pointer)[0];
        const uint8_t last = static_cast<uint8_t*>(desc.pointer)[Size - 1];
        EXPECT_EQ(first, last);
        resource.unmap(&desc);
        return first;
    }
};

TEST_F(MetalResourceTest, DiscardingWritesOneFrameAheadOfTheGpuSettleAtTwoCopies)
{
    TestAllocator allocator(*device, Size);
    MetalResource resource(*device, allocator, Usage, false);
    EXPECT_EQ(resource.getStorage(), 0u);
    for (int frame = 0; frame < 12; ++frame) {
        ASSERT_TRUE(write(resource, MAP_MODE_WRITE_DISCARD, static_cast<uint8_t>(frame)));
        ASSERT_NE(resource.getCurrentBuffer(), nullptr); // the GPU reads it this frame
        EXPECT_LE(resource.getNumCopies(), 2u);
        nextFrame(); // while the next frame is written, the GPU finishes this one
    }
    EXPECT_EQ(resource.getNumCopies(), 2u);
    // Twelve writes, two allocations: the GPU is one frame behind at most, so the copy not used by
    // the latest frame is free again for the next write.
    EXPECT_EQ(allocator.copiesMade, 2);
    EXPECT_EQ(read(resource), 11);
}

TEST_F(MetalResourceTest, SpareCopiesUnusedForFiveFramesAreGivenBack)
{
    TestAllocator allocator(*device, Size);
    MetalResource resource(*device, allocator, Usage, false);
    // Two writes in a frame the GPU has not finished: two copies beside the first.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(write(resource, MAP_MODE_WRITE_DISCARD, 1));
        resource.getCurrentBuffer();
    }
    EXPECT_EQ(resource.getNumCopies(), 3u);
    for (int i = 0; i < 6; ++i)
        nextFrame();
    // The oldest is recycled, the next oldest given back, the newest kept as a spare.
    ASSERT_TRUE(write(resource, MAP_MODE_WRITE_DISCARD, 2));
    EXPECT_EQ(resource.getNumCopies(), 2u);
    EXPECT_EQ(allocator.copiesFreed, 1);
    // Still 3 after the write, so it recycled a copy and allocated none. Three copies less the one
    // freed leave the current one and one spare.
    EXPECT_EQ(allocator.copiesMade, 3);
}

TEST_F(MetalResourceTest, PrivateMemoryKeepsOneCopyAndGoesThroughStaging)
{
    TestAllocator allocator(*device, Size);
    {
        // The inner scope destroys the resource before the last check, which expects its single
        // copy back.
        MetalResource resource(*device, allocator, PrivateUsage, false);
        EXPECT_EQ(resource.getStorage(), 1u);
        EXPECT_FALSE(resource.isDirectlyWritable());
        for (int frame = 0; frame < 4; ++frame) {
            ASSERT_TRUE(write(resource, MAP_MODE_WRITE_DISCARD, static_cast<uint8_t>(10 + frame)));
            resource.getCurrentBuffer();
            EXPECT_EQ(resource.getNumCopies(), 1u);
            // The argument names the last frame the GPU has finished, here one that trails the
            // counter.
            nextFrame(device->getFrameCounter() - 1); // the GPU behind does not matter: blits are ordered
        }
        EXPECT_EQ(allocator.frameUploads, 4);
        EXPECT_EQ(allocator.copiesMade, 1);
        EXPECT_EQ(read(resource), 13);
        // The four writes discard the old contents and download nothing; the one download belongs
        // to read().
        EXPECT_EQ(allocator.downloads, 1);
    }
    EXPECT_EQ(allocator.copiesFreed, 1);
}

TEST_F(MetalResourceTest, KeepingModeFailsWhenItsOnlyCopyIsBusy)
{
    TestAllocator allocator(*device, Size);
    MetalResource resource(*device, allocator, Usage, false);
    // This mode writes into the current copy even without a free one, so the resource stays at a
    // single copy.
    ASSERT_TRUE(write(resource, MAP_MODE_WRITE_NO_WAIT, 5));
    resource.getCurrentBuffer(); // in use by the frame the GPU has not finished
    const uint32_t state = resource.getState();
    RangeMapDesc desc = whole();
    // Keeping the contents needs a free copy to carry them into. There is none, and this mode
    // fails instead of allocating, leaving count and state as they were.
    EXPECT_FALSE(resource.map(MAP_MODE_WRITE_KEEP, &desc));
    EXPECT_EQ(resource.getNumCopies(), 1u);
    EXPECT_EQ(resource.getState(), state);
    EXPECT_EQ(allocator.copiesMade, 1);
}

TEST_F(MetalResourceTest, KeepingModeCarriesTheContentsIntoTheRecycledCopy)
{
    TestAllocator allocator(*device, Size);
    MetalResource resource(*device, allocator, Usage, false);
    ASSERT_TRUE(write(resource, MAP_MODE_WRITE_NO_WAIT, 1));
    resource.getCurrentBuffer();
    ASSERT_TRUE(write(resource, MAP_MODE_WRITE_DISCARD, 2)); // a second copy: the first is busy
    resource.getCurrentBuffer();
    ASSERT_EQ(resource.getNumCopies(), 2u);
    nextFrame(); // both copies' frame is done

    // Marks the copy holding the 2s as used by the new frame, which leaves the older copy with the
    // 1s to be recycled.
    const MetalAllocation* current = resource.getCurrentBuffer();
    RangeMapDesc desc = whole();
    ASSERT_TRUE(resource.map(MAP_MODE_WRITE_KEEP, &desc));
    EXPECT_NE(resource.getCurrentBuffer(), current);
    // The recycled copy held 1s, so reading 2 shows that the contents were carried over before
    // map() returned.
    EXPECT_EQ(static_cast<uint8_t*>(desc.pointer)[0], 2);
    EXPECT_EQ(static_cast<uint8_t*>(desc.pointer)[Size - 1], 2);
    static_cast<uint8_t*>(desc.pointer)[0] = 3;
    resource.unmap(&desc);
    RangeMapDesc check = whole();
    ASSERT_TRUE(resource.map(MAP_MODE_READ, &check));
    // One byte was changed: 3 at index 0 is the new write and 2 at index 1 is the carried content.
    EXPECT_EQ(static_cast<uint8_t*>(check.pointer)[0], 3);
    EXPECT_EQ(static_cast<uint8_t*>(check.pointer)[1], 2);
    resource.unmap(&check);
}

TEST_F(MetalResourceTest, KeepingModeOnPrivateMemoryDownloadsTheContentsOfItsOnlyCopy)
{
    TestAllocator allocator(*device, Size);
    MetalResource resource(*device, allocator, PrivateUsage, false);
    ASSERT_TRUE(write(resource, MAP_MODE_WRITE_DISCARD, 9));
    // The upload of the 9s has to reach the private copy before the next map() downloads it.
    device->flush();
    mtl::standin::waitUntilGpuIdle();

    RangeMapDesc desc = whole();
    ASSERT_TRUE(resource.map(MAP_MODE_WRITE_KEEP, &desc));
    EXPECT_EQ(allocator.downloads, 1);
    EXPECT_EQ(static_cast<uint8_t*>(desc.pointer)[0], 9);
    EXPECT_EQ(static_cast<uint8_t*>(desc.pointer)[Size - 1], 9);
    // Changes the last byte alone, so the final check can tell the downloaded 9 at the start from
    // the edited 4 at the end.
    static_cast<uint8_t*>(desc.pointer)[Size - 1] = 4;
    resource.unmap(&desc);
    EXPECT_EQ(resource.getNumCopies(), 1u);

    RangeMapDesc check = whole();
    device->flush();
    mtl::standin::waitUntilGpuIdle();
    ASSERT_TRUE(resource.map(MAP_MODE_READ, &check));
    EXPECT_EQ(static_cast<uint8_t*>(check.pointer)[0], 9);
    EXPECT_EQ(static_cast<uint8_t*>(check.pointer)[Size - 1], 4);
    resource.unmap(&check);
}

TEST_F(MetalResourceTest, TheInitialUploadHasACommandBufferOfItsOwn)
{
    TestAllocator allocator(*device, Size);
    MetalResource resource(*device, allocator, PrivateUsage, false);
    EXPECT_EQ(resource.getState(), MetalResource::StateNew);
    // Until endInitialUpload(), uploads bypass the frame's command buffer. The state runs from New
    // through InitialMapped at map() and InitialUpload at unmap() to Idle at the end call.
    resource.beginInitialUpload();
    RangeMapDesc desc = whole();
    ASSERT_TRUE(resource.map(MAP_MODE_WRITE_NO_WAIT, &desc));
    EXPECT_EQ(resource.getState(), MetalResource::StateInitialMapped);
    std::memset(desc.pointer, 7, Size);
    resource.unmap(&desc);
    EXPECT_EQ(resource.getState(), MetalResource::StateInitialUpload);
    resource.endInitialUpload();
    EXPECT_EQ(resource.getState(), MetalResource::StateIdle);
    EXPECT_EQ(allocator.immediateUploads, 1);
    EXPECT_EQ(allocator.frameUploads, 0);
    EXPECT_FALSE(device->getMainMetalCommandBuffer()->hasPendingCommandBuffer());

    // The same mode after the initial upload: now the blit joins the frame's command buffer, which
    // becomes pending.
    ASSERT_TRUE(write(resource, MAP_MODE_WRITE_NO_WAIT, 8));
    EXPECT_EQ(allocator.immediateUploads, 1);
    EXPECT_EQ(allocator.frameUploads, 1);
    EXPECT_TRUE(device->getMainMetalCommandBuffer()->hasPendingCommandBuffer());
    EXPECT_EQ(resource.getState(), MetalResource::StateIdle);
    EXPECT_EQ(read(resource), 8);
}

TEST_F(MetalResourceTest, FailedMapsChangeNothing)
{
    TestAllocator allocator(*device, Size);
    MetalResource resource(*device, allocator, Usage, false);
    const MetalAllocation* current = resource.getCurrentBuffer();
    RangeMapDesc desc = whole();
    EXPECT_FALSE(resource.map(5, &desc));
    EXPECT_FALSE(resource.map(0xFFFFFFFF, &desc));

    // A recycled copy whose mapping fails goes back to the queue.
    allocator.failMaps = true;
    EXPECT_FALSE(resource.map(MAP_MODE_WRITE_NO_WAIT, &desc));
    // Ends the frame that used the copy, so that the discarding map below finds it free and takes
    // it from the queue.
    nextFrame();
    EXPECT_FALSE(resource.map(MAP_MODE_WRITE_DISCARD, &desc));
    EXPECT_EQ(resource.getNumCopies(), 1u);
    EXPECT_EQ(resource.getCurrentBuffer(), current);
    EXPECT_EQ(resource.getState(), MetalResource::StateNew);
    EXPECT_EQ(allocator.copiesFreed, 0);

    // A new copy that cannot be mapped is freed again.
    resource.getCurrentBuffer();
    // getCurrentBuffer() has just made the only copy busy, so this map has to allocate: two made,
    // one freed, and the old copy remains.
    EXPECT_FALSE(resource.map(MAP_MODE_WRITE_DISCARD, &desc));
    EXPECT_EQ(allocator.copiesMade, 2);
    EXPECT_EQ(allocator.copiesFreed, 1);
    EXPECT_EQ(resource.getNumCopies(), 1u);
    allocator.failMaps = false;

    // Without any copy: reading fails, writing allocates one.
    allocator.refuseCopies = true;
    // Built while allocation is refused, so it starts with no copy. It stays usable: the first
    // write after memory returns allocates one.
    MetalResource empty(*device, allocator, Usage, false);
    EXPECT_EQ(empty.getNumCopies(), 0u);
    EXPECT_EQ(empty.getCurrentBuffer(), nullptr);
    EXPECT_FALSE(empty.map(MAP_MODE_READ, &desc));
    EXPECT_FALSE(empty.map(MAP_MODE_WRITE_DISCARD, &desc));
    allocator.refuseCopies = false;
    EXPECT_TRUE(write(empty, MAP_MODE_WRITE_DISCARD, 1));
    EXPECT_EQ(empty.getNumCopies(), 1u);
}

TEST_F(MetalResourceTest, AMapWhileStagedIsRefused)
{
    TestAllocator allocator(*device, Size);
    MetalResource resource(*device, allocator, PrivateUsage, false);
    RangeMapDesc desc = whole();
    ASSERT_TRUE(resource.map(MAP_MODE_WRITE_DISCARD, &desc));
    // A descriptor of its own, so the refused call cannot disturb the pointer of the first map.
    RangeMapDesc second = whole();
    EXPECT_FALSE(resource.map(MAP_MODE_WRITE_DISCARD, &second));
    std::memset(desc.pointer, 6, Size);
    resource.unmap(&desc);
    // The first mapping outlives the refusal: its staging block is still uploaded at unmap() and
    // the 6s arrive.
    EXPECT_EQ(read(resource), 6);
}
} // namespace
