#pragma once

// A plain Bullet collision world, built body by body the way the physics fixtures place their
// shapes, that the engine's queries are checked against: static meshes as triangle meshes,
// dynamic and kinematic boxes as box shapes.

#include "tests/support/WorldScriptFixture.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <btBulletCollisionCommon.h>
#include <glm/gtx/euler_angles.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace test
{
class StockBulletWorld
{
public:
    StockBulletWorld() = default;
    StockBulletWorld(const StockBulletWorld&) = delete;
    StockBulletWorld& operator=(const StockBulletWorld&) = delete;
    ~StockBulletWorld()
    {
        for (auto& object : m_objects)
            world.removeCollisionObject(object.get());
    }

    // A closed box mesh of those half extents (worldfixture::boxShape's triangles).
    void addMeshBox(const char* name, const btVector3& half, const btTransform& placement)
    {
        auto mesh = std::make_unique<btTriangleMesh>();
        const auto corner = [&](int i) {
            return btVector3((i & 1) ? half.x() : -half.x(), (i & 2) ? half.y() : -half.y(),
                             (i & 4) ? half.z() : -half.z());
        };
        for (const auto& t : worldfixture::BoxTriangles)
            mesh->addTriangle(corner(t[0]), corner(t[1]), corner(t[2]));
        m_shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true));
        m_meshes.push_back(std::move(mesh));
        add(name, placement);
    }

    void addBox(const char* name, const btVector3& half, const btTransform& placement)
    {
        m_shapes.push_back(std::make_unique<btBoxShape>(half));
        add(name, placement);
    }

    static btTransform at(float x, float y, float z) { return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z)); }

    // Placed as the engine places a turned box: glm's euler matrix, z y x.
    static btTransform eulerTransform(const btVector3& centre, const btVector3& euler)
    {
        return fromGlm(glm::eulerAngleZYX(euler.z(), euler.y(), euler.x()), centre);
    }

    // The rotation part of a glm matrix at the centre.
    static btTransform fromGlm(const glm::mat4& m, const btVector3& centre)
    {
        // glm's columns are the engine's rows; Bullet's basis takes column vectors.
        btMatrix3x3 basis(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
        return btTransform(basis, centre);
    }

    // The names of the bodies the shape penetrates at that placement.
    std::set<std::string> contacts(btCollisionShape* shape, const btTransform& placement)
    {
        btCollisionObject probe;
        probe.setCollisionShape(shape);
        probe.setWorldTransform(placement);
        struct Collector : btCollisionWorld::ContactResultCallback
        {
            btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                                     const btCollisionObjectWrapper* b, int, int) override
            {
                if (point.getDistance() < 0.0f)
                    names.insert(static_cast<const char*>((a->getCollisionObject() == probe ? b : a)
                                                              ->getCollisionObject()
                                                              ->getUserPointer()));
                return 0.0f;
            }
            const btCollisionObject* probe = nullptr;
            std::set<std::string> names;
        } collector;
        collector.probe = &probe;
        world.contactTest(&probe, collector);
        return collector.names;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};

private:
    void add(const char* name, const btTransform& placement)
    {
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(m_shapes.back().get());
        object->setWorldTransform(placement);
        object->setUserPointer(const_cast<char*>(name));
        world.addCollisionObject(object.get());
        m_objects.push_back(std::move(object));
    }

    std::vector<std::unique_ptr<btTriangleMesh>> m_meshes;
    std::vector<std::unique_ptr<btCollisionShape>> m_shapes;
    std::vector<std::unique_ptr<btCollisionObject>> m_objects;
};
} // namespace test
