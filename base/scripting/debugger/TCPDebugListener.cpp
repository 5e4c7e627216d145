/*
 * Connects the game to a remote debugger over TCP and translates between debug packets and the
 * script system. After connect() has done the handshake, the network threads fill receive queues;
 * update() drains the debug queue and hands each packet to dispatch(), which calls the script
 * system. In the other direction the on... callbacks and the log methods encode a packet and give
 * it to sendPacket(), while memory events gather in batches that update() sends one per round. A
 * process-wide relay passes log lines to the listeners that have connected. The code locks some
 * mutexes again on the thread that already holds them, so Mutex has to stay re-entrant.
 */
#include "base/scripting/debugger/TCPDebugListener.h"

#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"
#include "base/os/INetSocket.h"
#include "base/scripting/debugger/TCPDebugFileLoader.h"
#include "base/scripting/debugger/TCPDebugFileServerClient.h"
#include "base/scripting/debugger/TCPDebugUtil.h"
#include "base/scripting/lua/ScriptDebugBreakpoint.h"
#include "base/scripting/lua/ScriptDebugInterface.h"
#include "base/thread/Thread.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// Pause between two looks at the receive queue while connect() waits, so the wait neither spins
// nor keeps the connection mutex busy.
constexpr uint32_t ConnectPollMicroseconds = 100;

const char* toText(bool flag)
{
    return flag ? "true" : "false";
}

// The one sink the log knows for every listener. The log's sink list is changed only on
// the main thread while nobody prints, but a listener ends on the manager's thread: so the
// relay is registered once, for good, and listeners join and leave it under its own lock.
class LogRelay : public ILogSink
{
public:
    // The static local is initialised once even when two threads arrive together, so there is a
    // single relay and a single registration with the log.
    static LogRelay& getInstance()
    {
        // Never destroyed: the log may print during the process's exit.
        static LogRelay* relay = new LogRelay;
        return *relay;
    }

    // Called at the end of each successful connect(). A listener stays attached after a
    // disconnect, so a reconnect arrives here with it already in the list; without the search each
    // of its log lines would go out twice.
    void attach(TCPDebugListener* listener)
    {
        std::lock_guard<Mutex> lock(m_mutex);
        if (!m_registered) {
            LogManager::getInstance().addLogSink(this);
            m_registered = true;
        }
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            m_listeners.push_back(listener);
    }

    // Waits for a log call in progress, because the log methods hold the same mutex while they use
    // the pointers. Once it returns, the relay can't reach the listener any more. Removing one
    // that never attached changes nothing.
    void detach(TCPDebugListener* listener)
    {
        std::lock_guard<Mutex> lock(m_mutex);
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    }

    // The lock stays held through the listener's send, which takes the connection mutex. The order
    // is therefore relay, then connection; printing while holding the connection mutex could
    // deadlock against a thread that is in here.
    void logInfo(const char* text, uint32_t length) override
    {
        std::lock_guard<Mutex> lock(m_mutex);
        for (TCPDebugListener* listener : m_listeners)
            listener->logInfo(text, length);
    }
    void logWarning(const char* text, uint32_t length) override
    {
        std::lock_guard<Mutex> lock(m_mutex);
        for (TCPDebugListener* listener : m_listeners)
            listener->logWarning(text, length);
    }
    void logError(const char* text, uint32_t length) override
    {
        std::lock_guard<Mutex> lock(m_mutex);
        for (TCPDebugListener* listener : m_listeners)
            listener->logError(text, length);
    }

private:
    Mutex m_mutex;
    // Set by the first attach() and never cleared, even when the last listener leaves.
    bool m_registered = false;
    // Not owned. Each listener appears at most once and removes itself in its destructor.
    std::vector<TCPDebugListener*> m_listeners;
};

// Used wherever the open batch is replaced, so m_openBatch is not null whenever the batch mutex is
// free and the memory callbacks can write to it without a check.
std::unique_ptr<BitStream> createBatch()
{
    return TCPDebugUtil::createPacket(TCPDebugProtocol::MemoryBatchPacket, TCPDebugProtocol::MemoryBatchThreshold);
}
} // namespace

TCPDebugListener::OurNetworkServiceThread::OurNetworkServiceThread(std::unique_ptr<INetSocket> socket)
    : NetworkServiceThread(std::move(socket), makeRoutes())
{
}

