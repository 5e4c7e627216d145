/*
 * Runs IOSInAppPurchaseImpl against the linux StoreKit, with real files in a served folder. A
 * purchase goes from startPurchase() to a StoreKit transaction; update() picks up the outcome,
 * writes the unit to "ppc.bin", logs and reports through the callback, and finishPendingPurchase()
 * takes the unit off again once granted. Product information arrives separately, through requests
 * that StoreKit answers on its own thread, and expires if it is not renewed. StoreKit, PlatformLog
 * and AttributionClient are shared by the process and reset for each test. A test that needs the
 * state before the first answer has to call pauseRequests() before it creates the store.
 */
#include "platform/ios/IOSInAppPurchaseImpl.h"

#include "base/io/MD5Util.h"
#include "platform/linux/attribution/AttributionClient.h"
#include "platform/linux/foundation/PlatformLog.h"
#include "platform/linux/storekit/StoreKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// No entry has a currency, so a price reads as plain "0.99". Product 3 has no store identifier.
const char* const Products = "<inAppPurchases>"
                             "<inAppPurchase productId=\"1\" iosProductId=\"coins.small\" price=\"0.99\"/>"
                             "<inAppPurchase productId=\"2\" iosProductId=\"coins.big\" price=\"4.99\"/>"
                             "<inAppPurchase productId=\"3\"/>"
                             "</inAppPurchases>";

// Four bytes, lowest first, as the pending file stores its numbers. 70000 is 0x11170 and becomes
// 70 11 01 00.
std::string u32(uint32_t v)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

// A record as an outside reading of the format makes it: MD5 over the first eight bytes and
// the 25-byte constant, first four digest bytes.
std::string record(uint32_t product, uint32_t count)
{
    // The digest covers 33 bytes, 8 of product and count and 25 of the constant, so a change to
    // either number no longer fits the check value. The record is those 8 bytes plus 4 of the
    // digest, 12 in all.
    const std::string head = u32(product) + u32(count);
    const std::string input = head + "braxen-pending-coins-2020";
    uint8_t digest[MD5Util::DigestSize];
    // The check value is worked out here and not taken from the class under test, so a change of
    // the class's file format fails these tests.
    MD5Util::computeDigest(reinterpret_cast<const uint8_t*>(input.data()), static_cast<uint32_t>(input.size()),
                           digest);
    return head + std::string(reinterpret_cast<const char*>(digest), 4);
}

// With currencies: what the attribution event carries.
const char* const Shop = "<inAppPurchases>"
                         "<inAppPurchase productId=\"1\" iosProductId=\"coins.small\" price=\"0.99\" currency=\"USD\""
                         " description=\"A few coins\"/>"
                         "<inAppPurchase productId=\"2\" iosProductId=\"coins.big\" price=\"4.99\" currency=\"EUR\"/>"
                         "</inAppPurchases>";

// A copy of the log in order, so that a comparison also catches lines that should not be there.
std::vector<std::string> platformLines()
{
    std::vector<std::string> lines;
    for (const PlatformLog::Entry& entry : PlatformLog::getEntries())
        lines.push_back(entry.text);
    return lines;
}

// Collects the answers in the order they arrive. The object is handed to startPurchase() as a void
// pointer, so it has to live until the purchase is answered.
struct Reports
{
    std::vector<std::pair<int32_t, uint32_t>> calls;
    // Static, because the store takes a plain function pointer; the object itself comes back
    // through the last argument.
    static void record(InAppPurchaseBase::ErrorCode error, uint32_t product, void* self)
    {
        static_cast<Reports*>(self)->calls.emplace_back(error, product);
    }
};

class IOSInAppPurchaseImplTest : public ::testing::Test
{
public:
    // The resets come first, so that no transaction, outcome setting, log line or event of an
    // earlier test is counted here. Both product lists are then written, and a test picks one
    // through create() or loadedShop().
    void SetUp() override
    {
        StoreKit::getInstance().reset();
        PlatformLog::clear();
        AttributionClient::getInstance().clear();
        m_dir.write("products.xml", Products);
        m_dir.write("shop.xml", Shop);
    }
    void TearDown() override { StoreKit::getInstance().reset(); }

