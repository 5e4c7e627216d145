/*
 * Checks the type registry, the text generated from its types, and the packing of TEXCOORDn
 * members into shared locations. Tests build front-end structs with StructBuilder, convert them
 * through an IRTypeRegistry, and compare the resulting layouts, link entries or strings exactly.
 * Usage masks set on members then decide what pruning removes, which in turn changes array lengths
 * and link tables. The VertexOutput fixture feeds one struct to the declaration, argument and
 * parameter emitters, whose texts have to agree with each other. The last test proves that
 * agreement by linking a vertex and a fragment shader built from them.
 */
#include "IRTestSupport.h"

#include "base/render/ConstantBufferLayout.h"
#include "base/shader/ir/IRTargetText.h"
#include "base/shader/ir/SemanticLinkTable.h"
#include "base/shader/ir/ShaderCodeEmitter.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace irtest;

namespace
{
// Equal types must be the same object, so the rest of the code can compare types by pointer. The
// checks cover both routes to a type: asking the registry directly and converting a front-end type
// with typeOf.
TEST(IRTypeRegistry, TypesAreInternedAndConvertedFromTheFrontEnd)
{
    IRTypeRegistry registry;
    EXPECT_EQ(registry.vectorType(BasicFloat, 3), registry.vectorType(BasicFloat, 3));
    EXPECT_NE(registry.vectorType(BasicFloat, 3), registry.vectorType(BasicInt, 3));
    EXPECT_EQ(registry.matrixType(BasicFloat, 4, 3), registry.typeOf(matrix(BasicFloat, 4, 3)));
    EXPECT_NE(registry.matrixType(BasicFloat, 4, 3), registry.matrixType(BasicFloat, 3, 4));
    const IRType* floats = registry.arrayType(registry.basicType(BasicFloat), 4);
    EXPECT_EQ(registry.typeOf(arrayOf(scalar(BasicFloat), 4)), floats);
    EXPECT_EQ(registry.typeOf(vector(BasicBool, 2)), registry.vectorType(BasicBool, 2));
    EXPECT_EQ(registry.referenceType(floats), registry.referenceType(floats));

    // The first matrix number counts rows and the second is the row length: a 4 by 3 matrix has
    // rows of float3 and 4 * 3 = 12 components.
    const IRType* m = registry.matrixType(BasicFloat, 4, 3);
    EXPECT_EQ(registry.rowType(m), registry.vectorType(BasicFloat, 3));
    EXPECT_EQ(registry.elementType(m), registry.basicType(BasicFloat));
    EXPECT_EQ(registry.elementType(floats), registry.basicType(BasicFloat));
    // A scalar has no element type, so callers that walk down through elementType have to stop at
    // null.
    EXPECT_EQ(registry.elementType(registry.basicType(BasicFloat)), nullptr);
    EXPECT_EQ(IRTypeRegistry::componentCount(m), 12u);
    EXPECT_EQ(IRTypeRegistry::componentCount(floats), 4u);

    PoolAllocator pool;
    StructBuilder inner(pool, "Inner");
    inner.add("x", scalar(BasicFloat));
    StructBuilder outer(pool, "Outer");
    outer.add("inner", inner.type()).add("list", arrayOf(vector(BasicFloat, 4), 2), "TEXCOORD0");
    const IRType* outerType = registry.typeOf(outer.type());
    ASSERT_EQ(outerType->category, uint32_t(IRTC_Struct));
    // Converting the same front-end struct again must return the first result. A second object
    // would split the usage marks and link table of one struct over two copies.
    EXPECT_EQ(registry.typeOf(outer.type()), outerType);
    const IRStructType& s = *outerType->structure;
    EXPECT_EQ(s.name, "Outer");
    ASSERT_EQ(s.members.size(), 2u);
    EXPECT_EQ(s.members[0].type, registry.typeOf(inner.type()));
    EXPECT_FALSE(s.members[0].hasSemantic);
    EXPECT_STREQ(s.members[1].getSemantic(), "TEXCOORD0");
    EXPECT_EQ(s.members[1].type, registry.arrayType(registry.vectorType(BasicFloat, 4), 2));
    // A semantic with a fixed number, such as TEXCOORD0, does not ask for packing, so no link
    // table is made and the pointer stays null.
    EXPECT_EQ(s.linkTable, nullptr);
    // findMember returns a pointer to the element inside the member vector, not a copy, so it does
    // not survive a change to that vector.
    EXPECT_EQ(findMember(s, "list"), &s.members[1]);
    EXPECT_EQ(findMember(s, "none"), nullptr);
    // Converting Outer registered Inner along the way, and the repeated conversions added nothing,
    // which leaves two structs.
    EXPECT_EQ(registry.getStructTypes().size(), 2u);
}

TEST(IRTargetText, TypeNames)
{
    IRTypeRegistry r;
    struct Case
    {
        const IRType* type;
        const char* bxsl;
        const char* glsl;
    };
    // A vector name is the scalar name plus its width, which is how a double vector becomes
    // "unknown type2". For GLSL, vectors and matrices without a known spelling give an empty
    // string instead, and a square matrix is shortened from 3x3 to mat3.
    const Case cases[] = {
        {r.vectorType(BasicFloat, 4), "float4", "vec4"},
        {r.vectorType(BasicBool, 2), "bool2", "bvec2"},
        {r.vectorType(BasicInt, 3), "int3", "ivec3"},
        {r.vectorType(BasicDouble, 2), "unknown type2", ""},
        {r.matrixType(BasicFloat, 3, 3), "float3x3", "mat3"},
        {r.matrixType(BasicFloat, 4, 3), "float4x3", "mat4x3"},
        {r.matrixType(BasicInt, 2, 2), "int2x2", ""},
        {r.basicType(BasicSampler2D), "sampler2D", "sampler2D"},
        {r.basicType(30), "unknown type", "unknown type"},
        {r.arrayType(r.vectorType(BasicFloat, 2), 5), "float2[5]", "vec2[5]"},
        {r.referenceType(r.basicType(BasicInt)), "int&", "int&"},
    };
    // Only GlslTypeNames switches the spelling; the flag value 2 must leave the names as they are
    // with 0.
    for (const Case& c : cases) {
        EXPECT_EQ(typeName(c.type, 0), c.bxsl);
        EXPECT_EQ(typeName(c.type, 2), c.bxsl);
        EXPECT_EQ(typeName(c.type, GlslTypeNames), c.glsl) << c.bxsl;
    }
    EXPECT_EQ(declarationText(r.vectorType(BasicFloat, 3), "n", GlslTypeNames), "vec3 n");
    // In a declaration the array size follows the variable name, while typeName puts it directly
    // after the element type. A reference yields just the name of the type it refers to, and a
    // null type yields an empty string.
    EXPECT_EQ(declarationText(r.arrayType(r.vectorType(BasicFloat, 4), 8), "a", 0), "float4 a[8]");
    EXPECT_EQ(declarationText(r.referenceType(r.basicType(BasicInt)), "x", 0), "int");
    EXPECT_EQ(declarationText(nullptr, "x", 0), "");
}

TEST(IRTargetText, InterfaceSlotCounts)
{
    IRTypeRegistry r;
    PoolAllocator pool;
    StructBuilder pair(pool, "Pair");
    pair.add("f", scalar(BasicFloat)).add("m", matrix(BasicFloat, 3, 3));
    StructBuilder none(pool, "None");
    // A matrix takes one slot for each row and an array multiplies by its length: 3 * 4 = 12. Pair
    // needs 1 + 3 = 4, the nested arrays 2 * 3 * 1 = 6, and an empty struct none.
    EXPECT_EQ(interfaceSlotCount(r.arrayType(r.matrixType(BasicFloat, 4, 4), 3)), 12u);
    EXPECT_EQ(interfaceSlotCount(r.typeOf(pair.type())), 4u);
    EXPECT_EQ(interfaceSlotCount(r.typeOf(none.type())), 0u);
    EXPECT_EQ(interfaceSlotCount(r.arrayType(r.arrayType(r.vectorType(BasicFloat, 2), 3), 2)), 6u);
    // The row count decides, not the row length, so a 2 by 4 matrix takes 2 slots rather than 4.
    EXPECT_EQ(interfaceSlotCount(r.matrixType(BasicFloat, 2, 4)), 2u);
}

TEST(IRTargetText, ConstantBufferLayouts)
{
    IRTypeRegistry r;
    IRStructType* buffer = r.findOrAddConstantBuffer("cb");
    EXPECT_EQ(r.findOrAddConstantBuffer("cb"), buffer);
    addConstantBufferMember(*buffer, "m", r.matrixType(BasicFloat, 4, 4));
    addConstantBufferMember(*buffer, "v", r.vectorType(BasicFloat, 3));
    addConstantBufferMember(*buffer, "s", r.basicType(BasicFloat));
    addConstantBufferMember(*buffer, "a", r.arrayType(r.basicType(BasicFloat), 4));
    EXPECT_EQ(r.findConstantBufferWithMember("s"), buffer);
    EXPECT_EQ(r.findConstantBufferWithMember("t"), nullptr);
    ConstantBufferLayout layout("cb");
    ASSERT_TRUE(declareConstantBufferLayout(*buffer, layout));
    // Offsets count floats and do not follow the order of adding. The matrix fills 0 to 15, then
    // the array comes before the vectors with each element padded to four floats, 16 to 31. The
    // float3 starts at 32 and the scalar fills its free fourth component at 35.
    const std::pair<const char*, uint16_t> offsets[] = {{"m", 0}, {"a", 16}, {"v", 32}, {"s", 35}};
    for (const auto& [name, offset] : offsets) {
        uint32_t index = 0;
        ASSERT_TRUE(layout.findEntry(name, index)) << name;
        EXPECT_EQ(layout.getEntry(index).offset, offset) << name;
    }
    uint32_t index = 0;
    ASSERT_TRUE(layout.findEntry("a", index));
    EXPECT_EQ(layout.getEntry(index).arrayCount, 4u);

    struct Refusal
    {
        const IRType* type;
        const char* message;
    };
    // The first two rows have a legal shape but a component type other than float, which is also
    // found through an array. The last two fail by their category: a reference, and an array whose
    // elements are structs.
    const Refusal refusals[] = {
        {r.basicType(BasicInt), "Unsupported basic type for constant 'bad'\n"},
        {r.arrayType(r.vectorType(BasicBool, 2), 2), "Unsupported basic type for constant 'bad'\n"},
        {r.referenceType(r.basicType(BasicFloat)), "Illegal type for constant 'bad'\n"},
        {r.arrayType(r.findOrAddConstantBuffer("inner")->owner, 2), "Illegal type for constant 'bad'\n"},
    };
    // The refused types belong to r, which outlives each local registry. The float member added
    // first is acceptable, so the single logged error comes from the second member.
    for (const Refusal& refusal : refusals) {
        IRTypeRegistry local;
        IRStructType* bad = local.findOrAddConstantBuffer("bad");
        addConstantBufferMember(*bad, "f", local.basicType(BasicFloat));
        addConstantBufferMember(*bad, "bad", refusal.type);
        test::LogCapture log;
        ConstantBufferLayout refused("bad");
        EXPECT_FALSE(declareConstantBufferLayout(*bad, refused));
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], refusal.message);
    }
}

