#pragma once

#include "platform/ios/BaseHTTPSRequest.h"

#include <cstdint>
#include <map>
#include <string>

struct NSData;

// One blocking HTTP or HTTPS GET on the platform's URL session, the body returned as a string.
// Called on worker threads only: it waits until the session's completion handler ran. Sending
// a body and returning the response headers are refused.
class IosHTTPSRequest : public BaseHTTPSRequest
{
public:
    // Sets the user agent "BRAXEN Engine" and an empty referer; true.
    bool init();
    void setUserAgent(const char* userAgent) { m_userAgent = userAgent != nullptr ? userAgent : ""; }
    void setReferer(const char* referer) { m_referer = referer != nullptr ? referer : ""; }
    const std::string& getUserAgent() const { return m_userAgent; }
    const std::string& getReferer() const { return m_referer; }

    // True when a response with a status from 200 to 299 arrived; its body is then in body.
    // range, when given, is the first and last byte. On failure body stays as it was.
    bool httpGET(const char* url, std::string& body, const uint64_t* range = nullptr, const void* postData = nullptr,
                 int32_t* status = nullptr, std::map<std::string, std::string>* returnHeaders = nullptr);
    bool send(const char* url, const char* method, std::string& body, const uint64_t* range, int32_t* status);

    // The body of a response into body: false, body untouched, for 4 GiB or more, which a
    // 32-bit count could not hold.
    static bool takeBody(const NSData& data, std::string& body);

private:
    std::string m_userAgent;
    std::string m_referer;
};
