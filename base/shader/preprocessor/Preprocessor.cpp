/*
 * Preprocesses shader text: it runs # directives, expands macros, removes or copies comments and
 * strings, and writes the result to a string, a writer or both. run() repeats step() until the
 * text ends, and a step consumes a comment, a directive, a macro call, an argument reference or a
 * run of plain text. Arguments, conditions and macro bodies go through the same step() on a nested
 * input that takes the place of m_input while it runs, so the helpers work on whichever input is
 * current. Scanning helpers look ahead by position and leave the input where it is; advance()
 * moves it once a construct is done. Errors are not thrown: m_error stays set, emit() writes
 * nothing more and the loops unwind, so callers test it after a scan. Byte tables built in the
 * constructor let step() pass over plain text quickly.
 */
#include "base/shader/preprocessor/Preprocessor.h"

#include "base/log/LogManager.h"
#include "base/shader/preprocessor/PreprocessorExpression.h"
#include "base/shader/preprocessor/PreprocessorMetaMacro.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
using Code = PreprocessorSyntax::Code;

// Ends in a zero so that it converts to a std::string holding just the Newline item.
constexpr char NewlineItem[] = {Code::Newline, 0};

bool isBlankTabNewline(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The directive objects hold no state: one of each serves every preprocessor.
const PreprocessorMetaMacroDefine g_define;
const PreprocessorMetaMacroUndef g_undef;
const PreprocessorMetaMacroIfdef g_ifdef;
const PreprocessorMetaMacroIfndef g_ifndef;
const PreprocessorMetaMacroEndif g_endif;
const PreprocessorMetaMacroElse g_else;
const PreprocessorMetaMacroDefeval g_defeval;
const PreprocessorMetaMacroEval g_eval;
const PreprocessorMetaMacroIf g_if;
const PreprocessorMetaMacroElif g_elif;
const PreprocessorMetaMacroFor g_for;

// Restores the current input when a nested context ends, however it ends.
class InputScope
{
public:
    // Holds references to the preprocessor's own members, and must be built before the input is
    // swapped because it saves the pointer it finds here.
    InputScope(PreprocessorInput*& current, uint32_t& depth) : m_current(current), m_depth(depth), m_saved(current) {}
    ~InputScope()
    {
        // Without a call to pushed() the depth was not raised, so lowering it here would unbalance
        // the count.
        if (m_pushed) {
            m_current = m_saved;
            --m_depth;
        }
    }
    // To be called right after the input was replaced and the depth raised.
    void pushed() { m_pushed = true; }

private:
    PreprocessorInput*& m_current;
    uint32_t& m_depth;
    PreprocessorInput* m_saved;
    bool m_pushed = false;
};
} // namespace

// The entries are built as whole strings and moved in (assigning literals trips a false
// overlap warning of GCC 12 at -O3).
PreprocessorSyntax PreprocessorSyntax::macroCalls()
{
    // Describes calls such as NAME(a,b). In a macro body #1 to #9 stand for the arguments, and a
    // backslash takes the special meaning from what follows it.
    PreprocessorSyntax syntax;
    syntax.argumentStart = std::string(1, '(');
    syntax.argumentSeparator = std::string(1, ',');
    syntax.argumentEnd = std::string(1, ')');
    syntax.argumentReference = std::string(1, '#');
    syntax.quoteCharacter = '\\';
    syntax.nestingOpen = std::string(1, '(');
    syntax.nestingClose = std::string(1, ')');
    return syntax;
}

PreprocessorSyntax PreprocessorSyntax::directives()
{
    PreprocessorSyntax syntax;
    // Matches a line break, then a # with blanks allowed on both sides, as in "\n  # define". At
    // the first position of a line-starting context the Newline item matches without a byte, so a
    // directive there needs no line break before it.
    syntax.start = std::string{Code::Newline, Code::OptionalBlanks, '#', Code::OptionalBlanks};
    syntax.end = std::string(1, Code::Newline);
    syntax.argumentStart = std::string(1, Code::Blanks);
    syntax.argumentSeparator = std::string(1, Code::Blanks);
    syntax.argumentEnd = std::string(1, Code::Newline);
    syntax.argumentReference = std::string(1, '#');
    syntax.nestingOpen = std::string(1, '(');
    syntax.nestingClose = std::string(1, ')');
    return syntax;
}

// Adds characters to out without clearing it, so several patterns can be merged. When it returns
// false, whatever was added before the rejected item stays in the set.
bool makeCharacterSet(const char* pattern, size_t length, PreprocessorCharacterSet& out)
{
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        // Tells characters from item codes. 'A' is 0x41 and has bit 0x40, so it stands for itself;
        // the codes 1 to 12 and their negated forms with bit 0x80 have neither 0x20 nor 0x40.
        if ((c & 0x60) != 0) {
            // A range needs a last character that is not below the first. Otherwise the bytes are
            // taken one by one: "z-a" adds 'z', '-' and 'a'.
            if (i + 2 < length && pattern[i + 1] == '-') {
                const unsigned char last = static_cast<unsigned char>(pattern[i + 2]);
                if ((last & 0x60) != 0 && c <= last) {
                    // The counter is wider than a byte, so a range ending at 0xFF still ends.
                    for (unsigned v = c; v <= last; ++v)
                        out.contains[v] = true;
                    // Together with the loop's own step this consumes the three bytes of the
                    // range.
                    i += 2;
                    continue;
                }
            }
            out.contains[c] = true;
            continue;
        }
        if ((c & 0x80) != 0 && (c & 0x7F) >= 1 && (c & 0x7F) <= 12) {
            LogManager::getInstance().printWarning(
                "Warning: Negated special sequences not allowed in charset specifications.\n");
            return false;
        }
        auto range = [&](unsigned char from, unsigned char to) {
            for (unsigned v = from; v <= to; ++v)
                out.contains[v] = true;
        };
        switch (c) {
        case Code::Blanks: range(' ', ' '); range('\t', '\t'); break;
        case Code::Whitespace: range(' ', ' '); range('\t', '\t'); range('\n', '\n'); break;
        case Code::Letter: range('A', 'Z'); range('a', 'z'); break;
        case Code::LetterOrWhitespace: range('A', 'Z'); range('a', 'z'); range(' ', ' '); range('\t', '\t'); range('\n', '\n'); break;
        case Code::Digit: range('0', '9'); break;
        case Code::Tab: range('\t', '\t'); break;
        case Code::Newline: range('\n', '\n'); break;
        default:
            LogManager::getInstance().printWarning("Warning: Special sequence not allowed in charset specifications.\n");
            return false;
        }
    }
    return true;
}

