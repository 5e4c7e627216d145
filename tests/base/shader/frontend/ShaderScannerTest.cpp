/*
 * Runs ShaderScanner by itself over text held in a ParseContext and checks the token codes, their
 * values and locations, and the messages left in the context. A scan sets the source and then
 * pulls tokens until code 0, which stands for the end of the text as well as for an error; the
 * log, errorCount and failed tell the two apart. The context also carries the current line, the
 * symbol table and the state that decides whether a name is a type. Tests that scan several texts
 * therefore either use a fresh context or reset what matters.
 */
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/ShaderGrammar.h"
#include "base/shader/frontend/ShaderSyntax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Keeps a copy of the value beside its code, because the scanner writes every token into the same
// record.
struct Token
{
    int code;
    ParserValue value;
};

// Scans the whole source with one value record, as the parser does.
std::vector<Token> scan(ParseContext& context, const std::string& source)
{
    // Pointer and length are passed together, so a NUL byte inside the text does not cut it short.
    context.setSource(source.data(), source.size());
    ShaderScanner scanner(context);
    std::vector<Token> tokens;
    ParserValue value{};
    // Code 0 ends the loop and is not stored, which is why the expected lists have no end marker.
    for (int code; (code = scanner.next(value)) != 0;) {
        tokens.push_back({code, value});
        // Keeps a scanner that never reports the end from filling memory. The largest text here
        // gives 200003 tokens, well below the limit.
        if (tokens.size() > 1000000)
            break;
    }
    return tokens;
}

std::vector<int> codes(const std::vector<Token>& tokens)
{
    std::vector<int> out;
    for (const Token& token : tokens)
        out.push_back(token.code);
    return out;
}

class ShaderScannerTest : public ::testing::Test
{
protected:
    // Scans with the fixture's own context, so the line count and declaration state can carry over
    // from one call to the next within a test.
    std::vector<Token> scanText(const std::string& source) { return scan(context, source); }

    // Must stay declared before the context: members are constructed in this order and destroyed
    // in reverse, so the pool outlives the context built on it.
    PoolAllocator pool;
    ParseContext context{pool};
};

// Pins a few codes spread over the range. With codes numbered in sequence, a token inserted or
// removed earlier shifts the later ones and shows up here.
TEST_F(ShaderScannerTest, TokenCodesFollowTheGrammar)
{
    EXPECT_EQ(CONST_QUAL, 258);
    EXPECT_EQ(IDENTIFIER, 343);
    EXPECT_EQ(TYPE_NAME, 344);
    EXPECT_EQ(FIELD_SELECTION, 349);
    EXPECT_EQ(QUESTION, 394);
}

