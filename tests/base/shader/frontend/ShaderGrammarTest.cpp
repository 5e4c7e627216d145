/*
 * Tests the shader grammar from two sides: by parsing texts, and by reading the report bison
 * writes about the grammar file. The text tests go through one helper that parses over the
 * built-in declarations and returns the parser's result, log and failure flag. The report test
 * runs bison in a temporary directory, collects rules, tokens, states and conflicts line by line,
 * and compares them with fixed numbers and with the token constants the parser is compiled with. A
 * change to the grammar that shifts rule or token numbers therefore shows up here even if the same
 * texts still parse.
 */
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/frontend/ShaderGrammar.h"
#include "base/shader/frontend/ShaderSyntax.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Holds copies of what a parse leaves behind, because the context goes away with its compilation
// when the helper returns.
struct ParseResult
{
    // The value of bison's parser function: 0 for accepted, 1 for a syntax error, 2 for an
    // exhausted stack.
    int result;
    std::string log;
    // Kept apart from the result because the two can differ: a text cut short at an unknown
    // character can give result 0 with this set to 1.
    uint8_t failed;
};

// Parses at a program's global level over the built-in declarations, as a compilation does.
ParseResult parse(const std::string& source)
{
    // The built-in table is shared by the whole process, so it is built only when no earlier parse
    // has left one.
    if (ShaderFrontEnd::getBuiltIns() == nullptr)
        ShaderFrontEnd::initialize();
    FrontEndCompilation compilation;
    ParseContext& context = compilation.getContext();
    context.setSource(source.data(), source.size());
    // Calling the parser directly keeps its numeric result, which parseSource would reduce to true
    // or false.
    const int result = parseShaderSource(context);
    return {result, context.infoLog, context.failed};
}

const char* const ValidProgram = R"(
// Every kind of declaration and statement the grammar knows.
struct Light { float3 dir : TEXCOORD0; float4 color[2]; float w : COLOR0; half h[3] : TEXCOORD1; } light;
uniform float4x4 worldViewProj : register(c0);
uniform sampler2D baseMap : TEXUNIT0;
static const float scale = 2.0, offsets[] = {1.0, 2.0,}, more[2] : BX_X = {{1.0}, 3.0};
float3 a, b[4], c[] : POSITION, d : NORMAL = float3(1.0, 2, .5h);
int count[3] = {1, 2, 3};
const static bool flag = true;
autoclear float cleared;
float helper(in float x, out float2 y, inout int z : register(r1), uniform float w = 1.0, const in float v, float q[2] : BX_Q);
float helper2(float3, in sampler2D, float4[2]) : COLOR;
void nothing();
;
float4 main_fp(float2 uv : TEXCOORD0, float arr[4]) : COLOR
{
    float4 color = tex2D(baseMap, uv.xy) * light.color[1];
    int i = 0, j;
    i += 1; i -= 1; i *= 2; i /= 2; i %= 3; i <<= 1; i >>= 1; i &= 7; i |= 8; i ^= 1;
    bool t = !flag && (i < 3 || i > 4) ^^ (i <= 1) && i >= 0 && i == 2 && i != 5;
    i = (i & 1) | (i ^ 2) << 1 >> 1;
    i = -i + ~i - +i * i / 2 % 3;
    i++; i--; ++i; --i;
    color.x = t ? 1.0 : 0.0, color.y = (float)i;
    float3x3 m = float3x3(1.0); float x = m[0][1] + arr.length();
    if (t) if (i) i = 1; else i = 2;
    if (t) { } else { discard; }
    while (bool w = t) { break; }
    while (i < 10) i++;
    do { continue; } while (i < 20);
    for (int k = 0; k < 4; ++k) { color += float4(k); }
    for (;;) { return color; }
    for (i = 0; ; ) ;
    { { } }
}
void main_vp(void) { nothing(void); nothing(); return; }
)";

