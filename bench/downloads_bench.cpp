// Downloads and the news list. 100 downloads of 64 KB from a loopback server through the web
// resource manager (requestResource, then getResource polled until every body is there),
// against 4 threads of bare libcurl easy handles fetching the same URLs; the parse of a
// 1000-item notifications document into the manager's list, against tinyxml2 walking the
// same document and reading the same values.

#include "bench/BenchCheck.h"
#include "platform/ios/NotificationManager.h"
#include "platform/ios/WebResourceManager.h"
#include "tests/support/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <tinyxml2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The byte checks compare body[0], a plain char on the curl side, with i as an int. Where char is
// signed, a count above 128 would turn index 128 into -128, and a correct body would count as
// wrong.
constexpr int Downloads = 100;
constexpr size_t BodySize = 65536;
constexpr int NewsItems = 1000;

// Both download benchmarks share this server and the round counter, so neither repeats a URL the
// other has already fetched.
struct Served
{
    Served()
    {
        for (int i = 0; i < Downloads; ++i) {
            // The fill letter repeats after 26 routes, so bodies 0 and 26 are both filled with
            // 'a'. The index written into the first byte is what tells them apart.
            std::string body(BodySize, static_cast<char>('a' + i % 26));
            body[0] = static_cast<char>(i);
            server.route("/r" + std::to_string(i), {200, body, 0, true, false});
        }
    }
    test::LoopbackHttpServer server;
    uint64_t round = 0;
};

// Built on the first call, which the benchmarks make before their timed loops, so setting up the
// routes is not measured.
Served& served()
{
    static Served s;
    return s;
}

void BM_WebResourceManager100Downloads(benchmark::State& state)
{
    Served& s = served();
    WebResourceManager web;
    size_t bytes = 0;
    for (auto _ : state) {
        // Query strings make every round's URLs new, so each round downloads them again.
        const std::string suffix = "?round=" + std::to_string(s.round++);
        std::vector<std::string> urls;
        for (int i = 0; i < Downloads; ++i) {
            urls.push_back(s.server.url("/r" + std::to_string(i)) + suffix);
            web.requestResource(urls.back());
        }
        // Reset in each round, so the check after the loop judges the last round alone.
        bytes = 0;
        for (int i = 0; i < Downloads; ++i) {
            uint32_t size = 0;
            const uint8_t* body = nullptr;
            // A failed download never arrives: give up after a while (the check then fails).
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The resource is polled before the clock is read, so a body that is already there is
            // taken without a sleep. The limit of 20 seconds applies to each download, not to the
            // round.
            while ((body = web.getResource(urls[i], size)) == nullptr && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // A wrong first byte adds one to the sum: one swapped body gives 6553601 instead of
            // 6553600, and the check fails. A body that never came leaves the sum short.
            if (body != nullptr)
                bytes += size + (body[0] == i ? 0 : 1);
        }
        // Release and flush are inside the timed loop, so their cost is part of the manager's
        // result.
        for (const std::string& url : urls)
            web.releaseResource(url);
        web.flushCache();
    }
    benchCheck(state, bytes == Downloads * BodySize, "the manager's bodies differ from what was served");
}
// Wall time is needed because this thread mostly sleeps between polls, which CPU time would not
// show.
BENCHMARK(BM_WebResourceManager100Downloads)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the full
// byte count makes it abort the transfer.
size_t appendBody(char* bytes, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(bytes, size * count);
    return size * count;
}

void BM_CurlThreads100Downloads(benchmark::State& state)
{
    Served& s = served();
    // Done before any thread starts, so that the threads' curl_easy_init calls need not do the
    // global setup themselves.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atomic<size_t> bytes{0};
    for (auto _ : state) {
        const std::string suffix = "?round=" + std::to_string(s.round++);
        bytes = 0;
        // Hands out the indices: each fetch-and-add claims one route for one thread. The counter
        // ends at 104, as each of the 4 threads draws one index past the end before it stops.
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i; (i = next++) < Downloads;) {
                    // A new handle for each download, so no connection is kept from one to the
                    // next.
                    CURL* curl = curl_easy_init();
                    std::string body;
                    const std::string url = s.server.url("/r" + std::to_string(i)) + suffix;
                    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                    // Keeps libcurl from using signals, which act on the whole process and do not
                    // suit several threads.
                    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
                    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
                    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
                    if (curl_easy_perform(curl) == CURLE_OK && !body.empty())
                        bytes += body.size() + (body[0] == i ? 0 : 1);
                    curl_easy_cleanup(curl);
                }
            });
        }
        // The lambdas hold references to next and suffix, so the threads must end before the
        // round's locals do. The joins also make the sum final.
        for (std::thread& t : threads)
            t.join();
    }
    benchCheck(state, bytes == Downloads * BodySize, "curl's bodies differ from what was served");
}
BENCHMARK(BM_CurlThreads100Downloads)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& newsDocument()
{
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<notifications>\n";
        for (int i = 0; i < NewsItems; ++i) {
            t += "  <notification productId=\"" + std::to_string(1000 + i % 50) + "\" version=\"1." +
                 std::to_string(i % 7) + ".0.0\" isUpdate=\"" + (i % 3 == 0 ? "true" : "false") + "\">\n";
            t += "    <title>News item " + std::to_string(i) + "</title>\n";
            t += "    <message>A message of some length about the item, as the news carry them.</message>\n";
            t += "    <url>https://www.example.invalid/news/" + std::to_string(i) + "</url>\n";
            t += "    <image>https://www.example.invalid/news/" + std::to_string(i) + ".png</image>\n";
            t += "    <date>2026-12-" + std::to_string(1 + i % 28) + "</date>\n  </notification>\n";
        }
        return t + "</notifications>\n";
    }();
    return text;
}

