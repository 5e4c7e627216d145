/*
 * Keeps a local mirror of cloud files, grouped in views, and syncs it with the private CloudKit
 * database. Construction loads the flag list, copies legacy savegames in and scans the mirror, in
 * that order. A write lands in the mirror first and leaves a dirty flag; update() turns waiting
 * jobs into saves and puts off failed ones with a growing delay. CloudKit's blocks change the
 * shared state under m_mutex and queue their results, which update() hands to the callbacks, so it
 * has to be called regularly. Differing change tags mean a conflict, which the two resolve methods
 * settle.
 */
#include "platform/ios/IosCloudDevice.h"

#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/foundation/NSNotificationCenter.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* SavegamesView = "savegames";
constexpr const char* DirtyFlag = "dirty";
constexpr const char* RecordType = "file";

// The keys of the flag list are flat text: view "savegames", file "file_3" and flag "dirty" give
// "savegames_file_3_dirty". countDirtyFlag() relies on the flag name coming last.
std::string flagKey(const std::string& view, const std::string& file, const std::string& flag)
{
    return view + "_" + file + "_" + flag;
}

std::string slotFile(uint32_t slot)
{
    return "file_" + std::to_string(slot);
}

// A path over the limit is refused as a whole, not shortened, since a shortened one could name
// another file.
bool fits(const std::string& path)
{
    return path.size() <= IosCloudDevice::MaxPathLength;
}

bool writeWhole(const std::string& path, const uint8_t* data, uint32_t size)
{
    if (!fits(path))
        return false;
    // The callback fills the temporary path it is given, so a write that breaks off does not leave
    // a half-written file under the real name.
    return FileUtil::writeFileAtomically(
        path.c_str(), [&](const char* temporary) { return FileUtil::writeFile(temporary, data, size); });
}

// Whole, zero-terminated: the caller frees with delete[].
bool readWhole(const std::string& path, std::unique_ptr<uint8_t[]>& data, uint32_t& size)
{
    uint8_t* bytes = nullptr;
    // The last argument asks for one spare byte behind the content. It is not counted in size and
    // takes the terminating zero below.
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
    // The source is read completely before the target is touched, so an unreadable source leaves
    // the target as it was.
    return readWhole(from, data, size) && writeWhole(to, data.get(), size);
}

// Missing or of size 0; a file that is there but cannot be opened has content.
bool hasContent(const std::string& path)
{
    // A path that cannot be used counts as occupied, so the migration does not choose it as a free
    // slot.
    if (!fits(path))
        return true;
    // O_NONBLOCK keeps the open from hanging if the name belongs to a pipe.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT && errno != ENOTDIR;
    // If the size cannot be found out, the file counts as having content; the doubt goes in favour
    // of not overwriting.
    struct stat info;
    const bool content = fstat(fd, &info) != 0 || info.st_size > 0;
    close(fd);
    return content;
}

bool exists(const std::string& path)
{
    // lstat looks at the name itself, so a link whose target is gone still exists here. Errors
    // other than ENOENT count as existing too.
    struct stat info;
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// A slot with either a data or a metadata file of some size is occupied, while two files of size 0
// leave it free.
bool isSlotEmpty(const std::string& folder, uint32_t slot)
{
    const std::string file = folder + slotFile(slot);
    return !hasContent(file + "_data") && !hasContent(file + "_meta");
}
} // namespace

CloudFileState::CloudFileState() = default;
CloudFileState::~CloudFileState() = default;

// The returned pointers lead into this object's strings. They hold only while it lives unchanged,
// so a receiver that needs them longer has to copy.
CloudFileInfo CloudFileText::info() const
{
    CloudFileInfo out;
    out.name = name ? name->c_str() : nullptr;
    out.metadata = metadata ? metadata->c_str() : nullptr;
    out.remoteMetadata = remoteMetadata ? remoteMetadata->c_str() : nullptr;
    out.remoteNewer = remoteNewer;
    return out;
}

// Shared by the device and the blocks given to CloudKit, so it outlives the device. The mutex is
// recursive because a completion run under it can start another operation, whose own blocks lock
// it again if they run at once.
struct IosCloudDevice::Liveness
{
    std::recursive_mutex mutex;
    IosCloudDevice* device = nullptr;
};