TEST(ShaderGrammar, AcceptsAndRefusesTexts)
{
    ParseResult valid = parse(ValidProgram);
    EXPECT_EQ(valid.result, 0);
    EXPECT_EQ(valid.log, "");
    EXPECT_EQ(valid.failed, 0);
    EXPECT_EQ(parse("").result, 1);

    // An unknown character ends the text early: what came before may parse, but the rest
    // was never read, so the parse is marked failed without counting an error.
    ParseResult cut = parse("float x;\n#pragma whatever\nfloat y = ;");
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.log, "FLEX: Unknown char #\n");
    EXPECT_EQ(cut.failed, 1);

    struct Case
    {
        const char* text;
        const char* log;
    };
    // Messages quote the token at which parsing stopped, and at the end of the text the quotes are
    // empty. An unsized array is refused as a parameter, although the valid program has one as a
    // global. In the last case "#" ends the text in the middle of an expression, so unlike the cut
    // text above, what came before can't stand alone and a syntax error follows.
    const std::vector<Case> refused = {
        {"float x = ;", "(1): ERROR: ';' : syntax error syntax error\n"},
        {"float x;\n\nfloat y", "(3): ERROR: '' : syntax error syntax error\n"},
        // Neither a string type nor a string constant is used by any rule.
        {"string s;", "(1): ERROR: 'string' : syntax error syntax error\n"},
        {"float s = \"text\";", "(1): ERROR: '\"text\"' : syntax error syntax error\n"},
        {"void f() { int x; x = 1 }", "(1): ERROR: '}' : syntax error syntax error\n"},
        {"float f(float a[]);", "(1): ERROR: ']' : syntax error syntax error\n"},
        {"float x = 1 # 2;", "FLEX: Unknown char #\n(1): ERROR: '#' : syntax error syntax error\n"},
    };
    for (const Case& c : refused) {
        ParseResult r = parse(c.text);
        EXPECT_EQ(r.result, 1) << c.text;
        EXPECT_EQ(r.log, c.log) << c.text;
        EXPECT_EQ(r.failed, 1) << c.text;
    }
}

TEST(ShaderGrammar, DeepNestingParsesUpToTheStackLimit)
{
    // Builds one declaration with the given number of parentheses around a constant: nested(2)
    // gives "float x = ((1));". An open parenthesis stays on the parser's stack until its partner
    // arrives, so the depth sets the stack use.
    auto nested = [](int depth) { return "float x = " + std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')') + ";"; };
    ParseResult deep = parse(nested(5000));
    EXPECT_EQ(deep.result, 0);
    EXPECT_EQ(deep.log, "");

    ParseResult tooDeep = parse(nested(10000));
    EXPECT_EQ(tooDeep.result, 2);
    EXPECT_NE(tooDeep.log.find("syntax error memory exhausted\n"), std::string::npos) << tooDeep.log;
    EXPECT_EQ(tooDeep.failed, 1);
}

