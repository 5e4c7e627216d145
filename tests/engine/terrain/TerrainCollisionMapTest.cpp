/*
 * Checks how tip and placement collision maps are filled from physics bodies and from info layer
 * bits. The fixture writes a small height image, builds a terrain node from it, and puts Bullet
 * bodies straight into the physics manager's world, each tied to a scene node so that a query can
 * report it. The tests then update a rectangle of pixels and read the bits back, two a pixel for
 * the tip map and one for the placement map. Pixel rectangles, edge neighbours and the entity
 * report are also tried on their own, and a plain Bullet world serves as the final reference.
 * Bodies may be added or removed only while no physics step is running.
 */
#include "engine/terrain/TerrainCollisionMapUtil.h"

#include "base/misc/BitVector.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/UserAttribute.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using Util = TerrainCollisionMapUtil;

Context& context() { return *PhysicsManager::getInstance().getContext(); }

// A body of the physics manager's world whose node is a scene node.
struct SceneBody
{
    // The shape is borrowed and must outlive the body. The mask carries two 16-bit halves: the low
    // one becomes Bullet's filter group and the high one its filter mask, so the default 0xFF
    // gives group 0xFF and mask 0.
    SceneBody(btCollisionShape* shape, const btVector3& position, uint32_t mask = 0xFF, float mass = 0.0f,
              const btQuaternion& rotation = btQuaternion::getIdentity())
        : node("object")
    {
        btVector3 inertia(0, 0, 0);
        // With mass 0 Bullet treats the body as static, and its inertia stays zero.
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        body = std::make_unique<btRigidBody>(mass, nullptr, shape, inertia);
        body->setWorldTransform(btTransform(rotation, position));
        userData.flags = Context::TransformUserData::HasNode;
        userData.node = &node;
        // The body keeps the address of userData, which in turn holds the address of node, so a
        // SceneBody must stay where it was built. Lists of them therefore hold pointers.
        body->setUserPointer(&userData);
        context().getWorld()->addRigidBody(body.get(), static_cast<int16_t>(mask & 0xFFFF),
                                           static_cast<int16_t>(mask >> 16));
    }
    // Results are fetched first so that no step is using the world, and the body leaves the world
    // before it and its node are freed.
    ~SceneBody()
    {
        context().fetchResults();
        context().getWorld()->removeRigidBody(body.get());
    }
    void setCollisionHeight(float height)
    {
        node.getUserAttributes().getOrCreate("collisionHeight", UserAttribute::Float)->setFloat(height);
    }

    TransformGroup node;
    Context::TransformUserData userData;
    std::unique_ptr<btRigidBody> body;
};

// Reads the two bits of a pixel, low bit first, with the pixels stored row by row. In a map of 16,
// pixel (2, 2) is number 34 and uses bits 68 and 69; the value 2 has bit 69 alone set.
uint32_t tipValue(const BitVector& bits, uint32_t size, uint32_t x, uint32_t z)
{
    const uint32_t k = z * size + x;
    return uint32_t(bits.getBit(2 * k)) | uint32_t(bits.getBit(2 * k + 1)) << 1;
}

class TerrainCollisionMapTest : public ::testing::Test
{
protected:
    // 33 samples have 32 gaps, which the patch size of 17 divides into two patches a side.
    static constexpr uint32_t Side = 33;
    static constexpr uint32_t Size = 16;
    // 33 samples 2 units apart: a map of 16 pixels has 4-unit pixels from the corner at -32.
    static constexpr float Units = 2.0f;
    static constexpr float Cell = 4.0f;
    static constexpr float Ground = 10.0f;

    void SetUp() override
    {
        TerrainLoadSettings::set(nullptr, 0);
        // Bodies go into the world directly: no step may run.
        context().fetchResults();
    }
    void TearDown() override { TerrainLoadSettings::set(nullptr, TerrainLoadSettings::GameDefault); }

