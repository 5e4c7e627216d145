/*
 * Draws clouds and atmosphere into small targets and builds up a half-size picture over several
 * frames. Each frame, render moves the wind positions, draws the weather map, draws a quarter-size
 * sub-frame that samples it, and combines that with one history target into the other. Values for
 * the per-draw constant buffers are collected in m_values and copied to the device in drawPass.
 * The order of calls is setStates and setupTargets first, then setCloudQuality, and beginFrame
 * before render in each frame. Quality 0 frees the targets and makes render return at once.
 */
#include "engine/render/AtmosphereRenderer.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/math/RandomGenerator.h"
#include "base/render/BufferDesc.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/shader/AdhocShaderManager.h"
#include "engine/render/PostFxLayouts.h"
#include "engine/render/AtmosphereUtil.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureDesc.h"
#include "engine/render/ViewMatrices.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "base/math/MathUtil.h"
#include "base/math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Rewritten per draw, dynamic, per draw, per draw.
constexpr uint32_t kBufferUsage[4] = {8, 0, 8, 8};
constexpr float kCoverageScaling = 2.86769664e-05f;
constexpr float kPi = 3.14159265358979f;
// The position is the buffer's number, shared with kBufferUsage, m_buffers, m_values and the
// program's constantBufferSlots, so a new buffer has to take the same place in all of them.
constexpr const char* kBufferNames[4] = {"CloudParams", "ParticipatingMediaParams", "CloudReprojectionParams",
                                         "WeatherSetup"};

// Takes the description by value, since it changes it and createTargets uses one description for
// several targets. Sides of 0 become 1. A null name keeps the debug name already in the
// description.
std::unique_ptr<ITextureObject> makeTarget(IRenderDevice& device, TextureObjectDesc desc, uint32_t width,
                                           uint32_t height, uint32_t format, uint32_t address, const char* name)
{
    desc.initialData = nullptr;
    desc.width = std::max<uint32_t>(width, 1);
    desc.height = std::max<uint32_t>(height, 1);
    desc.pixelFormat = format;
    desc.addressU = desc.addressV = desc.addressW = address;
    if (name != nullptr)
        desc.debugName = name;
    return device.createTexture(desc);
}
} // namespace

AtmosphereRenderer::AtmosphereRenderer() { PostFxLayouts::buildAtmosphereLayout(m_layout); }

// Gives back only what loadTextures obtained. Textures handed in through setCloudTextures are not
// in this array and stay with the caller.
AtmosphereRenderer::~AtmosphereRenderer()
{
    for (Texture*& texture : m_textureResources) {
        if (texture != nullptr)
            ResourceManager::getInstance().releaseResource(texture);
        texture = nullptr;
    }
}

void AtmosphereRenderer::setStates(IRasterizerState* rasterizer, IDepthStencilState* depth, IBlendState* blend)
{
    m_rasterizerState = rasterizer;
    m_depthState = depth;
    m_blendState = blend;
}

AtmosphereRenderer::MarchingSteps AtmosphereRenderer::getStepsForQuality(uint32_t quality)
{
    switch (std::min(quality, MaxQuality)) {
    case 0:
    case 1:
        return {8, 16, 16, 32};
    case 2:
        return {32, 64, 16, 32};
    case 3:
        return {48, 96, 16, 32};
    default:
        return {64, 96, 24, 48};
    }
}

// One bit for each quality and bit 5 for the second light: quality 2 gives 4, and 0x24 with the
// second light.
uint32_t AtmosphereRenderer::getVariant(uint32_t quality, bool secondary)
{
    // Capped so that the plain and secondary variants never meet and the shift stays defined.
    const uint32_t variant = 1u << std::min(quality, MaxQuality);
    return secondary ? variant | 0x20u : variant;
}

