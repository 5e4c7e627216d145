/*
 * Exercises IOSAchievements against the linux GameCenter and a cache file in a temporary folder,
 * and IOSInAppPurchase without a store. An unlock is recorded in the cache file and reported to
 * GameCenter; update() counts a timer down, fetches the service's list while the player is signed
 * in, and a later update compares that list with the cache. GameCenter and PlatformLog are shared
 * by the whole process, so the tests clear them before counting entries. Order matters: the cache
 * file has to exist before the object is made, init() has to supply the list before unlock()
 * succeeds, and waitUntilIdle() has to run before the service's answers are checked.
 */
#include "platform/ios/IOSAchievements.h"
#include "platform/ios/IOSInAppPurchase.h"
#include "platform/linux/foundation/PlatformLog.h"
#include "platform/linux/gamekit/GameCenter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Three of the five entries exercise the parser's skipping rules, so only ids 1 and 2 can be
// unlocked with this list.
const char* const List = "<achievements>"
                         "<achievement id=\"1\" iosId=\"com.sample.first\"/>"
                         "<achievement id=\"2\" iosId=\"com.sample.second\"/>"
                         "<achievement id=\"3\"/>"                               // no identifier: skipped
                         "<achievement iosId=\"com.sample.noid\"/>"              // no id: skipped
                         "<achievement id=\"1\" iosId=\"com.sample.again\"/>"    // repeated id: the first stays
                         "</achievements>";

// Builds the expected cache contents by hand: four bytes for each id, lowest byte first, with no
// header or separator. ids({2, 1}) gives 02 00 00 00 01 00 00 00, so both the byte order and the
// unlock order are pinned down.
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
    // The folder has to outlive both objects below, since the second one reads the file the first
    // one wrote.
    test::TempDir profile;
    const std::string profilePath = profile.path() + "/";
    // Id 2 was unlocked before; a trailing half id (a torn write) is ignored and cut off, so
    // that later ids stay aligned.
    test::writeFile(profile.file("achievements.dat"), ids({2}) + std::string("\x07\x00", 2));
    // The service is a singleton, so reports left by an earlier test would spoil the count of two
    // further down.
    GameCenter::getInstance().clearReports();
    IOSAchievements achievements(profilePath.c_str());
    EXPECT_TRUE(achievements.getAchievement(2));
    EXPECT_FALSE(achievements.getAchievement(7));
    // Id 2 is already in the cache, yet unlock() refuses it: without a list there is no identifier
    // to report it under. Reading with getAchievement() needs no list.
    EXPECT_FALSE(achievements.unlock(2)); // not initialised yet
    EXPECT_FALSE(achievements.areAvailable());
    EXPECT_TRUE(achievements.hasNativeGUI());
    EXPECT_FALSE(achievements.getHaveChanged());

    achievements.init(List);
    EXPECT_TRUE(achievements.areAvailable());
    EXPECT_TRUE(achievements.unlock(1));
    EXPECT_TRUE(achievements.getAchievement(1));
    // The file held six bytes, 02 00 00 00 07 00. Had the two stray bytes stayed, id 1 would start
    // at offset 6 and read back wrongly; the expected eight bytes show that it starts at offset 4.
    EXPECT_EQ(test::readFile(profile.file("achievements.dat")), ids({2, 1}));
    // Again: nothing written, reported again.
    EXPECT_TRUE(achievements.unlock(1));
    // Id 3 does stand in the XML, but its entry has no iosId, so it is refused just like the
    // unknown id 9.
    EXPECT_FALSE(achievements.unlock(3)); // not in the list
    EXPECT_FALSE(achievements.unlock(9));
    // Eight bytes are two ids: neither the repeated unlock nor the two refused ones added a
    // record.
    EXPECT_EQ(test::readFile(profile.file("achievements.dat")).size(), 8u);
    const auto& reports = GameCenter::getInstance().getReports();
    // Both reports come from the two unlock(1) calls; the refused ids 3 and 9 sent nothing. The
    // identifier checked next also shows that the repeated entry for id 1 did not replace the
    // first.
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
    // Two logs are watched here: this one captures the engine's messages, while PlatformLog holds
    // the platform's. The parse failure has to appear in the second only.
    test::LogCapture log;
    PlatformLog::clear();
    // The folder does not exist, so there is no cache to read and none can be written.
    // Construction still has to succeed.
    IOSAchievements achievements("/nonexistent-folder/for/sure/");
    achievements.init("<achievements><achievement");
    EXPECT_FALSE(achievements.areAvailable());
    EXPECT_TRUE(log.infos.empty()) << "the platform's log, not the engine's";
    // This is a copy taken before the next init() calls, so the count of one belongs to the
    // malformed list alone.
    const std::vector<PlatformLog::Entry> entries = PlatformLog::getEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Failed to parse achievement XML file");
    achievements.init(nullptr);
    EXPECT_FALSE(achievements.areAvailable());
    // The list is valid this time, which leaves the failing write as the reason for the refusal
    // below.
    achievements.init(List);
    EXPECT_FALSE(achievements.unlock(1)); // the cache cannot be written
    // A failed write must not leave the id unlocked in memory, or the game would show an
    // achievement that is gone after a restart.
    EXPECT_FALSE(achievements.getAchievement(1));
}

