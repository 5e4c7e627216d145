// A scene file of 20,000 transform groups nested in one chain against the same number as
// siblings of one parent: a loader that walks the ancestors per insert or recurses per
// level makes the chain far slower (quadratic) or crashes; a linear one keeps both close.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
constexpr int NodeCount = 20000;

std::string sceneText(bool chain)
{
    std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<u3M version=\"1.6\" name=\"bench\">\n<Scene>\n";
    t += "<TransformGroup name=\"top\">\n";
    for (int i = 0; i < NodeCount; ++i)
        t += "<TransformGroup name=\"n" + std::to_string(i) + "\" translation=\"1 0 0\"" + (chain ? ">\n" : "/>\n");
    if (chain)
        for (int i = 0; i < NodeCount; ++i)
            t += "</TransformGroup>\n";
    return t + "</TransformGroup>\n</Scene>\n</u3M>\n";
}

// Both scenes written once to temporary files, reachable through the file manager.
struct SceneFiles
{
    SceneFiles()
    {
        chain = write(sceneText(true));
        siblings = write(sceneText(false));
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 50));
    }
    ~SceneFiles()
    {
        for (const std::string& path : {chain, siblings})
            if (!path.empty())
                unlink(path.c_str());
    }
    static std::string write(const std::string& text)
    {
        char pattern[] = "/tmp/engine-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return "";
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok ? pattern : "";
    }
    std::string chain;
    std::string siblings;
};

const SceneFiles& sceneFiles()
{
    static SceneFiles files;
    return files;
}

void loadEach(benchmark::State& state, const std::string& path)
{
    if (path.empty()) {
        state.SkipWithError("no scene file");
        return;
    }
    for (auto _ : state) {
        bool external = false;
        std::unique_ptr<TransformGroup> root(U3MLoad::loadBlocking(path.c_str(), false, false, false, external, false));
        benchmark::DoNotOptimize(root.get());
        if (!root) {
            state.SkipWithError("load failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * NodeCount);
}

void BM_U3MLoadDeepChain(benchmark::State& state) { loadEach(state, sceneFiles().chain); }
BENCHMARK(BM_U3MLoadDeepChain)->Unit(benchmark::kMillisecond);

// The baseline: the same nodes side by side.
void BM_U3MLoadSiblings(benchmark::State& state) { loadEach(state, sceneFiles().siblings); }
BENCHMARK(BM_U3MLoadSiblings)->Unit(benchmark::kMillisecond);
} // namespace
