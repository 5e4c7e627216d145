/*
 * Finds what each wheel of a vehicle stands on by sweeping a cylinder along its suspension, and
 * keeps the wheel's state in step with the result. updateWheelContacts calls sweepWheel, which
 * hands SweepCandidates to the broadphase; each candidate gets a start test and then a cast, and
 * both report to acceptHit, which decides whether a hit counts as ground. The outcome is stored in
 * the WheelInfo, from which mergeIslands, updateResults and debugDraw read. A wheel may also have
 * a child shape in its body's compound, whose pose has to follow the suspension length just found.
 */
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/IPhysicsDebugRenderer.h"

#include "base/log/LogManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/BtTriangleInfoMap.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/PhysicsObject.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionDispatch/btUnionFind.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;

constexpr int TriangleMeshType = TRIANGLE_MESH_SHAPE_PROXYTYPE;
constexpr int ScaledTriangleMeshType = SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE;
constexpr float MaxShapeMargin = 0.15f;
constexpr float MaxContactThreshold = 0.1f;
// The wheel's body shape is made smaller than the wheel by this share of the radius, capped by the
// constant above. The cap takes over at a radius of 0.25, since 0.4 * 0.25 = 0.1.
constexpr float ContactThresholdPerRadius = 0.4f;
// Facing the wheel within 60 degrees: cos 60.
constexpr float CosSixtyDegrees = 0.5f;
constexpr uint32_t DebugCategory = 64;
constexpr int CircleSegments = 21;
constexpr int SpinSegments = 3;
constexpr float SuspensionLineOffset = 0.05f;
// Below this squared length the steering centre is the connection point: 2^-46.
constexpr float SteeringCenterEpsilon = 1.4210855e-14f;
constexpr float DefaultCurveSpeed = 230.38f;
constexpr float DefaultCurveTorque = 0.699f;

// A compound built with its child tree; the wheel children are tested one by one.
struct CompoundTreeAccess : btCompoundShape {
    static void dropTree(btCompoundShape& compound)
    {
        // The member is protected in btCompoundShape, so the pointer to member is formed through
        // the derived struct; it can then be applied to a plain btCompoundShape without a cast.
        btDbvt*& tree = compound.*(&CompoundTreeAccess::m_dynamicAabbTree);
        if (tree == nullptr)
            return;
        // Bullet builds the tree by placement new in aligned memory, so it is taken down by a
        // destructor call and btAlignedFree; delete would not match.
        tree->~btDbvt();
        btAlignedFree(tree);
        // Bullet's compound tests this pointer before it uses the tree. Left dangling, it would be
        // followed at the next child update.
        tree = nullptr;
    }
};

// The pose writers and the queries share the broadphase's lock.
Mutex* poseMutex(btCollisionWorld* world)
{
    auto* locked =
        world != nullptr ? dynamic_cast<Bt2PhysicsContextManager::Bt2Broadphase*>(world->getBroadphase()) : nullptr;
    // A missing world or a broadphase of another type gives null, and the caller then works
    // without a lock.
    return locked != nullptr ? &locked->getMutex() : nullptr;
}

// The triangle of a mesh hit in the mesh's local frame, scaling included.
bool meshTriangle(const btCollisionShape* shape, int part, int index, btVector3 vertices[3])
{
    // A scaled mesh has two factors, the child mesh's own and the wrapper's, and a vertex takes
    // both: x = 1 under factors 2 and 3 comes out at 6.
    btVector3 scaling(1, 1, 1);
    const btBvhTriangleMeshShape* mesh = nullptr;
    if (shape->getShapeType() == ScaledTriangleMeshType) {
        const auto* scaled = static_cast<const btScaledBvhTriangleMeshShape*>(shape);
        mesh = scaled->getChildShape();
        scaling = scaled->getLocalScaling();
    } else {
        mesh = static_cast<const btBvhTriangleMeshShape*>(shape);
    }
    const btStridingMeshInterface* source = mesh->getMeshInterface();
    // These tests come before the vertex data is locked, so this early return owes no unlock.
    if (source == nullptr || part < 0 || part >= source->getNumSubParts() || index < 0)
        return false;
    const unsigned char* vertexBase = nullptr;
    int numVertices = 0;
    PHY_ScalarType vertexType = PHY_FLOAT;
    int vertexStride = 0;
    const unsigned char* indexBase = nullptr;
    int indexStride = 0;
    int numFaces = 0;
    PHY_ScalarType indexType = PHY_INTEGER;
    source->getLockedReadOnlyVertexIndexBase(&vertexBase, numVertices, vertexType, vertexStride, &indexBase,
                                             indexStride, numFaces, indexType, part);
    // Vertices are read as floats and nothing else. For a mesh stored in doubles the result is
    // false, and the callers keep the normal they already have.
    bool found = index < numFaces && vertexType == PHY_FLOAT;
    for (int k = 0; found && k < 3; ++k) {
        // The stride counts bytes, so the address of the face is formed on unsigned char pointers,
        // and the index type is applied afterwards.
        const unsigned char* face = indexBase + static_cast<size_t>(index) * static_cast<size_t>(indexStride);
        int vertex = 0;
        if (indexType == PHY_SHORT)
            vertex = reinterpret_cast<const unsigned short*>(face)[k];
        else if (indexType == PHY_UCHAR)
            vertex = face[k];
        else
            vertex = reinterpret_cast<const int*>(face)[k];
        if (vertex < 0 || vertex >= numVertices) {
            // Leaves the loop instead of the function, because the vertex data still has to be
            // unlocked below.
            found = false;
            break;
        }
        const auto* p = reinterpret_cast<const float*>(vertexBase +
                                                       static_cast<size_t>(vertex) * static_cast<size_t>(vertexStride));
        vertices[k] = btVector3(p[0], p[1], p[2]) * mesh->getLocalScaling() * scaling;
    }
    source->unLockReadOnlyVertexBase(part);
    return found;
}

// A mesh hit's normal turned by the triangle's internal-edge information.
btVector3 correctMeshNormal(const btCollisionObject* object, int part, int index, const btVector3& normal,
                            const btVector3& point)
{
    const btCollisionShape* shape = object->getCollisionShape();
    // Without an info map, or without a readable triangle, the normal comes back unchanged, so the
    // caller can use the result in either case.
    if (findTriangleInfoMap(shape) == nullptr)
        return normal;
    btVector3 vertices[3];
    if (!meshTriangle(shape, part, index, vertices))
        return normal;
    // The edge adjustment works on a manifold point, so the hit is presented as one: the triangle
    // becomes a shape of its own, the mesh object is side B with the point in its local frame, and
    // the distance is 0. The normal is then read back from that point.
    btTriangleShape triangle(vertices[0], vertices[1], vertices[2]);
    const btTransform& transform = object->getWorldTransform();
    btCollisionObjectWrapper meshWrap(nullptr, &triangle, object, transform, part, index);
    btManifoldPoint contact(btVector3(0, 0, 0), transform.invXform(point), normal, 0.0f);
    contact.m_positionWorldOnA = point;
    contact.m_positionWorldOnB = point;
    adjustInternalEdgeContacts(contact, &meshWrap, nullptr, part, index, 0);
    return contact.m_normalWorldOnB;
}