    std::unique_ptr<IOSInAppPurchaseImpl> create()
    {
        // The second argument is the folder in which the store keeps "ppc.bin" and StoreKit its
        // queue file. Creating a second store in the same folder therefore acts as a restart of
        // the game.
        return IOSInAppPurchaseImpl::create(m_dir.file("products.xml").c_str(), m_dir.base().c_str(), true);
    }
    std::string ppc() const { return m_dir.file("ppc.bin"); }
    // The shop's store, its first product request answered.
    std::unique_ptr<IOSInAppPurchaseImpl> loadedShop()
    {
        // Waiting here means that prices and validity can be read straight away, without a first
        // update().
        auto store = IOSInAppPurchaseImpl::create(m_dir.file("shop.xml").c_str(), m_dir.base().c_str(), true);
        StoreKit::getInstance().waitUntilIdle();
        return store;
    }

protected:
    // The product list is read through the file manager.
    test::ServedFolder m_dir;
};
} // namespace

TEST_F(IOSInAppPurchaseImplTest, PendingCountsSurviveARestartAndDamagedRecordsAreDropped)
{
    // Product 2 twice, a damaged record for 1, a repeated 2 (the first wins), a trailing byte.
    std::string damaged = record(1, 5);
    // Byte 9 lies in the check value, which takes bytes 8 to 11. Product and count still look
    // plausible, so only the check can reject the record.
    damaged[9] ^= 0x40;
    test::writeFile(ppc(), record(2, 2) + damaged + record(2, 7) + std::string(1, '\x01'));
    // Paused before the store exists, so its first product request stays unanswered and the state
    // before loading can be observed.
    StoreKit::getInstance().pauseRequests();
    auto store = create();
    ASSERT_TRUE(store);
    // Counts come straight from the file and need no product information, unlike the list of
    // pending purchases checked below.
    EXPECT_EQ(store->getPendingProductCount(2), 2u);
    EXPECT_EQ(store->getPendingProductCount(1), 0u);
    // Not in the list until the products are loaded.
    EXPECT_EQ(store->getNumPendingPurchases(), 0);
    StoreKit::getInstance().resumeRequests();
    StoreKit::getInstance().waitUntilIdle();
    store->update(16.0f);
    ASSERT_TRUE(store->isLoaded());
    // The list has one entry for each unit, not for each product: a count of 2 gives product 2 at
    // index 0 and again at index 1. An index past the end answers -1.
    EXPECT_EQ(store->getNumPendingPurchases(), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(0), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(1), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(2), -1);

    store->finishPendingPurchase(0);
    // Granting one unit rewrites the file from the counts in memory, so the damaged record, the
    // repeated record and the trailing byte are gone too.
    EXPECT_EQ(test::readFile(ppc()), record(2, 1));
    store->finishPendingPurchase(0);
    // When the last count reaches zero the file is deleted rather than left empty.
    EXPECT_FALSE(std::filesystem::exists(ppc()));
    EXPECT_EQ(store->getNumPendingPurchases(), 0);
}

