/*
 * Checks how PostFxSettings reads, blends and resets its colour grading, which tuning values it
 * starts with, and how a rendered display hands the post-processing switches to the render
 * context. The blending tests generate XML with distinctGradingFile, serve it from a temporary
 * folder, and compare the blended result bit for bit with readText of the same text.
 * setColorGradingSettings returns whether the request counts as a change, so calls on one settings
 * object depend on the pair and weight passed just before. isDefaultGrading recognises the reset
 * state that missing names and unreadable files lead to.
 */
#include "engine/render/PostFxSettings.h"

#include "base/xml/DomXMLFile.h"
#include "engine/render/SceneRenderer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include "engine/scene/Camera.h"
#include "engine/scene/TransformGroup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    // Null and empty are tried on either side and on both, since one absent name is enough to drop
    // the whole blend.
    const Case cases[] = {{nullptr, "b.xml"}, {"a.xml", nullptr}, {"", "b.xml"}, {"a.xml", ""}, {"", ""},
                          {nullptr, nullptr}};
    for (const Case& c : cases) {
        PostFxSettings settings;
        // Two values are spoiled first, one inside a group and one bound, because a fresh object
        // already holds the defaults and would pass without any reset.
        settings.colorGrading.midtones.gamma.y = 3.0f;
        settings.colorGrading.highlightsMin = 0.9f;
        EXPECT_TRUE(settings.setColorGradingSettings(c.a, c.b, 0.5f));
        EXPECT_TRUE(isDefaultGrading(settings.colorGrading));
        // Even when nothing differed.
        EXPECT_TRUE(settings.setColorGradingSettings(c.a, c.b, 0.5f));
    }
}

// No file is served here: the return value follows from the names and the weight, whatever can be
// read. The order of the names counts too, as the weight belongs to the first one. Swapping them
// at 0.5 is therefore a change, although both files weigh the same there.
TEST(PostFxSettingsTest, TheSamePairAndWeightIsNoChange)
{
    PostFxSettings settings;
    EXPECT_TRUE(settings.setColorGradingSettings("a.xml", "b.xml", 0.25f));
    EXPECT_FALSE(settings.setColorGradingSettings("a.xml", "b.xml", 0.25f));
    EXPECT_TRUE(settings.setColorGradingSettings("a.xml", "b.xml", 0.5f));
    EXPECT_TRUE(settings.setColorGradingSettings("b.xml", "a.xml", 0.5f));
    EXPECT_EQ(settings.colorGradingNameA, "b.xml");
    EXPECT_EQ(settings.colorGradingBlend, 0.5f);
}

// A display takes the switches into the render context and uses up the changed flag.
TEST(PostFxSettingsTest, ARenderedDisplayTakesTheSwitchesAndClearsTheChangedFlag)
{
    SceneRenderer renderer(nullptr, nullptr, 25, 1.0f, 1.0f);
    // Only a display with a scene renders.
    TransformGroup root("RootNode");
    Camera camera("camera", false, 1.0f, 0.1f, 100.0f, 1.0f);
    renderer.setRootNode(&root);
    renderer.setCamera(&camera);
    EXPECT_EQ(renderer.postProcessingEnabled, 1);
    EXPECT_EQ(renderer.cloudRenderingEnabled, 1);
    EXPECT_EQ(renderer.postFxSettingsChanged, 0);
    renderer.postProcessingEnabled = 0;
    // Raised by hand, so that the two displays below can show it being passed on once and then
    // dropped.
    renderer.postFxSettingsChanged = 1;
    renderer.renderDisplay(nullptr, true);
    // Held by reference, so the checks after the second display read the context's new state and
    // not a copy from the first.
    const RenderContext& context = renderer.getRenderContext();
    EXPECT_EQ(context.postProcessingEnabled, 0);
    EXPECT_EQ(context.cloudRenderingEnabled, 1);
    EXPECT_EQ(context.postFxSettingsChanged, 1);
    EXPECT_EQ(renderer.postFxSettingsChanged, 0);
    // Nothing raised the flag again, so this display must overwrite the 1 left in the context with
    // 0; otherwise its readers would see a change on each display.
    renderer.renderDisplay(nullptr, true);
    EXPECT_EQ(context.postFxSettingsChanged, 0);
    // The root node is declared after the renderer and so is destroyed before it; detaching it
    // keeps the renderer from holding a dead node.
    renderer.setRootNode(nullptr);
}

