/*
 * Runs terrain deformation jobs on small terrains built in memory and checks the heights, painted
 * layers and result codes they leave. A test adds areas or circles, calls apply with a Result
 * recorder, and reads the terrain after the callback. Deformation jobs that pass the first checks
 * stay busy after apply and need update, or relaxStep directly, until they end; smoothing and
 * painting jobs finish inside apply. Areas stay in the object from one job to the next, so a test
 * that reuses it clears them first. The solver tests overwrite the job's samples between apply and
 * relaxStep to isolate one rule.
 */
#include "engine/terrain/TerrainDeformation.h"

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/math/BoundingSphere.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainFileFormat.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "engine/update/UpdateableManager.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// A terrain of `samples` samples (heights in units of 1/65535 x heightScale) and a LOD type
// map of `weightMapSize`, both from memfds, so nothing touches the disk.
struct Terrain
{
    // A constructor cannot use the ASSERT macros, which return early, so failures are gathered in
    // ok and the tests assert that before using the terrain. The type map has weightMapSize texels
    // per side against samples - 1 cells: 65 samples with a map of 128 give 128 / 64 = 2 texels
    // per cell.
    Terrain(uint32_t samples, uint32_t weightMapSize, float unitsPerPixel = 1.0f, uint16_t height = 0)
    {
        std::vector<uint16_t> heights(size_t(samples) * samples, height);
        ImageData record;
        record.width = record.height = samples;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        // record only points into the local heights vector, which has to stay alive and keep its
        // size until the image has been saved. The data size is in bytes, two for each sample.
        record.data = reinterpret_cast<uint8_t*>(heights.data());
        record.dataSize = uint32_t(heights.size() * 2);
        // The save and load calls take file names, so the in-memory files are reached through
        // their /proc/self/fd paths. Those paths work only while the descriptors are open, which
        // is why both are closed after the last load.
        const int heightsFd = memfd_create("heights", 0), typeFd = memfd_create("types", 0);
        const std::string heightsPath = "/proc/self/fd/" + std::to_string(heightsFd);
        const std::string typesPath = "/proc/self/fd/" + std::to_string(typeFd);
        // Value-initialised to zero, so behind the header each texel starts as layer 0. The tests
        // rely on this when they expect 0 for unpainted ground.
        std::vector<uint8_t> types(TerrainFileFormat::LodTypeMapHeaderSize + size_t(weightMapSize) * weightMapSize * 2);
        const uint32_t header[3] = {TerrainFileFormat::LodTypeMapMagic, TerrainFileFormat::LodTypeMapVersion,
                                    weightMapSize};
        std::memcpy(types.data(), header, sizeof(header));
        // The write leaves this descriptor's offset at the end of the data. Loading still starts
        // at the first byte, because opening the /proc path of a memfd gives a new file
        // description with its own offset.
        const bool written = write(typeFd, types.data(), types.size()) == ssize_t(types.size());
        TerrainDesc desc;
        desc.unitsPerPixel = unitsPerPixel;
        node = std::make_unique<TerrainTransformGroup>("terrain", desc, nullptr);
        NativeFileLoader native("", "", 10);
        // The file manager is a singleton and the loader a local, so it has to be removed again
        // before the constructor returns or the manager would be left with a dangling pointer.
        FileManager::getInstance().addLoader(&native);
        BaseTerrain& t = node->getTerrain();
        t.setHeightScale(65535.0f / 64.0f); // one sample unit is 1/64 world unit
        t.setUnitsPerPixel(unitsPerPixel);
        // The chain stops at the first step that fails. There is no early return, so the loader is
        // still removed and both descriptors closed in that case.
        ok = written && ImageUtil::saveImageAs(heightsPath.c_str(), record, "heights.png") &&
             t.loadHeightMap(heightsPath.c_str()) && t.loadLodTypeMap(typesPath.c_str(), nullptr, false) &&
             t.applyHeightMap(true, true);
        FileManager::getInstance().removeLoader(&native);
        close(heightsFd);
        close(typeFd);
    }

    BaseTerrain& terrain() { return node->getTerrain(); }
    float heightAt(uint32_t col, uint32_t row) { return terrain().getHeightAtSample(col, row); }
    // Takes type map texels, not samples. On the usual terrain of 65 samples and 128 texels,
    // sample 23 is texel 46, so heightAt(23, 23) and layerAt(46, 46) look at the same spot.
    uint8_t layerAt(uint32_t x, uint32_t z)
    {
        uint8_t layer = 0;
        terrain().readLayerIndices(int32_t(x), int32_t(z), 1, 1, &layer);
        return layer;
    }
    // Returns a copy, so a snapshot taken before a job does not follow the changes the job makes
    // and can be compared with a second one afterwards.
    std::vector<uint16_t> heights()
    {
        const BaseTerrain& t = terrain();
        return std::vector<uint16_t>(t.getHeights(), t.getHeights() + size_t(t.getHeightMapSize()) * t.getHeightMapSize());
    }

    bool ok = false;
    std::unique_ptr<TerrainTransformGroup> node;
};

// Receives the callback of one job. The starting values of 99 and -1 are ones no test here
// expects, so a callback that did not come cannot pass for a success. In these tests code 0 is a
// normal end, 1 a blocked cell, 2 a dynamic body in the way, 3 no convergence and 4 a cancel. The
// value is the changed volume, or the changed area when painting.
struct Result
{
    int calls = 0;
    uint32_t code = 99;
    std::string name;
    float value = -1.0f;

    // Matches the plain function pointer that apply takes, so the Result travels as userData. It
    // has to outlive the job, since cancelling or deleting a busy deformation calls back as well.
    static void record(uint32_t code, const char* name, void* userData, float value)
    {
        auto* r = static_cast<Result*>(userData);
        // Counts calls instead of setting a flag, so that a job reporting twice is noticed too.
        ++r->calls;
        r->code = code;
        r->name = name;
        r->value = value;
    }
};

std::unique_ptr<TerrainDeformation::Brush> brush(uint32_t layer)
{
    auto b = std::make_unique<TerrainDeformation::Brush>();
    b->layers[0] = layer;
    b->count = 1;
    return b;
}

// Runs the job's frames until it ends (at most the solver's 1000 steps and a few more).
void runToEnd(TerrainDeformation& d)
{
    // The limit of 100 frames keeps a job that never ends from hanging the test run. The caller's
    // check of the call count then reports it.
    for (int frame = 0; frame < 100 && d.isBusy(); ++frame)
        d.update(16.0f);
}

// A bit-vector map, which keeps any size (chunked maps round theirs to a power of two).
DensityMap* blockedMap(uint32_t side)
{
    DensityMapDesc desc;
    desc.bitVector = 1;
    desc.numChannels = 1;
    desc.numTypeIndexChannels = 0;
    desc.numCompressionRanges = 1;
    // The caller owns the reference taken below and gives it back with releaseResource. The
    // deformation object does not keep the map alive.
    auto* map = new DensityMap("blocked.bdm", ResourceTypeDensityMap, &desc, nullptr);
    map->addReference();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns a pointer.
    EXPECT_TRUE(map->create(side, side, false));
    return map;
}
} // namespace

