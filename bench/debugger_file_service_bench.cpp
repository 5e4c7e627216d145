// Reading a file from the debugger's host through the remote file service over a loopback
// connection: 8 MB (64 KB pieces, all asked before the first reply) against the same bytes
// pushed through a plain loopback TCP connection, and the open, read and close of a 4 KB
// file against one raw round trip of a request and the 4 KB answer. Both sides must read
// the same bytes.
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/scripting/debugger/TCPDebugListener.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t FileSize = 8u << 20;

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

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t value)
{
    put32(out, static_cast<uint32_t>(value));
    put32(out, static_cast<uint32_t>(value >> 32));
}

// A debugger that serves one file under every name, without prefetching.
void serveFiles(int server, const std::vector<uint8_t>* content)
{
    const int connection = accept(server, nullptr, nullptr);
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    uint8_t opening[8 + 6];
    readExact(connection, opening, sizeof(opening));
    const uint8_t options[] = {6, 0, 0, 0, 33, 0x20};
    writeAll(connection, options, sizeof(options));
    std::vector<uint8_t> packet;
    std::vector<uint8_t> reply;
    for (;;) {
        uint8_t header[5];
        if (!readExact(connection, header, 5))
            break;
        uint32_t length;
        memcpy(&length, header, 4);
        packet.resize(length - 5);
        if (!readExact(connection, packet.data(), packet.size()))
            break;
        uint32_t id = 0;
        if (packet.size() >= 4)
            memcpy(&id, packet.data(), 4);
        reply.clear();
        if (header[4] == 8) {
            put32(reply, 5 + 4 + 4 + 8 + 8 + 4);
            reply.push_back(9);
            put32(reply, id);
            put32(reply, 0);
            put64(reply, content->size());
            put64(reply, 0);
            put32(reply, 0);
        } else if (header[4] == 11) {
            uint64_t offset;
            uint32_t count;
            memcpy(&offset, packet.data() + 8, 8);
            memcpy(&count, packet.data() + 16, 4);
            put32(reply, 25 + count);
            reply.push_back(12);
            put32(reply, id);
            put32(reply, 0);
            put32(reply, count);
            put64(reply, 0);
            reply.insert(reply.end(), content->begin() + static_cast<long>(offset),
                         content->begin() + static_cast<long>(offset + count));
        }
        if (!reply.empty() && !writeAll(connection, reply.data(), reply.size()))
            break;
    }
    close(connection);
}

void BM_RemoteFileServiceRead(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> content = fileContent(size);
    uint16_t port = 0;
    const int server = listenLoopback(port);
    std::thread debugger(serveFiles, server, &content);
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
BENCHMARK(BM_RemoteFileServiceRead)->Arg(FileSize)->Arg(4096)->Unit(benchmark::kMicrosecond);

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
