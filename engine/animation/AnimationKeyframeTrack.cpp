/*
 * Appends keyframes to a track after checking them against those it already holds, and copies
 * their times into a separate list on request.
 */
#include "engine/animation/AnimationKeyframeTrack.h"

#include "base/log/LogManager.h"

bool AnimationKeyframeTrack::addKeyframe(const AnimationKeyframe& keyframe)
{
    if (!m_keyframes.empty()) {
        const AnimationKeyframe& first = m_keyframes.front();
        // Written as a negation so that a NaN time is refused as well; a repeated time, 0.5 after
        // 0.5, fails too.
        if (!(keyframe.time > m_keyframes.back().time)) {
            LogManager::getInstance().printError("Error: Keyframe time %f does not increase.\n",
                                                 static_cast<double>(keyframe.time));
            return false;
        }
        if ((keyframe.flags & AnimationKeyframe::AttributeBits) != (first.flags & AnimationKeyframe::AttributeBits)) {
            LogManager::getInstance().printError("Error: Keyframe at time %f animates other parts than the first.\n",
                                                 static_cast<double>(keyframe.time));
            return false;
        }
    }
    m_keyframes.push_back(keyframe);
    return true;
}

void AnimationKeyframeTrack::buildTimeIndex()
{
    // Starts over each time; keyframes added afterwards are missing from the list until the next
    // call.
    m_times.clear();
    for (const AnimationKeyframe& keyframe : m_keyframes)
        m_times.push_back(keyframe.time);
}
