/*
 * Stores savegames in numbered slots, as folders below the profile path or, while a registered
 * cloud device is present, as files on that device. One process-wide State holds the slot list,
 * the running operation and the cloud handles. Operations start from StateIdle and report through
 * a completion: a write is writeSavegameStart(), the caller's files in the reported folder, then
 * writeSavegameFinish(); a successful read ends with readSavegameFinish(). Cloud lists and reads
 * are answered through CloudCallbacks, which finds the caller again by its OperationRecord. Cloud
 * errors that arrive during an operation wait until update() finds the state idle.
 */
#include "platform/ios/GenericSaveGameUtil.h"

#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"
#include "platform/ios/SaveGameBundle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{
const char* const SavegameFileName = "careerSavegame.xml";
const char* const ThirdText = "Unused";
const char* const CloudViewName = "savegames";
const char* const CloudFilePrefix = "file";
const char* const TemporaryFolderName = "tempsavegame";
// A local write is built beside its slot and swapped in; the old folder waits aside meanwhile.
const char* const StagingSuffix = ".new";
// As long as the staging suffix, so a folder path that fits with one fits with the other.
const char* const AsideSuffix = ".old";

using ErrorCode = SaveGameUtilBase::ErrorCode;
using Completion = SaveGameUtilBase::Completion;
using GenericSaveGameUtil::SaveGameSlot;

// Made for each cloud list or read, freed by the callback that finishes it.
struct OperationRecord
{
    Completion completion = nullptr;
    void* userData = nullptr;
    uint32_t slot = 0;
};

struct State
{
    bool initialized = false;
    std::string appName;
    // Empty when no user directory could be had; local lists are then empty and local writes
    // refused. Folder names are appended to it with no separator in between.
    std::string profilePath;
    // Set when a read or write starts; writeSavegameFinish() is given no slot and relies on it.
    uint32_t currentSlot = 0;
    // In slot order.
    std::vector<SaveGameSlot> slots;
    // Leaves StateIdle when a list, write or read begins. A started write and a successful read
    // hold it until their finish call, so skipping the finish makes later operations fail as busy.
    int32_t state = GenericSaveGameUtil::StateIdle;
    // The device the view was registered with; cloud mode while the holder keeps it.
    ICloudDevice* device = nullptr;
    // Set and cleared together with the device, since the handle means something only to the
    // device that gave it.
    CloudViewHandle* view = nullptr;
    CloudRequest* listRequest = nullptr;
    CloudRequest* readRequest = nullptr;
    SaveGameUtilBase::CloudErrorCallback cloudErrorCallback = nullptr;
    // (device result, slot) pairs waiting for an idle moment.
    std::deque<std::pair<int32_t, uint32_t>> cloudEvents;
    // Owns the records; the device is given only a bare address as user data.
    std::vector<std::unique_ptr<OperationRecord>> records;
};

State& state()
{
    // Never destroyed: the application's exit handler shuts this down after static
    // destruction has begun.
    static State* instance = new State();
    return *instance;
}

GenericSaveGameUtil::CloudCallbacks& cloudCallbacks()
{
    // Kept alive like the state, because the device is given this pointer and can call through it
    // until the view is unregistered.
    static GenericSaveGameUtil::CloudCallbacks* instance = new GenericSaveGameUtil::CloudCallbacks();
    return *instance;
}

ICloudDevice* cloud()
{
    const State& s = state();
    if (s.view == nullptr || s.device == nullptr)
        return nullptr;
    // The holder is asked each time. Once it has another device or none, the stored pointer is no
    // longer followed and the utility works on local folders.
    return ICloudDevice::getInstanceHolder()->get() == s.device ? s.device : nullptr;
}

bool fits(const std::string& path)
{
    // Counts bytes without the terminator; a path of exactly MaxPathLength still fits.
    return path.size() <= GenericSaveGameUtil::MaxPathLength;
}

bool isSlotId(int32_t slotId)
{
    return slotId >= static_cast<int32_t>(GenericSaveGameUtil::FirstSlot) &&
           slotId <= static_cast<int32_t>(GenericSaveGameUtil::LastSlot);
}

bool isDirectory(const std::string& path)
{
    return FileUtil::getFileType(path.c_str()) == FileUtil::FileTypeDirectory;
}

bool exists(const std::string& path)
{
    return FileUtil::getFileType(path.c_str()) != FileUtil::FileTypeOther;
}

// Removed with its content when it is there.
bool removeFolder(const std::string& path)
{
    switch (FileUtil::getFileType(path.c_str())) {
    case FileUtil::FileTypeDirectory: return FileUtil::deleteDirectory(path.c_str());
    case FileUtil::FileTypeRegular: return FileUtil::deleteFile(path.c_str());
    // Nothing to remove counts as success, so callers can clear a folder that was never made.
    default: return true;
    }
}

std::string numberText(uint32_t number)
{
    char text[16];
    // The largest value, 4294967295, needs 10 characters and a terminator, which 16 bytes hold.
    snprintf(text, sizeof(text), "%u", number);
    return text;
}