    // Goes through a real image file, so the terrain is loaded the way a game's would be. The
    // samples must number Side x Side; with the height scale chosen below, a sample of 10 is a
    // height of 10 units.
    std::unique_ptr<TerrainTransformGroup> makeTerrain(const std::vector<uint16_t>& samples)
    {
        EXPECT_TRUE(terraintest::writeSamples(m_folder.file("field.png"), samples, Side));
        TerrainDesc desc;
        desc.heightMapPath = m_folder.file("field.png");
        desc.patchSize = 17;
        desc.heightScale = 65535.0f; // one unit per sample step
        desc.unitsPerPixel = Units;
        desc.cacheFilenamesPrefix = "terrain";
        auto node = std::make_unique<TerrainTransformGroup>("terrain", desc, nullptr);
        EXPECT_EQ(node->getTerrain().getHeightMapSize(), Side);
        return node;
    }
    std::unique_ptr<TerrainTransformGroup> makeFlatTerrain()
    {
        return makeTerrain(std::vector<uint16_t>(Side * Side, uint16_t(Ground)));
    }
    // An info layer of the terrain with a map of its own size and channels.
    BitVector& addInfoLayer(BaseTerrain& terrain, const char* name, uint32_t numChannels, uint32_t width,
                            uint32_t height)
    {
        // An empty map is saved first and then loaded by the terrain as a layer, which allows a
        // size other than the tip map's.
        const std::string path = m_folder.file(std::string(name) + ".brle");
        DensityMapEntity file("file", false);
        EXPECT_TRUE(file.createNew(DensityMapEntity::bitVectorDesc(numChannels), width, height, false));
        EXPECT_TRUE(file.saveToFile(path.c_str()));
        EXPECT_TRUE(terrain.addInfoLayer(name, path.c_str(), numChannels, true));
        // This is the layer's own storage and not the local file's, so bits set through it are
        // what the update reads. It is valid only as long as the layer's entity and its density
        // map are.
        return *terrain.findInfoLayer(name)->entity->getDensityMap()->getBitVector();
    }
    // The world point of pixel (x, z) of an unmoved flat terrain.
    static btVector3 pixelPoint(uint32_t x, uint32_t z, float dx = 0.0f, float dy = 0.0f, float dz = 0.0f)
    {
        // Pixel (2, 2) lies at x = z = -24 on the ground at 10. With dy = 0.5 the shared box, half
        // a unit in each direction, stands exactly on the ground.
        return btVector3(float(x) * Cell - 32.0f + dx, Ground + dy, float(z) * Cell - 32.0f + dz);
    }

    test::ServedFolder m_folder;
    // Shared by bodies in all tests; as a fixture member it outlives those that are local to a
    // test.
    btBoxShape m_box{btVector3(0.5f, 0.5f, 0.5f)};
};
} // namespace

