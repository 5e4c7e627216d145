/*
 * Turns the instruction list of one stage function into source text for a target language.
 * emitProgram walks the function's first section and nested blocks follow by recursion; the text
 * grows in two buffers, a head with the signature and local declarations and a body with the
 * statements, joined at the end. Instructions communicate through m_registers: assignRegister
 * gives a register its text on the first write, and operandText pastes that text wherever the
 * register is read. So instructions must be printed in program order, with INPUT first, because it
 * names the parameter registers and opens the function. A failure sets m_failed, which stops the
 * walk at every depth.
 */
#include "base/shader/ir/ShaderCodeEmitter.h"

#include "base/log/LogManager.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/shader/frontend/SymbolTable.h"
#include "base/shader/ir/IRPrinter.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRTargetText.h"
#include "base/shader/ir/SemanticLinkTable.h"
#include "base/shader/ir/ShaderCodeEmitterText.h"
#include "base/string/ChunkedTextBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace IROp;
using namespace emitter_text;

namespace
{
// emitCall takes a row only if both the name and the argument count match; a call without a row
// prints under its own name. The operands of "mul" are swapped because the rows of the
// intermediate code are the target's columns, as in restrictMetal. "fmod" is spelled out with
// trunc because GLSL's mod rounds down: for -5 and 3 the row gives -5 - 3 * trunc(-1.67) = -2,
// where mod gives 1. The unsigned fetch and bit-cast rows deliver signed integers.
constexpr BuiltinFunctionMapping GlslBuiltins[] = {
    {"mul", 2, "((%1) * (%0))", false},
    {"saturate", 1, "clamp(%0, 0.0, 1.0)", false},
    {"lerp", 3, "mix(%0, %1, %2)", false},
    {"rsqrt", 1, "inversesqrt(%0)", false},
    {"fmod", 2, "(%0 - %1 * trunc(%0/%1))", false},
    {"atan2", 2, "atan(%0, %1)", false},
    {"frac", 1, "fract(%0)", false},
    {"floatBitsToUint", 1, "floatBitsToInt(%0)", false},
    {"uintBitsToFloat", 1, "intBitsToFloat(%0)", false},
    {"ddx", 1, "dFdx(%0)", false},
    {"ddy", 1, "dFdy(%0)", false},
    {"tex2D", 2, "texture(%0, %1)", false},
    {"tex2Dproj", 2, "textureProj(%0, %1)", false},
    {"tex2Dlod", 3, "textureLod(%0, %1, %2)", false},
    {"itex2Dlod", 3, "textureLod(%0, %1, %2)", false},
    {"utex2Dlod", 3, "ivec4(textureLod(%0, %1, %2))", false},
    {"tex2Dgrad", 4, "textureGrad(%0, %1, %2, %3)", false},
    {"tex2DCalcLod", 2, "textureQueryLod(%0, %1).x", false},
    {"tex2DCalcLodUnclamped", 2, "textureQueryLod(%0, %1).y", false},
    {"tex2DGetNumMipLevels", 1, "textureQueryLevels(%0)", false},
    {"tex2DShadowCmp", 3, "texture(%0, vec3(%1.x, %1.y, %2))", false},
    {"tex3D", 2, "texture(%0, %1)", false},
    {"texCUBE", 2, "texture(%0, %1)", false},
    {"texCUBElod", 3, "textureLod(%0, %1, %2)", false},
    {"tex3Dlod", 3, "textureLod(%0, %1, %2)", false},
    {"itex3Dlod", 3, "textureLod(%0, %1, %2)", false},
    {"tex2DMSFetch", 3, "texelFetch(%0, %1, %2)", false},
    {"tex2DFetch", 3, "texelFetch(%0, %1, %2)", false},
    {"itex2DFetch", 3, "texelFetch(%0, %1, %2)", false},
    {"utex2DFetch", 3, "ivec4(texelFetch(%0, %1, %2))", false},
    {"bufferFetch", 2, "texelFetch(%0, %1)", false},
    {"ibufferFetch", 2, "texelFetch(%0, %1)", false},
    {"tex2DSize", 2, "textureSize(%0, %1)", false},
    {"tex2DMSSize", 1, "textureSize(%0)", false},
    {"tex2DGatherRed", 2, "textureGather(%0, %1, 0)", false},
    {"tex2DGatherGreen", 2, "textureGather(%0, %1, 1)", false},
    {"tex2DGatherBlue", 2, "textureGather(%0, %1, 2)", false},
    {"tex2DGatherDepth", 2, "textureGather(%0, %1, 0)", false},
};

// Metal has neither GLSL's findMSB/findLSB nor HLSL's countbits: the bit rows are written
// so that 0 and negative values give what GLSL gives, per component of a vector. "%t" is the
// result type: Metal's bit casts name the type they make, vectors included.
constexpr BuiltinFunctionMapping MetalBuiltins[] = {
    {"mul", 2, "((%1) * (%0))", false},
    {"lerp", 3, "mix(%0, %1, %2)", false},
    {"ddx", 1, "dfdx(%0)", false},
    {"ddy", 1, "dfdy(%0)", false},
    {"frac", 1, "fract(%0)", false},
    {"floatBitsToInt", 1, "as_type<%t>(%0)", false},
    {"floatBitsToUint", 1, "as_type<%t>(%0)", false},
    {"intBitsToFloat", 1, "as_type<%t>(%0)", false},
    {"uintBitsToFloat", 1, "as_type<%t>(%0)", false},
    {"degrees", 1, "((%0) * 57.295779513082321f)", false},
    {"radians", 1, "((%0) * 0.017453292519943295f)", false},
    {"sincos", 3, "%1 = sincos(%0, %2)", false},
    {"normalize", 1, "(%0 * rsqrt(dot(%0, %0)))", true},
    {"findLSB", 1, "select(ctz(%0), %t(-1), %0 == 0)", false},
    {"findMSB", 1, "(31 - clz(%0 ^ (%0 >> 31)))", false},
    {"bitCount", 1, "popcount(%0)", false},
};

// Only the names HLSL spells differently need a row; "mul", "lerp" or "saturate" print unchanged.
// Both float-to-bits calls become asint, so the unsigned one yields a signed integer too.
constexpr BuiltinFunctionMapping HlslBuiltins[] = {
    {"intBitsToFloat", 1, "asfloat(%0)", false},  {"uintBitsToFloat", 1, "asfloat(%0)", false},
    {"floatBitsToInt", 1, "asint(%0)", false},    {"floatBitsToUint", 1, "asint(%0)", false},
    {"findLSB", 1, "firstbitlow(%0)", false},     {"findMSB", 1, "firstbithigh(%0)", false},
    {"bitCount", 1, "countbits(%0)", false},
};

// "intBitsToFloat" has no row, so it goes out under its own name, and the unsigned variant is
// mapped onto it.
constexpr BuiltinFunctionMapping ConsoleHlslBuiltins[] = {
    {"uintBitsToFloat", 1, "intBitsToFloat(%0)", false}, {"floatBitsToInt", 1, "floatToIntBits(%0)", false},
    {"floatBitsToUint", 1, "floatToIntBits(%0)", false}, {"findLSB", 1, "FirstSetBit_Lo(%0)", false},
    {"findMSB", 1, "FirstSetBit_Hi(%0)", false},         {"bitCount", 1, "CountSetBits(%0)", false},
};

// Registers of these types never become variables of the target: assignRegister only stores the
// text they stand for, and each later use pastes it. A null type is no alias.
bool isAliasType(const IRType* type)
{
    return type != nullptr &&
           (type->category == IRTC_Reference || (type->category == IRTC_Basic && isSamplerKind(type->basicKind)));
}

// A null type answers false, so callers can pass the type of an unknown operand directly.
bool isVectorOrMatrix(const IRType* type)
{
    return type != nullptr && (type->category == IRTC_Vector || type->category == IRTC_Matrix);
}

// Follows references to references down to the value type. The result is null for a null type or
// for a reference without an element type, so callers test it before use.
const IRType* dereferenced(const IRType* type)
{
    while (type != nullptr && type->category == IRTC_Reference)
        type = type->element;
    return type;
}

// Copies by length and so does not depend on a terminator behind the pool's characters.
std::string poolName(const PoolString& text) { return std::string(text.data(), text.size()); }

// Replaces "%n" by argument n.
std::string expandReplacement(const char* pattern, const std::vector<std::string>& arguments,
                              const std::string& resultType)
{
    // A single pass over the pattern: inserted argument text is not scanned again, so a "%" inside
    // an argument stays as it is. With the arguments a, b and t, "mix(%0, %1, %2)" gives "mix(a,
    // b, t)". A pattern may name an argument several times, and its text is then repeated.
    std::string text;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 't') {
            text += resultType;
            ++p;
            continue;
        }
        if (p[0] == '%' && p[1] >= '0' && p[1] <= '9') {
            // One digit only, so a pattern reaches arguments 0 to 9. A number beyond the given
            // arguments inserts nothing.
            const size_t n = static_cast<size_t>(p[1] - '0');
            if (n < arguments.size())
                text += arguments[n];
            ++p;
            continue;
        }
        text += *p;
    }
    return text;
}

