// Scene files come from the data archives and from mods. The input is loaded as a scene
// file from memory, with its bodies added to physics, and the load finished: nothing may
// crash, hang or leak, and a failed load must end without a root. Ten frames of the physics
// then run over the tree: every matrix a step writes back is finite, and once the tree is
// deleted the context holds no node and no body. References stay off: they would open
// whatever path the input names (stdin among the process's descriptors); density maps for
// the same reason are made in memory, after the channel-layout checks that scene files reach.
#include "FuzzMemoryFile.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/entity/EntityClassId.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "engine/sound/AudioSourceSceneElements.h"
#include "engine/terrain/TerrainSceneElements.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A density map that refuses bad layouts as every map does, and otherwise opens no file.
class InMemoryDensityMap : public DensityMap
{
public:
    using DensityMap::DensityMap;
    bool load() override { return hasValidChannelLayout() ? create(64, 64, false) : DensityMap::load(); }
};

void addDensityMapLoader()
{
    static const bool added = (ResourceManager::getInstance().addLoader(
                                   std::make_unique<GenericResourceDescLoader<InMemoryDensityMap, DensityMapDesc>>(
                                       ResourceTypeDensityMap)),
                               true);
    (void)added;
}

void collectNodes(RawTransformGroup* node, std::vector<RawTransformGroup*>& nodes)
{
    nodes.push_back(node);
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        if (Node* child = node->getChild(i); child->isOfClass(EntityClassId::RawTransform))
            collectNodes(static_cast<RawTransformGroup*>(child), nodes);
}

bool isFinite(const Matrix44& m)
{
    for (float v : m.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Ten frames of physics; a local matrix that changed was written back by a step.
void runFrames(TransformGroup* root)
{
    std::vector<RawTransformGroup*> nodes;
    collectNodes(root, nodes);
    std::vector<Matrix44> before;
    for (RawTransformGroup* node : nodes)
        before.push_back(node->getLocalMatrix());
    PhysicsManager& physics = PhysicsManager::getInstance();
    for (int frame = 0; frame < 10; ++frame)
        physics.update(16.67f);
    physics.waitForSimulation();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Matrix44& now = nodes[i]->getLocalMatrix();
        if (std::memcmp(now.m, before[i].m, sizeof(now.m)) != 0 && !isFinite(now))
            abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    addDensityMapLoader();
    TerrainSceneElements::install();
    AudioSourceSceneElements::install();
    FuzzMemoryFile file(data, size);
    if (!file.isValid())
        return 0;

    StreamQueue queue(StreamQueue::BlockingLoadCapacity);
    U3MLoad loader;
    const bool loaded = loader.load(file.path().c_str(), &queue, false, true, false);
    queue.markEnd();
    queue.setClosed(true);
    bool didWork = false;
    for (int step = 0; step < 10000 && queue.processNext(nullptr, nullptr, nullptr, didWork); ++step) {
    }
    const int32_t state = loader.getStreamingState();
    if (state != (loaded ? Streamable::StateFinished : U3MLoad::StateFailed))
        abort();
    TransformGroup* root = loader.takeRoot();
    if (!loaded && root != nullptr)
        abort();
    if (root != nullptr)
        runFrames(root);
    delete root;
    // Bodies removed while no step runs go at once.
    const Bt2ScenegraphPhysicsContext* context = PhysicsManager::getInstance().getContext();
    if (context->getNumAddedNodes() != 0 || context->getWorld()->getNumCollisionObjects() != 0)
        abort();
    return 0;
}
