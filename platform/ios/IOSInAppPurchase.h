#pragma once

#include <cstdint>
#include <string>

class NetworkReachability;

// In-app purchases through the platform's store. This platform has no store, so the object
// works as one without a store implementation: nothing is loaded or pending, and every
// purchase fails at once.
class IOSInAppPurchase
{
public:
    enum ErrorCode : int32_t
    {
        ERROR_OK = 0,
        ERROR_NETWORK_UNAVAILABLE = 1,
        ERROR_PURCHASE_IN_PROGRESS = 2,
        ERROR_FAILED = 3,
        ERROR_CANCELLED = 4,
    };
    // Called exactly once per purchase, on the main thread.
    using Completion = void (*)(ErrorCode error, uint32_t productId, void* report);

    IOSInAppPurchase(const char* appName, NetworkReachability* networkAvailability);

    // The product list is the file manager's base path followed by the name. True when a
    // store implementation exists: never on this platform.
    bool init(const char* productListName);
    void update(float dtMs);
    bool isLoaded() const { return false; }
    void startPurchase(uint32_t productId, Completion completion, void* report);
    void finishPurchase(uint32_t productId);
    void finishPendingPurchase(int32_t index);
    int32_t getNumPendingPurchases() const { return 0; }
    int32_t getPendingPurchaseProductId(int32_t index) const;
    const char* getPrice(uint32_t productId) const;
    const char* getDescription(uint32_t productId) const;

    const std::string& getProductListPath() const { return m_productListPath; }

private:
    std::string m_appName;
    NetworkReachability* m_networkAvailability;
    std::string m_productListPath;
};
