/*
 * Compiles shader sources to IR, runs the simplifier one pass at a time and evaluates the program
 * after each pass, so that a pass which changes a result is named by the failure. PassChecker
 * holds one program with its argument lists: prepare must come first, since it records the
 * expected results that check later compares against, and run then drives the passes. One test
 * feeds it the fixed codegen fixtures, the other generated programs, where those whose results
 * already change before the simplifier are counted and skipped.
 */
#include "base/shader/ir/IRPasses.h"

#include "tests/base/shader/codegen/CodegenFixtures.h"
#include "tests/support/IREvaluator.h"
#include "tests/support/RandomShaderSource.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
using test::EvalValue;

using Arguments = std::vector<EvalValue>;

// Equal kinds and values; zeros of either sign are one value.
bool sameResult(const test::EvalResult& a, const test::EvalResult& b, std::string& why)
{
    // Flattening turns nested values into a plain list, so results are compared component by
    // component whatever their shape.
    auto flat = [](const std::vector<EvalValue>& values) {
        std::vector<IRValue> out;
        for (const EvalValue& v : values)
            v.flatten(out);
        return out;
    };
    const std::vector<IRValue> x = flat(a.returned), y = flat(b.returned);
    if (x.size() != y.size()) {
        why = "a different number of values";
        return false;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        // Floats compare with ==, so a NaN differs even from itself and a program returning one
        // does not pass prepare. Kinds other than float, int and bool are compared by kind alone.
        bool equal = x[i].kind == y[i].kind;
        if (equal && x[i].kind == IRCK_Float)
            equal = x[i].payload.f == y[i].payload.f;
        else if (equal && x[i].kind == IRCK_Int)
            equal = x[i].payload.i == y[i].payload.i;
        else if (equal && x[i].kind == IRCK_Bool)
            equal = x[i].payload.b == y[i].payload.b;
        if (!equal) {
            why = "value " + std::to_string(i) + ": " + std::to_string(EvalValue::of(x[i]).asFloat()) + " against " +
                  std::to_string(EvalValue::of(y[i]).asFloat());
            return false;
        }
    }
    return true;
}

std::string listing(const IRProgram& program)
{
    ChunkedTextBuffer buffer;
    program.dump(buffer);
    std::string out;
    buffer.toString(out);
    return out;
}

// The order matters: early returns go first, then the first section is normalized, and only then
// does formState say so, which keeps the tag from running ahead of the code.
void toHssa(IRProgram& p)
{
    p.eliminateEarlyReturns();
    p.getSections().front()->normalize();
    p.formState = IRFS_AssemblerCodeNormalized;
    p.renumberRegs();
}

// Runs the simplifier's loop pass by pass, as IRProgram::simplify does, and after every
// pass evaluates the program on every argument list against the results it had in HSSA
// form, before the first. Every program is brought to that form first, so a call is run as
// a call of the same code until inlining copies it in.
class PassChecker
{
public:
    // The harness and the program are held by reference and must outlive the checker. The argument
    // lists are its own copy, so a caller can reuse them for the next program.
    PassChecker(test::CodegenHarness& harness, IRProgram& program, std::vector<Arguments> arguments)
        : m_harness(harness), m_program(program), m_arguments(std::move(arguments)), m_evaluator(harness.registry)
    {
    }

    // False when the forms before the simplifier already change a result (not checked here).
    bool prepare()
    {
        // These results have to be taken before the loop below, because toHssa rewrites the
        // programs in place.
        std::vector<test::EvalResult> generated;
        for (const Arguments& a : m_arguments)
            generated.push_back(m_evaluator.run(m_program, a));
        // All programs of the harness are converted, not just the entry, because calls are
        // evaluated and later inlined from them.
        for (const auto& [name, program] : m_harness.programs)
            if (program != nullptr)
                toHssa(*program);
        bool same = true;
        // The loop goes on after a mismatch, since check reads m_expected by the same index as
        // m_arguments and needs an entry for every list.
        for (size_t k = 0; k < m_arguments.size(); ++k) {
            m_expected.push_back(m_evaluator.run(m_program, m_arguments[k]));
            std::string why;
            if (!generated[k].ok || !m_expected[k].ok || !sameResult(generated[k], m_expected[k], why))
                same = false;
        }
        return same;
    }

    void check(const char* pass)
    {
        for (size_t k = 0; k < m_arguments.size(); ++k) {
            if (!m_expected[k].ok)
                continue;
            const test::EvalResult result = m_evaluator.run(m_program, m_arguments[k]);
            std::string why;
            if (!result.ok)
                why = result.error;
            else
                sameResult(m_expected[k], result, why);
            // An empty why means success; sameResult writes to it only when it finds a difference.
            if (!why.empty()) {
                ADD_FAILURE() << "after " << pass << " (round " << m_round << ", arguments " << k << "): " << why
                              << "\n"
                              << listing(m_program);
                m_failed = true;
                return;
            }
        }
    }

