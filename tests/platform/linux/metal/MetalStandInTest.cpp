#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalLayer.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
class MetalStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset has to come before the device is made: a default device still switched off
        // would make the next call return null.
        mtl::standin::reset();
        device = mtl::createSystemDefaultDevice();
        // A fatal failure in SetUp makes gtest skip the test body, so neither the next line nor
        // any test dereferences a null device.
        ASSERT_NE(device, nullptr);
        queue = device->newCommandQueue();
    }
    // Undoes refusals, renamed devices and injected failures even when an ASSERT has left the test
    // early, so that they don't leak into other suites of the same process.
    void TearDown() override { mtl::standin::reset(); }

    std::shared_ptr<mtl::Buffer> sharedBuffer(size_t length, uint8_t fill)
    {
        // Shared storage is what makes contents() non-null for the memset. The result isn't
        // checked, so callers pass a length above zero and don't call this while buffers are
        // refused.
        std::shared_ptr<mtl::Buffer> buffer = device->newBuffer(length, mtl::ResourceStorageModeShared);
        std::memset(buffer->contents(), fill, length);
        return buffer;
    }

    // Commits one blit of recorded copies and waits for it.
    template <typename Record>
    std::shared_ptr<mtl::CommandBuffer> runBlit(Record record)
    {
        // Follows the one valid order: open the encoder, record, end the encoding, commit, wait.
        // The callback runs right here and not on the GPU's side, so it may capture locals by
        // reference. The returned command buffer has finished, in success or in error, and its
        // status can be read at once.
        std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
        std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
        record(*blit);
        blit->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return commandBuffer;
    }

    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> queue;
};

TEST_F(MetalStandInTest, BuffersHoldRealSharedMemoryAndRefuseOnRequest)
{
    // The count covers the whole process, so the test compares against a baseline instead of
    // assuming it starts at zero.
    const size_t before = mtl::standin::liveBufferCount();
    {
        // The options name a cache mode and no storage mode. The buffer must still come out as
        // Shared, which the checks below confirm.
        std::shared_ptr<mtl::Buffer> shared = device->newBuffer(64, mtl::ResourceCPUCacheModeWriteCombined);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->length(), 64u);
        EXPECT_EQ(shared->cpuCacheMode(), mtl::CPUCacheMode::WriteCombined);
        EXPECT_EQ(shared->storageMode(), mtl::StorageMode::Shared);
        auto* bytes = static_cast<uint8_t*>(shared->contents());
        ASSERT_NE(bytes, nullptr);
        // Index 63 is the last byte of 64. Reading it back through a second contents() call shows
        // that both calls give the same memory and not a copy.
        bytes[63] = 0x5A;
        EXPECT_EQ(static_cast<uint8_t*>(shared->contents())[63], 0x5A);

        std::shared_ptr<mtl::Buffer> gpuOnly = device->newBuffer(64, mtl::ResourceStorageModePrivate);
        ASSERT_NE(gpuOnly, nullptr);
        EXPECT_EQ(gpuOnly->storageMode(), mtl::StorageMode::Private);
        // Private storage has no CPU address, so its bytes can be reached only by blits.
        EXPECT_EQ(gpuOnly->contents(), nullptr);
        EXPECT_EQ(mtl::standin::liveBufferCount(), before + 2);

        // A length of zero is refused by itself. This must be asked before the switch on the next
        // line, which would refuse any length.
        EXPECT_EQ(device->newBuffer(0, 0), nullptr);
        mtl::standin::setRefuseBuffers(true);
        EXPECT_EQ(device->newBuffer(16, 0), nullptr);
    }
    // The inner scope has released both buffers, so the count is back at the baseline. It also
    // shows that the two refused requests were not counted.
    EXPECT_EQ(mtl::standin::liveBufferCount(), before);
}

TEST_F(MetalStandInTest, DefaultDeviceCanBeMissingOrRenamed)
{
    EXPECT_EQ(device->name(), mtl::standin::DefaultDeviceName);
    EXPECT_TRUE(device->supportsFeatureSet(mtl::FeatureSet::iOS_GPUFamily3_v2));
    // The new name and feature answer are checked on a device made after the change. The test says
    // nothing about the device the fixture already holds.
    mtl::standin::setDefaultDeviceName("Other GPU");
    mtl::standin::setFeatureSetSupported(mtl::FeatureSet::iOS_GPUFamily3_v2, false);
    std::shared_ptr<mtl::Device> other = mtl::createSystemDefaultDevice();
    EXPECT_EQ(other->name(), "Other GPU");
    EXPECT_FALSE(other->supportsFeatureSet(mtl::FeatureSet::iOS_GPUFamily3_v2));
    // Switching off v2 must leave its neighbour v1 supported: the switch works on one feature set,
    // not on a family.
    EXPECT_TRUE(other->supportsFeatureSet(mtl::FeatureSet::iOS_GPUFamily3_v1));
    mtl::standin::setDefaultDeviceAvailable(false);
    EXPECT_EQ(mtl::createSystemDefaultDevice(), nullptr);
}

