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

    // The process-wide owner of at most one device; a device still held at exit is deleted then.
    static Holder* getInstanceHolder();
};