std::string cloudFileName(uint32_t slot)
{
    return std::string(CloudFilePrefix) + "_" + numberText(slot);
}

// The number after the last '_' of a cloud file name.
bool slotOfFileName(const char* name, uint32_t& slot)
{
    // "file_12" gives 12, while "file_" and a name without an underscore give false. Reading stops
    // at the first character that is no digit, so "file_7.bak" gives 7.
    const char* underscore = name != nullptr ? std::strrchr(name, '_') : nullptr;
    if (underscore == nullptr || underscore[1] < '0' || underscore[1] > '9')
        return false;
    uint64_t value = 0;
    for (const char* digit = underscore + 1; *digit >= '0' && *digit <= '9'; ++digit) {
        value = value * 10 + uint64_t(*digit - '0');
        // Tested after each digit, so the value stays far below the 64-bit limit however long the
        // name is, and an accepted slot fits a signed id.
        if (value > INT32_MAX)
            return false;
    }
    slot = static_cast<uint32_t>(value);
    return true;
}

// The pointer leads into the slot vector, so it is good only until an entry is inserted or erased.
SaveGameSlot* findSlot(int32_t slotId)
{
    for (SaveGameSlot& slot : state().slots)
        if (slot.slot == slotId)
            return &slot;
    return nullptr;
}

// Callers pass text from local strings: it lives only for the call, and a completion that needs it
// longer has to copy it.
void complete(Completion completion, void* userData, ErrorCode code, const char* text = nullptr)
{
    if (completion != nullptr)
        completion(userData, code, text);
}

// The state is final before the completion runs: it may start the next operation.
bool refuseWhileBusy(Completion completion, void* userData)
{
    // False lets the caller go on. After true the completion has already run, so the caller must
    // return without calling it again.
    if (state().state == GenericSaveGameUtil::StateIdle)
        return false;
    complete(completion, userData, SaveGameUtilBase::ERROR_OPERATION_IN_PROGRESS);
    return true;
}

// The state keeps ownership; the returned address is what the device hands back to CloudCallbacks
// as user data.
OperationRecord* makeRecord(Completion completion, void* userData, uint32_t slot)
{
    auto record = std::make_unique<OperationRecord>(OperationRecord{completion, userData, slot});
    OperationRecord* raw = record.get();
    state().records.push_back(std::move(record));
    return raw;
}

// The record a callback finishes; null for one this utility no longer knows (an answer that
// arrives after shutdown or init).
std::unique_ptr<OperationRecord> takeRecord(void* userData)
{
    std::vector<std::unique_ptr<OperationRecord>>& records = state().records;
    // Compares addresses without following userData, which may point to a record already freed.
    const auto found = std::find_if(records.begin(), records.end(),
                                    [userData](const auto& record) { return record.get() == userData; });
    if (found == records.end())
        return nullptr;
    std::unique_ptr<OperationRecord> record = std::move(*found);
    records.erase(found);
    return record;
}

ErrorCode listingCode(int32_t result)
{
    switch (result) {
    case ICloudDevice::ResultDone: return SaveGameUtilBase::ERROR_OK;
    case ICloudDevice::ResultConflict: return SaveGameUtilBase::ERROR_CLOUD_CONFLICT;
    case ICloudDevice::ResultQuotaExceeded: return SaveGameUtilBase::ERROR_QUOTA_EXCEEDED;
    default: return SaveGameUtilBase::ERROR_SCAN_FAILED;
    }
}

// An entry the automatic resolution leaves: its texts (null for none) and conflict flag.
struct Judged
{
    std::optional<std::string> metadata;
    std::optional<std::string> remoteMetadata;
    bool conflict = false;
};

