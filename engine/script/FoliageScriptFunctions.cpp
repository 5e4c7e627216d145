/*
 * Lets scripts build a foliage description step by step and read it back, and read the view
 * distance of an existing foliage entity. The description is a tree of layers, states, shapes and
 * LODs, owned by one object that the script class creates and its finalizer deletes. Scripts hold
 * no pointers into the tree: they pass indices from the layer downwards, and a lookup finds the
 * element anew in each call, so a parent has to exist before its children. When a lookup finds
 * nothing, a setter changes nothing and a getter leaves its results unset.
 */
#include "engine/script/FoliageScriptFunctions.h"

#include "base/log/LogManager.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/entity/EntityManager.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/FoliageTransformGroupConstructor.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"

#include <cstdint>
#include <limits>

namespace FoliageScriptFunctions
{
const MethodDeclaration getFoliageViewDistance({Value::FloatType}, {});
const MethodDeclaration FoliageTransformGroupConstructorNew({}, {});
} // namespace FoliageScriptFunctions

namespace
{
using Description = FoliageTransformGroupConstructor;
constexpr int32_t I = Value::IntType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
// Registered with getFoliageViewDistance, whose handler casts the entity without testing its
// class.
constexpr EntityClassMask FoliageMask = EntityClassId::bit(EntityClassId::FoliageTransform);

void Global_getFoliageViewDistance(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(static_cast<FoliageTransformGroup*>(entity)->getViewDistance());
}

void* createDescription(MethodInvocation&)
{
    // The script object owns the description; deleteDescription is its counterpart.
    return new Description(nullptr);
}

void deleteDescription(void* object)
{
    // The cast back to the real type is needed for the destructor to run: deleting through a void
    // pointer is undefined.
    delete static_cast<Description*>(object);
}

Description& described(void* self)
{
    // Holds only for pointers that createDescription made, since nothing of the type is left in
    // self to test.
    return *static_cast<Description*>(self);
}

// Negative script indices wrap to large ones, which the lookups report as out of range.
uint32_t indexArg(const MethodInvocation& inv, int32_t slot)
{
    // Script index -1 becomes 4294967295, for example. Entity ids, channel numbers and masks pass
    // through here too; for them the conversion just keeps the bit pattern.
    return static_cast<uint32_t>(inv.arg[slot].i);
}

const char* textArg(const MethodInvocation& inv, int32_t slot)
{
    // The text fields can't be assigned from a null pointer, so a null string is stored as an
    // empty one.
    return inv.arg[slot].s != nullptr ? inv.arg[slot].s : "";
}

FoliageLayerDesc* layerOf(void* self, const MethodInvocation& inv)
{
    // Argument 0 is the layer index, so the values of a layer method start at argument 1. The
    // pointer may be null and is meant for the current call only: setDensityChannelsForLayer, for
    // one, destroys the states below a layer.
    return described(self).getLayer(indexArg(inv, 0), true);
}

FoliageStateDesc* stateOf(void* self, const MethodInvocation& inv)
{
    // Layer and state index take arguments 0 and 1; values start at 2.
    return described(self).getState(indexArg(inv, 0), indexArg(inv, 1), true);
}

FoliageShapeDesc* shapeOf(void* self, const MethodInvocation& inv)
{
    // Three indices lead to a shape: layer, state, shape.
    return described(self).getShape(indexArg(inv, 0), indexArg(inv, 1), indexArg(inv, 2), true);
}

FoliageLodDesc* lodOf(void* self, const MethodInvocation& inv)
{
    // Four indices lead to a LOD, so its values start at argument 4.
    return described(self).getLod(indexArg(inv, 0), indexArg(inv, 1), indexArg(inv, 2), indexArg(inv, 3), true);
}

int32_t createdIndex(uint32_t index)
{
    // Scripts see -1 for a failed creation; other indices are passed on unchanged.
    return index == Description::InvalidIndex ? -1 : static_cast<int32_t>(index);
}

// Argument and result shapes; each method reads its own copy.
const MethodDeclaration ArgInt({I});
// With two lists the first holds the results and the second the arguments; a single list holds
// arguments only. LoadXml thus returns a bool and takes two strings and an integer.
const MethodDeclaration LoadXml({Value::BoolType}, {S, S, I});
const MethodDeclaration CreateLayer({I}, {I, S});
const MethodDeclaration LayerString({I, S});
const MethodDeclaration LayerIntInt({I, I, I});
const MethodDeclaration LayerFloat({I, F});
const MethodDeclaration LayerInt({I, I});
// In names with "Of" the part before it gives the results and the part after it the element, hence
// the number of leading indices: one for a layer, two for a state, three for a shape, four for a
// LOD. The creating methods share these shapes, as createStateForLayer does with IntOfLayer.
const MethodDeclaration IntOfLayer({I}, {I});
const MethodDeclaration StateString({I, I, S});
const MethodDeclaration StateStringInt({I, I, S, I});
const MethodDeclaration StateFloat({I, I, F});
const MethodDeclaration StateFloatFloat({I, I, F, F});
const MethodDeclaration IntOfState({I}, {I, I});
const MethodDeclaration IntOfShape({I}, {I, I, I});
// Four indices, then the two values the handler finds in arg[4] and arg[5].
const MethodDeclaration LodFloatFloat({I, I, I, I, F, F});
const MethodDeclaration LodString({I, I, I, I, S});
const MethodDeclaration LodInt({I, I, I, I, I});
const MethodDeclaration LodFloat4({I, I, I, I, F, F, F, F});
// An empty second list means that the method takes nothing besides the description itself.
const MethodDeclaration StringResult({S}, {});
const MethodDeclaration IntIntResult({I, I}, {});
const MethodDeclaration IntResult({I}, {});
const MethodDeclaration StringOfLayer({S}, {I});
const MethodDeclaration IntIntOfLayer({I, I}, {I});
const MethodDeclaration FloatOfLayer({F}, {I});
const MethodDeclaration StringOfState({S}, {I, I});
const MethodDeclaration StringIntOfState({S, I}, {I, I});
const MethodDeclaration FloatOfState({F}, {I, I});
const MethodDeclaration FloatFloatOfState({F, F}, {I, I});
const MethodDeclaration FloatFloatOfLod({F, F}, {I, I, I, I});
const MethodDeclaration StringOfLod({S}, {I, I, I, I});
const MethodDeclaration IntOfLod({I}, {I, I, I, I});
// The handler fills ret[0] to ret[3], one for each float listed here.
const MethodDeclaration Float4OfLod({F, F, F, F}, {I, I, I, I});

void setDensityMap(void* self, MethodInvocation& inv)
{
    Entity* entity = EntityManager::getInstance().findEntity(indexArg(inv, 0));
    // The class is tested before the cast. An unknown id, an entity of another class and a detail
    // node without a map all end as null, and so in the same error.
    DensityMap* map = entity != nullptr && entity->isOfClass(EntityClassId::TerrainDetailTransform)
                          ? static_cast<TerrainDetailTransformGroup*>(entity)->getDensityMap()
                          : nullptr;
    // Returning here leaves the map set earlier, if there was one, in place.
    if (map == nullptr) {
        LogManager::getInstance().printError("Error: FoliageTransformGroup: bad terrain detail node.\n");
        return;
    }
    described(self).setDensityMap(map);
}

void loadFruitTypeFromXml(void* self, MethodInvocation& inv)
{
    // The third argument stays signed, without indexArg: -1 arrives as -1.
    inv.ret[0].setBool(described(self).loadFromXml(inv.arg[0].s, inv.arg[1].s, inv.arg[2].i));
}

void createLayer(void* self, MethodInvocation& inv)
{
    // The first argument isn't an index into the existing layers, so it stays signed. The index
    // returned is what the layer methods expect as their first argument.
    inv.ret[0].setInt(createdIndex(described(self).createLayer(inv.arg[0].i, textArg(inv, 1), true)));
}

void setShapeSourceForLayer(void* self, MethodInvocation& inv)
{
    if (FoliageLayerDesc* layer = layerOf(self, inv))
        layer->shapeSource = textArg(inv, 1);
}

void setDensityChannelsForLayer(void* self, MethodInvocation& inv)
{
    // Channels have to be set before states are created: this call empties the state list even
    // when the channels are the same as before, and state indices the script still holds no longer
    // lead anywhere until new states are created.
    if (FoliageLayerDesc* layer = layerOf(self, inv)) {
        layer->firstChannel = indexArg(inv, 1);
        layer->numChannels = indexArg(inv, 2);
        // The states were counted for the old channels.
        layer->states.clear();
    }
}

void setCellSizeForLayer(void* self, MethodInvocation& inv)
{
    if (FoliageLayerDesc* layer = layerOf(self, inv))
        layer->cellSize = inv.arg[1].f;
}

void setObjectMaskForLayer(void* self, MethodInvocation& inv)
{
    // The mask is kept as a bit pattern: -1 from a script sets all 32 bits.
    if (FoliageLayerDesc* layer = layerOf(self, inv))
        layer->objectMask = indexArg(inv, 1);
}

void setDecalLayerForLayer(void* self, MethodInvocation& inv)
{
    if (FoliageLayerDesc* layer = layerOf(self, inv))
        layer->decalLayer = indexArg(inv, 1);
}

void createStateForLayer(void* self, MethodInvocation& inv)
{
    FoliageLayerDesc* layer = layerOf(self, inv);
    // A missing layer gives -1 just as a failed creation does, so the script needs a single test
    // for both.
    inv.ret[0].setInt(layer != nullptr ? createdIndex(described(self).createStateForLayer(*layer, true)) : -1);
}

void setNameForState(void* self, MethodInvocation& inv)
{
    if (FoliageStateDesc* state = stateOf(self, inv))
        state->name = textArg(inv, 2);
}

void setDistanceMapForState(void* self, MethodInvocation& inv)
{
    // Name and layer of the distance map are replaced together; the layer stays signed.
    if (FoliageStateDesc* state = stateOf(self, inv)) {
        state->distanceMap = textArg(inv, 2);
        state->distanceMapLayer = inv.arg[3].i;
    }
}

void setBlocksPerUnitForState(void* self, MethodInvocation& inv)
{
    // Arguments 0 and 1 were used up by the lookup, so the value is argument 2.
    if (FoliageStateDesc* state = stateOf(self, inv))
        state->numBlocksPerUnit = inv.arg[2].f;
}

void setWidthAndVarianceForState(void* self, MethodInvocation& inv)
{
    // Both fields are written in one call. A script that wants to change only the width has to
    // pass the present variance again, which getWidthAndVarianceForState returns as its second
    // result.
    if (FoliageStateDesc* state = stateOf(self, inv)) {
        state->width = inv.arg[2].f;
        state->widthVariance = inv.arg[3].f;
    }
}

void setHeightAndVarianceForState(void* self, MethodInvocation& inv)
{
    if (FoliageStateDesc* state = stateOf(self, inv)) {
        state->height = inv.arg[2].f;
        state->heightVariance = inv.arg[3].f;
    }
}

void setPositionVarianceForState(void* self, MethodInvocation& inv)
{
    if (FoliageStateDesc* state = stateOf(self, inv))
        state->horizontalPositionVariance = inv.arg[2].f;
}

void createShapeForState(void* self, MethodInvocation& inv)
{
    // The lookup needs the layer index as well as the state index, because state indices count
    // within their layer.
    FoliageStateDesc* state = stateOf(self, inv);
    inv.ret[0].setInt(state != nullptr ? createdIndex(described(self).createShapeForState(*state, true)) : -1);
}

void createLodForShape(void* self, MethodInvocation& inv)
{
    // Last step of the chain: createLayer gives a layer index, createStateForLayer a state index
    // within it, createShapeForState a shape index within that state, and all three are passed
    // here to get the LOD index.
    FoliageShapeDesc* shape = shapeOf(self, inv);
    inv.ret[0].setInt(shape != nullptr ? createdIndex(described(self).createLodForShape(*shape, true)) : -1);
}

void setViewDistanceForLod(void* self, MethodInvocation& inv)
{
    // The view distance comes first, the blend-out distance second; getViewDistanceForLod returns
    // them in the same order.
    if (FoliageLodDesc* lod = lodOf(self, inv)) {
        lod->viewDistance = inv.arg[4].f;
        lod->blendOutDistance = inv.arg[5].f;
    }
}

void setShapeForLod(void* self, MethodInvocation& inv)
{
    if (FoliageLodDesc* lod = lodOf(self, inv))
        lod->blockShape = textArg(inv, 4);
}

void setAtlasSizeForLod(void* self, MethodInvocation& inv)
{
    if (FoliageLodDesc* lod = lodOf(self, inv))
        lod->atlasSize = inv.arg[4].i;
}

void setAtlasOffsetForLod(void* self, MethodInvocation& inv)
{
    if (FoliageLodDesc* lod = lodOf(self, inv)) {
        lod->atlasOffset[0] = inv.arg[4].f;
        lod->atlasOffset[1] = inv.arg[5].f;
    }
}

void setTexCoordsForLod(void* self, MethodInvocation& inv)
{
    // With i from 0 to 3 this reads arguments 4 to 7, the last four of LodFloat4; a longer loop
    // would read past the declared arguments.
    if (FoliageLodDesc* lod = lodOf(self, inv))
        for (int32_t i = 0; i < 4; ++i)
            lod->texCoords[i] = inv.arg[4 + i].f;
}

void getName(void* self, MethodInvocation& inv)
{
    inv.ret[0].setString(described(self).getName().c_str());
}

void getDensityMapInfo(void* self, MethodInvocation& inv)
{
    const DensityMap* map = described(self).getDensityMap();
    // No index lookup is involved that could report the failure, so the error is printed here.
    // Both results stay unset.
    if (map == nullptr) {
        LogManager::getInstance().printError("Error: FoliageTransformGroup: no density map set\n");
        return;
    }
    inv.ret[0].setInt(static_cast<int32_t>(map->getNumChannels()));
    inv.ret[1].setInt(static_cast<int32_t>(map->getNumTypeIndexChannels()));
}

void getNumLayers(void* self, MethodInvocation& inv)
{
    inv.ret[0].setInt(static_cast<int32_t>(described(self).getNumLayers()));
}

void getNameForLayer(void* self, MethodInvocation& inv)
{
    // The getters use the same reporting lookup as the setters, so a script that walks the layers
    // should take its bound from getNumLayers instead of probing until a call fails.
    if (const FoliageLayerDesc* layer = layerOf(self, inv))
        inv.ret[0].setString(layer->name.c_str());
}

void getTypeIndexForLayer(void* self, MethodInvocation& inv)
{
    // Handed back signed, with no conversion, unlike the channel numbers and masks.
    if (const FoliageLayerDesc* layer = layerOf(self, inv))
        inv.ret[0].setInt(layer->typeIndex);
}

void getShapeSourceForLayer(void* self, MethodInvocation& inv)
{
    if (const FoliageLayerDesc* layer = layerOf(self, inv))
        inv.ret[0].setString(layer->shapeSource.c_str());
}

void getDensityChannelsForLayer(void* self, MethodInvocation& inv)
{
    // The casts undo the conversion indexArg made when the channels were set.
    if (const FoliageLayerDesc* layer = layerOf(self, inv)) {
        inv.ret[0].setInt(static_cast<int32_t>(layer->firstChannel));
        inv.ret[1].setInt(static_cast<int32_t>(layer->numChannels));
    }
}

void getCellSizeForLayer(void* self, MethodInvocation& inv)
{
    if (const FoliageLayerDesc* layer = layerOf(self, inv))
        inv.ret[0].setFloat(layer->cellSize);
}

void getObjectMaskForLayer(void* self, MethodInvocation& inv)
{
    // A mask with its top bit set comes back as a negative number: all 32 bits set reads as -1,
    // the same value a script would pass to set it.
    if (const FoliageLayerDesc* layer = layerOf(self, inv))
        inv.ret[0].setInt(static_cast<int32_t>(layer->objectMask));
}

void getDecalLayerForLayer(void* self, MethodInvocation& inv)
{
    if (const FoliageLayerDesc* layer = layerOf(self, inv))
        inv.ret[0].setInt(static_cast<int32_t>(layer->decalLayer));
}

// 2^numChannels, held at the largest script integer from 31 channels on.
void getMaxNumStatesForLayer(void* self, MethodInvocation& inv)
{
    if (const FoliageLayerDesc* layer = layerOf(self, inv)) {
        constexpr int32_t Largest = std::numeric_limits<int32_t>::max();
        // 4 channels give 16 and 30 give 1073741824. With 31 the result would be 2147483648, one
        // more than the type holds, and a shift by 32 or more is undefined, so the test has to
        // come before the shift.
        inv.ret[0].setInt(layer->numChannels >= 31 ? Largest : int32_t(1) << layer->numChannels);
    }
}

void getNumStatesForLayer(void* self, MethodInvocation& inv)
{
    // Counts the states that exist, not those the channels have room for; right after
    // setDensityChannelsForLayer it is 0.
    if (const FoliageLayerDesc* layer = layerOf(self, inv))
        inv.ret[0].setInt(static_cast<int32_t>(layer->states.size()));
}

void getNameForState(void* self, MethodInvocation& inv)
{
    if (const FoliageStateDesc* state = stateOf(self, inv))
        inv.ret[0].setString(state->name.c_str());
}

void getDistanceMapForState(void* self, MethodInvocation& inv)
{
    // Two results: the map's name, then its layer, as setDistanceMapForState takes them.
    if (const FoliageStateDesc* state = stateOf(self, inv)) {
        inv.ret[0].setString(state->distanceMap.c_str());
        inv.ret[1].setInt(state->distanceMapLayer);
    }
}

void getBlocksPerUnitForState(void* self, MethodInvocation& inv)
{
    if (const FoliageStateDesc* state = stateOf(self, inv))
        inv.ret[0].setFloat(state->numBlocksPerUnit);
}

void getWidthAndVarianceForState(void* self, MethodInvocation& inv)
{
    // Width and variance come back in the setter's order, so a script can change one and pass both
    // on again.
    if (const FoliageStateDesc* state = stateOf(self, inv)) {
        inv.ret[0].setFloat(state->width);
        inv.ret[1].setFloat(state->widthVariance);
    }
}

void getHeightAndVarianceForState(void* self, MethodInvocation& inv)
{
    if (const FoliageStateDesc* state = stateOf(self, inv)) {
        inv.ret[0].setFloat(state->height);
        inv.ret[1].setFloat(state->heightVariance);
    }
}

void getPositionVarianceForState(void* self, MethodInvocation& inv)
{
    if (const FoliageStateDesc* state = stateOf(self, inv))
        inv.ret[0].setFloat(state->horizontalPositionVariance);
}

void getNumShapesForState(void* self, MethodInvocation& inv)
{
    if (const FoliageStateDesc* state = stateOf(self, inv))
        inv.ret[0].setInt(static_cast<int32_t>(state->shapes.size()));
}

void getNumLodsForShape(void* self, MethodInvocation& inv)
{
    // LODs are counted for one shape, so layer, state and shape index are all needed.
    if (const FoliageShapeDesc* shape = shapeOf(self, inv))
        inv.ret[0].setInt(static_cast<int32_t>(shape->lods.size()));
}

void getViewDistanceForLod(void* self, MethodInvocation& inv)
{
    if (const FoliageLodDesc* lod = lodOf(self, inv)) {
        inv.ret[0].setFloat(lod->viewDistance);
        inv.ret[1].setFloat(lod->blendOutDistance);
    }
}

void getShapeForLod(void* self, MethodInvocation& inv)
{
    if (const FoliageLodDesc* lod = lodOf(self, inv))
        inv.ret[0].setString(lod->blockShape.c_str());
}

void getAtlasSizeForLod(void* self, MethodInvocation& inv)
{
    if (const FoliageLodDesc* lod = lodOf(self, inv))
        inv.ret[0].setInt(lod->atlasSize);
}

void getAtlasOffsetForLod(void* self, MethodInvocation& inv)
{
    // Results start at 0 although the setter's values start at argument 4: the four indices appear
    // only among the arguments.
    if (const FoliageLodDesc* lod = lodOf(self, inv)) {
        inv.ret[0].setFloat(lod->atlasOffset[0]);
        inv.ret[1].setFloat(lod->atlasOffset[1]);
    }
}

void getTexCoordsForLod(void* self, MethodInvocation& inv)
{
    // Returns the four numbers in the order setTexCoordsForLod stored them.
    if (const FoliageLodDesc* lod = lodOf(self, inv))
        for (int32_t i = 0; i < 4; ++i)
            inv.ret[i].setFloat(lod->texCoords[i]);
}
} // namespace

