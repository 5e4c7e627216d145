#include "platform/linux/mixerkit/SoLoud.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The mixing itself, on the back end's thread under the core's lock: nothing here allocates,
// and a voice is asked for whole planar blocks, never per sample.
namespace SoLoud
{
namespace
{
constexpr double MaxStep = 32.0;

#if defined(__x86_64__)
// Eight output frames at a time: the same interpolation and sums as the scalar loop, lane by
// lane (no fused multiply-add), so both give the same bits. The eight frames' samples come
// from a 17-frame window by permutes (gathers are slow on some CPUs), so this serves steps
// below 1.75 and stops where the window would leave the `readable` floats at s (the lanes
// past the block's frames are loaded and discarded). Returns the frames done, a multiple
// of eight; the caller finishes the rest.
__attribute__((target("avx2"))) uint32_t resampleMonoWide(const float* s, uint32_t readable, float* l, float* r,
                                                          uint64_t position, uint64_t step, uint32_t run,
                                                          float gainLeft, float gainRight)
{
    if (step >= (uint64_t{7} << 32) / 4)
        return 0;
    const __m256 scale = _mm256_set1_ps(1.0f / 2147483648.0f);
    const __m256 gl = _mm256_set1_ps(gainLeft);
    const __m256 gr = _mm256_set1_ps(gainRight);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i advance = _mm256_set1_epi64x(static_cast<long long>(8 * step));
    __m256i first = _mm256_set_epi64x(static_cast<long long>(position + 3 * step),
                                      static_cast<long long>(position + 2 * step),
                                      static_cast<long long>(position + step), static_cast<long long>(position));
    __m256i second = _mm256_add_epi64(first, _mm256_set1_epi64x(static_cast<long long>(4 * step)));
    uint32_t k = 0;
    for (; k + 8 <= run; k += 8, position += 8 * step) {
        const uint32_t base = static_cast<uint32_t>(position >> 32);
        if (base + 17 > readable)
            break;
        // Split the eight 32.32 positions into their whole and fraction halves, in frame order.
        const __m256 a = _mm256_castsi256_ps(first);
        const __m256 b = _mm256_castsi256_ps(second);
        const __m256i index =
            _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                     _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i fraction =
            _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                     _MM_SHUFFLE(3, 1, 2, 0));
        const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 1)), scale);
        // Offsets 0..13 into the window; a permute reads the low three bits.
        const __m256i offset = _mm256_sub_epi32(index, _mm256_set1_epi32(static_cast<int>(base)));
        const __m256 upper = _mm256_castsi256_ps(_mm256_cmpgt_epi32(offset, seven));
        const float* w = s + base;
        const __m256 s0 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(w), offset),
                                           _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 8), offset), upper);
        const __m256 s1 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), offset),
                                           _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 9), offset), upper);
        const __m256 x = _mm256_add_ps(s0, _mm256_mul_ps(f, _mm256_sub_ps(s1, s0)));
        _mm256_storeu_ps(l + k, _mm256_add_ps(_mm256_loadu_ps(l + k), _mm256_mul_ps(x, gl)));
        _mm256_storeu_ps(r + k, _mm256_add_ps(_mm256_loadu_ps(r + k), _mm256_mul_ps(x, gr)));
        first = _mm256_add_epi64(first, advance);
        second = _mm256_add_epi64(second, advance);
    }
    return k;
}

const bool HasWideResampling = __builtin_cpu_supports("avx2");
#endif

inline int16_t toSigned16(float x, bool roundoff)
{
    if (!std::isfinite(x))
        return 0;
    const float y = roundoff ? roundoffClip(x) : std::clamp(x, -1.0f, 1.0f);
    const float scaled = y * 32767.0f;
    return static_cast<int16_t>(scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f);
}
} // namespace

void Soloud::mix(int16_t* out, uint32_t frames)
{
    std::lock_guard lock(m_mutex);
    if (!m_initialised) {
        std::memset(out, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
        return;
    }
    const bool roundoff = (m_flags & CLIP_ROUNDOFF) != 0;
    float* left = m_mixBuffer.data();
    float* right = left + MixSpan;
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min(MixSpan, frames - done);
        mixSpan(left, right, n);
        const float g = m_globalVolume;
        int16_t* o = out + static_cast<size_t>(done) * 2;
        for (uint32_t j = 0; j < n; ++j) {
            o[2 * j] = toSigned16(left[j] * g, roundoff);
            o[2 * j + 1] = toSigned16(right[j] * g, roundoff);
        }
        done += n;
    }
    m_mixedFrames.fetch_add(frames, std::memory_order_relaxed);
}