// The four sub-frames stand for the four places of a 2 x 2 block: the remainder picks the column
// and the quotient the row, each shifted by half a history texel. With a history of 960 x 540,
// sub-frame 2 gives x = -0.5 / 960 and y = 0.5 / 540. A size of 0 gives 0 instead of a division by
// zero.
void AtmosphereRenderer::computeFrameOffset(uint32_t subFrame, uint32_t historyWidth, uint32_t historyHeight,
                                            float out[2])
{
    out[0] = historyWidth != 0 ? (float(subFrame % 2) - 0.5f) / float(historyWidth) : 0.0f;
    out[1] = historyHeight != 0 ? (float(subFrame / 2) - 0.5f) / float(historyHeight) : 0.0f;
}

void AtmosphereRenderer::computeLightSwitches(const PostFxSettings& s, float out[3])
{
    out[0] = s.sunIsPrimary;
    // Red alone decides whether there is a second light. writeCloudParams makes the same test for
    // the program variant, so the two limits must change together.
    if (s.secondaryLightColor[0] > 0.01f) {
        out[1] = s.moonBrightnessScale;
        out[2] = s.sunBrightnessScale;
    } else {
        // Only the primary light shows its disc.
        out[1] = s.sunIsPrimary == 0.0f ? s.moonBrightnessScale : 0.0f;
        out[2] = s.sunIsPrimary == 1.0f ? s.sunBrightnessScale : 0.0f;
    }
}

void AtmosphereRenderer::drawInto(IRenderDevice& device, const ShaderProgramBinding& program, ITextureObject* target)
{
    drawPass(device, program, {}, {}, target);
}

void AtmosphereRenderer::deleteTargets()
{
    m_subFrame.reset();
    m_history[0].reset();
    m_history[1].reset();
    m_densityPrecomputation.reset();
    m_weatherTarget.reset();
}

// Old targets go first, also when the call then fails. Halving rounds up, so an odd side is still
// covered: 1366 x 768 gives a history of 683 x 384 and a sub-frame of 342 x 192.
bool AtmosphereRenderer::createTargets(IRenderDevice& device)
{
    deleteTargets();
    if (!m_hasColorDesc)
        return false;
    const uint32_t hw = (m_colorDesc.width + 1) / 2;
    const uint32_t hh = (m_colorDesc.height + 1) / 2;
    m_subFrame = makeTarget(device, m_colorDesc, (hw + 1) / 2, (hh + 1) / 2, PF_FLOAT_R11G11B10,
                            TextureObjectDesc::AddressClamp, nullptr);
    for (auto& history : m_history)
        history = makeTarget(device, m_colorDesc, hw, hh, PF_FLOAT_R11G11B10, TextureObjectDesc::AddressClamp,
                             nullptr);
    TextureObjectDesc plain;
    plain.usage = TextureObjectDesc::UsageRenderTarget;
    plain.minFilter = plain.magFilter = 1;
    m_densityPrecomputation = makeTarget(device, plain, 1024, 1024, PF_FLOAT_RGBA64,
                                         TextureObjectDesc::AddressClamp, "atmDensityPrecomputation");
    m_weatherTarget =
        makeTarget(device, plain, 1024, 1024, PF_BYTE_RGB24, TextureObjectDesc::AddressWrap, "weatherSetupTexture");
    const bool made = m_subFrame != nullptr && m_history[0] != nullptr && m_history[1] != nullptr &&
                      m_densityPrecomputation != nullptr && m_weatherTarget != nullptr;
    // One missing target frees the others too, so render, which tests only m_subFrame, does not
    // run with part of the set.
    if (!made) {
        LogManager::getInstance().printError("Error: Cannot create cloud render targets\n");
        deleteTargets();
        return false;
    }
    // Drawn once here, as render only reads it. The precompute program must be loaded by now and
    // the device must have a main command buffer, because drawPass otherwise leaves out the draw
    // without a message.
    drawInto(device, m_precomputeProgram, m_densityPrecomputation.get());
    device.prepareTextureForSampling(m_densityPrecomputation.get(), false);
    // The new history targets hold no picture yet; this makes render fill one before it reads it.
    m_historyInitialized = false;
    return true;
}

