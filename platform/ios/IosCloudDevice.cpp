#include "platform/ios/IosCloudDevice.h"

#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/foundation/NSNotificationCenter.h"

#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* SavegamesView = "savegames";
constexpr const char* DirtyFlag = "dirty";
constexpr const char* RecordType = "file";

std::string flagKey(const std::string& view, const std::string& file, const std::string& flag)
{
    return view + "_" + file + "_" + flag;
}

std::string slotFile(uint32_t slot)
{
    return "file_" + std::to_string(slot);
}

bool fits(const std::string& path)
{
    return path.size() <= IosCloudDevice::MaxPathLength;
}

bool writeWhole(const std::string& path, const uint8_t* data, uint32_t size)
{
    if (!fits(path))
        return false;
    return FileUtil::writeFileAtomically(
        path.c_str(), [&](const char* temporary) { return FileUtil::writeFile(temporary, data, size); });
}

// Whole, zero-terminated: the caller frees with delete[].
bool readWhole(const std::string& path, std::unique_ptr<uint8_t[]>& data, uint32_t& size)
{
    uint8_t* bytes = nullptr;
    if (!fits(path) || !FileUtil::readFile(path.c_str(), bytes, size, 1))
        return false;
    data.reset(bytes);
    data[size] = 0;
    return true;
}

bool copyWhole(const std::string& from, const std::string& to)
{
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    return readWhole(from, data, size) && writeWhole(to, data.get(), size);
}

// Missing or of size 0; a file that is there but cannot be opened has content.
bool hasContent(const std::string& path)
{
    if (!fits(path))
        return true;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT && errno != ENOTDIR;
    struct stat info;
    const bool content = fstat(fd, &info) != 0 || info.st_size > 0;
    close(fd);
    return content;
}

bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool isSlotEmpty(const std::string& folder, uint32_t slot)
{
    const std::string file = folder + slotFile(slot);
    return !hasContent(file + "_data") && !hasContent(file + "_meta");
}
} // namespace

CloudFileState::CloudFileState() = default;
CloudFileState::~CloudFileState() = default;

IosCloudDevice::IosCloudDevice(const char* applicationName, NetworkReachability* reachability)
    : m_accountAvailable(std::make_shared<std::atomic<bool>>(false))
{
    std::string userFolder;
    FileUtil::getUserDirectory(applicationName != nullptr ? applicationName : "", userFolder, false);
    m_cloudFolder = userFolder + "cloud";
    std::string legacyUserFolder;
    FileUtil::getUserDirectory(LegacyApplicationName, legacyUserFolder, false);
    const std::string legacyCloudFolder = legacyUserFolder + "cloud";
    FileUtil::createDirectories(m_cloudFolder.c_str());

    m_flagListPath = m_cloudFolder + "ps.bin";
    loadFlagList(m_flagListPath.c_str(), m_flags);

    // A profile folder set for every name makes both mirrors one: nothing to copy then.
    const std::string legacySavegames = legacyCloudFolder + "/" + SavegamesView + "/";
    if (legacyCloudFolder != m_cloudFolder && FileUtil::getFileType(legacySavegames.c_str()) == FileUtil::FileTypeDirectory)
        migrateLegacyMirror(legacyCloudFolder);

    scanLocalMirror();

    m_accountAvailable->store(false);
    m_initialQueryDone = false;
    m_fullQueryRunning = false;
    m_allowCellular = false;

    m_container = CKContainer::defaultContainer();
    m_database = m_container->privateCloudDatabase();

    NSNotificationCenter::defaultCenter().addObserver(this, NSUbiquityIdentityDidChangeNotification, nullptr,
                                                      [this](const NSNotification&) { requestAccountStatus(); });
    m_identityObserver = this;
    requestAccountStatus();

    if (reachability != nullptr) {
        m_networkState.store(reachability->getState());
        // Never removed: the application destroys the monitor right after the device.
        reachability->addListener(&IosCloudDevice::onNetworkStateChanged, this);
    }
    m_wasAvailable = isAvailable();
}

IosCloudDevice::~IosCloudDevice()
{
    if (m_identityObserver != nullptr)
        NSNotificationCenter::defaultCenter().removeObserver(m_identityObserver);
    m_identityObserver = nullptr;
    m_database = nullptr;
    m_container = nullptr;
    std::lock_guard lock(m_mutex);
    m_registeredViews.clear();
    m_views.clear();
}

ICloudDevice* IosCloudDevice::createInstance(bool noCloud, const char* applicationName,
                                             NetworkReachability* reachability)
{
    Holder* holder = getInstanceHolder();
    if (*holder != nullptr)
        return holder->get();
    if (noCloud)
        return nullptr;
    *holder = std::make_unique<IosCloudDevice>(applicationName, reachability);
    return holder->get();
}

bool IosCloudDevice::isAvailable() const
{
    return m_accountAvailable->load() && m_networkState.load() != NetworkReachability::NotReachable;
}

