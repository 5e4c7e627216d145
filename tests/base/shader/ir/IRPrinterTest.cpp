/*
 * Prints hand-built constants, instructions, sections and a whole program and compares the text
 * exactly, spaces included. Constants have two forms, one for listings and one for generated
 * shader source. The second must also give back the same float when read, which is checked with
 * strtof and by passing a shader through glslang and spirv-dis. Section and program output goes
 * through a ChunkedTextBuffer, while single constants and instructions go into a string.
 */
#include "IRTestSupport.h"

#include "base/shader/ir/IRPrinter.h"
#include "base/shader/ir/IRProgram.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>

using namespace IROp;

namespace
{
// The form used inside listings, where most values carry a leading # to set them apart from
// registers.
std::string debugForm(const IRValue& value)
{
    std::string out;
    formatConstant(value, out);
    return out;
}

std::string targetForm(const IRValue& value)
{
    std::string out;
    formatConstantValue(value, out);
    return out;
}

TEST(IRPrinter, ConstantForms)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        IRValue value;
        const char* debug;
        const char* target;
    };
    // The debug text has six decimals and may lose digits; the target text is short but exact, so
    // 1e20f is written out in full in one and as 1e+20 in the other. Infinities and NaN have no
    // literal, so the target text divides by zero instead. A swizzle component with 0x80 set
    // prints as an underscore and two digits: (1 << 2) | 2 gives _12.
    const Case cases[] = {
        {IRValue::makeFloat(2.0f), "#2.000000f", "2.0"},
        {IRValue::makeFloat(1e20f), "#100000002004087734272.000000f", "1e+20"},
        {IRValue::makeFloat(0.5f), "#0.500000f", "0.5"},
        {IRValue::makeFloat(-3.0f), "#-3.000000f", "-3.0"},
        {IRValue::makeFloat(3.14159265f), "#3.141593f", "3.1415927"},
        {IRValue::makeFloat(16777215.0f), "#16777215.000000f", "16777215.0"},
        {IRValue::makeFloat(1e-5f), "#0.000010f", "1e-05"},
        {IRValue::makeFloat(inf), "#inff", "(1.0/0.0)"},
        {IRValue::makeFloat(-inf), "#-inff", "(-1.0/0.0)"},
        {IRValue::makeFloat(std::nanf("")), "#nanf", "(0.0/0.0)"},
        {IRValue::makeDouble(0.1), "#0.100000", "0.1"},
        {IRValue::makeDouble(-std::numeric_limits<double>::infinity()), "#-inf", "(-1.0/0.0)"},
        {IRValue::makeInt(-12), "#-12", "-12"},
        {IRValue::makeBool(true), "#true", "true"},
        {IRValue::makeBool(false), "#false", "false"},
        {IRValue(), "--", "void"},
        {IRValue::makeName("cb"), "cb", "\"cb\""},
        {IRValue::makeSwizzle(1, 0, 0x80 | (1 << 2) | 2), "#<yx_12>", "yx_12"},
        {IRValue::makeSwizzle(3, 2, 1, 0), "#<wzyx>", "wzyx"},
        {IRValue::makePointer(IRCK_Section, nullptr), "NULL", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debugForm(c.value), c.debug);
        EXPECT_EQ(targetForm(c.value), c.target) << c.debug;
    }
}

// Every finite float prints as a text that reads back as the same float.
TEST(IRPrinter, FloatTargetTextReadsBackExactly)
{
    // A fixed start value and unsigned wrap-around give the same bit patterns in every run, so a
    // failure can be repeated.
    uint32_t bits = 0x00000001u;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float value;
        std::memcpy(&value, &bits, 4);
        if (!std::isfinite(value))
            continue;
        const std::string text = targetForm(IRValue::makeFloat(value));
        // Without a point or an exponent the text would be an integer literal in the shader.
        ASSERT_TRUE(text.find('.') != std::string::npos || text.find('e') != std::string::npos) << text;
        const float back = std::strtof(text.c_str(), nullptr);
        // Compares bits, since == would accept 0.0 for -0.0.
        ASSERT_EQ(std::memcmp(&back, &value, 4), 0) << text;
    }
}

