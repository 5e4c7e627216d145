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
};

// Folds the section (rewrite mode) or only computes the values at its exit.
void executeConstantFolding(IRSection& section, std::vector<IRValueInfo>& registerValues,
                            const std::vector<IRValueInfo>& inputValues, std::vector<IRValueInfo>& outputValues,
                            bool rewrite, bool finalFolding);
// Inlines the calls with a known callee and unrolls counted loops; true when it changed anything.
bool doInlining(IRSection& section, IRTypeRegistry& registry);
