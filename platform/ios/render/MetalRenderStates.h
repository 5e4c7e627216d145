#pragma once

#include "base/render/IDepthStencilState.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IVertexDeclaration.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/VertexDeclarationDesc.h"
#include "platform/linux/metal/Metal.h"

#include <cstdint>
#include <memory>

class MetalRenderDevice;

// A vertex layout: the Metal descriptor shared with the device's cache and its id there.
class MetalVertexDeclaration : public IVertexDeclaration
{
public:
    MetalVertexDeclaration(const mtl::VertexDescriptor& descriptor, const VertexDeclarationDesc& desc, uint32_t id);

    // Each stream's attributes lie one after another in slot order; absent ones take no room.
    static std::unique_ptr<mtl::VertexDescriptor> createVertexDescriptor(const VertexDeclarationDesc& desc);
    static mtl::VertexFormat toMetalFormat(uint32_t format);

    uint32_t getStride(uint32_t stream) const override { return stream < MaxStreams ? m_strides[stream] : 0; }
    uint32_t getNumStreams() const override { return m_numStreams; }
    const mtl::VertexDescriptor& getDescriptor() const { return m_descriptor; }
    uint32_t getId() const { return m_id; }

private:
    static constexpr uint32_t MaxStreams = VertexDeclarationDesc::MaxStreams;
    const mtl::VertexDescriptor& m_descriptor;
    uint32_t m_numStreams;
    uint32_t m_strides[MaxStreams] = {};
    uint32_t m_id;
};

class MetalRasterizerState : public IRasterizerState
{
public:
    // Cull modes above 2 count as none.
    explicit MetalRasterizerState(const RasterizerStateDesc& desc);

    mtl::TriangleFillMode fillMode;
    mtl::CullMode cullMode;
    mtl::DepthClipMode depthClipMode;
    // In units of the depth buffer's format, from the description's smallest steps.
    float depthBias;
    float slopeScale;
    float biasClamp = 0.0f;
};

class MetalDepthStencilState : public IDepthStencilState
{
public:
    MetalDepthStencilState(const DepthStencilStateDesc& desc, mtl::Device& device);

    static mtl::CompareFunction toMetalCompare(uint32_t compare);
    const std::shared_ptr<mtl::DepthStencilState>& getState() const { return m_state; }

private:
    std::shared_ptr<mtl::DepthStencilState> m_state;
};
