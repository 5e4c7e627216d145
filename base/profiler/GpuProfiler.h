#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IRenderDevice;
class IRenderQuery;

// One labelled render section as the GPU profiler keeps it. Three frames are in flight, so
// each frame slot has its own list of query pairs.
struct GpuProfilerSection
{
    static constexpr uint32_t NumSlots = 3;
    using QueryPair = std::pair<std::unique_ptr<IRenderQuery>, std::unique_ptr<IRenderQuery>>;

    const char* label = nullptr;
    uint32_t totalTime = 0; // the render device's query units
    uint32_t childTime = 0;
    uint32_t parent = 0;
    uint32_t depth = 0;
    uint32_t order = 0;
    std::vector<QueryPair> queries[NumSlots];
    uint32_t callCount[NumSlots] = {};
};

// The GPU frame profiler: labelled render sections timed with queries of the render
// device, read two frames late so that reading never stalls. It works only while a stats
// page asks for its texts at least every five frames, and costs nothing otherwise.
// Main thread only.
class GpuProfiler
{
public:
    static constexpr uint32_t NumSections = 26;
    static constexpr uint32_t NoParent = 26;
    static constexpr uint32_t StackSize = 128;
    static constexpr uint32_t FirstFrame = 100;
    static constexpr uint32_t ActiveFrames = 5;
    static constexpr int32_t TimestampQuery = 1;
    static constexpr int32_t ElapsedTimeQuery = 2;

    // The sections the frame loop itself marks.
    static constexpr uint32_t ScriptingRender = 22;
    static constexpr uint32_t SwapBuffers = 25;

    static GpuProfiler& getInstance();
    static const char* getLabel(uint32_t index);

    GpuProfiler();
    ~GpuProfiler();
    GpuProfiler(const GpuProfiler&) = delete;
    GpuProfiler& operator=(const GpuProfiler&) = delete;

    // The queries are the device's objects: changing the device deletes them first.
    void setRenderDevice(IRenderDevice* device);
    void setTimestampMode(bool timestamps) { m_timestampMode = timestamps; }

    void beginFrame();
    void endFrame();
    // Both keep the profiler active for five more frames.
    const std::string& getLabelsText();
    const std::string& getValuesText();

    void beginSection(uint32_t index);
    void endSection(uint32_t index);

    bool isActive() const { return m_active; }
    uint32_t getFrameSlot() const { return m_slot; }
    const GpuProfilerSection& getSection(uint32_t index) const { return m_sections[index]; }

private:
    void createQueries(GpuProfilerSection::QueryPair& pair);
    uint32_t readTime(const GpuProfilerSection& section, const GpuProfilerSection::QueryPair& pair);
    void releaseQueries();

    IRenderDevice* m_device = nullptr;
    GpuProfilerSection m_sections[NumSections];
    uint32_t m_displayOrder[NumSections];
    std::vector<uint32_t> m_stack;
    uint32_t m_depth = 0;
    uint32_t m_unrecorded = 0;
    uint32_t m_nextOrder = 0;
    std::string m_labelsText;
    std::string m_valuesText;
    uint32_t m_frame = FirstFrame;
    uint32_t m_lastRequestFrame = 0;
    bool m_active = false;
    uint32_t m_slot = 0;
    bool m_timestampMode = true;
};

// Marks its scope as one section of the engine's GPU profiler.
class GpuProfilerSectionScope
{
public:
    explicit GpuProfilerSectionScope(uint32_t index) : m_index(index) { GpuProfiler::getInstance().beginSection(index); }
    ~GpuProfilerSectionScope() { GpuProfiler::getInstance().endSection(m_index); }
    GpuProfilerSectionScope(const GpuProfilerSectionScope&) = delete;
    GpuProfilerSectionScope& operator=(const GpuProfilerSectionScope&) = delete;

private:
    uint32_t m_index;
};