// Members are initialised in this order, and program takes the registry's address, so registry has
// to stay first.
struct SmallProgram
{
    IRTypeRegistry registry;
    IRProgram program{&registry, "f", "f$i$", nullptr};
    const IRType* intType = registry.basicType(BasicInt);
    const IRType* boolType = registry.basicType(BasicBool);
};

TEST(IRPrinter, InstructionLines)
{
    SmallProgram p;
    IRProgram& program = p.program;
    IRSection* body = program.newSection(IRS_SEQUENCE);
    IRSection* then = program.newSection(IRS_COND);
    // Creates R0 to R7, all int except the bool R2. R9, used further down, has no slot.
    for (int r = 0; r < 8; ++r)
        program.addRegister(r == 2 ? p.boolType : p.intType, nullptr);
    const uint32_t three = constantOperand(program.addConstantValue(IRValue::makeInt(3)));
    // Prints raw words without adding them to the section. Word 0 is the opcode; word 1 holds the
    // destination count in its upper 16 bits and the source count in the lower 16; destinations
    // follow, then sources. 0x10005 thus means one destination and five sources.
    auto line = [&](const std::vector<uint32_t>& words, const IRValue* values = nullptr) {
        std::string out;
        body->printInstruction(words.data(), out, values);
        return out;
    };
    EXPECT_EQ(line({MOV, 0x10001, 7, three}), "MOV         R7(int),#3");
    const uint32_t section1 = constantOperand(program.addConstantValue(IRValue::makePointer(IRCK_Section, then)));
    const uint32_t none = constantOperand(program.addConstantValue(IRValue::makePointer(IRCK_Section, nullptr)));
    EXPECT_EQ(line({COND, 0x10005, 5, 2, section1, none, 3, 4}),
              "COND        R5(int), R2(bool),SECTION1,NULL, R3(int), R4(int)");
    // With two destinations the carried values start at source 2 and the group after them at 4.
    EXPECT_EQ(line({LOOP, 0x20005, 5, 6, 2, section1, 3, 4, 1}),
              "LOOP        (R5(int),R6(int)), R2(bool),SECTION1, R3(int),R4(int), R1(int)");
    // An opcode without a name prints as eight hex digits, 95 being 5F.
    EXPECT_EQ(line({95, 0}), "?0000005F?  ()");
    // Names are padded to 12 columns; this one has 19 letters, so the operands follow without a
    // space.
    EXPECT_EQ(line({SETSAMPLEMASKOUTPUT, 0x00001, 1}), "SETSAMPLEMASKOUTPUT(),R1(int)");
    EXPECT_EQ(line({RETURN, 0}), "RETURN      ()");
    // A constant of a non-basic type names it; a register without a type says so.
    IRConstant vectorZero;
    vectorZero.kind = IRCK_Float;
    vectorZero.type = p.registry.vectorType(BasicFloat, 4);
    const uint32_t typed = constantOperand(program.addConstant(vectorZero));
    EXPECT_EQ(line({MOV, 0x10001, 9, typed}), "MOV         R9(<NULL TYPE>),#0.000000f(float4)");
    // Indexed by register number: the bracket after R3 shows values[3], while the constant operand
    // gets none.
    IRValue values[8];
    values[3] = IRValue::makeInt(-4);
    EXPECT_EQ(line({ADDi, 0x10002, 1, 3, three}, values), "ADDi        R1(int),R3(int)[#-4],#3");
}

