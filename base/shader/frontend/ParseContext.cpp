/*
 * Does the semantic work of the shader front end: it feeds source text to the parser, checks
 * operators, swizzles, declarations, constructors and calls, and builds tree nodes through
 * TreeBuilder. Names are resolved in symbolTable, and new variables and wrapper nodes are
 * allocated from pool. Problems go through report(), which writes to infoLog and counts;
 * markFailed() is a separate signal, and parse() succeeds only when neither has been raised. The
 * check and declaration methods return true for an error, whereas parse() and the two swizzle
 * readers return true for success.
 */
#include "base/shader/frontend/ParseContext.h"

#include "base/shader/frontend/ASTNode.h"
#include "base/shader/frontend/InfoLog.h"
#include "base/shader/frontend/ShaderSyntax.h"
#include "base/shader/frontend/TreeBuilder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Type texts are formatted into buffers of this size; longer ones are cut.
constexpr size_t TypeTextSize = 128;

std::string typeText(const TShaderType& type)
{
    std::string text = formatTypeName(type);
    if (text.size() >= TypeTextSize)
        text.resize(TypeTextSize - 1);
    return text;
}

// This test and the next are range checks, so they depend on the order of the basic type codes: a
// code inserted inside either range is accepted by it.
bool isSamplerType(uint32_t basic) { return basic >= BasicSampler1D && basic <= BasicISamplerBuffer; }
bool isConditionBasic(uint32_t basic) { return basic >= BasicFloat && basic <= BasicBool; }

// Names of qualifiers in parameter messages.
const char* parameterQualifierName(uint32_t qualifier)
{
    switch (qualifier) {
    case QualGlobal: return "Global";
    case QualAttribute: return "attribute";
    case QualAutoclear: return "autoclear";
    case QualIn: return "in";
    case QualOut: return "out";
    case QualInOut: return "inout";
    default: return "unknown qualifier";
    }
}

// Counts in 64 bits, so that a large array size times the components of an element does not
// overflow. Four elements of 3 components give 12; an array without a size gives 0.
int64_t componentsOf(TShaderType& type)
{
    const int64_t count = componentsPerElement(type);
    return type.word.isArray() ? count * type.arraySize : count;
}

// The children of an argument list, or the one argument.
std::vector<AST_Node*> argumentsOf(AST_Node* arguments)
{
    std::vector<AST_Node*> list;
    // OpNull marks an aggregate that is still a bare list. One with any other operator, such as a
    // finished constructor, counts as a single argument, and a null pointer gives an empty list.
    AST_AggregateNode* aggregate = arguments != nullptr ? arguments->toAggregate() : nullptr;
    if (aggregate != nullptr && aggregate->op == OpNull)
        list.assign(aggregate->children.begin(), aggregate->children.end());
    else if (arguments != nullptr)
        list.push_back(arguments);
    return list;
}

bool isArgumentList(AST_Node* node)
{
    // The answer changes once setAggregateOperator gives the list a real operator, so ask before
    // building the constructor.
    AST_AggregateNode* aggregate = node != nullptr ? node->toAggregate() : nullptr;
    return aggregate != nullptr && aggregate->op == OpNull;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
} // namespace

// Keeps the pointer without copying the text, so the buffer must stay alive until reading is done.
// A null text gets length 0 whatever the caller passed, which makes readInput report the end at
// once.
void ParseContext::setSource(const char* text, size_t length)
{
    source = text;
    sourceLength = text == nullptr ? 0 : length;
    readPosition = 0;
}

bool ParseContext::parse(const char* text, size_t length)
{
    setSource(text, length);
    if (text == nullptr) {
        report(SourceLoc{nullptr, 0}, "Null shader source string", "", "%s", "");
        markFailed();
        return false;
    }
    currentLocation = SourceLoc{nullptr, 1};
    // Empty source is valid and never reaches the parser; null source, handled above, is an error.
    if (length == 0)
        return true;
    const int result = parseShaderSource(*this);
    // All three tests are needed: report() raises only the count, and some paths mark the context
    // failed without a message, so the parser's own result does not cover everything.
    return result == 0 && failed == 0 && errorCount <= 0;
}

// Hands the source to its reader in pieces and returns 0 at the end. With 10 bytes and a maximum
// of 4, successive calls return 4, 4, 2 and then 0. The buffer gets no terminator.
size_t ParseContext::readInput(char* buffer, size_t maximum)
{
    if (readPosition >= sourceLength)
        return 0;
    size_t count = sourceLength - readPosition;
    if (count > maximum)
        count = maximum;
    std::memcpy(buffer, source + readPosition, count);
    readPosition += count;
    return count;
}

// Writes one line in the form "a.fx(3): ERROR: 'token' : reason extra". The extra part is always a
// printf format, so callers with nothing to add pass "%s" and an empty string. It is cut to
// ExtraTextSize - 1 characters; token and reason are written in full. Only the count is raised: a
// caller that also needs the failed mark must call markFailed() itself.
void ParseContext::report(const SourceLoc& loc, const char* reason, const char* token, const char* extraFormat, ...)
{
    char extra[ExtraTextSize];
    va_list args;
    va_start(args, extraFormat);
    // After a negative result the buffer contents cannot be relied on, so it is made an empty
    // string before it is appended.
    if (std::vsnprintf(extra, sizeof(extra), extraFormat, args) < 0)
        extra[0] = '\0';
    va_end(args);

    appendLocation(infoLog, loc.name, loc.line);
    appendInfoPrefix(infoLog, InfoError);
    infoLog += '\'';
    infoLog += token != nullptr ? token : "";
    infoLog += "' : ";
    infoLog += reason != nullptr ? reason : "";
    infoLog += ' ';
    infoLog += extra;
    infoLog += '\n';
    ++errorCount;
}

void ParseContext::reportReservedWord(const char* word)
{
    report(currentLocation, "Reserved word.", word, "%s", "");
    markFailed();
}

// --- operators ---------------------------------------------------------------------------

