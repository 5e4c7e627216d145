/*
 * Writes the IR as text for dumps, and constants as target text. IRProgram::dump prints its
 * sections in order, each section its header, register sets and instructions, and the operands go
 * through formatOperand and formatConstant. formatConstantValue is the separate route for target
 * text, with exact floats and quoted names. The formatting functions append to a caller's string
 * or sink, so existing text is kept.
 */
#include "base/shader/ir/IRPrinter.h"

#include "base/shader/frontend/SymbolTable.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRTargetText.h"
#include "base/string/ChunkedTextBuffer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

using namespace IROp;

namespace
{
// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the pattern.
void appendFormat(std::string& out, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
void appendFormat(std::string& out, const char* pattern, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, pattern);
    const int length = std::vsnprintf(buffer, sizeof(buffer), pattern, args);
    va_end(args);
    if (length <= 0)
        return;
    if (static_cast<size_t>(length) < sizeof(buffer)) {
        out.append(buffer, static_cast<size_t>(length));
        return;
    }
    // "%f" of a huge float needs more than the small buffer.
    const size_t start = out.size();
    // One extra character makes room for the terminating null that vsnprintf writes, and the last
    // resize cuts it off. "#%f" of the double 1e100 needs 109 characters, so the string grows by
    // 110 and shrinks by one. The argument list was used up by the first call and has to be
    // started again.
    out.resize(start + static_cast<size_t>(length) + 1);
    va_start(args, pattern);
    std::vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, pattern, args);
    va_end(args);
    out.resize(start + static_cast<size_t>(length));
}

void appendSelectors(const IRValue& constant, std::string& out)
{
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t selector = constant.payload.selectors[i];
        // 255 has its high bit set too, so the end mark must be tested first, or it would print as
        // _33.
        if (selector == 255)
            break;
        // With the high bit set, bits 2-3 and 0-1 are two digits: 0x86 gives _12. Without it the
        // low two bits pick a letter: 1 gives y.
        if ((selector & 0x80) != 0) {
            out += '_';
            out += static_cast<char>('0' + ((selector >> 2) & 3));
            out += static_cast<char>('0' + (selector & 3));
        } else {
            out += "xyzw"[selector & 3];
        }
    }
}

void appendSymbolName(const IRValue& constant, std::string& out)
{
    const TSymbol* symbol = static_cast<const TSymbol*>(constant.payload.pointer);
    if (symbol != nullptr)
        out.append(symbol->getName().data(), symbol->getName().size());
}

template <typename T>
void appendShortest(T value, std::string& out)
{
    // to_chars would write the words nan and inf for these values. The brackets keep the division
    // whole inside a larger expression.
    if (std::isnan(value)) {
        out += "(0.0/0.0)";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "(-1.0/0.0)" : "(1.0/0.0)";
        return;
    }
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out += text;
    // 2.0 comes back from to_chars as "2" and would read as an integer, so it becomes "2.0"; 1e+20
    // already has its exponent and stays.
    if (text.find('.') == std::string_view::npos && text.find('e') == std::string_view::npos)
        out += ".0";
}

const char* sectionKindName(uint32_t kind)
{
    switch (kind) {
    case IRS_SEQUENCE:
        return "IRS_SEQUENCE";
    case IRS_LOOP:
        return "IRS_LOOP";
    case IRS_COND:
        return "IRS_COND";
    default:
        return "?";
    }
}

const char* formStateName(uint32_t state)
{
    // Indexed by the state's value, so the order must follow the IRFS_ enumeration.
    constexpr const char* Names[] = {
        "IRFS_ArbitraryAssemblerCodeNoElision", "IRFS_AssemblerCodeNoEarlyReturn",
        "IRFS_AssemblerCodeNormalized",         "IRFS_AssemblerCodeHssa",
        "IRFS_AssemblerCodeColoured",
    };
    return state < std::size(Names) ? Names[state] : "?";
}
} // namespace

void formatConstant(const IRValue& constant, std::string& out)
{
    switch (constant.kind) {
    case IRCK_Undefined:
        out += "--";
        break;
    case IRCK_Float:
        appendFormat(out, "#%ff", static_cast<double>(constant.payload.f));
        break;
    case IRCK_Double:
        appendFormat(out, "#%f", constant.payload.d);
        break;
    case IRCK_Int:
        appendFormat(out, "#%d", constant.payload.i);
        break;
    case IRCK_Bool:
        out += constant.payload.b != 0 ? "#true" : "#false";
        break;
    case IRCK_Symbol:
        appendSymbolName(constant, out);
        break;
    case IRCK_Section:
        // The number is the section's current place in the program, so the same section can print
        // differently after others are deleted.
        if (constant.payload.pointer == nullptr)
            out += "NULL";
        else
            appendFormat(out, "SECTION%u", static_cast<const IRSection*>(constant.payload.pointer)->number);
        break;
    case IRCK_Name:
        if (constant.payload.text != nullptr)
            out += constant.payload.text;
        break;
    case IRCK_Swizzle:
        out += "#<";
        appendSelectors(constant, out);
        out += ">";
        break;
    default:
        break;
    }
}

// Unlike the debug form, a name is put in quotes, even a null one, and a section prints nothing.
void formatConstantValue(const IRValue& constant, std::string& out)
{
    switch (constant.kind) {
    case IRCK_Undefined:
        out += "void";
        break;
    case IRCK_Float:
        appendShortest(constant.payload.f, out);
        break;
    case IRCK_Double:
        appendShortest(constant.payload.d, out);
        break;
    case IRCK_Int:
        appendFormat(out, "%d", constant.payload.i);
        break;
    case IRCK_Bool:
        out += constant.payload.b != 0 ? "true" : "false";
        break;
    case IRCK_Symbol:
        appendSymbolName(constant, out);
        break;
    case IRCK_Name:
        out += '"';
        if (constant.payload.text != nullptr)
            out += constant.payload.text;
        out += '"';
        break;
    case IRCK_Swizzle:
        appendSelectors(constant, out);
        break;
    default:
        break;
    }
}

