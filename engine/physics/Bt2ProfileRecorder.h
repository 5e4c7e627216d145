#pragma once

#include "base/thread/Mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// Bullet's step zones as a call tree: the library is built without its own profiler, but its
// zones reach the enter and leave hooks installed here. Only the thread inside a step records
// (a main-thread ray test opens zones of its own); the tree is reset at every step, as the
// library's profiler resets, and read between steps under the mutex.
class Bt2ProfileRecorder
{
public:
    using Clock = std::chrono::steady_clock;

    struct Node
    {
        // Bullet's zone names are literals: a child is found by its pointer, as the library does.
        const char* name = "Root";
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        uint32_t calls = 0;
        uint32_t recursion = 0;
        double totalMs = 0.0;
        Clock::time_point start;
    };

    // The walk the statistics page takes: a current node and a cursor over its children.
    class Iterator
    {
    public:
        explicit Iterator(const Node& root) : m_parent(&root) {}
        void first() { m_child = 0; }
        void next() { ++m_child; }
        bool isDone() const { return m_child >= m_parent->children.size(); }
        bool isRoot() const { return m_parent->parent == nullptr; }
        // Stays put for an index past the end.
        void enterChild(uint32_t index);
        void enterParent();
        const Node& getCurrentParent() const { return *m_parent; }
        const Node& getCurrentChild() const { return *m_parent->children[m_child]; }

    private:
        const Node* m_parent;
        size_t m_child = 0;
    };

    static Bt2ProfileRecorder& getInstance();
    // Sets Bullet's hooks, the first time only.
    static void install();

    // On the thread about to step: resets the tree and records this thread's zones until
    // endStep. A second thread stepping at the same time records nothing.
    void beginStep();
    void endStep();

    void enterZone(const char* name);
    void leaveZone();

    // Held while reading the tree.
    Mutex& getMutex() { return m_mutex; }
    const Node& getRoot() const { return m_root; }
    double getTimeSinceReset() const;

private:
    Bt2ProfileRecorder() = default;
    ~Bt2ProfileRecorder() = delete;
    static void resetNode(Node& node);

    Mutex m_mutex;
    std::atomic<bool> m_claimed{false};
    Node m_root;
    Node* m_current = &m_root;
    Clock::time_point m_resetTime = Clock::now();
};
