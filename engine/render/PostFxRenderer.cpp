/*
 * Runs the post-processing chain of a view, from scene colour and depth to the image on the
 * display. setupRenderTargets creates the targets and programs and rebuilds just the groups whose
 * settings changed. In a frame, beginFrame sets the flags, processDepth prepares depth and ambient
 * occlusion, and render performs depth of field, bloom and luminance adaptation. Tone mapping in
 * finish comes last, straight from render or later through finishDeferred when the view is
 * composited. Almost every pass goes through drawFullScreenPass, and m_settingsChanged carries
 * pending parameter updates until finish has used them.
 */
#include "engine/render/PostFxRenderer.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/render/BufferDesc.h"
#include "base/render/IBlendState.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IDepthStencilState.h"
#include "base/render/IDisplay.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/render/RenderUtil.h"
#include "base/shader/AdhocShaderManager.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/ColorSpaceUtil.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/PostFxLayouts.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/ScreenSpaceEffects.h"
#include "engine/render/ViewMatrices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace PostFxLayouts;

namespace
{
constexpr uint32_t kUsageDynamic = 0;
// Used for the slice-index buffer, which drawFullScreenPass rewrites before each draw that uses
// it.
constexpr uint32_t kUsagePerDraw = 8;
constexpr uint32_t kFilterLinear = 1;

// Writes the transpose: element (row 0, column 1), at m.m[1], lands in out[4]. The output needs
// room for 16 floats and must not overlap the source.
void transposeInto(const Matrix44& m, float* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = m.m[r * 4 + c];
}
} // namespace

// Creates what does not depend on the view size: constant buffers, states and the black texture.
// Targets and programs wait for setupRenderTargets. The display may be null, in which case finish
// draws nothing.
PostFxRenderer::PostFxRenderer(IRenderDevice& device, IDisplay* display, uint32_t displayIndex)
    : m_device(device), m_display(display), m_displayIndex(displayIndex)
{
    // The layout has to exist before the first makeBuffer call, which takes its buffer sizes from
    // it.
    buildPostFxLayout(m_layout);
    // The clamp keeps an output mode beyond the known colour spaces from selecting a define or
    // shader variant that does not exist.
    if (m_display != nullptr)
        m_colorSpace = std::min<uint32_t>(m_display->getOutputMode(displayIndex), OverlayRenderManager::NumColorSpaces - 1);

    // CbBlur is left out because bloom and depth of field each own a buffer with their own radius,
    // and CbUvScaling because it depends on the target size and is made in createMainTargets.
    const uint32_t dynamicSlots[] = {CbExposure, CbBloom, CbLutColorGrading, CbFilmicCurve, CbDepthFx,
                                     CbNumMsaaSamples, CbSao, CbDof, CbDeviceParameters};
    for (uint32_t slot : dynamicSlots)
        m_buffers[slot] = makeBuffer(slot, kUsageDynamic);
    m_buffers[CbVolumeSliceIndex] = makeBuffer(CbVolumeSliceIndex, kUsagePerDraw);
    // One constant buffer per blur direction, filled once, so runSsao can switch axes between
    // passes without rewriting anything.
    static const float axes[2][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    m_saoBlurAxes[0] = makeBuffer(CbSaoBlur, kUsageDynamic, axes[0]);
    m_saoBlurAxes[1] = makeBuffer(CbSaoBlur, kUsageDynamic, axes[1]);

    // Entry 1 is the state that the full-screen passes use and that the atmosphere renderer is
    // given.
    for (uint32_t i = 0; i < 2; ++i) {
        RasterizerStateDesc desc;
        desc.fill = 1;
        desc.cullMode = i + 1;
        m_rasterizerStates[i] = device.createRasterizerState(desc);
    }
    // By index: 0 for passes into colour, 1 for passes that write depth, 2 for drawScaledCopy.
    const DepthStencilStateDesc depthDescs[3] = {{0, 1}, {1, 1}, {0, 3}};
    for (uint32_t i = 0; i < 3; ++i)
        m_depthStates[i] = device.createDepthStencilState(depthDescs[i]);
    m_blendState = device.createBlendState(BlendStateDesc());

    m_blackTexture = createBlackTexture(device, "ScreenSpaceProcessor 1x1 black texture");

    // Hands over raw pointers to states owned here, so it must come after their creation.
    m_atmosphere.setStates(m_rasterizerStates[1].get(), m_depthStates[0].get(), m_blendState.get());
}

// Defaulted in this file, where the includes above complete the types that the owning pointers
// delete.
PostFxRenderer::~PostFxRenderer() = default;

// Sizes the buffer from the layout of its slot. The at() call throws when the slot has no layout,
// so slot must be one that buildPostFxLayout fills. Initial data has to cover the whole size, such
// as two floats for CbBlur.
std::unique_ptr<IConstantBuffer> PostFxRenderer::makeBuffer(uint32_t slot, uint32_t usage, const void* initialData)
{
    ConstantBufferDesc desc;
    desc.size = getByteSize(m_layout.constantBufferLayouts.at(m_layout.constantBufferSlots[slot]));
    desc.usage = usage;
    desc.initialData = initialData;
    return m_device.createConstantBuffer(desc);
}

// The count is in floats. A null buffer or a failed map is skipped silently, so the buffer keeps
// its earlier contents.
void PostFxRenderer::writeBuffer(IConstantBuffer* buffer, const float* values, uint32_t count)
{
    if (buffer == nullptr)
        return;
    void* memory = buffer->map();
    if (memory == nullptr)
        return;
    // Limited to the buffer's size, so a count that is too large is cut off; with a smaller count
    // the rest of the buffer is not written.
    std::memcpy(memory, values, std::min<size_t>(size_t(count) * 4, buffer->getSize()));
    buffer->unmap();
}

std::unique_ptr<ITextureObject> PostFxRenderer::makeTarget(uint32_t width, uint32_t height, uint32_t format,
                                                           const char* name, bool mips)
{
    TextureObjectDesc desc;
    // Callers shift sides right for smaller levels, which can reach zero: a half side of 3 shifted
    // by 2 is 0 and becomes a side of 1 here.
    RenderUtil::initTextureObjectDesc(std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1), 1, format, false,
                                      kFilterLinear, 1, false, mips, 0, name, desc);
    return m_device.createTexture(desc);
}

// Stores the kernel weights as a texture one texel high, one float per texel. Returns null when no
// weights come back, which the callers report as a failure.
std::unique_ptr<ITextureObject> PostFxRenderer::makeGaussianTexture(uint32_t radius, float spread)
{
    const std::vector<float> weights = ScreenSpaceEffects::computeGaussianWeights(radius, spread);
    if (weights.empty())
        return nullptr;
    TextureObjectDesc desc;
    // Points into the local vector, which has to stay alive until createTexture has returned.
    desc.initialData = weights.data();
    desc.width = static_cast<uint32_t>(weights.size());
    desc.height = 1;
    desc.textureType = TextureObjectDesc::TypeWide;
    desc.pixelFormat = PF_FLOAT_R32;
    desc.debugName = "ScreenSpaceProcessor gaussian texture";
    return m_device.createTexture(desc);
}

