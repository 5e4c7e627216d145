/* The shading language's grammar. Rules appear in their fixed order: later actions and
   the rest of the compiler refer to them by bison's own rule numbers. */

%code requires {
#include "base/shader/frontend/ParserValue.h"
class ParseContext;
}

%code {
#include "base/shader/frontend/ASTNode.h"
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/ShaderSyntax.h"
#include "base/shader/frontend/TreeBuilder.h"

#include <cstring>

static void bxParsererror(void* scanner, ParseContext* context, const char* message);

namespace
{
constexpr SourceLoc NoLoc{nullptr, 0};

AST_TypedNode* typed(AST_Node* node) { return node != nullptr ? node->toTyped() : nullptr; }
const char* text(const PoolString* s) { return s != nullptr ? s->c_str() : ""; }

TShaderType typeOf(const DeclaredType& d)
{
    TShaderType type;
    type.word = d.word;
    type.arraySize = d.arraySize;
    type.loc = d.loc;
    type.members = d.members;
    type.typeName = d.typeName;
    return type;
}

DeclaredType declaredOf(const TShaderType& type)
{
    DeclaredType d;
    d.word = type.word;
    d.arraySize = type.arraySize;
    d.loc = type.loc;
    d.members = type.members;
    d.typeName = type.typeName;
    return d;
}

// A keyword type; the qualifier is Global at the program's global level.
DeclaredType keywordType(ParseContext* context, const SourceLoc& loc, uint32_t basic, uint32_t size = 1,
                         uint32_t columns = 1, bool matrix = false)
{
    DeclaredType d;
    d.word = TypeWord::make(basic, context->symbolTable.atGlobalLevel() ? QualGlobal : QualTemporary, size, columns,
                            matrix);
    d.arraySize = 0;
    d.loc = loc;
    d.members = nullptr;
    d.typeName = nullptr;
    return d;
}

// A call's function by name: no operator and a void result until the call is resolved.
TFunction* namedFunction(ParseContext* context, PoolString* name, const SourceLoc& loc)
{
    if (context->rejectReservedName(loc, text(name)))
        context->markFailed();
    auto* function = new (*context->pool) TFunction(name, TShaderType(), OpNull, *context->pool);
    function->declarationLoc = loc;
    function->definitionLoc = loc;
    return function;
}

TShaderType floatScalar()
{
    TShaderType type;
    type.word = TypeWord::make(BasicFloat, QualTemporary);
    return type;
}

AST_TypedNode* floatZero(ParseContext* context, const SourceLoc& loc)
{
    return TreeBuilder::addScalarConstant(*context, ConstantCell::ofFloat(0.0f), loc);
}

TVariable* findVariable(ParseContext* context, const PoolString* name)
{
    TSymbol* symbol = name != nullptr ? context->symbolTable.find(*name) : nullptr;
    return symbol != nullptr && symbol->isVariable() ? static_cast<TVariable*>(symbol) : nullptr;
}

AST_Node* declarationFor(ParseContext* context, const PoolString* name, const SourceLoc& loc)
{
    TVariable* variable = findVariable(context, name);
    return variable != nullptr ? TreeBuilder::addDeclaration(*context, *variable, nullptr, loc) : nullptr;
}

AST_TypedNode* binary(ParseContext* context, int32_t op, AST_Node* left, AST_Node* right, const SourceLoc& loc,
                      const char* opText, bool placeholder)
{
    return context->buildBinary(op, typed(left), typed(right), loc, opText, placeholder);
}

AST_TypedNode* unary(ParseContext* context, int32_t op, AST_TypedNode* operand, const SourceLoc& loc, const char* opText)
{
    AST_TypedNode* node = TreeBuilder::addUnaryMath(*context, op, operand, loc);
    if (node != nullptr)
        return node;
    context->reportUnaryOperand(loc, opText, operand->type);
    context->markFailed();
    return operand;
}

AST_TypedNode* incrementOrDecrement(ParseContext* context, int32_t op, AST_TypedNode* operand, const SourceLoc& loc,
                                    const char* opText)
{
    if (context->checkAssignable(loc, opText, operand))
        context->markFailed();
    return unary(context, op, operand, loc, opText);
}

// The element type of an index expression on the base.
TShaderType indexedType(const TShaderType& base)
{
    const TypeWord w = base.word;
    const uint32_t qualifier = w.qualifier() == QualConst ? QualConst : QualTemporary;
    TShaderType type;
    if (w.isArray()) {
        type = base;
        type.word.setArray(false);
        type.arraySize = 0;
        type.maxArraySize = 0;
        type.nextSharingSize = nullptr;
        type.mangled = nullptr;
    } else if (w.isMatrix()) {
        type.word = TypeWord::make(w.basicType(), qualifier, w.columns());
    } else {
        type.word = TypeWord::make(w.basicType(), qualifier);
    }
    type.word.setQualifier(qualifier);
    return type;
}

AST_Node* indexExpression(ParseContext* context, AST_TypedNode* base, AST_TypedNode* index, const SourceLoc& loc)
{
    const TypeWord w = base->type.word;
    if (!w.isArray() && !w.isMatrix() && !w.isVector()) {
        AST_SymbolNode* symbol = base->toSymbol();
        context->report(loc, " left of '[' is not of type array, matrix, or vector ",
                        symbol != nullptr ? text(symbol->name) : "expression", "%s", "");
        context->markFailed();
    }
    AST_TypedNode* result = nullptr;
    AST_ConstantNode* constant = index->toConstant();
    if (index->qualifier() == QualConst && constant != nullptr && !constant->values.empty()) {
        const int32_t value = constant->values[0].i;
        if ((w.isVector() || w.isMatrix()) && !w.isArray() && (value < 0 || uint32_t(value) >= w.size())) {
            context->report(loc, "", "[", "field selection out of range '%d'", value);
            context->markFailed();
            result = base;
        } else if (w.isArray() && base->type.arraySize > 0 && (value < 0 || value >= base->type.arraySize)) {
            context->report(loc, "", "[", "array index out of range '%d'", value);
            context->markFailed();
            result = base;
        } else if (w.isArray() && base->type.arraySize == 0) {
            if (AST_SymbolNode* symbol = base->toSymbol())
                context->resolveIdentifier(symbol, symbol->type, value, true, loc);
        }
        if (result == nullptr)
            result = TreeBuilder::addIndex(*context, OpIndexDirect, base, index, loc);
    } else {
        if (w.isArray() && base->type.arraySize == 0) {
            context->report(loc, "", "[", "%s", "array must be redeclared with a size before being indexed with a variable");
            context->markFailed();
        }
        result = TreeBuilder::addIndex(*context, OpIndexIndirect, base, index, loc);
    }
    if (result == nullptr)
        return floatZero(context, loc);
    result->type = indexedType(base->type);
    return result;
}

AST_Node* fieldSelection(ParseContext* context, AST_TypedNode* base, PoolString* field, const SourceLoc& loc,
                         const SourceLoc& fieldLoc)
{
    const TypeWord w = base->type.word;
    if (w.isArray()) {
        context->report(loc, "cannot apply dot operator to an array", ".", "%s", "");
        context->markFailed();
    }
    int32_t offsets[4] = {0, 0, 0, 0};
    int32_t count = 0;
    if (w.isMatrix() && !w.isArray()) {
        if (!context->readMatrixSwizzle(text(field), int32_t(w.columns()), int32_t(w.size()), loc, offsets, count)) {
            count = 1;
            offsets[0] = 0;
            context->markFailed();
        }
        const ComponentSelection selection{{offsets[0], offsets[1], offsets[2], offsets[3]}, count};
        AST_TypedNode* node = TreeBuilder::addIndex(*context, OpMatrixSwizzle, base,
                                                    TreeBuilder::makeSwizzleOffsets(*context, selection, fieldLoc), loc);
        node->type = TShaderType();
        node->type.word = TypeWord::make(w.basicType(), QualTemporary, uint32_t(count));
        return node;
    }
    if (w.basicType() == BasicStruct && !w.isArray()) {
        if (base->type.members == nullptr) {
            context->report(loc, "structure has no fields", "Internal Error", "%s", "");
            context->markFailed();
            return base;
        }
        const TTypeList& members = *base->type.members;
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i].name == nullptr || *members[i].name != *field)
                continue;
            AST_TypedNode* index = TreeBuilder::addScalarConstant(*context, ConstantCell::ofInt(int32_t(i)), fieldLoc);
            AST_TypedNode* node = TreeBuilder::addIndex(*context, OpStructMember, base, index, loc);
            node->type = members[i].type;
            return node;
        }
        context->report(loc, " no such field in structure", text(field), "%s", "");
        context->markFailed();
        return base;
    }
    if (!w.isMatrix() && !w.isArray() && w.size() <= 1) {
        if (!context->readVectorSwizzle(text(field), 1, loc, offsets, count) || count == 0) {
            context->markFailed();
            return base;
        }
        TShaderType vector;
        vector.word = TypeWord::make(w.basicType(), w.qualifier() == QualConst ? QualConst : QualTemporary,
                                     uint32_t(count));
        AST_TypedNode* built = context->convertConstructorArgument(base, vector, context->constructorCodeFor(vector), loc,
                                                                   false);
        return built != nullptr ? built : base;
    }
    if (w.isVector() && !w.isArray()) {
        if (!context->readVectorSwizzle(text(field), int32_t(w.size()), loc, offsets, count) || count == 0) {
            count = 1;
            offsets[0] = 0;
            context->markFailed();
        }
        const ComponentSelection selection{{offsets[0], offsets[1], offsets[2], offsets[3]}, count};
        AST_TypedNode* node = TreeBuilder::addSwizzle(*context, selection, base, loc, fieldLoc);
        return node != nullptr ? node : base;
    }
    context->report(loc, " field selection requires structure, vector, or matrix on left hand side", text(field), "%s", "");
    context->markFailed();
    return base;
}

