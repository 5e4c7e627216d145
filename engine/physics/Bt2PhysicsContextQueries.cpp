// Ray and overlap queries, forces, pair collision and the terrain body of the context.

#include "base/log/LogManager.h"
#include "base/math/GeometryUtilOverlap.h"
#include "base/math/MathUtil.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/IPhysicsEntityReport.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/IPhysicsTerrain.h"
#include "engine/physics/IRaycastReport.h"
#include "engine/physics/PhysicsObject.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include <algorithm>
#include <cmath>
#include <mutex>

using Context = Bt2ScenegraphPhysicsContext;
using UserData = Context::TransformUserData;
using PairCache = Bt2PhysicsContextManager::Bt2PairCache;

namespace
{
// How far a terrain row's length may lie from 1 and still count as unscaled.
constexpr float UnitScaleTolerance = 0.001f;
// Both sleeping thresholds equal Bullet's defaults for a rigid body.
constexpr float LinearSleepingThreshold = 0.8f;
constexpr float AngularSleepingThreshold = 1.0f;

btVector3 toBullet(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
Vector3 toVector(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
bool isFinite(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

// One shared bit is enough: a proxy mask of 0x00010002 matches a query mask of 0x00010000. A query
// mask of 0 matches nothing, and neither does an object without a proxy.
bool maskMatches(const btBroadphaseProxy* proxy, uint32_t mask)
{
    // The two 16-bit halves tested one by one are the whole word tested at once.
    return proxy != nullptr && (PairCache::getProxyMask(proxy) & mask) != 0;
}

// Gives null for an object that must not be reported: one without user data, without a node, or
// marked Removed while it waits for the running step to end. It also takes a null object, so a ray
// that hit nothing can be passed straight in.
const UserData* reportableData(const btCollisionObject* object)
{
    const auto* data = object != nullptr ? static_cast<const UserData*>(object->getUserPointer()) : nullptr;
    if (data == nullptr || (data->flags & UserData::HasNode) == 0 || (data->flags & UserData::Removed) != 0)
        return nullptr;
    return data;
}

// The rotation of a row-vector matrix in Bullet's column convention, its translation as origin.
btTransform toTransform(const Matrix44& m)
{
    // Writing to [column][row] transposes the matrix: m[1], row 0 and column 1, lands in
    // basis[1][0]. Without it every rotation would turn the wrong way. Scale in the rows is not
    // removed here.
    btMatrix3x3 basis;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            basis[column][row] = m.m[4 * row + column];
    return btTransform(basis, btVector3(m.m[12], m.m[13], m.m[14]));
}

// A NaN passes tests such as "less than zero" unnoticed, so callers check for finite values
// separately.
bool isFinite(const Matrix44& m)
{
    return std::all_of(m.m, m.m + 16, [](float value) { return std::isfinite(value); });
}

// The queries read world transforms that the step writes; the step's pose writers run
// under the broadphase's lock, which a query holds for its whole run.
Mutex& queryMutex(Bt2World* world)
{
    // The cast holds for worlds built by createWorld, which puts a Bt2Broadphase in each.
    return static_cast<Bt2PhysicsContextManager::Bt2Broadphase*>(world->getBroadphase())->getMutex();
}
} // namespace

// Keeps the nearest hit of a ray. Each accepted hit shortens the ray to its own fraction, so
// Bullet passes over what lies farther away and the last hit stored is the closest.
struct Context::ClosestRayResultCallback : btCollisionWorld::RayResultCallback
{
    explicit ClosestRayResultCallback(uint32_t collisionMask) : mask(collisionMask) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override { return maskMatches(proxy, mask); }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        // A local normal needs the object's rotation but not its translation, since it is a
        // direction.
        hitNormal = normalInWorldSpace ? result.m_hitNormalLocal
                                       : m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // Bullet gives no shape info for a plain convex shape, and part and triangle are then 0.
        // The info is valid only during this call, so its values are copied out instead of the
        // pointer.
        shapePart = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_shapePart : 0;
        triangleIndex = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : 0;
        return result.m_hitFraction;
    }

    uint32_t mask;
    btVector3 hitNormal{0, 0, 0};
    int shapePart = 0;
    int triangleIndex = 0;
};

// Gathers every hit along a ray in the order Bullet finds them. That is not the order along the
// ray, and one object can appear more than once, for instance with several triangles of a mesh.
struct Context::AllHitsRayResultCallback : btCollisionWorld::RayResultCallback
{
    struct HitData
    {
        const btCollisionObject* object;
        btVector3 normal;
        float fraction;
        int shapePart;
        int triangleIndex;

        // Hits of equal fraction have no defined order between them, as std::sort is not stable.
        static bool sortFuncFractionAsc(const HitData& a, const HitData& b) { return a.fraction < b.fraction; }
    };

    explicit AllHitsRayResultCallback(uint32_t collisionMask) : mask(collisionMask) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override { return maskMatches(proxy, mask); }

    // The ray is never shortened: the fraction returned is the unchanged closest one.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        // Also makes the base class's hasHit true, although the closest fraction never changes.
        m_collisionObject = result.m_collisionObject;
        const btVector3 normal =
            normalInWorldSpace ? result.m_hitNormalLocal
                               : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        const btCollisionWorld::LocalShapeInfo* info = result.m_localShapeInfo;
        hits.push_back({result.m_collisionObject, normal, result.m_hitFraction, info != nullptr ? info->m_shapePart : 0,
                        info != nullptr ? info->m_triangleIndex : 0});
        return m_closestHitFraction;
    }

    uint32_t mask;
    std::vector<HitData> hits;
};

// The common part of the overlap queries: it filters candidates, reports them and counts them. In
// a rough query it is itself the broadphase callback, and the bounding box test decides. In an
// exact query it receives penetrating contacts through reportObject. Both ways share count, last
// and stop, so one object serves one query and is not reused.
struct Context::ContactResultCallback : btCollisionWorld::ContactResultCallback, btBroadphaseAabbCallback
{
    // The two include switches become one masked comparison. Dynamic only tests the static flag
    // and wants it clear, static only wants it set, and equal switches make both values 0, so
    // every candidate passes. A kinematic object without the static flag counts as dynamic here.
    ContactResultCallback(const btCollisionObject* own, IPhysicsEntityReport* entityReport, uint32_t collisionMask,
                          bool includeDynamic, bool includeStatic)
        : queryObject(own), report(entityReport), mask(collisionMask),
          staticTest(includeDynamic != includeStatic ? btCollisionObject::CF_STATIC_OBJECT : 0),
          staticWanted(includeStatic && !includeDynamic ? btCollisionObject::CF_STATIC_OBJECT : 0)
    {
    }

