#pragma once

#include "base/scripting/lua/MethodInvocation.h"

#include <cstdint>
#include <initializer_list>

// The signature of one script function: the type codes of its arguments and results.
// Declarations are static objects built once; the binding only reads them.
class MethodDeclaration
{
public:
    MethodDeclaration() = default;
    // Arguments only, in order.
    explicit MethodDeclaration(std::initializer_list<int32_t> argTypes);
    // Results first, then arguments. Codes past 6 results or 15 arguments are dropped.
    MethodDeclaration(std::initializer_list<int32_t> retTypes, std::initializer_list<int32_t> argTypes);
    virtual ~MethodDeclaration() = default;

    int32_t m_argTypes[MethodInvocation::MaxArgs] = {};
    int32_t m_retTypes[MethodInvocation::MaxRets] = {};
    int32_t m_numArgs = 0;
    int32_t m_numRets = 0;
};
