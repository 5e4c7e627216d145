/*
 * Adds a signed delta to one channel range of a density map in passes over the layer's cells, each
 * pass spread over many frames. The method update drives this with a countdown that starts a pass,
 * a cursor that marks the next cell and a fractional cell budget that says how many cells a frame
 * gets. For each of them updateCell reads, bounds and writes the pixels and reports the change to
 * the map. Cycle time, countdown, cursor and budget form the saved state; delta, bounds, condition
 * and mask are not in the file.
 */
#include "engine/terrain/TerrainDetailUpdater.h"

#include "base/io/FileAccessMode.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/NativeFile.h"
#include "base/log/LogManager.h"
#include "base/misc/BitVector.h"
#include "base/xml/DomXMLFile.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/update/UpdateableManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
// Bits [first, first + count) of a texel; shifts past the word give 0.
uint32_t channelBits(uint32_t texel, uint32_t first, uint32_t count)
{
    if (first >= 32 || count == 0)
        return 0;
    const uint32_t v = texel >> first;
    // With texel 0xB4, first 2 and count 3 the shift gives 0x2D and the mask 7 leaves 5. A count
    // of 32 skips the mask, because shifting a 32-bit 1 by 32 is undefined.
    return count >= 32 ? v : v & ((1u << count) - 1);
}

// The low count bits of value into channels [first, first + count) of a bit-vector texel.
void writeBitVectorValue(const DensityMapModifier& handle, uint32_t x, uint32_t y, uint32_t first, uint32_t count,
                         uint32_t value)
{
    BitVector& bits = *handle.bitVectorStorage;
    // Texels lie row after row without padding: with width 1024 and 4 channels, pixel (3, 2)
    // starts at bit (2 * 1024 + 3) * 4 = 8204, and its channel 1 is bit 8205.
    const uint64_t at = (uint64_t(y) * handle.width + x) * handle.numChannels + first;
    // Bits past the texel's last channel are dropped, since the next index belongs to the
    // neighbouring pixel.
    for (uint32_t b = 0; b < count && first + b < handle.numChannels; ++b)
        bits.setBit(uint32_t(at + b), ((value >> b) & 1) != 0);
}

// "%f" of the C locale, whatever locale the process runs in.
void appendFixed(std::string& text, float value)
{
    char buffer[64];
    // The longest finite float takes 47 characters here (sign, 39 digits, point, 6 decimals), so
    // the buffer is large enough. to_chars writes no terminating zero; the returned pointer gives
    // the length.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    text.append(buffer, result.ec == std::errc() ? result.ptr : buffer);
}
} // namespace

// The countdown starts at a full cycle and the cursor at -1, so the first pass begins one cycle
// after creation.
TerrainDetailUpdater::TerrainDetailUpdater(const char* name, const TerrainDetailUpdaterDesc& desc, bool registered)
    : Entity(name, registered), m_conditionFirstChannel(desc.conditionFirstChannel),
      m_conditionNumChannels(desc.conditionNumChannels), m_conditionMinValue(desc.conditionMinValue),
      m_firstChannel(desc.firstChannel), m_numChannels(desc.numChannels), m_deltaValue(desc.deltaValue),
      m_currentUpdateTime(desc.updateCycleTime), m_updateCycleTime(desc.updateCycleTime)
{
    addClassId(EntityClassId::TerrainDetailUpdater);
    // Without a layer the cell count stays 0, and update then leaves before it touches a map.
    if (desc.terrainDetail != nullptr) {
        m_terrainDetailId = desc.terrainDetail->getId();
        m_cellsPerSide = desc.terrainDetail->getCellsPerSide();
    }
    std::fill(std::begin(m_minValue), std::end(m_minValue), desc.minValue);
    std::fill(std::begin(m_maxValue), std::end(m_maxValue), desc.maxValue);
    computeCellsPerMs();
    UpdateableManager::getInstance().addUpdateable(this);
}

TerrainDetailUpdater::~TerrainDetailUpdater()
{
    UpdateableManager::getInstance().removeUpdateable(this);
    if (m_updateMask != nullptr)
        m_updateMask->removeDeletedListener(this);
}