// Each argument passed to an out or inout parameter must be assignable.
void checkOutArguments(ParseContext* context, const TFunction& callee, AST_Node* arguments, const SourceLoc& loc)
{
    AST_AggregateNode* list = arguments != nullptr ? arguments->toAggregate() : nullptr;
    for (size_t i = 0; i < callee.getParameterCount(); ++i) {
        const uint32_t q = callee.getParameter(i).type->word.qualifier();
        if (q != QualOut && q != QualInOut)
            continue;
        AST_Node* argument = list != nullptr ? (i < list->children.size() ? list->children[i] : nullptr) : (i == 0 ? arguments : nullptr);
        AST_TypedNode* typedArgument = typed(argument);
        if (typedArgument != nullptr && context->checkAssignable(loc, "assign", typedArgument)) {
            context->report(loc, "Constant value cannot be passed for 'out' or 'inout' parameters.", "Error", "%s", "");
            context->markFailed();
        }
    }
}

AST_Node* functionCall(ParseContext* context, TFunction* call, AST_Node* arguments, const SourceLoc& loc)
{
    const int32_t op = call->getOperator();
    if (op == OpLength) {
        AST_TypedNode* array = typed(arguments);
        if (array == nullptr)
            return floatZero(context, loc);
        if (array->type.arraySize == 0) {
            context->report(loc, "", text(&call->getName()), "%s", "array must be declared with a size before using this method");
            context->markFailed();
        }
        AST_ConstantNode* length = TreeBuilder::addScalarConstant(*context, ConstantCell::ofInt(array->type.arraySize), loc);
        return length;
    }
    if (op != OpNull) {
        TShaderType constructed;
        AST_TypedNode* node = nullptr;
        if (!context->checkConstructorArguments(loc, arguments, *call, op, constructed))
            node = context->buildConstructor(arguments, constructed, op, loc);
        if (node == nullptr) {
            context->markFailed();
            return TreeBuilder::setAggregateOperator(*context, nullptr, op, loc);
        }
        return node;
    }
    bool builtin = false;
    TFunction* found = context->resolveCall(loc, *call, builtin);
    AST_AggregateNode* node = nullptr;
    if (found != nullptr) {
        AST_Node* converted = arguments;
        if (found->getMangledName() != call->getMangledName()) {
            converted = context->convertCallArguments(arguments, *found);
            if (converted == nullptr)
                context->report(loc, " unable to suitably promote arguments to function", text(&found->getName()), "%s", "");
        }
        if (converted != nullptr || found->getParameterCount() == 0) {
            if (builtin && found->getOperator() != OpNull) {
                node = TreeBuilder::setAggregateOperator(*context, converted, found->getOperator(), loc);
            } else {
                context->recordCall(loc, *found);
                node = TreeBuilder::setAggregateOperator(*context, converted, OpFunctionCall, loc);
                node->name = copyPoolString(*context->pool, &found->getMangledName());
                node->secondName = copyPoolString(*context->pool, &found->getName());
                checkOutArguments(context, *found, converted, loc);
            }
            node->type = found->getReturnType();
        }
    }
    if (node == nullptr) {
        context->markFailed();
        return floatZero(context, loc);
    }
    return node;
}

AST_Node* returnValue(ParseContext* context, AST_TypedNode* value, const SourceLoc& loc)
{
    const TShaderType* expected = context->currentFunctionType;
    if (expected == nullptr || expected->word.basicType() == BasicVoid) {
        context->report(loc, "void function cannot return a value", "return", "%s", "");
        context->markFailed();
    } else if (!sameTypeIgnoringQualifier(value->type, *expected)) {
        const int32_t code = context->constructorCodeFor(*expected);
        AST_TypedNode* converted =
            code != 0 ? context->convertConstructorArgument(value, *expected, code, loc, false) : nullptr;
        if (converted == nullptr) {
            context->report(loc, "function return is not matching type:", "return", "%s", "");
            context->markFailed();
        } else {
            value = converted;
        }
    }
    context->functionReturnsValue = true;
    return TreeBuilder::addBranch(*context, OpReturn, value, loc);
}

// Opens a function body: the prototype's function takes the table entry, a level holds
// its parameters, whose symbol nodes come back as a "<params>" aggregate.
AST_Node* startFunctionBody(ParseContext* context, TFunction* function, const SourceLoc& loc)
{
    SymbolTable& table = context->symbolTable;
    const PoolString& key = function->getMangledName();
    TSymbol* previous = table.find(key);
    if (previous != nullptr && previous != function) {
        const bool hadBody = previous->isFunction() && static_cast<TFunction*>(previous)->isDefined();
        if (TSymbol* removed = table.innermost().remove(key))
            delete removed;
        table.insert(function);
        if (hadBody) {
            context->report(loc, "function already has a body", text(&function->getName()), "%s", "");
            context->markFailed();
        }
    } else if (previous == nullptr) {
        table.insert(function);
    }
    function->setDefined(true);
    table.push();
    context->currentFunctionType = &function->getReturnType();
    context->currentFunction = function;
    context->functionReturnsValue = false;
    context->loopNestingLevel = 0;

    AST_Node* parameters = nullptr;
    PoolAllocator& pool = *context->pool;
    for (size_t i = 0; i < function->getParameterCount(); ++i) {
        const TParameter& parameter = function->getParameter(i);
        AST_SymbolNode* node = nullptr;
        if (parameter.name != nullptr) {
            auto* variable = new (pool) TVariable(parameter.name, *parameter.type);
            variable->setSemantic(parameter.semantic);
            if (table.insert(variable)) {
                node = TreeBuilder::addSymbol(*context, *variable, loc);
            } else {
                context->report(loc, "redefinition", text(parameter.name), "%s", "");
                context->markFailed();
                delete variable;
            }
        }
        if (node == nullptr) {
            node = TreeBuilder::addSymbol(*context, 0, parameter.name != nullptr ? *parameter.name : *newPoolString(pool, ""),
                                          *parameter.type, loc);
            node->annotation = parameter.semantic;
        }
        parameters = TreeBuilder::growAggregate(*context, parameters, node, NoLoc);
    }
    return TreeBuilder::setAggregateOperator(*context, parameters, OpParameters, loc);
}

AST_Node* finishFunction(ParseContext* context, TFunction* function, AST_Node* parameters, AST_Node* body,
                         const SourceLoc& loc)
{
    if (function->getReturnType().word.basicType() != BasicVoid && !context->functionReturnsValue) {
        context->report(loc, "function does not return a value:", "", "%s", text(&function->getName()));
        context->markFailed();
    }
    context->symbolTable.pop();
    // The "<params>" aggregate has an operator, so growing wraps it: children are the
    // parameters and the body.
    AST_AggregateNode* definition = TreeBuilder::growAggregate(*context, parameters, body, NoLoc, OpNull);
    definition->op = OpFunction;
    definition->location = loc;
    definition->name = copyPoolString(*context->pool, &function->getMangledName());
    definition->secondName = copyPoolString(*context->pool, &function->getName());
    definition->thirdName = copyPoolString(*context->pool, function->getSemantic());
    definition->type = function->getReturnType();
    function->setDefinition(definition);
    context->currentFunctionType = nullptr;
    context->currentFunction = nullptr;
    return definition;
}

