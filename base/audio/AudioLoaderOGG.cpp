/*
 * Streams an Ogg Vorbis file as planar floats with two decoders: libvorbisfile reads the header
 * facts and comments once, then stb_vorbis decodes the sound from pushed bytes. open must succeed
 * before read gives data; it sizes the buffers, starts the read-ahead reader and opens the push
 * decoder. After that, read drains the decoded block, decodeFrame fills the block again when it
 * runs dry, and refill brings in more compressed bytes when the decoder asks for them. The
 * unconsumed bytes lie in m_compressed from m_consumed up to m_held, and m_chunkSize is that
 * buffer's size.
 */
#include "base/audio/AudioLoaderOGG.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/io/AsyncFileReader.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/string/StringUtil.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// A read-ahead reader that keeps answering nothing (a failing or shrunken file) is given up
// after this many tries.
constexpr uint32_t MaxEmptyReads = 8;

// Clears the libvorbisfile state however the caller leaves.
struct VorbisFileGuard
{
    // The guard must be declared after the wrap the state reads through, because ov_clear still
    // calls the wrap's close callback.
    OggVorbis_File* file;
    ~VorbisFileGuard() { ov_clear(file); }
};
} // namespace

// ---- VorbisFileWrap ----

AudioLoaderOGG::VorbisFileWrap::VorbisFileWrap(File* file) : m_file(file) {}

AudioLoaderOGG::VorbisFileWrap::~VorbisFileWrap() = default;

bool AudioLoaderOGG::VorbisFileWrap::isOpen() const
{
    return m_file != nullptr && m_file->isOpen();
}

// The OggVorbis_File keeps a pointer to this wrap, so the wrap must outlive it and stay at its
// address.
int AudioLoaderOGG::VorbisFileWrap::openVorbis(OggVorbis_File& vorbisFile)
{
    const ov_callbacks callbacks = {&VorbisFileWrap::read, &VorbisFileWrap::seek, &VorbisFileWrap::close,
                                    &VorbisFileWrap::tell};
    // On failure libvorbisfile clears the state itself.
    return ov_open_callbacks(this, &vorbisFile, nullptr, 0, callbacks);
}

size_t AudioLoaderOGG::VorbisFileWrap::read(void* buffer, size_t elementSize, size_t count, void* wrap)
{
    VorbisFileWrap* self = static_cast<VorbisFileWrap*>(wrap);
    if (self->m_file == nullptr || elementSize == 0 || count == 0)
        return 0;
    // The division tests for overflow before multiplying; an oversized request is cut to INT32_MAX
    // bytes, the most the int32_t result can count.
    const size_t wanted = count > size_t(INT32_MAX) / elementSize ? size_t(INT32_MAX) : elementSize * count;
    const int32_t got = self->m_file->read(buffer, static_cast<uint32_t>(wanted));
    const size_t bytes = got > 0 ? size_t(got) : 0;
    self->m_position += static_cast<int64_t>(bytes);
    // As with fread, whole elements are counted: 10 bytes read as elements of 4 give 2, while
    // m_position has moved by all 10.
    return bytes / elementSize;
}

int AudioLoaderOGG::VorbisFileWrap::seek(void* wrap, int64_t offset, int origin)
{
    VorbisFileWrap* self = static_cast<VorbisFileWrap*>(wrap);
    if (self->m_file == nullptr)
        return -1;
    int64_t target;
    switch (origin) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->m_position + offset;
        break;
    case SEEK_END:
        // The offset counts from the end as fseek's does (libvorbisfile passes 0 or less).
        target = self->m_file->getSize() + offset;
        break;
    default:
        return -1;
    }
    // A refused seek leaves m_position as it was, which tell and SEEK_CUR rely on.
    if (target < 0 || !self->m_file->seek(static_cast<uint64_t>(target)))
        return -1;
    self->m_position = target;
    return 0;
}

int AudioLoaderOGG::VorbisFileWrap::close(void*)
{
    return 0;
}

long AudioLoaderOGG::VorbisFileWrap::tell(void* wrap)
{
    return static_cast<long>(static_cast<VorbisFileWrap*>(wrap)->m_position);
}

// ---- AudioLoaderOGG ----

AudioLoaderOGG::AudioLoaderOGG() = default;

AudioLoaderOGG::~AudioLoaderOGG()
{
    if (m_decoder != nullptr)
        stb_vorbis_close(m_decoder);
}

