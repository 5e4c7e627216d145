/*
 * Cuts a received byte stream into length-prefixed packets. The receiver asks getReceiveSpace
 * where the next bytes go, reports them with commit, then calls takePacket until it no longer
 * returns Packet. Bytes gather in m_buffer between m_start and m_end, but a packet may switch to
 * memory of its own in m_direct, or keep only its first 25 bytes there while the rest lands in
 * m_target. Nothing here locks, so calls must not overlap.
 */
#include "base/scripting/debugger/TCPDebugPacketFramer.h"

#include "base/io/FileReadUtil.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"

#include <algorithm>
#include <cstring>

TCPDebugPacketFramer::TCPDebugPacketFramer() : m_buffer(new uint8_t[StepSize]) {}

void TCPDebugPacketFramer::dropTarget()
{
    if (m_target == nullptr)
        return;
    // The stream stays in step because m_directHeld is kept: the rest of the packet is received
    // here instead. Payload bytes already written to the target are not fetched back and read as
    // zero.
    std::unique_ptr<uint8_t[]> whole(new uint8_t[m_directLength]());
    memcpy(whole.get(), m_direct.get(), TargetHeaderSize);
    m_direct = std::move(whole);
    m_target = nullptr;
}

uint8_t* TCPDebugPacketFramer::getReceiveSpace(uint32_t& size)
{
    if (m_target != nullptr) {
        size = m_directLength - m_directHeld;
        // m_directHeld counts the header too: with 125 of 1025 bytes held, the next 900 go to
        // offset 100 of the target.
        return m_target + (m_directHeld - TargetHeaderSize);
    }
    if (m_direct != nullptr) {
        size = m_directLength - m_directHeld;
        return m_direct.get() + m_directHeld;
    }
    if (m_end == m_size) {
        if (m_start > 0) {
            // Packets taken from the front leave room to move the rest into.
            memmove(m_buffer.get(), m_buffer.get() + m_start, m_end - m_start);
            m_end -= m_start;
            m_start = 0;
        } else {
            std::unique_ptr<uint8_t[]> grown(new uint8_t[m_size + StepSize]);
            memcpy(grown.get(), m_buffer.get(), m_end);
            m_buffer = std::move(grown);
            m_size += StepSize;
        }
    }
    size = m_size - m_end;
    const uint32_t held = m_end - m_start;
    // Stops the receive at the header's end, so that the payload can go straight to a target: with
    // 10 bytes held, at most 15 more are taken.
    if (held < TargetHeaderSize && m_finder != nullptr && m_finder->expectsTargets())
        size = std::min(size, TargetHeaderSize - held);
    return m_buffer.get() + m_end;
}

void TCPDebugPacketFramer::commit(uint32_t count)
{
    if (m_direct != nullptr)
        m_directHeld += count;
    else
        m_end += count;
}

TCPDebugPacketFramer::Result TCPDebugPacketFramer::takePacket(std::unique_ptr<BitStream>& packet)
{
    m_lastTargeted = false;
    if (m_direct != nullptr) {
        if (m_directHeld < m_directLength)
            return Result::NeedMore;
        if (m_target != nullptr) {
            packet = std::make_unique<BitStream>(std::move(m_direct), TargetHeaderSize);
            m_target = nullptr;
            m_lastTargeted = true;
        } else {
            packet = std::make_unique<BitStream>(std::move(m_direct), m_directLength);
        }
        m_directLength = m_directHeld = 0;
        return Result::Packet;
    }
    const uint32_t held = m_end - m_start;
    if (held < 4)
        return Result::NeedMore;
    const uint32_t length = FileReadUtil::getUInt32LE(m_buffer.get() + m_start);
    // The length counts its own four bytes. A bad one consumes nothing, so the next call fails the
    // same way.
    if (length < TCPDebugProtocol::HeaderSize || length > TCPDebugProtocol::MaxPacketLength) {
        m_badLength = length;
        return Result::BadLength;
    }
    if (m_finder != nullptr && held >= TargetHeaderSize && length > TargetHeaderSize) {
        if (uint8_t* target = m_finder->findTarget(m_buffer.get() + m_start, length)) {
            const uint8_t* bytes = m_buffer.get() + m_start;
            if (held >= length) {
                memcpy(target, bytes + TargetHeaderSize, length - TargetHeaderSize);
                packet = std::make_unique<BitStream>(bytes, TargetHeaderSize, true);
                // Skips the payload as well, though the packet handed out ends after its header.
                m_start += length;
                if (m_start == m_end)
                    m_start = m_end = 0;
                m_lastTargeted = true;
                return Result::Packet;
            }
            m_direct.reset(new uint8_t[TargetHeaderSize]);
            memcpy(m_direct.get(), bytes, TargetHeaderSize);
            memcpy(target, bytes + TargetHeaderSize, held - TargetHeaderSize);
            m_target = target;
            m_directLength = length;
            m_directHeld = held;
            // Loses nothing: held < length means the buffer had only this packet's bytes.
            m_start = m_end = 0;
            return Result::NeedMore;
        }
    }
    if (held < length) {
        // Its first bytes may still pick a target: only they are received next.
        if (held < TargetHeaderSize && m_finder != nullptr && m_finder->expectsTargets())
            return Result::NeedMore;
        // The claimed length is allocated at once only within these bounds; a longer packet grows
        // m_buffer step by step as its bytes really arrive.
        if (length >= DirectMinimum && length <= DirectMaximum) {
            m_direct.reset(new uint8_t[length]);
            memcpy(m_direct.get(), m_buffer.get() + m_start, held);
            m_directLength = length;
            m_directHeld = held;
            m_start = m_end = 0;
        }
        return Result::NeedMore;
    }
    packet = std::make_unique<BitStream>(m_buffer.get() + m_start, length, true);
    m_start += length;
    if (m_start == m_end)
        m_start = m_end = 0;
    return Result::Packet;
}
