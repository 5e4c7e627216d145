#include "base/shader/ir/IRProgram.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace IROp;

#ifdef BRAXEN_IR_PASS_CHECKS
namespace
{
[[noreturn]] void fail(const char* passName, const IRSection& section, const std::string& what)
{
    LogManager::getInstance().printError("IR check failed after %s in SECTION%u: %s\n", passName, section.number,
                                         what.c_str());
    // The log may have no sink yet; the abort must still say why.
    std::fprintf(stderr, "IR check failed after %s in SECTION%u: %s\n", passName, section.number, what.c_str());
    std::abort();
}

bool ownsSection(const IRProgram& program, const void* section)
{
    for (const std::unique_ptr<IRSection>& owned : program.getSections())
        if (owned.get() == section)
            return true;
    return false;
}
} // namespace

bool irPassChecksEnabled()
{
    return true;
}

void IRSection::checkPass(const char* passName) const
{
    const IRProgram& program = *m_owner;
    const NamedSlotTable& registers = program.getRegisters();
    const bool hssa = program.formState == IRFS_AssemblerCodeHssa;
    // Every section is checked after every pass: the registers defined so far are marks of
    // this walk in an array kept from walk to walk, not an array of every register per
    // section, and an instruction is printed only for a failure.
    thread_local std::vector<uint32_t> defined;
    thread_local uint32_t walk = 0;
    if (++walk == 0) {
        std::fill(defined.begin(), defined.end(), 0);
        walk = 1;
    }
    if (defined.size() < registers.getSlotCount())
        defined.resize(registers.getSlotCount(), 0);
    for (uint32_t i = 0; i < size(); ++i) {
        const uint32_t* instruction = m_instructions[i];
        auto text = [&] {
            std::string printed;
            if (instruction[0] < IROpcodeCount)
                printInstruction(instruction, printed, nullptr);
            return printed;
        };
        if (!matchesSignature(instruction, irInstructionLength(instruction)))
            fail(passName, *this, "operands do not match the signature: " + text());
        const uint32_t operands = irDestinationCount(instruction) + irSourceCount(instruction);
        for (uint32_t k = 0; k < operands; ++k) {
            const uint32_t word = instruction[2 + k];
            if (isConstantOperand(word)) {
                if (constantIndex(word) >= program.getConstantCount())
                    fail(passName, *this, "constant outside the table: " + text());
                const IRConstant& constant = program.getConstant(constantIndex(word));
                if (constant.kind == IRCK_Section && constant.payload.pointer != nullptr &&
                    !ownsSection(program, constant.payload.pointer))
                    fail(passName, *this, "section of another program: " + text());
            } else if (!registers.isUsed(word)) {
                fail(passName, *this, "register without a slot: R" + std::to_string(word));
            }
        }
        // Once early exits are gone a section is left only at its end.
        const uint32_t opcode = instruction[0];
        if (program.formState >= IRFS_AssemblerCodeNoEarlyReturn && i + 1 < size() &&
            (opcode == EXITCOND || opcode == RETURN || opcode == SRELOOP || opcode == RELOOP))
            fail(passName, *this, "exit before the end of the section: " + text());
        if (!hssa)
            continue;
        // Closed sections: every value read was defined before in this section.
        const uint32_t* sources = irSources(instruction);
        for (uint32_t s = 0; s < irSourceCount(instruction); ++s)
            if (!isConstantOperand(sources[s]) && defined[sources[s]] != walk)
                fail(passName, *this, "R" + std::to_string(sources[s]) + " read before its definition: " + text());
        const uint32_t* destinations = irDestinations(instruction);
        for (uint32_t d = 0; d < irDestinationCount(instruction); ++d)
            if (!isConstantOperand(destinations[d]))
                defined[destinations[d]] = walk;
    }
    if (!hssa)
        return;
    if (kind != IRS_SEQUENCE) {
        const uint32_t exit = kind == IRS_LOOP ? RELOOP : EXITCOND;
        if (size() < 2 || m_instructions.front()[0] != INPUT || m_instructions.back()[0] != exit)
            fail(passName, *this, "section is not closed by its header and exit");
    }
    // Single definitions over the whole program, with its entry section, which every pass
    // checks (with each section this made a pass over n sections cost n times the program).
    if (program.getSections().empty() || program.getSections().front().get() != this)
        return;
    std::vector<uint32_t> definitions(registers.getSlotCount(), 0);
    for (const std::unique_ptr<IRSection>& section : program.getSections())
        for (const uint32_t* instruction : section->getInstructions()) {
            const uint32_t* destinations = irDestinations(instruction);
            for (uint32_t d = 0; d < irDestinationCount(instruction); ++d)
                if (!isConstantOperand(destinations[d]) && ++definitions[destinations[d]] > 1)
                    fail(passName, *this, "R" + std::to_string(destinations[d]) + " is defined twice");
        }
}
#else
bool irPassChecksEnabled()
{
    return false;
}

void IRSection::checkPass(const char* passName) const
{
    (void)passName;
}
#endif
