/*
 * Trims the values that COND and LOOP instructions carry into and out of their sections, and
 * replaces conditionals that need no branching with plain moves or selects. The parts rely on
 * positions: an incoming value, the INPUT register that receives it, the exit operand that hands
 * it back and the destination share one index, so a value is dropped from the instruction, header
 * and exit together. simplifyControlFlow walks a section and recurses through simplifyCond and
 * simplifyLoop, which copy the operands into records, edit those and write new instructions.
 * foldBranches works from the innermost sections outwards and rebuilds the instruction list, using
 * constant folding to evaluate empty branches. Both report whether anything changed.
 */
#include "base/shader/ir/IRPasses.h"

using namespace IROp;

namespace
{
// In a destination or header slot, a constant word means that no register receives the value. The
// passes below rely on this to tell which results and inputs are unread.
bool isRegister(uint32_t word)
{
    return !isConstantOperand(word);
}

// Builds opcode, packed counts, destinations, then sources. The caller puts the words into an
// instruction list and releases them later with freeIRInstruction.
uint32_t* newInstruction(IRProgram& program, uint32_t opcode, const std::vector<uint32_t>& destinations,
                         const std::vector<uint32_t>& sources)
{
    const size_t length = 2 + destinations.size() + sources.size();
    uint32_t* words = allocateIRInstruction(&program, static_cast<uint32_t>(length));
    words[0] = opcode;
    // Each count has 16 bits, destinations in the upper half: one destination and two sources give
    // 0x00010002, in an instruction of five words.
    words[1] = static_cast<uint32_t>((destinations.size() & 0xFFFF) << 16 | (sources.size() & 0xFFFF));
    uint32_t* out = words + 2;
    for (uint32_t word : destinations)
        *out++ = word;
    for (uint32_t word : sources)
        *out++ = word;
    return words;
}

uint32_t* newMove(IRProgram& program, uint32_t destination, uint32_t source)
{
    return newInstruction(program, MOV, {destination}, {source});
}

// A branch or body closed by its header and exit, with the counts the construct implies.
bool isClosed(const IRSection* section, uint32_t exitOpcode, uint32_t headerCount, uint32_t exitCount)
{
    // Header and exit have to be two separate instructions, so a section with fewer than two is
    // rejected before either is read.
    if (section == nullptr || section->size() < 2)
        return false;
    const uint32_t* header = section->at(0);
    const uint32_t* exit = section->at(section->size() - 1);
    return header[0] == INPUT && irDestinationCount(header) == headerCount && irSourceCount(header) == 0 &&
           exit[0] == exitOpcode && irDestinationCount(exit) == 0 && irSourceCount(exit) == exitCount;
}

// Compares by value, so two table entries at different indices can match. Identical words match at
// once; otherwise both indices must be in range and the type must have a basic kind.
bool sameConstant(const IRProgram& program, uint32_t a, uint32_t b)
{
    if (!isConstantOperand(a) || !isConstantOperand(b))
        return false;
    if (a == b)
        return true;
    if (constantIndex(a) >= program.getConstantCount() || constantIndex(b) >= program.getConstantCount())
        return false;
    const IRConstant& x = program.getConstant(constantIndex(a));
    const IRConstant& y = program.getConstant(constantIndex(b));
    return IRValue::basicKind(x) != 0 && x.type == y.type && !IRProgram::constantsDiffer(x, y);
}

// False means "not known to be true": registers, indices out of range and constants of another
// kind, such as an integer 1, all give false.
bool isBoolTrue(const IRProgram& program, uint32_t word)
{
    if (!isConstantOperand(word) || constantIndex(word) >= program.getConstantCount())
        return false;
    const IRConstant& c = program.getConstant(constantIndex(word));
    return c.kind == IRCK_Bool && c.payload.b != 0;
}

} // namespace

bool IRSection::simplifyControlFlow()
{
    bool changed = false;
    // Replacements for loop results are gathered during the walk and applied once after it. A
    // conditional that follows a loop therefore still sees the loop's old result register in this
    // call, and profits from the constant only in a later one.
    std::vector<std::pair<uint32_t, uint32_t>> forwards;
    for (uint32_t i = 0; i < size(); ++i) {
        if (m_instructions[i][0] == LOOP)
            changed = simplifyLoop(i, &forwards) || changed;
        else if (m_instructions[i][0] == COND)
            changed = simplifyCond(i) || changed;
    }
    forwardRegisters(forwards);
    return changed;
}

