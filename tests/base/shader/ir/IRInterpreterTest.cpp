/*
 * Checks the constant evaluator and the algebraic rule lookups of the IR interpreter. One test
 * runs a table of edge cases through evaluate, one probes the identity, absorbing and
 * self-operation rules, and one compares many operand pairs with reference functions written here
 * without undefined integer arithmetic. Values are compared through sameValue, which is stricter
 * than == on zeros and looser on NaNs. Failures such as a division by zero are ordinary results
 * too: values of an error kind, matched by their text.
 */
#include "base/shader/ir/IRInterpreter.h"
#include "base/shader/ir/IRProgram.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace IROp;

namespace
{
const float NaN = std::numeric_limits<float>::quiet_NaN();

IRValue F(float v) { return IRValue::makeFloat(v); }
IRValue D(double v) { return IRValue::makeDouble(v); }
IRValue I(int32_t v) { return IRValue::makeInt(v); }
IRValue B(bool v) { return IRValue::makeBool(v); }
// An empty value. It fills the unused operand of a unary case, stands for the unknown operand in a
// rule lookup, and is the expected result where nothing can be computed.
IRValue X() { return IRValue(); }

// Relies on the opcode numbering: everything up to and including ISCONST takes one operand, and b
// is then ignored.
IRValue evaluate(uint32_t opcode, const IRValue& a, const IRValue& b)
{
    return opcode <= ISCONST ? evaluateUnary(opcode, a) : evaluateBinary(opcode, a, b);
}

// Same kind and bit-identical payload (so -0 and +0 differ, a NaN equals a NaN of its bits).
::testing::AssertionResult sameValue(const IRValue& got, const IRValue& want)
{
    bool same = got.kind == want.kind;
    if (same) {
        // Floats are compared by their bytes because == would take -0 for +0; the isnan test then
        // lets any two NaNs match, whatever their bits. Error values match by message, not by
        // pointer. Kinds without a case here, such as that of an empty value, match on the kind
        // alone.
        switch (want.kind) {
        case IRCK_Float: same = std::memcmp(&got.payload.f, &want.payload.f, 4) == 0 ||
                                (std::isnan(got.payload.f) && std::isnan(want.payload.f)); break;
        case IRCK_Double: same = std::memcmp(&got.payload.d, &want.payload.d, 8) == 0 ||
                                 (std::isnan(got.payload.d) && std::isnan(want.payload.d)); break;
        case IRCK_Int: same = got.payload.i == want.payload.i; break;
        case IRCK_Bool: same = got.payload.b == want.payload.b; break;
        case IRValue::ErrorKind: same = std::strcmp(got.payload.text, want.payload.text) == 0; break;
        default: break;
        }
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "kind " << got.kind << " bits 0x" << std::hex << got.payload.bits
                                         << ", want kind " << want.kind << " bits 0x" << want.payload.bits;
}

TEST(IRInterpreter, EvaluationEdges)
{
    struct Case
    {
        const char* what;
        uint32_t opcode;
        IRValue a, b, result;
    };
    // Integer division truncates toward zero: -7 / 2 is -3, remainder -1. INT_MIN / -1 wraps back
    // to INT_MIN, remainder 0. Conversions to int saturate, so 3.9e9 gives 2147483647, and NaN
    // gives 0. Shift counts are taken modulo 32: 1 << 33 is 1 << 1, or 2. 16777217 is 2^24 + 1,
    // which a float can't hold, so it rounds to 16777216. MIN keeps its first operand unless the
    // second compares less, and comparisons with NaN are false, hence MIN(NaN, 1) is NaN but
    // MIN(1, NaN) is 1.
    const Case cases[] = {
        {"NEGf 0", NEGf, F(0.0f), X(), F(-0.0f)},
        {"NEGf -0", NEGf, F(-0.0f), X(), F(0.0f)},
        {"NEGd NaN keeps a NaN", NEGd, D(std::nan("")), X(), D(std::nan(""))},
        {"NEGi INT_MIN", NEGi, I(INT_MIN), X(), I(INT_MIN)},
        {"DIVi INT_MIN by -1", DIVi, I(INT_MIN), I(-1), I(INT_MIN)},
        {"DIVi -7 by 2", DIVi, I(-7), I(2), I(-3)},
        {"MODi INT_MIN by -1", MODi, I(INT_MIN), I(-1), I(0)},
        {"MODi -7 by 2", MODi, I(-7), I(2), I(-1)},
        {"MODi 7 by 0", MODi, I(7), I(0), IRValue::makeError("divide by zero interpreting IR")},
        {"DIVi 7 by 0", DIVi, I(7), I(0), IRValue::makeError("divide by zero interpreting IR")},
        {"DIVf by -0", DIVf, F(1.0f), F(-0.0f), IRValue::makeError("divide by zero interpreting IR")},
        {"MODd by 0", MODd, D(1.0), D(0.0), IRValue::makeError("divide by zero interpreting IR")},
        {"MODf -7.5 by 2", MODf, F(-7.5f), F(2.0f), F(-1.5f)},
        {"MODf 7.5 by -2", MODf, F(7.5f), F(-2.0f), F(1.5f)},
        {"CVTF2I 3.9e9", CVTF2I, F(3.9e9f), X(), I(2147483647)},
        {"CVTF2I -3.9e9", CVTF2I, F(-3.9e9f), X(), I(INT_MIN)},
        {"CVTF2I NaN", CVTF2I, F(NaN), X(), I(0)},
        {"CVTF2I -2.7", CVTF2I, F(-2.7f), X(), I(-2)},
        {"CVTD2I 2147483647.9", CVTD2I, D(2147483647.9), X(), I(2147483647)},
        {"CVTF2B NaN", CVTF2B, F(NaN), X(), B(true)},
        {"CVTB2I true", CVTB2I, B(true), X(), I(1)},
        {"CVTI2F 16777217 rounds", CVTI2F, I(16777217), X(), F(16777216.0f)},
        {"SHLi 1 by 33", SHLi, I(1), I(33), I(2)},
        {"SHLi 1 by 31", SHLi, I(1), I(31), I(INT_MIN)},
        {"SHRi -8 by 1", SHRi, I(-8), I(1), I(-4)},
        {"ADDi wraps", ADDi, I(INT_MAX), I(1), I(INT_MIN)},
        {"MULi wraps", MULi, I(65536), I(65536), I(0)},
        {"ADDf of an int and a float", ADDf, I(1), F(1.0f), IRValue::makeError("type error interpreting IR")},
        {"NOTb of an int", NOTb, I(1), X(), IRValue::makeError("type error interpreting IR")},
        {"ISCONST of an int", ISCONST, I(1), X(), B(false)},
        {"ISCONST of true", ISCONST, B(true), X(), B(true)},
        {"MOV of nothing", MOV, X(), X(), X()},
        {"MIN(NaN, 1)", MIN, F(NaN), F(1.0f), F(NaN)},
        {"MIN(1, NaN)", MIN, F(1.0f), F(NaN), F(1.0f)},
        {"MAX(2, 5)", MAX, I(2), I(5), I(5)},
        {"MIN of bools is not known", MIN, B(true), B(false), X()},
        {"CMPNEf NaN", CMPNEf, F(NaN), F(NaN), B(true)},
        {"CMPEQf NaN", CMPEQf, F(NaN), F(NaN), B(false)},
        {"CMPGEf NaN", CMPGEf, F(NaN), F(0.0f), B(false)},
        {"CMPEQf 0 and -0", CMPEQf, F(0.0f), F(-0.0f), B(true)},
        {"CMPLTi is signed", CMPLTi, I(-1), I(0), B(true)},
        {"CMPLTb false < true", CMPLTb, B(false), B(true), B(true)},
        {"CMPEQb", CMPEQb, B(true), B(true), B(true)},
        {"XORb", XORb, B(true), B(true), B(false)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameValue(evaluate(c.opcode, c.a, c.b), c.result)) << c.what;
}

TEST(IRInterpreter, RuleTablesAndTheirLookups)
{
    // The table sizes are pinned, so adding or removing a rule means changing these numbers as
    // well.
    EXPECT_EQ(identityRuleCount(), 32u);
    EXPECT_EQ(absorbingRuleCount(), 14u);
    EXPECT_EQ(selfOperationRuleCount(), 12u);

    struct IdentityCase
    {
        const char* what;
        uint32_t opcode;
        IRValue a, b;
        bool identity;
    };
    // The side of the constant matters for operations that don't commute: x - 0 is x, but 0 - x is
    // not, and likewise for division and shifts. The constant's kind must fit the opcode, so an
    // int 0 is no identity for ADDf, while a zero of either sign is accepted for SUBf.
    const IdentityCase identities[] = {
        {"x * 1.0", MULf, X(), F(1.0f), true},
        {"1.0 * x", MULf, F(1.0f), X(), true},
        {"0.0 - x", SUBf, F(0.0f), X(), false},
        {"x - -0.0", SUBf, X(), F(-0.0f), true},
        {"x / 1 (int)", DIVi, X(), I(1), true},
        {"1 / x (int)", DIVi, I(1), X(), false},
        {"-1 & x", ANDi, I(-1), X(), true},
        {"x << 0", SHLi, X(), I(0), true},
        {"0 << x", SHLi, I(0), X(), false},
        {"false || x", ORb, B(false), X(), true},
        {"x + 0.0 (double)", ADDd, X(), D(0.0), true},
        {"x + 0 (int) under ADDf", ADDf, X(), I(0), false},
        {"a swizzle never matches", ADDf, IRValue::makeSwizzle(0), X(), false},
    };
    for (const IdentityCase& c : identities)
        EXPECT_EQ(isIdentityOperation(c.opcode, c.a, c.b), c.identity) << c.what;

    IRValue result;
    EXPECT_TRUE(findAbsorbingResult(ORb, X(), B(true), result));
    EXPECT_TRUE(sameValue(result, B(true)));
    EXPECT_FALSE(findAbsorbingResult(ORb, B(false), X(), result));
    // The answer comes from the rule and not from the operand: -0.0 * x yields +0.0, which
    // sameValue tells apart from -0.0.
    EXPECT_TRUE(findAbsorbingResult(MULf, F(-0.0f), X(), result));
    EXPECT_TRUE(sameValue(result, F(0.0f)));
    EXPECT_TRUE(findAbsorbingResult(ORi, X(), I(-1), result));
    EXPECT_TRUE(sameValue(result, I(-1)));
    EXPECT_FALSE(findAbsorbingResult(ADDi, X(), I(0), result));

    EXPECT_TRUE(findSelfOperationResult(XORb, result));
    EXPECT_TRUE(sameValue(result, B(false)));
    // True with an undefined result means that a rule exists but has no constant to offer, since x
    // & x is x itself. result still holds false from the XORb lookup, so the call has to overwrite
    // it.
    EXPECT_TRUE(findSelfOperationResult(ANDi, result));
    EXPECT_EQ(result.kind, uint32_t(IRCK_Undefined));
    EXPECT_TRUE(findSelfOperationResult(DIVd, result));
    EXPECT_TRUE(sameValue(result, D(1.0)));
    EXPECT_FALSE(findSelfOperationResult(ADDf, result));
}

// A well-defined reference: ints computed in 64 bits and wrapped, shifts on unsigned values.
IRValue referenceInt(uint32_t opcode, int32_t a, int32_t b)
{
    // 64 bits hold every sum, difference and product of two 32-bit ints, and also INT_MIN / -1 =
    // 2147483648, which wrapped then turns into INT_MIN.
    const int64_t x = a, y = b;
    auto wrapped = [](int64_t v) { return IRValue::makeInt(static_cast<int32_t>(static_cast<uint32_t>(v))); };
    switch (opcode) {
    case ADDi: return wrapped(x + y);
    case SUBi: return wrapped(x - y);
    case MULi: return wrapped(x * y);
    case DIVi: return y == 0 ? IRValue::makeError(IRDivideByZeroText) : wrapped(x / y);
    case MODi: return y == 0 ? IRValue::makeError(IRDivideByZeroText) : wrapped(x % y);
    case ANDi: return wrapped(x & y);
    case ORi: return wrapped(x | y);
    case XORi: return wrapped(x ^ y);
    case SHLi: return wrapped(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) % 32));
    // An arithmetic shift made from an unsigned one, with the sign bits filled in by hand. For -8
    // >> 1, bits is 0x7FFFFFFC and fill is 0x80000000; together they give 0xFFFFFFFC, which is -4.
    case SHRi: {
        const uint32_t shift = static_cast<uint32_t>(b) % 32;
        const uint32_t bits = static_cast<uint32_t>(a) >> shift;
        const uint32_t fill = a < 0 && shift > 0 ? ~(0xFFFFFFFFu >> shift) : 0u;
        return wrapped(bits | fill);
    }
    case CMPEQi: return IRValue::makeBool(x == y);
    case CMPNEi: return IRValue::makeBool(x != y);
    case CMPLTi: return IRValue::makeBool(x < y);
    case CMPLEi: return IRValue::makeBool(x <= y);
    case CMPGTi: return IRValue::makeBool(x > y);
    case CMPGEi: return IRValue::makeBool(x >= y);
    case MIN: return IRValue::makeInt(y < x ? b : a);
    case MAX: return IRValue::makeInt(x < y ? b : a);
    // An opcode added to the test's list needs a case here, or the expected value is an empty one.
    default: return IRValue();
    }
}

IRValue referenceFloat(uint32_t opcode, float a, float b)
{
    switch (opcode) {
    case ADDf: return F(a + b);
    case SUBf: return F(a - b);
    case MULf: return F(a * b);
    // The comparison holds for both zeros, so 1 / -0.0 is an error and not minus infinity.
    case DIVf: return b == 0.0f ? IRValue::makeError(IRDivideByZeroText) : F(a / b);
    // The remainder takes the sign of a: -7.5 / 2 truncates to -3, and -7.5 + 6 is -1.5. std::fmod
    // is no substitute, because results must match to the bit: for 1 and infinity this formula
    // computes infinity * 0 and gives NaN, where fmod gives 1.
    case MODf: return b == 0.0f ? IRValue::makeError(IRDivideByZeroText) : F(a - b * std::trunc(a / b));
    case CMPLTf: return B(a < b);
    case CMPGEf: return B(a >= b);
    case CMPNEf: return B(a != b);
    default: return IRValue();
    }
}

int32_t referenceTruncation(double v)
{
    // NaN has to be caught first: both range checks are false for it, and the cast at the end
    // would then be undefined. The parameter is a double because that holds both int limits
    // exactly, which a float can't do for 2147483647.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int32_t>(std::trunc(v));
}

// Random and edge operands against the reference; runs under UBSan with the test build.
TEST(IRInterpreter, AgreesWithAWellDefinedReference)
{
    const int32_t intEdges[] = {0, 1, -1, 2, -2, 31, 32, 33, 63, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 65536};
    const float floatEdges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.9e9f, -3.9e9f, 2147483648.0f, -2147483648.0f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                NaN, 1e-45f, 3.4e38f};
    // The fixed seed keeps the operands the same from run to run, so that a failure can be
    // repeated.
    std::mt19937 random(1234);
    std::vector<int32_t> ints(std::begin(intEdges), std::end(intEdges));
    std::vector<float> floats(std::begin(floatEdges), std::end(floatEdges));
    for (int i = 0; i < 60; ++i) {
        ints.push_back(static_cast<int32_t>(random()));
        // The exponent runs from -40 to 19, so magnitudes range from tiny fractions up to 2^50 and
        // the conversions below meet values both inside and outside the int range.
        floats.push_back(std::ldexp(static_cast<float>(static_cast<int32_t>(random())), static_cast<int>(random() % 60) - 40));
    }
    const uint32_t intOps[] = {ADDi, SUBi, MULi, DIVi, MODi, ANDi, ORi, XORi, SHLi, SHRi,
                               CMPEQi, CMPNEi, CMPLTi, CMPLEi, CMPGTi, CMPGEi, MIN, MAX};
    // The 14 edges and 60 random values make 74 operands, and each ordered pair meets all 18
    // opcodes. ASSERT stops at the first mismatch, which keeps a broken opcode from printing
    // thousands of lines.
    for (int32_t a : ints)
        for (int32_t b : ints)
            for (uint32_t op : intOps)
                ASSERT_TRUE(sameValue(evaluateBinary(op, I(a), I(b)), referenceInt(op, a, b)))
                    << opcodeName(op) << " " << a << ", " << b;
    const uint32_t floatOps[] = {ADDf, SUBf, MULf, DIVf, MODf, CMPLTf, CMPGEf, CMPNEf};
    for (float a : floats) {
        for (float b : floats)
            for (uint32_t op : floatOps)
                ASSERT_TRUE(sameValue(evaluateBinary(op, F(a), F(b)), referenceFloat(op, a, b)))
                    << opcodeName(op) << " " << a << ", " << b;
        ASSERT_TRUE(sameValue(evaluateUnary(CVTF2I, F(a)), I(referenceTruncation(a)))) << a;
        ASSERT_TRUE(sameValue(evaluateUnary(CVTD2I, D(a)), I(referenceTruncation(a)))) << a;
    }
    for (int32_t a : ints) {
        // Negating in unsigned arithmetic wraps, so INT_MIN maps to itself without signed
        // overflow.
        ASSERT_TRUE(sameValue(evaluateUnary(NEGi, I(a)), I(static_cast<int32_t>(0u - static_cast<uint32_t>(a)))));
        // Each 32-bit int fits exactly in a double, so no rounding is expected.
        ASSERT_TRUE(sameValue(evaluateUnary(CVTI2D, I(a)), D(a)));
    }
}
} // namespace