TerrainDetailTransformGroup* TerrainDetailUpdater::getTerrainDetail() const
{
    Entity* entity = EntityManager::getInstance().findEntity(m_terrainDetailId);
    return entity != nullptr && entity->isOfClass(EntityClassId::TerrainDetailTransform)
               ? dynamic_cast<TerrainDetailTransformGroup*>(entity)
               : nullptr;
}

void TerrainDetailUpdater::computeCellsPerMs()
{
    const float cells = float(m_cellsPerSide) * float(m_cellsPerSide);
    // With 64 cells per side and a cycle of 60000 ms this is 4096 / 60000 * 1.33 = 0.0908 cells
    // per ms, about 1.45 cells in a 16 ms frame. A cycle of 0 or less gives a rate of 0.
    m_cellsPerMs = m_updateCycleTime > 0.0f ? cells / m_updateCycleTime * CellsPerMsFactor : 0.0f;
}

void TerrainDetailUpdater::setUpdateCycleTime(float t)
{
    // With 30000 of 60000 ms left, a new cycle of 20000 ms leaves 10000 ms. The old cycle time is
    // needed for this, so it is replaced only afterwards, and the rate is derived last.
    m_currentUpdateTime = m_updateCycleTime > 0.0f ? m_currentUpdateTime / m_updateCycleTime * t : 0.0f;
    m_updateCycleTime = t;
    computeCellsPerMs();
}

void TerrainDetailUpdater::setUpdateMask(DensityMap* map, uint32_t firstChannel, uint32_t numChannels)
{
    // Setting the same map again changes only the channels, so the listener is not registered
    // twice.
    if (map != m_updateMask) {
        if (m_updateMask != nullptr)
            m_updateMask->removeDeletedListener(this);
        if (map != nullptr)
            map->addDeletedListener(this);
    }
    m_updateMask = map;
    m_updateMaskFirstChannel = firstChannel;
    if (numChannels > MaxUpdateMaskChannels)
        LogManager::getInstance().printWarning(
            "Warning: Setting update mask with too many channels. Clamping %u to %u.\n", numChannels,
            MaxUpdateMaskChannels);
    // Six channels give mask values 0 to 63, exactly the indices of the bounds arrays, which
    // updateCell therefore reads without a check.
    m_updateMaskNumChannels = std::min(numChannels, MaxUpdateMaskChannels);
}

void TerrainDetailUpdater::onDensityMapDeleted(DensityMap* map)
{
    // The map's storage is gone: the mask is never read again.
    if (map == m_updateMask) {
        m_updateMask->removeDeletedListener(this);
        // Cleared so that neither the destructor nor a later setUpdateMask calls the deleted map.
        m_updateMask = nullptr;
    }
}

void TerrainDetailUpdater::setUpdateMinMaxValue(uint32_t index, int32_t minValue, int32_t maxValue)
{
    if (index >= NumBounds)
        return;
    m_minValue[index] = minValue;
    m_maxValue[index] = maxValue;
}