TEST(IOSInAppPurchaseTest, WithoutAStoreEveryPurchaseFailsAtOnce)
{
    // The null second argument leaves the object without a store behind it. Its queries then give
    // neutral answers: not loaded, zero pending, null price and description.
    IOSInAppPurchase purchase("Sample Farm", nullptr);
    PlatformLog::clear();
    EXPECT_FALSE(purchase.init("products.xml"));
    const std::vector<PlatformLog::Entry> entries = PlatformLog::getEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Failed to load inAppPurchase XML file");
    EXPECT_FALSE(purchase.isLoaded());
    EXPECT_EQ(purchase.getNumPendingPurchases(), 0);
    EXPECT_EQ(purchase.getPrice(1), nullptr);
    EXPECT_EQ(purchase.getDescription(1), nullptr);
    // Reached by the callback through its void pointer, because a lambda that is passed as a plain
    // function pointer cannot capture.
    struct Result
    {
        int calls = 0;
        // Starts as ERROR_OK so that the ERROR_FAILED expected below can only have been set by the
        // callback.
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
    // No update() ran in between, so the answer came from inside startPurchase() itself.
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.error, IOSInAppPurchase::ERROR_FAILED);
    EXPECT_EQ(result.product, 5u);
    // A null callback is accepted; the call only has to return.
    purchase.startPurchase(6, nullptr, nullptr);
}

namespace
{
// Unlike the list above, every id from 1 to 3 has an identifier here, so each of them can be
// unlocked, reported and matched with the service.
const char* const Known = "<achievements>"
                          "<achievement id=\"1\" iosId=\"com.sample.first\"/>"
                          "<achievement id=\"2\" iosId=\"com.sample.second\"/>"
                          "<achievement id=\"3\" iosId=\"com.sample.third\"/>"
                          "</achievements>";

// Returns the texts in logged order as a copy, so that a test can compare the whole log at once.
// An extra or missing line then fails as well as a wrong one.
std::vector<std::string> platformLines()
{
    std::vector<std::string> lines;
    for (const PlatformLog::Entry& entry : PlatformLog::getEntries())
        lines.push_back(entry.text);
    return lines;
}

// An achievement as the service stores it once unlocked: the full 100 percent under the platform's
// identifier, not under the game's numeric id.
GameCenter::Achievement held(const char* identifier)
{
    GameCenter::Achievement achievement;
    achievement.identifier = identifier;
    achievement.percentComplete = 100.0;
    return achievement;
}

// A profile folder, the game service reset, the platform log empty.
class IOSAchievementsSyncTest : public ::testing::Test
{
public:
    // The service and the log outlive each test. Resetting the service here and again in
    // TearDown() keeps a sign-in, an error setting or a report from leaking into the next test.
    void SetUp() override
    {
        GameCenter::getInstance().reset();
        PlatformLog::clear();
    }
    void TearDown() override { GameCenter::getInstance().reset(); }