// Static because the constructor calls it to build the argument of the base class, before the
// object itself exists.
TCPDebugListener::OurNetworkServiceThread::RouteTable TCPDebugListener::OurNetworkServiceThread::makeRoutes()
{
    using namespace TCPDebugProtocol;
    RouteTable routes;
    // Types without a route of their own land in the debug queue, where dispatch() ignores those
    // it doesn't know.
    routes.fill(DebugQueue);
    // File replies get their own queue because the file client waits for them there. In the debug
    // queue, update() would take them out and drop them.
    for (uint8_t type : {FileOpenReplyPacket, FileReadReplyPacket, FileListReplyPacket, FileExistsReplyPacket})
        routes[type] = FileServiceQueue;
    return routes;
}

// The open batch exists from the start, so memory events can be recorded before there is a
// connection.
TCPDebugListener::TCPDebugListener() : m_openBatch(createBatch()) {}

// Leaving the relay comes first: it waits for a log line that is being sent through this object,
// and later lines no longer reach members that are about to be destroyed.
TCPDebugListener::~TCPDebugListener()
{
    LogRelay::getInstance().detach(this);
    disconnect();
}

// Blocks the calling thread until the options arrive or the wait fails. Until the network thread
// object is built, the local pointer owns the socket, so the early returns close nothing by hand.
bool TCPDebugListener::connect(uint32_t address, uint16_t port)
{
    if (isConnected())
        return false;

    // The socket turns non-blocking only after the connection is made, so connect() needs no
    // handling for an attempt still in progress.
    auto socket = std::make_unique<INetSocket>();
    if (!socket->create(false) || !socket->connect(address, port) || !socket->setNonBlocking(true))
        return false;
    // Requests are small packets sent back to back; waiting for acknowledgements would
    // hold each one back by the peer's delayed-ACK time. Without it only speed suffers.
    socket->setNoDelay(true);

    // Bytes 0 to 3 hold the magic and bytes 4 to 7 the version, both little-endian. They go
    // straight to the socket, before the network threads exist, so no queued packet can get ahead
    // of them.
    uint8_t opening[8];
    FileReadUtil::putUInt32LE(opening, TCPDebugProtocol::OpeningMagic);
    FileReadUtil::putUInt32LE(opening + 4, TCPDebugProtocol::ProtocolVersion);
    if (!socket->send(opening, sizeof(opening)))
        return false;

    {
        std::lock_guard<Mutex> lock(m_connectionMutex);
        m_networkThread = std::make_unique<OurNetworkServiceThread>(std::move(socket));
        // The client keeps a plain pointer to the network threads, which is why disconnect()
        // detaches it before destroying them. The timeout is handed over here, so set it before
        // connecting.
        m_fileClient = std::make_shared<TCPDebugUtil::FileServerClient>(
            m_networkThread.get(), TCPDebugProtocol::FileServiceQueue, m_fileReplyTimeoutMs);
    }

    std::unique_ptr<BitStream> state = TCPDebugUtil::createPacket(TCPDebugProtocol::StatePacket);
    state->writeUInt8(TCPDebugProtocol::StateConnected);
    sendPacket(std::move(state));

    Stopwatch waited;
    waited.start();
    std::unique_ptr<BitStream> reply;
    // The mutex is taken anew for each look and released during the sleep, so another thread can
    // send or disconnect meanwhile. A missing network thread means that someone did disconnect,
    // and the wait ends.
    while (!reply) {
        {
            std::lock_guard<Mutex> lock(m_connectionMutex);
            // isConnectionLost() locks the connection mutex a second time on this thread, which
            // works only with a re-entrant Mutex.
            if (m_networkThread == nullptr || isConnectionLost() ||
                waited.getRunningMs() > TCPDebugProtocol::ConnectTimeoutMs) {
                // Passing true lets disconnect() give up the lock held by this block while it
                // joins the threads, and take it back before the guard releases it.
                disconnect(true);
                return false;
            }
            reply = m_networkThread->receivePacket(TCPDebugProtocol::DebugQueue);
        }
        if (!reply)
            Thread::sleepMicroseconds(ConnectPollMicroseconds);
    }

    uint32_t length = 0;
    uint8_t type = 0;
    // The length field is still at the front of a received packet and has to be read past to reach
    // the type. update() does the same before it calls dispatch().
    reply->readUInt32(length);
    reply->readUInt8(type);
    // The first packet in the debug queue must carry the options. Another type ends the connection
    // instead of being skipped.
    if (type != TCPDebugProtocol::ConnectionOptionsPacket) {
        disconnect();
        return false;
    }
    readConnectionOptions(*reply);
    applyConnectionOptions();
    {
        std::lock_guard<Mutex> lock(m_connectionMutex);
        // The interval counts from the finished handshake. The stopwatch is shared with update(),
        // so it is touched under the connection mutex.
        m_keepAliveStopwatch.reset();
        m_keepAliveStopwatch.start();
    }
    // Attached last, so on a first connection the lines printed by applyConnectionOptions() don't
    // go to the debugger.
    LogRelay::getInstance().attach(this);
    return true;
}