PreprocessorConfig::PreprocessorConfig()
    : macroSyntax(PreprocessorSyntax::macroCalls()), directiveSyntax(PreprocessorSyntax::directives())
{
    // Although "+-*" has the form of a range, '+' is 0x2B and '*' is 0x2A, so the three are added
    // as single characters. Take care when reordering: a '-' between ascending characters would
    // add all that lies between them. The - 1 drops the closing zero, which would be rejected as
    // an item code.
    static const char operators[] = "+-*/\\^<>=`~:.?@#&!%|";
    makeCharacterSet(operators, sizeof(operators) - 1, operatorSet);
    static const char extended[] = "()[]{}";
    makeCharacterSet(extended, sizeof(extended) - 1, extendedOperatorSet);
    static const char identifier[] = "a-zA-Z0-9_";
    makeCharacterSet(identifier, sizeof(identifier) - 1, identifierSet);

    using Kind = PreprocessorCommentKind;
    auto kind = [](std::string start, std::string end, char quote, char warning, uint32_t flags) {
        Kind k;
        k.start = std::move(start);
        k.end = std::move(end);
        k.quoteCharacter = quote;
        k.warningCharacter = warning;
        // The same flags serve the three contexts a kind can be met in, which contextIndex
        // selects.
        k.flags[0] = k.flags[1] = k.flags[2] = flags;
        return k;
    };
    // Order matters, because stepComment() and skipKind() take the first kind whose start matches.
    // Flags of 0 mean that neither text nor delimiters are written.
    commentKinds.push_back(kind("/*", "*/", 0, 0, 0));
    commentKinds.push_back(kind("//", NewlineItem, 0, 0, 0));
    commentKinds.push_back(kind(std::string("\\") + NewlineItem, NewlineItem, 0, 0, 0));
    // Strings are copied with their delimiters and without ExpandMacros, so a macro name inside
    // one stays as written.
    commentKinds.push_back(kind("\"", "\"", 0, 0, Kind::OutputText | Kind::OutputDelimiters));
    // A backslash hides the next character from the search for the end. A newline before the
    // closing quote ends the text with a warning, so a stray apostrophe in plain text reaches no
    // further than its own line.
    commentKinds.push_back(kind("'", "'", '\\', '\n', Kind::OutputText | Kind::OutputDelimiters));
}

