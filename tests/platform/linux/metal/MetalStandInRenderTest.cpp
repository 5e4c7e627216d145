#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The switches under mtl::standin are free functions, so their state belongs to the process and
// not to this object. That is why the fixture resets it on both sides of a test, while device and
// queue are simply new for each one.
class MetalStandInRenderTest : public ::testing::Test
{
protected:
    // Reset comes before the compile switch, so the switch is set on the state the test starts
    // from. A test that wants running shaders has to turn compiling back on in its own body,
    // before it calls library().
    void SetUp() override
    {
        mtl::standin::reset();
        // The texts here are fixtures of the scan and the checks, not programs: scanned only.
        mtl::standin::setShaderCompileEnabled(false);
        device = mtl::createSystemDefaultDevice();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies may use
        // device without checking it again.
        ASSERT_NE(device, nullptr);
        queue = device->newCommandQueue();
    }
    // Runs after a failed assertion too. Some tests end with a switch changed, such as the one
    // that leaves the call log off, and have no clean-up of their own.
    void TearDown() override { mtl::standin::reset(); }

    // Makes a square render target. The sample count picks the texture type: 1 gives Type2D, 4
    // gives Type2DMultisample. With the default size, a format of 4 bytes per pixel and one sample
    // takes 4 * 4 * 4 = 64 bytes, which the offsets in the tests rely on.
    std::shared_ptr<mtl::Texture> target(mtl::PixelFormat format, uint32_t samples, uint32_t size = 4)
    {
        mtl::TextureDescriptor d;
        d.textureType = samples > 1 ? mtl::TextureType::Type2DMultisample : mtl::TextureType::Type2D;
        d.pixelFormat = format;
        d.width = size;
        d.height = size;
        d.sampleCount = samples;
        d.usage = mtl::TextureUsageRenderTarget;
        return device->newTexture(d);
    }

    // Returns level 0, slice 0, tightly packed from the origin. It covers one plane, so the tests
    // of 3D textures call getBytes themselves.
    std::vector<uint8_t> read(const std::shared_ptr<mtl::Texture>& texture)
    {
        // The samples of a pixel count as neighbouring bytes: RGBA8 with 4 samples has 16 bytes
        // per pixel, so a row of 4 pixels is 64 bytes.
        const size_t pixel = mtl::bytesPerPixel(texture->pixelFormat()) * texture->sampleCount();
        std::vector<uint8_t> bytes(pixel * texture->width() * texture->height());
        // The check isn't fatal, because a function that returns a value can't use ASSERT. After a
        // failed read the caller still gets a vector of the expected size.
        EXPECT_TRUE(texture->getBytes(bytes.data(), pixel * texture->width(), bytes.size(),
                                      {{0, 0, 0}, {texture->width(), texture->height(), 1}}, 0, 0));
        return bytes;
    }

    // Runs a pass with no draws, so whatever changes in the attachments comes from their load and
    // store actions. It waits for completion, which lets the caller read the textures at once, and
    // returns the command buffer so that its final status can be checked.
    std::shared_ptr<mtl::CommandBuffer> runPass(const mtl::RenderPassDescriptor& pass)
    {
        std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
        std::shared_ptr<mtl::RenderCommandEncoder> encoder = commandBuffer->renderCommandEncoder(pass);
        EXPECT_NE(encoder, nullptr);
        // Encoding has to end before the commit, as Metal requires of any encoder of a command
        // buffer.
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return commandBuffer;
    }

    // Returns null when the text is refused. Callers that pass error get the message; the others
    // just test the pointer. Whether the text is merely scanned or also compiled depends on the
    // switch at the time of the call.
    std::shared_ptr<mtl::Library> library(const std::string& text, std::string* error = nullptr)
    {
        return device->newLibraryWithSource(text, mtl::CompileOptions(), error);
    }

    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> queue;
};

TEST_F(MetalStandInRenderTest, PassesClearTheirTargetsAndResolveByAveragingSamples)
{
    std::shared_ptr<mtl::Texture> color = target(mtl::PixelFormat::BGRA8Unorm, 1);
    std::shared_ptr<mtl::Texture> depth = target(mtl::PixelFormat::Depth32Float, 1);
    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = color;
    pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
    // The colour is given as red, green, blue, alpha but the target stores blue first, so the
    // bytes are 0, 128, 255, 255. Green is 0.5 * 255 = 127.5, which has to round up to 128.
    pass.colorAttachments[0].clearColor = {1.0, 0.5, 0.0, 1.0};
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = mtl::LoadAction::Clear;
    pass.depthAttachment.clearDepth = 0.25;
    EXPECT_EQ(runPass(pass)->status(), mtl::CommandBufferStatus::Completed);
    const std::vector<uint8_t> cleared = read(color);
    EXPECT_EQ((std::vector<uint8_t>(cleared.begin(), cleared.begin() + 4)),
              (std::vector<uint8_t>{0, 128, 255, 255})); // blue, green, red, alpha
    float depthValue = 0;
    // Byte 60 is the last of the 16 four-byte texels, so the clear must have reached the far
    // corner. The temporary vector from read() lives until the end of this statement, which covers
    // the copy.
    std::memcpy(&depthValue, read(depth).data() + 60, 4);
    EXPECT_EQ(depthValue, 0.25f);

    // A load keeps what the target holds.
    pass.colorAttachments[0].loadAction = mtl::LoadAction::Load;
    // Black is set as the clear colour so that a load handled as a clear would show: byte 2, the
    // red channel, would then read 0 and not 255.
    pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
    runPass(pass);
    EXPECT_EQ(read(color)[2], 255);

    // Four samples of which two are white and two black resolve to grey.
    std::shared_ptr<mtl::Texture> samples = target(mtl::PixelFormat::RGBA8Unorm, 4);
    std::shared_ptr<mtl::Texture> resolved = target(mtl::PixelFormat::RGBA8Unorm, 1);
    // 16 pixels of 4 samples of 4 bytes make 256 bytes, all zero to start with. The loop sets the
    // first 8 of each pixel's 16 bytes to 255, which is two whole samples including their alpha.
    std::vector<uint8_t> texels(4 * 4 * 4 * 4, 0);
    for (size_t p = 0; p < 16; ++p)
        std::memset(texels.data() + p * 16, 255, 8);
    std::shared_ptr<mtl::Buffer> upload = device->newBuffer(texels.size(), 0);
    std::memcpy(upload->contents(), texels.data(), texels.size());
    std::shared_ptr<mtl::CommandBuffer> blit = queue->commandBuffer();
    std::shared_ptr<mtl::BlitCommandEncoder> encoder = blit->blitCommandEncoder();
    // The row pitch of 64 counts samples: 4 pixels * 4 samples * 4 bytes. The image size is the
    // whole 256 bytes.
    encoder->copyFromBufferToTexture(upload, 0, 64, texels.size(), {4, 4, 1}, samples, 0, 0, {0, 0, 0});
    encoder->endEncoding();
    // Nothing waits for this blit. Command buffers of one queue execute in the order of their
    // commits, so the resolve pass below finds the uploaded samples.
    blit->commit();
    mtl::RenderPassDescriptor resolve;
    resolve.colorAttachments[0].texture = samples;
    // The samples must be loaded, since a clear would replace the uploaded pattern before the
    // resolve averages it.
    resolve.colorAttachments[0].loadAction = mtl::LoadAction::Load;
    resolve.colorAttachments[0].storeAction = mtl::StoreAction::MultisampleResolve;
    resolve.colorAttachments[0].resolveTexture = resolved;
    EXPECT_EQ(runPass(resolve)->status(), mtl::CommandBufferStatus::Completed);
    // Each channel averages to (255 + 255 + 0 + 0) / 4 = 127.5 and rounds to 128. Alpha is
    // averaged like the colours, so it is 128 as well.
    const std::vector<uint8_t> grey = read(resolved);
    EXPECT_EQ((std::vector<uint8_t>(grey.begin(), grey.begin() + 4)), (std::vector<uint8_t>{128, 128, 128, 128}));

    // A resolve into another format fails the command buffer.
    resolve.colorAttachments[0].resolveTexture = target(mtl::PixelFormat::R8Unorm, 1);
    // The pass still gets an encoder, as runPass() expects one; the mismatch appears in the status
    // of the command buffer.
    EXPECT_EQ(runPass(resolve)->status(), mtl::CommandBufferStatus::Error);
}