TEST_F(MetalStandInTest, TextureDescriptorsAreCheckedAsTheFrameworkDoes)
{
    using mtl::PixelFormat;
    using mtl::TextureType;
    // One descriptor and the expected verdict. The text in what names the row when a check fails,
    // as the loop has no other trace.
    struct Case
    {
        const char* what;
        TextureType type;
        PixelFormat format;
        uint32_t width, height, depth, levels, samples, arrayLength;
        bool accepted;
    };
    // Most refused rows break a single rule, so a failure points to that rule. The level limit
    // follows the longest side: 256 halves through 128, 64, 32, 16, 8, 4 and 2 to 1, which is 9
    // levels, so 9 pass and 10 don't. In the same way a cube of 32 may have 6 and a volume of 8
    // may have 4.
    const Case cases[] = {
        {"2D with a full chain", TextureType::Type2D, PixelFormat::RGBA8Unorm, 256, 64, 1, 9, 1, 1, true},
        {"one level too many", TextureType::Type2D, PixelFormat::RGBA8Unorm, 256, 64, 1, 10, 1, 1, false},
        {"no levels", TextureType::Type2D, PixelFormat::RGBA8Unorm, 4, 4, 1, 0, 1, 1, false},
        {"zero width", TextureType::Type2D, PixelFormat::RGBA8Unorm, 0, 4, 1, 1, 1, 1, false},
        {"invalid format", TextureType::Type2D, PixelFormat::Invalid, 4, 4, 1, 1, 1, 1, false},
        {"too wide", TextureType::Type2D, PixelFormat::R8Unorm, 16385, 1, 1, 1, 1, 1, false},
        {"2D with depth", TextureType::Type2D, PixelFormat::R8Unorm, 4, 4, 2, 1, 1, 1, false},
        {"cube", TextureType::TypeCube, PixelFormat::RGBA16Float, 32, 32, 1, 6, 1, 1, true},
        {"cube not square", TextureType::TypeCube, PixelFormat::RGBA16Float, 32, 16, 1, 1, 1, 1, false},
        {"array", TextureType::Type2DArray, PixelFormat::RGBA8Unorm, 8, 8, 1, 1, 1, 5, true},
        {"array length on 2D", TextureType::Type2D, PixelFormat::RGBA8Unorm, 8, 8, 1, 1, 1, 5, false},
        {"multisample", TextureType::Type2DMultisample, PixelFormat::Depth32Float, 8, 8, 1, 1, 4, 1, true},
        {"multisample of 1", TextureType::Type2DMultisample, PixelFormat::BGRA8Unorm, 8, 8, 1, 1, 1, 1, false},
        {"multisample with levels", TextureType::Type2DMultisample, PixelFormat::BGRA8Unorm, 8, 8, 1, 2, 4, 1,
         false},
        {"samples on 2D", TextureType::Type2D, PixelFormat::BGRA8Unorm, 8, 8, 1, 1, 4, 1, false},
        {"3D", TextureType::Type3D, PixelFormat::R32Float, 8, 8, 8, 4, 1, 1, true},
        {"3D depth format", TextureType::Type3D, PixelFormat::Depth32Float, 8, 8, 8, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        mtl::TextureDescriptor d;
        d.textureType = c.type;
        d.pixelFormat = c.format;
        d.width = c.width;
        d.height = c.height;
        d.depth = c.depth;
        d.mipmapLevelCount = c.levels;
        d.sampleCount = c.samples;
        d.arrayLength = c.arrayLength;
        std::shared_ptr<mtl::Texture> texture = device->newTexture(d);
        EXPECT_EQ(texture != nullptr, c.accepted) << c.what;
        // The refusal text must be empty after an accepted texture. Accepted rows follow refused
        // ones, as the cube follows the 2D texture with depth, so a text left over from the
        // earlier row would fail here.
        EXPECT_EQ(mtl::standin::lastTextureRefusal().empty(), c.accepted) << c.what;
    }
    mtl::standin::setRefuseTextures(true);
    // With the switch on, the request fails whatever the descriptor holds, and it still has to
    // leave a reason behind.
    EXPECT_EQ(device->newTexture(mtl::TextureDescriptor()), nullptr);
    EXPECT_FALSE(mtl::standin::lastTextureRefusal().empty());
}

TEST_F(MetalStandInTest, TexturesKeepEverySliceAndLevelApart)
{
    mtl::TextureDescriptor d;
    d.textureType = mtl::TextureType::TypeCube;
    d.pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    d.width = d.height = 8;
    // Levels of 8 x 8, 4 x 4, 2 x 2 and 1 x 1, so valid levels are 0 to 3 and valid faces 0 to 5.
    d.mipmapLevelCount = 4;
    std::shared_ptr<mtl::Texture> cube = device->newTexture(d);
    ASSERT_NE(cube, nullptr);

    // Sixteen different texels of 4 bytes each. A row of level 1 is 4 texels, hence the 16 bytes
    // per row passed below.
    const uint32_t face[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const mtl::Region level1{{0, 0, 0}, {4, 4, 1}};
    ASSERT_TRUE(cube->replaceRegion(level1, 1, 5, face, 16, 0));
    uint32_t back[16] = {};
    ASSERT_TRUE(cube->getBytes(back, 16, 0, level1, 1, 5));
    EXPECT_EQ(std::memcmp(back, face, sizeof(face)), 0);
    // Another face and another level of the same face are untouched.
    ASSERT_TRUE(cube->getBytes(back, 16, 0, level1, 1, 4));
    // This element held 1 after the previous read, so a zero can only have been written by reading
    // the untouched face.
    EXPECT_EQ(back[0], 0u);
    // Starts with all bits set, so that the zero expected below must come from getBytes.
    uint32_t texel = 0xFFFFFFFF;
    ASSERT_TRUE(cube->getBytes(&texel, 4, 0, {{0, 0, 0}, {1, 1, 1}}, 0, 5));
    EXPECT_EQ(texel, 0u);
    // A sub-rectangle lands at its origin.
    const uint32_t corner = 77;
    ASSERT_TRUE(cube->replaceRegion({{3, 2, 0}, {1, 1, 1}}, 1, 5, &corner, 4, 0));
    ASSERT_TRUE(cube->getBytes(back, 16, 0, level1, 1, 5));
    // Row 2, column 3 of a 4-wide level is index 11, which held 12 before the single-texel write.
    EXPECT_EQ(back[2 * 4 + 3], 77u);

    // Outside the level, the faces or the levels, and private storage, are refused.
    EXPECT_FALSE(cube->replaceRegion({{1, 0, 0}, {4, 4, 1}}, 1, 5, face, 16, 0));
    // Faces end at 5, levels end at 3, and a row of 4 RGBA8 texels needs 16 bytes: each of these
    // three calls goes one past its limit or one byte short of it.
    EXPECT_FALSE(cube->replaceRegion(level1, 1, 6, face, 16, 0));
    EXPECT_FALSE(cube->replaceRegion(level1, 4, 0, face, 16, 0));
    EXPECT_FALSE(cube->replaceRegion(level1, 1, 0, face, 15, 0));
    d.resourceOptions = mtl::ResourceStorageModePrivate;
    std::shared_ptr<mtl::Texture> gpuOnly = device->newTexture(d);
    ASSERT_NE(gpuOnly, nullptr);
    EXPECT_FALSE(gpuOnly->replaceRegion(level1, 1, 0, face, 16, 0));
}

TEST_F(MetalStandInTest, BlitCopiesMoveBytesBetweenBuffersAndTextures)
{
    std::shared_ptr<mtl::Buffer> source = sharedBuffer(64, 0);
    for (uint32_t i = 0; i < 64; ++i)
        static_cast<uint8_t*>(source->contents())[i] = static_cast<uint8_t>(i);
    std::shared_ptr<mtl::Buffer> gpuOnly = device->newBuffer(64, mtl::ResourceStorageModePrivate);
    // The 0xEE fill serves as a guard: bytes the copy shouldn't reach must still hold it
    // afterwards.
    std::shared_ptr<mtl::Buffer> back = sharedBuffer(64, 0xEE);
    mtl::TextureDescriptor d;
    d.pixelFormat = mtl::PixelFormat::R8Unorm;
    d.width = 4;
    d.height = 4;
    d.resourceOptions = mtl::ResourceStorageModePrivate;
    std::shared_ptr<mtl::Texture> texture = device->newTexture(d);
    std::shared_ptr<mtl::Buffer> readBack = sharedBuffer(16, 0xEE);

    // The four copies depend on running in the order they are recorded: the second reads what the
    // first put into the private buffer, and the last reads the texture filled by the third.
    std::shared_ptr<mtl::CommandBuffer> done = runBlit([&](mtl::BlitCommandEncoder& blit) {
        blit.copyFromBuffer(source, 0, gpuOnly, 0, 64);
        blit.copyFromBuffer(gpuOnly, 8, back, 16, 32);
        // Rows of 8 bytes of which 4 are the texture's: every other 4 bytes of the source.
        blit.copyFromBufferToTexture(source, 0, 8, 0, {4, 4, 1}, texture, 0, 0, {0, 0, 0});
        blit.copyFromTextureToBuffer(texture, 0, 0, {0, 0, 0}, {4, 4, 1}, readBack, 0, 4, 0);
    });
    EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Completed);
    EXPECT_TRUE(done->errorDescription().empty());
    const auto* b = static_cast<const uint8_t*>(back->contents());
    // The second copy takes 32 bytes from offset 8 to offset 16. Byte 16 is therefore 8, byte 47
    // is 8 + 31 = 39, and bytes 15 and 48 on either side keep their fill.
    EXPECT_EQ(b[15], 0xEE);
    EXPECT_EQ(b[16], 8);
    EXPECT_EQ(b[47], 39);
    EXPECT_EQ(b[48], 0xEE);
    const auto* r = static_cast<const uint8_t*>(readBack->contents());
    // Source rows start at 0, 8, 16 and 24 and give 4 bytes each. The read-back packs them without
    // gaps because its own row pitch is 4.
    const uint8_t expected[16] = {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27};
    EXPECT_EQ(std::memcmp(r, expected, 16), 0);
}

TEST_F(MetalStandInTest, TextureCopiesGoBetweenLevelsAndSlicesOfOneFormat)
{
    mtl::TextureDescriptor d;
    d.textureType = mtl::TextureType::Type2DArray;
    d.pixelFormat = mtl::PixelFormat::RG8Unorm;
    d.width = d.height = 4;
    d.mipmapLevelCount = 2;
    d.arrayLength = 3;
    std::shared_ptr<mtl::Texture> source = device->newTexture(d);
    std::shared_ptr<mtl::Texture> destination = device->newTexture(d);
    d.pixelFormat = mtl::PixelFormat::R16Float; // as many bytes, another format
    std::shared_ptr<mtl::Texture> other = device->newTexture(d);
    // Level 1 is 2 x 2, so the rows are 0x0102, 0x0304 and 0x0506, 0x0708.
    const uint16_t texels[4] = {0x0102, 0x0304, 0x0506, 0x0708};
    ASSERT_TRUE(source->replaceRegion({{0, 0, 0}, {2, 2, 1}}, 1, 2, texels, 4, 0));

    std::shared_ptr<mtl::CommandBuffer> done = runBlit([&](mtl::BlitCommandEncoder& blit) {
        // Takes the right-hand column of slice 2, level 1, and puts it at x 3, y 2 of a 4 x 4
        // level. It ends exactly at the far corner, so the largest valid origin is covered.
        blit.copyFromTexture(source, 2, 1, {1, 0, 0}, {1, 2, 1}, destination, 0, 0, {3, 2, 0});
    });
    ASSERT_EQ(done->status(), mtl::CommandBufferStatus::Completed);
    uint16_t column[2] = {};
    ASSERT_TRUE(destination->getBytes(column, 2, 0, {{3, 2, 0}, {1, 2, 1}}, 0, 0));
    EXPECT_EQ(column[0], 0x0304);
    EXPECT_EQ(column[1], 0x0708);

    struct Case
    {
        const char* what;
        std::shared_ptr<mtl::Texture> target;
        uint32_t slice, level;
        mtl::Origin origin;
    };
    // Each row breaks the same 2 x 2 copy in one way. Slices run from 0 to 2, so 3 is out; level 1
    // is 2 x 2, so an origin of 1, 1 would reach 3.
    const Case refused[] = {
        {"another format", other, 0, 0, {0, 0, 0}},
        {"past the slices", destination, 3, 0, {0, 0, 0}},
        {"past the level", destination, 0, 1, {1, 1, 0}},
        {"no texture", nullptr, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : refused) {
        std::shared_ptr<mtl::CommandBuffer> failed = runBlit([&](mtl::BlitCommandEncoder& blit) {
            blit.copyFromTexture(source, 2, 1, {0, 0, 0}, {2, 2, 1}, c.target, c.slice, c.level, c.origin);
        });
        EXPECT_EQ(failed->status(), mtl::CommandBufferStatus::Error) << c.what;
    }
}

TEST_F(MetalStandInTest, CopiesOutsideTheirResourcesFailTheCommandBuffer)
{
    std::shared_ptr<mtl::Buffer> source = sharedBuffer(16, 1);
    std::shared_ptr<mtl::Buffer> destination = sharedBuffer(16, 2);
    struct Case
    {
        size_t sourceOffset, destinationOffset, size;
    };
    // The first two rows end at byte 17 of 16. The third copies nothing but starts past the end,
    // which is still an error. In the last, SIZE_MAX + 2 wraps round to 1, so a check that simply
    // adds offset and size would let it through.
    const Case cases[] = {{1, 0, 16}, {0, 8, 9}, {17, 0, 0}, {0, SIZE_MAX, 2}};
    for (const Case& c : cases) {
        std::shared_ptr<mtl::CommandBuffer> done = runBlit([&](mtl::BlitCommandEncoder& blit) {
            blit.copyFromBuffer(source, c.sourceOffset, destination, c.destinationOffset, c.size);
        });
        EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Error) << c.sourceOffset << " " << c.size;
        EXPECT_FALSE(done->errorDescription().empty());
    }
    // Byte 8 is where the second case would have begun to write. Its old value shows that a
    // failing copy isn't carried out in part.
    EXPECT_EQ(static_cast<uint8_t*>(destination->contents())[8], 2);
}

TEST_F(MetalStandInTest, OneEncoderAtATimeAndNothingRecordedAfterCommit)
{
    std::shared_ptr<mtl::Buffer> source = sharedBuffer(16, 1);
    std::shared_ptr<mtl::Buffer> destination = sharedBuffer(16, 2);
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
    std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
    ASSERT_NE(blit, nullptr);
    // The first encoder is still open, so a second one is refused with null.
    EXPECT_EQ(commandBuffer->blitCommandEncoder(), nullptr);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    // Recording through an encoder kept past the commit must do nothing. No wait is needed before
    // the check, as this command buffer has already completed.
    blit->copyFromBuffer(source, 0, destination, 0, 16);
    EXPECT_EQ(commandBuffer->blitCommandEncoder(), nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(destination->contents())[0], 2);
}

TEST_F(MetalStandInTest, GpuRunsCommittedBuffersInOrderAndStampsTheirEnd)
{
    std::vector<int> order;
    std::mutex orderMutex;
    std::vector<std::shared_ptr<mtl::CommandBuffer>> buffers;
    // Pausing before the first commit makes the Committed state observable; otherwise a buffer
    // could finish before its status is read.
    mtl::standin::pauseGpu();
    for (int i = 0; i < 5; ++i) {
        std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
        // The index is captured by value because the loop variable changes and ends before the
        // handler runs. The list and its mutex are captured by reference and must outlive the
        // handlers, which the wait on the last buffer ensures.
        commandBuffer->addCompletedHandler([&, i](mtl::CommandBuffer& finished) {
            EXPECT_EQ(finished.status(), mtl::CommandBufferStatus::Completed);
            std::lock_guard<std::mutex> lock(orderMutex);
            order.push_back(i);
        });
        commandBuffer->commit();
        buffers.push_back(commandBuffer);
    }
    // Paused: committed, not run.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(buffers[0]->status(), mtl::CommandBufferStatus::Committed);
    EXPECT_EQ(buffers[0]->GPUEndTime(), 0.0);
    mtl::standin::resumeGpu();
    // Waiting for the last buffer is enough for all five, since one queue runs them in commit
    // order. The check that follows also requires the handlers to have run by the time the wait
    // returns.
    buffers.back()->waitUntilCompleted();
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    for (size_t i = 1; i < buffers.size(); ++i) {
        EXPECT_GT(buffers[i]->GPUEndTime(), 0.0);
        // A buffer may not start before its predecessor has ended. Equal times are allowed, as two
        // readings of a clock can coincide.
        EXPECT_GE(buffers[i]->GPUStartTime(), buffers[i - 1]->GPUEndTime());
    }
}

TEST_F(MetalStandInTest, AnInjectedFailureEndsTheNextBufferInErrorWithoutRunningIt)
{
    std::shared_ptr<mtl::Buffer> source = sharedBuffer(16, 1);
    std::shared_ptr<mtl::Buffer> destination = sharedBuffer(16, 2);
    // The failure is armed before the commit and used up by one command buffer, whose error
    // description becomes this text.
    mtl::standin::failNextCommandBuffer("GPU hang");
    std::atomic<bool> handled{false};
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
    commandBuffer->addCompletedHandler([&](mtl::CommandBuffer&) { handled = true; });
    std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
    blit->copyFromBuffer(source, 0, destination, 0, 16);
    blit->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    // Completion handlers run for a failed buffer too, so code that frees resources in them isn't
    // left waiting.
    EXPECT_TRUE(handled);
    EXPECT_EQ(commandBuffer->status(), mtl::CommandBufferStatus::Error);
    EXPECT_EQ(commandBuffer->errorDescription(), "GPU hang");
    EXPECT_EQ(static_cast<uint8_t*>(destination->contents())[0], 2);

    // Only the next one fails.
    std::shared_ptr<mtl::CommandBuffer> next = runBlit([&](mtl::BlitCommandEncoder& b) {
        b.copyFromBuffer(source, 0, destination, 0, 16);
    });
    EXPECT_EQ(next->status(), mtl::CommandBufferStatus::Completed);
    // The same copy now goes through and turns the 2 into 1, which also shows that the earlier 2
    // came from the copy being skipped.
    EXPECT_EQ(static_cast<uint8_t*>(destination->contents())[0], 1);
}
} // namespace

