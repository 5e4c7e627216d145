/*
 * Runs the shader preprocessor on short sources and compares output, errors and warnings with
 * exact texts. Tables of successful sources go through expectOutputs and failing ones through
 * expectFailure, both built on the preprocess helper. Tests that need macros added by hand,
 * streams, writers or a missing input set up a PreprocessorConfig and a Preprocessor themselves. A
 * number in parentheses in a message is the source line at which the problem was noticed. The last
 * test covers the limits that stop runaway expansion.
 */
#include "base/shader/preprocessor/Preprocessor.h"

#include "tests/base/shader/preprocessor/PreprocessorTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using test::preprocess;

struct Case
{
    const char* source;
    const char* output;
};

// Success means three things: the run reports ok, no error was logged, and the output matches to
// the last blank and line break. Warnings are not looked at here.
void expectOutputs(const std::vector<Case>& cases, const test::PreprocessOptions& options = {})
{
    for (const Case& c : cases) {
        const test::PreprocessResult result = preprocess(c.source, options);
        EXPECT_TRUE(result.ok) << c.source;
        EXPECT_TRUE(result.errors.empty()) << c.source << ": " << (result.errors.empty() ? "" : result.errors[0]);
        EXPECT_EQ(result.output, c.output) << c.source;
    }
}

TEST(PreprocessorTest, CommentsStringsAndLineJoins)
{
    // A directive in active text leaves just its line break, which is why many outputs begin with
    // \n. A removed comment leaves the blanks on both sides of it, so the two-line comment between
    // a and b ends as two blanks.
    expectOutputs({
        {"word // remark\n", "word \n"},
        {"word // remark", "word "},
        // A block comment over two lines goes together with its line break.
        {"a /* one\ntwo */ b\n", "a  b\n"},
        // A backslash at a line end removes itself and the whole next line, but not its break.
        {"ab\\\ncd\nef", "ab\nef"},
        {"#define M 1\n\"M\" M\n", "\n\"M\" 1\n"},
        // A backslash escapes nothing in double quotes: the next quote ends the string.
        {"#define M 1\n\"a\\\" M \"M\"", "\n\"a\\\" 1 \"M\""},
        {"'it''s' M", "'it''s' M"},
        // A backslash outside strings keeps a name from expanding and is dropped.
        {"#define M 1\n\\M M \\+", "\nM 1 +"},
        {"/**/x/* \n */y", "xy"},
    });
}

TEST(PreprocessorTest, MacroCalls)
{
    // Missing arguments are empty: p(a) with body #1+#2 gives a+. Commas inside nested
    // parentheses, strings or comments do not separate arguments, and the blanks around an
    // argument stay with it. E without parentheses takes no argument and leaves (1) in the text,
    // while E() takes it and drops it. A body is expanded at the call, so A finds B even though B
    // is defined later.
    expectOutputs({
        {"#define sq(x) ((x)*(x))\nsq(a+1)", "\n((a+1)*(a+1))"},
        // A blank before the parenthesis is no call: no argument, and the text stays.
        {"#define f(x) [x]\nf (1)", "\n[] (1)"},
        {"#define p #1+#2\np(a,b) p(a)", "\na+b a+"},
        {"#define p() <#1>\np(q)", "\n<q>"},
        {"#define four 4\nfour(2)", "\n4(2)"},
        // A named parameter hides a macro of its name.
        {"#define x 9\n#define g(x) x+x\ng(5) x", "\n\n5+5 9"},
        {"#define add(a, b) a+b\nadd( (1,2) , f(3) )", "\n (1,2) + f(3) "},
        {"#define E\n[E(1)]", "\n[(1)]"},
        {"#define E()\n[E(1)]", "\n[]"},
        {"#define A B\n#define B 2\nA", "\n\n2"},
        // Arguments expand before the body uses them, inside the caller's parameters.
        {"#define id(v) v\n#define two(w) id(w)id(w)\ntwo(7)", "\n\n77"},
        {"#define s(x) x\ns(/* , */1 \"a,b\")", "\n1 \"a,b\""},
        {"#version 300 es\n", "#version 300 es\n"},
        {"#include \"x.h\"\n", "#include \"x.h\"\n"},
    });
}

