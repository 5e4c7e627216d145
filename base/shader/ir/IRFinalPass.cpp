#include "base/shader/ir/IRProgram.h"

#include <algorithm>

using namespace IROp;

namespace
{
bool isRegister(uint32_t word)
{
    return !isConstantOperand(word);
}

// Every operand equal to `from` becomes `to`, from the index on; a register target shares
// the slot first.
void replaceOperand(IRInstructionList& list, uint32_t from, uint32_t to, uint32_t fromIndex)
{
    if (from == to)
        return;
    if (isRegister(from) && isRegister(to)) {
        list.replaceRegister(from, to, fromIndex);
        return;
    }
    for (uint32_t i = fromIndex; i < list.size(); ++i) {
        uint32_t* instruction = list.at(i);
        const uint32_t operands = irDestinationCount(instruction) + irSourceCount(instruction);
        for (uint32_t k = 0; k < operands; ++k)
            if (instruction[2 + k] == from)
                instruction[2 + k] = to;
    }
}

const IRType* operandType(const IRProgram& program, uint32_t word)
{
    return isRegister(word) ? program.getRegisterType(word) : program.getConstantType(constantIndex(word));
}

// Rewrites the instruction in place to the given counts, keeping the first operands of
// each side (the array only shrinks).
void shrink(uint32_t* instruction, uint32_t destinations, uint32_t sources)
{
    const uint32_t oldDestinations = irDestinationCount(instruction);
    uint32_t* from = instruction + 2 + oldDestinations;
    for (uint32_t s = 0; s < sources; ++s)
        instruction[2 + destinations + s] = from[s];
    instruction[1] = (destinations << 16) | sources;
}

void insertMove(IRInstructionList& list, uint32_t position, uint32_t destination, uint32_t source)
{
    list.emitAt(position, MOV, destination, source);
}
} // namespace

// Per-register state of the section being coalesced; an entry belongs to the walk whose
// number it carries, so nothing is cleared or sized per section.
struct CoalesceScratch
{
    static constexpr uint32_t NoRead = 0xFFFFFFFFu;
    std::vector<uint32_t> walkOf;
    std::vector<uint32_t> lastRead;
    std::vector<uint32_t> renamed;
    uint32_t walk = 0;

    void touch(uint32_t reg)
    {
        if (reg >= walkOf.size()) {
            const size_t size = std::max<size_t>(static_cast<size_t>(reg) + 1, walkOf.size() * 2);
            walkOf.resize(size, 0);
            lastRead.resize(size, NoRead);
            renamed.resize(size, 0);
        }
        if (walkOf[reg] != walk) {
            walkOf[reg] = walk;
            lastRead[reg] = NoRead;
            renamed[reg] = reg;
        }
    }
};

void IRSection::coalesceRegisters()
{
    CoalesceScratch scratch;
    coalesceRegisters(scratch);
}

