#pragma once

#include "base/math/Vector3.h"
#include "base/thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class Bt2World;

// The process-wide physics configuration: gravity, fixed step, sub-step limit and log
// switches. It prints the start-up banner, builds and destroys the Bullet worlds and keeps
// the narrow-phase time of each object pair of the last fetched step.
class Bt2PhysicsContextManager
{
public:
    // The engine's subclasses of Bullet's classes; defined where Bullet is included.
    class CollisionConfiguration;
    class Bt2CollisionDispatcher;
    class Bt2CollisionPairCallback;
    class Bt2PairCache;
    class Bt2Broadphase;

    static constexpr int VersionMajor = 5;
    static constexpr int VersionMinor = 9;
    static constexpr int VersionPatch = 5;

    static Bt2PhysicsContextManager& getInstance();

    // Thread count, log mask and banner. Always true.
    bool init();
    void shutdown();
    bool isInitialized() const { return m_logMask != nullptr; }
    // All levels before init.
    uint32_t getLogMask() const { return m_logMask != nullptr ? *m_logMask : ~0u; }

    // 1 for one or two processors, else 2.
    static uint32_t threadCountFor(int32_t processors);
    uint32_t getThreadCount() const { return m_threadCount; }

    const Vector3& getGravity() const { return m_gravity; }
    float getFixedTimeStep() const { return m_fixedTimeStep; }
    uint32_t getMaxSubSteps() const { return m_maxSubSteps; }
    // Read by init.
    void setInfoMessagesEnabled(bool enabled) { m_infoMessages = enabled; }
    void setWarningsEnabled(bool enabled) { m_warnings = enabled; }

    // Both out-parameters are owned by the caller, who hands them back to destroyWorld.
    bool createWorld(Bt2World*& world, CollisionConfiguration*& configuration);
    // A null world deletes nothing, not even the configuration.
    void destroyWorld(Bt2World* world, CollisionConfiguration* configuration);

    // Narrow-phase time per pair of collision objects (Bullet's, held as plain addresses):
    // the stepping thread fills the step map, endStepTiming hands it over, publishTimings
    // (main thread, after the step was fetched) makes it readable. Bullet's step zones are
    // recorded only while it is on, as only the statistics page reads them.
    void setPairTimingEnabled(bool enabled);
    void beginStepTiming();
    void endStepTiming();
    void publishTimings();
    bool isStepTimingEnabled() const { return m_stepTimingEnabled; }
    // From the near callback, on the stepping thread.
    void addPairTime(const void* objectA, const void* objectB, float time);
    uint32_t getPairTimingCount() const { return static_cast<uint32_t>(m_publishedTimings.size()); }
    // In key order; 0 and two nulls past the end.
    float getPairTiming(uint32_t index, const void*& objectA, const void*& objectB) const;

private:
    using PairKey = std::pair<const void*, const void*>;
    using PairTimings = std::map<PairKey, float>;

    Bt2PhysicsContextManager() = default;
    ~Bt2PhysicsContextManager() = delete;

    std::unique_ptr<uint32_t> m_logMask;
    Vector3 m_gravity{0.0f, -9.81f, 0.0f};
    // The float nearest 0.016666, not 1/60.
    float m_fixedTimeStep = 0.016666f;
    uint32_t m_maxSubSteps = 3;
    uint32_t m_threadCount = 1;
    bool m_infoMessages = true;
    bool m_warnings = true;

    // Set by the main thread, read by the stepping thread at the start of a step.
    std::atomic<bool> m_pairTimingRequested{false};
    bool m_stepTimingEnabled = false;
    PairTimings m_stepTimings;
    PairTimings m_accumulatedTimings;
    PairTimings m_publishedTimings;
    Mutex m_timingMutex;
};
