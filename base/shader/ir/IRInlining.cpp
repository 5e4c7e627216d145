#include "base/shader/ir/IRPasses.h"

bool doInlining(IRSection& section, IRTypeRegistry& registry)
{
    (void)section;
    (void)registry;
    return false;
}
