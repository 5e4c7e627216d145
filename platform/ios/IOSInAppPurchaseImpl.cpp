#include "platform/ios/IOSInAppPurchaseImpl.h"

#include "base/io/FileUtilWholeFile.h"
#include "base/io/MD5Util.h"
#include "base/os/FileUtil.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "platform/linux/attribution/AttributionClient.h"
#include "platform/linux/foundation/PlatformLog.h"

#include <cstdio>
#include <cstring>

namespace
{
// Binds a pending-count record to this program: 25 bytes, the same for reading and writing.
constexpr char CheckConstant[] = "braxen-pending-coins-2020";
static_assert(sizeof(CheckConstant) - 1 == 25);

constexpr int32_t DescriptionString = 0;
constexpr int32_t PriceString = 1;

void putUInt32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getUInt32(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}
} // namespace

std::unique_ptr<IOSInAppPurchaseImpl> IOSInAppPurchaseImpl::create(const char* listPath, const char* userDirectory,
                                                                    bool networkAvailable)
{
    std::unique_ptr<IOSInAppPurchaseImpl> impl(new IOSInAppPurchaseImpl(userDirectory, networkAvailable));
    if (!impl->extractProductIdsFromXML(listPath)) {
        NSLog("Failed to load inAppPurchase XML file");
        return nullptr;
    }
    // The store stand-in of this platform sells what the product list names, and keeps its
    // unfinished transactions in the user folder.
    StoreKit::getInstance().loadCatalogue(listPath);
    StoreKit::getInstance().openQueue(userDirectory);
    StoreKit::getInstance().addTransactionObserver(impl.get());
    impl->loadPersistentData();
    impl->finishUnfinishedTransactions();
    const std::lock_guard<Mutex> lock(impl->m_iosInAppPurchaseMutex);
    impl->fetchProducts();
    impl->m_fetchTimer = FetchIntervalSeconds;
    return impl;
}

IOSInAppPurchaseImpl::IOSInAppPurchaseImpl(const char* userDirectory, bool networkAvailable)
    : m_networkAvailable(networkAvailable),
      m_ppcFilename(std::string(userDirectory != nullptr ? userDirectory : "") + "ppc.bin")
{
}

IOSInAppPurchaseImpl::~IOSInAppPurchaseImpl()
{
    StoreKit::getInstance().removeTransactionObserver(this);
}

bool IOSInAppPurchaseImpl::extractProductIdsFromXML(const char* listPath)
{
    DomXMLFile list;
    if (listPath == nullptr || !list.loadFromFile(listPath, false))
        return false;
    const uint32_t count = list.getNumElements("inAppPurchases.inAppPurchase");
    for (uint32_t i = 0; i < count; ++i) {
        char path[96];
        std::snprintf(path, sizeof(path), "inAppPurchases.inAppPurchase(%u)#productId", i);
        const char* number = list.getValue(path);
        std::snprintf(path, sizeof(path), "inAppPurchases.inAppPurchase(%u)#iosProductId", i);
        const char* identifier = list.getValue(path);
        if (number == nullptr || identifier == nullptr)
            continue;
        const uint32_t productId = StringUtil::parseUInt(number);
        m_productIdMap[productId] = identifier;
        m_productIdInvMap[identifier] = productId;
    }
    return true;
}

bool IOSInAppPurchaseImpl::isLoaded() const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    return m_isLoaded;
}

bool IOSInAppPurchaseImpl::areProductsValid() const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    return m_productsValid;
}

float IOSInAppPurchaseImpl::getFetchTimer() const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    return m_fetchTimer;
}

bool IOSInAppPurchaseImpl::isRequestInFlight() const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    return m_requestInFlight;
}

void IOSInAppPurchaseImpl::update(float dtMs)
{
    StoreKit::getInstance().update();
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    const float seconds = dtMs * 0.001f;
    if (m_isLoaded && m_productsValid) {
        m_productLifetimeTimer -= seconds;
        if (m_productLifetimeTimer <= 0.0f) {
            m_productsValid = false;
            m_fetchTimer = 0.0f;
        }
    }
    m_fetchTimer -= seconds;
    if (m_fetchTimer <= 0.0f) {
        m_fetchTimer = m_productsValid ? FetchIntervalSeconds : RetryIntervalSeconds;
        fetchProducts();
    }
}

