// Scripts call the world functions with whatever values they hold. Each input line names a
// function and up to 16 arguments from a small vocabulary (nil, booleans, 0, -1, 2^31, NaN,
// infinities, 1e30, strings, tables, float arrays of 0 to 40 entries, the ids of small scenes
// loaded from scene files, of an image, a render and a video overlay, JointConstructor
// objects, live, collected or foreign, and of a sample, an audio node, a stream and a sound
// player with its files, and the density-map field of DensityScriptFixture.h with a bit-vector
// map and the density-map and field-crops objects, live, collected and foreign); every call goes through pcall, then a frame is
// culled and drawn on the recording device. Nothing may raise past pcall, the bodies stay
// finite, and once the streamed loads are cancelled and the physics callbacks removed the
// registry holds what it held before the input.
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilPNG.h"
#include "base/audio/IAudioDevice.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/thread/SaveHelperQueue.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/thread/SaveHelperQueue.h"
#include "engine/app/EngineManager.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/render/Overlay.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderView.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MStreamingManager.h"
#include "engine/script/WorldScriptContext.h"
#include "engine/sound/SampleChunk.h"
#include "engine/terrain/DensityMapHeightUpdater.h"
#include "engine/terrain/TerrainDeformation.h"
#include "engine/terrain/TerrainSceneElements.h"
#include "engine/terrain/FieldCropsUpdater.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/DensityScriptFixture.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/SampleCache.h"
#include "tests/support/WorldScriptFixture.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The functions of the scene graph, transforms, scene files, lights, cameras, the scene root
// and projection, shared render state, shapes, materials and texture arrays, captures, and delete.
const char* const Functions[] = {
    "getParent", "link", "unlink", "getNumOfChildren", "getChildAt", "getChild", "getChildIndex",
    "setCullOverride", "getCullOverride", "createTransformGroup", "setTranslation", "getTranslation",
    "setWorldTranslation", "getWorldTranslation", "localToWorld", "localDirectionToWorld", "localRotationToWorld",
    "worldToLocal", "worldDirectionToLocal", "worldRotationToLocal", "localToLocal", "localDirectionToLocal",
    "localRotationToLocal", "rotateAboutLocalAxis", "calcDistanceFrom", "calcDistanceSquaredFrom", "setRotation",
    "getRotation", "setWorldRotation", "getWorldRotation", "setQuaternion", "getQuaternion", "setWorldQuaternion",
    "getWorldQuaternion", "setDirection", "setScale", "getScale", "setVisibility", "getVisibility",
    "getEffectiveVisibility", "clone", "getUserAttribute", "setUserAttribute", "addReplacedCustomShader",
    "loadU3MFile", "streamU3MFile", "setStreamLowPriorityU3MFiles", "cancelAllStreamedU3MFiles", "delete",
    "createLightSource", "setLightColor", "getLightColor", "setLightRange", "getLightRange", "setLightShadowMap",
    "setUseLightScattering", "getUseLightScattering", "setLightScatteringDirection", "getLightScatteringDirection",
    "setLightScatteringColor", "createCamera", "setFovY", "getFovY", "setNearClip", "getNearClip", "setFarClip",
    "getFarClip", "setProjectionOffset", "getProjectionOffset", "aimCamera", "getIsOrthographic",
    "setIsOrthographic", "getOrthographicHeight", "setOrthographicHeight", "projectToCamera", "setRootNode",
    "getRootNode", "setCamera", "getCamera", "setShadowFocusBox", "setViewport", "project", "unProject",
    "setSharedShaderParameter", "setAudioCullingWorldProperties", "setLightCullingWorldProperties",
    "setShapeCullingWorldProperties", "cleanUpRenderingResources", "setEnvMap", "getGeometry", "setShaderParameter",
    "getShaderParameter", "getHasShaderParameter", "setReflectionMapObjectMasks", "setReflectionMapScaling",
    "getNumMaterials", "getMaterial", "setMaterial", "getSplitType", "setMaterialDiffuseMap", "setMaterialNormalMap",
    // The captures, their file names moved into the fixture folder by the prelude.
    "saveScreenshot", "renderScreenshot", "render360Screenshot", "renderEnvProbe",
    // A helper of the prelude: a TextureArrayConstructor with the arguments as layers, finalised.
    "textureArray",
    // The overlays; the prelude makes one of each kind.
    "setOverlayColor", "setOverlayUVs", "setOverlayLayer", "setOverlayRotation", "renderOverlay", "createImageOverlay",
    "createImageOverlayWithTexture", "createWebImageOverlay", "flushWebCache", "createVideoOverlay", "playVideoOverlay",
    "stopVideoOverlay", "isVideoOverlayPlaying", "createRenderOverlay", "updateRenderOverlay", "setRenderOverlayCamera",
    "setRenderOverlayAspectRatio",
    // The density-map visualization overlay; the prelude makes one.
    "createDensityMapVisualizationOverlay", "resetDensityMapVisualizationOverlay",
    "setDensityMapVisualizationOverlayTypeColor", "setDensityMapVisualizationOverlayGrowthStateColor",
    "setDensityMapVisualizationOverlayTypedStateColor", "setDensityMapVisualizationOverlayStateColor",
    "setDensityMapVisualizationOverlayStateBorderColor", "generateDensityMapVisualizationOverlay",
    "getIsDensityMapVisualizationOverlayReady", "setDensityMapVisualizationOverlayUpdateTimeLimit",
    // The physics queries, switches, step times and character controllers.
    "flushPhysicsCaches", "raycastAll", "raycastClosest", "overlapSphere", "overlapBox", "simulateParticleSystems",
    "simulatePhysics", "extraUpdatePhysics", "simulatePhysicsTimeScale", "createCCT", "moveCCT", "removeCCT",
    "getCCTCollisionFlags", "setCCTPosition", "getPhysicsDt", "getPhysicsDtUnclamped", "getPhysicsDtNonInterpolated",
    "getPhysicsUpdateIndex", "getIsPhysicsUpdateIndexSimulated",
    // The rigid-body functions.
    "addForce", "addImpulse", "addTorque", "addTorqueImpulse", "getLinearVelocity", "getLocalLinearVelocity",
    "setLinearVelocity", "getAngularVelocity", "setAngularVelocity", "getVelocityAtWorldPos", "getVelocityAtLocalPos",
    "getIsSleeping", "setRigidBodyType", "getRigidBodyType", "setIsCompound", "getIsCompound", "setIsCompoundChild",
    "getIsCompoundChild", "addToPhysics", "removeFromPhysics", "setCollisionMask", "getCollisionMask",
    "getCenterOfMass", "setCenterOfMass", "setSolverIterationCount", "setMass", "getMass", "getDensity", "getVolume",
    "getLinearDamping", "setLinearDamping", "getAngularDamping", "setAngularDamping", "setFrictionVelocity",
    // The vehicles.
    "addVehicleLink", "createWheelShape", "setWheelShapeProps", "setWheelShapeTireFriction", "setWheelShapeForcePoint",
    "setWheelShapeDirection", "setWheelShapeWidth", "setWheelShapeAutoHoldBrakeForce", "setWheelShapeSteeringCenter",
    "computeWheelShapeTireForces", "getWheelShapeAxleSpeed", "getWheelShapeContactObject",
    "getWheelShapeContactPoint", "getWheelShapeContactNormal", "getWheelShapeContactForce", "getWheelShapePosition",
    "getWheelShapeSlip", "addDifferential", "updateDifferential", "removeAllDifferentials", "controlVehicle",
    "setMotorProperties", "getMotorRotationSpeed", "getMotorTorque",
    // The physics callbacks, joint changes, pair collisions and the low-resolution handler.
    "addTrigger", "removeTrigger", "getNumOfTriggers", "addWakeUpReport", "removeWakeUpReport",
    "getNumOfWakeUpReports", "addContactReport", "removeContactReport", "getNumOfContactReports",
    "addJointBreakReport", "removeJointBreakReport", "removeJoint", "setJointRotationLimit",
    "setJointRotationLimitSpring", "setJointRotationLimitForceLimit", "setJointTranslationLimit",
    "setJointTranslationLimitSpring", "setJointTranslationLimitForceLimit", "setJointFrame", "setJointPosition",
    "setJointDrive", "setPairCollision", "createLowResCollisionHandler", "destroyLowResCollisionHandler",
    "setLowResCollisionHandlerTerrainRootNode",
    // Helpers of the prelude: a JointConstructor method on any self, a new constructor in JC2
    // and the collection of the one there.
    "jointMethod", "newJoint", "collectJoint",
    // A helper of the harness: one physics frame of the engine's cycle, waited for.
    "physicsFrame",
    // The environment, audio groups and reverb, audio nodes, samples, streamed samples and the
    // sound player.
    "setEnvironmentModifier", "setAudioGroupVolume", "setAudioGroupFrequencyFilter", "createReverbEffect",
    "createAudioSource", "getAudioSourceSample", "getAudioSourceRange", "setAudioSourceRange",
    "getAudioSourceInnerRange", "setAudioSourceInnerRange", "getAudioSourceAutoPlay", "setAudioSourceAutoPlay",
    "getAudioSourceTickInaudible", "setAudioSourceTickInaudible", "createStreamedSample", "loadStreamedSample",
    "playStreamedSample", "pauseStreamedSample", "resumeStreamedSample", "stopStreamedSample",
    "setStreamedSampleVolume", "getStreamedSampleVolume", "setStreamedSampleGroup", "createSample", "loadSample",
    "playSample", "stopSample", "setSamplePitch", "getSamplePitch", "setSampleVolume", "getSampleVolume",
    "getSampleDuration", "setSampleVelocity", "getSampleVelocity", "getSamplePlayOffset", "getSamplePlayTimeLeft",
    "isSamplePlaying", "setSampleFrequencyFilter", "setSampleGroup", "createSoundPlayer", "isSoundPlayerLoaded",
    "showSoundPlayerContentRatingWarning", "playSoundPlayer", "isSoundPlayerPlaying", "pauseSoundPlayer",
    "getNumSoundPlayerChannels", "setSoundPlayerChannel", "getSoundPlayerChannelName",
    "getIsSoundPlayerChannelStreamed", "getNumSoundPlayerItems", "setSoundPlayerItem", "getSoundPlayerItemName",
    "loadAmbientSound", "unloadAmbientSound", "addAmbientSample", "removeAllAmbientSamples", "setEnableAmbientSound",
    "updateAmbientSound",
    // The foliage bending system and its rectangles; the prelude makes one (fbs).
    "createFoliageBendingSystem", "createFoliageBendingRectangle", "destroyFoliageBendingObject",
    // The terrain, its detail layers and updaters, foliage, deformation and collision maps;
    // the prelude loads a terrain (terr) with a detail layer (det) and makes a deformation
    // (dfm), an updater (upd) and a distance table (DDC); distMethod calls its methods.
    "getTerrainNumOfLayers", "getTerrainLayerName", "getTerrainLayerNumOfSubLayers", "getTerrainLayerSubLayer",
    "createTerrainLayerTexture", "getTerrainLayerAtWorldPos", "setTerrainLayerAtWorldPos",
    "getTerrainHeightAtWorldPos", "setTerrainHeightAtWorldPos", "getTerrainNormalAtWorldPos",
    "getTerrainAttributesAtWorldPos", "getTerrainLodBlendDistances", "getTerrainLodBlendDynamicDistances",
    "setTerrainLodBlendDistances", "setTerrainLodBlendDynamicDistances", "getTerrainLodTypeMapFilename",
    "getTerrainLodNormalMapFilename", "getTerrainHeightMapFilename", "prepareSaveTerrainHeightMap",
    "savePreparedTerrainHeightMap", "prepareSaveTerrainLodTypeMap", "savePreparedTerrainLodTypeMap",
    "getTerrainDetailByName", "setFoliageBendingSystem", "getTerrainSize", "getTerrainDetailNumChannels",
    "getTerrainDetailTypeIndex", "getTerrainDetailViewDistance", "getTerrainDetailName", "createTerrainDetailUpdater",
    "setUpdateCycleTime", "setUpdateDeltaValue", "setUpdateMaskFromInfoLayer", "setUpdateMask",
    "setUpdateMinMaxValue", "getFoliageViewDistance", "createTerrainDeformation", "enableTerrainDeformationMode",
    "enableTerrainDeformationSmoothingMode", "enableTerrainDeformationPaintingMode",
    "setTerrainDeformationSmoothingAmount", "clearTerrainDeformationAreas", "addTerrainDeformationArea",
    "addTerrainDeformationCircle", "setTerrainDeformationOutsideAreaBrush",
    "setTerrainDeformationOutsideAreaConstraints", "getTerrainDeformationBlockedAreaMapSize",
    "setTerrainDeformationBlockedAreaMap", "setTerrainDeformationBlockedAreaMaxDisplacement",
    "setTerrainDeformationDynamicObjectCollisionMask", "setTerrainDeformationDynamicObjectMaxDisplacement",
    "applyTerrainDeformation", "cancelTerrainDeformation", "writeTerrainDeformationBlockedAreas",
    "updateTerrainCollisionMap", "updatePlacementCollisionMap", "getAIHelperCollisionBoxInfo", "distMethod",
    "newDist",
    // The density-map queries, the bit-vector maps and the field crops; helpers of the prelude:
    // a method of a density-map or field-crops class, chosen by its index in the sorted method
    // names, on any self, a new modifier in DM2 and the collection of the one there.
    "getDensityAtWorldPos", "getDensityHeightAtWorldPos", "getDensityNormalAtWorldPos", "getDensityRegion",
    "getDensityRegionWorld", "saveDensityMapToFile", "prepareSaveDensityMapToFile", "savePreparedDensityMapToFile",
    "getDensityMapFilename", "getDensityMapSize", "getDensityMapHeightFirstChannel", "getDensityMapHeightNumChannels",
    "getDensityMapMaxHeight", "createBitVectorMap", "loadBitVectorMapNew", "loadBitVectorMapFromFile",
    "saveBitVectorMapToFile", "prepareSaveBitVectorMapToFile", "savePreparedBitVectorMapToFile",
    "getBitVectorMapPoint", "getBitVectorMapParallelogram", "setBitVectorMapParallelogram", "getBitVectorMapSize",
    "getBitVectorMapNumChannels", "setCropsEnableGrowth", "setCropsIgnoreDensityChanges",
    "setCropsMaxNumCellsPerFrame", "setCropsGrowthMask", "saveCropsGrowthStateToFile", "loadCropsGrowthStateFromFile",
    "getCropsGrowthStateTime", "setCropsGrowthStateTime", "setCropsNumGrowthStates", "setCropsGrowthNextState",
    "getCropsGrowthNextState", "classMethod", "classNew", "newDensity", "collectDensity", "growCrops",
    // The height updater of the prelude (hh) on the layer "heaps".
    "createDensityMapHeightUpdater", "setDensityMapHeightTypeProperties", "initDensityMapHeightTypeProperties",
    "setDensityMapHeightCollisionMap", "getDensityMapHeightTypeAtWorldPos", "getDensityMapHeightTypeAtWorldLine",
    "addDensityMapHeightAtWorldPos", "addDensityMapHeightAtWorldLine", "smoothDensityMapHeightAtWorldPos",
    "addDensityMapHeightOcclusionArea", "getDensityMapCollisionHeightAtWorldPos",
    // Foliage type descriptions: foliageMethod calls a method on any self, newFoliage replaces
    // FTG2 and collectFoliage lets it be collected.
    "foliageMethod", "newFoliage", "collectFoliage",
};

