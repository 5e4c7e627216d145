// Theora video through the engine's decoder and player against bare libtheora, on clips of
// libtheora's example encoder made here (not timed): the decoder's frames a second over a
// 320 x 240, 25 fps, 10 s clip with stereo sound, taking each frame into picture buffers and
// the sound's blocks as they come, against a plain ogg sync and stream, th_decode_packetin
// and th_decode_ycbcr_out loop with the same plane copies over the same bytes, alone and with
// the sound decoded into the same 16-bit blocks through libvorbis as the decoder does; and the
// player's upload of a 640 x 480 frame into the recording device's three textures, against
// three memcpy of the planes, each timed only once the frame is decoded and waiting.
#include "base/video/theora/TheoraVideoDecoder.h"
#include "bench/BenchCheck.h"
#include "engine/sound/VideoPlayer.h"
#include "tests/support/RecordingRenderDevice.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A clip of the example encoder from a moving gradient and sox's tones; empty on failure.
std::vector<uint8_t> encodeClip(uint32_t width, uint32_t height, int frames)
{
    char pattern[] = "/tmp/engine-bench-theora-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return {};
    const std::string dir = pattern;
    {
        std::ofstream y4m(dir + "/v.y4m", std::ios::binary);
        y4m << "YUV4MPEG2 W" << width << " H" << height << " F25:1 Ip A1:1 C420jpeg\n";
        std::vector<char> frame(size_t(width) * height * 3 / 2);
        for (int f = 0; f < frames; ++f) {
            size_t i = 0;
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    frame[i++] = static_cast<char>((x + y * 2 + uint32_t(f) * 3) & 255);
            for (; i < frame.size(); ++i)
                frame[i] = static_cast<char>(96 + ((i + size_t(f)) & 63));
            y4m << "FRAME\n";
            y4m.write(frame.data(), static_cast<std::streamsize>(frame.size()));
        }
    }
    const std::string make = "cd '" + dir + "' && sox -q -n -r 44100 -c 2 -b 16 s.wav synth " +
                             std::to_string(frames / 25.0) +
                             " sine 440 sine 660 vol 0.5 >/dev/null 2>&1 && theora_encoder_example -o v.ogv s.wav v.y4m "
                             ">/dev/null 2>&1";
    std::vector<uint8_t> bytes;
    if (std::system(make.c_str()) == 0) {
        std::ifstream in(dir + "/v.ogv", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return bytes;
}

// A decode of the clip takes about 0.1 s, its decoder's start and stop included: each side
// repeats it for this long a repetition, so that one preempted decode does not make a median.
constexpr double DecodeMinTime = 1.0;

const std::vector<uint8_t>& decodeClip()
{
    static const std::vector<uint8_t> clip = encodeClip(320, 240, 250);
    return clip;
}

// A running sum of the pictures, the same for both sides when they decode the same frames.
struct PictureSum
{
    uint64_t sum = 0;
    void add(const std::vector<uint8_t>& plane)
    {
        for (size_t i = 0; i < plane.size(); i += 61)
            sum = sum * 31 + plane[i];
    }
};

uint64_t engineDecode(const std::vector<uint8_t>& bytes, int& frames)
{
    TheoraVideoDecoder decoder(bytes);
    const uint32_t w = decoder.getPictureWidth(), h = decoder.getPictureHeight();
    std::vector<uint8_t> y(size_t(w) * h), cb(size_t(w / 2) * (h / 2)), cr(cb.size());
    std::vector<uint8_t> block(decoder.getBlockBytes());
    PictureSum sum;
    frames = 0;
    for (;;) {
        decoder.getFrameImage(y.data(), w, cb.data(), w / 2, cr.data(), w / 2);
        if (decoder.isVideoEnded())
            break;
        ++frames;
        sum.add(y);
        sum.add(cb);
        sum.add(cr);
        // The sound is taken as it comes: one block holds four frames' worth.
        if (frames % 4 == 0)
            decoder.readAudio(block.data());
    }
    return sum.sum;
}


// The decoder's sound work without its threads: every Vorbis packet of the first sound stream
// through vorbis_synthesis, the PCM cut to 16 bits as the decoder's blocks hold it. The sum
// covers every sample, so no step can be skipped.
struct BareSound
{
    BareSound()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~BareSound()
    {
        if (ready) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        if (haveStream)
            ogg_stream_clear(&stream);
    }
    // A page of the clip: the sound stream's first page starts it.
    void page(ogg_page& page)
    {
        if (!haveStream) {
            if (ogg_page_bos(&page) == 0)
                return;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            if (ogg_stream_packetpeek(&stream, &packet) != 1 || vorbis_synthesis_idheader(&packet) == 0) {
                ogg_stream_clear(&stream);
                return;
            }
            haveStream = true;
        } else if (ogg_page_serialno(&page) == stream.serialno) {
            ogg_stream_pagein(&stream, &page);
        } else {
            return;
        }
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (headers < 3) {
                if (vorbis_synthesis_headerin(&info, &comment, &packet) == 0 && ++headers == 3) {
                    vorbis_synthesis_init(&dsp, &info);
                    vorbis_block_init(&dsp, &block);
                    ready = true;
                }
                continue;
            }
            if (vorbis_synthesis(&block, &packet) == 0)
                vorbis_synthesis_blockin(&dsp, &block);
            float** pcm = nullptr;
            int frames;
            while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
                samples.resize(size_t(frames) * size_t(info.channels));
                int16_t* out = samples.data();
                for (int f = 0; f < frames; ++f)
                    for (int c = 0; c < info.channels; ++c) {
                        const float scaled = pcm[c][f] * 32767.0f;
                        *out++ = static_cast<int16_t>(std::clamp(std::isnan(scaled) ? 0.0f : scaled, -32768.0f, 32767.0f));
                    }
                for (int16_t sample : samples)
                    sum = sum * 31 + uint16_t(sample);
                total += samples.size();
                vorbis_synthesis_read(&dsp, frames);
            }
        }
    }
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    bool haveStream = false, ready = false;
    int headers = 0;
    std::vector<int16_t> samples;
    uint64_t sum = 0;
    size_t total = 0;
};