TEST_F(ShaderScannerTest, TextsToTokens)
{
    struct Case
    {
        const char* text;
        std::vector<int> tokens;
    };
    // Some results are easy to misread. "//" starts a comment only if a newline follows later; on
    // a last line without one it gives two SLASH tokens and the words after it are scanned.
    // "inline" and "noinline" give no token at all. After a dot even a keyword such as float is a
    // FIELD_SELECTION.
    const std::vector<Case> cases = {
        {"float1 x;", {FLOAT_TYPE, IDENTIFIER, SEMICOLON}},
        {"half4 h; fixed4 f; float4 v;", {HVEC4, IDENTIFIER, SEMICOLON, FVEC4, IDENTIFIER, SEMICOLON, VEC4, IDENTIFIER, SEMICOLON}},
        {"int1 bool1 half1 fixed1 void string", {INT_TYPE, BOOL_TYPE, HALF_TYPE, FIXED_TYPE, VOID_TYPE, STRING_TYPE}},
        {"float2x3 half4x2 fixed3x3 float4x4", {MATRIX2x3, HMATRIX4x2, FMATRIX3x3, MATRIX4x4}},
        {"int3 bool2 register", {IVEC3, BVEC2, REGISTER}},
        {"sampler2D sampler2DShadow sampler2DMSHighP isamplerBuffer samplerCUBE usampler2D",
         {SAMPLER2D, SAMPLER2DSHADOW, SAMPLER2DMSHIGHP, ISAMPLERBUFFER, SAMPLERCUBE, USAMPLER2D}},
        {"const static autoclear uniform in out inout struct",
         {CONST_QUAL, STATIC_QUAL, AUTOCLEAR_QUAL, UNIFORM, IN_QUAL, OUT_QUAL, INOUT_QUAL, STRUCT}},
        {"if else for while do break continue return discard",
         {IF, ELSE, FOR, WHILE, DO, BREAK, CONTINUE, RETURN, DISCARD}},
        {"x.float", {IDENTIFIER, DOT, FIELD_SELECTION}},
        {"a.xyz.w", {IDENTIFIER, DOT, FIELD_SELECTION, DOT, FIELD_SELECTION}},
        {"inline float f(); noinline", {FLOAT_TYPE, IDENTIFIER, LEFT_PAREN, RIGHT_PAREN, SEMICOLON}},
        {"// c", {SLASH, SLASH, IDENTIFIER}},
        {"// c\nx", {IDENTIFIER}},
        {"a // b // c", {IDENTIFIER, SLASH, SLASH, IDENTIFIER, SLASH, SLASH, IDENTIFIER}},
        {"// a\n// b.c // d", {SLASH, SLASH, IDENTIFIER, DOT, FIELD_SELECTION, SLASH, SLASH, IDENTIFIER}},
        {"a/*x*/b/* * / ** */c", {IDENTIFIER, IDENTIFIER, IDENTIFIER}},
        {"<<= >>= += -= *= /= %= &= ^= |=",
         {LEFT_ASSIGN, RIGHT_ASSIGN, ADD_ASSIGN, SUB_ASSIGN, MUL_ASSIGN, DIV_ASSIGN, MOD_ASSIGN, AND_ASSIGN, XOR_ASSIGN, OR_ASSIGN}},
        {"++ -- && || ^^ <= >= == != << >>", {INC_OP, DEC_OP, AND_OP, OR_OP, XOR_OP, LE_OP, GE_OP, EQ_OP, NE_OP, LEFT_OP, RIGHT_OP}},
        {"; { } , : = ( ) [ ] ! - ~ + * / % < > | ^ & ?",
         {SEMICOLON, LEFT_BRACE, RIGHT_BRACE, COMMA, COLON, EQUAL, LEFT_PAREN, RIGHT_PAREN, LEFT_BRACKET, RIGHT_BRACKET, BANG,
          DASH, TILDE, PLUS, STAR, SLASH, PERCENT, LEFT_ANGLE, RIGHT_ANGLE, VERTICAL_BAR, CARET, AMPERSAND, QUESTION}},
        {"<%", {LEFT_ANGLE, PERCENT}},
        {"\"a\nb\" true", {STRINGCONSTANT, BOOLCONSTANT}},
        {" \t\v\r\f", {}},
        {"floats _x9 sampler2DX", {IDENTIFIER, IDENTIFIER, IDENTIFIER}},
    };
    for (const Case& c : cases) {
        // A context of its own keeps a text that ends in a type name from affecting how the next
        // text's first name is read, and keeps the logs separate.
        PoolAllocator casePool;
        ParseContext caseContext(casePool);
        EXPECT_EQ(codes(scan(caseContext, c.text)), c.tokens) << c.text;
        EXPECT_EQ(caseContext.infoLog, "") << c.text;
    }
}

TEST_F(ShaderScannerTest, ALongLastLineOfSlashesScansInLinearTime)
{
    // Each "//" of a last line without a newline must not rescan the rest of the line.
    std::string source = "float x; // a comment\n";
    // Large enough to make rescanning visible as a very slow run, since no time is measured. The
    // last line has 250000 characters; reading on to its end at each of 100000 pairs would cost
    // about 12.5 billion character reads.
    const size_t pairs = 100000;
    for (size_t i = 0; i < pairs; ++i)
        source += i % 2 ? "//" : "// ";
    std::vector<Token> tokens = scanText(source);
    // The 3 tokens are "float", "x" and ";". The comment on the first line ends in a newline and
    // gives none, while each later pair gives two slashes.
    ASSERT_EQ(tokens.size(), 3 + 2 * pairs);
    EXPECT_EQ(tokens[3].code, SLASH);
    EXPECT_EQ(tokens.back().code, SLASH);
    EXPECT_EQ(tokens.back().value.loc.line, 2);
}

