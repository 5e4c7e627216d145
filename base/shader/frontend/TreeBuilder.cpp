#include "base/shader/frontend/TreeBuilder.h"

#include "base/shader/frontend/InfoLog.h"
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/SymbolTable.h"

#include <algorithm>
#include <cstring>

namespace
{
// More components than any real constant needs; a declared giant array must not turn
// into a giant allocation.
constexpr int64_t MaxConstantComponents = 1 << 20;

SourceLoc pick(const SourceLoc& given, const AST_Node* fallback)
{
    if (given.line != 0 || fallback == nullptr)
        return given;
    return fallback->location;
}

bool hasLine(const SourceLoc& loc) { return loc.line != 0; }

void internalError(ParseContext& context, const char* message, const SourceLoc& loc)
{
    appendInfoMessage(context.infoLog, InfoInternalError, message, loc.name, loc.line);
}

bool isSampler(uint32_t basic) { return basic >= BasicSampler1D && basic <= BasicISamplerBuffer; }

// Ranking of the implicit conversions: double, float, int, bool; 0 for the rest.
int rankOf(uint32_t basic)
{
    switch (basic) {
    case BasicDouble: return 4;
    case BasicFloat: return 3;
    case BasicInt: return 2;
    case BasicBool: return 1;
    default: return 0;
    }
}

TShaderType basicScalar(uint32_t basic, uint32_t qualifier = QualTemporary)
{
    TShaderType type;
    type.word = TypeWord::make(basic, qualifier);
    return type;
}

// Converts to the kind of the scalar constructor (51 int, 52 bool, 53 float).
AST_TypedNode* convertTo(ParseContext& context, int32_t constructor, AST_TypedNode* node)
{
    const uint32_t basic = constructor == OpConstructInt ? BasicInt : constructor == OpConstructBool ? BasicBool : BasicFloat;
    return TreeBuilder::addConversion(context, constructor, basicScalar(basic), node);
}

int64_t constantComponentCount(TShaderType& type)
{
    const int64_t count = componentsPerElement(type);
    return type.word.isArray() ? count * std::max(type.arraySize, type.maxArraySize) : count;
}

// The basic kinds of a structure's components in order.
void appendComponentKinds(const TShaderType& type, PoolVector<ConstantCell>& out, int64_t limit)
{
    const int64_t repeat = type.word.isArray() ? std::max(type.arraySize, type.maxArraySize) : 1;
    for (int64_t r = 0; r < repeat && int64_t(out.size()) < limit; ++r) {
        if (type.word.basicType() == BasicStruct && type.members != nullptr) {
            for (const TTypeMember& member : *type.members)
                appendComponentKinds(member.type, out, limit);
        } else {
            const int64_t n = int64_t(type.word.size()) * (type.word.isMatrix() ? type.word.columns() : 1);
            for (int64_t i = 0; i < n && int64_t(out.size()) < limit; ++i)
                out.push_back(ConstantCell{type.word.basicType(), {0}});
        }
    }
}

bool foldInt(int32_t op, int32_t a, int32_t b, int32_t& out)
{
    const uint32_t ua = uint32_t(a), ub = uint32_t(b);
    switch (op) {
    case OpAdd: out = int32_t(ua + ub); return true;
    case OpSub: out = int32_t(ua - ub); return true;
    case OpMul: out = int32_t(ua * ub); return true;
    case OpDiv:
        // -1 is a negation: INT_MIN / -1 would trap.
        out = b == 0 ? 0 : b == -1 ? int32_t(0u - ua) : a / b;
        return true;
    case OpMod: out = (b == 0 || b == -1) ? 0 : a % b; return true;
    case OpRightShift: out = a >> (ub & 31); return true;
    case OpLeftShift: out = int32_t(ua << (ub & 31)); return true;
    case OpAnd: out = int32_t(ua & ub); return true;
    case OpOr: out = int32_t(ua | ub); return true;
    case OpXor: out = int32_t(ua ^ ub); return true;
    default: return false;
    }
}

bool foldFloat(int32_t op, float a, float b, float& out)
{
    switch (op) {
    case OpAdd: out = a + b; return true;
    case OpSub: out = a - b; return true;
    case OpMul: out = a * b; return true;
    case OpDiv: out = b == 0.0f ? 0.0f : a / b; return true;
    default: return false;
    }
}

AST_ConstantNode* fold(ParseContext& context, int32_t op, AST_ConstantNode* left, AST_ConstantNode* right)
{
    if (!sameTypeIgnoringQualifier(left->type, right->type) || left->values.size() != right->values.size())
        return nullptr;
    const uint32_t basic = left->basicType();
    if (basic != BasicFloat && basic != BasicInt)
        return nullptr;
    auto* result = new (*context.pool) AST_ConstantNode(*context.pool, left->location, left->type);
    result->values.reserve(left->values.size());
    for (size_t i = 0; i < left->values.size(); ++i) {
        ConstantCell cell{};
        if (basic == BasicInt) {
            int32_t value;
            if (!foldInt(op, left->values[i].i, right->values[i].i, value))
                return nullptr;
            cell = ConstantCell::ofInt(value);
        } else {
            float value;
            if (!foldFloat(op, left->values[i].f, right->values[i].f, value))
                return nullptr;
            cell = ConstantCell::ofFloat(value);
        }
        result->values.push_back(cell);
    }
    return result;
}

AST_TypedNode* typedOf(AST_Node* node) { return node != nullptr ? node->toTyped() : nullptr; }
} // namespace

