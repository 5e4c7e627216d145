/*
 * Lets scripts read and change graphics options kept in two separate places. Profile functions go
 * to the HardwareScalability object of the engine manager, while post-effect functions work on the
 * PostFxSettings of the scene renderer and do nothing as long as there is no renderer. Each script
 * function has a declaration with its signature, a handler that reads inv.arg and writes inv.ret,
 * and a registration line at the end that joins the name to the declaration. Some post-effect
 * setters also raise a change flag on the renderer; the others only write their fields.
 */
#include "engine/app/GraphicsSettingsScriptFunctions.h"

#include "engine/app/EngineManager.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/SceneRenderer.h"

#include <cmath>

namespace GraphicsSettingsScriptFunctions
{
// The first list holds the result types and the second the argument types, so a setter has an
// empty first list and a getter an empty second one. Positions matter: the handler uses the same
// indices in inv.ret and inv.arg, so a list and its handler have to be changed together.
const MethodDeclaration setProfileUiResolutionScaling({}, {Value::FloatType});
const MethodDeclaration getProfileUiResolutionScaling({Value::FloatType}, {});
const MethodDeclaration setProfile3dResolutionScaling({}, {Value::FloatType});
const MethodDeclaration getProfile3dResolutionScaling({Value::FloatType}, {});
const MethodDeclaration setTextureResolution({}, {Value::IntType});
const MethodDeclaration getTextureResolution({Value::IntType}, {});
const MethodDeclaration getFilterTrilinear({Value::BoolType}, {});
const MethodDeclaration setFilterTrilinear({}, {Value::BoolType});
const MethodDeclaration getFilterAnisotropy({Value::IntType}, {});
const MethodDeclaration setFilterAnisotropy({}, {Value::IntType});
const MethodDeclaration getMSAA({Value::IntType}, {});
const MethodDeclaration setMSAA({}, {Value::IntType});
const MethodDeclaration setShadowQuality({}, {Value::FloatType});
const MethodDeclaration getShadowQuality({Value::FloatType}, {});
const MethodDeclaration setHasShadowFocusBox({}, {Value::BoolType});
const MethodDeclaration getHasShadowFocusBox({Value::BoolType}, {});
const MethodDeclaration setShadowMapFilterSize({}, {Value::IntType});
const MethodDeclaration getShadowMapFilterSize({Value::IntType}, {});
const MethodDeclaration setShadowMapSize({}, {Value::IntType});
const MethodDeclaration getShadowMapSize({Value::IntType}, {});
const MethodDeclaration setMaxNumShadowLights({}, {Value::IntType});
const MethodDeclaration getMaxNumShadowLights({Value::IntType}, {});
const MethodDeclaration setShaderQuality({}, {Value::IntType});
const MethodDeclaration getShaderQuality({Value::IntType}, {});
const MethodDeclaration setMaxNumOfReflectionPlanes({}, {Value::IntType});
const MethodDeclaration setReflectionMapRatio({}, {Value::FloatType});
const MethodDeclaration getReflectionMapRatio({Value::FloatType}, {});
const MethodDeclaration setViewDistanceCoeff({}, {Value::FloatType});
const MethodDeclaration getViewDistanceCoeff({Value::FloatType}, {});
const MethodDeclaration setFoliageViewDistanceCoeff({}, {Value::FloatType});
const MethodDeclaration getFoliageViewDistanceCoeff({Value::FloatType}, {});
const MethodDeclaration setLODDistanceCoeff({}, {Value::FloatType});
const MethodDeclaration getLODDistanceCoeff({Value::FloatType}, {});
const MethodDeclaration setTerrainLODDistanceCoeff({}, {Value::FloatType});
const MethodDeclaration getTerrainLODDistanceCoeff({Value::FloatType}, {});
const MethodDeclaration setHasTerrainNormalMapping({}, {Value::BoolType});
const MethodDeclaration getHasTerrainNormalMapping({Value::BoolType}, {});
const MethodDeclaration setVolumeMeshTessellationCoeff({}, {Value::FloatType});
const MethodDeclaration getVolumeMeshTessellationCoeff({Value::FloatType}, {});
const MethodDeclaration setTyreTracksSegementsCoeff({}, {Value::FloatType});
const MethodDeclaration getTyreTracksSegmentsCoeff({Value::FloatType}, {});
const MethodDeclaration setSSAOQuality({}, {Value::IntType});
const MethodDeclaration getSSAOQuality({Value::IntType}, {});
const MethodDeclaration setBloomQuality({}, {Value::IntType});
const MethodDeclaration getBloomQuality({Value::IntType}, {});
const MethodDeclaration setUseDoF({}, {Value::BoolType});
const MethodDeclaration getUseDoF({Value::BoolType}, {});
const MethodDeclaration setCloudQuality({}, {Value::IntType});
const MethodDeclaration getCloudQuality({Value::IntType}, {});
// Two results: the class name, then whether the profile is custom. The matching setter takes only
// the name, so a script cannot hand both results back.
const MethodDeclaration getPerformanceClass({Value::StringType, Value::BoolType}, {});
const MethodDeclaration setPerformanceClass({}, {Value::StringType});
const MethodDeclaration getAutoPerformanceClass({Value::StringType}, {});
// Both lists are empty, so the handler leaves its invocation parameter unnamed: there is nothing
// to read or return.
const MethodDeclaration saveHardwareScalability({}, {});
const MethodDeclaration getNeoMode({Value::BoolType}, {});
const MethodDeclaration getHdrAvailable({Value::BoolType}, {});
const MethodDeclaration get4kAvailable({Value::BoolType}, {});
const MethodDeclaration is4kVideoMode({Value::BoolType}, {});
const MethodDeclaration setDiscretePerformanceSetting({}, {Value::StringType});
const MethodDeclaration getDiscretePerformanceSetting({Value::StringType}, {});
const MethodDeclaration setBloomMagnitude({}, {Value::FloatType});
const MethodDeclaration getBloomMagnitude({Value::FloatType}, {});
const MethodDeclaration setBloomMaskThreshold({}, {Value::FloatType});
const MethodDeclaration getBloomMaskThreshold({Value::FloatType}, {});
const MethodDeclaration setExposureKeyValue({}, {Value::FloatType});
const MethodDeclaration getExposureKeyValue({Value::FloatType}, {});
// Three numbers each way, but not the same three: the setter takes a key value and two distances
// in stops, the getter gives the key value and two luminance limits.
const MethodDeclaration setExposureRange({}, {Value::FloatType, Value::FloatType, Value::FloatType});
const MethodDeclaration getExposureRange({Value::FloatType, Value::FloatType, Value::FloatType}, {});
const MethodDeclaration resetAutoExposure({}, {});
const MethodDeclaration setExposureTau({}, {Value::FloatType});
const MethodDeclaration getExposureTau({Value::FloatType}, {});
// Two texts and a number travel in one call because the handler gets a single answer for all three
// on whether to mark the settings as changed.
const MethodDeclaration setColorGradingSettings({}, {Value::StringType, Value::StringType, Value::FloatType});
const MethodDeclaration setSceneBrightness({}, {Value::FloatType});
const MethodDeclaration setSceneBrightnessNits({}, {Value::FloatType});
const MethodDeclaration getSceneBrightnessNits({Value::FloatType}, {});
const MethodDeclaration getSunBrightnessScale({Value::FloatType}, {});
const MethodDeclaration setSunBrightnessScale({}, {Value::FloatType});
const MethodDeclaration getSunSizeScale({Value::FloatType}, {});
const MethodDeclaration setSunSizeScale({}, {Value::FloatType});
// Near radius, near end, far radius, far start, far end. The getter gives its results in the same
// order, so the five values can be passed straight back.
const MethodDeclaration setDoFparams({}, {Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType});
const MethodDeclaration getDoFparams({Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType}, {});
const MethodDeclaration setDoFblendWeights({}, {Value::FloatType, Value::FloatType, Value::FloatType});
const MethodDeclaration getDoFblendWeights({Value::FloatType, Value::FloatType, Value::FloatType}, {});
const MethodDeclaration setSSAOIntensity({}, {Value::FloatType});
const MethodDeclaration getSSAOIntensity({Value::FloatType}, {});
const MethodDeclaration setAtmosphereMieScale({}, {Value::FloatType});
const MethodDeclaration getAtmosphereMieScale({Value::FloatType}, {});
const MethodDeclaration setFogPlaneHeight({}, {Value::FloatType});
const MethodDeclaration getFogPlaneHeight({Value::FloatType}, {});
const MethodDeclaration setFogPlaneMieScale({}, {Value::FloatType});
const MethodDeclaration getFogPlaneMieScale({Value::FloatType}, {});
const MethodDeclaration setAtmosphereCornettAsymetryFactor({}, {Value::FloatType});
const MethodDeclaration getAtmosphereCornettAsymetryFactor({Value::FloatType}, {});
// Six numbers: arguments 0 to 2 are the direction and 3 to 5 the colour. No getter is declared,
// and the direction is normalised on the way in, so a script that needs its original numbers has
// to keep them itself.
const MethodDeclaration setAtmosphereSecondaryLightSource({}, {Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType});
const MethodDeclaration setMoonSizeScale({}, {Value::FloatType});
const MethodDeclaration getMoonSizeScale({Value::FloatType}, {});
const MethodDeclaration setMoonBrightnessScale({}, {Value::FloatType});
const MethodDeclaration getMoonBrightnessScale({Value::FloatType}, {});
const MethodDeclaration setSunIsPrimary({}, {Value::BoolType});
// Nine numbers: two range ends, two direction components and five state values. The handler reads
// indices 0 to 8, so this list must not become shorter than that.
const MethodDeclaration setGlobalCloudState({}, {Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType});
const MethodDeclaration setCloudFront({}, {Value::FloatType, Value::FloatType, Value::FloatType, Value::FloatType});
} // namespace GraphicsSettingsScriptFunctions

