#include "base/shader/ir/IRPasses.h"

void executeConstantFolding(IRSection& section, std::vector<IRValueInfo>& registerValues,
                            const std::vector<IRValueInfo>& inputValues, std::vector<IRValueInfo>& outputValues,
                            bool rewrite, bool finalFolding)
{
    (void)section;
    (void)registerValues;
    (void)inputValues;
    (void)outputValues;
    (void)rewrite;
    (void)finalFolding;
}
