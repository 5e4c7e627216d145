#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PreprocessorMetaMacro;

// Where the preprocessor reads a source from when it is not given as text.
class IPreprocessorStream
{
public:
    virtual ~IPreprocessorStream() = default;
    // The next byte of what has been fetched; false when that is used up.
    virtual bool readByte(char& byte) = 0;
    // Fetches more input; false at the end of the source.
    virtual bool fetchMore() = 0;
};

// Receives every range of output text, as it is written.
class IPreprocessorWriter
{
public:
    virtual ~IPreprocessorWriter() = default;
    virtual void write(const char* text, size_t length) = 0;
};

// One syntax of the macro engine. Every entry but the quote character is a sequence: a
// printable byte matches itself, the bytes 1 to 12 are the class codes below.
struct PreprocessorSyntax
{
    enum Code : char
    {
        Blanks = 1,               // one or more blanks (space, tab)
        OptionalBlanks = 2,       // zero or more blanks
        Whitespace = 3,           // one or more of space, tab, newline
        OptionalWhitespace = 4,   // zero or more of space, tab, newline
        Letter = 5,
        LetterOrWhitespace = 6,
        Digit = 7,
        IdentifierCharacter = 8,
        Tab = 9,
        Newline = 10,             // also a line start at a context's start, and the end of input as last item
        OperatorCharacter = 11,
        AnyOperatorCharacter = 12 // operator or extended operator set
    };

    std::string start;
    std::string end;
    std::string argumentStart;
    std::string argumentSeparator;
    std::string argumentEnd;
    std::string argumentReference;
    char quoteCharacter = 0;
    std::string nestingOpen;
    std::string nestingClose;

    static PreprocessorSyntax macroCalls();
    static PreprocessorSyntax directives();
};

// 256 flags; built from a pattern by makeCharacterSet.
struct PreprocessorCharacterSet
{
    bool contains[256] = {};
};

// Builds a set from characters, "a-z" ranges and the class codes 1, 3, 5, 6, 7, 9, 10;
// another code stops the build with a warning and false.
bool makeCharacterSet(const char* pattern, size_t length, PreprocessorCharacterSet& out);

struct PreprocessorCommentKind
{
    enum Flags : uint32_t
    {
        OutputText = 1,
        OutputDelimiters = 2,
        ExpandMacros = 4
    };
    enum Context : uint32_t
    {
        DirectiveArguments = 0,
        MacroCallArguments = 1,
        PlainText = 2
    };

    std::string start;
    std::string end;
    char quoteCharacter = 0;   // the character after it never ends the kind
    char warningCharacter = 0; // ends the kind early, with a warning
    uint32_t flags[3] = {};
};

struct PreprocessorConfig
{
    PreprocessorConfig();

    IPreprocessorStream* inputStream = nullptr;
    std::string fileName = "defaultFilename";
    const char* inputText = nullptr;
    uint32_t inputLength = 0;
    IPreprocessorWriter* outputWriter = nullptr;
    std::string* outputString = nullptr;
    PreprocessorSyntax macroSyntax;
    PreprocessorSyntax directiveSyntax;
    PreprocessorCharacterSet operatorSet;
    PreprocessorCharacterSet extendedOperatorSet;
    PreprocessorCharacterSet identifierSet;
    std::vector<PreprocessorCommentKind> commentKinds;
    bool preserveLineFeeds = true;
    bool keepLineNumbering = true;
    bool warningsEnabled = false;
    bool keepComments = false;
};

struct PreprocessorMacro
{
    static constexpr int32_t Defined = -2;      // the built-in "defined"
    static constexpr int32_t NoParameters = -1;
    static constexpr int32_t Positional = 0;    // "#1" to "#9"; above 0: named parameters

    std::string name;
    std::string body;
    int32_t parameterMode = Positional;
    std::vector<std::string> parameterNames;
    bool noCommentScan = false;
};

