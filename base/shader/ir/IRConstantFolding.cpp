/*
 * Folds constants and register copies through a section of shader IR and the sections nested in
 * its conditionals and loops, then deletes what nothing reads any more. executeConstantFolding
 * walks forward and keeps, in a table shared with the nested sections, a constant or a source
 * register for each result; evaluateInstruction handles plain operations, while foldCond and
 * foldLoop call back into the walk for their branches and bodies. With rewrite off the walk leaves
 * the instructions alone, so loops can repeat it until their values settle; with it on, the
 * findings go into the operands. markDeadResults and removeDeadInstructions then alternate, in
 * that order, until neither changes anything. forwardRegisters stands apart and applies a ready
 * list of replacements to one section.
 */
#include "base/shader/ir/IRInterpreter.h"
#include "base/shader/ir/IRPasses.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

using namespace IROp;

namespace
{
// Loops of more iterations than this are not unrolled.
constexpr uint32_t MaxCountedIterations = 16;
// Each loop runs its body's analysis a few times, and so every loop inside it: past this many
// loops being analysed around it, an inner loop's results count as unknown, so deep nests
// cost a bounded factor per level, not a power of the depth. The rewrite walk still goes down
// every level and analyses each loop from there.
constexpr uint32_t MaxNestedLoopAnalyses = 3;
// Each thread counts its own nesting, so analyses running on different threads do not use up each
// other's limit.
thread_local uint32_t nestedLoopAnalyses = 0;

// Counts one more loop analysis around the inner ones for its lifetime.
struct NestedAnalysis
{
    NestedAnalysis() { ++nestedLoopAnalyses; }
    ~NestedAnalysis() { --nestedLoopAnalyses; }
    // A copy would decrement the counter a second time on destruction, so copying is ruled out.
    NestedAnalysis(const NestedAnalysis&) = delete;
    NestedAnalysis& operator=(const NestedAnalysis&) = delete;
};

// A value with no constant. A negative alias means that not even a source register is known;
// storeResult later turns that into an alias of the destination itself.
IRValueInfo unknown(int32_t alias = -1)
{
    IRValueInfo v;
    v.alias = alias;
    return v;
}

// The reference holds only until the table grows again, since a resize may move the elements. The
// index is widened before the addition so that the largest register number does not wrap to size
// 0.
IRValueInfo& entry(std::vector<IRValueInfo>& values, uint32_t reg)
{
    if (reg >= values.size())
        values.resize(static_cast<size_t>(reg) + 1);
    return values[reg];
}

// A computed value as a constant of the destination's type; anything but a basic kind (an
// interpreter error among them) is not a value.
IRValueInfo constantOf(const IRValue& value, const IRType* type)
{
    IRValueInfo v;
    if (IRValue::basicKind(value) == 0)
        return v;
    // Only the value part is copied; the alias keeps its default, as a constant needs none.
    static_cast<IRValue&>(v) = value;
    v.type = type;
    return v;
}

// False for an unknown value and for a constant of another kind as well, so a negative answer
// alone does not prove the opposite bool. Callers check isKnown first when they need that.
bool isBoolConstant(const IRValueInfo& v, bool value)
{
    return v.kind == IRCK_Bool && (v.payload.b != 0) == value;
}

// The same value under another type, or nothing known when it is an alias of a register
// of a different type (a read through it would change shape).
IRValueInfo retyped(const IRProgram& program, const IRValueInfo& value, uint32_t destination)
{
    if (isConstantOperand(destination))
        return value;
    const IRType* type = program.getRegisterType(destination);
    if (value.isKnown()) {
        IRValueInfo v = value;
        v.type = type;
        return v;
    }
    // Dropping the alias makes storeResult name the destination itself, so later reads stay on the
    // register that has the right type.
    if (value.alias >= 0 && program.getRegisterType(static_cast<uint32_t>(value.alias)) != type)
        return unknown();
    return value;
}

void rewriteTo(uint32_t* instruction, uint32_t opcode, std::initializer_list<uint32_t> sources)
{
    // The new form is never longer than the one it replaces.
    instruction[0] = opcode;
    instruction[1] = (1u << 16) | static_cast<uint32_t>(sources.size());
    // The source list holds copies of the operand words, so a caller may pass words of the very
    // instruction being overwritten. The header word carries the destination count in its upper
    // half and the source count in the lower; destinations are left as they are, so the
    // instruction must already have exactly one.
    uint32_t* out = irSources(instruction);
    for (uint32_t word : sources)
        *out++ = word;
}

bool isRegister(uint32_t word)
{
    return !isConstantOperand(word);
}

bool isUndefinedOperand(const IRProgram& program, uint32_t word)
{
    return isConstantOperand(word) && constantIndex(word) < program.getConstantCount() &&
           program.getConstant(constantIndex(word)).kind == IRCK_Undefined;
}

// Used before a nested section is rewritten: an alias to a register of the parent would otherwise
// be written into the child's operands. Constants are valid everywhere and stay.
void dropAliases(std::vector<IRValueInfo>& values)
{
    for (IRValueInfo& v : values)
        if (!v.isKnown())
            v.alias = -1;
}

// A value handed out of a construct: an alias names the destination itself.
IRValueInfo takenOutput(const IRValueInfo& output, uint32_t destination)
{
    if (output.isKnown())
        return output;
    return unknown(static_cast<int32_t>(destination));
}

// A section that handed out fewer values than expected, such as an empty one, simply yields
// unknown for the rest.
IRValueInfo outputAt(const std::vector<IRValueInfo>& outputs, size_t index)
{
    return index < outputs.size() ? outputs[index] : unknown();
}

void storeResult(std::vector<IRValueInfo>& values, uint32_t destination, IRValueInfo value)
{
    if (!isRegister(destination))
        return;
    // A register with nothing known about it becomes its own alias. That lets a later copy of it
    // carry a usable name, and the operand rewrite recognises a self alias as nothing to replace.
    if (!value.isKnown() && value.alias < 0)
        value.alias = static_cast<int32_t>(destination);
    // The value was taken by copy, so it survives even when it came from this table and entry has
    // to grow it.
    entry(values, destination) = value;
}

bool swizzleCoversVector(const IRValue& swizzle, uint32_t components)
{
    if (swizzle.kind != IRCK_Swizzle || components == 0 || components > 4)
        return false;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t selector = swizzle.payload.selectors[k];
        // Selectors must run 0, 1, 2 up to the vector's size and be 255 after that. For three
        // components only {0, 1, 2, 255} passes; {0, 2, 1, 255} writes all three too, but reorders
        // them, so it is no plain copy.
        if (k < components ? selector != k : selector != 255)
            return false;
    }
    return true;
}

