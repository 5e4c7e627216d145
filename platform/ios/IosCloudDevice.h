#pragma once

#include "base/thread/Mutex.h"
#include "platform/ios/ICloudDevice.h"
#include "platform/ios/NetworkReachability.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CKContainer;
class CKDatabase;
class CKOperation;
class CKRecord;
struct CloudUploadJob;
struct CloudView;
struct CloudViewHandle;

// A running list or read: its CloudKit operation and its progress, both under the device mutex.
struct CloudRequest
{
    std::shared_ptr<CKOperation> operation;
    float progress = 0.0f;
};

// The view handle and file name an upload belongs to; an internal handle goes with it.
struct CloudUploadContext
{
    CloudViewHandle* handle = nullptr;
    std::unique_ptr<CloudViewHandle> ownedHandle;
    std::string name;
};

// One save of a file: completed by IosCloudDevice::onUploadFinished.
struct CloudUploadJob
{
    std::shared_ptr<CKRecord> record;
    CloudUploadContext context;
    // Overwrite whatever the server holds.
    bool force = false;
};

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
    std::shared_ptr<CKRecord> localRecord;
    // The server's record of a detected conflict.
    std::shared_ptr<CKRecord> serverRecord;
    float retryDelay = 60.0f;
    float countdown = 0.0f;
    std::unique_ptr<CloudUploadJob> inFlight;
    std::unique_ptr<CloudUploadJob> pending;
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

// The own copies behind a CloudFileInfo handed to a callback.
struct CloudFileText
{
    std::optional<std::string> name;
    std::optional<std::string> metadata;
    std::optional<std::string> remoteMetadata;
    bool remoteNewer = false;

    // Valid while this lives.
    CloudFileInfo info() const;
};

// A listing waiting for update to hand it to its view's callbacks.
struct CloudListResult
{
    int32_t result = ICloudDevice::ResultDone;
    CloudViewHandle* handle = nullptr;
    void* userData = nullptr;
    std::vector<CloudFileText> files;
};

// A finished read waiting for update.
struct CloudRequestResult
{
    int32_t result = ICloudDevice::ResultFailed;
    CloudViewHandle* handle = nullptr;
    void* userData = nullptr;
    CloudFileText info;
    std::optional<std::vector<uint8_t>> data;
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
    void setAllowCellular(bool allow) override { m_allowCellular.store(allow); }
    void update(float dtMs) override;
    CloudViewHandle* registerView(const char* name, ICloudCallbacks* callbacks) override;
    void unregisterView(CloudViewHandle* handle) override;
    int32_t getFileUploadState(CloudViewHandle* handle, const char* name) override;
    void requestFileList(CloudViewHandle* handle, CloudRequest** outRequest, void* userData) override;
    void readFile(CloudViewHandle* handle, const char* name, CloudRequest** outRequest, void* userData) override;
    int32_t writeFile(CloudViewHandle* handle, const char* name, const uint8_t* data, uint32_t size,
                      const char* metadata) override;
    int32_t resolveKeepLocal(CloudViewHandle* handle, const char* name) override;
    int32_t resolveKeepRemote(CloudViewHandle* handle, const char* name, char** outRemoteMetadata) override;
    int32_t readLocalFile(CloudViewHandle* handle, const char* name, char** outMetadata, uint8_t** outData,
                          uint32_t* outSize) override;
    bool hasProgress() const override { return true; }
    float getRequestProgress(CloudRequest* request) override;
    void cancelRequest(CloudRequest* request) override;

    // Sync states of a file.
    enum SyncState : int32_t
    {
        SyncUseMirror = 0,
        SyncOnlyOnServer = 1,
        SyncServerNewer = 2,
        SyncBothChanged = 3,
        SyncNowhere = 4,
    };
    int32_t getFileSyncState(CloudView& view, const std::string& name);
    CloudFileState* findFileState(CloudView& view, const std::string& name);
    void onFileListQueried(bool failed, std::vector<std::shared_ptr<CKRecord>>& records, CloudRequest* request,
                           void* context);
    void onRecordFetched(bool failed, const std::shared_ptr<CKRecord>& record, CloudRequest* request, void* context);
    void releaseRequest(CloudRequest* request);

