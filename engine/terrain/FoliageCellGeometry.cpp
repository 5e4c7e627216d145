#include "engine/terrain/FoliageCellGeometry.h"

#include <cmath>

namespace
{
// v + 0.5, clamped to s16, truncated; NaN packs as 0.
int16_t packRounded(float v)
{
    if (!(v == v))
        return 0;
    const float shifted = v + 0.5f;
    const float clamped = shifted < -32768.0f ? -32768.0f : (shifted > 32767.0f ? 32767.0f : shifted);
    return static_cast<int16_t>(static_cast<int32_t>(clamped));
}

// Nearest integer, halves away from zero, kept to the low 16 bits as stored.
int16_t packTexCoord(float t)
{
    const double v = static_cast<double>(t) * 0.125 * 32767.0;
    if (!(v == v) || std::fabs(v) > 1e15)
        return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(std::llround(v)) & 0xffff));
}
} // namespace

FoliageBlockVertex FoliageBlockVertex::pack(const float* position, const float* uv, const float* normal,
                                            const float* tangent)
{
    static constexpr float Up[3] = {0.0f, 1.0f, 0.0f};
    static constexpr float AlongX[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    static constexpr float NoUv[2] = {0.0f, 0.0f};
    const float* n = normal != nullptr ? normal : Up;
    const float* t = tangent != nullptr ? tangent : AlongX;
    const float* tc = uv != nullptr ? uv : NoUv;
    FoliageBlockVertex out{};
    for (int i = 0; i < 3; ++i)
        out.values[i] = packRounded(position[i] * 32767.0f * 0.0625f);
    out.values[3] = packRounded(n[0] * 32767.0f);
    out.values[4] = packTexCoord(tc[0]);
    out.values[5] = packTexCoord(tc[1]);
    out.values[6] = packRounded(n[1] * 32767.0f);
    out.values[7] = packRounded(n[2] * 32767.0f);
    for (int i = 0; i < 4; ++i)
        out.values[8 + i] = packRounded(t[i] * 32767.0f);
    return out;
}

int16_t FoliageInstanceData::packOffset(float offset, float cellSize)
{
    return packRounded(offset * 32767.0f / cellSize);
}

int16_t FoliageInstanceData::packHeight(float height, float heightScale)
{
    return packRounded((height / heightScale - 0.5f) * 32767.0f);
}

int16_t FoliageInstanceData::packRandom(float shapeFraction, float tileRandom)
{
    // Both lie in [0, 1), so the sum minus 1 stays inside the s16 range.
    return static_cast<int16_t>(static_cast<int32_t>((shapeFraction + tileRandom - 1.0f) * 32767.0f));
}

int16_t FoliageInstanceData::packScale(float scale)
{
    return packRounded(scale * 32767.0f * 0.125f);
}

int16_t FoliageInstanceData::packUnit(float value)
{
    return packRounded(value * 32767.0f);
}

void FoliageInstanceData::packNormal(const float* normal, uint8_t out[4])
{
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int i = 0; i < 3; ++i) {
        const float unit = length > 0.0f ? normal[i] / length : 0.0f;
        float v = unit * 127.5f + 127.5f;
        if (!(v == v))
            v = 127.5f;
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        out[i] = static_cast<uint8_t>(v);
    }
    out[3] = 0;
}