// Looks through references, so a parameter passed by reference is treated like the structure
// itself. Null for anything that is not a structure.
const IRStructType* structOf(const IRType* type)
{
    type = dereferenced(type);
    return type != nullptr && type->category == IRTC_Struct ? type->structure : nullptr;
}
} // namespace

// Sets count on every path. For a kind without a table the pointer is null and count is 0, so a
// loop over count never touches the pointer.
const BuiltinFunctionMapping* ShaderCodeEmitter::builtinTable(ShaderTargetKind kind, uint32_t& count)
{
    switch (kind) {
    case SHADER_TARGET_GLSL:
    case SHADER_TARGET_GLSL_ES:
    case SHADER_TARGET_VULKAN_GLSL:
        count = static_cast<uint32_t>(std::size(GlslBuiltins));
        return GlslBuiltins;
    case SHADER_TARGET_METAL:
        count = static_cast<uint32_t>(std::size(MetalBuiltins));
        return MetalBuiltins;
    case SHADER_TARGET_HLSL:
        count = static_cast<uint32_t>(std::size(HlslBuiltins));
        return HlslBuiltins;
    case SHADER_TARGET_CONSOLE_HLSL:
        count = static_cast<uint32_t>(std::size(ConsoleHlslBuiltins));
        return ConsoleHlslBuiltins;
    default:
        count = 0;
        return nullptr;
    }
}

// Program, layouts, resources and usage are kept as references and must outlive the emitter. The
// register table gets its full size here and does not grow later: a register number beyond it is
// an error, not a reason to resize.
ShaderCodeEmitter::ShaderCodeEmitter(const IRProgram& program, const std::vector<ConstantBufferLayout>& constantBuffers,
                                     ShaderTargetKind kind, const std::vector<ShaderResourceBinding>& resources,
                                     const ShaderOutputUsage& usage, bool vertex)
    : m_program(program), m_constantBuffers(constantBuffers), m_kind(kind), m_resources(resources), m_usage(usage),
      m_vertex(vertex)
{
    m_registers.resize(program.getRegisters().getSlotCount());
}

bool ShaderCodeEmitter::isGlsl() const { return isGlslKind(m_kind); }

bool ShaderCodeEmitter::isSpreadStruct(const IRStructType* structure) const
{
    // The header spreads the stage function's own structures whatever their names, so the
    // body must reach their members the same way.
    return isGlsl() && structure != nullptr &&
           (isStageStructName(structure->name) || structure == m_inputStruct || structure == m_outputStruct);
}

// The two stage structures must be known before the first instruction prints, because
// isSpreadStruct compares against them for every register and member access. Two buffers are
// needed because a local is discovered only when a statement writes it, while its declaration
// belongs above all statements.
bool ShaderCodeEmitter::emitProgram(const IRProgram& program, ChunkedTextBuffer& output, ChunkedTextBuffer& /*reserved*/,
                                    const std::vector<ConstantBufferLayout>& constantBuffers, ShaderTargetKind kind,
                                    const std::vector<ShaderResourceBinding>& resources,
                                    const ShaderOutputUsage& usage, bool vertex)
{
    // The walk starts at the first section, so an empty list has to be refused before front() is
    // called.
    if (program.getSections().empty()) {
        LogManager::getInstance().printError("Error: Shader function '%s' has no code\n", program.getName().c_str());
        return false;
    }
    ShaderCodeEmitter emitter(program, constantBuffers, kind, resources, usage, vertex);
    // "$rv" names the returned value, so its structure is the stage output. The input is the first
    // structure parameter that is not purely "out"; later structure parameters do not replace it.
    for (const IRParameter& parameter : program.getParameters()) {
        const IRStructType* structure = structOf(parameter.type);
        if (structure == nullptr)
            continue;
        if (parameter.name == "$rv")
            emitter.m_outputStruct = structure;
        else if (parameter.qualifier != QualOut && emitter.m_inputStruct == nullptr)
            emitter.m_inputStruct = structure;
    }
    ChunkedTextBuffer head;
    ChunkedTextBuffer body;
    // The body's statements stand inside the brace that emitHeader opens in the other buffer.
    // emitReturn takes this indent back before it closes the function.
    body.changeIndent(4);
    emitter.m_head = &head;
    emitter.m_body = &body;
    const bool ok = emitter.emitFunctionBody(*program.getSections().front()) && !emitter.m_failed;
    // The text collected so far is handed over even after a failure, so a caller must go by the
    // returned value and not by whether output holds text.
    output.appendBuffer(head);
    output.append("\n");
    output.appendBuffer(body);
    return ok;
}

// Prints one section and recurses for nested blocks. m_depth is 1 for the function's own section,
// which is how emitInstruction tells the function's INPUT and RETURN from those of a block. The
// results of the nested calls are not looked at, since m_failed carries a failure up through every
// level.
bool ShaderCodeEmitter::emitFunctionBody(const IRSection& section)
{
    // Bounds the recursion on deeply nested input. The counter is lowered again on this exit too,
    // so it stays balanced with the levels still open.
    if (++m_depth > MaxBlockDepth) {
        LogManager::getInstance().printError("Error: Shader function '%s' nests blocks deeper than %u\n",
                                             m_program.getName().c_str(), MaxBlockDepth);
        m_failed = true;
        --m_depth;
        return false;
    }
    for (const uint32_t* instruction : section.getInstructions()) {
        if (m_failed)
            break;
        const uint32_t opcode = instruction[0];
        const uint32_t* sources = irSources(instruction);
        const uint32_t count = irSourceCount(instruction);
        // Source 0 is the condition, source 1 the "then" section and source 2 the optional "else"
        // section. A missing section prints as an empty block, and the braces still match because
        // the indent is changed outside the recursion.
        if (opcode == COND && count >= 1) {
            m_body->appendFormatted("if (%s) {\n", operandText(sources[0]).c_str());
            m_body->changeIndent(4);
            if (const IRSection* then = count >= 2 ? section.sectionOperand(sources[1]) : nullptr)
                emitFunctionBody(*then);
            if (const IRSection* otherwise = count >= 3 ? section.sectionOperand(sources[2]) : nullptr) {
                m_body->changeIndent(-4);
                m_body->appendFormatted("} else {\n");
                m_body->changeIndent(4);
                emitFunctionBody(*otherwise);
            }
            m_body->changeIndent(-4);
            m_body->appendFormatted("}\n");
        } else if (opcode == LOOP && count >= 1) {
            // The condition is printed once, as the operand's text. For a register this is a
            // variable name, so the target tests on each pass whatever the body last assigned to
            // that variable.
            m_body->appendFormatted("while (%s) {\n", operandText(sources[0]).c_str());
            m_body->changeIndent(4);
            if (const IRSection* loopBody = count >= 2 ? section.sectionOperand(sources[1]) : nullptr)
                emitFunctionBody(*loopBody);
            m_body->changeIndent(-4);
            m_body->appendFormatted("}\n");
        } else {
            emitInstruction(instruction);
        }
    }
    --m_depth;
    return !m_failed;
}