// 2049 samples make 2048 cells, and the blocked area map needs one pixel per cell, hence the size
// of 2048. The type map of 4096 gives 4096 / 2048 = 2 texels per cell.
TEST(TerrainDeformation, NewObjectDefaultsAndTerrainSizes)
{
    Terrain big(2049, 4096);
    ASSERT_TRUE(big.ok);
    TerrainDeformation d(big.node.get());
    EXPECT_TRUE(d.isOfClass(EntityClassId::TerrainDeformation));
    EXPECT_STREQ(d.getName(), "TerrainDeformation");
    EXPECT_EQ(d.getMode(), 0u);
    EXPECT_EQ(d.getOutsideDistance(), 8.0f);
    EXPECT_EQ(d.getMaxSlope(), 1.0f);
    EXPECT_EQ(d.getMaxBendAngle(), 0.39269909f);
    EXPECT_EQ(d.getSmoothingAmount(), 1.0f);
    EXPECT_EQ(d.getBlockedAreaMaxDisplacement(), 0.001f);
    EXPECT_EQ(d.getDynamicObjectMaxDisplacement(), 0.03f);
    EXPECT_EQ(d.getDynamicObjectCollisionMask(), 0x000FFFDFu);
    EXPECT_EQ(d.getTexelsPerCell(), 2u);
    EXPECT_EQ(d.getBlockedAreaMapSize(), 2048u);

    DensityMap* good = blockedMap(2048);
    DensityMap* bad = blockedMap(2049);
    EXPECT_TRUE(d.setBlockedAreaMap(good, 0));
    {
        // The capture lives in its own scope so that it holds the message of the refused call and
        // nothing else.
        test::LogCapture log;
        EXPECT_FALSE(d.setBlockedAreaMap(bad, 0));
        EXPECT_EQ(log.errors, std::vector<std::string>{
                                  "Error: Blocked area map is wrong size for terrain (2049 x 2049) vs (2048 x 2048)\n"});
    }
    // A map of the wrong size is refused without dropping the one set before it.
    EXPECT_EQ(d.getBlockedAreaMap(), good);
    ResourceManager::getInstance().releaseResource(bad);
    ResourceManager::getInstance().releaseResource(good);
    // The handle forgets a map that goes.
    EXPECT_EQ(d.getBlockedAreaMap(), nullptr);
}

TEST(TerrainDeformation, WeightMapsThatAreNoMultipleMakeEveryJobEndAtOnce)
{
    // 65 samples are 64 cells, and 32 texels cannot be shared out over them in whole numbers, so
    // the texels per cell become 0 and the object has no usable grid.
    Terrain t(65, 32);
    ASSERT_TRUE(t.ok);
    // Has to exist before the deformation object, whose constructor logs the error. The terrain is
    // built earlier so that its own messages stay out of the count.
    test::LogCapture log;
    TerrainDeformation d(t.node.get());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0],
              "Error: TerrainDeformation requires a terrain lod size that is a multiple of the terrain height map size\n");
    EXPECT_EQ(d.getTexelsPerCell(), 0u);
    // A valid area is added so that the immediate end can only come from the texel count and not
    // from an empty list.
    d.addLocalArea(nullptr, false, Vector3(10, 5, 10), Vector3(4, 0, 0), Vector3(0, 0, 4));
    Result r;
    d.apply(false, &Result::record, &r);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_FALSE(d.isBusy());
}

// Gives each test a flat terrain at height 0 with 64 x 64 cells and two type map texels per cell.
// Members are built in order, and the deformation needs the node of the terrain above it. m_result
// is destroyed before m_deformation, so a job that reports to it has to end within the test body,
// because deleting a busy object still calls back.
class TerrainDeformationJob : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_terrain.ok); }

    Terrain m_terrain{65, 128};
    TerrainDeformation m_deformation{m_terrain.node.get()};
    Result m_result;
};

// A job with nothing to do is a success: code 0, volume 0 and an empty name, reported before apply
// returns. No sample grid is left behind and the heights stay as they were.
TEST_F(TerrainDeformationJob, EndsAtOnceWithoutAreasOrWithAreasOffTheTerrain)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN, infinity and 1e30 have no sample index, and converting such floats to an integer is
    // undefined in C++. These rows expect them to be treated like areas off the terrain.
    const struct
    {
        const char* what;
        Vector3 origin, width, height;
    } cases[] = {
        {"no areas", {}, {}, {}},
        {"wholly outside", Vector3(-500, 1, -500), Vector3(4, 0, 0), Vector3(0, 0, 4)},
        {"beyond the far edge", Vector3(500, 1, 500), Vector3(4, 0, 0), Vector3(0, 0, 4)},
        {"NaN corner", Vector3(nan, 1, 10), Vector3(4, 0, 0), Vector3(0, 0, 4)},
        {"infinite edge", Vector3(10, 1, 10), Vector3(inf, 0, 0), Vector3(0, 0, 4)},
        {"huge corner", Vector3(1e30f, 1, -1e30f), Vector3(4, 0, 0), Vector3(0, 0, 4)},
    };
    const std::vector<uint16_t> before = m_terrain.heights();
    for (const auto& c : cases) {
        // Areas outlive a job, so without this each row would also run with the areas of the rows
        // before it.
        m_deformation.clearAreas();
        if (std::strcmp(c.what, "no areas") != 0)
            m_deformation.addLocalArea(brush(3), false, c.origin, c.width, c.height);
        Result r;
        m_deformation.apply(false, &Result::record, &r);
        EXPECT_EQ(r.calls, 1) << c.what;
        EXPECT_EQ(r.code, 0u) << c.what;
        EXPECT_EQ(r.name, "") << c.what;
        EXPECT_EQ(r.value, 0.0f) << c.what;
        EXPECT_FALSE(m_deformation.isBusy()) << c.what;
        EXPECT_EQ(m_deformation.getSamples(), nullptr) << c.what;
    }
    EXPECT_EQ(m_terrain.heights(), before);
}

TEST_F(TerrainDeformationJob, ASecondApplyOrAClearWhileSolvingIsRefused)
{
    m_deformation.addLocalArea(nullptr, false, Vector3(20, 3, 20), Vector3(6, 0, 0), Vector3(0, 0, 6));
    m_deformation.apply(false, &Result::record, &m_result);
    ASSERT_TRUE(m_deformation.isBusy());
    // Stays at zero calls to the end: a refused apply logs an error and does not touch its
    // callback, while the first job runs on and reports as usual.
    Result second;
    {
        test::LogCapture log;
        m_deformation.apply(false, &Result::record, &second);
        m_deformation.clearAreas();
        ASSERT_EQ(log.errors.size(), 2u);
        EXPECT_EQ(log.errors[0], "Terrain sculpt object is still working");
        EXPECT_EQ(log.errors[1], "Terrain sculpt object is still working");
    }
    // The refused clearAreas left the list of the running job alone.
    EXPECT_EQ(m_deformation.getAreas().size(), 1u);
    runToEnd(m_deformation);
    EXPECT_EQ(m_result.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(m_result.code, 0u);
}

// Cancelling calls back from within cancel itself, with code 4 and a volume of 0. Heights are
// written only by a job that ends normally, so there is nothing to undo.
TEST_F(TerrainDeformationJob, CancelEndsABusyJobWithCodeFourAndTheTerrainAsItWas)
{
    m_deformation.cancel(); // idle: nothing
    const std::vector<uint16_t> before = m_terrain.heights();
    m_deformation.addLocalArea(nullptr, false, Vector3(20, 3, 20), Vector3(6, 0, 0), Vector3(0, 0, 6));
    m_deformation.apply(false, &Result::record, &m_result);
    ASSERT_TRUE(m_deformation.isBusy());
    m_deformation.cancel();
    EXPECT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 4u);
    EXPECT_EQ(m_result.value, 0.0f);
    EXPECT_FALSE(m_deformation.isBusy());
    EXPECT_EQ(m_terrain.heights(), before);
}

TEST_F(TerrainDeformationJob, DeletingABusyObjectCancelsItsJob)
{
    // Declared outside the block because the destructor of d calls back into it.
    Result r;
    {
        TerrainDeformation d(m_terrain.node.get());
        d.addLocalArea(nullptr, false, Vector3(20, 3, 20), Vector3(6, 0, 0), Vector3(0, 0, 6));
        d.apply(false, &Result::record, &r);
        ASSERT_TRUE(d.isBusy());
    }
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.code, 4u);
    // A pointer to the deleted object left in the manager's list would be used here.
    UpdateableManager::getInstance().update(16.0f); // the object left the simple list
}