// The face normal of a mesh triangle, turned towards the point; false when there is none.
bool meshFaceNormal(const btCollisionObject* object, int part, int index, const btVector3& towards, btVector3& face)
{
    btVector3 vertices[3];
    if (!meshTriangle(object->getCollisionShape(), part, index, vertices))
        return false;
    // The vertices already contain the scaling, so the rotation alone brings the edges into world
    // directions.
    face = object->getWorldTransform().getBasis() * (vertices[1] - vertices[0]).cross(vertices[2] - vertices[0]);
    // A triangle with two equal corners, or with all three in a line, has a zero cross product;
    // normalizing it would divide by zero.
    if (face.length2() <= SIMD_EPSILON)
        return false;
    face.normalize();
    // The sign of the cross product depends on the order of the vertices. For a triangle in the
    // plane y = 0 and a point at y = 2 the result is +y whichever way the corners run.
    const btVector3 point = object->getWorldTransform() * vertices[0];
    if (face.dot(towards - point) < 0.0f)
        face = -face;
    return true;
}

// The start test's contacts: a point touching or inside the object is a hit at fraction 0.
class StartContactResult : public btManifoldResult
{
public:
    StartContactResult(const btCollisionObjectWrapper* probe, const btCollisionObjectWrapper* other,
                       Bt2RaycastVehicle::VehicleConvexResultCallback& callback)
        : btManifoldResult(probe, other), m_probe(probe->getCollisionObject()), m_object(other->getCollisionObject()),
          m_callback(callback)
    {
        // Adds no search distance to the closest-point algorithms; a gap that is reported all the
        // same is dropped by the depth test in addContactPoint.
        m_closestPointDistanceThreshold = 0.0f;
    }

    // Replaces the manifold's bookkeeping: no point is stored, each one goes straight to
    // acceptHit. The depth is a signed distance, so 0.02 is a gap and is dropped, while -0.02 is a
    // penetration and counts. Once a contact is accepted the fraction is 0 and later points are
    // ignored.
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        if (depth > 0.0f || m_callback.m_closestHitFraction <= 0.0f)
            return;

        // The algorithms of compounds put the object first.
        const bool swapped = m_manifoldPtr != nullptr && m_manifoldPtr->getBody0() != m_probe;
        // The normal points from the object to the wheel, and the point lies on the object.
        const btVector3 normal = swapped ? -normalOnBInWorld : normalOnBInWorld;
        // Bullet gives the point on body B. When the wheel is B, adding normal times depth moves
        // the point over to the object: with normal +y, depth -0.02 and a point at y = 1, it lands
        // at y = 0.98.
        const btVector3 point = swapped ? pointInWorld + normalOnBInWorld * depth : pointInWorld;
        const int part = swapped ? m_partId0 : m_partId1;
        const int index = swapped ? m_index0 : m_index1;
        m_callback.acceptHit(m_object, part, index, normal, point, 0.0f);
    }

private:
    const btCollisionObject* m_probe;
    const btCollisionObject* m_object;
    Bt2RaycastVehicle::VehicleConvexResultCallback& m_callback;
};

// Where the swept wheel can first reach a triangle, in a concave shape's frame. The wheel is
// taken as a sharp cylinder widened by the triangle margin and a slack well above the cast's
// stopping distance, so the fraction found is never above the one Bullet's cast returns.
struct WheelReach {
    // Bullet's cast stops 0.001 short of contact.
    static constexpr float Slack = 0.002f;

    // Brings the sweep into the shape's frame: the start through the inverse transform, the
    // directions through the transposed rotation, which is its inverse as long as the basis has no
    // scale. Radius and half width grow by margin and slack, so the bound errs towards too early
    // and not towards too late.
    WheelReach(const btTransform& shapeTransform, const btVector3& worldStart, const btVector3& worldDown,
               const btVector3& worldAxle, float wheelRadius, float wheelHalfWidth, float sweepLength,
               float triangleMargin)
        : start(shapeTransform.invXform(worldStart)), down(shapeTransform.getBasis().transpose() * worldDown),
          axle(shapeTransform.getBasis().transpose() * worldAxle), side(down.cross(axle)),
          radius(wheelRadius + triangleMargin + Slack), halfWidth(wheelHalfWidth + triangleMargin + Slack),
          length(sweepLength)
    {
    }

    // A lower bound of the fraction at which the wheel meets the triangle; infinite when it
    // never does, minus infinity when nothing can be said. The triangle is cut to the wheel's
    // slab across the axle and its reach to the sides; over what is left, the depth of the rim
    // at side offset w, sqrt(R^2 - w^2), is at most R - w^2 / 2R, whose lowest value lies on an
    // edge of the cut polygon.
    float earliest(const btVector3* triangle) const
    {
        constexpr float Never = std::numeric_limits<float>::infinity();
        // Points as (along the axle, down, to the side), relative to the sweep's start.
        btVector3 polygon[8];
        // Cutting a convex polygon by a plane adds at most one corner, so a triangle cut by four
        // planes has at most 3 + 4 = 7, which fits into eight slots.
        btVector3 clipped[8];
        int count = 3;
        for (int i = 0; i < 3; ++i) {
            const btVector3 v = triangle[i] - start;
            polygon[i] = btVector3(v.dot(axle), v.dot(down), v.dot(side));
        }
        // Minus infinity sorts the triangle to the front, so that it is cast rather than skipped
        // on a number without meaning. The negated comparison also catches a length that is not a
        // number.
        if (!(length > 0.0f) || !std::isfinite(polygon[0].length2() + polygon[1].length2() + polygon[2].length2()))
            return -Never;
        const float limits[4] = {halfWidth, halfWidth, radius, radius};
        const int axes[4] = {0, 0, 2, 2};
        const float signs[4] = {1.0f, -1.0f, 1.0f, -1.0f};
        // Each pass cuts the polygon by one half space: corners inside or on the plane stay, and
        // an edge with ends strictly on both sides adds its crossing point. The strict tests keep
        // a corner on the plane from being added twice. With a limit of 0.5, an edge from 0.3 to
        // 0.9 has dp = -0.2 and dq = 0.4, so the cut is at 0.2 / 0.6, a third of the way, at 0.5.
        for (int plane = 0; plane < 4 && count > 0; ++plane) {
            const int axis = axes[plane];
            int kept = 0;
            for (int i = 0; i < count; ++i) {
                const btVector3& p = polygon[i];
                const btVector3& q = polygon[(i + 1) % count];
                const float dp = signs[plane] * p[axis] - limits[plane];
                const float dq = signs[plane] * q[axis] - limits[plane];
                if (dp <= 0.0f)
                    clipped[kept++] = p;
                if ((dp < 0.0f && dq > 0.0f) || (dp > 0.0f && dq < 0.0f))
                    clipped[kept++] = p + (q - p) * (dp / (dp - dq));
            }
            count = kept;
            for (int i = 0; i < count; ++i)
                polygon[i] = clipped[i];
        }
        // Nothing of the triangle lies in the wheel's path. Infinity sorts behind every finite
        // bound, and castAgainstField stops when it reaches it.
        if (count == 0)
            return Never;
        const float halfInverse = 0.5f / radius;
        float lowest = Never;
        for (int i = 0; i < count; ++i) {
            const btVector3& p = polygon[i];
            const btVector3& q = polygon[(i + 1) % count];
            lowest = std::min(lowest, p.y() + p.z() * p.z() * halfInverse);
            const float rise = q.y() - p.y();
            const float run = q.z() - p.z();
            if (run != 0.0f) {
                // Along an edge the value is a parabola in t, lowest where the side offset equals
                // -radius * rise / run. For a level edge from z = -0.1 to z = 0.3 this gives t =
                // 0.1 / 0.4 = 0.25 and an offset of 0. A t outside the edge needs no work, because
                // the corners are already counted.
                const float t = (-radius * rise / run - p.z()) / run;
                if (t > 0.0f && t < 1.0f) {
                    const float w = p.z() + run * t;
                    lowest = std::min(lowest, p.y() + rise * t + w * w * halfInverse);
                }
            }
        }
        // The lowest value is a depth below the sweep's start, and the rim is one radius ahead of
        // the centre. Level ground at depth 1.0 under a wheel with radius 0.4 and a sweep of 1.2
        // gives (1.0 - 0.4) / 1.2 = 0.5.
        return (lowest - radius) / length;
    }

