#pragma once

#include <cstdint>

// The RIFF WAVE layout the WAVE loader reads (all values little-endian): a 12-byte header
// "RIFF", size, "WAVE", then chunks of a 4-character id, a uint32 size, the data and a
// pad byte after odd sizes.
namespace WaveFormat
{
constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t RiffId = fourCC('R', 'I', 'F', 'F');
constexpr uint32_t WaveId = fourCC('W', 'A', 'V', 'E');
constexpr uint32_t FormatChunkId = fourCC('f', 'm', 't', ' ');
constexpr uint32_t DataChunkId = fourCC('d', 'a', 't', 'a');

constexpr uint32_t HeaderSize = 12;
constexpr uint32_t WaveIdOffset = 8;
constexpr uint32_t ChunkHeaderSize = 8;
constexpr uint32_t ChunkSizeOffset = 4;

// The format chunk (WAVEFORMATEX with the XMA2 extension); larger ones are skipped.
constexpr uint32_t FormatRecordSize = 52;
constexpr uint32_t FormatTagOffset = 0;
constexpr uint32_t ChannelsOffset = 2;
constexpr uint32_t SampleRateOffset = 4;
constexpr uint32_t BitsPerSampleOffset = 14;
constexpr uint32_t PlayLengthOffset = 36; // XMA2 only

constexpr uint16_t FormatTagXMA2 = 0x166;
constexpr uint16_t UnsupportedBitsPerSample = 8;
} // namespace WaveFormat
