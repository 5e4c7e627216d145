#include "platform/ios/AudioQueueOutput.h"
#include "platform/ios/AudioSessionInterruptionObserver.h"
#include "platform/linux/audiotoolbox/AudioQueueStandIn.h"
#include "platform/linux/avfoundation/AVAudioSession.h"
#include "platform/linux/foundation/NSNotificationCenter.h"
#include "tests/support/MixerTestSources.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

namespace
{
using SoLoud::Soloud;
using namespace std::chrono_literals;

// The square root of one half: what each side of a centred voice gets, so that the two sides
// together keep its power.
constexpr double CentreGain = 0.70710678;

// Each case starts with the queue as the kit's back end, no sink, threads on, no failures.
class AudioQueueOutputTest : public ::testing::Test
{
protected:
    // These settings are static and outlive a case, so a failure or sink left by one case would
    // otherwise reach the next core.init().
    void SetUp() override
    {
        AudioQueueOutput::install();
        AudioQueueStandIn::clearFailures();
        AudioQueueStandIn::setSink(nullptr);
        AudioQueueStandIn::setManualMode(false);
    }
    // Runs even when an ASSERT ends a case early. A case's sink is a local that is already
    // destroyed here, so the stored pointer must be dropped before another queue starts.
    void TearDown() override
    {
        AudioQueueStandIn::clearFailures();
        AudioQueueStandIn::setSink(nullptr);
        AudioQueueStandIn::setManualMode(false);
    }

    // Polls every 2 ms against the steady clock, which wall clock changes don't move. The last
    // check after the deadline counts a condition that became true during the final sleep.
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return condition();
    }

    static std::string statOf(const std::string& command)
    {
        // sox prints its statistics on standard error.
        return test::runCommand(command + " 2>&1");
    }
    // Finds the first line that starts with the label and parses the number after its colon. The
    // label must repeat sox's column spacing exactly. A missing label gives NaN, which fails any
    // EXPECT_NEAR instead of passing as zero.
    static double statValue(const std::string& stat, const std::string& label)
    {
        std::istringstream in(stat);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(label, 0) == 0)
                return std::atof(line.substr(line.find(':') + 1).c_str());
        return std::nan("");
    }
};

TEST_F(AudioQueueOutputTest, InitStartsTheQueueWithItsFormatAndTwoZeroedBuffers)
{
    // Destroyed in reverse order: the sink goes before the directory that holds its file.
    test::TempDir dir;
    test::WavSink sink(dir.file("out.wav"));
    AudioQueueStandIn::setSink(&sink);
    AudioQueueStandIn::setManualMode(true);
    {
        Soloud core;
        ASSERT_EQ(core.init(), SoLoud::SO_NO_ERROR);
        EXPECT_EQ(core.getBackendSamplerate(), 44100u);
        EXPECT_EQ(core.getBackendBufferSize(), 2048u);
        EXPECT_EQ(core.getBackendChannels(), 2u);
        ASSERT_NE(core.getBackendString(), nullptr);
        EXPECT_STREQ(core.getBackendString(), "CoreAudio");
        EXPECT_TRUE(AudioQueueStandIn::isRunning(AudioQueueOutput::getQueue()));
        EXPECT_TRUE(NSNotificationCenter::defaultCenter().isObserving(AudioSessionInterruptionObserver::observerId()));

        const AudioStreamBasicDescription f = sink.format();
        EXPECT_EQ(f.mSampleRate, 44100.0);
        EXPECT_EQ(f.mFormatID, 0x6c70636du); // 'lpcm'
        // 4 (signed integer) plus 8 (packed); the big-endian flag, 2, is absent, so samples are
        // little-endian.
        EXPECT_EQ(f.mFormatFlags, 12u);
        // Two channels of 16 bits make 4 bytes per frame, and uncompressed audio has one frame per
        // packet.
        EXPECT_EQ(f.mBytesPerPacket, 4u);
        EXPECT_EQ(f.mFramesPerPacket, 1u);
        EXPECT_EQ(f.mBytesPerFrame, 4u);
        EXPECT_EQ(f.mChannelsPerFrame, 2u);
        EXPECT_EQ(f.mBitsPerChannel, 16u);
        EXPECT_EQ(f.mReserved, 0u);

        test::ConstantSource loud(0.5f);
        core.play(loud);
        // Playing a buffer refills it from the mixer and queues it again. Plays one and two drain
        // the zeroed start buffers, so play three is the first to carry the voice.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(AudioQueueStandIn::playNext(AudioQueueOutput::getQueue()));
        const std::string data = sink.data();
        // A buffer is 2048 frames of 4 bytes, 8192 bytes.
        ASSERT_EQ(data.size(), 3u * 8192);
        EXPECT_EQ(data.substr(0, 2 * 8192), std::string(2 * 8192, '\0'));
        EXPECT_NE(data.substr(2 * 8192), std::string(8192, '\0'));
        // Three plays caused three refills, although only the first refill has been heard so far.
        EXPECT_EQ(core.getMixedFrameCount(), 3u * 2048);
    }
    // Leaving the scope destroyed the core, and that alone must dispose of the queue and complete
    // the sink's file.
    EXPECT_EQ(AudioQueueOutput::getQueue(), nullptr);
    EXPECT_EQ(AudioQueueStandIn::liveQueues(), 0u);
    EXPECT_TRUE(sink.written());
}