std::optional<std::string> textOf(const char* text)
{
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// Settles what the table allows at once: a slot deleted elsewhere is overwritten by a live
// local copy unless the server copy is the newer one; a slot deleted here takes a changed
// server copy; two live copies are left to the player.
Judged judge(const CloudFileInfo& info)
{
    const char* local = info.metadata;
    const char* remote = info.remoteMetadata;
    // Without a server text there are no two copies to choose between; the local text is kept and
    // only the newer flag is passed on as the conflict.
    if (remote == nullptr)
        return {textOf(local), std::nullopt, info.remoteNewer};
    // Null and empty both count as deleted. Local "A" against remote "" keeps local, or remote if
    // the server copy is newer; local "" against remote "B" keeps remote; "A" against "B" settles
    // nothing and returns both texts.
    const bool localEmpty = local == nullptr || *local == '\0';
    const bool remoteEmpty = *remote == '\0';
    bool keepLocal = false;
    if (localEmpty || (info.remoteNewer && remoteEmpty))
        keepLocal = false;
    else if (!info.remoteNewer && remoteEmpty)
        keepLocal = true;
    else
        return {textOf(local), textOf(remote), info.remoteNewer};

    // Settling needs the device. If it is gone or refuses, both texts are returned, so the caller
    // still sees an unresolved entry.
    ICloudDevice* device = cloud();
    CloudViewHandle* view = state().view;
    if (keepLocal) {
        if (device != nullptr && device->resolveKeepLocal(view, info.name) == ICloudDevice::ResultDone)
            return {textOf(local), std::nullopt, false};
        return {textOf(local), textOf(remote), false};
    }
    // The device's copy of the server text is not used, as info already holds that text, but it
    // has to be freed here, after a failure too.
    char* kept = nullptr;
    const bool done = device != nullptr && device->resolveKeepRemote(view, info.name, &kept) == ICloudDevice::ResultDone;
    delete[] kept;
    if (done)
        return {textOf(remote), std::nullopt, false};
    return {textOf(local), textOf(remote), info.remoteNewer};
}

// A missing local text is passed as null, which setSlotInfo() ignores, so the slot then keeps its
// earlier entry.
void store(uint32_t slot, const Judged& entry)
{
    GenericSaveGameUtil::setSlotInfo(static_cast<int32_t>(slot), entry.metadata ? entry.metadata->c_str() : nullptr,
                                     entry.remoteMetadata ? entry.remoteMetadata->c_str() : nullptr, entry.conflict);
}

// Needs a callback that is set: update() and onFileStatusChanged() test for one before they call
// this. A result other than the quota one is reported as a conflict.
void reportCloudError(int32_t result, uint32_t slot)
{
    const std::string text = numberText(slot);
    state().cloudErrorCallback(result == ICloudDevice::ResultQuotaExceeded ? SaveGameUtilBase::ERROR_QUOTA_EXCEEDED
                                                                           : SaveGameUtilBase::ERROR_CLOUD_CONFLICT,
                               text.c_str());
}

bool readSavegameText(const std::string& file, std::string& text)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!fits(file) || !FileUtil::readFile(file.c_str(), data, length, 1))
        return false;
    std::unique_ptr<uint8_t[]> owned(data);
    // The terminator goes to index length, so the buffer needs one byte more than the content: 6
    // for a file of 5. Text behind a zero byte in the file is dropped by the conversion below.
    data[length] = 0;
    text = reinterpret_cast<const char*>(data);
    return true;
}

// Brings back what a local write cut short left: the staging folder goes, a slot folder that
// went aside and was not replaced returns, and an aside copy beside a replaced slot goes.
void settleInterruptedWrites()
{
    for (uint32_t id = GenericSaveGameUtil::FirstSlot; id <= GenericSaveGameUtil::LastSlot; ++id) {
        const std::string folder = GenericSaveGameUtil::getSlotFolder(id);
        const std::string staging = folder + StagingSuffix;
        const std::string aside = folder + AsideSuffix;
        if (!fits(aside))
            continue;
        // Staging can go without a further look, because the old savegame is still in the slot
        // folder or in the aside one. An aside folder without a slot folder means the write
        // stopped between the two renames of swapInStaging(); with both present, the slot already
        // has the new content.
        removeFolder(staging);
        if (!exists(aside))
            continue;
        if (!exists(folder))
            std::rename(aside.c_str(), folder.c_str());
        else
            removeFolder(aside);
    }
}

// Replaces the slot folder by the staging folder; on failure the old folder stays in place.
bool swapInStaging(const std::string& folder, const std::string& staging)
{
    const std::string aside = folder + AsideSuffix;
    // A folder with content cannot be replaced by a rename, so an earlier aside copy has to go
    // before the slot folder can take its name.
    if (!removeFolder(aside))
        return false;
    const bool hadOld = exists(folder);
    // For slot 3, savegame3 becomes savegame3.old, then savegame3.new becomes savegame3, and last
    // savegame3.old is deleted. Between the renames no folder has the slot's name;
    // settleInterruptedWrites() repairs a stop at that point.
    if (hadOld && std::rename(folder.c_str(), aside.c_str()) != 0)
        return false;
    if (std::rename(staging.c_str(), folder.c_str()) != 0) {
        if (hadOld)
            std::rename(aside.c_str(), folder.c_str());
        return false;
    }
    // A copy left here by a failed removal is removed at the next init.
    if (hadOld)
        removeFolder(aside);
    return true;
}

// Expects the staging folder that writeSavegameStart() made, with the caller's files in it. The
// metadata file is added before the swap, so the new slot folder does not appear without it.
bool writeLocalSavegame(uint32_t slot, const char* metadata)
{
    const std::string folder = GenericSaveGameUtil::getSlotFolder(slot);
    const std::string staging = folder + StagingSuffix;
    const std::string file = staging + "/" + SavegameFileName;
    if (!fits(file) || !fits(folder + AsideSuffix) || !isDirectory(staging))
        return false;
    const char* text = metadata != nullptr ? metadata : "";
    const size_t length = std::strlen(text);
    // The write below takes a 32-bit length; a longer text would be cut by the cast.
    if (length > UINT32_MAX)
        return false;
    return FileUtil::writeFileAtomically(file.c_str(),
                                         [&](const char* temporary) {
                                             return FileUtil::writeFile(temporary, text,
                                                                        static_cast<uint32_t>(length));
                                         }) &&
           swapInStaging(folder, staging);
}

