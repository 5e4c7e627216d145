#include "platform/ios/render/MetalCommandBuffer.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
using namespace std::chrono_literals;

class MetalFramePacingTest : public test::MetalDeviceTest
{
protected:
    // What the window's presentation commits: a command buffer whose completion reports the
    // frame to the device.
    void commitPresentation()
    {
        std::shared_ptr<mtl::CommandBuffer> present = device->newCommandBuffer();
        // Read now and captured by value: by the time the handler runs, beginFrame may have moved
        // the counter on.
        const uint32_t frame = device->getFrameCounter();
        // A plain pointer does not keep the device alive, so the device has to outlast the
        // handler.
        MetalTestDevice* target = device.get();
        present->addCompletedHandler([target, frame](mtl::CommandBuffer&) { target->onFrameCompleted(frame); });
        present->commit();
    }

    using MetalTestDevice = test::MetalTestDevice;
};

TEST_F(MetalFramePacingTest, TheSecondFrameWaitsForThePresentationOfTheFirst)
{
    EXPECT_EQ(device->getFrameCounter(), 1u);
    EXPECT_EQ(device->getCompletedFrame(), 0u);

    // The GPU holds every presentation until released.
    mtl::standin::pauseGpu();
    commitPresentation();
    device->beginFrame(); // the semaphore starts at one: passes at once
    EXPECT_EQ(device->getFrameCounter(), 2u);
    EXPECT_EQ(device->getCompletedFrame(), 0u);

    // Frame 2 ends: its beginFrame waits until frame 1's presentation has run.
    commitPresentation();
    // Set before the GPU is resumed, so a beginFrame released by a completion is bound to find it
    // true. Set afterwards, the check would race.
    std::atomic<bool> resumed{false};
    std::thread gpuRelease([&] {
        // Gives the main thread time to reach its wait in beginFrame.
        std::this_thread::sleep_for(50ms);
        resumed = true;
        mtl::standin::resumeGpu();
    });
    device->beginFrame();
    EXPECT_TRUE(resumed);
    // At least 1, not exactly 1: resuming releases both held presentations, so frame 2 may be
    // complete as well.
    EXPECT_GE(device->getCompletedFrame(), 1u);
    EXPECT_EQ(device->getFrameCounter(), 3u);
    // A thread still joinable when destroyed ends the process, and this one also refers to the
    // local flag.
    gpuRelease.join();
}

TEST_F(MetalFramePacingTest, TheHundredthDeferredCopyCommitsTheMainCommandBuffer)
{
    MetalCommandBuffer& main = *device->getMainMetalCommandBuffer();
    // Room for 100 four-byte values. They are filled with 1 to 100, so a zero in the destination
    // means that value was not copied.
    std::shared_ptr<mtl::Buffer> source = device->getMetalDevice()->newBuffer(400, mtl::ResourceStorageModeShared);
    std::shared_ptr<mtl::Buffer> destination = device->getMetalDevice()->newBuffer(400, 0);
    for (uint32_t i = 0; i < 100; ++i)
        static_cast<uint32_t*>(source->contents())[i] = i + 1;
    EXPECT_FALSE(main.hasPendingCommandBuffer());
    // One short of the hundredth copy, so the work stays in the pending command buffer.
    for (uint32_t i = 0; i < 99; ++i)
        device->copyBufferDeferred(destination, i * 4, source, i * 4, 4);
    EXPECT_TRUE(main.hasPendingCommandBuffer());
    EXPECT_EQ(main.getBlitCount(), 99u);
    mtl::standin::waitUntilGpuIdle();
    EXPECT_EQ(static_cast<uint32_t*>(destination->contents())[0], 0u); // recorded, not committed

    // The last value, at 99 * 4 = 396. This copy triggers the commit, which also sets the blit
    // count back to zero.
    device->copyBufferDeferred(destination, 396, source, 396, 4);
    EXPECT_FALSE(main.hasPendingCommandBuffer());
    EXPECT_EQ(main.getBlitCount(), 0u);
    mtl::standin::waitUntilGpuIdle();
    EXPECT_EQ(std::memcmp(destination->contents(), source->contents(), 400), 0);

    // A copy after the commit opens a fresh command buffer, which flush commits.
    device->copyBufferDeferred(destination, 0, source, 4, 4);
    EXPECT_TRUE(main.hasPendingCommandBuffer());
    device->flush();
    EXPECT_FALSE(main.hasPendingCommandBuffer());
    mtl::standin::waitUntilGpuIdle();
    // Value 1 of the source is 2, while the batch had left 1 here, so a 2 proves the later copy
    // ran.
    EXPECT_EQ(static_cast<uint32_t*>(destination->contents())[0], 2u);
}