// Word of the input, Lua text of the value.
const char* const Values[][2] = {
    {"nil", "nil"},       {"true", "true"},         {"false", "false"},    {"0", "0"},
    {"-1", "-1"},         {"big", "2^31"},          {"nan", "(0/0)"},      {"inf", "(1/0)"},
    {"-inf", "(-1/0)"},   {"huge", "1e30"},         {"half", "0.5"},       {"str", "'wheel'"},
    {"Integer", "'Integer'"}, {"Float", "'Float'"}, {"String", "'String'"}, {"Boolean", "'Boolean'"},
    {"cb", "'done'"},     {"table", "{}"},          {"args", "{tag = 1}"}, {"p", "p"},
    {"a", "a"},           {"g", "g"},               {"r", "r"},               {"l", "l"},
    {"c", "c"},           {"spot", "'spot'"},    {"one", "1"},          {"64", "64"},
    {"65", "65"},         {"g9", "1e9"},         {"raw", "'raw'"},      {"rawhdr", "'RAW hdr alpha'"},
    {"alpha", "'alpha'"}, {"hdr", "'hdr'"},       {"png", "'shot.png'"}, {"hdrfile", "'shot.hdr'"},       {"s", "s1"},           {"s2", "s2"},
    {"sp", "split"},      {"box", "box"},           {"m", "m"},            {"sl", "spline"},
    {"cs", "'colorScale'"}, {"tex", "tex"},         {"ten", "10"},         {"layer", "LAYER"},
    {"ov", "ov"},         {"ro", "ro"},             {"vo", "vo"},          {"giga", "1e9"},
    {"url", "'https://fuzz.invalid/a.png'"}, {"dv", "dv"},
    // The physics scene's bodies and the callbacks of the prelude.
    {"b1", "b1"},         {"wall", "wall"},         {"lift", "lift"},      {"crate", "crate"},
    {"plain", "plain"},   {"cart", "cart"},         {"front", "front"},    {"zone", "zone"},
    {"Dynamic", "'Dynamic'"}, {"Static", "'Static'"}, {"Kinematic", "'Kinematic'"},
    {"cbnil", "'cbNil'"}, {"cbfalse", "'cbFalse'"}, {"cbnum", "'cbNum'"}, {"cbraise", "'cbRaise'"},
    {"probe", "'Probe.hit'"}, {"hit", "'hit'"}, {"mten", "-10"},
    // The vehicle scene, axes, float arrays and the joint constructors: live, in JC2 (nil once
    // collected), and a foreign class object.
    {"tractor", "tractor"}, {"shed", "shed"},   {"gate", "gate"},     {"vbox1", "vbox1"},
    {"vbox2", "vbox2"},     {"sun", "sun"},     {"vcart", "vcart"},   {"two", "2"},
    {"three", "3"},         {"arr0", "{}"},     {"arr3", "{400, 500, 450}"}, {"arr5", "{50, 100, 150, 200, 250}"},
    {"arr40", "ARR40"},     {"arrnan", "{1, 0/0, 3}"}, {"arrinf", "{1/0}"}, {"arrstr", "{'a', 1}"},
    {"jc", "jc"},           {"jc2", "JC2"},     {"ta", "ta"},         {"m4", "4294967295"},
    {"setActors", "'setActors'"}, {"setJointTransforms", "'setJointTransforms'"},
    {"setJointWorldAxes", "'setJointWorldAxes'"}, {"setJointWorldNormals", "'setJointWorldNormals'"},
    {"setJointWorldRotations", "'setJointWorldRotations'"}, {"setJointWorldPositions", "'setJointWorldPositions'"},
    {"setJointLocalAxes", "'setJointLocalAxes'"}, {"setJointLocalNormals", "'setJointLocalNormals'"},
    {"setJointLocalRotations", "'setJointLocalRotations'"}, {"setJointLocalPositions", "'setJointLocalPositions'"},
    {"setBreakable", "'setBreakable'"}, {"setRotationLimit", "'setRotationLimit'"},
    {"setTranslationLimit", "'setTranslationLimit'"}, {"setTranslationLimitSpring", "'setTranslationLimitSpring'"},
    {"setTranslationLimitForceLimit", "'setTranslationLimitForceLimit'"},
    {"setRotationLimitSpring", "'setRotationLimitSpring'"}, {"setRotationLimitForceLimit", "'setRotationLimitForceLimit'"},
    {"setZRotationXOffset", "'setZRotationXOffset'"}, {"setEnableCollision", "'setEnableCollision'"},
    {"setLinearDrive", "'setLinearDrive'"}, {"setAngularDrive", "'setAngularDrive'"}, {"finalize", "'finalize'"},
    // The sound objects of the prelude and the fixture's sound files.
    {"smp", "smp"},         {"anode", "anode"}, {"stm", "stm"},       {"plr", "plr"},
    {"wav", "FOLDER .. '/snd.wav'"}, {"ogg", "FOLDER .. '/music/a/x.ogg'"},
    {"amb", "FOLDER .. '/ambient.xml'"}, {"musicdir", "FOLDER .. '/music'"}, {"bslash", "FOLDER .. '\\\\snd.wav'"},
    // The prelude's foliage bending system and the largest table it takes.
    {"fbs", "fbs"},         {"g65536", "65536"},
    // The terrain objects of the prelude, the distance table's methods and channel counts.
    {"terr", "terr"},       {"det", "det"},     {"dfm", "dfm"},       {"upd", "upd"},
    {"ddc", "DDC"},         {"addTexture", "'addTexture'"}, {"finalizeDist", "'finalize'"},
    {"eight", "8"},         {"nine", "9"},      {"forty", "40"},      {"g31", "2^31"},
    {"ground", "'ground'"}, {"info", "'info'"},
    // The density-map field, a bit-vector map, the density-map and field-crops objects (DM2
    // nil once collected), their class names, files of the fixture folder and channel counts.
    {"gr", "gr"},         {"anyl", "anyl"},   {"hp", "hp"},         {"wh", "wh"},
    {"ba", "ba"},         {"ter", "ter"},     {"bv", "bv"},         {"dm", "dm"},
    {"bm", "bm"},         {"df", "df"},       {"dmm", "dmm"},       {"fcu", "fcu"},
    {"fcq", "fcq"},       {"cupd", "cupd"},   {"dm2", "DM2"},
    {"sixteen", "16"},    {"seven", "7"},     {"DMF", "'DensityMapFilter'"}, {"DMM", "'DensityMapModifier'"},
    {"DMMM", "'DensityMapMultiModifier'"}, {"FCUC", "'FieldCropsUpdaterConstructor'"},
    {"FCQ", "'FieldCropsQuery'"}, {"bdm", "FOLDER .. '/g.bdm'"}, {"brle", "FOLDER .. '/b.brle'"},
    {"layerpng", "FOLDER .. '/layer.png'"}, {"xml", "FOLDER .. '/crops.xml'"}, {"pp", "'xpp'"},
    {"hh", "hh"},           {"heaps", "heaps"}, {"h128", "128"},
    // The foliage descriptions: live (bound to det), in FTG2 (nil once collected), their
    // methods, a foliage type file and a channel count past the script integers.
    {"ftg", "ftg"},         {"ftg2", "FTG2"},   {"fxml", "FOLDER .. '/foliage.xml'"}, {"thirtyone", "31"},
    {"f.setDensityMap", "'setDensityMap'"}, {"f.loadFruitTypeFromXml", "'loadFruitTypeFromXml'"},
    {"f.createLayer", "'createLayer'"}, {"f.setShapeSourceForLayer", "'setShapeSourceForLayer'"},
    {"f.setDensityChannelsForLayer", "'setDensityChannelsForLayer'"},
    {"f.setCellSizeForLayer", "'setCellSizeForLayer'"}, {"f.setObjectMaskForLayer", "'setObjectMaskForLayer'"},
    {"f.setDecalLayerForLayer", "'setDecalLayerForLayer'"}, {"f.createStateForLayer", "'createStateForLayer'"},
    {"f.setNameForState", "'setNameForState'"}, {"f.setDistanceMapForState", "'setDistanceMapForState'"},
    {"f.setBlocksPerUnitForState", "'setBlocksPerUnitForState'"},
    {"f.setWidthAndVarianceForState", "'setWidthAndVarianceForState'"},
    {"f.setHeightAndVarianceForState", "'setHeightAndVarianceForState'"},
    {"f.setPositionVarianceForState", "'setPositionVarianceForState'"},
    {"f.createShapeForState", "'createShapeForState'"}, {"f.createLodForShape", "'createLodForShape'"},
    {"f.setViewDistanceForLod", "'setViewDistanceForLod'"}, {"f.setShapeForLod", "'setShapeForLod'"},
    {"f.setAtlasSizeForLod", "'setAtlasSizeForLod'"}, {"f.setAtlasOffsetForLod", "'setAtlasOffsetForLod'"},
    {"f.setTexCoordsForLod", "'setTexCoordsForLod'"}, {"f.getName", "'getName'"},
    {"f.getDensityMapInfo", "'getDensityMapInfo'"}, {"f.getNumLayers", "'getNumLayers'"},
    {"f.getNameForLayer", "'getNameForLayer'"}, {"f.getTypeIndexForLayer", "'getTypeIndexForLayer'"},
    {"f.getShapeSourceForLayer", "'getShapeSourceForLayer'"},
    {"f.getDensityChannelsForLayer", "'getDensityChannelsForLayer'"},
    {"f.getCellSizeForLayer", "'getCellSizeForLayer'"}, {"f.getObjectMaskForLayer", "'getObjectMaskForLayer'"},
    {"f.getDecalLayerForLayer", "'getDecalLayerForLayer'"},
    {"f.getMaxNumStatesForLayer", "'getMaxNumStatesForLayer'"},
    {"f.getNumStatesForLayer", "'getNumStatesForLayer'"}, {"f.getNameForState", "'getNameForState'"},
    {"f.getDistanceMapForState", "'getDistanceMapForState'"},
    {"f.getBlocksPerUnitForState", "'getBlocksPerUnitForState'"},
    {"f.getWidthAndVarianceForState", "'getWidthAndVarianceForState'"},
    {"f.getHeightAndVarianceForState", "'getHeightAndVarianceForState'"},
    {"f.getPositionVarianceForState", "'getPositionVarianceForState'"},
    {"f.getNumShapesForState", "'getNumShapesForState'"}, {"f.getNumLodsForShape", "'getNumLodsForShape'"},
    {"f.getViewDistanceForLod", "'getViewDistanceForLod'"}, {"f.getShapeForLod", "'getShapeForLod'"},
    {"f.getAtlasSizeForLod", "'getAtlasSizeForLod'"}, {"f.getAtlasOffsetForLod", "'getAtlasOffsetForLod'"},
    {"f.getTexCoordsForLod", "'getTexCoordsForLod'"},
};

