#pragma once

// Writes a small Ogg clip of a Theora video (4:2:0, 10 frames a second, a moving gradient in
// luma and flat chroma of 120 and 140) with a mono 8 kHz Vorbis sound, through libtheora's and
// libvorbis's encoders and libogg. The Theora packets are kept for a reference decode.

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace test
{
// A clip of frames of W x H 4:2:0 pictures with a mono Vorbis sound, written with libtheora's
// and libvorbis's encoders and muxed with libogg; the Theora packets are kept so that the
// test can decode them with libtheora itself.
struct Clip
{
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> theoraPackets; // headers first
    std::vector<ogg_int64_t> granules;
    std::vector<long> packetFlags;
};

inline void appendPages(ogg_stream_state& stream, std::vector<uint8_t>& out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

inline Clip writeClip(uint32_t width, uint32_t height, int frames)
{
    Clip clip;
    th_info info;
    th_info_init(&info);
    info.frame_width = (width + 15) & ~15u;
    info.frame_height = (height + 15) & ~15u;
    info.pic_width = width;
    info.pic_height = height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = 10;
    info.fps_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.quality = 48;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    ogg_stream_state video, audio;
    ogg_stream_init(&video, 1);
    ogg_stream_init(&audio, 2);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    auto keep = [&clip](const ogg_packet& p) {
        clip.theoraPackets.emplace_back(p.packet, p.packet + p.bytes);
        clip.granules.push_back(p.granulepos);
        clip.packetFlags.push_back(p.b_o_s | p.e_o_s << 1);
    };
    // The identification header first, on its own page.
    th_encode_flushheader(encoder, &comment, &packet);
    keep(packet);
    ogg_stream_packetin(&video, &packet);
    appendPages(video, clip.bytes, true);

    vorbis_info vinfo;
    vorbis_info_init(&vinfo);
    vorbis_encode_init_vbr(&vinfo, 1, 8000, 0.1f);
    vorbis_comment vcomment;
    vorbis_comment_init(&vcomment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &vinfo);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&dsp, &vcomment, &h0, &h1, &h2);
    ogg_stream_packetin(&audio, &h0);
    appendPages(audio, clip.bytes, true);
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        keep(packet);
        ogg_stream_packetin(&video, &packet);
    }
    appendPages(video, clip.bytes, true);
    ogg_stream_packetin(&audio, &h1);
    ogg_stream_packetin(&audio, &h2);
    appendPages(audio, clip.bytes, true);

    // A moving gradient.
    std::vector<uint8_t> planes[3];
    for (int f = 0; f < frames; ++f) {
        th_ycbcr_buffer buffer;
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = p == 0 ? info.frame_width : info.frame_width / 2;
            const uint32_t h = p == 0 ? info.frame_height : info.frame_height / 2;
            planes[p].assign(size_t(w) * h, 128);
            for (uint32_t yy = 0; yy < h; ++yy)
                for (uint32_t xx = 0; xx < w; ++xx)
                    planes[p][yy * w + xx] = static_cast<uint8_t>(p == 0 ? (xx * 7 + yy * 3 + f * 20) : 100 + p * 20);
            buffer[p].width = static_cast<int>(w);
            buffer[p].height = static_cast<int>(h);
            buffer[p].stride = static_cast<int>(w);
            buffer[p].data = planes[p].data();
        }
        th_encode_ycbcr_in(encoder, buffer);
        while (th_encode_packetout(encoder, f == frames - 1, &packet) > 0) {
            keep(packet);
            ogg_stream_packetin(&video, &packet);
        }
        appendPages(video, clip.bytes, false);
    }
    // 0.3 s of a tone, then the end of the sound.
    float** pcm = vorbis_analysis_buffer(&dsp, 2400);
    for (int i = 0; i < 2400; ++i)
        pcm[0][i] = 0.5f * std::sin(static_cast<float>(i) * 0.3f);
    vorbis_analysis_wrote(&dsp, 2400);
    vorbis_analysis_wrote(&dsp, 0);
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
            ogg_stream_packetin(&audio, &packet);
            appendPages(audio, clip.bytes, false);
        }
    }
    appendPages(video, clip.bytes, true);
    appendPages(audio, clip.bytes, true);

    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&vcomment);
    vorbis_info_clear(&vinfo);
    ogg_stream_clear(&video);
    ogg_stream_clear(&audio);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return clip;
}

// libtheora's own decode of the clip's first frame: the Y rows of the picture.
inline std::vector<uint8_t> referenceLuma(const Clip& clip, uint32_t width, uint32_t height)
{
    th_info info;
    th_info_init(&info);
    th_comment comment;
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    size_t i = 0;
    std::vector<uint8_t> luma;
    for (; i < clip.theoraPackets.size(); ++i) {
        ogg_packet p{};
        p.packet = const_cast<unsigned char*>(clip.theoraPackets[i].data());
        p.bytes = static_cast<long>(clip.theoraPackets[i].size());
        p.b_o_s = i == 0;
        p.granulepos = clip.granules[i];
        if (th_decode_headerin(&info, &comment, &setup, &p) <= 0)
            break;
    }
    th_dec_ctx* decoder = th_decode_alloc(&info, setup);
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(clip.theoraPackets[i].data());
    p.bytes = static_cast<long>(clip.theoraPackets[i].size());
    p.granulepos = clip.granules[i];
    th_ycbcr_buffer planes;
    if (decoder != nullptr && th_decode_packetin(decoder, &p, nullptr) == 0 && th_decode_ycbcr_out(decoder, planes) == 0)
        for (uint32_t row = 0; row < height; ++row)
            luma.insert(luma.end(), planes[0].data + ptrdiff_t(row) * planes[0].stride,
                        planes[0].data + ptrdiff_t(row) * planes[0].stride + width);
    th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    return luma;
}
} // namespace test
