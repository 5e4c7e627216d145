#pragma once

#include <cstdint>
#include <string>

struct AudioBufferDesc;
struct AudioLoaderEntry;

// Turns an audio file name into buffer data, by a device's loader table. The loaders
// leave the descriptor without data on failure.
namespace AudioLoaderRegistry
{
// The path to load (the given one, or the same name with a preferred row's extension
// when that file exists) and the row to load it with; empty when no row applies.
std::string resolveFile(const char* path, const AudioLoaderEntry* table, const AudioLoaderEntry*& entry);
// Resolves, names the descriptor after the resolved path and runs the row's loader.
bool load(const char* path, const AudioLoaderEntry* table, AudioBufferDesc& desc);

// The whole file kept as it is; for Ogg Vorbis (AudioFormat::OggVorbis) the stream length,
// rate and channels are read from it.
bool loadCompressed(const char* path, AudioBufferDesc& desc, uint32_t format);
// RIFF WAVE: 16-bit PCM, or XMA2 with its format chunk as the extra block.
bool loadWave(const char* path, AudioBufferDesc& desc);
// Ogg Vorbis decoded into 16-bit interleaved PCM.
bool loadOggDecoded(const char* path, AudioBufferDesc& desc);
// libvorbis checks the pages and headers before stb_vorbis sees them: stb_vorbis reads
// broken pages unchecked and takes, for one, a malformed comment count of a billion at its
// word.
bool areVorbisHeadersAccepted(const uint8_t* data, uint32_t size);
} // namespace AudioLoaderRegistry
