#pragma once

#include "base/thread/Mutex.h"
#include "platform/ios/InAppPurchaseBase.h"
#include "platform/linux/storekit/StoreKit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The coin store over the platform store: product numbers of the product list mapped to
// store identifiers, product information fetched and renewed by timers, one purchase at a
// time, and the delivered but not yet granted units kept as pending counts in "ppc.bin" of
// the user folder, so that coins are granted exactly once across restarts. Every purchase is
// also sent to the install-attribution client. The scripts, the update and the transaction
// updates run on the main thread; the store answers product requests on its own thread, and
// the mutex guards everything those answers touch.
class IOSInAppPurchaseImpl : public StoreKit::Observer
{
public:
    using ErrorCode = InAppPurchaseBase::ErrorCode;
    using Completion = InAppPurchaseBase::Completion;

    static constexpr float FetchIntervalSeconds = 3600.0f;
    static constexpr float RetryIntervalSeconds = 300.0f;
    static constexpr float ProductLifetimeSeconds = 10440.0f;
    static constexpr uint32_t PendingRecordSize = 12;

    // Null when the product list does not load ("Failed to load inAppPurchase XML file").
    static std::unique_ptr<IOSInAppPurchaseImpl> create(const char* listPath, const char* userDirectory,
                                                        bool networkAvailable);
    ~IOSInAppPurchaseImpl() override;
    IOSInAppPurchaseImpl(const IOSInAppPurchaseImpl&) = delete;
    IOSInAppPurchaseImpl& operator=(const IOSInAppPurchaseImpl&) = delete;

    bool isLoaded() const;
    bool areProductsValid() const;
    void update(float dtMs);
    void setNetworkAvailable(bool available);
    void startPurchase(uint32_t productId, Completion completion, void* report);
    void finishPurchase(uint32_t productId);
    void finishPendingPurchase(int32_t index);
    int32_t getNumPendingPurchases() const;
    int32_t getPendingPurchaseProductId(int32_t index) const;
    const char* getDescription(uint32_t productId) const;
    const char* getPrice(uint32_t productId) const;
    uint32_t getPendingProductCount(uint32_t productId) const;
    const std::map<uint32_t, uint32_t>& getPendingProductCounts() const { return m_pendingProductCountMap; }
    const std::string& getPendingFileName() const { return m_ppcFilename; }
    float getFetchTimer() const;
    bool isRequestInFlight() const;

    // "ppc.bin": read into the pending counts, and the counts written back (the file deleted
    // when none is left).
    void loadPersistentData();
    void storePersistentData() const;

    // The check value of a pending-count record: the first four bytes of the MD5 of its
    // product number and count followed by the program's constant.
    static uint32_t computeCheckValue(uint32_t productId, uint32_t count);

    void onProductsResponse(const std::vector<StoreKit::Product>& products) override;
    void onRequestFinished() override;
    void onRequestFailed(const StoreKit::Error& error) override;
    void onTransactionsUpdated(const std::vector<StoreKit::Transaction>& transactions) override;
    void onTransactionsRemoved() override;

private:
    struct ProductData
    {
        uint32_t productId = 0;
        std::string identifier;
        std::string description;
        std::string priceText;
        std::string currencyCode;
        float price = 0.0f;
    };

    IOSInAppPurchaseImpl(const char* userDirectory, bool networkAvailable);
    bool extractProductIdsFromXML(const char* listPath);
    void increasePendingProductCount(uint32_t productId);
    void decreasePendingProductCount(uint32_t productId);
    void refreshPendingProducts();
    void finishUnfinishedTransactions();
    void fetchProducts();
    const ProductData* getProductData(uint32_t productId) const;
    const char* getProductString(uint32_t productId, int32_t kind) const;
    void report(ErrorCode error, uint32_t productId);
    void sendPurchaseEvent(uint32_t productId);

    bool m_isLoaded = false;
    bool m_productsValid = false;
    bool m_networkAvailable = false;
    bool m_requestInFlight = false;
    std::map<uint32_t, std::string> m_productIdMap;
    std::map<std::string, uint32_t> m_productIdInvMap;
    std::map<uint32_t, ProductData> m_productData;
    std::map<uint32_t, ProductData> m_tempProductData;
    std::vector<uint32_t> m_pendingProducts; // one product number per pending unit
    mutable Mutex m_iosInAppPurchaseMutex;
    Completion m_purchaseCallback = nullptr;
    void* m_purchaseContext = nullptr;
    bool m_purchaseInProgress = false;
    float m_fetchTimer = FetchIntervalSeconds;
    float m_productLifetimeTimer = 0.0f;
    std::string m_ppcFilename;
    std::map<uint32_t, uint32_t> m_pendingProductCountMap;
    // Every description and price text handed out, kept: the caller's pointer stays good when
    // a later answer replaces the product information.
    mutable std::set<std::string> m_texts;
};
