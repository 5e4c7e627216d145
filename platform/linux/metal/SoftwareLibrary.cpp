/*
 * Reads shader source text by a word scan, not a full parse, and turns what it learns into C++
 * entry points. The scan blanks comments and directives, proves that the brackets nest, then fills
 * one FunctionInfo for each stage function it meets at file level. The entry generator works from
 * those records alone: it emits wrappers that build the arguments from an invocation block, call
 * the shader function and store its results as floats. The bracket check has to come first,
 * because the helpers that cut out bodies, parameter lists and structures rely on it. The library
 * object finally pairs each record with its loaded code by position.
 */
#include "platform/linux/metal/SoftwareMetal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace mtl::software
{
namespace
{
// The cast matters: isalnum is undefined for a negative char, which non-ASCII source bytes can be.
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Comments and preprocessor lines become spaces, so that the scan sees code only.
// Comments, and unless kept, preprocessor lines, blanked.
std::string stripComments(const std::string& s, bool keepDirectives = false)
{
    // The result keeps the length and the newlines of the input, so a position or line number
    // found in it holds for the source as well.
    std::string out = s;
    size_t i = 0;
    bool lineStart = true;
    while (i < out.size()) {
        // A '#' counts only while nothing but white space or block comments has come before it on
        // its line. The loop stops at the newline without consuming it, so the last branch sees it
        // and sets lineStart again.
        if (out.compare(i, 2, "//") == 0 || (!keepDirectives && lineStart && out[i] == '#')) {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            // Newlines inside a block comment are kept; lineOf would otherwise report too small a
            // line for errors further down.
            while (i < out.size() && out.compare(i, 2, "*/") != 0)
                out[i] = out[i] == '\n' ? '\n' : ' ', ++i;
            // Blanks the closing two characters. The bound covers a comment that runs to the end
            // of the text, where nothing is left to blank.
            for (int k = 0; k < 2 && i < out.size(); ++k)
                out[i++] = ' ';
        } else {
            if (out[i] == '\n')
                lineStart = true;
            else if (!std::isspace(static_cast<unsigned char>(out[i])))
                lineStart = false;
            ++i;
        }
    }
    return out;
}

size_t lineOf(const std::string& s, size_t pos)
{
    size_t line = 1;
    for (size_t i = 0; i < pos && i < s.size(); ++i)
        line += s[i] == '\n' ? 1 : 0;
    return line;
}

// Every bracket closes its own kind, in order; error names the first that does not.
bool checkBrackets(const std::string& s, std::string& error)
{
    // Used as a stack of the brackets still open, innermost last. For "([)]" it holds "([" when
    // ')' arrives; the top is '[' and not '(', so the error names that ')'.
    std::string open;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '(' || c == '[' || c == '{') {
            open.push_back(c);
        } else if (c == ')' || c == ']' || c == '}') {
            const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (open.empty() || open.back() != want) {
                error = "program_source:" + std::to_string(lineOf(s, i)) + ": error: unexpected '" +
                        std::string(1, c) + "'";
                return false;
            }
            open.pop_back();
        }
    }
    // Something was left open. The message asks for the partner of the innermost open bracket and
    // gives the last line of the text, where the scan ended.
    if (!open.empty()) {
        const char want = open.back() == '(' ? ')' : open.back() == '[' ? ']' : '}';
        error = "program_source:" + std::to_string(lineOf(s, s.size())) + ": error: expected '" +
                std::string(1, want) + "'";
        return false;
    }
    return true;
}

// The position after the bracket that closes the one at pos (brackets are known to match).
size_t matching(const std::string& s, size_t pos)
{
    // Counting one kind of bracket is enough, since checkBrackets has shown that the other kinds
    // nest properly inside. For "(a(b))" from position 0 the depth goes 1, 2, 1, 0 and the result
    // is 6, one past the last ')'.
    const char open = s[pos];
    const char close = open == '(' ? ')' : open == '[' ? ']' : '}';
    int depth = 0;
    for (size_t i = pos; i < s.size(); ++i) {
        if (s[i] == open)
            ++depth;
        else if (s[i] == close && --depth == 0)
            return i + 1;
    }
    return s.size();
}

