/*
 * Carries out the preprocessor's directives for macros, conditionals, evaluation and loops. The
 * classes hold no state of their own: each execute() reads its argument ranges and acts on the
 * Preprocessor it is given. The conditionals share a depth and one level value per depth there: 0
 * means the block is active, 1 that it is skipped but a later branch may still be taken, 2 that it
 * is skipped until its #endif. #if, #ifdef and #ifndef open a level, #elif and #else change it,
 * and #endif drops it.
 */
#include "base/shader/preprocessor/PreprocessorMetaMacro.h"

#include "base/shader/preprocessor/Preprocessor.h"
#include "base/shader/preprocessor/PreprocessorExpression.h"

#include <cstdio>
#include <string>

namespace
{
using Arguments = PreprocessorDirectiveArguments;

// The trimmed first argument when it is exactly one identifier, else empty.
bool singleIdentifier(Preprocessor& preprocessor, size_t start, size_t end, std::string& name)
{
    // start and end are copies, so trimming them does not affect the caller's range. The
    // identifier has to reach exactly to the trimmed end: "A B" is refused. name is left untouched
    // on failure.
    if (!preprocessor.trimRange(start, end) || preprocessor.identifierEnd(start) != end)
        return false;
    name = std::string(preprocessor.textOf(start, end));
    return true;
}

std::string trimmed(const std::string& text, const char* blanks)
{
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    // Some character outside blanks exists at this point, so find_last_not_of() finds one too.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Opens a conditional level; false when the enclosing block skips (or no level is left),
// so that the directive stops there.
bool openLevel(Preprocessor& preprocessor)
{
    const uint32_t depth = preprocessor.conditionDepth();
    // No level is opened in this case, so the depth stays at most MaxConditionLevels - 1.
    if (depth + 1 >= Preprocessor::MaxConditionLevels) {
        preprocessor.reportError("too many nested #ifs");
        return false;
    }
    // The level is opened even inside a skipped block, so that its #endif has something to close.
    // It inherits the enclosing value, which keeps everything nested in a skipped block skipped,
    // and starts an active one as active.
    preprocessor.setConditionDepth(depth + 1);
    preprocessor.setConditionLevel(depth + 1, preprocessor.conditionLevel(depth));
    return preprocessor.conditionLevel(depth) == 0;
}

// The body and parameters shared by "#define" and "#defeval".
bool defineMacro(Preprocessor& preprocessor, const Arguments& arguments, const std::string& name, std::string body,
                 const char* parameterError)
{
    // The old definition goes first, so at most the new one is left under this name, even if the
    // parameter list turns out to be bad.
    preprocessor.removeMacro(name);
    std::unique_ptr<PreprocessorMacro> owned = preprocessor.newMacro(name);
    // Kept because owned is moved into the preprocessor below, while the parameters are filled in
    // afterwards.
    PreprocessorMacro* macro = owned.get();
    macro->body = std::move(body);
    macro->noCommentScan = preprocessor.currentInput()->noCommentScan;
    preprocessor.addMacro(std::move(owned));
    if (!arguments.hasParameterList) {
        // Without a parameter list the body decides: if it refers to arguments the macro takes
        // them by position, otherwise it takes none.
        macro->parameterMode = preprocessor.bodyHasArgumentReference(*macro) ? PreprocessorMacro::Positional
                                                                             : PreprocessorMacro::NoParameters;
        return true;
    }
    // Empty parentheses arrive as a single blank parameter and also mean positional arguments, not
    // one parameter without a name.
    if (arguments.parameterCount == 1) {
        size_t start = arguments.parameterStarts[0];
        size_t end = arguments.parameterEnds[0];
        if (!preprocessor.trimRange(start, end)) {
            macro->parameterMode = PreprocessorMacro::Positional;
            return true;
        }
    }
    for (uint32_t i = 0; i < arguments.parameterCount; ++i) {
        // A parameter name must not begin with a digit: a number in the list is no name.
        std::string parameter;
        if (!singleIdentifier(preprocessor, arguments.parameterStarts[i], arguments.parameterEnds[i], parameter) ||
            (parameter[0] >= '0' && parameter[0] <= '9')) {
            preprocessor.reportError(parameterError);
            return false;
        }
        macro->parameterNames.push_back(std::move(parameter));
        // With named parameters the mode is their number. It is updated for each name, so a list
        // that breaks at the third name leaves a macro with two.
        macro->parameterMode = static_cast<int32_t>(macro->parameterNames.size());
    }
    return true;
}

bool warnExtra(Preprocessor& preprocessor, const Arguments& arguments, const char* warning);

// "#ifdef" (active when the macro exists) and "#ifndef" (active when it does not).
bool openLevelIfDefined(Preprocessor& preprocessor, const Arguments& arguments, bool activeWhenDefined,
                        const char* extraWarning, const char* identifierError)
{
    // In a skipped block the inherited value already keeps the new level inactive, so the name is
    // neither checked nor looked up.
    if (!openLevel(preprocessor))
        return true;
    warnExtra(preprocessor, arguments, extraWarning);
    std::string name;
    if (!singleIdentifier(preprocessor, arguments.firstStart, arguments.firstEnd, name)) {
        preprocessor.reportError(identifierError);
        // The level stays open after this error, still active as openLevel() left it, so the
        // matching #endif finds its partner.
        return false;
    }
    const bool defined = preprocessor.findMacro(name) != nullptr;
    // For #ifndef and an unknown name both sides are false, hence equal, and the block is active.
    preprocessor.setConditionLevel(preprocessor.conditionDepth(), defined == activeWhenDefined ? 0 : 1);
    return true;
}

// An extra argument is only worth a warning; the directive is carried out all the same.
bool warnExtra(Preprocessor& preprocessor, const Arguments& arguments, const char* warning)
{
    if (arguments.state == Arguments::Second)
        preprocessor.reportWarning(warning);
    return true;
}
} // namespace

bool PreprocessorMetaMacroDefine::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    if (preprocessor.isSkipping())
        return true;
    std::string name;
    if (!singleIdentifier(preprocessor, arguments.firstStart, arguments.firstEnd, name)) {
        preprocessor.reportError("#define requires an identifier");
        return false;
    }
    std::string body;
    // A missing second argument gives an empty body. Unlike #defeval, the text does not go through
    // processText() here.
    if (arguments.state == Arguments::Second)
        body = preprocessor.copyBodyText(arguments.secondStart, arguments.secondEnd, 0);
    return defineMacro(preprocessor, arguments, name, std::move(body),
                       "#define with named args needs identifiers as arg names");
}

