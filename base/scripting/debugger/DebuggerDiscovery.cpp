/*
 * Runs a UDP ping-and-answer loop on the calling thread until a debugger replies, a socket call
 * fails or time runs out. waitForServer opens the socket once, then alternates poll with a short
 * sleep; poll sends a ping when one is due, takes at most one datagram, and records a match in
 * m_found and m_foundAddress, which the loop then reads. open must come before poll, as it
 * prepares the socket and resets those fields.
 */
#include "base/scripting/debugger/DebuggerDiscovery.h"

#include "base/log/LogManager.h"
#include "base/os/Stopwatch.h"
#include "base/os/TimeUtil.h"
#include "base/thread/Thread.h"

#include <cstring>

namespace
{
constexpr uint32_t PollSleepMicroseconds = 10000;
constexpr double PingIntervalSeconds = 1.0;
} // namespace

DebuggerDiscovery::DebuggerDiscovery(const char* serverName, uint16_t localPort, uint32_t targetAddress,
                                     uint16_t targetPort, uint32_t timeLimitMs)
    : m_serverName(serverName != nullptr ? serverName : ""), m_port(localPort), m_targetPort(targetPort),
      m_targetAddress(targetAddress), m_timeLimitMs(timeLimitMs)
{
}

bool DebuggerDiscovery::open()
{
    if (m_open)
        return true;
    LogManager& log = LogManager::getInstance();
    if (!m_socket.create(true)) {
        log.printError("Error: Failed to create UDP socket\n");
        return false;
    }
    if (!m_socket.bind(m_port)) {
        log.printError("Error: Failed to bind UDP socket\n");
        return false;
    }
    // Without this, receiveFrom could block and hold up both the pings and the time limit.
    if (!m_socket.setNonBlocking(true)) {
        log.printError("Error: Failed to set UDP socket non-blocking\n");
        return false;
    }
    if (!m_socket.setBroadcast(true)) {
        log.printError("Error: Failed to set UDP socket to broadcast mode\n");
        return false;
    }
    // Set last, so after a failed step the next call starts again from create.
    m_open = true;
    m_found = false;
    m_foundAddress = 0;
    TimeUtil::initStartTime();
    m_nextPingTime = 0.0;
    return true;
}

bool DebuggerDiscovery::poll()
{
    LogManager& log = LogManager::getInstance();
    const double now = TimeUtil::getTimeSec();
    if (now >= m_nextPingTime) {
        // 0 means no ping has been tried yet, so the message starts with the second one.
        if (m_nextPingTime != 0.0)
            log.printInfo("Waiting for %s ...\n", m_serverName.c_str());
        m_nextPingTime = now + PingIntervalSeconds;
        uint32_t sent = 0;
        if (!m_socket.sendTo(TCPDebugProtocol::DiscoveryPing, TCPDebugProtocol::DiscoveryPingLength, sent,
                             m_targetAddress, m_targetPort)) {
            log.printError("Error: Failed to send UDP ping\n");
            return false;
        }
    }

    char answer[TCPDebugProtocol::DiscoveryAnswerLength];
    uint32_t received = 0;
    uint32_t sender = 0;
    uint16_t senderPort = 0;
    if (!m_socket.receiveFrom(answer, sizeof(answer), received, sender, senderPort)) {
        log.printError("Error: Failed to recv UDP ping\n");
        return false;
    }
    // Datagrams are read into 4 bytes, so the game's own ping echoed back reads as "OHAI".
    if (received == TCPDebugProtocol::DiscoveryAnswerLength &&
        memcmp(answer, TCPDebugProtocol::DiscoveryAnswer, TCPDebugProtocol::DiscoveryAnswerLength) == 0) {
        log.printInfo("Found %s @ %8.8X\n", m_serverName.c_str(), sender);
        m_found = true;
        m_foundAddress = sender;
        uint32_t sent = 0;
        // Sent to the target, not the sender, and its result is ignored: the server is already
        // found.
        m_socket.sendTo(TCPDebugProtocol::DiscoveryGoodbye, TCPDebugProtocol::DiscoveryGoodbyeLength, sent,
                        m_targetAddress, m_targetPort);
    }
    return true;
}

// After a success m_found stays set, so a later call returns the stored address after one good
// poll.
bool DebuggerDiscovery::waitForServer(uint32_t& address)
{
    if (!open())
        return false;
    Stopwatch waited;
    waited.start();
    if (!poll())
        return false;
    for (;;) {
        address = m_foundAddress;
        // Tested ahead of the time limit, so an answer from the latest poll counts even when time
        // is up.
        if (m_found)
            return true;
        if (waited.getRunningMs() > m_timeLimitMs) {
            LogManager::getInstance().printInfo("No answer from %s\n", m_serverName.c_str());
            return false;
        }
        Thread::sleepMicroseconds(PollSleepMicroseconds);
        if (!poll())
            return false;
    }
}