// Whether a later INSERT overwrites the member this INSERT writes before anything reads it.
bool structInsertOverwritten(const IRSection& section, uint32_t index)
{
    const uint32_t* insert = section.at(index);
    const uint32_t selector = irSources(insert)[2];
    // The register that currently holds the structure. Each INSERT yields a new register, so the
    // search moves along. With r2 = INSERT v, r1, m0, then r3 = INSERT w, r2, m1, then r4 = INSERT
    // u, r3, m0, the chain goes from r2 to r3 and the third INSERT proves the first one redundant.
    uint32_t chain = irDestinations(insert)[0];
    for (uint32_t i = index + 1; i < section.size(); ++i) {
        const uint32_t* later = section.at(i);
        const uint32_t count = irSourceCount(later);
        const uint32_t* sources = irSources(later);
        if (later[0] == EXTRACT && count >= 2 && sources[0] == chain && sources[1] == selector)
            return false;
        if (later[0] != INSERT || count < 2 || sources[1] != chain || irDestinationCount(later) != 1)
            continue;
        // Another reader further down still needs this state of the structure, with the member in
        // it.
        if (section.countSourceUses(chain, i + 1) != 0)
            return false;
        // Three sources name one member, which has to be the same selector operand; with two there
        // is no selector, and the INSERT counts as replacing the whole structure.
        if ((count == 3 && sources[2] == selector) || count == 2)
            return true;
        chain = irDestinations(later)[0];
        if (isConstantOperand(chain))
            return false;
    }
    return false;
}
} // namespace

// Reading never grows the table: a register beyond its end is unknown, and so is a constant index
// outside the program's constants. Only the constant part is assigned, which leaves the alias at
// its default.
IRValueInfo operandValue(const IRProgram& program, const std::vector<IRValueInfo>& registerValues, uint32_t operand)
{
    if (isConstantOperand(operand)) {
        IRValueInfo v;
        if (constantIndex(operand) < program.getConstantCount())
            static_cast<IRConstant&>(v) = program.getConstant(constantIndex(operand));
        return v;
    }
    return operand < registerValues.size() ? registerValues[operand] : unknown();
}

// The reverse of operandValue. A constant is preferred over an alias, and a value with neither
// becomes the undefined constant.
uint32_t valueOperand(IRProgram& program, const IRValueInfo& value)
{
    if (value.isKnown())
        return constantOperand(program.addConstant(value));
    if (value.alias >= 0)
        return static_cast<uint32_t>(value.alias);
    return program.undefinedConstant();
}

