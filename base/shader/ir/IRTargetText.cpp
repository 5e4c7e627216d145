/*
 * Writes IR types and structures as shader text in two flavours, and trims stage interfaces and
 * constant buffers to what is used. The type printers feed the emitters, which walk a structure's
 * members recursively and ask its link table which varyings share a location. For pruning the
 * order counts: resetInterfaceUsage clears the marks, marking ORs bits in, and linkStageInterfaces
 * drops members by those marks. Pruning may rebuild link tables, so text emitted earlier can name
 * locations that no longer hold.
 */
#include "base/shader/ir/IRTargetText.h"

#include "base/log/LogManager.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/shader/ir/SemanticLinkTable.h"
#include "base/shader/ir/ShaderCodeEmitter.h"
#include "base/string/ChunkedTextBuffer.h"

#include <algorithm>
#include <bit>

namespace
{
// Indexed by basic kind, so the order has to follow the kind values: 1 gives "float", 3 gives
// "int" and 23 gives "structure".
constexpr const char* BasicKindNames[] = {
    "void",         "float",           "unknown type",     "int",            "bool",
    "sampler1D",    "isampler1D",      "sampler2D",        "sampler2DHighP", "sampler2DDepth",
    "isampler2D",   "usampler2D",      "sampler3D",        "isampler3D",     "samplerCUBE",
    "isamplerCUBE", "sampler2DShadow", "sampler2DMS",      "sampler2DMSHighP", "sampler2DMSDepth",
    "sampler2DArray", "samplerBuffer", "isamplerBuffer",   "structure",
};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    // A va_list is used up by the pass that reads it, so measuring works on a copy and args stays
    // fresh for the write.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    }
    va_end(args);
    return text;
}

// The link entry of a member, when its structure packs it.
const SemanticLinkEntry* linkEntry(const IRStructType& structure, uint32_t member)
{
    return structure.linkTable != nullptr ? structure.linkTable->findEntry(member) : nullptr;
}

bool isStructMember(const IRStructMember& member)
{
    return member.type != nullptr && member.type->category == IRTC_Struct && member.type->structure != nullptr;
}

// The caller keeps `first` across calls and recursion, so one flag places the commas over nested
// structures and several lists.
void appendSeparated(std::string& text, const std::string& item, bool& first)
{
    if (!first)
        text += ", ";
    text += item;
    first = false;
}

// Flattens nested structures by joining names with underscores: prefix "in_" and a member light
// holding color give "in_light_color".
void emitParameters(const IRStructType& structure, std::string& text, const char* qualifier,
                    const std::string& prefix, bool& first, bool includeLinked)
{
    for (uint32_t index = 0; index < structure.members.size(); ++index) {
        const IRStructMember& member = structure.members[index];
        if (const SemanticLinkEntry* entry = linkEntry(structure, index)) {
            // A member sharing another's location travels inside that location's parameter.
            if (!includeLinked || entry->shares != nullptr)
                continue;
            // packedCount is the number of components gathered in the location: 1 declares a
            // float, 3 a vec3, and 0 leaves the member its own type and name.
            if (entry->packedCount == 1)
                appendSeparated(text, format("%s float %stexcoord%u", qualifier, prefix.c_str(), entry->location),
                                first);
            else if (entry->packedCount > 1)
                appendSeparated(text,
                                format("%s vec%u %stexcoord%u", qualifier, entry->packedCount, prefix.c_str(),
                                       entry->location),
                                first);
            else
                appendSeparated(text,
                                format("%s %s %s%s", qualifier, typeName(member.type, GlslTypeNames).c_str(),
                                       prefix.c_str(),
                                       memberInterfaceName(structure, member.name, true).c_str()),
                                first);
        } else if (isStructMember(member)) {
            emitParameters(*member.type->structure, text, qualifier, prefix + member.name + "_", first,
                           includeLinked);
        } else if (!member.name.empty()) {
            appendSeparated(text,
                            format("%s %s %s%s", qualifier, typeName(member.type, GlslTypeNames).c_str(),
                                   prefix.c_str(), memberInterfaceName(structure, member.name, true).c_str()),
                            first);
        }
    }
}
} // namespace

