#pragma once

#include <cstdint>
#include <cstring>

// The common face of the platform's HTTP request: a small value its owner keeps for the life
// of its thread and reuses for every request.
class BaseHTTPSRequest
{
public:
    virtual ~BaseHTTPSRequest() = default;
    // Texts need no escaping on this platform.
    virtual const char* escapeText(const char* text) { return text; }
    virtual const char* getText(const char* text, uint32_t& length)
    {
        length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
        return text;
    }
};
