/*
 * Builds, shares and frees the Bullet collision shapes for triangle meshes, convex hulls and
 * compounds of hulls. A request reads the node's world scale, looks in the context's caches, then
 * falls back to cooked attachment data and finally to cooking from triangles or points. Unscaled
 * shapes own the geometry; a scaled instance is a light wrapper that borrows it and holds one
 * reference on its source. Counts live in records hung on the shapes' user pointers, so a cook
 * call hands its caller one reference, which releaseShape must later give back. When a count runs
 * out, the shape leaves its cache and a scaled instance releases its source in turn.
 */
#include "base/io/ByteReader.h"
#include "base/log/LogManager.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2ConvexHullCooking.h"
#include "engine/physics/Bt2CookedDataFormat.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsLog.h"
#include "engine/physics/Bt2ShapeCaches.h"
#include "engine/physics/Bt2TriangleMeshCooking.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "engine/physics/IPhysicsNode.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Fmt = Bt2CookedDataFormat;

namespace
{
// Cache keys round scales to this step, so nodes whose scales differ by less can share one scaled
// shape.
constexpr float ScaleStep = 0.025f;
// This is 2^30, which a float holds exactly and an int32_t can store. Times the step it gives a
// largest usable scale of about 26.8 million.
constexpr float QuantizedScaleLimit = 1073741824.0f;
// Larger scales would share cache keys; Bullet's contacts against such shapes turn bodies NaN.
constexpr float MaxShapeScale = QuantizedScaleLimit * ScaleStep;

// A shape too large (or NaN) for Bullet is refused: its node gets no body.
bool isUsableScale(const IPhysicsNode* node, const float scale[3])
{
    // A NaN fails every <= comparison, so it falls through to the error without a test of its own.
    // Rewriting this as a check for > would let NaN pass.
    if (scale[0] <= MaxShapeScale && scale[1] <= MaxShapeScale && scale[2] <= MaxShapeScale)
        return true;
    LogManager::getInstance().printError("Error: Collision shape of '%s' has an unusable scale %g %g %g.\n",
                                         node->getNodeName(), static_cast<double>(scale[0]),
                                         static_cast<double>(scale[1]), static_cast<double>(scale[2]));
    return false;
}

// The kind fills the upper 32 bits, so a geometry and a hull with the same id get different keys.
// Kind 1 with id 5, for instance, gives 0x100000005.
uint64_t convexKey(uint64_t kind, uint32_t id)
{
    return (kind << 32) | id;
}

// The cooked convex block: header fields and the points as aligned vectors.
bool readConvexData(const uint8_t* data, uint32_t size, Bt2ConvexHullCooking::Hull& hull)
{
    ByteReader reader(data, size);
    uint16_t magic = 0;
    uint16_t version = 0;
    uint32_t count = 0;
    // The size must match exactly, so missing and trailing bytes are both refused: 8 points need
    // 64 + 96 = 160 bytes. A count of 2^30 would wrap to 64 in 32 bits. Checking before the
    // allocation below also bounds the count by the real block size.
    if (!reader.u16(magic) || !reader.u16(version) || !reader.u32(count))
        return false;
    // 64 + 12 n in 64 bits: in 32 bits a huge count wraps onto a small size.
    if (magic != Fmt::ConvexMagic || version != Fmt::ConvexVersion ||
        static_cast<uint64_t>(size) != Fmt::ConvexHeaderSize + static_cast<uint64_t>(Fmt::ConvexPointSize) * count)
        return false;
    if (!reader.f32(hull.margin) || !reader.f32(hull.volume) || !reader.floats(hull.centerOfMass, 3) ||
        !reader.floats(hull.inertia, 9))
        return false;
    hull.pointCount = count;
    hull.points.reset(new btVector3[count]);
    // Points are stored as three packed floats, 12 bytes, while btVector3 is padded to four, so
    // the array is filled point by point and not copied as a block.
    for (uint32_t i = 0; i < count; ++i) {
        float p[3] = {};
        if (!reader.floats(p, 3))
            return false;
        hull.points[i].setValue(p[0], p[1], p[2]);
    }
    return true;
}

// The cast is unchecked. The caller must pick the record type that fits the shape: MeshShapeInfo
// for plain and scaled meshes, ConvexShapeInfo for unscaled hulls, ScaledShapeInfo for scaled
// ones. The result is null for a shape that never got a record.
template <typename Record>
Record* recordOf(const btCollisionShape* shape)
{
    return static_cast<Record*>(shape->getUserPointer());
}
} // namespace