void IOSInAppPurchaseImpl::setNetworkAvailable(bool available)
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (!m_networkAvailable && available && !m_productsValid)
        m_fetchTimer = 0.0f;
    m_networkAvailable = available;
}

void IOSInAppPurchaseImpl::fetchProducts()
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (!m_networkAvailable || m_requestInFlight)
        return;
    m_tempProductData.clear();
    std::vector<std::string> identifiers;
    for (const auto& [identifier, productId] : m_productIdInvMap)
        identifiers.push_back(identifier);
    m_requestInFlight = true;
    StoreKit::getInstance().requestProducts(identifiers, this);
}

void IOSInAppPurchaseImpl::onProductsResponse(const std::vector<StoreKit::Product>& products)
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    for (const StoreKit::Product& product : products) {
        const auto known = m_productIdInvMap.find(product.identifier);
        if (known == m_productIdInvMap.end())
            continue;
        ProductData data;
        data.productId = known->second;
        data.identifier = product.identifier;
        data.description = product.description;
        data.priceText = product.priceText;
        data.currencyCode = product.currencyCode;
        data.price = product.price;
        m_tempProductData[data.productId] = std::move(data);
    }
}

void IOSInAppPurchaseImpl::onRequestFinished()
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (!m_requestInFlight)
        return;
    bool complete = !m_productIdMap.empty();
    for (const auto& [productId, identifier] : m_productIdMap)
        complete = complete && m_tempProductData.count(productId) != 0;
    if (complete) {
        m_productData.swap(m_tempProductData);
        refreshPendingProducts();
        m_isLoaded = true;
        m_productsValid = true;
        m_productLifetimeTimer = ProductLifetimeSeconds;
    }
    m_tempProductData.clear();
    m_requestInFlight = false;
}

void IOSInAppPurchaseImpl::onRequestFailed(const StoreKit::Error& error)
{
    NSLog("Failed to fetch IAP products: %s\nDomain: %s Code: %d", error.description.c_str(), error.domain.c_str(),
          static_cast<int>(error.code));
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (!m_requestInFlight)
        return;
    m_tempProductData.clear();
    m_requestInFlight = false;
}

void IOSInAppPurchaseImpl::startPurchase(uint32_t productId, Completion completion, void* context)
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (m_purchaseInProgress) {
        if (completion != nullptr)
            completion(InAppPurchaseBase::ERROR_PURCHASE_IN_PROGRESS, productId, context);
        return;
    }
    if (!(m_networkAvailable && m_isLoaded && m_productsValid)) {
        if (completion != nullptr)
            completion(InAppPurchaseBase::ERROR_NETWORK_UNAVAILABLE, productId, context);
        return;
    }
    const ProductData* data = getProductData(productId);
    if (data == nullptr) {
        NSLog("Failed to start purchase: pProductData: %s, m_productsValid: %s", "NULL",
              m_productsValid ? "true" : "false");
        if (completion != nullptr)
            completion(InAppPurchaseBase::ERROR_FAILED, productId, context);
        return;
    }
    m_purchaseCallback = completion;
    m_purchaseContext = context;
    m_purchaseInProgress = true;
    StoreKit::getInstance().addPayment(data->identifier);
}

