#include "platform/ios/GenericSaveGameUtil.h"

#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const char* const SlotFolderFormat = "%ssavegame%u";
const char* const SavegameFileName = "careerSavegame.xml";
const char* const FourthText = "Unused";

using ErrorCode = SaveGameUtilBase::ErrorCode;

enum class Operation
{
    None,
    Write,
    Read,
};

struct Slot
{
    uint32_t id = 0;
    std::string name;
    std::string text;
    bool conflict = false;
};

struct State
{
    bool initialized = false;
    std::string appName;
    std::string profilePath;
    // Sorted by slot id.
    std::vector<Slot> slots;
    Operation operation = Operation::None;
    uint32_t operationSlot = 0;
};

State& state()
{
    // Never destroyed: the application's exit handler shuts this down after static
    // destruction has begun.
    static State* instance = new State();
    return *instance;
}

bool isSlotId(int32_t slotId)
{
    return slotId >= static_cast<int32_t>(GenericSaveGameUtil::FirstSlot) &&
           slotId <= static_cast<int32_t>(GenericSaveGameUtil::LastSlot);
}

std::string savegameFile(uint32_t slotId)
{
    return GenericSaveGameUtil::getSlotFolder(slotId) + "/" + SavegameFileName;
}

Slot* findSlot(int32_t slotId)
{
    for (Slot& slot : state().slots)
        if (static_cast<int32_t>(slot.id) == slotId)
            return &slot;
    return nullptr;
}

void setSlot(Slot slot)
{
    std::vector<Slot>& slots = state().slots;
    auto at = std::lower_bound(slots.begin(), slots.end(), slot.id,
                               [](const Slot& entry, uint32_t id) { return entry.id < id; });
    if (at != slots.end() && at->id == slot.id)
        *at = std::move(slot);
    else
        slots.insert(at, std::move(slot));
}

// The state is final before the completion runs: it may start the next operation.
void complete(SaveGameUtilBase::Completion completion, void* userData, ErrorCode code, const char* text = nullptr)
{
    if (completion != nullptr)
        completion(userData, code, text);
}

bool refuseWhileBusy(SaveGameUtilBase::Completion completion, void* userData)
{
    if (state().operation == Operation::None)
        return false;
    complete(completion, userData, SaveGameUtilBase::ERROR_OPERATION_IN_PROGRESS);
    return true;
}

bool readSavegameName(uint32_t slotId, std::string& name)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!FileUtil::readFile(savegameFile(slotId).c_str(), data, length, 0))
        return false;
    std::unique_ptr<uint8_t[]> owned(data);
    name.assign(reinterpret_cast<const char*>(data), length);
    return true;
}

bool writeSavegameText(uint32_t slotId, const char* text)
{
    const std::string target = savegameFile(slotId);
    // Written first and renamed over the savegame, so that a failed write keeps the old one.
    const std::string temporary = target + FileUtil::TemporarySuffix;
    FileUtil::removeStaleTemporary(target.c_str());
    const size_t length = text != nullptr ? strlen(text) : 0;
    if (length > UINT32_MAX)
        return false;
    if (!FileUtil::writeFile(temporary.c_str(), text != nullptr ? text : "", static_cast<uint32_t>(length)) ||
        std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
} // namespace

void GenericSaveGameUtil::init(const char* appName)
{
    State& s = state();
    s.appName = appName != nullptr ? appName : "";
    if (!FileUtil::getUserDirectory(s.appName.c_str(), s.profilePath, false))
        s.profilePath.clear();
    s.slots.clear();
    s.operation = Operation::None;
    s.initialized = true;
}

void GenericSaveGameUtil::update() {}

void GenericSaveGameUtil::shutdown()
{
    State& s = state();
    s.slots.clear();
    s.operation = Operation::None;
    s.initialized = false;
}

bool GenericSaveGameUtil::isInitialized()
{
    return state().initialized;
}

const std::string& GenericSaveGameUtil::getAppName()
{
    return state().appName;
}

const std::string& GenericSaveGameUtil::getProfilePath()
{
    return state().profilePath;
}

std::string GenericSaveGameUtil::getSlotFolder(uint32_t slotId)
{
    const std::string& profile = state().profilePath;
    std::vector<char> folder(profile.size() + 32);
    snprintf(folder.data(), folder.size(), SlotFolderFormat, profile.c_str(), slotId);
    return folder.data();
}

void GenericSaveGameUtil::updateList(SaveGameUtilBase::Completion completion, void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    State& s = state();
    s.slots.clear();
    if (!s.profilePath.empty()) {
        for (uint32_t id = FirstSlot; id <= LastSlot; ++id) {
            // What a save killed before its rename left behind; no write will follow it.
            FileUtil::removeStaleTemporary(savegameFile(id).c_str());
            if (FileUtil::getFileType(savegameFile(id).c_str()) != FileUtil::FileTypeRegular)
                continue;
            Slot slot;
            slot.id = id;
            // The name a write gives the entry, so that a new list reads as the old one did.
            readSavegameName(id, slot.name);
            s.slots.push_back(std::move(slot));
        }
    }
    complete(completion, userData, SaveGameUtilBase::ERROR_OK);
}

void GenericSaveGameUtil::cancelUpdateList() {}

int32_t GenericSaveGameUtil::getNumOfSaveGames()
{
    return static_cast<int32_t>(state().slots.size());
}

bool GenericSaveGameUtil::getInfo(int32_t index, int32_t& slotId, std::string& name, std::string& text,
                                  std::string& fourthText, bool& conflict)
{
    const std::vector<Slot>& slots = state().slots;
    if (index < 0 || static_cast<size_t>(index) >= slots.size())
        return false;
    const Slot& slot = slots[static_cast<size_t>(index)];
    slotId = static_cast<int32_t>(slot.id);
    name = slot.name;
    text = slot.text;
    fourthText = FourthText;
    conflict = slot.conflict;
    return true;
}

bool GenericSaveGameUtil::getInfoById(int32_t slotId, std::string& name, std::string& text, std::string& fourthText,
                                      bool& conflict)
{
    const Slot* slot = findSlot(slotId);
    if (slot == nullptr)
        return false;
    name = slot->name;
    text = slot->text;
    fourthText = FourthText;
    conflict = slot->conflict;
    return true;
}

bool GenericSaveGameUtil::hasSpaceForSaveGame(int32_t, int32_t)
{
    return true;
}

int32_t GenericSaveGameUtil::getUploadState(int32_t)
{
    return 0;
}

void GenericSaveGameUtil::writeSavegameStart(int32_t slotId, const char*, int32_t,
                                             SaveGameUtilBase::Completion completion, void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    State& s = state();
    // A folder outside the listed range would hold a savegame that no list ever shows.
    if (s.profilePath.empty() || !isSlotId(slotId)) {
        complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED);
        return;
    }
    const std::string folder = getSlotFolder(static_cast<uint32_t>(slotId));
    if (!FileUtil::createDirectories(folder.c_str())) {
        complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED);
        return;
    }
    s.operation = Operation::Write;
    s.operationSlot = static_cast<uint32_t>(slotId);
    complete(completion, userData, SaveGameUtilBase::ERROR_OK, folder.c_str());
}

