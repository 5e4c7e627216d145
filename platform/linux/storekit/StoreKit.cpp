#include "platform/linux/storekit/StoreKit.h"

#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"

#include <algorithm>
#include <cstdio>

namespace
{
const char* attribute(const DomXMLFile& list, uint32_t index, const char* name)
{
    char path[96];
    std::snprintf(path, sizeof(path), "inAppPurchases.inAppPurchase(%u)#%s", index, name);
    return list.getValue(path);
}
} // namespace

StoreKit& StoreKit::getInstance()
{
    // Never destroyed: store objects that outlive the statics still unregister at exit.
    static StoreKit* instance = new StoreKit;
    return *instance;
}

bool StoreKit::loadCatalogue(const char* path)
{
    m_catalogue.clear();
    DomXMLFile list;
    if (path == nullptr || !list.loadFromFile(path, false))
        return false;
    const uint32_t count = list.getNumElements("inAppPurchases.inAppPurchase");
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
        m_catalogue.push_back(std::move(product));
    }
    return true;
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
    if (delegate != nullptr)
        m_requests.push_back(Request{identifiers, delegate});
}

void StoreKit::cancelRequest(Observer* delegate)
{
    m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                    [delegate](const Request& r) { return r.delegate == delegate; }),
                     m_requests.end());
}

void StoreKit::addPayment(const std::string& productIdentifier)
{
    Transaction transaction;
    transaction.id = m_nextId++;
    transaction.productIdentifier = productIdentifier;
    m_transactions.push_back(transaction);
    m_unsettled.push_back(transaction.id);
}

void StoreKit::finishTransaction(uint64_t id)
{
    const auto it = std::find_if(m_transactions.begin(), m_transactions.end(),
                                 [id](const Transaction& t) { return t.id == id; });
    if (it == m_transactions.end())
        return;
    m_transactions.erase(it);
    for (Observer* observer : std::vector<Observer*>(m_observers))
        observer->onTransactionsRemoved();
}

void StoreKit::setOutcome(TransactionState state, int32_t errorCode)
{
    m_outcome = state;
    m_outcomeError = errorCode;
}

void StoreKit::update()
{
    // Taken out first: an observer may start the next request or payment from its callback,
    // and that one is answered on a later update.
    std::vector<Request> requests;
    requests.swap(m_requests);
    for (const Request& request : requests) {
        if (!m_reachable) {
            request.delegate->onRequestFailed("The network connection was lost.");
            continue;
        }
        std::vector<Product> found;
        for (const Product& product : m_catalogue)
            if (std::find(request.identifiers.begin(), request.identifiers.end(), product.identifier) !=
                request.identifiers.end())
                found.push_back(product);
        request.delegate->onProductsResponse(found);
        request.delegate->onRequestFinished();
    }

    std::vector<uint64_t> unsettled;
    unsettled.swap(m_unsettled);
    std::vector<Transaction> updated;
    for (uint64_t id : unsettled) {
        for (Transaction& transaction : m_transactions) {
            if (transaction.id != id)
                continue;
            transaction.state = m_outcome;
            transaction.errorCode = m_outcome == Failed ? m_outcomeError : 0;
            transaction.errorText = transaction.errorCode == PaymentCancelled ? "The payment was cancelled."
                                    : transaction.errorCode != 0             ? "The payment failed."
                                                                             : "";
            updated.push_back(transaction);
        }
    }
    if (updated.empty())
        return;
    for (Observer* observer : std::vector<Observer*>(m_observers))
        observer->onTransactionsUpdated(updated);
}

void StoreKit::reset()
{
    m_catalogue.clear();
    m_observers.clear();
    m_requests.clear();
    m_transactions.clear();
    m_unsettled.clear();
    m_outcome = Purchased;
    m_outcomeError = 0;
    m_reachable = true;
}
