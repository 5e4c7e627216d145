#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include "engine/physics/PhysicsObject.h"

#include <algorithm>
#include <mutex>

namespace
{
template <typename T> bool eraseFirst(std::vector<T*>& list, const T* item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

template <typename T> bool contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

void Bt2ScenegraphPhysicsContext::addToPhysics(RawTransformGroup* node)
{
    if (node == nullptr)
        return;
    std::lock_guard<Mutex> lock(m_mutex);
    if (!m_deferring) {
        addNodeLocked(node);
        return;
    }
    if (m_addedNodes.count(node) == 0 && !contains(m_queuedNodes, node))
        m_queuedNodes.push_back(node);
}

void Bt2ScenegraphPhysicsContext::addNode(RawTransformGroup* node)
{
    if (node == nullptr)
        return;
    std::lock_guard<Mutex> lock(m_mutex);
    addNodeLocked(node);
}

void Bt2ScenegraphPhysicsContext::addNodeLocked(RawTransformGroup* node) { m_addedNodes.insert(node); }

void Bt2ScenegraphPhysicsContext::removeFromPhysics(RawTransformGroup* node)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_addedNodes.erase(node);
    eraseFirst(m_queuedNodes, node);
}

void Bt2ScenegraphPhysicsContext::queueBodyUpdate(Bt2PhysicsRBObject* body)
{
    std::lock_guard<Mutex> lock(m_mutex);
    if (!contains(m_pendingBodyUpdates, body))
        m_pendingBodyUpdates.push_back(body);
}

void Bt2ScenegraphPhysicsContext::unqueueBodyUpdate(Bt2PhysicsRBObject* body)
{
    std::lock_guard<Mutex> lock(m_mutex);
    eraseFirst(m_pendingBodyUpdates, body);
}

void Bt2ScenegraphPhysicsContext::setDeferring(bool deferring)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_deferring.store(deferring, std::memory_order_release);
    if (deferring)
        return;
    for (RawTransformGroup* node : m_queuedNodes)
        addNodeLocked(node);
    m_queuedNodes.clear();
}

bool Bt2ScenegraphPhysicsContext::isAdded(const RawTransformGroup* node) const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_addedNodes.count(node) != 0;
}

bool Bt2ScenegraphPhysicsContext::isQueued(const RawTransformGroup* node) const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return contains(m_queuedNodes, node);
}

size_t Bt2ScenegraphPhysicsContext::getNumAddedNodes() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_addedNodes.size();
}

std::vector<Bt2PhysicsRBObject*> Bt2ScenegraphPhysicsContext::getPendingBodyUpdates() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_pendingBodyUpdates;
}

void Bt2ScenegraphPhysicsContext::addTriggerReport(ITriggerReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_triggerReports.push_back(report);
}

void Bt2ScenegraphPhysicsContext::addWakeUpReport(IWakeUpReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_wakeUpReports.push_back(report);
}

void Bt2ScenegraphPhysicsContext::addContactReport(IContactReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_contactReports.push_back(report);
}

void Bt2ScenegraphPhysicsContext::setJointBreakReport(IJointBreakReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_jointBreakReport = report;
}

std::vector<ITriggerReport*> Bt2ScenegraphPhysicsContext::getTriggerReports() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_triggerReports;
}

std::vector<IWakeUpReport*> Bt2ScenegraphPhysicsContext::getWakeUpReports() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_wakeUpReports;
}

std::vector<IContactReport*> Bt2ScenegraphPhysicsContext::getContactReports() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_contactReports;
}

IJointBreakReport* Bt2ScenegraphPhysicsContext::getJointBreakReport() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_jointBreakReport;
}

void Bt2ScenegraphPhysicsContext::setWakeUpReportEnabled(PhysicsObject* body, bool enabled)
{
    if (body == nullptr || !body->isRigidBody())
        return;
    const uint32_t flags = body->getFlags();
    body->setFlags(enabled ? flags | PhysicsObject::WAKE_UP_REPORTS : flags & ~PhysicsObject::WAKE_UP_REPORTS);
}