// Each case records one draw and compares the status after completion, because a refused draw is
// reported through the command buffer and not by the draw call. The functions are scanned and not
// compiled here, so this covers the checks on a draw and not its output.
TEST_F(MetalStandInRenderTest, DrawsAreCheckedAndEveryCallIsLoggedUnlessSwitchedOff)
{
    std::shared_ptr<mtl::Library> lib = library("vertex float4 v() { return float4(0); }");
    ASSERT_NE(lib, nullptr);
    mtl::RenderPipelineDescriptor d;
    // No fragment function is set. The state is still expected to be created, so a vertex function
    // alone is enough for a pipeline.
    d.vertexFunction = lib->newFunction("v");
    d.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    std::shared_ptr<mtl::RenderPipelineState> state = device->newRenderPipelineState(d, nullptr, nullptr);
    ASSERT_NE(state, nullptr);
    // 12 bytes hold exactly six 16-bit indices, which makes the first case fit to the last byte.
    std::shared_ptr<mtl::Buffer> indices = device->newBuffer(12, 0);

    struct Case
    {
        const char* what;
        bool pipeline;
        // Zero selects the draw without indices; any other count goes through the index buffer.
        uint32_t indexCount;
        size_t offset;
        mtl::CommandBufferStatus status;
    };
    // Past the buffer: offset 2 plus 6 * 2 bytes ends at 14, beyond 12. Misaligned: offset 1 plus
    // one index ends at 3, well inside, so the odd offset is the sole reason for that error.
    const Case cases[] = {
        {"indexed draw inside its buffer", true, 6, 0, mtl::CommandBufferStatus::Completed},
        {"indexed draw past its buffer", true, 6, 2, mtl::CommandBufferStatus::Error},
        {"misaligned index offset", true, 1, 1, mtl::CommandBufferStatus::Error},
        {"draw without pipeline", false, 0, 0, mtl::CommandBufferStatus::Error},
    };
    for (const Case& c : cases) {
        // Clearing for each case lets the first and last entries be checked. The target is created
        // after this point and the log still has to begin with the encoder, so making a texture or
        // a command buffer leaves no entry before it.
        mtl::standin::clearCallLog();
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target(mtl::PixelFormat::RGBA8Unorm, 1);
        std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
        std::shared_ptr<mtl::RenderCommandEncoder> encoder = commandBuffer->renderCommandEncoder(pass);
        if (c.pipeline)
            encoder->setRenderPipelineState(state);
        if (c.indexCount > 0)
            encoder->drawIndexedPrimitives(mtl::PrimitiveType::Triangle, c.indexCount, mtl::IndexType::UInt16, indices,
                                           c.offset, 1, 0, 0);
        else
            encoder->drawPrimitives(mtl::PrimitiveType::Point, 0, 1, 1, 0);
        encoder->endEncoding();
        encoder->drawPrimitives(mtl::PrimitiveType::Point, 0, 1, 1, 0); // ended: ignored
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        EXPECT_EQ(commandBuffer->status(), c.status) << c.what;
        const std::vector<std::string> log = mtl::standin::callLog();
        EXPECT_EQ(log.front(), "renderCommandEncoder()") << c.what;
        // The late draw must leave no trace in the log, and the commit adds no entry either. The
        // first case also shows that a draw after the end doesn't turn a good command buffer into
        // a failed one.
        EXPECT_EQ(log.back(), "endEncoding()") << c.what;
    }

    mtl::standin::setCallLogEnabled(false);
    mtl::standin::clearCallLog();
    // A descriptor without attachments still yields an encoder, and its calls would have been
    // logged had the switch been on.
    runPass(mtl::RenderPassDescriptor());
    EXPECT_TRUE(mtl::standin::callLog().empty());
}