void IosCloudDevice::requestAccountStatus()
{
    std::shared_ptr<std::atomic<bool>> available = m_accountAvailable;
    m_container->accountStatusWithCompletionHandler(
        [available](CKAccountStatus status, const NSError*) { available->store(status == CKAccountStatusAvailable); });
}

void IosCloudDevice::onNetworkStateChanged(NetworkReachability::State state, void* device)
{
    static_cast<IosCloudDevice*>(device)->m_networkState.store(state);
}

bool IosCloudDevice::loadFlagList(const char* path, FlagMap& flags)
{
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    if (path == nullptr || !readWhole(path, data, size))
        return false;
    flags.clear();
    const char* bytes = reinterpret_cast<const char*>(data.get());
    uint32_t position = 0;
    while (position < size) {
        // The spare byte ends the last key.
        const size_t length = std::strlen(bytes + position);
        const uint64_t valueAt = uint64_t{position} + length + 1;
        if (valueAt >= size)
            break;
        flags.emplace(std::string(bytes + position, length), data[valueAt] != 0);
        position = static_cast<uint32_t>(valueAt + 1);
    }
    return true;
}

std::vector<uint8_t> IosCloudDevice::serializeFlagList(const FlagMap& flags)
{
    std::vector<uint8_t> bytes;
    for (const auto& [key, value] : flags) {
        bytes.insert(bytes.end(), key.begin(), key.end());
        bytes.push_back(0);
        bytes.push_back(value ? 1 : 0);
    }
    return bytes;
}

void IosCloudDevice::saveFlagList()
{
    std::lock_guard lock(m_mutex);
    const std::vector<uint8_t> bytes = serializeFlagList(m_flags);
    FileUtil::writeFileAtomically(m_flagListPath.c_str(), [&](const char* temporary) {
        return FileUtil::writeFile(temporary, bytes.data(), static_cast<uint32_t>(bytes.size()));
    });
}

bool IosCloudDevice::getFlag(const std::string& view, const std::string& file, const std::string& flag,
                             bool defaultValue)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_flags.find(flagKey(view, file, flag));
    return found != m_flags.end() ? found->second : defaultValue;
}

void IosCloudDevice::setFlag(const std::string& view, const std::string& file, const std::string& flag, bool value)
{
    std::lock_guard lock(m_mutex);
    m_flags[flagKey(view, file, flag)] = value;
    saveFlagList();
}

void IosCloudDevice::removeFlag(const std::string& view, const std::string& file, const std::string& flag)
{
    std::lock_guard lock(m_mutex);
    m_flags.erase(flagKey(view, file, flag));
    saveFlagList();
}

bool IosCloudDevice::getViewFolder(const std::string& view, std::string& out) const
{
    out = m_cloudFolder + "/" + view;
    return fits(out);
}

bool IosCloudDevice::getMirrorPath(const std::string& view, const std::string& file, const char* suffix,
                                   std::string& out) const
{
    out = m_cloudFolder + "/" + view + "/" + file + "_" + suffix;
    return fits(out);
}

