/*
 * Turns post-processing settings and render sizes into shader constants. The functions are
 * stateless: the kernel comes back as a vector, while the depth-of-field and obscurance terms are
 * written into the caller's struct.
 */
#include "engine/render/ScreenSpaceEffects.h"

#include "engine/render/PostFxSettings.h"

#include <cmath>

std::vector<float> ScreenSpaceEffects::computeGaussianWeights(uint32_t radius, float spread)
{
    std::vector<float> weights;
    // Written as a negated comparison so that a NaN spread is refused as well.
    if (radius > MaxKernelRadius || !(spread > 0.0f))
        return weights;
    const int32_t r = static_cast<int32_t>(radius);
    double sum = 0.0;
    std::vector<double> exact;
    for (int32_t i = -r; i <= r; ++i) {
        // The spread stands where sigma squared would. Radius 1 and spread 0.5 give 0.368, 1,
        // 0.368, which become 0.212, 0.576, 0.212 after the division.
        exact.push_back(std::exp(-double(i) * double(i) / (2.0 * double(spread))));
        sum += exact.back();
    }
    for (double w : exact)
        weights.push_back(static_cast<float>(w / sum));
    return weights;
}

void ScreenSpaceEffects::computeDofParams(const PostFxSettings& s, uint32_t width, uint32_t height, DofParams& out)
{
    const float d0 = s.dofBlendWeights[0];
    const float d1 = s.dofBlendWeights[1];
    const float d2 = s.dofBlendWeights[2];
    // Scale and bias form four ramps over t: from 1 to 0 on 0 to d0, from 1 to 0 on 1-d2-d1 to
    // 1-d2, from 1 to 0 on 1-d2 to 1, and the last one mirrored, rising to 1.
    out.lerpScale[0] = -1.0f / d0;
    out.lerpScale[1] = -1.0f / d1;
    out.lerpScale[2] = -1.0f / d2;
    out.lerpScale[3] = 1.0f / d2;
    out.lerpBias[0] = 1.0f;
    out.lerpBias[1] = (1.0f - d2) / d1;
    out.lerpBias[2] = 1.0f / d2;
    out.lerpBias[3] = (d2 - 1.0f) / d2;
    const float farRange = s.dofEndFarBlurDistance - s.dofStartFarBlurDistance;
    // As a line in distance, the first two terms give 0 at the start of the far blur and the full
    // far radius at its end.
    out.eqFar[0] = s.dofFarCocRadius / farRange;
    out.eqFar[1] = -s.dofStartFarBlurDistance * s.dofFarCocRadius / farRange;
    out.eqFar[2] = s.dofFarCocRadius / s.dofNearCocRadius;
    out.eqFar[3] = 0.0f;
    out.eqWorld[0] = -s.dofNearCocRadius / s.dofEndNearBlurDistance;
    out.eqWorld[1] = s.dofNearCocRadius;
    out.rowDelta[0] = 0.0f;
    out.rowDelta[1] = height != 0 ? 1.0f / float(height) : 0.0f;
    out.invRenderTargetSize[0] = width != 0 ? 1.0f / float(width) : 0.0f;
    out.invRenderTargetSize[1] = out.rowDelta[1];
}

void ScreenSpaceEffects::computeSaoParams(const float projection[16], uint32_t halfWidth, uint32_t halfHeight,
                                          const PostFxSettings& s, uint32_t quality, SaoParams& out)
{
    const float p00 = projection[0];
    const float p11 = projection[5];
    const float p02 = projection[8];
    const float p12 = projection[9];
    const float hw = float(halfWidth);
    const float hh = float(halfHeight);
    const float a = -2.0f / (hw * p00);
    const float b = -2.0f / (hh * p11);
    out.projectionInfo[0] = a;
    out.projectionInfo[1] = b;
    // Half a step is folded into the offset so that whole pixel coordinates refer to pixel
    // centres.
    out.projectionInfo[2] = (1.0f - p02) / p00 + a / 2.0f;
    out.projectionInfo[3] = (1.0f + p12) / p11 + b / 2.0f;
    // The mean of both axes' pixels per unit at depth 1: 960 x 540 with P00 = 1 and P11 = 1.778
    // gives 480.
    out.projectionScale = (hw * p00 + hh * p11) / 4.0f;
    out.radius = s.ssaoRadius;
    out.intensity = s.ssaoIntensity;
    out.numSamples = float(quality);
}
