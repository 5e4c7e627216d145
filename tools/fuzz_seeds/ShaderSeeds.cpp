// Whole shading-language programs for the compile target, and shader caches written by the
// shader manager itself (empty, and holding compiled programs) for the cache target.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/render/ConstantBufferLayout.h"
#include "base/render/NullShaderCompiler.h"
#include "base/render/NullShaderCreator.h"
#include "base/shader/ShaderManager.h"
#include "tests/support/ShaderProgramCorpus.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzzseeds
{
namespace
{
// Drives one real shader manager through two saves of its archive: the first before any program
// exists, the second after the whole program corpus has gone through createProgram. Both files are
// read back from the path the manager reports, so the seeds carry whatever format it currently
// writes and need no hand-made bytes.
void writeCaches(Corpus& corpus)
{
    const std::string profile = corpus.scratchPath("profile") + "/";
    std::filesystem::create_directories(profile);
    // The compiler and creator are declared before the manager because locals are destroyed in
    // reverse order: the objects whose addresses go to init outlive the manager on every path out,
    // including the early return.
    NullShaderCompiler compiler;
    NullShaderCreator creator;
    ShaderManager manager;
    if (!manager.init(&compiler, &creator, nullptr)) {
        corpus.fail("shader manager init");
        return;
    }
    manager.initShaderCache(false, nullptr, profile.c_str(), "1_2_3", "", "");
    // This save has to come before the createProgram loop, and its file has to be read before the
    // next save, or the empty seed would hold programs too.
    manager.writeArchive(false);
    corpus.add("shader_cache_fuzz", "empty.sharc", test::readFile(manager.getArchivePath()));

    const ConstantBufferLayoutMap layouts = test::shaderCorpusLayouts();
    for (const test::ShaderProgramText& text : test::shaderProgramCorpus()) {
        const std::string& source = text.source;
        // Outputs of createProgram, fresh for each program. Nothing here reads them afterwards;
        // the calls are made for what the manager then writes to its archive.
        IProgramObject* program = nullptr;
        uint32_t count = 0;
        const ConstantBufferLayout* stored = nullptr;
        uint32_t attributes = 0;
        // The id is the program name plus ":0", so a program called "abc" gets the five bytes
        // "abc:0". It is passed as a length and raw bytes, and the length leaves out the
        // terminating zero.
        const std::string id = std::string(text.name) + ":0";
        manager.createProgram(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()),
                              uint32_t(source.size()), source.c_str(), layouts, program, count, stored, attributes);
    }
    manager.writeArchive(false);
    corpus.add("shader_cache_fuzz", "programs.sharc", test::readFile(manager.getArchivePath()));
    manager.shutdown();
}

// Constructs the compiler once lost or printed wrongly, and the ones it refuses.
const struct
{
    const char* name;
    // Adjacent literals join into one string, so a line of shader text ends only where \n is
    // written. In globals_structs_semantics.cg, uv.x = 0.5 picks weights[int(1.5)], which is 0.2,
    // and scaling by 5.0 makes ambient 1.0. In nested_loops.cg six loops of two passes each put
    // the single assignment at 2^6 = 64 runs.
    const char* source;
} CompileCases[] = {
    {"returned_colour.cg",
     "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float2 uv : BX_ATTR_TEXCOORD0; };\n"
     "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float2 uv : TEXCOORDn; };\n"
     "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos; Out.uv = In.uv; return Out; }\n"
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { if (In.uv.x > 0.5) discard; clip(float3(In.uv, 1.0));"
     " return float4(In.uv, 0.0, 1.0); }\n"},
    {"globals_structs_semantics.cg",
     "static const float weights[4] = {0.1, 0.2, 0.3, 0.4};\nstatic float scale = 5.0;\n"
     "struct Light { float3 dir; float3 colour; };\nstruct Rig { Light key; float ambient; };\n"
     "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float4 color : BX_ATTR_COLOR0; };\n"
     "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float4 color : TEXCOORD0; float2 uv : TEXCOORD1; };\n"
     "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos; Out.color = In.color; Out.uv = In.pos.xy;"
     " return Out; }\n"
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { Rig r; r.key.dir = float3(In.uv, 1.0);"
     " r.key.colour = In.color.xyz; r.ambient = weights[int(In.uv.x * 3.0)] * scale;"
     " int2 bits = floatBitsToInt(In.uv); float4 sample = float4(r.key.colour * r.key.dir.z + r.ambient,"
     " intBitsToFloat(findLSB(bits.x))); return sample; }\n"},
    {"recursion.cg",
     "float f(float x) { return x > 1.0 ? f(x - 1.0) : x; }\n"
     "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; };\n"
     "VS_OUTPUT main_vp(float4 p : BX_ATTR_POSITION) { VS_OUTPUT Out; Out.pos = p; return Out; }\n"
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { return float4(f(In.pos.x)); }\n"},
    {"local_sampler.cg",
     "sampler2D baseMap;\nstruct VS_OUTPUT { float4 pos : BX_OUT_POSITION; };\n"
     "VS_OUTPUT main_vp(float4 p : BX_ATTR_POSITION) { VS_OUTPUT Out; Out.pos = p; return Out; }\n"
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { sampler2D s = baseMap; return tex2D(s, In.pos.xy); }\n"},
    {"nested_loops.cg",
     "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; };\n"
     "VS_OUTPUT main_vp(float4 p : BX_ATTR_POSITION) { VS_OUTPUT Out; Out.pos = p; return Out; }\n"
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { float s = 0.0;"
     " for (int a = 0; a < 2; a++) for (int b = 0; b < 2; b++) for (int c = 0; c < 2; c++)"
     " for (int d = 0; d < 2; d++) for (int e = 0; e < 2; e++) for (int f = 0; f < 2; f++)"
     " s = s + In.pos.x; return float4(s); }\n"},
};
} // namespace

void writeShaderSeeds(Corpus& corpus)
{
    // The same corpus serves both targets: here as plain source text, in writeCaches as programs
    // inside an archive.
    for (const test::ShaderProgramText& text : test::shaderProgramCorpus())
        corpus.add("shader_compile_fuzz", text.name, text.source);
    // The table's struct has no name, so the element type can only be deduced with auto.
    for (const auto& c : CompileCases)
        corpus.add("shader_compile_fuzz", c.name, c.source);
    // The foliage bending programs as the game ships them.
    for (const char* name : {"foliage_update.cg", "foliage_affectCrops.cg"}) {
        // Binary mode keeps the line endings as they are on disk, so the seed matches the file
        // byte for byte on every platform.
        std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/" + name, std::ios::binary);
        // The stream buffer iterator copies every character, whitespace included, up to the end of
        // the stream, which the empty braces stand for.
        corpus.add("shader_compile_fuzz", name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The caches come last, so a manager that fails to start costs only the cache seeds; the
    // compile seeds have been added by then.
    writeCaches(corpus);
}
} // namespace fuzzseeds
