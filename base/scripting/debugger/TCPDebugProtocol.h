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
    FileOpenReplyPacket = 9,
    FileReadReplyPacket = 12,
    FileListReplyPacket = 14,
    FileExistsReplyPacket = 16,
    ConnectionOptionsPacket = 33,
    ScriptListPacket = 34,
};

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
} // namespace TCPDebugProtocol
