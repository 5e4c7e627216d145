/*
 * Translates the engine's blend description into Metal factors, a write mask and an enabled flag.
 * The factors go through one lookup table; the flag is decided from the engine's numbers, not from
 * the translated factors.
 */
#include "platform/ios/render/MetalBlendState.h"

namespace
{
// Indexed by the engine's factor number, so the order of the rows matters: 0 is One, 1 is Zero.
constexpr mtl::BlendFactor Factors[] = {
    mtl::BlendFactor::One,
    mtl::BlendFactor::Zero,
    mtl::BlendFactor::DestinationColor,
    mtl::BlendFactor::SourceColor,
    mtl::BlendFactor::OneMinusDestinationColor,
    mtl::BlendFactor::OneMinusSourceColor,
    mtl::BlendFactor::DestinationAlpha,
    mtl::BlendFactor::SourceAlpha,
    mtl::BlendFactor::OneMinusDestinationAlpha,
    mtl::BlendFactor::OneMinusSourceAlpha,
};
constexpr uint32_t NumFactors = sizeof(Factors) / sizeof(Factors[0]);
} // namespace

mtl::BlendFactor MetalBlendState::toMetalFactor(uint32_t factor)
{
    return factor < NumFactors ? Factors[factor] : mtl::BlendFactor::Zero;
}

std::unique_ptr<MetalBlendDesc> MetalBlendState::createMetalBlendDesc(const BlendStateDesc& desc)
{
    auto result = std::make_unique<MetalBlendDesc>();
    result->sourceColor = toMetalFactor(desc.srcColor);
    result->destinationColor = toMetalFactor(desc.dstColor);
    result->sourceAlpha = toMetalFactor(desc.srcAlpha);
    result->destinationAlpha = toMetalFactor(desc.dstAlpha);
    result->writeMask = (desc.writeRed != 0 ? mtl::ColorWriteMaskRed : 0) |
                        (desc.writeGreen != 0 ? mtl::ColorWriteMaskGreen : 0) |
                        (desc.writeBlue != 0 ? mtl::ColorWriteMaskBlue : 0) |
                        (desc.writeAlpha != 0 ? mtl::ColorWriteMaskAlpha : 0);
    // Numbers 0, 1, 0, 1 mean One, Zero, One, Zero: the source simply replaces the destination,
    // which needs no blending. A destination factor of 12 also translates to Zero but leaves
    // blending enabled.
    const bool off = desc.srcColor == 0 && desc.dstColor == 1 && desc.srcAlpha == 0 && desc.dstAlpha == 1;
    result->blendingEnabled = off ? 0 : 1;
    return result;
}
