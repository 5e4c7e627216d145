#pragma once

// Stand-in for Foundation's URL session over libcurl: the shared session runs each data task
// (one request: URL, method, header fields) on a thread of its own and calls the completion
// handler there with the status and the body, or with an error. It follows no redirect,
// keeps no cache and times out: a host that accepts and never answers fails the task.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct NSURLRequest
{
    std::string url;
    std::string httpMethod = "GET";
    std::vector<std::pair<std::string, std::string>> headerFields;

    // Replaces the value of a field already set.
    void setValueForHTTPHeaderField(const std::string& value, const std::string& field);
};

// The response bytes as the handler sees them; valid during the handler only.
struct NSData
{
    const char* bytes = nullptr;
    uint64_t length = 0;
};

struct NSHTTPURLResponse
{
    int64_t statusCode = 0;
};

struct NSError
{
    std::string localizedDescription;
};

class NSURLSession
{
public:
    // data and response are null with an error; error is null otherwise.
    using CompletionHandler =
        std::function<void(const NSData* data, const NSHTTPURLResponse* response, const NSError* error)>;

    static constexpr uint32_t DefaultConnectTimeoutMs = 10000;
    static constexpr uint32_t DefaultRequestTimeoutMs = 60000;

    static NSURLSession& sharedSession();

    // Starts the task at once; the handler runs on the task's thread.
    void dataTask(const NSURLRequest& request, CompletionHandler handler);

    // Apply to tasks started afterwards.
    void setTimeouts(uint32_t connectMs, uint32_t requestMs);
    uint32_t getConnectTimeoutMs() const;
    uint32_t getRequestTimeoutMs() const;
    // A PEM file of certificate authorities trusted besides the system's; empty for none.
    void setCertificateAuthorityFile(const std::string& path);

    // Joins every task thread (each ends within its time-out).
    ~NSURLSession();

private:
    NSURLSession();
    NSURLSession(const NSURLSession&) = delete;
    NSURLSession& operator=(const NSURLSession&) = delete;

    struct Task
    {
        std::thread thread;
        bool finished = false;
    };
    void run(const NSURLRequest& request, const CompletionHandler& handler);
    void joinFinished();

    mutable std::mutex m_mutex;
    std::list<Task> m_tasks;
    uint32_t m_connectTimeoutMs = DefaultConnectTimeoutMs;
    uint32_t m_requestTimeoutMs = DefaultRequestTimeoutMs;
    std::string m_caFile;
};