// The temporary folder empty and ready; false when it cannot be made or its path is too long.
bool freshTemporaryFolder(std::string& folder)
{
    folder = GenericSaveGameUtil::getTemporaryFolder();
    // The path is set on failure too, so the caller can report it. The order counts: length before
    // any file access, old content out before the folder is made, and a last look that a directory
    // is really there.
    return fits(folder) && removeFolder(folder) && FileUtil::createDirectories(folder.c_str()) && isDirectory(folder);
}
} // namespace

void GenericSaveGameUtil::init(const char* appName)
{
    State& s = state();
    // Remembered before the fields are overwritten: the second registration attempt below needs
    // the device and view that an earlier init() left.
    ICloudDevice* const previous = s.device;
    CloudViewHandle* const previousView = s.view;
    s.appName = appName != nullptr ? appName : "";
    if (!FileUtil::getUserDirectory(s.appName.c_str(), s.profilePath, true))
        s.profilePath.clear();
    s.slots.clear();
    s.state = StateIdle;
    s.records.clear();
    s.cloudEvents.clear();
    s.listRequest = nullptr;
    s.readRequest = nullptr;
    s.device = ICloudDevice::getInstanceHolder()->get();
    s.view = s.device != nullptr ? s.device->registerView(CloudViewName, &cloudCallbacks()) : nullptr;
    // Refused only by the device that still holds this utility's view. The old handle is
    // touched only then: a device made anew (even at the old one's address) never saw it.
    if (s.view == nullptr && s.device != nullptr && s.device == previous && previousView != nullptr) {
        s.device->unregisterView(previousView);
        s.view = s.device->registerView(CloudViewName, &cloudCallbacks());
    }
    if (s.view == nullptr) {
        // Cloud mode needs both device and view; without a view the utility falls back to local
        // folders, where no cloud error can arise.
        s.device = nullptr;
        s.cloudErrorCallback = nullptr;
    }
    // Slot folders are derived from the profile path, so this has to follow its setting. With an
    // empty path the names would be relative and touch the working directory.
    if (!s.profilePath.empty())
        settleInterruptedWrites();
    s.initialized = true;
}

void GenericSaveGameUtil::update()
{
    State& s = state();
    if (s.cloudErrorCallback == nullptr) {
        s.cloudEvents.clear();
        return;
    }
    // State and callback are tested again on each turn, because a reported error may lead the
    // callback to start an operation or to shut the utility down.
    while (!s.cloudEvents.empty() && s.state == StateIdle && s.cloudErrorCallback != nullptr) {
        // Copied and taken off the queue before the report, since the callback can change the
        // queue.
        const auto [result, slot] = s.cloudEvents.front();
        s.cloudEvents.pop_front();
        if (result == ICloudDevice::ResultQuotaExceeded) {
            reportCloudError(result, slot);
            continue;
        }
        // A conflict settled meanwhile is no longer news.
        const SaveGameSlot* entry = findSlot(static_cast<int32_t>(slot));
        if (entry != nullptr && entry->remoteMetadata && !entry->remoteMetadata->empty())
            reportCloudError(result, slot);
    }
}

void GenericSaveGameUtil::shutdown()
{
    State& s = state();
    // The view is given back only while the holder still has the device it came from.
    if (cloud() != nullptr)
        s.device->unregisterView(s.view);
    s.device = nullptr;
    s.view = nullptr;
    s.slots.clear();
    s.records.clear();
    s.cloudEvents.clear();
    s.listRequest = nullptr;
    s.readRequest = nullptr;
    s.cloudErrorCallback = nullptr;
    s.state = StateIdle;
    s.initialized = false;
}

bool GenericSaveGameUtil::isInitialized()
{
    return state().initialized;
}

bool GenericSaveGameUtil::isCloudMode()
{
    return cloud() != nullptr;
}

int32_t GenericSaveGameUtil::getState()
{
    return state().state;
}

const std::string& GenericSaveGameUtil::getAppName()
{
    return state().appName;
}

const std::string& GenericSaveGameUtil::getProfilePath()
{
    return state().profilePath;
}

// With the profile path "p/", slot 3 gives "p/savegame3" and its staging folder "p/savegame3.new".
std::string GenericSaveGameUtil::getSlotFolder(uint32_t slotId)
{
    return state().profilePath + "savegame" + numberText(slotId);
}

std::string GenericSaveGameUtil::getTemporaryFolder()
{
    return state().profilePath + TemporaryFolderName;
}

std::string GenericSaveGameUtil::getStagingFolder(uint32_t slotId)
{
    return getSlotFolder(slotId) + StagingSuffix;
}

