#include "base/video/theora/TheoraVideoDecoder.h"

#include "base/io/File.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/os/AssertUtil.h"
#include "base/thread/Thread.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The Theora identification header: 0x80 then "theora".
constexpr uint8_t TheoraMagic[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
constexpr int KindVorbis = 0;
constexpr int KindTheora = 1;
constexpr int KindNone = 2;
constexpr uint32_t EmptyQueueSleep = 100;
// Seek positions are whole pages of the file system.
constexpr uint64_t SeekGranule = 4096;

// A decoded frame is read next by another thread, most likely on another core: stored past
// this core's caches, its lines are not read in first here nor fetched out of this core's
// cache there. The caller fences once the frame is complete, before handing it over.
void copyStreaming(uint8_t* out, const uint8_t* from, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(out) & 15) == 0)
        for (; i + 16 <= n; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#endif
    std::memcpy(out + i, from + i, n - i);
}

void fenceStreamingStores()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// A float sample as a 16-bit one: NaN is silence, the rest truncated toward zero and clamped.
int16_t toSample(float value)
{
    const float scaled = value * 32767.0f;
    return static_cast<int16_t>(std::clamp(std::isnan(scaled) ? 0.0f : scaled, -32768.0f, 32767.0f));
}

// Two channels interleaved, four frames a step: the same result as toSample on each.
void convertStereo(const float* left, const float* right, int16_t* out, int frames)
{
    int f = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    const auto convert = [&](const float* from) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(from), scale);
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, low), high));
    };
    for (; f + 4 <= frames; f += 4) {
        const __m128i both = _mm_packs_epi32(convert(left + f), convert(right + f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f), _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8)));
    }
#endif
    for (; f < frames; ++f) {
        out[2 * f] = toSample(left[f]);
        out[2 * f + 1] = toSample(right[f]);
    }
}

// The bytes handed to the decoder, read where they are: the clip is not copied a second time.
class OwnedBytesFile final : public MemoryBufferedFile
{
public:
    explicit OwnedBytesFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
    {
        m_data = m_bytes.data();
        m_size = static_cast<uint32_t>(m_bytes.size());
    }

private:
    std::vector<uint8_t> m_bytes;
};
} // namespace

struct TheoraVideoDecoder::StreamState
{
    explicit StreamState(int serial)
    {
        ogg_stream_init(&stream, serial);
        th_info_init(&theoraInfo);
        th_comment_init(&theoraComment);
        vorbis_info_init(&vorbisInfo);
        vorbis_comment_init(&vorbisComment);
    }
    ~StreamState()
    {
        if (decoder != nullptr)
            th_decode_free(decoder);
        if (setup != nullptr)
            th_setup_free(setup);
        if (vorbisStarted) {
            vorbis_block_clear(&vorbisBlock);
            vorbis_dsp_clear(&vorbisDsp);
        }
        vorbis_comment_clear(&vorbisComment);
        vorbis_info_clear(&vorbisInfo);
        th_comment_clear(&theoraComment);
        th_info_clear(&theoraInfo);
        ogg_stream_clear(&stream);
    }
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;

    ogg_stream_state stream;
    int kind = KindNone;
    th_info theoraInfo;
    th_comment theoraComment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    vorbis_dsp_state vorbisDsp;
    vorbis_block vorbisBlock;
    bool active = true;
    bool headersDone = false;
    int vorbisHeaders = 0;
    bool vorbisStarted = false;
};

struct TheoraVideoDecoder::Codecs
{
    Codecs() { ogg_sync_init(&sync); }
    ~Codecs() { ogg_sync_clear(&sync); }
    Codecs(const Codecs&) = delete;
    Codecs& operator=(const Codecs&) = delete;
    ogg_sync_state sync;
};

struct TheoraVideoDecoder::Chunk
{
    uint8_t data[ChunkBytes];
    uint32_t size = 0;
    Chunk* next = nullptr;
};

struct TheoraVideoDecoder::Frame
{
    // The three planes back to back; null is the end marker.
    std::unique_ptr<uint8_t[]> planes;
    Frame* next = nullptr;
};

