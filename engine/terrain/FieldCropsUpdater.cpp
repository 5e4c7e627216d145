/*
 * Grows crops stored in a density map by splitting it into square cells and stepping a few of them
 * per frame. Each crop type has a countdown; once it runs out, update walks the cells with a
 * shared cursor and advanceCell rewrites the growth states through the type's next-state table. A
 * set bit in a cell's mask means that type still has to grow there in this cycle, and numCellsDone
 * counts the clear bits, so the two must change together. When a type has finished all cells, its
 * timer and bits are armed again. Outside edits arrive through the density map listener and can
 * take cells out of the running cycle, while the state text carries cursor, timers and masks
 * across a save.
 */
#include "engine/terrain/FieldCropsUpdater.h"

#include "base/io/FileAccessMode.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/LZMAUtil.h"
#include "base/io/NativeFile.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapChunkRuns.h"
#include "engine/entity/EntityClassId.h"
#include "engine/resource/ResourceManager.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/update/UpdateableManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t AllTypes = 0xFFFFFFFFu;

// The sum is taken in 64 bits so that a huge firstChannel cannot wrap round and pass. The limit of
// 31 channels keeps the shifts by numChannels elsewhere below the width of the integer.
bool channelsFit(const DensityMap* map, uint32_t firstChannel, uint32_t numChannels)
{
    return map != nullptr && numChannels > 0 && numChannels <= 31 &&
           uint64_t(firstChannel) + numChannels <= map->getNumChannels();
}

// A map holds its texels either in a chunked store or in one flat bit vector, and a null store
// selects the flat one. Channels count from bit 0 of the texel in both.
uint32_t readTexelChannels(const DensityMap* map, uint32_t x, uint32_t y, uint32_t firstChannel, uint32_t numChannels)
{
    if (const ChunkedBitSquare* store = map->getStore())
        return ChunkedBitSquare::readChannels(store, x, y, firstChannel, numChannels);
    const uint32_t value =
        ChunkedBitSquare::readBitVectorTexel(*map->getBitVector(), map->getWidth(), map->getNumChannels(), x, y);
    return (value >> firstChannel) & ((1u << numChannels) - 1);
}

void writeTexelChannels(DensityMap* map, uint32_t x, uint32_t y, uint32_t firstChannel, uint32_t numChannels,
                        uint32_t value)
{
    if (ChunkedBitSquare* store = map->getStore()) {
        ChunkedBitSquare::writeValue(store, x, y, firstChannel, numChannels, value);
        return;
    }
    BitVector& bits = *map->getBitVector();
    // Flat texels lie row by row with their channels side by side. With 4 channels and a width of
    // 1024, channel 1 of texel (3, 2) is bit 4 * (3 + 2 * 1024) + 1 = 8205.
    const uint32_t base = map->getNumChannels() * (x + y * map->getWidth()) + firstChannel;
    // Channel c takes bit c of the value, and bits of the value above numChannels are dropped.
    for (uint32_t c = 0; c < numChannels; ++c)
        bits.setBit(base + c, ((value >> c) & 1) != 0);
}

} // namespace

