/*
 * Checks the engine's triangle info map and cooked triangle meshes, mostly by running the same
 * data through Bullet and comparing. A fixture builds one grid twice, through createMeshShape and
 * through Bullet's own shape and edge generator, and the tests then compare flags, angles and
 * corrected contact normals triangle by triangle. The cooked-mesh tests start from bytes instead,
 * pass them through the reader, and either cast rays at the resulting shape or expect the reader
 * to refuse them. Every shape obtained from createMeshShape is handed back to destroyMeshShape.
 */
#include "engine/physics/Bt2CookedDataFormat.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2TriangleMeshCooking.h"
#include "engine/physics/BtTriangleInfoMap.h"
#include "tests/engine/physics/CookedDataTestSupport.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr float Pi = 3.14159265f;
// One quantised step, about 0.00019 radians, taking 32767 as a full turn. The angle comparisons
// use it as their tolerance: rounding costs up to half a step, and the rest absorbs float error.
constexpr float AngleStep = 2 * Pi / 32767;

// A bumpy mesh: a grid whose heights make convex and concave edges, plus a flat pair.
struct Fixture
{
    Fixture()
    {
        cookedtest::gridMesh(4, vertices, indices);
        // Bullet's vertex array reads 32-bit indices here, so the 16-bit ones are widened into a
        // separate vector.
        ints.assign(indices.begin(), indices.end());
        mesh = new Bt2PhysicsMeshInterface(vertices, indices);
        // With null for the tree and the map, the shape must still come out with both: the tests
        // look up its map and cast rays at it.
        engineShape = Bt2TriangleMeshCooking::createMeshShape(mesh, nullptr, nullptr);
        // Bullet keeps these raw pointers and copies nothing, so ints and vertices must not be
        // resized or freed while bulletShape is in use. Both strides are 12 bytes: three ints per
        // triangle and three floats per vertex.
        bulletArray = std::make_unique<btTriangleIndexVertexArray>(static_cast<int>(ints.size() / 3), ints.data(), 12,
                                                                   static_cast<int>(vertices.size() / 3),
                                                                   vertices.data(), 12);
        bulletShape = std::make_unique<btBvhTriangleMeshShape>(bulletArray.get(), true);
        // Fills bulletMap and leaves a pointer to it in the shape, which
        // btAdjustInternalEdgeContacts later follows. The map must therefore live as long as the
        // shape is used for contacts.
        btGenerateInternalEdgeInfo(bulletShape.get(), &bulletMap);
    }
    ~Fixture() { Bt2TriangleMeshCooking::destroyMeshShape(engineShape); }
    int triangles() const { return static_cast<int>(indices.size() / 3); }

    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    std::vector<int> ints;
    Bt2PhysicsMeshInterface* mesh;
    btBvhTriangleMeshShape* engineShape;
    std::unique_ptr<btTriangleIndexVertexArray> bulletArray;
    std::unique_ptr<btBvhTriangleMeshShape> bulletShape;
    btTriangleInfoMap bulletMap;
};

// Collects every triangle a ray crosses, not just the nearest one.
struct Hits : btTriangleRaycastCallback
{
    Hits(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int triangleIndex) override
    {
        hits.push_back({fraction, triangleIndex});
        // Bullet takes the returned value as the new limit for later hits. Returning 1 keeps the
        // full ray open; returning fraction would drop triangles farther away and make the result
        // depend on the order of traversal.
        return 1;
    }
    std::vector<std::pair<float, int>> hits;
};

// Casts 30 fixed slanted rays downwards through the mesh and flattens the hits into one list, so
// that two shapes can be compared with a single equality test.
std::vector<std::pair<float, int>> castRays(btBvhTriangleMeshShape& shape)
{
    std::vector<std::pair<float, int>> all;
    for (int r = 0; r < 30; ++r) {
        const btVector3 from(0.13f * r + 0.05f, 3.0f, 0.11f * r + 0.07f);
        const btVector3 to(4.0f - 0.1f * r, -3.0f, 0.09f * r + 0.3f);
        Hits hits(from, to);
        shape.performRaycast(&hits, from, to);
        // Trees may visit the same triangles in a different order, so hits are sorted by fraction
        // and then by triangle index.
        std::sort(hits.hits.begin(), hits.hits.end());
        all.insert(all.end(), hits.hits.begin(), hits.hits.end());
        // Ends each ray's hits with a marker. A real fraction is never negative, so a hit that
        // moved from one ray to the next cannot go unnoticed.
        all.push_back({-1.0f, r});
    }
    return all;
}
} // namespace