// A prototype: compared with an earlier declaration of the same signature, then filed.
TFunction* declarePrototype(ParseContext* context, TFunction* function, const SourceLoc& loc)
{
    TSymbol* previous = context->symbolTable.find(function->getMangledName());
    if (previous != nullptr && previous->isFunction()) {
        auto* earlier = static_cast<TFunction*>(previous);
        if (!sameTypeIgnoringQualifier(earlier->getReturnType(), function->getReturnType())) {
            context->report(loc, "overloaded functions must have the same return type",
                            basicTypeName(function->getReturnType().word.basicType()), "%s", "");
            context->markFailed();
        }
        for (size_t i = 0; i < function->getParameterCount() && i < earlier->getParameterCount(); ++i) {
            const uint32_t q = function->getParameter(i).type->word.qualifier();
            if (q != earlier->getParameter(i).type->word.qualifier()) {
                context->report(loc, "overloaded functions must have the same parameter qualifiers", qualifierName(q),
                                "%s", "");
                context->markFailed();
            }
        }
        function->definitionLoc = earlier->definitionLoc;
    }
    context->symbolTable.insert(function);
    return function;
}

TParameter parameterOf(ParseContext* context, const DeclaredType& declared, PoolString* name, PoolString* semantic,
                       const SourceLoc& loc)
{
    TShaderType type = typeOf(declared);
    if (name != nullptr) {
        if (context->rejectVoid(loc, name->c_str(), type))
            context->markFailed();
        if (context->rejectReservedName(loc, name->c_str()))
            context->markFailed();
    }
    return TParameter{name, semantic, new (*context->pool) TShaderType(type)};
}

TParameter arrayParameterOf(ParseContext* context, const DeclaredType& declared, PoolString* name, AST_Node* size,
                            PoolString* semantic, const SourceLoc& loc)
{
    TShaderType type = typeOf(declared);
    if (context->rejectArrayOfArray(loc, type))
        context->markFailed();
    if (context->rejectReservedName(loc, name->c_str()))
        context->markFailed();
    int32_t length = 0;
    if (context->readArraySize(loc, typed(size), length))
        context->markFailed();
    type.word.setArray(true);
    type.arraySize = length;
    return TParameter{name, semantic, new (*context->pool) TShaderType(type)};
}

void qualifyParameter(ParseContext* context, uint32_t declared, uint32_t direction, TParameter& parameter,
                      const SourceLoc& loc, bool checkSampler)
{
    if (checkSampler && context->rejectSamplerOutput(loc, direction, *parameter.type))
        context->markFailed();
    if (context->applyParameterQualifier(loc, declared, direction, *parameter.type))
        context->markFailed();
}

// Declarators without initializer: plain, unsized array (size null) or sized array.
TVariable* declareOne(ParseContext* context, TShaderType type, PoolString* name, PoolString* semantic, bool array,
                      AST_Node* size, const SourceLoc& loc)
{
    if (context->rejectStructAttribute(loc, type))
        context->markFailed();
    if (context->rejectUninitializedConst(loc, name->c_str(), type))
        context->markFailed();
    if (!array) {
        if (context->declareVariable(loc, name->c_str(), semantic, type))
            context->markFailed();
        return findVariable(context, name);
    }
    if (context->rejectArrayOfArray(loc, type) || context->rejectAttributeArray(loc, type)) {
        context->markFailed();
        return nullptr;
    }
    int32_t length = 0;
    if (size != nullptr && context->readArraySize(loc, typed(size), length))
        context->markFailed();
    type.word.setArray(true);
    type.arraySize = length;
    TVariable* variable = nullptr;
    if (context->declareArrayVariable(loc, name->c_str(), semantic, type, variable))
        context->markFailed();
    return variable != nullptr ? variable : findVariable(context, name);
}

struct Initialized
{
    bool ok;
    AST_Node* declaration; // null when no symbol node came back (a const with a value)
    TVariable* variable;
    AST_TypedNode* initializer;
};

// Declarators with an initializer.
Initialized declareInitialized(ParseContext* context, TShaderType type, PoolString* name, PoolString* semantic,
                               bool array, AST_Node* size, AST_Node* initializer, const SourceLoc& loc)
{
    AST_TypedNode* init = typed(initializer);
    if (init == nullptr)
        return {false, nullptr, nullptr, nullptr};
    TVariable* existing = nullptr;
    if (context->rejectStructAttribute(loc, type))
        context->markFailed();
    if (array) {
        if (context->rejectArrayOfArray(loc, type) || context->rejectAttributeArray(loc, type)) {
            context->markFailed();
            return {false, nullptr, nullptr, nullptr};
        }
        int32_t length = init->type.word.isArray() ? init->type.arraySize : 0;
        if (size != nullptr && context->readArraySize(loc, typed(size), length))
            context->markFailed();
        type.word.setArray(true);
        type.arraySize = length;
        if (context->declareArrayVariable(loc, name->c_str(), semantic, type, existing) || existing == nullptr) {
            context->markFailed();
            return {false, nullptr, nullptr, nullptr};
        }
    } else if (type.word.basicType() >= BasicSampler1D && type.word.basicType() <= BasicISamplerBuffer) {
        // A sampler's initializer is dropped.
        if (context->rejectUninitializedConst(loc, name->c_str(), type))
            context->markFailed();
        if (context->declareVariable(loc, name->c_str(), semantic, type))
            context->markFailed();
        TVariable* variable = findVariable(context, name);
        return {true, declarationFor(context, name, loc), variable, nullptr};
    }
    AST_SymbolNode* symbol = nullptr;
    if (context->declareInitializedVariable(loc, name->c_str(), semantic, type, init, symbol, existing)) {
        context->markFailed();
        return {false, nullptr, nullptr, nullptr};
    }
    TVariable* variable = existing != nullptr ? existing : findVariable(context, name);
    if (symbol == nullptr)
        return {true, nullptr, nullptr, init};
    AST_Node* declaration = TreeBuilder::addDeclaration(*context, symbol, init, loc);
    if (declaration == nullptr)
        return {false, nullptr, nullptr, nullptr};
    return {true, declaration, variable, init};
}

TShaderType listType(const DeclaredType& declared)
{
    TShaderType type = typeOf(declared);
    type.word.setArray(false);
    type.arraySize = 0;
    return type;
}

AST_Node* appendDeclarator(ParseContext* context, AST_Node* list, TVariable* variable, AST_TypedNode* initializer)
{
    if (variable == nullptr)
        return list;
    return TreeBuilder::addVariableDeclaration(*context, list, *variable, initializer);
}

AST_Node* appendInitialized(ParseContext* context, AST_Node* list, const Initialized& result)
{
    if (!result.ok)
        return nullptr;
    return TreeBuilder::appendDeclaration(*context, list, result.declaration);
}
} // namespace
}

%define api.prefix {bxParser}
%define api.pure full
%define api.value.type {ParserValue}
%parse-param {void* scanner} {ParseContext* context}
%lex-param {void* scanner}

/* The one conflict is the dangling else, which binds to the nearest if. */
%expect 1
%expect-rr 0