FieldCropsUpdater::FieldCropsUpdater(const char* name, const FieldCropsUpdaterDesc& desc, bool registered)
    : Entity(name, registered)
{
    LogManager& log = LogManager::getInstance();
    addClassId(EntityClassId::FieldCropsUpdater);
    m_cropsMap = desc.cropsMap;
    // m_maxCropType is an inclusive index, so the loops over the types run to it with <= and it
    // has to stay below the array size.
    m_maxCropType = std::min(desc.maxCropType, MaxCropTypes - 1);
    const bool cropsReady = m_cropsMap != nullptr && m_cropsMap->hasData();

    bool needsGround = false;
    for (uint32_t t = 0; t <= m_maxCropType; ++t) {
        const FieldCropsUpdaterDesc::CropType& from = desc.cropTypes[t];
        CropType& crop = m_cropTypes[t];
        crop.firstChannel = from.firstChannel;
        // Channels the crops map does not have leave the type unconfigured.
        crop.numChannels = cropsReady && channelsFit(m_cropsMap, from.firstChannel, from.numChannels) ? from.numChannels : 0;
        crop.resetSpray = from.resetSpray;
        // Negative states become 0, which does not ask for the ground map in the check below.
        crop.groundChangeState = uint32_t(std::max(from.groundChangeState, 0));
        crop.groundChangeType = uint32_t(from.groundChangeType);
        crop.groundChangeMask = from.groundChangeMask;
        // A period of 0 would make the normalised timer of the state file undefined.
        float period = from.growthStateTime;
        // The finite test has to come first: std::max(NaN, minimum) returns NaN, because its
        // comparison is false.
        if (crop.numChannels != 0)
            period = std::isfinite(period) ? std::max(period, MinGrowthStateTime) : MinGrowthStateTime;
        crop.growthStateTime = period;
        // The timer starts full, so the first growth comes one whole period after construction.
        crop.growthTimer = period;
        crop.numCellsDone = 0;
        buildNextStates(t, from.numGrowthStates, false);
        if (crop.numChannels != 0 && (crop.resetSpray || crop.groundChangeState != 0))
            needsGround = true;
    }

    m_sprayChannelOffset = desc.sprayChannelOffset;
    m_sprayNumChannels = desc.sprayNumChannels;
    m_groundTypeChannelOffset = desc.groundTypeChannelOffset;
    m_groundTypeNumChannels = desc.groundTypeNumChannels;
    DensityMap* groundMap = desc.ground != nullptr ? desc.ground->getDensityMap() : nullptr;
    if (needsGround) {
        // Both maps are addressed with the same x and y in advanceCell, hence the demand for equal
        // sizes. The null test stands first because the later terms dereference the ground map.
        if (groundMap == nullptr || !cropsReady || !groundMap->hasData() ||
            groundMap->getWidth() != m_cropsMap->getWidth() || groundMap->getHeight() != m_cropsMap->getHeight()) {
            log.printWarning("Warning: FieldCropsUpdater requires crops and ground density map to have the same size. "
                             "Ignoring spray resetting and ground type change.\n");
            for (uint32_t t = 0; t <= m_maxCropType; ++t) {
                m_cropTypes[t].resetSpray = false;
                m_cropTypes[t].groundChangeState = 0;
            }
        } else {
            // The ground steps run on this map and offset alone: no pointer to the layer is kept.
            m_groundSteps = true;
            m_groundMap = groundMap;
            // The reference keeps the ground map alive until the destructor hands it back.
            m_groundMap->addReference();
            m_groundChannelOffset = desc.ground->getDensityMapChannelOffset();
            // Spray and ground type are switched off separately: a count of 0 disables just that
            // step, and crops still grow.
            if (!channelsFit(m_groundMap, m_groundChannelOffset + m_sprayChannelOffset, m_sprayNumChannels))
                m_sprayNumChannels = 0;
            if (!channelsFit(m_groundMap, m_groundChannelOffset + m_groundTypeChannelOffset, m_groundTypeNumChannels))
                m_groundTypeNumChannels = 0;
        }
    }

    // Without crops data the width is 0, which leads to zero cells per side, and update then has
    // nothing to walk.
    const uint32_t width = cropsReady ? m_cropsMap->getWidth() : 0;
    const float unitsPerPixel = desc.terrain != nullptr ? desc.terrain->getUnitsPerPixel() : 1.0f;
    // With no terrain, width + 1 samples at one unit each give an edge equal to the map width, so
    // a world unit equals a texel.
    const uint32_t heightMapSize = desc.terrain != nullptr ? desc.terrain->getHeightMapSize() : width + 1;
    m_cellSize = computeCellSize(unitsPerPixel, heightMapSize, desc.cellSizeWorld, width);
    m_numCellsPerSide = width / m_cellSize;
    m_maxNumCellsPerFrame = DefaultMaxNumCellsPerFrame;
    const uint32_t numCells = getNumCells();
    // One element is allocated even for an empty grid. All bits start set, so each cell is pending
    // for each type.
    m_cellMasks = std::make_unique<uint32_t[]>(std::max(numCells, 1u));
    std::memset(m_cellMasks.get(), 0xFF, sizeof(uint32_t) * std::max(numCells, 1u));

    // Finds the smallest channel range that covers all configured types, which may overlap or
    // leave gaps. Types at channels 4 to 7 and 4 to 8 give first = 4, end = 9 and a count of 5.
    uint32_t first = UINT32_MAX;
    uint32_t end = 0;
    for (uint32_t t = 0; t <= m_maxCropType; ++t) {
        if (m_cropTypes[t].numChannels == 0)
            continue;
        first = std::min(first, m_cropTypes[t].firstChannel);
        end = std::max(end, m_cropTypes[t].firstChannel + m_cropTypes[t].numChannels);
    }
    m_cropsFirstChannel = first == UINT32_MAX ? 0 : first;
    m_cropsNumChannels = first == UINT32_MAX ? 0 : end - first;

    if (m_cropsMap != nullptr) {
        // Only changes to the crop channels matter here, and the reference taken next keeps the
        // map alive as long as this object listens to it.
        m_cropsMap->addDirtyListener(this, 0, m_cropsFirstChannel, m_cropsNumChannels);
        m_cropsMap->addReference();
    }
    UpdateableManager::getInstance().addUpdateable(this);
}

FieldCropsUpdater::~FieldCropsUpdater()
{
    // The update and listener registrations go before the references they depend on. The crops map
    // in particular must lose its listener before its release, since the map may not outlive that
    // call.
    UpdateableManager::getInstance().removeUpdateable(this);
    releaseGrowthMask();
    ResourceManager& resources = ResourceManager::getInstance();
    if (m_groundMap != nullptr)
        resources.releaseResource(m_groundMap);
    if (m_cropsMap != nullptr) {
        m_cropsMap->removeDirtyListener(this);
        resources.releaseResource(m_cropsMap);
    }
}

