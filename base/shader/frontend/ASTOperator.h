#pragma once

#include <cstdint>

// Operator codes of the syntax tree. The numbers are stable: tables below and the code
// generator index by them.
enum ASTOperator : int32_t
{
    OpNull = 0,
    OpSequence = 1,
    OpScope = 2,
    OpFunctionCall = 3,
    OpFunction = 4,
    OpParameters = 5,
    OpNegative = 6,
    OpLogicalNot = 7,
    OpBitwiseNot = 8,
    OpPostIncrement = 9,
    OpPostDecrement = 10,
    OpPreIncrement = 11,
    OpPreDecrement = 12,
    OpConvIntToBool = 13,
    OpConvFloatToBool = 14,
    OpConvBoolToFloat = 15,
    OpConvIntToFloat = 16,
    OpConvFloatToInt = 17,
    OpConvBoolToInt = 18,
    OpAdd = 19,
    OpSub = 20,
    OpMul = 21,
    OpDiv = 22,
    OpMod = 23,
    OpRightShift = 24,
    OpLeftShift = 25,
    OpAnd = 26,
    OpOr = 27,
    OpXor = 28,
    OpEqual = 29,
    OpNotEqual = 30,
    OpVectorEqual = 31,
    OpVectorNotEqual = 32,
    OpLess = 33,
    OpGreater = 34,
    OpLessEqual = 35,
    OpGreaterEqual = 36,
    OpComma = 37,
    OpLogicalOr = 38,
    OpLogicalXor = 39,
    OpLogicalAnd = 40,
    OpIndexDirect = 41,
    OpIndexIndirect = 42,
    OpStructMember = 43,
    OpVectorSwizzle = 44,
    OpMatrixSwizzle = 45,
    OpKill = 46,
    OpReturn = 47,
    OpBreak = 48,
    OpContinue = 49,
    OpClip = 50,
    OpConstructInt = 51,
    OpConstructBool = 52,
    OpConstructFloat = 53,
    OpConstructFloat2 = 54, // float size + 52
    OpConstructBool2 = 57,  // bool size + 55
    OpConstructInt2 = 60,   // int size + 58
    OpConstructMatrix2x2 = 63, // 63 + 3 x (size - 2) + (columns - 2)
    OpConstructMatrix4x4 = 71,
    OpConstructStruct = 72,
    OpConstructArray = 73,
    OpAssign = 74,
    OpAddAssign = 75,
    OpSubAssign = 76,
    OpMulAssign = 77,
    OpDivAssign = 78,
    OpModAssign = 79,
    OpAndAssign = 80,
    OpOrAssign = 81,
    OpXorAssign = 82,
    OpLeftShiftAssign = 83,
    OpRightShiftAssign = 84,
    OpTex2D = 85,
    OpTex2DGetNumMipLevels = 111,
    OpMin = 112,
    OpMax = 113,
    OpSinCos = 114,
    OpFmod = 115,
    OpLog10 = 116,
    OpUnpackUint4x8 = 117,
    OpLength = 118,
    OpConditional = 119,
    OpIsConst = 120,
    OpSetColorOutput = 121,
    OpSetDepthOutput = 122,
    OpSetSampleMaskOutput = 123,
    OpCount = 124,
};

// Class bits of an operator.
enum OperatorClass : uint32_t
{
    OpClassAssignment = 0x4,
    OpClassConstructor = 0x8,
    OpClassBuiltin = 0x10, // its use is recorded by the code generator
};

// The display name of a code; null for a code outside the table.
const char* operatorName(int32_t op);
// The class word of a code; 0 outside the table.
uint32_t operatorClass(int32_t op);
inline bool isAssignmentOperator(int32_t op) { return (operatorClass(op) & OpClassAssignment) != 0; }