// Fails each startup call in turn. The later the call, the more has already been created and must
// be undone: a failing Start comes after the queue exists and its buffers are filled.
TEST_F(AudioQueueOutputTest, AFailingQueueCallLeavesNoQueueThreadOrObserver)
{
    for (AudioQueueStandIn::Call call : {AudioQueueStandIn::Call::NewOutput, AudioQueueStandIn::Call::AllocateBuffer,
                                         AudioQueueStandIn::Call::EnqueueBuffer, AudioQueueStandIn::Call::Start}) {
        // Disarms the previous pass's failure, so that exactly one call fails per pass.
        AudioQueueStandIn::clearFailures();
        AudioQueueStandIn::setFailure(call, kAudioQueueErr_CannotStart);
        Soloud core;
        EXPECT_EQ(core.init(), SoLoud::UNKNOWN_ERROR) << static_cast<int>(call);
        EXPECT_EQ(AudioQueueOutput::getQueue(), nullptr);
        EXPECT_EQ(AudioQueueStandIn::liveQueues(), 0u);
        EXPECT_EQ(AudioQueueStandIn::liveThreads(), 0u);
        EXPECT_FALSE(NSNotificationCenter::defaultCenter().isObserving(AudioSessionInterruptionObserver::observerId()));
        EXPECT_EQ(core.getBackendString(), nullptr);
    }
    // And a later start succeeds.
    AudioQueueStandIn::clearFailures();
    Soloud core;
    EXPECT_EQ(core.init(), SoLoud::SO_NO_ERROR);
    EXPECT_EQ(AudioQueueStandIn::liveQueues(), 1u);
}

TEST_F(AudioQueueOutputTest, AnInterruptionPausesOutputUntilItEnds)
{
    Soloud core;
    ASSERT_EQ(core.init(), SoLoud::SO_NO_ERROR);
    // Waits for a first refill, so that the pause below stops a queue known to be mixing.
    ASSERT_TRUE(waitFor([&] { return core.getMixedFrameCount() >= 2048; }));
    AVAudioSession& session = AVAudioSession::sharedInstance();

    session.postInterruption(AVAudioSessionInterruptionTypeBegan);
    EXPECT_FALSE(AudioQueueStandIn::isRunning(AudioQueueOutput::getQueue()));
    std::this_thread::sleep_for(20ms); // a callback already mixing may finish
    const uint64_t held = core.getMixedFrameCount();
    // More than four buffer lengths of 46.4 ms, so a queue still running would have moved the
    // count.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(core.getMixedFrameCount(), held);

    // Another name, another type or another object changes nothing.
    NSNotificationCenter::defaultCenter().postNotification("OtherNotification", &session,
                                                           {{AVAudioSessionInterruptionTypeKey, 0}});
    // The right name from the wrong sender. Type 0 means ended, so accepting this post, or the one
    // before it, would restart the paused queue and show in the count.
    NSNotificationCenter::defaultCenter().postNotification(AVAudioSessionInterruptionNotification, &core,
                                                           {{AVAudioSessionInterruptionTypeKey, 0}});
    // Neither began (1) nor ended (0).
    session.postInterruption(5);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(core.getMixedFrameCount(), held);
    EXPECT_FALSE(AudioQueueStandIn::isRunning(AudioQueueOutput::getQueue()));

    session.postInterruption(AVAudioSessionInterruptionTypeEnded);
    // Asks for two more buffers, since a single one could come from a lone callback rather than a
    // resumed queue.
    EXPECT_TRUE(waitFor([&] { return core.getMixedFrameCount() >= held + 2 * 2048; }));

    // The handler itself ignores a notification of another name.
    NSNotification other{"OtherNotification", &session, {{AVAudioSessionInterruptionTypeKey, 1}}};
    // Called directly, past the notification centre's own filtering by name. Type 1 means began,
    // so a handler that skipped the name check would pause the queue.
    AudioSessionInterruptionObserver::audioSessionInterruptionNotification(other);
    EXPECT_TRUE(AudioQueueStandIn::isRunning(AudioQueueOutput::getQueue()));

    core.deinit();
    // Checked without waiting: the queue's thread must have finished by the time deinit() returns.
    EXPECT_EQ(AudioQueueStandIn::liveThreads(), 0u);
    EXPECT_FALSE(NSNotificationCenter::defaultCenter().isObserving(AudioSessionInterruptionObserver::observerId()));
    // After cleanup a post reaches nothing.
    const uint64_t after = core.getMixedFrameCount();
    session.postInterruption(AVAudioSessionInterruptionTypeEnded);
    session.postInterruption(AVAudioSessionInterruptionTypeBegan);
    EXPECT_EQ(core.getMixedFrameCount(), after);
    EXPECT_EQ(AudioQueueStandIn::liveQueues(), 0u);
}