struct TheoraVideoDecoder::AudioBlock
{
    // blockSamples interleaved samples; null is the end marker.
    std::unique_ptr<int16_t[]> samples;
    AudioBlock* next = nullptr;
};

struct TheoraVideoDecoder::PendingPacket
{
    std::vector<uint8_t> bytes;
    ogg_packet packet;
};

// A stack changed only by compare-and-swap with an atomic count, and the consumer's private
// list: one producer, one consumer, no lock on either side.
template <class Item> class TheoraVideoDecoder::Queue
{
public:
    Queue() = default;
    ~Queue() { clear(); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void push(std::unique_ptr<Item> owned)
    {
        Item* item = owned.release();
        item->next = m_head.load(std::memory_order_relaxed);
        while (!m_head.compare_exchange_weak(item->next, item, std::memory_order_release, std::memory_order_relaxed)) {
        }
        m_count.fetch_add(1, std::memory_order_release);
        // Only a waiting thread costs the pusher a wake-up call.
        m_count.notify_all();
    }
    // Blocks until at least n items wait; only a push raises the count.
    void waitForCount(uint32_t n) const
    {
        uint32_t seen;
        while ((seen = m_count.load(std::memory_order_acquire)) < n)
            m_count.wait(seen, std::memory_order_acquire);
    }
    // The oldest item, or null while none was pushed.
    std::unique_ptr<Item> tryPop()
    {
        if (m_private == nullptr) {
            // The stack holds the newest first: reversed, the private list is oldest first.
            Item* taken = m_head.exchange(nullptr, std::memory_order_acquire);
            while (taken != nullptr) {
                Item* next = taken->next;
                taken->next = m_private;
                m_private = taken;
                taken = next;
            }
            if (m_private == nullptr)
                return nullptr;
        }
        Item* item = m_private;
        m_private = item->next;
        item->next = nullptr;
        m_count.fetch_sub(1, std::memory_order_release);
        return std::unique_ptr<Item>(item);
    }
    uint32_t count() const { return m_count.load(std::memory_order_acquire); }
    // Only without a concurrent user.
    void clear()
    {
        while (tryPop() != nullptr) {
        }
    }

private:
    std::atomic<Item*> m_head{nullptr};
    std::atomic<uint32_t> m_count{0};
    Item* m_private = nullptr;
};

TheoraVideoDecoder::TheoraVideoDecoder(std::unique_ptr<File> file)
{
    open(std::move(file));
}

TheoraVideoDecoder::TheoraVideoDecoder(std::vector<uint8_t> bytes)
{
    std::unique_ptr<File> file;
    if (!bytes.empty() && bytes.size() <= UINT32_MAX)
        file = std::make_unique<OwnedBytesFile>(std::move(bytes));
    open(std::move(file));
}

TheoraVideoDecoder::~TheoraVideoDecoder()
{
    stopThreads();
    freeQueues();
    m_currentBlock.reset();
    // Stream states and the sync state refer to nothing outside them.
    m_streams.clear();
    m_codecs.reset();
}

uint32_t TheoraVideoDecoder::getNumQueuedFrames() const
{
    return m_videoQueue->count();
}

uint32_t TheoraVideoDecoder::getNumQueuedAudioBlocks() const
{
    return m_audioQueue->count();
}

uint32_t TheoraVideoDecoder::getNumQueuedChunks() const
{
    return m_chunkQueue->count();
}

void TheoraVideoDecoder::open(std::unique_ptr<File> file)
{
    m_file = std::move(file);
    m_videoQueue = std::make_unique<Queue<Frame>>();
    m_audioQueue = std::make_unique<Queue<AudioBlock>>();
    m_chunkQueue = std::make_unique<Queue<Chunk>>();
    if (m_file == nullptr || !m_file->isOpen())
        return;
    uint8_t probe[ProbeBytes];
    const int32_t got = m_file->read(probe, sizeof(probe));
    if (got < static_cast<int32_t>(ProbeBytes))
        return;
    m_file->seek(0);
    for (uint32_t i = 0; i < MaxChunks; ++i)
        readChunk();
    m_codecs = std::make_unique<Codecs>();
    if (std::search(probe, probe + ProbeBytes, TheoraMagic, TheoraMagic + sizeof(TheoraMagic)) != probe + ProbeBytes) {
        parseHeaders();
        selectStreams();
    }
    if (m_theora != nullptr) {
        const th_info& info = m_theora->theoraInfo;
        m_pictureWidth = info.pic_width;
        m_pictureHeight = info.pic_height;
        m_pictureX = info.pic_x;
        m_pictureY = info.pic_y;
        m_fpsNumerator = info.fps_numerator;
        m_fpsDenominator = info.fps_denominator;
        const bool halfWidth = info.pixel_fmt != TH_PF_444;
        const bool halfHeight = info.pixel_fmt == TH_PF_420;
        m_planeWidth[0] = info.frame_width;
        m_planeHeight[0] = info.frame_height;
        for (int p = 1; p < 3; ++p) {
            m_planeWidth[p] = halfWidth ? info.frame_width / 2 : info.frame_width;
            m_planeHeight[p] = halfHeight ? info.frame_height / 2 : info.frame_height;
        }
        readTotalFrames();
    }
    if (m_vorbis != nullptr) {
        m_sampleRate = static_cast<uint32_t>(std::clamp<long>(m_vorbis->vorbisInfo.rate, 0, UINT32_MAX));
        m_channels = static_cast<uint32_t>(std::max(m_vorbis->vorbisInfo.channels, 0));
    }
    // Formed in 64 bits: the header's terms can wrap 32 bits or make a block of nothing.
    if (m_theora != nullptr && m_vorbis != nullptr && m_fpsNumerator != 0 && m_fpsDenominator != 0) {
        const uint64_t samples =
            uint64_t(m_sampleRate) * m_fpsDenominator / m_fpsNumerator * uint64_t(m_channels) * MaxAudioBlocks;
        if (samples != 0 && samples <= MaxBlockSamples) {
            m_blockSamples = static_cast<uint32_t>(samples);
            m_blockBytes = 2 * m_blockSamples;
            m_valid = true;
        }
    }
    m_frameCounter = 0;
    startThreads();
    for (uint32_t i = 0; i < MaxAudioBlocks; ++i)
        m_decoderWake.signal();
    waitForFullQueues(false);
}

void TheoraVideoDecoder::readChunk()
{
    // Not zeroed first: the read fills what counts.
    std::unique_ptr<Chunk> chunk(new Chunk);
    const int32_t n = m_file->read(chunk->data, ChunkBytes);
    chunk->size = n > 0 ? static_cast<uint32_t>(n) : 0;
    m_chunkQueue->push(std::move(chunk));
}

bool TheoraVideoDecoder::readPage(void* pageOut)
{
    auto* page = static_cast<ogg_page*>(pageOut);
    for (;;) {
        const int result = ogg_sync_pageout(&m_codecs->sync, page);
        if (result == 1)
            return true;
        // A hole (-1) is skipped; more bytes are needed otherwise.
        if (result < 0)
            continue;
        std::unique_ptr<Chunk> chunk = m_chunkQueue->tryPop();
        // Without the streamer (the headers while constructing, a seek's keyframe) nobody else
        // reads the file: a chunk not read ahead is read here, or a long header would wait forever.
        if (chunk == nullptr && m_streamerThread == nullptr) {
            readChunk();
            chunk = m_chunkQueue->tryPop();
        }
        while (chunk == nullptr) {
            if (m_stopping.load(std::memory_order_acquire))
                return false;
            Thread::sleepMicroseconds(EmptyQueueSleep);
            chunk = m_chunkQueue->tryPop();
        }
        m_streamerWake.signal();
        if (chunk->size == 0)
            return false;
        char* buffer = ogg_sync_buffer(&m_codecs->sync, static_cast<long>(chunk->size));
        if (buffer == nullptr)
            return false;
        std::memcpy(buffer, chunk->data, chunk->size);
        ogg_sync_wrote(&m_codecs->sync, static_cast<long>(chunk->size));
    }
}

void TheoraVideoDecoder::parseHeaders()
{
    ogg_page page;
    bool more = true;
    while (more && readPage(&page)) {
        const int serial = ogg_page_serialno(&page);
        auto found = m_streams.find(serial);
        if (found == m_streams.end())
            found = m_streams.emplace(serial, std::make_unique<StreamState>(serial)).first;
        StreamState& state = *found->second;
        ogg_stream_pagein(&state.stream, &page);
        if (state.headersDone)
            continue;
        ogg_packet packet;
        for (;;) {
            const int peeked = ogg_stream_packetpeek(&state.stream, &packet);
            if (peeked == 0)
                break;
            if (peeked < 0) {
                ogg_stream_packetout(&state.stream, &packet);
                continue;
            }
            if (state.kind != KindVorbis) {
                const int result = th_decode_headerin(&state.theoraInfo, &state.theoraComment, &state.setup, &packet);
                if (result > 0) {
                    state.kind = KindTheora;
                } else if (result != TH_ENOTFORMAT) {
                    // The first data packet (0) or an error ends the header phase.
                    state.headersDone = true;
                    break;
                }
            }
            if (state.kind != KindTheora) {
                if (vorbis_synthesis_headerin(&state.vorbisInfo, &state.vorbisComment, &packet) == 0) {
                    state.kind = KindVorbis;
                    ++state.vorbisHeaders;
                } else {
                    // The first audio packet, or a stream of neither codec.
                    state.headersDone = true;
                    break;
                }
            }
            ogg_stream_packetout(&state.stream, &packet);
        }
        more = std::any_of(m_streams.begin(), m_streams.end(), [](const auto& s) { return !s.second->headersDone; });
    }
}

void TheoraVideoDecoder::selectStreams()
{
    for (auto& entry : m_streams) {
        StreamState& state = *entry.second;
        state.active = false;
        const th_info& info = state.theoraInfo;
        if (state.kind == KindTheora && m_theora == nullptr && state.setup != nullptr &&
            uint64_t(info.frame_width) * info.frame_height <= MaxFramePixels) {
            state.decoder = th_decode_alloc(&info, state.setup);
            if (state.decoder != nullptr) {
                m_theora = &state;
                state.active = true;
            }
        } else if (state.kind == KindVorbis && m_vorbis == nullptr && state.vorbisHeaders >= 3) {
            if (vorbis_synthesis_init(&state.vorbisDsp, &state.vorbisInfo) == 0) {
                vorbis_block_init(&state.vorbisDsp, &state.vorbisBlock);
                state.vorbisStarted = true;
                m_vorbis = &state;
                state.active = true;
            }
        }
    }
}

void TheoraVideoDecoder::readTotalFrames()
{
    // The granule of the last Theora page, read from the file's tail backwards, before the
    // streamer owns the file.
    const int64_t resume = m_file->tell();
    const int64_t size = m_file->getSize();
    const int serial = m_theora->stream.serialno;
    // Each window reaches one chunk past the next one's start, more than the largest page,
    // so a page across the boundary is whole in one of them.
    std::vector<uint8_t> window(2 * size_t(ChunkBytes));
    int64_t end = size;
    int64_t lastGranule = -1;
    while (end > 0 && lastGranule < 0) {
        const int64_t start = std::max<int64_t>(0, end - ChunkBytes);
        if (!m_file->seek(static_cast<uint64_t>(start)))
            break;
        const int64_t windowEnd = std::min<int64_t>(size, start + 2 * int64_t(ChunkBytes));
        const int32_t got = m_file->read(window.data(), static_cast<uint32_t>(windowEnd - start));
        if (got <= 0)
            break;
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, got);
        std::memcpy(buffer, window.data(), static_cast<size_t>(got));
        ogg_sync_wrote(&sync, got);
        ogg_page page;
        int result;
        while ((result = ogg_sync_pageout(&sync, &page)) != 0)
            if (result > 0 && ogg_page_serialno(&page) == serial && ogg_page_granulepos(&page) >= 0)
                lastGranule = ogg_page_granulepos(&page);
        ogg_sync_clear(&sync);
        end = start;
    }
    if (lastGranule >= 0) {
        const ogg_int64_t frame = th_granule_frame(m_theora->decoder, lastGranule);
        m_totalFrames = frame >= 0 && frame < INT32_MAX ? static_cast<uint32_t>(frame + 1) : 0;
    }
    m_file->seek(static_cast<uint64_t>(std::max<int64_t>(resume, 0)));
}