namespace
{
// A colour-grading file whose every value differs: group g, value v, component c holds
// g + v / 10 + c / 100 (the scale c = 3).
std::string distinctGradingFile(float offset)
{
    // The order of both name lists fixes the numbers: midtones is group 2 and gamma is value 2, so
    // with offset 0 the element gets rgb 2.2 2.21 2.22 and scale 2.23. A value read into the wrong
    // field therefore shows up as a wrong number.
    const char* groups[] = {"global", "shadows", "midtones", "highlights"};
    const char* values[] = {"saturation", "contrast", "gamma", "gain"};
    // std::to_string writes six decimals, so a parsed number can differ in its last bits from the
    // float computed here. Bitwise checks therefore take their expected values from readText of
    // the same text.
    std::string xml = "<colorGrading shadowsMaxLuminance=\"" + std::to_string(0.1f + offset) +
                      "\" highlightsMinLuminance=\"" + std::to_string(0.7f + offset) + "\">\n";
    for (int g = 0; g < 4; ++g) {
        xml += std::string("  <") + groups[g] + ">\n";
        for (int v = 0; v < 4; ++v) {
            const float base = static_cast<float>(g) + static_cast<float>(v) / 10.0f + offset;
            xml += std::string("    <") + values[v] + " rgb=\"" + std::to_string(base) + " " +
                   std::to_string(base + 0.01f) + " " + std::to_string(base + 0.02f) + "\" scale=\"" +
                   std::to_string(base + 0.03f) + "\"/>\n";
        }
        xml += std::string("  </") + groups[g] + ">\n";
    }
    return xml + "</colorGrading>\n";
}

ColorGradingParams readText(const std::string& xml)
{
    DomXMLFile file;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(file.loadFromMemory(xml.data(), xml.size(), "grading", true, false));
    ColorGradingParams params;
    PostFxSettings::readColorGrading(file, params);
    return params;
}

// Stricter than comparing floats: a rounding error in the last bit fails, and so would 0 against
// -0. It relies on data() giving NumFloats floats in a row.
void expectSameBits(const ColorGradingParams& a, const ColorGradingParams& b)
{
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * ColorGradingParams::NumFloats), 0);
}
} // namespace

