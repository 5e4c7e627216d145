/*
 * Walks one instruction list forward and remembers, for each vector or matrix register, the scalar
 * that fills all its components. Moves, extracts and constructs feed that record, and a later
 * operation whose examined operands are all known splats is redone on the scalars, followed by a
 * move that spreads the result. The record lives in the caller's scratch and is valid for one run
 * by its stamp. Reading in order matters, because an entry must exist before the instruction that
 * uses it.
 */
#include "base/shader/ir/Scalarize.h"

#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRType.h"

#include <cstdint>
#include <vector>

namespace
{
constexpr uint32_t NoScalar = 0xFFFFFFFFu;

class Scalarizer
{
public:
    Scalarizer(IRInstructionList& block, ScalarizeScratch& scratch)
        : m_block(block), m_program(*block.getOwner()), m_scratch(scratch)
    {
        // A new stamp forgets every entry of the runs before; on wrap-around the stamps go.
        if (++m_scratch.run == 0) {
            m_scratch.owner.assign(m_scratch.owner.size(), 0);
            m_scratch.run = 1;
        }
    }

    bool run()
    {
        // The size is read again on each pass because scalarRewrite makes the list longer.
        for (uint32_t i = 0; i < m_block.size(); ++i) {
            uint32_t* instruction = m_block.at(i);
            const uint32_t opcode = instruction[0];
            if (opcode == IROp::MOV)
                recordMove(instruction);
            else if (opcode == IROp::EXTRACT || opcode == IROp::RESTRICT)
                splatMove(instruction, 0);
            else if (opcode == IROp::CONSTRUCT)
                construct(instruction);
            else if (opcode > IROp::INPUT && opcode < IROp::IROpcodeCount && scalarRewrite(instruction, i))
                ++i; // the inserted splat move is not examined again
            else
                forgetResults(instruction);
        }
        return m_changed;
    }

private:
    const IRType* typeOf(uint32_t word) const { return m_program.getRegisterType(word); }

    // Only vectors and matrices of the basic kinds 1 to 4 can hold a splat; constants, scalars,
    // structures and registers without a type are refused.
    bool splatCapable(uint32_t word) const
    {
        if (isConstantOperand(word))
            return false;
        const IRType* type = typeOf(word);
        return type != nullptr && (type->category == IRTC_Vector || type->category == IRTC_Matrix) &&
               type->basicKind >= 1 && type->basicKind <= 4;
    }

    bool scalarRegister(uint32_t word) const
    {
        const IRType* type = typeOf(word);
        return type != nullptr && type->category == IRTC_Basic;
    }

    // An entry counts only when its stamp equals the current run. A register past the end of the
    // table, or one stamped by an earlier run, reads as NoScalar.
    uint32_t entry(uint32_t reg) const
    {
        return reg < m_scratch.owner.size() && m_scratch.owner[reg] == m_scratch.run ? m_scratch.value[reg] : NoScalar;
    }

    void setEntry(uint32_t reg, uint32_t value)
    {
        if (reg >= m_scratch.owner.size()) {
            m_scratch.owner.resize(static_cast<size_t>(reg) + 1, 0);
            m_scratch.value.resize(static_cast<size_t>(reg) + 1, NoScalar);
        }
        m_scratch.owner[reg] = m_scratch.run;
        m_scratch.value[reg] = value;
    }

    // The same constant once more, typed as the scalar of its kind.
    uint32_t scalarConstant(uint32_t word)
    {
        const uint32_t index = constantIndex(word);
        if (index >= m_program.getConstantCount())
            return word;
        const IRValue value = m_program.getConstant(index);
        return constantOperand(m_program.addConstantValue(value));
    }

    // The scalar an operand stands for, or NoScalar when it is not known to be a splat.
    uint32_t scalarOf(uint32_t word)
    {
        // A constant gives a scalar constant operand, a scalar register stands for itself, and a
        // vector or matrix register answers only from its recorded entry.
        if (isConstantOperand(word))
            return scalarConstant(word);
        if (scalarRegister(word))
            return entry(word) != NoScalar ? entry(word) : word;
        return entry(word);
    }

    // Without single writes a stale entry would be wrong, so anything else that writes a
    // register drops what was known of it.
    void forgetResults(const uint32_t* instruction)
    {
        // The entry test also covers the range, so the write below never reaches past the table.
        const uint32_t* results = irDestinations(instruction);
        for (uint32_t d = 0; d < irDestinationCount(instruction); ++d)
            if (!isConstantOperand(results[d]) && entry(results[d]) != NoScalar)
                m_scratch.value[results[d]] = NoScalar;
    }