// bison's own report on the grammar file: rule, nonterminal and state counts, token
// numbers and the one conflict.
TEST(ShaderGrammar, BisonReportAgreesWithTheParser)
{
    if (!test::haveTool("bison"))
        GTEST_SKIP() << "bison is not installed";
    test::TempDir dir;
    const std::string grammar = std::string(ENGINE_SOURCE_DIR) + "/base/shader/frontend/ShaderGrammar.y";
    int code = -1;
    // Changing to the temporary directory keeps the generated files out of the source tree. The -v
    // option writes the report, which takes its name from the -o file: grammar.c gives
    // grammar.output.
    test::runCommand("cd '" + dir.path() + "' && bison -Wno-other -v -o grammar.c '" + grammar + "' 2>&1", &code);
    ASSERT_EQ(code, 0);
    const std::string report = test::readFile(dir.file("grammar.output"));
    ASSERT_FALSE(report.empty());

    std::istringstream lines(report);
    std::string line, section, lhs;
    int states = 0, nonterminals = 0;
    std::map<int, std::string> rules; // number -> "lhs: rhs"
    std::map<std::string, std::pair<int, std::string>> terminals; // name -> number, rules using it
    std::vector<std::string> conflicts;
    // A rule's first alternative carries its left-hand side, while later ones start with "|" and
    // leave it out, so lhs is remembered from the last full line.
    const std::regex ruleLine(R"(^\s+(\d+) (\S+): (.*)$)"), continuedRule(R"(^\s+(\d+)\s+\| (.*)$)");
    const std::regex symbolLine(R"(^    (\S+) \((\d+)\)(.*)$)"), stateLine(R"(^State \d+$)");
    for (std::smatch m; std::getline(lines, line);) {
        // Token and nonterminal lines have the same shape, so only the heading above them tells
        // which they are. The first five characters serve as the section's name. "State 0"
        // switches the section before the matching below, so that state is counted too.
        if (line == "Grammar" || line.rfind("Terminals, with", 0) == 0 || line.rfind("Nonterminals, with", 0) == 0 ||
            line.rfind("State 0", 0) == 0)
            section = line.substr(0, 5);
        // Tested outside the sections, so a conflict line is collected wherever it stands in the
        // report.
        if (line.find("conflicts:") != std::string::npos)
            conflicts.push_back(line);
        if (section == "Gramm" && std::regex_match(line, m, ruleLine)) {
            lhs = m[2];
            rules[std::stoi(m[1])] = lhs + ": " + std::string(m[3]);
        } else if (section == "Gramm" && std::regex_match(line, m, continuedRule)) {
            rules[std::stoi(m[1])] = lhs + ": " + std::string(m[2]);
        } else if (section == "Termi" && std::regex_match(line, m, symbolLine)) {
            terminals[m[1]] = {std::stoi(m[2]), m[3]};
        } else if (section == "Nonte" && std::regex_match(line, m, symbolLine)) {
            ++nonterminals;
        } else if (section == "State" && std::regex_match(line, stateLine)) {
            ++states;
        }
    }

    // Rule numbers start at 0, so 271 distinct rules with 270 as the highest leave no gap.
    // Stopping here on a mismatch also keeps rbegin from being used on an empty map.
    ASSERT_EQ(rules.size(), 271u);
    EXPECT_EQ(rules.rbegin()->first, 270);
    EXPECT_EQ(nonterminals, 80);
    EXPECT_EQ(states, 396);
    // The numbers other parts of the compiler refer to.
    const std::vector<std::pair<int, std::string>> numbered = {
        {0, "$accept: translation_unit $end"},
        {14, "function_call: function_call_or_method"},
        {31, "unary_expression: LEFT_PAREN type_specifier_nonarray RIGHT_PAREN unary_expression"},
        {69, "assign_expression: unary_expression assignment_operator assign_expression"},
        {103, "parameter_qualifier: \u03b5"},
        {199, "type_specifier_nonarray: TYPE_NAME"},
        {219, "open_scope: \u03b5"},
        {221, "compound_statement: LEFT_BRACE open_scope statement_list close_scope RIGHT_BRACE"},
        {235, "while_scope: \u03b5"},
        {244, "conditionopt: \u03b5"},
        {257, "function_body_start: \u03b5"},
        {258, "function_definition: function_prototype function_body_start compound_statement_no_new_scope"},
        {270, "type_info: semantic register_specifier"},
    };
    // The epsilon marks an empty alternative. Such rules give the parser a point to act in the
    // middle of another rule: in rule 221 open_scope is reduced after the brace and before the
    // statements. A number missing from the map yields an empty string and fails the comparison.
    for (const auto& [number, text] : numbered)
        EXPECT_EQ(rules[number], text) << number;
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_NE(conflicts[0].find("1 shift/reduce"), std::string::npos);

    // The report's token numbers are the generated header's, in the grammar's order.
    const std::vector<std::pair<const char*, int>> tokens = {
        {"CONST_QUAL", CONST_QUAL},   {"STRING_TYPE", STRING_TYPE}, {"IDENTIFIER", IDENTIFIER},
        {"TYPE_NAME", TYPE_NAME},     {"STRINGCONSTANT", STRINGCONSTANT}, {"FIELD_SELECTION", FIELD_SELECTION},
        {"DOT", DOT},                 {"QUESTION", QUESTION},
    };
    // The left value is read from the report and the right one is the constant compiled into this
    // test, so the check fails if the two disagree.
    for (const auto& [name, number] : tokens)
        EXPECT_EQ(terminals[name].first, number) << name;
    // Bison gives 258 to the first token a grammar declares. With QUESTION at 394 that makes 394 -
    // 258 + 1 = 137 tokens, the count used below.
    EXPECT_EQ(terminals["CONST_QUAL"].first, 258);
    EXPECT_EQ(terminals["QUESTION"].first, 394);
    EXPECT_EQ(terminals.size(), 137u + 2u); // with $end and error
    // Two tokens are recognised by the scanner but used by no rule.
    EXPECT_EQ(terminals["STRING_TYPE"].second, "");
    EXPECT_EQ(terminals["STRINGCONSTANT"].second, "");
    // ELSE is the counterpart: it shows that the list of rules is really read, so the empty
    // strings above mean unused tokens. Both of those names had their numbers checked earlier, so
    // they aren't empty merely for being absent.
    EXPECT_NE(terminals["ELSE"].second, "");
}
} // namespace