namespace
{
// Below this squared length a direction is kept as given instead of normalised.
constexpr float MinSquaredDirectionLength = 0.000001f;

// Fetched anew on each call instead of being kept. Unlike settings() this gives a reference, so
// the profile functions have no null branch and do not depend on the scene renderer.
HardwareScalability& profile()
{
    return EngineManager::getInstance().getHardwareScalability();
}

// The post-effect functions need the scene renderer, which exists from the render-dependent
// start-up stage until shutdown; before and after, setters do nothing and getters give nil.
SceneRenderer* renderer()
{
    return EngineManager::getInstance().getSceneRenderer();
}

// Null exactly when there is no scene renderer, which is why each post-effect handler tests the
// result before use. The pointer leads into the renderer, so it must not be kept beyond the call:
// the renderer may be gone by the next one.
PostFxSettings* settings()
{
    SceneRenderer* scene = renderer();
    return scene != nullptr ? &scene->getPostFxSettings() : nullptr;
}

// Sets the type tag together with the number, as the other return helpers do. A result slot that
// no helper touches keeps its initial state, and that is how a getter without a renderer ends up
// giving nil.
void returnFloat(Value& value, float number)
{
    value.m_type = Value::FloatType;
    value.f = number;
}

// Profile counts and sizes are unsigned; scripts see them as integers.
void returnUInt(Value& value, uint32_t number)
{
    // The bits are kept, so a number above 2147483647 reaches the script as a negative one:
    // 4294967295 becomes -1. The setters cast the other way, so such a value survives a round
    // trip.
    value.m_type = Value::IntType;
    value.i = static_cast<int32_t>(number);
}

void returnBool(Value& value, bool on)
{
    // Written as exactly 1 or 0, whereas the setters accept whatever is not zero as true.
    value.m_type = Value::BoolType;
    value.b = on ? 1 : 0;
}

// Static texts: the binding does not free them.
void returnText(Value& value, const char* text)
{
    // Leaving the slot untouched gives the script nil instead of a string value with a null
    // pointer behind it.
    if (text == nullptr)
        return;
    // Only the pointer is stored here, so the text has to outlive the call; a buffer local to a
    // handler would not do.
    value.m_type = Value::StringType;
    value.s = text;
}

// Scaled to unit length unless too short to have a direction.
void normalise(float* components, int count)
{
    // Works in place on the given number of components, so the same code serves the 3D light
    // direction and the 2D cloud direction. For (3, 4) the squared sum is 25, the scale 0.2 and
    // the result (0.6, 0.8).
    float squared = 0.0f;
    for (int i = 0; i < count; ++i)
        squared += components[i] * components[i];
    // The limit applies to the squared length, so it stands for a length of 0.001; a vector
    // (0.0005, 0) has 0.00000025 and stays as it is. This also keeps zero out of the division
    // below. Written as a negated comparison, the test is also true for a NaN sum, which therefore
    // returns early too.
    if (!(squared > MinSquaredDirectionLength))
        return;
    const float scale = 1.0f / std::sqrt(squared);
    for (int i = 0; i < count; ++i)
        components[i] *= scale;
}

// A NaN gives 0 as well.
float clampUnit(float value)
{
    // A comparison with NaN is false, so the negation sends NaN into this branch along with zero
    // and negative numbers. Turning the test into value <= 0 would let NaN through. Examples: -0.2
    // gives 0, 0.4 stays 0.4 and 1.5 gives 1.
    if (!(value > 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// Raises the flag on the renderer, not in the settings object, and nothing here lowers it again.
// The setters for colour grading, scene brightness, brightness in nits and depth of field use it;
// the other post-effect setters write their fields without it. Repeated calls leave the flag at 1,
// so several changes merge into one notice.
void markChanged()
{
    if (SceneRenderer* scene = renderer())
        scene->postFxSettingsChanged = 1;
}

// Goes through the profile's own method instead of writing the settings field, and the other
// profile setters do the same. Any limits or side effects belong in HardwareScalability, so that
// they hold for callers other than scripts as well.
void Global_setProfileUiResolutionScaling(MethodInvocation& inv)
{
    profile().setUiResolutionScaling(inv.arg[0].f);
}

// Reads the stored field directly. The script therefore sees what the profile currently holds,
// which need not be the number last passed to the setter if the profile adjusted it.
void Global_getProfileUiResolutionScaling(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.uiResolutionScaling);
}

void Global_setProfile3dResolutionScaling(MethodInvocation& inv)
{
    profile().set3dResolutionScaling(inv.arg[0].f);
}

void Global_getProfile3dResolutionScaling(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.resolutionScaling3d);
}

// The script's integer is signed and the profile's is unsigned, and the cast does no range check:
// -1 arrives as 4294967295. The other integer profile setters convert in the same way, so a bound
// on the value has to come from the profile.
void Global_setTextureResolution(MethodInvocation& inv)
{
    profile().setTextureResolution(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getTextureResolution(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.textureResolution);
}

void Global_getFilterTrilinear(MethodInvocation& inv)
{
    returnBool(inv.ret[0], profile().settings.filterTrilinear);
}

// The comparison turns the script's boolean into a C++ bool, so the profile receives only true or
// false.
void Global_setFilterTrilinear(MethodInvocation& inv)
{
    profile().setFilterTrilinear(inv.arg[0].b != 0);
}

void Global_getFilterAnisotropy(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.filterAnisotropy);
}

void Global_setFilterAnisotropy(MethodInvocation& inv)
{
    profile().setFilterAnisotropy(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getMSAA(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.msaa);
}

// The number is handed on unchanged; whether a sample count is usable is not decided here.
void Global_setMSAA(MethodInvocation& inv)
{
    profile().setMSAA(static_cast<uint32_t>(inv.arg[0].i));
}

// Shadow quality is a float, unlike the shader, bloom, cloud and ambient occlusion qualities,
// which are integers. A handler copied from one of those would need its declaration and its return
// helper changed too.
void Global_setShadowQuality(MethodInvocation& inv)
{
    profile().setShadowQuality(inv.arg[0].f);
}

void Global_getShadowQuality(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.shadowQuality);
}

void Global_setHasShadowFocusBox(MethodInvocation& inv)
{
    profile().setHasShadowFocusBox(inv.arg[0].b != 0);
}

void Global_getHasShadowFocusBox(MethodInvocation& inv)
{
    returnBool(inv.ret[0], profile().settings.hasShadowFocusBox);
}

// The filter size and the map size are two independent profile values; setting one here does not
// touch the other.
void Global_setShadowMapFilterSize(MethodInvocation& inv)
{
    profile().setShadowMapFilterSize(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getShadowMapFilterSize(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.shadowMapFilterSize);
}

void Global_setShadowMapSize(MethodInvocation& inv)
{
    profile().setShadowMapSize(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getShadowMapSize(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.shadowMapSize);
}

// Zero is passed on like other counts, and a negative count turns into a very large unsigned one.
void Global_setMaxNumShadowLights(MethodInvocation& inv)
{
    profile().setMaxNumShadowLights(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getMaxNumShadowLights(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.maxNumShadowLights);
}

void Global_setShaderQuality(MethodInvocation& inv)
{
    profile().setShaderQuality(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getShaderQuality(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.shaderQuality);
}

// This setter has no getter beside it, so scripts can write the number of planes but not read it
// back through this group.
void Global_setMaxNumOfReflectionPlanes(MethodInvocation& inv)
{
    profile().setMaxNumOfReflectionPlanes(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_setReflectionMapRatio(MethodInvocation& inv)
{
    profile().setReflectionMapRatio(inv.arg[0].f);
}

void Global_getReflectionMapRatio(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.reflectionMapRatio);
}

// View distance, foliage, level of detail and terrain level of detail each have a coefficient of
// their own. This handler sends only the first to the profile, so a script that wants to scale
// them together has to make four calls.
void Global_setViewDistanceCoeff(MethodInvocation& inv)
{
    profile().setViewDistanceCoeff(inv.arg[0].f);
}

void Global_getViewDistanceCoeff(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.viewDistanceCoeff);
}

void Global_setFoliageViewDistanceCoeff(MethodInvocation& inv)
{
    profile().setFoliageViewDistanceCoeff(inv.arg[0].f);
}

void Global_getFoliageViewDistanceCoeff(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.foliageViewDistanceCoeff);
}

void Global_setLODDistanceCoeff(MethodInvocation& inv)
{
    profile().setLODDistanceCoeff(inv.arg[0].f);
}

void Global_getLODDistanceCoeff(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.lodDistanceCoeff);
}

// Separate from the general level-of-detail coefficient above: each handler calls its own profile
// method, and neither reads the other's value.
void Global_setTerrainLODDistanceCoeff(MethodInvocation& inv)
{
    profile().setTerrainLODDistanceCoeff(inv.arg[0].f);
}

void Global_getTerrainLODDistanceCoeff(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.terrainLODDistanceCoeff);
}

void Global_setHasTerrainNormalMapping(MethodInvocation& inv)
{
    profile().setHasTerrainNormalMapping(inv.arg[0].b != 0);
}

void Global_getHasTerrainNormalMapping(MethodInvocation& inv)
{
    returnBool(inv.ret[0], profile().settings.hasTerrainNormalMapping);
}

void Global_setVolumeMeshTessellationCoeff(MethodInvocation& inv)
{
    profile().setVolumeMeshTessellationCoeff(inv.arg[0].f);
}

void Global_getVolumeMeshTessellationCoeff(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.volumeMeshTessellationCoeff);
}

// The script name and the profile method it calls are spelt differently, so a text search for one
// does not find the other. Scripts depend on the name as registered.
void Global_setTyreTracksSegementsCoeff(MethodInvocation& inv)
{
    profile().setTyreTracksSegmentsCoeff(inv.arg[0].f);
}

void Global_getTyreTracksSegmentsCoeff(MethodInvocation& inv)
{
    returnFloat(inv.ret[0], profile().settings.tyreTracksSegmentsCoeff);
}

// Sets the quality step in the profile. The strength of the same effect is a float in the
// post-effect settings, handled by setSSAOIntensity, and that one needs a renderer while this one
// does not.
void Global_setSSAOQuality(MethodInvocation& inv)
{
    profile().setSSAOQuality(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getSSAOQuality(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.ssaoQuality);
}

void Global_setBloomQuality(MethodInvocation& inv)
{
    profile().setBloomQuality(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getBloomQuality(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.bloomQuality);
}

// Switches the effect in the profile, while its distances and weights live in the post-effect
// settings. Turning it off here leaves those numbers as they are.
void Global_setUseDoF(MethodInvocation& inv)
{
    profile().setUseDoF(inv.arg[0].b != 0);
}

void Global_getUseDoF(MethodInvocation& inv)
{
    returnBool(inv.ret[0], profile().settings.useDoF);
}

void Global_setCloudQuality(MethodInvocation& inv)
{
    profile().setCloudQuality(static_cast<uint32_t>(inv.arg[0].i));
}

void Global_getCloudQuality(MethodInvocation& inv)
{
    returnUInt(inv.ret[0], profile().settings.cloudQuality);
}

// The only handler here that asks the profile to save. The setters above do not call save
// themselves, so a script can change several options first and then write them with one call.
void Global_saveHardwareScalability(MethodInvocation&)
{
    profile().save(true);
}

// A fixed answer that needs neither the profile nor the renderer. The script gets a real false,
// not nil, and the three handlers after this one do likewise.
void Global_getNeoMode(MethodInvocation& inv)
{
    returnBool(inv.ret[0], false);
}

void Global_getHdrAvailable(MethodInvocation& inv)
{
    returnBool(inv.ret[0], false);
}

void Global_get4kAvailable(MethodInvocation& inv)
{
    returnBool(inv.ret[0], false);
}

void Global_is4kVideoMode(MethodInvocation& inv)
{
    returnBool(inv.ret[0], false);
}

// The pattern for the simple post-effect setters: fetch the settings, stop quietly if there are
// none, otherwise store the number as given. A call made too early is lost, not queued, so a
// script has to repeat it once the renderer exists.
void Global_setBloomMagnitude(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->bloomMagnitude = inv.arg[0].f;
}

// Without a renderer the result slot stays unwritten, so the script has to be ready for nil where
// the declaration promises a float.
void Global_getBloomMagnitude(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->bloomMagnitude);
}

void Global_setBloomMaskThreshold(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->bloomMaskThreshold = inv.arg[0].f;
}

void Global_getBloomMaskThreshold(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->bloomMaskThreshold);
}

// Changes the key value alone. The luminance limits are separate fields and keep their old values,
// so a script that wants them to move along has to call setExposureRange.
void Global_setExposureKeyValue(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->exposureKeyValue = inv.arg[0].f;
}

void Global_getExposureKeyValue(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->exposureKeyValue);
}

// Leaves a request in the settings instead of resetting anything on the spot. The flag is only
// ever set to 1 here, so two calls before it is consumed count as one.
void Global_resetAutoExposure(MethodInvocation&)
{
    if (PostFxSettings* s = settings())
        s->resetAutoExposure = 1;
}

void Global_setExposureTau(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->exposureTau = inv.arg[0].f;
}

void Global_getExposureTau(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->exposureTau);
}