    // Not on a cellular network, or allowed to use it.
    bool areTransfersAllowed() const;

    // The upload delays in seconds: the first retry, and the longest.
    static constexpr float FirstRetryDelay = 60.0f;
    static constexpr float LongestRetryDelay = 3600.0f;
    // Queries and fetches give up after this many seconds.
    static constexpr double ResourceTimeout = 120.0;

    using QueryCompletion = void (IosCloudDevice::*)(bool failed, std::vector<std::shared_ptr<CKRecord>>& records,
                                                     CloudRequest* request, void* context);
    using FetchCompletion = void (IosCloudDevice::*)(bool failed, const std::shared_ptr<CKRecord>& record,
                                                     CloudRequest* request, void* context);
    using SaveCompletion = void (IosCloudDevice::*)(int32_t result, const std::shared_ptr<CKRecord>& record,
                                                    CloudUploadContext* context);

    // What a completion holds of the device: null once it is destroyed.
    struct Liveness;

    void refreshRemoteInfo();
    void queryView(const std::string& view, CloudRequest* request, QueryCompletion completion, void* context);
    void fetchRecord(const std::string& recordName, bool metadataOnly, CloudRequest* request,
                     FetchCompletion completion, void* context);
    void saveRecord(const std::shared_ptr<CKRecord>& record, SaveCompletion completion, CloudUploadContext* context,
                    bool force);
    void addRemoteInfo(CloudView& view, const CKRecord& record);
    void onUploadFinished(int32_t result, const std::shared_ptr<CKRecord>& record, CloudUploadContext* context);
    // Frees the finished job as the result asks; true when the client is to hear of it.
    bool finishUpload(CloudFileState& state, int32_t result);
    void queueFileEvent(CloudFileState& state, CloudView& view, const CloudFileText& info, int32_t result);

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
    // The one save of a record; a record the server lost is saved once more as a new one.
    void saveRecordOnce(const std::shared_ptr<CKRecord>& record, SaveCompletion completion, CloudUploadContext* context,
                        bool force, bool isRetryOfLostRecord);
    std::shared_ptr<Liveness> m_liveness;

    std::string m_cloudFolder;
    std::string m_flagListPath;
    std::map<std::string, std::unique_ptr<CloudViewHandle>> m_registeredViews;
    // Unregistered handles: uploads and requests started with them may still finish.
    std::vector<std::unique_ptr<CloudViewHandle>> m_retiredHandles;
    std::map<std::string, std::unique_ptr<CloudView>> m_views;
    CKContainer* m_container = nullptr;
    CKDatabase* m_database = nullptr;
    const void* m_identityObserver = nullptr;
    // Shared with the account handler, which may still run on the worker after destruction.
    std::shared_ptr<std::atomic<bool>> m_accountAvailable;
    bool m_initialQueryDone = false;
    // Cleared by the query's completion on a CloudKit thread.
    std::atomic<bool> m_fullQueryRunning{false};
    bool m_wasAvailable = false;
    std::atomic<bool> m_allowCellular{false};
    // Written by the reachability listener.
    std::atomic<int32_t> m_networkState{NetworkReachability::NotReachable};
    mutable Mutex m_mutex;
    // A live request and what its completion reads: both go with the request, or with the
    // device when it goes first (its completion then finds no device).
    struct LiveRequest
    {
        std::unique_ptr<CloudRequest> request;
        std::shared_ptr<void> context;
    };
    CloudRequest* addLiveRequest(std::shared_ptr<void> context);
    std::map<CloudRequest*, LiveRequest> m_liveRequests;
    FlagMap m_flags;
    // Keys of m_flags ending in "_dirty" that are set: none lets update skip every lookup.
    size_t m_dirtyFlags = 0;
    void countDirtyFlag(const std::string& key, int delta);
    std::vector<CloudListResult> m_pendingListResults;
    std::vector<CloudRequestResult> m_pendingRequestResults;
};
