/*
 * Holds the tables that bind script names to native functions, constants and classes, and walks
 * them to register the lot with the Lua script system. Helper templates turn the arrays into
 * steps, and Steps lists these in registration order. Control goes from registerScriptFunctions,
 * which needs a live script system, through registerSteps, which picks a helper by the step's
 * kind, to a Registrar that carries out the single operations. The tables are constant and can be
 * read by others through getSteps. An entry without a native function stays listed but is not
 * registered.
 */
#include "engine/app/ScriptInterfaceList.h"

#include "engine/app/DebugScriptFunctions.h"
#include "engine/app/EntityScriptFunctions.h"
#include "engine/app/GraphicsSettingsScriptFunctions.h"
#include "engine/app/ModScriptFunctions.h"
#include "engine/app/PlatformScriptFunctions.h"
#include "engine/app/SavegameScriptFunctions.h"
#include "engine/app/TextAndDebugDrawScriptFunctions.h"
#include "engine/app/TimerScriptFunctions.h"
#include "engine/app/UtilityScriptFunctions.h"
#include "engine/app/XMLFileScriptFunctions.h"
#include "engine/script/AudioEnvironmentScriptFunctions.h"
#include "engine/script/BitVectorMapScriptFunctions.h"
#include "engine/script/CaptureScriptFunctions.h"
#include "engine/script/CollisionMapScriptFunctions.h"
#include "engine/script/DensityMapHeightScriptFunctions.h"
#include "engine/script/FoliageBendingScriptFunctions.h"
#include "engine/script/FoliageScriptFunctions.h"
#include "engine/script/DensityMapScriptClasses.h"
#include "engine/script/DensityMapScriptFunctions.h"
#include "engine/script/FieldCropsScriptFunctions.h"
#include "engine/script/JointScriptFunctions.h"
#include "engine/script/LightAndCameraScriptFunctions.h"
#include "engine/script/OverlayScriptFunctions.h"
#include "engine/script/PhysicsEventScriptFunctions.h"
#include "engine/script/PhysicsScriptFunctions.h"
#include "engine/script/RigidBodyScriptFunctions.h"
#include "engine/script/SceneFileScriptFunctions.h"
#include "engine/script/SceneGraphScriptFunctions.h"
#include "engine/script/SceneRootScriptFunctions.h"
#include "engine/script/ShapeAndMaterialScriptFunctions.h"
#include "engine/script/SoundScriptFunctions.h"
#include "engine/script/SharedRenderStateScriptFunctions.h"
#include "engine/script/SplineScriptFunctions.h"
#include "engine/script/TerrainDeformationScriptFunctions.h"
#include "engine/script/TerrainDetailScriptFunctions.h"
#include "engine/script/TerrainScriptFunctions.h"
#include "engine/script/TransformScriptFunctions.h"
#include "engine/script/VehicleScriptFunctions.h"

