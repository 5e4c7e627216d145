/*
 * Checks the passes of the IR simplifier by comparing printed IR, return values and logged
 * messages with expected ones. Some tests compile shader source through test::CodegenHarness,
 * others put instructions together with ProgramBuilder so that a pass meets an exact shape. Passes
 * are run singly (folding, control flow, common subexpressions, inlining) or together through
 * IRProgram::optimize. A compiled program goes through toHssa before a single pass is tried on it,
 * while a hand-built section that is given to a pass has its formState set directly. Register
 * numbers are part of the printed text, so the order in which a test creates its registers is part
 * of what it expects.
 */
#include "IROptimiserSupport.h"
#include "IRTestSupport.h"

#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/ir/IRPasses.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace IROp;
using irtest::ProgramBuilder;

namespace
{
// The forms before the simplifier: early returns, predicates, HSSA.
void toHssa(IRProgram& p)
{
    // Names with a dollar sign in the expected texts, such as $rv, $epred and $loopp, appear in no
    // shader source; they belong to registers added on the way to this form. A test that stops
    // after toHssa and one pass therefore still shows them, while fully optimised programs mostly
    // do not.
    p.eliminateEarlyReturns();
    p.getSections().front()->normalize();
    // The state has to be set by hand between the two calls. It does not last: dumps taken after
    // toHssa and foldOnce print IRFS_AssemblerCodeHssa.
    p.formState = IRFS_AssemblerCodeNormalized;
    p.renumberRegs();
}

// Starts at the front section, yet bodies of loops and branches are reached from there: the trip
// count test reads loopCount from a loop's own section after this call.
void foldOnce(IRProgram& p, bool finalFolding = true)
{
    // The table is indexed by register number, so it is sized from the slot count at the moment of
    // the call. Registers a test needs must exist before foldOnce, or they would have no entry.
    std::vector<IRValueInfo> values(p.getRegisters().getSlotCount()), outputs;
    executeConstantFolding(*p.getSections().front(), values, {}, outputs, true, finalFolding);
}

// Gives the header with the form state as well as the sections, for tests that care about what
// happened to nested bodies or which sections are left.
std::string dumpOf(const IRProgram& p)
{
    ChunkedTextBuffer buffer;
    p.dump(buffer);
    std::string out;
    buffer.toString(out);
    return out;
}

// The index is not checked, so it must be below the number of sections. Index 0 is the section the
// tests hand to the passes.
std::string sectionOf(const IRProgram& p, size_t index)
{
    ChunkedTextBuffer buffer;
    p.getSections()[index]->print(buffer);
    std::string out;
    buffer.toString(out);
    return out;
}

// Searches in the program's section order, so with several loops the earliest section wins. The
// pointer stays owned by the program and must not outlive the harness that holds it.
const IRSection* firstLoopBody(const IRProgram& p)
{
    for (const std::unique_ptr<IRSection>& section : p.getSections())
        if (section->kind == IRS_LOOP)
            return section.get();
    // Reached when no loop section exists. The caller has to test for null before reading
    // loopCount.
    return nullptr;
}

// ---- constant folding ----

TEST(IRConstantFolding, TripCountsOfLoops)
{
    struct Case
    {
        const char* name;
        const char* source;
        // Two different values stand for a loop without a usable count, 0 and IRUnknownLoopCount,
        // and they are kept apart here although the inliner leaves the loop in place for both.
        uint32_t loopCount;
    };
    // The cases with fifteen and sixteen rounds pin the edge of what is counted: i < 15 gives 15,
    // but i < 16 gives 0 even though its bound is just as constant. The loop under a parameter's
    // condition has four rounds like the first one, and still ends with IRUnknownLoopCount.
    const Case cases[] = {
        {"four rounds in the body", "float f(float a) { float s = 0.0; for (int i = 0; i < 4; i++) { s += a; } return s; }",
         4},
        {"inside an if", "float f(float a, bool c) { float s = 0.0; if (c) { for (int i = 0; i < 4; i++) { s += a; } } return s; }",
         IRUnknownLoopCount},
        {"sixteen rounds", "float f(float a) { float s = 0.0; for (int i = 0; i < 16; i++) { s += a; } return s; }", 0},
        {"fifteen rounds", "float f(float a) { float s = 0.0; for (int i = 0; i < 15; i++) { s += a; } return s; }", 15},
        {"a bound that is not constant",
         "float f(float a, int n) { float s = 0.0; for (int i = 0; i < n; i++) { s += a; } return s; }", 0},
    };
    for (const Case& c : cases) {
        // A new harness for each source keeps programs and register numbers of one case out of the
        // next.
        test::CodegenHarness h;
        ASSERT_TRUE(h.compile(c.source)) << h.infoLog();
        IRProgram& p = *h.program("f");
        toHssa(p);
        foldOnce(p);
        const IRSection* body = firstLoopBody(p);
        // This is an ASSERT because the next check dereferences body; going on with a null pointer
        // would crash the whole test binary instead of failing one test.
        ASSERT_NE(body, nullptr) << c.name;
        EXPECT_EQ(body->loopCount, c.loopCount) << c.name << "\n" << dumpOf(p);
    }

    // The counted loop's constants reach its body and its condition becomes #true.
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile(cases[0].source));
    IRProgram& p = *h.program("f");
    toHssa(p);
    foldOnce(p);
    // The entry condition is #true because 0 < 4 holds before the first round. The start values
    // 0.0, 0 and #true sit in the first three carried slots, and R0 follows the carried values as
    // an extra, arriving in the body as R21. RELOOP names the condition first and then one next
    // value for each of the seven carried slots. All the loop's results but s are unread after it,
    // so they print as dashes.
    EXPECT_EQ(dumpOf(p), R"(f (f$f$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float a}
    LOOP        (R9{float s},--,--,--,--,--,--), #true,SECTION1, #0.000000f,#0,#true,--,--,--,--, R0{float a}
    COND        R17{float $rv}, #true,SECTION2,NULL, --, R9{float s}
    RETURN      (),R17{float $rv}

SECTION1 [IRS_LOOP] LOOPCOUNT 4

    INPUT       (R18{float s},R19{int i},R20{bool $loopp},--,--,--,--,R21{float a})
    ADDf        R23{float s},R18{float s},R21{float a}
    ADDi        R25{int i},R19{int i},#1
    CMPLTi      R27(bool),R25{int i},#4
    ANDb        R28{bool $loopp},R20{bool $loopp},R27(bool)
    RELOOP      (),R28{bool $loopp},R23{float s},R25{int i},R28{bool $loopp},R19{int i},#4,R27(bool),#true

SECTION2 [IRS_COND]
    INPUT       (--,R29{float s})
    EXITCOND    (),R29{float s}

)");
}

TEST(IRConstantFolding, FactorsOfTheConditionAreTrueInTheThenBranch)
{
    // Under a && b both ifs run: r is 1 + 2.
    test::CodegenHarness h;
    // The inner ifs test the same registers that make up the outer condition. Folding them needs
    // the fact that a true a && b makes a true and b true, which holds inside the then branch and
    // not outside it.
    ASSERT_TRUE(h.compile("float f(bool a, bool b, float x) { float r = x; if (a && b) { if (a) r = 1.0;"
                          " if (b) r = r + 2.0; } return r; }"))
        << h.infoLog();
    IRProgram& p = *h.program("f");
    p.optimize(true);
    // Inside the branch r becomes 1.0 and then 1.0 + 2.0, so the body shrinks to the constant 3.0.
    // With no else, r keeps x, which gives the last operand of the SELECT. The ANDb stays because
    // a and b are still unknown at this point.
    EXPECT_EQ(dumpOf(p), R"(f (f$b$b$f$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{bool a},R1{bool b},R2{float x})
    ANDb        R3(bool),R0{bool a},R1{bool b}
    SELECT      R4{float r},R3(bool),#3.000000f,R2{float x}
    RETURN      (),R4{float r}

)");
}

