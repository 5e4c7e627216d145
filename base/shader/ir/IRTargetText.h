#pragma once

#include "base/render/ShaderTargetDesc.h"
#include "base/shader/ir/IRType.h"

#include <cstdint>
#include <string>
#include <vector>

class ChunkedTextBuffer;
class ConstantBufferLayout;

// Flavour 1 prints GLSL names; any other value the shading language's own (HLSL, Metal).
constexpr uint32_t GlslTypeNames = 1;

// Interface usage bits that the compile driver marks.
constexpr uint32_t UsageVertexRead = 1;
constexpr uint32_t UsageVertexWrite = 2;
constexpr uint32_t UsageFragmentRead = 4;

// "float", "sampler2D", ...; "unknown type" for double and kinds past 23.
const char* basicKindName(uint32_t kind);
std::string typeName(const IRType* type, uint32_t flavour);
std::string vectorTypeName(uint32_t kind, uint32_t size, uint32_t flavour);
std::string matrixTypeName(uint32_t kind, uint32_t columns, uint32_t rows, uint32_t flavour);
// "type name", "element name[count]" for arrays; empty for kinds it cannot declare.
std::string declarationText(const IRType* type, const std::string& name, uint32_t flavour);
uint32_t interfaceSlotCount(const IRType* type);
const IRStructMember* findMember(const IRStructType& structure, const std::string& name);

void addConstantBufferMember(IRStructType& buffer, const std::string& name, const IRType* type);
// False, with an error in the log, for a member that is no float scalar, vector, matrix or
// array of them.
bool declareConstantBufferLayout(const IRStructType& buffer, ConstantBufferLayout& layout);

// The name a member travels under once the varyings are linked.
std::string memberInterfaceName(const IRStructType& structure, const std::string& memberName,
                                bool suppressComponents);
void emitGlslInterfaceDeclarations(const IRStructType& structure, ChunkedTextBuffer& sink, bool input,
                                   const char* prefix, bool unused, bool omitLayout);
// Appends the arguments of the GLSL main's call; `first` tells whether nothing is written yet.
void appendInterfaceArgumentList(const IRStructType& structure, std::string& text, bool input,
                                 ShaderTargetKind kind, const char* prefix, bool& first);
void emitPackedParameterList(const IRStructType& structure, ChunkedTextBuffer& sink, const char* qualifier,
                             const char* prefix, bool& first, bool includeLinked);
bool isStageStructName(const std::string& name);

void resetInterfaceUsage(IRTypeRegistry& registry);
void markSemanticUsage(IRTypeRegistry& registry, const char* semantic, uint32_t bits);
// keep: 8 bytes indexed by the usage mask. True when anything changed.
bool pruneStructMembers(IRStructType& structure, const uint8_t keep[8], IRTypeRegistry& registry);
// Prunes every structure and the constant buffers not named in leaveAlone.
bool linkStageInterfaces(IRTypeRegistry& registry, const uint8_t keep[8],
                         const std::vector<std::string>* leaveAlone);