// Every text of every item, summed into one length: both sides read the same values.
size_t tinyXmlWalk(const std::string& text)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return 0;
    size_t total = 0;
    for (const tinyxml2::XMLElement* n = doc.RootElement()->FirstChildElement("notification"); n != nullptr;
         n = n->NextSiblingElement("notification")) {
        // Attribute and GetText return null for what is missing, and strlen does not take null, so
        // newsDocument must write all eight values for every item.
        for (const char* attribute : {"productId", "version", "isUpdate"})
            total += std::strlen(n->Attribute(attribute));
        for (const char* child : {"title", "message", "url", "image", "date"})
            total += std::strlen(n->FirstChildElement(child)->GetText());
    }
    return total;
}

size_t managerTotal(const NotificationManager& manager)
{
    size_t total = 0;
    for (const NotificationManager::Notification& n : manager.getNotifications())
        total += n.title.size() + n.message.size() + n.url.size() + n.image.size() + n.date.size();
    return total;
}

void BM_NotificationParse1000(benchmark::State& state)
{
    const std::string& text = newsDocument();
    size_t items = 0;
    size_t total = 0;
    for (auto _ : state) {
        // A new manager for each pass starts with an empty list; building and destroying it is
        // timed too.
        NotificationManager manager;
        manager.parseDocument(text.data(), text.size());
        items = manager.getNotifications().size();
        total = managerTotal(manager);
    }
    // The attributes' texts are not kept as texts: compare the element texts alone.
    size_t elementTexts = tinyXmlWalk(text);
    {
        tinyxml2::XMLDocument doc;
        doc.Parse(text.data(), text.size());
        for (const auto* n = doc.RootElement()->FirstChildElement(); n != nullptr; n = n->NextSiblingElement())
            for (const char* attribute : {"productId", "version", "isUpdate"})
                elementTexts -= std::strlen(n->Attribute(attribute));
    }
    benchCheck(state, items == NewsItems && total == elementTexts, "the manager's list differs from tinyxml2's walk");
}
BENCHMARK(BM_NotificationParse1000)->Unit(benchmark::kMillisecond);

void BM_TinyXmlWalkNews1000(benchmark::State& state)
{
    const std::string& text = newsDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(tinyXmlWalk(text));
}
BENCHMARK(BM_TinyXmlWalkNews1000)->Unit(benchmark::kMillisecond);
} // namespace
