/*
 * Records the bend between adjoining mesh triangles, then uses it to correct contact normals near
 * the edges they share. generateInternalEdgeInfo walks the mesh part by part; for each triangle it
 * queries the shape with the triangle's bounds, and the callback writes the angle and flags of a
 * shared edge into the map. The finished map hangs off the mesh shape's user pointer, where
 * adjustInternalEdgeContacts looks it up by part and triangle index. Generation therefore has to
 * come before adjustment, and both must agree on edge direction and angle sign. The map can also
 * be written through Bullet's serializer and filled again from such data.
 */
#include "engine/physics/BtTriangleInfoMap.h"

#include "engine/physics/Bt2ShapeRecords.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btSerializer.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace
{
constexpr float TwoPi = 6.283185307179586f;

// Follows the winding a, b, c. The points must span an area, since a zero cross product cannot be
// normalised; processTriangle screens both triangles for this first.
btVector3 triangleNormal(const btVector3& a, const btVector3& b, const btVector3& c)
{
    btVector3 normal = (b - a).cross(c - a);
    normal.normalize();
    return normal;
}

// The angle of normalB about the frame (edge, normalA), as Bullet measures it.
btScalar angleAbout(const btVector3& edge, const btVector3& normalA, const btVector3& normalB)
{
    // The result lies in -pi to pi and is positive when normalB leans towards the first argument.
    // Callers pass the in-plane direction across the hinge there, not the hinge itself.
    return btAtan2(normalB.dot(edge), normalB.dot(normalA));
}

void nearestPointOnSegment(const btVector3& point, const btVector3& line0, const btVector3& line1, btVector3& nearest)
{
    const btVector3 delta = line1 - line0;
    // A segment of almost no length would divide by zero below, so its start point stands for all
    // of it.
    if (delta.fuzzyZero()) {
        nearest = line0;
        return;
    }
    btScalar t = (point - line0).dot(delta) / delta.dot(delta);
    t = t < 0 ? btScalar(0) : (t > 1 ? btScalar(1) : t);
    nearest = line0 + delta * t;
}

// Turns the contact normal back into the angle the edge allows; false when it already lies
// within it. Bullet keeps its own copy of this file-local.
bool clampNormal(const btVector3& edge, const btVector3& triNormal, const btVector3& localNormal, btScalar edgeAngle,
                 btVector3& clamped)
{
    const btVector3 edgeCross = edge.cross(triNormal).normalize();
    const btScalar current = angleAbout(edgeCross, triNormal, localNormal);
    // Limits one side only: a negative edge angle is a lower bound, a zero or positive one an
    // upper bound. With an edge angle of -0.5 and a current angle of -0.8, the normal is turned by
    // +0.3 about the edge and ends at -0.5. When the function returns false, clamped is left
    // unset.
    if ((edgeAngle < 0 && current < edgeAngle) || (edgeAngle >= 0 && current > edgeAngle)) {
        const btQuaternion rotation(edge, edgeAngle - current);
        clamped = btMatrix3x3(rotation) * localNormal;
        return true;
    }
    return false;
}

// A scaled mesh resolves to its child, so scaled instances of one mesh share the record and map on
// that child. Other shape types give null.
const btBvhTriangleMeshShape* meshOf(const btCollisionShape* shape)
{
    if (shape == nullptr)
        return nullptr;
    if (shape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        return static_cast<const btScaledBvhTriangleMeshShape*>(shape)->getChildShape();
    if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
        return static_cast<const btBvhTriangleMeshShape*>(shape);
    return nullptr;
}

// One edge of the contacting triangle as the correction sees it.
struct EdgeView
{
    btVector3 from;
    btVector3 to;
    // Runs from `to` towards `from`, the direction processTriangle used when it derived the angle.
    // Reversing it would turn the neighbour's normal the wrong way.
    btVector3 vector;
    int16_t angle;
    uint8_t convexFlag;
    uint8_t swapFlag;
};
} // namespace

// Maps -2 pi..2 pi onto -32767..32767, rounding to the nearest step: -pi/2 gives -0.25 * 32767 +
// 0.5 = -8191.25, stored as -8192. Larger turns are wrapped first so that the cast fits 16 bits.
// Exactly one full turn is not wrapped, which keeps it distinct from 0, a flat edge.
int16_t BtTriangleInfoData::quantizeAngle(float angle)
{
    float x = angle / TwoPi;
    if (x > 1.0f)
        x = x - std::floor(x);
    if (x < -1.0f)
        x = x + std::floor(-x);
    return static_cast<int16_t>(std::floor(x * 32767.0f + 0.5f));
}

float BtTriangleInfoData::dequantizeAngle(int16_t value)
{
    return static_cast<float>(value) / 32767.0f * TwoPi;
}

const char* BtTriangleInfoMap::serialize(void* buffer, btSerializer* serializer) const
{
    auto* data = static_cast<BtTriangleInfoMapData*>(buffer);
    // Clears the unused bytes as well, and leaves both array pointers null when their counts are
    // 0.
    std::memset(data, 0, sizeof(*data));
    data->convexEpsilon = convexEpsilon;
    data->planarEpsilon = planarEpsilon;
    data->equalVertexThreshold = equalVertexThreshold;
    data->edgeDistanceThreshold = edgeDistanceThreshold;
    data->zeroAreaThreshold = zeroAreaThreshold;
    data->numEntries = numEntries;
    data->numParts = numParts;
    if (numEntries > 0) {
        void* array = const_cast<BtTriangleInfoData*>(&entries[0]);
        // The serializer's identifier for the array goes into the record. Finalising the chunk
        // with the same array pointer lets a reader match the two.
        data->entries = static_cast<BtTriangleInfoData*>(serializer->getUniquePointer(array));
        btChunk* chunk = serializer->allocate(sizeof(BtTriangleInfoData), numEntries);
        // The copy has to come before finalizeChunk: until then m_oldPtr points at the chunk's
        // payload, afterwards it holds the array's identifier.
        std::memcpy(chunk->m_oldPtr, array, sizeof(BtTriangleInfoData) * static_cast<size_t>(numEntries));
        serializer->finalizeChunk(chunk, "BtTriangleInfoData", BT_ARRAY_CODE, array);
    }
    if (numParts > 0) {
        void* array = const_cast<int*>(&partOffsets[0]);
        data->partOffsets = static_cast<int32_t*>(serializer->getUniquePointer(array));
        btChunk* chunk = serializer->allocate(sizeof(int), numParts);
        std::memcpy(chunk->m_oldPtr, array, sizeof(int) * static_cast<size_t>(numParts));
        serializer->finalizeChunk(chunk, "int", BT_ARRAY_CODE, array);
    }
    return "BtTriangleInfoMapData";
}

// Negative counts are taken as 0, and with a count of 0 the matching array pointer is not read.
// maxEdgeAngleThreshold is not in the data and keeps its current value.
void BtTriangleInfoMap::deSerialize(const BtTriangleInfoMapData& data)
{
    convexEpsilon = data.convexEpsilon;
    planarEpsilon = data.planarEpsilon;
    equalVertexThreshold = data.equalVertexThreshold;
    edgeDistanceThreshold = data.edgeDistanceThreshold;
    zeroAreaThreshold = data.zeroAreaThreshold;
    numParts = data.numParts > 0 ? data.numParts : 0;
    numEntries = data.numEntries > 0 ? data.numEntries : 0;
    entries.resize(numEntries);
    for (int i = 0; i < numEntries; ++i)
        entries[i] = data.entries[i];
    partOffsets.resize(numParts);
    for (int i = 0; i < numParts; ++i)
        partOffsets[i] = data.partOffsets[i];
}

void BtTriangleInfoMap::addPart(int numTriangles)
{
    // The offset is the entry count before the part is added. Parts of 10 and 5 triangles get
    // offsets 0 and 10, with numEntries ending at 15.
    partOffsets.push_back(numEntries);
    ++numParts;
    for (int i = 0; i < numTriangles; ++i)
        entries.push_back(BtTriangleInfoData());
    numEntries += numTriangles;
}

const BtTriangleInfoData* BtTriangleInfoMap::find(int partId, int triangleIndex) const
{
    if (partId < 0 || partId >= numParts || partId >= partOffsets.size() || triangleIndex < 0)
        return nullptr;
    // Added in 64 bits so that a large offset plus a large index cannot overflow before the range
    // checks.
    const int64_t index = static_cast<int64_t>(partOffsets[partId]) + triangleIndex;
    if (index < 0 || index >= numEntries || index >= entries.size())
        return nullptr;
    // Stops an index from running into the next part: with offsets 0 and 10, triangle 12 of part 0
    // is a valid entry number but belongs to part 1, so the result is null.
    if (partId + 1 < numParts && index >= partOffsets[partId + 1])
        return nullptr;
    return &entries[static_cast<int>(index)];
}

BtTriangleInfoData* BtTriangleInfoMap::find(int partId, int triangleIndex)
{
    // as_const selects the const overload; without it this function would call itself forever.
    return const_cast<BtTriangleInfoData*>(std::as_const(*this).find(partId, triangleIndex));
}

// Called for each triangle the bounds query reports, so most of the work is rejecting those that
// do not share exactly one edge with A. Corners are matched by position, not index, so triangles
// with duplicated vertices or from different parts still connect.
void BtConnectivityProcessor::processTriangle(btVector3* triangle, int partId, int triangleIndex)
{
    // The query around A's own bounds also reports A.
    if (partId == m_partIdA && triangleIndex == m_triangleIndexA)
        return;
    const btVector3* a = m_triangleA;
    // Compared with squared lengths throughout: at 1e-8, corners count as equal when less than
    // 1e-4 apart.
    const float threshold = m_map->equalVertexThreshold;
    if ((triangle[1] - triangle[0]).cross(triangle[2] - triangle[0]).length2() < threshold)
        return;
    if ((a[1] - a[0]).cross(a[2] - a[0]).length2() < threshold)
        return;

    int sharedA[3] = {-1, -1, -1};
    int sharedB[3] = {-1, -1, -1};
    int shared = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if ((a[i] - triangle[j]).length2() < threshold) {
                sharedA[shared] = i;
                sharedB[shared] = j;
                // A third shared vertex is a duplicate triangle.
                if (++shared >= 3)
                    return;
            }
    if (shared != 2)
        return;
    // The edge runs V2V0, not V0V2, so that the signs below hold.
    if (sharedA[0] == 0 && sharedA[1] == 2) {
        // Both arrays swap together, so that equal positions in them still name the same corner.
        std::swap(sharedA[0], sharedA[1]);
        std::swap(sharedB[0], sharedB[1]);
    }
    BtTriangleInfoData* info = m_map->find(m_partIdA, m_triangleIndexA);
    if (info == nullptr)
        return;
    // Set once a shared edge is confirmed; adjustInternalEdgeContacts skips entries without it.
    info->flags |= BtTriangleInfoData::HasInfo;

    // Corner indices add up to 3, so the sum names the edge (1 is V0V1, 2 is V2V0, 3 is V1V2) and
    // 3 minus the sum is the corner opposite it.
    const int sumA = sharedA[0] + sharedA[1];
    const int otherA = 3 - sumA;
    const int otherB = 3 - (sharedB[0] + sharedB[1]);
    btVector3 edge = a[sharedA[1]] - a[sharedA[0]];
    edge.normalize();
    const btVector3 normalA = triangleNormal(a[0], a[1], a[2]);
    // B's shared corners are taken in reverse because neighbours of matching winding run along a
    // common edge in opposite directions. This makes normalB consistent with normalA whatever B's
    // own winding is.
    const btVector3 normalB = triangleNormal(triangle[sharedB[1]], triangle[sharedB[0]], triangle[otherB]);
    // Each edgeCross lies in its triangle's plane at right angles to the edge, and is flipped if
    // needed to point into the triangle.
    btVector3 edgeCrossA = edge.cross(normalA).normalize();
    if (edgeCrossA.dot(a[otherA] - a[sharedA[0]]) < 0)
        edgeCrossA *= -1;
    btVector3 edgeCrossB = edge.cross(normalB).normalize();
    if (edgeCrossB.dot(triangle[otherB] - triangle[sharedB[0]]) < 0)
        edgeCrossB *= -1;

    // The squared length is the squared sine of the angle between the two planes' inward
    // directions. Below planarEpsilon the edge counts as flat and its angle stays 0.
    btVector3 calculated = edgeCrossA.cross(edgeCrossB);
    btScalar corrected = 0;
    bool convex = false;
    if (calculated.length2() >= m_map->planarEpsilon) {
        calculated.normalize();
        const btVector3 c = calculated.cross(edgeCrossA).normalize();
        // c lies on B's side of edgeCrossA, so this is the positive angle between the faces. A
        // cube's edge gives pi/2, corrected becomes pi - pi/2 = pi/2, and -pi/2 is stored; a
        // concave corner of the same size stores +pi/2.
        const btScalar angle = angleAbout(c, edgeCrossA, edgeCrossB);
        convex = normalA.dot(edgeCrossB) < 0;
        corrected = convex ? SIMD_PI - angle : -(SIMD_PI - angle);
    }

    btVector3 edgeVector;
    int16_t* stored = nullptr;
    uint8_t swapFlag = 0;
    uint8_t convexFlag = 0;
    if (sumA == 1) {
        edgeVector = a[0] - a[1];
        stored = &info->edgeV0V1Angle;
        swapFlag = BtTriangleInfoData::V0V1SwapNormalB;
        convexFlag = BtTriangleInfoData::V0V1Convex;
    } else if (sumA == 2) {
        edgeVector = a[2] - a[0];
        stored = &info->edgeV2V0Angle;
        swapFlag = BtTriangleInfoData::V2V0SwapNormalB;
        convexFlag = BtTriangleInfoData::V2V0Convex;
    } else {
        edgeVector = a[1] - a[2];
        stored = &info->edgeV1V2Angle;
        swapFlag = BtTriangleInfoData::V1V2SwapNormalB;
        convexFlag = BtTriangleInfoData::V1V2Convex;
    }
    // Repeats the rotation that contact adjustment will make from the stored angle. If it lands
    // opposite normalB, the swap flag tells the adjustment to negate its result.
    const btQuaternion rotation(edgeVector, -corrected);
    if (quatRotate(rotation, normalA).dot(normalB) < 0)
        info->flags |= swapFlag;
    *stored = BtTriangleInfoData::quantizeAngle(static_cast<float>(-corrected));
    if (convex)
        info->flags |= convexFlag;
}

// The mesh's user pointer must be null or a MeshShapeInfo, as the cast is unchecked. The returned
// map stays owned by that record.
BtTriangleInfoMap* findTriangleInfoMap(const btCollisionShape* shape)
{
    const btBvhTriangleMeshShape* mesh = meshOf(shape);
    if (mesh == nullptr || mesh->getUserPointer() == nullptr)
        return nullptr;
    return static_cast<const MeshShapeInfo*>(mesh->getUserPointer())->triangleInfoMap.get();
}

namespace
{
// Hands every triangle of a part to the connectivity pass over the triangles around it.
class PartWalker
{
public:
    PartWalker(btBvhTriangleMeshShape* shape, BtTriangleInfoMap* map) : m_shape(shape), m_map(map) {}

    void run(int part)
    {
        btStridingMeshInterface* mesh = m_shape->getMeshInterface();
        const unsigned char* vertexBase = nullptr;
        const unsigned char* indexBase = nullptr;
        int numVertices = 0;
        int vertexStride = 0;
        int indexStride = 0;
        int numFaces = 0;
        PHY_ScalarType vertexType = PHY_FLOAT;
        PHY_ScalarType indexType = PHY_INTEGER;
        mesh->getLockedReadOnlyVertexIndexBase(&vertexBase, numVertices, vertexType, vertexStride, &indexBase,
                                               indexStride, numFaces, indexType, part);
        const btVector3 scaling = mesh->getScaling();
        // The entries must exist before the first query, or find would return null and the edges
        // would be dropped. Since this appends, parts have to be walked in ascending order.
        m_map->addPart(numFaces);
        for (int t = 0; t < numFaces; ++t) {
            const unsigned char* face = indexBase + static_cast<std::ptrdiff_t>(t) * indexStride;
            btVector3 vertices[3];
            btVector3 boundsMin(btScalar(1e18), btScalar(1e18), btScalar(1e18));
            btVector3 boundsMax(btScalar(-1e18), btScalar(-1e18), btScalar(-1e18));
            for (int k = 0; k < 3; ++k) {
                uint32_t index = 0;
                if (indexType == PHY_SHORT) {
                    // Read as unsigned, so index 40000 stays 40000. The copies also avoid any
                    // alignment demand on the mesh buffers.
                    uint16_t value = 0;
                    std::memcpy(&value, face + 2 * k, 2);
                    index = value;
                } else {
                    std::memcpy(&index, face + 4 * k, 4);
                }
                const unsigned char* v = vertexBase + static_cast<std::ptrdiff_t>(index) * vertexStride;
                if (vertexType == PHY_DOUBLE) {
                    double xyz[3];
                    std::memcpy(xyz, v, sizeof(xyz));
                    vertices[k].setValue(btScalar(xyz[0]), btScalar(xyz[1]), btScalar(xyz[2]));
                } else {
                    float xyz[3];
                    std::memcpy(xyz, v, sizeof(xyz));
                    vertices[k].setValue(xyz[0], xyz[1], xyz[2]);
                }
                // processAllTriangles reports scaled vertices, so A's corners need the same
                // scaling to match by position.
                vertices[k] *= scaling;
                boundsMin.setMin(vertices[k]);
                boundsMax.setMax(vertices[k]);
            }
            BtConnectivityProcessor processor(part, t, vertices, m_map);
            m_shape->processAllTriangles(&processor, boundsMin, boundsMax);
        }
        // Pairs with the lock above; the raw base pointers are not used past this point.
        mesh->unLockReadOnlyVertexBase(part);
    }

private:
    btBvhTriangleMeshShape* m_shape;
    BtTriangleInfoMap* m_map;
};
} // namespace

// Takes ownership of map on both paths, so the caller must not use its pointer afterwards unless
// it knows the map was kept. The map should arrive empty, because its part numbers have to start
// at 0 to match the mesh's.
void generateInternalEdgeInfo(btBvhTriangleMeshShape* shape, BtTriangleInfoMap* map)
{
    if (findTriangleInfoMap(shape) != nullptr) {
        delete map;
        return;
    }
    auto* record = static_cast<MeshShapeInfo*>(shape->getUserPointer());
    if (record == nullptr) {
        record = new MeshShapeInfo();
        shape->setUserPointer(record);
    }
    record->triangleInfoMap.reset(map);
    const int parts = shape->getMeshInterface()->getNumSubParts();
    PartWalker walker(shape, map);
    for (int part = 0; part < parts; ++part)
        walker.run(part);
}

void adjustInternalEdgeContacts(btManifoldPoint& point, const btCollisionObjectWrapper* meshWrap,
                                const btCollisionObjectWrapper* /*otherWrap*/, int partId, int index, int flags)
{
    // The wrapper holds the single triangle being tested, while the collision object holds the
    // whole mesh that carries the map.
    if (meshWrap->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE)
        return;
    const BtTriangleInfoMap* map = findTriangleInfoMap(meshWrap->getCollisionObject()->getCollisionShape());
    if (map == nullptr)
        return;
    const BtTriangleInfoData* info = map->find(partId, index);
    if (info == nullptr || (info->flags & BtTriangleInfoData::HasInfo) == 0)
        return;

    const btScalar frontFacing = (flags & 1) != 0 ? btScalar(-1) : btScalar(1);
    const auto* triangle = static_cast<const btTriangleShape*>(meshWrap->getCollisionShape());
    const btVector3& p0 = triangle->m_vertices1[0];
    const btVector3& p1 = triangle->m_vertices1[1];
    const btVector3& p2 = triangle->m_vertices1[2];
    btVector3 triNormal = triangleNormal(p0, p1, p2);
    const btVector3 contact = point.m_localPointB;
    const btTransform& transform = meshWrap->getWorldTransform();
    // The transpose of a rotation is its inverse, so this brings the world normal into the mesh's
    // space, where the triangle and edge angles live.
    btVector3 localNormal = transform.getBasis().transpose() * point.m_normalWorldOnB;
    localNormal.normalize();

    const EdgeView edges[3] = {
        {p0, p1, p0 - p1, info->edgeV0V1Angle, BtTriangleInfoData::V0V1Convex, BtTriangleInfoData::V0V1SwapNormalB},
        {p1, p2, p1 - p2, info->edgeV1V2Angle, BtTriangleInfoData::V1V2Convex, BtTriangleInfoData::V1V2SwapNormalB},
        {p2, p0, p2 - p0, info->edgeV2V0Angle, BtTriangleInfoData::V2V0Convex, BtTriangleInfoData::V2V0SwapNormalB},
    };
    int best = -1;
    btScalar bestDistance = btScalar(1e18);
    btScalar distances[3] = {};
    for (int e = 0; e < 3; ++e) {
        btVector3 nearest;
        nearestPointOnSegment(contact, edges[e].from, edges[e].to, nearest);
        distances[e] = (contact - nearest).length();
        // An edge without a neighbour holds 32767, which converts back to the same float as the
        // default threshold. The strict comparison leaves it out, so a border edge is not chosen
        // by default. If no edge qualifies, best stays -1 and the contact is unchanged.
        if (std::fabs(BtTriangleInfoData::dequantizeAngle(edges[e].angle)) < map->maxEdgeAngleThreshold &&
            distances[e] < bestDistance) {
            best = e;
            bestDistance = distances[e];
        }
    }

    bool nearEdge = false;
    int concaveHits = 0;
    // Keeps the point on A and the distance, and moves the point on B to suit the new normal,
    // which must be set first. With A at height -0.1, normal up and distance -0.1, B lands at
    // height 0.
    const auto reproject = [&point, &transform] {
        point.m_positionWorldOnB = point.m_positionWorldOnA - point.m_normalWorldOnB * point.m_distance1;
        point.m_localPointB = transform.invXform(point.m_positionWorldOnB);
    };
    for (int e = 0; e < 3; ++e) {
        if (e != best || distances[e] >= map->edgeDistanceThreshold)
            continue;
        nearEdge = true;
        const EdgeView& edge = edges[e];
        // A flat edge should not bend the contact at all, so it goes straight to the
        // triangle-normal step at the end.
        if (edge.angle == 0) {
            ++concaveHits;
            continue;
        }
        const btScalar angle = BtTriangleInfoData::dequantizeAngle(edge.angle);
        // On a concave edge both face normals are negated, so the test below catches contact
        // normals on the front of both faces; on a convex edge it catches those behind both.
        const btScalar swap = (info->flags & edge.convexFlag) != 0 ? btScalar(1) : btScalar(-1);
        const btVector3 nA = swap * triNormal;
        // Rebuilds the neighbour's normal from the stored angle, so the neighbouring triangle
        // itself need not be fetched.
        btVector3 computedB = quatRotate(btQuaternion(edge.vector, angle), triNormal);
        if ((info->flags & edge.swapFlag) != 0)
            computedB *= -1;
        const btVector3 nB = swap * computedB;
        if (localNormal.dot(nA) < map->convexEpsilon && localNormal.dot(nB) < map->convexEpsilon) {
            ++concaveHits;
            continue;
        }
        btVector3 clamped;
        // A clamped normal is used if it points to the chosen front side, or on either side when
        // flag 4 is set.
        if (clampNormal(edge.vector, nA, localNormal, angle, clamped) &&
            ((flags & 4) != 0 || clamped.dot(frontFacing * triNormal) > 0)) {
            point.m_normalWorldOnB = transform.getBasis() * clamped;
            reproject();
        }
    }
    if (!nearEdge || concaveHits == 0)
        return;
    if ((flags & 2) != 0) {
        // Double-sided: the triangle normal is turned to the side the contact normal is already
        // on.
        if (triNormal.dot(localNormal) < 0)
            triNormal *= -1;
        point.m_normalWorldOnB = transform.getBasis() * triNormal;
    } else {
        const btVector3 normal = triNormal * frontFacing;
        // Single-sided: a contact arriving from the other side keeps its normal and position.
        if (normal.dot(localNormal) < 0)
            return;
        point.m_normalWorldOnB = transform.getBasis() * normal;
    }
    reproject();
}