// Rounds each axis to the nearest step: 1.51 / 0.025 + 0.5 is about 60.9 and floors to 60, the
// same as 1.5, while 1.52 gives 61. The first shape made for a key keeps its exact scale and
// serves later requests that round to the same key.
Bt2QuantizedScale Bt2QuantizedScale::fromScale(float sx, float sy, float sz)
{
    Bt2QuantizedScale result;
    const float s[3] = {sx, sy, sz};
    for (int k = 0; k < 3; ++k) {
        // A broken matrix (NaN or huge axes) must not overflow the conversion.
        const float q = std::floor(s[k] / ScaleStep + 0.5f);
        // NaN is the one value unequal to itself; it becomes 0 because neither clamp nor the
        // integer conversion can handle it.
        result.q[static_cast<size_t>(k)] =
            q != q ? 0 : static_cast<int32_t>(std::clamp(q, -QuantizedScaleLimit, QuantizedScaleLimit));
    }
    return result;
}

// Scaled shapes go before the unscaled ones they point into, so no live shape refers to freed
// geometry. Counts are ignored, so no shape from these caches may be used or released afterwards.
void Bt2ScenegraphPhysicsContext::ShapeCaches::clear()
{
    for (auto& [key, shape] : scaledConvexes) {
        delete recordOf<ScaledShapeInfo>(shape);
        delete shape;
    }
    for (auto& [key, shape] : scaledMeshes) {
        delete recordOf<MeshShapeInfo>(shape);
        delete shape;
    }
    // The point array belongs to the unscaled hull and is freed here once. Scaled hulls borrow the
    // same array, which is why the loop over them leaves it alone.
    for (auto& [key, shape] : convexes) {
        delete recordOf<ConvexShapeInfo>(shape);
        delete[] shape->getUnscaledPoints();
        delete shape;
    }
    for (auto& [key, shape] : meshes)
        Bt2TriangleMeshCooking::destroyMeshShape(shape);
    // The maps are emptied so that a second call, such as the one from the destructor, finds
    // nothing to free again.
    scaledConvexes.clear();
    scaledMeshes.clear();
    convexes.clear();
    meshes.clear();
}

size_t Bt2ScenegraphPhysicsContext::getNumCachedShapes() const
{
    return m_shapeCaches->size();
}

// Takes the lengths of the first three matrix rows as the scale, so the values are never negative.
// Returns whether some axis is off 1 by 0.001 or more. On false the array may still hold a value
// such as 1.0005, and callers then use the unscaled shape.
bool Bt2ScenegraphPhysicsContext::getWorldScale(IPhysicsNode* node, float scale[3])
{
    if (node->isNodeWorldMatrixDirty())
        node->updateNodeWorldMatrix();
    const Matrix44& world = node->getNodeWorldMatrix();
    bool scaled = false;
    for (int row = 0; row < 3; ++row) {
        const Vector3 axis = world.getRow(row);
        float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        // Rounding noise from a pure rotation is snapped to exactly 1, so such an axis does not
        // show up as scaled.
        if (length > 0.99999f && length < 1.00001f)
            length = 1.0f;
        scale[row] = length;
        // The negated comparison makes a NaN length count as scaled. A true result also means that
        // some axis is not exactly 1, which isScaledConvex relies on to tell which record a hull
        // carries.
        scaled = scaled || !(std::fabs(length - 1.0f) < 0.001f);
    }
    return scaled;
}