// With bool results the constants 1 and 0 turn a choice into logic on the condition itself. The
// last case marks the limit: c ? x : true would need a NOT and an OR, two operations in place of
// one, so the SELECT is kept.
TEST(IRConstantFolding, SelectsOfBoolConstantsBecomeCheaperForms)
{
    struct Case
    {
        const char* name;
        int a; // 1 true, 0 false, -1 the register x
        int b;
        const char* rewritten;
    };
    const Case cases[] = {
        {"c ? true : false", 1, 0, "MOV         R2(bool),R0{bool c}"},
        {"c ? false : true", 0, 1, "NOTb        R2(bool),R0{bool c}"},
        {"c ? x : false", -1, 0, "ANDb        R2(bool),R0{bool c},R1{bool x}"},
        {"c ? x : true stays", -1, 1, "SELECT      R2(bool),R0{bool c},R1{bool x},#true"},
    };
    for (const Case& c : cases) {
        ProgramBuilder p;
        const uint32_t cond = p.boolReg("c");
        const uint32_t x = p.boolReg("x");
        // A register without a name prints as its number and type, here R2(bool), which is why the
        // expected texts show no braces around the result.
        const uint32_t d = p.program.addRegister(p.registry.basicType(IRCK_Bool), nullptr);
        IRSection* body = p.section(IRS_SEQUENCE);
        // Maps the case's number to an operand: any negative value picks register x, 1 the
        // constant true and 0 the constant false.
        auto operand = [&](int v) { return v < 0 ? x : p.b(v == 1); };
        body->emit(SELECT, d, cond, operand(c.a), operand(c.b));
        std::vector<IRValueInfo> values(p.program.getRegisters().getSlotCount());
        // No INPUT is emitted here and just one instruction is evaluated, so nothing has entered c
        // and x into the table. Each is registered by hand as an alias of itself, meaning an
        // unknown value that is held in its own register.
        values[cond].alias = static_cast<int32_t>(cond);
        values[x].alias = static_cast<int32_t>(x);
        // The instruction is rewritten in place, so index 0 still names it afterwards and can be
        // printed below.
        body->evaluateInstruction(body->at(0), values, true, true);
        std::string text;
        body->printInstruction(body->at(0), text, nullptr);
        EXPECT_EQ(text, c.rewritten) << c.name;
    }
}

// Inside g alone the answer depends on the caller, so ISCONST has to survive there. Deciding it
// early would bake one caller's answer into a body that other callers share.
TEST(IRConstantFolding, IsConstOfAParameterFoldsOnlyInAStageProgram)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile("bool g(bool a) { return isConst(a); }\n"
                          "float4 main_fp(bool b) : COLOR0 { return g(b) ? float4(1.0, 1.0, 1.0, 1.0)"
                          " : float4(0.0, 0.0, 0.0, 0.0); }"))
        << h.infoLog();
    h.program("main_fp")->optimize(true);
    // b is a parameter of the stage, not a constant, so g(b) yields false and the second value is
    // returned. The constant is one float 0.0 typed as float4, and since b is no longer read its
    // INPUT slot prints as dashes.
    EXPECT_EQ(dumpOf(*h.program("main_fp")), R"(main_fp (main_fp$b$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       --
    RETURN      (),#0.000000f(float4)

)");
    // The callee was optimised for inlining without deciding it.
    EXPECT_EQ(dumpOf(*h.program("g")), R"(g (g$b$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       R0{bool a}
    ISCONST     R1(bool),R0{bool a}
    RETURN      (),R1(bool)

)");
}

// An INSERT takes the new part, the base and the place to write, and yields the base with that
// part replaced. If nothing of the base remains, or the written part is never seen, the operation
// is just a copy.
TEST(IRConstantFolding, InsertsThatReplaceTheWholeValueBecomeMoves)
{
    {
        ProgramBuilder p;
        const uint32_t v = p.reg("v", IRCK_Float, 3);
        const uint32_t w = p.reg("w", IRCK_Float, 3);
        const uint32_t t = p.reg("t", IRCK_Float, 2);
        const uint32_t all = p.reg("all", IRCK_Float, 3);
        const uint32_t part = p.reg("part", IRCK_Float, 3);
        IRSection* body = p.section(IRS_SEQUENCE);
        ProgramBuilder::op(*body, INPUT, {v, w, t}, {});
        // The first swizzle covers all three components of a float3, so no component of the base v
        // is left over. The second covers x and y, so z still comes from the base and the INSERT
        // has to stay.
        const uint32_t xyz = constantOperand(p.program.addConstantValue(IRValue::makeSwizzle(0, 1, 2)));
        const uint32_t xy = constantOperand(p.program.addConstantValue(IRValue::makeSwizzle(0, 1)));
        ProgramBuilder::op(*body, INSERT, {all}, {w, v, xyz});
        ProgramBuilder::op(*body, INSERT, {part}, {t, all, xy});
        body->emitSources(RETURN, part);
        p.program.formState = IRFS_AssemblerCodeHssa;
        foldOnce(p.program);
        // The result all is a plain copy of w, and v loses its last reader, so its INPUT slot
        // turns into dashes. The MOV is kept as a separate instruction and the second INSERT goes
        // on reading R3.
        EXPECT_EQ(p.sectionText(0), R"(SECTION0 [IRS_SEQUENCE]
    INPUT       (--,R1{float3 w},R2{float2 t})
    MOV         R3{float3 all},R1{float3 w}
    INSERT      R4{float3 part},R2{float2 t},R3{float3 all},#<xy>
    RETURN      (),R4{float3 part}

)");
    }
    // A member written again before any read: the first write only copies its base.
    struct Case
    {
        const char* name;
        // When set, an EXTRACT of the same member sits between the two writes and makes the first
        // one visible.
        bool readBetween;
        const char* first;
    };
    const Case cases[] = {
        {"overwritten", false, "MOV         R3{S o},R0{S o}"},
        {"read before the second write", true, "INSERT      R3{S o},R1{float4 v},R0{S o},pos"},
    };
    for (const Case& c : cases) {
        PoolAllocator pool;
        ProgramBuilder p;
        // S has two members so that writing pos never replaces the whole struct. What makes the
        // first write needless is then the second write to the same member, not a full overwrite
        // as in the block above.
        irtest::StructBuilder s(pool, "S");
        s.add("pos", irtest::vector(BasicFloat, 4)).add("other", irtest::vector(BasicFloat, 4));
        const IRType* type = p.registry.typeOf(s.type());
        const uint32_t o = p.program.addRegister(type, "o");
        const uint32_t v = p.reg("v", IRCK_Float, 4);
        const uint32_t w = p.reg("w", IRCK_Float, 4);
        // The successive values of the variable o get registers of their own, each assigned once.
        // They share the name o, so the number is what tells them apart: R0 is the incoming value,
        // R3 the first result and R4 the second.
        const uint32_t o1 = p.program.addRegister(type, "o");
        const uint32_t o2 = p.program.addRegister(type, "o");
        const uint32_t read = p.reg("r", IRCK_Float, 4);
        IRSection* body = p.section(IRS_SEQUENCE);
        ProgramBuilder::op(*body, INPUT, {o, v, w}, {});
        // The chain is o, then o1 with pos = v, then o2 with pos = w. Without a read in between, v
        // cannot reach the result, so o1 may simply be o.
        ProgramBuilder::op(*body, INSERT, {o1}, {v, o, p.name("pos")});
        if (c.readBetween)
            ProgramBuilder::op(*body, EXTRACT, {read}, {o1, p.name("pos")});
        ProgramBuilder::op(*body, INSERT, {o2}, {w, o1, p.name("pos")});
        // The extracted value is returned too; otherwise the EXTRACT would be unread itself and
        // could not keep the first write alive.
        if (c.readBetween)
            body->emitSources(RETURN, o2, read);
        else
            body->emitSources(RETURN, o2);
        p.program.formState = IRFS_AssemblerCodeHssa;
        foldOnce(p.program);
        // Instruction 0 is INPUT, so index 1 is the first write in both variants.
        std::string text;
        body->printInstruction(body->at(1), text, nullptr);
        EXPECT_EQ(text, c.first) << c.name << "\n" << p.sectionText(0);
    }
}

