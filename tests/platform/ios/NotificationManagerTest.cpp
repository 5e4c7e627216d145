/*
 * Feeds the notification manager XML, first as text handed to parseDocument(), then over HTTP from
 * a loopback server, and compares what it keeps with what it shows. item() and document() build
 * the XML; visibleTitles() reads back the list as a caller sees it after filtering, while
 * getNotifications() gives the whole parsed list. The download tests go through start(), wait for
 * isLoaded() and then read. They lower the time-outs of the one shared session, so the fixture
 * puts the defaults back after each test.
 */
#include "base/thread/Thread.h"
#include "platform/ios/NotificationManager.h"
#include "platform/linux/foundation/NSURLSession.h"

#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
// A null isUpdate leaves the attribute out altogether, which is a different input from "false".
// The five child elements are filled in because an item lacking one of them is dropped by the
// parser.
std::string item(const char* productId, const char* version, const char* isUpdate, const char* title)
{
    std::string t = "<notification productId=\"" + std::string(productId) + "\" version=\"" + version + "\"";
    if (isUpdate != nullptr)
        t += std::string(" isUpdate=\"") + isUpdate + "\"";
    return t + "><title>" + title + "</title><message>m</message><url>u</url><image>i</image><date>d</date>" +
           "</notification>";
}

std::string document(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<notifications>" + items + "</notifications>\n";
}

std::vector<std::string> visibleTitles(NotificationManager& manager)
{
    std::vector<std::string> titles;
    const int32_t n = manager.getNumOfNotifications();
    for (int32_t i = 0; i < n; ++i) {
        std::string title, message, url, image, date;
        manager.getNotification(i, title, message, url, image, date);
        titles.push_back(title);
    }
    return titles;
}

TEST(NotificationManagerTest, FiltersDecideWhichNewsAndUpdatesShow)
{
    const std::string items = item("1a2b", "1.0.0.0", "false", "news 1a2b") +
                              item("1a2b", "1.3.0.0", "TRUE", "update 1.3") +
                              item("1a2b", "1.2.0.0", "true", "update 1.2") + item("77", "9.0.0.0", nullptr, "news 77") +
                              item("88", "2.0.0.0", "true", "update 88");
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> filters;
        std::vector<std::string> visible;
    };
    const Case cases[] = {
        {{}, {"news 1a2b", "news 77"}},
        {{{"1a2b", "1.2.0.0"}}, {"update 1.3", "news 77"}},
        {{{"1a2b", "1.2.0.0"}, {"1A2B", "1.0.0.0"}}, {"update 1.3", "news 77"}}, // the first stays
        {{{"0", "1.0.0.0"}, {"zz", "1.0.0.0"}}, {"news 1a2b", "news 77"}},       // no filter
        {{{"88", "1.9.0.0"}}, {"news 1a2b", "news 77", "update 88"}},
    };
    for (const Case& c : cases) {
        NotificationManager manager;
        // data() and size() come from two separate but equal temporaries, which live until the end
        // of this statement. The text is gone by the time titles are read, so the manager must
        // hold its own copies.
        ASSERT_TRUE(manager.parseDocument(document(items).data(), document(items).size()));
        for (const auto& [id, version] : c.filters)
            manager.addNotificationFilter(id, version);
        EXPECT_EQ(c.visible, visibleTitles(manager));
    }

    NotificationManager manager;
    ASSERT_TRUE(manager.parseDocument(document(items).data(), document(items).size()));
    ASSERT_EQ(5u, manager.getNotifications().size());
    EXPECT_EQ(0x2020000u, manager.getNotifications()[2].version);
    // The id text is read as hexadecimal, so "1a2b" becomes 0x1a2b.
    EXPECT_EQ(0x1a2bu, manager.getNotifications()[2].productId);
    // Index 2 is valid in the parsed list of five but not among the two visible items. The preset
    // texts reveal whether an index out of range leaves the caller's strings alone.
    std::string title = "t", message = "m0", url = "u0", image = "i0", date = "d0";
    manager.getNotification(2, title, message, url, image, date); // past the two visible ones
    EXPECT_EQ("t", title);
    EXPECT_EQ("d0", date);
}

TEST(NotificationManagerTest, ItemsMissingAValueAreSkippedAndIsUpdateMayBeMissing)
{
    const std::string full = "<title>t</title><message>m</message><url>u</url><image>i</image><date>d</date>";
    const char* const missing[] = {"title", "message", "url", "image", "date"};
    // Eight items go in: this complete one, two lacking an attribute and five lacking one child
    // element each. Just this first one may come out, and without isUpdate it counts as news.
    std::string items = "<notification productId=\"1\" version=\"1.0\">" + full + "</notification>";
    items += "<notification version=\"1.0\">" + full + "</notification>";
    items += "<notification productId=\"1\">" + full + "</notification>";
    for (const char* name : missing) {
        std::string body = full;
        const std::string open = std::string("<") + name + ">";
        // The closing tag is one character longer than the opening one, hence the + 1. For title
        // the opening tag is at 0 and the closing tag at 8, so 8 + 7 + 1 - 0 = 16 characters go,
        // the length of "<title>t</title>".
        body.erase(body.find(open), body.find(std::string("</") + name + ">") + open.size() + 1 - body.find(open));
        items += "<notification productId=\"1\" version=\"1.0\">" + body + "</notification>";
    }
    NotificationManager manager;
    ASSERT_TRUE(manager.parseDocument(document(items).data(), document(items).size()));
    ASSERT_EQ(1u, manager.getNotifications().size());
    EXPECT_FALSE(manager.getNotifications()[0].isUpdate);
    EXPECT_EQ(1, manager.getNumOfNotifications());
}