uint64_t bareDecode(const std::vector<uint8_t>& bytes, int& frames, BareSound* sound = nullptr)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool haveStream = false;
    th_info info;
    th_info_init(&info);
    th_comment comment;
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    int headers = 0;
    std::vector<uint8_t> stored, y, cb, cr;
    PictureSum sum;
    frames = 0;
    size_t at = 0;
    ogg_page page;
    ogg_packet packet;
    for (;;) {
        while (ogg_sync_pageout(&sync, &page) != 1) {
            if (at >= bytes.size())
                goto done;
            const size_t n = std::min<size_t>(65536, bytes.size() - at);
            char* buffer = ogg_sync_buffer(&sync, static_cast<long>(n));
            std::memcpy(buffer, bytes.data() + at, n);
            ogg_sync_wrote(&sync, static_cast<long>(n));
            at += n;
        }
        if (sound != nullptr)
            sound->page(page);
        if (!haveStream) {
            if (ogg_page_bos(&page) == 0)
                continue;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&stream, &page);
            if (ogg_stream_packetpeek(&stream, &packet) != 1 ||
                th_decode_headerin(&info, &comment, &setup, &packet) <= 0) {
                ogg_stream_clear(&stream);
                th_info_clear(&info);
                th_info_init(&info);
                continue;
            }
            ogg_stream_packetout(&stream, &packet);
            haveStream = true;
            headers = 1;
        } else if (ogg_page_serialno(&page) == stream.serialno) {
            ogg_stream_pagein(&stream, &page);
        } else {
            continue;
        }
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (headers < 3) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                    ++headers;
                if (headers == 3)
                    decoder = th_decode_alloc(&info, setup);
                continue;
            }
            if (decoder == nullptr)
                continue;
            th_ycbcr_buffer planes;
            const int r = th_decode_packetin(decoder, &packet, nullptr);
            if ((r != 0 && r != TH_DUPFRAME) || th_decode_ycbcr_out(decoder, planes) != 0)
                goto done;
            // The decoder's copy into one array, then the picture's copy out of it.
            size_t total = 0;
            for (int p = 0; p < 3; ++p)
                total += size_t(planes[p].width) * planes[p].height;
            stored.resize(total);
            uint8_t* out = stored.data();
            for (int p = 0; p < 3; ++p)
                for (int row = 0; row < planes[p].height; ++row, out += planes[p].width)
                    std::memcpy(out, planes[p].data + ptrdiff_t(row) * planes[p].stride, size_t(planes[p].width));
            const uint32_t w = info.pic_width, h = info.pic_height;
            y.resize(size_t(w) * h);
            cb.resize(size_t(w / 2) * (h / 2));
            cr.resize(cb.size());
            const auto cut = [](const uint8_t* plane, uint32_t planeWidth, uint32_t x0, uint32_t y0, uint32_t cw,
                                uint32_t ch, uint8_t* to) {
                for (uint32_t row = 0; row < ch; ++row)
                    std::memcpy(to + size_t(row) * cw, plane + size_t(y0 + row) * planeWidth + x0, cw);
            };
            const uint8_t* yPlane = stored.data();
            const uint8_t* cbPlane = yPlane + size_t(planes[0].width) * planes[0].height;
            const uint8_t* crPlane = cbPlane + size_t(planes[1].width) * planes[1].height;
            cut(yPlane, uint32_t(planes[0].width), info.pic_x, info.pic_y, w, h, y.data());
            cut(cbPlane, uint32_t(planes[1].width), info.pic_x / 2, info.pic_y / 2, w / 2, h / 2, cb.data());
            cut(crPlane, uint32_t(planes[2].width), info.pic_x / 2, info.pic_y / 2, w / 2, h / 2, cr.data());
            ++frames;
            sum.add(y);
            sum.add(cb);
            sum.add(cr);
        }
    }
