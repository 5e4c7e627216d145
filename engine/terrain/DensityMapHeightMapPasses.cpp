/*
 * Rewrites the stored type and height channels of a whole map in place, pixel by pixel. One pass
 * replaces types through the type mapping, the other cuts heaps down where a collision bitmap
 * marks pixels. Both write straight to the map's store and remember whether anything changed, so
 * that a single notification over the full map follows the loop, or none at all.
 */
#include "engine/terrain/DensityMapHeightMapPasses.h"

#include "base/log/LogManager.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/terrain/DensityMapHeightTypes.h"

#include <algorithm>

namespace
{
uint32_t collisionAt(const BitVector& bits, uint32_t width, uint32_t x, uint32_t y)
{
    // Two bits per pixel, row by row, low bit first: at width 1024, pixel (3, 1) uses bits 2054
    // and 2055.
    const uint64_t bit = (uint64_t(y) * width + x) * 2;
    return uint32_t(bits.getBit(uint32_t(bit))) | (uint32_t(bits.getBit(uint32_t(bit + 1))) << 1);
}
} // namespace

void DensityMapHeightMapPasses::initHeightTypeProperties(DensityMap& map, const DensityMapHeightChannels& channels,
                                                         DensityMapHeightTypes& types, bool force)
{
    ChunkedBitSquare* store = map.getStore();
    const uint32_t width = map.getWidth();
    if ((!types.isTypeMappingChanged() && !force) || width == 0 || store == nullptr ||
        channels.typeNumChannels == 0) {
        // The mark is cleared here too, so a later call without force does nothing until the mark
        // is set again.
        types.clearTypeMappingChanged();
        return;
    }
    bool changed = false;
    for (uint32_t y = 0; y < map.getHeight(); ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t t =
                ChunkedBitSquare::readChannels(store, x, y, channels.typeFirstChannel, channels.typeNumChannels);
            if (t < 1 || t >= DensityMapHeightTypes::NumHeightTypes)
                continue;
            // Each pixel is mapped once per pass: with 1 mapped to 2 and 2 to 3, a stored 1 ends
            // as 2.
            const uint32_t m = types.getTypeMapping(t);
            if (m == t)
                continue;
            if (m < 1 || m >= DensityMapHeightTypes::NumHeightTypes) {
                ChunkedBitSquare::writeValue(store, x, y, channels.typeFirstChannel, channels.typeNumChannels, 0);
                // The height goes with the type, so no heap is left without a material.
                ChunkedBitSquare::writeValue(store, x, y, channels.heightFirstChannel, channels.heightNumChannels, 0);
            } else {
                ChunkedBitSquare::writeValue(store, x, y, channels.typeFirstChannel, channels.typeNumChannels, m);
            }
            changed = true;
        }
    }
    types.clearTypeMappingChanged();
    if (changed)
        map.notifyChanged(0, 0, width, map.getHeight(), channels.heightFirstChannel, channels.heightNumChannels,
                          0xFFFFFFFFu, 1, 1, 1);
}

bool DensityMapHeightMapPasses::isValidCollisionMap(const BitVector& bits, uint32_t width)
{
    // Computed in 64 bits so that a large width cannot wrap to a matching size.
    const uint64_t expected = uint64_t(width) * width * 2;
    if (bits.getNumBits() != expected) {
        LogManager::getInstance().printError(
            "Error: Trying to set DensityMapHeightUpdater collision map with invalid size (%u vs %u)\n",
            bits.getNumBits(), uint32_t(expected));
        return false;
    }
    return true;
}

void DensityMapHeightMapPasses::applyCollisionMap(DensityMap& map, const DensityMapHeightChannels& channels,
                                                  const BitVector& bits)
{
    ChunkedBitSquare* store = map.getStore();
    const uint32_t width = map.getWidth();
    // A size mismatch leaves the map untouched without a log entry; isValidCollisionMap is the one
    // that reports it.
    if (store == nullptr || uint64_t(bits.getNumBits()) != uint64_t(width) * width * 2)
        return;
    auto clear = [&](uint32_t x, uint32_t y) {
        if (channels.typeNumChannels > 0)
            ChunkedBitSquare::writeValue(store, x, y, channels.typeFirstChannel, channels.typeNumChannels, 0);
        ChunkedBitSquare::writeValue(store, x, y, channels.heightFirstChannel, channels.heightNumChannels, 0);
    };
    bool changed = false;
    for (uint32_t y = 0; y < width; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = collisionAt(bits, width, x, y);
            if (v == 0)
                continue;
            const uint32_t h =
                ChunkedBitSquare::readChannels(store, x, y, channels.heightFirstChannel, channels.heightNumChannels);
            if (h == 0)
                continue;
            // 1 is fully blocked; 2 and 3 both take the partly blocked path below.
            if (v == 1) {
                clear(x, y);
                changed = true;
                continue;
            }
            uint32_t e = 0;
            const uint32_t xEnd = x + 1 < width - 1 ? x + 1 : x;
            const uint32_t yEnd = y + 1 < width - 1 ? y + 1 : y;
            for (uint32_t ny = y > 0 ? y - 1 : 0; ny <= yEnd; ++ny) {
                for (uint32_t nx = x > 0 ? x - 1 : 0; nx <= xEnd; ++nx) {
                    // Only diagonal neighbours with collision value 0 count. This pass never
                    // writes to such pixels, so changing heights in place does not make the result
                    // depend on the scan order.
                    if (nx == x || ny == y || collisionAt(bits, width, nx, ny) != 0)
                        continue;
                    e = std::max(e, ChunkedBitSquare::readChannels(store, nx, ny, channels.heightFirstChannel,
                                                                   channels.heightNumChannels));
                }
            }
            // Heights are only ever lowered: with h = 9, free diagonals of 4 and 6 give 6, while
            // one of 12 leaves 9. No free diagonal, or only empty ones, removes the heap.
            if (e == 0)
                clear(x, y);
            else if (e < h)
                ChunkedBitSquare::writeValue(store, x, y, channels.heightFirstChannel, channels.heightNumChannels, e);
            // Also covers the cleared case, since h is above 0 here and e is then 0.
            changed = changed || e < h;
        }
    }
    if (changed)
        map.notifyChanged(0, 0, width, width, channels.heightFirstChannel, channels.heightNumChannels, 0xFFFFFFFFu,
                          0, 1, 1);
}