namespace
{
// Runs the action only while the device exists. The lock is held throughout, so the destructor
// waits for a running action. Blocks take this mutex first and m_mutex inside it; code that holds
// m_mutex must therefore not wait for this one.
template <class Action>
void withDevice(const std::shared_ptr<IosCloudDevice::Liveness>& liveness, Action&& action)
{
    std::lock_guard lock(liveness->mutex);
    if (liveness->device != nullptr)
        action(*liveness->device);
}

// Nullopt stands for no record or no such field, which callers pass on as a null pointer. An empty
// text stays an empty text.
std::optional<std::string> metadataOf(const CKRecord* record)
{
    const std::string* text = record != nullptr ? record->stringForKey("metadata") : nullptr;
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

// Copies only the fields present in the source; a field it lacks keeps its value in the target.
// System fields such as the change tag are left alone, which resolveKeepLocal() depends on.
void copyFileFields(const CKRecord& from, CKRecord& to)
{
    if (const CKAsset* content = from.assetForKey("content"))
        to.setAsset("content", *content);
    for (const char* key : {"metadata", "view"})
        if (const std::string* text = from.stringForKey(key))
            to.setString(key, *text);
}

// The fields to ask for when the content is not wanted. "content" is left out, so a query or a
// metadata fetch does not download the files themselves.
const std::vector<std::string>& metadataKeys()
{
    static const std::vector<std::string> keys{"metadata", "record.creationDate", "record.modificationDate",
                                               "record.recordID.recordName", "record.recordChangeTag"};
    return keys;
}
} // namespace

IosCloudDevice::IosCloudDevice(const char* applicationName, NetworkReachability* reachability)
    : m_liveness(std::make_shared<Liveness>()), m_accountAvailable(std::make_shared<std::atomic<bool>>(false))
{
    // Set before the first operation is started, because withDevice() drops blocks that find no
    // device.
    m_liveness->device = this;
    std::string userFolder;
    FileUtil::getUserDirectory(applicationName != nullptr ? applicationName : "", userFolder, false);
    m_cloudFolder = userFolder + "cloud";
    std::string legacyUserFolder;
    FileUtil::getUserDirectory(LegacyApplicationName, legacyUserFolder, false);
    const std::string legacyCloudFolder = legacyUserFolder + "cloud";
    FileUtil::createDirectories(m_cloudFolder.c_str());

    // The folder has no trailing slash, so the list lies beside it: "cloud" gives "cloudps.bin",
    // not "cloud/ps.bin". The migration builds the legacy name in the same way.
    m_flagListPath = m_cloudFolder + "ps.bin";
    // Loaded before the migration, whose setFlag() calls write the whole list back; with an empty
    // map they would wipe the stored flags.
    loadFlagList(m_flagListPath.c_str(), m_flags);
    // Later calls count only changes, so the counter has to start from the flags that are already
    // true.
    for (const auto& [key, value] : m_flags)
        if (value)
            countDirtyFlag(key, 1);

    // A profile folder set for every name makes both mirrors one: nothing to copy then.
    const std::string legacySavegames = legacyCloudFolder + "/" + SavegamesView + "/";
    if (legacyCloudFolder != m_cloudFolder && FileUtil::getFileType(legacySavegames.c_str()) == FileUtil::FileTypeDirectory)
        migrateLegacyMirror(legacyCloudFolder);

    // Runs after the migration, so the copied slots are found like files that were there before.
    scanLocalMirror();

    m_accountAvailable->store(false);
    m_initialQueryDone = false;
    m_fullQueryRunning = false;
    m_allowCellular = false;

    m_container = CKContainer::defaultContainer();
    m_database = m_container->privateCloudDatabase();

    // The observer captures the bare device pointer, which is why the destructor has to remove it.
    NSNotificationCenter::defaultCenter().addObserver(this, NSUbiquityIdentityDidChangeNotification, nullptr,
                                                      [this](const NSNotification&) { requestAccountStatus(); });
    m_identityObserver = this;
    requestAccountStatus();

    if (reachability != nullptr) {
        m_networkState.store(reachability->getState());
        // Never removed: the application destroys the monitor right after the device.
        reachability->addListener(&IosCloudDevice::onNetworkStateChanged, this);
    }
    // The account answer arrives asynchronously. If it comes after this line, update() sees the
    // step from unavailable to available and sends its query then.
    m_wasAvailable = isAvailable();
}

IosCloudDevice::~IosCloudDevice()
{
    {
        // A completion still to come finds no device.
        std::lock_guard lock(m_liveness->mutex);
        // Done before the members go. Taking the lock also waits for a block that is just using
        // the device.
        m_liveness->device = nullptr;
    }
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
    // An existing instance is returned whatever the arguments are; they matter only for the call
    // that creates it.
    Holder* holder = getInstanceHolder();
    if (*holder != nullptr)
        return holder->get();
    // The holder stays empty, so a later call without noCloud can still create the device.
    if (noCloud)
        return nullptr;
    *holder = std::make_unique<IosCloudDevice>(applicationName, reachability);
    return holder->get();
}

bool IosCloudDevice::isAvailable() const
{
    return m_accountAvailable->load() && m_networkState.load() != NetworkReachability::NotReachable;
}

// Judges only the use of cellular data. Without a network the answer is true as well, so code that
// starts a transfer also asks isAvailable().
bool IosCloudDevice::areTransfersAllowed() const
{
    return m_networkState.load() != NetworkReachability::ReachableOverCellular || m_allowCellular.load();
}

void IosCloudDevice::requestAccountStatus()
{
    // The block keeps the shared atomic and not the device, so an answer that comes after the
    // device is gone still has a valid target.
    std::shared_ptr<std::atomic<bool>> available = m_accountAvailable;
    m_container->accountStatusWithCompletionHandler(
        [available](CKAccountStatus status, const NSError*) { available->store(status == CKAccountStatusAvailable); });
}

// Only stores the state, which needs no lock. update() notices the change on its next pass and
// reacts there.
void IosCloudDevice::onNetworkStateChanged(NetworkReachability::State state, void* device)
{
    static_cast<IosCloudDevice*>(device)->m_networkState.store(state);
}

// The list is a run of entries, each made of a key, a zero byte and a value byte. On an unreadable
// file the map keeps its content; an empty file gives an empty map and true. If a key occurs
// twice, the first entry wins.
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
        // For the three bytes "a", 0, 1 the key length is 1 and the value is at 2, so the next
        // entry would start at 3, the end. The sum is made in 64 bits so that it cannot wrap
        // around.
        const uint64_t valueAt = uint64_t{position} + length + 1;
        // An entry that lost its value byte is dropped, while the ones before it stay.
        if (valueAt >= size)
            break;
        flags.emplace(std::string(bytes + position, length), data[valueAt] != 0);
        position = static_cast<uint32_t>(valueAt + 1);
    }
    return true;
}

// Writes the form that loadFlagList() reads: key, zero byte, then 1 or 0. The keys contain no zero
// byte of their own, as it would end them early.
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
    // setFlag() and removeFlag() get here with m_mutex already held, so it has to stay a recursive
    // mutex.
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
    // A file without an entry is not the same as one set to false: the caller's default decides.
    return found != m_flags.end() ? found->second : defaultValue;
}

// Keeps m_dirtyFlags equal to the number of true flags whose key ends in "_dirty", so update() can
// skip the lookups when it is 0. Only the sign of delta matters. Call it just when a value really
// changes.
void IosCloudDevice::countDirtyFlag(const std::string& key, int delta)
{
    static const std::string suffix = std::string("_") + DirtyFlag;
    if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
        m_dirtyFlags = delta > 0 ? m_dirtyFlags + 1 : m_dirtyFlags - 1;
}

void IosCloudDevice::setFlag(const std::string& view, const std::string& file, const std::string& flag, bool value)
{
    std::lock_guard lock(m_mutex);
    const std::string key = flagKey(view, file, flag);
    // A new key starts as false. Setting it to true therefore counts one dirty flag, and setting
    // it to false counts nothing.
    bool& stored = m_flags[key];
    if (stored != value)
        countDirtyFlag(key, value ? 1 : -1);
    stored = value;
    // The whole list is written on each call, even if the value was the same, so the flags on disk
    // survive a sudden end of the application.
    saveFlagList();
}

void IosCloudDevice::removeFlag(const std::string& view, const std::string& file, const std::string& flag)
{
    std::lock_guard lock(m_mutex);
    const std::string key = flagKey(view, file, flag);
    const auto found = m_flags.find(key);
    if (found != m_flags.end()) {
        // An entry that was true leaves the count before it is erased; otherwise the counter would
        // never reach 0 again.
        if (found->second)
            countDirtyFlag(key, -1);
        m_flags.erase(found);
    }
    saveFlagList();
}

bool IosCloudDevice::getViewFolder(const std::string& view, std::string& out) const
{
    out = m_cloudFolder + "/" + view;
    return fits(out);
}