AST_SymbolNode* TreeBuilder::addSymbol(ParseContext& context, const TVariable& variable, const SourceLoc& loc)
{
    AST_SymbolNode* node = addSymbol(context, variable.getUniqueId(), variable.getName(), variable.getType(), loc);
    node->annotation = copyPoolString(*context.pool, variable.getSemantic());
    return node;
}

AST_SymbolNode* TreeBuilder::addSymbol(ParseContext& context, int32_t id, const PoolString& name,
                                       const TShaderType& type, const SourceLoc& loc)
{
    PoolAllocator& pool = *context.pool;
    return new (pool) AST_SymbolNode(id, newPoolString(pool, name.data(), name.size()), loc, type);
}

AST_ConstantNode* TreeBuilder::promoteConstant(ParseContext& context, uint32_t basicType, AST_ConstantNode* node)
{
    if (basicType != BasicBool && basicType != BasicInt && basicType != BasicFloat) {
        internalError(context, "Incorrect data type found", node->location);
        return nullptr;
    }
    TShaderType type = node->type;
    type.word.setBasicType(basicType);
    auto* result = new (*context.pool) AST_ConstantNode(*context.pool, node->location, type);
    result->values.reserve(node->values.size());
    for (const ConstantCell& cell : node->values) {
        if (cell.kind != BasicBool && cell.kind != BasicInt && cell.kind != BasicFloat) {
            internalError(context, "Cannot promote", node->location);
            return nullptr;
        }
        ConstantCell out{};
        switch (basicType) {
        case BasicBool:
            out = ConstantCell::ofBool(cell.kind == BasicFloat ? cell.f != 0.0f : cell.kind == BasicInt ? cell.i != 0 : cell.b);
            break;
        case BasicInt:
            if (cell.kind == BasicFloat) {
                // Truncation, clamped where the float lies outside int's range.
                const float f = cell.f;
                out = ConstantCell::ofInt(f != f ? 0 : f >= 2147483648.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : int32_t(f));
            } else {
                out = ConstantCell::ofInt(cell.kind == BasicInt ? cell.i : (cell.b ? 1 : 0));
            }
            break;
        default:
            out = ConstantCell::ofFloat(cell.kind == BasicFloat ? cell.f : cell.kind == BasicInt ? float(cell.i) : (cell.b ? 1.0f : 0.0f));
            break;
        }
        result->values.push_back(out);
    }
    return result;
}

