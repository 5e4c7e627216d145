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
        {"markInterfaceUsage", [](IRProgram& p) { p.markInterfaceUsage(UsageVertexRead, UsageVertexWrite); }},
        // The link between the two runs may take unread members out of their structures.
        {"removeDeadInterfaceWrites", [](IRProgram& p) { p.removeDeadInterfaceWrites(); }},
        {"final simplify", [](IRProgram& p) { p.simplify(true); }},
        {"finalPass", [](IRProgram& p) { p.finalPass(); }},
    };
    return all;
}

// A value bit for bit; empty when any part is undefined.
std::string valueBits(const EvalValue& value)
{
    if (value.isUndefined())
        return "";
    std::string out;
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
    return out + "; ";
}

// The returned values, bit for bit; empty when any part is undefined.
std::string bits(const test::EvalResult& result)
{
    if (!result.ok)
        return "error: " + result.error;
    std::string out;
    for (const EvalValue& value : result.returned) {
        const std::string part = valueBits(value);
        if (part.empty())
            return "";
        out += part;
    }
    return out;
}

// What a run leaves besides its returned values (the globals it wrote), bit for bit.
using Observe = std::function<std::string(const test::IREvaluator&)>;

// Runs every stage over all the programs (callees see their callers' form), then the entry on
// each argument list; the first stage whose results differ is reported with its listing.
void expectPassesKeepResults(const std::string& source, const std::string& entry,
                             const std::vector<std::vector<EvalValue>>& inputs,
                             const std::function<void(test::CodegenHarness&)>& link = {}, const Observe& observe = {})
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile(source)) << h.infoLog() << "\n" << source;
    IRProgram* program = h.program(entry);
    ASSERT_NE(program, nullptr) << source;
    test::IREvaluator evaluator(h.registry);
    evaluator.loopLimit = 1000; // loops run at most a few dozen times; a pass that breaks one shows
    auto outcome = [&](const std::vector<EvalValue>& arguments) {
        evaluator.globals.clear();
        std::string out = bits(evaluator.run(*program, arguments));
        if (!out.empty() && observe) {
            const std::string more = observe(evaluator);
            out = more.empty() ? std::string() : out + "| " + more;
        }
        return out;
    };
    std::vector<std::string> expected;
    for (const std::vector<EvalValue>& arguments : inputs)
        expected.push_back(outcome(arguments));
    for (const Stage& stage : stages()) {
        if (link && std::string(stage.name) == "removeDeadInterfaceWrites")
            link(h);
        for (const auto& named : h.programs)
            if (named.second != nullptr)
                stage.run(*named.second);
        for (size_t k = 0; k < inputs.size(); ++k) {
            if (expected[k].empty() || expected[k].rfind("error", 0) == 0)
                continue;
            const std::string got = outcome(inputs[k]);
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

// An output structure written member by member, in a branch too: after the link takes the
// unread member out, the members that remain hold what they held before.
TEST(IRPipelineDifferential, InterfaceMembersThatRemainKeepTheirValues)
{
    const std::string source = "struct VOut { float4 pos; float2 uv; float gone; };\n"
                               "VOut o;\n"
                               "float f(float a, float b) { o.pos = float4(a, b, a + b, 1.0); o.gone = a * b;"
                               " o.uv = float2(b, a); if (a > b) { o.uv.y = 5.0; o.gone = 2.0; }"
                               " for (int i = 0; i < 3; i++) o.pos.w += a; return a - b; }";
    IRStructType* structure = nullptr;
    auto link = [&](test::CodegenHarness& h) {
        IRProgram* program = h.program("f");
        ASSERT_NE(program, nullptr);
        for (const std::unique_ptr<IRSection>& section : program->getSections())
            for (const uint32_t* instruction : section->getInstructions())
                if (instruction[0] == IROp::GLOBALREF && irDestinationCount(instruction) == 1) {
                    const IRType* reference = program->getRegisterType(irDestinations(instruction)[0]);
                    if (reference != nullptr && reference->element != nullptr)
                        structure = reference->element->structure;
                }
        ASSERT_NE(structure, nullptr);
        // Every member was marked as written; the next stage reads pos and uv only.
        for (const IRStructMember& member : structure->members)
            EXPECT_NE(member.usage & UsageVertexWrite, 0u) << member.name;
        ASSERT_EQ(structure->members.size(), 3u);
        structure->members.erase(structure->members.begin() + 2);
    };
    auto observe = [&](const test::IREvaluator& evaluator) {
        const auto found = evaluator.globals.find("o");
        if (found == evaluator.globals.end())
            return std::string("no o");
        std::string out;
        for (const size_t member : {size_t(0), size_t(1)}) {
            if (member >= found->second.parts.size())
                return std::string("no member");
            out += valueBits(found->second.parts[member]);
        }
        return out;
    };
    std::vector<std::vector<EvalValue>> inputs;
    for (const float a : {-1.5f, 0.0f, 2.25f})
        for (const float b : {-3.0f, 0.5f, 2.25f})
            inputs.push_back({EvalValue::of(IRValue::makeFloat(a)), EvalValue::of(IRValue::makeFloat(b))});
    expectPassesKeepResults(source, "f", inputs, link, observe);
    EXPECT_NE(structure, nullptr); // the link ran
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
