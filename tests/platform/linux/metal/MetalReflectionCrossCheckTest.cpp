// The stand-in's reflection of real Metal text: GLSL fixtures go through glslangValidator and
// spirv-cross --msl, and what the stand-in finds must equal what spirv-cross --reflect lists.

#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Stage
{
    // The extension matters: glslangValidator picks the shader stage from .vert or .frag.
    const char* file;
    const char* source;
    mtl::FunctionType type;
};

// The order is relied on, as the test indexes by stage. Bindings and locations have gaps on
// purpose of the comparison: the vertex stage should give buffers 4 and 7, texture and sampler 0,
// and attributes 0, 3 and 5, so an index counted up from zero would show.
const Stage Stages[] = {
    {"lit.vert", R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 3) in vec4 color;
layout(location = 5) in vec2 uv;
layout(set = 0, binding = 4) uniform Transform { mat4 worldViewProj; } transform;
layout(set = 0, binding = 7) uniform Skin { vec4 offset; } skin;
layout(set = 0, binding = 0) uniform sampler2D heightMap;
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vUv;
void main()
{
    vec4 p = vec4(position, 1.0) + skin.offset + textureLod(heightMap, uv, 0.0);
    gl_Position = transform.worldViewProj * p;
    vColor = color;
    vUv = uv;
}
)",
     mtl::FunctionType::Vertex},
    {"lit.frag", R"(#version 450
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUv;
layout(set = 0, binding = 5) uniform Material { vec4 tint; } material;
layout(set = 0, binding = 1) uniform sampler2D diffuseMap;
layout(set = 0, binding = 2) uniform sampler2D detailMap;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = texture(diffuseMap, vUv) * texture(detailMap, vUv * 4.0) * vColor * material.tint;
}
)",
     mtl::FunctionType::Fragment},
};

// "buffer 4", "texture 1 diffuseMap", "sampler 1", "attribute 3" for every resource listed.
const char* const FlattenReflection = R"(
import json, sys
r = json.load(open(sys.argv[1]))
stage = sys.argv[2]
for u in r.get("ubos", []):
    print("buffer %d" % u["binding"])
for t in r.get("textures", []):
    print("texture %d %s" % (t["binding"], t["name"]))
    print("sampler %d" % t["binding"])
if stage == "vert":
    for i in r.get("inputs", []):
        print("attribute %d" % i["location"])
)";

TEST(MetalReflectionCrossCheckTest, StandInReflectionOfSpirvCrossMetalEqualsItsReflection)
{
    for (const char* tool : {"glslangValidator", "spirv-cross"})
        if (!test::haveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    mtl::standin::reset();
    std::shared_ptr<mtl::Device> device = mtl::createSystemDefaultDevice();
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("flatten.py"), FlattenReflection));

    // Kept past the loop, since the pipeline needs both functions at once.
    std::shared_ptr<mtl::Function> functions[2];
    std::vector<std::string> stageLines[2];
    for (int s = 0; s < 2; ++s) {
        const Stage& stage = Stages[s];
        const std::string glsl = dir.file(stage.file);
        const std::string spv = glsl + ".spv";
        ASSERT_TRUE(test::writeFile(glsl, stage.source));
        int code = -1;
        const std::string compileLog = test::runCommand("glslangValidator -V '" + glsl + "' -o '" + spv + "'", &code);
        ASSERT_EQ(code, 0) << compileLog;
        // The option keeps the GLSL binding numbers as Metal indices. Without it spirv-cross
        // numbers resources itself, and the indices need not match the bindings in the JSON.
        const std::string msl = test::runCommand("spirv-cross '" + spv + "' --msl --msl-decoration-binding", &code);
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(test::writeFile(dir.file(stage.file) + ".json",
                                    test::runCommand("spirv-cross '" + spv + "' --reflect", &code)));
        ASSERT_EQ(code, 0);
        const std::string flat = test::runCommand(test::python() + " '" + dir.file("flatten.py") + "' '" +
                                                      dir.file(stage.file) + ".json' " +
                                                      (s == 0 ? "vert" : "frag"),
                                                  &code);
        ASSERT_EQ(code, 0) << flat;
        size_t start = 0;
        // Only text ended by a newline is kept, which print guarantees: "buffer 4\nbuffer 7\n"
        // gives pieces at 0 and 9, then the search from 18 finds nothing.
        for (size_t end; (end = flat.find('\n', start)) != std::string::npos; start = end + 1)
            stageLines[s].push_back(flat.substr(start, end - start));
        // Two empty lists would compare equal, so an empty listing must fail here.
        ASSERT_FALSE(stageLines[s].empty());

        std::string error;
        std::shared_ptr<mtl::Library> library = device->newLibraryWithSource(msl, mtl::CompileOptions(), &error);
        ASSERT_NE(library, nullptr) << error << "\n" << msl;
        // spirv-cross renames the entry point, as Metal does not allow a function called main.
        ASSERT_EQ(library->functionNames(), std::vector<std::string>{"main0"});
        functions[s] = library->newFunction("main0");
        EXPECT_EQ(functions[s]->functionType(), stage.type);
    }

    mtl::RenderPipelineDescriptor d;
    d.vertexFunction = functions[0];
    d.fragmentFunction = functions[1];
    mtl::VertexDescriptor layout;
    // Nothing is drawn, so one format serves every attribute the function declares. Layout 0 stays
    // clear of the uniform buffers at 4 and 7.
    for (const mtl::VertexAttribute& a : functions[0]->vertexAttributes())
        layout.attributes[a.attributeIndex].format = mtl::VertexFormat::Float4;
    layout.layouts[0].stride = 16;
    // The descriptor holds a pointer, so layout must live until the pipeline is created.
    d.vertexDescriptor = &layout;
    d.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    mtl::RenderPipelineReflection reflection;
    std::string error;
    ASSERT_NE(device->newRenderPipelineState(d, &reflection, &error), nullptr) << error;

    const std::vector<mtl::Argument>* arguments[2] = {&reflection.vertexArguments, &reflection.fragmentArguments};
    for (int s = 0; s < 2; ++s) {
        std::vector<std::string> found;
        for (const mtl::Argument& a : *arguments[s]) {
            EXPECT_TRUE(a.active) << a.name; // every resource of the fixtures is read
            // Only textures are compared by name. One GLSL sampler2D becomes two Metal arguments,
            // so diffuseMap gives both "texture 1 diffuseMap" and "sampler 1".
            if (a.type == mtl::ArgumentType::Buffer)
                found.push_back("buffer " + std::to_string(a.index));
            else if (a.type == mtl::ArgumentType::Texture)
                found.push_back("texture " + std::to_string(a.index) + " " + a.name);
            else
                found.push_back("sampler " + std::to_string(a.index));
        }
        // Attributes come from the function itself, not from the pipeline's argument list.
        if (s == 0) {
            for (const mtl::VertexAttribute& a : functions[0]->vertexAttributes()) {
                EXPECT_TRUE(a.active) << a.name;
                found.push_back("attribute " + std::to_string(a.attributeIndex));
            }
        }
        // The two sides list resources in their own order. Sorting removes that difference, while
        // a missing or doubled line still fails.
        std::sort(found.begin(), found.end());
        std::sort(stageLines[s].begin(), stageLines[s].end());
        EXPECT_EQ(found, stageLines[s]) << Stages[s].file;
    }
    mtl::standin::reset();
}
} // namespace
