#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Stands in for the platform's store on Linux. Its catalogue is a product list file (the
// game's own list serves): every "inAppPurchases.inAppPurchase(%u)" entry with an
// "#iosProductId" is a product, with the optional "#description", "#price", "#currency" and
// "#priceText". Product requests are answered and payments settled on the next update, the
// way the platform answers from its run loop; a payment ends with the outcome that is set
// (bought unless told otherwise). Unfinished transactions stay in the queue until finished.
// Main thread only.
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

    struct Product
    {
        std::string identifier;
        std::string description;
        std::string priceText;
        std::string currencyCode;
        float price = 0.0f;
    };

    struct Transaction
    {
        uint64_t id = 0;
        std::string productIdentifier;
        TransactionState state = Purchasing;
        int32_t errorCode = 0; // with Failed; 0 when no error was delivered
        std::string errorText;
    };

    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void onProductsResponse(const std::vector<Product>& products) = 0;
        virtual void onRequestFinished() = 0;
        virtual void onRequestFailed(const char* error) = 0;
        virtual void onTransactionsUpdated(const std::vector<Transaction>& transactions) = 0;
        virtual void onTransactionsRemoved() = 0;
    };

    static StoreKit& getInstance();

    StoreKit() = default;
    StoreKit(const StoreKit&) = delete;
    StoreKit& operator=(const StoreKit&) = delete;

    // False (and an empty catalogue) when the file does not load.
    bool loadCatalogue(const char* path);
    const std::vector<Product>& getCatalogue() const { return m_catalogue; }

    void addTransactionObserver(Observer* observer);
    void removeTransactionObserver(Observer* observer);
    // Answered on the next update: the known products, then the end of the request (or its
    // failure when the store is set unreachable).
    void requestProducts(const std::vector<std::string>& identifiers, Observer* delegate);
    void cancelRequest(Observer* delegate);
    void addPayment(const std::string& productIdentifier);
    void finishTransaction(uint64_t id);
    // The transactions not finished yet, in queue order.
    const std::vector<Transaction>& getTransactions() const { return m_transactions; }

    // The outcome of the payments settled from now on.
    void setOutcome(TransactionState state, int32_t errorCode = 0);
    void setReachable(bool reachable) { m_reachable = reachable; }
    // Delivers what is due.
    void update();
    // Forgets everything: catalogue, queue, observers, requests, outcome.
    void reset();

private:
    struct Request
    {
        std::vector<std::string> identifiers;
        Observer* delegate = nullptr;
    };

    std::vector<Product> m_catalogue;
    std::vector<Observer*> m_observers;
    std::vector<Request> m_requests;
    std::vector<Transaction> m_transactions;
    std::vector<uint64_t> m_unsettled;
    uint64_t m_nextId = 1;
    TransactionState m_outcome = Purchased;
    int32_t m_outcomeError = 0;
    bool m_reachable = true;
};
