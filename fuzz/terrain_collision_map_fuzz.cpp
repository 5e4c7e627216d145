// Scripts hand the collision-map updates any world rectangle and any map: the conversion of
// the rectangle into pixels and both updates take any floats and sizes over a small terrain
// with an info layer and a few static objects of the physics manager's world. Nothing may
// crash, no bit outside the written pixels may change (the bits past the map included), and
// a tip pixel never reads 3.
#include "FuzzMemoryFile.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/UserAttribute.h"
#include "engine/terrain/TerrainCollisionMapUtil.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "fuzz/FuzzValueReader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using Util = TerrainCollisionMapUtil;

// Keeps one small world for the whole run and plays up to four map updates from each input against
// it. A round builds its own bit map, fills it with a known pattern, keeps a copy, runs one of the
// two updates, then compares the bits one by one with the copy. The rectangle comes either from
// world floats through getPixelRect or as raw pixel numbers. The scene is only read by the rounds,
// so it is not reset between inputs.
constexpr uint32_t Side = 17;
constexpr uint32_t MaxMapSide = 33;

// Ties a body to the node that stands for it: the body's user pointer leads to userData, which
// leads to node. Those addresses must not move, so the scene holds objects by pointer. The body is
// declared last and therefore destroyed before the data it points to.
struct Object
{
    explicit Object(const char* name) : node(name) {}
    // Out of the world before the body goes: the pair cache still tells the ghost and
    // trigger callback about the body's pairs when the terrain's body leaves.
    ~Object()
    {
        // The scene is a static object torn down at exit, so the context is tested for null before
        // its world is used.
        Context* context = PhysicsManager::getInstance().getContext();
        if (body != nullptr && context != nullptr && body->isInWorld())
            context->getWorld()->removeRigidBody(body.get());
    }
    TransformGroup node;
    Context::TransformUserData userData;
    std::unique_ptr<btRigidBody> body;
};

// Member order matters for teardown, which runs in reverse: the objects go first, then the box
// shape their bodies share, then the terrain, then the height map file.
struct Scene
{
    Scene() : heightMap(nullptr, 0)
    {
        serveNativePaths();
        TerrainLoadSettings::set(nullptr, 0);
        std::vector<uint16_t> samples(Side * Side);
        // Samples run from 3 to 7: for i = 2, 14 % 5 is 4 and the sample is 7.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t(3 + (i * 7) % 5);
        ImageData record;
        record.width = record.height = Side;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        // The record points into samples, so the vector has to live until the image is saved.
        record.data = reinterpret_cast<uint8_t*>(samples.data());
        record.dataSize = uint32_t(samples.size() * 2);
        // The memory file starts empty; the image is written to its path, and the terrain then
        // loads from that same path.
        if (!heightMap.isValid() || !ImageUtil::saveImageAs(heightMap.path().c_str(), record, "field.png"))
            abort();
        TerrainDesc desc;
        desc.heightMapPath = heightMap.path();
        desc.patchSize = 17;
        desc.heightScale = 65535.0f;
        // 17 samples span 16 steps of 2 units, so the terrain is 32 units wide.
        desc.unitsPerPixel = 2.0f;
        desc.cacheFilenamesPrefix = "terrain";
        terrain = std::make_unique<TerrainTransformGroup>("terrain", desc, nullptr);
        terrain->setRigidBodyType(RawTransformGroup::StaticBody, false);
        addInfoLayer();

        Context& context = *PhysicsManager::getInstance().getContext();
        // Only the even objects get a collisionHeight: 0, 2, 4 and 6 take 0.5, 0, -1 and 2 in that
        // order. The odd ones have no such attribute.
        const float heights[] = {0.5f, 0.0f, -1.0f, 2.0f};
        for (int i = 0; i < 8; ++i) {
            auto object = std::make_unique<Object>("object");
            // Bullet treats a body of mass 0 as static, so the last object is the only dynamic
            // one.
            const float mass = i == 7 ? 1.0f : 0.0f;
            btVector3 inertia(0, 0, 0);
            if (mass > 0)
                box.calculateLocalInertia(mass, inertia);
            object->body = std::make_unique<btRigidBody>(mass, nullptr, &box, inertia);
            // There is no motion state, so the place is set on the body itself. The objects run
            // diagonally from x -14, z 9 to x 14.7, z -14.1, at heights of 5, 11 and 17.
            object->body->setWorldTransform(btTransform(btQuaternion(0.3f * float(i), 0, 0),
                                                        btVector3(-14.0f + 4.1f * float(i), 5.0f + 6.0f * float(i % 3),
                                                                  9.0f - 3.3f * float(i))));
            if (i % 2 == 0)
                object->node.getUserAttributes()
                    .getOrCreate("collisionHeight", UserAttribute::Float)
                    ->setFloat(heights[(i / 2) % 4]);
            object->userData.flags = Context::TransformUserData::HasNode;
            object->userData.node = &object->node;
            object->body->setUserPointer(&object->userData);
            // The low 16 bits become the group and the high 16 the mask. The usual 0xFF gives
            // group 0xFF and mask 0; object 5 gets group 0 and mask 1.
            const uint32_t mask = i == 5 ? 0x10000u : 0xFFu;
            context.getWorld()->addRigidBody(object->body.get(), int16_t(mask & 0xFFFF), int16_t(mask >> 16));
            objects.push_back(std::move(object));
        }
    }

