#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct CloudViewHandle;
struct CloudRequest;

// The description of one file handed to the callbacks; the device owns the strings and frees
// them after the callback returns.
struct CloudFileInfo
{
    const char* name = nullptr;
    const char* metadata = nullptr;
    const char* remoteMetadata = nullptr;
    // The server copy changed while the mirror copy has no unsaved change.
    bool remoteNewer = false;
};

// The platform's cloud storage for the player's files, mirrored locally. Every operation is
// called on the main thread.
class ICloudDevice
{
public:
    // Device results.
    enum Result : int32_t
    {
        ResultDone = 0,
        ResultFailed = 1,
        ResultConflict = 2,
        ResultQuotaExceeded = 3,
    };

    // The notifications of one registered view, on the main thread.
    class ICloudCallbacks
    {
    public:
        virtual ~ICloudCallbacks() = default;
        virtual void onListUpdated(const std::vector<CloudFileInfo>& files, int32_t result, void* userData) = 0;
        virtual void onRequestFinished(const CloudFileInfo* info, const uint8_t* data, uint32_t size, int32_t result,
                                       void* userData) = 0;
        // A background upload of the file met a conflict (2) or the quota (3).
        virtual void onFileStatusChanged(const CloudFileInfo* info, int32_t result) = 0;
    };

    using Holder = std::unique_ptr<ICloudDevice>;

    virtual ~ICloudDevice() = default;
    virtual bool isAvailable() const = 0;
    virtual void setAllowCellular(bool allow) = 0;
    virtual void update(float dtMs) = 0;
    // Null when the name is registered already.
    virtual CloudViewHandle* registerView(const char* name, ICloudCallbacks* callbacks) = 0;
    // The handle stays valid: uploads started with it may still finish.
    virtual void unregisterView(CloudViewHandle* handle) = 0;
    // 0 uploaded, 1 not uploaded, 2 uploading.
    virtual int32_t getFileUploadState(CloudViewHandle* handle, const char* name) = 0;
    // The listing comes through onListUpdated at a later update.
    virtual void requestFileList(CloudViewHandle* handle, CloudRequest** outRequest, void* userData) = 0;
    // The result comes through onRequestFinished, inside the call or at a later update.
    virtual void readFile(CloudViewHandle* handle, const char* name, CloudRequest** outRequest, void* userData) = 0;
    virtual int32_t writeFile(CloudViewHandle* handle, const char* name, const uint8_t* data, uint32_t size,
                              const char* metadata) = 0;
    virtual int32_t resolveKeepLocal(CloudViewHandle* handle, const char* name) = 0;
    // The buffers handed out are the caller's, to free with delete[].
    virtual int32_t resolveKeepRemote(CloudViewHandle* handle, const char* name, char** outRemoteMetadata) = 0;
    virtual int32_t readLocalFile(CloudViewHandle* handle, const char* name, char** outMetadata, uint8_t** outData,
                                  uint32_t* outSize) = 0;
    virtual bool hasProgress() const = 0;
    // 0 for null, 1 for a request that has finished.
    virtual float getRequestProgress(CloudRequest* request) = 0;
    // A finished request is left alone.
    virtual void cancelRequest(CloudRequest* request) = 0;

    // The process-wide owner of at most one device; a device still held at exit is deleted then.
    static Holder* getInstanceHolder();
};
