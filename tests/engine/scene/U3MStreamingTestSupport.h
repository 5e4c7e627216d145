#pragma once

// Scene files on disk, a requester that records what it is told, and a pump that runs the
// stream manager until the requests are answered.

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/thread/Thread.h"
#include "engine/resource/StreamManager.h"
#include "engine/scene/IStreamingCallback.h"
#include "engine/scene/TransformGroup.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace scenetest
{
// What the requesters heard, in order, and how many of them are gone.
struct StreamingReport
{
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<bool> hadRoot;
    std::atomic<int> destroyed{0};

    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return names.size();
    }
};

class RecordingStreamingCallback : public IStreamingCallback
{
public:
    RecordingStreamingCallback(std::string name, StreamingReport* report) : m_name(std::move(name)), m_report(report) {}
    ~RecordingStreamingCallback() override { ++m_report->destroyed; }

    void onStreamingFinished(TransformGroup* root) override
    {
        std::lock_guard<std::mutex> lock(m_report->mutex);
        m_report->names.push_back(m_name);
        m_report->hadRoot.push_back(root != nullptr);
        delete root;
    }

private:
    std::string m_name;
    StreamingReport* m_report;
};

inline std::unique_ptr<IStreamingCallback> recordAs(const std::string& name, StreamingReport& report)
{
    return std::make_unique<RecordingStreamingCallback>(name, &report);
}

// Waits, a millisecond at a time, for the condition; false after five seconds.
inline bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Thread::sleepMicroseconds(1000);
    }
    return true;
}

// Runs the main thread's streaming until the report holds count answers.
inline bool pumpUntil(StreamingReport& report, size_t count)
{
    return waitFor([&] {
        StreamManager::getInstance().update(-1.0);
        return report.size() >= count;
    });
}

// Absolute paths reach the device's file system while the object lives.
class ScopedNativeFiles
{
public:
    ScopedNativeFiles() : m_loader(new NativeFileLoader("", "", 50)) { FileManager::getInstance().addLoader(m_loader); }
    ~ScopedNativeFiles()
    {
        FileManager::getInstance().removeLoader(m_loader);
        delete m_loader;
    }
    ScopedNativeFiles(const ScopedNativeFiles&) = delete;
    ScopedNativeFiles& operator=(const ScopedNativeFiles&) = delete;

private:
    NativeFileLoader* m_loader;
};
} // namespace scenetest