void IOSInAppPurchaseImpl::onTransactionsUpdated(const std::vector<StoreKit::Transaction>& transactions)
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    StoreKit& store = StoreKit::getInstance();
    for (const StoreKit::Transaction& transaction : transactions) {
        if (transaction.state == StoreKit::Purchasing)
            continue;
        const auto known = m_productIdInvMap.find(transaction.productIdentifier);
        if (known == m_productIdInvMap.end()) {
            store.finishTransaction(transaction.id);
            continue;
        }
        const uint32_t productId = known->second;
        ErrorCode result = InAppPurchaseBase::ERROR_FAILED;
        switch (transaction.state) {
        case StoreKit::Deferred:
            NSLog("IAP transaction in deferred state");
            result = InAppPurchaseBase::ERROR_CANCELLED;
            break;
        case StoreKit::Failed:
            if (transaction.hasError)
                NSLog("IAP transaction failed with error %ld: %s", static_cast<long>(transaction.errorCode),
                      transaction.errorText.c_str());
            else
                NSLog("IAP transaction failed (no error delivered)");
            store.finishTransaction(transaction.id);
            m_purchaseInProgress = false;
            result = transaction.hasError && transaction.errorCode == StoreKit::PaymentCancelled
                         ? InAppPurchaseBase::ERROR_CANCELLED
                         : InAppPurchaseBase::ERROR_FAILED;
            break;
        case StoreKit::Purchased:
            // Counted and stored before the report, so a crash in between loses no coins.
            increasePendingProductCount(productId);
            store.finishTransaction(transaction.id);
            m_purchaseInProgress = false;
            sendPurchaseEvent(productId);
            result = InAppPurchaseBase::ERROR_OK;
            break;
        default:
            NSLog("IAP transaction in unknown state");
            store.finishTransaction(transaction.id);
            result = InAppPurchaseBase::ERROR_FAILED;
            break;
        }
        report(result, productId);
    }
}

void IOSInAppPurchaseImpl::sendPurchaseEvent(uint32_t productId)
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    const ProductData* data = getProductData(productId);
    if (data == nullptr)
        return;
    AttributionClient::getInstance().trackEvent("af_purchase", {{"af_content_id", data->identifier},
                                                                {"af_content_type", std::string("coins")},
                                                                {"af_revenue", static_cast<double>(data->price)},
                                                                {"af_currency", data->currencyCode}});
}

void IOSInAppPurchaseImpl::onTransactionsRemoved()
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    m_purchaseInProgress = false;
}

void IOSInAppPurchaseImpl::report(ErrorCode error, uint32_t productId)
{
    Completion callback = m_purchaseCallback;
    void* context = m_purchaseContext;
    m_purchaseCallback = nullptr;
    m_purchaseContext = nullptr;
    if (callback != nullptr)
        callback(error, productId, context);
}

void IOSInAppPurchaseImpl::finishUnfinishedTransactions()
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    StoreKit& store = StoreKit::getInstance();
    const std::vector<StoreKit::Transaction> queue = store.getTransactions();
    for (const StoreKit::Transaction& transaction : queue) {
        const auto known = m_productIdInvMap.find(transaction.productIdentifier);
        if (transaction.state == StoreKit::Purchased && known != m_productIdInvMap.end())
            increasePendingProductCount(known->second);
    }
    for (const StoreKit::Transaction& transaction : queue)
        if (transaction.state != StoreKit::Purchasing && transaction.state != StoreKit::Deferred)
            store.finishTransaction(transaction.id);
}

void IOSInAppPurchaseImpl::finishPurchase(uint32_t productId)
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (getProductData(productId) != nullptr)
        decreasePendingProductCount(productId);
}

void IOSInAppPurchaseImpl::finishPendingPurchase(int32_t index)
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (index >= 0 && index < getNumPendingPurchases())
        decreasePendingProductCount(m_pendingProducts[static_cast<size_t>(index)]);
}

int32_t IOSInAppPurchaseImpl::getNumPendingPurchases() const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    return static_cast<int32_t>(m_pendingProducts.size());
}

int32_t IOSInAppPurchaseImpl::getPendingPurchaseProductId(int32_t index) const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (index < 0 || index >= getNumPendingPurchases())
        return -1;
    return static_cast<int32_t>(m_pendingProducts[static_cast<size_t>(index)]);
}

const char* IOSInAppPurchaseImpl::getDescription(uint32_t productId) const
{
    return getProductString(productId, DescriptionString);
}

const char* IOSInAppPurchaseImpl::getPrice(uint32_t productId) const
{
    return getProductString(productId, PriceString);
}

