// Packets reach the game from the remote debugger over TCP: the framing takes any byte
// stream, and the readers of strings, keys, values, variables and stack entries take any
// payload. Whatever is read must encode again and read back to the same bytes.
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugPacketFramer.h"
#include "base/scripting/debugger/TCPDebugUtil.h"
#include "fuzz/DebuggerRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace
{
std::string bytesOf(const BitStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.getData()), stream.getNumberOfBytesUsed());
}

void checkVariableRoundTrip(const ScriptDebugVariable& variable)
{
    BitStream first;
    TCPDebugUtil::writeVariable(first, variable, "/profile");
    ScriptDebugVariable again;
    if (!TCPDebugUtil::readVariable(first, again, "/profile"))
        __builtin_trap();
    BitStream second;
    TCPDebugUtil::writeVariable(second, again, "/profile");
    if (bytesOf(first) != bytesOf(second))
        __builtin_trap();
    ScriptDebugKey::free(again.key);
    ScriptDebugValue::free(again.value, true);
}

// Reads records of the kind the selector names until the payload runs out.
void readRecords(BitStream& stream, uint8_t selector)
{
    uint32_t rounds = 0;
    readDebuggerRecords(stream, selector, 1, 64, checkVariableRoundTrip, rounds);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The readers straight over the input.
    {
        BitStream stream(data + 1, static_cast<uint32_t>(size - 1), false);
        readRecords(stream, data[0]);
    }
    // The framing, the input arriving in segments whose sizes the first byte sets.
    TCPDebugPacketFramer framer;
    const size_t step = 1 + data[0] % 23;
    for (size_t done = 0; done < size;) {
        uint32_t space = 0;
        uint8_t* room = framer.getReceiveSpace(space);
        const size_t n = std::min({step, size - done, size_t(space)});
        memcpy(room, data + done, n);
        framer.commit(static_cast<uint32_t>(n));
        done += n;
        std::unique_ptr<BitStream> packet;
        TCPDebugPacketFramer::Result result;
        while ((result = framer.takePacket(packet)) == TCPDebugPacketFramer::Result::Packet) {
            uint32_t length = 0;
            uint8_t type = 0;
            if (!packet->readUInt32(length) || !packet->readUInt8(type) || length != packet->getNumberOfBytesUsed())
                __builtin_trap();
            readRecords(*packet, type);
        }
        if (result == TCPDebugPacketFramer::Result::BadLength)
            break;
    }
    return 0;
}
