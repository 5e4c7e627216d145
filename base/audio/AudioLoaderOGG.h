#pragma once

#include "base/audio/IMediaMetaData.h"
#include "base/audio/IStreamedAudioData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AsyncFileReader;
class File;
struct AudioBufferDesc;
struct OggVorbis_File;
struct stb_vorbis;

// An Ogg Vorbis file as a stream for music: open reads the stream information and the
// comments, then the data is decoded on demand, one Vorbis frame at a time, from a
// read-ahead file reader, into planar floats. read runs on the mixing thread and never
// waits for the disk. The caller owns the loader and keeps it longer than any buffer made
// from its descriptor.
class AudioLoaderOGG : public IStreamedAudioData, public IMediaMetaData
{
public:
    // The read-ahead reader prefetches this many chunks.
    static constexpr uint32_t NumReadAheadChunks = 3;
    // A chunk holds about this many buffers' worth of compressed data...
    static constexpr uint32_t BuffersPerChunk = 4;
    // ...and never less than this, so that very short buffers still make progress.
    static constexpr uint32_t MinChunkSize = 4096;
    // Frames per channel of the longest Vorbis frame (half the largest block).
    static constexpr uint32_t MaxVorbisFrame = 4096;

    // Every whole Ogg page of the bytes has a right checksum and nothing lies between the
    // pages (a cut-off page at the end is allowed). stb_vorbis reads pages without testing
    // their checksums, and trusts the sizes in them; libvorbis skips such pages, so a
    // header that libvorbis accepted could differ from the one stb_vorbis would read.
    static bool arePagesIntact(const uint8_t* data, uint32_t size);

    // The data source handed to libvorbisfile: the file and a position of its own.
    class VorbisFileWrap
    {
    public:
        explicit VorbisFileWrap(File* file);
        ~VorbisFileWrap();
        VorbisFileWrap(const VorbisFileWrap&) = delete;
        VorbisFileWrap& operator=(const VorbisFileWrap&) = delete;

        bool isOpen() const;
        // ov_open_callbacks over this wrap; 0 on success, as libvorbisfile answers.
        int openVorbis(OggVorbis_File& vorbisFile);
        File* getFile() const { return m_file.get(); }

        static size_t read(void* buffer, size_t elementSize, size_t count, void* wrap);
        static int seek(void* wrap, int64_t offset, int origin);
        // Leaves the file open; the wrap deletes it.
        static int close(void* wrap);
        static long tell(void* wrap);

    private:
        int64_t m_position = 0;
        std::unique_ptr<File> m_file;
    };

    AudioLoaderOGG();
    ~AudioLoaderOGG() override;
    AudioLoaderOGG(const AudioLoaderOGG&) = delete;
    AudioLoaderOGG& operator=(const AudioLoaderOGG&) = delete;

    // Fills sample rate, channels, format (planar float) and the producer; the descriptor's
    // buffer length is an input. Refuses streams without a length or with other than 1 or
    // 2 channels.
    bool open(const char* path, AudioBufferDesc& desc);

    uint32_t getBufferSize() const override { return m_framesPerBuffer * m_numChannels * 4; }
    uint32_t read(uint32_t bytes, void* destination, bool* endOfData) override;
    void rewind() override;

    const char* getArtist() const override { return m_artist.c_str(); }
    const char* getAlbum() const override { return m_album.c_str(); }
    const char* getTitle() const override { return m_title.c_str(); }

    uint32_t getChunkSize() const { return m_chunkSize; }
    uint32_t getFramesPerBuffer() const { return m_framesPerBuffer; }

    // Compressed bytes one buffer of that many seconds takes on average; 0 for a stream
    // without a length.
    static double getCompressedBytesPerBuffer(uint64_t fileSize, double totalSeconds, double bufferSeconds);
    // BuffersPerChunk buffers, rounded down to whole 16-bit frames, at least MinChunkSize;
    // 0 when that passes 32 bits.
    static uint32_t getChunkSizeFor(double bytesPerBuffer, uint32_t numChannels);

private:
    bool readStreamInfo(const char* path, AudioBufferDesc& desc);
    bool openPushDecoder();
    void growCompressedBuffer();
    // Decodes the next frame into the block; false when nothing was decoded, with `ended`
    // telling whether the data ended or only has not arrived yet.
    bool decodeFrame(bool& ended);
    // More compressed bytes behind the unconsumed ones; false when none came.
    bool refill(bool& ended);
    void copyComment(const char* comment);

    std::unique_ptr<AsyncFileReader> m_reader;
    std::vector<float> m_decoded; // one decoded frame, planar: channel c at c x m_blockFrames
    uint32_t m_framesPerBuffer = 0;
    uint32_t m_blockFrames = 0; // frames per channel the block holds; grows for longer frames
    uint32_t m_readPosition = 0;
    uint32_t m_decodedFrames = 0;
    uint32_t m_numChannels = 0;
    std::vector<uint8_t> m_compressed;
    uint32_t m_chunkSize = 0;
    uint32_t m_firstChunkSize = 0;
    uint32_t m_consumed = 0;
    uint32_t m_held = 0;
    stb_vorbis* m_decoder = nullptr;
    std::string m_artist;
    std::string m_album;
    std::string m_title;
};