// Finds word only as a whole identifier: "write" is not found in "read_write", because '_' counts
// as part of a name. With afterDot the word must also follow a '.', white space between them
// allowed, which singles out member uses such as "in.uv".
bool hasWord(const std::string& text, const std::string& word, bool afterDot = false)
{
    if (word.empty())
        return false;
    for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) {
        const bool startOk = pos == 0 || !isIdentChar(text[pos - 1]);
        const size_t end = pos + word.size();
        const bool endOk = end >= text.size() || !isIdentChar(text[end]);
        // A hit inside a longer name is no answer yet; the search resumes one character on, as a
        // whole word may still follow.
        if (!startOk || !endOk)
            continue;
        if (!afterDot)
            return true;
        size_t k = pos;
        while (k > 0 && std::isspace(static_cast<unsigned char>(text[k - 1])))
            --k;
        if (k > 0 && text[k - 1] == '.')
            return true;
    }
    return false;
}

// The last identifier before pos.
std::string identifierBefore(const std::string& s, size_t pos)
{
    // Steps back over anything that is not part of a name first, so pos may stand after spaces or
    // punctuation: before the "[[" of "float4 color [[" it yields "color". The result is empty
    // when no identifier comes before pos.
    size_t end = pos;
    while (end > 0 && !isIdentChar(s[end - 1]))
        --end;
    size_t begin = end;
    while (begin > 0 && isIdentChar(s[begin - 1]))
        --begin;
    return s.substr(begin, end - begin);
}

// Text of white space alone becomes empty, which callers use to recognise blank pieces.
std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Splits at commas outside brackets.
std::vector<std::string> splitTopLevel(const std::string& s, char separator)
{
    // Angle brackets count as brackets too, so "texture2d<float, access::read> t" stays one
    // parameter. There is at least one part in the result, even for empty input, so callers must
    // expect blank parts.
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '(' || c == '[' || c == '{' || c == '<')
            ++depth;
        else if (c == ')' || c == ']' || c == '}' || c == '>')
            --depth;
        else if (c == separator && depth == 0) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

// "name(n)" inside an attribute; false when the attribute is another one.
bool attributeIndex(const std::string& attribute, const char* name, uint32_t& index)
{
    // The opening bracket is part of the prefix, so the whole attribute name must match:
    // "buffer(3)" gives 3 for "buffer". index is left untouched when the result is false, which
    // lets callers try several names or attributes with one variable.
    const std::string a = trim(attribute);
    const std::string prefix = std::string(name) + "(";
    if (a.compare(0, prefix.size(), prefix) != 0)
        return false;
    index = static_cast<uint32_t>(std::strtoul(a.c_str() + prefix.size(), nullptr, 10));
    return true;
}

// One structure member as text. The attributes stay unsplit here; readers separate them with
// splitTopLevel, which leaves commas inside an attribute's own brackets alone.
struct MemberText
{
    std::string name;
    std::string attributes; // the text of every [[...]] of the member, joined by commas
};

// The members of "struct name { ... }".
std::vector<MemberText> structMembers(const std::string& s, const std::string& type)
{
    std::vector<MemberText> result;
    if (type.empty())
        return result;
    for (size_t pos = s.find("struct"); pos != std::string::npos; pos = s.find("struct", pos + 1)) {
        // Accepts "struct" only as a word of its own, not as the start or end of a longer name.
        if ((pos > 0 && isIdentChar(s[pos - 1])) || pos + 6 >= s.size() || isIdentChar(s[pos + 6]))
            continue;
        // A ';' met before any '{' is a forward declaration or a plain use, not the definition.
        // Otherwise the trimmed text between "struct" and the brace must equal the type exactly.
        const size_t brace = s.find_first_of("{;", pos);
        if (brace == std::string::npos || s[brace] != '{' || trim(s.substr(pos + 6, brace - pos - 6)) != type)
            continue;
        // matching returns the position after the closing brace, so the 2 takes off both braces:
        // for "{ab}" with the brace at 0 it returns 4, and the body is the 2 characters from
        // position 1.
        const std::string body = s.substr(brace + 1, matching(s, brace) - brace - 2);
        for (const std::string& member : splitTopLevel(body, ';')) {
            // The text after the last ';' is normally blank and is no member.
            if (trim(member).empty())
                continue;
            MemberText m;
            const size_t open = member.find("[[");
            // The name stands just before the first attribute, or at the end of the declaration
            // when there is none.
            m.name = identifierBefore(member, open == std::string::npos ? member.size() : open);
            for (size_t a = open; a != std::string::npos; a = member.find("[[", a + 2)) {
                const size_t close = member.find("]]", a);
                if (close == std::string::npos)
                    break;
                if (!m.attributes.empty())
                    m.attributes += ',';
                m.attributes.append(member, a + 2, close - a - 2);
            }
            result.push_back(std::move(m));
        }
        // The first definition found settles it; later ones are not looked at.
        break;
    }
    return result;
}