    btVector3 start;
    // Members are initialized in the order of declaration, and side is computed from down and
    // axle, so it has to stay behind both.
    btVector3 down;
    btVector3 axle;
    btVector3 side;
    float radius;
    float halfWidth;
    float length;
};

// A concave shape seen through a sieve: a survey pass records every triangle's bound and
// passes none on; otherwise only the chosen triangle reaches Bullet's cast. Triangles are named
// by their order, which is the same for every query with the same bounds.
class TriangleSieve : public btConcaveShape
{
public:
    static constexpr int MaxTriangles = 64;

    TriangleSieve(const btConcaveShape& concave, const WheelReach& wheelReach) : shape(concave), reach(wheelReach)
    {
        // Type and margin are copied so that Bullet treats the sieve as it would the wrapped
        // shape. This suits the custom concave type; for Bullet's own triangle mesh types
        // objectQuerySingle casts the pointer to the mesh class, which a sieve is not.
        m_shapeType = concave.getShapeType();
        m_collisionMargin = concave.getMargin();
    }

    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override
    {
        // The same bounds give the same triangles: the one surveyed is passed on as it was.
        if (only >= 0 && only < count && aabbMin == surveyMin && aabbMax == surveyMax) {
            Triangle& t = triangles[only];
            callback->processTriangle(t.vertices, t.partId, t.index);
            return;
        }
        // A survey notes its bounds, because the triangle numbers hold for these bounds alone.
        if (only < 0) {
            surveyMin = aabbMin;
            surveyMax = aabbMax;
        }
        // Reached in a survey, or when a chosen triangle is asked for with other bounds; in the
        // second case the shape is walked again and Passer counts up to the chosen number.
        Passer passer(*this, *callback);
        shape.processAllTriangles(&passer, aabbMin, aabbMax);
    }
    void getAabb(const btTransform& transform, btVector3& aabbMin, btVector3& aabbMax) const override
    {
        shape.getAabb(transform, aabbMin, aabbMax);
    }
    void setLocalScaling(const btVector3&) override {}
    const btVector3& getLocalScaling() const override { return shape.getLocalScaling(); }
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setZero(); }
    const char* getName() const override { return "TriangleSieve"; }

    // The triangle passed on, or -1 to survey.
    int only = -1;
    // Survey results; a count above the table's size leaves the table incomplete.
    mutable int count = 0;
    mutable float bounds[MaxTriangles] = {};

private:
    struct Triangle {
        btVector3 vertices[3];
        int partId;
        int index;
    };
    // Mutable because Bullet calls processAllTriangles on a const shape, and the survey has to
    // write from there.
    mutable Triangle triangles[MaxTriangles];
    mutable btVector3 surveyMin;
    mutable btVector3 surveyMax;

    struct Passer : btTriangleCallback {
        Passer(const TriangleSieve& triangleSieve, btTriangleCallback& target) : sieve(triangleSieve), next(target)
        {
        }
        void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
        {
            // Every walk makes a new Passer, so numbering starts again at 0. In a survey the
            // sieve's count keeps rising beyond the table: 70 triangles leave 64 entries and a
            // count of 70, by which castAgainstField sees that the table is incomplete.
            const int order = index++;
            if (sieve.only >= 0) {
                if (order == sieve.only)
                    next.processTriangle(triangle, partId, triangleIndex);
            } else if (sieve.count++ < MaxTriangles) {
                sieve.bounds[order] = sieve.reach.earliest(triangle);
                // The corners are copied by value, so the triangle can be passed on after this
                // walk has ended.
                sieve.triangles[order] = Triangle{{triangle[0], triangle[1], triangle[2]}, partId, triangleIndex};
            }
        }
        const TriangleSieve& sieve;
        btTriangleCallback& next;
        int index = 0;
    };

    const btConcaveShape& shape;
    const WheelReach& reach;
};

// Every object whose bounds meet the sweep: first the start test, then Bullet's cast.
struct SweepCandidates : btBroadphaseAabbCallback {
    SweepCandidates(btCollisionWorld& collisionWorld, btCylinderShape& castShape, btCollisionObject& startProbe,
                    const btTransform& fromTransform, const btTransform& toTransform,
                    Bt2RaycastVehicle::VehicleConvexResultCallback& resultCallback)
        : world(collisionWorld), shape(castShape), probe(startProbe), from(fromTransform), to(toTransform),
          callback(resultCallback)
    {
    }

