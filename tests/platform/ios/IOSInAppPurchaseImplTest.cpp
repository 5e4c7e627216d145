#include "platform/ios/IOSInAppPurchaseImpl.h"

#include "base/io/MD5Util.h"
#include "platform/linux/storekit/StoreKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
const char* const Products = "<inAppPurchases>"
                             "<inAppPurchase productId=\"1\" iosProductId=\"coins.small\" price=\"0.99\"/>"
                             "<inAppPurchase productId=\"2\" iosProductId=\"coins.big\" price=\"4.99\"/>"
                             "<inAppPurchase productId=\"3\"/>"
                             "</inAppPurchases>";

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
    const std::string head = u32(product) + u32(count);
    const std::string input = head + "braxen-pending-coins-2020";
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::computeDigest(reinterpret_cast<const uint8_t*>(input.data()), static_cast<uint32_t>(input.size()),
                           digest);
    return head + std::string(reinterpret_cast<const char*>(digest), 4);
}

struct Reports
{
    std::vector<std::pair<int32_t, uint32_t>> calls;
    static void record(InAppPurchaseBase::ErrorCode error, uint32_t product, void* self)
    {
        static_cast<Reports*>(self)->calls.emplace_back(error, product);
    }
};

class IOSInAppPurchaseImplTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        StoreKit::getInstance().reset();
        m_dir.write("products.xml", Products);
    }
    void TearDown() override { StoreKit::getInstance().reset(); }

    std::unique_ptr<IOSInAppPurchaseImpl> create()
    {
        return IOSInAppPurchaseImpl::create(m_dir.file("products.xml").c_str(), m_dir.base().c_str(), true);
    }
    std::string ppc() const { return m_dir.file("ppc.bin"); }

protected:
    // The product list is read through the file manager.
    test::ServedFolder m_dir;
};
} // namespace

TEST_F(IOSInAppPurchaseImplTest, PendingCountsSurviveARestartAndDamagedRecordsAreDropped)
{
    // Product 2 twice, a damaged record for 1, a repeated 2 (the first wins), a trailing byte.
    std::string damaged = record(1, 5);
    damaged[9] ^= 0x40;
    test::writeFile(ppc(), record(2, 2) + damaged + record(2, 7) + std::string(1, '\x01'));
    auto store = create();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->getPendingProductCount(2), 2u);
    EXPECT_EQ(store->getPendingProductCount(1), 0u);
    // Not in the list until the products are loaded.
    EXPECT_EQ(store->getNumPendingPurchases(), 0);
    store->update(16.0f);
    ASSERT_TRUE(store->isLoaded());
    EXPECT_EQ(store->getNumPendingPurchases(), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(0), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(1), 2);
    EXPECT_EQ(store->getPendingPurchaseProductId(2), -1);

    store->finishPendingPurchase(0);
    EXPECT_EQ(test::readFile(ppc()), record(2, 1));
    store->finishPendingPurchase(0);
    EXPECT_FALSE(std::filesystem::exists(ppc()));
    EXPECT_EQ(store->getNumPendingPurchases(), 0);
}

TEST_F(IOSInAppPurchaseImplTest, EveryPurchaseIsAnsweredOnceWithItsOutcome)
{
    auto store = create();
    ASSERT_TRUE(store);
    Reports reports;
    store->startPurchase(1, &Reports::record, &reports);
    ASSERT_EQ(reports.calls.size(), 1u); // products not loaded yet
    EXPECT_EQ(reports.calls[0].first, InAppPurchaseBase::ERROR_NETWORK_UNAVAILABLE);
    store->update(16.0f);
    EXPECT_STREQ(store->getPrice(1), "0.99");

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
        StoreKit::getInstance().setOutcome(c.state, c.error);
        store->startPurchase(1, &Reports::record, &reports);
        store->startPurchase(2, &Reports::record, &reports);
        ASSERT_EQ(reports.calls.size(), 1u);
        EXPECT_EQ(reports.calls[0].first, InAppPurchaseBase::ERROR_PURCHASE_IN_PROGRESS);
        EXPECT_EQ(reports.calls[0].second, 2u);
        store->update(16.0f);
        store->update(16.0f);
        ASSERT_EQ(reports.calls.size(), 2u) << c.state;
        EXPECT_EQ(reports.calls[1].first, c.expected) << c.state << " " << c.error;
        EXPECT_EQ(reports.calls[1].second, 1u);
        EXPECT_EQ(store->getPendingProductCount(1), c.pendingAfter);
    }
    EXPECT_EQ(test::readFile(ppc()), record(1, 2));

    // A deferred payment answers "cancelled" and keeps the purchase running.
    reports.calls.clear();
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
