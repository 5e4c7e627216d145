/*
 * Runs each HTTP request as a blocking libcurl transfer on its own thread and reports the outcome
 * through a completion handler. dataTask starts the thread and keeps it in a list; run copies the
 * settings, performs the transfer and calls the handler once. Finished threads are joined when the
 * next task starts, the rest when the session is destroyed. The mutex guards the settings and the
 * task list, and is not held during a transfer or a handler, so a handler may start another task.
 */
#include "platform/linux/foundation/NSURLSession.h"

#include <curl/curl.h>

#include <cstring>
#include <strings.h>

// Field names match without regard to case: setting "content-type" after "Content-Type" changes
// the value and keeps the first spelling.
void NSURLRequest::setValueForHTTPHeaderField(const std::string& value, const std::string& field)
{
    for (auto& [name, current] : headerFields) {
        if (strcasecmp(name.c_str(), field.c_str()) == 0) {
            current = value;
            return;
        }
    }
    headerFields.emplace_back(field, value);
}

NSURLSession& NSURLSession::sharedSession()
{
    static NSURLSession session;
    return session;
}

NSURLSession::NSURLSession()
{
    // Not thread-safe in libcurl: done once, before any task thread exists.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

NSURLSession::~NSURLSession()
{
    // The threads are joined without the mutex, because each one takes it to mark itself finished
    // and would otherwise never end. Swapping lists moves no element, so the Task references held
    // by the threads stay valid.
    std::list<Task> tasks;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_tasks);
    }
    for (Task& task : tasks)
        if (task.thread.joinable())
            task.thread.join();
    curl_global_cleanup();
}

void NSURLSession::setTimeouts(uint32_t connectMs, uint32_t requestMs)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_connectTimeoutMs = connectMs;
    m_requestTimeoutMs = requestMs;
}

uint32_t NSURLSession::getConnectTimeoutMs() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectTimeoutMs;
}

uint32_t NSURLSession::getRequestTimeoutMs() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestTimeoutMs;
}

void NSURLSession::setCertificateAuthorityFile(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_caFile = path;
}

void NSURLSession::joinFinished()
{
    // Called with the mutex held; a finished thread has nothing left but its return.
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        // The flag is set as a thread's last act under the mutex, so this join cannot wait on a
        // thread that still needs the lock. A task whose handler is calling dataTask is not
        // finished yet and so never joins itself.
        if (it->finished) {
            it->thread.join();
            it = m_tasks.erase(it);
        } else {
            ++it;
        }
    }
}

void NSURLSession::dataTask(const NSURLRequest& request, CompletionHandler handler)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    joinFinished();
    // The thread keeps a reference to its Task, which needs a container whose elements stay put as
    // others come and go; a vector would break it. The mutex is held until task.thread is
    // assigned, so the flag cannot be set before then.
    Task& task = m_tasks.emplace_back();
    task.thread = std::thread([this, request, handler = std::move(handler), &task] {
        run(request, handler);
        const std::lock_guard<std::mutex> done(m_mutex);
        task.finished = true;
    });
}

namespace
{
size_t appendBody(char* bytes, size_t size, size_t count, void* body)
{
    // libcurl may deliver the body in several pieces, and takes any return other than the number
    // of bytes offered as a failed write that ends the transfer.
    static_cast<std::string*>(body)->append(bytes, size * count);
    return size * count;
}
} // namespace

void NSURLSession::run(const NSURLRequest& request, const CompletionHandler& handler)
{
    uint32_t connectMs = 0;
    uint32_t requestMs = 0;
    std::string caFile;
    {
        // Copied once, so that a change of settings during the transfer neither affects it nor has
        // to wait for it.
        const std::lock_guard<std::mutex> lock(m_mutex);
        connectMs = m_connectTimeoutMs;
        requestMs = m_requestTimeoutMs;
        caFile = m_caFile;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        const NSError error{"the URL session could not make a request"};
        handler(nullptr, nullptr, &error);
        return;
    }
    std::string body;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    // curl_slist_append copies the string, so the temporary may go, but the list itself must live
    // until the transfer is over.
    for (const auto& [field, value] : request.headerFields)
        headers = curl_slist_append(headers, (field + ": " + value).c_str());
    // curl's own Accept line is not one the caller set.
    headers = curl_slist_append(headers, "Accept:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A redirect reaches the handler as an ordinary response with its 3xx status; likewise a 404
    // is a response, not an error.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which does not suit a process with many
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
    // This limit covers the whole transfer, connecting included. libcurl takes 0 as no limit, and
    // the destructor waits for as long as the transfer lasts.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(requestMs));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // Must be read before the cleanup, which frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (result != CURLE_OK) {
        // The buffer holds the more detailed text when libcurl wrote one; otherwise the general
        // text for the result code is used.
        const NSError error{errorText[0] != '\0' ? errorText : curl_easy_strerror(result)};
        handler(nullptr, nullptr, &error);
        return;
    }
    // A status code has three digits; curl reads other numbers from some malformed status
    // lines, which no caller could take for a status.
    if (status < 100 || status > 999) {
        const NSError error{"the server sent no valid status line"};
        handler(nullptr, nullptr, &error);
        return;
    }
    const NSData data{body.data(), body.size()};
    const NSHTTPURLResponse response{status};
    handler(&data, &response, nullptr);
}
