/*
 * Checks how GPU buffers get their size and storage: sizes round up to 16 bytes, and usage and
 * size choose between inline bytes, the command buffer's transient memory and a GPU resource. Each
 * test creates buffers through the fixture's device, maps them and compares the resulting binding
 * or the log of Metal calls. The log and the device's memory counters are shared state, so tests
 * clear the log or take a baseline before they measure.
 */
#include "base/render/BufferDesc.h"
#include "platform/ios/render/MetalBuffers.h"
#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/ios/render/MetalResource.h"
#include "tests/platform/ios/render/MetalTestDevice.h"

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace
{
using test::MetalDeviceTest;

// The bytes run 1, 2, ... 255, 0, 1, wrapping at 256. The first byte is 1, which the dynamic
// buffer test relies on to tell copied data from fresh memory.
std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t(1));
    return bytes;
}

// Matches by prefix, so a call name with its opening bracket counts that call whatever its
// arguments are.
size_t countCalls(const std::string& call)
{
    size_t n = 0;
    for (const std::string& line : mtl::standin::callLog())
        n += line.compare(0, call.size(), call) == 0 ? 1 : 0;
    return n;
}

TEST_F(MetalDeviceTest, VertexAndIndexBuffersAlignCountAndUpload)
{
    const uint32_t vertexBefore = device->getVertexBufferMemory();
    const uint32_t indexBefore = device->getIndexBufferMemory();
    {
        BufferDesc desc;
        // 100 rounds up to 7 * 16 = 112, and the memory counter grows by the rounded size.
        desc.size = 100;
        std::unique_ptr<IVertexBuffer> vertices = device->createVertexBuffer(desc);
        EXPECT_EQ(vertices->getSize(), 112u);
        EXPECT_EQ(device->getVertexBufferMemory() - vertexBefore, 112u);
        // Index format 1 means 32-bit indices and 2 means narrower ones. Both buffers round to 112
        // bytes, hence 224 below.
        desc.indexFormat = 1;
        std::unique_ptr<IIndexBuffer> wide = device->createIndexBuffer(desc);
        desc.indexFormat = 2;
        std::unique_ptr<IIndexBuffer> narrow = device->createIndexBuffer(desc);
        EXPECT_TRUE(static_cast<MetalIndexBuffer&>(*wide).has32BitIndices());
        EXPECT_FALSE(static_cast<MetalIndexBuffer&>(*narrow).has32BitIndices());
        EXPECT_EQ(device->getIndexBufferMemory() - indexBefore, 224u);
        // Outside the buffer nothing is mapped.
        EXPECT_EQ(vertices->map(100, 13, 1), nullptr);
        // The range above ends at 113, one byte past 112. Here offset plus size wraps to 0x10 in
        // 32 bits, so a plain check of the sum would accept it.
        EXPECT_EQ(vertices->map(0xFFFFFFF0u, 0x20, 1), nullptr);
    }
    EXPECT_EQ(device->getVertexBufferMemory(), vertexBefore);
    EXPECT_EQ(device->getIndexBufferMemory(), indexBefore);

    // Dynamic buffers take the main command buffer's transient memory and skip the data; one
    // too large to be dynamic is resource-backed and uploads them.
    const std::vector<uint8_t> data = pattern(2097168);
    struct Case
    {
        uint32_t size;
        bool dynamic;
    };
    // The limit is inclusive: 2097152 bytes are still dynamic, one byte more is not.
    for (const Case& c : {Case{64, true}, Case{2097152, true}, Case{2097153, false}, Case{2097168, false}}) {
        BufferDesc desc;
        desc.size = c.size;
        desc.usage = BufferDesc::UsageDynamic;
        desc.initialData = data.data();
        std::unique_ptr<IVertexBuffer> vertices = device->createVertexBuffer(desc);
        auto& storage = static_cast<MetalVertexBuffer&>(*vertices);
        EXPECT_EQ(storage.getStorage().isDynamic(), c.dynamic) << c.size;
        if (!c.dynamic) {
            // The bytes are compared only once queued GPU work is done, as an upload may still be
            // running.
            mtl::standin::waitUntilGpuIdle();
            const BufferBinding binding = storage.getBinding();
            ASSERT_NE(binding.metalBuffer(), nullptr);
            const auto* bytes = static_cast<const uint8_t*>(binding.metalBuffer()->contents()) + binding.offsetOrLength;
            EXPECT_EQ(std::memcmp(bytes, data.data(), c.size), 0) << c.size;
            continue;
        }
        const size_t pools = device->getMainMetalCommandBuffer()->getNumTransientBuffers();
        auto* first = static_cast<uint8_t*>(vertices->map(0, 16, 1));
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first[0], 1); // fresh memory, not the data
        // A second map hands out different memory, so writing through it leaves the first piece
        // intact.
        auto* second = static_cast<uint8_t*>(vertices->map(0, 16, 1));
        EXPECT_NE(first, second);
        // Both maps may fit in a pool that already exists, so the count need not grow.
        EXPECT_GE(device->getMainMetalCommandBuffer()->getNumTransientBuffers(), pools);
    }
}