constexpr size_t MaxArguments = 16;
constexpr size_t MaxCalls = 64;

bool isFunction(const std::string& word)
{
    for (const char* name : Functions)
        if (word == name)
            return true;
    return false;
}

const char* valueOf(const std::string& word)
{
    for (const auto& value : Values)
        if (word == value[0])
            return value[1];
    return nullptr;
}

std::string chunkOf(const uint8_t* data, size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::string chunk, line;
    size_t calls = 0;
    while (calls < MaxCalls && std::getline(input, line)) {
        std::istringstream words(line);
        std::string name, word;
        if (!(words >> name) || !isFunction(name))
            continue;
        std::string call = "pcall(" + name;
        for (size_t n = 0; n < MaxArguments && words >> word;) {
            if (const char* value = valueOf(word)) {
                call += std::string(", ") + value;
                ++n;
            }
        }
        chunk += call + ")\n";
        ++calls;
    }
    return chunk;
}

int registryObjects(lua_State* state)
{
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, LUA_REGISTRYINDEX) != 0) {
        if (lua_istable(state, -1) || lua_isfunction(state, -1))
            ++count;
        lua_pop(state, 1);
    }
    return count;
}

std::set<uint32_t> entityIds()
{
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    std::set<uint32_t> ids;
    for (Entity* entity : entities)
        ids.insert(entity->getId());
    return ids;
}