TEST(TriangleInfoMap, AnglesQuantiseToSixteenBits)
{
    // Half a turn is 16383.5 steps and rounds to 16384; minus a quarter turn is -8191.75 and
    // rounds to -8192.
    EXPECT_EQ(BtTriangleInfoData::quantizeAngle(Pi), 16384);
    EXPECT_EQ(BtTriangleInfoData::quantizeAngle(-Pi / 2), -8192);
    EXPECT_EQ(BtTriangleInfoData::quantizeAngle(0.0f), 0);
    EXPECT_NEAR(BtTriangleInfoData::dequantizeAngle(16384), Pi, AngleStep);
}

TEST(TriangleInfoMap, CoplanarAndBorderEdges)
{
    // Two coplanar triangles sharing the edge (1, 2), and a duplicate of the first.
    const std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    const std::vector<uint16_t> indices = {0, 2, 1, 1, 2, 3};
    btBvhTriangleMeshShape* shape =
        Bt2TriangleMeshCooking::createMeshShape(new Bt2PhysicsMeshInterface(vertices, indices), nullptr, nullptr);
    const BtTriangleInfoMap* map = findTriangleInfoMap(shape);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->numEntries, 2);
    const BtTriangleInfoData& a = map->entries[0];
    // HasInfo has to be set even though the convex flags below are clear, since that is what tells
    // a flat shared edge from a triangle with no recorded neighbour.
    EXPECT_EQ(a.flags & BtTriangleInfoData::HasInfo, BtTriangleInfoData::HasInfo);
    // Triangle 0 (0, 2, 1) shares its V1V2 edge.
    EXPECT_EQ(a.edgeV1V2Angle, 0);
    EXPECT_EQ(a.flags & (BtTriangleInfoData::V0V1Convex | BtTriangleInfoData::V1V2Convex | BtTriangleInfoData::V2V0Convex), 0);
    // 32767 is a full turn, the value an edge keeps when no neighbour shares it. A flat shared
    // edge holds 0 instead, so the two cases stay distinct.
    EXPECT_EQ(a.edgeV0V1Angle, 32767);
    EXPECT_EQ(a.edgeV2V0Angle, 32767);
    // Triangle 1 is (1, 2, 3), so the same shared edge is its V0V1 edge.
    EXPECT_EQ(map->entries[1].edgeV0V1Angle, 0);
    Bt2TriangleMeshCooking::destroyMeshShape(shape);

    // A duplicate triangle records nothing for the pair.
    const std::vector<uint16_t> twice = {0, 2, 1, 1, 2, 0};
    shape = Bt2TriangleMeshCooking::createMeshShape(new Bt2PhysicsMeshInterface(vertices, twice), nullptr, nullptr);
    EXPECT_EQ(findTriangleInfoMap(shape)->entries[0].flags, 0);
    Bt2TriangleMeshCooking::destroyMeshShape(shape);
}

TEST(TriangleInfoMap, FlagsAndAnglesMatchBullet)
{
    Fixture f;
    const BtTriangleInfoMap* map = findTriangleInfoMap(f.engineShape);
    ASSERT_NE(map, nullptr);
    int withInfo = 0;
    for (int t = 0; t < f.triangles(); ++t) {
        const BtTriangleInfoData* ours = map->find(0, t);
        ASSERT_NE(ours, nullptr);
        // Bullet's key packs the part number above the triangle index, so for part 0 the key is
        // simply the triangle index.
        const btTriangleInfo* theirs = f.bulletMap.find(btHashInt(t));
        // Bullet stores an entry only for triangles with a recorded neighbour, while the engine's
        // map has one for every triangle. An absent Bullet entry therefore corresponds to a clear
        // HasInfo flag.
        ASSERT_EQ(theirs != nullptr, (ours->flags & BtTriangleInfoData::HasInfo) != 0) << t;
        if (theirs == nullptr)
            continue;
        ++withInfo;
        // The low six bits are Bullet's own flags: three for convex edges and three for swapped
        // neighbour normals. HasInfo has no counterpart there and is tested separately above.
        EXPECT_EQ(ours->flags & 0x3F, theirs->m_flags & 0x3F) << t;
        const float angles[3][2] = {{BtTriangleInfoData::dequantizeAngle(ours->edgeV0V1Angle), theirs->m_edgeV0V1Angle},
                                    {BtTriangleInfoData::dequantizeAngle(ours->edgeV1V2Angle), theirs->m_edgeV1V2Angle},
                                    {BtTriangleInfoData::dequantizeAngle(ours->edgeV2V0Angle), theirs->m_edgeV2V0Angle}};
        for (const auto& pair : angles)
            EXPECT_NEAR(pair[0], pair[1], AngleStep) << t;
    }
    // Without this count, the loop could skip every triangle and still pass.
    EXPECT_EQ(withInfo, f.triangles());
}

