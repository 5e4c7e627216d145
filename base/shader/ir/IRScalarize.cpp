/*
 * Leaves the section as it is and returns false every time.
 */
#include "base/shader/ir/IRPasses.h"

bool scalarize(IRSection& section)
{
    (void)section;
    return false;
}