%token CONST_QUAL STATIC_QUAL AUTOCLEAR_QUAL BOOL_TYPE FLOAT_TYPE INT_TYPE STRING_TYPE
%token FIXED_TYPE HALF_TYPE BREAK CONTINUE DO ELSE FOR IF DISCARD RETURN
%token BVEC2 BVEC3 BVEC4 IVEC2 IVEC3 IVEC4 VEC2 VEC3 VEC4 HVEC2 HVEC3 HVEC4 FVEC2 FVEC3 FVEC4
%token MATRIX2x2 MATRIX2x3 MATRIX2x4 MATRIX3x2 MATRIX3x3 MATRIX3x4 MATRIX4x2 MATRIX4x3 MATRIX4x4
%token HMATRIX2x2 HMATRIX2x3 HMATRIX2x4 HMATRIX3x2 HMATRIX3x3 HMATRIX3x4 HMATRIX4x2 HMATRIX4x3 HMATRIX4x4
%token FMATRIX2x2 FMATRIX2x3 FMATRIX2x4 FMATRIX3x2 FMATRIX3x3 FMATRIX3x4 FMATRIX4x2 FMATRIX4x3 FMATRIX4x4
%token IN_QUAL OUT_QUAL INOUT_QUAL UNIFORM STRUCT VOID_TYPE WHILE
%token SAMPLER1D SAMPLER2D SAMPLER2DHIGHP SAMPLER2DDEPTH SAMPLER3D SAMPLERCUBE SAMPLER2DSHADOW
%token SAMPLER2DMS SAMPLER2DARRAY SAMPLER2DMSHIGHP SAMPLER2DMSDEPTH
%token ISAMPLER1D ISAMPLER2D ISAMPLER3D ISAMPLERCUBE USAMPLER2D SAMPLERBUFFER ISAMPLERBUFFER REGISTER
%token IDENTIFIER TYPE_NAME FLOATCONSTANT INTCONSTANT BOOLCONSTANT STRINGCONSTANT FIELD_SELECTION
%token LEFT_OP RIGHT_OP INC_OP DEC_OP LE_OP GE_OP EQ_OP NE_OP AND_OP OR_OP XOR_OP
%token MUL_ASSIGN DIV_ASSIGN ADD_ASSIGN MOD_ASSIGN LEFT_ASSIGN RIGHT_ASSIGN AND_ASSIGN XOR_ASSIGN
%token OR_ASSIGN SUB_ASSIGN
%token LEFT_PAREN RIGHT_PAREN LEFT_BRACKET RIGHT_BRACKET LEFT_BRACE RIGHT_BRACE DOT
%token COMMA COLON EQUAL SEMICOLON BANG DASH TILDE PLUS STAR SLASH PERCENT
%token LEFT_ANGLE RIGHT_ANGLE VERTICAL_BAR CARET AMPERSAND QUESTION

%start translation_unit

%%

variable_identifier
    : IDENTIFIER {
        TSymbol* symbol = $1.symbol;
        const TVariable* variable = nullptr;
        if (symbol == nullptr) {
            context->report($1.loc, "undeclared identifier", text($1.string), "%s", "");
            context->markFailed();
            // Declared now, so that later uses are not reported again.
            auto* made = new (*context->pool) TVariable($1.string, floatScalar());
            context->symbolTable.insert(made);
            variable = made;
        } else if (!symbol->isVariable()) {
            context->report($1.loc, "variable expected", text($1.string), "%s", "");
            context->markFailed();
            variable = new (*context->pool) TVariable($1.string, floatScalar());
        } else {
            variable = static_cast<const TVariable*>(symbol);
        }
        AST_ConstantNode* value = variable->getConstantNode() != nullptr ? variable->getConstantNode()->toConstant() : nullptr;
        if (variable->getType().word.qualifier() == QualConst && value != nullptr) {
            AST_ConstantNode* copy = TreeBuilder::addConstant(*context, value->type, $1.loc);
            if (copy != nullptr && copy->values.size() == value->values.size())
                copy->values.assign(value->values.begin(), value->values.end());
            $$.node = copy;
        } else {
            $$.node = TreeBuilder::addSymbol(*context, *variable, $1.loc);
        }
    }
    ;

primary_expression
    : variable_identifier
    | INTCONSTANT { $$.node = TreeBuilder::addScalarConstant(*context, ConstantCell::ofInt($1.i), $1.loc); }
    | FLOATCONSTANT { $$.node = TreeBuilder::addScalarConstant(*context, ConstantCell::ofFloat($1.f), $1.loc); }
    | BOOLCONSTANT { $$.node = TreeBuilder::addScalarConstant(*context, ConstantCell::ofBool($1.b), $1.loc); }
    | LEFT_PAREN expression RIGHT_PAREN { $$ = $2; }
    ;

postfix_expression
    : primary_expression
    | postfix_expression LEFT_BRACKET int_expression RIGHT_BRACKET {
        if ($1.node == nullptr) {
            context->report($2.loc, " left of '[' is null ", "expression", "%s", "");
            YYABORT;
        }
        if (typed($1.node) == nullptr || typed($3.node) == nullptr)
            YYABORT;
        $$.node = indexExpression(context, typed($1.node), typed($3.node), $2.loc);
    }
    | function_call
    | postfix_expression DOT FIELD_SELECTION {
        if ($1.node == nullptr) {
            context->report($3.loc, "field selection on null object", ".", "%s", "");
            YYABORT;
        }
        if (typed($1.node) == nullptr)
            YYABORT;
        $$.node = fieldSelection(context, typed($1.node), $3.string, $3.loc, $3.loc);
    }
    | postfix_expression INC_OP {
        if (typed($1.node) == nullptr)
            YYABORT;
        $$.node = incrementOrDecrement(context, OpPostIncrement, typed($1.node), $2.loc, "++");
    }
    | postfix_expression DEC_OP {
        if (typed($1.node) == nullptr)
            YYABORT;
        $$.node = incrementOrDecrement(context, OpPostDecrement, typed($1.node), $2.loc, "--");
    }
    ;

int_expression
    : expression {
        AST_TypedNode* index = typed($1.node);
        if (index == nullptr)
            YYABORT;
        if (context->requireScalar($1.loc, index, "[]"))
            context->markFailed();
        TShaderType intType;
        intType.word = TypeWord::make(BasicInt, QualTemporary);
        AST_TypedNode* converted = context->convertConstructorArgument(index, intType, OpConstructInt, $1.loc, false);
        if (converted == nullptr) {
            context->report($1.loc, "cannot convert to index", "[]", "%s", "");
            context->markFailed();
        } else {
            $$.node = converted;
        }
    }
    ;

function_call
    : function_call_or_method { $$.node = functionCall(context, $1.function, $1.node, $1.loc); }
    ;

function_call_or_method
    : function_call_generic
    | postfix_expression DOT function_call_generic {
        AST_TypedNode* base = typed($1.node);
        if (base != nullptr && base->type.word.isArray() && $3.function->getName() == "length") {
            $$ = $3;
            $$.node = base;
            $$.function->setOperator(OpLength);
        } else {
            context->report($3.loc, "methods are not supported", "", "%s", "");
            context->markFailed();
            $$ = $3;
        }
    }
    ;

function_call_generic
    : function_call_header_with_parameters RIGHT_PAREN
    | function_call_header_no_parameters RIGHT_PAREN
    ;

function_call_header_no_parameters
    : function_call_header VOID_TYPE { $$.node = nullptr; }
    | function_call_header { $$.node = nullptr; }
    ;

function_call_header_with_parameters
    : function_call_header assign_expression {
        AST_TypedNode* argument = typed($2.node);
        if (argument == nullptr)
            YYABORT;
        $$.function->addParameter({nullptr, nullptr, new (*context->pool) TShaderType(argument->type)});
        $$.node = argument;
    }
    | function_call_header_with_parameters COMMA assign_expression {
        AST_TypedNode* argument = typed($3.node);
        if (argument == nullptr)
            YYABORT;
        $$.function->addParameter({nullptr, nullptr, new (*context->pool) TShaderType(argument->type)});
        $$.node = TreeBuilder::growAggregate(*context, $1.node, argument, NoLoc);
    }
    ;

function_call_header
    : function_identifier LEFT_PAREN
    ;

function_identifier
    : type_specifier {
        TShaderType type = typeOf($1.declType);
        type.word.setQualifier(QualTemporary);
        int32_t op = type.word.basicType() == BasicStruct ? int32_t(OpConstructStruct)
                                                          : TreeBuilder::constructorOperator(type, false);
        if (op == OpNull) {
            context->report($1.loc, "cannot construct this type", basicTypeName(type.word.basicType()), "%s", "");
            context->markFailed();
            type = floatScalar();
            op = OpConstructFloat;
        }
        $$.function = new (*context->pool) TFunction(newPoolString(*context->pool, ""), type, op, *context->pool);
    }
    | IDENTIFIER { $$.function = namedFunction(context, $1.string, $1.loc); }
    | FIELD_SELECTION { $$.function = namedFunction(context, $1.string, $1.loc); }
    ;

