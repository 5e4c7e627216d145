/*
 * Packs shader types into one word and turns them into two texts: a compact key that function
 * names are extended with, and a readable form for messages. The key is built recursively through
 * structure members and cached in the type, as is a structure's component count. A filled cache is
 * not refreshed here, so a type has to be complete before either is asked for.
 */
#include "base/shader/frontend/ShaderType.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Indexed by BasicType, so the entries must keep the enum's order; the slot of BasicDouble is
// filled so that BasicInt stays at 3.
const char* const BasicTypeNames[] = {
    "void", "float", "unknown type", "int", "bool", "sampler1D", "isampler1D", "sampler2D",
    "sampler2DHighP", "sampler2DDepth", "isampler2D", "usampler2D", "sampler3D", "isampler3D",
    "samplerCUBE", "isamplerCUBE", "sampler2DShadow", "sampler2DMS", "sampler2DMSHighP",
    "sampler2DMSDepth", "sampler2DArray", "samplerBuffer", "isamplerBuffer", "structure",
};

const char* const QualifierNames[] = {
    "Temporary", "Global", "const", "attribute", "uniform", "unknown qualifier", "autoclear", "in", "out", "inout",
};

// Key letters of the basic types; void and double have none.
const char* const MangledBasicNames[] = {
    "", "f", "", "i", "b", "s1", "is1", "s2", "s2HP", "s2D", "is2", "us2", "s3", "is3",
    "sC", "isC", "sS2", "s2MS", "s2MSHP", "s2MSD", "s2A", "sB", "isB",
};

// Steps 1-4 of the key form, without the closing "$".
void appendMangled(const TShaderType& type, PoolString& out)
{
    const TypeWord word = type.word;
    if (word.isMatrix())
        out += 'm';
    else if (word.size() >= 2)
        out += 'v';

    const uint32_t basic = word.basicType();
    if (basic == BasicStruct) {
        // A structure key spells out the members in order: S with a float3 and an int gives
        // "struct_S{vf3,i}". Members recurse here rather than through mangledName, so they bring
        // no "$" of their own.
        out += "struct_";
        if (type.typeName != nullptr)
            out.append(type.typeName->data(), type.typeName->size());
        out += '{';
        if (type.members != nullptr) {
            bool first = true;
            for (const TTypeMember& member : *type.members) {
                if (!first)
                    out += ',';
                first = false;
                appendMangled(member.type, out);
            }
        }
        out += '}';
    } else if (basic < std::size(MangledBasicNames)) {
        out += MangledBasicNames[basic];
    }

    char digits[32];
    if (word.isMatrix()) {
        // Columns come before size here, the reverse of formatTypeName: a float matrix of size 2
        // with 3 columns gets "mf3x2".
        std::snprintf(digits, sizeof(digits), "%ux%u", word.columns(), word.size());
        out += digits;
    } else if (word.size() >= 2) {
        std::snprintf(digits, sizeof(digits), "%u", word.size());
        out += digits;
    }
    if (word.isArray()) {
        std::snprintf(digits, sizeof(digits), "a%d", type.arraySize);
        out += digits;
    }
}
} // namespace

TypeWord TypeWord::make(uint32_t basic, uint32_t qualifier, uint32_t size, uint32_t columns, bool matrix, bool array)
{
    // Starts from zero bits, since each setter keeps whatever lies outside its own field. A const
    // float3 gives 1 + (2 << 6) + (3 << 13) + (1 << 21) = 0x206081.
    TypeWord word{};
    word.setBasicType(basic);
    word.setQualifier(qualifier);
    word.setSize(size);
    word.setColumns(columns);
    word.setMatrix(matrix);
    word.setArray(array);
    return word;
}

const char* basicTypeName(uint32_t basicType)
{
    return basicType < std::size(BasicTypeNames) ? BasicTypeNames[basicType] : "unknown type";
}

const char* qualifierName(uint32_t qualifier)
{
    return qualifier < std::size(QualifierNames) ? QualifierNames[qualifier] : "unknown qualifier";
}

void TShaderType::copyInto(TShaderType& target, PoolAllocator& pool) const
{
    target.word = word;
    target.arraySize = arraySize;
    // Only the pointer to the source name is copied, so that text has to outlive the copy too.
    target.loc = loc;
    target.members = nullptr;
    if (members != nullptr) {
        // The list gets its full length first and is then filled in place; the recursion gives
        // nested structures their own lists.
        target.members = new (pool) TTypeList(members->size(), TTypeMember(), PoolStlAllocator<TTypeMember>(pool));
        for (size_t i = 0; i < members->size(); ++i) {
            (*members)[i].type.copyInto((*target.members)[i].type, pool);
            (*target.members)[i].name = copyPoolString(pool, (*members)[i].name);
        }
    }
    target.structComponents = structComponents;
    target.maxArraySize = maxArraySize;
    // The link would lead to a record of the source type, so the copy starts unlinked.
    target.nextSharingSize = nullptr;
    target.mangled = copyPoolString(pool, mangled);
    target.typeName = copyPoolString(pool, typeName);
    target.annotation = copyPoolString(pool, annotation);
}

int32_t TShaderType::componentCount()
{
    if (members == nullptr)
        return 0;
    if (structComponents != 0)
        return structComponents;

    // Members add up by shape: a float3, a 2x3 matrix and a float[4] give 3 + 6 + 4 = 13. Each
    // product fits 64 bits, as a nested count and an array length are at most INT32_MAX.
    int64_t total = 0;
    for (TTypeMember& member : *members) {
        const TypeWord memberWord = member.type.word;
        int64_t count;
        if (memberWord.basicType() == BasicStruct)
            count = member.type.componentCount();
        else if (memberWord.isMatrix())
            count = int64_t(memberWord.size()) * memberWord.columns();
        else
            count = memberWord.size();
        // An unsized array has arraySize 0, so the length raised by constant indexing counts
        // instead.
        if (memberWord.isArray())
            count *= std::max(member.type.arraySize, member.type.maxArraySize);
        total += count;
    }
    // Huge arrays of structures must not wrap into a small or negative count.
    structComponents = int32_t(std::clamp<int64_t>(total, 0, INT32_MAX));
    return structComponents;
}

const PoolString& TShaderType::mangledName(PoolAllocator& pool)
{
    if (mangled == nullptr) {
        mangled = newPoolString(pool, "", 0);
        // The "$" is added once, after the outermost type, and separates the parameter keys that
        // TFunction strings together.
        appendMangled(*this, *mangled);
        *mangled += '$';
    }
    return *mangled;
}

std::string formatTypeName(const TShaderType& type)
{
    const TypeWord word = type.word;
    std::string text;
    // Relies on the enum order: Temporary and Global lie below QualConst and stay out of messages.
    if (word.qualifier() >= QualConst) {
        text += qualifierName(word.qualifier());
        text += ' ';
    }
    text += basicTypeName(word.basicType());
    if (word.isArray())
        text += " array";

    char digits[32];
    if (word.isMatrix()) {
        std::snprintf(digits, sizeof(digits), "%ux%u", word.size(), word.columns());
        text += digits;
    } else if (word.size() >= 2) {
        // For an array this is still the vector size, not the length: any array of float3 reads
        // "float array3".
        std::snprintf(digits, sizeof(digits), "%u", word.size());
        text += digits;
    } else if (word.basicType() == BasicStruct && type.members != nullptr && type.typeName != nullptr) {
        text += ' ';
        text.append(type.typeName->data(), type.typeName->size());
    }
    return text;
}
