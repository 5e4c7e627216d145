#include "platform/ios/IOSAchievements.h"
#include "platform/ios/IOSInAppPurchase.h"
#include "platform/linux/foundation/PlatformLog.h"
#include "platform/linux/gamekit/GameCenter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char* const List = "<achievements>"
                         "<achievement id=\"1\" iosId=\"com.sample.first\"/>"
                         "<achievement id=\"2\" iosId=\"com.sample.second\"/>"
                         "<achievement id=\"3\"/>"                               // no identifier: skipped
                         "<achievement iosId=\"com.sample.noid\"/>"              // no id: skipped
                         "<achievement id=\"1\" iosId=\"com.sample.again\"/>"    // repeated id: the first stays
                         "</achievements>";

std::string ids(std::initializer_list<uint32_t> values)
{
    std::string bytes;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}
} // namespace

TEST(IOSAchievementsTest, TheCacheIsReadAtConstructionAndUnlocksAppendOnce)
{
    test::TempDir profile;
    const std::string profilePath = profile.path() + "/";
    // Id 2 was unlocked before; a trailing half id (a torn write) is ignored and cut off, so
    // that later ids stay aligned.
    test::writeFile(profile.file("achievements.dat"), ids({2}) + std::string("\x07\x00", 2));
    GameCenter::getInstance().clearReports();
    IOSAchievements achievements(profilePath.c_str());
    EXPECT_TRUE(achievements.getAchievement(2));
    EXPECT_FALSE(achievements.getAchievement(7));
    EXPECT_FALSE(achievements.unlock(2)); // not initialised yet
    EXPECT_FALSE(achievements.areAvailable());
    EXPECT_TRUE(achievements.hasNativeGUI());
    EXPECT_FALSE(achievements.getHaveChanged());

    achievements.init(List);
    EXPECT_TRUE(achievements.areAvailable());
    EXPECT_TRUE(achievements.unlock(1));
    EXPECT_TRUE(achievements.getAchievement(1));
    EXPECT_EQ(test::readFile(profile.file("achievements.dat")), ids({2, 1}));
    // Again: nothing written, reported again.
    EXPECT_TRUE(achievements.unlock(1));
    EXPECT_FALSE(achievements.unlock(3)); // not in the list
    EXPECT_FALSE(achievements.unlock(9));
    EXPECT_EQ(test::readFile(profile.file("achievements.dat")).size(), 8u);
    const auto& reports = GameCenter::getInstance().getReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].identifier, "com.sample.first");
    EXPECT_EQ(reports[0].percentComplete, 100.0);
    EXPECT_TRUE(reports[0].showsCompletionBanner);
    achievements.update(16.0f);

    // A new object reads what the first one wrote.
    IOSAchievements later(profilePath.c_str());
    EXPECT_TRUE(later.getAchievement(1));
    EXPECT_TRUE(later.getAchievement(2));
}

TEST(IOSAchievementsTest, ABadListOrAnUnwritableCacheFails)
{
    test::LogCapture log;
    PlatformLog::clear();
    IOSAchievements achievements("/nonexistent-folder/for/sure/");
    achievements.init("<achievements><achievement");
    EXPECT_FALSE(achievements.areAvailable());
    EXPECT_TRUE(log.infos.empty()) << "the platform's log, not the engine's";
    const std::vector<PlatformLog::Entry> entries = PlatformLog::getEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Failed to parse achievement XML file");
    achievements.init(nullptr);
    EXPECT_FALSE(achievements.areAvailable());
    achievements.init(List);
    EXPECT_FALSE(achievements.unlock(1)); // the cache cannot be written
    EXPECT_FALSE(achievements.getAchievement(1));
}

TEST(IOSInAppPurchaseTest, WithoutAStoreEveryPurchaseFailsAtOnce)
{
    IOSInAppPurchase purchase("Sample Farm", nullptr);
    EXPECT_FALSE(purchase.init("products.xml"));
    EXPECT_FALSE(purchase.isLoaded());
    EXPECT_EQ(purchase.getNumPendingPurchases(), 0);
    EXPECT_EQ(purchase.getPrice(1), nullptr);
    EXPECT_EQ(purchase.getDescription(1), nullptr);
    struct Result
    {
        int calls = 0;
        IOSInAppPurchase::ErrorCode error = IOSInAppPurchase::ERROR_OK;
        uint32_t product = 0;
    } result;
    purchase.startPurchase(
        5,
        [](IOSInAppPurchase::ErrorCode error, uint32_t product, void* report) {
            Result* r = static_cast<Result*>(report);
            ++r->calls;
            r->error = error;
            r->product = product;
        },
        &result);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.error, IOSInAppPurchase::ERROR_FAILED);
    EXPECT_EQ(result.product, 5u);
    purchase.startPurchase(6, nullptr, nullptr);
}
