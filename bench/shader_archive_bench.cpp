// Loading a shader archive of 500 programs (1000 Metal stage texts of 8 KB, LZMA layers)
// and the first lookup of every program id, which undoes each stage's layer, against
// liblzma decoding the same streams out of the same file.
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/render/IShaderCompiler.h"
#include "base/render/IShaderCreator.h"
#include "base/render/NullProgramObject.h"
#include "base/render/NullShaderObject.h"
#include "base/render/RenderUtil.h"
#include "base/shader/ShaderProgramStore.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// One lazily built fixture compiles generated texts through a store, writes them to a temporary
// archive, and walks the written file to note where each single-layer stream lies. Both benchmarks
// then start from that file. The first loads it into a new store and looks up every recorded id,
// and the second feeds the noted streams to liblzma. Each side adds up the decoded bytes, so the
// two are compared on decoding plus one read of the result.
constexpr uint32_t NumPrograms = 500;
constexpr size_t TextSize = 8 * 1024;

// Metal's text blob: stage, 0, the text, its zero.
class MetalTextCompiler : public IShaderCompiler
{
public:
    const ShaderTargetDesc* getTargetDesc() const override
    {
        return RenderUtil::getBuiltInShaderTargetDesc(SHADER_TARGET_NONE);
    }
    bool isAvailable() const override { return true; }
    // Needs a zero-terminated text, since the length comes from strlen. An 8192-byte text gives a
    // blob of 8195 bytes: two leading bytes, the text and its terminator.
    bool compileStage(const ShaderStageDesc& desc, ShaderBlob& blob) override
    {
        const size_t length = std::strlen(desc.text);
        blob.size = uint32_t(length + 3);
        // The buffer leaves with the blob; nothing in this class frees it.
        blob.data = new uint8_t[blob.size];
        blob.data[0] = uint8_t(desc.stage);
        blob.data[1] = 0;
        std::memcpy(blob.data + 2, desc.text, length + 1);
        return true;
    }
    uint32_t getScratchMemoryRequirement() const override { return 0; }
    int32_t getCompilerKind() const override { return 0; }
};

// Touches every blob byte once, as a device compiling the text would read it.
class ReadingCreator : public IShaderCreator
{
public:
    std::unique_ptr<IShaderObject> createShader(const ShaderBlob& blob) override
    {
        // The sum forces a real read of the blob, and the benchmark consumes the total so that the
        // loop can't be dropped.
        for (uint32_t i = 0; i < blob.size; ++i)
            checksum += blob.data[i];
        return std::make_unique<NullShaderObject>();
    }
    std::unique_ptr<IProgramObject> createProgram(const ShaderProgramDesc&) override
    {
        return std::make_unique<NullProgramObject>();
    }
    uint64_t checksum = 0;
};

// A stage text of about 8 KB: lines of a Metal function with varying names and numbers.
std::string stageText(std::mt19937& rng, uint32_t program, uint32_t stage)
{
    static const char* types[] = {"float4", "float3", "half4", "float2", "float"};
    static const char* calls[] = {"normalize", "dot", "mix", "saturate", "fma", "sample"};
    // The program number and stage name make each text differ from the start, even before the
    // random lines.
    std::string text = "#include <metal_stdlib>\nusing namespace metal;\n// program " + std::to_string(program) +
                       (stage == 0 ? " vertex\n" : " fragment\n");
    // The last line may run past the limit, so the resize below cuts it, often in mid-statement.
    // That does no harm here, because MetalTextCompiler copies the text without parsing it.
    while (text.size() < TextSize) {
        text += "    ";
        text += types[rng() % 5];
        text += " r" + std::to_string(rng() % 4096) + " = ";
        text += calls[rng() % 6];
        text += "(in.v" + std::to_string(rng() % 64) + ", u.c" + std::to_string(rng() % 256) + " * " +
                std::to_string(rng() % 1000) + ".0);\n";
    }
    text.resize(TextSize);
    return text;
}

