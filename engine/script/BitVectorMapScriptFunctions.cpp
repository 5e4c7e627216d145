/*
 * Scripts create, fill, query and save bit vector maps through these functions. Creation returns
 * an entity id, and the other calls receive that entity, cast it to its owner type and work on the
 * density map it holds. Queries and area writes go through loadedMap first, so a map without
 * texels gives zeros instead of being touched. Single texels are decoded straight from the bit
 * store by readPoint, while parallelograms are converted from texel to UV units and handed to
 * DensityMapOldOperations.
 */
#include "engine/script/BitVectorMapScriptFunctions.h"

#include "base/misc/BitVector.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/densitymap/DensityMapParallelogram.h"
#include "engine/script/DensityMapScriptFunctions.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptUtil.h"

namespace BitVectorMapScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
constexpr int32_t I = T::IntType;
constexpr int32_t S = T::StringType;
// With two lists the first holds the return types and the second the parameters. A single list
// holds parameters only, as for the load of a new map, which returns nothing.
const MethodDeclaration createBitVectorMap({I}, {S});
const MethodDeclaration loadBitVectorMapNew({I, I, I, T::BoolType});
const MethodDeclaration loadBitVectorMapFromFile({T::BoolType}, {S, I});
const MethodDeclaration saveBitVectorMapToFile({S});
const MethodDeclaration prepareSaveBitVectorMapToFile({S});
const MethodDeclaration savePreparedBitVectorMapToFile({S, T::VoidType});
const MethodDeclaration getBitVectorMapPoint({I}, {I, I, I, I});
const MethodDeclaration getBitVectorMapParallelogram({I}, {F, F, F, F, F, F, I, I});
const MethodDeclaration setBitVectorMapParallelogram({I}, {F, F, F, F, F, F, I, I, I});
const MethodDeclaration getBitVectorMapSize({I, I}, {});
const MethodDeclaration getBitVectorMapNumChannels({I}, {});

uint32_t readPoint(const DensityMap& map, int32_t x, int32_t y, uint32_t firstChannel, uint32_t numChannels)
{
    const BitVector* bits = map.getBitVector();
    const uint32_t width = map.getWidth();
    const uint32_t channels = map.getNumChannels();
    // The sign tests come before the casts, because -1 cast to unsigned would be a huge
    // coordinate. Requiring firstChannel to be below the channel count also keeps the subtraction
    // below from wrapping.
    if (bits == nullptr || bits->isEmpty() || x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= map.getHeight() ||
        firstChannel >= channels)
        return 0;
    // Compared by subtraction, since firstChannel + numChannels could overflow. With 8 channels,
    // firstChannel 6 and a request for 5, 2 channels remain.
    if (numChannels > channels - firstChannel)
        numChannels = channels - firstChannel;
    if (numChannels > 16)
        numChannels = 16;
    // Texels lie row by row with their channels side by side. With 4 channels and width 100,
    // channel 1 of texel (3, 2) is bit 4 x (3 + 200) + 1 = 813. The 64-bit arithmetic keeps large
    // maps from wrapping.
    const uint64_t start = uint64_t(channels) * (uint64_t(x) + uint64_t(width) * uint64_t(y)) + firstChannel;
    uint32_t value = 0;
    for (uint32_t i = 0; i < numChannels; ++i) {
        const uint64_t bit = start + i;
        // Channels past the end of the store keep their zero in the result.
        if (bit >= bits->getNumBits())
            break;
        // The first channel becomes the lowest bit, so channels holding 1, 0, 1 in that order read
        // as 5.
        value |= uint32_t(bits->getBit(uint32_t(bit))) << i;
    }
    return value;
}
} // namespace BitVectorMapScriptFunctions

namespace
{
// Passed with every entity method registered below; the unchecked cast in asOwner relies on the
// entity being of this class.
constexpr EntityClassMask BitVectorMapMask = EntityClassId::bit(EntityClassId::BitVectorMap);

DensityMapEntity* asOwner(Entity* entity)
{
    return static_cast<DensityMapEntity*>(entity);
}

// The owned map when it holds texels, else null.
DensityMap* loadedMap(Entity* entity)
{
    DensityMap* map = asOwner(entity)->getDensityMap();
    return map != nullptr && map->hasData() ? map : nullptr;
}

// The texel-unit parallelogram of arguments 0 .. 5 in UV units of the map.
DensityMapParallelogram uvArea(const DensityMap& map, const MethodInvocation& inv)
{
    // Even arguments are divided by the width and odd ones by the height: on a map 1024 wide, an x
    // of 256 becomes 0.25. Callers pass a map from loadedMap, so it has texels.
    const auto w = float(map.getWidth());
    const auto h = float(map.getHeight());
    const Value* a = inv.arg;
    return DensityMapParallelogram{a[0].f / w, a[1].f / h, a[2].f / w, a[3].f / h, a[4].f / w, a[5].f / h};
}

void Global_createBitVectorMap(MethodInvocation& inv)
{
    // The pointer is not kept here; the script holds only the id.
    auto* entity = new DensityMapEntity(inv.arg[0].s, true);
    inv.ret[0].setInt(int32_t(entity->getId()));
}

void Global_loadBitVectorMapNew(Entity* entity, MethodInvocation& inv)
{
    const Value* a = inv.arg;
    // The third script argument describes the map and so goes first, ahead of the two sizes.
    asOwner(entity)->createNew(DensityMapEntity::bitVectorDesc(a[2].u), a[0].u, a[1].u, a[3].b != 0);
}

void Global_loadBitVectorMapFromFile(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asOwner(entity)->loadFromFile(inv.arg[0].s, DensityMapEntity::bitVectorDesc(inv.arg[1].u)));
}

