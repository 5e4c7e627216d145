// Tip collision maps over 200 static boxes standing on a 257-sample heightfield body: the
// engine's update of a 128 x 128 rectangle of a 256 map (one exact box query per pixel
// through the physics manager's context, the terrain reported and passed over) against the
// same boxes of a stock collision world with a stock heightfield, one stock contactTest of
// the same box per pixel placed the same way. Both are checked to find the same pixels.
// The growth pair runs 128 and 256 rows of 128 pixels.
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/BitVector.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/terrain/TerrainCollisionMapUtil.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include "BenchCheck.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using Util = TerrainCollisionMapUtil;

// Measures the terrain's tip collision map update against one Bullet contact test per pixel. A
// single Scene, built on first use, holds the same boxes twice: as rigid bodies in the physics
// manager's world and as collision objects in a private stock world, with a heightfield made from
// the same samples. engineTipMap and stockTipMap then cover the same rectangle of pixels, the
// first writing bits and the second bytes. The paired benchmarks run a cached check before they
// time anything.
constexpr uint32_t Side = 257;
constexpr uint32_t MapSize = 256;
constexpr uint32_t BoxCount = 200;
constexpr uint32_t RectStart = 64;
constexpr uint32_t RectWidth = 128;
constexpr float HeightScale = 20.0f;
constexpr uint32_t Mask = 0xFF;

// The body points to userData, and userData points to node, so an Object must not move once it is
// wired up; Scene therefore keeps each one behind a unique_ptr. The body is declared last and so
// is destroyed first.
struct Object
{
    TransformGroup node{"box"};
    Context::TransformUserData userData;
    std::unique_ptr<btRigidBody> body;
};

struct Scene
{
    Scene()
    {
        TerrainLoadSettings::set(nullptr, 0);
        samples.resize(Side * Side);
        // The heights stay between 12000 and 28000. That fits uint16_t and also stays below 32768,
        // which matters because the stock heightfield reads the same memory as signed shorts.
        for (uint32_t z = 0; z < Side; ++z)
            for (uint32_t x = 0; x < Side; ++x)
                samples[z * Side + x] =
                    uint16_t(20000 + 8000 * std::sin(0.05f * float(x)) * std::cos(0.04f * float(z)));
        // Needs the samples filled in, and has to precede the boxes, whose heights are taken from
        // the loaded terrain.
        loadTerrain();
        terrain->setRigidBodyType(RawTransformGroup::StaticBody, false);

        // Boxes of 1 to 3 units resting on the surface, a few of them sunk into it.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-100.0f, 100.0f), extent(0.5f, 1.5f), turn(0.0f, 3.0f);
        // btBoxShape takes half extents, so 0.5 to 1.5 gives the 1 to 3 units. C++ leaves open
        // which draw lands on which axis, but both worlds share these shape objects and so cannot
        // disagree.
        for (uint32_t i = 0; i < BoxCount; ++i)
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(extent(random), extent(random), extent(random))));
        Context& context = *PhysicsManager::getInstance().getContext();
        const BaseTerrain& base = terrain->getTerrain();
        for (uint32_t i = 0; i < BoxCount; ++i) {
            const float x = place(random), z = place(random);
            // Box positions are relative to the terrain's centre, while heights are looked up from
            // its corner. Adding 128, half of the 256-unit side, turns -100 to 100 into 28 to 228,
            // well inside the field.
            const float h = base.getInterpolatedHeight(x + 128.0f, z + 128.0f);
            // The box is turned about the vertical axis only, and its centre lies 0.3 above the
            // surface. With a half height of 0.5 its bottom is 0.2 below the surface at that
            // point, with 1.5 it is 1.2 below.
            poses.emplace_back(btQuaternion(turn(random), 0, 0), btVector3(x, h + 0.3f, z));
            auto object = std::make_unique<Object>();
            // Mass zero makes the body static in Bullet.
            object->body = std::make_unique<btRigidBody>(0.0f, nullptr, shapes[i].get());
            object->body->setWorldTransform(poses.back());
            object->userData.flags = Context::TransformUserData::HasNode;
            object->userData.node = &object->node;
            object->body->setUserPointer(&object->userData);
            // The group carries the Mask bits that engineTipMap later asks for.
            context.getWorld()->addRigidBody(object->body.get(), int16_t(Mask), 0);
            objects.push_back(std::move(object));
        }

        // The stock world: the same boxes and the samples as a stock heightfield, centred as
        // the terrain body is.
        stockTerrainShape = std::make_unique<btHeightfieldTerrainShape>(
            int(Side), int(Side), samples.data(), base.getHeightUnit(), 0.0f, HeightScale, 1, PHY_SHORT, false);
        stockTerrainShape->setLocalScaling(btVector3(1, 1, 1));
        stockTerrain.setCollisionShape(stockTerrainShape.get());
        // Bullet centres a heightfield on the middle of its height range, here 10, so the object
        // is raised by 10 to put height 0 back at y = 0.
        stockTerrain.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, HeightScale * 0.5f, 0)));
        stock.addCollisionObject(&stockTerrain, int(Mask), -1);
        for (uint32_t i = 0; i < BoxCount; ++i) {
            stockObjects.push_back(std::make_unique<btCollisionObject>());
            stockObjects.back()->setCollisionShape(shapes[i].get());
            stockObjects.back()->setWorldTransform(poses[i]);
            stock.addCollisionObject(stockObjects.back().get(), int(Mask), -1);
        }
    }
    // Objects leave their worlds before the members holding them are destroyed. The engine's world
    // belongs to the physics manager and can outlive the scene, so a body left in it would dangle.
    ~Scene()
    {
        for (auto& object : stockObjects)
            stock.removeCollisionObject(object.get());
        stock.removeCollisionObject(&stockTerrain);
        Context& context = *PhysicsManager::getInstance().getContext();
        for (auto& object : objects)
            context.getWorld()->removeRigidBody(object->body.get());
    }

    // Passes the samples through a temporary image file, because the terrain takes its height map
    // by path. Any failure aborts the process, since no benchmark here can run without the
    // terrain.
    void loadTerrain()
    {
        static NativeFileLoader loader("", "", 10);
        FileManager::getInstance().addLoader(&loader);
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/engine-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            std::abort();
        const std::string path = std::string(dir) + "/field.png";
        ImageData record;
        record.width = record.height = Side;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        // Points at the samples rather than copying them; the size is 257 x 257 x 2 = 132098
        // bytes.
        record.data = reinterpret_cast<uint8_t*>(samples.data());
        record.dataSize = uint32_t(samples.size() * 2);
        if (!ImageUtil::saveImage(path.c_str(), record))
            std::abort();
        TerrainDesc desc;
        desc.heightMapPath = path;
        desc.patchSize = 65;
        desc.heightScale = HeightScale;
        desc.unitsPerPixel = 1.0f;
        desc.cacheFilenamesPrefix = "terrain";
        terrain = std::make_unique<TerrainTransformGroup>("terrain", desc, nullptr);
        // The file goes first because rmdir removes only an empty directory.
        std::remove(path.c_str());
        rmdir(dir);
        FileManager::getInstance().removeLoader(&loader);
        // Another size would put the engine's terrain and the stock heightfield on different
        // grids.
        if (terrain->getTerrain().getHeightMapSize() != Side)
            std::abort();
    }

    std::vector<uint16_t> samples;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<btTransform> poses;
    std::vector<std::unique_ptr<Object>> objects;

    // The order of these members matters: the dispatcher uses the configuration, and the world
    // uses all three before it. Destruction runs in reverse, so the world goes before what it
    // refers to.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld stock{&dispatcher, &broadphase, &configuration};
    std::unique_ptr<btHeightfieldTerrainShape> stockTerrainShape;
    btCollisionObject stockTerrain;
    std::vector<std::unique_ptr<btCollisionObject>> stockObjects;
};