// Downloads against a loopback server, with the session's time-outs lowered.
class NotificationDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override { NSURLSession::sharedSession().setTimeouts(2000, 3000); }
    void TearDown() override
    {
        m_server.stop();
        NSURLSession::sharedSession().setTimeouts(NSURLSession::DefaultConnectTimeoutMs,
                                                  NSURLSession::DefaultRequestTimeoutMs);
    }
    // Polls every 5 ms and gives up after 10 seconds, well beyond the 3000 ms request time-out, so
    // a load that never ends fails the test instead of hanging it.
    static bool waitLoaded(NotificationManager& manager)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!manager.isLoaded()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    test::LoopbackHttpServer m_server;
};

TEST_F(NotificationDownloadTest, TheListArrivesOnItsThreadAndReadsEmptyUntilLoaded)
{
    m_server.route("/news.xml", {200, document(item("5", "1.0.0.0", "false", "hello")), 300, true, false});
    NotificationManager manager;
    NotificationManager::setReferer("http://www.example.invalid/");
    manager.start(m_server.url("/news.xml").c_str());
    ASSERT_NE(nullptr, manager.getThread());
    EXPECT_EQ("BRAXEN NotificationManager", manager.getThread()->getName());
    EXPECT_EQ(2, manager.getThread()->getPriorityLevel());
    EXPECT_EQ(524288u, NotificationManager::ThreadStackSize);
    // Still downloading: the list is the thread's.
    EXPECT_EQ(0, manager.getNumOfNotifications());
    std::string title = "untouched", message, url, image, date;
    manager.getNotification(0, title, message, url, image, date);
    EXPECT_EQ("untouched", title);

    ASSERT_TRUE(waitLoaded(manager));
    // Once the list is loaded the manager has let go of its thread, so a pointer from getThread()
    // must not be kept across the wait.
    EXPECT_EQ(nullptr, manager.getThread());
    EXPECT_EQ(1, manager.getNumOfNotifications());
    manager.getNotification(0, title, message, url, image, date);
    EXPECT_EQ("hello", title);
    const auto requests = m_server.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_TRUE(requests[0].has("User-Agent: BRAXEN Engine"));
    EXPECT_TRUE(requests[0].has("Referer: http://www.example.invalid/"));
    // The referer is static and would outlive this manager, going out with the requests of later
    // tests.
    NotificationManager::setReferer("");
}

TEST_F(NotificationDownloadTest, FailuresGiveAnEmptyLoadedListAndDisabledStaysUnloaded)
{
    m_server.route("/broken.xml", {200, "<notifications><notification>", 0, true, false});
    // The first path has no route on the server, the second delivers XML that breaks off. Both
    // must end as loaded with an empty list, so a caller waiting for isLoaded() gets on after a
    // failure too.
    for (const char* path : {"/missing.xml", "/broken.xml"}) {
        test::LogCapture log;
        NotificationManager manager;
        manager.start(m_server.url(path).c_str());
        ASSERT_TRUE(waitLoaded(manager)) << path;
        EXPECT_EQ(0, manager.getNumOfNotifications()) << path;
        EXPECT_TRUE(manager.getNotifications().empty()) << path;
        // The log line is expected for the document that arrived but could not be parsed, and must
        // be absent for the missing one.
        EXPECT_EQ(std::string(path) == "/broken.xml", log.contains("notifications URL")) << path;
    }

    NotificationManager disabled;
    disabled.setEnabled(false);
    disabled.start(m_server.url("/missing.xml").c_str());
    EXPECT_EQ(nullptr, disabled.getThread());
    EXPECT_FALSE(disabled.isLoaded());
    EXPECT_EQ(0, disabled.getNumOfNotifications());
    // One request for each of the two paths above; the disabled manager sent none.
    EXPECT_EQ(2u, m_server.requests().size());
}

TEST_F(NotificationDownloadTest, DestructionDuringAHeldDownloadEndsWithinTheTimeOut)
{
    m_server.route("/held.xml", {200, "", 0, true, true});
    const auto start = std::chrono::steady_clock::now();
    {
        NotificationManager manager;
        manager.start(m_server.url("/held.xml").c_str());
        // Gives the download time to get under way, so that the destructor at the end of this
        // block meets a request in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Six seconds is twice the request time-out set in SetUp(), which leaves room for a slow
    // machine while still catching a destructor that waits without limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}
} // namespace
