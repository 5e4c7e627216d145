#pragma once

#include "base/thread/Mutex.h"
#include "platform/ios/ICloudDevice.h"
#include "platform/ios/NetworkReachability.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CKContainer;
class CKDatabase;
class CKRecord;
struct CloudUploadJob;
struct CloudView;

// A conflict or quota event of one file, waiting to be delivered.
struct CloudFileEvent
{
    int32_t result = ICloudDevice::ResultConflict;
    CloudView* view = nullptr;
    std::optional<std::string> name;
    std::optional<std::string> metadata;
    std::optional<std::string> remoteMetadata;
    ICloudDevice::ICloudCallbacks* callbacks = nullptr;
};

// One file present in the mirror.
struct CloudFileState
{
    CloudFileState();
    ~CloudFileState();
    CloudFileState(const CloudFileState&) = delete;
    CloudFileState& operator=(const CloudFileState&) = delete;

    // Its system fields are those of the last save or download; none for a file the server
    // has not seen from this mirror.
    std::unique_ptr<CKRecord> localRecord;
    // The server's record of a detected conflict.
    std::unique_ptr<CKRecord> serverRecord;
    float retryDelay = 60.0f;
    float countdown = 0.0f;
    CloudUploadJob* inFlight = nullptr;
    CloudUploadJob* pending = nullptr;
    bool conflict = false;
    std::map<int32_t, CloudFileEvent> events;
};

// One file known on the server.
struct CloudRemoteInfo
{
    std::string changeTag;
    int64_t creationDate = 0;
    int64_t modificationDate = 0;
    bool notListed = false;
};

// A named group of files: a folder of the mirror and the "view" field of its records.
struct CloudView
{
    std::string name;
    std::map<std::string, std::unique_ptr<CloudFileState>> localFiles;
    std::map<std::string, CloudRemoteInfo> remoteInfos;
};

struct CloudViewHandle
{
    CloudView* view = nullptr;
    ICloudDevice::ICloudCallbacks* callbacks = nullptr;
    // Made by the device for one of its own uploads, deleted with that upload's context.
    bool internal = false;
};

// The cloud device over CloudKit's private database, with a local mirror of every file in the
// user folder's "cloud" folder: per file {view}/{file}_data, _meta and _record, and beside the
// folder the flag list "ps.bin" (key, 0, value byte, in key order). Mirror paths longer than
// MaxPathLength make their operation fail: a cut path would name another file.
class IosCloudDevice : public ICloudDevice
{
public:
    using FlagMap = std::map<std::string, bool>;
    static constexpr size_t MaxPathLength = 511;
    // The application whose mirror is copied once into this one's.
    static constexpr const char* LegacyApplicationName = "Harvona2019";
    static constexpr uint32_t LegacySlotCount = 3;

    IosCloudDevice(const char* applicationName, NetworkReachability* reachability);
    ~IosCloudDevice() override;
    IosCloudDevice(const IosCloudDevice&) = delete;
    IosCloudDevice& operator=(const IosCloudDevice&) = delete;

    // The held device unchanged when there is one; else null with noCloud, or a new device.
    static ICloudDevice* createInstance(bool noCloud, const char* applicationName, NetworkReachability* reachability);

    bool isAvailable() const override;
    void setAllowCellular(bool allow) override { m_allowCellular = allow; }
    void update(float) override {}

    // The list file parsed into flags; false, with flags untouched, when it cannot be read.
    static bool loadFlagList(const char* path, FlagMap& flags);
    static std::vector<uint8_t> serializeFlagList(const FlagMap& flags);
    // A failed write goes unreported: the flags in memory stay right until the next start.
    void saveFlagList();
    bool getFlag(const std::string& view, const std::string& file, const std::string& flag, bool defaultValue);
    void setFlag(const std::string& view, const std::string& file, const std::string& flag, bool value);
    void removeFlag(const std::string& view, const std::string& file, const std::string& flag);

    bool writeMirrorFiles(const std::string& view, const std::string& file, const uint8_t* data, uint32_t size,
                          const char* metadata);
    bool writeRecordFile(const std::string& view, const std::string& file, const CKRecord& record);
    bool deleteMirrorFiles(const std::string& view, const std::string& file);

    // {cloud folder}/{view}/{file}_{suffix}; false when longer than MaxPathLength.
    bool getMirrorPath(const std::string& view, const std::string& file, const char* suffix, std::string& out) const;
    bool getViewFolder(const std::string& view, std::string& out) const;

    CloudView* getOrCreateView(const std::string& name);
    const CloudView* findView(const std::string& name) const;
    const std::string& getCloudFolder() const { return m_cloudFolder; }
    const std::string& getFlagListPath() const { return m_flagListPath; }

    static std::unique_ptr<CKRecord> decodeSystemFields(const uint8_t* data, uint32_t size);
    // Every view folder of the mirror into its view; a file already held stays as it is.
    void scanLocalMirror();

private:
    void scanViewFolder(CloudView& view, const std::string& folder);
    void migrateLegacyMirror(const std::string& legacyCloudFolder);
    void requestAccountStatus();
    static void onNetworkStateChanged(NetworkReachability::State state, void* device);

    std::string m_cloudFolder;
    std::string m_flagListPath;
    std::map<std::string, std::unique_ptr<CloudViewHandle>> m_registeredViews;
    std::map<std::string, std::unique_ptr<CloudView>> m_views;
    CKContainer* m_container = nullptr;
    CKDatabase* m_database = nullptr;
    const void* m_identityObserver = nullptr;
    // Shared with the account handler, which may still run on the worker after destruction.
    std::shared_ptr<std::atomic<bool>> m_accountAvailable;
    bool m_initialQueryDone = false;
    bool m_fullQueryRunning = false;
    bool m_wasAvailable = false;
    bool m_allowCellular = false;
    // Written by the reachability listener.
    std::atomic<int32_t> m_networkState{NetworkReachability::NotReachable};
    mutable Mutex m_mutex;
    FlagMap m_flags;
};
