/*
 * Grows a random source from a seed, piece by piece, until it reaches a requested size, and splits
 * preprocessed text into tokens so that two results can be compared whatever their spacing.
 * Definitions, code lines and conditional blocks all append to one string, and their bodies come
 * from expression() and term(), which call each other. The tables of macros defined so far are
 * shared state: term() picks from them, and the define methods extend them once a body is
 * complete.
 */
#pragma once

// Generated shading-language sources for checking the preprocessor against the C
// preprocessor (cpp -P). They use only what both read alike: object macros, macros with
// named parameters called with "(" right after the name, #if/#ifdef/#ifndef/#elif/#else/
// #endif/#undef and defined(X), conditions of single comparisons of small non-negative
// numbers joined by && and ||; no self-reference, no line continuation, no comments.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test
{
// Macro tables and the line counter live as long as the object, so a second generate() call
// continues the numbering and may refer to macros defined in the first text.
class ShaderSourceGenerator
{
public:
    // Without conditions every line is active text: macro definitions and code that calls them.
    explicit ShaderSourceGenerator(uint32_t seed, bool conditions = true) : m_rng(seed), m_conditions(conditions) {}

    std::string generate(size_t targetBytes)
    {
        std::string out;
        // Written before anything else and never undefined, so a NUM_ name in a later condition
        // stands for a digit 0 to 9.
        for (int i = 0; i < NumberMacros; ++i)
            out += "#define NUM_" + std::to_string(i) + " " + std::to_string(pick(10)) + "\n";
        for (int i = 0; i < Flags; ++i)
            if (pick(2) == 0)
                out += "#define FLAG_" + std::to_string(i) + "\n";
        // Each pass appends something, so the loop ends. The last piece is written whole, so the
        // result can run past targetBytes.
        while (out.size() < targetBytes) {
            switch (pick(6)) {
            // Object and function macros are defined only here, outside conditional blocks, so a
            // name in the tables is defined whichever branches are taken.
            case 0: defineObject(out); break;
            case 1: defineFunction(out); break;
            case 2:
            case 3:
                if (m_conditions)
                    conditional(out, 0);
                // Reached with or without a conditional before it, so these two cases add a line
                // either way.
                codeLine(out);
                break;
            default: codeLine(out); break;
            }
        }
        return out;
    }

private:
    static constexpr int NumberMacros = 8;
    static constexpr int Flags = 6;

    // Gives 0 to n - 1; n must not be zero, which is why callers test a table for emptiness before
    // picking from it.
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }

    std::string term(int depth, const std::vector<std::string>& parameters)
    {
        // Cases 5 to 7 recurse and are open only at depths 0 and 1, so nesting stops at depth 2.
        switch (pick(depth < 2 ? 8 : 5)) {
        case 0: return "v_" + std::to_string(pick(20));
        case 1: return std::to_string(pick(100)) + (pick(3) == 0 ? ".5" : "");
        case 2: return "NUM_" + std::to_string(pick(NumberMacros));
        case 3:
            if (!parameters.empty())
                return parameters[pick(static_cast<uint32_t>(parameters.size()))];
            return "tex_" + std::to_string(pick(4)) + ".xyz";
        case 4: {
            if (m_objectLevels.empty())
                return "w";
            const size_t index = pick(static_cast<uint32_t>(m_objectLevels.size()));
            if (m_objectLevels[index] >= MaxLevel)
                return "w";
            // A macro ranks one above the highest macro its body uses: a body of plain names is
            // level 0, one calling it is level 1. At level 3 a macro is no longer picked, and "w"
            // is written in its place.
            m_level = std::max(m_level, m_objectLevels[index] + 1);
            return "OBJ_" + std::to_string(index);
        }
        case 5: return "(" + expression(depth + 1, parameters) + ")";
        default: {
            if (m_functions.empty())
                return "max(a, b)";
            const size_t index = pick(static_cast<uint32_t>(m_functions.size()));
            if (m_functionLevels[index] >= MaxLevel)
                return "w";
            m_level = std::max(m_level, m_functionLevels[index] + 1);
            std::string call = "FN_" + std::to_string(index) + "(";
            // The argument count must equal the parameter count recorded at the definition.
            for (int a = 0; a < m_functions[index]; ++a) {
                if (a > 0)
                    call += pick(2) ? ", " : ",";
                call += expression(depth + 1, parameters);
            }
            return call + ")";
        }
        }
    }

    std::string expression(int depth, const std::vector<std::string>& parameters)
    {
        static const char* operators[] = {" + ", " - ", " * ", " / ", "+", "*"};
        std::string e = term(depth, parameters);
        const uint32_t count = pick(3);
        for (uint32_t i = 0; i < count; ++i)
            e += std::string(operators[pick(6)]) + term(depth, parameters);
        return e;
    }

    void defineObject(std::string& out)
    {
        // Reset first, because code lines and earlier bodies also raise m_level.
        m_level = 0;
        out += "#define OBJ_" + std::to_string(m_objectLevels.size()) + " " + expression(0, {}) + "\n";
        // Recorded after the body is built, so a body can name only earlier macros and no cycle
        // can form.
        m_objectLevels.push_back(m_level);
    }

    void defineFunction(std::string& out)
    {
        static const char* names[] = {"a", "b", "c"};
        const int count = 1 + static_cast<int>(pick(3));
        std::vector<std::string> parameters(names, names + count);
        std::string head = "#define FN_" + std::to_string(m_functions.size()) + "(";
        for (int i = 0; i < count; ++i)
            head += (i > 0 ? (pick(2) ? ", " : ",") : "") + parameters[static_cast<size_t>(i)];
        m_level = 0;
        out += head + ") " + expression(0, parameters) + "\n";
        m_functions.push_back(count);
        m_functionLevels.push_back(m_level);
    }

    std::string condition()
    {
        static const char* comparisons[] = {" < ", " > ", " <= ", " >= ", " == ", " != "};
        std::string c;
        const uint32_t count = 1 + pick(3);
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0)
                c += pick(2) ? " && " : " || ";
            if (pick(4) == 0) {
                c += "defined(FLAG_" + std::to_string(pick(Flags)) + ")";
                continue;
            }
            // Whole numbers only; the ".5" forms from term() don't occur in conditions.
            auto operand = [&] {
                return pick(2) ? "NUM_" + std::to_string(pick(NumberMacros)) : std::to_string(pick(10));
            };
            c += operand() + comparisons[pick(6)] + operand();
        }
        return c;
    }

    void codeLine(std::string& out)
    {
        static const char* types[] = {"float", "vec2", "vec3", "vec4", "half"};
        // The r_ number is unique, so a line surviving preprocessing shows which branch was kept.
        out += std::string(types[pick(5)]) + " r_" + std::to_string(m_lines++) + " = " + expression(0, {}) + ";\n";
    }

    void block(std::string& out, int depth)
    {
        const uint32_t lines = 1 + pick(3);
        for (uint32_t i = 0; i < lines; ++i) {
            // Blocks at depths 0 to 2 may open another conditional; at depth 3 the draw stops at
            // 3, so at most four are nested.
            const uint32_t what = pick(depth < 3 ? 6 : 4);
            if (what == 0)
                out += std::string(pick(2) ? "#define FLAG_" : "#undef FLAG_") + std::to_string(pick(Flags)) + "\n";
            else if (what >= 4)
                conditional(out, depth + 1);
            else
                codeLine(out);
        }
    }

    void conditional(std::string& out, int depth)
    {
        switch (pick(3)) {
        case 0: out += "#if " + condition() + "\n"; break;
        case 1: out += "#ifdef FLAG_" + std::to_string(pick(Flags)) + "\n"; break;
        default: out += "#ifndef FLAG_" + std::to_string(pick(Flags)) + "\n"; break;
        }
        block(out, depth);
        const uint32_t elifs = pick(3);
        for (uint32_t i = 0; i < elifs; ++i) {
            out += "#elif " + condition() + "\n";
            block(out, depth);
        }
        if (pick(2)) {
            out += "#else\n";
            block(out, depth);
        }
        out += "#endif\n";
    }

    // How deep macros may refer to other macros, so that expansions stay the size of
    // ordinary shader code rather than growing with the length of the source.
    static constexpr int MaxLevel = 3;

    std::mt19937 m_rng;
    bool m_conditions;
    // Indexed by the number in the OBJ_ name.
    std::vector<int> m_objectLevels;
    // Parameter counts by FN_ number; m_functionLevels runs parallel and must grow with it.
    std::vector<int> m_functions;
    std::vector<int> m_functionLevels;
    // Highest level reached by the body being built.
    int m_level = 0;
    uint32_t m_lines = 0;
};

// Identifiers and numbers as words, every other visible byte alone: outputs that differ
// only in blanks and line breaks give the same list.
inline std::vector<std::string> cTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    // The dot counts as a word character, so "1.5" and "tex_0.xyz" are one token each, while "<="
    // becomes "<" and "=". The cast matters because isalnum is undefined for negative char values.
    auto word = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    while (i < text.size()) {
        const char c = text[i];
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (word(c)) {
            size_t j = i;
            while (j < text.size() && word(text[j]))
                ++j;
            tokens.push_back(text.substr(i, j - i));
            i = j;
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}
} // namespace test
