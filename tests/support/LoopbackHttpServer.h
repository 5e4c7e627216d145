/*
 * Answers HTTP requests on real sockets, with one accepting thread and one thread per connection.
 * Constructing the server binds a port and starts accepting; a test then sets routes, points its
 * client at url() and reads back what arrived. A connection's thread reads the request head,
 * records it, copies the matching route under the mutex and sends the answer with the mutex free.
 * That mutex guards the tables, the client sockets and the stop flag, and a condition variable
 * lets stop() cut delays short. stop() has to shut the sockets down before it joins, because
 * threads may be blocked in accept, recv or a wait.
 */
#pragma once

// An HTTP/1.1 server on 127.0.0.1 for tests: a table of paths, each with its status, body,
// delay and whether it serves byte ranges; it records every request's header lines and
// closes each connection after one answer. A path may hold its answer until the server
// stops, and a raw response may replace every answer (sent as it is, then closed).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test
{
class LoopbackHttpServer
{
public:
    struct Route
    {
        int status = 200;
        std::string body;
        // Counted from when the request has been read; a stop during the wait drops the answer.
        uint32_t delayMs = 0;
        // When false, a Range line is ignored and the whole body goes out with the route's own
        // status.
        bool ranges = true;
        // Accepts the request and never answers (until the server stops).
        bool silent = false;
    };
    struct Request
    {
        // Keeps the query string: "/a?x=1" is served by the route "/a", but countRequests("/a")
        // does not count it.
        std::string path;
        std::vector<std::string> lines; // the request line first, then each header line
        bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
        bool hasField(const std::string& field) const
        {
            // The colon is part of the comparison, so "Range" matches "Range: bytes=0-1" but not
            // "Range-Unit: x". Case matters.
            for (const std::string& l : lines)
                if (l.compare(0, field.size() + 1, field + ":") == 0)
                    return true;
            return false;
        }
    };

    LoopbackHttpServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, so servers in parallel tests do not collide;
        // getsockname below reads the choice back.
        address.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 128);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last: the thread uses m_listen, and both it and m_port stay unchanged from here
        // on, so they are read without the mutex. The socket already listens, so a client may
        // connect as soon as the constructor returns.
        m_acceptThread = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackHttpServer() { stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void route(const std::string& path, Route r)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces an earlier route of the same path. Requests that already copied the old one
        // finish with it.
        m_routes[path] = std::move(r);
    }
    void setRawResponse(std::string bytes)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_raw = std::move(bytes);
        // A flag of its own lets an empty string be a raw response too: the connection then closes
        // without a byte sent.
        m_useRaw = true;
    }
    uint16_t port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<Request> requests() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    size_t countRequests(const std::string& path) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                                 [&](const Request& r) { return r.path == path; }));
    }
    // Connections being answered or held right now.
    size_t openConnections() const { return m_open.load(); }

    // Ends held answers, closes every connection and joins the server's threads.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
            // Set under the mutex together with the shutdowns: a client accepted before this is in
            // m_clients and gets shut down here, and one accepted later is closed by acceptLoop
            // when it sees the flag.
            m_stopping = true;
            for (int fd : m_clients)
                ::shutdown(fd, SHUT_RDWR);
        }
        m_wake.notify_all();
        ::shutdown(m_listen, SHUT_RDWR);
        // Joined before the list is taken, so no connection thread can be added afterwards.
        m_acceptThread.join();
        ::close(m_listen);
        // The threads are joined without the mutex, because serve needs it to finish. Swapping a
        // list leaves its elements in place, so the Connection references held by those threads
        // stay valid.
        std::list<Connection> threads;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (Connection& c : threads)
            c.thread.join();
    }

