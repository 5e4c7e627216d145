/*
 * Writes a random program as text by walking down the grammar: generate emits the helpers and then
 * the entry, blocks emit statements, and statements emit expressions. Each decision goes through
 * pick, so the sequence of choices determines the program. m_scope lists the variables that may be
 * named at the current point and must match the braces written so far, or the text would use
 * undeclared names. Depth counters passed downwards end the recursion, and m_loops together with
 * the loop count of each helper limits how deeply loops nest across calls.
 */
#pragma once

// Random shading-language programs for differential tests of the code generator and the
// optimiser, and for fuzzing them. Every program checks, and runs to its end on any
// arguments: loops count a counter of their own to at most the bound, every assigned value
// is clamped, and there is no division, so values stay finite and no divisor is ever zero.
// The entry is `float entry(float a, float b, int n, int m)`; helper functions before it
// take in, out and inout parameters and call only the helpers defined before them.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace test
{
struct RandomShaderOptions
{
    uint32_t helpers = 2;         // functions before the entry
    uint32_t statements = 5;      // at most this many statements per block
    uint32_t depth = 3;           // nesting of if, loops and blocks
    uint32_t expressionDepth = 2; // nesting of operators in one expression
    uint32_t loopNesting = 2;     // loops inside loops, calls included
    uint32_t loopBound = 20;      // iterations of one loop at most
    bool vectors = true;          // float2, float3 and float4 values and swizzle writes
};

class RandomShaderSource
{
public:
    static constexpr const char* EntryName = "entry";

    // pick(n) gives a choice below n; a source that answers 0 once it runs dry still ends.
    RandomShaderSource(std::function<uint32_t(uint32_t)> pick, const RandomShaderOptions& options)
        : m_pick(std::move(pick)), m_options(options)
    {
    }

    // Serves one program per object, since m_helpers and m_counter carry over from what was
    // generated before. Helpers come first because a call can only pick from those already
    // finished.
    std::string generate()
    {
        std::string out;
        for (uint32_t h = 0; h < m_options.helpers; ++h)
            helper(out, h);
        entry(out);
        return out;
    }

private:
    // The order matters: typeName indexes by it, width and vectorOf calculate with it, and "t >=
    // Float2" means a vector.
    enum Type : uint32_t { Int, Float, Float2, Float3, Float4, TypeCount };

    struct Variable
    {
        std::string name;
        Type type;
        // False for loop counters, so no statement writes to them or passes them as out or inout
        // arguments, which could keep a loop from ending.
        bool assignable;
    };

    struct Helper
    {
        std::string name;
        bool returnsValue;
        Type returnType;
        std::vector<Type> types;
        std::vector<int> qualifiers; // 0 in, 1 out, 2 inout
        uint32_t loops;              // loop nesting inside it
    };

    static const char* typeName(Type t)
    {
        static const char* const names[] = {"int", "float", "float2", "float3", "float4"};
        return names[t];
    }
    // Float3 is 3 and Float is 1, so its width is 3 - 1 + 1 = 3; vectorOf goes the other way, 1 +
    // 3 - 1 = 3.
    static uint32_t width(Type t) { return t <= Float ? 1 : t - Float + 1; }
    static Type vectorOf(uint32_t n) { return n == 1 ? Float : static_cast<Type>(Float + n - 1); }

    // A choice with one option takes nothing from the source, and m_pick is not called with 0 or
    // 1. The remainder keeps a source that answers too high within range.
    uint32_t pick(uint32_t n) { return n <= 1 ? 0 : m_pick(n) % n; }
    // True on a pick of 0, so a source that has run dry says yes here.
    bool chance(uint32_t oneIn) { return pick(oneIn) == 0; }

    Type randomType()
    {
        if (!m_options.vectors)
            return pick(2) == 0 ? Int : Float;
        return static_cast<Type>(pick(TypeCount));
    }

    // One counter for the whole program and for all prefixes, as in v0, i1, p2, so a name is not
    // declared twice or hidden by an inner block.
    std::string fresh(const char* prefix) { return prefix + std::to_string(m_counter++); }

    // Variables visible now of the type; assignable ones only when asked.
    std::vector<const Variable*> visible(Type t, bool assignable) const
    {
        // The pointers lead into m_scope and hold only until a variable is added. leaf, expression
        // and condition add none, so a caller may keep them while it builds an expression.
        std::vector<const Variable*> found;
        for (const Variable& v : m_scope)
            if (v.type == t && (!assignable || v.assignable))
                found.push_back(&v);
        return found;
    }

    // From -9 to 9. Operators are written with spaces and negation with its own parentheses, so a
    // negative constant does not form "--".
    std::string intConstant() { return std::to_string(static_cast<int>(pick(19)) - 9); }
    std::string floatConstant()
    {
        static const char* const values[] = {"0.0", "1.0", "-1.0", "0.5", "2.0", "-2.5", "3.0", "0.25", "-0.75", "4.0"};
        return values[pick(10)];
    }

    std::string splat(Type t, const std::string& scalar)
    {
        if (width(t) == 1 || t == Int)
            return scalar;
        std::string out = std::string(typeName(t)) + "(";
        for (uint32_t i = 0; i < width(t); ++i)
            out += (i > 0 ? ", " : "") + scalar;
        return out + ")";
    }

    // The value kept within [-100, 100].
    // The value kept within [-100, 100]. min and max on ints read floats, so an int result is
    // converted back, exactly at these magnitudes.
    std::string clamped(Type t, const std::string& e)
    {
        if (t == Int)
            return "int(min(max(" + e + ", -100), 100))";
        return "min(max(" + e + ", " + splat(t, "-100.0") + "), " + splat(t, "100.0") + ")";
    }

    std::string swizzle(uint32_t from, uint32_t count)
    {
        std::string out;
        // Components may repeat, as in "xxz", which is fine for reading; writes need writeMask.
        for (uint32_t i = 0; i < count; ++i)
            out += "xyzw"[pick(from)];
        return out;
    }

    // Distinct components of a vector of `from`, for writes.
    std::string writeMask(uint32_t from, uint32_t count)
    {
        // For from 3 and count 2, picks of 2 and 0 take z from x, y, z and then x from x, y,
        // giving "zx".
        std::vector<char> left = {'x', 'y', 'z', 'w'};
        left.resize(from);
        std::string out;
        for (uint32_t i = 0; i < count && !left.empty(); ++i) {
            const uint32_t k = pick(static_cast<uint32_t>(left.size()));
            out += left[k];
            left.erase(left.begin() + k);
        }
        return out;
    }

    // Tries one of several forms and falls through to a constant or a constructor when no fitting
    // variable is visible, so it returns a valid operand even with an empty scope.
    std::string leaf(Type t)
    {
        const std::vector<const Variable*> vars = visible(t, false);
        switch (pick(4)) {
        case 0:
            if (!vars.empty())
                return vars[pick(static_cast<uint32_t>(vars.size()))]->name;
            break;
        case 1:
            if (t != Int && m_options.vectors) {
                // A swizzle of a vector variable.
                std::vector<const Variable*> vectors;
                for (const Variable& v : m_scope)
                    if (v.type >= Float2)
                        vectors.push_back(&v);
                if (!vectors.empty()) {
                    const Variable* v = vectors[pick(static_cast<uint32_t>(vectors.size()))];
                    // Takes as many components as t is wide: one for a Float, and a float2 can
                    // serve a Float4 by repeating components.
                    return v->name + "." + swizzle(width(v->type), width(t));
                }
            }
            break;
        case 2:
            if (t == Int) {
                const std::vector<const Variable*> floats = visible(Float, false);
                if (!floats.empty())
                    return "int(" + floats[pick(static_cast<uint32_t>(floats.size()))]->name + ")";
            } else if (t == Float) {
                const std::vector<const Variable*> ints = visible(Int, false);
                if (!ints.empty())
                    return "float(" + ints[pick(static_cast<uint32_t>(ints.size()))]->name + ")";
            }
            break;
        default:
            break;
        }
        if (t == Int)
            return intConstant();
        if (t == Float)
            return floatConstant();
        if (!vars.empty() && chance(2))
            return vars[pick(static_cast<uint32_t>(vars.size()))]->name;
        std::string out = std::string(typeName(t)) + "(";
        // Recurses one level only, since leaf(Float) returns before it could get here.
        for (uint32_t i = 0; i < width(t); ++i)
            out += (i > 0 ? ", " : "") + leaf(Float);
        return out + ")";
    }

    std::string expression(Type t, uint32_t depth)
    {
        // Nested calls pass a smaller depth, so this ends the recursion and also keeps depth - 1
        // below from wrapping around.
        if (depth == 0)
            return leaf(t);
        switch (pick(8)) {
        case 0:
            return leaf(t);
        case 1:
            return "(" + expression(t, depth - 1) + " + " + expression(t, depth - 1) + ")";
        case 2:
            return "(" + expression(t, depth - 1) + " - " + expression(t, depth - 1) + ")";
        case 3:
            // A product of two leaves, or of anything and a small constant: magnitudes stay small.
            if (chance(2))
                return "(" + leaf(t) + " * " + leaf(t) + ")";
            return "(" + expression(t, depth - 1) + " * " + (t == Int ? std::to_string(pick(4) + 1) : floatConstant()) + ")";
        case 4:
        {
            const std::string e = std::string(pick(2) == 0 ? "min(" : "max(") + expression(t, depth - 1) + ", " + expression(t, depth - 1) + ")";
            return t == Int ? "int(" + e + ")" : e;
        }
        case 5:
            if (t >= Float2 && chance(2)) {
                // A choice per component.
                return "((" + leaf(t) + " > " + leaf(t) + ") ? " + expression(t, depth - 1) + " : " + expression(t, depth - 1) + ")";
            }
            return "(" + condition(depth - 1) + " ? " + expression(t, depth - 1) + " : " + expression(t, depth - 1) + ")";
        case 6:
            return "(-(" + expression(t, depth - 1) + "))";
        default:
            return leaf(t);
        }
    }

    std::string condition(uint32_t depth)
    {
        // Equality comes last, so a pick below 4 leaves it out for floats.
        static const char* const relations[] = {" < ", " > ", " <= ", " >= ", " == ", " != "};
        // The two forms that nest conditions are choices 3 and 4 and are open only while depth is
        // above 0. The result always has its own parentheses, because callers write it straight
        // after "if".
        const uint32_t choice = pick(depth > 0 ? 5 : 3);
        if (choice <= 1) {
            const Type t = choice == 0 ? Int : Float;
            // Float equality is rare on computed values; ints test it.
            const uint32_t relation = pick(t == Int ? 6 : 4);
            return "(" + expression(t, depth) + relations[relation] + expression(t, depth) + ")";
        }
        if (choice == 2)
            return "(" + leaf(Int) + relations[pick(6)] + leaf(Int) + ")";
        if (choice == 3)
            return "(" + condition(depth - 1) + (pick(2) == 0 ? " && " : " || ") + condition(depth - 1) + ")";
        return "(!" + condition(depth - 1) + ")";
    }

    void indent(std::string& out, uint32_t level) { out.append(level * 4, ' '); }

    void assignment(std::string& out, uint32_t level)
    {
        const Type t = randomType();
        const std::vector<const Variable*> targets = visible(t, true);
        // Falls back to declaring a variable, so the statement is not empty and later ones have a
        // target of this type.
        if (targets.empty()) {
            declaration(out, level, t);
            return;
        }
        const Variable& target = *targets[pick(static_cast<uint32_t>(targets.size()))];
        indent(out, level);
        if (t >= Float2 && chance(2)) {
            // A swizzle write of some components.
            const uint32_t n = 1 + pick(width(t));
            const Type part = vectorOf(n);
            out += target.name + "." + writeMask(width(t), n) + " = " + clamped(part, expression(part, m_options.expressionDepth)) + ";\n";
            return;
        }
        // The compound forms clamp only the amount, so one statement moves a component by at most
        // 100 and the bounded loops keep sums finite.
        static const char* const operators[] = {" = ", " += ", " -= "};
        out += target.name + operators[pick(3)] + clamped(t, expression(t, m_options.expressionDepth)) + ";\n";
    }

    void declaration(std::string& out, uint32_t level, Type t)
    {
        const std::string name = fresh("v");
        indent(out, level);
        out += std::string(typeName(t)) + " " + name + " = " + clamped(t, expression(t, m_options.expressionDepth)) + ";\n";
        // Added after the initialiser is written, so a variable cannot appear in its own
        // initialiser.
        m_scope.push_back({name, t, true});
    }

    std::string bound()
    {
        const uint32_t limit = m_options.loopBound;
        const std::vector<const Variable*> ints = visible(Int, false);
        // The loop evaluates this text again on each pass and its body may change the variable,
        // but the clamp, such as "int(min(max(v3, 0), 20))", keeps the limit from rising above
        // loopBound.
        if (!ints.empty() && chance(2))
            return "int(min(max(" + ints[pick(static_cast<uint32_t>(ints.size()))]->name + ", 0), " + std::to_string(limit) + "))";
        return std::to_string(pick(limit + 1));
    }

    // The block's declarations go out of scope at its end unless asked to stay.
    void block(std::string& out, uint32_t level, uint32_t depth, bool keep = false)
    {
        // Variables are only appended, so cutting the list back to this size removes exactly those
        // of the block.
        const size_t scope = m_scope.size();
        const uint32_t count = 1 + pick(m_options.statements);
        for (uint32_t i = 0; i < count; ++i)
            statement(out, level, depth);
        if (!keep)
            m_scope.resize(scope);
    }

    void body(std::string& out, uint32_t level, uint32_t depth)
    {
        out += "{\n";
        block(out, level + 1, depth);
        indent(out, level);
        // No line break follows the brace, so that an else can be added on the same line.
        out += "}";
    }

    void loop(std::string& out, uint32_t level, uint32_t depth)
    {
        const std::string counter = fresh("i");
        // Taken before the counter enters the scope, so the limit cannot depend on the counter and
        // run ahead of it.
        const std::string limit = bound();
        const uint32_t form = pick(3);
        ++m_loops;
        indent(out, level);
        if (form == 0) {
            out += "for (int " + counter + " = 0; " + counter + " < " + limit + "; " + counter + "++) ";
            m_scope.push_back({counter, Int, false});
            body(out, level, depth - 1);
            out += "\n";
            // The body has removed its own variables, so the counter is the last entry. In the
            // other two forms it is declared in the surrounding block and stays visible until that
            // block ends.
            m_scope.pop_back();
        } else {
            // The counter steps first, so a continue cannot skip it.
            out += "int " + counter + " = 0;\n";
            m_scope.push_back({counter, Int, false});
            indent(out, level);
            // With a limit of 2 both forms make two passes, as the counter goes 0, 1, 2; with a
            // limit of 0 the while body is skipped and the do body runs once.
            out += form == 1 ? "while (" + counter + " < " + limit + ") {\n" : "do {\n";
            indent(out, level + 1);
            out += counter + "++;\n";
            block(out, level + 1, depth - 1);
            indent(out, level);
            out += form == 1 ? "}\n" : "} while (" + counter + " < " + limit + ");\n";
        }
        --m_loops;
    }

    void call(std::string& out, uint32_t level)
    {
        std::vector<const Helper*> usable;
        // Inside one loop with loopNesting 2, a helper with loops 1 may be called and one with
        // loops 2 may not. While a helper is being written its lower limit applies, so its own
        // count also covers what it calls.
        for (const Helper& h : m_helpers)
            if (m_loops + h.loops <= m_options.loopNesting)
                usable.push_back(&h);
        if (usable.empty()) {
            assignment(out, level);
            return;
        }
        const Helper& h = *usable[pick(static_cast<uint32_t>(usable.size()))];
        std::vector<std::string> arguments;
        std::vector<std::string> written; // an lvalue passed twice would leave the order open
        for (size_t k = 0; k < h.types.size(); ++k) {
            const Type t = h.types[k];
            if (h.qualifiers[k] == 0) {
                arguments.push_back(expression(t, 1));
                continue;
            }
            std::string target;
            for (const Variable* v : visible(t, true)) {
                bool taken = false;
                for (const std::string& w : written)
                    taken = taken || w == v->name;
                if (!taken) {
                    target = v->name;
                    break;
                }
            }
            // Used when no float variable is free. The vector's whole name goes into written, so
            // neither another component of it nor the vector itself is passed again in this call.
            if (target.empty() && t == Float) {
                // A component of a vector, written back into it.
                for (const Variable& v : m_scope) {
                    bool taken = false;
                    for (const std::string& w : written)
                        taken = taken || w == v.name;
                    if (v.type >= Float2 && v.assignable && !taken) {
                        target = v.name + "." + writeMask(width(v.type), 1);
                        written.push_back(v.name);
                        break;
                    }
                }
                if (!target.empty()) {
                    arguments.push_back(target);
                    continue;
                }
            }
            // The declaration goes to out at once, while the call is still being collected in
            // arguments, so the new variable stands above the call that uses it.
            if (target.empty()) {
                declaration(out, level, t);
                target = m_scope.back().name;
            }
            written.push_back(target);
            arguments.push_back(target);
        }
        std::string text = h.name + "(";
        for (size_t k = 0; k < arguments.size(); ++k)
            text += (k > 0 ? ", " : "") + arguments[k];
        text += ")";
        indent(out, level);
        if (h.returnsValue) {
            const std::string name = fresh("v");
            out += std::string(typeName(h.returnType)) + " " + name + " = " + clamped(h.returnType, text) + ";\n";
            m_scope.push_back({name, h.returnType, true});
        } else {
            out += text + ";\n";
        }
    }

    void earlyReturn(std::string& out, uint32_t level)
    {
        // May leave from any depth, also inside loops. Out parameters are set by then, because
        // parameters writes them at the top of the function.
        indent(out, level);
        out += "if " + condition(1) + " return";
        if (m_returnsValue)
            out += " " + clamped(m_returnType, expression(m_returnType, 1));
        out += ";\n";
    }

    void statement(std::string& out, uint32_t level, uint32_t depth)
    {
        // Choices from 6 up open a nested block, so at depth 0 only the flat statements remain and
        // depth - 1 cannot wrap. A form that is not allowed at this point becomes an assignment.
        const uint32_t choice = pick(depth > 0 ? 12 : 6);
        switch (choice) {
        case 0:
        case 1:
            assignment(out, level);
            return;
        case 2:
            declaration(out, level, randomType());
            return;
        case 3:
            // break and continue are valid only inside a loop.
            if (m_loops > 0) {
                indent(out, level);
                out += "if " + condition(1) + (pick(2) == 0 ? " break;\n" : " continue;\n");
                return;
            }
            assignment(out, level);
            return;
        case 4:
            if (chance(2)) {
                earlyReturn(out, level);
                return;
            }
            assignment(out, level);
            return;
        case 5:
            call(out, level);
            return;
        case 6:
        case 7:
        case 8:
            indent(out, level);
            out += "if " + condition(1) + " ";
            body(out, level, depth - 1);
            if (chance(2)) {
                out += " else ";
                body(out, level, depth - 1);
            }
            out += "\n";
            return;
        case 9:
        case 10:
            if (m_loops < m_options.loopNesting) {
                loop(out, level, depth);
                return;
            }
            assignment(out, level);
            return;
        default:
            indent(out, level);
            body(out, level, depth - 1);
            out += "\n";
            return;
        }
    }

    // The parameters' scope entries; out parameters are written first, so every path defines them.
    void parameters(std::string& out, const std::vector<Type>& types, const std::vector<int>& qualifiers,
                    const std::vector<std::string>& names)
    {
        static const char* const words[] = {"", "out ", "inout "};
        out += "(";
        for (size_t k = 0; k < types.size(); ++k) {
            out += (k > 0 ? ", " : "") + std::string(words[qualifiers[k]]) + typeName(types[k]) + " " + names[k];
            // An out parameter enters the scope only after its first write below, so no expression
            // reads it unset. Parameters written earlier may serve in the value of a later one.
            if (qualifiers[k] != 1)
                m_scope.push_back({names[k], types[k], true});
        }
        out += ")\n{\n";
        for (size_t k = 0; k < types.size(); ++k)
            if (qualifiers[k] == 1) {
                out += "    " + names[k] + " = " + clamped(types[k], leaf(types[k])) + ";\n";
                m_scope.push_back({names[k], types[k], true});
            }
    }

    // A weighted sum of every value in scope, so that each one reaches the result.
    std::string total()
    {
        std::string out = "0.0";
        uint32_t weight = 1;
        for (const Variable& v : m_scope) {
            // The weights run 2, 3, 4, 5, 6, 7, 1 and repeat, so neighbouring variables count
            // differently in the sum; the components of a vector share one weight.
            const std::string w = std::to_string(weight++ % 7 + 1) + ".0";
            if (v.type == Int)
                out += " + float(" + v.name + ") * " + w;
            else if (v.type == Float)
                out += " + " + v.name + " * " + w;
            else
                for (uint32_t c = 0; c < width(v.type); ++c)
                    out += " + " + v.name + "." + "xyzw"[c] + " * " + w;
        }
        return out;
    }

    void helper(std::string& out, uint32_t index)
    {
        Helper h;
        h.name = "h" + std::to_string(index);
        h.returnsValue = pick(3) != 0;
        h.returnType = randomType();
        const uint32_t count = 1 + pick(4);
        std::vector<std::string> names;
        for (uint32_t k = 0; k < count; ++k) {
            h.types.push_back(randomType());
            h.qualifiers.push_back(static_cast<int>(pick(3)));
            names.push_back(fresh("p"));
        }
        // A function sees only its own parameters and variables.
        m_scope.clear();
        m_returnsValue = h.returnsValue;
        m_returnType = h.returnType;
        out += std::string(h.returnsValue ? typeName(h.returnType) : "void") + " " + h.name;
        // A helper's loops count against the loops of whoever calls it.
        const uint32_t nesting = m_options.loopNesting;
        // Lowers the limit for this helper's body to between 0 and the program's own value and
        // restores it afterwards. The limit, not the number of loops actually written, is what
        // callers count.
        m_options.loopNesting = pick(nesting + 1);
        h.loops = m_options.loopNesting;
        parameters(out, h.types, h.qualifiers, names);
        block(out, 1, m_options.depth > 0 ? m_options.depth - 1 : 0);
        // The block's variables are out of scope by now, so the value is built from parameters and
        // constants.
        if (h.returnsValue)
            out += "    return " + clamped(h.returnType, expression(h.returnType, 1)) + ";\n";
        out += "}\n\n";
        m_options.loopNesting = nesting;
        // Added only when its text is complete, so a helper cannot call itself and the generated
        // program has no recursion.
        m_helpers.push_back(h);
    }

    void entry(std::string& out)
    {
        m_scope.clear();
        m_returnsValue = true;
        m_returnType = Float;
        out += std::string("float ") + EntryName;
        parameters(out, {Float, Float, Int, Int}, {0, 0, 0, 0}, {"a", "b", "n", "m"});
        // Keeps the top-level variables in scope for total(), which turns them into the result;
        // those of inner blocks are gone by then.
        block(out, 1, m_options.depth, true);
        out += "    return " + total() + ";\n}\n";
    }

    std::function<uint32_t(uint32_t)> m_pick;
    RandomShaderOptions m_options;
    std::vector<Variable> m_scope;
    std::vector<Helper> m_helpers;
    uint32_t m_counter = 0;
    // Loops open at the point being written; above 0, break and continue are allowed.
    uint32_t m_loops = 0;
    bool m_returnsValue = false;
    Type m_returnType = Float;
};

// A program from a seed: the same seed and options give the same text.
inline std::string randomShaderSource(uint32_t seed, const RandomShaderOptions& options = {})
{
    // Shared because std::function may copy its callable, and the copies must draw from one
    // sequence. The standard fixes the output of mt19937, and a plain remainder keeps the choices
    // alike across libraries, which std::uniform_int_distribution does not promise.
    auto engine = std::make_shared<std::mt19937>(seed);
    return RandomShaderSource([engine](uint32_t n) { return static_cast<uint32_t>((*engine)() % n); }, options).generate();
}

// A program whose choices are the bytes, in order; once they run out every choice is the first.
inline std::string randomShaderSourceFromBytes(const uint8_t* data, size_t size, const RandomShaderOptions& options = {})
{
    // The lambda keeps its own position and uses one byte per choice: byte 7 with n = 5 gives 2.
    // The data is read only during generate, so it need not live longer.
    size_t at = 0;
    return RandomShaderSource([data, size, at](uint32_t n) mutable { return at < size ? data[at++] % n : 0u; }, options)
        .generate();
}
} // namespace test