const char* basicKindName(uint32_t kind)
{
    return kind < std::size(BasicKindNames) ? BasicKindNames[kind] : "unknown type";
}

std::string vectorTypeName(uint32_t kind, uint32_t size, uint32_t flavour)
{
    // The GLSL flavour has names for float, int and bool vectors alone and gives an empty string
    // for other kinds.
    if (flavour != GlslTypeNames)
        return format("%s%u", basicKindName(kind), size);
    switch (kind) {
    case BasicFloat:
        return format("vec%u", size);
    case BasicInt:
        return format("ivec%u", size);
    case BasicBool:
        return format("bvec%u", size);
    default:
        return std::string();
    }
}

// Columns come before rows here, the reverse of IRTypeRegistry::matrixType, so mind the argument
// order.
std::string matrixTypeName(uint32_t kind, uint32_t columns, uint32_t rows, uint32_t flavour)
{
    if (flavour != GlslTypeNames)
        return format("%s%ux%u", basicKindName(kind), rows, columns);
    if (kind != BasicFloat)
        return std::string();
    // GLSL reads the two numbers as columns, then rows, so 3 rows of 4 columns print as mat3x4 and
    // each IR row becomes a GLSL column of 4.
    return rows == columns ? format("mat%u", rows) : format("mat%ux%u", rows, columns);
}

std::string typeName(const IRType* type, uint32_t flavour)
{
    if (type == nullptr)
        return std::string();
    switch (type->category) {
    case IRTC_Basic:
        return basicKindName(type->basicKind);
    case IRTC_Vector:
        return vectorTypeName(type->basicKind, type->size, flavour);
    case IRTC_Matrix:
        return matrixTypeName(type->basicKind, type->columns(), type->rows(), flavour);
    case IRTC_Struct:
        return type->structure != nullptr ? type->structure->name : std::string();
    case IRTC_Array:
        return format("%s[%u]", typeName(type->element, flavour).c_str(), type->count);
    case IRTC_Reference:
        return typeName(type->element, flavour) + "&";
    default:
        return std::string();
    }
}

std::string declarationText(const IRType* type, const std::string& name, uint32_t flavour)
{
    if (type == nullptr)
        return std::string();
    switch (type->category) {
    case IRTC_Basic:
    case IRTC_Vector:
    case IRTC_Matrix:
    case IRTC_Struct:
        return typeName(type, flavour) + " " + name;
    case IRTC_Array:
        // The count follows the name, "vec4 bones[8]", where typeName would give "vec4[8]".
        return format("%s %s[%u]", typeName(type->element, flavour).c_str(), name.c_str(), type->count);
    case IRTC_Reference:
        return typeName(type->element, flavour);
    default:
        return std::string();
    }
}

// Counts locations recursively. A structure with a 4x4 matrix, a float3 and a float[2] takes 4 + 1
// + 2 = 7; a null type or structure takes 0.
uint32_t interfaceSlotCount(const IRType* type)
{
    if (type == nullptr)
        return 0;
    switch (type->category) {
    case IRTC_Basic:
    case IRTC_Vector:
    case IRTC_Reference:
        return 1;
    case IRTC_Matrix:
        return type->rows();
    case IRTC_Struct: {
        uint32_t slots = 0;
        if (type->structure != nullptr)
            for (const IRStructMember& member : type->structure->members)
                slots += interfaceSlotCount(member.type);
        return slots;
    }
    case IRTC_Array:
        return interfaceSlotCount(type->element) * type->count;
    default:
        return 0;
    }
}

// The first match wins. The pointer leads into the members vector, so appending or pruning members
// can leave it dangling.
const IRStructMember* findMember(const IRStructType& structure, const std::string& name)
{
    for (const IRStructMember& member : structure.members)
        if (member.name == name)
            return &member;
    return nullptr;
}

void addConstantBufferMember(IRStructType& buffer, const std::string& name, const IRType* type)
{
    IRStructMember member;
    member.name = name;
    member.type = type;
    buffer.members.push_back(std::move(member));
}