TEST(PostFxSettingsTest, DefaultsAreTheTuningTable)
{
    const PostFxSettings s;
    struct Case
    {
        const char* name;
        float value, expected;
    };
    // Expected values are the same float literals, so exact equality is right. The name goes into
    // the failure message, as the loop line alone would not tell which row failed.
    const Case cases[] = {
        {"minLuminance", s.minLuminance, 0.3f},
        {"maxLuminance", s.maxLuminance, 0.3f},
        {"exposureTau", s.exposureTau, 2.1f},
        {"bloomMaskThreshold", s.bloomMaskThreshold, 2.0f},
        {"unusedBloomValue", s.unusedBloomValue, 1.0f},
        {"dofStartFarBlurDistance", s.dofStartFarBlurDistance, 1000.0f},
        {"filmSlope", s.filmSlope, 0.88f},
        {"filmToe", s.filmToe, 0.55f},
        {"filmShoulder", s.filmShoulder, 0.26f},
        {"filmBlackClip", s.filmBlackClip, 0.0f},
        {"filmWhiteClip", s.filmWhiteClip, 0.04f},
        {"cloudTypeRangeFrom", s.cloudTypeRangeFrom, 0.4f},
        {"cloudTypeRangeTo", s.cloudTypeRangeTo, 0.7f},
        {"globalCloudCoverage", s.globalCloudCoverage, 0.5f},
        {"coverageScaling", s.coverageScaling, 2.86769664e-05f},
        {"ssaoRadius", s.ssaoRadius, 0.7f},
        {"ssaoIntensity", s.ssaoIntensity, 0.55f},
        {"atmosphereCornetteAsymmetry", s.atmosphereCornetteAsymmetry, 0.1f},
        {"fogPlaneHeight", s.fogPlaneHeight, 200.0f},
        {"extraterrestrialScale", s.extraterrestrialScale, 3.2f},
        {"cloudAbsorptionCoeff", s.cloudAbsorptionCoeff, 0.1f},
        {"volumetricCloudWindDirection y", s.volumetricCloudWindDirection[1], 1.0f},
        {"moonSizeScale", s.moonSizeScale, 30.0f},
        {"sunBrightnessScale", s.sunBrightnessScale, 0.08f},
        {"sunSizeScale", s.sunSizeScale, 6500.0f},
        {"sunIsPrimary", s.sunIsPrimary, 1.0f},
        {"cloudNoiseVelocity", s.cloudNoiseVelocity, 10.0f},
        {"cirrusDensityScaling", s.cirrusDensityScaling, 0.05f},
        {"sceneMaxBrightnessNits", s.sceneMaxBrightnessNits, 100.0f},
        {"colorGradingBlend", s.colorGradingBlend, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_TRUE(isDefaultGrading(s.colorGrading));
    EXPECT_TRUE(isDefaultGrading(s.colorGradingA));
    EXPECT_TRUE(isDefaultGrading(s.colorGradingB));
}

// Stops are powers of two around the key: 0.18 / 4 = 0.045 and 0.18 * 4 = 0.72. With these
// arguments minLuminance ends up as the larger of the two numbers.
TEST(PostFxSettingsTest, ExposureRangeSetsTheLimitsStopsFromTheKey)
{
    PostFxSettings s;
    s.setExposureRange(0.18f, 2.0f, -2.0f);
    EXPECT_FLOAT_EQ(s.exposureKeyValue, 0.18f);
    EXPECT_FLOAT_EQ(s.maxLuminance, 0.045f);
    EXPECT_FLOAT_EQ(s.minLuminance, 0.72f);
}

TEST(PostFxSettingsTest, ReadsEveryValueAndDefaultsWhatIsMissing)
{
    const ColorGradingParams full = readText(distinctGradingFile(0.0f));
    EXPECT_FLOAT_EQ(full.shadowsMax, 0.1f);
    EXPECT_FLOAT_EQ(full.highlightsMin, 0.7f);
    EXPECT_FLOAT_EQ(full.midtones.gamma.x, 2.2f);
    EXPECT_FLOAT_EQ(full.midtones.gamma.z, 2.22f);
    EXPECT_FLOAT_EQ(full.highlights.gain.w, 3.33f);
    EXPECT_FLOAT_EQ(full.global.saturation.y, 0.01f);

    struct Case
    {
        const char* name;
        const char* xml;
        ColorGradingParams::Vector4 globalSaturation;
        float shadowsMax, highlightsMin;
    };
    // Whatever the text leaves out becomes 1, component by component: rgb "0.2 0.3" gives x and y
    // and leaves z and w at 1. A missing luminance bound also reads as 1, not as the 0.18 or 0.51
    // of a reset.
    const Case cases[] = {
        {"only a scale", "<colorGrading><global><saturation scale=\"0.5\"/></global></colorGrading>",
         {1, 1, 1, 0.5f}, 1.0f, 1.0f},
        {"two numbers keep the third", "<colorGrading><global><saturation rgb=\"0.2 0.3\"/></global></colorGrading>",
         {0.2f, 0.3f, 1, 1}, 1.0f, 1.0f},
        {"no numbers at all", "<colorGrading><global><saturation rgb=\"none\"/></global></colorGrading>",
         {1, 1, 1, 1}, 1.0f, 1.0f},
        {"one luminance bound", "<colorGrading shadowsMaxLuminance=\"0.25\"/>", {1, 1, 1, 1}, 0.25f, 1.0f},
    };
    for (const Case& c : cases) {
        const ColorGradingParams p = readText(c.xml);
        EXPECT_EQ(p.global.saturation.x, c.globalSaturation.x) << c.name;
        EXPECT_EQ(p.global.saturation.y, c.globalSaturation.y) << c.name;
        EXPECT_EQ(p.global.saturation.z, c.globalSaturation.z) << c.name;
        EXPECT_EQ(p.global.saturation.w, c.globalSaturation.w) << c.name;
        EXPECT_EQ(p.shadowsMax, c.shadowsMax) << c.name;
        EXPECT_EQ(p.highlightsMin, c.highlightsMin) << c.name;
        // None of the texts mentions the highlights group, so this covers a group that is absent
        // as a whole.
        EXPECT_EQ(p.highlights.gain.w, 1.0f) << c.name;
    }
}

TEST(PostFxSettingsTest, BlendsTwoFilesExactlyAtTheEnds)
{
    test::ServedFolder folder;
    folder.write("a.xml", distinctGradingFile(0.0f));
    folder.write("b.xml", distinctGradingFile(0.5f));
    const ColorGradingParams a = readText(distinctGradingFile(0.0f));
    const ColorGradingParams b = readText(distinctGradingFile(0.5f));
    const std::string pathA = folder.file("a.xml"), pathB = folder.file("b.xml");

    PostFxSettings s;
    // The factor is the weight of the first file: 1 gives A, 0 gives B, and 0.25 gives 0.25 * 0.7
    // + 0.75 * 1.2 = 1.075 for highlightsMin. At the ends the result must match to the bit, which
    // leaves no room for rounding in the blend.
    EXPECT_TRUE(s.setColorGradingSettings(pathA.c_str(), pathB.c_str(), 1.0f));
    expectSameBits(s.colorGrading, a);
    EXPECT_TRUE(s.setColorGradingSettings(pathA.c_str(), pathB.c_str(), 0.0f));
    expectSameBits(s.colorGrading, b);
    EXPECT_TRUE(s.setColorGradingSettings(pathA.c_str(), pathB.c_str(), 0.25f));
    EXPECT_FLOAT_EQ(s.colorGrading.highlightsMin, 0.25f * 0.7f + 0.75f * 1.2f);
    EXPECT_FALSE(s.setColorGradingSettings(pathA.c_str(), pathB.c_str(), 0.25f));

    // A file blended with itself is that file at any factor.
    for (const float factor : {0.0f, 0.3f, 0.77f, 1.0f}) {
        // A new object per factor, so that no earlier pair or weight takes part in the result.
        PostFxSettings self;
        EXPECT_TRUE(self.setColorGradingSettings(pathB.c_str(), pathB.c_str(), factor));
        expectSameBits(self.colorGrading, b);
    }
    // Swapping the names reuses what was read for each.
    EXPECT_TRUE(s.setColorGradingSettings(pathB.c_str(), pathA.c_str(), 1.0f));
    expectSameBits(s.colorGrading, b);
    expectSameBits(s.colorGradingB, a);
}

TEST(PostFxSettingsTest, AnUnreadableFileIsReportedAndKeepsItsSlot)
{
    test::ServedFolder folder;
    folder.write("a.xml", distinctGradingFile(0.0f));
    // The elements are never closed, so the parser rejects the text as a whole.
    folder.write("broken.xml", "<colorGrading><global>");
    const std::string pathA = folder.file("a.xml");
    const ColorGradingParams a = readText(distinctGradingFile(0.0f));

    PostFxSettings s;
    test::LogCapture log;
    // A failed second file still counts as a change, and at weight 1 the result is exactly the
    // first file. The second slot was never filled, so it still holds the defaults.
    EXPECT_TRUE(s.setColorGradingSettings(pathA.c_str(), folder.file("broken.xml").c_str(), 1.0f));
    EXPECT_FALSE(log.errors.empty());
    expectSameBits(s.colorGrading, a);
    EXPECT_TRUE(isDefaultGrading(s.colorGradingB));
    log.clear();
    // Weight 0 makes the second slot the whole result, which shows that two failed reads in a row
    // have left its defaults in place.
    EXPECT_TRUE(s.setColorGradingSettings(pathA.c_str(), folder.file("missing.xml").c_str(), 0.0f));
    EXPECT_TRUE(isDefaultGrading(s.colorGrading));
}