// One input context: the file, a macro body being expanded or text processed into a string.
struct PreprocessorInput
{
    std::string text;
    size_t position = 0;
    IPreprocessorStream* stream = nullptr;
    bool streamEnded = true;
    uint32_t firstLine = 1;
    size_t furthest = 0; // the furthest character looked at, for the line of messages
    size_t lineCachePosition = 0;
    uint32_t lineCacheLine = 1;
    // A macro body's lines are not the file's: its messages keep the caller's line.
    bool countsLines = true;
    bool atLineStart = true;
    bool startsLine = true;
    bool noCommentScan = false;
    uint32_t contextIndex = PreprocessorCommentKind::PlainText;
    const std::vector<std::string>* arguments = nullptr;
    const std::vector<std::string>* parameterNames = nullptr;
    bool inMacroBody = false;
    std::string* outputString = nullptr;
    IPreprocessorWriter* outputWriter = nullptr;
    PreprocessorInput* parent = nullptr;
};

// The macro preprocessor of the shading language: comments and strings, macros with
// positional or named parameters, and the directives of its table. Built for one source,
// run once. Expansion is bounded in depth, in the number of contexts and in output size,
// so that no source can exhaust the stack, the time or the memory.
class Preprocessor
{
public:
    static constexpr uint32_t MaxConditionLevels = 50;
    static constexpr uint32_t MaxInputDepth = 256;
    static constexpr uint64_t MaxContextsPerRun = 1000000;
    static constexpr uint64_t MaxOutputBytes = 64ull * 1024 * 1024;
    static constexpr uint32_t MaxArguments = 100;
    static constexpr const char* FailureText = "Preprocessor failed, check log";

    explicit Preprocessor(const PreprocessorConfig& config);
    ~Preprocessor();
    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;

    bool run();

    // Services of the directives. Positions are offsets into the current input context.
    void reportError(const char* message);
    void reportWarning(const char* message);
    PreprocessorMacro* findMacro(std::string_view name) const;
    std::unique_ptr<PreprocessorMacro> newMacro(std::string_view name) const;
    void addMacro(std::unique_ptr<PreprocessorMacro> macro);
    void removeMacro(std::string_view name);
    bool trimRange(size_t& start, size_t& end);
    size_t identifierEnd(size_t position);
    std::string processText(size_t start, size_t length, bool atLineStart, uint32_t contextIndex);
    std::string processString(const std::string& text, bool atLineStart, uint32_t contextIndex);
    std::string copyBodyText(size_t start, size_t end, uint32_t contextIndex);
    void outputText(std::string_view text, bool unescape);
    void outputNewlines(size_t start, size_t end, bool skipFirst);
    // Straight to the current context's output, whatever the condition stack says.
    void writeDirect(std::string_view text);
    bool isLineStart(size_t position);
    bool bodyHasArgumentReference(const PreprocessorMacro& macro) const;
    int32_t evaluateCondition(size_t start, size_t end);
    // Counts one pass of a repeating directive against the per-run bound; false past it.
    bool countPass();
    std::string_view textOf(size_t start, size_t end);

    bool hasError() const { return m_error; }
    bool keepLineNumbering() const { return m_keepLineNumbering; }
    PreprocessorInput* currentInput() const { return m_input; }
    int32_t conditionLevel(uint32_t depth) const { return m_conditions[depth]; }
    void setConditionLevel(uint32_t depth, int32_t value) { m_conditions[depth] = value; }
    uint32_t conditionDepth() const { return m_conditionDepth; }
    void setConditionDepth(uint32_t depth) { m_conditionDepth = depth; }
    bool isSkipping() const { return m_conditions[m_conditionDepth] != 0; }

private:
    struct SequenceStart
    {
        bool characters[256] = {};
        bool empty = false;              // may match without consuming anything
        bool emptyAtContextStart = false; // a leading newline item at a line-starting context
    };
    struct ParsedArguments
    {
        size_t firstStart = 0, firstEnd = 0;
        size_t secondStart = 0, secondEnd = 0;
        bool hasFirst = false, hasSecond = false;
        std::vector<size_t> parameterStarts, parameterEnds;
        bool hasParameterList = false;
        size_t end = 0;
    };