// Asks for the unit-scale attachment whatever the node's scale, since scaling is added later by a
// wrapper shape. The size is zeroed first, and the returned block belongs to the caller.
std::unique_ptr<uint8_t[]> Bt2ScenegraphPhysicsContext::takeCookedAttachment(IPhysicsGeometry* geometry, uint8_t kind,
                                                                             uint32_t& size)
{
    size = 0;
    return geometry->takeCookedAttachment(Fmt::UnitScaleKey, Fmt::UnitScaleKey, Fmt::UnitScaleKey, kind, size);
}

// The wrapper takes over one reference on the mesh that the caller already holds; releaseShape
// gives it back when the wrapper dies. Call this only after a lookup in scaledMeshes has missed,
// as the assignment below would replace an existing entry.
btCollisionShape* Bt2ScenegraphPhysicsContext::createScaledTriangleMesh(IPhysicsGeometry* geometry,
                                                                        btCollisionShape* mesh, const float scale[3])
{
    auto* source = static_cast<btBvhTriangleMeshShape*>(mesh);
    auto* shape = new btScaledBvhTriangleMeshShape(source, btVector3(scale[0], scale[1], scale[2]));
    auto* record = new MeshShapeInfo();
    record->entry.key = geometry->getCollisionId();
    record->entry.scale = Bt2QuantizedScale::fromScale(scale[0], scale[1], scale[2]);
    record->entry.scaled = true;
    record->entry.cached = true;
    shape->setUserPointer(record);
    m_shapeCaches->scaledMeshes[{geometry->getCollisionId(), record->entry.scale}] = shape;
    return shape;
}

// Tries the scaled cache, the unscaled cache, the cooked attachment and then the node's triangles,
// in that order. Returns null if the scale is unusable or there is nothing to cook, and no count
// has been raised in those cases.
btCollisionShape* Bt2ScenegraphPhysicsContext::cookTriangleMesh(IPhysicsNode* node, IPhysicsGeometry* geometry)
{
    ShapeCaches& caches = *m_shapeCaches;
    float scale[3];
    const bool scaled = getWorldScale(node, scale);
    if (!isUsableScale(node, scale))
        return nullptr;
    const uint32_t id = geometry->getCollisionId();
    const Bt2QuantizedScale q = Bt2QuantizedScale::fromScale(scale[0], scale[1], scale[2]);
    if (scaled) {
        const auto found = caches.scaledMeshes.find({id, q});
        if (found != caches.scaledMeshes.end()) {
            // A hit raises the wrapper's count alone; the wrapper's single reference on its mesh
            // already keeps that alive.
            ++recordOf<MeshShapeInfo>(found->second)->refCount;
            return found->second;
        }
    }

    btBvhTriangleMeshShape* mesh = nullptr;
    const auto cached = caches.meshes.find(id);
    if (cached != caches.meshes.end()) {
        mesh = cached->second;
        // This reference goes to the caller if the node is unscaled, or to the new scaled wrapper
        // otherwise.
        ++recordOf<MeshShapeInfo>(mesh)->refCount;
    }
    if (mesh == nullptr && geometry->hasCookedAttachments()) {
        uint32_t size = 0;
        const std::unique_ptr<uint8_t[]> data = takeCookedAttachment(geometry, Fmt::KindTriangleMesh, size);
        Bt2TriangleMeshCooking::Cooked cooked;
        // Bad cooked data is not fatal: the mesh stays null, a warning is logged and the triangles
        // are cooked instead. On success the release() calls hand the mesh, tree and map over to
        // the new shape.
        if (data != nullptr && Bt2TriangleMeshCooking::read(data.get(), size, cooked)) {
            mesh = Bt2TriangleMeshCooking::createMeshShape(cooked.mesh.release(), cooked.tree.release(),
                                                           cooked.map.release());
        }
        if (mesh == nullptr)
            LogManager::getInstance().printWarning("Warning: Invalid triangle cooking data for '%s'.\n",
                                                   geometry->getCollisionName());
    }
    if (mesh == nullptr) {
        // A missing triangle set and one of another type both end up as null here, since
        // dynamic_cast passes null through.
        const auto* set = dynamic_cast<const IndexedTriangleSet*>(geometry->getTriangleSet());
        if (set == nullptr || set->getPositions() == nullptr || set->getNumIndices() == 0)
            return nullptr;
        if (!set->hasShortIndices()) {
            LogManager::getInstance().printError("Error: Unsupported 32bit index mesh cooking '%s'.\n",
                                                 node->getNodeName());
            return nullptr;
        }
        if (set->getIndices16() == nullptr)
            return nullptr;
        auto interface = std::make_unique<Bt2PhysicsMeshInterface>(set->getNumVertices(), set->getPositions(),
                                                                   set->getNumIndices(), set->getIndices16());
        // Bullet cannot build a tree over no triangles.
        if (interface->getTriangleCount() == 0)
            return nullptr;
        // Null for the tree and map means there is no precooked data to reuse, unlike the cooked
        // path above.
        mesh = Bt2TriangleMeshCooking::createMeshShape(interface.release(), nullptr, nullptr);
    }
    // The iterator still tells whether the mesh came from the cache, because the map has not
    // changed since the lookup. A new mesh must already carry its record, as it is written to
    // without a check.
    if (cached == caches.meshes.end()) {
        MeshShapeInfo* record = recordOf<MeshShapeInfo>(mesh);
        record->entry.key = id;
        record->entry.cached = true;
        caches.meshes[id] = mesh;
    }
    if (!scaled)
        return mesh;
    return createScaledTriangleMesh(geometry, mesh, scale);
}

