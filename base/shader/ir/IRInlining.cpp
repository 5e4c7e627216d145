/*
 * Replaces counted loops by copies of their bodies and calls by copies of the callee's entry
 * section, joined by MOVs that carry values in and out. doInlining takes the instructions out of a
 * section, offers LOOPs to unrollLoop and FNCALLs to inlineCall, and pushes the rebuilt list back;
 * what they refuse stays as it was. Both import a section copy, whose header and exit appendBody
 * strips. They share the program's expandedInstructions, the budget that stops unrolling, and the
 * registry's recursion record, which has to be filled before a section is emptied.
 */
#include "base/shader/ir/IRPasses.h"

#include "base/log/LogManager.h"
#include "base/shader/frontend/SymbolTable.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>
#include <string>
#include <string_view>

using namespace IROp;

namespace
{
// Counted loops run at most this often.
constexpr uint32_t MaxUnrolledIterations = 15;
// What unrolling and inlining together may add to one program. Nested loops multiply: past
// the bound a loop stays a loop, which computes the same, while calls are still inlined (the
// stage texts hold no other function).
constexpr uint32_t MaxExpandedInstructions = 4096;

// Instructions of a section and of the sections its branches and loops run.
uint32_t sectionSize(const IRSection& section, uint32_t limit)
{
    // The limit only cuts the walk short: once size is above it the total may be partial, which is
    // enough for callers that compare or clamp. With limit 0 the first section is still counted,
    // so a non-empty one comes out above the limit.
    uint32_t size = 0;
    std::vector<const IRSection*> pending{&section};
    while (!pending.empty() && size <= limit) {
        const IRSection* at = pending.back();
        pending.pop_back();
        size += static_cast<uint32_t>(at->size());
        for (const uint32_t* instruction : at->getInstructions()) {
            const uint32_t* sources = irSources(instruction);
            const uint32_t count = irSourceCount(instruction);
            if (instruction[0] == COND) {
                for (uint32_t k = 1; k <= 2 && k < count; ++k)
                    if (const IRSection* inner = at->sectionOperand(sources[k]))
                        pending.push_back(inner);
            } else if (instruction[0] == LOOP && count >= 2) {
                if (const IRSection* inner = at->sectionOperand(sources[1]))
                    pending.push_back(inner);
            }
        }
    }
    return size;
}

bool isRegister(uint32_t word)
{
    return !isConstantOperand(word);
}

// The four words are the opcode, the two operand counts packed as 1 and 1, the destination and the
// source. The caller has to place the result in an instruction list.
uint32_t* newMove(IRProgram& program, uint32_t destination, uint32_t source)
{
    uint32_t* words = allocateIRInstruction(&program, 4);
    words[0] = MOV;
    words[1] = (1u << 16) | 1u;
    words[2] = destination;
    words[3] = source;
    return words;
}

// The full name of the function a call's first source names, empty for anything else.
std::string calleeName(const IRProgram& program, const uint32_t* instruction)
{
    if (irSourceCount(instruction) == 0)
        return {};
    const uint32_t word = irSources(instruction)[0];
    // A register names no function, and the index is bounded before the constant is fetched. Each
    // failed test gives the empty name, which inlineCall takes as a call to leave alone.
    if (!isConstantOperand(word) || constantIndex(word) >= program.getConstantCount())
        return {};
    const IRConstant& constant = program.getConstant(constantIndex(word));
    if (constant.kind != IRCK_Symbol || constant.payload.pointer == nullptr)
        return {};
    const TSymbol* symbol = static_cast<const TSymbol*>(constant.payload.pointer);
    // The cast to TFunction below holds only for function symbols, so this test has to come first.
    // The mangled name is the key under which the registry's programs are looked up.
    if (!symbol->isFunction())
        return {};
    const PoolString& mangled = static_cast<const TFunction*>(symbol)->getMangledName();
    return std::string(mangled.data(), mangled.size());
}

// Finds the programs that reach themselves on the call graph, once per set of programs: the
// programs on a strongly connected component of more than one, or calling themselves. One
// walk over the graph (Tarjan's), so a long call chain costs its length, not its square.
const std::set<std::string>& recursiveFunctions(IRTypeRegistry& registry)
{
    IRTypeRegistry::RecursionRecord& record = registry.getRecursionRecord();
    const auto& programs = registry.getPrograms();
    // While the number of programs is unchanged the earlier answer is returned without reading a
    // section. doInlining relies on this: it asks once before emptying its section, and a graph
    // built later would miss the calls taken out.
    if (record.programsSeen == programs.size())
        return record.recursive;
    record.programsSeen = programs.size();
    record.recursive.clear();

    std::vector<const std::string*> names;
    // The views and the pointers in names refer to the keys of the programs map, so they hold only
    // while those entries exist.
    std::map<std::string_view, uint32_t> indexOf;
    for (const auto& entry : programs) {
        indexOf.emplace(entry.first, static_cast<uint32_t>(names.size()));
        names.push_back(&entry.first);
    }
    std::vector<std::vector<uint32_t>> calls(names.size());
    std::vector<bool> callsItself(names.size(), false);
    for (const auto& [name, program] : programs) {
        if (program == nullptr)
            continue;
        const uint32_t from = indexOf.at(name);
        for (const std::unique_ptr<IRSection>& section : program->getSections())
            for (const uint32_t* instruction : section->getInstructions())
                if (instruction[0] == FNCALL) {
                    const auto found = indexOf.find(calleeName(*program, instruction));
                    // A callee with no entry in the registry cannot be followed further, so it
                    // closes no cycle and gets no edge.
                    if (found == indexOf.end())
                        continue;
                    calls[from].push_back(found->second);
                    if (found->second == from)
                        callsItself[from] = true;
                }
    }

    // An explicit stack: the depth of the call graph is the program's to choose.
    constexpr uint32_t Unvisited = 0xFFFFFFFFu;
    // order numbers the nodes as they are met; low is the smallest number found reachable among
    // nodes still in component. If f gets 0 and calls g, which gets 1 and calls f, low[g] drops to
    // 0, f inherits it, and f then closes the component {f, g}.
    std::vector<uint32_t> order(names.size(), Unvisited), low(names.size(), 0);
    std::vector<bool> onStack(names.size(), false);
    std::vector<uint32_t> component;
    std::vector<std::pair<uint32_t, size_t>> walk; // node, next edge
    uint32_t counter = 0;
    for (uint32_t root = 0; root < names.size(); ++root) {
        if (order[root] != Unvisited)
            continue;
        walk.emplace_back(root, 0);
        order[root] = low[root] = counter++;
        component.push_back(root);
        onStack[root] = true;
        while (!walk.empty()) {
            // at and edge refer into walk, so a push or pop ends their validity. That is why the
            // push below is followed only by continue, and at is copied to done before the pop.
            auto& [at, edge] = walk.back();
            if (edge < calls[at].size()) {
                const uint32_t next = calls[at][edge++];
                if (order[next] == Unvisited) {
                    order[next] = low[next] = counter++;
                    component.push_back(next);
                    onStack[next] = true;
                    walk.emplace_back(next, 0);
                } else if (onStack[next]) {
                    // A node no longer on the stack belongs to a finished component and shares no
                    // cycle with at, so its number must not lower low.
                    low[at] = std::min(low[at], order[next]);
                }
                continue;
            }
            const uint32_t done = at;
            walk.pop_back();
            if (!walk.empty())
                low[walk.back().first] = std::min(low[walk.back().first], low[done]);
            // A smaller low means done reaches a node met earlier, so it is not the root of its
            // component and waits there until the root is finished.
            if (low[done] != order[done])
                continue;
            // The base of a reverse iterator lies one past the element found, hence the minus one.
            // With component {4, 7, 2} and done 7, base is at index 2 and first is 1, so 7 and 2
            // form the component.
            const size_t first = static_cast<size_t>(
                std::find(component.rbegin(), component.rend(), done).base() - component.begin()) - 1;
            const bool cycle = component.size() - first > 1 || callsItself[done];
            for (size_t k = first; k < component.size(); ++k) {
                onStack[component[k]] = false;
                if (cycle)
                    record.recursive.insert(*names[component[k]]);
            }
            component.resize(first);
        }
    }
    return record.recursive;
}

// Appends the copy's instructions between its header and its exit, then frees the copy.
void appendBody(IRProgram& program, IRSection* copy, std::vector<uint32_t*>& out, std::vector<uint32_t>* exitSources)
{
    // The words are released first so that they outlive deleteSection; those in the middle move to
    // out without being copied. The exit's sources are saved before the exit is freed, and the
    // size test keeps a lone instruction from being freed twice.
    std::vector<uint32_t*> words = copy->releaseInstructions();
    for (size_t k = 1; k + 1 < words.size(); ++k)
        out.push_back(words[k]);
    if (exitSources != nullptr) {
        const uint32_t* exit = words.back();
        exitSources->assign(irSources(exit), irSources(exit) + irSourceCount(exit));
    }
    freeIRInstruction(&program, words.front());
    if (words.size() > 1)
        freeIRInstruction(&program, words.back());
    program.deleteSection(copy);
}

// appendBody drops the first and last instruction without looking at them, so both expanders check
// here that these are an INPUT and the expected exit.
bool closedBy(const IRSection* section, uint32_t exitOpcode)
{
    return section != nullptr && section->size() >= 2 && section->at(0)[0] == INPUT &&
           section->at(section->size() - 1)[0] == exitOpcode;
}

bool unrollLoop(const IRSection& section, const uint32_t* loop, std::vector<uint32_t*>& out)
{
    IRProgram& program = *section.getOwner();
    const uint32_t destinations = irDestinationCount(loop);
    const uint32_t count = irSourceCount(loop);
    const uint32_t* d = irDestinations(loop);
    const uint32_t* s = irSources(loop);
    const IRSection* body = count >= 2 ? section.sectionOperand(s[1]) : nullptr;
    // The refusals come before the first change, so a false return leaves the program and out
    // untouched and the LOOP can stay in place.
    if (body == nullptr || body->loopCount < 1 || body->loopCount > MaxUnrolledIterations ||
        !closedBy(body, RELOOP))
        return false;
    const uint32_t iterations = body->loopCount;
    // The inner min keeps the subtraction from wrapping. With 4000 already used, room is 96: a
    // body of 20 instructions run 4 times adds 80 and is unrolled, run 5 times it would add 100
    // and stays a loop.
    const uint32_t room = MaxExpandedInstructions - std::min(program.expandedInstructions, MaxExpandedInstructions);
    const uint32_t added = sectionSize(*body, room) * iterations;
    if (added > room)
        return false;
    program.expandedInstructions += added;

    IRSection* copy = program.importSection(*body);
    const uint32_t* header = copy->at(0);
    // Source 1 of the LOOP is the body and the starting values follow it, so header destination j
    // takes source 2 + j.
    for (uint32_t j = 0; j < irDestinationCount(header); ++j)
        if (isRegister(irDestinations(header)[j]) && 2 + j < count)
            out.push_back(newMove(program, irDestinations(header)[j], s[2 + j]));
    std::vector<uint32_t> handedBack;
    // The copy in hand is one iteration ahead of out, so the moves into its header land behind the
    // body that computes their sources. For 3 iterations the two turns append copies 1 and 2, and
    // the third is appended after the loop.
    for (uint32_t n = 1; n < iterations; ++n) {
        appendBody(program, copy, out, &handedBack);
        copy = program.importSection(*body);
        const uint32_t* next = copy->at(0);
        for (uint32_t l = 0; l < irDestinationCount(next); ++l) {
            const uint32_t target = irDestinations(next)[l];
            if (!isRegister(target))
                continue;
            // Source 0 of the RELOOP is skipped; the values for the next round start at source 1.
            // A header slot that gets none of them receives its starting value again.
            if (l + 1 < handedBack.size())
                out.push_back(newMove(program, target, handedBack[l + 1]));
            else if (2 + l < count)
                out.push_back(newMove(program, target, s[2 + l]));
        }
    }
    appendBody(program, copy, out, &handedBack);
    for (uint32_t j = 0; j < destinations; ++j)
        if (isRegister(d[j]) && j + 1 < handedBack.size())
            out.push_back(newMove(program, d[j], handedBack[j + 1]));
    return true;
}

// Puts argument moves, the callee's body and result moves into out. False means the call has to
// stay, and out is then still untouched.
bool inlineCall(IRProgram& program, IRTypeRegistry& registry, const uint32_t* call, std::vector<uint32_t*>& out)
{
    const std::string name = calleeName(program, call);
    if (name.empty())
        return false;
    IRProgram* callee = registry.findProgram(name);
    if (callee == nullptr)
        return false;
    // The reported set lets each function be logged once, however many calls to it are met.
    if (recursiveFunctions(registry).count(name) != 0 || callee == &program) {
        // Its copies would bring the call again without end.
        if (registry.getRecursionRecord().reported.insert(name).second)
            LogManager::getInstance().printError("Error: Recursive call of function '%s' cannot be inlined.\n",
                                                 callee->getName().c_str());
        return false;
    }
    // The callee comes simplified with its own calls left in, which are inlined here in turn.
    callee->prepareForInlining();
    if (callee->formState != IRFS_AssemblerCodeHssa || callee->getSections().empty() ||
        !closedBy(callee->getSections().front().get(), RETURN))
        return false;
    IRSection* copy = program.importEntrySection(*callee);
    if (copy == nullptr)
        return false;
    // Inlining is charged to the budget but not refused by it: 4000 plus a body of 300 is stored
    // as 4096, after which unrollLoop finds no room.
    program.expandedInstructions =
        std::min(program.expandedInstructions + sectionSize(*copy, MaxExpandedInstructions), MaxExpandedInstructions);
    const uint32_t destinations = irDestinationCount(call);
    const uint32_t count = irSourceCount(call);
    const uint32_t* d = irDestinations(call);
    const uint32_t* s = irSources(call);
    const uint32_t* header = copy->at(0);
    // Source 0 of the call is the function itself, so header destination j takes source 1 + j. A
    // header destination beyond the arguments gets no move.
    for (uint32_t j = 0; j < irDestinationCount(header); ++j)
        if (isRegister(irDestinations(header)[j]) && 1 + j < count)
            out.push_back(newMove(program, irDestinations(header)[j], s[1 + j]));
    std::vector<uint32_t> returned;
    appendBody(program, copy, out, &returned);
    // Unlike a RELOOP, a RETURN hands back its values from source 0 on. Values or destinations
    // without a partner are passed over.
    for (uint32_t k = 0; k < returned.size() && k < destinations; ++k)
        if (isRegister(d[k]))
            out.push_back(newMove(program, d[k], returned[k]));
    return true;
}
} // namespace

