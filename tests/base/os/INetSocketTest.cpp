/*
 * Checks INetSocket over real loopback sockets, TCP and UDP, and the IPv4 host lookup of
 * SystemUtil. Most TCP tests start from a Connection, which connects the socket under test to a
 * listener made with raw calls, so one end is always driven by plain system calls and a fault
 * cannot hide in both ends. The tests then look at the bytes on the raw peer, the result of each
 * call and the byte counters. Tests that block on purpose use a second thread, and they must free
 * and join it before the Connection goes out of scope.
 */
#include "base/os/INetSocket.h"
#include "base/os/SystemUtil.h"

#include "tests/base/thread/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Every test stays on the loopback interface, with a bounded number of bytes, and gives
// blocking calls of its own sockets a time limit.

namespace
{
// Held in network byte order, the form connect and sendTo take and receiveFrom gives back. Ports
// are passed in host order instead, which is why Listener converts its own with ntohs.
const uint32_t Loopback = htonl(INADDR_LOOPBACK);

// A listening TCP socket on a port the system picks, made with the raw calls.
class Listener
{
public:
    // Binds to port 0 so that the system picks a free port, which lets test runs share a machine.
    // If a step fails, m_port stays 0 and the constructor simply returns, so the failure first
    // shows in the peer check of the test.
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = Loopback;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_fd, 4) != 0)
            return;
        socklen_t length = sizeof(address);
        // The bind only asked for some port; this call reads back the one that was really given.
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    uint16_t port() const { return m_port; }
    // The accepted connection, with a receive limit of two seconds.
    int accept()
    {
        // Blocks until a connection is queued, so it is called only after a connect has succeeded.
        const int fd = ::accept(m_fd, nullptr, nullptr);
        if (fd >= 0) {
            // With this limit a recv that gets nothing for two seconds returns -1, so a test with
            // lost bytes fails instead of hanging.
            timeval limit = {2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        }
        return fd;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Reads exactly size bytes (or until the peer closes or the limit ends).
std::string readAll(int fd, size_t size)
{
    // A short result is the only sign of a close, an error or a time limit; callers find it by
    // comparing the size or the text.
    std::string data;
    char buffer[65536];
    while (data.size() < size) {
        // The request is cut to what is still missing, so bytes that belong to a later read stay
        // in the socket. With size 70009 and 65536 bytes already read, it asks for at most 4473.
        const ssize_t n = recv(fd, buffer, std::min(sizeof(buffer), size - data.size()), 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

// Our socket connected to a freshly accepted peer.
struct Connection
{
    // The listener stands before the client because members are built in this order and the
    // constructor body needs its port.
    Listener listener;
    INetSocket client;
    // -1 means there is no connection, or that the test has closed it already. A test that closes
    // the peer must set this back to -1, or the destructor would close the same number again,
    // which may by then belong to another descriptor.
    int peer = -1;

    Connection()
    {
        // One thread can do both steps: the system completes the handshake for a listening socket
        // by itself, so connect returns before accept is called.
        if (client.create(false) && client.connect(Loopback, listener.port()))
            peer = listener.accept();
    }
    ~Connection()
    {
        if (peer >= 0)
            close(peer);
    }
};
} // namespace

TEST(INetSocketTest, TcpConnectSendAndReceive)
{
    Connection c;
    ASSERT_GE(c.peer, 0);
    EXPECT_FALSE(c.client.isUdp());
    const std::string hello = "hello, peer";
    ASSERT_TRUE(c.client.send(hello.data(), static_cast<uint32_t>(hello.size())));
    EXPECT_EQ(readAll(c.peer, hello.size()), hello);
    EXPECT_EQ(c.client.getBytesSent(), hello.size());

    const std::string reply = "and back";
    ASSERT_EQ(::send(c.peer, reply.data(), reply.size(), 0), static_cast<ssize_t>(reply.size()));
    std::string got;
    char buffer[64];
    // TCP keeps no message borders, so the eight bytes may come in several parts and the loop
    // collects them. The client socket blocks here, so the loop does not spin.
    while (got.size() < reply.size()) {
        uint32_t received = 0;
        ASSERT_TRUE(c.client.receive(buffer, sizeof(buffer), received));
        got.append(buffer, received);
    }
    EXPECT_EQ(got, reply);
    EXPECT_EQ(c.client.getBytesReceived(), reply.size());
}

TEST(INetSocketTest, NonBlockingReceiveGivesZeroAndAnOrderlyCloseFails)
{
    Connection c;
    ASSERT_GE(c.peer, 0);
    ASSERT_TRUE(c.client.setNonBlocking(true));
    char buffer[16];
    // The start value 99 shows that receive really writes 0 when nothing is waiting, rather than
    // leaving the output alone.
    uint32_t received = 99;
    EXPECT_TRUE(c.client.receive(buffer, sizeof(buffer), received));
    EXPECT_EQ(received, 0u);

    ::send(c.peer, "xy", 2, 0);
    // The client has sent nothing, so no unread data lies at the peer and the close is an orderly
    // one: the two bytes are still delivered before the end of the stream.
    close(c.peer);
    c.peer = -1;
    // The data first, then the close; bounded, since the bytes may take a moment.
    std::string got;
    bool closed = false;
    ASSERT_TRUE(test::waitFor([&] {
        uint32_t n = 0;
        // On a non-blocking socket true with n at 0 means nothing yet, while false means the
        // stream has ended. The loop relies on this difference to know when to stop.
        if (!c.client.receive(buffer, sizeof(buffer), n)) {
            closed = true;
            return true;
        }
        got.append(buffer, n);
        return false;
    }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "xy");
    // The peer is gone but the descriptor is still open, so its mode can still be changed.
    EXPECT_TRUE(c.client.setNonBlocking(false));
}

TEST(INetSocketTest, LargeSendsCompleteOnANonBlockingSocket)
{
    Connection c;
    ASSERT_GE(c.peer, 0);
    ASSERT_TRUE(c.client.setNonBlocking(true));
    const size_t size = 4u << 20; // more than the socket buffers hold: the sender must wait
    std::string data(size, '\0');
    // The pattern starts 0, 16, 32, 49, so lost, repeated or swapped parts show up in the
    // comparison, which a constant fill would not reveal.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131) >> 3);
    std::string got;
    // The reader starts 20 ms late, so the send first fills the buffers and has to wait for room.
    // The text it collects may be read only after the join.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        got = readAll(c.peer, size);
    });
    // One call must deliver all 4194304 bytes although the socket is non-blocking; a partial send
    // would make it return early and the counter check fail.
    EXPECT_TRUE(c.client.send(data.data(), static_cast<uint32_t>(size)));
    reader.join();
    EXPECT_EQ(got.size(), size);
    EXPECT_TRUE(got == data);
    EXPECT_EQ(c.client.getBytesSent(), size);
}

// trySend takes what the socket buffer holds and returns at once once it is full, even on
// a blocking socket; the bytes taken arrive whole and in order.
TEST(INetSocketTest, TrySendNeverWaitsAndTakesOnlyWhatFits)
{
    Connection c;
    ASSERT_GE(c.peer, 0);
    std::string data(16u << 20, '\0'); // more than both socket buffers hold
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131) >> 3);
    size_t taken = 0;
    bool full = false;
    const auto start = std::chrono::steady_clock::now();
    // Nobody reads during this loop, so the buffers fill up. A full buffer is reported as true
    // with sent at 0, which ends the loop; the bound on taken ends it too if the buffers should
    // hold everything.
    while (!full && taken < data.size()) {
        // A value that no call returns here by accident, so an output left unset would spoil the
        // sum and be noticed.
        uint32_t sent = 12345;
        ASSERT_TRUE(c.client.trySend(data.data() + taken, static_cast<uint32_t>(data.size() - taken), sent));
        full = sent == 0;
        taken += sent;
    }
    // A try that waited for room would hang here, as the peer reads nothing until the loop is
    // over.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(full);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, data.size());
    EXPECT_EQ(c.client.getBytesSent(), taken);
    // Only now is the peer read, for exactly the bytes reported as taken: these and no others must
    // have left.
    const std::string got = readAll(c.peer, taken);
    EXPECT_TRUE(got == data.substr(0, taken));

    // Starts at 1 to show that a request for zero bytes succeeds and sets the output to 0.
    uint32_t sent = 1;
    EXPECT_TRUE(c.client.trySend(data.data(), 0, sent));
    EXPECT_EQ(sent, 0u);
    close(c.peer);
    c.peer = -1;
    // Against a closed peer a try fails within a few writes, without a signal.
    bool failed = false;
    // Allows 64 tries with 2 ms between them, because the first writes may succeed before the
    // peer's reset arrives.
    for (int i = 0; i < 64 && !failed; ++i) {
        failed = !c.client.trySend(data.data(), 65536, sent);
        if (!failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(failed);
    INetSocket closed;
    EXPECT_FALSE(closed.trySend(data.data(), 1, sent));
}

TEST(INetSocketTest, PiecesLeaveJoinedInOneSend)
{
    Connection c;
    ASSERT_GE(c.peer, 0);
    const std::string a = "first", b(70000, 'b'), d = "last";
    // The sizes add up to 5 + 0 + 70000 + 4 = 70009. The second piece shows that a null pointer is
    // accepted when its size is 0, even between filled pieces.
    const INetSocket::Piece pieces[] = {{a.data(), 5}, {nullptr, 0}, {b.data(), 70000}, {d.data(), 4}};
    uint32_t sent = 0;
    ASSERT_TRUE(c.client.trySend(pieces, 4, sent));
    EXPECT_EQ(sent, 70009u);
    EXPECT_EQ(c.client.getBytesSent(), 70009u);
    // Compares against the plain joined text, which proves that the pieces leave in order and with
    // nothing between them.
    EXPECT_TRUE(readAll(c.peer, sent) == a + b + d);
    // Nothing to send is done at once; more pieces than one call takes fail.
    EXPECT_TRUE(c.client.trySend(pieces + 1, 1, sent));
    EXPECT_EQ(sent, 0u);
    // One piece above the limit is refused as a whole. The call after it uses exactly MaxPieces
    // pieces of one byte each, so its sent count equals the number of pieces.
    std::vector<INetSocket::Piece> many(INetSocket::MaxPieces + 1, INetSocket::Piece{a.data(), 1});
    EXPECT_FALSE(c.client.trySend(many.data(), static_cast<uint32_t>(many.size()), sent));
    EXPECT_TRUE(c.client.trySend(many.data(), INetSocket::MaxPieces, sent));
    EXPECT_EQ(sent, INetSocket::MaxPieces);
    INetSocket closed;
    EXPECT_FALSE(closed.trySend(pieces, 1, sent));
}

TEST(INetSocketTest, SendingToAClosedPeerFailsWithoutASignal)
{
    Connection c;
    ASSERT_GE(c.peer, 0);
    close(c.peer);
    c.peer = -1;
    const std::string chunk(65536, 'z');
    bool failed = false;
    // The first writes may still be taken; a reset follows within a few.
    for (int i = 0; i < 64 && !failed; ++i) {
        // Writing to a reset connection raises SIGPIPE by default, which would end the whole test
        // program; getting false back shows that the signal is held off.
        failed = !c.client.send(chunk.data(), static_cast<uint32_t>(chunk.size()));
        if (!failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(failed);
}

TEST(INetSocketTest, ShutdownReleasesABlockedReceiver)
{
    Connection c;
    ASSERT_GE(c.peer, 0);
    // -1 stands for a call that has not returned yet; 0 and 1 are its false and true. It is atomic
    // because the main thread polls it while the other thread writes it.
    std::atomic<int> result{-1};
    std::thread receiver([&] {
        char buffer[16];
        uint32_t n = 0;
        result = c.client.receive(buffer, sizeof(buffer), n) ? 1 : 0;
    });
    // Gives the receiver time to enter the blocking call, since a shutdown that came first would
    // not test the release of a waiting thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.client.shutdown();
    const bool ended = test::waitFor([&] { return result.load() != -1; }, std::chrono::seconds(5));
    if (!ended)
        close(c.peer), c.peer = -1; // free the receiver before failing
    // The thread uses the connection by reference, so it has to end before the connection does.
    receiver.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result.load(), 0);
}

TEST(INetSocketTest, ShutdownBothReleasesASenderBlockedOnAPeerThatDoesNotRead)
{
    Connection c;
    ASSERT_GE(c.peer, 0);
    // More than the socket buffers of both ends hold, so the send waits for the peer.
    const std::vector<char> bytes(16u << 20);
    std::atomic<int> result{-1};
    std::thread sender([&] { result = c.client.send(bytes.data(), static_cast<uint32_t>(bytes.size())) ? 1 : 0; });
    // Still -1 after 200 ms shows that the send is really blocked; without this check the test
    // could pass on a send that had already finished.
    EXPECT_FALSE(test::waitFor([&] { return result.load() != -1; }, std::chrono::milliseconds(200)));
    c.client.shutdownBoth();
    const bool ended = test::waitFor([&] { return result.load() != -1; }, std::chrono::seconds(5));
    if (!ended)
        close(c.peer), c.peer = -1; // free the sender before failing
    sender.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result.load(), 0);
    // After the shutdown even a single byte is refused, so the socket does not become usable
    // again.
    EXPECT_FALSE(c.client.send(bytes.data(), 1));
}

// The receive thread of the debugger waits here between bytes instead of sleeping.
TEST(INetSocketTest, WaitReadableWakesForBytesCloseAndShutdownAndTimesOutOtherwise)
{
    INetSocket unopened;
    EXPECT_FALSE(unopened.waitReadable(0));

    Connection c;
    ASSERT_GE(c.peer, 0);
    ASSERT_TRUE(c.client.setNonBlocking(true));
    const auto start = std::chrono::steady_clock::now();
    // With a silent peer the full limit must pass. The check below asks for 25 ms of the 30, which
    // leaves room for timer rounding.
    EXPECT_FALSE(c.client.waitReadable(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    // Bytes sent while the wait runs end it well before its limit.
    std::thread peer([&] {
        // The delay lets the wait begin before the byte arrives, so the test covers waking up and
        // not only finding data that is already there.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::send(c.peer, "z", 1, 0);
    });
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.client.waitReadable(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(4));
    peer.join();
    char buffer[4];
    uint32_t n = 0;
    ASSERT_TRUE(c.client.receive(buffer, sizeof(buffer), n));
    EXPECT_EQ(n, 1u);
    // A limit of 0 only asks for the present state. The one byte was read above, so nothing may be
    // reported.
    EXPECT_FALSE(c.client.waitReadable(0)); // nothing left

    // A close is readable too: the receive then reports it.
    close(c.peer);
    c.peer = -1;
    EXPECT_TRUE(c.client.waitReadable(5000));
    EXPECT_FALSE(c.client.receive(buffer, sizeof(buffer), n));

    Connection d;
    ASSERT_GE(d.peer, 0);
    // Here the peer stays open: the local shutdown alone must end the wait, so that a waiting
    // thread can be stopped from its own side.
    d.client.shutdownBoth();
    EXPECT_TRUE(d.client.waitReadable(5000));
}

TEST(INetSocketTest, NoDelayIsSetOnTcpOnly)
{
    INetSocket unopened;
    EXPECT_FALSE(unopened.setNoDelay(true));
    // The option belongs to TCP, so an open UDP socket must refuse it just like a socket that was
    // never created.
    INetSocket udp;
    ASSERT_TRUE(udp.create(true));
    EXPECT_FALSE(udp.setNoDelay(true));

    Connection c;
    ASSERT_GE(c.peer, 0);
    ASSERT_TRUE(c.client.setNoDelay(true));
    // Small writes back to back still arrive whole and in order.
    for (const char* piece : {"a", "bc", "def"})
        ASSERT_TRUE(c.client.send(piece, static_cast<uint32_t>(strlen(piece))));
    EXPECT_EQ(readAll(c.peer, 6), "abcdef");
    EXPECT_TRUE(c.client.setNoDelay(false));
}

TEST(INetSocketTest, OperationsOfTheWrongKindOrWithoutASocketFail)
{
    char buffer[8] = {};
    uint32_t count = 0, address = 0;
    uint16_t port = 0;

    INetSocket none;
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(none.connect(Loopback, 1));
    EXPECT_FALSE(none.bind(0));
    EXPECT_FALSE(none.setNonBlocking(true));
    EXPECT_FALSE(none.setBroadcast(true));
    // Even an empty send fails without a socket, while the same call on an open TCP socket below
    // succeeds.
    EXPECT_FALSE(none.send(buffer, 0));
    EXPECT_FALSE(none.send(buffer, 1));
    EXPECT_FALSE(none.receive(buffer, sizeof(buffer), count));
    EXPECT_FALSE(none.receiveFrom(buffer, sizeof(buffer), count, address, port));
    // These return nothing to check; they must simply come back when there is no socket.
    none.shutdown();
    none.shutdownBoth();

    INetSocket tcp;
    ASSERT_TRUE(tcp.create(false));
    // The refused call must leave the open socket as it is, which the isUdp check after it
    // confirms.
    EXPECT_FALSE(tcp.create(true)); // already open
    EXPECT_FALSE(tcp.isUdp());
    EXPECT_TRUE(tcp.send(buffer, 0)); // nothing to send: true without the network
    // A datagram call on a TCP socket fails and must not add to the bytes sent.
    EXPECT_FALSE(tcp.sendTo(buffer, 1, count, Loopback, 9));
    EXPECT_EQ(tcp.getBytesSent(), 0u);

    INetSocket udp;
    ASSERT_TRUE(udp.create(true));
    EXPECT_TRUE(udp.isUdp());
    EXPECT_FALSE(udp.connect(Loopback, 9));
    EXPECT_FALSE(udp.send(buffer, 1));
    EXPECT_FALSE(udp.receive(buffer, sizeof(buffer), count));
}

TEST(INetSocketTest, UdpDatagramsWithTheirSender)
{
    INetSocket a, b;
    ASSERT_TRUE(a.create(true));
    ASSERT_TRUE(b.create(true));
    // Binding to port 0 lets the system choose. The real ports are read back because portB is the
    // target of each datagram and portA is the sender that must be reported.
    ASSERT_TRUE(a.bind(0));
    ASSERT_TRUE(b.bind(0));
    const uint16_t portA = a.getLocalPort();
    const uint16_t portB = b.getLocalPort();
    ASSERT_NE(portA, 0);
    ASSERT_NE(portB, 0);

    const struct
    {
        std::string datagram;
        uint32_t capacity;
        std::string received;
    } cases[] = {
        {"ping", 64, "ping"},
        {"", 64, ""},                         // empty: success with 0 bytes
        {"a longer datagram", 8, "a longer"}, // cut to the capacity
        {std::string(1200, 'q'), 2000, std::string(1200, 'q')},
    };
    uint32_t receivedTotal = 0, sentTotal = 0;
    for (const auto& c : cases) {
        // The 99 here and in received differs from each expected count, so the empty datagram
        // passes only if both outputs are really set to 0.
        uint32_t sent = 99;
        ASSERT_TRUE(a.sendTo(c.datagram.data(), static_cast<uint32_t>(c.datagram.size()), sent, Loopback, portB));
        EXPECT_EQ(sent, c.datagram.size());
        sentTotal += sent;
        std::vector<char> buffer(c.capacity);
        uint32_t received = 99, address = 0;
        uint16_t port = 0;
        ASSERT_TRUE(b.receiveFrom(buffer.data(), c.capacity, received, address, port));
        EXPECT_EQ(std::string(buffer.data(), received), c.received);
        EXPECT_EQ(address, Loopback);
        EXPECT_EQ(port, portA);
        receivedTotal += received;
    }
    // The two sums differ on purpose: 4 + 0 + 17 + 1200 = 1221 bytes leave, but 4 + 0 + 8 + 1200 =
    // 1212 arrive, since the cut datagram counts only with the bytes handed out.
    EXPECT_EQ(a.getBytesSent(), sentTotal);
    EXPECT_EQ(b.getBytesReceived(), receivedTotal);

    // Nothing waiting on a non-blocking socket: true with every output 0.
    ASSERT_TRUE(b.setNonBlocking(true));
    char buffer[8];
    uint32_t received = 5, address = 5;
    uint16_t port = 5;
    EXPECT_TRUE(b.receiveFrom(buffer, sizeof(buffer), received, address, port));
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(port, 0);
}

TEST(INetSocketTest, BroadcastOption)
{
    INetSocket udp;
    ASSERT_TRUE(udp.create(true));
    ASSERT_TRUE(udp.bind(0));
    uint32_t sent = 0;
    ASSERT_TRUE(udp.setBroadcast(true));
    // Sent with the option set first, because this result tells whether the machine has a
    // broadcast route at all and so whether the second result means anything.
    const bool allowed = udp.sendTo("x", 1, sent, htonl(INADDR_BROADCAST), udp.getLocalPort());
    ASSERT_TRUE(udp.setBroadcast(false));
    const bool refused = !udp.sendTo("x", 1, sent, htonl(INADDR_BROADCAST), udp.getLocalPort());
    // Without a broadcast route both are refused; with one, only the socket without the option.
    if (allowed) {
        EXPECT_TRUE(refused);
    }
}

TEST(INetSocketTest, SendWorksForDescriptorsAboveTheSelectLimit)
{
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1400)
        GTEST_SKIP() << "too few descriptors allowed";
    std::vector<int> fillers;
    while (fillers.size() < 1100) {
        // dup gives the lowest free number, so the copies use up the low descriptors and the
        // sockets opened later get numbers of 1024 and above, beyond what an fd_set of select can
        // hold.
        const int fd = dup(0);
        if (fd < 0)
            break;
        fillers.push_back(fd);
    }
    {
        // The inner block closes the sockets of the connection before the fillers are released.
        Connection c;
        ASSERT_GE(c.peer, 0);
        ASSERT_GE(fillers.size(), 1024u);
        const std::string text = "far up";
        EXPECT_TRUE(c.client.send(text.data(), static_cast<uint32_t>(text.size())));
        EXPECT_EQ(readAll(c.peer, text.size()), text);
    }
    for (int fd : fillers)
        close(fd);
}

TEST(SystemUtilNetworkTest, ResolveHostIPv4)
{
    const struct
    {
        const char* name;
        bool found;
        const char* address;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"localhost", true, "127.0.0.1"},
        {"10.1.2.3", true, "10.1.2.3"},
        {"::1", false, nullptr}, // IPv6 only
        {"", false, nullptr},
        {nullptr, false, nullptr},
    };
    for (const auto& c : cases) {
        // A marker that must survive a failed lookup: the output may be written only on success.
        uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(SystemUtil::resolveHostIPv4(c.name, address), c.found) << (c.name ? c.name : "null");
        if (c.found) {
            // inet_addr gives network byte order, so this also fixes the byte order of the result.
            EXPECT_EQ(address, inet_addr(c.address)) << c.name;
        } else {
            EXPECT_EQ(address, 0xDEADBEEFu);
        }
    }
}
