/*
 * Prepares an offscreen target for the frame's overlays and merges it with the scene image on each
 * display plane. A frame calls beginOverlays, draws the overlays, calls endOverlays to make the
 * target readable, and then calls composite once per plane. Programs are kept per colour space and
 * the device objects are made on first need, so after the first frame beginOverlays mostly finds
 * everything in place. releaseResources empties all of it, and the next beginOverlays builds it
 * again.
 */
#include "engine/render/OverlayRenderManager.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/render/BufferDesc.h"
#include "base/render/IBlendState.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IDepthStencilState.h"
#include "base/render/IDisplay.h"
#include "base/render/IProgramObject.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/render/TextureObjectDesc.h"
#include "base/shader/AdhocShaderManager.h"
#include "engine/render/ColorSpaceUtil.h"
#include "engine/render/PostFxLayouts.h"

#include <cmath>
#include <string>

namespace
{
// Scene and overlay brightness on a standard-range display.
constexpr float kDefaultBrightnessNits = 100.0f;
} // namespace

// Built on first use and destroyed at program exit. The device objects it owns would live that
// long too, so releaseResources has to be called while the device still exists.
OverlayRenderManager& OverlayRenderManager::getInstance()
{
    static OverlayRenderManager instance;
    return instance;
}

// A window side of 1080 at scale 0.5 gives 540, and (540 + 7) / 8 * 8 makes it 544; a side of 1920
// at scale 1 stays 1920. A zero, negative or NaN product gives 0, which beginOverlays rejects.
uint32_t OverlayRenderManager::getOverlaySide(uint32_t windowSide, float uiScale)
{
    const double scaled = std::ceil(double(windowSide) * double(uiScale));
    // A size past any texture limit is refused by beginOverlays; keep the arithmetic in range.
    if (!(scaled > 0.0))
        return 0;
    const uint64_t side = scaled > 1.0e9 ? uint64_t(1.0e9) : uint64_t(scaled);
    return static_cast<uint32_t>((side + 7) / 8 * 8);
}

OverlayRenderManager::OverlayRenderManager() = default;
// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the full types included above.
OverlayRenderManager::~OverlayRenderManager() = default;

// Runs on each beginOverlays, so a change of a plane's output mode gets its program loaded before
// that plane is composited. Without a display there is nothing to load, which counts as success.
bool OverlayRenderManager::loadPrograms(IRenderDevice& device, IDisplay* display)
{
    if (display == nullptr)
        return true;
    const uint32_t planes = display->getViewCount();
    for (uint32_t plane = 0; plane < planes; ++plane) {
        const uint32_t colorSpace = display->getOutputMode(plane);
        const char* defineName = ColorSpaceUtil::getDefineName(static_cast<int32_t>(colorSpace));
        // An output mode without a define name ends the load here, before colorSpace is used as an
        // index into m_programs.
        if (defineName == nullptr) {
            LogManager::getInstance().printError("Error: Cannot load compositeToDevice.cg\n");
            return false;
        }
        // Planes that share a colour space share one program, and a program loaded in an earlier
        // frame is not loaded again.
        if (m_programs[colorSpace].program != nullptr)
            continue;
        ShaderBindingLayout layout;
        PostFxLayouts::buildCompositeLayout(layout);
        const std::string defines = std::string("#define ") + defineName + "\n";
        if (!AdhocShaderManager::getInstance().loadShader(&device, "compositeToDevice.cg", "postfx_shared.cg",
                                                          defines.c_str(), colorSpace, layout,
                                                          m_programs[colorSpace])) {
            // A null program is the mark for "not loaded": composite refuses the plane, and the
            // next beginOverlays tries the load again.
            m_programs[colorSpace].program = nullptr;
            LogManager::getInstance().printError("Error: Cannot load compositeToDevice.cg\n");
            return false;
        }
    }
    return true;
}

