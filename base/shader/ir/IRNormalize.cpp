/*
 * Turns sections whose execution hangs on predicate lists into explicit control flow. normalize
 * rebuilds a section's list instruction by instruction: SCOND and SLOOP become COND and LOOP on a
 * condition operand, and SRELOOP becomes RELOOP. buildPredicateCondition writes the code for a
 * predicate list into the list being built, so that the test runs just ahead of the instruction
 * using it. The recursion clears a section's predicates at its end, so a parent has to read a
 * child's predicates before normalizing it.
 */
#include "base/shader/ir/IRProgram.h"

#include <algorithm>

using namespace IROp;

namespace
{
// Every predicate of one list is in the other with the opposite negation, and back. Two
// lists without predicates are no pair: both sections always run.
bool complementary(const std::vector<IRPredicate>& a, const std::vector<IRPredicate>& b)
{
    if (a.empty() || b.empty())
        return false;
    auto covered = [](const std::vector<IRPredicate>& from, const std::vector<IRPredicate>& in) {
        return std::all_of(from.begin(), from.end(), [&](const IRPredicate& p) {
            return std::any_of(in.begin(), in.end(), [&](const IRPredicate& q) {
                return p.operand == q.operand && p.negated != q.negated;
            });
        });
    };
    return covered(a, b) && covered(b, a);
}
} // namespace

void IRSection::normalize()
{
    IRProgram& program = *m_owner;
    IRInstructionList built(&program);
    for (uint32_t i = 0; i < size(); ++i) {
        const uint32_t* instruction = m_instructions[i];
        const uint32_t opcode = instruction[0];
        IRSection* section = (opcode == SCOND || opcode == SLOOP) && irSourceCount(instruction) > 0
                                 ? sectionOperand(irSources(instruction)[0])
                                 : nullptr;
        if (section != nullptr && section != this) {
            IRSection* otherwise = nullptr;
            // Two neighbouring SCONDs on opposite predicates, such as R4 and !R4, merge into one
            // COND with two branches; the extra ++i skips the second SCOND, which would otherwise
            // be emitted again.
            if (opcode == SCOND && i + 1 < size() && m_instructions[i + 1][0] == SCOND &&
                irSourceCount(m_instructions[i + 1]) > 0) {
                IRSection* next = sectionOperand(irSources(m_instructions[i + 1])[0]);
                if (next != nullptr && next != this && next != section &&
                    complementary(section->predicates, next->predicates)) {
                    otherwise = next;
                    ++i;
                }
            }
            // Has to come before section->normalize(), which empties the predicates read here.
            const uint32_t condition = section->buildPredicateCondition(built);
            if (opcode == SCOND)
                built.emitSources(COND, condition, program.sectionConstant(section),
                                  program.sectionConstant(otherwise));
            else
                built.emitSources(LOOP, condition, program.sectionConstant(section));
            section->normalize();
            if (otherwise != nullptr)
                otherwise->normalize();
            continue;
        }
        // The argument is evaluated before emitSources starts, so the test's instructions land
        // ahead of the RELOOP.
        if (opcode == SRELOOP) {
            // The loop's predicates are tested again at the end of every iteration.
            built.emitSources(RELOOP, buildPredicateCondition(built));
            continue;
        }
        built.appendCopy(instruction);
    }
    swapInstructions(built);
    predicates.clear();
}

// Predicates are ANDed into one register. For R3 and !R5 this emits MOV $pred,R3, then NOTb t,R5,
// then ANDb $pred,$pred,t. A lone plain predicate needs no code and its own operand is returned,
// so callers must not write to the result.
uint32_t IRSection::buildPredicateCondition(IRInstructionList& target)
{
    IRProgram& program = *m_owner;
    const IRType* boolType = program.getRegistry() != nullptr ? program.getRegistry()->basicType(IRCK_Bool) : nullptr;
    if (predicates.empty()) {
        const uint32_t always = program.addRegister(boolType, nullptr);
        target.emit(MOV, always, program.boolConstant(true));
        return always;
    }
    if (predicates.size() == 1 && !predicates[0].negated)
        return predicates[0].operand;
    const uint32_t pred = program.addRegister(boolType, "$pred");
    target.emit(predicates[0].negated ? NOTb : MOV, pred, predicates[0].operand);
    for (size_t k = 1; k < predicates.size(); ++k) {
        uint32_t operand = predicates[k].operand;
        if (predicates[k].negated) {
            const uint32_t negated = program.addRegister(boolType, nullptr);
            target.emit(NOTb, negated, operand);
            operand = negated;
        }
        target.emit(ANDb, pred, pred, operand);
    }
    return pred;
}