// Returns what is known of the first destination without storing it; the caller passes it to
// storeResult. An unknown result comes back without an alias, so the destination ends up standing
// for itself. Rewriting is skipped when the destination has already been replaced by a constant
// operand, as the instruction is about to be removed.
IRValueInfo IRSection::evaluateInstruction(uint32_t* instruction, std::vector<IRValueInfo>& values, bool rewrite,
                                           bool finalFolding)
{
    IRProgram& program = *m_owner;
    const uint32_t opcode = instruction[0];
    if (irDestinationCount(instruction) == 0)
        return unknown();
    const uint32_t d = irDestinations(instruction)[0];
    const bool dIsRegister = isRegister(d);
    const IRType* dType = dIsRegister ? program.getRegisterType(d) : nullptr;
    const uint32_t count = irSourceCount(instruction);
    const uint32_t* s = irSources(instruction);
    const bool rewriting = rewrite && dIsRegister;
    // Reads the operand word at the time of the call, so values must be fetched before rewriteTo
    // changes the sources.
    auto value = [&](uint32_t k) { return operandValue(program, values, s[k]); };
    auto constantWord = [&](const IRValueInfo& v) { return constantOperand(program.addConstant(v)); };

    if (opcode == ISCONST) {
        if (count != 1)
            return unknown();
        const IRValueInfo a = value(0);
        // Until the final folding an unknown operand may still turn out constant later, so the
        // question stays open. In the final folding it is evaluated with what is known then.
        if (!a.isKnown() && !finalFolding)
            return unknown();
        return constantOf(evaluateUnary(ISCONST, a), dType != nullptr ? dType : program.getRegistry() != nullptr
                                                                                    ? program.getRegistry()->basicType(IRCK_Bool)
                                                                                    : nullptr);
    }
    if (opcode == SELECT) {
        if (count != 3)
            return unknown();
        const IRValueInfo c = value(0), a = value(1), b = value(2);
        // A known condition that is not the bool true selects the second value, whatever its kind.
        if (c.isKnown())
            return retyped(program, c.kind == IRCK_Bool && c.payload.b != 0 ? a : b, d);
        if (s[1] == s[2])
            return retyped(program, a, d);
        // SELECT c, true, false is c itself, so it can turn into a MOV and pass on the alias of c.
        // The two cases below become logic operations, which compute something new and therefore
        // have no alias to give.
        if (isBoolConstant(a, true) && isBoolConstant(b, false)) {
            if (rewriting)
                rewriteTo(instruction, MOV, {s[0]});
            return retyped(program, c, d);
        }
        if (isBoolConstant(a, false) && isBoolConstant(b, true)) {
            if (rewriting)
                rewriteTo(instruction, NOTb, {s[0]});
            return unknown();
        }
        // c ? x : false equals c AND x. The form matters beyond its cost: collectConditionFactors
        // looks through ANDb only, so a condition built this way reveals its factors to later
        // conditionals.
        if (isBoolConstant(b, false)) {
            if (rewriting)
                rewriteTo(instruction, ANDb, {s[0], s[1]});
            return unknown();
        }
        return unknown();
    }
    // The test relies on the order of the opcodes: the one-operand operations lie from MOV up to,
    // but not including, ISCONST. The two-operand test further down depends on the order in the
    // same way.
    if (count == 1 && opcode >= MOV && opcode < ISCONST) {
        const IRValueInfo a = value(0);
        if (a.isKnown())
            return constantOf(evaluateUnary(opcode, a), dType);
        // A copy hands on the alias of its source, so chains collapse: after r5 = MOV r3 and r6 =
        // MOV r5, both have the alias r3 and reads of r6 become reads of r3. The types must match,
        // since the alias replaces the register in place.
        if (opcode == MOV && dIsRegister && isRegister(s[0]) && program.getRegisterType(s[0]) == dType)
            return a;
        return unknown();
    }
    if (count == 2 && opcode >= ADDf && opcode <= MAX) {
        const IRValueInfo a = value(0), b = value(1);
        if (a.isKnown() && b.isKnown())
            return constantOf(evaluateBinary(opcode, a, b), dType);
        // Past this point at most one side is constant. The other is passed as an empty value,
        // which tells the helpers which side the constant is on; that matters for operations that
        // are not symmetric.
        const IRValue first = a.isKnown() ? static_cast<IRValue>(a) : IRValue();
        const IRValue second = b.isKnown() ? static_cast<IRValue>(b) : IRValue();
        if ((a.isKnown() || b.isKnown()) && isIdentityOperation(opcode, first, second)) {
            // The operand that is not the constant. If r1 op K leaves r1 unchanged, b is the known
            // one, kept is r1, and the instruction becomes MOV r1.
            const uint32_t kept = a.isKnown() ? s[1] : s[0];
            if (rewriting)
                rewriteTo(instruction, MOV, {kept});
            const IRValueInfo keptValue = a.isKnown() ? b : a;
            // The MOV is valid either way, but an alias may only be passed on between registers of
            // one type.
            if (!dIsRegister || !isRegister(kept) || program.getRegisterType(kept) == dType)
                return keptValue;
            return unknown();
        }
        IRValue absorbed;
        // Here the constant alone decides the result, as false does in an AND, so the unknown
        // operand drops out and its definition may die.
        if ((a.isKnown() || b.isKnown()) && findAbsorbingResult(opcode, first, second, absorbed)) {
            const IRValueInfo result = constantOf(absorbed, dType);
            if (rewriting && result.isKnown())
                rewriteTo(instruction, MOV, {constantWord(result)});
            return result;
        }
        IRValue self;
        if (isRegister(s[0]) && s[0] == s[1] && findSelfOperationResult(opcode, self)) {
            // An undefined kind is the helper's way of saying that x op x is x, not that the
            // result is undefined. Other kinds are a constant result that does not depend on x.
            if (self.kind == IRCK_Undefined) {
                if (rewriting)
                    rewriteTo(instruction, MOV, {s[0]});
                return retyped(program, a, d);
            }
            const IRValueInfo result = constantOf(self, dType);
            if (rewriting)
                rewriteTo(instruction, MOV, {constantWord(result)});
            return result;
        }
    }
    return unknown();
}

// Extends the set of registers known to be true: if an AND is true, so are its operands. Walking
// backwards makes one pass enough, because an operand's own definition comes earlier. With t = p
// AND q and c = t AND x, starting from c adds t and x, and then p and q when the walk reaches t.
void IRSection::collectConditionFactors(std::set<uint32_t>& known, uint32_t startIndex,
                                        const std::vector<uint32_t>* andPositions) const
{
    if (m_instructions.empty())
        return;
    const uint32_t last = std::min(startIndex, size() - 1);
    auto visit = [&](const uint32_t* instruction) {
        if (instruction[0] != ANDb || irDestinationCount(instruction) != 1 ||
            known.count(irDestinations(instruction)[0]) == 0 || isConstantOperand(irDestinations(instruction)[0]))
            return;
        const uint32_t* sources = irSources(instruction);
        for (uint32_t k = 0; k < irSourceCount(instruction); ++k)
            if (isRegister(sources[k]))
                known.insert(sources[k]);
    };
    if (andPositions == nullptr) {
        for (uint32_t i = last + 1; i-- > 0;)
            visit(m_instructions[i]);
        return;
    }
    // The same walk over the ANDbs only: a section of many conditions would otherwise walk
    // back over everything before each one.
    for (size_t p = andPositions->size(); p-- > 0;)
        if ((*andPositions)[p] <= last)
            visit(m_instructions[(*andPositions)[p]]);
}

