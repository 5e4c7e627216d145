#pragma once

#include "base/math/BoundingVolume.h"
#include "engine/geometry/TriangleSet.h"
#include "engine/resource/AtomicRefCounted.h"
#include "engine/entity/Entity.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "engine/scene/GeometryDrawArgs.h"
#include "engine/scene/SceneObjectPool.h"

#include <cstdint>
#include <map>
#include <memory>

class Matrix44;
struct RenderContext;

// What the queues read of every shape's geometry beside its table: a base of its own, so it
// sits in the padding after the reference count, on the table's line, not after the other
// bases on the next one.
struct GeometryQueueWords
{
    uint32_t m_kindFlags = 0;
    int32_t m_vertexAttributeMask = -1;
};

// The drawable data of a shape, shared between shapes and clones, so reference counted:
// whoever keeps one adds a reference and the last release deletes it.
// On a line boundary: the table the draw calls go through, the kind flags and the attribute
// mask share its first line.
class alignas(64) Geometry : public AtomicRefCounted,
                              private GeometryQueueWords,
                              public Entity,
                              public IPhysicsGeometry,
                              public SceneObjectPool::Pooled
{
public:
    // Kind flags, one bit per geometry class.
    static constexpr uint32_t KindIndexedTriangleSet = 0x1;
    static constexpr uint32_t KindParticleSystem = 0x2;
    // A foliage cell drawn instanced over shared block meshes (FoliageCellGeometry).
    static constexpr uint32_t KindFoliageCell = 0x4;
    // The renderer picks a terrain patch's LOD by distance (GeoMipMappingTerrainPatch).
    static constexpr uint32_t KindTerrainPatch = 0x8;
    static constexpr uint32_t KindSpline = 0x10;
    static constexpr uint32_t KindDynamic = 0x20;
    static constexpr uint32_t KindPrecipitation = 0x40;
    static constexpr uint32_t KindDestruction = 0x80;
    static constexpr uint32_t KindMeshSplitAttachment = 0x200;
    static constexpr uint32_t KindMeshSplit = 0x400;
    static constexpr uint32_t KindTerrainDetail = 0x800;
    static constexpr uint32_t KindTyreTracks = 0x1000;

    // Skinning modes, from the triangle set's format.
    static constexpr int32_t SkinningNone = 0;
    static constexpr int32_t SkinningFourWeights = 1;
    static constexpr int32_t SkinningSingleWeight = 3;

    // Collision data blocks keyed by a node scale quantised in steps of 1/40.
    struct AttachmentKey
    {
        int32_t qx = 0;
        int32_t qy = 0;
        int32_t qz = 0;
        uint8_t flag = 0;

        static AttachmentKey fromScale(const Vector3& scale, uint8_t flag);
        static int32_t quantize(float s);
        bool operator<(const AttachmentKey& other) const;
    };
    struct Attachment
    {
        std::unique_ptr<uint8_t[]> data;
        uint32_t size = 0;
        uint8_t flag = 0;
    };
    using AttachmentTable = std::map<AttachmentKey, Attachment>;

    Geometry(const char* name, bool registered);
    ~Geometry() override;

    // Once per frame before the draws of the shape that holds the geometry.
    virtual void prepareRender(RenderContext* /*context*/, const Matrix44& /*worldMatrix*/) {}
    virtual void draw(const GeometryDrawArgs& args) = 0;
    virtual void drawInstanced(const GeometryDrawArgs&, uint32_t /*instanceCount*/) {}
    virtual uint32_t getNumSubsets(uint32_t /*limit*/) const { return 1; }
    virtual uint32_t getSubsetMaterialIndex(uint32_t /*subset*/) const { return 0; }
    virtual float getUvDensity(uint32_t /*subset*/, uint32_t /*texCoordSet*/) const { return 0.0f; }
    virtual bool supportsInstancing() const { return false; }
    // Terrain patches (kind 0x8) answer these; the position is the viewer's in the geometry's
    // own coordinates and the scale the view's terrain LOD factor.
    virtual uint32_t computeLodLevel(float /*viewerX*/, float /*viewerY*/, float /*viewerZ*/, float /*scale*/) const
    {
        return 0;
    }
    virtual uint32_t computeNeighbourLods(uint32_t /*ownLod*/, bool /*forceFinest*/, float /*viewerX*/,
                                          float /*viewerY*/, float /*viewerZ*/, float /*scale*/) const
    {
        return 0;
    }

    // Kind 0x8: the geometry that draws (and instances) for every patch of the grid, not owned;
    // the patch's column and row in the grid and the grid's patch size in samples.
    Geometry* getSharedGeometry() const { return m_sharedGeometry; }
    uint32_t getPatchX() const { return m_patchX; }
    uint32_t getPatchZ() const { return m_patchZ; }
    uint32_t getPatchSize() const { return m_patchSize; }

    // A hint only, for loops that run a few shapes ahead of their reads: the one line the
    // queues read, the table with the kind flags and the attribute mask.
    void prefetchForQueues() const { __builtin_prefetch(this); }

    uint32_t getKindFlags() const { return m_kindFlags; }
    int32_t getSkinningMode() const { return m_skinningMode; }
    int32_t getVertexAttributeMask() const { return m_vertexAttributeMask; }

    BoundingVolume* getBoundingVolume() const { return m_boundingVolume.get(); }
    void setBoundingVolume(std::unique_ptr<BoundingVolume> volume) { m_boundingVolume = std::move(volume); }

    TriangleSet* getTriangleSet() const override { return m_triangleSet.get(); }
    // Takes the set and derives the skinning mode from its format.
    void setTriangleSet(std::unique_ptr<TriangleSet> set);

    AttachmentTable* getAttachments() const { return m_attachments.get(); }
    void setAttachments(std::unique_ptr<AttachmentTable> table) { m_attachments = std::move(table); }
    // Deletes the table once the physics layer has taken every entry out of it.
    void clearAttachments();

    // What the physics cooks the geometry's collision shapes from.
    uint32_t getCollisionId() const override { return getId(); }
    const char* getCollisionName() const override { return getName(); }
    bool hasCookedAttachments() const override { return m_attachments != nullptr; }
    std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t qx, int32_t qy, int32_t qz, uint8_t kind,
                                                    uint32_t& size) override;

protected:
    void addKindFlags(uint32_t flags) { m_kindFlags |= flags; }
    void setVertexAttributeMask(int32_t mask) { m_vertexAttributeMask = mask; }
    void setPatchPlace(Geometry* shared, uint32_t x, uint32_t z, uint32_t patchSize)
    {
        m_sharedGeometry = shared;
        m_patchX = x;
        m_patchZ = z;
        m_patchSize = patchSize;
    }

private:
    int32_t m_skinningMode = SkinningNone;
    std::unique_ptr<BoundingVolume> m_boundingVolume;
    std::unique_ptr<TriangleSet> m_triangleSet;
    std::unique_ptr<AttachmentTable> m_attachments;
    Geometry* m_sharedGeometry = nullptr;
    uint32_t m_patchX = 0;
    uint32_t m_patchZ = 0;
    uint32_t m_patchSize = 0;
};
