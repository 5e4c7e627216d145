/*
 * Maps an operator code to its printable spelling through a table and to a class bit mask through
 * range tests, both of which depend on the numeric order of the operator codes.
 */
#include "base/shader/frontend/ASTOperator.h"

#include <iterator>

namespace
{
// Indexed directly by operator code, so a new code needs its entry at the same position. Spellings
// repeat ("++" is both the post and pre form), so a name can't be turned back into a code.
const char* const OperatorNames[] = {
    "<null>", "<seq>", "<scope>", "<fncall>", "<fndef>", "<params>", "-", "!", "~", "++", "--", "++", "--",
    "bool", "bool", "float", "float", "int", "int", "+", "-", "*", "/", "%", ">>", "<<", "&", "|", "^",
    "==", "!=", "==", "!=", "<", ">", "<=", ">=", ",", "||", "^^", "&&", "[]", "[]", ".", ".", ".",
    "kill", "return", "break", "continue", "clip", "int", "bool", "float", "float2", "float3", "float4",
    "bool2", "bool3", "bool4", "int2", "int3", "int4", "float2x2", "float2x3", "float2x4", "float3x2",
    "float3x3", "float3x4", "float4x2", "float4x3", "float4x4", "<struct>", "<array>", "=", "+=", "-=",
    "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "tex2D", "tex2Dproj", "tex2Dlod", "tex2Dgrad",
    "tex3D", "texCUBE", "texCUBElod", "tex3Dlod", "itex3Dlod", "itex2Dlod", "utex2Dlod", "tex2DShadowCmp",
    "tex2DMSFetch", "tex2DFetch", "itex2DFetch", "utex2DFetch", "bufferFetch", "ibufferFetch", "tex2DSize",
    "tex2DMSSize", "tex2DGatherRed", "tex2DGatherGreen", "tex2DGatherBlue", "tex2DGatherDepth",
    "tex2DCalcLod", "tex2DCalcLodUnclamped", "tex2DGetNumMipLevels", "min", "max", "sincos", "fmod",
    "log10", "unpackUint4x8", "length", "?:", "isConst", "setColorOutput", "setDepthOutput",
    "setSampleMaskOutput",
};
// Catches a missing or extra entry, but not two entries in swapped order.
static_assert(std::size(OperatorNames) == OpCount);
} // namespace

// Null for a code outside 0 to OpCount - 1, so callers must check before printing.
const char* operatorName(int32_t op)
{
    return op >= 0 && op < OpCount ? OperatorNames[op] : nullptr;
}

uint32_t operatorClass(int32_t op)
{
    if (op >= OpPostIncrement && op <= OpPreDecrement)
        return 3;
    if (op >= OpConstructInt && op <= OpConstructArray)
        return OpClassConstructor;
    if (op >= OpAssign && op <= OpRightShiftAssign)
        return 7;
    // Clip and isConst are tested singly because their codes lie outside the tex2D to
    // unpackUint4x8 run; "length" and "?:", which sit between that run and isConst, get 0.
    if (op == OpClip || (op >= OpTex2D && op <= OpUnpackUint4x8) || op == OpIsConst)
        return OpClassBuiltin | 1;
    if (op >= OpSetColorOutput && op <= OpSetSampleMaskOutput)
        return 0x21;
    // Also the answer for out-of-range codes, so 0 doesn't prove that a code is valid.
    return 0;
}