// An operand word is either a marked index into the constants or a plain register number;
// isConstantOperand tells them apart. operandText makes the same split, so type and text of an
// operand come from the same place.
const IRType* ShaderCodeEmitter::operandType(uint32_t operand) const
{
    if (isConstantOperand(operand))
        return m_program.getConstantType(constantIndex(operand));
    return m_program.getRegisterType(operand);
}

// A register that has no text yet, or a number outside the table, puts a visible marker into the
// printed text; being const, this method does not set m_failed.
std::string ShaderCodeEmitter::operandText(uint32_t operand) const
{
    if (isConstantOperand(operand))
        return globalText(constantIndex(operand));
    if (operand >= m_registers.size() || m_registers[operand].text.empty())
        return "<<ERROR>>";
    return m_registers[operand].text;
}

// Gives the text of a constant: symbols and names print as identifiers, the numeric kinds as
// literals that are widened when the constant has a vector or matrix type.
std::string ShaderCodeEmitter::globalText(uint32_t index) const
{
    if (index >= m_program.getConstantCount())
        return "<<ERROR>>";
    const IRConstant& constant = m_program.getConstant(index);
    std::string text;
    switch (constant.kind) {
    case IRCK_Symbol: {
        const auto* symbol = static_cast<const TSymbol*>(constant.payload.pointer);
        if (symbol == nullptr)
            return "<<ERROR>>";
        const std::string name = poolName(symbol->getName());
        // Only variables have a type to look at; a function symbol prints as its bare name.
        // Samplers need their own text because the targets refer to a texture in different ways.
        if (symbol->isVariable()) {
            const TypeWord word = static_cast<const TVariable*>(symbol)->getType().word;
            if (isSamplerKind(word.basicType()))
                return textureOperandText(name, word.basicType(), m_kind);
        }
        return name;
    }
    case IRCK_Name:
        return constant.payload.text != nullptr ? constant.payload.text : "";
    // A section is a block of code and has no text as a value; emitFunctionBody reaches it through
    // sectionOperand instead.
    case IRCK_Section:
        return "<<ERROR>>";
    case IRCK_Float:
        formatConstantValue(constant, text);
        // Metal has no double, so an unsuffixed literal is a float there; a C++ compiler
        // reading the text would take it as a double and work the expression in double.
        if (m_kind == SHADER_TARGET_METAL && std::isfinite(constant.payload.f))
            text += 'f';
        break;
    default:
        formatConstantValue(constant, text);
        break;
    }
    // A vector constant can be held as a single scalar. For 0.5 in a three-float type HLSL gets
    // the cast "((float3)0.5)", because its constructors want every component, while GLSL gets
    // "vec3(0.5)", which repeats the value.
    if (IRValue::basicKind(constant) != 0 && isVectorOrMatrix(constant.type)) {
        const std::string type = typeName(constant.type, typeFlavour(m_kind));
        if (m_kind == SHADER_TARGET_HLSL)
            return "((" + type + ")" + text + ")";
        return type + "(" + text + ")";
    }
    return text;
}

// Finds a free name when the base is taken: after "uv" come "uv_2" and "uv_3", skipping any that a
// source name already uses. The result is not entered in m_usedNames here; the caller does that.
std::string ShaderCodeEmitter::uniqueName(const std::string& base)
{
    // Suffixes below the counter are taken already, so each base is searched once overall.
    uint32_t& next = m_nextSuffix.try_emplace(base, 2u).first->second;
    for (;; ++next) {
        std::string candidate = base + "_" + std::to_string(next);
        if (m_usedNames.count(candidate) == 0) {
            ++next;
            return candidate;
        }
    }
}

// The one place where a register gets a value. An alias register only changes its text, a spread
// stage structure gets "In" or "Out", and any other register is declared on its first write. After
// that, only assignments are printed. A null value asks for the name and declaration without an
// assignment, as needed for "out" arguments.
void ShaderCodeEmitter::assignRegister(uint32_t reg, const std::string* value)
{
    // A number outside the table means the instructions and the register list disagree. This ends
    // the whole function, since no later read could be given a text.
    if (reg >= m_registers.size()) {
        LogManager::getInstance().printError("Error: Shader function '%s' writes register %u of %zu\n",
                                             m_program.getName().c_str(), reg, m_registers.size());
        m_failed = true;
        return;
    }
    RegisterText& entry = m_registers[reg];
    const IRType* type = m_program.getRegisterType(reg);
    // No statement is printed: from here on the register's text is the value's text, and a later
    // write simply replaces it. This works only because uses are printed in the same order as
    // writes.
    if (isAliasType(type)) {
        entry.text = value != nullptr ? *value : std::string("??WTF??");
        entry.named = true;
        return;
    }
    const IRStructType* structure = structOf(type);
    if (!entry.named && isSpreadStruct(structure)) {
        // GLSL spreads the stage structures into the In_ and Out_ parameters: every register
        // of such a type stands for one of the two, whatever variable it came from.
        entry.text = structure == m_inputStruct ? "In" : "Out";
        entry.named = true;
    }
    if (!entry.named) {
        // A leading "$" is dropped because it cannot be relied on in the targets' identifiers, and
        // targetName moves reserved words out of the way. A register without a name becomes "tmp"
        // plus its number, for example "tmp12".
        const char* source = m_program.getRegisters().getName(reg);
        std::string base;
        std::string name;
        if (source != nullptr && source[0] != '\0') {
            base = targetName(m_kind, source[0] == '$' ? std::string(source + 1) : std::string(source));
            name = base;
        }
        if (base.empty()) {
            base = "tmp";
            name = "tmp" + std::to_string(reg);
        }
        // Different registers can share one source name, for example a variable shadowed in an
        // inner block. Each needs its own variable, so later ones get a suffix.
        if (m_usedNames.count(name) != 0)
            name = uniqueName(base);
        m_usedNames.insert(name);
        entry.text = name;
        entry.named = true;
        // The declaration goes to the head although the write may sit deep inside a block.
        // Declared at the top, the variable is still in scope when code after the block reads it.
        m_head->appendFormatted("%s;\n", declarationText(type, name, typeFlavour(m_kind)).c_str());
    }
    if (value == nullptr)
        return;
    // CONSTRUCT hands over the elements of an array joined by line breaks, and each becomes an
    // assignment of its own: "a\nb\nc" for a register named arr prints arr[0] = a, arr[1] = b and
    // arr[2] = c. No element text may therefore contain a line break itself.
    if (type != nullptr && type->category == IRTC_Array && value->find('\n') != std::string::npos) {
        uint32_t element = 0;
        size_t start = 0;
        for (size_t end = value->find('\n'); end != std::string::npos; end = value->find('\n', start)) {
            m_body->appendFormatted("%s[%u] = %.*s;\n", entry.text.c_str(), element++, static_cast<int>(end - start),
                                    value->c_str() + start);
            start = end + 1;
        }
        // The last element has no line break after it, so the loop leaves it over for this line.
        m_body->appendFormatted("%s[%u] = %s;\n", entry.text.c_str(), element, value->c_str() + start);
        return;
    }
    m_body->appendFormatted("%s = %s;\n", entry.text.c_str(), value->c_str());
}