// Register names come from the source and COND carries every value of its sections, so a line
// may be far longer than any fixed buffer.
TEST(IRPrinter, LongInstructionsPrintWhole)
{
    SmallProgram p;
    IRProgram& program = p.program;
    IRSection* body = program.newSection(IRS_SEQUENCE);
    const std::string longName(3000, 'n');
    const uint32_t named = program.addRegister(p.intType, longName.c_str());
    // No destinations and 403 sources: the condition, two section operands and 400 carried values.
    // The count is declared up front and must match the addOperand calls.
    body->beginInstruction(COND, 0, 3 + 400);
    body->addOperand(named);
    body->addOperand(constantOperand(0));
    body->addOperand(constantOperand(0));
    for (int i = 0; i < 400; ++i)
        body->addOperand(named);
    body->endInstruction();
    std::string out;
    body->printInstruction(body->at(0), out, nullptr);
    const std::string operand = "R0{int " + longName + "}";
    size_t count = 0;
    for (size_t at = out.find(operand); at != std::string::npos; at = out.find(operand, at + 1))
        ++count;
    // The condition and the 400 carried values are the same register, which makes 401.
    EXPECT_EQ(count, 401u);
    // The line must end in a complete operand, so a text cut short fails here even if the count
    // were right.
    EXPECT_EQ(out.substr(out.size() - operand.size()), operand);

    ChunkedTextBuffer sink;
    body->printInstructions(sink, ">");
    EXPECT_EQ(irtest::text(sink), ">" + out + "\n");
}

TEST(IRPrinter, SectionHeadersPredicatesAndRegisterSets)
{
    SmallProgram p;
    IRProgram& program = p.program;
    // Takes number 0, so the loop below prints as SECTION1.
    program.newSection(IRS_SEQUENCE);
    IRSection* loop = program.newSection(IRS_LOOP);
    program.addRegister(p.intType, "a");
    program.addRegister(p.intType, nullptr);
    loop->loopCount = 4;
    ChunkedTextBuffer sink;
    loop->print(sink);
    EXPECT_EQ(irtest::text(sink), "SECTION1 [IRS_LOOP] LOOPCOUNT 4\n\n\n");

    IRSection* cond = program.newSection(IRS_COND);
    // R0 and R1 exist already, so these are R2 to R4 and the predicates below name bool registers.
    for (int r = 0; r < 3; ++r)
        program.addRegister(p.boolType, nullptr);
    cond->addPredicate(3, false);
    // The second argument negates the predicate, which prints as !R4.
    cond->addPredicate(4, true);
    // One flag per register number: R0 and R1 are read, R2 is not.
    cond->reads = {true, true, false};
    cond->writes = {false, false};
    cond->emitSources(EXITCOND, 1);
    cond->print(sink);
    // The loop's text is not repeated here although the sink is the same, so irtest::text must
    // have emptied it.
    EXPECT_EQ(irtest::text(sink), "SECTION2 [IRS_COND] P=R3(bool) & !R4(bool)\n"
                                  "READS: R0{int a},R1(int)\n"
                                  "WRITES:\n"
                                  "    EXITCOND    (),R1(int)\n"
                                  "\n");
    // A cleared set prints no line at all, unlike the set of two false flags above, which still
    // printed an empty WRITES line.
    cond->loopCount = 0;
    cond->predicates.clear();
    cond->reads.clear();
    cond->writes.clear();
    cond->print(sink);
    EXPECT_EQ(irtest::text(sink), "SECTION2 [IRS_COND]\n    EXITCOND    (),R1(int)\n\n");
}

TEST(IRPrinter, ProgramDump)
{
    SmallProgram p;
    IRProgram& program = p.program;
    // Only declares the parameter: it takes no register, so a below is still R0, and it gets no
    // line in the dump.
    program.addParameter("a", p.intType, QualIn);
    IRSection* body = program.newSection(IRS_SEQUENCE);
    const uint32_t a = program.addRegister(p.intType, "a");
    const uint32_t sum = program.addRegister(p.intType, nullptr);
    body->emit(INPUT, a);
    body->emit(ADDi, sum, a, constantOperand(program.addConstantValue(IRValue::makeInt(3))));
    body->emitSources(RETURN, sum);
    ChunkedTextBuffer sink;
    program.dump(sink);
    // The state line shows what a new program starts in, as nothing here sets formState.
    EXPECT_EQ(irtest::text(sink), "f (f$i$)\n"
                                  "\n"
                                  "Assembly type : IRFS_ArbitraryAssemblerCodeNoElision\n"
                                  "SECTION0 [IRS_SEQUENCE]\n"
                                  "    INPUT       R0{int a}\n"
                                  "    ADDi        R1(int),R0{int a},#3\n"
                                  "    RETURN      (),R1(int)\n"
                                  "\n");
}

