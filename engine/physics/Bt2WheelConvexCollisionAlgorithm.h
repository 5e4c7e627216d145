#pragma once

// Bullet is included here: the physics folder's own sources (and tests) only.
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <btBulletCollisionCommon.h>

class Bt2WheelShape;

// A wheel against another convex shape: the library's contacts, less those the suspension
// already carries, with the wheel's friction and the speed of its turning tread.
class Bt2WheelConvexCollisionAlgorithm : public btConvexConvexAlgorithm
{
public:
    Bt2WheelConvexCollisionAlgorithm(btPersistentManifold* manifold, const btCollisionAlgorithmConstructionInfo& info,
                                     const btCollisionObjectWrapper* body0Wrap,
                                     const btCollisionObjectWrapper* body1Wrap,
                                     btConvexPenetrationDepthSolver* penetrationSolver, bool swapped);

    void processCollision(const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

    // The contacts of a wheel, added through the pair's own result (the outer result) so
    // that friction, restitution and the contact-added callback see the real objects.
    class WheelManifoldResult : public btManifoldResult
    {
    public:
        WheelManifoldResult(const btCollisionObjectWrapper* wheelWrap, const btCollisionObjectWrapper* otherWrap,
                            btManifoldResult* outer);

        void setShapeIdentifiersA(int partId, int index) override;
        void setShapeIdentifiersB(int partId, int index) override;
        void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld,
                             btScalar depth) override;
        // Drops the bottom contacts the suspension carries and gives the others the wheel's
        // friction and tread motion.
        void filterContacts();

    private:
        btManifoldResult* m_outer;
        const Bt2WheelShape* m_wheel;
        btVector3 m_axisX;
        btVector3 m_axisY;
        btVector3 m_center;
        float m_planeOffset;
        bool m_swapped;
    };

    struct CreateFunc : btCollisionAlgorithmCreateFunc
    {
        explicit CreateFunc(btConvexPenetrationDepthSolver* penetrationSolver) : m_penetrationSolver(penetrationSolver)
        {
        }
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
        btConvexPenetrationDepthSolver* m_penetrationSolver;
    };
    struct SwappedCreateFunc : CreateFunc
    {
        using CreateFunc::CreateFunc;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };

private:
    bool m_swapped;
};