done:
    if (decoder != nullptr)
        th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (haveStream)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return sum.sum;
}

bool decodeSidesAgree(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = decodeClip();
    if (bytes.empty()) {
        state.SkipWithError("theora_encoder_example or sox is missing");
        return false;
    }
    int engineFrames = 0, bareFrames = 0;
    const uint64_t engine = engineDecode(bytes, engineFrames);
    const uint64_t bare = bareDecode(bytes, bareFrames);
    return benchCheck(state, engine == bare && engineFrames == bareFrames && engineFrames == 250,
                      "the decoder's and libtheora's pictures");
}

// The decoder's sound blocks joined, against the bare side's samples: the same decode.
bool soundSidesAgree(benchmark::State& state)
{
    if (!decodeSidesAgree(state))
        return false;
    const std::vector<uint8_t>& bytes = decodeClip();
    TheoraVideoDecoder decoder(bytes);
    std::vector<int16_t> block(decoder.getBlockBytes() / 2);
    uint64_t engineSum = 0;
    size_t engineTotal = 0;
    while (!decoder.isAudioEnded()) {
        if (!decoder.readAudio(block.data())) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        if (decoder.isAudioEnded())
            break;
        for (int16_t sample : block)
            engineSum = engineSum * 31 + uint16_t(sample);
        engineTotal += block.size();
    }
    BareSound sound;
    int frames = 0;
    bareDecode(bytes, frames, &sound);
    // The decoder's last block is padded with silence past the stream's end.
    uint64_t bareSum = sound.sum;
    for (size_t i = sound.total; i < engineTotal; ++i)
        bareSum = bareSum * 31;
    return benchCheck(state, engineTotal >= sound.total && engineTotal - sound.total < block.size() &&
                                 engineSum == bareSum,
                      "the decoder's sound blocks and libvorbis's samples");
}