    bool process(const btBroadphaseProxy* proxy) override
    {
        // After a hit at fraction 0 no candidate can come nearer, so the remaining ones are passed
        // over without a test.
        if (callback.m_closestHitFraction <= 0.0f)
            return false;
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!callback.needsCollision(const_cast<btBroadphaseProxy*>(proxy)))
            return true;
        btDispatcher* dispatcher = world.getDispatcher();
        btCollisionObjectWrapper probeWrap(nullptr, &shape, &probe, from, -1, -1);
        btCollisionObjectWrapper objectWrap(nullptr, object->getCollisionShape(), object, object->getWorldTransform(),
                                            -1, -1);
        // Asks for a closest-point algorithm without a manifold, since the contacts are wanted for
        // this one test and not kept. The algorithm lives in the dispatcher's memory, so it is
        // ended by a destructor call and freeCollisionAlgorithm, in that order.
        if (btCollisionAlgorithm* algorithm =
                dispatcher->findAlgorithm(&probeWrap, &objectWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS)) {
            StartContactResult result(&probeWrap, &objectWrap, callback);
            algorithm->processCollision(&probeWrap, &objectWrap, world.getDispatchInfo(), &result);
            algorithm->~btCollisionAlgorithm();
            dispatcher->freeCollisionAlgorithm(algorithm);
        }
        // The start test has just found a contact, and a cast could not improve on fraction 0.
        if (callback.m_closestHitFraction <= 0.0f)
            return true;
        if (object->getCollisionShape()->getShapeType() == CUSTOM_CONCAVE_SHAPE_TYPE)
            castAgainstField(object);
        else
            btCollisionWorld::objectQuerySingle(&shape, from, to, object, object->getCollisionShape(),
                                                object->getWorldTransform(), callback, 0.0f);
        return true;
    }

    // Bullet's cast against the terrain, with the result of casting every triangle in order:
    // the lowest accepted fraction wins, and of equal ones the triangle cast last. That needs
    // the triangles in bound order only until a bound passes the best fraction found, each cast
    // alone from the state before the terrain.
    void castAgainstField(btCollisionObject* object)
    {
        const auto* field = static_cast<const btConcaveShape*>(object->getCollisionShape());
        const btTransform& transform = object->getWorldTransform();
        const btVector3 extents = shape.getHalfExtentsWithMargin();
        const WheelReach reach(transform, from.getOrigin(), callback.suspensionDirection, callback.axle, extents.x(),
                               extents.y(), callback.sweepLength, field->getMargin());
        // With no triangle chosen yet, the first query below casts nothing: it records a bound for
        // every triangle Bullet would have tried and leaves the callback as it is.
        TriangleSieve sieve(*field, reach);
        btCollisionWorld::objectQuerySingle(&shape, from, to, object, &sieve, transform, callback, 0.0f);
        // More triangles than the table holds: some have no bound, so the order would be
        // incomplete, and one plain cast against the whole field takes its place.
        if (sieve.count > TriangleSieve::MaxTriangles) {
            btCollisionWorld::objectQuerySingle(&shape, from, to, object, field, transform, callback, 0.0f);
            return;
        }
        int order[TriangleSieve::MaxTriangles];
        // Insertion sort by bound; equal bounds keep the terrain's order. Bounds 0.5, 0.2, 0.5
        // give the order 1, 0, 2.
        for (int i = 0; i < sieve.count; ++i) {
            int j = i;
            for (; j > 0 && sieve.bounds[order[j - 1]] > sieve.bounds[i]; --j)
                order[j] = order[j - 1];
            order[j] = i;
        }
        const Hit before = Hit::of(callback);
        Hit best = before;
        int winner = -1;
        for (int k = 0; k < sieve.count; ++k) {
            const int triangle = order[k];
            const float bound = sieve.bounds[triangle];
            // Bounds rise along the order and none lies above the fraction its own cast returns,
            // so the first bound past the best ends the search. An equal bound is still cast,
            // because the tie may go to it. With a best of 0.30 and bounds 0.10, 0.30, 0.35, the
            // second triangle is cast and the third ends the loop.
            if (bound >= before.fraction || (winner >= 0 && bound > best.fraction))
                break;
            sieve.only = triangle;
            btCollisionWorld::objectQuerySingle(&shape, from, to, object, &sieve, transform, callback, 0.0f);
            const float fraction = callback.m_closestHitFraction;
            // The cast order follows the bounds, so a tie is settled by the terrain's own
            // numbering: if triangles 3 and 7 both end at 0.4, triangle 7 wins whichever of them
            // was cast first.
            if (fraction < before.fraction &&
                (winner < 0 || fraction < best.fraction || (fraction == best.fraction && triangle > winner))) {
                best = Hit::of(callback);
                winner = triangle;
            }
            // Takes back what this cast wrote, so that the next triangle is not cut short by its
            // fraction.
            before.restore(callback);
        }
        // If no triangle won, best still equals the state from before the terrain, and an earlier
        // object's hit survives.
        best.restore(callback);
    }

    // What a cast may change in the callback.
    struct Hit {
        // These are the four fields that acceptHit writes. A field added there has to be added
        // here too, or the value of a losing triangle would stay in the callback.
        float fraction;
        btVector3 normal;
        int shapePart;
        const btCollisionObject* object;
        static Hit of(const Bt2RaycastVehicle::VehicleConvexResultCallback& c)
        {
            return Hit{c.m_closestHitFraction, c.hitNormal, c.hitShapePart, c.hitObject};
        }
        void restore(Bt2RaycastVehicle::VehicleConvexResultCallback& c) const
        {
            c.m_closestHitFraction = fraction;
            c.hitNormal = normal;
            c.hitShapePart = shapePart;
            c.hitObject = object;
        }
    };

    btCollisionWorld& world;
    btCylinderShape& shape;
    btCollisionObject& probe;
    const btTransform& from;
    const btTransform& to;
    Bt2RaycastVehicle::VehicleConvexResultCallback& callback;
};

// The rotation by the steering angle about the negated suspension direction.
btQuaternion steeringRotation(const btVector3& suspensionDirection, float angle)
{
    // Dividing by the length lets the direction have any length but zero; a zero direction has no
    // axis, and the division is left out. For direction (0, -1, 0) and a quarter turn the result
    // is (0, 0.707, 0, 0.707), a turn about +y.
    const float length = suspensionDirection.length();
    const float s = length > 0.0f ? std::sin(angle * 0.5f) / length : 0.0f;
    const btVector3 v = -suspensionDirection * s;
    return btQuaternion(v.x(), v.y(), v.z(), std::cos(angle * 0.5f));
}

UserData* userDataOf(const btCollisionObject* object)
{
    // Null goes in and out, so a wheel's contact object can be passed without a test of its own.
    return object != nullptr ? static_cast<UserData*>(object->getUserPointer()) : nullptr;
}

const btTransform& centerOfMassOffset(const btRigidBody* body)
{
    // The cast relies on every motion state of these bodies being a DynamicMotionState. The
    // returned reference is either into that state or to Bullet's static identity, so it must not
    // outlive the body's motion state.
    const auto* state = static_cast<const Bt2ScenegraphPhysicsContext::DynamicMotionState*>(body->getMotionState());
    return state != nullptr ? state->centerOfMassOffset : btTransform::getIdentity();
}
} // namespace

Bt2WheelShape::Bt2WheelShape() : btCylinderShape(btVector3(0.1f, 0.1f, 0.1f))
{
    // Set after the base constructor, which writes the plain cylinder type; the collision
    // configuration picks the wheel algorithms by this value.
    m_shapeType = ShapeType;
    // The base class is called directly because the cylinder's own setMargin also rewrites the
    // dimensions, which the next statement sets outright. In x and z they come to 0, so until
    // resizeWheelShape runs the radius consists of the margin alone.
    btConvexInternalShape::setMargin(DefaultMargin);
    setImplicitShapeDimensions(btVector3(DefaultMargin, 0.1f, DefaultMargin) -
                               btVector3(DefaultMargin, DefaultMargin, DefaultMargin));
}

Bt2RaycastVehicle::VehicleConvexResultCallback::VehicleConvexResultCallback(uint32_t mask, const btRigidBody* skip,
                                                                            const btVector3& direction,
                                                                            const btVector3& axleDirection,
                                                                            const btVector3& start, float length)
    : skipBody(skip), suspensionDirection(direction), axle(axleDirection), startPoint(start),
      centerDiscOffset(axleDirection.dot(start)), sweepLength(length)
{
    // A fraction of 1 means no hit; sweepWheel takes anything below it as ground.
    m_closestHitFraction = 1.0f;
    // The low half of the mask goes into the group word and the high half into the mask word, as
    // for the proxies: 0x00050003 becomes group 3 and mask 5.
    m_collisionFilterGroup = static_cast<int>(mask & 0xffffu);
    m_collisionFilterMask = static_cast<int>(mask >> 16);
}

bool Bt2RaycastVehicle::VehicleConvexResultCallback::needsCollision(btBroadphaseProxy* proxy) const
{
    const uint32_t proxyGroup = static_cast<uint16_t>(proxy->m_collisionFilterGroup);
    const uint32_t proxyMask = static_cast<uint16_t>(proxy->m_collisionFilterMask);
    const uint32_t group = static_cast<uint16_t>(m_collisionFilterGroup);
    const uint32_t mask = static_cast<uint16_t>(m_collisionFilterMask);
    // The two words are halves of one 32-bit mask, so a shared bit in either half is enough,
    // unlike Bullet's usual test, which crosses group with mask. Groups 1 and 2 share nothing, but
    // with masks 0x0100 and 0x0180 the pair still passes.
    if (((proxyGroup & group) | (proxyMask & mask)) == 0)
        return false;
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    // The wheel does not stand on its own body, on a trigger, or on an object that is no rigid
    // body, such as a ghost. Static ground passes, as it is a btRigidBody too.
    if (object == skipBody || !object->hasContactResponse() || btRigidBody::upcast(object) == nullptr)
        return false;
    // Honours the body's list of objects it ignores, which the filter words do not carry.
    if (skipBody != nullptr && !skipBody->checkCollideWith(const_cast<btCollisionObject*>(object)))
        return false;
    return true;
}

