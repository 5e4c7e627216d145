/*
 * Checks the instructions generated for small shader sources by looking at their printed form.
 * Most tests compile a source in a harness and search the text for expected parts in order, with
 * exact counts where a surplus or absent instruction matters. The error tests split the run
 * instead: they parse, change the checked tree or the symbol table, and then generate while the
 * log is captured. Table-driven cases each build their own harness, so what one case damages does
 * not reach the next.
 */
#include "base/shader/ir/IRType.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
// The instruction lines of the printed sections that hold every part, in order.
bool hasLinesInOrder(const std::string& text, const std::vector<std::string>& lines, std::string& why)
{
    // Each match uses up its line, so two expected parts cannot be met by one line, and a repeated
    // part needs two lines. Other lines may stand between the matches.
    std::istringstream in(text);
    std::string line;
    size_t next = 0;
    // The count is tested first, so reading stops at the last match and an empty list succeeds at
    // once.
    while (next < lines.size() && std::getline(in, line))
        if (line.find(lines[next]) != std::string::npos)
            ++next;
    if (next == lines.size())
        return true;
    // Names the first part not found after the earlier ones; it may well occur further up in the
    // text, in the wrong order. On success why is left as it was.
    why = "missing \"" + lines[next] + "\"";
    return false;
}

// Counts plain substrings and moves on by one character, so overlapping matches count separately:
// "aa" occurs twice in "aaa". A short part also matches inside longer words.
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(CreateIR, SimpleFunctionGivesExactSection)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile("int f(int a) { return a + 3; }")) << h.infoLog();
    // The whole text is compared here, so this test also pins the column widths, the indentation
    // and the blank line that closes a section. The other tests look just for parts of lines.
    EXPECT_EQ(h.text("f"), "SECTION0 [IRS_SEQUENCE]\n"
                           "    INPUT       R1{int a}\n"
                           "    MOV         R2(int),#3\n"
                           "    ADDi        R3(int),R1{int a},R2(int)\n"
                           "    MOV         R0{int $rv},R3(int)\n"
                           "    RETURN      (),R0{int $rv}\n"
                           "\n");
    IRProgram* program = h.program("f");
    ASSERT_NE(program, nullptr);
    // The registry files the function under its name with the parameter types, and the harness
    // finds the same object by the plain name.
    EXPECT_EQ(h.registry.findProgram("f$i$"), program);
    // The return value is itself a parameter, an output placed ahead of the declared ones. That is
    // why it has R0 and a has R1 in the text above.
    ASSERT_EQ(program->getParameters().size(), 2u);
    EXPECT_EQ(program->getParameters()[0].name, "$rv");
    EXPECT_EQ(program->getParameters()[0].qualifier, uint32_t(QualOut));
    EXPECT_EQ(program->getParameters()[1].name, "a");
    EXPECT_EQ(program->getParameters()[1].qualifier, uint32_t(QualIn));
}

TEST(CreateIR, ReturnOfPlainSymbolOrConstantKeepsItsValue)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile("int f(int a) { return a; }\nint g() { return 3; }\n")) << h.infoLog();
    std::string why;
    // A returned parameter is copied straight into the return register, while the constant in g
    // first gets a register of its own.
    EXPECT_TRUE(hasLinesInOrder(h.text("f"), {"MOV         R0{int $rv},R1{int a}", "RETURN"}, why)) << why;
    EXPECT_TRUE(hasLinesInOrder(h.text("g"), {"MOV         R1(int),#3", "MOV         R0{int $rv},R1(int)",
                                              "RETURN      (),R0{int $rv}"},
                                why))
        << why;
}

struct EdgeCase
{
    const char* what;
    const char* source;
    const char* function;
    std::vector<std::string> lines; // in order
    // Exact numbers of occurrences over everything printed for the function, nested sections
    // included. Zero asserts that a part does not occur; an empty list checks no counts.
    std::vector<std::pair<std::string, size_t>> counts;
};