    void run()
    {
        IRProgram& p = m_program;
        IRTypeRegistry& registry = m_harness.registry;
        // changed is set anew by foldBranches and can then only be raised by the later passes.
        // Constant folding and the inlining at the top of a round do not ask for another round by
        // themselves.
        for (bool changed = true; changed && !m_failed; ++m_round) {
            // The limit ends a run in which passes keep undoing each other's work. A failed ASSERT
            // leaves only this method.
            ASSERT_LT(m_round, 200u) << listing(p);
            for (size_t i = 0; i < p.getSections().size(); ++i)
                if (doInlining(*p.getSections()[i], registry))
                    check("doInlining");
            // The table needs one entry per register, so it is built anew each round, after the
            // inlining that can add registers.
            std::vector<IRValueInfo> values(p.getRegisters().getSlotCount()), outputs;
            executeConstantFolding(*p.getSections().front(), values, {}, outputs, true, true);
            check("executeConstantFolding");
            changed = p.getSections().front()->foldBranches(true);
            if (changed)
                check("foldBranches");
            if (p.getSections().front()->simplifyControlFlow()) {
                changed = true;
                check("simplifyControlFlow");
            }
            // Index and size are read afresh on each turn because inlining can add sections, and
            // those must be visited too.
            for (size_t i = 0; i < p.getSections().size() && !m_failed; ++i) {
                IRSection& section = *p.getSections()[i];
                if (section.eliminateCommonSubexpressions()) {
                    changed = true;
                    check("eliminateCommonSubexpressions");
                }
                if (doInlining(section, registry)) {
                    changed = true;
                    check("doInlining");
                }
                if (scalarize(section)) {
                    changed = true;
                    check("scalarize");
                }
            }
        }
        if (m_failed)
            return;
        // The real loop finds nothing left, then sweeps and compacts; the final pass follows.
        p.simplify(true);
        // A single round means that simplify found nothing the passes above had left over. If
        // simplify gains a pass that can change code, the loop here needs it as well or this check
        // can fail.
        EXPECT_EQ(p.getSimplifyRounds(), 1u) << listing(p);
        check("simplify");
        p.finalPass();
        check("finalPass");
    }

private:
    test::CodegenHarness& m_harness;
    IRProgram& m_program;
    std::vector<Arguments> m_arguments;
    test::IREvaluator m_evaluator;
    std::vector<test::EvalResult> m_expected;
    uint32_t m_round = 0;
    bool m_failed = false;
};

TEST(IRSimplifierDifferential, FixturesKeepTheirResultsAfterEveryPass)
{
    for (const codegen_fixtures::Fixture& fixture : codegen_fixtures::fixtures()) {
        SCOPED_TRACE(fixture.name);
        test::CodegenHarness h;
        ASSERT_TRUE(h.compile(fixture.source)) << h.infoLog();
        IRProgram* program = h.program(fixture.name);
        ASSERT_NE(program, nullptr);
        std::vector<Arguments> arguments;
        // a takes -3, 0, 3, 6, 9 and b takes -3, 1, 5, 9, which gives 20 argument lists. As floats
        // they become multiples of 0.75 and 0.5, which are exact in binary.
        for (int a = -3; a <= 9; a += 3)
            for (int b = -3; b <= 9; b += 4) {
                const IRValue x = fixture.floatArguments ? IRValue::makeFloat(a * 0.75f) : IRValue::makeInt(a);
                const IRValue y = fixture.floatArguments ? IRValue::makeFloat(b * 0.5f) : IRValue::makeInt(b);
                arguments.push_back({EvalValue::of(x), EvalValue::of(y)});
            }
        PassChecker checker(h, *program, arguments);
        // Unlike a random program, a fixture must keep its results through the early forms too.
        EXPECT_TRUE(checker.prepare());
        checker.run();
    }
}

TEST(IRSimplifierDifferential, RandomProgramsKeepTheirResultsAfterEveryPass)
{
    std::vector<Arguments> arguments;
    // The columns are two floats, stored doubled, and two ints: the second row passes 1.5, -1.0, 7
    // and 25.
    const int rows[][4] = {{0, 0, 0, 0}, {3, -2, 7, 25}, {-9, 5, -4, 2}};
    for (const auto& row : rows)
        arguments.push_back({EvalValue::of(IRValue::makeFloat(row[0] * 0.5f)),
                             EvalValue::of(IRValue::makeFloat(row[1] * 0.5f)), EvalValue::of(IRValue::makeInt(row[2])),
                             EvalValue::of(IRValue::makeInt(row[3]))});
    // Short loops keep the unrolled programs small enough to run after every pass.
    test::RandomShaderOptions mixed;
    mixed.loopBound = 5;
    test::RandomShaderOptions scalars = mixed;
    scalars.vectors = false;
    uint32_t checked = 0, formsDiffer = 0;
    // Each seed is run with and without vectors, so the default of 10 gives 20 programs.
    const uint32_t seeds = std::getenv("IR_DIFFERENTIAL_SEEDS") != nullptr ? std::atoi(std::getenv("IR_DIFFERENTIAL_SEEDS")) : 10;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        for (const test::RandomShaderOptions& options : {mixed, scalars}) {
            const std::string source = test::randomShaderSource(seed, options);
            // On a failure the trace prints the seed and the source, enough to repeat the case.
            SCOPED_TRACE(std::to_string(seed) + "\n" + source);
            test::CodegenHarness h;
            ASSERT_TRUE(h.compile(source)) << h.infoLog();
            IRProgram* entry = h.program(test::RandomShaderSource::EntryName);
            ASSERT_NE(entry, nullptr);
            PassChecker checker(h, *entry, arguments);
            if (!checker.prepare()) {
                // At most a quarter of the programs may end up here: of 20, 5 skipped and 15
                // checked still pass the final comparison, as 15 >= 3 * 5.
                ++formsDiffer;
                continue;
            }
            ++checked;
            checker.run();
            // One broken pass tends to fail many programs, so the test ends at the first one.
            if (HasFailure())
                return;
        }
    }
    // Most programs reach the simplifier with the results of their generated code.
    EXPECT_GE(checked, 3 * formsDiffer) << checked << " checked, " << formsDiffer << " changed by the forms";
}
} // namespace