const char* IOSInAppPurchaseImpl::getProductString(uint32_t productId, int32_t kind) const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    const ProductData* data = m_productsValid ? getProductData(productId) : nullptr;
    if (data == nullptr || (kind != DescriptionString && kind != PriceString))
        return nullptr;
    return m_texts.insert(kind == DescriptionString ? data->description : data->priceText).first->c_str();
}

const IOSInAppPurchaseImpl::ProductData* IOSInAppPurchaseImpl::getProductData(uint32_t productId) const
{
    const auto it = m_productData.find(productId);
    return it != m_productData.end() ? &it->second : nullptr;
}

uint32_t IOSInAppPurchaseImpl::getPendingProductCount(uint32_t productId) const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    const auto it = m_pendingProductCountMap.find(productId);
    return it != m_pendingProductCountMap.end() ? it->second : 0;
}

void IOSInAppPurchaseImpl::increasePendingProductCount(uint32_t productId)
{
    ++m_pendingProductCountMap[productId];
    storePersistentData();
    refreshPendingProducts();
}

void IOSInAppPurchaseImpl::decreasePendingProductCount(uint32_t productId)
{
    const auto it = m_pendingProductCountMap.find(productId);
    if (it != m_pendingProductCountMap.end() && it->second > 0 && --it->second == 0)
        m_pendingProductCountMap.erase(it);
    storePersistentData();
    refreshPendingProducts();
}

void IOSInAppPurchaseImpl::refreshPendingProducts()
{
    m_pendingProducts.clear();
    for (const auto& [productId, data] : m_productData) {
        const uint32_t count = getPendingProductCount(productId);
        m_pendingProducts.insert(m_pendingProducts.end(), count, productId);
    }
}

uint32_t IOSInAppPurchaseImpl::computeCheckValue(uint32_t productId, uint32_t count)
{
    uint8_t bytes[8 + sizeof(CheckConstant) - 1];
    putUInt32(bytes, productId);
    putUInt32(bytes + 4, count);
    std::memcpy(bytes + 8, CheckConstant, sizeof(CheckConstant) - 1);
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::computeDigest(bytes, sizeof(bytes), digest);
    return getUInt32(digest);
}

void IOSInAppPurchaseImpl::loadPersistentData()
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    m_pendingProductCountMap.clear();
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!FileUtil::readFile(m_ppcFilename.c_str(), data, length, 0))
        return;
    for (uint32_t offset = 0; offset + PendingRecordSize <= length; offset += PendingRecordSize) {
        const uint32_t productId = getUInt32(data + offset);
        const uint32_t count = getUInt32(data + offset + 4);
        // A damaged record, or one for a product already read, is dropped.
        if (getUInt32(data + offset + 8) != computeCheckValue(productId, count) ||
            m_pendingProductCountMap.count(productId) != 0)
            continue;
        if (count > 0)
            m_pendingProductCountMap[productId] = count;
    }
    delete[] data;
}

void IOSInAppPurchaseImpl::storePersistentData() const
{
    const std::lock_guard<Mutex> lock(m_iosInAppPurchaseMutex);
    if (m_pendingProductCountMap.empty()) {
        FileUtil::deleteFile(m_ppcFilename.c_str());
        return;
    }
    std::vector<uint8_t> buffer(m_pendingProductCountMap.size() * PendingRecordSize);
    size_t offset = 0;
    for (const auto& [productId, count] : m_pendingProductCountMap) {
        putUInt32(buffer.data() + offset, productId);
        putUInt32(buffer.data() + offset + 4, count);
        putUInt32(buffer.data() + offset + 8, computeCheckValue(productId, count));
        offset += PendingRecordSize;
    }
    // A failed write leaves the old file whole; it is not reported.
    FileUtil::writeFileAtomically(m_ppcFilename.c_str(), [&buffer](const char* temporaryPath) {
        return FileUtil::writeFile(temporaryPath, buffer.data(), static_cast<uint32_t>(buffer.size()));
    });
}
