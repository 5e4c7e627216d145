// The constants of the screen-space effects: the blur kernel (checked against ImageMagick's
// Gaussian kernel), the depth-of-field equations and the obscurance projection terms.
#include "engine/render/ScreenSpaceEffects.h"
#include "engine/render/PostFxSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Column sums of ImageMagick's two-dimensional Gaussian:{r}x{sigma} kernel, which is the
// normalised one-dimensional kernel.
std::vector<double> imageMagickColumnSums(uint32_t radius, double sigma)
{
    std::ostringstream command;
    // The default six digits would round a sigma such as 1.73205081, and the weights are compared
    // to within 1e-6.
    command.precision(9);
    // The image is a throwaway canvas and is discarded; only the printed kernel matters, and the
    // redirection captures it from the error stream.
    command << "convert xc: -define morphology:showkernel=1 -morphology Convolve:0 'Gaussian:" << radius << "x"
            << sigma << "' null: 2>&1";
    const std::string out = test::runCommand(command.str());
    std::vector<double> sums(2 * radius + 1, 0.0);
    std::istringstream lines(out);
    std::string line;
    uint32_t rows = 0;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        // Kernel rows have the form "index: values". The heading also contains a colon, so it is
        // recognised by its word.
        if (colon == std::string::npos || line.find("Kernel") != std::string::npos)
            continue;
        std::istringstream values(line.substr(colon + 1));
        double v = 0.0;
        uint32_t column = 0;
        // The two-dimensional weight is g(x)g(y), and g(y) sums to 1 down a column, so what
        // remains is g(x).
        while (values >> v && column < sums.size())
            sums[column++] += v;
        // Only complete rows are counted, so a change in the tool's output format shows up in the
        // row check below.
        if (column == sums.size())
            ++rows;
    }
    EXPECT_EQ(rows, 2 * radius + 1) << out;
    return sums;
}
} // namespace

TEST(ScreenSpaceEffectsTest, GaussianOfRadiusThreeIsNormalisedAndSymmetric)
{
    // The second argument acts as the variance, not as sigma: the tap next to the centre is exp(-1
    // / (2 * 3)) = 0.8465 of it, which is 0.203185 / 0.240035.
    const std::vector<float> w = ScreenSpaceEffects::computeGaussianWeights(3, 3.0f);
    ASSERT_EQ(w.size(), 7u);
    const float expected[] = {0.053559f, 0.123238f, 0.203185f, 0.240035f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(w[i], expected[i], 1e-6f) << i;
        EXPECT_EQ(w[i], w[6 - i]) << i;
    }
    // The double start value makes the sum run in double precision.
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-6);

    // A zero or NaN variance and an excessive radius give an empty result, while radius 0 is valid
    // and gives the single weight 1.
    EXPECT_TRUE(ScreenSpaceEffects::computeGaussianWeights(3, 0.0f).empty());
    EXPECT_TRUE(ScreenSpaceEffects::computeGaussianWeights(3, std::nanf("")).empty());
    EXPECT_TRUE(ScreenSpaceEffects::computeGaussianWeights(100000, 3.0f).empty());
    EXPECT_EQ(ScreenSpaceEffects::computeGaussianWeights(0, 1.0f), std::vector<float>{1.0f});
}

TEST(ScreenSpaceEffectsTest, GaussianEqualsImageMagicksKernel)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    for (uint32_t radius : {3u, 4u, 5u}) {
        const std::vector<float> ours = ScreenSpaceEffects::computeGaussianWeights(radius, float(radius));
        // The tool expects sigma, hence the square root of the variance passed above.
        const std::vector<double> theirs = imageMagickColumnSums(radius, std::sqrt(double(radius)));
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i], theirs[i], 1e-6) << "radius " << radius << " tap " << i;
    }
}

