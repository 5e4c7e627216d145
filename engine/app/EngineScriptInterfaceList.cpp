#include "engine/app/EngineScriptInterfaceList.h"

#include "engine/app/ConsoleScriptFunctions.h"
#include "engine/app/DateTimeScriptFunctions.h"
#include "engine/app/EngineControlScriptFunctions.h"
#include "engine/app/FileScriptFunctions.h"
#include "engine/app/InputScriptFunctions.h"
#include "engine/app/SettingsScriptFunctions.h"
#include "engine/app/StorePresenceScriptFunctions.h"
#include "engine/app/SystemInfoScriptFunctions.h"

namespace
{
template <size_t N>
constexpr ScriptInterfaceStep area(const char* name, ScriptInterfaceStep::Owner owner,
                                   const ScriptFunctionEntry (&functions)[N])
{
    return ScriptInterfaceStep{ScriptInterfaceStep::FunctionArea, name, owner, functions, nullptr, nullptr,
                               static_cast<uint32_t>(N)};
}

template <size_t N>
constexpr ScriptInterfaceStep constants(const char* name, const ScriptConstant (&values)[N])
{
    return ScriptInterfaceStep{ScriptInterfaceStep::ConstantTable, name, ScriptInterfaceStep::None, nullptr, values,
                               nullptr, static_cast<uint32_t>(N)};
}

constexpr ScriptConstant intConstant(const char* name, int32_t value)
{
    return ScriptConstant{name, value, 0.0f, false};
}

// Constant tables. Store holds two value sets, the buy-page states and the online states.
const ScriptConstant TerrainLoadFlagsConstants[] = {
    intConstant("TEXTURE_CACHE", 1),
    intConstant("LOD_TEXTURE_CACHE", 2),
    intConstant("NORMAL_MAP_CACHE", 4),
    intConstant("OCCLUDER_CACHE", 8),
    intConstant("DENSITY_MAPS_USE_LOAD_DIR", 16),
    intConstant("TEXTURE_CACHE_USE_LOAD_DIR", 64),
    intConstant("HEIGHT_MAP_USE_LOAD_DIR", 32),
    intConstant("NORMAL_MAP_CACHE_USE_LOAD_DIR", 128),
    intConstant("OCCLUDER_CACHE_USE_LOAD_DIR", 256),
    intConstant("GAME_DEFAULT", 511),
};

const ScriptConstant StoreConstants[] = {
    intConstant("STORE_NONE", 0),
    intConstant("STORE_CLOSED", 1),
    intConstant("STORE_ACTIVE", 2),
    intConstant("STORE_COMPLETE", 3),
    intConstant("STORE_ABORT", 4),
    intConstant("STORE_ERROR", 5),
    intConstant("STORE_OFFLINE", 0),
    intConstant("STORE_GOING_ONLINE", 1),
    intConstant("STORE_ONLINE", 2),
    intConstant("STORE_NETFAIL", 3),
    intConstant("STORE_AGE_RESTRICTED", 4),
};

const ScriptConstant PresenceModesConstants[] = {
    intConstant("PRESENCE_IDLE", 0),
    intConstant("PRESENCE_CAREER", 1),
    intConstant("PRESENCE_TUTORIAL", 2),
    intConstant("PRESENCE_MULTIPLAYER", 3),
    intConstant("PRESENCE_MULTIPLAYER_ALONE", 4),
};

const ScriptConstant DebugRenderingConstants[] = {
    intConstant("NONE", 0),
    intConstant("ALPHA", 1),
    intConstant("PARALLAX", 2),
    intConstant("ALBEDO", 3),
    intConstant("NORMALS", 4),
    intConstant("SMOOTHNESS", 5),
    intConstant("METALNESS", 6),
    intConstant("AMBIENT_OCCLUSION", 7),
    intConstant("SPECULAR_OCCLUSION", 8),
    intConstant("DIFFUSE_LIGHTING", 9),
    intConstant("SPECULAR_LIGHTING", 10),
    intConstant("INDIRECT_LIGHTING", 11),
    intConstant("LIGHT_GRID", 12),
    intConstant("SHADOW_SPLITS", 13),
    intConstant("DEPTH", 15),
    intConstant("DEPTH_SCALED", 16),
    intConstant("MIP_LEVELS", 14),
};

const ScriptConstant GamepadCategoriesConstants[] = {
    intConstant("CATEGORY_UNKNOWN", 0),
    intConstant("CATEGORY_WHEEL", 2),
    intConstant("CATEGORY_JOYSTICK", 3),
    intConstant("CATEGORY_GAMEPAD", 1),
    intConstant("CATEGORY_FARMWHEEL", 4),
    intConstant("CATEGORY_FARMSIDEPANEL", 5),
};

// Scripts, sleep and process priority
const ScriptFunctionEntry ScriptsSleepAndProcessPriority[] = {
    {"source", &ScriptEntry_source, &EngineControlScriptFunctions::source},
    {"usleep", &ScriptEntry_usleep, &EngineControlScriptFunctions::usleep},
    {"setCurrentProcessPriority", &ScriptEntry_setCurrentProcessPriority, &EngineControlScriptFunctions::setCurrentProcessPriority},
};

// Language, screen modes and display settings
const ScriptFunctionEntry LanguageScreenModesAndDisplaySettings[] = {
    {"setLanguage", &ScriptEntry_setLanguage, &SettingsScriptFunctions::setLanguage},
    {"getNumOfScreenModes", &ScriptEntry_getNumOfScreenModes, &SettingsScriptFunctions::getNumOfScreenModes},
    {"getScreenModeInfo", &ScriptEntry_getScreenModeInfo, &SettingsScriptFunctions::getScreenModeInfo},
    {"getScreenMode", &ScriptEntry_getScreenMode, &SettingsScriptFunctions::getScreenMode},
    {"setScreenMode", &ScriptEntry_setScreenMode, &SettingsScriptFunctions::setScreenMode},
    {"getResolutionScaling", &ScriptEntry_getResolutionScaling, &SettingsScriptFunctions::getResolutionScaling},
    {"setResolutionScaling", &ScriptEntry_setResolutionScaling, &SettingsScriptFunctions::setResolutionScaling},
    {"getUiResolutionScaling", &ScriptEntry_getUiResolutionScaling, &SettingsScriptFunctions::getUiResolutionScaling},
    {"setUiResolutionScaling", &ScriptEntry_setUiResolutionScaling, &SettingsScriptFunctions::setUiResolutionScaling},
    {"get3dResolutionScaling", &ScriptEntry_get3dResolutionScaling, &SettingsScriptFunctions::get3dResolutionScaling},
    {"set3dResolutionScaling", &ScriptEntry_set3dResolutionScaling, &SettingsScriptFunctions::set3dResolutionScaling},
    {"getScreenHdrOutput", &ScriptEntry_getScreenHdrOutput, &SettingsScriptFunctions::getScreenHdrOutput},
    {"setScreenHdrOutput", &ScriptEntry_setScreenHdrOutput, &SettingsScriptFunctions::setScreenHdrOutput},
    {"executeSettingsChange", &ScriptEntry_executeSettingsChange, &SettingsScriptFunctions::executeSettingsChange},
    {"getScreenAspectRatio", &ScriptEntry_getScreenAspectRatio, &SettingsScriptFunctions::getScreenAspectRatio},
    {"promptUserConfirmScreenMode", &ScriptEntry_promptUserConfirmScreenMode, &SettingsScriptFunctions::promptUserConfirmScreenMode},
    {"setUserConfirmScreenMode", &ScriptEntry_setUserConfirmScreenMode, &SettingsScriptFunctions::setUserConfirmScreenMode},
    {"getStartMode", &ScriptEntry_getStartMode, &SettingsScriptFunctions::getStartMode},
    {"setStartMode", &ScriptEntry_setStartMode, &SettingsScriptFunctions::setStartMode},
    {"getFullscreen", &ScriptEntry_getFullscreen, &SettingsScriptFunctions::getFullscreen},
    {"setFullscreen", &ScriptEntry_setFullscreen, &SettingsScriptFunctions::setFullscreen},
    {"getVsync", &ScriptEntry_getVsync, &SettingsScriptFunctions::getVsync},
    {"setVsync", &ScriptEntry_setVsync, &SettingsScriptFunctions::setVsync},
    {"getAdaptiveVsync", &ScriptEntry_getAdaptiveVsync, &SettingsScriptFunctions::getAdaptiveVsync},
    {"setAdaptiveVsync", &ScriptEntry_setAdaptiveVsync, &SettingsScriptFunctions::setAdaptiveVsync},
    {"getBrightness", &ScriptEntry_getBrightness, &SettingsScriptFunctions::getBrightness},
    {"setBrightness", &ScriptEntry_setBrightness, &SettingsScriptFunctions::setBrightness},
    {"getBrightnessNits", &ScriptEntry_getBrightnessNits, &SettingsScriptFunctions::getBrightnessNits},
    {"setBrightnessNits", &ScriptEntry_setBrightnessNits, &SettingsScriptFunctions::setBrightnessNits},
};

// Loading bar, diagnostics, log prefix and frame limiter
const ScriptFunctionEntry LoadingBarDiagnosticsLogPrefixAndFrameLimiter[] = {
    {"updateLoadingBar", &ScriptEntry_updateLoadingBar, &EngineControlScriptFunctions::updateLoadingBar},
    {"toggleShowFPS", &ScriptEntry_toggleShowFPS, &EngineControlScriptFunctions::toggleShowFPS},
    {"toggleStatsOverlay", &ScriptEntry_toggleStatsOverlay, &EngineControlScriptFunctions::toggleStatsOverlay},
    {"printStatsOverlay", &ScriptEntry_printStatsOverlay, &EngineControlScriptFunctions::printStatsOverlay},
    {"setFileLogPrefixTimestamp", &ScriptEntry_setFileLogPrefixTimestamp, &EngineControlScriptFunctions::setFileLogPrefixTimestamp},
    {"setFramerateLimiter", &ScriptEntry_setFramerateLimiter, &EngineControlScriptFunctions::setFramerateLimiter},
};

// Gamepad settings
const ScriptFunctionEntry GamepadSettings[] = {
    {"getGamepadEnabled", &ScriptEntry_getGamepadEnabled, &SettingsScriptFunctions::getGamepadEnabled},
    {"setGamepadEnabled", &ScriptEntry_setGamepadEnabled, &SettingsScriptFunctions::setGamepadEnabled},
    {"getGamepadVibrationEnabled", &ScriptEntry_getGamepadVibrationEnabled, &SettingsScriptFunctions::getGamepadVibrationEnabled},
    {"setGamepadVibrationEnabled", &ScriptEntry_setGamepadVibrationEnabled, &SettingsScriptFunctions::setGamepadVibrationEnabled},
    {"getGamepadDefaultDeadzone", &ScriptEntry_getGamepadDefaultDeadzone, &SettingsScriptFunctions::getGamepadDefaultDeadzone},
    {"setGamepadDefaultDeadzone", &ScriptEntry_setGamepadDefaultDeadzone, &SettingsScriptFunctions::setGamepadDefaultDeadzone},
};

// Input fuzzing, key and mouse button names
const ScriptFunctionEntry InputFuzzingKeyAndMouseButtonNames[] = {
    {"beginInputFuzzing", &ScriptEntry_beginInputFuzzing, &InputScriptFunctions::beginInputFuzzing},
    {"getKeyName", &ScriptEntry_getKeyName, &InputScriptFunctions::getKeyName},
    {"getMouseButtonName", &ScriptEntry_getMouseButtonName, &InputScriptFunctions::getMouseButtonName},
};

// Development controls
const ScriptFunctionEntry DevelopmentControls[] = {
    {"enableDevelopmentControls", &ScriptEntry_enableDevelopmentControls, &EngineControlScriptFunctions::enableDevelopmentControls},
};

// Master volume
const ScriptFunctionEntry MasterVolume[] = {
    {"getMasterVolume", &ScriptEntry_getMasterVolume, &SettingsScriptFunctions::getMasterVolume},
    {"setMasterVolume", &ScriptEntry_setMasterVolume, &SettingsScriptFunctions::setMasterVolume},
    {"getCurrentMasterVolume", &ScriptEntry_getCurrentMasterVolume, &SettingsScriptFunctions::getCurrentMasterVolume},
    {"setCurrentMasterVolume", &ScriptEntry_setCurrentMasterVolume, &SettingsScriptFunctions::setCurrentMasterVolume},
};

// Terrain load directory
const ScriptFunctionEntry TerrainLoadDirectory[] = {
    {"setTerrainLoadDirectory", &ScriptEntry_setTerrainLoadDirectory, &EngineControlScriptFunctions::setTerrainLoadDirectory},
};

// Stereo rendering, restart, exit and CPU boost
const ScriptFunctionEntry StereoRenderingRestartExitAndCPUBoost[] = {
    {"setStereoRendering", &ScriptEntry_setStereoRendering, &EngineControlScriptFunctions::setStereoRendering},
    {"setInvertStereoRendering", &ScriptEntry_setInvertStereoRendering, &EngineControlScriptFunctions::setInvertStereoRendering},
    {"restartApplication", &ScriptEntry_restartApplication, &EngineControlScriptFunctions::restartApplication},
    {"requestExit", &ScriptEntry_requestExit, &EngineControlScriptFunctions::requestExit},
    {"enterCpuBoostMode", &ScriptEntry_enterCpuBoostMode, &EngineControlScriptFunctions::enterCpuBoostMode},
    {"leaveCpuBoostMode", &ScriptEntry_leaveCpuBoostMode, &EngineControlScriptFunctions::leaveCpuBoostMode},
};

// Mouse, gamepads, gravity, touchpad and head tracking
const ScriptFunctionEntry MouseGamepadsGravityTouchpadAndHeadTracking[] = {
    {"wrapMousePosition", &ScriptEntry_wrapMousePosition, &InputScriptFunctions::wrapMousePosition},
    {"setShowMouseCursor", &ScriptEntry_setShowMouseCursor, &InputScriptFunctions::setShowMouseCursor},
    {"requestGamepadSignin", &ScriptEntry_requestGamepadSignin, &InputScriptFunctions::requestGamepadSignin},
    {"isGamepadSigninPending", &ScriptEntry_isGamepadSigninPending, &InputScriptFunctions::isGamepadSigninPending},
    {"getNumOfGamepads", &ScriptEntry_getNumOfGamepads, &InputScriptFunctions::getNumOfGamepads},
    {"getGamepadName", &ScriptEntry_getGamepadName, &InputScriptFunctions::getGamepadName},
    {"getGamepadId", &ScriptEntry_getGamepadId, &InputScriptFunctions::getGamepadId},
    {"getHasGamepadAxis", &ScriptEntry_getHasGamepadAxis, &InputScriptFunctions::getHasGamepadAxis},
    {"getHasGamepadButton", &ScriptEntry_getHasGamepadButton, &InputScriptFunctions::getHasGamepadButton},
    {"getInputAxis", &ScriptEntry_getInputAxis, &InputScriptFunctions::getInputAxis},
    {"getInputButton", &ScriptEntry_getInputButton, &InputScriptFunctions::getInputButton},
    {"getIsGamepadMappingReliable", &ScriptEntry_getIsGamepadMappingReliable, &InputScriptFunctions::getIsGamepadMappingReliable},
    {"getGamepadButtonLabel", &ScriptEntry_getGamepadButtonLabel, &InputScriptFunctions::getGamepadButtonLabel},
    {"getGamepadAxisLabel", &ScriptEntry_getGamepadAxisLabel, &InputScriptFunctions::getGamepadAxisLabel},
    {"getGamepadAxisPhysicalName", &ScriptEntry_getGamepadAxisPhysicalName, &InputScriptFunctions::getGamepadAxisPhysicalName},
    {"getGamepadButtonPhysicalName", &ScriptEntry_getGamepadButtonPhysicalName, &InputScriptFunctions::getGamepadButtonPhysicalName},
    {"getGamepadMappedUnknownAxis", &ScriptEntry_getGamepadMappedUnknownAxis, &InputScriptFunctions::getGamepadMappedUnknownAxis},
    {"getGamepadMappedUnknownButton", &ScriptEntry_getGamepadMappedUnknownButton, &InputScriptFunctions::getGamepadMappedUnknownButton},
    {"getGamepadVendorId", &ScriptEntry_getGamepadVendorId, &InputScriptFunctions::getGamepadVendorId},
    {"getGamepadProductId", &ScriptEntry_getGamepadProductId, &InputScriptFunctions::getGamepadProductId},
    {"getGamepadVersionId", &ScriptEntry_getGamepadVersionId, &InputScriptFunctions::getGamepadVersionId},
    {"setGamepadVibration", &ScriptEntry_setGamepadVibration, &InputScriptFunctions::setGamepadVibration},
    {"setGamepadDeadzone", &ScriptEntry_setGamepadDeadzone, &InputScriptFunctions::setGamepadDeadzone},
    {"setGamepadDigitalOutput", &ScriptEntry_setGamepadDigitalOutput, &InputScriptFunctions::setGamepadDigitalOutput},
    {"getGravityDirection", &ScriptEntry_getGravityDirection, &InputScriptFunctions::getGravityDirection},
    {"getHasTouchpad", &ScriptEntry_getHasTouchpad, &InputScriptFunctions::getHasTouchpad},
    {"isHeadTrackingAvailable", &ScriptEntry_isHeadTrackingAvailable, &InputScriptFunctions::isHeadTrackingAvailable},
    {"getHeadTrackingType", &ScriptEntry_getHeadTrackingType, &InputScriptFunctions::getHeadTrackingType},
    {"getHeadTrackingTranslation", &ScriptEntry_getHeadTrackingTranslation, &InputScriptFunctions::getHeadTrackingTranslation},
    {"getHeadTrackingRotation", &ScriptEntry_getHeadTrackingRotation, &InputScriptFunctions::getHeadTrackingRotation},
    {"centerHeadTracking", &ScriptEntry_centerHeadTracking, &InputScriptFunctions::centerHeadTracking},
};

// Window caption
const ScriptFunctionEntry WindowCaption[] = {
    {"setCaption", &ScriptEntry_setCaption, &EngineControlScriptFunctions::setCaption},
};

// App and profile paths
const ScriptFunctionEntry AppAndProfilePaths[] = {
    {"getAppBasePath", &ScriptEntry_getAppBasePath, &FileScriptFunctions::getAppBasePath},
    {"getUserProfileAppPath", &ScriptEntry_getUserProfileAppPath, &FileScriptFunctions::getUserProfileAppPath},
};

// User reputation
const ScriptFunctionEntry UserReputation[] = {
    {"getIsBadUserReputation", &ScriptEntry_getIsBadUserReputation, &SystemInfoScriptFunctions::getIsBadUserReputation},
};

// DLC paths, files and folders
const ScriptFunctionEntry DLCPathsFilesAndFolders[] = {
    {"getNumDlcPaths", &ScriptEntry_getNumDlcPaths, &FileScriptFunctions::getNumDlcPaths},
    {"getDlcPath", &ScriptEntry_getDlcPath, &FileScriptFunctions::getDlcPath},
    {"copyFile", &ScriptEntry_copyFile, &FileScriptFunctions::copyFile},
    {"createFolder", &ScriptEntry_createFolder, &FileScriptFunctions::createFolder},
    {"deleteFolder", &ScriptEntry_deleteFolder, &FileScriptFunctions::deleteFolder},
    {"deleteFile", &ScriptEntry_deleteFile, &FileScriptFunctions::deleteFile},
    {"fileExists", &ScriptEntry_fileExists, &FileScriptFunctions::fileExists},
};

// Processor, GPU, system and user information
const ScriptFunctionEntry ProcessorGPUSystemAndUserInformation[] = {
    {"getProcessorName", &ScriptEntry_getProcessorName, &SystemInfoScriptFunctions::getProcessorName},
    {"getProcessorFrequency", &ScriptEntry_getProcessorFrequency, &SystemInfoScriptFunctions::getProcessorFrequency},
    {"getNumOfProcessors", &ScriptEntry_getNumOfProcessors, &SystemInfoScriptFunctions::getNumOfProcessors},
    {"getRenderDriver", &ScriptEntry_getRenderDriver, &SystemInfoScriptFunctions::getRenderDriver},
    {"getGPUName", &ScriptEntry_getGPUName, &SystemInfoScriptFunctions::getGPUName},
    {"getGPUVendor", &ScriptEntry_getGPUVendor, &SystemInfoScriptFunctions::getGPUVendor},
    {"getGPUDriverVersion", &ScriptEntry_getGPUDriverVersion, &SystemInfoScriptFunctions::getGPUDriverVersion},
    {"getOSVersionName", &ScriptEntry_getOSVersionName, &SystemInfoScriptFunctions::getOSVersionName},
    {"getTotalSystemMemory", &ScriptEntry_getTotalSystemMemory, &SystemInfoScriptFunctions::getTotalSystemMemory},
    {"getUserName", &ScriptEntry_getUserName, &SystemInfoScriptFunctions::getUserName},
    {"getUserId", &ScriptEntry_getUserId, &SystemInfoScriptFunctions::getUserId},
    {"getUniqueUserId", &ScriptEntry_getUniqueUserId, &SystemInfoScriptFunctions::getUniqueUserId},
    {"getP2PNodeId", &ScriptEntry_getP2PNodeId, &SystemInfoScriptFunctions::getP2PNodeId},
};

// Dates, times and interval timers
const ScriptFunctionEntry DatesTimesAndIntervalTimers[] = {
    {"getDate", &ScriptEntry_getDate, &DateTimeScriptFunctions::getDate},
    {"getDateAt", &ScriptEntry_getDateAt, &DateTimeScriptFunctions::getDateAt},
    {"getDateDiffSeconds", &ScriptEntry_getDateDiffSeconds, &DateTimeScriptFunctions::getDateDiffSeconds},
    {"getTime", &ScriptEntry_getTime, &DateTimeScriptFunctions::getTime},
    {"getTimeSec", &ScriptEntry_getTimeSec, &DateTimeScriptFunctions::getTimeSec},
    {"openIntervalTimer", &ScriptEntry_openIntervalTimer, &DateTimeScriptFunctions::openIntervalTimer},
    {"readIntervalTimerMs", &ScriptEntry_readIntervalTimerMs, &DateTimeScriptFunctions::readIntervalTimerMs},
    {"closeIntervalTimer", &ScriptEntry_closeIntervalTimer, &DateTimeScriptFunctions::closeIntervalTimer},
    {"getShaderTimeSec", &ScriptEntry_getShaderTimeSec, &DateTimeScriptFunctions::getShaderTimeSec},
};

// Console commands
const ScriptFunctionEntry ConsoleCommands[] = {
    {"addConsoleCommand", &ScriptEntry_addConsoleCommand, &ConsoleScriptFunctions::addConsoleCommand},
    {"removeConsoleCommand", &ScriptEntry_removeConsoleCommand, &ConsoleScriptFunctions::removeConsoleCommand},
};

// Store
const ScriptFunctionEntry Store[] = {
    {"storeHaveDlcsChanged", &ScriptEntry_storeHaveDlcsChanged, &StorePresenceScriptFunctions::storeHaveDlcsChanged},
    {"storeAreDlcsCorrupted", &ScriptEntry_storeAreDlcsCorrupted, &StorePresenceScriptFunctions::storeAreDlcsCorrupted},
    {"storeHasNativeGUI", &ScriptEntry_storeHasNativeGUI, &StorePresenceScriptFunctions::storeHasNativeGUI},
    {"storeGetOnlineState", &ScriptEntry_storeGetOnlineState, &StorePresenceScriptFunctions::storeGetOnlineState},
    {"storeBeginUserSignIn", &ScriptEntry_storeBeginUserSignIn, &StorePresenceScriptFunctions::storeBeginUserSignIn},
    {"storeGetNumProducts", &ScriptEntry_storeGetNumProducts, &StorePresenceScriptFunctions::storeGetNumProducts},
    {"storeGetProductInfo", &ScriptEntry_storeGetProductInfo, &StorePresenceScriptFunctions::storeGetProductInfo},
    {"storeGetProductPrice", &ScriptEntry_storeGetProductPrice, &StorePresenceScriptFunctions::storeGetProductPrice},
    {"storeOpenBuyPage", &ScriptEntry_storeOpenBuyPage, &StorePresenceScriptFunctions::storeOpenBuyPage},
    {"storeGetBuyPageState", &ScriptEntry_storeGetBuyPageState, &StorePresenceScriptFunctions::storeGetBuyPageState},
    {"storeRequestCloseBuyPage", &ScriptEntry_storeRequestCloseBuyPage, &StorePresenceScriptFunctions::storeRequestCloseBuyPage},
};

// User profile, ads occlusion regions and presence
const ScriptFunctionEntry UserProfileAdsOcclusionRegionsAndPresence[] = {
    {"showUserProfile", &ScriptEntry_showUserProfile, &StorePresenceScriptFunctions::showUserProfile},
    {"addAdsOcclusionRegion", &ScriptEntry_addAdsOcclusionRegion, &StorePresenceScriptFunctions::addAdsOcclusionRegion},
    {"getAdsOcclusionRegionMin", &ScriptEntry_getAdsOcclusionRegionMin, &StorePresenceScriptFunctions::getAdsOcclusionRegionMin},
    {"getAdsOcclusionRegionMax", &ScriptEntry_getAdsOcclusionRegionMax, &StorePresenceScriptFunctions::getAdsOcclusionRegionMax},
    {"clearAdsOcclusionRegionGroup", &ScriptEntry_clearAdsOcclusionRegionGroup, &StorePresenceScriptFunctions::clearAdsOcclusionRegionGroup},
    {"setActiveStateAdsOcclusionRegionGroup", &ScriptEntry_setActiveStateAdsOcclusionRegionGroup, &StorePresenceScriptFunctions::setActiveStateAdsOcclusionRegionGroup},
    {"setPresenceMode", &ScriptEntry_setPresenceMode, &StorePresenceScriptFunctions::setPresenceMode},
};

// Frame repeat mode and window focus
const ScriptFunctionEntry FrameRepeatModeAndWindowFocus[] = {
    {"startFrameRepeatMode", &ScriptEntry_startFrameRepeatMode, &EngineControlScriptFunctions::startFrameRepeatMode},
    {"endFrameRepeatMode", &ScriptEntry_endFrameRepeatMode, &EngineControlScriptFunctions::endFrameRepeatMode},
    {"forceEndFrameRepeatMode", &ScriptEntry_forceEndFrameRepeatMode, &EngineControlScriptFunctions::forceEndFrameRepeatMode},
    {"setWindowFocus", &ScriptEntry_setWindowFocus, &EngineControlScriptFunctions::setWindowFocus},
};

// Debug rendering mode
const ScriptFunctionEntry DebugRenderingMode[] = {
    {"getDebugRenderingMode", &ScriptEntry_getDebugRenderingMode, &EngineControlScriptFunctions::getDebugRenderingMode},
    {"setDebugRenderingMode", &ScriptEntry_setDebugRenderingMode, &EngineControlScriptFunctions::setDebugRenderingMode},
};

// Gamepad category
const ScriptFunctionEntry GamepadCategory[] = {
    {"getGamepadCategory", &ScriptEntry_getGamepadCategory, &InputScriptFunctions::getGamepadCategory},
};

// Engine revision and state
const ScriptFunctionEntry EngineRevisionAndState[] = {
    {"getEngineRevision", &ScriptEntry_getEngineRevision, &EngineControlScriptFunctions::getEngineRevision},
    {"getGameRevisionExtraText", &ScriptEntry_getGameRevisionExtraText, &EngineControlScriptFunctions::getGameRevisionExtraText},
    {"getEngineState", &ScriptEntry_getEngineState, &EngineControlScriptFunctions::getEngineState},
};

const ScriptInterfaceStep Steps[] = {
    area("Scripts, sleep and process priority", ScriptInterfaceStep::EngineControl, ScriptsSleepAndProcessPriority),
    area("Language, screen modes and display settings", ScriptInterfaceStep::ScreenModesAndSettings, LanguageScreenModesAndDisplaySettings),
    area("Loading bar, diagnostics, log prefix and frame limiter", ScriptInterfaceStep::EngineControl, LoadingBarDiagnosticsLogPrefixAndFrameLimiter),
    area("Gamepad settings", ScriptInterfaceStep::ScreenModesAndSettings, GamepadSettings),
    area("Input fuzzing, key and mouse button names", ScriptInterfaceStep::InputAndHeadTracking, InputFuzzingKeyAndMouseButtonNames),
    area("Development controls", ScriptInterfaceStep::EngineControl, DevelopmentControls),
    area("Master volume", ScriptInterfaceStep::ScreenModesAndSettings, MasterVolume),
    area("Terrain load directory", ScriptInterfaceStep::EngineControl, TerrainLoadDirectory),
    constants("TerrainLoadFlags", TerrainLoadFlagsConstants),
    area("Stereo rendering, restart, exit and CPU boost", ScriptInterfaceStep::EngineControl, StereoRenderingRestartExitAndCPUBoost),
    area("Mouse, gamepads, gravity, touchpad and head tracking", ScriptInterfaceStep::InputAndHeadTracking, MouseGamepadsGravityTouchpadAndHeadTracking),
    area("Window caption", ScriptInterfaceStep::EngineControl, WindowCaption),
    area("App and profile paths", ScriptInterfaceStep::FilesAndDirectories, AppAndProfilePaths),
    area("User reputation", ScriptInterfaceStep::SystemInformation, UserReputation),
    area("DLC paths, files and folders", ScriptInterfaceStep::FilesAndDirectories, DLCPathsFilesAndFolders),
    area("Processor, GPU, system and user information", ScriptInterfaceStep::SystemInformation, ProcessorGPUSystemAndUserInformation),
    area("Dates, times and interval timers", ScriptInterfaceStep::DatesAndTimers, DatesTimesAndIntervalTimers),
    area("Console commands", ScriptInterfaceStep::ConsoleCommands, ConsoleCommands),
    area("Store", ScriptInterfaceStep::StorePresenceAndAds, Store),
    constants("Store", StoreConstants),
    area("User profile, ads occlusion regions and presence", ScriptInterfaceStep::StorePresenceAndAds, UserProfileAdsOcclusionRegionsAndPresence),
    area("Frame repeat mode and window focus", ScriptInterfaceStep::EngineControl, FrameRepeatModeAndWindowFocus),
    constants("PresenceModes", PresenceModesConstants),
    constants("DebugRendering", DebugRenderingConstants),
    area("Debug rendering mode", ScriptInterfaceStep::EngineControl, DebugRenderingMode),
    constants("GamepadCategories", GamepadCategoriesConstants),
    area("Gamepad category", ScriptInterfaceStep::InputAndHeadTracking, GamepadCategory),
    area("Engine revision and state", ScriptInterfaceStep::EngineControl, EngineRevisionAndState),
};
} // namespace

std::span<const ScriptInterfaceStep> EngineScriptInterfaceList::getSteps()
{
    return Steps;
}