// Binding errors are found at the draw: the same two fragment functions are paired with a right, a
// missing and a wrong texture, and the message has to name the index, the argument and both
// texture types.
TEST_F(MetalStandInRenderTest, DrawsRefuseMissingTexturesAndTexturesOfAnotherType)
{
    // Only functions with code draw, so these are compiled.
    mtl::standin::setShaderObjectFolders(std::string(ENGINE_BUILD_DIR) + "/metal_objects", {});
    // Has to be on before library() runs, since SetUp turned it off. The object folder is set
    // ahead of it and is built from the ENGINE_BUILD_DIR macro, which must therefore be defined
    // where this test is compiled.
    mtl::standin::setShaderCompileEnabled(true);
    std::string error;
    std::shared_ptr<mtl::Library> lib =
        library("#include <metal_stdlib>\nusing namespace metal;\n"
                "vertex float4 v() { return float4(0); }\n"
                "fragment float4 flat(texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]]) "
                "{ return t.sample(s, float2(0)); }\n"
                "fragment float4 env(texturecube<float> envMap [[texture(0)]], sampler s [[sampler(0)]]) "
                "{ return envMap.sample(s, float3(1)); }\n",
                &error);
    ASSERT_NE(lib, nullptr) << error;
    // Makes a 2 by 2 texture of the wanted type. Width and height are equal because the faces of a
    // cube have to be square.
    const auto texture = [&](mtl::TextureType type) {
        mtl::TextureDescriptor d;
        d.textureType = type;
        d.pixelFormat = mtl::PixelFormat::RGBA8Unorm;
        d.width = 2;
        d.height = 2;
        d.arrayLength = 1;
        return device->newTexture(d);
    };
    struct Case
    {
        const char* fragment;
        bool bound;
        mtl::TextureType type;
        // A non-empty text is searched for inside the error description, so the description may
        // say more around it.
        const char* error; // empty: the draw runs
    };
    // Both directions of a mismatch are covered, 2D for cube and cube for 2D. In the unbound row
    // the type plays no part, as no texture is made.
    const Case cases[] = {
        {"flat", true, mtl::TextureType::Type2D, ""},
        {"env", true, mtl::TextureType::TypeCube, ""},
        {"env", false, mtl::TextureType::TypeCube, "Draw without a texture at index 0 for the fragment function's argument envMap"},
        {"env", true, mtl::TextureType::Type2D,
         "Draw with a 2D texture at index 0 for the fragment function's argument envMap, which takes a cube texture"},
        {"flat", true, mtl::TextureType::TypeCube,
         "Draw with a cube texture at index 0 for the fragment function's argument t, which takes a 2D texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fragment) + (c.bound ? " bound" : " unbound"));
        mtl::RenderPipelineDescriptor d;
        d.vertexFunction = lib->newFunction("v");
        d.fragmentFunction = lib->newFunction(c.fragment);
        d.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
        std::shared_ptr<mtl::RenderPipelineState> state = device->newRenderPipelineState(d, nullptr, nullptr);
        // The pipeline is valid in every row, so a failure further down comes from what was bound
        // and not from the functions.
        ASSERT_NE(state, nullptr);
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target(mtl::PixelFormat::RGBA8Unorm, 1);
        std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
        // Bindings belong to an encoder. A new one for each case means the unbound row can't
        // inherit the texture of the row before it.
        std::shared_ptr<mtl::RenderCommandEncoder> encoder = commandBuffer->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(state);
        if (c.bound) {
            std::shared_ptr<mtl::Texture> bound = texture(c.type);
            ASSERT_NE(bound, nullptr);
            // Confirms the texture really has the type asked for; otherwise a mismatch row could
            // pass or fail for the wrong reason.
            ASSERT_EQ(bound->textureType(), c.type);
            encoder->setFragmentTexture(bound, 0);
        }
        encoder->drawPrimitives(mtl::PrimitiveType::Point, 0, 1, 1, 0);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        if (*c.error == 0) {
            EXPECT_EQ(commandBuffer->status(), mtl::CommandBufferStatus::Completed) << commandBuffer->errorDescription();
        } else {
            EXPECT_EQ(commandBuffer->status(), mtl::CommandBufferStatus::Error);
            EXPECT_NE(commandBuffer->errorDescription().find(c.error), std::string::npos)
                << commandBuffer->errorDescription();
        }
    }
}

// Covers what the scan of a source text yields: the entry points, their stages, their vertex
// attributes, and for each argument whether the body uses it. It then checks library bytes, syntax
// errors and an injected failure.
TEST_F(MetalStandInRenderTest, LibrariesListTheirFunctionsAndWhichArgumentsTheBodiesRead)
{
    // The text holds several things a plain word search would get wrong: an entry point inside a
    // comment, an ordinary function without a stage, an attribute no body reads, and an argument
    // whose name occurs in the body only within a comment.
    const std::string text = R"(
#include <metal_stdlib>
struct In { float3 p [[attribute(0)]]; float2 uv [[attribute(5)]]; float4 unused [[attribute(7)]]; };
/* vertex float4 commented(int x) {} */
vertex float4 first(In in [[stage_in]], constant float4& a [[buffer(4)]], constant float4& b [[buffer(9)]],
                    texture2d<float> t [[texture(3)]])
{
    // b is only named in a comment
    return float4(in.p, 1) * a + t.read(uint2(in.uv)).x;
}
float helper(float x) { return x; }
fragment half4 second(sampler s [[sampler(2)]], texture2d<half> tex [[texture(0)]]) { return tex.sample(s, float2(0)); }
)";
    std::shared_ptr<mtl::Library> lib = library(text);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->functionNames(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(lib->newFunction("helper"), nullptr);
    std::shared_ptr<mtl::Function> vertex = lib->newFunction("first");
    std::shared_ptr<mtl::Function> fragment = lib->newFunction("second");
    EXPECT_EQ(vertex->functionType(), mtl::FunctionType::Vertex);
    EXPECT_EQ(fragment->functionType(), mtl::FunctionType::Fragment);
    // Each attribute becomes one string, such as "p 0 active". Being active depends on the body:
    // in.p and in.uv are read, while attribute 7 is declared and never used.
    std::vector<std::string> attributes;
    for (const mtl::VertexAttribute& a : vertex->vertexAttributes())
        attributes.push_back(a.name + " " + std::to_string(a.attributeIndex) + (a.active ? " active" : ""));
    EXPECT_EQ(attributes, (std::vector<std::string>{"p 0 active", "uv 5 active", "unused 7"}));

    mtl::RenderPipelineDescriptor d;
    d.vertexFunction = vertex;
    d.fragmentFunction = fragment;
    mtl::VertexDescriptor layout;
    layout.attributes[0].format = mtl::VertexFormat::Float3;
    layout.attributes[5].format = mtl::VertexFormat::Float2;
    // 20 bytes are a Float3 of 12 plus a Float2 of 8. Attribute 7 gets no entry in the layout, and
    // the state must still be created, so an inactive attribute may be left out.
    layout.layouts[0].stride = 20;
    d.vertexDescriptor = &layout;
    mtl::RenderPipelineReflection reflection;
    std::string error;
    ASSERT_NE(device->newRenderPipelineState(d, &reflection, &error), nullptr) << error;
    // Writes an argument as type, index, name and activity. In the expected strings type 0 stands
    // before the buffers, 2 before the textures and 3 before the sampler.
    auto describe = [](const std::vector<mtl::Argument>& arguments) {
        std::vector<std::string> lines;
        for (const mtl::Argument& a : arguments)
            lines.push_back(std::to_string(uint32_t(a.type)) + " " + std::to_string(a.index) + " " + a.name +
                            (a.active ? " active" : ""));
        return lines;
    };
    EXPECT_EQ(describe(reflection.vertexArguments),
              (std::vector<std::string>{"0 4 a active", "0 9 b", "2 3 t active"}));
    // The order is that of the declarations and not of the indices: the sampler at 2 comes before
    // the texture at 0. The stage_in parameter of the vertex function doesn't appear among its
    // arguments.
    EXPECT_EQ(describe(reflection.fragmentArguments), (std::vector<std::string>{"3 2 s active", "2 0 tex active"}));

    // Library bytes hold the same text.
    const std::vector<uint8_t> bytes = mtl::standin::makeLibraryData(text);
    std::shared_ptr<mtl::Library> loaded = device->newLibraryWithData(bytes.data(), bytes.size(), &error);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->functionNames(), lib->functionNames());
    // Cuts the data at nothing, at two short lengths and at one byte less than the whole. A loader
    // that accepted a truncated tail would fail on the last one.
    for (size_t cut : {size_t(0), size_t(3), size_t(7), bytes.size() - 1}) {
        EXPECT_EQ(device->newLibraryWithData(bytes.data(), cut, &error), nullptr) << cut;
        EXPECT_EQ(error, "Invalid library file");
    }

    struct Bad
    {
        const char* text;
        const char* error;
    };
    const Bad bad[] = {
        {"vertex float4 v() {\n return 1;\n", "program_source:3: error: expected '}'"},
        {"vertex float4 v() { return (1]; }", "program_source:1: error: unexpected ']'"},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(library(b.text, &error), nullptr) << b.text;
        EXPECT_EQ(error, b.error);
    }
    // The injected failure is spent by a single request: a valid text is refused with this
    // message, and the next request for the same text succeeds.
    mtl::standin::failNextLibrary("injected");
    EXPECT_EQ(library("vertex float4 v() { return 0; }", &error), nullptr);
    EXPECT_EQ(error, "injected");
    EXPECT_NE(library("vertex float4 v() { return 0; }", &error), nullptr);
}