void Soloud::mixChunk(float* left, float* right, uint32_t n)
{
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);

    uint32_t count = 0;
    for (uint32_t slot = 0; slot < m_highestVoice; ++slot) {
        AudioSourceInstance* v = m_voices[slot].get();
        if (v == nullptr || v->mMix.paused)
            continue;
        if (v->mVolumeFader.active)
            v->mSetVolume = v->mVolumeFader.get(v->mStreamTime);
        const float loudness = std::fabs(v->mSetVolume * v->mMix.gain3d);
        // The ordering below needs comparable keys: a NaN product counts as silent.
        m_loudness[slot] = loudness >= 0.0f ? loudness : 0.0f;
        m_order[count++] = slot;
    }
    const uint32_t heardCount = std::min(count, m_maxActiveVoices);
    if (count > heardCount) {
        const float* loudness = m_loudness.data();
        std::nth_element(m_order.begin(), m_order.begin() + heardCount, m_order.begin() + count,
                         [loudness](uint32_t a, uint32_t b) { return loudness[a] > loudness[b]; });
    }
    m_activeVoices = heardCount;

    for (uint32_t i = 0; i < count; ++i)
        mixVoice(m_order[i], i < heardCount, left, right, n);
}

void Soloud::mixSpan(float* left, float* right, uint32_t n)
{
    uint32_t playing = 0;
    for (uint32_t slot = 0; slot < m_highestVoice; ++slot)
        if (m_voices[slot] != nullptr && !m_voices[slot]->mMix.paused)
            ++playing;
    if (playing > m_maxActiveVoices) {
        // The limit chooses the loudest voices chunk by chunk.
        for (uint32_t c = 0; c < n; c += MixChunk)
            mixChunk(left + c, right + c, std::min(MixChunk, n - c));
        return;
    }
    // Every voice is heard: each one's chunks in a row, its source read on where it stopped
    // instead of once for every voice in each chunk. A sample still sums the voices in slot
    // order, and a voice sees its chunks as mixChunk would give them, so the bits agree.
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    const uint32_t last = (n - 1) / MixChunk;
    uint32_t lastCount = 0;
    const uint32_t highest = m_highestVoice;
    for (uint32_t slot = 0; slot < highest; ++slot) {
        AudioSourceInstance* v = m_voices[slot].get();
        if (v == nullptr || v->mMix.paused)
            continue;
        for (uint32_t c = 0; c <= last; ++c) {
            if (v->mVolumeFader.active)
                v->mSetVolume = v->mVolumeFader.get(v->mStreamTime);
            if (c == last)
                ++lastCount;
            const uint32_t at = c * MixChunk;
            if (!mixVoice(slot, true, left + at, right + at, std::min(MixChunk, n - at)))
                break;
        }
    }
    m_activeVoices = lastCount;
}

bool Soloud::mixVoice(uint32_t slot, bool heard, float* left, float* right, uint32_t n)
{
    AudioSourceInstance* v = m_voices[slot].get();
    const float rate = static_cast<float>(m_samplerate);
    if (!heard && !v->mMix.mustTick) {
        if (!v->mMix.killInaudible)
            return true;
        destroyVoice(slot);
        return false;
    }
    if (v->mDelaySamples >= n) {
        v->mDelaySamples -= n;
        return true;
    }
    const uint32_t offset = v->mDelaySamples;
    v->mDelaySamples = 0;
    const uint32_t m = n - offset;

    if (heard) {
        const uint32_t channels = v->mChannels;
        const float gain = v->mSetVolume * v->mMix.gain3d;
        AudioSourceInstance::MixState& state = v->mMix;
        if (state.panOf != state.pan) {
            // Constant power: the two sides' squares sum to one at every pan.
            const float angle = (state.pan + 1.0f) * static_cast<float>(std::numbers::pi / 4.0);
            state.panLeft = std::cos(angle);
            state.panRight = std::sin(angle);
            state.panOf = state.pan;
        }
        const float gl = gain * state.panLeft;
        const float gr = gain * state.panRight;
        bool filtered = false;
        for (const auto& filter : v->mMix.filters)
            filtered = filtered || (filter != nullptr && !filter->isIdentity());
        if (channels == 1 && !filtered) {
            renderVoice(*v, m, left + offset, right + offset, gl, gr);
        } else {
            renderVoice(*v, m);
            for (auto& filter : v->mMix.filters)
                if (filter != nullptr && !filter->isIdentity())
                    filter->filter(m_scratch.data(), m, MixChunk, channels, rate);
            const float* c0 = m_scratch.data();
            const float* c1 = channels > 1 ? c0 + MixChunk : c0;
            float* l = left + offset;
            float* r = right + offset;
            for (uint32_t k = 0; k < m; ++k) {
                l[k] += c0[k] * gl;
                r[k] += c1[k] * gr;
            }
        }
    } else {
        renderVoice(*v, m);
    }

    v->mMix.streamFrames += m;
    v->mStreamTime = static_cast<double>(v->mMix.streamFrames) / m_samplerate;
    if (!v->mStopScheduler.isDone(v->mStreamTime) && !v->hasEnded())
        return true;
    destroyVoice(slot);
    return false;
}

