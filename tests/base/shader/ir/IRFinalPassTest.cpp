/*
 * Checks the last step on the IR, which takes programs in single assignment and lets values share
 * registers that are updated in place. Hand-built programs go through finalPass and are compared
 * with exact listings and with rules on operand counts and register numbering. The coalescing step
 * also runs on random sections beside coalesceAsWritten, a slow and direct form of the same rule,
 * and both must print the same text. Finally, loops compiled from source are optimised, passed
 * through finalPass and run by an evaluator against C++ functions that do the same computation.
 */
#include "IROptimiserSupport.h"

#include "tests/support/IREvaluator.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using namespace IROp;
using irtest::ProgramBuilder;

namespace
{
struct FinalCase
{
    const char* name;
    std::function<void(ProgramBuilder&)> build;
    const char* listing;
};

// y = x * 2 with x dead afterwards.
void dyingTimesConstant(ProgramBuilder& p)
{
    const uint32_t x = p.reg("x");
    const uint32_t y = p.reg("y");
    IRSection* body = p.section(IRS_SEQUENCE);
    ProgramBuilder::op(*body, INPUT, {x}, {});
    // x has no later read, so y can take its register: the listing shows R0 = R0 * 2, still
    // printed under the name x.
    body->emit(MULf, y, x, p.f(2.0f));
    body->emitSources(RETURN, y);
}

// w = v; w.x = s; return w + v;
void insertBaseReadLater(ProgramBuilder& p)
{
    const uint32_t v = p.reg("v", IRCK_Float, 4);
    const uint32_t s = p.reg("s");
    const uint32_t w = p.reg("w", IRCK_Float, 4);
    const uint32_t sum = p.reg(nullptr, IRCK_Float, 4);
    IRSection* body = p.section(IRS_SEQUENCE);
    ProgramBuilder::op(*body, INPUT, {v, s}, {});
    // The sources are the new component, the base and the component's place. INSERT changes its
    // base in place and v is read again below, so finalPass first copies v to R2 and inserts
    // there; working in R0 would turn the sum into w + w.
    ProgramBuilder::op(*body, INSERT, {w}, {s, v, constantOperand(p.program.addConstantValue(IRValue::makeSwizzle(0)))});
    body->emit(ADDf, sum, w, v);
    body->emitSources(RETURN, sum);
}

// i = 0; while (i < n) i += 1; return i + i0 (the value before the loop, read after it).
void carriedReadAfterLoop(ProgramBuilder& p)
{
    const uint32_t n = p.intReg("n");
    const uint32_t i0 = p.intReg("i");
    const uint32_t go0 = p.boolReg("go");
    const uint32_t i1 = p.intReg("i");
    const uint32_t ih = p.intReg("i");
    const uint32_t nh = p.intReg("n");
    const uint32_t i2 = p.intReg("i");
    const uint32_t go1 = p.boolReg("go");
    const uint32_t sum = p.intReg(nullptr);
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* loop = p.section(IRS_LOOP);
    ProgramBuilder::op(*body, INPUT, {n}, {});
    body->emit(MOV, i0, p.i(0));
    body->emit(CMPLTi, go0, i0, n);
    // After the condition and the section come the values carried in, matched in order by the
    // loop's INPUT: i0 to ih, n to nh. n has no destination, since the loop does not change it.
    ProgramBuilder::op(*body, LOOP, {i1}, {go0, p.sec(loop), i0, n});
    // i0 is read after the loop, so the loop cannot count in its register. The pass copies it to
    // R3, counts there and leaves 0 in R1: for n = 2 the sum is 2 + 0, where a shared register
    // would give 4.
    body->emit(ADDi, sum, i1, i0);
    body->emitSources(RETURN, sum);
    ProgramBuilder::op(*loop, INPUT, {ih, nh}, {});
    loop->emit(ADDi, i2, ih, p.i(1));
    loop->emit(CMPLTi, go1, i2, nh);
    ProgramBuilder::op(*loop, RELOOP, {}, {go1, i2});
}

// if (c) y = x + 1; else y = 2; return y;
void condWithValues(ProgramBuilder& p)
{
    const uint32_t c = p.boolReg("c");
    const uint32_t x = p.reg("x");
    const uint32_t y0 = p.reg("y");
    const uint32_t y1 = p.reg("y");
    const uint32_t yt = p.reg("y");
    const uint32_t xt = p.reg("x");
    const uint32_t y2 = p.reg("y");
    const uint32_t ye = p.reg("y");
    const uint32_t xe = p.reg("x");
    const uint32_t y3 = p.reg("y");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* then = p.section(IRS_COND);
    IRSection* otherwise = p.section(IRS_COND);
    ProgramBuilder::op(*body, INPUT, {c, x}, {});
    body->emit(MOV, y0, p.f(0.0f));
    // y0 and x go in as the branches' inputs, and y1 receives the EXITCOND value of the branch
    // taken. After finalPass y0, y1 and both results meet in R2, so the COND needs no value
    // operands.
    ProgramBuilder::op(*body, COND, {y1}, {c, p.sec(then), p.sec(otherwise), y0, x});
    body->emitSources(RETURN, y1);
    ProgramBuilder::op(*then, INPUT, {yt, xt}, {});
    then->emit(ADDf, y2, xt, p.f(1.0f));
    ProgramBuilder::op(*then, EXITCOND, {}, {y2});
    ProgramBuilder::op(*otherwise, INPUT, {ye, xe}, {});
    otherwise->emit(MOV, y3, p.f(2.0f));
    ProgramBuilder::op(*otherwise, EXITCOND, {}, {y3});
}

// bool first = x < 3.0; while (x < 3.0) x += 1.0; return first ? 1.0 : 0.0;
// with the loop condition and `first` one register, as folding leaves them.
void loopConditionReadElsewhere(ProgramBuilder& p)
{
    const uint32_t x0 = p.reg("x");
    const uint32_t f = p.boolReg("first");
    const uint32_t x1 = p.reg("x");
    const uint32_t r = p.reg(nullptr);
    const uint32_t xh = p.reg("x");
    const uint32_t x2 = p.reg("x");
    const uint32_t g = p.boolReg(nullptr);
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* loop = p.section(IRS_LOOP);
    ProgramBuilder::op(*body, INPUT, {x0}, {});
    body->emit(CMPLTf, f, x0, p.f(3.0f));
    ProgramBuilder::op(*body, LOOP, {x1}, {f, p.sec(loop), x0});
    // With x0 = 1 the loop runs twice and its condition ends false, while f must still be true and
    // give 1.0. So the loop tests a copy in R2, and the body's end writes R2, leaving f's R1
    // alone.
    body->emit(SELECT, r, f, p.f(1.0f), p.f(0.0f));
    body->emitSources(RETURN, r, x1);
    ProgramBuilder::op(*loop, INPUT, {xh}, {});
    loop->emit(ADDf, x2, xh, p.f(1.0f));
    loop->emit(CMPLTf, g, x2, p.f(3.0f));
    ProgramBuilder::op(*loop, RELOOP, {}, {g, x2});
}

// do { x += 1.0; c = x < 3.0; y = c ? 1.0 : 0.0; } while (c): the exit's condition is
// read inside the body too, so the loop tests a register of its own.
void reloopConditionReadElsewhere(ProgramBuilder& p)
{
    const uint32_t x0 = p.reg("x");
    const uint32_t x1 = p.reg("x");
    const uint32_t y1 = p.reg("y");
    const uint32_t xh = p.reg("x");
    const uint32_t yh = p.reg("y");
    const uint32_t x2 = p.reg("x");
    const uint32_t g = p.boolReg("c");
    const uint32_t y2 = p.reg("y");
    IRSection* body = p.section(IRS_SEQUENCE);
    IRSection* loop = p.section(IRS_LOOP);
    ProgramBuilder::op(*body, INPUT, {x0}, {});
    // The constant condition lets the body run at least once, and y has no value yet, hence the
    // undefined operand, printed as --. The RELOOP has to update the condition, so finalPass puts
    // the true in a register.
    ProgramBuilder::op(*body, LOOP, {x1, y1}, {p.b(true), p.sec(loop), x0, p.undefined()});
    body->emitSources(RETURN, x1, y1);
    ProgramBuilder::op(*loop, INPUT, {xh, yh}, {});
    loop->emit(ADDf, x2, xh, p.f(1.0f));
    loop->emit(CMPLTf, g, x2, p.f(3.0f));
    // g is read here as well as by the RELOOP, so it stays in R3 and is copied to R2 at the end of
    // the body.
    loop->emit(SELECT, y2, g, p.f(1.0f), p.f(0.0f));
    ProgramBuilder::op(*loop, RELOOP, {}, {g, x2, y2});
}

TEST(IRFinalPass, InPlaceResultsCopiesAndBareSections)
{
    // In the expected listings sections no longer take values through INPUT. Where a value needs
    // carrying, a MOV ahead of the COND or LOOP, and another ahead of the EXITCOND or RELOOP, puts
    // it in the register both sides share.
    const FinalCase cases[] = {
        {"a dying value times a constant", dyingTimesConstant, R"(f (f$)

Assembly type : IRFS_AssemblerCodeColoured
SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float x}
    MULf        R0{float x},R0{float x},#2.000000f
    RETURN      (),R0{float x}

)"},
        {"an INSERT base read later", insertBaseReadLater, R"(f (f$)

Assembly type : IRFS_AssemblerCodeColoured
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{float4 v},R1{float s})
    MOV         R2{float4 w},R0{float4 v}
    INSERT      R2{float4 w},R1{float s},R2{float4 w},#<x>
    ADDf        R2{float4 w},R2{float4 w},R0{float4 v}
    RETURN      (),R2{float4 w}

)"},
        {"a carried value read after the loop", carriedReadAfterLoop, R"(f (f$)

Assembly type : IRFS_AssemblerCodeColoured
SECTION0 [IRS_SEQUENCE]
    INPUT       R0{int n}
    MOV         R1{int i},#0
    CMPLTi      R2{bool go},R1{int i},R0{int n}
    MOV         R3{int i},R1{int i}
    LOOP        (), R2{bool go},SECTION1
    ADDi        R3{int i},R3{int i},R1{int i}
    RETURN      (),R3{int i}

SECTION1 [IRS_LOOP]
    INPUT       ()
    ADDi        R3{int i},R3{int i},#1
    CMPLTi      R4{bool go},R3{int i},R0{int n}
    MOV         R2{bool go},R4{bool go}
    RELOOP      (),R2{bool go}

)"},
        {"a COND with values", condWithValues, R"(f (f$)

Assembly type : IRFS_AssemblerCodeColoured
SECTION0 [IRS_SEQUENCE]
    INPUT       (R0{bool c},R1{float x})
    MOV         R2{float y},#0.000000f
    COND        (), R0{bool c},SECTION1,SECTION2
    RETURN      (),R2{float y}

SECTION1 [IRS_COND]
    INPUT       ()
    MOV         R3{float x},R1{float x}
    ADDf        R3{float x},R3{float x},#1.000000f
    MOV         R2{float y},R3{float x}
    EXITCOND    ()

SECTION2 [IRS_COND]
    INPUT       ()
    MOV         R4{float y},#2.000000f
    MOV         R2{float y},R4{float y}
    EXITCOND    ()

)"},
        {"the exit condition read elsewhere", reloopConditionReadElsewhere, R"(f (f$)

Assembly type : IRFS_AssemblerCodeColoured
SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float x}
    MOV         R1{float y},--
    MOV         R2(bool),#true
    LOOP        (), R2(bool),SECTION1
    RETURN      (),R0{float x},R1{float y}

SECTION1 [IRS_LOOP]
    INPUT       ()
    ADDf        R0{float x},R0{float x},#1.000000f
    CMPLTf      R3{bool c},R0{float x},#3.000000f
    SELECT      R4{float y},R3{bool c},#1.000000f,#0.000000f
    MOV         R2(bool),R3{bool c}
    MOV         R1{float y},R4{float y}
    RELOOP      (),R2(bool)

)"},
        {"the loop condition read elsewhere", loopConditionReadElsewhere, R"(f (f$)

Assembly type : IRFS_AssemblerCodeColoured
SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float x}
    CMPLTf      R1{bool first},R0{float x},#3.000000f
    MOV         R2(bool),R1{bool first}
    LOOP        (), R2(bool),SECTION1
    SELECT      R3(float),R1{bool first},#1.000000f,#0.000000f
    RETURN      (),R3(float),R0{float x}

