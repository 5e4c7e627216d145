// Loading a large scene file (files, materials, text meshes, a deep tree and user
// attributes) against expat reading the same file in the same chunks with empty handlers:
// the difference is what the element table and the handlers cost.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The file's counts of files, materials, meshes and nodes all grow with the scale.
std::string sceneText(int scale)
{
    std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<u3M version=\"1.6\" name=\"bench\">\n<Files>\n";
    char line[512];
    for (int i = 1; i <= 2000 * scale; ++i) {
        snprintf(line, sizeof(line), "  <File fileId=\"%d\" filename=\"textures/ground/texture%04d.dds\"/>\n", i, i);
        t += line;
    }
    t += "</Files>\n<Materials>\n";
    for (int i = 1; i <= 300 * scale; ++i) {
        snprintf(line, sizeof(line),
                 "  <Material name=\"mat%d\" materialId=\"%d\" diffuseColor=\"0.5 0.5 0.5 1\" "
                 "specularColor=\"0.2 1 0\">\n    <Texture fileId=\"%d\"/>\n  </Material>\n",
                 i, i, i);
        t += line;
    }
    t += "</Materials>\n<Shapes>\n";
    for (int m = 1; m <= 40 * scale; ++m) {
        snprintf(line, sizeof(line),
                 "  <IndexedTriangleSet name=\"mesh%d\" shapeId=\"%d\">\n    <Vertices count=\"400\" normal=\"true\" "
                 "uv0=\"true\">\n",
                 m, m);
        t += line;
        for (int v = 0; v < 400; ++v) {
            snprintf(line, sizeof(line), "      <v p=\"%d.25 %d.5 -%d.125\" n=\"0 1 0\" t0=\"0.%03d 0.%03d\"/>\n", v, m,
                     v, v, 999 - v);
            t += line;
        }
        t += "    </Vertices>\n    <Triangles count=\"398\">\n";
        for (int f = 0; f < 398; ++f) {
            snprintf(line, sizeof(line), "      <t vi=\"%d %d %d\"/>\n", f, f + 1, f + 2);
            t += line;
        }
        t += "    </Triangles>\n    <Subsets count=\"1\">\n      <Subset firstVertex=\"0\" numVertices=\"400\" "
             "firstIndex=\"0\" numIndices=\"1194\"/>\n    </Subsets>\n  </IndexedTriangleSet>\n";
    }
    t += "</Shapes>\n<Scene>\n";
    int nodeId = 0;
    for (int g = 0; g < 200 * scale; ++g) {
        snprintf(line, sizeof(line), "  <TransformGroup name=\"group%d\" translation=\"%d 0 %d\" nodeId=\"%d\">\n", g, g,
                 -g, ++nodeId);
        t += line;
        for (int c = 0; c < 50; ++c) {
            snprintf(line, sizeof(line),
                     "    <TransformGroup name=\"node%d_%d\" translation=\"%d.5 1.25 -3\" rotation=\"0 %d 90\" "
                     "scale=\"1 1 1\" clipDistance=\"300\" nodeId=\"%d\"/>\n",
                     g, c, c, c * 7, ++nodeId);
            t += line;
        }
        t += "  </TransformGroup>\n";
    }
    t += "</Scene>\n<UserAttributes>\n";
    for (int n = 1; n <= nodeId; n += 10) {
        snprintf(line, sizeof(line),
                 "  <UserAttribute nodeId=\"%d\"><Attribute name=\"weight\" type=\"float\" value=\"%d.5\"/>"
                 "</UserAttribute>\n",
                 n, n);
        t += line;
    }
    return t + "</UserAttributes>\n</u3M>\n";
}

// The scene written once to a temporary file, reachable through the file manager.
struct SceneFile
{
    explicit SceneFile(int scale)
    {
        char pattern[] = "/tmp/engine-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return;
        const std::string text = sceneText(scale);
        size = text.size();
        if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
            path = pattern;
        close(fd);
        static const bool loaderAdded = [] {
            FileManager::getInstance().addLoader(new NativeFileLoader("", "", 50));
            return true;
        }();
        (void)loaderAdded;
    }
    ~SceneFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string path;
    size_t size = 0;
};

const SceneFile& sceneFile(int scale = 1)
{
    static std::map<int, std::unique_ptr<SceneFile>> files;
    std::unique_ptr<SceneFile>& file = files[scale];
    if (!file)
        file = std::make_unique<SceneFile>(scale);
    return *file;
}

// A load takes about 40 ms: half a second a repetition makes each side's repetition a dozen
// loads, so that one preempted load does not make a median.
constexpr double PairMinTime = 0.5;

void loadScene(benchmark::State& state, const SceneFile& file)
{
    if (file.path.empty()) {
        state.SkipWithError("no scene file");
        return;
    }
    for (auto _ : state) {
        bool external = false;
        std::unique_ptr<TransformGroup> root(
            U3MLoad::loadBlocking(file.path.c_str(), false, false, false, external, false));
        benchmark::DoNotOptimize(root.get());
        if (!root) {
            state.SkipWithError("load failed");
            return;
        }
        // Deleting the tree is not part of the load, and the expat baseline builds none.
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

void BM_U3MLoadBlocking(benchmark::State& state)
{
    loadScene(state, sceneFile());
}
BENCHMARK(BM_U3MLoadBlocking)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);

// The same kind of file at a scale and twice it.
void BM_U3MLoadGrowth(benchmark::State& state)
{
    loadScene(state, sceneFile(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_U3MLoadGrowth)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void XMLCALL emptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL emptyEnd(void*, const XML_Char*) {}

// The baseline: the same file in the loader's 512 KB chunks through expat alone.
void BM_RawExpatEmptyHandlers(benchmark::State& state)
{
    const SceneFile& file = sceneFile();
    std::vector<char> buffer(U3MLoad::ReadChunkSize);
    for (auto _ : state) {
        FILE* f = fopen(file.path.c_str(), "rb");
        if (f == nullptr) {
            state.SkipWithError("no scene file");
            return;
        }
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, &emptyStart, &emptyEnd);
        bool last = false;
        while (!last) {
            const size_t count = fread(buffer.data(), 1, buffer.size(), f);
            last = count < buffer.size();
            if (XML_Parse(parser, buffer.data(), static_cast<int>(count), last ? 1 : 0) == XML_STATUS_ERROR)
                break;
        }
        XML_ParserFree(parser);
        fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}
BENCHMARK(BM_RawExpatEmptyHandlers)->Unit(benchmark::kMillisecond)->MinTime(PairMinTime);
} // namespace