// Sources are the condition, the two branch sections, one incoming value per destination, then
// extras that the branches only read. An absent branch is allowed and hands the incoming values
// through. Returns false without touching anything if the counts or a present branch do not fit
// this layout.
bool IRSection::simplifyCond(uint32_t n)
{
    IRProgram& program = *m_owner;
    const uint32_t* instruction = m_instructions[n];
    const uint32_t destinations = irDestinationCount(instruction);
    const uint32_t count = irSourceCount(instruction);
    const uint32_t* d = irDestinations(instruction);
    const uint32_t* s = irSources(instruction);
    if (count < 3 + destinations)
        return false;
    IRSection* branches[2] = {sectionOperand(s[1]), sectionOperand(s[2])};
    // With 2 destinations and 6 sources there is 6 - 3 - 2 = 1 extra, so each present branch needs
    // 3 header registers and 2 exit operands.
    const uint32_t extras = count - 3 - destinations;
    for (IRSection* branch : branches)
        if (branch != nullptr && !isClosed(branch, EXITCOND, destinations + extras, destinations))
            return false;

    // One value that goes in and comes out again; header and exit are indexed by branch, 0 for
    // s[1] and 1 for s[2].
    struct Result
    {
        uint32_t in;
        uint32_t header[2];
        uint32_t exit[2];
        uint32_t destination;
    };
    // A value the branches may read but do not hand back, so it has neither exit operand nor
    // destination.
    struct Extra
    {
        uint32_t in;
        uint32_t header[2];
    };
    const uint32_t undefined = program.undefinedConstant();
    std::vector<Result> results;
    std::vector<Extra> extraRecords;
    for (uint32_t j = 0; j < destinations; ++j) {
        Result r{s[3 + j], {0, 0}, {0, 0}, d[j]};
        for (int b = 0; b < 2; ++b)
            if (branches[b] != nullptr) {
                r.header[b] = irDestinations(branches[b]->at(0))[j];
                r.exit[b] = irSources(branches[b]->at(branches[b]->size() - 1))[j];
            }
        results.push_back(r);
    }
    for (uint32_t k = 0; k < extras; ++k) {
        Extra e{s[3 + destinations + k], {undefined, undefined}};
        for (int b = 0; b < 2; ++b)
            if (branches[b] != nullptr)
                e.header[b] = irDestinations(branches[b]->at(0))[destinations + k];
        extraRecords.push_back(e);
    }

    // A forwarded header register may also be what the branch hands back.
    std::vector<std::pair<uint32_t, uint32_t>> pending[2];
    // The exit operands were copied into the records and the exit is rebuilt from them, so they
    // are patched here too. If header register r5 gets constant 7 and the branch also hands back
    // r5, its exit operand becomes 7; otherwise the new exit would name a register nothing
    // defines.
    auto forwardInto = [&](int b, uint32_t reg, uint32_t value) {
        pending[b].emplace_back(reg, value);
        for (Result& r : results)
            if (r.exit[b] == reg)
                r.exit[b] = value;
    };
    bool changed = false;
    std::vector<Extra> moved;
    std::vector<bool> kept(results.size(), false);
    for (size_t j = 0; j < results.size(); ++j) {
        Result& r = results[j];
        // Nobody reads this result, so its exit operand is dropped. The branches may still read
        // the incoming value, which is why it lives on as an extra instead of vanishing.
        if (!isRegister(r.destination)) {
            moved.push_back({r.in, {branches[0] != nullptr ? r.header[0] : undefined,
                                    branches[1] != nullptr ? r.header[1] : undefined}});
            changed = true;
            continue;
        }
        // Neither branch reads the incoming value, but the slot must stay because the result
        // shares its position. An undefined constant fills it and releases the register it named.
        // The last test keeps a repeated call from reporting a change again.
        if (!isRegister(r.header[0]) && !isRegister(r.header[1]) && r.in != undefined) {
            r.in = undefined;
            changed = true;
        }
        // A constant needs no header register: the branch can use it directly. The slot itself
        // keeps the constant, since an absent branch still hands it out as the result.
        if (isConstantOperand(r.in))
            for (int b = 0; b < 2; ++b)
                if (branches[b] != nullptr && isRegister(r.header[b])) {
                    forwardInto(b, r.header[b], r.in);
                    r.header[b] = undefined;
                    changed = true;
                }
        kept[j] = true;
    }
    // Former results join the extras before these are filtered, so one with a constant input, or
    // one that no branch reads, disappears in this same call.
    extraRecords.insert(extraRecords.end(), moved.begin(), moved.end());

    std::vector<Extra> keptExtras;
    const int present = (branches[0] != nullptr ? 1 : 0) + (branches[1] != nullptr ? 1 : 0);
    for (Extra& e : extraRecords) {
        bool remove = false;
        // Without any branch there is nobody to read an extra.
        if (present == 0) {
            remove = true;
        } else {
            if (isConstantOperand(e.in)) {
                for (int b = 0; b < 2; ++b)
                    if (branches[b] != nullptr && isRegister(e.header[b])) {
                        forwardInto(b, e.header[b], e.in);
                        e.header[b] = undefined;
                    }
                remove = true;
            }
            bool anyRead = false;
            for (int b = 0; b < 2; ++b)
                anyRead = anyRead || (branches[b] != nullptr && isRegister(e.header[b]));
            // Checked after the constants were forwarded, which also clears their header slots.
            remove = remove || !anyRead;
        }
        if (remove)
            changed = true;
        else
            keptExtras.push_back(e);
    }

    // The branch bodies are rewritten before their headers and exits are replaced, because the
    // registers being forwarded lose their definition with the old header.
    for (int b = 0; b < 2; ++b)
        if (branches[b] != nullptr)
            branches[b]->forwardRegisters(pending[b]);
    std::vector<Result> keptResults;
    for (size_t j = 0; j < results.size(); ++j)
        if (kept[j])
            keptResults.push_back(results[j]);

    // Write back, always.
    std::vector<uint32_t> newDestinations, newSources = {s[0], s[1], s[2]};
    for (const Result& r : keptResults) {
        newDestinations.push_back(r.destination);
        newSources.push_back(r.in);
    }
    for (const Extra& e : keptExtras)
        newSources.push_back(e.in);
    uint32_t* rebuilt = newInstruction(program, COND, newDestinations, newSources);
    freeIRInstruction(&program, m_instructions[n]);
    m_instructions[n] = rebuilt;
    for (int b = 0; b < 2; ++b) {
        IRSection* branch = branches[b];
        if (branch == nullptr)
            continue;
        std::vector<uint32_t> header, exit;
        // Results come first and extras after them, the same order as in the sources above.
        // Changing one order without the other would feed values into the wrong registers.
        for (const Result& r : keptResults) {
            header.push_back(r.header[b]);
            exit.push_back(r.exit[b]);
        }
        for (const Extra& e : keptExtras)
            header.push_back(e.header[b]);
        freeIRInstruction(&program, branch->m_instructions.front());
        branch->m_instructions.front() = newInstruction(program, INPUT, header, {});
        freeIRInstruction(&program, branch->m_instructions.back());
        branch->m_instructions.back() = newInstruction(program, EXITCOND, {}, exit);
        (void)branch->matchesSignature(branch->m_instructions.front(), irInstructionLength(branch->m_instructions.front()));
    }
    (void)matchesSignature(rebuilt, irInstructionLength(rebuilt));

    // A result the new exit no longer hands back is dead now, not a round later: nested
    // conditionals then shed their unused results in this walk instead of one a round.
    for (IRSection* branch : branches)
        if (branch != nullptr && branch != this) {
            changed = branch->markDeadResults() || changed;
            changed = branch->simplifyControlFlow() || changed;
        }
    return changed;
}

