/*
 * Holds the per-voice filter parameters and a resonant low-pass that rewrites planar sample blocks
 * in place. The filter object carries only settings; each instance copies them when created and
 * then keeps its own parameters, coefficients and per-channel history. Parameter changes merely
 * mark the coefficients stale, and the next filtered block recomputes them. The history carries
 * over from block to block, so consecutive blocks of a voice must go through the same instance in
 * order.
 */
#include "platform/linux/mixerkit/SoLoud.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SoLoud
{
void FilterInstance::setFilterParameter(uint32_t attribute, float value)
{
    if (attribute < MaxParameters && std::isfinite(value))
        m_params[attribute] = value;
}

float FilterInstance::getFilterParameter(uint32_t attribute) const
{
    // An unknown attribute reads as 0, which a caller can't tell from a stored zero.
    return attribute < MaxParameters ? m_params[attribute] : 0.0f;
}

result BiquadResonantFilter::setParams(int type, float frequency, float resonance)
{
    // Everything is checked before anything is stored, so a rejected call leaves the earlier
    // settings whole.
    if (type != LOWPASS || !std::isfinite(frequency) || !std::isfinite(resonance) || frequency <= 0.0f ||
        resonance <= 0.0f)
        return INVALID_PARAMETER;
    m_type = type;
    m_frequency = frequency;
    m_resonance = resonance;
    return SO_NO_ERROR;
}

std::unique_ptr<FilterInstance> BiquadResonantFilter::createInstance()
{
    // The instance copies the values, so a later setParams reaches only instances created after
    // it.
    return std::make_unique<BiquadResonantFilterInstance>(*this);
}

BiquadResonantFilterInstance::BiquadResonantFilterInstance(const BiquadResonantFilter& parent)
{
    m_params[BiquadResonantFilter::WET] = 1.0f;
    m_params[BiquadResonantFilter::TYPE] = static_cast<float>(parent.m_type);
    m_params[BiquadResonantFilter::FREQUENCY] = parent.m_frequency;
    m_params[BiquadResonantFilter::RESONANCE] = parent.m_resonance;
}

void BiquadResonantFilterInstance::setFilterParameter(uint32_t attribute, float value)
{
    if (!std::isfinite(value))
        return;
    switch (attribute) {
    case BiquadResonantFilter::WET:
        m_params[attribute] = std::clamp(value, 0.0f, 1.0f);
        break;
    case BiquadResonantFilter::TYPE:
        // Only the low-pass exists.
        break;
    case BiquadResonantFilter::FREQUENCY:
    case BiquadResonantFilter::RESONANCE:
        if (value > 0.0f) {
            m_params[attribute] = value;
            // Several changes between two blocks cost one recomputation.
            m_dirty = true;
        }
        break;
    default:
        break;
    }
}

void BiquadResonantFilterInstance::computeCoefficients(float samplerate)
{
    // The cookbook low-pass; Q is the resonance.
    const double fs = samplerate;
    // Staying under half the rate keeps w0 below pi, where alpha would fall to zero and the
    // recursion would no longer decay. At 44100 Hz a request for 30000 becomes 21609.
    const double f = std::clamp(static_cast<double>(m_params[BiquadResonantFilter::FREQUENCY]), 1.0, 0.49 * fs);
    const double q = std::max(static_cast<double>(m_params[BiquadResonantFilter::RESONANCE]), 0.01);
    const double w0 = 2.0 * std::numbers::pi * f / fs;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    // A larger resonance gives a smaller alpha, hence a sharper peak at the cutoff.
    const double a0 = 1.0 + alpha;
    m_b0 = static_cast<float>((1.0 - cosw) / 2.0 / a0);
    m_b1 = static_cast<float>((1.0 - cosw) / a0);
    m_b2 = m_b0;
    m_a1 = static_cast<float>(-2.0 * cosw / a0);
    m_a2 = static_cast<float>((1.0 - alpha) / a0);
    m_coefficientRate = samplerate;
    m_dirty = false;
}

void BiquadResonantFilterInstance::filter(float* buffer, uint32_t frames, uint32_t stride, uint32_t channels,
                                          float samplerate)
{
    const float wet = m_params[BiquadResonantFilter::WET];
    if (wet <= 0.0f) {
        m_dry = true;
        return;
    }
    if (m_dry) {
        // Turned on again: the history from before it went dry is stale.
        m_state.fill(State{});
        m_dry = false;
    }
    if (m_dirty || samplerate != m_coefficientRate)
        computeCoefficients(samplerate);
    // There is one history per channel up to MAX_CHANNELS; further channels pass unfiltered.
    const uint32_t n = std::min(channels, MAX_CHANNELS);
    for (uint32_t c = 0; c < n; ++c) {
        State s = m_state[c];
        float* data = buffer + static_cast<size_t>(c) * stride;
        for (uint32_t k = 0; k < frames; ++k) {
            const float x = data[k];
            const float y = m_b0 * x + m_b1 * s.x1 + m_b2 * s.x2 - m_a1 * s.y1 - m_a2 * s.y2;
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            // Only the output is blended, while the history keeps the full y, so changing the wet
            // amount doesn't disturb the recursion. With x = 1, y = 0.2 and wet = 0.25 the result
            // is 0.8.
            data[k] = x + wet * (y - x);
        }
        // A non-finite input would poison the recursion for good.
        if (!std::isfinite(s.y1) || !std::isfinite(s.y2) || !std::isfinite(s.x1) || !std::isfinite(s.x2))
            s = State{};
        m_state[c] = s;
    }
}
} // namespace SoLoud