// The table starts from a combination that works and then breaks the rules of a pipeline
// descriptor, comparing the complete message each time.
TEST_F(MetalStandInRenderTest, PipelineDescriptorsAreCheckedAgainstTheirFunctions)
{
    std::shared_ptr<mtl::Library> lib = library(R"(
struct In { float4 p [[attribute(2)]]; };
vertex float4 withInput(In in [[stage_in]]) { return in.p; }
vertex float4 plain() { return float4(0); }
fragment float4 shade() { return float4(1); }
)");
    ASSERT_NE(lib, nullptr);
    std::shared_ptr<mtl::Function> withInput = lib->newFunction("withInput");
    std::shared_ptr<mtl::Function> plain = lib->newFunction("plain");
    std::shared_ptr<mtl::Function> shade = lib->newFunction("shade");
    // The layout matches the attribute at index 2 of withInput, whose Float4 fills the stride of
    // 16.
    mtl::VertexDescriptor good;
    good.attributes[2].format = mtl::VertexFormat::Float4;
    good.layouts[0].stride = 16;
    // Copied from the good layout, so the attribute is present and the stride of 18 is the one
    // thing wrong with it.
    mtl::VertexDescriptor oddStride = good;
    oddStride.layouts[0].stride = 18;
    // A descriptor that exists but describes no attribute. It gives a different message from a
    // null descriptor, which is the row for inputs without a layout.
    mtl::VertexDescriptor missing;

    struct Case
    {
        const char* what;
        std::shared_ptr<mtl::Function> vertex, fragment;
        // Points to the descriptors declared above, which outlive the loop; null means none is
        // set.
        const mtl::VertexDescriptor* layout;
        uint32_t samples;
        mtl::PixelFormat color, depth;
        std::string error;
    };
    // In the row with swapped stages both functions are wrong and the message is about the vertex
    // function, so that check comes before the one on the fragment function.
    const Case cases[] = {
        {"complete", withInput, shade, &good, 4, mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::Depth32Float, ""},
        {"no vertex function", nullptr, shade, nullptr, 1, mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::Invalid,
         "No vertex function was set"},
        {"swapped stages", shade, plain, nullptr, 1, mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::Invalid,
         "The vertex function shade is not a vertex function"},
        {"fragment not a fragment", plain, plain, nullptr, 1, mtl::PixelFormat::RGBA8Unorm,
         mtl::PixelFormat::Invalid, "The fragment function plain is not a fragment function"},
        {"three samples", plain, shade, nullptr, 3, mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::Invalid,
         "Sample count 3 is not supported"},
        {"depth format as colour", plain, shade, nullptr, 1, mtl::PixelFormat::Depth32Float,
         mtl::PixelFormat::Invalid, "Colour attachment 0 has a pixel format that is not renderable"},
        {"colour format as depth", plain, shade, nullptr, 1, mtl::PixelFormat::RGBA8Unorm,
         mtl::PixelFormat::RGBA8Unorm, "The depth attachment's pixel format is not a depth format"},
        {"no layout for inputs", withInput, shade, nullptr, 1, mtl::PixelFormat::RGBA8Unorm,
         mtl::PixelFormat::Invalid, "Vertex function has input attributes but no vertex descriptor was set"},
        {"input missing", withInput, shade, &missing, 1, mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::Invalid,
         "Vertex attribute p(2) is missing from the vertex descriptor"},
        {"odd stride", withInput, shade, &oddStride, 1, mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::Invalid,
         "Vertex buffer layout 0 has a stride that is not a multiple of 4"},
    };
    for (const Case& c : cases) {
        mtl::RenderPipelineDescriptor d;
        d.vertexFunction = c.vertex;
        d.fragmentFunction = c.fragment;
        d.vertexDescriptor = c.layout;
        d.sampleCount = c.samples;
        d.colorAttachments[0].pixelFormat = c.color;
        d.depthAttachmentPixelFormat = c.depth;
        std::string error;
        std::shared_ptr<mtl::RenderPipelineState> state = device->newRenderPipelineState(d, nullptr, &error);
        // A state and an error exclude each other: the pointer is null exactly in the rows that
        // expect a message. With the comparison below, a success also has to leave the error
        // empty.
        EXPECT_EQ(state == nullptr, !c.error.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        if (state != nullptr) {
            EXPECT_EQ(state->sampleCount(), c.samples);
        }
    }
}

// Reads the settings back through the state objects and not from the local descriptors, so each
// state must have taken over what it was created with.
TEST_F(MetalStandInRenderTest, SamplerAndDepthStencilStatesKeepTheirDescriptors)
{
    mtl::SamplerDescriptor s;
    s.minFilter = mtl::SamplerMinMagFilter::Linear;
    s.sAddressMode = mtl::SamplerAddressMode::MirrorRepeat;
    s.maxAnisotropy = 8;
    std::shared_ptr<mtl::SamplerState> sampler = device->newSamplerState(s);
    EXPECT_EQ(sampler->descriptor().minFilter, mtl::SamplerMinMagFilter::Linear);
    EXPECT_EQ(sampler->descriptor().sAddressMode, mtl::SamplerAddressMode::MirrorRepeat);
    EXPECT_EQ(sampler->descriptor().maxAnisotropy, 8u);
    mtl::DepthStencilDescriptor d;
    d.depthCompareFunction = mtl::CompareFunction::Greater;
    d.depthWriteEnabled = true;
    std::shared_ptr<mtl::DepthStencilState> depth = device->newDepthStencilState(d);
    EXPECT_EQ(depth->descriptor().depthCompareFunction, mtl::CompareFunction::Greater);
    EXPECT_TRUE(depth->descriptor().depthWriteEnabled);
}
} // namespace

