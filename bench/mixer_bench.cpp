// The mixer kit's mix of 256 mono 44.1 kHz voices into one 2048-frame buffer, at assorted
// play speeds, 3D gains and pans, against a raw loop that multiplies and adds the same 256
// planar float blocks with one gain each into a stereo float buffer and converts it to s16.
// Set-up checks that the kit, with plain voices at speed 1, writes what the raw loop writes.
#include "platform/linux/mixerkit/SoLoud.h"
#include "tests/support/MixerTestSources.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t Voices = 256;
constexpr uint32_t Frames = 2048;
// One second of sound at 44.1 kHz, a little over 21 mixes of 2048 frames.
constexpr uint32_t SoundFrames = 44100;

struct Fixture {
    Fixture()
    {
        std::mt19937 random(256);
        std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
        // The gains are small enough that the sum cannot clip: at worst 256 voices x 0.2 x 0.006 x
        // 0.7071 is about 0.22. Louder ranges would bring the kit's clipper into the comparison.
        std::uniform_real_distribution<float> gain(0.002f, 0.006f);
        for (uint32_t v = 0; v < Voices; ++v) {
            std::vector<float> samples(SoundFrames);
            for (float& s : samples)
                s = noise(random);
            // The copy is taken before samples is moved into the source, so the raw loop and the
            // kit read identical data.
            blocks.push_back(samples);
            auto source = std::make_unique<test::BlockSource>(std::move(samples), 1, 44100.0f);
            source->setLoopCount(0);
            source->set3dMinMaxDistance(1.0f, 50.0f);
            source->set3dAttenuation(SoLoud::INVERSE_DISTANCE, 0.5f);
            sources.push_back(std::move(source));
            gains.push_back(gain(random));
        }
    }
    std::vector<std::vector<float>> blocks;
    std::vector<std::unique_ptr<test::BlockSource>> sources;
    std::vector<float> gains;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

int16_t toS16(float x)
{
    // The cast truncates towards zero, so adding or subtracting 0.5 first rounds halves away from
    // zero: 0.5 becomes 16383.5 and then 16384, and -0.5 becomes -16384. The clamp keeps the
    // result within -32767 to 32767.
    const float y = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
    return static_cast<int16_t>(y < 0.0f ? y - 0.5f : y + 0.5f);
}

// stereo and out must hold 2 * Frames values, and offset + Frames must not pass SoundFrames, as
// nothing here checks the range.
void rawMix(const Fixture& f, std::vector<float>& stereo, std::vector<int16_t>& out, uint32_t offset)
{
    std::fill(stereo.begin(), stereo.end(), 0.0f);
    for (uint32_t v = 0; v < Voices; ++v) {
        // 0.70710678 is the square root of one half, the equal-power gain of a centred mono voice
        // in each of the two channels.
        const float g = f.gains[v] * 0.70710678f;
        const float* block = f.blocks[v].data() + offset;
        for (uint32_t i = 0; i < Frames; ++i) {
            stereo[2 * i] += block[i] * g;
            stereo[2 * i + 1] += block[i] * g;
        }
    }
    for (uint32_t i = 0; i < 2 * Frames; ++i)
        out[i] = toS16(stereo[i]);
}

// The kit with plain voices at speed 1 must write the raw loop's samples.
void checkSameOutput()
{
    Fixture& f = fixture();
    SoLoud::Soloud core;
    core.init(SoLoud::Soloud::CLIP_ROUNDOFF, SoLoud::Soloud::MANUAL);
    // All 256 voices must be active at once; a lower limit would leave the kit mixing fewer voices
    // than the raw loop.
    core.setMaxActiveVoiceCount(Voices);
    for (uint32_t v = 0; v < Voices; ++v)
        core.play(*f.sources[v], f.gains[v]);
    std::vector<int16_t> ours(2 * Frames), theirs(2 * Frames);
    std::vector<float> stereo(2 * Frames);
    core.mix(ours.data(), Frames);
    // Offset 0, because the voices have just been started and the kit's first mix reads from the
    // start of each sound.
    rawMix(f, stereo, theirs, 0);
    // One step of difference is allowed, since float sums formed in another order can round to a
    // neighbouring value: 100 against 101 passes, 100 against 102 aborts. The index runs over
    // interleaved samples, so 5 is the right channel of frame 2.
    for (uint32_t i = 0; i < 2 * Frames; ++i)
        if (std::abs(ours[i] - theirs[i]) > 1) {
            std::fprintf(stderr, "mixer_bench: the kit and the raw loop differ at sample %u\n", i);
            std::abort();
        }
}

void BM_MixerMix256Voices(benchmark::State& state)
{
    checkSameOutput();
    Fixture& f = fixture();
    SoLoud::Soloud core;
    core.init(SoLoud::Soloud::CLIP_ROUNDOFF, SoLoud::Soloud::MANUAL);
    core.setMaxActiveVoiceCount(Voices);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> speed(0.8f, 1.25f), angle(0.0f, 6.2831853f), distance(0.5f, 40.0f);
    for (uint32_t v = 0; v < Voices; ++v) {
        // Each voice takes an angle, a distance and then a speed from one generator with a fixed
        // seed, so every run mixes the same scene. The voices lie in the horizontal plane around
        // the origin.
        const float a = angle(random), d = distance(random);
        const SoLoud::handle h = core.play3d(*f.sources[v], d * std::cos(a), 0.0f, d * std::sin(a), 0, 0, 0, f.gains[v]);
        core.setRelativePlaySpeed(h, speed(random));
    }
    // The 3D update runs once after all voices are placed and before timing; nothing moves later,
    // so the loop times the mix alone.
    core.update3dAudio();
    std::vector<int16_t> out(2 * Frames);
    for (auto _ : state) {
        core.mix(out.data(), Frames);
        benchmark::DoNotOptimize(out.data());
    }
    // An item is one stereo frame, as in the raw case, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_MixerMix256Voices)->Unit(benchmark::kMicrosecond);

void BM_RawMix256Blocks(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<float> stereo(2 * Frames);
    std::vector<int16_t> out(2 * Frames);
    uint32_t offset = 0;
    for (auto _ : state) {
        rawMix(f, stereo, out, offset);
        // The modulus is 44100 - 2048 = 42052, so the offset is at most 42051 and the last frame
        // read is 44098, inside the block. For example, 40960 + 2048 = 43008 wraps to 956.
        offset = (offset + Frames) % (SoundFrames - Frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_RawMix256Blocks)->Unit(benchmark::kMicrosecond);
} // namespace