namespace
{
// Reads a layer's drawable back through a blit; the error description, empty when it ran.
std::string readBackError(const std::shared_ptr<mtl::Device>& device, bool framebufferOnly)
{
    // Builds a layer, takes one drawable and copies its 4 x 4 texture of 4-byte texels into a
    // buffer: 16 bytes per row, 64 in all. Both the drawable and the buffer are held until the
    // wait is over.
    mtl::MetalLayer layer(device);
    layer.setPixelFormat(mtl::PixelFormat::BGRA8Unorm);
    layer.setDrawableSize(4, 4);
    layer.setFramebufferOnly(framebufferOnly);
    std::shared_ptr<mtl::Drawable> drawable = layer.nextDrawable();
    if (drawable == nullptr)
        return "no drawable";
    std::shared_ptr<mtl::Buffer> readBack = device->newBuffer(64, mtl::ResourceStorageModeShared);
    // The queue is a temporary that nobody here holds after this statement, and the command buffer
    // is still expected to commit and finish.
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = device->newCommandQueue()->commandBuffer();
    std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
    blit->copyFromTextureToBuffer(drawable->texture(), 0, 0, {0, 0, 0}, {4, 4, 1}, readBack, 0, 16, 0);
    blit->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    return commandBuffer->errorDescription();
}
} // namespace

