/*
 * Checks the script functions for the hardware profile and the post effects by calling them from
 * Lua and then reading the engine's own records, so a getter and setter that agree on the wrong
 * field are still caught. Profile setters also re-pick the nearest performance class, which is
 * compared with a separate Python model fed with the same steps. Post effect setters write the
 * renderer's settings, and some of them also mark those settings as changed. The state is shared
 * within a test, so the tests put it back to defaults where a case depends on its starting point.
 * The last test runs without the engine fixture to cover the case of no renderer.
 */
#include "engine/app/GraphicsSettingsScriptFunctions.h"

#include "tests/engine/app/RunningEngine.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Adds to the running engine ways to compare whole records, so that a test can show that a refused
// call left them alone.
class GraphicsSettingsScriptFunctionsTest : public test::RunningEngineTest
{
public:
    // Everything the profile prints, its class and custom state included.
    static std::string printedProfile()
    {
        test::LogCapture log;
        // The profile is read through its log output, so the comparison covers what print writes,
        // and the capture must exist before the call.
        profile().print();
        std::string text;
        for (const std::string& line : log.infos)
            text += line;
        return text;
    }
    // The floats run without gaps from the bloom threshold to the overlay brightness.
    static bool sameValues(const PostFxSettings& a, const PostFxSettings& b)
    {
        // Copies the bytes of the whole run of floats, from the first field to one past the last.
        // This relies on the declaration order in PostFxSettings: a float moved out of the run is
        // no longer compared. Being a byte comparison, it also tells 0 from -0 and treats equal
        // NaN bits as equal.
        const auto floats = [](const PostFxSettings& s) {
            const char* first = reinterpret_cast<const char*>(&s.bloomMaskThreshold);
            return std::string(first, reinterpret_cast<const char*>(&s.overlayMaxBrightnessNits + 1) - first);
        };
        // The fields outside that run are compared by name, so a new field outside it has to be
        // added here to be covered.
        return a.minLuminance == b.minLuminance && a.maxLuminance == b.maxLuminance &&
               a.exposureTau == b.exposureTau && a.exposureKeyValue == b.exposureKeyValue &&
               a.resetAutoExposure == b.resetAutoExposure && floats(a) == floats(b) &&
               a.colorGradingNameA == b.colorGradingNameA && a.colorGradingNameB == b.colorGradingNameB &&
               a.colorGradingBlend == b.colorGradingBlend;
    }
    // Joins the class name and the custom flag as in 'High false', the form in which the Python
    // model prints its answers.
    std::string performanceClass() { return text("select(1, getPerformanceClass())") + " " +
                                            text("select(2, getPerformanceClass())"); }
};

