#pragma once

// Bullet is included here: the physics folder's own sources only.
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <LinearMath/btAlignedObjectArray.h>

class btCollisionObject;
class btCompoundShape;
struct btCollisionObjectWrapper;

// A compound body against any other shape. Each child is first offered to the compound-child
// filter with the compound object and the child index, since cached child shapes are shared
// between bodies; admitted children collide through the library's algorithms and their
// contact points carry the child index on the compound side.
class Bt2CompoundCollisionAlgorithm : public btActivatingCollisionAlgorithm
{
public:
    Bt2CompoundCollisionAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                                  const btCollisionObjectWrapper* body1, bool swapped);
    ~Bt2CompoundCollisionAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override;
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1.0f;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override;

    struct CreateFunc : public btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override;
    };
    struct SwappedCreateFunc : public btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override;
    };

private:
    void removeChildAlgorithms();

    btAlignedObjectArray<btCollisionAlgorithm*> m_childAlgorithms;
    btPersistentManifold* m_sharedManifold;
    int m_compoundRevision;
    bool m_swapped;
};

// Two compound bodies: every child pair is offered to the child-pair filter after both child
// transforms are known and before their bounding boxes are compared.
class Bt2CompoundCompoundCollisionAlgorithm : public btActivatingCollisionAlgorithm
{
public:
    Bt2CompoundCompoundCollisionAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                          const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1);
    ~Bt2CompoundCompoundCollisionAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override;
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1.0f;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override;

    struct CreateFunc : public btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override;
    };

private:
    void removeChildAlgorithms();

    // Child pair (i0, i1) at i0 * m_count1 + i1.
    btAlignedObjectArray<btCollisionAlgorithm*> m_childAlgorithms;
    btPersistentManifold* m_sharedManifold;
    int m_count1 = 0;
    int m_revision0;
    int m_revision1;
};