TEST_F(TerrainCollisionMapTest, TipAndPlacementValuesOverAStaticScene)
{
    std::unique_ptr<TerrainTransformGroup> terrain = makeFlatTerrain();
    // The terrain's own body stands under every pixel and is ignored.
    terrain->setRigidBodyType(RawTransformGroup::StaticBody, false);
    ASSERT_NE(context().getSimulation().bodies.count(terrain.get()), 0u);
    // Collects the reported nodes, and returns true so that the query goes on to the next one.
    struct Nodes : IPhysicsEntityReport
    {
        bool onPhysicsEntity(IPhysicsNode* node, uint32_t) override
        {
            seen.push_back(node);
            return true;
        }
        std::vector<IPhysicsNode*> seen;
    } raw;
    Matrix44 at;
    at.m[13] = Ground;
    // The placement box sees the terrain body.
    context().overlapBox(at, Vector3(2.2f, 40, 2.2f), &raw, 0xFF, false, true, true);
    // Made before any other body exists: the terrain is the only thing found. This shows that its
    // absence from the maps below comes from being ignored and not from being out of reach.
    ASSERT_EQ(raw.seen, std::vector<IPhysicsNode*>{terrain.get()});

    SceneBody raised(&m_box, pixelPoint(2, 2, 0, 0.5f));
    raised.setCollisionHeight(0.5f);
    SceneBody plain(&m_box, pixelPoint(5, 2, 0, 0.5f));
    // Only a float attribute declares a height.
    SceneBody integerHeight(&m_box, pixelPoint(8, 2, 0, 0.5f));
    integerHeight.node.getUserAttributes().getOrCreate("collisionHeight", UserAttribute::Integer)->setInt(3);
    // Beside the grid point but inside its pixel: only the wide placement box reaches it.
    SceneBody beside(&m_box, pixelPoint(2, 8, 1.2f, 0.5f, 1.2f));
    // The two bodies bracket the reach of the query column: a box whose underside is 29.5 units
    // above the ground is found, one at 49.5 is not.
    SceneBody above30(&m_box, pixelPoint(5, 8, 0, 30.0f));
    SceneBody above50(&m_box, pixelPoint(8, 8, 0, 50.0f));
    // A mass above 0 makes this body dynamic, and the maps must leave it out.
    SceneBody moving(&m_box, pixelPoint(11, 8, 0, 0.5f), 0xFF, 1.0f);
    // Group 0x100 shares no bit with the query's 0xFF.
    SceneBody otherMask(&m_box, pixelPoint(14, 8, 0, 0.5f), 0x100);

    // Channel 5 clamps to the layer's last channel, 1; a channel-0 bit does not count.
    BitVector& info = addInfoLayer(terrain->getTerrain(), "soil", 2, Size, Size);
    // A layer bit sits at channels x pixel number + channel. For pixel (2, 11) in channel 1 that
    // is 2 x 178 + 1 = 357.
    info.setBit(2 * (11 * Size + 2) + 1, true);
    info.setBit(2 * (11 * Size + 8) + 0, true);
    // A bit under an object: the object's value wins.
    info.setBit(2 * (2 * Size + 2) + 1, true);

    // A pixel not listed must be 0. An object that declares a height gives 2, and an object
    // without one or an info bit gives 1. Pixel (2, 8) is absent since the body beside it spans
    // 0.7 to 1.7 units from the pixel's point, beyond the narrow tip box.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> expected = {
        {{2, 2}, 2}, {{5, 2}, 1}, {{8, 2}, 1}, {{5, 8}, 1},
        // Info pixel (2, 11) lies on the left and upper edge of map pixels (3, 11), (2, 12)
        // and (3, 12), which read it too.
        {{2, 11}, 1}, {{3, 11}, 1}, {{2, 12}, 1}, {{3, 12}, 1},
        // Info pixel (2, 2) under the raised box reaches its right and lower neighbours.
        {{3, 2}, 1}, {{2, 3}, 1}, {{3, 3}, 1},
    };
    BitVector tip;
    tip.allocate(Size * Size * 2, false, 0);
    Util::updateTipCollisionMap(&tip, terrain.get(), "soil", 5, 0xFF, Size, 0, 0, Size, Size);
    for (uint32_t z = 0; z < Size; ++z)
        for (uint32_t x = 0; x < Size; ++x) {
            const auto it = expected.find({x, z});
            EXPECT_EQ(tipValue(tip, Size, x, z), it != expected.end() ? it->second : 0u) << x << ", " << z;
        }

    BitVector placement;
    placement.allocate(Size * Size, false, 0);
    // The placement update takes no info layer, so the soil bits must not show up here.
    Util::updatePlacementCollisionMap(&placement, terrain.get(), 0xFF, Size, 0, 0, Size, Size);
    // A declared height makes no difference to this map: (2, 2) is set like the others. (2, 8)
    // appears only here, thanks to the wider box.
    const std::vector<std::pair<uint32_t, uint32_t>> placed = {{2, 2}, {5, 2}, {8, 2}, {2, 8}, {5, 8}};
    for (uint32_t z = 0; z < Size; ++z)
        for (uint32_t x = 0; x < Size; ++x) {
            const bool found = std::find(placed.begin(), placed.end(), std::make_pair(x, z)) != placed.end();
            EXPECT_EQ(placement.getBit(z * Size + x), found) << x << ", " << z;
        }
}