namespace
{
// Builds the whole-number form of a constant. The last field tells registerConstants which of the
// two value fields to read, so the float field is only a filler here. Both builders are constexpr,
// so a call with literal arguments can be worked out by the compiler while it lays out the table.
constexpr ScriptConstant intConstant(const char* name, int32_t value)
{
    // The fields are filled by position: name, whole number, float, and the flag for float.
    // intConstant("HAIL", 4) gives {"HAIL", 4, 0.0f, false}. A field added in the middle of
    // ScriptConstant would shift these values, so the two builders have to change together with
    // the struct.
    return ScriptConstant{name, value, 0.0f, false};
}

// Builds the float form. DEFAULT_LINE_HEIGHT_SCALE is the one constant in this file made this way;
// the rest are whole numbers. Choosing the wrong builder still compiles in one direction:
// intConstant with 1.1f as its argument would be cut to 1, since a function argument may be
// converted silently.
constexpr ScriptConstant floatConstant(const char* name, float value)
{
    // The whole-number field is the filler this time, and the true at the end sends
    // registerConstants down its float branch. With false there, a script would read 0 instead of
    // the scale.
    return ScriptConstant{name, 0, value, true};
}

// Describes a class by its names alone: constructor, finalizer and constructor declaration are
// null. registerClassStep takes the null constructor as the sign to leave the class out, so
// scripts get no table for it from this step, while getSteps still shows the class and its method
// names. The argument count picks between this overload and the next one, so binding a class means
// passing the three further arguments, not setting a flag.
template <size_t N>
constexpr ScriptClassEntry scriptClassEntry(const char* name, const ScriptMethodEntry (&methods)[N])
{
    // N is deduced from the array, so numMethods follows the list when a row is added or removed:
    // the eleven rows of TensionBeltGeometryConstructorMethods give 11. The entry keeps a pointer
    // to the rows, not a copy, so the array must live as long as the entry. The arrays at
    // namespace scope in this file last for the whole program; an array local to a function would
    // not do.
    return ScriptClassEntry{name, nullptr, nullptr, nullptr, methods, static_cast<uint32_t>(N)};
}

// Describes a class that scripts can create. The constructor and the finalizer are native
// functions that registerClassStep hands to the script system. The constructor declaration is
// carried along for readers of the table and plays no part in registration here. Constructor and
// finalizer have the same type, so swapping the two arguments compiles and would bind both to the
// wrong role.
template <size_t N>
constexpr ScriptClassEntry scriptClassEntry(const char* name, LuaScriptSystem::NativeFunction constructor,
                                            LuaScriptSystem::NativeFunction finalizer,
                                            const MethodDeclaration* constructorDeclaration,
                                            const ScriptMethodEntry (&methods)[N])
{
    // Same field order as in the names-only form, with the three null fields now filled. The
    // parameter has to stay a reference to an array: a plain pointer carries no length, so N could
    // not be deduced and the method count would have to be kept by hand.
    return ScriptClassEntry{name, constructor, finalizer, constructorDeclaration, methods, static_cast<uint32_t>(N)};
}

// Wraps an array of global functions as a step. The name is a label for people who read the list:
// registerArea does not look at it, so it can be reworded without changing what scripts see. The
// owner is descriptive too; registration ignores it and getOwnerName turns it into text. C++ has
// no arrays of length zero, so a step made here has at least one row.
template <size_t N>
constexpr ScriptInterfaceStep area(const char* name, ScriptInterfaceStep::Owner owner,
                                   const ScriptFunctionEntry (&functions)[N])
{
    // The fields go by position: kind, name, owner, functions, constants, class entry, count. Of
    // the three pointers the one that fits the kind is set and the other two are null, so code
    // that reads a step has to look at kind before it follows a pointer. For BitOperations this
    // gives a function area with count 7.
    return ScriptInterfaceStep{ScriptInterfaceStep::FunctionArea, name, owner, functions, nullptr, nullptr,
                               static_cast<uint32_t>(N)};
}

// Wraps an array of constants as a step. In contrast to an area, the name here is part of what
// scripts see: registerConstants creates the table under it, so renaming "Reverb" would break a
// script that reads Reverb.CITY. The owner is None, as there is no native function behind a
// constant.
template <size_t N>
constexpr ScriptInterfaceStep constants(const char* name, const ScriptConstant (&values)[N])
{
    // The constants pointer takes the second of the three pointer places and the functions pointer
    // before it is null. The count field means rows of whichever array the kind uses, here
    // constants: ReverbConstants gives 10. size_t is narrowed to 32 bits on purpose with a cast,
    // because a braced initialiser would otherwise reject the narrowing of a value that is not a
    // constant expression.
    return ScriptInterfaceStep{ScriptInterfaceStep::ConstantTable, name, ScriptInterfaceStep::None, nullptr, values,
                               nullptr, static_cast<uint32_t>(N)};
}

// Wraps a class entry as a step. The entry comes in by reference and the step keeps its address,
// so the argument has to be a named object that outlives the step; an entry built as a temporary
// inside the call would be gone when registration follows the pointer. There is no owner
// parameter, because this builder puts class steps under the world script interface without
// exception.
constexpr ScriptInterfaceStep scriptClass(const ScriptClassEntry& entry)
{
    // Name and method count are copied from the entry, while registerClassStep works from the
    // entry itself. Since the entry is read right here, it must be initialised before Steps is.
    // That holds because the class entries stand above Steps, and objects of one source file are
    // initialised in the order of their definitions. Count is the number of method names, so it is
    // above zero even for a class that ends up not registered.
    return ScriptInterfaceStep{ScriptInterfaceStep::ScriptClass, entry.name, ScriptInterfaceStep::WorldInterface,
                               nullptr, nullptr, &entry, entry.numMethods};
}

// Constant tables. The line-height scale is a float, so scripts read it widened from single
// precision.

const ScriptConstant WeatherFlagsConstants[] = {
    intConstant("SUN", 1),
    intConstant("RAIN", 2),
    intConstant("HAIL", 4),
    intConstant("SNOW", 8),
};

// The values are single bits, so several can hold at once: IN_BUILDING and IN_VEHICLE together are
// 1 + 4 = 5, and all four make 15. A fifth flag would need the next free bit, 16; the value 5
// would be read as those two flags combined. WeatherFlags above follows the same scheme, and the
// functions bitAND and bitOR in the utility area let scripts test and join such values.
const ScriptConstant ViewerSpacialityFlagsConstants[] = {
    intConstant("IN_BUILDING", 1),
    intConstant("OUT_BUILDING", 2),
    intConstant("IN_VEHICLE", 4),
    intConstant("OUT_VEHICLE", 8),
};

// A numbered list from 0 to 9, not a set of bits: joining HANGAR and FOREST with bitOR gives 3,
// which is PARKINGLOT. GENERIC is 0, and Lua counts 0 as true, so a script cannot test the bare
// value to find out whether a reverb type was chosen; it has to compare with nil or with a named
// constant.
const ScriptConstant ReverbConstants[] = {
    intConstant("GENERIC", 0),
    intConstant("HANGAR", 1),
    intConstant("FOREST", 2),
    intConstant("PARKINGLOT", 3),
    intConstant("CITY", 4),
    intConstant("FACTORY_SHORTPASSAGE", 5),
    intConstant("FACTORY_MEDIUMROOM", 6),
    intConstant("FACTORY_LARGEROOM", 7),
    intConstant("FACTORY_HALL", 8),
    intConstant("FACTORY_SMALLROOM", 9),
};

// Two groups share this table, and their numbers overlap: ALIGN_CENTER and VERTICAL_ALIGN_TOP are
// both 1, ALIGN_RIGHT and VERTICAL_ALIGN_MIDDLE are both 2. Nothing in the value tells which group
// it came from, so a mix-up in a script goes unnoticed. The scale is stored as about 1.10000002 in
// single precision; with Lua's usual double numbers it is therefore not equal to a literal 1.1,
// and a script should compare it with the constant itself.
const ScriptConstant RenderTextConstants[] = {
    intConstant("ALIGN_LEFT", 0),
    intConstant("ALIGN_CENTER", 1),
    intConstant("ALIGN_RIGHT", 2),
    intConstant("VERTICAL_ALIGN_BASELINE", 0),
    intConstant("VERTICAL_ALIGN_TOP", 1),
    intConstant("VERTICAL_ALIGN_MIDDLE", 2),
    intConstant("VERTICAL_ALIGN_BOTTOM", 3),
    floatConstant("DEFAULT_LINE_HEIGHT_SCALE", 1.1f),
};

// The codes run from 0 to 14 without a gap, and ERROR_OK is the one that stands for success. Some
// names come back in the InAppPurchase table with other numbers: ERROR_CANCELLED is 1 here and 4
// there, so a code has to be compared with the table of the feature that reported it. The numbers
// are plain literals that no enum in this file checks, so a change to the codes that native code
// reports must be carried over here by hand.
const ScriptConstant SavegameConstants[] = {
    intConstant("ERROR_OK", 0),
    intConstant("ERROR_CANCELLED", 1),
    intConstant("ERROR_DEVICE_UNAVAILABLE", 2),
    intConstant("ERROR_DATA_CORRUPT", 3),
    intConstant("ERROR_BAD_INDEX", 4),
    intConstant("ERROR_SCAN_FAILED", 5),
    intConstant("ERROR_SCAN_IN_PROGRESS", 6),
    intConstant("ERROR_SAVE_FAILED", 7),
    intConstant("ERROR_SAVE_NO_SPACE", 8),
    intConstant("ERROR_LOAD_FAILED", 9),
    intConstant("ERROR_LOAD_INVALID_USER", 10),
    intConstant("ERROR_OPERATION_IN_PROGRESS", 11),
    intConstant("ERROR_CLOUD_CONFLICT", 12),
    intConstant("ERROR_RESOLVE_FAILED", 13),
    intConstant("ERROR_QUOTA_EXCEEDED", 14),
};

// The rows are not in numeric order and the numbers have gaps: 6, 12, 19, 20 and 25 to 30 do not
// occur. No number is used twice, which a new row has to respect, as two class names with one id
// could not be told apart by a script. The order of the rows has no bearing on the values, because
// each number is written out and not derived from its place. The ids are labels, not bits, so they
// cannot be joined with bitOR.
const ScriptConstant ClassIdsConstants[] = {
    intConstant("OVERLAY", 31),
    intConstant("IMAGE_OVERLAY", 32),
    intConstant("VIDEO_OVERLAY", 33),
    intConstant("TERRAIN_TRANSFORM_GROUP", 7),
    intConstant("FOLIAGE_TRANSFORM_GROUP", 10),
    intConstant("TERRAIN_DETAIL_TRANSFORM_GROUP", 8),
    intConstant("TERRAIN_LAYER_TRANSFORM_GROUP", 9),
    intConstant("SHAPE", 11),
    intConstant("LIGHT_SOURCE", 13),
    intConstant("AUDIO_SOURCE", 14),
    intConstant("CAMERA", 15),
    intConstant("NAVIGATION_MESH", 16),
    intConstant("DESTRUCTION_SHAPE", 17),
    intConstant("MESH_SPLIT_SHAPE", 18),
    intConstant("GEOMETRY", 21),
    intConstant("TRANSFORM_GROUP", 5),
    intConstant("PARTICLE_SYSTEM", 23),
    intConstant("PRECIPITATION", 24),
    intConstant("SPLINE", 22),
};

// Codes 0 to 5, separate from those of the Savegame table although the names overlap: 1 is
// ERROR_NETWORK_UNAVAILABLE here and ERROR_CANCELLED there. The equal names do not clash, because
// registerConstants opens a table per step and puts the constants inside it.
const ScriptConstant InAppPurchaseConstants[] = {
    intConstant("ERROR_OK", 0),
    intConstant("ERROR_NETWORK_UNAVAILABLE", 1),
    intConstant("ERROR_PURCHASE_IN_PROGRESS", 2),
    intConstant("ERROR_FAILED", 3),
    intConstant("ERROR_CANCELLED", 4),
    intConstant("ERROR_PENDING_PAYMENT", 5),
};

// A two-way choice and not a pair of bits: WRITE is 0, so joining both with bitOR gives 1, which
// is READ alone. The step for this table follows the file objects area in Steps.
const ScriptConstant FileAccessConstants[] = {
    intConstant("WRITE", 0),
    intConstant("READ", 1),
};

// KEEP_BOTH is a value of its own and not the sum of the other two: bitOR of KEEP_LOCAL and
// KEEP_REMOTE gives 0 | 1 = 1, which is KEEP_REMOTE again. KEEP_LOCAL is 0, so a policy variable
// that was zeroed instead of chosen reads as KEEP_LOCAL. The step for this table stands near the
// end of Steps, well away from the savegame functions and the Savegame codes.
const ScriptConstant SaveGameResolvePolicyConstants[] = {
    intConstant("KEEP_LOCAL", 0),
    intConstant("KEEP_REMOTE", 1),
    intConstant("KEEP_BOTH", 2),
};

// The numbers do not follow the course of an upload: by name it would run from NOT_UPLOADED, 1,
// over UPLOADING, 2, to UPLOADED, 0. Scripts therefore have to test for equality; a comparison
// such as "at least UPLOADING" would miss the finished state. This table is the last step in the
// list.
const ScriptConstant UploadStateConstants[] = {
    intConstant("UPLOADED", 0),
    intConstant("NOT_UPLOADED", 1),
    intConstant("UPLOADING", 2),
};

// Script classes; the comment gives each constructor's arguments after the class table.

// TensionBeltGeometryConstructor.new()
const ScriptMethodEntry TensionBeltGeometryConstructorMethods[] = {
    {"setFixedPoints"},
    {"addIntersectionPoint"},
    {"setWidth"},
    {"setUVscale"},
    {"setMaxEdgeLength"},
    {"setGeometryBias"},
    {"setMaterial"},
    {"addAttachment"},
    {"addShape"},
    {"setLinkNode"},
    {"finalize"},
};
// Made with the names-only overload, so its constructor is null and registerClassStep returns
// before it creates a table. The eleven method names, which have no native function either, are
// there for readers of getSteps. The class keeps its place in Steps ahead of
// TextureArrayConstructor.
const ScriptClassEntry TensionBeltGeometryConstructorClass = scriptClassEntry("TensionBeltGeometryConstructor", TensionBeltGeometryConstructorMethods);

// TextureArrayConstructor.new()
const ScriptMethodEntry TextureArrayConstructorMethods[] = {
    {"addLayerFilename", &ScriptEntry_TextureArrayConstructor_addLayerFilename, &ScriptDeclaration_TextureArrayConstructor_addLayerFilename},
    {"finalize", &ScriptEntry_TextureArrayConstructor_finalize, &ScriptDeclaration_TextureArrayConstructor_finalize},
};
// Shows the wiring shared by the classes that have a constructor: the _new function as
// constructor, the _gc function as finalizer, the constructor's declaration from the feature's
// namespace, and then the method array. The method named finalize is an ordinary method that a
// script calls by name; it has nothing to do with the finalizer field, which holds a separate
// function for the garbage collector. Both rows of the method array carry a native function, so
// both get registered.
const ScriptClassEntry TextureArrayConstructorClass = scriptClassEntry("TextureArrayConstructor", &ScriptEntry_TextureArrayConstructor_new, &ScriptEntry_TextureArrayConstructor_gc, &ShapeAndMaterialScriptFunctions::TextureArrayConstructorNew, TextureArrayConstructorMethods);

// TerrainDetailDistanceConstructor.new(Int, Int)
const ScriptMethodEntry TerrainDetailDistanceConstructorMethods[] = {
    {"addTexture", &ScriptEntry_TerrainDetailDistanceConstructor_addTexture, &ScriptDeclaration_TerrainDetailDistanceConstructor_addTexture},
    {"finalize", &ScriptEntry_TerrainDetailDistanceConstructor_finalize, &ScriptDeclaration_TerrainDetailDistanceConstructor_finalize},
};
// The constructor's declaration comes from TerrainDetailScriptFunctions, the namespace that also
// serves the two terrain detail areas, and the class step stands between those areas in Steps. In
// the method rows the third field is a function that prepares the declaration, whereas the
// constructor has a pointer to a declaration object; the two are not interchangeable, and the
// types keep them apart.
const ScriptClassEntry TerrainDetailDistanceConstructorClass = scriptClassEntry("TerrainDetailDistanceConstructor", &ScriptEntry_TerrainDetailDistanceConstructor_new, &ScriptEntry_TerrainDetailDistanceConstructor_gc, &TerrainDetailScriptFunctions::TerrainDetailDistanceConstructorNew, TerrainDetailDistanceConstructorMethods);

// FoliageTransformGroupConstructor.new()
const ScriptMethodEntry FoliageTransformGroupConstructorMethods[] = {
    {"setDensityMap", &ScriptEntry_FoliageTransformGroupConstructor_setDensityMap, &ScriptDeclaration_FoliageTransformGroupConstructor_setDensityMap},
    {"loadFruitTypeFromXml", &ScriptEntry_FoliageTransformGroupConstructor_loadFruitTypeFromXml, &ScriptDeclaration_FoliageTransformGroupConstructor_loadFruitTypeFromXml},
    {"createLayer", &ScriptEntry_FoliageTransformGroupConstructor_createLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_createLayer},
    {"setShapeSourceForLayer", &ScriptEntry_FoliageTransformGroupConstructor_setShapeSourceForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_setShapeSourceForLayer},
    {"setDensityChannelsForLayer", &ScriptEntry_FoliageTransformGroupConstructor_setDensityChannelsForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_setDensityChannelsForLayer},
    {"setCellSizeForLayer", &ScriptEntry_FoliageTransformGroupConstructor_setCellSizeForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_setCellSizeForLayer},
    {"setObjectMaskForLayer", &ScriptEntry_FoliageTransformGroupConstructor_setObjectMaskForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_setObjectMaskForLayer},
    {"setDecalLayerForLayer", &ScriptEntry_FoliageTransformGroupConstructor_setDecalLayerForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_setDecalLayerForLayer},
    {"createStateForLayer", &ScriptEntry_FoliageTransformGroupConstructor_createStateForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_createStateForLayer},
    {"setNameForState", &ScriptEntry_FoliageTransformGroupConstructor_setNameForState, &ScriptDeclaration_FoliageTransformGroupConstructor_setNameForState},
    {"setDistanceMapForState", &ScriptEntry_FoliageTransformGroupConstructor_setDistanceMapForState, &ScriptDeclaration_FoliageTransformGroupConstructor_setDistanceMapForState},
    {"setBlocksPerUnitForState", &ScriptEntry_FoliageTransformGroupConstructor_setBlocksPerUnitForState, &ScriptDeclaration_FoliageTransformGroupConstructor_setBlocksPerUnitForState},
    {"setWidthAndVarianceForState", &ScriptEntry_FoliageTransformGroupConstructor_setWidthAndVarianceForState, &ScriptDeclaration_FoliageTransformGroupConstructor_setWidthAndVarianceForState},
    {"setHeightAndVarianceForState", &ScriptEntry_FoliageTransformGroupConstructor_setHeightAndVarianceForState, &ScriptDeclaration_FoliageTransformGroupConstructor_setHeightAndVarianceForState},
    {"setPositionVarianceForState", &ScriptEntry_FoliageTransformGroupConstructor_setPositionVarianceForState, &ScriptDeclaration_FoliageTransformGroupConstructor_setPositionVarianceForState},
    {"createShapeForState", &ScriptEntry_FoliageTransformGroupConstructor_createShapeForState, &ScriptDeclaration_FoliageTransformGroupConstructor_createShapeForState},
    {"createLodForShape", &ScriptEntry_FoliageTransformGroupConstructor_createLodForShape, &ScriptDeclaration_FoliageTransformGroupConstructor_createLodForShape},
    {"setViewDistanceForLod", &ScriptEntry_FoliageTransformGroupConstructor_setViewDistanceForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_setViewDistanceForLod},
    {"setShapeForLod", &ScriptEntry_FoliageTransformGroupConstructor_setShapeForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_setShapeForLod},
    {"setAtlasSizeForLod", &ScriptEntry_FoliageTransformGroupConstructor_setAtlasSizeForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_setAtlasSizeForLod},
    {"setAtlasOffsetForLod", &ScriptEntry_FoliageTransformGroupConstructor_setAtlasOffsetForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_setAtlasOffsetForLod},
    {"setTexCoordsForLod", &ScriptEntry_FoliageTransformGroupConstructor_setTexCoordsForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_setTexCoordsForLod},
    {"getName", &ScriptEntry_FoliageTransformGroupConstructor_getName, &ScriptDeclaration_FoliageTransformGroupConstructor_getName},
    {"getDensityMapInfo", &ScriptEntry_FoliageTransformGroupConstructor_getDensityMapInfo, &ScriptDeclaration_FoliageTransformGroupConstructor_getDensityMapInfo},
    {"getNumLayers", &ScriptEntry_FoliageTransformGroupConstructor_getNumLayers, &ScriptDeclaration_FoliageTransformGroupConstructor_getNumLayers},
    {"getNameForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getNameForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getNameForLayer},
    {"getTypeIndexForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getTypeIndexForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getTypeIndexForLayer},
    {"getShapeSourceForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getShapeSourceForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getShapeSourceForLayer},
    {"getDensityChannelsForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getDensityChannelsForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getDensityChannelsForLayer},
    {"getCellSizeForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getCellSizeForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getCellSizeForLayer},
    {"getObjectMaskForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getObjectMaskForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getObjectMaskForLayer},
    {"getDecalLayerForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getDecalLayerForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getDecalLayerForLayer},
    {"getMaxNumStatesForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getMaxNumStatesForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getMaxNumStatesForLayer},
    {"getNumStatesForLayer", &ScriptEntry_FoliageTransformGroupConstructor_getNumStatesForLayer, &ScriptDeclaration_FoliageTransformGroupConstructor_getNumStatesForLayer},
    {"getNameForState", &ScriptEntry_FoliageTransformGroupConstructor_getNameForState, &ScriptDeclaration_FoliageTransformGroupConstructor_getNameForState},
    {"getDistanceMapForState", &ScriptEntry_FoliageTransformGroupConstructor_getDistanceMapForState, &ScriptDeclaration_FoliageTransformGroupConstructor_getDistanceMapForState},
    {"getBlocksPerUnitForState", &ScriptEntry_FoliageTransformGroupConstructor_getBlocksPerUnitForState, &ScriptDeclaration_FoliageTransformGroupConstructor_getBlocksPerUnitForState},
    {"getWidthAndVarianceForState", &ScriptEntry_FoliageTransformGroupConstructor_getWidthAndVarianceForState, &ScriptDeclaration_FoliageTransformGroupConstructor_getWidthAndVarianceForState},
    {"getHeightAndVarianceForState", &ScriptEntry_FoliageTransformGroupConstructor_getHeightAndVarianceForState, &ScriptDeclaration_FoliageTransformGroupConstructor_getHeightAndVarianceForState},
    {"getPositionVarianceForState", &ScriptEntry_FoliageTransformGroupConstructor_getPositionVarianceForState, &ScriptDeclaration_FoliageTransformGroupConstructor_getPositionVarianceForState},
    {"getNumShapesForState", &ScriptEntry_FoliageTransformGroupConstructor_getNumShapesForState, &ScriptDeclaration_FoliageTransformGroupConstructor_getNumShapesForState},
    {"getNumLodsForShape", &ScriptEntry_FoliageTransformGroupConstructor_getNumLodsForShape, &ScriptDeclaration_FoliageTransformGroupConstructor_getNumLodsForShape},
    {"getViewDistanceForLod", &ScriptEntry_FoliageTransformGroupConstructor_getViewDistanceForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_getViewDistanceForLod},
    {"getShapeForLod", &ScriptEntry_FoliageTransformGroupConstructor_getShapeForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_getShapeForLod},
    {"getAtlasSizeForLod", &ScriptEntry_FoliageTransformGroupConstructor_getAtlasSizeForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_getAtlasSizeForLod},
    {"getAtlasOffsetForLod", &ScriptEntry_FoliageTransformGroupConstructor_getAtlasOffsetForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_getAtlasOffsetForLod},
    {"getTexCoordsForLod", &ScriptEntry_FoliageTransformGroupConstructor_getTexCoordsForLod, &ScriptDeclaration_FoliageTransformGroupConstructor_getTexCoordsForLod},
};
// The largest class here, with 47 methods: 22 that load, create or set come first, followed by 25
// getters. Many names repeat at several levels with a suffix for layer, state, shape or LOD, so
// setShapeSourceForLayer and setShapeForLod are different methods with different native functions.
// A new method needs its name, entry and declaration function to agree, because the table pairs
// them by hand and any two entries have the same type. This is the one class named as a
// constructor that lists no finalize method.
const ScriptClassEntry FoliageTransformGroupConstructorClass = scriptClassEntry("FoliageTransformGroupConstructor", &ScriptEntry_FoliageTransformGroupConstructor_new, &ScriptEntry_FoliageTransformGroupConstructor_gc, &FoliageScriptFunctions::FoliageTransformGroupConstructorNew, FoliageTransformGroupConstructorMethods);

// FieldCropsUpdaterConstructor.new(Float)
const ScriptMethodEntry FieldCropsUpdaterConstructorMethods[] = {
    {"addCropType", &ScriptEntry_FieldCropsUpdaterConstructor_addCropType, &ScriptDeclaration_FieldCropsUpdaterConstructor_addCropType},
    {"setGroundTerrainDetail", &ScriptEntry_FieldCropsUpdaterConstructor_setGroundTerrainDetail, &ScriptDeclaration_FieldCropsUpdaterConstructor_setGroundTerrainDetail},
    {"finalize", &ScriptEntry_FieldCropsUpdaterConstructor_finalize, &ScriptDeclaration_FieldCropsUpdaterConstructor_finalize},
};
// Three methods, all bound. The class shares its namespace with FieldCropsQuery and with the field
// crops area, and Steps keeps them in a row: area, updater constructor, query. Its constructor
// takes a Float where the query's takes an Int, which is why the two have declarations of their
// own.
const ScriptClassEntry FieldCropsUpdaterConstructorClass = scriptClassEntry("FieldCropsUpdaterConstructor", &ScriptEntry_FieldCropsUpdaterConstructor_new, &ScriptEntry_FieldCropsUpdaterConstructor_gc, &FieldCropsScriptFunctions::FieldCropsUpdaterConstructorNew, FieldCropsUpdaterConstructorMethods);

// FieldCropsQuery.new(Int)
const ScriptMethodEntry FieldCropsQueryMethods[] = {
    {"addRequiredGroundValue", &ScriptEntry_FieldCropsQuery_addRequiredGroundValue, &ScriptDeclaration_FieldCropsQuery_addRequiredGroundValue},
    {"addProhibitedGroundValue", &ScriptEntry_FieldCropsQuery_addProhibitedGroundValue, &ScriptDeclaration_FieldCropsQuery_addProhibitedGroundValue},
    {"addRequiredCropType", &ScriptEntry_FieldCropsQuery_addRequiredCropType, &ScriptDeclaration_FieldCropsQuery_addRequiredCropType},
    {"addProhibitedCropType", &ScriptEntry_FieldCropsQuery_addProhibitedCropType, &ScriptDeclaration_FieldCropsQuery_addProhibitedCropType},
    {"getParallelogram", &ScriptEntry_FieldCropsQuery_getParallelogram, &ScriptDeclaration_FieldCropsQuery_getParallelogram},
};
// Four of the five methods add a condition, in pairs of required and prohibited for ground values
// and for crop types; the fifth is getParallelogram. The paired names differ in one word, and so
// do the functions behind them, so a row copied for a new condition has to be changed in all three
// fields. Left half changed, it would still compile and a script would reach the wrong function.
const ScriptClassEntry FieldCropsQueryClass = scriptClassEntry("FieldCropsQuery", &ScriptEntry_FieldCropsQuery_new, &ScriptEntry_FieldCropsQuery_gc, &FieldCropsScriptFunctions::FieldCropsQueryNew, FieldCropsQueryMethods);

// IKChain.new(Int)
const ScriptMethodEntry IKChainMethods[] = {
    {"setJointTransformGroup"},
    {"solve"},
    {"debugDraw"},
};
// The second class made with the names-only overload, after TensionBeltGeometryConstructor. Its
// step comes just before JointConstructor, and registration passes over it without touching the
// registrar. The line above the method array still records the constructor's argument for whoever
// reads the list.
const ScriptClassEntry IKChainClass = scriptClassEntry("IKChain", IKChainMethods);

// JointConstructor.new()
const ScriptMethodEntry JointConstructorMethods[] = {
    {"setActors", &ScriptEntry_JointConstructor_setActors, &ScriptDeclaration_JointConstructor_setActors},
    {"setJointTransforms", &ScriptEntry_JointConstructor_setJointTransforms, &ScriptDeclaration_JointConstructor_setJointTransforms},
    {"setJointWorldAxes", &ScriptEntry_JointConstructor_setJointWorldAxes, &ScriptDeclaration_JointConstructor_setJointWorldAxes},
    {"setJointWorldNormals", &ScriptEntry_JointConstructor_setJointWorldNormals, &ScriptDeclaration_JointConstructor_setJointWorldNormals},
    {"setJointWorldRotations", &ScriptEntry_JointConstructor_setJointWorldRotations, &ScriptDeclaration_JointConstructor_setJointWorldRotations},
    {"setJointWorldPositions", &ScriptEntry_JointConstructor_setJointWorldPositions, &ScriptDeclaration_JointConstructor_setJointWorldPositions},
    {"setJointLocalAxes", &ScriptEntry_JointConstructor_setJointLocalAxes, &ScriptDeclaration_JointConstructor_setJointLocalAxes},
    {"setJointLocalNormals", &ScriptEntry_JointConstructor_setJointLocalNormals, &ScriptDeclaration_JointConstructor_setJointLocalNormals},
    {"setJointLocalRotations", &ScriptEntry_JointConstructor_setJointLocalRotations, &ScriptDeclaration_JointConstructor_setJointLocalRotations},
    {"setJointLocalPositions", &ScriptEntry_JointConstructor_setJointLocalPositions, &ScriptDeclaration_JointConstructor_setJointLocalPositions},
    {"setBreakable", &ScriptEntry_JointConstructor_setBreakable, &ScriptDeclaration_JointConstructor_setBreakable},
    {"setRotationLimit", &ScriptEntry_JointConstructor_setRotationLimit, &ScriptDeclaration_JointConstructor_setRotationLimit},
    {"setTranslationLimit", &ScriptEntry_JointConstructor_setTranslationLimit, &ScriptDeclaration_JointConstructor_setTranslationLimit},
    {"setTranslationLimitSpring", &ScriptEntry_JointConstructor_setTranslationLimitSpring, &ScriptDeclaration_JointConstructor_setTranslationLimitSpring},
    {"setTranslationLimitForceLimit", &ScriptEntry_JointConstructor_setTranslationLimitForceLimit, &ScriptDeclaration_JointConstructor_setTranslationLimitForceLimit},
    {"setRotationLimitSpring", &ScriptEntry_JointConstructor_setRotationLimitSpring, &ScriptDeclaration_JointConstructor_setRotationLimitSpring},
    {"setRotationLimitForceLimit", &ScriptEntry_JointConstructor_setRotationLimitForceLimit, &ScriptDeclaration_JointConstructor_setRotationLimitForceLimit},
    {"setZRotationXOffset", &ScriptEntry_JointConstructor_setZRotationXOffset, &ScriptDeclaration_JointConstructor_setZRotationXOffset},
    {"setEnableCollision", &ScriptEntry_JointConstructor_setEnableCollision, &ScriptDeclaration_JointConstructor_setEnableCollision},
    {"setLinearDrive", &ScriptEntry_JointConstructor_setLinearDrive, &ScriptDeclaration_JointConstructor_setLinearDrive},
    {"setAngularDrive", &ScriptEntry_JointConstructor_setAngularDrive, &ScriptDeclaration_JointConstructor_setAngularDrive},
    {"finalize", &ScriptEntry_JointConstructor_finalize, &ScriptDeclaration_JointConstructor_finalize},
};
// 22 methods, eight of which form two parallel sets: axes, normals, rotations and positions, once
// for world and once for local coordinates by their names. Methods such as setRotationLimit exist
// beside the global setJointRotationLimit; the first is looked up in the class table and the
// second among the global functions, each with its own native function, so a change to one does
// not reach the other.
const ScriptClassEntry JointConstructorClass = scriptClassEntry("JointConstructor", &ScriptEntry_JointConstructor_new, &ScriptEntry_JointConstructor_gc, &JointScriptFunctions::JointConstructorNew, JointConstructorMethods);

// DensityMapFilter.new(any, any, any)
const ScriptMethodEntry DensityMapFilterMethods[] = {
    {"setTypeIndexCompareMode", &ScriptEntry_DensityMapFilter_setTypeIndexCompareMode, &ScriptDeclaration_DensityMapFilter_setTypeIndexCompareMode},
    {"setTypeIndexAndCompareMode", &ScriptEntry_DensityMapFilter_setTypeIndexAndCompareMode, &ScriptDeclaration_DensityMapFilter_setTypeIndexAndCompareMode},
    {"getTypeIndexCompareMode", &ScriptEntry_DensityMapFilter_getTypeIndexCompareMode, &ScriptDeclaration_DensityMapFilter_getTypeIndexCompareMode},
    {"getTypeIndexAndCompareMode", &ScriptEntry_DensityMapFilter_getTypeIndexAndCompareMode, &ScriptDeclaration_DensityMapFilter_getTypeIndexAndCompareMode},
    {"setValueCompareParams", &ScriptEntry_DensityMapFilter_setValueCompareParams, &ScriptDeclaration_DensityMapFilter_setValueCompareParams},
    {"getValueCompareParams", &ScriptEntry_DensityMapFilter_getValueCompareParams, &ScriptDeclaration_DensityMapFilter_getValueCompareParams},
    {"setDensityMapChannels", &ScriptEntry_DensityMapFilter_setDensityMapChannels, &ScriptDeclaration_DensityMapFilter_setDensityMapChannels},
    {"getDensityMapChannels", &ScriptEntry_DensityMapFilter_getDensityMapChannels, &ScriptDeclaration_DensityMapFilter_getDensityMapChannels},
    {"resetDensityMapAndChannels", &ScriptEntry_DensityMapFilter_resetDensityMapAndChannels, &ScriptDeclaration_DensityMapFilter_resetDensityMapAndChannels},
    {"getDensityMapChannelOffset", &ScriptEntry_DensityMapFilter_getDensityMapChannelOffset, &ScriptDeclaration_DensityMapFilter_getDensityMapChannelOffset},
};
// Four set and get pairs, one reset and one lone getter make the ten methods. The constructor's
// arguments are given as "any", so the table says nothing of their type; what is accepted is up to
// the native constructor. The names setTypeIndexCompareMode and setTypeIndexAndCompareMode are
// close but belong to separate functions, as do their getters.
const ScriptClassEntry DensityMapFilterClass = scriptClassEntry("DensityMapFilter", &ScriptEntry_DensityMapFilter_new, &ScriptEntry_DensityMapFilter_gc, &DensityMapScriptClasses::DensityMapFilterNew, DensityMapFilterMethods);

// DensityMapModifier.new(Int, any, any)
const ScriptMethodEntry DensityMapModifierMethods[] = {
    {"setParallelogramWorldCoords", &ScriptEntry_DensityMapModifier_setParallelogramWorldCoords, &ScriptDeclaration_DensityMapModifier_setParallelogramWorldCoords},
    {"getParallelogramWorldCoords", &ScriptEntry_DensityMapModifier_getParallelogramWorldCoords, &ScriptDeclaration_DensityMapModifier_getParallelogramWorldCoords},
    {"setParallelogramDensityMapCoords", &ScriptEntry_DensityMapModifier_setParallelogramDensityMapCoords, &ScriptDeclaration_DensityMapModifier_setParallelogramDensityMapCoords},
    {"getParallelogramDensityMapCoords", &ScriptEntry_DensityMapModifier_getParallelogramDensityMapCoords, &ScriptDeclaration_DensityMapModifier_getParallelogramDensityMapCoords},
    {"setParallelogramUVCoords", &ScriptEntry_DensityMapModifier_setParallelogramUVCoords, &ScriptDeclaration_DensityMapModifier_setParallelogramUVCoords},
    {"getParallelogramUVCoords", &ScriptEntry_DensityMapModifier_getParallelogramUVCoords, &ScriptDeclaration_DensityMapModifier_getParallelogramUVCoords},
    {"setPolygonRoundingMode", &ScriptEntry_DensityMapModifier_setPolygonRoundingMode, &ScriptDeclaration_DensityMapModifier_setPolygonRoundingMode},
    {"getPolygonRoundingMode", &ScriptEntry_DensityMapModifier_getPolygonRoundingMode, &ScriptDeclaration_DensityMapModifier_getPolygonRoundingMode},
    {"setNewTypeIndexMode", &ScriptEntry_DensityMapModifier_setNewTypeIndexMode, &ScriptDeclaration_DensityMapModifier_setNewTypeIndexMode},
    {"getNewTypeIndexMode", &ScriptEntry_DensityMapModifier_getNewTypeIndexMode, &ScriptDeclaration_DensityMapModifier_getNewTypeIndexMode},
    {"setNewTypeIndex", &ScriptEntry_DensityMapModifier_setNewTypeIndex, &ScriptDeclaration_DensityMapModifier_setNewTypeIndex},
    {"getNewTypeIndex", &ScriptEntry_DensityMapModifier_getNewTypeIndex, &ScriptDeclaration_DensityMapModifier_getNewTypeIndex},
    {"setReturnValueShift", &ScriptEntry_DensityMapModifier_setReturnValueShift, &ScriptDeclaration_DensityMapModifier_setReturnValueShift},
    {"getReturnValueShift", &ScriptEntry_DensityMapModifier_getReturnValueShift, &ScriptDeclaration_DensityMapModifier_getReturnValueShift},
    {"setDensityMapChannels", &ScriptEntry_DensityMapModifier_setDensityMapChannels, &ScriptDeclaration_DensityMapModifier_setDensityMapChannels},
    {"resetDensityMapAndChannels", &ScriptEntry_DensityMapModifier_resetDensityMapAndChannels, &ScriptDeclaration_DensityMapModifier_resetDensityMapAndChannels},
    {"getDensityMapChannels", &ScriptEntry_DensityMapModifier_getDensityMapChannels, &ScriptDeclaration_DensityMapModifier_getDensityMapChannels},
    {"getDensityMapChannelOffset", &ScriptEntry_DensityMapModifier_getDensityMapChannelOffset, &ScriptDeclaration_DensityMapModifier_getDensityMapChannelOffset},
    {"executeGetArea", &ScriptEntry_DensityMapModifier_executeGetArea, &ScriptDeclaration_DensityMapModifier_executeGetArea},
    {"executeGet", &ScriptEntry_DensityMapModifier_executeGet, &ScriptDeclaration_DensityMapModifier_executeGet},
    {"executeSet", &ScriptEntry_DensityMapModifier_executeSet, &ScriptDeclaration_DensityMapModifier_executeSet},
    {"executeAdd", &ScriptEntry_DensityMapModifier_executeAdd, &ScriptDeclaration_DensityMapModifier_executeAdd},
    {"executeSetType", &ScriptEntry_DensityMapModifier_executeSetType, &ScriptDeclaration_DensityMapModifier_executeSetType},
};
// Several names occur in DensityMapFilter as well, for example setDensityMapChannels, but the
// entries carry the class name and are separate functions, so the two classes can be changed
// independently. 23 methods in all; the five whose names start with execute stand at the end,
// after those that set up and read back the modifier.
const ScriptClassEntry DensityMapModifierClass = scriptClassEntry("DensityMapModifier", &ScriptEntry_DensityMapModifier_new, &ScriptEntry_DensityMapModifier_gc, &DensityMapScriptClasses::DensityMapModifierNew, DensityMapModifierMethods);

// DensityMapMultiModifier.new()
const ScriptMethodEntry DensityMapMultiModifierMethods[] = {
    {"updateParallelogramWorldCoords", &ScriptEntry_DensityMapMultiModifier_updateParallelogramWorldCoords, &ScriptDeclaration_DensityMapMultiModifier_updateParallelogramWorldCoords},
    {"updateParallelogramDensityMapCoords", &ScriptEntry_DensityMapMultiModifier_updateParallelogramDensityMapCoords, &ScriptDeclaration_DensityMapMultiModifier_updateParallelogramDensityMapCoords},
    {"updateParallelogramUVCoords", &ScriptEntry_DensityMapMultiModifier_updateParallelogramUVCoords, &ScriptDeclaration_DensityMapMultiModifier_updateParallelogramUVCoords},
    {"addExecuteSet", &ScriptEntry_DensityMapMultiModifier_addExecuteSet, &ScriptDeclaration_DensityMapMultiModifier_addExecuteSet},
    {"addExecuteAdd", &ScriptEntry_DensityMapMultiModifier_addExecuteAdd, &ScriptDeclaration_DensityMapMultiModifier_addExecuteAdd},
    {"execute", &ScriptEntry_DensityMapMultiModifier_execute, &ScriptDeclaration_DensityMapMultiModifier_execute},
};
// Six methods. The three density map classes take their constructor declarations from one
// namespace, and their steps follow one another in Steps. The names updateParallelogram... differ
// from the setParallelogram... names of DensityMapModifier, so a script cannot call the same
// method on either object without knowing which class it has.
const ScriptClassEntry DensityMapMultiModifierClass = scriptClassEntry("DensityMapMultiModifier", &ScriptEntry_DensityMapMultiModifier_new, &ScriptEntry_DensityMapMultiModifier_gc, &DensityMapScriptClasses::DensityMapMultiModifierNew, DensityMapMultiModifierMethods);
// Global functions, one array per area.

// Environment
const ScriptFunctionEntry Environment[] = {
    {"setEnvironmentModifier", &ScriptEntry_setEnvironmentModifier, &AudioEnvironmentScriptFunctions::setEnvironmentModifier},
};

// Audio groups and reverb
const ScriptFunctionEntry AudioGroupsAndReverb[] = {
    {"setAudioGroupVolume", &ScriptEntry_setAudioGroupVolume, &AudioEnvironmentScriptFunctions::setAudioGroupVolume},
    {"setAudioGroupFrequencyFilter", &ScriptEntry_setAudioGroupFrequencyFilter,
     &AudioEnvironmentScriptFunctions::setAudioGroupFrequencyFilter},
    {"createReverbEffect", &ScriptEntry_createReverbEffect, &AudioEnvironmentScriptFunctions::createReverbEffect},
};

// Screenshots and environment probes
const ScriptFunctionEntry ScreenshotsAndEnvironmentProbes[] = {
    {"saveScreenshot", &ScriptEntry_saveScreenshot, &CaptureScriptFunctions::saveScreenshot},
    {"renderScreenshot", &ScriptEntry_renderScreenshot, &CaptureScriptFunctions::renderScreenshot},
    {"render360Screenshot", &ScriptEntry_render360Screenshot, &CaptureScriptFunctions::render360Screenshot},
    {"renderEnvProbe", &ScriptEntry_renderEnvProbe, &CaptureScriptFunctions::renderEnvProbe},
};

// Stats
const ScriptFunctionEntry Stats[] = {
    {"statsGetIndex", &ScriptEntry_statsGetIndex, &PlatformScriptFunctions::statsGetIndex},
    {"statsSet", &ScriptEntry_statsSet, &PlatformScriptFunctions::statsSet},
    {"statsGet", &ScriptEntry_statsGet, &PlatformScriptFunctions::statsGet},
    {"areStatsAvailable", &ScriptEntry_areStatsAvailable, &PlatformScriptFunctions::areStatsAvailable},
};

// Bit operations
const ScriptFunctionEntry BitOperations[] = {
    {"bitAND", &ScriptEntry_bitAND, &UtilityScriptFunctions::bitAND},
    {"bitOR", &ScriptEntry_bitOR, &UtilityScriptFunctions::bitOR},
    {"bitNOT", &ScriptEntry_bitNOT, &UtilityScriptFunctions::bitNOT},
    {"bitXOR", &ScriptEntry_bitXOR, &UtilityScriptFunctions::bitXOR},
    {"bitShiftLeft", &ScriptEntry_bitShiftLeft, &UtilityScriptFunctions::bitShiftLeft},
    {"bitShiftRight", &ScriptEntry_bitShiftRight, &UtilityScriptFunctions::bitShiftRight},
    {"bitHighestSet", &ScriptEntry_bitHighestSet, &UtilityScriptFunctions::bitHighestSet},
};

// Rotations
const ScriptFunctionEntry Rotations[] = {
    {"mathEulerToQuaternion", &ScriptEntry_mathEulerToQuaternion, &UtilityScriptFunctions::mathEulerToQuaternion},
    {"mathEulerRotateVector", &ScriptEntry_mathEulerRotateVector, &UtilityScriptFunctions::mathEulerRotateVector},
    {"mathQuaternionRotateVector", &ScriptEntry_mathQuaternionRotateVector, &UtilityScriptFunctions::mathQuaternionRotateVector},
};

// Text utilities and printing
const ScriptFunctionEntry TextUtilitiesAndPrinting[] = {
    {"getLevenshteinDistance", &ScriptEntry_getLevenshteinDistance, &UtilityScriptFunctions::getLevenshteinDistance},
    {"asciiToUtf8", &ScriptEntry_asciiToUtf8, &UtilityScriptFunctions::asciiToUtf8},
    {"unicodeToUtf8", &ScriptEntry_unicodeToUtf8, &UtilityScriptFunctions::unicodeToUtf8},
    {"utf8ToUnicode", &ScriptEntry_utf8ToUnicode, &UtilityScriptFunctions::utf8ToUnicode},
    {"utf8Strlen", &ScriptEntry_utf8Strlen, &UtilityScriptFunctions::utf8Strlen},
    {"utf8Substr", &ScriptEntry_utf8Substr, &UtilityScriptFunctions::utf8Substr},
    {"utf8ToUpper", &ScriptEntry_utf8ToUpper, &UtilityScriptFunctions::utf8ToUpper},
    {"utf8ToLower", &ScriptEntry_utf8ToLower, &UtilityScriptFunctions::utf8ToLower},
    {"base64Encode", &ScriptEntry_base64Encode, &UtilityScriptFunctions::base64Encode},
    {"base64Decode", &ScriptEntry_base64Decode, &UtilityScriptFunctions::base64Decode},
    {"print", &ScriptEntry_print, &UtilityScriptFunctions::print},
};

// Text rendering and 2D layers
const ScriptFunctionEntry TextRenderingAnd2DLayers[] = {
    {"renderText", &ScriptEntry_renderText, &TextAndDebugDrawScriptFunctions::renderText},
    {"renderText3D", &ScriptEntry_renderText3D, &TextAndDebugDrawScriptFunctions::renderText3D},
    {"setTextColor", &ScriptEntry_setTextColor, &TextAndDebugDrawScriptFunctions::setTextColor},
    {"setTextLineBounds", &ScriptEntry_setTextLineBounds, &TextAndDebugDrawScriptFunctions::setTextLineBounds},
    {"setTextBold", &ScriptEntry_setTextBold, &TextAndDebugDrawScriptFunctions::setTextBold},
    {"setTextAlignment", &ScriptEntry_setTextAlignment, &TextAndDebugDrawScriptFunctions::setTextAlignment},
    {"setTextVerticalAlignment", &ScriptEntry_setTextVerticalAlignment, &TextAndDebugDrawScriptFunctions::setTextVerticalAlignment},
    {"setTextWrapWidth", &ScriptEntry_setTextWrapWidth, &TextAndDebugDrawScriptFunctions::setTextWrapWidth},
    {"setTextWidthScale", &ScriptEntry_setTextWidthScale, &TextAndDebugDrawScriptFunctions::setTextWidthScale},
    {"setTextLineHeightScale", &ScriptEntry_setTextLineHeightScale, &TextAndDebugDrawScriptFunctions::setTextLineHeightScale},
    {"getTextWidth", &ScriptEntry_getTextWidth, &TextAndDebugDrawScriptFunctions::getTextWidth},
    {"getTextHeight", &ScriptEntry_getTextHeight, &TextAndDebugDrawScriptFunctions::getTextHeight},
    {"getTextLength", &ScriptEntry_getTextLength, &TextAndDebugDrawScriptFunctions::getTextLength},
    {"getTextLineLength", &ScriptEntry_getTextLineLength, &TextAndDebugDrawScriptFunctions::getTextLineLength},
    {"getText3DWidth", &ScriptEntry_getText3DWidth, &TextAndDebugDrawScriptFunctions::getText3DWidth},
    {"getText3DHeight", &ScriptEntry_getText3DHeight, &TextAndDebugDrawScriptFunctions::getText3DHeight},
    {"getText3DLength", &ScriptEntry_getText3DLength, &TextAndDebugDrawScriptFunctions::getText3DLength},
    {"getText3DLineLength", &ScriptEntry_getText3DLineLength, &TextAndDebugDrawScriptFunctions::getText3DLineLength},
    {"getCanRenderUnicode", &ScriptEntry_getCanRenderUnicode, &TextAndDebugDrawScriptFunctions::getCanRenderUnicode},
    {"replaceUnrenderableCharacters", &ScriptEntry_replaceUnrenderableCharacters, &TextAndDebugDrawScriptFunctions::replaceUnrenderableCharacters},
    {"setTextDepthTestEnabled", &ScriptEntry_setTextDepthTestEnabled, &TextAndDebugDrawScriptFunctions::setTextDepthTestEnabled},
    {"setTextRenderOverlay", &ScriptEntry_setTextRenderOverlay, &TextAndDebugDrawScriptFunctions::setTextRenderOverlay},
    {"new2DLayer", &ScriptEntry_new2DLayer, &TextAndDebugDrawScriptFunctions::new2DLayer},
};

// On-screen keyboard and help menu
const ScriptFunctionEntry OnScreenKeyboardAndHelpMenu[] = {
    {"imeIsSupported", &ScriptEntry_imeIsSupported, &TextAndDebugDrawScriptFunctions::imeIsSupported},
    {"imeOpen", &ScriptEntry_imeOpen, &TextAndDebugDrawScriptFunctions::imeOpen},
    {"imeIsOpen", &ScriptEntry_imeIsOpen, &TextAndDebugDrawScriptFunctions::imeIsOpen},
    {"imeAbort", &ScriptEntry_imeAbort, &TextAndDebugDrawScriptFunctions::imeAbort},
    {"openNativeHelpMenu", &ScriptEntry_openNativeHelpMenu, &TextAndDebugDrawScriptFunctions::openNativeHelpMenu},
    {"imeIsComplete", &ScriptEntry_imeIsComplete, &TextAndDebugDrawScriptFunctions::imeIsComplete},
    {"imeGetLastString", &ScriptEntry_imeGetLastString, &TextAndDebugDrawScriptFunctions::imeGetLastString},
    {"imeGetCursorPos", &ScriptEntry_imeGetCursorPos, &TextAndDebugDrawScriptFunctions::imeGetCursorPos},
};

// Availability checks
const ScriptFunctionEntry AvailabilityChecks[] = {
    {"getMultiplayerAvailability", &ScriptEntry_getMultiplayerAvailability, &PlatformScriptFunctions::getMultiplayerAvailability},
    {"getModDownloadAvailability", &ScriptEntry_getModDownloadAvailability, &PlatformScriptFunctions::getModDownloadAvailability},
    {"getModUseAvailability", &ScriptEntry_getModUseAvailability, &PlatformScriptFunctions::getModUseAvailability},
    {"resetMultiplayerChecks", &ScriptEntry_resetMultiplayerChecks, &PlatformScriptFunctions::resetMultiplayerChecks},
    {"getNetworkError", &ScriptEntry_getNetworkError, &PlatformScriptFunctions::getNetworkError},
    {"isGameFullyInstalled", &ScriptEntry_isGameFullyInstalled, &PlatformScriptFunctions::isGameFullyInstalled},
    {"showGameInstallProgress", &ScriptEntry_showGameInstallProgress, &PlatformScriptFunctions::showGameInstallProgress},
    {"syncProfileFiles", &ScriptEntry_syncProfileFiles, &PlatformScriptFunctions::syncProfileFiles},
};

// Debug drawing
const ScriptFunctionEntry DebugDrawing[] = {
    {"drawDebugPoint", &ScriptEntry_drawDebugPoint, &TextAndDebugDrawScriptFunctions::drawDebugPoint},
    {"drawDebugLine", &ScriptEntry_drawDebugLine, &TextAndDebugDrawScriptFunctions::drawDebugLine},
    {"drawDebugTriangle", &ScriptEntry_drawDebugTriangle, &TextAndDebugDrawScriptFunctions::drawDebugTriangle},
    {"drawDebugArrow", &ScriptEntry_drawDebugArrow, &TextAndDebugDrawScriptFunctions::drawDebugArrow},
};

// Call stack, tracing and profiling
const ScriptFunctionEntry CallStackTracingAndProfiling[] = {
    {"printCallstack", &ScriptEntry_printCallstack, &DebugScriptFunctions::printCallstack},
    {"traceOn", &ScriptEntry_traceOn, &DebugScriptFunctions::traceOn},
    {"traceOff", &ScriptEntry_traceOff, &DebugScriptFunctions::traceOff},
    {"profilerSamplingBegin", &ScriptEntry_profilerSamplingBegin, &DebugScriptFunctions::profilerSamplingBegin},
    {"profilerSamplingEnd", &ScriptEntry_profilerSamplingEnd, &DebugScriptFunctions::profilerSamplingEnd},
};

// Entities
const ScriptFunctionEntry Entities[] = {
    {"entityExists", &ScriptEntry_entityExists, &UtilityScriptFunctions::entityExists},
};

// Physics and particle simulation, queries and character controllers
const ScriptFunctionEntry PhysicsAndParticleSimulationQueriesAndCharacterControllers[] = {
    {"flushPhysicsCaches", &ScriptEntry_flushPhysicsCaches, &PhysicsScriptFunctions::flushPhysicsCaches},
    {"raycastAll", &ScriptEntry_raycastAll, &PhysicsScriptFunctions::raycastAll},
    {"raycastClosest", &ScriptEntry_raycastClosest, &PhysicsScriptFunctions::raycastClosest},
    {"overlapSphere", &ScriptEntry_overlapSphere, &PhysicsScriptFunctions::overlapSphere},
    {"overlapBox", &ScriptEntry_overlapBox, &PhysicsScriptFunctions::overlapBox},
    {"simulateParticleSystems", &ScriptEntry_simulateParticleSystems, &PhysicsScriptFunctions::simulateParticleSystems},
    {"simulatePhysics", &ScriptEntry_simulatePhysics, &PhysicsScriptFunctions::simulatePhysics},
    {"extraUpdatePhysics", &ScriptEntry_extraUpdatePhysics, &PhysicsScriptFunctions::extraUpdatePhysics},
    {"simulatePhysicsTimeScale", &ScriptEntry_simulatePhysicsTimeScale, &PhysicsScriptFunctions::simulatePhysicsTimeScale},
    {"createCCT", &ScriptEntry_createCCT, &PhysicsScriptFunctions::createCCT},
    {"moveCCT", &ScriptEntry_moveCCT, &PhysicsScriptFunctions::moveCCT},
    {"removeCCT", &ScriptEntry_removeCCT, &PhysicsScriptFunctions::removeCCT},
    {"getCCTCollisionFlags", &ScriptEntry_getCCTCollisionFlags, &PhysicsScriptFunctions::getCCTCollisionFlags},
    {"setCCTPosition", &ScriptEntry_setCCTPosition, &PhysicsScriptFunctions::setCCTPosition},
    {"getPhysicsDt", &ScriptEntry_getPhysicsDt, &PhysicsScriptFunctions::getPhysicsDt},
    {"getPhysicsDtUnclamped", &ScriptEntry_getPhysicsDtUnclamped, &PhysicsScriptFunctions::getPhysicsDtUnclamped},
    {"getPhysicsDtNonInterpolated", &ScriptEntry_getPhysicsDtNonInterpolated, &PhysicsScriptFunctions::getPhysicsDtNonInterpolated},
    {"getPhysicsUpdateIndex", &ScriptEntry_getPhysicsUpdateIndex, &PhysicsScriptFunctions::getPhysicsUpdateIndex},
    {"getIsPhysicsUpdateIndexSimulated", &ScriptEntry_getIsPhysicsUpdateIndexSimulated, &PhysicsScriptFunctions::getIsPhysicsUpdateIndexSimulated},
};

// Custom shaders
const ScriptFunctionEntry CustomShaders[] = {
    {"addReplacedCustomShader", &ScriptEntry_addReplacedCustomShader, &SceneFileScriptFunctions::addReplacedCustomShader},
};

// Scene files
const ScriptFunctionEntry SceneFiles[] = {
    {"loadU3MFile", &ScriptEntry_loadU3MFile, &SceneFileScriptFunctions::loadU3MFile},
    {"streamU3MFile", &ScriptEntry_streamU3MFile, &SceneFileScriptFunctions::streamU3MFile},
    {"setStreamLowPriorityU3MFiles", &ScriptEntry_setStreamLowPriorityU3MFiles, &SceneFileScriptFunctions::setStreamLowPriorityU3MFiles},
    {"cancelAllStreamedU3MFiles", &ScriptEntry_cancelAllStreamedU3MFiles, &SceneFileScriptFunctions::cancelAllStreamedU3MFiles},
};

// XML files
const ScriptFunctionEntry XMLFiles[] = {
    {"createXMLFile", &ScriptEntry_createXMLFile, &XMLFileScriptFunctions::createXMLFile},
    {"loadXMLFile", &ScriptEntry_loadXMLFile, &XMLFileScriptFunctions::loadXMLFile},
    {"loadXMLFileFromMemory", &ScriptEntry_loadXMLFileFromMemory, &XMLFileScriptFunctions::loadXMLFileFromMemory},
};

// Splines
const ScriptFunctionEntry Splines[] = {
    {"getSplinePosition", &ScriptEntry_getSplinePosition, &SplineScriptFunctions::getSplinePosition},
    {"getSplineOrientation", &ScriptEntry_getSplineOrientation, &SplineScriptFunctions::getSplineOrientation},
    {"getSplineDirection", &ScriptEntry_getSplineDirection, &SplineScriptFunctions::getSplineDirection},
    {"getSplineLength", &ScriptEntry_getSplineLength, &SplineScriptFunctions::getSplineLength},
    {"getSplineNumOfCV", &ScriptEntry_getSplineNumOfCV, &SplineScriptFunctions::getSplineNumOfCV},
    {"getSplineCV", &ScriptEntry_getSplineCV, &SplineScriptFunctions::getSplineCV},
    {"getIsSplineClosed", &ScriptEntry_getIsSplineClosed, &SplineScriptFunctions::getIsSplineClosed},
    {"getLocalClosestSplinePosition", &ScriptEntry_getLocalClosestSplinePosition, &SplineScriptFunctions::getLocalClosestSplinePosition},
    {"getSplinePositionWithDistance", &ScriptEntry_getSplinePositionWithDistance, &SplineScriptFunctions::getSplinePositionWithDistance},
};

// Scene root, cameras and viewport
const ScriptFunctionEntry SceneRootCamerasAndViewport[] = {
    {"setRootNode", &ScriptEntry_setRootNode, &SceneRootScriptFunctions::setRootNode},
    {"getRootNode", &ScriptEntry_getRootNode, &SceneRootScriptFunctions::getRootNode},
    {"project", &ScriptEntry_project, &SceneRootScriptFunctions::project},
    {"unProject", &ScriptEntry_unProject, &SceneRootScriptFunctions::unProject},
    {"setCamera", &ScriptEntry_setCamera, &SceneRootScriptFunctions::setCamera},
    {"getCamera", &ScriptEntry_getCamera, &SceneRootScriptFunctions::getCamera},
    {"setShadowFocusBox", &ScriptEntry_setShadowFocusBox, &SceneRootScriptFunctions::setShadowFocusBox},
    {"setViewport", &ScriptEntry_setViewport, &SceneRootScriptFunctions::setViewport},
};

// Triggers and physics reports
const ScriptFunctionEntry TriggersAndPhysicsReports[] = {
    {"addTrigger", &ScriptEntry_addTrigger, &PhysicsEventScriptFunctions::addTrigger},
    {"removeTrigger", &ScriptEntry_removeTrigger, &PhysicsEventScriptFunctions::removeTrigger},
    {"getNumOfTriggers", &ScriptEntry_getNumOfTriggers, &PhysicsEventScriptFunctions::getNumOfTriggers},
    {"addWakeUpReport", &ScriptEntry_addWakeUpReport, &PhysicsEventScriptFunctions::addWakeUpReport},
    {"removeWakeUpReport", &ScriptEntry_removeWakeUpReport, &PhysicsEventScriptFunctions::removeWakeUpReport},
    {"getNumOfWakeUpReports", &ScriptEntry_getNumOfWakeUpReports, &PhysicsEventScriptFunctions::getNumOfWakeUpReports},
    {"addContactReport", &ScriptEntry_addContactReport, &PhysicsEventScriptFunctions::addContactReport},
    {"removeContactReport", &ScriptEntry_removeContactReport, &PhysicsEventScriptFunctions::removeContactReport},
    {"getNumOfContactReports", &ScriptEntry_getNumOfContactReports, &PhysicsEventScriptFunctions::getNumOfContactReports},
    {"addJointBreakReport", &ScriptEntry_addJointBreakReport, &PhysicsEventScriptFunctions::addJointBreakReport},
    {"removeJointBreakReport", &ScriptEntry_removeJointBreakReport, &PhysicsEventScriptFunctions::removeJointBreakReport},
};

// Joints and collision pairs
const ScriptFunctionEntry JointsAndCollisionPairs[] = {
    {"removeJoint", &ScriptEntry_removeJoint, &PhysicsEventScriptFunctions::removeJoint},
    {"setJointRotationLimit", &ScriptEntry_setJointRotationLimit, &PhysicsEventScriptFunctions::setJointRotationLimit},
    {"setJointRotationLimitSpring", &ScriptEntry_setJointRotationLimitSpring, &PhysicsEventScriptFunctions::setJointRotationLimitSpring},
    {"setJointRotationLimitForceLimit", &ScriptEntry_setJointRotationLimitForceLimit, &PhysicsEventScriptFunctions::setJointRotationLimitForceLimit},
    {"setJointTranslationLimit", &ScriptEntry_setJointTranslationLimit, &PhysicsEventScriptFunctions::setJointTranslationLimit},
    {"setJointTranslationLimitSpring", &ScriptEntry_setJointTranslationLimitSpring, &PhysicsEventScriptFunctions::setJointTranslationLimitSpring},
    {"setJointTranslationLimitForceLimit", &ScriptEntry_setJointTranslationLimitForceLimit, &PhysicsEventScriptFunctions::setJointTranslationLimitForceLimit},
    {"setJointFrame", &ScriptEntry_setJointFrame, &PhysicsEventScriptFunctions::setJointFrame},
    {"setJointPosition", &ScriptEntry_setJointPosition, &PhysicsEventScriptFunctions::setJointPosition},
    {"setJointDrive", &ScriptEntry_setJointDrive, &PhysicsEventScriptFunctions::setJointDrive},
    {"setPairCollision", &ScriptEntry_setPairCollision, &PhysicsEventScriptFunctions::setPairCollision},
};

// Low-resolution collision handler
const ScriptFunctionEntry LowResolutionCollisionHandler[] = {
    {"createLowResCollisionHandler", &ScriptEntry_createLowResCollisionHandler, &PhysicsEventScriptFunctions::createLowResCollisionHandler},
    {"destroyLowResCollisionHandler", &ScriptEntry_destroyLowResCollisionHandler, &PhysicsEventScriptFunctions::destroyLowResCollisionHandler},
    {"setLowResCollisionHandlerTerrainRootNode", &ScriptEntry_setLowResCollisionHandlerTerrainRootNode, &PhysicsEventScriptFunctions::setLowResCollisionHandlerTerrainRootNode},
};

// Timers
const ScriptFunctionEntry Timers[] = {
    {"addTimer", &ScriptEntry_addTimer, &TimerScriptFunctions::addTimer},
    {"removeTimer", &ScriptEntry_removeTimer, &TimerScriptFunctions::removeTimer},
    {"setTimerTime", &ScriptEntry_setTimerTime, &TimerScriptFunctions::setTimerTime},
};

// Head-mounted display
const ScriptFunctionEntry HeadMountedDisplay[] = {
    {"isUsingHmd", &ScriptEntry_isUsingHmd, &TimerScriptFunctions::isUsingHmd},
    {"getHmdYaw", &ScriptEntry_getHmdYaw, &TimerScriptFunctions::getHmdYaw},
};

// Shared shader parameters and culling worlds
const ScriptFunctionEntry SharedShaderParametersAndCullingWorlds[] = {
    {"setSharedShaderParameter", &ScriptEntry_setSharedShaderParameter, &SharedRenderStateScriptFunctions::setSharedShaderParameter},
    {"setAudioCullingWorldProperties", &ScriptEntry_setAudioCullingWorldProperties, &SharedRenderStateScriptFunctions::setAudioCullingWorldProperties},
    {"setLightCullingWorldProperties", &ScriptEntry_setLightCullingWorldProperties, &SharedRenderStateScriptFunctions::setLightCullingWorldProperties},
    {"setShapeCullingWorldProperties", &ScriptEntry_setShapeCullingWorldProperties, &SharedRenderStateScriptFunctions::setShapeCullingWorldProperties},
};

// Files and digests
const ScriptFunctionEntry FilesAndDigests[] = {
    {"getMD5", &ScriptEntry_getMD5, &UtilityScriptFunctions::getMD5},
    {"getFileMD5", &ScriptEntry_getFileMD5, &UtilityScriptFunctions::getFileMD5},
    {"getFiles", &ScriptEntry_getFiles, &UtilityScriptFunctions::getFiles},
    {"isAbsolutPath", &ScriptEntry_isAbsolutPath, &UtilityScriptFunctions::isAbsolutPath},
};

// Languages and territory
const ScriptFunctionEntry LanguagesAndTerritory[] = {
    {"getSystemLanguage", &ScriptEntry_getSystemLanguage, &UtilityScriptFunctions::getSystemLanguage},
    {"getLanguage", &ScriptEntry_getLanguage, &UtilityScriptFunctions::getLanguage},
    {"getLanguageName", &ScriptEntry_getLanguageName, &UtilityScriptFunctions::getLanguageName},
    {"getLanguageCode", &ScriptEntry_getLanguageCode, &UtilityScriptFunctions::getLanguageCode},
    {"getNumOfLanguages", &ScriptEntry_getNumOfLanguages, &UtilityScriptFunctions::getNumOfLanguages},
    {"getIsLanguageEnabled", &ScriptEntry_getIsLanguageEnabled, &UtilityScriptFunctions::getIsLanguageEnabled},
    {"getGameTerritory", &ScriptEntry_getGameTerritory, &UtilityScriptFunctions::getGameTerritory},
};

// Rendering resources
const ScriptFunctionEntry RenderingResources[] = {
    {"cleanUpRenderingResources", &ScriptEntry_cleanUpRenderingResources, &SharedRenderStateScriptFunctions::cleanUpRenderingResources},
};

// Text search and filter
const ScriptFunctionEntry TextSearchAndFilter[] = {
    {"searchText", &ScriptEntry_searchText, &UtilityScriptFunctions::searchText},
    {"filterText", &ScriptEntry_filterText, &UtilityScriptFunctions::filterText},
};

// Web pages
const ScriptFunctionEntry WebPages[] = {
    {"openWebFile", &ScriptEntry_openWebFile, &PlatformScriptFunctions::openWebFile},
};

// Achievements
const ScriptFunctionEntry Achievements[] = {
    {"initAchievements", &ScriptEntry_initAchievements, &PlatformScriptFunctions::initAchievements},
    {"hasNativeAchievementGUI", &ScriptEntry_hasNativeAchievementGUI, &PlatformScriptFunctions::hasNativeAchievementGUI},
    {"unlockAchievement", &ScriptEntry_unlockAchievement, &PlatformScriptFunctions::unlockAchievement},
    {"getAchievement", &ScriptEntry_getAchievement, &PlatformScriptFunctions::getAchievement},
    {"areAchievementsAvailable", &ScriptEntry_areAchievementsAvailable, &PlatformScriptFunctions::areAchievementsAvailable},
    {"getHaveAchievementsChanged", &ScriptEntry_getHaveAchievementsChanged, &PlatformScriptFunctions::getHaveAchievementsChanged},
};

// User sign-in
const ScriptFunctionEntry UserSignIn[] = {
    {"requestUserSignin", &ScriptEntry_requestUserSignin, &PlatformScriptFunctions::requestUserSignin},
    {"userSignout", &ScriptEntry_userSignout, &PlatformScriptFunctions::userSignout},
    {"getIsUserSignedIn", &ScriptEntry_getIsUserSignedIn, &PlatformScriptFunctions::getIsUserSignedIn},
};

// In-app purchases
const ScriptFunctionEntry InAppPurchases[] = {
    {"inAppInit", &ScriptEntry_inAppInit, &PlatformScriptFunctions::inAppInit},
    {"inAppIsLoaded", &ScriptEntry_inAppIsLoaded, &PlatformScriptFunctions::inAppIsLoaded},
    {"inAppStartPurchase", &ScriptEntry_inAppStartPurchase, &PlatformScriptFunctions::inAppStartPurchase},
    {"inAppFinishPurchase", &ScriptEntry_inAppFinishPurchase, &PlatformScriptFunctions::inAppFinishPurchase},
    {"inAppGetProductDescription", &ScriptEntry_inAppGetProductDescription, &PlatformScriptFunctions::inAppGetProductDescription},
    {"inAppGetProductPrice", &ScriptEntry_inAppGetProductPrice, &PlatformScriptFunctions::inAppGetProductPrice},
    {"inAppGetNumPendingPurchases", &ScriptEntry_inAppGetNumPendingPurchases, &PlatformScriptFunctions::inAppGetNumPendingPurchases},
    {"inAppGetPendingPurchaseProductId", &ScriptEntry_inAppGetPendingPurchaseProductId, &PlatformScriptFunctions::inAppGetPendingPurchaseProductId},
    {"inAppFinishPendingPurchase", &ScriptEntry_inAppFinishPendingPurchase, &PlatformScriptFunctions::inAppFinishPendingPurchase},
};

// Notifications
const ScriptFunctionEntry Notifications[] = {
    {"notificationsLoaded", &ScriptEntry_notificationsLoaded, &PlatformScriptFunctions::notificationsLoaded},
    {"getNumOfNotifications", &ScriptEntry_getNumOfNotifications, &PlatformScriptFunctions::getNumOfNotifications},
    {"getNotification", &ScriptEntry_getNotification, &PlatformScriptFunctions::getNotification},
    {"addNotificationFilter", &ScriptEntry_addNotificationFilter, &PlatformScriptFunctions::addNotificationFilter},
};

// Mods
const ScriptFunctionEntry Mods[] = {
    {"modDownloadManagerLoaded", &ScriptEntry_modDownloadManagerLoaded, &ModScriptFunctions::modDownloadManagerLoaded},
    {"modDownloadManagerUpdateSync", &ScriptEntry_modDownloadManagerUpdateSync, &ModScriptFunctions::modDownloadManagerUpdateSync},
    {"getModDownloadPath", &ScriptEntry_getModDownloadPath, &ModScriptFunctions::getModDownloadPath},
    {"getModInstallPath", &ScriptEntry_getModInstallPath, &ModScriptFunctions::getModInstallPath},
    {"getModFreeSpaceKb", &ScriptEntry_getModFreeSpaceKb, &ModScriptFunctions::getModFreeSpaceKb},
    {"getModUsedSpaceKb", &ScriptEntry_getModUsedSpaceKb, &ModScriptFunctions::getModUsedSpaceKb},
    {"initModDownloadManager", &ScriptEntry_initModDownloadManager, &ModScriptFunctions::initModDownloadManager},
    {"setModDownloadManagerRecommenderParams", &ScriptEntry_setModDownloadManagerRecommenderParams, &ModScriptFunctions::setModDownloadManagerRecommenderParams},
    {"uninstallMod", &ScriptEntry_uninstallMod, &ModScriptFunctions::uninstallMod},
    {"installMod", &ScriptEntry_installMod, &ModScriptFunctions::installMod},
    {"installModByHash", &ScriptEntry_installModByHash, &ModScriptFunctions::installModByHash},
    {"setModInstalled", &ScriptEntry_setModInstalled, &ModScriptFunctions::setModInstalled},
    {"getModCategoryName", &ScriptEntry_getModCategoryName, &ModScriptFunctions::getModCategoryName},
    {"getModId", &ScriptEntry_getModId, &ModScriptFunctions::getModId},
    {"getModNumDependencies", &ScriptEntry_getModNumDependencies, &ModScriptFunctions::getModNumDependencies},
    {"getModDependency", &ScriptEntry_getModDependency, &ModScriptFunctions::getModDependency},
    {"getModMetaAttributeBool", &ScriptEntry_getModMetaAttributeBool, &ModScriptFunctions::getModMetaAttributeBool},
    {"getModMetaAttributeInt", &ScriptEntry_getModMetaAttributeInt, &ModScriptFunctions::getModMetaAttributeInt},
    {"getModMetaAttributeString", &ScriptEntry_getModMetaAttributeString, &ModScriptFunctions::getModMetaAttributeString},
    {"getNumModCategories", &ScriptEntry_getNumModCategories, &ModScriptFunctions::getNumModCategories},
    {"getNumOfMods", &ScriptEntry_getNumOfMods, &ModScriptFunctions::getNumOfMods},
    {"setEnableBetaMods", &ScriptEntry_setEnableBetaMods, &ModScriptFunctions::setEnableBetaMods},
    {"updateMod", &ScriptEntry_updateMod, &ModScriptFunctions::updateMod},
    {"startUpdatePendingMods", &ScriptEntry_startUpdatePendingMods, &ModScriptFunctions::startUpdatePendingMods},
    {"isModUpdateRunning", &ScriptEntry_isModUpdateRunning, &ModScriptFunctions::isModUpdateRunning},
    {"haveModsChanged", &ScriptEntry_haveModsChanged, &ModScriptFunctions::haveModsChanged},
    {"setModQuayRating", &ScriptEntry_setModQuayRating, &ModScriptFunctions::setModQuayRating},
    {"getModQuayRating", &ScriptEntry_getModQuayRating, &ModScriptFunctions::getModQuayRating},
};

// Collision maps
const ScriptFunctionEntry CollisionMaps[] = {
    {"updateTerrainCollisionMap", &ScriptEntry_updateTerrainCollisionMap, &CollisionMapScriptFunctions::updateTerrainCollisionMap},
    {"updatePlacementCollisionMap", &ScriptEntry_updatePlacementCollisionMap, &CollisionMapScriptFunctions::updatePlacementCollisionMap},
};

// Graphics quality settings
const ScriptFunctionEntry GraphicsQualitySettings[] = {
    {"setProfileUiResolutionScaling", &ScriptEntry_setProfileUiResolutionScaling, &GraphicsSettingsScriptFunctions::setProfileUiResolutionScaling},
    {"getProfileUiResolutionScaling", &ScriptEntry_getProfileUiResolutionScaling, &GraphicsSettingsScriptFunctions::getProfileUiResolutionScaling},
    {"setProfile3dResolutionScaling", &ScriptEntry_setProfile3dResolutionScaling, &GraphicsSettingsScriptFunctions::setProfile3dResolutionScaling},
    {"getProfile3dResolutionScaling", &ScriptEntry_getProfile3dResolutionScaling, &GraphicsSettingsScriptFunctions::getProfile3dResolutionScaling},
    {"setTextureResolution", &ScriptEntry_setTextureResolution, &GraphicsSettingsScriptFunctions::setTextureResolution},
    {"getTextureResolution", &ScriptEntry_getTextureResolution, &GraphicsSettingsScriptFunctions::getTextureResolution},
    {"getFilterTrilinear", &ScriptEntry_getFilterTrilinear, &GraphicsSettingsScriptFunctions::getFilterTrilinear},
    {"setFilterTrilinear", &ScriptEntry_setFilterTrilinear, &GraphicsSettingsScriptFunctions::setFilterTrilinear},
    {"getFilterAnisotropy", &ScriptEntry_getFilterAnisotropy, &GraphicsSettingsScriptFunctions::getFilterAnisotropy},
    {"setFilterAnisotropy", &ScriptEntry_setFilterAnisotropy, &GraphicsSettingsScriptFunctions::setFilterAnisotropy},
    {"getMSAA", &ScriptEntry_getMSAA, &GraphicsSettingsScriptFunctions::getMSAA},
    {"setMSAA", &ScriptEntry_setMSAA, &GraphicsSettingsScriptFunctions::setMSAA},
    {"setShadowQuality", &ScriptEntry_setShadowQuality, &GraphicsSettingsScriptFunctions::setShadowQuality},
    {"getShadowQuality", &ScriptEntry_getShadowQuality, &GraphicsSettingsScriptFunctions::getShadowQuality},
    {"setHasShadowFocusBox", &ScriptEntry_setHasShadowFocusBox, &GraphicsSettingsScriptFunctions::setHasShadowFocusBox},
    {"getHasShadowFocusBox", &ScriptEntry_getHasShadowFocusBox, &GraphicsSettingsScriptFunctions::getHasShadowFocusBox},
    {"setShadowMapFilterSize", &ScriptEntry_setShadowMapFilterSize, &GraphicsSettingsScriptFunctions::setShadowMapFilterSize},
    {"getShadowMapFilterSize", &ScriptEntry_getShadowMapFilterSize, &GraphicsSettingsScriptFunctions::getShadowMapFilterSize},
    {"setShadowMapSize", &ScriptEntry_setShadowMapSize, &GraphicsSettingsScriptFunctions::setShadowMapSize},
    {"getShadowMapSize", &ScriptEntry_getShadowMapSize, &GraphicsSettingsScriptFunctions::getShadowMapSize},
    {"setMaxNumShadowLights", &ScriptEntry_setMaxNumShadowLights, &GraphicsSettingsScriptFunctions::setMaxNumShadowLights},
    {"getMaxNumShadowLights", &ScriptEntry_getMaxNumShadowLights, &GraphicsSettingsScriptFunctions::getMaxNumShadowLights},
    {"setShaderQuality", &ScriptEntry_setShaderQuality, &GraphicsSettingsScriptFunctions::setShaderQuality},
    {"getShaderQuality", &ScriptEntry_getShaderQuality, &GraphicsSettingsScriptFunctions::getShaderQuality},
    {"setMaxNumOfReflectionPlanes", &ScriptEntry_setMaxNumOfReflectionPlanes, &GraphicsSettingsScriptFunctions::setMaxNumOfReflectionPlanes},
    {"setReflectionMapRatio", &ScriptEntry_setReflectionMapRatio, &GraphicsSettingsScriptFunctions::setReflectionMapRatio},
    {"getReflectionMapRatio", &ScriptEntry_getReflectionMapRatio, &GraphicsSettingsScriptFunctions::getReflectionMapRatio},
    {"setViewDistanceCoeff", &ScriptEntry_setViewDistanceCoeff, &GraphicsSettingsScriptFunctions::setViewDistanceCoeff},
    {"getViewDistanceCoeff", &ScriptEntry_getViewDistanceCoeff, &GraphicsSettingsScriptFunctions::getViewDistanceCoeff},
    {"setFoliageViewDistanceCoeff", &ScriptEntry_setFoliageViewDistanceCoeff, &GraphicsSettingsScriptFunctions::setFoliageViewDistanceCoeff},
    {"getFoliageViewDistanceCoeff", &ScriptEntry_getFoliageViewDistanceCoeff, &GraphicsSettingsScriptFunctions::getFoliageViewDistanceCoeff},
    {"setLODDistanceCoeff", &ScriptEntry_setLODDistanceCoeff, &GraphicsSettingsScriptFunctions::setLODDistanceCoeff},
    {"getLODDistanceCoeff", &ScriptEntry_getLODDistanceCoeff, &GraphicsSettingsScriptFunctions::getLODDistanceCoeff},
    {"setTerrainLODDistanceCoeff", &ScriptEntry_setTerrainLODDistanceCoeff, &GraphicsSettingsScriptFunctions::setTerrainLODDistanceCoeff},
    {"getTerrainLODDistanceCoeff", &ScriptEntry_getTerrainLODDistanceCoeff, &GraphicsSettingsScriptFunctions::getTerrainLODDistanceCoeff},
    {"setHasTerrainNormalMapping", &ScriptEntry_setHasTerrainNormalMapping, &GraphicsSettingsScriptFunctions::setHasTerrainNormalMapping},
    {"getHasTerrainNormalMapping", &ScriptEntry_getHasTerrainNormalMapping, &GraphicsSettingsScriptFunctions::getHasTerrainNormalMapping},
    {"setVolumeMeshTessellationCoeff", &ScriptEntry_setVolumeMeshTessellationCoeff, &GraphicsSettingsScriptFunctions::setVolumeMeshTessellationCoeff},
    {"getVolumeMeshTessellationCoeff", &ScriptEntry_getVolumeMeshTessellationCoeff, &GraphicsSettingsScriptFunctions::getVolumeMeshTessellationCoeff},
    {"setTyreTracksSegementsCoeff", &ScriptEntry_setTyreTracksSegementsCoeff, &GraphicsSettingsScriptFunctions::setTyreTracksSegementsCoeff},
    {"getTyreTracksSegmentsCoeff", &ScriptEntry_getTyreTracksSegmentsCoeff, &GraphicsSettingsScriptFunctions::getTyreTracksSegmentsCoeff},
    {"setSSAOQuality", &ScriptEntry_setSSAOQuality, &GraphicsSettingsScriptFunctions::setSSAOQuality},
    {"getSSAOQuality", &ScriptEntry_getSSAOQuality, &GraphicsSettingsScriptFunctions::getSSAOQuality},
    {"setBloomQuality", &ScriptEntry_setBloomQuality, &GraphicsSettingsScriptFunctions::setBloomQuality},
    {"getBloomQuality", &ScriptEntry_getBloomQuality, &GraphicsSettingsScriptFunctions::getBloomQuality},
    {"setUseDoF", &ScriptEntry_setUseDoF, &GraphicsSettingsScriptFunctions::setUseDoF},
    {"getUseDoF", &ScriptEntry_getUseDoF, &GraphicsSettingsScriptFunctions::getUseDoF},
    {"setCloudQuality", &ScriptEntry_setCloudQuality, &GraphicsSettingsScriptFunctions::setCloudQuality},
    {"getCloudQuality", &ScriptEntry_getCloudQuality, &GraphicsSettingsScriptFunctions::getCloudQuality},
    {"getPerformanceClass", &ScriptEntry_getPerformanceClass, &GraphicsSettingsScriptFunctions::getPerformanceClass},
    {"setPerformanceClass", &ScriptEntry_setPerformanceClass, &GraphicsSettingsScriptFunctions::setPerformanceClass},
    {"getAutoPerformanceClass", &ScriptEntry_getAutoPerformanceClass, &GraphicsSettingsScriptFunctions::getAutoPerformanceClass},
    {"saveHardwareScalability", &ScriptEntry_saveHardwareScalability, &GraphicsSettingsScriptFunctions::saveHardwareScalability},
    {"getNeoMode", &ScriptEntry_getNeoMode, &GraphicsSettingsScriptFunctions::getNeoMode},
    {"getHdrAvailable", &ScriptEntry_getHdrAvailable, &GraphicsSettingsScriptFunctions::getHdrAvailable},
    {"get4kAvailable", &ScriptEntry_get4kAvailable, &GraphicsSettingsScriptFunctions::get4kAvailable},
    {"is4kVideoMode", &ScriptEntry_is4kVideoMode, &GraphicsSettingsScriptFunctions::is4kVideoMode},
    {"setDiscretePerformanceSetting", &ScriptEntry_setDiscretePerformanceSetting, &GraphicsSettingsScriptFunctions::setDiscretePerformanceSetting},
    {"getDiscretePerformanceSetting", &ScriptEntry_getDiscretePerformanceSetting, &GraphicsSettingsScriptFunctions::getDiscretePerformanceSetting},
};

// Lighting, exposure, atmosphere and clouds
const ScriptFunctionEntry LightingExposureAtmosphereAndClouds[] = {
    {"setBloomMagnitude", &ScriptEntry_setBloomMagnitude, &GraphicsSettingsScriptFunctions::setBloomMagnitude},
    {"getBloomMagnitude", &ScriptEntry_getBloomMagnitude, &GraphicsSettingsScriptFunctions::getBloomMagnitude},
    {"setBloomMaskThreshold", &ScriptEntry_setBloomMaskThreshold, &GraphicsSettingsScriptFunctions::setBloomMaskThreshold},
    {"getBloomMaskThreshold", &ScriptEntry_getBloomMaskThreshold, &GraphicsSettingsScriptFunctions::getBloomMaskThreshold},
    {"setExposureKeyValue", &ScriptEntry_setExposureKeyValue, &GraphicsSettingsScriptFunctions::setExposureKeyValue},
    {"getExposureKeyValue", &ScriptEntry_getExposureKeyValue, &GraphicsSettingsScriptFunctions::getExposureKeyValue},
    {"setExposureRange", &ScriptEntry_setExposureRange, &GraphicsSettingsScriptFunctions::setExposureRange},
    {"getExposureRange", &ScriptEntry_getExposureRange, &GraphicsSettingsScriptFunctions::getExposureRange},
    {"resetAutoExposure", &ScriptEntry_resetAutoExposure, &GraphicsSettingsScriptFunctions::resetAutoExposure},
    {"setExposureTau", &ScriptEntry_setExposureTau, &GraphicsSettingsScriptFunctions::setExposureTau},
    {"getExposureTau", &ScriptEntry_getExposureTau, &GraphicsSettingsScriptFunctions::getExposureTau},
    {"setColorGradingSettings", &ScriptEntry_setColorGradingSettings, &GraphicsSettingsScriptFunctions::setColorGradingSettings},
    {"setSceneBrightness", &ScriptEntry_setSceneBrightness, &GraphicsSettingsScriptFunctions::setSceneBrightness},
    {"setSceneBrightnessNits", &ScriptEntry_setSceneBrightnessNits, &GraphicsSettingsScriptFunctions::setSceneBrightnessNits},
    {"getSceneBrightnessNits", &ScriptEntry_getSceneBrightnessNits, &GraphicsSettingsScriptFunctions::getSceneBrightnessNits},
    {"getSunBrightnessScale", &ScriptEntry_getSunBrightnessScale, &GraphicsSettingsScriptFunctions::getSunBrightnessScale},
    {"setSunBrightnessScale", &ScriptEntry_setSunBrightnessScale, &GraphicsSettingsScriptFunctions::setSunBrightnessScale},
    {"getSunSizeScale", &ScriptEntry_getSunSizeScale, &GraphicsSettingsScriptFunctions::getSunSizeScale},
    {"setSunSizeScale", &ScriptEntry_setSunSizeScale, &GraphicsSettingsScriptFunctions::setSunSizeScale},
    {"setDoFparams", &ScriptEntry_setDoFparams, &GraphicsSettingsScriptFunctions::setDoFparams},
    {"getDoFparams", &ScriptEntry_getDoFparams, &GraphicsSettingsScriptFunctions::getDoFparams},
    {"setDoFblendWeights", &ScriptEntry_setDoFblendWeights, &GraphicsSettingsScriptFunctions::setDoFblendWeights},
    {"getDoFblendWeights", &ScriptEntry_getDoFblendWeights, &GraphicsSettingsScriptFunctions::getDoFblendWeights},
    {"setSSAOIntensity", &ScriptEntry_setSSAOIntensity, &GraphicsSettingsScriptFunctions::setSSAOIntensity},
    {"getSSAOIntensity", &ScriptEntry_getSSAOIntensity, &GraphicsSettingsScriptFunctions::getSSAOIntensity},
    {"setAtmosphereMieScale", &ScriptEntry_setAtmosphereMieScale, &GraphicsSettingsScriptFunctions::setAtmosphereMieScale},
    {"getAtmosphereMieScale", &ScriptEntry_getAtmosphereMieScale, &GraphicsSettingsScriptFunctions::getAtmosphereMieScale},
    {"setFogPlaneHeight", &ScriptEntry_setFogPlaneHeight, &GraphicsSettingsScriptFunctions::setFogPlaneHeight},
    {"getFogPlaneHeight", &ScriptEntry_getFogPlaneHeight, &GraphicsSettingsScriptFunctions::getFogPlaneHeight},
    {"setFogPlaneMieScale", &ScriptEntry_setFogPlaneMieScale, &GraphicsSettingsScriptFunctions::setFogPlaneMieScale},
    {"getFogPlaneMieScale", &ScriptEntry_getFogPlaneMieScale, &GraphicsSettingsScriptFunctions::getFogPlaneMieScale},
    {"setAtmosphereCornettAsymetryFactor", &ScriptEntry_setAtmosphereCornettAsymetryFactor, &GraphicsSettingsScriptFunctions::setAtmosphereCornettAsymetryFactor},
    {"getAtmosphereCornettAsymetryFactor", &ScriptEntry_getAtmosphereCornettAsymetryFactor, &GraphicsSettingsScriptFunctions::getAtmosphereCornettAsymetryFactor},
    {"setAtmosphereSecondaryLightSource", &ScriptEntry_setAtmosphereSecondaryLightSource, &GraphicsSettingsScriptFunctions::setAtmosphereSecondaryLightSource},
    {"setMoonSizeScale", &ScriptEntry_setMoonSizeScale, &GraphicsSettingsScriptFunctions::setMoonSizeScale},
    {"getMoonSizeScale", &ScriptEntry_getMoonSizeScale, &GraphicsSettingsScriptFunctions::getMoonSizeScale},
    {"setMoonBrightnessScale", &ScriptEntry_setMoonBrightnessScale, &GraphicsSettingsScriptFunctions::setMoonBrightnessScale},
    {"getMoonBrightnessScale", &ScriptEntry_getMoonBrightnessScale, &GraphicsSettingsScriptFunctions::getMoonBrightnessScale},
    {"setSunIsPrimary", &ScriptEntry_setSunIsPrimary, &GraphicsSettingsScriptFunctions::setSunIsPrimary},
    {"setGlobalCloudState", &ScriptEntry_setGlobalCloudState, &GraphicsSettingsScriptFunctions::setGlobalCloudState},
    {"setCloudFront", &ScriptEntry_setCloudFront, &GraphicsSettingsScriptFunctions::setCloudFront},
};

// Network time
const ScriptFunctionEntry NetworkTime[] = {
    {"netGetTime", &ScriptEntry_netGetTime, &PlatformScriptFunctions::netGetTime},
};

// Mesh splitting
const ScriptFunctionEntry MeshSplitting[] = {
    {"makeSplittable"},
    {"getNumOfSplitShapes"},
    {"resetSplitShapes"},
    {"saveSplitShapesToFile"},
    {"prepareSaveSplitShapesToFile"},
    {"savePreparedSplitShapesToFile"},
    {"loadSplitShapesFromFile"},
    {"setSplitShapesLoadingFileId"},
    {"setSplitShapesNextFileId"},
    {"getFileIdHasSplitShapes"},
    {"findSplitShape"},
    {"testSplitShape"},
    {"splitShape"},
    {"removeSplitShapeAttachments"},
    {"findAndRemoveSplitShapeAttachments"},
    {"getSplitShapePlaneExtents"},
    {"getSplitShapeStats"},
    {"getIsSplitShapeSplit"},
    {"setUseKinematicSplitShapes"},
    {"setSplitShapesWorldCompressionParams"},
    {"addSplitShapesShaderParameterOverwrite"},
    {"removeSplitShapesShaderParameterOverwrite"},
};

// Savegames
const ScriptFunctionEntry Savegames[] = {
    {"saveUpdateList", &ScriptEntry_saveUpdateList, &SavegameScriptFunctions::saveUpdateList},
    {"saveCancelUpdateList", &ScriptEntry_saveCancelUpdateList, &SavegameScriptFunctions::saveCancelUpdateList},
    {"saveSetFixedSavegame", &ScriptEntry_saveSetFixedSavegame, &SavegameScriptFunctions::saveSetFixedSavegame},
    {"saveGetNumOfSaveGames", &ScriptEntry_saveGetNumOfSaveGames, &SavegameScriptFunctions::saveGetNumOfSaveGames},
    {"saveGetInfo", &ScriptEntry_saveGetInfo, &SavegameScriptFunctions::saveGetInfo},
    {"saveGetInfoById", &ScriptEntry_saveGetInfoById, &SavegameScriptFunctions::saveGetInfoById},
    {"saveGetHasSpaceForSaveGame", &ScriptEntry_saveGetHasSpaceForSaveGame, &SavegameScriptFunctions::saveGetHasSpaceForSaveGame},
    {"saveWriteSavegameStart", &ScriptEntry_saveWriteSavegameStart, &SavegameScriptFunctions::saveWriteSavegameStart},
    {"saveWriteSavegameFinish", &ScriptEntry_saveWriteSavegameFinish, &SavegameScriptFunctions::saveWriteSavegameFinish},
    {"saveReadSavegameStart", &ScriptEntry_saveReadSavegameStart, &SavegameScriptFunctions::saveReadSavegameStart},
    {"saveReadSavegameCancel", &ScriptEntry_saveReadSavegameCancel, &SavegameScriptFunctions::saveReadSavegameCancel},
    {"saveReadSavegameHasProgress", &ScriptEntry_saveReadSavegameHasProgress, &SavegameScriptFunctions::saveReadSavegameHasProgress},
    {"saveReadSavegameGetProgress", &ScriptEntry_saveReadSavegameGetProgress, &SavegameScriptFunctions::saveReadSavegameGetProgress},
    {"saveReadSavegameFinish", &ScriptEntry_saveReadSavegameFinish, &SavegameScriptFunctions::saveReadSavegameFinish},
    {"saveDeleteSavegame", &ScriptEntry_saveDeleteSavegame, &SavegameScriptFunctions::saveDeleteSavegame},
    {"saveResetStorageDeviceSelection", &ScriptEntry_saveResetStorageDeviceSelection, &SavegameScriptFunctions::saveResetStorageDeviceSelection},
    {"saveResolveConflict", &ScriptEntry_saveResolveConflict, &SavegameScriptFunctions::saveResolveConflict},
    {"saveSetCloudErrorCallback", &ScriptEntry_saveSetCloudErrorCallback, &SavegameScriptFunctions::saveSetCloudErrorCallback},
    {"saveGetUploadState", &ScriptEntry_saveGetUploadState, &SavegameScriptFunctions::saveGetUploadState},
};

// Entity basics
const ScriptFunctionEntry EntityBasics[] = {
    {"delete", &ScriptEntry_delete, &EntityScriptFunctions::deleteEntity},
    {"getHasClassId", &ScriptEntry_getHasClassId, &EntityScriptFunctions::getHasClassId},
    {"getName", &ScriptEntry_getName, &EntityScriptFunctions::getName},
    {"setName", &ScriptEntry_setName, &EntityScriptFunctions::setName},
};

// XML file access
const ScriptFunctionEntry XMLFileAccess[] = {
    {"getXMLInt", &ScriptEntry_getXMLInt, &XMLFileScriptFunctions::getXMLInt},
    {"getXMLFloat", &ScriptEntry_getXMLFloat, &XMLFileScriptFunctions::getXMLFloat},
    {"getXMLBool", &ScriptEntry_getXMLBool, &XMLFileScriptFunctions::getXMLBool},
    {"getXMLString", &ScriptEntry_getXMLString, &XMLFileScriptFunctions::getXMLString},
    {"setXMLInt", &ScriptEntry_setXMLInt, &XMLFileScriptFunctions::setXMLInt},
    {"setXMLFloat", &ScriptEntry_setXMLFloat, &XMLFileScriptFunctions::setXMLFloat},
    {"setXMLBool", &ScriptEntry_setXMLBool, &XMLFileScriptFunctions::setXMLBool},
    {"setXMLString", &ScriptEntry_setXMLString, &XMLFileScriptFunctions::setXMLString},
    {"hasXMLProperty", &ScriptEntry_hasXMLProperty, &XMLFileScriptFunctions::hasXMLProperty},
    {"removeXMLProperty", &ScriptEntry_removeXMLProperty, &XMLFileScriptFunctions::removeXMLProperty},
    {"saveXMLFile", &ScriptEntry_saveXMLFile, &XMLFileScriptFunctions::saveXMLFile},
    {"saveXMLFileTo", &ScriptEntry_saveXMLFileTo, &XMLFileScriptFunctions::saveXMLFileTo},
    {"saveXMLFileToMemory", &ScriptEntry_saveXMLFileToMemory, &XMLFileScriptFunctions::saveXMLFileToMemory},
    {"getXMLRootName", &ScriptEntry_getXMLRootName, &XMLFileScriptFunctions::getXMLRootName},
};

// File objects
const ScriptFunctionEntry FileObjects[] = {
    {"createFile", &ScriptEntry_createFile, &EntityScriptFunctions::createFile},
    {"fileWrite", &ScriptEntry_fileWrite, &EntityScriptFunctions::fileWrite},
};

// Scene graph and transforms
const ScriptFunctionEntry SceneGraphAndTransforms[] = {
    {"getParent", &ScriptEntry_getParent, &SceneGraphScriptFunctions::getParent},
    {"link", &ScriptEntry_link, &SceneGraphScriptFunctions::link},
    {"unlink", &ScriptEntry_unlink, &SceneGraphScriptFunctions::unlink},
    {"getNumOfChildren", &ScriptEntry_getNumOfChildren, &SceneGraphScriptFunctions::getNumOfChildren},
    {"getChildAt", &ScriptEntry_getChildAt, &SceneGraphScriptFunctions::getChildAt},
    {"getChild", &ScriptEntry_getChild, &SceneGraphScriptFunctions::getChild},
    {"getChildIndex", &ScriptEntry_getChildIndex, &SceneGraphScriptFunctions::getChildIndex},
    {"setCullOverride", &ScriptEntry_setCullOverride, &SceneGraphScriptFunctions::setCullOverride},
    {"getCullOverride", &ScriptEntry_getCullOverride, &SceneGraphScriptFunctions::getCullOverride},
    {"createTransformGroup", &ScriptEntry_createTransformGroup, &SceneGraphScriptFunctions::createTransformGroup},
    {"setTranslation", &ScriptEntry_setTranslation, &TransformScriptFunctions::setTranslation},
    {"getTranslation", &ScriptEntry_getTranslation, &TransformScriptFunctions::getTranslation},
    {"setWorldTranslation", &ScriptEntry_setWorldTranslation, &TransformScriptFunctions::setWorldTranslation},
    {"getWorldTranslation", &ScriptEntry_getWorldTranslation, &TransformScriptFunctions::getWorldTranslation},
    {"localToWorld", &ScriptEntry_localToWorld, &TransformScriptFunctions::localToWorld},
    {"localDirectionToWorld", &ScriptEntry_localDirectionToWorld, &TransformScriptFunctions::localDirectionToWorld},
    {"localRotationToWorld", &ScriptEntry_localRotationToWorld, &TransformScriptFunctions::localRotationToWorld},
    {"worldToLocal", &ScriptEntry_worldToLocal, &TransformScriptFunctions::worldToLocal},
    {"worldDirectionToLocal", &ScriptEntry_worldDirectionToLocal, &TransformScriptFunctions::worldDirectionToLocal},
    {"worldRotationToLocal", &ScriptEntry_worldRotationToLocal, &TransformScriptFunctions::worldRotationToLocal},
    {"localToLocal", &ScriptEntry_localToLocal, &TransformScriptFunctions::localToLocal},
    {"localDirectionToLocal", &ScriptEntry_localDirectionToLocal, &TransformScriptFunctions::localDirectionToLocal},
    {"localRotationToLocal", &ScriptEntry_localRotationToLocal, &TransformScriptFunctions::localRotationToLocal},
    {"rotateAboutLocalAxis", &ScriptEntry_rotateAboutLocalAxis, &TransformScriptFunctions::rotateAboutLocalAxis},
    {"calcDistanceFrom", &ScriptEntry_calcDistanceFrom, &TransformScriptFunctions::calcDistanceFrom},
    {"calcDistanceSquaredFrom", &ScriptEntry_calcDistanceSquaredFrom, &TransformScriptFunctions::calcDistanceSquaredFrom},
    {"setRotation", &ScriptEntry_setRotation, &TransformScriptFunctions::setRotation},
    {"getRotation", &ScriptEntry_getRotation, &TransformScriptFunctions::getRotation},
    {"setWorldRotation", &ScriptEntry_setWorldRotation, &TransformScriptFunctions::setWorldRotation},
    {"getWorldRotation", &ScriptEntry_getWorldRotation, &TransformScriptFunctions::getWorldRotation},
    {"setQuaternion", &ScriptEntry_setQuaternion, &TransformScriptFunctions::setQuaternion},
    {"getQuaternion", &ScriptEntry_getQuaternion, &TransformScriptFunctions::getQuaternion},
    {"setWorldQuaternion", &ScriptEntry_setWorldQuaternion, &TransformScriptFunctions::setWorldQuaternion},
    {"getWorldQuaternion", &ScriptEntry_getWorldQuaternion, &TransformScriptFunctions::getWorldQuaternion},
    {"setDirection", &ScriptEntry_setDirection, &TransformScriptFunctions::setDirection},
    {"setScale", &ScriptEntry_setScale, &TransformScriptFunctions::setScale},
    {"getScale", &ScriptEntry_getScale, &TransformScriptFunctions::getScale},
    {"setVisibility", &ScriptEntry_setVisibility, &SceneGraphScriptFunctions::setVisibility},
    {"getVisibility", &ScriptEntry_getVisibility, &SceneGraphScriptFunctions::getVisibility},
    {"getEffectiveVisibility", &ScriptEntry_getEffectiveVisibility, &SceneGraphScriptFunctions::getEffectiveVisibility},
    {"clone", &ScriptEntry_clone, &SceneGraphScriptFunctions::clone},
    {"getUserAttribute", &ScriptEntry_getUserAttribute, &SceneGraphScriptFunctions::getUserAttribute},
    {"setUserAttribute", &ScriptEntry_setUserAttribute, &SceneGraphScriptFunctions::setUserAttribute},
};

// Rigid-body dynamics
const ScriptFunctionEntry RigidBodyDynamics[] = {
    {"addForce", &ScriptEntry_addForce, &RigidBodyScriptFunctions::addForce},
    {"addImpulse", &ScriptEntry_addImpulse, &RigidBodyScriptFunctions::addImpulse},
    {"addTorque", &ScriptEntry_addTorque, &RigidBodyScriptFunctions::addTorque},
    {"addTorqueImpulse", &ScriptEntry_addTorqueImpulse, &RigidBodyScriptFunctions::addTorqueImpulse},
    {"getLinearVelocity", &ScriptEntry_getLinearVelocity, &RigidBodyScriptFunctions::getLinearVelocity},
    {"getLocalLinearVelocity", &ScriptEntry_getLocalLinearVelocity, &RigidBodyScriptFunctions::getLocalLinearVelocity},
    {"setLinearVelocity", &ScriptEntry_setLinearVelocity, &RigidBodyScriptFunctions::setLinearVelocity},
    {"getAngularVelocity", &ScriptEntry_getAngularVelocity, &RigidBodyScriptFunctions::getAngularVelocity},
    {"setAngularVelocity", &ScriptEntry_setAngularVelocity, &RigidBodyScriptFunctions::setAngularVelocity},
    {"getVelocityAtWorldPos", &ScriptEntry_getVelocityAtWorldPos, &RigidBodyScriptFunctions::getVelocityAtWorldPos},
    {"getVelocityAtLocalPos", &ScriptEntry_getVelocityAtLocalPos, &RigidBodyScriptFunctions::getVelocityAtLocalPos},
    {"getIsSleeping", &ScriptEntry_getIsSleeping, &RigidBodyScriptFunctions::getIsSleeping},
};

// Vehicles
const ScriptFunctionEntry Vehicles[] = {
    {"addVehicleLink", &ScriptEntry_addVehicleLink, &VehicleScriptFunctions::addVehicleLink},
    {"createWheelShape", &ScriptEntry_createWheelShape, &VehicleScriptFunctions::createWheelShape},
    {"setWheelShapeProps", &ScriptEntry_setWheelShapeProps, &VehicleScriptFunctions::setWheelShapeProps},
    {"setWheelShapeTireFriction", &ScriptEntry_setWheelShapeTireFriction, &VehicleScriptFunctions::setWheelShapeTireFriction},
    {"setWheelShapeForcePoint", &ScriptEntry_setWheelShapeForcePoint, &VehicleScriptFunctions::setWheelShapeForcePoint},
    {"setWheelShapeDirection", &ScriptEntry_setWheelShapeDirection, &VehicleScriptFunctions::setWheelShapeDirection},
    {"setWheelShapeWidth", &ScriptEntry_setWheelShapeWidth, &VehicleScriptFunctions::setWheelShapeWidth},
    {"setWheelShapeAutoHoldBrakeForce", &ScriptEntry_setWheelShapeAutoHoldBrakeForce, &VehicleScriptFunctions::setWheelShapeAutoHoldBrakeForce},
    {"setWheelShapeSteeringCenter", &ScriptEntry_setWheelShapeSteeringCenter, &VehicleScriptFunctions::setWheelShapeSteeringCenter},
    {"computeWheelShapeTireForces", &ScriptEntry_computeWheelShapeTireForces, &VehicleScriptFunctions::computeWheelShapeTireForces},
    {"getWheelShapeAxleSpeed", &ScriptEntry_getWheelShapeAxleSpeed, &VehicleScriptFunctions::getWheelShapeAxleSpeed},
    {"getWheelShapeContactObject", &ScriptEntry_getWheelShapeContactObject, &VehicleScriptFunctions::getWheelShapeContactObject},
    {"getWheelShapeContactPoint", &ScriptEntry_getWheelShapeContactPoint, &VehicleScriptFunctions::getWheelShapeContactPoint},
    {"getWheelShapeContactNormal", &ScriptEntry_getWheelShapeContactNormal, &VehicleScriptFunctions::getWheelShapeContactNormal},
    {"getWheelShapeContactForce", &ScriptEntry_getWheelShapeContactForce, &VehicleScriptFunctions::getWheelShapeContactForce},
    {"getWheelShapePosition", &ScriptEntry_getWheelShapePosition, &VehicleScriptFunctions::getWheelShapePosition},
    {"getWheelShapeSlip", &ScriptEntry_getWheelShapeSlip, &VehicleScriptFunctions::getWheelShapeSlip},
    {"addDifferential", &ScriptEntry_addDifferential, &VehicleScriptFunctions::addDifferential},
    {"updateDifferential", &ScriptEntry_updateDifferential, &VehicleScriptFunctions::updateDifferential},
    {"removeAllDifferentials", &ScriptEntry_removeAllDifferentials, &VehicleScriptFunctions::removeAllDifferentials},
    {"controlVehicle", &ScriptEntry_controlVehicle, &VehicleScriptFunctions::controlVehicle},
    {"setMotorProperties", &ScriptEntry_setMotorProperties, &VehicleScriptFunctions::setMotorProperties},
    {"getMotorRotationSpeed", &ScriptEntry_getMotorRotationSpeed, &VehicleScriptFunctions::getMotorRotationSpeed},
    {"getMotorTorque", &ScriptEntry_getMotorTorque, &VehicleScriptFunctions::getMotorTorque},
};

// Rigid-body setup
const ScriptFunctionEntry RigidBodySetup[] = {
    {"setRigidBodyType", &ScriptEntry_setRigidBodyType, &RigidBodyScriptFunctions::setRigidBodyType},
    {"getRigidBodyType", &ScriptEntry_getRigidBodyType, &RigidBodyScriptFunctions::getRigidBodyType},
    {"setIsCompound", &ScriptEntry_setIsCompound, &RigidBodyScriptFunctions::setIsCompound},
    {"getIsCompound", &ScriptEntry_getIsCompound, &RigidBodyScriptFunctions::getIsCompound},
    {"setIsCompoundChild", &ScriptEntry_setIsCompoundChild, &RigidBodyScriptFunctions::setIsCompoundChild},
    {"getIsCompoundChild", &ScriptEntry_getIsCompoundChild, &RigidBodyScriptFunctions::getIsCompoundChild},
    {"addToPhysics", &ScriptEntry_addToPhysics, &RigidBodyScriptFunctions::addToPhysics},
    {"removeFromPhysics", &ScriptEntry_removeFromPhysics, &RigidBodyScriptFunctions::removeFromPhysics},
    {"setCollisionMask", &ScriptEntry_setCollisionMask, &RigidBodyScriptFunctions::setCollisionMask},
    {"getCollisionMask", &ScriptEntry_getCollisionMask, &RigidBodyScriptFunctions::getCollisionMask},
    {"getCenterOfMass", &ScriptEntry_getCenterOfMass, &RigidBodyScriptFunctions::getCenterOfMass},
    {"setCenterOfMass", &ScriptEntry_setCenterOfMass, &RigidBodyScriptFunctions::setCenterOfMass},
    {"setSolverIterationCount", &ScriptEntry_setSolverIterationCount, &RigidBodyScriptFunctions::setSolverIterationCount},
    {"setMass", &ScriptEntry_setMass, &RigidBodyScriptFunctions::setMass},
    {"getMass", &ScriptEntry_getMass, &RigidBodyScriptFunctions::getMass},
    {"getDensity", &ScriptEntry_getDensity, &RigidBodyScriptFunctions::getDensity},
    {"getVolume", &ScriptEntry_getVolume, &RigidBodyScriptFunctions::getVolume},
    {"getLinearDamping", &ScriptEntry_getLinearDamping, &RigidBodyScriptFunctions::getLinearDamping},
    {"setLinearDamping", &ScriptEntry_setLinearDamping, &RigidBodyScriptFunctions::setLinearDamping},
    {"getAngularDamping", &ScriptEntry_getAngularDamping, &RigidBodyScriptFunctions::getAngularDamping},
    {"setAngularDamping", &ScriptEntry_setAngularDamping, &RigidBodyScriptFunctions::setAngularDamping},
    {"setFrictionVelocity", &ScriptEntry_setFrictionVelocity, &RigidBodyScriptFunctions::setFrictionVelocity},
};

// Character sets
const ScriptFunctionEntry CharacterSets[] = {
    {"getAnimCharacterSet"},
    {"cloneAnimCharacterSet"},
};

// Object masks, clip distances and visibility
const ScriptFunctionEntry ObjectMasksClipDistancesAndVisibility[] = {
    {"setObjectMask"},
    {"getObjectMask"},
    {"setClipDistance"},
    {"getClipDistance"},
    {"setMinClipDistance"},
    {"getMinClipDistance"},
    {"getClipDistancesWithLOD"},
    {"getEffectiveClipDistancesWithLOD"},
    {"getIsInCameraFrustum"},
};

// Lights
const ScriptFunctionEntry Lights[] = {
    {"createLightSource", &ScriptEntry_createLightSource, &LightAndCameraScriptFunctions::createLightSource},
    {"setLightColor", &ScriptEntry_setLightColor, &LightAndCameraScriptFunctions::setLightColor},
    {"getLightColor", &ScriptEntry_getLightColor, &LightAndCameraScriptFunctions::getLightColor},
    {"setLightRange", &ScriptEntry_setLightRange, &LightAndCameraScriptFunctions::setLightRange},
    {"getLightRange", &ScriptEntry_getLightRange, &LightAndCameraScriptFunctions::getLightRange},
    {"setLightShadowMap", &ScriptEntry_setLightShadowMap, &LightAndCameraScriptFunctions::setLightShadowMap},
    {"setUseLightScattering", &ScriptEntry_setUseLightScattering, &LightAndCameraScriptFunctions::setUseLightScattering},
    {"getUseLightScattering", &ScriptEntry_getUseLightScattering, &LightAndCameraScriptFunctions::getUseLightScattering},
    {"setLightScatteringDirection", &ScriptEntry_setLightScatteringDirection, &LightAndCameraScriptFunctions::setLightScatteringDirection},
    {"getLightScatteringDirection", &ScriptEntry_getLightScatteringDirection, &LightAndCameraScriptFunctions::getLightScatteringDirection},
    {"setLightScatteringColor", &ScriptEntry_setLightScatteringColor, &LightAndCameraScriptFunctions::setLightScatteringColor},
};

// Cameras
const ScriptFunctionEntry Cameras[] = {
    {"createCamera", &ScriptEntry_createCamera, &LightAndCameraScriptFunctions::createCamera},
    {"setFovY", &ScriptEntry_setFovY, &LightAndCameraScriptFunctions::setFovY},
    {"getFovY", &ScriptEntry_getFovY, &LightAndCameraScriptFunctions::getFovY},
    {"setNearClip", &ScriptEntry_setNearClip, &LightAndCameraScriptFunctions::setNearClip},
    {"getNearClip", &ScriptEntry_getNearClip, &LightAndCameraScriptFunctions::getNearClip},
    {"setFarClip", &ScriptEntry_setFarClip, &LightAndCameraScriptFunctions::setFarClip},
    {"getFarClip", &ScriptEntry_getFarClip, &LightAndCameraScriptFunctions::getFarClip},
    {"setProjectionOffset", &ScriptEntry_setProjectionOffset, &LightAndCameraScriptFunctions::setProjectionOffset},
    {"getProjectionOffset", &ScriptEntry_getProjectionOffset, &LightAndCameraScriptFunctions::getProjectionOffset},
    {"aimCamera", &ScriptEntry_aimCamera, &LightAndCameraScriptFunctions::aimCamera},
    {"getIsOrthographic", &ScriptEntry_getIsOrthographic, &LightAndCameraScriptFunctions::getIsOrthographic},
    {"setIsOrthographic", &ScriptEntry_setIsOrthographic, &LightAndCameraScriptFunctions::setIsOrthographic},
    {"getOrthographicHeight", &ScriptEntry_getOrthographicHeight, &LightAndCameraScriptFunctions::getOrthographicHeight},
    {"setOrthographicHeight", &ScriptEntry_setOrthographicHeight, &LightAndCameraScriptFunctions::setOrthographicHeight},
    {"projectToCamera", &ScriptEntry_projectToCamera, &LightAndCameraScriptFunctions::projectToCamera},
};

// Shapes and materials
const ScriptFunctionEntry ShapesAndMaterials[] = {
    {"getGeometry", &ScriptEntry_getGeometry, &ShapeAndMaterialScriptFunctions::getGeometry},
    {"setShaderParameter", &ScriptEntry_setShaderParameter, &ShapeAndMaterialScriptFunctions::setShaderParameter},
    {"getShaderParameter", &ScriptEntry_getShaderParameter, &ShapeAndMaterialScriptFunctions::getShaderParameter},
    {"getHasShaderParameter", &ScriptEntry_getHasShaderParameter, &ShapeAndMaterialScriptFunctions::getHasShaderParameter},
    {"setReflectionMapObjectMasks", &ScriptEntry_setReflectionMapObjectMasks, &ShapeAndMaterialScriptFunctions::setReflectionMapObjectMasks},
    {"setReflectionMapScaling", &ScriptEntry_setReflectionMapScaling, &ShapeAndMaterialScriptFunctions::setReflectionMapScaling},
    {"getNumMaterials", &ScriptEntry_getNumMaterials, &ShapeAndMaterialScriptFunctions::getNumMaterials},
    {"getMaterial", &ScriptEntry_getMaterial, &ShapeAndMaterialScriptFunctions::getMaterial},
    {"setMaterial", &ScriptEntry_setMaterial, &ShapeAndMaterialScriptFunctions::setMaterial},
    {"getSplitType", &ScriptEntry_getSplitType, &ShapeAndMaterialScriptFunctions::getSplitType},
};

// Fill planes
const ScriptFunctionEntry FillPlanes[] = {
    {"createFillPlaneShape"},
    {"fillPlaneAdd"},
    {"findPolyline"},
    {"setPolylineTranslation"},
    {"getFillPlaneHeightAtLocalPos"},
    {"setFillPlaneMaxPhysicalSurfaceAngle"},
};

// Material maps
const ScriptFunctionEntry MaterialMaps[] = {
    {"setMaterialDiffuseMap", &ScriptEntry_setMaterialDiffuseMap, &ShapeAndMaterialScriptFunctions::setMaterialDiffuseMap},
    {"setMaterialNormalMap", &ScriptEntry_setMaterialNormalMap, &ShapeAndMaterialScriptFunctions::setMaterialNormalMap},
};

// Audio sources
const ScriptFunctionEntry AudioSources[] = {
    {"createAudioSource", &ScriptEntry_createAudioSource, &SoundScriptFunctions::createAudioSource},
    {"getAudioSourceSample", &ScriptEntry_getAudioSourceSample, &SoundScriptFunctions::getAudioSourceSample},
    {"getAudioSourceRange", &ScriptEntry_getAudioSourceRange, &SoundScriptFunctions::getAudioSourceRange},
    {"setAudioSourceRange", &ScriptEntry_setAudioSourceRange, &SoundScriptFunctions::setAudioSourceRange},
    {"getAudioSourceInnerRange", &ScriptEntry_getAudioSourceInnerRange, &SoundScriptFunctions::getAudioSourceInnerRange},
    {"setAudioSourceInnerRange", &ScriptEntry_setAudioSourceInnerRange, &SoundScriptFunctions::setAudioSourceInnerRange},
    {"getAudioSourceAutoPlay", &ScriptEntry_getAudioSourceAutoPlay, &SoundScriptFunctions::getAudioSourceAutoPlay},
    {"setAudioSourceAutoPlay", &ScriptEntry_setAudioSourceAutoPlay, &SoundScriptFunctions::setAudioSourceAutoPlay},
    {"getAudioSourceTickInaudible", &ScriptEntry_getAudioSourceTickInaudible, &SoundScriptFunctions::getAudioSourceTickInaudible},
    {"setAudioSourceTickInaudible", &ScriptEntry_setAudioSourceTickInaudible, &SoundScriptFunctions::setAudioSourceTickInaudible},
};

// Density maps
const ScriptFunctionEntry DensityMaps[] = {
    {"getDensityAtWorldPos", &ScriptEntry_getDensityAtWorldPos, &DensityMapScriptFunctions::getDensityAtWorldPos},
    {"getDensityHeightAtWorldPos", &ScriptEntry_getDensityHeightAtWorldPos, &DensityMapScriptFunctions::getDensityHeightAtWorldPos},
    {"getDensityNormalAtWorldPos", &ScriptEntry_getDensityNormalAtWorldPos, &DensityMapScriptFunctions::getDensityNormalAtWorldPos},
    {"getDensityRegion", &ScriptEntry_getDensityRegion, &DensityMapScriptFunctions::getDensityRegion},
    {"getDensityRegionWorld", &ScriptEntry_getDensityRegionWorld, &DensityMapScriptFunctions::getDensityRegionWorld},
    {"saveDensityMapToFile", &ScriptEntry_saveDensityMapToFile, &DensityMapScriptFunctions::saveDensityMapToFile},
    {"prepareSaveDensityMapToFile", &ScriptEntry_prepareSaveDensityMapToFile, &DensityMapScriptFunctions::prepareSaveDensityMapToFile},
    {"savePreparedDensityMapToFile", &ScriptEntry_savePreparedDensityMapToFile, &DensityMapScriptFunctions::savePreparedDensityMapToFile},
    {"getDensityMapFilename", &ScriptEntry_getDensityMapFilename, &DensityMapScriptFunctions::getDensityMapFilename},
    {"getDensityMapSize", &ScriptEntry_getDensityMapSize, &DensityMapScriptFunctions::getDensityMapSize},
    {"getDensityMapHeightFirstChannel", &ScriptEntry_getDensityMapHeightFirstChannel, &DensityMapScriptFunctions::getDensityMapHeightFirstChannel},
    {"getDensityMapHeightNumChannels", &ScriptEntry_getDensityMapHeightNumChannels, &DensityMapScriptFunctions::getDensityMapHeightNumChannels},
    {"getDensityMapMaxHeight", &ScriptEntry_getDensityMapMaxHeight, &DensityMapScriptFunctions::getDensityMapMaxHeight},
};

// Terrain detail
const ScriptFunctionEntry TerrainDetail[] = {
    {"getTerrainDetailNumChannels", &ScriptEntry_getTerrainDetailNumChannels, &TerrainDetailScriptFunctions::getTerrainDetailNumChannels},
    {"getTerrainDetailTypeIndex", &ScriptEntry_getTerrainDetailTypeIndex, &TerrainDetailScriptFunctions::getTerrainDetailTypeIndex},
    {"getTerrainDetailViewDistance", &ScriptEntry_getTerrainDetailViewDistance, &TerrainDetailScriptFunctions::getTerrainDetailViewDistance},
    {"getTerrainDetailName", &ScriptEntry_getTerrainDetailName, &TerrainDetailScriptFunctions::getTerrainDetailName},
};

// Terrain detail updater
const ScriptFunctionEntry TerrainDetailUpdater[] = {
    {"createTerrainDetailUpdater", &ScriptEntry_createTerrainDetailUpdater, &TerrainDetailScriptFunctions::createTerrainDetailUpdater},
    {"setUpdateCycleTime", &ScriptEntry_setUpdateCycleTime, &TerrainDetailScriptFunctions::setUpdateCycleTime},
    {"setUpdateDeltaValue", &ScriptEntry_setUpdateDeltaValue, &TerrainDetailScriptFunctions::setUpdateDeltaValue},
    {"setUpdateMaskFromInfoLayer", &ScriptEntry_setUpdateMaskFromInfoLayer, &TerrainDetailScriptFunctions::setUpdateMaskFromInfoLayer},
    {"setUpdateMask", &ScriptEntry_setUpdateMask, &TerrainDetailScriptFunctions::setUpdateMask},
    {"setUpdateMinMaxValue", &ScriptEntry_setUpdateMinMaxValue, &TerrainDetailScriptFunctions::setUpdateMinMaxValue},
    {"saveTerrainDetailUpdaterStateToFile", &ScriptEntry_saveTerrainDetailUpdaterStateToFile, &TerrainDetailScriptFunctions::saveTerrainDetailUpdaterStateToFile},
    {"loadTerrainDetailUpdaterStateFromFile", &ScriptEntry_loadTerrainDetailUpdaterStateFromFile, &TerrainDetailScriptFunctions::loadTerrainDetailUpdaterStateFromFile},
};

// Foliage
const ScriptFunctionEntry Foliage[] = {
    {"getFoliageViewDistance", &ScriptEntry_getFoliageViewDistance, &FoliageScriptFunctions::getFoliageViewDistance},
};

// Field crops
const ScriptFunctionEntry FieldCrops[] = {
    {"setCropsEnableGrowth", &ScriptEntry_setCropsEnableGrowth, &FieldCropsScriptFunctions::setCropsEnableGrowth},
    {"setCropsIgnoreDensityChanges", &ScriptEntry_setCropsIgnoreDensityChanges, &FieldCropsScriptFunctions::setCropsIgnoreDensityChanges},
    {"setCropsMaxNumCellsPerFrame", &ScriptEntry_setCropsMaxNumCellsPerFrame, &FieldCropsScriptFunctions::setCropsMaxNumCellsPerFrame},
    {"setCropsGrowthMask", &ScriptEntry_setCropsGrowthMask, &FieldCropsScriptFunctions::setCropsGrowthMask},
    {"saveCropsGrowthStateToFile", &ScriptEntry_saveCropsGrowthStateToFile, &FieldCropsScriptFunctions::saveCropsGrowthStateToFile},
    {"loadCropsGrowthStateFromFile", &ScriptEntry_loadCropsGrowthStateFromFile, &FieldCropsScriptFunctions::loadCropsGrowthStateFromFile},
    {"getCropsGrowthStateTime", &ScriptEntry_getCropsGrowthStateTime, &FieldCropsScriptFunctions::getCropsGrowthStateTime},
    {"setCropsGrowthStateTime", &ScriptEntry_setCropsGrowthStateTime, &FieldCropsScriptFunctions::setCropsGrowthStateTime},
    {"setCropsNumGrowthStates", &ScriptEntry_setCropsNumGrowthStates, &FieldCropsScriptFunctions::setCropsNumGrowthStates},
    {"setCropsGrowthNextState", &ScriptEntry_setCropsGrowthNextState, &FieldCropsScriptFunctions::setCropsGrowthNextState},
    {"getCropsGrowthNextState", &ScriptEntry_getCropsGrowthNextState, &FieldCropsScriptFunctions::getCropsGrowthNextState},
};

// Density-map heights
const ScriptFunctionEntry DensityMapHeights[] = {
    {"createDensityMapHeightUpdater", &ScriptEntry_createDensityMapHeightUpdater, &DensityMapHeightScriptFunctions::createDensityMapHeightUpdater},
    {"setDensityMapHeightTypeProperties", &ScriptEntry_setDensityMapHeightTypeProperties, &DensityMapHeightScriptFunctions::setDensityMapHeightTypeProperties},
    {"initDensityMapHeightTypeProperties", &ScriptEntry_initDensityMapHeightTypeProperties, &DensityMapHeightScriptFunctions::initDensityMapHeightTypeProperties},
    {"setDensityMapHeightCollisionMap", &ScriptEntry_setDensityMapHeightCollisionMap, &DensityMapHeightScriptFunctions::setDensityMapHeightCollisionMap},
    {"getDensityMapHeightTypeAtWorldPos", &ScriptEntry_getDensityMapHeightTypeAtWorldPos, &DensityMapHeightScriptFunctions::getDensityMapHeightTypeAtWorldPos},
    {"getDensityMapHeightTypeAtWorldLine", &ScriptEntry_getDensityMapHeightTypeAtWorldLine, &DensityMapHeightScriptFunctions::getDensityMapHeightTypeAtWorldLine},
    {"addDensityMapHeightAtWorldPos", &ScriptEntry_addDensityMapHeightAtWorldPos, &DensityMapHeightScriptFunctions::addDensityMapHeightAtWorldPos},
    {"addDensityMapHeightAtWorldLine", &ScriptEntry_addDensityMapHeightAtWorldLine, &DensityMapHeightScriptFunctions::addDensityMapHeightAtWorldLine},
    {"smoothDensityMapHeightAtWorldPos", &ScriptEntry_smoothDensityMapHeightAtWorldPos, &DensityMapHeightScriptFunctions::smoothDensityMapHeightAtWorldPos},
    {"addDensityMapHeightOcclusionArea", &ScriptEntry_addDensityMapHeightOcclusionArea, &DensityMapHeightScriptFunctions::addDensityMapHeightOcclusionArea},
    {"getDensityMapCollisionHeightAtWorldPos", &ScriptEntry_getDensityMapCollisionHeightAtWorldPos, &DensityMapHeightScriptFunctions::getDensityMapCollisionHeightAtWorldPos},
};

// Terrain
const ScriptFunctionEntry Terrain[] = {
    {"getTerrainNumOfLayers", &ScriptEntry_getTerrainNumOfLayers, &TerrainScriptFunctions::getTerrainNumOfLayers},
    {"getTerrainLayerName", &ScriptEntry_getTerrainLayerName, &TerrainScriptFunctions::getTerrainLayerName},
    {"getTerrainLayerNumOfSubLayers", &ScriptEntry_getTerrainLayerNumOfSubLayers, &TerrainScriptFunctions::getTerrainLayerNumOfSubLayers},
    {"getTerrainLayerSubLayer", &ScriptEntry_getTerrainLayerSubLayer, &TerrainScriptFunctions::getTerrainLayerSubLayer},
    {"createTerrainLayerTexture", &ScriptEntry_createTerrainLayerTexture, &TerrainScriptFunctions::createTerrainLayerTexture},
    {"getTerrainLayerAtWorldPos", &ScriptEntry_getTerrainLayerAtWorldPos, &TerrainScriptFunctions::getTerrainLayerAtWorldPos},
    {"setTerrainLayerAtWorldPos", &ScriptEntry_setTerrainLayerAtWorldPos, &TerrainScriptFunctions::setTerrainLayerAtWorldPos},
    {"getTerrainHeightAtWorldPos", &ScriptEntry_getTerrainHeightAtWorldPos, &TerrainScriptFunctions::getTerrainHeightAtWorldPos},
    {"setTerrainHeightAtWorldPos", &ScriptEntry_setTerrainHeightAtWorldPos, &TerrainScriptFunctions::setTerrainHeightAtWorldPos},
    {"getTerrainNormalAtWorldPos", &ScriptEntry_getTerrainNormalAtWorldPos, &TerrainScriptFunctions::getTerrainNormalAtWorldPos},
    {"getTerrainAttributesAtWorldPos", &ScriptEntry_getTerrainAttributesAtWorldPos, &TerrainScriptFunctions::getTerrainAttributesAtWorldPos},
    {"getTerrainLodBlendDistances", &ScriptEntry_getTerrainLodBlendDistances, &TerrainScriptFunctions::getTerrainLodBlendDistances},
    {"getTerrainLodBlendDynamicDistances", &ScriptEntry_getTerrainLodBlendDynamicDistances, &TerrainScriptFunctions::getTerrainLodBlendDynamicDistances},
    {"setTerrainLodBlendDistances", &ScriptEntry_setTerrainLodBlendDistances, &TerrainScriptFunctions::setTerrainLodBlendDistances},
    {"setTerrainLodBlendDynamicDistances", &ScriptEntry_setTerrainLodBlendDynamicDistances, &TerrainScriptFunctions::setTerrainLodBlendDynamicDistances},
    {"getTerrainLodTypeMapFilename", &ScriptEntry_getTerrainLodTypeMapFilename, &TerrainScriptFunctions::getTerrainLodTypeMapFilename},
    {"saveTerrainLodTypeMap", &ScriptEntry_saveTerrainLodTypeMap, &TerrainScriptFunctions::saveTerrainLodTypeMap},
    {"prepareSaveTerrainLodTypeMap", &ScriptEntry_prepareSaveTerrainLodTypeMap, &TerrainScriptFunctions::prepareSaveTerrainLodTypeMap},
    {"savePreparedTerrainLodTypeMap", &ScriptEntry_savePreparedTerrainLodTypeMap, &TerrainScriptFunctions::savePreparedTerrainLodTypeMap},
    {"getTerrainLodNormalMapFilename", &ScriptEntry_getTerrainLodNormalMapFilename, &TerrainScriptFunctions::getTerrainLodNormalMapFilename},
    {"saveTerrainLodNormalMap", &ScriptEntry_saveTerrainLodNormalMap, &TerrainScriptFunctions::saveTerrainLodNormalMap},
    {"getTerrainHeightMapFilename", &ScriptEntry_getTerrainHeightMapFilename, &TerrainScriptFunctions::getTerrainHeightMapFilename},
    {"saveTerrainHeightMap", &ScriptEntry_saveTerrainHeightMap, &TerrainScriptFunctions::saveTerrainHeightMap},
    {"prepareSaveTerrainHeightMap", &ScriptEntry_prepareSaveTerrainHeightMap, &TerrainScriptFunctions::prepareSaveTerrainHeightMap},
    {"savePreparedTerrainHeightMap", &ScriptEntry_savePreparedTerrainHeightMap, &TerrainScriptFunctions::savePreparedTerrainHeightMap},
    {"getTerrainDetailByName", &ScriptEntry_getTerrainDetailByName, &TerrainScriptFunctions::getTerrainDetailByName},
    {"setFoliageBendingSystem", &ScriptEntry_setFoliageBendingSystem, &TerrainScriptFunctions::setFoliageBendingSystem},
    {"getTerrainSize", &ScriptEntry_getTerrainSize, &TerrainScriptFunctions::getTerrainSize},
};

// Animation tracks
const ScriptFunctionEntry AnimationTracks[] = {
    {"enableAnimTrack"},
    {"disableAnimTrack"},
    {"isAnimTrackEnabled"},
    {"setAnimTrackSpeedScale"},
    {"setAnimTrackLoopState"},
    {"setAnimTrackTime"},
    {"getAnimTrackTime"},
    {"getAnimClipDuration"},
    {"setAnimTrackBlendWeight"},
    {"getAnimTrackBlendWeight"},
    {"getAnimClipIndex"},
    {"assignAnimTrackClip"},
    {"isAnimTrackClipAssigned"},
    {"getAnimTrackAssignedClip"},
    {"clearAnimTrackClip"},
    {"getAnimNumOfClips"},
};

// Conditional animation
const ScriptFunctionEntry ConditionalAnimation[] = {
    {"createConditionalAnimation"},
    {"initConditionalAnimation"},
    {"setConditionalAnimationBoolValue"},
    {"setConditionalAnimationFloatValue"},
    {"getConditionalAnimationBoolValue"},
    {"getConditionalAnimationFloatValue"},
    {"updateConditionalAnimation"},
    {"conditionalAnimationRegisterParameter"},
    {"conditionalAnimationZeroiseTrackTimes"},
    {"setConditionalAnimationSpecificParameterIds"},
    {"conditionalAnimationDebugDraw"},
};

// Overlays
const ScriptFunctionEntry Overlays[] = {
    {"setOverlayColor", &ScriptEntry_setOverlayColor, &OverlayScriptFunctions::setOverlayColor},
    {"setOverlayUVs", &ScriptEntry_setOverlayUVs, &OverlayScriptFunctions::setOverlayUVs},
    {"setOverlayLayer", &ScriptEntry_setOverlayLayer, &OverlayScriptFunctions::setOverlayLayer},
    {"setOverlayRotation", &ScriptEntry_setOverlayRotation, &OverlayScriptFunctions::setOverlayRotation},
    {"renderOverlay", &ScriptEntry_renderOverlay, &OverlayScriptFunctions::renderOverlay},
    {"createImageOverlay", &ScriptEntry_createImageOverlay, &OverlayScriptFunctions::createImageOverlay},
    {"createImageOverlayWithTexture", &ScriptEntry_createImageOverlayWithTexture, &OverlayScriptFunctions::createImageOverlayWithTexture},
    {"createWebImageOverlay", &ScriptEntry_createWebImageOverlay, &OverlayScriptFunctions::createWebImageOverlay},
    {"flushWebCache", &ScriptEntry_flushWebCache, &OverlayScriptFunctions::flushWebCache},
    {"createVideoOverlay", &ScriptEntry_createVideoOverlay, &OverlayScriptFunctions::createVideoOverlay},
    {"playVideoOverlay", &ScriptEntry_playVideoOverlay, &OverlayScriptFunctions::playVideoOverlay},
    {"stopVideoOverlay", &ScriptEntry_stopVideoOverlay, &OverlayScriptFunctions::stopVideoOverlay},
    {"updateVideoOverlay"},
    {"getVideoOverlayDuration"},
    {"getVideoOverlayCurrentTime"},
    {"setVideoOverlayPosition"},
    {"isVideoOverlayPlaying", &ScriptEntry_isVideoOverlayPlaying, &OverlayScriptFunctions::isVideoOverlayPlaying},
    {"setVideoOverlayVolume"},
    {"createRenderOverlay", &ScriptEntry_createRenderOverlay, &OverlayScriptFunctions::createRenderOverlay},
    {"updateRenderOverlay", &ScriptEntry_updateRenderOverlay, &OverlayScriptFunctions::updateRenderOverlay},
    {"setRenderOverlayCamera", &ScriptEntry_setRenderOverlayCamera, &OverlayScriptFunctions::setRenderOverlayCamera},
    {"setRenderOverlayAspectRatio", &ScriptEntry_setRenderOverlayAspectRatio, &OverlayScriptFunctions::setRenderOverlayAspectRatio},
};

// Density-map visualization overlay
const ScriptFunctionEntry DensityMapVisualizationOverlay[] = {
    {"createDensityMapVisualizationOverlay", &ScriptEntry_createDensityMapVisualizationOverlay, &OverlayScriptFunctions::createDensityMapVisualizationOverlay},
    {"resetDensityMapVisualizationOverlay", &ScriptEntry_resetDensityMapVisualizationOverlay, &OverlayScriptFunctions::resetDensityMapVisualizationOverlay},
    {"setDensityMapVisualizationOverlayTypeColor", &ScriptEntry_setDensityMapVisualizationOverlayTypeColor, &OverlayScriptFunctions::setDensityMapVisualizationOverlayTypeColor},
    {"setDensityMapVisualizationOverlayGrowthStateColor", &ScriptEntry_setDensityMapVisualizationOverlayGrowthStateColor, &OverlayScriptFunctions::setDensityMapVisualizationOverlayGrowthStateColor},
    {"setDensityMapVisualizationOverlayTypedStateColor", &ScriptEntry_setDensityMapVisualizationOverlayTypedStateColor, &OverlayScriptFunctions::setDensityMapVisualizationOverlayTypedStateColor},
    {"setDensityMapVisualizationOverlayStateColor", &ScriptEntry_setDensityMapVisualizationOverlayStateColor, &OverlayScriptFunctions::setDensityMapVisualizationOverlayStateColor},
    {"setDensityMapVisualizationOverlayStateBorderColor", &ScriptEntry_setDensityMapVisualizationOverlayStateBorderColor, &OverlayScriptFunctions::setDensityMapVisualizationOverlayStateBorderColor},
    {"generateDensityMapVisualizationOverlay", &ScriptEntry_generateDensityMapVisualizationOverlay, &OverlayScriptFunctions::generateDensityMapVisualizationOverlay},
    {"getIsDensityMapVisualizationOverlayReady", &ScriptEntry_getIsDensityMapVisualizationOverlayReady, &OverlayScriptFunctions::getIsDensityMapVisualizationOverlayReady},
    {"setDensityMapVisualizationOverlayUpdateTimeLimit", &ScriptEntry_setDensityMapVisualizationOverlayUpdateTimeLimit, &OverlayScriptFunctions::setDensityMapVisualizationOverlayUpdateTimeLimit},
};

// Samples
const ScriptFunctionEntry Samples[] = {
    {"createStreamedSample", &ScriptEntry_createStreamedSample, &SoundScriptFunctions::createStreamedSample},
    {"loadStreamedSample", &ScriptEntry_loadStreamedSample, &SoundScriptFunctions::loadStreamedSample},
    {"playStreamedSample", &ScriptEntry_playStreamedSample, &SoundScriptFunctions::playStreamedSample},
    {"pauseStreamedSample", &ScriptEntry_pauseStreamedSample, &SoundScriptFunctions::pauseStreamedSample},
    {"resumeStreamedSample", &ScriptEntry_resumeStreamedSample, &SoundScriptFunctions::resumeStreamedSample},
    {"stopStreamedSample", &ScriptEntry_stopStreamedSample, &SoundScriptFunctions::stopStreamedSample},
    {"setStreamedSampleVolume", &ScriptEntry_setStreamedSampleVolume, &SoundScriptFunctions::setStreamedSampleVolume},
    {"getStreamedSampleVolume", &ScriptEntry_getStreamedSampleVolume, &SoundScriptFunctions::getStreamedSampleVolume},
    {"setStreamedSampleGroup", &ScriptEntry_setStreamedSampleGroup, &SoundScriptFunctions::setStreamedSampleGroup},
    {"createSample", &ScriptEntry_createSample, &SoundScriptFunctions::createSample},
    {"loadSample", &ScriptEntry_loadSample, &SoundScriptFunctions::loadSample},
    {"playSample", &ScriptEntry_playSample, &SoundScriptFunctions::playSample},
    {"stopSample", &ScriptEntry_stopSample, &SoundScriptFunctions::stopSample},
    {"setSamplePitch", &ScriptEntry_setSamplePitch, &SoundScriptFunctions::setSamplePitch},
    {"getSamplePitch", &ScriptEntry_getSamplePitch, &SoundScriptFunctions::getSamplePitch},
    {"setSampleVolume", &ScriptEntry_setSampleVolume, &SoundScriptFunctions::setSampleVolume},
    {"getSampleVolume", &ScriptEntry_getSampleVolume, &SoundScriptFunctions::getSampleVolume},
    {"getSampleDuration", &ScriptEntry_getSampleDuration, &SoundScriptFunctions::getSampleDuration},
    {"setSampleVelocity", &ScriptEntry_setSampleVelocity, &SoundScriptFunctions::setSampleVelocity},
    {"getSampleVelocity", &ScriptEntry_getSampleVelocity, &SoundScriptFunctions::getSampleVelocity},
    {"getSamplePlayOffset", &ScriptEntry_getSamplePlayOffset, &SoundScriptFunctions::getSamplePlayOffset},
    {"getSamplePlayTimeLeft", &ScriptEntry_getSamplePlayTimeLeft, &SoundScriptFunctions::getSamplePlayTimeLeft},
    {"isSamplePlaying", &ScriptEntry_isSamplePlaying, &SoundScriptFunctions::isSamplePlaying},
    {"setSampleFrequencyFilter", &ScriptEntry_setSampleFrequencyFilter, &SoundScriptFunctions::setSampleFrequencyFilter},
    {"setSampleGroup", &ScriptEntry_setSampleGroup, &SoundScriptFunctions::setSampleGroup},
};

// Sound player and ambient sound
const ScriptFunctionEntry SoundPlayerAndAmbientSound[] = {
    {"createSoundPlayer", &ScriptEntry_createSoundPlayer, &SoundScriptFunctions::createSoundPlayer},
    {"isSoundPlayerLoaded", &ScriptEntry_isSoundPlayerLoaded, &SoundScriptFunctions::isSoundPlayerLoaded},
    {"showSoundPlayerContentRatingWarning", &ScriptEntry_showSoundPlayerContentRatingWarning, &SoundScriptFunctions::showSoundPlayerContentRatingWarning},
    {"playSoundPlayer", &ScriptEntry_playSoundPlayer, &SoundScriptFunctions::playSoundPlayer},
    {"isSoundPlayerPlaying", &ScriptEntry_isSoundPlayerPlaying, &SoundScriptFunctions::isSoundPlayerPlaying},
    {"pauseSoundPlayer", &ScriptEntry_pauseSoundPlayer, &SoundScriptFunctions::pauseSoundPlayer},
    {"getNumSoundPlayerChannels", &ScriptEntry_getNumSoundPlayerChannels, &SoundScriptFunctions::getNumSoundPlayerChannels},
    {"setSoundPlayerChannel", &ScriptEntry_setSoundPlayerChannel, &SoundScriptFunctions::setSoundPlayerChannel},
    {"getSoundPlayerChannelName", &ScriptEntry_getSoundPlayerChannelName, &SoundScriptFunctions::getSoundPlayerChannelName},
    {"getIsSoundPlayerChannelStreamed", &ScriptEntry_getIsSoundPlayerChannelStreamed, &SoundScriptFunctions::getIsSoundPlayerChannelStreamed},
    {"getNumSoundPlayerItems", &ScriptEntry_getNumSoundPlayerItems, &SoundScriptFunctions::getNumSoundPlayerItems},
    {"setSoundPlayerItem", &ScriptEntry_setSoundPlayerItem, &SoundScriptFunctions::setSoundPlayerItem},
    {"getSoundPlayerItemName", &ScriptEntry_getSoundPlayerItemName, &SoundScriptFunctions::getSoundPlayerItemName},
    {"loadAmbientSound", &ScriptEntry_loadAmbientSound, &SoundScriptFunctions::loadAmbientSound},
    {"unloadAmbientSound", &ScriptEntry_unloadAmbientSound, &SoundScriptFunctions::unloadAmbientSound},
    {"addAmbientSample", &ScriptEntry_addAmbientSample, &SoundScriptFunctions::addAmbientSample},
    {"removeAllAmbientSamples", &ScriptEntry_removeAllAmbientSamples, &SoundScriptFunctions::removeAllAmbientSamples},
    {"setEnableAmbientSound", &ScriptEntry_setEnableAmbientSound, &SoundScriptFunctions::setEnableAmbientSound},
    {"updateAmbientSound", &ScriptEntry_updateAmbientSound, &SoundScriptFunctions::updateAmbientSound},
};

// Particle systems
const ScriptFunctionEntry ParticleSystems[] = {
    {"setEmittingState"},
    {"getMaxNumOfParticles"},
    {"setMaxNumOfParticles"},
    {"getNumOfParticlesToEmitPerMs"},
    {"setNumOfParticlesToEmitPerMs"},
    {"getEmitCountScale"},
    {"setEmitCountScale"},
    {"resetNumOfEmittedParticles"},
    {"resetEmitStartTimer"},
    {"resetEmitStopTimer"},
    {"getEmitStartTime"},
    {"setEmitStartTime"},
    {"getEmitStopTime"},
    {"setEmitStopTime"},
    {"setParticleSystemTimeScale"},
    {"getParticleSystemLifespan"},
    {"setParticleSystemLifespan"},
    {"getParticleSystemAverageSpeed"},
    {"getEmitterShape"},
    {"setEmitterShape"},
    {"getEmitterSurfaceSize"},
    {"addParticleSystemSimulationTime"},
    {"getParticleSystemSpeed"},
    {"setParticleSystemSpeed"},
    {"getParticleSystemSpeedRandom"},
    {"setParticleSystemSpeedRandom"},
    {"getParticleSystemNormalSpeed"},
    {"setParticleSystemNormalSpeed"},
    {"getParticleSystemTangentSpeed"},
    {"setParticleSystemTangentSpeed"},
    {"getParticleSystemSpriteScaleX"},
    {"setParticleSystemSpriteScaleX"},
    {"getParticleSystemSpriteScaleY"},
    {"setParticleSystemSpriteScaleY"},
    {"getParticleSystemSpriteScaleXGain"},
    {"setParticleSystemSpriteScaleXGain"},
    {"getParticleSystemSpriteScaleYGain"},
    {"setParticleSystemSpriteScaleYGain"},
};

// Precipitation
const ScriptFunctionEntry Precipitation[] = {
    {"setDropCountScale"},
    {"setWindVelocity"},
};

// Navigation
const ScriptFunctionEntry Navigation[] = {
    {"createNavPath"},
    {"buildNavPath"},
    {"getNavPathLength"},
    {"getNavPathPosition"},
    {"getNavPathOrientation"},
    {"getNavPathDirection"},
    {"getNavPathNumOfWaypoints"},
    {"getNavPathWaypoint"},
    {"getNavPathIsValid"},
    {"getNavPathHasValidSlope"},
    {"createNavMesh"},
    {"buildNavMesh"},
    {"getNavMeshDistanceToWall"},
    {"navMeshRaycast"},
};

// Animal husbandry
const ScriptFunctionEntry AnimalHusbandry[] = {
    {"createAnimalHusbandry"},
    {"addHusbandryAnimal"},
    {"removeHusbandryAnimal"},
    {"addFeedingPlace"},
    {"updateFeedingPlace"},
    {"addMilkingPlace"},
    {"setMilkingPlaceDoors"},
    {"reportAnimalThreat"},
    {"setAnimalDaytime"},
    {"isAnimalVisible"},
    {"hideAnimal"},
    {"showAnimal"},
    {"getAnimalPosition"},
    {"getAnimalRotation"},
    {"getAnimalShaderParameter"},
    {"setAnimalShaderParameter"},
    {"setAnimalInteressNode"},
    {"setAnimalTextureTile"},
    {"isHusbandryReady"},
    {"getAnimalFromCollisionNode"},
};

// Companion animals
const ScriptFunctionEntry CompanionAnimals[] = {
    {"createAnimalCompanionManager"},
    {"setCompanionDaytime"},
    {"setCompanionWaterLevel"},
    {"setCompanionPet"},
    {"setCompanionPatrol"},
    {"setCompanionThreat"},
    {"setCompanionFetch"},
    {"setCompanionFeed"},
    {"setCompanionFollowEntity"},
    {"setCompanionGotoEntity"},
    {"setCompanionBehaviorWanderParameters"},
    {"addCompanionBehaviorPatrolPoint"},
    {"clearCompanionBehaviorPatrolPoints"},
    {"setCompanionBehaviorIdleStay"},
    {"setCompanionBehaviorIdleWander"},
    {"setCompanionPosition"},
    {"companionDebugDraw"},
    {"setCompanionSteeringTarget"},
    {"setCompanionSteeringWeights"},
    {"setCompanionCommonSteeringParameters"},
    {"setCompanionArriveSteeringParameters"},
    {"setCompanionWanderSteeringParameters"},
    {"setCompanionTrigger"},
    {"setCompanionsVisibility"},
    {"setCompanionsPhysicsUpdate"},
    {"getCompanionClosestDistance"},
};

// Tyre tracks
const ScriptFunctionEntry TyreTracks[] = {
    {"createTyreTrackSystem"},
    {"createTrack"},
    {"destroyTrack"},
    {"addTrackPoint"},
    {"cutTrack"},
    {"eraseParallelogram"},
};

// Foliage bending
const ScriptFunctionEntry FoliageBending[] = {
    {"createFoliageBendingSystem", &ScriptEntry_createFoliageBendingSystem,
     &FoliageBendingScriptFunctions::createFoliageBendingSystem},
    {"createFoliageBendingRectangle", &ScriptEntry_createFoliageBendingRectangle,
     &FoliageBendingScriptFunctions::createFoliageBendingRectangle},
    {"destroyFoliageBendingObject", &ScriptEntry_destroyFoliageBendingObject,
     &FoliageBendingScriptFunctions::destroyFoliageBendingObject},
};

// Bit-vector maps
const ScriptFunctionEntry BitVectorMaps[] = {
    {"createBitVectorMap", &ScriptEntry_createBitVectorMap, &BitVectorMapScriptFunctions::createBitVectorMap},
    {"loadBitVectorMapNew", &ScriptEntry_loadBitVectorMapNew, &BitVectorMapScriptFunctions::loadBitVectorMapNew},
    {"loadBitVectorMapFromFile", &ScriptEntry_loadBitVectorMapFromFile, &BitVectorMapScriptFunctions::loadBitVectorMapFromFile},
    {"saveBitVectorMapToFile", &ScriptEntry_saveBitVectorMapToFile, &BitVectorMapScriptFunctions::saveBitVectorMapToFile},
    {"prepareSaveBitVectorMapToFile", &ScriptEntry_prepareSaveBitVectorMapToFile, &BitVectorMapScriptFunctions::prepareSaveBitVectorMapToFile},
    {"savePreparedBitVectorMapToFile", &ScriptEntry_savePreparedBitVectorMapToFile, &BitVectorMapScriptFunctions::savePreparedBitVectorMapToFile},
    {"getBitVectorMapPoint", &ScriptEntry_getBitVectorMapPoint, &BitVectorMapScriptFunctions::getBitVectorMapPoint},
    {"getBitVectorMapParallelogram", &ScriptEntry_getBitVectorMapParallelogram, &BitVectorMapScriptFunctions::getBitVectorMapParallelogram},
    {"setBitVectorMapParallelogram", &ScriptEntry_setBitVectorMapParallelogram, &BitVectorMapScriptFunctions::setBitVectorMapParallelogram},
    {"getBitVectorMapSize", &ScriptEntry_getBitVectorMapSize, &BitVectorMapScriptFunctions::getBitVectorMapSize},
    {"getBitVectorMapNumChannels", &ScriptEntry_getBitVectorMapNumChannels, &BitVectorMapScriptFunctions::getBitVectorMapNumChannels},
};

// Traffic and pedestrians
const ScriptFunctionEntry TrafficAndPedestrians[] = {
    {"createTrafficSystem"},
    {"setTrafficSystemUseOutdoorAudioSetup"},
    {"setTrafficSystemDaytime"},
    {"setTrafficSystemNightTimeRange"},
    {"getTrafficSystemNightTimeRange"},
    {"addTrafficSystemPlayer"},
    {"removeTrafficSystemPlayer"},
    {"setTrafficSystemEnabled"},
    {"resetTrafficSystem"},
    {"createPedestrianSystem"},
    {"setPedestrianSystemDaytime"},
    {"setPedestrianSystemEnabled"},
    {"setPedestrianSystemNightTimeRange"},
    {"getPedestrianSystemNightTimeRange"},
};

// Terrain deformation
const ScriptFunctionEntry TerrainDeformation[] = {
    {"createTerrainDeformation", &ScriptEntry_createTerrainDeformation, &TerrainDeformationScriptFunctions::createTerrainDeformation},
    {"enableTerrainDeformationMode", &ScriptEntry_enableTerrainDeformationMode, &TerrainDeformationScriptFunctions::enableTerrainDeformationMode},
    {"enableTerrainDeformationSmoothingMode", &ScriptEntry_enableTerrainDeformationSmoothingMode, &TerrainDeformationScriptFunctions::enableTerrainDeformationSmoothingMode},
    {"enableTerrainDeformationPaintingMode", &ScriptEntry_enableTerrainDeformationPaintingMode, &TerrainDeformationScriptFunctions::enableTerrainDeformationPaintingMode},
    {"setTerrainDeformationSmoothingAmount", &ScriptEntry_setTerrainDeformationSmoothingAmount, &TerrainDeformationScriptFunctions::setTerrainDeformationSmoothingAmount},
    {"clearTerrainDeformationAreas", &ScriptEntry_clearTerrainDeformationAreas, &TerrainDeformationScriptFunctions::clearTerrainDeformationAreas},
    {"addTerrainDeformationArea", &ScriptEntry_addTerrainDeformationArea, &TerrainDeformationScriptFunctions::addTerrainDeformationArea},
    {"addTerrainDeformationCircle", &ScriptEntry_addTerrainDeformationCircle, &TerrainDeformationScriptFunctions::addTerrainDeformationCircle},
    {"setTerrainDeformationOutsideAreaBrush", &ScriptEntry_setTerrainDeformationOutsideAreaBrush, &TerrainDeformationScriptFunctions::setTerrainDeformationOutsideAreaBrush},
    {"setTerrainDeformationOutsideAreaConstraints", &ScriptEntry_setTerrainDeformationOutsideAreaConstraints, &TerrainDeformationScriptFunctions::setTerrainDeformationOutsideAreaConstraints},
    {"getTerrainDeformationBlockedAreaMapSize", &ScriptEntry_getTerrainDeformationBlockedAreaMapSize, &TerrainDeformationScriptFunctions::getTerrainDeformationBlockedAreaMapSize},
    {"setTerrainDeformationBlockedAreaMap", &ScriptEntry_setTerrainDeformationBlockedAreaMap, &TerrainDeformationScriptFunctions::setTerrainDeformationBlockedAreaMap},
    {"setTerrainDeformationBlockedAreaMaxDisplacement", &ScriptEntry_setTerrainDeformationBlockedAreaMaxDisplacement, &TerrainDeformationScriptFunctions::setTerrainDeformationBlockedAreaMaxDisplacement},
    {"setTerrainDeformationDynamicObjectCollisionMask", &ScriptEntry_setTerrainDeformationDynamicObjectCollisionMask, &TerrainDeformationScriptFunctions::setTerrainDeformationDynamicObjectCollisionMask},
    {"setTerrainDeformationDynamicObjectMaxDisplacement", &ScriptEntry_setTerrainDeformationDynamicObjectMaxDisplacement, &TerrainDeformationScriptFunctions::setTerrainDeformationDynamicObjectMaxDisplacement},
    {"applyTerrainDeformation", &ScriptEntry_applyTerrainDeformation, &TerrainDeformationScriptFunctions::applyTerrainDeformation},
    {"cancelTerrainDeformation", &ScriptEntry_cancelTerrainDeformation, &TerrainDeformationScriptFunctions::cancelTerrainDeformation},
    {"writeTerrainDeformationBlockedAreas", &ScriptEntry_writeTerrainDeformationBlockedAreas, &TerrainDeformationScriptFunctions::writeTerrainDeformationBlockedAreas},
};

// Noise, collision-box info and environment map
const ScriptFunctionEntry NoiseCollisionBoxInfoAndEnvironmentMap[] = {
    {"getPerlinNoise2D", &ScriptEntry_getPerlinNoise2D, &UtilityScriptFunctions::getPerlinNoise2D},
    {"getAIHelperCollisionBoxInfo", &ScriptEntry_getAIHelperCollisionBoxInfo, &CollisionMapScriptFunctions::getAIHelperCollisionBoxInfo},
    {"setEnvMap", &ScriptEntry_setEnvMap, &SharedRenderStateScriptFunctions::setEnvMap},
};
// The complete list in registration order: 101 steps, made of 80 function areas, 10 constant
// tables and 11 classes, of which 9 have a constructor and are registered. An array defined above
// takes effect only once it has a step here. The first argument is a label for an area but the
// script-visible table name for constants. The objects are const and not constexpr, so C++ does
// not promise that the list is filled while static objects of other source files are being
// initialised; it is meant to be read from running code.
const ScriptInterfaceStep Steps[] = {
    area("Environment", ScriptInterfaceStep::WorldInterface, Environment),
    constants("WeatherFlags", WeatherFlagsConstants),
    constants("ViewerSpacialityFlags", ViewerSpacialityFlagsConstants),
    area("Audio groups and reverb", ScriptInterfaceStep::WorldInterface, AudioGroupsAndReverb),
    constants("Reverb", ReverbConstants),
    area("Screenshots and environment probes", ScriptInterfaceStep::WorldInterface, ScreenshotsAndEnvironmentProbes),
    area("Stats", ScriptInterfaceStep::PlatformFunctions, Stats),
    area("Bit operations", ScriptInterfaceStep::UtilityFunctions, BitOperations),
    area("Rotations", ScriptInterfaceStep::UtilityFunctions, Rotations),
    area("Text utilities and printing", ScriptInterfaceStep::UtilityFunctions, TextUtilitiesAndPrinting),
    area("Text rendering and 2D layers", ScriptInterfaceStep::TextAndDebugDraw, TextRenderingAnd2DLayers),
    constants("RenderText", RenderTextConstants),
    area("On-screen keyboard and help menu", ScriptInterfaceStep::TextAndDebugDraw, OnScreenKeyboardAndHelpMenu),
    area("Availability checks", ScriptInterfaceStep::PlatformFunctions, AvailabilityChecks),
    area("Debug drawing", ScriptInterfaceStep::TextAndDebugDraw, DebugDrawing),
    area("Call stack, tracing and profiling", ScriptInterfaceStep::ProfileAndDebug, CallStackTracingAndProfiling),
    area("Entities", ScriptInterfaceStep::UtilityFunctions, Entities),
    area("Physics and particle simulation, queries and character controllers", ScriptInterfaceStep::WorldInterface, PhysicsAndParticleSimulationQueriesAndCharacterControllers),
    area("Custom shaders", ScriptInterfaceStep::WorldInterface, CustomShaders),
    area("Scene files", ScriptInterfaceStep::WorldInterface, SceneFiles),
    area("XML files", ScriptInterfaceStep::XmlFileObjects, XMLFiles),
    area("Splines", ScriptInterfaceStep::WorldInterface, Splines),
    area("Scene root, cameras and viewport", ScriptInterfaceStep::WorldInterface, SceneRootCamerasAndViewport),
    area("Triggers and physics reports", ScriptInterfaceStep::WorldInterface, TriggersAndPhysicsReports),
    area("Joints and collision pairs", ScriptInterfaceStep::WorldInterface, JointsAndCollisionPairs),
    area("Low-resolution collision handler", ScriptInterfaceStep::WorldInterface, LowResolutionCollisionHandler),
    area("Timers", ScriptInterfaceStep::TimersAndHmd, Timers),
    area("Head-mounted display", ScriptInterfaceStep::TimersAndHmd, HeadMountedDisplay),
    area("Shared shader parameters and culling worlds", ScriptInterfaceStep::WorldInterface, SharedShaderParametersAndCullingWorlds),
    area("Files and digests", ScriptInterfaceStep::UtilityFunctions, FilesAndDigests),
    area("Languages and territory", ScriptInterfaceStep::UtilityFunctions, LanguagesAndTerritory),
    area("Rendering resources", ScriptInterfaceStep::WorldInterface, RenderingResources),
    area("Text search and filter", ScriptInterfaceStep::UtilityFunctions, TextSearchAndFilter),
    area("Web pages", ScriptInterfaceStep::PlatformFunctions, WebPages),
    area("Achievements", ScriptInterfaceStep::PlatformFunctions, Achievements),
    area("User sign-in", ScriptInterfaceStep::PlatformFunctions, UserSignIn),
    area("In-app purchases", ScriptInterfaceStep::PlatformFunctions, InAppPurchases),
    area("Notifications", ScriptInterfaceStep::PlatformFunctions, Notifications),
    area("Mods", ScriptInterfaceStep::ModFunctions, Mods),
    area("Collision maps", ScriptInterfaceStep::WorldInterface, CollisionMaps),
    area("Graphics quality settings", ScriptInterfaceStep::GraphicsSettings, GraphicsQualitySettings),
    area("Lighting, exposure, atmosphere and clouds", ScriptInterfaceStep::GraphicsSettings, LightingExposureAtmosphereAndClouds),
    area("Network time", ScriptInterfaceStep::PlatformFunctions, NetworkTime),
    area("Mesh splitting", ScriptInterfaceStep::WorldInterface, MeshSplitting),
    area("Savegames", ScriptInterfaceStep::SavegameFunctions, Savegames),
    constants("Savegame", SavegameConstants),
    constants("ClassIds", ClassIdsConstants),
    constants("InAppPurchase", InAppPurchaseConstants),
    area("Entity basics", ScriptInterfaceStep::FileObjectsAndEntities, EntityBasics),
    area("XML file access", ScriptInterfaceStep::XmlFileObjects, XMLFileAccess),
    area("File objects", ScriptInterfaceStep::FileObjectsAndEntities, FileObjects),
    constants("FileAccess", FileAccessConstants),
    area("Scene graph and transforms", ScriptInterfaceStep::WorldInterface, SceneGraphAndTransforms),
    area("Rigid-body dynamics", ScriptInterfaceStep::WorldInterface, RigidBodyDynamics),
    area("Vehicles", ScriptInterfaceStep::WorldInterface, Vehicles),
    area("Rigid-body setup", ScriptInterfaceStep::WorldInterface, RigidBodySetup),
    area("Character sets", ScriptInterfaceStep::WorldInterface, CharacterSets),
    area("Object masks, clip distances and visibility", ScriptInterfaceStep::WorldInterface, ObjectMasksClipDistancesAndVisibility),
    area("Lights", ScriptInterfaceStep::WorldInterface, Lights),
    area("Cameras", ScriptInterfaceStep::WorldInterface, Cameras),
    area("Shapes and materials", ScriptInterfaceStep::WorldInterface, ShapesAndMaterials),
    area("Fill planes", ScriptInterfaceStep::WorldInterface, FillPlanes),
    area("Material maps", ScriptInterfaceStep::WorldInterface, MaterialMaps),
    scriptClass(TensionBeltGeometryConstructorClass),
    scriptClass(TextureArrayConstructorClass),
    area("Audio sources", ScriptInterfaceStep::WorldInterface, AudioSources),
    area("Density maps", ScriptInterfaceStep::WorldInterface, DensityMaps),
    area("Terrain detail", ScriptInterfaceStep::WorldInterface, TerrainDetail),
    scriptClass(TerrainDetailDistanceConstructorClass),
    area("Terrain detail updater", ScriptInterfaceStep::WorldInterface, TerrainDetailUpdater),
    area("Foliage", ScriptInterfaceStep::WorldInterface, Foliage),
    scriptClass(FoliageTransformGroupConstructorClass),
    area("Field crops", ScriptInterfaceStep::WorldInterface, FieldCrops),
    scriptClass(FieldCropsUpdaterConstructorClass),
    scriptClass(FieldCropsQueryClass),
    area("Density-map heights", ScriptInterfaceStep::WorldInterface, DensityMapHeights),
    area("Terrain", ScriptInterfaceStep::WorldInterface, Terrain),
    area("Animation tracks", ScriptInterfaceStep::WorldInterface, AnimationTracks),
    area("Conditional animation", ScriptInterfaceStep::WorldInterface, ConditionalAnimation),
    area("Overlays", ScriptInterfaceStep::WorldInterface, Overlays),
    area("Density-map visualization overlay", ScriptInterfaceStep::WorldInterface, DensityMapVisualizationOverlay),
    area("Samples", ScriptInterfaceStep::WorldInterface, Samples),
    area("Sound player and ambient sound", ScriptInterfaceStep::WorldInterface, SoundPlayerAndAmbientSound),
    area("Particle systems", ScriptInterfaceStep::WorldInterface, ParticleSystems),
    area("Precipitation", ScriptInterfaceStep::WorldInterface, Precipitation),
    scriptClass(IKChainClass),
    scriptClass(JointConstructorClass),
    area("Navigation", ScriptInterfaceStep::WorldInterface, Navigation),
    area("Animal husbandry", ScriptInterfaceStep::WorldInterface, AnimalHusbandry),
    area("Companion animals", ScriptInterfaceStep::WorldInterface, CompanionAnimals),
    area("Tyre tracks", ScriptInterfaceStep::WorldInterface, TyreTracks),
    area("Foliage bending", ScriptInterfaceStep::WorldInterface, FoliageBending),
    area("Bit-vector maps", ScriptInterfaceStep::WorldInterface, BitVectorMaps),
    scriptClass(DensityMapFilterClass),
    scriptClass(DensityMapModifierClass),
    scriptClass(DensityMapMultiModifierClass),
    area("Traffic and pedestrians", ScriptInterfaceStep::WorldInterface, TrafficAndPedestrians),
    area("Terrain deformation", ScriptInterfaceStep::WorldInterface, TerrainDeformation),
    area("Noise, collision-box info and environment map", ScriptInterfaceStep::UtilityAndWorld, NoiseCollisionBoxInfoAndEnvironmentMap),
    constants("SaveGameResolvePolicy", SaveGameResolvePolicyConstants),
    constants("UploadState", UploadStateConstants),
};

// The operations as the script system carries them out.
class ScriptSystemRegistrar : public ScriptInterfaceList::Registrar
{
public:
    // Marked explicit so that a LuaScriptSystem is not turned into a registrar by accident in a
    // call. It takes a reference, which puts the null check on the caller: registerScriptFunctions
    // tests the pointer before it makes the object.
    explicit ScriptSystemRegistrar(LuaScriptSystem& system) : m_system(system) {}
    // Binds a global function. registerArea is the caller, once per row that has a native
    // function. There is no result, so the walk over the steps cannot learn whether a registration
    // failed and goes on either way.
    void registerFunction(LuaScriptSystem::NativeFunction function, const char* name) override
    {
        // The script system takes the function first and the name second, the reverse of the table
        // rows, which start with the name. The types differ, so a swap does not compile.
        m_system.registerFunction(function, name);
    }
    // Creates the class that the following beginTable refers to. Both callers pass null as the
    // base class. Constant tables also pass null for the constructor and the collector function,
    // while script classes pass those of their entry.
    void registerClass(const char* name, const char* baseClassName, LuaScriptSystem::NativeFunction constructor,
                       LuaScriptSystem::NativeFunction gcFunction) override
    {
        // Constructor and collector function have one type, so their order is not checked by the
        // compiler and has to match the parameter list above. The nulls from registerConstants are
        // handed on as they are.
        m_system.registerClass(name, baseClassName, constructor, gcFunction);
    }
    // Opens the named table. registerMethod and the two constant functions carry no table name, so
    // where their entries go depends on the table opened last. Both callers pass the name they
    // have just given to registerClass.
    void beginTable(const char* name) override { m_system.beginTable(name); }
    // Adds a function to the open table, in contrast to registerFunction, which is for global
    // names. It has to be called between beginTable and endTable; registerClassStep is the caller
    // and keeps to that.
    void registerMethod(LuaScriptSystem::NativeFunction function, const char* name) override
    {
        // Same argument order as for global functions. The call is so alike that the choice
        // between the two is easily missed: registering a method with registerFunction would
        // compile and put a name such as finalize among the global functions, where four
        // registered classes would compete for it.
        m_system.registerMethod(function, name);
    }
    // Takes the value first and the name second. The float version below has them the other way
    // round, so a call cannot be copied from one to the other without swapping its arguments.
    void registerIntConstant(int32_t value, const char* name) override { m_system.registerIntConstant(value, name); }
    // The value stays a float up to this point. Widening to the script's number type happens
    // further on, which is why a script sees the single-precision value of 1.1 and not the double
    // nearest to it.
    void registerFloatConstant(const char* name, float value) override
    {
        // Name first here, as in the script system's own function. Because a string and a number
        // do not convert into each other, mixing up the two orders is caught at compile time.
        m_system.registerFloatConstant(name, value);
    }
    // Closes the table opened by beginTable. The helpers open one table at a time and close it
    // before they return, so tables are not nested by this file and the next step starts with none
    // left open.
    void endTable() override { m_system.endTable(); }

private:
    // A reference, so the registrar neither owns nor deletes the script system, which must outlive
    // it. In registerScriptFunctions the registrar is a local variable that ends with the call, so
    // this is met as long as the system stays alive during registration.
    LuaScriptSystem& m_system;
};

// Handles a step of kind FunctionArea by registering its rows as global functions, in array order.
// Name and owner of the step are not used. No class or table is opened, since these names are
// called directly by scripts. The Overlays area shows the effect of the null check: it has 22
// rows, five of them video functions with a name only, so 17 functions are registered.
void registerArea(ScriptInterfaceList::Registrar& registrar, const ScriptInterfaceStep& step)
{
    // The count comes from the array's own length, so the loop stays inside the rows. Hand-made
    // steps that are passed in from elsewhere have to keep count and array in agreement
    // themselves, because nothing here can check it.
    for (uint32_t i = 0; i < step.count; ++i) {
        // By reference, as the rows are constant and need no copy. The row also holds a pointer to
        // the function's declaration, which is not read here; registration needs the entry and the
        // name alone.
        const ScriptFunctionEntry& function = step.functions[i];
        // A row written as just a name, such as {"makeSplittable"}, leaves the remaining fields to
        // their defaults, and a null entry means there is nothing to call. Skipping it leaves the
        // name out of this registration, so a script that calls it without another definition gets
        // Lua's error for calling nil. Areas such as mesh splitting or navigation consist of such
        // rows alone and register nothing. The name string is what scripts call, and it may differ
        // from the C++ name: "delete" goes with the declaration deleteEntity, since delete is a
        // keyword in C++.
        if (function.entry != nullptr)
            registrar.registerFunction(function.entry, function.name);
    }
}

// Handles a step of kind ConstantTable. A constant table is set up as a class with no base,
// constructor or collector function, and then filled between beginTable and endTable. For
// "FileAccess" the calls are registerClass, beginTable, WRITE with 0, READ with 1, endTable. There
// is no null check as in the other two helpers, because a constant has a value in any case.
void registerConstants(ScriptInterfaceList::Registrar& registrar, const ScriptInterfaceStep& step)
{
    // The three nulls stand for base class, constructor and collector function. Without a
    // constructor the table only serves to look up names such as Savegame.ERROR_OK; this helper
    // does not give scripts a way to create an object from it.
    registrar.registerClass(step.name, nullptr, nullptr, nullptr);
    // Uses the same name as the line before, so the constants go into the class just made. Passing
    // a different name would split the two calls between two tables.
    registrar.beginTable(step.name);
    // Rows are registered in the order of the array. Names within one table have to be distinct
    // for scripts to reach them both; equal values are fine, as RenderText shows with ALIGN_LEFT
    // and VERTICAL_ALIGN_BASELINE, which are both 0.
    for (uint32_t i = 0; i < step.count; ++i) {
        // A row has room for both kinds of value, of which one is meaningful. Reading the other
        // does not fail, it just gives the zero that the builder put there.
        const ScriptConstant& constant = step.constants[i];
        // RenderText is the table that needs this test, as it mixes both kinds: seven whole
        // numbers go through the second branch and DEFAULT_LINE_HEIGHT_SCALE goes through the
        // first. Note the opposite order of arguments in the two calls.
        if (constant.isFloat)
            registrar.registerFloatConstant(constant.name, constant.floatValue);
        else
            registrar.registerIntConstant(constant.intValue, constant.name);
    }
    // Reached on every path, as the loop has no early exit. A return added inside the loop would
    // leave this table open, and the next step's methods or constants could end up in it.
    registrar.endTable();
}

// Handles a step of kind ScriptClass. It registers the class with its constructor and finalizer,
// opens its table, and adds the methods that have a native function, preparing each one's
// declaration first. It takes the entry and not the step, since it needs the two functions that
// the step itself does not carry. For TextureArrayConstructor the result is one class with two
// methods.
void registerClassStep(ScriptInterfaceList::Registrar& registrar, const ScriptClassEntry& entry)
{
    // The null constructor marks a class that is listed by name only, here
    // TensionBeltGeometryConstructor and IKChain. The test has to come before registerClass:
    // otherwise scripts would find a table with the class's name and no constructor in it, and a
    // check for the table's existence would give the wrong answer. Methods are skipped along with
    // the class, even if some of them were bound.
    if (entry.constructor == nullptr)
        return;
    // The null is the base class; none of the script classes in this list derives from another.
    // The finalizer goes in as the collector function, so it is tied to the class when the class
    // is made and not added later as a method.
    registrar.registerClass(entry.name, nullptr, entry.constructor, entry.finalizer);
    // Opened after the class is registered and before the first method, the same order as in
    // registerConstants. From here to endTable, registerMethod adds to this class, which is what
    // lets several classes have a method called finalize.
    registrar.beginTable(entry.name);
    // numMethods counts the names, bound or not, so it can be larger than the number of
    // registerMethod calls.
    for (uint32_t i = 0; i < entry.numMethods; ++i) {
        // A method row holds the name, the native function and a function that prepares the
        // declaration. That third field is where it differs from a row of an area, which points at
        // a finished declaration.
        const ScriptMethodEntry& method = entry.methods[i];
        // A class can be registered while some of its methods are listed by name only; those are
        // passed over one by one and the rest are still added. It uses continue and not return,
        // because leaving the function here would skip endTable.
        if (method.entry == nullptr)
            continue;
        // The call comes before the method is registered, so the declaration is ready by the time
        // a script can reach the method. Rows may leave the function out, hence the null check.
        // Methods without a native function do not get here, so nothing is prepared for them.
        // Global functions need no such step, as their rows point at a declaration object.
        if (method.prepareDeclaration != nullptr)
            method.prepareDeclaration();
        // Goes into the table opened above; the class name does not appear in the call. Function
        // and name come from the same row, and the compiler cannot tell whether they belong
        // together, so a wrong pairing in the array shows up only when a script calls the method.
        registrar.registerMethod(method.entry, method.name);
    }
    // Balances beginTable on the one path that opened the table; the early return for a class
    // without constructor comes before the table is opened and needs no counterpart.
    registrar.endTable();
}
} // namespace

// Gives read access to the whole list without registering anything, for code that wants to show or
// check what the interface contains. It also includes the names that registration passes over, so
// presence in this list does not mean that a script can call the function; for that the row's
// entry must not be null.
std::span<const ScriptInterfaceStep> ScriptInterfaceList::getSteps()
{
    // The array converts to a span that carries its length, 101 at present. The span owns nothing,
    // but Steps lives for the whole program, so callers may keep it and must not free it. The
    // pointers inside the steps lead to arrays with the same lifetime.
    return Steps;
}

// Turns the owner of a step into readable text. The results are string literals, so the pointer
// stays valid for the whole program and must not be freed. The texts describe who provides the
// functions and are not names that scripts use. The function covers more owners than Steps
// contains, because steps may also come from the tables that callers pass to registerSteps or
// registerScriptFunctions.
const char* ScriptInterfaceList::getOwnerName(ScriptInterfaceStep::Owner owner)
{
    // There is no default branch, which lets compilers that check switches over enums warn when a
    // new owner is added without a text. A default would silence that warning.
    switch (owner) {
    // The owner that the constants builder sets, so it goes with the ten constant tables. The
    // builders for areas and classes lead to other owners.
    case ScriptInterfaceStep::None:
        return "";
    // Goes with seven areas in Steps: bit operations, rotations, text utilities and printing,
    // entities, files and digests, languages and territory, and text search and filter. Their
    // declarations come from one namespace, UtilityScriptFunctions.
    case ScriptInterfaceStep::UtilityFunctions:
        return "utility functions";
    // Covers three areas: text rendering and 2D layers, the on-screen keyboard and help menu, and
    // debug drawing. The text names all of these groups because one set of functions provides
    // them. The RenderText constants that belong to this subject still have the owner None.
    case ScriptInterfaceStep::TextAndDebugDraw:
        return "text rendering, 2D layer, on-screen keyboard and debug draw";
    // The owner of eight areas: stats, availability checks, web pages, achievements, user sign-in,
    // in-app purchases, notifications and network time. They are spread over the list and not
    // grouped, so searching for the owner is the way to find them together.
    case ScriptInterfaceStep::PlatformFunctions:
        return "platform functions";
    // Goes with the single area "Mods" and its 28 functions. The mod availability checks are not
    // among them; getModDownloadAvailability and getModUseAvailability belong to the platform
    // functions.
    case ScriptInterfaceStep::ModFunctions:
        return "mod functions";
    // Goes with the one area for call stack, tracing and profiling. Debug drawing has a different
    // owner, TextAndDebugDraw, although the word debug appears in both.
    case ScriptInterfaceStep::ProfileAndDebug:
        return "script profile and debug functions";
    // Covers two areas that stand far apart in Steps: "XML files" creates and loads files, and
    // "XML file access" reads, changes and saves them. Both take their declarations from
    // XMLFileScriptFunctions.
    case ScriptInterfaceStep::XmlFileObjects:
        return "XML file objects";
    // Covers "Entity basics" and "File objects", which have the area for XML file access between
    // them. The function entityExists is not included; it is a utility function in an area of its
    // own.
    case ScriptInterfaceStep::FileObjectsAndEntities:
        return "file objects and generic entity functions";
    // Goes with the area "Savegames" and its 19 functions. The three constant tables about
    // savegames, for error codes, resolve policies and upload states, are steps of their own
    // without an owner.
    case ScriptInterfaceStep::SavegameFunctions:
        return "savegame functions";
    // Covers two areas: the quality settings, and lighting, exposure, atmosphere and clouds. Some
    // related names are found elsewhere, for example setShadowFocusBox, which is a scene root
    // function of the world script interface, while setHasShadowFocusBox belongs here.
    case ScriptInterfaceStep::GraphicsSettings:
        return "graphics settings functions";
    // Timers and head-mounted display are separate areas in the list, but both are declared in
    // TimerScriptFunctions, so they share this owner.
    case ScriptInterfaceStep::TimersAndHmd:
        return "timer and head-mounted-display functions";
    // Made for a mixed area: the one for noise, collision-box info and environment map takes one
    // function from the utility functions and two from namespaces that serve the world interface.
    // A step has a single owner field, so the mixture needs a value of its own instead of two
    // owners.
    case ScriptInterfaceStep::UtilityAndWorld:
        return "utility functions and the world script interface";
    // The most frequent owner in Steps. The scriptClass builder sets it without being told, so the
    // eleven classes have it too, including the two that are not registered.
    case ScriptInterfaceStep::WorldInterface:
        return "world script interface";
    // No step in this file's list has this owner, and the same goes for the seven cases after it.
    // They give a text to steps from other tables, which reach the same registration code through
    // the overloads that take a span.
    case ScriptInterfaceStep::ScreenModesAndSettings:
        return "screen-mode and user-settings functions";
    case ScriptInterfaceStep::EngineControl:
        return "engine-control functions";
    // Not the same as TimersAndHmd, although both have to do with a headset: isUsingHmd and
    // getHmdYaw are listed under the timer functions in Steps.
    case ScriptInterfaceStep::InputAndHeadTracking:
        return "input-device and head-tracking functions";
    // Distinct from FileObjectsAndEntities, which owns createFile and fileWrite, and from the
    // utility functions, which own getFiles and the digests. The owner follows the group of
    // functions that provides a name, not the subject of the name.
    case ScriptInterfaceStep::FilesAndDirectories:
        return "file and directory functions";
    case ScriptInterfaceStep::SystemInformation:
        return "system, device and user information functions";
    // Intervals are meant here, while the callback timers addTimer and removeTimer belong to
    // TimersAndHmd.
    case ScriptInterfaceStep::DatesAndTimers:
        return "date, time and interval-timer functions";
    case ScriptInterfaceStep::ConsoleCommands:
        return "script console commands";
    case ScriptInterfaceStep::StorePresenceAndAds:
        return "store, presence and advertising functions";
    }
    // Reached for a value that no case lists, for instance an integer cast to the enum or a new
    // owner without a text. The function then still returns a valid pointer, so callers do not
    // have to check for null.
    return "";
}

// Registers this file's own list with the running script system. It hands everything to the
// overload with a span, including the check that a script system exists, so it may be called
// without one and then does nothing.
void ScriptInterfaceList::registerScriptFunctions()
{
    // The array turns into a span here, which selects the overload with a parameter; this is not a
    // call of the function to itself.
    registerScriptFunctions(Steps);
}

// Walks this file's list with a registrar supplied by the caller. No script system is needed, so
// the same sequence of operations can be recorded, counted or printed by another Registrar. What
// it receives is exactly what the script system would get, with name-only entries already left
// out.
void ScriptInterfaceList::registerSteps(Registrar& registrar)
{
    // Picks the overload with two parameters and leaves the order to it, so both ways into
    // registration treat the steps alike.
    registerSteps(registrar, Steps);
}

// Registers a list given by the caller, which need not be the one in this file. The steps are used
// during the call; whether the strings and functions they point to are needed longer depends on
// the script system, so tables with static lifetime like those above are the pattern to follow.
void ScriptInterfaceList::registerScriptFunctions(std::span<const ScriptInterfaceStep> steps)
{
    // Fetched on each call and not stored, so a script system that is created or replaced later is
    // picked up by the next call.
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    // Without a script system nothing is registered, and the caller is not told. The steps are not
    // remembered either: a call that comes too early has to be repeated once the system exists, or
    // scripts will find none of these names.
    if (system == nullptr)
        return;
    // Dereferencing is all right here because the null case has returned. The adapter lives on the
    // stack and holds just a reference, so making one for each call costs next to nothing.
    ScriptSystemRegistrar registrar(*system);
    // The adapter is passed as a plain Registrar, so registerSteps does not know that a real
    // script system is behind it. Work that is special to the Lua system belongs in the adapter
    // and not in the loop.
    registerSteps(registrar, steps);
}

// The heart of registration, to which the other overloads lead. It goes through the steps in order
// and sends each to the helper for its kind. It has no state of its own and keeps no record of
// what was registered, so calling it twice with the same list issues all the operations twice.
void ScriptInterfaceList::registerSteps(Registrar& registrar, std::span<const ScriptInterfaceStep> steps)
{
    // The steps are taken by reference and left unchanged. An empty span makes no calls at all.
    // There is no way out of the loop in the middle, so a step that registers nothing does not
    // stop those after it.
    for (const ScriptInterfaceStep& step : steps) {
        // The kind decides which of the three pointers in the step is valid. There is no default
        // branch, so a step with a kind not listed here is passed over without a message; a new
        // kind needs a case of its own.
        switch (step.kind) {
        // Follows the functions pointer, which the area builder sets. A hand-made step of this
        // kind with a count above zero must have it set as well, since registerArea reads the
        // first row without a check.
        case ScriptInterfaceStep::FunctionArea:
            registerArea(registrar, step);
            break;
        // Follows the constants pointer. It is the one kind for which the step's own name reaches
        // the registrar, as both the class name and the table name.
        case ScriptInterfaceStep::ConstantTable:
            registerConstants(registrar, step);
            break;
        // The name after "ScriptInterfaceStep::" is the enum value, while step.scriptClass on the
        // next line is the pointer to the class entry; they differ in the first letter only.
        case ScriptInterfaceStep::ScriptClass:
            // Follows the pointer without a null check. The scriptClass builder fills it with the
            // address of an entry, and the other two builders, which leave it null, set other
            // kinds and do not come here. Steps built by hand have to keep this pairing of kind
            // and pointer. The name and count copied into the step are not passed on; the helper
            // reads them from the entry.
            registerClassStep(registrar, *step.scriptClass);
            break;
        }
    }
}