// Calling next again after the end is allowed: it returns 0 each time, and the token text is empty
// rather than still "b".
TEST_F(ShaderScannerTest, TheEndStaysTheEnd)
{
    const std::string source = "a b";
    context.setSource(source.data(), source.size());
    ShaderScanner scanner(context);
    ParserValue value{};
    EXPECT_EQ(scanner.next(value), IDENTIFIER);
    EXPECT_EQ(scanner.next(value), IDENTIFIER);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scanner.next(value), 0);
        EXPECT_STREQ(scanner.tokenText(), "");
    }
}

TEST_F(ShaderScannerTest, FieldNamesAndIdentifiersKeepTheirText)
{
    std::vector<Token> tokens = scanText("x.float y . // note\n rgba");
    ASSERT_EQ(codes(tokens), (std::vector<int>{IDENTIFIER, DOT, FIELD_SELECTION, IDENTIFIER, DOT, FIELD_SELECTION}));
    EXPECT_EQ(std::string(*tokens[0].value.string), "x");
    EXPECT_EQ(std::string(*tokens[2].value.string), "float");
    EXPECT_EQ(std::string(*tokens[5].value.string), "rgba");
    EXPECT_EQ(tokens[5].value.loc.line, 2);
    // A name that is not in the symbol table has a null symbol, and its text is the only thing to
    // go by.
    EXPECT_EQ(tokens[0].value.symbol, nullptr);
}

TEST_F(ShaderScannerTest, Numbers)
{
    struct Case
    {
        const char* text;
        int code;
        // A double holds the expected integers and floats alike; the code column decides whether i
        // or f is compared.
        double value;
    };
    // A leading 0 means octal, so 010 is 8, but 09.5 is decimal because the point makes it a
    // float. Integers wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1. A float that is too
    // large, such as 1e99, becomes infinity.
    const std::vector<Case> cases = {
        {"010", INTCONSTANT, 8},       {"0x1Fu", INTCONSTANT, 31},     {"12L", INTCONSTANT, 12},
        {"0", INTCONSTANT, 0},         {"0XffU", INTCONSTANT, 255},    {"4294967297", INTCONSTANT, 1},
        {"1e5", FLOATCONSTANT, 1e5},   {"1.5h", FLOATCONSTANT, 1.5},   {"1f", FLOATCONSTANT, 1},
        {".5", FLOATCONSTANT, 0.5},    {"2.", FLOATCONSTANT, 2},       {"3.25E-2F", FLOATCONSTANT, 0.0325},
        {"09.5", FLOATCONSTANT, 9.5},  {"1e99", FLOATCONSTANT, HUGE_VAL},
    };
    for (const Case& c : cases) {
        std::vector<Token> tokens = scanText(c.text);
        // Exactly one token proves that the suffix was taken as part of the number and not left
        // over as an identifier.
        ASSERT_EQ(tokens.size(), 1u) << c.text;
        EXPECT_EQ(tokens[0].code, c.code) << c.text;
        if (c.code == INTCONSTANT) {
            EXPECT_EQ(tokens[0].value.i, int32_t(c.value)) << c.text;
        } else {
            EXPECT_FLOAT_EQ(tokens[0].value.f, float(c.value)) << c.text;
        }
    }

    // An exponent needs digits. Without them the number ends before the "e", which then starts a
    // name, and nothing is reported.
    std::vector<Token> tokens = scanText("1e");
    ASSERT_EQ(codes(tokens), (std::vector<int>{INTCONSTANT, IDENTIFIER}));
    EXPECT_EQ(tokens[0].value.i, 1);
    EXPECT_EQ(std::string(*tokens[1].value.string), "e");
    EXPECT_EQ(context.infoLog, "");
}

