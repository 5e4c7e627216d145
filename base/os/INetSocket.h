#pragma once

#include <atomic>
#include <cstdint>

// A thin IPv4 socket, TCP stream or UDP datagram, that counts the bytes it moves.
// Addresses are 32-bit values in network byte order, as the system's address structures
// hold them; ports are in host byte order. Failures are results only: nothing is logged.
// One thread may block in a receive while another sends or calls shutdown() or shutdownBoth().
class INetSocket
{
public:
    INetSocket() = default;
    virtual ~INetSocket();
    INetSocket(const INetSocket&) = delete;
    INetSocket& operator=(const INetSocket&) = delete;

    // Opens a UDP (true) or TCP (false) socket; true when a descriptor was obtained.
    bool create(bool udp);
    // TCP only: a blocking connect.
    bool connect(uint32_t address, uint16_t port);
    // Binds to any local address and the port (0: one the system picks).
    bool bind(uint16_t port);
    bool setNonBlocking(bool on);
    bool setBroadcast(bool on);
    // TCP only: small writes leave at once instead of waiting for the peer's acknowledgement.
    bool setNoDelay(bool on);
    // TCP only: sends every byte, waiting for the socket to take them; a length of 0 is
    // true at once. Writing to a closed peer fails instead of raising a signal.
    bool send(const void* data, uint32_t length);
    // TCP only: one send that never waits: true with the count the socket took (0 when its
    // buffer is full); false when the send failed.
    bool trySend(const void* data, uint32_t length, uint32_t& sent);
    // A run of byte ranges, sent in order as if joined.
    struct Piece
    {
        const void* data;
        uint32_t length;
    };
    // trySend of the pieces, joined, in one system call (at most MaxPieces of them).
    static constexpr uint32_t MaxPieces = 256;
    bool trySend(const Piece* pieces, uint32_t count, uint32_t& sent);
    // TCP only: one receive. Bytes: true with the count; nothing waiting on a non-blocking
    // socket: true with 0; the peer closed the connection, or an error: false.
    bool receive(void* buffer, uint32_t size, uint32_t& received);
    // Waits up to timeoutMs for bytes to receive, the peer's close or an error: true when
    // a receive would not block, false when the time ran out or the socket is not open.
    bool waitReadable(uint32_t timeoutMs);
    // UDP only: one datagram. Would block: true with 0 sent.
    bool sendTo(const void* data, uint32_t length, uint32_t& sent, uint32_t address, uint16_t port);
    // One datagram with its sender; a longer datagram gives its first size bytes, an empty
    // one true with 0. Would block: true with count, address and port 0.
    bool receiveFrom(void* buffer, uint32_t size, uint32_t& received, uint32_t& address, uint16_t& port);
    // Shuts the receive side only, so that a thread blocked in a receive returns.
    void shutdown();
    // Shuts both directions: a thread blocked in a receive or in a send to a peer that
    // stopped reading returns, and further sends fail.
    void shutdownBoth();

    bool isUdp() const { return m_kind == Udp; }
    bool isOpen() const { return m_descriptor >= 0; }
    // The port the socket is bound to in host order, 0 when none (for sockets bound to port 0).
    uint16_t getLocalPort() const;
    uint32_t getBytesReceived() const { return m_bytesReceived.load(std::memory_order_relaxed); }
    uint32_t getBytesSent() const { return m_bytesSent.load(std::memory_order_relaxed); }

private:
    enum Kind : int32_t { Tcp = 0, Udp = 1 };

    std::atomic<int32_t> m_descriptor{-1};
    int32_t m_kind = Tcp;
    std::atomic<uint32_t> m_bytesReceived{0};
    std::atomic<uint32_t> m_bytesSent{0};
};