bool TheoraVideoDecoder::getPacket(StreamState& stream, void* packetOut)
{
    auto* packet = static_cast<ogg_packet*>(packetOut);
    ogg_page page;
    for (;;) {
        const int result = ogg_stream_packetout(&stream.stream, packet);
        if (result == 1) {
            if (&stream == m_vorbis)
                noteAudioBacklog();
            return true;
        }
        if (result < 0)
            continue; // a gap in the stream; the packets after it are whole
        if (!readPage(&page))
            return false;
        auto found = m_streams.find(ogg_page_serialno(&page));
        if (found == m_streams.end() || !found->second->active)
            continue;
        ogg_stream_pagein(&found->second->stream, &page);
        if (found->second.get() == m_vorbis)
            noteAudioBacklog();
    }
}

void TheoraVideoDecoder::noteAudioBacklog()
{
    const ogg_stream_state& stream = m_vorbis->stream;
    const long waiting = std::clamp<long>(stream.body_fill - stream.body_returned, 0, UINT32_MAX);
    m_audioBacklogBytes.store(static_cast<uint32_t>(waiting), std::memory_order_relaxed);
}

bool TheoraVideoDecoder::getVideoPacket(void* packetOut)
{
    if (m_pendingFirst < m_pendingVideo.size()) {
        *static_cast<ogg_packet*>(packetOut) = m_pendingVideo[m_pendingFirst++]->packet;
        return true;
    }
    return getPacket(*m_theora, packetOut);
}

