/*
 * Runs one HTTP request on the shared URL session and blocks the calling thread until it has
 * finished. httpGET turns away the unsupported options and passes the rest to send, which builds
 * the request and starts the data task. The completion handler stores its outcome in a Completion
 * under its mutex and signals. send then wakes and copies the status and, on success, the body out
 * to the caller.
 */
#include "platform/ios/IosHTTPSRequest.h"

#include "platform/linux/foundation/NSURLSession.h"
#include "platform/linux/foundation/PlatformLog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

bool IosHTTPSRequest::init()
{
    m_userAgent = "BRAXEN Engine";
    m_referer.clear();
    return true;
}

bool IosHTTPSRequest::httpGET(const char* url, std::string& body, const uint64_t* range, const void* postData,
                              int32_t* status, std::map<std::string, std::string>* returnHeaders)
{
    // Both refusals return before send runs, so the caller's status is left unwritten, not zeroed.
    if (postData != nullptr) {
        NSLog("IosHTTPSRequest::httpGET : pOptPostData != NULL not implemented.");
        return false;
    }
    if (returnHeaders != nullptr) {
        NSLog("IosHTTPSRequest::httpGET : pOptReturnHeaders != NULL not implemented.");
        return false;
    }
    return send(url, "GET", body, range, status);
}

bool IosHTTPSRequest::takeBody(const NSData& data, std::string& body)
{
    if (data.length > UINT32_MAX)
        return false;
    body.assign(data.bytes, static_cast<size_t>(data.length));
    return true;
}

namespace
{
// Shared with the completion handler, which may outlive a wait that saw the flag.
struct Completion
{
    std::mutex mutex;
    std::condition_variable done;
    // The wait tests this flag, not the signal, so a signal sent before the wait begins is not
    // lost.
    bool completed = false;
    bool success = false;
    int32_t status = 0;
    std::string body;
};
} // namespace

bool IosHTTPSRequest::send(const char* url, const char* method, std::string& body, const uint64_t* range,
                           int32_t* status)
{
    NSURLRequest request;
    request.url = url != nullptr ? url : "";
    if (range != nullptr) {
        // Two 20-digit values need 48 bytes with the prefix, dash and terminator, so the text is
        // never cut. A range of {0, 499} gives "bytes=0-499", which is 500 bytes.
        char text[64];
        std::snprintf(text, sizeof text, "bytes=%llu-%llu", static_cast<unsigned long long>(range[0]),
                      static_cast<unsigned long long>(range[1]));
        request.setValueForHTTPHeaderField(text, "Range");
    }
    request.setValueForHTTPHeaderField(m_userAgent, "User-Agent");
    if (!m_referer.empty())
        request.setValueForHTTPHeaderField(m_referer, "Referer");
    request.httpMethod = method;
    if (status != nullptr)
        *status = 0;

    auto completion = std::make_shared<Completion>();
    NSURLSession::sharedSession().dataTask(
        request, [completion](const NSData* data, const NSHTTPURLResponse* response, const NSError* error) {
            bool success = false;
            int32_t code = 0;
            std::string received;
            if (error != nullptr) {
                NSLog("IosHTTPSRequest::httpGET : error: %s", error->localizedDescription.c_str());
            } else if (response != nullptr && data != nullptr) {
                // Stored before the range check, so a 404 returns false yet still reports 404; an
                // error leaves 0.
                code = static_cast<int32_t>(response->statusCode);
                if (response->statusCode < 200 || response->statusCode >= 300)
                    NSLog("IosHTTPSRequest::httpGET : HTTP status code: %ld", static_cast<long>(response->statusCode));
                else
                    success = takeBody(*data, received);
            }
            const std::lock_guard<std::mutex> lock(completion->mutex);
            completion->status = code;
            completion->success = success;
            completion->body.swap(received);
            completion->completed = true;
            completion->done.notify_all();
        });

    // Locked only after dataTask returns, so a handler run inside that call could still take the
    // mutex.
    std::unique_lock<std::mutex> lock(completion->mutex);
    // The handler's signal ends the wait; the bound keeps the old poll as a floor.
    while (!completion->completed)
        completion->done.wait_for(lock, std::chrono::milliseconds(100));
    if (status != nullptr)
        *status = completion->status;
    if (completion->success)
        body.swap(completion->body);
    return completion->success;
}