btScalar Bt2RaycastVehicle::VehicleConvexResultCallback::addSingleResult(btCollisionWorld::LocalConvexResult& result,
                                                                         bool normalInWorldSpace)
{
    const btCollisionObject* object = result.m_hitCollisionObject;
    const btVector3 normal =
        normalInWorldSpace ? result.m_hitNormalLocal : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    // A shape without parts reports no shape info; triangle -1 then keeps acceptHit away from the
    // mesh code.
    const int part = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_shapePart : 0;
    const int triangle = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
    // Despite its name, m_hitPointLocal holds a world-space point in Bullet's convex casts, so it
    // is passed on without a transform.
    return acceptHit(object, part, triangle, normal, result.m_hitPointLocal, result.m_hitFraction);
}

btScalar Bt2RaycastVehicle::VehicleConvexResultCallback::acceptHit(const btCollisionObject* object, int shapePart,
                                                                   int triangleIndex, btVector3 normal,
                                                                   const btVector3& point, float fraction)
{
    // The normal is corrected before it is judged, since an internal edge of a mesh can give a
    // tilted normal that the angle test below would refuse.
    const int type = object->getCollisionShape()->getShapeType();
    if ((type == TriangleMeshType || type == ScaledTriangleMeshType) && triangleIndex >= 0) {
        // Penetrating a thin triangle gives no usable direction: the face itself faces the wheel.
        btVector3 face;
        if (fraction <= 0.0f && meshFaceNormal(object, shapePart, triangleIndex, startPoint, face))
            normal = face;
        else
            normal = correctMeshNormal(object, shapePart, triangleIndex, normal, point);
    }
    // Refuses walls and ceilings. With the suspension pointing down, level ground gives -1 and
    // passes, a vertical wall gives 0 and is refused, and a slope of 60 degrees sits on the limit
    // of -0.5. Returning 1 leaves the callback untouched, so another hit can still be accepted.
    if (normal.dot(suspensionDirection) > -CosSixtyDegrees)
        return 1.0f;
    // Slides the hit point along the axle onto the wheel's centre disc, so that a contact near the
    // tyre's edge is judged by its place around the rim and not by its place across the width.
    const btVector3 onDisc = point - axle * (axle.dot(point) - centerDiscOffset);
    const btVector3 r = onDisc - (startPoint + suspensionDirection * (fraction * sweepLength));
    // The contact has to lie within 60 degrees of the suspension direction as seen from the
    // wheel's centre at the time of the hit. With the suspension down, r = (0.2, -0.3, 0) gives
    // 0.3 against 0.18 and passes, while (0.3, -0.1, 0) gives 0.1 against 0.158 and is refused.
    // Multiplying by the length avoids a division when r is zero.
    if (suspensionDirection.dot(r) < CosSixtyDegrees * r.length())
        return 1.0f;
    // The held fraction is not compared here: a start contact brings 0, and Bullet's casts compare
    // before they report.
    m_closestHitFraction = fraction;
    hitNormal = normal;
    hitObject = object;
    hitShapePart = shapePart;
    return fraction;
}

Bt2RaycastVehicle::Bt2RaycastVehicle(btRigidBody* chassis)
{
    // Slot 0 is the chassis for the vehicle's whole life. getIslandTag and updateResults have no
    // fallback for it in mind: the former reads the slot without a test, so the chassis must not
    // be null.
    m_bodies[0] = chassis;
    m_torqueCurveSpeeds.push_back(DefaultCurveSpeed);
    m_torqueCurveTorques.push_back(DefaultCurveTorque);
}

int Bt2RaycastVehicle::findBodySlot(const btRigidBody* body) const
{
    // Empty slots never match, so a null body gives -1 and not the first free slot.
    for (int i = 0; i < MaxBodies; ++i)
        if (m_bodies[i] != nullptr && m_bodies[i] == body)
            return i;
    return -1;
}

void Bt2RaycastVehicle::addBody(btRigidBody* body)
{
    if (findBodySlot(body) >= 0) {
        LogManager::getInstance().printWarning("Warning (physics): Adding duplicate rigid body to a vehicle.\n");
        return;
    }
    // Filling the first free slot keeps the bodies without gaps from slot 0 on, and wake and
    // mergeIslands rely on this when they stop at the first null.
    for (btRigidBody*& slot : m_bodies) {
        if (slot == nullptr) {
            slot = body;
            return;
        }
    }
    LogManager::getInstance().printError("Error (physics): Adding too many rigid bodies to a vehicle. Maximum is %u.\n",
                                         static_cast<uint32_t>(MaxBodies));
}

int Bt2RaycastVehicle::addWheel(btRigidBody* body)
{
    if (m_wheels.size() >= MaxWheels) {
        LogManager::getInstance().printError("Error (physics): Adding too many wheels. Maximum is %u.\n",
                                             static_cast<uint32_t>(MaxWheels));
        return -1;
    }
    WheelInfo wheel;
    // A body that was not added to the vehicle before gives -1, and the sweep, the child pose and
    // the island merge then skip the wheel. Bodies therefore have to be added before their wheels.
    wheel.bodyIndex = findBodySlot(body);
    m_wheels.push_back(wheel);
    // The reference is taken after push_back, which may move the array.
    WheelInfo& added = m_wheels[m_wheels.size() - 1];
    if (body != nullptr)
        addWheelShape(added, *body);
    // The solver data is indexed like the wheels, so it must be at least as long as their list.
    while (m_wheelSolverData.size() < m_wheels.size())
        m_wheelSolverData.push_back(WheelSolverData());
    return m_wheels.size() - 1;
}

void Bt2RaycastVehicle::addWheelShape(WheelInfo& wheel, btRigidBody& body)
{
    UserData* userData = userDataOf(&body);
    // A wheel gets a child shape only in a compound whose user data belongs to a node. Otherwise
    // wheel.shape stays as it was, and the wheel works through its sweep alone.
    if (body.getCollisionShape()->getShapeType() != COMPOUND_SHAPE_PROXYTYPE || userData == nullptr ||
        (userData->flags & UserData::HasNode) == 0)
        return;
    auto* compound = static_cast<btCompoundShape*>(body.getCollisionShape());
    if ((userData->flags & UserData::HasEntries) == 0) {
        // One entry per existing child, each that of the whole body.
        UserData::ChildEntry first;
        first.node = userData->node;
        const PhysicsObject* object = userData->node != nullptr ? userData->node->getNodePhysicsObject() : nullptr;
        if (object != nullptr && object->isRigidBody()) {
            const auto* rigid = static_cast<const Bt2PhysicsRBObject*>(object);
            // A body whose collision is switched off gets mask 0, so its children stay without
            // collisions once each is filtered by its own entry.
            first.collisionMask = rigid->hasFlags(PhysicsObject::COLLISION) ? rigid->getCollisionMask() : 0u;
            first.frictionVelocity = rigid->getFrictionVelocity();
        }
        userData->entries.assign(static_cast<size_t>(compound->getNumChildShapes()), first);
        userData->flags |= UserData::HasEntries | UserData::EntryPerChild;
    }
    const auto children = static_cast<uint32_t>(compound->getNumChildShapes());
    if (children >= MaxCompoundChildren) {
        LogManager::getInstance().printError(
            "Warning: Failed to add wheel collision shape - would create compound with %u children. Maximum is %u.\n",
            children + 1, MaxCompoundChildren);
        return;
    }
    userData->flags |= UserData::EntryPerChild;
    // Entry and child share one index, so the array grows to exactly one more than the present
    // children, before the new child takes that index.
    userData->entries.resize(children + 1);
    // resize leaves an element alone if the array was already long enough, so the slot is reset
    // explicitly.
    userData->entries[children] = UserData::ChildEntry();
    auto* shape = new Bt2WheelShape();
    wheel.shape = shape;
    wheel.childIndex = static_cast<int>(children);
    // The identity pose is a placeholder until updateWheelChildTransform places the wheel.
    compound->addChildShape(btTransform::getIdentity(), shape);
    CompoundTreeAccess::dropTree(*compound);
}

