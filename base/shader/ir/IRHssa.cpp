#include "base/shader/ir/IRProgram.h"

#include <algorithm>

using namespace IROp;

namespace
{
// Per-register marks of the section being walked: a mark equal to the walk's number means
// "in the set", so no set is cleared or sized per section.
struct RegisterMarks
{
    std::vector<uint32_t> read;
    std::vector<uint32_t> written;
    uint32_t walk = 0;

    void fit(uint32_t reg)
    {
        if (reg >= read.size()) {
            read.resize(static_cast<size_t>(reg) + 1, 0);
            written.resize(static_cast<size_t>(reg) + 1, 0);
        }
    }
};

// The sections a COND (both branches) or LOOP (body) runs, in operand order.
void runSections(const IRSection& section, const uint32_t* instruction, IRSection* out[2])
{
    out[0] = out[1] = nullptr;
    const uint32_t opcode = instruction[0];
    const uint32_t* sources = irSources(instruction);
    if (opcode == COND && irSourceCount(instruction) >= 3) {
        out[0] = section.sectionOperand(sources[1]);
        out[1] = section.sectionOperand(sources[2]);
    } else if (opcode == LOOP && irSourceCount(instruction) >= 2) {
        out[0] = section.sectionOperand(sources[1]);
    }
    for (int k = 0; k < 2; ++k)
        if (out[k] == &section)
            out[k] = nullptr;
}

void computeSets(IRSection& section, RegisterMarks& marks)
{
    // The sections run from here first: their sets do not depend on this one's.
    for (const uint32_t* instruction : section.getInstructions()) {
        IRSection* inner[2];
        runSections(section, instruction, inner);
        for (IRSection* s : inner)
            if (s != nullptr)
                computeSets(*s, marks);
    }
    const uint32_t walk = ++marks.walk;
    std::vector<uint32_t>& reads = section.readList;
    std::vector<uint32_t>& writes = section.writeList;
    reads.clear();
    writes.clear();
    auto addRead = [&](uint32_t reg) {
        marks.fit(reg);
        if (marks.read[reg] != walk) {
            marks.read[reg] = walk;
            reads.push_back(reg);
        }
    };
    auto addWrite = [&](uint32_t reg) {
        marks.fit(reg);
        if (marks.written[reg] != walk) {
            marks.written[reg] = walk;
            writes.push_back(reg);
        }
    };
    for (const uint32_t* instruction : section.getInstructions()) {
        const uint32_t* sources = irSources(instruction);
        for (uint32_t s = 0; s < irSourceCount(instruction); ++s) {
            const uint32_t word = sources[s];
            if (isConstantOperand(word))
                continue;
            marks.fit(word);
            if (marks.written[word] != walk)
                addRead(word);
        }
        const uint32_t* destinations = irDestinations(instruction);
        for (uint32_t d = 0; d < irDestinationCount(instruction); ++d)
            if (!isConstantOperand(destinations[d]))
                addWrite(destinations[d]);
        // A register written only on one path keeps its old value on the other, so the
        // old value counts as read.
        IRSection* inner[2];
        runSections(section, instruction, inner);
        for (IRSection* s : inner) {
            if (s == nullptr)
                continue;
            for (uint32_t reg : s->readList)
                addRead(reg);
            for (uint32_t reg : s->writeList) {
                addRead(reg);
                addWrite(reg);
            }
        }
    }
    std::sort(reads.begin(), reads.end());
    std::sort(writes.begin(), writes.end());
}

// Sorted a | b, and a without b.
std::vector<uint32_t> unite(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    std::vector<uint32_t> out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

std::vector<uint32_t> without(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    std::vector<uint32_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

void emitInput(IRSection& section, const std::vector<uint32_t>& first, const std::vector<uint32_t>& second)
{
    std::vector<uint32_t> words = {INPUT, static_cast<uint32_t>((first.size() + second.size()) << 16)};
    words.insert(words.end(), first.begin(), first.end());
    words.insert(words.end(), second.begin(), second.end());
    section.insertInstruction(words.data(), static_cast<uint32_t>(words.size()), 0);
}

uint32_t* lastOf(IRSection& section, uint32_t opcode)
{
    return section.size() > 0 && section.at(section.size() - 1)[0] == opcode ? section.at(section.size() - 1) : nullptr;
}

struct CompactMaps
{
    std::vector<uint32_t> value;
    std::vector<uint32_t> owner;
    uint32_t walk = 0;
};

void compactSection(IRSection& section, const NamedSlotTable& source, NamedSlotTable& target, CompactMaps& maps)
{
    IRProgram& program = *section.getOwner();
    const uint32_t walk = ++maps.walk;
    const uint32_t undefined = program.undefinedConstant();
    auto mapped = [&](uint32_t reg) -> uint32_t {
        return reg < maps.owner.size() && maps.owner[reg] == walk ? maps.value[reg] : IRAppend;
    };
    for (uint32_t* instruction : section.getInstructions()) {
        const uint32_t opcode = instruction[0];
        IRSection* inner[2];
        runSections(section, instruction, inner);
        const uint32_t firstValue = opcode == COND ? 3 : opcode == LOOP ? 2 : 0xFFFFFFFFu;
        uint32_t* sources = irSources(instruction);
        for (uint32_t s = 0; s < irSourceCount(instruction); ++s) {
            const uint32_t word = sources[s];
            if (isConstantOperand(word))
                continue;
            const uint32_t to = mapped(word);
            if (to != IRAppend) {
                sources[s] = to;
                continue;
            }
            sources[s] = undefined;
            // The section must not define a register from a value that does not exist.
            if (s >= firstValue)
                for (IRSection* s2 : inner) {
                    if (s2 == nullptr || s2->size() == 0 || s2->at(0)[0] != INPUT)
                        continue;
                    uint32_t* header = s2->at(0);
                    if (s - firstValue < irDestinationCount(header))
                        irDestinations(header)[s - firstValue] = undefined;
                }
        }
        uint32_t* destinations = irDestinations(instruction);
        for (uint32_t d = 0; d < irDestinationCount(instruction); ++d) {
            const uint32_t word = destinations[d];
            if (isConstantOperand(word))
                continue;
            const uint32_t fresh = target.add(source.getValue(word), source.getName(word));
            if (word >= maps.owner.size()) {
                maps.owner.resize(static_cast<size_t>(word) + 1, 0);
                maps.value.resize(static_cast<size_t>(word) + 1, 0);
            }
            maps.owner[word] = walk;
            maps.value[word] = fresh;
            destinations[d] = fresh;
        }
    }
    for (const uint32_t* instruction : section.getInstructions()) {
        IRSection* inner[2];
        runSections(section, instruction, inner);
        for (IRSection* s : inner)
            if (s != nullptr)
                compactSection(*s, source, target, maps);
    }
}
} // namespace

void IRSection::computeReadsWrites()
{
    RegisterMarks marks;
    computeSets(*this, marks);
}

void IRSection::buildHssaOperands()
{
    IRProgram& program = *m_owner;
    IRInstructionList built(&program);
    std::vector<IRSection*> inner;
    for (const uint32_t* instruction : m_instructions) {
        const uint32_t opcode = instruction[0];
        IRSection* run[2];
        runSections(*this, instruction, run);
        if (opcode == LOOP && run[0] != nullptr) {
            IRSection& body = *run[0];
            const std::vector<uint32_t> w = body.writeList;
            const std::vector<uint32_t> x = without(body.readList, body.writeList);
            built.beginInstruction(LOOP, static_cast<uint32_t>(w.size()),
                                   static_cast<uint32_t>(2 + w.size() + x.size()));
            for (uint32_t reg : w)
                built.addOperand(reg);
            built.addOperand(irSources(instruction)[0]);
            built.addOperand(irSources(instruction)[1]);
            for (uint32_t reg : w)
                built.addOperand(reg);
            for (uint32_t reg : x)
                built.addOperand(reg);
            built.endInstruction();
            // A body without its RELOOP runs once more only while its condition holds.
            uint32_t condition = irSources(instruction)[0];
            if (uint32_t* exit = lastOf(body, RELOOP)) {
                if (irSourceCount(exit) > 0)
                    condition = irSources(exit)[0];
                freeIRInstruction(&program, body.popInstruction());
            }
            body.beginInstruction(RELOOP, 0, static_cast<uint32_t>(1 + w.size()));
            body.addOperand(condition);
            for (uint32_t reg : w)
                body.addOperand(reg);
            body.endInstruction();
            emitInput(body, w, x);
            inner.push_back(&body);
            continue;
        }
        if (opcode == COND && irSourceCount(instruction) >= 3) {
            std::vector<uint32_t> in, out;
            for (IRSection* s : run)
                if (s != nullptr) {
                    in = unite(in, s->readList);
                    out = unite(out, s->writeList);
                }
            const std::vector<uint32_t> extra = without(in, out);
            built.beginInstruction(COND, static_cast<uint32_t>(out.size()),
                                   static_cast<uint32_t>(3 + out.size() + extra.size()));
            for (uint32_t reg : out)
                built.addOperand(reg);
            for (uint32_t s = 0; s < 3; ++s)
                built.addOperand(irSources(instruction)[s]);
            for (uint32_t reg : out)
                built.addOperand(reg);
            for (uint32_t reg : extra)
                built.addOperand(reg);
            built.endInstruction();
            for (IRSection* s : run) {
                if (s == nullptr)
                    continue;
                if (lastOf(*s, EXITCOND) != nullptr)
                    freeIRInstruction(&program, s->popInstruction());
                s->beginInstruction(EXITCOND, 0, static_cast<uint32_t>(out.size()));
                for (uint32_t reg : out)
                    s->addOperand(reg);
                s->endInstruction();
                emitInput(*s, out, extra);
                inner.push_back(s);
            }
            continue;
        }
        built.appendCopy(instruction);
    }
    swapInstructions(built);
    for (IRSection* s : inner)
        s->buildHssaOperands();
    readList.clear();
    writeList.clear();
    reads.clear();
    writes.clear();
}

void IRSection::compactRegisters(const NamedSlotTable& source, NamedSlotTable& target)
{
    CompactMaps maps;
    compactSection(*this, source, target, maps);
}

void IRProgram::renumberRegs()
{
    if (formState != IRFS_AssemblerCodeNormalized || m_sections.empty())
        return;
    IRSection& first = *m_sections.front();
    first.computeReadsWrites();
    first.buildHssaOperands();
    NamedSlotTable compacted;
    first.compactRegisters(m_registers, compacted);
    m_registers = std::move(compacted);
    formState = IRFS_AssemblerCodeHssa;
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->checkPass("renumberRegs");
}