struct Fixture
{
    std::string path;
    // Ids in the order they were linked; the load benchmark looks them up in this order.
    std::vector<std::string> ids;
    // The stage streams within the file: offset of the 5 property bytes, stored size, plain size.
    struct Stream
    {
        size_t offset;
        uint32_t size;
        uint32_t plain;
    };
    // Holds only stages stored with exactly one layer, in file order.
    std::vector<Stream> streams;
    // Stores get this by address, so it lives in the fixture and outlasts the ones the benchmarks
    // make.
    MetalTextCompiler compiler;

    Fixture()
    {
        // Registered by raw pointer and never deleted here, so the pointer stays valid until the
        // process ends.
        static NativeFileLoader* loader = new NativeFileLoader("", "", 10);
        FileManager::getInstance().addLoader(loader);
        char pattern[] = "/tmp/engine-bench-XXXXXX";
        // mkstemp creates the file and fills in the X's. Only the name is needed, so the
        // descriptor is closed at once. On failure path stays empty, which tells the destructor
        // that there is nothing to remove.
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return;
        close(fd);
        path = pattern;

        ReadingCreator creator;
        ShaderProgramStore store(&compiler, &creator);
        store.setKeepBlobs(true);
        // A fixed seed repeats the same number sequence in each run, so timings from different
        // runs cover the same texts.
        std::mt19937 rng(3);
        for (uint32_t p = 0; p < NumPrograms; ++p) {
            const std::string id = "shader_" + std::to_string(p) + ".cg";
            // Both stages draw from one generator, so swapping these two statements would change
            // every text. The strings also have to outlive the stage loop, which passes pointers
            // into them.
            const std::string vertexText = stageText(rng, p, 0);
            const std::string fragmentText = stageText(rng, p, 1);
            IShaderObject* stages[2] = {};
            for (uint32_t s = 0; s < 2; ++s) {
                ShaderStageDesc desc;
                desc.text = s == 0 ? vertexText.c_str() : fragmentText.c_str();
                desc.stage = s;
                // The id goes in as a length and bytes, without its terminator: "shader_0.cg" is
                // 11 bytes. Both stages, the link and the later lookup use the same bytes.
                store.compileStage(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()), desc, stages[s]);
            }
            ShaderProgramDesc desc;
            desc.vertexShader = stages[0];
            desc.fragmentShader = stages[1];
            IProgramObject* program = nullptr;
            uint32_t count = 0;
            const ConstantBufferLayout* layouts = nullptr;
            store.linkProgram(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()), desc, program, count,
                              layouts);
            ids.push_back(id);
        }
        store.writeArchive(path.c_str(), "bench", true, false);
        // Has to follow writeArchive, because it reads the finished file back from path.
        findStreams();
    }
    ~Fixture()
    {
        if (!path.empty())
            unlink(path.c_str());
    }

    std::string readFile() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Walks the tables to the stage blobs (no layout set holds more than its count byte).
    void findStreams()
    {
        const std::string file = readFile();
        const uint8_t* image = reinterpret_cast<const uint8_t*>(file.data());
        const uint32_t headerSize = FileReadUtil::getUInt32LE(image + 8);
        const uint32_t numLayoutSets = FileReadUtil::getUInt32LE(image + 12);
        const uint32_t numStages = FileReadUtil::getUInt32LE(image + 16);
        const uint32_t numPrograms = FileReadUtil::getUInt32LE(image + 20);
        // Stage data starts after the header, the three record tables and the layout sets' data.
        // For 1000 stage and 500 program records and no layout sets, the tables take 32000 + 8000
        // = 40000 bytes.
        size_t data = headerSize + 24 * size_t(numLayoutSets) + 32 * size_t(numStages) + 16 * size_t(numPrograms);
        for (uint32_t i = 0; i < numLayoutSets; ++i) {
            const uint8_t* record = image + headerSize + 24 * i;
            // Skips a layout set's stored bytes and the 5-byte record of each of its layers.
            data += FileReadUtil::getUInt32LE(record) + 5 * FileReadUtil::getUInt32LE(record + 4);
        }
        for (uint32_t i = 0; i < numStages; ++i) {
            const uint8_t* record = image + headerSize + 24 * numLayoutSets + 32 * i;
            const uint32_t stored = FileReadUtil::getUInt32LE(record);
            const uint32_t layers = FileReadUtil::getUInt32LE(record + 4);
            const uint32_t sources = FileReadUtil::getUInt32LE(record + 8);
            const uint32_t names = FileReadUtil::getUInt32LE(record + 28);
            // A layer's 5-byte record follows the stored bytes and holds the plain size from its
            // second byte on. With data at 50000 and 2000 bytes stored, the size is read at 52001.
            if (layers == 1)
                streams.push_back({data, stored, FileReadUtil::getUInt32LE(image + data + stored + 1)});
            // Steps over this stage's variable part even when it was not recorded, or each later
            // offset would be off. 2000 stored bytes, one layer and no sources advance by 2005.
            data += stored + 5 * layers + 16 * sources;
            // Each name has two bytes in front, the second being its length, so a 6-byte name
            // advances by 8.
            for (uint32_t n = 0; n < names; ++n)
                data += 2 + image[data + 1];
        }
    }
};