TEST_F(IOSInAppPurchaseImplTest, EveryPurchaseIsAnsweredOnceWithItsOutcome)
{
    // The products must still be missing when the first purchase is tried, so the request is held
    // back until that answer has been checked.
    StoreKit::getInstance().pauseRequests();
    auto store = create();
    ASSERT_TRUE(store);
    Reports reports;
    store->startPurchase(1, &Reports::record, &reports);
    ASSERT_EQ(reports.calls.size(), 1u); // products not loaded yet
    EXPECT_EQ(reports.calls[0].first, InAppPurchaseBase::ERROR_NETWORK_UNAVAILABLE);
    StoreKit::getInstance().resumeRequests();
    StoreKit::getInstance().waitUntilIdle();
    store->update(16.0f);
    EXPECT_STREQ(store->getPrice(1), "0.99");

    // One store serves all the cases, so pendingAfter accumulates: the first purchase makes it 1,
    // the four outcomes that follow leave it there, and the last purchase makes it 2.
    struct Case
    {
        StoreKit::TransactionState state;
        int32_t error;
        int32_t expected;
        uint32_t pendingAfter;
    } cases[] = {
        {StoreKit::Purchased, 0, InAppPurchaseBase::ERROR_OK, 1},
        {StoreKit::Failed, StoreKit::PaymentCancelled, InAppPurchaseBase::ERROR_CANCELLED, 1},
        {StoreKit::Failed, 0, InAppPurchaseBase::ERROR_FAILED, 1},
        {StoreKit::Failed, 5, InAppPurchaseBase::ERROR_FAILED, 1},
        {StoreKit::Restored, 0, InAppPurchaseBase::ERROR_FAILED, 1},
        {StoreKit::Purchased, 0, InAppPurchaseBase::ERROR_OK, 2},
    };
    test::LogCapture quiet;
    for (const Case& c : cases) {
        reports.calls.clear();
        // The outcome has to be set before the payment is made, as it decides how StoreKit settles
        // the transaction.
        StoreKit::getInstance().setOutcome(c.state, c.error);
        store->startPurchase(1, &Reports::record, &reports);
        // Only one purchase runs at a time. This second start is refused on the spot, so its
        // answer is recorded before that of product 1, which needs an update.
        store->startPurchase(2, &Reports::record, &reports);
        ASSERT_EQ(reports.calls.size(), 1u);
        EXPECT_EQ(reports.calls[0].first, InAppPurchaseBase::ERROR_PURCHASE_IN_PROGRESS);
        EXPECT_EQ(reports.calls[0].second, 2u);
        store->update(16.0f);
        // The second update must not answer the same purchase again; the total stays at two, one
        // for each start.
        store->update(16.0f);
        ASSERT_EQ(reports.calls.size(), 2u) << c.state;
        EXPECT_EQ(reports.calls[1].first, c.expected) << c.state << " " << c.error;
        EXPECT_EQ(reports.calls[1].second, 1u);
        EXPECT_EQ(store->getPendingProductCount(1), c.pendingAfter);
    }
    EXPECT_EQ(test::readFile(ppc()), record(1, 2));

    // A deferred payment answers "cancelled" and keeps the purchase running.
    reports.calls.clear();
    // Product 1 is refused after the "cancelled" answer, which shows that the deferred purchase
    // for product 2 still occupies the store.
    StoreKit::getInstance().setOutcome(StoreKit::Deferred);
    store->startPurchase(2, &Reports::record, &reports);
    store->update(16.0f);
    store->startPurchase(1, &Reports::record, &reports);
    ASSERT_EQ(reports.calls.size(), 2u);
    EXPECT_EQ(reports.calls[0].first, InAppPurchaseBase::ERROR_CANCELLED);
    EXPECT_EQ(reports.calls[1].first, InAppPurchaseBase::ERROR_PURCHASE_IN_PROGRESS);

    // A product list that does not load makes no store.
    auto other = IOSInAppPurchaseImpl::create(m_dir.file("missing.xml").c_str(), "", true);
    EXPECT_EQ(other, nullptr);
}