// The test-only job comes first and must leave the ground flat, otherwise the real job would find
// less to move and report a smaller volume. Both use the same area, which the first job keeps in
// the list.
TEST_F(TerrainDeformationJob, TestOnlyReportsTheVolumeOfTheRealJobAndWritesNothing)
{
    m_deformation.addLocalArea(brush(5), false, Vector3(20, 1, 20), Vector3(6, 0, 0), Vector3(0, 0, 6));
    Result test;
    m_deformation.apply(true, &Result::record, &test);
    runToEnd(m_deformation);
    ASSERT_EQ(test.calls, 1);
    EXPECT_EQ(test.code, 0u);
    EXPECT_GT(test.value, 36.0f); // the flattened 6 x 6 cells at height 1, plus the slopes around
    // Sample 23 is the middle of the area from 20 to 26, and texel 46 is the same point in the
    // type map.
    EXPECT_EQ(m_terrain.heightAt(23, 23), 0.0f);
    EXPECT_EQ(m_terrain.layerAt(46, 46), 0u);

    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_FLOAT_EQ(m_result.value, test.value);
    // Exact comparison is possible because heights are stored in steps of 1/64 and 1.0 is 64 of
    // them.
    EXPECT_EQ(m_terrain.heightAt(23, 23), 1.0f);
    EXPECT_EQ(m_terrain.layerAt(46, 46), 5u);
}

TEST_F(TerrainDeformationJob, ARotatedParallelogramIsFlattenedOntoItsPlaneToItsFarCorner)
{
    // Right-angled edges at 30 degrees, the plane rising 0.25 per sample along the width edge.
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    // The edges are 8 and 6 long and at right angles. Sample (26, 22) lies 2 x 0.866 + 2 x 0.5 =
    // 2.73 along the width edge, so its plane height is about 2 + 0.25 x 2.73 = 2.68.
    const Vector3 origin(24, 2, 20), width(8 * c, 2, 8 * s), height(-6 * s, 0, 6 * c);
    // Distance, slope and bend. The area stands 2 to 4 above the flat ground, and the wider slope
    // and bend limits leave the solver room to settle around it.
    m_deformation.setOutsideAreaConstraints(8.0f, 2.0f, 1.5f);
    m_deformation.addLocalArea(nullptr, false, origin, width, height);
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    ASSERT_EQ(m_result.code, 0u);
    Plane plane;
    plane.setFromPoints(origin, Vector3(origin.x + width.x, origin.y + width.y, origin.z + width.z),
                        Vector3(origin.x + height.x, origin.y + height.y, origin.z + height.z));
    // Samples well inside, and the one nearest the far corner.
    const float points[][2] = {{26, 22}, {27, 24}, {29, 23}, {25, 25}, {28, 27}};
    for (const auto& p : points)
        EXPECT_NEAR(m_terrain.heightAt(uint32_t(p[0]), uint32_t(p[1])), plane.getHeightAt(p[0], p[1]), 1.0f / 64)
            << p[0] << ", " << p[1];
    // The far corner is at about (27.9, 29.2), which rounds to sample (28, 29). It catches a fill
    // that stops short of the last row or column.
    const float farX = origin.x + width.x + height.x, farZ = origin.z + width.z + height.z;
    EXPECT_NEAR(m_terrain.heightAt(uint32_t(std::lround(farX)), uint32_t(std::lround(farZ))),
                plane.getHeightAt(std::round(farX), std::round(farZ)), 1.0f / 64);
}

TEST_F(TerrainDeformationJob, ACircleInDeformationModePaintsButChangesNoHeight)
{
    // A bump inside the circle, since on flat ground a flattening circle would change nothing and
    // go unnoticed.
    m_terrain.terrain().setHeightAtSample(30, 30, 2.0f);
    const std::vector<uint16_t> before = m_terrain.heights();
    m_deformation.addLocalCircle(brush(7), 30.0f, 30.0f, 2.0f);
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_EQ(m_terrain.heights(), before);
    // Texel 60 is sample 30, the centre. Texel 50 is sample 25, which is 5 samples away along each
    // axis and outside the radius of 2.
    EXPECT_EQ(m_terrain.layerAt(60, 60), 7u);
    EXPECT_EQ(m_terrain.layerAt(50, 50), 0u);
}

TEST_F(TerrainDeformationJob, AnAreaFarAboveTheGroundDoesNotConverge)
{
    // The default outside distance is 8 and the slope limit 1, so the surroundings can make up a
    // rise of about 8. An area 20 above the ground cannot be reached within the limits, and the
    // solver gives up with code 3 without writing.
    m_deformation.addLocalArea(nullptr, false, Vector3(28, 20, 28), Vector3(6, 0, 0), Vector3(0, 0, 6));
    const std::vector<uint16_t> before = m_terrain.heights();
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 3u);
    EXPECT_EQ(m_terrain.heights(), before);
}

// The blur weights are 0.2 for the sample itself, 0.15 for each edge neighbour and 0.05 for each
// corner. A bump of 10 on flat ground therefore becomes 2.0, and its neighbours rise to 1.5.
// Reading an already smoothed centre would give the neighbours 0.15 x 2 = 0.3 instead, so the
// start heights have to be used throughout. An amount of 0 leaves the heights as they are.
TEST_F(TerrainDeformationJob, SmoothingBlursTheMarkedSamplesFromTheirStartHeights)
{
    m_terrain.terrain().setHeightAtSample(30, 30, 10.0f);
    const struct
    {
        float amount;
        float centre, edge;
    } cases[] = {{0.0f, 10.0f, 0.0f}, {1.0f, 2.0f, 1.5f}};
    for (const auto& c : cases) {
        m_terrain.terrain().setHeightAtSample(30, 30, 10.0f);
        // Puts the four neighbours back to 0, as an earlier round may have raised them. The
        // comparisons yield 0 or 1, so e = 0 to 3 gives the offsets +x, -x, +z and -z in turn.
        for (uint32_t e = 0; e < 4; ++e)
            m_terrain.terrain().setHeightAtSample(30 + (e == 0) - (e == 1), 30 + (e == 2) - (e == 3), 0.0f);
        m_deformation.clearAreas();
        m_deformation.enableSmoothingMode();
        m_deformation.setSmoothingAmount(c.amount);
        m_deformation.addLocalCircle(nullptr, 30.0f, 30.0f, 1.0f);
        Result r;
        m_deformation.apply(false, &Result::record, &r);
        EXPECT_EQ(r.calls, 1); // before apply returns
        EXPECT_EQ(r.code, 0u);
        EXPECT_FLOAT_EQ(m_terrain.heightAt(30, 30), c.centre) << c.amount;
        EXPECT_FLOAT_EQ(m_terrain.heightAt(29, 30), c.edge) << c.amount;
        EXPECT_FLOAT_EQ(m_terrain.heightAt(30, 29), c.edge) << c.amount;
    }
}

// Adds a blocked area map with one bit per cell, 64 x 64 for the 65 samples. The fixture holds the
// map's only reference of its own and releases it in TearDown.
class TerrainDeformationBlocked : public TerrainDeformationJob
{
protected:
    void SetUp() override
    {
        TerrainDeformationJob::SetUp();
        ASSERT_TRUE(m_deformation.setBlockedAreaMap(m_map, 0));
    }
    void TearDown() override { ResourceManager::getInstance().releaseResource(m_map); }
    // With a single channel, bit x + z x 64 is cell (x, z), which lies between samples x and x + 1
    // and between z and z + 1.
    bool bit(uint32_t x, uint32_t z) const { return m_map->getBitVector()->getBit(x + z * 64); }
    void block(uint32_t x, uint32_t z) { m_map->getBitVector()->setBit(x + z * 64, true); }

    DensityMap* m_map = blockedMap(64);
};

// Only an area added with the second argument true is written to the map. Plain areas and circles
// leave it alone.
TEST_F(TerrainDeformationBlocked, WriteBlockedAreasMarksTheBlockedAreasOnly)
{
    m_deformation.addLocalArea(nullptr, true, Vector3(10, 0, 10), Vector3(3, 0, 0), Vector3(0, 0, 3));
    m_deformation.addLocalArea(nullptr, false, Vector3(40, 0, 40), Vector3(3, 0, 0), Vector3(0, 0, 3));
    m_deformation.addLocalCircle(nullptr, 30.0f, 10.0f, 3.0f);
    m_deformation.writeBlockedAreas(1);
    EXPECT_TRUE(bit(11, 11));
    EXPECT_FALSE(bit(41, 41));
    EXPECT_FALSE(bit(30, 10));
    EXPECT_FALSE(bit(20, 20));
    // Only a value of 1 sets bits here: 2 clears them just as 0 does. The bits are set again in
    // each round so that there is something to clear.
    for (uint32_t value : {0u, 2u}) {
        m_deformation.writeBlockedAreas(1);
        m_deformation.writeBlockedAreas(value);
        EXPECT_FALSE(bit(11, 11)) << value;
    }
}