void BM_TheoraDecoderFrames(benchmark::State& state)
{
    if (!decodeSidesAgree(state))
        return;
    int frames = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(engineDecode(decodeClip(), frames));
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_TheoraDecoderFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(DecodeMinTime);

void BM_BareLibtheoraFrames(benchmark::State& state)
{
    if (!decodeSidesAgree(state))
        return;
    int frames = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareDecode(decodeClip(), frames));
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_BareLibtheoraFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(DecodeMinTime);

void BM_BareLibtheoraVorbisFrames(benchmark::State& state)
{
    if (!soundSidesAgree(state))
        return;
    int frames = 0;
    for (auto _ : state) {
        BareSound sound;
        benchmark::DoNotOptimize(bareDecode(decodeClip(), frames, &sound));
        benchmark::DoNotOptimize(sound.sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_BareLibtheoraVorbisFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(DecodeMinTime);

// libtheora's own example player, beside the pair: one process over the same file.
void BM_TheoraDumpVideoProcess(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = decodeClip();
    char path[] = "/tmp/engine-bench-theora-dump-XXXXXX";
    const int fd = mkstemp(path);
    if (bytes.empty() || fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        state.SkipWithError("no clip");
        return;
    }
    close(fd);
    const std::string command = std::string("theora_dump_video '") + path + "' > /dev/null 2>&1";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    std::remove(path);
    state.SetItemsProcessed(int64_t(state.iterations()) * 250);
}
BENCHMARK(BM_TheoraDumpVideoProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<uint8_t>& uploadClip()
{
    static const std::vector<uint8_t> clip = encodeClip(640, 480, 40);
    return clip;
}

// Waits, untimed, until the decoder holds its frames, restarting it near the end.
void frameReady(benchmark::State& state, TheoraVideoDecoder& decoder)
{
    state.PauseTiming();
    if (decoder.getFrameCounter() >= 36)
        decoder.setPosition(0.0f);
    while (decoder.getNumQueuedFrames() < TheoraVideoDecoder::MaxFrames)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    state.ResumeTiming();
}

void BM_VideoPlayerUploadFrame(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = uploadClip();
    if (bytes.empty()) {
        state.SkipWithError("theora_encoder_example or sox is missing");
        return;
    }
    test::RecordingRenderDevice device;
    auto owned = std::make_unique<TheoraVideoDecoder>(bytes);
    TheoraVideoDecoder* decoder = owned.get();
    VideoPlayer player(std::move(owned), false, 1.0f, &device);
    // The first frame, uploaded at construction, is what a plain copy of its planes gives.
    TheoraVideoDecoder reference(bytes);
    std::vector<uint8_t> y(640 * 480), cb(320 * 240), cr(320 * 240);
    reference.getFrameImage(y.data(), 640, cb.data(), 320, cr.data(), 320);
    if (!benchCheck(state, *test::recorded(player.getLumaTexture())->getLevel(0, 0) == y &&
                               *test::recorded(player.getCrTexture())->getLevel(0, 0) == cr,
                    "the uploaded planes"))
        return;
    for (auto _ : state) {
        frameReady(state, *decoder);
        player.uploadFrame(true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_VideoPlayerUploadFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ThreeMemcpyPlanes(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = uploadClip();
    if (bytes.empty()) {
        state.SkipWithError("theora_encoder_example or sox is missing");
        return;
    }
    // The same wait on a decoder whose frames are dropped, then the three copies.
    TheoraVideoDecoder decoder(bytes);
    std::vector<uint8_t> source(640 * 480 * 3 / 2, 7), y(640 * 480), cb(320 * 240), cr(320 * 240);
    for (auto _ : state) {
        frameReady(state, decoder);
        decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
        std::memcpy(y.data(), source.data(), y.size());
        std::memcpy(cb.data(), source.data() + y.size(), cb.size());
        std::memcpy(cr.data(), source.data() + y.size() + cb.size(), cr.size());
        benchmark::DoNotOptimize(y.data());
        benchmark::DoNotOptimize(cr.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ThreeMemcpyPlanes)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
