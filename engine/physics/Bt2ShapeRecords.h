#pragma once

// The records behind the user pointer of every cached collision shape, and the keys of the
// context's four shape caches. Bullet is included by the users; only the physics folder's
// sources (and tests) include this.
#include "engine/physics/BtTriangleInfoMap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

class btCollisionShape;

// A world scale in steps of 0.025: unit scale is (40, 40, 40).
struct Bt2QuantizedScale
{
    std::array<int32_t, 3> q{40, 40, 40};

    static Bt2QuantizedScale fromScale(float sx, float sy, float sz);
    bool operator<(const Bt2QuantizedScale& other) const { return q < other.q; }
    bool operator==(const Bt2QuantizedScale& other) const { return q == other.q; }
};

// Where a shape sits in the caches: the geometry id or convex key, and the scale of a scaled
// entry. A shape made outside the caches has none.
struct Bt2ShapeCacheEntry
{
    uint64_t key = 0;
    Bt2QuantizedScale scale;
    bool scaled = false;
    bool cached = false;
};

// Triangle meshes (types 21 and 22). The unscaled mesh's record also holds the mesh's
// internal-edge map: Bullet's own map slot holds only Bullet's map type.
struct MeshShapeInfo
{
    int32_t refCount = 1;
    Bt2ShapeCacheEntry entry;
    std::unique_ptr<BtTriangleInfoMap> triangleInfoMap;
};

// An unscaled convex hull (type 5 with local scaling exactly 1).
struct ConvexShapeInfo
{
    float volume = 0.0f;
    float centerOfMass[3] = {};
    // Per unit mass, about the shape's origin, row by row.
    float inertia[9] = {};
    int32_t refCount = 1;
    Bt2ShapeCacheEntry entry;
};

// A scaled instance of a convex hull, sharing the source's points.
struct ScaledShapeInfo
{
    btCollisionShape* source = nullptr;
    int32_t refCount = 1;
    Bt2ShapeCacheEntry entry;
};
