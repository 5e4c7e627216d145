#include "base/shader/ir/IRProgram.h"

bool IRSection::eliminateCommonSubexpressions()
{
    return false;
}
