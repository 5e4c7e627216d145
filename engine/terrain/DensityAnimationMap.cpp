/*
 * Keeps a moving window of foliage bending state around the camera in two textures of equal size,
 * one read while the other is drawn. init derives the window's sizes from the terrain, and
 * updateTiles later creates the textures because that step needs a device. updateCenter shifts the
 * window in whole tiles and queues the tiles that enter it. The texture is addressed with
 * wrap-around, so a shift moves no pixels and only the entering tiles are refilled. In a frame,
 * updateTiles draws the next state from the current one, renderBendingObjects draws objects over
 * it, and swapTextures then makes it the current state.
 */
#include "engine/terrain/DensityAnimationMap.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/render/BufferDesc.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IProgramObject.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/render/TextureMapDesc.h"
#include "base/render/TextureObjectDesc.h"
#include "base/shader/AdhocShaderManager.h"
#include "engine/render/Texture.h"
#include "engine/terrain/FoliageBendingSystem.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// ShaderProgramBinding::textureSlots is indexed by position in this list, so the binding constants
// passed to bindTexture must follow the same order, and NumTextureNames must change with it.
const char* const TextureNames[] = {"foliageInfoTexture", "foliageCurStateTexture", "heightMapTexture",
                                    "stagingTexture"};
constexpr uint32_t NumTextureNames = 4;
constexpr uint32_t UserConstantBufferSlot = 0;
constexpr uint32_t StateTextureUsage = 0x210;
constexpr uint32_t ClearTileUsage = 1;
constexpr uint32_t InfoTextureUsage = 4;
constexpr uint32_t ConstantBufferUsage = 8;
// A texture map that overwrites the region.
constexpr uint32_t MapWrite = 1;
constexpr uint32_t FragmentStage = 1;
// Written to both channels of the clear tile, so it is the state a tile starts from when it enters
// the window.
constexpr uint8_t Unbent = 0x80;

// Gives 1 for 0 and 1, and 512 for 300. The result is capped at 2^31, because one more shift would
// make side 0 and the loop would never end.
uint32_t nextPowerOfTwo(uint32_t value)
{
    uint32_t side = 1;
    while (side < value && side < 0x80000000u)
        side <<= 1;
    return side;
}

// The fragment unit of a named texture in a loaded program, -1 when unused.
int32_t fragmentUnit(const ShaderProgramBinding& binding, uint32_t name)
{
    const int32_t index = binding.textureSlots[name];
    if (binding.program == nullptr || index < 0)
        return -1;
    return binding.program->getTextureBinding(static_cast<uint32_t>(index), FragmentStage);
}

// Does nothing when the program does not use the texture, so callers need no check of their own. A
// null texture clears the unit.
void bindTexture(ICommandBuffer* commands, const ShaderProgramBinding& binding, uint32_t name, ITextureObject* texture)
{
    const int32_t unit = fragmentUnit(binding, name);
    if (unit >= 0)
        commands->setFragmentTexture(static_cast<uint32_t>(unit), texture);
}

// A window origin along one axis, in map texels: tiles below the camera's reach, never past
// the far edge, and 0 for a texture wider than the map.
uint32_t windowAxisOrigin(float local, float terrainSize, uint32_t resolution, float radiusMapTexels,
                          uint32_t tileSize, uint32_t sideMapTexels)
{
    // Shifts the centred local coordinate to start at the terrain's corner, scales it to map
    // texels and steps back by the radius. With local 0, terrain size 2048, resolution 4096,
    // radius 100 and tile size 32, this is 2048 - 100 = 1948, which lies in tile 60, so the origin
    // becomes 1920.
    const double at = (double(local) + terrainSize * 0.5) * resolution / terrainSize - radiusMapTexels;
    double t = std::floor(at / tileSize);
    // Written as a negated comparison so that NaN also ends at 0.
    if (!(t > 0.0))
        t = 0.0;
    // Bounds the tile number before the integer conversion, since converting an out-of-range
    // double is undefined.
    const double limit = double(resolution) + tileSize;
    uint64_t origin = static_cast<uint64_t>(std::min(t, limit / tileSize)) * tileSize;
    // At the far edge the window is pushed back to end exactly at the map's border, so its origin
    // is then a tile multiple only if resolution and window size are.
    if (origin + sideMapTexels > resolution)
        origin = sideMapTexels > resolution ? 0 : resolution - sideMapTexels;
    return static_cast<uint32_t>(origin);
}
} // namespace