    char getChar(size_t position)
    {
        PreprocessorInput& input = *m_input;
        if (position > input.furthest)
            input.furthest = position;
        if (position < input.text.size())
            return input.text[position];
        return fill(position) ? '\0' : input.text[position];
    }
    bool atEnd(size_t position) { return position >= m_input->text.size() && fill(position); }
    // Reads a stream up to the position; true when the input ends before it.
    bool fill(size_t position);
    void advance(size_t count);
    uint32_t lineAt(PreprocessorInput& input, size_t position);
    uint32_t currentLine();
    bool matchClass(unsigned char code, char c) const;
    bool matchSequence(const std::string& sequence, size_t position, size_t& end);
    bool mayStart(const SequenceStart& start, size_t position, unsigned char c) const;
    static SequenceStart sequenceStart(const std::string& sequence, const Preprocessor& owner);
    bool isIdentifierCharacter(unsigned char c) const { return c >= 0x80 || m_identifierChars[c]; }

    void step();
    bool stepComment();
    bool skipCommentBody(size_t kind, size_t position, size_t& endStart, size_t& endEnd);
    // The end of the comment or string kind at the position, or the position itself.
    size_t skipKind(size_t position, uint32_t contextIndex, bool scanning, uint32_t& flags);
    bool parseDirective();
    bool parseDirectiveArguments(bool macroHead, size_t position, ParsedArguments& out);
    void scanArgument(size_t position, bool first, size_t& argumentEnd, size_t& next, bool& separated);
    bool parseList(size_t position, uint32_t contextIndex, std::vector<size_t>& starts, std::vector<size_t>& ends,
                   size_t& end);
    bool hasText(size_t start, size_t end);
    // Past one comment, string, identifier or other byte of an argument list, keeping the
    // parenthesis depth.
    size_t stepOverUnit(size_t position, uint32_t contextIndex, const PreprocessorSyntax& syntax, uint32_t& depth);
    bool parseMacroCall();
    bool referenceArgument();
    void emit(PreprocessorInput& input, const char* text, size_t length);
    std::string runNested(std::string text, bool atLineStart, uint32_t contextIndex);
    // Steps a nested context to its end or to an error, within the depth and count bounds.
    bool runContext(PreprocessorInput& nested);
    void appendFailure(PreprocessorInput& input);
    void stepToEnd();
    size_t giveBack(size_t matchStart, size_t matchEnd) const;

    std::map<std::string, const PreprocessorMetaMacro*, std::less<>> m_directives;
    // Shared, so that an expansion keeps its macro alive while its body redefines it.
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, std::shared_ptr<PreprocessorMacro>, NameHash, std::equal_to<>> m_macros;
    PreprocessorSyntax m_macroSyntax;
    PreprocessorSyntax m_directiveSyntax;
    PreprocessorCharacterSet m_operatorSet;
    PreprocessorCharacterSet m_extendedOperatorSet;
    PreprocessorCharacterSet m_identifierSet;
    std::vector<PreprocessorCommentKind> m_commentKinds;
    std::vector<SequenceStart> m_commentStarts;
    std::vector<SequenceStart> m_commentEnds;
    SequenceStart m_directiveStart;
    SequenceStart m_anyComment; // where any comment or string kind may start
    bool m_identifierChars[256] = {};
    bool m_special[256] = {};
    bool m_skipStop[256] = {}; // what a skipped block must still look at
    bool m_preserveLineFeeds;
    bool m_keepLineNumbering;
    bool m_warningsEnabled;
    bool m_keepComments;
    std::string m_fileName;
    std::unique_ptr<PreprocessorInput> m_file;
    PreprocessorInput* m_input = nullptr;
    uint32_t m_inputDepth = 0;
    uint64_t m_contexts = 0;
    uint64_t m_outputBytes = 0;
    int32_t m_conditions[MaxConditionLevels] = {};
    uint32_t m_conditionDepth = 0;
    bool m_error = false;
    bool m_hasInput = false;
};