    // Once stop is set every later candidate fails here, which ends the reporting even though the
    // broadphase walk itself runs on.
    bool passes(const btCollisionObject* candidate) const
    {
        return candidate != queryObject && !stop && maskMatches(candidate->getBroadphaseHandle(), mask) &&
               (candidate->getCollisionFlags() & staticTest) == staticWanted;
    }

    // A run of contacts with one object reports it once.
    void reportObject(const btCollisionObject* candidate)
    {
        // Only the previous object is remembered, so this relies on the contacts of one object
        // arriving together. That holds because candidates are tested one after another.
        if (candidate == last)
            return;
        if (const UserData* data = reportableData(candidate)) {
            // Counted before the report is asked, so the object at which the report stops the
            // query is part of the result. Without a report the query just counts.
            ++count;
            const uint32_t index = (data->flags & UserData::HasSubIndex) != 0 ? data->subIndex : ~0u;
            if (report != nullptr && !report->onPhysicsEntity(data->node, index))
                stop = true;
        }
        last = candidate;
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override
    {
        // Negative distance means penetration; objects that merely touch, at distance 0, are not
        // reported. Either side of the pair can be the query's own object, so the other one is
        // picked.
        if (point.getDistance() < 0.0f) {
            const btCollisionObject* object0 = wrap0->getCollisionObject();
            reportObject(object0 != queryObject ? object0 : wrap1->getCollisionObject());
        }
        return 0.0f;
    }

    bool process(const btBroadphaseProxy* proxy) override
    {
        const auto* candidate = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // The broadphase offers what overlaps the bounding box of the query shape. This narrows it
        // to the sphere or turned box itself, but still against the candidate's bounding box and
        // not its real shape.
        if (passes(candidate) && intersects(proxy->m_aabbMin, proxy->m_aabbMax))
            reportObject(candidate);
        return true;
    }

    // Whether the query shape meets an axis-aligned box. It runs for each candidate that passes
    // the filters, so it should stay cheap.
    virtual bool intersects(const btVector3& aabbMin, const btVector3& aabbMax) const = 0;

    const btCollisionObject* queryObject;
    IPhysicsEntityReport* report;
    uint32_t mask;
    int staticTest;
    int staticWanted;
    bool stop = false;
    uint32_t count = 0;
    const btCollisionObject* last = nullptr;
};

struct Context::SphereContactResultCallback : Context::ContactResultCallback
{
    SphereContactResultCallback(const btCollisionObject* own, IPhysicsEntityReport* entityReport, uint32_t mask,
                                bool includeDynamic, bool includeStatic, const btVector3& sphereCenter, float radius)
        : ContactResultCallback(own, entityReport, mask, includeDynamic, includeStatic), center(sphereCenter),
          sphereRadius(radius)
    {
    }
    bool intersects(const btVector3& aabbMin, const btVector3& aabbMax) const override
    {
        return GeometryUtil::sphereIntersectsBox(toVector(center), toVector(aabbMin), toVector(aabbMax), sphereRadius);
    }
    btVector3 center;
    float sphereRadius;
};

struct Context::OBBContactResultCallback : Context::ContactResultCallback
{
    OBBContactResultCallback(const btCollisionObject* own, IPhysicsEntityReport* entityReport, uint32_t mask,
                             bool includeDynamic, bool includeStatic, const btTransform& placement,
                             const btVector3& boxHalfExtents)
        : ContactResultCallback(own, entityReport, mask, includeDynamic, includeStatic), transform(placement),
          halfExtents(boxHalfExtents)
    {
        // The rotation is flattened row by row once, here, instead of once per candidate:
        // basis[1][2] becomes rotation[5].
        const btMatrix3x3& basis = transform.getBasis();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rotation[3 * i + j] = basis[i][j];
    }
    bool intersects(const btVector3& aabbMin, const btVector3& aabbMax) const override
    {
        // The candidate's box goes in as centre and half size: a minimum of (1, 0, 0) and a
        // maximum of (3, 4, 2) give centre (2, 2, 1) and half size (1, 2, 1).
        return GeometryUtil::orientedBoxesIntersect(rotation, toVector(transform.getOrigin()), toVector(halfExtents),
                                                    toVector((aabbMin + aabbMax) * 0.5f),
                                                    toVector((aabbMax - aabbMin) * 0.5f));
    }
    btTransform transform;
    btVector3 halfExtents;
    float rotation[9];
};

// The candidates of an exact query, in broadphase order.
template <typename Query> struct CandidateCollector : btBroadphaseAabbCallback
{
    // The query is held by reference and must outlive the collector. Collecting first lets the
    // costly shape tests run after the broadphase walk and stop early.
    explicit CandidateCollector(const Query& shapeQuery) : query(shapeQuery) {}
    bool process(const btBroadphaseProxy* proxy) override
    {
        const auto* candidate = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (query.passes(candidate) && query.intersects(proxy->m_aabbMin, proxy->m_aabbMax))
            candidates.push_back(candidate);
        return true;
    }
    const Query& query;
    std::vector<const btCollisionObject*> candidates;
};

struct Context::SphereContactArrayResultCallback : CandidateCollector<Context::SphereContactResultCallback>
{
    using CandidateCollector::CandidateCollector;
};

struct Context::OBBContactArrayResultCallback : CandidateCollector<Context::OBBContactResultCallback>
{
    using CandidateCollector::CandidateCollector;
};

namespace
{
// Hands the penetrating contacts of one pair test to the query.
class QueryManifoldResult : public btManifoldResult
{
public:
    // No persistent manifold is attached: the override below takes the contact points before the
    // base class would store them. The candidate is passed in by itself because an algorithm may
    // swap the two wrappers.
    QueryManifoldResult(const btCollisionObjectWrapper* wrap0, const btCollisionObjectWrapper* wrap1,
                        Context::ContactResultCallback& callback, const btCollisionObject* candidate)
        : btManifoldResult(wrap0, wrap1), m_callback(callback), m_candidate(candidate)
    {
    }
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override
    {
        // A candidate usually yields several points; reportObject folds them into one report.
        if (depth < 0.0f)
            m_callback.reportObject(m_candidate);
    }

private:
    Context::ContactResultCallback& m_callback;
    const btCollisionObject* m_candidate;
};

// Bullet's contact pair test, through the query dispatcher: the world's dispatcher and its
// dispatch info belong to the step.
void contactPairTest(btDispatcher* dispatcher, btCollisionObject* queryObject, const btCollisionObject* candidate,
                     Context::ContactResultCallback& callback)
{
    // No parent wrapper and -1 for part and index: each wrapper stands for the whole object with
    // its top-level shape.
    btCollisionObjectWrapper wrap0(nullptr, queryObject->getCollisionShape(), queryObject,
                                   queryObject->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wrap1(nullptr, candidate->getCollisionShape(), candidate, candidate->getWorldTransform(),
                                   -1, -1);
    // Closest points, as Bullet's own pair test: the contact algorithms add points of perturbed
    // poses, which would report boxes that only touch the query's edge. The engine's own
    // shapes (heightfields, wheels) have contact algorithms only; Bullet's closest-point row
    // would take a custom concave shape for a distance field.
    const int type = candidate->getCollisionShape()->getShapeType();
    const bool custom = type == CUSTOM_CONCAVE_SHAPE_TYPE || type == CUSTOM_CONVEX_SHAPE_TYPE;
    btCollisionAlgorithm* algorithm = dispatcher->findAlgorithm(
        &wrap0, &wrap1, nullptr, custom ? BT_CONTACT_POINT_ALGORITHMS : BT_CLOSEST_POINT_ALGORITHMS);
    // A pair of shapes without an algorithm counts as not overlapping.
    if (algorithm == nullptr)
        return;
    QueryManifoldResult result(&wrap0, &wrap1, callback, candidate);
    const btDispatcherInfo info;
    algorithm->processCollision(&wrap0, &wrap1, info, &result);
    // The dispatcher constructs algorithms in memory it manages itself, so the destructor is
    // called by hand and the memory is then given back. A plain delete would be wrong here.
    algorithm->~btCollisionAlgorithm();
    dispatcher->freeCollisionAlgorithm(algorithm);
}

// The query shape as an object of its own, outside the broadphase, with a proxy that
// carries the query mask for the dispatcher's filters.
struct QueryObject
{
    // The shape is borrowed and must outlive this object. The object and its proxy point at each
    // other, so a QueryObject must stay where it was built and not be copied.
    QueryObject(btCollisionShape* shape, const btTransform& transform, uint32_t mask)
    {
        object.setCollisionShape(shape);
        object.setWorldTransform(transform);
        object.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        btVector3 aabbMin, aabbMax;
        shape->getAabb(transform, aabbMin, aabbMax);
        proxy = btBroadphaseProxy(aabbMin, aabbMax, &object, 0, 0);
        // Has to follow the assignment above, which replaces the whole proxy, its filter fields
        // included.
        PairCache::setProxyMask(&proxy, mask);
        object.setBroadphaseHandle(&proxy);
    }
    // Members are destroyed in reverse order, the proxy before the object, so the object drops its
    // pointer to the proxy first.
    ~QueryObject() { object.setBroadphaseHandle(nullptr); }
    btCollisionObject object;
    btBroadphaseProxy proxy;
};

// Runs an overlap query in one of two ways. The rough way passes the query itself to the
// broadphase and reports from within the walk; the exact way collects candidates and then tests
// their shapes one by one. Either way the result is the number of objects reported.
template <typename Query, typename Collector>
uint32_t runOverlap(Context::Simulation& simulation, Query& query, QueryObject& queryObject, bool exact)
{
    btVector3 aabbMin, aabbMax;
    queryObject.object.getCollisionShape()->getAabb(queryObject.object.getWorldTransform(), aabbMin, aabbMax);
    // Held through the shape tests as well, since they read world transforms, and it keeps two
    // overlap queries from using the query dispatcher at the same time. The entity report is
    // therefore called with the lock held, unlike the ray report.
    std::lock_guard<Mutex> lock(queryMutex(simulation.world));
    btBroadphaseInterface* broadphase = simulation.world->getBroadphase();
    if (!exact) {
        broadphase->aabbTest(aabbMin, aabbMax, query);
        return query.count;
    }
    Collector collector(query);
    broadphase->aabbTest(aabbMin, aabbMax, collector);
    for (const btCollisionObject* candidate : collector.candidates) {
        // The report asked to stop, so the remaining shape tests are skipped.
        if (query.stop)
            break;
        contactPairTest(simulation.queryDispatcher.get(), &queryObject.object, candidate, query);
    }
    return query.count;
}

// Turns a hit into the arguments of the report. The index comes from the first case that applies:
// the body's sub-index, then the terrain part, else ~0u for none. The reported node is always the
// body's, while shapeNode may name the compound child that was struck.
void reportHit(IRaycastReport* report, const UserData& data, const btVector3& from, const btVector3& to,
               float fraction, const btVector3& normal, int shapePart, int triangleIndex, float length, bool& keepGoing)
{
    uint32_t index = ~0u;
    IPhysicsNode* shapeNode = data.node;
    if ((data.flags & UserData::HasSubIndex) != 0) {
        index = data.subIndex;
    } else if ((data.flags & UserData::Terrain) != 0) {
        // The sign of the shape part is turned into the index: a negative part gives 1, any other
        // gives 0.
        index = shapePart < 0 ? 1u : 0u;
    } else if ((data.flags & UserData::EntryPerChild) != 0) {
        // For a compound Bullet passes the child's position as the triangle index, so it selects
        // the entry. With 3 entries, index 2 is looked up while 3 or -1 is not. An index out of
        // range or an entry without a node leaves the body's own node.
        if (triangleIndex >= 0 && static_cast<size_t>(triangleIndex) < data.entries.size() &&
            data.entries[static_cast<size_t>(triangleIndex)].node != nullptr)
            shapeNode = data.entries[static_cast<size_t>(triangleIndex)].node;
    }
    const btVector3 point = from + (to - from) * fraction;
    // The distance is the fraction of the length: 0.25 of a ray of length 40 reports 10. It is a
    // world distance when the direction has length 1. Without a report the ray always goes on.
    keepGoing = report == nullptr ||
                report->onRaycastHit(data.node, toVector(point), toVector(normal), index, shapeNode, fraction * length);
}
} // namespace

// Returns 0 or 1 for the closest hit, otherwise the number of hits reported, including the one at
// which the report stopped. The report is called after the lock has been released.
uint32_t Context::raycast(const Vector3& origin, const Vector3& direction, IRaycastReport* report, bool closestOnly,
                          uint32_t collisionMask, bool /*unused*/, float length)
{
    const btVector3 from = toBullet(origin);
    // Finite inputs can still overflow in this product, so the resulting end points are checked
    // rather than the arguments.
    const btVector3 to = from + toBullet(direction) * length;
    // Scripts hand in any floats; a ray without finite ends hits nothing.
    if (!isFinite(from) || !isFinite(to))
        return 0;
    Simulation& simulation = *m_simulation;
    bool keepGoing = true;
    if (closestOnly) {
        ClosestRayResultCallback callback(collisionMask);
        {
            std::lock_guard<Mutex> lock(queryMutex(simulation.world));
            simulation.world->rayTest(from, to, callback);
        }
        // The hit object stays null when nothing was struck, so a miss and a hit on an object that
        // is not reportable both return 0.
        const UserData* data = reportableData(callback.m_collisionObject);
        if (data == nullptr)
            return 0;
        reportHit(report, *data, from, to, callback.m_closestHitFraction, callback.hitNormal, callback.shapePart,
                  callback.triangleIndex, length, keepGoing);
        return 1;
    }
    AllHitsRayResultCallback callback(collisionMask);
    {
        std::lock_guard<Mutex> lock(queryMutex(simulation.world));
        simulation.world->rayTest(from, to, callback);
    }
    std::vector<AllHitsRayResultCallback::HitData>& hits = callback.hits;
    // Sorted so that the report sees the nearest hit first, and one that stops early has seen the
    // closest hits.
    if (hits.size() >= 2)
        std::sort(hits.begin(), hits.end(), AllHitsRayResultCallback::HitData::sortFuncFractionAsc);
    uint32_t count = 0;
    for (const AllHitsRayResultCallback::HitData& hit : hits) {
        const UserData* data = reportableData(hit.object);
        // Hits on objects that are not reportable are neither counted nor able to stop the loop.
        if (data == nullptr)
            continue;
        ++count;
        reportHit(report, *data, from, to, hit.fraction, hit.normal, hit.shapePart, hit.triangleIndex, length,
                  keepGoing);
        if (!keepGoing)
            break;
    }
    return count;
}

// Gives the distance to the nearest matching object, or maxDistance when there is none or an end
// point is not finite. A fraction of 0.5 with a maxDistance of 100 returns 50.
float Context::raycastClosestDistance(const Vector3& origin, const Vector3& direction, uint32_t collisionMask,
                                      float maxDistance)
{
    const btVector3 from = toBullet(origin);
    const btVector3 to = from + toBullet(direction) * maxDistance;
    if (!isFinite(from) || !isFinite(to))
        return maxDistance;
    ClosestRayResultCallback callback(collisionMask);
    {
        std::lock_guard<Mutex> lock(queryMutex(m_simulation->world));
        m_simulation->world->rayTest(from, to, callback);
    }
    return callback.hasHit() ? callback.m_closestHitFraction * maxDistance : maxDistance;
}

uint32_t Context::overlapSphere(const Vector3& center, IPhysicsEntityReport* report, uint32_t collisionMask,
                                bool includeDynamic, bool includeStatic, bool exact, float radius)
{
    const btVector3 position = toBullet(center);
    // A radius of 0 is allowed. NaN would slip past the comparison with 0, hence the finite test.
    if (!isFinite(position) || !std::isfinite(radius) || radius < 0.0f)
        return 0;
    // Shape, query object and query live on the stack and each refers to the one before, so this
    // order also makes their destruction safe to run backwards.
    btSphereShape shape(radius);
    QueryObject queryObject(&shape, btTransform(btQuaternion::getIdentity(), position), collisionMask);
    SphereContactResultCallback query(&queryObject.object, report, collisionMask, includeDynamic, includeStatic,
                                      position, radius);
    return runOverlap<SphereContactResultCallback, SphereContactArrayResultCallback>(*m_simulation, query,
                                                                                     queryObject, exact);
}

// The matrix should hold rotation and translation only: its 3x3 part is used as it is for both the
// shape test and the box test, and the size comes from halfExtents. Negative or non-finite extents
// give 0 hits.
uint32_t Context::overlapBox(const Matrix44& transform, const Vector3& halfExtents, IPhysicsEntityReport* report,
                             uint32_t collisionMask, bool includeDynamic, bool includeStatic, bool exact)
{
    const btVector3 extents = toBullet(halfExtents);
    if (!isFinite(transform) || !isFinite(extents) || extents.x() < 0.0f || extents.y() < 0.0f || extents.z() < 0.0f)
        return 0;
    btBoxShape shape(extents);
    const btTransform placement = toTransform(transform);
    QueryObject queryObject(&shape, placement, collisionMask);
    OBBContactResultCallback query(&queryObject.object, report, collisionMask, includeDynamic, includeStatic,
                                   placement, extents);
    return runOverlap<OBBContactResultCallback, OBBContactArrayResultCallback>(*m_simulation, query, queryObject,
                                                                               exact);
}

namespace
{
bool isDynamicRigidBody(const IPhysicsNode* node)
{
    const PhysicsObject* object = node != nullptr ? node->getNodePhysicsObject() : nullptr;
    return object != nullptr && object->hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC);
}

// The body the node's own object carries when it is the node's entry in the body map: the
// body was built for this node (a compound child shares its root's) and not taken out. Else
// null.
inline btRigidBody* ownBody(const IPhysicsNode* node, PhysicsObject* object)
{
    const Bt2PhysicsRBObject* settings = object != nullptr ? object->asRigidBodyObject() : nullptr;
    btRigidBody* body = settings != nullptr ? settings->getBody() : nullptr;
    const auto* userData =
        body != nullptr ? static_cast<const Context::TransformUserData*>(body->getUserPointer()) : nullptr;
    // A compound child fails the node comparison, since the shared body's user data names the
    // root. The relaxed load is enough because only this one bit is tested and no other data is
    // awaited through it.
    if (userData == nullptr || userData->node != node ||
        (userData->flags.load(std::memory_order_relaxed) & Context::TransformUserData::Removed) != 0)
        return nullptr;
    return body;
}

// The body of a node when a push can move it, as the body map holds it; the object's own,
// when it is that entry, first: pushes come by the million, and the map's lookup divides.
inline btRigidBody* movableBody(const Context::Simulation& simulation, const IPhysicsNode* node,
                                PhysicsObject* object)
{
    // The map is searched when the object's own body does not qualify, so the result is the same
    // either way and only the speed differs.
    btRigidBody* body = ownBody(node, object);
    if (body == nullptr) {
        const auto it = simulation.bodies.find(node);
        body = it != simulation.bodies.end() ? it->second : nullptr;
    }
    // Static and kinematic bodies are refused, as forces do not move them.
    return body != nullptr && !body->isStaticOrKinematicObject() ? body : nullptr;
}

// The node must not be null, as it is asked for its object.
btRigidBody* movableBody(const Context::Simulation& simulation, const IPhysicsNode* node)
{
    return movableBody(simulation, node, node->getNodePhysicsObject());
}

// A force or an impulse at a point in the node's frame (local) or the world's.
void pushForce(btRigidBody& body, const btVector3& force, btVector3 position, bool localPosition, bool impulse)
{
    const btTransform& centerOfMass = body.getCenterOfMassTransform();
    btVector3 arm;
    // The motion state knows where the centre of mass lies in the node's frame. A body without
    // such a state has its position taken as relative to the centre of mass already.
    if (localPosition) {
        // Node frame to body frame, then rotated into the world.
        if (const auto* state = dynamic_cast<const Context::DynamicMotionState*>(body.getMotionState()))
            position = state->centerOfMassOffset.invXform(position);
        arm = centerOfMass.getBasis() * position;
    } else {
        // A world point (5, 0, 0) with the centre of mass at (3, 0, 0) gives the arm (2, 0, 0).
        arm = position - centerOfMass.getOrigin();
    }
    // An impulse changes the velocity at once, while a force is added up and acts over the next
    // step.
    if (impulse)
        body.applyImpulse(force, arm);
    else
        body.applyForce(force, arm);
}
} // namespace

void Context::addForce(IPhysicsNode* node, const Vector3& force, const Vector3& position, bool localPosition,
                       bool impulse)
{
    addForce(node, node != nullptr ? node->getNodePhysicsObject() : nullptr, force, position, localPosition, impulse);
}

// The object must be the node's own physics object; taking it as an argument spares callers who
// already have it a second lookup.
void Context::addForce(IPhysicsNode* node, PhysicsObject* object, const Vector3& force, const Vector3& position,
                       bool localPosition, bool impulse)
{
    if (node == nullptr || object == nullptr || !object->hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC))
        return;
    // The step is using the body, so the push is stored by value in the queue. The caller's
    // vectors need not outlive this call.
    if (isSimulating()) {
        PhysicsCommand command;
        command.node = node;
        command.type = AddForce;
        command.payload.addForce = {{force.x, force.y, force.z}, {position.x, position.y, position.z},
                                    localPosition, impulse};
        queueCommand(command);
        return;
    }
    // Pushes come by the million: without a step running, straight to the body, the common
    // one (a force at a world point) inline.
    btRigidBody* body = movableBody(*m_simulation, node, object);
    if (body == nullptr)
        return;
    const btVector3 bulletForce(force.x, force.y, force.z);
    const btVector3 point(position.x, position.y, position.z);
    // The plain branch does the same arithmetic as pushForce for a force at a world point, so a
    // change to one must be made in the other.
    if (localPosition || impulse)
        pushForce(*body, bulletForce, point, localPosition, impulse);
    else
        body->applyForce(bulletForce, point - body->getCenterOfMassTransform().getOrigin());
    // Bullet's own force calls do not activate a sleeping body, so without this a push on a
    // resting body would have no effect.
    bt2Wake(*body);
}

namespace
{
[[gnu::noinline]] void addForceApart(Context& context, IPhysicsNode& node, PhysicsObject& object,
                                     const float values[6])
{
    context.addForce(&node, &object, Vector3(values[0], values[1], values[2]),
                     Vector3(values[3], values[4], values[5]), false, false);
}
} // namespace

// values holds the force in its first three floats and the world point in the last three.
void Context::addForceAtWorldPoint(IPhysicsNode& node, PhysicsObject& object, const float values[6])
{
    // The quick road of addForce's common case, a moving body the object carries; anything
    // else (a queued push, the map's lookup, a body that does not move) takes addForce
    // itself, apart, so that the quick road saves no registers.
    if (object.hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC) && !isSimulating()) [[likely]] {
        // Asks only the object, not the map. A null result is no failure: it leads to the full
        // path at the end.
        btRigidBody* body = ownBody(&node, &object);
        if (body != nullptr && !body->isStaticOrKinematicObject()) [[likely]] {
            const btVector3 point(values[3], values[4], values[5]);
            // Must give the same result as addForce with localPosition and impulse both false,
            // which takes the same push when this path does not apply.
            body->applyForce(btVector3(values[0], values[1], values[2]),
                             point - body->getCenterOfMassTransform().getOrigin());
            bt2Wake(*body);
            return;
        }
    }
    addForceApart(*this, node, object, values);
}