// Pass true only when this thread holds the connection mutex exactly once. With a deeper lock, the
// single unlock below would not free it, and threads that need it would stay blocked during the
// join.
void TCPDebugListener::disconnect(bool callerHoldsMutex)
{
    std::unique_ptr<OurNetworkServiceThread> detached;
    std::shared_ptr<TCPDebugUtil::FileServerClient> client;
    {
        std::lock_guard<Mutex> lock(m_connectionMutex);
        // Moving both pointers out under the lock makes the teardown happen once: a second caller
        // finds null and returns, and isConnected() is false from here on. That return comes
        // before the unlock, so the caller's lock is left as it was.
        detached = std::move(m_networkThread);
        client = std::move(m_fileClient);
    }
    if (detached == nullptr)
        return;
    // Requests that wait for a reply fail from now on; open files stop asking.
    if (client != nullptr)
        client->detach();
    // Joining the threads and asking the file manager may take a moment: no lock is held.
    if (callerHoldsMutex)
        m_connectionMutex.unlock();
    {
        // The loader goes after the client is detached, so a read that waits for a reply fails
        // first and can't hold up its removal. It leaves the file manager before it is destroyed,
        // since the manager was given a plain pointer.
        std::lock_guard<Mutex> lock(m_loaderMutex);
        if (m_fileLoader != nullptr) {
            FileManager::getInstance().removeLoader(m_fileLoader.get());
            m_fileLoader.reset();
        }
    }
    // Destroyed last, when neither the client nor the loader uses the threads any longer.
    detached.reset();
    if (callerHoldsMutex)
        m_connectionMutex.lock();
}

bool TCPDebugListener::isConnected()
{
    std::lock_guard<Mutex> lock(m_connectionMutex);
    return m_networkThread != nullptr;
}

// False when there are no network threads at all, so not connected and lost are different states.
// One direction ending is not enough to count as lost.
bool TCPDebugListener::isConnectionLost()
{
    std::lock_guard<Mutex> lock(m_connectionMutex);
    return m_networkThread != nullptr && m_networkThread->hasReceiveEnded() && m_networkThread->hasSendEnded();
}

bool TCPDebugListener::hasFileLoader()
{
    std::lock_guard<Mutex> lock(m_loaderMutex);
    return m_fileLoader != nullptr;
}

// Takes ownership in either case: without a connection the packet is destroyed on return. Callers
// may therefore send without asking isConnected() first, and the answer could change in between
// anyway.
void TCPDebugListener::sendPacket(std::unique_ptr<BitStream> packet, bool deferrable)
{
    uint32_t stalled = 0;
    {
        std::lock_guard<Mutex> lock(m_connectionMutex);
        if (m_networkThread != nullptr)
            stalled = m_networkThread->queuePacket(std::move(packet), deferrable);
    }
    // Not under the connection mutex: a thread that logs holds the log relay's lock and
    // then needs that mutex.
    TCPDebugUtil::NetworkServiceThread::logStall(stalled);
}

// With the connection already gone, whatever the script system reports while it detaches is
// dropped by sendPacket().
void TCPDebugListener::stop()
{
    disconnect();
    std::lock_guard<Mutex> lock(m_scriptSystemMutex);
    if (m_scriptSystem != nullptr)
        m_scriptSystem->detachDebugger();
}

// Null is stored as an empty path.
void TCPDebugListener::setBasePath(const char* path)
{
    std::lock_guard<Mutex> lock(m_pathMutex);
    m_basePath = path != nullptr ? path : "";
}