bool AudioLoaderOGG::arePagesIntact(const uint8_t* data, uint32_t size)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    bool intact = false;
    // long may have only 32 bits, so sizes it cannot hold are refused before the cast;
    // ogg_sync_buffer can also give null.
    char* buffer = size <= uint32_t(LONG_MAX) ? ogg_sync_buffer(&sync, long(size)) : nullptr;
    if (buffer != nullptr) {
        memcpy(buffer, data, size);
        ogg_sync_wrote(&sync, long(size));
        ogg_page page;
        long step;
        // Positive: a whole page with a right checksum; 0: only a cut-off page is left;
        // negative: bytes skipped, a broken page or something between pages.
        while ((step = ogg_sync_pageseek(&sync, &page)) > 0) {
        }
        intact = step == 0;
    }
    ogg_sync_clear(&sync);
    return intact;
}

// A file of 3,000,000 bytes lasting 150 s, with buffers of 0.5 s, spans 300 buffers and so gives
// 10,000 bytes per buffer. The whole file size counts, headers and comments included.
double AudioLoaderOGG::getCompressedBytesPerBuffer(uint64_t fileSize, double totalSeconds, double bufferSeconds)
{
    // Without a length (or a buffer length) there is no rate to size the chunks by.
    if (!(totalSeconds > 0.0) || !(bufferSeconds > 0.0) || !std::isfinite(totalSeconds) ||
        !std::isfinite(bufferSeconds))
        return 0.0;
    return double(fileSize) / (totalSeconds / bufferSeconds);
}

uint32_t AudioLoaderOGG::getChunkSizeFor(double bytesPerBuffer, uint32_t numChannels)
{
    const double size = std::floor(double(BuffersPerChunk) * bytesPerBuffer);
    if (!(size >= 0.0) || size > double(UINT32_MAX) || numChannels == 0)
        return 0;
    const uint32_t frameBytes = 2 * numChannels;
    uint32_t chunk = static_cast<uint32_t>(size);
    // With 10,001.5 bytes per buffer in stereo, four buffers make 40,006 bytes, cut to 40,004 by
    // the 4-byte frame; at 100 bytes per buffer the 400 is raised to MinChunkSize.
    chunk -= chunk % frameBytes;
    return std::max(chunk, MinChunkSize);
}

void AudioLoaderOGG::copyComment(const char* comment)
{
    static const struct
    {
        const char* prefix;
        std::string AudioLoaderOGG::*field;
    } tags[] = {{"ARTIST=", &AudioLoaderOGG::m_artist},
                {"ALBUM=", &AudioLoaderOGG::m_album},
                {"TITLE=", &AudioLoaderOGG::m_title}};
    // Prefixes match in either case and a repeated tag overwrites the earlier one, so "artist=A"
    // followed by "ARTIST=B" leaves B.
    for (const auto& tag : tags)
        if (StringUtil::startsWithNoCase(comment, tag.prefix))
            this->*tag.field = comment + strlen(tag.prefix);
}