// Does nothing for a null node or one that is not a dynamic rigid body. The command is built in
// either case, so a torque applied now and one applied from the queue go through the same code in
// applyForce.
void Context::addTorque(IPhysicsNode* node, const Vector3& torque, bool impulse)
{
    if (!isDynamicRigidBody(node))
        return;
    PhysicsCommand command;
    command.node = node;
    command.type = AddTorque;
    command.payload.addTorque = {{torque.x, torque.y, torque.z}, impulse};
    if (isSimulating())
        queueCommand(command);
    else
        applyForce(command);
}

// Replaces the linear or the angular velocity instead of adding to it, and leaves the other one
// alone. During a step it is queued like the torque.
void Context::setVelocity(IPhysicsNode* node, const Vector3& velocity, bool linear)
{
    if (!isDynamicRigidBody(node))
        return;
    PhysicsCommand command;
    command.node = node;
    command.type = SetVelocity;
    command.payload.setVelocity = {{velocity.x, velocity.y, velocity.z}, linear};
    if (isSimulating())
        queueCommand(command);
    else
        applyForce(command);
}

// Carries out a push command, either straight away or taken from the queue. The body is looked up
// now and not when the command was made, so a body removed in between simply makes it do nothing.
// The node itself must still exist, as it is asked for its object.
void Context::applyForce(const PhysicsCommand& command)
{
    btRigidBody* body = command.node != nullptr ? movableBody(*m_simulation, command.node) : nullptr;
    if (body == nullptr)
        return;
    const PhysicsCommand::Payload& payload = command.payload;
    switch (command.type) {
    case AddForce: {
        const btVector3 force(payload.addForce.force[0], payload.addForce.force[1], payload.addForce.force[2]);
        const btVector3 position(payload.addForce.position[0], payload.addForce.position[1],
                                 payload.addForce.position[2]);
        pushForce(*body, force, position, payload.addForce.localPosition, payload.addForce.impulse);
        break;
    }
    case AddTorque: {
        const btVector3 torque(payload.addTorque.torque[0], payload.addTorque.torque[1], payload.addTorque.torque[2]);
        if (payload.addTorque.impulse)
            body->applyTorqueImpulse(torque);
        else
            body->applyTorque(torque);
        break;
    }
    case SetVelocity: {
        const btVector3 velocity(payload.setVelocity.velocity[0], payload.setVelocity.velocity[1],
                                 payload.setVelocity.velocity[2]);
        if (payload.setVelocity.linear)
            body->setLinearVelocity(velocity);
        else
            body->setAngularVelocity(velocity);
        break;
    }
    // Any other command type leaves before the wake-up, so it cannot rouse a sleeping body.
    default:
        return;
    }
    bt2Wake(*body);
}