    // "soil": three channels over 24 x 24 pixels, loaded from a file as the terrain does.
    void addInfoLayer()
    {
        char folder[] = "/tmp/terrain_collision_map_fuzz.XXXXXX";
        if (mkdtemp(folder) == nullptr)
            abort();
        const std::string path = std::string(folder) + "/soil.brle";
        {
            // The entity lives only in this block, so it is gone before the terrain opens the file
            // it saved.
            DensityMapEntity file("file", false);
            if (!file.createNew(DensityMapEntity::bitVectorDesc(3), 24, 24, false))
                abort();
            BitVector& bits = *file.getDensityMap()->getBitVector();
            // Every fifth bit is set, so the layer is neither empty nor full.
            for (uint32_t i = 0; i < bits.getNumBits(); i += 5)
                bits.setBit(i, true);
            if (!file.saveToFile(path.c_str()))
                abort();
        }
        const bool added = terrain->getTerrain().addInfoLayer("soil", path.c_str(), 3, true);
        // Cleaning up before the result is tested leaves nothing behind when the load fails. The
        // file goes first because rmdir needs an empty folder.
        std::remove(path.c_str());
        rmdir(folder);
        if (!added)
            abort();
    }

    FuzzMemoryFile heightMap;
    std::unique_ptr<TerrainTransformGroup> terrain;
    btBoxShape box{btVector3(1.5f, 0.5f, 1.0f)};
    std::vector<std::unique_ptr<Object>> objects;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scene scene;
    fuzz::Reader in(data, size);
    for (int operation = 0; operation < 4 && !in.empty(); ++operation) {
        const uint8_t op = in.byte();
        // Bit 0 of op picks the placement update over the tip update, bit 1 a world rectangle over
        // raw pixels, and bit 2 a raw map size over the real side. An op of 6 is a tip update with
        // a world rectangle and a raw size.
        const bool tip = (op & 1) == 0;
        const uint32_t mapSide = in.byte() % (MaxMapSide + 1);
        const uint32_t bitsPerPixel = tip ? 2 : 1;
        const uint64_t needed = uint64_t(mapSide) * mapSide * bitsPerPixel;
        // One bit short, exact, or with bits past the map.
        const uint32_t slack = in.byte() % 3;
        // For a tip map of side 5, needed is 50, and the three slack values give 49, 50 and 87
        // bits. A side of 0 needs no bits, so the short case stays at 0 instead of wrapping.
        const uint64_t numBits = slack == 0 ? (needed > 0 ? needed - 1 : 0) : needed + (slack == 2 ? 37 : 0);
        // Read even when op doesn't use it, so the bytes after it keep their meaning.
        const uint32_t rawSize = in.word();
        const uint32_t mapSize = (op & 4) != 0 ? rawSize : mapSide;
        Util::PixelRect rect;
        if ((op & 2) != 0) {
            float bounds[4];
            for (float& b : bounds)
                b = in.number();
            rect = Util::getPixelRect(scene.terrain->getTerrain(), mapSize, bounds[0], bounds[1], bounds[2],
                                      bounds[3]);
        } else {
            rect.startX = in.word();
            rect.startZ = in.word();
            rect.endX = in.word();
            rect.endZ = in.word();
        }
        const uint8_t infoChoice = in.byte();
        // The choices are no name, the layer the scene added, and a name it never added.
        const char* const infoNames[] = {nullptr, "soil", "none"};
        const uint32_t infoChannel = in.word();
        const uint32_t mask = in.word();

        BitVector bits;
        bits.allocate(uint32_t(numBits), false, 0);
        if (numBits > 0 && bits.isEmpty())
            continue;
        // As 7 % 3 is 1, every third bit is set, shifted by the round: bits 0, 3, 6 in round 0 and
        // 2, 5, 8 in round 1. No two neighbours are both set, so no tip pixel starts out as 3 and
        // one found later was written by the update.
        for (uint32_t i = 0; i < bits.getNumBits(); ++i)
            bits.setBit(i, (i * 7 + operation) % 3 == 0);
        BitVector before;
        before.copyFrom(bits);
        if (tip)
            Util::updateTipCollisionMap(&bits, scene.terrain.get(), infoNames[infoChoice % 3], infoChannel, mask,
                                        mapSize, rect.startX, rect.startZ, rect.endX, rect.endZ);
        else
            Util::updatePlacementCollisionMap(&bits, scene.terrain.get(), mask, mapSize, rect.startX, rect.startZ,
                                              rect.endX, rect.endZ);

        // Which pixels the update may write: none unless the map is large enough.
        const bool writes = bits.getNumBits() >= uint64_t(mapSize) * mapSize * bitsPerPixel;
        // The ends are clamped to the map but the starts are not; a start at or past its end
        // simply leaves no pixel inside.
        const uint64_t endX = std::min<uint64_t>(mapSize, rect.endX);
        const uint64_t endZ = std::min<uint64_t>(mapSize, rect.endZ);
        for (uint32_t i = 0; i < bits.getNumBits(); ++i) {
            const uint64_t pixel = i / bitsPerPixel;
            // The division is skipped for a map size of 0. For a tip map of size 5, bit 27 belongs
            // to pixel 13, which is x 3, z 2.
            const uint64_t x = mapSize > 0 ? pixel % mapSize : 0, z = mapSize > 0 ? pixel / mapSize : 0;
            const bool inside = writes && pixel < uint64_t(mapSize) * mapSize && x >= rect.startX && x < endX &&
                                z >= rect.startZ && z < endZ;
            if (!inside && bits.getBit(i) != before.getBit(i))
                abort();
            // An even bit is the first of a pixel's two, so it and the next one both set make 3.
            if (inside && tip && i % 2 == 0 && bits.getBit(i) && bits.getBit(i + 1))
                abort();
        }
    }
    return 0;
}
