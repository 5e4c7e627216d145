/*
 * Exercises the IR evaluator on programs assembled by hand, instruction by instruction, without
 * going through the shading-language compiler. A test allocates registers and constants in a new
 * program, fills sections that reach one another through section-pointer constants, runs the
 * result and checks returned values, outputs, globals or the error text. Operand lists hold
 * results first and sources after them. For the two counted loops, the expected numbers come from
 * ordinary C++ loops over the same counts.
 */
#include "tests/support/IREvaluator.h"

#include <gtest/gtest.h>

namespace
{
using test::EvalValue;

// Members initialise in declaration order and lean on one another: the program takes the
// registry's address, the top section comes from the program, and the types come from the
// registry. Moving the registry below them would use it before it is constructed.
struct Program
{
    IRTypeRegistry registry;
    IRProgram program{&registry, "f", "f$", nullptr};
    IRSection* top = program.newSection(IRS_SEQUENCE);
    const IRType* f1 = registry.basicType(BasicFloat);
    const IRType* f4 = registry.vectorType(BasicFloat, 4);
    const IRType* b4 = registry.vectorType(BasicBool, 4);

    uint32_t reg(const IRType* type) { return program.addRegister(type, nullptr); }
    // The constant encoding lets the result stand in the same operand lists as the register
    // numbers that reg returns.
    uint32_t k(const IRValue& v) { return constantOperand(program.addConstantValue(v)); }
    // Copies the value into the base part of a constant and then sets the type separately, so that
    // the two may differ: a single float can be given a four-component type.
    uint32_t typed(const IRValue& v, const IRType* type)
    {
        IRConstant c;
        static_cast<IRValue&>(c) = v;
        c.type = type;
        return constantOperand(program.addConstant(c));
    }
    // RETURN has no results, and its source count is declared before any operand is added, so the
    // count is taken from the list that is then written out.
    void ret(std::initializer_list<uint32_t> values)
    {
        top->beginInstruction(IROp::RETURN, 0, static_cast<uint32_t>(values.size()));
        for (uint32_t v : values)
            top->addOperand(v);
        top->endInstruction();
    }
    // Builds a new evaluator for each run, so "g" starts as (1, 2, 3, 4) again and a store made by
    // one run cannot reach the next.
    test::EvalResult run(const std::vector<EvalValue>& arguments = {})
    {
        test::IREvaluator evaluator(registry);
        evaluator.globals["g"] = EvalValue::ofFloats({1, 2, 3, 4});
        return evaluator.run(program, arguments);
    }
};

// Flattens vectors and other aggregates to their scalar leaves, in order, so that one comparison
// covers every component and also the number of components.
std::vector<float> floats(const EvalValue& v)
{
    std::vector<IRValue> flat;
    v.flatten(flat);
    std::vector<float> out;
    for (const IRValue& x : flat)
        out.push_back(EvalValue::of(x).asFloat());
    return out;
}

TEST(IREvaluator, ComponentsSplatsAndVectorSelect)
{
    Program p;
    const uint32_t a = p.reg(p.f4), sum = p.reg(p.f4), c = p.reg(p.b4), r = p.reg(p.f4);
    p.top->emit(IROp::INPUT, a);
    p.top->emit(IROp::ADDf, sum, a, p.typed(IRValue::makeFloat(10.0f), p.f4)); // vector-typed constant: a splat
    // The single 2.5 is compared with every component of a: (1, 2, 3, 4) gives (false, false,
    // true, true).
    p.top->emit(IROp::CMPGTf, c, a, p.k(IRValue::makeFloat(2.5f)));
    // The mask picks per component: the first two lanes come from a, giving 1 and 2, and the last
    // two from sum, giving 13 and 14. Returning sum as well shows that the select left it
    // unchanged.
    p.top->emit(IROp::SELECT, r, c, sum, a);
    p.ret({r, sum});
    const test::EvalResult result = p.run({EvalValue::ofFloats({1, 2, 3, 4})});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(floats(result.returned[0]), (std::vector<float>{1, 2, 13, 14}));
    EXPECT_EQ(floats(result.returned[1]), (std::vector<float>{11, 12, 13, 14}));
}

TEST(IREvaluator, AggregatesGlobalsCallsAndOutputs)
{
    Program p;
    const IRType* m = p.registry.matrixType(BasicFloat, 2, 2);
    const IRType* f2 = p.registry.vectorType(BasicFloat, 2);
    const IRType* arr = p.registry.arrayType(f2, 3);
    const uint32_t mat = p.reg(m), row = p.reg(f2), arrays = p.reg(arr), narrow = p.reg(f2), ref = p.reg(p.registry.referenceType(p.f4));
    const uint32_t loaded = p.reg(p.f1), cell = p.reg(f2), called = p.reg(p.f1), zero = p.reg(arr);
    const uint32_t one = p.k(IRValue::makeFloat(1.0f)), two = p.k(IRValue::makeFloat(2.0f));
    // One result and four sources are declared, so the loop below must add five operands with the
    // result first.
    p.top->beginInstruction(IROp::CONSTRUCT, 1, 4);
    for (uint32_t w : {mat, one, two, two, one})
        p.top->addOperand(w);
    p.top->endInstruction();
    p.top->emit(IROp::EXTRACT, row, mat, p.k(IRValue::makeInt(1)));   // row 1: (2, 1)
    p.top->emit(IROp::ZEROINIT, arrays);
    // The sources are the new element, the old aggregate and the index. Using the same register as
    // source and result keeps elements 0 and 1 at zero while element 2 becomes (2, 1).
    p.top->emit(IROp::INSERT, arrays, row, arrays, p.k(IRValue::makeInt(2)));
    p.top->emit(IROp::RESTRICT, narrow, p.typed(IRValue::makeFloat(7.0f), p.f4));
    p.top->emit(IROp::GLOBALREF, ref, p.k(IRValue::makePointer(IRCK_Name, "g")));
    // Selects component 2 of the global, which is 3. The store that follows writes only components
    // 0 and 3, so it does not touch this one.
    p.top->emit(IROp::LOAD, loaded, ref, p.k(IRValue::makeSwizzle(2)));
    // The swizzle acts as a write mask: the two lanes of narrow, both 7, go to components 0 and 3,
    // turning (1, 2, 3, 4) into (7, 2, 3, 7).
    p.top->emitSources(IROp::STORE, narrow, ref, p.k(IRValue::makeSwizzle(0, 3)));
    p.top->emit(IROp::EXTRACT, cell, arrays, p.k(IRValue::makeInt(2)));
    p.top->emit(IROp::FNCALL, called, cell); // no callee program: a fixed function
    p.top->emitSources(IROp::SETCOLOROUTPUT, cell);
    p.top->emitSources(IROp::SETDEPTHOUTPUT, loaded);
    p.ret({cell, loaded, called, zero});
    // The evaluator is local here because the test reads its globals after the run, which the
    // helper's temporary evaluator would not allow.
    test::IREvaluator evaluator(p.registry);
    evaluator.globals["g"] = EvalValue::ofFloats({1, 2, 3, 4});
    const test::EvalResult result = evaluator.run(p.program, {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(floats(result.returned[0]), (std::vector<float>{2, 1}));
    EXPECT_EQ(floats(result.returned[1]), (std::vector<float>{3}));
    EXPECT_EQ(floats(result.returned[2]), (std::vector<float>{3})); // empty name + 2 + 1
    EXPECT_TRUE(result.returned[3].isUndefined());                  // never written
    EXPECT_EQ(floats(evaluator.globals["g"]), (std::vector<float>{7, 2, 3, 7}));
    ASSERT_EQ(result.colour.size(), 1u);
    EXPECT_EQ(floats(result.colour[0]), (std::vector<float>{2, 1}));
    ASSERT_EQ(result.depth.size(), 1u);
}

TEST(IREvaluator, SectionsFollowPredicatesLoopsAndReturns)
{
    // s = 0; i = 0; loop while i < n: i++; if i == 3 continue; s += i; if s > 8 return s*100
    Program p;
    const IRType* i1 = p.registry.basicType(BasicInt);
    const IRType* bo = p.registry.basicType(BasicBool);
    // These registers are rewritten on every pass, so go always has to be computed again before a
    // jump back to the loop's predicate.
    const uint32_t n = p.reg(i1), s = p.reg(i1), i = p.reg(i1), go = p.reg(bo), skip = p.reg(bo), big = p.reg(bo), out = p.reg(i1);
    IRSection* loop = p.program.newSection(IRS_LOOP);
    IRSection* skipped = p.program.newSection(IRS_COND);
    IRSection* early = p.program.newSection(IRS_COND);
    const uint32_t zero = p.k(IRValue::makeInt(0)), oneI = p.k(IRValue::makeInt(1));
    p.top->emit(IROp::INPUT, n);
    p.top->emit(IROp::MOV, s, zero);
    p.top->emit(IROp::MOV, i, zero);
    p.top->emit(IROp::CMPLTi, go, i, n);
    p.top->emitSources(IROp::SLOOP, p.k(IRValue::makePointer(IRCK_Section, loop)));
    // Reached only when the predicate ends the loop; the early return writes out for itself and
    // leaves the program from inside the loop.
    p.top->emit(IROp::MOV, out, s);
    p.ret({out});
    // With false as the second argument the section runs while the register is true, so n = 0
    // never enters the body and the result is 0.
    loop->addPredicate(go, false);
    loop->emit(IROp::ADDi, i, i, oneI);
    loop->emit(IROp::CMPEQi, skip, i, p.k(IRValue::makeInt(3)));
    loop->emitSources(IROp::SCOND, p.k(IRValue::makePointer(IRCK_Section, skipped)));
    loop->emit(IROp::ADDi, s, s, i);
    loop->emit(IROp::CMPGTi, big, s, p.k(IRValue::makeInt(8)));
    loop->emitSources(IROp::SCOND, p.k(IRValue::makePointer(IRCK_Section, early)));
    loop->emit(IROp::CMPLTi, go, i, n);
    loop->emit(IROp::SRELOOP);
    skipped->addPredicate(skip, false);
    // The jump below bypasses the comparison at the end of the loop body, so it is repeated here.
    // Without it, n = 3 would reach the jump with go still true from i = 2, run once more with i =
    // 4 and return 7 instead of 3.
    skipped->emit(IROp::CMPLTi, go, i, n);
    skipped->emit(IROp::SRELOOP);
    early->addPredicate(big, false);
    // For n = 5 the sum goes 1, 3, skips 3, then 7 and 12. Since 12 is above 8, the result is
    // 1200, and n = 6 returns the same because the loop never gets further.
    early->emit(IROp::MULi, out, s, p.k(IRValue::makeInt(100)));
    early->beginInstruction(IROp::RETURN, 0, 1);
    early->addOperand(out);
    early->endInstruction();
    for (int count = 0; count <= 6; ++count) {
        SCOPED_TRACE(count);
        int expected = 0;
        for (int k = 1; k <= count; ++k) {
            if (k == 3)
                continue;
            expected += k;
            if (expected > 8) {
                expected *= 100;
                break;
            }
        }
        const test::EvalResult result = p.run({EvalValue::of(IRValue::makeInt(count))});
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.returned.size(), 1u);
        EXPECT_EQ(result.returned[0].asInt(), expected);
    }
}

// A flag written only under a guard is read in a conjunction with that guard: in the code after
// `if (a > b) return ...; if (a == b) ...` the second condition exists only while "$epred" holds.
// A false member decides a conjunction (and a true one a disjunction) whatever the others hold.
TEST(IREvaluator, AFalseGuardDecidesAConjunctionWithAnUnwrittenFlag)
{
    struct Case
    {
        const char* what;
        bool guard;
        uint32_t opcode;
        bool defined;
        // Compared only when defined is true; in the other rows it is a filler.
        bool value;
    };
    const Case cases[] = {
        {"false and unwritten", false, IROp::ANDb, true, false},
        {"true and unwritten", true, IROp::ANDb, false, false},
        {"true or unwritten", true, IROp::ORb, true, true},
        {"false or unwritten", false, IROp::ORb, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        const IRType* bo = p.registry.basicType(BasicBool);
        const uint32_t guard = p.reg(bo), unwritten = p.reg(bo), both = p.reg(bo), out = p.reg(p.f1);
        p.top->emit(IROp::MOV, guard, p.k(IRValue::makeBool(c.guard)));
        // The unwritten register comes first, here and in the predicates below, so the guard
        // decides as the second member and the outcome cannot depend on stopping early at the
        // first.
        p.top->emit(c.opcode, both, unwritten, guard);
        // This value tells whether the guarded section ran: 1 means it was skipped, 2 that it was
        // entered.
        p.top->emit(IROp::MOV, out, p.k(IRValue::makeFloat(1.0f)));
        // Runs only while both predicates hold: never when the guard is false.
        IRSection* guarded = p.program.newSection(IRS_COND);
        guarded->addPredicate(unwritten, false);
        guarded->addPredicate(guard, false);
        guarded->emit(IROp::MOV, out, p.k(IRValue::makeFloat(2.0f)));
        guarded->emit(IROp::EXITCOND);
        p.top->emitSources(IROp::SCOND, p.k(IRValue::makePointer(IRCK_Section, guarded)));
        p.ret({both, out});
        const test::EvalResult result = p.run();
        if (!c.guard) {
            ASSERT_TRUE(result.ok) << result.error;
            ASSERT_EQ(result.returned.size(), 2u);
            EXPECT_EQ(result.returned[1].asFloat(), 1.0f);
        } else {
            // A true guard leaves the unwritten flag deciding: that is a failure.
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, "undefined predicate");
        }
        // A failed run need not have returned both values, so the operator's own result is looked
        // at only when they are there. In the "false or unwritten" row the run succeeds although
        // the returned disjunction is undefined.
        if (result.returned.size() == 2) {
            EXPECT_EQ(result.returned[0].isUndefined(), !c.defined);
            if (c.defined) {
                EXPECT_EQ(result.returned[0].asBool(), c.value);
            }
        }
    }
}

TEST(IREvaluator, RunawayLoopAndBadOperandsFail)
{
    Program p;
    const uint32_t go = p.reg(p.registry.basicType(BasicBool));
    IRSection* loop = p.program.newSection(IRS_LOOP);
    p.top->emit(IROp::MOV, go, p.k(IRValue::makeBool(true)));
    p.top->emitSources(IROp::SLOOP, p.k(IRValue::makePointer(IRCK_Section, loop)));
    // Nothing in the body changes go, so only the evaluator's limit, lowered to 50 below, can end
    // this loop.
    loop->addPredicate(go, false);
    loop->emit(IROp::SRELOOP);
    test::IREvaluator evaluator(p.registry);
    evaluator.loopLimit = 50;
    const test::EvalResult result = evaluator.run(p.program, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "loop limit reached");
}
} // namespace

namespace
{
// Unlike the single-result calls used above, this takes any number of results, including none,
// which structured loops and conditions need. Both counts come from the lists, so they agree with
// the operands written.
void put(IRInstructionList& list, uint32_t opcode, std::initializer_list<uint32_t> results,
         std::initializer_list<uint32_t> sources)
{
    list.beginInstruction(opcode, static_cast<uint32_t>(results.size()), static_cast<uint32_t>(sources.size()));
    for (uint32_t r : results)
        list.addOperand(r);
    for (uint32_t s : sources)
        list.addOperand(s);
    list.endInstruction();
}

// The reference for the test below: n = 2 and n = 3 both give 3, and n = 4 gives 7.
int sumSkippingThree(int n)
{
    int s = 0;
    for (int i = 1; i <= n; ++i)
        if (i != 3)
            s += i;
    return s;
}

// s = 0; i = 0; while (i < n) { i = i + 1; if (i != 3) s = s + i; } return s;
TEST(IREvaluator, ConditionOperandFormsWithAndWithoutValues)
{
    // The third form also carries a value that does not exist before the loop: compaction
    // leaves its header slot undefined ("--"), and the slot takes nothing.
    for (const int form : {0, 1, 2}) {
        const bool carried = form > 0, hole = form == 2;
        SCOPED_TRACE(form == 0 ? "no value operands" : hole ? "a carried value without a header slot" : "values carried");
        Program p;
        const IRType* i1 = p.registry.basicType(BasicInt);
        const IRType* bo = p.registry.basicType(BasicBool);
        auto ri = [&] { return p.reg(i1); };
        auto rb = [&] { return p.reg(bo); };
        const uint32_t zero = p.k(IRValue::makeInt(0)), one = p.k(IRValue::makeInt(1)), three = p.k(IRValue::makeInt(3));
        // A null section pointer fills the place of the else branch, so the values that follow it
        // in a COND keep their positions.
        const uint32_t none = p.k(IRValue::makePointer(IRCK_Section, nullptr));
        IRSection* body = p.program.newSection(IRS_LOOP);
        IRSection* then = p.program.newSection(IRS_COND);
        const uint32_t bodyOp = p.k(IRValue::makePointer(IRCK_Section, body));
        const uint32_t thenOp = p.k(IRValue::makePointer(IRCK_Section, then));
        if (!carried) {
            p.program.formState = IRFS_AssemblerCodeNormalized;
            const uint32_t n = ri(), s = ri(), i = ri(), c = rb(), t = rb();
            p.top->emit(IROp::INPUT, n);
            p.top->emit(IROp::MOV, s, zero);
            p.top->emit(IROp::MOV, i, zero);
            p.top->emit(IROp::CMPLTi, c, i, n);
            // Without value operands, the body works directly on the registers of the enclosing
            // section, and s simply holds its last value after the loop.
            put(*p.top, IROp::LOOP, {}, {c, bodyOp});
            p.ret({s});
            body->emit(IROp::ADDi, i, i, one);
            body->emit(IROp::CMPNEi, t, i, three);
            put(*body, IROp::COND, {}, {t, thenOp, none});
            body->emit(IROp::CMPLTi, c, i, n);
            put(*body, IROp::RELOOP, {}, {c});
            then->emit(IROp::ADDi, s, s, i);
            then->emit(IROp::EXITCOND);
        } else {
            p.program.formState = IRFS_AssemblerCodeHssa;
            const uint32_t n = ri(), s0 = ri(), i0 = ri(), c0 = rb(), s3 = ri(), i3 = ri();
            const uint32_t s1 = ri(), i1r = ri(), n1 = ri(), i2 = ri(), t = rb(), s2 = ri(), c1 = rb();
            const uint32_t sa = ri(), ia = ri(), sb = ri();
            p.top->emit(IROp::INPUT, n);
            p.top->emit(IROp::MOV, s0, zero);
            p.top->emit(IROp::MOV, i0, zero);
            p.top->emit(IROp::CMPLTi, c0, i0, n);
            const uint32_t undefined = p.program.undefinedConstant(), t3 = rb();
            // Slots pair up by position: each result, its initial value after the section operand,
            // the body's INPUT and the values passed by RELOOP. With n = 0 the body never runs and
            // s3 takes s0. The last source, n, has no matching result because it does not change.
            // The undefined constant holds the third place; dropping it would shift n into the
            // slot of t3.
            if (hole)
                put(*p.top, IROp::LOOP, {s3, i3, t3}, {c0, bodyOp, s0, i0, undefined, n});
            else
                put(*p.top, IROp::LOOP, {s3, i3}, {c0, bodyOp, s0, i0, n});
            p.ret({s3});
            if (hole)
                put(*body, IROp::INPUT, {s1, i1r, undefined, n1}, {});
            else
                put(*body, IROp::INPUT, {s1, i1r, n1}, {});
            body->emit(IROp::ADDi, i2, i1r, one);
            body->emit(IROp::CMPNEi, t, i2, three);
            // The section receives s1 and i2 as sa and ia, and its EXITCOND hands sb back as s2.
            // When t is false and there is no else, s2 takes the carried s1: at i2 = 3 the sum
            // stays 3, and the next pass makes it 7.
            put(*body, IROp::COND, {s2}, {t, thenOp, none, s1, i2});
            body->emit(IROp::CMPLTi, c1, i2, n1);
            if (hole)
                put(*body, IROp::RELOOP, {}, {c1, s2, i2, t});
            else
                put(*body, IROp::RELOOP, {}, {c1, s2, i2});
            put(*then, IROp::INPUT, {sa, ia}, {});
            then->emit(IROp::ADDi, sb, sa, ia);
            put(*then, IROp::EXITCOND, {}, {sb});
        }
        for (int count = 0; count <= 6; ++count) {
            const test::EvalResult result = p.run({EvalValue::of(IRValue::makeInt(count))});
            ASSERT_TRUE(result.ok) << result.error;
            ASSERT_EQ(result.returned.size(), 1u);
            EXPECT_EQ(result.returned[0].asInt(), sumSkippingThree(count)) << count;
        }
    }
}
} // namespace