void GenericSaveGameUtil::setSlotInfo(int32_t slotId, const char* metadata, const char* remoteMetadata, bool conflict)
{
    // Null means nothing is known, and the slot keeps its entry. An empty text is stored: in cloud
    // mode it marks a deleted slot.
    if (metadata == nullptr)
        return;
    SaveGameSlot entry;
    entry.slot = slotId;
    entry.metadata = metadata;
    entry.remoteMetadata = textOf(remoteMetadata);
    entry.conflict = conflict;
    std::vector<SaveGameSlot>& slots = state().slots;
    // The whole entry is replaced, so a call with a null remote text and no conflict flag also
    // ends a conflict recorded earlier.
    if (SaveGameSlot* found = findSlot(slotId)) {
        *found = std::move(entry);
        return;
    }
    // Keeps the list in slot order: with 1 and 3 present, 2 goes in before 3. An equal id cannot
    // be met here, as that case has returned above.
    const auto at = std::upper_bound(slots.begin(), slots.end(), slotId,
                                     [](int32_t id, const SaveGameSlot& slot) { return id < slot.slot; });
    slots.insert(at, std::move(entry));
}

void GenericSaveGameUtil::updateList(Completion completion, void* userData)
{
    State& s = state();
    if (ICloudDevice* device = cloud()) {
        s.slots.clear();
        if (refuseWhileBusy(completion, userData))
            return;
        OperationRecord* record = makeRecord(completion, userData, 0);
        // Set before the request, because onListUpdated() drops an answer that comes in any other
        // state. The slots are filled and the completion runs there.
        s.state = StateListing;
        device->requestFileList(s.view, &s.listRequest, record);
        return;
    }
    if (refuseWhileBusy(completion, userData))
        return;
    s.slots.clear();
    if (!s.profilePath.empty()) {
        for (uint32_t id = FirstSlot; id <= LastSlot; ++id) {
            const std::string folder = getSlotFolder(id);
            const std::string file = folder + "/" + SavegameFileName;
            // What a save killed before its rename left behind; no write will follow it.
            if (fits(file))
                FileUtil::removeStaleTemporary(file.c_str());
            // A folder counts as a savegame only with a readable metadata file. Without an entry
            // in the list, the slot cannot be read or deleted locally either.
            std::string text;
            if (isDirectory(folder) && readSavegameText(file, text))
                s.slots.push_back(SaveGameSlot{static_cast<int32_t>(id), text, std::nullopt, false});
        }
    }
    complete(completion, userData, SaveGameUtilBase::ERROR_OK);
}

void GenericSaveGameUtil::cancelUpdateList()
{
    // The state is left alone: the listing ends when the device answers through onListUpdated().
    if (ICloudDevice* device = cloud(); device != nullptr && state().listRequest != nullptr)
        device->cancelRequest(state().listRequest);
}

int32_t GenericSaveGameUtil::getNumOfSaveGames()
{
    const State& s = state();
    // -1 says that the list is still on its way, unlike 0 for a finished list with no savegames.
    return s.state == StateListing ? -1 : static_cast<int32_t>(s.slots.size());
}

bool GenericSaveGameUtil::getInfo(int32_t index, int32_t& slotId, std::string& metadata, std::string& remoteMetadata,
                                  std::string& thirdText, bool& conflict)
{
    const std::vector<SaveGameSlot>& slots = state().slots;
    // The index is a position in the list and not a slot id: with slots 2 and 5, index 1 gives
    // slot 5. On false the outputs stay unchanged.
    if (index < 0 || static_cast<size_t>(index) >= slots.size())
        return false;
    const SaveGameSlot& slot = slots[static_cast<size_t>(index)];
    slotId = slot.slot;
    metadata = slot.metadata;
    remoteMetadata = slot.remoteMetadata.value_or("");
    thirdText = ThirdText;
    conflict = slot.conflict;
    return true;
}

bool GenericSaveGameUtil::getInfoById(int32_t slotId, std::string& metadata, std::string& remoteMetadata,
                                      std::string& thirdText, bool& conflict)
{
    const SaveGameSlot* slot = findSlot(slotId);
    if (slot == nullptr)
        return false;
    metadata = slot->metadata;
    remoteMetadata = slot->remoteMetadata.value_or("");
    thirdText = ThirdText;
    conflict = slot->conflict;
    return true;
}

bool GenericSaveGameUtil::hasSpaceForSaveGame(int32_t, int32_t)
{
    return true;
}

int32_t GenericSaveGameUtil::getUploadState(int32_t slotId)
{
    ICloudDevice* device = cloud();
    if (device == nullptr)
        return 0;
    const int32_t upload = device->getFileUploadState(state().view, cloudFileName(uint32_t(slotId)).c_str());
    // Device values other than 1 and 2 become 0, the same answer as without a device.
    return upload == 1 || upload == 2 ? upload : 0;
}