// Returns a shape with one reference added for the caller, or null if even the unscaled hull is
// unknown. A known hull without an instance at this scale gets one made on the spot.
btCollisionShape* Bt2ScenegraphPhysicsContext::findConvexShape(uint64_t key, bool scaled, const float scale[3])
{
    ShapeCaches& caches = *m_shapeCaches;
    if (scaled) {
        const auto found = caches.scaledConvexes.find({key, Bt2QuantizedScale::fromScale(scale[0], scale[1], scale[2])});
        if (found != caches.scaledConvexes.end()) {
            ++recordOf<ScaledShapeInfo>(found->second)->refCount;
            return found->second;
        }
    }
    const auto found = caches.convexes.find(key);
    if (found == caches.convexes.end())
        return nullptr;
    // For an unscaled request this is the caller's reference; for a scaled one it is the reference
    // that the new instance keeps on its source.
    ++recordOf<ConvexShapeInfo>(found->second)->refCount;
    return scaled ? createScaledConvexShape(key, found->second, scale) : found->second;
}

// Takes ownership of the points, which must come from new[] because Bullet's shape just keeps the
// pointer; releaseConvexShape or clear() frees them. The record's count is not raised here, so its
// initial value stands for the caller's reference.
btCollisionShape* Bt2ScenegraphPhysicsContext::createConvexShape(uint64_t key, uint32_t count, btVector3* points,
                                                                 const float centerOfMass[3], const float inertia[9],
                                                                 float margin, float volume)
{
    auto* shape = new btConvexPointCloudShape(points, static_cast<int>(count), btVector3(1, 1, 1), false);
    shape->recalcLocalAabb();
    shape->setMargin(margin);
    auto* record = new ConvexShapeInfo();
    record->volume = volume;
    std::copy_n(centerOfMass, 3, record->centerOfMass);
    std::copy_n(inertia, 9, record->inertia);
    record->entry.key = key;
    // emplace leaves an existing entry in place. The new shape is then marked as not cached, so
    // releasing it cannot erase the entry of the other shape.
    record->entry.cached = m_shapeCaches->convexes.emplace(key, shape).second;
    shape->setUserPointer(record);
    return shape;
}

