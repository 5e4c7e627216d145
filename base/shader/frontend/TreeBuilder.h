#pragma once

#include "base/shader/frontend/ASTNode.h"

#include <cstdint>

class ParseContext;
class TVariable;

// Components picked by a field selection: offsets into the vector (or row x 4 + column of
// a matrix) in selection order.
struct ComponentSelection
{
    int32_t offsets[4];
    int32_t count;
};

// The operations the parser builds the syntax tree with. Nodes come from the context's
// pool. A location whose line is 0 means "take an operand's location". Operations answer
// null on failure; internal inconsistencies go to the info log, user errors through the
// context's report.
class TreeBuilder
{
public:
    static AST_SymbolNode* addSymbol(ParseContext& context, const TVariable& variable, const SourceLoc& loc);
    static AST_SymbolNode* addSymbol(ParseContext& context, int32_t id, const PoolString& name, const TShaderType& type,
                                     const SourceLoc& loc);

    // Arithmetic, comparison and logical operators with implicit conversions; constant
    // operands are folded.
    static AST_TypedNode* addBinaryMath(ParseContext& context, int32_t op, AST_TypedNode* left, AST_TypedNode* right,
                                        const SourceLoc& loc);
    // The right side converted to the left's type, then the assignment's type check.
    static AST_TypedNode* addAssign(ParseContext& context, int32_t op, AST_TypedNode* left, AST_TypedNode* right,
                                    const SourceLoc& loc);
    // A binary node without conversions or type check; the caller sets its type.
    static AST_BinaryNode* addIndex(ParseContext& context, int32_t op, AST_TypedNode* base, AST_TypedNode* index,
                                    const SourceLoc& loc);
    static AST_TypedNode* addUnaryMath(ParseContext& context, int32_t op, AST_TypedNode* operand, const SourceLoc& loc);
    // The node with the type's basic kind (int, bool, float for the constructors 51-53).
    static AST_TypedNode* addConversion(ParseContext& context, int32_t op, const TShaderType& type, AST_TypedNode* node);
    static AST_ConstantNode* promoteConstant(ParseContext& context, uint32_t basicType, AST_ConstantNode* node);

    static AST_AggregateNode* setAggregateOperator(ParseContext& context, AST_Node* node, int32_t op,
                                                   const SourceLoc& loc);
    static AST_AggregateNode* makeAggregate(ParseContext& context, AST_Node* node, const SourceLoc& loc);
    static AST_AggregateNode* growAggregate(ParseContext& context, AST_Node* list, AST_Node* node, const SourceLoc& loc,
                                            int32_t op = OpNull);
    static AST_Node* mergeAggregates(ParseContext& context, AST_Node* first, AST_Node* second);

    static AST_DeclarationNode* addDeclaration(ParseContext& context, AST_SymbolNode* symbol, AST_TypedNode* initializer,
                                               const SourceLoc& loc);
    static AST_DeclarationNode* addDeclaration(ParseContext& context, const TVariable& variable,
                                               AST_TypedNode* initializer, const SourceLoc& loc);
    // Declares the variable and appends the declaration to the list, which becomes a
    // sequence; the list unchanged when the declaration fails.
    static AST_Node* addVariableDeclaration(ParseContext& context, AST_Node* list, const TVariable& variable,
                                            AST_TypedNode* initializer);
    // Appends a declaration node to a declaration list, which becomes a sequence; the list
    // unchanged for no declaration.
    static AST_Node* appendDeclaration(ParseContext& context, AST_Node* list, AST_Node* declaration);

    static AST_SelectionNode* addIfSelection(ParseContext& context, AST_TypedNode* condition, AST_Node* trueNode,
                                             AST_Node* falseNode, const SourceLoc& loc);
    static AST_SelectionNode* addConditional(ParseContext& context, AST_TypedNode* condition, AST_TypedNode* trueNode,
                                             AST_TypedNode* falseNode, const SourceLoc& loc);
    static AST_TypedNode* addComma(ParseContext& context, AST_TypedNode* left, AST_TypedNode* right,
                                   const SourceLoc& loc);

    // A constant of the type with zeroed values.
    static AST_ConstantNode* addConstant(ParseContext& context, const TShaderType& type, const SourceLoc& loc);
    static AST_ConstantNode* addScalarConstant(ParseContext& context, const ConstantCell& value, const SourceLoc& loc);

    static AST_TypedNode* addSwizzle(ParseContext& context, const ComponentSelection& selection, AST_TypedNode* vector,
                                     const SourceLoc& nodeLoc, const SourceLoc& selectionLoc);
    static AST_AggregateNode* makeSwizzleOffsets(ParseContext& context, const ComponentSelection& selection,
                                                 const SourceLoc& loc);

    static AST_Loop* addLoop(ParseContext& context, int32_t kind, AST_TypedNode* condition, AST_Node* increment,
                             AST_Node* body, const SourceLoc& loc);
    static AST_Branch* addBranch(ParseContext& context, int32_t flowOp, const SourceLoc& loc);
    static AST_Branch* addBranch(ParseContext& context, int32_t flowOp, AST_TypedNode* expression,
                                 const SourceLoc& loc);

    // The constructor code of a type; a structure gives 72 only with the flag.
    static int32_t constructorOperator(const TShaderType& type, bool structures);
    // The matrix constructor code for the node's shape; 0, reported when it is the first
    // error, for a shape outside 2-4.
    static int32_t matrixConstructorOperator(ParseContext& context, const TShaderType& shape, const SourceLoc& loc);
};
