/*
 * Pairs each small shader function with a C++ lambda that works out the same answer, so that a
 * test can run the generated code and compare results. The table is built on the first call of
 * fixtures() and shared as a constant afterwards. Arguments and answers pass through the twin as
 * floats whatever types the shader function uses. Source and twin state the same calculation
 * twice, so a change to one has to be made in the other.
 */
#pragma once

// Small shading-language functions with hand-written C++ twins: what the generated code
// must compute, for the code generator and the passes that rewrite its output.

#include <functional>
#include <vector>

namespace codegen_fixtures
{
// The table fills this by position, so the order of the members is part of how the rows are
// written.
struct Fixture
{
    const char* name;   // the function to run
    const char* source; // the whole program
    // False when the function takes int parameters. Such rows need whole-number inputs: the twin
    // of "nested" compares the floats without truncating them, so 0.5 would count as above zero
    // there but become 0 as an int.
    bool floatArguments;
    // The twin, over two arguments; the answer as a float.
    std::function<float(float, float)> twin;
};

inline const std::vector<Fixture>& fixtures()
{
    // A static local in an inline function is one object for the whole program, so test files that
    // include this share a single table.
    static const std::vector<Fixture> all = {
        {"loopSum",
         "int loopSum(int n, int m) { int s = 0; for (int i = 0; i < n; i++) { if (i == 2) continue;"
         " if (i > m + 3) break; s += i; } return s; }",
         false,
         [](float fn, float fm) {
             // For n = 6 and m = 1 the sum takes 0, 1, 3 and 4, skips 2 and breaks at 5, giving 8.
             // The continue must still reach i++, or the loop would hang at 2.
             int n = int(fn), m = int(fm), s = 0;
             for (int i = 0; i < n; i++) {
                 if (i == 2)
                     continue;
                 if (i > m + 3)
                     break;
                 s += i;
             }
             return float(s);
         }},
        {"early",
         "int early(int a, int b) { if (a > b) return a - b; if (a == b) return 0; return b * 2; }", false,
         [](float fa, float fb) {
             // Three ways out of one function: (5, 2) gives 3, (4, 4) gives 0 and (2, 5) gives 10.
             int a = int(fa), b = int(fb);
             if (a > b)
                 return float(a - b);
             if (a == b)
                 return 0.0f;
             return float(b * 2);
         }},
        {"nested",
         "int nested(int a, int b) { int r = 0; if (a > 0) { if (b > 0) r = 1; else r = 2; }"
         " else { if (b > 0) r = 3; else r = 4; } return r; }",
         false, [](float a, float b) { return a > 0 ? (b > 0 ? 1.0f : 2.0f) : (b > 0 ? 3.0f : 4.0f); }},
        {"useSplit",
         "void split(int v, out int lo, inout int acc) { lo = v - (v / 4) * 4; acc = acc + v; }\n"
         "int useSplit(int v, int a) { int lo; split(v, lo, a); return lo * 100 + a; }",
         false,
         [](float fv, float fa) {
             // The out and inout results must be copied back before the return reads them: v = 7
             // and a = 10 give lo = 3 and a = 17, so 317.
             int v = int(fv), a = int(fa);
             int lo = v - (v / 4) * 4;
             a = a + v;
             return float(lo * 100 + a);
         }},
        {"swz",
         "float swz(float a, float b) { float4 v = float4(a, b, 0.0, 1.0); v.zx = float2(b, a + 1.0);"
         " v.y = v.w * 3.0; return v.x + v.y * 10.0 + v.z * 100.0; }",
         true,
         [](float a, float b) {
             // For a = 2 and b = 5 the vector ends as (3, 3, 5, 1) and the answer is 3 + 30 + 500
             // = 533. The weights 1, 10 and 100 make a swapped component show.
             float v[4] = {a, b, 0.0f, 1.0f};
             // The swizzle .zx takes its values in written order: the first goes to z, the second
             // to x.
             v[2] = b;
             v[0] = a + 1.0f;
             v[1] = v[3] * 3.0f;
             return v[0] + v[1] * 10.0f + v[2] * 100.0f;
         }},
        {"vsel",
         "float vsel(float a, float b) { float4 v = float4(a, b, a, b); float4 w = float4(b, a, 0.0, 0.0);"
         " float4 r = (v > w) ? v : w; return r.x + r.y * 2.0 + r.z * 3.0 + r.w * 4.0; }",
         true,
         [](float a, float b) {
             // The choice is made per component, not once for the vector: a = 1 and b = 2 give r =
             // (2, 2, 1, 2) and 2 + 4 + 3 + 8 = 17.
             const float v[4] = {a, b, a, b}, w[4] = {b, a, 0.0f, 0.0f};
             float r[4];
             for (int i = 0; i < 4; ++i)
                 r[i] = v[i] > w[i] ? v[i] : w[i];
             return r[0] + r[1] * 2.0f + r[2] * 3.0f + r[3] * 4.0f;
         }},
        {"loops",
         "int loops(int n, int k) { int s = 0; int i = 0; do { s += i; i++; } while (i < n);"
         " while (s > 20 + k) s -= 7; return s; }",
         false,
         [](float fn, float fk) {
             // The do body runs once even for n = 0. For n = 8 and k = 0 the first loop gives 28,
             // and the second takes off 7 twice, since 21 is still above 20, leaving 14.
             int n = int(fn), k = int(fk), s = 0, i = 0;
             do {
                 s += i;
                 i++;
             } while (i < n);
             while (s > 20 + k)
                 s -= 7;
             return float(s);
         }},
        {"member",
         "void setOne(out float x) { x = 1.0; }\n"
         "float member(float a, float b) { float4 v = float4(a, b, a, b); setOne(v.z); return v.x + v.z * 5.0 + v.y; }",
         true, [](float a, float b) { return a + 5.0f + b; }},
        {"twoLoops",
         "int twoLoops(int n, int m) { int s = 0; for (int i = 0; i < n; i++) s += i; int j = 0;"
         " while (j < m) { j++; s += 2; } if (s > 5) s = s * 3; return s + j; }",
         false,
         [](float fn, float fm) {
             // For n = 3 and m = 2 the first loop gives 3, the second raises it to 7, the tripling
             // makes 21 and j adds 2: 23. With m = 0 the sum stays at 3 and is not tripled.
             int n = int(fn), m = int(fm), s = 0;
             for (int i = 0; i < n; i++)
                 s += i;
             int j = 0;
             while (j < m) {
                 j++;
                 s += 2;
             }
             if (s > 5)
                 s = s * 3;
             return float(s + j);
         }},
        {"mswz",
         "float mswz(float a, float b) { float3x3 m = float3x3(a, b, 1.0, 2.0, a + b, 3.0, b * 2.0, 4.0, a - 1.0);"
         " float2 d = m._m01_m12; m._m20_m02 = float2(b + 5.0, a * 3.0); m._22 = d.y + 0.5;"
         " float3 r = m[2]; return d.x + d.y * 10.0 + m._m20 * 100.0 + m._13 * 1000.0 + m._m11 * 3.0 + r.z * 7.0; }",
         true,
         [](float a, float b) {
             // For a = 1 and b = 2 the terms are 2 + 30 + 700 + 3000 + 10.5 + 0 = 3742.5.
             float m[3][3] = {{a, b, 1.0f}, {2.0f, a + b, 3.0f}, {b * 2.0f, 4.0f, a - 1.0f}};
             const float d[2] = {m[0][1], m[1][2]};
             m[2][0] = b + 5.0f;
             m[0][2] = a * 3.0f;
             // The shader writes this cell as _22, counted from one, and reads it as _m11, counted
             // from zero. Likewise _13 and _m02 are the same cell.
             m[1][1] = d[1] + 0.5f;
             const float* r = m[2];
             return d[0] + d[1] * 10.0f + m[2][0] * 100.0f + m[0][2] * 1000.0f + m[1][1] * 3.0f + r[2] * 7.0f;
         }},
    };
    return all;
}
} // namespace codegen_fixtures
