/*
 * Checks reachability refs first with flags forced through SCNetworkReachabilityTest::setFlags,
 * then with flags taken from the real interfaces of a network namespace. A change reaches the
 * callback only while a CFRunLoop that the ref is scheduled on runs a pass, and Calls records what
 * arrives there. Forced flags are shared state that outlives a test body, so the fixture clears
 * them.
 */
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"

#include "tests/support/NetworkNamespace.h"

#include <chrono>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace
{
sockaddr_in zeroAddress()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    return address;
}

struct Calls
{
    std::vector<SCNetworkReachabilityFlags> flags;
    // Static so that it converts to a plain function pointer; info must point at a Calls that is
    // still alive when a pass runs.
    static void callback(SCNetworkReachabilityRef, SCNetworkReachabilityFlags flags, void* info)
    {
        static_cast<Calls*>(info)->flags.push_back(flags);
    }
};

struct ReachabilityTest : testing::Test
{
    // Runs even after an ASSERT ends a body early, so forced flags cannot hide the real interfaces
    // from the namespace test.
    void TearDown() override { SCNetworkReachabilityTest::clearFlags(); }
};
} // namespace

TEST_F(ReachabilityTest, AddressesAndArguments)
{
    const sockaddr_in v4 = zeroAddress();
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    SCNetworkReachabilityRef ref = SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr*>(&v4));
    ASSERT_NE(ref, nullptr);
    SCNetworkReachabilityRef ref6 =
        SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr*>(&v6));
    EXPECT_NE(ref6, nullptr);
    CFRelease(ref6);
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr*>(&local)), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(nullptr, nullptr), nullptr);

    SCNetworkReachabilityFlags flags = 0;
    EXPECT_FALSE(SCNetworkReachabilityGetFlags(nullptr, &flags));
    EXPECT_FALSE(SCNetworkReachabilityGetFlags(ref, nullptr));
    EXPECT_FALSE(SCNetworkReachabilitySetCallback(nullptr, &Calls::callback, nullptr));
    EXPECT_FALSE(SCNetworkReachabilityScheduleWithRunLoop(ref, nullptr, kCFRunLoopDefaultMode));
    // The null loop above was refused, so ref is scheduled nowhere and there is nothing to remove.
    EXPECT_FALSE(SCNetworkReachabilityUnscheduleFromRunLoop(ref, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode));
    SCNetworkReachabilityTest::setFlags(0x40006);
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(ref, &flags));
    EXPECT_EQ(flags, 0x40006u);
    CFRelease(ref);
}

TEST_F(ReachabilityTest, ChangesReachTheCallbackFromARunLoopPass)
{
    CFRunLoop loop;
    Calls calls;
    const sockaddr_in address = zeroAddress();
    SCNetworkReachabilityRef ref =
        SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr*>(&address));
    SCNetworkReachabilityContext context;
    context.info = &calls;
    ASSERT_TRUE(SCNetworkReachabilitySetCallback(ref, &Calls::callback, &context));
    // Set before scheduling, so 0x2 is the value that later changes are compared with.
    SCNetworkReachabilityTest::setFlags(0x2);
    ASSERT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(ref, &loop, kCFRunLoopDefaultMode));
    EXPECT_FALSE(SCNetworkReachabilityScheduleWithRunLoop(ref, &loop, kCFRunLoopDefaultMode));

    // The flags at scheduling are no change; nothing is called outside a pass.
    loop.runPass();
    EXPECT_TRUE(calls.flags.empty());
    SCNetworkReachabilityTest::setFlags(0);
    EXPECT_TRUE(calls.flags.empty());
    // The second pass has no new change to report: had it repeated the 0, the list below would
    // hold three entries instead of {0, 0x40002}.
    loop.runPass();
    loop.runPass();
    SCNetworkReachabilityTest::setFlags(0x40002);
    loop.runPass();
    EXPECT_EQ(calls.flags, (std::vector<SCNetworkReachabilityFlags>{0, 0x40002}));

    ASSERT_TRUE(SCNetworkReachabilityUnscheduleFromRunLoop(ref, &loop, kCFRunLoopDefaultMode));
    SCNetworkReachabilityTest::setFlags(0x2);
    loop.runPass();
    EXPECT_EQ(calls.flags.size(), 2u);

    // Released while scheduled: its source leaves the loop with it.
    ASSERT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(ref, &loop, kCFRunLoopDefaultMode));
    CFRelease(ref);
    // Differs from the 0x2 in force at the second scheduling, so a source left on the loop would
    // raise the count to 3.
    SCNetworkReachabilityTest::setFlags(0);
    loop.runPass();
    EXPECT_EQ(calls.flags.size(), 2u);
}

// The kernel judges: in a namespace of its own only loopback exists, and a link brought up
// there is found by the next read of the interfaces.
TEST_F(ReachabilityTest, FlagsFollowTheInterfacesOfANetworkNamespace)
{
    // The body reports by its return value: 0 for success, 1 to 3 for the check that failed,
    // Skipped when a link cannot be set up.
    const test::netns::Outcome outcome = test::netns::run([] {
        CFRunLoop loop;
        Calls calls;
        const sockaddr_in address = zeroAddress();
        SCNetworkReachabilityRef ref =
            SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr*>(&address));
        SCNetworkReachabilityContext context;
        context.info = &calls;
        SCNetworkReachabilitySetCallback(ref, &Calls::callback, &context);
        // Starts nonzero, so that reading 0 below proves the call wrote it.
        SCNetworkReachabilityFlags flags = 1;
        if (!test::netns::ip("link set lo up"))
            return test::netns::Skipped;
        if (!SCNetworkReachabilityGetFlags(ref, &flags) || flags != 0)
            return 1;
        // Taken before scheduling, while waited is measured after the pass, so waited is never
        // shorter than the time between the two.
        const auto scheduled = std::chrono::steady_clock::now();
        SCNetworkReachabilityScheduleWithRunLoop(ref, &loop, kCFRunLoopDefaultMode);
        if (!test::netns::addRunningLink())
            return test::netns::Skipped;
        // Read at most every 2 s: not before that time has passed (a loaded machine may take
        // longer than that to add the link, and then the read is due).
        loop.runPass();
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - scheduled);
        // With the 2 s interval, a callback after 0.3 s fails here, but one after 2.5 s is
        // accepted.
        if (waited.count() < SCNetworkReachabilityTest::ReadIntervalUs && !calls.flags.empty())
            return 2;
        // Makes the next read due without sleeping. If the first pass already reported the link,
        // this one finds no change and the list still holds one entry.
        SCNetworkReachabilityTest::expireInterfaceRead();
        loop.runPass();
        if (calls.flags != std::vector<SCNetworkReachabilityFlags>{kSCNetworkReachabilityFlagsReachable})
            return 3;
        CFRelease(ref);
        return 0;
    });
    if (outcome == test::netns::Outcome::Skipped)
        GTEST_SKIP() << "no network namespace with a running link here";
    EXPECT_EQ(outcome, test::netns::Outcome::Passed);
}