AST_TypedNode* ParseContext::buildBinary(int32_t op, AST_TypedNode* left, AST_TypedNode* right, const SourceLoc& loc,
                                         const char* opText, bool placeholder)
{
    // A null node means that the operation does not exist for these operands. The error is logged
    // here, and the caller still gets a node where possible so that parsing can go on and find
    // further errors.
    AST_TypedNode* node = TreeBuilder::addBinaryMath(*this, op, left, right, loc);
    if (node == nullptr) {
        // A missing operand is described by a default type, because the message needs two types to
        // print.
        reportBinaryOperands(loc, opText, left != nullptr ? left->type : TShaderType(),
                             right != nullptr ? right->type : TShaderType());
        markFailed();
        // Without a placeholder the left operand stands in for the result, and that may itself be
        // null. With one, the caller gets a constant false, which suits places that need a boolean
        // result.
        if (!placeholder)
            return left;
        return TreeBuilder::addScalarConstant(*this, ConstantCell::ofBool(false), loc);
    }
    // Equality on whole arrays still yields its node, so the tree stays complete, but the context
    // is marked failed and parse() will return false.
    if ((op == OpEqual || op == OpNotEqual) &&
        ((left != nullptr && left->type.word.isArray()) || (right != nullptr && right->type.word.isArray())))
        markFailed();
    return node;
}

void ParseContext::reportBinaryOperands(const SourceLoc& loc, const char* opText, const TShaderType& left,
                                        const TShaderType& right)
{
    report(loc, " wrong operand types ", opText,
           "no operation '%s' exists that takes a left-hand operand of type '%s' and a right operand of type '%s' "
           "(or there is no acceptable conversion)",
           opText, typeText(left).c_str(), typeText(right).c_str());
}

void ParseContext::reportUnaryOperand(const SourceLoc& loc, const char* opText, const TShaderType& operand)
{
    report(loc, " wrong operand type", opText,
           "no operation '%s' exists that takes an operand of type %s (or there is no acceptable conversion)", opText,
           typeText(operand).c_str());
}

// The parameters run target first, then source, while the message names the source first. Swapping
// the arguments at a call reverses the meaning of the text.
void ParseContext::reportConversion(const SourceLoc& loc, const char* opText, const TShaderType& target,
                                    const TShaderType& source)
{
    report(loc, "", opText, "cannot convert from '%s' to '%s'", typeText(source).c_str(), typeText(target).c_str());
}

// Tries the assignment as written, and if that is refused, converts the right side as a
// constructor of the left type would and tries once more. Null means that both attempts failed or
// that an operand was missing.
AST_TypedNode* ParseContext::buildAssignment(int32_t op, AST_TypedNode* left, AST_TypedNode* right, const SourceLoc& loc)
{
    AST_TypedNode* node = TreeBuilder::addAssign(*this, op, left, right, loc);
    // The retry needs both types, so a missing operand ends here with whatever addAssign returned.
    if (node != nullptr || left == nullptr || right == nullptr)
        return node;
    AST_TypedNode* converted = convertConstructorArgument(right, left->type, constructorCodeFor(left->type), loc, false);
    if (converted == nullptr)
        return nullptr;
    return TreeBuilder::addAssign(*this, op, left, converted, loc);
}

// --- field selections --------------------------------------------------------------------

bool ParseContext::readVectorSwizzle(const char* field, int32_t vectorSize, const SourceLoc& loc, int32_t offsets[4],
                                     int32_t& count)
{
    // Turns a selection such as "zyx" into component offsets, here 2, 1, 0 with a count of 3. The
    // count is written before the checks, so it and the offsets have meaning only when the result
    // is true.
    const size_t length = std::strlen(field);
    count = int32_t(length);
    // This has to come before the loops, since offsets and sets hold four entries each.
    if (length > 4) {
        report(loc, "illegal vector field selection", field, "%s", "");
        return false;
    }
    // Remembers which naming set each letter came from. No letter occurs in two sets, so the first
    // match is the only one.
    int32_t sets[4] = {0, 0, 0, 0};
    static const char* const Sets[3] = {"xyzw", "rgba", "stpq"};
    for (size_t i = 0; i < length; ++i) {
        bool found = false;
        for (int32_t set = 0; set < 3 && !found; ++set) {
            const char* at = std::strchr(Sets[set], field[i]);
            // strchr also finds the terminator of the set string, so a zero character has to be
            // excluded explicitly.
            if (field[i] != '\0' && at != nullptr) {
                offsets[i] = int32_t(at - Sets[set]);
                sets[i] = set;
                found = true;
            }
        }
        if (!found) {
            report(loc, "illegal vector field selection", field, "%s", "");
            return false;
        }
    }
    // Runs only after each letter is known, so an unknown letter is reported ahead of a range or
    // mixing error. On a vector of size 2, "z" has offset 2 and is out of range, while "xg" has
    // offsets 0 and 1 but comes from two sets.
    for (size_t i = 0; i < length; ++i) {
        if (offsets[i] >= vectorSize) {
            report(loc, "vector field selection out of range", field, "%s", "");
            return false;
        }
        if (i > 0 && sets[i] != sets[i - 1]) {
            report(loc, "illegal - vector component fields not from the same set", field, "%s", "");
            return false;
        }
    }
    return true;
}

bool ParseContext::readMatrixSwizzle(const char* field, int32_t columns, int32_t size, const SourceLoc& loc,
                                     int32_t offsets[4], int32_t& count)
{
    const size_t length = std::strlen(field);
    count = 0;
    // The first group fixes the spelling for the whole field: "_m00" counts from 0 in groups of
    // four characters, "_11" counts from 1 in groups of three.
    const bool zeroBased = length >= 2 && field[0] == '_' && field[1] == 'm';
    const size_t group = zeroBased ? 4 : 3;
    const char lowest = zeroBased ? '0' : '1';
    // Either spelling allows at most four groups, 16 or 12 characters, which matches the four
    // entries of offsets.
    const bool shapeOk = length > 0 && field[0] == '_' && length % group == 0 &&
                         (zeroBased ? length <= 16 : length < 13);
    if (!shapeOk) {
        report(loc, "illegal matrix field selection", field, "%s", "");
        return false;
    }
    for (size_t at = 0; at < length; at += group) {
        const char* g = field + at;
        // The row and column digits are the last two characters of a group in both spellings.
        const char* digits = g + group - 2;
        const bool prefixOk = g[0] == '_' && (!zeroBased || g[1] == 'm');
        // Digits are accepted for a full 4 x 4 matrix here; the test against the actual matrix
        // follows and has a message of its own.
        const bool digitsOk = digits[0] >= lowest && digits[0] <= lowest + 3 && digits[1] >= lowest &&
                              digits[1] <= lowest + 3;
        if (!prefixOk || !digitsOk) {
            report(loc, "illegal matrix field selection", field, "%s", "");
            return false;
        }
        const int32_t row = digits[0] - lowest, column = digits[1] - lowest;
        if (row >= size || column >= columns) {
            report(loc, "matrix field selection out of range", field, "%s", "");
            return false;
        }
        // The row stride is 4 whatever the matrix size, so offsets lie between 0 and 15. "_m12"
        // and "_23" both mean row 1, column 2 and give 1 * 4 + 2 = 6.
        offsets[count++] = row * 4 + column;
    }
    return true;
}

