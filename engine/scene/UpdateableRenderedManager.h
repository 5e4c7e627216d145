#pragma once

#include "engine/scene/UpdateableRendered.h"

#include <cstdint>
#include <vector>

// The global list of objects updated once per rendered frame. Main thread only.
class UpdateableRenderedManager
{
public:
    static UpdateableRenderedManager& getInstance();

    void add(UpdateableRendered* object) { m_objects.push_back(object); }
    // The first occurrence gives way to the last element; nothing when absent.
    void remove(UpdateableRendered* object);
    // By index, re-reading the length after each call: an object may add or remove others.
    void updateAll(RenderContext* view, RenderStats* renderContext, float time);

    uint32_t getNumObjects() const { return static_cast<uint32_t>(m_objects.size()); }

private:
    UpdateableRenderedManager() = default;

    std::vector<UpdateableRendered*> m_objects;
};
