/*
 * Checks how the engine's vertex, rasterizer and depth-stencil descriptions turn into Metal's own
 * values. A test fills a description, lets the fixture's device create the object, casts it down
 * to its Metal class and compares the result with a table. Equal vertex descriptions also share an
 * id and a descriptor, so those checks depend on the order in which layouts are created on the
 * device.
 */
#include "base/3d/PixelFormatUtil.h"
#include "platform/ios/render/MetalRenderStates.h"
#include "tests/platform/ios/render/MetalTestDevice.h"

namespace
{
using test::MetalDeviceTest;

TEST_F(MetalDeviceTest, VertexLayoutsKeepARunningOffsetPerStreamAndEqualOnesShareAnId)
{
    VertexDeclarationDesc desc;
    desc.numStreams = 2;
    // Step 1 makes stream 1 advance per instance; stream 0 keeps the default and advances per
    // vertex.
    desc.stepFunctions[1] = 1;
    desc.attributes[BX_ATTR_POSITION] = {VERTEX_FORMAT_FLOAT3, 0};
    desc.attributes[BX_ATTR_NORMAL] = {VERTEX_FORMAT_FLOAT3, 0};
    desc.attributes[BX_ATTR_TEXCOORD0] = {VERTEX_FORMAT_FLOAT2, 0};
    for (uint32_t slot : {BX_ATTR_TEXCOORD1, BX_ATTR_TEXCOORD2, BX_ATTR_TEXCOORD3, BX_ATTR_TANGENT})
        desc.attributes[slot] = {VERTEX_FORMAT_FLOAT4, 1};
    std::unique_ptr<IVertexDeclaration> declaration = device->createVertexDeclaration(desc);
    const auto& metal = static_cast<MetalVertexDeclaration&>(*declaration);
    const mtl::VertexDescriptor& d = metal.getDescriptor();
    struct Attribute
    {
        uint32_t slot;
        mtl::VertexFormat format;
        uint32_t offset;
        uint32_t buffer;
    };
    // An offset is the sum of the sizes placed before it in the same stream: NORMAL starts at 12
    // after one Float3, TEXCOORD0 at 12 + 12 = 24. Stream 1 counts from 0 again in steps of 16.
    // BLENDWEIGHT was never described and stays Invalid.
    const Attribute attributes[] = {
        {BX_ATTR_POSITION, mtl::VertexFormat::Float3, 0, 0},   {BX_ATTR_NORMAL, mtl::VertexFormat::Float3, 12, 0},
        {BX_ATTR_TEXCOORD0, mtl::VertexFormat::Float2, 24, 0}, {BX_ATTR_TEXCOORD1, mtl::VertexFormat::Float4, 0, 1},
        {BX_ATTR_TEXCOORD2, mtl::VertexFormat::Float4, 16, 1}, {BX_ATTR_TEXCOORD3, mtl::VertexFormat::Float4, 32, 1},
        {BX_ATTR_TANGENT, mtl::VertexFormat::Float4, 48, 1},   {BX_ATTR_BLENDWEIGHT, mtl::VertexFormat::Invalid, 0, 0},
    };
    for (const Attribute& a : attributes) {
        EXPECT_EQ(d.attributes[a.slot].format, a.format) << a.slot;
        EXPECT_EQ(d.attributes[a.slot].offset, a.offset) << a.slot;
        EXPECT_EQ(d.attributes[a.slot].bufferIndex, a.buffer) << a.slot;
    }
    // The stride is where the running offset ends: 12 + 12 + 8 = 32 for stream 0 and 4 * 16 = 64
    // for stream 1. Unused streams stay at 0.
    const uint32_t strides[] = {32, 64, 0, 0};
    for (uint32_t stream = 0; stream < 4; ++stream) {
        EXPECT_EQ(d.layouts[stream].stride, strides[stream]);
        EXPECT_EQ(metal.getStride(stream), strides[stream]);
    }
    EXPECT_EQ(d.layouts[0].stepFunction, mtl::VertexStepFunction::PerVertex);
    EXPECT_EQ(d.layouts[1].stepFunction, mtl::VertexStepFunction::PerInstance);
    EXPECT_EQ(metal.getNumStreams(), 2u);
    // Asking for a stream that does not exist answers 0.
    EXPECT_EQ(metal.getStride(7), 0u);

    // The user-primitive layout of the main command buffer took id 0.
    std::unique_ptr<IVertexDeclaration> same = device->createVertexDeclaration(desc);
    EXPECT_EQ(static_cast<MetalVertexDeclaration&>(*same).getId(), metal.getId());
    // The addresses are compared, not the contents: both declarations must refer to one shared
    // descriptor.
    EXPECT_EQ(&static_cast<MetalVertexDeclaration&>(*same).getDescriptor(), &d);
    VertexDeclarationDesc other = desc;
    other.stepFunctions[3] = 1; // a word no attribute reads still makes another layout
    EXPECT_EQ(static_cast<MetalVertexDeclaration&>(*device->createVertexDeclaration(other)).getId(), metal.getId() + 1);

    // Formats and streams outside the tables describe nothing.
    VertexDeclarationDesc bad;
    bad.numStreams = 1;
    bad.attributes[BX_ATTR_POSITION] = {VERTEX_FORMAT_FLOAT3, 4};
    bad.attributes[BX_ATTR_NORMAL] = {99, 0};
    std::unique_ptr<IVertexDeclaration> ignored = device->createVertexDeclaration(bad);
    // Neither attribute adds to stream 0: the first names stream 4, one past the last layout, and
    // format 99 has no size.
    EXPECT_EQ(ignored->getStride(0), 0u);
}

TEST_F(MetalDeviceTest, RasterizerAndDepthStencilStatesTranslateEveryValue)
{
    struct Bias
    {
        uint32_t depthFormat;
        float bias;
    };
    // The description gives the bias as a fraction of the depth range and Metal takes it in steps
    // of the format. A bias of 1.0 becomes 2^24 for 24 bits, 2^16 for 16 bits and 2^23 for
    // PF_DEPTH32; an unknown format is treated like 24 bits. Powers of two are exact in a float,
    // so the comparison can be exact as well.
    const Bias biases[] = {{PF_DEPTH24, 16777216.0f}, {PF_DEPTH16, 65536.0f}, {PF_DEPTH32, 8388608.0f},
                           {PF_UNKNOWN, 16777216.0f}};
    for (const Bias& b : biases) {
        RasterizerStateDesc desc;
        desc.depthBias = 1.0;
        desc.slopeScaledDepthBias = 2.5f;
        desc.depthFormat = b.depthFormat;
        const auto state = device->createRasterizerState(desc);
        const auto& r = static_cast<MetalRasterizerState&>(*state);
        EXPECT_EQ(r.depthBias, b.bias) << b.depthFormat;
        EXPECT_EQ(r.slopeScale, 2.5f);
        EXPECT_EQ(r.biasClamp, 0.0f);
    }
    struct Raster
    {
        uint32_t fill, cull;
        uint8_t clip0, clip1;
        mtl::TriangleFillMode fillMode;
        mtl::CullMode cullMode;
        mtl::DepthClipMode clipMode;
    };
    // Clipping needs both flags, and the four rows cover all their combinations: a single 0
    // already gives Clamp. Values outside the known ones fall back, fill 7 to Fill and cull 3 to
    // None.
    const Raster rasters[] = {
        {0, 0, 1, 1, mtl::TriangleFillMode::Lines, mtl::CullMode::None, mtl::DepthClipMode::Clip},
        {1, 1, 1, 0, mtl::TriangleFillMode::Fill, mtl::CullMode::Front, mtl::DepthClipMode::Clamp},
        {7, 2, 0, 1, mtl::TriangleFillMode::Fill, mtl::CullMode::Back, mtl::DepthClipMode::Clamp},
        {1, 3, 0, 0, mtl::TriangleFillMode::Fill, mtl::CullMode::None, mtl::DepthClipMode::Clamp},
    };
    for (const Raster& c : rasters) {
        RasterizerStateDesc desc;
        desc.fill = c.fill;
        desc.cullMode = c.cull;
        desc.depthClip0 = c.clip0;
        desc.depthClip1 = c.clip1;
        const auto state = device->createRasterizerState(desc);
        const auto& r = static_cast<MetalRasterizerState&>(*state);
        EXPECT_EQ(r.fillMode, c.fillMode) << c.fill;
        EXPECT_EQ(r.cullMode, c.cullMode) << c.cull;
        // The casts make the flags print as digits; a uint8_t would be streamed as a character.
        EXPECT_EQ(r.depthClipMode, c.clipMode) << int(c.clip0) << int(c.clip1);
    }
    // The index is the engine's compare value. Its order differs from Metal's, where Less is 1 and
    // Always is 7, so a plain cast would choose the wrong function. Value 8 lies past the last one
    // and gives Never.
    const mtl::CompareFunction compares[] = {
        mtl::CompareFunction::Never,    mtl::CompareFunction::Always,       mtl::CompareFunction::Less,
        mtl::CompareFunction::LessEqual, mtl::CompareFunction::Equal,       mtl::CompareFunction::NotEqual,
        mtl::CompareFunction::GreaterEqual, mtl::CompareFunction::Greater, mtl::CompareFunction::Never,
    };
    for (uint32_t value = 0; value < 9; ++value) {
        DepthStencilStateDesc desc;
        desc.depthCompare = value;
        desc.depthWrite = uint8_t(value % 2);
        const auto state = device->createDepthStencilState(desc);
        const mtl::DepthStencilDescriptor& d = static_cast<MetalDepthStencilState&>(*state).getState()->descriptor();
        EXPECT_EQ(d.depthCompareFunction, compares[value]) << value;
        EXPECT_EQ(d.depthWriteEnabled, value % 2 == 1);
    }
}
} // namespace
