/*
 * Times labelled render sections on the GPU and turns the results into two text columns, labels
 * and values, that match line for line. Between beginFrame and endFrame, nested beginSection and
 * endSection calls record queries into the current one of three slots, while endFrame reads the
 * slot filled two active frames before. Depth, parent and order come from the frame just ended,
 * counts and times from the older one. Asking for either text keeps the following frames active;
 * without that, the calls return early.
 */
#include "base/profiler/GpuProfiler.h"
#include "base/profiler/ProfilerText.h"
#include "base/string/StringUtil.h"

#include "base/render/ICommandBuffer.h"
#include "base/render/IRenderDevice.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace
{
// The position is the section index, so "Scripting Render" (22) and "Swap Buffers" (25) must keep
// their places.
const char* const Labels[GpuProfiler::NumSections] = {
    "Game Root",
    "EnvMap Blending",
    "Shadow Map Renderer",
    "Z Pre Pass",
    "Shading Pass",
    "Alpha Pass",
    "Opaque Refraction",
    "Non Antialiased",
    "Update Refraction Map",
    "Update Depth Map",
    "Screen Space Depth Processing",
    "Resolve Depth Buffer",
    "Downscale Depth Buffer",
    "SSAO",
    "Atmospheric Effects",
    "Screen Space Color Processing",
    "Bloom",
    "DOF",
    "Compute Avg. Luminance",
    "Screen Space Final Composite",
    "Tone Mapping",
    "Screen Space Opaque",
    "Scripting Render",
    "Foliage Bending",
    "Render Font",
    "Swap Buffers",
};

using ProfilerText::share;
} // namespace

GpuProfiler& GpuProfiler::getInstance()
{
    static GpuProfiler instance;
    return instance;
}

const char* GpuProfiler::getLabel(uint32_t index)
{
    return index < NumSections ? Labels[index] : nullptr;
}

// Stack entry 0 keeps NoParent for good, since beginSection writes from entry 1 on; an outermost
// section therefore finds NoParent as its parent.
GpuProfiler::GpuProfiler() : m_stack(StackSize, NoParent)
{
    for (uint32_t i = 0; i < NumSections; ++i) {
        m_sections[i].label = Labels[i];
        m_sections[i].parent = NoParent;
        m_displayOrder[i] = i;
    }
}

// Defined here because the header only forward-declares IRenderQuery, and unique_ptr needs the
// full type to delete it.
GpuProfiler::~GpuProfiler() = default;

void GpuProfiler::setRenderDevice(IRenderDevice* device)
{
    if (device == m_device)
        return;
    releaseQueries();
    m_device = device;
}

void GpuProfiler::releaseQueries()
{
    for (GpuProfilerSection& section : m_sections)
        for (uint32_t slot = 0; slot < GpuProfilerSection::NumSlots; ++slot) {
            section.queries[slot].clear();
            // The counts must go with the lists: with a count of 3 left over an emptied list,
            // beginSection would add one pair and then index the fourth.
            section.callCount[slot] = 0;
        }
}

void GpuProfiler::createQueries(GpuProfilerSection::QueryPair& pair)
{
    if (m_device == nullptr || pair.first)
        return;
    // Time stamps need two queries, one for each end of the section; an elapsed time needs one.
    pair.first = m_device->createRenderQuery(m_timestampMode ? TimestampQuery : ElapsedTimeQuery);
    if (m_timestampMode)
        pair.second = m_device->createRenderQuery(TimestampQuery);
}

void GpuProfiler::beginFrame()
{
    ++m_frame;
    // After a request in frame 100, frames 101 to 105 are active and 106 is not. Counting starts
    // at FirstFrame so that the initial 0 in m_lastRequestFrame does not pass for a recent
    // request.
    m_active = m_lastRequestFrame + ActiveFrames >= m_frame;
    if (!m_active)
        return;
    m_depth = 0;
    m_unrecorded = 0;
    m_nextOrder = 0;
    m_slot = (m_slot + 1) % GpuProfilerSection::NumSlots;
    for (GpuProfilerSection& section : m_sections) {
        section.totalTime = 0;
        section.childTime = 0;
        section.parent = NoParent;
        section.depth = 0;
        section.order = 0;
        section.callCount[m_slot] = 0;
        for (std::vector<GpuProfilerSection::QueryPair>& list : section.queries)
            for (GpuProfilerSection::QueryPair& pair : list)
                createQueries(pair);
    }
}

