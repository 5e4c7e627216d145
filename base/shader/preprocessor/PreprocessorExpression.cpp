/*
 * Turns a piece of preprocessor text into a 32-bit integer, or reports that it has none. Building
 * an Evaluator pairs up the parentheses; run() then loops over frames, trimming each one,
 * classifying it as operator chain, prefix operator, parenthesis or leaf, and pushing its operands
 * as new frames. A finished frame leaves its outcome in the local ret, where the frame below it
 * picks it up on the next turn. A part without a numeric value does not stop the work, because a
 * comparison can still compare its text; if no comparison absorbs it, the whole evaluation ends as
 * false.
 */
#include "base/shader/preprocessor/PreprocessorExpression.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// The text is split at the rightmost lowest-precedence operator at parenthesis depth 0,
// and each side evaluated the same way. Done literally, that recursion is as deep as the
// text is long and rescans the text at every split. Here one frame stands for the whole
// left-associative chain of an operator (all its depth-0 occurrences, found in one scan),
// the frames live on an explicit stack, and scans jump over parenthesised groups through
// a table of matching parentheses built once. The results are those of the literal split.
namespace
{
// The order is the precedence, lowest first, and lowestOperator() picks the smallest number. No
// two operators share a level: Times lies below Divide, so "2 * 7 / 4" is 2 * (7 / 4) = 2. The
// comparisons must stay contiguous, from NotEqual to Less, for isComparison().
enum Operator : uint8_t
{
    OrOr,
    AndAnd,
    BitOr,
    BitXor,
    BitAnd,
    NotEqual,
    Equal,
    GreaterEqual,
    Greater,
    LessEqual,
    Less,
    Plus,
    Minus,
    Times,
    Divide,
    Modulo,
    OperatorCount
};

// Characters per operator, indexed by Operator. An entry must move together with its enumerator,
// because the right operand starts this far after the operator.
constexpr uint32_t OperatorLength[OperatorCount] = {2, 2, 1, 1, 1, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1};
// Recorded in m_opens for a ")" that closes nothing.
constexpr uint32_t None = 0xFFFFFFFFu;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isComparison(uint8_t op)
{
    return op >= NotEqual && op <= Less;
}

// When ok is false the text has no integer value (a name, an empty operand) and value means
// nothing, but evaluation goes on.
struct Value
{
    int32_t value;
    bool ok;
};

// One range of text under evaluation. It is pushed as Fresh with untrimmed bounds and changes kind
// when it has to wait for operands; a leaf is popped while still Fresh.
struct Frame
{
    enum Kind : uint8_t
    {
        Fresh,
        Chain,
        Unary,
        Parenthesis
    };
    uint32_t start;
    uint32_t end;
    uint32_t nesting;
    Kind kind;
    // An Operator in a Chain frame, the prefix character itself in a Unary frame.
    uint8_t op;
    bool operatorFree; // a prefix operator's operand: its parent's scan found no operator
    // An index, not a pointer: m_ops can reallocate while the operands are evaluated.
    uint32_t opsBegin;
    uint32_t opsCount;
    // How many operands have been folded into acc.
    uint32_t next;
    Value acc;
};

class Evaluator
{
public:
    // Visits the text from left to right, so m_closes comes out sorted, which matchingOpen()
    // relies on. For "(a)(b)" m_closes is {2, 5} and m_opens is {0, 3}. A "(" that is left open
    // gets no entry.
    Evaluator(const char* text, uint32_t start, uint32_t end) : m_text(text)
    {
        std::vector<uint32_t> open;
        for (uint32_t i = start; i < end; ++i) {
            if (text[i] == '(') {
                open.push_back(i);
            } else if (text[i] == ')') {
                m_closes.push_back(i);
                m_opens.push_back(open.empty() ? None : open.back());
                if (!open.empty())
                    open.pop_back();
            }
        }
    }

