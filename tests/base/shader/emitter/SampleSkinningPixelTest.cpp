// The sample's skinning function (sample/shared/shader/functions_vs.cg) run on Mesa's llvmpipe
// through the GLSL target, over bones written the way BxShape::computeSkinningMatrices writes
// them (one dual quaternion a bone: the rotation from getQuaternionFromMatrix, then
// toDualQuaternion with the translation). The skinned point must be where the bones' skin
// matrices put it in the engine's row-vector convention (p x M).

#include "base/math/MathUtilRotation.h"
#include "tests/support/GlslPixelRunner.h"
#include "tests/support/ShaderEmitHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// skinPosition out of the sample's file, with its single-weight branch chosen.
std::string skinFunction(bool singleWeight)
{
    // The shader is read from the source tree while the test runs, so an edit to it is tested
    // without copying it here. If the file can't be opened, the loop reads nothing and the
    // function returns an empty text.
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/functions_vs.cg");
    std::string text, line;
    bool inside = false, skipping = false;
    while (std::getline(in, line)) {
        // The signature has to start in the first column, with this return type and spacing. Lines
        // before it are ignored, so the rest of the shader file never reaches the test program.
        if (line.rfind("float4 skinPosition(", 0) == 0)
            inside = true;
        if (!inside)
            continue;
        // The directive itself is dropped. With singleWeight true the lines down to the next
        // #endif are dropped too, as if the macro were defined. There is no handling of #else or
        // of nested conditionals, so the function must keep to flat #ifndef and #endif pairs.
        if (line.rfind("#ifndef SKINNING_SINGLE_WEIGHT", 0) == 0) {
            skipping = singleWeight;
            continue;
        }
        if (line.rfind("#endif", 0) == 0) {
            skipping = false;
            continue;
        }
        if (!skipping)
            text += line + "\n";
        // A brace alone in the first column closes the function; inner braces are indented and
        // don't match. The test comes after the append, so the closing brace is part of the text.
        if (line == "}")
            break;
    }
    return text;
}

struct Bone
{
    Vector3 euler;
    Vector3 translation;
    bool negated; // the same rotation as -q: blending must not cancel it
};

Matrix44 skinMatrix(const Bone& b)
{
    Matrix44 m;
    MathUtil::buildRotationMatrix(m, b.euler);
    // A point is rotated first and then moved by this translation.
    m.setTranslation(b.translation);
    return m;
}

struct SkinCase
{
    const char* name;
    bool singleWeight;
    Bone bones[4];
    // The weights of each case add up to 1, so the expected point is a true weighted average of
    // the moved points.
    float weights[4];
};

const SkinCase Cases[] = {
    {"one bone", true, {{{0.3f, -0.7f, 1.1f}, {1, 2, 3}, false}, {}, {}, {}}, {1, 0, 0, 0}},
    // Equal rotations blend their translations linearly.
    {"four bones of one rotation",
     false,
     {{{0.4f, 0.2f, -0.9f}, {1, 0, 0}, false},
      {{0.4f, 0.2f, -0.9f}, {0, 4, 0}, false},
      {{0.4f, 0.2f, -0.9f}, {0, 0, -8}, false},
      {{0.4f, 0.2f, -0.9f}, {2, 2, 2}, false}},
     {0.5f, 0.25f, 0.125f, 0.125f}},
    {"one transform written with both signs",
     false,
     {{{-1.2f, 0.5f, 2.0f}, {3, -1, 0.5f}, false}, {{-1.2f, 0.5f, 2.0f}, {3, -1, 0.5f}, true}, {}, {}},
     {0.5f, 0.5f, 0, 0}},
};

// The three coordinates differ in size and none is zero, so a swapped or dropped axis changes the
// result.
const float Position[3] = {0.5f, -1.0f, 2.0f};

std::string program(const SkinCase& c)
{
    std::ostringstream bones;
    // Nine significant digits are enough to bring a float back unchanged from its decimal text.
    bones.precision(9);
    // Four bones take two entries each: bone i has its real part at 2 * i and its dual part at 2 *
    // i + 1, both written w first.
    bones << "static const float4 skinningMatrices[8] = {";
    for (int i = 0; i < 4; ++i) {
        const Matrix44 m = skinMatrix(c.bones[i]);
        Quaternion q;
        MathUtil::getQuaternionFromMatrix(q, m);
        DualQuaternion dq;
        MathUtil::toDualQuaternion(q, m.getTranslation(), dq);
        // Both parts must change sign together, which leaves the transform as it was; flipping
        // just one would reverse the translation. With weights of 0.5 and 0.5, a blend that
        // ignored the sign would add q and -q to zero.
        const float s = c.bones[i].negated ? -1.0f : 1.0f;
        bones << (i > 0 ? ", " : "") << "float4(" << s * dq.real.w << ", " << s * dq.real.x << ", " << s * dq.real.y
              << ", " << s * dq.real.z << "), float4(" << s * dq.dual.w << ", " << s * dq.dual.x << ", "
              << s * dq.dual.y << ", " << s * dq.dual.z << ")";
    }
    bones << "};\n";
    std::ostringstream call;
    call.precision(9);
    // The varying k arrives as (1, 2, 3, 4), and taking 1 from each component gives the bone
    // indices 0 to 3. The indices therefore come from the vertex stage and are not literals in the
    // call.
    call << "skinPosition(float3(" << Position[0] << ", " << Position[1] << ", " << Position[2] << "), float4("
         << c.weights[0] << ", " << c.weights[1] << ", " << c.weights[2] << ", " << c.weights[3]
         << "), k - float4(1.0, 1.0, 1.0, 1.0))";
    return "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; };\n"
           "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float4 k : TEXCOORDn; };\n" +
           bones.str() + skinFunction(c.singleWeight) +
           "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos;"
           " Out.k = float4(1.0, 2.0, 3.0, 4.0); return Out; }\n"
           "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { float4 k = In.k; return " +
           call.str() + "; }\n";
}

TEST(SampleSkinningPixelTest, BlendedDualQuaternionsPlaceThePointAsTheSkinMatricesDo)
{
    test::GlslPixelRunner runner;
    // A runner that can't start fails the test; it does not skip it.
    ASSERT_TRUE(runner.ok()) << runner.why();
    const float clear[4] = {0, 0, 0, 0};
    for (const SkinCase& c : Cases) {
        SCOPED_TRACE(c.name);
        Vector3 expected(0, 0, 0);
        for (int i = 0; i < 4; ++i) {
            // This path uses the matrices alone, with no quaternion, so it is an independent
            // answer for the shader to meet.
            const Vector3 moved = skinMatrix(c.bones[i]).transformPoint(Vector3(Position[0], Position[1], Position[2]));
            expected = expected + moved * c.weights[i];
        }
        test::EmitHarness h;
        const std::string source = program(c);
        const test::EmittedProgram out = h.emit(source, SHADER_TARGET_GLSL);
        ASSERT_TRUE(out.ok) << out.why << "\n" << source;
        std::vector<float> pixels;
        ASSERT_TRUE(runner.render(out.vertex, out.fragment, clear, pixels)) << runner.why();
        ASSERT_GE(pixels.size(), 4u);
        // The fourth channel expects skinPosition to return a point with w equal to 1.
        const float want[4] = {expected.x, expected.y, expected.z, 1.0f};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(pixels[static_cast<size_t>(i)], want[i], 1e-4f) << "channel " << i << "\n" << out.fragment;
    }
}
} // namespace