void TheoraVideoDecoder::convertPcm(const float* const* pcm, uint32_t channels, int first, int count, int16_t* out)
{
    if (channels == 2) {
        convertStereo(pcm[0] + first, pcm[1] + first, out, count);
        return;
    }
    for (int f = first; f < first + count; ++f, out += channels)
        for (uint32_t c = 0; c < channels; ++c)
            out[c] = toSample(pcm[c][f]);
}

bool TheoraVideoDecoder::appendPcm(float** pcm, int frames)
{
    bool completed = false;
    int f = 0;
    while (f < frames) {
        if (m_currentBlock == nullptr) {
            m_currentBlock = std::make_unique<AudioBlock>();
            m_currentBlock->samples = std::make_unique_for_overwrite<int16_t[]>(m_blockSamples);
            m_blockFill = 0;
        }
        // The frames up to the one that completes the block, converted in one run.
        const uint32_t room = (m_blockSamples - m_blockFill + m_channels - 1) / m_channels;
        const int run = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(frames - f), room));
        int16_t* out = m_currentBlock->samples.get() + m_blockFill;
        convertPcm(pcm, m_channels, f, run, out);
        f += run;
        m_blockFill += static_cast<uint32_t>(run) * m_channels;
        if (m_blockFill >= m_blockSamples) {
            m_audioQueue->push(std::move(m_currentBlock));
            m_blockFill = 0;
            completed = true;
        }
    }
    return completed;
}

