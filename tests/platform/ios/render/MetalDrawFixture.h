/*
 * Gives draw tests a ready Metal setup and ways to inspect the result. SetUp puts one Metal source
 * text into two stage-tagged blobs, makes the shaders and program from them, creates 8x8 colour
 * and depth targets and clears the call log last. A test then draws through main into a target set
 * from targets(), checks the logged calls by prefix, and gets pixels with readBack, which first
 * flushes the device and waits for the GPU.
 */
#pragma once

// A Metal device over the stand-in with what a draw needs: a program built from Metal text,
// a colour and a depth target, and helpers to read the call log and textures back.

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IProgramObject.h"
#include "base/render/IShaderCreator.h"
#include "base/render/ITextureObject.h"
#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/ios/render/MetalTextureObject.h"
#include "tests/platform/ios/render/MetalTestDevice.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace test
{
// Vertex inputs at attributes 0 and 3 (the user-primitive layout), constants at Metal buffer 4
// in the vertex stage and 5 in the fragment stage; buffer 6 is declared but never read.
inline const char* const DrawShaderText = R"(
struct VertexIn
{
    float3 position [[attribute(0)]];
    float4 color [[attribute(3)]];
};
struct VertexOut
{
    float4 position [[position]];
    float4 color;
};
vertex VertexOut vs_main(VertexIn in [[stage_in]], constant float4x4& transform [[buffer(4)]],
                         constant float4& unusedScale [[buffer(6)]])
{
    VertexOut out;
    out.position = transform * float4(in.position, 1.0);
    out.color = in.color;
    return out;
}
fragment float4 fs_main(VertexOut in [[stage_in]], texture2d<float> diffuse [[texture(0)]],
                        sampler diffuseSampler [[sampler(0)]], constant float4& tint [[buffer(5)]])
{
    return diffuse.sample(diffuseSampler, in.color.xy) * tint;
}
)";

// Sized once: gcc 12 at -O2 takes an insert behind a two-byte vector for an overrun.
inline std::vector<uint8_t> makeBlob(uint8_t stage, const std::string& text)
{
    // Two header bytes, the text, and a closing zero. A 5-character text gives 8 bytes: stage at
    // 0, zero at 1, text at 2 to 6, zero at 7.
    std::vector<uint8_t> blob(text.size() + 3, 0);
    blob[0] = stage;
    std::copy(text.begin(), text.end(), blob.begin() + 2);
    return blob;
}

// The blob is a view of the vector's storage, so the vector must outlive its use and must not be
// resized meanwhile. The non-const reference keeps a temporary from being passed.
inline ShaderBlob asBlob(std::vector<uint8_t>& bytes) { return ShaderBlob{bytes.data(), uint32_t(bytes.size())}; }

class MetalDrawTest : public MetalDeviceTest
{
protected:
    void SetUp() override
    {
        // Has to come first, as the next line already dereferences device.
        MetalDeviceTest::SetUp();
        IShaderCreator& creator = *device->getShaderCreator();
        // Both stages carry the same text and differ only in the leading byte, 0 for vertex and 1
        // for fragment. The vectors are named locals so that they are still alive when
        // createShader reads them.
        std::vector<uint8_t> vs = makeBlob(0, DrawShaderText);
        std::vector<uint8_t> fs = makeBlob(1, DrawShaderText);
        vertexShader = creator.createShader(asBlob(vs));
        fragmentShader = creator.createShader(asBlob(fs));
        ShaderProgramDesc programDesc;
        // The descriptor gets raw pointers, and ownership stays with the fixture's members.
        programDesc.vertexShader = vertexShader.get();
        programDesc.fragmentShader = fragmentShader.get();
        program = creator.createProgram(programDesc);
        // On failure this returns from SetUp, leaving color, depth and main null; GoogleTest then
        // skips the test body.
        ASSERT_NE(program, nullptr);
        color = makeTarget(PF_BYTE_RGBA32, 1);
        depth = makeTarget(PF_DEPTH32, 1);
        main = device->getMainMetalCommandBuffer();
        // Cleared last, so the log a test reads holds none of the calls made while building the
        // shaders and targets.
        mtl::standin::clearCallLog();
    }
    void TearDown() override
    {
        // What was made through the device is released before the base fixture is torn down.
        program.reset();
        vertexShader.reset();
        fragmentShader.reset();
        color.reset();
        depth.reset();
        MetalDeviceTest::TearDown();
    }