// Reads a float as spirv-dis prints it: decimal, or hexadecimal with exponent 128 for
// infinities and NaNs.
bool readSpirvFloat(const std::string& text, float& value)
{
    // The sign is split off only for the hexadecimal test; strtof below gets the whole text and
    // handles it itself.
    const bool negative = !text.empty() && text[0] == '-';
    const std::string body = negative ? text.substr(1) : text;
    if (body.rfind("0x", 0) == 0 && body.find("p+128") != std::string::npos) {
        // Infinity has an empty fraction, 0x1p+128. A NaN has digits after the point, as in
        // 0x1.8p+128, and its exact payload is not kept.
        const bool infinity = body.rfind("0x1p+128", 0) == 0;
        value = infinity ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        if (negative)
            value = -value;
        return true;
    }
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    // False when strtof consumed nothing, so text that is not a number is not taken for 0.
    return end != text.c_str();
}

// glslang compiles the texts into SPIR-V and spirv-dis prints the float constants it holds.
TEST(IRPrinter, TargetFloatTextsSurviveGlslangAndSpirvDis)
{
    if (!test::haveTool("glslangValidator") || !test::haveTool("spirv-dis"))
        GTEST_SKIP() << "glslangValidator or spirv-dis missing";
    const float inf = std::numeric_limits<float>::infinity();
    const float wanted[] = {3.14159265f, 16777215.0f, 1.0f / 3.0f, inf, -inf, 1e20f};
    std::vector<std::string> texts;
    for (float v : wanted)
        texts.push_back(targetForm(IRValue::makeFloat(v)));
    texts.push_back(targetForm(IRValue::makeFloat(std::nanf(""))));
    char old[32];
    // %g keeps six significant digits, so 16777215 becomes 1.67772e+07, which reads back as
    // 16777200.
    std::snprintf(old, sizeof(old), "%g", 16777215.0); // what a "%g" printer wrote
    texts.push_back(old);
    std::ostringstream shader;
    shader << "#version 450\n";
    // Each text is assigned to its own output, so every constant is used, and one shader covers
    // them all with a single run of each tool.
    for (size_t i = 0; i < texts.size(); ++i)
        shader << "layout(location=" << i << ") out float o" << i << ";\n";
    shader << "void main()\n{\n";
    for (size_t i = 0; i < texts.size(); ++i)
        shader << "    o" << i << " = " << texts[i] << ";\n";
    shader << "}\n";
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("c.frag"), shader.str()));
    int code = 0;
    const std::string log = test::runCommand("glslangValidator -V -o " + dir.file("c.spv") + " " +
                                                 dir.file("c.frag") + " 2>&1",
                                             &code);
    ASSERT_EQ(code, 0) << log << shader.str();
    const std::string listing = test::runCommand("spirv-dis " + dir.file("c.spv") + " 2>&1", &code);
    ASSERT_EQ(code, 0) << listing;
    std::vector<float> constants;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // The searched text is 18 characters long, so the number starts at at + 18.
        const size_t at = line.find("OpConstant %float ");
        float value;
        if (at != std::string::npos && readSpirvFloat(line.substr(at + 18), value))
            constants.push_back(value);
    }
    // Looks for the value anywhere in the list, so the order of the constants does not matter.
    // Floats must match bit for bit, except that any NaN matches any other.
    auto holds = [&](float v) {
        for (float c : constants)
            if (std::memcmp(&c, &v, 4) == 0 || (std::isnan(v) && std::isnan(c)))
                return true;
        return false;
    };
    for (float v : wanted)
        EXPECT_TRUE(holds(v)) << targetForm(IRValue::makeFloat(v)) << "\n" << listing;
    EXPECT_TRUE(holds(std::nanf(""))) << listing;
    // Shows that the comparison can tell the two apart: the six-digit text arrives as a different
    // float from the 16777215 wanted above.
    EXPECT_TRUE(holds(16777200.0f)) << "the old text " << old << " read back\n" << listing;
}
} // namespace