bool AtmosphereRenderer::setupTargets(IRenderDevice& device, const TextureObjectDesc& colorResolveDesc)
{
    deleteTargets();
    m_colorDesc = colorResolveDesc;
    // The description is kept for later createTargets calls, when the caller's name and data may
    // be gone.
    m_colorDesc.debugName = nullptr;
    m_colorDesc.initialData = nullptr;
    m_hasColorDesc = true;
    for (uint32_t i = 0; i < 4; ++i) {
        ConstantBufferDesc desc;
        desc.size = PostFxLayouts::getByteSize(m_layout.constantBufferLayouts.at(kBufferNames[i]));
        desc.usage = kBufferUsage[i];
        m_buffers[i] = device.createConstantBuffer(desc);
        m_values[i].assign(desc.size / 4, 0.0f);
    }
    // The media buffer was just made anew; with -1 here the next render sees changed settings and
    // fills it.
    std::fill(std::begin(m_lastMedia), std::end(m_lastMedia), -1.0f);
    AdhocShaderManager& shaders = AdhocShaderManager::getInstance();
    // The chain stops at the first failure, so the programs after it are not loaded. The set-up
    // still goes on, and drawPass skips a pass whose binding has no program.
    const bool loaded =
        shaders.loadShader(&device, "postfx_precomputeatmdensity.cg", "depthfx_shared.cg", nullptr, 0, m_layout,
                           m_precomputeProgram) &&
        shaders.loadShader(&device, "postfx_atmospherereprojection.cg", nullptr, nullptr, 0, m_layout,
                           m_reprojectionProgram) &&
        shaders.loadShader(&device, "copytexture.cg", nullptr, nullptr, 0, m_layout, m_copyProgram) &&
        shaders.loadShader(&device, "postfx_computeweathersetup.cg", nullptr, nullptr, 0, m_layout,
                           m_weatherProgram);
    if (!loaded)
        LogManager::getInstance().printError("Error: Cannot load the cloud programs\n");

    uint32_t order[4] = {0, 1, 2, 3};
    RandomGenerator random;
    for (uint32_t i = 0; i < 4; ++i) {
        // Swaps alone keep this a permutation, so four consecutive frame numbers pick each
        // sub-frame once. A random value of 0.125 gives 125 % 4 = 1.
        const uint32_t j = static_cast<uint32_t>(1000.0f * random.getFloat()) % 4;
        std::swap(order[3 - i], order[j]);
    }
    std::copy(order, order + 4, m_subFrameOrder);
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, m_previousViewProjection);

    // A resize deleted the targets the clouds bind: remake them while clouds are on.
    if (m_cloudQuality != 0 && !createTargets(device))
        return false;
    return true;
}

bool AtmosphereRenderer::loadAtmospherePrograms(IRenderDevice& device)
{
    const uint32_t define = std::min(m_cloudQuality, MaxQuality);
    bool loaded = true;
    for (uint32_t secondary = 0; secondary < 2; ++secondary) {
        char defines[96];
        std::snprintf(defines, sizeof(defines), "#define CLOUD_QUALITY %u\n%s", define,
                      secondary != 0 ? "#define SECONDARY_SCATTERING_DIRECTION\n" : "");
        // The call stands before && so that the second program is loaded even when the first
        // fails; the result is true only if both succeed.
        loaded = AdhocShaderManager::getInstance().loadShader(&device, "postfx_atmosphere.cg", nullptr, defines,
                                                              getVariant(m_cloudQuality, secondary != 0),
                                                              m_layout, m_atmospherePrograms[secondary]) &&
                 loaded;
    }
    return loaded;
}

// Turning clouds on needs setupTargets first, since createTargets fails without a colour
// description. A change from one non-zero quality to another keeps the targets and the history and
// only reloads the programs.
bool AtmosphereRenderer::setCloudQuality(IRenderDevice& device, uint32_t quality)
{
    m_steps = getStepsForQuality(quality);
    const bool wasOn = m_cloudQuality != 0;
    m_cloudQuality = quality;
    if (quality == 0) {
        deleteTargets();
        return true;
    }
    if (!wasOn && !createTargets(device))
        return false;
    return loadAtmospherePrograms(device);
}