DensityAnimationMap::DensityAnimationMap(FoliageBendingSystem* owner)
    : m_owner(owner), m_userLayout("USER"), m_fullScreen(std::make_unique<FullScreenRenderController>())
{
    m_bindingLayout.textureNames = TextureNames;
    m_bindingLayout.textureCount = NumTextureNames;
    // The order and widths here must match the rows that fillConstants writes by fixed position. A
    // three-column vector followed by a scalar shares one row of four floats, and the last two
    // entries share the ninth row.
    const struct
    {
        const char* name;
        // 0 stands for a single float, which fillConstants puts in the fourth place of the
        // preceding vector's row.
        uint8_t columns;
    } entries[] = {
        {"uvToWorldScaleOffset", 4}, {"uvToHeightMapScaleOffset", 4}, {"worldVectorX", 3},
        {"recipSqLenWorldVectorX", 0}, {"worldVectorZ", 3}, {"recipSqLenWorldVectorZ", 0},
        {"planeNormal", 3}, {"planeConstant", 0}, {"worldPt0", 3}, {"minBbox", 3}, {"maxBbox", 3},
        {"uvOrigin", 2}, {"heightScaleOffset", 2},
    };
    for (const auto& e : entries)
        m_userLayout.addEntry(e.name, 0, e.columns, 0);
    m_userLayout.finalize();
    m_bindingLayout.setConstantBuffer(UserConstantBufferSlot, m_userLayout);
}

DensityAnimationMap::~DensityAnimationMap() = default;

