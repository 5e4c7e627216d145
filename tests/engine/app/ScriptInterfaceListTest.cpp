/*
 * Compares the list that describes the script interface with expectations written out here, and
 * then with a live Lua state. The list is a sequence of steps: function areas, constant tables and
 * script classes. Some tests walk the steps directly, one sends them to a registrar that records
 * each operation as a line of text, and the fixture's tests register them for real and question
 * the state through scripts. A function entry may lack its body; it still counts in the list but
 * must not be registered. Adding a function means changing the counts and the expected sequence
 * together.
 */
#include "engine/app/ScriptInterfaceList.h"

#include "engine/entity/Entity.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/engine/app/ScriptInterfaceTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Writes down every registration operation in order.
class RecordingRegistrar : public ScriptInterfaceList::Registrar
{
public:
    // Produces a line such as "function bitAND". Entries without a native function have to be
    // skipped before they get here, so a null pointer is reported along with the name.
    void registerFunction(LuaScriptSystem::NativeFunction function, const char* name) override
    {
        EXPECT_NE(function, nullptr) << name;
        steps.push_back(std::string("function ") + name);
    }
    // Serves constant tables and script classes alike. With neither a constructor nor a collector
    // function the line reads "table FileAccess", with at least one of them "class
    // DensityMapFilter". The prefix is what later tells the two kinds apart.
    void registerClass(const char* name, const char* baseClassName, LuaScriptSystem::NativeFunction constructor,
                       LuaScriptSystem::NativeFunction gcFunction) override
    {
        // Nothing in the list derives from another class, so a base name is a failure.
        EXPECT_EQ(baseClassName, nullptr);
        steps.push_back(std::string(constructor != nullptr || gcFunction != nullptr ? "class " : "table ") + name);
    }
    // Comes after the registerClass line of the same name, so a table leaves two lines with its
    // name: "table Reverb", then "begin Reverb".
    void beginTable(const char* name) override { steps.push_back(std::string("begin ") + name); }
    // Keeps the name and drops the native function. Method lines do not enter the outline that is
    // compared below, which is made of globals.
    void registerMethod(LuaScriptSystem::NativeFunction, const char* name) override
    {
        steps.push_back(std::string("method ") + name);
    }
    // Value first and name second, the other way round from registerFloatConstant. READ with the
    // value 1 becomes "int READ=1".
    void registerIntConstant(int32_t value, const char* name) override
    {
        steps.push_back(std::string("int ") + name + "=" + std::to_string(value));
    }
    void registerFloatConstant(const char* name, float value) override
    {
        // std::to_string writes six decimals, so a single-precision 1.1 reads 1.100000 here and
        // its exact value cannot be seen. The test on the live state checks that instead.
        steps.push_back(std::string("float ") + name + "=" + std::to_string(value));
    }
    // The line carries no name, so it can be matched to its table only by its position behind the
    // constants.
    void endTable() override { steps.push_back("end"); }

    // One line for each operation, in the order of the calls. The tests search and compare these
    // strings, so their wording is part of the expectations: a changed prefix above has to be
    // changed in the sequences below as well.
    std::vector<std::string> steps;
};

class ScriptInterfaceListTest : public test::LuaSystemTest
{
public:
    // The base SetUp has to come first, as it provides the Lua state that the functions are
    // registered in. gtest builds a new fixture for each test, so the registration runs again each
    // time.
    void SetUp() override
    {
        test::LuaSystemTest::SetUp();
        ScriptInterfaceList::registerScriptFunctions();
    }
};
} // namespace

TEST(ScriptInterfaceListDataTest, TheListHoldsTheWholeInterfaceOnceInOrder)
{
    // Names from the function areas in list order, whether or not they have a body. Methods and
    // constants are not among them and are counted separately below.
    const std::vector<std::string> names = apptest::functionNamesOf(ScriptInterfaceList::getSteps());
    // Asserted rather than expected, because front() and back() on the next lines need a vector
    // that is not empty.
    ASSERT_EQ(names.size(), 889u);
    EXPECT_EQ(names.front(), "setEnvironmentModifier");
    EXPECT_EQ(names.back(), "setEnvMap");
    // A set keeps a repeated name once, so a single repetition among the 889 would leave 888 and
    // fail the size comparison.
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << "a global is listed twice";
    // The registered spellings, also where they look like slips.
    for (const char* name : {"isAbsolutPath", "setTyreTracksSegementsCoeff", "getTyreTracksSegmentsCoeff",
                             "setAtmosphereCornettAsymetryFactor", "setAnimalInteressNode", "getName", "setMaterial"})
        EXPECT_EQ(unique.count(name), 1u) << name;

    std::vector<std::string> tables, classes;
    // Areas are counted as whole steps, the other three totals as the entries inside their steps.
    uint32_t areas = 0, methods = 0, intConstants = 0, floatConstants = 0;
    for (const ScriptInterfaceStep& step : ScriptInterfaceList::getSteps()) {
        switch (step.kind) {
        case ScriptInterfaceStep::FunctionArea:
            ++areas;
            // An area whose owner was left at None is reported by its name.
            EXPECT_NE(step.owner, ScriptInterfaceStep::None) << step.name;
            break;
        case ScriptInterfaceStep::ConstantTable:
            tables.emplace_back(step.name);
            // The conditional yields one of the two counters itself and not a copy, so the
            // increment reaches the chosen total. RenderText adds seven to the integers and one,
            // DEFAULT_LINE_HEIGHT_SCALE, to the floats.
            for (uint32_t i = 0; i < step.count; ++i)
                ++(step.constants[i].isFloat ? floatConstants : intConstants);
            break;
        case ScriptInterfaceStep::ScriptClass: {
            classes.emplace_back(step.name);
            // Starts empty for each class, so names have to be distinct within a class, while two
            // classes may use the same method name. Methods are not globals and do not collide
            // with each other there.
            std::set<std::string> own;
            for (uint32_t i = 0; i < step.scriptClass->numMethods; ++i)
                own.insert(step.scriptClass->methods[i].name);
            EXPECT_EQ(own.size(), step.scriptClass->numMethods) << step.name;
            methods += step.scriptClass->numMethods;
            break;
        }
        }
    }
    EXPECT_EQ(areas, 80u);
    EXPECT_EQ(methods, 134u);
    // The 73 are made up of 4 weather flags, 4 viewer flags, 10 reverb values, 7 text alignments,
    // 15 savegame codes, 19 class ids, 6 purchase codes, 2 file modes, 3 resolve policies and 3
    // upload states. A new constant has to be added here and in the table of values in
    // ConstantTablesHoldExactlyTheirValues.
    EXPECT_EQ(intConstants, 73u);
    EXPECT_EQ(floatConstants, 1u);
    // Comparing vectors includes the order, so moving a table within the list fails this check
    // even when its constants are untouched.
    const std::vector<std::string> expectedTables = {"WeatherFlags", "ViewerSpacialityFlags", "Reverb", "RenderText",
                                                     "Savegame", "ClassIds", "InAppPurchase", "FileAccess",
                                                     "SaveGameResolvePolicy", "UploadState"};
    EXPECT_EQ(tables, expectedTables);
    // All eleven classes of the list. Nine of them turn up in the registered sequence further
    // down; TensionBeltGeometryConstructor and IKChain have their place here but are not
    // registered there.
    const std::vector<std::string> expectedClasses = {
        "TensionBeltGeometryConstructor", "TextureArrayConstructor", "TerrainDetailDistanceConstructor",
        "FoliageTransformGroupConstructor", "FieldCropsUpdaterConstructor", "FieldCropsQuery", "IKChain",
        "JointConstructor", "DensityMapFilter", "DensityMapModifier", "DensityMapMultiModifier"};
    EXPECT_EQ(classes, expectedClasses);
    // Globals, tables and classes share one namespace.
    for (const std::string& name : tables)
        EXPECT_EQ(unique.count(name), 0u) << name;
    // The set holds the function names. A Lua global has one value, so of two registrations under
    // the same name just the later one would remain; that is why classes, like the tables above,
    // may not reuse a function's name.
    for (const std::string& name : classes)
        EXPECT_EQ(unique.count(name), 0u) << name;
}

