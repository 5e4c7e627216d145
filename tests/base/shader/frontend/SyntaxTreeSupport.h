/*
 * Gives the syntax tree tests a parse context and short helpers that declare variables, make
 * constants and read back a node's operator or type. Nodes are made by TreeBuilder from the
 * fixture's context, which also collects the messages the tests compare. The helpers that read a
 * node accept null, so a failed build shows up as a failed comparison and not as a crash.
 */
#pragma once

#include "base/shader/frontend/ASTNode.h"
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/TreeBuilder.h"

#include <gtest/gtest.h>

#include <string>

// A parse context at a program's block level (reserved names are checked there), with
// helpers that make typed nodes at line 4.
class SyntaxTreeFixture : public ::testing::Test
{
protected:
    SyntaxTreeFixture()
    {
        for (int i = 0; i < 4; ++i)
            context.symbolTable.push();
    }

    // The qualifier comes last here but second in TypeWord::make.
    static TShaderType type(uint32_t basic, uint32_t size = 1, uint32_t columns = 1, bool matrix = false,
                            uint32_t qualifier = QualTemporary)
    {
        TShaderType t;
        t.word = TypeWord::make(basic, qualifier, size, columns, matrix);
        return t;
    }
    static TShaderType matrix(uint32_t size, uint32_t columns) { return type(BasicFloat, size, columns, true); }

    TVariable* declare(const char* name, const TShaderType& t)
    {
        auto* variable = new (pool) TVariable(newPoolString(pool, name), t);
        // The result is not checked, so a test may declare a name again and still gets a new
        // variable of the type it asked for.
        context.symbolTable.insert(variable);
        return variable;
    }
    AST_SymbolNode* symbol(const char* name, const TShaderType& t)
    {
        return TreeBuilder::addSymbol(context, *declare(name, t), at4);
    }
    AST_ConstantNode* intConstant(int32_t value)
    {
        return TreeBuilder::addScalarConstant(context, ConstantCell::ofInt(value), at4);
    }
    AST_ConstantNode* floatConstant(float value)
    {
        return TreeBuilder::addScalarConstant(context, ConstantCell::ofFloat(value), at4);
    }
    AST_ConstantNode* boolConstant(bool value)
    {
        return TreeBuilder::addScalarConstant(context, ConstantCell::ofBool(value), at4);
    }
    AST_ConstantNode* floatVector(std::initializer_list<float> values)
    {
        AST_ConstantNode* node =
            TreeBuilder::addConstant(context, type(BasicFloat, uint32_t(values.size()), 1, false, QualConst), at4);
        size_t i = 0;
        // These writes rely on addConstant having sized the values from the type, one cell per
        // component.
        for (float v : values)
            node->values[i++] = ConstantCell::ofFloat(v);
        return node;
    }
    // The operator of an aggregate, or -1 when the node is none.
    static int32_t aggregateOp(AST_Node* node)
    {
        AST_AggregateNode* aggregate = node != nullptr ? node->toAggregate() : nullptr;
        return aggregate != nullptr ? aggregate->op : -1;
    }
    static int32_t unaryOp(AST_Node* node)
    {
        // The kind is checked before the cast; null and other kinds of node give -1.
        return node != nullptr && node->getKind() == NodeKind::Unary ? static_cast<AST_UnaryNode*>(node)->op : -1;
    }
    static std::string typeOf(AST_Node* node)
    {
        AST_TypedNode* typed = node != nullptr ? node->toTyped() : nullptr;
        return typed != nullptr ? formatTypeName(typed->type) : "<none>";
    }

    // Has no file name, so messages start with just (4).
    const SourceLoc at4{nullptr, 4};
    PoolAllocator pool;
    // Declared after the pool it is built on, so the pool outlives it.
    ParseContext context{pool};
};