AST_TypedNode* TreeBuilder::addConversion(ParseContext& context, int32_t op, const TShaderType& type, AST_TypedNode* node)
{
    if (node == nullptr)
        return nullptr;
    const uint32_t source = node->basicType();
    if (source == BasicVoid || isSampler(source))
        return nullptr;
    if (sameTypeIgnoringQualifier(node->type, type) || source == type.word.basicType())
        return node;
    if (source == BasicStruct || type.word.basicType() == BasicStruct || type.word.isArray() || node->type.word.isArray())
        return nullptr;

    uint32_t target = type.word.basicType();
    if (op == OpConstructInt)
        target = BasicInt;
    else if (op == OpConstructBool)
        target = BasicBool;
    else if (op == OpConstructFloat)
        target = BasicFloat;
    if (source == target)
        return node;

    if (AST_ConstantNode* constant = node->toConstant())
        return promoteConstant(context, target, constant);

    int32_t code = 0;
    switch (target) {
    case BasicBool:
        code = source == BasicInt ? OpConvIntToBool : source == BasicFloat ? OpConvFloatToBool : 0;
        break;
    case BasicFloat:
        code = source == BasicBool ? OpConvBoolToFloat : source == BasicInt ? OpConvIntToFloat : 0;
        break;
    case BasicInt:
        code = source == BasicFloat ? OpConvFloatToInt : source == BasicBool ? OpConvBoolToInt : 0;
        break;
    default:
        internalError(context, "Bad promotion type", node->location);
        return nullptr;
    }
    if (code == 0) {
        internalError(context, "Bad promotion node", node->location);
        return nullptr;
    }
    TShaderType converted;
    converted.word = TypeWord::make(target, QualTemporary, node->type.word.size(), node->type.word.columns(),
                                    node->type.word.isMatrix(), node->type.word.isArray());
    converted.arraySize = node->type.arraySize;
    return new (*context.pool) AST_UnaryNode(code, node, node->location, converted);
}

AST_TypedNode* TreeBuilder::addBinaryMath(ParseContext& context, int32_t op, AST_TypedNode* left, AST_TypedNode* right,
                                          const SourceLoc& loc)
{
    if (left == nullptr || right == nullptr)
        return nullptr;
    const uint32_t lb = left->basicType(), rb = right->basicType();

    if (op >= OpAdd && op <= OpMod) {
        if (lb == BasicStruct || rb == BasicStruct || lb == BasicDouble || rb == BasicDouble)
            return nullptr;
        // Bool arithmetic is not part of the language.
        if (lb == BasicBool && rb == BasicBool)
            return nullptr;
        const int32_t constructor = (lb == BasicFloat || rb == BasicFloat) ? OpConstructFloat : OpConstructInt;
        left = convertTo(context, constructor, left);
        right = convertTo(context, constructor, right);
        if (left == nullptr || right == nullptr)
            return nullptr;
    } else if (op >= OpLess && op <= OpGreaterEqual) {
        if (left->type.word.isArray() || left->type.word.isMatrix() || lb == BasicStruct)
            return nullptr;
    } else if (op >= OpLogicalOr && op <= OpLogicalAnd) {
        for (AST_TypedNode** operand : {&left, &right}) {
            const TypeWord word = (*operand)->type.word;
            if (!isScalarType(word))
                return nullptr;
            const uint32_t basic = word.basicType();
            if (basic == BasicFloat || basic == BasicDouble || basic == BasicInt)
                *operand = convertTo(context, OpConstructBool, *operand);
            else if (basic != BasicBool)
                return nullptr;
            if (*operand == nullptr)
                return nullptr;
        }
    }

    if (left->basicType() == BasicStruct && right->basicType() == BasicStruct) {
        if (!sameTypeIgnoringQualifier(left->type, right->type))
            return nullptr;
    } else if (left->basicType() != right->basicType()) {
        AST_TypedNode* convertedLeft = nullptr;
        AST_TypedNode* convertedRight = nullptr;
        if (rankOf(right->basicType()) > rankOf(left->basicType())) {
            convertedLeft = addConversion(context, op, right->type, left);
            if (convertedLeft == nullptr)
                convertedRight = addConversion(context, op, left->type, right);
        } else {
            convertedRight = addConversion(context, op, left->type, right);
            if (convertedRight == nullptr)
                convertedLeft = addConversion(context, op, right->type, left);
        }
        if (convertedLeft == nullptr && convertedRight == nullptr)
            return nullptr;
        if (convertedLeft != nullptr)
            left = convertedLeft;
        if (convertedRight != nullptr)
            right = convertedRight;
    }

    auto* node = new (*context.pool) AST_BinaryNode(op, left, right, pick(loc, right));
    if (!node->resolveType(context))
        return nullptr;

    AST_ConstantNode* leftConstant = typedOf(node->left) != nullptr ? node->left->toConstant() : nullptr;
    AST_ConstantNode* rightConstant = typedOf(node->right) != nullptr ? node->right->toConstant() : nullptr;
    if (leftConstant != nullptr && rightConstant != nullptr) {
        if (AST_ConstantNode* folded = fold(context, op, leftConstant, rightConstant))
            return folded;
    }
    return node;
}