// The store keeps its unfinished transactions in the user folder: a payment it settled while
// the game was not running is counted at the next start, before any product is loaded.
TEST_F(IOSInAppPurchaseImplTest, APurchaseSettledWhileTheGameWasNotRunningIsPendingAfterTheRestart)
{
    // Builds a transaction as StoreKit would have left it on disk, with an id, the store's product
    // identifier and a final or deferred state.
    auto settled = [](uint64_t id, const char* product, StoreKit::TransactionState state) {
        StoreKit::Transaction t;
        t.id = id;
        t.productIdentifier = product;
        t.state = state;
        return t;
    };
    const std::string queue = StoreKit::queueFilePath(m_dir.base().c_str());
    // Written before create(), because the queue is taken up while the store is being created.
    // Transactions 7 and 9 are two units of product 2, 8 names a product missing from the list,
    // and 10 is not settled yet.
    ASSERT_TRUE(StoreKit::writeQueueFile(queue.c_str(), {settled(7, "coins.big", StoreKit::Purchased),
                                                         settled(8, "coins.gone", StoreKit::Purchased),
                                                         settled(9, "coins.big", StoreKit::Purchased),
                                                         settled(10, "coins.small", StoreKit::Deferred)}));
    Reports reports;
    // With the requests paused, the counts below can only come from the product list and the
    // queue, not from a store answer.
    StoreKit::getInstance().pauseRequests();
    auto store = create();
    ASSERT_TRUE(store);
    // Two units of one product; the unknown product is finished without a count; the deferred
    // payment stays in the queue and its file.
    EXPECT_EQ(store->getPendingProductCounts(), (std::map<uint32_t, uint32_t>{{2, 2}}));
    // The units are already on disk when create() returns. The settled transactions have left the
    // queue by then, so this file is the only record of them.
    EXPECT_EQ(test::readFile(ppc()), record(2, 2));
    ASSERT_EQ(StoreKit::getInstance().getTransactions().size(), 1u);
    EXPECT_EQ(StoreKit::getInstance().getTransactions()[0].id, 10u);
    std::vector<StoreKit::Transaction> kept;
    // The queue file is decoded again instead of trusting the list in memory: the finished
    // transactions must be gone from disk as well, or they would be counted a second time at the
    // next start.
    const std::string keptBytes = test::readFile(queue);
    ASSERT_TRUE(StoreKit::decodeQueue(reinterpret_cast<const uint8_t*>(keptBytes.data()), keptBytes.size(), kept));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].productIdentifier, "coins.small");
    EXPECT_TRUE(AttributionClient::getInstance().getEvents().empty()) << "no event for a settled purchase";
    EXPECT_EQ(store->getNumPendingPurchases(), 0) << "not listed before the products are loaded";

    StoreKit::getInstance().resumeRequests();
    StoreKit::getInstance().waitUntilIdle();
    store->update(16.0f);
    // The count of 2 was known before; the entries appear only now that the products are loaded.
    ASSERT_EQ(store->getNumPendingPurchases(), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(0), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(1), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(2), -1);
    // Finishing by index 1 takes a unit off the same product as index 0 would, so the count drops
    // from 2 to 1 and one entry is left at index 0.
    store->finishPendingPurchase(1);
    EXPECT_EQ(test::readFile(ppc()), record(2, 1));
    EXPECT_EQ(store->getNumPendingPurchases(), 1);
    store->finishPendingPurchase(0);
    EXPECT_FALSE(std::filesystem::exists(ppc())) << "the last grant deletes the file";
    EXPECT_EQ(store->getNumPendingPurchases(), 0);
    EXPECT_TRUE(reports.calls.empty());
}

TEST_F(IOSInAppPurchaseImplTest, PendingFilesAreReadRecordByRecord)
{
    std::string damaged = record(1, 3);
    // Flips one bit in the last byte of the record, so a comparison that stopped short of the
    // fourth check byte would let it through.
    damaged[11] ^= 0x01;
    // A bad record costs only itself, and reading goes on with the next 12 bytes. The last case
    // joins the head of one valid record to the check of another with the same count, which shows
    // that the product number is covered by the check.
    const struct
    {
        const char* name;
        std::string bytes;
        std::map<uint32_t, uint32_t> counts;
    } cases[] = {
        {"25 bytes: two records, the last byte ignored", record(1, 3) + record(2, 1) + "\x05", {{1, 3}, {2, 1}}},
        {"a wrong check value is skipped", damaged + record(2, 1), {{2, 1}}},
        {"a repeated product: the first kept", record(2, 4) + record(2, 9) + record(1, 1), {{1, 1}, {2, 4}}},
        {"a part of a record", record(1, 3).substr(0, 11), {}},
        {"a record of the other product's check", record(1, 3).substr(0, 8) + record(2, 3).substr(8), {}},
    };
    for (const auto& c : cases) {
        // Replaces the file left by the previous case, so each new store sees only the bytes of
        // its own case.
        test::writeFile(ppc(), c.bytes);
        auto store = create();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->getPendingProductCounts(), c.counts) << c.name;
        // StoreKit is shared by the stores of all the cases; resetting it lets the next create()
        // start the way the first one did.
        StoreKit::getInstance().reset();
    }
}