void Bt2RaycastVehicle::setWheelSuspensionTravel(int index, float restLength, float compressionTravel,
                                                 float extensionTravel)
{
    WheelInfo& wheel = m_wheels[index];
    wheel.restLength = restLength;
    wheel.compressionTravel = compressionTravel;
    wheel.extensionTravel = extensionTravel;
    // Gives the shape the same shortest length from which sweepWheel starts: rest 0.5 and
    // compression 0.2 give 0.3.
    if (wheel.shape != nullptr)
        wheel.shape->minSuspensionLength = restLength - compressionTravel;
}

void Bt2RaycastVehicle::resizeWheelShape(WheelInfo& wheel)
{
    Bt2WheelShape* shape = wheel.shape;
    if (shape == nullptr)
        return;
    // Radius 0.3 and half width 0.1 give a threshold of min(0.12, 0.1) = 0.1, a shape radius of
    // 0.2 and a margin of min(0.2, 0.1, 0.15) = 0.1. The dimensions without margin are then (0.1,
    // 0, 0.1). For a positive wheel radius at least 0.6 of it remains, so the shape radius stays
    // positive.
    shape->contactThreshold = std::min(ContactThresholdPerRadius * wheel.radius, MaxContactThreshold);
    const float radius = wheel.radius - shape->contactThreshold;
    const float margin = std::min(std::min(radius, wheel.halfWidth), MaxShapeMargin);
    // The margin goes first, because a cylinder's setMargin rewrites the dimensions to keep its
    // old outer size; the next line then sets the wanted ones.
    shape->setMargin(margin);
    shape->setImplicitShapeDimensions(btVector3(radius - margin, wheel.halfWidth - margin, radius - margin));
}

void Bt2RaycastVehicle::setWheelRadius(int index, float radius)
{
    WheelInfo& wheel = m_wheels[index];
    if (wheel.radius == radius)
        return;
    wheel.radius = radius;
    resizeWheelShape(wheel);
    computeDriveWeights();
}

void Bt2RaycastVehicle::setWheelWidth(int index, float halfWidth, float axleOffset)
{
    WheelInfo& wheel = m_wheels[index];
    if (wheel.halfWidth != halfWidth) {
        wheel.halfWidth = halfWidth;
        resizeWheelShape(wheel);
    }
    // The offset is no part of the shape: it shifts the child's origin and the sweep's start along
    // the axle, so no resize is needed.
    wheel.axleOffset = axleOffset;
}

void Bt2RaycastVehicle::setWheelCollisionMask(int index, uint32_t mask)
{
    WheelInfo& wheel = m_wheels[index];
    // The mask is kept twice: the sweep filters with the wheel's copy, and the body's entry for
    // the child carries the other. Changing one alone would let the sweep and the child shape
    // collide with different things.
    wheel.collisionMask = mask;
    if (wheel.shape == nullptr || wheel.bodyIndex < 0 || m_bodies[wheel.bodyIndex] == nullptr)
        return;
    UserData* userData = userDataOf(m_bodies[wheel.bodyIndex]);
    if (userData != nullptr && wheel.childIndex >= 0 &&
        static_cast<size_t>(wheel.childIndex) < userData->entries.size())
        userData->entries[static_cast<size_t>(wheel.childIndex)].collisionMask = mask;
}

void Bt2RaycastVehicle::setWheelTireFunction(int index, float lateralStiffness, float longitudinalStiffness,
                                             float referenceLoad, float frictionCoefficient)
{
    WheelInfo& wheel = m_wheels[index];
    wheel.tireLateralStiffness = lateralStiffness;
    wheel.tireLongitudinalStiffness = longitudinalStiffness;
    wheel.tireReferenceLoad = referenceLoad;
    wheel.tireFrictionCoefficient = frictionCoefficient;
    // The child shape gets a quarter of the tyre's coefficient: 1.2 becomes 0.3.
    if (wheel.shape != nullptr)
        wheel.shape->contactFriction = 0.25f * frictionCoefficient;
}

void Bt2RaycastVehicle::updateSteeredPose(int index)
{
    WheelInfo& wheel = m_wheels[index];
    const btQuaternion q = steeringRotation(wheel.suspensionDirection, wheel.steeringAngle);
    // Turning the connection point about the steering centre, which lies at connectionPoint -
    // steeringCenterOffset, moves it by the rotated offset minus the offset. An offset of (0.1, 0,
    // 0) turned a quarter about +y becomes (0, 0, -0.1), so delta is (-0.1, 0, -0.1). The force
    // point is shifted by the same delta and keeps its distance to the connection point.
    const btVector3 delta = quatRotate(q, wheel.steeringCenterOffset) - wheel.steeringCenterOffset;
    wheel.steeredConnectionPoint = wheel.connectionPoint + delta;
    wheel.steeredForcePoint = wheel.forcePoint + delta;
    wheel.steeredAxle = quatRotate(q, wheel.axle);
}

void Bt2RaycastVehicle::updateWheelChildTransform(int index, bool recomputeBounds)
{
    WheelInfo& wheel = m_wheels[index];
    if (wheel.shape == nullptr || wheel.bodyIndex < 0 || m_bodies[wheel.bodyIndex] == nullptr)
        return;
    wheel.shape->axleSpeed = wheel.angularVelocity;
    wheel.shape->currentSuspensionLength = wheel.suspensionLength;
    const btVector3& d = wheel.suspensionDirection;
    const btVector3& a = wheel.steeredAxle;
    const btVector3 c = d.cross(a);
    // The matrix takes rows, so the columns are suspension direction, axle and their cross
    // product. The axle lands on local y, the axis of btCylinderShape, and sweepWheel builds its
    // basis the same way.
    const btMatrix3x3 basis(d.x(), a.x(), c.x(), d.y(), a.y(), c.y(), d.z(), a.z(), c.z());
    const btVector3 origin = wheel.steeredConnectionPoint + d * wheel.suspensionLength + a * wheel.axleOffset;
    btRigidBody* body = m_bodies[wheel.bodyIndex];
    auto* compound = static_cast<btCompoundShape*>(body->getCollisionShape());
    // The child index was noted when the shape was added; this test keeps a compound with fewer
    // children from being written out of range.
    if (wheel.childIndex < 0 || wheel.childIndex >= compound->getNumChildShapes())
        return;
    // Without recomputeBounds the compound's local bounds stay as they were, so a caller that
    // passes false has to have them recomputed later.
    compound->updateChildTransform(wheel.childIndex, btTransform(basis, origin), recomputeBounds);
}

