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
// Every read reply of at most 64 KB goes to one buffer of that size.
struct ReadReplyTargets : TCPDebugPacketFramer::TargetFinder
{
    uint8_t* findTarget(const uint8_t* header, uint32_t length) override
    {
        if (header[4] != 12 || length - TCPDebugPacketFramer::TargetHeaderSize > sizeof(memory))
            return nullptr;
        return memory;
    }
    bool expectsTargets() override { return expecting; }

    bool expecting = false;
    uint8_t memory[65536];
};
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
    // The framing, the input arriving in segments whose sizes the first byte sets; a second
    // time with the bytes of read replies received into a reader's memory, the target
    // sometimes dropped while a reply arrives.
    for (int pass = 0; pass < 2; ++pass) {
        TCPDebugPacketFramer framer;
        ReadReplyTargets targets;
        targets.expecting = (data[0] & 0x80) != 0;
        if (pass == 1)
            framer.setTargetFinder(&targets);
        const size_t step = 1 + data[0] % 23;
        uint32_t receives = 0;
        for (size_t done = 0; done < size;) {
            uint32_t space = 0;
            uint8_t* room = framer.getReceiveSpace(space);
            if (space == 0)
                __builtin_trap();
            const size_t n = std::min({step, size - done, size_t(space)});
            memcpy(room, data + done, n);
            framer.commit(static_cast<uint32_t>(n));
            done += n;
            if ((data[0] & 0x40) != 0 && ++receives % 5 == 0)
                framer.dropTarget();
            std::unique_ptr<BitStream> packet;
            TCPDebugPacketFramer::Result result;
            while ((result = framer.takePacket(packet)) == TCPDebugPacketFramer::Result::Packet) {
                uint32_t length = 0;
                uint8_t type = 0;
                if (!packet->readUInt32(length) || !packet->readUInt8(type))
                    __builtin_trap();
                // A targeted reply keeps only its fields, the rest went to the target.
                const uint32_t held = framer.wasLastPacketTargeted() ? TCPDebugPacketFramer::TargetHeaderSize : length;
                if (held != packet->getNumberOfBytesUsed())
                    __builtin_trap();
                readRecords(*packet, type);
            }
            if (result == TCPDebugPacketFramer::Result::BadLength)
                break;
        }
    }
    return 0;
}
