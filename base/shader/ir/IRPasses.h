#pragma once

// The simplifier's passes that work on one section at a time.

#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/Scalarize.h"

#include <cstdint>
#include <vector>

// The abstract value of one register: a known constant, or the same value as the alias
// register, or nothing known (kind 0, alias -1).
struct IRValueInfo : IRConstant
{
    int32_t alias = -1;

    // Only the basic kinds are values folding can compute with.
    bool isKnown() const { return IRValue::basicKind(*this) != 0; }
};

// Folds the section (rewrite mode) or only computes the values at its exit.
void executeConstantFolding(IRSection& section, std::vector<IRValueInfo>& registerValues,
                            const std::vector<IRValueInfo>& inputValues, std::vector<IRValueInfo>& outputValues,
                            bool rewrite, bool finalFolding);
// Inlines the calls with a known callee (unless inlineCalls is false) and unrolls counted
// loops; true when it changed anything.
bool doInlining(IRSection& section, IRTypeRegistry& registry, bool inlineCalls = true);

// Common subexpressions by the plain rule, every pair of a bucket with forwarding at every
// merge; the pass keys its pairs instead and must give the same merges and messages.
bool eliminateCommonSubexpressionsPairwise(IRSection& section);

// The value an operand has under the register values: a constant as itself, a register as
// its entry (nothing known for a register outside the list).
IRValueInfo operandValue(const IRProgram& program, const std::vector<IRValueInfo>& registerValues, uint32_t operand);
// The operand word that stands for a value: its constant (found or added) or its alias; the
// undefined constant for a value that is neither.
uint32_t valueOperand(IRProgram& program, const IRValueInfo& value);