// Swaps the roles of the two history targets. Without it render would write the same target again
// and keep reading the older picture instead of the last one.
void AtmosphereRenderer::beginFrame()
{
    if (m_cloudQuality != 0)
        m_historyIndex ^= 1;
}

// The position decides the use: 0 cloud base, 1 erosion, 2 source of the weather map, 3 height
// density weight, 4 cirrus, 5 moon. The pointers are kept, so the textures must live as long as
// render uses them, and loadTextures will load nothing after this.
void AtmosphereRenderer::setCloudTextures(ITextureObject* const textures[6])
{
    std::copy(textures, textures + 6, m_textures);
    m_texturesLoaded = true;
}

void AtmosphereRenderer::loadTextures()
{
    if (m_texturesLoaded)
        return;
    // Set before the loads, so a texture that fails is not asked for again in each frame; its
    // pointer stays null.
    m_texturesLoaded = true;
    // Full resolution and no trilinear filtering whatever the profile asks: the clouds are
    // noise and lookup tables that wrap, the moon is colour at the edge of the sky.
    for (uint32_t i = 0; i < NumCloudTextures; ++i) {
        const bool moon = i == MoonTexture;
        const TextureDesc desc(!moon, moon, 0, false, true);
        m_textureResources[i] = static_cast<Texture*>(ResourceManager::getInstance().loadResource(
            CloudTextureFiles[i], ResourceTypeTexture, &desc, nullptr, true, true));
        m_textures[i] = m_textureResources[i] != nullptr ? m_textureResources[i]->getTextureObject() : nullptr;
    }
}

// Changes only the copy in m_values; drawPass sends it to the device. A name the layout lacks, or
// values that would run past the end, are dropped without a message, so a renamed shader entry
// goes unnoticed here. Offsets count floats: 16 values at offset 64 need a buffer of at least 80.
void AtmosphereRenderer::setEntry(uint32_t buffer, const char* name, const float* values, uint32_t count)
{
    uint32_t offset = 0;
    std::vector<float>& target = m_values[buffer];
    if (!PostFxLayouts::getOffset(m_layout, kBufferNames[buffer], name, offset) || offset + count > target.size())
        return;
    std::copy(values, values + count, target.begin() + offset);
}

namespace
{
// Swaps rows and columns, so the translation in elements 12, 13 and 14 ends up in 3, 7 and 11. out
// must not be the matrix's own array.
void transposed(const Matrix44& m, float out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = m.m[r * 4 + c];
}
} // namespace