unary_expression
    : postfix_expression
    | INC_OP unary_expression {
        if (typed($2.node) == nullptr)
            YYABORT;
        $$.node = incrementOrDecrement(context, OpPreIncrement, typed($2.node), $1.loc, "++");
    }
    | DEC_OP unary_expression {
        if (typed($2.node) == nullptr)
            YYABORT;
        $$.node = incrementOrDecrement(context, OpPreDecrement, typed($2.node), $1.loc, "--");
    }
    | unary_operator unary_expression {
        AST_TypedNode* operand = typed($2.node);
        if (operand == nullptr)
            YYABORT;
        static const char* const Texts[] = {"", "", "", "", "", "", "-", "!", "~"};
        $$.node = $1.op == OpNull ? operand : unary(context, $1.op, operand, $1.loc, Texts[$1.op]);
    }
    | LEFT_PAREN type_specifier_nonarray RIGHT_PAREN unary_expression {
        AST_TypedNode* operand = typed($4.node);
        if (operand == nullptr)
            YYABORT;
        TShaderType type = typeOf($2.declType);
        type.word.setQualifier(QualTemporary);
        int32_t op = TreeBuilder::constructorOperator(type, true);
        if (op == OpNull) {
            context->report($2.loc, "cannot cast this type", basicTypeName(type.word.basicType()), "%s", "");
            context->markFailed();
            type = floatScalar();
            op = OpConstructFloat;
        }
        TFunction cast(newPoolString(*context->pool, ""), type, op, *context->pool);
        cast.addParameter({nullptr, nullptr, new (*context->pool) TShaderType(operand->type)});
        TShaderType constructed;
        AST_TypedNode* node = nullptr;
        if (!context->checkConstructorArguments($1.loc, operand, cast, op, constructed))
            node = context->buildConstructor(operand, constructed, op, $1.loc);
        if (node == nullptr) {
            context->markFailed();
            node = TreeBuilder::setAggregateOperator(*context, nullptr, op, $1.loc);
        }
        $$.node = node;
    }
    ;

unary_operator
    : PLUS { $$.op = OpNull; }
    | DASH { $$.op = OpNegative; }
    | BANG { $$.op = OpLogicalNot; }
    | TILDE { $$.op = OpBitwiseNot; }
    ;

mul_expression
    : unary_expression
    | mul_expression STAR unary_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpMul, $1.node, $3.node, $2.loc, "*", false); }
    | mul_expression SLASH unary_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpDiv, $1.node, $3.node, $2.loc, "/", false); }
    | mul_expression PERCENT unary_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpMod, $1.node, $3.node, $2.loc, "%", false); }
    ;

add_expression
    : mul_expression
    | add_expression PLUS mul_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpAdd, $1.node, $3.node, $2.loc, "+", false); }
    | add_expression DASH mul_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpSub, $1.node, $3.node, $2.loc, "-", false); }
    ;

shift_expression
    : add_expression
    | shift_expression LEFT_OP add_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpLeftShift, $1.node, $3.node, $2.loc, "<<", false); }
    | shift_expression RIGHT_OP add_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpRightShift, $1.node, $3.node, $2.loc, ">>", false); }
    ;

rel_expression
    : shift_expression
    | rel_expression LEFT_ANGLE shift_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpLess, $1.node, $3.node, $2.loc, "<", true); }
    | rel_expression RIGHT_ANGLE shift_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpGreater, $1.node, $3.node, $2.loc, ">", true); }
    | rel_expression LE_OP shift_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpLessEqual, $1.node, $3.node, $2.loc, "<=", true); }
    | rel_expression GE_OP shift_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpGreaterEqual, $1.node, $3.node, $2.loc, ">=", true); }
    ;

eq_expression
    : rel_expression
    | eq_expression EQ_OP rel_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpEqual, $1.node, $3.node, $2.loc, "==", true); }
    | eq_expression NE_OP rel_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpNotEqual, $1.node, $3.node, $2.loc, "!=", true); }
    ;

and_expression
    : eq_expression
    | and_expression AMPERSAND eq_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpAnd, $1.node, $3.node, $2.loc, "&", false); }
    ;

xor_expression
    : and_expression
    | xor_expression CARET and_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpXor, $1.node, $3.node, $2.loc, "^", false); }
    ;

or_expression
    : xor_expression
    | or_expression VERTICAL_BAR xor_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpOr, $1.node, $3.node, $2.loc, "|", false); }
    ;

log_and_expression
    : or_expression
    | log_and_expression AND_OP or_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpLogicalAnd, $1.node, $3.node, $2.loc, "&&", true); }
    ;

log_xor_expression
    : log_and_expression
    | log_xor_expression XOR_OP log_and_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpLogicalXor, $1.node, $3.node, $2.loc, "^^", true); }
    ;

log_or_expression
    : log_xor_expression
    | log_or_expression OR_OP log_xor_expression { if (!$1.node || !$3.node) YYABORT; $$.node = binary(context, OpLogicalOr, $1.node, $3.node, $2.loc, "||", true); }
    ;

cond_expression
    : log_or_expression
    | log_or_expression QUESTION expression COLON assign_expression {
        AST_TypedNode* condition = typed($1.node);
        AST_TypedNode* yes = typed($3.node);
        AST_TypedNode* no = typed($5.node);
        if (condition == nullptr || yes == nullptr || no == nullptr)
            YYABORT;
        if (context->requireConditionOrVector($2.loc, condition))
            context->markFailed();
        AST_Node* node = TreeBuilder::addConditional(*context, condition, yes, no, $2.loc);
        if (node == nullptr) {
            context->reportBinaryOperands($2.loc, ":", yes->type, no->type);
            context->markFailed();
            node = no;
        }
        $$.node = node;
    }
    ;

assign_expression
    : cond_expression
    | unary_expression assignment_operator assign_expression {
        AST_TypedNode* left = typed($1.node);
        AST_TypedNode* right = typed($3.node);
        if (left == nullptr || right == nullptr)
            YYABORT;
        if (context->checkAssignable($2.loc, "assign", left))
            context->markFailed();
        AST_TypedNode* node = context->buildAssignment($2.op, left, right, $2.loc);
        if (node == nullptr) {
            context->reportConversion($2.loc, "assign", left->type, right->type);
            context->markFailed();
            node = left;
        } else if (left->type.word.isArray() || right->type.word.isArray()) {
            context->markFailed();
        }
        $$.node = node;
    }
    ;

assignment_operator
    : EQUAL { $$.op = OpAssign; }
    | MUL_ASSIGN { $$.op = OpMulAssign; }
    | DIV_ASSIGN { $$.op = OpDivAssign; }
    | MOD_ASSIGN { $$.op = OpModAssign; }
    | ADD_ASSIGN { $$.op = OpAddAssign; }
    | SUB_ASSIGN { $$.op = OpSubAssign; }
    | LEFT_ASSIGN { $$.op = OpLeftShiftAssign; }
    | RIGHT_ASSIGN { $$.op = OpRightShiftAssign; }
    | AND_ASSIGN { $$.op = OpAndAssign; }
    | XOR_ASSIGN { $$.op = OpXorAssign; }
    | OR_ASSIGN { $$.op = OpOrAssign; }
    ;

expression
    : assign_expression
    | expression COMMA assign_expression {
        AST_TypedNode* left = typed($1.node);
        AST_TypedNode* right = typed($3.node);
        if (left == nullptr || right == nullptr)
            YYABORT;
        AST_Node* node = TreeBuilder::addComma(*context, left, right, $2.loc);
        if (node == nullptr) {
            context->reportBinaryOperands($2.loc, ",", left->type, right->type);
            context->markFailed();
            node = right;
        }
        $$.node = node;
    }
    ;

const_expression
    : cond_expression {
        if (context->requireConstant($1.loc, typed($1.node)))
            context->markFailed();
    }
    ;

declaration
    : function_prototype SEMICOLON { $$.node = nullptr; }
    | init_declarator_list SEMICOLON
    ;

function_prototype
    : function_declarator RIGHT_PAREN {
        $$.function = declarePrototype(context, $1.function, $2.loc);
        $$.loc = $2.loc;
    }
    | function_declarator RIGHT_PAREN COLON IDENTIFIER {
        $1.function->setSemantic($4.string);
        $$.function = declarePrototype(context, $1.function, $2.loc);
        $$.loc = $2.loc;
    }
    ;

function_declarator
    : function_header
    | function_header_with_parameters
    ;

function_header_with_parameters
    : function_header parameter_declaration {
        if ($2.param.type->word.basicType() != BasicVoid)
            $1.function->addParameter($2.param);
        $$ = $1;
    }
    | function_header_with_parameters COMMA parameter_declaration {
        if ($3.param.type->word.basicType() == BasicVoid) {
            context->report($2.loc, "cannot be an argument type except for '(void)'", "void", "%s", "");
            context->markFailed();
        } else {
            $1.function->addParameter($3.param);
        }
        $$ = $1;
    }
    ;