// Turns a cell size in world units into a power of two in texels, at least 1 and no wider than the
// map. With 2 units per pixel and 1025 height samples the edge is 2048, so a wanted 50 units on a
// map of 4096 texels is 100 texels, rounded up to 128. That makes 32 cells per side.
uint32_t FieldCropsUpdater::computeCellSize(float unitsPerPixel, uint32_t heightMapSize, float cellSizeWorld,
                                            uint32_t mapWidth)
{
    const float edge = unitsPerPixel * (float(heightMapSize) - 1.0f);
    const float wanted = edge > 0.0f ? cellSizeWorld / edge * float(mapWidth) : 0.0f;
    // Truncated; NaN, negative and huge values stay inside the integers.
    uint32_t pixels = 0;
    // NaN fails this comparison and leaves 0. The cap comes before the cast because converting a
    // float beyond the integer range is undefined, and 2^31 is also the largest power of two that
    // std::bit_ceil can return here.
    if (wanted >= 1.0f)
        pixels = wanted >= 2147483648.0f ? 0x80000000u : uint32_t(wanted);
    uint32_t cellSize = pixels <= 1 ? 1 : std::bit_ceil(std::min(pixels, 0x80000000u));
    // At least one cell.
    if (mapWidth > 0 && cellSize > mapWidth)
        cellSize = std::bit_floor(mapWidth);
    return cellSize;
}

// Builds a linear chain in which each state leads to the next and the last one leads to itself. A
// count of 4 gives 1 to 2, 2 to 3, 3 to 4, and 4 stays 4. Links set earlier through
// setGrowthNextState are overwritten, except entry 0 when keepEntryZero is set and the count is at
// least 2.
void FieldCropsUpdater::buildNextStates(uint32_t cropType, int32_t count, bool keepEntryZero)
{
    if (count > int32_t(MaxGrowthStates)) {
        LogManager::getInstance().printWarning(
            "Warning: Num growth states for crop type %u is too big and will be clamped to %u.\n", cropType,
            MaxGrowthStates);
        count = int32_t(MaxGrowthStates);
    }
    // A single state has nowhere to go, so it is treated like 0 or a negative count: every state
    // maps to itself and nothing grows.
    if (count == 1)
        count = 0;
    CropType& crop = m_cropTypes[cropType];
    // Read before the loop, which resets entry 0 along with the others.
    const uint8_t entryZero = crop.nextState[0];
    for (uint32_t s = 0; s < MaxGrowthStates; ++s)
        crop.nextState[s] = uint8_t(s >= 1 && int32_t(s) < count ? s + 1 : s);
    if (keepEntryZero && count >= 2)
        crop.nextState[0] = entryZero;
}

// Runs one frame in three steps: count the timers down, process pending cells for the types that
// are due, then re-arm the types whose cells are all done. A cycle usually spans several frames,
// and each cell is stepped at most once per type in it.
void FieldCropsUpdater::update(float dtMs)
{
    // Reset ahead of the early returns, so that a frame without growth reports 0 cells.
    m_numCellsProcessed = 0;
    if (!m_enableGrowth)
        return;
    uint32_t due = 0;
    for (uint32_t t = 0; t <= m_maxCropType; ++t) {
        CropType& crop = m_cropTypes[t];
        if (crop.numChannels == 0)
            continue;
        // The timer keeps falling below zero while a cycle is still working through its cells; the
        // re-arm step below uses that overshoot.
        crop.growthTimer -= dtMs;
        if (crop.growthTimer <= 0.0f)
            due |= 1u << t;
    }
    if (due == 0)
        return;

    const uint32_t total = getNumCells();
    // Two limits apply: cells that need work are capped by m_maxNumCellsPerFrame, and cells merely
    // looked at by the larger of that and one grid row. With 32 cells per side and 4 per frame, up
    // to 32 finished cells can be skipped in one frame. A frame limit of 0 pauses the stepping.
    const uint32_t visitLimit = std::max(m_numCellsPerSide, m_maxNumCellsPerFrame);
    if (total > 0 && visitLimit != 0 && m_maxNumCellsPerFrame != 0) {
        if (m_currentCellIndex >= total)
            m_currentCellIndex = 0;
        uint32_t visited = 0;
        while (visited < visitLimit && m_numCellsProcessed < m_maxNumCellsPerFrame) {
            const uint32_t c = m_currentCellIndex;
            // Several due types are handled in one pass over the cell. Types that are not due keep
            // their bits for their own cycle.
            const uint32_t work = m_cellMasks[c] & due;
            if (work != 0) {
                advanceCell(c, work);
                // The bits are cleared even if no texel changed, since the cell counts as visited
                // either way.
                m_cellMasks[c] &= ~work;
                for (uint32_t t = 0; t <= m_maxCropType; ++t) {
                    if ((work >> t) & 1)
                        ++m_cropTypes[t].numCellsDone;
                }
                ++m_numCellsProcessed;
            }
            // The cursor survives the frame, so the next one goes on where this one stopped and
            // wraps at the end of the grid.
            m_currentCellIndex = c + 1 >= total ? 0 : c + 1;
            ++visited;
        }
    }

    for (uint32_t t = 0; t <= m_maxCropType; ++t) {
        CropType& crop = m_cropTypes[t];
        // Types that are not due are tested too, because onDensityMapChanged also raises
        // numCellsDone.
        if (crop.numChannels == 0 || crop.numCellsDone < total || total == 0)
            continue;
        crop.numCellsDone = 0;
        // Adding the period instead of assigning it keeps the average rate steady: a period of
        // 60000 and a timer at -1500 give 58500. If the cycle overran by more than a period, the
        // result is raised to 0, so missed cycles do not pile up.
        crop.growthTimer = std::max(crop.growthTimer + crop.growthStateTime, 0.0f);
        for (uint32_t c = 0; c < total; ++c)
            m_cellMasks[c] |= 1u << t;
    }
}

