#pragma once

#include "base/scripting/lua/ScriptObjectReference.h"
#include "engine/script/ReflectionAndScriptBinding.h"
#include "platform/ios/SaveGameUtilBase.h"

#include <string>

// One started savegame operation: whom to tell when it ends. Made by the script function,
// deleted by its completion, which the savegame utility calls exactly once.
struct ScriptingSavegameReport
{
    // A name with a dot names a function in a global table.
    std::string callbackName;
    // Called as target[name](target, ...) when set; owned by the report.
    ScriptObjectReference* target = nullptr;

    static void StaticCallback(void* report, SaveGameUtilBase::ErrorCode code, const char* text);
    static void StaticCloudErrorCallback(SaveGameUtilBase::ErrorCode code, const char* text);
};

// The scripts' savegame slot functions over GenericSaveGameUtil.
namespace SavegameScriptFunctions
{
extern const MethodDeclaration saveUpdateList;
extern const MethodDeclaration saveCancelUpdateList;
extern const MethodDeclaration saveSetFixedSavegame;
extern const MethodDeclaration saveGetNumOfSaveGames;
extern const MethodDeclaration saveGetInfo;
extern const MethodDeclaration saveGetInfoById;
extern const MethodDeclaration saveGetHasSpaceForSaveGame;
extern const MethodDeclaration saveWriteSavegameStart;
extern const MethodDeclaration saveWriteSavegameFinish;
extern const MethodDeclaration saveReadSavegameStart;
extern const MethodDeclaration saveReadSavegameCancel;
extern const MethodDeclaration saveReadSavegameHasProgress;
extern const MethodDeclaration saveReadSavegameGetProgress;
extern const MethodDeclaration saveReadSavegameFinish;
extern const MethodDeclaration saveDeleteSavegame;
extern const MethodDeclaration saveResetStorageDeviceSelection;
extern const MethodDeclaration saveResolveConflict;
extern const MethodDeclaration saveSetCloudErrorCallback;
extern const MethodDeclaration saveGetUploadState;

// Whether a cloud-error callback is kept at the moment.
bool hasCloudErrorCallback();
} // namespace SavegameScriptFunctions

SCRIPT_DECLARE_ENTRY(saveUpdateList);
SCRIPT_DECLARE_ENTRY(saveCancelUpdateList);
SCRIPT_DECLARE_ENTRY(saveSetFixedSavegame);
SCRIPT_DECLARE_ENTRY(saveGetNumOfSaveGames);
SCRIPT_DECLARE_ENTRY(saveGetInfo);
SCRIPT_DECLARE_ENTRY(saveGetInfoById);
SCRIPT_DECLARE_ENTRY(saveGetHasSpaceForSaveGame);
SCRIPT_DECLARE_ENTRY(saveWriteSavegameStart);
SCRIPT_DECLARE_ENTRY(saveWriteSavegameFinish);
SCRIPT_DECLARE_ENTRY(saveReadSavegameStart);
SCRIPT_DECLARE_ENTRY(saveReadSavegameCancel);
SCRIPT_DECLARE_ENTRY(saveReadSavegameHasProgress);
SCRIPT_DECLARE_ENTRY(saveReadSavegameGetProgress);
SCRIPT_DECLARE_ENTRY(saveReadSavegameFinish);
SCRIPT_DECLARE_ENTRY(saveDeleteSavegame);
SCRIPT_DECLARE_ENTRY(saveResetStorageDeviceSelection);
SCRIPT_DECLARE_ENTRY(saveResolveConflict);
SCRIPT_DECLARE_ENTRY(saveSetCloudErrorCallback);
SCRIPT_DECLARE_ENTRY(saveGetUploadState);