// The members of "struct name { ... }" that carry [[attribute(n)]].
std::vector<VertexAttribute> structAttributes(const std::string& s, const std::string& type)
{
    // The members are recorded as inactive; scanLibrarySource sets the flag once it has the
    // function body to search.
    std::vector<VertexAttribute> result;
    for (const MemberText& m : structMembers(s, type)) {
        uint32_t index = 0;
        for (const std::string& a : splitTopLevel(m.attributes, ','))
            if (attributeIndex(a, "attribute", index))
                result.push_back({m.name, index, false});
    }
    return result;
}

// Accepts the bare word and the word with an argument, so "color" matches "color(0)" but not a
// longer word that merely starts the same way.
bool hasAttribute(const MemberText& m, const char* word)
{
    for (const std::string& a : splitTopLevel(m.attributes, ',')) {
        const std::string t = trim(a);
        if (t == word || t.compare(0, std::strlen(word) + 1, std::string(word) + "(") == 0)
            return true;
    }
    return false;
}

// The varyings of a stage structure: every member but the position and point size.
std::vector<StageMember> stageVaryings(const std::string& s, const std::string& type)
{
    // Keeps the order of declaration. Members that carry a colour or depth are left out along with
    // the built-in outputs, as are members for which no name was found.
    std::vector<StageMember> result;
    for (const MemberText& m : structMembers(s, type)) {
        if (hasAttribute(m, "position") || hasAttribute(m, "point_size") || hasAttribute(m, "clip_distance") ||
            hasAttribute(m, "color") || hasAttribute(m, "depth") || m.name.empty())
            continue;
        result.push_back({m.name, hasAttribute(m, "flat")});
    }
    return result;
}

// The last two identifiers before pos: the return type and the function's name.
std::string returnTypeBefore(const std::string& s, size_t begin, size_t paren)
{
    // begin is the position after the stage keyword. For "vertex VOut vs(" the words are "VOut"
    // and "vs", and the one before last is the return type; with fewer than two words the result
    // is empty.
    std::vector<std::string> words;
    size_t i = begin;
    while (i < paren) {
        while (i < paren && !isIdentChar(s[i]))
            ++i;
        const size_t b = i;
        while (i < paren && isIdentChar(s[i]))
            ++i;
        if (i > b)
            words.push_back(s.substr(b, i - b));
    }
    return words.size() >= 2 ? words[words.size() - 2] : std::string();
}

// The texture type a texture parameter's declared type reads; types the table lacks read 2D.
TextureType declaredTextureType(const std::string& type)
{
    static const struct
    {
        const char* word;
        TextureType type;
    } table[] = {
        {"texture1d", TextureType::Type1D},        {"texture2d", TextureType::Type2D},
        {"texture2d_array", TextureType::Type2DArray}, {"texture2d_ms", TextureType::Type2DMultisample},
        {"texture3d", TextureType::Type3D},        {"texturecube", TextureType::TypeCube},
        {"depth2d", TextureType::Type2D},          {"depth2d_array", TextureType::Type2DArray},
        {"depth2d_ms", TextureType::Type2DMultisample}, {"depthcube", TextureType::TypeCube},
    };
    // The whole word is compared, so "texture2d" does not catch "texture2d_array" and the order of
    // the table does not matter.
    for (const auto& entry : table)
        if (type == entry.word)
            return entry.type;
    return TextureType::Type2D;
}