TEST_F(MetalStandInTest, FramebufferOnlyDrawablesRefuseReadBackBlits)
{
    // The two calls differ only in the framebufferOnly flag, so the error can be put down to that
    // flag alone.
    EXPECT_EQ(readBackError(device, true), "Blit copy from a framebuffer-only texture");
    EXPECT_EQ(readBackError(device, false), "");
}

// A view makes its layer before a window gives it the device: until then there are no
// drawables; another device starts a fresh pool while drawables out still come home.
TEST_F(MetalStandInTest, LayerDrawsOnTheDeviceItIsGiven)
{
    mtl::MetalLayer layer;
    layer.setDrawableSize(4, 4);
    EXPECT_EQ(layer.device(), nullptr);
    EXPECT_EQ(layer.nextDrawable(), nullptr);
    layer.setDevice(device);
    EXPECT_EQ(layer.device(), device);
    std::shared_ptr<mtl::Drawable> drawable = layer.nextDrawable();
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->texture()->width(), 4u);
    EXPECT_EQ(layer.drawablesOut(), 1u);
    // Setting the device it already has must not reset the count of drawables handed out.
    layer.setDevice(device);
    EXPECT_EQ(layer.drawablesOut(), 1u) << "the same device keeps the pool";
    layer.setDevice(nullptr);
    // The drawable is still held here, so the zero doesn't mean it was returned: changing the
    // device starts the count afresh. The drawable is destroyed before the layer, as it was
    // declared later.
    EXPECT_EQ(layer.drawablesOut(), 0u);
    EXPECT_EQ(layer.nextDrawable(), nullptr);
}