// A value leaving a COND is constant if both exits hand out the same constant, even though the
// condition is unknown. The start value 0.0 does not matter, since both branches overwrite y.
TEST(IRConstantFolding, ValueAfterACondIsTheConstantBothBranchesSet)
{
    struct Case
    {
        const char* elseValue;
        const char* section;
    };
    // With 2.0 on both sides the return value is known and c is no longer needed. With 3.0 the
    // exits differ, so y stays a result of the COND, and so does the later COND on #true that sets
    // $rv: folding here does not remove a branch whose condition is constant, which is the task of
    // foldBranches.
    const Case cases[] = {
        // The COND computes nothing that is read any more and goes.
        {"2.0", R"(SECTION0 [IRS_SEQUENCE]
    INPUT       --
    RETURN      (),#2.000000f

)"},
        {"3.0", R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{bool c}
    COND        (R5{float y},--,--), R0{bool c},SECTION1,SECTION2, #0.000000f,--,--
    COND        R9{float $rv}, #true,SECTION3,NULL, --, R5{float y}
    RETURN      (),R9{float $rv}

)"},
    };
    for (const Case& c : cases) {
        test::CodegenHarness h;
        const std::string source = std::string("float f(bool c) { float y = 0.0; if (c) y = 2.0; else y = ") +
                                   c.elseValue + "; return y; }";
        ASSERT_TRUE(h.compile(source)) << h.infoLog();
        IRProgram& p = *h.program("f");
        toHssa(p);
        foldOnce(p);
        EXPECT_EQ(sectionOf(p, 0), c.section) << c.elseValue << "\n" << dumpOf(p);
    }
}

// A STORE has no result register, so a rule that looks for unread results alone would drop it. Its
// effect goes through the reference and has to be kept.
TEST(IRConstantFolding, UnreadStoresStayAndUnreadArithmeticGoes)
{
    ProgramBuilder p;
    const uint32_t a = p.reg("a");
    const uint32_t b = p.reg("b");
    const uint32_t ref = p.program.addRegister(p.registry.referenceType(p.registry.basicType(IRCK_Float)), "out");
    const uint32_t sum = p.reg("sum");
    IRSection* body = p.section(IRS_SEQUENCE);
    ProgramBuilder::op(*body, INPUT, {a, b, ref}, {});
    ProgramBuilder::op(*body, STORE, {}, {a, ref});
    // Nothing reads sum, so the ADDf goes, and with it the last use of b. That is why the middle
    // INPUT slot is empty in the expected text: one sweep removes both the operation and the input
    // it alone needed.
    body->emit(ADDf, sum, a, b);
    body->emitSources(RETURN, a);
    p.program.formState = IRFS_AssemblerCodeHssa;
    foldOnce(p.program);
    EXPECT_EQ(p.sectionText(0), R"(SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float a},--,R2{float& out})
    STORE       (),R0{float a},R2{float& out}
    RETURN      (),R0{float a}

)");
}

// ---- COND and LOOP simplification ----

TEST(IRControlFlow, ConstantConditionsBecomeTheBranchTaken)
{
    // The same program is built for both values of the condition; the expected section is the text
    // of the outer body after the branch has been merged into it.
    struct Case
    {
        const char* name;
        bool condition;
        const char* section;
    };
    const Case cases[] = {
        {"if (true) { x = y + 1; }", true, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float x},R1{float y})
    MOV         R3{float x},R0{float x}
    MOV         R4{float y},R1{float y}
    ADDf        R5{float x},R4{float y},#1.000000f
    MOV         R2{float x},R5{float x}
    RETURN      (),R2{float x}

)"},
        {"if (false) { x = y + 1; }", false, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float x},R1{float y})
    MOV         R2{float x},R0{float x}
    RETURN      (),R2{float x}

)"},
    };
    for (const Case& c : cases) {
        ProgramBuilder p;
        // Creation order fixes the numbers: x, y and after are R0 to R2, and hx, hy and nx are R3
        // to R5. The expected text shows R3 to R5 again in the outer body, so the branch's
        // instructions are taken over with their own registers and not renumbered.
        const uint32_t x = p.reg("x"), y = p.reg("y"), after = p.reg("x");
        const uint32_t hx = p.reg("x"), hy = p.reg("y"), nx = p.reg("x");
        IRSection* body = p.section(IRS_SEQUENCE);
        IRSection* then = p.section(IRS_COND);
        ProgramBuilder::op(*body, INPUT, {x, y}, {});
        // Operands of a COND are the condition, the then section, the else section and after them
        // the values passed in. With a null section the result takes the passed value in the same
        // position, so with a false condition after becomes x, the first one.
        ProgramBuilder::op(*body, COND, {after}, {p.b(c.condition), p.sec(then), p.sec(nullptr), x, y});
        body->emitSources(RETURN, after);
        // The branch's INPUT lines up with the passed values by position: hx receives x and hy
        // receives y. When the branch is merged these pairs become MOVs, and the operand of
        // EXITCOND becomes the MOV into after. The MOV into R3 is written although nothing reads
        // it; foldBranches leaves it for another pass.
        ProgramBuilder::op(*then, INPUT, {hx, hy}, {});
        then->emit(ADDf, nx, hy, p.f(1.0f));
        then->emitSources(EXITCOND, nx);
        p.program.formState = IRFS_AssemblerCodeHssa;
        EXPECT_TRUE(body->foldBranches(true)) << c.name;
        EXPECT_EQ(p.sectionText(0), c.section) << c.name;
        // The register rules have to hold after the merge as well, which the comparison of texts
        // alone would not show.
        body->checkPass("foldBranches");
    }
}

// z is set in the then branch alone, so its else value is the 5.0 from before the if. Each of the
// two variables that leave the COND gets a SELECT on the same condition, after which the branch
// bodies are empty and their sections go.
TEST(IRControlFlow, AnIfElseThatOnlyAssignsBecomesOneSelectPerVariable)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile("float f(float x, bool c) { float y = x; float z = 5.0; if (c) { y = 1.0; z = x; }"
                          " else { y = 2.0; } return y + z; }"))
        << h.infoLog();
    IRProgram& p = *h.program("f");
    p.optimize(true);
    EXPECT_EQ(dumpOf(p), R"(f (f$f$b$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float x},R1{bool c})
    SELECT      R2{float y},R1{bool c},#1.000000f,#2.000000f
    SELECT      R3{float z},R1{bool c},R0{float x},#5.000000f
    ADDf        R4(float),R2{float y},R3{float z}
    RETURN      (),R4(float)

)");
}