void TheoraVideoDecoder::decodeAudioBlock()
{
    if (m_vorbis == nullptr || m_blockSamples == 0) {
        m_audioQueue->push(std::make_unique<AudioBlock>());
        return;
    }
    ogg_packet packet;
    for (;;) {
        float** pcm = nullptr;
        int frames;
        bool completed = false;
        while ((frames = vorbis_synthesis_pcmout(&m_vorbis->vorbisDsp, &pcm)) > 0) {
            completed = appendPcm(pcm, frames) || completed;
            vorbis_synthesis_read(&m_vorbis->vorbisDsp, frames);
        }
        if (completed)
            return;
        if (!getPacket(*m_vorbis, &packet))
            break;
        if (vorbis_synthesis(&m_vorbis->vorbisBlock, &packet) == 0)
            vorbis_synthesis_blockin(&m_vorbis->vorbisDsp, &m_vorbis->vorbisBlock);
    }
    if (m_currentBlock != nullptr) {
        std::fill(m_currentBlock->samples.get() + m_blockFill, m_currentBlock->samples.get() + m_blockSamples, 0);
        m_audioQueue->push(std::move(m_currentBlock));
        m_blockFill = 0;
    } else {
        m_audioQueue->push(std::make_unique<AudioBlock>());
    }
}