// What is registered comes in the list's order, and only where a body exists: each function
// with an entry point carries its declaration.
TEST(ScriptInterfaceListDataTest, RegistrationFollowsTheListAndSkipsMissingBodies)
{
    // Takes the place of the Lua state. registerSteps sends its operations to the registrar it is
    // given, so the whole sequence can be read without running a script.
    RecordingRegistrar recorder;
    ScriptInterfaceList::registerSteps(recorder);
    // Keeps one line for each global that gets registered: functions, constant tables and classes.
    // What goes into a table or class is left out, which keeps the expected sequence to names.
    std::vector<std::string> outline;
    for (const std::string& step : recorder.steps) {
        // rfind with position 0 can match only at the start of the string, so these are prefix
        // tests. "function print" and "table Reverb" pass; "begin Reverb", "int READ=1" and "end"
        // do not.
        if (step.rfind("function ", 0) == 0 || step.rfind("table ", 0) == 0 || step.rfind("class ", 0) == 0)
            outline.push_back(step);
    }
    // The base sequence, which is not compared as it stands. Groups are inserted into a copy of
    // it, and the outline has to match that copy. When a function gets its body, its name has to
    // be added here or to one of the groups, at the place it has in the list.
    const std::vector<std::string> expected = {
        "table WeatherFlags", "table ViewerSpacialityFlags", "table Reverb", "function bitAND", "function bitOR",
        "function bitNOT", "function bitXOR", "function bitShiftLeft", "function bitShiftRight",
        "function bitHighestSet", "function mathEulerToQuaternion", "function mathEulerRotateVector",
        "function mathQuaternionRotateVector", "function getLevenshteinDistance", "function asciiToUtf8",
        "function unicodeToUtf8", "function utf8ToUnicode", "function utf8Strlen", "function utf8Substr",
        "function utf8ToUpper", "function utf8ToLower", "function base64Encode", "function base64Decode",
        "function print", "function renderText", "function renderText3D", "function setTextColor",
        "function setTextLineBounds", "function setTextBold", "function setTextAlignment",
        "function setTextVerticalAlignment", "function setTextWrapWidth", "function setTextWidthScale",
        "function setTextLineHeightScale", "function getTextWidth", "function getTextHeight",
        "function getTextLength", "function getTextLineLength", "function getText3DWidth", "function getText3DHeight",
        "function getText3DLength", "function getText3DLineLength", "function getCanRenderUnicode",
        "function replaceUnrenderableCharacters", "function setTextDepthTestEnabled", "function setTextRenderOverlay",
        "function new2DLayer", "table RenderText", "function imeIsSupported", "function imeOpen",
        "function imeIsOpen", "function imeAbort", "function openNativeHelpMenu", "function imeIsComplete",
        "function imeGetLastString", "function imeGetCursorPos", "function drawDebugPoint", "function drawDebugLine",
        "function drawDebugTriangle", "function drawDebugArrow", "function entityExists", "function createXMLFile",
        "function loadXMLFile", "function loadXMLFileFromMemory", "function addTimer", "function removeTimer",
        "function setTimerTime", "function isUsingHmd", "function getHmdYaw", "function getMD5",
        "function getFileMD5", "function getFiles", "function isAbsolutPath", "function getSystemLanguage",
        "function getLanguage", "function getLanguageName", "function getLanguageCode", "function getNumOfLanguages",
        "function getIsLanguageEnabled", "function getGameTerritory", "function searchText", "function filterText",
        "function saveUpdateList", "function saveCancelUpdateList", "function saveSetFixedSavegame",
        "function saveGetNumOfSaveGames", "function saveGetInfo", "function saveGetInfoById",
        "function saveGetHasSpaceForSaveGame", "function saveWriteSavegameStart", "function saveWriteSavegameFinish",
        "function saveReadSavegameStart", "function saveReadSavegameCancel", "function saveReadSavegameHasProgress",
        "function saveReadSavegameGetProgress", "function saveReadSavegameFinish", "function saveDeleteSavegame",
        "function saveResetStorageDeviceSelection", "function saveResolveConflict",
        "function saveSetCloudErrorCallback", "function saveGetUploadState", "table Savegame", "table ClassIds",
        "table InAppPurchase", "function delete", "function getHasClassId", "function getName", "function setName",
        "function getXMLInt", "function getXMLFloat", "function getXMLBool", "function getXMLString",
        "function setXMLInt", "function setXMLFloat", "function setXMLBool", "function setXMLString",
        "function hasXMLProperty", "function removeXMLProperty", "function saveXMLFile", "function saveXMLFileTo",
        "function saveXMLFileToMemory", "function getXMLRootName", "function createFile", "function fileWrite",
        "table FileAccess", "function getPerlinNoise2D", "table SaveGameResolvePolicy", "table UploadState"};
    // The graphics settings functions come after the timers, before the savegame functions.
    const std::vector<std::string> graphicsSettings = {
        "function setProfileUiResolutionScaling", "function getProfileUiResolutionScaling",
        "function setProfile3dResolutionScaling", "function getProfile3dResolutionScaling",
        "function setTextureResolution", "function getTextureResolution", "function getFilterTrilinear",
        "function setFilterTrilinear", "function getFilterAnisotropy", "function setFilterAnisotropy",
        "function getMSAA", "function setMSAA", "function setShadowQuality", "function getShadowQuality",
        "function setHasShadowFocusBox", "function getHasShadowFocusBox", "function setShadowMapFilterSize",
        "function getShadowMapFilterSize", "function setShadowMapSize", "function getShadowMapSize",
        "function setMaxNumShadowLights", "function getMaxNumShadowLights", "function setShaderQuality",
        "function getShaderQuality", "function setMaxNumOfReflectionPlanes", "function setReflectionMapRatio",
        "function getReflectionMapRatio", "function setViewDistanceCoeff", "function getViewDistanceCoeff",
        "function setFoliageViewDistanceCoeff", "function getFoliageViewDistanceCoeff",
        "function setLODDistanceCoeff", "function getLODDistanceCoeff", "function setTerrainLODDistanceCoeff",
        "function getTerrainLODDistanceCoeff", "function setHasTerrainNormalMapping",
        "function getHasTerrainNormalMapping", "function setVolumeMeshTessellationCoeff",
        "function getVolumeMeshTessellationCoeff", "function setTyreTracksSegementsCoeff",
        "function getTyreTracksSegmentsCoeff", "function setSSAOQuality", "function getSSAOQuality",
        "function setBloomQuality", "function getBloomQuality", "function setUseDoF", "function getUseDoF",
        "function setCloudQuality", "function getCloudQuality", "function getPerformanceClass",
        "function setPerformanceClass", "function getAutoPerformanceClass", "function saveHardwareScalability",
        "function getNeoMode", "function getHdrAvailable", "function get4kAvailable", "function is4kVideoMode",
        "function setDiscretePerformanceSetting", "function getDiscretePerformanceSetting",
        "function setBloomMagnitude", "function getBloomMagnitude", "function setBloomMaskThreshold",
        "function getBloomMaskThreshold", "function setExposureKeyValue", "function getExposureKeyValue",
        "function setExposureRange", "function getExposureRange", "function resetAutoExposure",
        "function setExposureTau", "function getExposureTau", "function setColorGradingSettings",
        "function setSceneBrightness", "function setSceneBrightnessNits", "function getSceneBrightnessNits",
        "function getSunBrightnessScale", "function setSunBrightnessScale", "function getSunSizeScale",
        "function setSunSizeScale", "function setDoFparams", "function getDoFparams", "function setDoFblendWeights",
        "function getDoFblendWeights", "function setSSAOIntensity", "function getSSAOIntensity",
        "function setAtmosphereMieScale", "function getAtmosphereMieScale", "function setFogPlaneHeight",
        "function getFogPlaneHeight", "function setFogPlaneMieScale", "function getFogPlaneMieScale",
        "function setAtmosphereCornettAsymetryFactor", "function getAtmosphereCornettAsymetryFactor",
        "function setAtmosphereSecondaryLightSource", "function setMoonSizeScale", "function getMoonSizeScale",
        "function setMoonBrightnessScale", "function getMoonBrightnessScale", "function setSunIsPrimary",
        "function setGlobalCloudState", "function setCloudFront"};
    // The copy that the groups go into. From here on the order of the insertions matters, because
    // several groups are anchored to a name that an earlier insertion brought in.
    std::vector<std::string> withGraphics = expected;
    // insert places the range in front of the element found, so the settings come to stand between
    // filterText and saveUpdateList, which are neighbours in the base sequence.
    withGraphics.insert(std::find(withGraphics.begin(), withGraphics.end(), "function saveUpdateList"),
                        graphicsSettings.begin(), graphicsSettings.end());
    // The call stack, trace and sampling functions come after debug drawing, before the entities.
    const std::vector<std::string> callStackTracingAndProfiling = {
        "function printCallstack", "function traceOn", "function traceOff", "function profilerSamplingBegin",
        "function profilerSamplingEnd"};
    // Lands between drawDebugArrow and entityExists. The position is searched anew for each
    // insertion, since inserting into a vector can move its elements and leaves earlier iterators
    // unusable.
    withGraphics.insert(std::find(withGraphics.begin(), withGraphics.end(), "function entityExists"),
                        callStackTracingAndProfiling.begin(), callStackTracingAndProfiling.end());
    // The platform and mod functions at their places among the others.
    auto insertBefore = [&withGraphics](const char* anchor, const std::vector<std::string>& group) {
        // Groups put before the same anchor end up in the order of the calls: A and then B before
        // X gives A, B, X. For an anchor that does not exist, find returns end() and the group
        // goes to the very end, where the final comparison shows it as misplaced. A mistyped
        // anchor is therefore noticed and not silently dropped.
        withGraphics.insert(std::find(withGraphics.begin(), withGraphics.end(), anchor), group.begin(), group.end());
    };
    // Between table Reverb and bitAND. statsGetIndex becomes an anchor itself later on, for the
    // screen capture functions, so it has to stay the first name of this group.
    insertBefore("function bitAND", {"function statsGetIndex", "function statsSet", "function statsGet",
                                     "function areStatsAvailable"});
    // Falls between imeGetCursorPos, the last of the text input functions, and the start of debug
    // drawing.
    insertBefore("function drawDebugPoint",
                 {"function getMultiplayerAvailability", "function getModDownloadAvailability",
                  "function getModUseAvailability", "function resetMultiplayerChecks", "function getNetworkError",
                  "function isGameFullyInstalled", "function showGameInstallProgress", "function syncProfileFiles"});
    // The anchor is the first graphics setting, present since the first insertion, so these
    // functions stand between filterText and the settings. getModQuayRating has to remain the last
    // name: the two collision map functions are later placed directly behind it.
    insertBefore("function setProfileUiResolutionScaling",
                 {"function openWebFile", "function initAchievements", "function hasNativeAchievementGUI",
                  "function unlockAchievement", "function getAchievement", "function areAchievementsAvailable",
                  "function getHaveAchievementsChanged", "function requestUserSignin", "function userSignout",
                  "function getIsUserSignedIn", "function inAppInit", "function inAppIsLoaded",
                  "function inAppStartPurchase", "function inAppFinishPurchase", "function inAppGetProductDescription",
                  "function inAppGetProductPrice", "function inAppGetNumPendingPurchases",
                  "function inAppGetPendingPurchaseProductId", "function inAppFinishPendingPurchase",
                  "function notificationsLoaded", "function getNumOfNotifications", "function getNotification",
                  "function addNotificationFilter", "function modDownloadManagerLoaded",
                  "function modDownloadManagerUpdateSync", "function getModDownloadPath", "function getModInstallPath",
                  "function getModFreeSpaceKb", "function getModUsedSpaceKb", "function initModDownloadManager",
                  "function setModDownloadManagerRecommenderParams", "function uninstallMod", "function installMod",
                  "function installModByHash", "function setModInstalled", "function getModCategoryName",
                  "function getModId", "function getModNumDependencies", "function getModDependency",
                  "function getModMetaAttributeBool", "function getModMetaAttributeInt",
                  "function getModMetaAttributeString", "function getNumModCategories", "function getNumOfMods",
                  "function setEnableBetaMods", "function updateMod", "function startUpdatePendingMods",
                  "function isModUpdateRunning", "function haveModsChanged", "function setModQuayRating",
                  "function getModQuayRating"});
    // By now the graphics settings stand in front of saveUpdateList, so netGetTime falls between
    // setCloudFront, the last of them, and the savegame functions.
    insertBefore("function saveUpdateList", {"function netGetTime"});
    // The first of three groups placed before addTimer. The scene root and the physics events use
    // the same anchor after it, so the result reads splines, scene root, physics events, timers.
    // Swapping two of these calls would swap the groups.
    insertBefore("function addTimer",
                 {"function getSplinePosition", "function getSplineOrientation", "function getSplineDirection",
                  "function getSplineLength", "function getSplineNumOfCV", "function getSplineCV",
                  "function getIsSplineClosed", "function getLocalClosestSplinePosition",
                  "function getSplinePositionWithDistance"});
    // The names are listed bare, and the loop puts "function " in front to make them equal to the
    // recorder's lines. The longer groups further down are built in the same way.
    std::vector<std::string> physicsEvents;
    for (const char* name :
         {"addTrigger", "removeTrigger", "getNumOfTriggers", "addWakeUpReport", "removeWakeUpReport",
          "getNumOfWakeUpReports", "addContactReport", "removeContactReport", "getNumOfContactReports",
          "addJointBreakReport", "removeJointBreakReport", "removeJoint", "setJointRotationLimit",
          "setJointRotationLimitSpring", "setJointRotationLimitForceLimit", "setJointTranslationLimit",
          "setJointTranslationLimitSpring", "setJointTranslationLimitForceLimit", "setJointFrame",
          "setJointPosition", "setJointDrive", "setPairCollision", "createLowResCollisionHandler",
          "destroyLowResCollisionHandler", "setLowResCollisionHandlerTerrainRootNode"})
        physicsEvents.push_back(std::string("function ") + name);
    // Goes behind the spline functions that already stand before addTimer, and in front of the
    // physics events that are inserted next.
    insertBefore("function addTimer", {"function setRootNode", "function getRootNode", "function project",
                                       "function unProject", "function setCamera", "function getCamera",
                                       "function setShadowFocusBox", "function setViewport"});
    // The physics events, joints and the low-resolution handler follow the scene root.
    insertBefore("function addTimer", physicsEvents);
    // The shared shader parameters and culling grids after the head-mounted display, the
    // clean-up of instanced meshes after the languages.
    insertBefore("function getMD5", {"function setSharedShaderParameter", "function setAudioCullingWorldProperties",
                                     "function setLightCullingWorldProperties",
                                     "function setShapeCullingWorldProperties"});
    // Goes behind getGameTerritory, the last of the language functions in the base sequence.
    insertBefore("function searchText", {"function cleanUpRenderingResources"});
    // Between entityExists and createXMLFile. addReplacedCustomShader, the first name, later
    // serves as the anchor for the physics queries.
    insertBefore("function createXMLFile",
                 {"function addReplacedCustomShader", "function loadU3MFile", "function streamU3MFile",
                  "function setStreamLowPriorityU3MFiles", "function cancelAllStreamedU3MFiles"});
    // The scene graph and its transforms follow the file objects' constants.
    insertBefore("function getPerlinNoise2D",
                 {"function getParent", "function link", "function unlink", "function getNumOfChildren",
                  "function getChildAt", "function getChild", "function getChildIndex", "function setCullOverride",
                  "function getCullOverride", "function createTransformGroup", "function setTranslation", "function getTranslation", "function setWorldTranslation",
                  "function getWorldTranslation", "function localToWorld", "function localDirectionToWorld",
                  "function localRotationToWorld", "function worldToLocal", "function worldDirectionToLocal",
                  "function worldRotationToLocal", "function localToLocal", "function localDirectionToLocal",
                  "function localRotationToLocal", "function rotateAboutLocalAxis", "function calcDistanceFrom",
                  "function calcDistanceSquaredFrom", "function setRotation", "function getRotation",
                  "function setWorldRotation", "function getWorldRotation", "function setQuaternion",
                  "function getQuaternion", "function setWorldQuaternion", "function getWorldQuaternion",
                  "function setDirection", "function setScale", "function getScale", "function setVisibility",
                  "function getVisibility", "function getEffectiveVisibility", "function clone",
                  "function getUserAttribute", "function setUserAttribute"});
    // The lights and cameras come after them.
    insertBefore("function getPerlinNoise2D",
                 {"function createLightSource", "function setLightColor", "function getLightColor",
                  "function setLightRange", "function getLightRange", "function setLightShadowMap",
                  "function setUseLightScattering", "function getUseLightScattering",
                  "function setLightScatteringDirection", "function getLightScatteringDirection",
                  "function setLightScatteringColor", "function createCamera", "function setFovY",
                  "function getFovY", "function setNearClip", "function getNearClip", "function setFarClip",
                  "function getFarClip", "function setProjectionOffset", "function getProjectionOffset",
                  "function aimCamera", "function getIsOrthographic", "function setIsOrthographic",
                  "function getOrthographicHeight", "function setOrthographicHeight",
                  "function projectToCamera"});
    // Then the shapes, the material maps and the texture array class.
    insertBefore("function getPerlinNoise2D",
                 {"function getGeometry", "function setShaderParameter", "function getShaderParameter",
                  "function getHasShaderParameter", "function setReflectionMapObjectMasks",
                  "function setReflectionMapScaling", "function getNumMaterials", "function getMaterial",
                  "function setMaterial", "function getSplitType", "function setMaterialDiffuseMap",
                  "function setMaterialNormalMap", "class TextureArrayConstructor"});
    // The audio sources after the material maps.
    insertBefore("function getPerlinNoise2D",
                 {"function createAudioSource", "function getAudioSourceSample", "function getAudioSourceRange",
                  "function setAudioSourceRange", "function getAudioSourceInnerRange",
                  "function setAudioSourceInnerRange", "function getAudioSourceAutoPlay",
                  "function setAudioSourceAutoPlay", "function getAudioSourceTickInaudible",
                  "function setAudioSourceTickInaudible"});
    // The density-map queries, then the field-crops functions and classes, after the audio sources.
    insertBefore("function getPerlinNoise2D",
                 {"function getDensityAtWorldPos", "function getDensityHeightAtWorldPos",
                  "function getDensityNormalAtWorldPos", "function getDensityRegion", "function getDensityRegionWorld",
                  "function saveDensityMapToFile", "function prepareSaveDensityMapToFile",
                  "function savePreparedDensityMapToFile", "function getDensityMapFilename",
                  "function getDensityMapSize", "function getDensityMapHeightFirstChannel",
                  "function getDensityMapHeightNumChannels", "function getDensityMapMaxHeight"});
    // Follows the density-map queries, because both groups are anchored to getPerlinNoise2D and
    // this one is inserted second. setCropsEnableGrowth, its first name, is used later to slip the
    // terrain-detail functions in between the two.
    insertBefore("function getPerlinNoise2D",
                 {"function setCropsEnableGrowth", "function setCropsIgnoreDensityChanges",
                  "function setCropsMaxNumCellsPerFrame", "function setCropsGrowthMask",
                  "function saveCropsGrowthStateToFile", "function loadCropsGrowthStateFromFile",
                  "function getCropsGrowthStateTime", "function setCropsGrowthStateTime",
                  "function setCropsNumGrowthStates", "function setCropsGrowthNextState",
                  "function getCropsGrowthNextState", "class FieldCropsUpdaterConstructor",
                  "class FieldCropsQuery"});
    // The overlays follow the animation areas; the player's clock, seeking and volume wait.
    insertBefore("function getPerlinNoise2D",
                 {"function setOverlayColor", "function setOverlayUVs", "function setOverlayLayer",
                  "function setOverlayRotation", "function renderOverlay", "function createImageOverlay",
                  "function createImageOverlayWithTexture", "function createWebImageOverlay",
                  "function flushWebCache", "function createVideoOverlay", "function playVideoOverlay",
                  "function stopVideoOverlay", "function isVideoOverlayPlaying", "function createRenderOverlay",
                  "function updateRenderOverlay", "function setRenderOverlayCamera",
                  "function setRenderOverlayAspectRatio", "function createDensityMapVisualizationOverlay",
                  "function resetDensityMapVisualizationOverlay", "function setDensityMapVisualizationOverlayTypeColor",
                  "function setDensityMapVisualizationOverlayGrowthStateColor",
                  "function setDensityMapVisualizationOverlayTypedStateColor",
                  "function setDensityMapVisualizationOverlayStateColor",
                  "function setDensityMapVisualizationOverlayStateBorderColor",
                  "function generateDensityMapVisualizationOverlay",
                  "function getIsDensityMapVisualizationOverlayReady",
                  "function setDensityMapVisualizationOverlayUpdateTimeLimit"});
    // The samples, the streamed samples and the sound player after the visualization overlay.
    insertBefore("function getPerlinNoise2D",
                 {"function createStreamedSample", "function loadStreamedSample", "function playStreamedSample",
                  "function pauseStreamedSample", "function resumeStreamedSample", "function stopStreamedSample", "function setStreamedSampleVolume", "function getStreamedSampleVolume",
                  "function setStreamedSampleGroup", "function createSample", "function loadSample",
                  "function playSample", "function stopSample", "function setSamplePitch", "function getSamplePitch",
                  "function setSampleVolume", "function getSampleVolume", "function getSampleDuration",
                  "function setSampleVelocity", "function getSampleVelocity", "function getSamplePlayOffset",
                  "function getSamplePlayTimeLeft", "function isSamplePlaying", "function setSampleFrequencyFilter",
                  "function setSampleGroup", "function createSoundPlayer", "function isSoundPlayerLoaded",
                  "function showSoundPlayerContentRatingWarning", "function playSoundPlayer",
                  "function isSoundPlayerPlaying", "function pauseSoundPlayer", "function getNumSoundPlayerChannels",
                  "function setSoundPlayerChannel", "function getSoundPlayerChannelName",
                  "function getIsSoundPlayerChannelStreamed", "function getNumSoundPlayerItems",
                  "function setSoundPlayerItem", "function getSoundPlayerItemName", "function loadAmbientSound",
                  "function unloadAmbientSound", "function addAmbientSample", "function removeAllAmbientSamples",
                  "function setEnableAmbientSound", "function updateAmbientSound"});
    // The joint constructor class follows the particle and precipitation areas.
    insertBefore("function getPerlinNoise2D", {"class JointConstructor"});
    // The foliage bending functions after the companion and tyre-track areas.
    insertBefore("function getPerlinNoise2D", {"function createFoliageBendingSystem",
                                               "function createFoliageBendingRectangle",
                                               "function destroyFoliageBendingObject"});
    // The bit-vector maps and the density-map classes close the world areas.
    insertBefore("function getPerlinNoise2D",
                 {"function createBitVectorMap", "function loadBitVectorMapNew", "function loadBitVectorMapFromFile",
                  "function saveBitVectorMapToFile", "function prepareSaveBitVectorMapToFile",
                  "function savePreparedBitVectorMapToFile", "function getBitVectorMapPoint",
                  "function getBitVectorMapParallelogram", "function setBitVectorMapParallelogram",
                  "function getBitVectorMapSize", "function getBitVectorMapNumChannels",
                  "class DensityMapFilter", "class DensityMapModifier", "class DensityMapMultiModifier"});
    // In the base sequence this table comes directly after getPerlinNoise2D, so setEnvMap falls
    // between the two. It is the last function of the list; in the outline two constant tables
    // still follow it.
    insertBefore("table SaveGameResolvePolicy", {"function setEnvMap"});
    // The terrain functions close the terrain areas, before the animation tracks.
    std::vector<std::string> terrainFunctions;
    // getTerrainNumOfLayers has to stay in first place, since the functions of the height updater
    // are anchored to it below.
    for (const char* name :
         {"getTerrainNumOfLayers", "getTerrainLayerName", "getTerrainLayerNumOfSubLayers", "getTerrainLayerSubLayer",
          "createTerrainLayerTexture", "getTerrainLayerAtWorldPos", "setTerrainLayerAtWorldPos",
          "getTerrainHeightAtWorldPos", "setTerrainHeightAtWorldPos", "getTerrainNormalAtWorldPos",
          "getTerrainAttributesAtWorldPos", "getTerrainLodBlendDistances", "getTerrainLodBlendDynamicDistances",
          "setTerrainLodBlendDistances", "setTerrainLodBlendDynamicDistances", "getTerrainLodTypeMapFilename",
          "saveTerrainLodTypeMap", "prepareSaveTerrainLodTypeMap", "savePreparedTerrainLodTypeMap",
          "getTerrainLodNormalMapFilename", "saveTerrainLodNormalMap", "getTerrainHeightMapFilename",
          "saveTerrainHeightMap", "prepareSaveTerrainHeightMap", "savePreparedTerrainHeightMap",
          "getTerrainDetailByName", "setFoliageBendingSystem", "getTerrainSize"})
        terrainFunctions.push_back(std::string("function ") + name);
    // setOverlayColor came in with the overlay group, so that insertion has to run before this
    // one. The terrain functions then stand between class FieldCropsQuery and the overlays.
    insertBefore("function setOverlayColor", terrainFunctions);
    // The collision maps follow the mods; the AI helper's box query follows the noise.
    withGraphics.insert(std::find(withGraphics.begin(), withGraphics.end(), "function getModQuayRating") + 1,
                        {"function updateTerrainCollisionMap", "function updatePlacementCollisionMap"});
    // Needs the setEnvMap inserted above. The tail of the sequence now reads getPerlinNoise2D,
    // getAIHelperCollisionBoxInfo, setEnvMap, table SaveGameResolvePolicy, table UploadState.
    insertBefore("function setEnvMap", {"function getAIHelperCollisionBoxInfo"});
    // The terrain deformation functions come before the noise.
    std::vector<std::string> deformation;
    for (const char* name : {"createTerrainDeformation", "enableTerrainDeformationMode", "enableTerrainDeformationSmoothingMode", "enableTerrainDeformationPaintingMode", "setTerrainDeformationSmoothingAmount", "clearTerrainDeformationAreas", "addTerrainDeformationArea", "addTerrainDeformationCircle", "setTerrainDeformationOutsideAreaBrush", "setTerrainDeformationOutsideAreaConstraints", "getTerrainDeformationBlockedAreaMapSize", "setTerrainDeformationBlockedAreaMap", "setTerrainDeformationBlockedAreaMaxDisplacement", "setTerrainDeformationDynamicObjectCollisionMask", "setTerrainDeformationDynamicObjectMaxDisplacement", "applyTerrainDeformation", "cancelTerrainDeformation", "writeTerrainDeformationBlockedAreas"})
        deformation.push_back(std::string("function ") + name);
    // The last group anchored to getPerlinNoise2D, so it stands behind class
    // DensityMapMultiModifier, which ended the group inserted there before it.
    insertBefore("function getPerlinNoise2D", deformation);
    // The detail-layer getters, the distance class, the detail updaters and the foliage function
    // and class come before them, between the density-map queries and the field crops.
    insertBefore("function setCropsEnableGrowth",
                 {"function getTerrainDetailNumChannels", "function getTerrainDetailTypeIndex",
                  "function getTerrainDetailViewDistance", "function getTerrainDetailName",
                  "class TerrainDetailDistanceConstructor", "function createTerrainDetailUpdater",
                  "function setUpdateCycleTime", "function setUpdateDeltaValue", "function setUpdateMaskFromInfoLayer",
                  "function setUpdateMask", "function setUpdateMinMaxValue",
                  "function saveTerrainDetailUpdaterStateToFile", "function loadTerrainDetailUpdaterStateFromFile",
                  "function getFoliageViewDistance", "class FoliageTransformGroupConstructor"});
    // The density-map height updater's functions come just before the terrain functions.
    std::vector<std::string> heights;
    for (const char* name : {"createDensityMapHeightUpdater", "setDensityMapHeightTypeProperties",
                             "initDensityMapHeightTypeProperties", "setDensityMapHeightCollisionMap",
                             "getDensityMapHeightTypeAtWorldPos", "getDensityMapHeightTypeAtWorldLine",
                             "addDensityMapHeightAtWorldPos", "addDensityMapHeightAtWorldLine",
                             "smoothDensityMapHeightAtWorldPos", "addDensityMapHeightOcclusionArea",
                             "getDensityMapCollisionHeightAtWorldPos"})
        heights.push_back(std::string("function ") + name);
    // Anchored to the first terrain function. With setOverlayColor as the anchor these names would
    // land behind the terrain functions, since those already stand in front of it.
    insertBefore("function getTerrainNumOfLayers", heights);
    // The physics queries and switches after the entities; the rigid-body functions, the
    // vehicles and the rigid-body setup after the scene graph.
    std::vector<std::string> physics;
    for (const char* name : {"flushPhysicsCaches", "raycastAll", "raycastClosest", "overlapSphere", "overlapBox",
                             "simulateParticleSystems", "simulatePhysics", "extraUpdatePhysics",
                             "simulatePhysicsTimeScale", "createCCT", "moveCCT", "removeCCT", "getCCTCollisionFlags",
                             "setCCTPosition", "getPhysicsDt", "getPhysicsDtUnclamped", "getPhysicsDtNonInterpolated",
                             "getPhysicsUpdateIndex", "getIsPhysicsUpdateIndexSimulated"})
        physics.push_back(std::string("function ") + name);
    // Places the queries directly behind entityExists. That part of the sequence then reads
    // entities, physics, shader files, XML files.
    insertBefore("function addReplacedCustomShader", physics);
    std::vector<std::string> rigidBodies;
    for (const char* name :
         {"addForce", "addImpulse", "addTorque", "addTorqueImpulse", "getLinearVelocity", "getLocalLinearVelocity",
          "setLinearVelocity", "getAngularVelocity", "setAngularVelocity", "getVelocityAtWorldPos",
          "getVelocityAtLocalPos", "getIsSleeping", "addVehicleLink", "createWheelShape", "setWheelShapeProps",
          "setWheelShapeTireFriction", "setWheelShapeForcePoint", "setWheelShapeDirection", "setWheelShapeWidth",
          "setWheelShapeAutoHoldBrakeForce", "setWheelShapeSteeringCenter", "computeWheelShapeTireForces",
          "getWheelShapeAxleSpeed", "getWheelShapeContactObject", "getWheelShapeContactPoint",
          "getWheelShapeContactNormal", "getWheelShapeContactForce", "getWheelShapePosition", "getWheelShapeSlip",
          "addDifferential", "updateDifferential", "removeAllDifferentials", "controlVehicle",
          "setMotorProperties", "getMotorRotationSpeed", "getMotorTorque", "setRigidBodyType", "getRigidBodyType", "setIsCompound",
          "getIsCompound", "setIsCompoundChild", "getIsCompoundChild", "addToPhysics", "removeFromPhysics",
          "setCollisionMask", "getCollisionMask", "getCenterOfMass", "setCenterOfMass", "setSolverIterationCount",
          "setMass", "getMass", "getDensity", "getVolume", "getLinearDamping", "setLinearDamping",
          "getAngularDamping", "setAngularDamping", "setFrictionVelocity"})
        rigidBodies.push_back(std::string("function ") + name);
    // createLightSource opens the group of lights and cameras, so the rigid-body functions stand
    // between setUserAttribute, the end of the scene-graph group, and the lights.
    insertBefore("function createLightSource", rigidBodies);
    // The environment and audio-group functions open the list, each before its table.
    insertBefore("table WeatherFlags", {"function setEnvironmentModifier"});
    // These stand between table ViewerSpacialityFlags and table Reverb. setEnvironmentModifier,
    // inserted just before in front of the first table, is now the first line, in agreement with
    // the first name of the list.
    insertBefore("table Reverb", {"function setAudioGroupVolume", "function setAudioGroupFrequencyFilter",
                                  "function createReverbEffect"});
    // The screen capture follows the reverb table.
    insertBefore("function statsGetIndex", {"function saveScreenshot", "function renderScreenshot",
                                            "function render360Screenshot", "function renderEnvProbe"});
    // One comparison covers three mistakes: a line that is missing, one in a different place, and
    // one too many. The last case also catches a function that has gained a body without being
    // added to the expectation.
    EXPECT_EQ(outline, withGraphics);
    // A constant table: its class, its table, its constants in order, its end.
    const std::vector<std::string> fileAccess = {"table FileAccess", "begin FileAccess", "int WRITE=0", "int READ=1",
                                                 "end"};
    // Finds the class line that opens the record of the table. FileAccess has just two constants,
    // the fewest of the ten tables, so its whole record is five lines long.
    auto at = std::find(recorder.steps.begin(), recorder.steps.end(), "table FileAccess");
    ASSERT_LE(std::distance(at, recorder.steps.end()), static_cast<ptrdiff_t>(recorder.steps.size()));
    // The five lines run from the class line through the two integers to the end. A third constant
    // would push "end" out of this window and fail the comparison.
    EXPECT_EQ(std::vector<std::string>(at, at + 5), fileAccess);

    // Goes back to the list itself, because entries that were skipped left no line in the
    // recorder.
    for (const ScriptInterfaceStep& step : ScriptInterfaceList::getSteps()) {
        if (step.kind != ScriptInterfaceStep::FunctionArea)
            continue;
        // Compares the two null tests with each other. The check passes when entry point and
        // declaration are both there or both missing, and fails for an entry that has just one of
        // them.
        for (uint32_t i = 0; i < step.count; ++i)
            EXPECT_EQ(step.functions[i].entry == nullptr, step.functions[i].declaration == nullptr)
                << step.functions[i].name;
    }
}