// Text for a constant-buffer member. Outside Metal a block's members are reached by their bare
// names. Metal passes each block as an argument, so the member is looked up in the layouts and
// qualified with the block's name. used reports how many of the selectors the text already
// includes, so that the caller does not print them twice.
std::string ShaderCodeEmitter::constantBufferMember(const std::string& member, const uint32_t* selectors,
                                                    uint32_t count, uint32_t& used) const
{
    used = 0;
    if (m_kind != SHADER_TARGET_METAL)
        return member;
    for (const ConstantBufferLayout& layout : m_constantBuffers) {
        uint32_t index = 0;
        if (!layout.findEntry(member, index))
            continue;
        const ConstantBufferEntry& entry = layout.getEntry(index);
        const std::string path = "(" + layout.getName() + "." + member + ")";
        if (!metalRowArray(entry)) {
            if (entry.rows == 0 && entry.columns == 3)
                return "float3(" + path + ")";
            return path;
        }
        // Kept as 16-byte rows (see the block printer): rebuild the value from the rows.
        static const char* const Components[] = {".x", ".x", ".xy", ".xyz"};
        // A value that is no array occupies only its first row, so the index starts as "0". An
        // array takes its index from the first selector, which then counts as used.
        std::string element = "0";
        if (entry.arrayCount > 0) {
            // Without a selector the array as a whole is meant, and there is no single element to
            // rebuild.
            if (count == 0)
                return path;
            const uint32_t selector = selectors[0];
            element = operandText(selector);
            used = 1;
        }
        // A vector element is one row cut to its width: two columns in a block named Block give
        // "(Block.offsets)[i].xy". The clamp keeps the lookup inside the table of four suffixes.
        if (entry.rows == 0)
            return path + "[" + element + "]" + Components[entry.columns > 3 ? 3 : entry.columns];
        // A matrix is put together from consecutive rows. For an array of matrices with 3 rows,
        // element i starts at row i * 3, so the text is float3x2 of the rows (i) * 3 + 0, (i) * 3
        // + 1 and (i) * 3 + 2, each cut to ".xy". The parentheses around the index keep the
        // product right when the index is an expression.
        std::string text = "float" + std::to_string(entry.rows) + "x2(";
        for (uint32_t row = 0; row < entry.rows; ++row) {
            if (row > 0)
                text += ", ";
            std::string rowIndex = std::to_string(row);
            if (entry.arrayCount > 0)
                rowIndex = "(" + element + ") * " + std::to_string(entry.rows) + " + " + rowIndex;
            text += path + "[" + rowIndex + "].xy";
        }
        return text + ")";
    }
    // A member that no layout lists keeps its plain name.
    return member;
}

// Builds the text of a member or element access from a base operand and the selectors that follow
// it. LOAD and EXTRACT have the base at source 0; STORE and INSERT have it at 1, behind the value
// to write. The type is followed along the path because it decides how a selector prints: a base v
// with the selectors "uv" and 1 gives "v.uv.y" if uv is a vector, but brackets if it is an array.
// A null type means unknown, and integers then print in brackets.
std::string ShaderCodeEmitter::accessPath(const uint32_t* instruction, uint32_t baseSource, uint32_t selectorCount)
{
    const uint32_t* sources = irSources(instruction);
    const uint32_t base = sources[baseSource];
    const uint32_t* selectors = sources + baseSource + 1;
    std::string text = operandText(base);
    // GLOBALREF leaves the text "$cb" in a register that refers to a constant buffer. It is a
    // marker and no target name: the first member selector below replaces it as a whole.
    const bool constantBuffer = !isConstantOperand(base) && text == "$cb";
    const bool parameterBase =
        !isConstantOperand(base) && std::find(m_inputs.begin(), m_inputs.end(), base) != m_inputs.end();
    const IRType* type = dereferenced(operandType(base));
    IRTypeRegistry* registry = m_program.getRegistry();
    for (uint32_t s = 0; s < selectorCount; ++s) {
        const uint32_t selector = selectors[s];
        const IRType* next = nullptr;
        // A register selector is known only at run time, so it always prints in brackets, even on
        // a vector. The type moves on to the component, the row or the array element.
        if (!isConstantOperand(selector)) {
            text += '[';
            text += operandText(selector);
            text += ']';
            if (type != nullptr && type->category == IRTC_Vector && registry != nullptr)
                next = registry->basicType(type->basicKind);
            else if (type != nullptr && type->category == IRTC_Matrix && registry != nullptr)
                next = registry->rowType(type);
            else if (type != nullptr && type->category == IRTC_Array)
                next = type->element;
            type = next;
            continue;
        }
        if (constantIndex(selector) >= m_program.getConstantCount()) {
            text += "[<<ERROR>>]";
            type = nullptr;
            continue;
        }
        const IRConstant& constant = m_program.getConstant(constantIndex(selector));
        // A constant index into a vector becomes a letter: 2 gives ".z". The mask keeps the lookup
        // within the four letters. For a matrix the index picks a row, which is a vector, so a
        // following index becomes a letter again.
        if (constant.kind == IRCK_Int) {
            const uint32_t index = static_cast<uint32_t>(constant.payload.i);
            if (type != nullptr && type->category == IRTC_Vector) {
                text += std::string(".") + "xyzw"[index & 3];
                next = registry != nullptr ? registry->basicType(type->basicKind) : nullptr;
            } else {
                text += "[" + std::to_string(index) + "]";
                if (type != nullptr && type->category == IRTC_Matrix && registry != nullptr)
                    next = registry->rowType(type);
                else if (type != nullptr && type->category == IRTC_Array)
                    next = type->element;
            }
            type = next;
        } else if (constant.kind == IRCK_Name) {
            const std::string member = constant.payload.text != nullptr ? constant.payload.text : "";
            const IRStructType* structure = type != nullptr && type->category == IRTC_Struct ? type->structure : nullptr;
            const IRStructMember* found = structure != nullptr ? findMember(*structure, member) : nullptr;
            // The text is replaced, not extended, because the member's name is the start of the
            // path. Selectors that constantBufferMember has already worked into its text are
            // skipped, and the type steps down once for each of them: with the selectors rows, i
            // and 1, used is 1 and the loop goes on at the last one.
            if (constantBuffer && s == 0) {
                uint32_t used = 0;
                text = constantBufferMember(member, selectors + 1, selectorCount - 1, used);
                s += used;
                type = found != nullptr ? found->type : nullptr;
                for (uint32_t u = 0; u < used && type != nullptr; ++u)
                    type = type->category == IRTC_Array ? type->element : nullptr;
                continue;
            }
            // In Metal some system values arrive as separate arguments of the stage function
            // rather than as members of its input structure. The access to such a member of an
            // input parameter is therefore redirected to the "SysVar_" name. It applies only to
            // the first selector, where the base is still the parameter itself.
            if (m_kind == SHADER_TARGET_METAL && parameterBase && s == 0 && found != nullptr) {
                const SystemValueInfo* row = findSystemValue(found->getSemantic());
                if (row != nullptr && row->metalArgument) {
                    text = "SysVar_" + member;
                    type = found->type;
                    continue;
                }
            }
            // A member can have a different name in the stage interface than in the source. For a
            // spread structure the name joins the prefix with an underscore, so "In" and uv give
            // "In_uv", which is a parameter from the header. Only a name the interface left
            // unchanged still goes through targetName.
            const std::string linked = structure != nullptr ? memberInterfaceName(*structure, member, false) : member;
            if (isSpreadStruct(structure))
                text += "_" + linked;
            else
                text += "." + (linked == member ? targetName(m_kind, member) : linked);
            type = found != nullptr ? found->type : nullptr;
        } else if (constant.kind == IRCK_Swizzle) {
            // The selectors end at 255 or after four entries: 0, 1, 255, 255 prints ".xy" and
            // leaves a two-component vector type. A single component leaves a scalar type, so a
            // further index is not taken for a vector index.
            text += ".";
            uint32_t components = 0;
            for (uint32_t c = 0; c < 4 && constant.payload.selectors[c] != 255; ++c, ++components)
                text += "xyzw"[constant.payload.selectors[c] & 3];
            const uint32_t kind = type != nullptr ? type->basicKind : BasicFloat;
            if (registry != nullptr)
                next = components > 1 ? registry->vectorType(kind, components) : registry->basicType(kind);
            type = next;
        } else {
            text += "[" + operandText(selector) + "]";
            type = nullptr;
        }
        // A member may itself be a reference. Looking through it here lets the next selector see
        // the structure, vector or array behind it.
        type = dereferenced(type);
    }
    return text;
}