function_header
    : fully_specified_type IDENTIFIER LEFT_PAREN {
        TShaderType type = typeOf($1.declType);
        const uint32_t qualifier = type.word.qualifier();
        if (qualifier != QualTemporary && qualifier != QualGlobal && qualifier != QualConst) {
            context->report($2.loc, "no qualifiers allowed for function return", qualifierName(qualifier), "%s", "");
            context->markFailed();
        }
        if (context->rejectStructAttribute($2.loc, type))
            context->markFailed();
        type.word.setQualifier(QualTemporary);
        $$.function = new (*context->pool) TFunction($2.string, type, OpNull, *context->pool);
        $$.function->declarationLoc = $2.loc;
        $$.function->definitionLoc = $2.loc;
        $$.loc = $2.loc;
    }
    ;

parameter_declarator
    : type_specifier IDENTIFIER { $$.param = parameterOf(context, $1.declType, $2.string, nullptr, $2.loc); }
    | type_specifier IDENTIFIER EQUAL initializer { $$.param = parameterOf(context, $1.declType, $2.string, nullptr, $2.loc); }
    | type_specifier IDENTIFIER register_specifier { $$.param = parameterOf(context, $1.declType, $2.string, nullptr, $2.loc); }
    | type_specifier IDENTIFIER COLON IDENTIFIER { $$.param = parameterOf(context, $1.declType, $2.string, $4.string, $2.loc); }
    | type_specifier IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET {
        $$.param = arrayParameterOf(context, $1.declType, $2.string, $4.node, nullptr, $2.loc);
    }
    | type_specifier IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET COLON IDENTIFIER {
        $$.param = arrayParameterOf(context, $1.declType, $2.string, $4.node, $7.string, $2.loc);
    }
    ;

parameter_declaration
    : type_qualifier parameter_qualifier parameter_declarator {
        $$.param = $3.param;
        qualifyParameter(context, uint32_t($1.i), uint32_t($2.i), $$.param, $3.loc, false);
    }
    | parameter_qualifier parameter_declarator {
        $$.param = $2.param;
        qualifyParameter(context, QualTemporary, uint32_t($1.i), $$.param, $2.loc, true);
    }
    | type_qualifier parameter_qualifier parameter_type_specifier {
        $$.param = $3.param;
        qualifyParameter(context, uint32_t($1.i), uint32_t($2.i), $$.param, $3.loc, false);
    }
    | parameter_qualifier parameter_type_specifier {
        $$.param = $2.param;
        qualifyParameter(context, QualTemporary, uint32_t($1.i), $$.param, $2.loc, true);
    }
    ;

parameter_qualifier
    : %empty { $$.i = QualIn; $$.loc = context->currentLocation; }
    | IN_QUAL { $$.i = QualIn; }
    | OUT_QUAL { $$.i = QualOut; }
    | INOUT_QUAL { $$.i = QualInOut; }
    ;

parameter_type_specifier
    : type_specifier {
        $$.param = TParameter{nullptr, nullptr, new (*context->pool) TShaderType(typeOf($1.declType))};
    }
    ;

init_declarator_list
    : single_declaration
    | init_declarator_list COMMA IDENTIFIER type_info {
        TVariable* variable = declareOne(context, listType($1.declType), $3.string, $4.semantic, false, nullptr, $3.loc);
        $$.node = appendDeclarator(context, $1.node, variable, nullptr);
    }
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info {
        TVariable* variable = declareOne(context, listType($1.declType), $3.string, $6.semantic, true, nullptr, $3.loc);
        $$.node = appendDeclarator(context, $1.node, variable, nullptr);
    }
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info {
        TVariable* variable = declareOne(context, listType($1.declType), $3.string, $7.semantic, true, $5.node, $3.loc);
        $$.node = appendDeclarator(context, $1.node, variable, nullptr);
    }
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info EQUAL initializer {
        $$.node = appendInitialized(context, $1.node,
                                    declareInitialized(context, listType($1.declType), $3.string, $6.semantic, true, nullptr,
                                                       $8.node, $3.loc));
    }
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info EQUAL initializer {
        $$.node = appendInitialized(context, $1.node,
                                    declareInitialized(context, listType($1.declType), $3.string, $7.semantic, true, $5.node,
                                                       $9.node, $3.loc));
    }
    | init_declarator_list COMMA IDENTIFIER type_info EQUAL initializer {
        $$.node = appendInitialized(context, $1.node,
                                    declareInitialized(context, listType($1.declType), $3.string, $4.semantic, false, nullptr,
                                                       $6.node, $3.loc));
    }
    ;

single_declaration
    : fully_specified_type { $$.node = nullptr; }
    | fully_specified_type IDENTIFIER type_info {
        TVariable* variable = declareOne(context, typeOf($1.declType), $2.string, $3.semantic, false, nullptr, $2.loc);
        $$.node = variable != nullptr ? TreeBuilder::addDeclaration(*context, *variable, nullptr, $2.loc) : nullptr;
    }
    | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info {
        TVariable* variable = declareOne(context, typeOf($1.declType), $2.string, $5.semantic, true, nullptr, $2.loc);
        $$.node = variable != nullptr ? TreeBuilder::addDeclaration(*context, *variable, nullptr, $2.loc) : nullptr;
    }
    | fully_specified_type IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info {
        TVariable* variable = declareOne(context, typeOf($1.declType), $2.string, $6.semantic, true, $4.node, $2.loc);
        $$.node = variable != nullptr ? TreeBuilder::addDeclaration(*context, *variable, nullptr, $2.loc) : nullptr;
    }
    | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info EQUAL initializer {
        $$.node = declareInitialized(context, typeOf($1.declType), $2.string, $5.semantic, true, nullptr, $7.node, $2.loc)
                      .declaration;
    }
    | fully_specified_type IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info EQUAL initializer {
        $$.node = declareInitialized(context, typeOf($1.declType), $2.string, $6.semantic, true, $4.node, $8.node, $2.loc)
                      .declaration;
    }
    | fully_specified_type IDENTIFIER type_info EQUAL initializer {
        $$.node = declareInitialized(context, typeOf($1.declType), $2.string, $3.semantic, false, nullptr, $5.node, $2.loc)
                      .declaration;
    }
    ;

fully_specified_type
    : type_specifier
    | type_qualifier type_specifier {
        $$ = $2;
        $$.declType.word.setQualifier(uint32_t($1.i));
    }
    ;

type_qualifier
    : CONST_QUAL { $$.i = QualConst; }
    | STATIC_QUAL { $$.i = QualGlobal; }
    | STATIC_QUAL CONST_QUAL { $$.i = QualConst; }
    | CONST_QUAL STATIC_QUAL { $$.i = QualConst; }
    | AUTOCLEAR_QUAL { $$.i = QualAutoclear; }
    | UNIFORM {
        $$.i = QualUniform;
        if (context->requireGlobalScope($1.loc, context->symbolTable.atGlobalLevel(), "uniform"))
            context->markFailed();
    }
    ;

type_specifier
    : type_specifier_nonarray
    | type_specifier_nonarray LEFT_BRACKET const_expression RIGHT_BRACKET {
        TShaderType type = typeOf($1.declType);
        if (context->rejectArrayOfArray($2.loc, type)) {
            context->markFailed();
        } else {
            int32_t size = 0;
            if (context->readArraySize($2.loc, typed($3.node), size))
                context->markFailed();
            $$.declType.word.setArray(true);
            $$.declType.arraySize = size;
        }
    }
    ;

