#pragma once

#include "base/math/Quaternion.h"
#include "base/math/Vector3.h"

#include <cstdint>

// One keyframe of a track: which transform parts it sets, their values and its time.
struct AnimationKeyframe
{
    static constexpr uint32_t HasTranslation = 0x1;
    static constexpr uint32_t HasRotation = 0x2;
    static constexpr uint32_t HasScale = 0x4;
    static constexpr uint32_t HasVisibility = 0x8;
    // The parts a track's keyframes must agree on.
    static constexpr uint32_t AttributeBits = HasTranslation | HasRotation | HasScale | HasVisibility;
    static constexpr uint32_t Visible = 0x8000;

    static AnimationKeyframe create(uint32_t flags, const Vector3& translation, const Quaternion& rotation,
                                    const Vector3& scale, bool visible, float time)
    {
        return AnimationKeyframe{visible ? flags | Visible : flags, translation, rotation, scale, time};
    }
    bool isVisible() const { return (flags & Visible) != 0; }

    uint32_t flags = 0;
    Vector3 translation;
    Quaternion rotation;
    Vector3 scale;
    float time = 0.0f;
};