// Builds for example "cloud/savegames/file_3_data" from view "savegames", file "file_3" and suffix
// "data". The suffix comes without its underscore. A false result means that the path in out must
// not be used.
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
    // The folder may have existed before, so what counts is that it is a directory now, not what
    // the creation reported.
    if (FileUtil::getFileType(folder.c_str()) != FileUtil::FileTypeDirectory)
        return false;
    const char* text = metadata != nullptr ? metadata : "";
    // The data goes first because the scan looks for metadata files: if the data of a new file
    // cannot be written, no metadata file appears and the next start does not list it.
    return writeWhole(dataPath, data, size) &&
           writeWhole(metaPath, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

bool IosCloudDevice::writeRecordFile(const std::string& view, const std::string& file, const CKRecord& record)
{
    std::string path;
    if (!getMirrorPath(view, file, "record", path))
        return false;
    // Only the system fields go into this file. Metadata and content have their own mirror files,
    // and the scan puts view and metadata back into the record.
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
    // The metadata file goes first. If the deletion breaks off after it, the scan passes over the
    // leftovers. The result says only that the names could be built, not that the files existed.
    FileUtil::deleteFile(meta.c_str());
    FileUtil::deleteFile(data.c_str());
    FileUtil::deleteFile(record.c_str());
    return true;
}

std::unique_ptr<CKRecord> IosCloudDevice::decodeSystemFields(const uint8_t* data, uint32_t size)
{
    return CKRecord::decodeSystemFields(data, size);
}

// Views are held by pointer and stay until the device is destroyed, so handles and events may keep
// the returned address while the map grows.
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

// Each subfolder of the mirror becomes a view, even one without files, so its files can be
// uploaded before the game registers the view.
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
    // Held over the whole loop because localFiles is filled here. The callers of this lock again
    // inside, as in getOrCreateView().
    std::lock_guard lock(m_mutex);
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        // The last underscore splits the name, since file names contain underscores too:
        // "file_3_meta" gives "file_3" and "meta". Names ending in "data" or "record" are passed
        // over, so a file is found once.
        const size_t underscore = name.rfind('_');
        // A record needs a name.
        if (underscore == std::string::npos || underscore == 0 || name.compare(underscore + 1, std::string::npos, "meta") != 0)
            continue;
        const std::string file = name.substr(0, underscore);
        std::string metaPath, recordPath;
        if (!getMirrorPath(view.name, file, "meta", metaPath) || !getMirrorPath(view.name, file, "record", recordPath))
            continue;
        // Some file systems do not report a type in the listing. Only for those is the file itself
        // asked; links and folders are left out.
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
        // Without a readable record file the file gets a new record with no change tag, as for one
        // that was not uploaded yet. A record file that is read but does not decode leaves the
        // file out of the view.
        if (readWhole(recordPath, fields, fieldsSize)) {
            record = decodeSystemFields(fields.get(), fieldsSize);
            if (record == nullptr)
                continue;
        } else {
            record = std::make_unique<CKRecord>(RecordType, file);
        }
        record->setString("view", view.name);
        // readWhole() ended the bytes with a zero, so they can be used as text directly. The
        // content asset is not set here; update() adds it when an upload needs it.
        record->setString("metadata", reinterpret_cast<const char*>(meta.get()));
        // Filed under the record's own name, which for a decoded record comes from its system
        // fields. If two files lead to the same name, the first one read stays.
        std::unique_ptr<CloudFileState>& state = view.localFiles[record->recordName()];
        if (state != nullptr)
            continue;
        state = std::make_unique<CloudFileState>();
        state->localRecord = std::move(record);
    }
    closedir(listing);
}

// Copies legacy slots in two passes. The first keeps the number where the new slot is free; the
// second moves the others to free slots. It has to be two, or a moved slot could take a place that
// a later one would keep. A "_recovered" marker beside the legacy file prevents a second copy at
// the next start.
void IosCloudDevice::migrateLegacyMirror(const std::string& legacyCloudFolder)
{
    FlagMap legacyFlags;
    // If this list cannot be read the map stays empty, and the copied slots get no dirty flag from
    // it.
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
        // Only the presence of the marker as a regular file is tested; the byte in it has no
        // meaning.
        const uint8_t one = '1';
        writeWhole(from + slotFile(slot) + "_recovered", &one, 1);
    };

    std::vector<uint32_t> setAside;
    for (uint32_t slot = 1; slot <= LegacySlotCount; ++slot) {
        const std::string marker = from + slotFile(slot) + "_recovered";
        // A slot whose marker could not be named is left out, because it would be copied again at
        // each start.
        if (!fits(marker) || FileUtil::getFileType(marker.c_str()) == FileUtil::FileTypeRegular ||
            isSlotEmpty(from, slot))
            continue;
        if (!isSlotEmpty(to, slot)) {
            setAside.push_back(slot);
            continue;
        }
        if (!copySlot(slot, slot))
            continue;
        // An upload that was still due under the legacy name stays due. Without an entry no flag
        // is made, which reads as not dirty.
        const auto dirty = legacyFlags.find(flagKey(SavegamesView, slotFile(slot), DirtyFlag));
        if (dirty != legacyFlags.end())
            setFlag(SavegamesView, slotFile(slot), DirtyFlag, dirty->second);
        // Written only after the copy succeeded, so a slot that failed is tried again at the next
        // start.
        writeMarker(slot);
    }
    for (const uint32_t slot : setAside) {
        // The slot's own number is tried first, then the rest in ascending order: with three
        // slots, slot 2 gives 2, 1, 3.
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
        // With no free slot the legacy file stays where it is and gets no marker, so a later start
        // can still find room.
        if (target == 0 || !copySlot(slot, target))
            continue;
        // Uploaded under its new name.
        setFlag(SavegamesView, slotFile(target), DirtyFlag, true);
        writeMarker(slot);
    }
}

// A view has at most one handle at a time; a second registration under the same name returns null
// until the first is taken back. The handle belongs to the device. Callbacks may be null, and
// results are then dropped.
CloudViewHandle* IosCloudDevice::registerView(const char* name, ICloudCallbacks* callbacks)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard lock(m_mutex);
    std::unique_ptr<CloudViewHandle>& slot = m_registeredViews[name];
    if (slot != nullptr)
        return nullptr;
    slot = std::make_unique<CloudViewHandle>();
    slot->view = getOrCreateView(name);
    slot->callbacks = callbacks;
    return slot.get();
}

void IosCloudDevice::unregisterView(CloudViewHandle* handle)
{
    if (handle == nullptr || handle->view == nullptr)
        return;
    std::lock_guard lock(m_mutex);
    const auto found = m_registeredViews.find(handle->view->name);
    if (found == m_registeredViews.end() || found->second.get() != handle)
        return;
    // The handle is kept, not freed: upload jobs, open requests and queued results still hold its
    // address. Its callbacks remain set, so answers to earlier requests are still delivered and
    // the callback object has to outlive them. File events wait for a new registration instead.
    m_retiredHandles.push_back(std::move(found->second));
    m_registeredViews.erase(found);
}

// Asks for the change tags and dates of records in every view. The old infos are dropped even when
// nothing can be asked; files in the mirror are then read from there, and others count as unknown.
// While one query runs, further calls do nothing.
void IosCloudDevice::refreshRemoteInfo()
{
    if (m_fullQueryRunning.load())
        return;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [name, view] : m_views)
            view->remoteInfos.clear();
    }
    if (!isAvailable() || !areTransfersAllowed())
        return;
    auto operation = std::make_shared<CKQueryOperation>(
        CKQuery{RecordType, NSPredicate::predicateWithFormat("TRUEPREDICATE")});
    // Neither content nor metadata is requested: the tags are enough to see which files differ.
    operation->setDesiredKeys({"view", "record.creationDate", "record.modificationDate", "record.recordID.recordName",
                               "record.recordChangeTag"});
    const std::shared_ptr<Liveness> liveness = m_liveness;
    operation->setRecordFetchedBlock([liveness](const std::shared_ptr<CKRecord>& record) {
        withDevice(liveness, [&](IosCloudDevice& device) {
            const std::string* view = record->stringForKey("view");
            // A record of no view belongs to no folder of the mirror.
            if (view == nullptr)
                return;
            std::lock_guard lock(device.m_mutex);
            device.addRemoteInfo(*device.getOrCreateView(*view), *record);
        });
    });
    // Only the first batch is looked at: the cursor is not followed.
    operation->setQueryCompletionBlock([liveness](const void*, const CKError*) {
        // Cleared on errors too, or no later query could start.
        withDevice(liveness, [](IosCloudDevice& device) { device.m_fullQueryRunning.store(false); });
    });
    // Set before the operation is handed over, since its completion may clear the flag straight
    // away.
    m_fullQueryRunning.store(true);
    m_database->addOperation(operation);
}

