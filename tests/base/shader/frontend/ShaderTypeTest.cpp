/*
 * Builds shader types by hand and checks what is derived from them: the packed bits, the mangled
 * key, the text for messages, the component count and the deep copy. The two helpers below make
 * simple types and structures. A structure's names and member list live in the pool passed in, so
 * that pool must not be released while the type is still read.
 */
#include "base/shader/frontend/ShaderType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An arraySize of -1 means no array and 0 means an array without a declared size. For a matrix,
// size is the number of rows.
TShaderType makeType(uint32_t basic, uint32_t size = 1, uint32_t columns = 1, bool matrix = false, int32_t arraySize = -1,
                     uint32_t qualifier = QualTemporary)
{
    TShaderType type;
    // Both -1 and 0 leave the arraySize field at 0, so the array flag in the word is what tells an
    // unsized array from a plain value.
    type.word = TypeWord::make(basic, qualifier, size, columns, matrix, arraySize >= 0);
    type.arraySize = arraySize >= 0 ? arraySize : 0;
    return type;
}

TShaderType makeStruct(PoolAllocator& pool, const char* name, const std::vector<std::pair<TShaderType, const char*>>& members)
{
    TShaderType type = makeType(BasicStruct);
    type.typeName = newPoolString(pool, name);
    // The list object and its elements come from the same pool, so nothing here is deleted by
    // hand.
    type.members = new (pool) TTypeList(PoolStlAllocator<TTypeMember>(pool));
    for (const auto& [memberType, memberName] : members) {
        TTypeMember member;
        member.type = memberType;
        member.name = newPoolString(pool, memberName);
        // Every member gets a semantic so that the copy test can see it being dropped; the keys
        // and counts do not show it.
        member.semantic = newPoolString(pool, "TEXCOORD0");
        type.members->push_back(member);
    }
    return type;
}

TEST(ShaderType, TypeWordFieldsAreIndependent)
{
    // Neighbouring fields get distinct values here, so a field read from the wrong bits would not
    // match.
    TypeWord word = TypeWord::make(BasicSamplerBuffer, QualInOut, 4, 3, true, true);
    EXPECT_EQ(word.basicType(), uint32_t(BasicSamplerBuffer));
    EXPECT_EQ(word.qualifier(), uint32_t(QualInOut));
    EXPECT_EQ(word.size(), 4u);
    EXPECT_EQ(word.columns(), 3u);
    EXPECT_TRUE(word.isMatrix());
    EXPECT_TRUE(word.isArray());
    // 255 fills all eight bits from 13 to 20, directly below the columns field at 21. If a setter
    // touched its neighbours, the comparison of the whole word would fail.
    word.setSize(255);
    word.setQualifier(QualConst);
    word.setArray(false);
    // The basic type sits in the lowest bits, the qualifier starts at bit 6, and QualConst is 2.
    // The 1 at bit 29 is the matrix flag; the array flag was cleared and adds nothing.
    EXPECT_EQ(word.bits, (uint32_t(BasicSamplerBuffer)) | (2u << 6) | (255u << 13) | (3u << 21) | (1u << 29));
}

TEST(ShaderType, MangledNames)
{
    PoolAllocator pool;
    struct Case
    {
        TShaderType type;
        const char* mangled;
    };
    // A key is built from parts: "v" or "m" for vector or matrix, the basic type, the dimensions,
    // then "a" and the array size, closed by "$". A float2 array of 3 thus gives "vf2a3$". Members
    // inside braces have no "$" of their own, and void leaves just the "$".
    std::vector<Case> cases = {
        {makeType(BasicFloat), "f$"},
        {makeType(BasicFloat, 4), "vf4$"},
        {makeType(BasicFloat, 4, 4, true), "mf4x4$"},
        {makeType(BasicSampler2D), "s2$"},
        {makeType(BasicFloat, 1, 1, false, 4), "fa4$"},
        {makeType(BasicInt, 3), "vi3$"},
        {makeType(BasicFloat, 2, 1, false, 3), "vf2a3$"},
        // float2x3: two rows, three columns; the key names columns first.
        {makeType(BasicFloat, 2, 3, true), "mf3x2$"},
        {makeType(BasicSampler2DMSHighP), "s2MSHP$"},
        {makeType(BasicISamplerBuffer), "isB$"},
        {makeType(BasicVoid), "$"},
        {makeStruct(pool, "S", {{makeType(BasicFloat), "a"}, {makeType(BasicFloat, 3), "b"}}), "struct_S{f,vf3}$"},
    };
    // The reference is not const because mangledName stores its result in the type.
    for (Case& c : cases)
        EXPECT_EQ(std::string(c.type.mangledName(pool)), c.mangled);

    // A structure inside a structure nests its braces, and an array member keeps its size.
    TShaderType inner = makeStruct(pool, "In", {{makeType(BasicBool, 2), "b"}});
    TShaderType outer = makeStruct(pool, "Out", {{inner, "i"}, {makeType(BasicFloat, 1, 1, false, 2), "f"}});
    EXPECT_EQ(std::string(outer.mangledName(pool)), "struct_Out{struct_In{vb2},fa2}$");
    // The name is cached: later changes to the type do not alter the key.
    const PoolString* cached = &outer.mangledName(pool);
    // Equal addresses show that the second call returned the stored string instead of building a
    // new one.
    EXPECT_EQ(&outer.mangledName(pool), cached);
}

