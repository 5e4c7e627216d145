/*
 * Walks a program's instructions one at a time, with EvalValue trees standing for registers and
 * globals. run builds a Frame and starts the first section; runSection feeds instructions to step,
 * which reads operands, computes and writes destinations, and hands COND, LOOP and FNCALL to
 * runCond, runLoop and call. Control travels back as a Flow, while values entering or leaving a
 * section travel in the Frame's pending and exit fields. The first error recorded in the
 * EvalResult ends the run. Globals belong to the evaluator, so called programs share them and they
 * outlast a run.
 */
#pragma once

// Runs intermediate-code programs for tests: every opcode works per component on values
// shaped like their registers' types, sections run as the sequence forms say, and a value
// never written stays undefined.

#include "base/shader/frontend/SymbolTable.h"
#include "base/shader/ir/IRInterpreter.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRType.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test
{
// A scalar, or the parts of a vector (components), matrix (rows of cells), array or structure.
struct EvalValue
{
    // Meaningful only while parts is empty; the helpers below take an empty parts list as the sign
    // of a scalar.
    IRValue scalar;
    std::vector<EvalValue> parts;
    // A reference: the global's name and the index operands that follow it.
    bool reference = false;
    std::string global;
    std::vector<uint32_t> path;

    static EvalValue of(const IRValue& v)
    {
        EvalValue e;
        e.scalar = v;
        return e;
    }
    static EvalValue ofFloats(std::initializer_list<float> values)
    {
        EvalValue e;
        for (float v : values)
            e.parts.push_back(of(IRValue::makeFloat(v)));
        return e;
    }
    // One undefined component makes the whole value undefined. A reference counts as defined
    // although its scalar was never set.
    bool isUndefined() const
    {
        if (reference)
            return false;
        if (parts.empty())
            return scalar.kind == IRCK_Undefined;
        for (const EvalValue& p : parts)
            if (p.isUndefined())
                return true;
        return false;
    }
    // Appends the leaves depth first, so a matrix comes out row by row and a structure in member
    // order.
    void flatten(std::vector<IRValue>& out) const
    {
        if (parts.empty())
            out.push_back(scalar);
        for (const EvalValue& p : parts)
            p.flatten(out);
    }
    float asFloat() const { return scalar.kind == IRCK_Float ? scalar.payload.f : scalar.kind == IRCK_Int ? float(scalar.payload.i) : float(scalar.payload.b); }
    // A float is cut toward zero, so 2.7 gives 2 and -2.7 gives -2.
    int32_t asInt() const { return scalar.kind == IRCK_Int ? scalar.payload.i : scalar.kind == IRCK_Float ? int32_t(scalar.payload.f) : scalar.payload.b; }
    bool asBool() const { return scalar.kind == IRCK_Bool ? scalar.payload.b != 0 : asInt() != 0; }
};

struct EvalResult
{
    // Set by run when no error text was recorded; a program that ends without a RETURN is still
    // ok, with returned empty.
    bool ok = false;
    std::string error;
    std::vector<EvalValue> returned; // the RETURN's sources in order
    // Each output instruction appends its sources, so entries stand in execution order and a
    // repeated output adds to the list instead of replacing it.
    std::vector<EvalValue> colour, depth, sampleMask, clip;
};

class IREvaluator
{
public:
    // Keeps a reference to the registry, which must outlive the evaluator; it supplies row and
    // element types and the programs of called functions.
    explicit IREvaluator(IRTypeRegistry& registry) : m_registry(registry) {}

    // Set inputs here before run and read stored results here afterwards. An access to a missing
    // name adds an entry, and nothing is cleared between runs.
    std::map<std::string, EvalValue> globals; // by symbol, buffer or member name
    // Iterations allowed for one execution of a loop. With a limit of 3, three passes run and the
    // run fails if a fourth is asked for.
    uint32_t loopLimit = 100000;

    EvalResult run(const IRProgram& program, const std::vector<EvalValue>& arguments)
    {
        EvalResult result;
        Frame frame{program, {}, arguments, &result};
        // One slot for each register, all undefined until an instruction writes them.
        frame.registers.resize(program.getRegisters().getSlotCount());
        if (program.getSections().empty()) {
            result.error = "no sections";
            return result;
        }
        // A run that stopped at the nesting limit leaves the counter raised, so it has to start
        // again from zero.
        m_depth = 0;
        // The returned Flow can be ignored: a failure has left its text in result, and a RETURN
        // has left its values there.
        runSection(frame, *program.getSections()[0]);
        result.ok = result.error.empty();
        return result;
    }

private:
    // Tells the enclosing construct why a section ended. Return and Stop unwind every level;
    // ExitCond is absorbed by the nearest conditional or loop; Reloop passes through conditionals
    // until a loop takes it.
    enum class Flow { Normal, ExitCond, Reloop, Return, Stop };

    // State of one program activation. run and call initialise it by position, so the order of the
    // first four members must match those braces.
    struct Frame
    {
        const IRProgram& program;
        std::vector<EvalValue> registers;
        std::vector<EvalValue> arguments;
        EvalResult* result;
        // Values for the INPUT header of the section about to run, and what its exit handed back.
        std::vector<EvalValue> pending;
        // Separates a section header from the program's own INPUT: when false, INPUT takes the
        // arguments.
        bool hasPending = false;
        // Filled by EXITCOND or RELOOP and picked up by runCond or runLoop as soon as the section
        // returns.
        std::vector<EvalValue> exitValues;
        EvalValue exitCondition;
    };

    // Keeps the first message, since later ones are usually consequences of it. The false result
    // lets bool functions return the call directly; Flow functions write "fail(...), Flow::Stop",
    // where the comma operator discards the false and yields Stop.
    static bool fail(Frame& f, const std::string& text)
    {
        if (f.result->error.empty())
            f.result->error = text;
        return false;
    }

    // Builds the tree of parts a type calls for and puts fill in every leaf. A matrix of 3 rows by
    // 4 columns becomes three parts of four scalars each. A null type gives a plain scalar.
    EvalValue shape(const IRType* type, const IRValue& fill)
    {
        EvalValue v;
        if (type == nullptr)
            return EvalValue::of(fill);
        switch (type->category) {
        case IRTC_Vector:
            v.parts.assign(type->size, EvalValue::of(fill));
            break;
        case IRTC_Matrix:
            v.parts.assign(type->rows(), shape(m_registry.rowType(type), fill));
            break;
        case IRTC_Array:
            v.parts.assign(type->count, shape(type->element, fill));
            break;
        case IRTC_Struct:
            if (type->structure != nullptr)
                for (const IRStructMember& m : type->structure->members)
                    v.parts.push_back(shape(m.type, fill));
            break;
        default:
            v.scalar = fill;
            break;
        }
        return v;
    }

    // Kinds other than int and bool get a float zero.
    static IRValue zeroOf(uint32_t basic)
    {
        return basic == BasicInt ? IRValue::makeInt(0) : basic == BasicBool ? IRValue::makeBool(false) : IRValue::makeFloat(0.0f);
    }

    // Structures and arrays are walked here instead of in shape, because shape spreads a single
    // fill value while members may differ in basic kind: a structure of an int and a float needs
    // Int 0 and Float 0.
    EvalValue zero(const IRType* type)
    {
        if (type != nullptr && type->category == IRTC_Struct && type->structure != nullptr) {
            EvalValue v;
            for (const IRStructMember& m : type->structure->members)
                v.parts.push_back(zero(m.type));
            return v;
        }
        if (type != nullptr && type->category == IRTC_Array) {
            EvalValue v;
            v.parts.assign(type->count, zero(type->element));
            return v;
        }
        return shape(type, zeroOf(type != nullptr ? type->basicKind : BasicFloat));
    }

    // A value shaped for the type: a scalar fills every component.
    EvalValue fit(const EvalValue& value, const IRType* type)
    {
        // An undefined scalar is spread too, so writing EvalValue{} to a three-component register
        // gives three undefined components. References and values that already have parts pass
        // through unchanged.
        if (value.parts.empty() && !value.reference && type != nullptr &&
            (type->category == IRTC_Vector || type->category == IRTC_Matrix))
            return shape(type, value.scalar);
        return value;
    }

    // Returns a copy, so a caller may change the result without touching the register. On a bad
    // operand it records the error and returns an undefined value; the instruction finishes and
    // runSection stops after it.
    EvalValue read(Frame& f, uint32_t word)
    {
        if (isConstantOperand(word)) {
            const uint32_t index = constantIndex(word);
            if (index >= f.program.getConstantCount()) {
                fail(f, "constant out of range");
                return {};
            }
            const IRConstant& c = f.program.getConstant(index);
            return fit(EvalValue::of(c), c.type); // a vector-typed constant is a splat
        }
        if (word >= f.registers.size()) {
            fail(f, "register out of range");
            return {};
        }
        return f.registers[word];
    }

    void write(Frame& f, uint32_t word, const EvalValue& value)
    {
        if (isConstantOperand(word)) {
            // The undefined constant is a result nothing reads (dropped by dead-code removal).
            if (constantIndex(word) >= f.program.getConstantCount() ||
                f.program.getConstant(constantIndex(word)).kind != IRCK_Undefined)
                fail(f, "write to a constant");
            return;
        }
        // Registers grow on demand, so a destination beyond the slot count is accepted here, while
        // read rejects a slot that does not exist yet.
        if (word >= f.registers.size())
            f.registers.resize(word + 1);
        // Fitting to the register's type keeps later component accesses valid: a scalar 2 written
        // to a four-component register is stored as (2, 2, 2, 2).
        f.registers[word] = fit(value, f.program.getRegisterType(word));
    }

    // Gives the type one index step below type. A member name is also turned into its position,
    // which matches the order in which shape lays out the parts; for other steps index is left as
    // the caller set it.
    const IRType* stepType(const IRType* type, const IRConstant* c, uint32_t& index)
    {
        if (type == nullptr)
            return nullptr;
        if (c != nullptr && c->kind == IRCK_Name && type->category == IRTC_Struct && type->structure != nullptr) {
            for (uint32_t m = 0; m < type->structure->members.size(); ++m)
                if (c->payload.text != nullptr && type->structure->members[m].name == c->payload.text) {
                    index = m;
                    return type->structure->members[m].type;
                }
            // No part list reaches this index, so an unknown member name ends in the caller's
            // range check.
            index = UINT32_MAX;
            return nullptr;
        }
        if (type->category == IRTC_Matrix)
            return m_registry.rowType(type);
        return m_registry.elementType(type);
    }

    // Reads (value null) or writes the part of root that the index operands name.
    bool access(Frame& f, EvalValue& root, const IRType* type, const std::vector<uint32_t>& steps, EvalValue* out,
                const EvalValue* in)
    {
        // Moves down the tree by pointer, so a write changes root in place. For a structure whose
        // second member b is a vector, the steps "b", 2 lead to parts[1].parts[2]. With no steps
        // the whole root is read or replaced.
        EvalValue* at = &root;
        for (size_t s = 0; s < steps.size(); ++s) {
            const uint32_t word = steps[s];
            const IRConstant* c = nullptr;
            uint32_t index = 0;
            if (isConstantOperand(word)) {
                if (constantIndex(word) >= f.program.getConstantCount())
                    return fail(f, "index constant out of range");
                c = &f.program.getConstant(constantIndex(word));
                if (c->kind == IRCK_Swizzle) {
                    if (s + 1 != steps.size())
                        return fail(f, "swizzle before the end of a chain");
                    // A vector selector is a component; a matrix one (top bit set) is
                    // row x 4 + column, a cell of the matrix's rows.
                    std::vector<EvalValue*> cells;
                    // Resolves all selectors before anything is copied, so a bad one fails without
                    // a partial write.
                    for (uint8_t sel : c->payload.selectors) {
                        // 255 marks an unused selector slot. It has to be tested before the top
                        // bit, or it would be taken for the matrix cell in row 3, column 3.
                        if (sel == 255)
                            continue;
                        EvalValue* cell = nullptr;
                        if ((sel & 0x80u) != 0) {
                            // For example 0x86 gives row 1 and column 2.
                            const uint32_t row = (sel >> 2) & 3u, column = sel & 3u;
                            if (row < at->parts.size() && column < at->parts[row].parts.size())
                                cell = &at->parts[row].parts[column];
                        } else if (sel < at->parts.size()) {
                            cell = &at->parts[sel];
                        }
                        if (cell == nullptr)
                            return fail(f, "swizzle out of range");
                        cells.push_back(cell);
                    }
                    if (cells.empty())
                        return fail(f, "empty swizzle");
                    if (out != nullptr) {
                        // A single selected cell is returned as the bare scalar, not as a vector
                        // of one part.
                        EvalValue picked;
                        for (const EvalValue* cell : cells)
                            picked.parts.push_back(*cell);
                        *out = cells.size() == 1 ? picked.parts[0] : picked;
                        return true;
                    }
                    // Copies first: a write may select a cell the value it writes came from.
                    const EvalValue value = *in;
                    // Several cells take the value's parts by position; a scalar has no parts, so
                    // each cell receives the scalar itself.
                    for (size_t k = 0; k < cells.size(); ++k)
                        *cells[k] = cells.size() == 1 ? value : k < value.parts.size() ? value.parts[k] : value;
                    return true;
                }
                // A negative index becomes a very large unsigned number and is caught by the range
                // check below. A name leaves index at 0 until stepType sets it.
                if (c->kind == IRCK_Int)
                    index = static_cast<uint32_t>(c->payload.i);
            } else {
                index = static_cast<uint32_t>(read(f, word).asInt());
            }
            // Must come before the range check, because this call turns a member name into an
            // index.
            type = stepType(type, c, index);
            if (index >= at->parts.size())
                return fail(f, "index out of range");
            at = &at->parts[index];
        }
        // type now describes the part reached, so a scalar stored into a vector part fills all its
        // components; with an unknown type the value is stored as it is.
        if (out != nullptr)
            *out = *at;
        else
            *at = fit(*in, type);
        return true;
    }

    // Applies a unary (b null) or binary opcode leaf by leaf, recursing through vectors and matrix
    // rows. A scalar operand is paired with each component of the other: (1, 2) plus 3 gives (4,
    // 5).
    EvalValue componentwise(Frame& f, uint32_t opcode, const EvalValue& a, const EvalValue* b)
    {
        if (!a.parts.empty() || (b != nullptr && !b->parts.empty())) {
            const size_t n = !a.parts.empty() ? a.parts.size() : b->parts.size();
            EvalValue r;
            for (size_t i = 0; i < n; ++i) {
                // If the operands differ in length, a missing component is replaced by component
                // 0, which keeps the index in range.
                const EvalValue& x = a.parts.empty() ? a : a.parts[i < a.parts.size() ? i : 0];
                if (b == nullptr) {
                    r.parts.push_back(componentwise(f, opcode, x, nullptr));
                    continue;
                }
                const EvalValue& y = b->parts.empty() ? *b : b->parts[i < b->parts.size() ? i : 0];
                r.parts.push_back(componentwise(f, opcode, x, &y));
            }
            return r;
        }
        if (a.scalar.kind == IRCK_Undefined || (b != nullptr && b->scalar.kind == IRCK_Undefined)) {
            // A false member decides a conjunction, a true one a disjunction: a flag written only
            // under a guard is read together with that guard.
            if (b != nullptr && (opcode == IROp::ANDb || opcode == IROp::ORb)) {
                // If both operands are undefined, known is b, whose kind is not Bool, so the
                // result stays undefined. Undefined AND false gives false, but undefined AND true
                // gives undefined.
                const EvalValue& known = a.scalar.kind == IRCK_Undefined ? *b : a;
                if (known.scalar.kind == IRCK_Bool && known.asBool() == (opcode == IROp::ORb))
                    return known;
            }
            return {};
        }
        // The arithmetic is left to the shared evaluate functions; an ErrorKind result carries a
        // message, which becomes the run's error.
        const IRValue v = b == nullptr ? evaluateUnary(opcode, a.scalar) : evaluateBinary(opcode, a.scalar, b->scalar);
        if (v.kind == IRValue::ErrorKind) {
            fail(f, v.payload.text != nullptr ? v.payload.text : "error");
            return {};
        }
        return EvalValue::of(v);
    }

    // A scalar condition picks one whole operand; a vector condition picks per component, so
    // (true, false) with (1, 2) and (3, 4) gives (1, 4). Undefined parts in the operand not picked
    // do not affect the result.
    EvalValue select(const EvalValue& c, const EvalValue& t, const EvalValue& e)
    {
        if (c.parts.empty())
            return c.scalar.kind == IRCK_Undefined ? EvalValue{} : (c.asBool() ? t : e);
        EvalValue r;
        for (size_t i = 0; i < c.parts.size(); ++i)
            r.parts.push_back(select(c.parts[i], t.parts.empty() ? t : t.parts[i % t.parts.size()],
                                     e.parts.empty() ? e : e.parts[i % e.parts.size()]));
        return r;
    }

    // A built-in without a program: a fixed function of its name and arguments.
    EvalValue builtin(const std::string& name, const std::vector<EvalValue>& arguments, const IRType* type)
    {
        // Adds the length of the name to all flattened argument components: "dot" with (1, 2) and
        // (3, 4) gives 3 + 10 = 13, in every component of the result. The number is repeatable but
        // is not the function's real value.
        float sum = static_cast<float>(name.size());
        for (const EvalValue& a : arguments) {
            std::vector<IRValue> flat;
            a.flatten(flat);
            for (const IRValue& v : flat)
                sum += EvalValue::of(v).asFloat();
        }
        const uint32_t basic = type != nullptr ? type->basicKind : BasicFloat;
        const IRValue v = basic == BasicInt ? IRValue::makeInt(int32_t(sum)) : basic == BasicBool ? IRValue::makeBool(sum != 0) : IRValue::makeFloat(sum);
        return shape(type, v);
    }

    // The predicates are a conjunction: one that fails decides, even beside an unwritten one.
    bool predicatesHold(Frame& f, const IRSection& section)
    {
        // An undefined predicate is only remembered here, because a later one may still be false
        // and settle the result. A section without predicates holds.
        bool undefined = false;
        for (const IRPredicate& p : section.predicates) {
            const EvalValue v = read(f, p.operand);
            if (v.isUndefined())
                undefined = true;
            else if (v.asBool() == p.negated)
                return false;
        }
        // False can therefore mean "does not hold" or "failed", and callers tell them apart by
        // looking at the error text.
        return undefined ? fail(f, "undefined predicate") : true;
    }

    // Null means the operand names no section. SCOND, SLOOP and LOOP report that as an error,
    // while COND treats it as an absent branch.
    const IRSection* sectionOf(Frame& f, uint32_t word)
    {
        if (!isConstantOperand(word) || constantIndex(word) >= f.program.getConstantCount())
            return nullptr;
        const IRConstant& c = f.program.getConstant(constantIndex(word));
        return c.kind == IRCK_Section ? static_cast<const IRSection*>(c.payload.pointer) : nullptr;
    }

    Flow runSection(Frame& f, const IRSection& section)
    {
        for (const uint32_t* instruction : section.getInstructions()) {
            const Flow flow = step(f, instruction);
            if (flow != Flow::Normal)
                return flow;
            // read and write record errors without changing the Flow, so a step can return Normal
            // after a failure; this check stops the section there.
            if (!f.result->error.empty())
                return Flow::Stop;
        }
        return Flow::Normal;
    }

    // Executes one instruction. Opcodes with their own operand layout or control effect have a
    // case; plain arithmetic falls through to the two range tests at the end.
    Flow step(Frame& f, const uint32_t* ins)
    {
        const uint32_t op = ins[0];
        const uint32_t nd = irDestinationCount(ins), ns = irSourceCount(ins);
        const uint32_t* d = irDestinations(ins);
        const uint32_t* s = irSources(ins);
        auto dest = [&](uint32_t k) { return k < nd ? d[k] : IRAppend; };
        auto type = [&](uint32_t k) { return k < nd ? f.program.getRegisterType(d[k]) : nullptr; };
        std::vector<uint32_t> rest;
        switch (op) {
        case IROp::NOP:
            return Flow::Normal;
        case IROp::SCOND: {
            const IRSection* inner = ns > 0 ? sectionOf(f, s[0]) : nullptr;
            if (inner == nullptr)
                return fail(f, "SCOND without a section"), Flow::Stop;
            // Skipping the section is normal when a predicate is false, but not when evaluating
            // the predicates failed.
            if (!predicatesHold(f, *inner))
                return f.result->error.empty() ? Flow::Normal : Flow::Stop;
            const Flow flow = runSection(f, *inner);
            // EXITCOND leaves just this section. A Reloop is passed on so that it reaches the loop
            // around the conditional.
            return flow == Flow::ExitCond ? Flow::Normal : flow;
        }
        case IROp::SLOOP: {
            const IRSection* inner = ns > 0 ? sectionOf(f, s[0]) : nullptr;
            if (inner == nullptr)
                return fail(f, "SLOOP without a section"), Flow::Stop;
            // The predicates are read again before each pass, so the body ends the loop by
            // changing a predicate register. Normal, ExitCond and Reloop all lead back to this
            // test.
            for (uint32_t n = 0; predicatesHold(f, *inner); ++n) {
                if (n >= loopLimit)
                    return fail(f, "loop limit reached"), Flow::Stop;
                const Flow flow = runSection(f, *inner);
                if (flow == Flow::Return || flow == Flow::Stop)
                    return flow;
            }
            // The loop also ends when a predicate was undefined, which must stop the run and not
            // count as a finished loop.
            return f.result->error.empty() ? Flow::Normal : Flow::Stop;
        }
        case IROp::SRELOOP:
            return Flow::Reloop;
        case IROp::EXITCOND:
            f.exitValues.clear();
            for (uint32_t k = 0; k < ns; ++k)
                f.exitValues.push_back(read(f, s[k]));
            return Flow::ExitCond;
        case IROp::RELOOP:
            f.exitValues.clear();
            // The first source is the condition for the next pass; the remaining ones are the
            // carried values.
            f.exitCondition = ns > 0 ? read(f, s[0]) : EvalValue{};
            for (uint32_t k = 1; k < ns; ++k)
                f.exitValues.push_back(read(f, s[k]));
            return Flow::Reloop;
        case IROp::COND:
            return runCond(f, ins);
        case IROp::LOOP:
            return runLoop(f, ins);
        case IROp::RETURN:
            for (uint32_t k = 0; k < ns; ++k)
                f.result->returned.push_back(read(f, s[k]));
            return Flow::Return;
        case IROp::INPUT: {
            // A section's header takes the values its COND or LOOP passes; the program's the arguments.
            const std::vector<EvalValue> values = f.hasPending ? f.pending : f.arguments;
            // The pending values serve one header only; clearing the flag keeps a later INPUT from
            // picking them up again.
            f.hasPending = false;
            // Compaction leaves a slot undefined ("--") where the value does not exist before the
            // construct: that slot takes nothing.
            for (uint32_t k = 0; k < nd; ++k)
                if (!isConstantOperand(d[k]))
                    write(f, d[k], k < values.size() ? values[k] : EvalValue{});
            return Flow::Normal;
        }
        // Stores just the name; the global itself is looked up, and created if needed, when a LOAD
        // or STORE goes through the reference.
        case IROp::GLOBALREF: {
            EvalValue r;
            r.reference = true;
            if (ns > 0 && isConstantOperand(s[0]) && constantIndex(s[0]) < f.program.getConstantCount()) {
                const IRConstant& c = f.program.getConstant(constantIndex(s[0]));
                if (c.kind == IRCK_Symbol && c.payload.pointer != nullptr) {
                    const PoolString& name = static_cast<const TSymbol*>(c.payload.pointer)->getName();
                    r.global.assign(name.data(), name.size());
                } else if (c.kind == IRCK_Name && c.payload.text != nullptr) {
                    r.global = c.payload.text;
                }
            }
            if (nd > 0 && !isConstantOperand(d[0]) && d[0] < f.registers.size())
                f.registers[d[0]] = r;
            return Flow::Normal;
        }
        case IROp::LOAD:
        case IROp::STORE: {
            // LOAD has the reference first, followed by the index steps; STORE has the value
            // first, then the reference and the steps.
            const uint32_t refAt = op == IROp::LOAD ? 0 : 1;
            if (ns <= refAt)
                return fail(f, "malformed access"), Flow::Stop;
            const EvalValue ref = read(f, s[refAt]);
            if (!ref.reference)
                return fail(f, "access through a non-reference"), Flow::Stop;
            // Steps held by the reference come before the instruction's own, since they start
            // nearer the root.
            std::vector<uint32_t> steps = ref.path;
            steps.insert(steps.end(), s + refAt + 1, s + ns);
            const IRType* refType = f.program.getRegisterType(s[refAt]);
            // The walk needs the type of the global itself, so a reference type is unwrapped to
            // what it refers to.
            const IRType* rootType = refType != nullptr && refType->category == IRTC_Reference ? refType->element : refType;
            // A buffer member chain starts at the member itself.
            std::string key = ref.global;
            // Applies when no global has the reference's own name. With a reference to "Params"
            // and the steps "scale", 1, the key becomes "scale" and the step 1 remains. Adding an
            // entry "Params" makes the same access walk that entry instead.
            if (!steps.empty() && globals.find(key) == globals.end() && isConstantOperand(steps[0])) {
                const IRConstant& c = f.program.getConstant(constantIndex(steps[0]));
                if (c.kind == IRCK_Name && c.payload.text != nullptr) {
                    uint32_t member = 0;
                    rootType = stepType(rootType, &c, member);
                    key = c.payload.text;
                    steps.erase(steps.begin());
                }
            }
            auto found = globals.find(key);
            // A global seen for the first time gets its full shape with undefined leaves, so a
            // STORE to one component has a place to go and a LOAD before any store gives an
            // undefined value.
            if (found == globals.end())
                found = globals.emplace(key, shape(rootType, IRValue{})).first;
            if (op == IROp::LOAD) {
                EvalValue v;
                if (access(f, found->second, rootType, steps, &v, nullptr))
                    write(f, dest(0), v);
            } else {
                // The result of access is not needed here: a failure has recorded its error, and
                // runSection stops on it.
                const EvalValue v = read(f, s[0]);
                access(f, found->second, rootType, steps, nullptr, &v);
            }
            return Flow::Normal;
        }
        case IROp::EXTRACT: {
            if (ns < 1)
                return fail(f, "malformed EXTRACT"), Flow::Stop;
            EvalValue base = read(f, s[0]);
            rest.assign(s + 1, s + ns);
            EvalValue v;
            if (access(f, base, f.program.getRegisterType(s[0]), rest, &v, nullptr))
                write(f, dest(0), v);
            return Flow::Normal;
        }
        case IROp::INSERT: {
            if (ns < 2)
                return fail(f, "malformed INSERT"), Flow::Stop;
            const EvalValue v = read(f, s[0]);
            // A copy of the base is changed and then written to the destination, so the source
            // register keeps its old value unless it is the destination as well.
            EvalValue base = read(f, s[1]);
            rest.assign(s + 2, s + ns);
            if (access(f, base, f.program.getRegisterType(s[1]), rest, nullptr, &v))
                write(f, dest(0), base);
            return Flow::Normal;
        }
        case IROp::RESTRICT:
        case IROp::CONSTRUCT: {
            const IRType* t = type(0);
            // Structures and arrays take one source for each part, keeping each part's own shape;
            // the other types are filled from a flat list of scalars below.
            if (t != nullptr && (t->category == IRTC_Struct || t->category == IRTC_Array)) {
                EvalValue v;
                for (uint32_t k = 0; k < ns; ++k)
                    v.parts.push_back(read(f, s[k]));
                write(f, dest(0), v);
                return Flow::Normal;
            }
            std::vector<IRValue> flat;
            for (uint32_t k = 0; k < ns; ++k)
                read(f, s[k]).flatten(flat);
            EvalValue v = shape(t, IRValue{});
            size_t next = 0;
            // Pointers into v, valid because v is not resized after they are taken. A scalar
            // result is its own single cell.
            std::vector<EvalValue*> cells;
            if (v.parts.empty())
                cells.push_back(&v);
            for (EvalValue& p : v.parts) {
                if (p.parts.empty())
                    cells.push_back(&p);
                for (EvalValue& q : p.parts)
                    cells.push_back(&q);
            }
            // Cells are filled in order, so a four-component source restricted to two keeps its
            // first two. Surplus values are dropped and cells without a value become undefined; a
            // lone scalar is not spread over a vector here.
            for (EvalValue* cell : cells)
                cell->scalar = next < flat.size() ? flat[next++] : IRValue{};
            write(f, dest(0), v);
            return Flow::Normal;
        }
        case IROp::ZEROINIT:
            write(f, dest(0), zero(type(0)));
            return Flow::Normal;
        case IROp::MOV:
            if (ns < 1)
                return fail(f, "malformed MOV"), Flow::Stop;
            write(f, dest(0), read(f, s[0]));
            return Flow::Normal;
        case IROp::SELECT:
            if (ns < 3)
                return fail(f, "malformed SELECT"), Flow::Stop;
            write(f, dest(0), select(read(f, s[0]), read(f, s[1]), read(f, s[2])));
            return Flow::Normal;
        case IROp::SETCOLOROUTPUT:
        case IROp::SETDEPTHOUTPUT:
        case IROp::SETSAMPLEMASKOUTPUT:
        case IROp::CLIP: {
            // CLIP only records its operands; execution goes on with the next instruction.
            std::vector<EvalValue>& out = op == IROp::SETCOLOROUTPUT   ? f.result->colour
                                          : op == IROp::SETDEPTHOUTPUT ? f.result->depth
                                          : op == IROp::CLIP           ? f.result->clip
                                                                       : f.result->sampleMask;
            for (uint32_t k = 0; k < ns; ++k)
                out.push_back(read(f, s[k]));
            return Flow::Normal;
        }
        case IROp::FNCALL:
            return call(f, ins);
        default:
            break;
        }
        // Relies on the order of the opcode enumeration: the unary operations must stay between
        // MOV and ISCONST, and the binary ones below between ADDf and MAX. An opcode added inside
        // either range is evaluated componentwise unless it has a case above.
        if (op > IROp::MOV && op <= IROp::ISCONST && ns >= 1) {
            write(f, dest(0), componentwise(f, op, read(f, s[0]), nullptr));
            return Flow::Normal;
        }
        if (op >= IROp::ADDf && op <= IROp::MAX && ns >= 2) {
            const EvalValue b = read(f, s[1]);
            write(f, dest(0), componentwise(f, op, read(f, s[0]), &b));
            return Flow::Normal;
        }
        fail(f, std::string("cannot evaluate ") + (opcodeName(op) != nullptr ? opcodeName(op) : "?"));
        return Flow::Stop;
    }

    // COND: destinations; sources condition, THEN, ELSE and the values that enter (when carried).
    Flow runCond(Frame& f, const uint32_t* ins)
    {
        const uint32_t nd = irDestinationCount(ins), ns = irSourceCount(ins);
        const uint32_t* d = irDestinations(ins);
        const uint32_t* s = irSources(ins);
        if (ns < 3)
            return fail(f, "malformed COND"), Flow::Stop;
        const EvalValue condition = read(f, s[0]);
        if (condition.isUndefined())
            return fail(f, "undefined condition"), Flow::Stop;
        std::vector<EvalValue> values;
        // The entering values are read before the branch runs, so writes inside it cannot change
        // them.
        for (uint32_t k = 3; k < ns; ++k)
            values.push_back(read(f, s[k]));
        const IRSection* branch = sectionOf(f, condition.asBool() ? s[1] : s[2]);
        // With no section for the chosen side, the entering values go straight to the
        // destinations.
        std::vector<EvalValue> after = values;
        if (branch != nullptr) {
            f.pending = values;
            f.hasPending = !values.empty();
            // Drops values left by an earlier construct, so a branch that exits without handing
            // any back leaves the destinations undefined.
            f.exitValues.clear();
            const Flow flow = runSection(f, *branch);
            // A RELOOP inside a branch belongs to the enclosing loop, so the destinations are not
            // written on this path.
            if (flow == Flow::Return || flow == Flow::Stop || flow == Flow::Reloop)
                return flow;
            after = f.exitValues;
        }
        for (uint32_t k = 0; k < nd; ++k)
            write(f, d[k], k < after.size() ? after[k] : EvalValue{});
        return Flow::Normal;
    }

    // LOOP: destinations W; sources condition, body, W before, X (when carried). The body's
    // RELOOP hands back the next condition and W.
    Flow runLoop(Frame& f, const uint32_t* ins)
    {
        const uint32_t nd = irDestinationCount(ins), ns = irSourceCount(ins);
        const uint32_t* d = irDestinations(ins);
        const uint32_t* s = irSources(ins);
        const IRSection* body = ns >= 2 ? sectionOf(f, s[1]) : nullptr;
        if (body == nullptr)
            return fail(f, "LOOP without a body"), Flow::Stop;
        EvalValue condition = read(f, s[0]);
        std::vector<EvalValue> carried, fixed;
        // The first nd values after the body are carried, the rest are fixed for the whole loop.
        // With two destinations and five sources, sources 2 and 3 are carried and source 4 is
        // fixed.
        for (uint32_t k = 2; k < ns; ++k)
            (k - 2 < nd ? carried : fixed).push_back(read(f, s[k]));
        for (uint32_t n = 0;; ++n) {
            if (condition.isUndefined())
                return fail(f, "undefined condition"), Flow::Stop;
            if (!condition.asBool())
                break;
            if (n >= loopLimit)
                return fail(f, "loop limit reached"), Flow::Stop;
            // The header's INPUT binds by position, carried values first and fixed ones after.
            // RELOOP must hand back one value for each destination, or the fixed values would
            // shift to other registers.
            f.pending = carried;
            f.pending.insert(f.pending.end(), fixed.begin(), fixed.end());
            f.hasPending = !f.pending.empty();
            const Flow flow = runSection(f, *body);
            if (flow == Flow::Return || flow == Flow::Stop)
                return flow;
            // Without a RELOOP there is no new condition or carried values, so another pass could
            // not be started.
            if (flow != Flow::Reloop)
                return fail(f, "loop body without RELOOP"), Flow::Stop;
            condition = f.exitCondition;
            if (nd > 0)
                carried = f.exitValues;
        }
        // If the condition is false at the start, these are still the values from before the loop.
        for (uint32_t k = 0; k < nd; ++k)
            write(f, d[k], k < carried.size() ? carried[k] : EvalValue{});
        return Flow::Normal;
    }

    // Runs the callee's program in a Frame of its own, or uses builtin when the registry has no
    // program for it.
    Flow call(Frame& f, const uint32_t* ins)
    {
        const uint32_t nd = irDestinationCount(ins), ns = irSourceCount(ins);
        const uint32_t* d = irDestinations(ins);
        const uint32_t* s = irSources(ins);
        const TFunction* callee = nullptr;
        // Arguments start after the callee's symbol, or at source 0 when the first source is not a
        // symbol.
        uint32_t first = 0;
        if (ns > 0 && isConstantOperand(s[0]) && constantIndex(s[0]) < f.program.getConstantCount() &&
            f.program.getConstant(constantIndex(s[0])).kind == IRCK_Symbol) {
            callee = static_cast<const TFunction*>(f.program.getConstant(constantIndex(s[0])).payload.pointer);
            first = 1;
        }
        std::vector<EvalValue> arguments;
        for (uint32_t k = first; k < ns; ++k)
            arguments.push_back(read(f, s[k]));
        // The lookup uses the mangled name; the plain name serves only for the built-in
        // substitute.
        const IRProgram* target = nullptr;
        if (callee != nullptr)
            target = m_registry.findProgram(std::string(callee->getMangledName().data(), callee->getMangledName().size()));
        if (target == nullptr) {
            const std::string name = callee != nullptr ? std::string(callee->getName().data(), callee->getName().size()) : "";
            for (uint32_t k = 0; k < nd; ++k)
                write(f, d[k], builtin(name, arguments, f.program.getRegisterType(d[k])));
            return Flow::Normal;
        }
        // Bounds recursion so that it ends in an error and not in an overflow of the native stack:
        // 64 nested calls are allowed and the 65th fails.
        if (++m_depth > 64)
            return fail(f, "calls nest too deeply"), Flow::Stop;
        EvalResult inner;
        // The callee gets its own registers and result, so its RETURN ends only this call and its
        // values do not mix with the caller's.
        Frame callee_frame{*target, {}, arguments, &inner};
        callee_frame.registers.resize(target->getRegisters().getSlotCount());
        if (!target->getSections().empty())
            runSection(callee_frame, *target->getSections()[0]);
        // Lowered before the error check, so both ways out below leave the count balanced.
        --m_depth;
        if (!inner.error.empty())
            return fail(f, inner.error), Flow::Stop;
        // Return values match the destinations by position; a destination without one becomes
        // undefined.
        for (uint32_t k = 0; k < nd; ++k)
            write(f, d[k], k < inner.returned.size() ? inner.returned[k] : EvalValue{});
        return Flow::Normal;
    }

    IRTypeRegistry& m_registry;
    // Number of calls now active, shared by all Frames of a run.
    uint32_t m_depth = 0;
};
} // namespace test