// The preset table, the weighted distance and the re-pick after a setter, written from the
// profile's description rather than from its code; single precision as the profile stores.
const char* const DistanceModel = R"PY(
import struct, sys
def f32(v): return struct.unpack('f', struct.pack('f', float(v)))[0]
# name: (kind, Low, Medium, High, Very High, weight); kind f float, u unsigned, b bool
rows = [
 ('viewDistanceCoeff','f',.75,.75,1,1,1), ('lodDistanceCoeff','f',.75,.75,1,1,1),
 ('terrainLODDistanceCoeff','f',.75,.75,1,1,1), ('foliageViewDistanceCoeff','f',.75,.9,1,1.1,1),
 ('minFoliageGridDistanceCoeff','f',1,1,1,1.1,1), ('volumeMeshTessellationCoeff','f',1.5,1.5,1.5,1.5,1),
 ('tyreTracksSegmentsCoeff','f',.5,.5,.5,.5,1), ('shadowQuality','f',0,.8,1,1,1),
 ('hasShadowFocusBox','b',0,0,0,0,1), ('shadowMapSize','u',2048,2048,2048,2048,1/2048),
 ('shadowMapFilterSize','u',4,4,4,4,1/8), ('maxNumShadowLights','u',1,1,1,1,1/4),
 ('shaderQuality','u',0,0,0,1,1/4), ('textureResolution','u',1,1,1,1,1), ('filterTrilinear','b',0,0,1,1,1),
 ('filterAnisotropy','u',0,0,0,2,1/16), ('maxNumOfReflectionPlanes','u',3,3,3,3,1/4),
 ('reflectionMapRatio','f',0,0,0,0,1), ('hasTerrainNormalMapping','b',0,1,1,1,1), ('msaa','u',1,1,1,1,1/16),
 ('maxNumLights','u',32,32,32,32,1/1024), ('ssaoQuality','u',0,0,0,0,1), ('bloomQuality','u',0,0,3,4,1),
 ('useDoF','b',0,0,0,0,1), ('textureStreaming','b',0,0,0,0,1), ('envMapBlending','b',0,0,0,0,1),
 ('cloudQuality','u',0,0,0,0,1), ('halfResolutionDoF','b',0,0,0,0,1), ('ssaoResolutionScaling','f',.5,.5,.5,.5,1),
]
names = ['Low', 'Medium', 'High', 'Very High']
setters = {'setViewDistanceCoeff':['viewDistanceCoeff'], 'setLODDistanceCoeff':['lodDistanceCoeff'],
 'setTerrainLODDistanceCoeff':['terrainLODDistanceCoeff'],
 'setFoliageViewDistanceCoeff':['foliageViewDistanceCoeff','minFoliageGridDistanceCoeff'],
 'setShadowQuality':['shadowQuality'], 'setHasTerrainNormalMapping':['hasTerrainNormalMapping'],
 'setBloomQuality':['bloomQuality'], 'setShaderQuality':['shaderQuality'], 'setFilterAnisotropy':['filterAnisotropy'],
 'setMSAA':['msaa'], 'setFilterTrilinear':['filterTrilinear'], 'setShadowMapSize':['shadowMapSize']}
def preset(c): return {r[0]: f32(r[2 + c]) for r in rows}
def distance(s, c):
    p = preset(c)
    return sum(abs(s[r[0]] - p[r[0]]) * r[6] for r in rows)
for line in sys.stdin.read().split('\n'):
    if not line: continue
    parts = line.split(';')
    cls = names.index(parts[0]); custom = False
    s = preset(cls); s['minFoliageGridDistanceCoeff'] = f32(1.1)
    for step in parts[1:]:
        name, value = step.split('=')
        v = {'true': 1, 'false': 0}.get(value)
        v = f32(value) if v is None else v
        if name == 'setMSAA' and v == 0: v = 1
        if name == 'setShaderQuality' and v > 3: continue
        if s[setters[name][0]] == v: continue
        for field in setters[name]: s[field] = v
        best = 0; bestDistance = distance(s, 0)
        for c in (1, 2, 3):
            d = distance(s, c)
            if d < bestDistance: best, bestDistance = c, d
        cls = best; custom = bestDistance > 0.0001
    print(names[cls] + ' ' + ('true' if custom else 'false'))
)PY";
} // namespace

TEST_F(GraphicsSettingsScriptFunctionsTest, ProfileFunctionsGoThroughTheProfileSetters)
{
    // A reference to the live record, so the checks below see what the scripts change.
    const HardwareScalability::Settings& s = profile().settings;
    ASSERT_TRUE(run("setPerformanceClass('High')"));
    // A shader quality of 7 is refused as a whole: the value stays at the 0 of the High preset,
    // and the class is not marked as custom.
    ASSERT_TRUE(run("setShaderQuality(7)"));
    EXPECT_EQ(s.shaderQuality, 0u);
    EXPECT_EQ(performanceClass(), "High false");
    // Zero samples are stored as 1, so the getter does not give back the argument.
    ASSERT_TRUE(run("setMSAA(0)"));
    EXPECT_EQ(number("getMSAA()"), 1.0);
    // One setter writes two fields, the foliage view distance and the minimum grid distance, which
    // is why it is missing from the table of single pairs in the next test.
    ASSERT_TRUE(run("setFoliageViewDistanceCoeff(0.5)"));
    EXPECT_EQ(s.minFoliageGridDistanceCoeff, 0.5f);
    EXPECT_EQ(number("getFoliageViewDistanceCoeff()"), 0.5);

    struct Case
    {
        const char* name;
        const char* expected;
    };
    // Names are matched without regard to case. Both 'auto' and the empty name choose the
    // automatic class, which is Medium in this environment. Picking a class also clears the custom
    // flag that the setters above may have raised.
    const Case classes[] = {{"very high", "Very High false"}, {"LOW", "Low false"}, {"auto", "Medium false"},
                            {"", "Medium false"}, {"High", "High false"}};
    for (const Case& c : classes) {
        ASSERT_TRUE(run(std::string("setPerformanceClass('") + c.name + "')"));
        EXPECT_EQ(performanceClass(), c.expected) << c.name;
    }
    EXPECT_EQ(text("getAutoPerformanceClass()"), "Medium"); // no device name
    EXPECT_TRUE(isTrue("getNeoMode() == false and getHdrAvailable() == false and get4kAvailable() == false and "
                       "is4kVideoMode() == false"));
    // Here too case does not matter, and the getter answers with the canonical spelling. '720p' is
    // not kept: it reads back as 1080p, even though Docked was set just before.
    const Case discrete[] = {{"1440p", "1440p"}, {"docked", "Docked"}, {"720p", "1080p"}, {"Handheld", "Handheld"}};
    for (const Case& c : discrete) {
        ASSERT_TRUE(run(std::string("setDiscretePerformanceSetting('") + c.name + "')"));
        EXPECT_EQ(text("getDiscretePerformanceSetting()"), c.expected) << c.name;
    }
}