// Keeps one info per record name, the newest one. Answers of different operations can arrive out
// of order, so an older one must not replace a newer one.
void IosCloudDevice::addRemoteInfo(CloudView& view, const CKRecord& record)
{
    std::lock_guard lock(m_mutex);
    CloudRemoteInfo info;
    info.changeTag = record.recordChangeTag();
    info.creationDate = record.creationDate();
    info.modificationDate = record.modificationDate();
    const auto [found, inserted] = view.remoteInfos.try_emplace(record.recordName(), info);
    if (inserted)
        return;
    CloudRemoteInfo& stored = found->second;
    // A record missing from the last list may have been deleted and made anew. Stored with
    // creation 100 and modification 500, it would beat a new one of 300 by modification; by
    // creation, 300 wins over 100. The same record seen again has the same creation date and keeps
    // its mark.
    const bool byCreation = stored.notListed;
    const int64_t storedDate = byCreation ? stored.creationDate : stored.modificationDate;
    const int64_t newDate = byCreation ? info.creationDate : info.modificationDate;
    // On a tie the stored one stays.
    if (newDate > storedDate)
        stored = info;
}

// Calls the completion once unless the device goes first. When nothing can be transferred this
// happens at once, on the caller's thread and before the method returns, with failed set and an
// empty list.
void IosCloudDevice::queryView(const std::string& view, CloudRequest* request, QueryCompletion completion,
                               void* context)
{
    if (!isAvailable() || !areTransfersAllowed()) {
        std::vector<std::shared_ptr<CKRecord>> none;
        (this->*completion)(true, none, request, context);
        return;
    }
    auto operation = std::make_shared<CKQueryOperation>(
        CKQuery{RecordType, NSPredicate::predicateWithFormat("view == %@", view)});
    operation->setDesiredKeys(metadataKeys());
    operation->configuration().timeoutIntervalForResource = ResourceTimeout;
    // Touched only by this operation's blocks, one after the other on CloudKit's thread.
    auto records = std::make_shared<std::vector<std::shared_ptr<CKRecord>>>();
    operation->setRecordFetchedBlock([records](const std::shared_ptr<CKRecord>& record) { records->push_back(record); });
    const std::shared_ptr<Liveness> liveness = m_liveness;
    operation->setQueryCompletionBlock([liveness, records, completion, request, context](const void*, const CKError* error) {
        withDevice(liveness, [&](IosCloudDevice& device) { (device.*completion)(error != nullptr, *records, request, context); });
        records->clear();
    });
    {
        // The operation is stored before it starts. Afterwards the completion may already have
        // freed the request, and cancelRequest() could not find the operation before.
        std::lock_guard lock(m_mutex);
        if (request != nullptr)
            request->operation = operation;
    }
    m_database->addOperation(operation);
}

// Fetches one record by name. With metadataOnly the content is not downloaded, which is enough to
// present a conflict. As in queryView(), the completion runs at once if no transfer is possible.
void IosCloudDevice::fetchRecord(const std::string& recordName, bool metadataOnly, CloudRequest* request,
                                 FetchCompletion completion, void* context)
{
    if (!isAvailable() || !areTransfersAllowed()) {
        (this->*completion)(true, nullptr, request, context);
        return;
    }
    auto operation = std::make_shared<CKFetchRecordsOperation>(std::vector<std::string>{recordName});
    if (metadataOnly)
        operation->setDesiredKeys(metadataKeys());
    operation->configuration().timeoutIntervalForResource = ResourceTimeout;
    const std::shared_ptr<Liveness> liveness = m_liveness;
    operation->setPerRecordProgressBlock([liveness, request](const std::string&, double progress) {
        withDevice(liveness, [&](IosCloudDevice& device) {
            std::lock_guard lock(device.m_mutex);
            // The request may have been released in the meantime, so its address is looked up
            // before it is written to.
            if (device.m_liveRequests.count(request) != 0)
                request->progress = static_cast<float>(progress);
        });
    });
    // The record arrives in one block and the end of the operation in another; this holds it in
    // between. It stays null if the record itself failed.
    auto kept = std::make_shared<std::shared_ptr<CKRecord>>();
    operation->setPerRecordCompletionBlock(
        [kept](const std::shared_ptr<CKRecord>& record, const std::string&, const CKError* error) {
            if (error == nullptr)
                *kept = record;
        });
    operation->setFetchRecordsCompletionBlock([liveness, kept, completion, request, context](const CKError* error) {
        withDevice(liveness, [&](IosCloudDevice& device) { (device.*completion)(error != nullptr, *kept, request, context); });
        kept->reset();
    });
    {
        std::lock_guard lock(m_mutex);
        if (request != nullptr)
            request->operation = operation;
    }
    m_database->addOperation(operation);
}

void IosCloudDevice::saveRecord(const std::shared_ptr<CKRecord>& record, SaveCompletion completion,
                                CloudUploadContext* context, bool force)
{
    saveRecordOnce(record, completion, context, force, false);
}

void IosCloudDevice::saveRecordOnce(const std::shared_ptr<CKRecord>& record, SaveCompletion completion,
                                    CloudUploadContext* context, bool force, bool isRetryOfLostRecord)
{
    if (record == nullptr || !isAvailable() || !areTransfersAllowed()) {
        (this->*completion)(ResultFailed, nullptr, context);
        return;
    }
    auto operation = std::make_shared<CKModifyRecordsOperation>(std::vector<std::shared_ptr<CKRecord>>{record},
                                                                std::vector<std::string>{});
    // Without force the server refuses a record whose change tag is no longer the current one, and
    // that refusal is how a conflict is noticed. With force the local fields replace the server's
    // whatever the tag is.
    operation->setSavePolicy(force ? CKRecordSaveAllKeys : CKRecordSaveIfServerRecordUnchanged);
    // A long-lived operation may go on in the system after the application has ended.
    operation->configuration().longLived = true;
    // What the block for the single record found out, kept until the closing block turns it into
    // one result code.
    struct Outcome
    {
        bool missing = false;
        bool quota = false;
        bool failed = false;
        std::shared_ptr<CKRecord> serverRecord;
        std::shared_ptr<CKRecord> saved;
    };
    auto outcome = std::make_shared<Outcome>();
    operation->setPerRecordCompletionBlock([outcome](const std::shared_ptr<CKRecord>& saved, const CKError* error) {
        if (error == nullptr)
            outcome->saved = saved;
        else if (error->code == CKErrorUnknownItem)
            outcome->missing = true;
        else if (error->code == CKErrorQuotaExceeded)
            outcome->quota = true;
        else if (error->code == CKErrorServerRecordChanged && error->serverRecord != nullptr)
            outcome->serverRecord = error->serverRecord;
        else
            outcome->failed = true;
    });
    const std::shared_ptr<Liveness> liveness = m_liveness;
    operation->setModifyRecordsCompletionBlock(
        [liveness, outcome, record, completion, context, force, isRetryOfLostRecord](const CKError* error) {
            withDevice(liveness, [&](IosCloudDevice& device) {
                if (outcome->missing && !isRetryOfLostRecord) {
                    // The server no longer has the record: saved once more as a new one.
                    auto fresh = std::make_shared<CKRecord>(RecordType, record->recordName());
                    copyFileFields(*record, *fresh);
                    device.saveRecordOnce(fresh, completion, context, force, true);
                } else if (outcome->missing) {
                    // Lost again: the countdown tries later instead of a loop without end.
                    (device.*completion)(ResultFailed, nullptr, context);
                } else if (outcome->quota) {
                    (device.*completion)(ResultQuotaExceeded, nullptr, context);
                } else if (outcome->serverRecord != nullptr) {
                    (device.*completion)(ResultConflict, outcome->serverRecord, context);
                } else if (outcome->failed || error != nullptr || outcome->saved == nullptr) {
                    (device.*completion)(ResultFailed, nullptr, context);
                } else {
                    (device.*completion)(ResultDone, outcome->saved, context);
                }
            });
        });
    m_database->addOperation(operation);
}