TEST(PreprocessorTest, Conditions)
{
    // A condition holds for values above zero, so #if -1 skips its text. Line breaks inside a
    // skipped block vanish too: #if 0, A, #else, B gives one break from the #else and then B.
    // Skipped #if lines are still counted, so an inner #else or #endif does not end the outer
    // block, and an #endif inside a comment ends nothing.
    expectOutputs({
        {"#if -1\nA\n#endif\n#if 2\nB\n#endif\n", "\n\nB\n\n"},
        {"#if 0\nA\n#else\nB\n#endif\n", "\nB\n\n"},
        // An active first branch skips every later branch, true or not.
        {"#if 1\nA\n#elif 1\nB\n#else\nC\n#endif\n", "\nA\n\n"},
        {"#if 0\nA\n#elif 2 > 1\nB\n#elif 1\nC\n#endif\n", "\nB\n\n"},
        {"#if 0\n#if 1\nA\n#else\nB\n#endif\n#endif\nC\n", "\nC\n"},
        {"#define X\n#if defined( X ) && !defined(Y)\nyes\n#endif\n", "\n\nyes\n\n"},
        {"#ifdef X\nA\n#endif\n#ifndef X\nB\n#endif\n", "\n\nB\n\n"},
        {"#if abc < abd\nyes\n#endif\n", "\nyes\n\n"},
        {"#define N 3\n#if N*2 == 6\nsix\n#endif\n", "\n\nsix\n\n"},
        // A lone #else says nothing and changes nothing.
        {"#else\nX\n", "\nX\n"},
        {"  #  if 1\nindented\n  #endif\n", "\nindented\n\n"},
        // Skipped text is not expanded: an open call there does not hide the #endif, and a
        // macro that would never end is not started.
        {"#define f(x) x\n#if 0\nf(\n#endif\nz", "\n\nz"},
        {"#define A A\n#ifdef B\nA\n#endif\nok", "\n\nok"},
        {"#if 0\n/*\n#endif\n*/\n#endif\nz", "\nz"},
    });
}

TEST(PreprocessorTest, DefineVariantsEvalAndFor)
{
    // #defeval expands its text at the definition, while A is still 1, so the new A is 1+1 and
    // does not refer to itself. The end of a #for is inclusive: 0,3 makes four passes and 3,0,-1
    // counts down to 0. Bounds may be expressions, so with N as 2 the loop runs from 1 to 4, and k
    // is an ordinary word again afterwards.
    expectOutputs({
        {"#define A 1\n#defeval A A+1\nA\n", "\n\n1+1\n"},
        {"#define A 1\n#define A 2\nA\n", "\n\n2\n"},
        {"#define A 1\n#undef A\nA\n", "\n\nA\n"},
        {"#eval 2*3+1\n", "7\n"},
        {"x\n#eval 2*3+1\n", "x\n7\n"},
        // Text that does not evaluate is written expanded twice.
        {"#define B C\n#define C d\n#eval B +\n", "\n\nd +\n"},
        {"#for i=0,3 (v[i]=i;)\n", "v[0]=0;v[1]=1;v[2]=2;v[3]=3;\n"},
        {"#for i=3,0,-1 (i)\n", "3210\n"},
        {"#for (i=1,5,2) (i,)\n", "1,3,5,\n"},
        {"#define N 2\n#for k=N-1,N*2 (k)\nk\n", "\n1234\nk\n"},
        // The variable steps in 64 bits: an end at the 32-bit limit stops.
        {"#for i=2147483645,2147483647 (i;)\n", "2147483645;2147483646;2147483647;\n"},
        {"#for i=-2147483647,-2147483648,-1 (i;)\n", "-2147483647;-2147483648;\n"},
        {"#if 0\n#for i=0,3 (i)\n#endif\n", "\n"},
        {"#if 0\n#eval 1+1\n#endif\nz", "\nz"},
    });
}