// The counter is still needed inside the loop for the comparison, so it stays a carried value; its
// slot in the result list is what becomes empty.
TEST(IRControlFlow, LoopCounterUnusedAfterTheLoopIsNotHandedOut)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile("float f(float a, int n) { float s = 0.0; for (int i = 0; i < n; i++) { s += a; }"
                          " return s; }"))
        << h.infoLog();
    IRProgram& p = *h.program("f");
    p.optimize(true);
    // The counter's result is dropped; the condition flag is no longer carried at all.
    EXPECT_EQ(dumpOf(p), R"(f (f$f$i$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float a},R1{int n})
    CMPLTi      R2(bool),#0,R1{int n}
    LOOP        (R3{float s},--), R2(bool),SECTION1, #0.000000f,#0, R0{float a},R1{int n}
    RETURN      (),R3{float s}

SECTION1 [IRS_LOOP]
    INPUT       (R4{float s},R5{int i},R6{float a},R7{int n})
    ADDf        R8{float s},R4{float s},R6{float a}
    ADDi        R9{int i},R5{int i},#1
    CMPLTi      R10(bool),R9{int i},R7{int n}
    RELOOP      (),R10(bool),R8{float s},R9{int i}

)");
}

// A loop with one carried value of each kind: s is worked on, k only read, go is the loop's
// condition, z is set to a constant and never read, w is set and never read; the extras are
// a constant and n.
TEST(IRControlFlow, LoopValuesAreCarriedOnlyWhereTheyChange)
{
    // Registers are numbered in this order, so go is R2, the loop's results are R3 to R7 and its
    // inputs R8 to R12. Adding one in the middle shifts the numbers in the expected listing.
    ProgramBuilder p;
    const uint32_t a = p.reg("a"), n = p.intReg("n"), go = p.boolReg("go");
    const uint32_t s = p.reg("s"), k = p.reg("k"), goAfter = p.boolReg("go"), z = p.reg("z"), w = p.reg("w");
    const uint32_t hs = p.reg("s"), hk = p.reg("k"), hgo = p.boolReg("go"), htwo = p.reg("two"), hn = p.intReg("n");
    const uint32_t s1 = p.reg("s"), s2 = p.reg("s"), s3 = p.reg("s"), again = p.boolReg("go");
    const uint32_t r = p.reg("r");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* loop = p.section(IRS_LOOP);
    ProgramBuilder::op(*body, INPUT, {a, n}, {});
    body->emit(CMPLTi, go, p.i(0), n);
    // The operands are the entry condition, the section, five start values (0.0, a, go, 1.0, a)
    // for the five results, and two extras, 2.0 and n. The INPUT of the body follows the same
    // order, and RELOOP gives the next condition followed by five next values.
    ProgramBuilder::op(*body, LOOP, {s, k, goAfter, z, w},
                       {go, p.sec(loop), p.f(0.0f), a, go, p.f(1.0f), a, p.f(2.0f), n});
    ProgramBuilder::op(*body, SELECT, {r}, {goAfter, k, s});
    ProgramBuilder::op(*body, RETURN, {}, {r, z, w});
    // z and w are not read in the body, so their inputs are undefined. Their slots still have to
    // be there, or htwo and hn would line up with the wrong values.
    ProgramBuilder::op(*loop, INPUT, {hs, hk, hgo, p.undefined(), p.undefined(), htwo, hn}, {});
    loop->emit(ADDf, s1, hs, hk);
    loop->emit(MULf, s2, s1, htwo);
    // hgo is read inside the loop on purpose: a round runs only if the condition was true, so this
    // operand must turn into #true.
    loop->emit(SELECT, s3, hgo, s2, hs);
    loop->emit(CMPLTf, again, s3, p.f(100.0f));
    // k is handed on unchanged as hk, which makes it the same in every round and equal to a after
    // the loop. The condition again is also the next value of go, so once the loop ends go must be
    // false; if the loop never starts, go was false already.
    ProgramBuilder::op(*loop, RELOOP, {}, {again, s3, hk, again, p.f(5.0f), s2});
    p.program.formState = IRFS_AssemblerCodeHssa;
    body->checkPass("build");
    // Three results remain, s, z and w, with start values 0.0, 1.0 and a. The old extra 2.0 is
    // gone and k has moved behind n as the register R9. Both SELECTs keep their constant
    // conditions, as folding them is not part of this pass.
    EXPECT_TRUE(body->simplifyControlFlow());
    // z and w keep their values (the loop may not run); k became an extra, the constant
    // extra was folded in, go is true inside and false after.
    EXPECT_EQ(p.listing(), R"(f (f$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float a},R1{int n})
    CMPLTi      R2{bool go},#0,R1{int n}
    LOOP        (R3{float s},R6{float z},R7{float w}), R2{bool go},SECTION1, #0.000000f,#1.000000f,R0{float a}, R1{int n},R0{float a}
    SELECT      R17{float r},#false,R0{float a},R3{float s}
    RETURN      (),R17{float r},R6{float z},R7{float w}

SECTION1 [IRS_LOOP]
    INPUT       (R8{float s},--,--,R12{int n},R9{float k})
    ADDf        R13{float s},R8{float s},R9{float k}
    MULf        R14{float s},R13{float s},#2.000000f
    SELECT      R15{float s},#true,R14{float s},R8{float s}
    CMPLTf      R16{bool go},R15{float s},#100.000000f
    RELOOP      (),R16{bool go},R15{float s},#5.000000f,R14{float s}

)");
    body->checkPass("simplifyControlFlow");
    loop->checkPass("simplifyControlFlow");
    // A second run has to report no change; a caller that repeats the pass while it returns true
    // would otherwise not stop.
    EXPECT_FALSE(body->simplifyControlFlow());
}

// ---- common subexpressions ----

struct CseCase
{
    // Serves as the label in failure messages, where "(pairwise)" is added for the run of the
    // plain rule.
    const char* name;
    // Fills the given section and creates its registers in the program. It is called once for each
    // implementation, so it must build the same code each time and keep no state.
    std::function<void(ProgramBuilder&, IRSection*)> build;
    bool changed;
    const char* section;
    // Messages in the order they are logged. An empty list demands silence, so a case that must
    // not be merged also states whether the refusal is reported.
    std::vector<std::string> errors;
};

