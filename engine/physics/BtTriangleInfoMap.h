#pragma once

// The internal-edge information of triangle meshes: per triangle the angle to each
// neighbour and whether the edge is convex, so that contacts on the mesh are not bumped by
// the edges between its triangles. Bullet is included here, so only the physics folder's
// sources (and tests) include this.
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btVector3.h>

#include <cstdint>

class btBvhTriangleMeshShape;
class btCollisionShape;
class btSerializer;
class btManifoldPoint;
struct btCollisionObjectWrapper;

// One triangle's edges: V0V1, V1V2, V2V0.
struct BtTriangleInfoData
{
    static constexpr uint8_t V0V1Convex = 0x01;
    static constexpr uint8_t V1V2Convex = 0x02;
    static constexpr uint8_t V2V0Convex = 0x04;
    static constexpr uint8_t V0V1SwapNormalB = 0x08;
    static constexpr uint8_t V1V2SwapNormalB = 0x10;
    static constexpr uint8_t V2V0SwapNormalB = 0x20;
    static constexpr uint8_t HasInfo = 0x40;
    // A full turn, also the angle of an edge without neighbour.
    static constexpr int16_t FullTurn = 32767;

    uint8_t flags = 0;
    uint8_t reserved = 0;
    int16_t edgeV0V1Angle = FullTurn;
    int16_t edgeV1V2Angle = FullTurn;
    int16_t edgeV2V0Angle = FullTurn;

    static int16_t quantizeAngle(float angle);
    static float dequantizeAngle(int16_t value);
};
static_assert(sizeof(BtTriangleInfoData) == 8);

// The serialised map, as the serializer writes it.
struct BtTriangleInfoMapData
{
    float convexEpsilon;
    float planarEpsilon;
    float equalVertexThreshold;
    float edgeDistanceThreshold;
    float zeroAreaThreshold;
    int32_t numEntries;
    int32_t numParts;
    char unused[4];
    BtTriangleInfoData* entries;
    int32_t* partOffsets;
};
static_assert(sizeof(BtTriangleInfoMapData) == 48);

class BtTriangleInfoMap
{
public:
    BtTriangleInfoMap() = default;
    virtual ~BtTriangleInfoMap() = default;
    BtTriangleInfoMap(const BtTriangleInfoMap&) = delete;
    BtTriangleInfoMap& operator=(const BtTriangleInfoMap&) = delete;

    virtual int calculateSerializeBufferSize() const { return static_cast<int>(sizeof(BtTriangleInfoMapData)); }
    // Writes BtTriangleInfoMapData into the buffer and the two arrays as chunks.
    virtual const char* serialize(void* buffer, btSerializer* serializer) const;
    // Takes the tolerances and copies of both arrays; the counts must match the arrays.
    void deSerialize(const BtTriangleInfoMapData& data);

    // A part of that many empty entries behind the current ones.
    void addPart(int numTriangles);
    // Null when the part's offsets do not cover the triangle.
    const BtTriangleInfoData* find(int partId, int triangleIndex) const;
    BtTriangleInfoData* find(int partId, int triangleIndex);

    float convexEpsilon = 0.0f;
    float planarEpsilon = 0.0001f;
    float equalVertexThreshold = 1e-8f;
    float edgeDistanceThreshold = 0.1f;
    float maxEdgeAngleThreshold = 6.2831855f;
    float zeroAreaThreshold = 1e-8f;
    int numParts = 0;
    int numEntries = 0;
    btAlignedObjectArray<BtTriangleInfoData> entries;
    btAlignedObjectArray<int> partOffsets;
};

// Tests every triangle that overlaps triangle A for a shared edge and records the edge in A's
// entry.
class BtConnectivityProcessor : public btTriangleCallback
{
public:
    BtConnectivityProcessor(int partId, int triangleIndex, const btVector3* triangleA, BtTriangleInfoMap* map)
        : m_partIdA(partId), m_triangleIndexA(triangleIndex), m_triangleA(triangleA), m_map(map)
    {
    }
    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override;

private:
    int m_partIdA;
    int m_triangleIndexA;
    const btVector3* m_triangleA;
    BtTriangleInfoMap* m_map;
};

// The map held by a (scaled) mesh shape's record, or null.
BtTriangleInfoMap* findTriangleInfoMap(const btCollisionShape* shape);
// Fills the map from the shape's triangles and hands it to the shape's record, which owns it
// from then on; a shape that already has a map keeps it and the given one is deleted.
void generateInternalEdgeInfo(btBvhTriangleMeshShape* shape, BtTriangleInfoMap* map);
// Corrects a contact on a mesh (side B) against its triangle's edges; flags 1 back-face
// mode, 2 concave edges double-sided, 4 convex edges double-sided.
void adjustInternalEdgeContacts(btManifoldPoint& point, const btCollisionObjectWrapper* meshWrap,
                                const btCollisionObjectWrapper* otherWrap, int partId, int index, int flags);