void GenericSaveGameUtil::writeSavegameStart(int32_t slotId, const char*, int32_t, Completion completion,
                                             void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    State& s = state();
    std::string folder;
    if (cloud() != nullptr) {
        // One temporary folder serves every slot, which works because a second operation is
        // refused until this one is finished.
        if (!freshTemporaryFolder(folder)) {
            complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED, fits(folder) ? folder.c_str() : nullptr);
            return;
        }
    } else {
        // A folder outside the listed range would hold a savegame that no list ever shows.
        if (s.profilePath.empty() || !isSlotId(slotId)) {
            complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED);
            return;
        }
        // The old slot stays whole until the finish swaps the new one in.
        const uint32_t slot = static_cast<uint32_t>(slotId);
        folder = getStagingFolder(slot);
        // Both paths are measured now, so a slot whose paths are too long is refused before the
        // caller has written its files.
        if (!fits(folder + "/" + SavegameFileName) || !fits(getSlotFolder(slot) + AsideSuffix)) {
            complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED);
            return;
        }
        // Cleared first, since files of an abandoned write would otherwise become part of the new
        // savegame.
        if (!removeFolder(folder) || !FileUtil::createDirectories(folder.c_str()) || !isDirectory(folder)) {
            complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED, folder.c_str());
            return;
        }
    }
    // From here the write holds the state until writeSavegameFinish(), which takes the slot from
    // this field. The completion receives the folder to fill.
    s.currentSlot = static_cast<uint32_t>(slotId);
    s.state = StateWriting;
    complete(completion, userData, SaveGameUtilBase::ERROR_OK, folder.c_str());
}

void GenericSaveGameUtil::writeSavegameFinish(const char* metadata, const char*, Completion completion, void* userData)
{
    State& s = state();
    // Refuses every state but StateWriting, idle included, so a finish without a successful start
    // stores nothing.
    if (s.state != StateWriting) {
        complete(completion, userData, SaveGameUtilBase::ERROR_OPERATION_IN_PROGRESS);
        return;
    }
    const char* text = metadata != nullptr ? metadata : "";
    bool stored = false;
    if (ICloudDevice* device = cloud()) {
        const std::string folder = getTemporaryFolder();
        std::unique_ptr<uint8_t[]> bundle;
        uint32_t size = 0;
        // The folder goes only once the device holds the savegame: a failed write keeps it
        // until the next start.
        stored = SaveGameBundle::pack(folder, bundle, size) &&
                 device->writeFile(s.view, cloudFileName(s.currentSlot).c_str(), bundle.get(), size, text) ==
                     ICloudDevice::ResultDone;
        if (stored)
            removeFolder(folder);
    } else {
        stored = writeLocalSavegame(s.currentSlot, text);
    }
    // Idle after a failure as well: trying again takes a new writeSavegameStart(), not a second
    // finish.
    s.state = StateIdle;
    // The list follows without another updateList(). A failed write leaves the slot's earlier
    // entry, and its conflict, as they were.
    if (stored)
        setSlotInfo(static_cast<int32_t>(s.currentSlot), text, nullptr, false);
    complete(completion, userData, stored ? SaveGameUtilBase::ERROR_OK : SaveGameUtilBase::ERROR_SAVE_FAILED);
}

void GenericSaveGameUtil::readSavegameStart(int32_t slotId, Completion completion, void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    State& s = state();
    s.currentSlot = static_cast<uint32_t>(slotId);
    if (ICloudDevice* device = cloud()) {
        // Emptied first: files of an earlier or failed read must not mix into this one.
        std::string folder;
        if (!freshTemporaryFolder(folder)) {
            complete(completion, userData, SaveGameUtilBase::ERROR_LOAD_FAILED);
            return;
        }
        OperationRecord* record = makeRecord(completion, userData, s.currentSlot);
        s.state = StateReading;
        // The answer may come before readFile returns.
        device->readFile(s.view, cloudFileName(s.currentSlot).c_str(), &s.readRequest, record);
        return;
    }
    const std::string folder = getSlotFolder(s.currentSlot);
    // Local reads go by the list: a slot not listed yet is refused even if its folder exists.
    if (findSlot(slotId) == nullptr) {
        complete(completion, userData, SaveGameUtilBase::ERROR_BAD_INDEX);
        return;
    }
    if (!fits(folder + "/" + SavegameFileName)) {
        complete(completion, userData, SaveGameUtilBase::ERROR_LOAD_FAILED);
        return;
    }
    // Nothing is copied: the caller reads in the slot folder itself. Holding the state until the
    // finish keeps a write or delete from replacing that folder meanwhile.
    s.state = StateReadReady;
    complete(completion, userData, SaveGameUtilBase::ERROR_OK, folder.c_str());
}

void GenericSaveGameUtil::readSavegameCancel()
{
    if (ICloudDevice* device = cloud(); device != nullptr && state().readRequest != nullptr)
        device->cancelRequest(state().readRequest);
}

bool GenericSaveGameUtil::readSavegameHasProgress()
{
    ICloudDevice* device = cloud();
    return device != nullptr && device->hasProgress();
}

