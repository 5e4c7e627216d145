/*
 * Builds shader types by value, so a test can state a scalar, vector, matrix, array or structure
 * in one expression. The free helpers fill in the type word and, for arrays, the size.
 * StructBuilder takes its names and member list from the caller's pool, so that pool has to
 * outlive the types built with it.
 */
#pragma once

// Front-end structure records and small programs for the intermediate-code tests.

#include "base/shader/frontend/ShaderType.h"
#include "base/shader/ir/IRProgram.h"
#include "base/string/ChunkedTextBuffer.h"

#include <string>

namespace irtest
{
inline TShaderType scalar(uint32_t basic)
{
    TShaderType type;
    type.word = TypeWord::make(basic, QualTemporary);
    return type;
}

inline TShaderType vector(uint32_t basic, uint32_t size)
{
    TShaderType type;
    type.word = TypeWord::make(basic, QualTemporary, size);
    return type;
}

// A matrix "float4x3" has 4 rows and 3 columns.
inline TShaderType matrix(uint32_t basic, uint32_t rows, uint32_t columns)
{
    TShaderType type;
    type.word = TypeWord::make(basic, QualTemporary, rows, columns, true);
    return type;
}

// The element type arrives by value, so the caller's own copy does not turn into an array.
inline TShaderType arrayOf(TShaderType type, int32_t size)
{
    type.word.setArray(true);
    type.arraySize = size;
    return type;
}

// A structure record built member by member, as the front end's declarations leave it.
class StructBuilder
{
public:
    StructBuilder(PoolAllocator& pool, const char* name) : m_pool(pool)
    {
        m_type.word = TypeWord::make(BasicStruct, QualTemporary);
        m_type.typeName = newPoolString(pool, name);
        m_type.members = new (pool) TTypeList(PoolStlAllocator<TTypeMember>(pool));
    }

    // Returns the builder so that calls chain; members keep the order of the calls. Without a
    // semantic the member's pointer stays null rather than naming an empty string.
    StructBuilder& add(const char* name, const TShaderType& type, const char* semantic = nullptr)
    {
        TTypeMember member;
        member.type = type;
        member.name = newPoolString(m_pool, name);
        member.semantic = semantic != nullptr ? newPoolString(m_pool, semantic) : nullptr;
        m_type.members->push_back(member);
        return *this;
    }

    // Refers into the builder, so it must not be used after the builder is gone.
    const TShaderType& type() const { return m_type; }

private:
    PoolAllocator& m_pool;
    TShaderType m_type;
};

inline std::string text(ChunkedTextBuffer& buffer)
{
    std::string out;
    buffer.toString(out);
    return out;
}
} // namespace irtest