// Switches collision between two entities on or off. An unknown id, an entity that is not a
// physics node or one without a rigid body makes the call do nothing. During a step the change is
// queued with node A as the command's node and node B in its payload.
void Context::setPairCollision(uint32_t entityIdA, uint32_t entityIdB, bool collide)
{
    EntityManager& entities = EntityManager::getInstance();
    auto* nodeA = dynamic_cast<IPhysicsNode*>(entities.findEntity(entityIdA));
    auto* nodeB = dynamic_cast<IPhysicsNode*>(entities.findEntity(entityIdB));
    if (nodeA == nullptr || nodeB == nullptr)
        return;
    const PhysicsObject* objectA = nodeA->getNodePhysicsObject();
    const PhysicsObject* objectB = nodeB->getNodePhysicsObject();
    if (objectA == nullptr || objectB == nullptr || !objectA->isRigidBody() || !objectB->isRigidBody())
        return;
    if (!isSimulating()) {
        applyPairCollision(nodeA, nodeB, collide);
        return;
    }
    PhysicsCommand command;
    command.node = nodeA;
    command.type = SetPairCollision;
    command.payload.setPairCollision = {nodeB, collide};
    queueCommand(command);
}

// Both nodes need an entry in the body map, otherwise nothing changes.
void Context::applyPairCollision(IPhysicsNode* nodeA, IPhysicsNode* nodeB, bool collide)
{
    const auto itA = m_simulation->bodies.find(nodeA);
    const auto itB = m_simulation->bodies.find(nodeB);
    if (itA == m_simulation->bodies.end() || itB == m_simulation->bodies.end())
        return;
    // The ignore list lives on the body at the lower address.
    btRigidBody* low = std::min(itA->second, itB->second, std::less<btRigidBody*>());
    // std::less orders any two pointers, which the plain comparison does not guarantee. Calls with
    // (A, B) and (B, A) thus reach the same list.
    btRigidBody* high = std::max(itA->second, itB->second, std::less<btRigidBody*>());
    // A pair already joined by such a constraint is left as it is. Bullet registers the constraint
    // with both bodies, so searching the lower one's list is enough, but either may be its body A,
    // hence the two comparisons.
    for (int i = 0; i < low->getNumConstraintRefs(); ++i) {
        const btTypedConstraint* constraint = low->getConstraintRef(i);
        if ((&constraint->getRigidBodyA() == low && &constraint->getRigidBodyB() == high) ||
            (&constraint->getRigidBodyA() == high && &constraint->getRigidBodyB() == low)) {
            LogManager::getInstance().printWarning(
                "Warning (physics): Setting pair collision on actors which already have a constraint\n");
            return;
        }
    }
    // Bullet appends to the ignore list without looking for duplicates and removes one entry at a
    // time. Adding only while the pair still collides keeps a single entry, so one call with
    // collide set undoes any number of earlier ones.
    if (collide)
        low->setIgnoreCollisionCheck(high, false);
    else if (low->checkCollideWith(high))
        low->setIgnoreCollisionCheck(high, true);
}