std::string TCPDebugListener::getBasePath()
{
    std::lock_guard<Mutex> lock(m_pathMutex);
    return m_basePath;
}

// The script system is not owned and has to stay valid until it is replaced; null just removes the
// current one. The new one gets its hooks before the listener, so the options are in place when
// events can first arrive.
void TCPDebugListener::setScriptSystem(ScriptDebugInterface* scriptSystem)
{
    std::lock_guard<Mutex> lock(m_scriptSystemMutex);
    if (m_scriptSystem != nullptr)
        m_scriptSystem->setDebugListener(nullptr);
    m_scriptSystem = scriptSystem;
    if (m_scriptSystem != nullptr) {
        m_scriptSystem->setHooks(m_debuggerHook, m_memoryTrackerHook, m_fileServerAttach);
        m_scriptSystem->setDebugListener(this);
    }
}

// The flags have no tags and are known only by their order: debugger hook, memory tracker hook,
// file server attach. The read position must already be past the type byte.
void TCPDebugListener::readConnectionOptions(BitStream& packet)
{
    // A short packet leaves the flags it lacks as they were.
    bool flag = m_debuggerHook;
    if (packet.readBool(flag))
        m_debuggerHook = flag;
    flag = m_memoryTrackerHook;
    if (packet.readBool(flag))
        m_memoryTrackerHook = flag;
    flag = m_fileServerAttach;
    if (packet.readBool(flag))
        m_fileServerAttach = flag;
}

// Runs at the end of the handshake and again whenever the debugger sends new options. Repeating
// the same options adds or removes no loader, since both branches also test whether one exists.
void TCPDebugListener::applyConnectionOptions()
{
    LogManager& log = LogManager::getInstance();
    log.printInfo("Debugger connected:\n");
    log.printInfo("  Debugger hook: %s\n", toText(m_debuggerHook));
    log.printInfo("  Memory tracker hook: %s\n", toText(m_memoryTrackerHook));
    log.printInfo("  File server attach: %s\n", toText(m_fileServerAttach));

    // A shared copy is taken so that the connection mutex is free again before the loader mutex is
    // locked. The client stays alive even if a disconnect drops the member meanwhile.
    std::shared_ptr<TCPDebugUtil::FileServerClient> client;
    {
        std::lock_guard<Mutex> lock(m_connectionMutex);
        client = m_fileClient;
    }
    {
        std::lock_guard<Mutex> lock(m_loaderMutex);
        if (m_fileServerAttach && m_fileLoader == nullptr && client != nullptr) {
            m_fileLoader = std::make_unique<OurFileLoader>(client);
            FileManager::getInstance().addLoader(m_fileLoader.get());
        } else if (!m_fileServerAttach && m_fileLoader != nullptr) {
            FileManager::getInstance().removeLoader(m_fileLoader.get());
            m_fileLoader.reset();
        }
    }
    // When dispatch() is the caller, this thread already holds this mutex, so this too needs a
    // re-entrant lock.
    std::lock_guard<Mutex> lock(m_scriptSystemMutex);
    if (m_scriptSystem != nullptr)
        m_scriptSystem->setHooks(m_debuggerHook, m_memoryTrackerHook, m_fileServerAttach);
}

// Meant to be called repeatedly. It works through the queued commands until the queue is empty,
// but sends only one memory batch per call.
void TCPDebugListener::update()
{
    sendMemoryBatch();
    // The decision is made under the lock and the packet sent after it. sendPacket() may log a
    // stall, which must not happen while an outer lock on the connection mutex is held.
    bool keepAlive = false;
    {
        std::lock_guard<Mutex> lock(m_connectionMutex);
        if (m_networkThread != nullptr && m_keepAliveStopwatch.getRunningMs() > TCPDebugProtocol::KeepAliveIntervalMs) {
            keepAlive = true;
            m_keepAliveStopwatch.reset();
            m_keepAliveStopwatch.start();
        }
    }
    if (keepAlive)
        sendPacket(TCPDebugUtil::createPacket(TCPDebugProtocol::KeepAlivePacket));
    for (;;) {
        std::unique_ptr<BitStream> packet;
        bool lost = false;
        {
            std::lock_guard<Mutex> lock(m_connectionMutex);
            // Also ends the loop after a detach or stop command: its disconnect() has removed the
            // threads, and packets queued behind it go with them.
            if (m_networkThread == nullptr)
                return;
            packet = m_networkThread->receivePacket(TCPDebugProtocol::DebugQueue);
            // Only noted here and acted on below, because stop() locks the script system mutex,
            // which has to come before the connection mutex.
            lost = packet == nullptr && m_networkThread->hasReceiveEnded() && m_networkThread->hasSendEnded();
        }
        if (packet == nullptr) {
            // A lost connection lets a script stopped at a break run on.
            if (lost)
                stop();
            return;
        }
        uint32_t length = 0;
        packet->readUInt32(length);
        dispatch(*packet);
    }
}

