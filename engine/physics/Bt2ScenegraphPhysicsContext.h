#pragma once

#include "base/thread/Mutex.h"

#include <atomic>
#include <cstddef>
#include <unordered_set>
#include <vector>

class Bt2PhysicsRBObject;
class DebugRenderer;
class IContactReport;
class PhysicsObject;
class IJointBreakReport;
class ITriggerReport;
class IWakeUpReport;
class RawTransformGroup;

// The scene graph's physics context. For now it records the nodes it is given and the
// bodies that wait for an update; it builds no bodies and steps nothing. Its records are
// locked because nodes of an abandoned streamed load die on the streaming thread.
class Bt2ScenegraphPhysicsContext
{
public:
    Bt2ScenegraphPhysicsContext() = default;
    Bt2ScenegraphPhysicsContext(const Bt2ScenegraphPhysicsContext&) = delete;
    Bt2ScenegraphPhysicsContext& operator=(const Bt2ScenegraphPhysicsContext&) = delete;

    // Queued while the context defers (a step runs), else added at once; nodes already
    // added or queued are skipped.
    void addToPhysics(RawTransformGroup* node);
    void addNode(RawTransformGroup* node);
    // Forgets the node wherever it is recorded.
    void removeFromPhysics(RawTransformGroup* node);

    // A body whose settings changed; recorded once until it is taken off again.
    void queueBodyUpdate(Bt2PhysicsRBObject* body);
    void unqueueBodyUpdate(Bt2PhysicsRBObject* body);

    // Set while a simulation step runs; clearing it adds the queued nodes in order.
    void setDeferring(bool deferring);
    bool isDeferring() const { return m_deferring.load(std::memory_order_acquire); }

    // The report listeners, asked in the order added; not owned. The joint-break listener is
    // one, replaced by the next.
    void addTriggerReport(ITriggerReport* report);
    void addWakeUpReport(IWakeUpReport* report);
    void addContactReport(IContactReport* report);
    void setJointBreakReport(IJointBreakReport* report);
    std::vector<ITriggerReport*> getTriggerReports() const;
    std::vector<IWakeUpReport*> getWakeUpReports() const;
    std::vector<IContactReport*> getContactReports() const;
    IJointBreakReport* getJointBreakReport() const;

    // Wake-up reports of a node's rigid body: its WAKE_UP_REPORTS bit; nothing for a body
    // that is no rigid body. The body is the node's physics object (this layer is below the
    // scene graph and cannot ask the node).
    void setWakeUpReportEnabled(PhysicsObject* body, bool enabled);
    // No step reports contacts yet, so there is nothing to switch.
    void setContactReportEnabled(PhysicsObject* /*body*/, bool /*enabled*/, float /*forceThreshold*/) {}
    // Not owned; the context draws nothing into it yet.
    void setDebugRenderer(DebugRenderer* renderer) { m_debugRenderer = renderer; }
    DebugRenderer* getDebugRenderer() const { return m_debugRenderer; }
    // The debug-drawing key: there is no physics debug drawing on this platform.
    void toggleDebugRendering() {}

    // Whether a physics step may run beside the frame's rendering; the console command of the
    // same name binds the flag itself.
    bool isParallelRenderingAndPhysics() const { return m_parallelRenderingAndPhysics; }
    void setParallelRenderingAndPhysics(bool parallel) { m_parallelRenderingAndPhysics = parallel; }
    bool* getParallelRenderingAndPhysicsFlag() { return &m_parallelRenderingAndPhysics; }

    bool isAdded(const RawTransformGroup* node) const;
    bool isQueued(const RawTransformGroup* node) const;
    size_t getNumAddedNodes() const;
    std::vector<Bt2PhysicsRBObject*> getPendingBodyUpdates() const;

private:
    void addNodeLocked(RawTransformGroup* node);

    std::unordered_set<const RawTransformGroup*> m_addedNodes;
    std::vector<RawTransformGroup*> m_queuedNodes;
    std::vector<Bt2PhysicsRBObject*> m_pendingBodyUpdates;
    std::vector<ITriggerReport*> m_triggerReports;
    std::vector<IWakeUpReport*> m_wakeUpReports;
    std::vector<IContactReport*> m_contactReports;
    IJointBreakReport* m_jointBreakReport = nullptr;
    DebugRenderer* m_debugRenderer = nullptr;
    std::atomic<bool> m_deferring{false};
    bool m_parallelRenderingAndPhysics = false;
    mutable Mutex m_mutex;
};