// Every node tree that the input made (the scene, clones, new groups, loaded roots) goes,
// and so does every texture array and overlay.
void deleteNewRoots(const std::set<uint32_t>& before)
{
    // Sound players first: their ambient samples and music streams go with them.
    for (uint32_t id : entityIds()) {
        Entity* entity = EntityManager::getInstance().findEntity(id);
        if (before.count(id) == 0 && entity != nullptr && entity->isOfClass(EntityClassId::SoundPlayer))
            delete entity;
    }
    for (uint32_t id : entityIds()) {
        if (before.count(id) != 0)
            continue;
        Entity* entity = EntityManager::getInstance().findEntity(id);
        if (entity != nullptr &&
            (entity->isOfClass(EntityClassId::Texture) || entity->isOfClass(EntityClassId::Overlay))) {
            delete entity;
            continue;
        }
        if (entity == nullptr || !EntityClassId::has(entity->getClassMask(), EntityClassId::Node))
            continue;
        Node* node = static_cast<Node*>(entity);
        if (node->getParent() == nullptr)
            delete node;
    }
    // The bending systems the input made; their rectangles hold node ids only.
    for (uint32_t id : entityIds()) {
        Entity* entity = EntityManager::getInstance().findEntity(id);
        if (before.count(id) == 0 && entity != nullptr &&
            (entity->isOfClass(EntityClassId::FoliageBendingSystem) ||
             entity->isOfClass(EntityClassId::TerrainDetailUpdater) ||
             entity->isOfClass(EntityClassId::DensityMapHeightUpdater) ||
             entity->isOfClass(EntityClassId::TerrainDeformation)))
            delete entity;
    }
    // Occlusion areas wait in one list for the next heap edit: none outlives its input.
    DensityMapHeightUpdater::takeOcclusionAreas();
    // Then the samples and streams scripts made; a node's own samples went with it.
    for (uint32_t id : entityIds()) {
        Entity* entity = EntityManager::getInstance().findEntity(id);
        if (before.count(id) != 0 || entity == nullptr || entity->isOfClass(EntityClassId::AudioSourceSample))
            continue;
        if (entity->isOfClass(EntityClassId::Sample) || entity->isOfClass(EntityClassId::StreamedSample))
            delete entity;
    }
}