TEST_F(AudioQueueOutputTest, TheQueueThreadPacesBuffersOnTheClock)
{
    Soloud core;
    ASSERT_EQ(core.init(), SoLoud::SO_NO_ERROR);
    const auto start = std::chrono::steady_clock::now();
    // 2048 / 44100 s is 46.4 ms, so six buffers take about 279 ms; 270 allows for the clock being
    // read after init(). With no tight upper bound, a slow machine still passes within waitFor's
    // limit.
    ASSERT_TRUE(waitFor([&] { return core.getMixedFrameCount() >= 6 * 2048; }));
    // Six refills follow six buffers played, each 46.4 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 270ms);
}

// The sink's file against sox: its header, a sine's level and frequency, and a half-rate
// voice keeping its frequency.
TEST_F(AudioQueueOutputTest, SoxReadsTheSinksFileWithTheMixedLevelAndFrequency)
{
    if (!test::haveTool("sox") || !test::haveTool("soxi"))
        GTEST_SKIP() << "sox is not installed";
    // At 22050 the mixer must resample; playing those samples one for one would turn 1000 Hz into
    // 2000 Hz.
    for (float rate : {44100.0f, 22050.0f}) {
        test::TempDir dir;
        const std::string path = dir.file("out.wav");
        test::WavSink sink(path);
        AudioQueueStandIn::setSink(&sink);
        AudioQueueStandIn::setManualMode(true);
        {
            Soloud core;
            ASSERT_EQ(core.init(), SoLoud::SO_NO_ERROR);
            test::SineSource sine(1000.0f, 0.5f, rate);
            core.play(sine, 0.5f);
            // 44 buffers are 90112 frames, about two seconds, of which 86016 remain after the
            // trim.
            for (int i = 0; i < 44; ++i)
                ASSERT_TRUE(AudioQueueStandIn::playNext(AudioQueueOutput::getQueue()));
        }
        ASSERT_TRUE(sink.written());
        EXPECT_EQ(test::runCommand("soxi -r " + path), "44100\n");
        EXPECT_EQ(test::runCommand("soxi -c " + path), "2\n");
        EXPECT_EQ(test::runCommand("soxi -b " + path), "16\n");
        // The two zeroed start buffers are left out of the measure.
        const std::string stat = statOf("sox " + path + " -n trim 4096s remix 1 stat");
        // A sine of peak 0.5 at volume 0.5 peaks at 0.25. One CentreGain is the pan, the other
        // turns a sine's peak into its RMS: 0.25 * 0.5 = 0.125, with 1% tolerance.
        EXPECT_NEAR(statValue(stat, "RMS     amplitude"), 0.25 * CentreGain * CentreGain, 0.25 * 0.5 * 0.01) << stat;
        EXPECT_NEAR(statValue(stat, "Rough   frequency"), 1000.0, 5.0) << stat;
    }
}

// Builds a mono 32-bit float WAV in memory with a 44-byte header. Header integers go out low byte
// first whatever the host: 44100 is 0xAC44, written 44 AC 00 00.
std::string floatWav(const std::vector<float>& samples, uint32_t rate)
{
    std::string h;
    auto u32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&h](uint32_t v) {
        h.push_back(static_cast<char>(v & 0xFF));
        h.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 4);
    h += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    u32(36 + bytes);
    h += "WAVEfmt ";
    u32(16);
    // Format tag 3 is IEEE float; 1 would make a reader take the samples for integers.
    u16(3);
    u16(1);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(32);
    h += "data";
    u32(bytes);
    // Samples are copied in host byte order, which matches the format on a little-endian machine.
    h.append(reinterpret_cast<const char*>(samples.data()), bytes);
    return h;
}