// Feeds identical contacts to the engine's correction, to Bullet's, and to the contact-added hook,
// then compares the results. Each triangle gets 36 contacts: six positions times six normals.
TEST(TriangleInfoMap, CorrectedNormalsMatchBullet)
{
    Fixture f;
    btCollisionObject engineObject;
    engineObject.setCollisionShape(f.engineShape);
    btCollisionObject bulletObject;
    bulletObject.setCollisionShape(f.bulletShape.get());
    btCollisionObject other;
    btTransform identity;
    identity.setIdentity();
    int changed = 0;
    for (int t = 0; t < f.triangles(); ++t) {
        btVector3 v[3];
        for (int k = 0; k < 3; ++k) {
            const uint16_t i = f.indices[static_cast<size_t>(3 * t + k)];
            v[k].setValue(f.vertices[3 * i], f.vertices[3 * i + 1], f.vertices[3 * i + 2]);
        }
        btTriangleShape triangle(v[0], v[1], v[2]);
        // The wrapper's shape is the single triangle, while its collision object carries the whole
        // mesh. The correction needs both: the triangle for the corners, the object's shape to
        // reach the info map.
        const btCollisionObjectWrapper engineWrap(nullptr, &triangle, &engineObject, identity, 0, t);
        const btCollisionObjectWrapper bulletWrap(nullptr, &triangle, &bulletObject, identity, 0, t);
        const btCollisionObjectWrapper otherWrap(nullptr, &triangle, &other, identity, -1, -1);
        // Contacts near each edge and corner, with normals tilted every way.
        const float weights[][3] = {{0.5f, 0.5f, 0}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.34f, 0.33f, 0.33f},
                                    {0.96f, 0.02f, 0.02f}, {0.48f, 0.48f, 0.04f}};
        const float tilts[][3] = {{0, 1, 0}, {0.7f, 0.7f, 0}, {-0.7f, 0.7f, 0}, {0, 0.7f, 0.7f}, {0, 0.7f, -0.7f},
                                  {0.3f, -1, 0.2f}};
        for (const auto& w : weights)
            for (const auto& n : tilts) {
                const btVector3 onB = v[0] * w[0] + v[1] * w[1] + v[2] * w[2];
                const btVector3 normal = btVector3(n[0], n[1], n[2]).normalized();
                const btManifoldPoint start(onB + normal * 0.01f, onB, normal, -0.01f);
                btManifoldPoint ours = start;
                btManifoldPoint theirs = start;
                ours.m_localPointB = onB;
                theirs.m_localPointB = onB;
                adjustInternalEdgeContacts(ours, &engineWrap, &otherWrap, 0, t, 0);
                btAdjustInternalEdgeContacts(theirs, &bulletWrap, &otherWrap, 0, t, 0);
                // The contact-added hook corrects a contact with the mesh on side 1 the same way.
                btManifoldPoint hooked = start;
                hooked.m_localPointB = onB;
                // The mesh wrapper goes second here but first in the two direct calls. Exact
                // equality is expected, as the same engine correction should run on the same
                // input.
                Bt2ScenegraphPhysicsContext::CollisionHooks::onContactAdded(hooked, &otherWrap, -1, -1, &engineWrap, 0, t);
                EXPECT_EQ(hooked.m_normalWorldOnB, ours.m_normalWorldOnB);
                for (int k = 0; k < 3; ++k) {
                    // The tolerance is wider than one angle step because the engine works from
                    // quantised angles and Bullet from full floats.
                    EXPECT_NEAR(ours.m_normalWorldOnB[k], theirs.m_normalWorldOnB[k], 2e-3f) << t;
                    EXPECT_NEAR(ours.m_positionWorldOnB[k], theirs.m_positionWorldOnB[k], 2e-3f) << t;
                }
                changed += (ours.m_normalWorldOnB - start.m_normalWorldOnB).length() > 1e-4f;
            }
    }
    // Guards against a vacuous match in which neither side corrects anything.
    EXPECT_GT(changed, 10);
}