    bool run(uint32_t start, uint32_t end, int32_t& result);

private:
    void trim(uint32_t& start, uint32_t& end) const
    {
        while (start < end && isBlank(m_text[start]))
            ++start;
        while (end > start && isBlank(m_text[end - 1]))
            --end;
    }

    // The position must be that of a ")" inside the range given to the constructor; for another
    // position the binary search would return a neighbour's partner.
    uint32_t matchingOpen(uint32_t close) const
    {
        const auto it = std::lower_bound(m_closes.begin(), m_closes.end(), close);
        return m_opens[static_cast<size_t>(it - m_closes.begin())];
    }

    // The operator occurrence starting at position i of [start, end), lowest level first;
    // writes up to two (a "||" is also a "|").
    uint32_t operatorsAt(uint32_t i, uint32_t start, uint32_t end, uint8_t* out) const
    {
        const char c = m_text[i];
        // The second character is read only inside the range, so an operator cannot borrow a
        // character from beyond its operand.
        const bool pairPossible = i + 1 < end;
        const char n = pairPossible ? m_text[i + 1] : '\0';
        switch (c) {
        case '|':
            out[0] = n == '|' ? OrOr : BitOr;
            out[1] = BitOr;
            return n == '|' ? 2 : 1;
        case '&':
            out[0] = n == '&' ? AndAnd : BitAnd;
            out[1] = BitAnd;
            return n == '&' ? 2 : 1;
        case '^': out[0] = BitXor; return 1;
        case '!':
            out[0] = NotEqual;
            return n == '=' ? 1 : 0;
        case '=':
            out[0] = Equal;
            return n == '=' ? 1 : 0;
        case '>':
            out[0] = n == '=' ? GreaterEqual : Greater;
            out[1] = Greater;
            return n == '=' ? 2 : 1;
        case '<':
            out[0] = n == '=' ? LessEqual : Less;
            out[1] = Less;
            return n == '=' ? 2 : 1;
        case '+': out[0] = Plus; return 1;
        case '-':
            // A leading minus is a negation, never a difference.
            out[0] = Minus;
            // This needs a trimmed range, or a blank before the sign would make it a difference.
            // In "-2 * 3" the sign is at the start, so the text splits at the star and gives (-2)
            // * 3 = -6.
            return i == start ? 0 : 1;
        case '*': out[0] = Times; return 1;
        case '/': out[0] = Divide; return 1;
        case '%': out[0] = Modulo; return 1;
        default: return 0;
        }
    }

    // Walks the depth-0 positions of [start, end) from the right; stops where an unmatched
    // "(" would make the depth negative. The visitor returns false to stop early.
    template <typename Visit>
    void scan(uint32_t start, uint32_t end, Visit visit) const
    {
        uint32_t i = end;
        while (i > start) {
            --i;
            const char c = m_text[i];
            if (c == ')') {
                const uint32_t open = matchingOpen(i);
                // The group has no beginning within this range, so whatever lies to its left is
                // not at depth 0.
                if (open == None || open < start)
                    return;
                i = open;
                continue;
            }
            if (c == '(')
                return;
            if (!visit(i))
                return;
        }
    }

    uint8_t lowestOperator(uint32_t start, uint32_t end) const
    {
        uint8_t best = OperatorCount;
        scan(start, end, [&](uint32_t i) {
            uint8_t ops[2];
            const uint32_t count = operatorsAt(i, start, end, ops);
            for (uint32_t k = 0; k < count; ++k)
                best = std::min(best, ops[k]);
            // Nothing ranks below OrOr, so the rest of the range cannot change the answer.
            return best != OrOr;
        });
        return best;
    }

