#pragma once

#include <cstdint>

// The engine's one frame timer: the clamped duration of the last frame and the total
// engine time, both in milliseconds. Used on the main thread only.
class FrameTimer
{
public:
    static FrameTimer& getInstance();

    // The engine uses the one of getInstance; tests make their own.
    FrameTimer() = default;

    // Ends a frame: measures the wall-clock time since the previous update, clamps it to
    // the larger of maxStepMs and 1/15 s, adds it to the total and returns it. The first
    // update, or one after the clock went back, gives the cap.
    float update(float maxStepMs);
    // The same with the wall-clock time given, in microseconds.
    float updateAt(float maxStepMs, uint64_t nowMicroseconds);
    float getFrameTime() const { return m_frameTimeMs; }
    double getTotalTime() const { return m_totalTimeMs; }

private:
    double m_totalTimeMs = 0.0;
    float m_frameTimeMs = 0.0f;
    uint64_t m_lastTimestamp = 0;
};