TEST_F(TerrainCollisionMapTest, InfoPixelsNearAnEdgeReadTheirNeighbour)
{
    const struct
    {
        float f;
        uint32_t size;
        uint32_t pixel, neighbour;
    } cases[] = {
        {1.005f, 16, 1, 0},   {1.995f, 16, 1, 2}, {1.5f, 16, 1, 1}, {0.004f, 16, 0, 0},
        {15.995f, 16, 15, 15}, // not past the last pixel
        {14.995f, 16, 14, 15}, {3.0f, 16, 3, 2},
    };
    for (const auto& c : cases) {
        // 99 is not an expected result in any case, so both outputs must really be written.
        uint32_t pixel = 99, neighbour = 99;
        Util::getInfoPixels(c.f, c.size, pixel, neighbour);
        EXPECT_EQ(pixel, c.pixel) << c.f;
        EXPECT_EQ(neighbour, c.neighbour) << c.f;
    }

    // A map of 200 pixels over an info layer of 201: map pixel 1 lies 0.005 past info
    // pixel 1's left edge, pixel 199 0.995 into info pixel 199.
    std::unique_ptr<TerrainTransformGroup> terrain = makeFlatTerrain();
    // The sizes differ by one on purpose: map pixel x falls at x * 201 / 200, so pixel 1 is at
    // 1.005 and pixel 199 at 199.995.
    BitVector& info = addInfoLayer(terrain->getTerrain(), "edges", 1, 201, 201);
    info.setBit(0, true);
    info.setBit(200, true);
    BitVector tip;
    tip.allocate(200 * 200 * 2, false, 0);
    // The end of a range is not included. The two calls fill only the first three and last three
    // pixels of row 0, which spares a physics query for each of the 40000 pixels.
    Util::updateTipCollisionMap(&tip, terrain.get(), "edges", 0, 0xFF, 200, 0, 0, 3, 1);
    Util::updateTipCollisionMap(&tip, terrain.get(), "edges", 0, 0xFF, 200, 197, 0, 200, 1);
    EXPECT_EQ(tipValue(tip, 200, 0, 0), 1u);
    // Info pixel 1 is clear; the value comes from bit 0 across the border. In the same way pixel
    // 199 below gets its value from info pixel 200.
    EXPECT_EQ(tipValue(tip, 200, 1, 0), 1u);
    EXPECT_EQ(tipValue(tip, 200, 2, 0), 0u);
    EXPECT_EQ(tipValue(tip, 200, 198, 0), 0u);
    EXPECT_EQ(tipValue(tip, 200, 199, 0), 1u);
}

TEST_F(TerrainCollisionMapTest, MissingInfoLayersLeaveThePhysicsQueryAlone)
{
    std::unique_ptr<TerrainTransformGroup> terrain = makeFlatTerrain();
    SceneBody plain(&m_box, pixelPoint(5, 5, 0, 0.5f));
    BaseTerrain& base = terrain->getTerrain();
    // The layers are filled with ones before two of them lose their entity or storage, so any read
    // that still got through would set far more than the single pixel under the body.
    addInfoLayer(base, "all", 1, Size, Size).setAll();
    addInfoLayer(base, "entityless", 1, Size, Size).setAll();
    base.findInfoLayer("entityless")->entity.reset();
    addInfoLayer(base, "storageless", 1, Size, Size).setAll();
    // The new density map is given a description but no width or height, so the entity is there
    // without the bits the layer had.
    base.findInfoLayer("storageless")->entity->createDensityMap(DensityMapEntity::bitVectorDesc(1));

    // The cast is needed: a bare nullptr has a type of its own, and the list's element type could
    // not be deduced.
    for (const char* name : {"unknown", "entityless", "storageless", static_cast<const char*>(nullptr)}) {
        BitVector tip;
        tip.allocate(Size * Size * 2, false, 0);
        Util::updateTipCollisionMap(&tip, terrain.get(), name, 0, 0xFF, Size, 0, 0, Size, Size);
        uint32_t set = 0;
        for (uint32_t z = 0; z < Size; ++z)
            for (uint32_t x = 0; x < Size; ++x)
                set += tipValue(tip, Size, x, z);
        // The values are summed, so 1 means one blocked pixel and nothing else; the next check
        // says which.
        EXPECT_EQ(set, 1u) << (name != nullptr ? name : "null");
        EXPECT_EQ(tipValue(tip, Size, 5, 5), 1u);
    }
    // The counter-check: with its entity and storage in place, the same kind of layer sets even
    // the corners, far from the body.
    BitVector tip;
    tip.allocate(Size * Size * 2, false, 0);
    Util::updateTipCollisionMap(&tip, terrain.get(), "all", 0, 0xFF, Size, 0, 0, Size, Size);
    EXPECT_EQ(tipValue(tip, Size, 0, 0), 1u);
    EXPECT_EQ(tipValue(tip, Size, 15, 15), 1u);
}