// --- checks ------------------------------------------------------------------------------

bool ParseContext::checkAssignable(const SourceLoc& loc, const char* opText, AST_TypedNode* node)
{
    // Swizzles may nest without bound (v.xy.xy...), so the chain is walked, not recursed.
    std::vector<AST_BinaryNode*> swizzles;
    // Follows index, member and swizzle selections down to the expression they start from, because
    // that decides whether the whole chain can be written.
    AST_Node* base = node;
    while (base != nullptr) {
        AST_BinaryNode* binary = base->toBinary();
        if (binary == nullptr)
            break;
        if (binary->op == OpIndexDirect || binary->op == OpIndexIndirect || binary->op == OpStructMember) {
            base = binary->left;
            continue;
        }
        if (binary->op == OpVectorSwizzle || binary->op == OpMatrixSwizzle) {
            // Collected from the outermost selection inwards; the duplicate check below reads the
            // list backwards.
            swizzles.push_back(binary);
            base = binary->left;
            continue;
        }
        break;
    }

    AST_TypedNode* typed = base != nullptr ? base->toTyped() : nullptr;
    // Whatever is left must not be an operator: the result of a sum or a call has no storage to
    // assign to.
    if (typed == nullptr || typed->toOperator() != nullptr) {
        report(loc, " l-value required", opText, "%s", "");
        return true;
    }
    AST_SymbolNode* symbol = typed->toSymbol();
    const char* problem = nullptr;
    switch (typed->qualifier()) {
    case QualConst:
        problem = "can't modify a const";
        break;
    case QualAttribute:
        problem = "can't modify an attribute";
        break;
    case QualUniform:
        // A uniform may be written. The check changes the tree here: this node's type leaves
        // QualUniform for QualUnnamed, so a second look at the node takes the default branch.
        typed->type.word.setQualifier(QualUnnamed);
        if (symbol == nullptr) {
            report(loc, " l-value required", opText, "%s", "");
            return true;
        }
        break;
    // For other qualifiers the basic type decides, and the base must be a named symbol.
    default:
        if (isSamplerType(typed->basicType()))
            problem = "can't modify a sampler";
        else if (typed->basicType() == BasicVoid)
            problem = "can't modify void";
        else if (symbol == nullptr) {
            report(loc, " l-value required", opText, "%s", "");
            return true;
        }
        break;
    }
    if (problem != nullptr) {
        if (symbol != nullptr)
            report(loc, " l-value required", opText, "\"%s\" (%s)", symbol->name->c_str(), problem);
        else
            report(loc, " l-value required", opText, "(%s)", problem);
        return true;
    }

    // Innermost swizzle first, as a recursive check would find them.
    for (size_t i = swizzles.size(); i-- > 0;) {
        AST_AggregateNode* components = swizzles[i]->right != nullptr ? swizzles[i]->right->toAggregate() : nullptr;
        if (components == nullptr)
            continue;
        // Sixteen entries cover the offsets readMatrixSwizzle can produce. Each swizzle in the
        // chain starts with a fresh set, since repetition matters only within one selection.
        bool used[16] = {};
        for (AST_Node* child : components->children) {
            AST_ConstantNode* constant = child != nullptr ? child->toConstant() : nullptr;
            if (constant == nullptr || constant->values.empty())
                continue;
            const int32_t offset = constant->values[0].i;
            if (offset < 0 || offset >= 16)
                continue;
            // An assignment to v.xx names offset 0 twice and stops here, since one component
            // cannot take two values.
            if (used[offset]) {
                report(loc, " l-value of swizzle cannot have duplicate components", opText, "%s", "");
                return true;
            }
            used[offset] = true;
        }
    }
    return false;
}

bool ParseContext::requireConstant(const SourceLoc& loc, const AST_TypedNode* node)
{
    // Constness is read from the qualifier, so a const variable qualifies as well as a literal. A
    // null node counts as not constant.
    if (node != nullptr && node->qualifier() == QualConst)
        return false;
    report(loc, "constant expression required", "", "%s", "");
    return true;
}

bool ParseContext::requireScalar(const SourceLoc& loc, const AST_TypedNode* node, const char* token)
{
    // Looks only at the shape: a vector fails through its size, and the basic type plays no part.
    if (node != nullptr && !node->type.word.isMatrix() && !node->type.word.isArray() && node->type.word.size() < 2)
        return false;
    report(loc, "scalar expression required", token, "%s", "");
    return true;
}

bool ParseContext::requireGlobalScope(const SourceLoc& loc, bool atGlobalScope, const char* token)
{
    if (atGlobalScope)
        return false;
    report(loc, "only allowed at global scope", token, "%s", "");
    return true;
}

bool ParseContext::rejectVoid(const SourceLoc& loc, const char* name, const TShaderType& type)
{
    if (type.word.basicType() != BasicVoid)
        return false;
    report(loc, "illegal use of type 'void'", name, "%s", "");
    return true;
}

bool ParseContext::requireScalarCondition(const SourceLoc& loc, const AST_TypedNode* node)
{
    // The accepted range runs from BasicFloat to BasicBool, so a numeric scalar also serves as a
    // condition although the message speaks of a boolean.
    if (node != nullptr && isScalarType(node->type.word) && isConditionBasic(node->basicType()))
        return false;
    report(loc, "boolean expression expected", "", "%s", "");
    return true;
}

bool ParseContext::requireConditionOrVector(const SourceLoc& loc, const AST_TypedNode* node)
{
    // Like requireScalarCondition, but the size is not tested, so vectors pass.
    if (node != nullptr && isConditionBasic(node->basicType()) && !node->type.word.isMatrix() &&
        !node->type.word.isArray())
        return false;
    report(loc, "boolean or vector expression expected", "", "%s", "");
    return true;
}

bool ParseContext::requireScalarConditionType(const SourceLoc& loc, const TShaderType& type)
{
    // The same rule as requireScalarCondition for callers that have only a type and no expression
    // node.
    const TypeWord word = type.word;
    if (isConditionBasic(word.basicType()) && word.size() < 2 && word.columns() < 2 && !word.isMatrix() &&
        !word.isArray())
        return false;
    report(loc, "boolean expression expected", "", "%s", "");
    return true;
}