// Reads the scene's value only. The setter writes the same number to the overlay field, so one
// getter is enough for both as long as changes go through that setter.
void Global_getSceneBrightnessNits(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->sceneMaxBrightnessNits);
}

void Global_getSunBrightnessScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->sunBrightnessScale);
}

// Stored without a limit and without raising the change flag; the sun size, moon, fog and
// atmosphere setters work the same way.
void Global_setSunBrightnessScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->sunBrightnessScale = inv.arg[0].f;
}

void Global_getSunSizeScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->sunSizeScale);
}

void Global_setSunSizeScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->sunSizeScale = inv.arg[0].f;
}

// Belongs to the renderer's settings, not to the profile, so saveHardwareScalability is not given
// this value by the handler.
void Global_setSSAOIntensity(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->ssaoIntensity = inv.arg[0].f;
}

void Global_getSSAOIntensity(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->ssaoIntensity);
}

void Global_setAtmosphereMieScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->atmosphereMieScale = inv.arg[0].f;
}

void Global_getAtmosphereMieScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->atmosphereMieScale);
}

// Height and Mie scale of the fog plane are stored one at a time, so a script that changes both
// makes two calls and the settings briefly hold one new and one old value.
void Global_setFogPlaneHeight(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->fogPlaneHeight = inv.arg[0].f;
}