// Entries are added member by member, so a failure leaves the earlier ones in the layout and never
// reaches finalize. A layout is complete only after a true result.
bool declareConstantBufferLayout(const IRStructType& buffer, ConstantBufferLayout& layout)
{
    for (const IRStructMember& member : buffer.members) {
        const IRType* type = member.type;
        uint32_t arrayCount = 0;
        // One array level is peeled off. An array of arrays still has an array category afterwards
        // and is refused below.
        if (type != nullptr && type->category == IRTC_Array) {
            arrayCount = type->count;
            type = type->element;
        }
        uint32_t rows = 0, columns = 0;
        if (type == nullptr || type->category > IRTC_Matrix) {
            LogManager::getInstance().printError("Illegal type for constant '%s'\n", member.name.c_str());
            return false;
        }
        if (type->basicKind != BasicFloat) {
            LogManager::getInstance().printError("Unsupported basic type for constant '%s'\n", member.name.c_str());
            return false;
        }
        if (type->category == IRTC_Vector) {
            columns = type->size;
        } else if (type->category == IRTC_Matrix) {
            rows = type->rows();
            columns = type->columns();
        }
        // Rows and columns tell the shape: 0 and 0 for a scalar, 0 and 3 for a float3, 4 and 4 for
        // a 4x4 matrix. An arrayCount of 0 is passed for a member that is no array.
        layout.addEntry(member.name, static_cast<uint8_t>(rows), static_cast<uint8_t>(columns),
                        static_cast<uint16_t>(arrayCount));
    }
    layout.finalize();
    return true;
}

// Gives the text that reads a member from its location. With location 2 packed as 4 components and
// selectors 2 and 3, a float2 comes back as "texcoord2.zw"; suppressComponents leaves "texcoord2",
// as a declaration needs.
std::string memberInterfaceName(const IRStructType& structure, const std::string& memberName,
                                bool suppressComponents)
{
    for (uint32_t index = 0; index < structure.members.size(); ++index) {
        const IRStructMember& member = structure.members[index];
        if (member.name != memberName)
            continue;
        const SemanticLinkEntry* entry = linkEntry(structure, index);
        // An unlinked member, or one whose entry packs nothing, keeps its own name.
        if (entry == nullptr || entry->packedCount == 0)
            break;
        std::string name = format("texcoord%u", entry->location);
        // The owner's count is the width of the whole vector, so a lone float sharing a location
        // with others still gets its swizzle.
        const uint32_t packed = entry->shares != nullptr ? entry->shares->packedCount : entry->packedCount;
        const bool scalarOrVector = member.type != nullptr && member.type->category <= IRTC_Vector;
        if (!suppressComponents && scalarOrVector && packed > 1) {
            name += ".";
            const uint32_t components = member.type->category == IRTC_Vector ? member.type->size : 1;
            for (uint32_t c = 0; c < components && c < 4; ++c)
                name += "xyzw"[entry->selectors[c] & 3];
        }
        return name;
    }
    return memberName;
}

namespace
{
// "TEXCOORD" followed by one or two digits.
bool fixedTexcoordLocation(const std::string& semantic, uint32_t& location)
{
    constexpr size_t Stem = 8;
    if (semantic.size() <= Stem || semantic.size() > Stem + 2 || semantic.compare(0, Stem, "TEXCOORD") != 0)
        return false;
    location = 0;
    for (size_t i = Stem; i < semantic.size(); ++i) {
        if (semantic[i] < '0' || semantic[i] > '9')
            return false;
        // "TEXCOORD12" builds 1, then 1 * 10 + 2 = 12. A later non-digit leaves a partial number
        // behind, so location counts only on a true result.
        location = location * 10 + static_cast<uint32_t>(semantic[i] - '0');
    }
    return true;
}
} // namespace