std::unique_ptr<TheoraVideoDecoder::Frame> TheoraVideoDecoder::decodeVideoFrame()
{
    auto frame = std::make_unique<Frame>();
    ogg_packet packet;
    if (m_theora == nullptr)
        return frame;
    // After a seek to the start the header packets come again: they hold no picture.
    do {
        if (!getVideoPacket(&packet))
            return frame;
    } while (th_packet_isheader(&packet) != 0);
    const int result = th_decode_packetin(m_theora->decoder, &packet, nullptr);
    th_ycbcr_buffer planes;
    if ((result != 0 && result != TH_DUPFRAME) || th_decode_ycbcr_out(m_theora->decoder, planes) != 0)
        return frame;
    size_t total = 0;
    for (int p = 0; p < 3; ++p) {
        if (static_cast<uint32_t>(planes[p].width) != m_planeWidth[p] ||
            static_cast<uint32_t>(planes[p].height) != m_planeHeight[p])
            return frame;
        total += size_t(m_planeWidth[p]) * m_planeHeight[p];
    }
    // Every byte is written below: no zeroing first.
    frame->planes = std::make_unique_for_overwrite<uint8_t[]>(total);
    uint8_t* out = frame->planes.get();
    for (int p = 0; p < 3; ++p)
        for (uint32_t row = 0; row < m_planeHeight[p]; ++row, out += m_planeWidth[p])
            copyStreaming(out, planes[p].data + ptrdiff_t(row) * planes[p].stride, m_planeWidth[p]);
    fenceStreamingStores();
    return frame;
}

void TheoraVideoDecoder::getFrameImage(uint8_t* y, uint32_t yPitch, uint8_t* cb, uint32_t cbPitch, uint8_t* cr,
                                       uint32_t crPitch)
{
    if (m_theora != nullptr && m_theora->theoraInfo.pixel_fmt != TH_PF_420) {
        AssertUtil::printFailure("Error", "TheoraVideoDecoder::getFrameImage: Unsupported pixel format", nullptr,
                                 "base/video/theora/TheoraVideoDecoder", 470);
        return;
    }
    // Without threads (a file too short to hold a video) nothing ever arrives.
    if (m_decoderThread == nullptr)
        return;
    // Polled rather than waited on: a waiting caller would cost the decoder thread a wake-up
    // call for every frame it pushes, on its own path.
    std::unique_ptr<Frame> frame = m_videoQueue->tryPop();
    while (frame == nullptr) {
        Thread::sleepMicroseconds(EmptyQueueSleep);
        frame = m_videoQueue->tryPop();
    }
    m_decoderWake.signal();
    const uint32_t chromaWidth = m_pictureWidth / 2;
    const uint32_t chromaHeight = m_pictureHeight / 2;
    if (frame->planes != nullptr && y != nullptr) {
        const auto copy = [](const uint8_t* plane, uint32_t planeWidth, uint32_t x0, uint32_t y0, uint32_t w,
                             uint32_t h, uint8_t* out, uint32_t pitch) {
            if (out == nullptr)
                return;
            const uint8_t* from = plane + size_t(y0) * planeWidth + x0;
            if (pitch == w && planeWidth == w) {
                std::memcpy(out, from, size_t(w) * h);
                return;
            }
            for (uint32_t row = 0; row < h; ++row)
                std::memcpy(out + size_t(row) * pitch, from + size_t(row) * planeWidth, w);
        };
        const uint8_t* yPlane = frame->planes.get();
        const uint8_t* cbPlane = yPlane + size_t(m_planeWidth[0]) * m_planeHeight[0];
        const uint8_t* crPlane = cbPlane + size_t(m_planeWidth[1]) * m_planeHeight[1];
        copy(yPlane, m_planeWidth[0], m_pictureX, m_pictureY, m_pictureWidth, m_pictureHeight, y, yPitch);
        copy(cbPlane, m_planeWidth[1], m_pictureX / 2, m_pictureY / 2, chromaWidth, chromaHeight, cb, cbPitch);
        copy(crPlane, m_planeWidth[2], m_pictureX / 2, m_pictureY / 2, chromaWidth, chromaHeight, cr, crPitch);
    } else if (frame->planes == nullptr) {
        m_videoEnded.store(true, std::memory_order_release);
        // Row by row over the picture only: the destination's rows may end in padding,
        // and an odd picture height has one chroma row fewer than half its luma bytes.
        const auto fill = [](uint8_t* out, uint32_t pitch, uint32_t w, uint32_t h, uint8_t value) {
            if (out != nullptr)
                for (uint32_t row = 0; row < h; ++row)
                    std::memset(out + size_t(row) * pitch, value, w);
        };
        if (y != nullptr) {
            fill(y, yPitch, m_pictureWidth, m_pictureHeight, 16);
            fill(cb, cbPitch, chromaWidth, chromaHeight, 128);
            fill(cr, crPitch, chromaWidth, chromaHeight, 128);
        }
    }
    ++m_frameCounter;
}

