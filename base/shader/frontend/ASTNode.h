#pragma once

#include "base/shader/frontend/ASTOperator.h"
#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/frontend/ShaderType.h"

#include <cstddef>
#include <cstdint>

class ParseContext;
class AST_TypedNode;
class AST_OperatorNode;
class AST_ConstantNode;
class AST_AggregateNode;
class AST_BinaryNode;
class AST_UnaryNode;
class AST_SelectionNode;
class AST_SymbolNode;
class AST_DeclarationNode;
class AST_Loop;
class AST_Branch;

enum class NodeKind : uint8_t
{
    Symbol,
    Constant,
    Binary,
    Unary,
    Aggregate,
    Selection,
    Declaration,
    Loop,
    Branch,
};

// The hooks of a walk. Symbol and constant hooks only see the node; the others are called
// before (visit true) and after (visit false) the children and answer whether the walk
// goes on into the children. An owner that needs its own state puts the traverser first
// in a larger record, or uses userData.
struct AST_Traverser
{
    bool (*visitDeclaration)(bool visit, AST_DeclarationNode* node, AST_Traverser* traverser) = nullptr;
    void (*visitSymbol)(AST_SymbolNode* node, AST_Traverser* traverser) = nullptr;
    void (*visitConstant)(AST_ConstantNode* node, AST_Traverser* traverser) = nullptr;
    bool (*visitBinary)(bool visit, AST_BinaryNode* node, AST_Traverser* traverser) = nullptr;
    bool (*visitUnary)(bool visit, AST_UnaryNode* node, AST_Traverser* traverser) = nullptr;
    bool (*visitSelection)(bool visit, AST_SelectionNode* node, AST_Traverser* traverser) = nullptr;
    bool (*visitAggregate)(bool visit, AST_AggregateNode* node, AST_Traverser* traverser) = nullptr;
    bool (*visitLoop)(bool visit, AST_Loop* node, AST_Traverser* traverser) = nullptr;
    bool (*visitBranch)(bool visit, AST_Branch* node, AST_Traverser* traverser) = nullptr;
    int32_t depth = 0;
    bool callBefore = true;
    bool callAfter = false;
    bool ownerFlag = false;
    void* userData = nullptr;
};

// Every node lives in a pool and is never deleted; children are plain pointers. Trees may
// be arbitrarily deep (a long sum is a left-deep chain), so walking and copying keep their
// own stacks instead of recursing.
class AST_Node
{
public:
    static void* operator new(size_t bytes, PoolAllocator& pool) { return pool.allocate(bytes); }
    static void operator delete(void*, PoolAllocator&) noexcept {}
    static void operator delete(void*) noexcept {}

    AST_Node(const AST_Node&) = delete;
    AST_Node& operator=(const AST_Node&) = delete;

    NodeKind getKind() const { return m_kind; }

    // Walks the subtree; the answer of the root's own post-visit (true when it has none,
    // false when its pre-visit stopped the walk).
    bool traverse(AST_Traverser& traverser);
    // Deep copy into the pool; the copy and its descendants carry no location.
    AST_Node* clone(PoolAllocator& pool) const;

    virtual AST_TypedNode* toTyped() { return nullptr; }
    virtual AST_OperatorNode* toOperator() { return nullptr; }
    virtual AST_ConstantNode* toConstant() { return nullptr; }
    virtual AST_AggregateNode* toAggregate() { return nullptr; }
    virtual AST_BinaryNode* toBinary() { return nullptr; }
    virtual AST_SelectionNode* toSelection() { return nullptr; }
    virtual AST_SymbolNode* toSymbol() { return nullptr; }
    virtual AST_DeclarationNode* toDeclaration() { return nullptr; }
    virtual AST_Branch* toBranch() { return nullptr; }

    SourceLoc location{nullptr, 0};

protected:
    AST_Node(NodeKind kind, const SourceLoc& loc) : location(loc), m_kind(kind) {}
    ~AST_Node() = default;

private:
    NodeKind m_kind;
};

class AST_TypedNode : public AST_Node
{
public:
    AST_TypedNode* toTyped() override { return this; }

    uint32_t basicType() const { return type.word.basicType(); }
    uint32_t qualifier() const { return type.word.qualifier(); }

    TShaderType type;

protected:
    AST_TypedNode(NodeKind kind, const SourceLoc& loc, const TShaderType& t) : AST_Node(kind, loc), type(t) {}
    ~AST_TypedNode() = default;
};

class AST_OperatorNode : public AST_TypedNode
{
public:
    AST_OperatorNode* toOperator() override { return this; }
    // Checks the operands and sets the result type; may insert narrowing constructors.
    virtual bool resolveType(ParseContext& context) = 0;

    int32_t op;

protected:
    AST_OperatorNode(NodeKind kind, int32_t code, const SourceLoc& loc, const TShaderType& t)
        : AST_TypedNode(kind, loc, t), op(code)
    {
    }
    ~AST_OperatorNode() = default;
};

class AST_BinaryNode final : public AST_OperatorNode
{
public:
    AST_BinaryNode(int32_t code, AST_Node* l, AST_Node* r, const SourceLoc& loc, const TShaderType& t = {})
        : AST_OperatorNode(NodeKind::Binary, code, loc, t), left(l), right(r)
    {
    }
    AST_BinaryNode* toBinary() override { return this; }
    bool resolveType(ParseContext& context) override;