// Shares the source's point array and lets Bullet apply the scale, so the source must outlive the
// instance. It consumes one reference that the caller holds on the source, which
// releaseConvexShape returns at the end.
btCollisionShape* Bt2ScenegraphPhysicsContext::createScaledConvexShape(uint64_t key, btCollisionShape* source,
                                                                       const float scale[3])
{
    auto* unscaled = static_cast<btConvexPointCloudShape*>(source);
    auto* shape = new btConvexPointCloudShape(unscaled->getUnscaledPoints(), unscaled->getNumPoints(),
                                              btVector3(scale[0], scale[1], scale[2]), false);
    shape->recalcLocalAabb();
    shape->setMargin(unscaled->getMargin() * std::sqrt(scale[0] * scale[0] + scale[1] * scale[1] + scale[2] * scale[2]));
    auto* record = new ScaledShapeInfo();
    record->source = source;
    record->entry.key = key;
    record->entry.scale = Bt2QuantizedScale::fromScale(scale[0], scale[1], scale[2]);
    record->entry.scaled = true;
    record->entry.cached = m_shapeCaches->scaledConvexes.emplace(std::make_pair(key, record->entry.scale), shape).second;
    shape->setUserPointer(record);
    return shape;
}

// Follows the same path as cookTriangleMesh: cache, cooked attachment, then a hull built from the
// triangles. The unscaled hull is cached even when a scaled one is asked for, so other scales can
// reuse its points.
btCollisionShape* Bt2ScenegraphPhysicsContext::cookConvexMesh(IPhysicsNode* node, IPhysicsGeometry* geometry)
{
    float scale[3];
    const bool scaled = getWorldScale(node, scale);
    if (!isUsableScale(node, scale))
        return nullptr;
    const uint64_t key = convexKey(ConvexKindGeometry, geometry->getCollisionId());
    if (btCollisionShape* found = findConvexShape(key, scaled, scale))
        return found;

    if (geometry->hasCookedAttachments()) {
        uint32_t size = 0;
        const std::unique_ptr<uint8_t[]> data = takeCookedAttachment(geometry, Fmt::KindConvex, size);
        Bt2ConvexHullCooking::Hull hull;
        if (data != nullptr && readConvexData(data.get(), size, hull)) {
            btCollisionShape* shape = createConvexShape(key, hull.pointCount, hull.points.release(), hull.centerOfMass,
                                                        hull.inertia, hull.margin, hull.volume);
            // If scaled, the reference on the new hull passes to the instance and the caller owns
            // just the instance.
            return scaled ? createScaledConvexShape(key, shape, scale) : shape;
        }
        LogManager::getInstance().printWarning("Warning: Invalid convex cooking data for %s .\n",
                                               geometry->getCollisionName());
    }

    const TriangleSet* set = geometry->getTriangleSet();
    if (set == nullptr)
        return nullptr;
    const auto* indexed = dynamic_cast<const IndexedTriangleSet*>(set);
    // This only logs; cooking still goes ahead with the set.
    if (indexed != nullptr && indexed->isMarkedGpuOnly())
        Bt2PhysicsLog::print(Bt2PhysicsContextManager::getInstance().getLogMask(), 3,
                             "Non-cpu collision mesh for '%s' is being cooked at runtime - this will not work on "
                             "consoles.\n",
                             node->getNodeName());
    Bt2ConvexHullCooking::Hull hull;
    if (!Bt2ConvexHullCooking::buildFromTriangleSet(*set, hull))
        return nullptr;
    btCollisionShape* shape = createConvexShape(key, hull.pointCount, hull.points.release(), hull.centerOfMass,
                                                hull.inertia, hull.margin, hull.volume);
    return scaled ? createScaledConvexShape(key, shape, scale) : shape;
}