void IRSection::coalesceRegisters(CoalesceScratch& scratch)
{
    // The rule reads "no later instruction reads it" and "replace it from here on". Both are
    // answered without rescanning the list: the last read of every register is known up
    // front, and a replacement is a rename applied to each instruction as the walk reaches
    // it (a register merged into another hands its last read over).
    IRProgram& program = *m_owner;
    NamedSlotTable& registers = program.getRegisters();
    ++scratch.walk;
    std::vector<uint32_t>& lastRead = scratch.lastRead;
    std::vector<uint32_t>& renamed = scratch.renamed;
    constexpr uint32_t NoRead = CoalesceScratch::NoRead;
    for (uint32_t i = 0; i < size(); ++i) {
        const uint32_t* instruction = m_instructions[i];
        const uint32_t* sources = irSources(instruction);
        for (uint32_t s = 0; s < irSourceCount(instruction); ++s)
            if (isRegister(sources[s])) {
                scratch.touch(sources[s]);
                lastRead[sources[s]] = i;
            }
    }
    auto find = [&](uint32_t reg) {
        scratch.touch(reg);
        uint32_t root = reg;
        while (renamed[root] != root) {
            root = renamed[root];
            scratch.touch(root);
        }
        while (renamed[reg] != root) {
            const uint32_t next = renamed[reg];
            renamed[reg] = root;
            reg = next;
        }
        return root;
    };
    auto readAfter = [&](uint32_t reg, uint32_t at) {
        scratch.touch(reg);
        return lastRead[reg] != NoRead && lastRead[reg] > at;
    };
    // From here on `from` reads as `to`.
    auto rename = [&](uint32_t from, uint32_t to) {
        registers.shareSlot(from, to);
        scratch.touch(from);
        scratch.touch(to);
        renamed[from] = to;
        if (lastRead[from] != NoRead)
            lastRead[to] = lastRead[to] != NoRead ? std::max(lastRead[to], lastRead[from]) : lastRead[from];
    };
    auto applyRenames = [&](uint32_t* instruction) {
        const uint32_t operands = irDestinationCount(instruction) + irSourceCount(instruction);
        for (uint32_t k = 0; k < operands; ++k)
            if (isRegister(instruction[2 + k]))
                instruction[2 + k] = find(instruction[2 + k]);
    };

    IRInstructionList built(&program);
    std::vector<uint32_t*> original;
    original.swap(m_instructions);
    for (uint32_t i = 0; i < original.size(); ++i) {
        uint32_t* instruction = original[i];
        applyRenames(instruction);
        const uint32_t opcode = instruction[0];
        const uint32_t destinations = irDestinationCount(instruction);
        const uint32_t sources = irSourceCount(instruction);
        if (opcode == INSERT && destinations >= 1 && sources >= 2) {
            const uint32_t c = irDestinations(instruction)[0];
            const uint32_t d = irSources(instruction)[1];
            if (isRegister(c) && c != d) {
                if (!isRegister(d) || readAfter(d, i)) {
                    // The base lives on: the INSERT works on a copy.
                    insertMove(built, IRAppend, c, d);
                    irSources(instruction)[1] = c;
                } else {
                    rename(c, d);
                    applyRenames(instruction);
                }
            }
        } else if (opcode >= MOV && opcode < IROpcodeCount && destinations == 1 && sources >= 1) {
            const uint32_t c = irDestinations(instruction)[0];
            if (isRegister(c)) {
                const IRType* type = program.getRegisterType(c);
                for (uint32_t s = 0; s < 2 && s < sources; ++s) {
                    const uint32_t d = irSources(instruction)[s];
                    if (isRegister(d) && d != c && program.getRegisterType(d) == type && !readAfter(d, i)) {
                        // The result goes into the register of the source that dies here.
                        rename(c, d);
                        applyRenames(instruction);
                        break;
                    }
                }
            }
        } else if ((opcode == COND || opcode == LOOP) && destinations > 0) {
            const uint32_t first = opcode == COND ? 3 : 2;
            for (uint32_t n = 0; n < destinations && sources >= first + destinations; ++n) {
                uint32_t* out = irDestinations(instruction);
                uint32_t* in = irSources(instruction);
                const uint32_t v = in[first + n];
                if (!isRegister(out[n]))
                    out[n] = program.addRegister(operandType(program, v), nullptr);
                const uint32_t target = out[n];
                bool usedElsewhere = !isRegister(v) || readAfter(v, i);
                for (uint32_t s = 0; s < sources && !usedElsewhere; ++s)
                    usedElsewhere = in[s] == v && s != first + n && s != 0;
                if (usedElsewhere) {
                    insertMove(built, IRAppend, target, v);
                    if (isRegister(v))
                        registers.shareSlot(v, target);
                    in[first + n] = target;
                } else {
                    rename(target, v);
                    applyRenames(instruction);
                }
            }
        }
        built.pushInstruction(instruction);
    }
    swapInstructions(built);
}