// One physics frame, as the application runs it first in its update.
int physicsFrame(lua_State* /*state*/)
{
    PhysicsManager::getInstance().update(16.666666f);
    PhysicsManager::getInstance().waitForSimulation();
    return 0;
}

// Two seconds of growth for every field-crops updater.
int growCrops(lua_State* /*state*/)
{
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    for (Entity* entity : entities)
        if (entity->isOfClass(EntityClassId::FieldCropsUpdater))
            static_cast<FieldCropsUpdater*>(entity)->update(2000.0f);
    return 0;
}

// The bit-vector maps and field-crops updaters the input made go before the field.
void deleteNewDensityEntities(const std::set<uint32_t>& before)
{
    for (uint32_t id : entityIds()) {
        Entity* entity = EntityManager::getInstance().findEntity(id);
        if (before.count(id) == 0 && entity != nullptr &&
            (entity->isOfClass(EntityClassId::BitVectorMap) || entity->isOfClass(EntityClassId::FieldCropsUpdater)))
            delete entity;
    }
}

bool finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Every moving body ends the input with a finite pose and velocity.
void checkBodiesFinite()
{
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    for (Entity* entity : entities) {
        if (!entity->isOfClass(EntityClassId::Transform))
            continue;
        auto* node = static_cast<RawTransformGroup*>(entity);
        auto* body = dynamic_cast<Bt2PhysicsRBObject*>(node->getPhysicsObject());
        if (body == nullptr || !body->hasFlags(PhysicsObject::DYNAMIC))
            continue;
        node->updateWorldTransformation();
        if (!finite(node->getWorldMatrix().getRow(3)) || !finite(body->getLinearVelocity()) ||
            !finite(body->getAngularVelocity()))
            std::abort();
    }
}