    std::unique_ptr<ITextureObject> makeTarget(uint32_t format, uint32_t samples, uint32_t size = 8)
    {
        TextureObjectDesc desc;
        desc.width = size;
        desc.height = size;
        desc.pixelFormat = format;
        desc.usage = TextureObjectDesc::UsageRenderTarget;
        desc.sampleCount = samples;
        return device->createTexture(desc);
    }

    // Describes one colour target and an optional depth target, both cleared on load. Without
    // depthTarget the depth texture is null and the depth load action stays set.
    RenderTargetSetDesc targets(ITextureObject* target, ITextureObject* depthTarget = nullptr)
    {
        RenderTargetSetDesc desc;
        desc.numColorTargets = 1;
        desc.colorTargets[0].texture = target;
        desc.colorTargets[0].loadAction = LOAD_ACTION_CLEAR;
        desc.colorTargets[0].clearColor = clearColor;
        desc.depthTexture = depthTarget;
        desc.depthLoadAction = LOAD_ACTION_CLEAR;
        return desc;
    }

    // Keeps the lines that begin with prefix, in log order. The empty default matches every line,
    // and a line shorter than the prefix does not match.
    static std::vector<std::string> logLines(const std::string& prefix = "")
    {
        std::vector<std::string> lines;
        for (const std::string& line : mtl::standin::callLog())
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        return lines;
    }
    static size_t countLines(const std::string& prefix) { return logLines(prefix).size(); }
    // The point size or line width the last user-memory draw handed to the vertex stage; -1
    // when none was.
    static float userPrimitiveSize()
    {
        const std::vector<uint8_t> bytes = mtl::standin::lastVertexBytes(MetalCommandBuffer::UserPrimitiveSizeIndex);
        float size = -1.0f;
        // Only an entry of exactly four bytes is taken as the float; an empty or differently sized
        // one leaves -1.
        if (bytes.size() == sizeof(size))
            std::memcpy(&size, bytes.data(), sizeof(size));
        return size;
    }

    // Level 0 of the texture after everything committed has run.
    std::vector<uint8_t> readBack(ITextureObject* texture)
    {
        // Flush before waiting: draws still being recorded are not on the GPU yet, so waiting
        // alone would miss them.
        device->flush();
        mtl::standin::waitUntilGpuIdle();
        // The cast is unchecked, so texture must be a MetalTextureObject.
        const std::shared_ptr<mtl::Texture>& metal = static_cast<MetalTextureObject*>(texture)->getMetalTexture();
        // Rows are packed without padding: 8 pixels of 4 bytes make 32 bytes a row and 256 for 8
        // rows.
        const size_t row = size_t(metal->width()) * mtl::bytesPerPixel(metal->pixelFormat());
        std::shared_ptr<mtl::Buffer> out = device->getMetalDevice()->newBuffer(row * metal->height(), 0);
        // The copy gets its own command buffer, so main is left with nothing recorded by this
        // helper.
        std::shared_ptr<mtl::CommandBuffer> commandBuffer = device->newCommandBuffer();
        std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
        blit->copyFromTextureToBuffer(metal, 0, 0, {0, 0, 0}, {metal->width(), metal->height(), 1}, out, 0, row,
                                      row * metal->height());
        blit->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        // A failed copy is reported but the bytes are still returned, because an ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_EQ(commandBuffer->status(), mtl::CommandBufferStatus::Completed) << commandBuffer->errorDescription();
        const auto* bytes = static_cast<const uint8_t*>(out->contents());
        // Copies the bytes out, since the buffer goes away with the local pointer.
        return std::vector<uint8_t>(bytes, bytes + out->length());
    }

    // Opaque red unless a test changes it before calling targets().
    float clearColor[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::unique_ptr<IShaderObject> vertexShader;
    std::unique_ptr<IShaderObject> fragmentShader;
    std::unique_ptr<IProgramObject> program;
    std::unique_ptr<ITextureObject> color;
    std::unique_ptr<ITextureObject> depth;
    // Not owned: it belongs to the device and is fetched again in SetUp.
    MetalCommandBuffer* main = nullptr;
};
} // namespace test