// Each setter reaches its own setting: the getter reads it back and the record holds it.
TEST_F(GraphicsSettingsScriptFunctionsTest, EachProfilePairReachesItsSetting)
{
    using Settings = HardwareScalability::Settings;
    // The member pointer lets one loop check the stored field as well as the getter.
    struct FloatCase
    {
        const char* setter;
        const char* getter;
        float Settings::*field;
    };
    // The strings must match the registered script names letter for letter, also where a setter
    // and its getter are spelled differently.
    const FloatCase floats[] = {
        {"setProfileUiResolutionScaling", "getProfileUiResolutionScaling", &Settings::uiResolutionScaling},
        {"setProfile3dResolutionScaling", "getProfile3dResolutionScaling", &Settings::resolutionScaling3d},
        {"setShadowQuality", "getShadowQuality", &Settings::shadowQuality},
        {"setReflectionMapRatio", "getReflectionMapRatio", &Settings::reflectionMapRatio},
        {"setViewDistanceCoeff", "getViewDistanceCoeff", &Settings::viewDistanceCoeff},
        {"setLODDistanceCoeff", "getLODDistanceCoeff", &Settings::lodDistanceCoeff},
        {"setTerrainLODDistanceCoeff", "getTerrainLODDistanceCoeff", &Settings::terrainLODDistanceCoeff},
        {"setVolumeMeshTessellationCoeff", "getVolumeMeshTessellationCoeff", &Settings::volumeMeshTessellationCoeff},
        {"setTyreTracksSegementsCoeff", "getTyreTracksSegmentsCoeff", &Settings::tyreTracksSegmentsCoeff},
    };
    for (const FloatCase& c : floats) {
        // 0.375 is 3/8 and exact in single precision, so the float field and the Lua number can
        // both be compared without a tolerance.
        ASSERT_TRUE(run(std::string(c.setter) + "(0.375)")) << c.setter;
        EXPECT_EQ(profile().settings.*c.field, 0.375f) << c.setter;
        EXPECT_EQ(number(std::string(c.getter) + "()"), 0.375) << c.getter;
    }
    struct UIntCase
    {
        const char* setter;
        const char* getter;
        uint32_t Settings::*field;
    };
    // A null getter marks a setting that is checked through its field alone.
    const UIntCase ints[] = {
        {"setTextureResolution", "getTextureResolution", &Settings::textureResolution},
        {"setFilterAnisotropy", "getFilterAnisotropy", &Settings::filterAnisotropy},
        {"setMSAA", "getMSAA", &Settings::msaa},
        {"setShadowMapFilterSize", "getShadowMapFilterSize", &Settings::shadowMapFilterSize},
        {"setShadowMapSize", "getShadowMapSize", &Settings::shadowMapSize},
        {"setMaxNumShadowLights", "getMaxNumShadowLights", &Settings::maxNumShadowLights},
        {"setShaderQuality", "getShaderQuality", &Settings::shaderQuality},
        {"setSSAOQuality", "getSSAOQuality", &Settings::ssaoQuality},
        {"setBloomQuality", "getBloomQuality", &Settings::bloomQuality},
        {"setCloudQuality", "getCloudQuality", &Settings::cloudQuality},
        {"setMaxNumOfReflectionPlanes", nullptr, &Settings::maxNumOfReflectionPlanes},
    };
    for (const UIntCase& c : ints) {
        // The value 2 passes through unchanged, unlike an MSAA of 0, which becomes 1, or a shader
        // quality of 7, which is refused.
        ASSERT_TRUE(run(std::string(c.setter) + "(2)")) << c.setter;
        EXPECT_EQ(profile().settings.*c.field, 2u) << c.setter;
        if (c.getter != nullptr) {
            EXPECT_TRUE(isTrue(std::string(c.getter) + "() == 2")) << c.getter;
        }
    }
    struct BoolCase
    {
        const char* setter;
        const char* getter;
        bool Settings::*field;
    };
    const BoolCase bools[] = {
        {"setFilterTrilinear", "getFilterTrilinear", &Settings::filterTrilinear},
        {"setHasShadowFocusBox", "getHasShadowFocusBox", &Settings::hasShadowFocusBox},
        {"setHasTerrainNormalMapping", "getHasTerrainNormalMapping", &Settings::hasTerrainNormalMapping},
        {"setUseDoF", "getUseDoF", &Settings::useDoF},
    };
    // Setting true and then false proves that the argument is used: a setter that ignored it would
    // fail in one of the two rounds, whatever the preset held before.
    for (const bool on : {true, false})
        for (const BoolCase& c : bools) {
            ASSERT_TRUE(run(std::string(c.setter) + (on ? "(true)" : "(false)"))) << c.setter;
            EXPECT_EQ(profile().settings.*c.field, on) << c.setter;
            EXPECT_TRUE(isTrue(std::string(c.getter) + "() == " + (on ? "true" : "false"))) << c.getter;
        }
}

