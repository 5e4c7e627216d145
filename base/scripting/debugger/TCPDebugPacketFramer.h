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

    // Says where the bytes of a packet after its first TargetHeaderSize go instead of a buffer
    // (a reader's own memory, say), from those first bytes and the packet's length; null for
    // nowhere. Asked under the same lock as the framer's other calls.
    class TargetFinder
    {
    public:
        virtual uint8_t* findTarget(const uint8_t* header, uint32_t length) = 0;
        // A packet with a target may come: receives then stop after a packet's first
        // TargetHeaderSize bytes, so that the rest can go straight to its target.
        virtual bool expectsTargets() = 0;

    protected:
        ~TargetFinder() = default;
    };
    static constexpr uint32_t TargetHeaderSize = 25;

    TCPDebugPacketFramer();

    void setTargetFinder(TargetFinder* finder) { m_finder = finder; }
    // The packet taken last holds only its first TargetHeaderSize bytes: the rest went to the
    // target that was found for it.
    bool wasLastPacketTargeted() const { return m_lastTargeted; }
    // The target that the packet being received is written into, or null.
    const uint8_t* getCurrentTarget() const { return m_target; }
    // Nothing more is written into the current target: the rest of its packet goes to a
    // buffer of its own, and the packet is taken whole, its earlier bytes zero.
    void dropTarget();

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
    // The packet being received into its own buffer, and how many of its bytes are in. With a
    // target the buffer holds only the first TargetHeaderSize bytes, the rest the target.
    std::unique_ptr<uint8_t[]> m_direct;
    uint32_t m_directLength = 0;
    uint32_t m_directHeld = 0;
    uint8_t* m_target = nullptr;
    TargetFinder* m_finder = nullptr;
    bool m_lastTargeted = false;
};
