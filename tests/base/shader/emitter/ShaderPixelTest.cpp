// Emitted programs run: small fragment programs compiled to the GLSL target and drawn on
// Mesa's llvmpipe, each pixel checked against a value worked out by hand. The vertex stage
// hands the fragment stage k = (1, 2, 3, 4) through an interpolant, so the GPU computes what
// the text says; the same program with k written as a constant goes through the compiler's
// optimiser and constant folder and, run by the evaluator, gives the same colour (or a
// failing clip where the program discards).

#include "tests/support/GlslPixelRunner.h"
#include "tests/support/IREvaluator.h"
#include "tests/support/ShaderEmitHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Mesa keeps a few allocations of its context machinery until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libOSMesa.so\nleak:libLLVM\nleak:libgallium\n";
}

namespace
{
struct PixelCase
{
    const char* name;
    const char* helpers; // defines float4 shade(float4 k)
    float expected[4];
    bool discards;
    bool callsBuiltins = false; // the evaluator stands in for built-in functions only roughly
};

const float Clear[4] = {0.125f, 0.25f, 0.375f, 0.5f};

const PixelCase Cases[] = {
    {"arithmetic", "float4 shade(float4 k) { return float4(k.x + k.y, k.z * k.w - 1.0, k.w / k.y, -k.x); }",
     {3, 11, 2, -1}, false},
    {"swizzles",
     "float4 shade(float4 k) { float4 a = k.wzyx; a.xy = k.yx; float3 z = k.zzy; return float4(a.xy, a.w + 10.0, z.y); }",
     {2, 1, 11, 3}, false},
    {"matrices",
     "float4 shade(float4 k) { float2x2 m = float2x2(k.x, k.y, k.z, k.w);"
     " return float4(mul(float2(1.0, 1.0), m), mul(m, float2(1.0, 0.0))); }",
     {4, 6, 1, 3}, false, true},
    {"loops",
     "float4 shade(float4 k) { float s = 0.0; for (int i = 1; i <= int(k.w); i++) { s = s + float(i) * k.y; }"
     " float t = k.x; while (t < 100.0) { t = t * k.y; if (t > 30.0) break; }"
     " return float4(s, t, 0.0, 1.0); }",
     {20, 32, 0, 1}, false},
    // Unrolled in full these would be 2^14 bodies: past the expansion bound loops stay loops.
    {"fourteen nested loops",
     "float4 shade(float4 k) { float s = 0.0; "
     "for (int a = 0; a < 2; a++) for (int b = 0; b < 2; b++) for (int c = 0; c < 2; c++) for (int d = 0; d < 2; d++) "
     "for (int e = 0; e < 2; e++) for (int f = 0; f < 2; f++) for (int g = 0; g < 2; g++) for (int h = 0; h < 2; h++) "
     "for (int j = 0; j < 2; j++) for (int m = 0; m < 2; m++) for (int n = 0; n < 2; n++) for (int p = 0; p < 2; p++) "
     "for (int q = 0; q < 2; q++) for (int r = 0; r < 2; r++) "
     "{ s = s + k.x; } return float4(s, 0.0, 0.0, 1.0); }",
     {16384, 0, 0, 1}, false},
    {"out parameters",
     "void split(float4 v, out float a, inout float b) { a = v.x + v.y; b = b * v.z; }\n"
     "float4 shade(float4 k) { float a; float b = 5.0; split(k, a, b); return float4(a, b, 0.0, 1.0); }",
     {3, 15, 0, 1}, false},
    {"static arrays and initialised globals",
     "static const float t[4] = {0.5, 1.5, 2.5, 3.5};\nstatic float c = 5.0;\n"
     "float4 shade(float4 k) { return float4(t[int(k.y)], t[3], c, c * k.y); }",
     {2.5f, 3.5f, 5, 10}, false},
    {"discard", "float4 shade(float4 k) { if (k.x > 0.5) discard; return float4(1.0, 1.0, 1.0, 1.0); }",
     {Clear[0], Clear[1], Clear[2], Clear[3]}, true},
    {"discard not taken", "float4 shade(float4 k) { if (k.x > 1.5) discard; return float4(1.0, 2.0, 3.0, 4.0); }",
     {1, 2, 3, 4}, false},
    {"clip of a vector", "float4 shade(float4 k) { clip(float3(k.x, -k.y, k.z)); return float4(1.0, 1.0, 1.0, 1.0); }",
     {Clear[0], Clear[1], Clear[2], Clear[3]}, true},
    {"clip of a vector that passes", "float4 shade(float4 k) { clip(k.xyz); clip(k.zw); return k * 2.0; }",
     {2, 4, 6, 8}, false},
    {"integer operations",
     "float4 shade(float4 k) { int a = int(k.w); int b = (a << 3) | 5; int c = b ^ 6; int d = b % 7;"
     " int e = (b >> 1) & 6; return float4(float(b), float(c), float(d), float(e)); }",
     {37, 35, 2, 2}, false},
};

std::string program(const PixelCase& c, bool folded)
{
    return std::string("struct VS_INPUT { float4 pos : BX_ATTR_POSITION; };\n"
                       "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float4 k : TEXCOORDn; };\n") +
           c.helpers +
           "\nVS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos;"
           " Out.k = float4(1.0, 2.0, 3.0, 4.0); return Out; }\n"
           "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { return shade(" +
           (folded ? "float4(1.0, 2.0, 3.0, 4.0)" : "In.k") + "); }\n";
}

bool near(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(b)); }