bool AudioLoaderOGG::readStreamInfo(const char* path, AudioBufferDesc& desc)
{
    VorbisFileWrap wrap(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (!wrap.isOpen())
        return false;
    OggVorbis_File vorbisFile;
    if (wrap.openVorbis(vorbisFile) != 0)
        return false;
    VorbisFileGuard guard{&vorbisFile};

    const vorbis_info* info = ov_info(&vorbisFile, -1);
    if (info == nullptr || (info->channels != 1 && info->channels != 2) || info->rate <= 0 || info->rate > INT32_MAX)
        return false;
    const uint32_t numChannels = static_cast<uint32_t>(info->channels);
    const uint32_t sampleRate = static_cast<uint32_t>(info->rate);

    const int64_t fileSize = wrap.getFile()->getSize();
    const double bytesPerBuffer = getCompressedBytesPerBuffer(fileSize > 0 ? uint64_t(fileSize) : 0,
                                                              ov_time_total(&vorbisFile, -1), desc.bufferLength);
    const uint32_t chunkSize = getChunkSizeFor(bytesPerBuffer, numChannels);
    const double frames = std::floor(double(desc.bufferLength) * sampleRate);
    // The last condition keeps getBufferSize within 32 bits; 0.5 s of stereo at 44,100 Hz is
    // 22,050 frames or 176,400 bytes.
    if (bytesPerBuffer <= 0.0 || chunkSize == 0 || !(frames >= 1.0) ||
        frames * numChannels * 4 > double(UINT32_MAX))
        return false;

    m_numChannels = numChannels;
    // Chunks longer than the file would only hold nothing.
    m_chunkSize = std::min<uint64_t>(chunkSize, std::max<uint64_t>(uint64_t(fileSize), MinChunkSize));
    // The step by which growCompressedBuffer later enlarges the buffer, kept apart because
    // m_chunkSize itself grows.
    m_firstChunkSize = m_chunkSize;
    m_framesPerBuffer = static_cast<uint32_t>(frames);
    // The block holds one decoded Vorbis frame; a buffer of more frames is filled from
    // several, so the block need not take a whole buffer's memory.
    m_blockFrames = std::min(m_framesPerBuffer, MaxVorbisFrame);
    m_decoded.assign(size_t(m_numChannels) * m_blockFrames, 0.0f);
    m_readPosition = 0;
    m_decodedFrames = 0;

    if (const vorbis_comment* comments = ov_comment(&vorbisFile, -1)) {
        for (int i = 0; i < comments->comments; ++i) {
            // Copied with its length: a comment may hold a NUL of its own.
            const std::string comment(comments->user_comments[i], size_t(comments->comment_lengths[i]));
            copyComment(comment.c_str());
        }
    }

    desc.sampleRate = sampleRate;
    desc.numChannels = numChannels;
    desc.format = numChannels == 1 ? AudioFormat::MonoFloat : AudioFormat::StereoFloat;
    return true;
}

// An earlier decoder and reader are dropped first, even when the new open then fails.
// readStreamInfo has to run before the reader is made, which needs m_chunkSize.
bool AudioLoaderOGG::open(const char* path, AudioBufferDesc& desc)
{
    if (m_decoder != nullptr) {
        stb_vorbis_close(m_decoder);
        m_decoder = nullptr;
    }
    m_reader.reset();
    if (path == nullptr || !readStreamInfo(path, desc))
        return false;

    m_reader = std::make_unique<AsyncFileReader>(path, m_chunkSize, NumReadAheadChunks);
    if (!m_reader->isOpen())
        return false;
    m_compressed.assign(m_chunkSize, 0);
    m_consumed = 0;
    m_held = 0;
    if (!openPushDecoder())
        return false;
    desc.streamedData = this;
    return true;
}

void AudioLoaderOGG::growCompressedBuffer()
{
    m_chunkSize += m_firstChunkSize;
    m_compressed.resize(m_chunkSize, 0);
}

// Feeds the decoder an ever longer prefix of the file until its headers are complete. stb_vorbis
// keeps nothing from a failed attempt, so m_held only grows here and each try starts again at the
// first byte.
bool AudioLoaderOGG::openPushDecoder()
{
    uint32_t emptyReads = 0;
    for (;;) {
        m_reader->waitForPrefetch();
        const int32_t got = m_reader->read(m_compressed.data() + m_held, m_chunkSize - m_held);
        if (got < 0)
            return false;
        if (got == 0) {
            if (m_reader->isEof() || ++emptyReads >= MaxEmptyReads)
                return false;
            continue;
        }
        emptyReads = 0;
        m_held += static_cast<uint32_t>(got);
        // Runs over the whole prefix again, since a page cut off in the last try may be complete
        // now.
        if (!arePagesIntact(m_compressed.data(), m_held))
            return false;
        int used = 0;
        int error = 0;
        m_decoder = stb_vorbis_open_pushdata(m_compressed.data(), static_cast<int>(m_held), &used, &error, nullptr);
        if (m_decoder != nullptr) {
            m_consumed += static_cast<uint32_t>(used);
            return true;
        }
        if (error != VORBIS_need_more_data)
            return false;
        growCompressedBuffer();
    }
}

bool AudioLoaderOGG::refill(bool& ended)
{
    if (m_reader == nullptr || m_reader->isEof()) {
        ended = true;
        return false;
    }
    const uint32_t unconsumed = m_held - m_consumed;
    // Moves the unconsumed bytes to the front: with 5,000 held and 4,200 consumed, 800 stay and
    // the read below lands behind them. The ranges can overlap, hence memmove.
    memmove(m_compressed.data(), m_compressed.data() + m_consumed, unconsumed);
    m_held = unconsumed;
    m_consumed = 0;
    // A page longer than the buffer would never decode: make room for it.
    if (m_held == m_chunkSize)
        growCompressedBuffer();
    const int32_t got = m_reader->read(m_compressed.data() + m_held, m_chunkSize - m_held);
    if (got <= 0) {
        ended = false; // no data yet
        return false;
    }
    m_held += static_cast<uint32_t>(got);
    return true;
}

bool AudioLoaderOGG::decodeFrame(bool& ended)
{
    for (;;) {
        int channels = 0;
        float** output = nullptr;
        int samples = 0;
        const int used = stb_vorbis_decode_frame_pushdata(m_decoder, m_compressed.data() + m_consumed,
                                                          static_cast<int>(m_held - m_consumed), &channels, &output,
                                                          &samples);
        if (used < 0 || samples < 0) {
            ended = true;
            return false;
        }
        // Booked before the sample count is looked at, because the decoder can consume bytes
        // without giving sound; the clamp keeps m_consumed from passing m_held.
        m_consumed += std::min(static_cast<uint32_t>(used), m_held - m_consumed);
        if (samples == 0) {
            // Nothing used and nothing decoded means the decoder needs more bytes; bytes used
            // without samples just lead to another try.
            if (used == 0 && !refill(ended))
                return false;
            continue;
        }
        // The block and the caller's buffer are laid out for the channel count found at open, so
        // another count ends the stream.
        if (static_cast<uint32_t>(channels) != m_numChannels) {
            ended = true;
            return false;
        }
        const uint32_t frames = static_cast<uint32_t>(samples);
        if (frames > m_blockFrames) {
            // A Vorbis frame longer than a buffer: the block grows to hold it whole.
            m_blockFrames = frames;
            m_decoded.assign(size_t(m_numChannels) * m_blockFrames, 0.0f);
        }
        for (uint32_t c = 0; c < m_numChannels; ++c)
            memcpy(m_decoded.data() + size_t(c) * m_blockFrames, output[c], frames * sizeof(float));
        m_readPosition = 0;
        m_decodedFrames = frames;
        return true;
    }
}

uint32_t AudioLoaderOGG::read(uint32_t bytes, void* destination, bool* endOfData)
{
    if (m_decoder == nullptr) {
        // Never opened: there is no data to wait for.
        if (endOfData != nullptr)
            *endOfData = true;
        return 0;
    }
    const uint32_t frameSize = m_numChannels * 4;
    if (bytes < frameSize || destination == nullptr)
        return 0;
    // Also the distance between channels in the destination: 4,096 bytes of stereo are 512 frames,
    // so the second channel starts at float 512 even when fewer frames arrive.
    const uint32_t wanted = bytes / frameSize;
    float* out = static_cast<float*>(destination);
    uint32_t done = 0;
    bool ended = false;
    while (done < wanted) {
        if (m_readPosition < m_decodedFrames) {
            // With 1,500 frames wanted and Vorbis frames of 1,024, the first copy takes 1,024, the
            // second 476, and 548 wait for the next call.
            const uint32_t k = std::min(m_decodedFrames - m_readPosition, wanted - done);
            for (uint32_t c = 0; c < m_numChannels; ++c)
                memcpy(out + size_t(c) * wanted + done, m_decoded.data() + size_t(c) * m_blockFrames + m_readPosition,
                       k * sizeof(float));
            m_readPosition += k;
            done += k;
            continue;
        }
        if (!decodeFrame(ended))
            break;
    }
    // Of the requests that reach the loop, only one left short writes the flag; a filled one
    // leaves it untouched, so the caller must give it a value beforehand.
    if (done < wanted && endOfData != nullptr)
        *endOfData = ended;
    return done * frameSize;
}

// Keeps the decoder with its parsed headers and starts over at the file's first byte. The flush
// makes stb_vorbis look for a page again instead of joining the new bytes to the old ones. Must
// not run at the same time as read, since both change the same positions without a lock.
void AudioLoaderOGG::rewind()
{
    if (m_reader != nullptr)
        m_reader->seek(0);
    if (m_decoder != nullptr)
        stb_vorbis_flush_pushdata(m_decoder);
    m_consumed = 0;
    m_held = 0;
    // What is left of the frame decoded before the rewind belongs to the old position.
    m_readPosition = 0;
    m_decodedFrames = 0;
}