// Each outcome of a started purchase: its report, its platform log line, and whether the
// purchase still runs. A purchase is counted and stored before it is reported, and sent to
// the attribution client.
TEST_F(IOSInAppPurchaseImplTest, EachTransactionOutcomeLogsAndReportsOnce)
{
    auto store = loadedShop();
    ASSERT_TRUE(store);
    store->update(16.0f);
    ASSERT_TRUE(store->isLoaded());
    // Besides the answer, this notes what "ppc.bin" holds at the moment the callback runs. That is
    // the only way to see whether the unit was stored before the game was told.
    struct Seen
    {
        std::string ppc;
        std::vector<std::pair<int32_t, uint32_t>> calls;
        std::string fileAtReport;
        static void report(InAppPurchaseBase::ErrorCode error, uint32_t product, void* self)
        {
            Seen* seen = static_cast<Seen*>(self);
            seen->calls.emplace_back(error, product);
            // A missing file is noted as empty text, which is what the failed outcomes leave,
            // since nothing has been counted yet.
            seen->fileAtReport = std::filesystem::exists(seen->ppc) ? test::readFile(seen->ppc) : "";
        }
    } seen{ppc(), {}, {}};
    // deliversError decides whether a failed transaction carries an error at all, which selects
    // between two log lines. A null line means that nothing may be logged. The purchase stands
    // last, so the file, the counts and the event checked after the loop belong to it alone.
    const struct
    {
        StoreKit::TransactionState state;
        int32_t code;
        bool deliversError;
        int32_t result;
        const char* line;
    } cases[] = {
        {StoreKit::Failed, StoreKit::PaymentCancelled, true, InAppPurchaseBase::ERROR_CANCELLED,
         "IAP transaction failed with error 2: The payment was cancelled."},
        {StoreKit::Failed, 5, true, InAppPurchaseBase::ERROR_FAILED, "IAP transaction failed with error 5: The payment failed."},
        {StoreKit::Failed, 0, false, InAppPurchaseBase::ERROR_FAILED, "IAP transaction failed (no error delivered)"},
        {StoreKit::Restored, 0, true, InAppPurchaseBase::ERROR_FAILED, "IAP transaction in unknown state"},
        {StoreKit::Purchased, 0, true, InAppPurchaseBase::ERROR_OK, nullptr},
    };
    for (const auto& c : cases) {
        PlatformLog::clear();
        seen.calls.clear();
        StoreKit::getInstance().setOutcome(c.state, c.code, c.deliversError);
        store->startPurchase(2, &Seen::report, &seen);
        // Nothing is answered inside startPurchase() when the payment could be made; the answer
        // comes from the next update().
        EXPECT_TRUE(seen.calls.empty());
        store->update(16.0f);
        ASSERT_EQ(seen.calls.size(), 1u) << c.state;
        EXPECT_EQ(seen.calls[0], std::make_pair(c.result, 2u)) << c.state << " " << c.code;
        EXPECT_EQ(platformLines(), c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{})
            << c.state;
        // A transaction has to be finished whatever its outcome, or it would stay in the queue and
        // come back at the next start.
        EXPECT_TRUE(StoreKit::getInstance().getTransactions().empty()) << "finished";
    }
    EXPECT_EQ(seen.fileAtReport, record(2, 1)) << "counted and written before the report";
    EXPECT_EQ(store->getPendingProductCounts(), (std::map<uint32_t, uint32_t>{{2, 1}}));
    const std::vector<AttributionClient::Event> events = AttributionClient::getInstance().getEvents();
    // Five purchases were started, but the four that failed sent nothing.
    ASSERT_EQ(events.size(), 1u) << "only the purchase is an event";
    EXPECT_EQ(events[0].name, "af_purchase");
    // The price is held as a float, and 4.99f widened to double is about 4.98999977. The cast
    // repeats that widening; a plain 4.99 would not compare equal.
    const AttributionClient::Values expected = {{"af_content_id", std::string("coins.big")},
                                                {"af_content_type", std::string("coins")},
                                                {"af_revenue", static_cast<double>(4.99f)},
                                                {"af_currency", std::string("EUR")}};
    EXPECT_EQ(events[0].values, expected);

    // Deferred: answered "cancelled", but the payment stays unfinished and the purchase runs.
    PlatformLog::clear();
    seen.calls.clear();
    StoreKit::getInstance().setOutcome(StoreKit::Deferred);
    store->startPurchase(1, &Seen::report, &seen);
    store->update(16.0f);
    store->startPurchase(2, &Seen::report, &seen);
    // The second answer belongs to product 2, which could not start because product 1 is still
    // waiting for its payment.
    EXPECT_EQ(seen.calls, (std::vector<std::pair<int32_t, uint32_t>>{{InAppPurchaseBase::ERROR_CANCELLED, 1},
                                                                      {InAppPurchaseBase::ERROR_PURCHASE_IN_PROGRESS, 2}}));
    EXPECT_EQ(platformLines(), std::vector<std::string>{"IAP transaction in deferred state"});
    ASSERT_EQ(StoreKit::getInstance().getTransactions().size(), 1u);
    EXPECT_EQ(StoreKit::getInstance().getTransactions()[0].state, StoreKit::Deferred);
    // The deferred payment is also kept on disk, so it is not lost if the game stops before it is
    // settled.
    EXPECT_TRUE(std::filesystem::exists(StoreKit::queueFilePath(m_dir.base().c_str())));
}

