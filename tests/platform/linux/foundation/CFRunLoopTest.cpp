#include "platform/linux/foundation/CFRunLoop.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct RunLoopTest : testing::Test
{
    CFRunLoop loop;
    std::string ran;
    int a = 0, b = 0, c = 0;
};
} // namespace

TEST_F(RunLoopTest, DefaultModeSourcesRunOncePerPassInOrder)
{
    EXPECT_EQ(CFRunLoopGetCurrent(), CFRunLoopGetMain());
    loop.addSource(&a, kCFRunLoopDefaultMode, [&] { ran += 'a'; });
    loop.addSource(&b, "otherMode", [&] { ran += 'b'; });
    loop.addSource(&c, kCFRunLoopDefaultMode, [&] { ran += 'c'; });
    // The same owner and mode again replaces the earlier source, at the end.
    loop.addSource(&a, kCFRunLoopDefaultMode, [&] { ran += 'A'; });
    loop.runPass();
    loop.runPass();
    EXPECT_EQ(ran, "cAcA");
    EXPECT_TRUE(loop.hasSource(&b, "otherMode"));
    loop.removeSource(&a, kCFRunLoopDefaultMode);
    EXPECT_FALSE(loop.hasSource(&a, kCFRunLoopDefaultMode));
    ran.clear();
    loop.runPass();
    EXPECT_EQ(ran, "c");
}

TEST_F(RunLoopTest, SourcesChangedDuringAPass)
{
    // a removes c before its turn and adds b, which waits for the next pass; c removes
    // itself when it runs.
    loop.addSource(&a, kCFRunLoopDefaultMode, [&] {
        ran += 'a';
        if (ran == "a") {
            loop.removeSource(&c, kCFRunLoopDefaultMode);
            loop.addSource(&b, kCFRunLoopDefaultMode, [&] {
                ran += 'b';
                loop.removeSource(&b, kCFRunLoopDefaultMode);
            });
        }
    });
    loop.addSource(&c, kCFRunLoopDefaultMode, [&] { ran += 'c'; });
    loop.runPass();
    EXPECT_EQ(ran, "a");
    loop.runPass();
    loop.runPass();
    EXPECT_EQ(ran, "aaba");
}
