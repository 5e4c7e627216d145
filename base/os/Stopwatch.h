#pragma once

#include <cstdint>

// Measures intervals in milliseconds. Reads a monotonic clock, so that setting the wall
// clock while it runs changes nothing. Belongs to one thread or to its owner's lock.
class Stopwatch
{
public:
    Stopwatch() = default;

    // Starts unless running: a second start keeps the first start time.
    void start();
    // When running: stores the interval since the start and stops.
    void stop();
    // Stops without measuring; the interval of the last stop stays.
    void reset();
    double getElapsedMs() const { return m_elapsedMs; }
    // The interval so far while running, else 0.
    double getRunningMs() const;
    bool isRunning() const { return m_running; }

private:
    static int64_t now();

    int64_t m_startTime = 0;
    bool m_running = false;
    double m_elapsedMs = 0.0;
};