// The script walks each table twice. The first walk demands every expected constant with its
// value, the second reports a key in the live table that was not expected. A table that is missing
// altogether ends the search. A wrong key ends only its own walk, so bad may be replaced by a
// mismatch from a table visited later, and pairs visits them in no fixed order.
TEST_F(ScriptInterfaceListTest, ConstantTablesHoldExactlyTheirValues)
{
    // Written out independently of the list.
    const char* check = R"(
        local expected = {
            WeatherFlags = {SUN = 1, RAIN = 2, HAIL = 4, SNOW = 8},
            ViewerSpacialityFlags = {IN_BUILDING = 1, OUT_BUILDING = 2, IN_VEHICLE = 4, OUT_VEHICLE = 8},
            Reverb = {GENERIC = 0, HANGAR = 1, FOREST = 2, PARKINGLOT = 3, CITY = 4, FACTORY_SHORTPASSAGE = 5,
                      FACTORY_MEDIUMROOM = 6, FACTORY_LARGEROOM = 7, FACTORY_HALL = 8, FACTORY_SMALLROOM = 9},
            RenderText = {ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, VERTICAL_ALIGN_BASELINE = 0,
                          VERTICAL_ALIGN_TOP = 1, VERTICAL_ALIGN_MIDDLE = 2, VERTICAL_ALIGN_BOTTOM = 3,
                          DEFAULT_LINE_HEIGHT_SCALE = 1.100000023841858},
            Savegame = {ERROR_OK = 0, ERROR_CANCELLED = 1, ERROR_DEVICE_UNAVAILABLE = 2, ERROR_DATA_CORRUPT = 3,
                        ERROR_BAD_INDEX = 4, ERROR_SCAN_FAILED = 5, ERROR_SCAN_IN_PROGRESS = 6, ERROR_SAVE_FAILED = 7,
                        ERROR_SAVE_NO_SPACE = 8, ERROR_LOAD_FAILED = 9, ERROR_LOAD_INVALID_USER = 10,
                        ERROR_OPERATION_IN_PROGRESS = 11, ERROR_CLOUD_CONFLICT = 12, ERROR_RESOLVE_FAILED = 13,
                        ERROR_QUOTA_EXCEEDED = 14},
            ClassIds = {OVERLAY = 31, IMAGE_OVERLAY = 32, VIDEO_OVERLAY = 33, TERRAIN_TRANSFORM_GROUP = 7,
                        FOLIAGE_TRANSFORM_GROUP = 10, TERRAIN_DETAIL_TRANSFORM_GROUP = 8,
                        TERRAIN_LAYER_TRANSFORM_GROUP = 9, SHAPE = 11, LIGHT_SOURCE = 13, AUDIO_SOURCE = 14,
                        CAMERA = 15, NAVIGATION_MESH = 16, DESTRUCTION_SHAPE = 17, MESH_SPLIT_SHAPE = 18,
                        GEOMETRY = 21, TRANSFORM_GROUP = 5, PARTICLE_SYSTEM = 23, PRECIPITATION = 24, SPLINE = 22},
            InAppPurchase = {ERROR_OK = 0, ERROR_NETWORK_UNAVAILABLE = 1, ERROR_PURCHASE_IN_PROGRESS = 2,
                             ERROR_FAILED = 3, ERROR_CANCELLED = 4, ERROR_PENDING_PAYMENT = 5},
            FileAccess = {WRITE = 0, READ = 1},
            SaveGameResolvePolicy = {KEEP_LOCAL = 0, KEEP_REMOTE = 1, KEEP_BOTH = 2},
            UploadState = {UPLOADED = 0, NOT_UPLOADED = 1, UPLOADING = 2},
        }
        bad = nil
        for tableName, constants in pairs(expected) do
            local actual = _G[tableName]
            if type(actual) ~= "table" then bad = tableName break end
            for key, value in pairs(constants) do
                if actual[key] ~= value then bad = tableName .. "." .. key break end
            end
            for key, value in pairs(actual) do
                if constants[key] == nil then bad = tableName .. "." .. tostring(key) .. " is extra" break end
            end
        end
    )";
    // run tells only whether the script itself got through. The verdict is in the global bad,
    // which is still nil when all the tables agree.
    ASSERT_TRUE(run(check));
    lua_getfield(state(), LUA_GLOBALSINDEX, "bad");
    // After a mismatch bad is a string such as "FileAccess.READ", which goes into the failure
    // message. It is read from the top of the Lua stack, so the pop has to come after this check.
    EXPECT_TRUE(lua_isnil(state(), -1)) << lua_tostring(state(), -1);
    lua_pop(state(), 1);
    // Single precision widened, not 1.1; and the integers are whole numbers.
    EXPECT_TRUE(isTrue("RenderText.DEFAULT_LINE_HEIGHT_SCALE ~= 1.1"));
    // The single-precision number nearest to 1.1 is about 1.10000002384185791, and 17 significant
    // digits are enough to tell any two doubles apart. The literal 1.100000023841858 in the script
    // above is off by about 9e-17, less than half the gap between doubles of that size, which is
    // about 1.1e-16, so it is read as the very same number.
    EXPECT_TRUE(isTrue("string.format('%.17g', RenderText.DEFAULT_LINE_HEIGHT_SCALE) == '1.1000000238418579'"));
    EXPECT_TRUE(isTrue("math.floor(ClassIds.OVERLAY) == ClassIds.OVERLAY and FileAccess.WRITE == 0"));
}