// Each object is made only when missing, so a call after a partial failure retries just the ones
// that are still null.
bool OverlayRenderManager::createResources(IRenderDevice& device)
{
    if (m_rasterizerState == nullptr) {
        RasterizerStateDesc desc;
        desc.fill = 1;
        desc.cullMode = 2;
        m_rasterizerState = device.createRasterizerState(desc);
    }
    if (m_depthState == nullptr) {
        DepthStencilStateDesc desc;
        desc.depthWrite = 0;
        desc.depthCompare = 1;
        m_depthState = device.createDepthStencilState(desc);
    }
    if (m_blendState == nullptr)
        m_blendState = device.createBlendState(BlendStateDesc());
    if (m_blackTexture == nullptr)
        m_blackTexture = PostFxLayouts::createBlackTexture(device, "OverlayRenderManager 1x1 black texture");
    if (m_deviceParameters == nullptr) {
        ConstantBufferDesc desc;
        // Room for the two floats that composite writes; the size has to grow with any value added
        // there.
        desc.size = 8;
        desc.usage = 8;
        m_deviceParameters = device.createConstantBuffer(desc);
    }
    // A device without state objects (the null one) answers null states, which bind nothing.
    return m_blackTexture != nullptr && m_deviceParameters != nullptr;
}

// All checks and creations come before the first command, so a failure up to that point leaves the
// current render targets as they were.
bool OverlayRenderManager::beginOverlays(uint32_t width, uint32_t height, IRenderDevice& device, IDisplay* display)
{
    if (!loadPrograms(device, display))
        return false;
    const uint32_t limit = device.getMaxTextureDimension();
    if (width == 0 || height == 0 || width > limit || height > limit) {
        LogManager::getInstance().printError("Error: Cannot create overlay target of %u x %u\n", width, height);
        return false;
    }
    if (!createResources(device)) {
        LogManager::getInstance().printError("Error: Cannot create overlay composite resources\n");
        return false;
    }
    if (m_overlayTarget == nullptr || m_overlayTarget->getWidth() != width || m_overlayTarget->getHeight() != height) {
        // The old target is released before the new one is made, so the two never take up memory
        // together. If creation then fails, no target of the wrong size is left, and
        // getOverlayWidth and getOverlayHeight report 1.
        m_overlayTarget.reset();
        TextureObjectDesc desc;
        desc.width = width;
        desc.height = height;
        desc.pixelFormat = PF_BYTE_RGBA32;
        desc.srgb = 1;
        desc.usage = TextureObjectDesc::UsageRenderTarget;
        desc.minFilter = desc.magFilter = 1;
        desc.mipFilter = TextureObjectDesc::FilterPoint;
        desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressClamp;
        desc.debugName = "textureOverlayTexture";
        m_overlayTarget = device.createTexture(desc);
        if (m_overlayTarget == nullptr) {
            LogManager::getInstance().printError("Error: Cannot create overlay target of %u x %u\n", width, height);
            return false;
        }
    }

    ITextureObject* target = m_overlayTarget.get();
    // The target was left in its sampling state by the previous endOverlays, so it is switched
    // back to a render target before it is bound.
    device.prepareRenderTargets(1, &target, 0, 0, 0, width, height);
    ICommandBuffer* commandBuffer = device.getMainCommandBuffer();
    if (commandBuffer == nullptr)
        return false;
    // The target description keeps only a pointer to the colour; static storage keeps the values
    // alive after this call returns.
    static const float clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    targets.colorTargets[0].texture = target;
    targets.colorTargets[0].loadAction = LOAD_ACTION_CLEAR;
    targets.colorTargets[0].storeMode = STORE_MODE_STORE;
    targets.colorTargets[0].clearColor = clearColor;
    commandBuffer->setRenderTargets(targets, 0, 0, 0, 0, width, height);
    return true;
}

// Belongs after the last overlay draw and before the first composite, which samples the target.
void OverlayRenderManager::endOverlays(IRenderDevice& device)
{
    if (m_overlayTarget != nullptr)
        device.prepareTextureForSampling(m_overlayTarget.get(), false);
}

