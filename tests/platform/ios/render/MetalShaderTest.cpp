#include "base/render/IShaderCompiler.h"
#include "base/render/ShaderTargetDesc.h"
#include "platform/ios/render/MetalProgramObject.h"
#include "platform/ios/render/MetalShaderCreator.h"
#include "tests/platform/ios/render/MetalDrawFixture.h"
#include "tests/support/LogCapture.h"

#include <string>
#include <vector>

namespace
{
using test::asBlob;
using test::makeBlob;
using test::MetalDeviceTest;

// Holds one function of each kind, so the name of the function taken shows how the stage byte
// chose it. The fragment function comes first and the kernel last, which tells a search by stage
// apart from simply taking the first or last function.
const char* const TwoStages = R"(
// A fragment function first: a vertex blob must still find its vertex function.
fragment float4 shade(float4 position [[position]], constant float4& tint [[buffer(5)]]) { return tint; }
vertex float4 place(uint id [[vertex_id]], constant float4* points [[buffer(4)]]) { return points[id]; }
kernel void work(device float* data [[buffer(0)]]) { data[0] = 1.0; }
)";

// The cast is unchecked, so the object must come from the Metal shader creator. The result is null
// when the blob gave no function, which the failure tests rely on.
std::shared_ptr<mtl::Function> functionOf(const IShaderObject& object)
{
    return static_cast<const MetalShaderCreator::MetalShaderObject&>(object).getFunction();
}

// The values are compared exactly because shader texts depend on them: a define lost from the
// prologue would silently switch off the code it guards.
TEST_F(MetalDeviceTest, ShaderTargetOfTheMetalCompiler)
{
    const ShaderTargetDesc& t = *device->getShaderCompiler()->getTargetDesc();
    EXPECT_EQ(t.kind, 5u);
    EXPECT_EQ((std::vector<uint32_t>{t.maxVertexShaderVersion, t.maxNumVertexShaderParameters,
                                     t.maxFragmentShaderVersion, t.maxNumFragmentShaderParameters}),
              (std::vector<uint32_t>{3, 16384, 3, 16384}));
    EXPECT_STREQ(t.prologue,
                 "#define FLIP_TEXCOORD_Y 1\n#define TRANSFORM_VS_DEPTH_OUTPUT 1\n#define RENDER_DEVICE_METAL 1\n");
    EXPECT_STREQ(t.extraCapabilities, "");
}

// One text is compiled for three stage bytes, and each time the chosen function, the single macro
// and the math option are checked. Only stage 0 compiles without fast math; stage 7 stands for any
// unknown stage and gets the fragment options.
TEST_F(MetalDeviceTest, ShadersTakeTheirStagesFunctionAndCompileWithTheStagesOptions)
{
    IShaderCreator& creator = *device->getShaderCreator();
    struct Case
    {
        uint8_t stage;
        const char* function;
        const char* macro;
        bool fastMath;
    };
    const Case cases[] = {
        {0, "place", "BX_VERTEX_SHADER", false},
        {1, "shade", "BX_FRAGMENT_SHADER", true},
        {7, "work", "BX_FRAGMENT_SHADER", true}, // other stages take the last function
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> blob = makeBlob(c.stage, TwoStages);
        std::unique_ptr<IShaderObject> shader = creator.createShader(asBlob(blob));
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(functionOf(*shader), nullptr) << int(c.stage);
        EXPECT_EQ(functionOf(*shader)->name(), c.function);
        const mtl::CompileOptions options = mtl::standin::lastCompileOptions();
        ASSERT_EQ(options.preprocessorMacros.size(), 1u);
        EXPECT_EQ(options.preprocessorMacros[0], (std::pair<std::string, std::string>{c.macro, "1"}));
        EXPECT_EQ(options.fastMathEnabled, c.fastMath);
        EXPECT_EQ(options.languageVersion, mtl::LanguageVersion::Version2_0);
        EXPECT_EQ(mtl::standin::lastLibrarySource(),
                  std::string("#include <metal_stdlib>\nusing namespace metal;\n") + TwoStages);
    }

    // Library bytes are loaded, never compiled from text.
    const std::vector<uint8_t> library =
        mtl::standin::makeLibraryData(std::string("#include <metal_stdlib>\nusing namespace metal;\n") + TwoStages);
    // Stage 0, then 1 to mark library data; the raw library bytes follow without a terminating
    // zero.
    std::vector<uint8_t> precompiled{0, 1};
    precompiled.insert(precompiled.end(), library.begin(), library.end());
    // Clears the source left by the cases above; otherwise the check for an empty source below
    // would see their text.
    mtl::standin::reset();
    std::unique_ptr<IShaderObject> loaded = creator.createShader(asBlob(precompiled));
    ASSERT_NE(functionOf(*loaded), nullptr);
    EXPECT_EQ(functionOf(*loaded)->name(), "place");
    EXPECT_TRUE(mtl::standin::lastLibrarySource().empty());
}