// GLSL does not widen a scalar to a vector by itself, so the constructor is written out: 1.0 bound
// for a vec3 becomes "vec3(1.0)". The other targets, and operands that are already vectors or
// matrices, keep their text.
std::string ShaderCodeEmitter::promoteScalar(const std::string& value, const IRType* operandType,
                                             const IRType* resultType) const
{
    operandType = dereferenced(operandType);
    resultType = dereferenced(resultType);
    if (!isGlsl() || !isVectorOrMatrix(resultType) || operandType == nullptr ||
        operandType->category != IRTC_Basic)
        return value;
    return typeName(resultType, GlslTypeNames) + "(" + value + ")";
}

// Metal has no C-style cast that drops components, so the smaller value is taken out of the larger
// one by name. Narrowing a four-component vector v to three gives "v.xyz", and a vector narrowed
// to a scalar gives "v.x". If either type is unknown the value stays as it is.
std::string ShaderCodeEmitter::restrictMetal(const std::string& value, const IRType* from, const IRType* to) const
{
    static const char Letters[] = "xyzw";
    from = dereferenced(from);
    to = dereferenced(to);
    if (from == nullptr || to == nullptr)
        return value;
    if (to->category == IRTC_Matrix) {
        std::string text = typeName(to, typeFlavour(m_kind)) + "(";
        // Taking fewer columns needs no suffix when their length is unchanged. Otherwise each one
        // is cut as well: a 4x4 value m narrowed to 3x3 gives
        // float3x3(m[0].xyz,m[1].xyz,m[2].xyz).
        const bool fewerComponents = from->category == IRTC_Matrix && to->columns() < from->columns();
        // A Metal matrix is a list of columns: the rows of the intermediate code name them.
        for (uint32_t column = 0; column < to->rows(); ++column) {
            if (column > 0)
                text += ",";
            text += value + "[" + std::to_string(column) + "]";
            if (fewerComponents) {
                text += ".";
                for (uint32_t c = 0; c < to->columns() && c < 4; ++c)
                    text += Letters[c];
            }
        }
        return text + ")";
    }
    if (to->category == IRTC_Vector && from->category == IRTC_Vector) {
        std::string text = value + ".";
        for (uint32_t c = 0; c < to->size && c < 4; ++c)
            text += Letters[c];
        return text;
    }
    if (to->category == IRTC_Basic) {
        if (from->category == IRTC_Vector)
            return value + ".x";
        if (from->category == IRTC_Matrix)
            return value + ".xx";
    }
    return value;
}

// Prints the signature and opens the function. It also names the registers that hold the
// parameters, so it must run before any other instruction reads them. Text is collected in head,
// but emitPackedParameterList writes straight into m_head, so head is flushed before such a call
// to keep the order. separated records whether something already stands between the parentheses
// and the next entry needs a comma.
void ShaderCodeEmitter::emitHeader(const uint32_t* instruction)
{
    const std::vector<IRParameter>& parameters = m_program.getParameters();
    const uint32_t flavour = typeFlavour(m_kind);
    const bool glsl = isGlsl();
    const bool metal = m_kind == SHADER_TARGET_METAL;
    const char* name = m_program.getName().c_str();
    std::string head = metal ? "static " : "";
    size_t first = 0;
    bool separated = false;
    // A returned value is recognised only as the first parameter. Under GLSL a returned structure
    // turns into separate "out" parameters and the function becomes void; emitReturn has nothing
    // left to return in that case.
    if (!parameters.empty() && parameters[0].name == "$rv") {
        first = 1;
        const IRStructType* structure = structOf(parameters[0].type);
        if (glsl && structure != nullptr) {
            head += "void " + std::string(name) + "(";
            m_head->append(head.c_str());
            head.clear();
            bool none = true;
            emitPackedParameterList(*structure, *m_head, "out", "Out_", none, true);
            separated = !none;
        } else {
            head += typeName(parameters[0].type, flavour) + " " + name + "(";
        }
    } else if (metal && !m_vertex) {
        // A Metal fragment function without a returned value still has to deliver colours, depth
        // and sample mask, and does so by returning the output structure.
        head += std::string("BXSC_FS_OUTPUT ") + name + "(";
    } else {
        head += std::string("void ") + name + "(";
    }
    // The destinations of INPUT are the registers of the "in" and "inout" parameters, in parameter
    // order. Pure "out" parameters have no register here, so nextInput advances separately from p.
    const uint32_t* inputs = irDestinations(instruction);
    const uint32_t inputCount = irDestinationCount(instruction);
    uint32_t nextInput = 0;
    for (size_t p = first; p < parameters.size(); ++p) {
        const IRParameter& parameter = parameters[p];
        const IRStructType* structure = structOf(parameter.type);
        if (glsl && structure != nullptr) {
            if (!head.empty()) {
                m_head->append(head.c_str());
                head.clear();
            }
            bool none = !separated;
            if (separated) {
                // The list prints its own separators only between its own entries.
                ChunkedTextBuffer list;
                // The list goes to a buffer of its own first, because only afterwards is it known
                // whether it has entries; an empty one must not leave a comma behind.
                bool listNone = true;
                emitPackedParameterList(*structure, list, "in", "In_", listNone, !m_vertex);
                if (!listNone) {
                    m_head->append(", ");
                    m_head->appendBuffer(list);
                }
            } else {
                emitPackedParameterList(*structure, *m_head, "in", "In_", none, !m_vertex);
                separated = !none;
            }
        } else {
            const char* word = metal ? ""
                               : parameter.qualifier == QualOut   ? "out"
                               : parameter.qualifier == QualInOut ? "inout"
                                                                  : "in";
            if (separated)
                head += ", ";
            head += std::string(word) + " " + typeName(parameter.type, flavour) + " " + parameter.name;
            separated = true;
        }
        // Marking the register as named keeps assignRegister from declaring a local for it: writes
        // go to the parameter directly. A GLSL stage structure gets "In", the prefix its spread
        // members share. The entry in m_inputs is what later lets accessPath recognise Metal
        // system values.
        if (parameter.qualifier != QualOut && nextInput < inputCount) {
            const uint32_t reg = inputs[nextInput++];
            if (reg < m_registers.size()) {
                m_registers[reg].text = glsl && structure != nullptr ? std::string("In") : parameter.name;
                m_registers[reg].named = true;
                m_inputs.push_back(reg);
            }
        }
        // Locals never take a parameter's name: they would hide it.
        m_usedNames.insert(parameter.name);
    }
    if (metal) {
        ChunkedTextBuffer arguments;
        emitMetalResources(m_constantBuffers, m_resources, false, arguments);
        std::string text;
        // Every printed resource brings its comma in front, which fits behind a parameter. With no
        // parameter before it, the two leading characters have to go.
        arguments.toString(text);
        // Without a parameter the list starts at the first resource.
        if (!separated && text.size() >= 2)
            text.erase(0, 2);
        head += text;
        separated = separated || !text.empty();
    }
    // These kinds deliver fragment outputs through extra "out" parameters, and only those in
    // m_usage are listed. A stage that writes colour 0 and depth gets "out float4
    // BX_COLOR_OUTPUT_0 : SV_Target0, out float BX_DEPTH_OUTPUT : SV_Depth" in HLSL. The names
    // must match those printed for the SET...OUTPUT instructions.
    if (m_kind == SHADER_TARGET_HLSL || m_kind == SHADER_TARGET_CONSOLE_HLSL || m_kind == SHADER_TARGET_NONE) {
        const bool console = m_kind == SHADER_TARGET_CONSOLE_HLSL;
        std::vector<std::string> outputs;
        for (uint32_t i = 0; i < 4; ++i)
            if (m_usage.color[i])
                outputs.push_back(console ? "out float4 BX_COLOR_OUTPUT_" + std::to_string(i) + " : S_TARGET_OUTPUT" +
                                                std::to_string(i)
                                          : "out float4 BX_COLOR_OUTPUT_" + std::to_string(i) + " : SV_Target" +
                                                std::to_string(i));
        if (m_usage.depth)
            outputs.push_back(console ? "out float BX_DEPTH_OUTPUT : S_DEPTH_OUTPUT" : "out float BX_DEPTH_OUTPUT : SV_Depth");
        if (m_usage.sampleMask)
            outputs.push_back(console ? "out unsigned int BX_SAMPLE_MASK_OUTPUT : S_COVERAGE"
                                      : "out unsigned int BX_SAMPLE_MASK_OUTPUT : SV_Coverage");
        for (const std::string& output : outputs) {
            if (separated)
                head += ", ";
            head += output;
            separated = true;
        }
    }
    // The function's own semantic follows the parameter list only in the HLSL-like kinds; the
    // syntax does not exist in GLSL or Metal.
    const auto* semantic = static_cast<const PoolString*>(m_program.getSymbolData());
    if (semantic != nullptr && !semantic->empty() && !glsl && !metal)
        head += ") : " + poolName(*semantic) + "\n{\n";
    else
        head += ") \n{\n";
    m_head->append(head.c_str());
    // The head keeps this indent to the end, because every local declaration that assignRegister
    // adds later lands below the opening brace.
    m_head->changeIndent(4);
    if (metal && !m_vertex)
        m_head->appendFormatted("BXSC_FS_OUTPUT _BXSC_FS_OUTPUT;\n");
    // Reserved for every kind, so that no local can take the name of the Metal output variable and
    // hide it.
    m_usedNames.insert("_BXSC_FS_OUTPUT");
}