TEST_F(ShaderScannerTest, LinesAndLocations)
{
    context.currentLocation = {"main.cg", 1};
    std::vector<Token> tokens = scanText("a\n/* one\ntwo */ b // c\nd.\nx\n\"s\ntr\" e\n.f");
    // Must be fatal: the loop below indexes the list of lines by token and needs the sizes to
    // agree.
    ASSERT_EQ(codes(tokens), (std::vector<int>{IDENTIFIER, IDENTIFIER, IDENTIFIER, DOT, FIELD_SELECTION, STRINGCONSTANT,
                                               IDENTIFIER, DOT, FIELD_SELECTION}));
    // A "." keeps the location of the token before it.
    const std::vector<int> lines = {1, 3, 4, 4, 4, 5, 5, 5, 6};
    for (size_t i = 0; i < tokens.size(); ++i)
        EXPECT_EQ(tokens[i].value.loc.line, lines[i]) << i;
    EXPECT_STREQ(tokens[0].value.loc.name, "main.cg");
    // The newline right after "d." is not counted; the one inside the string neither.
    EXPECT_EQ(context.currentLocation.line, 6);
}

TEST_F(ShaderScannerTest, UserTypesScanAsTypeNamesOnlyOutsideADeclaration)
{
    // Opens a level for the two symbols declared below.
    context.symbolTable.push();
    TShaderType type;
    type.word = TypeWord::make(BasicStruct, QualTemporary);
    // Both symbols have the same structure type and differ in the last argument alone. With true
    // the name scans as TYPE_NAME, with false as IDENTIFIER. They are placed in the pool and are
    // never deleted one by one.
    auto* s = new (pool) TVariable(newPoolString(pool, "S"), type, true);
    auto* v = new (pool) TVariable(newPoolString(pool, "v"), type, false);
    ASSERT_TRUE(context.symbolTable.insert(s) && context.symbolTable.insert(v));

    struct Case
    {
        const char* text;
        std::vector<int> tokens;
    };
    // Once a type has been read, the next name is the one being declared, so in "S S" the second S
    // is an identifier. A semicolon or "=" ends that state. A comma ends it inside parentheses,
    // where a new parameter begins, but not in "float a, S", where the same declaration goes on.
    const std::vector<Case> cases = {
        {"S", {TYPE_NAME}},
        {"float S", {FLOAT_TYPE, IDENTIFIER}},
        {"S S", {TYPE_NAME, IDENTIFIER}},
        {"S s; S", {TYPE_NAME, IDENTIFIER, SEMICOLON, TYPE_NAME}},
        {"float a = S", {FLOAT_TYPE, IDENTIFIER, EQUAL, TYPE_NAME}},
        {"f(float a, S", {IDENTIFIER, LEFT_PAREN, FLOAT_TYPE, IDENTIFIER, COMMA, TYPE_NAME}},
        {"float a, S", {FLOAT_TYPE, IDENTIFIER, COMMA, IDENTIFIER}},
        {"v", {IDENTIFIER}},
    };
    for (const Case& c : cases) {
        // The context is shared because the symbols live in its table, so the declaration state is
        // cleared by hand before each text.
        context.lexAfterType = false;
        context.inTypeParen = false;
        std::vector<Token> tokens = scanText(c.text);
        EXPECT_EQ(codes(tokens), c.tokens) << c.text;
        for (const Token& token : tokens) {
            if (token.code == TYPE_NAME) {
                // A type name carries its symbol along, so the reader of the token needs no second
                // lookup.
                EXPECT_EQ(token.value.symbol, s) << c.text;
            }
        }
    }
}