// Walks the chunks instead of assuming a 44-byte header, since a writer may put others before
// "data". Takes the samples as 32-bit floats without checking the format chunk, and returns an
// empty vector if no data chunk is found.
std::vector<float> readFloatWav(const std::string& bytes)
{
    std::vector<float> out;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + pos + 4, 4);
        if (bytes.compare(pos, 4, "data") == 0) {
            // A declared size larger than the file is cut to the bytes present, and a partial last
            // sample is dropped.
            const size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 4;
            out.resize(n);
            std::memcpy(out.data(), bytes.data() + pos + 8, n * 4);
            return out;
        }
        // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return out;
}

// The kit's low-pass over a mono signal, read back from the left channel at unit gain.
std::vector<float> kitLowpass(const std::vector<float>& input)
{
    Soloud core;
    // MANUAL opens no audio queue; the mix() call below pulls the samples. EXPECT is used because
    // ASSERT can't return from a function with a result.
    EXPECT_EQ(core.init(Soloud::CLIP_ROUNDOFF, Soloud::MANUAL), SoLoud::SO_NO_ERROR);
    test::BlockSource source(input, 1, 44100.0f);
    SoLoud::BiquadResonantFilter filter;
    // The same cutoff and Q appear in the sox command and the Python script below; change all
    // three together.
    filter.setParams(SoLoud::BiquadResonantFilter::LOWPASS, 5000.0f, 2.0f);
    source.setFilter(0, &filter);
    const SoLoud::handle h = core.play(source);
    core.setFilterParameter(h, 0, SoLoud::BiquadResonantFilter::WET, 1.0f);
    std::vector<int16_t> stereo(input.size() * 2);
    core.mix(stereo.data(), static_cast<uint32_t>(input.size()));
    std::vector<float> out(input.size());
    // Takes the left sample of each pair and undoes the 16-bit scale and the pan: 0.2 becomes
    // about 4634 and comes back as 0.2.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(stereo[2 * i] / 32767.0 / CentreGain);
    return out;
}

TEST_F(AudioQueueOutputTest, TheLowPassAgreesWithSoxAndTheAnalyticResponse)
{
    if (!test::haveTool("sox") || !test::haveTool("python3"))
        GTEST_SKIP() << "sox or python3 is not installed";
    test::TempDir dir;
    auto soxLowpass = [&dir](const std::vector<float>& input) {
        test::writeFile(dir.file("in.wav"), floatWav(input, 44100));
        // -D turns dither off and the float output avoids rounding to 16 bits, so the difference
        // measured is the filters' own. -2 selects the two-pole form and "2q" gives the width as a
        // Q.
        test::runCommand("sox -D " + dir.file("in.wav") + " -e floating-point -b 32 " + dir.file("out.wav") +
                         " lowpass -2 5000 2q 2>&1");
        return readFloatWav(test::readFile(dir.file("out.wav")));
    };

    // A fixed seed repeats the same noise on every run.
    std::mt19937 random(118);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::vector<float> white(44100);
    for (float& x : white)
        x = noise(random);
    const std::vector<float> ours = kitLowpass(white);
    const std::vector<float> theirs = soxLowpass(white);
    // Must stop the case on a mismatch, because the loop below indexes both vectors by one size.
    ASSERT_EQ(theirs.size(), ours.size());
    double error = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        error += (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
    EXPECT_LT(std::sqrt(error / ours.size()), 1e-3);

    for (double f : {1000.0, 5000.0, 10000.0}) {
        // Evaluates the biquad's transfer function on the unit circle, with z standing for a delay
        // of one sample. At the cutoff the gain equals Q, so 5000 Hz should give 20 * log10(2),
        // about 6.02 dB.
        const std::string script = "import math\n"
                                   "fs, f0, q, f = 44100.0, 5000.0, 2.0, " +
                                   std::to_string(f) +
                                   "\n"
                                   "w0 = 2 * math.pi * f0 / fs; a = math.sin(w0) / (2 * q); c = math.cos(w0)\n"
                                   "b = [(1 - c) / 2, 1 - c, (1 - c) / 2]; d = [1 + a, -2 * c, 1 - a]\n"
                                   "z = complex(math.cos(2 * math.pi * f / fs), -math.sin(2 * math.pi * f / fs))\n"
                                   "h = (b[0] + b[1] * z + b[2] * z * z) / (d[0] + d[1] * z + d[2] * z * z)\n"
                                   "print(20 * math.log10(abs(h)))\n";
        test::writeFile(dir.file("h.py"), script);
        const double analytic = std::atof(test::runCommand("python3 " + dir.file("h.py")).c_str());
        std::vector<float> tone(44100);
        // A level of 0.2 leaves headroom: doubled at the cutoff it peaks near 0.4, well inside the
        // 16-bit range.
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * f * i / 44100.0));
        // Skips the first 0.1 s, where the filter is still settling. It compares energies, hence
        // 10 and not 20 before the logarithm: four times the energy is 6.02 dB.
        auto gainDb = [&tone](const std::vector<float>& out) {
            double in = 0, o = 0;
            for (size_t i = 4410; i < tone.size(); ++i) {
                in += tone[i] * tone[i];
                o += out[i] * out[i];
            }
            return 10 * std::log10(o / in);
        };
        EXPECT_NEAR(gainDb(kitLowpass(tone)), analytic, 0.1) << f;
        EXPECT_NEAR(gainDb(soxLowpass(tone)), analytic, 0.1) << f;
    }
}

