#pragma once

#include <cstdint>

// The integer value of preprocessor text ("#if", "#elif", "#eval", "#for"). It lives beside
// the preprocessor, its only user, because it warns through the log, which sits above
// base/string.
namespace StringUtil
{
// Parentheses and prefix operators nested deeper than this make the evaluation fail.
constexpr uint32_t MaxExpressionNesting = 256;

// Evaluates text[start, end): the operator of lowest precedence at parenthesis depth 0
// splits the text (its rightmost occurrence, so operators associate to the left); leaves
// are numbers (C notation, automatic base), "(...)" and "length(...)". Comparisons of texts
// that are no numbers compare the texts. Values are 32-bit and wrap. False when the text
// cannot be read; result is then meaningless.
bool evaluateExpression(const char* text, uint32_t start, uint32_t end, int32_t& result);
} // namespace StringUtil