// Works out what a conditional returns. Sources are the condition, the two branch sections and
// then the inputs, where input k - 3 belongs to result k - 3 when a branch is absent. Both
// branches are walked unless the condition is known, and a result is known only if both agree on
// it.
void IRSection::foldCond(uint32_t index, std::vector<IRValueInfo>& values, bool rewrite, bool finalFolding,
                         const std::vector<uint32_t>* andPositions)
{
    IRProgram& program = *m_owner;
    const uint32_t* instruction = m_instructions[index];
    const uint32_t count = irSourceCount(instruction);
    const uint32_t destinations = irDestinationCount(instruction);
    const uint32_t* d = irDestinations(instruction);
    const uint32_t* s = irSources(instruction);
    if (count < 3) {
        for (uint32_t j = 0; j < destinations; ++j)
            storeResult(values, d[j], unknown());
        return;
    }
    const uint32_t c = s[0];
    IRSection* thenSection = sectionOperand(s[1]);
    IRSection* elseSection = sectionOperand(s[2]);

    std::set<uint32_t> known;
    if (isRegister(c)) {
        known.insert(c);
        if (index > 0)
            collectConditionFactors(known, index - 1, andPositions);
    }
    const IRValueInfo condition = operandValue(program, values, c);
    const bool knownTrue = condition.isKnown() && isBoolConstant(condition, true);
    // Any constant other than the bool true takes the else side, matching how SELECT reads its
    // condition.
    const bool knownFalse = condition.isKnown() && !knownTrue;

    std::vector<IRValueInfo> elseInputs, thenInputs;
    std::vector<bool> undefinedInput;
    IRValueInfo trueValue;
    static_cast<IRValue&>(trueValue) = IRValue::makeBool(true);
    trueValue.type = program.getRegistry() != nullptr ? program.getRegistry()->basicType(IRCK_Bool) : nullptr;
    for (uint32_t k = 3; k < count; ++k) {
        elseInputs.push_back(operandValue(program, values, s[k]));
        // Inside the then branch the condition and all its AND factors hold, so inputs carrying
        // them become the constant true. The else branch gets no such help: a false AND does not
        // tell which factor was false.
        thenInputs.push_back(isRegister(s[k]) && known.count(s[k]) != 0 ? trueValue : elseInputs.back());
        undefinedInput.push_back(isUndefinedOperand(program, s[k]));
    }
    // In rewrite mode a branch is folded once, with inputs that name no register of the
    // parent; what it hands back unchanged is then read as the input it came from.
    auto runBranch = [&](IRSection* branch, const std::vector<IRValueInfo>& inputs) {
        std::vector<IRValueInfo> outputs;
        if (branch == nullptr) {
            // An absent branch hands its inputs straight through as results.
            outputs.assign(inputs.begin(), inputs.begin() + std::min<size_t>(destinations, inputs.size()));
            return outputs;
        }
        // Nothing is written in this mode, so the inputs may keep their aliases to registers of
        // the parent, and the outputs come back already in the parent's terms.
        if (!rewrite) {
            executeConstantFolding(*branch, values, inputs, outputs, false, finalFolding);
            return outputs;
        }
        // Has to be read before the branch is folded, because folding replaces constant or dead
        // header registers with the undefined constant and the mapping would be lost.
        std::unordered_map<uint32_t, uint32_t> headerIndex;
        if (branch->size() > 0 && branch->at(0)[0] == INPUT) {
            const uint32_t* header = branch->at(0);
            for (uint32_t k = 0; k < irDestinationCount(header); ++k)
                if (isRegister(irDestinations(header)[k]))
                    headerIndex.emplace(irDestinations(header)[k], k);
        }
        std::vector<IRValueInfo> plain = inputs;
        // Without aliases each unknown header register stands for itself while the branch is
        // rewritten. If the branch returns header register r9, which took input 1, the lookup
        // afterwards turns that alias back into inputs[1], which is valid in the parent.
        dropAliases(plain);
        executeConstantFolding(*branch, values, plain, outputs, true, finalFolding);
        for (IRValueInfo& out : outputs) {
            if (out.isKnown() || out.alias < 0)
                continue;
            auto found = headerIndex.find(static_cast<uint32_t>(out.alias));
            if (found != headerIndex.end() && found->second < inputs.size())
                out = inputs[found->second];
        }
        return outputs;
    };

    if (knownTrue || knownFalse) {
        // Only the branch that will run is walked. The other is left untouched, as its results
        // cannot reach the destinations.
        const std::vector<IRValueInfo> outputs =
            knownTrue ? runBranch(thenSection, thenInputs) : runBranch(elseSection, elseInputs);
        for (uint32_t j = 0; j < destinations; ++j)
            storeResult(values, d[j], takenOutput(outputAt(outputs, j), d[j]));
        return;
    }
    const std::vector<IRValueInfo> thenOutputs = runBranch(thenSection, thenInputs);
    const std::vector<IRValueInfo> elseOutputs = runBranch(elseSection, elseInputs);
    for (uint32_t j = 0; j < destinations; ++j) {
        if (!isRegister(d[j]))
            continue;
        const bool undefinedIn = j < undefinedInput.size() && undefinedInput[j];
        const IRValueInfo a = outputAt(thenOutputs, j), b = outputAt(elseOutputs, j);
        IRValueInfo result;
        // One side is absent and would pass on an undefined input, so any value is acceptable
        // there and the result may be taken from the side that computes something.
        if (thenSection == nullptr && undefinedIn) {
            result = takenOutput(b, d[j]);
        } else if (elseSection == nullptr && undefinedIn) {
            result = takenOutput(a, d[j]);
        } else if (a.isKnown() && b.isKnown()) {
            result = !IRProgram::constantsDiffer(a, b) && a.type == b.type ? a : unknown();
        } else if (!a.isKnown() && !b.isKnown() && a.alias == b.alias) {
            result = a;
        } else {
            result = unknown();
        }
        storeResult(values, d[j], result);
    }
}