void GpuProfiler::beginSection(uint32_t index)
{
    if (!m_active || index >= NumSections)
        return;
    // Entry 0 is taken, so 127 levels fit. Deeper begins are only counted, so that endSection can
    // pair them off before it pops a recorded one.
    if (m_depth + 1 >= StackSize) {
        ++m_unrecorded;
        return;
    }
    GpuProfilerSection& section = m_sections[index];
    section.parent = m_stack[m_depth];
    section.depth = m_depth;
    m_stack[++m_depth] = index;
    uint32_t& count = section.callCount[m_slot];
    if (count == 0)
        section.order = ++m_nextOrder;
    std::vector<GpuProfilerSection::QueryPair>& list = section.queries[m_slot];
    // A list grows to the most calls seen in its slot, and its pairs are reused in later frames.
    if (list.size() <= count) {
        list.emplace_back();
        createQueries(list.back());
    }
    const GpuProfilerSection::QueryPair& pair = list[count++];
    ICommandBuffer* commands = m_device != nullptr ? m_device->getMainCommandBuffer() : nullptr;
    if (commands == nullptr || !pair.first)
        return;
    // A time stamp is written where its query ends.
    if (m_timestampMode)
        commands->endQuery(pair.first.get());
    else if (section.depth == 1)
        commands->beginQuery(pair.first.get());
}

void GpuProfiler::endSection(uint32_t index)
{
    if (!m_active || index >= NumSections)
        return;
    if (m_unrecorded > 0) {
        --m_unrecorded;
        return;
    }
    if (m_depth == 0)
        return;
    --m_depth;
    const GpuProfilerSection& section = m_sections[index];
    const uint32_t count = section.callCount[m_slot];
    if (count == 0 || count > section.queries[m_slot].size())
        return;
    // The latest call's pair is taken as the open one, so a section must be ended before it is
    // begun again.
    const GpuProfilerSection::QueryPair& pair = section.queries[m_slot][count - 1];
    ICommandBuffer* commands = m_device != nullptr ? m_device->getMainCommandBuffer() : nullptr;
    if (commands == nullptr || !pair.first)
        return;
    if (m_timestampMode) {
        if (pair.second)
            commands->endQuery(pair.second.get());
    } else if (section.depth == 1) {
        // Mirrors beginSection: elapsed-time queries run just at depth 1, so that two of them do
        // not nest.
        commands->endQuery(pair.first.get());
    }
}

uint32_t GpuProfiler::readTime(const GpuProfilerSection& section, const GpuProfilerSection::QueryPair& pair)
{
    if (m_device == nullptr || !pair.first)
        return 0;
    uint64_t begin = 0;
    if (m_timestampMode) {
        uint64_t end = 0;
        if (!pair.second || !m_device->getQueryResult(pair.first.get(), true, begin) ||
            !m_device->getQueryResult(pair.second.get(), true, end))
            return 0;
        // The subtraction is done in 64 bits, so just the difference has to fit 32: stamps 5000
        // and 5800 give 800.
        return static_cast<uint32_t>(end - begin);
    }
    if (section.depth != 1 || !m_device->getQueryResult(pair.first.get(), true, begin))
        return 0;
    return static_cast<uint32_t>(begin);
}

void GpuProfiler::endFrame()
{
    if (!m_active)
        return;
    // Two frames old: its queries have completed.
    const uint32_t readSlot = (m_slot + 1) % GpuProfilerSection::NumSlots;
    uint32_t frameSum = 0;
    for (GpuProfilerSection& section : m_sections) {
        const uint32_t calls = std::min<uint32_t>(section.callCount[readSlot],
                                                  static_cast<uint32_t>(section.queries[readSlot].size()));
        for (uint32_t i = 0; i < calls; ++i) {
            const uint32_t time = readTime(section, section.queries[readSlot][i]);
            section.totalTime += time;
            // NoParent is one past the last section and must not index the array.
            if (section.parent != NoParent)
                m_sections[section.parent].childTime += time;
        }
        if (section.depth == 0)
            frameSum += section.totalTime;
    }
    m_labelsText.clear();
    m_valuesText.clear();
    // Sorting by first begin puts a parent's line above those of its children.
    std::stable_sort(m_displayOrder, m_displayOrder + NumSections,
                     [this](uint32_t a, uint32_t b) { return m_sections[a].order < m_sections[b].order; });
    for (uint32_t index : m_displayOrder) {
        const GpuProfilerSection& section = m_sections[index];
        const uint32_t calls = section.callCount[readSlot];
        if (calls == 0)
            continue;
        m_labelsText.append(2 * static_cast<size_t>(section.depth), ' ');
        m_labelsText += section.label;
        m_labelsText += '\n';
        // Children can outweigh their parent, as with elapsed times, where depth 0 reads as 0; the
        // check keeps the unsigned difference from wrapping.
        const uint32_t self = section.childTime > section.totalTime ? 0 : section.totalTime - section.childTime;
        double percent = 0.0;
        if (section.depth > 0)
            percent = section.parent == NoParent ? 0.0 : share(section.totalTime, m_sections[section.parent].totalTime);
        else
            percent = share(section.totalTime, frameSum);
        StringUtil::appendFormat(m_valuesText, ProfilerText::LineLength, "%5u %8u %8u   %3.0f\n", calls,
                                 section.totalTime, self, percent);
    }
}

const std::string& GpuProfiler::getLabelsText()
{
    m_lastRequestFrame = m_frame;
    return m_labelsText;
}

const std::string& GpuProfiler::getValuesText()
{
    m_lastRequestFrame = m_frame;
    return m_valuesText;
}