// Declares the globals that carry a stage's inputs or outputs. Nested structures are flattened
// without adding the member name to the prefix, because these names come from semantics or
// locations, unlike the parameter names of emitParameters.
void emitGlslInterfaceDeclarations(const IRStructType& structure, ChunkedTextBuffer& sink, bool input,
                                   const char* prefix, bool /*unused*/, bool omitLayout)
{
    const char* direction = input ? "in" : "out";
    for (uint32_t index = 0; index < structure.members.size(); ++index) {
        const IRStructMember& member = structure.members[index];
        if (const SemanticLinkEntry* entry = linkEntry(structure, index)) {
            // The owner of the location declares the whole packed vector; repeating it for a
            // sharing member would declare the same name twice.
            if (entry->shares != nullptr)
                continue;
            const std::string name = format("%sTEXCOORD%u", prefix, entry->location);
            const std::string layout = omitLayout ? std::string() : format("layout(location=%u)", entry->location);
            if (entry->packedCount == 1)
                sink.appendFormatted("%s %s float %s;\n", layout.c_str(), direction, name.c_str());
            else if (entry->packedCount > 1)
                sink.appendFormatted("%s %s vec%u %s;\n", layout.c_str(), direction, entry->packedCount,
                                     name.c_str());
            else
                sink.appendFormatted("%s %s %s;\n", layout.c_str(), direction,
                                     declarationText(member.type, name, GlslTypeNames).c_str());
            continue;
        }
        if (isStructMember(member)) {
            emitGlslInterfaceDeclarations(*member.type->structure, sink, input, prefix, false, omitLayout);
            continue;
        }
        // System values go by the names in their own table, which appendInterfaceArgumentList
        // passes on, so they get no declaration here.
        if (!member.hasSemantic || ShaderCodeEmitter::findSystemValue(member.semantic.c_str()) != nullptr)
            continue;
        const std::string name = std::string(prefix) + member.semantic;
        const uint32_t location = ShaderCodeEmitter::attributeLocation(member.semantic.c_str());
        // A result below 10 is taken as a fixed location and written even when omitLayout is set;
        // 10 and above add no layout at this point.
        std::string layout = location < 10 ? format("layout(location=%u) ", location) : std::string();
        // A varying of a fixed "TEXCOORD<k>" travels at location k, under the same name that a
        // linked varying of that location takes (SPIR-V needs the location).
        uint32_t fixedLocation = 0;
        if (layout.empty() && !omitLayout && fixedTexcoordLocation(member.semantic, fixedLocation))
            layout = format("layout(location=%u) ", fixedLocation);
        sink.appendFormatted("%s%s %s;\n", layout.c_str(), direction,
                             declarationText(member.type, name, GlslTypeNames).c_str());
    }
}

// Arguments pair with parameters by position, so this walk keeps the member order and skips
// sharing members just as emitParameters does.
void appendInterfaceArgumentList(const IRStructType& structure, std::string& text, bool input,
                                 ShaderTargetKind kind, const char* prefix, bool& first)
{
    for (uint32_t index = 0; index < structure.members.size(); ++index) {
        const IRStructMember& member = structure.members[index];
        if (const SemanticLinkEntry* entry = linkEntry(structure, index)) {
            // The sharing member arrives inside the owner's location.
            if (entry->shares == nullptr)
                appendSeparated(text, format("%sTEXCOORD%u", prefix, entry->location), first);
            continue;
        }
        if (isStructMember(member)) {
            appendInterfaceArgumentList(*member.type->structure, text, input, kind, prefix, first);
            continue;
        }
        if (!member.hasSemantic)
            continue;
        // A system value goes by the name for this target and direction, without the prefix.
        if (const SystemValueInfo* row = ShaderCodeEmitter::findSystemValue(member.semantic.c_str())) {
            const bool vulkan = kind == SHADER_TARGET_VULKAN_GLSL;
            const char* name = vulkan ? (input ? row->vulkanInputName : row->vulkanOutputName)
                                      : (input ? row->glslInputName : row->glslOutputName);
            appendSeparated(text, name, first);
            continue;
        }
        appendSeparated(text, std::string(prefix) + member.semantic, first);
    }
}

