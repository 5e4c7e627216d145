/*
 * Fills the fixed type-code arrays of a call signature from braced lists, with a count of the
 * slots in use.
 */
#include "base/scripting/lua/MethodDeclaration.h"

namespace
{
int32_t copyCodes(std::initializer_list<int32_t> codes, int32_t* target, int32_t capacity)
{
    int32_t count = 0;
    for (int32_t code : codes) {
        // Stops before the write: 17 codes with capacity 15 store 15 and return 15.
        if (count == capacity)
            break;
        target[count++] = code;
    }
    return count;
}
} // namespace

MethodDeclaration::MethodDeclaration(std::initializer_list<int32_t> argTypes)
    : m_numArgs(copyCodes(argTypes, m_argTypes, MethodInvocation::MaxArgs))
{
}

MethodDeclaration::MethodDeclaration(std::initializer_list<int32_t> retTypes, std::initializer_list<int32_t> argTypes)
    : m_numArgs(copyCodes(argTypes, m_argTypes, MethodInvocation::MaxArgs)),
      m_numRets(copyCodes(retTypes, m_retTypes, MethodInvocation::MaxRets))
{
}