TEST_F(TerrainDeformationBlocked, ABlockedCellUnderAnAreaStopsTheJob)
{
    block(22, 22);
    m_deformation.addLocalArea(nullptr, false, Vector3(20, 1, 20), Vector3(5, 0, 0), Vector3(0, 0, 5));
    const std::vector<uint16_t> before = m_terrain.heights();
    m_deformation.apply(false, &Result::record, &m_result);
    // In deformation mode the blocked cells do not end the job within apply. The result comes with
    // the first update, so the caller sees a busy object for a moment.
    EXPECT_EQ(m_result.calls, 0);
    m_deformation.update(16.0f);
    EXPECT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 1u);
    EXPECT_EQ(m_terrain.heights(), before);
}

TEST_F(TerrainDeformationBlocked, NoMapClearsTheBlockedAreaMap)
{
    block(22, 22);
    EXPECT_TRUE(m_deformation.setBlockedAreaMap(nullptr, 0));
    EXPECT_EQ(m_deformation.getBlockedAreaMap(), nullptr);
    EXPECT_TRUE(m_deformation.setBlockedAreaMap(nullptr, 0)); // twice
    m_deformation.addLocalArea(nullptr, true, Vector3(20, 1, 20), Vector3(5, 0, 0), Vector3(0, 0, 5));
    // With the map still in use, writing 0 would clear the bit of cell (22, 22), which lies under
    // this blocked area.
    m_deformation.writeBlockedAreas(0); // nothing without a map
    EXPECT_TRUE(bit(22, 22));
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_EQ(m_terrain.heightAt(22, 22), 1.0f);
    // And a map again, under an area that would change the cell.
    EXPECT_TRUE(m_deformation.setBlockedAreaMap(m_map, 0));
    m_deformation.clearAreas();
    // Height 2 differs from the height of 1 that the job before wrote, so this job has something
    // to change in the blocked cell.
    m_deformation.addLocalArea(nullptr, true, Vector3(20, 2, 20), Vector3(5, 0, 0), Vector3(0, 0, 5));
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    // The same recorder served both jobs, hence two calls in total.
    EXPECT_EQ(m_result.calls, 2);
    EXPECT_EQ(m_result.code, 1u);
}

TEST_F(TerrainDeformationBlocked, ABlockedCellInTheOutsideAreaKeepsItsHeights)
{
    // The cell lies 3 samples from the area's edge at 25, well inside the outside distance of 8.
    // It acts as a constraint there and not as a reason to stop: the slope has to settle without
    // moving its corners.
    block(28, 22);
    m_deformation.addLocalArea(nullptr, false, Vector3(20, 1, 20), Vector3(5, 0, 0), Vector3(0, 0, 5));
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_EQ(m_terrain.heightAt(22, 22), 1.0f);
    // The two bits of corner pick the cell's four samples: bit 0 adds one column and bit 1 adds
    // one row, giving (28, 22) to (29, 23).
    for (uint32_t corner = 0; corner < 4; ++corner)
        EXPECT_EQ(m_terrain.heightAt(28 + (corner & 1), 22 + (corner >> 1)), 0.0f) << corner;
}

TEST_F(TerrainDeformationBlocked, SmoothingStopsOnlyWhenABlockedCellIsWhollyMarked)
{
    m_terrain.terrain().setHeightAtSample(30, 30, 10.0f);
    // Cell (29, 29) has its far corner at the circle's centre (30, 30). Its near corner (29, 29)
    // is 1.41 away, inside a radius of 1.5 but outside 1.0, so the radius decides whether the
    // fourth corner is marked.
    block(29, 29);
    m_deformation.enableSmoothingMode();
    const struct
    {
        float radius;
        uint32_t code;
    } cases[] = {{1.5f, 1u}, {1.0f, 0u}}; // four marked corners, then three
    // Taken once for both rounds, because neither may change a height: the first is stopped with
    // code 1, and the second succeeds but keeps the corners of the blocked cell.
    const std::vector<uint16_t> before = m_terrain.heights();
    for (const auto& c : cases) {
        m_deformation.clearAreas();
        m_deformation.addLocalCircle(nullptr, 30.0f, 30.0f, c.radius);
        Result r;
        m_deformation.apply(false, &Result::record, &r);
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.code, c.code) << c.radius;
        // Three marked corners are the whole circle here, all left unsmoothed.
        EXPECT_EQ(m_terrain.heights(), before) << c.radius;
    }
}

TEST_F(TerrainDeformationJob, ADeletedTerrainNodeEndsJobsAtOnce)
{
    Terrain other(65, 128);
    ASSERT_TRUE(other.ok);
    TerrainDeformation d(other.node.get());
    d.addLocalArea(nullptr, false, Vector3(20, 3, 20), Vector3(6, 0, 0), Vector3(0, 0, 6));
    // The node goes while the deformation object still refers to it. The next apply has to notice
    // this and report an empty success instead of using the deleted terrain.
    other.node.reset();
    d.apply(false, &Result::record, &m_result);
    EXPECT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_FALSE(d.isBusy());
}

TEST_F(TerrainDeformationJob, PaintingReportsTheAreaOfTheTexelsItChanges)
{
    // Painting ignores the height of 9 given to the areas, as the unchanged heights at the end
    // show.
    m_deformation.enablePaintingMode();
    m_deformation.addLocalArea(brush(5), false, Vector3(20, 9, 20), Vector3(4, 0, 0), Vector3(0, 0, 4));
    // A brushless area over part of it clears those texels' brush.
    m_deformation.addLocalArea(nullptr, false, Vector3(20, 9, 20), Vector3(2, 0, 0), Vector3(0, 0, 2));
    const std::vector<uint16_t> before = m_terrain.heights();
    Result first, second;
    m_deformation.apply(false, &Result::record, &first);
    // Needs no update in between, as the first painting job has already ended. It finds the layers
    // as wanted and so reports an area of 0.
    m_deformation.apply(false, &Result::record, &second);
    ASSERT_EQ(first.calls, 1);
    EXPECT_EQ(first.code, 0u);
    uint32_t painted = 0;
    // The window of texels 30 to 59 encloses the area, which spans about 40 to 48, so the count
    // covers what was painted.
    for (uint32_t z = 30; z < 60; ++z)
        for (uint32_t x = 30; x < 60; ++x)
            painted += m_terrain.layerAt(x, z) == 5 ? 1 : 0;
    EXPECT_GT(painted, 32u);
    EXPECT_EQ(m_terrain.layerAt(42, 42), 0u); // under the brushless area
    EXPECT_EQ(m_terrain.layerAt(46, 46), 5u);
    EXPECT_FLOAT_EQ(first.value, 0.25f * float(painted)); // texels of 0.5 x 0.5 units
    EXPECT_EQ(second.value, 0.0f);                        // nothing left to change
    EXPECT_EQ(m_terrain.heights(), before);
}