TEST(CreateIR, EdgeCasesGiveTheirInstructions)
{
    // A section started by SLOOP or SCOND is printed after the section that starts it, so the
    // expected lines list the rest of the outer section before the inner body. Counts take in the
    // code around the feature: the three MOVs of the chained assignment are its two stores and the
    // copy into the return value. In the discard case the part made of a line break and four
    // spaces counts instruction lines, one each for INPUT, CLIP and RETURN.
    const EdgeCase cases[] = {
        {"chained assignment stores the same register twice",
         "int f(int x, int y, int z) { x = y = z; return x; }", "f",
         {"MOV         R2{int y},R3{int z}", "MOV         R1{int x},R3{int z}"}, {{"MOV", 3}}},
        {"swizzle write into an indexed local is one INSERT",
         "float4 f(float2 v, int i) { float4 a[3]; a[i].zx = v; return a[i]; }", "f",
         {"ZEROINIT    R3{float4[3] a}", "INSERT      R3{float4[3] a},R1{float2 v},R3{float4[3] a},R2{int i},#<zx>"},
         {{"INSERT", 1}}},
        {"swizzle write into a global is one STORE", "float4 g;\nvoid f(float2 v) { g.zx = v; }", "f",
         {"GLOBALREF   R1(float4&),g", "STORE       (),R0{float2 v},R1(float4&),#<zx>"}, {{"STORE", 1}}},
        {"post-increment as a statement and as a value",
         "int f(int i) { int j; i++; j = i++; return j; }", "f",
         {"MOV         R3(int),R1{int i}", "ADDi        R1{int i},R1{int i},#1", "MOV         R4(int),R1{int i}",
          "ADDi        R1{int i},R1{int i},#1", "MOV         R2{int j},R4(int)"},
         {}},
        {"if without else", "int f(int a) { if (a > 0) a = 1; return a; }", "f",
         {"MOV         R5{bool $condp},R3(bool)", "SCOND       (),SECTION1", "SECTION1 [IRS_COND] P=R5{bool $condp}",
          "EXITCOND"},
         {{"SCOND", 1}, {"[IRS_COND]", 1}}},
        {"if and else predicates", "int f(int a) { if (a > 0) a = 1; else a = 2; return a; }", "f",
         {"SCOND       (),SECTION1", "SCOND       (),SECTION2", "SECTION1 [IRS_COND] P=R",
          "SECTION2 [IRS_COND] P=!R"},
         {{"SCOND", 2}}},
        {"condition predicate without branches", "int f(int a) { if (a > 0) {} return a; }", "f",
         {"CMPGTi      R3(bool)", "MOV         R4{bool $condp},R3(bool)"}, {{"SCOND", 0}}},
        {"no short-circuit", "bool g(bool b) { return b; }\nbool f(bool a, bool b) { return a || g(b); }", "f",
         {"FNCALL      R3(bool),g,R2{bool b}", "ORb         R4(bool),R1{bool a},R3(bool)"}, {}},
        {"loop without condition and break",
         "int f(int n) { int s = 0; for (;;) { s += 1; if (s > n) break; } return s; }", "f",
         {"MOV         R4{bool $loopp},#true", "SLOOP       (),SECTION1", "SECTION1 [IRS_LOOP] P=R4{bool $loopp}",
          "SCOND", "SRELOOP", "SECTION2 [IRS_COND]", "MOV         R4{bool $loopp},#false", "SRELOOP"},
         {{"ANDb", 0}}},
        {"do-while body runs before the condition",
         "int f(int n) { int s = 0; do { s += 2; } while (s < n); return s; }", "f",
         {"MOV         R4{bool $loopp},#true", "SLOOP       (),SECTION1", "SECTION1 [IRS_LOOP]",
          "ADDi        R2{int s},R2{int s}", "CMPLTi", "ANDb        R4{bool $loopp},R4{bool $loopp}", "SRELOOP"},
         {{"CMPLTi", 1}}},
        {"nested loops restore the outer state",
         "int f(int n) { int s = 0; for (int i = 0; i < n; i++) { for (int j = 0; j < i; j++) { s += j; } s += i; }"
         " return s; }",
         "f",
         {"SECTION1 [IRS_LOOP] P=R6{bool $loopp}", "SLOOP       (),SECTION2", "ADDi        R2{int s},R2{int s},R4{int i}",
          "ADDi        R4{int i},R4{int i},#1", "ANDb        R6{bool $loopp},R6{bool $loopp}", "SRELOOP",
          "SECTION2 [IRS_LOOP] P=R12{bool $loopp}", "ANDb        R12{bool $loopp},R12{bool $loopp}", "SRELOOP"},
         {}},
        {"return in a loop",
         "int f(int n) { for (int i = 0; i < n; i++) { if (i == 3) return i; } return 0; }", "f",
         {"SLOOP", "RETURN      (),R0{int $rv}", "[IRS_LOOP]", "[IRS_COND]", "MOV         R0{int $rv},R2{int i}",
          "RETURN      (),R0{int $rv}"},
         {{"RETURN", 2}}},
        {"vector member as out and inout arguments",
         "void o(out float x) { x = 1.0; }\nvoid io(inout float x) { x = x + 1.0; }\n"
         "float f(float4 v) { o(v.y); io(v.x); return v.x + v.y; }",
         "f",
         {"FNCALL      R2(float),o", "INSERT      R1{float4 v},R2(float),R1{float4 v},#1",
          "EXTRACT     R3(float),R1{float4 v},#0", "FNCALL      R3(float),io,R3(float)",
          "INSERT      R1{float4 v},R3(float),R1{float4 v},#0"},
         {}},
        {"matrix swizzles select cells by row and column, both spellings",
         "float2 f(float3x3 m, float2 v) { m._m20_m02 = v; m._23 = v.x; return m._m01_m12; }", "f",
         {"INSERT      R1{float3x3 m},R2{float2 v},R1{float3x3 m},#<_20_02>", "R1{float3x3 m},#<_12>",
          "EXTRACT     R4(float2),R1{float3x3 m},#<_01_12>"},
         {}},
        {"inout parameter is input and result", "void io(inout float x) { x = x + 1.0; }", "io",
         {"INPUT       R0{float x}", "RETURN      (),R0{float x}"}, {}},
        {"min is its own opcode", "float f(float a, float b) { return min(a, b); }", "f",
         {"MIN         R3(float),R1{float a},R2{float b}"}, {{"FNCALL", 0}}},
        {"texture built-in calls its symbol", "sampler2D s;\nfloat4 f(float2 uv) { return tex2D(s, uv); }", "f",
         {"GLOBALREF   R3(sampler2D&),s", "LOAD        R4(sampler2D),R3(sampler2D&)",
          "FNCALL      R2(float4),tex2D,R4(sampler2D),R1{float2 uv}"},
         {}},
        {"kill is a clip that always fails", "void f() { discard; }", "f",
         {"INPUT       ()", "CLIP        (),#-1.000000f", "RETURN      ()"}, {{"\n    ", 3}}},
        {"a returned fragment colour goes to its output",
         "float4 main_fp(float4 c) : BX_OUT_COLOR2 { return c * 2.0; }", "main_fp",
         {"INPUT       R1{float4 c}", "SETCOLOROUTPUT(),#2,R0{float4 $rv}", "RETURN      ()"}, {{"RETURN", 1}}},
        {"another function keeps its return value",
         "float4 shade(float4 c) : BX_OUT_COLOR0 { return c; }", "shade", {"RETURN      (),R0{float4 $rv}"},
         {{"SETCOLOROUTPUT", 0}}},
        {"initialised globals start each function that reads them",
         "static float c = 5.0;\nstatic const float t[2] = {1.0, 2.0};\nfloat f() { return c + t[1]; }", "f",
         {"MOV         R1{float c},", "CONSTRUCT   R4(float[2])", "MOV         R3{float[2] t},R4(float[2])",
          "ADDf        R8(float),R1{float c},R7(float)"},
         {}},
        {"eight indices are still one value",
         "float4 f(float4 v) { return v.xyzw.xyzw.xyzw.xyzw.xyzw.xyzw.xyzw.xyzw; }", "f",
         {"EXTRACT     R2(float4),R1{float4 v},#<xyzw>,#<xyzw>,#<xyzw>,#<xyzw>,#<xyzw>,#<xyzw>,#<xyzw>,#<xyzw>"}, {}},
    };
    for (const EdgeCase& c : cases) {
        // All cases fail on the same source lines, so the trace is what names the case in a
        // failure message.
        SCOPED_TRACE(c.what);
        test::CodegenHarness h;
        // ASSERT leaves the whole test, so a source that does not compile also keeps the later
        // cases from running. The EXPECTs below let them go on.
        ASSERT_TRUE(h.compile(c.source)) << h.infoLog();
        const std::string text = h.text(c.function);
        std::string why;
        EXPECT_TRUE(hasLinesInOrder(text, c.lines, why)) << why << "\n" << text;
        // Runs even when the ordered search failed, so one run shows both kinds of mismatch.
        for (const auto& [part, count] : c.counts)
            EXPECT_EQ(countOf(text, part), count) << part << "\n" << text;
    }
}