// Built on the first call, which both benchmarks make before their timed loops, and destroyed at
// exit, which removes the file.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LoadArchiveAndFindEveryProgram(benchmark::State& state)
{
    Fixture& f = fixture();
    uint64_t checksum = 0;
    for (auto _ : state) {
        // A new store for each iteration keeps every lookup a first one. The creator is declared
        // first so that it is destroyed after the store that was given its address.
        ReadingCreator creator;
        ShaderProgramStore store(&f.compiler, &creator);
        if (!store.loadArchive(f.path.c_str(), nullptr, true, false)) {
            state.SkipWithError("the archive did not load");
            break;
        }
        for (const std::string& id : f.ids) {
            IProgramObject* program = nullptr;
            uint32_t count = 0;
            const ConstantBufferLayout* layouts = nullptr;
            uint64_t time = 0;
            if (!store.findProgram(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()), program, count,
                                   layouts, time))
                state.SkipWithError("a program is missing");
        }
        checksum += creator.checksum;
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["stages"] = double(f.streams.size());
}

void BM_LiblzmaDecodeSameStreams(benchmark::State& state)
{
    Fixture& f = fixture();
    uint64_t checksum = 0;
    for (auto _ : state) {
        // Reading the file is timed here too, as loading the archive from disk is on the other
        // side.
        const std::string file = f.readFile();
        const uint8_t* image = reinterpret_cast<const uint8_t*>(file.data());
        for (const Fixture::Stream& stream : f.streams) {
            std::vector<uint8_t> out(stream.plain);
            // LZMA1EXT lets a raw stream end at a known plain size instead of at an end marker.
            // The second entry terminates the filter chain.
            lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
            // Decodes the 5 property bytes into options that liblzma allocates with malloc, as no
            // allocator is given; hence the free below.
            lzma_properties_decode(&filters[0], nullptr, image + stream.offset, 5);
            lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
            options->ext_flags = 0;
            lzma_set_ext_size(*options, stream.plain);
            size_t inPos = 0, outPos = 0;
            // Input starts after the property bytes, so 5 come off the stored size as well.
            const lzma_ret ret = lzma_raw_buffer_decode(filters, nullptr, image + stream.offset + 5, &inPos,
                                                        stream.size - 5, out.data(), &outPos, out.size());
            free(options);
            // A short output counts as a failure too, even when liblzma reports success.
            if (ret != LZMA_OK || outPos != out.size())
                state.SkipWithError("liblzma refused a stream");
            for (uint8_t b : out)
                checksum += b;
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["stages"] = double(f.streams.size());
}

BENCHMARK(BM_LoadArchiveAndFindEveryProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiblzmaDecodeSameStreams)->Unit(benchmark::kMillisecond);
} // namespace
