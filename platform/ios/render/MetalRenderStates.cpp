/*
 * Turns the engine's state descriptions into Metal values and objects: vertex layouts, rasterizer
 * settings and depth tests. Numbers from a description pass through bounds-checked tables or
 * explicit cases, so an unknown value ends in a fallback and not in a read past a table. A vertex
 * layout takes two steps: createVertexDescriptor builds the Metal descriptor, then a declaration
 * is constructed around a reference to it.
 */
#include "platform/ios/render/MetalRenderStates.h"

#include "base/3d/PixelFormatUtil.h"

namespace
{
// The order must follow the engine's vertex format values, since toMetalFormat uses the value
// itself as the index.
constexpr mtl::VertexFormat Formats[VERTEX_FORMAT_COUNT] = {
    mtl::VertexFormat::Invalid,          mtl::VertexFormat::Float,          mtl::VertexFormat::Float2,
    mtl::VertexFormat::Float3,           mtl::VertexFormat::Float4,         mtl::VertexFormat::Short2,
    mtl::VertexFormat::Short4,           mtl::VertexFormat::UChar4,         mtl::VertexFormat::Short2Normalized,
    mtl::VertexFormat::Short4Normalized, mtl::VertexFormat::UChar4Normalized,
};

// Indexed by the engine's compare value 0 to 7.
constexpr mtl::CompareFunction Compares[] = {
    mtl::CompareFunction::Never,     mtl::CompareFunction::Always,       mtl::CompareFunction::Less,
    mtl::CompareFunction::LessEqual, mtl::CompareFunction::Equal,        mtl::CompareFunction::NotEqual,
    mtl::CompareFunction::GreaterEqual, mtl::CompareFunction::Greater,
};
} // namespace

mtl::VertexFormat MetalVertexDeclaration::toMetalFormat(uint32_t format)
{
    return format < VERTEX_FORMAT_COUNT ? Formats[format] : mtl::VertexFormat::Invalid;
}

std::unique_ptr<mtl::VertexDescriptor> MetalVertexDeclaration::createVertexDescriptor(const VertexDeclarationDesc& desc)
{
    auto result = std::make_unique<mtl::VertexDescriptor>();
    uint32_t offsets[MaxStreams] = {};
    for (uint32_t slot = 0; slot < BX_ATTR_COUNT; ++slot) {
        const VertexDeclarationDesc::Attribute& a = desc.attributes[slot];
        // Out-of-table formats and streams would describe memory no stream holds.
        if (a.format == VERTEX_FORMAT_NONE || a.format >= VERTEX_FORMAT_COUNT || a.stream >= MaxStreams)
            continue;
        // The offset is where the stream's earlier slots ended. A Float3 in slot 0 and a
        // UChar4Normalized in slot 1 of the same stream get offsets 0 and 12, and the stride set
        // below becomes 16.
        result->attributes[slot] = {toMetalFormat(a.format), offsets[a.stream], a.stream};
        offsets[a.stream] += VertexDeclarationDesc::getFormatSize(a.format);
    }
    for (uint32_t stream = 0; stream < MaxStreams; ++stream) {
        mtl::VertexBufferLayoutDescriptor& layout = result->layouts[stream];
        layout.stride = offsets[stream];
        layout.stepRate = 1;
        // Step values other than 0 and 1 leave the descriptor's own default in place.
        if (desc.stepFunctions[stream] == 0)
            layout.stepFunction = mtl::VertexStepFunction::PerVertex;
        else if (desc.stepFunctions[stream] == 1)
            layout.stepFunction = mtl::VertexStepFunction::PerInstance;
    }
    return result;
}

// Keeps a reference to the descriptor, not a copy, so the descriptor must outlive the declaration.
MetalVertexDeclaration::MetalVertexDeclaration(const mtl::VertexDescriptor& descriptor,
                                               const VertexDeclarationDesc& desc, uint32_t id)
    : m_descriptor(descriptor), m_numStreams(desc.numStreams), m_id(id)
{
    for (uint32_t stream = 0; stream < MaxStreams; ++stream)
        m_strides[stream] = descriptor.layouts[stream].stride;
}

MetalRasterizerState::MetalRasterizerState(const RasterizerStateDesc& desc)
    : fillMode(desc.fill == 0 ? mtl::TriangleFillMode::Lines : mtl::TriangleFillMode::Fill),
      cullMode(desc.cullMode == 1   ? mtl::CullMode::Front
               : desc.cullMode == 2 ? mtl::CullMode::Back
                                    : mtl::CullMode::None),
      depthClipMode(desc.depthClip0 != 0 && desc.depthClip1 != 0 ? mtl::DepthClipMode::Clip
                                                                 : mtl::DepthClipMode::Clamp),
      depthBias(0.0f), slopeScale(desc.slopeScaledDepthBias)
{
    // The factor depends on the depth format: a bias of 0.001 becomes 65.536 for PF_DEPTH16,
    // 8388.608 for PF_DEPTH32 and 16777.216 for the others.
    double steps = 16777216.0;
    if (desc.depthFormat == PF_DEPTH16)
        steps = 65536.0;
    else if (desc.depthFormat == PF_DEPTH32)
        steps = 8388608.0;
    depthBias = static_cast<float>(desc.depthBias * steps);
}

mtl::CompareFunction MetalDepthStencilState::toMetalCompare(uint32_t compare)
{
    // A value above 7 gives Never, so every fragment then fails the depth test.
    return compare < sizeof(Compares) / sizeof(Compares[0]) ? Compares[compare] : mtl::CompareFunction::Never;
}

MetalDepthStencilState::MetalDepthStencilState(const DepthStencilStateDesc& desc, mtl::Device& device)
{
    mtl::DepthStencilDescriptor descriptor;
    descriptor.depthWriteEnabled = desc.depthWrite != 0;
    descriptor.depthCompareFunction = toMetalCompare(desc.depthCompare);
    m_state = device.newDepthStencilState(descriptor);
}