    // The cache is written before create() because the constructor reads it. An empty list writes
    // no file, which leaves whatever the folder already holds: a second make({}) in the same test
    // reads the first object's cache.
    std::unique_ptr<IOSAchievements> make(std::initializer_list<uint32_t> cached)
    {
        if (cached.size() != 0)
            test::writeFile(cache(), ids(cached));
        auto achievements = IOSAchievements::create(profile().c_str());
        achievements->init(Known);
        return achievements;
    }
    // One frame, and the service's answers to it.
    static void frame(IOSAchievements& achievements, float ms = 16.0f)
    {
        // A fetch started by this update is answered by the time waitUntilIdle() returns, but the
        // comparison belongs to the next update. A full round of fetching and comparing therefore
        // takes two calls of frame().
        achievements.update(ms);
        GameCenter::getInstance().waitUntilIdle();
    }
    std::string profile() const { return m_profile.path() + "/"; }
    std::string cache() const { return m_profile.file("achievements.dat"); }

protected:
    test::TempDir m_profile;
};
} // namespace

// Signing in with a sign-in view presents it; with or without one the first signed-in update
// fetches, and the next compares: what only the service holds is added to the cache, what
// only the cache holds is reported again, in ascending id order.
TEST_F(IOSAchievementsSyncTest, TheFirstSignedInUpdateFetchesAndReconciles)
{
    GameCenter& service = GameCenter::getInstance();
    // Id 1 is only in the cache, id 2 only at the service and id 3 in both. The third entry set
    // below belongs to no listed achievement and has to be ignored.
    auto achievements = make({3, 1});
    service.setServiceAchievements({held("com.sample.second"), held("com.sample.third"), held("com.other.game")});
    // Ten hours in one update, far beyond the interval, so only the missing sign-in can be what
    // holds the fetch back.
    frame(*achievements, 10.0f * 3600.0f * 1000.0f);
    EXPECT_TRUE(service.getReports().empty()) << "signed out: no fetch, no comparison";
    EXPECT_EQ(test::readFile(cache()), ids({3, 1}));

    // Only the address matters: the service records the pointer it was given as the presented view
    // controller.
    int signInView = 0;
    service.signIn(&signInView);
    EXPECT_EQ(service.getPresentedViewControllers(), std::vector<void*>{&signInView});
    // Signing in sets the timer to zero, so the next update fetches however short its frame is.
    EXPECT_EQ(achievements->getSyncTimer(), 0.0f);
    frame(*achievements);
    EXPECT_FALSE(achievements->isFetchInProgress());
    // Exactly the full interval: the timer restarts when the fetch begins, and the 16 ms of that
    // frame are not taken off.
    EXPECT_EQ(achievements->getSyncTimer(), IOSAchievements::SyncIntervalSeconds);
    // The answer has arrived but has not been compared yet, so nothing is logged until the
    // following frame.
    EXPECT_TRUE(platformLines().empty());
    frame(*achievements);
    // The cache holds 3 before 1, yet the lines come in ascending id order. Id 3 is known to both
    // sides and gives no line.
    EXPECT_EQ(platformLines(), (std::vector<std::string>{
                                   "Achievement 1 was unlocked locally but not remotely, resubmitting",
                                   "Achievement 2 was unlocked remotely but not locally, updating local cache"}));
    EXPECT_EQ(test::readFile(cache()), ids({3, 1, 2})) << "the remote one appended";
    EXPECT_TRUE(achievements->getAchievement(2));
    const std::vector<GameCenter::AchievementReport> reports = service.getReports();
    // Only id 1 was sent. Id 2 came from the service, so reporting it back would be pointless
    // traffic.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].identifier, "com.sample.first");

    // Compared once per fetch; the next hour's fetch finds both sides equal.
    PlatformLog::clear();
    frame(*achievements);
    // The two short frames since the fetch took about 0.03 s off the timer, so a whole interval
    // more brings it below zero and starts the second fetch. The frame after it runs the
    // comparison.
    frame(*achievements, IOSAchievements::SyncIntervalSeconds * 1000.0f);
    frame(*achievements);
    EXPECT_TRUE(platformLines().empty());
    EXPECT_EQ(service.getReports().size(), 1u);

    // Without a view controller nothing is presented; the fetch still comes at once.
    service.signOut();
    auto again = make({});
    service.signIn();
    // The one entry is still the view from the first sign-in; signing in without a view added
    // none.
    EXPECT_EQ(service.getPresentedViewControllers().size(), 1u);
    EXPECT_EQ(again->getSyncTimer(), 0.0f);
}