AST_TypedNode* TreeBuilder::addAssign(ParseContext& context, int32_t op, AST_TypedNode* left, AST_TypedNode* right,
                                      const SourceLoc& loc)
{
    if (left == nullptr || right == nullptr)
        return nullptr;
    AST_TypedNode* converted = addConversion(context, op, left->type, right);
    if (converted == nullptr)
        return nullptr;
    auto* node = new (*context.pool) AST_BinaryNode(op, left, converted, pick(loc, left));
    if (!node->resolveType(context))
        return nullptr;
    return node;
}

AST_BinaryNode* TreeBuilder::addIndex(ParseContext& context, int32_t op, AST_TypedNode* base, AST_TypedNode* index,
                                      const SourceLoc& loc)
{
    if (base == nullptr || index == nullptr)
        return nullptr;
    return new (*context.pool) AST_BinaryNode(op, base, index, pick(loc, index));
}

AST_TypedNode* TreeBuilder::addUnaryMath(ParseContext& context, int32_t op, AST_TypedNode* operand, const SourceLoc& loc)
{
    if (operand == nullptr) {
        internalError(context, "Bad type in AddUnaryMath", loc);
        return nullptr;
    }
    const TypeWord word = operand->type.word;
    if (op == OpNegative || op == OpLogicalNot || (op >= OpPostIncrement && op <= OpPreDecrement)) {
        if (word.basicType() == BasicStruct || word.isArray())
            return nullptr;
        if (op == OpLogicalNot) {
            operand = convertTo(context, OpConstructBool, operand);
            if (operand == nullptr)
                return nullptr;
        }
    }
    if (op == OpConstructInt || op == OpConstructBool || op == OpConstructFloat)
        return convertTo(context, op, operand);

    auto* node = new (*context.pool) AST_UnaryNode(op, operand, pick(loc, operand));
    if (!node->resolveType(context))
        return nullptr;

    AST_ConstantNode* constant = operand->toConstant();
    if (op == OpNegative && constant != nullptr &&
        (constant->basicType() == BasicFloat || constant->basicType() == BasicInt)) {
        auto* negated = new (*context.pool) AST_ConstantNode(*context.pool, constant->location, constant->type);
        negated->values.reserve(constant->values.size());
        for (const ConstantCell& cell : constant->values) {
            if (cell.kind == BasicInt) {
                negated->values.push_back(ConstantCell::ofInt(int32_t(0u - uint32_t(cell.i))));
            } else {
                uint32_t bits;
                std::memcpy(&bits, &cell.f, sizeof(bits));
                bits ^= 0x80000000u;
                float f;
                std::memcpy(&f, &bits, sizeof(f));
                negated->values.push_back(ConstantCell::ofFloat(f));
            }
        }
        constant->values.clear();
        return negated;
    }
    return node;
}

AST_AggregateNode* TreeBuilder::setAggregateOperator(ParseContext& context, AST_Node* node, int32_t op,
                                                     const SourceLoc& loc)
{
    PoolAllocator& pool = *context.pool;
    AST_AggregateNode* aggregate = node != nullptr ? node->toAggregate() : nullptr;
    if (aggregate == nullptr || aggregate->op != OpNull) {
        AST_AggregateNode* wrapper = new (pool) AST_AggregateNode(pool, OpNull, node != nullptr ? node->location : loc);
        if (node != nullptr)
            wrapper->children.push_back(node);
        aggregate = wrapper;
    }
    aggregate->op = op;
    if (hasLine(loc))
        aggregate->location = loc;
    return aggregate;
}