type_specifier_nonarray
    : VOID_TYPE { $$.declType = keywordType(context, $1.loc, BasicVoid); }
    | FLOAT_TYPE { $$.declType = keywordType(context, $1.loc, BasicFloat); }
    | HALF_TYPE { $$.declType = keywordType(context, $1.loc, BasicFloat); }
    | FIXED_TYPE { $$.declType = keywordType(context, $1.loc, BasicFloat); }
    | INT_TYPE { $$.declType = keywordType(context, $1.loc, BasicInt); }
    | BOOL_TYPE { $$.declType = keywordType(context, $1.loc, BasicBool); }
    | VEC2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2); }
    | VEC3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3); }
    | VEC4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4); }
    | HVEC2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2); }
    | HVEC3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3); }
    | HVEC4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4); }
    | FVEC2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2); }
    | FVEC3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3); }
    | FVEC4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4); }
    | BVEC2 { $$.declType = keywordType(context, $1.loc, BasicBool, 2); }
    | BVEC3 { $$.declType = keywordType(context, $1.loc, BasicBool, 3); }
    | BVEC4 { $$.declType = keywordType(context, $1.loc, BasicBool, 4); }
    | IVEC2 { $$.declType = keywordType(context, $1.loc, BasicInt, 2); }
    | IVEC3 { $$.declType = keywordType(context, $1.loc, BasicInt, 3); }
    | IVEC4 { $$.declType = keywordType(context, $1.loc, BasicInt, 4); }
    | MATRIX2x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 2, true); }
    | MATRIX2x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 3, true); }
    | MATRIX2x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 4, true); }
    | MATRIX3x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 2, true); }
    | MATRIX3x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 3, true); }
    | MATRIX3x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 4, true); }
    | MATRIX4x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 2, true); }
    | MATRIX4x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 3, true); }
    | MATRIX4x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 4, true); }
    | HMATRIX2x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 2, true); }
    | HMATRIX2x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 3, true); }
    | HMATRIX2x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 4, true); }
    | HMATRIX3x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 2, true); }
    | HMATRIX3x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 3, true); }
    | HMATRIX3x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 4, true); }
    | HMATRIX4x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 2, true); }
    | HMATRIX4x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 3, true); }
    | HMATRIX4x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 4, true); }
    | FMATRIX2x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 2, true); }
    | FMATRIX2x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 3, true); }
    | FMATRIX2x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 2, 4, true); }
    | FMATRIX3x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 2, true); }
    | FMATRIX3x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 3, true); }
    | FMATRIX3x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 3, 4, true); }
    | FMATRIX4x2 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 2, true); }
    | FMATRIX4x3 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 3, true); }
    | FMATRIX4x4 { $$.declType = keywordType(context, $1.loc, BasicFloat, 4, 4, true); }
    | SAMPLER1D { $$.declType = keywordType(context, $1.loc, BasicSampler1D); }
    | ISAMPLER1D { $$.declType = keywordType(context, $1.loc, BasicISampler1D); }
    | SAMPLER2D { $$.declType = keywordType(context, $1.loc, BasicSampler2D); }
    | SAMPLER2DHIGHP { $$.declType = keywordType(context, $1.loc, BasicSampler2DHighP); }
    | SAMPLER2DDEPTH { $$.declType = keywordType(context, $1.loc, BasicSampler2DDepth); }
    | ISAMPLER2D { $$.declType = keywordType(context, $1.loc, BasicISampler2D); }
    | USAMPLER2D { $$.declType = keywordType(context, $1.loc, BasicUSampler2D); }
    | SAMPLER3D { $$.declType = keywordType(context, $1.loc, BasicSampler3D); }
    | ISAMPLER3D { $$.declType = keywordType(context, $1.loc, BasicISampler3D); }
    | SAMPLERCUBE { $$.declType = keywordType(context, $1.loc, BasicSamplerCube); }
    | ISAMPLERCUBE { $$.declType = keywordType(context, $1.loc, BasicISamplerCube); }
    | SAMPLER2DSHADOW { $$.declType = keywordType(context, $1.loc, BasicSampler2DShadow); }
    | SAMPLER2DMS { $$.declType = keywordType(context, $1.loc, BasicSampler2DMS); }
    | SAMPLER2DMSHIGHP { $$.declType = keywordType(context, $1.loc, BasicSampler2DMSHighP); }
    | SAMPLER2DMSDEPTH { $$.declType = keywordType(context, $1.loc, BasicSampler2DMSDepth); }
    | SAMPLER2DARRAY { $$.declType = keywordType(context, $1.loc, BasicSampler2DArray); }
    | SAMPLERBUFFER { $$.declType = keywordType(context, $1.loc, BasicSamplerBuffer); }
    | ISAMPLERBUFFER { $$.declType = keywordType(context, $1.loc, BasicISamplerBuffer); }
    | struct_specifier
    | TYPE_NAME {
        $$.declType = keywordType(context, $1.loc, BasicStruct);
        if ($1.symbol != nullptr && $1.symbol->isVariable()) {
            const TShaderType& named = static_cast<TVariable*>($1.symbol)->getType();
            $$.declType.members = named.members;
            $$.declType.typeName = named.typeName;
        }
    }
    ;

struct_specifier
    : STRUCT IDENTIFIER LEFT_BRACE struct_declaration_list RIGHT_BRACE {
        TShaderType type;
        type.word = TypeWord::make(BasicStruct, QualTemporary);
        type.loc = $2.loc;
        type.members = $4.declType.members;
        type.typeName = $2.string;
        auto* userType = new (*context->pool) TVariable($2.string, type, true);
        if (!context->symbolTable.insert(userType)) {
            context->report($2.loc, "redefinition", text($2.string), "%s", "struct");
            context->markFailed();
        }
        $$.declType = declaredOf(type);
        $$.loc = $1.loc;
    }
    ;

struct_declaration_list
    : struct_declaration {
        auto* members = new (*context->pool) TTypeList(PoolStlAllocator<TTypeMember>(*context->pool));
        members->push_back(TTypeMember{typeOf($1.declType), $1.memberName, $1.memberSemantic});
        $$.declType.members = members;
    }
    | struct_declaration_list struct_declaration {
        TTypeList* members = $1.declType.members;
        for (const TTypeMember& member : *members) {
            if (member.name != nullptr && $2.memberName != nullptr && *member.name == *$2.memberName) {
                context->report($2.loc, "duplicate field name in structure:", "struct", "%s", text($2.memberName));
                context->markFailed();
            }
        }
        members->push_back(TTypeMember{typeOf($2.declType), $2.memberName, $2.memberSemantic});
        $$ = $1;
    }
    ;

struct_declaration
    : type_specifier struct_declarator SEMICOLON {
        TShaderType type = typeOf($1.declType);
        if (type.word.basicType() == BasicVoid) {
            context->report($2.loc, "illegal use of type 'void'", text($2.memberName), "%s", "");
            context->markFailed();
        }
        TShaderType member;
        member.word = TypeWord::make(type.word.basicType(), QualTemporary, type.word.size(), type.word.columns(),
                                     type.word.isMatrix());
        member.members = type.members;
        member.typeName = type.typeName;
        member.loc = $2.loc;
        if ($2.declType.word.isArray()) {
            if (type.word.isArray()) {
                context->report($2.loc, "multidimentional arrays ar not supported", formatTypeName(type).c_str(), "%s", "");
                context->markFailed();
            }
            member.word.setArray(true);
            member.arraySize = $2.declType.arraySize;
        } else if (type.word.isArray()) {
            member.word.setArray(true);
            member.arraySize = type.arraySize;
        }
        $$.declType = declaredOf(member);
        $$.memberName = $2.memberName;
        $$.memberSemantic = $2.memberSemantic;
        $$.loc = $2.loc;
    }
    ;

struct_declarator
    : IDENTIFIER {
        $$.declType = keywordType(context, $1.loc, BasicVoid);
        $$.memberName = $1.string;
        $$.memberSemantic = nullptr;
    }
    | IDENTIFIER COLON IDENTIFIER {
        $$.declType = keywordType(context, $1.loc, BasicVoid);
        $$.memberName = $1.string;
        $$.memberSemantic = $3.string;
    }
    | IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET {
        int32_t size = 0;
        if (context->readArraySize($2.loc, typed($3.node), size))
            context->markFailed();
        $$.declType = keywordType(context, $1.loc, BasicVoid);
        $$.declType.word.setArray(true);
        $$.declType.arraySize = size;
        $$.memberName = $1.string;
        $$.memberSemantic = nullptr;
    }
    | IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET COLON IDENTIFIER {
        int32_t size = 0;
        if (context->readArraySize($2.loc, typed($3.node), size))
            context->markFailed();
        $$.declType = keywordType(context, $1.loc, BasicVoid);
        $$.declType.word.setArray(true);
        $$.declType.arraySize = size;
        $$.memberName = $1.string;
        $$.memberSemantic = $6.string;
    }
    ;

initializer
    : assign_expression
    | initialization_list
    ;

declaration_statement
    : declaration
    ;

statement
    : compound_statement
    | simple_statement
    ;

simple_statement
    : declaration_statement
    | expression_statement
    | selection_statement
    | iteration_statement
    | jump_statement
    ;

compound_statement
    : LEFT_BRACE RIGHT_BRACE { $$.node = nullptr; }
    ;

open_scope
    : %empty { context->symbolTable.push(); }
    ;

close_scope
    : %empty { context->symbolTable.pop(); }
    ;

compound_statement
    : LEFT_BRACE open_scope statement_list close_scope RIGHT_BRACE {
        $$.node = $3.node;
        if (AST_AggregateNode* list = $$.node != nullptr ? $$.node->toAggregate() : nullptr)
            list->op = OpSequence;
    }
    ;

