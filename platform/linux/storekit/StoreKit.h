#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Stands in for the platform's store on Linux. Its catalogue is a product list file (the
// game's own list serves): every "inAppPurchases.inAppPurchase(%u)" entry with an
// "#iosProductId" is a product, with the optional "#description", "#price", "#currency" and
// "#priceText". Product requests are answered on the store's own worker thread, as the
// platform answers them from its queues; payments are settled on the next update with the
// outcome that is set (bought unless told otherwise). Unfinished transactions stay in the
// queue until finished; once a queue folder is opened they are kept in its file
// "StoreKitQueue.bin" and are in the queue again at the next start. Payments, the queue and
// the observers belong to the main thread; requests may be made from it while the worker
// answers earlier ones.
class StoreKit
{
public:
    enum TransactionState : int32_t
    {
        Purchasing = 0,
        Purchased = 1,
        Failed = 2,
        Restored = 3,
        Deferred = 4,
    };
    // The error code of a payment the user cancelled.
    static constexpr int32_t PaymentCancelled = 2;
    static constexpr const char* QueueFileName = "StoreKitQueue.bin";

    struct Product
    {
        std::string identifier;
        std::string description;
        std::string priceText;
        std::string currencyCode;
        float price = 0.0f;
    };

    struct Error
    {
        std::string description;
        std::string domain;
        int32_t code = 0;
    };

    struct Transaction
    {
        uint64_t id = 0;
        std::string productIdentifier;
        TransactionState state = Purchasing;
        // With Failed: whether an error came with it, its code and text.
        bool hasError = false;
        int32_t errorCode = 0;
        std::string errorText;
    };

    class Observer
    {
    public:
        virtual ~Observer() = default;
        // The three request answers arrive on the store's worker thread.
        virtual void onProductsResponse(const std::vector<Product>& products) = 0;
        virtual void onRequestFinished() = 0;
        virtual void onRequestFailed(const Error& error) = 0;
        // Transaction updates arrive on the main thread, from update and finishTransaction.
        virtual void onTransactionsUpdated(const std::vector<Transaction>& transactions) = 0;
        virtual void onTransactionsRemoved() = 0;
    };

    // The failure of a request while the store is unreachable.
    static Error networkLostError() { return Error{"The network connection was lost.", "NSURLErrorDomain", -1005}; }

    static StoreKit& getInstance();

    StoreKit() = default;
    ~StoreKit();
    StoreKit(const StoreKit&) = delete;
    StoreKit& operator=(const StoreKit&) = delete;

    // False (and an empty catalogue) when the file does not load.
    bool loadCatalogue(const char* path);
    std::vector<Product> getCatalogue() const;

    // The queue becomes the one kept in the folder's queue file (empty when it is missing or
    // damaged); from now on every change of the queue rewrites that file.
    void openQueue(const char* folder);
    // The file of the queue in a folder ("" + name for none).
    static std::string queueFilePath(const char* folder);
    // The queue file's bytes for these transactions, and back; false for damaged bytes.
    static std::string encodeQueue(const std::vector<Transaction>& transactions);
    static bool decodeQueue(const uint8_t* data, uint64_t size, std::vector<Transaction>& transactions);
    // Writes a queue file as the store would have left it (a purchase settled while the game
    // was not running).
    static bool writeQueueFile(const char* path, const std::vector<Transaction>& transactions);

    void addTransactionObserver(Observer* observer);
    // Also cancels the observer's requests, waiting for an answer being delivered to it.
    void removeTransactionObserver(Observer* observer);
    // Answered on the worker: the known products, then the end of the request (or its failure
    // when the store is set unreachable).
    void requestProducts(const std::vector<std::string>& identifiers, Observer* delegate);
    void cancelRequest(Observer* delegate);
    void addPayment(const std::string& productIdentifier);
    void finishTransaction(uint64_t id);
    // The transactions not finished yet, in queue order.
    const std::vector<Transaction>& getTransactions() const { return m_transactions; }

    // The outcome of the payments settled from now on; a failure delivers an error with the
    // code unless told otherwise.
    void setOutcome(TransactionState state, int32_t errorCode = 0, bool deliversError = true);
    void setReachable(bool reachable);
    // Delivers the payments that are due.
    void update();
    // Until every request made so far has been answered (returns at once while paused).
    void waitUntilIdle();
    // Requests made while paused wait unanswered until resumed.
    void pauseRequests();
    void resumeRequests();
    // Forgets everything: catalogue, queue and its folder, observers, requests, outcome.
    void reset();

private:
    struct Request
    {
        std::vector<std::string> identifiers;
        Observer* delegate = nullptr;
    };

    void serveRequests();
    void storeQueue() const;

    // Held while an answer is delivered, so that a cancelled delegate hears nothing after.
    std::mutex m_deliveryMutex;
    // Over the requests, the catalogue and the reachability, which the worker reads.
    mutable std::mutex m_requestMutex;
    std::condition_variable m_requestsChanged;
    std::vector<Request> m_requests;
    bool m_delivering = false;
    bool m_paused = false;
    bool m_stopping = false;
    std::thread m_worker;
    std::vector<Product> m_catalogue;
    bool m_reachable = true;

    std::vector<Observer*> m_observers;
    std::vector<Transaction> m_transactions;
    std::vector<uint64_t> m_unsettled;
    std::string m_queuePath;
    uint64_t m_nextId = 1;
    TransactionState m_outcome = Purchased;
    int32_t m_outcomeError = 0;
    bool m_outcomeDeliversError = true;
};