TEST_F(ScriptInterfaceListTest, OnlyBuiltFunctionsExistInTheState)
{
    // Holds the live state against the entries that the registration worked from. An entry point
    // requires a function under that name, and a missing one requires nil. The second case would
    // also fail if a library of Lua already used the name.
    for (const ScriptInterfaceStep& step : ScriptInterfaceList::getSteps()) {
        if (step.kind != ScriptInterfaceStep::FunctionArea)
            continue;
        for (uint32_t i = 0; i < step.count; ++i) {
            const ScriptFunctionEntry& function = step.functions[i];
            // Looks the name up in the global table. A name that is not there pushes nil and is
            // not an error, so both branches below can read the type in the same way.
            lua_getfield(state(), LUA_GLOBALSINDEX, function.name);
            const int type = lua_type(state(), -1);
            // The type is already stored, so the value can go. Without this, each of the 889
            // lookups would leave one value on the Lua stack.
            lua_pop(state(), 1);
            if (function.entry != nullptr)
                EXPECT_EQ(type, LUA_TFUNCTION) << function.name;
            else
                EXPECT_EQ(type, LUA_TNIL) << function.name;
        }
    }
    // Classes without a constructor body are not there yet, methods live only in classes.
    EXPECT_TRUE(isTrue("IKChain == nil and getNameForLayer == nil and setUVscale == nil"));
}