// Expects the read position at the type byte. The script system mutex is held for the whole
// command, so setScriptSystem() can't swap the system while it is in use. Without a system the
// packet is still decoded where needed, but nothing is called.
void TCPDebugListener::dispatch(BitStream& packet)
{
    using namespace TCPDebugProtocol;
    uint8_t type = 0;
    if (!packet.readUInt8(type))
        return;
    // Only the decoding needs the path; the script system is called without it, since it
    // calls back into this listener with its own mutex held.
    const std::string basePath = getBasePath();
    std::lock_guard<Mutex> lock(m_scriptSystemMutex);
    ScriptDebugInterface* system = m_scriptSystem;
    switch (type) {
    case SetBreakpointPacket:
        dispatchSetBreakpoint(packet, basePath);
        break;
    case RemoveBreakpointPacket: {
        uint32_t id = 0;
        if (packet.readUInt32(id) && system != nullptr)
            system->removeBreakpoint(static_cast<int32_t>(id));
        break;
    }
    case ContinuePacket:
        if (system != nullptr)
            system->continueExecution();
        break;
    case PausePacket:
        if (system != nullptr)
            system->pauseExecution();
        break;
    case DetachPacket:
        // The connection goes first; the script then runs on without anybody to tell.
        disconnect();
        if (system != nullptr)
            system->detachDebugger();
        break;
    // Takes the connection down like a detach, but then tells the script system to stop debugging
    // instead of detaching it.
    case StopPacket:
        disconnect();
        if (system != nullptr)
            system->stopDebugging();
        break;
    case StepIntoPacket:
        if (system != nullptr)
            system->stepInto();
        break;
    case StepOverPacket:
        if (system != nullptr)
            system->stepOver();
        break;
    case StepOutPacket:
        if (system != nullptr)
            system->stepOut();
        break;
    // The level is 32 bits wide here but 16 bits in the set-local command; reading the wrong width
    // would shift all the fields after it.
    case GetLocalsPacket: {
        uint32_t level = 0;
        ScriptDebugKey path;
        if (packet.readUInt32(level) && TCPDebugUtil::readKey(packet, path)) {
            if (system != nullptr)
                system->requestLocals(static_cast<int32_t>(level), path);
            // The key is freed as soon as the call returns, so the script system can use it only
            // during the request. The same holds for the keys and values of the commands below.
            ScriptDebugKey::free(path);
        }
        break;
    }
    case GetGlobalsPacket: {
        ScriptDebugKey path;
        if (TCPDebugUtil::readKey(packet, path)) {
            if (system != nullptr)
                system->requestGlobals(path);
            ScriptDebugKey::free(path);
        }
        break;
    }
    case SetLocalPacket: {
        uint16_t level = 0;
        ScriptDebugVariable variable;
        if (packet.readUInt16(level) && TCPDebugUtil::readVariable(packet, variable, basePath)) {
            if (system != nullptr)
                system->setLocal(level, variable);
            ScriptDebugKey::free(variable.key);
            ScriptDebugValue::free(variable.value, true);
        }
        break;
    }
    case SetGlobalPacket: {
        ScriptDebugVariable variable;
        if (TCPDebugUtil::readVariable(packet, variable, basePath)) {
            if (system != nullptr)
                system->setGlobal(variable);
            ScriptDebugKey::free(variable.key);
            ScriptDebugValue::free(variable.value, true);
        }
        break;
    }
    case ReloadFilePacket: {
        std::string path;
        // The converted path is a temporary that lives until the call has returned; its c_str()
        // pointer is invalid afterwards.
        if (TCPDebugUtil::readString(packet, path) && system != nullptr)
            system->reloadFile(TCPDebugUtil::fromProfilePath(path, basePath).c_str());
        break;
    }
    case WatchPacket:
        dispatchWatch(packet);
        break;
    case EvaluatePacket: {
        uint32_t id = 0;
        std::string text;
        if (packet.readUInt32(id) && TCPDebugUtil::readString(packet, text) && system != nullptr)
            system->evaluateExpression(static_cast<int32_t>(id), text.c_str());
        break;
    }
    case ConnectionOptionsPacket:
        readConnectionOptions(packet);
        applyConnectionOptions();
        break;
    case ScriptListPacket:
        if (system != nullptr)
            system->requestScriptList();
        break;
    case FullLogRequestPacket:
        // The size of the array counts the closing zero, which is not sent: an array of 6 bytes
        // gives a text of 5 characters.
        sendText(LogInfoPacket, FullLogAnswer, sizeof(FullLogAnswer) - 1);
        break;
    default:
        // Game-to-debugger types and the file-service replies have no meaning here.
        break;
    }
}