// Only computes sizes and resets the window to the map's corner; no device object is made here. A
// null terrain, or one with fewer than two samples per side, gives a terrain size of 0, which the
// later divisions test for.
void DensityAnimationMap::init(uint32_t resolution, uint32_t divisor, TerrainTransformGroup* terrain, float radius)
{
    m_terrain = terrain;
    m_resolution = resolution;
    m_divisor = std::max<uint32_t>(divisor, 1);
    m_radius = radius;
    const BaseTerrain* base = terrain != nullptr ? &terrain->getTerrain() : nullptr;
    const uint32_t samples = base != nullptr ? base->getHeightMapSize() : 0;
    // The extent counts the gaps between samples, not the samples: 2049 samples 2 units apart span
    // 4096 units.
    m_terrainSize = base != nullptr && samples > 1 ? base->getUnitsPerPixel() * float(samples - 1) : 0.0f;
    m_heightUnit = base != nullptr ? base->getHeightUnit() : 1.0f;
    m_texelsPerSide = resolution / m_divisor;
    const bool sized = m_texelsPerSide > 0 && m_terrainSize > 0.0f;
    m_texelWorldSize = sized ? m_terrainSize / float(m_texelsPerSide) : 0.0f;
    // At least 1, because tile counts and tile numbers are computed by dividing by it.
    m_tileTexels = std::max<uint32_t>(m_tileSize / m_divisor, 1);
    m_radiusMapTexels = sized ? radius / m_terrainSize * float(resolution) : 0.0f;
    m_radiusTexels = sized ? radius / m_terrainSize * float(m_texelsPerSide) : 0.0f;
    // A NaN or negative radius keeps the smallest window; a huge one is capped by the map.
    const double tiles = m_radiusTexels > 0.0f ? std::ceil(double(m_radiusTexels) / m_tileTexels) : 0.0;
    // The extra tile makes up for the origin being rounded down to a tile border, which can put
    // the window's start almost a tile below the camera's reach. The cap keeps a huge radius
    // within the integer range.
    m_tilesNeeded = static_cast<uint32_t>(std::min(tiles, double(m_texelsPerSide) + 1.0)) + 1;
    const uint64_t wanted = uint64_t(2) * m_tilesNeeded * m_tileTexels;
    // A power of two lets getTextureTransform wrap the origin with a mask. With a radius of 100
    // texels and tiles of 32, 5 tiles are needed, so 2 x 5 x 32 = 320 texels are wanted and the
    // side is 512, provided the map has at least 320 texels per side.
    m_textureSide = nextPowerOfTwo(static_cast<uint32_t>(std::min<uint64_t>(m_texelsPerSide, wanted)));
    m_textureSideMapTexels = m_textureSide * m_divisor;
    m_textureWorldSize = m_texelWorldSize * float(m_textureSide);
    m_windowOrigin[0] = m_windowOrigin[1] = 0;
    m_windowOriginTexels[0] = m_windowOriginTexels[1] = 0;
    // The world position of the first animation texel's centre, taken over the divisor x divisor
    // map texels it covers. With divisor 4, resolution 4096 and terrain size 2048 it is 0.75 -
    // 1024 = -1023.25; with divisor 1 it is exactly minus half the terrain size.
    const float base0 = resolution > 0 ? (float(m_divisor - 1) * 0.5f / float(resolution) - 0.5f) * m_terrainSize
                                       : 0.0f;
    m_baseWorldOrigin[0] = m_baseWorldOrigin[1] = base0;
    m_worldOrigin[0] = m_worldOrigin[1] = base0;
    m_terrainUvOrigin[0] = m_terrainUvOrigin[1] = 0.0f;
    // Read by updateTiles only while there is no current texture.
    m_needsResources = terrain != nullptr;
}

// Keeps the textures and programs. Without a terrain, updateCenter and updateTiles return at once
// until init supplies one again.
void DensityAnimationMap::idle()
{
    m_terrain = nullptr;
    m_needsResources = false;
    m_pendingTiles.clear();
}

void DensityAnimationMap::updateCenter(const Vector3& cameraWorldPosition)
{
    if (m_currentTexture == nullptr || m_terrain == nullptr || m_terrainSize <= 0.0f)
        return;
    m_terrain->updateWorldTransformation();
    Matrix44 inverse;
    // A matrix that cannot be inverted, or a position that is not finite, leaves the window where
    // it was.
    if (!MathUtil::invertAffineMatrix(inverse, m_terrain->getWorldMatrix()))
        return;
    const Vector3 local = inverse.transformPoint(cameraWorldPosition);
    if (!std::isfinite(local.x) || !std::isfinite(local.z))
        return;
    const uint32_t ox =
        windowAxisOrigin(local.x, m_terrainSize, m_resolution, m_radiusMapTexels, m_tileSize, m_textureSideMapTexels);
    const uint32_t oz =
        windowAxisOrigin(local.z, m_terrainSize, m_resolution, m_radiusMapTexels, m_tileSize, m_textureSideMapTexels);
    // The differences are taken in 64 bits because the origins are unsigned and a move towards 0
    // is negative.
    if (ox != m_windowOrigin[0] || oz != m_windowOrigin[1])
        moveWindow(static_cast<int32_t>(int64_t(ox) - m_windowOrigin[0]),
                   static_cast<int32_t>(int64_t(oz) - m_windowOrigin[1]), false);
}

void DensityAnimationMap::recomputeOrigins()
{
    for (int axis = 0; axis < 2; ++axis) {
        // Computed afresh from the fixed base on every move rather than accumulated, so rounding
        // errors do not build up as the camera travels.
        m_worldOrigin[axis] = m_baseWorldOrigin[axis] + m_texelWorldSize * float(m_windowOriginTexels[axis]);
        m_terrainUvOrigin[axis] =
            m_terrainSize > 0.0f ? m_texelWorldSize * float(m_windowOriginTexels[axis]) / m_terrainSize : 0.0f;
    }
}