TEST_F(ScriptInterfaceListTest, UtilityBodiesAnswerAsDeclared)
{
    // The bit functions work on unsigned 32-bit values: -1 counts as 4294967295, so its AND with
    // 255 is 255. Shift counts wrap at 32: a shift by 32 is a shift by 0 and leaves 1, a shift by
    // -1 is one by 31 and gives 2147483648. The right shift fills with zeros, so 2147483648
    // shifted by 31 is 1. bitHighestSet answers 0 for both 0 and 1, so a script that needs to tell
    // them apart has to test for 0 itself.
    const char* checks[] = {
        "bitAND(-1, 255) == 255",
        "bitOR(1, 2) == 3",
        "bitXOR(5, 1) == 4",
        "bitNOT(0) == 4294967295",
        "bitShiftLeft(1, 32) == 1",
        "bitShiftLeft(1, -1) == 2147483648",
        "bitShiftRight(2147483648, 31) == 1",
        "bitHighestSet(0) == 0 and bitHighestSet(1) == 0",
        "bitHighestSet(4294967295) == 31",
        "entityExists(0) == false",
        "select('#', print('x')) == 0",
    };
    // The last row calls print, which writes to the log; the capture takes that line, and nothing
    // is checked in it.
    test::LogCapture quiet;
    for (const char* check : checks)
        EXPECT_TRUE(isTrue(check)) << check;
    // An entity is found under its id once it has been constructed. This one lives until the end
    // of the test, so it still exists while the script asks; the row with id 0 above covers the
    // case of no entity.
    Entity entity("probe", true);
    EXPECT_TRUE(isTrue("entityExists(" + std::to_string(entity.getId()) + ") == true"));
}