    void recordMove(uint32_t* instruction)
    {
        if (irDestinationCount(instruction) < 1 || irSourceCount(instruction) < 1)
            return;
        const uint32_t result = irDestinations(instruction)[0];
        if (!splatCapable(result))
            return;
        const uint32_t source = irSources(instruction)[0];
        const uint32_t scalar = scalarOf(source);
        if (scalar != NoScalar)
            setEntry(result, scalar);
    }

    // Turns the instruction into a move of the scalar its source stands for. Whichever components
    // an extract picks from a splat, they all hold that same scalar, so the selection can be
    // dropped.
    void splatMove(uint32_t* instruction, uint32_t sourceIndex)
    {
        if (irDestinationCount(instruction) < 1 || irSourceCount(instruction) <= sourceIndex ||
            !splatCapable(irDestinations(instruction)[0])) {
            forgetResults(instruction);
            return;
        }
        const uint32_t result = irDestinations(instruction)[0];
        const uint32_t scalar = scalarOf(irSources(instruction)[sourceIndex]);
        if (scalar == NoScalar) {
            forgetResults(instruction);
            return;
        }
        // The move is written in place. It fits because the checks above found at least one
        // destination and one source, which is all the four words need.
        instruction[0] = IROp::MOV;
        instruction[1] = (1u << 16) | 1u;
        instruction[2] = result;
        instruction[3] = scalar;
        setEntry(result, scalar);
        m_changed = true;
    }

    void construct(uint32_t* instruction)
    {
        const uint32_t count = irSourceCount(instruction);
        // With no sources there is nothing to splat: the register stays as it is built.
        if (count == 0) {
            forgetResults(instruction);
            return;
        }
        // Operand words are compared, not values, so two different constants of equal value do not
        // count as a splat. With r2 a scalar, a construct from r2, r2, r2 becomes a move from r2.
        const uint32_t* sources = irSources(instruction);
        for (uint32_t s = 1; s < count; ++s)
            if (sources[s] != sources[0]) {
                forgetResults(instruction);
                return;
            }
        splatMove(instruction, 0);
    }

    // Answers false before touching the instruction, so the caller can simply forget its results.
    // For example, if r5 is a splat of r1 and r6 of r2, an operation r7 = r5, r6 becomes r9 = r1,
    // r2 followed by the move r7 = r9, with r9 a new register.
    bool scalarRewrite(uint32_t* instruction, uint32_t index)
    {
        IRTypeRegistry* registry = m_program.getRegistry();
        const uint32_t sourceCount = irSourceCount(instruction);
        if (registry == nullptr || irDestinationCount(instruction) < 1 || sourceCount == 0 ||
            !splatCapable(irDestinations(instruction)[0]))
            return false;
        uint32_t* sources = irSources(instruction);
        const bool select = instruction[0] == IROp::SELECT;
        // These are the source positions to replace: the first one or two, or all three for a
        // select.
        uint32_t named[3] = {0, 1, 0};
        uint32_t namedCount = sourceCount == 1 ? 1 : 2;
        if (select) {
            if (sourceCount < 3)
                return false;
            // The condition is a named source too: a bool vector that is not a known splat
            // chooses per component, which one scalar choice cannot express.
            named[0] = 0;
            named[1] = 1;
            named[2] = 2;
            namedCount = 3;
        }
        uint32_t replacement[3] = {};
        // All replacements are found before any is stored, since one unknown operand must leave
        // the instruction as it was.
        for (uint32_t n = 0; n < namedCount; ++n) {
            replacement[n] = scalarOf(sources[named[n]]);
            if (replacement[n] == NoScalar)
                return false;
        }
        const uint32_t result = irDestinations(instruction)[0];
        // The new register takes the basic kind of the result, not of the operands, as the two may
        // differ.
        const uint32_t t = m_program.addRegister(registry->basicType(typeOf(result)->basicKind), nullptr);
        setEntry(t, NoScalar);
        irDestinations(instruction)[0] = t;
        for (uint32_t n = 0; n < namedCount; ++n)
            sources[named[n]] = replacement[n];
        // The operation is finished before the insertion, and its pointer is not used afterwards.
        // The result keeps its own register, so its readers need no change.
        const uint32_t move[4] = {IROp::MOV, (1u << 16) | 1u, result, t};
        m_block.insertInstruction(move, 4, index + 1);
        setEntry(result, t);
        m_changed = true;
        return true;
    }

    IRInstructionList& m_block;
    IRProgram& m_program;
    ScalarizeScratch& m_scratch; // the splat entries, by register
    bool m_changed = false;
};
} // namespace

// The owner is tested here because the constructor dereferences it.
bool scalarize(IRInstructionList& block, ScalarizeScratch& scratch)
{
    if (block.getOwner() == nullptr)
        return false;
    return Scalarizer(block, scratch).run();
}

bool scalarize(IRInstructionList& block)
{
    // A fresh scratch gives the same result, but its tables are grown again for each call.
    ScalarizeScratch scratch;
    return scalarize(block, scratch);
}
