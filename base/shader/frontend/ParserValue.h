#pragma once

#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/frontend/ShaderType.h"
#include "base/shader/frontend/SymbolTable.h"

#include <cstdint>
#include <type_traits>

class AST_Node;

// The type being declared while a declaration is parsed.
struct DeclaredType
{
    TypeWord word;
    int32_t arraySize;
    SourceLoc loc;
    TTypeList* members; // null for non-structures
    PoolString* typeName;
};

// The value of every token and grammar symbol on the parse stack. The parser grows its
// stacks by copying bytes, so everything here is held by pointer into the pool.
struct ParserValue
{
    SourceLoc loc;
    union
    {
        PoolString* string;
        float f;
        int32_t i;
        bool b;
        int32_t op;
    };
    union
    {
        TSymbol* symbol;
        AST_Node* node;
    };
    AST_Node* node2;
    union
    {
        DeclaredType declType;
        TFunction* function;
        TParameter param;
        PoolString* semantic;
    };
    PoolString* memberName;
    PoolString* memberSemantic;
};

static_assert(std::is_trivially_copyable_v<ParserValue>);
static_assert(std::is_trivially_copyable_v<DeclaredType>);
