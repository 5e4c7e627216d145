#include "base/shader/ir/IRProgram.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

using namespace IROp;

namespace
{
bool endsTrailingRun(uint32_t opcode)
{
    return opcode == RETURN || opcode == SRELOOP || opcode == EXITCOND;
}

// A plain loop: a section nested n deep is moved through n levels below and checked against
// its n predicates each time, which unoptimised builds would pay per algorithm call.
bool holdsPredicate(const std::vector<IRPredicate>& list, const IRPredicate& p)
{
    const IRPredicate* at = list.data();
    const IRPredicate* end = at + list.size();
    for (; at != end; ++at)
        if (at->operand == p.operand && at->negated == p.negated)
            return true;
    return false;
}

const IRType* boolType(IRProgram& program)
{
    return program.getRegistry() != nullptr ? program.getRegistry()->basicType(IRCK_Bool) : nullptr;
}
} // namespace

void IRProgram::eliminateEarlyReturns()
{
    if (formState > IRFS_ArbitraryAssemblerCodeNoElision)
        return;
    if (m_sections.empty()) {
        formState = IRFS_AssemblerCodeNoEarlyReturn;
        return;
    }
    IRSection* first = m_sections.front().get();
    const uint32_t epred = addRegister(boolType(*this), "$epred");
    first->flattenConditionals(nullptr);
    std::vector<uint32_t> loopStack;
    first->replaceEarlyExits(epred, epred, loopStack);
    first->nestSubsumedConditionals();
    bool returnSeen = false;
    bool continueSeen = false;
    first->guardAfterExits(returnSeen, continueSeen);

    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->reachable = false;
    std::vector<IRSection*> kept;
    first->collectSections(kept);
    // The kept sections in the order the walk met them, the body first; the rest go.
    for (std::unique_ptr<IRSection>& owned : m_sections)
        if (owned->reachable)
            owned.release();
    m_sections.clear();
    for (IRSection* section : kept) {
        section->number = static_cast<uint32_t>(m_sections.size());
        m_sections.emplace_back(section);
    }
    m_nextSectionNumber = static_cast<uint32_t>(m_sections.size());
    formState = IRFS_AssemblerCodeNoEarlyReturn;
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->checkPass("eliminateEarlyReturns");
}

void IRSection::flattenConditionals(IRInstructionList* outer)
{
    IRProgram& program = *m_owner;
    IRInstructionList built(&program);
    // The code after a conditional or a loop, up to the next exit, runs in a section of its
    // own. Rather than copying the rest of the list into it and flattening that copy again
    // (which copies the rest once per conditional), the walk goes on with that section as
    // the place where plain instructions land.
    IRSection* trailing = nullptr;             // null: plain instructions go to `built`
    std::vector<IRSection*> trailingSections;  // their lists are pruned like this one
    IRInstructionList* target = outer != nullptr ? outer : &built;
    std::vector<IRPredicate> runPredicates = predicates;
    // Trailing sections that hold a loop stay the target of the conditionals after it; they
    // are closed when the run ends, so that their EXITCOND stays last.
    std::vector<IRSection*> holders;
    auto current = [&]() -> IRInstructionList& { return trailing != nullptr ? *trailing : built; };
    auto closeTrailing = [&]() {
        if (trailing != nullptr)
            trailing->emit(EXITCOND);
        trailing = nullptr;
    };
    auto closeHolders = [&]() {
        for (IRSection* holder : holders)
            holder->emit(EXITCOND);
        holders.clear();
    };

    for (uint32_t i = 0; i < size(); ++i) {
        const uint32_t* instruction = m_instructions[i];
        const uint32_t opcode = instruction[0];
        IRSection* inner = (opcode == SCOND || opcode == SLOOP) && irSourceCount(instruction) > 0
                               ? sectionOperand(irSources(instruction)[0])
                               : nullptr;
        if (inner == nullptr || inner == this) {
            if (endsTrailingRun(opcode)) {
                // The exit itself stays in this section.
                closeTrailing();
                closeHolders();
                target = outer != nullptr ? outer : &built;
                runPredicates = predicates;
            }
            current().appendCopy(instruction);
            continue;
        }
        if (opcode == SCOND) {
            std::vector<IRPredicate> joined = runPredicates;
            joined.insert(joined.end(), inner->predicates.begin(), inner->predicates.end());
            inner->predicates = std::move(joined);
            target->emitSources(SCOND, program.sectionConstant(inner));
            inner->flattenConditionals(target);
            closeTrailing();
            trailing = program.newSection(IRS_COND);
            trailing->predicates = runPredicates;
            trailingSections.push_back(trailing);
            target->emitSources(SCOND, program.sectionConstant(trailing));
        } else {
            IRInstructionList& holder = current();
            holder.emitSources(SLOOP, program.sectionConstant(inner));
            inner->flattenConditionals(nullptr);
            // The code after a loop stays in the list that holds the loop: flattened into an
            // outer list, its conditionals would lose this section's conditions.
            IRSection* after = program.newSection(IRS_COND);
            trailingSections.push_back(after);
            holder.emitSources(SCOND, program.sectionConstant(after));
            if (trailing != nullptr && &holder == static_cast<IRInstructionList*>(trailing)) {
                holders.push_back(trailing);
                trailing = nullptr;
            }
            closeTrailing();
            trailing = after;
            target = &holder;
            runPredicates.clear();
        }
    }
    closeTrailing();
    closeHolders();
    swapInstructions(built);
    for (IRSection* section : trailingSections)
        section->pruneEmptyConditionals();
    pruneEmptyConditionals();
}