TEST(PreprocessorTest, KeptLineNumbering)
{
    test::PreprocessOptions options;
    options.keepLineNumbering = true;
    expectOutputs({
        {"a /* one\ntwo */ b\n", "a \n b\n"},
        {"#define A 1\nA\n", "\n1\n"},
        {"#if 0\nx\ny\n#endif\nz\n", "\n\n\n\nz\n"},
        {"#define F(a,\n b) a+b\nF(1,2)\n", "\n\n1+2\n"},
    },
                  options);
    options.keepComments = true;
    options.keepLineNumbering = false;
    expectOutputs({{"a /* c */ b // d\n", "a /* c */ b // d\n"}}, options);
}

struct FailureCase
{
    const char* source;
    const char* error;
};

// The run fails with the error first in the log and the failure text at the end of the output.
test::PreprocessResult expectFailure(const FailureCase& c)
{
    const test::PreprocessResult result = preprocess(c.source);
    EXPECT_FALSE(result.ok) << c.source;
    // The empty check comes first because there may be no first error to read; an empty string
    // then shows up as the mismatch.
    EXPECT_EQ(result.errors.empty() ? std::string() : result.errors[0], c.error) << c.source;
    const std::string tail = Preprocessor::FailureText;
    // Text written before the failure stays in the output, so just the end is compared. The size
    // test has to come first, since the subtraction would wrap around on a shorter output.
    EXPECT_TRUE(result.output.size() >= tail.size() &&
                result.output.compare(result.output.size() - tail.size(), tail.size(), tail) == 0)
        << c.source;
    return result;
}

TEST(PreprocessorTest, ErrorMessagesAreExact)
{
    const FailureCase cases[] = {
        {"#endif", "Error: temp.cg(1). #endif without #if.\n"},
        {"a\n#elif 1\n", "Error: temp.cg(2). #elif without #if.\n"},
        {"#undef +\n", "Error: temp.cg(1). #undef requires an identififier.\n"},
        {"#ifdef (a)\n#endif\n", "Error: temp.cg(1). #ifdef requires an identififier.\n"},
        {"#ifndef a-b\n#endif\n", "Error: temp.cg(1). #ifndef requires an identififier.\n"},
        {"#define E 1 +\n#if E\n#endif\n", "Error: temp.cg(2). failed to compute arithmetic evalulation: 1 +.\n"},
        {"x /* open", "Error: temp.cg(1). input ended while scanning a comment/string.\n"},
        {"\"open\n\nstring", "Error: temp.cg(3). input ended while scanning a comment/string.\n"},
        {"#define (x) y\n", "Error: temp.cg(1). #define requires an identifier.\n"},
        {"#define f(a,1) a\n", "Error: temp.cg(1). #define with named args needs identifiers as arg names.\n"},
        {"#defeval f(a,1) a\n", "Error: temp.cg(1). #defeval with named args needs identifiers as arg names.\n"},
        {"#define f(x)+\n", "Error: temp.cg(1). #define/#defeval requires an identifier or a single macro call.\n"},
        {"#if (1 +\n", "Error: temp.cg(1). unfinished macro argument.\n"},
        {"#for i=(0,\n", "Error: temp.cg(1). unfinished macro argument.\n"},
        {"#if 1 (\n", "Error: temp.cg(1). unfinished macro.\n"},
        {"#for i=0,1\n", "Error: temp.cg(1). #for needs 2 parameters.\n"},
        {"#for i=0,3,0 (i)\n", "Error: temp.cg(1). #for invalid param format.\n"},
        {"#for i0,3 (i)\n", "Error: temp.cg(1). #for invalid param format.\n"},
        {"#for =0,3 (i)\n", "Error: temp.cg(1). #for invalid param format.\n"},
        {"#for i=a,3 (i)\n", "Error: temp.cg(1). #for invalid param format.\n"},
        {"#define f(x) x\nf(1", "Error: temp.cg(2). unfinished macro argument.\n"},
    };
    // Exactly one error, so the run stops at the first and adds no others on its way out.
    for (const FailureCase& c : cases)
        EXPECT_EQ(expectFailure(c).errors.size(), 1u) << c.source;
}