TEST_F(IOSInAppPurchaseImplTest, PurchasesThatCannotStartAreAnsweredAtOnce)
{
    auto store = loadedShop();
    ASSERT_TRUE(store);
    Reports reports;
    // An unknown product number.
    store->startPurchase(7, &Reports::record, &reports);
    // An unknown number fails although the products are valid, and it answers ERROR_FAILED; the
    // two network cases below answer ERROR_NETWORK_UNAVAILABLE.
    EXPECT_EQ(platformLines(),
              std::vector<std::string>{"Failed to start purchase: pProductData: NULL, m_productsValid: true"});
    // The network down.
    store->setNetworkAvailable(false);
    store->startPurchase(1, &Reports::record, &reports);
    // Switched back on at once, so that the third refusal can only come from the expired products.
    store->setNetworkAvailable(true);
    // Products no longer valid: their lifetime over while the store cannot be reached.
    StoreKit::getInstance().setReachable(false);
    // One second more than the lifetime. The store was made unreachable first, because the fetch
    // that falls due in this update would otherwise renew the products.
    store->update(IOSInAppPurchaseImpl::ProductLifetimeSeconds * 1000.0f + 1000.0f);
    StoreKit::getInstance().waitUntilIdle();
    ASSERT_FALSE(store->areProductsValid());
    store->startPurchase(2, &Reports::record, &reports);
    // All three answers arrived without a payment, in the order of the calls.
    EXPECT_EQ(reports.calls, (std::vector<std::pair<int32_t, uint32_t>>{{InAppPurchaseBase::ERROR_FAILED, 7},
                                                                         {InAppPurchaseBase::ERROR_NETWORK_UNAVAILABLE, 1},
                                                                         {InAppPurchaseBase::ERROR_NETWORK_UNAVAILABLE, 2}}));
    EXPECT_TRUE(StoreKit::getInstance().getTransactions().empty()) << "no payment was made";
}

// Fetched at start, then every 3600 s while valid; after 10440 s without a complete answer
// the products turn invalid and the fetch is retried every 300 s, and at once when the
// network returns. A failed request logs the store's error.
TEST_F(IOSInAppPurchaseImplTest, TheTimersRenewTheProductInformation)
{
    auto store = loadedShop();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->areProductsValid());
    EXPECT_EQ(store->getFetchTimer(), IOSInAppPurchaseImpl::FetchIntervalSeconds);
    // Domain and code are part of the logged text, so the whole message is compared, including the
    // line break.
    const std::string failure =
        "Failed to fetch IAP products: The network connection was lost.\nDomain: NSURLErrorDomain Code: -1005";
    StoreKit& kit = StoreKit::getInstance();
    kit.setReachable(false);
    // Unreachable makes the request fail, and paused makes it wait. Together they let the test see
    // the request in flight before its failure is delivered.
    kit.pauseRequests();
    // 3599 s is one second short of the interval, so no request may start; the 1.001 s that follow
    // carry the timer past 3600.
    store->update(3599.0f * 1000.0f);
    EXPECT_FALSE(store->isRequestInFlight());
    store->update(1001.0f);
    EXPECT_TRUE(store->isRequestInFlight());
    EXPECT_EQ(store->getFetchTimer(), IOSInAppPurchaseImpl::FetchIntervalSeconds) << "valid: the hour again";
    kit.resumeRequests();
    kit.waitUntilIdle();
    EXPECT_FALSE(store->isRequestInFlight());
    EXPECT_EQ(platformLines(), std::vector<std::string>{failure});
    // A failed renewal does not invalidate anything by itself: the earlier information stays in
    // use until its lifetime is over.
    EXPECT_TRUE(store->areProductsValid());
    EXPECT_STREQ(store->getPrice(1), "USD 0.99");

    // 10440 s after the answer: invalid, fetched at once, then every 300 s.
    store->update(3600.0f * 1000.0f);
    kit.waitUntilIdle();
    EXPECT_TRUE(store->areProductsValid());
    // 3599 + 1.001 + 3600 + 3241 makes about 10441 s since the last good answer, just past the
    // 10440 s lifetime. The hourly timer still had about 359 s to run, so this fetch comes from
    // the expiry.
    store->update(3241.0f * 1000.0f);
    kit.waitUntilIdle();
    EXPECT_FALSE(store->areProductsValid());
    // Loaded and valid are separate states. The products stay loaded after they expire, but price
    // and description are withheld until a new answer arrives.
    EXPECT_TRUE(store->isLoaded());
    EXPECT_EQ(store->getFetchTimer(), IOSInAppPurchaseImpl::RetryIntervalSeconds);
    EXPECT_EQ(store->getPrice(1), nullptr);
    EXPECT_EQ(store->getDescription(1), nullptr);
    // One failure each for the fetches at about 3600, 7200 and 10441 s.
    EXPECT_EQ(platformLines(), std::vector<std::string>(3, failure));
    store->update(300.0f * 1000.0f);
    kit.waitUntilIdle();
    EXPECT_EQ(platformLines().size(), 4u);
    EXPECT_EQ(store->getFetchTimer(), IOSInAppPurchaseImpl::RetryIntervalSeconds);

    // The network returns: fetched on the next update.
    store->setNetworkAvailable(false);
    // The retry interval has passed, so a request would be due; only the missing network prevents
    // it.
    store->update(300.0f * 1000.0f);
    EXPECT_EQ(platformLines().size(), 4u) << "no request without the network";
    store->setNetworkAvailable(true);
    // The return of the network sets the timer to zero, so a single 16 ms frame is enough to start
    // the request.
    EXPECT_EQ(store->getFetchTimer(), 0.0f);
    kit.setReachable(true);
    store->update(16.0f);
    kit.waitUntilIdle();
    EXPECT_TRUE(store->areProductsValid());
    EXPECT_STREQ(store->getDescription(1), "A few coins");
}

