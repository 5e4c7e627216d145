// Scene files come from the data archives and from mods. The input is loaded as a scene
// file from memory and the load finished: nothing may crash, hang or leak, and a failed
// load must end without a root. References stay off: they would open whatever path the
// input names (stdin among the process's descriptors); density maps for the same reason
// are made in memory, after the channel-layout checks that scene files reach.
#include "FuzzMemoryFile.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "engine/sound/AudioSourceSceneElements.h"
#include "engine/terrain/TerrainSceneElements.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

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
    const bool loaded = loader.load(file.path().c_str(), &queue, false, false, false);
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
    delete root;
    return 0;
}