void Bt2RaycastVehicle::addToWorld(Bt2World* world)
{
    Bt2VehicleSolverList& list = world->getVehicleSolvers();
    // findLinearSearch returns the size when nothing is found, so a second call does not list the
    // vehicle twice.
    if (list.findLinearSearch(this) == list.size())
        world->addVehicleSolver(this);
}

void Bt2RaycastVehicle::removeFromWorld(Bt2World* world)
{
    Bt2VehicleSolverList& list = world->getVehicleSolvers();
    const int at = list.findLinearSearch(this);
    if (at == list.size())
        return;
    // Removes in constant time by moving the last solver into the gap, which changes the order of
    // the list.
    list.swap(at, list.size() - 1);
    list.pop_back();
}

void Bt2RaycastVehicle::clearWheelContacts()
{
    for (int i = 0; i < m_wheels.size(); ++i)
        m_wheels[i].contactObject = nullptr;
}

void Bt2RaycastVehicle::removeCollisionObject(btCollisionObject* object)
{
    // The wheels hold plain pointers to what they stand on, and mergeIslands and updateWheelResult
    // follow them, so an object must be cleared here before it is deleted.
    for (int i = 0; i < m_wheels.size(); ++i)
        if (m_wheels[i].contactObject == object)
            m_wheels[i].contactObject = nullptr;
}

void Bt2RaycastVehicle::wake()
{
    for (btRigidBody* body : m_bodies) {
        if (body == nullptr)
            break;
        bt2Wake(*body);
    }
}

void Bt2RaycastVehicle::updateWheelContacts(Bt2World* world)
{
    // A wheel with a negative drive weight counts as driven by its own torque, any other through
    // the throttle. A driven vehicle is woken first, so it can start from rest.
    bool driven = throttle != 0.0f;
    for (int i = 0; i < m_wheels.size() && !driven; ++i)
        driven = m_wheels[i].driveWeight < 0.0f && m_wheels[i].driveTorque != 0.0f;
    if (driven) {
        wake();
    } else {
        bool asleep = true;
        for (btRigidBody* body : m_bodies)
            if (body != nullptr && body->getActivationState() != ISLAND_SLEEPING)
                asleep = false;
        // With every body asleep the wheels keep the contacts of their last sweep; one body awake
        // is enough to sweep them all.
        if (asleep)
            return;
    }
    for (int i = 0; i < m_wheels.size(); ++i)
        sweepWheel(world, i);
}

void Bt2RaycastVehicle::sweepWheel(btCollisionWorld* world, int index)
{
    WheelInfo& wheel = m_wheels[index];
    if (wheel.bodyIndex < 0 || m_bodies[wheel.bodyIndex] == nullptr)
        return;
    btRigidBody* body = m_bodies[wheel.bodyIndex];
    const btTransform& transform = body->getWorldTransform();
    const btVector3 d = transform.getBasis() * wheel.suspensionDirection;
    const btVector3 a = transform.getBasis() * wheel.steeredAxle;
    const btVector3 c = transform * wheel.steeredConnectionPoint;
    // With rest 0.5, compression 0.2 and extension 0.1 the sweep starts at length 0.3 and is 0.3
    // long. A hit at fraction 0.5 then gives a suspension length of 0.45, and no hit gives 0.6.
    const float minLength = wheel.restLength - wheel.compressionTravel;
    const float sweepLength = wheel.compressionTravel + wheel.extensionTravel;
    const btVector3 p0 = c + d * minLength + a * wheel.axleOffset;
    const btVector3 p1 = p0 + d * sweepLength;
    const btVector3 side = d.cross(a);
    const btMatrix3x3 basis(d.x(), a.x(), side.x(), d.y(), a.y(), side.y(), d.z(), a.z(), side.z());
    const btTransform from(basis, p0);
    const btTransform to(basis, p1);

    // The sweep uses the full wheel radius, whereas the child shape in the body is smaller by its
    // contact threshold.
    btCylinderShape cast(btVector3(wheel.radius, wheel.halfWidth, wheel.radius));
    cast.setMargin(std::min(std::min(wheel.radius, wheel.halfWidth), MaxShapeMargin));
    btCollisionObject probe;
    probe.setCollisionShape(&cast);
    probe.setWorldTransform(from);

    VehicleConvexResultCallback callback(wheel.collisionMask, body, d, a, p0, sweepLength);
    btVector3 fromMin;
    btVector3 fromMax;
    btVector3 toMin;
    btVector3 toMax;
    cast.getAabb(from, fromMin, fromMax);
    cast.getAabb(to, toMin, toMax);
    // The cylinder moves without turning, so the box around its two end positions covers the whole
    // sweep.
    fromMin.setMin(toMin);
    fromMax.setMax(toMax);
    SweepCandidates candidates(*world, cast, probe, from, to, callback);
    // Runs the tests inside the call, so the callback holds the final hit when it returns. The
    // objects handed over live on this stack frame and must not be kept.
    world->getBroadphase()->aabbTest(fromMin, fromMax, candidates);

    const float maxLength = wheel.restLength + wheel.extensionTravel;
    if (callback.m_closestHitFraction < 1.0f) {
        const float fraction = callback.m_closestHitFraction;
        wheel.contactShapePart = callback.hitShapePart;
        wheel.contactNormal = callback.hitNormal;
        wheel.contactObject = callback.hitObject;
        const float length = minLength + sweepLength * fraction;
        wheel.suspensionLength = std::min(std::max(length, minLength), maxLength);
        // The stored contact lies on the suspension line one radius beyond the wheel's centre, not
        // at the spot where the shapes touched; the normal is that of the real hit.
        wheel.contactPoint = c + d * (length + wheel.radius);
    } else {
        // In the air the wheel hangs at full extension, and the normal points back along the
        // suspension, so readers still get a unit direction. contactShapePart keeps its old value,
        // which is read only together with a contact object.
        wheel.suspensionLength = maxLength;
        wheel.contactNormal = -d;
        wheel.contactObject = nullptr;
        wheel.contactPoint = c + d * (maxLength + wheel.radius);
    }
    // The lock is taken for the pose alone; the broadphase has already finished its test, and the
    // wheel's own fields are written outside the lock.
    Mutex* mutex = poseMutex(world);
    if (mutex != nullptr)
        mutex->lock();
    updateWheelChildTransform(index, true);
    if (mutex != nullptr)
        mutex->unlock();
}

void Bt2RaycastVehicle::mergeIslands(btUnionFind& unionFind)
{
    // All bodies of the vehicle have to end up in one island, since the solver treats the vehicle
    // as a whole. A negative tag marks a body outside the islands and is left out.
    if (m_bodies[1] != nullptr) {
        const int chassis = m_bodies[0]->getIslandTag();
        for (int i = 1; i < MaxBodies && m_bodies[i] != nullptr; ++i)
            if (chassis >= 0 && m_bodies[i]->getIslandTag() >= 0)
                unionFind.unite(chassis, m_bodies[i]->getIslandTag());
    }
    // Joining through static or kinematic ground would tie every vehicle standing on it into one
    // island, and a trigger passes on no force.
    constexpr int Excluded = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                             btCollisionObject::CF_NO_CONTACT_RESPONSE;
    for (int i = 0; i < m_wheels.size(); ++i) {
        const WheelInfo& wheel = m_wheels[i];
        if (wheel.contactObject == nullptr || (wheel.contactObject->getCollisionFlags() & Excluded) != 0 ||
            wheel.bodyIndex < 0 || m_bodies[wheel.bodyIndex] == nullptr)
            continue;
        const int own = m_bodies[wheel.bodyIndex]->getIslandTag();
        const int other = wheel.contactObject->getIslandTag();
        if (own >= 0 && other >= 0)
            unionFind.unite(own, other);
    }
}