// Fills buffer 0 for the coming cloud draw and sets m_useSecondaryVariant, so it has to run before
// render picks the program.
void AtmosphereRenderer::writeCloudParams(const PostFxSettings& s, const ViewMatrices& view, const Vector3& sunColor,
                                          const Vector3& sunDirection)
{
    const float e = kPi * s.extraterrestrialScale;
    const Vector3 primary(sunColor.x * e, sunColor.y * e, sunColor.z * e);
    const Vector3 secondary(s.secondaryLightColor[0] * e, s.secondaryLightColor[1] * e, s.secondaryLightColor[2] * e);
    const Vector3 secondaryDirection(s.secondaryLightDirection[0], s.secondaryLightDirection[1],
                                     s.secondaryLightDirection[2]);
    const float cameraHeight = view.world.m[13];
    const Vector3 primaryGround = AtmosphereUtil::computeLightColorAtGround(
        sunDirection, primary, cameraHeight, s.fogPlaneHeight, s.fogPlaneMieScale, s.atmosphereMieScale, 1.0f);
    const Vector3 secondaryGround = AtmosphereUtil::computeLightColorAtGround(
        secondaryDirection, secondary, cameraHeight, s.fogPlaneHeight, s.fogPlaneMieScale, s.atmosphereMieScale, 1.0f);

    float matrix[16];
    Matrix44 inverse;
    if (!MathUtil::invertMatrix(inverse, view.projection))
        inverse = Matrix44();
    transposed(inverse, matrix);
    setEntry(0, "g_invProjection", matrix, 16);
    transposed(view.projection, matrix);
    setEntry(0, "g_Projection", matrix, 16);
    transposed(view.inverseViewProjection, matrix);
    setEntry(0, "g_invViewProj", matrix, 16);
    const float camera[3] = {view.world.m[12], view.world.m[13], view.world.m[14]};
    setEntry(0, "g_cameraPosition", camera, 3);
    const auto vec = [this](const char* name, const Vector3& v) {
        const float values[3] = {v.x, v.y, v.z};
        setEntry(0, name, values, 3);
    };
    const auto scalar = [this](const char* name, float v) { setEntry(0, name, &v, 1); };
    vec("g_primaryExtraterrestrialColor", primary);
    vec("g_secondaryExtraterrestrialColor", secondary);
    vec("g_primaryScatteringDirection", sunDirection);
    vec("g_secondaryScatteringDirection", secondaryDirection);
    vec("g_primaryLightColorAtGround", primaryGround);
    vec("g_secondaryLightColorAtGround", secondaryGround);
    scalar("g_absorptionCoeff", s.cloudAbsorptionCoeff);
    scalar("g_scatteringCoeff", s.cloudScatteringCoeff);
    scalar("g_precipitation", s.cloudPrecipitation);
    scalar("g_baseCloudShapeScaling", s.cloudBaseShapeScaling);
    scalar("g_erosionScaling", s.cloudErosionScaling);
    scalar("g_cirrusDensityScaling", s.cirrusDensityScaling);
    scalar("g_moonSizeScale", s.moonSizeScale);
    scalar("g_sunSizeScale", s.sunSizeScale);
    scalar("g_coverageScaling", kCoverageScaling);
    float offset[2] = {};
    ITextureObject* history = m_history[0].get();
    computeFrameOffset(m_currentSubFrame, history != nullptr ? history->getWidth() : 0,
                       history != nullptr ? history->getHeight() : 0, offset);
    setEntry(0, "g_frameOffset", offset, 2);
    setEntry(0, "g_volumetricCloudWindDirection", s.volumetricCloudWindDirection, 2);
    setEntry(0, "g_cirrusCloudAbsSamplingPosition", m_cirrusPosition, 2);
    scalar("g_absCloudNoiseSamplingPosition", m_noisePosition);
    scalar("g_minNumCloudMarchingSteps", float(m_steps.minCloud));
    scalar("g_maxNumCloudMarchingSteps", float(m_steps.maxCloud));
    scalar("g_minNumAtmMarchingSteps", float(m_steps.minAtmosphere));
    scalar("g_maxNumAtmMarchingSteps", float(m_steps.maxAtmosphere));
    float switches[3] = {};
    computeLightSwitches(s, switches);
    scalar("g_sunIsPrimary", switches[0]);
    scalar("g_moonBrightnessScale", switches[1]);
    scalar("g_sunBrightnessScale", switches[2]);
    m_useSecondaryVariant = s.secondaryLightColor[0] > 0.01f;
}