SECTION1 [IRS_LOOP]
    INPUT       ()
    ADDf        R0{float x},R0{float x},#1.000000f
    CMPLTf      R4(bool),R0{float x},#3.000000f
    MOV         R2(bool),R4(bool)
    RELOOP      (),R2(bool)

)"},
    };
    for (const FinalCase& c : cases) {
        ProgramBuilder p;
        c.build(p);
        // The builders already write the form that finalPass takes, so the state is set by hand
        // instead of running earlier passes.
        p.program.formState = IRFS_AssemblerCodeHssa;
        p.program.finalPass();
        EXPECT_EQ(p.program.formState, IRFS_AssemblerCodeColoured) << c.name;
        EXPECT_EQ(p.listing(), c.listing) << c.name;
        // Every run section starts bare; COND has three sources, LOOP two; registers run
        // from 0 in order of first use.
        uint32_t next = 0;
        for (const auto& section : p.program.getSections()) {
            // The first section keeps its INPUT operands, which are the function's parameters.
            if (section.get() != p.program.getSections().front().get()) {
                EXPECT_EQ(section->at(0)[1], 0u) << c.name;
            }
            for (const uint32_t* instruction : section->getInstructions()) {
                if (instruction[0] == COND) {
                    EXPECT_EQ(instruction[1], 3u) << c.name;
                }
                if (instruction[0] == LOOP) {
                    EXPECT_EQ(instruction[1], 2u) << c.name;
                }
                const uint32_t* sources = irSources(instruction);
                const uint32_t* destinations = irDestinations(instruction);
                for (uint32_t k = 0; k < irSourceCount(instruction) + irDestinationCount(instruction); ++k) {
                    const uint32_t word = k < irSourceCount(instruction) ? sources[k]
                                                                         : destinations[k - irSourceCount(instruction)];
                    if (isConstantOperand(word))
                        continue;
                    // next is the number of registers seen so far, so a new one must be exactly
                    // next. After INPUT (R0, R1) it is 2 and the following MOV may bring in R2; an
                    // R3 there would leave a gap and fail.
                    EXPECT_LE(word, next) << c.name;
                    if (word == next)
                        ++next;
                }
            }
        }
        // No slot may be left that the instructions do not use.
        EXPECT_EQ(p.program.getRegisters().getSlotCount(), next) << c.name;
    }
}
} // namespace

