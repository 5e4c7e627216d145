#include "platform/linux/storekit/StoreKit.h"

#include "base/io/ByteReader.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// The queue file: a header, then one record per unfinished transaction in queue order, all
// little-endian.
namespace QueueFormat
{
constexpr char Magic[4] = {'B', 'X', 'S', 'Q'};
constexpr uint32_t Version = 1;
// Header: magic, version, transaction count (u32 each).
// Record: id (low, high), state, flags, error code, then the product identifier and the error
// text as padded strings (u32 length, bytes, padding to 4).
constexpr uint32_t MinimumRecordSize = 28;
constexpr uint32_t FlagHasError = 1;
constexpr uint32_t LastState = StoreKit::Deferred;
} // namespace QueueFormat

const char* attribute(const DomXMLFile& list, uint32_t index, const char* name)
{
    char path[96];
    std::snprintf(path, sizeof(path), "inAppPurchases.inAppPurchase(%u)#%s", index, name);
    return list.getValue(path);
}

void putU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putPaddedString(std::string& out, const std::string& text)
{
    putU32(out, static_cast<uint32_t>(text.size()));
    out += text;
    out.append((4 - text.size() % 4) % 4, '\0');
}
} // namespace

StoreKit& StoreKit::getInstance()
{
    // Never destroyed: store objects that outlive the statics still unregister at exit, and
    // the worker may be waiting for requests then.
    static StoreKit* instance = new StoreKit;
    return *instance;
}

StoreKit::~StoreKit()
{
    {
        const std::lock_guard<std::mutex> lock(m_requestMutex);
        m_stopping = true;
    }
    m_requestsChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

bool StoreKit::loadCatalogue(const char* path)
{
    std::vector<Product> catalogue;
    DomXMLFile list;
    const bool loaded = path != nullptr && list.loadFromFile(path, false);
    const uint32_t count = loaded ? list.getNumElements("inAppPurchases.inAppPurchase") : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char* identifier = attribute(list, i, "iosProductId");
        if (identifier == nullptr)
            continue;
        Product product;
        product.identifier = identifier;
        const char* description = attribute(list, i, "description");
        product.description = description != nullptr ? description : "";
        const char* currency = attribute(list, i, "currency");
        product.currencyCode = currency != nullptr ? currency : "";
        if (const char* price = attribute(list, i, "price"))
            StringUtil::parseFloat(price, product.price);
        if (const char* priceText = attribute(list, i, "priceText")) {
            product.priceText = priceText;
        } else {
            char text[64];
            std::snprintf(text, sizeof(text), "%s%s%.2f", product.currencyCode.c_str(),
                          product.currencyCode.empty() ? "" : " ", static_cast<double>(product.price));
            product.priceText = text;
        }
        catalogue.push_back(std::move(product));
    }
    const std::lock_guard<std::mutex> lock(m_requestMutex);
    m_catalogue.swap(catalogue);
    return loaded;
}

std::vector<StoreKit::Product> StoreKit::getCatalogue() const
{
    const std::lock_guard<std::mutex> lock(m_requestMutex);
    return m_catalogue;
}

std::string StoreKit::queueFilePath(const char* folder)
{
    return std::string(folder != nullptr ? folder : "") + QueueFileName;
}

std::string StoreKit::encodeQueue(const std::vector<Transaction>& transactions)
{
    std::string out(QueueFormat::Magic, sizeof(QueueFormat::Magic));
    putU32(out, QueueFormat::Version);
    putU32(out, static_cast<uint32_t>(transactions.size()));
    for (const Transaction& transaction : transactions) {
        putU32(out, static_cast<uint32_t>(transaction.id));
        putU32(out, static_cast<uint32_t>(transaction.id >> 32));
        putU32(out, static_cast<uint32_t>(transaction.state));
        putU32(out, transaction.hasError ? QueueFormat::FlagHasError : 0);
        putU32(out, static_cast<uint32_t>(transaction.errorCode));
        putPaddedString(out, transaction.productIdentifier);
        putPaddedString(out, transaction.errorText);
    }
    return out;
}

