/*
 * Builds short instruction sections by hand, runs the splat-to-scalar pass over them and compares
 * the printed section with the expected text. A splat here is a vector or matrix whose components
 * all hold one scalar. Registers print as R0, R1 and so on in the order the test created them, and
 * a register the pass adds takes the next number. The return value of scalarize tells whether it
 * changed anything, and the tests check it along with the text.
 */
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRType.h"
#include "base/shader/ir/Scalarize.h"
#include "base/string/ChunkedTextBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One program with one section to fill. The order of the members matters: the program takes the
// registry's address, the section comes from the program, and the types come from the registry.
struct Block
{
    IRTypeRegistry registry;
    IRProgram program{&registry, "f", "f$", nullptr};
    IRSection* section = program.newSection(IRS_SEQUENCE);
    const IRType* f1 = registry.basicType(BasicFloat);
    const IRType* f4 = registry.vectorType(BasicFloat, 4);
    const IRType* b1 = registry.basicType(BasicBool);
    const IRType* b4 = registry.vectorType(BasicBool, 4);

    uint32_t reg(const IRType* type) { return program.addRegister(type, nullptr); }
    uint32_t number(float v) { return constantOperand(program.addConstantValue(IRValue::makeFloat(v))); }

    std::string text()
    {
        ChunkedTextBuffer buffer;
        section->printInstructions(buffer, "");
        std::string out;
        buffer.toString(out);
        return out;
    }
};

TEST(Scalarize, SplatOperandsBecomeOneScalarOperation)
{
    Block b;
    const uint32_t a = b.reg(b.f4), r = b.reg(b.f4);
    b.section->emit(IROp::MOV, a, b.number(1.0f));
    // Both operands read a splat of 1.0, so one float addition is enough. It goes to the new
    // register R2, and a MOV spreads it over R1, so later readers of r still find a float4.
    b.section->emit(IROp::ADDf, r, a, a);
    EXPECT_TRUE(scalarize(*b.section));
    EXPECT_EQ(b.text(), "MOV         R0(float4),#1.000000f\n"
                        "ADDf        R2(float),#1.000000f,#1.000000f\n"
                        "MOV         R1(float4),R2(float)\n");
    // Run again: the new scalar flows on, and nothing is left to rewrite.
    EXPECT_FALSE(scalarize(*b.section));
}

TEST(Scalarize, MovesConstructsAndExtractsOfSplats)
{
    Block b;
    const IRType* f3 = b.registry.vectorType(BasicFloat, 3);
    const IRType* m44 = b.registry.matrixType(BasicFloat, 4, 4);
    const uint32_t s = b.reg(b.f1), t = b.reg(b.f1);
    const uint32_t same = b.reg(f3), mixed = b.reg(f3), m = b.reg(m44), row = b.reg(b.f4), cell = b.reg(b.f1);
    // Three equal sources make a splat, so this becomes a plain MOV from R0. The next constructor
    // has t in the middle and must stay as it is.
    b.section->emit(IROp::CONSTRUCT, same, s, s, s);
    b.section->emit(IROp::CONSTRUCT, mixed, s, t, s);
    b.section->emit(IROp::MOV, m, s);
    // A row of a splat matrix is again a splat, so row 2 becomes a MOV of R0 without reading the
    // matrix.
    b.section->emit(IROp::EXTRACT, row, m, constantOperand(b.program.addConstantValue(IRValue::makeInt(2))));
    b.section->emit(IROp::EXTRACT, cell, row, constantOperand(b.program.addConstantValue(IRValue::makeInt(1))));
    EXPECT_TRUE(scalarize(*b.section));
    EXPECT_EQ(b.text(), "MOV         R2(float3),R0(float)\n"
                        "CONSTRUCT   R3(float3),R0(float),R1(float),R0(float)\n"
                        "MOV         R4(float4x4),R0(float)\n"
                        "MOV         R5(float4),R0(float)\n"
                        "EXTRACT     R6(float),R5(float4),#1\n");
}

