#pragma once

#include "base/render/IBlendState.h"
#include "base/render/RenderStateDesc.h"
#include "platform/linux/metal/Metal.h"

#include <cstdint>
#include <memory>

// The Metal side of one blend description, made once per distinct description and kept by
// the device's blend cache.
struct MetalBlendDesc
{
    uint8_t blendingEnabled = 0;
    mtl::BlendFactor sourceColor = mtl::BlendFactor::One;
    mtl::BlendFactor destinationColor = mtl::BlendFactor::Zero;
    mtl::BlendFactor sourceAlpha = mtl::BlendFactor::One;
    mtl::BlendFactor destinationAlpha = mtl::BlendFactor::Zero;
    mtl::ColorWriteMask writeMask = mtl::ColorWriteMaskAll;
};

class MetalBlendState : public IBlendState
{
public:
    MetalBlendState(const MetalBlendDesc& desc, uint32_t id) : m_desc(desc), m_id(id) {}

    // Blend factors out of range count as Zero; blending is off only for exactly (One, Zero,
    // One, Zero).
    static std::unique_ptr<MetalBlendDesc> createMetalBlendDesc(const BlendStateDesc& desc);
    static mtl::BlendFactor toMetalFactor(uint32_t factor);

    const MetalBlendDesc& getDesc() const { return m_desc; }
    uint32_t getId() const { return m_id; }

private:
    MetalBlendDesc m_desc;
    uint32_t m_id;
};
