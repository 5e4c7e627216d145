#pragma once

#include "engine/animation/AnimationKeyframe.h"

#include <cstdint>
#include <vector>

// The keyframes of one transform group within a clip, in increasing time. For now it keeps
// them and their time index; sampling comes with playback.
class AnimationKeyframeTrack
{
public:
    explicit AnimationKeyframeTrack(uint32_t index) : m_index(index) {}

    // Refuses, with an error line, a keyframe whose time does not increase or whose parts
    // differ from the first keyframe's.
    bool addKeyframe(const AnimationKeyframe& keyframe);
    uint32_t getNumKeyframes() const { return static_cast<uint32_t>(m_keyframes.size()); }
    const AnimationKeyframe& getKeyframe(uint32_t index) const { return m_keyframes[index]; }
    void buildTimeIndex();
    const std::vector<float>& getTimeIndex() const { return m_times; }
    void setTransformIndex(uint16_t index) { m_transformIndex = index; }
    uint16_t getTransformIndex() const { return m_transformIndex; }
    uint32_t getIndex() const { return m_index; }

private:
    uint32_t m_index;
    uint16_t m_transformIndex = 0;
    std::vector<AnimationKeyframe> m_keyframes;
    std::vector<float> m_times;
};
