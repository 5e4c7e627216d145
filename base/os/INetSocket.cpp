/*
 * Wraps the system's socket calls around one descriptor, which create stores, the other methods
 * load and the destructor closes. A call on a socket that is not open fails before it reaches the
 * system, and so does a stream-only call on a datagram socket or sendTo on a stream. Calls that a
 * signal interrupts are repeated. A full or empty buffer is told apart from an error: send waits
 * for room, while the other transfers return true with a count of 0. Successful transfers add to
 * two atomic byte counters that other threads may read.
 */
#include "base/os/INetSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
// The address goes in as it is, already in network order; just the port is swapped. Clearing the
// structure first leaves its padding bytes zero.
sockaddr_in makeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in socketAddress;
    memset(&socketAddress, 0, sizeof(socketAddress));
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    socketAddress.sin_port = htons(port);
    return socketAddress;
}

bool wouldBlock(int error)
{
    // POSIX allows the two codes to differ, so both are tested.
    return error == EAGAIN || error == EWOULDBLOCK;
}
} // namespace

INetSocket::~INetSocket()
{
    const int descriptor = m_descriptor.exchange(-1);
    if (descriptor >= 0)
        close(descriptor);
}

bool INetSocket::create(bool udp)
{
    if (m_descriptor.load() >= 0)
        return false; // already open: a second descriptor would leak the first
    // Written before the descriptor is published below, so a thread that sees the socket open also
    // sees its kind.
    m_kind = udp ? Udp : Tcp;
    const int descriptor = udp ? socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP) : socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (descriptor < 0)
        return false;
    m_descriptor.store(descriptor);
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    return true;
}

bool INetSocket::connect(uint32_t address, uint16_t port)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0 || m_kind == Udp)
        return false;
    const sockaddr_in target = makeAddress(address, port);
    int result;
    do {
        // On a non-blocking socket a connection still being set up ends with EINPROGRESS, which
        // counts as false here.
        result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool INetSocket::bind(uint16_t port)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0)
        return false;
    // makeAddress expects network order, hence the htonl; port 0 passes through and lets the
    // system choose.
    const sockaddr_in local = makeAddress(htonl(INADDR_ANY), port);
    return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

bool INetSocket::setNonBlocking(bool on)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0)
        return false;
    int value = on ? 1 : 0;
    return ioctl(descriptor, FIONBIO, &value) == 0;
}

bool INetSocket::setBroadcast(bool on)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0)
        return false;
    const int value = on ? 1 : 0;
    return setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) == 0;
}

bool INetSocket::setNoDelay(bool on)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0 || m_kind == Udp)
        return false;
    const int value = on ? 1 : 0;
    return setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) == 0;
}

bool INetSocket::send(const void* data, uint32_t length)
{
    if (m_descriptor.load() < 0 || m_kind == Udp)
        return false;
    // Tested after the open and kind checks, so an empty send still fails on a closed or UDP
    // socket.
    if (length == 0)
        return true;
    const char* bytes = static_cast<const char*>(data);
    uint32_t remaining = length;
    for (;;) {
        // poll rather than select: select cannot take descriptors of 1024 and above.
        pollfd wait = {m_descriptor.load(), POLLOUT, 0};
        if (wait.fd < 0)
            return false;
        // There is no time limit. A hang-up or socket error also ends the wait with a positive
        // result, and the send below then reports the failure.
        const int ready = poll(&wait, 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const int descriptor = m_descriptor.load();
        if (descriptor < 0 || m_kind == Udp)
            return false;
        const ssize_t sent = ::send(descriptor, bytes, remaining, MSG_NOSIGNAL);
        if (sent < 0) {
            // A non-blocking socket can refuse bytes even after poll reported room, so this goes
            // back to waiting instead of failing.
            if (wouldBlock(errno) || errno == EINTR)
                continue;
            return false;
        }
        // Relaxed order is enough, as the counter guards no other data. It is 32 bits wide and
        // wraps to 0 after 4294967295.
        m_bytesSent.fetch_add(static_cast<uint32_t>(sent), std::memory_order_relaxed);
        // The system may take just part of the range: of 1000 bytes with 600 taken, the next round
        // offers the last 400. After a failure in a later round the earlier bytes have already
        // been handed over.
        bytes += sent;
        remaining -= static_cast<uint32_t>(sent);
        if (remaining == 0)
            return true;
    }
}

bool INetSocket::trySend(const void* data, uint32_t length, uint32_t& sent)
{
    const Piece piece{data, length};
    return trySend(&piece, 1, sent);
}

bool INetSocket::trySend(const Piece* pieces, uint32_t count, uint32_t& sent)
{
    // Set before the checks, so a false result leaves 0 here too.
    sent = 0;
    const int descriptor = m_descriptor.load();
    // The piece limit protects the fixed array below: 256 pieces fit, 257 are refused before
    // anything is sent.
    if (descriptor < 0 || m_kind == Udp || count > MaxPieces)
        return false;
    iovec parts[MaxPieces];
    uint32_t used = 0;
    // Empty pieces are dropped: lengths 5, 0 and 3 fill two entries. The const_cast is needed
    // because iovec has a non-const pointer; sendmsg just reads through it.
    for (uint32_t i = 0; i < count; ++i)
        if (pieces[i].length > 0)
            parts[used++] = {const_cast<void*>(pieces[i].data), pieces[i].length};
    if (used == 0)
        return true;
    msghdr message;
    memset(&message, 0, sizeof(message));
    message.msg_iov = parts;
    message.msg_iovlen = used;
    ssize_t n;
    do {
        // MSG_DONTWAIT keeps this call from blocking even when the socket itself is in blocking
        // mode.
        n = ::sendmsg(descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        // The count runs over the joined pieces and may end inside one: with lengths 5 and 3, a
        // count of 6 means the caller must go on from the second byte of the second piece.
        sent = static_cast<uint32_t>(n);
        m_bytesSent.fetch_add(sent, std::memory_order_relaxed);
        return true;
    }
    return wouldBlock(errno);
}

bool INetSocket::receive(void* buffer, uint32_t size, uint32_t& received)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0 || m_kind == Udp)
        return false;
    ssize_t count;
    do {
        count = recv(descriptor, buffer, size, 0);
    } while (count < 0 && errno == EINTR);
    // A count of 0 is the end of the stream, not an empty read, so it falls through to false.
    // received is written on success alone.
    if (count > 0) {
        m_bytesReceived.fetch_add(static_cast<uint32_t>(count), std::memory_order_relaxed);
        received = static_cast<uint32_t>(count);
        return true;
    }
    if (count < 0 && wouldBlock(errno)) {
        received = 0;
        return true;
    }
    return false;
}

