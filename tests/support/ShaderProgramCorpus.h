#pragma once

// A few whole shading-language programs (two stage functions each) of the kinds the engine
// compiles: loose uniforms, a predefined constant buffer, a texture with a helper function,
// branches and a loop, macros; and one without a fragment stage. The seeds of the compile
// fuzz target, the shader caches of the cache target and the compile benchmark use them.
// Header only.

#include "base/render/ConstantBufferLayout.h"
#include "base/render/IShaderProgramSource.h"

#include <string>
#include <utility>
#include <vector>

namespace test
{
struct ShaderProgramText
{
    const char* name;
    std::string source;
    bool compiles;
};

inline std::string shaderProgram(const std::string& globals, const std::string& vertexBody,
                                 const std::string& fragmentBody)
{
    return "struct VS_INPUT { float4 position : BX_ATTR_POSITION; float2 uv : BX_ATTR_TEXCOORD0; };\n"
           "struct VS_OUTPUT { float4 position : BX_OUT_POSITION; float2 uv : TEXCOORD0; };\n" +
           globals + "VS_OUTPUT main_vp(VS_INPUT In) {\n    VS_OUTPUT Out;\n    " + vertexBody +
           "\n    return Out;\n}\nvoid main_fp(VS_OUTPUT In) {\n    " + fragmentBody + "\n}\n";
}

inline const std::vector<ShaderProgramText>& shaderProgramCorpus()
{
    static const std::vector<ShaderProgramText> corpus = {
        {"uniforms.cg",
         shaderProgram("uniform float4x4 mvp;\nuniform float4 tint;\n",
                       "Out.position = mul(In.position, mvp); Out.uv = In.uv;", "setColorOutput(0, tint * In.uv.x);"),
         true},
        {"predefined.cg",
         shaderProgram("uniform float4x4 viewProj : ViewConstants;\nuniform float4 lights[4] : ViewConstants;\n",
                       "Out.position = mul(In.position, viewProj); Out.uv = lights[2].xy;",
                       "setColorOutput(0, float4(In.uv, 0.0, 1.0));"),
         true},
        {"texture.cg",
         shaderProgram("uniform sampler2D baseMap;\nfloat4 shade(float2 uv) { return tex2D(baseMap, uv); }\n",
                       "Out.position = In.position; Out.uv = In.uv;",
                       "float4 c = shade(In.uv);\n    if (c.w < 0.5) { c = c * 2.0; }\n"
                       "    for (int i = 0; i < 2; i++) { c = c + 0.25; }\n    setColorOutput(0, c);"),
         true},
        {"macros.cg",
         "#define SCALE(x) ((x) * 2.0)\n#if 1\n" +
             shaderProgram("", "Out.position = SCALE(In.position); Out.uv = In.uv;",
                           "setColorOutput(0, float4(SCALE(In.uv), 0.0, 1.0));") +
             "#endif\n",
         true},
        {"no_fragment.cg",
         "struct VS_INPUT { float4 position : BX_ATTR_POSITION; };\n"
         "struct VS_OUTPUT { float4 position : BX_OUT_POSITION; };\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.position = In.position; return Out; }\n",
         false},
    };
    return corpus;
}

// The predefined layout the corpus's "ViewConstants" uniforms match.
inline ConstantBufferLayoutMap shaderCorpusLayouts()
{
    ConstantBufferLayout view("ViewConstants");
    view.addEntry("viewProj", 4, 4, 0);
    view.addEntry("cameraPos", 0, 4, 0);
    view.addEntry("lights", 0, 4, 4);
    view.finalize();
    return ConstantBufferLayoutMap{{"ViewConstants", view}};
}
} // namespace test