TEST_F(IOSInAppPurchaseImplTest, AStoreAnswerMissingAProductKeepsTheOldInformation)
{
    auto store = loadedShop();
    ASSERT_TRUE(store);
    EXPECT_STREQ(store->getPrice(2), "EUR 4.99");
    // This answer lacks product 2 and gives product 1 a new price. The new price serves as a
    // marker: had any of the answer been taken over, product 1 would read 1.99.
    m_dir.write("less.xml", "<inAppPurchases><inAppPurchase productId=\"1\" iosProductId=\"coins.small\" "
                            "price=\"1.99\" currency=\"USD\"/></inAppPurchases>");
    // Changes what StoreKit offers, not the list the game was created with, so the store still
    // expects both products.
    StoreKit::getInstance().loadCatalogue(m_dir.file("less.xml").c_str());
    store->update(IOSInAppPurchaseImpl::FetchIntervalSeconds * 1000.0f);
    StoreKit::getInstance().waitUntilIdle();
    // An incomplete answer is dropped as a whole, including the product it does contain.
    EXPECT_STREQ(store->getPrice(1), "USD 0.99");
    EXPECT_STREQ(store->getPrice(2), "EUR 4.99");
    // Only an hour has passed, well within the 10440 s lifetime, so the old information still
    // counts as valid.
    EXPECT_TRUE(store->areProductsValid());
}