// Draws one triangle without vertex or index buffers, so the vertex shader must derive the corners
// from the vertex number. The pass is left out silently when there is no command buffer, program
// or target.
void AtmosphereRenderer::drawPass(IRenderDevice& device, const ShaderProgramBinding& program,
                                  std::initializer_list<std::pair<uint32_t, ITextureObject*>> textures,
                                  std::initializer_list<uint32_t> buffers, ITextureObject* target)
{
    ICommandBuffer* commandBuffer = device.getMainCommandBuffer();
    if (commandBuffer == nullptr || program.program == nullptr || target == nullptr)
        return;
    device.prepareRenderTargets(1, &target, 0, 0, 0, target->getWidth(), target->getHeight());
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    targets.colorTargets[0].texture = target;
    commandBuffer->setRenderTargets(targets, 0, 0, 0, 0, target->getWidth(), target->getHeight());
    commandBuffer->setProgram(program.program);
    commandBuffer->setBlendState(m_blendState);
    commandBuffer->setIndexBuffer(nullptr);
    commandBuffer->setVertexBuffers(nullptr, 0, nullptr);
    commandBuffer->setRasterizerState(m_rasterizerState);
    commandBuffer->setDepthStencilState(m_depthState);
    for (uint32_t buffer : buffers) {
        const int32_t unit = program.constantBufferSlots[buffer];
        IConstantBuffer* object = m_buffers[buffer].get();
        if (unit < 0 || object == nullptr)
            continue;
        // Per-draw buffers get a full copy of m_values each time, so changes made with setEntry
        // between two draws show in the second. The other kind, buffer 1, is only bound here;
        // render fills it when its settings change.
        if (kBufferUsage[buffer] == 8) {
            void* memory = commandBuffer->setDynamicConstants(uint32_t(unit), object);
            if (memory != nullptr) {
                std::memcpy(memory, m_values[buffer].data(),
                            std::min<size_t>(m_values[buffer].size() * 4, object->getSize()));
                commandBuffer->setInlineConstants(uint32_t(unit), object);
            }
        } else {
            commandBuffer->setConstantBuffer(uint32_t(unit), object);
        }
    }
    for (const auto& [slot, texture] : textures)
        PostFxLayouts::bindTexture(*commandBuffer, program, slot, texture);
    commandBuffer->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    // Unbound again because a texture read here can be the target of a later pass: the
    // reprojection reads the sub-frame, and the next frame draws into it.
    for (const auto& [slot, texture] : textures)
        PostFxLayouts::bindTexture(*commandBuffer, program, slot, nullptr);
}