    AST_Node* left;
    AST_Node* right;
};

class AST_UnaryNode final : public AST_OperatorNode
{
public:
    AST_UnaryNode(int32_t code, AST_Node* o, const SourceLoc& loc, const TShaderType& t = {})
        : AST_OperatorNode(NodeKind::Unary, code, loc, t), operand(o)
    {
    }
    bool resolveType(ParseContext& context) override;

    AST_Node* operand;
};

class AST_AggregateNode final : public AST_OperatorNode
{
public:
    AST_AggregateNode(PoolAllocator& p, int32_t code, const SourceLoc& loc, const TShaderType& t = {})
        : AST_OperatorNode(NodeKind::Aggregate, code, loc, t), children(PoolStlAllocator<AST_Node*>(p)), pool(&p)
    {
    }
    AST_AggregateNode* toAggregate() override { return this; }
    bool resolveType(ParseContext&) override { return true; }

    PoolVector<AST_Node*> children; // entries may be null
    PoolAllocator* pool;
    PoolString* name = nullptr;       // a user call's lookup key
    PoolString* secondName = nullptr;
    PoolString* thirdName = nullptr;
};

class AST_SelectionNode final : public AST_TypedNode
{
public:
    AST_SelectionNode(AST_Node* c, AST_Node* t, AST_Node* f, const SourceLoc& loc, const TShaderType& ty = {})
        : AST_TypedNode(NodeKind::Selection, loc, ty), condition(c), trueBranch(t), falseBranch(f)
    {
    }
    AST_SelectionNode* toSelection() override { return this; }
    // For a vector condition, brings branches of another size to the condition's size
    // through float vector constructors.
    bool resolveVectorCondition(ParseContext& context);

    AST_Node* condition;
    AST_Node* trueBranch;
    AST_Node* falseBranch;
};

class AST_SymbolNode final : public AST_TypedNode
{
public:
    AST_SymbolNode(int32_t symbolId, PoolString* n, const SourceLoc& loc, const TShaderType& t)
        : AST_TypedNode(NodeKind::Symbol, loc, t), id(symbolId), name(n)
    {
    }
    AST_SymbolNode* toSymbol() override { return this; }

    int32_t id;
    PoolString* name;
    PoolString* annotation = nullptr;
};

class AST_DeclarationNode final : public AST_TypedNode
{
public:
    AST_DeclarationNode(AST_Node* d, const SourceLoc& loc, const TShaderType& t)
        : AST_TypedNode(NodeKind::Declaration, loc, t), declaration(d)
    {
    }
    AST_DeclarationNode* toDeclaration() override { return this; }

    AST_Node* declaration; // the symbol node, or an assignment of the symbol node
};

// One scalar component of a constant.
struct ConstantCell
{
    uint32_t kind; // BasicFloat, BasicInt or BasicBool
    union
    {
        float f;
        int32_t i;
        bool b;
    };

    static ConstantCell ofFloat(float value) { ConstantCell c{BasicFloat, {}}; c.f = value; return c; }
    static ConstantCell ofInt(int32_t value) { ConstantCell c{BasicInt, {}}; c.i = value; return c; }
    static ConstantCell ofBool(bool value) { ConstantCell c{BasicBool, {}}; c.i = 0; c.b = value; return c; }
};
static_assert(sizeof(ConstantCell) == 8);

class AST_ConstantNode final : public AST_TypedNode
{
public:
    AST_ConstantNode(PoolAllocator& pool, const SourceLoc& loc, const TShaderType& t)
        : AST_TypedNode(NodeKind::Constant, loc, t), values(PoolStlAllocator<ConstantCell>(pool))
    {
    }
    AST_ConstantNode* toConstant() override { return this; }

    PoolVector<ConstantCell> values;
};

class AST_Loop final : public AST_Node
{
public:
    enum Kind : int32_t
    {
        For = 0,
        While = 1,
        DoWhile = 2,
    };

    AST_Loop(int32_t k, AST_Node* c, AST_Node* i, AST_Node* b, const SourceLoc& loc)
        : AST_Node(NodeKind::Loop, loc), kind(k), condition(c), increment(i), body(b)
    {
    }

    int32_t kind;
    AST_Node* condition;
    AST_Node* increment;
    AST_Node* body;
};

class AST_Branch final : public AST_Node
{
public:
    AST_Branch(int32_t flow, AST_Node* e, const SourceLoc& loc) : AST_Node(NodeKind::Branch, loc), flowOp(flow), expression(e) {}
    AST_Branch* toBranch() override { return this; }

    int32_t flowOp; // OpKill, OpReturn, OpBreak or OpContinue
    AST_Node* expression;
};

// Type helpers shared by the type checks and the builders.
inline bool isScalarType(const TypeWord& w) { return !w.isMatrix() && !w.isArray() && w.size() <= 1; }
// Equal outside the qualifier, with equal array sizes and structure members.
bool sameTypeIgnoringQualifier(const TShaderType& a, const TShaderType& b);
// Scalar components of one element: a structure's members, a matrix's cells, a vector's size.
int64_t componentsPerElement(TShaderType& type);
