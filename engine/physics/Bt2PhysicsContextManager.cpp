/*
 * Assembles and tears down Bullet worlds, fixes the thread count and log mask at start-up, and
 * carries pair timings from the stepping thread to their readers. Timings pass through three maps:
 * one filled during a step, one that takes it over under the lock when the step ends, and one that
 * publishTimings fills under the same lock and that is then read without it. The order per step is
 * therefore beginStepTiming, addPairTime, endStepTiming, publishTimings. The parts created for a
 * world stay allocated until destroyWorld gets that world and its configuration back.
 */
#include "engine/physics/Bt2PhysicsContextManager.h"

#include "base/log/LogManager.h"
#include "base/os/SystemUtil.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2ProfileRecorder.h"

#include <cstdio>
#include <mutex>
#include <new>

Bt2PhysicsContextManager& Bt2PhysicsContextManager::getInstance()
{
    // Never destroyed: nodes deleted by static owners during exit may still reach it.
    alignas(Bt2PhysicsContextManager) static unsigned char storage[sizeof(Bt2PhysicsContextManager)];
    // The static pointer makes the construction run once, even with several threads arriving
    // together, and placement new registers no destructor for exit.
    static Bt2PhysicsContextManager* instance = new (storage) Bt2PhysicsContextManager();
    return *instance;
}

uint32_t Bt2PhysicsContextManager::threadCountFor(int32_t processors)
{
    // The count is clamped to 1..2: 8 processors give 7 and then 2, while a reported 0 gives -1
    // and then 1.
    const int32_t count = processors - 1;
    return count < 1 ? 1u : count > 2 ? 2u : static_cast<uint32_t>(count);
}

bool Bt2PhysicsContextManager::init()
{
    m_threadCount = threadCountFor(SystemUtil::getNumProcessors());
    uint32_t mask = ~0u;
    if (!m_infoMessages)
        mask &= ~(1u << 2);
    if (!m_warnings)
        mask &= ~(1u << 1);
    // The allocation doubles as the initialised mark that shutdown clears. The switches are folded
    // in here, so changing them later has no effect until init runs again.
    m_logMask = std::make_unique<uint32_t>(mask);

    char version[32];
    std::snprintf(version, sizeof(version), "%d.%d.%d", VersionMajor, VersionMinor, VersionPatch);
    LogManager& log = LogManager::getInstance();
    log.printInfo("Physics System\n");
    log.printInfo("  Version: %s\n", version);
    log.printInfo("  Thread(s): %u\n", m_threadCount);
    return true;
}

void Bt2PhysicsContextManager::shutdown() { m_logMask.reset(); }

btDefaultCollisionConstructionInfo Bt2PhysicsContextManager::CollisionConfiguration::makeConstructionInfo()
{
    btDefaultCollisionConstructionInfo info;
    // With null pools Bullet's configuration allocates its own, using the sizes below.
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 64;
    info.m_useEpaPenetrationAlgorithm = 1;
    return info;
}

bool Bt2PhysicsContextManager::createWorld(Bt2World*& world, CollisionConfiguration*& configuration)
{
    configuration = new CollisionConfiguration(CollisionConfiguration::makeConstructionInfo());
    auto* dispatcher = new Bt2CollisionDispatcher(configuration);
    auto* pairCache = new Bt2PairCache();
    auto* broadphase = new Bt2Broadphase(pairCache);
    auto* solver = new Bt2Solver();
    world = new Bt2World(dispatcher, broadphase, solver, configuration);
    // The solver needs the world's vehicle solvers, which exist only once the world does, hence
    // this second step.
    solver->setWorld(world, &world->getVehicleSolvers());
    world->setGravity(btVector3(m_gravity.x, m_gravity.y, m_gravity.z));
    // Only the active objects' bounding boxes are refreshed each step.
    world->setForceUpdateAllAabbs(false);
    return true;
}

void Bt2PhysicsContextManager::destroyWorld(Bt2World* world, CollisionConfiguration* configuration)
{
    if (world == nullptr)
        return;
    btConstraintSolver* solver =
        world->getWorldType() == BT_DISCRETE_DYNAMICS_WORLD ? world->getConstraintSolver() : nullptr;
    btDispatcher* dispatcher = world->getDispatcher();
    btBroadphaseInterface* broadphase = world->getBroadphase();
    // The world goes first, because its destructor still takes leftover objects out of the
    // broadphase through the dispatcher. The configuration goes last, as it owns the pools the
    // dispatcher allocates from.
    delete world;
    delete solver;
    // The broadphase was built over the pair cache, which it does not own.
    btOverlappingPairCache* pairCache = broadphase->getOverlappingPairCache();
    delete broadphase;
    delete pairCache;
    delete dispatcher;
    delete configuration;
}

void Bt2PhysicsContextManager::setPairTimingEnabled(bool enabled)
{
    m_publishedTimings.clear();
    m_pairTimingRequested = enabled;
}

void Bt2PhysicsContextManager::beginStepTiming()
{
    // A step opens thousands of zones (one per floor triangle a body touches), each timed
    // twice under the recorder's lock: not worth it while no page reads them.
    if (m_pairTimingRequested)
        Bt2ProfileRecorder::getInstance().beginStep();
    m_stepTimings.clear();
    // Latched for the step, so a switch flipped while it runs does not change what
    // isStepTimingEnabled answers.
    m_stepTimingEnabled = m_pairTimingRequested;
}

void Bt2PhysicsContextManager::endStepTiming()
{
    Bt2ProfileRecorder::getInstance().endStep();
    std::lock_guard<Mutex> lock(m_timingMutex);
    // Assigned, not added: of several steps between two publishes the last one counts.
    m_accumulatedTimings = m_stepTimings;
}

void Bt2PhysicsContextManager::publishTimings()
{
    std::lock_guard<Mutex> lock(m_timingMutex);
    m_publishedTimings = m_accumulatedTimings;
    m_accumulatedTimings.clear();
}

void Bt2PhysicsContextManager::addPairTime(const void* objectA, const void* objectB, float time)
{
    // Ordering by address gives (A, B) and (B, A) one key, so their times add up in one entry.
    const PairKey key = objectA < objectB ? PairKey(objectA, objectB) : PairKey(objectB, objectA);
    m_stepTimings[key] += time;
}

float Bt2PhysicsContextManager::getPairTiming(uint32_t index, const void*& objectA, const void*& objectB) const
{
    objectA = objectB = nullptr;
    if (index >= m_publishedTimings.size())
        return 0.0f;
    auto it = m_publishedTimings.begin();
    // Map iterators advance one by one, so the cost grows with the index.
    std::advance(it, index);
    objectA = it->first.first;
    objectB = it->first.second;
    return it->second;
}