void Global_saveBitVectorMapToFile(Entity* entity, MethodInvocation& inv)
{
    if (loadedMap(entity) != nullptr)
        asOwner(entity)->saveToFile(inv.arg[0].s);
}

void Global_prepareSaveBitVectorMapToFile(Entity* entity, MethodInvocation& inv)
{
    if (loadedMap(entity) != nullptr)
        asOwner(entity)->prepareSaveToFile(inv.arg[0].s);
}

void Global_savePreparedBitVectorMapToFile(Entity* entity, MethodInvocation& inv)
{
    // The report is built from the callback object before that argument is released, so this order
    // must stay. The report then travels as the user pointer of StaticCallback.
    ScriptingGenericReport* report = DensityMapScriptFunctions::makeSaveReport(inv.arg[0].s, inv.arg[1]);
    WorldScriptUtil::releaseObject(inv.arg[1]);
    asOwner(entity)->savePreparedToFile(&ScriptingGenericReport::StaticCallback, report);
}

void Global_getBitVectorMapPoint(Entity* entity, MethodInvocation& inv)
{
    const DensityMap* map = loadedMap(entity);
    const Value* a = inv.arg;
    inv.ret[0].setInt(map != nullptr ? int32_t(BitVectorMapScriptFunctions::readPoint(*map, a[0].i, a[1].i, a[2].u,
                                                                                      a[3].u))
                                     : 0);
}

void Global_getBitVectorMapParallelogram(Entity* entity, MethodInvocation& inv)
{
    // Set before the map is looked up, so that the early return below answers 0.
    inv.ret[0].setInt(0);
    DensityMap* map = loadedMap(entity);
    if (map == nullptr)
        return;
    DensityMapOldOperations operations(map);
    // The map's own rounding mode decides which texels the edges take in, so it has to be copied
    // before the sum is made.
    operations.polygonRoundingMode = map->getPolygonRoundingMode();
    inv.ret[0].setInt(int32_t(operations.getParallelogram(uvArea(*map, inv), inv.arg[6].u, inv.arg[7].u)));
}

void Global_setBitVectorMapParallelogram(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(0);
    DensityMap* map = loadedMap(entity);
    if (map == nullptr)
        return;
    // Same area conversion and rounding mode as the read, so equal corners address the same area
    // in both calls.
    DensityMapOldOperations operations(map);
    operations.polygonRoundingMode = map->getPolygonRoundingMode();
    inv.ret[0].setInt(
        int32_t(operations.setParallelogram(uvArea(*map, inv), inv.arg[6].u, inv.arg[7].u, inv.arg[8].u)));
}

void Global_getBitVectorMapSize(Entity* entity, MethodInvocation& inv)
{
    const DensityMap* map = loadedMap(entity);
    // Two return values, width then height; both are written even without a map.
    inv.ret[0].setInt(map != nullptr ? int32_t(map->getWidth()) : 0);
    inv.ret[1].setInt(map != nullptr ? int32_t(map->getHeight()) : 0);
}

void Global_getBitVectorMapNumChannels(Entity* entity, MethodInvocation& inv)
{
    const DensityMap* map = loadedMap(entity);
    inv.ret[0].setInt(map != nullptr ? int32_t(map->getNumChannels()) : 0);
}
} // namespace

// Creation is a global function because no entity exists yet. The others receive their entity
// separately, so arg[0] is the first value after it.
SCRIPT_GLOBAL_FUNCTION(createBitVectorMap, BitVectorMapScriptFunctions::createBitVectorMap)
SCRIPT_ENTITY_METHOD(loadBitVectorMapNew, BitVectorMapScriptFunctions::loadBitVectorMapNew, BitVectorMapMask)
SCRIPT_ENTITY_METHOD(loadBitVectorMapFromFile, BitVectorMapScriptFunctions::loadBitVectorMapFromFile, BitVectorMapMask)
SCRIPT_ENTITY_METHOD(saveBitVectorMapToFile, BitVectorMapScriptFunctions::saveBitVectorMapToFile, BitVectorMapMask)
SCRIPT_ENTITY_METHOD(prepareSaveBitVectorMapToFile, BitVectorMapScriptFunctions::prepareSaveBitVectorMapToFile,
                     BitVectorMapMask)
SCRIPT_ENTITY_METHOD(savePreparedBitVectorMapToFile, BitVectorMapScriptFunctions::savePreparedBitVectorMapToFile,
                     BitVectorMapMask)
SCRIPT_ENTITY_METHOD(getBitVectorMapPoint, BitVectorMapScriptFunctions::getBitVectorMapPoint, BitVectorMapMask)
SCRIPT_ENTITY_METHOD(getBitVectorMapParallelogram, BitVectorMapScriptFunctions::getBitVectorMapParallelogram,
                     BitVectorMapMask)
SCRIPT_ENTITY_METHOD(setBitVectorMapParallelogram, BitVectorMapScriptFunctions::setBitVectorMapParallelogram,
                     BitVectorMapMask)
SCRIPT_ENTITY_METHOD(getBitVectorMapSize, BitVectorMapScriptFunctions::getBitVectorMapSize, BitVectorMapMask)
SCRIPT_ENTITY_METHOD(getBitVectorMapNumChannels, BitVectorMapScriptFunctions::getBitVectorMapNumChannels,
                     BitVectorMapMask)
