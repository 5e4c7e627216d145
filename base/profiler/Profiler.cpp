/*
 * Measures CPU time per labelled section with a stack of open sections and builds a text report at
 * the end of the frame. A frame runs as beginFrame, nested pairs of beginSection and endSection,
 * then endFrame; each recorded end adds its time to the section and to its parent's child time.
 * Once a text has been requested, endFrame feeds the 16-frame rings, replaces the times with
 * averages and writes the two columns. The first request thus returns a still empty text.
 */
#include "base/profiler/Profiler.h"
#include "base/profiler/ProfilerText.h"
#include "base/string/StringUtil.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace
{
// The section constants in the header, such as Update = 7, are positions in this table.
const char* const Labels[Profiler::NumLabels] = {
    "Game Root",
    "Process Events",
    "Process Voice Chat",
    "Process Network",
    "Process Input Update",
    "Process Save Game Update",
    "Process System Update",
    "Update",
    "Render",
    "Swap Buffers",
    "Frame Limiter",
    "Streaming",
    "Texture Streaming",
    "Physics",
    "Physics Debug Rendering",
    "Physics Create New Objects",
    "Physics Update",
    "Physics Remove Objects",
    "Audio Update",
    "Fetch Results",
    "Simulate",
    "Render Audio",
    "Render Geometry",
    "Render PostFx",
    "Render Composite",
    "Debug Rendering",
    "Collect Shadow Casters",
    "ShadowGen",
    "Build Render Queues ShadowGen",
    "Render Queue ShadowGen",
    "Cluster Build",
    "Cluster Upload",
    "Set Render States",
    "Model Parameters",
    "Render Call",
    "Collect Shapes and Lights",
    "Build Render Queues",
    "Render Queue",
    "Render Refractive Shapes",
    "Update Refraction Map",
    "Update Depth Texture",
    "Animation Update",
    "Scripting Update",
    "Scenegraph Render",
    "Scripting Render",
    "Render Stats",
    "Render Font",
    "Update lod textures",
    "Destruction Actor Move",
    "Destruction Update Vertices",
    "Update Culling",
    "Update Rendering",
    "Update Foliage Bending",
    "Occluder Rendering",
};

using ProfilerText::share;
} // namespace

Profiler& Profiler::getInstance()
{
    static Profiler instance;
    return instance;
}

// The monotonic clock does not jump when the wall clock is set, so elapsed times cannot turn
// negative.
uint64_t Profiler::getMonotonicMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

const char* Profiler::getLabel(uint32_t index)
{
    return index < NumLabels ? Labels[index] : nullptr;
}

// There is one entry more than there are labels, and Root is its index. The table does not grow
// afterwards, which keeps the pointers in m_sorted valid.
Profiler::Profiler(Clock clock) : m_clock(clock), m_entries(NumLabels + 1), m_stack(StackSize, Root)
{
    for (uint32_t i = 0; i < NumLabels; ++i) {
        m_entries[i].label = Labels[i];
        m_entries[i].parent = Root;
    }
    m_sorted.reserve(NumLabels);
}

// The rings and labels are left alone, since the averages span frames.
void Profiler::beginFrame()
{
    for (uint32_t i = 0; i < NumLabels; ++i) {
        ProfilerEntry& entry = m_entries[i];
        entry.start = 0;
        entry.childTime = 0;
        entry.totalTime = 0;
        entry.parent = 0;
        entry.count = 0;
        entry.depth = 0;
        entry.order = 0;
    }
    m_depth = 0;
    m_unrecorded = 0;
    m_nextOrder = 0;
}

void Profiler::beginSection(uint32_t index)
{
    if (index >= NumLabels)
        return;
    if (m_depth + 1 >= StackSize) {
        ++m_unrecorded;
        return;
    }
    ProfilerEntry& entry = m_entries[index];
    // At depth 0 this reads Root from stack entry 0, which is not overwritten.
    entry.parent = m_stack[m_depth];
    entry.depth = m_depth;
    m_stack[++m_depth] = index;
    // Only the first begin in a frame sets the order, so a section called repeatedly gets one
    // line, at its first place.
    if (entry.count++ == 0)
        entry.order = ++m_nextOrder;
    // Read last, so that the bookkeeping above is not counted. There is one start per section, so
    // a section must not be begun inside itself.
    entry.start = m_clock();
}

void Profiler::endSection(uint32_t index)
{
    if (index >= NumLabels)
        return;
    // The innermost open begin was not recorded: this end is its partner.
    if (m_unrecorded > 0) {
        --m_unrecorded;
        return;
    }
    if (m_depth == 0)
        return;
    ProfilerEntry& entry = m_entries[index];
    const uint64_t elapsed = m_clock() - entry.start;
    entry.totalTime += elapsed;
    if (entry.parent != Root)
        m_entries[entry.parent].childTime += elapsed;
    // The top of the stack is not compared with index, so ends must come in the reverse order of
    // the begins.
    --m_depth;
}

void Profiler::endFrame()
{
    if (!m_reportRequested)
        return;
    m_sorted.clear();
    uint64_t frameSum = 0;
    for (uint32_t i = 0; i < NumLabels; ++i) {
        ProfilerEntry& entry = m_entries[i];
        if (entry.label == nullptr)
            continue;
        m_sorted.push_back(&entry);
        if (entry.depth == 0)
            frameSum += entry.totalTime;
    }
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [](const ProfilerEntry* a, const ProfilerEntry* b) { return a->order < b->order; });
    m_labelsScratch.clear();
    m_valuesScratch.clear();
    for (ProfilerEntry* entry : m_sorted) {
        // Sections that did not run store 0 here, so their averages fall while their lines are
        // left out.
        entry->childRing[entry->ringPosition] = entry->childTime;
        entry->totalRing[entry->ringPosition] = entry->totalTime;
        entry->ringPosition = (entry->ringPosition + 1) % ProfilerEntry::RingSize;
        uint64_t child = 0;
        uint64_t total = 0;
        for (uint32_t i = 0; i < ProfilerEntry::RingSize; ++i) {
            child += entry->childRing[i];
            total += entry->totalRing[i];
        }
        // The shift divides by 16 from the first report on: a lone frame of 1600 gives 100 while
        // the other 15 places are 0. From here until the next beginFrame, getEntry shows averages.
        entry->childTime = child >> 4;
        entry->totalTime = total >> 4;
        if (entry->count == 0)
            continue;
        m_labelsScratch.append(2 * static_cast<size_t>(entry->depth), ' ');
        m_labelsScratch += entry->label;
        m_labelsScratch += '\n';
        const uint64_t self = entry->childTime > entry->totalTime ? 0 : entry->totalTime - entry->childTime;
        // Parents open before their children, so a parent's total is averaged by now.
        const double percent = entry->depth > 0 ? share(entry->totalTime, m_entries[entry->parent].totalTime)
                                                : share(entry->totalTime, frameSum);
        StringUtil::appendFormat(m_valuesScratch, ProfilerText::LineLength, "%5u %8.0f %8.0f   %3.0f\n",
                                 entry->count, static_cast<double>(entry->totalTime), static_cast<double>(self),
                                 percent);
    }
    // Swapping keeps both buffers' memory for the next report, and references handed out earlier
    // now see the new text.
    m_labelsText.swap(m_labelsScratch);
    m_valuesText.swap(m_valuesScratch);
}

const std::string& Profiler::getLabelsText()
{
    m_reportRequested = true;
    return m_labelsText;
}

const std::string& Profiler::getValuesText()
{
    m_reportRequested = true;
    return m_valuesText;
}