AST_AggregateNode* TreeBuilder::makeAggregate(ParseContext& context, AST_Node* node, const SourceLoc& loc)
{
    if (node == nullptr)
        return nullptr;
    PoolAllocator& pool = *context.pool;
    AST_TypedNode* typed = node->toTyped();
    auto* aggregate = new (pool) AST_AggregateNode(pool, OpNull, pick(loc, node), typed != nullptr ? typed->type : TShaderType());
    aggregate->children.push_back(node);
    return aggregate;
}

AST_AggregateNode* TreeBuilder::growAggregate(ParseContext& context, AST_Node* list, AST_Node* node, const SourceLoc& loc,
                                              int32_t op)
{
    if (list == nullptr && node == nullptr)
        return nullptr;
    PoolAllocator& pool = *context.pool;
    AST_AggregateNode* aggregate = list != nullptr ? list->toAggregate() : nullptr;
    if (aggregate == nullptr || aggregate->op != op) {
        aggregate = new (pool) AST_AggregateNode(pool, op, list != nullptr ? list->location : node->location);
        if (list != nullptr)
            aggregate->children.push_back(list);
    }
    if (node != nullptr)
        aggregate->children.push_back(node);
    if (hasLine(loc))
        aggregate->location = loc;
    return aggregate;
}

AST_Node* TreeBuilder::mergeAggregates(ParseContext& context, AST_Node* first, AST_Node* second)
{
    if (first == nullptr)
        return second;
    if (second == nullptr)
        return first;
    AST_AggregateNode* from = second->toAggregate();
    if (from == nullptr)
        return growAggregate(context, first, second, SourceLoc{nullptr, 0});
    AST_Node* merged = first;
    for (AST_Node* child : from->children)
        merged = growAggregate(context, merged, child, SourceLoc{nullptr, 0});
    return merged;
}

AST_DeclarationNode* TreeBuilder::addDeclaration(ParseContext& context, AST_SymbolNode* symbol,
                                                 AST_TypedNode* initializer, const SourceLoc& loc)
{
    if (symbol == nullptr)
        return nullptr;
    PoolAllocator& pool = *context.pool;
    if (initializer == nullptr)
        return new (pool) AST_DeclarationNode(symbol, pick(loc, symbol), symbol->type);
    AST_TypedNode* assignment = addAssign(context, OpAssign, symbol, initializer, loc);
    if (assignment == nullptr) {
        context.report(pick(loc, symbol), "Can't perform initialization", symbol->name->c_str(), "%s", "");
        context.markFailed();
        return nullptr;
    }
    return new (pool) AST_DeclarationNode(assignment, pick(loc, symbol), symbol->type);
}

AST_DeclarationNode* TreeBuilder::addDeclaration(ParseContext& context, const TVariable& variable,
                                                 AST_TypedNode* initializer, const SourceLoc& loc)
{
    return addDeclaration(context, addSymbol(context, variable, variable.getType().loc), initializer, loc);
}

AST_Node* TreeBuilder::addVariableDeclaration(ParseContext& context, AST_Node* list, const TVariable& variable,
                                              AST_TypedNode* initializer)
{
    return appendDeclaration(context, list, addDeclaration(context, variable, initializer, variable.getType().loc));
}

AST_Node* TreeBuilder::appendDeclaration(ParseContext& context, AST_Node* list, AST_Node* declaration)
{
    if (declaration == nullptr)
        return list;
    AST_AggregateNode* sequence = list != nullptr ? list->toAggregate() : nullptr;
    if (sequence == nullptr || sequence->op != OpSequence) {
        // A single declaration (or another node) becomes the first of the sequence.
        sequence = new (*context.pool) AST_AggregateNode(*context.pool, OpSequence, list != nullptr ? list->location : declaration->location);
        if (list != nullptr)
            sequence->children.push_back(list);
    }
    sequence->children.push_back(declaration);
    return sequence;
}