TEST(IRCommonSubexpressions, MergesUndoesAndRefusals)
{
    const CseCase cases[] = {
        {"two ADDf of the same registers",
         [](ProgramBuilder& p, IRSection* s) {
             // The readers of y are turned to x, so the MULf takes R2 twice. The second ADDf stays
             // in place with its result dropped, since removing unread operations is left to
             // another step.
             const uint32_t a = p.reg("a"), b = p.reg("b"), x = p.reg("x"), y = p.reg("y"), m = p.reg("m");
             ProgramBuilder::op(*s, INPUT, {a, b}, {});
             s->emit(ADDf, x, a, b);
             s->emit(ADDf, y, a, b);
             s->emit(MULf, m, x, y);
             s->emitSources(RETURN, m);
         },
         true, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float a},R1{float b})
    ADDf        R2{float x},R0{float a},R1{float b}
    ADDf        --,R0{float a},R1{float b}
    MULf        R4{float m},R2{float x},R2{float x}
    RETURN      (),R4{float m}

)",
         {}},
        {"NEGf of NEGf x",
         [](ProgramBuilder& p, IRSection* s) {
             // The two negations cancel, so readers of nn read x directly. The inner NEGf keeps
             // its result because the outer one, though unread, still names it as operand.
             const uint32_t x = p.reg("x"), n = p.reg("n"), nn = p.reg("nn");
             ProgramBuilder::op(*s, INPUT, {x}, {});
             s->emit(NEGf, n, x);
             s->emit(NEGf, nn, n);
             s->emitSources(RETURN, nn);
         },
         true, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float x}
    NEGf        R1{float n},R0{float x}
    NEGf        --,R1{float n}
    RETURN      (),R0{float x}

)",
         {}},
        {"MOVs into an int and a float",
         [](ProgramBuilder& p, IRSection* s) {
             // Both copies read the same register but give different types, an int and a float.
             // Merging them would hand an int to a reader of the float, so they stay apart, and
             // for MOV this is silent.
             const uint32_t x = p.intReg("x"), i = p.intReg("i"), f = p.reg("f");
             ProgramBuilder::op(*s, INPUT, {x}, {});
             s->emit(MOV, i, x);
             s->emit(MOV, f, x);
             s->emitSources(RETURN, i, f);
         },
         false, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{int x}
    MOV         R1{int i},R0{int x}
    MOV         R2{float f},R0{int x}
    RETURN      (),R1{int i},R2{float f}

)",
         {}},
        {"MULf into a float and a float2",
         [](ProgramBuilder& p, IRSection* s) {
             const IRType* f = p.registry.basicType(IRCK_Float);
             // Takes R0, so the operands print as R1 and R2 and the results as R3 and R4 in the
             // section and in the messages.
             p.reg("unused");
             const uint32_t a = p.program.addRegister(f, nullptr), b = p.program.addRegister(f, nullptr);
             const uint32_t x = p.program.addRegister(f, nullptr);
             // Unlike the MOV case, an arithmetic operation with equal operands and a different
             // result type is reported. Nothing is merged, and the message arrives as two log
             // entries, one for each instruction.
             const uint32_t y = p.program.addRegister(p.registry.vectorType(IRCK_Float, 2), nullptr);
             ProgramBuilder::op(*s, INPUT, {a, b}, {});
             s->emit(MULf, x, a, b);
             s->emit(MULf, y, a, b);
             s->emitSources(RETURN, x, y);
         },
         false, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       (R1(float),R2(float))
    MULf        R3(float),R1(float),R2(float)
    MULf        R4(float2),R1(float),R2(float)
    RETURN      (),R3(float),R4(float2)

)",
         {"Error: Register type mismatch. MULf        R3(float),R1(float),R2(float), ",
          "MULf        R4(float2),R1(float),R2(float)\n"}},
        {"LOADs and outputs",
         [](ProgramBuilder& p, IRSection* s) {
             // Loads through a reference are not treated as equal even when nothing stands between
             // them. Output writes have no result to share, so both of them stay too.
             const uint32_t ref = p.program.addRegister(p.registry.referenceType(p.registry.basicType(IRCK_Float)), "g");
             const uint32_t c = p.reg("c", IRCK_Float, 4), x = p.reg("x"), y = p.reg("y");
             ProgramBuilder::op(*s, INPUT, {ref, c}, {});
             s->emit(LOAD, x, ref);
             s->emit(LOAD, y, ref);
             s->emitSources(SETCOLOROUTPUT, p.i(0), c);
             s->emitSources(SETCOLOROUTPUT, p.i(0), c);
             s->emitSources(RETURN, x, y);
         },
         false, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float& g},R1{float4 c})
    LOAD        R2{float x},R0{float& g}
    LOAD        R3{float y},R0{float& g}
    SETCOLOROUTPUT(),#0,R1{float4 c}
    SETCOLOROUTPUT(),#0,R1{float4 c}
    RETURN      (),R2{float x},R3{float y}

)",
         {}},
    };
    for (const CseCase& c : cases) {
        // Each case runs through the pass and through the plain pairwise rule, on a program built
        // anew because the first run changes its section.
        for (bool pairwise : {false, true}) {
            ProgramBuilder p;
            IRSection* body = p.section(IRS_SEQUENCE);
            c.build(p, body);
            p.program.formState = IRFS_AssemblerCodeHssa;
            // Created after the section is built and just ahead of the pass, so the list holds
            // what the pass reports.
            test::LogCapture log;
            const bool changed = pairwise ? eliminateCommonSubexpressionsPairwise(*body)
                                          : body->eliminateCommonSubexpressions();
            EXPECT_EQ(changed, c.changed) << c.name << (pairwise ? " (pairwise)" : "");
            EXPECT_EQ(p.sectionText(0), c.section) << c.name << (pairwise ? " (pairwise)" : "");
            EXPECT_EQ(log.errors, c.errors) << c.name << (pairwise ? " (pairwise)" : "");
        }
    }
}

