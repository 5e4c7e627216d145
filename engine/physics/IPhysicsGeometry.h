#pragma once

#include <cstdint>
#include <memory>

class TriangleSet;

// What shape cooking needs of a shape node's geometry; the scene's Geometry is the one
// implementation. The physics sits below the scene graph and reaches geometries only
// through this.
class IPhysicsGeometry
{
public:
    // The geometry's entity id, which keys the shape caches.
    virtual uint32_t getCollisionId() const = 0;
    virtual const char* getCollisionName() const = 0;
    // Null when the geometry holds no CPU mesh.
    virtual TriangleSet* getTriangleSet() const = 0;
    // Whether the geometry came with a table of cooked collision data.
    virtual bool hasCookedAttachments() const = 0;
    // Takes one cooked block (quantised scale, kind 0 triangle mesh or 1 convex) out of the
    // table and hands its bytes over; the table goes once it is empty. Null when absent.
    virtual std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t qx, int32_t qy, int32_t qz, uint8_t kind,
                                                            uint32_t& size) = 0;

protected:
    // Geometries are never deleted through the interface.
    ~IPhysicsGeometry() = default;
};