TEST_F(TerrainDeformationJob, ACombinedBrushPaintsTheSamePatchworkEachTime)
{
    // A brush with two layers chooses one of them for each texel. A second job that changes
    // nothing shows that the choice depends on the place and not on a state that moves on between
    // jobs.
    m_deformation.enablePaintingMode();
    auto combined = std::make_unique<TerrainDeformation::Brush>();
    combined->layers[0] = 3;
    combined->layers[1] = 4;
    combined->count = 2;
    combined->noiseScale = 0.37f;
    m_deformation.addLocalArea(std::move(combined), false, Vector3(10, 0, 10), Vector3(30, 0, 0),
                               Vector3(0, 0, 30));
    Result first, second;
    m_deformation.apply(false, &Result::record, &first);
    uint32_t count[8] = {};
    // The area spans samples 10 to 40, or texels 20 to 80. The window stays 4 texels inside it, so
    // each of its 52 x 52 texels must hold one of the two layers and the border plays no part.
    for (uint32_t z = 24; z < 76; ++z)
        for (uint32_t x = 24; x < 76; ++x)
            ++count[m_terrain.layerAt(x, z)];
    EXPECT_GT(count[3], 200u);
    EXPECT_GT(count[4], 200u);
    EXPECT_EQ(count[3] + count[4], 52u * 52u);
    m_deformation.apply(false, &Result::record, &second);
    EXPECT_EQ(second.value, 0.0f);
}

TEST_F(TerrainDeformationJob, TheOutsideAreaTakesTheOutsideBrush)
{
    m_deformation.setOutsideAreaBrush(brush(9));
    // Narrows the outside area to 3 units. The area's edge at sample 20 is texel 40: texel 37 is
    // 1.5 units out and is painted, while texel 20 is 10 units out and is not.
    m_deformation.setOutsideAreaConstraints(3.0f, 1.0f, 0.39269909f);
    // At height 0 this area moves nothing on the flat ground, which shows that the outside brush
    // is applied even where no height changes.
    m_deformation.addLocalArea(brush(5), false, Vector3(20, 0, 20), Vector3(4, 0, 0), Vector3(0, 0, 4));
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_EQ(m_terrain.layerAt(44, 44), 5u); // inside the area
    EXPECT_EQ(m_terrain.layerAt(37, 44), 9u); // two samples out
    EXPECT_EQ(m_terrain.layerAt(20, 44), 0u); // beyond the outside area
}

// The target keeps to 0.9 of the limit: 0.9 x 1.0 x 2 = 1.8 below the neighbour at 5, which is
// 3.2. The sample at 2 goes a fifth of the 1.2 that is missing, to 2.24.
TEST(TerrainDeformationSolver, ASlopeViolationMovesAFreeSampleAFifthOfTheWayToItsTarget)
{
    // u = 2: a free sample 3 below its left neighbour has slope -1.5 towards -x against a
    // limit of 1.0; its target lies 1.8 below that neighbour, 1.2 above it, so it rises 0.24.
    Terrain t(33, 64, 2.0f);
    ASSERT_TRUE(t.ok);
    TerrainDeformation d(t.node.get());
    d.addLocalArea(nullptr, false, Vector3(14, 0, 14), Vector3(2, 0, 0), Vector3(0, 0, 2));
    Result r;
    // Starts a job only to get its sample grid. The area lies at ground level, and no step has run
    // yet, so the samples can be overwritten in place.
    d.apply(false, &Result::record, &r);
    ASSERT_TRUE(d.isBusy());
    const uint32_t w = d.getJobWidth(), h = d.getJobHeight();
    TerrainDeformation::Sample* samples = d.getSamples();
    for (uint32_t s = 0; s < w * h; ++s) {
        // With all samples fixed and one freed below, a single sample can move and the effect of
        // one step can be computed by hand.
        samples[s].fixed = true;
        samples[s].newHeight = 5.0f;
        for (float& l : samples[s].slopeLimit)
            l = 1.0f;
    }
    TerrainDeformation::Sample& p = samples[w / 2 + (h / 2) * w];
    p.fixed = false;
    p.newHeight = 2.0f;
    samples[w / 2 - 1 + (h / 2) * w].newHeight = 5.0f;
    // The other neighbours at p's height: no further slope, and no bend within the limits.
    samples[w / 2 + 1 + (h / 2) * w].newHeight = 2.0f;
    samples[w / 2 + (h / 2 - 1) * w].newHeight = 2.0f;
    samples[w / 2 + (h / 2 + 1) * w].newHeight = 2.0f;
    d.relaxStep();
    EXPECT_FLOAT_EQ(p.newHeight, 2.24f);
    EXPECT_EQ(d.getIteration(), 1u);
    // |s - m| / m = |-1.5 - 1| / 1, the step's only violation: the first step's error is
    // both the checkpoint and the best so far.
    EXPECT_FLOAT_EQ(d.getCheckpointError(), 2.5f);
    EXPECT_FLOAT_EQ(d.getBestError(), 2.5f);
    // Ends the job while r still exists. r is destroyed before d, and the destructor of a busy d
    // would call back into it.
    d.cancel();
}

// The slope limit must not be enforced on ground that was steeper before the job. If it were, an
// area that changes nothing would still pull its surroundings towards the limit and report a
// volume.
TEST_F(TerrainDeformationJob, GroundAlreadySteeperThanTheLimitStaysEitherWay)
{
    // Ground at 10 under the area (samples 20 to 24), which therefore changes nothing; in the
    // outside area (up to sample 31) it climbs or falls at 1.5 per sample, against a limit of
    // 1.0, from sample 27 to 31 (or, the ridge, both) along x or z.
    auto step = [](uint32_t s) { return 1.5f * float(std::clamp<int>(int(s) - 27, 0, 4)); };
    const struct
    {
        const char* what;
        bool alongZ;
        // A plain function pointer is enough because the lambdas below capture nothing. The sample
        // index is there for the ridge, which turns at sample 29: heights 11.5, 13, 11.5 and 10 at
        // samples 28 to 31.
        float (*height)(float step, uint32_t s);
    } cases[] = {
        {"rising along x", false, [](float d, uint32_t) { return 10.0f + d; }},
        {"falling along x", false, [](float d, uint32_t) { return 10.0f - d; }},
        {"rising along z", true, [](float d, uint32_t) { return 10.0f + d; }},
        {"falling along z", true, [](float d, uint32_t) { return 10.0f - d; }},
        {"ridge along x", false, [](float d, uint32_t s) { return s > 29 ? 10.0f + 6.0f - d : 10.0f + d; }},
    };
    for (const auto& c : cases) {
        // Rewrites the whole terrain for each case, so no slope of the previous one is left.
        for (uint32_t row = 0; row < 65; ++row)
            for (uint32_t col = 0; col < 65; ++col) {
                const uint32_t s = c.alongZ ? row : col;
                m_terrain.terrain().setHeightAtSample(col, row, c.height(step(s), s));
            }
        const std::vector<uint16_t> before = m_terrain.heights();
        m_deformation.clearAreas();
        m_deformation.addLocalArea(nullptr, false, Vector3(20, 10, 20), Vector3(4, 0, 0), Vector3(0, 0, 4));
        Result r;
        m_deformation.apply(false, &Result::record, &r);
        runToEnd(m_deformation);
        EXPECT_EQ(r.calls, 1) << c.what;
        EXPECT_EQ(r.code, 0u) << c.what;
        EXPECT_EQ(r.value, 0.0f) << c.what;
        EXPECT_EQ(m_terrain.heights(), before) << c.what;
    }
}

namespace
{
// A shape node whose world bounding sphere has the given radius.
class SphereGeometry : public Geometry
{
public:
    // Gives the shape a bounding volume without any mesh. draw is empty because nothing is
    // rendered in these tests.
    explicit SphereGeometry(float radius) : Geometry("sphere", true)
    {
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), radius));
    }
    void draw(const GeometryDrawArgs&) override {}
};

// A Bullet box in the physics manager's world, reporting a shape node at the same place.
struct ShapeBody
{
    // A mass of 0 makes the body static in Bullet. The low 16 bits of mask become the collision
    // group and the high 16 the collision mask, so the default 0xFF gives group 0xFF and mask 0.
    ShapeBody(const char* name, const btVector3& position, float mass, uint32_t mask = 0xFF)
        : shape(name, new SphereGeometry(0.5f))
    {
        shape.setTranslation(Vector3(position.x(), position.y(), position.z()));
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            box.calculateLocalInertia(mass, inertia);
        body = std::make_unique<btRigidBody>(mass, nullptr, &box, inertia);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
        // The user data links the Bullet body to its scene node, which is where the job gets the
        // name it reports.
        userData.flags = Bt2ScenegraphPhysicsContext::TransformUserData::HasNode;
        userData.node = &shape;
        body->setUserPointer(&userData);
        world().addRigidBody(body.get(), int16_t(mask & 0xFFFF), int16_t(mask >> 16));
    }
    // The world holds a plain pointer to the body, so it has to be taken out before the members
    // are destroyed.
    ~ShapeBody() { world().removeRigidBody(body.get()); }
    static Bt2World& world()
    {
        Bt2ScenegraphPhysicsContext& context = *PhysicsManager::getInstance().getContext();
        context.fetchResults(); // bodies go into the world directly: no step may run
        return *context.getWorld();
    }

