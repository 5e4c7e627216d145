/*
 * Makes small Ogg clips for tests and decodes them again with the reference libraries. writeClip
 * encodes in memory from a ClipOptions and returns both the muxed bytes and the bare Theora
 * packets. referenceLuma feeds those packets straight to libtheora, while decodeReference starts
 * from the Ogg bytes and splits them into streams and packets first; pictureOf then cuts the
 * visible rectangle out of a frame that decodeReference made. A second path, encodeClip and
 * dumpVideo, runs command-line tools and exchanges data with them through files and standard
 * output. The functions share no state between calls.
 */
#pragma once

// Writes a small Ogg clip of a Theora video (4:2:0, 10 frames a second, a moving gradient in
// luma and flat chroma of 120 and 140) with a mono 8 kHz Vorbis sound, through libtheora's and
// libvorbis's encoders and libogg. The Theora packets are kept for a reference decode.

#include "tests/support/TestSupport.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace test
{
// A clip of frames of W x H 4:2:0 pictures with a mono Vorbis sound, written with libtheora's
// and libvorbis's encoders and muxed with libogg; the Theora packets are kept so that the
// test can decode them with libtheora itself.
struct Clip
{
    // The muxed file. It stays empty when libtheora refuses the options, which is how a caller can
    // tell that no clip was made.
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> theoraPackets; // headers first
    // Parallel to theoraPackets: entry i is the granule position libtheora gave packet i.
    std::vector<ogg_int64_t> granules;
    // Also parallel to theoraPackets. Bit 0 is the begin-of-stream flag and bit 1 the
    // end-of-stream flag, so the first header has 1 and a final frame packet has 2.
    std::vector<long> packetFlags;
};

// Moves finished pages from the stream to the end of out. Without flush, libogg holds packets back
// until it considers a page due; with flush it closes a page around whatever is waiting. The page
// only points into the stream's own memory, so header and body are copied before the next libogg
// call.
inline void appendPages(ogg_stream_state& stream, std::vector<uint8_t>& out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

// What a clip holds; the defaults are the small clip of writeClip.
struct ClipOptions
{
    // One Vorbis stream: a tone per channel for `seconds`.
    struct Audio
    {
        // Must differ from the video's serial, 1, and from the other sounds' serials, because a
        // demuxer tells the streams apart by this number alone.
        int serial = 2;
        long rate = 8000;
        int channels = 1;
        float seconds = 0.3f;
        float step = 0.3f; // phase step of the first channel's tone per sample
        float quality = 0.1f; // Vorbis's VBR quality, -0.1 to 1
    };
    // The visible picture, which may be smaller than the coded frame around it.
    uint32_t width = 16, height = 16;
    int frames = 1;
    // 0: the picture size rounded up to 16.
    uint32_t frameWidth = 0, frameHeight = 0;
    // Offset of the picture from the top left of the coded frame. Offset plus picture size must
    // fit inside the frame, or the encoder is not created and the clip comes back empty.
    uint32_t picX = 0, picY = 0;
    uint32_t fpsNumerator = 10, fpsDenominator = 1;
    th_pixel_fmt pixelFormat = TH_PF_420;
    // Chroma varies across the frame as well (flat 120 and 140 otherwise).
    bool chromaGradient = false;
    std::vector<Audio> audio = {Audio{}};
};

inline Clip writeClip(const ClipOptions& o)
{
    Clip clip;
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16 x 16 macroblocks, so a width of 16 stays 16 and 17 becomes 32. An
    // explicit frame size is passed on unrounded and must already be a multiple of 16.
    info.frame_width = o.frameWidth != 0 ? o.frameWidth : (o.width + 15) & ~15u;
    info.frame_height = o.frameHeight != 0 ? o.frameHeight : (o.height + 15) & ~15u;
    info.pic_width = o.width;
    info.pic_height = o.height;
    info.pic_x = o.picX;
    info.pic_y = o.picY;
    info.fps_numerator = o.fpsNumerator;
    info.fps_denominator = o.fpsDenominator;
    info.pixel_fmt = o.pixelFormat;
    // On libtheora's scale of 0 to 63. It takes effect because th_info_init leaves the target
    // bitrate at 0.
    info.quality = 48;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (encoder == nullptr) {
        th_info_clear(&info);
        return clip;
    }
    ogg_stream_state video;
    ogg_stream_init(&video, 1);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // Copies the packet, since its memory belongs to the encoder and is reused by later calls. The
    // three vectors grow together here, which keeps their indexes aligned.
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

    struct Sound
    {
        ogg_stream_state stream;
        vorbis_info info;
        vorbis_comment comment;
        vorbis_dsp_state dsp;
        vorbis_block block;
        // The comment and setup headers, held back until every stream has its first page out.
        // Their data belong to dsp, which must stay alive until they are queued.
        ogg_packet h1, h2;
    };
    // Sized once and never resized: each dsp keeps a pointer to its info and each block one to its
    // dsp, so moving a Sound would leave them pointing at the old place.
    std::vector<Sound> sounds(o.audio.size());
    for (size_t a = 0; a < o.audio.size(); ++a) {
        Sound& s = sounds[a];
        ogg_stream_init(&s.stream, o.audio[a].serial);
        vorbis_info_init(&s.info);
        vorbis_encode_init_vbr(&s.info, o.audio[a].channels, o.audio[a].rate, o.audio[a].quality);
        vorbis_comment_init(&s.comment);
        vorbis_analysis_init(&s.dsp, &s.info);
        vorbis_block_init(&s.dsp, &s.block);
        ogg_packet h0;
        vorbis_analysis_headerout(&s.dsp, &s.comment, &h0, &s.h1, &s.h2);
        ogg_stream_packetin(&s.stream, &h0);
        appendPages(s.stream, clip.bytes, true);
    }
    // Ogg wants the first pages of all the streams before any other page, so the remaining Theora
    // headers wait until the sounds' first pages are written. The call returns 0 once no header is
    // left.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        keep(packet);
        ogg_stream_packetin(&video, &packet);
    }
    // Flushed so that the first frame starts on a fresh page rather than sharing one with the
    // headers; the sounds' headers below are flushed for the same reason.
    appendPages(video, clip.bytes, true);
    for (Sound& s : sounds) {
        ogg_stream_packetin(&s.stream, &s.h1);
        ogg_stream_packetin(&s.stream, &s.h2);
        appendPages(s.stream, clip.bytes, true);
    }

    // A moving gradient.
    std::vector<uint8_t> planes[3];
    // 4:2:0 and 4:2:2 halve the chroma width, but only 4:2:0 halves its height as well.
    const bool halfWidth = o.pixelFormat != TH_PF_444;
    const bool halfHeight = o.pixelFormat == TH_PF_420;
    for (int f = 0; f < o.frames; ++f) {
        th_ycbcr_buffer buffer;
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = p == 0 || !halfWidth ? info.frame_width : info.frame_width / 2;
            const uint32_t h = p == 0 || !halfHeight ? info.frame_height : info.frame_height / 2;
            planes[p].assign(size_t(w) * h, 128);
            // The pattern covers the whole coded frame, not just the picture, and luma wraps at
            // 256: x 40, y 0 in frame 0 gives 280, stored as 24. Each frame adds 20 to luma, while
            // chroma stays the same from frame to frame.
            for (uint32_t yy = 0; yy < h; ++yy)
                for (uint32_t xx = 0; xx < w; ++xx)
                    planes[p][yy * w + xx] = static_cast<uint8_t>(
                        p == 0 ? (xx * 7 + yy * 3 + f * 20)
                               : (o.chromaGradient ? 60 + p * 30 + xx * 2 + yy * 3 : 100 + p * 20));
            buffer[p].width = static_cast<int>(w);
            buffer[p].height = static_cast<int>(h);
            buffer[p].stride = static_cast<int>(w);
            buffer[p].data = planes[p].data();
        }
        th_encode_ycbcr_in(encoder, buffer);
        // The second argument marks the last frame, which sets the end-of-stream flag on its
        // packet. With frames at 0 this loop is never reached and the video holds headers only.
        while (th_encode_packetout(encoder, f == o.frames - 1, &packet) > 0) {
            keep(packet);
            ogg_stream_packetin(&video, &packet);
        }
        appendPages(video, clip.bytes, false);
    }
    // The tones, then the end of each sound.
    for (size_t a = 0; a < o.audio.size(); ++a) {
        Sound& s = sounds[a];
        // The default 8000 Hz for 0.3 s gives 2400 samples per channel. The sound is encoded only
        // after the frames, so its pages are not interleaved with the video by time.
        const int n = static_cast<int>(static_cast<float>(o.audio[a].rate) * o.audio[a].seconds);
        float** pcm = vorbis_analysis_buffer(&s.dsp, n);
        // Channel c runs at c + 1 times the first channel's pitch, so channels can be told apart.
        // The default step of 0.3 at 8000 Hz is about 382 Hz, and a second channel would have
        // about 764 Hz.
        for (int c = 0; c < o.audio[a].channels; ++c)
            for (int i = 0; i < n; ++i)
                pcm[c][i] = 0.5f * std::sin(static_cast<float>(i) * o.audio[a].step * static_cast<float>(c + 1));
        vorbis_analysis_wrote(&s.dsp, n);
        // A count of 0 declares the end of the input; it lets libvorbis give out the remaining
        // blocks and flag the last packet as end of stream.
        vorbis_analysis_wrote(&s.dsp, 0);
        while (vorbis_analysis_blockout(&s.dsp, &s.block) == 1) {
            // With a null packet the coded block goes to libvorbis's bitrate manager, and
            // vorbis_bitrate_flushpacket below hands it out as a packet.
            vorbis_analysis(&s.block, nullptr);
            vorbis_bitrate_addblock(&s.block);
            while (vorbis_bitrate_flushpacket(&s.dsp, &packet)) {
                ogg_stream_packetin(&s.stream, &packet);
                appendPages(s.stream, clip.bytes, false);
            }
        }
    }
    // Forces out whatever the unflushed calls above left waiting in the video stream.
    appendPages(video, clip.bytes, true);
    for (Sound& s : sounds) {
        appendPages(s.stream, clip.bytes, true);
        // The block goes before the dsp it was made from, and the info goes after the dsp that
        // points to it.
        vorbis_block_clear(&s.block);
        vorbis_dsp_clear(&s.dsp);
        vorbis_comment_clear(&s.comment);
        vorbis_info_clear(&s.info);
        ogg_stream_clear(&s.stream);
    }
    ogg_stream_clear(&video);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return clip;
}

