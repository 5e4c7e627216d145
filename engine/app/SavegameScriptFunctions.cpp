/*
 * Connects the script's savegame functions to GenericSaveGameUtil. The Global_ functions read
 * their arguments from a MethodInvocation, and those that start work pack the script's callback
 * name and target into a ScriptingSavegameReport. The utility gets that report as user data and
 * hands it to StaticCallback, which calls the script and then frees the report. The cloud-error
 * callback works differently: its report stays in one shared record, can be called repeatedly, and
 * goes only when the script sets or clears the callback. That record also notes its script system,
 * so a reference is never released through a different one.
 */
#include "engine/app/SavegameScriptFunctions.h"

#include "base/scripting/lua/LuaScriptSystem.h"
#include "platform/ios/GenericSaveGameUtil.h"

#include <cstring>
#include <string>

namespace SavegameScriptFunctions
{
using T = Value::Type;
// With one list a declaration names the arguments; with two, the results come first and the
// arguments second. The closing VoidType is the place of the callback's target, which takeTarget
// reads as an object or as none. The declarations stand above the registrations at the end because
// objects of one source file are initialised in the order they are written.
const MethodDeclaration saveUpdateList({T::StringType, T::VoidType});
const MethodDeclaration saveCancelUpdateList{};
const MethodDeclaration saveSetFixedSavegame({T::StringType});
const MethodDeclaration saveGetNumOfSaveGames({T::IntType}, {});
// Five results for one argument. Global_saveGetInfo must fill ret[0] to ret[4] in just this order
// and with these types, on failure too.
const MethodDeclaration saveGetInfo({T::IntType, T::StringType, T::StringType, T::StringType, T::BoolType},
                                    {T::IntType});
const MethodDeclaration saveGetInfoById({T::StringType, T::StringType, T::StringType, T::BoolType}, {T::IntType});
const MethodDeclaration saveGetHasSpaceForSaveGame({T::BoolType}, {T::IntType, T::IntType});
const MethodDeclaration saveWriteSavegameStart({T::IntType, T::StringType, T::IntType, T::StringType, T::VoidType});
const MethodDeclaration saveWriteSavegameFinish({T::StringType, T::StringType, T::StringType, T::VoidType});
const MethodDeclaration saveReadSavegameStart({T::IntType, T::StringType, T::VoidType});
const MethodDeclaration saveReadSavegameCancel{};
const MethodDeclaration saveReadSavegameHasProgress({T::BoolType}, {});
const MethodDeclaration saveReadSavegameGetProgress({T::FloatType}, {});
const MethodDeclaration saveReadSavegameFinish({T::StringType, T::VoidType});
const MethodDeclaration saveDeleteSavegame({T::IntType, T::StringType, T::VoidType});
const MethodDeclaration saveResetStorageDeviceSelection{};
const MethodDeclaration saveResolveConflict({T::IntType, T::IntType, T::StringType, T::VoidType});
const MethodDeclaration saveSetCloudErrorCallback({T::StringType, T::VoidType});
const MethodDeclaration saveGetUploadState({T::IntType}, {T::IntType});
} // namespace SavegameScriptFunctions

