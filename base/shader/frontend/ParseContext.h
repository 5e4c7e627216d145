#pragma once

#include "base/log/LogManager.h"
#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/frontend/ShaderType.h"
#include "base/shader/frontend/SymbolTable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class AST_Node;
class AST_TypedNode;
class AST_SymbolNode;
class AST_DeclarationNode;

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
    // Scans and parses a whole program: true when the parser accepted it and no error was
    // counted or flagged. A null source is an error; an empty one an empty program.
    bool parse(const char* source, size_t length);
    // Copies up to maximum bytes from the read position and advances it; 0 at the end.
    size_t readInput(char* buffer, size_t maximum);
    // Appends "<location>ERROR: '<token>' : <reason> <extra>\n" and counts the error; the
    // extra text is cut to 399 characters.
    void report(const SourceLoc& loc, const char* reason, const char* token, const char* extraFormat, ...)
        ENGINE_PRINTF_FORMAT(5, 6);
    void markFailed() { failed = 1; }
    // "Reserved word." at the current location, and the parse fails.
    void reportReservedWord(const char* word);

    // --- operators ---
    // The binary node; on failure the operand-type error, the failed flag, and the left
    // node or (with the placeholder flag) a const bool false.
    AST_TypedNode* buildBinary(int32_t op, AST_TypedNode* left, AST_TypedNode* right, const SourceLoc& loc,
                               const char* opText, bool placeholder);
    void reportBinaryOperands(const SourceLoc& loc, const char* opText, const TShaderType& left,
                              const TShaderType& right);
    void reportUnaryOperand(const SourceLoc& loc, const char* opText, const TShaderType& operand);
    void reportConversion(const SourceLoc& loc, const char* opText, const TShaderType& target,
                          const TShaderType& source);
    // The assignment node; a failed build is retried with the right side run through the
    // left type's constructor. Null when both fail.
    AST_TypedNode* buildAssignment(int32_t op, AST_TypedNode* left, AST_TypedNode* right, const SourceLoc& loc);

    // --- field selections (true when valid) ---
    bool readVectorSwizzle(const char* field, int32_t vectorSize, const SourceLoc& loc, int32_t offsets[4],
                           int32_t& count);
    bool readMatrixSwizzle(const char* field, int32_t columns, int32_t size, const SourceLoc& loc, int32_t offsets[4],
                           int32_t& count);

    // --- checks (true on error) ---
    bool checkAssignable(const SourceLoc& loc, const char* opText, AST_TypedNode* node);
    bool requireConstant(const SourceLoc& loc, const AST_TypedNode* node);
    bool requireScalar(const SourceLoc& loc, const AST_TypedNode* node, const char* token);
    bool requireGlobalScope(const SourceLoc& loc, bool atGlobalScope, const char* token);
    bool rejectVoid(const SourceLoc& loc, const char* name, const TShaderType& type);
    bool requireScalarCondition(const SourceLoc& loc, const AST_TypedNode* node);
    bool requireConditionOrVector(const SourceLoc& loc, const AST_TypedNode* node);
    bool requireScalarConditionType(const SourceLoc& loc, const TShaderType& type);
    bool rejectStructAttribute(const SourceLoc& loc, const TShaderType& type);
    bool rejectSamplerOutput(const SourceLoc& loc, uint32_t direction, const TShaderType& type);
    bool rejectAttributeArray(const SourceLoc& loc, const TShaderType& type);
    bool rejectArrayOfArray(const SourceLoc& loc, const TShaderType& type);
    // A const declaration without initializer; the type becomes a temporary.
    bool rejectUninitializedConst(const SourceLoc& loc, const char* name, TShaderType& type);
    // "gl_" and "bxsl_" belong to the built-in declarations (the first two levels).
    bool rejectReservedName(const SourceLoc& loc, const char* name);
    // A sampler stands for a bound texture: only globals and parameters can be one.
    bool rejectLocalSampler(const SourceLoc& loc, const char* name, const TShaderType& type);
    // Notes a call of a user function in the body being parsed.
    void recordCall(const SourceLoc& loc, const TFunction& callee);
    // Every function is inlined into its stage, so none may call itself, directly or through
    // others: each recorded call that closes such a cycle is reported with its line. True
    // when there was one.
    bool reportRecursiveCalls();
    // A constant int; 0 stands for an array without size, a negative size becomes 0.
    bool readArraySize(const SourceLoc& loc, const AST_TypedNode* node, int32_t& size);
    // Folds the declared qualifier and the direction into the parameter type.
    bool applyParameterQualifier(const SourceLoc& loc, uint32_t declared, uint32_t direction, TShaderType& parameter);

    // --- declarations ---
    // Records the node type as a use of the variable; a constant index raises the array
    // extent recorded on every use. True when the name is undeclared.
    bool resolveIdentifier(const AST_SymbolNode* node, TShaderType& type, int32_t highestIndex, bool isIndex,
                           const SourceLoc& loc);
    bool declareVariable(const SourceLoc& loc, const char* name, const PoolString* annotation,
                         const TShaderType& type);
    bool declareArrayVariable(const SourceLoc& loc, const char* name, const PoolString* annotation,
                              const TShaderType& type, TVariable*& variable);
    // Declares (unless an existing variable is given) and converts the initializer; the
    // variable's symbol node comes back through symbol, except for a const that keeps a
    // constant value (null then: the value lives in the table).
    bool declareInitializedVariable(const SourceLoc& loc, const char* name, const PoolString* annotation,
                                    const TShaderType& type, AST_TypedNode*& initializer, AST_SymbolNode*& symbol,
                                    TVariable* existing);

    // --- calls and constructors ---
    TFunction* resolveCall(const SourceLoc& loc, const TFunction& call, bool& builtin);
    int32_t constructorCodeFor(const TShaderType& type) const;
    bool checkConstructorArguments(const SourceLoc& loc, AST_Node* arguments, const TFunction& constructor, int32_t op,
                                   TShaderType& constructed);
    AST_TypedNode* buildConstructor(AST_Node* arguments, const TShaderType& type, int32_t op, const SourceLoc& loc);
    AST_TypedNode* convertConstructorArgument(AST_TypedNode* argument, const TShaderType& type, int32_t op,
                                              const SourceLoc& loc, bool inList);
    AST_TypedNode* convertStructMemberArgument(int32_t number, AST_TypedNode* argument, const TShaderType& member,
                                               const SourceLoc& loc);
    AST_TypedNode* padVectorArgument(AST_TypedNode* argument, const TShaderType& type, int32_t op,
                                     const SourceLoc& loc);
    AST_Node* convertCallArguments(AST_Node* arguments, const TFunction& callee);

    SymbolTable symbolTable;
    std::string infoLog;
    AST_Node* treeRoot = nullptr;
    uint8_t failed = 0; // the error-recovery flag: the compilation fails even without a count
    int32_t errorCount = 0;
    bool lexAfterType = false;
    int32_t loopNestingLevel = 0;
    bool inTypeParen = false;
    const TShaderType* currentFunctionType = nullptr;
    const TFunction* currentFunction = nullptr;
    // The user functions each function body calls, by mangled name.
    struct RecordedCall
    {
        std::string callee;
        std::string name;
        SourceLoc loc;
    };
    std::map<std::string, std::vector<RecordedCall>> calls;
    bool functionReturnsValue = false;
    const char* source = nullptr;
    size_t sourceLength = 0;
    size_t readPosition = 0;
    PoolAllocator* pool;
    SourceLoc currentLocation{nullptr, 1};
};