// Works out what a loop returns. Sources are the condition, the body and the initial values; the
// body hands out the next condition first and then the new carried values, so carried value j is
// output j + 1. Results come from an analysis repeated until stable, and only then is the body
// rewritten, once.
void IRSection::foldLoop(uint32_t index, std::vector<IRValueInfo>& values, bool rewrite, bool inSequence,
                         bool finalFolding, const std::vector<uint32_t>* andPositions)
{
    IRProgram& program = *m_owner;
    const uint32_t* instruction = m_instructions[index];
    const uint32_t count = irSourceCount(instruction);
    const uint32_t destinations = irDestinationCount(instruction);
    const uint32_t* d = irDestinations(instruction);
    const uint32_t* s = irSources(instruction);
    IRSection* body = count >= 2 ? sectionOperand(s[1]) : nullptr;
    // The nesting limit applies to analysis only. A rewrite walk must reach every body, or its
    // operands would stay unfolded.
    if (body == nullptr || (!rewrite && nestedLoopAnalyses >= MaxNestedLoopAnalyses)) {
        for (uint32_t j = 0; j < destinations; ++j)
            storeResult(values, d[j], unknown());
        return;
    }
    const uint32_t c = s[0];
    const IRValueInfo condition = operandValue(program, values, c);
    // The loop is never entered, so each result is simply its initial value, alias included.
    if (condition.isKnown() && !isBoolConstant(condition, true)) {
        for (uint32_t j = 0; j < destinations; ++j) {
            const IRValueInfo before = 2 + j < count ? operandValue(program, values, s[2 + j]) : unknown();
            storeResult(values, d[j], before.isKnown() || before.alias >= 0 ? before : unknown());
        }
        return;
    }
    std::set<uint32_t> known;
    if (isRegister(c)) {
        known.insert(c);
        if (index > 0)
            collectConditionFactors(known, index - 1, andPositions);
    }
    IRValueInfo trueValue;
    static_cast<IRValue&>(trueValue) = IRValue::makeBool(true);
    trueValue.type = program.getRegistry() != nullptr ? program.getRegistry()->basicType(IRCK_Bool) : nullptr;
    std::vector<IRValueInfo> inputs;
    // The body is entered only when the condition holds, so the condition and its factors start as
    // true. This is just the first guess: the passes below withdraw it if a later iteration brings
    // in something else.
    for (uint32_t k = 2; k < count; ++k)
        inputs.push_back(isRegister(s[k]) && known.count(s[k]) != 0 ? trueValue : operandValue(program, values, s[k]));
    const uint32_t carried = std::min<uint32_t>(destinations, static_cast<uint32_t>(inputs.size()));

    std::vector<IRValueInfo> outputs;
    std::optional<NestedAnalysis> analysing;
    analysing.emplace();
    if (inSequence && body->loopCount == IRUnknownLoopCount) {
        // Set before the simulation, so that repeated analyses of an enclosing section do not run
        // it again; 0 also remains as the answer when no count can be established.
        body->loopCount = 0;
        if (condition.isKnown()) {
            // The body's registers are written before they are read, so the simulation can
            // run on the list itself: the passes below overwrite what it leaves.
            std::vector<IRValueInfo> simulated = inputs;
            IRValueInfo next = condition;
            uint32_t iterations = 0;
            // Runs the body with actual values. A counter starting at 0 that is incremented and
            // tested against 3 gives 1, 2 and 3 with the conditions true, true and false, so the
            // count is 3. An unknown condition ends the run as well, and then no count is
            // recorded.
            while (next.isKnown() && isBoolConstant(next, true)) {
                outputs.clear();
                executeConstantFolding(*body, values, simulated, outputs, false, finalFolding);
                // Bounds the work: a loop that is still running at the limit, perhaps an endless
                // one, gets no count.
                if (++iterations >= MaxCountedIterations) {
                    iterations = 0;
                    break;
                }
                next = outputAt(outputs, 0);
                for (uint32_t j = 0; j < carried && j + 1 < outputs.size(); ++j)
                    simulated[j] = outputs[j + 1];
            }
            body->loopCount = next.isKnown() ? iterations : 0;
        }
    }

    if (destinations > 0) {
        // Starts from the initial values and withdraws each one that an iteration changes. Inputs
        // only ever move to unknown, so the loop ends after at most one pass per carried value
        // plus a last one that confirms the rest. A counter starting at 0 comes out as 1 and is
        // withdrawn; a value passed through untouched keeps its constant or alias.
        for (bool changed = true; changed;) {
            changed = false;
            outputs.clear();
            executeConstantFolding(*body, values, inputs, outputs, false, finalFolding);
            for (uint32_t j = 0; j < carried; ++j) {
                const IRValueInfo out = outputAt(outputs, j + 1);
                IRValueInfo& in = inputs[j];
                bool differ;
                if (out.isKnown() != in.isKnown())
                    differ = true;
                else if (in.isKnown())
                    differ = IRProgram::constantsDiffer(in, out) || in.type != out.type;
                else
                    differ = in.alias != out.alias;
                // An input that is already unknown cannot sink any lower. Without this test its
                // differing alias would count as a change in each pass and the loop would not end.
                if (differ && (in.isKnown() || in.alias >= 0)) {
                    in = unknown();
                    changed = true;
                }
            }
        }
        // What is left holds before the first iteration and after every later one, so it is also
        // the value after the loop.
        for (uint32_t j = 0; j < destinations; ++j)
            storeResult(values, d[j], j < carried ? inputs[j] : unknown());
    } else {
        outputs.clear();
        executeConstantFolding(*body, values, inputs, outputs, false, finalFolding);
    }
    // Ended before the rewrite walk, so that loops inside the body are analysed with this level no
    // longer counted against the limit.
    analysing.reset();
    if (rewrite) {
        // The body must not name registers of the parent. The results were already stored from the
        // analysis, so the outputs of this walk are not used.
        dropAliases(inputs);
        std::vector<IRValueInfo> ignored;
        executeConstantFolding(*body, values, inputs, ignored, true, finalFolding);
    }
}