AST_SelectionNode* TreeBuilder::addIfSelection(ParseContext& context, AST_TypedNode* condition, AST_Node* trueNode,
                                               AST_Node* falseNode, const SourceLoc& loc)
{
    condition = convertTo(context, OpConstructBool, condition);
    if (condition == nullptr)
        return nullptr;
    return new (*context.pool) AST_SelectionNode(condition, trueNode, falseNode, pick(loc, condition));
}

AST_SelectionNode* TreeBuilder::addConditional(ParseContext& context, AST_TypedNode* condition, AST_TypedNode* trueNode,
                                               AST_TypedNode* falseNode, const SourceLoc& loc)
{
    condition = convertTo(context, OpConstructBool, condition);
    if (condition == nullptr || trueNode == nullptr || falseNode == nullptr)
        return nullptr;
    const uint32_t tb = trueNode->basicType(), fb = falseNode->basicType();
    const bool trueFirst = (tb == BasicInt && fb == BasicFloat) || (tb == BasicBool && (fb == BasicFloat || fb == BasicInt));
    if (trueFirst) {
        if (AST_TypedNode* converted = addConversion(context, OpConditional, falseNode->type, trueNode))
            trueNode = converted;
        else if (AST_TypedNode* other = addConversion(context, OpConditional, trueNode->type, falseNode))
            falseNode = other;
        else
            return nullptr;
    } else {
        if (AST_TypedNode* converted = addConversion(context, OpConditional, trueNode->type, falseNode))
            falseNode = converted;
        else if (AST_TypedNode* other = addConversion(context, OpConditional, falseNode->type, trueNode))
            trueNode = other;
        else
            return nullptr;
    }
    auto* node = new (*context.pool) AST_SelectionNode(condition, trueNode, falseNode, pick(loc, condition), trueNode->type);
    if (!node->resolveVectorCondition(context))
        return nullptr;
    return node;
}

AST_TypedNode* TreeBuilder::addComma(ParseContext& context, AST_TypedNode* left, AST_TypedNode* right, const SourceLoc& loc)
{
    if (left == nullptr || right == nullptr)
        return nullptr;
    if (left->qualifier() == QualConst && right->qualifier() == QualConst)
        return right;
    AST_AggregateNode* comma = growAggregate(context, left, right, loc, OpComma);
    comma->type = right->type;
    comma->type.word.setQualifier(QualTemporary);
    return comma;
}

AST_ConstantNode* TreeBuilder::addConstant(ParseContext& context, const TShaderType& type, const SourceLoc& loc)
{
    PoolAllocator& pool = *context.pool;
    auto* node = new (pool) AST_ConstantNode(pool, loc, type);
    const int64_t count = constantComponentCount(node->type);
    if (count > MaxConstantComponents) {
        internalError(context, "Constant too large", loc);
        return nullptr;
    }
    node->values.reserve(size_t(count));
    if (type.word.basicType() == BasicStruct)
        appendComponentKinds(node->type, node->values, count);
    while (int64_t(node->values.size()) < count)
        node->values.push_back(ConstantCell{type.word.basicType(), {0}});
    return node;
}

AST_ConstantNode* TreeBuilder::addScalarConstant(ParseContext& context, const ConstantCell& value, const SourceLoc& loc)
{
    AST_ConstantNode* node = addConstant(context, basicScalar(value.kind, QualConst), loc);
    node->values[0] = value;
    return node;
}

