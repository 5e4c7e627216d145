#pragma once

// Bullet is included here: the physics folder's own sources (and tests) only.
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/NarrowPhaseCollision/btDiscreteCollisionDetectorInterface.h>

#include <cstdint>

class btConvexPenetrationDepthSolver;
class btConvexShape;
class btManifoldResult;
class btPersistentManifold;
class btVoronoiSimplexSolver;
struct btCollisionObjectWrapper;

// The terrain's collision shape: a grid of 16-bit samples read in place, with an optional
// finer height layer of one byte per fine vertex that raises the surface. No triangle is
// stored: they are made per query, for the cells under it only.
class Bt2HeightfieldTerrainShape : public btConcaveShape
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    // Whether the layer applies to the convex object (its mask against the layer's).
    using LayerFilter = bool (*)(const btCollisionObjectWrapper* convex, uint32_t layerMask);

    // The heights are not owned and must outlive the shape.
    Bt2HeightfieldTerrainShape(int width, int length, const uint16_t* heights, float heightScale, float minHeight,
                               float maxHeight);

    // Null data removes the layer. A layer narrower or shorter than the coarse grid has no
    // fine cell per coarse cell: it is refused (false) and the shape keeps what it had.
    bool setHeightLayer(const uint8_t* data, uint32_t layerWidth, uint32_t layerHeight, uint32_t layerMask,
                        LayerFilter filter, float maxLayerHeight);

    void getAabb(const btTransform& transform, btVector3& aabbMin, btVector3& aabbMax) const override;
    void setLocalScaling(const btVector3& scaling) override;
    const btVector3& getLocalScaling() const override { return m_localScaling; }
    void calculateLocalInertia(btScalar mass, btVector3& inertia) const override;
    const char* getName() const override { return "HEIGHTFIELD"; }
    // Rays walk the grid cell by cell along the ray; everything else gets the cells of the
    // bounds.
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override;

    // The cells [x0, x1) x [z0, z1) under a local box; empty when the box misses the grid.
    void getCellRange(const btVector3& aabbMin, const btVector3& aabbMax, int& x0, int& z0, int& x1,
                      int& z1) const;
    void processCell(btTriangleCallback* callback, int x, int z) const;

    // The convex object's contacts with the triangles under it, with the edge correction.
    void collideConvex(const btCollisionObjectWrapper* heightfieldWrap, const btCollisionObjectWrapper* convexWrap,
                       btVoronoiSimplexSolver* simplexSolver, btConvexPenetrationDepthSolver* penetrationSolver,
                       btManifoldResult* result, bool usePenetration) const;

    // Local positions, scaling included. A fine vertex takes its height in the coarse cell
    // (cellX, cellZ); points beyond that cell take the height of its nearest point.
    btVector3 getCoarseVertex(int x, int z) const;
    btVector3 getFineVertex(int u, int w, int cellX, int cellZ) const;
    // The fine vertex in the coarse cell that contains it.
    btVector3 getFineVertex(int u, int w) const;
    // The vertex of the fine or the coarse grid; false outside that grid.
    bool getNeighbourVertex(int u, int w, bool fine, btVector3& vertex) const;

    int getWidth() const { return m_width; }
    int getLength() const { return m_length; }
    int getStepX() const { return m_stepX; }
    int getStepZ() const { return m_stepZ; }
    uint32_t getLayerWidth() const { return m_layerWidth; }
    uint32_t getLayerHeight() const { return m_layerHeight; }
    uint32_t getLayerMask() const { return m_layerMask; }
    const uint8_t* getLayerData() const { return m_layerData; }
    const btVector3& getFineScaling() const { return m_fineScaling; }

    // Per triangle: forwards the contact, turned to a face normal near an edge whose
    // neighbour says so.
    class ConvexTriangleCallback;

private:
    struct Triangle;
    void collideTriangle(const btVector3& boundsMin, const btVector3& boundsMax, const Triangle& triangle,
                         const btCollisionObjectWrapper* heightfieldWrap, const btCollisionObjectWrapper* convexWrap,
                         btVoronoiSimplexSolver* simplexSolver, btConvexPenetrationDepthSolver* penetrationSolver,
                         btManifoldResult* result, bool usePenetration) const;
    void reportFineTriangles(btTriangleCallback* callback, int x, int z, int uEnd, int wEnd) const;
    bool layerCellSet(int u0, int u1, int w0, int w1) const;
    float sampleHeight(int x, int z) const { return static_cast<float>(m_heights[x + z * m_width]) * m_heightScale; }
    void updateFineGrid();

    int m_width;
    int m_length;
    const uint16_t* m_heights;
    float m_heightScale;
    float m_minHeight;
    float m_maxHeight;
    float m_halfWidth;
    float m_halfLength;
    btVector3 m_localBoundsMin;
    btVector3 m_localBoundsMax;
    btVector3 m_localScaling{1, 1, 1};
    btVector3 m_inverseScaling{1, 1, 1};

    const uint8_t* m_layerData = nullptr;
    uint32_t m_layerWidth;
    uint32_t m_layerHeight;
    int m_stepX = 1;
    int m_stepZ = 1;
    float m_invStepX = 1.0f;
    float m_invStepZ = 1.0f;
    float m_fineHalfWidth;
    float m_fineHalfLength;
    btVector3 m_fineScaling{1, 1, 1};
    float m_layerScale = 0.0f;
    uint32_t m_layerMask = ~0u;
    LayerFilter m_layerFilter = nullptr;
};

// Convex shapes against the heightfield: the triangles under the convex, one closest-point
// query each. No continuous collision.
class Bt2ConvexHeightfieldCollisionAlgorithm : public btActivatingCollisionAlgorithm
{
public:
    Bt2ConvexHeightfieldCollisionAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
                                           const btCollisionObjectWrapper* body0Wrap,
                                           const btCollisionObjectWrapper* body1Wrap, bool swapped);
    ~Bt2ConvexHeightfieldCollisionAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1.0f;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override;

    struct CreateFunc : btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };
    struct SwappedCreateFunc : btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };

private:
    bool m_swapped;
    btPersistentManifold* m_manifold = nullptr;
    btConvexPenetrationDepthSolver* m_penetrationSolver = nullptr;
};