// Advances the texels of one cell for the types in the work mask, then sends at most one
// notification per map for the whole cell. Cells are numbered row by row: with 32 per side and 128
// texels each, cell 70 is row 2, column 6 and starts at texel (768, 256).
void FieldCropsUpdater::advanceCell(uint32_t cell, uint32_t work)
{
    DensityMap* crops = m_cropsMap;
    if (crops == nullptr || !crops->hasData())
        return;
    const uint32_t row = cell / m_numCellsPerSide;
    const uint32_t column = cell % m_numCellsPerSide;
    const uint32_t x0 = column * m_cellSize;
    const uint32_t y0 = row * m_cellSize;
    // A map that is not square keeps its cells inside its rows.
    const uint32_t x1 = std::min(x0 + m_cellSize, crops->getWidth());
    const uint32_t y1 = std::min(y0 + m_cellSize, crops->getHeight());

    // A growth mask without data counts as no mask, so growth goes on everywhere.
    DensityMap* mask = m_growthMaskMap != nullptr && m_growthMaskMap->hasData() ? m_growthMaskMap : nullptr;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    uint32_t maskLastX = 0;
    uint32_t maskLastY = 0;
    if (mask != nullptr) {
        // The mask may have another resolution. With 512 mask texels for 1024 crop texels the
        // scale is 0.5 and x = 1001 reads mask column 500. The last valid index caps the result
        // against float rounding.
        scaleX = float(mask->getWidth()) / float(crops->getWidth());
        scaleY = float(mask->getHeight()) / float(crops->getHeight());
        maskLastX = mask->getWidth() - 1;
        maskLastY = mask->getHeight() - 1;
    }
    const uint32_t numChannels = crops->getNumChannels();
    const uint32_t typeMask = crops->getTypeIndexMask();
    DensityMap* ground = m_groundSteps ? m_groundMap : nullptr;
    const uint32_t sprayFirst = m_groundChannelOffset + m_sprayChannelOffset;
    const uint32_t groundTypeFirst = m_groundChannelOffset + m_groundTypeChannelOffset;

    uint32_t changedTypes = 0;
    bool sprayChanged = false;
    bool groundTypeChanged = false;
    // The steps of one chunked texel of crops value `value` on its new value and the ground's.
    const uint32_t sprayMask = m_sprayNumChannels == 0 ? 0 : ((1u << m_sprayNumChannels) - 1) << sprayFirst;
    const uint32_t groundTypeMask = (1u << m_groundTypeNumChannels) - 1;
    // Works out one texel without touching the maps: it reads the old crops value and edits the
    // caller's copies of the crops and ground values. The texel by texel branch below repeats the
    // same rules with direct writes, so a change to one has to be made in both.
    const auto step = [&](uint32_t x, uint32_t y, uint32_t value, uint32_t& newValue, uint32_t& groundValue) {
        // The type is stored plus one, with 0 for no crop. Subtracting 1 from 0 wraps to the
        // largest integer, which the range test then rejects together with unknown types.
        const uint32_t t = (value & typeMask) - 1u;
        if (t >= MaxCropTypes || ((work >> t) & 1) == 0)
            return;
        const CropType& crop = m_cropTypes[t];
        const uint32_t cropMask = (1u << crop.numChannels) - 1;
        const uint32_t state = (value >> crop.firstChannel) & cropMask;
        // State 0 does not grow, and the upper bound keeps the index inside nextState.
        if (state < 1 || state > MaxStateValue)
            return;
        const uint32_t next = crop.nextState[state];
        if (next == state)
            return;
        // Any nonzero mask value blocks this texel, and the cell still counts as done for the
        // cycle.
        if (mask != nullptr) {
            const uint32_t mx = std::min(uint32_t(scaleX * float(x)), maskLastX);
            const uint32_t my = std::min(uint32_t(scaleY * float(y)), maskLastY);
            if (readTexelChannels(mask, mx, my, m_growthMaskFirstChannel, m_growthMaskNumChannels) != 0)
                return;
        }
        // The low channels of a wider next state.
        newValue = (newValue & ~(cropMask << crop.firstChannel)) | ((next & cropMask) << crop.firstChannel);
        changedTypes |= 1u << t;
        if (ground == nullptr)
            return;
        // The spray is cleared at each growth step of such a type, whichever state it reaches.
        if (crop.resetSpray && m_sprayNumChannels != 0) {
            groundValue &= ~sprayMask;
            sprayChanged = true;
        }
        if (next == crop.groundChangeState && m_groundTypeNumChannels != 0) {
            // Limited to 31 because g is used as a shift count on a 32-bit mask.
            const uint32_t g = (groundValue >> groundTypeFirst) & groundTypeMask & 31u;
            // groundChangeMask selects which present ground values may be replaced. A mask of 6
            // (binary 110) allows the change on ground values 1 and 2 and leaves the rest alone.
            if ((crop.groundChangeMask >> g) & 1) {
                groundValue = (groundValue & ~(groundTypeMask << groundTypeFirst)) |
                              ((crop.groundChangeType & groundTypeMask) << groundTypeFirst);
                groundTypeChanged = true;
            }
        }
    };
    ChunkedBitSquare* cropsStore = crops->getStore();
    ChunkedBitSquare* groundStore = ground != nullptr ? ground->getStore() : nullptr;
    // Chunked maps go a chunk row at a time: decoded, stepped, written once. Texel by texel
    // when the maps are one or the mask is one of them, where a write is seen by later reads.
    const bool runs = cropsStore != nullptr && (ground == nullptr || (groundStore != nullptr && ground != crops)) &&
                      (mask == nullptr || (mask != crops && mask != ground));
    if (runs) {
        uint32_t values[32];
        uint32_t newValues[32];
        uint32_t groundValues[32];
        uint32_t newGroundValues[32];
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1;) {
                // A run ends at the next multiple of 32 or at the cell edge. For x = 40 and x1 =
                // 128, (40 | 31) + 1 is 64, so 24 texels are taken and the following runs start
                // aligned.
                const uint32_t count = std::min(x1, (x | 31) + 1) - x;
                const uint32_t first = ChunkedBitSquare::texelIndex(x, y);
                ChunkedBitSquareChunk** slots = cropsStore->getChunkSlots(x, y);
                DensityMapChunkRuns::decodeChunkRow(cropsStore, slots, first, count, values);
                // The old values stay as they are, because both the diff and the write need them
                // next to the new ones.
                std::memcpy(newValues, values, count * sizeof(uint32_t));
                ChunkedBitSquareChunk** groundSlots = nullptr;
                if (groundStore != nullptr) {
                    groundSlots = groundStore->getChunkSlots(x, y);
                    DensityMapChunkRuns::decodeChunkRow(groundStore, groundSlots, first, count, groundValues);
                    std::memcpy(newGroundValues, groundValues, count * sizeof(uint32_t));
                }
                // Stands in for the ground value when there is no ground map; step returns before
                // using it in that case.
                uint32_t unused = 0;
                for (uint32_t k = 0; k < count; ++k)
                    step(x + k, y, values[k], newValues[k], groundStore != nullptr ? newGroundValues[k] : unused);
                // Shifting a 32-bit one by 32 is undefined, so a full run gets its own case. A
                // count of 24 gives 0x00FFFFFF.
                const uint32_t all = count == 32 ? ~0u : (1u << count) - 1;
                // Collects the channel bits that changed anywhere in the run. A state going from 2
                // to 3 at channel 4 yields 0x20 ^ 0x30 = 0x10. Zero means the run is not written
                // at all.
                uint32_t diff = 0;
                for (uint32_t k = 0; k < count; ++k)
                    diff |= newValues[k] ^ values[k];
                if (diff != 0)
                    DensityMapChunkRuns::writeChunkedRun(*cropsStore, slots, first, values, newValues, count, all, diff);
                if (groundStore != nullptr) {
                    // The ground has its own diff, since crops can grow without altering it.
                    diff = 0;
                    for (uint32_t k = 0; k < count; ++k)
                        diff |= newGroundValues[k] ^ groundValues[k];
                    if (diff != 0)
                        DensityMapChunkRuns::writeChunkedRun(*groundStore, groundSlots, first, groundValues,
                                                             newGroundValues, count, all, diff);
                }
                x += count;
            }
        }
    } else {
        // Each texel is read afresh and written at once. This handles flat maps, and lets later
        // reads see earlier writes when crops, ground and mask share a map.
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                const uint32_t value = readTexelChannels(crops, x, y, 0, numChannels);
                const uint32_t t = (value & typeMask) - 1u;
                if (t >= MaxCropTypes || ((work >> t) & 1) == 0)
                    continue;
                const CropType& crop = m_cropTypes[t];
                const uint32_t state = (value >> crop.firstChannel) & ((1u << crop.numChannels) - 1);
                if (state < 1 || state > MaxStateValue)
                    continue;
                const uint32_t next = crop.nextState[state];
                if (next == state)
                    continue;
                if (mask != nullptr) {
                    const uint32_t mx = std::min(uint32_t(scaleX * float(x)), maskLastX);
                    const uint32_t my = std::min(uint32_t(scaleY * float(y)), maskLastY);
                    if (readTexelChannels(mask, mx, my, m_growthMaskFirstChannel, m_growthMaskNumChannels) != 0)
                        continue;
                }
                // The low channels of a wider next state.
                writeTexelChannels(crops, x, y, crop.firstChannel, crop.numChannels, next);
                changedTypes |= 1u << t;
                if (ground == nullptr)
                    continue;
                if (crop.resetSpray && m_sprayNumChannels != 0) {
                    writeTexelChannels(ground, x, y, sprayFirst, m_sprayNumChannels, 0);
                    sprayChanged = true;
                }
                if (next == crop.groundChangeState && m_groundTypeNumChannels != 0) {
                    // Read from the map and not from a cached value, so a spray reset written just
                    // before is already included.
                    const uint32_t g =
                        readTexelChannels(ground, x, y, groundTypeFirst, m_groundTypeNumChannels) & 31u;
                    if ((crop.groundChangeMask >> g) & 1) {
                        writeTexelChannels(ground, x, y, groundTypeFirst, m_groundTypeNumChannels,
                                           crop.groundChangeType);
                        groundTypeChanged = true;
                    }
                }
            }
        }
    }

    // One range covers both ground fields. If only one changed, only its channels are reported.
    if (sprayChanged || groundTypeChanged) {
        uint32_t first = UINT32_MAX;
        uint32_t end = 0;
        if (sprayChanged) {
            first = sprayFirst;
            end = sprayFirst + m_sprayNumChannels;
        }
        if (groundTypeChanged) {
            first = std::min(first, groundTypeFirst);
            end = std::max(end, groundTypeFirst + m_groundTypeNumChannels);
        }
        // The ground map can be the crops map itself, in which case this call would come back to
        // onDensityMapChanged.
        m_notifyingSelf = true;
        ground->notifyChanged(x0, y0, x1, y1, first, end - first, AllTypes, groundTypeChanged ? 1 : 0, 0, 1);
        m_notifyingSelf = false;
    }
    if (changedTypes != 0) {
        // Without the flag, the listener could take this cell's pending bits and count them as
        // done. update would then count the same cell again, and the cycle would end before all
        // cells had grown.
        m_notifyingSelf = true;
        crops->notifyChanged(x0, y0, x1, y1, m_cropsFirstChannel, m_cropsNumChannels, changedTypes, 0, 0, 1);
        m_notifyingSelf = false;
    }
}