// Must run with the script system mutex held, as dispatch() does. The first failed read clears
// `complete`, and the short-circuit tests then skip all later reads, so no field is taken from the
// wrong position.
void TCPDebugListener::dispatchSetBreakpoint(BitStream& packet, const std::string& basePath)
{
    ScriptDebugBreakpoint breakpoint;
    uint32_t id = 0;
    bool isData = false;
    bool complete = packet.readUInt32(id) && packet.readBool(isData);
    breakpoint.id = static_cast<int32_t>(id);
    breakpoint.isData = isData;
    if (complete && isData) {
        complete = TCPDebugUtil::readKey(packet, breakpoint.dataPath);
    } else if (complete) {
        std::string file;
        uint32_t line = 0;
        complete = TCPDebugUtil::readString(packet, file) && packet.readUInt32(line);
        breakpoint.fileName = TCPDebugUtil::fromProfilePath(file, basePath);
        breakpoint.line = static_cast<int32_t>(line);
    }
    // An operator of 0 means there is no condition, and no path or value follows: the next byte is
    // already the hit count operator. That one works the same way, with the target present only
    // when it is not 0.
    uint8_t conditionOperator = 0;
    complete = complete && packet.readUInt8(conditionOperator);
    breakpoint.conditionOperator = conditionOperator;
    if (complete && conditionOperator != 0)
        complete = TCPDebugUtil::readKey(packet, breakpoint.conditionPath) &&
                   TCPDebugUtil::readValue(packet, breakpoint.conditionValue, basePath);
    uint8_t hitCountOperator = 0;
    complete = complete && packet.readUInt8(hitCountOperator);
    breakpoint.hitCountOperator = hitCountOperator;
    if (complete && hitCountOperator != 0) {
        uint32_t target = 0;
        complete = packet.readUInt32(target);
        breakpoint.hitCountTarget = static_cast<int32_t>(target);
    }
    // A breakpoint that lacks fields would stop somewhere the debugger did not mean.
    if (complete && m_scriptSystem != nullptr)
        m_scriptSystem->setBreakpoint(breakpoint);
    // Runs for complete and incomplete packets alike, so parts decoded before a failure are
    // released too.
    ScriptDebugKey::free(breakpoint.dataPath);
    ScriptDebugKey::free(breakpoint.conditionPath);
    ScriptDebugValue::free(breakpoint.conditionValue, true);
}

// Must run with the script system mutex held. The request goes through whole or not at all: one
// unreadable key drops it. A count of 0 is still passed on, with a null key array.
void TCPDebugListener::dispatchWatch(BitStream& packet)
{
    uint32_t id = 0;
    uint32_t count = 0;
    uint32_t maxDepth = 0;
    if (!packet.readUInt32(id) || !packet.readUInt32(count) || !packet.readUInt32(maxDepth))
        return;
    // Every key takes at least its kind byte.
    if (count > packet.getNumberOfUnreadBits() / 8)
        return;
    std::vector<ScriptDebugKey> keys;
    keys.reserve(count);
    bool complete = true;
    for (uint32_t i = 0; i < count && complete; ++i) {
        ScriptDebugKey key;
        complete = TCPDebugUtil::readKey(packet, key);
        if (complete)
            keys.push_back(key);
    }
    if (complete && m_scriptSystem != nullptr)
        m_scriptSystem->requestWatchValues(static_cast<int32_t>(id), count, keys.empty() ? nullptr : keys.data(),
                                           static_cast<int32_t>(maxDepth));
    // Also frees the keys that were read before a failure.
    for (ScriptDebugKey& key : keys)
        ScriptDebugKey::free(key);
}