TEST(CreateIR, TextureCallMarksItsBuiltIn)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile("sampler2D s;\nfloat4 f(float2 uv) { return min(tex2D(s, uv), 1.0); }")) << h.infoLog();
    // Goes through all the codes, not just the two in use, so a mark set by mistake fails too. min
    // is marked as well, although it becomes an opcode of its own and not a call.
    for (uint32_t code = 0; code < CreateIR::UsedBuiltinCount; ++code)
        EXPECT_EQ(h.usedBuiltins[code], code == OpTex2D || code == OpMin ? 1 : 0) << code;
}

TEST(CreateIR, ConstantBufferMemberIsReadThroughItsBuffer)
{
    test::CodegenHarness h;
    // Parses without generating, because the uniform has to be moved before any instruction is
    // made from it.
    ASSERT_TRUE(h.parse("uniform float4 tint;\nfloat4 f() { return tint; }")) << h.infoLog();
    // The driver moves basic uniforms into constant buffers, out of the symbol table.
    IRStructType* buffer = h.registry.findOrAddConstantBuffer("cbMain");
    IRStructMember member;
    member.name = "tint";
    member.type = h.registry.vectorType(BasicFloat, 4);
    buffer->members.push_back(member);
    // With the symbol gone, the name can be resolved only through the buffer's member. Left in
    // place, it would still be found as an ordinary global.
    h.symbols().getLevel(2).remove("tint");
    // Must follow both steps, adding the member and removing the symbol, since the expected LOAD
    // names the buffer and its member.
    h.generateAll();
    std::string why;
    EXPECT_TRUE(hasLinesInOrder(h.text("f"), {"GLOBALREF   R1(cbMain&),cbMain", "LOAD        R2(float4),R1(cbMain&),tint"}, why))
        << why << "\n"
        << h.text("f");
}