namespace
{
using Util = SaveGameUtilBase;

// The kept cloud-error callback, and the script system its reference belongs to: a
// reference of an earlier state must not be given back to a later one.
struct CloudErrorRecord
{
    // Owned by the record while set; null means that no callback is kept.
    ScriptingSavegameReport* report = nullptr;
    // Only compared with the current system and not used to make calls, since it may point to a
    // system that is gone.
    LuaScriptSystem* owner = nullptr;
};

// A local static is created on first use, so it does not depend on the initialisation order of
// other files.
CloudErrorRecord& cloudErrorRecord()
{
    static CloudErrorRecord record;
    return record;
}

// A script object as the last argument is the target; any other value means none.
ScriptObjectReference* takeTarget(Value& value)
{
    if (value.m_type != Value::ObjectType)
        return nullptr;
    // Moves the reference out of the argument. The pointer is saved first, then the value is
    // emptied, so the reference has one holder: the report that receives it.
    ScriptObjectReference* target = value.object;
    value.object = nullptr;
    value.clearType();
    return target;
}

// Expects the callback's name at the given index and its target right after it: index 3 reads
// arg[3] and arg[4]. The name must be a valid string. The caller gets a new report and must pass
// it on to something that frees it.
ScriptingSavegameReport* makeReport(MethodInvocation& inv, int32_t callbackIndex)
{
    auto* report = new ScriptingSavegameReport;
    report->callbackName = inv.arg[callbackIndex].s;
    report->target = takeTarget(inv.arg[callbackIndex + 1]);
    return report;
}

void callReport(const ScriptingSavegameReport& report, Util::ErrorCode code, const char* text)
{
    // Without a script system there is nobody to call, and the result is dropped. The report is
    // left alone here in both cases; freeing it is the caller's task.
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    if (system == nullptr)
        return;
    MethodInvocation inv;
    inv.clearTypes();
    inv.arg[0].m_type = Value::IntType;
    inv.arg[0].i = static_cast<int32_t>(code);
    int32_t numArgs = 1;
    // The script gets the text as a second argument only if there is one, so its callback sees
    // either one or two arguments. The pointer is lent for the length of the call and not copied
    // here.
    if (text != nullptr) {
        inv.arg[1].m_type = Value::StringType;
        inv.arg[1].s = text;
        numArgs = 2;
    }
    system->callFunction(report.callbackName.c_str(), inv, numArgs, 0, report.target);
}

void freeCloudErrorRecord()
{
    CloudErrorRecord& record = cloudErrorRecord();
    if (record.report == nullptr)
        return;
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    // The reference goes back through the system it came from. If that system is gone or replaced,
    // only the reference object is deleted.
    if (system != nullptr && system == record.owner)
        system->releaseReference(record.report->target);
    else
        delete record.report->target;
    delete record.report;
    // Resets both fields, so a second call finds no report and returns at once.
    record = CloudErrorRecord{};
}

// A result text that the binding frees once pushed.
void setOwnedText(Value& value, const std::string& text)
{
    // The callers' strings are locals that end with the function, so the result needs a copy of
    // its own. The extra byte holds the terminator, and the ownership mark below hands the array
    // to the binding.
    char* copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    value.m_type = Value::StringType;
    value.s = copy;
    value.m_ownsBuffer = 1;
}

void Global_saveUpdateList(MethodInvocation& inv)
{
    // The report passes to the utility with this call. StaticCallback deletes it, so it must run
    // once per report: a second run would use freed memory, and without a run the report would
    // stay allocated.
    GenericSaveGameUtil::updateList(&ScriptingSavegameReport::StaticCallback, makeReport(inv, 0));
}

void Global_saveCancelUpdateList(MethodInvocation&)
{
    GenericSaveGameUtil::cancelUpdateList();
}

// Accepts its argument and does nothing, so a script can call it without effect.
void Global_saveSetFixedSavegame(MethodInvocation&) {}

void Global_saveGetNumOfSaveGames(MethodInvocation& inv)
{
    inv.ret[0].setInt(GenericSaveGameUtil::getNumOfSaveGames());
}

void Global_saveGetInfo(MethodInvocation& inv)
{
    int32_t slotId = -1;
    std::string name, text, fourth;
    bool conflict = false;
    if (!GenericSaveGameUtil::getInfo(inv.arg[0].i, slotId, name, text, fourth, conflict)) {
        // On failure the script still gets all five results, with -1 in place of the slot id. The
        // empty literals live as long as the program and need no owned copy.
        inv.ret[0].setInt(-1);
        inv.ret[1].setString("");
        inv.ret[2].setString("");
        inv.ret[3].setString("");
        inv.ret[4].setBool(false);
        return;
    }
    inv.ret[0].setInt(slotId);
    setOwnedText(inv.ret[1], name);
    setOwnedText(inv.ret[2], text);
    setOwnedText(inv.ret[3], fourth);
    inv.ret[4].setBool(conflict);
}

// Takes the id itself as argument, so the results have no slot id and each of the others sits one
// place earlier than in Global_saveGetInfo.
void Global_saveGetInfoById(MethodInvocation& inv)
{
    std::string name, text, fourth;
    bool conflict = false;
    if (!GenericSaveGameUtil::getInfoById(inv.arg[0].i, name, text, fourth, conflict)) {
        inv.ret[0].setString("");
        inv.ret[1].setString("");
        inv.ret[2].setString("");
        inv.ret[3].setBool(false);
        return;
    }
    setOwnedText(inv.ret[0], name);
    setOwnedText(inv.ret[1], text);
    setOwnedText(inv.ret[2], fourth);
    inv.ret[3].setBool(conflict);
}

void Global_saveGetHasSpaceForSaveGame(MethodInvocation& inv)
{
    inv.ret[0].setBool(GenericSaveGameUtil::hasSpaceForSaveGame(inv.arg[0].i, inv.arg[1].i));
}

void Global_saveWriteSavegameStart(MethodInvocation& inv)
{
    // The first three arguments belong to the write itself, so the callback's name is arg[3] and
    // its target arg[4].
    GenericSaveGameUtil::writeSavegameStart(inv.arg[0].i, inv.arg[1].s, inv.arg[2].i,
                                            &ScriptingSavegameReport::StaticCallback, makeReport(inv, 3));
}

void Global_saveWriteSavegameFinish(MethodInvocation& inv)
{
    GenericSaveGameUtil::writeSavegameFinish(inv.arg[0].s, inv.arg[1].s, &ScriptingSavegameReport::StaticCallback,
                                             makeReport(inv, 2));
}

void Global_saveReadSavegameStart(MethodInvocation& inv)
{
    GenericSaveGameUtil::readSavegameStart(inv.arg[0].i, &ScriptingSavegameReport::StaticCallback, makeReport(inv, 1));
}

void Global_saveReadSavegameCancel(MethodInvocation&)
{
    GenericSaveGameUtil::readSavegameCancel();
}

void Global_saveReadSavegameHasProgress(MethodInvocation& inv)
{
    inv.ret[0].setBool(GenericSaveGameUtil::readSavegameHasProgress());
}

void Global_saveReadSavegameGetProgress(MethodInvocation& inv)
{
    // The number is written directly into the value, so its type has to be set beside it.
    inv.ret[0].m_type = Value::FloatType;
    inv.ret[0].f = GenericSaveGameUtil::readSavegameGetProgress();
}

void Global_saveReadSavegameFinish(MethodInvocation& inv)
{
    GenericSaveGameUtil::readSavegameFinish(&ScriptingSavegameReport::StaticCallback, makeReport(inv, 0));
}

void Global_saveDeleteSavegame(MethodInvocation& inv)
{
    GenericSaveGameUtil::deleteSavegame(inv.arg[0].i, &ScriptingSavegameReport::StaticCallback, makeReport(inv, 1));
}

void Global_saveResetStorageDeviceSelection(MethodInvocation&) {}

void Global_saveResolveConflict(MethodInvocation& inv)
{
    // The script's second number is converted without a check, so it must be one of the values of
    // SaveGameResolvePolicy. The callback follows at arg[2].
    GenericSaveGameUtil::resolveConflict(inv.arg[0].i, static_cast<SaveGameResolvePolicy>(inv.arg[1].i),
                                         &ScriptingSavegameReport::StaticCallback, makeReport(inv, 2));
}

void Global_saveSetCloudErrorCallback(MethodInvocation& inv)
{
    // The earlier callback goes first in either case, so at most one report is kept, and an empty
    // name serves to remove it.
    freeCloudErrorRecord();
    const Value& name = inv.arg[0];
    if (name.m_type != Value::StringType || name.s[0] == '\0') {
        // A target given with no name is not kept.
        LuaScriptSystem::getInstance()->releaseValue(inv.arg[1]);
        GenericSaveGameUtil::setCloudErrorCallback(nullptr);
        return;
    }
    // The record is filled before the utility learns of the callback, so an error reported from
    // then on finds both the report and its owner.
    cloudErrorRecord().report = makeReport(inv, 0);
    cloudErrorRecord().owner = LuaScriptSystem::getInstance();
    GenericSaveGameUtil::setCloudErrorCallback(&ScriptingSavegameReport::StaticCloudErrorCallback);
}

void Global_saveGetUploadState(MethodInvocation& inv)
{
    inv.ret[0].setInt(GenericSaveGameUtil::getUploadState(inv.arg[0].i));
}
} // namespace