TEST(PreprocessorTest, MissingArgumentAndNestingLimit)
{
    // Inside a skipped block a bare #ifdef only misses its argument.
    test::PreprocessResult result = preprocess("#if 0\n#ifdef\n#endif\n#endif\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, (std::vector<std::string>{"Error: temp.cg(2). missing argument in meta macro.\n"}));

    std::string nested;
    for (int i = 0; i < 49; ++i)
        nested += "#if 1\n";
    nested += "deep\n";
    for (int i = 0; i < 49; ++i)
        nested += "#endif\n";
    result = preprocess(nested);
    EXPECT_TRUE(result.ok);
    EXPECT_NE(result.output.find("deep"), std::string::npos);

    result = preprocess("#if 1\n" + nested + "#endif\n");
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors[0], "Error: temp.cg(50). too many nested #ifs.\n");
}

TEST(PreprocessorTest, WarningsOnlyWhenEnabled)
{
    const struct
    {
        const char* source;
        const char* warning;
    } cases[] = {
        {"#undef A B\n", "Warning: temp.cg(1). extra argument to #undef ignored.\n"},
        {"#ifdef A B\n#endif\n", "Warning: temp.cg(1). extra argument to #ifdef ignored.\n"},
        {"#ifndef A B\n#endif\n", "Warning: temp.cg(1). extra argument to #ifndef ignored.\n"},
        {"#if 1\n#else x y\n#endif\n", "Warning: temp.cg(2). extra argument to #else ignored.\n"},
        {"#if 1\n#endif x y\n", "Warning: temp.cg(2). extra argument to #endif ignored.\n"},
        {"#define defined 1\n#if 1\n#endif\n", "Warning: temp.cg(2). macro defined() already defined.\n"},
        {"#define i 1\n#for \\i=0,0 (i)\n", "Warning: temp.cg(2). #for loop variable already defined.\n"},
        {"'open\nx", "Warning: temp.cg(1). possible comment/string termination problem.\n"},
    };
    // Each source runs twice, without and with warnings. The switch may change what is logged but
    // neither the success nor the output, and each source gives exactly one warning.
    for (const auto& c : cases) {
        test::PreprocessOptions options;
        test::PreprocessResult quiet = preprocess(c.source, options);
        EXPECT_TRUE(quiet.ok) << c.source;
        EXPECT_TRUE(quiet.warnings.empty()) << c.source;
        options.warningsEnabled = true;
        test::PreprocessResult loud = preprocess(c.source, options);
        EXPECT_TRUE(loud.ok) << c.source;
        EXPECT_EQ(loud.warnings, (std::vector<std::string>{c.warning})) << c.source;
        EXPECT_EQ(loud.output, quiet.output) << c.source;
    }
}

TEST(PreprocessorTest, ReplacingAMacroWarns)
{
    std::string output;
    PreprocessorConfig config;
    config.fileName = "temp.cg";
    config.inputText = "";
    config.outputString = &output;
    for (bool enabled : {false, true}) {
        config.warningsEnabled = enabled;
        // A fresh capture for each setting, created before the preprocessor so that nothing it
        // logs is missed.
        test::LogCapture log;
        Preprocessor preprocessor(config);
        preprocessor.addMacro(preprocessor.newMacro("A"));
        std::unique_ptr<PreprocessorMacro> second = preprocessor.newMacro("A");
        second->body = "2";
        // Ownership moves to the preprocessor, so the body has to be filled in before this call.
        // The later macro wins with either setting; the switch decides just whether the
        // replacement is reported.
        preprocessor.addMacro(std::move(second));
        ASSERT_NE(preprocessor.findMacro("A"), nullptr);
        EXPECT_EQ(preprocessor.findMacro("A")->body, "2");
        if (enabled)
            EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning: temp.cg(1). marco A already defined.\n"}));
        else
            EXPECT_TRUE(log.warnings.empty());
    }
}