TEST(Scalarize, LeavesWhatIsNotKnownToBeASplat)
{
    struct Case
    {
        const char* what;
        void (*build)(Block&);
    };
    const Case cases[] = {
        {"one operand unknown",
         [](Block& b) {
             const uint32_t a = b.reg(b.f4), v = b.reg(b.f4), r = b.reg(b.f4);
             // Knowing a is not enough: v is never written here, so its components may differ and
             // the sum needs all four.
             b.section->emit(IROp::MOV, a, b.number(2.0f));
             b.section->emit(IROp::ADDf, r, a, v);
         }},
        {"vector condition chooses per component",
         [](Block& b) {
             const uint32_t v = b.reg(b.f4), w = b.reg(b.f4), c = b.reg(b.b4);
             const uint32_t one = b.reg(b.f4), zero = b.reg(b.f4), r = b.reg(b.f4);
             // Both choices are splats, but c may be true in one component and false in another,
             // so r could mix ones and zeros.
             b.section->emit(IROp::CMPGTf, c, v, w);
             b.section->emit(IROp::MOV, one, b.number(1.0f));
             b.section->emit(IROp::MOV, zero, b.number(0.0f));
             b.section->emit(IROp::SELECT, r, c, one, zero);
         }},
        {"constructor without sources",
         [](Block& b) {
             const uint32_t r = b.reg(b.f4);
             // Written piece by piece because there are no sources to pass; with no first source
             // there is no scalar to spread.
             b.section->beginInstruction(IROp::CONSTRUCT, 1, 0);
             b.section->addOperand(r);
             b.section->endInstruction();
         }},
        {"no splat at all",
         [](Block& b) {
             const uint32_t v = b.reg(b.f4), w = b.reg(b.f4), r = b.reg(b.f4);
             b.section->emit(IROp::MULf, r, v, w);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block b;
        c.build(b);
        // The text is compared as well as the result, so a change that goes unreported also fails.
        const std::string before = b.text();
        EXPECT_FALSE(scalarize(*b.section));
        EXPECT_EQ(b.text(), before);
    }
}

TEST(Scalarize, SelectOnASplatConditionUsesItsScalar)
{
    Block b;
    const uint32_t p = b.reg(b.b1), c = b.reg(b.b4), one = b.reg(b.f4), zero = b.reg(b.f4), r = b.reg(b.f4);
    // c repeats the single bool p, so the SELECT can test R0 directly. Its choices shrink to the
    // constants, and the float result lands in R5, the first number after R0 to R4.
    b.section->emit(IROp::MOV, c, p);
    b.section->emit(IROp::MOV, one, b.number(1.0f));
    b.section->emit(IROp::MOV, zero, b.number(0.0f));
    b.section->emit(IROp::SELECT, r, c, one, zero);
    EXPECT_TRUE(scalarize(*b.section));
    EXPECT_EQ(b.text(), "MOV         R1(bool4),R0(bool)\n"
                        "MOV         R2(float4),#1.000000f\n"
                        "MOV         R3(float4),#0.000000f\n"
                        "SELECT      R5(float),R0(bool),#1.000000f,#0.000000f\n"
                        "MOV         R4(float4),R5(float)\n");
}
// One scratch serves every section of a simplify round: what one section learnt of a
// register must not carry into the next, where that register is not a known splat.
TEST(Scalarize, SharedScratchForgetsTheSectionBefore)
{
    Block b;
    const uint32_t a = b.reg(b.f4), r = b.reg(b.f4), s = b.reg(b.f4);
    b.section->emit(IROp::MOV, a, b.number(1.0f));
    b.section->emit(IROp::ADDf, r, a, a);
    // Both sections belong to one program, so a is the same register number in each. Only what the
    // scratch remembers could make the second ADDf look like a splat.
    IRSection* next = b.program.newSection(IRS_COND);
    next->emit(IROp::ADDf, s, a, a); // a comes from outside: nothing known here
    ScalarizeScratch scratch;
    EXPECT_TRUE(scalarize(*b.section, scratch));
    EXPECT_FALSE(scalarize(*next, scratch));
    // Stamps that wrap around start over from cleared entries.
    scratch.run = 0xFFFFFFFFu;
    EXPECT_FALSE(scalarize(*next, scratch));
    // Another program starts again at register 0, so its numbers meet entries used before. After
    // the wrap the scratch must still learn that x is a splat and rewrite the MULf.
    Block c;
    const uint32_t x = c.reg(c.f4), y = c.reg(c.f4);
    c.section->emit(IROp::MOV, x, c.number(2.0f));
    c.section->emit(IROp::MULf, y, x, x);
    EXPECT_TRUE(scalarize(*c.section, scratch));
}
} // namespace