// Handles edits made by others. If a type's timer has already dropped below LateChangeFraction of
// its period, the touched cells are marked done for this cycle, so a crop changed shortly before
// the step does not advance at once. Earlier edits leave the cells pending.
void FieldCropsUpdater::onDensityMapChanged(DensityMap* map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                            uint32_t changedTypesMask, uint8_t)
{
    if (map != m_cropsMap || m_notifyingSelf || m_ignoreDensityChanges || m_numCellsPerSide == 0)
        return;
    uint32_t late = 0;
    for (uint32_t t = 0; t <= m_maxCropType; ++t) {
        const CropType& crop = m_cropTypes[t];
        if (crop.numChannels != 0 && ((changedTypesMask >> t) & 1) != 0 &&
            crop.growthTimer < LateChangeFraction * crop.growthStateTime)
            late |= 1u << t;
    }
    if (late == 0)
        return;
    // The exclusive end is rounded up to whole cells and held inside the grid. With cells of 128
    // texels, rows 100 to 130 touch cell rows 0 and 1. The 64-bit sum keeps a very large end from
    // wrapping.
    const uint32_t rowEnd = uint32_t(std::min<uint64_t>((uint64_t(y1) + m_cellSize - 1) / m_cellSize, m_numCellsPerSide));
    const uint32_t columnEnd =
        uint32_t(std::min<uint64_t>((uint64_t(x1) + m_cellSize - 1) / m_cellSize, m_numCellsPerSide));
    for (uint32_t row = y0 / m_cellSize; row < rowEnd; ++row) {
        for (uint32_t column = x0 / m_cellSize; column < columnEnd; ++column) {
            uint32_t& cellMask = m_cellMasks[row * m_numCellsPerSide + column];
            // Only bits that are still set are counted, so repeated edits of a cell raise
            // numCellsDone once per cycle.
            const uint32_t taken = cellMask & late;
            cellMask &= ~taken;
            for (uint32_t t = 0; t <= m_maxCropType; ++t) {
                if ((taken >> t) & 1)
                    ++m_cropTypes[t].numCellsDone;
            }
        }
    }
}