TEST_F(ScriptInterfaceListTest, PrintLogsEachArgumentOnItsOwnLine)
{
    test::LogCapture log;
    // Six arguments give four lines. The 1 is written with six decimals, nil leaves no line, and
    // the table and the function together leave a single "-". The print called here is the
    // registered one, not Lua's own.
    ASSERT_TRUE(run("print(1, nil, true, 'a', {}, print)"));
    const std::vector<std::string> expected = {"1.000000\n", "true\n", "a\n", "-\n"};
    // The whole vector is compared, so an additional line fails as well, and each entry has to end
    // with its own line break.
    EXPECT_EQ(log.infos, expected);
}

// The declarations of every function, method and constructor, once each has its body.
TEST(ScriptInterfaceListDataTest, DeclarationHistogramsMatchTheInterface)
{
    // Counted before a declaration is used. The second walk below follows the pointers without
    // testing them, so it may run only when none of them is null.
    uint32_t missing = 0;
    for (const ScriptInterfaceStep& step : ScriptInterfaceList::getSteps()) {
        if (step.kind == ScriptInterfaceStep::FunctionArea) {
            for (uint32_t i = 0; i < step.count; ++i)
                missing += step.functions[i].declaration == nullptr ? 1 : 0;
        } else if (step.kind == ScriptInterfaceStep::ScriptClass) {
            const ScriptClassEntry& entry = *step.scriptClass;
            // A class contributes its constructor and its methods. Functions and constructors hold
            // a pointer to a declaration, while a method holds a function that returns one, so for
            // methods it is the function pointer that is tested.
            missing += entry.constructorDeclaration == nullptr ? 1 : 0;
            for (uint32_t i = 0; i < entry.numMethods; ++i)
                missing += entry.methods[i].prepareDeclaration == nullptr ? 1 : 0;
        }
    }
    // GTEST_SKIP returns from the test, so nothing below it runs while a declaration is missing.
    // The 1034 are 889 functions, 134 methods and 11 constructors. The number is part of a text
    // and is not computed, so it has to be changed by hand along with the counts in the first
    // test.
    if (missing > 0)
        GTEST_SKIP() << missing << " of 1034 declarations wait for the bodies of their functions";

    // The key is a number of arguments or results, the value tells how many declarations have it.
    // A key comes into being with its first increment, so a length that does not occur has no
    // entry at all, and an expected entry with the value 0 would not match.
    std::map<int32_t, uint32_t> args, rets;
    // The key is a type code, the value tells how many declarations use that code at least once.
    // Single arguments are not counted.
    std::map<int32_t, uint32_t> argUse, retUse;
    // Enters one declaration into all four maps, which it reaches by reference. Functions,
    // constructors and methods go through it alike, so the totals make no difference between them.
    auto count = [&](const MethodDeclaration& d) {
        ++args[d.m_numArgs];
        ++rets[d.m_numRets];
        // The sets fold repeated types of one declaration together. saveGetInfo has five results
        // of the types int, string and bool; it adds one to rets[5] and one to each of three codes
        // in retUse, although more than one of its results is a string. Only the first m_numArgs
        // and m_numRets entries of the arrays are read.
        std::set<int32_t> a(d.m_argTypes, d.m_argTypes + d.m_numArgs), r(d.m_retTypes, d.m_retTypes + d.m_numRets);
        for (int32_t code : a)
            ++argUse[code];
        for (int32_t code : r)
            ++retUse[code];
    };
    // Repeats the walk of the null count above, so the same declarations are reached. Constant
    // tables have none and match neither branch.
    for (const ScriptInterfaceStep& step : ScriptInterfaceList::getSteps()) {
        if (step.kind == ScriptInterfaceStep::FunctionArea) {
            for (uint32_t i = 0; i < step.count; ++i)
                count(*step.functions[i].declaration);
        } else if (step.kind == ScriptInterfaceStep::ScriptClass) {
            count(*step.scriptClass->constructorDeclaration);
            // The declaration is obtained by a call and bound to a const reference while count
            // runs, so it does not have to outlive that call.
            for (uint32_t i = 0; i < step.scriptClass->numMethods; ++i)
                count(step.scriptClass->methods[i].prepareDeclaration());
        }
    }
    // Each declaration has exactly one number of arguments, so these values add up to 1034. A
    // changed signature moves one unit from one entry to another and leaves the sum alone; a new
    // function raises it.
    const std::map<int32_t, uint32_t> expectedArgs = {{0, 289}, {1, 340}, {2, 112}, {3, 98}, {4, 53}, {5, 34},
                                                      {6, 30},  {7, 32},  {8, 12},  {9, 7},  {10, 6}, {11, 6},
                                                      {12, 4},  {13, 5},  {14, 3},  {15, 3}};
    // Adds up to 1034 as well. 549 declarations return nothing, and none returns more than six
    // results.
    const std::map<int32_t, uint32_t> expectedRets = {{0, 549}, {1, 368}, {2, 42}, {3, 50}, {4, 15}, {5, 7}, {6, 3}};
    // These values do not add up to the number of declarations. One with three different argument
    // types is counted under three codes, and one without arguments under none.
    const std::map<int32_t, uint32_t> expectedArgUse = {{0, 66}, {1, 378}, {2, 17}, {3, 82}, {4, 338},
                                                        {6, 167}, {8, 1},  {10, 1}, {12, 1}, {13, 2}};
    // 1034 less the 549 without results leaves 485 declarations that return something, yet these
    // values add up to 503. The surplus comes from mixed results like those of saveGetInfo, which
    // count under more than one code.
    const std::map<int32_t, uint32_t> expectedRetUse = {{0, 1}, {1, 157}, {2, 8}, {3, 104}, {4, 181}, {6, 51}, {10, 1}};
    // The first two maps show a change in the number of arguments or results, the other two a
    // change of type that leaves the number as it was.
    EXPECT_EQ(args, expectedArgs);
    EXPECT_EQ(rets, expectedRets);
    EXPECT_EQ(argUse, expectedArgUse);
    EXPECT_EQ(retUse, expectedRetUse);
}