void IRSection::pruneEmptyConditionals()
{
    // Conditionals left with nothing but their EXITCOND go (the sweep at the end deletes
    // their sections). One holding only a RETURN or SRELOOP stays: that exit is its whole
    // meaning.
    IRInstructionList pruned(m_owner);
    for (uint32_t* instruction : m_instructions) {
        const uint32_t opcode = instruction[0];
        IRSection* inner = (opcode == SCOND || opcode == SLOOP) && irSourceCount(instruction) > 0
                               ? sectionOperand(irSources(instruction)[0])
                               : nullptr;
        if (inner != nullptr && inner != this && opcode == SCOND && inner->size() == 1 &&
            inner->at(0)[0] == EXITCOND) {
            continue;
        }
        pruned.appendCopy(instruction);
    }
    swapInstructions(pruned);
}

void IRSection::replaceEarlyExits(uint32_t functionFlag, uint32_t loopFlag, std::vector<uint32_t>& loopStack)
{
    IRProgram& program = *m_owner;
    const bool loop = kind == IRS_LOOP;
    bool pushed = false;
    if (loop) {
        loopFlag = program.addRegister(boolType(program), "$overp");
        if (!predicates.empty()) {
            loopStack.push_back(predicates.front().operand);
            pushed = true;
        }
    }
    returnPredicate.reg = functionFlag;
    loopPredicate.reg = loopFlag;

    IRInstructionList built(&program);
    uint32_t i = 0;
    if (loop) {
        built.emit(MOV, loopFlag, program.boolConstant(true));
    } else if (kind == IRS_SEQUENCE) {
        if (size() > 0 && m_instructions[0][0] == INPUT)
            built.appendCopy(m_instructions[i++]);
        built.emit(MOV, functionFlag, program.boolConstant(true));
    }
    std::vector<IRSection*> inner;
    for (; i < size(); ++i) {
        const uint32_t* instruction = m_instructions[i];
        const uint32_t opcode = instruction[0];
        if (opcode == SCOND || opcode == SLOOP) {
            built.appendCopy(instruction);
            IRSection* section = irSourceCount(instruction) > 0 ? sectionOperand(irSources(instruction)[0]) : nullptr;
            if (section != nullptr && section != this)
                inner.push_back(section);
            continue;
        }
        if (opcode == RETURN) {
            if (kind == IRS_SEQUENCE) {
                built.appendCopy(instruction);
            } else {
                built.emit(MOV, functionFlag, program.boolConstant(false));
                for (uint32_t flag : loopStack)
                    built.emit(MOV, flag, program.boolConstant(false));
                built.emit(loop ? SRELOOP : EXITCOND);
                returnPredicate.set = true;
            }
            break;
        }
        if (opcode == SRELOOP) {
            if (loop) {
                built.appendCopy(instruction);
            } else {
                built.emit(MOV, loopFlag, program.boolConstant(false));
                built.emit(EXITCOND);
                loopPredicate.set = true;
            }
            break;
        }
        built.appendCopy(instruction);
    }
    for (IRSection* section : inner)
        section->replaceEarlyExits(functionFlag, loopFlag, loopStack);
    swapInstructions(built);
    if (pushed)
        loopStack.pop_back();
}

namespace
{
// The nesting moves a section of a chain of n ifs through n levels, each time dropping the
// container's predicates from its list. Flattening lists the enclosing predicates first, so
// the dropped ones are mostly the list's start: they are only counted off here, and erased
// once at the end, instead of the whole list being searched and rewritten at every level
// (cubic in n).
struct NestState
{
    size_t start = 0; // leading predicates already dropped
    bool distinct = false; // no predicate twice: dropping a prefix drops every copy
};
using NestStates = std::unordered_map<IRSection*, NestState>;

bool samePredicate(const IRPredicate& a, const IRPredicate& b)
{
    return a.operand == b.operand && a.negated == b.negated;
}

NestState& nestState(NestStates& states, IRSection* section)
{
    const auto [it, added] = states.try_emplace(section);
    if (added) {
        std::vector<uint64_t> keys;
        keys.reserve(section->predicates.size());
        for (const IRPredicate& p : section->predicates)
            keys.push_back(uint64_t(p.operand) << 1 | (p.negated ? 1u : 0u));
        std::sort(keys.begin(), keys.end());
        it->second.distinct = std::adjacent_find(keys.begin(), keys.end()) == keys.end();
    }
    return it->second;
}

// Erases the counted-off start of the list, so that it can be searched and rewritten whole.
void dropCounted(NestState& state, IRSection* section)
{
    std::vector<IRPredicate>& list = section->predicates;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(state.start));
    state.start = 0;
}

