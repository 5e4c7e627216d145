#include "base/shader/ir/IRProgram.h"

bool IRSection::foldBranches(bool finalFolding)
{
    (void)finalFolding;
    return false;
}

bool IRSection::simplifyControlFlow()
{
    return false;
}