TEST_F(MetalDeviceTest, StaticMeshesGoThroughStagingAndAnImmediateBlit)
{
    const std::vector<uint8_t> data = pattern(300);
    BufferDesc desc;
    desc.size = 300;
    desc.usage = BufferDesc::UsageStatic;
    desc.initialData = data.data();
    mtl::standin::clearCallLog();
    std::unique_ptr<IVertexBuffer> vertices = device->createVertexBuffer(desc);
    // The copy ran on a command buffer of its own: the main one holds nothing.
    const std::vector<std::string> log = mtl::standin::callLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "blitCommandEncoder()");
    // The text before the first comma, the source offset, is not compared. The size is 300 rounded
    // up to 19 * 16 = 304.
    EXPECT_EQ(log[1].substr(log[1].find(", ")), ", 0, 304)"); // from the staging block into the private copy
    EXPECT_EQ(countCalls("copyFromBuffer("), 1u);
    EXPECT_FALSE(device->getMainMetalCommandBuffer()->hasPendingCommandBuffer());
    const BufferBinding binding = static_cast<MetalVertexBuffer&>(*vertices).getBinding();
    ASSERT_NE(binding.metalBuffer(), nullptr);
    // Private memory has no CPU address, which is why reading it back needs a copy.
    EXPECT_EQ(binding.metalBuffer()->storageMode(), mtl::StorageMode::Private);
    EXPECT_EQ(binding.metalBuffer()->contents(), nullptr);
    // The static binding stays the same for the buffer's life.
    EXPECT_EQ(static_cast<MetalVertexBuffer&>(*vertices).getBinding().buffer, binding.buffer);

    // Read back through a staging copy.
    mtl::standin::waitUntilGpuIdle();
    const auto* read = static_cast<const uint8_t*>(vertices->map(0, 300, MAP_MODE_READ));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 300), data);
    vertices->unmap();
}

TEST_F(MetalDeviceTest, ConstantBuffersAreInlineDynamicOrResourceBacked)
{
    struct Case
    {
        uint32_t size;
        uint32_t usage;
        uint32_t aligned;
        bool isInline;
        bool dynamic;
    };
    // 4096 bytes is the last inline size. 4097 rounds to 257 * 16 = 4112 and turns dynamic, while
    // without the dynamic usage even 256 bytes get a resource.
    const Case cases[] = {
        {4096, BufferDesc::UsageDynamic, 4096, true, false},
        {4097, BufferDesc::UsageDynamic, 4112, false, true},
        {2097153, BufferDesc::UsageDynamic, 2097168, false, false},
        {256, 0, 256, false, false},
    };
    const std::vector<uint8_t> data = pattern(4096);
    for (const Case& c : cases) {
        ConstantBufferDesc desc;
        desc.size = c.size;
        desc.usage = c.usage;
        std::unique_ptr<IConstantBuffer> constants = device->createConstantBuffer(desc);
        auto& metal = static_cast<MetalConstantBuffer&>(*constants);
        EXPECT_EQ(constants->getSize(), c.aligned) << c.size;
        EXPECT_EQ(metal.getStorage().isInline(), c.isInline) << c.size;
        EXPECT_EQ(metal.getStorage().isDynamic(), c.dynamic) << c.size;
        void* memory = constants->map();
        ASSERT_NE(memory, nullptr) << c.size;
        const BufferBinding binding = metal.getBinding();
        if (c.isInline) {
            EXPECT_EQ(binding.isInline, 1);
            EXPECT_EQ(binding.bytes, memory);
            // For an inline binding this field holds the length; for a buffer binding it is the
            // offset.
            EXPECT_EQ(binding.offsetOrLength, 4096u);
        } else {
            EXPECT_EQ(binding.isInline, 0);
            EXPECT_NE(binding.metalBuffer(), nullptr);
        }
        // The pattern holds 4096 bytes, so larger cases must not copy from it.
        if (c.size <= 4096)
            std::memcpy(memory, data.data(), c.size);
        constants->unmap();
    }
}
} // namespace
