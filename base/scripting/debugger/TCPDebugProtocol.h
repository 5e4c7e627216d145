#pragma once

#include <cstdint>

// The numbers of the debugger wire: opening words, packet frame, packet types, the
// discovery datagrams and the bounds the readers keep to.
namespace TCPDebugProtocol
{
// The 8 bytes the game sends first, unframed: magic and protocol version, little-endian.
constexpr uint32_t OpeningMagic = 0x4F8A392B;
constexpr uint32_t ProtocolVersion = 1;

constexpr uint16_t DefaultPort = 61407;
constexpr uint16_t DiscoveryPort = 61408;

// Frame: uint32 length of the whole packet, then the uint8 type.
constexpr uint32_t HeaderSize = 5;
constexpr uint32_t PacketBufferSize = 512;
// A longer length is a broken or hostile peer: the connection ends.
constexpr uint32_t MaxPacketLength = 16u * 1024u * 1024u;

enum PacketType : uint8_t
{
    KeepAlivePacket = 0,
    StatePacket = 1,
    BreakPacket = 2,
    LocalsPacket = 3,
    CallstackPacket = 4,
    GlobalsPacket = 5,
    WatchValuesPacket = 6,
    MemoryBatchPacket = 7,
    FileOpenRequestPacket = 8,
    FileOpenReplyPacket = 9,
    FileClosePacket = 10,
    FileReadRequestPacket = 11,
    FileReadReplyPacket = 12,
    FileListRequestPacket = 13,
    FileListReplyPacket = 14,
    FileExistsRequestPacket = 15,
    FileExistsReplyPacket = 16,
    SetBreakpointPacket = 17,
    RemoveBreakpointPacket = 18,
    ContinuePacket = 19,
    PausePacket = 20,
    DetachPacket = 21,
    StopPacket = 22,
    StepIntoPacket = 23,
    StepOverPacket = 24,
    StepOutPacket = 25,
    GetLocalsPacket = 26,
    GetGlobalsPacket = 27,
    SetLocalPacket = 28,
    SetGlobalPacket = 29,
    ReloadFilePacket = 30,
    WatchPacket = 31,
    EvaluatePacket = 32,
    ConnectionOptionsPacket = 33,
    ScriptListPacket = 34,
    LogInfoPacket = 35,
    LogWarningPacket = 36,
    LogErrorPacket = 37,
    FullLogRequestPacket = 38,
};

// Events inside a memory batch (packet 7), each a code byte and its fields.
enum MemoryEvent : uint8_t
{
    MemoryStringEvent = 40,
    MemoryAllocationEvent = 41,
    MemoryReallocationEvent = 42,
    MemoryBatchEndEvent = 43,
};

// The memory batch is set aside once it holds more than this many bytes.
constexpr uint32_t MemoryBatchThreshold = 131072;
// A keep-alive leaves when more than this much time passed since the last one.
constexpr uint32_t KeepAliveIntervalMs = 2000;
// The manager's thread updates the listener this often.
constexpr uint32_t UpdateIntervalMicroseconds = 16667;
// The answer to a full-log request.
constexpr char FullLogAnswer[] = "TODO: getFullLog\n";

// Remote file service: reads are asked in pieces of this size, all before the first reply.
constexpr uint32_t FileReadChunkSize = 65536;
// A reply that has not come after this long counts as lost; so does the end of the
// connection.
constexpr uint32_t FileReplyTimeoutMs = 10000;
// Entry kinds of a list reply.
constexpr uint8_t FileEntryFile = 1;
constexpr uint8_t FileEntryDirectory = 2;

// Packet types 0 to 38 have a route; any other type is dropped on arrival.
constexpr uint32_t RouteCount = 39;
constexpr uint32_t ReceiveQueueCount = 4;
constexpr uint8_t DebugQueue = 0;
constexpr uint8_t FileServiceQueue = 1;
// A route to the receive thread's immediate-packet operation.
constexpr uint8_t ImmediateRoute = 255;
// Types without a route (39 and above) are dropped.
constexpr uint8_t NoRoute = 254;

// The state sent when the connection opens.
constexpr uint8_t StateConnected = 1;

// Keys and values nest through paths and table entries; deeper input is refused.
constexpr uint32_t MaxNestingDepth = 64;

// Text that replaces the profile folder at the start of paths.
constexpr char ProfileToken[] = "$profile$";
constexpr uint32_t ProfileTokenLength = sizeof(ProfileToken) - 1;

// Discovery datagrams: the ping carries a trailing byte 1; the answer is read as 4 bytes.
constexpr char DiscoveryPing[] = "OHAI\x01";
constexpr uint32_t DiscoveryPingLength = 5;
constexpr char DiscoveryAnswer[] = "LULZ";
constexpr uint32_t DiscoveryAnswerLength = 4;
constexpr char DiscoveryGoodbye[] = "KTHXBAI";
constexpr uint32_t DiscoveryGoodbyeLength = 7;
constexpr char DiscoveryServerName[] = "Lua debug server";
// 255.255.255.255, the same in either byte order.
constexpr uint32_t BroadcastAddress = 0xFFFFFFFFu;

// Both waits (for packet 33 and for a discovery answer) end after this long.
constexpr uint32_t ConnectTimeoutMs = 10000;

// The manager's service thread.
constexpr char ManagerThreadName[] = "BRAXEN DebuggerManager";
constexpr int32_t ManagerThreadPriorityLevel = 2;
constexpr uint32_t ManagerThreadStackSize = 524288;
} // namespace TCPDebugProtocol