TEST_F(GraphicsSettingsScriptFunctionsTest, TheNearestPresetAfterSettersMatchesTheDistanceModel)
{
    // A sequence is a class followed by setter=value steps. In the sixth, the weighted distance to
    // Low ends as 0.15 + 0.1 + 1 + 1 = 2.25 and to Medium as 0.15 + 0.15 + 0.1 + 0.2 = 0.6, so the
    // answer is 'Medium true'. In the third, 0.75 is already the stored value, so no re-pick
    // happens and the answer stays 'Medium false'; a re-pick would have found the grid distance of
    // 1.1 against 1 and called it custom.
    const std::vector<std::string> sequences = {
        "High;setViewDistanceCoeff=0.8",
        "Low;setViewDistanceCoeff=0.95",
        "Medium;setViewDistanceCoeff=0.75",
        "Medium;setViewDistanceCoeff=0.9;setLODDistanceCoeff=0.9;setTerrainLODDistanceCoeff=0.9",
        "Very High;setViewDistanceCoeff=0.76",
        "Low;setShadowQuality=1;setHasTerrainNormalMapping=true;setViewDistanceCoeff=0.9",
        "High;setBloomQuality=4;setShaderQuality=1;setFilterAnisotropy=2;setViewDistanceCoeff=0.99",
        "Very High;setMSAA=0;setViewDistanceCoeff=0.5",
        "Very High;setShaderQuality=9;setViewDistanceCoeff=1.0",
        "Medium;setFoliageViewDistanceCoeff=1.1;setFilterTrilinear=true;setViewDistanceCoeff=1.0",
        "Low;setShadowMapSize=4096;setViewDistanceCoeff=0.85",
    };
    test::TempDir dir;
    std::string input;
    for (const std::string& sequence : sequences)
        input += sequence + "\n";
    // The model and its input go through files in a temporary folder, so the Python text needs no
    // shell quoting.
    test::writeFile(dir.file("model.py"), DistanceModel);
    test::writeFile(dir.file("input.txt"), input);
    int code = 0;
    const std::string model =
        test::runCommand(test::python() + " '" + dir.file("model.py") + "' < '" + dir.file("input.txt") + "'", &code);
    // Checked before the output is used, so a model that fails to run is reported as such and not
    // as a wrong class.
    ASSERT_EQ(code, 0);
    std::istringstream expected(model);
    for (const std::string& sequence : sequences) {
        std::string line;
        // The model prints one line per sequence in input order, so both sides are read in step; a
        // missing line ends the test.
        ASSERT_TRUE(std::getline(expected, line)) << sequence;
        std::string chunk;
        std::istringstream steps(sequence);
        std::string step;
        // The part before the first semicolon is the class, and what remains in the stream are the
        // steps.
        std::getline(steps, step, ';');
        // Starting with the class puts the preset back, so the setters of the previous sequence do
        // not carry over into this one.
        chunk = "setPerformanceClass('" + step + "')\n";
        // Turns a step such as 'setShadowQuality=1' into the call 'setShadowQuality(1)'. The
        // values are pasted as text, so true and numbers both work.
        while (std::getline(steps, step, ';'))
            chunk += step.substr(0, step.find('=')) + "(" + step.substr(step.find('=') + 1) + ")\n";
        ASSERT_TRUE(run(chunk)) << chunk;
        EXPECT_EQ(performanceClass(), line) << sequence;
    }
}