// Takes the move in map texels. full queues the whole window even when nothing moved, which
// createResources uses for the first fill.
void DensityAnimationMap::moveWindow(int32_t dx, int32_t dy, bool full)
{
    // A negative move converted to unsigned wraps, and the addition wraps back to the right origin
    // as long as the true result is not below 0.
    m_windowOrigin[0] += static_cast<uint32_t>(dx);
    m_windowOrigin[1] += static_cast<uint32_t>(dy);
    // The division truncates, so the origin in animation texels stays in step with the one in map
    // texels only for moves that are multiples of the divisor.
    const int32_t ex = dx / static_cast<int32_t>(m_divisor);
    const int32_t ey = dy / static_cast<int32_t>(m_divisor);
    m_windowOriginTexels[0] += static_cast<uint32_t>(ex);
    m_windowOriginTexels[1] += static_cast<uint32_t>(ey);
    recomputeOrigins();

    const int64_t tilesPerSide = m_textureSide / m_tileTexels;
    const int64_t firstX = m_windowOriginTexels[0] / m_tileTexels;
    const int64_t firstY = m_windowOriginTexels[1] / m_tileTexels;
    // Pending tiles are held in absolute tile coordinates. One that has left the window must go,
    // because its wrapped slot now belongs to another tile, which it would overwrite.
    std::erase_if(m_pendingTiles, [&](const std::pair<uint32_t, uint32_t>& tile) {
        const int64_t rx = int64_t(tile.first) - firstX;
        const int64_t ry = int64_t(tile.second) - firstY;
        return rx < 0 || rx >= tilesPerSide || ry < 0 || ry >= tilesPerSide;
    });

    const auto s = static_cast<int32_t>(m_textureSide);
    // After a move of a full side or more on either axis, nothing of the old window is left to
    // reuse.
    if (full || ex <= -s || ex >= s || ey <= -s || ey >= s) {
        queueTiles(0, m_textureSide, 0, m_textureSide);
        return;
    }
    // Gives the half-open range that entered along one axis, relative to the new window: the last
    // e texels for a positive move, the first -e for a negative one, and an empty range at 0 for
    // none.
    const auto band = [s](int32_t e, uint32_t& a, uint32_t& b) {
        a = e > 0 ? static_cast<uint32_t>(s - e) : 0;
        b = e > 0 ? static_cast<uint32_t>(s) : static_cast<uint32_t>(e < 0 ? -e : 0);
    };
    uint32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    band(ex, c0, c1);
    band(ey, r0, r1);
    // The new rows are queued at full width, and the new columns only above and below them, so the
    // corner is not queued twice. With side 256, ex = 32 and ey = -32, rows 0 to 32 are queued
    // whole, then columns 224 to 256 for rows 32 to 256.
    queueTiles(0, m_textureSide, r0, r1);
    queueTiles(c0, c1, 0, r0);
    queueTiles(c0, c1, r1, m_textureSide);
}

// Takes half-open texel ranges relative to the window and queues absolute tile numbers. An empty
// range queues nothing.
void DensityAnimationMap::queueTiles(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    const uint32_t ox = m_windowOriginTexels[0];
    const uint32_t oy = m_windowOriginTexels[1];
    for (uint32_t row = (y0 + oy) / m_tileTexels; row < (y1 + oy) / m_tileTexels; ++row)
        for (uint32_t column = (x0 + ox) / m_tileTexels; column < (x1 + ox) / m_tileTexels; ++column)
            m_pendingTiles.emplace_back(column, row);
}

