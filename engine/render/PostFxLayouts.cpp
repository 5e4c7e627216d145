/*
 * Fills ShaderBindingLayout objects for three families of shader programs and helps callers use
 * them. Each build function points the layout at a static table of texture names, where the index
 * is the slot number of the matching enum, and adds its constant buffers through add(). The order
 * of entries matters, because the renderer writes several of these buffers as plain float arrays.
 * Once a layout is built, getByteSize sizes the device buffer, getOffset finds a single entry, and
 * bindTexture turns a slot into the units of a loaded program.
 */
#include "engine/render/PostFxLayouts.h"

#include "base/render/ICommandBuffer.h"
#include "base/render/IProgramObject.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "base/3d/PixelFormatUtil.h"

#include <algorithm>
#include <initializer_list>

namespace
{
// One declared entry: name, matrix rows (0 = vector), columns (0 = scalar).
struct Entry
{
    const char* name;
    // Of the helpers below, mat4 alone gives a nonzero row count; vectors and scalars are told
    // apart by the column count.
    uint8_t rows;
    uint8_t columns;
};

constexpr Entry scalar(const char* name) { return {name, 0, 0}; }
constexpr Entry vec2(const char* name) { return {name, 0, 2}; }
constexpr Entry vec3(const char* name) { return {name, 0, 3}; }
constexpr Entry vec4(const char* name) { return {name, 0, 4}; }
constexpr Entry mat4(const char* name) { return {name, 4, 4}; }

// Builds one constant buffer from the entries in list order and puts it in the slot. The name is
// also the key by which getOffset and the renderer's makeBuffer find the layout again.
void add(ShaderBindingLayout& layout, uint32_t slot, const char* name, std::initializer_list<Entry> entries)
{
    ConstantBufferLayout buffer(name);
    for (const Entry& e : entries)
        buffer.addEntry(e.name, e.rows, e.columns, 0);
    // Finalised before it is handed over, because getByteSize and getOffset read the entry offsets
    // from the stored layout.
    buffer.finalize();
    layout.setConstantBuffer(slot, buffer);
}

// The position of a name is its slot, so the order must follow the PostFxTexture enum: "colorLUT"
// is at index 9, and TexColorLUT is 9.
const char* const kPostFxTextures[] = {"sceneTexture",
                                       "sceneDepthTexture",
                                       "luminanceMapTexture",
                                       "avgLuminanceTexture",
                                       "bloomMaskTexture",
                                       "nearCoCinit",
                                       "nearCoCinitBlured",
                                       "nearCoC",
                                       "smallBlurTexture",
                                       "colorLUT",
                                       "gaussWeights",
                                       "resolvedSceneDepthTexture",
                                       "resolvedSceneDepthHalfTexture",
                                       "depthShadowMap",
                                       "atmParticleDensityTexture",
                                       "noiseTexture",
                                       "cloudTexture",
                                       "additiveTexture",
                                       "overlayTexture"};
// Compares the counts but not the order: two swapped names would still compile and would bind each
// texture under the other's name.
static_assert(sizeof(kPostFxTextures) / sizeof(kPostFxTextures[0]) == PostFxLayouts::PostFxTextureCount);

// Ordered by the AtmosphereTexture enum. Slots do not carry over between tables:
// "resolvedSceneDepthHalfTexture" is slot 1 here but slot 12 in the post-processing table.
const char* const kAtmosphereTextures[] = {"sceneTexture",
                                           "resolvedSceneDepthHalfTexture",
                                           "cloudBaseTexture",
                                           "cloudErosionTexture",
                                           "weatherSetupTexture",
                                           "atmParticleDensityTexture",
                                           "cloudHeightDensityWeightTexture",
                                           "cirrusCloudsTexture",
                                           "moonTexture",
                                           "subFrame",
                                           "prevFrame"};
static_assert(sizeof(kAtmosphereTextures) / sizeof(kAtmosphereTextures[0]) ==
              PostFxLayouts::AtmosphereTextureCount);

// Slot 0 is CompositeScene and slot 1 CompositeOverlay. buildCompositeLayout takes the count from
// the enum, so the array and the enum must grow together.
const char* const kCompositeTextures[] = {"sceneTexture", "overlayTexture"};
} // namespace

// The three getters return static arrays, which the caller must not free; the lengths are the
// Count enumerators in the header.
const char* const* PostFxLayouts::getPostFxTextureNames() { return kPostFxTextures; }
const char* const* PostFxLayouts::getAtmosphereTextureNames() { return kAtmosphereTextures; }
const char* const* PostFxLayouts::getCompositeTextureNames() { return kCompositeTextures; }