float GenericSaveGameUtil::readSavegameGetProgress()
{
    ICloudDevice* device = cloud();
    if (device == nullptr || state().readRequest == nullptr)
        return 0.0f;
    return device->getRequestProgress(state().readRequest);
}

void GenericSaveGameUtil::readSavegameFinish(Completion completion, void* userData)
{
    State& s = state();
    if (s.state != StateReadReady) {
        complete(completion, userData, SaveGameUtilBase::ERROR_OPERATION_IN_PROGRESS);
        return;
    }
    // Only the unpacked copy of a cloud read is thrown away. A local read worked in the slot
    // folder, which has to stay.
    if (cloud() != nullptr && fits(getTemporaryFolder()))
        removeFolder(getTemporaryFolder());
    s.readRequest = nullptr;
    s.state = StateIdle;
    complete(completion, userData, SaveGameUtilBase::ERROR_OK);
}

void GenericSaveGameUtil::deleteSavegame(int32_t slotId, Completion completion, void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    State& s = state();
    if (ICloudDevice* device = cloud()) {
        // An empty file is how a deleted slot travels to the other devices.
        if (device->writeFile(s.view, cloudFileName(uint32_t(slotId)).c_str(), nullptr, 0, "") !=
            ICloudDevice::ResultDone) {
            complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED);
            return;
        }
        // The entry stays in the list with an empty text; onListUpdated() leaves such entries out
        // of the next list.
        setSlotInfo(slotId, "", nullptr, false);
        complete(completion, userData, SaveGameUtilBase::ERROR_OK);
        return;
    }
    if (findSlot(slotId) == nullptr) {
        complete(completion, userData, SaveGameUtilBase::ERROR_BAD_INDEX);
        return;
    }
    const std::string folder = getSlotFolder(static_cast<uint32_t>(slotId));
    if (!fits(folder) || !removeFolder(folder)) {
        complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED);
        return;
    }
    // The entry goes only after the folder, so a failed removal leaves the slot listed and it can
    // be deleted again.
    std::erase_if(s.slots, [slotId](const SaveGameSlot& slot) { return slot.slot == slotId; });
    complete(completion, userData, SaveGameUtilBase::ERROR_OK);
}

void GenericSaveGameUtil::resolveConflict(int32_t slotId, SaveGameResolvePolicy policy, Completion completion,
                                          void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    ICloudDevice* device = cloud();
    if (device == nullptr) {
        complete(completion, userData, SaveGameUtilBase::ERROR_RESOLVE_FAILED);
        return;
    }
    State& s = state();
    uint32_t reported = static_cast<uint32_t>(slotId);
    const std::string name = cloudFileName(reported);
    ErrorCode code = SaveGameUtilBase::ERROR_OK;
    // KEEP_BOTH turns this on only after the local copy is stored in another slot; before that,
    // taking the server copy would lose it.
    bool keepRemote = policy == KEEP_REMOTE;
    if (policy == KEEP_BOTH) {
        char* metadata = nullptr;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        const int32_t read = device->readLocalFile(s.view, name.c_str(), &metadata, &data, &size);
        // The buffers belong to this function once the call returns; owning them here frees them
        // whichever branch follows.
        const std::unique_ptr<char[]> ownedMetadata(metadata);
        const std::unique_ptr<uint8_t[]> ownedData(data);
        uint32_t free = 0;
        // Looks for the lowest id without a list entry. Zero stands for none found, so the slot
        // range has to start above zero.
        for (uint32_t id = FirstSlot; id <= LastSlot && free == 0; ++id)
            if (findSlot(static_cast<int32_t>(id)) == nullptr)
                free = id;
        if (read != ICloudDevice::ResultDone) {
            code = read == ICloudDevice::ResultConflict        ? SaveGameUtilBase::ERROR_CLOUD_CONFLICT
                   : read == ICloudDevice::ResultQuotaExceeded ? SaveGameUtilBase::ERROR_QUOTA_EXCEEDED
                                                               : SaveGameUtilBase::ERROR_RESOLVE_FAILED;
        } else if (free == 0) {
            code = SaveGameUtilBase::ERROR_RESOLVE_FAILED;
        } else {
            // Say the conflict is in slot 1 and the lowest free id is 4: the local copy goes to
            // slot 4, slot 1 then takes the server copy, and the completion's text is "4", telling
            // the caller where the copy went.
            reported = free;
            const char* text = metadata != nullptr ? metadata : "";
            if (device->writeFile(s.view, cloudFileName(free).c_str(), data, size, text) != ICloudDevice::ResultDone) {
                code = SaveGameUtilBase::ERROR_RESOLVE_FAILED;
            } else {
                setSlotInfo(static_cast<int32_t>(free), text, nullptr, false);
                keepRemote = true;
            }
        }
    }
    if (keepRemote) {
        char* remote = nullptr;
        if (device->resolveKeepRemote(s.view, name.c_str(), &remote) != ICloudDevice::ResultDone) {
            code = SaveGameUtilBase::ERROR_RESOLVE_FAILED;
        } else {
            // setSlotInfo() makes its own copy of the text, so the device's buffer can be freed
            // right after.
            setSlotInfo(slotId, remote, nullptr, false);
        }
        delete[] remote;
    } else if (policy == KEEP_LOCAL) {
        if (device->resolveKeepLocal(s.view, name.c_str()) != ICloudDevice::ResultDone) {
            code = SaveGameUtilBase::ERROR_RESOLVE_FAILED;
        } else if (SaveGameSlot* entry = findSlot(slotId)) {
            // The entry already holds the local text; only the server's side of the conflict has
            // to go.
            entry->remoteMetadata.reset();
            entry->conflict = false;
        }
    }
    complete(completion, userData, code, numberText(reported).c_str());
}