    BxShape shape;
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    Bt2ScenegraphPhysicsContext::TransformUserData userData;
    // Declared last and so destroyed first: the body refers to the box and the user data above it.
    std::unique_ptr<btRigidBody> body;
};
} // namespace

// The local origin is the terrain's middle, sample 32, so sample 22 is at 22 - 32 = -10. A rise of
// 0.5 over one sample bends the ground by atan(0.5) = 0.46, which the default limit of 0.39 would
// not allow; hence the wider bend limit.
TEST_F(TerrainDeformationJob, ADynamicBodyOnTheChangedGroundStopsTheJob)
{
    // The area covers samples 20 to 24 (terrain-local -12 to -8) and rises 0.5: within the
    // slope limit and, with a bend limit of 1 radian, the bend one: nothing around it moves
    // and only the area's own texels change.
    m_deformation.setOutsideAreaConstraints(8.0f, 1.0f, 1.0f);
    const struct
    {
        const char* what;
        float x, z, mass;
        uint32_t mask;
        uint32_t code;
    } cases[] = {
        {"dynamic, on the area", -10.0f, -10.0f, 1.0f, 0xFF, 2u},
        {"static, on the area", -10.0f, -10.0f, 0.0f, 0xFF, 0u},
        {"dynamic, on the area, outside the mask", -10.0f, -10.0f, 1.0f, 0x20, 0u},
        // Inside the query box, on unchanged ground 6 samples from the area.
        {"dynamic, beside the area", -2.0f, -10.0f, 1.0f, 0xFF, 0u},
    };
    for (const auto& c : cases) {
        // Lives for one round of the loop, so each case has just its own body in the world.
        ShapeBody body("crate", btVector3(c.x, 0.5f, c.z), c.mass, c.mask);
        m_deformation.clearAreas();
        m_deformation.addLocalArea(nullptr, false, Vector3(20, 0.5f, 20), Vector3(4, 0, 0), Vector3(0, 0, 4));
        const std::vector<uint16_t> before = m_terrain.heights();
        Result r;
        m_deformation.apply(false, &Result::record, &r);
        // One frame is enough, as no sample has to move: the solver settles at once and the check
        // for bodies follows.
        m_deformation.update(16.0f);
        ASSERT_EQ(r.calls, 1) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.name, c.code == 2 ? "crate" : "") << c.what;
        if (c.code != 0)
            EXPECT_EQ(m_terrain.heights(), before) << c.what;
        else
            EXPECT_EQ(m_terrain.heightAt(22, 22), 0.5f) << c.what;
        // The cases that succeed leave the area raised to 0.5. The next one has to start on flat
        // ground again, or its job would change nothing.
        for (uint32_t row = 0; row < 65; ++row)
            for (uint32_t col = 0; col < 65; ++col)
                m_terrain.terrain().setHeightAtSample(col, row, 0.0f);
    }
}

// Each of the two slopes at P stays below the limit of 1.0, so the bend rule is the one that acts.
// It would lift P and push its neighbours the other way, but only L is free to follow.
TEST(TerrainDeformationSolver, ABendAtAnAreaEdgeMovesOnlyTheFreeNeighbour)
{
    // One row: L free, P and R fixed (P on the area's edge). Every column keeps one height
    // over all rows, so only P bends: d1 = 0, d2 = 0.8, b = atan(0.8) against pi/8.
    Terrain t(33, 64);
    ASSERT_TRUE(t.ok);
    TerrainDeformation d(t.node.get());
    d.addLocalArea(nullptr, false, Vector3(14, 0, 14), Vector3(2, 0, 0), Vector3(0, 0, 2));
    Result r;
    d.apply(false, &Result::record, &r);
    ASSERT_TRUE(d.isBusy());
    const uint32_t w = d.getJobWidth(), h = d.getJobHeight();
    const uint32_t jp = w / 2, row = h / 2;
    TerrainDeformation::Sample* samples = d.getSamples();
    // Columns up to jp lie at 0 and those beyond climb by 0.8 each, so the surface is straight
    // everywhere but at column jp. Equal heights along z leave that axis without slope or bend.
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            TerrainDeformation::Sample& s = samples[j + i * w];
            s.fixed = !(i == row && j == jp - 1);
            s.newHeight = j > jp ? 0.8f * float(j - jp) : 0.0f;
            s.slopeLimit[0] = s.slopeLimit[1] = s.slopeLimit[2] = s.slopeLimit[3] = 1.0f;
            s.bendLimit[0] = s.bendLimit[1] = 0.39269909f;
        }
    d.relaxStep();
    const float b = std::atan(0.8f), limit = 0.39269909f;
    // With atan(0.8) = 0.675 the correction for P is 0.4 - 0.4 x 0.9 x 0.393 / 0.675, about 0.19.
    // A neighbour takes 0.4 of it with the opposite sign, so L sinks by about 0.076.
    const float delta = 0.4f + (0.0f - 0.4f) * 0.9f * limit / b; // mid + (p - mid) x 0.9 L / b - p
    EXPECT_FLOAT_EQ(samples[jp - 1 + row * w].newHeight, -0.4f * delta);
    EXPECT_EQ(samples[jp + row * w].newHeight, 0.0f);
    EXPECT_FLOAT_EQ(samples[jp + 1 + row * w].newHeight, 0.8f);
    // The error is the excess relative to the limit: (0.675 - 0.393) / 0.393, about 0.72.
    EXPECT_FLOAT_EQ(d.getBestError(), (b - limit) / limit);
    // As in the slope test, the job has to end before r goes out of scope.
    d.cancel();
}

namespace
{
// The slopes of sample (j, i) towards -x, +x, -z, +z, and its bends along x and z, with the
// grid's edge standing in for missing neighbours.
struct Shape
{
    float slope[4];
    float bend[2];
    // True for an axis when the sample or one of its two neighbours on it can move. With all three
    // fixed the solver could not correct a bend, so the limit is not checked there.
    bool freeAround[2];
};

// Works out slopes and bends independently of the solver, so that the settled heights are checked
// by a second calculation. u is the distance between samples. The neighbour pointers refer into s,
// which must not be resized meanwhile.
Shape shapeAt(const std::vector<TerrainDeformation::Sample>& s, uint32_t w, uint32_t h, uint32_t j, uint32_t i,
              float u)
{
    auto at = [&](int64_t x, int64_t z) -> const TerrainDeformation::Sample& {
        // Signed 64-bit coordinates let a position of -1 reach the clamp instead of wrapping
        // round. At the grid's edge the sample becomes its own neighbour, which gives a slope of 0
        // on that side.
        x = std::clamp<int64_t>(x, 0, w - 1);
        z = std::clamp<int64_t>(z, 0, h - 1);
        return s[size_t(x + z * w)];
    };
    const TerrainDeformation::Sample& p = at(j, i);
    const TerrainDeformation::Sample* n[4] = {&at(int64_t(j) - 1, i), &at(j + 1, i), &at(j, int64_t(i) - 1),
                                              &at(j, i + 1)};
    Shape out{};
    out.slope[0] = (p.newHeight - n[0]->newHeight) / u;
    out.slope[1] = (n[1]->newHeight - p.newHeight) / u;
    out.slope[2] = (p.newHeight - n[2]->newHeight) / u;
    out.slope[3] = (n[3]->newHeight - p.newHeight) / u;
    for (int axis = 0; axis < 2; ++axis) {
        const double d1 = out.slope[2 * axis] * u, d2 = out.slope[2 * axis + 1] * u;
        // The bend is the angle between the directions (u, d1) and (u, d2), taken from their dot
        // product. For u = 1, d1 = 0 and d2 = 0.8 the cosine is 1 / 1.28 = 0.78 and the angle
        // 0.675, the same as atan(0.8). Rounding can push the quotient slightly past 1, where acos
        // returns NaN, so it is clamped.
        out.bend[axis] = float(std::acos(std::clamp((u * u + d1 * d2) / (std::sqrt(d1 * d1 + u * u) *
                                                                          std::sqrt(u * u + d2 * d2)),
                                                    -1.0, 1.0)));
        out.freeAround[axis] = !p.fixed || !n[2 * axis]->fixed || !n[2 * axis + 1]->fixed;
    }
    return out;
}
} // namespace