// Ends a save: stores what the server said, moves the job on and queues an event where the game
// has to know. The context is part of the in-flight job. writeFile() and the resolve methods leave
// that job in place, so the pointer holds until here.
void IosCloudDevice::onUploadFinished(int32_t result, const std::shared_ptr<CKRecord>& record,
                                      CloudUploadContext* context)
{
    std::lock_guard lock(m_mutex);
    if (context == nullptr || context->handle == nullptr || context->handle->view == nullptr)
        return;
    CloudView& view = *context->handle->view;
    // Copied because finishUpload() may free the job together with its context.
    const std::string name = context->name;
    const auto found = view.localFiles.find(name);
    // Only the save this file is waiting for counts.
    if (found == view.localFiles.end() || found->second->inFlight == nullptr ||
        &found->second->inFlight->context != context)
        return;
    CloudFileState& state = *found->second;
    CloudFileText text;
    text.name = name;
    text.metadata = metadataOf(state.localRecord.get());
    if (result == ResultConflict && record != nullptr) {
        text.remoteMetadata = metadataOf(record.get());
        addRemoteInfo(view, *record);
        state.conflict = true;
        // As long as this record is set, update() makes no new job from the dirty flag, so the
        // conflict waits for a decision.
        state.serverRecord = record;
    } else if (result == ResultDone && record != nullptr) {
        // Keeps the new change tag on disk. After a restart the file would otherwise go up with
        // the old tag and run into a conflict with itself.
        writeRecordFile(view.name, name, *record);
        // The job's record is the one the mirror keeps: it takes the saved system fields, so a
        // job that waits for it saves on the new change tag.
        std::shared_ptr<CKRecord> kept = state.inFlight->record != nullptr ? state.inFlight->record : record;
        if (kept != record)
            kept->setSystemFields(record->recordChangeTag(), record->creationDate(), record->modificationDate());
        state.localRecord = kept;
        state.serverRecord.reset();
        setFlag(view.name, name, DirtyFlag, false);
        addRemoteInfo(view, *record);
    } else if (result == ResultDone || result == ResultConflict) {
        // A result that lacks its record cannot be applied, so it is treated as a failure and the
        // job is retried.
        result = ResultFailed;
    }
    // Queued before the mutex goes: a resolution on the main thread may free the state after.
    if (finishUpload(state, result))
        queueFileEvent(state, view, text, result);
}

// Decides what becomes of the job and returns whether the game gets an event. Success and plain
// failures are silent; a conflict and a full quota are reported.
bool IosCloudDevice::finishUpload(CloudFileState& state, int32_t result)
{
    std::lock_guard lock(m_mutex);
    switch (result) {
    case ResultDone:
        // A pending job is left alone here: it comes from a write made during the upload and
        // starts on the next pass, as the countdown is 0.
        state.inFlight.reset();
        state.retryDelay = FirstRetryDelay;
        state.countdown = 0.0f;
        return false;
    case ResultConflict:
        state.inFlight.reset();
        // The waiting job goes as well, because it would meet the same conflict. The resolution
        // makes a new one.
        state.pending.reset();
        return true;
    default:
        // The job waits again. Its countdown was already set when it started, so update() retries
        // it after that delay, also after a quota failure.
        state.pending = std::move(state.inFlight);
        return result == ResultQuotaExceeded;
    }
}

void IosCloudDevice::queueFileEvent(CloudFileState& state, CloudView& view, const CloudFileText& info, int32_t result)
{
    std::lock_guard lock(m_mutex);
    CloudFileEvent event;
    event.result = result;
    event.view = &view;
    event.name = info.name;
    event.metadata = info.metadata;
    if (result == ResultConflict)
        event.remoteMetadata = info.remoteMetadata;
    // One event per result code is kept, so a repeated quota failure replaces the earlier one
    // instead of piling up while the view is not registered.
    state.events[result] = std::move(event);
}