void GenericSaveGameUtil::setCloudErrorCallback(SaveGameUtilBase::CloudErrorCallback callback)
{
    // Without a cloud device nothing is kept, so no cloud error is ever reported.
    if (cloud() != nullptr)
        state().cloudErrorCallback = callback;
}

void GenericSaveGameUtil::CloudCallbacks::onListUpdated(const std::vector<CloudFileInfo>& files, int32_t result,
                                                        void* userData)
{
    // Taken before the checks, so the record is freed on the early return too.
    const std::unique_ptr<OperationRecord> record = takeRecord(userData);
    State& s = state();
    if (record == nullptr || s.state != StateListing)
        return;
    for (const CloudFileInfo& file : files) {
        uint32_t slot = 0;
        if (file.name == nullptr)
            continue;
        // Judged ahead of the filter, because judging can settle a deletion on the device even for
        // an entry that is then left out of the list.
        const Judged entry = judge(file);
        // An empty text is a deleted slot.
        if (!entry.metadata || entry.metadata->empty() || !slotOfFileName(file.name, slot))
            continue;
        store(slot, entry);
    }
    s.state = StateIdle;
    s.listRequest = nullptr;
    // Files that come along with an error result have been stored all the same; the completion
    // gets the error code beside them.
    complete(record->completion, record->userData, listingCode(result));
}

void GenericSaveGameUtil::CloudCallbacks::onRequestFinished(const CloudFileInfo* info, const uint8_t* data,
                                                            uint32_t size, int32_t result, void* userData)
{
    const std::unique_ptr<OperationRecord> record = takeRecord(userData);
    if (record == nullptr)
        return;
    State& s = state();
    const std::string folder = getTemporaryFolder();
    // Stands unless a branch below replaces it: for other results, for missing data and for a
    // bundle that does not unpack.
    ErrorCode code = SaveGameUtilBase::ERROR_LOAD_FAILED;
    s.state = StateIdle;
    if (result == ICloudDevice::ResultQuotaExceeded) {
        code = SaveGameUtilBase::ERROR_QUOTA_EXCEEDED;
    } else if (result == ICloudDevice::ResultConflict) {
        // The read fails, but the slot's entry is brought up to date so that the caller can see
        // what the conflict is about.
        if (info != nullptr)
            store(record->slot, judge(*info));
        code = SaveGameUtilBase::ERROR_CLOUD_CONFLICT;
    } else if (result == ICloudDevice::ResultDone && data != nullptr &&
               SaveGameBundle::unpack(folder.c_str(), data, size)) {
        setSlotInfo(static_cast<int32_t>(record->slot), info != nullptr ? info->metadata : nullptr, nullptr, false);
        code = SaveGameUtilBase::ERROR_OK;
        // Without a completion nobody learns that the read is ready and has to be finished; the
        // state then stays idle, or later operations would be refused as busy.
        if (record->completion != nullptr)
            s.state = StateReadReady;
    }
    // A finished request's address may come back for another one: it is not kept past its read.
    if (s.state == StateIdle)
        s.readRequest = nullptr;
    complete(record->completion, record->userData, code, folder.c_str());
}

void GenericSaveGameUtil::CloudCallbacks::onFileStatusChanged(const CloudFileInfo* info, int32_t result)
{
    State& s = state();
    uint32_t slot = 0;
    // slotOfFileName() turns away a null name as well, so judge() can pass the name on to the
    // device.
    if (info == nullptr || !slotOfFileName(info->name, slot) || s.cloudErrorCallback == nullptr ||
        (result != ICloudDevice::ResultConflict && result != ICloudDevice::ResultQuotaExceeded))
        return;
    // While a list is under way the files are judged by onListUpdated(), so the event is only
    // queued here.
    if (result == ICloudDevice::ResultConflict && s.state != StateListing) {
        const Judged entry = judge(*info);
        store(slot, entry);
        // With no server text left, nothing remains for the player to decide, and nothing is
        // reported.
        if (!entry.remoteMetadata)
            return;
    }
    // A conflict in slot 3 during a write is queued with its slot; update() reports it after the
    // write has finished, provided the slot still has a server text by then.
    if (s.state == StateIdle)
        reportCloudError(result, slot);
    else
        s.cloudEvents.emplace_back(result, slot);
}