void emitPackedParameterList(const IRStructType& structure, ChunkedTextBuffer& sink, const char* qualifier,
                             const char* prefix, bool& first, bool includeLinked)
{
    // Collected in a string because appendSeparated works on one. `first` stays with the caller,
    // so several structures can continue one list.
    std::string text;
    emitParameters(structure, text, qualifier, prefix, first, includeLinked);
    if (!text.empty())
        sink.appendBytes(text.data(), static_cast<uint32_t>(text.size()));
}

bool isStageStructName(const std::string& name)
{
    // FS_GLOBALS would pass the prefix test below, so it is ruled out by name; the size test
    // covers the two character reads.
    if (name.size() < 2 || name == "FS_GLOBALS")
        return false;
    return (name[0] == 'V' || name[0] == 'F') && (name[1] == 'S' || name[1] == 'P');
}

// Has to run before a new round of marking, since marks are ORed in and old ones would keep unused
// members alive. An array whose elementMask is still 0 at pruning is dropped.
void resetInterfaceUsage(IRTypeRegistry& registry)
{
    for (IRStructType* structure : registry.getStructTypes())
        for (IRStructMember& member : structure->members)
            member.usage = member.elementMask = 0;
    for (IRStructType* buffer : registry.getConstantBuffers())
        for (IRStructMember& member : buffer->members)
            member.usage = member.elementMask = 0;
}

// Marks the semantic in every listed structure, so the output of one stage and the input of the
// next get the same bits although they are separate structures.
void markSemanticUsage(IRTypeRegistry& registry, const char* semantic, uint32_t bits)
{
    for (IRStructType* structure : registry.getStructTypes())
        for (IRStructMember& member : structure->members)
            if (member.hasSemantic && member.semantic == semantic)
                member.usage |= bits;
}

// Filters the members and keeps their order. Usage 2 | 4 = 6, written by the vertex stage and read
// by the fragment stage, is looked up in keep[6].
bool pruneStructMembers(IRStructType& structure, const uint8_t keep[8], IRTypeRegistry& registry)
{
    bool changed = false;
    std::vector<IRStructMember> kept;
    kept.reserve(structure.members.size());
    for (IRStructMember& member : structure.members) {
        bool drop = keep[member.usage & 7] == 0;
        // All 32 bits set leaves the array at its full length; an empty mask removes the member.
        if (!drop && member.type != nullptr && member.type->category == IRTC_Array &&
            member.elementMask != 0xFFFFFFFFu) {
            if (member.elementMask == 0) {
                drop = true;
            } else {
                // Trims to the highest used element, since lower ones must keep their index: mask
                // 0b0101 has width 3, so an array of 8 shrinks to 3 and element 1 stays though
                // unused.
                const uint32_t count = static_cast<uint32_t>(std::bit_width(member.elementMask));
                if (count != member.type->count) {
                    // Array types are shared through the registry, so the member is pointed at
                    // another type; changing count in place would resize other users too.
                    member.type = registry.arrayType(member.type->element, count);
                    changed = true;
                }
            }
        }
        if (drop)
            changed = true;
        else
            kept.push_back(std::move(member));
    }
    structure.members = std::move(kept);
    // Link entries are found by member index, which shifts when a member is dropped. A structure
    // without a table stays without one.
    if (changed && structure.linkTable != nullptr)
        structure.rebuildLinkTable();
    return changed;
}

// Reads the usage marks, so marking has to be complete first. With leaveAlone null, the constant
// buffers are all pruned too.
bool linkStageInterfaces(IRTypeRegistry& registry, const uint8_t keep[8],
                         const std::vector<std::string>* leaveAlone)
{
    bool changed = false;
    // The |= does not short-circuit: each structure is pruned even after changed has turned true.
    for (IRStructType* structure : registry.getStructTypes())
        changed |= pruneStructMembers(*structure, keep, registry);
    for (IRStructType* buffer : registry.getConstantBuffers()) {
        if (leaveAlone != nullptr &&
            std::find(leaveAlone->begin(), leaveAlone->end(), buffer->name) != leaveAlone->end())
            continue;
        changed |= pruneStructMembers(*buffer, keep, registry);
    }
    return changed;
}