// Numbers the define combinations of the tone-mapping shader, four per colour space: bloom adds 1
// and fixed exposure adds 2. Colour space 2 with both gives 2 x 4 + 1 + 2 = 11.
uint32_t PostFxRenderer::getToneMapVariant(uint32_t colorSpace, bool bloom, bool fixedExposure)
{
    return colorSpace * 4 + (bloom ? 1 : 0) + (fixedExposure ? 2 : 0);
}

// The share of the new luminance in this frame's adaptation, independent of the frame rate. With a
// tau of 5, a frame of 100 ms gives 1 - exp(-0.5), about 0.39; two frames of 50 ms each keep
// exp(-0.25) of the old value, which multiplies to the same exp(-0.5). A reset returns 1, so the
// history has no share.
float PostFxRenderer::computeExposureWeight(const PostFxSettings& settings, float frameTimeMs)
{
    if (settings.resetAutoExposure != 0)
        return 1.0f;
    return 1.0f - std::exp(-(frameTimeMs / 1000.0f) * settings.exposureTau);
}

// The colour image that later passes can sample: the separate resolve texture if one was made,
// otherwise the render target itself.
ITextureObject* PostFxRenderer::getColorResolveTarget() const
{
    return m_colorResolve != nullptr ? m_colorResolve.get() : m_colorTarget.get();
}

// When true, render stops before tone mapping so that more can be drawn into the scene colour, and
// finishDeferred ends the view.
bool PostFxRenderer::isComposited() const
{
    return m_display != nullptr && m_display->isViewEnabled(m_displayIndex);
}

// Recreates the colour and depth targets, their resolve textures and the spare scene colour. Every
// texture is attempted, and the result is judged at the end.
bool PostFxRenderer::createMainTargets(uint32_t width, uint32_t height, uint32_t colorFormat, bool colorSrgb,
                                       uint32_t depthFormat, uint32_t sampleCount, const char* name,
                                       bool needDepthTexture)
{
    // The old targets are released first, so that old and new ones need not fit in memory
    // together. m_depthTexture does not own what it points to and has to be cleared with them.
    m_colorTarget.reset();
    m_colorResolve.reset();
    m_depthTarget.reset();
    m_depthResolve.reset();
    m_depthTexture = nullptr;
    m_sceneColor.reset();

    const std::string base = name != nullptr ? name : "";
    // The descriptors below hold pointers into these strings, so the strings must live until the
    // textures are created.
    const std::string colorName = base + " Color RenderTarget";
    const std::string colorResolveName = base + " Color ResolveTarget";
    const std::string depthName = base + " Depth RenderTarget";
    const std::string depthResolveName = base + " Depth ResolveTarget";

    TextureObjectDesc colorDesc;
    RenderUtil::initTextureObjectDesc(width, height, 1, colorFormat, colorSrgb, kFilterLinear, sampleCount, false,
                                      false, TextureObjectDesc::UsageMultisampledTarget, colorName.c_str(), colorDesc);
    bool separate = false;
    RenderUtil::getResolveTargetDesc(0, false, colorResolveName.c_str(), &m_device, colorDesc, m_colorResolveDesc,
                                     separate);
    m_colorTarget = m_device.createTexture(colorDesc);
    if (separate)
        m_colorResolve = m_device.createTexture(m_colorResolveDesc);

    TextureObjectDesc depthDesc;
    // Without a depth texture nothing will sample the depth target, and the extra usage flag tells
    // the device so.
    const uint32_t depthUsage = TextureObjectDesc::UsageMultisampledTarget |
                                (needDepthTexture ? 0u : TextureObjectDesc::UsageNeverSampled);
    RenderUtil::initTextureObjectDesc(width, height, 1, depthFormat, false, TextureObjectDesc::FilterPoint,
                                      sampleCount, false, false, depthUsage, depthName.c_str(), depthDesc);
    bool depthSeparate = false;
    RenderUtil::getResolveTargetDesc(0, false, depthResolveName.c_str(), &m_device, depthDesc, m_depthResolveDesc,
                                     depthSeparate);
    m_depthTarget = m_device.createTexture(depthDesc);
    if (needDepthTexture) {
        // A separate depth texture is needed when the target must be resolved or its format cannot
        // be sampled. Otherwise m_depthTexture refers to the target itself, and processDepth then
        // has nothing to copy.
        if (depthSeparate || !m_device.canSampleRenderTargetFormat(depthFormat)) {
            m_depthResolveDesc.debugName = depthResolveName.c_str();
            m_depthResolve = m_device.createTexture(m_depthResolveDesc);
            m_depthTexture = m_depthResolve.get();
        } else {
            m_depthTexture = m_depthTarget.get();
        }
    }

    // Copied from the resolve descriptor, because the depth-of-field pass writes into this texture
    // and render then swaps it with the scene colour; the two must be interchangeable.
    TextureObjectDesc sceneDesc = m_colorResolveDesc;
    sceneDesc.debugName = "Scene Color Texture";
    m_sceneColor = m_device.createTexture(sceneDesc);
    // Both descriptors are members that outlive this call, while their names point into local
    // strings, so the pointers are cleared before return.
    m_colorResolveDesc.debugName = nullptr;
    m_depthResolveDesc.debugName = nullptr;

    // The ratio of each side to that side rounded up to an even number: 1281 gives 1281 / 1282,
    // about 0.9992, and an even side gives exactly 1. The SSAO upsampling and drawScaledCopy use
    // it.
    const float uvScaling[2] = {float(width) / float(width + (width & 1)), float(height) / float(height + (height & 1))};
    ConstantBufferDesc uvDesc;
    uvDesc.size = 8;
    uvDesc.initialData = uvScaling;
    m_buffers[CbUvScaling] = m_device.createConstantBuffer(uvDesc);

    // Optional textures count only when they were called for: the colour resolve if separate, the
    // depth texture if needed.
    const bool made = m_colorTarget != nullptr && (!separate || m_colorResolve != nullptr) &&
                      m_depthTarget != nullptr && (!needDepthTexture || m_depthTexture != nullptr) &&
                      m_sceneColor != nullptr && m_buffers[CbUvScaling] != nullptr;
    // Needs the finished resolve descriptor, so the atmosphere targets come last and only after
    // success.
    if (made)
        m_atmosphere.setupTargets(m_device, m_colorResolveDesc);
    return made;
}

