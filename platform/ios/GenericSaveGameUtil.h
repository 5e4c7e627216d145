#pragma once

#include "platform/ios/ICloudDevice.h"
#include "platform/ios/SaveGameUtilBase.h"

#include <cstdint>
#include <optional>
#include <string>

// The savegame slot utility: one global slot list. With the global cloud device (present at
// init) every slot is the cloud file "file_<n>" of the view "savegames", its folder packed as
// a save bundle through the temporary folder "tempsavegame"; without it every slot is the
// profile's folder "savegame<n>" holding "careerSavegame.xml". One operation runs at a time;
// every operation calls its completion exactly once (a refusal while another runs gives
// ERROR_OPERATION_IN_PROGRESS). Main thread only; nothing is logged.
namespace GenericSaveGameUtil
{
constexpr uint32_t FirstSlot = 1;
constexpr uint32_t LastSlot = 30;
// Every path is at most this long; a longer one fails its operation instead of being cut.
constexpr size_t MaxPathLength = 511;

// The operation states.
enum OperationState : int32_t
{
    StateIdle = 0,
    StateListing = 1,
    StateReading = 2,
    StateReadReady = 3,
    StateWriting = 4,
};

// One entry of the slot list.
struct SaveGameSlot
{
    int32_t slot = 0;
    std::string metadata;
    // The server's metadata of an unresolved conflict.
    std::optional<std::string> remoteMetadata;
    // The server copy is the newer one and the local copy unchanged.
    bool conflict = false;
};

// Receives the cloud device's notifications of the view "savegames".
class CloudCallbacks : public ICloudDevice::ICloudCallbacks
{
public:
    void onListUpdated(const std::vector<CloudFileInfo>& files, int32_t result, void* userData) override;
    void onRequestFinished(const CloudFileInfo* info, const uint8_t* data, uint32_t size, int32_t result,
                           void* userData) override;
    void onFileStatusChanged(const CloudFileInfo* info, int32_t result) override;
};

// Takes the profile folder of the application name (FileUtil::getUserDirectory, created).
// In local mode a write cut short is settled here: a leftover staging folder "savegame<n>.new"
// is removed, and a slot whose folder went aside as "savegame<n>.old" gets it back.
void init(const char* appName);
// Hands queued cloud errors to the cloud error callback while nothing runs.
void update();
// Forgets the slot list and any started operation.
void shutdown();
bool isInitialized();
bool isCloudMode();
int32_t getState();
const std::string& getAppName();
// With a trailing '/'; empty when the profile folder could not be found.
const std::string& getProfilePath();
// "<profile>savegame<slot>", without a trailing '/'.
std::string getSlotFolder(uint32_t slotId);
// "<profile>tempsavegame": where a cloud slot is written and read.
std::string getTemporaryFolder();
// "<slot folder>.new": where a local write goes before it replaces the slot.
std::string getStagingFolder(uint32_t slotId);

// A copy of the texts replaces the entry of the slot, or is added in slot order; a null
// metadata changes nothing.
void setSlotInfo(int32_t slotId, const char* metadata, const char* remoteMetadata, bool conflict);

void updateList(SaveGameUtilBase::Completion completion, void* userData);
void cancelUpdateList();
// Slots in the list, -1 while a cloud listing runs.
int32_t getNumOfSaveGames();
// The third text is always "Unused", the remote text empty without a conflict; false when the
// index or id is not in the list.
bool getInfo(int32_t index, int32_t& slotId, std::string& metadata, std::string& remoteMetadata,
             std::string& thirdText, bool& conflict);
bool getInfoById(int32_t slotId, std::string& metadata, std::string& remoteMetadata, std::string& thirdText,
                 bool& conflict);
bool hasSpaceForSaveGame(int32_t, int32_t);
// An UploadState: 1 not uploaded, 2 uploading, 0 otherwise (always in local mode).
int32_t getUploadState(int32_t slotId);

// The completion gets the folder to write into; the text and number are not used.
void writeSavegameStart(int32_t slotId, const char* text, int32_t number, SaveGameUtilBase::Completion completion,
                        void* userData);
// Stores what was written with the metadata as the slot's text: as the cloud file, or as the
// slot folder (its "careerSavegame.xml") that replaces the old one whole. The second text is
// not used.
void writeSavegameFinish(const char* metadata, const char* secondText, SaveGameUtilBase::Completion completion,
                         void* userData);
// The completion gets the folder to read from.
void readSavegameStart(int32_t slotId, SaveGameUtilBase::Completion completion, void* userData);
void readSavegameCancel();
bool readSavegameHasProgress();
float readSavegameGetProgress();
void readSavegameFinish(SaveGameUtilBase::Completion completion, void* userData);
void deleteSavegame(int32_t slotId, SaveGameUtilBase::Completion completion, void* userData);
// The completion's text is the slot the outcome is about (for KEEP_BOTH the slot the local copy
// went to).
void resolveConflict(int32_t slotId, SaveGameResolvePolicy policy, SaveGameUtilBase::Completion completion,
                     void* userData);
// Kept only in cloud mode; null clears.
void setCloudErrorCallback(SaveGameUtilBase::CloudErrorCallback callback);
} // namespace GenericSaveGameUtil