// Sets only the size and frame count: writeClip(20, 16, 2) codes two 32 x 16 frames that show a 20
// x 16 picture, with the default sound.
inline Clip writeClip(uint32_t width, uint32_t height, int frames)
{
    ClipOptions options;
    options.width = width;
    options.height = height;
    options.frames = frames;
    return writeClip(options);
}

// libtheora's and libvorbis's own decode of an Ogg file: every Theora frame whole (the
// three planes back to back) with the stream's header, and the first (lowest serial) Vorbis
// stream as 16-bit samples made the way the engine makes them.
struct ReferenceDecode
{
    th_info info{};
    std::vector<std::vector<uint8_t>> frames;
    // Interleaved by channel: for stereo left, right, left, right. It stays empty, with rate and
    // channels at 0, when no Vorbis stream is found.
    std::vector<int16_t> samples;
    long rate = 0;
    int channels = 0;
};

// Splits the file into pages per serial, then tries each stream as Theora and, if not even its
// first packet is a Theora header, as Vorbis. The map is sorted by serial, so the first match of
// either kind is the one with the lowest serial.
inline ReferenceDecode decodeReference(const std::vector<uint8_t>& bytes)
{
    ReferenceDecode out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    // Every page first, kept per serial number in file order.
    std::map<int, std::vector<std::vector<uint8_t>>> pages;
    ogg_page page;
    int result;
    // A negative result means libogg skipped bytes to find the next page, so the loop goes on; 0
    // means the data are used up.
    while ((result = ogg_sync_pageout(&sync, &page)) != 0)
        if (result > 0) {
            std::vector<uint8_t> whole(page.header, page.header + page.header_len);
            whole.insert(whole.end(), page.body, page.body + page.body_len);
            pages[ogg_page_serialno(&page)].push_back(std::move(whole));
        }
    ogg_sync_clear(&sync);
    // Each packet with its own fields, which Vorbis needs to cut the last block.
    struct Packet
    {
        std::vector<uint8_t> bytes;
        // Its packet pointer refers to stream memory that is freed when packetsOf returns, so a
        // user must first point it at bytes, as the Vorbis loop does.
        ogg_packet fields;
        const uint8_t* data() const { return bytes.data(); }
        size_t size() const { return bytes.size(); }
    };
    const auto packetsOf = [](int serial, const std::vector<std::vector<uint8_t>>& stream) {
        std::vector<Packet> packets;
        ogg_stream_state state;
        ogg_stream_init(&state, serial);
        for (const auto& whole : stream) {
            ogg_page p;
            p.header = const_cast<unsigned char*>(whole.data());
            // An Ogg page header is 27 fixed bytes plus one length byte per segment, with the
            // segment count in byte 26. A page of 3 segments has a 30-byte header, and the body
            // follows directly.
            p.header_len = 27 + whole[26];
            p.body = const_cast<unsigned char*>(whole.data()) + p.header_len;
            p.body_len = static_cast<long>(whole.size()) - p.header_len;
            ogg_stream_pagein(&state, &p);
            ogg_packet packet;
            // A packet that spans pages comes out only after the page with its end is in, so one
            // page may yield none or several.
            while (ogg_stream_packetout(&state, &packet) == 1)
                packets.push_back(Packet{std::vector<uint8_t>(packet.packet, packet.packet + packet.bytes), packet});
        }
        ogg_stream_clear(&state);
        return packets;
    };
    bool haveTheora = false, haveVorbis = false;
    for (const auto& [serial, stream] : pages) {
        const auto packets = packetsOf(serial, stream);
        th_info info;
        th_info_init(&info);
        th_comment comment;
        th_comment_init(&comment);
        th_setup_info* setup = nullptr;
        size_t i = 0;
        int r = 0;
        for (; i < packets.size(); ++i) {
            ogg_packet p{};
            p.packet = const_cast<unsigned char*>(packets[i].data());
            p.bytes = static_cast<long>(packets[i].size());
            // Rebuilt from the index, as both libraries accept an identification header only in a
            // packet flagged as the start of its stream.
            p.b_o_s = i == 0;
            if ((r = th_decode_headerin(&info, &comment, &setup, &p)) <= 0)
                break;
        }
        // headerin returns 0 at the first packet that is not a header once the headers are
        // complete, so a good stream stops with i at 3 and r at 0. Packet i is then the first
        // frame. A Vorbis stream fails at once with i at 0.
        if (!haveTheora && i >= 3 && r == 0 && setup != nullptr) {
            haveTheora = true;
            // th_info holds plain values, so this copy outlives the th_info_clear below.
            out.info = info;
            th_dec_ctx* decoder = th_decode_alloc(&info, setup);
            for (; i < packets.size(); ++i) {
                ogg_packet p{};
                p.packet = const_cast<unsigned char*>(packets[i].data());
                p.bytes = static_cast<long>(packets[i].size());
                p.granulepos = -1;
                th_ycbcr_buffer planes;
                const int d = th_decode_packetin(decoder, &p, nullptr);
                // A duplicate frame is not an error: the previous image is read out again and
                // stored, which keeps one entry per packet. A real error ends the video but keeps
                // the frames decoded so far.
                if ((d != 0 && d != TH_DUPFRAME) || th_decode_ycbcr_out(decoder, planes) != 0)
                    break;
                std::vector<uint8_t> frame;
                // Copied row by row, because the stride may exceed the width or be negative; the
                // signed offset handles both.
                for (int pl = 0; pl < 3; ++pl)
                    for (int row = 0; row < planes[pl].height; ++row)
                        frame.insert(frame.end(), planes[pl].data + ptrdiff_t(row) * planes[pl].stride,
                                     planes[pl].data + ptrdiff_t(row) * planes[pl].stride + planes[pl].width);
                out.frames.push_back(std::move(frame));
            }
            th_decode_free(decoder);
        }
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        // A Theora stream, or a later Vorbis one, is not the sound.
        if (haveVorbis || i > 0)
            continue;
        vorbis_info vinfo;
        vorbis_info_init(&vinfo);
        vorbis_comment vcomment;
        vorbis_comment_init(&vcomment);
        size_t v = 0;
        for (; v < packets.size() && v < 3; ++v) {
            ogg_packet p{};
            p.packet = const_cast<unsigned char*>(packets[v].data());
            p.bytes = static_cast<long>(packets[v].size());
            p.b_o_s = v == 0;
            if (vorbis_synthesis_headerin(&vinfo, &vcomment, &p) != 0)
                break;
        }
        if (v == 3) {
            haveVorbis = true;
            out.rate = vinfo.rate;
            out.channels = vinfo.channels;
            vorbis_dsp_state dsp;
            vorbis_block block;
            vorbis_synthesis_init(&dsp, &vinfo);
            vorbis_block_init(&dsp, &block);
            for (; v < packets.size(); ++v) {
                ogg_packet p = packets[v].fields;
                p.packet = const_cast<unsigned char*>(packets[v].data());
                // A packet that fails to decode is skipped, and decoding carries on with the next.
                if (vorbis_synthesis(&block, &p) == 0)
                    vorbis_synthesis_blockin(&dsp, &block);
                float** pcm;
                int n;
                while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
                    // Clamped before the cast, since converting an out-of-range float to an
                    // integer is undefined. 0.5 becomes 16383.5 and truncates to 16383; -1.2 is
                    // held at -32768.
                    for (int f = 0; f < n; ++f)
                        for (int c = 0; c < vinfo.channels; ++c)
                            out.samples.push_back(static_cast<int16_t>(std::clamp(pcm[c][f] * 32767.0f, -32768.0f, 32767.0f)));
                    // Tells libvorbis the samples are used; without it pcmout would return the
                    // same ones again and the loop would not end.
                    vorbis_synthesis_read(&dsp, n);
                }
            }
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&vcomment);
        vorbis_info_clear(&vinfo);
    }
    return out;
}