// Random straight sections with many equal operations, chains of negations and mixed
// result types: the keyed pass and the plain pairwise rule give the same code and messages.
TEST(IRCommonSubexpressions, KeyedPairsAgreeWithThePairwiseRule)
{
    // The mix covers operations that can merge, ones that cancel (NEGf, NOTb), ones whose results
    // may differ in type and LOAD, which must not merge.
    const uint32_t opcodes[] = {ADDf, MULf, SUBf, NEGf, NOTb, MOV, MIN, ANDb, CMPLTf, SELECT, LOAD};
    uint32_t merged = 0, reported = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::string texts[2];
        std::vector<std::string> errors[2];
        bool changed[2];
        for (int keyed = 0; keyed < 2; ++keyed) {
            // Both runs start from the same seed, so they build the same section; a difference in
            // the output then comes from the pass. std::mt19937 gives a sequence fixed by the
            // standard, and taking the remainder avoids the distributions, whose results may
            // differ between libraries.
            std::mt19937 rng(seed);
            // Returns a number from 0 to n - 1. n must not be zero, as it is the divisor.
            auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
            ProgramBuilder p;
            IRSection* body = p.section(IRS_SEQUENCE);
            const IRType* types[] = {p.registry.basicType(IRCK_Float), p.registry.vectorType(IRCK_Float, 2),
                                     p.registry.basicType(IRCK_Bool)};
            // The float pool starts with three plain floats and later takes in float2 results as
            // well, so operands of mixed width do occur.
            std::vector<uint32_t> floats, bools;
            for (int i = 0; i < 3; ++i) {
                floats.push_back(p.reg("f"));
                bools.push_back(p.boolReg("b"));
            }
            const uint32_t ref = p.program.addRegister(p.registry.referenceType(types[0]), "g");
            ProgramBuilder::op(*body, INPUT, {floats[0], floats[1], floats[2], bools[0], bools[1], bools[2], ref}, {});
            // Between 5 and 44 operations.
            const uint32_t count = 5 + pick(40);
            std::vector<uint32_t> results;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t opcode = opcodes[pick(std::size(opcodes))];
                // Marks operations that read bools. CMPLTf is left out: it reads floats and gives
                // a bool, which is why the type below is chosen by a test of its own.
                const bool boolean = opcode == NOTb || opcode == ANDb;
                std::vector<uint32_t>& pool = boolean ? bools : floats;
                // About one operand in five is a constant, with just two values to pick from, so
                // equal constants are frequent. The others come from the first four entries of the
                // pool, its newest results, which keeps the chance of a repeated operand pair
                // high.
                auto operand = [&] { return pick(5) == 0 ? (boolean ? p.b(pick(2) == 0) : p.f(float(pick(2)))) : pool[pick(std::min<uint32_t>(4, uint32_t(pool.size())))]; };
                // Comparisons and bool operations give a bool. Of the rest about one in three gets
                // float2 in place of float, whatever its operands are, which brings up the type
                // mismatch messages.
                const IRType* type = opcode == CMPLTf || boolean ? types[2] : pick(3) == 0 ? types[1] : types[0];
                const uint32_t d = p.program.addRegister(type, nullptr);
                if (opcode == NEGf || opcode == NOTb || opcode == MOV)
                    body->emit(opcode, d, operand());
                else if (opcode == SELECT)
                    body->emit(SELECT, d, bools[pick(uint32_t(bools.size()))], operand(), operand());
                else if (opcode == LOAD)
                    body->emit(LOAD, d, ref);
                else
                    body->emit(opcode, d, operand(), operand());
                // Later operations read the newest results first, so chains and equal pairs are common.
                (type == types[2] ? bools : floats).insert((type == types[2] ? bools : floats).begin(), d);
                // Kept in creation order, unlike the pools, and used for the RETURN below.
                results.push_back(d);
            }
            // The RETURN reads every result. A merge or a cancelled negation therefore shows up in
            // its operand list, even for a value no later operation has used.
            body->beginInstruction(RETURN, 0, static_cast<uint32_t>(results.size()));
            for (uint32_t d : results)
                body->addOperand(d);
            body->endInstruction();
            p.program.formState = IRFS_AssemblerCodeHssa;
            test::LogCapture log;
            // Slot 0 holds the outcome of the pairwise rule, slot 1 that of the keyed pass.
            changed[keyed] = keyed == 1 ? body->eliminateCommonSubexpressions() : eliminateCommonSubexpressionsPairwise(*body);
            texts[keyed] = p.sectionText(0);
            errors[keyed] = log.errors;
        }
        // ASSERT stops at the first seed that differs and prints it, which is enough to build the
        // same section again.
        ASSERT_EQ(texts[1], texts[0]) << seed;
        ASSERT_EQ(errors[1], errors[0]) << seed;
        ASSERT_EQ(changed[1], changed[0]) << seed;
        // Counted from the pairwise run, which the checks above have shown to be equal to the
        // keyed one.
        merged += changed[0] ? 1 : 0;
        reported += errors[0].empty() ? 0 : 1;
    }
    // The sections do exercise both outcomes.
    EXPECT_GT(merged, 100u);
    // Out of 300 sections, more than 100 have to change and more than 20 have to log a mismatch.
    // Without these bounds a change to the generator could leave two passes agreeing on code where
    // there is nothing to do.
    EXPECT_GT(reported, 20u);
}

// ---- inlining and unrolling ----

// s = 0; loop { s = s + a } with the given trip count.
struct CountedLoop
{
    // Registers come out as a = R0, s = R1, hs = R2, ha = R3, next = R4 and go = R5, so the first
    // register made for a copy of the body is R6.
    explicit CountedLoop(uint32_t count)
    {
        const uint32_t a = p.reg("a"), s = p.reg("s");
        const uint32_t hs = p.reg("s"), ha = p.reg("a"), next = p.reg("s"), go = p.boolReg("go");
        body = p.section(IRS_SEQUENCE);
        loop = p.section(IRS_LOOP);
        ProgramBuilder::op(*body, INPUT, {a}, {});
        ProgramBuilder::op(*body, LOOP, {s}, {p.b(true), p.sec(loop), p.f(0.0f), a});
        body->emitSources(RETURN, s);
        ProgramBuilder::op(*loop, INPUT, {hs, ha}, {});
        loop->emit(ADDf, next, hs, ha);
        loop->emit(CMPLTf, go, next, p.f(10.0f));
        loop->emitSources(RELOOP, go, next);
        // The count is set directly and is not derived from the CMPLTf above, so a test can choose
        // it freely. The inliner goes by this field and not by the condition.
        loop->loopCount = count;
        p.program.formState = IRFS_AssemblerCodeHssa;
    }
    // Owns the sections that body and loop point to, so these pointers are good as long as this
    // object lives. The constructor sets them after the members have their null defaults.
    ProgramBuilder p;
    IRSection* body = nullptr;
    IRSection* loop = nullptr;
};

// Each copy gets new registers, so one register is still assigned in one place. Round one starts
// from the LOOP's operands; each later round starts from the values the round before gave to
// RELOOP.
TEST(IRInlining, CountedLoopsBecomeCopiesOfTheirBody)
{
    struct Case
    {
        uint32_t count;
        bool changed;
        const char* section;
    };
    // With a count of 3 the copies use R6 to R9, R10 to R13 and R14 to R17. s runs from R8 into
    // R10 and from R12 into R14, and R16 ends in R1, the register of the LOOP's result. a is an
    // extra and is read from R0 each time. The comparisons are copied too, though nothing reads
    // them now that the count decides. With 0 or IRUnknownLoopCount the LOOP is left as it was.
    const Case cases[] = {
        {1, true, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float a}
    MOV         R6{float s},#0.000000f
    MOV         R7{float a},R0{float a}
    ADDf        R8{float s},R6{float s},R7{float a}
    CMPLTf      R9{bool go},R8{float s},#10.000000f
    MOV         R1{float s},R8{float s}
    RETURN      (),R1{float s}

)"},
        {3, true, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float a}
    MOV         R6{float s},#0.000000f
    MOV         R7{float a},R0{float a}
    ADDf        R8{float s},R6{float s},R7{float a}
    CMPLTf      R9{bool go},R8{float s},#10.000000f
    MOV         R10{float s},R8{float s}
    MOV         R11{float a},R0{float a}
    ADDf        R12{float s},R10{float s},R11{float a}
    CMPLTf      R13{bool go},R12{float s},#10.000000f
    MOV         R14{float s},R12{float s}
    MOV         R15{float a},R0{float a}
    ADDf        R16{float s},R14{float s},R15{float a}
    CMPLTf      R17{bool go},R16{float s},#10.000000f
    MOV         R1{float s},R16{float s}
    RETURN      (),R1{float s}

)"},
        {0, false, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float a}
    LOOP        R1{float s}, #true,SECTION1, #0.000000f, R0{float a}
    RETURN      (),R1{float s}

)"},
        {IRUnknownLoopCount, false, R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float a}
    LOOP        R1{float s}, #true,SECTION1, #0.000000f, R0{float a}
    RETURN      (),R1{float s}

)"},
    };
    for (const Case& c : cases) {
        CountedLoop f(c.count);
        // The return value tells whether anything was replaced, so it must be false for the two
        // counts that leave the loop alone.
        EXPECT_EQ(doInlining(*f.body, f.p.registry), c.changed) << c.count;
        EXPECT_EQ(f.p.sectionText(0), c.section) << c.count;
        // The copies are gone; only the loop's own body is left for the sweep.
        EXPECT_EQ(f.p.program.getSections().size(), 2u) << c.count;
        // Also run where nothing changed, so a refusal must leave the section valid too.
        f.body->checkPass("doInlining");
    }
}