TEST(ScreenSpaceEffectsTest, DepthOfFieldEquations)
{
    PostFxSettings settings;
    for (float& w : settings.dofBlendWeights)
        w = 1.0f / 3.0f;
    settings.dofNearCocRadius = 0.8f;
    settings.dofEndNearBlurDistance = 2.0f;
    settings.dofFarCocRadius = 0.4f;
    settings.dofStartFarBlurDistance = 1000.0f;
    settings.dofEndFarBlurDistance = 1400.0f;
    ScreenSpaceEffects::DofParams p{};
    ScreenSpaceEffects::computeDofParams(settings, 1280, 720, p);
    // With weights of one third, the first three ramps fall from 1 to 0 over successive thirds:
    // -3t + 1 reaches 0 at 1/3, -3t + 2 at 2/3 and -3t + 3 at 1. The fourth, 3t - 2, rises from 0
    // to 1 over the last third.
    const float scale[] = {-3.0f, -3.0f, -3.0f, 3.0f};
    const float bias[] = {1.0f, 2.0f, 3.0f, -2.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(p.lerpScale[i], scale[i], 1e-5f) << i;
        EXPECT_NEAR(p.lerpBias[i], bias[i], 1e-5f) << i;
    }
    // The far blur is linear in distance: 0.001 * d - 1 is 0 at 1000 and reaches the radius 0.4 at
    // 1400.
    EXPECT_FLOAT_EQ(p.eqFar[0], 0.4f / 400.0f);
    EXPECT_FLOAT_EQ(p.eqFar[1], -1000.0f * 0.4f / 400.0f);
    EXPECT_FLOAT_EQ(p.eqFar[2], 0.5f);
    // The near blur falls from 0.8 at distance 0 to 0 at 2, a slope of -0.8 / 2.
    EXPECT_FLOAT_EQ(p.eqWorld[0], -0.4f);
    EXPECT_FLOAT_EQ(p.eqWorld[1], 0.8f);
    EXPECT_FLOAT_EQ(p.rowDelta[1], 1.0f / 720.0f);
    EXPECT_FLOAT_EQ(p.invRenderTargetSize[0], 1.0f / 1280.0f);
    // Padding or a new field would change the size and stop the build here.
    static_assert(sizeof(ScreenSpaceEffects::DofParams) == 72);
}

TEST(ScreenSpaceEffectsTest, ObscuranceProjectionTerms)
{
    struct Case
    {
        float p02;
        float p12;
        float info[4];
    };
    // The off-centre terms sit in elements 8 and 9.
    const Case cases[] = {{0.0f, 0.0f, {-0.00625f, -0.0055556f, 1.996875f, 0.9972222f}},
                          {0.1f, -0.2f, {-0.00625f, -0.0055556f, 1.796875f, 0.7972222f}}};
    PostFxSettings settings;
    settings.ssaoRadius = 0.7f;
    settings.ssaoIntensity = 0.55f;
    for (const Case& c : cases) {
        float projection[16] = {};
        projection[0] = 0.5f;
        projection[5] = 1.0f;
        projection[8] = c.p02;
        projection[9] = c.p12;
        projection[10] = -1.0f;
        projection[11] = -1.0f;
        ScreenSpaceEffects::SaoParams p{};
        // The first two terms are -2 / (640 * 0.5) and -2 / (360 * 1). The others are (1 - p02) /
        // 0.5 and (1 + p12) / 1, each shifted by half a pixel step: in the second case 1.8 -
        // 0.003125 = 1.796875 and 0.8 - 0.0027778 = 0.7972222. The two off-centre terms enter with
        // opposite signs.
        ScreenSpaceEffects::computeSaoParams(projection, 640, 360, settings, 3, p);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(p.projectionInfo[i], c.info[i], 1e-6f) << i;
        EXPECT_FLOAT_EQ(p.projectionScale, 170.0f);
        EXPECT_FLOAT_EQ(p.radius, 0.7f);
        EXPECT_FLOAT_EQ(p.intensity, 0.55f);
        EXPECT_FLOAT_EQ(p.numSamples, 3.0f);
    }
    // Eight floats: the four projection terms and the four scalars checked above, with no room for
    // padding.
    static_assert(sizeof(ScreenSpaceEffects::SaoParams) == 32);
}