bool ParseContext::rejectStructAttribute(const SourceLoc& loc, const TShaderType& type)
{
    if (type.word.basicType() != BasicStruct || type.word.qualifier() != QualAttribute)
        return false;
    report(loc, "cannot be used with a structure", "attribute", "%s", "");
    return true;
}

bool ParseContext::rejectSamplerOutput(const SourceLoc& loc, uint32_t direction, const TShaderType& type)
{
    // A sampler may still be passed in; only the out and inout directions are refused.
    if ((direction != QualOut && direction != QualInOut) || !isSamplerType(type.word.basicType()))
        return false;
    report(loc, "samplers cannot be output parameters", basicTypeName(type.word.basicType()), "%s", "");
    return true;
}

bool ParseContext::rejectAttributeArray(const SourceLoc& loc, const TShaderType& type)
{
    if (type.word.qualifier() != QualAttribute)
        return false;
    report(loc, "cannot declare arrays of this qualifier", typeText(type).c_str(), "%s", "");
    return true;
}

bool ParseContext::rejectArrayOfArray(const SourceLoc& loc, const TShaderType& type)
{
    if (!type.word.isArray())
        return false;
    report(loc, "multidimentional arrays ar not supported", typeText(type).c_str(), "%s", "");
    return true;
}

bool ParseContext::rejectUninitializedConst(const SourceLoc& loc, const char* name, TShaderType& type)
{
    if (type.word.qualifier() != QualConst)
        return false;
    report(loc, "variables with qualifier 'const' must be initialized", name, "%s", "");
    // After the error the caller's type becomes an ordinary temporary, so later code does not
    // treat the variable as a const without a value.
    type.word.setQualifier(QualTemporary);
    return true;
}

bool ParseContext::rejectReservedName(const SourceLoc& loc, const char* name)
{
    // Prefixes are not checked while at most two levels are open, so names declared that early may
    // carry them.
    if (symbolTable.getLevelCount() <= 2)
        return false;
    const char* prefix = startsWith(name, "gl_") ? "gl_" : startsWith(name, "bxsl_") ? "bxsl_" : nullptr;
    if (prefix == nullptr)
        return false;
    // The message shows the matched prefix as its token, not the whole name.
    report(loc, "reserved built-in name", prefix, "%s", "");
    return true;
}

bool ParseContext::rejectLocalSampler(const SourceLoc& loc, const char* name, const TShaderType& type)
{
    // Applies only inside nested scopes. Parameters are outside this check as long as their
    // declaration does not come through here.
    if (symbolTable.atGlobalLevel() || symbolTable.getLevelCount() <= 2 || !isSamplerType(type.word.basicType()))
        return false;
    report(loc, "samplers must be declared globally or as parameters", name, "%s", "");
    return true;
}

void ParseContext::recordCall(const SourceLoc& loc, const TFunction& callee)
{
    // A call outside any function has no caller and so cannot be part of a cycle.
    if (currentFunction == nullptr)
        return;
    const std::string caller(currentFunction->getMangledName().data(), currentFunction->getMangledName().size());
    // Both ends are stored under their mangled names, which keeps overloads apart in the graph;
    // the plain name is kept for the message. The texts are copied into the map, so the walk does
    // not depend on the lifetime of the function objects.
    calls[caller].push_back(RecordedCall{std::string(callee.getMangledName().data(), callee.getMangledName().size()),
                                         std::string(callee.getName().data(), callee.getName().size()), loc});
}

bool ParseContext::reportRecursiveCalls()
{
    // Depth first over the call graph, without recursion: a call of a function that is still
    // on the walk's stack closes a cycle.
    enum class Mark
    {
        // This must stay the first enumerator: marks[...] creates a missing entry with value zero,
        // and the walk relies on that meaning not visited.
        New,
        Open,
        Done
    };
    // One function on the walk's path. The name pointer refers into the calls map, which must
    // therefore not change during the walk; next is the index of the call to look at when the walk
    // returns here.
    struct Step
    {
        const std::string* function;
        size_t next;
    };
    std::map<std::string, Mark> marks;
    bool found = false;
    for (const auto& entry : calls) {
        if (marks[entry.first] != Mark::New)
            continue;
        std::vector<Step> stack{{&entry.first, 0}};
        marks[entry.first] = Mark::Open;
        while (!stack.empty()) {
            Step& step = stack.back();
            const auto out = calls.find(*step.function);
            // A function with no recorded calls, or with none left, is finished. Once Done it is
            // not walked again, so each function is expanded once however many callers it has.
            if (out == calls.end() || step.next >= out->second.size()) {
                marks[*step.function] = Mark::Done;
                stack.pop_back();
                continue;
            }
            // The index moves on before anything is pushed, because push_back may relocate the
            // stack and leave step dangling.
            const RecordedCall& call = out->second[step.next++];
            Mark& mark = marks[call.callee];
            // If a calls b and b calls a, the walk opens a, then b, and finds a still Open. The
            // error lands on the call inside b, and a is not pushed again, so the walk ends even
            // on cyclic input.
            if (mark == Mark::Open) {
                report(call.loc, "recursive call", call.name.c_str(), "%s", "");
                found = true;
            } else if (mark == Mark::New) {
                mark = Mark::Open;
                stack.push_back(Step{&call.callee, 0});
            }
        }
    }
    // Several closing calls may have been reported by now; the context is marked once for all of
    // them.
    if (found)
        markFailed();
    return found;
}

// Returns true on error, and then size is 0, so the caller has a defined value either way.
bool ParseContext::readArraySize(const SourceLoc& loc, const AST_TypedNode* node, int32_t& size)
{
    AST_ConstantNode* constant = node != nullptr ? const_cast<AST_TypedNode*>(node)->toConstant() : nullptr;
    // The node must be a folded integer constant. A const variable passes only if its use has
    // already become a constant node.
    if (constant == nullptr || constant->basicType() != BasicInt || constant->values.empty()) {
        report(loc, "array size must be a constant integer expression", "", "%s", "");
        size = 0;
        return true;
    }
    size = constant->values[0].i;
    if (size < 0) {
        report(loc, "array size must be a positive integer", "", "%s", "");
        size = 0;
        return true;
    }
    return false;
}