TEST(IRInlining, AVoidCallBecomesTheParameterMovesAndTheBody)
{
    test::CodegenHarness h;
    // put has a side effect and no result, so its call has no register to hand a value to. It
    // still has to be expanded, or the output write would be lost.
    ASSERT_TRUE(h.compile("void put(float4 c) { setColorOutput(0, c * 2.0); }\n"
                          "float4 main_fp(float4 x) : COLOR0 { put(x); return x; }"))
        << h.infoLog();
    IRProgram& p = *h.program("main_fp");
    toHssa(p);
    EXPECT_TRUE(doInlining(*p.getSections().front(), h.registry));
    // The parameter c becomes a MOV from the argument into a new register, followed by the body's
    // MULf and output write at the place of the call. No MOV for a result follows. The MOV of
    // #true into $epred is untouched, as no folding has run here.
    EXPECT_EQ(sectionOf(p, 0), R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float4 x}
    MOV         R1{bool $epred},#true
    MOV         R3{float4 c},R0{float4 x}
    MULf        R4(float4),R3{float4 c},#2.000000f
    SETCOLOROUTPUT(),#0,R4(float4)
    MOV         R2{float4 $rv},R0{float4 x}
    RETURN      (),R2{float4 $rv}

)");
    p.getSections().front()->checkPass("doInlining");
}

// A callee comes simplified with its own calls left in; one pass over the caller inlines the
// whole chain (each body copied once per call, not each function carrying the rest).
TEST(IRInlining, OnePassExpandsACallChainAndEachCallGetsItsOwnRegisters)
{
    test::CodegenHarness h;
    // more calls twice and f calls more two times, so the expansion of a call brings in another
    // call that the same pass has to handle.
    ASSERT_TRUE(h.compile("float twice(float x) { return x * 2.0; }\n"
                          "float more(float x) { return twice(x) + 1.0; }\n"
                          "float f(float a, float b) { return more(a) - more(b); }"))
        << h.infoLog();
    IRProgram& p = *h.program("f");
    toHssa(p);
    EXPECT_TRUE(doInlining(*p.getSections().front(), h.registry));
    // The first call takes R7 to R11 and the second R12 to R16, so the copies of more and twice
    // share no register. Inside a copy the order is the parameter MOV, the nested body and the MOV
    // of its result into the register the call had: R11 goes to R8, and R9 goes to R3.
    EXPECT_EQ(sectionOf(p, 0), R"(SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float a},R1{float b})
    MOV         R2{bool $epred},#true
    MOV         R7{float x},R0{float a}
    MOV         R10{float x},R7{float x}
    MULf        R11(float),R10{float x},#2.000000f
    MOV         R8(float),R11(float)
    ADDf        R9(float),R8(float),#1.000000f
    MOV         R3(float),R9(float)
    MOV         R12{float x},R1{float b}
    MOV         R15{float x},R12{float x}
    MULf        R16(float),R15{float x},#2.000000f
    MOV         R13(float),R16(float)
    ADDf        R14(float),R13(float),#1.000000f
    MOV         R4(float),R14(float)
    SUBf        R5(float),R3(float),R4(float)
    MOV         R6{float $rv},R5(float)
    RETURN      (),R6{float $rv}

)");
    // The callee itself was simplified with its call kept.
    EXPECT_EQ(sectionOf(*h.program("more"), 0), R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float x}
    FNCALL      R1(float),twice,R0{float x}
    ADDf        R2(float),R1(float),#1.000000f
    RETURN      (),R2(float)

)");
    // Nothing is left to inline.
    EXPECT_FALSE(doInlining(*p.getSections().front(), h.registry));
    // Optimised as a stage of its own (an entry another function calls), the callee still
    // inlines its call.
    h.program("more")->optimize(true);
    // Here R1 holds the inlined multiplication where the FNCALL stood before. The MOVs for
    // parameter and result are gone as well, because optimize cleans up after inlining while
    // doInlining alone does not.
    EXPECT_EQ(sectionOf(*h.program("more"), 0), R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float x}
    MULf        R1(float),R0{float x},#2.000000f
    ADDf        R2(float),R1(float),#1.000000f
    RETURN      (),R2(float)

)");
}

// A call that leads back to its own function can never be expanded to the end, so it must stay an
// FNCALL. The error names the function and comes once for each, however many calls to it there
// are.
TEST(IRInlining, RecursiveCallsStayAndAreReportedOnce)
{
    struct Case
    {
        const char* name;
        const char* source;
        std::vector<std::string> errors;
        // The number of FNCALLs left in the stage program. It differs from the number of errors:
        // down is called twice and reported once.
        size_t calls;
    };
    // In the second case even and odd call each other, and as main_fp calls both, both are
    // reported. In the third a, b and c form the ring; top is outside it and is expanded, which
    // puts its call of b into main_fp as the one that stays.
    const Case cases[] = {
        {"itself", "float down(float x) { if (x > 1.0) return down(x - 1.0); return x; }\n"
                   "float4 main_fp(float x) : COLOR0 { return float4(down(x), down(x + 1.0), 0.0, 1.0); }",
         {"Error: Recursive call of function 'down' cannot be inlined.\n"}, 2},
        {"through another", "float odd(float x);\n"
                            "float even(float x) { if (x > 0.0) return odd(x - 1.0); return 1.0; }\n"
                            "float odd(float x) { if (x > 0.0) return even(x - 1.0); return 0.0; }\n"
                            "float4 main_fp(float x) : COLOR0 { return float4(even(x), odd(x), 0.0, 1.0); }",
         {"Error: Recursive call of function 'even' cannot be inlined.\n",
          "Error: Recursive call of function 'odd' cannot be inlined.\n"},
         2},
        // A cycle of three reached through a plain function: the plain one is inlined.
        {"a cycle of three behind a caller", "float c(float x);\n"
                                             "float a(float x) { if (x > 0.0) return c(x - 1.0); return 1.0; }\n"
                                             "float b(float x) { return a(x) + 1.0; }\n"
                                             "float c(float x) { return b(x) * 2.0; }\n"
                                             "float top(float x) { return b(x); }\n"
                                             "float4 main_fp(float x) : COLOR0 { return float4(top(x), 0.0, 0.0, 1.0); }",
         {"Error: Recursive call of function 'b' cannot be inlined.\n"}, 1},
    };
    for (const Case& c : cases) {
        test::CodegenHarness h;
        ASSERT_TRUE(h.compile(c.source)) << h.infoLog();
        IRProgram& p = *h.program("main_fp");
        test::LogCapture log;
        p.optimize(true);
        EXPECT_EQ(log.errors, c.errors) << c.name;
        const std::string text = dumpOf(p);
        size_t calls = 0;
        // Searching on from at + 1 moves past the match just counted; starting again at the same
        // place would never end.
        for (size_t at = text.find("FNCALL"); at != std::string::npos; at = text.find("FNCALL", at + 1))
            ++calls;
        EXPECT_EQ(calls, c.calls) << c.name << "\n" << text;
        // A call that cannot be inlined must not count as progress, or the simplifier would go on
        // for round after round with nothing to gain.
        EXPECT_LE(p.getSimplifyRounds(), 3u) << c.name;
        // Simplifying again reports nothing more.
        log.clear();
        // The messages of the first run are cleared before this, so whatever is in the list now
        // was reported a second time.
        p.simplify(true);
        EXPECT_TRUE(log.errors.empty()) << c.name;
    }
    // The recursive function optimised on its own, before any caller, keeps its call.
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile(cases[0].source));
    test::LogCapture log;
    // This uses a new harness, so no earlier caller has already led to the report for down; the
    // error has to come from optimising the function itself.
    IRProgram& down = *h.program("down");
    down.optimize(true);
    EXPECT_EQ(log.errors, cases[0].errors);
    // Looks for a call followed by a result register, since down's own dump is expected to keep a
    // call whose value is used.
    EXPECT_NE(dumpOf(down).find("FNCALL      R"), std::string::npos) << dumpOf(down);
}