bool PreprocessorMetaMacroDefeval::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    if (preprocessor.isSkipping())
        return true;
    std::string name;
    if (!singleIdentifier(preprocessor, arguments.firstStart, arguments.firstEnd, name)) {
        preprocessor.reportError("#defeval requires an identifier");
        // Unlike #define, the directive goes on after the error, with the raw, untrimmed argument
        // text as the macro's name.
        name = std::string(preprocessor.textOf(arguments.firstStart, arguments.firstEnd));
    }
    // Expanded before the old definition goes, so the body may use it.
    std::string body;
    if (arguments.state == Arguments::Second)
        body = preprocessor.processText(arguments.secondStart, arguments.secondEnd - arguments.secondStart,
                                        preprocessor.isLineStart(arguments.secondStart), 0);
    return defineMacro(preprocessor, arguments, name, std::move(body),
                       "#defeval with named args needs identifiers as arg names");
}

bool PreprocessorMetaMacroUndef::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    if (preprocessor.isSkipping())
        return true;
    warnExtra(preprocessor, arguments, "extra argument to #undef ignored");
    std::string name;
    if (!singleIdentifier(preprocessor, arguments.firstStart, arguments.firstEnd, name)) {
        preprocessor.reportError("#undef requires an identififier");
        return false;
    }
    // The macro is not looked up first, so undefining an unknown name raises no message here.
    preprocessor.removeMacro(name);
    return true;
}

bool PreprocessorMetaMacroIfdef::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    return openLevelIfDefined(preprocessor, arguments, true, "extra argument to #ifdef ignored",
                              "#ifdef requires an identififier");
}

bool PreprocessorMetaMacroIfndef::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    return openLevelIfDefined(preprocessor, arguments, false, "extra argument to #ifndef ignored",
                              "#ifndef requires an identififier");
}

