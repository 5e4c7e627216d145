#pragma once

// Programs shaped as outside input may be shaped to make the shader compiler slow: deep
// nesting, huge names, long call chains. Each is a whole program (main_vp and main_fp) and
// compiles; its fragment colour is the value noted beside the generator.

#include <string>

namespace test
{
inline std::string stressProgram(const std::string& helpers, const std::string& fragmentBody)
{
    return "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; };\n"
           "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float4 k : TEXCOORD0; };\n" +
           helpers +
           "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos; Out.k = In.pos; return Out; }\n"
           "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 {\n" +
           fragmentBody + "}\n";
}

// depth ifs, each inside the one before, each testing the interpolant: s counts those taken.
inline std::string deepIfProgram(int depth)
{
    std::string body = "float s = 0.0;\n";
    for (int i = 0; i < depth; ++i)
        body += "if (In.k.x > " + std::to_string(i) + ".0) { s = s + In.k.y;\n";
    body.append(size_t(depth), '}');
    body += "\nreturn float4(s, 0.0, 0.0, 1.0);\n";
    return stressProgram("", body);
}

// depth loops of two iterations each, nested: 2^depth bodies if unrolled in full.
inline std::string deepLoopProgram(int depth)
{
    std::string body = "float s = 0.0;\n";
    for (int i = 0; i < depth; ++i)
        body += "for (int i" + std::to_string(i) + " = 0; i" + std::to_string(i) + " < 2; i" + std::to_string(i) +
                "++)\n";
    body += "{ s = s + In.k.x; }\nreturn float4(s, 0.0, 0.0, 1.0);\n";
    return stressProgram("", body);
}

// A local whose name is length letters, written, read and returned.
inline std::string longIdentifierProgram(size_t length)
{
    const std::string name(length, 'v');
    std::string body = "float4 ";
    body.append(name).append(" = In.k * 2.0;\n").append(name).append(".x = ").append(name);
    body.append(".y + 1.0;\nreturn ").append(name).append(";\n");
    return stressProgram("", body);
}

// count functions, each calling the one before and adding one to its result.
inline std::string callChainProgram(int count)
{
    std::string helpers = "float f0(float x) { return x; }\n";
    for (int i = 1; i < count; ++i)
        helpers += "float f" + std::to_string(i) + "(float x) { return f" + std::to_string(i - 1) + "(x) + 1.0; }\n";
    return stressProgram(helpers, "return float4(f" + std::to_string(count - 1) + "(In.k.x), 0.0, 0.0, 1.0);\n");
}
} // namespace test
