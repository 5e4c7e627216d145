/*
 * Computes IR operations on constant values and answers from rule tables when an operand is
 * unknown. evaluateUnary and evaluateBinary check the operand kinds against the opcode and report
 * failures as error values, not exceptions. The three lookup functions search tables that rules()
 * builds on first use: operations that leave an operand unchanged, those whose result one constant
 * decides, and those applied to the same operand twice. An undefined value in a query means an
 * operand that is not known.
 */
#include "base/shader/ir/IRInterpreter.h"

#include "base/shader/ir/IRProgram.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using namespace IROp;

// Texts of the error values made below: the first for an operand kind or opcode that does not fit,
// the second for a zero divisor.
const char* const IRTypeErrorText = "type error interpreting IR";
const char* const IRDivideByZeroText = "divide by zero interpreting IR";

namespace
{
IRValue typeError()
{
    return IRValue::makeError(IRTypeErrorText);
}

IRValue divideByZero()
{
    return IRValue::makeError(IRDivideByZeroText);
}

// Keeps the low 32 bits, so integer results wrap around: 2147483647 + 1 arrives as 2147483648 and
// becomes -2147483648.
int32_t wrap(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Casting a floating value outside the int range is undefined in C++, so NaN and both ends are
// handled before the cast. 3e9 gives 2147483647, and -2.7 is cut to -2. The upper bound is
// 2147483648 because a float cannot hold 2147483647 exactly.
template <typename T>
int32_t saturatingInt(T value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<T>(2147483648.0))
        return INT32_MAX;
    if (value <= static_cast<T>(-2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Changes only the sign bit, so 0.0 becomes -0.0, which subtracting from zero would not give.
template <typename T>
T flipSign(T value)
{
    return std::copysign(value, std::signbit(value) ? static_cast<T>(1) : static_cast<T>(-1));
}

// The quotient is rounded toward zero, so the result takes the sign of a: for -7 and 3, q is about
// -2.33, t is -2 and the remainder is -1. Callers have to rule out b equal to zero.
template <typename T>
T truncatedRemainder(T a, T b)
{
    const T q = a / b;
    const T t = q < 0 ? std::ceil(q) : std::floor(q);
    return a - b * t;
}

// relation is the distance of the opcode from the equality opcode of its group, so the order of
// the cases has to match the order of the opcodes. With a NaN operand only relation 1 is true.
template <typename T>
IRValue compare(uint32_t relation, T a, T b)
{
    switch (relation) {
    case 0:
        return IRValue::makeBool(a == b);
    case 1:
        return IRValue::makeBool(a != b);
    case 2:
        return IRValue::makeBool(a < b);
    case 3:
        return IRValue::makeBool(a <= b);
    case 4:
        return IRValue::makeBool(a > b);
    default:
        return IRValue::makeBool(a >= b);
    }
}

// b is read by the kind of a, so both have to be of one kind. On a tie, or when either side is
// NaN, the comparison fails and a is returned. Kinds other than the three numeric ones give an
// undefined value, not an error.
IRValue minMax(bool takeMin, const IRValue& a, const IRValue& b)
{
    switch (a.kind) {
    case IRCK_Float:
        return (takeMin ? b.payload.f < a.payload.f : a.payload.f < b.payload.f) ? IRValue::makeFloat(b.payload.f) : a;
    case IRCK_Double:
        return (takeMin ? b.payload.d < a.payload.d : a.payload.d < b.payload.d) ? IRValue::makeDouble(b.payload.d) : a;
    case IRCK_Int:
        return (takeMin ? b.payload.i < a.payload.i : a.payload.i < b.payload.i) ? IRValue::makeInt(b.payload.i) : a;
    default:
        return IRValue();
    }
}

// Meant for two values of the same kind, which the callers establish first. Floats compare by
// value, so -0.0 matches a rule written with 0.0 and NaN matches none. Names compare by text, and
// a null name equals only another null.
bool valuesEqual(const IRValue& a, const IRValue& b)
{
    switch (a.kind) {
    case IRCK_Float:
        return a.payload.f == b.payload.f;
    case IRCK_Double:
        return a.payload.d == b.payload.d;
    case IRCK_Int:
    case IRCK_Swizzle:
        return a.payload.swizzle == b.payload.swizzle;
    case IRCK_Bool:
        return a.payload.b == b.payload.b;
    case IRCK_Name:
        if (a.payload.text == nullptr || b.payload.text == nullptr)
            return a.payload.text == b.payload.text;
        return std::strcmp(a.payload.text, b.payload.text) == 0;
    default:
        return a.payload.bits == b.payload.bits;
    }
}

// An operand slot of a row against a given operand: kind 0 in the row matches any value.
bool slotMatches(const IRValue& row, const IRValue& operand)
{
    if (row.kind == IRCK_Undefined)
        return true;
    return operand.kind < 9 && row.kind == operand.kind && valuesEqual(row, operand);
}

bool rowMatches(const IRFoldingRule& row, uint32_t opcode, const IRValue& first, const IRValue& second)
{
    if (row.opcode != opcode)
        return false;
    // An unknown first operand needs a row that leaves the first slot open. The second then has to
    // be the row's constant, so ADDi with unknown and 0 finds the row (x, 0). With both unknown
    // only a row with two open slots would match.
    if (first.kind == IRCK_Undefined) {
        if (row.a.kind != IRCK_Undefined)
            return false;
        if (second.kind == IRCK_Undefined)
            return row.b.kind == IRCK_Undefined;
        return row.b.kind == second.kind && valuesEqual(row.b, second);
    }
    if (first.kind == IRCK_Swizzle) {
        if (row.a.kind != IRCK_Swizzle || row.a.payload.swizzle != first.payload.swizzle)
            return false;
        return slotMatches(row.b, second);
    }
    // A known first operand has to be named by the row itself; an open first slot does not accept
    // it. ADDi with 0 and 5 matches the row (0, x), while 5 and 0 does not match (x, 0).
    if (first.kind > 7 || row.a.kind != first.kind || !valuesEqual(row.a, first))
        return false;
    return slotMatches(row.b, second);
}

// Identity rows carry no result, since the answer is the other operand. Absorbing rows hold the
// constant that decides the result, and self rows are found by opcode alone.
struct RuleTables
{
    std::vector<IRFoldingRule> identity;
    std::vector<IRFoldingRule> absorbing;
    std::vector<IRFoldingRule> self;
};

RuleTables initialiseFoldingRules()
{
    // A default value has the undefined kind, which makes x the open slot in the rows below.
    const IRValue x;
    const IRValue f0 = IRValue::makeFloat(0.0f), f1 = IRValue::makeFloat(1.0f);
    const IRValue d0 = IRValue::makeDouble(0.0), d1 = IRValue::makeDouble(1.0);
    const IRValue i0 = IRValue::makeInt(0), i1 = IRValue::makeInt(1), im1 = IRValue::makeInt(-1);
    const IRValue bt = IRValue::makeBool(true), bf = IRValue::makeBool(false);
    RuleTables t;
    auto id = [&](uint32_t op, IRValue a, IRValue b) { t.identity.push_back({op, a, b, IRValue()}); };
    // Subtraction and division get only the right-hand row, because 0 - a and 1 / a are not a.
    auto arith = [&](uint32_t add, uint32_t sub, uint32_t mul, uint32_t div, IRValue zero, IRValue one) {
        id(add, zero, x);
        id(add, x, zero);
        id(sub, x, zero);
        id(mul, one, x);
        id(mul, x, one);
        id(div, x, one);
    };
    arith(ADDf, SUBf, MULf, DIVf, f0, f1);
    arith(ADDd, SUBd, MULd, DIVd, d0, d1);
    arith(ADDi, SUBi, MULi, DIVi, i0, i1);
    // In two's complement -1 has all bits set, so it leaves the other operand of an AND unchanged.
    // In the absorbing table the same value decides an OR.
    id(ANDi, im1, x);
    id(ANDi, x, im1);
    id(ORi, i0, x);
    id(ORi, x, i0);
    id(XORi, i0, x);
    id(XORi, x, i0);
    id(SHLi, x, i0);
    id(SHRi, x, i0);
    id(ANDb, bt, x);
    id(ANDb, x, bt);
    id(ORb, x, bf);
    id(ORb, bf, x);
    id(XORb, x, bf);
    id(XORb, bf, x);

    auto absorb = [&](uint32_t op, IRValue value, IRValue result) {
        t.absorbing.push_back({op, value, x, result});
        t.absorbing.push_back({op, x, value, result});
    };
    absorb(MULf, f0, f0);
    absorb(MULd, d0, d0);
    absorb(MULi, i0, i0);
    absorb(ANDi, i0, i0);
    absorb(ORi, im1, im1);
    absorb(ANDb, bf, bf);
    t.absorbing.push_back({ORb, x, bt, bt});
    t.absorbing.push_back({ORb, bt, x, bt});

    auto self = [&](uint32_t op, IRValue result) { t.self.push_back({op, x, x, result}); };
    self(SUBf, f0);
    self(DIVf, f1);
    self(SUBd, d0);
    self(DIVd, d1);
    self(SUBi, i0);
    self(DIVi, i1);
    // The result of an AND or OR of a value with itself is that value, which no constant can
    // express. The undefined result tells the caller to use the operand.
    self(ANDi, x);
    self(ORi, x);
    self(XORi, i0);
    self(ANDb, x);
    self(ORb, x);
    self(XORb, bf);
    return t;
}

// Built once on first use (thread-safe) and never changed afterwards.
const RuleTables& rules()
{
    static const RuleTables tables = initialiseFoldingRules();
    return tables;
}
} // namespace

IRValue evaluateUnary(uint32_t opcode, const IRValue& a)
{
    const uint32_t k = a.kind;
    switch (opcode) {
    case MOV:
        return a;
    case NEGf:
        return k == IRCK_Float ? IRValue::makeFloat(flipSign(a.payload.f)) : typeError();
    case NEGd:
        return k == IRCK_Double ? IRValue::makeDouble(flipSign(a.payload.d)) : typeError();
    case NEGi:
        // Negating in 64 bits avoids overflow: -2147483648 becomes 2147483648 and wraps back to
        // -2147483648.
        return k == IRCK_Int ? IRValue::makeInt(wrap(-static_cast<int64_t>(a.payload.i))) : typeError();
    case NOTi:
        return k == IRCK_Int ? IRValue::makeInt(~a.payload.i) : typeError();
    case NOTb:
        if (k != IRCK_Bool)
            return typeError();
        {
            IRValue r = a;
            r.payload.b ^= 1;
            return r;
        }
    case CVTF2D:
        return k == IRCK_Float ? IRValue::makeDouble(a.payload.f) : typeError();
    case CVTI2D:
        return k == IRCK_Int ? IRValue::makeDouble(a.payload.i) : typeError();
    case CVTF2I:
        return k == IRCK_Float ? IRValue::makeInt(saturatingInt(a.payload.f)) : typeError();
    case CVTD2I:
        return k == IRCK_Double ? IRValue::makeInt(saturatingInt(a.payload.d)) : typeError();
    // Both zeros convert to false, while NaN compares unequal to zero and converts to true.
    case CVTF2B:
        return k == IRCK_Float ? IRValue::makeBool(a.payload.f != 0.0f) : typeError();
    case CVTD2B:
        return k == IRCK_Double ? IRValue::makeBool(a.payload.d != 0.0) : typeError();
    case CVTI2B:
        return k == IRCK_Int ? IRValue::makeBool(a.payload.i != 0) : typeError();
    case CVTD2F:
        return k == IRCK_Double ? IRValue::makeFloat(static_cast<float>(a.payload.d)) : typeError();
    case CVTI2F:
        return k == IRCK_Int ? IRValue::makeFloat(static_cast<float>(a.payload.i)) : typeError();
    case CVTB2F:
        return k == IRCK_Bool ? IRValue::makeFloat(a.payload.b != 0 ? 1.0f : 0.0f) : typeError();
    case CVTB2D:
        return k == IRCK_Bool ? IRValue::makeDouble(a.payload.b != 0 ? 1.0 : 0.0) : typeError();
    case CVTB2I:
        return k == IRCK_Bool ? IRValue::makeInt(a.payload.b) : typeError();
    // Answers false for other kinds instead of a type error.
    case ISCONST:
        return IRValue::makeBool(k == IRCK_Bool && a.payload.b != 0);
    default:
        return typeError();
    }
}

IRValue evaluateBinary(uint32_t opcode, const IRValue& a, const IRValue& b)
{
    // Handled before the kind check, because these two opcodes serve several kinds.
    if (opcode == MIN || opcode == MAX)
        return minMax(opcode == MIN, a, b);
    // The opcode's range decides the kind both operands need, so each group has to stay contiguous
    // in the opcode list. A new opcode placed inside a range takes on its kind; one outside all of
    // them is a type error.
    uint32_t want;
    if (opcode >= ADDf && opcode <= MODf)
        want = IRCK_Float;
    else if (opcode >= ADDd && opcode <= MODd)
        want = IRCK_Double;
    else if (opcode >= ADDi && opcode <= SHRi)
        want = IRCK_Int;
    else if (opcode >= ANDb && opcode <= XORb)
        want = IRCK_Bool;
    else if (opcode >= CMPEQf && opcode <= CMPGEf)
        want = IRCK_Float;
    else if (opcode >= CMPEQd && opcode <= CMPGEd)
        want = IRCK_Double;
    else if (opcode >= CMPEQi && opcode <= CMPGEi)
        want = IRCK_Int;
    else if (opcode >= CMPEQb && opcode <= CMPGEb)
        want = IRCK_Bool;
    else
        return typeError();
    if (a.kind != want || b.kind != want)
        return typeError();

    const float fa = a.payload.f, fb = b.payload.f;
    const double da = a.payload.d, db = b.payload.d;
    // In 64 bits the sum, difference or product of two 32-bit values cannot overflow before wrap
    // cuts it: 65536 * 65536 is 4294967296 and becomes 0.
    const int64_t ia = a.payload.i, ib = b.payload.i;
    const uint8_t ba = a.payload.b, bb = b.payload.b;
    switch (opcode) {
    case ADDf:
        return IRValue::makeFloat(fa + fb);
    case SUBf:
        return IRValue::makeFloat(fa - fb);
    case MULf:
        return IRValue::makeFloat(fa * fb);
    case DIVf:
        // A divisor of -0.0 also equals zero here, so either zero gives an error value where plain
        // float division would give infinity or NaN.
        return fb == 0.0f ? divideByZero() : IRValue::makeFloat(fa / fb);
    case MODf:
        return fb == 0.0f ? divideByZero() : IRValue::makeFloat(truncatedRemainder(fa, fb));
    case ADDd:
        return IRValue::makeDouble(da + db);
    case SUBd:
        return IRValue::makeDouble(da - db);
    case MULd:
        return IRValue::makeDouble(da * db);
    case DIVd:
        return db == 0.0 ? divideByZero() : IRValue::makeDouble(da / db);
    case MODd:
        return db == 0.0 ? divideByZero() : IRValue::makeDouble(truncatedRemainder(da, db));
    case ADDi:
        return IRValue::makeInt(wrap(ia + ib));
    case SUBi:
        return IRValue::makeInt(wrap(ia - ib));
    case MULi:
        return IRValue::makeInt(wrap(ia * ib));
    case DIVi:
        if (ib == 0)
            return divideByZero();
        // The quotient is cut toward zero, so -7 / 2 gives -3. -2147483648 / -1 is 2147483648 in
        // 64 bits and wraps to -2147483648.
        return IRValue::makeInt(wrap(ib == -1 ? -ia : ia / ib));
    case MODi:
        // In 64 bits INT_MIN / -1 does not overflow, and any a mod -1 comes out 0.
        return ib == 0 ? divideByZero() : IRValue::makeInt(wrap(ia - (ia / ib) * ib));
    case ANDi:
        return IRValue::makeInt(static_cast<int32_t>(ia & ib));
    case ORi:
        return IRValue::makeInt(static_cast<int32_t>(ia | ib));
    case XORi:
        return IRValue::makeInt(static_cast<int32_t>(ia ^ ib));
    case SHLi:
        // Shifting the unsigned value avoids overflow of a signed one. Only the low five bits of
        // the count are used, so 33 shifts by 1 and -1 by 31.
        return IRValue::makeInt(
            static_cast<int32_t>(static_cast<uint32_t>(a.payload.i) << (static_cast<uint32_t>(b.payload.i) & 31)));
    case SHRi:
        // The operand was widened with its sign, so the shift fills with the sign bit: -8 shifted
        // by 1 gives -4.
        return IRValue::makeInt(static_cast<int32_t>(ia >> (static_cast<uint32_t>(b.payload.i) & 31)));
    case ANDb:
        return IRValue::makeBool(ba != 0 && bb != 0);
    case ORb:
        return IRValue::makeBool(ba != 0 || bb != 0);
    case XORb: {
        IRValue r = IRValue::makeBool(false);
        r.payload.b = static_cast<uint8_t>(ba ^ bb);
        return r;
    }
    case CMPEQb: {
        IRValue r = IRValue::makeBool(false);
        // For bytes of 0 and 1 the last XOR turns "differs" into "equal": 1 and 1 give 1, 1 and 0
        // give 0.
        r.payload.b = static_cast<uint8_t>(ba ^ bb ^ 1);
        return r;
    }
    case CMPNEb: {
        IRValue r = IRValue::makeBool(false);
        r.payload.b = static_cast<uint8_t>(ba ^ bb);
        return r;
    }
    default:
        break;
    }
    // Only comparisons get this far. The upper bounds tell the groups apart only because they
    // follow one another as float, double, int and bool. CMPLEi, for instance, passes the first
    // two tests and is compared as relation 3.
    if (opcode <= CMPGEf)
        return compare(opcode - CMPEQf, fa, fb);
    if (opcode <= CMPGEd)
        return compare(opcode - CMPEQd, da, db);
    if (opcode <= CMPGEi)
        return compare(opcode - CMPEQi, ia, ib);
    return compare(opcode - CMPEQb, ba, bb);
}

// Says only that one operand is returned unchanged, not which; the caller has to take the one that
// is not the constant. SUBi with unknown and 0 is true, with 0 and unknown it is false.
bool isIdentityOperation(uint32_t opcode, const IRValue& first, const IRValue& second)
{
    for (const IRFoldingRule& row : rules().identity)
        if (rowMatches(row, opcode, first, second))
            return true;
    return false;
}

// result is written only when a row matches. MULi with 0 and an unknown gives 0 on either side.
bool findAbsorbingResult(uint32_t opcode, const IRValue& first, const IRValue& second, IRValue& result)
{
    for (const IRFoldingRule& row : rules().absorbing) {
        if (rowMatches(row, opcode, first, second)) {
            result = row.result;
            return true;
        }
    }
    return false;
}

// Does not see the operands, so the caller has to know that both are the same value. SUBi gives 0;
// an undefined result with a true return means the operand itself.
bool findSelfOperationResult(uint32_t opcode, IRValue& result)
{
    for (const IRFoldingRule& row : rules().self) {
        if (row.opcode == opcode) {
            result = row.result;
            return true;
        }
    }
    return false;
}

// Three groups of six arithmetic rows and fourteen bitwise, shift and logical ones make 32.
uint32_t identityRuleCount()
{
    return static_cast<uint32_t>(rules().identity.size());
}

uint32_t absorbingRuleCount()
{
    return static_cast<uint32_t>(rules().absorbing.size());
}

uint32_t selfOperationRuleCount()
{
    return static_cast<uint32_t>(rules().self.size());
}
