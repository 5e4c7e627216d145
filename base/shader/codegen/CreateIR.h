/*
 * Turns a checked shader syntax tree into intermediate code, one function at a time. CodeTraverser
 * receives nodes through static hooks and hands them to virtual handlers already taken apart into
 * operator, type and children, and CreateIR implements those handlers. The handlers return
 * nothing, so expression results travel between them on a value stack held by CreateIR. The
 * program being built, its instruction lists and the failure flag are likewise members that the
 * handlers share while generateFunction works on one function.
 */
#pragma once

#include "base/shader/frontend/ASTNode.h"
#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/frontend/SymbolTable.h"
#include "base/shader/ir/IRValue.h"

#include <cstdint>
#include <utility>
#include <vector>

// Forward declarations are enough here because these types appear only behind pointers and
// references. OperandValue is held by value in members and vectors, so its full definition has to
// be included.
class IRInstructionList;
class IRProgram;
class IRSection;
class IRTypeRegistry;
struct IRType;

// A walk of the checked tree that turns the traverser's hooks into virtual handlers. The
// hooks never let the generic walk descend: handlers walk the children they need.
class CodeTraverser : public AST_Traverser
{
public:
    CodeTraverser();
    virtual ~CodeTraverser() = default;
    CodeTraverser(const CodeTraverser&) = delete;
    CodeTraverser& operator=(const CodeTraverser&) = delete;

    // A handler that walks a child comes back through here, so nested nodes use the call stack
    // even though AST_Node::traverse keeps its own pending nodes in a vector.
    void traverse(AST_Node* node);

    virtual bool acceptNode(AST_Node* node) = 0;
    virtual void onDeclaration(const TShaderType& type, AST_SymbolNode* symbol, AST_TypedNode* initializer) = 0;
    virtual void onSymbol(AST_SymbolNode* node) = 0;
    virtual void onConstant(const PoolVector<ConstantCell>& cells) = 0;
    virtual void onSwizzle(AST_Node* base, const uint32_t* components, uint32_t count) = 0;
    virtual void onMemberSelect(AST_Node* base, uint32_t member) = 0;
    virtual void onConstantIndex(AST_Node* base, int32_t index) = 0;
    virtual void onIndex(AST_Node* base, AST_Node* index) = 0;
    virtual void onBinary(int32_t op, const TShaderType& type, AST_Node* left, AST_Node* right) = 0;
    virtual void onUnary(int32_t op, const TShaderType& type, AST_Node* operand) = 0;
    virtual void onPostfix(int32_t op, AST_Node* operand) = 0;
    virtual void onIf(AST_Node* condition, AST_Node* trueBranch, AST_Node* falseBranch) = 0;
    virtual void onConditional(AST_Node* condition, AST_Node* trueBranch, AST_Node* falseBranch) = 0;
    virtual void onSequence(PoolVector<AST_Node*>& children, bool newScope) = 0;
    virtual void onConversion(int32_t op, AST_Node* child) = 0;
    virtual void onAggregate(int32_t op, PoolVector<AST_Node*>& children) = 0;
    virtual void onCall(const PoolString* secondName, const PoolString* name, PoolVector<AST_Node*>& children) = 0;
    virtual void onForLoop(AST_Node* condition, AST_Node* increment, AST_Node* body) = 0;
    virtual void onWhileLoop(AST_Node* condition, AST_Node* body) = 0;
    virtual void onDoWhileLoop(AST_Node* body, AST_Node* condition) = 0;
    virtual void onBranch(int32_t flowOp, AST_Node* expression) = 0;

protected:
    // Said when the tree nests deeper than the walk can follow; the handler does nothing.
    virtual void onTooDeep() = 0;

    AST_Node* currentNode = nullptr;
    bool filter = true;

private:
    struct NodeScope;
    // AST_Traverser calls its hooks as plain functions, so these are static and get the traverser
    // as their last argument. AST_Node::traverse passes true in the leading bool before the
    // children and false after them; answering false to the first call makes it skip both the
    // children and the second call.
    static bool hookDeclaration(bool, AST_DeclarationNode* node, AST_Traverser* traverser);
    static void hookSymbol(AST_SymbolNode* node, AST_Traverser* traverser);
    static void hookConstant(AST_ConstantNode* node, AST_Traverser* traverser);
    static bool hookBinary(bool, AST_BinaryNode* node, AST_Traverser* traverser);
    static bool hookUnary(bool, AST_UnaryNode* node, AST_Traverser* traverser);
    static bool hookSelection(bool, AST_SelectionNode* node, AST_Traverser* traverser);
    static bool hookAggregate(bool, AST_AggregateNode* node, AST_Traverser* traverser);
    static bool hookLoop(bool, AST_Loop* node, AST_Traverser* traverser);
    static bool hookBranch(bool, AST_Branch* node, AST_Traverser* traverser);

    uint32_t m_nesting = 0;
};

// Generates one intermediate-code program per defined function, registered under the
// function's mangled name. Errors are logged and fail only the function they occur in.
class CreateIR final : public CodeTraverser
{
public:
    static constexpr uint32_t UsedBuiltinCount = 124;

    // usedBuiltins has UsedBuiltinCount bytes; built-ins the code calls are set to 1.
    CreateIR(SymbolTable& symbols, uint8_t* usedBuiltins, IRTypeRegistry& context);
    ~CreateIR() override;

    // The registered program, or null when generating the function logged an error.
    IRProgram* generateFunction(TFunction& function);