    // The occurrences of one operator, left to right, appended to m_ops.
    void collect(uint8_t op, uint32_t start, uint32_t end)
    {
        const size_t first = m_ops.size();
        uint32_t limit = end;
        scan(start, end, [&](uint32_t i) {
            uint8_t ops[2];
            const uint32_t count = operatorsAt(i, start, end, ops);
            for (uint32_t k = 0; k < count; ++k) {
                // limit is the start of the occurrence accepted last, so accepted ones do not
                // overlap. In "a|||b" the "||" at 2 is taken first; the one at 1 would end at 3,
                // past the limit of 2, and is dropped.
                if (ops[k] == op && i + OperatorLength[op] <= limit) {
                    m_ops.push_back(i);
                    limit = i;
                    break;
                }
            }
            return true;
        });
        // Only the new tail is reversed; the entries before it belong to chains still waiting
        // further down the stack.
        std::reverse(m_ops.begin() + static_cast<std::ptrdiff_t>(first), m_ops.end());
    }

    Value leaf(uint32_t start, uint32_t end) const;
    Value apply(uint8_t op, Value left, uint32_t leftStart, uint32_t leftEnd, Value right, uint32_t rightStart,
                uint32_t rightEnd) const;

    // Borrowed from the caller, and must outlive the Evaluator.
    const char* m_text;
    std::vector<uint32_t> m_closes;
    std::vector<uint32_t> m_opens;
    // Shared by the active chains as a stack: a nested chain appends its positions on top and cuts
    // them off when it is done.
    std::vector<uint32_t> m_ops;
    std::vector<Frame> m_stack;
};

Value Evaluator::leaf(uint32_t start, uint32_t end) const
{
    // A C long integer with automatic base; too large a number stops at LONG_MAX as the C
    // reader does, and the value is its low 32 bits.
    uint32_t i = start;
    uint32_t base = 10;
    // The range must not be empty; run() filters that out first. A leading zero selects octal, so
    // "010" is 8 and "08" is no number. "0x" counts as a prefix only with a hex digit behind it:
    // "0x1F" is 31, while "0x" stops at the x and fails.
    if (m_text[i] == '0') {
        base = 8;
        if (i + 2 < end && (m_text[i + 1] == 'x' || m_text[i + 1] == 'X') && isxdigit(static_cast<unsigned char>(m_text[i + 2]))) {
            base = 16;
            i += 2;
        }
    }
    constexpr uint64_t LongMax = 0x7FFFFFFFFFFFFFFFull;
    uint64_t value = 0;
    bool overflow = false;
    const uint32_t digitsStart = i;
    for (; i < end; ++i) {
        const char c = m_text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        if (digit >= base)
            break;
        // Tested before multiplying, so the product cannot wrap. After an overflow the loop still
        // runs on, because a later character may show that the text is no number at all.
        if (value > (LongMax - digit) / base)
            overflow = true;
        else
            value = value * base + digit;
    }
    if (i == digitsStart || i != end)
        return {0, false};
    if (overflow)
        value = LongMax;
    // "4294967295" becomes -1 and "4294967296" becomes 0; a number cut off at LongMax also becomes
    // -1.
    return {static_cast<int32_t>(static_cast<uint32_t>(value)), true};
}

Value Evaluator::apply(uint8_t op, Value left, uint32_t leftStart, uint32_t leftEnd, Value right,
                       uint32_t rightStart, uint32_t rightEnd) const
{
    if (isComparison(op)) {
        int compared;
        if (left.ok && right.ok) {
            compared = left.value < right.value ? -1 : (left.value > right.value ? 1 : 0);
        } else {
            // One side without a value is enough to compare both as trimmed source text, byte by
            // byte, with a prefix counting as smaller: "ab" < "abc" is 1. An empty operand takes
            // part as empty text. The outcome is a valid number in either case.
            trim(leftStart, leftEnd);
            trim(rightStart, rightEnd);
            const uint32_t leftLength = leftEnd - leftStart;
            const uint32_t rightLength = rightEnd - rightStart;
            const int bytes = memcmp(m_text + leftStart, m_text + rightStart, std::min(leftLength, rightLength));
            compared = bytes != 0 ? (bytes < 0 ? -1 : 1)
                                  : (leftLength < rightLength ? -1 : (leftLength > rightLength ? 1 : 0));
        }
        bool truth = false;
        switch (op) {
        case NotEqual: truth = compared != 0; break;
        case Equal: truth = compared == 0; break;
        case GreaterEqual: truth = compared >= 0; break;
        case Greater: truth = compared > 0; break;
        case LessEqual: truth = compared <= 0; break;
        default: truth = compared < 0; break;
        }
        return {truth ? 1 : 0, true};
    }
    // Both operands are already evaluated, so "||" and "&&" do not short-circuit: "1 || abc" has
    // no value.
    if (!left.ok || !right.ok)
        return {0, false};
    // Two's complement wrapping, done on unsigned values so that it is defined.
    const uint32_t a = static_cast<uint32_t>(left.value);
    const uint32_t b = static_cast<uint32_t>(right.value);
    uint32_t r = 0;
    switch (op) {
    case OrOr: r = (a != 0 || b != 0) ? 1 : 0; break;
    case AndAnd: r = (a != 0 && b != 0) ? 1 : 0; break;
    case BitOr: r = a | b; break;
    case BitXor: r = a ^ b; break;
    case BitAnd: r = a & b; break;
    case Plus: r = a + b; break;
    case Minus: r = a - b; break;
    case Times: r = a * b; break;
    case Divide:
        if (right.value == 0) {
            LogManager::getInstance().printWarning("Warning: Dividing by zero in string arithmetic evaluation.\n");
            // The result stays a valid 0, so evaluation continues after the warning.
            r = 0;
        } else if (right.value == -1) {
            // Negated by hand, since dividing -2147483648 by -1 overflows in C++; here it wraps
            // back to -2147483648.
            r = 0u - a;
        } else {
            r = static_cast<uint32_t>(left.value / right.value);
        }
        break;
    default:
        if (right.value == 0) {
            LogManager::getInstance().printWarning("Warning: Modulo with zero in string arithmetic evaluation.\n");
            r = 0;
        } else if (right.value == -1) {
            // The remainder by -1 is 0 for every number, and computing it for -2147483648 would be
            // undefined.
            r = 0;
        } else {
            r = static_cast<uint32_t>(left.value % right.value);
        }
        break;
    }
    return {static_cast<int32_t>(r), true};
}

bool Evaluator::run(uint32_t start, uint32_t end, int32_t& result)
{
    m_stack.push_back({start, end, 0, Frame::Fresh, 0, false, 0, 0, 0, {0, false}});
    Value ret{0, false};
    while (!m_stack.empty()) {
        // This reference dies with the next push_back or pop_back on m_stack, so each case
        // finishes with the frame before it pushes a child.
        Frame& frame = m_stack.back();
        switch (frame.kind) {
        case Frame::Fresh: {
            uint32_t s = frame.start;
            uint32_t e = frame.end;
            trim(s, e);
            // No value, but not a failure yet: the empty text may be one side of a comparison.
            if (s == e) {
                ret = {0, false};
                m_stack.pop_back();
                break;
            }
            frame.start = s;
            frame.end = e;
            // The operand of a prefix operator is part of a text without operators.
            const uint8_t op = frame.operatorFree ? static_cast<uint8_t>(OperatorCount) : lowestOperator(s, e);
            if (op != OperatorCount) {
                frame.kind = Frame::Chain;
                frame.op = op;
                frame.opsBegin = static_cast<uint32_t>(m_ops.size());
                collect(op, s, e);
                frame.opsCount = static_cast<uint32_t>(m_ops.size()) - frame.opsBegin;
                frame.next = 0;
                const uint32_t nesting = frame.nesting;
                // The first operand ends where the first operator begins; the Chain case pushes
                // the remaining ones.
                m_stack.push_back({s, m_ops[frame.opsBegin], nesting, Frame::Fresh, 0, false, 0, 0, 0, {0, false}});
                break;
            }
            const char first = m_text[s];
            // Reached only when no binary operator is left, so a prefix binds tighter than all of
            // them: "!a == b" is (!a) == b.
            const bool unary = first == '!' || first == '-' || first == '~';
            const bool lengthForm = e - s >= 7 && memcmp(m_text + s, "length(", 7) == 0;
            if (unary || (!lengthForm && first == '(')) {
                if (!unary && (e - s < 2 || m_text[e - 1] != ')')) {
                    ret = {0, false};
                    m_stack.pop_back();
                    break;
                }
                // Unlike a missing value, this ends the whole evaluation at once, even inside a
                // text comparison. Parentheses and prefixes count together, operator chains do
                // not: 256 levels pass, the next one fails.
                if (frame.nesting >= StringUtil::MaxExpressionNesting)
                    return false;
                frame.kind = unary ? Frame::Unary : Frame::Parenthesis;
                frame.op = static_cast<uint8_t>(first);
                const uint32_t nesting = frame.nesting + 1;
                m_stack.push_back({s + 1, unary ? e : e - 1, nesting, Frame::Fresh, 0, unary, 0, 0, 0, {0, false}});
                break;
            }
            // The 8 is "length(" plus ")". The content is counted, not evaluated, blanks included:
            // "length(abc)" is 11 - 8 = 3.
            if (lengthForm)
                ret = (e - s >= 8 && m_text[e - 1] == ')') ? Value{static_cast<int32_t>(e - s - 8), true}
                                                            : Value{0, false};
            else
                ret = leaf(s, e);
            m_stack.pop_back();
            break;
        }
        case Frame::Chain: {
            // Fetched anew on each visit, as evaluating an operand may have moved the storage of
            // m_ops.
            const uint32_t* ops = m_ops.data() + frame.opsBegin;
            const uint32_t length = OperatorLength[frame.op];
            // ret holds the operand that was just finished. For "1-2-3", acc becomes 1, then 1 - 2
            // = -1, then -1 - 3 = -4; next then reaches 3, above the two operators, and the chain
            // ends.
            if (frame.next == 0) {
                frame.acc = ret;
            } else {
                const uint32_t rightStart = ops[frame.next - 1] + length;
                const uint32_t rightEnd = frame.next < frame.opsCount ? ops[frame.next] : frame.end;
                // The left text reaches from the start of the chain to the current operator. In "a
                // == b == c" the second step therefore compares "a == b" with "c".
                frame.acc = apply(frame.op, frame.acc, frame.start, ops[frame.next - 1], ret, rightStart, rightEnd);
            }
            ++frame.next;
            if (frame.next > frame.opsCount) {
                ret = frame.acc;
                m_ops.resize(frame.opsBegin);
                m_stack.pop_back();
                break;
            }
            const uint32_t operandStart = ops[frame.next - 1] + length;
            const uint32_t operandEnd = frame.next < frame.opsCount ? ops[frame.next] : frame.end;
            const uint32_t nesting = frame.nesting;
            m_stack.push_back({operandStart, operandEnd, nesting, Frame::Fresh, 0, false, 0, 0, 0, {0, false}});
            break;
        }
        case Frame::Unary:
            // An operand without a value stays without one, so "!abc" is no number.
            if (ret.ok) {
                const uint32_t v = static_cast<uint32_t>(ret.value);
                const uint32_t r = frame.op == '!' ? (v == 0 ? 1u : 0u) : (frame.op == '-' ? 0u - v : ~v);
                ret.value = static_cast<int32_t>(r);
            }
            m_stack.pop_back();
            break;
        // The inner outcome passes through in ret. If it has no value, an enclosing comparison
        // uses the text with its parentheses, so "(abc) == abc" is 0.
        case Frame::Parenthesis:
            m_stack.pop_back();
            break;
        }
    }
    if (!ret.ok)
        return false;
    result = ret.value;
    return true;
}
} // namespace

// Builds a new Evaluator for each call, since a run that stops on nesting leaves its frames
// behind. result is written only on success.
bool StringUtil::evaluateExpression(const char* text, uint32_t start, uint32_t end, int32_t& result)
{
    if (text == nullptr || start >= end)
        return false;
    Evaluator evaluator(text, start, end);
    return evaluator.run(start, end, result);
}