TEST_F(GraphicsSettingsScriptFunctionsTest, PostEffectFunctionsTransformAsDescribed)
{
    const PostFxSettings& s = postFx();
    // The second and third arguments are exponents of two applied to the key value: 0.18 * 4 =
    // 0.72 and 0.18 / 4 = 0.045. The results are stored in the order given, not sorted, so the
    // minimum may be above the maximum.
    ASSERT_TRUE(run("setExposureRange(0.18, 2, -2)"));
    EXPECT_TRUE(isTrue("select('#', getExposureRange()) == 3"));
    EXPECT_FLOAT_EQ(static_cast<float>(number("select(1, getExposureRange())")), 0.18f);
    EXPECT_FLOAT_EQ(static_cast<float>(number("select(2, getExposureRange())")), 0.72f);
    EXPECT_FLOAT_EQ(static_cast<float>(number("select(3, getExposureRange())")), 0.045f);
    EXPECT_FLOAT_EQ(s.minLuminance, 0.72f);
    EXPECT_FLOAT_EQ(s.maxLuminance, 0.045f);

    struct CloudCase
    {
        const char* arguments;
        float from, to, x, y;
    };
    // The range ends are limited to 0 to 1 and a NaN, written 0/0 in Lua, becomes 0; a range
    // running from 1 down to 0 is kept. The direction is scaled to length one: (3, 4) has length 5
    // and gives (0.6, 0.8). A zero direction stays zero.
    const CloudCase clouds[] = {
        {"-0.5, 2, 0, 0", 0.0f, 1.0f, 0.0f, 0.0f},
        {"0/0, 0.25, 3, 4", 0.0f, 0.25f, 0.6f, 0.8f},
        {"0.5, 0/0, 0.0001, 0.0005", 0.5f, 0.0f, 0.0001f, 0.0005f}, // too short to normalise
        {"1, 0, -2, 0", 1.0f, 0.0f, -1.0f, 0.0f},
    };
    for (const CloudCase& c : clouds) {
        // The last five arguments, 5 to 9, must land in the state values in that order; different
        // numbers make a swap visible.
        ASSERT_TRUE(run(std::string("setGlobalCloudState(") + c.arguments + ", 5, 6, 7, 8, 9)"));
        EXPECT_EQ(s.cloudTypeRangeFrom, c.from) << c.arguments;
        EXPECT_EQ(s.cloudTypeRangeTo, c.to) << c.arguments;
        EXPECT_FLOAT_EQ(s.cloudDirection[0], c.x) << c.arguments;
        EXPECT_FLOAT_EQ(s.cloudDirection[1], c.y) << c.arguments;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(s.cloudStateValues[i], static_cast<float>(5 + i)) << c.arguments;
    }

    struct LightCase
    {
        const char* arguments;
        float x, y, z;
    };
    // (2, 3, 6) has length 7, which gives simple fractions. The zero vector must stay zero, since
    // dividing by its length would give NaN.
    const LightCase lights[] = {{"0, 0, 0", 0.0f, 0.0f, 0.0f}, {"0, 0, -2", 0.0f, 0.0f, -1.0f},
                                {"2, 3, 6", 2.0f / 7.0f, 3.0f / 7.0f, 6.0f / 7.0f}};
    for (const LightCase& c : lights) {
        ASSERT_TRUE(run(std::string("setAtmosphereSecondaryLightSource(") + c.arguments + ", 0.5, 2, 3)"));
        EXPECT_FLOAT_EQ(s.secondaryLightDirection[0], c.x) << c.arguments;
        EXPECT_FLOAT_EQ(s.secondaryLightDirection[1], c.y) << c.arguments;
        EXPECT_FLOAT_EQ(s.secondaryLightDirection[2], c.z) << c.arguments;
        // The colour is stored as given: it is neither scaled with the direction nor limited to 1,
        // as the 3 shows.
        EXPECT_EQ(s.secondaryLightColor[0], 0.5f);
        EXPECT_EQ(s.secondaryLightColor[2], 3.0f);
    }

    // The boolean is stored as a float, 0 or 1. False comes first, so the second call has to
    // change the value again.
    ASSERT_TRUE(run("setSunIsPrimary(false)"));
    EXPECT_EQ(s.sunIsPrimary, 0.0f);
    ASSERT_TRUE(run("setSunIsPrimary(true)"));
    EXPECT_EQ(s.sunIsPrimary, 1.0f);
    // Four different numbers show which argument goes where: the second is the other position
    // coordinate and the fourth the outer radius.
    ASSERT_TRUE(run("setCloudFront(1, 2, 3, 4)"));
    EXPECT_EQ(s.weatherFrontPosition[1], 2.0f);
    EXPECT_EQ(s.weatherFrontOuterRadius, 4.0f);
    // One call sets the brightness of both the scene and the overlay.
    ASSERT_TRUE(run("setSceneBrightnessNits(300)"));
    EXPECT_EQ(s.sceneMaxBrightnessNits, 300.0f);
    EXPECT_EQ(s.overlayMaxBrightnessNits, 300.0f);
    EXPECT_EQ(number("getSceneBrightnessNits()"), 300.0);
    // These numbers are exact in binary, so they print without rounding and the results can be
    // compared as one joined string, which also checks their count and order.
    ASSERT_TRUE(run("setDoFparams(1, 2, 3, 4, 5) setDoFblendWeights(0.5, 0.25, 0.125)"));
    EXPECT_TRUE(isTrue("table.concat({getDoFparams()}, ',') == '1,2,3,4,5'"));
    EXPECT_TRUE(isTrue("table.concat({getDoFblendWeights()}, ',') == '0.5,0.25,0.125'"));
    // The request shows in the settings as the value 1.
    ASSERT_TRUE(run("resetAutoExposure()"));
    EXPECT_EQ(s.resetAutoExposure, 1);
}

