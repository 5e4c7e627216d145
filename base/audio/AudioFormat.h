#pragma once

#include <cstdint>

// Sample formats of audio buffers and their descriptors. PCM is interleaved in files and
// descriptors; the float formats come from streaming producers.
namespace AudioFormat
{
constexpr uint32_t Mono8 = 0;     // unsigned
constexpr uint32_t Stereo8 = 1;   // unsigned
constexpr uint32_t Mono16 = 2;    // signed
constexpr uint32_t Stereo16 = 3;  // signed
constexpr uint32_t MonoFloat = 4;
constexpr uint32_t StereoFloat = 5;
constexpr uint32_t XMA2 = 6;
// Ogg Vorbis kept compressed; only in descriptors, a buffer made from it is Mono16 or Stereo16.
constexpr uint32_t OggVorbis = 7;
} // namespace AudioFormat