bool PreprocessorMetaMacroIf::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    // Stopping here leaves the condition of a skipped #if unevaluated, so its text is not expanded
    // and cannot raise errors.
    if (!openLevel(preprocessor))
        return true;
    const int32_t value = preprocessor.evaluateCondition(arguments.firstStart, arguments.expressionEnd());
    // Only positive values activate the block: "#if -1" is skipped just like "#if 0", which
    // differs from C. The level was active until now, which lets the condition's own text expand.
    preprocessor.setConditionLevel(preprocessor.conditionDepth(), value > 0 ? 0 : 1);
    return true;
}

bool PreprocessorMetaMacroElif::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    const uint32_t depth = preprocessor.conditionDepth();
    if (depth == 0) {
        preprocessor.reportError("#elif without #if");
        return false;
    }
    // The whole conditional sits in a skipped block; its inherited level must stay as it is.
    if (preprocessor.conditionLevel(depth - 1) != 0)
        return true;
    // A branch was already taken, either the one just ending (0) or an earlier one (2). The
    // expression is not evaluated and 2 bars the branches that follow: "#if 1", "#elif 1", "#else"
    // runs through 0, 2, 2.
    if (preprocessor.conditionLevel(depth) != 1) {
        preprocessor.setConditionLevel(depth, 2);
        return true;
    }
    // Active while the expression expands, or its text would be swallowed.
    preprocessor.setConditionLevel(depth, 0);
    const int32_t value = preprocessor.evaluateCondition(arguments.firstStart, arguments.expressionEnd());
    // Back to 1 when the condition fails, so the next #elif or #else gets its chance: "#if 0",
    // "#elif 0", "#else" runs through 1, 1, 0.
    preprocessor.setConditionLevel(depth, value > 0 ? 0 : 1);
    return true;
}

bool PreprocessorMetaMacroElse::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    const uint32_t depth = preprocessor.conditionDepth();
    // Checked before the level changes, so the warning depends on whether the branch that ends
    // here was active.
    if (preprocessor.conditionLevel(depth) == 0 && arguments.state != Arguments::None)
        preprocessor.reportWarning("extra argument to #else ignored");
    // Outside a conditional, or with the enclosing block skipped, no level is changed.
    if (depth == 0 || preprocessor.conditionLevel(depth - 1) != 0)
        return true;
    const int32_t level = preprocessor.conditionLevel(depth);
    // Ends an active branch, starts one if none was taken yet, and keeps 2 as it is.
    preprocessor.setConditionLevel(depth, level == 0 ? 1 : (level == 1 ? 0 : 2));
    return true;
}

bool PreprocessorMetaMacroEndif::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    const uint32_t depth = preprocessor.conditionDepth();
    if (preprocessor.conditionLevel(depth) == 0 && arguments.state != Arguments::None)
        preprocessor.reportWarning("extra argument to #endif ignored");
    if (depth == 0) {
        preprocessor.reportError("#endif without #if");
        return false;
    }
    // The value of the closed level needs no reset, as openLevel() overwrites it when that depth
    // is used again.
    preprocessor.setConditionDepth(depth - 1);
    return true;
}

bool PreprocessorMetaMacroEval::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    const size_t end = arguments.expressionEnd();
    // Macros are expanded first; the evaluator itself knows nothing of them and would treat a name
    // as text without a value.
    const std::string text = preprocessor.processText(arguments.firstStart, end - arguments.firstStart,
                                                      preprocessor.isLineStart(arguments.firstStart), 0);
    int32_t value = 0;
    if (!text.empty() && StringUtil::evaluateExpression(text.c_str(), 0, static_cast<uint32_t>(text.size()), value)) {
        // The longest number, "-2147483648", takes 11 characters and the terminator, so 16 are
        // enough.
        char number[16];
        snprintf(number, sizeof(number), "%d", value);
        preprocessor.writeDirect(number);
        return true;
    }
    // Without a value the expanded text is processed once more and written in place of a number,
    // and the directive reports failure.
    preprocessor.writeDirect(preprocessor.processString(text, preprocessor.isLineStart(arguments.firstStart), 0));
    return false;
}

