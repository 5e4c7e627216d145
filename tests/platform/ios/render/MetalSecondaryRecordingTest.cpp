// Secondary command buffers recorded on workers while the main thread records and the GPU
// thread runs; run under ThreadSanitizer too.

#include "base/render/BufferDesc.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "tests/platform/ios/render/MetalDrawFixture.h"
#include "tests/support/LogCapture.h"

#include <thread>

namespace
{
// Adds nothing to the draw fixture; the derived name only gives the test a suite of its own.
class MetalSecondaryRecordingTest : public test::MetalDrawTest
{
};

// Each worker has its own secondary command buffer, constant buffer and render target, while the
// program, vertex buffer, layout and color texture are shared. The color texture is even the main
// thread's render target while the workers bind it for sampling, so three threads use it at once.
TEST_F(MetalSecondaryRecordingTest, TwoWorkersRecordWhileTheGpuRuns)
{
    constexpr int Draws = 50;
    VertexDeclarationDesc layoutDesc;
    layoutDesc.numStreams = 1;
    layoutDesc.attributes[BX_ATTR_POSITION] = {VERTEX_FORMAT_FLOAT3, 0};
    layoutDesc.attributes[BX_ATTR_COLOR0] = {VERTEX_FORMAT_FLOAT4, 0};
    std::unique_ptr<IVertexDeclaration> layout = device->createVertexDeclaration(layoutDesc);
    // Three vertices of 7 floats each: 3 for the position and 4 for the color. That makes the
    // stride of 28 bytes passed to drawUserPrimitives below.
    std::vector<float> vertexData(7 * 3, 0.5f);
    BufferDesc vertexDesc;
    vertexDesc.size = uint32_t(vertexData.size() * sizeof(float));
    vertexDesc.usage = BufferDesc::UsageStatic;
    vertexDesc.initialData = vertexData.data();
    std::unique_ptr<IVertexBuffer> vertices = device->createVertexBuffer(vertexDesc);
    ConstantBufferDesc constantDesc;
    constantDesc.size = 64;
    constantDesc.usage = BufferDesc::UsageDynamic;
    std::unique_ptr<IConstantBuffer> constants[2] = {device->createConstantBuffer(constantDesc),
                                                     device->createConstantBuffer(constantDesc)};
    std::unique_ptr<ITextureObject> workerTargets[2] = {makeTarget(PF_BYTE_RGBA32, 1), makeTarget(PF_BYTE_RGBA32, 1)};
    std::unique_ptr<ICommandBuffer> secondaries[2] = {device->createCommandBuffer(), device->createCommandBuffer()};
    std::unique_ptr<ICommandList> lists[2];

    test::LogCapture log;
    // Runs on a worker thread and captures by reference, so everything it names must outlive the
    // joins. The index w keeps the threads on separate array elements.
    auto record = [&](int w) {
        ICommandBuffer& cb = *secondaries[w];
        cb.setRenderTargets(targets(workerTargets[w].get()), 0, 0, 0, 0, 8, 8);
        cb.setProgram(program.get());
        IVertexBuffer* streams[] = {vertices.get()};
        // The fragment stage's tint: a draw without it fails its command buffer.
        cb.setDynamicConstants(1, constants[w].get());
        cb.setInlineConstants(1, constants[w].get());
        for (int i = 0; i < Draws; ++i) {
            cb.setVertexBuffers(streams, 1, layout.get());
            cb.setFragmentTexture(0, color.get());
            auto* values = static_cast<float*>(cb.setDynamicConstants(0, constants[w].get()));
            values[0] = float(i);
            // The values must be written through the returned pointer before this call, and the
            // draw must come after it, so that every draw carries its own constants.
            cb.setInlineConstants(0, constants[w].get());
            cb.draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
        }
        cb.drawUserPrimitives(vertexData.data(), 28, 0, 0, PRIMITIVE_TRIANGLE_LIST, 3);
        lists[w] = cb.finishCommandList();
    };
    std::thread workers[2] = {std::thread(record, 0), std::thread(record, 1)};
    // Meanwhile the main thread keeps the GPU busy with passes of its own.
    for (int i = 0; i < 20; ++i) {
        main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
        main->commit();
    }
    // Joining first makes the workers' writes to lists visible here; reading the array earlier
    // would be a data race.
    for (std::thread& worker : workers)
        worker.join();
    for (std::unique_ptr<ICommandList>& list : lists) {
        ASSERT_NE(list, nullptr);
        device->submitCommandBuffer(list.get());
    }
    // The GPU must be idle before beginFrame, or a command buffer that fails late would not yet
    // have a status to report.
    mtl::standin::waitUntilGpuIdle();
    device->beginFrame(); // looks at the statuses of what was submitted
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    // Each worker makes 50 mesh draws and one user-primitive draw that logs the same line: 2 * 50
    // + 2 = 102.
    EXPECT_EQ(countLines("drawPrimitives(3, 0, 3, 1, 0)"), size_t(2 * Draws + 2));
    // Only the 64 bytes of stage 0 constants count here, once per mesh draw, giving 100; the tint
    // goes to the other stage.
    EXPECT_EQ(countLines("setVertexBytes(64, 4)"), size_t(2 * Draws));
    for (const std::unique_ptr<ICommandBuffer>& cb : secondaries)
        // The mesh layout equals the user-primitive one: one pipeline serves both.
        EXPECT_EQ(static_cast<MetalCommandBuffer&>(*cb).getNumPipelineStates(), 1u);
}
} // namespace