bool IosCloudDevice::writeMirrorFiles(const std::string& view, const std::string& file, const uint8_t* data,
                                      uint32_t size, const char* metadata)
{
    // A file whose record file could not be named could never be scanned back.
    std::string folder, dataPath, metaPath, recordPath;
    if (!getViewFolder(view, folder) || !getMirrorPath(view, file, "data", dataPath) ||
        !getMirrorPath(view, file, "meta", metaPath) || !getMirrorPath(view, file, "record", recordPath))
        return false;
    FileUtil::createDirectory(folder.c_str());
    if (FileUtil::getFileType(folder.c_str()) != FileUtil::FileTypeDirectory)
        return false;
    const char* text = metadata != nullptr ? metadata : "";
    return writeWhole(dataPath, data, size) &&
           writeWhole(metaPath, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

bool IosCloudDevice::writeRecordFile(const std::string& view, const std::string& file, const CKRecord& record)
{
    std::string path;
    if (!getMirrorPath(view, file, "record", path))
        return false;
    const std::vector<uint8_t> bytes = record.encodeSystemFields();
    return writeWhole(path, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool IosCloudDevice::deleteMirrorFiles(const std::string& view, const std::string& file)
{
    std::string meta, data, record;
    // Nothing is removed under a cut name.
    if (!getMirrorPath(view, file, "meta", meta) || !getMirrorPath(view, file, "data", data) ||
        !getMirrorPath(view, file, "record", record))
        return false;
    FileUtil::deleteFile(meta.c_str());
    FileUtil::deleteFile(data.c_str());
    FileUtil::deleteFile(record.c_str());
    return true;
}

std::unique_ptr<CKRecord> IosCloudDevice::decodeSystemFields(const uint8_t* data, uint32_t size)
{
    return CKRecord::decodeSystemFields(data, size);
}

CloudView* IosCloudDevice::getOrCreateView(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    std::unique_ptr<CloudView>& view = m_views[name];
    if (view == nullptr) {
        view = std::make_unique<CloudView>();
        view->name = name;
    }
    return view.get();
}

const CloudView* IosCloudDevice::findView(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_views.find(name);
    return found != m_views.end() ? found->second.get() : nullptr;
}

void IosCloudDevice::scanLocalMirror()
{
    std::vector<DirectoryEntry> entries;
    FileUtil::listDirectory(m_cloudFolder.c_str(), entries);
    for (const DirectoryEntry& entry : entries) {
        if (entry.type != DirectoryEntry::TypeDirectory)
            continue;
        CloudView* view = getOrCreateView(entry.name);
        std::string folder;
        if (getViewFolder(entry.name, folder))
            scanViewFolder(*view, folder);
    }
}

void IosCloudDevice::scanViewFolder(CloudView& view, const std::string& folder)
{
    // The listing's own entry types: a stat of every file would cost as much as reading it.
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    std::lock_guard lock(m_mutex);
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        const size_t underscore = name.rfind('_');
        // A record needs a name.
        if (underscore == std::string::npos || underscore == 0 || name.compare(underscore + 1, std::string::npos, "meta") != 0)
            continue;
        const std::string file = name.substr(0, underscore);
        std::string metaPath, recordPath;
        if (!getMirrorPath(view.name, file, "meta", metaPath) || !getMirrorPath(view.name, file, "record", recordPath))
            continue;
        if (entry->d_type != DT_REG &&
            (entry->d_type != DT_UNKNOWN || FileUtil::getFileType(metaPath.c_str()) != FileUtil::FileTypeRegular))
            continue;
        std::unique_ptr<uint8_t[]> meta;
        uint32_t metaSize = 0;
        if (!readWhole(metaPath, meta, metaSize))
            continue;
        std::unique_ptr<CKRecord> record;
        std::unique_ptr<uint8_t[]> fields;
        uint32_t fieldsSize = 0;
        if (readWhole(recordPath, fields, fieldsSize)) {
            record = decodeSystemFields(fields.get(), fieldsSize);
            if (record == nullptr)
                continue;
        } else {
            record = std::make_unique<CKRecord>(RecordType, file);
        }
        record->setString("view", view.name);
        record->setString("metadata", reinterpret_cast<const char*>(meta.get()));
        std::unique_ptr<CloudFileState>& state = view.localFiles[record->recordName()];
        if (state != nullptr)
            continue;
        state = std::make_unique<CloudFileState>();
        state->localRecord = std::move(record);
    }
    closedir(listing);
}

void IosCloudDevice::migrateLegacyMirror(const std::string& legacyCloudFolder)
{
    FlagMap legacyFlags;
    loadFlagList((legacyCloudFolder + "ps.bin").c_str(), legacyFlags);
    const std::string from = legacyCloudFolder + "/" + SavegamesView + "/";
    const std::string to = m_cloudFolder + "/" + SavegamesView + "/";
    FileUtil::createDirectory(to.c_str());

    const auto copySlot = [&](uint32_t source, uint32_t target) {
        const std::string in = from + slotFile(source), out = to + slotFile(target);
        if (!copyWhole(in + "_data", out + "_data") || !copyWhole(in + "_meta", out + "_meta"))
            return false;
        // The record names the legacy slot's file: it belongs to that name only. Never
        // overwritten, and its failure does not fail the copy.
        if (source == target && !exists(out + "_record"))
            copyWhole(in + "_record", out + "_record");
        return true;
    };
    const auto writeMarker = [&](uint32_t slot) {
        const uint8_t one = '1';
        writeWhole(from + slotFile(slot) + "_recovered", &one, 1);
    };

    std::vector<uint32_t> setAside;
    for (uint32_t slot = 1; slot <= LegacySlotCount; ++slot) {
        const std::string marker = from + slotFile(slot) + "_recovered";
        if (!fits(marker) || FileUtil::getFileType(marker.c_str()) == FileUtil::FileTypeRegular ||
            isSlotEmpty(from, slot))
            continue;
        if (!isSlotEmpty(to, slot)) {
            setAside.push_back(slot);
            continue;
        }
        if (!copySlot(slot, slot))
            continue;
        const auto dirty = legacyFlags.find(flagKey(SavegamesView, slotFile(slot), DirtyFlag));
        if (dirty != legacyFlags.end())
            setFlag(SavegamesView, slotFile(slot), DirtyFlag, dirty->second);
        writeMarker(slot);
    }
    for (const uint32_t slot : setAside) {
        std::vector<uint32_t> order{slot};
        for (uint32_t other = 1; other <= LegacySlotCount; ++other)
            if (other != slot)
                order.push_back(other);
        uint32_t target = 0;
        for (const uint32_t candidate : order) {
            if (isSlotEmpty(to, candidate)) {
                target = candidate;
                break;
            }
        }
        if (target == 0 || !copySlot(slot, target))
            continue;
        // Uploaded under its new name.
        setFlag(SavegamesView, slotFile(target), DirtyFlag, true);
        writeMarker(slot);
    }
}