void DensityAnimationMap::createResources(IRenderDevice* device)
{
    // Cleared before anything can fail, so a failed creation is not repeated every frame; only
    // another init asks for it again.
    m_needsResources = false;
    TextureObjectDesc state;
    state.width = state.height = m_textureSide;
    state.pixelFormat = PF_BYTE_RG16;
    state.minFilter = state.magFilter = 1;
    state.addressU = state.addressV = state.addressW = TextureObjectDesc::AddressWrap;
    state.usage = StateTextureUsage;
    state.debugName = "Density Animation Texture #1";
    m_currentTexture = device->createTexture(state);
    state.debugName = "Density Animation Texture #2";
    m_nextTexture = device->createTexture(state);

    const uint8_t unbent[2] = {Unbent, Unbent};
    TextureObjectDesc clear = state;
    clear.width = clear.height = 1;
    clear.usage = ClearTileUsage;
    clear.initialData = unbent;
    clear.debugName = "Density Animation Clear Tile";
    m_clearTileTexture = device->createTexture(clear);

    TextureObjectDesc info = state;
    info.pixelFormat = PF_SHORT_R16_UINT;
    // The format holds unsigned integers, which cannot be filtered linearly.
    info.minFilter = info.magFilter = TextureObjectDesc::FilterPoint;
    info.usage = InfoTextureUsage;
    info.debugName = "Density Animation Info Texture";
    m_infoTexture = device->createTexture(info);

    ConstantBufferDesc constants;
    constants.size = ConstantsSize;
    constants.usage = ConstantBufferUsage;
    m_constants = device->createConstantBuffer(constants);

    if (m_currentTexture == nullptr || m_nextTexture == nullptr || m_infoTexture == nullptr ||
        m_clearTileTexture == nullptr || m_constants == nullptr) {
        // Nothing is drawn into a partial set.
        m_currentTexture.reset();
        m_nextTexture.reset();
        m_infoTexture.reset();
        m_clearTileTexture.reset();
        m_constants.reset();
        return;
    }
    // Queues every tile of the new window, so that updateTiles fills the info texture and clears
    // the state bit by bit over the following calls.
    moveWindow(0, 0, true);
    loadShaders(device);
    m_fullScreen->createResources(device);
    device->prepareTextureForSampling(m_currentTexture.get(), false);
}

bool DensityAnimationMap::loadShaders(IRenderDevice* device)
{
    // Loading is tried once. Later calls only report whether both programs are there, so a missing
    // shader prints its error a single time.
    if (m_shadersTried)
        return m_updateProgram.program != nullptr && m_affectProgram.program != nullptr;
    m_shadersTried = true;
    AdhocShaderManager& shaders = AdhocShaderManager::getInstance();
    if (m_updateProgram.program == nullptr &&
        !shaders.loadShader(device, "foliage_update.cg", nullptr, nullptr, 0, m_bindingLayout, m_updateProgram)) {
        LogManager::getInstance().printError("Error: Cannot load foliage_update.cg\n");
        return false;
    }
    if (m_affectProgram.program == nullptr &&
        !shaders.loadShader(device, "foliage_affectCrops.cg", nullptr, nullptr, 0, m_bindingLayout,
                            m_affectProgram)) {
        LogManager::getInstance().printError("Error: Cannot load foliage_affectCrops.cg\n");
        return false;
    }
    return true;
}

void DensityAnimationMap::setTarget(IRenderDevice* device, ITextureObject* target)
{
    device->prepareRenderTargets(1, &target, 0, 0, 0, m_textureSide, m_textureSide);
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    targets.colorTargets[0].texture = target;
    // The existing contents must be loaded, because renderBendingObjects covers only a rectangle
    // and relies on what earlier draws left around it.
    targets.colorTargets[0].loadAction = LOAD_ACTION_LOAD;
    device->getMainCommandBuffer()->setRenderTargets(targets, 0, 0, 0, 0, m_textureSide, m_textureSide);
}