// Walks backwards and replaces destinations that nothing later in the section reads with the
// undefined constant. Nested sections need no visit: they receive their values through the sources
// of the COND or LOOP, which count as reads here.
bool IRSection::markDeadResults()
{
    IRProgram& program = *m_owner;
    // The registers this section reads, as marks of this walk in one array per thread kept
    // from walk to walk (a set per call cost more than the walk); words past the register
    // table, which only damaged code holds, go to a set.
    thread_local std::vector<uint32_t> marks;
    thread_local uint32_t walk = 0;
    // A mark is valid only if it equals the current walk number, so the array needs no clearing
    // between walks. When the counter wraps to 0, old marks could match again, so they are wiped
    // and numbering restarts at 1.
    if (++walk == 0) {
        std::fill(marks.begin(), marks.end(), 0);
        walk = 1;
    }
    const uint32_t registerCount = program.getRegisters().getSlotCount();
    if (marks.size() < registerCount)
        marks.resize(registerCount, 0);
    std::unordered_set<uint32_t> readOutside;
    auto isRead = [&](uint32_t reg) {
        return reg < registerCount ? marks[reg] == walk : readOutside.count(reg) != 0;
    };
    auto markRead = [&](uint32_t reg) {
        if (reg < registerCount)
            marks[reg] = walk;
        else
            readOutside.insert(reg);
    };
    uint32_t undefined = IRAppend;
    bool changed = false;
    for (size_t i = m_instructions.size(); i-- > 0;) {
        uint32_t* instruction = m_instructions[i];
        uint32_t* destinations = irDestinations(instruction);
        for (uint32_t k = 0; k < irDestinationCount(instruction); ++k) {
            // Destinations are tested before this instruction's own sources are marked, so an
            // instruction does not keep its result alive by reading the same register.
            if (isConstantOperand(destinations[k]) || isRead(destinations[k]))
                continue;
            if (undefined == IRAppend)
                undefined = program.undefinedConstant();
            destinations[k] = undefined;
            changed = true;
        }
        const uint32_t* sources = irSources(instruction);
        // Sources count as read even if the instruction has just lost its last result. Its
        // operands are therefore released only after it has been removed, in the next round.
        for (uint32_t k = 0; k < irSourceCount(instruction); ++k) {
            if (!isConstantOperand(sources[k]))
                markRead(sources[k]);
        }
    }
    return changed;
}

// Drops instructions without a live result, which here means that every destination is a constant
// operand; markDeadResults has to run first to bring dead ones into that form. Outputs, stores,
// clips, section ends and the INPUT header stay regardless, as they act or shape the section
// without a result being read.
bool IRSection::removeDeadInstructions()
{
    std::vector<uint32_t*> kept;
    kept.reserve(m_instructions.size());
    bool changed = false;
    for (uint32_t* instruction : m_instructions) {
        bool keep;
        switch (instruction[0]) {
        case SETCOLOROUTPUT:
        case SETDEPTHOUTPUT:
        case SETSAMPLEMASKOUTPUT:
        case RETURN:
        case RELOOP:
        case EXITCOND:
        case STORE:
        case CLIP:
        case INPUT:
            keep = true;
            break;
        default: {
            keep = false;
            const uint32_t* destinations = irDestinations(instruction);
            for (uint32_t k = 0; k < irDestinationCount(instruction) && !keep; ++k)
                keep = !isConstantOperand(destinations[k]);
            const uint32_t* sources = irSources(instruction);
            const uint32_t count = irSourceCount(instruction);
            // A conditional or loop whose results are dead still has to stay if something inside
            // it writes an output, stores or clips.
            if (!keep && instruction[0] == COND && count >= 3)
                for (uint32_t k = 1; k <= 2 && !keep; ++k)
                    if (const IRSection* branch = sectionOperand(sources[k]))
                        keep = branch->hasSideEffects();
            if (!keep && instruction[0] == LOOP && count >= 2)
                if (const IRSection* body = sectionOperand(sources[1]))
                    keep = body->hasSideEffects();
            break;
        }
        }
        if (keep) {
            kept.push_back(instruction);
        } else {
            // The instruction's memory is released here, so pointers obtained from the section
            // before this call may be stale afterwards.
            freeIRInstruction(m_owner, instruction);
            changed = true;
        }
    }
    m_instructions.swap(kept);
    return changed;
}

// Searches nested branches and bodies as well. RETURN, RELOOP and EXITCOND do not count: they only
// pass values to the enclosing construct, and those die with its results.
bool IRSection::hasSideEffects() const
{
    for (const uint32_t* instruction : m_instructions) {
        const uint32_t opcode = instruction[0];
        if (opcode == SETCOLOROUTPUT || opcode == SETDEPTHOUTPUT || opcode == SETSAMPLEMASKOUTPUT || opcode == STORE ||
            opcode == CLIP)
            return true;
        const uint32_t* sources = irSources(instruction);
        const uint32_t count = irSourceCount(instruction);
        if (opcode == COND && count >= 3) {
            // The comparison with this keeps a section that names itself as a branch from
            // recursing without end.
            for (uint32_t k = 1; k <= 2; ++k)
                if (const IRSection* branch = sectionOperand(sources[k]))
                    if (branch != this && branch->hasSideEffects())
                        return true;
        } else if (opcode == LOOP && count >= 2) {
            if (const IRSection* body = sectionOperand(sources[1]))
                if (body != this && body->hasSideEffects())
                    return true;
        }
    }
    return false;
}