// Builds a static heightfield body for a terrain node and enters it in the world and the body map.
// A node that already has a body, lacks a terrain or physics object, or has fewer than 2 samples
// per side is left alone.
void Context::addTerrainBody(IPhysicsNode* node)
{
    if (node == nullptr)
        return;
    // Brings the world matrix up to date before it is copied; the copy is later stripped of its
    // scale.
    node->updateNodeWorldMatrix();
    Matrix44 world = node->getNodeWorldMatrix();
    float scale[3];
    bool unscaled = true;
    for (int row = 0; row < 3; ++row) {
        const float* r = &world.m[4 * row];
        // The length of a row is the scale along that axis: a row (0, 2, 0) gives 2.
        scale[row] = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        unscaled = unscaled && std::fabs(scale[row] - 1.0f) <= UnitScaleTolerance;
    }
    // Small rounding errors are dropped only when all three axes are near 1. Scales of 1.0004, 1
    // and 1 become exactly 1, but 1.0004, 1 and 2 are kept as they are.
    if (unscaled)
        scale[0] = scale[1] = scale[2] = 1.0f;
    Simulation& simulation = *m_simulation;
    if (simulation.bodies.count(node) != 0)
        return;
    IPhysicsTerrain* terrain = node->getNodeTerrain();
    PhysicsObject* object = node->getNodePhysicsObject();
    if (terrain == nullptr || object == nullptr || terrain->getTerrainSamples() == nullptr ||
        terrain->getTerrainSize() < 2)
        return;

    const int size = static_cast<int>(terrain->getTerrainSize());
    Simulation::TerrainBody record;
    record.shape = std::make_unique<Bt2HeightfieldTerrainShape>(size, size, terrain->getTerrainSamples(),
                                                                terrain->getTerrainHeightUnit(), 0.0f,
                                                                terrain->getTerrainMaxHeight());
    const float unitsPerPixel = terrain->getTerrainUnitsPerPixel();
    // The sample spacing applies to the ground axes x and z, not to the height: a node scale of 2
    // with 0.5 units per pixel gives 1 along x, while y keeps the node scale alone.
    record.shape->setLocalScaling(btVector3(scale[0] * unitsPerPixel, scale[1], scale[2] * unitsPerPixel));

    // The scale lives in the shape.
    MathUtil::orthonormalize(world);
    // Can be null when the object is of another kind; each setting read below then has a fallback.
    const auto* settings = dynamic_cast<const Bt2PhysicsRBObject*>(object);
    // Mass 0 makes the body static in Bullet. With no motion state its pose comes from the start
    // transform set below.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, record.shape.get());
    info.m_startWorldTransform = toTransform(world);
    const float friction =
        settings != nullptr ? std::max({settings->getStaticFriction(), settings->getDynamicFriction(), 0.0f}) : 0.5f;
    // Bullet by default multiplies the friction of the two bodies, so each stores the square root:
    // two surfaces of 0.25 hold 0.5 each and combine to 0.25 again. Restitution is treated alike,
    // and the lower limit of 0 keeps the root defined.
    info.m_friction = std::sqrt(friction);
    info.m_restitution = std::sqrt(settings != nullptr ? std::max(settings->getRestitution(), 0.0f) : 0.0f);
    // A negative value means not set and leaves Bullet's default in place.
    if (settings != nullptr && settings->getRollingFriction() >= 0.0f)
        info.m_rollingFriction = settings->getRollingFriction();
    info.m_linearDamping = 0.0f;
    info.m_angularDamping = 0.0f;
    info.m_linearSleepingThreshold = LinearSleepingThreshold;
    info.m_angularSleepingThreshold = AngularSleepingThreshold;
    info.m_additionalDamping = false;
    record.body = std::make_unique<btRigidBody>(info);

    record.userData = std::make_unique<TerrainUserData>();
    TerrainUserData& userData = *record.userData;
    userData.flags = TransformUserData::HasNode | TransformUserData::Terrain;
    userData.node = node;
    userData.heights = terrain->getTerrainSamples();
    userData.terrain = terrain;
    // Cast to the base type before it becomes a void pointer, because readers cast it back to that
    // type. Storing the derived pointer would be wrong if the base did not lie at its start.
    record.body->setUserPointer(static_cast<TransformUserData*>(&userData));
    // Lets the terrain reach this record while the body exists; destroyTerrainBody takes the link
    // back.
    terrain->setTerrainDataOwner(&userData);

    // Without the collision flag or settings the mask is 0, so the body collides with nothing and
    // no query matches it.
    const uint32_t mask = object->hasFlags(PhysicsObject::COLLISION) && settings != nullptr
                              ? settings->getCollisionMask()
                              : 0u;
    // The low half is Bullet's filter group and the high half its filter mask: 0x00030001 gives
    // group 1 and mask 3. The casts keep the bits even where the value turns negative.
    simulation.world->addRigidBody(record.body.get(), static_cast<int16_t>(mask & 0xFFFFu),
                                   static_cast<int16_t>(mask >> 16));
    // The map holds a plain pointer and the record owns the body. Moving the record into the list
    // leaves the body, shape and user data at their addresses, so all pointers to them stay valid.
    simulation.bodies[node] = record.body.get();
    simulation.terrainBodies.push_back(std::move(record));
}

