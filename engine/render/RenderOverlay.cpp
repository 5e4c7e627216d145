/*
 * Gives an overlay its own colour and depth target and draws the colour target as the overlay's
 * quad. Both targets are made by the first createTargets call that has a device and a valid size,
 * normally from render. The camera is kept as an entity id, checked when it is set and again at
 * each lookup. The object is also registered with two renderers, in the queue of one and the
 * overlay count of the other, and the destructor undoes both before the targets go.
 */
#include "engine/render/RenderOverlay.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/entity/EntityManager.h"
#include "engine/render/RenderContext.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/scene/Camera.h"

namespace
{
constexpr uint32_t FilterLinear = 1;

// Clamping keeps linear filtering at the borders from mixing in texels of the opposite edge. The
// result can be null, which createTargets checks.
std::unique_ptr<ITextureObject> createTarget(IRenderDevice& device, uint32_t width, uint32_t height,
                                             uint32_t pixelFormat, bool srgb, uint32_t usage, const char* name)
{
    TextureObjectDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = pixelFormat;
    desc.srgb = srgb ? 1 : 0;
    desc.usage = usage;
    desc.minFilter = desc.magFilter = FilterLinear;
    desc.mipFilter = TextureObjectDesc::FilterPoint;
    desc.addressU = desc.addressV = TextureObjectDesc::AddressClamp;
    desc.sampleCount = 1;
    desc.debugName = name;
    return device.createTexture(desc);
}
} // namespace

RenderOverlay::RenderOverlay(uint32_t cameraId, TextureOverlayRenderer* renderer, int32_t targetWidth,
                             int32_t targetHeight, bool transparentBackground, uint32_t shapeMask, uint32_t lightMask,
                             float aspectRatio, float x, float y, float width, float height, float ua, float va,
                             float ub, float vb)
    : Overlay(Name, x, y, width, height, ua, va, ub, vb), m_targetWidth(targetWidth), m_targetHeight(targetHeight),
      m_renderer(renderer), m_aspectRatio(aspectRatio), m_shapeMask(shapeMask), m_lightMask(lightMask)
{
    addClassId(EntityClassId::RenderOverlay);
    // The clear colour starts as opaque black and only its alpha changes, so a transparent
    // background is black with alpha 0.
    if (transparentBackground)
        m_clearColor[3] = 0.0f;
    setCamera(cameraId);
    // Remembered because the destructor must take the count back from the same renderer that
    // received it.
    m_countedBy = getSceneRenderer();
    if (m_countedBy != nullptr)
        m_countedBy->addRenderOverlay();
}

RenderOverlay::~RenderOverlay()
{
    // Has to come before the targets are reset: a pending batch may still refer to the colour
    // target.
    flushBatchUsing(m_colorTarget.get());
    if (m_queued && m_renderer != nullptr)
        m_renderer->removeRenderOverlay(this);
    m_queued = false;
    // Only while the renderer that counted it still serves the overlays.
    if (m_countedBy != nullptr && m_countedBy == getSceneRenderer())
        m_countedBy->removeRenderOverlay();
    m_colorTarget.reset();
    m_depthTarget.reset();
}

bool RenderOverlay::createTargets(IRenderDevice* device)
{
    // Testing the colour target is enough, since a failure further down clears both.
    if (m_colorTarget != nullptr)
        return true;
    if (device == nullptr)
        return false;
    // Signed and 64 bits wide, so the int32_t sizes compare by value without an unsigned
    // conversion.
    const int64_t limit = device->getMaxTextureDimension();
    if (m_targetWidth <= 0 || m_targetHeight <= 0 || m_targetWidth > limit || m_targetHeight > limit) {
        if (!m_sizeReported)
            LogManager::getInstance().printError("Error: RenderOverlay, invalid target size %d x %d.\n",
                                                 m_targetWidth, m_targetHeight);
        // Later calls with the same bad size still return false, but no longer fill the log.
        m_sizeReported = true;
        return false;
    }
    const auto width = static_cast<uint32_t>(m_targetWidth);
    const auto height = static_cast<uint32_t>(m_targetHeight);
    m_colorTarget = createTarget(*device, width, height, PF_BYTE_RGBA32, true, TextureObjectDesc::UsageRenderTarget,
                                 "RenderOverlay");
    m_depthTarget = createTarget(*device, width, height, PF_DEPTH32, false,
                                 TextureObjectDesc::UsageRenderTarget | TextureObjectDesc::UsageNeverSampled,
                                 "RenderOverlayDepthBuffer");
    // Both or neither: a colour target without depth is never rendered into.
    if (m_colorTarget == nullptr || m_depthTarget == nullptr) {
        // With both empty, the next call tries again from the start.
        m_colorTarget.reset();
        m_depthTarget.reset();
        return false;
    }
    return true;
}

void RenderOverlay::render(RenderContext& context)
{
    if (!createTargets(context.device))
        return;
    addQuad(m_colorTarget.get(), 0, context.device->isViewportOriginTopLeft(), context);
}

void RenderOverlay::queue()
{
    if (m_renderer != nullptr)
        m_renderer->queueRenderOverlay(this);
}

void RenderOverlay::setCamera(uint32_t cameraId)
{
    // Id 0 means no camera and skips the lookup. An id that names anything else is stored as 0,
    // which also drops the previous camera.
    Entity* entity = cameraId != 0 ? EntityManager::getInstance().findEntity(cameraId) : nullptr;
    m_cameraId = entity != nullptr && entity->isOfClass(EntityClassId::Camera) ? cameraId : 0;
}

Camera* RenderOverlay::getCamera() const
{
    if (m_cameraId == 0)
        return nullptr;
    // Looked up anew because the entity may be gone since setCamera; the class test is what makes
    // the static_cast valid.
    Entity* entity = EntityManager::getInstance().findEntity(m_cameraId);
    return entity != nullptr && entity->isOfClass(EntityClassId::Camera) ? static_cast<Camera*>(entity) : nullptr;
}
