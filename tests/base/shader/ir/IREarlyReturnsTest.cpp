/*
 * Builds small IR programs by hand, runs the steps that turn returns and continues in mid-code
 * into predicate registers, and checks the result. A builder fills an empty ProgramBuilder; a test
 * then calls eliminateEarlyReturns, nestSubsumedConditionals or normalize on it. Some tests follow
 * the links between sections through parentsOf, while the last compares the whole printed listing.
 * Listings contain register and section numbers, so the order in which a builder asks for them is
 * part of the expected result.
 */
#include "IROptimiserSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace IROp;
using irtest::ProgramBuilder;

namespace
{
struct FormCase
{
    const char* name;
    std::function<void(ProgramBuilder&)> build;
    bool normalizeToo;
    const char* listing;
};

// if (c) return; x = 1;
void earlyReturn(ProgramBuilder& p)
{
    // Registers print in the order they are made: c is R0, $condp R1 and x R2, so the $epred that
    // the pass adds comes out as R3.
    const uint32_t c = p.boolReg("c");
    const uint32_t condp = p.boolReg("$condp");
    const uint32_t x = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    ProgramBuilder::op(*body, INPUT, {c}, {});
    body->emit(MOV, condp, c);
    IRSection* then = p.scond(body, condp);
    // This return is not the end of the code, so the pass replaces it with $epred = false, and the
    // MOV emitted to the body below moves into a section guarded by $epred.
    then->emitSources(RETURN, x);
    body->emit(MOV, x, p.f(1.0f));
    body->emitSources(RETURN, x);
}

// A return in the inner of two nested loops.
void returnInInnerLoop(ProgramBuilder& p)
{
    const uint32_t outer = p.boolReg("$loopp");
    // Both registers have the same name but are separate, R0 and R1 in the listing. The return has
    // to clear both, or the outer loop would go round again.
    const uint32_t inner = p.boolReg("$loopp");
    IRSection* body = p.section(IRS_SEQUENCE);
    body->emit(MOV, outer, p.b(true));
    IRSection* l1 = p.sloop(body, outer);
    body->emit(RETURN);
    l1->emit(MOV, inner, p.b(true));
    IRSection* l2 = p.sloop(l1, inner);
    l1->emit(SRELOOP);
    l2->emit(RETURN);
}

// for (...) { if (c) continue; x = 1; }
void continueInIf(ProgramBuilder& p)
{
    const uint32_t loopp = p.boolReg("$loopp");
    const uint32_t c = p.boolReg("c");
    const uint32_t condp = p.boolReg("$condp");
    const uint32_t x = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    body->emit(MOV, loopp, p.b(true));
    IRSection* loop = p.sloop(body, loopp);
    body->emit(RETURN);
    loop->emit(MOV, condp, c);
    IRSection* then = p.scond(loop, condp);
    // This SRELOOP is not the loop's last instruction, so it becomes $overp = false, and the MOV
    // to x moves into a section that requires $overp. $overp is set true again at the top of the
    // loop, so one skipped iteration does not affect the next.
    then->emit(SRELOOP);
    loop->emit(MOV, x, p.f(1.0f));
    loop->emit(SRELOOP);
}

// if (c) x = 1; else x = 2; and, with two registers, two ifs.
void ifElse(ProgramBuilder& p, bool sameCondition)
{
    const uint32_t condp = p.boolReg("$condp");
    // One register makes a then/else pair that normalize joins into a single COND. With two
    // registers both sections may run, or neither, so they must stay two CONDs, the second testing
    // a NOTb of its register.
    const uint32_t other = sameCondition ? condp : p.boolReg("$condp");
    const uint32_t x = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* then = p.scond(body, condp);
    then->emit(MOV, x, p.f(1.0f));
    then->emit(EXITCOND);
    IRSection* otherwise = p.scond(body, other, true);
    otherwise->emit(MOV, x, p.f(2.0f));
    otherwise->emit(EXITCOND);
    body->emitSources(RETURN, x);
}

// A section guarded by a and !b.
void twoPredicates(ProgramBuilder& p)
{
    const uint32_t a = p.boolReg("a");
    const uint32_t b = p.boolReg("b");
    const uint32_t x = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* then = p.scond(body, a);
    // The true negates the predicate. A COND tests one register, so normalize has to compute the
    // guard ahead of it: R4 = a, R5 = not b, R4 = R4 and R5.
    then->addPredicate(b, true);
    then->emit(MOV, x, p.f(1.0f));
    then->emit(EXITCOND);
    body->emitSources(RETURN, x);
}

// if (a) { for (...) { break; } if (b) x = 1; }
IRSection* loopThenIfInIf(ProgramBuilder& p)
{
    const uint32_t a = p.boolReg("a");
    const uint32_t b = p.boolReg("b");
    const uint32_t condA = p.boolReg("$condp");
    const uint32_t loopp = p.boolReg("$loopp");
    const uint32_t condB = p.boolReg("$condp");
    const uint32_t x = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    // x is an input because it is returned even when neither if writes it.
    ProgramBuilder::op(*body, INPUT, {a, b, x}, {});
    body->emit(MOV, condA, a);
    IRSection* outer = p.scond(body, condA);
    body->emitSources(RETURN, x);
    outer->emit(MOV, loopp, p.b(true));
    IRSection* loop = p.sloop(outer, loopp);
    // Clearing the loop's predicate before SRELOOP expresses the break: the loop ends instead of
    // repeating.
    loop->emit(MOV, loopp, p.b(false));
    loop->emit(SRELOOP);
    outer->emit(MOV, condB, b);
    IRSection* inner = p.scond(outer, condB);
    inner->emit(MOV, x, p.f(1.0f));
    inner->emit(EXITCOND);
    outer->emit(EXITCOND);
    return outer;
}

// The sections that name the section through SCOND, SLOOP, COND or LOOP.
std::vector<const IRSection*> parentsOf(const IRProgram& program, const IRSection* child)
{
    // A section is listed once per operand that names it, so a parent naming the child twice fails
    // a check for exactly one parent.
    std::vector<const IRSection*> parents;
    for (const auto& section : program.getSections())
        for (const uint32_t* instruction : section->getInstructions()) {
            const uint32_t opcode = instruction[0];
            if (opcode != SCOND && opcode != SLOOP && opcode != COND && opcode != LOOP)
                continue;
            // All sources are compared, as the section's place differs: SCOND has it first, COND
            // has its two after the condition.
            for (uint32_t s = 0; s < irSourceCount(instruction); ++s)
                if (section->sectionOperand(irSources(instruction)[s]) == child)
                    parents.push_back(section.get());
        }
    return parents;
}

// The conditional after a loop inside an if still runs only under that if.
TEST(IREarlyReturns, CodeAfterALoopInAConditionalKeepsItsCondition)
{
    ProgramBuilder p;
    IRSection* outer = loopThenIfInIf(p);
    p.program.eliminateEarlyReturns();
    const IRSection* writer = nullptr;
    // The inner if is found by its MOV of 1.0, since the pass can move instructions into new
    // sections. This relies on p.f giving the same operand for the same value.
    for (const auto& section : p.program.getSections())
        for (const uint32_t* instruction : section->getInstructions())
            if (instruction[0] == MOV && irSources(instruction)[0] == p.f(1.0f))
                writer = section.get();
    ASSERT_NE(writer, nullptr);
    // Walk up to the body: the path passes through the if's own section.
    bool throughOuter = false;
    // In the expected form the walk goes writer, outer, body. No parent would mean the code is no
    // longer reached, and two that it can also run by another route.
    for (const IRSection* at = writer; at != p.program.getSections().front().get();) {
        const std::vector<const IRSection*> parents = parentsOf(p.program, at);
        ASSERT_EQ(parents.size(), 1u);
        at = parents[0];
        throughOuter = throughOuter || at == outer;
    }
    EXPECT_TRUE(throughOuter) << p.listing();
}

// Two sections without predicates both run: they are no then/else pair.
TEST(IREarlyReturns, SectionsWithoutPredicatesStayTwoConditionals)
{
    ProgramBuilder p;
    const uint32_t x = p.reg("x");
    IRSection* body = p.section(IRS_SEQUENCE);
    for (float v : {1.0f, 2.0f}) {
        IRSection* s = p.section(IRS_COND);
        body->emitSources(SCOND, p.sec(s));
        s->emit(MOV, x, p.f(v));
        s->emit(EXITCOND);
    }
    body->emitSources(RETURN, x);
    // eliminateEarlyReturns is not run here, so the state it leaves is set by hand before
    // normalize.
    p.program.formState = IRFS_AssemblerCodeNoEarlyReturn;
    p.program.getSections().front()->normalize();
    uint32_t conds = 0;
    for (const uint32_t* instruction : body->getInstructions())
        if (instruction[0] == COND) {
            ++conds;
            // Source 2 is the else section. If the two were taken for a pair, the second would sit
            // here and just one of the MOVs would run.
            EXPECT_EQ(body->sectionOperand(irSources(instruction)[2]), nullptr);
        }
    EXPECT_EQ(conds, 2u) << p.listing();
}

// Flattened ifs list their enclosing predicates: each one nests inside the one before whose
// predicates it holds and keeps only its own, whatever the order of its list and with a
// predicate listed twice; one holding other predicates stays beside it.
TEST(IREarlyReturns, SubsumedConditionalsNestKeepingOnlyTheirOwnPredicates)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int>> lists; // predicates by register: 0 a, 1 b, 2 c
        std::vector<int> parents;            // the section each ends in, -1 the body
        // Predicates left on the section after nesting, in order, numbered as in lists.
        std::vector<std::vector<int>> kept;
    };
    // In the chain, the second section lists a and b, goes into the first and keeps b; the third
    // lists a, b and c, goes into the second and keeps c. It drops a as well, although the second
    // keeps just b, because a already holds there through the nesting.
    const Case cases[] = {
        {"a chain", {{0}, {0, 1}, {0, 1, 2}}, {-1, 0, 1}, {{0}, {1}, {2}}},
        {"enclosing predicates last", {{0}, {1, 0}, {2, 1, 0}}, {-1, 0, 1}, {{0}, {1}, {2}}},
        {"a predicate twice", {{0}, {0, 1, 0}}, {-1, 0}, {{0}, {1}}},
        {"twice at the next level", {{0}, {0, 1}, {0, 1, 1, 2}}, {-1, 0, 1}, {{0}, {1}, {2}}},
        {"other predicates", {{0}, {1}, {1, 2}}, {-1, -1, 1}, {{0}, {1}, {2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder p;
        const uint32_t regs[] = {p.boolReg("a"), p.boolReg("b"), p.boolReg("c")};
        const uint32_t x = p.reg("x");
        IRSection* body = p.section(IRS_SEQUENCE);
        std::vector<IRSection*> sections;
        for (size_t i = 0; i < c.lists.size(); ++i) {
            IRSection* s = p.section(IRS_COND);
            // All sections start side by side in the body, so the nesting has to be worked out
            // from the predicate lists.
            body->emitSources(SCOND, p.sec(s));
            for (int r : c.lists[i])
                s->addPredicate(regs[r], false);
            s->emit(MOV, x, p.f(float(i)));
            s->emit(EXITCOND);
            sections.push_back(s);
        }
        body->emitSources(RETURN, x);
        body->nestSubsumedConditionals();
        for (size_t i = 0; i < sections.size(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<const IRSection*> parents = parentsOf(p.program, sections[i]);
            // One parent means the section was moved, not linked twice: the body's SCOND must be
            // gone once a new parent has one.
            ASSERT_EQ(parents.size(), 1u) << p.listing();
            EXPECT_EQ(parents[0], c.parents[i] < 0 ? body : sections[size_t(c.parents[i])]) << p.listing();
            std::vector<uint32_t> kept, expected;
            for (const IRPredicate& predicate : sections[i]->predicates)
                kept.push_back(predicate.operand);
            for (int r : c.kept[i])
                expected.push_back(regs[r]);
            EXPECT_EQ(kept, expected);
        }
    }
}

TEST(IREarlyReturns, FormsOfExitsAndPredicates)
{
    // In the first case the body sets R3 true, SECTION1 clears it when c holds, and SECTION2 is
    // then skipped, so x = 1 runs just when c is false. The $epred assignment follows INPUT and is
    // there even without an early return, as in the if/else cases.
    const FormCase cases[] = {
        {"return in an if", earlyReturn, false, R"(f (f$)

Assembly type : IRFS_AssemblerCodeNoEarlyReturn
SECTION0 [IRS_SEQUENCE]
    INPUT       R0{bool c}
    MOV         R3{bool $epred},#true
    MOV         R1{bool $condp},R0{bool c}
    SCOND       (),SECTION1
    SCOND       (),SECTION2
    RETURN      (),R2{float x}

SECTION1 [IRS_COND] P=R1{bool $condp}
    MOV         R3{bool $epred},#false
    EXITCOND    ()

SECTION2 [IRS_COND] P=R3{bool $epred}
    MOV         R2{float x},#1.000000f
    EXITCOND    ()

)"},
        {"return in the inner loop", returnInInnerLoop, false, R"(f (f$)

Assembly type : IRFS_AssemblerCodeNoEarlyReturn
SECTION0 [IRS_SEQUENCE]
    MOV         R2{bool $epred},#true
    MOV         R0{bool $loopp},#true
    SLOOP       (),SECTION1
    RETURN      ()

SECTION1 [IRS_LOOP] P=R0{bool $loopp}
    MOV         R3{bool $overp},#true
    MOV         R1{bool $loopp},#true
    SLOOP       (),SECTION2
    SRELOOP     ()

SECTION2 [IRS_LOOP] P=R1{bool $loopp}
    MOV         R4{bool $overp},#true
    MOV         R2{bool $epred},#false
    MOV         R0{bool $loopp},#false
    MOV         R1{bool $loopp},#false
    SRELOOP     ()

)"},
        {"continue in an if", continueInIf, false, R"(f (f$)

Assembly type : IRFS_AssemblerCodeNoEarlyReturn
SECTION0 [IRS_SEQUENCE]
    MOV         R4{bool $epred},#true
    MOV         R0{bool $loopp},#true
    SLOOP       (),SECTION1
    RETURN      ()

SECTION1 [IRS_LOOP] P=R0{bool $loopp}
    MOV         R5{bool $overp},#true
    MOV         R2{bool $condp},R1{bool c}
    SCOND       (),SECTION2
    SCOND       (),SECTION3
    SRELOOP     ()

SECTION2 [IRS_COND] P=R0{bool $loopp} & R2{bool $condp}
    MOV         R5{bool $overp},#false
    EXITCOND    ()

SECTION3 [IRS_COND] P=R0{bool $loopp} & R5{bool $overp}
    MOV         R3{float x},#1.000000f
    EXITCOND    ()

)"},
        {"if and else on one condition", [](ProgramBuilder& p) { ifElse(p, true); }, true, R"(f (f$)

Assembly type : IRFS_AssemblerCodeNoEarlyReturn
SECTION0 [IRS_SEQUENCE]
    MOV         R2{bool $epred},#true
    COND        (), R0{bool $condp},SECTION1,SECTION2
    RETURN      (),R1{float x}

SECTION1 [IRS_COND]
    MOV         R1{float x},#1.000000f
    EXITCOND    ()

SECTION2 [IRS_COND]
    MOV         R1{float x},#2.000000f
    EXITCOND    ()

)"},
        {"two conditions", [](ProgramBuilder& p) { ifElse(p, false); }, true, R"(f (f$)

Assembly type : IRFS_AssemblerCodeNoEarlyReturn
SECTION0 [IRS_SEQUENCE]
    MOV         R3{bool $epred},#true
    COND        (), R0{bool $condp},SECTION1,NULL
    NOTb        R4{bool $pred},R1{bool $condp}
    COND        (), R4{bool $pred},SECTION2,NULL
    RETURN      (),R2{float x}

SECTION1 [IRS_COND]
    MOV         R2{float x},#1.000000f
    EXITCOND    ()

SECTION2 [IRS_COND]
    MOV         R2{float x},#2.000000f
    EXITCOND    ()

)"},
        {"loop then if in an if", [](ProgramBuilder& p) { loopThenIfInIf(p); }, false, R"(f (f$)

Assembly type : IRFS_AssemblerCodeNoEarlyReturn
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{bool a},R1{bool b},R5{float x})
    MOV         R6{bool $epred},#true
    MOV         R2{bool $condp},R0{bool a}
    SCOND       (),SECTION1
    RETURN      (),R5{float x}

SECTION1 [IRS_COND] P=R2{bool $condp}
    MOV         R3{bool $loopp},#true
    SLOOP       (),SECTION2
    SCOND       (),SECTION3
    SCOND       (),SECTION4
    EXITCOND    ()

SECTION2 [IRS_LOOP] P=R3{bool $loopp}
    MOV         R7{bool $overp},#true
    MOV         R3{bool $loopp},#false
    SRELOOP     ()

SECTION3 [IRS_COND]
    MOV         R4{bool $condp},R1{bool b}
    EXITCOND    ()

SECTION4 [IRS_COND] P=R4{bool $condp}
    MOV         R5{float x},#1.000000f
    EXITCOND    ()

)"},
        {"a and not b", twoPredicates, true, R"(f (f$)

Assembly type : IRFS_AssemblerCodeNoEarlyReturn
SECTION0 [IRS_SEQUENCE]
    MOV         R3{bool $epred},#true
    MOV         R4{bool $pred},R0{bool a}
    NOTb        R5(bool),R1{bool b}
    ANDb        R4{bool $pred},R4{bool $pred},R5(bool)
    COND        (), R4{bool $pred},SECTION1,NULL
    RETURN      (),R2{float x}

SECTION1 [IRS_COND]
    MOV         R2{float x},#1.000000f
    EXITCOND    ()

)"},
    };
    for (const FormCase& c : cases) {
        ProgramBuilder p;
        c.build(p);
        p.program.eliminateEarlyReturns();
        EXPECT_EQ(p.program.formState, IRFS_AssemblerCodeNoEarlyReturn) << c.name;
        // normalize is applied to the first section alone, which is where the conditionals of
        // these cases sit.
        if (c.normalizeToo)
            p.program.getSections().front()->normalize();
        EXPECT_EQ(p.listing(), c.listing) << c.name;
    }
}
} // namespace