namespace
{
// The rule as written: counts later reads and replaces by rescanning the list.
void coalesceAsWritten(IRSection& section)
{
    IRProgram& program = *section.getOwner();
    for (uint32_t i = 0; i < section.size(); ++i) {
        uint32_t* instruction = section.at(i);
        const uint32_t opcode = instruction[0];
        const uint32_t destinations = irDestinationCount(instruction);
        const uint32_t sources = irSourceCount(instruction);
        // INSERT comes first because its destination and base have to end up in one register, by a
        // copy if need be; the next branch merely shares a register when it can.
        if (opcode == INSERT && destinations >= 1 && sources >= 2) {
            const uint32_t c = irDestinations(instruction)[0];
            const uint32_t d = irSources(instruction)[1];
            if (isConstantOperand(c) || c == d)
                continue;
            // A base that is a constant, or is read from the next instruction on, must keep its
            // value, so c gets a copy and the INSERT works on that.
            if (isConstantOperand(d) || section.countSourceUses(d, i + 1) > 0) {
                section.emitAt(i, MOV, c, d);
                // The new MOV took index i and pushed the INSERT to i + 1. Stepping on makes at(i)
                // the INSERT again, and the loop continues after it without looking at the MOV.
                ++i;
                irSources(section.at(i))[1] = c;
            } else {
                section.replaceRegister(c, d, i);
            }
        } else if (opcode >= MOV && destinations == 1 && sources >= 1) {
            const uint32_t c = irDestinations(instruction)[0];
            if (isConstantOperand(c))
                continue;
            // The first two sources are the candidates and the left one wins: in c = d0 + d1 with
            // both ending here and all of one type, c takes d0's register.
            for (uint32_t s = 0; s < 2 && s < sources; ++s) {
                const uint32_t d = irSources(instruction)[s];
                // The types must match, so a CMPLTf result never takes the register of a float it
                // compares.
                if (!isConstantOperand(d) && d != c && program.getRegisterType(d) == program.getRegisterType(c) &&
                    section.countSourceUses(d, i + 1) == 0) {
                    section.replaceRegister(c, d, i);
                    break;
                }
            }
        } else if ((opcode == COND || opcode == LOOP) && destinations > 0) {
            const uint32_t first = opcode == COND ? 3 : 2;
            for (uint32_t n = 0; n < destinations; ++n) {
                // The instruction is fetched again for each value, since a copy made for an
                // earlier one moves it and a rename changes its operands.
                const uint32_t v = irSources(section.at(i))[first + n];
                const uint32_t x = irSources(section.at(i))[0];
                const uint32_t target = irDestinations(section.at(i))[n];
                // Counting starts at the instruction itself, so v's place as a carried value
                // accounts for one use, or two when v is also the condition; more means another
                // read. If a COND carries v0 twice and nothing reads it later, the first count is
                // 2 and the first destination gets a MOV; the second count is 1, so the second
                // destination is renamed to v0.
                const bool elsewhere =
                    isConstantOperand(v) || section.countSourceUses(v, i) > 1u + (v == x ? 1u : 0u);
                if (elsewhere) {
                    section.emitAt(i, MOV, target, v);
                    ++i;
                    if (!isConstantOperand(v))
                        program.getRegisters().shareSlot(v, target);
                    // The copy replaces v as the carried value, so later counts of v no longer
                    // include this operand.
                    irSources(section.at(i))[first + n] = target;
                } else {
                    section.replaceRegister(target, v, i);
                }
            }
        }
    }
}

// A random straight-line section in single assignment: float, float4 and bool values,
// arithmetic, copies, INSERTs and COND destinations with carried values.
void randomSection(ProgramBuilder& p, uint32_t seed)
{
    // The draws depend on the seed alone, so two builders given the same seed get the same
    // section, register numbers included.
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    IRSection* body = p.section(IRS_SEQUENCE);
    std::vector<uint32_t> floats, vectors, bools;
    // Each list starts with an input, so anyOf never draws from an empty list, where pick would
    // divide by zero. A result joins its list after its instruction is emitted, so values are
    // written before they are read.
    floats.push_back(p.reg("a"));
    vectors.push_back(p.reg("v", IRCK_Float, 4));
    bools.push_back(p.boolReg("c"));
    ProgramBuilder::op(*body, INPUT, {floats[0], vectors[0], bools[0]}, {});
    auto anyOf = [&](std::vector<uint32_t>& list) { return list[pick(static_cast<uint32_t>(list.size()))]; };
    for (int k = 0; k < 40; ++k) {
        switch (pick(6)) {
        case 0: {
            const uint32_t r = p.reg(nullptr);
            body->emit(pick(2) == 0 ? ADDf : MULf, r, anyOf(floats), pick(3) == 0 ? p.f(2.0f) : anyOf(floats));
            floats.push_back(r);
            break;
        }
        case 1: {
            const uint32_t r = p.reg("m");
            body->emit(MOV, r, anyOf(floats));
            floats.push_back(r);
            break;
        }
        case 2: {
            const uint32_t r = p.reg("w", IRCK_Float, 4);
            ProgramBuilder::op(*body, INSERT, {r},
                               {anyOf(floats), anyOf(vectors),
                                constantOperand(p.program.addConstantValue(IRValue::makeSwizzle(pick(4))))});
            vectors.push_back(r);
            break;
        }
        case 3: {
            const uint32_t r = p.boolReg(nullptr);
            body->emit(CMPLTf, r, anyOf(floats), anyOf(floats));
            bools.push_back(r);
            break;
        }
        case 4: {
            const uint32_t d0 = p.reg("y");
            const uint32_t d1 = p.reg("y");
            // About one draw in four is a constant, which needs a copy. v0 and v1 can also be the
            // same register, where the first is copied and the second may still share.
            const uint32_t v0 = pick(4) == 0 ? p.f(1.0f) : anyOf(floats);
            const uint32_t v1 = anyOf(floats);
            // Null sections are enough, because coalesceAsWritten never looks into the branches.
            ProgramBuilder::op(*body, COND, {d0, d1}, {anyOf(bools), p.sec(nullptr), p.sec(nullptr), v0, v1});
            floats.push_back(d0);
            floats.push_back(d1);
            break;
        }
        default: {
            const uint32_t r = p.reg(nullptr, IRCK_Float, 4);
            body->emit(ADDf, r, anyOf(vectors), anyOf(vectors));
            vectors.push_back(r);
            break;
        }
        }
    }
    // These reads at the end keep some values alive to the last instruction, which stops their
    // registers from being taken over earlier.
    body->emitSources(RETURN, anyOf(floats), anyOf(vectors), anyOf(floats));
}

TEST(IRFinalPass, CoalescingGivesTheRuleAsWritten)
{
    uint32_t changed = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        ProgramBuilder fast;
        ProgramBuilder written;
        randomSection(fast, seed);
        randomSection(written, seed);
        const std::string before = fast.listing();
        fast.program.getSections().front()->coalesceRegisters();
        changed += fast.listing() != before ? 1 : 0;
        coalesceAsWritten(*written.program.getSections().front());
        ASSERT_EQ(fast.listing(), written.listing()) << "seed " << seed;
    }
    // Two programs left untouched would also match, so this demands that the pass changed
    // something for each seed.
    EXPECT_EQ(changed, 200u);
}
// From source: a loop whose condition register is also read elsewhere (by the body, or as
// the value of a variable) tests a bool register of its own, written just before the LOOP
// and just before the RELOOP and read by nothing else; what the function returns is kept.
TEST(IRFinalPass, LoopFromSourceTestsItsOwnRegisterWhenItsConditionIsReadElsewhere)
{
    struct Case
    {
        const char* source;
        std::function<float(float)> twin;
    };
    // For x = 1.5 the first gives 1 + 3.5 * 10 = 36, the second 1 + 0 + 3.5 = 4.5, since c is
    // false after the loop, and the third 2 + 1 * 100 = 102.
    const Case cases[] = {
        {"float f(float x) { bool first = x < 3.0; while (x < 3.0) x += 1.0; return (first ? 1.0 : 0.0) + x * 10.0; }",
         [](float x) {
             const bool first = x < 3.0f;
             while (x < 3.0f)
                 x += 1.0f;
             return (first ? 1.0f : 0.0f) + x * 10.0f;
         }},
        {"float f(float x) { bool c = x < 3.0; bool first = c; while (c) { x += 1.0; c = x < 3.0; }"
         " return (first ? 1.0 : 0.0) + (c ? 2.0 : 0.0) + x; }",
         [](float x) {
             bool c = x < 3.0f;
             const bool first = c;
             while (c) {
                 x += 1.0f;
                 c = x < 3.0f;
             }
             return (first ? 1.0f : 0.0f) + (c ? 2.0f : 0.0f) + x;
         }},
        {"float f(float x) { int n = 0; do { x += 0.5; n++; } while (x < 2.0); return x + float(n) * 100.0; }",
         [](float x) {
             int n = 0;
             do {
                 x += 0.5f;
                 n++;
             } while (x < 2.0f);
             return x + float(n) * 100.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        test::CodegenHarness h;
        ASSERT_TRUE(h.compile(c.source)) << h.infoLog();
        IRProgram* program = h.program("f");
        ASSERT_NE(program, nullptr);
        // The first source compares x with 3.0 twice, and folding can leave one register for both,
        // which is the situation finalPass then has to separate.
        program->optimize(true);
        program->finalPass();
        ASSERT_EQ(program->formState, uint32_t(IRFS_AssemblerCodeColoured));
        uint32_t loops = 0;
        for (const std::unique_ptr<IRSection>& section : program->getSections())
            for (const uint32_t* loop : section->getInstructions()) {
                if (loop[0] != LOOP)
                    continue;
                ++loops;
                const uint32_t t = irSources(loop)[0];
                const IRSection* body = section->sectionOperand(irSources(loop)[1]);
                ASSERT_NE(body, nullptr);
                ASSERT_GT(body->size(), 0u);
                // The exit has to be the last instruction; the size check above keeps size() - 1
                // from wrapping round on an empty body.
                const uint32_t* exit = body->at(body->size() - 1);
                ASSERT_EQ(exit[0], uint32_t(RELOOP));
                EXPECT_EQ(irSources(exit)[0], t) << h.text("f");
                // A constant condition has no register whose uses could be counted.
                if (isConstantOperand(t))
                    continue;
                // Counted over all sections: the reads are the LOOP and the RELOOP, the writes the
                // one ahead of each. A third read would mean that other code sees a register the
                // loop keeps changing.
                uint32_t reads = 0, writes = 0;
                for (const std::unique_ptr<IRSection>& any : program->getSections())
                    for (const uint32_t* instruction : any->getInstructions()) {
                        for (uint32_t k = 0; k < irSourceCount(instruction); ++k)
                            reads += irSources(instruction)[k] == t;
                        for (uint32_t k = 0; k < irDestinationCount(instruction); ++k)
                            writes += irDestinations(instruction)[k] == t;
                    }
                EXPECT_EQ(reads, 2u) << h.text("f");
                EXPECT_EQ(writes, 2u) << h.text("f");
            }
        // The checks above run only where a LOOP is found, so without this count a program with
        // none would pass them.
        EXPECT_EQ(loops, 1u);
        test::IREvaluator evaluator(h.registry);
        // In the first two sources 2.75 goes round once, 3.0 and 7.0 not at all, and -2.5 six
        // times. The third runs its body once even for 7.0, giving 7.5 + 100 = 107.5.
        for (const float x : {-2.5f, 0.0f, 1.5f, 2.75f, 3.0f, 7.0f}) {
            const test::EvalResult result = evaluator.run(*program, {test::EvalValue::of(IRValue::makeFloat(x))});
            ASSERT_TRUE(result.ok) << result.error << "\n" << h.text("f");
            ASSERT_EQ(result.returned.size(), 1u);
            // Exact equality works because the inputs and steps are multiples of a quarter, which
            // floats of this size hold without rounding.
            EXPECT_EQ(result.returned[0].asFloat(), c.twin(x)) << x << "\n" << h.text("f");
        }
    }
}
} // namespace
