#pragma once

#include "base/os/INetSocket.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"

#include <cstdint>
#include <string>

// Finds a debugger on the network: pings the target (by default the broadcast address on
// port 61408) about once a second with "OHAI" and the byte 1 until a server answers "LULZ",
// then says "KTHXBAI" to the target. The socket closes with the object.
class DebuggerDiscovery
{
public:
    // localPort 0 lets the system pick one. The wait gives up after timeLimitMs.
    explicit DebuggerDiscovery(const char* serverName = TCPDebugProtocol::DiscoveryServerName,
                               uint16_t localPort = TCPDebugProtocol::DiscoveryPort,
                               uint32_t targetAddress = TCPDebugProtocol::BroadcastAddress,
                               uint16_t targetPort = TCPDebugProtocol::DiscoveryPort,
                               uint32_t timeLimitMs = TCPDebugProtocol::ConnectTimeoutMs);
    DebuggerDiscovery(const DebuggerDiscovery&) = delete;
    DebuggerDiscovery& operator=(const DebuggerDiscovery&) = delete;

    // True with the answering server's address (network byte order); false when the
    // socket cannot be set up, a datagram cannot be sent or received, or no server
    // answered within the time limit.
    bool waitForServer(uint32_t& address);

    // The bound port, for a socket bound to port 0.
    uint16_t getLocalPort() const { return m_socket.getLocalPort(); }

private:
    bool open();
    bool poll();

    std::string m_serverName;
    uint16_t m_port;
    uint16_t m_targetPort;
    uint32_t m_targetAddress;
    uint32_t m_timeLimitMs;
    INetSocket m_socket;
    bool m_open = false;
    bool m_found = false;
    uint32_t m_foundAddress = 0;
    double m_nextPingTime = 0.0;
};