    bool acceptNode(AST_Node*) override { return true; }
    void onDeclaration(const TShaderType& type, AST_SymbolNode* symbol, AST_TypedNode* initializer) override;
    void onSymbol(AST_SymbolNode* node) override;
    void onConstant(const PoolVector<ConstantCell>& cells) override;
    void onSwizzle(AST_Node* base, const uint32_t* components, uint32_t count) override;
    void onMemberSelect(AST_Node* base, uint32_t member) override;
    void onConstantIndex(AST_Node* base, int32_t index) override;
    void onIndex(AST_Node* base, AST_Node* index) override;
    void onBinary(int32_t op, const TShaderType& type, AST_Node* left, AST_Node* right) override;
    void onUnary(int32_t op, const TShaderType& type, AST_Node* operand) override;
    void onPostfix(int32_t op, AST_Node* operand) override;
    void onIf(AST_Node* condition, AST_Node* trueBranch, AST_Node* falseBranch) override;
    void onConditional(AST_Node* condition, AST_Node* trueBranch, AST_Node* falseBranch) override;
    void onSequence(PoolVector<AST_Node*>& children, bool newScope) override;
    void onConversion(int32_t op, AST_Node* child) override;
    void onAggregate(int32_t op, PoolVector<AST_Node*>& children) override;
    void onCall(const PoolString* secondName, const PoolString* name, PoolVector<AST_Node*>& children) override;
    void onForLoop(AST_Node* condition, AST_Node* increment, AST_Node* body) override;
    void onWhileLoop(AST_Node* condition, AST_Node* body) override;
    void onDoWhileLoop(AST_Node* body, AST_Node* condition) override;
    void onBranch(int32_t flowOp, AST_Node* expression) override;

protected:
    void onTooDeep() override;

private:
    // What one call needs. buildArguments fills it through a mutable reference and emitCall reads
    // it through a const one, so the first has to run before the second. Inputs and results are
    // register numbers, while writeBacks keeps full operands.
    struct Arguments
    {
        std::vector<uint32_t> inputs;
        std::vector<uint32_t> results;
        std::vector<OperandValue> writeBacks;
        bool hasReturn = false;
    };

    void error(const char* text);
    // Values work as a stack: walking an operand leaves its value here for the handler that asked
    // for it. A handler that pushes one value too many or too few shifts the operands of the code
    // around it.
    void pushValue(const OperandValue& value) { m_values.push_back(value); }
    OperandValue popValue();
    OperandValue plain(uint32_t reg) const;
    uint32_t newRegister(const IRType* type, const char* name = nullptr);
    const IRType* typeOf(const AST_Node* node);
    uint32_t constant(const IRValue& value);
    uint32_t placeholder();
    OperandValue materialize(const OperandValue& value, const IRType* type);
    void readInto(uint32_t dst, const OperandValue& value);
    void writeFrom(const OperandValue& value, uint32_t src);
    void storeTo(const OperandValue& target, const OperandValue& source, uint32_t opcode);
    void incrementValue(const OperandValue& target, uint32_t result, bool postfix, uint32_t one, uint32_t opcode);
    // This only counts. Each call needs a matching leaveContext, or the depth stays raised for the
    // code that follows.
    void enterContext() { ++m_contextDepth; }
    void leaveContext();
    void emitIndexed(uint32_t opcode, uint32_t result, const OperandValue& value, const uint32_t* extra,
                     uint32_t extraCount);
    void appendIndex(OperandValue value, uint32_t index, const IRType* newType);
    OperandValue walkChainBase(AST_Node* base, const IRType*& working);
    void buildArguments(const TFunction* callee, const IRType* resultType, PoolVector<AST_Node*>& children,
                        Arguments& arguments);
    void emitCall(uint32_t opcode, const TFunction* callee, const Arguments& arguments);
    TFunction* findBuiltinFunction(const char* name) const;
    void appendCopyTo(IRInstructionList& target, const IRInstructionList& source);
    uint32_t generateCondition(AST_Node* condition);
    OperandValue globalLocal(TVariable& variable);
    int32_t returnedColourOutput(const TFunction& function, const IRType* returnType) const;

    // The symbol table and type registry are kept by reference and the built-in flags by raw
    // pointer, so all three must stay alive while this object uses them.
    SymbolTable& m_symbols;
    uint8_t* m_usedBuiltins;
    IRTypeRegistry& m_context;
    PoolAllocator m_pool;

    IRProgram* m_program = nullptr;
    IRInstructionList* m_current = nullptr;
    IRInstructionList* m_inputList = nullptr;
    IRInstructionList* m_returnList = nullptr;
    IRInstructionList* m_globalInits = nullptr;
    // Keyed by the variable's address and not its name, so variables that share a name stay
    // separate entries.
    std::vector<std::pair<const TVariable*, OperandValue>> m_globalLocals;
    OperandValue m_returnValue;
    const IRType* m_returnType = nullptr;
    // One field serves every nesting level, so code that sets it for an inner loop has to put the
    // outer loop's list back afterwards.
    IRInstructionList* m_continueList = nullptr;
    uint32_t m_loopPredicate = 0;
    // As a member this stays set across nested handler calls, so code that turns it on for one
    // operand has to restore it before walking another.
    bool m_lvalue = false;
    std::vector<OperandValue> m_values;
    uint32_t m_contextDepth = 0;
    // Handlers return void and cannot pass a failure upwards, so it is remembered here until the
    // function is finished.
    bool m_failed = false;
};