// Fills slots 0 to 2 and 5 to 15; slots 3 and 4 have no enumerator and are not touched here.
void PostFxLayouts::buildPostFxLayout(ShaderBindingLayout& layout)
{
    layout.textureNames = kPostFxTextures;
    layout.textureCount = PostFxTextureCount;
    // PostFxRenderer::render writes this buffer as four floats in this order: minimum, maximum,
    // weight, key value.
    add(layout, CbExposure, "ExposureCB",
        {vec2("g_minMaxLuminance"), scalar("g_newLuminanceWeight"), scalar("g_keyValue")});
    add(layout, CbBlur, "BlurParams", {scalar("g_kernelRadius"), scalar("g_blurScale")});
    add(layout, CbBloom, "BloomParams",
        {scalar("g_bloomThreshold"), scalar("g_bloomMagnitude"), scalar("g_linearExposure")});
    // Four groups (global, shadows, mid-tones, highlights) of four vectors, then two thresholds,
    // 16 x 4 + 2 = 66 floats. rebuildColorLut copies ColorGradingParams over it as one float
    // array, so the two orders must agree.
    add(layout, CbLutColorGrading, "LUTColorGradingParams",
        {vec4("g_globalColorSaturation"), vec4("g_globalColorContrast"), vec4("g_globalColorGamma"),
         vec4("g_globalColorGain"), vec4("g_shadowsColorSaturation"), vec4("g_shadowsColorContrast"),
         vec4("g_shadowsColorGamma"), vec4("g_shadowsColorGain"), vec4("g_midTonesColorSaturation"),
         vec4("g_midTonesColorContrast"), vec4("g_midTonesColorGamma"), vec4("g_midTonesColorGain"),
         vec4("g_highLightsColorSaturation"), vec4("g_highLightsColorContrast"), vec4("g_highLightsColorGamma"),
         vec4("g_highLightsColorGain"), scalar("g_shadowsMax"), scalar("g_highLightsMin")});
    add(layout, CbVolumeSliceIndex, "VolumeSliceIndex", {scalar("g_sliceIndex")});
    add(layout, CbFilmicCurve, "FilmicCurveParams",
        {scalar("g_filmSlope"), scalar("g_filmToe"), scalar("g_filmShoulder"), scalar("g_filmBlackClip"),
         scalar("g_filmWhiteClip")});
    // Two matrices take floats 0 to 31, which puts the near plane at 32 and the far plane at 33,
    // the indices that processDepth writes.
    add(layout, CbDepthFx, "DepthFxParams",
        {mat4("g_invProjection"), mat4("g_Projection"), scalar("g_nearPlane"), scalar("g_farPlane")});
    add(layout, CbNumMsaaSamples, "NumMSAASamplesParams", {scalar("g_numMSAASamples")});
    add(layout, CbDepthDownscale, "DepthDownscaleParams", {vec4("g_projectionInfo")});
    // Read as eight consecutive floats by runSsao: the projection vector, then scale, radius,
    // intensity and sample count.
    add(layout, CbSao, "SaoParams",
        {vec4("g_projectionInfo"), scalar("g_projectionScale"), scalar("g_radius"), scalar("g_ssaoIntensity"),
         scalar("g_ssaoNumSamples")});
    add(layout, CbSaoBlur, "SaoBlurParams", {vec2("g_blurAxis")});
    // Three four-float vectors and three pairs make 18 floats, the count that runDepthOfField
    // passes to writeBuffer.
    add(layout, CbDof, "DofParams",
        {vec4("g_dofLerpScale"), vec4("g_dofLerpBias"), vec4("g_dofEqFar"), vec2("g_dofEqWorld"),
         vec2("g_dofRowDelta"), vec2("g_invRenderTargetSize")});
    add(layout, CbDeviceParameters, "DeviceParameters",
        {scalar("g_sceneMaxBrightnessNits"), scalar("g_overlayMaxBrightnessNits")});
    add(layout, CbUvScaling, "UvScalingParams", {vec2("g_uvscaling")});
}