void DensityAnimationMap::updateTiles(IRenderDevice* device)
{
    if (device == nullptr || m_terrain == nullptr)
        return;
    if (m_currentTexture == nullptr) {
        if (!m_needsResources)
            return;
        createResources(device);
        if (m_currentTexture == nullptr)
            return;
    }
    // The same count serves the info fill, the clearing and the final erase, so each tile taken
    // from the front gets all of them in one call. The rest wait for later calls.
    const size_t n = std::min<size_t>(MaxTilesPerFrame, m_pendingTiles.size());
    for (size_t i = 0; i < n; ++i)
        updateInfoTile(m_pendingTiles[i].first, m_pendingTiles[i].second);

    ICommandBuffer* commands = device->getMainCommandBuffer();
    if (commands != nullptr && m_updateProgram.program != nullptr) {
        setTarget(device, m_nextTexture.get());
        commands->setProgram(m_updateProgram.program);
        bindTexture(commands, m_updateProgram, CurStateTextureBinding, m_currentTexture.get());
        m_fullScreen->drawFullScreen(commands, 0);
        // Unbound because after swapTextures this texture becomes the render target, and it must
        // not still be bound for reading then.
        bindTexture(commands, m_updateProgram, CurStateTextureBinding, nullptr);
    }
    // The mask turns an absolute tile number into its slot, which requires a power-of-two number
    // of tiles per side. With 8 tiles the mask is 7, so tile 10 goes to slot 2.
    const uint32_t m = std::max<uint32_t>(m_textureSide / m_tileTexels, 1) - 1;
    // Must follow the full-screen pass, which would otherwise overwrite the cleared tiles with
    // state belonging to the ground that has just left the window.
    for (size_t i = 0; i < n; ++i)
        m_fullScreen->copyTile(device, m_nextTexture.get(), m_pendingTiles[i].first & m,
                               m_pendingTiles[i].second & m, m_tileTexels, m_clearTileTexture.get());
    m_pendingTiles.erase(m_pendingTiles.begin(), m_pendingTiles.begin() + static_cast<ptrdiff_t>(n));
}

// Spreads heights from 0 to 8 over the 16-bit range: 1.0 gives 8191.875 + 0.5, stored as 8192, and
// 8 or more gives 65535.
uint16_t DensityAnimationMap::infoTexel(float height)
{
    // Rounded half up: the floor of v + 0.5, which is its truncation from 1 up, and reaches
    // 1 and 65535 where v + 0.5 does. Selects and a truncation, so that a row converts in
    // vectors.
    const double v = double(height) * 0.125 * 65535.0 + 0.5;
    // NaN fails the first comparison and becomes 0, so the conversion below only sees values in
    // range.
    const double clamped = v >= 1.0 ? (v < 65535.0 ? v : 65535.0) : 0.0;
    return static_cast<uint16_t>(static_cast<int32_t>(clamped));
}