int Bt2RaycastVehicle::getIslandTag() const
{
    return m_bodies[0]->getIslandTag();
}

void Bt2RaycastVehicle::updateResults(float simulatedTime)
{
    resultMotorSpeed = motorSpeed;
    resultShaftSpeed = shaftSpeed();
    resultRatio = ratio;
    resultLoadTorque = loadTorque;
    // Turns a sum of motor speed gains back into a torque, inertia times speed over time. An
    // inverse inertia of 0.5 and 0.1 s give 1 / 0.05 = 20, so a gain of 3 counts as 60 on top of
    // the load torque. With zero time or zero inverse inertia the scale is 0 and the load torque
    // remains.
    const float scale = simulatedTime > 0.0f && motorInvInertia > 0.0f ? 1.0f / (motorInvInertia * simulatedTime) : 0.0f;
    resultAvailableTorque = loadTorque + availableSpeedGainSum * scale;
    resultUsedTorque = loadTorque + appliedSpeedGainSum * scale;
    // Cleared after reading, so each result covers the time since the one before it.
    availableSpeedGainSum = 0.0f;
    appliedSpeedGainSum = 0.0f;
    for (int i = 0; i < m_wheels.size(); ++i)
        updateWheelResult(i);
}

void Bt2RaycastVehicle::updateWheelResult(int index)
{
    WheelInfo& wheel = m_wheels[index];
    wheel.reportAxleSpeed = wheel.angularVelocity;
    wheel.reportHasContact = wheel.contactObject != nullptr;
    wheel.reportSuspensionLength = wheel.suspensionLength;
    wheel.reportContactPoint = wheel.contactPoint;
    wheel.reportContactNormal = wheel.contactNormal;
    wheel.reportContactForce = wheel.suspensionForce;
    wheel.reportRotationAngle = wheel.rotationAngle;
    wheel.reportSlipRatio = wheel.slipRatio;
    wheel.reportSlipAngle = std::atan(wheel.slipAngleTangent);
    wheel.reportContactObjectId = 0;
    wheel.reportContactLayer = -1;
    if (const UserData* userData = userDataOf(wheel.contactObject)) {
        // The flags are atomic and are read once, so all the tests below judge the same value.
        const uint32_t flags = userData->flags.load(std::memory_order_relaxed);
        // A node that is gone or marked as removed is not asked for its id; the report then keeps
        // 0 and layer -1, set above.
        if ((flags & UserData::HasNode) != 0 && (flags & UserData::Removed) == 0 && userData->node != nullptr) {
            wheel.reportContactObjectId = userData->node->getNodeEntityId();
            if ((flags & UserData::Terrain) != 0)
                wheel.reportContactLayer = wheel.contactShapePart < 0 ? 1 : 0;
        }
    }
    const btVector3 center = wheel.steeredConnectionPoint + wheel.suspensionDirection * wheel.suspensionLength;
    btRigidBody* body = wheel.bodyIndex >= 0 ? m_bodies[wheel.bodyIndex] : nullptr;
    // The wheel's points are in the body's own frame, and the inverse offset takes the centre out
    // of it for the report. Without a body the point is reported as it is.
    wheel.reportPosition = body != nullptr ? centerOfMassOffset(body).inverse() * center : center;
}

void Bt2RaycastVehicle::debugDraw(IPhysicsDebugRenderer* renderer) const
{
    if (renderer == nullptr)
        return;
    // Everything in world space under the physics category, opaque.
    const auto line = [renderer](const btVector3& from, const btVector3& to, const btVector3& fromColor,
                                 const btVector3& toColor) {
        const float p0[3] = {from.x(), from.y(), from.z()};
        const float p1[3] = {to.x(), to.y(), to.z()};
        const float c0[4] = {fromColor.x(), fromColor.y(), fromColor.z(), 1.0f};
        const float c1[4] = {toColor.x(), toColor.y(), toColor.z(), 1.0f};
        renderer->addLine(p0, c0, p1, c1, DebugCategory);
    };
    const btVector3 white(1, 1, 1);
    const btVector3 red(1, 0, 0);
    const btVector3 blue(0, 0, 1);
    for (int i = 0; i < m_wheels.size(); ++i) {
        const WheelInfo& wheel = m_wheels[i];
        if (wheel.bodyIndex < 0 || m_bodies[wheel.bodyIndex] == nullptr)
            continue;
        const btRigidBody* body = m_bodies[wheel.bodyIndex];
        const btTransform& transform = body->getWorldTransform();
        const btVector3 d = transform.getBasis() * wheel.suspensionDirection;
        const btVector3 a = transform.getBasis() * wheel.steeredAxle;
        const btVector3 c = transform * wheel.steeredConnectionPoint;
        // White is a wheel with contact; sleep is tested before contact, so a sleeping body shows
        // the dark colour in either case.
        btVector3 colour = white;
        if (body->getActivationState() == ISLAND_SLEEPING)
            colour = btVector3(0.4f, 0.217f, 0.047f);
        else if (wheel.contactObject == nullptr)
            colour = btVector3(1.0f, 0.217f, 0.047f);
        const btVector3 center = c + d * wheel.suspensionLength;
        const btVector3 ground = wheel.contactObject != nullptr ? wheel.contactPoint : center + d * wheel.radius;
        for (float sign : {-1.0f, 1.0f}) {
            const btVector3 across = a * (wheel.axleOffset + sign * wheel.halfWidth);
            line(center + across, ground + across, white, white);
        }
        const btVector3 up = -d;
        const btVector3 forward = a.cross(up);
        // One loop draws two figures: the rim with 21 segments at a fixed angle, and a triangle
        // that turns with the wheel and so makes its spin visible.
        for (int segments : {CircleSegments, SpinSegments}) {
            const float turn = segments == SpinSegments ? wheel.rotationAngle : 0.0f;
            const btVector3& lineColour = colour;
            for (int k = 0; k < segments; ++k) {
                const float t0 = turn + SIMD_2_PI * static_cast<float>(k) / static_cast<float>(segments);
                const float t1 = turn + SIMD_2_PI * static_cast<float>(k + 1) / static_cast<float>(segments);
                line(center + (up * std::cos(t0) + forward * std::sin(t0)) * wheel.radius,
                     center + (up * std::cos(t1) + forward * std::sin(t1)) * wheel.radius, lineColour, lineColour);
            }
        }
        const btVector3 start = c + a * SuspensionLineOffset;
        line(start, c + d * (wheel.restLength - wheel.compressionTravel), white, red);
        line(start, c + d * (wheel.restLength + wheel.extensionTravel), white, blue);
        if (wheel.steeringCenterOffset.length2() >= SteeringCenterEpsilon) {
            // Uses the unsteered connection point, because the steering centre is the point that
            // stays still while the wheel turns.
            const btVector3 steeringCenter = transform * (wheel.connectionPoint - wheel.steeringCenterOffset);
            static constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const float point[3] = {steeringCenter.x(), steeringCenter.y(), steeringCenter.z()};
            renderer->addPoint(point, White, DebugCategory);
        }
    }
}