bool ParseContext::applyParameterQualifier(const SourceLoc& loc, uint32_t declared, uint32_t direction,
                                           TShaderType& parameter)
{
    // QualTemporary stands for a parameter declared without a storage qualifier; besides that only
    // const and uniform are allowed.
    if (declared != QualTemporary && declared != QualConst && declared != QualUniform) {
        report(loc, "qualifier not allowed on function parameter", parameterQualifierName(declared), "%s", "");
        return true;
    }
    // A const parameter cannot be written, so out and inout contradict it.
    if (declared == QualConst && direction != QualIn) {
        report(loc, "qualifier not allowed with ", "const", "%s", qualifierName(direction));
        return true;
    }
    // With no declared qualifier the direction becomes the parameter's qualifier, so a plain inout
    // parameter ends up as QualInOut. A declared const or uniform takes the place of the
    // direction.
    parameter.word.setQualifier(declared == QualTemporary ? direction : declared);
    return false;
}

// --- declarations ------------------------------------------------------------------------

bool ParseContext::resolveIdentifier(const AST_SymbolNode* node, TShaderType& type, int32_t highestIndex, bool isIndex,
                                     const SourceLoc& loc)
{
    // A null node, a node without a name and an unknown name all end in the same error, as does a
    // name that belongs to something other than a variable.
    TSymbol* symbol = node != nullptr && node->name != nullptr ? symbolTable.find(*node->name) : nullptr;
    if (symbol == nullptr || !symbol->isVariable()) {
        report(loc, " undeclared identifier", node != nullptr && node->name != nullptr ? node->name->c_str() : "", "%s",
               "");
        return true;
    }
    auto* variable = static_cast<TVariable*>(symbol);
    TShaderType& own = variable->getType();
    // Only an array without size takes its size later; its uses are chained through
    // nextSharingSize, ending at the variable's own type (a linked type never has null).
    if (!own.word.isArray() || own.arraySize != 0)
        return false;
    // Links this use in at the head of the chain. After uses u1 and u2 the chain runs u2, u1, own.
    // The address of type is stored, so the object must stay where it is for as long as the
    // variable's chain may be walked.
    if (&type != &own && type.nextSharingSize == nullptr) {
        type.nextSharingSize = variable->getSharedSizeHead() != nullptr ? variable->getSharedSizeHead() : &own;
        variable->setSharedSizeHead(&type);
        // A use linked late picks up the highest index seen so far.
        type.maxArraySize = std::max(type.maxArraySize, own.maxArraySize);
    }
    // Stores the smallest size that covers the index: index 5 gives 6. INT32_MAX is excluded
    // because adding 1 would overflow. The new bound is copied to each linked use, so that
    // declareArrayVariable can compare a later size with it.
    if (isIndex && highestIndex >= 0 && highestIndex < INT32_MAX && highestIndex + 1 > own.maxArraySize) {
        own.maxArraySize = highestIndex + 1;
        for (TShaderType* use = variable->getSharedSizeHead(); use != nullptr && use != &own; use = use->nextSharingSize)
            use->maxArraySize = own.maxArraySize;
    }
    return false;
}

bool ParseContext::declareVariable(const SourceLoc& loc, const char* name, const PoolString* annotation,
                                   const TShaderType& type)
{
    // A reserved name fails the parse but the variable is still declared, so that later uses do
    // not add undeclared identifier errors.
    if (rejectReservedName(loc, name))
        markFailed();
    // In contrast, a local sampler is turned away before it enters the table.
    if (rejectLocalSampler(loc, name, type))
        return true;
    auto* variable = new (*pool) TVariable(newPoolString(*pool, name), type);
    variable->setSemantic(annotation);
    if (!symbolTable.insert(variable)) {
        report(loc, "redefinition", name, "%s", "");
        return true;
    }
    // Checked after the insertion, so the name is known even when this returns true.
    return rejectVoid(loc, name, type);
}

bool ParseContext::declareArrayVariable(const SourceLoc& loc, const char* name, const PoolString* annotation,
                                        const TShaderType& type, TVariable*& variable)
{
    variable = nullptr;
    size_t level = 0;
    TSymbol* symbol = symbolTable.find(name, &level);
    // Levels count from 0, so the innermost one is the count minus 1. A name found further out is
    // shadowed by a new variable, not redeclared.
    if (symbol == nullptr || level + 1 != symbolTable.getLevelCount()) {
        if (rejectReservedName(loc, name) || rejectLocalSampler(loc, name, type))
            return true;
        TShaderType arrayType = type;
        arrayType.word.setArray(true);
        // Zero stands for an array whose size is still to come, and a negative size is stored the
        // same way.
        arrayType.arraySize = type.arraySize > 0 ? type.arraySize : 0;
        auto* created = new (*pool) TVariable(newPoolString(*pool, name), arrayType);
        created->setSemantic(annotation);
        if (!symbolTable.insert(created)) {
            report(loc, "INTERNAL ERROR inserting new symbol", name, "%s", "");
            return true;
        }
        if (rejectVoid(loc, name, type))
            return true;
        // Set only on the two successful paths; after an error the caller sees null.
        variable = created;
        return false;
    }

    if (!symbol->isVariable()) {
        report(loc, "variable expected", name, "%s", "");
        return true;
    }
    auto* existing = static_cast<TVariable*>(symbol);
    TShaderType& own = existing->getType();
    if (!own.word.isArray()) {
        report(loc, "redeclaring non-array as array", name, "%s", "");
        return true;
    }
    // Only an array still waiting for its size may be declared again, and the second declaration
    // supplies it.
    if (own.arraySize > 0) {
        report(loc, "redeclaration of array with size", name, "%s", "");
        return true;
    }
    // Both copies get size 0 before the comparison, so only the element types decide. The
    // variable's own type stays untouched until the checks have passed.
    TShaderType element = type;
    element.word.setArray(true);
    element.arraySize = 0;
    TShaderType ownElement = own;
    ownElement.arraySize = 0;
    if (!sameTypeIgnoringQualifier(element, ownElement)) {
        report(loc, "redeclaration of array with a different type", name, "%s", "");
        return true;
    }
    const int32_t size = type.arraySize;
    // The size must cover the indexes already used. If a[5] was seen, maxArraySize is 6, so a size
    // of 4 is refused and 6 is accepted. The chain is searched too, since a use can carry its own
    // bound.
    bool tooSmall = own.maxArraySize > size;
    for (TShaderType* use = existing->getSharedSizeHead(); use != nullptr && use != &own; use = use->nextSharingSize)
        tooSmall = tooSmall || use->maxArraySize > size;
    if (tooSmall) {
        report(loc, "higher index value already used for the array", name, "%s", "");
        return true;
    }
    // Gives the size to the uses already in the tree, whose types are separate copies. The walk
    // stops at the variable's own type, which is set afterwards.
    for (TShaderType* use = existing->getSharedSizeHead(); use != nullptr && use != &own; use = use->nextSharingSize) {
        use->word.setArray(true);
        use->arraySize = size;
    }
    own.arraySize = size;
    variable = existing;
    return false;
}