// ALSA's "file" plugin over "null" as the default device: what ALSA was given is what the
// sink saw.
TEST_F(AudioQueueOutputTest, AlsaReceivesTheBytesTheSinkSaw)
{
    if (!AUDIOTOOLBOX_HAVE_ALSA)
        GTEST_SKIP() << "built without ALSA";
    test::TempDir dir;
    const std::string raw = dir.file("alsa.raw");
    // Makes the default device copy its input to a raw file and pass it on to a null device, so no
    // sound card is needed.
    test::writeFile(dir.file("asound.conf"), "pcm.!default {\n  type file\n  slave.pcm \"nullsink\"\n  file \"" + raw +
                                                 "\"\n  format \"raw\"\n}\npcm.nullsink {\n  type null\n}\n");
    // Must be set before init() opens the device. It applies to the whole process, so it is
    // removed once the core is gone.
    setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
    test::WavSink sink(dir.file("out.wav"));
    AudioQueueStandIn::setSink(&sink);
    AudioQueueStandIn::setManualMode(true);
    {
        Soloud core;
        ASSERT_EQ(core.init(), SoLoud::SO_NO_ERROR);
        // Without ALSA as the actual output, the raw file would say nothing about the bytes.
        ASSERT_STREQ(AudioQueueStandIn::outputName(AudioQueueOutput::getQueue()), "ALSA");
        test::SineSource sine(440.0f, 0.5f, 44100.0f);
        core.play(sine);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(AudioQueueStandIn::playNext(AudioQueueOutput::getQueue()));
    }
    unsetenv("ALSA_CONFIG_PATH");
    // Read only after the core is destroyed, when the device has been closed and its file is
    // complete.
    const std::string written = test::readFile(raw);
    EXPECT_EQ(written.size(), 10u * 8192);
    // Compared as a bool, so that a mismatch doesn't print 80 KB of binary data.
    EXPECT_TRUE(written == sink.data());
}

// Interruptions from a second thread while the queue's thread mixes and this one plays and
// stops voices, and while the output is cleaned up.
TEST(AudioQueueThreads, InterruptionsWhileMixingAndPlaying)
{
    // This case doesn't use the fixture, so it sets the static state itself.
    AudioQueueOutput::install();
    AudioQueueStandIn::clearFailures();
    AudioQueueStandIn::setSink(nullptr);
    AudioQueueStandIn::setManualMode(false);
    Soloud core;
    // Asserted before the thread starts: returning with a joinable std::thread would terminate the
    // process.
    ASSERT_EQ(core.init(), SoLoud::SO_NO_ERROR);
    std::atomic<bool> done{false};
    std::thread poster([&done] {
        int64_t type = AVAudioSessionInterruptionTypeBegan;
        while (!done.load()) {
            AVAudioSession::sharedInstance().postInterruption(type);
            // Alternates began (1) and ended (0).
            type = 1 - type;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        // Sent once done is set, which happens after deinit(), so a request to resume always
        // arrives with the output already cleaned up.
        AVAudioSession::sharedInstance().postInterruption(AVAudioSessionInterruptionTypeEnded);
    });
    test::SineSource sine(440.0f, 0.2f, 44100.0f);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < end) {
        const SoLoud::handle h = core.play(sine, 0.5f);
        core.setRelativePlaySpeed(h, 1.5f);
        // The 2 ms here and the poster's 3 ms drift against each other, so interruptions land at
        // varying points between play and stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        core.stop(h);
    }
    // The cleanup runs while interruptions still arrive: none may reach the disposed queue.
    core.deinit();
    done = true;
    // Must come before done leaves scope, as the thread reads it by reference.
    poster.join();
    EXPECT_EQ(AudioQueueStandIn::liveThreads(), 0u);
}
} // namespace
