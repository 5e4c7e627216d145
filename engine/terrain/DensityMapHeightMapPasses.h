#pragma once

#include "engine/terrain/DensityMapHeightWindow.h"

#include <cstdint>

class BitVector;
class DensityMap;
class DensityMapHeightTypes;

// The whole-map passes of a layer's heaps; each announces its changes once.
namespace DensityMapHeightMapPasses
{
// Turns stored types into their mapped height types; the material of a type mapped to
// nothing is removed. Runs when the mapping changed or force is set, and clears that mark.
void initHeightTypeProperties(DensityMap& map, const DensityMapHeightChannels& channels,
                              DensityMapHeightTypes& types, bool force);

// A collision map holds 2 bits per pixel of the (square) height map; logs and returns false otherwise.
bool isValidCollisionMap(const BitVector& bits, uint32_t width);

// Clears heaps on blocked pixels and lowers those on partly blocked ones to their highest
// free diagonal neighbour.
void applyCollisionMap(DensityMap& map, const DensityMapHeightChannels& channels, const BitVector& bits);
} // namespace DensityMapHeightMapPasses