// ---- the whole pipeline ----

TEST(IRSimplifier, AllConstantFragmentProgramEndsAsOneReturnedConstant)
{
    // 0.5 * (0 + 1 + 2 + 3) in every component.
    test::CodegenHarness h;
    // Needs several passes to work together: the if on 2 > 1 has to go, the loop of four rounds
    // has to be unrolled, scaled has to be inlined and the sums folded. The rounds add 0, 0.5, 1.0
    // and 1.5, which makes 3.0.
    ASSERT_TRUE(h.compile("float4 scaled(int i) { return float4(i) * 0.5; }\n"
                          "float4 main_fp() : COLOR0 { float4 s = float4(0.0, 0.0, 0.0, 0.0);"
                          " if (2 > 1) { for (int i = 0; i < 4; i++) { s += scaled(i); } } return s; }"))
        << h.infoLog();
    IRProgram& p = *h.program("main_fp");
    p.optimize(true);
    p.finalPass();
    // After finalPass the state is IRFS_AssemblerCodeColoured, and the empty parameter list prints
    // as () where an unread parameter would print as dashes. Nothing but the front section is
    // left.
    EXPECT_EQ(dumpOf(p), R"(main_fp (main_fp$)

Assembly type : IRFS_AssemblerCodeColoured
SECTION0 [IRS_SEQUENCE]
    INPUT       ()
    RETURN      (),#3.000000f(float4)

)");
}
} // namespace

namespace
{
// A constant that enters a branch which hands it straight back: the exit reads the constant.
TEST(IRControlFlow, AConstantEnteringABranchReachesItsExit)
{
    ProgramBuilder p;
    // c is a parameter, so the branch cannot be decided and has to survive. That leaves forwarding
    // the constant as the change to be seen.
    const uint32_t c = p.boolReg("c"), x = p.reg("x"), after = p.reg("x"), inside = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* then = p.section(IRS_COND);
    ProgramBuilder::op(*body, INPUT, {c, x}, {});
    ProgramBuilder::op(*body, COND, {after}, {c, p.sec(then), p.sec(nullptr), p.f(1.0f)});
    ProgramBuilder::op(*body, SETCOLOROUTPUT, {}, {p.i(0), x});
    body->emitSources(RETURN, after);
    ProgramBuilder::op(*then, INPUT, {inside}, {});
    // Gives inside a second reader besides the EXITCOND, so the test shows that both uses are
    // replaced before the INPUT slot is emptied.
    ProgramBuilder::op(*then, SETCOLOROUTPUT, {}, {p.i(1), inside});
    then->emitSources(EXITCOND, inside);
    p.program.formState = IRFS_AssemblerCodeHssa;
    EXPECT_TRUE(body->simplifyControlFlow());
    EXPECT_EQ(p.sectionText(1), R"(SECTION1 [IRS_COND]
    INPUT       --
    SETCOLOROUTPUT(),#1,#1.000000f
    EXITCOND    (),#1.000000f

)");
    then->checkPass("simplifyControlFlow");
}
} // namespace

namespace
{
// INSERT writes into its base register: a constant forwarded into a branch where it is a
// base is moved into that register first.
TEST(IRControlFlow, AConstantBaseOfAnInsertKeepsARegister)
{
    ProgramBuilder p;
    const uint32_t c = p.boolReg("c"), v = p.reg("v"), after = p.reg("r", IRCK_Float, 3);
    const uint32_t base = p.reg("r", IRCK_Float, 3), hv = p.reg("v"), built = p.reg("r", IRCK_Float, 3);
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* then = p.section(IRS_COND);
    ProgramBuilder::op(*body, INPUT, {c, v}, {});
    // The constant 0.0 is a single float passed to a float3 input, while v in the second slot is a
    // register and has to keep its place in the INPUT.
    ProgramBuilder::op(*body, COND, {after}, {c, p.sec(then), p.sec(nullptr), p.f(0.0f), v});
    body->emitSources(RETURN, after);
    ProgramBuilder::op(*then, INPUT, {base, hv}, {});
    ProgramBuilder::op(*then, INSERT, {built},
                       {hv, base, constantOperand(p.program.addConstantValue(IRValue::makeSwizzle(0)))});
    then->emitSources(EXITCOND, built);
    p.program.formState = IRFS_AssemblerCodeHssa;
    EXPECT_TRUE(body->simplifyControlFlow());
    // The MOV goes into R3, the register the INPUT used to define, so the INSERT needs no change.
    // The first INPUT slot is emptied in exchange; if it stayed, R3 would be assigned twice.
    EXPECT_EQ(p.sectionText(1), R"(SECTION1 [IRS_COND]
    INPUT       (--,R4{float v})
    MOV         R3{float3 r},#0.000000f
    INSERT      R5{float3 r},R4{float v},R3{float3 r},#<x>
    EXITCOND    (),R5{float3 r}

)");
    then->checkPass("simplifyControlFlow");
}
} // namespace

namespace
{
// EXTRACT reads a register too: a part of a constant forwarded into its base is the
// constant itself, typed as the result.
TEST(IRControlFlow, AConstantBaseOfAnExtractBecomesAMoveOfIt)
{
    ProgramBuilder p;
    const uint32_t c = p.boolReg("c"), after = p.reg("y");
    const uint32_t base = p.reg("v", IRCK_Float, 2), part = p.reg("y");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* then = p.section(IRS_COND);
    ProgramBuilder::op(*body, INPUT, {c}, {});
    // Builds 0.5 as a constant of type float2. The assignment through IRValue& sets the value part
    // alone, so the type is given separately on the next line.
    const uint32_t splat = constantOperand(p.program.addConstant([&] {
        IRConstant k;
        static_cast<IRValue&>(k) = IRValue::makeFloat(0.5f);
        k.type = p.registry.vectorType(IRCK_Float, 2);
        return k;
    }()));
    ProgramBuilder::op(*body, COND, {after}, {c, p.sec(then), p.sec(nullptr), splat});
    body->emitSources(RETURN, after);
    ProgramBuilder::op(*then, INPUT, {base}, {});
    // Reads component 1 of the float2. Since one value stands for both components, the answer is
    // 0.5 for either index.
    ProgramBuilder::op(*then, EXTRACT, {part}, {base, p.i(1)});
    then->emitSources(EXITCOND, part);
    p.program.formState = IRFS_AssemblerCodeHssa;
    EXPECT_TRUE(body->simplifyControlFlow());
    // The result keeps its register R3 and its type float, and the constant prints without the
    // (float2) it had. Handing on the constant with its old type would give a float2 to a reader
    // that expects a float.
    EXPECT_EQ(p.sectionText(1), R"(SECTION1 [IRS_COND]
    INPUT       --
    MOV         R3{float y},#0.500000f
    EXITCOND    (),R3{float y}

)");
    then->checkPass("simplifyControlFlow");
}
} // namespace