TEST_F(IOSAchievementsSyncTest, ASignInErrorIsLoggedAndNothingElse)
{
    GameCenter& service = GameCenter::getInstance();
    auto achievements = make({1});
    service.failSignIn("The user canceled the sign-in.");
    EXPECT_EQ(platformLines(),
              std::vector<std::string>{"Game center authentification error: The user canceled the sign-in."});
    // The timer still stands at its full starting value: only a successful sign-in sets it to
    // zero.
    EXPECT_EQ(achievements->getSyncTimer(), IOSAchievements::SyncIntervalSeconds);
    EXPECT_FALSE(service.isLocalPlayerAuthenticated());
    EXPECT_TRUE(service.getPresentedViewControllers().empty());
    // Two hours are twice the interval. The log stays at its one line, so id 1, held only locally,
    // is not resubmitted either.
    frame(*achievements, 2.0f * 3600.0f * 1000.0f);
    EXPECT_FALSE(achievements->isFetchInProgress());
    EXPECT_EQ(platformLines().size(), 1u);
}

// The service's failures: a failed fetch leaves the remote list empty, so the comparison
// after it reports every local unlock again; a failed report is logged.
TEST_F(IOSAchievementsSyncTest, FailedFetchesAndReportsAreLogged)
{
    GameCenter& service = GameCenter::getInstance();
    // The service really holds both ids. They are resubmitted below only because the failed fetch
    // leaves the comparison with an empty remote list.
    service.setServiceAchievements({held("com.sample.first"), held("com.sample.second")});
    auto achievements = make({1, 2});
    service.signIn();
    service.setLoadError("The Internet connection appears to be offline.");
    frame(*achievements);
    frame(*achievements);
    EXPECT_EQ(platformLines(),
              (std::vector<std::string>{"Error in fetching online achievements: The Internet connection appears to be offline.",
                                        "Achievement 1 was unlocked locally but not remotely, resubmitting",
                                        "Achievement 2 was unlocked locally but not remotely, resubmitting"}));
    EXPECT_EQ(service.getReports().size(), 2u);
    // A tolerance is needed here because the second frame already took 0.016 s off the restarted
    // timer, leaving about 3599.984.
    EXPECT_NEAR(achievements->getSyncTimer(), IOSAchievements::SyncIntervalSeconds, 0.1f) << "the hour again";

    PlatformLog::clear();
    service.setLoadError("");
    service.setReportError("The operation couldn't be completed.");
    // unlock() returns true before the service has answered. The refusal arrives later and is only
    // logged, so the return value says that the id was recorded, not that the service accepted it.
    EXPECT_TRUE(achievements->unlock(3));
    service.waitUntilIdle();
    EXPECT_EQ(platformLines(),
              std::vector<std::string>{"Error in reporting achievement: The operation couldn't be completed."});
    EXPECT_EQ(test::readFile(cache()), ids({1, 2, 3})) << "recorded whatever the service answers";
}

// Signed out, unlocks are still recorded and reported (the service rejects them); no fetch
// runs however long the game plays. Signed in, a fetch comes at most once an hour.
TEST_F(IOSAchievementsSyncTest, FetchesComeAtMostHourly)
{
    GameCenter& service = GameCenter::getInstance();
    auto achievements = make({});
    // With every load failing, each fetch leaves one line in the log, which makes fetches
    // countable. The signed-out hours below leave no such line.
    service.setLoadError("offline");
    for (int i = 0; i < 4; ++i)
        frame(*achievements, 3600.0f * 1000.0f);
    EXPECT_TRUE(achievements->unlock(1));
    service.waitUntilIdle();
    EXPECT_EQ(test::readFile(cache()), ids({1}));
    EXPECT_EQ(service.getReports().size(), 1u);
    EXPECT_EQ(platformLines(),
              std::vector<std::string>{std::string("Error in reporting achievement: ") + GameCenter::NotSignedInError});

    PlatformLog::clear();
    service.signIn();
    // Counts only lines that begin with the fetch error; rfind with position 0 is a prefix test.
    // The log also fills with resubmission lines for id 1, which must not be counted.
    auto fetches = [] {
        size_t count = 0;
        for (const std::string& line : platformLines())
            count += line.rfind("Error in fetching online achievements", 0) == 0 ? 1 : 0;
        return count;
    };
    frame(*achievements);
    EXPECT_EQ(fetches(), 1u) << "at once after the sign-in";
    // Each step is 1000 s and the interval is 3600 s. The fetch after the sign-in is the first;
    // the second comes in step 4, at 4000 s. The timer restarts there, so the third is due at 7600
    // s and comes in step 8.
    const size_t expected[] = {1, 1, 1, 2, 2, 2, 2, 3};
    for (size_t step = 0; step < std::size(expected); ++step) {
        frame(*achievements, 1000.0f * 1000.0f);
        EXPECT_EQ(fetches(), expected[step]) << "after " << (step + 1) * 1000 << " s";
    }
}