void IRSection::forwardRegister(uint32_t reg, uint32_t operand)
{
    forwardRegisters({{reg, operand}});
}

void IRSection::forwardRegisters(const std::vector<std::pair<uint32_t, uint32_t>>& replacements)
{
    if (replacements.empty())
        return;
    NamedSlotTable& registers = m_owner->getRegisters();
    std::unordered_map<uint32_t, uint32_t> to;
    to.reserve(replacements.size());
    for (const auto& [reg, operand] : replacements) {
        // The replacement register may not be in use yet; it then takes over the slot data of the
        // register it stands in for, before any operand refers to it.
        if (isRegister(operand) && !registers.isUsed(operand))
            registers.copySlot(reg, operand);
        // If a register is listed twice, the first replacement wins, as emplace does not
        // overwrite.
        to.emplace(reg, operand);
    }
    // A replacement that is itself replaced (forwards gathered over a section) resolves to
    // the end of its chain.
    for (auto& [reg, operand] : to) {
        // Given r1 to r2 and r2 to r3, reads of r1 must become r3, since the definition of r2 is
        // cleared below. The step count and the test against the starting register stop a cycle
        // from running forever.
        for (size_t steps = 0; steps < to.size() && isRegister(operand); ++steps) {
            auto next = to.find(operand);
            if (next == to.end() || next->second == reg)
                break;
            operand = next->second;
        }
    }
    const uint32_t undefined = m_owner->undefinedConstant();
    // INSERT writes into a register: a constant base gets one of its own, defined by a MOV
    // before the first INSERT that reads it.
    std::vector<std::pair<uint32_t, uint32_t>> bases;
    std::set<uint32_t> moved;
    for (uint32_t i = 0; i < size(); ++i) {
        uint32_t* instruction = m_instructions[i];
        uint32_t* destinations = irDestinations(instruction);
        // All reads of the register are about to go elsewhere, so its old definition has no use
        // and its result is dropped.
        for (uint32_t k = 0; k < irDestinationCount(instruction); ++k)
            if (isRegister(destinations[k]) && to.count(destinations[k]) != 0)
                destinations[k] = undefined;
        uint32_t* sources = irSources(instruction);
        for (uint32_t k = 0; k < irSourceCount(instruction); ++k) {
            if (!isRegister(sources[k]))
                continue;
            auto found = to.find(sources[k]);
            if (found == to.end())
                continue;
            // The INSERT keeps its register operand. Only the first such INSERT is recorded for
            // each register, because one MOV in front of it serves the later ones too.
            if (instruction[0] == INSERT && k == 1 && isConstantOperand(found->second)) {
                if (moved.insert(sources[k]).second)
                    bases.emplace_back(i, sources[k]);
                continue;
            }
            if (instruction[0] == EXTRACT && k == 0 && isConstantOperand(found->second) &&
                irDestinationCount(instruction) == 1 && constantIndex(found->second) < m_owner->getConstantCount()) {
                // Every part of a constant is that constant: a MOV of it, typed as the result.
                IRConstant part = m_owner->getConstant(constantIndex(found->second));
                if (isRegister(destinations[0]))
                    part.type = m_owner->getRegisterType(destinations[0]);
                instruction[0] = MOV;
                instruction[1] = (1u << 16) | 1u;
                irSources(instruction)[0] = constantOperand(m_owner->addConstant(part));
                // The instruction now has a single, finished source, so the loop must not go on
                // over the old operand list.
                break;
            }
            sources[k] = found->second;
        }
    }
    // From the last position to the first, because each inserted MOV shifts what follows it. With
    // bases at 3 and 7, inserting at 3 first would move the second INSERT to 8. Emitting after the
    // main walk also keeps these new definitions from being cleared by it.
    for (size_t b = bases.size(); b-- > 0;)
        emitAt(bases[b].first, MOV, bases[b].second, to[bases[b].second]);
}

