/*
 * Feeds Bullet's profile zones into a call tree for the one thread that is inside a step. The two
 * hooks test a thread-local flag, so zones opened by other threads never touch the tree. beginStep
 * claims the recorder and raises that flag, enterZone and leaveZone move m_current down and up
 * under the mutex, and endStep lowers the flag before it gives the claim back.
 */
#include "engine/physics/Bt2ProfileRecorder.h"

#include <LinearMath/btQuickprof.h>

#include <mutex>
#include <new>

namespace
{
thread_local bool t_recording = false;

double millisecondsBetween(Bt2ProfileRecorder::Clock::time_point from, Bt2ProfileRecorder::Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void enterHook(const char* name)
{
    if (t_recording)
        Bt2ProfileRecorder::getInstance().enterZone(name);
}

void leaveHook()
{
    if (t_recording)
        Bt2ProfileRecorder::getInstance().leaveZone();
}
} // namespace

void Bt2ProfileRecorder::Iterator::enterChild(uint32_t index)
{
    if (index < m_parent->children.size())
        m_parent = m_parent->children[index].get();
    m_child = 0;
}

void Bt2ProfileRecorder::Iterator::enterParent()
{
    if (m_parent->parent != nullptr)
        m_parent = m_parent->parent;
    m_child = 0;
}

Bt2ProfileRecorder& Bt2ProfileRecorder::getInstance()
{
    // Never destroyed: a physics thread may still leave a zone while statics go.
    alignas(Bt2ProfileRecorder) static unsigned char storage[sizeof(Bt2ProfileRecorder)];
    // The destructor is deleted, so the object cannot be a plain static; placement new into static
    // storage asks for no destructor.
    static Bt2ProfileRecorder* instance = new (storage) Bt2ProfileRecorder();
    return *instance;
}

void Bt2ProfileRecorder::install()
{
    // Once: a later context's construction must not write what a running step reads.
    static const bool installed = [] {
        btSetCustomEnterProfileZoneFunc(&enterHook);
        btSetCustomLeaveProfileZoneFunc(&leaveHook);
        return true;
    }();
    (void)installed;
}

void Bt2ProfileRecorder::resetNode(Node& node)
{
    node.calls = 0;
    node.recursion = 0;
    node.totalMs = 0.0;
    for (const auto& child : node.children)
        resetNode(*child);
}

void Bt2ProfileRecorder::beginStep()
{
    // A thread that loses the claim returns with its flag still false, so its hooks stay silent
    // and its endStep does nothing.
    bool expected = false;
    if (!m_claimed.compare_exchange_strong(expected, true, std::memory_order_acquire))
        return;
    std::lock_guard<Mutex> lock(m_mutex);
    // The nodes stay, with zero counts, as the library's profiler keeps them.
    resetNode(m_root);
    m_current = &m_root;
    m_root.calls = 1;
    m_resetTime = Clock::now();
    t_recording = true;
}

void Bt2ProfileRecorder::endStep()
{
    if (!t_recording)
        return;
    {
        std::lock_guard<Mutex> lock(m_mutex);
        // A zone left open does not carry into the next step.
        m_current = &m_root;
    }
    t_recording = false;
    m_claimed.store(false, std::memory_order_release);
}

void Bt2ProfileRecorder::enterZone(const char* name)
{
    std::lock_guard<Mutex> lock(m_mutex);
    Node* node = m_current;
    // A zone that directly enters itself stays on its node. Entering it twice gives calls 2 and
    // recursion 2; the clock starts at the first enter, and the second leave, at recursion 0, adds
    // the time and moves up to the parent.
    if (name != node->name) {
        Node* found = nullptr;
        for (const auto& child : node->children)
            if (child->name == name) {
                found = child.get();
                break;
            }
        if (found == nullptr) {
            node->children.push_back(std::make_unique<Node>());
            found = node->children.back().get();
            found->name = name;
            found->parent = node;
        }
        node = found;
    }
    m_current = node;
    ++node->calls;
    if (node->recursion++ == 0)
        node->start = Clock::now();
}

void Bt2ProfileRecorder::leaveZone()
{
    std::lock_guard<Mutex> lock(m_mutex);
    Node* node = m_current;
    // More leaves than enters: the root stays.
    if (node->parent == nullptr)
        return;
    if (--node->recursion == 0) {
        node->totalMs += millisecondsBetween(node->start, Clock::now());
        m_current = node->parent;
    }
}

double Bt2ProfileRecorder::getTimeSinceReset() const
{
    return millisecondsBetween(m_resetTime, Clock::now());
}