TEST(ShaderPixelTest, LlvmpipeDrawsTheHandComputedPixels)
{
    test::GlslPixelRunner runner;
    ASSERT_TRUE(runner.ok()) << runner.why();
    for (const PixelCase& c : Cases) {
        SCOPED_TRACE(c.name);
        test::EmitHarness h;
        const test::EmittedProgram out = h.emit(program(c, false), SHADER_TARGET_GLSL);
        ASSERT_TRUE(out.ok) << out.why;
        std::vector<float> pixels;
        ASSERT_TRUE(runner.render(out.vertex, out.fragment, Clear, pixels)) << runner.why();
        for (int p = 0; p < test::GlslPixelRunner::Size * test::GlslPixelRunner::Size; ++p)
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE(near(pixels[p * 4 + i], c.expected[i]))
                    << "pixel " << p << " channel " << i << ": " << pixels[p * 4 + i] << " for " << c.expected[i]
                    << "\n" << out.fragment;
    }
}

TEST(ShaderPixelTest, TheConstantFolderReachesTheSameValues)
{
    for (const PixelCase& c : Cases) {
        SCOPED_TRACE(c.name);
        test::EmitHarness h;
        const test::EmittedProgram out = h.emit(program(c, true), SHADER_TARGET_GLSL);
        ASSERT_TRUE(out.ok) << out.why;
        if (c.callsBuiltins)
            continue;
        test::IREvaluator evaluator(h.codegen.registry);
        const test::EvalResult run = evaluator.run(*h.fragmentProgram, {});
        ASSERT_TRUE(run.ok) << run.error;
        bool discarded = false;
        for (const test::EvalValue& v : run.clip) {
            std::vector<IRValue> cells;
            v.flatten(cells);
            for (const IRValue& cell : cells)
                discarded = discarded || (cell.kind == IRCK_Float && cell.payload.f < 0.0f);
        }
        EXPECT_EQ(discarded, c.discards);
        if (c.discards)
            continue;
        ASSERT_EQ(run.colour.size(), 2u); // the output index, then the value
        EXPECT_EQ(run.colour[0].asInt(), 0);
        std::vector<IRValue> cells;
        run.colour[1].flatten(cells);
        ASSERT_EQ(cells.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(cells[i].payload.f, c.expected[i])) << i << ": " << cells[i].payload.f;
    }
}
} // namespace

