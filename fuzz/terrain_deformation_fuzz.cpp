// Scripts hand the terrain deformation any floats: areas, circles, constraints, amounts and
// modes, the blocked-area map and its channel, then apply and let the job run to its end.
// On a small terrain with a LOD type map, a blocked-area map and a dynamic body, nothing may
// crash or hang, every apply that is not refused calls back exactly once with a code of 0 to
// 4, and a test-only job or one that ends with a code other than 0 leaves heights and layers.
#include "FuzzMemoryFile.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "base/math/BoundingSphere.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/terrain/TerrainDeformation.h"
#include "engine/terrain/TerrainFileFormat.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "fuzz/FuzzValueReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;

// Reads up to 24 operations from the input and carries them out on one TerrainDeformation over a
// static scene. Most operations only change what the next apply will work with: areas, brushes,
// limits, mode and the blocked-area map. An apply is run to its end inside its own operation, with
// heights and layers copied before it and compared after it. The scene is shared by all inputs, so
// reset() puts back its ground, layers and blocked bits first.
constexpr uint32_t Side = 17;
constexpr uint32_t WeightMapSize = 32;
constexpr int MaxOperations = 24;

// Gives the crate shape a bounding sphere of radius 1.5 around its origin and draws nothing.
class SphereGeometry : public Geometry
{
public:
    SphereGeometry() : Geometry("sphere", true) { setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), 1.5f)); }
    void draw(const GeometryDrawArgs&) override {}
};

// The constructor runs once and aborts on failed setup, so the operations can count on a loaded
// terrain. The body is declared last so that it is destroyed before the box, user data and crate
// it points to.
struct Scene
{
    Scene()
    {
        serveNativePaths();
        std::vector<uint16_t> samples(Side * Side);
        // Raw heights lie between 3000 and 3899: for i = 25, 925 % 900 is 25 and the sample is
        // 3025.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t(3000 + (i * 37) % 900);
        ImageData record;
        record.width = record.height = Side;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        record.data = reinterpret_cast<uint8_t*>(samples.data());
        record.dataSize = uint32_t(samples.size() * 2);
        // Space for the header and two bytes for each of the 32 x 32 cells, all zero. The copy
        // below fills in only the three header words, so the cells stay 0.
        std::string types(TerrainFileFormat::LodTypeMapHeaderSize + WeightMapSize * WeightMapSize * 2, '\0');
        const uint32_t header[3] = {TerrainFileFormat::LodTypeMapMagic, TerrainFileFormat::LodTypeMapVersion,
                                    WeightMapSize};
        std::memcpy(types.data(), header, sizeof(header));
        // Both files are locals, so the loads below must be finished with them when the
        // constructor returns.
        FuzzMemoryFile heightMap(nullptr, 0);
        FuzzMemoryFile typeMap(reinterpret_cast<const uint8_t*>(types.data()), types.size());
        terrain = std::make_unique<TerrainTransformGroup>("terrain", TerrainDesc(), nullptr);
        BaseTerrain& t = terrain->getTerrain();
        t.setHeightScale(64.0f);
        t.setUnitsPerPixel(2.0f);
        if (!heightMap.isValid() || !typeMap.isValid() ||
            !ImageUtil::saveImageAs(heightMap.path().c_str(), record, "field.png") ||
            !t.loadHeightMap(heightMap.path().c_str()) || !t.loadLodTypeMap(typeMap.path().c_str(), nullptr, false) ||
            !t.applyHeightMap(true, true))
            abort();
        // Copied from the terrain after the height map is applied, not from samples, so that
        // reset() restores what the terrain really held.
        heights.assign(t.getHeights(), t.getHeights() + Side * Side);

        DensityMapDesc desc;
        desc.bitVector = 1;
        desc.numChannels = 2;
        desc.numTypeIndexChannels = 0;
        desc.numCompressionRanges = 1;
        blocked = new DensityMap("blocked.bdm", ResourceTypeDensityMap, &desc, nullptr);
        // The scene keeps its own reference, so the map lasts from input to input whatever the
        // deformations do with theirs.
        blocked->addReference();
        // Side - 1 makes 16 x 16 pixels, one for each square between the 17 x 17 samples.
        if (!blocked->create(Side - 1, Side - 1, false))
            abort();

        // A dynamic box over sample (14, 14) (local = world, 2 units a sample).
        btVector3 inertia(0, 0, 0);
        box.calculateLocalInertia(1.0f, inertia);
        body = std::make_unique<btRigidBody>(1.0f, nullptr, &box, inertia);
        // Sample 14 is 6 steps from the middle sample 8, and 6 x 2 units gives the 12.
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(12.0f, 4.0f, 12.0f)));
        userData.flags = Context::TransformUserData::HasNode;
        // The body has no motion state to move the node, so the crate is put at the same place by
        // hand.
        crate.setTranslation(Vector3(12.0f, 4.0f, 12.0f));
        userData.node = &crate;
        body->setUserPointer(&userData);
        Context& context = *PhysicsManager::getInstance().getContext();
        context.fetchResults();
        // The body is in group 1 with an empty mask.
        context.getWorld()->addRigidBody(body.get(), 1, 0);
    }

    // Each input starts from the same ground, layers and blocked bits.
    void reset()
    {
        BaseTerrain& t = terrain->getTerrain();
        // The heights are 16-bit, hence the size times 2: 289 samples are 578 bytes.
        std::memcpy(t.getHeights(), heights.data(), heights.size() * 2);
        const std::vector<uint8_t> zeros(WeightMapSize * WeightMapSize, 0);
        // Zero is also what the cells of the type map held when it was loaded.
        t.writeLayerIndices(0, 0, WeightMapSize, WeightMapSize, zeros.data());
        BitVector& bits = *blocked->getBitVector();
        // Sets bits 0, 97, 194 and so on and clears the others, which undoes what an earlier input
        // wrote to the map.
        for (uint32_t i = 0; i < bits.getNumBits(); ++i)
            bits.setBit(i, i % 97 == 0);
    }

    // Returns a copy, so a result taken before an apply can be compared with one taken after it.
    std::vector<uint8_t> layers()
    {
        std::vector<uint8_t> out(WeightMapSize * WeightMapSize);
        terrain->getTerrain().readLayerIndices(0, 0, WeightMapSize, WeightMapSize, out.data());
        return out;
    }
    std::vector<uint16_t> currentHeights()
    {
        const BaseTerrain& t = terrain->getTerrain();
        return std::vector<uint16_t>(t.getHeights(), t.getHeights() + Side * Side);
    }

    std::unique_ptr<TerrainTransformGroup> terrain;
    std::vector<uint16_t> heights;
    DensityMap* blocked = nullptr;
    BxShape crate{"crate", new SphereGeometry()};
    btBoxShape box{btVector3(1.0f, 1.0f, 1.0f)};
    Context::TransformUserData userData;
    std::unique_ptr<btRigidBody> body;
};