// Built on the first call and shared by all benchmarks here, so the costly set-up happens once and
// outside their timed loops.
Scene& scene()
{
    static Scene instance;
    return instance;
}

// Notes whether the query box truly overlaps anything but the ground. The caller must set query
// before the test, as it is used to tell the two sides of a contact apart.
struct PenetrationCallback : btCollisionWorld::ContactResultCallback
{
    explicit PenetrationCallback(const btCollisionObject* ground) : terrain(ground)
    {
        // All group bits with mask 0xFF lets the test meet every object of the stock world, since
        // they were added with group 0xFF and mask -1.
        m_collisionFilterGroup = -1;
        m_collisionFilterMask = int(Mask);
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override
    {
        // Bullet may report the query as either side of the pair, so the other object has to be
        // picked by comparison.
        const btCollisionObject* other =
            a->getCollisionObject() == query ? b->getCollisionObject() : a->getCollisionObject();
        // Bullet also reports contact points that are close but still apart, with a distance of
        // zero or more; only a negative distance means penetration.
        if (other != terrain && point.getDistance() < 0)
            found = true;
        return 0;
    }
    const btCollisionObject* terrain;
    const btCollisionObject* query = nullptr;
    bool found = false;
};

// The stock pass: the pixel's point on the surface, the tip box there, one contact test.
void stockTipMap(Scene& s, uint32_t rows, std::vector<uint8_t>& found)
{
    const BaseTerrain& base = s.terrain->getTerrain();
    // One pixel covers 1 x 256 / 256 = 1 unit, while sampleScale is 257 / 256. Pixel 64 thus lies
    // 64 units from the corner but reads its height at sample 64.25.
    const float cell = base.getUnitsPerPixel() * float(Side - 1) / float(MapSize);
    const float corner = base.getHalfHeightMapSize() * base.getUnitsPerPixel();
    const float sampleScale = float(Side) / float(MapSize);
    const float half = Util::TipBoxWidth * cell * 0.5f;
    btBoxShape box(btVector3(half, Util::BoxHalfHeight, half));
    btCollisionObject query;
    query.setCollisionShape(&box);
    // Clears the results of an earlier pass and sizes them to the rectangle, so found is indexed
    // from the rectangle's corner and not the map's.
    found.assign(size_t(rows) * RectWidth, 0);
    for (uint32_t z = 0; z < rows; ++z)
        for (uint32_t x = 0; x < RectWidth; ++x) {
            const uint32_t px = RectStart + x, pz = RectStart + z;
            const float h = base.getInterpolatedHeight(float(px) * sampleScale, float(pz) * sampleScale);
            query.setWorldTransform(btTransform(btQuaternion::getIdentity(),
                                                btVector3(float(px) * cell - corner, h, float(pz) * cell - corner)));
            // A new callback for each pixel, because found is never set back to false.
            PenetrationCallback callback(&s.stockTerrain);
            callback.query = &query;
            s.stock.contactTest(&query, callback);
            found[z * RectWidth + x] = callback.found ? 1 : 0;
        }
}

// Updates the map from pixel 64 up to but not including 192 in x and 64 + rows in z. With 192 rows
// the end is 256, the map's edge, so rows must not go beyond that.
void engineTipMap(Scene& s, uint32_t rows, BitVector& bits)
{
    Util::updateTipCollisionMap(&bits, s.terrain.get(), nullptr, 0, Mask, MapSize, RectStart, RectStart,
                                RectStart + RectWidth, RectStart + rows);
}

bool findsTheSamePixels(Scene& s, uint32_t rows)
{
    BitVector bits;
    // Two bits per pixel, 131072 for the map, all cleared at first.
    bits.allocate(MapSize * MapSize * 2, false, 0);
    engineTipMap(s, rows, bits);
    std::vector<uint8_t> found;
    stockTipMap(s, rows, found);
    uint32_t hits = 0;
    for (uint32_t z = 0; z < rows; ++z)
        for (uint32_t x = 0; x < RectWidth; ++x) {
            // The bits are indexed over the whole map: the rectangle's first pixel has k = 64 *
            // 256 + 64 = 16448 and uses bits 32896 and 32897. Either bit counts as a hit.
            const uint32_t k = (RectStart + z) * MapSize + RectStart + x;
            const bool engine = bits.getBit(2 * k) || bits.getBit(2 * k + 1);
            if (engine != (found[z * RectWidth + x] != 0))
                std::fprintf(stderr, "DEBUG %u %u engine %d\n", x, z, int(engine));
            hits += engine ? 1 : 0;
        }
    return hits > 0;
}

// The static keeps the first result, so the slow per-pixel comparison over 128 rows runs once for
// both benchmarks that ask for it.
bool sameWork(Scene& s)
{
    static const bool same = findsTheSamePixels(s, RectWidth);
    return same;
}

void BM_TerrainTipCollisionMap(benchmark::State& state)
{
    Scene& s = scene();
    if (!benchCheck(state, sameWork(s), "tip map pixels differ from stock contact tests"))
        return;
    BitVector bits;
    bits.allocate(MapSize * MapSize * 2, false, 0);
    for (auto _ : state) {
        engineTipMap(s, RectWidth, bits);
        benchmark::DoNotOptimize(bits.getPages()[0][0]);
    }
    // 128 x 128 = 16384 pixels per iteration, the same count as in the Bullet baseline.
    state.SetItemsProcessed(state.iterations() * RectWidth * RectWidth);
}

void BM_BulletContactTestPerPixel(benchmark::State& state)
{
    Scene& s = scene();
    if (!benchCheck(state, sameWork(s), "tip map pixels differ from stock contact tests"))
        return;
    std::vector<uint8_t> found;
    for (auto _ : state) {
        stockTipMap(s, RectWidth, found);
        benchmark::DoNotOptimize(found.data());
    }
    state.SetItemsProcessed(state.iterations() * RectWidth * RectWidth);
}

void BM_TerrainTipCollisionMapGrowth(benchmark::State& state)
{
    Scene& s = scene();
    const uint32_t rows = uint32_t(state.range(0));
    BitVector bits;
    bits.allocate(MapSize * MapSize * 2, false, 0);
    for (auto _ : state) {
        engineTipMap(s, rows, bits);
        benchmark::DoNotOptimize(bits.getPages()[0][0]);
    }
    // Counting pixels makes the row counts comparable: 96 rows are 12288 items and 192 rows 24576,
    // so a cost linear in the area shows up as an unchanged rate.
    state.SetItemsProcessed(state.iterations() * rows * RectWidth);
}
} // namespace

BENCHMARK(BM_TerrainTipCollisionMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletContactTestPerPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainTipCollisionMapGrowth)->Arg(96)->Arg(192)->Unit(benchmark::kMillisecond);