// Full batches go first, oldest first, and the open one only when none is left, which keeps the
// events in order. It runs without a connection too; the batch is then dropped, so the backlog
// still shrinks.
void TCPDebugListener::sendMemoryBatch()
{
    std::unique_ptr<BitStream> batch;
    {
        std::lock_guard<Mutex> lock(m_batchMutex);
        if (!m_fullBatches.empty()) {
            batch = std::move(m_fullBatches.front());
            m_fullBatches.pop_front();
        } else {
            // Written even when no event was recorded, so an idle round still sends a batch. One
            // that was closed for its size goes out without this extra event.
            m_openBatch->writeUInt8(TCPDebugProtocol::MemoryBatchEndEvent);
            batch = std::move(m_openBatch);
            m_openBatch = createBatch();
        }
    }
    sendPacket(std::move(batch));
}

// Call it with the batch mutex held and only after a whole event is written, so no event is split
// between packets. A batch may exceed the threshold by part of its last event; one that just
// reaches it stays open.
void TCPDebugListener::finishMemoryEvent()
{
    if (m_openBatch->getNumberOfBytesUsed() > TCPDebugProtocol::MemoryBatchThreshold) {
        m_fullBatches.push_back(std::move(m_openBatch));
        m_openBatch = createBatch();
    }
}

void TCPDebugListener::onMemoryString(int32_t id, const char* text)
{
    std::lock_guard<Mutex> lock(m_batchMutex);
    m_openBatch->writeUInt8(TCPDebugProtocol::MemoryStringEvent);
    m_openBatch->writeUInt32(static_cast<uint32_t>(id));
    TCPDebugUtil::writeString(*m_openBatch, text != nullptr ? text : "");
    finishMemoryEvent();
}

void TCPDebugListener::onMemoryAllocation(uint32_t size, uint64_t block, int32_t sourceId, int32_t line,
                                          int32_t functionNameId)
{
    std::lock_guard<Mutex> lock(m_batchMutex);
    m_openBatch->writeUInt8(TCPDebugProtocol::MemoryAllocationEvent);
    m_openBatch->writeUInt32(size);
    m_openBatch->writeUInt64(block);
    m_openBatch->writeUInt32(static_cast<uint32_t>(sourceId));
    m_openBatch->writeUInt32(static_cast<uint32_t>(line));
    m_openBatch->writeUInt32(static_cast<uint32_t>(functionNameId));
    finishMemoryEvent();
}

void TCPDebugListener::onMemoryReallocation(uint64_t oldBlock, uint32_t newSize, uint64_t newBlock)
{
    std::lock_guard<Mutex> lock(m_batchMutex);
    m_openBatch->writeUInt8(TCPDebugProtocol::MemoryReallocationEvent);
    m_openBatch->writeUInt64(oldBlock);
    m_openBatch->writeUInt32(newSize);
    // A new size of 0 leaves out the new block, so the event takes 1 + 8 + 4 = 13 bytes instead of
    // 21. The reader has to look at the size before it expects the address.
    if (newSize != 0)
        m_openBatch->writeUInt64(newBlock);
    finishMemoryEvent();
}

// The batch stays open after this event unless it is over the threshold, so an end event can also
// stand in the middle of a packet, with later events behind it.
void TCPDebugListener::onMemoryFrameEnd()
{
    std::lock_guard<Mutex> lock(m_batchMutex);
    m_openBatch->writeUInt8(TCPDebugProtocol::MemoryBatchEndEvent);
    finishMemoryEvent();
}

void TCPDebugListener::onStateChanged(uint8_t state)
{
    std::unique_ptr<BitStream> packet = TCPDebugUtil::createPacket(TCPDebugProtocol::StatePacket);
    packet->writeUInt8(state);
    sendPacket(std::move(packet));
}

void TCPDebugListener::onBreak(const char* source, int32_t line)
{
    std::unique_ptr<BitStream> packet = TCPDebugUtil::createPacket(TCPDebugProtocol::BreakPacket);
    TCPDebugUtil::writeString(*packet, source != nullptr ? source : "");
    // Signed numbers travel as their 32-bit pattern: a line of -1 goes out as 4294967295, and the
    // cast back to int32_t gives -1 again.
    packet->writeUInt32(static_cast<uint32_t>(line));
    sendPacket(std::move(packet));
}