// The type a parameter's text names before its own name.
std::string parameterType(const std::string& parameter, const std::string& name)
{
    // Words that can stand before the type without being it. For "constant Uniforms& u" the first
    // is skipped and "Uniforms" is returned; for "texture2d<float> t" the '<' ends the word and
    // the result is "texture2d".
    static const char* qualifiers[] = {"const", "constant", "device", "thread", "threadgroup"};
    size_t i = 0;
    std::string word;
    while (i < parameter.size()) {
        while (i < parameter.size() && !isIdentChar(parameter[i]))
            ++i;
        const size_t b = i;
        while (i < parameter.size() && isIdentChar(parameter[i]))
            ++i;
        word = parameter.substr(b, i - b);
        bool qualifier = false;
        for (const char* q : qualifiers)
            qualifier = qualifier || word == q;
        if (!qualifier && !word.empty() && word != name)
            return word;
    }
    return {};
}
} // namespace

namespace
{
// Directives are kept here, unlike in the scan, so that a word hidden in a macro definition is
// still found. A word mentioned only in a comment does not count.
bool namesAny(const std::string& text, std::initializer_list<const char*> words)
{
    const std::string s = stripComments(text, true);
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return hasWord(s, w); });
}
} // namespace

// Goes by words alone and so leans towards yes: a "device" pointer that is only read counts as
// well. Both "write" and "read_write" are listed because hasWord does not find one inside the
// other.
bool mayWriteMemory(const std::string& text)
{
    return namesAny(text, {"device", "threadgroup", "write", "read_write"});
}

bool mayHaveEffects(const std::string& text)
{
    // What lets a fragment function change more than its returned colours: memory or a texture
    // it could write, a discard, a coverage mask. Macros count too.
    return mayWriteMemory(text) || namesAny(text, {"discard_fragment", "sample_mask"});
}