TEST_F(MetalFramePacingTest, FailedCommandBuffersAreLoggedOnTheMainThread)
{
    std::shared_ptr<mtl::Buffer> source = device->getMetalDevice()->newBuffer(16, mtl::ResourceStorageModeShared);
    std::shared_ptr<mtl::Buffer> destination = device->getMetalDevice()->newBuffer(16, 0);
    test::LogCapture log;

    // Waited for: seen at once.
    mtl::standin::failNextCommandBuffer("Injected GPU fault");
    // The final true makes the call wait, so the fault can come back as a false result and be
    // logged before it returns.
    EXPECT_FALSE(device->copyBuffer(destination, 0, source, 0, 16, true));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Command buffer failed to execute: Injected GPU fault\n"});

    // Committed without waiting: seen by the next beginFrame once it has run.
    log.clear();
    // With the GPU held, the fault cannot have happened when the log is checked for emptiness
    // below.
    mtl::standin::pauseGpu();
    mtl::standin::failNextCommandBuffer("Late fault");
    device->copyBufferDeferred(destination, 0, source, 0, 16);
    device->flush();
    EXPECT_TRUE(log.errors.empty());
    mtl::standin::resumeGpu();
    mtl::standin::waitUntilGpuIdle();
    device->beginFrame();
    EXPECT_EQ(log.errors, std::vector<std::string>{"Command buffer failed to execute: Late fault\n"});

    // Good ones log nothing.
    log.clear();
    EXPECT_TRUE(device->copyBuffer(destination, 0, source, 0, 16, true));
    // 8 + 16 = 24 bytes do not fit in 16. The refusal accounts for the single error counted next.
    EXPECT_FALSE(device->copyBuffer(destination, 8, source, 0, 16, true)); // outside the destination
    EXPECT_EQ(log.errors.size(), 1u);
}

TEST_F(MetalFramePacingTest, DestructionWaitsForHandlersStillOnTheGpu)
{
    std::atomic<int> handled{0};
    mtl::standin::pauseGpu();
    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<mtl::CommandBuffer> present = device->newCommandBuffer();
        MetalTestDevice* target = device.get();
        present->addCompletedHandler([target, &handled, i](mtl::CommandBuffer&) {
            std::this_thread::sleep_for(5ms);
            // The count goes up only after this call, so 3 handled means three handlers have
            // finished with the device.
            target->onFrameCompleted(static_cast<uint32_t>(i + 1)); // touches the device
            ++handled;
        });
        present->commit();
    }
    // The resume must come from another thread, as the main one is blocked inside device.reset().
    std::thread gpuRelease([] {
        std::this_thread::sleep_for(30ms);
        mtl::standin::resumeGpu();
    });
    device.reset();
    EXPECT_EQ(handled, 3);
    gpuRelease.join();
}

TEST_F(MetalFramePacingTest, FrameNumbersAreReadWhileTheGpuWritesThem)
{
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        uint32_t last = 0;
        while (!stop) {
            // Read before the frame counter. In the opposite order a frame could begin and
            // complete between the two reads, and completed would seem to be ahead.
            const uint32_t completed = device->getCompletedFrame();
            EXPECT_GE(completed, last);
            EXPECT_LE(completed, device->getFrameCounter());
            last = completed;
        }
    });
    for (int frame = 0; frame < 50; ++frame) {
        commitPresentation();
        device->beginFrame();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(device->getFrameCounter(), 51u);
    // Beginning a frame leaves at most one presentation outstanding, so after 50 rounds frame 50
    // may still be running but frame 49 is done.
    EXPECT_GE(device->getCompletedFrame(), 49u);
}
} // namespace