void Global_getFogPlaneHeight(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->fogPlaneHeight);
}

void Global_setFogPlaneMieScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->fogPlaneMieScale = inv.arg[0].f;
}

void Global_getFogPlaneMieScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->fogPlaneMieScale);
}

// The stored field is spelt differently from the script function, so look for
// atmosphereCornetteAsymmetry when tracing where the number goes.
void Global_setAtmosphereCornettAsymetryFactor(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->atmosphereCornetteAsymmetry = inv.arg[0].f;
}

void Global_getAtmosphereCornettAsymetryFactor(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->atmosphereCornetteAsymmetry);
}

void Global_setMoonSizeScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->moonSizeScale = inv.arg[0].f;
}

void Global_getMoonSizeScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->moonSizeScale);
}

void Global_setMoonBrightnessScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->moonBrightnessScale = inv.arg[0].f;
}

void Global_getMoonBrightnessScale(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        returnFloat(inv.ret[0], s->moonBrightnessScale);
}

// The settings keep this as a float, so the boolean becomes 1.0 or 0.0 and never a value between
// them. It is a write-only option for scripts.
void Global_setSunIsPrimary(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        s->sunIsPrimary = inv.arg[0].b != 0 ? 1.0f : 0.0f;
}

// The two results are independent: the flag in the second slot is written even when the class has
// no name and the first slot stays nil. The order has to match the declaration, text first and
// boolean second.
void Global_getPerformanceClass(MethodInvocation& inv)
{
    const HardwareScalability& scalability = profile();
    returnText(inv.ret[0], HardwareScalability::getPerformanceClassName(scalability.performanceClass));
    returnBool(inv.ret[1], scalability.isCustom);
}

