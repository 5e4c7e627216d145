#include "platform/ios/IosHTTPSRequest.h"
#include "platform/linux/foundation/NSURLSession.h"
#include "platform/linux/foundation/PlatformLog.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
// Requests against a loopback server, with the session's time-outs lowered.
class IosHTTPSRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NSURLSession::sharedSession().setTimeouts(2000, 1500);
        PlatformLog::clear();
        ASSERT_TRUE(m_request.init());
        m_server.route("/hello", {200, "hello body", 0, true, false});
        m_server.route("/missing", {404, "no such page", 0, true, false});
        m_server.route("/empty", {204, "", 0, true, false});
        m_server.route("/hang", {200, "never sent", 0, true, true});
        m_server.route("/big", {200, bigBody(), 0, true, false});
    }
    void TearDown() override
    {
        m_server.stop();
        NSURLSession::sharedSession().setTimeouts(NSURLSession::DefaultConnectTimeoutMs,
                                                  NSURLSession::DefaultRequestTimeoutMs);
    }
    static std::string bigBody()
    {
        std::string body;
        for (int i = 0; i < 1000; ++i)
            body += static_cast<char>('a' + i % 26);
        return body;
    }
    static bool logged(const std::string& text)
    {
        for (const PlatformLog::Entry& e : PlatformLog::getEntries())
            if (e.text == text)
                return true;
        return false;
    }
    static bool loggedPrefix(const std::string& prefix)
    {
        for (const PlatformLog::Entry& e : PlatformLog::getEntries())
            if (e.text.compare(0, prefix.size(), prefix) == 0 && e.text.size() > prefix.size())
                return true;
        return false;
    }

    test::LoopbackHttpServer m_server;
    IosHTTPSRequest m_request;
};

TEST_F(IosHTTPSRequestTest, StatusesDecideSuccessAndFailuresKeepTheBody)
{
    struct Case
    {
        const char* path;
        bool ok;
        int32_t status;
        const char* body; // after the call, starting from "before"
    };
    const Case cases[] = {
        {"/hello", true, 200, "hello body"},
        {"/missing", false, 404, "before"},
        {"/empty", true, 204, ""},
        {"/unknown", false, 404, "before"},
    };
    for (const Case& c : cases) {
        std::string body = "before";
        int32_t status = -1;
        EXPECT_EQ(c.ok, m_request.httpGET(m_server.url(c.path).c_str(), body, nullptr, nullptr, &status)) << c.path;
        EXPECT_EQ(c.status, status) << c.path;
        EXPECT_EQ(c.body, body) << c.path;
    }
    EXPECT_TRUE(logged("IosHTTPSRequest::httpGET : HTTP status code: 404"));
}

TEST_F(IosHTTPSRequestTest, HeaderLinesCarryRangeUserAgentAndRefererOnlyWhenSet)
{
    std::string body;
    const uint64_t range[2] = {0, 99};
    ASSERT_TRUE(m_request.httpGET(m_server.url("/big").c_str(), body, range));
    EXPECT_EQ(bigBody().substr(0, 100), body);
    m_request.setReferer("http://www.example.invalid/");
    ASSERT_TRUE(m_request.httpGET(m_server.url("/hello").c_str(), body));

    const auto requests = m_server.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("GET /big HTTP/1.1", requests[0].lines[0]);
    EXPECT_TRUE(requests[0].has("Range: bytes=0-99"));
    EXPECT_TRUE(requests[0].has("User-Agent: BRAXEN Engine"));
    EXPECT_FALSE(requests[0].hasField("Referer"));
    EXPECT_FALSE(requests[1].hasField("Range"));
    EXPECT_TRUE(requests[1].has("Referer: http://www.example.invalid/"));
    EXPECT_TRUE(requests[1].has("User-Agent: BRAXEN Engine"));
}

TEST_F(IosHTTPSRequestTest, PostDataAndHeaderStoresAreRefusedWithoutConnecting)
{
    std::string body = "kept";
    const char post[] = "a=1";
    std::map<std::string, std::string> headers;
    EXPECT_FALSE(m_request.httpGET(m_server.url("/hello").c_str(), body, nullptr, post));
    EXPECT_FALSE(m_request.httpGET(m_server.url("/hello").c_str(), body, nullptr, nullptr, nullptr, &headers));
    EXPECT_EQ("kept", body);
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_TRUE(logged("IosHTTPSRequest::httpGET : pOptPostData != NULL not implemented."));
    EXPECT_TRUE(logged("IosHTTPSRequest::httpGET : pOptReturnHeaders != NULL not implemented."));
}

TEST_F(IosHTTPSRequestTest, AClosedPortAndASilentHostFailWithTheSessionsError)
{
    // A port that was just free: nobody listens on it.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t port = ntohs(address.sin_port);
    ::close(probe);

    std::string body = "kept";
    int32_t status = -1;
    EXPECT_FALSE(m_request.httpGET(("http://127.0.0.1:" + std::to_string(port) + "/x").c_str(), body, nullptr,
                                   nullptr, &status));
    EXPECT_EQ(0, status);
    EXPECT_TRUE(loggedPrefix("IosHTTPSRequest::httpGET : error: "));

    PlatformLog::clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_request.httpGET(m_server.url("/hang").c_str(), body));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
    EXPECT_LT(waited, std::chrono::milliseconds(10000));
    EXPECT_EQ("kept", body);
    EXPECT_TRUE(loggedPrefix("IosHTTPSRequest::httpGET : error: "));
}