// Appends to functions in source order. When the brackets do not match it returns before adding
// anything, with error set.
bool scanLibrarySource(const std::string& source, std::vector<FunctionInfo>& functions, std::string& error)
{
    const std::string s = stripComments(source);
    if (!checkBrackets(s, error))
        return false;
    struct Kind
    {
        const char* word;
        FunctionType type;
    };
    static const Kind kinds[] = {
        {"vertex", FunctionType::Vertex}, {"fragment", FunctionType::Fragment}, {"kernel", FunctionType::Kernel}};
    // Words of the whole text, so that helpers count too.
    const bool effectFree = !mayHaveEffects(source);
    // Given the source and not s, since s has already lost the macro definitions that these tests
    // must see.
    const bool memoryFree = !mayWriteMemory(source);
    // Stage keywords are looked for only at depth 0, so the same word inside a body, a parameter
    // list or an attribute starts no function.
    int depth = 0;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '{' || c == '(' || c == '[') {
            ++depth;
            ++i;
            continue;
        }
        if (c == '}' || c == ')' || c == ']') {
            --depth;
            ++i;
            continue;
        }
        if (!isIdentChar(c) || depth != 0 || (i > 0 && isIdentChar(s[i - 1]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < s.size() && isIdentChar(s[end]))
            ++end;
        const std::string word = s.substr(i, end - i);
        const Kind* kind = nullptr;
        for (const Kind& k : kinds)
            kind = word == k.word ? &k : kind;
        if (kind == nullptr) {
            i = end;
            continue;
        }
        // The keyword opens a function only if a '(' comes before any ';' or '{'. The identifier
        // before that bracket is then the function's name.
        const size_t paren = s.find_first_of("(;{", end);
        if (paren == std::string::npos || s[paren] != '(') {
            i = end;
            continue;
        }
        FunctionInfo info;
        info.type = kind->type;
        info.name = identifierBefore(s, paren);
        const std::string returnType = returnTypeBefore(s, end, paren);
        info.returnType = returnType;
        // A type such as "float4" has no structure definition in the text, so the loop does not
        // run and returnsStructure keeps its default. That flag later decides how the entry stores
        // the result.
        for (const MemberText& m : structMembers(s, returnType)) {
            info.returnsStructure = true;
            info.returnMembers.push_back({m.name, m.attributes});
        }
        // A vertex function's varyings are what it returns; a fragment function's are what it
        // receives, and are filled in from its stage_in parameter below.
        if (kind->type == FunctionType::Vertex)
            info.varyings = stageVaryings(s, returnType);
        if (kind->type == FunctionType::Fragment)
            for (const MemberText& m : structMembers(s, returnType))
                info.writesDepth = info.writesDepth || hasAttribute(m, "depth");
        const size_t paramsEnd = matching(s, paren);
        const std::string params = s.substr(paren + 1, paramsEnd - paren - 2);
        // Looks past anything between the parameters and the body. If a ';' comes first there is
        // no body: the text stays empty, no argument is found active, and the scan goes on right
        // after the parameters.
        const size_t brace = s.find_first_of("{;", paramsEnd);
        std::string body;
        size_t next = paramsEnd;
        if (brace != std::string::npos && s[brace] == '{') {
            next = matching(s, brace);
            body = s.substr(brace + 1, next - brace - 2);
            // Writing depth changes more than the colours, so it rules this flag out even where
            // the text has none of the words searched for.
            info.outputsOnly = kind->type == FunctionType::Fragment && effectFree && !info.writesDepth;
            info.writesNoMemory = kind->type == FunctionType::Fragment && memoryFree;
        }
        for (const std::string& parameter : splitTopLevel(params, ',')) {
            const size_t open = parameter.find("[[");
            const size_t close = open == std::string::npos ? open : parameter.find("]]", open);
            // A parameter without an attribute is still recorded, because generateEntries uses the
            // place in this list as the parameter's index in the function type. An empty list
            // splits into one blank part, and "void" means the same; neither is a parameter.
            if (close == std::string::npos) {
                if (!trim(parameter).empty() && trim(parameter) != "void")
                    info.parameters.push_back({identifierBefore(parameter, parameter.size()), ""});
                continue;
            }
            const std::string attribute = parameter.substr(open + 2, close - open - 2);
            const std::string name = identifierBefore(parameter, open);
            info.parameters.push_back({name, trim(attribute)});
            if (trim(attribute) == "stage_in")
                for (const MemberText& m : structMembers(s, parameterType(parameter.substr(0, open), name)))
                    info.stageInMembers.push_back({m.name, m.attributes});
            // Active means that the parameter's name occurs in the body as a whole word.
            const bool active = hasWord(body, name);
            uint32_t index = 0;
            if (attributeIndex(attribute, "buffer", index))
                info.arguments.push_back({name, ArgumentType::Buffer, index, active});
            else if (attributeIndex(attribute, "texture", index))
                info.arguments.push_back({name, ArgumentType::Texture, index, active,
                                          declaredTextureType(parameterType(parameter.substr(0, open), name))});
            else if (attributeIndex(attribute, "sampler", index))
                info.arguments.push_back({name, ArgumentType::Sampler, index, active});
            else if (trim(attribute) == "stage_in" && kind->type == FunctionType::Vertex) {
                // An attribute is active only if the parameter itself is and the body names the
                // member after a dot. For a parameter "in" with a member "uv", a body containing
                // "in.uv" satisfies both.
                info.attributes = structAttributes(s, parameterType(parameter.substr(0, open), name));
                for (VertexAttribute& a : info.attributes)
                    a.active = active && hasWord(body, a.name, true);
            } else if (trim(attribute) == "stage_in" && kind->type == FunctionType::Fragment) {
                info.varyings = stageVaryings(s, parameterType(parameter.substr(0, open), name));
            }
        }
        functions.push_back(std::move(info));
        // Continues after the closing brace, so the body is never walked and depth is still 0.
        i = next;
    }
    return true;
}

