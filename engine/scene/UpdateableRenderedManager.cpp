/*
 * Keeps one process-wide list of raw pointers and calls the listed objects in turn with the
 * caller's frame arguments. The list never deletes an object, so whoever adds one must remove it
 * before destroying it.
 */
#include "engine/scene/UpdateableRenderedManager.h"

#include <algorithm>

UpdateableRenderedManager& UpdateableRenderedManager::getInstance()
{
    static UpdateableRenderedManager instance;
    return instance;
}

void UpdateableRenderedManager::remove(UpdateableRendered* object)
{
    const auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it == m_objects.end())
        return;
    *it = m_objects.back();
    m_objects.pop_back();
}

void UpdateableRenderedManager::updateAll(RenderContext* view, RenderStats* renderContext, float time)
{
    for (size_t i = 0; i < m_objects.size(); ++i)
        m_objects[i]->updateRendered(view, renderContext, time);
}
