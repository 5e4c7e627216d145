/*
 * Reads a whole RIFF WAVE file into memory and walks its chunks to fill the descriptor. loadWave
 * fetches the bytes, walkWave checks the header ids and calls readChunk until a result other than
 * Next ends the loop, and describe then derives format and frame count. WaveWalk carries the
 * format record and the read position from chunk to chunk. The walk normally ends when no further
 * chunk header can be read, so the format and data chunks may come in either order.
 */
#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/audio/WaveFormat.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/log/LogManager.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{
// The loader's one message, for 8-bit data and for a file without a usable format chunk.
bool failUnsupported(const char* path, AudioBufferDesc& desc)
{
    desc.clearData();
    LogManager::getInstance().printError("Error: Could not load %s, 8 bit PCM is not supported.\n", path);
    return false;
}

struct WaveWalk
{
    // Starts as zeros, so fields that a short format chunk does not reach read as 0.
    uint8_t format[WaveFormat::FormatRecordSize] = {};
    // Decides how a short read ends the walk: before a format record is known it is Unsupported,
    // afterwards Finish or Fail.
    bool haveFormat = false;
    // Kept in 64 bits so that adding 32-bit chunk sizes does not wrap.
    uint64_t position = WaveFormat::HeaderSize;
};

// Next continues the walk and Finish goes on to describe; Fail clears the descriptor silently,
// while Unsupported clears it and logs.
enum class ChunkResult { Next, Finish, Fail, Unsupported };

ChunkResult readDataChunk(File& file, uint32_t size, WaveWalk& walk, AudioBufferDesc& desc)
{
    // A later data chunk replaces an earlier one.
    desc.clearData();
    // The header's size is checked against the bytes really left before anything is made.
    const int64_t total = file.getSize();
    const uint64_t left = total > 0 && uint64_t(total) > walk.position ? uint64_t(total) - walk.position : 0;
    // A chunk claiming 1000 bytes with 600 left gets no buffer and fails instead of being cut
    // short. A size of 0 still allocates one byte, because describe takes a null pointer to mean
    // that there was no data chunk.
    std::unique_ptr<uint8_t[]> data(size <= left ? new (std::nothrow) uint8_t[size > 0 ? size : 1] : nullptr);
    if (data == nullptr || !FileReadUtil::readExactly(file, data.get(), size))
        return walk.haveFormat ? ChunkResult::Fail : ChunkResult::Unsupported;
    desc.data = std::move(data);
    desc.dataSize = size;
    walk.position += size;
    return ChunkResult::Next;
}

ChunkResult readFormatChunk(File& file, uint32_t size, WaveWalk& walk)
{
    // An oversized format chunk is skipped like an unknown one and does not set haveFormat.
    if (size > WaveFormat::FormatRecordSize) {
        walk.position += size;
        file.seek(walk.position);
        return ChunkResult::Next;
    }
    if (!FileReadUtil::readExactly(file, walk.format, size))
        return walk.haveFormat ? ChunkResult::Finish : ChunkResult::Unsupported;
    if (FileReadUtil::getUInt16LE(walk.format + WaveFormat::BitsPerSampleOffset) == WaveFormat::UnsupportedBitsPerSample)
        return ChunkResult::Unsupported;
    walk.position += size;
    walk.haveFormat = true;
    return ChunkResult::Next;
}

ChunkResult readChunk(File& file, WaveWalk& walk, AudioBufferDesc& desc)
{
    uint8_t header[WaveFormat::ChunkHeaderSize];
    if (!FileReadUtil::readExactly(file, header, sizeof(header)))
        return walk.haveFormat ? ChunkResult::Finish : ChunkResult::Unsupported;
    walk.position += sizeof(header);
    const uint32_t id = FileReadUtil::getUInt32LE(header);
    const uint32_t size = FileReadUtil::getUInt32LE(header + WaveFormat::ChunkSizeOffset);
    ChunkResult result = ChunkResult::Next;
    if (id == WaveFormat::DataChunkId) {
        result = readDataChunk(file, size, walk, desc);
    } else if (id == WaveFormat::FormatChunkId) {
        result = readFormatChunk(file, size, walk);
    } else {
        walk.position += size;
        file.seek(walk.position);
    }
    // RIFF chunks are padded to even length: a 5-byte chunk moves the position by 6. Without this
    // step the next header would be read one byte early.
    if (result == ChunkResult::Next && (size & 1) != 0) {
        walk.position += 1; // pad byte
        file.seek(walk.position);
    }
    return result;
}

