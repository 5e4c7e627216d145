/*
 * Owns the keyframe tracks of one clip and hands out raw pointers to them, which stay valid while
 * the clip lives, even when more tracks are added later.
 */
#pragma once

#include "engine/animation/AnimationKeyframeTrack.h"

#include <memory>
#include <string>
#include <vector>

// A named animation of a character set: one keyframe track per animated transform group.
class AnimationClip
{
public:
    AnimationClip(const char* name, float duration) : m_name(name != nullptr ? name : ""), m_duration(duration) {}

    // Takes ownership of the track in either case: with a null clip it is destroyed when the call
    // ends.
    static void addTrack(AnimationClip* clip, std::unique_ptr<AnimationKeyframeTrack> track)
    {
        if (clip != nullptr && track)
            clip->m_tracks.push_back(std::move(track));
    }
    const char* getName() const { return m_name.c_str(); }
    float getDuration() const { return m_duration; }
    uint32_t getNumTracks() const { return static_cast<uint32_t>(m_tracks.size()); }
    const AnimationKeyframeTrack* getTrack(uint32_t index) const { return m_tracks[index].get(); }

private:
    std::string m_name;
    float m_duration;
    std::vector<std::unique_ptr<AnimationKeyframeTrack>> m_tracks;
};