bool ParseContext::declareInitializedVariable(const SourceLoc& loc, const char* name, const PoolString* annotation,
                                              const TShaderType& type, AST_TypedNode*& initializer,
                                              AST_SymbolNode*& symbol, TVariable* existing)
{
    // Null on return means that there is no symbol to assign to, which is also the case for a
    // const folded into the table.
    symbol = nullptr;
    TVariable* variable = existing;
    // A variable passed in as existing is already in the table, so the name checks and the
    // insertion are skipped.
    if (variable == nullptr) {
        if (rejectReservedName(loc, name) || rejectLocalSampler(loc, name, type))
            return true;
        if (rejectVoid(loc, name, type))
            return true;
        variable = new (*pool) TVariable(newPoolString(*pool, name), type);
        variable->setSemantic(annotation);
        if (!symbolTable.insert(variable)) {
            report(loc, "redefinition", name, "%s", "");
            return true;
        }
    }
    // A reference to the type in the table: the size, members and qualifier changes below alter
    // the variable itself.
    TShaderType& declared = variable->getType();

    if (isArgumentList(initializer)) {
        // An array without a size takes the number of list entries, so three entries give size 3.
        // This has to precede buildConstructor, which compares the component count with arraySize.
        if (declared.word.isArray() && declared.arraySize == 0)
            declared.arraySize = int32_t(initializer->toAggregate()->children.size());
        if (declared.members == nullptr)
            declared.members = type.members;
        AST_TypedNode* constructed =
            buildConstructor(initializer, declared, TreeBuilder::constructorOperator(declared, true), loc);
        if (constructed == nullptr)
            return true;
        initializer = constructed;
    }
    if (initializer == nullptr)
        return true;

    if (AST_TypedNode* converted = TreeBuilder::addConversion(*this, OpAssign, declared, initializer))
        initializer = converted;

    // Read before the const branch can turn the variable into a temporary, so the test for global
    // initializers at the end still sees the qualifier as declared.
    const uint32_t qualifier = declared.word.qualifier();
    switch (qualifier) {
    case QualTemporary:
    case QualGlobal:
    case QualConst:
    case QualUniform:
        break;
    default: {
        const char* token = qualifier == QualAttribute   ? "attribute"
                            : qualifier == QualAutoclear ? "autoclear"
                            : qualifier == QualIn        ? "in"
                            : qualifier == QualOut       ? "out"
                            : qualifier == QualInOut     ? "inout"
                                                         : "unknown qualifier";
        report(loc, " cannot initialize this type of qualifier ", token, "%s", "");
        return true;
    }
    }

    if (qualifier == QualConst) {
        TShaderType initType = initializer->type;
        bool matches = sameTypeIgnoringQualifier(initType, declared);
        // Integer data may initialize a float const as long as the component counts agree, for
        // example 3 integers for 3 floats.
        if (!matches && initType.word.basicType() == BasicInt && declared.word.basicType() == BasicFloat) {
            TShaderType declaredCopy = declared;
            matches = componentsOf(initType) == componentsOf(declaredCopy);
        }
        if (!matches) {
            report(loc, " non-matching types for const initializer", "const", "%s", "");
            // The variable stays in the table after the error, so it is made a temporary: later
            // uses must not expect a constant value.
            declared.word.setQualifier(QualTemporary);
            return true;
        }
        if (initializer->qualifier() != QualConst) {
            // A const whose initializer is not known at compile time becomes an ordinary temporary
            // and goes on to get a symbol like any other variable.
            declared.word.setQualifier(QualTemporary);
        } else if (initializer->toConstant() != nullptr) {
            // The value lives in the table; uses of the name become copies of it.
            variable->setConstantNode(initializer);
            // Leaves symbol null, since no assignment has to be generated.
            return false;
        }
    }
    symbol = TreeBuilder::addSymbol(*this, *variable, loc);
    // Records the initializer with the variable, in addition to returning the symbol, for globals
    // other than uniforms.
    if (symbolTable.atGlobalLevel() && qualifier != QualUniform)
        variable->setGlobalInitializer(symbol, initializer);
    return false;
}

// --- calls and constructors --------------------------------------------------------------

TFunction* ParseContext::resolveCall(const SourceLoc& loc, const TFunction& call, bool& builtin)
{
    // Looks for the exact mangled name in all scopes first, and only then for an overload that
    // fits by conversion. An exact match in an outer scope therefore wins over a converted one
    // further in.
    builtin = false;
    size_t level = 0;
    TSymbol* symbol = symbolTable.find(call.getMangledName(), &level);
    if (symbol == nullptr) {
        // Goes from the innermost level outwards and stops at the first match, so overloads of
        // different levels do not compete. Ambiguity within one level ends the search with an
        // error.
        for (size_t i = symbolTable.getLevelCount(); i-- > 0 && symbol == nullptr;) {
            bool ambiguous = false;
            TFunction* found = symbolTable.getLevel(i).findOverload(call, ambiguous);
            if (ambiguous) {
                report(loc, "cannot resolve function call unambiguously", call.getName().c_str(), "%s",
                       "(check parameter types)");
                return nullptr;
            }
            if (found != nullptr) {
                symbol = found;
                level = i;
            }
        }
        if (symbol == nullptr) {
            report(loc, "no matching overloaded function found", call.getName().c_str(), "%s", "");
            return nullptr;
        }
    }
    // The name lookup can also return a symbol that is not a function, so this must be tested
    // before the cast below.
    if (!symbol->isFunction()) {
        report(loc, "function name expected", call.getName().c_str(), "%s", "");
        return nullptr;
    }
    // Level 0 of the table is the one that holds the built-in functions.
    builtin = level == 0;
    return static_cast<TFunction*>(symbol);
}

int32_t ParseContext::constructorCodeFor(const TShaderType& type) const
{
    return TreeBuilder::constructorOperator(type, true);
}