void FieldCropsUpdater::onDensityMapDeleted(DensityMap* map)
{
    // The crops and ground maps stay while the references are held; a growth mask may go.
    // The map is emptying its own listener list: it is not touched here.
    if (map == m_growthMaskMap && map != m_cropsMap) {
        m_growthMaskMap = nullptr;
        m_growthMaskFirstChannel = 0;
        m_growthMaskNumChannels = 0;
    }
}

// If the mask is the crops map, its listener entry belongs to the crops subscription and has to
// stay. No reference was taken on the mask, so none is released.
void FieldCropsUpdater::releaseGrowthMask()
{
    if (m_growthMaskMap != nullptr && m_growthMaskMap != m_cropsMap)
        m_growthMaskMap->removeDirtyListener(this);
    m_growthMaskMap = nullptr;
}

void FieldCropsUpdater::setGrowthMask(DensityMap* map, uint32_t firstChannel, uint32_t numChannels)
{
    // The old mask is let go first, so setting the same map again does not register this listener
    // twice.
    releaseGrowthMask();
    // Channels the mask does not have read as nothing.
    if (map != nullptr && !channelsFit(map, firstChannel, numChannels))
        numChannels = 0;
    m_growthMaskMap = map;
    m_growthMaskFirstChannel = firstChannel;
    m_growthMaskNumChannels = numChannels;
    // An empty range: only its deletion is heard (the crops map is heard already).
    if (map != nullptr && map != m_cropsMap)
        map->addDirtyListener(this, 0, 0, 0);
}

