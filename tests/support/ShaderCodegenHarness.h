#pragma once

// Parses a shading-language source and generates every function it defines, for tests,
// fuzzing and benchmarks of the code generator.

#include "base/shader/codegen/CreateIR.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRType.h"
#include "base/string/ChunkedTextBuffer.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test
{
class CodegenHarness
{
public:
    CodegenHarness()
    {
        std::memset(usedBuiltins, 0, sizeof(usedBuiltins));
    }

    // Parses and, when that succeeds, generates every defined function; false when the
    // parse fails. Programs that fail to generate are recorded as null.
    bool compile(const std::string& source) { return parse(source) && (generateAll(), true); }

    bool parse(const std::string& source) { return m_compilation.parseSource(source.c_str(), source.size()); }

    // The defined functions of the program's global level, in key order.
    std::vector<TFunction*> definedFunctions()
    {
        std::vector<TFunction*> functions;
        SymbolTable& table = m_compilation.getSymbolTable();
        if (table.getLevelCount() >= 3)
            table.getLevel(2).forEach([&](TSymbol* symbol) {
                if (symbol->isFunction() && static_cast<TFunction*>(symbol)->getDefinition() != nullptr)
                    functions.push_back(static_cast<TFunction*>(symbol));
            });
        return functions;
    }

    TFunction* function(const std::string& name)
    {
        for (TFunction* f : definedFunctions())
            if (std::string(f->getName().data(), f->getName().size()) == name)
                return f;
        return nullptr;
    }

    // The k-th statement of a function's body.
    AST_Node* statement(const std::string& name, size_t k)
    {
        TFunction* f = function(name);
        AST_AggregateNode* definition = f != nullptr ? f->getDefinition()->toAggregate() : nullptr;
        if (definition == nullptr || definition->children.size() < 2 || definition->children[1] == nullptr)
            return nullptr;
        AST_AggregateNode* body = definition->children[1]->toAggregate();
        if (body == nullptr)
            return k == 0 ? definition->children[1] : nullptr;
        return k < body->children.size() ? body->children[k] : nullptr;
    }

    void generateAll()
    {
        CreateIR generator(m_compilation.getSymbolTable(), usedBuiltins, registry);
        for (TFunction* f : definedFunctions())
            programs[std::string(f->getName().data(), f->getName().size())] = generator.generateFunction(*f);
    }

    SymbolTable& symbols() { return m_compilation.getSymbolTable(); }

    IRProgram* program(const std::string& name) const
    {
        auto found = programs.find(name);
        return found != programs.end() ? found->second : nullptr;
    }

    // Every section of the function, as the printer writes them.
    std::string text(const std::string& name) const
    {
        IRProgram* p = program(name);
        if (p == nullptr)
            return "<no program>";
        ChunkedTextBuffer buffer;
        for (const std::unique_ptr<IRSection>& section : p->getSections())
            section->print(buffer);
        std::string out;
        buffer.toString(out);
        return out;
    }

    std::string infoLog() { return m_compilation.getInfoLog(); }

    IRTypeRegistry registry;
    uint8_t usedBuiltins[CreateIR::UsedBuiltinCount];
    std::map<std::string, IRProgram*> programs;

private:
    // The built-in table must exist before the compilation shares its levels.
    static bool ensureBuiltIns()
    {
        return ShaderFrontEnd::getBuiltIns() != nullptr || ShaderFrontEnd::initialize();
    }

    bool m_builtIns = ensureBuiltIns();
    FrontEndCompilation m_compilation;
};
} // namespace test