void nestSection(IRSection& section, NestStates& states)
{
    IRProgram& program = *section.getOwner();
    IRInstructionList built(&program);
    IRSection* container = nullptr;
    NestState* held = nullptr;
    std::vector<IRSection*> visit;
    for (uint32_t* instruction : section.getInstructions()) {
        const uint32_t opcode = instruction[0];
        IRSection* inner = (opcode == SCOND || opcode == SLOOP) && irSourceCount(instruction) > 0
                               ? section.sectionOperand(irSources(instruction)[0])
                               : nullptr;
        if (inner == nullptr || inner == &section) {
            built.appendCopy(instruction);
            container = nullptr;
            continue;
        }
        if (opcode == SLOOP) {
            built.appendCopy(instruction);
            visit.push_back(inner);
            container = nullptr;
            continue;
        }
        NestState& own = nestState(states, inner);
        const size_t ownCount = inner->predicates.size() - own.start;
        bool subsumed = container != nullptr && ownCount > 0 && container->size() > 0;
        if (subsumed) {
            const size_t heldCount = container->predicates.size() - held->start;
            const auto heldBegin = container->predicates.begin() + static_cast<std::ptrdiff_t>(held->start);
            const auto ownBegin = inner->predicates.begin() + static_cast<std::ptrdiff_t>(own.start);
            if (own.distinct && heldCount <= ownCount &&
                std::equal(heldBegin, container->predicates.end(), ownBegin, samePredicate)) {
                own.start += heldCount;
            } else {
                dropCounted(*held, container);
                dropCounted(own, inner);
                for (const IRPredicate& p : container->predicates)
                    if (!holdsPredicate(inner->predicates, p))
                        subsumed = false;
                if (subsumed) {
                    std::vector<IRPredicate>& list = inner->predicates;
                    size_t kept = 0;
                    for (size_t k = 0; k < list.size(); ++k)
                        if (!holdsPredicate(container->predicates, list[k]))
                            list[kept++] = list[k];
                    list.resize(kept);
                }
            }
        }
        if (subsumed) {
            container->insertInstruction(instruction, irInstructionLength(instruction), container->size() - 1);
            continue;
        }
        built.appendCopy(instruction);
        visit.push_back(inner);
        container = ownCount == 0 ? nullptr : inner;
        held = container != nullptr ? &own : nullptr;
    }
    section.swapInstructions(built);
    // Every section run from here is visited, also one that received nothing: the code
    // after a loop in it may hold conditionals that belong inside one another.
    for (IRSection* inner : visit)
        nestSection(*inner, states);
}
} // namespace

void IRSection::nestSubsumedConditionals()
{
    NestStates states;
    nestSection(*this, states);
    for (auto& [section, state] : states)
        if (state.start > 0)
            dropCounted(state, section);
}

void IRSection::guardAfterExits(bool& returnSeen, bool& continueSeen)
{
    if (returnSeen)
        addPredicate(returnPredicate.reg, false);
    if (continueSeen)
        addPredicate(loopPredicate.reg, false);
    for (const uint32_t* instruction : m_instructions) {
        const uint32_t opcode = instruction[0];
        if ((opcode != SCOND && opcode != SLOOP) || irSourceCount(instruction) == 0)
            continue;
        IRSection* inner = sectionOperand(irSources(instruction)[0]);
        if (inner == nullptr || inner == this)
            continue;
        if (opcode == SLOOP) {
            bool freshContinue = false;
            inner->guardAfterExits(returnSeen, freshContinue);
        } else {
            inner->guardAfterExits(returnSeen, continueSeen);
        }
    }
    if (returnPredicate.set)
        returnSeen = true;
    if (loopPredicate.set)
        continueSeen = true;
}

void IRSection::collectSections(std::vector<IRSection*>& list)
{
    if (reachable)
        return;
    reachable = true;
    list.push_back(this);
    for (const uint32_t* instruction : m_instructions) {
        const uint32_t opcode = instruction[0];
        if ((opcode == SCOND || opcode == SLOOP) && irSourceCount(instruction) > 0)
            if (IRSection* inner = sectionOperand(irSources(instruction)[0]))
                inner->collectSections(list);
    }
}