void OverlayRenderManager::composite(IRenderDevice& device, IDisplay& display, uint32_t plane,
                                     ITextureObject* sceneTexture)
{
    const uint32_t colorSpace = display.getOutputMode(plane);
    ICommandBuffer* commandBuffer = device.getMainCommandBuffer();
    // The range test stands first so that an output mode of 5 or more never indexes m_programs.
    if (colorSpace >= NumColorSpaces || m_programs[colorSpace].program == nullptr || commandBuffer == nullptr ||
        m_blackTexture == nullptr) {
        LogManager::getInstance().printError("Error: Cannot composite display plane %u\n", plane);
        return;
    }
    const ShaderProgramBinding& binding = m_programs[colorSpace];
    display.bindView(device, plane, LOAD_ACTION_DONT_CARE);
    // A plane that is not enabled still gets the scene image, but the black texture takes the
    // overlay's place below.
    const bool composited = display.isViewEnabled(plane);

    commandBuffer->setProgram(binding.program);
    // A negative slot means the program has no such constant buffer; both the upload and the later
    // unbinding are then skipped.
    const int32_t bufferUnit = binding.constantBufferSlots[0];
    if (bufferUnit >= 0 && m_deviceParameters != nullptr) {
        auto* values = static_cast<float*>(commandBuffer->setDynamicConstants(uint32_t(bufferUnit),
                                                                              m_deviceParameters.get()));
        if (values != nullptr) {
            values[0] = kDefaultBrightnessNits;
            values[1] = kDefaultBrightnessNits;
            commandBuffer->setInlineConstants(uint32_t(bufferUnit), m_deviceParameters.get());
        }
    }
    commandBuffer->setRasterizerState(m_rasterizerState.get());
    commandBuffer->setDepthStencilState(m_depthState.get());
    commandBuffer->setBlendState(m_blendState.get());
    // No index or vertex data is bound: the draw below only issues three vertices, and the vertex
    // program has to make their positions itself.
    commandBuffer->setIndexBuffer(nullptr);
    commandBuffer->setVertexBuffers(nullptr, 0, nullptr);

    // Both texture inputs get a real texture even when the scene or overlay is missing, so the
    // program never samples an empty slot.
    ITextureObject* scene = sceneTexture != nullptr ? sceneTexture : m_blackTexture.get();
    ITextureObject* overlay =
        composited && m_overlayTarget != nullptr ? m_overlayTarget.get() : m_blackTexture.get();
    PostFxLayouts::bindTexture(*commandBuffer, binding, PostFxLayouts::CompositeScene, scene);
    PostFxLayouts::bindTexture(*commandBuffer, binding, PostFxLayouts::CompositeOverlay, overlay);
    commandBuffer->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    if (bufferUnit >= 0)
        commandBuffer->setConstantBuffer(uint32_t(bufferUnit), nullptr);
    // The textures are unbound because the overlay target becomes a render target again in the
    // next frame, and a texture must not be bound for reading and writing at once.
    PostFxLayouts::bindTexture(*commandBuffer, binding, PostFxLayouts::CompositeScene, nullptr);
    PostFxLayouts::bindTexture(*commandBuffer, binding, PostFxLayouts::CompositeOverlay, nullptr);
}

// Null for a null display, a plane that is not enabled, or when no target exists.
ITextureObject* OverlayRenderManager::getOverlayTexture(const IDisplay* display, uint32_t plane) const
{
    return display != nullptr && display->isViewEnabled(plane) ? m_overlayTarget.get() : nullptr;
}

// Without a target the answer is 1 rather than 0, so a caller may divide by it.
uint32_t OverlayRenderManager::getOverlayWidth() const
{
    return m_overlayTarget != nullptr ? m_overlayTarget->getWidth() : 1;
}

uint32_t OverlayRenderManager::getOverlayHeight() const
{
    return m_overlayTarget != nullptr ? m_overlayTarget->getHeight() : 1;
}

// Frees only the size-dependent target; programs and states stay, and the next beginOverlays makes
// a new target.
void OverlayRenderManager::releaseOverlayTarget() { m_overlayTarget.reset(); }

void OverlayRenderManager::releaseResources()
{
    // The programs belong to the shader store, which may go next.
    for (ShaderProgramBinding& program : m_programs)
        program = ShaderProgramBinding();
    // With these null again, composite refuses to draw and createResources makes them anew on the
    // device it is given next.
    m_blackTexture.reset();
    m_overlayTarget.reset();
    m_deviceParameters.reset();
    m_rasterizerState.reset();
    m_depthState.reset();
    m_blendState.reset();
}