// One pass of the sync: collect under the lock, then start saves and call back without it.
// Callbacks may call the device again and, for example, erase a file, which must not happen while
// the loops walk the maps.
void IosCloudDevice::update(float dtMs)
{
    const float dt = dtMs / 1000.0f;
    const bool available = isAvailable();
    const bool allowed = areTransfersAllowed();
    // The first pass counts as the initial query even if the account is not known yet; the call
    // then only clears the infos, and the step to available triggers the real one. While transfers
    // are not allowed, both have to wait.
    if (((available && !m_wasAvailable) || !m_initialQueryDone) && allowed) {
        refreshRemoteInfo();
        m_initialQueryDone = true;
    }

    // The context pointer stays valid after the lock is released, because a file with a save in
    // flight cannot be erased by resolveKeepRemote().
    struct Start
    {
        std::shared_ptr<CKRecord> record;
        CloudUploadContext* context;
        bool force;
    };
    std::vector<Start> starts;
    std::vector<std::pair<CloudFileEvent, ICloudCallbacks*>> events;
    std::vector<CloudListResult> lists;
    std::vector<CloudRequestResult> requests;
    {
        std::lock_guard lock(m_mutex);
        const bool anyDirty = m_dirtyFlags != 0;
        for (auto& [viewName, view] : m_views) {
            const auto registered = m_registeredViews.find(viewName);
            for (auto& [fileName, state] : view->localFiles) {
                // Events of a view that is not registered stay with their file and are delivered
                // after it is.
                if (registered != m_registeredViews.end() && !state->events.empty()) {
                    for (auto& [result, event] : state->events)
                        events.emplace_back(std::move(event), registered->second->callbacks);
                    state->events.clear();
                }
                // One save per file at a time. A second one would carry the old change tag and be
                // refused.
                if (!available || state->inFlight != nullptr || !allowed)
                    continue;
                // Makes jobs for files that are dirty but have none: changed before a restart,
                // written while transfers were not allowed, or migrated. An unresolved conflict
                // keeps the file out.
                if (state->pending == nullptr && state->serverRecord == nullptr && anyDirty &&
                    getFlag(viewName, fileName, DirtyFlag, false)) {
                    std::string dataPath;
                    if (state->localRecord == nullptr || !getMirrorPath(viewName, fileName, "data", dataPath))
                        continue;
                    auto job = std::make_unique<CloudUploadJob>();
                    job->record = state->localRecord;
                    // Records from the scan have no content yet. The asset names the mirror file,
                    // so the upload sends what is stored there.
                    if (job->record->assetForKey("content") == nullptr)
                        job->record->setAsset("content", CKAsset{dataPath});
                    // The view need not be registered for this upload, so the job brings a handle
                    // of its own. It has no registered callbacks; events find theirs through the
                    // view's name.
                    job->context.ownedHandle = std::make_unique<CloudViewHandle>();
                    job->context.ownedHandle->view = view.get();
                    job->context.ownedHandle->internal = true;
                    job->context.handle = job->context.ownedHandle.get();
                    job->context.name = fileName;
                    state->pending = std::move(job);
                }
                if (state->pending == nullptr)
                    continue;
                float countdown = state->countdown;
                if (m_wasAvailable) {
                    countdown -= dt;
                } else {
                    // The connection has just come back: earlier failures say nothing about it, so
                    // the delay starts over and the job goes out at once.
                    state->retryDelay = FirstRetryDelay;
                    countdown = -dt;
                }
                if (countdown > 0.0f) {
                    state->countdown = countdown;
                    continue;
                }
                // The wait for a possible retry is set before the result is known. If the first
                // delay were 10 seconds, failed saves would be repeated after 10, 20 and 40
                // seconds, up to the longest delay. Success sets it back.
                state->countdown = state->retryDelay;
                state->retryDelay = std::min(2.0f * state->retryDelay, LongestRetryDelay);
                // The job itself does not move in memory, only its ownership, so the context
                // address given to the save stays right.
                state->inFlight = std::move(state->pending);
                // CloudKit reads its own copy while the mirror's record may change.
                starts.push_back({std::make_shared<CKRecord>(*state->inFlight->record), &state->inFlight->context,
                                  state->inFlight->force});
            }
        }
        // Swapping takes over the queued results and leaves empty lists for the blocks that run
        // meanwhile.
        lists.swap(m_pendingListResults);
        requests.swap(m_pendingRequestResults);
    }

    // Started after the lock is gone. A save that cannot begin calls onUploadFinished() directly,
    // and its job is pending again at once.
    for (const Start& start : starts)
        saveRecord(start.record, &IosCloudDevice::onUploadFinished, start.context, start.force);
    for (auto& [event, callbacks] : events) {
        if (callbacks == nullptr)
            continue;
        CloudFileText text;
        text.name = event.name;
        text.metadata = event.metadata;
        text.remoteMetadata = event.remoteMetadata;
        // The info points into the local text, so a callback may use it only until it returns.
        const CloudFileInfo info = text.info();
        callbacks->onFileStatusChanged(&info, event.result);
    }
    for (const CloudListResult& list : lists) {
        if (list.handle == nullptr || list.handle->callbacks == nullptr)
            continue;
        std::vector<CloudFileInfo> files;
        files.reserve(list.files.size());
        for (const CloudFileText& file : list.files)
            files.push_back(file.info());
        list.handle->callbacks->onListUpdated(files, list.result, list.userData);
    }
    for (const CloudRequestResult& request : requests) {
        if (request.handle == nullptr || request.handle->callbacks == nullptr)
            continue;
        const CloudFileInfo info = request.info.info();
        // An empty file may come as a null pointer with size 0; the result code tells it from
        // missing data.
        const uint8_t* data = request.data ? request.data->data() : nullptr;
        const uint32_t size = request.data ? static_cast<uint32_t>(request.data->size()) : 0;
        request.handle->callbacks->onRequestFinished(&info, data, size, request.result, request.userData);
    }
    // Set last and from the value read at the start, so a change during this pass is noticed as a
    // step on the next one.
    m_wasAvailable = available;
}

namespace
{
// Owned by the live request and passed on as a bare pointer, so it is valid until
// releaseRequest().
struct ListContext
{
    CloudViewHandle* handle = nullptr;
    void* userData = nullptr;
};

struct ReadContext
{
    // How the file stood when the read was asked for. It fixes whether the answer brings content
    // or a conflict, even if the state changes before it arrives.
    int32_t syncState = IosCloudDevice::SyncOnlyOnServer;
    CloudViewHandle* handle = nullptr;
    std::string name;
    void* userData = nullptr;
};

// The receiver owns the text and frees it with delete[].
char* copyText(const std::string& text)
{
    char* out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The whole file without a spare byte; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> readBytes(const std::string& path)
{
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!fits(path) || !FileUtil::readFile(path.c_str(), bytes, size, 0))
        return std::nullopt;
    std::unique_ptr<uint8_t[]> owned(bytes);
    return std::vector<uint8_t>(owned.get(), owned.get() + size);
}

// Answers a read directly, on the caller's thread and before readFile() returns, without the queue
// of update().
void finishRead(ICloudDevice::ICloudCallbacks* callbacks, const CloudFileText& text,
                const std::optional<std::vector<uint8_t>>& data, int32_t result, void* userData)
{
    if (callbacks == nullptr)
        return;
    const CloudFileInfo info = text.info();
    callbacks->onRequestFinished(&info, data ? data->data() : nullptr, data ? static_cast<uint32_t>(data->size()) : 0,
                                 result, userData);
}
} // namespace

// The pointer is good only while the caller holds m_mutex, since resolveKeepRemote() may erase the
// file. Null means the mirror does not have it.
CloudFileState* IosCloudDevice::findFileState(CloudView& view, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    const auto found = view.localFiles.find(name);
    return found != view.localFiles.end() ? found->second.get() : nullptr;
}

// Decides where a read gets its file. With local tag "a" and server tag "b", a dirty file gives
// SyncBothChanged and a clean one SyncServerNewer; equal tags give SyncUseMirror. SyncUseMirror is
// returned only for a file that has a state, which readFile() relies on.
int32_t IosCloudDevice::getFileSyncState(CloudView& view, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    CloudFileState* state = findFileState(view, name);
    if (!areTransfersAllowed())
        return state != nullptr ? SyncUseMirror : SyncNowhere;
    const auto remote = view.remoteInfos.find(name);
    if (state == nullptr)
        return remote != view.remoteInfos.end() ? SyncOnlyOnServer : SyncNowhere;
    // An upload under way or waiting makes the mirror the version to use, and so does a record
    // missing from the last list.
    if (remote == view.remoteInfos.end() || state->inFlight != nullptr || state->pending != nullptr ||
        remote->second.notListed)
        return SyncUseMirror;
    const std::string localTag = state->localRecord != nullptr ? state->localRecord->recordChangeTag() : std::string();
    if (remote->second.changeTag == localTag)
        return SyncUseMirror;
    return getFlag(view.name, name, DirtyFlag, false) ? SyncBothChanged : SyncServerNewer;
}

// Returns 2 while a save runs, 1 while the file waits and 0 when nothing is due or the file is
// unknown. Without a connection or with an open server record the answer is 1 whatever the dirty
// flag says.
int32_t IosCloudDevice::getFileUploadState(CloudViewHandle* handle, const char* name)
{
    if (handle == nullptr || handle->view == nullptr || name == nullptr)
        return 0;
    std::lock_guard lock(m_mutex);
    CloudFileState* state = findFileState(*handle->view, name);
    if (state == nullptr)
        return 0;
    if (state->inFlight != nullptr)
        return 2;
    if (!isAvailable() || state->serverRecord != nullptr)
        return 1;
    return getFlag(handle->view->name, name, DirtyFlag, false) ? 1 : 0;
}

void IosCloudDevice::requestFileList(CloudViewHandle* handle, CloudRequest** outRequest, void* userData)
{
    if (handle == nullptr || handle->view == nullptr)
        return;
    // The request keeps this context alive; the query gets only its address.
    auto context = std::make_shared<ListContext>(ListContext{handle, userData});
    CloudRequest* request = addLiveRequest(context);
    // Stored first: the query may complete, and the request go, before queryView returns.
    if (outRequest != nullptr)
        *outRequest = request;
    queryView(handle->view->name, request, &IosCloudDevice::onFileListQueried, context.get());
}