// Errors the parser never lets through are made by changing a checked tree.
TEST(CreateIR, ErrorsAreLoggedAndFailOnlyTheirFunction)
{
    struct Case
    {
        const char* what;
        const char* source;
        // Runs between parsing and generation. A plain function pointer is enough because the
        // lambdas capture nothing and reach the tree through the harness. It does nothing where
        // the source alone brings on the error.
        void (*damage)(test::CodegenHarness&);
        const char* message;
    };
    // The ninth index is the first one refused; the table of edge cases above has eight and
    // expects them to work. The break and continue cases turn the function's return statement into
    // the other kind of jump, so that it stands outside any loop.
    const Case cases[] = {
        {"ninth index", "float4 f(float4 v) { return v.xyzw.xyzw.xyzw.xyzw.xyzw.xyzw.xyzw.xyzw.xyzw; }",
         [](test::CodegenHarness&) {},
         "Code generation error: dereference chain is too deep - break into shorter segments\n"},
        {"break outside a loop", "void f(int a) { return; }",
         [](test::CodegenHarness& h) { h.statement("f", 0)->toBranch()->flowOp = OpBreak; },
         "Code generation error: break statement in invalid place\n"},
        {"continue outside a loop", "void f(int a) { return; }",
         [](test::CodegenHarness& h) { h.statement("f", 0)->toBranch()->flowOp = OpContinue; },
         "Code generation error: continue statement in invalid place\n"},
        {"?: as a location", "void f(bool c, float a, float b) { a = c ? a : b; }",
         [](test::CodegenHarness& h) {
             // The source assigns the conditional to a, which is valid. Swapping the two sides
             // puts the conditional where the location to write belongs.
             AST_BinaryNode* assignment = h.statement("f", 0)->toBinary();
             std::swap(assignment->left, assignment->right);
         },
         "Code generation error: ?: used in lvalue position\n"},
        {"unknown variable", "float4 tint;\nfloat4 f() { return tint; }",
         [](test::CodegenHarness& h) { h.symbols().getLevel(2).remove("tint"); },
         "Code generation error: Variable 'tint' not found\n"},
        {"unknown callee", "int g(int a) { return a; }\nint f(int a) { return g(a); }",
         [](test::CodegenHarness& h) { h.symbols().getLevel(2).remove("g$i$"); },
         "Code generation error: Function 'g$i$' not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CodegenHarness h;
        // Every source gets a second, sound function appended, which shows whether the error stays
        // within f.
        ASSERT_TRUE(h.parse(std::string(c.source) + "\nint other(int a) { return a * 2; }\n")) << h.infoLog();
        c.damage(h);
        // Capturing starts after parsing and damage, so the first recorded error comes from
        // generation.
        test::LogCapture log;
        h.generateAll();
        // Has to stop the test on an empty list, because the next line reads the first element.
        ASSERT_FALSE(log.errors.empty());
        // Compares the first message alone; later ones caused by the same damage are allowed.
        EXPECT_EQ(log.errors[0], c.message);
        EXPECT_EQ(h.program("f"), nullptr);
        EXPECT_EQ(h.registry.findProgram("f$"), nullptr);
        // The failure of f must not keep the other function from being generated.
        EXPECT_NE(h.program("other"), nullptr);
    }
}

TEST(CreateIR, LongSymbolNameIsLoggedWhole)
{
    // Long enough that a message cut at a modest fixed length would fail the exact comparison
    // below.
    const std::string name(5000, 'q');
    test::CodegenHarness h;
    ASSERT_TRUE(h.parse("float " + name + ";\nfloat f() { return " + name + "; }")) << h.infoLog();
    // The variable is removed after the parse has accepted it, so generation fails on the lookup
    // and has to print the name.
    h.symbols().getLevel(2).remove(name);
    test::LogCapture log;
    h.generateAll();
    // Exactly one error is expected, so a long name split over several messages would fail as
    // well.
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Code generation error: Variable '" + name + "' not found\n");
}
} // namespace

namespace
{
TEST(CreateIR, TooDeepTreeFailsItsFunctionWithoutCrashing)
{
    // Addition groups to the left, so each further term puts the tree one level deeper: about 4000
    // levels for f and 300 for g. The test fixes no exact limit, just that it lies between the
    // two.
    std::string sum = "a";
    for (int i = 0; i < 4000; ++i)
        sum += " + a";
    std::string moderate = "a";
    for (int i = 0; i < 300; ++i)
        moderate += " + a";
    test::CodegenHarness h;
    // The parser has to accept both depths; the limit under test belongs to generation.
    ASSERT_TRUE(h.parse("int f(int a) { return " + sum + "; }\nint g(int a) { return " + moderate + "; }"))
        << h.infoLog();
    test::LogCapture log;
    h.generateAll();
    EXPECT_EQ(h.program("f"), nullptr);
    // Shows that an expression of moderate depth still works, and that giving up on f leaves the
    // generator able to go on with g.
    EXPECT_NE(h.program("g"), nullptr);
    // Looks for the message anywhere in the log, so other messages beside it do not fail the test.
    EXPECT_TRUE(log.contains("Code generation error: expression nests too deeply\n"));
}
} // namespace