// Expects that findConvexShape has already missed for this key and that the scale has been
// checked, as createCustomCompound does, because neither is tested here. The points are x, y, z
// triples, and null comes back if no hull can be built.
btCollisionShape* Bt2ScenegraphPhysicsContext::cookHull(IPhysicsNode* node, uint64_t key, uint32_t count,
                                                        const float* points)
{
    Bt2ConvexHullCooking::Hull hull;
    if (!Bt2ConvexHullCooking::build(count, points, hull))
        return nullptr;
    float scale[3];
    const bool scaled = getWorldScale(node, scale);
    btCollisionShape* shape = createConvexShape(key, hull.pointCount, hull.points.release(), hull.centerOfMass,
                                                hull.inertia, hull.margin, hull.volume);
    return scaled ? createScaledConvexShape(key, shape, scale) : shape;
}

// Hulls are cached by their own ids, so compounds that share a hull at the same scale share its
// shape. Both refusals come before the loop, while no reference is held yet.
btCollisionShape* Bt2ScenegraphPhysicsContext::createCustomCompound(
    IPhysicsNode* node, const Bt2PhysicsRBObject::CollisionDataProvider& provider)
{
    const uint32_t hulls = provider.getNumHulls();
    if (hulls > MaxCompoundChildren) {
        LogManager::getInstance().printError("Error: Failed to create custom compound %s with %u children. Maximum is %u.\n",
                                             node->getNodeName(), hulls, MaxCompoundChildren);
        return nullptr;
    }
    float scale[3];
    const bool scaled = getWorldScale(node, scale);
    if (!isUsableScale(node, scale))
        return nullptr;
    std::vector<btCollisionShape*> shapes;
    std::vector<float> scratch;
    for (uint32_t j = 0; j < hulls; ++j) {
        const uint64_t key = convexKey(ConvexKindHull, provider.getHullId(j));
        btCollisionShape* shape = findConvexShape(key, scaled, scale);
        if (shape == nullptr) {
            const uint32_t count = provider.getHullPointCount(j);
            // One buffer is reused for the hulls and resized to three floats per point, so 8
            // points take 24 floats.
            scratch.assign(3 * static_cast<size_t>(count), 0.0f);
            provider.getHullPoints(j, scratch.data());
            shape = cookHull(node, key, count, scratch.data());
        }
        // A hull that cannot be cooked is left out without failing the rest: five hulls with two
        // failures give a compound of three.
        if (shape != nullptr)
            shapes.push_back(shape);
    }
    if (shapes.empty())
        return nullptr;
    // A lone hull is returned without a compound around it, so callers cannot assume the result is
    // a compound. releaseShape copes by looking at the shape type.
    if (shapes.size() == 1)
        return shapes.front();
    // Every hull sits at the identity transform, so its points are used in the node's own space.
    // The compound itself gets no record or count; it owns one reference on each child, and
    // releaseShape returns them.
    auto* compound = new btCompoundShape(false, static_cast<int>(shapes.size()));
    btTransform identity;
    identity.setIdentity();
    for (btCollisionShape* shape : shapes)
        compound->addChildShape(identity, shape);
    return compound;
}

// Adds one reference, to be matched by one releaseShape call. For a scaled shape just the
// instance's count rises, not its source's. Compounds and heightfields are not counted and end in
// the error branch.
void Bt2ScenegraphPhysicsContext::acquireShape(btCollisionShape* shape)
{
    const int type = shape->getShapeType();
    if (type == CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE) {
        // A hull made outside the caches has no count to raise.
        if (shape->getUserPointer() == nullptr)
            return;
        if (isScaledConvex(shape))
            ++recordOf<ScaledShapeInfo>(shape)->refCount;
        else
            ++recordOf<ConvexShapeInfo>(shape)->refCount;
    } else if (type == TRIANGLE_MESH_SHAPE_PROXYTYPE || type == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        if (MeshShapeInfo* record = recordOf<MeshShapeInfo>(shape))
            ++record->refCount;
    } else {
        LogManager::getInstance().printError("Error (physics): Invalid collision shape type %d to acquire.\n", type);
    }
}