// Steps the solver by hand with relaxStep and checks the last state against the limits stored in
// each sample, not the constants of the case, since a sample can have limits of its own.
TEST_F(TerrainDeformationJob, ASettledJobLeavesNoFreeSampleBeyondItsLimits)
{
    const struct
    {
        const char* what;
        Vector3 origin, width, height;
        float slope, bend;
    } cases[] = {
        {"raised 4", Vector3(24, 14, 24), Vector3(6, 0, 0), Vector3(0, 0, 6), 1.0f, 0.39269909f},
        {"tilted, turned", Vector3(26, 11, 20), Vector3(5, 1, 3), Vector3(-3, 0, 5), 1.0f, 0.39269909f},
        {"raised 2, slope limit 0.5", Vector3(24, 12, 24), Vector3(5, 0, 0), Vector3(0, 0, 5), 0.5f, 0.39269909f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Ground at 10, so that no sample needs to go below the height map's 0.
        for (uint32_t row = 0; row < 65; ++row)
            for (uint32_t col = 0; col < 65; ++col)
                m_terrain.terrain().setHeightAtSample(col, row, 10.0f);
        m_deformation.clearAreas();
        m_deformation.setOutsideAreaConstraints(8.0f, c.slope, c.bend);
        m_deformation.addLocalArea(nullptr, false, c.origin, c.width, c.height);
        Result r;
        m_deformation.apply(false, &Result::record, &r);
        ASSERT_TRUE(m_deformation.isBusy());
        // The step that settles reads the final heights: keep a copy before each step.
        std::vector<TerrainDeformation::Sample> last;
        uint32_t w = 0, h = 0, steps = 0;
        // The cap lies above the solver's own 1000 steps, so a job that does not converge ends
        // with its own code and the cap only stops an endless one.
        while (m_deformation.isBusy() && steps++ < 1100) {
            w = m_deformation.getJobWidth();
            h = m_deformation.getJobHeight();
            // The grid belongs to the running job, so its size and samples are copied while it is
            // still busy.
            last.assign(m_deformation.getSamples(), m_deformation.getSamples() + size_t(w) * h);
            m_deformation.relaxStep();
        }
        ASSERT_EQ(r.calls, 1);
        ASSERT_EQ(r.code, 0u);
        uint32_t freeSamples = 0;
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                const TerrainDeformation::Sample& p = last[j + i * w];
                const Shape s = shapeAt(last, w, h, j, i, 1.0f);
                if (!p.fixed) {
                    ++freeSamples;
                    for (int d = 0; d < 4; ++d)
                        EXPECT_LE(std::fabs(s.slope[d]), p.slopeLimit[d]) << j << ", " << i << " towards " << d;
                }
                for (int axis = 0; axis < 2; ++axis) {
                    const uint32_t pos = axis == 0 ? j : i, extent = axis == 0 ? w : h;
                    // Skips the grid's edge, where a neighbour is missing, and the samples whose
                    // slopes are not strictly inside their limits, as the bend limit applies only
                    // once the slopes are in order. Writing pos + 2 > extent avoids the unsigned
                    // wrap that extent - 2 would have on a tiny grid.
                    if (pos < 1 || pos + 2 > extent || !s.freeAround[axis] ||
                        !(p.slopeLimit[2 * axis] > std::fabs(s.slope[2 * axis]) &&
                          p.slopeLimit[2 * axis + 1] > std::fabs(s.slope[2 * axis + 1])))
                        continue;
                    // The small margin allows for rounding in the angle, which is computed
                    // separately here.
                    EXPECT_LE(s.bend[axis], p.bendLimit[axis] * 1.0001f) << j << ", " << i << " axis " << axis;
                }
            }
        // Without this, a job in which nearly all samples were fixed would pass with almost
        // nothing checked.
        EXPECT_GT(freeSamples, 100u);
        // The written heights are the settled ones, to the height map's step of 1/64.
        for (const TerrainDeformation::Sample& p : last)
            EXPECT_NEAR(m_terrain.heightAt(p.col, p.row), p.newHeight, 1.0f / 64) << p.col << ", " << p.row;
    }
}

TEST_F(TerrainDeformationJob, SmoothingAndTestOnlyJobsLeaveTheTypeMap)
{
    const struct
    {
        const char* what;
        uint32_t mode;
        bool testOnly;
    } cases[] = {
        {"smoothing", 1, false}, {"smoothing, test only", 1, true},
        {"deformation, test only", 0, true}, {"painting, test only", 2, true},
    };
    // A bump inside the area gives the smoothing jobs something to level. The first case lowers it
    // for real, but enough is left for the test-only case after it to report a volume.
    m_terrain.terrain().setHeightAtSample(22, 22, 3.0f);
    for (const auto& c : cases) {
        m_deformation.clearAreas();
        c.mode == 0 ? m_deformation.enableDeformationMode()
                    : (c.mode == 1 ? m_deformation.enableSmoothingMode() : m_deformation.enablePaintingMode());
        // Each place that could paint has its own layer, 9 outside, 5 in the area and 6 in the
        // circle, so a failure shows which brush was used.
        m_deformation.setOutsideAreaBrush(brush(9));
        m_deformation.addLocalArea(brush(5), false, Vector3(20, 1, 20), Vector3(4, 0, 0), Vector3(0, 0, 4));
        m_deformation.addLocalCircle(brush(6), 30.0f, 30.0f, 2.0f);
        Result r;
        m_deformation.apply(c.testOnly, &Result::record, &r);
        runToEnd(m_deformation);
        ASSERT_EQ(r.calls, 1) << c.what;
        EXPECT_EQ(r.code, 0u) << c.what;
        if (c.mode == 2)
            EXPECT_EQ(r.value, 0.0f) << c.what; // nothing painted
        else
            EXPECT_GT(r.value, 0.0f) << c.what;
        for (uint32_t z = 0; z < 128; ++z)
            for (uint32_t x = 0; x < 128; ++x)
                ASSERT_EQ(m_terrain.layerAt(x, z), 0u) << c.what << " at " << x << ", " << z;
    }
}

// The mode is taken when apply starts the job. A change made while it is solving affects the next
// job only, although getMode returns the new value at once.
TEST_F(TerrainDeformationJob, TheModeOfApplyHoldsUntilTheJobEnds)
{
    // Switched to painting while the deformation solves: the job still writes heights,
    // reports the volume and paints the outside brush.
    m_deformation.setOutsideAreaBrush(brush(9));
    m_deformation.addLocalArea(nullptr, false, Vector3(20, 2, 20), Vector3(4, 0, 0), Vector3(0, 0, 4));
    m_deformation.apply(false, &Result::record, &m_result);
    ASSERT_TRUE(m_deformation.isBusy());
    m_deformation.enablePaintingMode();
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_EQ(m_terrain.heightAt(22, 22), 2.0f);
    EXPECT_GT(m_result.value, 32.0f); // 16 cells raised 2, plus the slopes: a volume
    // Texel 36 is sample 18, two samples outside the area's edge at 20.
    EXPECT_EQ(m_terrain.layerAt(36, 44), 9u);
    EXPECT_EQ(m_deformation.getMode(), 2u);
}

