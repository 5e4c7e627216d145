/*
 * Keeps a plain list of listeners, not owned, and calls them in the order they were added when a
 * subclass reports a changed bounding volume.
 */
#include "engine/scene/DynamicGeometry.h"

#include <algorithm>

DynamicGeometry::DynamicGeometry(const char* name, bool registered) : Geometry(name, registered)
{
    addKindFlags(KindDynamic);
}

void DynamicGeometry::addBoundingVolumeDirtyListener(BoundingVolumeDirtyListener* listener)
{
    m_listeners.push_back(listener);
}

void DynamicGeometry::removeBoundingVolumeDirtyListener(BoundingVolumeDirtyListener* listener)
{
    // One call undoes one add; a listener added twice is still told once afterwards.
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

void DynamicGeometry::notifyBoundingVolumeDirty()
{
    // By index: a listener may add another while being told.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->onBoundingVolumeDirty(this);
}
