// Reading a file from the debugger's host through the remote file service over a loopback
// connection: 8 MB (the first 64 KB with the open reply, the rest in 64 KB pieces, all
// asked before the first reply) against the same bytes pushed through a plain loopback TCP
// connection, and the open, read and close of a 4 KB file (its bytes in the open reply)
// against one raw round trip of a request and the 4 KB answer. Both sides must read the
// same bytes. The same reads without the prefetch show the read requests' own cost.
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/scripting/debugger/TCPDebugListener.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t FileSize = 8u << 20;
constexpr uint32_t PrefetchSize = 65536;

// The file's bytes: a pattern, so that a read at the wrong offset shows.
std::vector<uint8_t> fileContent(size_t size)
{
    std::vector<uint8_t> content(size);
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<uint8_t>(i * 131u + (i >> 12));
    return content;
}

int listenLoopback(uint16_t& port)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(server, 1);
    socklen_t length = sizeof(address);
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return server;
}

bool readExact(int fd, void* destination, size_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    while (count > 0) {
        const ssize_t n = recv(fd, out, count, 0);
        if (n <= 0)
            return false;
        out += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* source, size_t count)
{
    const auto* in = static_cast<const uint8_t*>(source);
    while (count > 0) {
        const ssize_t n = send(fd, in, count, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        in += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Sends a header and then bytes that stay where they are, as one message.
bool writeAll2(int fd, const void* header, size_t headerCount, const void* body, size_t bodyCount)
{
    iovec parts[2] = {{const_cast<void*>(header), headerCount}, {const_cast<void*>(body), bodyCount}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    while (message.msg_iovlen > 0) {
        const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        size_t done = static_cast<size_t>(n);
        while (message.msg_iovlen > 0 && done >= message.msg_iov->iov_len) {
            done -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<uint8_t*>(message.msg_iov->iov_base) + done;
            message.msg_iov->iov_len -= done;
        }
    }
    return true;
}

void put32(uint8_t* out, uint32_t value)
{
    memcpy(out, &value, 4);
}

void put64(uint8_t* out, uint64_t value)
{
    memcpy(out, &value, 8);
}

// A debugger that serves one file under every name. Like a desktop debugger it reads what
// has arrived in one receive, sends each reply's file bytes from where they lie, and puts
// the file's first prefetch bytes into the open reply (0: none, every byte is read).
void serveFiles(int server, const std::vector<uint8_t>* content, uint32_t prefetch)
{
    const int connection = accept(server, nullptr, nullptr);
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    uint8_t opening[8 + 6];
    readExact(connection, opening, sizeof(opening));
    const uint8_t options[] = {6, 0, 0, 0, 33, 0x20};
    writeAll(connection, options, sizeof(options));
    std::vector<uint8_t> received(1u << 16);
    size_t start = 0;
    size_t end = 0;
    for (;;) {
        uint32_t length = 0;
        if (end - start >= 4)
            memcpy(&length, received.data() + start, 4);
        if (end - start >= 4 && (length < 5 || length > received.size()))
            break;
        if (end - start < 5 || end - start < length) {
            // Every request is far shorter than the buffer: move the start of one to the front.
            if (start > 0) {
                memmove(received.data(), received.data() + start, end - start);
                end -= start;
                start = 0;
            }
            const ssize_t n = recv(connection, received.data() + end, received.size() - end, 0);
            if (n <= 0)
                break;
            end += static_cast<size_t>(n);
            continue;
        }
        const uint8_t* packet = received.data() + start;
        start += length;
        const uint8_t type = packet[4];
        uint32_t id = 0;
        if (length >= 9)
            memcpy(&id, packet + 5, 4);
        uint8_t header[33];
        bool sent = true;
        if (type == 8) {
            const uint32_t first = static_cast<uint32_t>(std::min<size_t>(prefetch, content->size()));
            put32(header, 33 + first);
            header[4] = 9;
            put32(header + 5, id);
            put32(header + 9, 0);
            put64(header + 13, content->size());
            put64(header + 21, 0);
            put32(header + 29, first);
            sent = writeAll2(connection, header, 33, content->data(), first);
        } else if (type == 11 && length >= 25) {
            uint64_t offset;
            uint32_t count;
            memcpy(&offset, packet + 13, 8);
            memcpy(&count, packet + 21, 4);
            put32(header, 25 + count);
            header[4] = 12;
            put32(header + 5, id);
            put32(header + 9, 0);
            put32(header + 13, count);
            put64(header + 17, 0);
            sent = writeAll2(connection, header, 25, content->data() + offset, count);
        }
        if (!sent)
            break;
    }
    close(connection);
}

// Opens, reads whole and closes a file of the size through the service; the debugger puts
// the file's first prefetch bytes into its open reply.
void readThroughService(benchmark::State& state, uint32_t prefetch)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> content = fileContent(size);
    uint16_t port = 0;
    const int server = listenLoopback(port);
    std::thread debugger(serveFiles, server, &content, prefetch);
    auto listener = std::make_unique<TCPDebugListener>();
    if (!listener->connect(htonl(INADDR_LOOPBACK), port)) {
        state.SkipWithError("no connection");
        debugger.join();
        close(server);
        return;
    }
    std::vector<uint8_t> buffer(size);
    auto readFile = [&] {
        std::unique_ptr<File> file(FileManager::getInstance().openFile("big.lua", FileAccessMode::Read));
        return file != nullptr && file->read(buffer.data(), static_cast<uint32_t>(size)) == static_cast<int32_t>(size);
    };
    if (benchCheck(state, readFile() && buffer == content, "the service reads other bytes"))
        for (auto _ : state) {
            if (!readFile()) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    listener.reset();
    debugger.join();
    close(server);
}

// A desktop debugger sends a file's first 64 KB with the open reply, so a small file needs
// no further round trip.
void BM_RemoteFileServiceRead(benchmark::State& state)
{
    readThroughService(state, PrefetchSize);
}
BENCHMARK(BM_RemoteFileServiceRead)->Arg(FileSize)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Every byte through read requests: the open and the read are two round trips.
void BM_RemoteFileServiceReadNoPrefetch(benchmark::State& state)
{
    readThroughService(state, 0);
}
BENCHMARK(BM_RemoteFileServiceReadNoPrefetch)->Arg(FileSize)->Arg(4096)->Unit(benchmark::kMicrosecond);

// A loopback connection with TCP_NODELAY on both ends.
struct LoopbackPair
{
    LoopbackPair()
    {
        uint16_t port = 0;
        server = listenLoopback(port);
        client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        peer = accept(server, nullptr, nullptr);
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    ~LoopbackPair()
    {
        close(peer);
        close(client);
        close(server);
    }
    int server, client, peer;
};

// The baseline of the large read: the bytes alone through a loopback TCP connection.
void BM_RawLoopbackSocket(benchmark::State& state)
{
    const std::vector<uint8_t> content = fileContent(FileSize);
    LoopbackPair pair;
    std::vector<uint8_t> buffer(FileSize);
    auto transfer = [&] {
        std::thread writer([&] { writeAll(pair.peer, content.data(), content.size()); });
        const bool read = readExact(pair.client, buffer.data(), buffer.size());
        writer.join();
        return read;
    };
    if (benchCheck(state, transfer() && buffer == content, "the socket reads other bytes"))
        for (auto _ : state) {
            transfer();
            benchmark::DoNotOptimize(buffer.data());
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize);
}
BENCHMARK(BM_RawLoopbackSocket)->Unit(benchmark::kMicrosecond);

// The baseline of the small read: one round trip, a 25-byte request answered by a 25-byte
// header and the 4 KB, with a thread answering as the debugger does.
void BM_RawLoopbackRoundTrip(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> content = fileContent(size);
    LoopbackPair pair;
    std::thread answerer([&] {
        std::vector<uint8_t> reply(25 + size);
        std::copy(content.begin(), content.end(), reply.begin() + 25);
        uint8_t request[25];
        while (readExact(pair.peer, request, sizeof(request)) && writeAll(pair.peer, reply.data(), reply.size())) {
        }
    });
    std::vector<uint8_t> buffer(25 + size);
    const uint8_t request[25] = {25, 0, 0, 0, 11};
    auto roundTrip = [&] {
        return writeAll(pair.client, request, sizeof(request)) && readExact(pair.client, buffer.data(), buffer.size());
    };
    if (benchCheck(state, roundTrip() && std::equal(content.begin(), content.end(), buffer.begin() + 25),
                   "the round trip reads other bytes"))
        for (auto _ : state) {
            roundTrip();
            benchmark::DoNotOptimize(buffer.data());
        }
    shutdown(pair.client, SHUT_WR);
    answerer.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_RawLoopbackRoundTrip)->Arg(4096)->Unit(benchmark::kMicrosecond);
} // namespace