TEST_F(ShaderScannerTest, LongSourcesScanAsInOnePiece)
{
    // Words straddle every 8192-byte read, and one word is longer than the whole buffer.
    std::string source;
    std::vector<std::string> words;
    for (int i = 0; source.size() < 40 * 1024; ++i) {
        // Up to 36 extra letters vary the word lengths, so that read boundaries fall at different
        // places within words.
        words.push_back("name" + std::to_string(i) + std::string(size_t(i % 37), 'q'));
        source += words.back() + (i % 5 == 0 ? "\n" : " ");
    }
    // 20000 characters span more than two reads of 8192. No separator follows, so the word is also
    // ended by the end of the text.
    words.push_back(std::string(20000, 'w'));
    source += words.back();

    {
        // The first token takes one read of 8192 bytes.
        context.setSource(source.data(), source.size());
        ShaderScanner scanner(context);
        ParserValue value{};
        EXPECT_EQ(scanner.next(value), IDENTIFIER);
        // Reading is on demand: one short token takes a single block of the more than 60000
        // characters.
        EXPECT_EQ(context.readPosition, 8192u);
    }
    // The line expected at the end counts from 1, so the scan above must leave no trace in it.
    context.currentLocation.line = 1;

    std::vector<Token> tokens = scanText(source);
    ASSERT_EQ(tokens.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(tokens[i].code, IDENTIFIER) << i;
        ASSERT_EQ(std::string(*tokens[i].value.string), words[i]) << i;
    }
    EXPECT_EQ(context.readPosition, source.size());
    // Words 0, 5, 10 and so on are followed by a newline, the long last word is not. With 12 words
    // the indexes before the last run to 10, giving (12 - 2) / 5 + 1 = 3 newlines and a final line
    // of 4.
    EXPECT_EQ(context.currentLocation.line, 1 + int((words.size() - 2) / 5) + 1);
}

// Tokens before the fault are delivered, then the stream ends, even if more text follows: in "018
// x" the x never appears. Faults come in two kinds, told apart by the two counters.
TEST_F(ShaderScannerTest, ErrorsEndTheStream)
{
    struct Case
    {
        const char* text;
        std::vector<int> tokens;
        const char* log;
        // Located errors raise this, while an unknown character leaves it at 0. Testing errorCount
        // alone would therefore miss a failed scan.
        int errors;
        // Becomes 1 for both kinds of fault.
        int failed;
    };
    const std::vector<Case> cases = {
        {"018 x", {}, "(1): ERROR: '018' : Invalid Octal number. \n", 1, 1},
        {"x 0779u y", {IDENTIFIER}, "(1): ERROR: '0779u' : Invalid Octal number. \n", 1, 1},
        {"asm", {}, "(1): ERROR: 'asm' : Reserved word. \n", 1, 1},
        {"a\nb typedef c", {IDENTIFIER, IDENTIFIER}, "(2): ERROR: 'typedef' : Reserved word. \n", 1, 1},
        {"/*", {}, "(1): ERROR: '' : End of shader found before end of comment. \n", 1, 1},
        {"x /* a\n b **", {IDENTIFIER}, "(2): ERROR: '' : End of shader found before end of comment. \n", 1, 1},
        {"#", {}, "FLEX: Unknown char #\n", 0, 1},
        {"a @ b", {IDENTIFIER}, "FLEX: Unknown char @\n", 0, 1},
        {"a. 5", {IDENTIFIER, DOT}, "FLEX: Unknown char 5\n", 0, 1},
        {"\"open", {}, "FLEX: Unknown char \"\n", 0, 1},
    };
    for (const Case& c : cases) {
        // Log, counters and line would add up in a shared context, so each case gets a new one.
        PoolAllocator casePool;
        ParseContext caseContext(casePool);
        EXPECT_EQ(codes(scan(caseContext, c.text)), c.tokens) << c.text;
        EXPECT_EQ(caseContext.infoLog, c.log) << c.text;
        EXPECT_EQ(caseContext.errorCount, c.errors) << c.text;
        EXPECT_EQ(caseContext.failed, c.failed) << c.text;
    }

    // A NUL byte is one more unknown character, not the end of the text.
    const std::string withNul("a\0b", 3);
    PoolAllocator nulPool;
    ParseContext nulContext(nulPool);
    EXPECT_EQ(codes(scan(nulContext, withNul)), std::vector<int>{IDENTIFIER});
    // 19 characters up to and including the space after "char", then the NUL and the newline, make
    // 21.
    EXPECT_EQ(nulContext.infoLog, std::string("FLEX: Unknown char \0\n", 21));
    EXPECT_EQ(nulContext.errorCount, 0);
    EXPECT_EQ(nulContext.failed, 1);
}
} // namespace