// Register numbers are program-wide, so nested sections share one values table. Outputs are
// appended and never cleared here; a caller that repeats the walk has to empty them itself. Inputs
// are matched by position to the destinations of the section's INPUT.
void executeConstantFolding(IRSection& section, std::vector<IRValueInfo>& values,
                            const std::vector<IRValueInfo>& inputs, std::vector<IRValueInfo>& outputs, bool rewrite,
                            bool finalFolding)
{
    IRProgram& program = *section.getOwner();
    if (section.size() == 0 && !rewrite)
        return;
    // Where the ANDbs passed so far stand (nothing before the current instruction changes
    // while the walk goes on), for the conditions' known factors.
    std::vector<uint32_t> andPositions;
    for (uint32_t i = 0; i < section.size(); ++i) {
        uint32_t* instruction = section.at(i);
        const uint32_t opcode = instruction[0];
        const uint32_t destinationCount = irDestinationCount(instruction);
        const uint32_t* d = irDestinations(instruction);
        const uint32_t count = irSourceCount(instruction);
        const uint32_t* s = irSources(instruction);
        if (opcode >= MOV && opcode < IROpcodeCount) {
            const IRValueInfo v = section.evaluateInstruction(instruction, values, rewrite, finalFolding);
            if (destinationCount > 0)
                storeResult(values, d[0], v);
            // The opcode is read again because evaluation may just have turned a SELECT into an
            // ANDb, or an ANDb into a MOV.
            if (instruction[0] == ANDb)
                andPositions.push_back(i);
            continue;
        }
        switch (opcode) {
        case COND:
            section.foldCond(i, values, rewrite, finalFolding, &andPositions);
            break;
        case LOOP:
            section.foldLoop(i, values, rewrite, section.kind == IRS_SEQUENCE, finalFolding, &andPositions);
            break;
        case RETURN:
        case RELOOP:
        case EXITCOND:
            // Handed out in terms of the values found so far, so the enclosing construct sees
            // constants and aliases rather than plain register names.
            for (uint32_t k = 0; k < count; ++k)
                outputs.push_back(operandValue(program, values, s[k]));
            break;
        case EXTRACT:
            if (destinationCount == 1 && count >= 1) {
                const IRValueInfo base = operandValue(program, values, s[0]);
                // A constant stands for the same value in each of its parts, so any part of it is
                // that constant under the type of the result.
                if (base.isKnown()) {
                    IRValueInfo v = base;
                    v.type = isRegister(d[0]) ? program.getRegisterType(d[0]) : nullptr;
                    storeResult(values, d[0], v);
                    // Also with a dropped result: the base is about to become a constant,
                    // which EXTRACT cannot read.
                    if (rewrite)
                        rewriteTo(instruction, MOV, {s[0]});
                } else {
                    storeResult(values, d[0], unknown());
                }
            }
            break;
        case INSERT:
            if (rewrite && destinationCount == 1 && isRegister(d[0]) && count == 3 && isConstantOperand(s[2]) &&
                isRegister(s[1]) && constantIndex(s[2]) < program.getConstantCount()) {
                const IRType* baseType = program.getRegisterType(s[1]);
                const IRConstant& selector = program.getConstant(constantIndex(s[2]));
                if (baseType != nullptr && baseType->category == IRTC_Struct) {
                    // The member written here is replaced before anyone reads it, so the structure
                    // can pass through unchanged.
                    if (structInsertOverwritten(section, i))
                        rewriteTo(instruction, MOV, {s[1]});
                } else if (baseType != nullptr && baseType->category == IRTC_Vector &&
                           swizzleCoversVector(selector, baseType->size)) {
                    // Every component is overwritten in order, so nothing of the base survives and
                    // the result is just the inserted value.
                    rewriteTo(instruction, MOV, {s[0]});
                }
            }
            // The table describes a register as a whole and cannot express a partly known one.
            // INSERTs turned into a MOV above are stored as unknown too; their alias is found when
            // the section is folded again.
            for (uint32_t k = 0; k < destinationCount; ++k)
                storeResult(values, d[k], unknown());
            break;
        case RESTRICT:
            if (destinationCount == 1 && isRegister(d[0])) {
                const IRValueInfo source = count >= 1 ? operandValue(program, values, s[0]) : unknown();
                // A constant passes through, but an alias does not: an unknown result keeps its
                // own register instead of being merged with the source.
                if (source.isKnown()) {
                    IRValueInfo v = source;
                    v.type = program.getRegisterType(d[0]);
                    storeResult(values, d[0], v);
                } else {
                    storeResult(values, d[0], unknown());
                }
            }
            break;
        case INPUT:
            for (uint32_t k = 0; k < destinationCount; ++k)
                storeResult(values, d[k], k < inputs.size() ? inputs[k] : unknown());
            break;
        default:
            for (uint32_t k = 0; k < destinationCount; ++k)
                storeResult(values, d[k], unknown());
            break;
        }
    }
    if (!rewrite)
        return;

    // Operands read the constants and aliases found; a vector or structure built by INSERT
    // keeps its base register.
    std::set<uint32_t> keep;
    NamedSlotTable& registers = program.getRegisters();
    for (uint32_t i = 0; i < section.size(); ++i) {
        uint32_t* instruction = section.at(i);
        uint32_t* s = irSources(instruction);
        const bool insert = instruction[0] == INSERT;
        for (uint32_t k = 0; k < irSourceCount(instruction); ++k) {
            if (!isRegister(s[k]))
                continue;
            const IRValueInfo v = operandValue(program, values, s[k]);
            if (v.isKnown()) {
                // INSERT needs a register as its base even when the value is known, so the operand
                // stays, and the register is noted to protect its definition from being cleared
                // below.
                if (insert && k == 1)
                    keep.insert(s[k]);
                else
                    s[k] = constantOperand(program.addConstant(v));
            } else if (v.alias >= 0 && static_cast<uint32_t>(v.alias) != s[k]) {
                const uint32_t alias = static_cast<uint32_t>(v.alias);
                // An alias can name a register whose slot is not in use; it is given the slot data
                // of the register it replaces before the operand switches over.
                if (!registers.isUsed(alias))
                    registers.copySlot(s[k], alias);
                s[k] = alias;
            }
        }
    }
    uint32_t undefined = IRAppend;
    for (uint32_t i = 0; i < section.size(); ++i) {
        uint32_t* instruction = section.at(i);
        uint32_t* d = irDestinations(instruction);
        for (uint32_t k = 0; k < irDestinationCount(instruction); ++k) {
            // Reads of a known register were just replaced by its constant, so the definition is
            // no longer needed, except where an INSERT still builds on it.
            if (!isRegister(d[k]) || keep.count(d[k]) != 0 || !operandValue(program, values, d[k]).isKnown())
                continue;
            if (undefined == IRAppend)
                undefined = program.undefinedConstant();
            d[k] = undefined;
        }
    }
    section.checkPass("executeConstantFolding");
    // Repeats because each round frees only one link of a chain. If a feeds b and b feeds nothing,
    // the first round clears and removes b while still counting its read of a, and the second one
    // removes a.
    for (;;) {
        const bool marked = section.markDeadResults();
        const bool removed = section.removeDeadInstructions();
        if (!marked && !removed)
            break;
    }
}
