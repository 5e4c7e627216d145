// An HTTP response is whatever the server sent. The input is that response, raw: the loopback
// server answers one GET with its bytes and closes. httpGET must return (within the session's
// lowered time-out), with a status of three digits at most and a body no longer than what was
// sent.
#include "platform/ios/IosHTTPSRequest.h"
#include "platform/linux/foundation/NSURLSession.h"
#include "tests/support/LoopbackHttpServer.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static test::LoopbackHttpServer* server = [] {
        NSURLSession::sharedSession().setTimeouts(2000, 3000);
        return new test::LoopbackHttpServer();
    }();
    server->setRawResponse(std::string(reinterpret_cast<const char*>(data), size));
    IosHTTPSRequest request;
    request.init();
    std::string body = "untouched";
    int32_t status = -1;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = request.httpGET(server->url("/fuzz").c_str(), body, nullptr, nullptr, &status);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(8))
        abort();
    if (status < 0 || status > 999)
        abort();
    if (ok ? body.size() > size : body != "untouched")
        abort();
    return 0;
}