void TerrainDetailUpdater::update(float dtMs)
{
    if (m_deltaValue == 0)
        return;
    // The countdown also runs during a pass, so a cycle lasts from one pass start to the next. If
    // a pass outlasts its cycle, the next one starts at the update after its end.
    m_currentUpdateTime -= dtMs;
    if (m_currentUpdateIndex < 0) {
        if (!(m_currentUpdateTime <= 0.0f))
            return;
        m_currentUpdateTime = m_updateCycleTime;
        m_currentUpdateIndex = 0;
    }
    // The carried fraction is added before rounding down: at 1.45 cells a frame, three frames get
    // 1, 1 and 2 cells and carry 0.45, 0.90 and 0.35.
    float x = m_numCellsToUpdate + m_cellsPerMs * dtMs;
    // An infinite rate times a frame time of 0 gives NaN, which counts as no cells.
    if (std::isnan(x))
        x = 0.0f;
    const float whole = x > 0.0f ? std::floor(x) : 0.0f;
    // An infinite share does the whole pass and carries nothing.
    m_numCellsToUpdate = std::isfinite(x) ? x - whole : 0.0f;
    if (whole == 0.0f)
        return;
    TerrainDetailTransformGroup* group = getTerrainDetail();
    const uint64_t cells = uint64_t(m_cellsPerSide) * m_cellsPerSide;
    if (group == nullptr || cells == 0 || group->getModifier() == nullptr || group->getDensityMap() == nullptr)
        return;
    // Compared as floats first, because converting an infinite or too large float to an integer is
    // undefined.
    const uint64_t count = whole >= float(cells) ? cells : uint64_t(whole);
    // Bound once per frame; it forgets the map's storage should that go meanwhile.
    DensityMapModifier mask;
    if (m_updateMask != nullptr)
        mask.setDensityMap(m_updateMask);
    for (uint64_t k = 0; k < count; ++k) {
        updateCell(*group, mask, uint32_t(m_currentUpdateIndex));
        ++m_currentUpdateIndex;
        // The pass ends at the last cell even when the frame's budget is not used up; -1 makes
        // update wait for the countdown again.
        if (uint64_t(m_currentUpdateIndex) >= cells) {
            m_currentUpdateIndex = -1;
            break;
        }
    }
}

bool TerrainDetailUpdater::updateCell(TerrainDetailTransformGroup& group, const DensityMapModifier& mask, uint32_t i)
{
    const DensityMapModifier& handle = *group.getModifier();
    DensityMap* map = group.getDensityMap();
    if (handle.chunkedStorage == nullptr && handle.bitVectorStorage == nullptr)
        return false;
    const uint32_t n = m_cellsPerSide;
    const float p = group.getDensityPixelsPerCell();
    const uint32_t cx = i % n, cz = i / n;
    // A cell covers the pixels from trunc(p * c) up to, but not including, ceil(p * c + p), cut at
    // the map's edge. With p = 4, cell 3 covers pixels 12 to 15.
    const auto start = [&](uint32_t c, uint32_t limit) {
        return uint32_t(std::min(std::trunc(p * float(c)), float(limit)));
    };
    const auto end = [&](uint32_t c, uint32_t limit) {
        return uint32_t(std::min(std::ceil(p * float(c) + p), float(limit)));
    };
    const uint32_t w = handle.width, h = handle.height;
    const uint32_t x0 = start(cx, w), x1 = end(cx, w), z0 = start(cz, h), z1 = end(cz, h);

    // Without a usable mask k stays 0 below, so bounds entry 0 applies to the whole cell.
    const bool masked = m_updateMask != nullptr && mask.width > 0 && mask.height > 0 && w > 0 &&
                        (mask.chunkedStorage != nullptr || mask.bitVectorStorage != nullptr);
    const float sx = masked ? float(mask.width) / float(w) : 0.0f;
    const float sz = masked ? float(mask.height) / float(w) : 0.0f;
    // New values stay inside the channels they are written to.
    const int64_t top = m_numChannels >= 32 ? int64_t(UINT32_MAX) : (int64_t(1) << m_numChannels) - 1;

    bool changed = false;
    for (uint32_t z = z0; z < z1; ++z) {
        const uint32_t mz = masked ? std::min(uint32_t(sz * float(z)), mask.height - 1) : 0;
        for (uint32_t x = x0; x < x1; ++x) {
            const uint32_t texel = ChunkedBitSquare::readValue(handle, x, z);
            // The condition is tested on the same texel before it is written. A channel count of 0
            // switches the test off.
            if (m_conditionNumChannels != 0 &&
                channelBits(texel, m_conditionFirstChannel, m_conditionNumChannels) < m_conditionMinValue)
                continue;
            // Held in 64 bits, so that adding a negative delta to a 32-bit unsigned value cannot
            // wrap.
            const int64_t v = channelBits(texel, m_firstChannel, m_numChannels);
            uint32_t k = 0;
            if (masked) {
                const uint32_t mx = std::min(uint32_t(sx * float(x)), mask.width - 1);
                k = channelBits(ChunkedBitSquare::readValue(mask, mx, mz), m_updateMaskFirstChannel,
                                m_updateMaskNumChannels);
            }
            // A value outside its bounds only ever moves towards them.
            const int64_t lo = std::min<int64_t>(m_minValue[k], v);
            const int64_t hi = std::max<int64_t>(m_maxValue[k], v);
            // Since lo <= v <= hi whatever the bounds are, std::clamp gets a valid range even if a
            // minimum exceeds its maximum. With bounds 2 to 5 and delta -1, 7 becomes 6 and 1
            // stays 1; with delta +1, 7 stays 7 and 1 becomes 2.
            const int64_t next = std::clamp<int64_t>(std::clamp(v + m_deltaValue, lo, hi), 0, top);
            if (next == v)
                continue;
            if (handle.chunkedStorage != nullptr)
                ChunkedBitSquare::writeValue(handle.chunkedStorage, x, z, m_firstChannel, m_numChannels,
                                             uint32_t(next));
            else
                writeBitVectorValue(handle, x, z, m_firstChannel, m_numChannels, uint32_t(next));
            changed = true;
        }
    }
    // One notification covers the whole cell once its last pixel is written; a cell whose pixels
    // all rest at their bounds sends none.
    if (changed)
        map->notifyChanged(x0, z0, x1, z1, m_firstChannel, m_numChannels, ~0u, 0, 0, 1);
    return changed;
}

