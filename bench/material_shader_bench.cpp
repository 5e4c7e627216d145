// The frame path's shader lookup: findMaterialShader on committed keys, against a bare
// std::map::find of the same keys in the same order; both must find every key.
#include "engine/material/MaterialShader.h"
#include "engine/material/MaterialShaderKey.h"
#include "engine/render/MaterialShaderManager.h"
#include "tests/support/FakeShaderManager.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace
{
// Also the number of lookups in one benchmark iteration, which is why the item counts multiply by
// the size of the order.
constexpr int NumKeys = 512;

// Keys as a scene makes them: a few hundred material words over a handful of light setups.
std::vector<MaterialShaderKey> makeKeys()
{
    // A fixed seed, so both benchmarks search the same set of keys.
    std::mt19937 rng(7);
    std::vector<MaterialShaderKey> keys;
    for (int i = 0; i < NumKeys; ++i) {
        // The casts to 64 bits come before the shifts, so the high bits survive where the
        // generator's type has 32 bits. The low word takes 11 random bits and bits 32 to 35 take a
        // value from 0 to 15.
        const uint64_t material = MaterialAttributes::MASK_USED | (rng() & 0x7FF) | uint64_t(rng() % 16) << 32;
        const uint64_t env = (rng() % 8) << 4 | uint64_t(rng() % 4) << 30;
        keys.emplace_back(material, env);
    }
    return keys;
}

// The order a frame asks in: every key, shuffled.
std::vector<MaterialShaderKey> lookupOrder(const std::vector<MaterialShaderKey>& keys)
{
    // Works on a copy with its own fixed seed, so both benchmarks ask in the same order and that
    // order isn't the one of insertion.
    std::vector<MaterialShaderKey> order = keys;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    return order;
}

void BM_FindMaterialShader(benchmark::State& state)
{
    test::FakeShaderManager shaders;
    // With run-time compiling off, the lookups depend on the programs added here: one for each
    // key, under the id computed from the key's serialized bytes.
    shaders.runTimeCompiling = false;
    const std::vector<MaterialShaderKey> keys = makeKeys();
    for (const MaterialShaderKey& key : keys) {
        uint8_t bytes[MaterialShaderKey::ByteSize];
        key.toBytes(bytes);
        shaders.addProgram(test::FakeShaderManager::idOf(bytes, sizeof(bytes)), {}, {});
    }
    MaterialShaderManager manager;
    // The first request for each key only gets it under way, so its result is ignored. The commit
    // that follows has to come before the check and the timed loop, which expect every key to be
    // found.
    for (const MaterialShaderKey& key : keys)
        manager.findMaterialShader(key, ~0u);
    manager.commitPendingShaders();
    const std::vector<MaterialShaderKey> order = lookupOrder(keys);
    bool all = true;
    // Once one key is missing, the && skips the remaining lookups; the flag then stops the
    // benchmark before any timing.
    for (const MaterialShaderKey& key : order)
        all = all && manager.findMaterialShader(key, ~0u) != nullptr;
    if (!benchCheck(state, all, "a committed key is not found"))
        return;
    for (auto _ : state) {
        for (const MaterialShaderKey& key : order)
            benchmark::DoNotOptimize(manager.findMaterialShader(key, ~0u));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
}
BENCHMARK(BM_FindMaterialShader);

void BM_StdMapFind(benchmark::State& state)
{
    const std::vector<MaterialShaderKey> keys = makeKeys();
    std::map<MaterialShaderKey, MaterialShader*> map;
    // The map needs distinct non-null values and nothing more. The address of each slot serves as
    // one and is never dereferenced. A repeated key keeps its first entry.
    std::vector<MaterialShader*> values(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        map.emplace(keys[i], reinterpret_cast<MaterialShader*>(&values[i]));
    const std::vector<MaterialShaderKey> order = lookupOrder(keys);
    bool all = true;
    for (const MaterialShaderKey& key : order)
        all = all && map.find(key) != map.end();
    if (!benchCheck(state, all, "a key is not in the map"))
        return;
    for (auto _ : state) {
        for (const MaterialShaderKey& key : order) {
            auto found = map.find(key);
            // Reads the mapped pointer as well as comparing the iterator, so the node's value is
            // loaded, as a caller that wants the shader would need.
            benchmark::DoNotOptimize(found != map.end() ? found->second : nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
}
BENCHMARK(BM_StdMapFind);
} // namespace
