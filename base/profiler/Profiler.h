#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One labelled stretch of the frame as the CPU profiler keeps it.
struct ProfilerEntry
{
    static constexpr uint32_t RingSize = 16;

    // Per frame, in microseconds.
    uint64_t start = 0;
    uint64_t childTime = 0;
    uint64_t totalTime = 0;
    uint32_t parent = 0;
    uint32_t count = 0;
    uint32_t depth = 0;
    uint32_t order = 0;
    // The last 16 reported frames, for the averages.
    uint64_t childRing[RingSize] = {};
    uint64_t totalRing[RingSize] = {};
    uint32_t ringPosition = 0;
    const char* label = nullptr;
};

// The CPU frame profiler: a fixed table of labelled sections timed in microseconds, nested
// through a section stack, reported as two text columns (labels; count, time, self time and
// share of the parent) averaged over 16 frames. Reports cost nothing until one of the texts
// has been asked for once. Main thread only.
class Profiler
{
public:
    static constexpr uint32_t NumLabels = 54;
    static constexpr uint32_t Root = 54;
    static constexpr uint32_t StackSize = 128;

    // The sections the frame loop itself marks; the other labels belong to their subsystems.
    static constexpr uint32_t Update = 7;
    static constexpr uint32_t Render = 8;
    static constexpr uint32_t SwapBuffers = 9;
    static constexpr uint32_t Streaming = 11;
    static constexpr uint32_t ScriptingUpdate = 42;
    static constexpr uint32_t ScriptingRender = 44;

    // Microseconds of a monotonic clock; tests hand in their own.
    using Clock = uint64_t (*)();

    static Profiler& getInstance();
    static uint64_t getMonotonicMicroseconds();
    static const char* getLabel(uint32_t index);

    explicit Profiler(Clock clock = &getMonotonicMicroseconds);
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    void beginFrame();
    void endFrame();
    // Both mark the profiler as watched, so that every later endFrame builds a report.
    const std::string& getLabelsText();
    const std::string& getValuesText();
    const ProfilerEntry& getEntry(uint32_t index) const { return m_entries[index]; }

    // A section nests in the one open above it. Nesting deeper than the stack is not
    // recorded; its ends are still taken in pairs.
    void beginSection(uint32_t index);
    void endSection(uint32_t index);

private:
    Clock m_clock;
    std::vector<ProfilerEntry> m_entries;
    std::vector<uint32_t> m_stack;
    uint32_t m_depth = 0;
    uint32_t m_unrecorded = 0;
    uint32_t m_nextOrder = 0;
    std::string m_labelsText;
    std::string m_valuesText;
    bool m_reportRequested = false;
    std::vector<ProfilerEntry*> m_sorted;
    std::string m_labelsScratch;
    std::string m_valuesScratch;
};

// Times its scope as one section of the engine's profiler.
class ProfilerSection
{
public:
    explicit ProfilerSection(uint32_t index) : m_index(index) { Profiler::getInstance().beginSection(index); }
    ~ProfilerSection() { Profiler::getInstance().endSection(m_index); }
    ProfilerSection(const ProfilerSection&) = delete;
    ProfilerSection& operator=(const ProfilerSection&) = delete;

private:
    uint32_t m_index;
};