// Returns whether anything was expanded. With inlineCalls false only loops are treated and calls
// keep their place.
bool doInlining(IRSection& section, IRTypeRegistry& registry, bool inlineCalls)
{
    IRProgram& program = *section.getOwner();
    bool changed = false;
    // The call graph is read while every section still holds its calls.
    recursiveFunctions(registry);
    // Most sections hold neither: their list need not be rebuilt.
    bool expandable = false;
    for (const uint32_t* instruction : section.getInstructions())
        expandable = expandable || instruction[0] == LOOP || (inlineCalls && instruction[0] == FNCALL);
    if (!expandable)
        return false;
    // From here the section is empty, and each instruction has to end up in rebuilt or be freed.
    // The list is reversed because the stack is popped at the back.
    std::vector<uint32_t*> pending = section.releaseInstructions();
    std::reverse(pending.begin(), pending.end());
    std::vector<uint32_t*> rebuilt;
    rebuilt.reserve(pending.size());
    std::vector<uint32_t*> body;
    // A work stack, the next instruction on top: an inlined body goes back on it, so the
    // calls it holds are inlined in this pass (an explicit stack: the chain's length is the
    // program's to choose).
    while (!pending.empty()) {
        uint32_t* instruction = pending.back();
        pending.pop_back();
        bool expanded = false;
        if (instruction[0] == LOOP) {
            // An unrolled body goes straight to rebuilt, so a LOOP or FNCALL inside it is not
            // visited again by this walk.
            expanded = unrollLoop(section, instruction, rebuilt);
        } else if (instruction[0] == FNCALL && inlineCalls) {
            body.clear();
            expanded = inlineCall(program, registry, instruction, body);
            if (expanded)
                pending.insert(pending.end(), body.rbegin(), body.rend());
        }
        if (expanded) {
            // Freed only now, because the expanders read the operands out of these words while
            // they work.
            freeIRInstruction(&program, instruction);
            changed = true;
        } else {
            rebuilt.push_back(instruction);
        }
    }
    for (uint32_t* instruction : rebuilt)
        section.pushInstruction(instruction);
    if (changed)
        section.checkPass("doInlining");
    return changed;
}
