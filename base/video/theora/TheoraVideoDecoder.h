#pragma once

#include "base/thread/Semaphore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class File;
class Thread;

// Reads an Ogg file of one Theora video and one Vorbis audio stream: it finds the Theora
// identification header in the first 1024 bytes, parses the headers of every stream and
// chooses the first Theora and the first Vorbis stream. It is valid only with both.
//
// Two threads of its own work ahead of playback: the streamer reads the file in 64 KB chunks,
// the decoder thread turns them into frames and blocks of 16-bit audio. Each of the three
// queues between them has one producer and one consumer and hands its items out oldest
// first. Frames are taken by the caller's thread, audio blocks by whichever thread reads the
// sound; seeking and destruction must not run while audio is being read.
class TheoraVideoDecoder
{
public:
    static constexpr size_t ProbeBytes = 1024;
    static constexpr uint32_t ChunkBytes = 65536;
    static constexpr uint32_t MaxChunks = 32;
    static constexpr uint32_t MaxFrames = 2;
    static constexpr uint32_t MaxAudioBlocks = 4;
    static constexpr uint32_t StreamerStackSize = 0x4000;
    static constexpr uint32_t DecoderStackSize = 0x20000;
    static constexpr int32_t ThreadPriority = 2;
    // A block beyond this many samples (or of none) comes only from a crafted header.
    static constexpr uint64_t MaxBlockSamples = uint64_t(1) << 20;
    // Decoded frames beyond this many pixels are refused before anything is allocated.
    static constexpr uint64_t MaxFramePixels = uint64_t(4096) * 4096;

    // Takes the file; callers test isValid and delete an invalid decoder.
    explicit TheoraVideoDecoder(std::unique_ptr<File> file);
    // The same over bytes in memory.
    explicit TheoraVideoDecoder(std::vector<uint8_t> bytes);
    ~TheoraVideoDecoder();
    TheoraVideoDecoder(const TheoraVideoDecoder&) = delete;
    TheoraVideoDecoder& operator=(const TheoraVideoDecoder&) = delete;

    // Takes the next frame and copies the picture rectangle of each plane into the
    // destinations (chroma at half size); all null drops the frame. At the end of the video
    // the picture is black and isVideoEnded turns true.
    void getFrameImage(uint8_t* y, uint32_t yPitch, uint8_t* cb, uint32_t cbPitch, uint8_t* cr, uint32_t crPitch);
    // Takes the next audio block into blockBytes bytes at the destination; silence once the
    // sound ended. Never waits: false, with nothing written, while no block is ready.
    bool readAudio(void* destination);
    // Restarts at the first keyframe from the fraction of the file (clamped to [0, 1], NaN
    // read as 0) and clears both end flags.
    void setPosition(float fraction);

    // Vorbis's float channels from frame first on, count frames of them, as the interleaved
    // 16-bit samples of the blocks: scaled by 32767, truncated toward zero and clamped, NaN
    // as silence.
    static void convertPcm(const float* const* pcm, uint32_t channels, int first, int count, int16_t* out);

    bool isValid() const { return m_valid; }
    bool isVideoEnded() const { return m_videoEnded.load(std::memory_order_acquire); }
    bool isAudioEnded() const { return m_audioEnded.load(std::memory_order_acquire); }
    uint32_t getPictureWidth() const { return m_pictureWidth; }
    uint32_t getPictureHeight() const { return m_pictureHeight; }
    uint32_t getFpsNumerator() const { return m_fpsNumerator; }
    uint32_t getFpsDenominator() const { return m_fpsDenominator; }
    uint32_t getSampleRate() const { return m_sampleRate; }
    uint32_t getChannels() const { return m_channels; }
    uint32_t getBlockSamples() const { return m_blockSamples; }
    uint32_t getBlockBytes() const { return m_blockBytes; }
    uint32_t getFrameCounter() const { return m_frameCounter; }
    uint32_t getTotalFrames() const { return m_totalFrames; }
    // The queues' fill, for the threads' callers to watch.
    uint32_t getNumQueuedFrames() const;
    uint32_t getNumQueuedAudioBlocks() const;
    uint32_t getNumQueuedChunks() const;
    // Bytes of the Vorbis stream's pages waiting in the demuxer for the sound to be decoded,
    // as of the last such page taken in or packet taken out.
    uint32_t getAudioBacklogBytes() const { return m_audioBacklogBytes.load(std::memory_order_relaxed); }
    // Null until started (and after a file too short to hold a video).
    const Thread* getStreamerThread() const { return m_streamerThread.get(); }
    const Thread* getDecoderThread() const { return m_decoderThread.get(); }

    struct StreamState;
    struct Codecs;
    template <class Item> class Queue;
    struct Chunk;
    struct Frame;
    struct AudioBlock;
    struct PendingPacket;

private:
    void open(std::unique_ptr<File> file);
    void readChunk();
    bool readPage(void* page);
    void parseHeaders();
    void selectStreams();
    void readTotalFrames();
    bool getPacket(StreamState& stream, void* packet);
    bool getVideoPacket(void* packet);
    void noteAudioBacklog();
    void decodeAudioBlock();
    // True when at least one block was completed.
    bool appendPcm(float** pcm, int frames);
    std::unique_ptr<Frame> decodeVideoFrame();
    void seek(float fraction);
    void findKeyframe();
    void startThreads();
    void stopThreads();
    void waitForFullQueues(bool chunksToo);
    void freeQueues();
    static void streamerMain(void* self, const std::atomic<bool>& stopFlag);
    static void decoderMain(void* self, const std::atomic<bool>& stopFlag);

    std::unique_ptr<File> m_file;
    std::unique_ptr<Codecs> m_codecs;
    std::map<int32_t, std::unique_ptr<StreamState>> m_streams;
    StreamState* m_theora = nullptr;
    StreamState* m_vorbis = nullptr;
    std::atomic<bool> m_videoEnded{false};
    std::atomic<bool> m_audioEnded{false};
    std::atomic<uint32_t> m_audioBacklogBytes{0};
    std::unique_ptr<Thread> m_decoderThread;
    Semaphore m_decoderWake{0};
    std::unique_ptr<Thread> m_streamerThread;
    Semaphore m_streamerWake{0};
    std::unique_ptr<Queue<Frame>> m_videoQueue;
    std::unique_ptr<Queue<AudioBlock>> m_audioQueue;
    std::unique_ptr<Queue<Chunk>> m_chunkQueue;
    // Set while the threads are being stopped, so no wait inside them outlasts the stop.
    std::atomic<bool> m_stopping{false};
    bool m_valid = false;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_blockSamples = 0;
    uint32_t m_blockBytes = 0;
    uint32_t m_pictureWidth = 0;
    uint32_t m_pictureHeight = 0;
    uint32_t m_pictureX = 0;
    uint32_t m_pictureY = 0;
    uint32_t m_planeWidth[3] = {0, 0, 0};
    uint32_t m_planeHeight[3] = {0, 0, 0};
    uint32_t m_fpsNumerator = 0;
    uint32_t m_fpsDenominator = 0;
    uint32_t m_totalFrames = 0;
    uint32_t m_frameCounter = 0;
    std::unique_ptr<AudioBlock> m_currentBlock;
    uint32_t m_blockFill = 0;
    // Theora packets read while finding a seek's keyframe, decoded before any new one.
    std::vector<std::unique_ptr<PendingPacket>> m_pendingVideo;
    size_t m_pendingFirst = 0;
};