bool PreprocessorMetaMacroFor::execute(Preprocessor& preprocessor, const Arguments& arguments) const
{
    if (arguments.state != Arguments::Second) {
        preprocessor.reportError("#for needs 2 parameters");
        return false;
    }
    if (preprocessor.isSkipping())
        return true;
    const char* invalid = "#for invalid param format";
    size_t headStart = arguments.firstStart;
    size_t headEnd = arguments.firstEnd;
    preprocessor.trimRange(headStart, headEnd);
    // The head is expanded before it is taken apart, so a macro may supply the variable, the
    // bounds or even the parentheses.
    std::string head = preprocessor.processText(headStart, headEnd - headStart, preprocessor.isLineStart(headStart), 0);
    if (head.empty()) {
        preprocessor.reportError(invalid);
        return false;
    }
    if (head.front() == '(') {
        // The size test catches a lone "(", for which the substr() length below would wrap around.
        if (head.size() < 2 || head.back() != ')') {
            preprocessor.reportError(invalid);
            return false;
        }
        head = head.substr(1, head.size() - 2);
    }
    const size_t equals = head.find('=');
    // Commas count only after the "=". For "i=1,5,2" the parts are variable "i", start "1", end
    // "5" and step "2".
    const size_t firstComma = equals == std::string::npos ? std::string::npos : head.find(',', equals + 1);
    if (firstComma == std::string::npos) {
        preprocessor.reportError(invalid);
        return false;
    }
    const size_t secondComma = head.find(',', firstComma + 1);
    const std::string variable = trimmed(head.substr(0, equals), " \t\r\n");
    if (variable.empty()) {
        preprocessor.reportError(invalid);
        return false;
    }
    auto evaluate = [&](const std::string& text, int32_t& value) {
        return !text.empty() && StringUtil::evaluateExpression(text.c_str(), 0, static_cast<uint32_t>(text.size()), value);
    };
    const std::string startText = preprocessor.processString(head.substr(equals + 1, firstComma - equals - 1), false, 0);
    // Without a second comma the end takes the rest of the head.
    const std::string endText = preprocessor.processString(
        head.substr(firstComma + 1, secondComma == std::string::npos ? std::string::npos : secondComma - firstComma - 1),
        false, 0);
    int32_t first = 0;
    int32_t last = 0;
    int32_t step = 1;
    // A missing step keeps the default of 1. Whatever follows the second comma is read as the
    // step, so a further comma makes it unreadable: "i=0,4,1,9" has the step "1,9" and is refused.
    const bool stepRead = secondComma == std::string::npos || evaluate(head.substr(secondComma + 1), step);
    // A step of 0 would never reach the end. hasError() is asked as well, since expanding the
    // bounds may have failed.
    if (preprocessor.hasError() || !evaluate(startText, first) || !evaluate(endText, last) || !stepRead || step == 0) {
        preprocessor.reportError(invalid);
        return false;
    }
    // The loop needs the name for itself. The earlier definition is not restored, so the name is
    // undefined after the loop.
    if (preprocessor.findMacro(variable) != nullptr) {
        preprocessor.reportWarning("#for loop variable already defined");
        preprocessor.removeMacro(variable);
    }
    // Stepped in 64 bits: an end near the 32-bit limit would otherwise wrap and never stop.
    for (int64_t v = first; step > 0 ? v <= last : v >= last; v += step) {
        // Lets the preprocessor end the loop before the last value; the result then depends on
        // hasError().
        if (!preprocessor.countPass())
            break;
        // The counter is an ordinary macro, defined anew for each pass. It has to be in place
        // before the body is processed, because that expansion is what inserts the value.
        std::unique_ptr<PreprocessorMacro> counter = preprocessor.newMacro(variable);
        counter->body = std::to_string(v);
        counter->noCommentScan = preprocessor.currentInput()->noCommentScan;
        preprocessor.addMacro(std::move(counter));
        std::string body = preprocessor.processText(arguments.secondStart, arguments.secondEnd - arguments.secondStart,
                                                    preprocessor.isLineStart(arguments.secondStart), 0);
        size_t from = 0;
        size_t length = body.size();
        // One outer pair of parentheses is dropped: "(ab)" is output as "ab". The closing one goes
        // only if the opening one was there, and the second length test keeps a body of just "("
        // from going below zero.
        if (length > 0 && body[0] == '(') {
            from = 1;
            --length;
            if (length > 0 && body.back() == ')')
                --length;
        }
        // The view points into body, which lives until the end of this pass, so no copy of the
        // stripped text is made.
        preprocessor.outputText(std::string_view(body).substr(from, length), false);
        // Removed before the next pass defines it again, and also before an error leaves the loop.
        preprocessor.removeMacro(variable);
        if (preprocessor.hasError())
            break;
    }
    preprocessor.removeMacro(variable);
    return !preprocessor.hasError();
}
