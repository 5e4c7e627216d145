#pragma once

#include "base/log/LogManager.h"
#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/frontend/ShaderType.h"
#include "base/shader/frontend/SymbolTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

class AST_Node;

// The state of one parse, shared by the scanner, the parser and the checks. Errors never
// stop anything: they go to the info log, count, and leave the parse to go on. The pool
// must outlive the context, whose symbol table runs destructors of pool objects.
class ParseContext
{
public:
    static constexpr size_t ExtraTextSize = 400;

    explicit ParseContext(PoolAllocator& pool) : symbolTable(pool), pool(&pool) {}
    ParseContext(const ParseContext&) = delete;
    ParseContext& operator=(const ParseContext&) = delete;

    // The text is not copied; it must outlive the parse.
    void setSource(const char* text, size_t length);
    // Copies up to maximum bytes from the read position and advances it; 0 at the end.
    size_t readInput(char* buffer, size_t maximum);
    // Appends "<location>ERROR: '<token>' : <reason> <extra>\n" and counts the error; the
    // extra text is cut to 399 characters.
    void report(const SourceLoc& loc, const char* reason, const char* token, const char* extraFormat, ...)
        ENGINE_PRINTF_FORMAT(5, 6);
    void markFailed() { failed = 1; }
    // "Reserved word." at the current location, and the parse fails.
    void reportReservedWord(const char* word);

    SymbolTable symbolTable;
    std::string infoLog;
    AST_Node* treeRoot = nullptr;
    uint8_t failed = 0; // the error-recovery flag: the compilation fails even without a count
    int32_t errorCount = 0;
    bool lexAfterType = false;
    int32_t loopNestingLevel = 0;
    bool inTypeParen = false;
    const TShaderType* currentFunctionType = nullptr;
    bool functionReturnsValue = false;
    const char* source = nullptr;
    size_t sourceLength = 0;
    size_t readPosition = 0;
    PoolAllocator* pool;
    SourceLoc currentLocation{nullptr, 1};
};
