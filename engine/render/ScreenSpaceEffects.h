#pragma once

#include <cstdint>
#include <vector>

struct PostFxSettings;

// The constants of the screen-space effects of the post-processing renderer: the blur
// kernel, the near-field depth-of-field equations and the obscurance projection terms.
namespace ScreenSpaceEffects
{
// exp(-i^2 / (2 spread)) for i = -radius ... radius, divided by their sum. Empty when the
// radius is past MaxKernelRadius or the spread is not positive.
static constexpr uint32_t MaxKernelRadius = 64;
std::vector<float> computeGaussianWeights(uint32_t radius, float spread);

// "DofParams" in its packed order.
struct DofParams
{
    float lerpScale[4];
    float lerpBias[4];
    float eqFar[4];
    float eqWorld[2];
    float rowDelta[2];
    float invRenderTargetSize[2];
};
void computeDofParams(const PostFxSettings& settings, uint32_t width, uint32_t height, DofParams& out);

// "SaoParams" in its packed order.
struct SaoParams
{
    float projectionInfo[4];
    float projectionScale;
    float radius;
    float intensity;
    float numSamples;
};
// The projection's P00, P11 and off-centre terms P02 and P12 (elements 0, 5, 8 and 9 of a
// row-vector matrix) and the half-resolution size.
void computeSaoParams(const float projection[16], uint32_t halfWidth, uint32_t halfHeight,
                      const PostFxSettings& settings, uint32_t quality, SaoParams& out);
} // namespace ScreenSpaceEffects