// A clear writes the colour into every sample of every pixel, whatever the size, and of a
// 3D texture only the attachment's plane.
TEST_F(MetalStandInRenderTest, ClearsFillEverySampleOfTheWholeLevel)
{
    // The sizes go from a single pixel to widths such as 5, 7 and 33 that aren't powers of two, so
    // a fill working in larger blocks has to get the remainder right.
    const struct
    {
        mtl::PixelFormat format;
        uint32_t samples, size;
    } cases[] = {{mtl::PixelFormat::BGRA8Unorm, 1, 1},
                 {mtl::PixelFormat::RGBA8Unorm, 4, 5},
                 {mtl::PixelFormat::RGBA16Float, 1, 33},
                 {mtl::PixelFormat::Depth32Float, 1, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::shared_ptr<mtl::Texture> texture = target(c.format, c.samples, c.size);
        mtl::RenderPassDescriptor pass;
        if (c.format == mtl::PixelFormat::Depth32Float) {
            pass.depthAttachment.texture = texture;
            pass.depthAttachment.loadAction = mtl::LoadAction::Clear;
            pass.depthAttachment.clearDepth = 0.75;
        } else {
            pass.colorAttachments[0].texture = texture;
            pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
            // The channels differ from one another, so a swapped or shifted channel changes the
            // bytes. Red is 0.25 * 255 = 63.75 and rounds to 64, the value of quarter below.
            pass.colorAttachments[0].clearColor = {0.25, 0.5, 1.0, 0.0};
        }
        const uint8_t quarter = 64;
        // Samples are read through a resolve: one sample left out would change the average.
        std::shared_ptr<mtl::Texture> resolved = c.samples > 1 ? target(c.format, 1, c.size) : texture;
        // With one sample resolved is the target itself and no resolve is asked for, so the same
        // read below serves both kinds.
        if (c.samples > 1) {
            pass.colorAttachments[0].storeAction = mtl::StoreAction::MultisampleResolve;
            pass.colorAttachments[0].resolveTexture = resolved;
        }
        ASSERT_EQ(runPass(pass)->status(), mtl::CommandBufferStatus::Completed);
        const std::vector<uint8_t> bytes = read(resolved);
        const size_t bpp = mtl::bytesPerPixel(c.format);
        ASSERT_EQ(bytes.size(), bpp * c.size * c.size);
        const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + bpp);
        // The loop below compares pixels with the first one, and a target left at zero throughout
        // would satisfy it. This check rules that out.
        EXPECT_NE(first, std::vector<uint8_t>(bpp, 0));
        // Red is the first byte in RGBA8 alone among these formats; in BGRA8 the first byte is
        // blue.
        if (c.format == mtl::PixelFormat::RGBA8Unorm) {
            EXPECT_EQ(first[0], quarter);
        }
        for (size_t at = 0; at < bytes.size(); at += bpp)
            ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + bpp), first) << at;
    }

    mtl::TextureDescriptor d;
    d.textureType = mtl::TextureType::Type3D;
    d.pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    d.width = 3;
    d.height = 2;
    d.depth = 3;
    d.usage = mtl::TextureUsageRenderTarget;
    std::shared_ptr<mtl::Texture> volume = device->newTexture(d);
    ASSERT_NE(volume, nullptr);
    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = volume;
    // Planes count from 0, so this is the middle one of three.
    pass.colorAttachments[0].depthPlane = 1;
    pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {1.0, 1.0, 1.0, 1.0};
    ASSERT_EQ(runPass(pass)->status(), mtl::CommandBufferStatus::Completed);
    // Filled with 7, which is neither of the two expected values, so a byte that getBytes() leaves
    // out is noticed.
    std::vector<uint8_t> planes(3 * 2 * 3 * 4, 7);
    ASSERT_TRUE(volume->getBytes(planes.data(), 3 * 4, 3 * 2 * 4, {{0, 0, 0}, {3, 2, 3}}, 0, 0));
    // A plane has 3 * 2 * 4 = 24 bytes, so bytes 24 to 47 must be 255. The others must be 0
    // although nothing was written to them: a new texture is expected to start zeroed.
    for (size_t i = 0; i < planes.size(); ++i)
        ASSERT_EQ(planes[i], i / 24 == 1 ? 255 : 0) << i;
}

