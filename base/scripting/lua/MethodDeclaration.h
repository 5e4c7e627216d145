#pragma once

#include "base/scripting/lua/MethodInvocation.h"

#include <cstdint>
#include <initializer_list>

// The signature of one script function: the type codes of its arguments and results.
// Declarations are static objects built once; the binding only reads them. They are
// constant data, so that a native entry point can be specialised on its declaration.
class MethodDeclaration
{
public:
    constexpr MethodDeclaration() = default;
    // Arguments only, in order.
    constexpr explicit MethodDeclaration(std::initializer_list<int32_t> argTypes)
        : m_numArgs(copyCodes(argTypes, m_argTypes, MethodInvocation::MaxArgs))
    {
    }
    // Results first, then arguments. Codes past 6 results or 15 arguments are dropped.
    constexpr MethodDeclaration(std::initializer_list<int32_t> retTypes, std::initializer_list<int32_t> argTypes)
        : m_numArgs(copyCodes(argTypes, m_argTypes, MethodInvocation::MaxArgs)),
          m_numRets(copyCodes(retTypes, m_retTypes, MethodInvocation::MaxRets))
    {
    }

    int32_t m_argTypes[MethodInvocation::MaxArgs] = {};
    int32_t m_retTypes[MethodInvocation::MaxRets] = {};
    int32_t m_numArgs = 0;
    int32_t m_numRets = 0;

private:
    static constexpr int32_t copyCodes(std::initializer_list<int32_t> codes, int32_t* target, int32_t capacity)
    {
        int32_t count = 0;
        for (int32_t code : codes) {
            if (count == capacity)
                break;
            target[count++] = code;
        }
        return count;
    }
};