// The sources of RETURN are the final values of the "out" and "inout" parameters in their order,
// "$rv" included. The copies into the parameters are printed at once, while the return statement
// is held back to the end, because nothing after it would run.
void ShaderCodeEmitter::emitReturn(const uint32_t* instruction)
{
    const std::vector<IRParameter>& parameters = m_program.getParameters();
    const uint32_t* values = irSources(instruction);
    const uint32_t valueCount = irSourceCount(instruction);
    uint32_t next = 0;
    std::string returned;
    bool hasReturn = false;
    for (const IRParameter& parameter : parameters) {
        if (parameter.qualifier != QualOut && parameter.qualifier != QualInOut)
            continue;
        if (next >= valueCount)
            break;
        // The value is consumed before any test on the parameter, so a skipped one does not shift
        // the values of those that follow.
        const std::string value = operandText(values[next++]);
        if (parameter.name == "$rv") {
            // A structure spread into out parameters under GLSL is already written.
            if (isGlsl() && structOf(parameter.type) != nullptr)
                continue;
            returned = "return " + value;
            hasReturn = true;
        } else if (value != parameter.name) {
            // A register that was named after its parameter already wrote to it, and the copy
            // would only repeat the name on both sides.
            m_body->appendFormatted("%s = %s;\n", parameter.name.c_str(), value.c_str());
        }
    }
    if (hasReturn)
        m_body->appendFormatted("%s;\n", returned.c_str());
    else if (m_kind == SHADER_TARGET_METAL && !m_vertex)
        m_body->appendFormatted("return _BXSC_FS_OUTPUT;\n");
    // Takes back the indent emitProgram gave the body and closes the brace that emitHeader opened.
    m_body->changeIndent(-4);
    m_body->appendFormatted("}\n\n");
}

// Source 0 is the called function and the other sources are its "in" and "inout" arguments. The
// destinations hold the returned value first, if there is one, then the registers of the "out" and
// "inout" arguments. Both lists are read side by side with the callee's parameters, so the order
// of the three must agree.
void ShaderCodeEmitter::emitCall(const uint32_t* instruction)
{
    const uint32_t* results = irDestinations(instruction);
    const uint32_t resultCount = irDestinationCount(instruction);
    const uint32_t* sources = irSources(instruction);
    const uint32_t sourceCount = irSourceCount(instruction);
    const TFunction* callee = nullptr;
    if (sourceCount >= 1 && isConstantOperand(sources[0]) && constantIndex(sources[0]) < m_program.getConstantCount()) {
        const IRConstant& constant = m_program.getConstant(constantIndex(sources[0]));
        const auto* symbol = constant.kind == IRCK_Symbol ? static_cast<const TSymbol*>(constant.payload.pointer)
                                                          : nullptr;
        if (symbol != nullptr && symbol->isFunction())
            callee = static_cast<const TFunction*>(symbol);
    }
    if (callee == nullptr) {
        LogManager::getInstance().printError("Error: Shader function '%s' calls no function\n",
                                             m_program.getName().c_str());
        m_failed = true;
        return;
    }
    const TShaderType& returnType = callee->getReturnType();
    // A return type that carries members counts as a value even if its basic type is void. The
    // answer shifts the other results: they start at destination 1 behind a value, and at 0
    // without one.
    const bool hasValue = returnType.word.basicType() != BasicVoid || returnType.members != nullptr;
    uint32_t nextResult = hasValue ? 1 : 0;
    uint32_t nextInput = 1;
    std::vector<std::string> arguments;
    for (size_t p = 0; p < callee->getParameterCount(); ++p) {
        uint32_t qualifier = callee->getParameter(p).type->word.qualifier();
        if (qualifier == QualOut) {
            if (nextResult >= resultCount)
                break;
            const uint32_t reg = results[nextResult++];
            // The register is only declared, as the called function fills it. Its name is what
            // goes into the argument list.
            assignRegister(reg, nullptr);
            arguments.push_back(operandText(reg));
        } else if (qualifier == QualInOut) {
            if (nextInput >= sourceCount || nextResult >= resultCount)
                break;
            const uint32_t input = sources[nextInput++];
            const uint32_t reg = results[nextResult++];
            // The call changes its argument in place, so the input is first copied to the result
            // register and that one is passed. The input register thus keeps its old value for
            // later reads. If both are the same register, no copy is needed.
            if (input != reg) {
                const std::string value = operandText(input);
                assignRegister(reg, &value);
            }
            arguments.push_back(operandText(reg));
        } else {
            if (nextInput >= sourceCount)
                break;
            arguments.push_back(operandText(sources[nextInput++]));
        }
    }
    if (m_failed)
        return;
    const std::string name = poolName(callee->getName());
    std::string call;
    uint32_t rowCount = 0;
    const BuiltinFunctionMapping* rows = builtinTable(m_kind, rowCount);
    for (uint32_t r = 0; r < rowCount; ++r) {
        // The count is part of the match, so a variant with extra arguments does not fall into the
        // wrong pattern: tex2D with two arguments becomes texture(...) under GLSL, with four it
        // prints as a call to tex2D. Rows marked vertexOnly are passed over in a fragment stage,
        // where Metal keeps its own normalize.
        if (name == rows[r].name && rows[r].argumentCount == arguments.size() && (!rows[r].vertexOnly || m_vertex)) {
            const IRType* resultType = hasValue && resultCount > 0 ? m_program.getRegisterType(results[0]) : nullptr;
            call = expandReplacement(rows[r].replacement, arguments,
                                     resultType != nullptr ? typeName(resultType, typeFlavour(m_kind)) : "");
            break;
        }
    }
    if (call.empty()) {
        call = name + "(";
        for (size_t a = 0; a < arguments.size(); ++a)
            call += (a > 0 ? ", " : "") + arguments[a];
        call += ")";
    }
    // With a value the call becomes the right side of an assignment to the first result. Otherwise
    // it stands as a statement of its own, and its effects come through the arguments.
    if (hasValue && resultCount > 0)
        assignRegister(results[0], &call);
    else
        m_body->appendFormatted("%s;\n", call.c_str());
}