// Scripts name the class by text, and the lookup turns that into the value the profile works with.
// What an unknown name becomes is settled by the lookup and by the profile, as this handler checks
// nothing in between.
void Global_setPerformanceClass(MethodInvocation& inv)
{
    profile().setPerformanceClass(HardwareScalability::getPerformanceClassByName(inv.arg[0].s));
}

// Asks the profile for its automatic choice, whereas getPerformanceClass reads the class now in
// force. The two can differ once a script or a player has picked another class.
void Global_getAutoPerformanceClass(MethodInvocation& inv)
{
    returnText(inv.ret[0], HardwareScalability::getPerformanceClassName(profile().getAutoPerformanceClass()));
}

// Same route as the performance class, from text through a static lookup to the profile, but with
// a separate set of names and a separate stored value.
void Global_setDiscretePerformanceSetting(MethodInvocation& inv)
{
    profile().setDiscretePerformanceSetting(HardwareScalability::getDiscretePerformanceSettingByName(inv.arg[0].s));
}

// Reads the stored setting and translates it back into text; a setting without a name gives nil
// through returnText.
void Global_getDiscretePerformanceSetting(MethodInvocation& inv)
{
    returnText(inv.ret[0], HardwareScalability::getDiscretePerformanceSettingName(profile().discretePerformanceSetting));
}

// The key value and the two limits a and b stops around it.
void Global_setExposureRange(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    if (s == nullptr)
        return;
    // The arithmetic is left to the settings object, which keeps the key value and both limits
    // consistent in one step. Writing the three fields from here would spread that rule over two
    // places.
    s->setExposureRange(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f);
}

void Global_getExposureRange(MethodInvocation& inv)
{
    // One test covers all three results, so the script gets either three numbers or three nils,
    // never a mixture.
    if (PostFxSettings* s = settings()) {
        returnFloat(inv.ret[0], s->exposureKeyValue);
        returnFloat(inv.ret[1], s->minLuminance);
        returnFloat(inv.ret[2], s->maxLuminance);
    }
}

void Global_setColorGradingSettings(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    // The order of the two conditions matters: the null test has to come first because the second
    // one calls into the settings. That call does the storing and its result says whether to raise
    // the flag, so it must not be skipped or moved behind markChanged.
    if (s != nullptr && s->setColorGradingSettings(inv.arg[0].s, inv.arg[1].s, inv.arg[2].f))
        markChanged();
}

void Global_setSceneBrightness(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    // Setting the same brightness again ends here, so a script may call this every frame without
    // raising the flag each time. The comparison is exact, so even a tiny difference counts as a
    // change.
    if (s == nullptr || s->sceneBrightness == inv.arg[0].f)
        return;
    s->sceneBrightness = inv.arg[0].f;
    markChanged();
}

// The scene and the overlays share one display brightness.
void Global_setSceneBrightnessNits(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    if (s == nullptr)
        return;
    const float nits = inv.arg[0].f;
    // Has to be worked out before the next line overwrites the old value; afterwards the
    // comparison would find the two equal and the flag would not be raised.
    const bool changed = s->sceneMaxBrightnessNits != nits;
    s->sceneMaxBrightnessNits = nits;
    // Written even when the scene value is unchanged, which brings an overlay value that had
    // drifted back into line. With the scene at 200 and the overlay at 300, a call with 200 sets
    // the overlay to 200 but raises no flag, since only the scene value is compared.
    s->overlayMaxBrightnessNits = nits;
    if (changed)
        markChanged();
}

void Global_setDoFparams(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    if (s == nullptr)
        return;
    // The five values are stored as given, with no check that the near end lies before the far
    // start or that the far start lies before the far end. Keeping the distances in order is up to
    // the script.
    s->dofNearCocRadius = inv.arg[0].f;
    s->dofEndNearBlurDistance = inv.arg[1].f;
    s->dofFarCocRadius = inv.arg[2].f;
    s->dofStartFarBlurDistance = inv.arg[3].f;
    s->dofEndFarBlurDistance = inv.arg[4].f;
    // Raised on every call, even with unchanged numbers, because nothing is compared here. That
    // differs from the brightness setters, so calling this each frame raises the flag each frame.
    markChanged();
}

void Global_getDoFparams(MethodInvocation& inv)
{
    // The order mirrors setDoFparams field by field. If one handler is rearranged, the other and
    // both declarations have to follow, or a script that saves and restores the values would swap
    // them.
    if (PostFxSettings* s = settings()) {
        returnFloat(inv.ret[0], s->dofNearCocRadius);
        returnFloat(inv.ret[1], s->dofEndNearBlurDistance);
        returnFloat(inv.ret[2], s->dofFarCocRadius);
        returnFloat(inv.ret[3], s->dofStartFarBlurDistance);
        returnFloat(inv.ret[4], s->dofEndFarBlurDistance);
    }
}

