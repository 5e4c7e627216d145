#include "base/video/theora/TheoraVideoDecoder.h"

#include "base/io/File.h"
#include "base/os/AssertUtil.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>

namespace
{
// The Theora identification header: 0x80 then "theora".
constexpr uint8_t TheoraMagic[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
constexpr int KindNone = -1;
constexpr int KindVorbis = 0;
constexpr int KindTheora = 1;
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
    bool headersDone = false;
    bool active = true;
    th_info theoraInfo;
    th_comment theoraComment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    int vorbisHeaders = 0;
    vorbis_dsp_state vorbisDsp;
    vorbis_block vorbisBlock;
    bool vorbisStarted = false;
};

struct TheoraVideoDecoder::Codecs
{
    Codecs() { ogg_sync_init(&sync); }
    ~Codecs() { ogg_sync_clear(&sync); }
    ogg_sync_state sync;
};

TheoraVideoDecoder::TheoraVideoDecoder(std::unique_ptr<File> file)
{
    if (file && file->isOpen()) {
        uint8_t chunk[4096];
        for (;;) {
            const int32_t n = file->read(chunk, sizeof(chunk));
            if (n <= 0)
                break;
            m_bytes.insert(m_bytes.end(), chunk, chunk + n);
        }
    }
    open();
}

TheoraVideoDecoder::TheoraVideoDecoder(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
{
    open();
}

TheoraVideoDecoder::~TheoraVideoDecoder()
{
    // Stream states hold codec state that refers to nothing outside them.
    m_streams.clear();
}

void TheoraVideoDecoder::open()
{
    if (m_bytes.size() < ProbeBytes)
        return;
    const uint8_t* probeEnd = m_bytes.data() + ProbeBytes;
    const uint8_t* probe = m_bytes.data();
    if (std::search(probe, probeEnd, TheoraMagic, TheoraMagic + sizeof(TheoraMagic)) == probeEnd)
        return;
    m_codecs = std::make_unique<Codecs>();
    parseHeaders();
    selectStreams();
    m_valid = m_theora != nullptr && m_vorbis != nullptr;
    if (m_theora != nullptr) {
        const th_info& info = m_theora->theoraInfo;
        m_pictureWidth = info.pic_width;
        m_pictureHeight = info.pic_height;
        m_pictureX = info.pic_x;
        m_pictureY = info.pic_y;
        m_fpsNumerator = info.fps_numerator;
        m_fpsDenominator = info.fps_denominator;
    }
    if (m_vorbis != nullptr) {
        m_sampleRate = static_cast<uint32_t>(std::max(m_vorbis->vorbisInfo.rate, 0L));
        m_channels = static_cast<uint32_t>(std::max(m_vorbis->vorbisInfo.channels, 0));
    }
    if (m_valid && m_fpsNumerator != 0) {
        m_blockSamples = static_cast<uint32_t>(uint64_t(m_sampleRate) * m_fpsDenominator / m_fpsNumerator) *
                         m_channels * 4;
        m_blockBytes = 2 * m_blockSamples;
    }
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
        const size_t n = std::min(ChunkBytes, m_bytes.size() - m_readPosition);
        if (n == 0)
            return false;
        char* buffer = ogg_sync_buffer(&m_codecs->sync, static_cast<long>(n));
        if (buffer == nullptr)
            return false;
        std::memcpy(buffer, m_bytes.data() + m_readPosition, n);
        ogg_sync_wrote(&m_codecs->sync, static_cast<long>(n));
        m_readPosition += n;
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
        if (state.headersDone)
            continue;
        ogg_stream_pagein(&state.stream, &page);
        ogg_packet packet;
        while (!state.headersDone && ogg_stream_packetpeek(&state.stream, &packet) == 1) {
            if (state.kind != KindVorbis) {
                const int result =
                    th_decode_headerin(&state.theoraInfo, &state.theoraComment, &state.setup, &packet);
                if (result > 0) {
                    state.kind = KindTheora;
                } else if (result != TH_ENOTFORMAT) {
                    state.headersDone = state.kind == KindTheora || result == 0;
                    if (state.headersDone)
                        break;
                }
            }
            if (state.kind != KindTheora) {
                if (vorbis_synthesis_headerin(&state.vorbisInfo, &state.vorbisComment, &packet) == 0) {
                    state.kind = KindVorbis;
                    ++state.vorbisHeaders;
                } else if (state.kind == KindVorbis) {
                    state.headersDone = true;
                    break;
                } else {
                    // Neither codec: the stream plays no part.
                    state.headersDone = true;
                    break;
                }
            }
            ogg_stream_packetout(&state.stream, &packet);
        }
        // Headers end at the first data page of a chosen kind; stop once every stream is done.
        more = std::any_of(m_streams.begin(), m_streams.end(),
                           [](const auto& s) { return !s.second->headersDone; });
    }
}

void TheoraVideoDecoder::selectStreams()
{
    for (auto& entry : m_streams) {
        StreamState& state = *entry.second;
        state.active = false;
        if (state.kind == KindTheora && m_theora == nullptr && state.setup != nullptr) {
            state.decoder = th_decode_alloc(&state.theoraInfo, state.setup);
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

bool TheoraVideoDecoder::getPacket(StreamState& stream, void* packetOut)
{
    auto* packet = static_cast<ogg_packet*>(packetOut);
    ogg_page page;
    for (;;) {
        if (ogg_stream_packetout(&stream.stream, packet) == 1)
            return true;
        if (!readPage(&page))
            return false;
        auto found = m_streams.find(ogg_page_serialno(&page));
        if (found != m_streams.end() && found->second->active)
            ogg_stream_pagein(&found->second->stream, &page);
    }
}

void TheoraVideoDecoder::getFrameImage(uint8_t* y, uint32_t yPitch, uint8_t* cb, uint32_t cbPitch, uint8_t* cr,
                                       uint32_t crPitch)
{
    if (m_theora == nullptr)
        return;
    if (m_theora->theoraInfo.pixel_fmt != TH_PF_420) {
        AssertUtil::printFailure("Error", "TheoraVideoDecoder::getFrameImage: Unsupported pixel format", nullptr,
                                 "base/video/theora/TheoraVideoDecoder", 470);
        return;
    }
    bool decoded = false;
    th_ycbcr_buffer planes;
    ogg_packet packet;
    while (!decoded && getPacket(*m_theora, &packet)) {
        const int result = th_decode_packetin(m_theora->decoder, &packet, nullptr);
        if (result == 0 || result == TH_DUPFRAME)
            decoded = th_decode_ycbcr_out(m_theora->decoder, planes) == 0;
        else
            break;
    }
    ++m_frameCounter;
    if (y == nullptr)
        return;
    if (!decoded) {
        m_videoEnded = true;
        std::memset(y, 16, size_t(m_pictureHeight) * yPitch);
        if (cb != nullptr)
            std::memset(cb, 128, size_t(m_pictureHeight) * cbPitch / 2);
        if (cr != nullptr)
            std::memset(cr, 128, size_t(m_pictureHeight) * crPitch / 2);
        return;
    }
    const auto copyPlane = [](const th_img_plane& plane, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                              uint8_t* out, uint32_t pitch) {
        if (out == nullptr)
            return;
        // The picture lies inside the frame: libtheora checks the header's offsets.
        for (uint32_t row = 0; row < h && y0 + row < static_cast<uint32_t>(plane.height); ++row)
            std::memcpy(out + size_t(row) * pitch, plane.data + ptrdiff_t(y0 + row) * plane.stride + x0,
                        std::min<size_t>(w, static_cast<size_t>(plane.width) - std::min<size_t>(x0, plane.width)));
    };
    copyPlane(planes[0], m_pictureX, m_pictureY, m_pictureWidth, m_pictureHeight, y, yPitch);
    copyPlane(planes[1], m_pictureX / 2, m_pictureY / 2, m_pictureWidth / 2, m_pictureHeight / 2, cb, cbPitch);
    copyPlane(planes[2], m_pictureX / 2, m_pictureY / 2, m_pictureWidth / 2, m_pictureHeight / 2, cr, crPitch);
}
