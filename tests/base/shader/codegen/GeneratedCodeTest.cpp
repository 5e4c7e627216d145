/*
 * Checks generated code by running it: each fixture's source is compiled, its program is executed
 * by the IR evaluator over a grid of argument pairs, and the first returned value must match the
 * fixture's native twin called with the same numbers.
 */
#include "tests/base/shader/codegen/CodegenFixtures.h"
#include "tests/support/IREvaluator.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

namespace
{
using test::EvalValue;

TEST(GeneratedCode, FixturesMatchTheirTwinsOverAGrid)
{
    for (const codegen_fixtures::Fixture& fixture : codegen_fixtures::fixtures()) {
        SCOPED_TRACE(fixture.name);
        test::CodegenHarness h;
        ASSERT_TRUE(h.compile(fixture.source)) << h.infoLog();
        IRProgram* program = h.program(fixture.name);
        ASSERT_NE(program, nullptr);
        test::IREvaluator evaluator(h.registry);
        for (int a = -3; a <= 9; ++a)
            for (int b = -3; b <= 9; b += 2) {
                // Float fixtures scale the grid to reach fractions: a = 3, b = 1 becomes 2.25 and
                // 0.5, both exact in binary, so twin and program start from identical inputs.
                // Integer fixtures use a and b unscaled.
                const float fa = fixture.floatArguments ? a * 0.75f : float(a);
                const float fb = fixture.floatArguments ? b * 0.5f : float(b);
                const IRValue x = fixture.floatArguments ? IRValue::makeFloat(fa) : IRValue::makeInt(a);
                const IRValue y = fixture.floatArguments ? IRValue::makeFloat(fb) : IRValue::makeInt(b);
                const test::EvalResult result = evaluator.run(*program, {EvalValue::of(x), EvalValue::of(y)});
                ASSERT_TRUE(result.ok) << result.error << " at " << a << "," << b << "\n" << h.text(fixture.name);
                ASSERT_FALSE(result.returned.empty());
                EXPECT_FALSE(result.returned[0].isUndefined());
                EXPECT_FLOAT_EQ(result.returned[0].asFloat(), fixture.twin(fa, fb)) << a << "," << b;
            }
    }
}
} // namespace