// A 512 x 512 map needs 524288 bits for tips at two a pixel and 262144 for placement at one. One
// bit fewer must stop the update before it writes anything, not merely cut it short.
TEST_F(TerrainCollisionMapTest, MapsOneBitShortAreLeftAsTheyWereWithAWarning)
{
    std::unique_ptr<TerrainTransformGroup> terrain = makeFlatTerrain();
    // Stands on pixel (0, 0), so an update that ran after all would turn on bit 0.
    SceneBody plain(&m_box, pixelPoint(0, 0, 0, 0.5f));
    const struct
    {
        bool tip;
        uint32_t bits;
        const char* warning;
    } cases[] = {
        {true, 524287,
         "Warning: Generating tip collision map with invalid bit vector. At least 524288 bits required but only "
         "524287 are available.\n"},
        {false, 262143,
         "Warning: Generating placement collision map with invalid bit vector. At least 262144 bits required but "
         "only 262143 are available.\n"},
    };
    for (const auto& c : cases) {
        BitVector bits;
        bits.allocate(c.bits, false, 0);
        // Set beforehand to show that the map is not cleared on the way out either.
        bits.setBit(1, true);
        test::LogCapture log;
        if (c.tip)
            Util::updateTipCollisionMap(&bits, terrain.get(), nullptr, 0, 0xFF, 512, 0, 0, 512, 512);
        else
            Util::updatePlacementCollisionMap(&bits, terrain.get(), 0xFF, 512, 0, 0, 512, 512);
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], c.warning);
        EXPECT_FALSE(bits.getBit(0));
        EXPECT_TRUE(bits.getBit(1));
    }
}

// Start edges round down and end edges round up, so a pixel that is only touched is included. With
// the map's corner at -1024 and 4 units a pixel, x from -1022 to -1021 is 0.5 to 0.75 and becomes
// pixels 0 to 1, and an end of -1019 is 1.25 and becomes 2.
TEST_F(TerrainCollisionMapTest, WorldRectanglesBecomePixelRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Coordinates past the range of the type stop at 0 or at this value and do not wrap round. The
    // result is not clipped to the map's 512 pixels; the update functions do that themselves.
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    // A 512 map over 1025 samples of 2 units: 4 units per pixel.
    const struct
    {
        float x0, z0, x1, z1;
        uint32_t startX, startZ, endX, endZ;
    } cases[] = {
        {-1024, -1024, 1024, 1024, 0, 0, 512, 512},
        {-2000, -2000, 0, 0, 0, 0, 256, 256},
        {-1022, -1021, -1021, -1019, 0, 0, 1, 2},
        {-1020, 1, 1, 3, 1, 256, 257, 257},
        {nan, 0, 10, 10, 0, 0, 0, 0},
        {0, 0, 10, nan, 0, 0, 0, 0},
        {-1e30f, -1e30f, 1e30f, 1e30f, 0, 0, most, most},
        {1e30f, -inf, inf, -1e30f, most, 0, most, 0},
    };
    // One NaN among the four coordinates empties the whole rectangle, including the axis whose
    // values are fine.
    for (const auto& c : cases) {
        const Util::PixelRect r = Util::getPixelRect(2.0f, 1025, 512.0f, 512, c.x0, c.z0, c.x1, c.z1);
        EXPECT_EQ(r.startX, c.startX) << c.x0;
        EXPECT_EQ(r.startZ, c.startZ) << c.z0;
        EXPECT_EQ(r.endX, c.endX) << c.x1;
        EXPECT_EQ(r.endZ, c.endZ) << c.z1;
    }
    // No grid: nothing.
    const Util::PixelRect none = Util::getPixelRect(2.0f, 0, 0.0f, 512, -1024, -1024, 1024, 1024);
    EXPECT_EQ(none.endX, 0u);
    EXPECT_EQ(none.endZ, 0u);
}

