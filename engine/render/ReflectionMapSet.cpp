/*
 * Creates render targets on first use and keeps them for later frames, while a per-frame counter
 * decides which reflection map is handed out next. Callers get raw pointers; the set owns the
 * textures until releaseAll or its destructor runs. All reflection maps have one size, fixed by
 * the constructor's values, which is what lets them share a single depth buffer.
 */
#include "engine/render/ReflectionMapSet.h"

#include "base/log/LogManager.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderUtil.h"
#include "base/render/TextureObjectDesc.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t FilterLinear = 1;

std::unique_ptr<ITextureObject> makeTarget(IRenderDevice* device, uint32_t width, uint32_t height, uint32_t format,
                                           bool srgb, uint32_t usage, const char* name)
{
    // Without a device the result is null and nothing is logged; a failed creation is logged and
    // also gives null.
    if (device == nullptr)
        return nullptr;
    TextureObjectDesc desc;
    RenderUtil::initTextureObjectDesc(width, height, 1, format, srgb, FilterLinear, 1, false, false, usage, name,
                                      desc);
    std::unique_ptr<ITextureObject> texture = device->createTexture(desc);
    if (texture == nullptr)
        LogManager::getInstance().printError("Error: Cannot create the render target '%s'.\n", name);
    return texture;
}
} // namespace

ReflectionMapSet::ReflectionMapSet(IRenderDevice* device, uint32_t width, uint32_t height, uint32_t initialCount,
                                   uint32_t colorFormat, bool srgb, uint32_t depthFormat, float scale)
    : m_device(device), m_width(width), m_height(height), m_scale(scale),
      m_initialCount(std::min(initialCount, MaxMaps)), m_colorFormat(colorFormat), m_srgb(srgb),
      m_depthFormat(depthFormat)
{
}

ReflectionMapSet::~ReflectionMapSet() { releaseAll(); }

uint32_t ReflectionMapSet::scaledSize(uint32_t size, float scale)
{
    // 1080 x 0.5 = 540 becomes 16 x 32 = 512, and 100 x 0.25 = 25 becomes 0 and is raised to 32. A
    // negative or NaN product also ends at 32.
    const float scaled = static_cast<float>(size) * scale;
    // Past any texture size, or not a number: the largest multiple the type holds.
    const uint32_t whole = !(scaled >= 0.0f) ? 0u : scaled >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(scaled);
    return std::max(whole / SizeStep * SizeStep, SizeStep);
}

void ReflectionMapSet::prepare()
{
    // The first maps are taken through the normal path, so they count as used afterwards;
    // resetCount() makes the same textures available again from slot 0.
    m_usedCount = 0;
    ensureRefractionMap();
    for (uint32_t i = 0; i < m_initialCount; ++i) {
        ITextureObject* map = nullptr;
        ITextureObject* depth = nullptr;
        acquireReflectionMap(map, depth);
    }
}

void ReflectionMapSet::ensureRefractionMap()
{
    if (m_refractionMap == nullptr)
        m_refractionMap = makeTarget(m_device, m_width, m_height, m_colorFormat, m_srgb,
                                     TextureObjectDesc::UsageRenderTarget | TextureObjectDesc::UsageResolveTarget,
                                     "RefractionMap");
}

void ReflectionMapSet::acquireReflectionMap(ITextureObject*& map, ITextureObject*& depthBuffer)
{
    map = nullptr;
    depthBuffer = nullptr;
    if (m_usedCount >= MaxMaps)
        return;
    const uint32_t width = scaledSize(m_width, m_scale);
    const uint32_t height = scaledSize(m_height, m_scale);
    std::unique_ptr<ITextureObject>& slot = m_reflectionMaps[m_usedCount];
    // A slot is filled once and then reused; a failed creation leaves it null, so a later frame
    // tries again.
    if (slot == nullptr) {
        slot = makeTarget(m_device, width, height, m_colorFormat, m_srgb, TextureObjectDesc::UsageRenderTarget,
                          "ReflectionMap");
        if (m_depthBuffer == nullptr)
            m_depthBuffer = makeTarget(m_device, width, height, m_depthFormat, false,
                                       TextureObjectDesc::UsageRenderTarget, "ReflectionDepthBuffer");
    }
    map = slot.get();
    depthBuffer = m_depthBuffer.get();
    // Advances even if the texture could not be made, so callers must check map itself.
    ++m_usedCount;
}

void ReflectionMapSet::releaseAll()
{
    // Pointers handed out earlier become invalid here. The used count stays, and later calls
    // create the textures anew.
    m_refractionMap.reset();
    m_depthBuffer.reset();
    for (auto& map : m_reflectionMaps)
        map.reset();
}