// Writes the foliage heights of one absolute tile into its wrapped slot. The source position uses
// the absolute tile number, the destination the masked one.
void DensityAnimationMap::updateInfoTile(uint32_t tileX, uint32_t tileY)
{
    if (m_infoTexture == nullptr || m_owner == nullptr)
        return;
    const uint32_t m = std::max<uint32_t>(m_textureSide / m_tileTexels, 1) - 1;
    // A texture narrower than a tile is filled whole.
    const uint32_t side = std::min(m_tileTexels, m_textureSide);
    const uint32_t x0 = (tileX & m) * m_tileTexels;
    const uint32_t y0 = (tileY & m) * m_tileTexels;
    TextureMapDesc map;
    if (!m_infoTexture->map(0, 0, x0, y0, x0 + side, y0 + side, 0, 1, MapWrite, map) || map.pointer == nullptr)
        return;
    auto* bytes = static_cast<uint8_t*>(map.pointer);
    const uint32_t baseX = tileX * m_tileSize;
    const uint32_t baseY = tileY * m_tileSize;
    if (m_divisor == 1) {
        // One map texel per animation texel: each map's texels of the tile are read once.
        m_heights.resize(size_t(side) * side);
        m_owner->getAverageFoliageHeights(baseX, baseY, side, m_heights.data());
        for (uint32_t i = 0; i < side; ++i) {
            // rowPitch is in bytes and may exceed the width of the row, so rows are stepped on the
            // byte pointer before the cast.
            auto* row = reinterpret_cast<uint16_t*>(bytes + size_t(i) * map.rowPitch);
            for (uint32_t j = 0; j < side; ++j)
                row[j] = infoTexel(m_heights[size_t(i) * side + j]);
        }
        m_infoTexture->unmap(map);
        return;
    }
    for (uint32_t i = 0; i < side; ++i) {
        auto* row = reinterpret_cast<uint16_t*>(bytes + size_t(i) * map.rowPitch);
        // Each animation texel averages a block of divisor x divisor map texels. With tile size 32
        // and divisor 2, tile 3 starts at map texel 96 and its texel j = 5 covers map texels 106
        // and 107.
        for (uint32_t j = 0; j < side; ++j)
            row[j] = infoTexel(m_owner->getAverageFoliageHeight(baseX + j * m_divisor, baseY + i * m_divisor,
                                                                m_divisor, m_divisor));
    }
    m_infoTexture->unmap(map);
}

// Lays the values out in rows of four floats, in the order of the layout built by the constructor.
// Places without a value stay 0 from the memset.
void DensityAnimationMap::fillConstants(const ObjectConstants& object, float out[ConstantsSize / sizeof(float)]) const
{
    std::memset(out, 0, ConstantsSize);
    const float terrainScale = m_terrainSize > 0.0f ? m_textureWorldSize / m_terrainSize : 0.0f;
    const float row0[4] = {m_textureWorldSize, m_textureWorldSize, m_worldOrigin[0], m_worldOrigin[1]};
    const float row1[4] = {terrainScale, terrainScale, m_terrainUvOrigin[0], m_terrainUvOrigin[1]};
    std::memcpy(out, row0, sizeof row0);
    std::memcpy(out + 4, row1, sizeof row1);
    const auto put = [out](uint32_t row, const Vector3& v, float w) {
        out[row * 4] = v.x;
        out[row * 4 + 1] = v.y;
        out[row * 4 + 2] = v.z;
        out[row * 4 + 3] = w;
    };
    put(2, object.worldVectorX, object.recipSqLenWorldVectorX);
    put(3, object.worldVectorZ, object.recipSqLenWorldVectorZ);
    put(4, object.planeNormal, object.planeConstant);
    put(5, object.worldPt0, 0.0f);
    put(6, object.minBbox, 0.0f);
    put(7, object.maxBbox, 0.0f);
    float uv[2];
    float transform[4];
    getTextureTransform(transform, uv);
    out[32] = uv[0];
    out[33] = uv[1];
    // The height unit times 65535 is the terrain's full height scale, the height of a sample at
    // its maximum.
    out[34] = m_heightUnit * 65535.0f;
    out[35] = 0.0f;
}

