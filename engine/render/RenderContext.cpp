/*
 * Makes the two constant-colour textures shared by the stages and caches rasterizer states by
 * their depth format and bias. A request builds a key, and a hit refreshes the entry's frame stamp
 * while a miss creates a state on the device and stores it. beginFrame advances the counter those
 * stamps are taken from and sweeps out stale entries, so states age only as often as it runs. The
 * cache owns the states and hands out plain pointers.
 */
#include "engine/render/RenderContext.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IRenderDevice.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/ITextureObject.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/ResourceTypeId.h"

#include <cmath>
#include <cstring>

namespace
{
// -1, 0 or 1; a NaN equals a NaN and is greater than every number.
int compareTotal(float a, float b)
{
    const bool aNaN = std::isnan(a), bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    // Zero and negative zero come out equal, so a bias of either sign of zero finds the same
    // cached state.
    return a < b ? -1 : (b < a ? 1 : 0);
}

constexpr uint32_t FillSolid = 1;
constexpr uint32_t CullFront = 1;

// A 4 x 4 RGBA8 texture of one byte value, made on the device when there is one.
std::unique_ptr<Texture> makeFilledTexture(IRenderDevice* device, uint8_t value)
{
    uint8_t pixels[4 * 4 * 4];
    std::memset(pixels, value, sizeof(pixels));
    std::unique_ptr<ITextureObject> object = TextureUtil::createTextureObject(
        4, 4, 0, 1, 0, PF_BYTE_RGBA32, TEXTURE_2D, pixels, true, false, 0, false, "BlackTexture", device);
    return std::make_unique<Texture>("BlackTexture", ResourceTypeTexture, object.release(), true);
}
} // namespace

bool RasterizerKey::operator<(const RasterizerKey& other) const
{
    for (const int order : {compareTotal(depthBias, other.depthBias),
                            compareTotal(slopeScaledBias, other.slopeScaledBias),
                            compareTotal(biasClamp, other.biasClamp)})
        if (order != 0)
            return order < 0;
    if (depthClamp != other.depthClamp)
        return depthClamp < other.depthClamp;
    return format < other.format;
}

RenderContext::RenderContext(IRenderDevice* renderDevice, TextureFont* textFont, DebugRenderer* debug)
    : device(renderDevice), font(textFont), debugRenderer(debug)
{
    m_blackTexture = makeFilledTexture(renderDevice, 0);
    m_greyTexture = makeFilledTexture(renderDevice, 0x80);
    blackTexture = m_blackTexture.get();
    greyTexture = m_greyTexture.get();
}

RenderContext::~RenderContext() = default;

void RenderContext::beginFrame()
{
    ++frameCounter;
    for (auto entry = rasterizerCache.begin(); entry != rasterizerCache.end();) {
        // A state last used in frame 10 survives the sweep of frame 30, since 10 + 20 < 30 is
        // false, and is erased in frame 31.
        if (entry->second.lastUsedFrame + RasterizerStateFrames < frameCounter)
            entry = rasterizerCache.erase(entry);
        else
            ++entry;
    }
}

IRasterizerState* RenderContext::getRasterizerState(IRenderDevice* renderDevice, bool depthClamp, uint32_t format,
                                                    float depthBias, float slopeScaledBias, float biasClamp)
{
    const bool depthFormat = (PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(format)).flags &
                              PixelFormatUtil::FlagDepth) != 0;
    RasterizerKey key;
    if (depthFormat) {
        key.depthBias = depthBias;
        key.slopeScaledBias = slopeScaledBias;
        key.biasClamp = biasClamp;
        key.depthClamp = depthClamp ? 1 : 0;
        key.format = static_cast<int32_t>(format);
    }
    // The lookup comes before the device check, so a cached state is returned even when the caller
    // passes no device.
    auto cached = rasterizerCache.find(key);
    if (cached != rasterizerCache.end()) {
        cached->second.lastUsedFrame = frameCounter;
        return cached->second.state.get();
    }
    if (renderDevice == nullptr)
        return nullptr;
    RasterizerStateDesc desc;
    desc.fill = FillSolid;
    desc.cullMode = CullFront;
    if (depthFormat) {
        desc.depthBias = static_cast<double>(depthBias);
        desc.depthBiasClamp = biasClamp;
        desc.slopeScaledDepthBias = slopeScaledBias;
        // Clamping and clipping exclude each other: with depthClamp set both clip fields are 0,
        // otherwise both are 1.
        desc.depthClip0 = desc.depthClip1 = depthClamp ? 0 : 1;
        desc.depthFormat = format;
    }
    std::unique_ptr<IRasterizerState> state = renderDevice->createRasterizerState(desc);
    // A failed creation is not cached, so the next request with this key tries the device again.
    if (state == nullptr)
        return nullptr;
    // The pointer is read before the move empties the unique_ptr. It stays valid until beginFrame
    // erases the entry, so a caller that holds it across frames must ask again to keep it alive.
    IRasterizerState* result = state.get();
    rasterizerCache.emplace(key, CachedRasterizerState{std::move(state), frameCounter});
    return result;
}
