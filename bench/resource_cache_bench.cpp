// A cached resource lookup (find, add a reference, release it) against a bare std::map::find
// over the same names: the cost of the lock, the key order and the reference count.
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int NumResources = 1000;

// Loading and streaming only set the state and report success, with no file or device access, so
// filling the cache stays cheap and the null devices are never touched.
class SmallResource : public Resource
{
public:
    SmallResource(const char* name, int32_t typeId, StreamQueue* queue) : Resource(name, typeId, queue) {}
    bool load() override
    {
        setLoaded(true);
        return true;
    }
    bool stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*) override
    {
        setStreamingState(StateFinished);
        return true;
    }
};

std::vector<std::string> makeNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < NumResources; ++i)
        names.push_back("data/vehicles/vehicle" + std::to_string(i * 7919 % NumResources) + "/texture_diffuse.png");
    return names;
}

void BM_ResourceManagerCachedLookup(benchmark::State& state)
{
    const std::vector<std::string> names = makeNames();
    ResourceManager manager;
    manager.addLoader(std::make_unique<GenericResourceLoader<SmallResource>>(ResourceTypeTexture, nullptr));
    // One reference per name is held through the timed loop, so the release there is never the
    // last one and each lookup finds a cached resource.
    std::vector<Resource*> held;
    for (const std::string& name : names)
        held.push_back(manager.loadResource(name.c_str(), ResourceTypeTexture, nullptr, nullptr, true, true));
    size_t i = 0;
    for (auto _ : state) {
        Resource* r = manager.loadResource(names[i].c_str(), ResourceTypeTexture, nullptr, nullptr, false, false);
        benchmark::DoNotOptimize(r);
        // Gives back the reference the lookup added; without it the count would grow with each
        // iteration.
        manager.releaseResource(r);
        // Wraps from 999 to 0 with a compare, keeping a division out of the timed loop; the map
        // benchmark steps the same way.
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    // The setup's references go back while the manager still exists.
    for (Resource* r : held)
        manager.releaseResource(r);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResourceManagerCachedLookup);

void BM_StdMapFind(benchmark::State& state)
{
    const std::vector<std::string> names = makeNames();
    std::map<std::string, int> map;
    for (const std::string& name : names)
        map.emplace(name, 1);
    size_t i = 0;
    for (auto _ : state) {
        // The key is already a std::string, so no temporary is built inside the timing.
        auto it = map.find(names[i]);
        benchmark::DoNotOptimize(it);
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMapFind);
} // namespace