// Prepares automatic exposure: a luminance map and two one-texel histories that are read and
// written in turn. With fixed exposure the old ones are released and nothing replaces them, which
// counts as success.
bool PostFxRenderer::createLuminanceTargets()
{
    m_luminanceMap.reset();
    m_luminanceHistory[0].reset();
    m_luminanceHistory[1].reset();
    if (m_config.fixedExposure)
        return true;
    // The mip chain of a 1024 x 1024 texture ends in a single texel. drawFullScreenPass generates
    // the chain after the luminance pass.
    m_luminanceMap = makeTarget(1024, 1024, PF_FLOAT_R16, "luminanceMap", true);
    if (m_luminanceMap == nullptr) {
        LogManager::getInstance().printError("Error: Cannot create render-texture for luminance calculation\n");
        return false;
    }
    // Both histories start at 0.5, so that the first adaptation pass, which reads one of them
    // before any pass has written it, finds a defined value.
    static const float clearColor[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    for (uint32_t i = 0; i < 2; ++i) {
        m_luminanceHistory[i] = makeTarget(1, 1, PF_FLOAT_R16, i == 0 ? "luminanceHist0" : "luminanceHist1");
        if (m_luminanceHistory[i] == nullptr) {
            LogManager::getInstance().printError("Error: Cannot create render-texture for luminance history %u\n", i);
            return false;
        }
        ICommandBuffer* commandBuffer = m_device.getMainCommandBuffer();
        if (commandBuffer != nullptr) {
            RenderTargetSetDesc targets;
            targets.numColorTargets = 1;
            targets.colorTargets[0].texture = m_luminanceHistory[i].get();
            targets.colorTargets[0].loadAction = LOAD_ACTION_CLEAR;
            targets.colorTargets[0].clearColor = clearColor;
            // No draw follows: binding the target with a clear load action is what clears it.
            commandBuffer->setRenderTargets(targets, 0, 0, 0, 0, 1, 1);
        }
    }
    return true;
}

void PostFxRenderer::deleteBloomObjects()
{
    m_bloomBlurParams.reset();
    m_bloomGauss.reset();
    m_bloomMask.reset();
    m_halfSceneColor.reset();
    // Covers every possible level and not just the configured count, because the previous
    // configuration may have had more levels.
    for (uint32_t i = 0; i < MaxBloomLevels; ++i) {
        m_bloomLevels[i].reset();
        m_blurRead[i].reset();
        m_blurWrite[i].reset();
    }
}

// Builds the bloom chain from the half-size scene. Level i has the half side shifted right by i +
// 1, so a half width of 960 gives 480, 240, 120 and so on. It reads m_width, m_height and
// m_colorResolveDesc, so the main targets must be made first.
bool PostFxRenderer::createBloomObjects(uint32_t levels, uint32_t radius)
{
    deleteBloomObjects();
    const uint32_t hw = getHalfSide(m_width);
    const uint32_t hh = getHalfSide(m_height);
    bool made = true;
    // Also guards the division 1 / levels below.
    if (levels > 0) {
        // Kernel radius and blur scale, in the order of BlurParams. The scale is the inverse of
        // the level count, 0.25 for four levels. The radius must be the one used for the weight
        // texture.
        const float params[2] = {float(radius), 1.0f / float(levels)};
        m_bloomBlurParams = makeBuffer(CbBlur, kUsageDynamic, params);
        m_bloomGauss = makeGaussianTexture(radius, float(radius));
        made = m_bloomBlurParams != nullptr && m_bloomGauss != nullptr;
        for (uint32_t i = 0; made && i < levels; ++i) {
            m_bloomLevels[i] = makeTarget(hw >> (i + 1), hh >> (i + 1), PF_FLOAT_R11G11B10, "bloomDownUpScale");
            made = m_bloomLevels[i] != nullptr;
        }
        if (made) {
            m_bloomMask = makeTarget(hw, hh, PF_FLOAT_R11G11B10, "bloomMask");
            made = m_bloomMask != nullptr;
        }
        // The blur pairs are made for all MaxBloomLevels once bloom is on, while the down-scaled
        // levels above stop at the configured count.
        for (uint32_t k = 0; made && k < MaxBloomLevels; ++k) {
            m_blurRead[k] = makeTarget(hw >> (k + 1), hh >> (k + 1), PF_FLOAT_R11G11B10, "blur read");
            m_blurWrite[k] = makeTarget(hw >> (k + 1), hh >> (k + 1), PF_FLOAT_R11G11B10, "blur write");
            made = m_blurRead[k] != nullptr && m_blurWrite[k] != nullptr;
        }
    }
    // Made even without bloom, with the format of the scene colour and half its size.
    TextureObjectDesc halfDesc = m_colorResolveDesc;
    halfDesc.width = hw;
    halfDesc.height = hh;
    halfDesc.debugName = "Half-Res Scene Color Texture";
    m_halfSceneColor = m_device.createTexture(halfDesc);
    return made && m_halfSceneColor != nullptr;
}

// Target 0 takes the raw occlusion, 1 and 2 the two blur directions, and 3 the full-size result.
// Quality 0 releases them all and succeeds, since no pass will need them.
bool PostFxRenderer::createSsaoTargets()
{
    for (auto& target : m_ssaoTargets)
        target.reset();
    if (m_config.ssaoQuality == 0)
        return true;
    const uint32_t hw = getHalfSide(m_width);
    const uint32_t hh = getHalfSide(m_height);
    m_ssaoTargets[0] = makeTarget(hw, hh, PF_BYTE_R8, "SSAO Render Target");
    m_ssaoTargets[1] = makeTarget(hw, hh, PF_BYTE_R8, "SSAO Render Target");
    m_ssaoTargets[2] = makeTarget(hw, hh, PF_BYTE_R8, "SSAO VBlur Render Target");
    m_ssaoTargets[3] = makeTarget(m_width, m_height, PF_BYTE_R8, "SSAO depth aware upsampling Render Target");
    return std::all_of(std::begin(m_ssaoTargets), std::end(m_ssaoTargets),
                       [](const std::unique_ptr<ITextureObject>& t) { return t != nullptr; });
}

// Five quarter-size targets, used by runDepthOfField in index order: the initial circle of
// confusion, two blur steps, the combined near field and the small blur.
bool PostFxRenderer::createDofObjects()
{
    for (auto& target : m_dofTargets)
        target.reset();
    m_dofBlurParams.reset();
    m_dofGauss.reset();
    if (!m_config.depthOfField)
        return true;
    const uint32_t qw = getQuarterSide(m_width);
    const uint32_t qh = getQuarterSide(m_height);
    const char* names[5] = {"nearCoCinitialization", "nearCocBlur0", "nearCocBlur1", "computeNearCoC",
                            "computeNearCoC"};
    bool made = true;
    for (uint32_t i = 0; i < 5; ++i) {
        m_dofTargets[i] = makeTarget(qw, qh, PF_FLOAT_RGBA64, names[i]);
        made = made && m_dofTargets[i] != nullptr;
    }
    // Radius 4 and scale 1. The radius must match the weight texture made two lines below, since
    // the blur shader gets both.
    const float params[2] = {4.0f, 1.0f};
    m_dofBlurParams = makeBuffer(CbBlur, kUsageDynamic, params);
    m_dofGauss = makeGaussianTexture(4, 4.0f);
    return made && m_dofBlurParams != nullptr && m_dofGauss != nullptr;
}

// Compares the request with the current configuration and rebuilds only what differs. Sides of
// zero, sides above the device limit and a sample count of zero are refused before anything is
// released.
bool PostFxRenderer::setupRenderTargets(uint32_t width, uint32_t height, uint32_t colorFormat, bool colorSrgb,
                                        uint32_t depthFormat, uint32_t sampleCount, const char* name,
                                        const PostFxConfig& requested)
{
    const uint32_t limit = m_device.getMaxTextureDimension();
    if (width == 0 || height == 0 || width > limit || height > limit || sampleCount == 0) {
        LogManager::getInstance().printError("Error: Cannot create post-processing targets of %u x %u\n", width,
                                             height);
        m_targetsValid = false;
        return false;
    }
    // The limits are applied to a copy before any comparison. The level arrays have MaxBloomLevels
    // entries, and an oversized request that is repeated compares equal to the stored one instead
    // of rebuilding each time.
    PostFxConfig config = requested;
    config.bloomLevels = std::min(config.bloomLevels, MaxBloomLevels);
    config.bloomKernelRadius = std::min(config.bloomKernelRadius, ScreenSpaceEffects::MaxKernelRadius);

    const bool needDepthTexture = config.extraDepthTexture || config.depthOfField || config.ssaoQuality != 0;
    // Sample count and the need for a depth texture count as a size change too, because they
    // decide how the main targets are made.
    const bool sizeChanged = !m_configured || width != m_width || height != m_height ||
                             sampleCount != m_sampleCount || needDepthTexture != m_needDepthTexture;
    // Kept because m_config is overwritten below, before the create functions read it, and the
    // comparisons still need the previous values.
    const PostFxConfig old = m_config;
    const bool first = !m_configured;
    // Nothing to do when all settings match. Requiring loaded shaders means that a failed load is
    // tried again on the next call. extraDepthTexture is covered by sizeChanged through
    // needDepthTexture.
    if (!sizeChanged && m_shadersLoaded && config.bloomLevels == old.bloomLevels &&
        config.bloomKernelRadius == old.bloomKernelRadius && config.ssaoQuality == old.ssaoQuality &&
        config.depthOfField == old.depthOfField && config.cloudQuality == old.cloudQuality &&
        config.fixedExposure == old.fixedExposure)
        return true;

    m_config = config;
    m_configured = true;
    bool ok = true;
    if (sizeChanged) {
        m_width = width;
        m_height = height;
        m_sampleCount = sampleCount;
        m_needDepthTexture = needDepthTexture;
        ok = createMainTargets(width, height, colorFormat, colorSrgb, depthFormat, sampleCount, name,
                               needDepthTexture);
        m_targetsValid = ok;
        m_settingsChanged = true;
        m_shadersLoaded = false;
    }
    // Size does not matter here, as the luminance textures have fixed sides. In this and the
    // following steps the create call stands left of "&& ok", so that it runs even after an
    // earlier step failed.
    if (first || config.fixedExposure != old.fixedExposure || (m_luminanceMap == nullptr && !config.fixedExposure))
        ok = createLuminanceTargets() && ok;
    if (first || sizeChanged || config.bloomLevels != old.bloomLevels ||
        config.bloomKernelRadius != old.bloomKernelRadius)
        ok = createBloomObjects(config.bloomLevels, config.bloomKernelRadius) && ok;
    if (first || sizeChanged || config.ssaoQuality != old.ssaoQuality)
        ok = createSsaoTargets() && ok;
    if (first || sizeChanged || config.depthOfField != old.depthOfField)
        ok = createDofObjects() && ok;
    // A new size alone is not a reason to come here, since createMainTargets has already passed it
    // on through setupTargets.
    if (first || config.cloudQuality != old.cloudQuality)
        ok = m_atmosphere.setCloudQuality(m_device, config.cloudQuality) && ok;
    // Created on a new size or when occlusion is switched on; a change from one nonzero quality to
    // another keeps it.
    if (config.ssaoQuality != 0 && (m_halfDepth == nullptr || sizeChanged)) {
        // The downscale pass writes it as colour: a depth format cannot be its attachment.
        TextureObjectDesc desc;
        RenderUtil::initTextureObjectDesc(getHalfSide(width), getHalfSide(height), 1, PF_FLOAT_R32, false,
                                          TextureObjectDesc::FilterPoint, 1, false, false, 0,
                                          "Half Res Scene Depth Texture", desc);
        m_halfDepth = m_device.createTexture(desc);
        ok = m_halfDepth != nullptr && ok;
    } else if (config.ssaoQuality == 0) {
        m_halfDepth.reset();
    }
    // New buffers and targets need their parameters written again, so the next frame must treat
    // all settings as changed.
    m_settingsChanged = true;
    // Comes last because the program table depends on the stored configuration and sample count.
    m_shadersLoaded = loadShaders();
    return ok && m_shadersLoaded && m_targetsValid;
}

// Loads the programs that the configuration needs from one table. The first failure is logged and
// ends the loading; the caller stores the result in m_shadersLoaded, which makes render return
// early.
bool PostFxRenderer::loadShaders()
{
    struct Row
    {
        Program program;
        const char* file;
        const char* include;
        std::string defines;
        // Tells apart the builds of one source file with different defines: postfx_blur.cg appears
        // as 0 (horizontal), 1 (vertical) and 2 (vertical with an additive texture).
        uint32_t variant;
        // False for programs whose effect is switched off; they are skipped and do not count as
        // failures.
        bool wanted;
        std::string message;
    };
    const bool bloom = m_config.bloomLevels > 0;
    const bool fixed = m_config.fixedExposure;
    const bool dof = m_config.depthOfField;
    const bool ssao = m_config.ssaoQuality != 0;
    const bool msaa = m_sampleCount >= 2;
    const std::string colorSpace =
        std::string("#define ") + ColorSpaceUtil::getDefineName(static_cast<int32_t>(m_colorSpace)) + "\n";
    char applyDofMessage[64];
    std::snprintf(applyDofMessage, sizeof(applyDofMessage), "Error: Cannot load postfx_applydof.cg, variation %u\n",
                  msaa ? 1u : 0u);
    const Row rows[] = {
        {ProgCopy, "copytexture.cg", nullptr, "", 0, true, "Error: Cannot load copytexture.cg\n"},
        {ProgScaledCopy, "copytexture.cg", nullptr, "#define UV_SCALING\n", 1, true,
         "Error: Cannot load copytexture.cg (scaled variation)\n"},
        {ProgLuminanceMap, "postfx_luminancemap.cg", nullptr, "", 0, true,
         "Error: Cannot load postfx_luminancemap.cg\n"},
        {ProgAdaptLuminance, "postfx_adaptluminance.cg", "postfx_shared.cg", "", 0, true,
         "Error: Cannot load postfx_adaptluminance.cg\n"},
        {ProgHBlur, "postfx_blur.cg", nullptr, "#define H_BLUR\n", 0, true, "Error: Cannot load postfx_blur.cg, H_BLUR\n"},
        {ProgVBlur, "postfx_blur.cg", nullptr, "#define V_BLUR\n", 1, true, "Error: Cannot load postfx_blur.cg, V_BLUR\n"},
        {ProgBloomMask, "postfx_bloom.cg", "postfx_shared.cg", fixed ? "#define BX_FIXED_EXPOSURE\n" : "",
         fixed ? 1u : 0u, bloom, "Error: Cannot load postfx_bloom.cg\n"},
        {ProgAdditiveVBlur, "postfx_blur.cg", nullptr, "#define V_BLUR\n#define ADDITIVE_TEXTURE\n", 2, bloom,
         "Error: Cannot load postfx_blur.cg, V_BLUR, ADDITIVE_TEXTURE\n"},
        {ProgNearCocInit, "postfx_initnearcoc.cg", "depthfx_shared.cg", "", 0, dof,
         "Error: Cannot load postfx_initcoc.cg\n"},
        {ProgComputeNearCoc, "postfx_computenearcoc.cg", nullptr, "", 0, dof,
         "Error: Cannot load postfx_computenearcoc.cg\n"},
        {ProgSmallBlur, "postfx_smallblur.cg", nullptr, "", 0, dof, "Error: Cannot load postfx_smallblur.cg\n"},
        {ProgApplyDof, "postfx_applydof.cg", "depthfx_shared.cg", msaa ? "#define MSAA_DEPTH_BUFFER\n" : "",
         msaa ? 1u : 0u, dof, applyDofMessage},
        {ProgLutGrading, "postfx_lutgrading.cg", "postfx_shared.cg", colorSpace, m_colorSpace, true,
         "Error: Cannot load postfx_lutgrading.cg\n"},
        {ProgToneMapping, "postfx_tonemapping.cg", "postfx_shared.cg",
         std::string(bloom ? "#define USE_BLOOM\n" : "") + (fixed ? "#define BX_FIXED_EXPOSURE\n" : "") + colorSpace,
         getToneMapVariant(m_colorSpace, bloom, fixed), true, "Error: Cannot load postfx_tonemapping.cg\n"},
        {ProgDepthResolve, "postfx_depthresolve.cg", nullptr, "", 0, msaa,
         "Error: Cannot load postfx_depthresolve.cg variant 0\n"},
        {ProgDownscaleDepth, "postfx_downscaledepth.cg", "depthfx_shared.cg", "", 0, true,
         "Error: Cannot load postfx_downscaledepth.cg variant 0\n"},
        {ProgSao, "postfx_sao.cg", "depthfx_shared.cg", "", 0, ssao, "Error: Cannot load postfx_sao.cg\n"},
        {ProgSaoBlur, "postfx_saoblur.cg", "depthfx_shared.cg", "", 0, ssao, "Error: Cannot load postfx_saoblur.cg\n"},
        {ProgSaoUpsample, "postfx_saoupsample.cg", "depthfx_shared.cg", "", 0, ssao,
         "Error: Cannot load postfx_saoupsample.cg\n"},
    };
    // Resets every binding first, so that a program of an effect that has since been switched off
    // does not stay bound from an earlier load.
    for (ShaderProgramBinding& binding : m_programs)
        binding = ShaderProgramBinding();
    AdhocShaderManager& shaders = AdhocShaderManager::getInstance();
    for (const Row& row : rows) {
        if (!row.wanted)
            continue;
        if (!shaders.loadShader(&m_device, row.file, row.include, row.defines.empty() ? nullptr : row.defines.c_str(),
                                row.variant, m_layout, m_programs[row.program])) {
            // Leaves no half-filled program behind: drawFullScreenPass skips a binding whose
            // program is null.
            m_programs[row.program].program = nullptr;
            LogManager::getInstance().printError("%s", row.message.c_str());
            return false;
        }
    }
    return true;
}

// Translates the hardware settings into a configuration. The bloom kernel radius is 5 from
// performance class 2 upwards and 3 below, and disabled clouds force cloud quality 0 whatever the
// hardware setting says.
PostFxConfig PostFxRenderer::getConfig(const HardwareScalability& scalability, bool cloudsEnabled)
{
    const HardwareScalability::Settings& settings = scalability.settings;
    PostFxConfig config;
    config.bloomLevels = settings.bloomQuality;
    config.bloomKernelRadius = scalability.performanceClass >= 2 ? 5 : 3;
    config.ssaoQuality = settings.ssaoQuality;
    config.depthOfField = settings.useDoF;
    config.cloudQuality = cloudsEnabled ? settings.cloudQuality : 0;
    config.fixedExposure = settings.postFxSwitchA;
    config.extraDepthTexture = settings.postFxSwitchB;
    return config;
}

// Can be called repeatedly with the same arguments: setupRenderTargets returns early when nothing
// has changed.
bool PostFxRenderer::update(uint32_t width, uint32_t height, uint32_t colorFormat, bool colorSrgb,
                            uint32_t depthFormat, uint32_t sampleCount, const char* name, bool cloudsEnabled)
{
    return setupRenderTargets(width, height, colorFormat, colorSrgb, depthFormat, sampleCount, name,
                              getConfig(HardwareScalability::getCurrent(), cloudsEnabled));
}

void PostFxRenderer::beginFrame(bool postFxEnabled, bool settingsChanged, bool cloudsEnabled)
{
    m_postFxEnabled = postFxEnabled;
    // Combined with "or", so that a change noticed earlier, by setupRenderTargets or in a frame
    // without post-processing, is not lost before finish clears the flag.
    m_settingsChanged = m_settingsChanged || settingsChanged;
    m_cloudsEnabled = cloudsEnabled;
    if (postFxEnabled && cloudsEnabled)
        m_atmosphere.beginFrame();
}

// Draws one triangle over the whole target with the given inputs. A null target means the
// display's view, and a negative slice means slice 0. Without a command buffer or a loaded program
// the pass is skipped.
void PostFxRenderer::drawFullScreenPass(std::initializer_list<TextureInput> textures,
                                        std::initializer_list<BufferInput> buffers, const ShaderProgramBinding& program,
                                        ITextureObject* target, bool isDepth, int32_t slice)
{
    ICommandBuffer* commandBuffer = m_device.getMainCommandBuffer();
    if (commandBuffer == nullptr || program.program == nullptr)
        return;
    if (target != nullptr) {
        m_device.prepareRenderTargets(1, &target, 0, 0, 0, target->getWidth(), target->getHeight());
        RenderTargetSetDesc targets;
        if (isDepth) {
            targets.depthTexture = target;
            // Depth targets keep their contents on load, whereas the colour branch discards them
            // because the triangle overwrites every pixel.
            targets.depthLoadAction = LOAD_ACTION_LOAD;
            targets.depthStoreMode = STORE_MODE_STORE;
        } else {
            targets.numColorTargets = 1;
            targets.colorTargets[0].texture = target;
            targets.colorTargets[0].zSlice = slice >= 0 ? uint32_t(slice) : 0;
            targets.colorTargets[0].loadAction = LOAD_ACTION_DONT_CARE;
        }
        commandBuffer->setRenderTargets(targets, 0, 0, 0, 0, target->getWidth(), target->getHeight());
    } else if (m_display != nullptr) {
        m_display->bindView(m_device, m_displayIndex, LOAD_ACTION_DONT_CARE);
    }
    commandBuffer->setProgram(program.program);
    commandBuffer->setBlendState(m_blendState.get());
    // No vertex or index data is bound: the vertex shader has to derive the three corners from the
    // vertex number.
    commandBuffer->setIndexBuffer(nullptr);
    commandBuffer->setVertexBuffers(nullptr, 0, nullptr);
    commandBuffer->setRasterizerState(m_rasterizerStates[1].get());
    commandBuffer->setDepthStencilState(isDepth ? m_depthStates[1].get() : m_depthStates[0].get());
    for (const BufferInput& input : buffers) {
        // Slots that the program does not use give a negative unit and are skipped, so callers may
        // list a buffer that some variant of the shader ignores.
        const int32_t unit = input.slot < ShaderBindingLayout::MaxConstantBuffers
                                 ? program.constantBufferSlots[input.slot]
                                 : -1;
        if (unit < 0 || input.buffer == nullptr)
            continue;
        if (input.slot == CbVolumeSliceIndex) {
            // Rewritten per draw: the slice being drawn.
            auto* value = static_cast<float*>(commandBuffer->setDynamicConstants(uint32_t(unit), input.buffer));
            if (value != nullptr) {
                *value = float(std::max(slice, 0));
                // Must follow the write of the slice number, since it submits the memory that was
                // just filled. If no memory was given, the buffer is not bound.
                commandBuffer->setInlineConstants(uint32_t(unit), input.buffer);
            }
        } else {
            commandBuffer->setConstantBuffer(uint32_t(unit), input.buffer);
        }
    }
    for (const TextureInput& input : textures)
        bindTexture(*commandBuffer, program, input.slot, input.texture);
    commandBuffer->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    // Unbinds the inputs again, because the next pass often renders into a texture that this one
    // sampled, or the reverse.
    for (const TextureInput& input : textures)
        bindTexture(*commandBuffer, program, input.slot, nullptr);
    // Of the targets made by makeTarget, only the luminance map asks for a mip chain. Its small
    // levels are out of date until this call.
    if (target != nullptr && !isDepth && target->getNumMipmaps() != 0)
        m_device.generateMipmaps(target);
}

// Uploads the projection data, makes the depth samplable and runs ambient occlusion. It must come
// before render in a frame, because depth of field uses the constants and the depth pointer stored
// here.
void PostFxRenderer::processDepth(ITextureObject* depthTarget, const ViewMatrices& view,
                                  const PostFxSettings& settings)
{
    float depthFx[34] = {};
    Matrix44 inverse;
    // A projection that cannot be inverted is replaced by a default-constructed matrix, so that no
    // partial result reaches the shaders.
    if (!MathUtil::invertMatrix(inverse, view.projection))
        inverse = Matrix44();
    // Same order as DepthFxParams: the inverse in floats 0 to 15, the projection in 16 to 31, then
    // the two plane distances. Both matrices are transposed on the way.
    transposeInto(inverse, depthFx);
    transposeInto(view.projection, depthFx + 16);
    depthFx[32] = view.nearPlane;
    depthFx[33] = view.farPlane;
    writeBuffer(m_buffers[CbDepthFx].get(), depthFx, 34);
    if (m_settingsChanged) {
        const float samples = float(m_sampleCount);
        writeBuffer(m_buffers[CbNumMsaaSamples].get(), &samples, 1);
    }
    // Multisampled depth is resolved by a shader pass that writes depth. Single-sampled depth is
    // copied if the texture is a separate one, and left alone if target and texture are the same
    // object.
    if (m_depthTexture != nullptr && depthTarget != nullptr) {
        if (m_sampleCount >= 2) {
            drawFullScreenPass({{TexSceneDepth, depthTarget}}, {{CbNumMsaaSamples, m_buffers[CbNumMsaaSamples].get()}},
                               m_programs[ProgDepthResolve], m_depthTexture, true);
        } else if (depthTarget != m_depthTexture) {
            m_device.resolveTexture(depthTarget, m_depthTexture);
        }
    }
    // Holds the depth target as passed in, multisampled or not, despite its name. The final
    // depth-of-field pass reads it, with a shader variant chosen by the sample count.
    m_resolvedDepth = depthTarget;
    if (!m_postFxEnabled || m_config.ssaoQuality == 0 || !m_shadersLoaded || !m_targetsValid)
        return;
    runSsao(view, settings);
}

void PostFxRenderer::renderClouds(const Vector3& sunColor, const Vector3& sunScatteringDirection,
                                  const PostFxSettings& settings, const ViewMatrices& view, float frameTimeMs,
                                  uint32_t frameNumber)
{
    if (!m_postFxEnabled || !m_targetsValid)
        return;
    // The half-size depth is the one that runSsao fills during processDepth. It is null when the
    // occlusion quality is 0.
    m_atmosphere.render(m_device, m_halfDepth.get(), sunColor, sunScatteringDirection, settings, view, frameTimeMs,
                        frameNumber);
}

// Occlusion at half size, in a chain where each pass reads the target written by the one before:
// raw, horizontal blur, vertical blur, then upsampling to full size.
void PostFxRenderer::runSsao(const ViewMatrices& view, const PostFxSettings& settings)
{
    ITextureObject* depth = m_depthTexture;
    drawFullScreenPass({{TexSceneDepth, depth}}, {{CbDepthFx, m_buffers[CbDepthFx].get()}},
                       m_programs[ProgDownscaleDepth], m_halfDepth.get());
    ScreenSpaceEffects::SaoParams sao{};
    ScreenSpaceEffects::computeSaoParams(view.projection.m, getHalfSide(m_width), getHalfSide(m_height), settings,
                                         m_config.ssaoQuality, sao);
    // Copies eight floats from projectionInfo onwards, so the four scalars of SaoParams must
    // directly follow that vector in the order of the SaoParams buffer layout.
    writeBuffer(m_buffers[CbSao].get(), &sao.projectionInfo[0], 8);
    IConstantBuffer* depthFx = m_buffers[CbDepthFx].get();
    drawFullScreenPass({{TexResolvedSceneDepthHalf, m_halfDepth.get()}},
                       {{CbSao, m_buffers[CbSao].get()}, {CbDepthFx, depthFx}}, m_programs[ProgSao],
                       m_ssaoTargets[0].get());
    drawFullScreenPass({{TexResolvedSceneDepthHalf, m_halfDepth.get()}, {TexScene, m_ssaoTargets[0].get()}},
                       {{CbSaoBlur, m_saoBlurAxes[0].get()}, {CbDepthFx, depthFx}}, m_programs[ProgSaoBlur],
                       m_ssaoTargets[1].get());
    drawFullScreenPass({{TexResolvedSceneDepthHalf, m_halfDepth.get()}, {TexScene, m_ssaoTargets[1].get()}},
                       {{CbSaoBlur, m_saoBlurAxes[1].get()}, {CbDepthFx, depthFx}}, m_programs[ProgSaoBlur],
                       m_ssaoTargets[2].get());
    // Takes depth at both sizes besides the blurred occlusion, so the shader can compare them when
    // it picks half-size samples for a full-size pixel.
    drawFullScreenPass({{TexResolvedSceneDepth, depth},
                        {TexResolvedSceneDepthHalf, m_halfDepth.get()},
                        {TexScene, m_ssaoTargets[2].get()}},
                       {{CbDepthFx, depthFx}, {CbUvScaling, m_buffers[CbUvScaling].get()}},
                       m_programs[ProgSaoUpsample], m_ssaoTargets[3].get());
    m_device.prepareTextureForSampling(m_ssaoTargets[3].get(), false);
}

// Bakes colour grading and the film curve into a 3D texture, so that tone mapping needs just one
// lookup. The texture is created on first use; if that fails, it stays null and render tries again
// in the next frame.
void PostFxRenderer::rebuildColorLut(const PostFxSettings& settings)
{
    if (m_colorLut == nullptr) {
        TextureObjectDesc desc;
        RenderUtil::initTextureObjectDesc(LutSize, LutSize, LutSize, PF_FLOAT_R11G11B10, false, kFilterLinear, 1,
                                          false, false, 0, "colorLUT", desc);
        m_colorLut = m_device.createTexture(desc);
        if (m_colorLut == nullptr)
            return;
    }
    // A copy, so that scaling the gain by the scene brightness does not alter the caller's
    // settings or build up over several rebuilds.
    ColorGradingParams grading = settings.colorGrading;
    grading.global.gain.w *= settings.sceneBrightness;
    writeBuffer(m_buffers[CbLutColorGrading].get(), grading.data(), ColorGradingParams::NumFloats);
    // The order is that of the FilmicCurveParams entries.
    const float filmic[5] = {settings.filmSlope, settings.filmToe, settings.filmShoulder, settings.filmBlackClip,
                             settings.filmWhiteClip};
    writeBuffer(m_buffers[CbFilmicCurve].get(), filmic, 5);
    // One draw per depth slice. The slice number selects the layer of the target and also reaches
    // the shader through the slice-index buffer. The device parameters must be current by now,
    // which render ensures by writing them first.
    for (uint32_t slice = 0; slice < LutSize; ++slice)
        drawFullScreenPass({},
                           {{CbLutColorGrading, m_buffers[CbLutColorGrading].get()},
                            {CbFilmicCurve, m_buffers[CbFilmicCurve].get()},
                            {CbVolumeSliceIndex, m_buffers[CbVolumeSliceIndex].get()},
                            {CbDeviceParameters, m_buffers[CbDeviceParameters].get()}},
                           m_programs[ProgLutGrading], m_colorLut.get(), false, int32_t(slice));
    m_device.prepareTextureForSampling(m_colorLut.get(), false);
}

// Reads m_currentColor and leaves the result in m_otherColor; the caller has to swap the two
// afterwards.
void PostFxRenderer::runDepthOfField(const PostFxSettings& settings)
{
    // setupRenderTargets raises the same flag, so a new size or newly enabled depth of field also
    // refreshes these values.
    if (m_settingsChanged) {
        ScreenSpaceEffects::DofParams dof{};
        ScreenSpaceEffects::computeDofParams(settings, m_width, m_height, dof);
        // Copies 18 floats starting at lerpScale, which relies on the members of DofParams lying
        // one after another in the order of the buffer layout.
        writeBuffer(m_buffers[CbDof].get(), dof.lerpScale, 18);
    }
    IConstantBuffer* dofParams = m_buffers[CbDof].get();
    IConstantBuffer* depthFx = m_buffers[CbDepthFx].get();
    drawFullScreenPass({{TexScene, m_currentColor}, {TexResolvedSceneDepth, m_depthTexture}},
                       {{CbDof, dofParams}, {CbDepthFx, depthFx}}, m_programs[ProgNearCocInit],
                       m_dofTargets[0].get());
    drawFullScreenPass({{TexScene, m_dofTargets[0].get()}, {TexGaussWeights, m_dofGauss.get()}},
                       {{CbBlur, m_dofBlurParams.get()}}, m_programs[ProgHBlur], m_dofTargets[1].get());
    drawFullScreenPass({{TexScene, m_dofTargets[1].get()}, {TexGaussWeights, m_dofGauss.get()}},
                       {{CbBlur, m_dofBlurParams.get()}}, m_programs[ProgVBlur], m_dofTargets[2].get());
    drawFullScreenPass({{TexNearCoCInit, m_dofTargets[0].get()}, {TexNearCoCInitBlurred, m_dofTargets[2].get()}}, {},
                       m_programs[ProgComputeNearCoc], m_dofTargets[3].get());
    drawFullScreenPass({{TexNearCoC, m_dofTargets[3].get()}}, {{CbDof, dofParams}}, m_programs[ProgSmallBlur],
                       m_dofTargets[4].get());
    m_device.prepareTextureForSampling(m_dofTargets[4].get(), false);
    m_device.prepareTextureForSampling(m_resolvedDepth, false);
    // Blends the sharp image with the small blur. It writes to the other colour texture because
    // the current one is an input of this same pass.
    drawFullScreenPass({{TexScene, m_currentColor},
                        {TexSceneDepth, m_resolvedDepth},
                        {TexSmallBlur, m_dofTargets[4].get()},
                        {TexNearCoCInitBlurred, m_dofTargets[2].get()}},
                       {{CbDof, dofParams}, {CbDepthFx, depthFx}, {CbNumMsaaSamples, m_buffers[CbNumMsaaSamples].get()}},
                       m_programs[ProgApplyDof], m_otherColor);
}

// Masks the bright parts, scales them down level by level, then blurs from the smallest level up
// and adds each result to the next larger one.
void PostFxRenderer::runBloom()
{
    const uint32_t levels = m_config.bloomLevels;
    ITextureObject* luminance = m_config.fixedExposure ? nullptr : m_luminanceHistory[m_luminanceIndex].get();
    drawFullScreenPass({{TexScene, m_halfSceneColor.get()}, {TexAvgLuminance, luminance}},
                       {{CbExposure, m_buffers[CbExposure].get()},
                        {CbDeviceParameters, m_buffers[CbDeviceParameters].get()},
                        {CbBloom, m_buffers[CbBloom].get()}},
                       m_programs[ProgBloomMask], m_bloomMask.get());
    ITextureObject* source = m_bloomMask.get();
    // Each copy goes into a target of half the side, and its output is the source of the next.
    for (uint32_t i = 0; i < levels; ++i) {
        drawFullScreenPass({{TexScene, source}}, {}, m_programs[ProgCopy], m_bloomLevels[i].get());
        source = m_bloomLevels[i].get();
    }
    // Counts n down to 1 and uses n - 1, because an unsigned index tested with ">= 0" would never
    // end the loop.
    for (uint32_t n = levels; n > 0; --n) {
        const uint32_t i = n - 1;
        drawFullScreenPass({{TexScene, m_bloomLevels[i].get()}, {TexGaussWeights, m_bloomGauss.get()}},
                           {{CbBlur, m_bloomBlurParams.get()}}, m_programs[ProgHBlur], m_blurWrite[i].get());
        // The smallest level has nothing below it to add. With three levels, level 2 is blurred
        // alone, level 1 adds the result of level 2, and level 0 adds that of level 1.
        if (i == levels - 1)
            drawFullScreenPass({{TexScene, m_blurWrite[i].get()}, {TexGaussWeights, m_bloomGauss.get()}},
                               {{CbBlur, m_bloomBlurParams.get()}}, m_programs[ProgVBlur], m_blurRead[i].get());
        else
            drawFullScreenPass({{TexScene, m_blurWrite[i].get()},
                                {TexGaussWeights, m_bloomGauss.get()},
                                {TexAdditive, m_blurRead[i + 1].get()}},
                               {{CbBlur, m_bloomBlurParams.get()}}, m_programs[ProgAdditiveVBlur], m_blurRead[i].get());
    }
    // Level 0 holds the sum of all levels, at half the side of the bloom mask.
    m_bloomResult = levels > 0 ? m_blurRead[0].get() : nullptr;
}

// Runs the effects on the scene colour. m_currentColor names the latest image throughout, so later
// steps need not know whether depth of field ran.
void PostFxRenderer::render(const ViewMatrices&, const PostFxSettings& settings, float frameTimeMs)
{
    if (!m_shadersLoaded || !m_targetsValid)
        return;
    m_currentColor = getColorResolveTarget();
    m_otherColor = m_sceneColor.get();
    // Without post-processing the scene colour just becomes readable, and finish hands it to the
    // overlay manager.
    if (!m_postFxEnabled) {
        m_device.prepareTextureForSampling(m_currentColor, false);
    } else {
        const float exposure[4] = {settings.minLuminance, settings.maxLuminance,
                                   computeExposureWeight(settings, frameTimeMs), settings.exposureKeyValue};
        writeBuffer(m_buffers[CbExposure].get(), exposure, 4);
        if (m_settingsChanged) {
            const float nits[2] = {settings.sceneMaxBrightnessNits, settings.overlayMaxBrightnessNits};
            writeBuffer(m_buffers[CbDeviceParameters].get(), nits, 2);
        }
        // The table is rebuilt on changed settings only, as that costs LutSize draws. The
        // brightness values were written just above because the table's shader reads them.
        if (m_settingsChanged || m_colorLut == nullptr)
            rebuildColorLut(settings);
        if (m_config.depthOfField) {
            m_device.prepareTextureForSampling(m_currentColor, false);
            runDepthOfField(settings);
            // Depth of field wrote into the other texture, so that one becomes the current image
            // for bloom, luminance and tone mapping.
            std::swap(m_currentColor, m_otherColor);
        }
        // Threshold, magnitude and linear exposure. The last is the key value over the minimum
        // luminance, so 0.2 and 0.1 give 2; a minimum of zero gives 0 instead of a division by
        // zero.
        const float bloom[3] = {settings.bloomMaskThreshold, settings.bloomMagnitude,
                                settings.minLuminance != 0.0f ? settings.exposureKeyValue / settings.minLuminance
                                                              : 0.0f};
        writeBuffer(m_buffers[CbBloom].get(), bloom, 3);
        // Cleared every frame, so that a result from before bloom was switched off is not used
        // again.
        m_bloomResult = nullptr;
        if (m_config.bloomLevels > 0) {
            drawFullScreenPass({{TexScene, m_currentColor}}, {}, m_programs[ProgCopy], m_halfSceneColor.get());
            runBloom();
        }
        if (!m_config.fixedExposure) {
            drawFullScreenPass({{TexScene, m_currentColor}}, {}, m_programs[ProgLuminanceMap], m_luminanceMap.get());
            // Reads one history and writes the other, as a texture cannot be input and target of
            // the same pass. finish swaps their roles.
            drawFullScreenPass({{TexAvgLuminance, m_luminanceHistory[m_luminanceIndex ^ 1].get()},
                                {TexLuminanceMap, m_luminanceMap.get()}},
                               {{CbExposure, m_buffers[CbExposure].get()}}, m_programs[ProgAdaptLuminance],
                               m_luminanceHistory[m_luminanceIndex].get());
        }
    }
    // A composited view is left open for bindSceneColor, and the caller must end it with
    // finishDeferred.
    if (isComposited())
        return;
    finish();
}

// Binds the current image as target for further drawing after render. Returns false, with nothing
// bound, when there is a display whose view is not composited, because render has already finished
// that view.
bool PostFxRenderer::bindSceneColor()
{
    if (m_display != nullptr && !isComposited())
        return false;
    ICommandBuffer* commandBuffer = m_device.getMainCommandBuffer();
    if (commandBuffer == nullptr || m_currentColor == nullptr)
        return false;
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    targets.colorTargets[0].texture = m_currentColor;
    // Loaded and not cleared, so that new drawing goes on top of the processed scene.
    targets.colorTargets[0].loadAction = LOAD_ACTION_LOAD;
    targets.colorTargets[0].storeMode = STORE_MODE_STORE;
    commandBuffer->setRenderTargets(targets, 0, 0, 0, 0, m_currentColor->getWidth(), m_currentColor->getHeight());
    return true;
}

// Does nothing for a view that is not composited, so calling it after render cannot finish the
// same view twice.
void PostFxRenderer::finishDeferred()
{
    if (isComposited())
        finish();
}

// Tone-maps into the display's view, or composites the plain scene colour when post-processing is
// off, and then ends the view.
void PostFxRenderer::finish()
{
    if (m_display == nullptr || !m_shadersLoaded || !m_targetsValid || m_currentColor == nullptr)
        return;
    if (m_postFxEnabled) {
        ITextureObject* history = m_config.fixedExposure ? nullptr : m_luminanceHistory[m_luminanceIndex].get();
        // All inputs from earlier passes are made readable before the draw; the history and the
        // bloom result may be null and are then skipped.
        ITextureObject* prepare[3] = {m_currentColor, history, m_bloomResult};
        for (ITextureObject* texture : prepare)
            if (texture != nullptr)
                m_device.prepareTextureForSampling(texture, false);
        ITextureObject* overlay = OverlayRenderManager::getInstance().getOverlayTexture(m_display, m_displayIndex);
        // The tone-mapping shader has an overlay input in every variant, so the opaque black texel
        // takes its place when there is no overlay. The null target sends the output to the
        // display.
        drawFullScreenPass({{TexScene, m_currentColor},
                            {TexAvgLuminance, history},
                            {TexColorLUT, m_colorLut.get()},
                            {TexOverlay, overlay != nullptr ? overlay : m_blackTexture.get()},
                            {TexBloomMask, m_config.bloomLevels > 0 ? m_bloomResult : nullptr}},
                           {{CbExposure, m_buffers[CbExposure].get()},
                            {CbDeviceParameters, m_buffers[CbDeviceParameters].get()},
                            {CbBloom, m_buffers[CbBloom].get()}},
                           m_programs[ProgToneMapping], nullptr);
        // The history written in this frame becomes the one that the next adaptation pass reads.
        m_luminanceIndex ^= 1;
        // Cleared here because the passes that test the flag have run by now. The branch without
        // post-processing leaves it set, so the pending update waits until post-processing is on
        // again.
        m_settingsChanged = false;
    } else {
        OverlayRenderManager::getInstance().composite(m_device, *m_display, m_displayIndex, m_currentColor);
    }
    m_display->endView(m_device, m_displayIndex);
}

// Draws the current cloud image with the UV scaling into whatever target the caller has bound,
// since it sets none itself. It needs post-processing, clouds and a nonzero cloud quality.
void PostFxRenderer::drawScaledCopy(ICommandBuffer& commandBuffer)
{
    if (!m_postFxEnabled || !m_cloudsEnabled || m_config.cloudQuality == 0)
        return;
    const ShaderProgramBinding& program = m_programs[ProgScaledCopy];
    ITextureObject* clouds = m_atmosphere.getCurrentHistory();
    if (program.program == nullptr || clouds == nullptr)
        return;
    commandBuffer.setProgram(program.program);
    commandBuffer.setRasterizerState(m_rasterizerStates[1].get());
    // The one use of this depth state; drawFullScreenPass cannot serve here because it picks its
    // own states and target.
    commandBuffer.setDepthStencilState(m_depthStates[2].get());
    commandBuffer.setBlendState(m_blendState.get());
    commandBuffer.setIndexBuffer(nullptr);
    commandBuffer.setVertexBuffers(nullptr, 0, nullptr);
    const int32_t unit = program.constantBufferSlots[CbUvScaling];
    if (unit >= 0)
        commandBuffer.setConstantBuffer(uint32_t(unit), m_buffers[CbUvScaling].get());
    bindTexture(commandBuffer, program, TexScene, clouds);
    commandBuffer.draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    // Released after the draw, so that the cloud texture is free to be a render target again.
    bindTexture(commandBuffer, program, TexScene, nullptr);
}