void IRInstructionList::formatOperand(uint32_t operand, std::string& out, const IRValue* registerValues) const
{
    if (isConstantOperand(operand)) {
        const uint32_t index = constantIndex(operand);
        // A bad index prints as "#?7" rather than reading past the constant table, so damaged code
        // can still be dumped.
        if (index >= m_owner->getConstantCount()) {
            appendFormat(out, "#?%u", index);
            return;
        }
        const IRConstant& constant = m_owner->getConstant(index);
        formatConstant(constant, out);
        if (constant.type != nullptr && constant.type->category != IRTC_Basic) {
            out += '(';
            out += typeName(constant.type, 0);
            out += ')';
        }
        return;
    }
    const IRType* type = m_owner->getRegisterType(operand);
    const std::string name = type != nullptr ? typeName(type, 0) : std::string("<NULL TYPE>");
    // A named register prints as R5{bool $pred}, an unnamed one as R5(bool).
    appendFormat(out, "R%u", operand);
    const char* registerName = m_owner->getRegisters().getName(operand);
    out += registerName != nullptr ? '{' : '(';
    out += name;
    if (registerName != nullptr) {
        out += ' ';
        out += registerName;
    }
    out += registerName != nullptr ? '}' : ')';
    // registerValues is indexed by register number without a check, so it must cover each register
    // the instruction reads.
    if (registerValues != nullptr) {
        out += "[";
        formatConstant(registerValues[operand], out);
        out += "]";
    }
}

void IRInstructionList::printInstruction(const uint32_t* instruction, std::string& out,
                                         const IRValue* registerValues) const
{
    const uint32_t opcode = instruction[0];
    const size_t start = out.size();
    if (opcode < IROpcodeCount)
        out += opcodeName(opcode);
    else
        appendFormat(out, "?%8.8X?", opcode);
    // The width is measured from start, not from the beginning of out, which may hold earlier
    // text. ADDf gets eight spaces; SETCOLOROUTPUT, at fourteen characters, gets none.
    if (out.size() - start < 12)
        out.append(12 - (out.size() - start), ' ');

    const uint32_t destinations = irDestinationCount(instruction);
    const uint32_t sources = irSourceCount(instruction);
    if (destinations == 1) {
        formatOperand(instruction[2], out, nullptr);
    } else {
        out += "(";
        for (uint32_t d = 0; d < destinations; ++d) {
            if (d > 0)
                out += ",";
            formatOperand(instruction[2 + d], out, nullptr);
        }
        out += ")";
    }
    const uint32_t* sourceWords = irSources(instruction);
    // A COND with two destinations has gaps before sources 0, 3 and 5, a LOOP with two before 0, 2
    // and 4: the carried values come in two groups, the first as long as the destination list.
    for (uint32_t s = 0; s < sources; ++s) {
        out += ",";
        // The condition, the sections and the carried values stand apart in COND and LOOP.
        if ((opcode == COND && (s == 0 || s == 3 || s == destinations + 3)) ||
            (opcode == LOOP && (s == 0 || s == 2 || s == destinations + 2)))
            out += " ";
        formatOperand(sourceWords[s], out, registerValues);
    }
}

void IRInstructionList::printInstructions(ChunkedTextBuffer& sink, const char* prefix) const
{
    std::string text;
    for (const uint32_t* instruction : m_instructions) {
        text.clear();
        printInstruction(instruction, text, nullptr);
        sink.appendFormatted("%s%s\n", prefix, text.c_str());
    }
}

void IRSection::print(ChunkedTextBuffer& sink) const
{
    sink.appendFormatted("SECTION%u [%s]", number, sectionKindName(kind));
    // The count ends its own line, so any predicates then start the next one.
    if (loopCount != 0 && loopCount != IRUnknownLoopCount)
        sink.appendFormatted(" LOOPCOUNT %u\n", loopCount);
    if (!predicates.empty()) {
        std::string text = " P=";
        for (size_t i = 0; i < predicates.size(); ++i) {
            if (i > 0)
                text += " & ";
            if (predicates[i].negated)
                text += "!";
            formatOperand(predicates[i].operand, text, nullptr);
        }
        sink.appendFormatted("%s", text.c_str());
    }
    sink.appendFormatted("\n");
    const std::vector<bool>* sets[2] = {&reads, &writes};
    const char* labels[2] = {"READS:", "WRITES:"};
    for (int which = 0; which < 2; ++which) {
        const std::vector<bool>& bits = *sets[which];
        // An empty set is skipped, while a set with no bit on still prints its bare label.
        if (bits.empty())
            continue;
        std::string text = labels[which];
        bool first = true;
        for (uint32_t r = 0; r < bits.size(); ++r) {
            if (!bits[r])
                continue;
            text += first ? " " : ",";
            first = false;
            formatOperand(r, text, nullptr);
        }
        sink.appendFormatted("%s\n", text.c_str());
    }
    printInstructions(sink, "    ");
    sink.appendFormatted("\n");
}

void IRProgram::dump(ChunkedTextBuffer& sink) const
{
    sink.appendFormatted("%s (%s)\n\n", m_name.c_str(), m_fullName.c_str());
    sink.appendFormatted("Assembly type : %s\n", formStateName(formState));
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->print(sink);
}
