#include "engine/render/PostFxSettings.h"

#include "engine/render/SceneRenderer.h"

#include <gtest/gtest.h>

namespace
{
bool isDefaultGrading(const ColorGradingParams& grading)
{
    const ColorGradingParams::Group* groups[] = {&grading.global, &grading.shadows, &grading.midtones,
                                                 &grading.highlights};
    for (const ColorGradingParams::Group* group : groups)
        for (const ColorGradingParams::Vector4* v : {&group->saturation, &group->contrast, &group->gamma, &group->gain})
            if (v->x != 1.0f || v->y != 1.0f || v->z != 1.0f || v->w != 1.0f)
                return false;
    return grading.shadowsMax == 0.18f && grading.highlightsMin == 0.51f;
}
} // namespace

TEST(PostFxSettingsTest, AMissingOrEmptyNameResetsTheColorGradingAndReportsAChange)
{
    struct Case
    {
        const char* a;
        const char* b;
    };
    const Case cases[] = {{nullptr, "b.xml"}, {"a.xml", nullptr}, {"", "b.xml"}, {"a.xml", ""}, {"", ""},
                          {nullptr, nullptr}};
    for (const Case& c : cases) {
        PostFxSettings settings;
        settings.colorGrading.midtones.gamma.y = 3.0f;
        settings.colorGrading.highlightsMin = 0.9f;
        EXPECT_TRUE(PostFxSettings::loadColorGrading(settings, c.a, c.b, 0.5f));
        EXPECT_TRUE(isDefaultGrading(settings.colorGrading));
        // Even when nothing differed.
        EXPECT_TRUE(PostFxSettings::loadColorGrading(settings, c.a, c.b, 0.5f));
    }
}

TEST(PostFxSettingsTest, TheSamePairAndWeightIsNoChange)
{
    PostFxSettings settings;
    EXPECT_TRUE(PostFxSettings::loadColorGrading(settings, "a.xml", "b.xml", 0.25f));
    EXPECT_FALSE(PostFxSettings::loadColorGrading(settings, "a.xml", "b.xml", 0.25f));
    EXPECT_TRUE(PostFxSettings::loadColorGrading(settings, "a.xml", "b.xml", 0.5f));
    EXPECT_TRUE(PostFxSettings::loadColorGrading(settings, "b.xml", "a.xml", 0.5f));
    EXPECT_EQ(settings.colorGradingNameA, "b.xml");
    EXPECT_EQ(settings.colorGradingBlend, 0.5f);
}

// A display takes the switches into the render context and uses up the changed flag.
TEST(PostFxSettingsTest, ARenderedDisplayTakesTheSwitchesAndClearsTheChangedFlag)
{
    SceneRenderer renderer(nullptr, nullptr, 25, 1.0f, 1.0f);
    EXPECT_EQ(renderer.postProcessingEnabled, 1);
    EXPECT_EQ(renderer.cloudRenderingEnabled, 1);
    EXPECT_EQ(renderer.postFxSettingsChanged, 0);
    renderer.postProcessingEnabled = 0;
    renderer.postFxSettingsChanged = 1;
    renderer.renderDisplay(nullptr, true);
    const RenderContext& context = renderer.getRenderContext();
    EXPECT_EQ(context.postProcessingEnabled, 0);
    EXPECT_EQ(context.cloudRenderingEnabled, 1);
    EXPECT_EQ(context.postFxSettingsChanged, 1);
    EXPECT_EQ(renderer.postFxSettingsChanged, 0);
    renderer.renderDisplay(nullptr, true);
    EXPECT_EQ(context.postFxSettingsChanged, 0);
}