// Sources are the condition, the body, one incoming value per destination, then read-only extras.
// The body's RELOOP hands back the next condition followed by the carried values, hence one
// operand more than there are destinations. Replacements for the loop's results go to forwards if
// given, otherwise they are applied to this section at once.
bool IRSection::simplifyLoop(uint32_t n, std::vector<std::pair<uint32_t, uint32_t>>* forwards)
{
    IRProgram& program = *m_owner;
    const uint32_t* instruction = m_instructions[n];
    const uint32_t destinations = irDestinationCount(instruction);
    const uint32_t count = irSourceCount(instruction);
    const uint32_t* d = irDestinations(instruction);
    const uint32_t* s = irSources(instruction);
    if (count < 2 + destinations)
        return false;
    IRSection* body = sectionOperand(s[1]);
    const uint32_t extras = count - 2 - destinations;
    if (body == nullptr || body == this || !isClosed(body, RELOOP, destinations + extras, destinations + 1))
        return false;
    const uint32_t c = s[0];
    const uint32_t cBack = irSources(body->m_instructions.back())[0];

    // One value carried round the loop: in enters the first iteration, header is what the body
    // reads, back goes to the next iteration and destination receives it after the loop.
    struct Carried
    {
        uint32_t in, header, back, destination;
    };
    struct Extra
    {
        uint32_t in, header;
    };
    std::vector<Carried> carried;
    std::vector<Extra> extraRecords;
    const uint32_t* header = irDestinations(body->m_instructions.front());
    const uint32_t* exit = irSources(body->m_instructions.back());
    for (uint32_t j = 0; j < destinations; ++j)
        carried.push_back({s[2 + j], header[j], exit[1 + j], d[j]});
    for (uint32_t k = 0; k < extras; ++k)
        extraRecords.push_back({s[2 + destinations + k], header[destinations + k]});

    const uint32_t undefined = program.undefinedConstant();
    // One walk over each section at the end instead of one per forwarded value.
    std::vector<std::pair<uint32_t, uint32_t>> outside, inside;
    auto forwardOutside = [&](uint32_t reg, uint32_t value) { outside.emplace_back(reg, value); };
    auto forwardInside = [&](uint32_t reg, uint32_t value) { inside.emplace_back(reg, value); };
    // The carried records hold copies of operand words that are written back later, so a
    // replacement has to reach them as well as the instructions.
    auto replaceOutside = [&](uint32_t from, uint32_t to) {
        for (Carried& r : carried) {
            if (r.in == from)
                r.in = to;
            if (r.destination == from)
                r.destination = to;
        }
    };
    auto replaceInside = [&](uint32_t from, uint32_t to) {
        for (Carried& r : carried) {
            if (r.header == from)
                r.header = to;
            if (r.back == from)
                r.back = to;
        }
    };
    bool changed = false;
    for (size_t j = 0; j < carried.size();) {
        // A copy, because the replace helpers below may overwrite the words of this very record
        // while they are still needed.
        Carried r = carried[j];
        bool remove = false;
        if (isConstantOperand(r.in) && sameConstant(program, r.in, r.back)) {
            // The value never changes.
            const uint32_t constant = r.in;
            if (isRegister(r.destination)) {
                forwardOutside(r.destination, constant);
                replaceOutside(r.destination, constant);
            }
            if (isRegister(r.header)) {
                forwardInside(r.header, constant);
                replaceInside(r.header, constant);
            }
            remove = true;
        } else if (r.back == r.header && isRegister(r.header)) {
            // The body passes the value through: it is only read.
            if (isRegister(r.destination))
                forwardOutside(r.destination, r.in);
            // As an extra it keeps its header register but needs no exit operand. With in =
            // constant 4 and header = back = r7, it passes through here and the extras loop below
            // then puts 4 in place of r7 and drops the slot.
            extraRecords.push_back({r.in, r.header});
            remove = true;
        } else if (!isRegister(r.header)) {
            if (!isRegister(r.destination)) {
                remove = true;
            } else if (!isBoolTrue(program, c)) {
                // A loop that may not run at all hands out the incoming value unchanged.
            } else if (isRegister(r.back)) {
                // The loop runs at least once, so the result comes from back and the incoming
                // value is never seen. The slot stays because back is computed in the body. The
                // write goes to carried[j], as r is only a copy.
                if (carried[j].in != undefined) {
                    carried[j].in = undefined;
                    changed = true;
                }
            } else {
                // The loop surely runs and each iteration hands back the same constant, so that
                // constant is the result whatever came in.
                forwardOutside(r.destination, r.back);
                replaceOutside(r.destination, r.back);
                remove = true;
            }
        } else if (r.in == c && r.back == cBack) {
            // The loop's own condition: true inside the body, false after the loop.
            forwardInside(r.header, program.boolConstant(true));
            replaceInside(r.header, program.boolConstant(true));
            if (isRegister(r.destination)) {
                forwardOutside(r.destination, program.boolConstant(false));
                replaceOutside(r.destination, program.boolConstant(false));
            }
            remove = true;
        }
        // After an erase the next record has moved to index j, so j advances only when the record
        // stays.
        if (remove) {
            carried.erase(carried.begin() + static_cast<std::ptrdiff_t>(j));
            changed = true;
        } else {
            ++j;
        }
    }
    std::vector<Extra> keptExtras;
    // Runs after the carried values, because pass-through values have been added to the extras by
    // then.
    for (const Extra& e : extraRecords) {
        if (!isConstantOperand(e.in)) {
            keptExtras.push_back(e);
            continue;
        }
        if (isRegister(e.header)) {
            forwardInside(e.header, e.in);
            replaceInside(e.header, e.in);
        }
        changed = true;
    }

    body->forwardRegisters(inside);
    if (forwards != nullptr)
        forwards->insert(forwards->end(), outside.begin(), outside.end());
    else
        forwardRegisters(outside);
    if (changed) {
        // Everything needed from the old instruction, including s[1], is copied before it is
        // freed. The condition handed back keeps operand 0 of the exit, ahead of the carried
        // values.
        std::vector<uint32_t> newDestinations, newSources = {c, s[1]}, newHeader, newExit = {cBack};
        for (const Carried& r : carried) {
            newDestinations.push_back(r.destination);
            newSources.push_back(r.in);
            newHeader.push_back(r.header);
            newExit.push_back(r.back);
        }
        for (const Extra& e : keptExtras) {
            newSources.push_back(e.in);
            newHeader.push_back(e.header);
        }
        freeIRInstruction(&program, m_instructions[n]);
        m_instructions[n] = newInstruction(program, LOOP, newDestinations, newSources);
        freeIRInstruction(&program, body->m_instructions.front());
        body->m_instructions.front() = newInstruction(program, INPUT, newHeader, {});
        freeIRInstruction(&program, body->m_instructions.back());
        body->m_instructions.back() = newInstruction(program, RELOOP, {}, newExit);
        (void)matchesSignature(m_instructions[n], irInstructionLength(m_instructions[n]));
    }
    // The body is simplified first in the expression, so it is visited even when this loop has
    // already changed.
    return body->simplifyControlFlow() || changed;
}

