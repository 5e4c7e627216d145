#pragma once

#include "platform/ios/InAppPurchaseBase.h"
#include "platform/ios/NetworkReachability.h"

#include <cstdint>
#include <memory>
#include <string>

class IOSInAppPurchaseImpl;

// In-app purchases of coins through the platform's store. Until init has made the store
// implementation (or when the product list does not load) nothing is loaded or pending and
// every purchase fails at once.
class IOSInAppPurchase : public InAppPurchaseBase
{
public:
    IOSInAppPurchase(const char* appName, NetworkReachability* networkAvailability);
    ~IOSInAppPurchase() override;
    IOSInAppPurchase(const IOSInAppPurchase&) = delete;
    IOSInAppPurchase& operator=(const IOSInAppPurchase&) = delete;

    // The product list is the file manager's base path followed by the name; the pending
    // counts live in the user folder of the application name. True when the store
    // implementation exists.
    bool init(const char* productListName);
    void update(float dtMs);
    bool isLoaded() const;
    void startPurchase(uint32_t productId, Completion completion, void* report);
    void finishPurchase(uint32_t productId);
    void finishPendingPurchase(int32_t index);
    int32_t getNumPendingPurchases() const;
    int32_t getPendingPurchaseProductId(int32_t index) const;
    const char* getPrice(uint32_t productId) const;
    const char* getDescription(uint32_t productId) const;

    const std::string& getProductListPath() const { return m_productListPath; }
    IOSInAppPurchaseImpl* getImpl() const { return m_impl.get(); }

private:
    static void onNetworkStateChanged(NetworkReachability::State state, void* purchase);

    std::string m_appName;
    NetworkReachability* m_networkAvailability;
    std::string m_productListPath;
    std::unique_ptr<IOSInAppPurchaseImpl> m_impl;
};
