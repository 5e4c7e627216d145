/*
 * Builds text snapshots of a Bullet world for display: body, pair and island counts, the names of
 * awake bodies, timed pairs, and a profiler tree laid out in parallel columns. update does the
 * gathering, and only when the drawn flag is set; it clears that flag at its end, so data is
 * refreshed at most once per setting. Names are collected first, because the pair list looks them
 * up by object address. The profiler part walks the shared recorder recursively under its mutex.
 * Results reach the members at the end of a pass, and only then is the data marked ready.
 */
#include "engine/physics/Bt2PhysicsStats.h"

#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"
#include "engine/geometry/TriangleSet.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "engine/physics/IPhysicsNode.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace
{
constexpr size_t MaxLine = StringUtil::MaxFormattedLength;

// A body that merely wants to deactivate still counts as awake; just the sleeping and the disabled
// states are resting.
bool isResting(const btCollisionObject& object)
{
    const int state = object.getActivationState();
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

// Static and kinematic objects are never awake here, whatever their activation state.
bool isAwakeDynamic(const btCollisionObject& object)
{
    const int flags = object.getCollisionFlags();
    return (flags & (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) == 0 &&
           !isResting(object);
}

// Truncated toward zero; a root time of over half an hour in microseconds stays in range.
int32_t truncated(double value)
{
    // The clamp comes before the cast, since converting a double outside the int32_t range is
    // undefined. In microseconds the limit is reached after about 2147 seconds; later values stay
    // at it.
    constexpr double Limit = 2147483647.0;
    return static_cast<int32_t>(std::fmax(-Limit, std::fmin(Limit, value)));
}

// Adding 0.5 before truncating rounds positive shares to the nearest whole: 2 of 3 gives 67.17 and
// so 67. A zero whole yields 0 instead of a division by zero.
int32_t percent(double part, double whole)
{
    return whole == 0.0 ? 0 : truncated(part * 100.0 / whole + 0.5);
}

// The pairs whose algorithm reports a manifold, empty or not.
uint32_t countNearPairs(btCollisionWorld& world)
{
    btOverlappingPairCache* cache = world.getBroadphase()->getOverlappingPairCache();
    btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    btManifoldArray manifolds;
    uint32_t near = 0;
    for (int i = 0; i < pairs.size(); ++i) {
        if (pairs[i].m_algorithm == nullptr)
            continue;
        // The call appends to the array, so it must be empty again before the next pair, or that
        // pair would be counted for its predecessor's manifolds. resize(0) keeps the storage for
        // reuse. An algorithm with several manifolds still adds one pair.
        pairs[i].m_algorithm->getAllContactManifolds(manifolds);
        if (manifolds.size() > 0) {
            ++near;
            manifolds.resize(0);
        }
    }
    return near;
}

// Gives, for example, "+crate (24)" for an awake dynamic body whose triangle set has 24 vertices,
// and "-crate (?)" for a resting one with no triangle set. A missing node or node name leaves just
// the sign before the bracket.
std::string bodyName(const btRigidBody& body, const Bt2PhysicsRBObject& object)
{
    std::string name = isAwakeDynamic(body) ? "+" : "-";
    const IPhysicsNode* node = object.getNode();
    if (node != nullptr && node->getNodeName() != nullptr)
        name += node->getNodeName();
    const IPhysicsGeometry* geometry = node != nullptr ? node->getNodeGeometry() : nullptr;
    const TriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
    if (set != nullptr)
        StringUtil::appendFormat(name, MaxLine, " (%u)", set->getNumVertices());
    else
        name += " (?)";
    return name;
}
} // namespace

Bt2PhysicsStats::Bt2PhysicsStats() : m_profileIterator(Bt2ProfileRecorder::getInstance().getRoot()) {}

void Bt2PhysicsStats::setActive(bool active)
{
    m_active = active;
    Bt2PhysicsContextManager::getInstance().setPairTimingEnabled(active);
}

Bt2PhysicsStats::BodyCounts Bt2PhysicsStats::countBodies(const Bt2World& world)
{
    BodyCounts counts;
    // Sets, because bodies that share an island tag make up one island. An island is active as
    // soon as one of its bodies is awake.
    std::set<int> islands;
    std::set<int> awakeIslands;
    const btAlignedObjectArray<btRigidBody*>& bodies = world.getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size(); ++i) {
        const btRigidBody& body = *bodies[i];
        const int flags = body.getCollisionFlags();
        if ((flags & (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) != 0) {
            if ((flags & btCollisionObject::CF_KINEMATIC_OBJECT) != 0)
                ++counts.kinematic;
            // Bodies flagged static are not counted here; they end up in the static count through
            // the subtraction below.
            continue;
        }
        ++counts.dynamic;
        if (!isResting(body)) {
            ++counts.awake;
            awakeIslands.insert(body.getIslandTag());
        }
        islands.insert(body.getIslandTag());
    }
    counts.islands = static_cast<uint32_t>(islands.size());
    counts.awakeIslands = static_cast<uint32_t>(awakeIslands.size());
    // Ghosts and triggers count as static.
    counts.statics = static_cast<uint32_t>(world.getNumCollisionObjects()) - counts.dynamic - counts.kinematic;
    return counts;
}

void Bt2PhysicsStats::update(Bt2World& world)
{
    // Returning before the print request is read keeps that request pending until a pass that
    // really gathers data.
    if (!m_drawn)
        return;
    const bool print = m_printRequested;
    m_printRequested = false;

    const BodyCounts counts = countBodies(world);
    std::string countsText;
    StringUtil::appendFormat(countsText, MaxLine,
                             "Dynamic %u Active %u\nKinematic %u\nStatic %u\nJoints %u\nPairs %u Near %u Islands %u "
                             "Active %u\n",
                             counts.dynamic, counts.awake, counts.kinematic, counts.statics,
                             static_cast<uint32_t>(world.getNumConstraints()),
                             static_cast<uint32_t>(world.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs()),
                             countNearPairs(world), counts.islands, counts.awakeIslands);

    std::map<const void*, std::string> names;
    std::string awakeList;
    const btCollisionObjectArray& objects = world.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        const btCollisionObject* object = objects[i];
        if (names.count(object) != 0)
            continue;
        if (const btRigidBody* body = btRigidBody::upcast(object)) {
            const Bt2PhysicsRBObject* owner = Bt2PhysicsRBObject::findByBody(body);
            // An unowned body gets no name and is missing from the awake list, yet countBodies
            // still includes it.
            if (owner == nullptr)
                continue;
            std::string name = bodyName(*body, *owner);
            if (isAwakeDynamic(*body)) {
                awakeList += name;
                awakeList += '\n';
            }
            names.emplace(object, std::move(name));
        } else if (const btGhostObject* ghost = btGhostObject::upcast(object)) {
            std::string name;
            StringUtil::appendFormat(name, MaxLine, "GHOST(%u) %p",
                                     static_cast<uint32_t>(ghost->getNumOverlappingObjects()),
                                     static_cast<const void*>(object));
            names.emplace(object, std::move(name));
        } else {
            std::string name;
            StringUtil::appendFormat(name, MaxLine, "CO[%u] %p", static_cast<uint32_t>(object->getInternalType()),
                                     static_cast<const void*>(object));
            names.emplace(object, std::move(name));
        }
    }

    std::string pairNames;
    std::string pairTimes;
    const Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    const uint32_t pairCount = manager.getPairTimingCount();
    for (uint32_t k = 0; k < pairCount; ++k) {
        const void* a = nullptr;
        const void* b = nullptr;
        const float time = manager.getPairTiming(k, a, b);
        const auto nameA = names.find(a);
        const auto nameB = names.find(b);
        std::string pair;
        StringUtil::appendFormat(pair, MaxLine, "%s vs %s", nameA != names.end() ? nameA->second.c_str() : "???",
                                 nameB != names.end() ? nameB->second.c_str() : "???");
        std::string timeText;
        // A negative time leaves the text blank, but the newline is still added below so that
        // times and names stay on matching rows. Times are rounded up: 12.3 prints as 13.000000.
        if (time >= 0.0f)
            StringUtil::appendFormat(timeText, MaxLine, " %f us", std::ceil(static_cast<double>(time)));
        pairNames += pair;
        pairNames += '\n';
        pairTimes += timeText;
        pairTimes += '\n';
        if (print)
            LogManager::getInstance().printInfo("%s %s\n", timeText.c_str(), pair.c_str());
    }

    m_profileNames = "Profiler\n";
    m_profileCounts = "count\n";
    m_profileParentShares = "%parent\n";
    m_profileTotalShares = "%total\n";
    m_profileSelfShares = "%self\n";
    m_profileHierTimes = "hier\n";
    m_profileSelfTimes = "self\n";
    {
        Bt2ProfileRecorder& recorder = Bt2ProfileRecorder::getInstance();
        // Held for the whole walk, because the recursion counts a node's children first and later
        // enters them by index; the tree must not change in between.
        std::lock_guard<Mutex> lock(recorder.getMutex());
        m_profileIterator = Bt2ProfileRecorder::Iterator(recorder.getRoot());
        appendProfileNode(m_profileIterator, 0, recorder.getTimeSinceReset());
    }

    m_counts = std::move(countsText);
    m_awakeList = std::move(awakeList);
    m_pairNames = std::move(pairNames);
    m_pairTimes = std::move(pairTimes);
    m_drawn = false;
    m_dataReady = true;
}

// Expects the iterator to stand on the node to print and leaves it there on return. Each call adds
// one line to every column, which keeps the rows aligned.
void Bt2PhysicsStats::appendProfileNode(Bt2ProfileRecorder::Iterator& iterator, uint32_t depth, double parentTime)
{
    const double now = Bt2ProfileRecorder::getInstance().getTimeSinceReset();
    uint32_t children = 0;
    double childSum = 0.0;
    // Children are summed before the node's own line is written, since its self time is its total
    // minus theirs.
    for (iterator.first(); !iterator.isDone(); iterator.next()) {
        ++children;
        childSum += iterator.getCurrentChild().totalMs;
    }
    const Bt2ProfileRecorder::Node& node = iterator.getCurrentParent();
    const bool root = iterator.isRoot();
    // The root is given one call and the time since the reset as its total.
    const uint32_t calls = root ? 1 : node.calls;
    const double t = root ? now : node.totalMs;

    m_profileNames.append(depth, ' ');
    m_profileNames += node.name;
    m_profileNames += '\n';
    StringUtil::appendFormat(m_profileCounts, MaxLine, "%d\n", static_cast<int32_t>(calls));
    StringUtil::appendFormat(m_profileParentShares, MaxLine, "%d\n", percent(t, parentTime));
    StringUtil::appendFormat(m_profileTotalShares, MaxLine, "%d\n", percent(t, now));
    // A node of 4 ms whose children take 3 ms, under a parent of 10 ms, shows 40 for the parent
    // share, 25 for self, and times of 1000 and 4000 microseconds.
    StringUtil::appendFormat(m_profileSelfShares, MaxLine, "%d\n", percent(t - childSum, t));
    StringUtil::appendFormat(m_profileSelfTimes, MaxLine, "%d\n", truncated((t - childSum) * 1000.0));
    StringUtil::appendFormat(m_profileHierTimes, MaxLine, "%d\n", truncated(t * 1000.0));

    // Runs from the last child to the first; testing before the decrement keeps the unsigned index
    // valid, and a leaf skips the loop.
    for (uint32_t j = children; j-- > 0;) {
        iterator.enterChild(j);
        appendProfileNode(iterator, depth + 1, t);
        // Undoes enterChild, so that the next index again refers to this node's children.
        iterator.enterParent();
    }
}