// The folder of the fixture files, written once.
std::string writeFixture()
{
    char pattern[] = "/tmp/world-script-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr)
        std::abort();
    const std::string path(folder);
    std::ofstream(path + "/world.u3m") << worldfixture::sceneFile();
    std::ofstream(path + "/physics.u3m") << worldfixture::physicsSceneFile();
    std::ofstream(path + "/vehicles.u3m") << worldfixture::vehicleSceneFile();
    // A 17-sample terrain with two layers, a combined layer, a detail layer, an info layer and
    // a layer of heaps (3 type channels, 5 height channels), both detail layers of 2 x 2 cells.
    std::vector<uint16_t> heights(17 * 17);
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = uint16_t(i * 200);
    ImageData height;
    height.width = height.height = 17;
    height.numChannels = 1;
    height.componentType = ImageComponentType::UNSIGNED_SHORT;
    height.imageFormat = ImageFormat::R;
    height.dataSize = uint32_t(heights.size() * 2);
    height.data = reinterpret_cast<uint8_t*>(heights.data());
    std::vector<uint8_t> grey(16 * 16, 0x80);
    ImageData weight;
    weight.width = weight.height = 16;
    weight.numChannels = 1;
    weight.componentType = ImageComponentType::UNSIGNED_BYTE;
    weight.imageFormat = ImageFormat::R;
    weight.dataSize = uint32_t(grey.size());
    weight.data = grey.data();
    // The detail layers' maps are chunked, which takes 32 pixels a side at the least.
    std::vector<uint8_t> detailPixels(32 * 32, 0x80);
    ImageData detail = weight;
    detail.width = detail.height = 32;
    detail.dataSize = uint32_t(detailPixels.size());
    detail.data = detailPixels.data();
    if (!ImageUtil::savePNG((path + "/height.png").c_str(), height) ||
        !ImageUtil::savePNG((path + "/weight.png").c_str(), weight) ||
        !ImageUtil::savePNG((path + "/ground.png").c_str(), detail) ||
        !ImageUtil::savePNG((path + "/heaps.png").c_str(), detail))
        std::abort();
    std::ofstream(path + "/terrain.u3m")
        << "<u3M version=\"1.6\"><Files><File fileId=\"1\" filename=\"height.png\"/>"
           "<File fileId=\"2\" filename=\"layer.png\"/><File fileId=\"3\" filename=\"weight.png\"/>"
           "<File fileId=\"4\" filename=\"heaps.png\"/><File fileId=\"5\" filename=\"ground.png\"/></Files>"
           "<Materials><Material materialId=\"1\" name=\"ground\"/></Materials><Scene>"
           "<TerrainTransformGroup name=\"field\" heightMapId=\"1\" unitsPerPixel=\"2\" materialId=\"1\"><Layers>"
           "<Layer name=\"a\" detailMapId=\"2\" weightMapId=\"3\" distanceMapId=\"2\" unitSize=\"4\" attributes=\"1 2\"/>"
           "<Layer name=\"b\" detailMapId=\"2\" weightMapId=\"3\" unitSize=\"4\"/>"
           "<CombinedLayer name=\"mix\" layers=\"a;b\" noiseFrequency=\"0.5\"/>"
           "<InfoLayer name=\"info\" fileId=\"3\" numChannels=\"2\" runtime=\"true\"/>"
           "<DetailLayer name=\"ground\" materialId=\"1\" densityMapShaderNames=\"s\" densityMapId=\"5\" "
           "cellSize=\"8\"/>"
           "<DetailLayer name=\"heaps\" materialId=\"1\" densityMapShaderNames=\"s\" densityMapId=\"4\" cellSize=\"8\" "
           "numDensityMapChannels=\"8\" heightFirstChannel=\"3\" heightNumChannels=\"5\" maxHeight=\"4\"/>"
           "</Layers></TerrainTransformGroup></Scene></u3M>\n";
    std::ofstream(path + "/foliage.xml")
        << "<foliageType><foliageLayer name=\"ripe\" shapeSource=\"terrain.u3m\" numDensityMapChannels=\"2\">"
           "<foliageState name=\"green\"><foliageShape><foliageLod blockShape=\"0\"/></foliageShape></foliageState>"
           "</foliageLayer></foliageType>\n";
    std::ofstream(path + "/" + worldfixture::ShaderFileName) << worldfixture::Shader;
    // A 4 x 4 layer for the texture arrays.
    uint8_t pixels[4 * 4 * 4];
    std::memset(pixels, 0x80, sizeof(pixels));
    ImageData layer;
    layer.width = layer.height = 4;
    layer.numChannels = 4;
    layer.componentType = ImageComponentType::UNSIGNED_BYTE;
    layer.imageFormat = ImageFormat::RGBA;
    layer.dataSize = sizeof(pixels);
    layer.data = pixels;
    if (!ImageUtil::savePNG((path + "/layer.png").c_str(), layer))
        std::abort();
    // Half a second of 16-bit mono, an Ogg file from the committed seeds in a music channel,
    // and an ambient file naming both.
    const std::string wave = test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, 8000, 16)) +
                                            test::waveChunk("data", std::string(8000, '\x10')));
    std::ofstream(path + "/snd.wav", std::ios::binary) << wave;
    std::filesystem::create_directories(path + "/music/a");
    std::error_code ignored;
    std::filesystem::copy_file(std::string(FUZZ_CORPUS_DIR) + "/ogg_open_fuzz/mono.ogg", path + "/music/a/x.ogg",
                               ignored);
    std::ofstream(path + "/ambient.xml") << "<sound><ambient indoorFlag=\"2\"><sample type=\"a\" file=\"snd.wav\" "
                                            "flags=\"1\" mask=\"1\" minPlay=\"1\" maxPlay=\"2\"/><sample type=\"b\" "
                                            "file=\"music/a/x.ogg\" flags=\"0\" mask=\"0\" volume=\"0.5\"/>"
                                            "</ambient></sound>";
    return path;
}

