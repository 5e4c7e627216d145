#pragma once

#include "engine/scene/Geometry.h"

#include <vector>

// The base of geometries whose data changes on the CPU; shapes listen for changes of
// their bounding volume.
class DynamicGeometry : public Geometry
{
public:
    class BoundingVolumeDirtyListener
    {
    public:
        virtual ~BoundingVolumeDirtyListener() = default;
        virtual void onBoundingVolumeDirty(DynamicGeometry* geometry) = 0;
    };

    DynamicGeometry(const char* name, bool registered);

    // A listener added twice is told twice.
    void addBoundingVolumeDirtyListener(BoundingVolumeDirtyListener* listener);
    // Removes the first entry equal to it, if any.
    void removeBoundingVolumeDirtyListener(BoundingVolumeDirtyListener* listener);
    uint32_t getNumBoundingVolumeDirtyListeners() const { return static_cast<uint32_t>(m_listeners.size()); }
    // Tells every listener in list order; subclasses call it after changing their volume.
    void notifyBoundingVolumeDirty();

private:
    std::vector<BoundingVolumeDirtyListener*> m_listeners;
};
