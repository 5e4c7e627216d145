// Each pass of the optimiser keeps what a program computes: the evaluator runs the
// generated code before the pipeline and after every pass, and the results agree bit for bit.

#include "base/shader/ir/IRTargetText.h"

#include "tests/base/shader/codegen/CodegenFixtures.h"
#include "tests/support/IREvaluator.h"
#include "tests/support/RandomShaderSource.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using test::EvalValue;

struct Stage
{
    const char* name;
    std::function<void(IRProgram&)> run;
};

const std::vector<Stage>& stages()
{
    static const std::vector<Stage> all = {
        {"eliminateEarlyReturns", [](IRProgram& p) { p.eliminateEarlyReturns(); }},
        {"normalize",
         [](IRProgram& p) {
             if (p.formState != IRFS_AssemblerCodeNoEarlyReturn)
                 return;
             if (!p.getSections().empty())
                 p.getSections().front()->normalize();
             p.formState = IRFS_AssemblerCodeNormalized;
         }},
        {"renumberRegs", [](IRProgram& p) { p.renumberRegs(); }},
        {"simplify", [](IRProgram& p) { p.simplify(false); }},
        {"interface",
         [](IRProgram& p) {
             p.markInterfaceUsage(UsageVertexRead, UsageVertexWrite);
             p.removeDeadInterfaceWrites();
         }},
        {"final simplify", [](IRProgram& p) { p.simplify(true); }},
        {"finalPass", [](IRProgram& p) { p.finalPass(); }},
    };
    return all;
}

// The returned values, bit for bit; empty when any part is undefined.
std::string bits(const test::EvalResult& result)
{
    if (!result.ok)
        return "error: " + result.error;
    std::string out;
    for (const EvalValue& value : result.returned) {
        if (value.isUndefined())
            return "";
        std::vector<IRValue> flat;
        value.flatten(flat);
        for (const IRValue& v : flat) {
            uint32_t word = 0;
            if (v.kind == IRCK_Float)
                std::memcpy(&word, &v.payload.f, sizeof word);
            else if (v.kind == IRCK_Int)
                word = static_cast<uint32_t>(v.payload.i);
            else
                word = v.payload.b;
            out += std::to_string(v.kind) + ":" + std::to_string(word) + " ";
        }
        out += "; ";
    }
    return out;
}

// Runs every stage over all the programs (callees see their callers' form), then the entry on
// each argument list; the first stage whose results differ is reported with its listing.
void expectPassesKeepResults(const std::string& source, const std::string& entry,
                             const std::vector<std::vector<EvalValue>>& inputs)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile(source)) << h.infoLog() << "\n" << source;
    IRProgram* program = h.program(entry);
    ASSERT_NE(program, nullptr) << source;
    test::IREvaluator evaluator(h.registry);
    evaluator.loopLimit = 1000; // loops run at most a few dozen times; a pass that breaks one shows
    std::vector<std::string> expected;
    for (const std::vector<EvalValue>& arguments : inputs)
        expected.push_back(bits(evaluator.run(*program, arguments)));
    for (const Stage& stage : stages()) {
        for (const auto& named : h.programs)
            if (named.second != nullptr)
                stage.run(*named.second);
        for (size_t k = 0; k < inputs.size(); ++k) {
            if (expected[k].empty() || expected[k].rfind("error", 0) == 0)
                continue;
            const std::string got = bits(evaluator.run(*program, inputs[k]));
            ASSERT_EQ(got, expected[k]) << "after " << stage.name << " on input " << k << "\n"
                                        << h.text(entry) << "\n"
                                        << source;
        }
    }
}

TEST(IRPipelineDifferential, FixturesKeepTheirResultsThroughEveryPass)
{
    for (const codegen_fixtures::Fixture& fixture : codegen_fixtures::fixtures()) {
        SCOPED_TRACE(fixture.name);
        std::vector<std::vector<EvalValue>> inputs;
        for (int a = -3; a <= 9; a += 2)
            for (int b = -3; b <= 9; b += 3)
                inputs.push_back(fixture.floatArguments
                                     ? std::vector<EvalValue>{EvalValue::of(IRValue::makeFloat(a * 0.75f)),
                                                              EvalValue::of(IRValue::makeFloat(b * 0.5f))}
                                     : std::vector<EvalValue>{EvalValue::of(IRValue::makeInt(a)),
                                                              EvalValue::of(IRValue::makeInt(b))});
        expectPassesKeepResults(fixture.source, fixture.name, inputs);
    }
}

TEST(IRPipelineDifferential, RandomProgramsKeepTheirResultsThroughEveryPass)
{
    const int rows[][4] = {{0, 0, 0, 0}, {3, -2, 7, 25}, {-9, 5, -4, 2}, {12, 1, 20, -20}};
    std::vector<std::vector<EvalValue>> inputs;
    for (const auto& row : rows)
        inputs.push_back({EvalValue::of(IRValue::makeFloat(row[0] * 0.5f)), EvalValue::of(IRValue::makeFloat(row[1] * 0.5f)),
                          EvalValue::of(IRValue::makeInt(row[2])), EvalValue::of(IRValue::makeInt(row[3]))});
    // Small enough to run in seconds under the sanitizers; IR_DIFF_SEED runs one seed of the
    // larger default size instead, for chasing a finding.
    test::RandomShaderOptions options;
    options.statements = 4;
    options.depth = 2;
    const char* only = std::getenv("IR_DIFF_SEED");
    if (only != nullptr) {
        expectPassesKeepResults(test::randomShaderSource(static_cast<uint32_t>(std::atoi(only))),
                                test::RandomShaderSource::EntryName, inputs);
        return;
    }
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        expectPassesKeepResults(test::randomShaderSource(seed, options), test::RandomShaderSource::EntryName, inputs);
    }
}
} // namespace