void PostFxLayouts::buildAtmosphereLayout(ShaderBindingLayout& layout)
{
    layout.textureNames = kAtmosphereTextures;
    layout.textureCount = AtmosphereTextureCount;
    // After the matrices, each three-float vector is followed by a scalar, so that the pair fills
    // one four-float register. Putting an entry between them would break up the pairs.
    add(layout, CbCloudParams, "CloudParams",
        {mat4("g_invProjection"),
         mat4("g_Projection"),
         mat4("g_invViewProj"),
         vec3("g_cameraPosition"),
         scalar("g_sunIsPrimary"),
         vec3("g_primaryExtraterrestrialColor"),
         scalar("g_absorptionCoeff"),
         vec3("g_secondaryExtraterrestrialColor"),
         scalar("g_precipitation"),
         vec3("g_primaryScatteringDirection"),
         scalar("g_scatteringCoeff"),
         vec3("g_secondaryScatteringDirection"),
         scalar("g_moonSizeScale"),
         vec3("g_primaryLightColorAtGround"),
         scalar("g_baseCloudShapeScaling"),
         vec3("g_secondaryLightColorAtGround"),
         scalar("g_moonBrightnessScale"),
         vec2("g_frameOffset"),
         vec2("g_volumetricCloudWindDirection"),
         vec2("g_cirrusCloudAbsSamplingPosition"),
         scalar("g_cirrusDensityScaling"),
         scalar("g_erosionScaling"),
         scalar("g_coverageScaling"),
         scalar("g_absCloudNoiseSamplingPosition"),
         scalar("g_sunBrightnessScale"),
         scalar("g_sunSizeScale"),
         scalar("g_minNumCloudMarchingSteps"),
         scalar("g_maxNumCloudMarchingSteps"),
         scalar("g_minNumAtmMarchingSteps"),
         scalar("g_maxNumAtmMarchingSteps")});
    add(layout, CbParticipatingMedia, "ParticipatingMediaParams",
        {vec3("g_rayleighExtinctionCoeff"), scalar("g_mieExtinctionCoeff"), vec3("g_fogRayleighExtinctionCoeff"),
         scalar("g_fogMieExtinctionCoeff"), scalar("g_cornetteShrankAsymmetry"), scalar("g_fogPlaneHeight")});
    add(layout, CbCloudReprojection, "CloudReprojectionParams",
        {mat4("g_projection"), mat4("g_reProjection"), scalar("g_subFrameNumber"), scalar("g_subPixelSize")});
    // "g_coverageScaling" is also an entry of CloudParams. Entry names are unique only within a
    // buffer, which is why getOffset asks for the layout name too.
    add(layout, CbWeatherSetup, "WeatherSetup",
        {vec2("g_weatherFrontPosition"), vec2("g_cloudAbsSamplingPosition"), scalar("g_cloudTypeRangeFrom"),
         scalar("g_cloudTypeRangeTo"), scalar("g_weatherFrontInnerRadius"), scalar("g_weatherFrontOuterRadius"),
         scalar("g_globalCloudCoverage"), scalar("g_coverageScaling")});
}

void PostFxLayouts::buildCompositeLayout(ShaderBindingLayout& layout)
{
    layout.textureNames = kCompositeTextures;
    layout.textureCount = CompositeTextureCount;
    // The same two entries as CbDeviceParameters of the post-processing layout, but in slot 0
    // instead of 14.
    add(layout, 0, "DeviceParameters", {scalar("g_sceneMaxBrightnessNits"), scalar("g_overlayMaxBrightnessNits")});
}

// Offsets and sizes are counted in floats, so the furthest end is multiplied by 4: DepthFxParams
// ends at float 34 and gives 136 bytes. Taking the maximum keeps the result independent of the
// entry order; a layout without entries gives 0. Nothing is rounded up to a register boundary.
uint32_t PostFxLayouts::getByteSize(const ConstantBufferLayout& layout)
{
    uint32_t end = 0;
    for (uint32_t i = 0; i < layout.getNumEntries(); ++i) {
        const ConstantBufferEntry& e = layout.getEntry(i);
        end = std::max(end, uint32_t(e.offset) + e.getSize());
    }
    return end * 4;
}

bool PostFxLayouts::getOffset(const ShaderBindingLayout& layout, const char* layoutName, const char* entryName,
                              uint32_t& offset)
{
    auto found = layout.constantBufferLayouts.find(layoutName);
    uint32_t index = 0;
    // The end test comes first, so that the iterator is not dereferenced for an unknown layout
    // name. On failure the caller's offset keeps its old value.
    if (found == layout.constantBufferLayouts.end() || !found->second.findEntry(entryName, index))
        return false;
    offset = found->second.getEntry(index).offset;
    return true;
}

void PostFxLayouts::bindTexture(ICommandBuffer& commandBuffer, const ShaderProgramBinding& binding, uint32_t slot,
                                ITextureObject* texture)
{
    // The range test has to precede the lookup, since slot indexes textureSlots. A negative entry
    // there means that the program does not use the texture.
    if (slot >= ShaderBindingLayout::MaxTextures || binding.program == nullptr || binding.textureSlots[slot] < 0)
        return;
    const auto index = static_cast<uint32_t>(binding.textureSlots[slot]);
    // The second argument picks the stage, 0 for vertex and 1 for fragment. Each stage has its own
    // unit, and a negative one is skipped, so a texture may be bound at one stage, both or
    // neither.
    const int32_t vertexUnit = binding.program->getTextureBinding(index, 0);
    const int32_t fragmentUnit = binding.program->getTextureBinding(index, 1);
    if (vertexUnit >= 0)
        commandBuffer.setVertexTexture(uint32_t(vertexUnit), texture);
    if (fragmentUnit >= 0)
        commandBuffer.setFragmentTexture(uint32_t(fragmentUnit), texture);
}

std::unique_ptr<ITextureObject> PostFxLayouts::createBlackTexture(IRenderDevice& device, const char* debugName)
{
    // One RGBA texel of four bytes; alpha is 255, so the texture is opaque and not merely zero.
    static const uint8_t black[4] = {0, 0, 0, 255};
    TextureObjectDesc desc;
    desc.initialData = black;
    desc.width = desc.height = 1;
    desc.pixelFormat = PF_BYTE_RGBA32;
    desc.debugName = debugName;
    return device.createTexture(desc);
}