void Global_setDoFblendWeights(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    if (s == nullptr)
        return;
    // The bound 3 matches the three floats in the declaration and the weights read back by the
    // getter. The weights are not scaled to a common sum.
    for (int i = 0; i < 3; ++i)
        s->dofBlendWeights[i] = inv.arg[i].f;
    // Placed after the loop so that the flag goes up once, when all three weights are in place.
    markChanged();
}

// Each weight goes into the result slot with its own index. Without a renderer the loop is not
// entered and all three results stay nil.
void Global_getDoFblendWeights(MethodInvocation& inv)
{
    if (PostFxSettings* s = settings())
        for (int i = 0; i < 3; ++i)
            returnFloat(inv.ret[i], s->dofBlendWeights[i]);
}

// A direction, then three values kept as given.
void Global_setAtmosphereSecondaryLightSource(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    if (s == nullptr)
        return;
    // One loop fills both arrays: with i = 1 it takes the direction from argument 1 and the colour
    // from argument 4. The offset of 3 is the length of the direction, so the two groups must stay
    // next to each other in the declaration.
    for (int i = 0; i < 3; ++i) {
        s->secondaryLightDirection[i] = inv.arg[i].f;
        s->secondaryLightColor[i] = inv.arg[i + 3].f;
    }
    // Needs all three components, so it can only run after the loop. A direction of (0, -2, 0) is
    // stored as (0, -1, 0), while (0, 0, 0) stays zero. The colour is left alone because its size
    // carries meaning that scaling would lose.
    normalise(s->secondaryLightDirection, 3);
}

// Two values in 0..1, a 2D direction, five values kept as given.
void Global_setGlobalCloudState(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    if (s == nullptr)
        return;
    // Each end is limited on its own and the two are not sorted, so a first value above the second
    // is kept that way. Arguments of -0.5 and 1.3 are stored as 0 and 1.
    s->cloudTypeRangeFrom = clampUnit(inv.arg[0].f);
    s->cloudTypeRangeTo = clampUnit(inv.arg[1].f);
    s->cloudDirection[0] = inv.arg[2].f;
    s->cloudDirection[1] = inv.arg[3].f;
    // Only the direction survives; the length of the given vector is dropped. (0, 5) becomes (0,
    // 1), and a script that wants to pass a speed has to use another argument.
    normalise(s->cloudDirection, 2);
    // The offset of 4 skips the two range ends and the two direction components. The last round, i
    // = 4, reads argument 8, which is the ninth and final one in the declaration.
    for (int i = 0; i < 5; ++i)
        s->cloudStateValues[i] = inv.arg[i + 4].f;
}

// The weather front's centre and its inner and outer radius.
void Global_setCloudFront(MethodInvocation& inv)
{
    PostFxSettings* s = settings();
    if (s == nullptr)
        return;
    // All four numbers are stored unchanged: the radii are neither sorted nor limited, and the
    // change flag is not raised. The position has two components, like the cloud direction.
    s->weatherFrontPosition[0] = inv.arg[0].f;
    s->weatherFrontPosition[1] = inv.arg[1].f;
    s->weatherFrontInnerRadius = inv.arg[2].f;
    s->weatherFrontOuterRadius = inv.arg[3].f;
}
} // namespace