bool ParseContext::checkConstructorArguments(const SourceLoc& loc, AST_Node* arguments, const TFunction& constructor,
                                             int32_t op, TShaderType& constructed)
{
    // The caller receives the result type even when the check fails, and its qualifier may be
    // changed below.
    constructed = constructor.getReturnType();
    const int64_t wanted = componentsOf(constructed);
    int64_t total = 0;
    bool allConst = true, full = false, overFull = false, arrayArgument = false;
    const size_t count = constructor.getParameterCount();
    for (size_t i = 0; i < count; ++i) {
        TShaderType& argument = *constructor.getParameter(i).type;
        // full is tested before the argument is added, so the argument that crosses the limit is
        // allowed and only one after it is too many. For 3 wanted components, two arguments of 2
        // pass with a total of 4; for 2 wanted, a third scalar is refused.
        if (op != OpConstructStruct && full)
            overFull = true;
        total += componentsOf(argument);
        // Structures and arrays do not take part, because they are measured by member or element
        // count instead.
        if (op != OpConstructStruct && !constructed.word.isArray() && total >= wanted)
            full = true;
        if (argument.word.qualifier() != QualConst)
            allConst = false;
        if (argument.word.isArray())
            arrayArgument = true;
    }
    // A constructor whose arguments are all const is const itself, matrices excepted. A call
    // without arguments also counts as all const.
    if ((op < OpConstructMatrix2x2 || op > OpConstructMatrix4x4) && allConst)
        constructed.word.setQualifier(QualConst);

    // The first rule that applies gives the message. A total of exactly 1 is exempt from the data
    // check, so that a single scalar can fill a whole vector.
    const char* problem = nullptr;
    if (constructed.word.isArray() && int64_t(constructed.arraySize) != int64_t(count))
        problem = "array constructor needs one argument per array element";
    else if (arrayArgument && op != OpConstructStruct)
        problem = "constructing from a non-dereferenced array";
    else if (overFull)
        problem = "too many arguments";
    else if (op == OpConstructStruct && count > 1 && constructed.members != nullptr &&
             constructed.members->size() != count)
        problem = "Number of constructor parameters does not match the number of structure fields";
    else if (total != 1 && total < wanted)
        problem = "not enough data provided for construction";
    if (problem == nullptr) {
        // An argument list carries no type of its own: its elements are checked.
        std::vector<AST_Node*> list = argumentsOf(arguments);
        // An empty list gets a null entry, so a constructor without arguments is reported as
        // having none with a type instead of passing unchecked.
        if (list.empty())
            list.push_back(nullptr);
        for (AST_Node* argument : list) {
            AST_TypedNode* typed = argument != nullptr ? argument->toTyped() : nullptr;
            if (typed == nullptr)
                problem = "constructor argument does not have a type";
            else if (typed->basicType() == BasicVoid)
                problem = "cannot convert a void";
            else if (op != OpConstructStruct && isSamplerType(typed->basicType()))
                problem = "cannot convert a sampler";
            if (problem != nullptr)
                break;
        }
    }
    if (problem == nullptr)
        return false;
    report(loc, problem, "constructor", "%s", "");
    return true;
}

// Handles three shapes: a single argument, a list for an array, and a list for anything else. A
// list node is reused: its children are replaced and it becomes the constructor itself.
AST_TypedNode* ParseContext::buildConstructor(AST_Node* arguments, const TShaderType& type, int32_t op,
                                              const SourceLoc& loc)
{
    if (arguments == nullptr)
        return nullptr;
    // An array of structures is built through the array path, not member by member.
    const bool structure = type.word.basicType() == BasicStruct && !type.word.isArray();
    if (!isArgumentList(arguments)) {
        AST_TypedNode* argument = arguments->toTyped();
        if (argument == nullptr)
            return nullptr;
        if (!structure)
            return convertConstructorArgument(argument, type, op, loc, false);
        if (type.members == nullptr || type.members->empty())
            return nullptr;
        // A lone argument initializes the first member, and the wrapper gives it the structure's
        // type.
        AST_TypedNode* member = convertStructMemberArgument(1, argument, (*type.members)[0].type, loc);
        if (member == nullptr)
            return nullptr;
        auto* wrapper = new (*pool) AST_AggregateNode(*pool, OpConstructStruct, loc, type);
        wrapper->children.push_back(member);
        return wrapper;
    }

    AST_AggregateNode* list = arguments->toAggregate();
    if (type.word.isArray()) {
        // Components are counted, not entries: two elements of 2 components accept four scalars or
        // two vectors alike. The entries are kept as they are.
        int64_t found = 0;
        for (AST_Node* child : list->children) {
            AST_TypedNode* typed = child != nullptr ? child->toTyped() : nullptr;
            if (typed != nullptr)
                found += componentsOf(typed->type);
        }
        TShaderType element = type;
        const int64_t expected = int64_t(type.arraySize) * componentsPerElement(element);
        if (found != expected) {
            char reason[96];
            std::snprintf(reason, sizeof(reason), "improper number of arguments to array constructor, expected %lld got %lld",
                          static_cast<long long>(expected), static_cast<long long>(found));
            report(loc, reason, "constructor", "%s", "");
            markFailed();
            return nullptr;
        }
        AST_AggregateNode* node = TreeBuilder::setAggregateOperator(*this, list, OpConstructArray, loc);
        // Set after the operator is in place, so the node ends up with exactly the requested type.
        node->type = type;
        return node;
    }

    TShaderType element = type;
    for (size_t i = 0; i < list->children.size(); ++i) {
        AST_TypedNode* typed = list->children[i] != nullptr ? list->children[i]->toTyped() : nullptr;
        if (typed == nullptr)
            continue;
        AST_TypedNode* converted = nullptr;
        if (structure) {
            if (type.members != nullptr && i < type.members->size())
                converted = convertStructMemberArgument(int32_t(i + 1), typed, (*type.members)[i].type, loc);
        } else {
            // In a list only the component kind is converted; an argument need not have the full
            // shape of the result.
            converted = convertConstructorArgument(typed, element, op, loc, true);
        }
        // A null conversion leaves the child as it was. In a four-component vector built from two
        // vectors of 2, each argument is narrower than the result, gets null, and rightly stays in
        // place.
        if (converted != nullptr)
            list->children[i] = converted;
    }
    AST_AggregateNode* node = TreeBuilder::setAggregateOperator(*this, list, op, loc);
    node->type = type;
    return node;
}