AST_TypedNode* TreeBuilder::addSwizzle(ParseContext& context, const ComponentSelection& selection, AST_TypedNode* vector,
                                       const SourceLoc& nodeLoc, const SourceLoc& selectionLoc)
{
    if (vector == nullptr || selection.count < 1 || selection.count > 4)
        return nullptr;
    const uint32_t basic = vector->basicType();
    AST_ConstantNode* constant = vector->toConstant();
    if (constant != nullptr && vector->qualifier() == QualConst) {
        TShaderType type;
        type.word = TypeWord::make(basic, QualConst, uint32_t(selection.count));
        auto* picked = new (*context.pool) AST_ConstantNode(*context.pool, selectionLoc, type);
        for (int32_t i = 0; i < selection.count; ++i) {
            const int32_t offset = selection.offsets[i];
            if (offset < 0 || size_t(offset) >= constant->values.size())
                return nullptr;
            picked->values.push_back(constant->values[size_t(offset)]);
        }
        return picked;
    }
    const uint32_t qualifier = vector->qualifier() == QualConst ? QualConst : QualTemporary;
    if (selection.count == 1) {
        AST_ConstantNode* index = addScalarConstant(context, ConstantCell::ofInt(selection.offsets[0]), selectionLoc);
        TShaderType type;
        type.word = TypeWord::make(basic, qualifier);
        return new (*context.pool) AST_BinaryNode(OpIndexDirect, vector, index, pick(nodeLoc, vector), type);
    }
    TShaderType type;
    type.word = TypeWord::make(basic, qualifier, uint32_t(selection.count));
    return new (*context.pool) AST_BinaryNode(OpVectorSwizzle, vector, makeSwizzleOffsets(context, selection, selectionLoc),
                                              pick(nodeLoc, vector), type);
}

AST_AggregateNode* TreeBuilder::makeSwizzleOffsets(ParseContext& context, const ComponentSelection& selection,
                                                   const SourceLoc& loc)
{
    auto* list = new (*context.pool) AST_AggregateNode(*context.pool, OpSequence, loc);
    for (int32_t i = 0; i < selection.count && i < 4; ++i)
        list->children.push_back(addScalarConstant(context, ConstantCell::ofInt(selection.offsets[i]), loc));
    return list;
}

AST_Loop* TreeBuilder::addLoop(ParseContext& context, int32_t kind, AST_TypedNode* condition, AST_Node* increment,
                               AST_Node* body, const SourceLoc& loc)
{
    if (condition != nullptr) {
        condition = convertTo(context, OpConstructBool, condition);
        if (condition == nullptr)
            return nullptr;
    }
    return new (*context.pool) AST_Loop(kind, condition, increment, body, loc);
}

AST_Branch* TreeBuilder::addBranch(ParseContext& context, int32_t flowOp, const SourceLoc& loc)
{
    return new (*context.pool) AST_Branch(flowOp, nullptr, loc);
}

AST_Branch* TreeBuilder::addBranch(ParseContext& context, int32_t flowOp, AST_TypedNode* expression, const SourceLoc& loc)
{
    return new (*context.pool) AST_Branch(flowOp, expression, pick(loc, expression));
}

int32_t TreeBuilder::constructorOperator(const TShaderType& type, bool structures)
{
    const TypeWord word = type.word;
    const uint32_t size = word.size();
    if (word.isMatrix()) {
        const uint32_t columns = word.columns();
        if (word.basicType() != BasicFloat || size < 2 || size > 4 || columns < 2 || columns > 4)
            return 0;
        return int32_t(OpConstructMatrix2x2 + 3 * (size - 2) + (columns - 2));
    }
    if (word.basicType() == BasicStruct)
        return structures ? OpConstructStruct : 0;
    if (size < 1 || size > 4)
        return 0;
    switch (word.basicType()) {
    case BasicFloat: return size == 1 ? OpConstructFloat : int32_t(size + 52);
    case BasicInt: return size == 1 ? OpConstructInt : int32_t(size + 58);
    case BasicBool: return size == 1 ? OpConstructBool : int32_t(size + 55);
    default: return 0;
    }
}

int32_t TreeBuilder::matrixConstructorOperator(ParseContext& context, const TShaderType& shape, const SourceLoc& loc)
{
    const int32_t rows = int32_t(shape.word.size()), columns = int32_t(shape.word.columns());
    if (rows < 2 || rows > 4 || columns < 2 || columns > 4) {
        if (context.errorCount == 0)
            context.report(loc, " unsupported matrix constructor requested", "", "(%ix%i)", rows, columns);
        return 0;
    }
    return OpConstructMatrix2x2 + 3 * (rows - 2) + (columns - 2);
}