TEST_F(TerrainDeformationBlocked, AChannelPastTheMapsChannelsReadsClearAndIsNotWritten)
{
    // With one channel, channel 3 of texel (22, 22) would be channel 0 of texel (25, 22).
    ASSERT_TRUE(m_deformation.setBlockedAreaMap(m_map, 3));
    block(25, 22);
    m_deformation.addLocalArea(nullptr, true, Vector3(20, 1, 20), Vector3(4, 0, 0), Vector3(0, 0, 4));
    m_deformation.writeBlockedAreas(1);
    // The whole map is compared, so a write that landed in any neighbouring texel would show as
    // well.
    for (uint32_t z = 0; z < 64; ++z)
        for (uint32_t x = 0; x < 64; ++x)
            EXPECT_EQ(bit(x, z), x == 25 && z == 22) << x << ", " << z;
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.calls, 1);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_EQ(m_terrain.heightAt(22, 22), 1.0f);
}

namespace
{
// A detail layer over the terrain that records the changes it is told of.
class RecordingDetailGroup : public TerrainDetailTransformGroup
{
public:
    // Builds no cells and draws nothing. It exists to keep the arguments of each
    // onDensityMapChanged call for the test to inspect.
    RecordingDetailGroup(const TerrainDetailLayerDesc& desc, TerrainTransformGroup* terrain)
        : TerrainDetailTransformGroup("detail", desc, terrain, 1, nullptr)
    {
    }
    bool buildCell(Cell&, IRenderDevice*) override { return false; }
    void clearCell(Cell&, IRenderDevice*) override {}
    BxShape* createCellShape(const char* name, IRenderDevice*) override { return makeCellShape(name); }
    void onViewDistanceChanged() override {}
    bool stream(IRenderDevice* device, IAudioDevice*, LuaScriptSystem*) override { return streamEmptyCells(device); }
    void onDensityMapChanged(DensityMap* map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t mask,
                             uint8_t immediate) override
    {
        changes.push_back({map, x0, y0, x1, y1, mask, immediate});
    }
    struct Change
    {
        DensityMap* map;
        uint32_t x0, y0, x1, y1, mask;
        uint8_t immediate;
    };
    std::vector<Change> changes;
};
} // namespace

TEST_F(TerrainDeformationJob, WrittenHeightsAreToldToEachDetailLayer)
{
    localgeometrytest::ProfileScope profile;
    // The layer's map may have another resolution than the terrain, so the changed range has to be
    // converted: with 128 pixels over 64 cells, sample 12 becomes pixel 24.
    DensityMap* map = blockedMap(128); // 2 pixels per sample
    TerrainDetailLayerDesc desc;
    desc.densityMap = map;
    desc.cellSize = 8.0f;
    desc.densityMapChannelOffset = 0;
    desc.numDensityMapChannels = 1;
    auto* detail = new RecordingDetailGroup(desc, m_terrain.node.get());
    m_terrain.node->insertChild(detail, Node::InvalidIndex);
    // A child that is not a detail layer, which the notification has to pass over.
    m_terrain.node->insertChild(new TransformGroup("other"), Node::InvalidIndex);

    m_deformation.addLocalArea(nullptr, false, Vector3(20, 1, 20), Vector3(4, 0, 0), Vector3(0, 0, 4));
    Result test;
    // A test-only job writes no heights, so the layer must not be told of any.
    m_deformation.apply(true, &Result::record, &test);
    runToEnd(m_deformation);
    EXPECT_TRUE(detail->changes.empty()); // nothing written
    m_deformation.apply(false, &Result::record, &m_result);
    runToEnd(m_deformation);
    ASSERT_EQ(m_result.code, 0u);
    ASSERT_EQ(detail->changes.size(), 1u);
    const RecordingDetailGroup::Change& c = detail->changes[0];
    EXPECT_EQ(c.map, map);
    EXPECT_EQ(c.mask, 0xFFFFFFFFu);
    EXPECT_EQ(c.immediate, 1u);
    // Samples 12 to 32 may change (the area and 8 around it): map pixels 24 to 64.
    EXPECT_LE(c.x0, 24u);
    EXPECT_LE(c.y0, 24u);
    EXPECT_GE(c.x1, 64u);
    EXPECT_GE(c.y1, 64u);
    // The lower bounds above allow a larger range. These two keep it from growing by 4 samples or
    // more, so that telling the layer to refresh the whole map would fail.
    EXPECT_GT(c.x0, 16u);
    EXPECT_LT(c.x1, 72u);
    delete detail; // before the profile goes
    ResourceManager::getInstance().releaseResource(map);
}

// Compares the built-in blur with an independent tool on random heights. The weights add up to 4 x
// 0.05 + 4 x 0.15 + 0.2 = 1, so the general level is kept. A missing tool fails the test instead
// of skipping it.
TEST(TerrainDeformationSmoothing, FullSmoothingMatchesImageMagicksConvolution)
{
    if (!test::haveTool("convert"))
        GTEST_FAIL() << "ImageMagick is needed";
    constexpr uint32_t Side = 33;
    Terrain t(Side, 64);
    ASSERT_TRUE(t.ok);
    // With this scale a world height equals the stored integer, so the random values reach the
    // height map without loss and can be compared as raw 16-bit numbers.
    t.terrain().setHeightScale(65535.0f); // one world unit per 16-bit step
    // The fixed seed gives the same heights on each run, which makes a failure repeatable.
    std::mt19937 rng(1109);
    std::uniform_int_distribution<uint32_t> height(0, 60000);
    for (uint32_t row = 0; row < Side; ++row)
        for (uint32_t col = 0; col < Side; ++col)
            t.terrain().setHeightAtSample(col, row, float(height(rng)));
    const std::vector<uint16_t> before = t.heights();

    // A circle over the whole terrain: the job is every sample, and all but the border are smoothed.
    TerrainDeformation d(t.node.get());
    d.enableSmoothingMode();
    // The corners are 22.6 from the centre at (16, 16), so a radius of 40 reaches every sample.
    d.addLocalCircle(nullptr, 16.0f, 16.0f, 40.0f);
    Result r;
    d.apply(false, &Result::record, &r);
    ASSERT_EQ(r.calls, 1);
    ASSERT_EQ(r.code, 0u);
    const std::vector<uint16_t> smoothed = t.heights();

    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("in.gray"),
                                std::string(reinterpret_cast<const char*>(before.data()), before.size() * 2)));
    int code = -1;
    // The raw file has no header, so size, depth and byte order are given here. They match the
    // bytes written above on a little-endian machine.
    test::runCommand("convert -size 33x33 -depth 16 -endian LSB gray:'" + dir.file("in.gray") +
                         "' -virtual-pixel edge -morphology Convolve "
                         "'3x3: 0.05,0.15,0.05 0.15,0.2,0.15 0.05,0.15,0.05' -depth 16 -endian LSB gray:'" +
                         dir.file("out.gray") + "' 2>&1",
                     &code);
    ASSERT_EQ(code, 0);
    const std::string out = test::readFile(dir.file("out.gray"));
    ASSERT_EQ(out.size(), before.size() * 2);
    uint32_t compared = 0;
    // Leaves out the outermost samples, which the job keeps fixed while the tool blurs them too.
    for (uint32_t row = 1; row + 1 < Side; ++row)
        for (uint32_t col = 1; col + 1 < Side; ++col) {
            uint16_t expected = 0;
            std::memcpy(&expected, out.data() + 2 * (col + row * Side), 2);
            const uint16_t got = smoothed[col + row * Side];
            // A difference of one step is allowed, as the two may round the weighted sum
            // differently.
            EXPECT_LE(std::abs(int(got) - int(expected)), 1) << col << ", " << row;
            ++compared;
        }
    // 33 samples without the two border ones are 31 per side, which confirms that the whole inside
    // was compared.
    EXPECT_EQ(compared, 31u * 31u);
    // The border is fixed and stays.
    for (uint32_t k = 0; k < Side; ++k) {
        EXPECT_EQ(smoothed[k], before[k]);
        EXPECT_EQ(smoothed[k * Side], before[k * Side]);
    }
}