void FieldCropsUpdater::setGrowthStateTime(uint32_t cropType, float timeMs)
{
    if (cropType >= MaxCropTypes || m_cropTypes[cropType].numChannels == 0)
        return;
    CropType& crop = m_cropTypes[cropType];
    // NaN needs its own test, as std::max would pass it through in this argument order.
    const float time = std::isnan(timeMs) ? MinGrowthStateTime : std::max(timeMs, MinGrowthStateTime);
    // Scales the remaining time so that the elapsed share stays the same: 15000 left of 60000
    // becomes 30000 when the period goes to 120000. This has to run before the old period is
    // overwritten.
    crop.growthTimer *= time / crop.growthStateTime;
    crop.growthStateTime = time;
}

float FieldCropsUpdater::getGrowthStateTime(uint32_t cropType) const
{
    return cropType < MaxCropTypes ? m_cropTypes[cropType].growthStateTime : 0.0f;
}

// Rebuilds the chain from state 1 upwards and drops custom links there. The timer and the cell
// masks are not touched, so a running cycle goes on with the new table.
void FieldCropsUpdater::setNumGrowthStates(uint32_t cropType, int32_t count)
{
    if (cropType >= MaxCropTypes || m_cropTypes[cropType].numChannels == 0)
        return;
    buildNextStates(cropType, count, true);
}

// Redirects a single link of the table, for example to send a state back to an earlier one. A
// rejected value is logged and leaves the table as it was. The crop's own channel count is not
// checked here; advanceCell stores just the low bits that fit.
void FieldCropsUpdater::setGrowthNextState(uint32_t cropType, uint32_t state, uint32_t nextState)
{
    if (cropType >= MaxCropTypes || m_cropTypes[cropType].numChannels == 0)
        return;
    LogManager& log = LogManager::getInstance();
    if (state > MaxStateValue) {
        log.printError("Error: Next growth state source %u for crop type %u is too big. Maximum allowed is %u\n.",
                       state, cropType, MaxStateValue);
        return;
    }
    if (nextState > MaxNextState) {
        log.printError("Error: Next growth state %u for crop type %u is too big. Maximum allowed is %u\n.", nextState,
                       cropType, MaxNextState);
        return;
    }
    m_cropTypes[cropType].nextState[state] = uint8_t(nextState);
}

uint32_t FieldCropsUpdater::getGrowthNextState(uint32_t cropType, uint32_t state) const
{
    // An index outside the table returns the state itself, which reads as no growth.
    if (cropType >= MaxCropTypes || state > MaxStateValue)
        return state;
    return m_cropTypes[cropType].nextState[state];
}

// Fills the text in every case and returns whether the masks could be compressed. On false the
// growthMasks element is empty, and it is up to the caller whether to use the text.
bool FieldCropsUpdater::buildStateText(std::string& text) const
{
    const uint32_t numCells = getNumCells();
    const uint32_t maskBytes = numCells * uint32_t(sizeof(uint32_t));
    // The masks as little-endian words, whatever the host.
    std::unique_ptr<uint8_t[]> plain = std::make_unique<uint8_t[]>(std::max(maskBytes, 1u));
    // A mask of 0x105 is stored as the bytes 05 01 00 00, meaning types 0, 2 and 8 are still
    // pending in that cell.
    for (uint32_t c = 0; c < numCells; ++c) {
        for (uint32_t b = 0; b < 4; ++b)
            plain[c * 4 + b] = uint8_t(m_cellMasks[c] >> (8 * b));
    }
    const int32_t bound = LZMAUtil::getCompressBound(plain.get(), int32_t(maskBytes));
    bool compressed = false;
    std::string payload;
    if (bound > 0) {
        std::unique_ptr<uint8_t[]> packed = std::make_unique<uint8_t[]>(size_t(bound));
        uint8_t* out = packed.get();
        uint32_t packedLength = 0;
        compressed = LZMAUtil::compress(plain.get(), maskBytes, out, packedLength, false) && packedLength > 0;
        if (compressed) {
            char* encoded = nullptr;
            const uint32_t length = StringUtil::base64Encode(packed.get(), packedLength, false, encoded);
            // Takes over the buffer allocated by the encoder, so it is freed on every path out of
            // this block.
            std::unique_ptr<char[]> owned(encoded);
            if (encoded != nullptr && length > 0)
                payload.assign(encoded, length - 1);
        }
    }

    text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n";
    StringUtil::appendFormat(text, StringUtil::MaxFormattedLength, "<foliageCropsUpdater currentGrowthIndex=\"%u\">\n",
                             m_currentCellIndex);
    for (uint32_t t = 0; t <= m_maxCropType; ++t) {
        const CropType& crop = m_cropTypes[t];
        // Skipped types leave gaps, which is why each entry carries its type in the index
        // attribute.
        if (crop.numChannels == 0)
            continue;
        // Stored as a share of the period, so a save still fits after the period was changed:
        // 15000 of 60000 is written as 0.25. In the middle of a cycle the value can be negative.
        StringUtil::appendFormat(text, StringUtil::MaxFormattedLength, "  <cropsState index=\"%u\" normalizedGrowthTimer=\"%f\"/>\n", t,
                     double(crop.growthTimer / crop.growthStateTime));
    }
    // The cell count lets the loader recognise masks that belong to a different grid. Base64 has
    // no square brackets, so the payload cannot close the CDATA section early.
    StringUtil::appendFormat(text, StringUtil::MaxFormattedLength, "  <growthMasks numCells=\"%u\"><![CDATA[", numCells);
    text += payload;
    text += "]]></growthMasks>\n</foliageCropsUpdater>\n";
    return compressed;
}

