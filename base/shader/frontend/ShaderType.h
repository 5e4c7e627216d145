#pragma once

#include "base/shader/frontend/PoolAllocator.h"

#include <cstdint>
#include <string>

// A source name with a line; the line counts from 1, 0 stands for no line. Plain data
// (no initializers) so that it may sit in the parser value's unions.
struct SourceLoc
{
    const char* name;
    int32_t line;
};

// Basic types of the type word (bits 0-5).
enum BasicType : uint32_t
{
    BasicVoid = 0,
    BasicFloat = 1,
    BasicDouble = 2, // no keyword yields it
    BasicInt = 3,
    BasicBool = 4,
    BasicSampler1D = 5,
    BasicISampler1D = 6,
    BasicSampler2D = 7,
    BasicSampler2DHighP = 8,
    BasicSampler2DDepth = 9,
    BasicISampler2D = 10,
    BasicUSampler2D = 11,
    BasicSampler3D = 12,
    BasicISampler3D = 13,
    BasicSamplerCube = 14,
    BasicISamplerCube = 15,
    BasicSampler2DShadow = 16,
    BasicSampler2DMS = 17,
    BasicSampler2DMSHighP = 18,
    BasicSampler2DMSDepth = 19,
    BasicSampler2DArray = 20,
    BasicSamplerBuffer = 21,
    BasicISamplerBuffer = 22,
    BasicStruct = 23,
};

// Qualifiers of the type word (bits 6-12).
enum Qualifier : uint32_t
{
    QualTemporary = 0,
    QualGlobal = 1,
    QualConst = 2,
    QualAttribute = 3, // named and checked, but no declaration produces it
    QualUniform = 4,
    QualUnnamed = 5,
    QualAutoclear = 6,
    QualIn = 7,
    QualOut = 8,
    QualInOut = 9,
};

// The packed 32-bit type word that starts every type record.
struct TypeWord
{
    uint32_t bits;

    static constexpr uint32_t BasicShift = 0, BasicMask = 0x3F;
    static constexpr uint32_t QualifierShift = 6, QualifierMask = 0x7F;
    static constexpr uint32_t SizeShift = 13, SizeMask = 0xFF;
    static constexpr uint32_t ColumnsShift = 21, ColumnsMask = 0xFF;
    static constexpr uint32_t MatrixBit = 1u << 29;
    static constexpr uint32_t ArrayBit = 1u << 30;

    // A word from its fields; values wider than a field are cut to it.
    static TypeWord make(uint32_t basic, uint32_t qualifier, uint32_t size = 1, uint32_t columns = 1,
                         bool matrix = false, bool array = false);

    uint32_t basicType() const { return (bits >> BasicShift) & BasicMask; }
    uint32_t qualifier() const { return (bits >> QualifierShift) & QualifierMask; }
    uint32_t size() const { return (bits >> SizeShift) & SizeMask; }
    uint32_t columns() const { return (bits >> ColumnsShift) & ColumnsMask; }
    bool isMatrix() const { return (bits & MatrixBit) != 0; }
    bool isArray() const { return (bits & ArrayBit) != 0; }
    bool isVector() const { return size() >= 2 && !isMatrix(); }

    void setBasicType(uint32_t value) { setField(BasicShift, BasicMask, value); }
    void setQualifier(uint32_t value) { setField(QualifierShift, QualifierMask, value); }
    void setSize(uint32_t value) { setField(SizeShift, SizeMask, value); }
    void setColumns(uint32_t value) { setField(ColumnsShift, ColumnsMask, value); }
    void setMatrix(bool value) { bits = value ? (bits | MatrixBit) : (bits & ~MatrixBit); }
    void setArray(bool value) { bits = value ? (bits | ArrayBit) : (bits & ~ArrayBit); }

private:
    void setField(uint32_t shift, uint32_t mask, uint32_t value)
    {
        bits = (bits & ~(mask << shift)) | ((value & mask) << shift);
    }
};

struct TTypeMember;
using TTypeList = PoolVector<TTypeMember>;

// The front end's type record. It is a plain record (copied by value in places); the
// pointers it holds refer to pool memory.
struct TShaderType
{
    TypeWord word{};
    int32_t arraySize = 0; // 0 for an unsized array
    SourceLoc loc{};
    TTypeList* members = nullptr; // structures only
    int32_t structComponents = 0; // cached by componentCount, 0 until computed
    int32_t maxArraySize = 0;     // raised by constant indexing of an unsized array
    TShaderType* nextSharingSize = nullptr;
    PoolString* mangled = nullptr; // cached by mangledName
    PoolString* typeName = nullptr; // a structure's name
    PoolString* annotation = nullptr;

    // Deep copy into the pool; member semantics are not carried over.
    void copyInto(TShaderType& target, PoolAllocator& pool) const;
    // Components of a structure (cached); 0 for a type without members.
    int32_t componentCount();
    // The key form of the type, ending in "$" (cached).
    const PoolString& mangledName(PoolAllocator& pool);
};

struct TTypeMember
{
    TShaderType type;
    PoolString* name = nullptr;
    PoolString* semantic = nullptr;
};

// "float", "sampler2D", "structure", ...; "unknown type" for double and codes past 23.
const char* basicTypeName(uint32_t basicType);
// "Temporary", "Global", "const", ...; "unknown qualifier" for 5 and codes past 9.
const char* qualifierName(uint32_t qualifier);
// The message form of a type: "const float3", "float2x3", "float array3", "structure S".
std::string formatTypeName(const TShaderType& type);
