/*
 * Records on structure members how programs access them, and drops writes to members their
 * structure does not list. Both jobs walk an access path, the operands after a base value, with
 * stepType turning each operand into the next type. markInterfaceUsage does so with marking on and
 * accumulates bits in usage and elementMask; removeDeadInterfaceWrites does so without marking and
 * acts on a name that is not found. The members therefore have to be taken out of the structures
 * between the two calls.
 */
#include "base/shader/ir/IRProgram.h"

#include <cstring>

using namespace IROp;

namespace
{
IRStructMember* memberNamed(const IRType* type, const char* name)
{
    if (type == nullptr || type->category != IRTC_Struct || type->structure == nullptr || name == nullptr)
        return nullptr;
    for (IRStructMember& member : type->structure->members)
        if (member.name == name)
            return &member;
    return nullptr;
}

// Selector 255 ends a swizzle early: {0, 2, 255, 255} has length 2, and four real selectors give
// 4.
uint32_t swizzleLength(const IRValue& value)
{
    uint32_t n = 0;
    while (n < 4 && value.payload.selectors[n] != 255)
        ++n;
    return n;
}

// One step of an access path: the type it leads to, and the member it selects (if any).
// `found` is false when a member name is not in its structure.
const IRType* stepType(IRProgram& program, const IRType* type, uint32_t operand, IRStructMember*& selected,
                       IRStructMember* previous, uint32_t mask, bool mark, bool& found)
{
    // Without a type or a registry the step changes nothing and still counts as found. elementMask
    // belongs to the member selected one step earlier, so only an index directly behind a member
    // name is recorded: in the path m, 3, 5 the 3 marks m, while the 5 has no previous member.
    IRTypeRegistry* registry = program.getRegistry();
    selected = nullptr;
    found = true;
    if (type == nullptr || registry == nullptr)
        return type;
    if (!isConstantOperand(operand)) {
        if (type->category == IRTC_Vector || type->category == IRTC_Array) {
            // An index held in a register may reach any element, so all of them count as used.
            if (mark && previous != nullptr)
                previous->elementMask = 0xFFFFFFFFu;
            return registry->elementType(type);
        }
        if (type->category == IRTC_Matrix)
            return registry->rowType(type);
        return type;
    }
    const IRConstant& constant = program.getConstant(constantIndex(operand));
    switch (constant.kind) {
    case IRCK_Int:
        if (type->category == IRTC_Vector)
            return registry->elementType(type);
        if (type->category == IRTC_Matrix)
            return registry->rowType(type);
        if (type->category == IRTC_Array) {
            if (mark && previous != nullptr) {
                const int32_t index = constant.payload.i;
                // Bit n stands for element n: index 3 sets bit value 8. An index outside 0 to 31
                // has no bit of its own and sets them all.
                previous->elementMask |= index >= 0 && index <= 31 ? 1u << index : 0xFFFFFFFFu;
            }
            return type->element;
        }
        return type;
    case IRCK_Name: {
        if (type->category != IRTC_Struct)
            return type;
        IRStructMember* member = memberNamed(type, constant.payload.text);
        if (member == nullptr) {
            // Only this case clears found. The null type alone would not do, since it also ends a
            // walk for other reasons.
            found = false;
            return nullptr;
        }
        if (mark)
            member->usage |= mask;
        selected = member;
        return member->type;
    }
    case IRCK_Swizzle: {
        const uint32_t kind = type->category == IRTC_Basic || type->category == IRTC_Vector ? type->basicKind : 0;
        const uint32_t n = swizzleLength(constant);
        // Picking one component leads to a basic type, more to a vector of that length.
        return n <= 1 ? registry->basicType(kind) : registry->vectorType(kind, n);
    }
    default:
        return type;
    }
}

const IRType* baseType(const IRProgram& program, uint32_t base)
{
    const IRType* type = isConstantOperand(base) ? program.getConstantType(constantIndex(base))
                                                 : program.getRegisterType(base);
    // A path starts at what a reference refers to, so one reference level is taken off.
    if (type != nullptr && type->category == IRTC_Reference)
        type = type->element;
    return type;
}
} // namespace

// Each member named on the way gets the mask, so a path through an outer member to an inner one
// marks both. The walk ends at an unknown name, but marks already set remain.
void IRSection::markAccessPath(const uint32_t* instruction, uint32_t baseSource, uint32_t mask)
{
    IRProgram& program = *m_owner;
    const uint32_t count = irSourceCount(instruction);
    if (count <= baseSource + 1)
        return;
    const uint32_t* sources = irSources(instruction);
    const IRType* type = baseType(program, sources[baseSource]);
    IRStructMember* previous = nullptr;
    for (uint32_t s = baseSource + 1; s < count && type != nullptr; ++s) {
        IRStructMember* selected = nullptr;
        bool found = true;
        type = stepType(program, type, sources[s], selected, previous, mask, true, found);
        if (!found)
            return;
        previous = selected;
    }
}

// Follows the path of a STORE or INSERT, whose base is source 1, without changing a member. A
// write with no path, or whose base has no type, gives false and is kept.
bool IRSection::reachesRemovedMember(const uint32_t* instruction) const
{
    IRProgram& program = *m_owner;
    const uint32_t count = irSourceCount(instruction);
    if (count <= 2)
        return false;
    const uint32_t* sources = irSources(instruction);
    const IRType* type = baseType(program, sources[1]);
    IRStructMember* previous = nullptr;
    for (uint32_t s = 2; s < count && type != nullptr; ++s) {
        IRStructMember* selected = nullptr;
        bool found = true;
        type = stepType(program, type, sources[s], selected, previous, 0, false, found);
        if (!found)
            return true;
        previous = selected;
    }
    return false;
}

void IRProgram::markInterfaceUsage(uint32_t loadMask, uint32_t storeMask)
{
    for (const std::unique_ptr<IRSection>& section : m_sections)
        for (const uint32_t* instruction : section->getInstructions()) {
            const uint32_t opcode = instruction[0];
            // The base is source 0 for reads and source 1 for writes. A mask of 0 leaves that side
            // out, and since bits are only added, several programs can mark the same structures.
            if ((opcode == LOAD || opcode == EXTRACT) && loadMask != 0)
                section->markAccessPath(instruction, 0, loadMask);
            else if ((opcode == STORE || opcode == INSERT) && storeMask != 0)
                section->markAccessPath(instruction, 1, storeMask);
        }
}

void IRProgram::removeDeadInterfaceWrites()
{
    for (const std::unique_ptr<IRSection>& section : m_sections) {
        // The list is built from copies and swapped in only if a write was dropped, so other
        // sections keep their own instructions.
        IRInstructionList kept(this);
        bool changed = false;
        for (uint32_t* instruction : section->getInstructions()) {
            const uint32_t opcode = instruction[0];
            if ((opcode == STORE || opcode == INSERT) && section->reachesRemovedMember(instruction)) {
                changed = true;
                // A STORE yields no value and can vanish. An INSERT with a destination cannot,
                // because later instructions may read that register, so it becomes a MOV.
                if (opcode == STORE || irDestinationCount(instruction) == 0)
                    continue;
                // The result is the unchanged base value.
                const uint32_t words[4] = {MOV, (1u << 16) | 1u, irDestinations(instruction)[0],
                                           irSources(instruction)[1]};
                kept.insertInstruction(words, 4, IRAppend);
                continue;
            }
            kept.appendCopy(instruction);
        }
        if (changed)
            section->swapInstructions(kept);
    }
}
