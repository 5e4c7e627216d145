// 10^6 calls each of setSampleVolume and getSamplePlayOffset from Lua through the registered
// sound functions, against bare lua_CFunctions that find the same sample in a map of ids and
// make the same calls on it.
#include "base/audio/IAudioDevice.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "bench/BenchCheck.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/SampleCache.h"
#include "tests/support/ServedFolder.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <memory>
#include <string>
#include <unordered_map>

namespace
{
// Written into the Lua chunk as the loop count. Each round makes one set and one get, so one loop
// is two million calls.
constexpr int Calls = 1000000;

// Global because a lua_CFunction receives only the state. It borrows its sample: SoundScripts
// fills the map and clears it before deleting the sample.
std::unordered_map<uint32_t, Sample*> g_samples;

int rawSetSampleVolume(lua_State* state)
{
    const auto it = g_samples.find(static_cast<uint32_t>(lua_tointeger(state, 1)));
    if (it == g_samples.end())
        return 0;
    it->second->setVolume(static_cast<float>(lua_tonumber(state, 2)));
    return 0;
}

// The return value is the number of results on the Lua stack. An unknown id returns none, which
// the script's loop would see as nil and fail to add.
int rawGetSamplePlayOffset(lua_State* state)
{
    const auto it = g_samples.find(static_cast<uint32_t>(lua_tointeger(state, 1)));
    if (it == g_samples.end())
        return 0;
    lua_pushnumber(state, it->second->getPlayOffset());
    return 1;
}

// The order of construction matters: the functions need a Lua system to be registered in, and the
// chunk calls createSample as soon as it runs.
struct SoundScripts
{
    SoundScripts()
    {
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SilentType);
        test::serveSampleChunks();
        folder.write("horn.wav", test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, 44100, 16)) +
                                                test::waveChunk("data", std::string(88200, '\x10'))));
        system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
        ScriptInterfaceList::registerScriptFunctions();
        system->registerFunction(&rawSetSampleVolume, "rawSetSampleVolume");
        system->registerFunction(&rawGetSamplePlayOffset, "rawGetSamplePlayOffset");
        // Runs once and leaves two globals, s and loop. loop takes its functions as arguments, so
        // both sides run the same Lua code and differ only in what it calls.
        const std::string chunk = "s = createSample('horn') loadSample(s, 'horn.wav', false) playSample(s, 0, 1, 0, 0, 0)"
                                  " function loop(set, get) local t = 0 for i = 1, " +
                                  std::to_string(Calls) +
                                  " do set(s, 0.5) t = t + get(s) end return t end";
        system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bench", nullptr, 0);
        lua_State* state = system->getLuaState();
        lua_getglobal(state, "s");
        // An entity that is not a Sample gives null here, and run then stops before timing.
        sample = dynamic_cast<Sample*>(EntityManager::getInstance().findEntity(uint32_t(lua_tointeger(state, -1))));
        lua_pop(state, 1);
        g_samples.clear();
        // A map of realistic size: the game's other samples.
        for (uint32_t other = 1; other < 64; ++other)
            g_samples[other * 7919u] = nullptr;
        // Stored after the filler ids 7919 to 498897, so the real sample wins if its id is one of
        // them.
        if (sample != nullptr)
            g_samples[sample->getId()] = sample;
    }
    ~SoundScripts()
    {
        // The map is emptied before its sample dies, and the sample goes before the script system
        // and the device do.
        g_samples.clear();
        delete sample;
        LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
    }
    // The loop's sum with the two functions of the given names.
    double loop(const char* set, const char* get)
    {
        lua_State* state = system->getLuaState();
        lua_getglobal(state, "loop");
        lua_getglobal(state, set);
        lua_getglobal(state, get);
        // Two arguments, one result. On an error the message takes the result's place, so the pop
        // still leaves the stack as it was.
        lua_pcall(state, 2, 1, 0);
        const double sum = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return sum;
    }

    test::ServedFolder folder;
    LuaScriptSystem* system = nullptr;
    Sample* sample = nullptr;
};

void run(benchmark::State& state, const char* set, const char* get)
{
    SoundScripts scripts;
    // A sample that plays on the silent device stands still between updates: both sides sum
    // the same offsets and leave the same volume.
    const bool ready = scripts.sample != nullptr && scripts.sample->getVoice() != nullptr;
    // -1 and -2 differ, so a sample that is not ready cannot pass for equal sums.
    const double engine = ready ? scripts.loop("setSampleVolume", "getSamplePlayOffset") : -1.0;
    const double bare = ready ? scripts.loop("rawSetSampleVolume", "rawGetSamplePlayOffset") : -2.0;
    // ready is tested first, which keeps a null sample from being read. 0.5 is exact in a float,
    // so == is enough.
    if (!benchCheck(state, ready && engine == bare && scripts.sample->getVolume() == 0.5f, "the same sums and volume"))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(scripts.loop(set, get));
    state.SetItemsProcessed(state.iterations() * Calls * 2);
}

void BM_SampleVolumeAndOffsetFromLua(benchmark::State& state)
{
    run(state, "setSampleVolume", "getSamplePlayOffset");
}

void BM_BareSampleVolumeAndOffsetMapLookup(benchmark::State& state)
{
    run(state, "rawSetSampleVolume", "rawGetSamplePlayOffset");
}
} // namespace

BENCHMARK(BM_SampleVolumeAndOffsetFromLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSampleVolumeAndOffsetMapLookup)->Unit(benchmark::kMillisecond);
