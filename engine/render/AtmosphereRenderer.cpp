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
#include "engine/render/PostFxSettings.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Rewritten per draw, dynamic, per draw, per draw.
constexpr uint32_t kBufferUsage[4] = {8, 0, 8, 8};
constexpr const char* kBufferNames[4] = {"CloudParams", "ParticipatingMediaParams", "CloudReprojectionParams",
                                         "WeatherSetup"};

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

AtmosphereRenderer::~AtmosphereRenderer() = default;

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

uint32_t AtmosphereRenderer::getVariant(uint32_t quality, bool secondary)
{
    // Capped so that the plain and secondary variants never meet and the shift stays defined.
    const uint32_t variant = 1u << std::min(quality, MaxQuality);
    return secondary ? variant | 0x20u : variant;
}

void AtmosphereRenderer::computeFrameOffset(uint32_t subFrame, uint32_t historyWidth, uint32_t historyHeight,
                                            float out[2])
{
    out[0] = historyWidth != 0 ? (float(subFrame % 2) - 0.5f) / float(historyWidth) : 0.0f;
    out[1] = historyHeight != 0 ? (float(subFrame / 2) - 0.5f) / float(historyHeight) : 0.0f;
}

void AtmosphereRenderer::computeLightSwitches(const PostFxSettings& s, float out[3])
{
    out[0] = s.sunIsPrimary;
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
    ICommandBuffer* commandBuffer = device.getMainCommandBuffer();
    if (commandBuffer == nullptr || program.program == nullptr || target == nullptr)
        return;
    device.prepareRenderTargets(1, &target, 0, 0, 0, target->getWidth(), target->getHeight());
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    targets.colorTargets[0].texture = target;
    targets.colorTargets[0].loadAction = LOAD_ACTION_DONT_CARE;
    commandBuffer->setRenderTargets(targets, 0, 0, 0, 0, target->getWidth(), target->getHeight());
    commandBuffer->setProgram(program.program);
    commandBuffer->setBlendState(m_blendState);
    commandBuffer->setIndexBuffer(nullptr);
    commandBuffer->setVertexBuffers(nullptr, 0, nullptr);
    commandBuffer->setRasterizerState(m_rasterizerState);
    commandBuffer->setDepthStencilState(m_depthState);
    commandBuffer->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
}

void AtmosphereRenderer::deleteTargets()
{
    m_subFrame.reset();
    m_history[0].reset();
    m_history[1].reset();
    m_densityPrecomputation.reset();
    m_weatherTarget.reset();
}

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
    if (!made) {
        LogManager::getInstance().printError("Error: Cannot create cloud render targets\n");
        deleteTargets();
        return false;
    }
    drawInto(device, m_precomputeProgram, m_densityPrecomputation.get());
    device.prepareTextureForSampling(m_densityPrecomputation.get(), false);
    m_historyInitialized = false;
    return true;
}

bool AtmosphereRenderer::setupTargets(IRenderDevice& device, const TextureObjectDesc& colorResolveDesc)
{
    deleteTargets();
    m_colorDesc = colorResolveDesc;
    m_colorDesc.debugName = nullptr;
    m_colorDesc.initialData = nullptr;
    m_hasColorDesc = true;
    for (uint32_t i = 0; i < 4; ++i) {
        ConstantBufferDesc desc;
        desc.size = PostFxLayouts::getByteSize(m_layout.constantBufferLayouts.at(kBufferNames[i]));
        desc.usage = kBufferUsage[i];
        m_buffers[i] = device.createConstantBuffer(desc);
    }
    AdhocShaderManager& shaders = AdhocShaderManager::getInstance();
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
        const uint32_t j = static_cast<uint32_t>(1000.0f * random.getFloat()) % 4;
        std::swap(order[3 - i], order[j]);
    }
    std::copy(order, order + 4, m_subFrameOrder);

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
        loaded = AdhocShaderManager::getInstance().loadShader(&device, "postfx_atmosphere.cg", nullptr, defines,
                                                              getVariant(m_cloudQuality, secondary != 0),
                                                              m_layout, m_atmospherePrograms[secondary]) &&
                 loaded;
    }
    return loaded;
}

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

void AtmosphereRenderer::beginFrame()
{
    if (m_cloudQuality != 0)
        m_historyIndex ^= 1;
}
