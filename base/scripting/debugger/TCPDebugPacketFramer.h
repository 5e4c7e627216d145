#pragma once

#include "base/scripting/debugger/BitStream.h"

#include <cstdint>
#include <memory>

// Gathers the bytes of a TCP stream and cuts them into framed packets (uint32 length of the
// whole packet, then the type). The buffer starts at 64 KB and grows in 64 KB steps while a
// longer packet arrives; a length below the frame or above the cap cannot be a packet.
// A packet of DirectMinimum to DirectMaximum bytes (a file piece) that is not all there yet
// is received straight into a buffer of its own, which the packet then takes over, so its
// bytes are not copied once more.
class TCPDebugPacketFramer
{
public:
    static constexpr uint32_t StepSize = 65536;
    static constexpr uint32_t DirectMinimum = StepSize / 4;
    static constexpr uint32_t DirectMaximum = 4 * StepSize;

    enum class Result
    {
        Packet,    // a whole packet was taken
        NeedMore,  // the held bytes end inside a packet
        BadLength, // the length field cannot be framed: the stream is lost
    };

    TCPDebugPacketFramer();

    // Room for the next receive after the held bytes; never 0 bytes.
    uint8_t* getReceiveSpace(uint32_t& size);
    // count bytes were received into the room.
    void commit(uint32_t count);
    // The oldest whole packet as a stream over a copy of its bytes.
    Result takePacket(std::unique_ptr<BitStream>& packet);

    uint32_t getHeldBytes() const { return m_end - m_start + m_directHeld; }
    uint32_t getBufferSize() const { return m_size; }
    // The length field that BadLength refused.
    uint32_t getBadLength() const { return m_badLength; }

private:
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_size = StepSize;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    uint32_t m_badLength = 0;
    // The packet being received into its own buffer, and how many of its bytes are in.
    std::unique_ptr<uint8_t[]> m_direct;
    uint32_t m_directLength = 0;
    uint32_t m_directHeld = 0;
};