bool FieldCropsUpdater::saveStateToFile(const char* path) const
{
    std::string text;
    // Without the masks the file would lose the cycle's progress: the old one is kept.
    if (!buildStateText(text))
        return false;
    return FileUtil::writeFileAtomically(path, [&](const char* temporaryPath) {
        NativeFile file;
        // A short write counts as a failure, just like a file that does not open.
        return file.open(temporaryPath, FileAccessMode::Write) &&
               file.write(text.data(), uint32_t(text.size())) == int32_t(text.size());
    });
}

bool FieldCropsUpdater::loadStateFromFile(const char* path)
{
    DomXMLFile xml;
    if (!xml.loadFromFile(path, true))
        return false;
    return loadStateFromXML(xml);
}

// Applies whatever parts of the state are present and usable, and leaves the rest at its current
// values. That is why it returns true even when the masks are missing or do not match.
bool FieldCropsUpdater::loadStateFromXML(const DomXMLFile& xml)
{
    const uint32_t numCells = getNumCells();
    bool found = false;
    const uint32_t index = xml.tryGetUInt("foliageCropsUpdater#currentGrowthIndex", found);
    // A cursor saved for a larger grid restarts at cell 0.
    if (found)
        m_currentCellIndex = index < numCells ? index : 0;

    char name[96];
    // Walks the cropsState elements by position until one has no index attribute. Entries for
    // unknown or unconfigured types are passed over without ending the loop.
    for (uint32_t i = 0;; ++i) {
        std::snprintf(name, sizeof(name), "foliageCropsUpdater.cropsState(%u)#index", i);
        const uint32_t t = xml.tryGetUInt(name, found);
        if (!found)
            break;
        if (t > m_maxCropType || m_cropTypes[t].numChannels == 0)
            continue;
        std::snprintf(name, sizeof(name), "foliageCropsUpdater.cropsState(%u)#normalizedGrowthTimer", i);
        const float normalized = xml.tryGetFloat(name, found);
        // Multiplied by the current period, not the one in force at the save: 0.25 with a period
        // of 120000 gives 30000.
        if (found && std::isfinite(normalized))
            m_cropTypes[t].growthTimer = normalized * m_cropTypes[t].growthStateTime;
    }

    // Masks from a grid with another cell count cannot be mapped onto this one, so the present
    // masks and their counts stay in force.
    if (xml.getUInt("foliageCropsUpdater.growthMasks#numCells", 0) != numCells || numCells == 0)
        return true;
    const char* payload = xml.getValue("foliageCropsUpdater.growthMasks");
    if (payload == nullptr)
        return true;
    uint8_t* decoded = nullptr;
    int32_t decodedLength = 0;
    StringUtil::base64Decode(payload, false, decoded, decodedLength);
    // Owns the decoded buffer from here on, including the early return just below.
    std::unique_ptr<uint8_t[]> owned(decoded);
    if (decoded == nullptr || decodedLength <= 0)
        return true;

    const uint32_t maskBytes = numCells * uint32_t(sizeof(uint32_t));
    std::unique_ptr<uint8_t[]> plain = std::make_unique<uint8_t[]>(maskBytes);
    if (LZMAUtil::uncompress(decoded, uint32_t(decodedLength), plain.get(), maskBytes)) {
        for (uint32_t c = 0; c < numCells; ++c)
            m_cellMasks[c] = uint32_t(plain[c * 4]) | uint32_t(plain[c * 4 + 1]) << 8 |
                             uint32_t(plain[c * 4 + 2]) << 16 | uint32_t(plain[c * 4 + 3]) << 24;
    } else {
        // Every cell counts as done; the next cycle end re-arms them all.
        std::memset(m_cellMasks.get(), 0, maskBytes);
    }
    // The counts are not saved but rebuilt from the masks. They must equal the number of clear
    // bits per type, otherwise a cycle would end too soon or never reach the total.
    for (uint32_t t = 0; t <= m_maxCropType; ++t) {
        if (m_cropTypes[t].numChannels == 0)
            continue;
        uint32_t done = 0;
        for (uint32_t c = 0; c < numCells; ++c)
            done += ((m_cellMasks[c] >> t) & 1) == 0;
        m_cropTypes[t].numCellsDone = done;
    }
    return true;
}