bool INetSocket::waitReadable(uint32_t timeoutMs)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0)
        return false;
    pollfd entry{descriptor, POLLIN, 0};
    // poll takes a signed int, where a negative value means no limit: 0x7FFFFFFF is still a real
    // timeout, 0x80000000 and above wait for as long as it takes.
    const int timeout = timeoutMs > 0x7FFFFFFFu ? -1 : static_cast<int>(timeoutMs);
    int ready;
    do {
        ready = poll(&entry, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool INetSocket::sendTo(const void* data, uint32_t length, uint32_t& sent, uint32_t address, uint16_t port)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0 || m_kind != Udp)
        return false;
    const sockaddr_in target = makeAddress(address, port);
    ssize_t count;
    do {
        count = sendto(descriptor, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                       sizeof(target));
    } while (count < 0 && errno == EINTR);
    // A datagram leaves whole or not at all, so there is no rest to send again as with a stream.
    if (count >= 0) {
        sent = static_cast<uint32_t>(count);
        m_bytesSent.fetch_add(sent, std::memory_order_relaxed);
        return true;
    }
    if (wouldBlock(errno)) {
        sent = 0;
        return true;
    }
    return false;
}

bool INetSocket::receiveFrom(void* buffer, uint32_t size, uint32_t& received, uint32_t& address, uint16_t& port)
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0)
        return false;
    sockaddr_in sender;
    memset(&sender, 0, sizeof(sender));
    socklen_t senderLength = sizeof(sender);
    ssize_t count;
    do {
        count = recvfrom(descriptor, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    } while (count < 0 && errno == EINTR);
    // Unlike in receive, 0 is a success here: a datagram may be empty. The sender's address and
    // port are then set, which tells it from the would-block case.
    if (count >= 0) {
        received = static_cast<uint32_t>(count);
        // Left in network order, the form sendTo takes, so a reply can pass address and port back
        // unchanged.
        address = sender.sin_addr.s_addr;
        port = ntohs(sender.sin_port);
        m_bytesReceived.fetch_add(received, std::memory_order_relaxed);
        return true;
    }
    if (wouldBlock(errno)) {
        received = 0;
        address = 0;
        port = 0;
        return true;
    }
    return false;
}

void INetSocket::shutdown()
{
    const int descriptor = m_descriptor.load();
    // The descriptor stays open and isOpen stays true until the destructor. Closing it here could
    // let the system reuse its number while another thread is still using it.
    if (descriptor >= 0)
        ::shutdown(descriptor, SHUT_RD);
}

void INetSocket::shutdownBoth()
{
    const int descriptor = m_descriptor.load();
    if (descriptor >= 0)
        ::shutdown(descriptor, SHUT_RDWR);
}

uint16_t INetSocket::getLocalPort() const
{
    const int descriptor = m_descriptor.load();
    if (descriptor < 0)
        return 0;
    sockaddr_in local;
    socklen_t length = sizeof(local);
    // An open socket that is not bound yet also gives 0, as the system reports port 0 for it.
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return 0;
    return ntohs(local.sin_port);
}
