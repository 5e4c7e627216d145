/*
 * Builds small programs by hand, renumbers their registers into HSSA form and checks the exact
 * listing that results, in which every write of a register has a number of its own. Each case's
 * function fills a fresh ProgramBuilder; the one test then marks the program as normalized, calls
 * renumberRegs and compares form state and text. The listings show how values cross sections: a
 * COND or LOOP takes what its section needs as extra sources, the section's INPUT gives those
 * values new numbers, and changed values leave through EXITCOND or RELOOP to become results of the
 * COND or LOOP.
 */
#include "IROptimiserSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace IROp;
using irtest::ProgramBuilder;

namespace
{
// The listing is compared as one whole string, so spacing, blank lines and the empty line at its
// end all count.
struct HssaCase
{
    const char* name;
    std::function<void(ProgramBuilder&)> build;
    const char* listing;
};

// if (c) x = 1;  return x;
void writtenOnlyInThen(ProgramBuilder& p)
{
    const uint32_t c = p.boolReg("c");
    const uint32_t x = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* then = p.section(IRS_COND);
    ProgramBuilder::op(*body, INPUT, {c, x}, {});
    // With no ELSE section the old x must still reach the RETURN when c is false, so the COND
    // takes R1 as an extra source and yields R2. Inside, x arrives as R3 and leaves as R4,
    // although the section never reads R3.
    body->emitSources(COND, c, p.sec(then), p.sec(nullptr));
    body->emitSources(RETURN, x);
    then->emit(MOV, x, p.f(1.0f));
    then->emit(EXITCOND);
}

// i = 0; while (i < n) i = i + 1;  return i;
void loopOnlyReads(ProgramBuilder& p)
{
    const uint32_t n = p.intReg("n");
    const uint32_t i = p.intReg("i");
    const uint32_t go = p.boolReg("$loopp");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* loop = p.section(IRS_LOOP);
    ProgramBuilder::op(*body, INPUT, {n}, {});
    body->emit(MOV, i, p.i(0));
    body->emit(CMPLTi, go, i, n);
    // i and the predicate change in the loop, so they enter as R1 and R2 and come out as results
    // R3 and R4. n is only read: it enters last, as R0, and gets no result. RELOOP hands R8 and R9
    // to the next pass.
    body->emitSources(LOOP, go, p.sec(loop));
    body->emitSources(RETURN, i);
    loop->emit(ADDi, i, i, p.i(1));
    loop->emit(CMPLTi, go, i, n);
    loop->emitSources(RELOOP, go);
}

// y = x + 1 with x never written.
void readBeforeWrite(ProgramBuilder& p)
{
    const uint32_t x = p.reg("x");
    const uint32_t y = p.reg("y");
    IRSection* body = p.section(IRS_SEQUENCE);
    // x has no definition, so it prints as -- and uses up no number: y becomes R0.
    body->emit(ADDf, y, x, p.f(1.0f));
    body->emitSources(RETURN, y);
}

void condWithoutBranches(ProgramBuilder& p)
{
    const uint32_t c = p.boolReg("c");
    const uint32_t x = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    ProgramBuilder::op(*body, INPUT, {c, x}, {});
    // With both sections null nothing can change x, so the COND gains no results or extra sources
    // and the RETURN reads R1 straight from the INPUT.
    body->emitSources(COND, c, p.sec(nullptr), p.sec(nullptr));
    body->emitSources(RETURN, x);
}

// if (c) { y = x * 2; if (d) y = y + x; } ...: registers are numbered in definition order,
// the parent's before those of the sections it runs.
void nested(ProgramBuilder& p)
{
    // Created in a different order from the INPUT's c, d, x, so that numbering by creation would
    // show: the listing expects c as R0, d as R1 and x as R2.
    const uint32_t y = p.reg("y");
    const uint32_t x = p.reg("x");
    const uint32_t d = p.boolReg("d");
    const uint32_t c = p.boolReg("c");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* outer = p.section(IRS_COND);
    IRSection* inner = p.section(IRS_COND);
    ProgramBuilder::op(*body, INPUT, {c, d, x}, {});
    body->emit(MOV, y, p.f(0.0f));
    body->emitSources(COND, c, p.sec(outer), p.sec(nullptr));
    body->emitSources(RETURN, y);
    outer->emit(MULf, y, x, p.f(2.0f));
    // The outer section must receive x and d as well as y, since it reads d here and passes x on
    // to the inner one. With c and d true and x = 3, y goes from 0 to 6 to 9.
    outer->emitSources(COND, d, p.sec(inner), p.sec(nullptr));
    outer->emit(EXITCOND);
    inner->emit(ADDf, y, y, x);
    inner->emit(EXITCOND);
}

TEST(IRHssa, OperandsHeadersExitsAndDenseRegisters)
{
    const HssaCase cases[] = {
        {"written only in THEN", writtenOnlyInThen, R"(f (f$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{bool c},R1{float x})
    COND        R2{float x}, R0{bool c},SECTION1,NULL, R1{float x}
    RETURN      (),R2{float x}

SECTION1 [IRS_COND]
    INPUT       R3{float x}
    MOV         R4{float x},#1.000000f
    EXITCOND    (),R4{float x}

)"},
        {"a loop that only reads", loopOnlyReads, R"(f (f$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       R0{int n}
    MOV         R1{int i},#0
    CMPLTi      R2{bool $loopp},R1{int i},R0{int n}
    LOOP        (R3{int i},R4{bool $loopp}), R2{bool $loopp},SECTION1, R1{int i},R2{bool $loopp}, R0{int n}
    RETURN      (),R3{int i}

SECTION1 [IRS_LOOP]
    INPUT       (R5{int i},R6{bool $loopp},R7{int n})
    ADDi        R8{int i},R5{int i},#1
    CMPLTi      R9{bool $loopp},R8{int i},R7{int n}
    RELOOP      (),R9{bool $loopp},R8{int i},R9{bool $loopp}

)"},
        {"read before any write", readBeforeWrite, R"(f (f$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    ADDf        R0{float y},--,#1.000000f
    RETURN      (),R0{float y}

)"},
        {"COND without branches", condWithoutBranches, R"(f (f$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{bool c},R1{float x})
    COND        (), R0{bool c},NULL,NULL
    RETURN      (),R1{float x}

)"},
        {"nested, numbered in order", nested, R"(f (f$)

Assembly type : IRFS_AssemblerCodeHssa
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{bool c},R1{bool d},R2{float x})
    MOV         R3{float y},#0.000000f
    COND        R4{float y}, R0{bool c},SECTION1,NULL, R3{float y}, R2{float x},R1{bool d}
    RETURN      (),R4{float y}

SECTION1 [IRS_COND]
    INPUT       (R5{float y},R6{float x},R7{bool d})
    MULf        R8{float y},R6{float x},#2.000000f
    COND        R9{float y}, R7{bool d},SECTION2,NULL, R8{float y}, R6{float x}
    EXITCOND    (),R9{float y}

SECTION2 [IRS_COND]
    INPUT       (R10{float y},R11{float x})
    ADDf        R12{float y},R10{float y},R11{float x}
    EXITCOND    (),R12{float y}

)"},
    };
    for (const HssaCase& c : cases) {
        // A new builder for each case, so that register and section numbers start again from 0.
        ProgramBuilder p;
        c.build(p);
        // The builder only appends instructions, so the form is set by hand; renumberRegs is then
        // expected to move it on to HSSA.
        p.program.formState = IRFS_AssemblerCodeNormalized;
        p.program.renumberRegs();
        EXPECT_EQ(p.program.formState, IRFS_AssemblerCodeHssa) << c.name;
        EXPECT_EQ(p.listing(), c.listing) << c.name;
    }
}
} // namespace