TEST(TriangleInfoMap, SerialisesItsArraysAsChunks)
{
    Fixture f;
    const BtTriangleInfoMap* map = findTriangleInfoMap(f.engineShape);
    EXPECT_EQ(map->calculateSerializeBufferSize(), 48);
    cookedtest::ChunkRecorder recorder;
    BtTriangleInfoMapData data{};
    EXPECT_STREQ(map->serialize(&data, &recorder), "BtTriangleInfoMapData");
    EXPECT_EQ(data.numEntries, f.triangles());
    EXPECT_EQ(data.numParts, 1);
    // The pointers written into data serve as keys into the recorder, which is how each array's
    // chunk and type name are found.
    EXPECT_EQ(recorder.names[data.entries], std::string("BtTriangleInfoData"));
    EXPECT_EQ(recorder.names[data.partOffsets], std::string("int"));

    // Read back from the chunks.
    std::string entries = recorder.chunk(data.entries);
    std::string offsets = recorder.chunk(data.partOffsets);
    BtTriangleInfoMapData copy = data;
    // Replaces the keys with the addresses of the recorded bytes. The entries and offsets strings
    // must stay alive until deSerialize has read them.
    copy.entries = reinterpret_cast<BtTriangleInfoData*>(entries.data());
    copy.partOffsets = reinterpret_cast<int32_t*>(offsets.data());
    BtTriangleInfoMap back;
    back.deSerialize(copy);
    ASSERT_EQ(back.numEntries, map->numEntries);
    for (int i = 0; i < back.numEntries; ++i)
        EXPECT_EQ(std::memcmp(&back.entries[i], &map->entries[i], 8), 0);
}

TEST(TriangleInfoMap, MissingEntriesLeaveContactsAlone)
{
    BtTriangleInfoMap map;
    map.addPart(2);
    map.addPart(2);
    EXPECT_NE(map.find(0, 1), nullptr);
    // The two parts hold two triangles each. Triangle 2 of part 0 must be refused by its own
    // part's count, because in a shared array that slot would be the first entry of part 1.
    EXPECT_EQ(map.find(0, 2), nullptr);
    EXPECT_NE(map.find(1, 1), nullptr);
    EXPECT_EQ(map.find(1, 2), nullptr);
    EXPECT_EQ(map.find(2, 0), nullptr);
    // Wrappers for objects that are not meshes carry part -1, as otherWrap does above, so a
    // negative part must give null.
    EXPECT_EQ(map.find(-1, 0), nullptr);
}

TEST(CookedTriangleMesh, TreeFromBulletsSerialisationCastsLikeAFreshTree)
{
    Fixture f;
    const std::string bytes = cookedtest::cookedTriangleMesh(f.vertices, f.indices);
    Bt2TriangleMeshCooking::Cooked cooked;
    ASSERT_TRUE(Bt2TriangleMeshCooking::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cooked));
    // Releasing the three pointers passes them on to the new shape, so cooked no longer frees
    // them.
    btBvhTriangleMeshShape* shape =
        Bt2TriangleMeshCooking::createMeshShape(cooked.mesh.release(), cooked.tree.release(), cooked.map.release());
    const auto fresh = castRays(*f.engineShape);
    // The list has 30 markers even when nothing is hit, so more than 40 entries means that over
    // ten real hits are compared.
    EXPECT_GT(fresh.size(), 40u);
    EXPECT_EQ(castRays(*shape), fresh);
    const BtTriangleInfoMap* a = findTriangleInfoMap(shape);
    const BtTriangleInfoMap* b = findTriangleInfoMap(f.engineShape);
    ASSERT_EQ(a->numEntries, b->numEntries);
    for (int i = 0; i < a->numEntries; ++i)
        EXPECT_EQ(std::memcmp(&a->entries[i], &b->entries[i], 8), 0);
    Bt2TriangleMeshCooking::destroyMeshShape(shape);
}

