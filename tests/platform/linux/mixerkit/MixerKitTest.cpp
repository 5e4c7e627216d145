/*
 * Drives the mixer by hand, with no audio device, and compares the 16-bit stereo it returns with
 * values worked out here. Tests build a core on the MANUAL back end, start test sources in it, and
 * pull frames, so time advances only by the frames asked for. Settings without a setter here, such
 * as delays, faders and stop schedulers, are written straight into a voice between lockAudioMutex
 * and unlockAudioMutex. Two tests run a pair of cores side by side and demand identical samples;
 * the last rebuilds each output frame from the source data.
 */
#include "platform/linux/mixerkit/SoLoud.h"
#include "tests/support/MixerTestSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using SoLoud::Soloud;

// Cosine of 45 degrees: the gain a mono voice at pan 0 gets in each channel. Expected levels below
// multiply by it, then by 32767 for the 16-bit scale.
constexpr float CentreGain = 0.70710678f;

// A core that mixes only when a test calls mixFrames, at the default 44100 Hz, so 44100 frames are
// exactly one second of voice time.
struct ManualCore : Soloud {
    ManualCore() { EXPECT_EQ(init(CLIP_ROUNDOFF, MANUAL), SoLoud::SO_NO_ERROR); }
    std::vector<int16_t> mixFrames(uint32_t frames)
    {
        // Two samples per frame, left then right, so frame i sits at indices 2 * i and 2 * i + 1.
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        mix(out.data(), frames);
        return out;
    }
};