// Half-float targets take the clear colour as IEEE halves: exact values, the smallest
// subnormal, the largest finite half, and infinity past it.
TEST_F(MetalStandInRenderTest, HalfFloatTargetsClearToHalves)
{
    // A half has a sign bit, 5 exponent bits biased by 15 and 10 fraction bits. 0.25 is 2 to the
    // -2, so its exponent field is 13 and 13 * 1024 is 0x3400. The last non-zero entry is 2 to the
    // -24, one unit of the fraction without an implied leading 1.
    const struct
    {
        double value;
        uint16_t half;
    } cases[] = {{0.25, 0x3400}, {-2.0, 0xC000}, {65504.0, 0x7BFF}, {1e6, 0x7C00}, {5.9604644775390625e-8, 0x0001},
                 {0.0, 0x0000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::shared_ptr<mtl::Texture> texture = target(mtl::PixelFormat::RGBA16Float, 1, 2);
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
        // The value under test sits in the first and last channels with fixed ones between them,
        // so an overflow to infinity or a subnormal mustn't disturb its neighbours.
        pass.colorAttachments[0].clearColor = {c.value, 1.0, 0.5, c.value};
        ASSERT_EQ(runPass(pass)->status(), mtl::CommandBufferStatus::Completed);
        const std::vector<uint8_t> bytes = read(texture);
        uint16_t halves[4];
        // Pixels are 8 bytes, so offset 24 is the last of the four.
        std::memcpy(halves, bytes.data() + 3 * 8, 8);
        EXPECT_EQ(halves[0], c.half);
        EXPECT_EQ(halves[1], 0x3C00);
        EXPECT_EQ(halves[2], 0x3800);
        EXPECT_EQ(halves[3], c.half);
    }
}

// Targets past the fill's cached block, of odd widths, and levels of several megabytes,
// which streaming stores fill: every byte takes the clear value, whether one repeated byte or
// a pattern, also in a 3D texture's plane that starts off the stores' alignment (the planes
// around it keep theirs) and in a pattern of 16-byte pixels.
TEST_F(MetalStandInRenderTest, LargeClearsReachEveryByteOfTheirPlane)
{
    // A zero value clears a depth target to zero bytes, but the colour rows keep 1.0 and 0.5 in
    // other channels, so they remain patterns. For the 3D row a plane is 1025 * 1025 * 4 = 4202500
    // bytes, which leaves 4 when divided by 16.
    const struct
    {
        mtl::PixelFormat format;
        uint32_t width, height, depth, plane;
        double value;
        // Written out in the table, so that the sizes computed below don't depend on the library's
        // own bytesPerPixel().
        uint32_t pixelBytes;
    } cases[] = {
        {mtl::PixelFormat::RGBA16Float, 173, 173, 1, 0, 0.25, 8}, // a pattern, 234 KB
        {mtl::PixelFormat::RGBA16Float, 173, 173, 1, 0, 0.0, 8},
        {mtl::PixelFormat::RGBA8Unorm, 101, 101, 1, 0, 1.0, 4},
        {mtl::PixelFormat::Depth32Float, 131, 131, 1, 0, 0.75, 4},
        {mtl::PixelFormat::Depth32Float, 131, 131, 1, 0, 0.0, 4}, // zero bytes
        // Streamed: 4 MiB and more.
        {mtl::PixelFormat::RGBA16Float, 741, 741, 1, 0, 0.25, 8},
        {mtl::PixelFormat::RGBA8Unorm, 1025, 1025, 3, 1, 0.6, 4}, // plane 1 starts 4 bytes past 16
        {mtl::PixelFormat::RGBA32Float, 513, 513, 1, 0, 0.75, 16},
        {mtl::PixelFormat::Depth32Float, 1100, 1000, 1, 0, 0.75, 4},
        {mtl::PixelFormat::Depth32Float, 1100, 1000, 1, 0, 0.0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        mtl::TextureDescriptor d;
        d.textureType = c.depth > 1 ? mtl::TextureType::Type3D : mtl::TextureType::Type2D;
        d.pixelFormat = c.format;
        d.width = c.width;
        d.height = c.height;
        d.depth = c.depth;
        d.usage = mtl::TextureUsageRenderTarget;
        std::shared_ptr<mtl::Texture> texture = device->newTexture(d);
        ASSERT_NE(texture, nullptr);
        // The cast comes first, so the products are computed in size_t and not in 32 bits.
        const size_t planeBytes = size_t(c.pixelBytes) * c.width * c.height;
        const mtl::Region whole{{0, 0, 0}, {c.width, c.height, c.depth}};
        const std::vector<uint8_t> fill(planeBytes * c.depth, 0x5A);
        // Gives every plane a known content before the pass. No channel of the clear values yields
        // 0x5A; red from 0.6, for example, is 153 or 0x99. Bytes the clear missed and bytes it
        // shouldn't have touched can both be told apart.
        texture->replaceRegion(whole, 0, 0, fill.data(), size_t(c.pixelBytes) * c.width, planeBytes);
        mtl::RenderPassDescriptor pass;
        if (c.format == mtl::PixelFormat::Depth32Float) {
            pass.depthAttachment.texture = texture;
            pass.depthAttachment.loadAction = mtl::LoadAction::Clear;
            pass.depthAttachment.clearDepth = c.value;
        } else {
            pass.colorAttachments[0].texture = texture;
            pass.colorAttachments[0].depthPlane = c.plane;
            pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
            pass.colorAttachments[0].clearColor = {c.value, 1.0, 0.0, 0.5};
        }
        ASSERT_EQ(runPass(pass)->status(), mtl::CommandBufferStatus::Completed);
        std::vector<uint8_t> bytes(fill.size(), 7);
        ASSERT_TRUE(texture->getBytes(bytes.data(), size_t(c.pixelBytes) * c.width, planeBytes, whole, 0, 0));
        const uint8_t* plane = bytes.data() + planeBytes * c.plane;
        // Every pixel of the plane as its first, and none of the other planes touched.
        size_t differing = 0, touched = 0;
        // Compares each byte with the same byte of the first pixel, so i % 8 for an 8-byte format.
        // Counting gives one check for millions of bytes. A plane that was never cleared would
        // also be uniform, which is why the first pixel is checked by value further down.
        for (size_t i = 0; i < planeBytes; ++i)
            differing += plane[i] != plane[i % c.pixelBytes];
        // i / planeBytes is the plane that byte i lies in. With a depth of 1 that is the cleared
        // plane for every byte, so the count says something in the 3D row alone.
        for (size_t i = 0; i < bytes.size(); ++i)
            touched += i / planeBytes != c.plane && bytes[i] != 0x5A;
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(touched, 0u);
        // The first pixel as the value asks.
        if (c.format == mtl::PixelFormat::Depth32Float) {
            float depth = -1.0f;
            std::memcpy(&depth, plane, 4);
            EXPECT_EQ(depth, static_cast<float>(c.value));
        } else if (c.format == mtl::PixelFormat::RGBA8Unorm) {
            // For 0.6 this is 153, and for 1.0 it is 255. The fixed channels 1.0, 0.0 and 0.5 give
            // 255, 0 and 128, with the half rounding up again.
            EXPECT_EQ(plane[0], static_cast<uint8_t>(std::lround(c.value * 255.0)));
            EXPECT_EQ(plane[1], 255);
            EXPECT_EQ(plane[2], 0);
            EXPECT_EQ(plane[3], 128);
        } else if (c.format == mtl::PixelFormat::RGBA32Float) {
            float rgba[4];
            std::memcpy(rgba, plane, 16);
            EXPECT_EQ(rgba[0], static_cast<float>(c.value));
            EXPECT_EQ(rgba[1], 1.0f);
            EXPECT_EQ(rgba[2], 0.0f);
            EXPECT_EQ(rgba[3], 0.5f);
        } else {
            uint16_t halves[4];
            std::memcpy(halves, plane, 8);
            EXPECT_EQ(halves[0], c.value == 0.0 ? 0x0000 : 0x3400);
            EXPECT_EQ(halves[1], 0x3C00);
            EXPECT_EQ(halves[2], 0x0000);
            EXPECT_EQ(halves[3], 0x3800);
        }
    }
}

namespace
{
// A capture holds each draw as the GPU ran it: the buffers' bytes when it ran (written after
// commit, before the paused GPU resumed), the indices, textures, samplers, vertex descriptor,
// states and library texts, one pass identity per encoder; off, nothing is kept.
TEST_F(MetalStandInRenderTest, CapturedDrawsHoldWhatTheGpuRan)
{
    // Only draws of compiled functions run.
    mtl::standin::setShaderObjectFolders(std::string(ENGINE_BUILD_DIR) + "/metal_objects", {});
    mtl::standin::setShaderCompileEnabled(true);
    // The argument c is declared but not read by the body. Its bytes are still expected in the
    // capture, so a capture lists what was bound and not just what the function uses.
    const std::string text = "#include <metal_stdlib>\nusing namespace metal;\n"
                              "struct In { float4 p [[attribute(0)]]; };\n"
                             "vertex float4 v(In in [[stage_in]], constant float4& c [[buffer(4)]]) { return in.p; }\n"
                             "fragment float4 f(texture2d<float> t [[texture(1)]], sampler s [[sampler(1)]]) "
                             "{ return t.sample(s, float2(0)); }\n";
    std::string error;
    std::shared_ptr<mtl::Library> lib = library(text, &error);
    ASSERT_NE(lib, nullptr) << error;
    mtl::RenderPipelineDescriptor d;
    d.vertexFunction = lib->newFunction("v");
    d.fragmentFunction = lib->newFunction("f");
    d.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    mtl::VertexDescriptor layout;
    layout.attributes[0] = {mtl::VertexFormat::Short2, 4, 0};
    // The buffer advances 8 bytes per instance and not per vertex, so the index values and the
    // base vertex of -1 don't decide which bytes are fetched.
    layout.layouts[0] = {8, mtl::VertexStepFunction::PerInstance, 1};
    d.vertexDescriptor = &layout;
    std::shared_ptr<mtl::RenderPipelineState> state = device->newRenderPipelineState(d, nullptr, nullptr);
    ASSERT_NE(state, nullptr);
    std::shared_ptr<mtl::Buffer> vertices = device->newBuffer(32, 0);
    std::shared_ptr<mtl::Buffer> indices = device->newBuffer(8, 0);
    // The draw starts at byte 2 and takes three indices, so the leading 3 is skipped and must not
    // be captured. In Metal 0xFFFF restarts a strip of 16-bit indices; the capture has to keep it
    // as it is.
    const uint16_t indexValues[4] = {3, 1, 2, 0xFFFF};
    std::memcpy(indices->contents(), indexValues, sizeof(indexValues));
    const std::shared_ptr<mtl::Texture> image = target(mtl::PixelFormat::RGBA8Unorm, 1);
    mtl::SamplerDescriptor sampling;
    sampling.minFilter = mtl::SamplerMinMagFilter::Linear;
    sampling.compareFunction = mtl::CompareFunction::LessEqual;

    // The second round repeats the same work with capture off, which shows that the switch, and
    // not some difference in the commands, decides whether draws are kept.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        mtl::standin::setDrawCaptureEnabled(on);
        mtl::standin::clearCapturedDraws();
        // Without this the second round would begin with the 42 written in the first.
        std::memset(vertices->contents(), 0, 32);
        // Has to come before the commit, otherwise the GPU could read the vertex buffer before the
        // later write.
        mtl::standin::pauseGpu();
        std::shared_ptr<mtl::CommandBuffer> commands = queue->commandBuffer();
        // Two encoders in one command buffer record two draws and one draw. That gives three
        // captures, with the first two sharing a pass identity and the third having its own.
        for (int pass = 0; pass < 2; ++pass) {
            mtl::RenderPassDescriptor descriptor;
            descriptor.colorAttachments[0].texture = target(mtl::PixelFormat::RGBA8Unorm, 1);
            std::shared_ptr<mtl::RenderCommandEncoder> encoder = commands->renderCommandEncoder(descriptor);
            encoder->setRenderPipelineState(state);
            encoder->setVertexBuffer(vertices, 8, 0);
            // This array is gone before the paused GPU runs. That works because setVertexBytes,
            // unlike a bound buffer, copies its data while encoding.
            const float constant[4] = {1, 2, 3, 4};
            encoder->setVertexBytes(constant, sizeof(constant), 4);
            encoder->setFragmentTexture(image, 1);
            encoder->setFragmentSamplerState(device->newSamplerState(sampling), 1);
            encoder->setCullMode(mtl::CullMode::Front);
            encoder->setDepthBias(2, 3, 0.5f);
            encoder->drawIndexedPrimitives(mtl::PrimitiveType::TriangleStrip, 3, mtl::IndexType::UInt16, indices, 2, 3,
                                           -1, 0);
            if (pass == 0)
                encoder->drawPrimitives(mtl::PrimitiveType::Point, 0, 1, 1, 0);
            encoder->endEncoding();
        }
        commands->commit();
        // The GPU has not run yet: what it reads is written now.
        reinterpret_cast<uint8_t*>(vertices->contents())[8] = 42;
        // Must come before the wait, since a paused GPU would never complete the command buffer.
        // The write above went to byte 8, where the binding starts, so it is byte 0 of the
        // captured range.
        mtl::standin::resumeGpu();
        commands->waitUntilCompleted();
        // errorDescription() is streamed so that a failed draw explains itself; the captures are
        // worth examining only if the commands completed.
        ASSERT_EQ(commands->status(), mtl::CommandBufferStatus::Completed) << commands->errorDescription();
        const std::vector<mtl::standin::CapturedDraw> draws = mtl::standin::capturedDraws();
        if (!on) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        // Fatal, because the checks below index the first three entries.
        ASSERT_EQ(draws.size(), 3u);
        const mtl::standin::CapturedDraw& c = draws[0];
        EXPECT_EQ(c.passId, draws[1].passId);
        EXPECT_NE(c.passId, draws[2].passId);
        EXPECT_EQ(c.vertex.function, "v");
        EXPECT_EQ(c.fragment.function, "f");
        EXPECT_EQ(c.vertex.librarySource, text);
        EXPECT_EQ(c.fragment.librarySource, text);
        // Bindings are pairs of an index and its contents in rising order of index: slot 0 for the
        // vertices, then slot 4 for the constants. Slots without a binding have no entry.
        ASSERT_EQ(c.vertex.buffers.size(), 2u);
        EXPECT_EQ(c.vertex.buffers[0].first, 0u);
        // The 32-byte buffer is bound at offset 8, which leaves 24 bytes: 8 for each of the three
        // instances.
        ASSERT_EQ(c.vertex.buffers[0].second.size(), 24u);
        EXPECT_EQ(c.vertex.buffers[0].second[0], 42);
        EXPECT_EQ(c.vertex.buffers[1].first, 4u);
        EXPECT_EQ(c.vertex.buffers[1].second.size(), 16u);
        ASSERT_EQ(c.fragment.textures.size(), 1u);
        EXPECT_EQ(c.fragment.textures[0].first, 1u);
        // A texture is kept as the very object that was bound, whereas buffers are kept as bytes.
        EXPECT_EQ(c.fragment.textures[0].second, image);
        ASSERT_EQ(c.fragment.samplers.size(), 1u);
        EXPECT_EQ(c.fragment.samplers[0].first, 1u);
        EXPECT_EQ(c.fragment.samplers[0].second.compareFunction, mtl::CompareFunction::LessEqual);
        EXPECT_TRUE(c.hasVertexDescriptor);
        EXPECT_EQ(c.vertexDescriptor.attributes[0].format, mtl::VertexFormat::Short2);
        EXPECT_EQ(c.vertexDescriptor.layouts[0].stepFunction, mtl::VertexStepFunction::PerInstance);
        EXPECT_EQ(c.colorAttachments[0].pixelFormat, mtl::PixelFormat::RGBA8Unorm);
        EXPECT_EQ(c.cullMode, mtl::CullMode::Front);
        EXPECT_EQ(c.depthBias, 2.0f);
        EXPECT_EQ(c.slopeScale, 3.0f);
        EXPECT_EQ(c.biasClamp, 0.5f);
        EXPECT_EQ(c.type, mtl::PrimitiveType::TriangleStrip);
        EXPECT_TRUE(c.indexed);
        EXPECT_EQ(c.vertexCount, 3u);
        EXPECT_EQ(c.instanceCount, 3u);
        EXPECT_EQ(c.baseVertex, -1);
        // The indices 1, 2 and 0xFFFF as raw little-endian bytes, beginning at the draw's offset
        // of 2.
        EXPECT_EQ(c.indices, (std::vector<uint8_t>{1, 0, 2, 0, 0xFF, 0xFF}));
        // The point draw comes second, so captures follow the order of encoding.
        EXPECT_FALSE(draws[1].indexed);
        EXPECT_EQ(draws[1].type, mtl::PrimitiveType::Point);
    }
    mtl::standin::setShaderObjectFolders("", {});
}
} // namespace