void GenericSaveGameUtil::writeSavegameFinish(const char* text, const char*, SaveGameUtilBase::Completion completion,
                                              void* userData)
{
    State& s = state();
    if (s.operation != Operation::Write) {
        complete(completion, userData, SaveGameUtilBase::ERROR_OPERATION_IN_PROGRESS);
        return;
    }
    s.operation = Operation::None;
    if (!writeSavegameText(s.operationSlot, text)) {
        complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED);
        return;
    }
    Slot slot;
    slot.id = s.operationSlot;
    slot.name = text != nullptr ? text : "";
    setSlot(std::move(slot));
    complete(completion, userData, SaveGameUtilBase::ERROR_OK);
}

void GenericSaveGameUtil::readSavegameStart(int32_t slotId, SaveGameUtilBase::Completion completion, void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    if (findSlot(slotId) == nullptr) {
        complete(completion, userData, SaveGameUtilBase::ERROR_BAD_INDEX);
        return;
    }
    State& s = state();
    s.operation = Operation::Read;
    s.operationSlot = static_cast<uint32_t>(slotId);
    const std::string folder = getSlotFolder(s.operationSlot);
    complete(completion, userData, SaveGameUtilBase::ERROR_OK, folder.c_str());
}

void GenericSaveGameUtil::readSavegameCancel() {}

bool GenericSaveGameUtil::readSavegameHasProgress()
{
    return false;
}

float GenericSaveGameUtil::readSavegameGetProgress()
{
    return 0.0f;
}

void GenericSaveGameUtil::readSavegameFinish(SaveGameUtilBase::Completion completion, void* userData)
{
    State& s = state();
    if (s.operation != Operation::Read) {
        complete(completion, userData, SaveGameUtilBase::ERROR_OPERATION_IN_PROGRESS);
        return;
    }
    // The slot folder itself was read in place: there is no temporary copy to remove.
    s.operation = Operation::None;
    complete(completion, userData, SaveGameUtilBase::ERROR_OK);
}

void GenericSaveGameUtil::deleteSavegame(int32_t slotId, SaveGameUtilBase::Completion completion, void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    State& s = state();
    if (s.profilePath.empty() || !isSlotId(slotId)) {
        complete(completion, userData, SaveGameUtilBase::ERROR_BAD_INDEX);
        return;
    }
    const std::string folder = getSlotFolder(static_cast<uint32_t>(slotId));
    const bool exists = FileUtil::getFileType(folder.c_str()) == FileUtil::FileTypeDirectory;
    if (exists && !FileUtil::deleteDirectory(folder.c_str())) {
        complete(completion, userData, SaveGameUtilBase::ERROR_SAVE_FAILED);
        return;
    }
    std::erase_if(s.slots, [slotId](const Slot& slot) { return static_cast<int32_t>(slot.id) == slotId; });
    complete(completion, userData, SaveGameUtilBase::ERROR_OK);
}

void GenericSaveGameUtil::resolveConflict(int32_t, SaveGameResolvePolicy, SaveGameUtilBase::Completion completion,
                                          void* userData)
{
    if (refuseWhileBusy(completion, userData))
        return;
    // Without cloud copies no slot is ever in conflict: nothing to settle.
    complete(completion, userData, SaveGameUtilBase::ERROR_OK);
}

void GenericSaveGameUtil::setCloudErrorCallback(SaveGameUtilBase::CloudErrorCallback)
{
    // Nothing reports cloud errors without a cloud device, so nothing is kept.
}