// Joins the mirror's files with the server's records by name. Local a and b with server b and c
// give three entries: a from the mirror, b compared and c from the server. The result is queued,
// as this may run on CloudKit's thread.
void IosCloudDevice::onFileListQueried(bool failed, std::vector<std::shared_ptr<CKRecord>>& records,
                                       CloudRequest* request, void* context)
{
    std::lock_guard lock(m_mutex);
    // Freed with the request at the end.
    const ListContext* list = static_cast<const ListContext*>(context);
    CloudView& view = *list->handle->view;
    std::map<std::string, std::pair<CloudFileState*, std::shared_ptr<CKRecord>>> merged;
    for (auto& [name, state] : view.localFiles)
        merged[state->localRecord != nullptr ? state->localRecord->recordName() : name].first = state.get();
    for (const std::shared_ptr<CKRecord>& record : records)
        if (record != nullptr)
            merged[record->recordName()].second = record;

    CloudListResult result;
    result.handle = list->handle;
    result.userData = list->userData;
    for (auto& [name, entry] : merged) {
        auto& [state, record] = entry;
        CloudFileText text;
        text.name = name;
        if (record != nullptr && state == nullptr) {
            addRemoteInfo(view, *record);
            text.metadata = metadataOf(record.get());
        } else if (record != nullptr) {
            addRemoteInfo(view, *record);
            text.metadata = metadataOf(state->localRecord.get());
            // The entry is there, as addRemoteInfo() has just stored or kept one under this name.
            // It can be newer than the record at hand.
            const CloudRemoteInfo& remote = view.remoteInfos.at(name);
            const std::string localTag = state->localRecord != nullptr ? state->localRecord->recordChangeTag() : "";
            // A waiting job already decides for the local version, so no conflict is opened then.
            // Otherwise the server's record is kept, because both resolve methods need it.
            if (state->pending == nullptr && !remote.notListed && remote.changeTag != localTag) {
                text.remoteMetadata = metadataOf(record.get());
                text.remoteNewer = !getFlag(view.name, name, DirtyFlag, false);
                state->serverRecord = record;
                state->conflict = true;
            }
        } else {
            // After a failed query a missing record means nothing, so the mark is set only on
            // success.
            if (!failed)
                if (const auto remote = view.remoteInfos.find(name); remote != view.remoteInfos.end())
                    remote->second.notListed = true;
            text.metadata = metadataOf(state->localRecord.get());
        }
        result.files.push_back(std::move(text));
    }
    m_pendingListResults.push_back(std::move(result));
    // Has to come last: it frees the request and the context that list points to.
    releaseRequest(request);
}

// A file the mirror can serve is answered before this returns, as are failures known at once;
// *outRequest is not written then. Other reads fetch the record and are answered by a later
// update().
void IosCloudDevice::readFile(CloudViewHandle* handle, const char* name, CloudRequest** outRequest, void* userData)
{
    ICloudCallbacks* callbacks = handle != nullptr ? handle->callbacks : nullptr;
    if (name == nullptr || handle == nullptr || handle->view == nullptr) {
        finishRead(callbacks, CloudFileText{}, std::nullopt, ResultFailed, userData);
        return;
    }
    CloudView& view = *handle->view;
    CloudFileText text;
    text.name = name;
    std::unique_lock lock(m_mutex);
    const int32_t syncState = getFileSyncState(view, name);
    if (syncState == SyncUseMirror) {
        CloudFileState* state = findFileState(view, name);
        text.metadata = metadataOf(state->localRecord.get());
        std::string path;
        std::optional<std::vector<uint8_t>> data;
        if (getMirrorPath(view.name, name, "data", path))
            data = readBytes(path);
        // The callback runs without the lock, so it does not hold up CloudKit's blocks.
        lock.unlock();
        finishRead(callbacks, text, data, data ? ResultDone : ResultFailed, userData);
        return;
    }
    lock.unlock();
    if (syncState == SyncNowhere || !areTransfersAllowed()) {
        // Transfers that went away meanwhile fail the read: there is no data to give.
        finishRead(callbacks, text, std::nullopt, ResultFailed, userData);
        return;
    }
    auto context = std::make_shared<ReadContext>(ReadContext{syncState, handle, name, userData});
    CloudRequest* request = addLiveRequest(context);
    if (outRequest != nullptr)
        *outRequest = request;
    // The content is fetched only if the mirror has no version. If both sides have one, the
    // metadata is enough for the player's choice.
    fetchRecord(name, syncState != SyncOnlyOnServer, request, &IosCloudDevice::onRecordFetched, context.get());
}

void IosCloudDevice::onRecordFetched(bool failed, const std::shared_ptr<CKRecord>& record, CloudRequest* request,
                                     void* context)
{
    std::lock_guard lock(m_mutex);
    // Freed with the request at the end.
    const ReadContext* read = static_cast<const ReadContext*>(context);
    CloudView& view = *read->handle->view;
    CloudFileState* state = findFileState(view, read->name);
    CloudRequestResult result;
    result.handle = read->handle;
    result.userData = read->userData;
    result.info.name = read->name;
    if (state != nullptr)
        result.info.metadata = metadataOf(state->localRecord.get());
    result.result = ResultFailed;
    if (failed || record == nullptr) {
        result.result = ResultFailed;
    } else if (read->syncState == SyncOnlyOnServer) {
        const CKAsset* asset = record->assetForKey("content");
        // The content is read out of CloudKit's download and then written into the mirror.
        result.data = asset != nullptr ? readBytes(asset->fileURL) : std::nullopt;
        const std::optional<std::string> metadata = metadataOf(record.get());
        std::string dataPath;
        // The file joins the view only when data, metadata and record are all stored. If one
        // fails, the bytes are still handed on, but with ResultFailed.
        if (result.data && getMirrorPath(view.name, read->name, "data", dataPath) &&
            writeMirrorFiles(view.name, read->name, result.data->data(), static_cast<uint32_t>(result.data->size()),
                             metadata ? metadata->c_str() : "") &&
            writeRecordFile(view.name, read->name, *record)) {
            std::unique_ptr<CloudFileState>& slot = view.localFiles[read->name];
            if (slot == nullptr)
                slot = std::make_unique<CloudFileState>();
            slot->localRecord = record;
            // Later saves send the mirror's copy, not the download.
            record->setAsset("content", CKAsset{dataPath});
            setFlag(view.name, read->name, DirtyFlag, false);
            addRemoteInfo(view, *record);
            result.info.metadata = metadata;
            result.result = ResultDone;
        }
    } else if (state != nullptr) {
        addRemoteInfo(view, *record);
        state->conflict = true;
        state->serverRecord = record;
        result.result = ResultConflict;
        result.info.remoteMetadata = metadataOf(record.get());
        result.info.remoteNewer = read->syncState == SyncServerNewer;
    }
    m_pendingRequestResults.push_back(std::move(result));
    releaseRequest(request);
}