// No body stands on this terrain and no layer is named, so each pixel written becomes 0. Starting
// from maps full of ones, what is still set was not touched.
TEST_F(TerrainCollisionMapTest, PixelsOutsideTheRectangleKeepTheirValues)
{
    std::unique_ptr<TerrainTransformGroup> terrain = makeFlatTerrain();
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    const struct
    {
        uint32_t startX, startZ, endX, endZ;
        // The end is exclusive, and four zeros stand for no pixel at all, as for the rectangle
        // whose end 2 comes before its start 3.
        uint32_t x0, z0, x1, z1; // the pixels written
    } cases[] = {
        {1, 2, 4, 3, 1, 2, 4, 3},
        {14, 13, 1000, most, 14, 13, 16, 16}, // the far side clips to size
        {16, 0, most, most, 0, 0, 0, 0},      // a start at size does nothing
        {3, 3, 2, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        BitVector tip, placement;
        tip.allocate(Size * Size * 2, false, 0);
        tip.setAll();
        placement.allocate(Size * Size, false, 0);
        placement.setAll();
        Util::updateTipCollisionMap(&tip, terrain.get(), nullptr, 0, 0xFF, Size, c.startX, c.startZ, c.endX, c.endZ);
        Util::updatePlacementCollisionMap(&placement, terrain.get(), 0xFF, Size, c.startX, c.startZ, c.endX, c.endZ);
        for (uint32_t z = 0; z < Size; ++z)
            for (uint32_t x = 0; x < Size; ++x) {
                const bool written = x >= c.x0 && x < c.x1 && z >= c.z0 && z < c.z1;
                // A tip value of 3 needs both preset bits, so a pixel changed in only one of them
                // fails too.
                EXPECT_EQ(tipValue(tip, Size, x, z), written ? 0u : 3u) << x << ", " << z;
                EXPECT_EQ(placement.getBit(z * Size + x), !written) << x << ", " << z;
            }
    }
}

// Feeds the report by hand, in a chosen order, without a physics query. Each call must return
// true, as false would end the query before an object with a greater height is seen.
TEST_F(TerrainCollisionMapTest, TheReportIgnoresTheTerrainTakesTheLargestHeightAndNeverStops)
{
    std::unique_ptr<TerrainTransformGroup> terrain = makeFlatTerrain();
    TransformGroup low("low"), high("high"), none("none"), notFloat("string");
    low.getUserAttributes().getOrCreate("collisionHeight", UserAttribute::Float)->setFloat(0.25f);
    high.getUserAttributes().getOrCreate("collisionHeight", UserAttribute::Float)->setFloat(0.75f);
    notFloat.getUserAttributes().getOrCreate("collisionHeight", UserAttribute::String)->setString("9");

    Util::PhysicsEntityReport report;
    EXPECT_TRUE(report.onPhysicsEntity(terrain.get(), 0));
    EXPECT_FALSE(report.found);
    // The low node comes again after the high one, so keeping the last height in place of the
    // largest would give 0.25. The string "9" must not be read as a number, or it would win.
    for (TransformGroup* node : {&low, &high, &none, &notFloat, &low})
        EXPECT_TRUE(report.onPhysicsEntity(node, ~0u));
    EXPECT_TRUE(report.found);
    EXPECT_EQ(report.maxCollisionHeight, 0.75f);

    // Negative heights leave it at 0: such an object blocks.
    TransformGroup negative("negative");
    negative.getUserAttributes().getOrCreate("collisionHeight", UserAttribute::Float)->setFloat(-2.0f);
    Util::PhysicsEntityReport blocked;
    EXPECT_TRUE(blocked.onPhysicsEntity(&negative, ~0u));
    EXPECT_TRUE(blocked.found);
    EXPECT_EQ(blocked.maxCollisionHeight, 0.0f);
}

namespace
{
// A stock contact test: some point of the box penetrates a body.
struct PenetrationCallback : btCollisionWorld::ContactResultCallback
{
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        // Bullet may also report points that are merely close, with a distance of 0 or more. Only
        // a negative distance is overlap, and once found it stays found.
        found = found || point.getDistance() < 0;
        return 0;
    }
    bool found = false;
};
} // namespace