TEST_F(GraphicsSettingsScriptFunctionsTest, EachPostEffectPairReachesItsField)
{
    struct Case
    {
        const char* setter;
        const char* getter;
        float PostFxSettings::*field;
    };
    // Holds the setters that store their argument unchanged in one float. Those that transform it
    // or write several fields are covered by the test above.
    const Case cases[] = {
        {"setBloomMagnitude", "getBloomMagnitude", &PostFxSettings::bloomMagnitude},
        {"setBloomMaskThreshold", "getBloomMaskThreshold", &PostFxSettings::bloomMaskThreshold},
        {"setExposureKeyValue", "getExposureKeyValue", &PostFxSettings::exposureKeyValue},
        {"setExposureTau", "getExposureTau", &PostFxSettings::exposureTau},
        {"setSunBrightnessScale", "getSunBrightnessScale", &PostFxSettings::sunBrightnessScale},
        {"setSunSizeScale", "getSunSizeScale", &PostFxSettings::sunSizeScale},
        {"setSSAOIntensity", "getSSAOIntensity", &PostFxSettings::ssaoIntensity},
        {"setAtmosphereMieScale", "getAtmosphereMieScale", &PostFxSettings::atmosphereMieScale},
        {"setFogPlaneHeight", "getFogPlaneHeight", &PostFxSettings::fogPlaneHeight},
        {"setFogPlaneMieScale", "getFogPlaneMieScale", &PostFxSettings::fogPlaneMieScale},
        {"setAtmosphereCornettAsymetryFactor", "getAtmosphereCornettAsymetryFactor",
         &PostFxSettings::atmosphereCornetteAsymmetry},
        {"setMoonSizeScale", "getMoonSizeScale", &PostFxSettings::moonSizeScale},
        {"setMoonBrightnessScale", "getMoonBrightnessScale", &PostFxSettings::moonBrightnessScale},
        {"setSceneBrightness", nullptr, &PostFxSettings::sceneBrightness},
    };
    for (const Case& c : cases) {
        // 0.625 is 5/8, exact in single precision, so storing it as a float and returning it to
        // Lua loses nothing.
        ASSERT_TRUE(run(std::string(c.setter) + "(0.625)")) << c.setter;
        EXPECT_EQ(postFx().*c.field, 0.625f) << c.setter;
        if (c.getter != nullptr) {
            EXPECT_EQ(number(std::string(c.getter) + "()"), 0.625) << c.getter;
        }
    }
}