TEST(IRTargetText, StageNamesAndSystemTables)
{
    struct Case
    {
        const char* name;
        bool stage;
    };
    // Two leading letters are enough, as "VP" shows, and a shorter name must be rejected without
    // reading past its end. FS_GLOBALS is an exception matched as a whole name, so FS_GLOBALSX
    // still counts as a stage struct.
    const Case cases[] = {{"VS_OUTPUT", true}, {"FP_IN", true}, {"VP", true}, {"FS_GLOBALS", false},
                          {"FS_GLOBALSX", true}, {"V", false}, {"VX_OUT", false}, {"GS_OUT", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isStageStructName(c.name), c.stage) << c.name;
    EXPECT_EQ(ShaderCodeEmitter::attributeLocation("BX_ATTR_POSITION"), 0u);
    EXPECT_EQ(ShaderCodeEmitter::attributeLocation("BX_ATTR_TEXCOORD1"), 6u);
    EXPECT_EQ(ShaderCodeEmitter::attributeLocation("BX_ATTR_TANGENT"), 9u);
    EXPECT_EQ(ShaderCodeEmitter::attributeLocation("COLOR0"), 10u);
    // The pointer is asserted first because the next check dereferences it. Vulkan GLSL names the
    // vertex number gl_VertexIndex, where OpenGL has gl_VertexID, hence a separate name for that
    // target.
    ASSERT_NE(ShaderCodeEmitter::findSystemValue("BX_SYSTEM_VERTEXID"), nullptr);
    EXPECT_STREQ(ShaderCodeEmitter::findSystemValue("BX_SYSTEM_VERTEXID")->vulkanInputName, "gl_VertexIndex");
    EXPECT_EQ(ShaderCodeEmitter::findSystemValue("BX_ATTR_POSITION"), nullptr);
    // Direct3D style names are not in the table, so the lookup gives null for them just as it does
    // for ordinary attributes.
    EXPECT_EQ(ShaderCodeEmitter::findSystemValue("SV_POSITION"), nullptr);
}

TEST(IRTargetText, UsageMarkingAndPruning)
{
    IRTypeRegistry r;
    PoolAllocator pool;
    StructBuilder out(pool, "VS_OUTPUT");
    out.add("pos", vector(BasicFloat, 4), "BX_OUT_POSITION")
        .add("onlyWritten", vector(BasicFloat, 4), "COLOR0")
        .add("read", vector(BasicFloat, 4), "COLOR1")
        .add("a", arrayOf(vector(BasicFloat, 4), 8), "COLOR2")
        .add("b", arrayOf(vector(BasicFloat, 4), 8), "COLOR3")
        .add("c", arrayOf(vector(BasicFloat, 4), 8), "COLOR4");
    IRStructType& s = *r.typeOf(out.type())->structure;
    IRStructType* buffer = r.findOrAddConstantBuffer("kept");
    addConstantBufferMember(*buffer, "unused", r.basicType(BasicFloat));
    // The table is indexed by a member's usage mask, and 0 means drop. Masks 0 and 2 are dropped,
    // that is, members nobody uses and members the vertex stage only writes.
    const uint8_t keep[8] = {0, 1, 0, 1, 1, 1, 1, 1};

    // Reset has to come before marking, since it clears the marks of all registered structs. The
    // position is then marked through its semantic, while the other members are set directly.
    resetInterfaceUsage(r);
    markSemanticUsage(r, "BX_OUT_POSITION", UsageFragmentRead);
    s.members[1].usage = UsageVertexWrite;
    s.members[2].usage = UsageVertexWrite | UsageFragmentRead;
    for (int i = 3; i < 6; ++i)
        s.members[i].usage = UsageFragmentRead;
    // Each bit stands for one array element, and the array is cut after the highest bit set. Mask
    // 5 is binary 101, so a keeps elements 0 to 2 and shrinks from 8 to 3. With mask 0 the array
    // goes altogether despite its usage, and a full mask does not grow it beyond 8.
    s.members[3].elementMask = 5;
    s.members[4].elementMask = 0;
    s.members[5].elementMask = 0xFFFFFFFFu;
    // Structs named in this list are skipped, which is why the buffer still has its unused member
    // after linking.
    const std::vector<std::string> leaveAlone{"kept"};
    // The result tells whether anything was removed or shortened. A caller can therefore mark and
    // link again until it gets false.
    EXPECT_TRUE(linkStageInterfaces(r, keep, &leaveAlone));
    ASSERT_EQ(s.members.size(), 4u);
    EXPECT_EQ(s.members[0].name, "pos");
    EXPECT_EQ(s.members[1].name, "read");
    EXPECT_EQ(s.members[2].name, "a");
    EXPECT_EQ(s.members[2].type, r.arrayType(r.vectorType(BasicFloat, 4), 3));
    EXPECT_EQ(s.members[3].type, r.arrayType(r.vectorType(BasicFloat, 4), 8));
    EXPECT_EQ(buffer->members.size(), 1u);

    // Marked again the same way, nothing changes any more; reset clears both masks.
    resetInterfaceUsage(r);
    EXPECT_EQ(s.members[2].usage, 0u);
    EXPECT_EQ(s.members[2].elementMask, 0u);
    markSemanticUsage(r, "BX_OUT_POSITION", UsageFragmentRead);
    s.members[1].usage = 6;
    s.members[2].usage = s.members[3].usage = UsageFragmentRead;
    // Bit 2 alone still needs a length of 3, because elements below the highest used one cannot be
    // taken away without shifting its index. The array already has that length, so this counts as
    // no change.
    s.members[2].elementMask = 4;
    s.members[3].elementMask = 0xFFFFFFFFu;
    EXPECT_FALSE(linkStageInterfaces(r, keep, &leaveAlone));
    // Without the exemption list the buffer member has usage 0 and is pruned. The buffer itself
    // stays registered, only empty.
    EXPECT_TRUE(linkStageInterfaces(r, keep, nullptr));
    EXPECT_TRUE(buffer->members.empty());
}

// a (float), b (float2) and c (float3) share two locations: c and a in 0, b in 1.
TEST(SemanticLinkTable, PacksVectorsIntoLocations)
{
    IRTypeRegistry r;
    PoolAllocator pool;
    StructBuilder out(pool, "VS_OUTPUT");
    // Only semantics ending in the placeholder n are packed. The first member keeps its fixed
    // number and gets no entry, but it still counts in the indices, so a, b and c are found under
    // 1, 2 and 3.
    out.add("skipped", scalar(BasicFloat), "TEXCOORD0")
        .add("a", scalar(BasicFloat), "TEXCOORDn")
        .add("b", vector(BasicFloat, 2), "TEXCOORDn")
        .add("c", vector(BasicFloat, 3), "TEXCOORDn");
    const IRStructType& s = *r.typeOf(out.type())->structure;
    ASSERT_NE(s.linkTable, nullptr);
    const SemanticLinkTable& table = *s.linkTable;
    ASSERT_EQ(table.getEntries().size(), 3u);
    EXPECT_EQ(table.findEntry(0), nullptr);
    const SemanticLinkEntry* a = table.findEntry(1);
    const SemanticLinkEntry* b = table.findEntry(2);
    const SemanticLinkEntry* c = table.findEntry(3);
    ASSERT_TRUE(a && b && c);
    // The widest vector is placed first. c takes three components of location 0, b needs two and
    // opens location 1, and a fits into the one left over. The entry that opened a location
    // carries the total, 3 + 1 = 4, and the guest points to it through shares.
    EXPECT_EQ(c->location, 0u);
    EXPECT_EQ(c->packedCount, 4u);
    EXPECT_EQ(c->shares, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(c->selectors, c->selectors + 3), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(b->location, 1u);
    EXPECT_EQ(b->packedCount, 2u);
    EXPECT_EQ(b->selectors[0], 0u);
    EXPECT_EQ(b->selectors[1], 1u);
    EXPECT_EQ(a->location, 0u);
    EXPECT_EQ(a->selectors[0], 3u);
    EXPECT_EQ(a->shares, c);
    // Selectors 0 to 3 become x, y, z and w, so selector 3 reads texcoord0.w. Passing true leaves
    // the swizzle off and names the whole location. A member without an entry simply gets its own
    // name.
    EXPECT_EQ(memberInterfaceName(s, "a", false), "texcoord0.w");
    EXPECT_EQ(memberInterfaceName(s, "a", true), "texcoord0");
    EXPECT_EQ(memberInterfaceName(s, "b", false), "texcoord1.xy");
    EXPECT_EQ(memberInterfaceName(s, "c", false), "texcoord0.xyz");
    EXPECT_EQ(memberInterfaceName(s, "skipped", false), "skipped");
}

TEST(SemanticLinkTable, WholeLocationsComeFirst)
{
    IRTypeRegistry r;
    PoolAllocator pool;
    StructBuilder out(pool, "VS_OUTPUT");
    out.add("v", vector(BasicFloat, 2), "TEXCOORDn")
        .add("m", matrix(BasicFloat, 4, 4), "TEXCOORDn")
        .add("s", scalar(BasicFloat), "TEXCOORDn");
    const IRStructType& s = *r.typeOf(out.type())->structure;
    ASSERT_NE(s.linkTable, nullptr);
    const SemanticLinkEntry* m = s.linkTable->findEntry(1);
    const SemanticLinkEntry* v = s.linkTable->findEntry(0);
    const SemanticLinkEntry* one = s.linkTable->findEntry(2);
    ASSERT_TRUE(m && v && one);
    // The matrix needs four full locations, 0 to 3, so the vectors start at 4. Its packedCount of
    // 0 marks whole locations that nothing may share, while v reports 2 + 1 = 3 because the scalar
    // sits in its z component.
    EXPECT_EQ(m->location, 0u);
    EXPECT_EQ(m->packedCount, 0u);
    EXPECT_EQ(v->location, 4u);
    EXPECT_EQ(v->packedCount, 3u);
    EXPECT_EQ(one->location, 4u);
    EXPECT_EQ(one->selectors[0], 2u);
    EXPECT_EQ(one->shares, v);
    // Although the matrix has an entry, it is passed under its member name, since no single
    // location or swizzle could describe it.
    EXPECT_EQ(memberInterfaceName(s, "m", false), "m");
}

// Pruning shifts member indices, so the table is built again from the members that stay.
TEST(SemanticLinkTable, PruningRebuildsTheTable)
{
    IRTypeRegistry r;
    PoolAllocator pool;
    StructBuilder out(pool, "VS_OUTPUT");
    out.add("a", scalar(BasicFloat), "TEXCOORDn")
        .add("c", vector(BasicFloat, 3), "TEXCOORDn")
        .add("b", vector(BasicFloat, 2), "TEXCOORDn");
    IRStructType& s = *r.typeOf(out.type())->structure;
    const uint8_t keep[8] = {0, 1, 0, 1, 1, 1, 1, 1};
    // Only c has a mask that the table drops. Its removal moves b from index 2 to 1 and frees the
    // location that it led.
    s.members[0].usage = s.members[2].usage = UsageFragmentRead;
    s.members[1].usage = UsageVertexWrite;
    ASSERT_TRUE(pruneStructMembers(s, keep, r));
    ASSERT_EQ(s.members.size(), 2u);
    ASSERT_NE(s.linkTable, nullptr);
    ASSERT_EQ(s.linkTable->getEntries().size(), 2u);
    // Entries are looked up after pruning because the indices have changed. With c gone, b is the
    // widest and opens location 0, and a moves from its w component to z, giving a count of 3.
    const SemanticLinkEntry* b = s.linkTable->findEntry(1);
    const SemanticLinkEntry* a = s.linkTable->findEntry(0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->location, 0u);
    EXPECT_EQ(b->packedCount, 3u);
    EXPECT_EQ(a->shares, b);
    EXPECT_EQ(memberInterfaceName(s, "a", false), "texcoord0.z");
    EXPECT_EQ(memberInterfaceName(s, "b", false), "texcoord0.xy");

    // Without any linked member left the table goes.
    for (IRStructMember& member : s.members)
        member.usage = 0;
    ASSERT_TRUE(pruneStructMembers(s, keep, r));
    EXPECT_TRUE(s.members.empty());
    // The pointer becomes null instead of leading to an empty table, so code that reads it has to
    // test for null first.
    EXPECT_EQ(s.linkTable, nullptr);
}

// The vertex output of the examples: a position, three packed texture coordinates, a colour.
struct VertexOutput
{
    IRTypeRegistry registry;
    PoolAllocator pool;
    // Points at a struct held by the registry above, so it is valid only as long as this object
    // lives.
    const IRStructType* structure = nullptr;

    VertexOutput()
    {
        StructBuilder out(pool, "VS_OUTPUT");
        // Packing gives c the xyz of location 0 with a in its w, and b the xy of location 1. The
        // expected texts of the tests below follow from this.
        out.add("pos", vector(BasicFloat, 4), "BX_OUT_POSITION")
            .add("a", scalar(BasicFloat), "TEXCOORDn")
            .add("b", vector(BasicFloat, 2), "TEXCOORDn")
            .add("c", vector(BasicFloat, 3), "TEXCOORDn")
            .add("col", vector(BasicFloat, 4), "COLOR0");
        structure = registry.typeOf(out.type())->structure;
    }

    std::string declarations(bool input, bool omitLayout = false) const
    {
        ChunkedTextBuffer sink;
        emitGlslInterfaceDeclarations(*structure, sink, input, "BXSC_Interp_", false, omitLayout);
        return text(sink);
    }
    std::string arguments(bool input, ShaderTargetKind kind = SHADER_TARGET_GLSL) const
    {
        std::string list;
        // Starts true so that no separator is written before the first item; the emitter takes it
        // as a variable so that several structs can continue one list.
        bool first = true;
        appendInterfaceArgumentList(*structure, list, input, kind, "BXSC_Interp_", first);
        return list;
    }
    // With includeLinked false the packed texture coordinates are left out and only the other
    // members become parameters.
    std::string parameters(const char* qualifier, const char* prefix, bool includeLinked = true) const
    {
        ChunkedTextBuffer sink;
        bool first = true;
        emitPackedParameterList(*structure, sink, qualifier, prefix, first, includeLinked);
        return text(sink);
    }
};

TEST(IRTargetText, StageInterfaceTexts)
{
    VertexOutput v;
    // Lines follow member order, so b with location 1 comes before c with location 0. Location 0
    // is declared vec4 although c is a vec3, because a needs the fourth component. The position
    // has no line since it travels in a built-in variable.
    EXPECT_EQ(v.declarations(false), "layout(location=1) out vec2 BXSC_Interp_TEXCOORD1;\n"
                                     "layout(location=0) out vec4 BXSC_Interp_TEXCOORD0;\n"
                                     "out vec4 BXSC_Interp_COLOR0;\n");
    // The comparison is exact: without the layout text, the space that followed it stays in front
    // of the linked declarations.
    EXPECT_EQ(v.declarations(true, true), " in vec2 BXSC_Interp_TEXCOORD1;\n"
                                          " in vec4 BXSC_Interp_TEXCOORD0;\n"
                                          "in vec4 BXSC_Interp_COLOR0;\n");
    // The sharing member a travels inside location 0, so it is no argument or parameter of its own.
    EXPECT_EQ(v.arguments(false), "gl_Position, BXSC_Interp_TEXCOORD1, BXSC_Interp_TEXCOORD0, BXSC_Interp_COLOR0");
    // As an input the position semantic maps to gl_FragCoord, as an output to gl_Position.
    EXPECT_EQ(v.arguments(true, SHADER_TARGET_VULKAN_GLSL),
              "gl_FragCoord, BXSC_Interp_TEXCOORD1, BXSC_Interp_TEXCOORD0, BXSC_Interp_COLOR0");
    // Arguments are bound by position, so this order has to match the argument list above one for
    // one: position, location 1, location 0, colour.
    EXPECT_EQ(v.parameters("out", "Out_"), "out vec4 Out_pos, out vec2 Out_texcoord1, out vec4 Out_texcoord0, out vec4 Out_col");
    EXPECT_EQ(v.parameters("in", "In_", false), "in vec4 In_pos, in vec4 In_col");
}

TEST(IRTargetText, AttributeAndNestedDeclarations)
{
    IRTypeRegistry r;
    PoolAllocator pool;
    StructBuilder inner(pool, "Skin");
    // The nested struct tests flattening. Its system value needs no declaration, yet it must still
    // show up as an argument and a parameter.
    inner.add("weights", vector(BasicFloat, 4), "BX_ATTR_BLENDWEIGHT").add("id", scalar(BasicInt), "BX_SYSTEM_VERTEXID");
    StructBuilder in(pool, "VS_INPUT");
    in.add("position", vector(BasicFloat, 3), "BX_ATTR_POSITION")
        .add("skin", inner.type())
        .add("extra", vector(BasicFloat, 2), "EXTRA")
        .add("plain", scalar(BasicFloat));
    const IRStructType& s = *r.typeOf(in.type())->structure;
    ChunkedTextBuffer sink;
    emitGlslInterfaceDeclarations(s, sink, true, "BXSC_Attribute_", false, false);
    // Declared names are built from the semantic alone, without the path through skin. Known
    // attributes get their fixed location, EXTRA has none and therefore no layout, and a member
    // without a semantic is not declared.
    EXPECT_EQ(text(sink), "layout(location=0) in vec3 BXSC_Attribute_BX_ATTR_POSITION;\n"
                          "layout(location=1) in vec4 BXSC_Attribute_BX_ATTR_BLENDWEIGHT;\n"
                          "in vec2 BXSC_Attribute_EXTRA;\n");
    std::string list;
    bool first = true;
    appendInterfaceArgumentList(s, list, true, SHADER_TARGET_VULKAN_GLSL, "BXSC_Attribute_", first);
    EXPECT_EQ(list, "BXSC_Attribute_BX_ATTR_POSITION, BXSC_Attribute_BX_ATTR_BLENDWEIGHT, gl_VertexIndex, "
                    "BXSC_Attribute_EXTRA");
    bool firstParameter = true;
    // The sink is used a second time. The expected text holds the parameters alone, so reading it
    // with text has to have emptied it. Parameter names, unlike declared ones, join the member
    // path with underscores, as in In_skin_weights.
    emitPackedParameterList(s, sink, "in", "In_", firstParameter, true);
    EXPECT_EQ(text(sink), "in vec3 In_position, in vec4 In_skin_weights, in int In_skin_id, in vec2 In_extra, "
                          "in float In_plain");
}

// glslang links a vertex text made of the output texts with a fragment text made of the input
// declarations; a repeated parameter or an extra argument would fail it.
TEST(IRTargetText, GlslangLinksTheStageTexts)
{
    // The external tool is optional, and the skip leaves the test at once, so a machine without it
    // reports no failure.
    if (!test::haveTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator missing";
    VertexOutput v;
    // Version 430 is high enough for location qualifiers on variables passed between stages, which
    // GLSL allows from 4.10 on. The generated argument list calls main_vp with the generated
    // parameters, so a difference in count, order or type fails to compile.
    const std::string vertex = "#version 430\n" + v.declarations(false) +
                               "void main_vp(" + v.parameters("out", "Out_") + ")\n"
                               "{\n"
                               "    Out_pos = vec4(0.0, 0.0, 0.0, 1.0);\n"
                               "    Out_texcoord1 = vec2(1.0, 2.0);\n"
                               "    Out_texcoord0 = vec4(3.0, 4.0, 5.0, 6.0);\n"
                               "    Out_col = vec4(1.0);\n"
                               "}\n"
                               "void main(void)\n{\n    main_vp(" + v.arguments(false) + ");\n}\n";
    // The fragment side reads all three inputs. Locations 0 and 1 are matched by number, while the
    // colour has no location and is matched by name, so both stages need the same prefix.
    const std::string fragment = "#version 430\n" + v.declarations(true) +
                                 "layout(location = 0) out vec4 BX_COLOR_OUTPUT_0;\n"
                                 "void main(void)\n"
                                 "{\n"
                                 "    BX_COLOR_OUTPUT_0 = BXSC_Interp_COLOR0 + BXSC_Interp_TEXCOORD0.wzyx +\n"
                                 "        vec4(BXSC_Interp_TEXCOORD1, 0.0, 1.0);\n"
                                 "}\n";
    test::TempDir dir;
    // glslangValidator picks the stage from the file extension, so .vert and .frag are required.
    ASSERT_TRUE(test::writeFile(dir.file("s.vert"), vertex));
    ASSERT_TRUE(test::writeFile(dir.file("s.frag"), fragment));
    int code = 0;
    const std::string log =
        test::runCommand("glslangValidator -l " + dir.file("s.vert") + " " + dir.file("s.frag") + " 2>&1", &code);
    EXPECT_EQ(code, 0) << log << vertex << fragment;
}
} // namespace