// Frequency from the rising zero crossings of one channel of interleaved stereo.
double measureFrequency(const std::vector<int16_t>& stereo, uint32_t skip, double samplerate)
{
    // Negative means no crossing found yet; real positions are 0 or greater.
    double first = -1, last = -1;
    int crossings = 0;
    // Starts one past skip because each step also reads the frame before it. Only the even
    // indices, the left channel, are looked at.
    for (size_t i = skip + 1; i < stereo.size() / 2; ++i) {
        const double a = stereo[2 * (i - 1)], b = stereo[2 * i];
        // A strict test on a and a loose one on b count a sample of exactly 0 once, and keep b - a
        // above 0 for the division.
        if (a < 0 && b >= 0) {
            // Interpolates between the two frames: a = -100 and b = 300 put the crossing 0.25 of a
            // frame after i - 1. Whole-frame positions would be too coarse for the tolerances used
            // below.
            const double at = static_cast<double>(i - 1) + (-a) / (b - a);
            // The first crossing only marks the start, so crossings counts whole periods between
            // first and last.
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // Fewer than two crossings hold no complete period and give 0 rather than a division by zero.
    return crossings > 0 ? crossings * samplerate / (last - first) : 0.0;
}

TEST(MixerKitTest, InitAnswersWithTheBackEndsAndTheirValues)
{
    // The platform back end is static state, shared by all cores. Clearing it leaves AUTO with
    // nothing to choose, which is why its row expects UNKNOWN_ERROR.
    Soloud::setPlatformBackend(nullptr);
    struct Case {
        uint32_t backend;
        uint32_t channels;
        SoLoud::result expected;
    };
    // Zero for rate, buffer size and channels asks for the defaults checked below. One channel and
    // back end 9 are refused, and a failed init must leave the sample rate at 0.
    for (const Case& c : {Case{Soloud::AUTO, 0, SoLoud::UNKNOWN_ERROR}, Case{Soloud::MANUAL, 0, SoLoud::SO_NO_ERROR},
                          Case{Soloud::NULLDRIVER, 0, SoLoud::SO_NO_ERROR}, Case{Soloud::MANUAL, 1, SoLoud::INVALID_PARAMETER},
                          Case{9, 0, SoLoud::INVALID_PARAMETER}}) {
        Soloud core;
        EXPECT_EQ(core.init(Soloud::CLIP_ROUNDOFF, c.backend, 0, 0, c.channels), c.expected) << c.backend;
        if (c.expected == SoLoud::SO_NO_ERROR) {
            EXPECT_EQ(core.getBackendSamplerate(), 44100u);
            EXPECT_EQ(core.getBackendBufferSize(), 2048u);
            EXPECT_EQ(core.getBackendChannels(), 2u);
            EXPECT_EQ(core.getBackendString(), nullptr);
        } else {
            EXPECT_EQ(core.getBackendSamplerate(), 0u);
        }
    }
    test::ConstantSource source(0.5f);
    test::ConstantSource::Voice voice(0.5f);
    EXPECT_EQ(voice.seek(1.0), SoLoud::NOT_IMPLEMENTED);
}

TEST(MixerKitTest, CountsFramesMixedPastThirtyTwoBits)
{
    ManualCore core;
    for (int i = 0; i < 10; ++i)
        core.mixFrames(2048);
    EXPECT_EQ(core.getMixedFrameCount(), 20480u);
    // Starts 100 frames short of 2^32, so one mix of 2048 ends 1948 past it. A 32-bit count would
    // read just 1948.
    core.setMixedFrameCountForTest((uint64_t{1} << 32) - 100);
    core.mixFrames(2048);
    EXPECT_EQ(core.getMixedFrameCount(), (uint64_t{1} << 32) + 1948);
}

TEST(MixerKitTest, StartDelayIsSilenceBeforeTheVoice)
{
    ManualCore core;
    test::ConstantSource source(0.25f);
    // Started paused so that the delay is in place before the voice can be mixed.
    const SoLoud::handle h = core.play(source, 1.0f, 0.0f, true);
    core.lockAudioMutex();
    // Half of the 44100 frames mixed below: silence fills frames 0 to 22049 and the voice begins
    // at frame 22050.
    core.getVoiceFromHandle(h)->mDelaySamples = 22050;
    core.unlockAudioMutex();
    core.setPause(h, false);
    const std::vector<int16_t> out = core.mixFrames(44100);
    for (size_t i = 0; i < 22050 * 2; ++i)
        ASSERT_EQ(out[i], 0) << i;
    // About 5792. The level, 0.177 of full scale, lies in the range that round-off clipping passes
    // unchanged.
    const int16_t expected = static_cast<int16_t>(std::lround(0.25 * CentreGain * 32767));
    for (size_t i = 22050 * 2; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected, 1) << i;
}

TEST(MixerKitTest, InverseDistanceGainClampsToTheRange)
{
    ManualCore core;
    test::ConstantSource source(0.25f);
    source.set3dMinMaxDistance(2.0f, 10.0f);
    source.set3dAttenuation(SoLoud::INVERSE_DISTANCE, 0.5f);
    // min / (min + rolloff * (distance - min)) with distance held at 10: 2 / (2 + 0.5 * 8) = 1/3.
    // At distance 6 the same formula gives 0.5, and below the minimum the gain stays at 1.
    const float atMax = 2.0f / (2.0f + 0.5f * (10.0f - 2.0f));
    struct Case {
        float distance;
        float gain;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{1.0f, 1.0f}, Case{2.0f, 1.0f}, Case{6.0f, 2.0f / (2.0f + 0.5f * 4.0f)},
                          Case{10.0f, atMax}, Case{50.0f, atMax}}) {
        const SoLoud::handle h = core.play3d(source, c.distance, 0, 0, 0, 0, 0, 1.0f);
        EXPECT_NEAR(core.getOverallVolume(h), c.gain, 1e-6) << c.distance;
        core.stop(h);
    }
}

TEST(MixerKitTest, PansFromTheListenersRightAndShiftsWithDoppler)
{
    ManualCore core;
    test::SineSource source(440.0f, 0.4f, 44100.0f);
    // Listener looking down -z with y up: +x is to the right.
    const SoLoud::handle h = core.play3d(source, 5.0f, 0, 0);
    std::vector<int16_t> out = core.mixFrames(4096);
    int peakLeft = 0, peakRight = 0;
    for (size_t i = 0; i < out.size() / 2; ++i) {
        peakLeft = std::max(peakLeft, std::abs(static_cast<int>(out[2 * i])));
        peakRight = std::max(peakRight, std::abs(static_cast<int>(out[2 * i + 1])));
    }
    EXPECT_LE(peakLeft, 2);
    // A voice fully to one side reaches that channel at full gain, not CentreGain: 0.4 * 32767 is
    // about 13107.
    EXPECT_NEAR(peakRight, 0.4 * 32767, 40);

    // The source moving away at a tenth of the speed of sound, factor 1.
    core.set3dSourcePosition(h, 0, 0, -5.0f);
    // Velocity points down -z, the way from the listener to the source, so the pitch drops: 440 *
    // 343 / 377.3 = 400 Hz. The move to straight ahead also matters, since the measurement reads
    // the left channel, which was almost silent before.
    core.set3dSourceVelocity(h, 0, 0, -34.3f);
    core.update3dAudio();
    out = core.mixFrames(44100);
    // Skipping 1024 frames keeps any transition from the earlier pan and pitch out of the
    // measurement.
    EXPECT_NEAR(measureFrequency(out, 1024, 44100.0), 440.0 * 343.0 / (343.0 + 34.3), 1.0);
}

TEST(MixerKitTest, RelativeSpeedTwoDoublesTheToneOfAHalfRateVoice)
{
    ManualCore core;
    test::SineSource source(440.0f, 0.4f, 22050.0f);
    const SoLoud::handle h = core.play(source);
    core.setRelativePlaySpeed(h, 2.0f);
    const std::vector<int16_t> out = core.mixFrames(44100);
    // The source steps 22050 * 2 / 44100 = 1 sample per output frame, so a tone that is 440 Hz at
    // 22050 Hz is heard at 880 Hz.
    EXPECT_NEAR(measureFrequency(out, 0, 44100.0), 880.0, 0.5);
}

TEST(MixerKitTest, TheLoudestVoicesAreHeardAndTheOthersTick)
{
    ManualCore core;
    core.setMaxActiveVoiceCount(256);
    // Tiny samples keep the sum of hundreds of voices near 0.1 of full scale, in the linear part
    // of the clipper, so the levels add up exactly.
    test::ConstantSource source(0.001f);
    std::vector<SoLoud::handle> handles;
    for (int i = 0; i < 300; ++i)
        handles.push_back(core.play(source, static_cast<float>(i + 1) / 300.0f));
    const std::vector<int16_t> out = core.mixFrames(2048);
    EXPECT_EQ(core.getActiveVoiceCount(), 256u);
    double heard = 0;
    // The 44 quietest voices are left out: volumes 45/300 to 300/300 sum to 147.2, for an output
    // near 3411. All 300 would sum to 150.5, near 3487, well outside the tolerance of 1.
    for (int i = 300 - 256; i < 300; ++i)
        heard += static_cast<double>(i + 1) / 300.0;
    EXPECT_NEAR(out[1000], heard * 0.001 * CentreGain * 32767, 1.0);
    // Voices that are not heard must still advance: the quietest has to report the same progress
    // as the loudest, or it would resume at the wrong place once it became audible.
    for (SoLoud::handle h : handles)
        EXPECT_EQ(core.getInfo(h, 0), core.getInfo(handles.back(), 0));
    EXPECT_GE(core.getInfo(handles.front(), 0), 2048.0f);
}

TEST(MixerKitTest, AHandleOfAnEndedVoiceNamesNoVoiceWhenItsSlotIsReused)
{
    ManualCore core;
    // 100 frames run out inside the first mix of 2048, which frees the slot for the second play.
    test::BlockSource shortSound(std::vector<float>(100, 0.1f), 1, 44100.0f);
    const SoLoud::handle first = core.play(shortSound);
    core.mixFrames(2048);
    EXPECT_EQ(core.getVoiceCount(), 0u);
    const SoLoud::handle second = core.play(shortSound);
    EXPECT_NE(first, second);
    // The low 12 bits name the slot and the bits above them tell its successive users apart, so
    // the same slot gives a different handle.
    EXPECT_EQ(first & 0xFFF, second & 0xFFF);
    core.lockAudioMutex();
    EXPECT_EQ(core.getVoiceFromHandle(first), nullptr);
    EXPECT_NE(core.getVoiceFromHandle(second), nullptr);
    core.unlockAudioMutex();
    // A call through the old handle must do nothing: were it matched by slot alone, it would mute
    // the second voice, whose volume is checked to still be 1.
    core.setVolume(first, 0.0f);
    EXPECT_EQ(core.getInfo(first, 0), 0.0f);
    EXPECT_FLOAT_EQ(core.getOverallVolume(second), 1.0f);
    core.stop(second);
    EXPECT_FALSE(core.isValidVoiceHandle(second));
}

TEST(MixerKitTest, FaderAndStopSchedulerRunOnVoiceTime)
{
    ManualCore core;
    test::ConstantSource source(0.1f);
    const SoLoud::handle h = core.play(source);
    core.lockAudioMutex();
    SoLoud::AudioSourceInstance* v = core.getVoiceFromHandle(h);
    // Falls from 2 to 0 over two seconds counted from the voice's own stream time, so the volume
    // is about 1 after one second. The stop is scheduled for the end of the same span.
    v->mVolumeFader.set(2.0f, 0.0f, 2.0, v->mStreamTime);
    v->mStopScheduler.set(1.0f, 0.0f, 2.0, v->mStreamTime);
    core.unlockAudioMutex();
    core.mixFrames(44100);
    core.lockAudioMutex();
    // The fade moves 1.0 per second, or about 0.012 in 512 frames; the tolerance allows for a
    // volume that is updated in steps of that size.
    EXPECT_NEAR(core.getVoiceFromHandle(h)->mSetVolume, 1.0f, 0.015f);
    EXPECT_DOUBLE_EQ(core.getVoiceFromHandle(h)->mStreamTime, 1.0);
    core.unlockAudioMutex();
    // Ends 512 frames short of two seconds: the volume is nearly 0 but the voice must still exist.
    // The next 512 frames reach exactly 88200, where it stops.
    core.mixFrames(44100 - 512);
    EXPECT_LT(core.getOverallVolume(h), 0.03f);
    EXPECT_TRUE(core.isValidVoiceHandle(h));
    core.mixFrames(512);
    EXPECT_FALSE(core.isValidVoiceHandle(h));
}

TEST(MixerKitTest, RoundOffClippingNeverWrapsAndIsMonotonic)
{
    // Begins just below the first x of the loop, so the order and step checks hold from the first
    // pass on.
    float previous = SoLoud::roundoffClip(-20.001f);
    for (int i = -20000; i <= 20000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        const float y = SoLoud::roundoffClip(x);
        if (std::fabs(x) <= 0.5f) {
            ASSERT_EQ(y, x);
        }
        ASSERT_LT(std::fabs(y), 1.0f);
        ASSERT_GE(y, previous);
        ASSERT_LT(y - previous, 0.0011f) << x; // continuous: small steps stay small
        previous = y;
    }

    ManualCore core;
    test::SineSource source(1000.0f, 1.0f, 44100.0f);
    // Dividing by CentreGain cancels the pan gain, so the sine reaches the clipper with a peak of
    // 4 times full scale.
    core.play(source, 4.0f / CentreGain);
    const std::vector<int16_t> out = core.mixFrames(44100);
    int peak = 0;
    // Compares each left sample with the left sample one frame earlier, hence the start at 2 and
    // the step of 2.
    for (size_t i = 2; i < out.size(); i += 2) {
        peak = std::max(peak, static_cast<int>(out[i]));
        // A wrapped sample would jump across the whole range between neighbours.
        ASSERT_LT(std::abs(out[i] - out[i - 2]), 32767) << i;
        ASSERT_GT(out[i], -32768);
    }
    // Shows that the signal really was pushed into the curved part; silence would pass the loop
    // above.
    EXPECT_GT(peak, 30000);
}

TEST(MixerKitTest, NonFiniteValuesAreIgnoredAndNonFiniteSamplesWrittenAsZero)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Same source settings and start values as core, but never given a bad value. Any setter that
    // let one through would make the two cores differ.
    ManualCore reference;
    ManualCore core;
    test::SineSource source(700.0f, 0.3f, 44100.0f);
    test::SineSource referenceSource(700.0f, 0.3f, 44100.0f);
    for (test::SineSource* s : {&source, &referenceSource}) {
        s->set3dMinMaxDistance(1.0f, 20.0f);
        s->set3dAttenuation(SoLoud::INVERSE_DISTANCE, 1.0f);
    }
    const SoLoud::handle r = reference.play3d(referenceSource, 3.0f, 0, -2.0f, 1.0f, 0, 0, 0.8f);
    const SoLoud::handle h = core.play3d(source, 3.0f, 0, -2.0f, 1.0f, 0, 0, 0.8f);
    EXPECT_EQ(reference.play(source), 0u) << "a source plays in one core at a time";
    for (float x : bad) {
        core.setVolume(h, x);
        core.setRelativePlaySpeed(h, x);
        core.setPan(h, x);
        core.set3dSourcePosition(h, x, 0, 0);
        core.set3dSourceVelocity(h, 0, x, 0);
        core.set3dSourceMinMaxDistance(h, x, 10.0f);
        // Each of the two distances is tried bad with a valid partner, so rejecting one of them is
        // not enough.
        core.set3dSourceMinMaxDistance(h, 1.0f, x);
        core.set3dSourceAttenuation(h, SoLoud::INVERSE_DISTANCE, x);
        core.set3dSourceDopplerFactor(h, x);
        core.set3dListenerPosition(0, x, 0);
        core.set3dListenerVelocity(x, 0, 0);
        core.set3dListenerAt(0, 0, x);
        core.set3dListenerUp(x, 1, 0);
        core.setGlobalVolume(x);
    }
    core.update3dAudio();
    reference.update3dAudio();
    // Exact equality is intended, here and for the samples: both cores must do the same arithmetic
    // on the same inputs.
    EXPECT_EQ(core.getOverallVolume(h), reference.getOverallVolume(r));
    EXPECT_EQ(core.mixFrames(8192), reference.mixFrames(8192));

    // A voice that delivers NaN and infinities: its samples come out as 0, the others' stay.
    ManualCore mixed;
    test::ConstantSource nanSource(std::numeric_limits<float>::quiet_NaN());
    test::ConstantSource infSource(std::numeric_limits<float>::infinity());
    mixed.play(nanSource);
    std::vector<int16_t> out = mixed.mixFrames(1024);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    // Removes the NaN voice so that the next mix tests infinity alone.
    mixed.stopAll();
    mixed.play(infSource);
    out = mixed.mixFrames(1024);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

// A buffer of several chunks is mixed voice by voice while every voice is heard: it must
// give the bits, voice lifetimes and counts of the same frames mixed one chunk at a time,
// with voices that end, stop, fade, wait, filter, pause and play in stereo inside it.
TEST(MixerKitTest, WholeBuffersMixAsTheirChunksDo)
{
    // A core holds a source's voices alone: each side has its own sources of the same samples.
    struct Side {
        Side()
        {
            // The fixed seed makes both sides draw the same numbers in the same order; a draw
            // added for just one side would break the comparison.
            std::mt19937 random(5);
            std::uniform_real_distribution<float> sample(-0.3f, 0.3f);
            const auto noise = [&](size_t n) {
                std::vector<float> v(n);
                for (float& s : v)
                    s = sample(random);
                return v;
            };
            // Against the 12692 frames mixed in total, the 3000 and 700 frame sources are short
            // enough to end, while the 40000 frame ones outlast the test.
            for (const size_t frames : {40000u, 3000u, 40000u, 700u, 4000u})
                sources.push_back(std::make_unique<test::BlockSource>(noise(frames), 1, 44100.0f));
            sources.push_back(std::make_unique<test::BlockSource>(noise(2 * 40000), 2, 22050.0f));
            for (auto& source : sources)
                source->setLoopCount(1);
            EXPECT_EQ(lowpass.setParams(SoLoud::BiquadResonantFilter::LOWPASS, 3000.0f, 2.0f), SoLoud::SO_NO_ERROR);
            sources[2]->setFilter(0, &lowpass);
            const float speeds[] = {1.0f, 0.83f, 1.21f, 1.6f, 1.0f, 1.0f};
            for (size_t i = 0; i < sources.size(); ++i) {
                // The fifth stays paused throughout.
                handles.push_back(core.play(*sources[i], 0.5f, -0.6f + 0.25f * static_cast<float>(i), i == 4));
                core.setRelativePlaySpeed(handles.back(), speeds[i]);
            }
            core.lockAudioMutex();
            SoLoud::AudioSourceInstance* faded = core.getVoiceFromHandle(handles[0]);
            faded->mVolumeFader.set(1.0f, 0.0f, 0.1, faded->mStreamTime);
            SoLoud::AudioSourceInstance* stopped = core.getVoiceFromHandle(handles[2]);
            stopped->mStopScheduler.set(1.0f, 0.0f, 0.07, stopped->mStreamTime);
            core.getVoiceFromHandle(handles[3])->mDelaySamples = 1300;
            core.unlockAudioMutex();
        }
        // Members are destroyed in reverse order, so the core goes while its sources and the
        // filter still exist.
        std::vector<std::unique_ptr<test::BlockSource>> sources;
        SoLoud::BiquadResonantFilter lowpass;
        ManualCore core;
        std::vector<SoLoud::handle> handles;
    };
    Side whole, chunked;
    // 2048 is four whole chunks of 512, while 1500 and 3000 leave remainders of 476 and 440, so
    // short last chunks are covered too. Voices carry their state from one buffer to the next.
    for (const uint32_t frames : {2048u, 2048u, 1500u, 2048u, 2048u, 3000u}) {
        SCOPED_TRACE(frames);
        const std::vector<int16_t> a = whole.core.mixFrames(frames);
        std::vector<int16_t> b;
        for (uint32_t done = 0; done < frames; done += 512) {
            const std::vector<int16_t> part = chunked.core.mixFrames(std::min(512u, frames - done));
            b.insert(b.end(), part.begin(), part.end());
        }
        ASSERT_EQ(a, b);
        EXPECT_EQ(whole.core.getActiveVoiceCount(), chunked.core.getActiveVoiceCount());
        for (size_t i = 0; i < whole.handles.size(); ++i)
            EXPECT_EQ(whole.core.isValidVoiceHandle(whole.handles[i]),
                      chunked.core.isValidVoiceHandle(chunked.handles[i]))
                << i;
    }
    // Over these mixes the short voices ended, the stopped one went and the paused one stayed.
    const bool expected[] = {true, false, false, false, true, true};
    for (size_t i = 0; i < whole.handles.size(); ++i)
        EXPECT_EQ(whole.core.isValidVoiceHandle(whole.handles[i]), expected[i]) << i;
    // Three handles remain valid but two voices count as active: validity and activity are
    // separate.
    EXPECT_EQ(whole.core.getActiveVoiceCount(), 2u);
}

TEST(MixerKitTest, FiltersRunInSlotOrderAndStartAsCopies)
{
    ManualCore core;
    test::SineSource source(15000.0f, 0.4f, 44100.0f);
    SoLoud::BiquadResonantFilter lowpass;
    ASSERT_EQ(lowpass.setParams(SoLoud::BiquadResonantFilter::LOWPASS, 500.0f, 0.7f), SoLoud::SO_NO_ERROR);
    // An unknown filter type is refused, and the earlier 500 Hz setting must survive, because the
    // source is given this filter next.
    EXPECT_EQ(lowpass.setParams(7, 500.0f, 0.7f), SoLoud::INVALID_PARAMETER);
    source.setFilter(0, &lowpass);
    const SoLoud::handle h = core.play(source);
    source.setFilter(0, nullptr); // the running voice keeps its copy
    auto peakOf = [](const std::vector<int16_t>& out) {
        int peak = 0;
        // Looks at the second half alone, so the filter's settling after the start or after a
        // parameter change does not count.
        for (size_t i = out.size() / 2; i < out.size(); ++i)
            peak = std::max(peak, std::abs(static_cast<int>(out[i])));
        return peak;
    };
    // The unfiltered peak would be about 9268; a tone far above the cutoff must fall below 1% of
    // that.
    EXPECT_LT(peakOf(core.mixFrames(8192)), 0.4 * CentreGain * 32767 * 0.01);
    // With WET at 0 the dry signal passes, which also shows that the voice's copy can be changed
    // by handle and slot after the source dropped its filter.
    core.setFilterParameter(h, 0, SoLoud::BiquadResonantFilter::WET, 0.0f);
    EXPECT_NEAR(peakOf(core.mixFrames(8192)), 0.4 * CentreGain * 32767, 200);
}
} // namespace