TEST(ShaderType, MessageForms)
{
    PoolAllocator pool;
    struct Case
    {
        TShaderType type;
        const char* text;
    };
    TShaderType unnamed = makeType(BasicStruct);
    // Messages name rows before columns, so the type with key "mf3x2$" reads "float2x3" here. In
    // "float array3" the 3 is the vector size; the array length 2 is not shown. Temporary and
    // global qualifiers add no word, while unknown types and qualifiers give a fixed text instead
    // of failing.
    std::vector<Case> cases = {
        {makeType(BasicFloat, 3, 1, false, -1, QualConst), "const float3"},
        {makeType(BasicFloat, 2, 3, true), "float2x3"},
        {makeType(BasicFloat, 3, 1, false, 2), "float array3"},
        {makeStruct(pool, "S", {{makeType(BasicFloat), "a"}}), "structure S"},
        {unnamed, "structure"},
        {makeType(BasicDouble), "unknown type"},
        {makeType(30), "unknown type"},
        {makeType(BasicInt, 1, 1, false, -1, QualGlobal), "int"},
        {makeType(BasicInt, 1, 1, false, -1, QualUnnamed), "unknown qualifier int"},
        {makeType(BasicBool, 4, 1, false, -1, QualInOut), "inout bool4"},
        {makeType(BasicSampler2D, 1, 1, false, -1, 12), "unknown qualifier sampler2D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatTypeName(c.type), c.text);
}

TEST(ShaderType, StructureComponentCounts)
{
    PoolAllocator pool;
    TShaderType type = makeStruct(pool, "S", {{makeType(BasicFloat, 4, 4, true), "m"}, {makeType(BasicFloat, 3, 1, false, 2), "v"}});
    // 4 * 4 for the matrix plus 3 * 2 for the array of two float3 makes 22.
    EXPECT_EQ(type.componentCount(), 22);

    // An unsized member counts the largest size used so far; a nested structure counts whole.
    TShaderType unsized = makeType(BasicFloat, 2, 1, false, 0);
    unsized.maxArraySize = 5;
    TShaderType inner = makeStruct(pool, "In", {{makeType(BasicFloat, 3, 2, true), "m"}});
    TShaderType outer = makeStruct(pool, "Out", {{unsized, "u"}, {inner, "i"}, {makeType(BasicInt), "n"}});
    // The unsized float2 array counts 2 * 5 through maxArraySize, the inner float3x2 counts 6 and
    // the int 1.
    EXPECT_EQ(outer.componentCount(), 10 + 6 + 1);
    // The count is kept for structures; any other type, here a float4, gives 0.
    EXPECT_EQ(makeType(BasicFloat, 4).componentCount(), 0);

    // Arrays of huge arrays saturate instead of wrapping.
    TShaderType big = makeType(BasicFloat, 4, 4, true, 0x7FFFFFFF);
    TShaderType huge = makeStruct(pool, "H", {{big, "a"}, {big, "b"}});
    EXPECT_EQ(huge.componentCount(), INT32_MAX);
}

TEST(ShaderType, DeepCopiesDropMemberSemanticsAndTheSizeChain)
{
    PoolAllocator pool;
    TShaderType source = makeStruct(pool, "S", {{makeType(BasicFloat), "a"}, {makeType(BasicInt, 2), "b"}});
    source.loc = {"main.cg", 7};
    source.annotation = newPoolString(pool, "note");
    TShaderType other;
    // Set to something other than null, so that the null in the copy proves the link was dropped.
    // Just the address of other is used.
    source.nextSharingSize = &other;
    // Called for its side effect: the key is cached before the copy, so the check on copy.mangled
    // shows that the cached string is copied too.
    source.mangledName(pool);

    PoolAllocator target;
    TShaderType copy;
    source.copyInto(copy, target);
    EXPECT_EQ(copy.word.bits, source.word.bits);
    EXPECT_EQ(copy.loc.line, 7);
    EXPECT_EQ(copy.nextSharingSize, nullptr);
    ASSERT_NE(copy.members, nullptr);
    ASSERT_EQ(copy.members->size(), 2u);
    // The copy must have a list of its own; sharing the source's list would tie it to the source
    // pool.
    EXPECT_NE(copy.members, source.members);
    EXPECT_EQ(std::string(*(*copy.members)[1].name), "b");
    EXPECT_EQ((*copy.members)[1].semantic, nullptr);
    // The semantic is dropped in the copy alone, and the source keeps its own.
    EXPECT_NE((*source.members)[1].semantic, nullptr);
    EXPECT_EQ(std::string(*copy.typeName), "S");
    EXPECT_EQ(std::string(*copy.annotation), "note");
    EXPECT_EQ(std::string(*copy.mangled), "struct_S{f,vi2}$");
    // The copy lives wholly in the target pool: releasing the source pool leaves it intact.
    EXPECT_EQ(copy.members->get_allocator().getPool(), &target);
    // From here on the source's names and members must not be touched, as their memory is gone.
    // The checks that follow read the copy only.
    pool.releaseAll();
    EXPECT_EQ(std::string(*(*copy.members)[0].name), "a");
    EXPECT_EQ(copy.componentCount(), 3);
}
} // namespace