void TCPDebugListener::onLocals(int32_t level, const ScriptDebugVariable& answer)
{
    std::unique_ptr<BitStream> packet = TCPDebugUtil::createPacket(TCPDebugProtocol::LocalsPacket);
    packet->writeUInt32(static_cast<uint32_t>(level));
    {
        // The path is used in place, not copied, so the lock covers the encoding. It is released
        // before sending, which keeps it apart from the connection mutex and from logging.
        std::lock_guard<Mutex> lock(m_pathMutex);
        TCPDebugUtil::writeVariable(*packet, answer, m_basePath);
    }
    sendPacket(std::move(packet));
}

void TCPDebugListener::onCallstack(uint32_t count, const ScriptDebugStackEntry* entries)
{
    std::unique_ptr<BitStream> packet = TCPDebugUtil::createPacket(TCPDebugProtocol::CallstackPacket);
    // The count is written before the entries so the reader knows how many follow. With 0 the
    // array is not touched and may be null.
    packet->writeUInt32(count);
    {
        std::lock_guard<Mutex> lock(m_pathMutex);
        for (uint32_t i = 0; i < count; ++i)
            TCPDebugUtil::writeStackEntry(*packet, entries[i], m_basePath);
    }
    sendPacket(std::move(packet));
}

void TCPDebugListener::onGlobals(const ScriptDebugVariable& answer)
{
    std::unique_ptr<BitStream> packet = TCPDebugUtil::createPacket(TCPDebugProtocol::GlobalsPacket);
    {
        std::lock_guard<Mutex> lock(m_pathMutex);
        TCPDebugUtil::writeVariable(*packet, answer, m_basePath);
    }
    sendPacket(std::move(packet));
}

void TCPDebugListener::onWatchValues(int32_t requestId, uint32_t count, const ScriptDebugVariable* answers)
{
    std::unique_ptr<BitStream> packet = TCPDebugUtil::createPacket(TCPDebugProtocol::WatchValuesPacket);
    // Echoes the id that came with the watch request, so the debugger can match the answer to it.
    packet->writeUInt32(static_cast<uint32_t>(requestId));
    packet->writeUInt32(count);
    {
        std::lock_guard<Mutex> lock(m_pathMutex);
        for (uint32_t i = 0; i < count; ++i)
            TCPDebugUtil::writeVariable(*packet, answers[i], m_basePath);
    }
    sendPacket(std::move(packet));
}

// The packet type is the same one the debugger uses to ask for the list. Chunk names are sent as
// they are, without the base path.
void TCPDebugListener::onScriptsLoaded(const std::vector<ScriptDebugFileInfo>& files)
{
    std::unique_ptr<BitStream> packet = TCPDebugUtil::createPacket(TCPDebugProtocol::ScriptListPacket);
    packet->writeUInt32(static_cast<uint32_t>(files.size()));
    for (const ScriptDebugFileInfo& file : files) {
        packet->writeUInt32(static_cast<uint32_t>(file.checksum));
        TCPDebugUtil::writeString(*packet, file.chunkName);
    }
    sendPacket(std::move(packet));
}

// The length decides where the text ends, so it needs no closing zero.
void TCPDebugListener::sendText(uint8_t type, const char* text, uint32_t length, bool deferrable)
{
    std::unique_ptr<BitStream> packet = TCPDebugUtil::createPacket(type);
    TCPDebugUtil::writeString(*packet, std::string_view(text, length));
    sendPacket(std::move(packet), deferrable);
}

void TCPDebugListener::logInfo(const char* text, uint32_t length)
{
    // An info line may wait a moment for the next packet (a file request after an "FS:" line,
    // say), so the debugger is woken once for both; warnings and errors leave at once.
    sendText(TCPDebugProtocol::LogInfoPacket, text, length, true);
}

void TCPDebugListener::logWarning(const char* text, uint32_t length)
{
    sendText(TCPDebugProtocol::LogWarningPacket, text, length);
}

void TCPDebugListener::logError(const char* text, uint32_t length)
{
    sendText(TCPDebugProtocol::LogErrorPacket, text, length);
}