statement_no_new_scope
    : compound_statement_no_new_scope
    | simple_statement
    ;

compound_statement_no_new_scope
    : LEFT_BRACE RIGHT_BRACE { $$.node = nullptr; }
    | LEFT_BRACE statement_list RIGHT_BRACE {
        $$.node = $2.node;
        if (AST_AggregateNode* list = $$.node != nullptr ? $$.node->toAggregate() : nullptr)
            list->op = OpSequence;
    }
    ;

statement_list
    : statement { $$.node = TreeBuilder::makeAggregate(*context, $1.node, NoLoc); }
    | statement_list statement {
        $$.node = $2.node != nullptr || $1.node != nullptr ? TreeBuilder::growAggregate(*context, $1.node, $2.node, NoLoc) : nullptr;
    }
    ;

expression_statement
    : SEMICOLON { $$.node = nullptr; }
    | expression SEMICOLON
    ;

selection_statement
    : IF LEFT_PAREN expression RIGHT_PAREN selection_rest_statement {
        AST_TypedNode* condition = typed($3.node);
        if (condition == nullptr)
            YYABORT;
        if (context->requireScalarCondition($1.loc, condition))
            context->markFailed();
        $$.node = TreeBuilder::addIfSelection(*context, condition, $5.node, $5.node2, $1.loc);
    }
    ;

selection_rest_statement
    : statement ELSE statement { $$.node = $1.node; $$.node2 = $3.node; }
    | statement { $$.node = $1.node; $$.node2 = nullptr; }
    ;

condition
    : expression {
        if (context->requireScalarCondition($1.loc, typed($1.node)))
            context->markFailed();
    }
    | fully_specified_type IDENTIFIER EQUAL initializer {
        TShaderType type = typeOf($1.declType);
        if (context->rejectStructAttribute($2.loc, type))
            context->markFailed();
        if (context->requireScalarConditionType($2.loc, type))
            context->markFailed();
        AST_TypedNode* init = typed($4.node);
        AST_SymbolNode* symbol = nullptr;
        $$.node = nullptr;
        if (init == nullptr || context->declareInitializedVariable($2.loc, text($2.string), nullptr, type, init, symbol, nullptr))
            context->markFailed();
        else if (symbol != nullptr)
            $$.node = TreeBuilder::addDeclaration(*context, symbol, init, $2.loc);
    }
    ;

while_scope
    : %empty { context->symbolTable.push(); ++context->loopNestingLevel; }
    ;

iteration_statement
    : WHILE LEFT_PAREN while_scope condition RIGHT_PAREN statement_no_new_scope {
        context->symbolTable.pop();
        $$.node = TreeBuilder::addLoop(*context, AST_Loop::While, typed($4.node), nullptr, $6.node, $1.loc);
        --context->loopNestingLevel;
    }
    ;

do_scope
    : %empty { ++context->loopNestingLevel; }
    ;

iteration_statement
    : DO do_scope statement WHILE LEFT_PAREN expression RIGHT_PAREN SEMICOLON {
        if (context->requireScalarCondition($4.loc, typed($6.node)))
            context->markFailed();
        $$.node = TreeBuilder::addLoop(*context, AST_Loop::DoWhile, typed($6.node), nullptr, $3.node, $4.loc);
        --context->loopNestingLevel;
    }
    ;

for_scope
    : %empty { context->symbolTable.push(); ++context->loopNestingLevel; }
    ;

iteration_statement
    : FOR LEFT_PAREN for_scope for_init_statement for_rest_statement RIGHT_PAREN statement_no_new_scope {
        context->symbolTable.pop();
        AST_Loop* loop = TreeBuilder::addLoop(*context, AST_Loop::For, typed($5.node), $5.node2, $7.node, $1.loc);
        AST_Node* init = $4.node != nullptr ? TreeBuilder::makeAggregate(*context, $4.node, NoLoc) : nullptr;
        AST_AggregateNode* sequence = TreeBuilder::growAggregate(*context, init, loop, NoLoc);
        if (sequence != nullptr) {
            sequence->op = OpSequence;
            sequence->location = $1.loc;
        }
        $$.node = sequence;
        --context->loopNestingLevel;
    }
    ;

for_init_statement
    : expression_statement
    | declaration_statement
    ;

conditionopt
    : condition
    | %empty { $$.node = nullptr; }
    ;

for_rest_statement
    : conditionopt SEMICOLON { $$.node = $1.node; $$.node2 = nullptr; }
    | conditionopt SEMICOLON expression { $$.node = $1.node; $$.node2 = $3.node; }
    ;

jump_statement
    : CONTINUE SEMICOLON {
        if (context->loopNestingLevel < 1) {
            context->report($1.loc, "continue statement only allowed in loops", "", "%s", "");
            context->markFailed();
        }
        $$.node = TreeBuilder::addBranch(*context, OpContinue, $1.loc);
    }
    | BREAK SEMICOLON {
        if (context->loopNestingLevel < 1) {
            context->report($1.loc, "break statement only allowed in loops", "", "%s", "");
            context->markFailed();
        }
        $$.node = TreeBuilder::addBranch(*context, OpBreak, $1.loc);
    }
    | RETURN SEMICOLON {
        $$.node = TreeBuilder::addBranch(*context, OpReturn, $1.loc);
        if (context->currentFunctionType != nullptr && context->currentFunctionType->word.basicType() != BasicVoid) {
            context->report($1.loc, "non-void function must return a value", "return", "%s", "");
            context->markFailed();
        }
    }
    | RETURN expression SEMICOLON {
        AST_TypedNode* value = typed($2.node);
        if (value == nullptr)
            YYABORT;
        $$.node = returnValue(context, value, $1.loc);
    }
    | DISCARD SEMICOLON { $$.node = TreeBuilder::addBranch(*context, OpKill, $1.loc); }
    ;

translation_unit
    : external_declaration { context->treeRoot = $1.node; }
    | translation_unit external_declaration {
        if ($2.node != nullptr)
            context->treeRoot = TreeBuilder::growAggregate(*context, context->treeRoot, $2.node, NoLoc);
        $$.node = context->treeRoot;
    }
    ;

external_declaration
    : function_definition
    | declaration
    | SEMICOLON { $$.node = nullptr; }
    ;

function_body_start
    : %empty { $$.node = startFunctionBody(context, $0.function, $0.loc); }
    ;

function_definition
    : function_prototype function_body_start compound_statement_no_new_scope {
        $$.node = finishFunction(context, $1.function, $2.node, $3.node, $1.loc);
    }
    ;

initialization_list
    : LEFT_BRACE initializer_list RIGHT_BRACE { $$ = $2; }
    | LEFT_BRACE initializer_list COMMA RIGHT_BRACE { $$ = $2; }
    ;

initializer_list
    : assign_expression {
        if ($1.node == nullptr)
            YYABORT;
        $$.node = TreeBuilder::makeAggregate(*context, $1.node, NoLoc);
    }
    | initialization_list
    | initializer_list COMMA assign_expression {
        if ($3.node == nullptr)
            YYABORT;
        $$.node = TreeBuilder::growAggregate(*context, $1.node, $3.node, NoLoc);
    }
    | initializer_list COMMA initialization_list {
        AST_Node* list = $1.node;
        if (AST_AggregateNode* nested = $3.node != nullptr ? $3.node->toAggregate() : nullptr)
            for (AST_Node* element : nested->children)
                list = TreeBuilder::growAggregate(*context, list, element, NoLoc);
        $$.node = list;
    }
    ;

register_specifier
    : COLON REGISTER LEFT_PAREN IDENTIFIER RIGHT_PAREN
    ;

semantic
    : COLON IDENTIFIER { $$.semantic = $2.string; }
    ;

type_info
    : %empty { $$.semantic = nullptr; }
    | semantic
    | register_specifier { $$.semantic = nullptr; }
    | semantic register_specifier
    ;
%%

// The other parts of the compiler refer to rules by these numbers; keep the grammar so.
static_assert(YYNRULES == 271, "the grammar has 271 rules counting the start rule");
static_assert(YYNNTS == 80, "the grammar has 80 nonterminals");
static_assert(YYNSTATES == 396, "the parser has 396 states");

static void bxParsererror(void* scanner, ParseContext* context, const char* message)
{
    context->report(context->currentLocation, "syntax error", bxParserget_text(scanner), "%s", message);
    context->markFailed();
}
