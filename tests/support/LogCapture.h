#pragma once

// Collects what the log prints while the object lives, for tests that expect (or rule out)
// an error line.

#include "base/log/ILogSink.h"
#include "base/log/LogManager.h"

#include <string>
#include <vector>

namespace test
{
class LogCapture : public ILogSink
{
public:
    LogCapture() { LogManager::getInstance().addLogSink(this); }
    ~LogCapture() override { LogManager::getInstance().removeLogSink(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void logInfo(const char* text, uint32_t length) override { infos.emplace_back(text, length); }
    void logWarning(const char* text, uint32_t length) override { warnings.emplace_back(text, length); }
    void logError(const char* text, uint32_t length) override { errors.emplace_back(text, length); }

    // Some error line holds the text.
    bool contains(const std::string& part) const
    {
        for (const std::string& e : errors)
            if (e.find(part) != std::string::npos)
                return true;
        return false;
    }

    void clear()
    {
        infos.clear();
        warnings.clear();
        errors.clear();
    }

    std::vector<std::string> infos;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};
} // namespace test
