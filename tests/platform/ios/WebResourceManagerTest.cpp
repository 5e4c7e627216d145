/*
 * Reference counting and flushing are checked on the shared WebResourceManager instance, with
 * bodies handed in through completeResource instead of being served. An entry goes from requested
 * to completed to released, and a flush then removes it. Both tests use the same instance, so each
 * ends by releasing and flushing its own URLs.
 */
#include "platform/ios/WebResourceManager.h"

#include <gtest/gtest.h>

TEST(WebResourceManagerTest, ReferencesPerUrlKeepTheBodyThatArrived)
{
    WebResourceManager& web = WebResourceManager::getInstance();
    const std::string url = "http://127.0.0.1:9/a.png";
    // A value other than zero, to show that a miss resets the size.
    uint32_t size = 7;
    EXPECT_EQ(web.getResource(url, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(web.completeResource(url, {1, 2, 3})); // nobody asked for it

    web.requestResource(url);
    web.requestResource(url);
    EXPECT_EQ(web.getReferenceCount(url), 2u);
    EXPECT_EQ(web.getResource(url, size), nullptr); // not arrived yet
    ASSERT_TRUE(web.completeResource(url, {1, 2, 3}));
    const uint8_t* body = web.getResource(url, size);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(body[2], 3);

    web.releaseResource(url);
    EXPECT_NE(web.getResource(url, size), nullptr); // one reference left
    web.releaseResource(url);
    EXPECT_EQ(web.getReferenceCount(url), 0u);
    // Unreferenced, it stays cached until a flush (or the cache passing its limit).
    EXPECT_NE(web.getResource(url, size), nullptr);
    // An extra release must not wrap the unsigned count below zero.
    web.releaseResource(url); // past zero: nothing
    EXPECT_EQ(web.getReferenceCount(url), 0u);
    web.flushCache();
    EXPECT_EQ(web.getResource(url, size), nullptr);
    EXPECT_FALSE(web.isCached(url));
}

TEST(WebResourceManagerTest, AFlushKeepsReferencedAndUnfinishedDownloads)
{
    WebResourceManager& web = WebResourceManager::getInstance();
    const std::string done = "http://127.0.0.1:9/done.png";
    const std::string pending = "http://127.0.0.1:9/pending.png";
    web.requestResource(done);
    web.requestResource(pending);
    ASSERT_TRUE(web.completeResource(done, {9}));
    // At this point one entry is finished but referenced and the other is still awaited, so
    // neither may go.
    web.flushCache();
    uint32_t size = 0;
    ASSERT_NE(web.getResource(done, size), nullptr);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(web.getReferenceCount(pending), 1u);
    EXPECT_TRUE(web.completeResource(pending, {1, 2})); // still awaited
    web.releaseResource(done);
    web.releaseResource(pending);
    // Now both are finished and unreferenced, and the same call removes them.
    web.flushCache();
    EXPECT_EQ(web.getResource(done, size), nullptr);
    EXPECT_EQ(web.getResource(pending, size), nullptr);
}