void AtmosphereRenderer::render(IRenderDevice& device, ITextureObject* halfDepth, const Vector3& sunColor,
                                const Vector3& sunScatteringDirection, const PostFxSettings& s,
                                const ViewMatrices& view, float frameTimeMs, uint32_t frameNumber)
{
    if (m_cloudQuality == 0 || m_subFrame == nullptr)
        return;
    loadTextures();
    const float seconds = frameTimeMs * 0.001f;

    const float media[4] = {s.atmosphereMieScale, s.fogPlaneMieScale, s.atmosphereCornetteAsymmetry, s.fogPlaneHeight};
    if (!std::equal(media, media + 4, m_lastMedia) && m_buffers[1] != nullptr) {
        const Vector3 rayleigh = AtmosphereUtil::getRayleighCoefficients(1.0f);
        const float values[10] = {rayleigh.x, rayleigh.y, rayleigh.z, AtmosphereUtil::getMieCoefficient(media[0]),
                                  rayleigh.x, rayleigh.y, rayleigh.z, AtmosphereUtil::getMieCoefficient(media[1]),
                                  media[2],   media[3]};
        if (void* memory = m_buffers[1]->map()) {
            std::memcpy(memory, values, std::min<size_t>(sizeof(values), m_buffers[1]->getSize()));
            m_buffers[1]->unmap();
        }
        std::copy(media, media + 4, m_lastMedia);
    }
    // Positions are summed up step by step, so a change of wind speed alters the motion from here
    // on and causes no jump. A velocity of 10 over 16 ms adds 0.16.
    m_cirrusPosition[0] += s.cirrusCloudVelocity[0] * seconds;
    m_cirrusPosition[1] += s.cirrusCloudVelocity[1] * seconds;
    m_noisePosition += s.cloudNoiseVelocity * seconds;
    // Must stay ahead of the change of m_currentSubFrame below: the frame offset and
    // g_subFrameNumber have to name the same sub-frame.
    writeCloudParams(s, view, sunColor, sunScatteringDirection);

    float matrix[16];
    transposed(view.projection, matrix);
    setEntry(2, "g_projection", matrix, 16);
    Matrix44 previous;
    std::copy(m_previousViewProjection, m_previousViewProjection + 16, previous.m);
    // Through the matrix product, not a loop of its own over the view's member: gcc at -O2
    // turned that loop into aligned SSE loads from a matrix the view keeps 8 bytes off 16.
    // This frame's clip position back to the world first, then into the previous frame's.
    Matrix44 reprojection;
    // With a camera at rest the product is the identity, up to rounding, and each point maps onto
    // itself.
    MathUtil::multiplyMatrix(reprojection, previous, view.inverseViewProjection);
    transposed(reprojection, matrix);
    setEntry(2, "g_reProjection", matrix, 16);
    const float subFrame = float(m_currentSubFrame);
    const float subPixelSize = 2.0f;
    setEntry(2, "g_subFrameNumber", &subFrame, 1);
    setEntry(2, "g_subPixelSize", &subPixelSize, 1);
    std::copy(view.viewProjection.m, view.viewProjection.m + 16, m_previousViewProjection);
    // Chosen for the next frame; this frame's values are already written. Frame number 6 takes
    // m_subFrameOrder[2].
    m_currentSubFrame = m_subFrameOrder[frameNumber % 4];

    m_cloudPosition[0] += s.volumetricCloudWindDirection[0] * s.volumetricCloudWindSpeed * seconds;
    m_cloudPosition[1] += s.volumetricCloudWindDirection[1] * s.volumetricCloudWindSpeed * seconds;
    // Copied by position, not by name, so the order here must follow the WeatherSetup layout.
    const float weather[10] = {s.weatherFrontPosition[0], s.weatherFrontPosition[1], m_cloudPosition[0],
                               m_cloudPosition[1],        s.cloudTypeRangeFrom,      s.cloudTypeRangeTo,
                               s.weatherFrontInnerRadius, s.weatherFrontOuterRadius, s.globalCloudCoverage,
                               kCoverageScaling};
    if (m_values[3].size() >= 10)
        std::copy(weather, weather + 10, m_values[3].begin());

    using namespace PostFxLayouts;
    // Comes first, since the cloud pass samples this target.
    drawPass(device, m_weatherProgram, {{AtmWeatherSetup, m_textures[2]}}, {CbWeatherSetup}, m_weatherTarget.get());
    device.prepareTextureForSampling(m_weatherTarget.get(), false);
    drawPass(device, m_atmospherePrograms[m_useSecondaryVariant ? 1 : 0],
             {{AtmResolvedSceneDepthHalf, halfDepth},
              {AtmParticleDensity, m_densityPrecomputation.get()},
              {AtmMoon, m_textures[5]},
              {AtmCirrusClouds, m_textures[4]},
              {AtmCloudBase, m_textures[0]},
              {AtmWeatherSetup, m_weatherTarget.get()},
              {AtmCloudHeightDensityWeight, m_textures[3]},
              {AtmCloudErosion, m_textures[1]}},
             {CbCloudParams, CbParticipatingMedia}, m_subFrame.get());
    ITextureObject* previousHistory = m_history[1 - m_historyIndex].get();
    // In the first frame after createTargets the sub-frame is copied over the previous history, so
    // the reprojection does not read a target nothing was drawn into.
    if (!m_historyInitialized) {
        drawPass(device, m_copyProgram, {{AtmScene, m_subFrame.get()}}, {}, previousHistory);
        m_historyInitialized = true;
    }
    drawPass(device, m_reprojectionProgram,
             {{AtmSubFrame, m_subFrame.get()}, {AtmPrevFrame, previousHistory}, {AtmResolvedSceneDepthHalf, halfDepth}},
             {CbCloudReprojection}, m_history[m_historyIndex].get());
    // After the next beginFrame this target becomes the previous history.
    device.prepareTextureForSampling(m_history[m_historyIndex].get(), false);
}