// A bad blob still yields a shader object, never a null pointer, so callers have to look at the
// function. The cases run from a blob too short for its two leading bytes to text that compiles
// but lacks the wanted stage.
TEST_F(MetalDeviceTest, BrokenBlobsGiveObjectsWithoutFunctionAndALogLine)
{
    IShaderCreator& creator = *device->getShaderCreator();
    const std::string text = "vertex float4 v() { return float4(0); }";
    // The two leading bytes are valid and the text is well formed; only the zero that must end it
    // is left out.
    std::vector<uint8_t> noZero{0, 0};
    noZero.insert(noZero.end(), text.begin(), text.end());
    std::vector<uint8_t> one{0};
    std::vector<uint8_t> badLibrary{1, 1, 'x', 'y', 'z'};
    std::vector<uint8_t> broken = makeBlob(0, "vertex float4 v() { return float4(0);");
    // This compiles, so nothing is logged, yet stage 0 finds no vertex function and the function
    // stays null.
    std::vector<uint8_t> fragmentOnly = makeBlob(0, "fragment float4 f() { return float4(0); }");
    struct Case
    {
        const char* what;
        ShaderBlob blob;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"empty", ShaderBlob{}, {"Error during shader creation: the blob holds no shader\n"}},
        {"one byte", asBlob(one), {"Error during shader creation: the blob holds no shader\n"}},
        {"no terminating zero", asBlob(noZero),
         {"Error during shader creation: the shader text has no terminating zero\n"}},
        {"not a library", asBlob(badLibrary), {"Error during shader creation: Invalid library file\n"}},
        {"unbalanced text", asBlob(broken),
         {"Error during shader compilation: program_source:3: error: expected '}'\n"}},
        {"no function of the stage", asBlob(fragmentOnly), {}},
    };
    for (const Case& c : cases) {
        // A capture made anew for each case keeps one case's errors out of the next comparison.
        test::LogCapture log;
        std::unique_ptr<IShaderObject> shader = creator.createShader(c.blob);
        ASSERT_NE(shader, nullptr) << c.what;
        EXPECT_EQ(functionOf(*shader), nullptr) << c.what;
        EXPECT_EQ(log.errors, c.errors) << c.what;
    }

    // A compile error prints the code first, then the error.
    test::LogCapture log;
    mtl::standin::failNextLibrary("injected: use of undeclared identifier");
    std::vector<uint8_t> good = makeBlob(0, text);
    EXPECT_EQ(functionOf(*creator.createShader(asBlob(good))), nullptr);
    // The printed code is the blob's own text, without the two lines the creator puts in front of
    // it.
    EXPECT_EQ(log.infos, std::vector<std::string>{text});
    EXPECT_EQ(log.errors,
              std::vector<std::string>{"Error during shader compilation: injected: use of undeclared identifier\n"});
}