bool IRSection::foldBranches(bool finalFolding)
{
    // One table with an entry per register slot serves the whole recursion instead of being
    // allocated for each section.
    std::vector<IRValueInfo> scratch(m_owner->getRegisters().getSlotCount());
    // Taken branches deleted one by one would renumber every later section each time.
    m_owner->beginDeferredSectionDeletes();
    const bool changed = foldBranches(finalFolding, scratch);
    m_owner->endDeferredSectionDeletes();
    return changed;
}

// Nested sections are folded first. An inner conditional without register results can vanish
// entirely, which may leave the enclosing branch with only its header and exit, ready to be folded
// in the same call.
bool IRSection::foldBranches(bool finalFolding, std::vector<IRValueInfo>& scratch)
{
    IRProgram& program = *m_owner;
    bool changed = false;
    for (uint32_t i = 0; i < size(); ++i) {
        const uint32_t* instruction = m_instructions[i];
        const uint32_t* s = irSources(instruction);
        const uint32_t count = irSourceCount(instruction);
        if (instruction[0] == LOOP && count >= 2) {
            if (IRSection* body = sectionOperand(s[1]); body != nullptr && body != this)
                changed = body->foldBranches(finalFolding, scratch) || changed;
        } else if (instruction[0] == COND && count >= 3) {
            for (uint32_t k = 1; k <= 2; ++k)
                if (IRSection* branch = sectionOperand(s[k]); branch != nullptr && branch != this)
                    changed = branch->foldBranches(finalFolding, scratch) || changed;
        }
    }

    // Instructions that stay are moved over as pointers, not copied; a folded conditional is freed
    // and its replacement takes its place in the order.
    std::vector<uint32_t*> rebuilt;
    rebuilt.reserve(m_instructions.size());
    for (uint32_t* instruction : m_instructions) {
        const uint32_t destinations = irDestinationCount(instruction);
        const uint32_t count = irSourceCount(instruction);
        const uint32_t* d = irDestinations(instruction);
        const uint32_t* s = irSources(instruction);
        if (instruction[0] != COND || count < 3 + destinations) {
            rebuilt.push_back(instruction);
            continue;
        }
        IRSection* branches[2] = {sectionOperand(s[1]), sectionOperand(s[2])};
        if (isConstantOperand(s[0])) {
            // Only a boolean true selects the first branch; any other constant selects the second.
            IRSection* taken = branches[isBoolTrue(program, s[0]) ? 0 : 1];
            if (taken == this || (taken != nullptr && !isClosed(taken, EXITCOND, irDestinationCount(taken->at(0)),
                                                                 irSourceCount(taken->at(taken->size() - 1))))) {
                rebuilt.push_back(instruction);
                continue;
            }
            // Splices the branch in place: header moves, its instructions, then result moves. With
            // input r2, header r5, exit r6 and destination r9 this gives MOV r5 r2, the body, MOV
            // r9 r6.
            if (taken != nullptr) {
                const uint32_t* header = irDestinations(taken->at(0));
                for (uint32_t j = 0; j < irDestinationCount(taken->at(0)) && 3 + j < count; ++j)
                    if (isRegister(header[j]))
                        rebuilt.push_back(newMove(program, header[j], s[3 + j]));
                std::vector<uint32_t*>& inner = taken->m_instructions;
                for (size_t k = 1; k + 1 < inner.size(); ++k) {
                    rebuilt.push_back(inner[k]);
                    // The instruction now belongs to the rebuilt list. The emptied slots are
                    // filtered out below, so that the section holds only its header and exit when
                    // it is deleted.
                    inner[k] = nullptr;
                }
                // Read before the section is deleted, since the exit goes with it.
                const uint32_t* exit = inner.back();
                for (uint32_t k = 0; k < irSourceCount(exit) && k < destinations; ++k)
                    if (isRegister(d[k]))
                        rebuilt.push_back(newMove(program, d[k], irSources(exit)[k]));
                std::vector<uint32_t*> rest;
                for (uint32_t* word : inner)
                    if (word != nullptr)
                        rest.push_back(word);
                inner.swap(rest);
                program.deleteSection(taken);
            } else {
                // An absent branch computes nothing, so the results are the incoming values.
                for (uint32_t j = 0; j < destinations; ++j)
                    if (isRegister(d[j]))
                        rebuilt.push_back(newMove(program, d[j], s[3 + j]));
            }
            freeIRInstruction(&program, instruction);
            changed = true;
            continue;
        }
        // With an unknown condition, folding is possible only if each present branch consists of
        // just header and exit: it then does no work and merely chooses between operands.
        bool trivial = true;
        for (IRSection* branch : branches)
            if (branch != nullptr &&
                (branch == this || branch->size() != 2 ||
                 !isClosed(branch, EXITCOND, count - 3, destinations)))
                trivial = false;
        if (!trivial) {
            rebuilt.push_back(instruction);
            continue;
        }
        std::vector<IRValueInfo> inputs;
        for (uint32_t k = 3; k < count; ++k) {
            IRValueInfo v = operandValue(program, scratch, s[k]);
            if (isRegister(s[k])) {
                // A register input is represented by its name alone, so that a branch handing it
                // back yields the outer register and not the header register, which disappears
                // with the branch.
                v = IRValueInfo();
                v.alias = static_cast<int32_t>(s[k]);
            }
            inputs.push_back(v);
        }
        std::vector<IRValueInfo> outputs[2];
        for (int b = 0; b < 2; ++b) {
            // An absent branch hands back the first inputs, one per result; the extras behind them
            // are left out.
            if (branches[b] != nullptr)
                executeConstantFolding(*branches[b], scratch, inputs, outputs[b], false, finalFolding);
            else
                outputs[b].assign(inputs.begin(), inputs.begin() + std::min<size_t>(destinations, inputs.size()));
        }
        // A header register stands for an input that was not known (an undefined value).
        auto operandFor = [&](int b, uint32_t j) {
            if (j >= outputs[b].size())
                return program.undefinedConstant();
            const uint32_t word = valueOperand(program, outputs[b][j]);
            if (branches[b] != nullptr && isRegister(word)) {
                // Header registers are defined only inside the branch, so none may appear in the
                // SELECT that replaces it.
                const uint32_t* header = branches[b]->at(0);
                for (uint32_t k = 0; k < irDestinationCount(header); ++k)
                    if (irDestinations(header)[k] == word)
                        return program.undefinedConstant();
            }
            return word;
        };
        // Each result that is read gets its own SELECT: the condition, then the first branch's
        // value, then the second's. Without such results the conditional leaves nothing behind.
        for (uint32_t j = 0; j < destinations; ++j)
            if (isRegister(d[j]))
                rebuilt.push_back(newInstruction(program, SELECT, {d[j]}, {s[0], operandFor(0, j), operandFor(1, j)}));
        // Freed only now, because the SELECTs above still read d and s out of it.
        freeIRInstruction(&program, instruction);
        changed = true;
    }
    m_instructions.swap(rebuilt);
    return changed;
}