// Drops one reference and frees the hull when the count reaches zero. A hull without a record is
// deleted at once and its point array is left alone.
void Bt2ScenegraphPhysicsContext::releaseConvexShape(btCollisionShape* shape)
{
    ShapeCaches& caches = *m_shapeCaches;
    if (shape->getUserPointer() == nullptr) {
        delete shape;
        return;
    }
    if (isScaledConvex(shape)) {
        auto* record = recordOf<ScaledShapeInfo>(shape);
        if (--record->refCount > 0)
            return;
        // The cache entry goes first, while the record that holds its key still exists.
        if (record->entry.cached)
            caches.scaledConvexes.erase({record->entry.key, record->entry.scale});
        // The source is read out before the record is deleted, and released last because the
        // instance uses its points. That nested call goes one level deep, since a source is an
        // unscaled hull.
        btCollisionShape* source = record->source;
        delete record;
        delete shape;
        releaseConvexShape(source);
        return;
    }
    auto* record = recordOf<ConvexShapeInfo>(shape);
    if (--record->refCount > 0)
        return;
    if (record->entry.cached)
        caches.convexes.erase(record->entry.key);
    delete record;
    delete[] static_cast<btConvexPointCloudShape*>(shape)->getUnscaledPoints();
    delete shape;
}

// Handles unscaled meshes, including the child of a scaled wrapper. A mesh without a record counts
// as having a single owner and is destroyed straight away.
void Bt2ScenegraphPhysicsContext::releaseMeshShape(btCollisionShape* shape)
{
    ShapeCaches& caches = *m_shapeCaches;
    auto* record = recordOf<MeshShapeInfo>(shape);
    if (record != nullptr && --record->refCount > 0)
        return;
    if (record != nullptr && record->entry.cached)
        caches.meshes.erase(static_cast<uint32_t>(record->entry.key));
    Bt2TriangleMeshCooking::destroyMeshShape(static_cast<btBvhTriangleMeshShape*>(shape));
}

// Gives back one reference, choosing by shape type how the shape is freed. The pointer must not be
// used afterwards unless the caller holds another reference.
void Bt2ScenegraphPhysicsContext::releaseShape(btCollisionShape* shape)
{
    ShapeCaches& caches = *m_shapeCaches;
    const int type = shape->getShapeType();
    switch (type) {
    case CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE:
        releaseConvexShape(shape);
        return;
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
        releaseMeshShape(shape);
        return;
    case SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE: {
        auto* scaledShape = static_cast<btScaledBvhTriangleMeshShape*>(shape);
        auto* record = recordOf<MeshShapeInfo>(shape);
        if (record != nullptr && --record->refCount > 0)
            return;
        if (record != nullptr && record->entry.cached)
            caches.scaledMeshes.erase({static_cast<uint32_t>(record->entry.key), record->entry.scale});
        // The child is fetched before the wrapper is deleted and released after it, returning the
        // reference taken over in createScaledTriangleMesh.
        btBvhTriangleMeshShape* child = scaledShape->getChildShape();
        delete record;
        delete scaledShape;
        releaseMeshShape(child);
        return;
    }
    case ShapeCaches::HeightfieldShapeType:
        delete shape;
        return;
    case COMPOUND_SHAPE_PROXYTYPE: {
        auto* compound = static_cast<btCompoundShape*>(shape);
        // Deleting a btCompoundShape does not free its children, so they are released first. A
        // hull listed twice was counted twice when the compound was built, so releasing it once
        // per entry balances.
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            btCollisionShape* child = compound->getChildShape(i);
            const int childType = child->getShapeType();
            // Wheel shapes are not counted, so the compound is their sole owner and they are
            // deleted directly.
            if (childType == ShapeCaches::WheelShapeType)
                delete child;
            else if (childType == CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE)
                releaseConvexShape(child);
            else
                LogManager::getInstance().printError("Error (physics): Invalid compound child collision shape type %d.\n",
                                                     childType);
        }
        delete compound;
        return;
    }
    // An unknown type is logged and left allocated, since there is no way to tell here who owns
    // its data.
    default:
        LogManager::getInstance().printError("Error (physics): Invalid collision shape type %d.\n", type);
    }
}