// Links several pairs from three shader objects and compares ids, buffer masks and texture
// bindings. The same pair of functions gives the same id; a new pair gets the next number.
TEST_F(MetalDeviceTest, ProgramsReflectTheirStagesAndShareIdsByFunctions)
{
    IShaderCreator& creator = *device->getShaderCreator();
    std::vector<uint8_t> vsBlob = makeBlob(0, test::DrawShaderText);
    std::vector<uint8_t> fsBlob = makeBlob(1, test::DrawShaderText);
    std::vector<uint8_t> otherBlob = makeBlob(1, TwoStages);
    std::unique_ptr<IShaderObject> vs = creator.createShader(asBlob(vsBlob));
    std::unique_ptr<IShaderObject> fs = creator.createShader(asBlob(fsBlob));
    std::unique_ptr<IShaderObject> other = creator.createShader(asBlob(otherBlob));
    auto link = [&](IShaderObject* v, IShaderObject* f) {
        ShaderProgramDesc desc;
        desc.vertexShader = v;
        desc.fragmentShader = f;
        return creator.createProgram(desc);
    };
    std::unique_ptr<IProgramObject> first = link(vs.get(), fs.get());
    std::unique_ptr<IProgramObject> second = link(vs.get(), fs.get());
    std::unique_ptr<IProgramObject> third = link(vs.get(), other.get());
    const auto& p = static_cast<const MetalProgramObject&>(*first);
    EXPECT_EQ(p.getId(), static_cast<const MetalProgramObject&>(*second).getId());
    EXPECT_EQ(static_cast<const MetalProgramObject&>(*third).getId(), p.getId() + 1);

    // Buffer 6 is declared but never read; buffer 5 is read by the fragment stage alone.
    EXPECT_EQ(p.getVertexBufferMask(), 1u << 4);
    EXPECT_EQ(p.getFragmentBufferMask(), 1u << 5);
    EXPECT_FALSE(p.usesBuffer(5, true));
    EXPECT_TRUE(p.usesBuffer(5, false));
    // 36 modulo 32 is 4, the buffer the vertex stage reads.
    EXPECT_TRUE(p.usesBuffer(36, true)); // index modulo 32
    ASSERT_EQ(p.getNumTextures(), 1u);
    EXPECT_STREQ(p.getTextureName(0), "diffuse");
    // The arguments are texture index and stage. A stage that does not use the texture, a stage
    // past the two known ones and an index past the last texture all give -1.
    EXPECT_EQ(p.getTextureBinding(0, 1), 0);
    EXPECT_EQ(p.getTextureBinding(0, 0), -1);
    EXPECT_EQ(p.getTextureBinding(0, 2), -1);
    EXPECT_EQ(p.getTextureBinding(1, 1), -1);
    EXPECT_EQ(p.getTextureName(1), nullptr);

    // A pair whose functions were freed keeps its id: new functions never take it over.
    for (int round = 0; round < 3; ++round) {
        // The shader and its program die at the end of each round, so a later function may land at
        // a freed address. Were ids looked up by address alone, such a round could repeat an old
        // id.
        std::vector<uint8_t> blob = makeBlob(0, test::DrawShaderText);
        std::unique_ptr<IShaderObject> fresh = creator.createShader(asBlob(blob));
        std::unique_ptr<IProgramObject> linked = link(fresh.get(), fs.get());
        // The base id went to the first pair and the next one to the third program, so the rounds
        // must get +2, +3 and +4.
        EXPECT_EQ(static_cast<const MetalProgramObject&>(*linked).getId(), p.getId() + 2 + round);
    }

    // Reflection failing leaves the program empty but usable.
    test::LogCapture log;
    // Without a vertex function no pipeline can be built for reflection. The program is still
    // returned, but even the fragment stage's texture goes unreported.
    std::unique_ptr<IProgramObject> empty = link(nullptr, fs.get());
    EXPECT_EQ(empty->getNumTextures(), 0u);
    EXPECT_EQ(log.errors, std::vector<std::string>{"MetalProgramObject: Failed to create temp pipeline state: No "
                                                   "vertex function was set\n"});
}
} // namespace