namespace
{
// Lets attribute text kept in a FunctionInfo be tested by the same rule as a structure member's.
bool attributeIs(const std::string& attributes, const char* word)
{
    MemberText m{"", attributes};
    return hasAttribute(m, word);
}

// Returns the C++ expression for argument i of the call. For a "buffer(2)" parameter in place 1 it
// is "bx::buffer_arg<bx::param_t<1, F>>(res, 2)"; F is the function's type, which the entry
// defines.
std::string argumentFor(const FunctionInfo& f, size_t i, const std::string& attribute)
{
    const std::string type = "bx::param_t<" + std::to_string(i) + ", F>";
    uint32_t index = 0;
    // Names the local variable that generateEntries declares and fills before the call; the two
    // must build the same name.
    if (attribute == "stage_in")
        return "in" + std::to_string(i);
    if (attributeIndex(attribute, "buffer", index))
        return "bx::buffer_arg<" + type + ">(res, " + std::to_string(index) + ")";
    if (attributeIndex(attribute, "texture", index))
        return "bx::texture_arg<" + type + ">(res, " + std::to_string(index) + ")";
    if (attributeIndex(attribute, "sampler", index))
        return "bx::sampler_arg(res, " + std::to_string(index) + ")";
    const bool vertexStage = f.type == FunctionType::Vertex;
    // Attribute words paired with the invocation field that supplies them. The cast around the
    // field takes it to the type the shader declared for the parameter.
    static const char* const vertexWords[][2] = {{"vertex_id", "inv->vertex_id"},
                                                 {"instance_id", "inv->instance_id"},
                                                 {"base_vertex", "inv->base_vertex"},
                                                 {"base_instance", "inv->base_instance"}};
    static const char* const fragmentWords[][2] = {{"front_facing", "inv->front_facing != 0"},
                                                   {"sample_id", "inv->sample_id"},
                                                   {"sample_mask", "inv->sample_mask"}};
    if (vertexStage) {
        for (const auto& w : vertexWords)
            if (attribute == w[0])
                return std::string("static_cast<bx::plain_t<") + type + ">>(" + w[1] + ")";
    } else {
        if (attribute == "position")
            return "bx::vec_arg<bx::plain_t<" + type + ">>(inv->position)";
        for (const auto& w : fragmentWords)
            if (attribute == w[0])
                return std::string("static_cast<bx::plain_t<") + type + ">>(" + w[1] + ")";
    }
    // Reached by attributes that this stage has no source for and by parameters without one; they
    // receive a value-initialised object so that the call still has every argument.
    return "bx::plain_t<" + type + ">{}";
}
} // namespace