TEST_F(IosHTTPSRequestTest, AStatusOutsideThreeDigitsIsAFailedRequest)
{
    // Status lines curl reads as a number of more or fewer than three digits.
    for (const char* raw : {"HTTP/2 1100. O\r\n\r\nbody until close", "HTTP/1.1 1100 OK\r\n\r\nbody",
                            "HTTP/1.1 099 Low\r\n\r\nbody"}) {
        m_server.setRawResponse(raw);
        PlatformLog::clear();
        std::string body = "kept";
        int32_t status = -1;
        EXPECT_FALSE(m_request.httpGET(m_server.url("/raw").c_str(), body, nullptr, nullptr, &status)) << raw;
        EXPECT_GE(status, 0) << raw;
        EXPECT_LE(status, 999) << raw;
        EXPECT_EQ("kept", body) << raw;
        EXPECT_TRUE(loggedPrefix("IosHTTPSRequest::httpGET : error: ")) << raw;
    }
}

TEST_F(IosHTTPSRequestTest, ABodyOf4GiBOrMoreIsRefusedWhole)
{
    std::string body = "kept";
    const char byte = 'x';
    // The length is checked before a byte is read.
    EXPECT_FALSE(IosHTTPSRequest::takeBody(NSData{&byte, uint64_t(1) << 32}, body));
    EXPECT_EQ("kept", body);
    EXPECT_TRUE(IosHTTPSRequest::takeBody(NSData{&byte, 1}, body));
    EXPECT_EQ("x", body);
}

// The command-line curl as an independent client of the same server.
TEST_F(IosHTTPSRequestTest, CurlFetchesTheSameBodiesStatusesAndSlices)
{
    if (!test::haveTool("curl"))
        GTEST_SKIP() << "curl not installed";
    const uint64_t range[2] = {0, 99};
    for (const char* path : {"/hello", "/missing", "/big", "/empty"}) {
        for (bool ranged : {false, true}) {
            std::string body;
            int32_t status = 0;
            const bool ok = m_request.httpGET(m_server.url(path).c_str(), body, ranged ? range : nullptr, nullptr, &status);
            int code = 0;
            const std::string curl = test::runCommand(std::string("curl -s -A 'BRAXEN Engine'") + (ranged ? " -r 0-99" : "") +
                                                          " -w '\\n%{http_code}' '" + m_server.url(path) + "'",
                                                      &code);
            const size_t cut = curl.rfind('\n');
            ASSERT_NE(std::string::npos, cut);
            EXPECT_EQ(std::to_string(status), curl.substr(cut + 1)) << path;
            if (ok) {
                EXPECT_EQ(body, curl.substr(0, cut)) << path;
            }
        }
    }
    const auto requests = m_server.requests();
    ASSERT_EQ(16u, requests.size());
    for (size_t i = 0; i < requests.size(); i += 2) {
        // Engine and curl alternate: the same Range and User-Agent lines.
        EXPECT_TRUE(requests[i].has("User-Agent: BRAXEN Engine"));
        EXPECT_TRUE(requests[i + 1].has("User-Agent: BRAXEN Engine"));
        EXPECT_EQ(requests[i].has("Range: bytes=0-99"), requests[i + 1].has("Range: bytes=0-99"));
    }
}
// HTTPS: openssl's own server on loopback with a certificate made here, trusted through the
// session's certificate-authority setting, serves a file the request reads whole.
TEST_F(IosHTTPSRequestTest, HttpsFromOpensslsServerWithATrustedCertificate)
{
    if (!test::haveTool("openssl"))
        GTEST_SKIP() << "openssl not installed";
    test::TempDir dir;
    int status = 0;
    test::runCommand("cd '" + dir.path() +
                         "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=127.0.0.1"
                         " -addext subjectAltName=IP:127.0.0.1 -days 1 >/dev/null 2>&1",
                     &status);
    ASSERT_EQ(0, status);
    std::string body;
    for (int i = 0; i < 3000; ++i)
        body += static_cast<char>('A' + i % 23);
    test::writeFile(dir.file("served.txt"), body);

    // A port that was just free.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    ::close(probe);
    const std::string pid = test::runCommand("cd '" + dir.path() + "' && (openssl s_server -WWW -quiet -accept 127.0.0.1:" +
                                             port + " -cert cert.pem -key key.pem >/dev/null 2>&1 & echo $!)");
    ASSERT_FALSE(pid.empty());

    NSURLSession::sharedSession().setCertificateAuthorityFile(dir.file("cert.pem"));
    const std::string url = "https://127.0.0.1:" + port + "/served.txt";
    std::string received;
    bool ok = false;
    // The server needs a moment to listen.
    for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
        ok = m_request.httpGET(url.c_str(), received);
        if (!ok)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    NSURLSession::sharedSession().setCertificateAuthorityFile("");
    // Without the trusted certificate the same server is refused.
    std::string refused = "kept";
    const bool untrusted = m_request.httpGET(url.c_str(), refused);
    test::runCommand("kill " + pid);
    EXPECT_TRUE(ok);
    EXPECT_EQ(body, received);
    EXPECT_FALSE(untrusted);
    EXPECT_EQ("kept", refused);
}
} // namespace
