#pragma once

#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/frontend/SymbolTable.h"

#include <memory>
#include <string>

// Writes the declarations of the built-in functions: one line of ";"-ended prototypes
// with a single "\n" at the end.
void buildBuiltInText(std::string& text);
// Relates the built-in function names of level 0 to their operator codes, so that calls
// of them become operator nodes.
void registerBuiltInOperators(SymbolTable& table);

// The process-wide table of built-in declarations that every compilation reads.
class ShaderFrontEnd
{
public:
    // Builds the table from the built-in text. False, with the log handed to the engine
    // log, when the text does not parse; the table then keeps what was declared.
    static bool initialize();
    // Releases the table; harmless without one.
    static bool finalize();
    // Parses the built-in text into a context whose table has its first level pushed;
    // 0 on success, the parser's result otherwise.
    static int parseBuiltIns(ParseContext& context);
    // The table, or null outside initialize / finalize.
    static const SymbolTable* getBuiltIns();
    // Replaces the generated text for the next initialize; null restores it. For tests.
    static void setBuiltInTextOverride(const char* text);
};

// One program's compilation: its pool, its symbol table over the shared built-in level,
// and its parse context.
class FrontEndCompilation
{
public:
    FrontEndCompilation();
    ~FrontEndCompilation();
    FrontEndCompilation(const FrontEndCompilation&) = delete;
    FrontEndCompilation& operator=(const FrontEndCompilation&) = delete;

    // Parses one program; the tree is the context's root afterwards. On a failure that
    // left no message, the log gets the error-count summary.
    bool parseSource(const char* source);
    bool parseSource(const char* source, size_t length);

    std::string& getInfoLog() { return m_context->infoLog; }
    ParseContext& getContext() { return *m_context; }
    SymbolTable& getSymbolTable() { return m_context->symbolTable; }
    PoolAllocator& getPool() { return m_pool; }

private:
    std::string m_secondText;
    PoolAllocator m_pool;
    std::unique_ptr<ParseContext> m_context;
};