private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            const std::lock_guard<std::mutex> lock(m_mutex);
            // A failed accept ends the loop, which is how the shutdown of m_listen in stop() gets
            // this thread to return.
            if (fd < 0 || m_stopping) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            // Threads that answered are joined here, so that a long run keeps few of them.
            for (auto it = m_threads.begin(); it != m_threads.end();) {
                // done is set in serve's last locked section, so a thread seen as done here no
                // longer needs the mutex and joining it while holding the mutex cannot deadlock.
                if (it->done) {
                    it->thread.join();
                    it = m_threads.erase(it);
                } else {
                    ++it;
                }
            }
            m_clients.push_back(fd);
            ++m_open;
            Connection& connection = m_threads.emplace_back();
            connection.thread = std::thread([this, fd, &connection] { serve(fd, connection); });
        }
    }

    static void sendAll(int fd, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone into an error return instead of a SIGPIPE that would end the test
            // process.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }

    // Waits up to ms, or until the server stops; false once it stops.
    bool pause(uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
    }

    struct Connection
    {
        std::thread thread;
        bool done = false;
    };

    void serve(int fd, Connection& connection)
    {
        std::string head;
        char buffer[4096];
        // The head may come in several pieces, so reading goes on until the blank line, the size
        // limit or the end of input. Whatever came by then is parsed and recorded, even if
        // incomplete.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<size_t>(n));
        }
        Request request;
        size_t start = 0;
        // Stops at the empty line, where end equals start, so body bytes received with the head do
        // not become lines.
        for (size_t end; (end = head.find("\r\n", start)) != std::string::npos && end != start; start = end + 2)
            request.lines.push_back(head.substr(start, end - start));
        if (!request.lines.empty()) {
            const std::string& first = request.lines[0];
            const size_t a = first.find(' ');
            // For "GET /a?x=1 HTTP/1.1" a is 3 and b is 10, which gives the six characters
            // "/a?x=1". Without a space the path stays empty.
            const size_t b = first.find(' ', a + 1);
            if (a != std::string::npos)
                request.path = first.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        }
        Route r;
        bool found = false;
        bool raw = false;
        std::string rawBytes;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Recorded before anything is sent, so a test that has its answer also finds the
            // request in requests().
            m_requests.push_back(request);
            raw = m_useRaw;
            rawBytes = m_raw;
            // A query string does not change the route.
            const auto it = m_routes.find(request.path.substr(0, request.path.find('?')));
            if (it != m_routes.end()) {
                r = it->second;
                found = true;
            }
        }
        if (raw) {
            sendAll(fd, rawBytes);
        } else {
            if (!found) {
                r.status = 404;
                r.body = "not found";
            }
            // A silent route waits up to a day, 86,400,000 ms, which fits in uint32_t, and then
            // closes without an answer. pause takes the mutex itself, so it must be free here.
            if (r.silent)
                pause(24 * 3600 * 1000u);
            else if (r.delayMs == 0 || pause(r.delayMs))
                sendAll(fd, answer(request, r));
        }
        ::shutdown(fd, SHUT_WR);
        // Lets the client read the end before the socket goes.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Removed and closed under one lock, so stop() cannot shut down a descriptor number that
        // the system has meanwhile given to something else.
        m_clients.erase(std::find(m_clients.begin(), m_clients.end(), fd));
        ::close(fd);
        // Falls only after the client closed its end, recv failed or the server stopped, not as
        // soon as the answer is sent.
        --m_open;
        connection.done = true;
    }

    static std::string answer(const Request& request, const Route& r)
    {
        int status = r.status;
        std::string body = r.body;
        std::string extra;
        for (const std::string& line : request.lines) {
            unsigned long long first = 0;
            unsigned long long last = 0;
            // With a body of 10 bytes, "bytes=2-5" gives 4 bytes and "Content-Range: bytes
            // 2-5/10"; "bytes=2-50" is cut to 2-9. An open end such as "bytes=2-" yields one
            // number, so the full body is sent, as it is when the start lies past the end. Setting
            // 206 keeps a second Range line from applying.
            if (r.ranges && status == 200 && std::sscanf(line.c_str(), "Range: bytes=%llu-%llu", &first, &last) == 2 &&
                first <= last && first < body.size()) {
                last = std::min<unsigned long long>(last, body.size() - 1);
                extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                        std::to_string(body.size()) + "\r\n";
                body = body.substr(first, last - first + 1);
                status = 206;
            }
        }
        // HTTP gives these statuses no body, so the route's body is dropped and no length is
        // announced.
        const bool noBody = status == 204 || status == 304;
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n" + extra;
        if (!noBody)
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += "Connection: close\r\n\r\n";
        if (!noBody)
            text += body;
        return text;
    }
    static const char* reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
        }
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::map<std::string, Route> m_routes;
    bool m_useRaw = false;
    std::string m_raw;
    std::vector<Request> m_requests;
    std::vector<int> m_clients;
    std::atomic<size_t> m_open{0};
    std::thread m_acceptThread;
    // A list because serve keeps a reference to its element while others are added and erased.
    std::list<Connection> m_threads;
};
} // namespace test