TEST_F(GraphicsSettingsScriptFunctionsTest, OnlyTheNamedSettersMarkTheSettingsChanged)
{
    struct Case
    {
        const char* call;
        bool changes;
    };
    // The flag tells whether the call must mark the renderer's settings as changed. The brightness
    // setters do so only for a new value, the depth of field setters even for equal ones, and many
    // others write their field without a mark. setUseDoF belongs to the hardware profile and
    // leaves the mark alone.
    const Case cases[] = {
        {"setSceneBrightness(1)", false}, // the default: no difference
        {"setSceneBrightness(2)", true},
        {"setSceneBrightnessNits(100)", false},
        {"setSceneBrightnessNits(400)", true},
        {"setDoFparams(0.8, 1, 0.4, 1000, 1400)", true}, // even with the values it had
        {"setDoFblendWeights(1, 1, 1)", true},
        {"setColorGradingSettings('', 'b.xml', 0.5)", true},
        {"setColorGradingSettings('a.xml', '', 0.5)", true},
        {"setColorGradingSettings('a.xml', 'b.xml', 0.5)", true},
        {"setBloomMagnitude(3)", false},
        {"setBloomMaskThreshold(3)", false},
        {"setExposureKeyValue(3)", false},
        {"setExposureRange(0.2, 1, 1)", false},
        {"resetAutoExposure()", false},
        {"setExposureTau(3)", false},
        {"setSunBrightnessScale(3)", false},
        {"setSunSizeScale(3)", false},
        {"setSSAOIntensity(0.1)", false},
        {"setAtmosphereMieScale(2)", false},
        {"setFogPlaneHeight(2)", false},
        {"setFogPlaneMieScale(2)", false},
        {"setAtmosphereCornettAsymetryFactor(0.2)", false},
        {"setAtmosphereSecondaryLightSource(1, 0, 0, 1, 1, 1)", false},
        {"setMoonSizeScale(2)", false},
        {"setMoonBrightnessScale(2)", false},
        {"setSunIsPrimary(false)", false},
        {"setGlobalCloudState(0, 1, 0, 1, 0, 0, 0, 0, 0)", false},
        {"setCloudFront(1, 1, 1, 1)", false},
        {"setUseDoF(true)", false},
    };
    for (const Case& c : cases) {
        // Fresh defaults make the cases independent of each other: without them, a value left by
        // one row could make the next look like no change. The mark is cleared by hand so that it
        // shows this call alone.
        postFx() = PostFxSettings();
        renderer().postFxSettingsChanged = 0;
        ASSERT_TRUE(run(c.call)) << c.call;
        EXPECT_EQ(renderer().postFxSettingsChanged, c.changes ? 1 : 0) << c.call;
    }
    // The same pair and weight again is no change; a reset always is.
    ASSERT_TRUE(run("setColorGradingSettings('a.xml', 'b.xml', 0.5)"));
    // The call before only sets the starting point, so its mark is dropped.
    renderer().postFxSettingsChanged = 0;
    ASSERT_TRUE(run("setColorGradingSettings('a.xml', 'b.xml', 0.5)"));
    EXPECT_EQ(renderer().postFxSettingsChanged, 0);
    // The names are the same and only the weight moves from 0.5 to 0.75, which is enough to count
    // as a change.
    ASSERT_TRUE(run("setColorGradingSettings('a.xml', 'b.xml', 0.75)"));
    EXPECT_EQ(renderer().postFxSettingsChanged, 1);
}

