#pragma once

#include "base/shader/ir/IRValue.h"

#include <cstdint>

extern const char* const IRTypeErrorText;     // "type error interpreting IR"
extern const char* const IRDivideByZeroText;  // "divide by zero interpreting IR"

// Opcodes MOV to ISCONST.
IRValue evaluateUnary(uint32_t opcode, const IRValue& value);
// Opcodes ADDf to MAX.
IRValue evaluateBinary(uint32_t opcode, const IRValue& first, const IRValue& second);

// Kind 0 marks the operand that is not known.
bool isIdentityOperation(uint32_t opcode, const IRValue& first, const IRValue& second);
bool findAbsorbingResult(uint32_t opcode, const IRValue& first, const IRValue& second, IRValue& result);
// Both operands are one register; a result of kind 0 means that operand itself.
bool findSelfOperationResult(uint32_t opcode, IRValue& result);

// The rows of the three folding-rule tables.
struct IRFoldingRule
{
    uint32_t opcode;
    IRValue a;
    IRValue b;
    IRValue result;
};
uint32_t identityRuleCount();
uint32_t absorbingRuleCount();
uint32_t selfOperationRuleCount();