Preprocessor::Preprocessor(const PreprocessorConfig& config)
    : m_macroSyntax(config.macroSyntax), m_directiveSyntax(config.directiveSyntax), m_operatorSet(config.operatorSet),
      m_extendedOperatorSet(config.extendedOperatorSet), m_identifierSet(config.identifierSet),
      m_commentKinds(config.commentKinds), m_preserveLineFeeds(config.preserveLineFeeds),
      m_keepLineNumbering(config.keepLineNumbering), m_warningsEnabled(config.warningsEnabled),
      m_keepComments(config.keepComments), m_fileName(config.fileName)
{
    // parseDirective() looks names up here; a name that is not listed is no directive, and its
    // line is handled as ordinary text.
    m_directives = {{"define", &g_define},
                    {"undef", &g_undef},
                    {"ifdef", &g_ifdef},
                    {"ifndef", &g_ifndef},
                    {"endif", &g_endif},
                    {"else", &g_else},
                    {"defeval", &g_defeval},
                    {"eval", &g_eval},
                    {"if", &g_if},
                    {"elif", &g_elif},
                    {"for", &g_for}};

    // Filled from fixed ranges and not from config.identifierSet, which matchClass() uses for
    // IdentifierCharacter items.
    for (unsigned c = 0; c < 256; ++c)
        m_identifierChars[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';

    // The bytes at which something other than plain text may begin; runs of the others are
    // written in one piece.
    for (const PreprocessorCommentKind& kind : m_commentKinds) {
        // sequenceStart() reads this object's character sets, which the initialiser list has
        // already filled. Both vectors run parallel to m_commentKinds, so index k means the same
        // kind in all three.
        m_commentStarts.push_back(sequenceStart(kind.start, *this));
        m_commentEnds.push_back(sequenceStart(kind.end, *this));
    }
    m_directiveStart = sequenceStart(m_directiveSyntax.start, *this);
    // The union over the kinds, with which one lookup rules out a comment at most bytes.
    for (const SequenceStart& start : m_commentStarts) {
        m_anyComment.empty = m_anyComment.empty || start.empty;
        m_anyComment.emptyAtContextStart = m_anyComment.emptyAtContextStart || start.emptyAtContextStart;
    }
    const SequenceStart reference = sequenceStart(m_macroSyntax.argumentReference, *this);
    for (unsigned c = 0; c < 256; ++c) {
        // A byte may be marked without need, which costs only the slower tests in step(). A byte
        // left unmarked although something can begin there would be swallowed by a plain run.
        bool special = c >= 0x80 || m_identifierChars[c] || m_directiveStart.characters[c] || reference.characters[c] ||
                       (m_macroSyntax.quoteCharacter != 0 && c == static_cast<unsigned char>(m_macroSyntax.quoteCharacter));
        for (const SequenceStart& start : m_commentStarts) {
            special = special || start.characters[c];
            m_anyComment.characters[c] = m_anyComment.characters[c] || start.characters[c];
        }
        m_special[c] = special;
        // The smaller table for skipped blocks: identifiers and argument references do not count
        // there, but comments and directives do.
        m_skipStop[c] = m_anyComment.characters[c] || m_directiveStart.characters[c];
    }

    auto file = std::make_unique<PreprocessorInput>();
    file->outputString = config.outputString;
    file->outputWriter = config.outputWriter;
    if (config.inputStream != nullptr) {
        // With both sources set, the stream is used. Its text is loaded by fill() as scanning
        // needs it, while text from memory is copied whole.
        file->stream = config.inputStream;
        file->streamEnded = false;
        file->text.reserve(100);
        m_hasInput = true;
    } else if (config.inputText != nullptr) {
        file->text.assign(config.inputText, config.inputLength);
        m_hasInput = true;
    }
    m_file = std::move(file);
    // Must be set before the report below, since reportError() asks the current input for its
    // line.
    m_input = m_file.get();
    if (!m_hasInput)
        reportError("no input data set");
}

Preprocessor::~Preprocessor() = default;

// ---- characters and positions -------------------------------------------------------

bool Preprocessor::fill(size_t position)
{
    // Loads stream text until position can be read, and returns true when the input ends before
    // it. Growing the text may move it in memory, so a view or pointer into it does not survive
    // this call.
    PreprocessorInput& input = *m_input;
    while (position >= input.text.size()) {
        if (input.streamEnded)
            return true;
        char byte;
        // A failed readByte() is not yet the end; that is reached when fetchMore() fails too.
        if (input.stream->readByte(byte)) {
            // Carriage returns from a stream are dropped, so "\r\n" arrives as "\n", the one
            // character that line counting and the Newline item look for.
            if (byte != '\r')
                input.text.push_back(byte);
        } else if (!input.stream->fetchMore()) {
            input.streamEnded = true;
        }
    }
    return false;
}

void Preprocessor::advance(size_t count)
{
    PreprocessorInput& input = *m_input;
    input.position += count;
    // The last byte consumed decides. A count of 0 leaves the state as it was, and the range test
    // keeps the index inside the loaded text.
    if (count > 0 && input.position <= input.text.size())
        input.atLineStart = input.text[input.position - 1] == '\n';
}

uint32_t Preprocessor::lineAt(PreprocessorInput& input, size_t position)
{
    // Macro bodies do not count lines of their own: they report firstLine, the line their caller
    // had reached.
    if (!input.countsLines)
        return input.firstLine;
    position = std::min(position, input.text.size());
    // Counts just the newlines between the last answer and the new position, so that frequent
    // queries do not scan the text from its beginning.
    size_t from = input.lineCachePosition;
    uint32_t line = input.lineCacheLine;
    if (position >= from) {
        line += static_cast<uint32_t>(std::count(input.text.begin() + static_cast<std::ptrdiff_t>(from),
                                                 input.text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
    } else {
        line -= static_cast<uint32_t>(std::count(input.text.begin() + static_cast<std::ptrdiff_t>(position),
                                                 input.text.begin() + static_cast<std::ptrdiff_t>(from), '\n'));
    }
    input.lineCachePosition = position;
    input.lineCacheLine = line;
    return line;
}

uint32_t Preprocessor::currentLine()
{
    // Uses the furthest position scanned, because errors mostly arise while looking ahead, before
    // advance() has moved the input.
    return lineAt(*m_input, m_input->furthest);
}

bool Preprocessor::isLineStart(size_t position)
{
    // A nested text has lost the byte that stood before it, so its creator records in startsLine
    // whether it began a line.
    if (position == 0)
        return m_input->startsLine;
    return position <= m_input->text.size() && m_input->text[position - 1] == '\n';
}

std::string_view Preprocessor::textOf(size_t start, size_t end)
{
    // Out-of-range or reversed limits give a shorter or empty view. The view points into the
    // input's text and must be used before further scanning can load more of it.
    const std::string& text = m_input->text;
    start = std::min(start, text.size());
    end = std::min(std::max(end, start), text.size());
    return std::string_view(text.data() + start, end - start);
}

bool Preprocessor::trimRange(size_t& start, size_t& end)
{
    // Narrows both ends in place. A range of nothing but blanks, tabs and newlines shrinks to an
    // empty one and gives false.
    const std::string& text = m_input->text;
    end = std::min(end, text.size());
    while (start < end && isBlankTabNewline(text[start]))
        ++start;
    while (end > start && isBlankTabNewline(text[end - 1]))
        --end;
    return start < end;
}

size_t Preprocessor::identifierEnd(size_t position)
{
    size_t p = position;
    const char quote = m_macroSyntax.quoteCharacter;
    // A quote character belongs to the word it precedes: "\foo" is one unit of four bytes, and
    // since the backslash stays in the name looked up, the macro foo is not found. Before any
    // other character the unit is two bytes, as in "\(".
    if (quote != 0 && !atEnd(p) && getChar(p) == quote) {
        if (atEnd(p + 1))
            return p + 1;
        if (!isIdentifierCharacter(static_cast<unsigned char>(getChar(p + 1))))
            return p + 2;
        p += 2;
    }
    // A word can be cut by the end of the text loaded so far. The loop then has atEnd() load more
    // and goes on until another character or the real end stops it.
    for (;;) {
        const std::string& text = m_input->text;
        while (p < text.size() && isIdentifierCharacter(static_cast<unsigned char>(text[p])))
            ++p;
        if (p < text.size() || atEnd(p))
            break;
    }
    // The loop above reads the text directly, so the furthest position is raised here for
    // currentLine().
    if (p > m_input->furthest)
        m_input->furthest = p;
    return p;
}

// ---- sequences ------------------------------------------------------------------------

bool Preprocessor::matchClass(unsigned char code, char ch) const
{
    const unsigned char c = static_cast<unsigned char>(ch);
    bool match;
    // The low seven bits choose the class; bit 0x80 turns the answer round at the end.
    switch (code & 0x7F) {
    case Code::Blanks:
    case Code::OptionalBlanks: match = c == ' ' || c == '\t'; break;
    case Code::Whitespace:
    case Code::OptionalWhitespace: match = c == ' ' || c == '\t' || c == '\n'; break;
    case Code::Letter: match = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); break;
    case Code::LetterOrWhitespace:
        match = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '\t' || c == '\n';
        break;
    case Code::Digit: match = c >= '0' && c <= '9'; break;
    case Code::IdentifierCharacter: match = m_identifierSet.contains[c]; break;
    case Code::Tab: match = c == '\t'; break;
    case Code::Newline: match = c == '\n'; break;
    case Code::OperatorCharacter: match = m_operatorSet.contains[c]; break;
    case Code::AnyOperatorCharacter: match = m_operatorSet.contains[c] || m_extendedOperatorSet.contains[c]; break;
    default: match = false; break;
    }
    // Turned round, Digit for instance accepts what is not '0' to '9'.
    return (code & 0x80) != 0 ? !match : match;
}

bool Preprocessor::matchSequence(const std::string& sequence, size_t position, size_t& end)
{
    // Tries the items in order without backtracking and without moving the input. The end is
    // written only on success, so callers may not use it after a false.
    size_t p = position;
    for (size_t item = 0; item < sequence.size(); ++item) {
        const unsigned char code = static_cast<unsigned char>(sequence[item]);
        if ((code & 0x60) != 0) {
            if (atEnd(p) || getChar(p) != static_cast<char>(code))
                return false;
            ++p;
            continue;
        }
        const unsigned char base = code & 0x7F;
        // Newline matches in three ways: a real line break, which is consumed; the first position
        // of a line-starting context; and, for the last item of a sequence, the end of the text.
        // The last two consume nothing, and thanks to the third an #endif without a final line
        // break is still complete.
        if (base == Code::Newline && (code & 0x80) == 0) {
            if (!atEnd(p) && getChar(p) == '\n') {
                ++p;
            } else if (!(p == 0 && m_input->startsLine) && !(atEnd(p) && item + 1 == sequence.size())) {
                return false;
            }
            continue;
        }
        if (base == Code::Blanks || base == Code::OptionalBlanks || base == Code::Whitespace ||
            base == Code::OptionalWhitespace) {
            const size_t first = p;
            while (!atEnd(p) && matchClass(code, getChar(p)))
                ++p;
            // Blanks and Whitespace need at least one character, while their optional forms also
            // match nothing.
            if ((base == Code::Blanks || base == Code::Whitespace) && p == first)
                return false;
            continue;
        }
        if (base < 1 || base > 12 || atEnd(p) || !matchClass(code, getChar(p)))
            return false;
        ++p;
    }
    // The match can be empty, with the end equal to position. Callers that loop over matches
    // therefore also test that the end moved on.
    end = p;
    return true;
}

Preprocessor::SequenceStart Preprocessor::sequenceStart(const std::string& sequence, const Preprocessor& owner)
{
    // Collects the bytes a match can begin with. For "//" that is just '/'; for the default
    // directive start it is the newline, plus the flag for a context's first position.
    SequenceStart start;
    for (size_t item = 0; item < sequence.size(); ++item) {
        const unsigned char code = static_cast<unsigned char>(sequence[item]);
        if ((code & 0x60) != 0) {
            start.characters[code] = true;
            return start;
        }
        const unsigned char base = code & 0x7F;
        for (unsigned c = 1; c < 256; ++c)
            if (owner.matchClass(code, static_cast<char>(c)))
                start.characters[c] = true;
        if (base == Code::Newline) {
            // Elsewhere it needs the newline itself; at a line-starting context's first
            // position anything may follow.
            start.emptyAtContextStart = true;
            return start;
        }
        // An optional item may match nothing, so the first byte can also come from the item after
        // it and the loop continues.
        if (base != Code::OptionalBlanks && base != Code::OptionalWhitespace)
            return start;
    }
    // Reached when the sequence is empty or made only of optional items, so it can match in front
    // of any byte.
    start.empty = true;
    return start;
}

bool Preprocessor::mayStart(const SequenceStart& start, size_t position, unsigned char c) const
{
    // A cheap filter in front of matchSequence(): true means that a match has to be tried, not
    // that there is one. The end of the text needs its own test, because there is no byte to look
    // up.
    return start.characters[c] || start.empty || (start.emptyAtContextStart && position == 0 && m_input->startsLine);
}

// ---- reports ----------------------------------------------------------------------------

void Preprocessor::reportError(const char* message)
{
    // Stays set for the rest of the run. The function returns normally, so the caller has to leave
    // its own work.
    m_error = true;
    LogManager::getInstance().printError("Error: %s(%u). %s.\n", m_fileName.c_str(), currentLine(), message);
}

void Preprocessor::reportWarning(const char* message)
{
    if (m_warningsEnabled)
        LogManager::getInstance().printWarning("Warning: %s(%u). %s.\n", m_fileName.c_str(), currentLine(), message);
}

// ---- macros -----------------------------------------------------------------------------

PreprocessorMacro* Preprocessor::findMacro(std::string_view name) const
{
    const auto it = m_macros.find(name);
    // The map keeps ownership; the pointer is good until the entry is replaced or removed.
    return it == m_macros.end() ? nullptr : it->second.get();
}

std::unique_ptr<PreprocessorMacro> Preprocessor::newMacro(std::string_view name) const
{
    // Creates the macro without registering it. The caller fills it in and hands it to addMacro().
    auto macro = std::make_unique<PreprocessorMacro>();
    macro->name.assign(name.data(), name.size());
    return macro;
}

void Preprocessor::addMacro(std::unique_ptr<PreprocessorMacro> macro)
{
    if (!macro)
        return;
    const auto it = m_macros.find(macro->name);
    if (it != m_macros.end()) {
        char message[512];
        snprintf(message, sizeof(message), "marco %s already defined", macro->name.c_str());
        reportWarning(message);
        // The new definition wins after the warning. A call that is still expanding the old one
        // holds its own reference, so the old body outlives this assignment.
        it->second = std::move(macro);
        return;
    }
    // The key is copied before ownership of the macro passes to the map.
    std::string name = macro->name;
    m_macros.emplace(std::move(name), std::move(macro));
}

void Preprocessor::removeMacro(std::string_view name)
{
    const auto it = m_macros.find(name);
    // An unknown name is ignored without a message.
    if (it != m_macros.end())
        m_macros.erase(it);
}

bool Preprocessor::bodyHasArgumentReference(const PreprocessorMacro& macro) const
{
    const std::string& reference = m_macroSyntax.argumentReference;
    const std::string& body = macro.body;
    if (reference.empty())
        return false;
    // The bound leaves room for the digit after the reference, so a body that ends in "#" is not
    // read past its end.
    for (size_t i = 0; i + reference.size() < body.size(); ++i) {
        if (body.compare(i, reference.size(), reference) != 0)
            continue;
        const char digit = body[i + reference.size()];
        // "#1" counts as a reference, "\#1" does not.
        const bool escaped = i > 0 && m_macroSyntax.quoteCharacter != 0 && body[i - 1] == m_macroSyntax.quoteCharacter;
        if (digit >= '1' && digit <= '9' && !escaped)
            return true;
    }
    return false;
}

// ---- output -----------------------------------------------------------------------------

void Preprocessor::emit(PreprocessorInput& input, const char* text, size_t length)
{
    // After an error just the failure text is still written, and appendFailure() does that without
    // coming through here.
    if (length == 0 || m_error)
        return;
    // Counted before writing, so the piece that would cross the limit is dropped whole.
    // runContext() charges its copies to the same total.
    m_outputBytes += length;
    if (m_outputBytes > MaxOutputBytes) {
        reportError("preprocessed text grew beyond 64 MiB");
        return;
    }
    if (input.outputString != nullptr)
        input.outputString->append(text, length);
    if (input.outputWriter != nullptr)
        input.outputWriter->write(text, length);
}

void Preprocessor::writeDirect(std::string_view text)
{
    // Goes past the test for skipped blocks and leaves quote characters in the text, unlike
    // outputText().
    emit(*m_input, text.data(), text.size());
}

void Preprocessor::outputText(std::string_view text, bool unescape)
{
    // A skipped block still yields its line breaks when line numbering is kept, so that later
    // lines stay at their old numbers.
    if (isSkipping()) {
        if (m_keepLineNumbering) {
            const size_t newlines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
            const std::string breaks(newlines, '\n');
            emit(*m_input, breaks.data(), breaks.size());
        }
        return;
    }
    const char quote = m_macroSyntax.quoteCharacter;
    if (!unescape || quote == 0 || text.find(quote) == std::string_view::npos) {
        emit(*m_input, text.data(), text.size());
        return;
    }
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops the quote character and keeps the one after it: "a\(b" becomes "a(b" and a doubled
        // backslash becomes one. A quote character at the very end is dropped.
        if (text[i] == quote) {
            if (++i >= text.size())
                break;
        }
        plain.push_back(text[i]);
    }
    emit(*m_input, plain.data(), plain.size());
}

void Preprocessor::outputNewlines(size_t start, size_t end, bool skipFirst)
{
    const std::string_view range = textOf(start, end);
    size_t newlines = static_cast<size_t>(std::count(range.begin(), range.end(), '\n'));
    // For a range whose leading line break the caller has already written; counting it again would
    // shift the lines below by one.
    if (skipFirst && newlines > 0)
        --newlines;
    if (newlines > 0)
        outputText(std::string(newlines, '\n'), false);
}

// ---- nested contexts ------------------------------------------------------------------

void Preprocessor::stepToEnd()
{
    // Relies on step() either moving the position or setting m_error; a step that did neither
    // would repeat without end.
    while (!m_error && !atEnd(m_input->position))
        step();
}

bool Preprocessor::runContext(PreprocessorInput& nested)
{
    if (m_error)
        return false;
    // Nested contexts recurse on the C++ stack. A macro whose body names itself would recurse
    // without end, and this limit turns that into an error.
    if (m_inputDepth >= MaxInputDepth) {
        reportError("macro expansion nested deeper than 256 levels");
        return false;
    }
    // Catches expansion that is wide and not deep: 20 macros that each name the next one twice
    // make 2^20 - 1 = 1048575 runs at a depth of only 20.
    if (++m_contexts > MaxContextsPerRun) {
        reportError("more than 1000000 macro expansions in one run");
        return false;
    }
    // The copy a context reads counts as text made, so that nested copies of a long body
    // cannot take the memory that output may not.
    m_outputBytes += nested.text.size();
    if (m_outputBytes > MaxOutputBytes) {
        reportError("preprocessed text grew beyond 64 MiB");
        return false;
    }
    // The caller has set up the text, the outputs and the arguments; the line data and the link to
    // the parent are added here, while m_input is still the parent.
    PreprocessorInput* parent = m_input;
    // Its messages carry the line its caller had reached.
    nested.firstLine = lineAt(*parent, std::max(parent->position, parent->furthest));
    nested.lineCacheLine = nested.firstLine;
    nested.parent = parent;
    // Built before the swap so that it remembers the parent, and marked as pushed once both
    // members have changed.
    InputScope scope(m_input, m_inputDepth);
    m_input = &nested;
    ++m_inputDepth;
    scope.pushed();
    stepToEnd();
    if (m_error)
        appendFailure(nested);
    return !m_error;
}

void Preprocessor::appendFailure(PreprocessorInput& input)
{
    // Writes to the outputs directly, because emit() is silent once m_error is set.
    const size_t length = strlen(FailureText);
    if (input.outputString != nullptr)
        input.outputString->append(FailureText, length);
    if (input.outputWriter != nullptr)
        input.outputWriter->write(FailureText, length);
}

std::string Preprocessor::runNested(std::string text, bool atLineStart, uint32_t contextIndex)
{
    std::string result;
    // Empty text returns early and uses up none of the context budget.
    if (text.empty() || m_error)
        return result;
    // The nested text sees the same arguments and parameter names as its surroundings, so
    // references in a macro body also resolve inside a directive's or a call's arguments.
    const PreprocessorInput& parent = *m_input;
    PreprocessorInput nested;
    nested.text = std::move(text);
    nested.atLineStart = atLineStart;
    nested.startsLine = atLineStart;
    nested.noCommentScan = parent.noCommentScan;
    nested.contextIndex = contextIndex;
    nested.countsLines = parent.countsLines;
    nested.arguments = parent.arguments;
    nested.parameterNames = parent.parameterNames;
    nested.inMacroBody = parent.inMacroBody;
    // Only the string is set and no writer, so the expansion is collected for the caller instead
    // of reaching the final output.
    nested.outputString = &result;
    runContext(nested);
    return result;
}

std::string Preprocessor::processText(size_t start, size_t length, bool atLineStart, uint32_t contextIndex)
{
    if (length == 0)
        return std::string();
    // Copied because the nested input owns its text and the view would not outlast a change of the
    // parent's text.
    const std::string_view range = textOf(start, start + length);
    return runNested(std::string(range), atLineStart, contextIndex);
}

std::string Preprocessor::processString(const std::string& text, bool atLineStart, uint32_t contextIndex)
{
    // For text that is not a range of the current input; otherwise the same as processText().
    return runNested(text, atLineStart, contextIndex);
}

bool Preprocessor::countPass()
{
    // Draws on the budget that runContext() uses, so a caller that repeats work and checks the
    // result ends with an error instead of running on.
    if (++m_contexts > MaxContextsPerRun) {
        reportError("more than 1000000 macro expansions in one run");
        return false;
    }
    return true;
}

// ---- comments and strings ---------------------------------------------------------------

size_t Preprocessor::giveBack(size_t matchStart, size_t matchEnd) const
{
    // Lets the line break that ends one construct begin the next. In "#undef A\n#undef B" the
    // first directive's end consumes the newline, but the second needs it for its own start, so
    // the last byte is given back. Empty matches are left alone.
    if (m_preserveLineFeeds && matchEnd > matchStart && matchEnd <= m_input->text.size() &&
        isBlankTabNewline(m_input->text[matchEnd - 1]))
        return matchEnd - 1;
    return matchEnd;
}

bool Preprocessor::skipCommentBody(size_t kindIndex, size_t position, size_t& endStart, size_t& endEnd)
{
    const PreprocessorCommentKind& kind = m_commentKinds[kindIndex];
    const SequenceStart& endFirst = m_commentEnds[kindIndex];
    // With ExpandMacros set, the macro quote character hides the next character from the end
    // search too, and the warning character is not looked at.
    const bool expand = (kind.flags[m_input->contextIndex] & PreprocessorCommentKind::ExpandMacros) != 0;
    const char macroQuote = m_macroSyntax.quoteCharacter;
    size_t p = position;
    for (;;) {
        const bool end = atEnd(p);
        const unsigned char c = end ? 0 : static_cast<unsigned char>(getChar(p));
        size_t matched;
        // At the end of the text there is no byte for the filter, so the match is tried directly.
        // That is how a // comment on a last line without a line break finds its end.
        if ((end || mayStart(endFirst, p, c)) && matchSequence(kind.end, p, matched)) {
            endStart = p;
            endEnd = matched;
            return true;
        }
        if (end) {
            reportError("input ended while scanning a comment/string");
            return false;
        }
        const char ch = static_cast<char>(c);
        if ((kind.quoteCharacter != 0 && ch == kind.quoteCharacter) || (expand && macroQuote != 0 && ch == macroQuote)) {
            // Steps over the quoted character as well, so the middle quote in '\'' does not end
            // the text. If nothing follows, just the quote character is stepped over.
            p += atEnd(p + 1) ? 1 : 2;
            continue;
        }
        if (!expand && kind.warningCharacter != 0 && ch == kind.warningCharacter) {
            reportWarning("possible comment/string termination problem");
            // An empty end delimiter: the warning character is not consumed and is read again as
            // ordinary text.
            endStart = p;
            endEnd = p;
            return true;
        }
        ++p;
    }
}

size_t Preprocessor::skipKind(size_t position, uint32_t contextIndex, bool scanning, uint32_t& flags)
{
    if (atEnd(position))
        return position;
    const unsigned char c = static_cast<unsigned char>(getChar(position));
    // Returning position itself means that nothing was skipped. An unfinished comment gives the
    // same result, so callers also look at m_error.
    if (!mayStart(m_anyComment, position, c))
        return position;
    for (size_t k = 0; k < m_commentKinds.size(); ++k) {
        const PreprocessorCommentKind& kind = m_commentKinds[k];
        flags = kind.flags[contextIndex];
        // A kind with OutputText alone is transparent while scanning: its contents are examined
        // like the surrounding text.
        if (scanning && flags == PreprocessorCommentKind::OutputText)
            continue;
        size_t bodyStart;
        // A start that matches without consuming anything is refused, because a caller's loop
        // would then stay where it is.
        if (!mayStart(m_commentStarts[k], position, c) || !matchSequence(kind.start, position, bodyStart) ||
            bodyStart == position)
            continue;
        size_t endStart, endEnd;
        if (!skipCommentBody(k, bodyStart, endStart, endEnd))
            return position;
        return std::max(giveBack(endStart, endEnd), bodyStart);
    }
    return position;
}

bool Preprocessor::stepComment()
{
    PreprocessorInput& input = *m_input;
    const size_t position = input.position;
    const unsigned char c = static_cast<unsigned char>(getChar(position));
    if (!mayStart(m_anyComment, position, c))
        return false;
    for (size_t k = 0; k < m_commentKinds.size(); ++k) {
        const PreprocessorCommentKind& kind = m_commentKinds[k];
        const uint32_t flags = kind.flags[input.contextIndex];
        // Kinds with OutputText alone are left to the ordinary steps, which copy the text and
        // still expand macros in it.
        if (flags == PreprocessorCommentKind::OutputText || !mayStart(m_commentStarts[k], position, c))
            continue;
        size_t bodyStart;
        if (!matchSequence(kind.start, position, bodyStart) || bodyStart == position)
            continue;
        size_t endStart, endEnd;
        // Reports the position as handled; m_error then ends the loop in stepToEnd().
        if (!skipCommentBody(k, bodyStart, endStart, endEnd))
            return true;
        // For a // comment the closing newline is usually given back, leaving the end delimiter
        // empty. The two limits keep bodyStart <= endEnd and endStart <= endEnd, so the ranges
        // below are well formed.
        endEnd = std::max(giveBack(endStart, endEnd), bodyStart);
        endStart = std::min(endStart, endEnd);
        if ((flags & PreprocessorCommentKind::OutputDelimiters) != 0)
            outputText(textOf(position, bodyStart), false);
        // Newlines of what is consumed; a newline given back is written as plain text.
        if ((flags & PreprocessorCommentKind::OutputText) == 0 && m_keepLineNumbering)
            outputNewlines(position, endEnd, false);
        if ((flags & PreprocessorCommentKind::ExpandMacros) != 0) {
            const bool saved = input.noCommentScan;
            // Comment starts inside the body are plain text while it is expanded. processText()
            // passes the setting on to the nested input, and the old value is put back afterwards.
            input.noCommentScan = true;
            const std::string inner = processText(bodyStart, endStart - bodyStart, isLineStart(bodyStart), input.contextIndex);
            input.noCommentScan = saved;
            if ((flags & PreprocessorCommentKind::OutputText) != 0)
                outputText(inner, false);
        } else if ((flags & PreprocessorCommentKind::OutputText) != 0) {
            outputText(textOf(bodyStart, endStart), false);
        }
        if ((flags & PreprocessorCommentKind::OutputDelimiters) != 0)
            outputText(textOf(endStart, endEnd), false);
        // Applies to kinds without any flag, that is to real comments; strings have been written
        // above already.
        if (flags == 0 && m_keepComments)
            outputText(textOf(position, endEnd), false);
        advance(endEnd - position);
        return true;
    }
    return false;
}

bool Preprocessor::hasText(size_t start, size_t end)
{
    size_t i = start;
    while (i < end && !m_error) {
        if (!m_input->noCommentScan) {
            uint32_t flags;
            const size_t next = skipKind(i, PreprocessorCommentKind::DirectiveArguments, true, flags);
            if (next != i) {
                i = next;
                continue;
            }
        }
        if (!isBlankTabNewline(getChar(i)))
            return true;
        ++i;
    }
    return false;
}

std::string Preprocessor::copyBodyText(size_t start, size_t end, uint32_t contextIndex)
{
    std::string body;
    end = std::min(end, m_input->text.size());
    const char quote = m_macroSyntax.quoteCharacter;
    size_t i = start;
    while (i < end && !m_error) {
        if (!m_input->noCommentScan) {
            uint32_t flags = 0;
            // A comment that runs beyond the range is cut at its end, so the copy does not reach
            // into the text after it.
            const size_t next = std::min(skipKind(i, contextIndex, false, flags), end);
            if (next != i) {
                // Comments go; strings stay whole, so that nothing inside one reads as a comment.
                if ((flags & (PreprocessorCommentKind::OutputText | PreprocessorCommentKind::OutputDelimiters)) != 0)
                    body.append(m_input->text, i, next - i);
                i = next;
                continue;
            }
        }
        const char c = m_input->text[i];
        body.push_back(c);
        // The quoted character is copied along with its quote, so the '"' in "\"" is not taken for
        // the start of a string on the next round.
        if (quote != 0 && c == quote && i + 1 < end)
            body.push_back(m_input->text[++i]);
        ++i;
    }
    return body;
}

// ---- directives -------------------------------------------------------------------------

void Preprocessor::scanArgument(size_t position, bool first, size_t& argumentEnd, size_t& next, bool& separated)
{
    const PreprocessorSyntax& syntax = m_directiveSyntax;
    size_t i = position;
    // While a parenthesis is open neither blanks nor a line break end the argument: in "(a b) c"
    // the first argument is "(a b)", and a parenthesised argument may span lines.
    uint32_t depth = 0;
    separated = false;
    for (;;) {
        if (m_error) {
            argumentEnd = next = i;
            return;
        }
        size_t matched;
        if (depth == 0) {
            // Tested before the end of the text, because a Newline item also matches there and the
            // last line may lack its line break.
            if (matchSequence(syntax.end, i, matched)) {
                argumentEnd = i;
                next = giveBack(i, matched);
                return;
            }
            // Only the first argument stops at blanks; the second keeps them and runs to the end
            // of the directive.
            if (first && matchSequence(syntax.argumentSeparator, i, matched)) {
                argumentEnd = i;
                next = matched;
                separated = true;
                return;
            }
        }
        if (atEnd(i)) {
            reportError(first ? "unfinished macro argument" : "unfinished macro");
            argumentEnd = next = i;
            return;
        }
        i = stepOverUnit(i, PreprocessorCommentKind::DirectiveArguments, syntax, depth);
    }
}

size_t Preprocessor::stepOverUnit(size_t position, uint32_t contextIndex, const PreprocessorSyntax& syntax,
                                  uint32_t& depth)
{
    if (!m_input->noCommentScan) {
        uint32_t flags;
        // On an error the position comes back unchanged, so the loops around this call check
        // m_error on each round.
        const size_t skipped = skipKind(position, contextIndex, true, flags);
        if (skipped != position || m_error)
            return skipped;
    }
    const char c = getChar(position);
    const char quote = m_macroSyntax.quoteCharacter;
    // Words and quoted characters are stepped over whole, so the parenthesis in "\(" does not
    // change the depth.
    if (isIdentifierCharacter(static_cast<unsigned char>(c)) || (quote != 0 && c == quote))
        return identifierEnd(position);
    // The depth test keeps the unsigned count from wrapping; a closing parenthesis without a
    // partner is an ordinary character.
    if (syntax.nestingOpen.find(c) != std::string::npos)
        ++depth;
    else if (depth > 0 && syntax.nestingClose.find(c) != std::string::npos)
        --depth;
    return position + 1;
}

bool Preprocessor::parseList(size_t position, uint32_t contextIndex, std::vector<size_t>& starts,
                             std::vector<size_t>& ends, size_t& end)
{
    // Starts just behind the opening delimiter. "a,f(b,c))" gives "a" and "f(b,c)", since the
    // inner comma lies at depth 1, and "()" gives one empty argument, not none.
    const PreprocessorSyntax& syntax = m_macroSyntax;
    size_t i = position;
    size_t argumentStart = position;
    uint32_t depth = 0;
    auto take = [&](size_t argumentEnd) {
        if (starts.size() >= MaxArguments) {
            reportError("too many macro parameters");
            return false;
        }
        starts.push_back(argumentStart);
        ends.push_back(argumentEnd);
        return true;
    };
    for (;;) {
        if (m_error)
            return false;
        if (atEnd(i)) {
            reportError("unfinished macro argument");
            return false;
        }
        if (!m_input->noCommentScan) {
            uint32_t flags;
            const size_t skipped = skipKind(i, contextIndex, true, flags);
            if (skipped != i || m_error) {
                i = skipped;
                // Goes back to the test at the top of the loop, which leaves with false if the
                // skip failed.
                continue;
            }
        }
        size_t matched;
        if (depth == 0 && matchSequence(syntax.argumentEnd, i, matched) && matched > i) {
            if (!take(i))
                return false;
            end = matched;
            return true;
        }
        if (depth == 0 && matchSequence(syntax.argumentSeparator, i, matched) && matched > i) {
            if (!take(i))
                return false;
            argumentStart = i = matched;
            continue;
        }
        i = stepOverUnit(i, contextIndex, syntax, depth);
    }
}

bool Preprocessor::parseDirectiveArguments(bool macroHead, size_t position, ParsedArguments& out)
{
    const PreprocessorSyntax& syntax = m_directiveSyntax;
    size_t first;
    size_t matched;
    if (!matchSequence(syntax.argumentStart, position, first)) {
        // Without blanks after its name a directive may only end, as #else does. Anything else
        // gives false without an error, and the text is treated as ordinary.
        if (!matchSequence(syntax.end, position, matched))
            return false;
        out.end = giveBack(position, matched);
        return true;
    }
    out.hasFirst = true;
    out.firstStart = first;
    if (!macroHead) {
        size_t next;
        bool separated;
        scanArgument(first, true, out.firstEnd, next, separated);
        if (separated) {
            out.hasSecond = true;
            out.secondStart = next;
            // The start is passed by value, so next can serve as both the start and the result.
            scanArgument(next, false, out.secondEnd, next, separated);
        }
        out.end = next;
        return true;
    }
    const size_t nameEnd = identifierEnd(first);
    out.firstEnd = nameEnd;
    size_t after = nameEnd;
    size_t listStart;
    // The parameter list has to touch the name: "#define F(x) x" takes one parameter, while
    // "#define F (x)" takes none and has the body "(x)".
    if (matchSequence(m_macroSyntax.argumentStart, nameEnd, listStart) && listStart > nameEnd) {
        out.hasParameterList = true;
        if (!parseList(listStart, PreprocessorCommentKind::DirectiveArguments, out.parameterStarts, out.parameterEnds,
                       after))
            return false;
    }
    size_t body;
    if (matchSequence(syntax.argumentSeparator, after, body) && body > after) {
        out.hasSecond = true;
        out.secondStart = body;
        size_t next;
        bool separated;
        scanArgument(body, false, out.secondEnd, next, separated);
        out.end = next;
        return true;
    }
    if (matchSequence(syntax.end, after, matched)) {
        out.end = giveBack(after, matched);
        return true;
    }
    // Reached by a head such as "A+B", where neither blanks, a list nor the line's end follows the
    // name.
    reportError("#define/#defeval requires an identifier or a single macro call");
    return false;
}

bool Preprocessor::parseDirective()
{
    PreprocessorInput& input = *m_input;
    const size_t start = input.position;
    size_t nameStart;
    if (!matchSequence(m_directiveSyntax.start, start, nameStart))
        return false;
    const size_t nameEnd = identifierEnd(nameStart);
    if (nameEnd == nameStart)
        return false;
    const auto directive = m_directives.find(textOf(nameStart, nameEnd));
    // False with nothing consumed lets step() go on with its other cases, so a line such as
    // "#version 300" passes to the output and macros in it are still expanded.
    if (directive == m_directives.end())
        return false;
    const std::string& name = directive->first;
    ParsedArguments parsed;
    if (!parseDirectiveArguments(name == "define" || name == "defeval", nameEnd, parsed))
        return false;
    // A directive that consumed nothing would be found again at the same place on the next step.
    if (parsed.end <= start)
        return false;
    if (m_error) {
        advance(parsed.end - start);
        return true;
    }

    PreprocessorDirectiveArguments arguments;
    arguments.firstStart = parsed.firstStart;
    arguments.firstEnd = parsed.firstEnd;
    arguments.secondStart = parsed.secondStart;
    arguments.secondEnd = parsed.secondEnd;
    // The state depends on real text, not on the delimiters found: an argument that is blank or
    // just a comment counts as missing.
    if (parsed.hasSecond && hasText(parsed.secondStart, parsed.secondEnd))
        arguments.state = PreprocessorDirectiveArguments::Second;
    else if (parsed.hasFirst && hasText(parsed.firstStart, parsed.firstEnd))
        arguments.state = PreprocessorDirectiveArguments::FirstOnly;
    // A missing argument becomes an empty range at a valid position, so its limits can be used
    // without a test.
    if (!parsed.hasFirst)
        arguments.firstStart = arguments.firstEnd = nameEnd;
    if (!parsed.hasSecond)
        arguments.secondStart = arguments.secondEnd = arguments.firstEnd;
    arguments.parameterCount = static_cast<uint32_t>(parsed.parameterStarts.size());
    // These point into the local vectors of parsed, so a directive may use them during execute()
    // but may not keep them.
    arguments.parameterStarts = parsed.parameterStarts.data();
    arguments.parameterEnds = parsed.parameterEnds.data();
    arguments.hasParameterList = parsed.hasParameterList;

    // The line break in front of the directive stays, so that what a directive writes does
    // not join the last word of the line before.
    const bool leadingNewline = start < input.text.size() && input.text[start] == '\n';
    if (leadingNewline)
        outputText("\n", false);
    if (directive->second->requiredArguments() != 0 && arguments.state == PreprocessorDirectiveArguments::None)
        reportError("missing argument in meta macro");
    // Runs in skipped blocks too, since otherwise the #endif that closes a block would go
    // unnoticed. The input's position is still at the directive's start at this point.
    directive->second->execute(*this, arguments);
    // Makes up for the lines the directive occupied, leaving out the leading line break that was
    // written above.
    if (m_keepLineNumbering)
        outputNewlines(start, parsed.end, leadingNewline);
    advance(parsed.end - start);
    return true;
}

int32_t Preprocessor::evaluateCondition(size_t start, size_t end)
{
    bool added = false;
    // Makes defined(X) available as a macro just for this expansion. With A defined, "defined(A)
    // && 2 > 1" becomes "1 && 2 > 1" before it is computed. A macro of that name that already
    // exists is left in place and used.
    if (findMacro("defined") != nullptr) {
        reportWarning("macro defined() already defined");
    } else {
        std::unique_ptr<PreprocessorMacro> defined = newMacro("defined");
        defined->parameterMode = PreprocessorMacro::Defined;
        addMacro(std::move(defined));
        added = true;
    }
    const std::string text = processText(start, end > start ? end - start : 0, isLineStart(start), 0);
    // Comes before the error test so that the temporary macro is removed on both paths.
    if (added)
        removeMacro("defined");
    if (m_error)
        return 0;
    int32_t value = 0;
    if (!StringUtil::evaluateExpression(text.c_str(), 0, static_cast<uint32_t>(text.size()), value)) {
        const std::string message = "failed to compute arithmetic evalulation: " + text;
        reportError(message.c_str());
        return 0;
    }
    return value;
}

// ---- macro calls ------------------------------------------------------------------------

bool Preprocessor::referenceArgument()
{
    PreprocessorInput& input = *m_input;
    const size_t position = input.position;
    size_t digit;
    if (m_macroSyntax.argumentReference.empty() || !matchSequence(m_macroSyntax.argumentReference, position, digit) ||
        atEnd(digit))
        return false;
    const char c = getChar(digit);
    // A "#" without a digit from 1 to 9 after it is no reference and stays in the text.
    if (c < '1' || c > '9')
        return false;
    // A single digit is read, so "#12" means argument 1 followed by the character '2'.
    const size_t index = static_cast<size_t>(c - '1');
    if (input.arguments != nullptr && index < input.arguments->size())
        outputText((*input.arguments)[index], false);
    // A reference beyond the last argument is consumed as well, and simply writes nothing.
    advance(digit + 1 - position);
    return true;
}

bool Preprocessor::parseMacroCall()
{
    PreprocessorInput& input = *m_input;
    const size_t position = input.position;
    const size_t nameEnd = identifierEnd(position);
    if (nameEnd == position)
        return false;
    // Used only up to the macro lookup, because the search for an argument list after that may
    // load more text and move it.
    const std::string_view name = textOf(position, nameEnd);
    // Parameter names come first and so hide macros of the same name. The argument was expanded
    // before the body began, so its text is written without a second scan.
    if (input.parameterNames != nullptr) {
        const std::vector<std::string>& names = *input.parameterNames;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != name)
                continue;
            if (input.arguments != nullptr && i < input.arguments->size())
                outputText((*input.arguments)[i], false);
            advance(nameEnd - position);
            return true;
        }
    }
    const auto found = m_macros.find(name);
    if (found == m_macros.end())
        return false;
    // Shares ownership, because the body can undefine or redefine its own macro while it is being
    // read, and the parameter names used below belong to it.
    const std::shared_ptr<PreprocessorMacro> macro = found->second;

    std::vector<size_t> starts;
    std::vector<size_t> ends;
    size_t callEnd = nameEnd;
    size_t listStart;
    // The list must follow the name directly. A macro with parameters that is named without a list
    // is still expanded, with no arguments.
    const bool hasList = macro->parameterMode != PreprocessorMacro::NoParameters &&
                         matchSequence(m_macroSyntax.argumentStart, nameEnd, listStart) && listStart > nameEnd;
    // parseList() fails only with an error set, so the call is reported as handled and the loop
    // ends.
    if (hasList && !parseList(listStart, PreprocessorCommentKind::MacroCallArguments, starts, ends, callEnd))
        return true;

    // Handled before the arguments are expanded: defined(A) asks about the name A, not about what
    // A stands for.
    if (macro->parameterMode == PreprocessorMacro::Defined) {
        if (!hasList || starts.size() != 1)
            return false;
        const std::string argument = copyBodyText(starts[0], ends[0], PreprocessorCommentKind::MacroCallArguments);
        size_t s = 0;
        size_t e = argument.size();
        while (s < e && isBlankTabNewline(argument[s]))
            ++s;
        while (e > s && isBlankTabNewline(argument[e - 1]))
            --e;
        outputText(findMacro(std::string_view(argument).substr(s, e - s)) != nullptr ? "1" : "0", false);
        advance(callEnd - position);
        return true;
    }
    // Nothing would be written, so the arguments are not expanded either; the call just
    // disappears.
    if (macro->body.empty()) {
        advance(callEnd - position);
        return true;
    }

    std::vector<std::string> expanded;
    expanded.reserve(starts.size());
    // Each argument is expanded once in the caller's context and collected in a string, however
    // often the body uses it.
    for (size_t i = 0; i < starts.size() && !m_error; ++i)
        expanded.push_back(processText(starts[i], ends[i] - starts[i], isLineStart(starts[i]),
                                       PreprocessorCommentKind::MacroCallArguments));
    if (m_error)
        return true;

    PreprocessorInput body;
    body.text = macro->body;
    body.atLineStart = true;
    // Lets a directive at the very beginning of a body be recognised without a line break in front
    // of it.
    body.startsLine = true;
    body.inMacroBody = true;
    body.countsLines = false;
    body.contextIndex = PreprocessorCommentKind::DirectiveArguments;
    // Points at a local vector, which is sound because runContext() has finished reading the body
    // before this function returns.
    body.arguments = &expanded;
    body.parameterNames = macro->parameterMode > 0 ? &macro->parameterNames : nullptr;
    body.noCommentScan = macro->noCommentScan;
    // The body writes straight to the caller's outputs, so its text lands where the call stood
    // without another copy.
    body.outputString = input.outputString;
    body.outputWriter = input.outputWriter;
    runContext(body);
    advance(callEnd - position);
    return true;
}