// Wrong types or counts give the binding's warning, return nothing and change no field.
TEST_F(GraphicsSettingsScriptFunctionsTest, RefusedCallsLeaveEverythingAsItWas)
{
    // Covers too few arguments as well as wrong types. A numeric string such as '3' is refused
    // although Lua itself would convert it in arithmetic, and 0 or 'true' is not taken for a
    // boolean.
    const char* calls[] = {
        "setBloomMagnitude('3')",       "setExposureRange(1, 'a', 2)",        "setDoFparams(1, 2, 3, 4)",
        "setGlobalCloudState(1, 2, 3)", "setSunIsPrimary(0)",                 "setColorGradingSettings('a', 2, 1)",
        "setSceneBrightness(nil)",      "setPerformanceClass(3)",             "setMSAA('4')",
        "setUseDoF('true')",            "setViewDistanceCoeff({})",           "setDiscretePerformanceSetting(2)",
        "setCloudFront(1, 2, 3, '4')",  "setAtmosphereSecondaryLightSource()", "setShaderQuality(true)",
    };
    const PostFxSettings defaults;
    // Gives the profile a known state that differs from the values in the refused calls, so a call
    // that got through would show.
    ASSERT_TRUE(run("setPerformanceClass('High') setDiscretePerformanceSetting('Docked')"));
    const std::string profileBefore = printedProfile();
    for (const char* call : calls) {
        postFx() = defaults;
        renderer().postFxSettingsChanged = 0;
        test::LogCapture log;
        // select('#') counts the returned values, so returning nothing is told apart from
        // returning nil. The count is kept in a global, so that reading it later does not repeat
        // the call.
        ASSERT_TRUE(run(std::string("__results = select('#', ") + call + ")")) << call;
        // The message may arrive as a warning or as an info line; either one is enough.
        EXPECT_FALSE(log.warnings.empty() && log.infos.empty()) << call;
        EXPECT_EQ(number("__results"), 0.0) << call;
        EXPECT_TRUE(sameValues(postFx(), defaults)) << call;
        EXPECT_EQ(renderer().postFxSettingsChanged, 0) << call;
        // The printed text covers the class and the settings together, so a partly applied call
        // shows as well. This opens a capture of its own, which is why the message of the call is
        // checked first.
        EXPECT_EQ(printedProfile(), profileBefore) << call;
        EXPECT_EQ(text("getDiscretePerformanceSetting()"), "Docked") << call;
    }
}

// Before the render-dependent stage and after shutdown there is no scene renderer.
TEST(GraphicsSettingsWithoutRendererTest, PostEffectFunctionsAnswerNil)
{
    // Everything below depends on this: with a renderer present the getters would answer with
    // numbers.
    ASSERT_EQ(EngineManager::getInstance().getSceneRenderer(), nullptr);
    // Without the engine fixture no script system is running, so the test makes one and has to
    // destroy it again at the end.
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    // Only the functions registered here are known to the chunk, so a new call in it needs its own
    // registration.
    system->registerFunction(&ScriptEntry_getBloomMagnitude, "getBloomMagnitude");
    system->registerFunction(&ScriptEntry_setDoFparams, "setDoFparams");
    system->registerFunction(&ScriptEntry_getExposureRange, "getExposureRange");
    // The setter must do nothing without raising an error, or ok would never be set.
    // getExposureRange still gives three results; in the comparison with nil Lua uses only the
    // first of them.
    const std::string chunk = "setDoFparams(1, 2, 3, 4, 5) ok = getBloomMagnitude() == nil and "
                              "select('#', getExposureRange()) == 3 and getExposureRange() == nil";
    EXPECT_TRUE(system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "test", nullptr, 0));
    lua_State* state = system->getLuaState();
    // Had the chunk stopped early, ok would be nil, which lua_toboolean reads as false, so the
    // check fails as it should. The pop leaves the stack as it was.
    lua_getfield(state, LUA_GLOBALSINDEX, "ok");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_pop(state, 1);
    // The instance sits in a holder shared by the whole process, so it is removed here for tests
    // that create their own.
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}
