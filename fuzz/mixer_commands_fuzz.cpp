// Bytes as commands to the mixer kit: voices made and played, stops with fades, every setter
// with NaN, infinities and huge values, listener moves, mixes of 1 to 4096 frames and voice
// limits of 0 to 300. No mixed sample may wrap or come from a non-finite value.
#include "platform/linux/mixerkit/SoLoud.h"
#include "tests/support/MixerTestSources.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// A cursor over the input bytes that never runs out. Past the end byte() gives 0, so a command cut
// short still gets all its arguments. The data is not copied and must outlive the reader.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_position < m_size; }
    uint8_t byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    uint32_t u16() { return byte() | (static_cast<uint32_t>(byte()) << 8); }
    // A table of the values that break arithmetic, or four raw bytes.
    float value()
    {
        // The first byte decides the form. Below 14 it is an index into the table: 3 gives 1e30
        // and uses one byte. From 14 up it is dropped and the next four bytes are the float's
        // bits, so 20 uses five bytes. Past the end the index is 0 and the value is NaN.
        static const float table[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f, 1.0f, 0.5f, 2.0f,
                                      -1.0f, 100.0f, 1e-30f, 4.0f, 0.25f};
        const uint8_t b = byte();
        if (b < sizeof(table) / sizeof(table[0]))
            return table[b];
        // A braced list is evaluated left to right, so the four bytes keep their input order.
        // memcpy turns them into a float without breaking the aliasing rules, and any bit pattern
        // may come out.
        uint8_t raw[4] = {byte(), byte(), byte(), byte()};
        float f;
        std::memcpy(&f, raw, 4);
        return f;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    // Locals are destroyed in reverse order: the sources go before the core that may still have
    // voices of them, and slowSine goes before the filter it was given.
    SoLoud::Soloud core;
    if (core.init(SoLoud::Soloud::CLIP_ROUNDOFF, SoLoud::Soloud::MANUAL) != SoLoud::SO_NO_ERROR)
        std::abort();
    SoLoud::BiquadResonantFilter filter;
    filter.setParams(SoLoud::BiquadResonantFilter::LOWPASS, 5000.0f, 2.0f);
    test::SineSource sine(440.0f, 0.8f, 44100.0f);
    test::SineSource slowSine(1000.0f, 1.0f, 22050.0f);
    test::BlockSource shortBlock(std::vector<float>(300, 0.7f), 1, 44100.0f);
    std::vector<float> stereo(2 * 700);
    // The pattern repeats every seven values, from -0.6 to 0.6. Seven is odd, so two neighbouring
    // values, the two channels of a frame, differ.
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = (i % 7) * 0.2f - 0.6f;
    test::BlockSource stereoBlock(stereo, 2, 48000.0f);
    stereoBlock.setLoopCount(3);
    slowSine.setFilter(0, &filter);
    slowSine.set3dAttenuation(SoLoud::INVERSE_DISTANCE, 1.0f);
    SoLoud::AudioSource* sources[] = {&sine, &slowSine, &shortBlock, &stereoBlock};

    std::vector<SoLoud::handle> handles;
    std::vector<int16_t> out;
    // With no handles yet this returns 0 and uses no byte. Handles stay in the list after a stop,
    // so commands also reach voices that have ended.
    auto pick = [&]() -> SoLoud::handle { return handles.empty() ? 0 : handles[in.byte() % handles.size()]; };
    int commands = 0;
    // Every pass uses at least one byte, and the counter ends a long input after 1999 commands,
    // which bounds the mixing time.
    while (in.more() && ++commands < 2000) {
        switch (in.byte() % 20) {
        case 0: {
            SoLoud::AudioSource* s = sources[in.byte() % 4];
            const float volume = in.value();
            handles.push_back(core.play(*s, volume, in.value(), (in.byte() & 1) != 0));
            break;
        }
        case 1: {
            SoLoud::AudioSource* s = sources[in.byte() % 4];
            const float x = in.value(), y = in.value(), z = in.value();
            handles.push_back(core.play3d(*s, x, y, z, in.value(), in.value(), in.value(), in.value()));
            break;
        }
        case 2:
            core.stop(pick());
            break;
        case 3: {
            // A stop with a fade, as a source does it: under the lock, on the voice's time.
            const SoLoud::handle h = pick();
            const float hold = in.value(), fade = in.value();
            core.lockAudioMutex();
            if (SoLoud::AudioSourceInstance* v = core.getVoiceFromHandle(h)) {
                // Times are read as milliseconds and set in seconds. The fade is one straight line
                // over hold and fade together: with 100 each, it starts at twice the set volume,
                // passes the set volume after 0.1 s and reaches 0 at 0.2 s, when the stop is due.
                // A fade of 0 gives a start value that is not finite.
                v->mStopScheduler.set(1.0f, 0.0f, (hold + fade) / 1000.0, v->mStreamTime);
                v->mVolumeFader.set((hold + fade) * v->mSetVolume / fade, 0.0f, (hold + fade) / 1000.0, v->mStreamTime);
            }
            core.unlockAudioMutex();
            break;
        }
        case 4:
            core.setVolume(pick(), in.value());
            break;
        case 5:
            core.setRelativePlaySpeed(pick(), in.value());
            break;
        case 6: {
            // The order in which call arguments are evaluated is unspecified, so the handle, x and
            // y are read beforehand. Only one read is left in the call, and the same input gives
            // the same command.
            const SoLoud::handle h = pick();
            const float x = in.value(), y = in.value();
            core.set3dSourcePosition(h, x, y, in.value());
            break;
        }
        case 7: {
            const SoLoud::handle h = pick();
            const float x = in.value(), y = in.value();
            core.set3dSourceVelocity(h, x, y, in.value());
            break;
        }
        case 8: {
            const SoLoud::handle h = pick();
            const float a = in.value();
            core.set3dSourceMinMaxDistance(h, a, in.value());
            break;
        }
        case 9: {
            const SoLoud::handle h = pick();
            const uint32_t model = in.byte() % 3;
            core.set3dSourceAttenuation(h, model, in.value());
            break;
        }
        case 10:
            core.set3dSourceDopplerFactor(pick(), in.value());
            break;
        case 11: {
            const SoLoud::handle h = pick();
            const uint32_t attribute = in.byte() % 5;
            core.setFilterParameter(h, 0, attribute, in.value());
            break;
        }
        case 12: {
            const float x = in.value(), y = in.value(), z = in.value();
            switch (in.byte() % 4) {
            case 0: core.set3dListenerPosition(x, y, z); break;
            case 1: core.set3dListenerVelocity(x, y, z); break;
            case 2: core.set3dListenerAt(x, y, z); break;
            default: core.set3dListenerUp(x, y, z); break;
            }
            break;
        }
        case 13:
            core.update3dAudio();
            break;
        case 14: {
            // The range is 1 to 4096, never 0: an input of 4095 gives 4096 frames, and 4096 gives
            // 1.
            const uint32_t frames = in.u16() % 4096 + 1;
            // Two samples per frame. Resizing for each mix keeps samples of a longer, earlier one
            // out of the check below.
            out.assign(static_cast<size_t>(frames) * 2, 0);
            core.mix(out.data(), frames);
            for (int16_t s : out)
                if (s == -32768)
                    std::abort(); // round-off never reaches full scale
            break;
        }
        case 15:
            core.setMaxActiveVoiceCount(in.u16() % 301);
            break;
        case 16:
            core.setPause(pick(), (in.byte() & 1) != 0);
            break;
        case 17:
            core.setGlobalVolume(in.value());
            break;
        case 18:
            core.setPan(pick(), in.value());
            break;
        default: {
            // The delay, up to 65535 samples, is written straight into the voice, so it needs the
            // lock. A handle without a voice gives null and is skipped.
            const SoLoud::handle h = pick();
            const uint32_t delay = in.u16();
            core.lockAudioMutex();
            if (SoLoud::AudioSourceInstance* v = core.getVoiceFromHandle(h))
                v->mDelaySamples = delay;
            core.unlockAudioMutex();
            break;
        }
        }
        // A command adds one handle at most, so dropping the oldest one keeps the list at 64. Its
        // voice is not stopped; it just can't be picked any more.
        if (handles.size() > 64)
            handles.erase(handles.begin());
    }
    return 0;
}