// Repeats each pixel's box query in a second, plain Bullet world and expects the same yes or no.
// The scene mixes rotated boxes, a triangle mesh and a compound, since each shape type takes
// another path through the collision code.
TEST_F(TerrainCollisionMapTest, FoundFlagsMatchStockContactTestsOverBoxesAMeshAndACompound)
{
    // A rolling, rotated and moved terrain, so that heights and the node's frame both count.
    std::vector<uint16_t> samples(Side * Side);
    // The heights run between 6 and 14 and are cut to whole units by the cast; the reference below
    // reads them back from the terrain, so the rounding does no harm.
    for (uint32_t z = 0; z < Side; ++z)
        for (uint32_t x = 0; x < Side; ++x)
            samples[z * Side + x] = uint16_t(10.0f + 4.0f * std::sin(0.4f * float(x)) * std::cos(0.3f * float(z)));
    std::unique_ptr<TerrainTransformGroup> terrain = makeTerrain(samples);
    terrain->setRotation(Vector3(0.0f, 0.5f, 0.0f));
    terrain->setTranslation(Vector3(3.0f, -2.0f, 5.0f));
    // The world matrix is copied on the next line, so it must be brought up to date with the
    // rotation and translation first.
    terrain->updateWorldTransformation();
    const Matrix44 world = terrain->getWorldMatrix();

    btBoxShape wide(btVector3(3.1f, 0.4f, 1.3f));
    btTriangleMesh triangles;
    triangles.addTriangle(btVector3(-6, 0, -6), btVector3(6, 1, -6), btVector3(6, 3, 6));
    triangles.addTriangle(btVector3(-6, 0, -6), btVector3(6, 3, 6), btVector3(-6, 2, 6));
    // The mesh shape refers to the triangle list and the compound below refers to its child
    // shapes; none are copied, so the order of these locals keeps them alive long enough.
    btBvhTriangleMeshShape mesh(&triangles, true);
    btCompoundShape compound;
    compound.addChildShape(btTransform(btQuaternion(0.3f, 0, 0), btVector3(0, 0, 0)), &m_box);
    compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(2.5f, 1, 0)), &wide);

    struct Placed
    {
        btCollisionShape* shape;
        btVector3 position;
        btQuaternion rotation;
        // Serves as the filter group in both worlds. The queries use 0x1, so 0x1 and 0x3 are seen
        // and 0x2 is not.
        uint32_t mask;
    };
    const std::vector<Placed> placed = {
        {&m_box, btVector3(-10.3f, 9.7f, -4.1f), btQuaternion(0.2f, 0.1f, 0), 0x1},
        {&wide, btVector3(7.6f, 11.2f, 12.9f), btQuaternion(1.0f, 0, 0.2f), 0x1},
        {&wide, btVector3(-3.3f, 8.1f, 20.2f), btQuaternion(0.4f, 0, 0), 0x2}, // not under the query's mask
        {&mesh, btVector3(14.2f, 7.5f, -12.7f), btQuaternion(0.7f, 0, 0), 0x3},
        {&compound, btVector3(-17.1f, 10.4f, 9.3f), btQuaternion(0, 0.3f, 0.2f), 0x1},
    };
    std::vector<std::unique_ptr<SceneBody>> bodies;
    for (const Placed& p : placed)
        bodies.push_back(std::make_unique<SceneBody>(p.shape, p.position, p.mask, 0.0f, p.rotation));

    // The same bodies in a stock world; the stock filter takes a body when its group shares
    // a bit with the callback's mask.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld stock(&dispatcher, &broadphase, &configuration);
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (const Placed& p : placed) {
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(p.shape);
        object->setWorldTransform(btTransform(p.rotation, p.position));
        stock.addCollisionObject(object.get(), static_cast<int>(p.mask), -1);
        objects.push_back(std::move(object));
    }

    const BaseTerrain& base = terrain->getTerrain();
    // The same scene is compared once for each map, as the two differ in the width of their box.
    // Two bits a pixel are allocated both times, which is more than the placement map needs.
    for (const float width : {Util::TipBoxWidth, Util::PlacementBoxWidth}) {
        BitVector bits;
        bits.allocate(Size * Size * 2, false, 0);
        const bool tip = width == Util::TipBoxWidth;
        if (tip)
            Util::updateTipCollisionMap(&bits, terrain.get(), nullptr, 0, 0x1, Size, 0, 0, Size, Size);
        else
            Util::updatePlacementCollisionMap(&bits, terrain.get(), 0x1, Size, 0, 0, Size, Size);
        // The widths are fractions of a pixel's side, so each is scaled by the 4-unit cell and
        // halved, because Bullet's boxes take half extents.
        btBoxShape box(btVector3(width * Cell * 0.5f, Util::BoxHalfHeight, width * Cell * 0.5f));
        btCollisionObject query;
        query.setCollisionShape(&box);
        uint32_t hits = 0;
        for (uint32_t z = 0; z < Size; ++z)
            for (uint32_t x = 0; x < Size; ++x) {
                const float sx = float(x) * float(Side) / float(Size), sz = float(z) * float(Side) / float(Size);
                const btVector3 local(float(x) * Cell - 32.0f, base.getInterpolatedHeight(sx, sz),
                                      float(z) * Cell - 32.0f);
                // Starts at the terrain's translation; the loop adds the local point along the
                // node's three axes, which are stored in elements 0 to 2, 4 to 6 and 8 to 10.
                btVector3 point(world.m[12], world.m[13], world.m[14]);
                btMatrix3x3 basis;
                for (int i = 0; i < 3; ++i) {
                    point[i] += local.x() * world.m[i] + local.y() * world.m[4 + i] + local.z() * world.m[8 + i];
                    for (int j = 0; j < 3; ++j)
                        basis[i][j] = world.m[4 * j + i];
                }
                query.setWorldTransform(btTransform(basis, point));
                PenetrationCallback callback;
                // All group bits are set, so that the body's own mask never decides and only its
                // group is tested against 0x1.
                callback.m_collisionFilterGroup = -1;
                callback.m_collisionFilterMask = 0x1;
                stock.contactTest(&query, callback);
                const bool found = tip ? tipValue(bits, Size, x, z) != 0 : bits.getBit(z * Size + x);
                EXPECT_EQ(found, callback.found) << (tip ? "tip " : "placement ") << x << ", " << z;
                hits += callback.found ? 1 : 0;
            }
        // The scene is seen at all, and not everywhere.
        EXPECT_GT(hits, tip ? 3u : 10u);
        // Fewer than 128 of the 256 pixels may be hit, so a map that is set everywhere cannot pass
        // by agreeing with a reference that is.
        EXPECT_LT(hits, Size * Size / 2);
    }
    // The objects are declared after the stock world and are destroyed before it, so they must
    // leave it while they still exist.
    for (auto& object : objects)
        stock.removeCollisionObject(object.get());
}