TEST(PreprocessorTest, CharacterSetsWarnAlways)
{
    test::LogCapture log;
    PreprocessorCharacterSet set;
    // The five characters are the range a-c, the underscore and the byte 7. That byte acts as a
    // code, not as itself: the set then contains the digit 7, which the text does not spell out.
    EXPECT_TRUE(makeCharacterSet("a-c_\x07", 5, set));
    // The casts keep the index from going negative where plain char is signed.
    EXPECT_TRUE(set.contains[uint8_t('b')] && set.contains[uint8_t('_')] && set.contains[uint8_t('7')] &&
                !set.contains[uint8_t('d')]);
    // The same code with the high bit set is refused as negated. The cast is needed because 0x87
    // does not fit a signed char inside braces.
    const char negated[] = {static_cast<char>(0x87), 0};
    EXPECT_FALSE(makeCharacterSet(negated, 1, set));
    const char other[] = {8, 0};
    EXPECT_FALSE(makeCharacterSet(other, 1, set));
    // No configuration is involved, so no switch can silence these. The accepted set logged
    // nothing, and the two refused ones appear in the order of the calls.
    EXPECT_EQ(log.warnings, (std::vector<std::string>{
                                 "Warning: Negated special sequences not allowed in charset specifications.\n",
                                 "Warning: Special sequence not allowed in charset specifications.\n"}));
}

TEST(PreprocessorTest, NoInputFailsAtOnce)
{
    test::LogCapture log;
    std::string output = "kept";
    PreprocessorConfig config;
    // Neither text nor stream is set. The run must fail before it touches the output, so "kept"
    // survives and not even the failure text is added. The message uses the default file name, as
    // none was given.
    config.outputString = &output;
    Preprocessor preprocessor(config);
    EXPECT_FALSE(preprocessor.run());
    EXPECT_EQ(output, "kept");
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: defaultFilename(1). no input data set.\n"}));
}

// A stream that hands out its text in small pieces, and a writer that records the ranges.
class PieceStream : public IPreprocessorStream
{
public:
    explicit PieceStream(std::string text) : m_text(std::move(text)) {}
    // False means that no fetched byte is left, not that the text has ended. The reader has to
    // call fetchMore and try again, and the end is reached when that returns false as well.
    bool readByte(char& byte) override
    {
        if (m_next >= m_fetched)
            return false;
        byte = m_text[m_next++];
        return true;
    }
    bool fetchMore() override
    {
        if (m_fetched >= m_text.size())
            return false;
        // Three bytes at a time split directives and line ends across fetches; "#endif\n" arrives
        // as 3, 3 and 1. The minimum keeps the count within the text.
        m_fetched = std::min(m_text.size(), m_fetched + 3);
        return true;
    }

private:
    std::string m_text;
    // The next byte to read never passes the fetched count, which in turn never passes the size of
    // the text.
    size_t m_next = 0;
    size_t m_fetched = 0;
};

class RecordingWriter : public IPreprocessorWriter
{
public:
    // Appends by length and keeps earlier ranges, so the result shows the writes joined in order.
    void write(const char* text, size_t length) override { written.append(text, length); }
    std::string written;
};