namespace
{
// Takes the body out of the world and the map while it is still alive. The record itself is left
// to the caller, who must erase it afterwards.
void destroyTerrainBody(Context::Simulation& simulation, Context::Simulation::TerrainBody& record)
{
    simulation.world->removeRigidBody(record.body.get());
    simulation.bodies.erase(record.userData->node);
    Context::TerrainUserData& userData = *record.userData;
    // Samples handed over are this body's to free; otherwise the terrain keeps them.
    if (userData.released)
        delete[] userData.heights;
    else if (userData.terrain != nullptr)
        userData.terrain->setTerrainDataOwner(nullptr);
}
} // namespace

// Removes all terrain bodies at once without asking whether a step is running, so the caller must
// make sure none is. The waiting removals are dropped too, since their bodies are gone.
void Context::destroyTerrainBodies()
{
    Simulation& simulation = *m_simulation;
    for (Simulation::TerrainBody& record : simulation.terrainBodies)
        destroyTerrainBody(simulation, record);
    simulation.terrainBodies.clear();
    simulation.pendingTerrainRemovals.clear();
}

// Removes the terrain body of one node, at once or, during a step, by marking it and queueing the
// node. A node without a terrain body is ignored.
void Context::removeTerrainBody(IPhysicsNode* node)
{
    Simulation& simulation = *m_simulation;
    const auto it = std::find_if(simulation.terrainBodies.begin(), simulation.terrainBodies.end(),
                                 [node](const Simulation::TerrainBody& record) { return record.userData->node == node; });
    if (it == simulation.terrainBodies.end())
        return;
    if (isSimulating()) {
        // The step still reads the body; queries and the write-back skip it from now on.
        if ((it->userData->flags & TransformUserData::Removed) == 0) {
            // The flag also guards the queue: a second call during the same step finds it set and
            // does not add the node again.
            it->userData->flags |= TransformUserData::Removed;
            simulation.pendingTerrainRemovals.push_back(node);
        }
        return;
    }
    // The world must let go of the body before erase frees it together with its shape.
    destroyTerrainBody(simulation, *it);
    simulation.terrainBodies.erase(it);
}