bool TheoraVideoDecoder::readAudio(void* destination)
{
    std::unique_ptr<AudioBlock> block = m_audioQueue->tryPop();
    if (block == nullptr)
        return false;
    m_decoderWake.signal();
    if (block->samples != nullptr) {
        std::memcpy(destination, block->samples.get(), m_blockBytes);
    } else {
        std::memset(destination, 0, m_blockBytes);
        m_audioEnded.store(true, std::memory_order_release);
    }
    return true;
}

void TheoraVideoDecoder::setPosition(float fraction)
{
    m_videoEnded.store(false, std::memory_order_release);
    m_audioEnded.store(false, std::memory_order_release);
    seek(fraction);
}

void TheoraVideoDecoder::waitForFullQueues(bool chunksToo)
{
    if (m_decoderThread == nullptr)
        return;
    m_audioQueue->waitForCount(MaxAudioBlocks);
    m_videoQueue->waitForCount(MaxFrames);
    if (chunksToo)
        m_chunkQueue->waitForCount(MaxChunks);
}

void TheoraVideoDecoder::seek(float fraction)
{
    if (m_decoderThread == nullptr)
        return;
    // Both threads idle first, so that neither is stopped inside the codecs' work.
    waitForFullQueues(true);
    stopThreads();
    freeQueues();
    // A script's fraction: negative and NaN are the start, beyond 1 the end.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(static_cast<double>(fraction), 0.0, 1.0);
    const int64_t size = std::max<int64_t>(m_file->getSize(), 0);
    const uint64_t position = static_cast<uint64_t>(static_cast<double>(size) * f) & ~(SeekGranule - 1);
    m_file->seek(position);
    for (uint32_t i = 0; i < MaxChunks; ++i)
        readChunk();
    ogg_sync_reset(&m_codecs->sync);
    for (auto& entry : m_streams)
        ogg_stream_reset(&entry.second->stream);
    m_audioBacklogBytes.store(0, std::memory_order_relaxed);
    if (m_vorbis != nullptr)
        vorbis_synthesis_restart(&m_vorbis->vorbisDsp);
    m_currentBlock.reset();
    m_blockFill = 0;
    m_frameCounter = 0;
    m_pendingVideo.clear();
    m_pendingFirst = 0;
    if (position != 0 && m_theora != nullptr)
        findKeyframe();
    startThreads();
    for (uint32_t i = 0; i < MaxAudioBlocks; ++i)
        m_decoderWake.signal();
    waitForFullQueues(false);
}