std::string TerrainDetailUpdater::buildStateText() const
{
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<terrainDetailUpdater updateCycleTime=\"";
    appendFixed(text, m_updateCycleTime);
    text += "\" currentUpdateTime=\"";
    appendFixed(text, m_currentUpdateTime);
    text += "\" currentUpdateIndex=\"" + std::to_string(m_currentUpdateIndex) + "\" numCellsToUpdate=\"";
    appendFixed(text, m_numCellsToUpdate);
    text += "\">\n</terrainDetailUpdater>\n";
    return text;
}

bool TerrainDetailUpdater::saveStateToFile(const char* path) const
{
    const std::string text = buildStateText();
    // The writer reports success only when the file opened and took every byte.
    return FileUtil::writeFileAtomically(path, [&](const char* temporaryPath) {
        NativeFile file;
        return file.open(temporaryPath, FileAccessMode::Write) &&
               file.write(text.data(), uint32_t(text.size())) == int32_t(text.size());
    });
}

bool TerrainDetailUpdater::loadStateFromFile(const char* path)
{
    DomXMLFile xml;
    if (!xml.loadFromFile(path, true))
        return false;
    loadStateFromXML(xml);
    return true;
}

void TerrainDetailUpdater::loadStateFromXML(const DomXMLFile& xml)
{
    bool found = false;
    const float cycle = xml.tryGetFloat("terrainDetailUpdater#updateCycleTime", found);
    if (found && std::isfinite(cycle)) {
        // Assigned directly, because setUpdateCycleTime would rescale the countdown, which the
        // file stores as its own value.
        m_updateCycleTime = cycle;
        computeCellsPerMs();
    }
    const float time = xml.tryGetFloat("terrainDetailUpdater#currentUpdateTime", found);
    if (found && std::isfinite(time))
        m_currentUpdateTime = time;
    const int32_t index = xml.tryGetInt("terrainDetailUpdater#currentUpdateIndex", found);
    if (found) {
        // The layer may have fewer cells than when the state was saved: with 32 cells per side, a
        // cursor of 1024 or more becomes -1.
        const int64_t cells = int64_t(m_cellsPerSide) * m_cellsPerSide;
        // Any other negative index waits like -1.
        m_currentUpdateIndex = index >= cells || index < 0 ? -1 : index;
    }
    const float carried = xml.tryGetFloat("terrainDetailUpdater#numCellsToUpdate", found);
    // Capped at one cell, so a large number in the file cannot cause a burst of updates.
    if (found && std::isfinite(carried))
        m_numCellsToUpdate = std::min(carried, 1.0f);
}