// Each case damages a valid block; the reader must refuse it.
TEST(CookedTriangleMesh, RefusesBlocksThatDoNotHold)
{
    const std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    // One triangle, so the only valid triangle index is 0, though all four vertices are stored and
    // indices up to 3 are valid.
    const std::vector<uint16_t> odd = {0, 2, 1};
    const std::string good = cookedtest::cookedTriangleMesh(vertices, odd);
    const auto read = [](const std::string& bytes) {
        Bt2TriangleMeshCooking::Cooked cooked;
        return Bt2TriangleMeshCooking::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cooked);
    };
    // The undamaged block must load first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(read(good));
    // The odd index count puts 2 padding bytes before the tree block at 16 + 48 + 6 + 2.
    const size_t tree = 72;
    int32_t useQuantization = 0;
    std::memcpy(&useQuantization, good.data() + tree + 52, 4);
    ASSERT_EQ(useQuantization, 1);
    int32_t nodes = 0;
    std::memcpy(&nodes, good.data() + tree + 60, 4);
    int32_t used = 0;
    std::memcpy(&used, good.data() + tree + 48, 4);
    // A tree over one triangle is a single leaf, so node 0 is that leaf. The node cases below
    // depend on this.
    ASSERT_EQ(used, 1);
    // The tree header takes 72 bytes, followed by 16-byte nodes, 20-byte subtree records and then
    // the info block. The counts are read from the block because they decide where each later
    // section starts.
    const size_t node = tree + 72;
    const size_t subtree = node + 16 * static_cast<size_t>(nodes);
    int32_t subtrees = 0;
    std::memcpy(&subtrees, good.data() + tree + 68, 4);
    const size_t info = subtree + 20 * static_cast<size_t>(subtrees);

    // Returns a copy of the good block with four bytes overwritten, so damage never carries over
    // from one case to the next.
    const auto with = [&good](size_t at, int32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const auto with16 = [&good](size_t at, uint16_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + at, &value, 2);
        return bytes;
    };
    // Some values are chosen to slip past a careless check. A vertex count of 0x40000000 times 12
    // bytes wraps to 0 in 32 bits. In a node, the int at offset 12 is a leaf when not negative,
    // with the sub-part from bit 21 up and the triangle below, so 1 << 21 means sub-part 1,
    // triangle 0. A negative value is an inner node's escape distance, so -2 leads from node 0 to
    // node 2 of a one-node tree. Part offset 2 exceeds the single entry.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"version 2", with16(2, 2)},
        {"wrong magic", with16(0, 0x6D63)},
        {"fewer than 16 bytes", good.substr(0, 15)},
        {"total above the size", with(4, static_cast<int32_t>(good.size() + 1))},
        {"total cuts the info block", with(4, static_cast<int32_t>(good.size() - 4))},
        {"vertex count beyond the data", with(8, 0x40000000)},
        {"index at the vertex count", with16(64, 4)},
        {"index count not a multiple of 3", with(12, 4)},
        {"both node arrays", with(tree + 56, 1)},
        {"quantised flag 2", with(tree + 52, 2)},
        {"current node past the nodes", with(tree + 48, nodes + 1)},
        {"leaf triangle past the triangles", with(node + 12, 1)},
        {"leaf of sub-part 1", with(node + 12, 1 << 21)},
        {"escape past the nodes", with(node + 12, -2)},
        {"traversal mode 3", with(tree + 64, 3)},
        {"recursive walk over a childless inner node", [&] {
             // An escape of 1 stays within the tree, so the range check alone would accept it. In
             // recursive mode the walk would go on to read children that this inner node does not
             // have.
             std::string bytes = with(node + 12, -1);
             const int32_t recursive = 2;
             std::memcpy(bytes.data() + tree + 64, &recursive, 4);
             return bytes;
         }()},
        {"negative entry count", with(info + 20, -1)},
        {"negative part count", with(info + 24, -1)},
        {"entries beyond the total", with(info + 20, 1000)},
        {"part offset above the entries", with(info + 28 + 8, 2)},
        {"negative part offset", with(info + 28 + 8, -1)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(read(c.bytes)) << c.what;
    // A subtree reaching past the nodes.
    if (subtrees > 0) {
        // A subtree record starts with its root node and then its size. Size 2 runs past the one
        // node in use, and the next line tries a negative root.
        EXPECT_FALSE(read(with(subtree + 4, 2)));
        EXPECT_FALSE(read(with(subtree, -1)));
    }
}