// Step after the walk: the descriptor from the format record.
bool describe(const WaveWalk& walk, AudioBufferDesc& desc)
{
    if (desc.data == nullptr)
        return false;
    const uint8_t* format = walk.format;
    const uint32_t channels = FileReadUtil::getUInt16LE(format + WaveFormat::ChannelsOffset);
    desc.sampleRate = FileReadUtil::getUInt32LE(format + WaveFormat::SampleRateOffset);
    desc.numChannels = channels;
    desc.extraData.reset();
    desc.extraDataSize = 0;
    // XMA2 data is compressed, so its frame count comes from the record and not from the data
    // size. This branch returns before the mono or stereo check below.
    if (FileReadUtil::getUInt16LE(format + WaveFormat::FormatTagOffset) == WaveFormat::FormatTagXMA2) {
        desc.format = AudioFormat::XMA2;
        desc.numFrames = FileReadUtil::getUInt32LE(format + WaveFormat::PlayLengthOffset);
        // The record in the walk goes away when walkWave returns, so the descriptor gets its own
        // copy.
        desc.extraData.reset(new uint8_t[WaveFormat::FormatRecordSize]);
        memcpy(desc.extraData.get(), format, WaveFormat::FormatRecordSize);
        desc.extraDataSize = WaveFormat::FormatRecordSize;
        return true;
    }
    const uint32_t bits = FileReadUtil::getUInt16LE(format + WaveFormat::BitsPerSampleOffset);
    if (channels == 2) {
        desc.format = bits == 16 ? AudioFormat::Stereo16 : AudioFormat::Stereo8;
    } else if (channels == 1) {
        desc.format = bits == 16 ? AudioFormat::Mono16 : AudioFormat::Mono8;
    } else {
        desc.clearData();
        return false;
    }
    // Stereo at 16 bits gives 2 x 16 / 8 = 4 bytes per frame, so 1002 data bytes make 250 frames
    // and the odd 2 bytes are not counted. A bit depth of 0 gives 0 frames instead of a division
    // by zero.
    const uint32_t frameBytes = channels * bits / 8;
    desc.numFrames = frameBytes != 0 ? desc.dataSize / frameBytes : 0;
    return true;
}

bool walkWave(File& file, const char* path, AudioBufferDesc& desc)
{
    uint8_t header[WaveFormat::HeaderSize];
    if (!FileReadUtil::readExactly(file, header, sizeof(header)))
        return false;
    if (FileReadUtil::getUInt32LE(header) != WaveFormat::RiffId || FileReadUtil::getUInt32LE(header + WaveFormat::WaveIdOffset) != WaveFormat::WaveId)
        return false;
    WaveWalk walk;
    // Each round that continues has consumed at least a chunk header, so zero-sized chunks cannot
    // keep the loop going forever.
    for (;;) {
        switch (readChunk(file, walk, desc)) {
        case ChunkResult::Next:
            break;
        case ChunkResult::Finish:
            return describe(walk, desc);
        case ChunkResult::Fail:
            desc.clearData();
            return false;
        case ChunkResult::Unsupported:
            return failUnsupported(path, desc);
        }
    }
}
} // namespace

bool AudioLoaderRegistry::loadWave(const char* path, AudioBufferDesc& desc)
{
    // Cleared first, so the early returns here and in walkWave leave no old data behind.
    desc.clearData();
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    {
        std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Read));
        if (file == nullptr || !file->isOpen() || !FileReadUtil::readRest(*file, bytes, size))
            return false;
    }
    // The memory file takes over the bytes. readDataChunk copies the samples out, so the
    // descriptor does not depend on this buffer after the return.
    MemoryBufferedFile memory(bytes.release(), size, 0, true);
    return walkWave(memory, path, desc);
}