void IRSection::resolveSectionValues()
{
    IRProgram& program = *m_owner;
    NamedSlotTable& registers = program.getRegisters();
    const IRType* boolType = program.getRegistry() != nullptr ? program.getRegistry()->basicType(IRCK_Bool) : nullptr;
    for (uint32_t i = 0; i < size(); ++i) {
        const uint32_t opcode = m_instructions[i][0];
        if (opcode != COND && opcode != LOOP)
            continue;
        const uint32_t first = opcode == COND ? 3 : 2;
        if (irSourceCount(m_instructions[i]) < first)
            continue;
        IRSection* run[2] = {sectionOperand(irSources(m_instructions[i])[1]),
                             opcode == COND ? sectionOperand(irSources(m_instructions[i])[2]) : nullptr};
        for (IRSection* body : run) {
            if (body == nullptr || body == this || body->size() == 0)
                continue;
            const uint32_t exitCode = opcode == LOOP ? RELOOP : EXITCOND;
            if (body->m_instructions.front()[0] != INPUT || body->m_instructions.back()[0] != exitCode)
                continue;
            const uint32_t exitValues = opcode == LOOP ? 1 : 0;
            if (opcode == LOOP && irSourceCount(body->m_instructions.back()) >= 1) {
                // One register tested at entry and at every re-entry. When the condition is
                // also read as a value, a register of its own keeps that value intact.
                uint32_t* loop = m_instructions[i];
                uint32_t* exit = body->m_instructions.back();
                const uint32_t f = irSources(loop)[0];
                const uint32_t g = irSources(exit)[0];
                const bool fShared = isRegister(f) && (countSourceUses(f, 0) > 1 || body->countSourceUses(f, 0) > 0 ||
                                                       countDestinationUses(f, 0) == 0);
                const bool gShared = isRegister(g) && (body->countSourceUses(g, 0) > 1 || countSourceUses(g, 0) > 0);
                if (isRegister(f) && !fShared) {
                    insertMove(*body, body->size() - 1, f, g);
                    irSources(body->m_instructions.back())[0] = f;
                } else if (!isRegister(f) && isRegister(g) && !gShared) {
                    insertMove(*this, i, g, f);
                    ++i;
                    irSources(m_instructions[i])[0] = g;
                } else if (isRegister(f) || isRegister(g)) {
                    const uint32_t t = program.addRegister(boolType, nullptr);
                    insertMove(*this, i, t, f);
                    ++i;
                    irSources(m_instructions[i])[0] = t;
                    insertMove(*body, body->size() - 1, t, g);
                    irSources(body->m_instructions.back())[0] = t;
                }
            }
            const uint32_t* construct = m_instructions[i];
            const uint32_t carried = irDestinationCount(construct);
            const uint32_t headerCount = irDestinationCount(body->m_instructions.front());
            const uint32_t exitCount = irSourceCount(body->m_instructions.back()) - exitValues;
            for (uint32_t k = 0; k < carried && k < exitCount; ++k) {
                const uint32_t r = irDestinations(m_instructions[i])[k];
                if (k < headerCount) {
                    uint32_t& h = irDestinations(body->m_instructions.front())[k];
                    if (!isRegister(h))
                        h = r;
                    else
                        replaceOperand(*body, h, r, 0);
                }
                const uint32_t out = irSources(body->m_instructions.back())[exitValues + k];
                if (out != r) {
                    insertMove(*body, body->size() - 1, r, out);
                    if (isRegister(out))
                        registers.shareSlot(out, r);
                    irSources(body->m_instructions.back())[exitValues + k] = r;
                }
            }
            const uint32_t values = irSourceCount(m_instructions[i]) - first;
            for (uint32_t k = carried; k < headerCount && k < values; ++k) {
                const uint32_t v = irSources(m_instructions[i])[first + k];
                uint32_t& h = irDestinations(body->m_instructions.front())[k];
                if (!isRegister(h)) {
                    h = v;
                } else if (body->countDestinationUses(h, 1) > 0) {
                    // Coalescing made it a working register: it starts each run as a copy.
                    const uint32_t old = h;
                    h = v;
                    insertMove(*body, 1, old, v);
                    if (isRegister(v))
                        registers.shareSlot(old, v);
                } else {
                    replaceOperand(*body, h, v, 0);
                }
            }
            body->resolveSectionValues();
            shrink(body->m_instructions.front(), 0, 0);
            shrink(body->m_instructions.back(), 0, exitValues);
        }
        shrink(m_instructions[i], 0, opcode == COND ? 3 : 2);
    }
}

void IRProgram::finalPass()
{
    if (formState == IRFS_AssemblerCodeColoured)
        return;
    if (formState != IRFS_AssemblerCodeHssa)
        optimize(true);
    if (formState != IRFS_AssemblerCodeHssa)
        return;
    CoalesceScratch scratch;
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->coalesceRegisters(scratch);
    if (!m_sections.empty())
        m_sections.front()->resolveSectionValues();
    std::vector<uint32_t> map(m_registers.getSlotCount(), IRAppend);
    NamedSlotTable renumbered;
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->remapRegisters(map, m_registers, renumbered);
    m_registers = std::move(renumbered);
    formState = IRFS_AssemblerCodeColoured;
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->checkPass("finalPass");
}
