/*
 * Wraps an IRProgram and its type registry so that a test can write a program in a few lines. The
 * helpers for registers, constants and sections return operand numbers or sections, which the test
 * passes to a section's emit calls or to op; listing and sectionText then turn the result into
 * text to compare. Instructions land in a section in the order of the calls.
 */
#pragma once

// Hand-made programs for the optimiser's tests: registers by name, constants, sections and
// the program's listing.

#include "base/shader/ir/IRProgram.h"
#include "base/string/ChunkedTextBuffer.h"

#include <string>

namespace irtest
{
class ProgramBuilder
{
public:
    // The two names form the heading of each listing, f (f$).
    ProgramBuilder() : program(&registry, "f", "f$", nullptr) {}

    uint32_t reg(const char* name, uint32_t kind = IRCK_Float, uint32_t size = 1)
    {
        const IRType* type = size > 1 ? registry.vectorType(kind, size) : registry.basicType(kind);
        return program.addRegister(type, name);
    }
    uint32_t boolReg(const char* name) { return reg(name, IRCK_Bool); }
    uint32_t intReg(const char* name) { return reg(name, IRCK_Int); }
    uint32_t f(float v) { return constantOperand(program.addConstantValue(IRValue::makeFloat(v))); }
    uint32_t i(int32_t v) { return constantOperand(program.addConstantValue(IRValue::makeInt(v))); }
    uint32_t b(bool v) { return program.boolConstant(v); }
    uint32_t name(const char* text) { return constantOperand(program.addConstantValue(IRValue::makeName(text))); }
    uint32_t undefined() { return program.undefinedConstant(); }
    // Null is allowed and stands for an absent branch; it is listed as NULL.
    uint32_t sec(const IRSection* section) { return program.sectionConstant(section); }

    IRSection* section(uint32_t kind) { return program.newSection(kind); }
    // A predicated section run by SCOND (or SLOOP) from the parent.
    IRSection* scond(IRSection* parent, uint32_t predicate, bool negated = false)
    {
        // The SCOND goes at the parent's current end, so call this at the point where the section
        // should run. Its body can be filled in afterwards.
        IRSection* s = section(IRS_COND);
        s->addPredicate(predicate, negated);
        parent->emitSources(IROp::SCOND, sec(s));
        return s;
    }
    IRSection* sloop(IRSection* parent, uint32_t predicate)
    {
        IRSection* s = section(IRS_LOOP);
        s->addPredicate(predicate, false);
        parent->emitSources(IROp::SLOOP, sec(s));
        return s;
    }
    // An instruction with the given destinations and sources.
    static void op(IRInstructionList& list, uint32_t opcode, std::initializer_list<uint32_t> destinations,
                   std::initializer_list<uint32_t> sources)
    {
        // Both counts are announced before any operand, and destinations must come before sources,
        // since addOperand isn't told which of the two it gets.
        list.beginInstruction(opcode, static_cast<uint32_t>(destinations.size()),
                              static_cast<uint32_t>(sources.size()));
        for (uint32_t d : destinations)
            list.addOperand(d);
        for (uint32_t s : sources)
            list.addOperand(s);
        list.endInstruction();
    }

    std::string listing() const
    {
        ChunkedTextBuffer sink;
        program.dump(sink);
        std::string out;
        sink.toString(out);
        return out;
    }
    // The index must be that of an existing section; they count from 0 in the order in which they
    // were made.
    std::string sectionText(uint32_t index) const
    {
        ChunkedTextBuffer sink;
        program.getSections()[index]->print(sink);
        std::string out;
        sink.toString(out);
        return out;
    }

    // Must stay declared before program, whose constructor receives its address: members are built
    // in this order and destroyed in reverse, so the registry outlives the program.
    IRTypeRegistry registry;
    IRProgram program;
};
} // namespace irtest
