#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

class DensityMap;

// Scripts' own flat density maps (BitVectorMap entities, class 41): creation, a new or
// loaded map, single texels, parallelogram sums and writes in texel units, saves and sizes.
// An entity without a map, or whose last load failed, answers neutrally: sizes, channels,
// points and sums 0, nothing written.
namespace BitVectorMapScriptFunctions
{
extern const MethodDeclaration createBitVectorMap;
extern const MethodDeclaration loadBitVectorMapNew;
extern const MethodDeclaration loadBitVectorMapFromFile;
extern const MethodDeclaration saveBitVectorMapToFile;
extern const MethodDeclaration prepareSaveBitVectorMapToFile;
extern const MethodDeclaration savePreparedBitVectorMapToFile;
extern const MethodDeclaration getBitVectorMapPoint;
extern const MethodDeclaration getBitVectorMapParallelogram;
extern const MethodDeclaration setBitVectorMapParallelogram;
extern const MethodDeclaration getBitVectorMapSize;
extern const MethodDeclaration getBitVectorMapNumChannels;

// Channels [firstChannel, firstChannel + numChannels) of texel (x, y) read from the bits, the
// range cut to the map's channels and the value to its low 16 bits; 0 outside the map.
uint32_t readPoint(const DensityMap& map, int32_t x, int32_t y, uint32_t firstChannel, uint32_t numChannels);
} // namespace BitVectorMapScriptFunctions

SCRIPT_DECLARE_ENTRY(createBitVectorMap);
SCRIPT_DECLARE_ENTRY(loadBitVectorMapNew);
SCRIPT_DECLARE_ENTRY(loadBitVectorMapFromFile);
SCRIPT_DECLARE_ENTRY(saveBitVectorMapToFile);
SCRIPT_DECLARE_ENTRY(prepareSaveBitVectorMapToFile);
SCRIPT_DECLARE_ENTRY(savePreparedBitVectorMapToFile);
SCRIPT_DECLARE_ENTRY(getBitVectorMapPoint);
SCRIPT_DECLARE_ENTRY(getBitVectorMapParallelogram);
SCRIPT_DECLARE_ENTRY(setBitVectorMapParallelogram);
SCRIPT_DECLARE_ENTRY(getBitVectorMapSize);
SCRIPT_DECLARE_ENTRY(getBitVectorMapNumChannels);