// Can be called for several objects between updateTiles and swapTextures. Each call reads the
// current state and draws over the next one, so an object does not see the bending drawn by the
// one before it.
void DensityAnimationMap::renderBendingObjects(IRenderDevice* device, const ObjectConstants& object)
{
    if (device == nullptr || m_currentTexture == nullptr || m_affectProgram.program == nullptr ||
        m_textureWorldSize <= 0.0f)
        return;
    ICommandBuffer* commands = device->getMainCommandBuffer();
    if (commands == nullptr)
        return;
    float constants[ConstantsSize / sizeof(float)];
    fillConstants(object, constants);

    setTarget(device, m_nextTexture.get());
    commands->setProgram(m_affectProgram.program);
    const Texture* heightMap = m_terrain != nullptr ? m_terrain->getTerrain().getHeightMapTexture() : nullptr;
    ITextureObject* heightMapObject = heightMap != nullptr ? heightMap->getTextureObject() : nullptr;
    bindTexture(commands, m_affectProgram, CurStateTextureBinding, m_currentTexture.get());
    bindTexture(commands, m_affectProgram, InfoTextureBinding, m_infoTexture.get());
    bindTexture(commands, m_affectProgram, HeightMapTextureBinding, heightMapObject);
    const int32_t slot = m_affectProgram.constantBufferSlots[UserConstantBufferSlot];
    // The slot is negative when the program does not use the buffer.
    if (slot >= 0) {
        void* target = commands->setDynamicConstants(static_cast<uint32_t>(slot), m_constants.get());
        if (target != nullptr)
            std::memcpy(target, constants, ConstantsSize);
        commands->setInlineConstants(static_cast<uint32_t>(slot), m_constants.get());
    }

    // Clamped at both ends of both axes: a rectangle past the window's far edges would
    // otherwise wrap and bend the foliage at the near side.
    const float margin = m_texelWorldSize + 8.0f;
    const float w = m_textureWorldSize;
    const auto unit = [](float value) { return std::clamp(value, 0.0f, 1.0f); };
    // A rectangle wholly outside the window clamps to equal ends and is not drawn. With window
    // origin -256, size 512 and margin 10, an object from x = 300 to 310 gives 546 / 512 and 576 /
    // 512, both clamped to 1.
    const float uMin = unit((object.minBbox.x - margin - m_worldOrigin[0]) / w);
    const float uMax = unit((object.maxBbox.x + margin - m_worldOrigin[0]) / w);
    const float vMin = unit((object.minBbox.z - margin - m_worldOrigin[1]) / w);
    const float vMax = unit((object.maxBbox.z + margin - m_worldOrigin[1]) / w);
    float uv[2];
    float transform[4];
    getTextureTransform(transform, uv);
    // Adding the wrapped origin can take coordinates past 1: an origin of 0.25 and uMin of 0.9
    // give 1.15, which is the texture column at 0.15. That is why the wrapping draw is used.
    if (uMin < uMax && vMin < vMax)
        m_fullScreen->drawWrappedRect(commands, 0, uv[0] + uMin, uv[1] + vMin, uv[0] + uMax, uv[1] + vMax);

    bindTexture(commands, m_affectProgram, CurStateTextureBinding, nullptr);
    bindTexture(commands, m_affectProgram, InfoTextureBinding, nullptr);
    bindTexture(commands, m_affectProgram, HeightMapTextureBinding, nullptr);
}

void DensityAnimationMap::swapTextures(IRenderDevice* device)
{
    if (m_nextTexture == nullptr || device == nullptr)
        return;
    // Prepared before the swap so that the current texture is ready for sampling, as
    // createResources arranges for the first one.
    device->prepareTextureForSampling(m_nextTexture.get(), false);
    std::swap(m_currentTexture, m_nextTexture);
}

// A world position p lies at (p - origin) x scale + uvOrigin on each axis, wrapped to the texture.
// uvOrigin is the slot of the window's first texel: with side 256 and an origin of 320 texels it
// is 64 / 256 = 0.25.
void DensityAnimationMap::getTextureTransform(float transform[4], float uvOrigin[2]) const
{
    const float scale = m_textureWorldSize > 0.0f ? 1.0f / m_textureWorldSize : 0.0f;
    transform[0] = m_worldOrigin[0];
    transform[1] = m_worldOrigin[1];
    transform[2] = scale;
    transform[3] = scale;
    const uint32_t mask = m_textureSide > 0 ? m_textureSide - 1 : 0;
    const float side = m_textureSide > 0 ? float(m_textureSide) : 1.0f;
    uvOrigin[0] = float(m_windowOriginTexels[0] & mask) / side;
    uvOrigin[1] = float(m_windowOriginTexels[1] & mask) / side;
}