// Removed at exit, so runs leave no folders in /tmp.
struct FixtureFolder {
    std::string path = writeFixture();
    ~FixtureFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

test::RecordingRenderDevice& device()
{
    static test::RecordingRenderDevice recording;
    return recording;
}

// One frame as the renderer draws it: queued culling refreshes, the renderer's frame start,
// and a view from the current camera culled from the shape grid and drawn into one pass.
void renderFrame(SceneRenderer& renderer, RenderController& controller)
{
    CullingWorld::getInstance().processQueuedUpdates();
    renderer.prepareFrame(nullptr, true);
    TextureOverlayRenderer* overlays = WorldScriptContext::get().overlayRenderer;
    overlays->createRenderOverlayTargets(&device());
    overlays->renderOverlayScenes(&device(), &renderer);
    controller.beginFrame();
    RenderView* view = controller.addView(nullptr, 1, ~0u, ~0u, 64, 64);
    if (Camera* camera = renderer.getCamera()) {
        Matrix44 viewMatrix, projection;
        SceneRenderer::computeCameraMatrices(*camera, 1.0f, viewMatrix, projection);
        view->setFromWorld(camera->getWorldMatrix(), projection, nullptr, camera->getNearClip(), camera->getFarClip());
    }
    RenderTargetSet* set = controller.addTargetSet(RenderTargetDesc(), nullptr, 1.0f);
    controller.addPass(set, 1, 0, "frame", view);
    controller.execute(nullptr);
    renderer.renderDisplay(nullptr, true);
    overlays->render(renderer.getRenderContext());
}

LuaScriptSystem* setUp()
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    ScriptInterfaceList::registerScriptFunctions();
    // The file manager owns its loaders and deletes them at exit.
    FileManager::getInstance().addLoader(new NativeFileLoader("", "", 5));
    // Terrains load as the engine loads them, their density maps through the resource cache.
    TerrainSceneElements::install();
    ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceDescLoader<DensityMap, DensityMapDesc>>(
        ResourceTypeDensityMap, &DensityMap::resolveFilename));
    const char* prelude = "string.rep = nil table.new = nil function done(id, args) end"
                          " function textureArray(...) local c = TextureArrayConstructor.new()"
                          " for i = 1, select('#', ...) do c:addLayerFilename(select(i, ...)) end"
                          " return c:finalize(true, true, true) end"
                          // Captures write only below the fixture folder, under the vocabulary's names.
                          " for _, name in ipairs({'saveScreenshot', 'renderScreenshot', 'render360Screenshot'}) do"
                          " local capture = _G[name] _G[name] = function(file, ...)"
                          " return capture(FOLDER .. '/' .. (type(file) == 'string' and file or 'shot'), ...) end end"
                          // Callbacks that answer nothing, false or a number, or raise.
                          " function cbNil() end function cbFalse() return false end function cbNum() return 3 end"
                          " function cbRaise() error('raised') end function hit() return true end"
                          " Probe = {} function Probe.hit(self) return self == Probe end"
                          " ARR40 = {} for i = 1, 40 do ARR40[i] = i * 10 end"
                          " function jointMethod(self, name, ...) local f = type(name) == 'string'"
                          " and JointConstructor[name] if f then return f(self, ...) end end"
                          " function newJoint() JC2 = JointConstructor.new() end"
                          " function distMethod(self, name, ...) local f = type(name) == 'string'"
                          " and TerrainDetailDistanceConstructor[name] if f then return f(self, ...) end end"
                          " function newDist(...) DDC = TerrainDetailDistanceConstructor:new(...) end"
                          " function foliageMethod(self, name, ...) local f = type(name) == 'string'"
                          " and FoliageTransformGroupConstructor[name] if f then return f(self, ...) end end"
                          " function newFoliage() FTG2 = FoliageTransformGroupConstructor:new() end"
                          " function collectFoliage() FTG2 = nil collectgarbage() end"
                          " function collectJoint() JC2 = nil collectgarbage() end"
                          // Density-map and field-crops classes: a method by its index, on any self.
                          " function classMethod(self, class, index, ...) local t = type(class) == 'string' and _G[class]"
                          " if type(t) ~= 'table' or type(index) ~= 'number' or index ~= index or index >= 1e9"
                          " or index <= -1e9 then return end local names = {} for k, v in pairs(t) do"
                          " if type(v) == 'function' and k ~= 'new' then names[#names + 1] = k end end"
                          " table.sort(names) if #names == 0 then return end"
                          " return t[names[math.floor(index) % #names + 1]](self, ...) end"
                          " function classNew(class, ...) local t = type(class) == 'string' and _G[class]"
                          " if type(t) == 'table' and t.new then return t:new(...) end end"
                          " function newDensity() DM2 = DensityMapModifier:new(bvGlobal or 0, 0, 3) end"
                          " function collectDensity() DM2 = nil collectgarbage() end"
                          // A deleted node's wake-up and contact callbacks go with it, so
                          // that the registry check sees only what the input still holds.
                          " local rawDelete = delete function delete(id, ...) pcall(function()"
                          " local function drop(n) removeWakeUpReport(n) removeContactReport(n) removeTrigger(n)"
                          " for i = 0, (getNumOfChildren(n) or 0) - 1 do drop(getChildAt(n, i)) end end drop(id) end)"
                          " return rawDelete(id, ...) end";
    lua_register(system->getLuaState(), "physicsFrame", &physicsFrame);
    lua_register(system->getLuaState(), "growCrops", &growCrops);
    system->executeString(prelude, static_cast<uint32_t>(strlen(prelude)), "prelude", nullptr, 0);
    // A renderer on the recording device: the bodies reach it as they reach the engine's.
    static SceneRenderer renderer(&device(), nullptr, 25, 1.0f, 1.0f);
    static Camera defaultCamera("default", false, 1.0f, 0.1f, 100.0f, 1.0f);
    renderer.setDefaultCamera(&defaultCamera);
    WorldScriptContext::set(&renderer);
    // The overlay renderer with its programs, so that overlays batch and draw.
    static test::FakeShaderManager shaders;
    shaders.addProgram("overlay.cg:0", {}, {});
    shaders.addProgram("overlayArrayTexture.cg:0", {}, {});
    shaders.addProgram("videoOverlay.cg:0", {}, {});
    static TextureOverlayRenderer overlays(&device());
    WorldScriptContext::get().overlayRenderer = &overlays;
    Overlay::setRenderers(&overlays, &renderer);
    // The silent device plays the samples; their data streams to it at once.
    IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SilentType);
    test::serveSampleChunks();
    // The engine manager holds the physics callbacks, as in the engine.
    static EngineManager* engine = new EngineManager();
    WorldScriptContext::get().engine = engine;
    // Grids with cells, so that loaded shapes are entered and the frame culls them.
    CullingWorld::getInstance().setWorldProperties(16, 16, 16, -1000.0f, -100.0f, -1000.0f, 1000.0f, 100.0f, 1000.0f);
    return system;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LuaScriptSystem* system = setUp();
    lua_State* state = system->getLuaState();
    static const FixtureFolder fixture;
    const std::string& folder = fixture.path;
    static RenderController controller(&device(), &WorldScriptContext::get().sceneRenderer->getRenderContext());
    // A fresh density-map field for every input: the calls may delete its layers.
    auto field = std::make_unique<densityscript::Field>(folder + "/heights.png");
    const std::set<uint32_t> before = entityIds();
    const int startObjects = registryObjects(state);
    auto* engine = static_cast<EngineManager*>(WorldScriptContext::get().engine);
    Bt2ScenegraphPhysicsContext& physics = *PhysicsManager::getInstance().getContext();
    physics.addTriggerReport(engine);
    physics.addWakeUpReport(engine);
    physics.addContactReport(engine);
    physics.setJointBreakReport(engine);

    const std::string chunk =
        "FOLDER = '" + folder + "'\n"
        "local scene = loadU3MFile('" + folder + "/world.u3m')\n"
        "local p = getChild(scene, 'parent') local a = getChild(p, 'a') local g = getChild(a, 'wheel')\n"
        "local r, l, c = scene, getChild(scene, 'spot'), getChild(scene, 'camera')\n"
        "local s1, s2, split = getChild(scene, 's1'), getChild(scene, 's2'), getChild(scene, 'split')\n"
        "local box, spline = getChild(scene, 'box'), getChild(scene, 'spline')\n"
        "local LAYER = '" + folder + "/layer.png'\n"
        "local m = getMaterial(s1, 0) local tex = textureArray(LAYER)\n"
        "local ov = createImageOverlay(LAYER) local ro = createRenderOverlay(c, 1, 8, 8, false, 255, 255)\n"
        "local vo = createVideoOverlay('" + folder + "/none.ogv', false, 1)\n"
        "local dv = createDensityMapVisualizationOverlay('dv', 8, 8)\n"
        "setRootNode(scene) setCamera(c)\n"
        "local phys = loadU3MFile('" + folder + "/physics.u3m')\n"
        "local b1, wall, lift = getChild(phys, 'b1'), getChild(phys, 'wall'), getChild(phys, 'lift')\n"
        "local crate, plain, cart = getChild(phys, 'crate'), getChild(phys, 'plain'), getChild(phys, 'cart')\n"
        "local front, zone = getChild(cart, 'front'), getChild(phys, 'zone')\n"
        "local veh = loadU3MFile('" + folder + "/vehicles.u3m')\n"
        "local tractor, shed, gate = getChild(veh, 'tractor'), getChild(veh, 'shed'), getChild(veh, 'gate')\n"
        "local vbox1, vbox2, sun = getChild(veh, 'box1'), getChild(veh, 'box2'), getChild(veh, 'sun')\n"
        "local vcart = getChild(veh, 'cart') local jc = JointConstructor.new() jc:setActors(vbox1, vbox2)\n"
        "local ta = TextureArrayConstructor.new() JC2 = JointConstructor.new()\n"
        "createWheelShape(tractor, -1, 0, 1.5, 0.5, 0.5, 400, 40, 40, 0.1, 40, 40, 0.1, 0.5, 4294967295, 1)\n"
        "local smp = createSample('fz') loadSample(smp, FOLDER .. '/snd.wav', false)\n"
        "local anode = createAudioSource('an', FOLDER .. '/snd.wav', 10, 2, 1, 0)\n"
        "local stm = createStreamedSample('st', false)\n"
        "local plr = createSoundPlayer('pl', '', '', '', FOLDER .. '/music', '', '', 0)\n"
        "local fbs = createFoliageBendingSystem(4, 128)\n"
        "local terrains = loadU3MFile('" + folder + "/terrain.u3m')\n"
        "local terr = getChild(terrains, 'field') local det = getChild(terr, 'ground')\n"
        "local dfm = createTerrainDeformation(terr) DDC = TerrainDetailDistanceConstructor:new(0, 2)\n"
        "local upd = createTerrainDetailUpdater('upd', det, 0, 1, 0, 1, 1, 0, 0, 0, 100)\n"
        "local heaps = getChild(terr, 'heaps') local hh = createDensityMapHeightUpdater('hh', heaps, 0, 3, 0)\n"
        "local ftg = FoliageTransformGroupConstructor:new() ftg:setDensityMap(det)\n"
        "FTG2 = FoliageTransformGroupConstructor:new()\n" +
        "local gr, anyl, hp, wh, ba, ter = " + std::to_string(field->ground->getId()) + ", " +
        std::to_string(field->any->getId()) + ", " + std::to_string(field->heaps->getId()) + ", " +
        std::to_string(field->wheat->getId()) + ", " + std::to_string(field->barley->getId()) + ", " +
        std::to_string(field->terrain->getId()) + "\n"
        "local bv = createBitVectorMap('bv') loadBitVectorMapNew(bv, 64, 64, 3, false) bvGlobal = bv\n"
        "local dm, bm = DensityMapModifier:new(gr), DensityMapModifier:new(bv, 0, 3)\n"
        "local df, dmm = DensityMapFilter:new(dm), DensityMapMultiModifier:new() DM2 = DensityMapModifier:new(hp)\n"
        "local fcu = FieldCropsUpdaterConstructor:new(16) fcu:addCropType(wh, 4, 1000, true, 3, 2, 3)\n"
        "fcu:setGroundTerrainDetail(gr, 3, 2, 0, 3) local cupd = fcu:finalize('upd')\n"
        "local fcq = FieldCropsQuery:new(gr)\n"
        "FIXTURE_MADE = det ~= 0 and upd ~= 0 and hh ~= 0\n" +
        chunkOf(data, size) + "DM2 = nil bvGlobal = nil\n";
    system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "fuzz", nullptr, 0);
    // The terrain's detail layers and their updaters load, or their calls are fuzzed on their
    // refusals only.
    lua_getglobal(state, "FIXTURE_MADE");
    if (!lua_toboolean(state, -1))
        std::abort();
    lua_settop(state, 0);
    physicsFrame(state);
    physicsFrame(state);
    checkBodiesFinite();

    U3MStreamingManager::getInstance()->cancelAll();
    StreamManager::getInstance().finishAll();
    // Prepared saves hold their callbacks' targets until written.
    while (SaveHelperQueue::getInstance().getNumSaves() != 0)
        SaveHelperQueue::getInstance().update();
    // The callbacks the input registered hold their targets until removed.
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    for (Entity* entity : entities) {
        if (!entity->isOfClass(EntityClassId::Transform))
            continue;
        auto* node = static_cast<RawTransformGroup*>(entity);
        engine->removeTriggerCallback(node);
        engine->removeWakeUpCallback(node);
        engine->removeContactReportCallback(node);
    }
    for (uint32_t id = 0; id < 1000; ++id)
        engine->removeJointBreakCallback(id);
    for (uint32_t id : {1000000000u, 2147483648u, 4294967295u})
        engine->removeJointBreakCallback(id);
    if (engine->getNumJointBreakCallbacks() != 0 || engine->getNumTriggerCallbacks() != 0)
        std::abort();
    // Background map saves end with their callbacks, and running sculpt jobs are cancelled,
    // so that their targets are let go.
    for (int i = 0; i < 20000 && SaveHelperQueue::getInstance().getNumSaves() != 0; ++i) {
        SaveHelperQueue::getInstance().update();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    entities.clear();
    EntityManager::getInstance().collectEntities(entities);
    for (Entity* entity : entities)
        if (entity->isOfClass(EntityClassId::TerrainDeformation))
            static_cast<TerrainDeformation*>(entity)->cancel();
    lua_gc(state, LUA_GCCOLLECT, 0);
    if (registryObjects(state) != startObjects)
        std::abort();
    // A frame over whatever the calls left, deleted nodes included; then the renderer lets
    // go of what goes now (what the input deleted it already forgot).
    SceneRenderer* renderer = WorldScriptContext::get().sceneRenderer;
    renderFrame(*renderer, controller);
    renderer->getCamera();
    renderer->getShadowFocusBox();
    renderer->setRootNode(nullptr);
    renderer->setCamera(nullptr);
    PhysicsManager::getInstance().waitForSimulation();
    deleteNewRoots(before);
    lua_gc(state, LUA_GCCOLLECT, 0);
    system->finishAsyncGarbageCollection();
    deleteNewDensityEntities(before);
    field.reset();
    // The next input starts with a fresh world: switches, time scale, controllers, vehicles,
    // joints and the low-resolution handler go.
    PhysicsManager::getInstance().destroyContext();
    return 0;
}