void ScriptingSavegameReport::StaticCallback(void* userData, SaveGameUtilBase::ErrorCode code, const char* text)
{
    auto* report = static_cast<ScriptingSavegameReport*>(userData);
    // The script is called first because the call still needs the target. Then the reference is
    // given back, and the report that holds it is deleted last. Without a script system the call
    // is skipped, but the memory is freed all the same.
    callReport(*report, code, text);
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->releaseReference(report->target);
    else
        delete report->target;
    delete report;
}

void ScriptingSavegameReport::StaticCloudErrorCallback(SaveGameUtilBase::ErrorCode code, const char* text)
{
    const CloudErrorRecord& record = cloudErrorRecord();
    // Stays silent if the callback was cleared or belongs to another script system, whose target
    // would mean nothing in the current one. The report is not freed here, so later errors reach
    // the same callback.
    if (record.report != nullptr && record.owner == LuaScriptSystem::getInstance())
        callReport(*record.report, code, text);
}

bool SavegameScriptFunctions::hasCloudErrorCallback()
{
    // Tells only whether a report is kept; its owner is not compared with the current system.
    return cloudErrorRecord().report != nullptr;
}

// Each line ties the name a script uses to its declaration above, so a renamed function must be
// changed here too.
SCRIPT_GLOBAL_FUNCTION(saveUpdateList, SavegameScriptFunctions::saveUpdateList)
SCRIPT_GLOBAL_FUNCTION(saveCancelUpdateList, SavegameScriptFunctions::saveCancelUpdateList)
SCRIPT_GLOBAL_FUNCTION(saveSetFixedSavegame, SavegameScriptFunctions::saveSetFixedSavegame)
SCRIPT_GLOBAL_FUNCTION(saveGetNumOfSaveGames, SavegameScriptFunctions::saveGetNumOfSaveGames)
SCRIPT_GLOBAL_FUNCTION(saveGetInfo, SavegameScriptFunctions::saveGetInfo)
SCRIPT_GLOBAL_FUNCTION(saveGetInfoById, SavegameScriptFunctions::saveGetInfoById)
SCRIPT_GLOBAL_FUNCTION(saveGetHasSpaceForSaveGame, SavegameScriptFunctions::saveGetHasSpaceForSaveGame)
SCRIPT_GLOBAL_FUNCTION(saveWriteSavegameStart, SavegameScriptFunctions::saveWriteSavegameStart)
SCRIPT_GLOBAL_FUNCTION(saveWriteSavegameFinish, SavegameScriptFunctions::saveWriteSavegameFinish)
SCRIPT_GLOBAL_FUNCTION(saveReadSavegameStart, SavegameScriptFunctions::saveReadSavegameStart)
SCRIPT_GLOBAL_FUNCTION(saveReadSavegameCancel, SavegameScriptFunctions::saveReadSavegameCancel)
SCRIPT_GLOBAL_FUNCTION(saveReadSavegameHasProgress, SavegameScriptFunctions::saveReadSavegameHasProgress)
SCRIPT_GLOBAL_FUNCTION(saveReadSavegameGetProgress, SavegameScriptFunctions::saveReadSavegameGetProgress)
SCRIPT_GLOBAL_FUNCTION(saveReadSavegameFinish, SavegameScriptFunctions::saveReadSavegameFinish)
SCRIPT_GLOBAL_FUNCTION(saveDeleteSavegame, SavegameScriptFunctions::saveDeleteSavegame)
SCRIPT_GLOBAL_FUNCTION(saveResetStorageDeviceSelection, SavegameScriptFunctions::saveResetStorageDeviceSelection)
SCRIPT_GLOBAL_FUNCTION(saveResolveConflict, SavegameScriptFunctions::saveResolveConflict)
SCRIPT_GLOBAL_FUNCTION(saveSetCloudErrorCallback, SavegameScriptFunctions::saveSetCloudErrorCallback)
SCRIPT_GLOBAL_FUNCTION(saveGetUploadState, SavegameScriptFunctions::saveGetUploadState)