// Outside judges of "ppc.bin": every record's check value is the head of md5sum over its
// first eight bytes and the program's constant, and the records ascend by product number.
TEST_F(IOSInAppPurchaseImplTest, PendingRecordsMatchMd5sumAndXxd)
{
    if (!test::haveTool("md5sum") || !test::haveTool("xxd"))
        GTEST_SKIP() << "md5sum or xxd missing";
    // The numbers are listed out of order, and 300 and 70000 need more than one byte, so both the
    // sorting and the byte order of the records are put to the test.
    m_dir.write("many.xml", "<inAppPurchases>"
                            "<inAppPurchase productId=\"300\" iosProductId=\"coins.c\"/>"
                            "<inAppPurchase productId=\"5\" iosProductId=\"coins.a\"/>"
                            "<inAppPurchase productId=\"70000\" iosProductId=\"coins.d\"/>"
                            "<inAppPurchase productId=\"42\" iosProductId=\"coins.b\"/>"
                            "</inAppPurchases>");
    auto store = IOSInAppPurchaseImpl::create(m_dir.file("many.xml").c_str(), m_dir.base().c_str(), true);
    ASSERT_TRUE(store);
    StoreKit::getInstance().waitUntilIdle();
    store->update(16.0f);
    for (uint32_t product : {70000u, 300u, 5u, 300u, 42u, 300u}) {
        store->startPurchase(product, nullptr, nullptr);
        // An update after each start settles the purchase; without it the next start would be
        // refused as already in progress and the count would fall short.
        store->update(16.0f);
    }
    const std::string bytes = test::readFile(ppc());
    // Six purchases but four different products, and 12 bytes for each record: repeated purchases
    // of 300 raise a count instead of adding records.
    ASSERT_EQ(bytes.size(), 4u * 12u);
    // -p prints bare hex digits and -c 12 puts one record on each line. Of the 24 digits, 0 to 7
    // are the product, 8 to 15 the count and 16 to 23 the check value.
    const std::string hex = test::runCommand("xxd -p -c 12 '" + ppc() + "'");
    std::istringstream lines(hex);
    std::string line;
    std::vector<uint32_t> products;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.size(), 24u) << line;
        uint32_t product = 0;
        // Puts the number together from its highest byte down. For 70000 the line begins 70110100,
        // read as 00, 01, 11, 70, which gives 0x11170.
        for (int i = 3; i >= 0; --i)
            product = product << 8 | static_cast<uint32_t>(std::stoul(line.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16));
        products.push_back(product);
        const size_t index = products.size() - 1;
        const std::string input = m_dir.file("record" + std::to_string(index));
        // The eight bytes are taken from the file itself, so md5sum judges exactly what the store
        // wrote and not a value rebuilt by the test.
        test::writeFile(input, bytes.substr(index * 12, 8) + "braxen-pending-coins-2020");
        const std::string sum = test::runCommand("md5sum '" + input + "'");
        // md5sum prints the digest first, in lower-case hex like xxd, so its first eight digits
        // can be compared directly with the four check bytes.
        EXPECT_EQ(sum.substr(0, 8), line.substr(16, 8)) << product;
    }
    EXPECT_EQ(products, (std::vector<uint32_t>{5, 42, 300, 70000}));
    EXPECT_EQ(store->getPendingProductCount(300), 3u);
}

// Keeps the fixture unchanged and only gives the threaded test a suite name of its own for gtest
// filters.
class IOSInAppPurchaseThreads : public IOSInAppPurchaseImplTest
{
};

// The store answers product requests on its thread while the game updates, buys, reads
// prices and grants: every purchase is answered once and the counts add up.
TEST_F(IOSInAppPurchaseThreads, TheStoreAnswersWhileTheGameBuys)
{
    auto store = loadedShop();
    ASSERT_TRUE(store);
    store->update(16.0f);
    Reports reports;
    uint32_t bought = 0;
    int starts = 0;
    // Every payment rewrites two flushed files: a few dozen frames.
    for (int i = 0; i < 40; ++i) {
        // A whole hour each frame: a new product request every time.
        store->update(IOSInAppPurchaseImpl::FetchIntervalSeconds * 1000.0f);
        // Counts the frames in which both texts of product 1 could be read while requests were
        // being answered. It has nothing to do with the number of purchases.
        if (store->getPrice(1) != nullptr && store->getDescription(1) != nullptr)
            ++bought;
        // Alternates between products 1 and 2. A start may go through or be refused at once;
        // either way it has to produce exactly one answer.
        store->startPurchase(1 + static_cast<uint32_t>(i % 2), &Reports::record, &reports);
        ++starts;
        // Every third frame grants a unit if one is listed. The check matters because early frames
        // may have none, and index 0 would then name no entry.
        if (i % 3 == 0 && store->getNumPendingPurchases() > 0)
            store->finishPendingPurchase(0);
    }
    StoreKit::getInstance().waitUntilIdle();
    // The last purchase started in the loop still needs an update to be answered; without it the
    // number of answers could be one short.
    store->update(16.0f);
    EXPECT_EQ(static_cast<int>(reports.calls.size()), starts);
    EXPECT_GT(bought, 0u);
    // Two views of the same data have to agree: the units summed over all products and the length
    // of the pending list, whatever mix of purchases and grants the loop produced.
    uint32_t pending = 0;
    for (const auto& [product, count] : store->getPendingProductCounts())
        pending += count;
    EXPECT_EQ(static_cast<int32_t>(pending), store->getNumPendingPurchases());
}
