/*
 * Checks how NetworkReachability derives its state from flags or real interfaces and when it tells
 * its listeners, and pins down what the store and statistics classes return. getState() answers at
 * once, while listeners are called only from a pass of the main run loop that finds a change.
 * Flags set through SCNetworkReachabilityTest are shared by all tests, so the fixture clears them;
 * the namespace test depends on that, since it needs the state to come from the kernel.
 */
#include "platform/ios/NetworkReachability.h"
#include "platform/ios/StatsUtil.h"
#include "platform/ios/StoreUtil.h"
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"

#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Collects the states one listener is told. The static function fits the callback type, and the
// object itself travels as the void pointer given at registration.
struct Heard
{
    std::vector<int32_t> states;
    static void listener(NetworkReachability::State state, void* heard)
    {
        static_cast<Heard*>(heard)->states.push_back(state);
    }
};

struct NetworkReachabilityTest : testing::Test
{
    void TearDown() override { SCNetworkReachabilityTest::clearFlags(); }
};
} // namespace

TEST_F(NetworkReachabilityTest, StateFromTheFlags)
{
    struct Case
    {
        uint32_t flags;
        int32_t state;
    };
    // Without 0x2 the state is 0, as the last row shows. 0x2 with 0x4 counts as reachable only if
    // 0x8 or 0x20 is set as well, and 0x10 takes that back to 0.
    const Case cases[] = {
        {0, 0},
        {0x2, 1},
        {0x2 | 0x40000 | 0x4, 2}, // cellular even when a connection is required
        {0x2 | 0x4 | 0x20, 1},
        {0x2 | 0x4 | 0x20 | 0x10, 0},
        {0x2 | 0x4 | 0x8, 1},
        {0x2 | 0x4, 0},
        {0x40000, 0},
    };
    // One object serves all rows without a run-loop pass, so getState() has to look at the flags
    // on each call.
    NetworkReachability network;
    for (const Case& c : cases) {
        SCNetworkReachabilityTest::setFlags(c.flags);
        EXPECT_EQ(network.getState(), c.state) << std::hex << c.flags;
    }
}

TEST_F(NetworkReachabilityTest, ChangesReachListenersFromTheMainRunLoop)
{
    SCNetworkReachabilityTest::setFlags(0x2);
    // Declared outside the block so that they outlive the network object and can show that nothing
    // arrives after its destruction.
    Heard first, second;
    {
        NetworkReachability network;
        struct Adder
        {
            NetworkReachability* network;
            Heard* first;
            Heard* second;
            bool added = false;
        } adder{&network, &first, &second};
        network.addListener(&Heard::listener, &first);
        // A null callback must be accepted and passed over when a change is delivered.
        network.addListener(nullptr, &first);
        // Adds the second listener inside the first change's callbacks: it hears the next.
        network.addListener(
            [](NetworkReachability::State, void* data) {
                Adder& a = *static_cast<Adder*>(data);
                // The callback runs again on the second change; without the guard it would
                // register the second listener twice.
                if (!a.added)
                    a.network->addListener(&Heard::listener, a.second);
                a.added = true;
            },
            &adder);

        // Nothing has changed since construction, so this pass is silent: registering does not
        // report the current state.
        CFRunLoopGetMain()->runPass();
        EXPECT_TRUE(first.states.empty());
        // 0x40000 and 0x2 together, which gives state 2.
        SCNetworkReachabilityTest::setFlags(0x40002);
        CFRunLoopGetMain()->runPass();
        EXPECT_EQ(first.states, std::vector<int32_t>{2});
        EXPECT_TRUE(second.states.empty());
        SCNetworkReachabilityTest::setFlags(0x2 | 0x4);
        CFRunLoopGetMain()->runPass();
        EXPECT_EQ(first.states, (std::vector<int32_t>{2, 0}));
        EXPECT_EQ(second.states, std::vector<int32_t>{0});
    }
    // Destroyed: unscheduled, so a later pass reaches nobody.
    SCNetworkReachabilityTest::setFlags(0x2);
    CFRunLoopGetMain()->runPass();
    EXPECT_EQ(first.states.size(), 2u);
}

// The kernel judges: only loopback up gives 0; a link brought up in the namespace is
// reported by a run-loop pass as 1 to the listeners.
TEST_F(NetworkReachabilityTest, StateFollowsTheInterfacesOfANetworkNamespace)
{
    // The result tells which check failed: 1 is the state before the link, 2 the state after it, 3
    // what the listener heard. A namespace or link that cannot be set up counts as skipped, not
    // failed.
    const test::netns::Outcome outcome = test::netns::run([] {
        if (!test::netns::ip("link set lo up"))
            return test::netns::Skipped;
        NetworkReachability network;
        Heard heard;
        network.addListener(&Heard::listener, &heard);
        if (network.getState() != NetworkReachability::NotReachable)
            return 1;
        if (!test::netns::addRunningLink())
            return test::netns::Skipped;
        if (network.getState() != NetworkReachability::ReachableWithoutCellular)
            return 2;
        SCNetworkReachabilityTest::expireInterfaceRead();
        CFRunLoopGetMain()->runPass();
        // Exactly one call is expected, so neither registering nor the getState() calls above may
        // notify.
        return heard.states == std::vector<int32_t>{1} ? 0 : 3;
    });
    if (outcome == test::netns::Outcome::Skipped)
        GTEST_SKIP() << "no network namespace with a running link here";
    EXPECT_EQ(outcome, test::netns::Outcome::Passed);
}

TEST(StoreAndStatsStubsTest, ProductsAndStatistics)
{
    StoreUtil::init();
    struct Case
    {
        int32_t index;
        const char* symbolText;
        const char* codeText;
        float price;
    };
    // Prices are the index times 15.2, so index 3 gives 45.60. The escaped bytes are the euro sign
    // in UTF-8; for CHF both texts are the same.
    const Case cases[] = {
        {0, "$ 0.00", "USD 0.00", 0.0f},
        {1, "\xE2\x82\xAC 15.20", "EUR 15.20", 15.2f},
        {3, "CHF 45.60", "CHF 45.60", 45.6f},
        {5, "\xE2\x82\xAC 76.00", "EUR 76.00", 76.0f},
    };
    for (const Case& c : cases) {
        const StoreProduct* product = StoreUtil::getProduct(c.index);
        // Stops the test on null, since the following lines read through the pointer.
        ASSERT_NE(product, nullptr) << c.index;
        EXPECT_EQ(product->id, std::to_string(c.index));
        EXPECT_EQ(product->name, "Product " + std::to_string(c.index));
        EXPECT_EQ(product->description, "Description " + std::to_string(c.index));
        EXPECT_EQ(product->imageFilename, "data/placeables/store_greenhouse01.png");
        EXPECT_EQ(product->priceText, c.symbolText);
        EXPECT_EQ(product->fallbackPriceText, c.codeText);
        EXPECT_EQ(product->price, c.price);
    }
    // Index 5 is the last product; an index past either end gives null.
    EXPECT_EQ(StoreUtil::getProduct(6), nullptr);
    EXPECT_EQ(StoreUtil::getProduct(-1), nullptr);

    StatsUtil::init();
    EXPECT_EQ(StatsUtil::getIndex("distance"), 0);
    StatsUtil::set(0, 12.5f);
    // The 12.5 set above is not kept: reading gives 0, in line with statistics being reported as
    // unavailable.
    EXPECT_EQ(StatsUtil::get(0), 0.0f);
    EXPECT_FALSE(StatsUtil::areAvailable());
    StatsUtil::shutdown();
}
