// Theora videos: clips of libtheora's example encoder from a y4m written here and sox's
// tones, cut and without video, and two-sound and 4:4:4 clips of the tests' clip writer;
// some end in two seek fractions for the target to read.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TheoraClip.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzseeds
{
namespace
{
// A moving gradient of n frames as y4m ("420jpeg" or "444" chroma).
std::string y4m(uint32_t w, uint32_t h, int n, const std::string& chroma)
{
    const bool full = chroma == "444";
    const uint32_t cw = full ? w : w / 2, ch = full ? h : h / 2;
    std::string out = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 C" + chroma + "\n";
    for (int f = 0; f < n; ++f) {
        out += "FRAME\n";
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                out.push_back(static_cast<char>((x * 3 + y * 2 + uint32_t(f) * 5) & 255));
        for (int p = 0; p < 2; ++p)
            for (uint32_t y = 0; y < ch; ++y)
                for (uint32_t x = 0; x < cw; ++x)
                    out.push_back(static_cast<char>(64 + ((x * 4 + y * uint32_t(p) + uint32_t(f)) & 127)));
    }
    return out;
}

std::string fractions(float a, float b)
{
    std::string out(8, '\0');
    std::memcpy(out.data(), &a, 4);
    std::memcpy(out.data() + 4, &b, 4);
    return out;
}

std::string bytesOf(const test::Clip& clip) { return std::string(clip.bytes.begin(), clip.bytes.end()); }
} // namespace

void writeVideoSeeds(Corpus& corpus)
{
    const std::string target = "theora_video_decoder_fuzz";
    test::writeFile(corpus.scratchPath("v420.y4m"), y4m(32, 24, 12, "420jpeg"));
    test::writeFile(corpus.scratchPath("v444.y4m"), y4m(16, 16, 3, "444"));
    const std::string clip =
        corpus.make({"clip.ogv", "sox -R -D -n -r 8000 -c 2 -b 16 s.wav synth 0.5 sine 300 sine 500 && "
                                 "theora_encoder_example -k 4 -o clip.ogv s.wav v420.y4m"});
    if (!clip.empty()) {
        corpus.add(target, "clip.ogv", clip);
        corpus.add(target, "clip_seeks_back.ogv", clip + fractions(-0.5f, std::nanf("")));
        corpus.add(target, "clip_seeks_on.ogv", clip + fractions(0.6f, 3.0f));
        corpus.add(target, "cut.ogv", clip.substr(0, clip.size() * 2 / 3));
    }
    corpus.addMade(target, {
        {"444.ogv", "sox -R -D -n -r 8000 -c 1 -b 16 m.wav synth 0.12 sine 440 && "
                    "theora_encoder_example -o 444.ogv m.wav v444.y4m"},
        {"vorbis_only.ogg", "sox -R -D -n -r 8000 -c 1 -b 16 t.wav synth 0.2 sine 440 && "
                            "oggenc -Q --serial 1 -q 0 -o vorbis_only.ogg t.wav"},
    });
    test::ClipOptions two;
    two.frames = 2;
    // The lowest quality keeps the two sounds' codebooks small.
    two.audio = {{3, 8000, 1, 0.15f, 0.3f, -0.1f}, {5, 8000, 1, 0.1f, 0.1f, -0.1f}};
    // Three setup headers fill most of a seed: the clip is cut to the seed size, its headers whole.
    corpus.add(target, "two_sounds.ogv", bytesOf(test::writeClip(two)).substr(0, 8184) + fractions(0.5f, 0.0f));
    test::ClipOptions full;
    full.pixelFormat = TH_PF_444;
    full.frames = 2;
    corpus.add(target, "clip_444.ogv", bytesOf(test::writeClip(full)));
}
} // namespace fuzzseeds