// Receives the callbacks of one apply through its user data pointer. The count shows a missing or
// repeated call, while code keeps just the last one reported.
struct Calls
{
    int count = 0;
    uint32_t code = 0;
    static void record(uint32_t code, const char*, void* userData, float)
    {
        auto* calls = static_cast<Calls*>(userData);
        ++calls->count;
        calls->code = code;
    }
};

// Returns null for one choice in three, so callers also pass on areas without a brush. Otherwise
// the count is 1 to 4: a choice of 5 leaves 2 after % 3, so there is a brush, and 1 + 5 % 4 makes
// its count 2.
std::unique_ptr<TerrainDeformation::Brush> readBrush(fuzz::Reader& in)
{
    const uint8_t choice = in.byte();
    if (choice % 3 == 0)
        return nullptr;
    auto brush = std::make_unique<TerrainDeformation::Brush>();
    brush->count = 1 + choice % 4;
    // All the layer slots are filled with 0 to 7, including those past count.
    for (uint32_t& layer : brush->layers)
        layer = in.byte() % 8;
    brush->noiseScale = in.number();
    return brush;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scene scene;
    // The reset comes before the deformation is made, so nothing an earlier input changed is seen
    // by this one.
    scene.reset();
    fuzz::Reader in(data, size);
    TerrainDeformation deformation(scene.terrain.get());
    for (int operation = 0; operation < MaxOperations && !in.empty(); ++operation) {
        // Shared by the cases; each fills the entries it passes on before using them.
        float v[9];
        switch (in.byte() % 12) {
        case 0: {
            std::unique_ptr<TerrainDeformation::Brush> brush = readBrush(in);
            const bool blocked = (in.byte() & 1) != 0;
            for (float& f : v)
                f = in.number();
            deformation.addLocalArea(std::move(brush), blocked, Vector3(v[0], v[1], v[2]), Vector3(v[3], v[4], v[5]),
                                     Vector3(v[6], v[7], v[8]));
            break;
        }
        case 1: {
            std::unique_ptr<TerrainDeformation::Brush> brush = readBrush(in);
            const bool blocked = (in.byte() & 1) != 0;
            for (float& f : v)
                f = in.number();
            deformation.addArea(std::move(brush), blocked, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            break;
        }
        case 2: {
            std::unique_ptr<TerrainDeformation::Brush> brush = readBrush(in);
            const bool world = (in.byte() & 1) != 0;
            // A circle takes three numbers, so only the first three entries are read from the
            // input.
            for (int i = 0; i < 3; ++i)
                v[i] = in.number();
            if (world)
                deformation.addCircle(std::move(brush), v[0], v[1], v[2]);
            else
                deformation.addLocalCircle(std::move(brush), v[0], v[1], v[2]);
            break;
        }
        case 3:
            for (int i = 0; i < 3; ++i)
                v[i] = in.number();
            deformation.setOutsideAreaConstraints(v[0], v[1], v[2]);
            break;
        case 4: {
            const uint8_t mode = in.byte() % 3;
            // The mode and the smoothing amount stay set on the deformation and act on later
            // applies.
            mode == 0 ? deformation.enableDeformationMode()
                      : (mode == 1 ? deformation.enableSmoothingMode() : deformation.enablePaintingMode());
            deformation.setSmoothingAmount(in.number());
            break;
        }
        case 5:
            deformation.setBlockedAreaMaxDisplacement(in.number());
            deformation.setDynamicObjectMaxDisplacement(in.number());
            deformation.setDynamicObjectCollisionMask(in.word());
            break;
        case 6: {
            const bool none = (in.byte() & 1) != 0;
            // The channel word is read even when the map is null, and it can be any number, not
            // just one of the map's two channels.
            deformation.setBlockedAreaMap(none ? nullptr : scene.blocked, in.word());
            break;
        }
        case 7:
            deformation.writeBlockedAreas(in.word());
            break;
        case 8:
            deformation.clearAreas();
            break;
        case 9:
            // The brush may be null here too, which can follow one set earlier.
            deformation.setOutsideAreaBrush(readBrush(in));
            break;
        case 10:
            // No applied job is running at this point, since an apply is finished within its own
            // operation. Cancelling a running job is left to the apply case.
            deformation.cancel();
            break;
        // The other cases cover 0 to 10, so only 11 comes here.
        default: {
            const bool testOnly = (in.byte() & 1) != 0;
            // 0 cancels before the first update, and 40 or more never cancels because the loop
            // ends first. A job that finishes earlier isn't cancelled either.
            const uint8_t framesBeforeCancel = in.byte();
            // Taken here and not at the start of the input, because an earlier apply may have
            // changed the ground for good.
            const std::vector<uint16_t> heightsBefore = scene.currentHeights();
            const std::vector<uint8_t> layersBefore = scene.layers();
            // The job holds a pointer to this local, so it must be over before the case ends; the
            // busy test below makes sure of that.
            Calls calls;
            deformation.apply(testOnly, &Calls::record, &calls);
            // The solver ends a job within 1000 steps, 30 a frame.
            for (int frame = 0; frame < 40 && deformation.isBusy(); ++frame) {
                if (frame == framesBeforeCancel)
                    deformation.cancel();
                deformation.update(16.0f);
            }
            // 1000 steps at 30 a frame take 34 frames, so a job still busy after 40 counts as
            // hung.
            if (deformation.isBusy() || calls.count != 1 || calls.code > 4)
                abort();
            // A real job that ends with code 0 may change the ground, so only the other outcomes
            // are compared with the copies.
            if ((testOnly || calls.code != 0) &&
                (scene.currentHeights() != heightsBefore || scene.layers() != layersBefore))
                abort();
            break;
        }
        }
    }
    return 0;
}