void Soloud::renderVoice(AudioSourceInstance& voice, uint32_t frames, float* left, float* right, float gainLeft,
                         float gainRight)
{
    AudioSourceInstance::MixState& m = voice.mMix;
    const uint32_t channels = voice.mChannels;
    constexpr uint32_t stride = SourceBlock + 1;
    constexpr double One = 4294967296.0; // 1.0 in 32.32
    constexpr float Fraction = 1.0f / 4294967296.0f;
    float* source = m.source.data();

    double speed = static_cast<double>(voice.mSamplerate) * m.relativeSpeed * m.doppler / m_samplerate;
    if (!(speed >= 0.0))
        speed = 0.0;
    const uint64_t step = static_cast<uint64_t>(std::min(speed, MaxStep) * One);

    if (!m.primed) {
        const uint32_t got = std::min(voice.produceAudio(source, stride, stride), stride);
        for (uint32_t c = 0; c < channels; ++c)
            std::fill(source + c * stride + got, source + (c + 1) * stride, 0.0f);
        m.sourceFrames = stride;
        m.sourcePosition = 0;
        m.primed = true;
    }

    const uint64_t limit = static_cast<uint64_t>(m.sourceFrames - 1) << 32;
    uint64_t position = m.sourcePosition;
    uint32_t j = 0;
    while (j < frames) {
        if (position >= limit) {
            // Keep the last frame as the history of the next block.
            for (uint32_t c = 0; c < channels; ++c)
                source[c * stride] = source[c * stride + SourceBlock];
            const uint32_t got = std::min(voice.produceAudio(source + 1, SourceBlock, stride), SourceBlock);
            for (uint32_t c = 0; c < channels; ++c)
                std::fill(source + c * stride + 1 + got, source + (c + 1) * stride, 0.0f);
            position -= static_cast<uint64_t>(SourceBlock) << 32;
        }
        // The output frames whose source position stays inside this block.
        uint32_t run = frames - j;
        if (step > 0) {
            const uint64_t fit = (limit - position + step - 1) / step;
            if (fit < run)
                run = static_cast<uint32_t>(fit);
        }
        if (left != nullptr) {
            // Interpolated and added to both sides in one pass: no trip through the scratch.
            const float* __restrict s = source;
            float* __restrict l = left + j;
            float* __restrict r = right + j;
            uint64_t p = position;
            uint32_t k = 0;
#if defined(__x86_64__)
            if (HasWideResampling && run >= 8) {
                // Mono: the block is the only channel, the padding follows it.
                k = resampleMonoWide(s, m.sourceFrames + SourcePadding, l, r, p, step, run, gainLeft, gainRight);
                p += static_cast<uint64_t>(k) * step;
            }
#endif
            for (; k < run; ++k) {
                const uint32_t index = static_cast<uint32_t>(p >> 32);
                const float f = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 1)) * (2.0f * Fraction);
                const float x = s[index] + f * (s[index + 1] - s[index]);
                l[k] += x * gainLeft;
                r[k] += x * gainRight;
                p += step;
            }
        } else {
            for (uint32_t c = 0; c < channels; ++c) {
                const float* __restrict s = source + c * stride;
                float* __restrict o = m_scratch.data() + static_cast<size_t>(c) * MixChunk + j;
                uint64_t p = position;
                for (uint32_t k = 0; k < run; ++k) {
                    const uint32_t index = static_cast<uint32_t>(p >> 32);
                    const float f = static_cast<float>(static_cast<uint32_t>(p)) * Fraction;
                    o[k] = s[index] + f * (s[index + 1] - s[index]);
                    p += step;
                }
            }
        }
        position += static_cast<uint64_t>(run) * step;
        j += run;
    }
    m.sourcePosition = position;
}
} // namespace SoLoud