void TheoraVideoDecoder::findKeyframe()
{
    // The keyframe's packet rarely carries its granule itself: the packets are kept up to
    // the first one that does, and the keyframe's number is counted back from it.
    const bool vorbisActive = m_vorbis != nullptr && m_vorbis->active;
    if (m_vorbis != nullptr)
        m_vorbis->active = false;
    size_t keyframe = SIZE_MAX;
    ogg_int64_t knownFrame = -1;
    size_t knownIndex = 0;
    ogg_packet packet;
    while (getPacket(*m_theora, &packet)) {
        if (keyframe == SIZE_MAX && th_packet_iskeyframe(&packet) != 1)
            continue;
        auto pending = std::make_unique<PendingPacket>();
        pending->bytes.assign(packet.packet, packet.packet + packet.bytes);
        pending->packet = packet;
        pending->packet.packet = pending->bytes.data();
        m_pendingVideo.push_back(std::move(pending));
        if (keyframe == SIZE_MAX)
            keyframe = m_pendingVideo.size() - 1;
        if (packet.granulepos >= 0) {
            knownFrame = th_granule_frame(m_theora->decoder, packet.granulepos);
            knownIndex = m_pendingVideo.size() - 1;
            break;
        }
    }
    if (m_vorbis != nullptr)
        m_vorbis->active = vorbisActive;
    if (keyframe == SIZE_MAX) {
        // Past the last keyframe: the video is at its end.
        m_frameCounter = m_totalFrames;
    } else if (knownFrame >= 0) {
        const ogg_int64_t frame = knownFrame - static_cast<ogg_int64_t>(knownIndex - keyframe);
        m_frameCounter = frame > 0 && frame < INT32_MAX ? static_cast<uint32_t>(frame) : 0;
        // The decoder numbers the frames after it from the keyframe's granule.
        ogg_int64_t granule = m_pendingVideo[keyframe]->packet.granulepos;
        if (granule < 0) {
            const int shift = m_theora->theoraInfo.keyframe_granule_shift;
            // Frames count from 1 in the granule of streams since 3.2.1.
            const ogg_int64_t base = th_granule_frame(m_theora->decoder, 0) < 0 ? 1 : 0;
            granule = (frame + base) << shift;
        }
        m_pendingVideo[keyframe]->packet.granulepos = granule;
    }
}

void TheoraVideoDecoder::startThreads()
{
    m_stopping.store(false, std::memory_order_release);
    m_streamerThread = std::make_unique<Thread>();
    m_streamerThread->start(&TheoraVideoDecoder::streamerMain, this, -1, "Theora streamer thread", ThreadPriority,
                            StreamerStackSize);
    m_decoderThread = std::make_unique<Thread>();
    m_decoderThread->start(&TheoraVideoDecoder::decoderMain, this, -1, "Theora decoder thread", ThreadPriority,
                           DecoderStackSize);
    // Without both threads nothing would ever fill the queues: none is kept, and no one waits.
    if (!m_streamerThread->isRunning() || !m_decoderThread->isRunning())
        stopThreads();
}

void TheoraVideoDecoder::stopThreads()
{
    m_stopping.store(true, std::memory_order_release);
    if (m_decoderThread != nullptr) {
        m_decoderThread->requestStop();
        m_decoderWake.signal();
        m_decoderThread->join();
        m_decoderThread.reset();
    }
    if (m_streamerThread != nullptr) {
        m_streamerThread->requestStop();
        m_streamerWake.signal();
        m_streamerThread->join();
        m_streamerThread.reset();
    }
}

void TheoraVideoDecoder::freeQueues()
{
    m_videoQueue->clear();
    m_audioQueue->clear();
    m_chunkQueue->clear();
}

void TheoraVideoDecoder::streamerMain(void* self, const std::atomic<bool>& stopFlag)
{
    auto* decoder = static_cast<TheoraVideoDecoder*>(self);
    for (;;) {
        decoder->m_streamerWake.wait();
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        if (decoder->m_chunkQueue->count() < MaxChunks)
            decoder->readChunk();
    }
}

void TheoraVideoDecoder::decoderMain(void* self, const std::atomic<bool>& stopFlag)
{
    auto* decoder = static_cast<TheoraVideoDecoder*>(self);
    for (;;) {
        decoder->m_decoderWake.wait();
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        // Works until both queues are full, not one frame a wake: a wake owed for a frame
        // taken while this thread was busy would otherwise leave it idle with room ahead.
        for (;;) {
            const uint32_t blocks = decoder->m_audioQueue->count();
            for (uint32_t i = blocks; i < MaxAudioBlocks; ++i)
                decoder->decodeAudioBlock();
            if (decoder->m_videoQueue->count() >= MaxFrames || stopFlag.load(std::memory_order_relaxed))
                break;
            decoder->m_videoQueue->push(decoder->decodeVideoFrame());
        }
    }
}
