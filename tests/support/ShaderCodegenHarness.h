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
        if (ShaderFrontEnd::getBuiltIns() == nullptr)
            ShaderFrontEnd::initialize();
        std::memset(usedBuiltins, 0, sizeof(usedBuiltins));
    }

    // Parses and, when that succeeds, generates every defined function; false when the
    // parse fails. Programs that fail to generate are recorded as null.
    bool compile(const std::string& source)
    {
        if (!m_compilation.parseSource(source.c_str(), source.size()))
            return false;
        SymbolTable& table = m_compilation.getSymbolTable();
        if (table.getLevelCount() < 3)
            return false;
        std::vector<TFunction*> functions;
        table.getLevel(2).forEach([&](TSymbol* symbol) {
            if (symbol->isFunction() && static_cast<TFunction*>(symbol)->getDefinition() != nullptr)
                functions.push_back(static_cast<TFunction*>(symbol));
        });
        CreateIR generator(table, usedBuiltins, registry);
        for (TFunction* function : functions) {
            const std::string name(function->getName().data(), function->getName().size());
            programs[name] = generator.generateFunction(*function);
        }
        return true;
    }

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
    FrontEndCompilation m_compilation;
};
} // namespace test
