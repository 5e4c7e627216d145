#pragma once

#include "platform/ios/SaveGameUtilBase.h"

#include <cstdint>
#include <string>

// The savegame slot utility: one global slot list over the profile's slot folders
// "savegame1" to "savegame30", each holding "careerSavegame.xml". One operation runs at a
// time; every operation calls its completion exactly once, at once with
// ERROR_OPERATION_IN_PROGRESS while another runs. This platform has no cloud record store
// yet, so every operation finishes inside its call and the cloud queries answer as
// without a cloud device. Main thread only.
namespace GenericSaveGameUtil
{
constexpr uint32_t FirstSlot = 1;
constexpr uint32_t LastSlot = 30;

// Takes the profile folder of the application name (FileUtil::getUserDirectory).
void init(const char* appName);
void update();
// Forgets the slot list and any started operation.
void shutdown();
bool isInitialized();
const std::string& getAppName();
// With a trailing '/'; empty when the profile folder could not be found.
const std::string& getProfilePath();
// "<profile>savegame<slot>", without a trailing '/'.
std::string getSlotFolder(uint32_t slotId);

void updateList(SaveGameUtilBase::Completion completion, void* userData);
void cancelUpdateList();
// Slots in the list, -1 while a list update runs.
int32_t getNumOfSaveGames();
// The fourth text is always "Unused"; false when the index or id is not in the list.
bool getInfo(int32_t index, int32_t& slotId, std::string& name, std::string& text, std::string& fourthText,
             bool& conflict);
bool getInfoById(int32_t slotId, std::string& name, std::string& text, std::string& fourthText, bool& conflict);
bool hasSpaceForSaveGame(int32_t, int32_t);
// 1 not uploaded, 2 uploading, 0 otherwise.
int32_t getUploadState(int32_t slotId);

// The completion gets the folder to write into; the text and number are not used here.
void writeSavegameStart(int32_t slotId, const char* text, int32_t number, SaveGameUtilBase::Completion completion,
                        void* userData);
// Writes the text as the started slot's "careerSavegame.xml"; the list entry takes the text
// as its name. The second text is not used.
void writeSavegameFinish(const char* text, const char* secondText, SaveGameUtilBase::Completion completion,
                         void* userData);
// The completion gets the slot's folder to read from.
void readSavegameStart(int32_t slotId, SaveGameUtilBase::Completion completion, void* userData);
void readSavegameCancel();
bool readSavegameHasProgress();
float readSavegameGetProgress();
void readSavegameFinish(SaveGameUtilBase::Completion completion, void* userData);
void deleteSavegame(int32_t slotId, SaveGameUtilBase::Completion completion, void* userData);
void resolveConflict(int32_t slotId, SaveGameResolvePolicy policy, SaveGameUtilBase::Completion completion,
                     void* userData);
// Kept only while a cloud device exists; null clears.
void setCloudErrorCallback(SaveGameUtilBase::CloudErrorCallback callback);
} // namespace GenericSaveGameUtil