// Each line joins a script name to the declaration of the same name. Adding a function takes a
// declaration, a Global_ handler and a line here, and the names have to agree in all three.
// Renaming an entry changes what scripts must call.
SCRIPT_GLOBAL_FUNCTION(setProfileUiResolutionScaling, GraphicsSettingsScriptFunctions::setProfileUiResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(getProfileUiResolutionScaling, GraphicsSettingsScriptFunctions::getProfileUiResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(setProfile3dResolutionScaling, GraphicsSettingsScriptFunctions::setProfile3dResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(getProfile3dResolutionScaling, GraphicsSettingsScriptFunctions::getProfile3dResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(setTextureResolution, GraphicsSettingsScriptFunctions::setTextureResolution)
SCRIPT_GLOBAL_FUNCTION(getTextureResolution, GraphicsSettingsScriptFunctions::getTextureResolution)
SCRIPT_GLOBAL_FUNCTION(getFilterTrilinear, GraphicsSettingsScriptFunctions::getFilterTrilinear)
SCRIPT_GLOBAL_FUNCTION(setFilterTrilinear, GraphicsSettingsScriptFunctions::setFilterTrilinear)
SCRIPT_GLOBAL_FUNCTION(getFilterAnisotropy, GraphicsSettingsScriptFunctions::getFilterAnisotropy)
SCRIPT_GLOBAL_FUNCTION(setFilterAnisotropy, GraphicsSettingsScriptFunctions::setFilterAnisotropy)
SCRIPT_GLOBAL_FUNCTION(getMSAA, GraphicsSettingsScriptFunctions::getMSAA)
SCRIPT_GLOBAL_FUNCTION(setMSAA, GraphicsSettingsScriptFunctions::setMSAA)
SCRIPT_GLOBAL_FUNCTION(setShadowQuality, GraphicsSettingsScriptFunctions::setShadowQuality)
SCRIPT_GLOBAL_FUNCTION(getShadowQuality, GraphicsSettingsScriptFunctions::getShadowQuality)
SCRIPT_GLOBAL_FUNCTION(setHasShadowFocusBox, GraphicsSettingsScriptFunctions::setHasShadowFocusBox)
SCRIPT_GLOBAL_FUNCTION(getHasShadowFocusBox, GraphicsSettingsScriptFunctions::getHasShadowFocusBox)
SCRIPT_GLOBAL_FUNCTION(setShadowMapFilterSize, GraphicsSettingsScriptFunctions::setShadowMapFilterSize)
SCRIPT_GLOBAL_FUNCTION(getShadowMapFilterSize, GraphicsSettingsScriptFunctions::getShadowMapFilterSize)
SCRIPT_GLOBAL_FUNCTION(setShadowMapSize, GraphicsSettingsScriptFunctions::setShadowMapSize)
SCRIPT_GLOBAL_FUNCTION(getShadowMapSize, GraphicsSettingsScriptFunctions::getShadowMapSize)
SCRIPT_GLOBAL_FUNCTION(setMaxNumShadowLights, GraphicsSettingsScriptFunctions::setMaxNumShadowLights)
SCRIPT_GLOBAL_FUNCTION(getMaxNumShadowLights, GraphicsSettingsScriptFunctions::getMaxNumShadowLights)
SCRIPT_GLOBAL_FUNCTION(setShaderQuality, GraphicsSettingsScriptFunctions::setShaderQuality)
SCRIPT_GLOBAL_FUNCTION(getShaderQuality, GraphicsSettingsScriptFunctions::getShaderQuality)
SCRIPT_GLOBAL_FUNCTION(setMaxNumOfReflectionPlanes, GraphicsSettingsScriptFunctions::setMaxNumOfReflectionPlanes)
SCRIPT_GLOBAL_FUNCTION(setReflectionMapRatio, GraphicsSettingsScriptFunctions::setReflectionMapRatio)
SCRIPT_GLOBAL_FUNCTION(getReflectionMapRatio, GraphicsSettingsScriptFunctions::getReflectionMapRatio)
SCRIPT_GLOBAL_FUNCTION(setViewDistanceCoeff, GraphicsSettingsScriptFunctions::setViewDistanceCoeff)
SCRIPT_GLOBAL_FUNCTION(getViewDistanceCoeff, GraphicsSettingsScriptFunctions::getViewDistanceCoeff)
SCRIPT_GLOBAL_FUNCTION(setFoliageViewDistanceCoeff, GraphicsSettingsScriptFunctions::setFoliageViewDistanceCoeff)
SCRIPT_GLOBAL_FUNCTION(getFoliageViewDistanceCoeff, GraphicsSettingsScriptFunctions::getFoliageViewDistanceCoeff)
SCRIPT_GLOBAL_FUNCTION(setLODDistanceCoeff, GraphicsSettingsScriptFunctions::setLODDistanceCoeff)
SCRIPT_GLOBAL_FUNCTION(getLODDistanceCoeff, GraphicsSettingsScriptFunctions::getLODDistanceCoeff)
SCRIPT_GLOBAL_FUNCTION(setTerrainLODDistanceCoeff, GraphicsSettingsScriptFunctions::setTerrainLODDistanceCoeff)
SCRIPT_GLOBAL_FUNCTION(getTerrainLODDistanceCoeff, GraphicsSettingsScriptFunctions::getTerrainLODDistanceCoeff)
SCRIPT_GLOBAL_FUNCTION(setHasTerrainNormalMapping, GraphicsSettingsScriptFunctions::setHasTerrainNormalMapping)
SCRIPT_GLOBAL_FUNCTION(getHasTerrainNormalMapping, GraphicsSettingsScriptFunctions::getHasTerrainNormalMapping)
SCRIPT_GLOBAL_FUNCTION(setVolumeMeshTessellationCoeff, GraphicsSettingsScriptFunctions::setVolumeMeshTessellationCoeff)
SCRIPT_GLOBAL_FUNCTION(getVolumeMeshTessellationCoeff, GraphicsSettingsScriptFunctions::getVolumeMeshTessellationCoeff)
SCRIPT_GLOBAL_FUNCTION(setTyreTracksSegementsCoeff, GraphicsSettingsScriptFunctions::setTyreTracksSegementsCoeff)
SCRIPT_GLOBAL_FUNCTION(getTyreTracksSegmentsCoeff, GraphicsSettingsScriptFunctions::getTyreTracksSegmentsCoeff)
SCRIPT_GLOBAL_FUNCTION(setSSAOQuality, GraphicsSettingsScriptFunctions::setSSAOQuality)
SCRIPT_GLOBAL_FUNCTION(getSSAOQuality, GraphicsSettingsScriptFunctions::getSSAOQuality)
SCRIPT_GLOBAL_FUNCTION(setBloomQuality, GraphicsSettingsScriptFunctions::setBloomQuality)
SCRIPT_GLOBAL_FUNCTION(getBloomQuality, GraphicsSettingsScriptFunctions::getBloomQuality)
SCRIPT_GLOBAL_FUNCTION(setUseDoF, GraphicsSettingsScriptFunctions::setUseDoF)
SCRIPT_GLOBAL_FUNCTION(getUseDoF, GraphicsSettingsScriptFunctions::getUseDoF)
SCRIPT_GLOBAL_FUNCTION(setCloudQuality, GraphicsSettingsScriptFunctions::setCloudQuality)
SCRIPT_GLOBAL_FUNCTION(getCloudQuality, GraphicsSettingsScriptFunctions::getCloudQuality)
SCRIPT_GLOBAL_FUNCTION(getPerformanceClass, GraphicsSettingsScriptFunctions::getPerformanceClass)
SCRIPT_GLOBAL_FUNCTION(setPerformanceClass, GraphicsSettingsScriptFunctions::setPerformanceClass)
SCRIPT_GLOBAL_FUNCTION(getAutoPerformanceClass, GraphicsSettingsScriptFunctions::getAutoPerformanceClass)
SCRIPT_GLOBAL_FUNCTION(saveHardwareScalability, GraphicsSettingsScriptFunctions::saveHardwareScalability)
SCRIPT_GLOBAL_FUNCTION(getNeoMode, GraphicsSettingsScriptFunctions::getNeoMode)
SCRIPT_GLOBAL_FUNCTION(getHdrAvailable, GraphicsSettingsScriptFunctions::getHdrAvailable)
SCRIPT_GLOBAL_FUNCTION(get4kAvailable, GraphicsSettingsScriptFunctions::get4kAvailable)
SCRIPT_GLOBAL_FUNCTION(is4kVideoMode, GraphicsSettingsScriptFunctions::is4kVideoMode)
SCRIPT_GLOBAL_FUNCTION(setDiscretePerformanceSetting, GraphicsSettingsScriptFunctions::setDiscretePerformanceSetting)
SCRIPT_GLOBAL_FUNCTION(getDiscretePerformanceSetting, GraphicsSettingsScriptFunctions::getDiscretePerformanceSetting)
SCRIPT_GLOBAL_FUNCTION(setBloomMagnitude, GraphicsSettingsScriptFunctions::setBloomMagnitude)
SCRIPT_GLOBAL_FUNCTION(getBloomMagnitude, GraphicsSettingsScriptFunctions::getBloomMagnitude)
SCRIPT_GLOBAL_FUNCTION(setBloomMaskThreshold, GraphicsSettingsScriptFunctions::setBloomMaskThreshold)
SCRIPT_GLOBAL_FUNCTION(getBloomMaskThreshold, GraphicsSettingsScriptFunctions::getBloomMaskThreshold)
SCRIPT_GLOBAL_FUNCTION(setExposureKeyValue, GraphicsSettingsScriptFunctions::setExposureKeyValue)
SCRIPT_GLOBAL_FUNCTION(getExposureKeyValue, GraphicsSettingsScriptFunctions::getExposureKeyValue)
SCRIPT_GLOBAL_FUNCTION(setExposureRange, GraphicsSettingsScriptFunctions::setExposureRange)
SCRIPT_GLOBAL_FUNCTION(getExposureRange, GraphicsSettingsScriptFunctions::getExposureRange)
SCRIPT_GLOBAL_FUNCTION(resetAutoExposure, GraphicsSettingsScriptFunctions::resetAutoExposure)
SCRIPT_GLOBAL_FUNCTION(setExposureTau, GraphicsSettingsScriptFunctions::setExposureTau)
SCRIPT_GLOBAL_FUNCTION(getExposureTau, GraphicsSettingsScriptFunctions::getExposureTau)
SCRIPT_GLOBAL_FUNCTION(setColorGradingSettings, GraphicsSettingsScriptFunctions::setColorGradingSettings)
SCRIPT_GLOBAL_FUNCTION(setSceneBrightness, GraphicsSettingsScriptFunctions::setSceneBrightness)
SCRIPT_GLOBAL_FUNCTION(setSceneBrightnessNits, GraphicsSettingsScriptFunctions::setSceneBrightnessNits)
SCRIPT_GLOBAL_FUNCTION(getSceneBrightnessNits, GraphicsSettingsScriptFunctions::getSceneBrightnessNits)
SCRIPT_GLOBAL_FUNCTION(getSunBrightnessScale, GraphicsSettingsScriptFunctions::getSunBrightnessScale)
SCRIPT_GLOBAL_FUNCTION(setSunBrightnessScale, GraphicsSettingsScriptFunctions::setSunBrightnessScale)
SCRIPT_GLOBAL_FUNCTION(getSunSizeScale, GraphicsSettingsScriptFunctions::getSunSizeScale)
SCRIPT_GLOBAL_FUNCTION(setSunSizeScale, GraphicsSettingsScriptFunctions::setSunSizeScale)
SCRIPT_GLOBAL_FUNCTION(setDoFparams, GraphicsSettingsScriptFunctions::setDoFparams)
SCRIPT_GLOBAL_FUNCTION(getDoFparams, GraphicsSettingsScriptFunctions::getDoFparams)
SCRIPT_GLOBAL_FUNCTION(setDoFblendWeights, GraphicsSettingsScriptFunctions::setDoFblendWeights)
SCRIPT_GLOBAL_FUNCTION(getDoFblendWeights, GraphicsSettingsScriptFunctions::getDoFblendWeights)
SCRIPT_GLOBAL_FUNCTION(setSSAOIntensity, GraphicsSettingsScriptFunctions::setSSAOIntensity)
SCRIPT_GLOBAL_FUNCTION(getSSAOIntensity, GraphicsSettingsScriptFunctions::getSSAOIntensity)
SCRIPT_GLOBAL_FUNCTION(setAtmosphereMieScale, GraphicsSettingsScriptFunctions::setAtmosphereMieScale)
SCRIPT_GLOBAL_FUNCTION(getAtmosphereMieScale, GraphicsSettingsScriptFunctions::getAtmosphereMieScale)
SCRIPT_GLOBAL_FUNCTION(setFogPlaneHeight, GraphicsSettingsScriptFunctions::setFogPlaneHeight)
SCRIPT_GLOBAL_FUNCTION(getFogPlaneHeight, GraphicsSettingsScriptFunctions::getFogPlaneHeight)
SCRIPT_GLOBAL_FUNCTION(setFogPlaneMieScale, GraphicsSettingsScriptFunctions::setFogPlaneMieScale)
SCRIPT_GLOBAL_FUNCTION(getFogPlaneMieScale, GraphicsSettingsScriptFunctions::getFogPlaneMieScale)
SCRIPT_GLOBAL_FUNCTION(setAtmosphereCornettAsymetryFactor, GraphicsSettingsScriptFunctions::setAtmosphereCornettAsymetryFactor)
SCRIPT_GLOBAL_FUNCTION(getAtmosphereCornettAsymetryFactor, GraphicsSettingsScriptFunctions::getAtmosphereCornettAsymetryFactor)
SCRIPT_GLOBAL_FUNCTION(setAtmosphereSecondaryLightSource, GraphicsSettingsScriptFunctions::setAtmosphereSecondaryLightSource)
SCRIPT_GLOBAL_FUNCTION(setMoonSizeScale, GraphicsSettingsScriptFunctions::setMoonSizeScale)
SCRIPT_GLOBAL_FUNCTION(getMoonSizeScale, GraphicsSettingsScriptFunctions::getMoonSizeScale)
SCRIPT_GLOBAL_FUNCTION(setMoonBrightnessScale, GraphicsSettingsScriptFunctions::setMoonBrightnessScale)
SCRIPT_GLOBAL_FUNCTION(getMoonBrightnessScale, GraphicsSettingsScriptFunctions::getMoonBrightnessScale)
SCRIPT_GLOBAL_FUNCTION(setSunIsPrimary, GraphicsSettingsScriptFunctions::setSunIsPrimary)
SCRIPT_GLOBAL_FUNCTION(setGlobalCloudState, GraphicsSettingsScriptFunctions::setGlobalCloudState)
SCRIPT_GLOBAL_FUNCTION(setCloudFront, GraphicsSettingsScriptFunctions::setCloudFront)