// The picture rectangle of plane p of a whole frame, chroma of 4:2:0 at half.
inline std::vector<uint8_t> pictureOf(const ReferenceDecode& ref, const std::vector<uint8_t>& frame, int p)
{
    const th_info& i = ref.info;
    const uint32_t fw[3] = {i.frame_width, i.frame_width / 2, i.frame_width / 2};
    const uint32_t fh[3] = {i.frame_height, i.frame_height / 2, i.frame_height / 2};
    // The planes lie back to back without padding, so in a 32 x 16 frame plane 1 starts at 512 and
    // plane 2 at 512 + 128 = 640.
    size_t offset = 0;
    for (int q = 0; q < p; ++q)
        offset += size_t(fw[q]) * fh[q];
    const uint32_t div = p == 0 ? 1 : 2;
    std::vector<uint8_t> out;
    // Position and size are both halved for chroma: pic_x 4 with pic_width 20 selects chroma
    // columns 2 to 11.
    for (uint32_t row = 0; row < i.pic_height / div; ++row) {
        const uint8_t* from = frame.data() + offset + size_t(i.pic_y / div + row) * fw[p] + i.pic_x / div;
        out.insert(out.end(), from, from + i.pic_width / div);
    }
    return out;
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
    // Stops at the first packet that is not a header and leaves i on it, so that the same packet
    // can be decoded below as the first frame. The clip therefore needs at least one frame.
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
    // Rows are taken from the frame's top left corner, so they match the picture when its offset
    // is 0, 0. The result is empty if any decoding step fails.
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
// A clip of libtheora's theora_encoder_example from a y4m (a moving gradient, chroma varying
// too) and a WAV of sox's tones, both written here; the bytes, or empty when a tool failed.
// The WAV keeps the plain header at any channel count, the one the encoder reads.
struct EncodedClip
{
    // Both are set before any tool runs, so they are filled in even when bytes is empty.
    std::string path, wav;
    std::vector<uint8_t> bytes;
};

inline EncodedClip encodeClip(const std::string& folder, const std::string& name, uint32_t width, uint32_t height,
                              int frames, uint32_t fps, uint32_t rate, uint32_t channels, int keyframeEvery,
                              const char* chroma = "420jpeg")
{
    EncodedClip out;
    const std::string y4m = folder + "/" + name + ".y4m";
    out.wav = folder + "/" + name + ".wav";
    out.path = folder + "/" + name + ".ogv";
    // Only "444" gets full-size chroma planes. Any other tag is written to the header as given but
    // with planes halved both ways, so it must name a 4:2:0 layout.
    const bool full = std::string(chroma) == "444";
    const uint32_t cw = full ? width : width / 2, ch = full ? height : height / 2;
    std::string video = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
                        std::to_string(fps) + ":1 Ip A1:1 C" + chroma + "\n";
    for (int f = 0; f < frames; ++f) {
        video += "FRAME\n";
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                video.push_back(static_cast<char>((x * 3 + y * 2 + uint32_t(f) * 5) & 255));
        // The first chroma plane varies across and the second one down, both within 64 to 191 and
        // drifting with the frame number.
        for (int p = 0; p < 2; ++p)
            for (uint32_t y = 0; y < ch; ++y)
                for (uint32_t x = 0; x < cw; ++x)
                    video.push_back(static_cast<char>(p == 0 ? 64 + ((x * 4 + uint32_t(f) * 3) & 127)
                                                             : 64 + ((y * 5 + uint32_t(f) * 2) & 127)));
    }
    if (!writeFile(y4m, video))
        return out;
    // Gives the sound the length of the video: 20 frames at 10 a second make 2 seconds.
    const double seconds = double(frames) / fps;
    int code = 0;
    // The && starts the encoder only after sox succeeds, so the one exit status covers both tools.
    runCommand("sox -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 -t wavpcm '" + out.wav +
                   "' synth " + std::to_string(seconds) + " sine 440 sine 660 sine 550 sine 330 sine 220 sine 770 vol 0.5" +
                   " && theora_encoder_example -k " + std::to_string(keyframeEvery) + " -o '" + out.path + "' '" +
                   out.wav + "' '" + y4m + "' 2>/dev/null",
               &code);
    if (code != 0)
        return out;
    const std::string bytes = readFile(out.path);
    out.bytes.assign(bytes.begin(), bytes.end());
    return out;
}

// The frames theora_dump_video writes as y4m: the header's size and each frame's planes.
struct DumpedVideo
{
    uint32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
};

// Parses the tool's standard output. Without a y4m header line the result has size 0 and no
// frames.
inline DumpedVideo dumpVideo(const std::string& path)
{
    DumpedVideo out;
    const std::string text = runCommand("theora_dump_video '" + path + "' 2>/dev/null");
    const size_t eol = text.find('\n');
    if (eol == std::string::npos || text.compare(0, 9, "YUV4MPEG2") != 0)
        return out;
    const std::string header = text.substr(0, eol);
    // The leading space keeps the search to the start of a header field, and stoul stops at the
    // first character that is not a digit, so " W320 H240" gives 320 and 240.
    const size_t w = header.find(" W"), h = header.find(" H");
    if (w == std::string::npos || h == std::string::npos)
        return out;
    out.width = static_cast<uint32_t>(std::stoul(header.substr(w + 2)));
    out.height = static_cast<uint32_t>(std::stoul(header.substr(h + 2)));
    // Assumes 4:2:0: a 32 x 16 picture takes 512 + 2 * 128 = 768 bytes.
    const size_t frameBytes = size_t(out.width) * out.height + 2 * size_t(out.width / 2) * (out.height / 2);
    for (size_t at = eol + 1; at < text.size();) {
        // Skips the frame's own header line, whatever its length. A last frame cut short is
        // dropped.
        const size_t body = text.find('\n', at);
        if (body == std::string::npos || body + 1 + frameBytes > text.size())
            break;
        out.frames.emplace_back(text.begin() + static_cast<ptrdiff_t>(body + 1),
                                text.begin() + static_cast<ptrdiff_t>(body + 1 + frameBytes));
        at = body + 1 + frameBytes;
    }
    return out;
}
} // namespace test