// Emits one exported C function per stage function, named "bx_vertex_" or "bx_fragment_" plus the
// shader's name; extern "C" keeps that name unmangled so it can be looked up.
std::string generateEntries(const std::vector<FunctionInfo>& functions)
{
    // The leading newline puts #line on a line of its own whatever text comes before it. Compiler
    // messages about what follows then name "bx_entries" and not a line of the shader.
    std::string out = "\n#line 1 \"bx_entries\"\n#include <bx_metal_runtime.h>\n"
                      "extern \"C\" __attribute__((visibility(\"default\"))) const bx_runtime* bx_rt = nullptr;\n";
    for (const FunctionInfo& f : functions) {
        // Kernels are scanned and listed, but no entry is generated for them.
        if (f.type != FunctionType::Vertex && f.type != FunctionType::Fragment)
            continue;
        const bool vertexStage = f.type == FunctionType::Vertex;
        // Flattened: the stage function and its helpers are inlined, so that the stage values,
        // textures and samplers it takes by value are not copied through the stack per call.
        out += std::string("extern \"C\" __attribute__((visibility(\"default\"), flatten)) void bx_") +
               (vertexStage ? "vertex_" : "fragment_") + f.name +
               (vertexStage ? "(const bx_runtime* rt, const bx_vertex_invocation* inv, float* out)\n{\n"
                            : "(const bx_runtime*, bx_fragment_invocation* inv)\n{\n");
        // The cast to void keeps a function that uses no resources from causing an unused variable
        // warning.
        out += "    using F = decltype(&" + f.name + ");\n    const bx_resources* res = inv->resources;\n    (void)res;\n";
        std::string call = f.name + "(";
        for (size_t i = 0; i < f.parameters.size(); ++i) {
            const std::string& attribute = f.parameters[i].attributes;
            if (attribute == "stage_in") {
                const std::string in = "in" + std::to_string(i);
                out += "    bx::plain_t<bx::param_t<" + std::to_string(i) + ", F>> " + in + "{};\n";
                // Counts only the members read from the varyings, four floats each: the third one
                // reads from inv->varyings + 8. Position, point size and clip distance take no
                // slot, so they may stand anywhere in the structure.
                uint32_t slot = 0;
                for (const FunctionInfo::Text& m : f.stageInMembers) {
                    uint32_t index = 0;
                    bool isAttribute = false;
                    // Stops trying after the first match, so index holds that attribute's number
                    // and is not overwritten by a later one.
                    for (const std::string& a : splitTopLevel(m.attributes, ','))
                        isAttribute = isAttribute || attributeIndex(a, "attribute", index);
                    // A vertex input member without an attribute number matches no branch and
                    // keeps the value its {} initialiser gave it.
                    if (vertexStage && isAttribute)
                        out += "    { float v[4]; rt->fetch_attribute(inv, " + std::to_string(index) +
                               ", v); bx::from4(" + in + "." + m.name + ", v); }\n";
                    else if (!vertexStage && attributeIs(m.attributes, "position"))
                        out += "    bx::from4(" + in + "." + m.name + ", inv->position);\n";
                    else if (!vertexStage && !attributeIs(m.attributes, "point_size") &&
                             !attributeIs(m.attributes, "clip_distance"))
                        out += "    bx::from4(" + in + "." + m.name + ", inv->varyings + " +
                               std::to_string(4 * slot++) + ");\n";
                }
            }
            call += (i > 0 ? ", " : "") + argumentFor(f, i, attribute);
        }
        call += ")";
        // Nothing is returned, so the call is the whole body; "auto r" could not hold a void
        // result.
        if (f.returnType == "void") {
            out += "    " + call + ";\n}\n";
            continue;
        }
        out += "    auto r = " + call + ";\n";
        // A plain return value is the position for a vertex function and colour 0 for a fragment
        // function.
        if (!f.returnsStructure) {
            out += vertexStage ? "    bx::to4(out, r);\n}\n" : "    bx::color4(inv->colors[0], r);\n}\n";
            continue;
        }
        // Vertex output has the position in floats 0 to 3, the point size in float 4 and the
        // varyings from float 8, four apart: the second starts at 12. With at most 32 slots the
        // last one starts at 8 + 4 * 31 = 132.
        uint32_t slot = 0;
        for (const FunctionInfo::Text& m : f.returnMembers) {
            uint32_t index = 0;
            bool isColor = false;
            for (const std::string& a : splitTopLevel(m.attributes, ','))
                isColor = isColor || attributeIndex(a, "color", index);
            if (vertexStage && attributeIs(m.attributes, "position"))
                out += "    bx::to4(out, r." + m.name + ");\n";
            else if (vertexStage && attributeIs(m.attributes, "point_size"))
                out += "    out[4] = float(r." + m.name + ");\n";
            else if (vertexStage && !attributeIs(m.attributes, "clip_distance") && slot < 32)
                out += "    bx::to4(out + " + std::to_string(8 + 4 * slot++) + ", r." + m.name + ");\n";
            else if (!vertexStage && isColor && index < 8)
                out += "    bx::color4(inv->colors[" + std::to_string(index) + "], r." + m.name + ");\n";
            else if (!vertexStage && attributeIs(m.attributes, "depth"))
                out += "    inv->depth = float(r." + m.name + ");\n";
        }
        out += "}\n";
    }
    return out;
}

// Keeps the order in which the scan found the functions.
std::vector<std::string> SoftwareLibrary::functionNames() const
{
    std::vector<std::string> names;
    for (const FunctionInfo& f : m_functions)
        names.push_back(f.name);
    return names;
}

// m_functions and m_code run in parallel, so one index must mean the same function in both. The
// first function of that name is taken, and an unknown name gives nullptr.
std::shared_ptr<Function> SoftwareLibrary::newFunction(const std::string& name) const
{
    for (size_t i = 0; i < m_functions.size(); ++i)
        if (m_functions[i].name == name)
            return std::make_shared<SoftwareFunction>(m_functions[i], m_code[i]);
    return nullptr;
}
} // namespace mtl::software