// ---- stepping -------------------------------------------------------------------------

void Preprocessor::step()
{
    PreprocessorInput& input = *m_input;
    const size_t position = input.position;
    const unsigned char c = static_cast<unsigned char>(getChar(position));
    // A skipped block writes nothing, so its macros are not expanded: only directives and
    // the comments and strings that may hide them count there.
    const bool skipping = isSkipping();
    // The first position is left out because a directive can begin there at any byte the start
    // sequence allows, without a line break to stop at. With the default syntax a newline is a
    // stop byte, so the run holds no line breaks that would go uncounted.
    if (skipping && !m_skipStop[c] && !(position == 0 && input.startsLine)) {
        const std::string& text = input.text;
        size_t end = position + 1;
        // Looks only at text already loaded; what a stream delivers later is taken up by the next
        // step.
        while (end < text.size() && !m_skipStop[static_cast<unsigned char>(text[end])])
            ++end;
        advance(end - position);
        return;
    }
    if (m_special[c] || (position == 0 && input.startsLine)) {
        // Comments are tried before directives, so that a # inside one has no effect, and
        // directives before macro calls, so that their names and heads are not expanded.
        if (!input.noCommentScan && stepComment())
            return;
        if (mayStart(m_directiveStart, position, c) && parseDirective())
            return;
        if (m_error)
            return;
        const bool word = isIdentifierCharacter(c) || (m_macroSyntax.quoteCharacter != 0 &&
                                                        c == static_cast<unsigned char>(m_macroSyntax.quoteCharacter));
        if (word && !skipping && parseMacroCall())
            return;
        // References have a meaning only in macro bodies; elsewhere "#1" is ordinary text.
        if (input.inMacroBody && !skipping && referenceArgument())
            return;
        if (m_error)
            return;
        if (word) {
            // The word is written whole. Taking just its first byte would let the next step find a
            // macro in its tail, such as FOO in xFOO. Unescaping removes the quote character that
            // kept a name from being expanded.
            const size_t end = identifierEnd(position);
            outputText(textOf(position, end), true);
            advance(end - position);
            return;
        }
    }
    // A run of bytes that start nothing is written in one piece.
    size_t end = position + 1;
    const std::string& text = input.text;
    // Starting one byte further on guarantees progress even if the current byte is marked special
    // but began nothing.
    while (end < text.size() && !m_special[static_cast<unsigned char>(text[end])])
        ++end;
    outputText(textOf(position, end), true);
    advance(end - position);
}

bool Preprocessor::run()
{
    if (!m_hasInput)
        return false;
    // The top-level input becomes the current one, and its outputs receive the result.
    m_input = m_file.get();
    stepToEnd();
    if (m_error) {
        // Text written before the error stays in the output, with the failure text behind it.
        appendFailure(*m_file);
        return false;
    }
    return true;
}
