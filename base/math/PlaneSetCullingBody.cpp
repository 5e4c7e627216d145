/*
 * Fills the fixed plane array that the inline culling tests walk up to m_numPlanes.
 */
#include "base/math/PlaneSetCullingBody.h"

#include "base/log/LogManager.h"

bool PlaneSetCullingBody::setPlanes(const Plane* planes, uint32_t count)
{
    // Checked before anything is copied, so a refused call keeps the old planes. A null array with
    // count 0 is accepted and empties the body, which then accepts everything.
    if (count > MaxPlanes || (planes == nullptr && count != 0)) {
        LogManager::getInstance().printError("Error: A plane-set culling body takes at most %u planes (got %u%s).\n",
                                             MaxPlanes, count, planes == nullptr ? ", no array" : "");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_planes[i] = planes[i];
    m_numPlanes = count;
    return true;
}

bool PlaneSetCullingBody::addPlane(const Plane& plane)
{
    if (m_numPlanes >= MaxPlanes) {
        LogManager::getInstance().printError("Error: A plane-set culling body takes at most %u planes.\n", MaxPlanes);
        return false;
    }
    m_planes[m_numPlanes++] = plane;
    return true;
}