bool StoreKit::decodeQueue(const uint8_t* data, uint64_t size, std::vector<Transaction>& transactions)
{
    transactions.clear();
    ByteReader reader(data, size);
    const uint8_t* magic = reader.take(sizeof(QueueFormat::Magic));
    uint32_t version = 0;
    uint32_t count = 0;
    if (magic == nullptr || std::memcmp(magic, QueueFormat::Magic, sizeof(QueueFormat::Magic)) != 0 ||
        !reader.u32(version) || version != QueueFormat::Version || !reader.u32(count) ||
        !reader.fits(count, QueueFormat::MinimumRecordSize))
        return false;
    std::vector<Transaction> read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t low = 0, high = 0, state = 0, flags = 0, errorCode = 0;
        Transaction transaction;
        if (!reader.u32(low) || !reader.u32(high) || !reader.u32(state) || !reader.u32(flags) ||
            !reader.u32(errorCode) || !reader.paddedString(transaction.productIdentifier) ||
            !reader.paddedString(transaction.errorText) || state > QueueFormat::LastState)
            return false;
        transaction.id = static_cast<uint64_t>(high) << 32 | low;
        transaction.state = static_cast<TransactionState>(state);
        transaction.hasError = (flags & QueueFormat::FlagHasError) != 0;
        transaction.errorCode = static_cast<int32_t>(errorCode);
        read.push_back(std::move(transaction));
    }
    if (reader.left() != 0)
        return false;
    transactions.swap(read);
    return true;
}

bool StoreKit::writeQueueFile(const char* path, const std::vector<Transaction>& transactions)
{
    const std::string bytes = encodeQueue(transactions);
    return FileUtil::writeFileAtomically(path, [&bytes](const char* temporaryPath) {
        return FileUtil::writeFile(temporaryPath, bytes.data(), static_cast<uint32_t>(bytes.size()));
    });
}

void StoreKit::openQueue(const char* folder)
{
    m_queuePath = queueFilePath(folder);
    m_transactions.clear();
    m_unsettled.clear();
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (FileUtil::readFile(m_queuePath.c_str(), data, length, 0)) {
        decodeQueue(data, length, m_transactions);
        delete[] data;
    }
    for (const Transaction& transaction : m_transactions) {
        m_nextId = std::max(m_nextId, transaction.id + 1);
        // A payment the store had not settled when the game stopped is settled now.
        if (transaction.state == Purchasing)
            m_unsettled.push_back(transaction.id);
    }
}

void StoreKit::storeQueue() const
{
    if (m_queuePath.empty())
        return;
    if (m_transactions.empty())
        FileUtil::deleteFile(m_queuePath.c_str());
    else
        writeQueueFile(m_queuePath.c_str(), m_transactions);
}

void StoreKit::addTransactionObserver(Observer* observer)
{
    if (observer != nullptr && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void StoreKit::removeTransactionObserver(Observer* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
    cancelRequest(observer);
}

void StoreKit::requestProducts(const std::vector<std::string>& identifiers, Observer* delegate)
{
    if (delegate == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_requestMutex);
        m_requests.push_back(Request{identifiers, delegate});
        if (!m_worker.joinable())
            m_worker = std::thread(&StoreKit::serveRequests, this);
    }
    m_requestsChanged.notify_all();
}

void StoreKit::cancelRequest(Observer* delegate)
{
    // Waits for an answer in delivery: afterwards the delegate hears nothing more.
    const std::lock_guard<std::mutex> delivery(m_deliveryMutex);
    const std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                    [delegate](const Request& r) { return r.delegate == delegate; }),
                     m_requests.end());
    m_requestsChanged.notify_all();
}