// Outside judge of "achievements.dat": od reads it as the unlocked ids in unlock order, also
// after a list replaced by one that does not parse (the maps empty, nothing more unlocks).
TEST_F(IOSAchievementsSyncTest, TheCacheReadsAsTheUnlockedIdsWithOd)
{
    if (!test::haveTool("od"))
        GTEST_SKIP() << "od missing";
    auto achievements = make({});
    // Id 3 appears twice. Both calls return true, but the file gets three ids while the service
    // gets four reports.
    for (uint32_t id : {3u, 1u, 3u, 2u})
        EXPECT_TRUE(achievements->unlock(id));
    achievements->init("<achievements>");
    EXPECT_TRUE(achievements->areAvailable()) << "a list that does not parse leaves the flag";
    EXPECT_FALSE(achievements->unlock(1)) << "the maps are empty";
    // -An drops the offset column and -tu4 prints unsigned four-byte numbers in the machine's own
    // byte order, so the result matches the file on a little-endian machine.
    std::istringstream words(test::runCommand("od -An -tu4 '" + cache() + "'"));
    std::vector<uint32_t> read;
    for (uint32_t id = 0; words >> id;)
        read.push_back(id);
    EXPECT_EQ(read, (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(GameCenter::getInstance().getReports().size(), 4u) << "a repeated unlock reports again";
}

// Adds nothing to the fixture; the separate suite name lets the threaded test be selected on its
// own with a gtest filter.
class IOSAchievementsThreads : public IOSAchievementsSyncTest
{
};

// The service completes reports and loads on its thread while the game unlocks, updates and
// compares.
TEST_F(IOSAchievementsThreads, TheServiceAnswersWhileTheGameUnlocks)
{
    GameCenter& service = GameCenter::getInstance();
    service.setServiceAchievements({held("com.sample.second")});
    auto achievements = make({});
    service.signIn();
    for (int i = 0; i < 300; ++i) {
        // A whole interval in each update makes a fetch due again and again, which keeps answers
        // arriving while the calls below run.
        achievements->update(IOSAchievements::SyncIntervalSeconds * 1000.0f);
        // Unlocks happen at i = 0, 50, 100, 150, 200 and 250 and give ids 1, 2, 3, 1, 2, 3. For i
        // = 100, 100 / 50 is 2, 2 % 3 is 2, and the id is 3.
        if (i % 50 == 0)
            achievements->unlock(1 + static_cast<uint32_t>(i / 50) % 3);
        achievements->synchronize();
        // The result is ignored because it depends on whether the service's answer has already
        // been compared; the call is there to read while the other thread works.
        achievements->getAchievement(2);
    }
    service.waitUntilIdle();
    // After the queue has drained, one frame makes a last fetch and the next one compares it, so
    // the checks below do not depend on how the threads interleaved.
    frame(*achievements, IOSAchievements::SyncIntervalSeconds * 1000.0f);
    frame(*achievements);
    for (uint32_t id : {1u, 2u, 3u})
        EXPECT_TRUE(achievements->getAchievement(id)) << id;
    // The service started with id 2 alone. Ids 1 and 3 can only have come from accepted reports,
    // and the repeated reports created no duplicates.
    EXPECT_EQ(service.getServiceAchievements().size(), 3u);
}