// Each output frame of a resampled voice is its 32.32 position's linear interpolation, to
// the bit, at steps the eight-frame path takes, steps it leaves to the frame loop, and mixes
// that end inside a group of eight or across a source block.
TEST(MixerKitTest, ResampledFramesFollowTheirPositionsExactly)
{
    std::mt19937 random(11);
    // At most 0.5 * 0.707 reaches the clipper, inside its linear range, so the expected value
    // needs no clipping step.
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    // 3668 frames are mixed per speed; at 32 samples per frame that takes 117376.
    std::vector<float> samples(130000); // outlasts the mix at the largest step
    for (float& s : samples)
        s = sample(random);
    const auto at = [&samples](uint64_t i) { return i < samples.size() ? samples[i] : 0.0f; };
    const float panLeft = std::cos(1.0f * static_cast<float>(std::numbers::pi / 4.0));
    for (const float speed : {0.01f, 0.37f, 0.8f, 0.999f, 1.0f, 1.25f, 1.7499f, 1.75f, 2.6f, 40.0f}) {
        SCOPED_TRACE(speed);
        ManualCore core;
        test::BlockSource source(samples, 1, 44100.0f);
        core.setRelativePlaySpeed(core.play(source), speed);
        std::vector<int16_t> out;
        // 7 is less than one group of eight and 13 is a group plus five. The position must carry
        // over between calls, because the check below numbers frames across all pieces.
        for (const uint32_t piece : {1000u, 7u, 2048u, 13u, 600u}) {
            const std::vector<int16_t> part = core.mixFrames(piece);
            out.insert(out.end(), part.begin(), part.end());
        }
        // Speed 40 is held to 32. The step is truncated to 32.32 fixed point, so 1.25 becomes
        // 5368709120.
        const uint64_t step = static_cast<uint64_t>(std::min(static_cast<double>(speed), 32.0) * 4294967296.0);
        uint32_t wrong = 0;
        for (uint64_t k = 0; k < out.size() / 2; ++k) {
            // Multiplying from zero gives the same position as adding step k times, as integers do
            // not accumulate rounding.
            const uint64_t p = k * step;
            const uint64_t i = p >> 32;
            // The low 32 bits are the fraction; dropping one bit makes them fit a signed int. At
            // speed 1.25, frame 3 is position 3.75: i is 3, and 1610612736 / 2^31 gives f = 0.75.
            const float f =
                static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 1)) * (1.0f / 2147483648.0f);
            const float x = at(i) + f * (at(i + 1) - at(i));
            const float scaled = (0.0f + x * panLeft) * 32767.0f;
            // Rounds to nearest, halves away from zero, since the cast truncates: -10.6 becomes
            // -11.1 and then -11.
            const auto expected = static_cast<int16_t>(scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f);
            // Both channels share one expected value because the voice is centred. Every bad frame
            // is counted, but only the first three are printed.
            if ((out[2 * k] != expected || out[2 * k + 1] != expected) && ++wrong <= 3)
                ADD_FAILURE() << "frame " << k << ": " << out[2 * k] << " " << out[2 * k + 1] << " against " << expected;
        }
        EXPECT_EQ(wrong, 0u);
    }
}