TEST(PreprocessorTest, StreamInputAndWriterOutput)
{
    PieceStream stream("#define A one\r\nA\r\n#if 1\r\nx 'c'\r\n#endif\r\n");
    RecordingWriter writer;
    std::string output;
    PreprocessorConfig config;
    // Input comes from the stream instead of a text, while the string and the writer are both set
    // and must receive the same output.
    config.inputStream = &stream;
    config.outputWriter = &writer;
    config.outputString = &output;
    config.keepLineNumbering = false;
    Preprocessor preprocessor(config);
    EXPECT_TRUE(preprocessor.run());
    // The stream's carriage returns are dropped; the text is the same as from a string.
    EXPECT_EQ(output, test::preprocess("#define A one\nA\n#if 1\nx 'c'\n#endif\n").output);
    EXPECT_EQ(output.find('\r'), std::string::npos);
    EXPECT_EQ(writer.written, output);

    // A failure reaches the writer too.
    PieceStream broken("#endif\n");
    RecordingWriter failed;
    PreprocessorConfig brokenConfig;
    brokenConfig.inputStream = &broken;
    brokenConfig.outputWriter = &failed;
    // Takes in the error this run is meant to log.
    test::LogCapture log;
    Preprocessor second(brokenConfig);
    EXPECT_FALSE(second.run());
    // The very first directive fails, so the failure text is the entire output. No output string
    // is set, so the writer works alone.
    EXPECT_EQ(failed.written, Preprocessor::FailureText);
}

TEST(PreprocessorTest, ExpansionIsBounded)
{
    // A macro that reaches itself, directly or through another, is stopped by the depth limit. The
    // long #for never nests deeply, but its passes count as expansions, so the limit of a million
    // ends it.
    const FailureCase cases[] = {
        {"#define A A\nA", "Error: temp.cg(2). macro expansion nested deeper than 256 levels.\n"},
        {"#define f(x) f(x)\nf(1)", "Error: temp.cg(2). macro expansion nested deeper than 256 levels.\n"},
        {"#define A x B\n#define B y A\nA", "Error: temp.cg(3). macro expansion nested deeper than 256 levels.\n"},
        // Each level here runs through a directive, a loop pass and a condition.
        {"#define A (\n#for i=0,0 (\n#if A\n#endif\n)\n)\nA",
         "Error: temp.cg(7). macro expansion nested deeper than 256 levels.\n"},
        {"#for i=0,2147483647 (x)\n", "Error: temp.cg(1). more than 1000000 macro expansions in one run.\n"},
    };
    // The returned result is not used, so unlike the exact-message test this one does not require
    // a single error.
    for (const FailureCase& c : cases)
        expectFailure(c);

    // Ten macros each calling the one before ten times would make 10^10 expansions.
    std::string explosive = "#define M0 x\n";
    for (int i = 1; i <= 10; ++i) {
        explosive += "#define M" + std::to_string(i);
        for (int k = 0; k < 10; ++k)
            explosive += " M" + std::to_string(i - 1);
        explosive += "\n";
    }
    test::PreprocessResult result = preprocess(explosive + "M10\n");
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors[0], "Error: temp.cg(12). more than 1000000 macro expansions in one run.\n");

    // Few expansions of a long body exceed the output bound.
    const std::string body(4000, 'w');
    // 64 MiB is 67108864 bytes, passed after about 16800 copies of 4000 bytes. That is far below a
    // million expansions, so the size limit acts first.
    result = preprocess("#define W " + body + "\n#for i=0,100000 (W)\n");
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors[0], "Error: temp.cg(2). preprocessed text grew beyond 64 MiB.\n");
    // The extra 64 bytes leave room for the failure text after the limit has been reached.
    EXPECT_LE(result.output.size(), Preprocessor::MaxOutputBytes + 64);

    // Nested copies of a long body that writes nothing are bounded the same way.
    result = preprocess("#define B (\n#if 0\n" + std::string(600000, 'x') + "\n#endif\n) C\n#define C B\nB\n");
    // Around 112 copies of the 600000 characters add up to 64 MiB. They sit in a skipped block and
    // never reach the output, so the bound has to count the text held by nested expansions as
    // well.
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_NE(result.errors[0].find("preprocessed text grew beyond 64 MiB"), std::string::npos);
    // The small output shows that it was the held text, not the written text, that reached the
    // bound.
    EXPECT_LT(result.output.size(), 64u * 1024);
}
} // namespace
