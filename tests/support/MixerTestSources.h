/*
 * Feeds a mixer with signals whose values a test can work out in advance. Each source holds the
 * settings and hands out voices through createVoice; a voice holds its own playing position and
 * fills the mixer's buffer in produceAudio, one call after another. The sine and block voices
 * refer back to their source, which therefore must outlive them, while the constant voice has its
 * own copy of the value. All of them report full buffers, so a test learns of an end from hasEnded
 * and of progress from getInfo.
 */
#pragma once

// Sources for the mixer kit's tests, fuzzer and benchmark: a sine, a constant, and a fixed
// block of planar samples, each counting the frames its voices were asked for.

#include "platform/linux/mixerkit/SoLoud.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace test
{
// Mono sine of a frequency and amplitude at the source's rate; never ends.
class SineSource : public SoLoud::AudioSource
{
public:
    SineSource(float frequency, float amplitude, float samplerate) : m_frequency(frequency), m_amplitude(amplitude)
    {
        mBaseSamplerate = samplerate;
    }

    class Voice : public SoLoud::AudioSourceInstance
    {
    public:
        explicit Voice(SineSource& owner) : m_owner(owner) {}
        uint32_t produceAudio(float* buffer, uint32_t frames, uint32_t) override
        {
            // Radians per frame: 480 Hz at a rate of 48000 gives 2 pi / 100, a period of 100
            // frames. The phase comes from the absolute frame number in double, so splitting the
            // request into other buffer sizes does not change the wave or add up rounding errors.
            const double step = 2.0 * std::numbers::pi * m_owner.m_frequency / m_owner.mBaseSamplerate;
            for (uint32_t i = 0; i < frames; ++i)
                buffer[i] = m_owner.m_amplitude * static_cast<float>(std::sin(step * static_cast<double>(m_frame + i)));
            m_frame += frames;
            return frames;
        }
        bool hasEnded() override { return false; }
        // A float holds whole numbers exactly up to 16,777,216, so an exact comparison works up to
        // that many frames.
        float getInfo(uint32_t) override { return static_cast<float>(m_frame); }
        uint64_t m_frame = 0;

    private:
        SineSource& m_owner;
    };

    std::unique_ptr<SoLoud::AudioSourceInstance> createVoice() override { return std::make_unique<Voice>(*this); }

private:
    float m_frequency;
    float m_amplitude;
};

// Planar samples played once (or `loops` times, 0 forever); the voice ends after the last.
class BlockSource : public SoLoud::AudioSource
{
public:
    // The samples hold the whole first channel, then the second and so on. channels must not be
    // zero, as it divides the size; a remainder is left out, so 7 samples in 2 channels make 3
    // frames each.
    BlockSource(std::vector<float> planar, uint32_t channels, float samplerate) : m_samples(std::move(planar))
    {
        mChannels = channels;
        mBaseSamplerate = samplerate;
        m_frames = static_cast<uint32_t>(m_samples.size() / channels);
    }

    class Voice : public SoLoud::AudioSourceInstance
    {
    public:
        explicit Voice(BlockSource& owner) : m_owner(owner) {}
        uint32_t produceAudio(float* buffer, uint32_t frames, uint32_t stride) override
        {
            uint32_t done = 0;
            const uint32_t total = m_owner.m_frames;
            // With a block of 4 frames, mLoopCount 2 and 10 frames asked for, this copies 4 and 4,
            // sets m_ended, and the fill below writes 2 frames of silence. total > 0 keeps an
            // empty block from looping without progress.
            while (done < frames && !m_ended && total > 0) {
                const uint32_t k = std::min(frames - done, total - m_position);
                // total separates the channels in the source and stride separates them in the
                // buffer; the two usually differ.
                for (uint32_t c = 0; c < mChannels; ++c)
                    std::copy_n(m_owner.m_samples.data() + static_cast<size_t>(c) * total + m_position, k,
                                buffer + static_cast<size_t>(c) * stride + done);
                m_position += k;
                done += k;
                if (m_position == total) {
                    ++mLoopCounter;
                    m_position = 0;
                    if (mLoopCount != 0 && mLoopCounter >= mLoopCount)
                        m_ended = true;
                }
            }
            for (uint32_t c = 0; c < mChannels; ++c)
                std::fill(buffer + static_cast<size_t>(c) * stride + done, buffer + static_cast<size_t>(c) * stride + frames,
                          0.0f);
            // Counts the frames asked for, including silence after the end.
            m_produced += frames;
            return frames;
        }
        bool hasEnded() override { return m_ended; }
        float getInfo(uint32_t) override { return static_cast<float>(m_produced); }

    private:
        BlockSource& m_owner;
        uint32_t m_position = 0;
        uint64_t m_produced = 0;
        bool m_ended = false;
    };

    std::unique_ptr<SoLoud::AudioSourceInstance> createVoice() override { return std::make_unique<Voice>(*this); }

private:
    std::vector<float> m_samples;
    uint32_t m_frames;
};

// A constant value; getInfo gives the frames its voice produced.
class ConstantSource : public SoLoud::AudioSource
{
public:
    explicit ConstantSource(float value) : m_value(value) {}
    class Voice : public SoLoud::AudioSourceInstance
    {
    public:
        explicit Voice(float value) : m_value(value) {}
        uint32_t produceAudio(float* buffer, uint32_t frames, uint32_t) override
        {
            std::fill(buffer, buffer + frames, m_value);
            m_produced += frames;
            return frames;
        }
        bool hasEnded() override { return false; }
        float getInfo(uint32_t) override { return static_cast<float>(m_produced); }

    private:
        float m_value;
        uint64_t m_produced = 0;
    };
    std::unique_ptr<SoLoud::AudioSourceInstance> createVoice() override { return std::make_unique<Voice>(m_value); }

private:
    float m_value;
};
} // namespace test