// Stores the file in the mirror and marks it for upload. ResultDone means that it is stored
// locally; the upload follows in update(). Null data is accepted only with size 0.
int32_t IosCloudDevice::writeFile(CloudViewHandle* handle, const char* name, const uint8_t* data, uint32_t size,
                                  const char* metadata)
{
    if (name == nullptr || metadata == nullptr || handle == nullptr || handle->view == nullptr ||
        (data == nullptr && size != 0))
        return ResultFailed;
    CloudView& view = *handle->view;
    std::lock_guard lock(m_mutex);
    std::string dataPath;
    // Comes before the changes to the state, so a failed write leaves record, flag and job as they
    // were.
    if (!getMirrorPath(view.name, name, "data", dataPath) || !writeMirrorFiles(view.name, name, data, size, metadata))
        return ResultFailed;
    const bool allowed = areTransfersAllowed();
    std::unique_ptr<CloudFileState>& slot = view.localFiles[name];
    bool force = false;
    if (slot == nullptr) {
        slot = std::make_unique<CloudFileState>();
        slot->localRecord = std::make_shared<CKRecord>(RecordType, name);
        // A new record has no change tag, so the server would refuse it if the name exists there.
        // Force lets the new file replace that record.
        force = view.remoteInfos.count(name) != 0 && allowed;
    }
    CloudFileState& state = *slot;
    // Stored on disk, so the upload is made up for after a restart or once transfers are allowed.
    setFlag(view.name, name, DirtyFlag, true);
    // The record is changed in place. A save already running works on its own copy and is not
    // affected.
    state.localRecord->setString("view", view.name);
    state.localRecord->setString("metadata", metadata);
    state.localRecord->setAsset("content", CKAsset{dataPath});
    state.conflict = false;
    if (allowed) {
        auto job = std::make_unique<CloudUploadJob>();
        job->record = state.localRecord;
        job->context.handle = handle;
        job->context.name = name;
        job->force = force;
        // Replaces a job that is still waiting, so several quick writes lead to one upload of the
        // latest version.
        state.pending = std::move(job);
        state.countdown = 0.0f;
    }
    return ResultDone;
}

// Lets the mirror's version win by sending its fields in the server's record. With local tag "a"
// and server tag "b" the local record would be refused again, while the server's record carries
// "b" and passes unless the server changed once more.
int32_t IosCloudDevice::resolveKeepLocal(CloudViewHandle* handle, const char* name)
{
    if (name == nullptr || handle == nullptr || handle->view == nullptr)
        return ResultFailed;
    std::lock_guard lock(m_mutex);
    CloudFileState* state = findFileState(*handle->view, name);
    if (state == nullptr || state->serverRecord == nullptr)
        return ResultFailed;
    // No job is made now and the conflict stays open, although the answer is ResultDone.
    if (!areTransfersAllowed())
        return ResultDone;
    auto job = std::make_unique<CloudUploadJob>();
    job->record = state->serverRecord;
    job->context.handle = handle;
    job->context.name = name;
    state->pending = std::move(job);
    state->countdown = 0.0f;
    // The job shares this record, so the fields copied here are the ones that go up.
    copyFileFields(*state->localRecord, *state->serverRecord);
    // The server's record may carry the server's content: the mirror's goes up instead.
    std::string dataPath;
    if (getMirrorPath(handle->view->name, name, "data", dataPath))
        state->serverRecord->setAsset("content", CKAsset{dataPath});
    return ResultDone;
}

// Lets the server's version win by removing the local one. Nothing is downloaded here: a later
// readFile() finds the file only on the server and fetches it. It is refused during a save, whose
// context would be freed. The returned text is freed with delete[].
int32_t IosCloudDevice::resolveKeepRemote(CloudViewHandle* handle, const char* name, char** outRemoteMetadata)
{
    if (name == nullptr || handle == nullptr || handle->view == nullptr)
        return ResultFailed;
    CloudView& view = *handle->view;
    std::lock_guard lock(m_mutex);
    const auto found = view.localFiles.find(name);
    if (found == view.localFiles.end() || !found->second->conflict || found->second->inFlight != nullptr ||
        found->second->serverRecord == nullptr)
        return ResultFailed;
    deleteMirrorFiles(view.name, name);
    if (outRemoteMetadata != nullptr) {
        // Taken before the erase below, which frees the state and with it the server's record.
        const std::optional<std::string> metadata = metadataOf(found->second->serverRecord.get());
        *outRemoteMetadata = metadata ? copyText(*metadata) : nullptr;
    }
    view.localFiles.erase(found);
    removeFlag(view.name, name, DirtyFlag);
    return ResultDone;
}

// Reads the mirror's version whatever the server has, for example to show it in a conflict. The
// outputs are cleared first. The metadata can be set even if the data fails, so the caller frees
// both with delete[] in either case.
int32_t IosCloudDevice::readLocalFile(CloudViewHandle* handle, const char* name, char** outMetadata,
                                      uint8_t** outData, uint32_t* outSize)
{
    if (name == nullptr || handle == nullptr || handle->view == nullptr)
        return ResultFailed;
    std::lock_guard lock(m_mutex);
    if (outMetadata != nullptr)
        *outMetadata = nullptr;
    if (outData != nullptr)
        *outData = nullptr;
    if (outSize != nullptr)
        *outSize = 0;
    CloudFileState* state = findFileState(*handle->view, name);
    if (state == nullptr)
        return ResultFailed;
    if (outMetadata != nullptr)
        if (const std::optional<std::string> metadata = metadataOf(state->localRecord.get()))
            *outMetadata = copyText(*metadata);
    std::string path;
    std::optional<std::vector<uint8_t>> data;
    if (getMirrorPath(handle->view->name, name, "data", path))
        data = readBytes(path);
    if (!data)
        return ResultFailed;
    // An empty file gets one byte, so that the caller receives a pointer it can tell from null.
    if (outData != nullptr) {
        *outData = new uint8_t[data->empty() ? 1 : data->size()];
        std::copy(data->begin(), data->end(), *outData);
    }
    if (outSize != nullptr)
        *outSize = static_cast<uint32_t>(data->size());
    return ResultDone;
}

float IosCloudDevice::getRequestProgress(CloudRequest* request)
{
    if (request == nullptr)
        return 0.0f;
    std::lock_guard lock(m_mutex);
    // A request that is no longer live has ended, successfully or not, and counts as complete. Its
    // address is only compared here, not followed.
    return m_liveRequests.count(request) != 0 ? request->progress : 1.0f;
}

void IosCloudDevice::cancelRequest(CloudRequest* request)
{
    std::lock_guard lock(m_mutex);
    // Only asks the operation to stop. The request stays live until its completion releases it.
    if (m_liveRequests.count(request) != 0 && request->operation != nullptr)
        request->operation->cancel();
}

// Stores request and context under the request's address, so one erase frees both. The caller gets
// a pointer without ownership.
CloudRequest* IosCloudDevice::addLiveRequest(std::shared_ptr<void> context)
{
    std::lock_guard lock(m_mutex);
    auto owned = std::make_unique<CloudRequest>();
    CloudRequest* request = owned.get();
    m_liveRequests.emplace(request, LiveRequest{std::move(owned), std::move(context)});
    return request;
}

// Called at the end of a completion, after the result has been queued. Afterwards neither the
// request nor its context may be used.
void IosCloudDevice::releaseRequest(CloudRequest* request)
{
    std::lock_guard lock(m_mutex);
    m_liveRequests.erase(request);
}