SCRIPT_ENTITY_METHOD(getFoliageViewDistance, FoliageScriptFunctions::getFoliageViewDistance, FoliageMask)

int ScriptEntry_FoliageTransformGroupConstructor_new(lua_State* state)
{
    // The binding gets createDescription as the factory; the handlers below rely on self being the
    // pointer it returned.
    return ReflectionAndScriptBinding::invokeConstructor(state, "FoliageTransformGroupConstructor",
                                                         "FoliageTransformGroupConstructor:new",
                                                         FoliageScriptFunctions::FoliageTransformGroupConstructorNew,
                                                         &createDescription);
}

int ScriptEntry_FoliageTransformGroupConstructor_gc(lua_State* state)
{
    // Has to name the deleter that matches the factory above, since the pointer is passed as void.
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteDescription);
}

// One name serves as both script method and handler, so the two must be spelled alike. The shape
// has to fit what the handler reads: setTexCoordsForLod takes floats from arg[4] to arg[7] and
// therefore needs LodFloat4.
#define FOLIAGE_METHOD(method, prototype) SCRIPT_CLASS_METHOD(FoliageTransformGroupConstructor, method, prototype, &method)

// The handlers sit in an unnamed namespace, so scripts reach them only through these lines; a new
// handler needs its own line here, before the macro is undefined.
FOLIAGE_METHOD(setDensityMap, ArgInt)
FOLIAGE_METHOD(loadFruitTypeFromXml, LoadXml)
FOLIAGE_METHOD(createLayer, CreateLayer)
FOLIAGE_METHOD(setShapeSourceForLayer, LayerString)
FOLIAGE_METHOD(setDensityChannelsForLayer, LayerIntInt)
FOLIAGE_METHOD(setCellSizeForLayer, LayerFloat)
FOLIAGE_METHOD(setObjectMaskForLayer, LayerInt)
FOLIAGE_METHOD(setDecalLayerForLayer, LayerInt)
FOLIAGE_METHOD(createStateForLayer, IntOfLayer)
FOLIAGE_METHOD(setNameForState, StateString)
FOLIAGE_METHOD(setDistanceMapForState, StateStringInt)
FOLIAGE_METHOD(setBlocksPerUnitForState, StateFloat)
FOLIAGE_METHOD(setWidthAndVarianceForState, StateFloatFloat)
FOLIAGE_METHOD(setHeightAndVarianceForState, StateFloatFloat)
FOLIAGE_METHOD(setPositionVarianceForState, StateFloat)
FOLIAGE_METHOD(createShapeForState, IntOfState)
FOLIAGE_METHOD(createLodForShape, IntOfShape)
FOLIAGE_METHOD(setViewDistanceForLod, LodFloatFloat)
FOLIAGE_METHOD(setShapeForLod, LodString)
FOLIAGE_METHOD(setAtlasSizeForLod, LodInt)
FOLIAGE_METHOD(setAtlasOffsetForLod, LodFloatFloat)
FOLIAGE_METHOD(setTexCoordsForLod, LodFloat4)
FOLIAGE_METHOD(getName, StringResult)
FOLIAGE_METHOD(getDensityMapInfo, IntIntResult)
FOLIAGE_METHOD(getNumLayers, IntResult)
FOLIAGE_METHOD(getNameForLayer, StringOfLayer)
FOLIAGE_METHOD(getTypeIndexForLayer, IntOfLayer)
FOLIAGE_METHOD(getShapeSourceForLayer, StringOfLayer)
FOLIAGE_METHOD(getDensityChannelsForLayer, IntIntOfLayer)
FOLIAGE_METHOD(getCellSizeForLayer, FloatOfLayer)
FOLIAGE_METHOD(getObjectMaskForLayer, IntOfLayer)
FOLIAGE_METHOD(getDecalLayerForLayer, IntOfLayer)
FOLIAGE_METHOD(getMaxNumStatesForLayer, IntOfLayer)
FOLIAGE_METHOD(getNumStatesForLayer, IntOfLayer)
FOLIAGE_METHOD(getNameForState, StringOfState)
FOLIAGE_METHOD(getDistanceMapForState, StringIntOfState)
FOLIAGE_METHOD(getBlocksPerUnitForState, FloatOfState)
FOLIAGE_METHOD(getWidthAndVarianceForState, FloatFloatOfState)
FOLIAGE_METHOD(getHeightAndVarianceForState, FloatFloatOfState)
FOLIAGE_METHOD(getPositionVarianceForState, FloatOfState)
FOLIAGE_METHOD(getNumShapesForState, IntOfState)
FOLIAGE_METHOD(getNumLodsForShape, IntOfShape)
FOLIAGE_METHOD(getViewDistanceForLod, FloatFloatOfLod)
FOLIAGE_METHOD(getShapeForLod, StringOfLod)
FOLIAGE_METHOD(getAtlasSizeForLod, IntOfLod)
FOLIAGE_METHOD(getAtlasOffsetForLod, FloatFloatOfLod)
FOLIAGE_METHOD(getTexCoordsForLod, Float4OfLod)

#undef FOLIAGE_METHOD
