#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class File;

// Reads an Ogg file of one Theora video and one Vorbis audio stream: it finds the Theora
// identification header in the first 1024 bytes, parses the headers of every stream and
// chooses the first Theora and the first Vorbis stream. It is valid only with both. Frames
// are decoded on the caller's thread, one per getFrameImage.
class TheoraVideoDecoder
{
public:
    static constexpr size_t ProbeBytes = 1024;
    static constexpr size_t ChunkBytes = 65536;

    // Takes the file; callers test isValid and delete an invalid decoder.
    explicit TheoraVideoDecoder(std::unique_ptr<File> file);
    // The same over bytes in memory.
    explicit TheoraVideoDecoder(std::vector<uint8_t> bytes);
    ~TheoraVideoDecoder();
    TheoraVideoDecoder(const TheoraVideoDecoder&) = delete;
    TheoraVideoDecoder& operator=(const TheoraVideoDecoder&) = delete;

    // Decodes the next frame and copies the picture rectangle of each plane into the
    // destinations (chroma at half size); all null drops the frame. At the end of the
    // video the picture is black and isVideoEnded turns true.
    void getFrameImage(uint8_t* y, uint32_t yPitch, uint8_t* cb, uint32_t cbPitch, uint8_t* cr, uint32_t crPitch);

    bool isValid() const { return m_valid; }
    bool isVideoEnded() const { return m_videoEnded; }
    uint32_t getPictureWidth() const { return m_pictureWidth; }
    uint32_t getPictureHeight() const { return m_pictureHeight; }
    uint32_t getFpsNumerator() const { return m_fpsNumerator; }
    uint32_t getFpsDenominator() const { return m_fpsDenominator; }
    uint32_t getSampleRate() const { return m_sampleRate; }
    uint32_t getChannels() const { return m_channels; }
    uint32_t getBlockBytes() const { return m_blockBytes; }
    uint32_t getFrameCounter() const { return m_frameCounter; }

    struct StreamState;
    struct Codecs;

private:
    void open();
    bool readPage(void* page);
    void parseHeaders();
    void selectStreams();
    bool getPacket(StreamState& stream, void* packet);

    std::vector<uint8_t> m_bytes;
    size_t m_readPosition = 0;
    std::unique_ptr<Codecs> m_codecs;
    std::map<int32_t, std::unique_ptr<StreamState>> m_streams;
    StreamState* m_theora = nullptr;
    StreamState* m_vorbis = nullptr;
    bool m_valid = false;
    bool m_videoEnded = false;
    uint32_t m_pictureWidth = 0;
    uint32_t m_pictureHeight = 0;
    uint32_t m_pictureX = 0;
    uint32_t m_pictureY = 0;
    uint32_t m_fpsNumerator = 0;
    uint32_t m_fpsDenominator = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_blockSamples = 0;
    uint32_t m_blockBytes = 0;
    uint32_t m_frameCounter = 0;
};