// Prints one instruction that is no block. A case that is done returns; a case that lacks operands
// breaks out of the switch and ends, like an unknown opcode, in the error at the bottom. A new
// opcode must therefore return after printing.
void ShaderCodeEmitter::emitInstruction(const uint32_t* instruction)
{
    const uint32_t opcode = instruction[0];
    const uint32_t* destinations = irDestinations(instruction);
    const uint32_t destinationCount = irDestinationCount(instruction);
    const uint32_t* sources = irSources(instruction);
    const uint32_t sourceCount = irSourceCount(instruction);
    const bool glsl = isGlsl();
    const bool metal = m_kind == SHADER_TARGET_METAL;
    const uint32_t flavour = typeFlavour(m_kind);
    const uint32_t result = destinationCount > 0 ? destinations[0] : 0;
    const IRType* resultType = destinationCount > 0 ? m_program.getRegisterType(result) : nullptr;
    // A missing source yields a marker instead of a read past the instruction's words.
    auto source = [&](uint32_t i) { return i < sourceCount ? operandText(sources[i]) : std::string("<<ERROR>>"); };
    auto sourceType = [&](uint32_t i) { return i < sourceCount ? dereferenced(operandType(sources[i])) : nullptr; };
    auto anyVector = [&]() {
        for (uint32_t i = 0; i < sourceCount; ++i)
            if (isVectorOrMatrix(sourceType(i)))
                return true;
        return false;
    };
    auto assign = [&](const std::string& value) {
        if (destinationCount > 0)
            assignRegister(result, &value);
    };
    auto binary = [&](const char* op) {
        std::string text(1, '(');
        text += source(0);
        text += op;
        text += source(1);
        text += ')';
        assign(text);
    };
    // In GLSL "==" on vectors gives a single bool and "<" does not take vectors at all. The named
    // functions compare per component, so a vector comparison prints "(lessThan(a, b))" there and
    // "(a < b)" elsewhere.
    auto compare = [&](const char* function, const char* op) {
        if (glsl && anyVector())
            assign(std::string("(") + function + "(" + source(0) + ", " + source(1) + "))");
        else
            binary(op);
    };

    switch (opcode) {
    // Markers for the structure of conditions and loops. emitFunctionBody has already printed that
    // structure as braces, so they add no text.
    case NOP:
    case SCOND:
    case SLOOP:
    case RELOOP:
    case SRELOOP:
    case EXITCOND:
        return;
    // Nested blocks carry their own INPUT and RETURN: only the function's own ones print.
    case INPUT:
        if (m_depth == 1)
            emitHeader(instruction);
        return;
    case RETURN:
        if (m_depth == 1)
            emitReturn(instruction);
        return;
    // Only gives the register a text, without declaration or assignment: it stands for the global
    // itself, and writing through it must reach the global and not a copy. A plain name refers to
    // a constant-buffer member and gets the "$cb" marker that accessPath resolves.
    case GLOBALREF: {
        if (sourceCount < 1 || destinationCount < 1)
            break;
        const bool memberName = isConstantOperand(sources[0]) && constantIndex(sources[0]) < m_program.getConstantCount() &&
                                m_program.getConstant(constantIndex(sources[0])).kind == IRCK_Name;
        const std::string text = memberName ? std::string("$cb") : source(0);
        if (result < m_registers.size()) {
            m_registers[result].text = text;
            m_registers[result].named = true;
        }
        return;
    }
    case LOAD:
    case EXTRACT:
        if (sourceCount < 1 || destinationCount < 1)
            break;
        assign(accessPath(instruction, 0, sourceCount - 1));
        return;
    // Source 0 is the value, source 1 the base and the rest are selectors, hence the count minus
    // 2.
    case STORE:
        if (sourceCount < 2)
            break;
        m_body->appendFormatted("%s = %s;\n", accessPath(instruction, 1, sourceCount - 2).c_str(), source(0).c_str());
        return;
    // The result is the base value with one part replaced by source 0. If the base sits in another
    // register it is copied first, so that register stays unchanged: base v, result r and a
    // selector for the second component print "r = v;" and then "r.y = x;". If they share a
    // register, only the second line is needed.
    case INSERT: {
        if (sourceCount < 2 || destinationCount < 1)
            break;
        if (!isConstantOperand(sources[1]) && sources[1] != result) {
            const std::string base = source(1);
            assignRegister(result, &base);
            // The path then starts at the result, which holds the base's value now.
            std::vector<uint32_t> words(instruction, instruction + irInstructionLength(instruction));
            // The program's instruction is read-only, so the base is exchanged in a copy of its
            // words.
            irSources(words.data())[1] = result;
            m_body->appendFormatted("%s = %s;\n", accessPath(words.data(), 1, sourceCount - 2).c_str(),
                                    source(0).c_str());
            return;
        }
        m_body->appendFormatted("%s = %s;\n", accessPath(instruction, 1, sourceCount - 2).c_str(), source(0).c_str());
        return;
    }
    // Narrows a value to a smaller type. GLSL does it with a constructor and the HLSL-like kinds
    // with a cast, while Metal has to pick the components one by one.
    case RESTRICT: {
        const std::string type = typeName(resultType, flavour);
        if (metal)
            assign(restrictMetal(source(0), sourceType(0), resultType));
        else if (glsl)
            assign(type + "(" + source(0) + ")");
        else
            assign("(" + type + ")" + source(0));
        return;
    }
    case CONSTRUCT: {
        if (destinationCount < 1)
            break;
        std::string text;
        // The elements are joined by line breaks rather than commas because assignRegister splits
        // them again into one assignment each.
        if (resultType != nullptr && resultType->category == IRTC_Array) {
            for (uint32_t i = 0; i < sourceCount; ++i)
                text += (i > 0 ? "\n" : "") + source(i);
        } else if (metal && resultType != nullptr && resultType->category == IRTC_Matrix &&
                   sourceCount == resultType->rows() * resultType->columns()) {
            // With one scalar per component, the scalars are grouped into column vectors. Four
            // sources a to d for a 2x2 matrix give float2x2(float2(a, b), float2(c, d)). A matrix
            // built from another number of sources, such as whole vectors, takes the plain form
            // below.
            IRTypeRegistry* registry = m_program.getRegistry();
            const IRType* column = registry != nullptr ? registry->rowType(resultType) : nullptr;
            text = typeName(resultType, flavour) + "(";
            const uint32_t perColumn = resultType->columns();
            for (uint32_t c = 0; c < resultType->rows(); ++c) {
                text += (c > 0 ? ", " : "") + typeName(column, flavour) + "(";
                for (uint32_t i = 0; i < perColumn; ++i)
                    text += (i > 0 ? ", " : "") + source(c * perColumn + i);
                text += ")";
            }
            text += ")";
        } else {
            text = typeName(resultType, flavour) + "(";
            for (uint32_t i = 0; i < sourceCount; ++i)
                text += (i > 0 ? ", " : "") + source(i);
            text += ")";
        }
        assign(text);
        return;
    }
    // Makes sure the register has a name and a declaration; no assignment is printed.
    case ZEROINIT:
        if (destinationCount > 0)
            assignRegister(result, nullptr);
        return;
    case FNCALL:
        emitCall(instruction);
        return;
    case CLIP:
        m_body->appendFormatted("clip(%s);\n", source(0).c_str());
        return;
    case SETCOLOROUTPUT: {
        int32_t index = -1;
        // The index becomes part of an identifier, so its value must be known while printing, and
        // 0 to 3 are the outputs that ShaderOutputUsage can record. A constant or a register
        // written once from one is accepted.
        if (sourceCount < 2 || !constantInt(m_program, sources[0], index) || index < 0 || index > 3) {
            LogManager::getInstance().printError("Error: Colour output of '%s' needs a constant index from 0 to 3\n",
                                                 m_program.getName().c_str());
            m_failed = true;
            return;
        }
        m_body->appendFormatted(metal ? "_BXSC_FS_OUTPUT.BX_COLOR_OUTPUT_%d = %s;\n" : "BX_COLOR_OUTPUT_%d = %s;\n",
                                index, source(1).c_str());
        return;
    }
    // GLSL writes a built-in variable, Metal a member of the local output structure that
    // emitReturn returns, and the other kinds an "out" parameter from the header.
    case SETDEPTHOUTPUT:
        m_body->appendFormatted(glsl    ? "gl_FragDepth = %s;\n"
                                : metal ? "_BXSC_FS_OUTPUT.BX_DEPTH_OUTPUT = %s;\n"
                                        : "BX_DEPTH_OUTPUT = %s;\n",
                                source(0).c_str());
        return;
    case SETSAMPLEMASKOUTPUT:
        m_body->appendFormatted(glsl    ? "gl_SampleMask[0] = %s;\n"
                                : metal ? "_BXSC_FS_OUTPUT.BX_SAMPLE_MASK_OUTPUT = %s;\n"
                                        : "BX_SAMPLE_MASK_OUTPUT = %s;\n",
                                source(0).c_str());
        return;
    case MOV: {
        if (destinationCount < 1 || sourceCount < 1)
            break;
        const bool undefined = isConstantOperand(sources[0]) && constantIndex(sources[0]) < m_program.getConstantCount() &&
                               m_program.getConstant(constantIndex(sources[0])).kind == IRCK_Undefined;
        // The source has no value, yet later instructions may read the register, so it must at
        // least have a name. If it has one already, nothing is printed.
        if (undefined) {
            // Nothing to copy: the register only needs to exist.
            if (result < m_registers.size() && !m_registers[result].named)
                assignRegister(result, nullptr);
            return;
        }
        // An alias takes over the source text without the parentheses used below, so that it can
        // still serve as the start of an access path or as a texture name.
        if (isAliasType(resultType)) {
            assign(source(0));
            return;
        }
        // A copy onto itself (left by the register coalescing, or between two registers
        // standing for the same GLSL stage structure) says nothing.
        if (!isConstantOperand(sources[0]) && sources[0] == result)
            return;
        const IRStructType* structure = structOf(resultType);
        if (isSpreadStruct(structure) && result < m_registers.size()) {
            // The register has to receive its "In" or "Out" text first; only then can the
            // comparison show that both sides are the same spread structure.
            assignRegister(result, nullptr);
            if (m_registers[result].text == source(0))
                return;
        }
        assign("(" + promoteScalar(source(0), sourceType(0), resultType) + ")");
        return;
    }
    // The question must be settled before printing, since nothing is printed for it at run time.
    case ISCONST:
        LogManager::getInstance().printError("Error: isConst in '%s' was not resolved before printing\n",
                                             m_program.getName().c_str());
        m_failed = true;
        return;
    case NEGf:
    case NEGd:
    case NEGi:
        assign("(-" + source(0) + ")");
        return;
    case NOTi:
        assign("(~" + source(0) + ")");
        return;
    case NOTb:
        // GLSL's "!" takes only a single bool; not() works per component.
        if (glsl && anyVector())
            assign("(not(" + source(0) + "))");
        else
            assign("(!" + source(0) + ")");
        return;
    case ADDf: case ADDd: case ADDi: binary(" + "); return;
    case SUBf: case SUBd: case SUBi: binary(" - "); return;
    case MULf: case MULd: case MULi: binary(" * "); return;
    case DIVf: case DIVd: case DIVi: binary(" / "); return;
    case MODf: case MODd: case MODi: binary(" % "); return;
    case ANDi: binary(" & "); return;
    case ORi: binary(" | "); return;
    case XORi: binary(" ^ "); return;
    case SHLi:
    case SHRi: {
        std::string a = source(0);
        // GLSL allows a vector shifted by a scalar but not the reverse. A scalar on the left is
        // therefore widened to the type of the shift count: 1 shifted by an ivec2 s becomes
        // "(ivec2(1) << s)".
        if (glsl && anyVector() && !isVectorOrMatrix(sourceType(0)))
            a = typeName(sourceType(1), GlslTypeNames) + "(" + a + ")";
        assign("(" + a + (opcode == SHLi ? " << " : " >> ") + source(1) + ")");
        return;
    }
    case ANDb: binary(" && "); return;
    case ORb: binary(" || "); return;
    // In GLSL "^" is defined for integers only, and "^^" is the exclusive or of two bools.
    case XORb: binary(glsl ? " ^^ " : " ^ "); return;
    case CMPEQf: case CMPEQd: case CMPEQi: case CMPEQb: compare("equal", " == "); return;
    case CMPNEf: case CMPNEd: case CMPNEi: case CMPNEb: compare("notEqual", " != "); return;
    case CMPLTf: case CMPLTd: case CMPLTi: case CMPLTb: compare("lessThan", " < "); return;
    case CMPLEf: case CMPLEd: case CMPLEi: case CMPLEb: compare("lessThanEqual", " <= "); return;
    case CMPGTf: case CMPGTd: case CMPGTi: case CMPGTb: compare("greaterThan", " > "); return;
    case CMPGEf: case CMPGEd: case CMPGEi: case CMPGEb: compare("greaterThanEqual", " >= "); return;
    case MIN:
    case MAX: {
        std::string a = source(0), b = source(1);
        // GLSL has min and max for a vector with a scalar second, but not with the scalar first.
        // Widening whichever operand is a scalar covers both orders.
        if (glsl && anyVector()) {
            a = promoteScalar(a, sourceType(0), resultType);
            b = promoteScalar(b, sourceType(1), resultType);
        }
        assign(std::string("(") + (opcode == MIN ? "min(" : "max(") + a + ", " + b + "))");
        return;
    }
    case SELECT: {
        // Source 0 is the condition, source 1 the value if true and source 2 the value if false.
        const std::string a = source(0), b = source(1), c = source(2);
        if (!anyVector() && !isVectorOrMatrix(resultType)) {
            assign("(" + a + " ? " + b + " : " + c + ")");
        } else if (metal) {
            // Metal's select takes the value for false first and the condition last, so the
            // operands appear in reverse order.
            assign("(select(" + c + " , " + b + " , " + a + "))");
        } else if (!glsl) {
            assign("(" + a + " ? " + b + " : " + c + ")");
        } else if (!isVectorOrMatrix(sourceType(0))) {
            // One bool chooses between whole vectors. GLSL wants both arms of "?:" to have the
            // same type, so a scalar arm is widened.
            assign("(" + a + " ? " + promoteScalar(b, sourceType(1), resultType) + " : " +
                   promoteScalar(c, sourceType(2), resultType) + ")");
        } else {
            // With a vector of bools, mix chooses per component and returns its second argument
            // where the bool is true, which is why c comes first.
            assign("(mix(" + c + ", " + b + ", " + a + "))");
        }
        return;
    }
    default:
        // All conversions share this code by their range of opcode numbers, so their enumerators
        // must stay contiguous between CVTF2D and CVTB2D, with nothing else among them.
        if (opcode >= CVTF2D && opcode <= CVTB2D) {
            const std::string type = typeName(resultType, flavour);
            if (glsl)
                assign("(" + type + "(" + source(0) + "))");
            else
                assign("((" + type + ")" + source(0) + ")");
            return;
        }
        break;
    }
    // Reached by unknown opcodes and by the cases above that found too few operands. Setting
    // m_failed makes emitFunctionBody stop before the next instruction and emitProgram return
    // false.
    const char* name = opcodeName(opcode);
    LogManager::getInstance().printError("Error: Cannot print %s in shader function '%s'\n",
                                         name != nullptr ? name : "an unknown opcode", m_program.getName().c_str());
    m_failed = true;
}