void StoreKit::serveRequests()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_requestMutex);
            m_requestsChanged.wait(lock, [this] { return m_stopping || (!m_paused && !m_requests.empty()); });
            if (m_stopping)
                return;
        }
        const std::lock_guard<std::mutex> delivery(m_deliveryMutex);
        Request request;
        std::vector<Product> found;
        bool reachable = true;
        {
            const std::lock_guard<std::mutex> lock(m_requestMutex);
            // Cancelled (or paused) while this thread waited for the delivery lock.
            if (m_requests.empty() || m_paused)
                continue;
            request = std::move(m_requests.front());
            m_requests.erase(m_requests.begin());
            m_delivering = true;
            reachable = m_reachable;
            for (const Product& product : m_catalogue)
                if (std::find(request.identifiers.begin(), request.identifiers.end(), product.identifier) !=
                    request.identifiers.end())
                    found.push_back(product);
        }
        if (!reachable) {
            request.delegate->onRequestFailed(networkLostError());
        } else {
            request.delegate->onProductsResponse(found);
            request.delegate->onRequestFinished();
        }
        {
            const std::lock_guard<std::mutex> lock(m_requestMutex);
            m_delivering = false;
        }
        m_requestsChanged.notify_all();
    }
}

void StoreKit::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_requestMutex);
    m_requestsChanged.wait(lock, [this] { return (m_paused || m_requests.empty()) && !m_delivering; });
}

void StoreKit::pauseRequests()
{
    const std::lock_guard<std::mutex> lock(m_requestMutex);
    m_paused = true;
}

void StoreKit::resumeRequests()
{
    {
        const std::lock_guard<std::mutex> lock(m_requestMutex);
        m_paused = false;
    }
    m_requestsChanged.notify_all();
}

void StoreKit::addPayment(const std::string& productIdentifier)
{
    Transaction transaction;
    transaction.id = m_nextId++;
    transaction.productIdentifier = productIdentifier;
    m_transactions.push_back(transaction);
    m_unsettled.push_back(transaction.id);
    storeQueue();
}

void StoreKit::finishTransaction(uint64_t id)
{
    const auto it = std::find_if(m_transactions.begin(), m_transactions.end(),
                                 [id](const Transaction& t) { return t.id == id; });
    if (it == m_transactions.end())
        return;
    m_transactions.erase(it);
    storeQueue();
    for (Observer* observer : std::vector<Observer*>(m_observers))
        observer->onTransactionsRemoved();
}

void StoreKit::setOutcome(TransactionState state, int32_t errorCode, bool deliversError)
{
    m_outcome = state;
    m_outcomeError = errorCode;
    m_outcomeDeliversError = deliversError;
}

void StoreKit::setReachable(bool reachable)
{
    const std::lock_guard<std::mutex> lock(m_requestMutex);
    m_reachable = reachable;
}

void StoreKit::update()
{
    // Taken out first: an observer may start the next payment from its callback, and that one
    // is settled on a later update.
    std::vector<uint64_t> unsettled;
    unsettled.swap(m_unsettled);
    std::vector<Transaction> updated;
    for (uint64_t id : unsettled) {
        for (Transaction& transaction : m_transactions) {
            if (transaction.id != id)
                continue;
            transaction.state = m_outcome;
            transaction.hasError = m_outcome == Failed && m_outcomeDeliversError;
            transaction.errorCode = transaction.hasError ? m_outcomeError : 0;
            transaction.errorText = !transaction.hasError                       ? ""
                                    : transaction.errorCode == PaymentCancelled ? "The payment was cancelled."
                                                                                : "The payment failed.";
            updated.push_back(transaction);
        }
    }
    if (updated.empty())
        return;
    storeQueue();
    for (Observer* observer : std::vector<Observer*>(m_observers))
        observer->onTransactionsUpdated(updated);
}

void StoreKit::reset()
{
    waitUntilIdle();
    {
        const std::lock_guard<std::mutex> delivery(m_deliveryMutex);
        const std::lock_guard<std::mutex> lock(m_requestMutex);
        m_catalogue.clear();
        m_requests.clear();
        m_reachable = true;
        m_paused = false;
    }
    m_observers.clear();
    m_transactions.clear();
    m_unsettled.clear();
    m_queuePath.clear();
    m_outcome = Purchased;
    m_outcomeError = 0;
    m_outcomeDeliversError = true;
}