AST_TypedNode* ParseContext::convertConstructorArgument(AST_TypedNode* argument, const TShaderType& type, int32_t op,
                                                        const SourceLoc& loc, bool inList)
{
    if (argument == nullptr)
        return nullptr;
    if (sameTypeIgnoringQualifier(argument->type, type))
        return argument;
    // Relies on the operator numbering: codes 51 to 71 are the scalar, vector and matrix
    // constructors. Structures and arrays lie above and have their own paths.
    if (op < OpConstructInt || op > OpConstructMatrix4x4) {
        report(loc, "unsupported construction", "", "%s", "");
        markFailed();
        return nullptr;
    }
    // Reduces the constructor to its scalar kind. Code 61 is the 3-component int constructor (3 +
    // 58), so it gives OpConstructInt; matrices and float vectors keep the default.
    int32_t scalarOp = OpConstructFloat;
    if (op == OpConstructInt || (op >= OpConstructInt2 && op <= OpConstructInt2 + 2))
        scalarOp = OpConstructInt;
    else if (op == OpConstructBool || (op >= OpConstructBool2 && op <= OpConstructBool2 + 2))
        scalarOp = OpConstructBool;
    AST_TypedNode* converted = TreeBuilder::addUnaryMath(*this, scalarOp, argument, loc);
    if (converted == nullptr) {
        report(loc, "can't convert", "constructor", "%s", "");
        return nullptr;
    }
    const TypeWord from = argument->type.word, to = type.word;
    // A vector cannot grow here, as the missing components have no value. padVectorArgument
    // catches this case beforehand when zeros are wanted.
    if (from.isVector() && to.isVector() && from.size() < to.size())
        return nullptr;
    if (inList || sameTypeIgnoringQualifier(converted->type, type))
        return converted;
    int32_t code = op;
    // A matrix may only be cut down: 4 x 4 to 3 x 3 is possible, the reverse gives null. The
    // constructor code is asked for again with the other flag.
    if (from.isMatrix() && to.isMatrix()) {
        if (from.size() < to.size() || from.columns() < to.columns())
            return nullptr;
        code = TreeBuilder::constructorOperator(type, false);
    }
    // The component kind now fits but the shape does not, as when a scalar fills a vector, so a
    // constructor node changes the shape.
    auto* wrapper = new (*pool) AST_AggregateNode(*pool, code, loc, type);
    wrapper->children.push_back(converted);
    return wrapper;
}

// The number is the member's position counted from 1 and serves only the message. Unlike
// convertConstructorArgument, this reports each failed conversion and marks the context failed.
AST_TypedNode* ParseContext::convertStructMemberArgument(int32_t number, AST_TypedNode* argument,
                                                         const TShaderType& member, const SourceLoc& loc)
{
    if (argument == nullptr)
        return nullptr;
    if (sameTypeIgnoringQualifier(argument->type, member))
        return argument;
    AST_TypedNode* converted = nullptr;
    // A constant is promoted directly to a new constant, which keeps it usable in constant
    // expressions. For a member that is not float, int or bool nothing is tried, and the error
    // below follows.
    if (AST_ConstantNode* constant = argument->toConstant()) {
        const uint32_t basic = member.word.basicType();
        if (basic == BasicFloat || basic == BasicInt || basic == BasicBool)
            converted = TreeBuilder::promoteConstant(*this, basic, constant);
    } else {
        converted = TreeBuilder::addConversion(*this, OpAssign, member, argument);
    }
    if (converted == nullptr) {
        report(loc, "", "constructor", "cannot convert parameter %d from '%s' to '%s'", number,
               basicTypeName(argument->basicType()), basicTypeName(member.word.basicType()));
        markFailed();
        return nullptr;
    }
    return converted;
}

AST_TypedNode* ParseContext::padVectorArgument(AST_TypedNode* argument, const TShaderType& type, int32_t op,
                                               const SourceLoc& loc)
{
    if (argument == nullptr)
        return nullptr;
    const TypeWord from = argument->type.word, to = type.word;
    // Fills a narrower vector with zeros: going from 2 to 4 components, the loop runs for 2 and 3
    // and appends two constants. They are written as floats, and buildConstructor converts them to
    // the kind of the target.
    if (from.isVector() && to.isVector() && from.size() < to.size()) {
        AST_AggregateNode* list = TreeBuilder::makeAggregate(*this, argument, loc);
        for (uint32_t i = from.size(); i < to.size(); ++i)
            list->children.push_back(TreeBuilder::addScalarConstant(*this, ConstantCell::ofFloat(0.0f), loc));
        return buildConstructor(list, type, op, loc);
    }
    return convertConstructorArgument(argument, type, op, loc, false);
}

// Fits the arguments of a call to the parameter types of the function chosen for it. Null means
// that there were no arguments or that they could not be fitted, so the caller has to tell these
// cases apart.
AST_Node* ParseContext::convertCallArguments(AST_Node* arguments, const TFunction& callee)
{
    if (arguments == nullptr)
        return nullptr;
    AST_AggregateNode* list = arguments->toAggregate();
    // A single argument may arrive without a list around it and is then matched to the first
    // parameter.
    if (list == nullptr) {
        AST_TypedNode* typed = arguments->toTyped();
        if (typed == nullptr || callee.getParameterCount() == 0)
            return nullptr;
        const TShaderType& parameter = *callee.getParameter(0).type;
        return padVectorArgument(typed, parameter, constructorCodeFor(parameter), arguments->location);
    }
    // More arguments than parameters would read past the parameter list in the loop. Fewer are
    // accepted, and only those given are converted.
    if (list->children.empty() || list->children.size() > callee.getParameterCount())
        return nullptr;
    for (size_t i = 0; i < list->children.size(); ++i) {
        AST_TypedNode* typed = list->children[i] != nullptr ? list->children[i]->toTyped() : nullptr;
        if (typed == nullptr)
            return nullptr;
        const TShaderType& parameter = *callee.getParameter(i).type;
        if (sameTypeIgnoringQualifier(typed->type, parameter))
            continue;
        AST_TypedNode* converted = padVectorArgument(typed, parameter, constructorCodeFor(parameter), typed->location);
        if (converted == nullptr)
            return nullptr;
        // Replaced in place, so if a later argument fails, the earlier ones in the caller's list
        // are already converted.
        list->children[i] = converted;
    }
    return list;
}
