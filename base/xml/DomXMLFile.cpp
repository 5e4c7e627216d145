#include "base/xml/DomXMLFile.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/NativeFile.h"
#include "base/log/LogManager.h"
#include "base/os/FileUtil.h"
#include "base/xml/TinyXMLPrinter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <tinyxml2.h>
#include <unistd.h>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;
using tinyxml2::XMLText;

namespace
{
// The deepest nesting the parser reads back; a deeper document would save but never load.
constexpr uint32_t MaxElementDepth = static_cast<uint32_t>(TINYXML2_MAX_ELEMENT_DEPTH) - 2;
// Elements one setValue may append: a stray "(n)" must not build millions of them.
constexpr int64_t MaxNewElements = 100000;
// Indices are clamped here while reading, far above anything that can be created.
constexpr int64_t MaxIndex = int64_t(1) << 31;

const char* const Declaration = "xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"";

inline char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The element's whole name equals the first `length` bytes of `name`, ignoring ASCII case.
bool nameEquals(const char* elementName, const char* name, size_t length)
{
    // Names are mostly written as the document spells them: equal bytes skip the folding.
    for (size_t i = 0; i < length; ++i)
        if (elementName[i] != name[i] && (elementName[i] == '\0' || foldCase(elementName[i]) != foldCase(name[i])))
            return false;
    return elementName[length] == '\0';
}

inline bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

inline bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Names written into the document must make well-formed XML, or the file would not load.
bool isValidName(const char* name, size_t length)
{
    if (length == 0 || !isNameStart(static_cast<unsigned char>(name[0])))
        return false;
    for (size_t i = 1; i < length; ++i)
        if (!isNameChar(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// atoi's reading (blanks, a sign, digits) bounded by `end`, clamped instead of overflowing.
int64_t parseIndex(const char* p, const char* end)
{
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    int64_t value = 0;
    while (p != end && *p >= '0' && *p <= '9') {
        if (value < MaxIndex)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return negative ? -value : value;
}

struct Segment
{
    const char* name;
    size_t length;
    int64_t index;
};

// "item(2)" is item with index 2; "a(b(1)" is a(b with 1; "item)" is all name, index 0.
Segment splitSegment(const char* begin, const char* end)
{
    Segment segment{begin, static_cast<size_t>(end - begin), 0};
    if (segment.length >= 2 && end[-1] == ')') {
        for (size_t i = segment.length - 1; i-- > 0;) {
            if (begin[i] == '(') {
                segment.length = i;
                segment.index = parseIndex(begin + i + 1, end - 1);
                break;
            }
        }
    }
    return segment;
}

// The segments of a path in place: the element part ends at the first '#'.
class PathReader
{
public:
    explicit PathReader(const char* path) : m_path(path), m_cursor(path)
    {
        const char* hash = strchr(path, '#');
        m_end = hash != nullptr ? hash : path + strlen(path);
        m_attribute = hash != nullptr ? hash + 1 : nullptr;
    }

    bool next(const char*& begin, const char*& end)
    {
        if (m_cursor == nullptr)
            return false;
        begin = m_cursor;
        const void* dot = memchr(begin, '.', static_cast<size_t>(m_end - begin));
        end = dot != nullptr ? static_cast<const char*>(dot) : m_end;
        m_cursor = dot != nullptr ? end + 1 : nullptr;
        return true;
    }

    const char* attribute() const { return m_attribute; }
    // The segment last returned by next was the path's last.
    bool atLast() const { return m_cursor == nullptr; }
    // Goes on at a segment start within the element part.
    void skipTo(const char* segment) { m_cursor = segment; }
    // The path before its '#', where the elements are named.
    const char* elementPath() const { return m_path; }
    size_t elementPathLength() const { return static_cast<size_t>(m_end - m_path); }

private:
    const char* m_path;
    const char* m_cursor;
    const char* m_end;
    const char* m_attribute;
};

// The segment's index-th match among start and its later siblings, where start (when
// it matches) is match number matched; matched ends as the count of matches seen.
XMLElement* findMatchFrom(XMLElement* start, const Segment& segment, int64_t& matched)
{
    for (XMLElement* child = start; child != nullptr; child = child->NextSiblingElement()) {
        if (nameEquals(child->Name(), segment.name, segment.length)) {
            if (matched == segment.index)
                return child;
            ++matched;
        }
    }
    return nullptr;
}

// The index-th child matching the segment; matched counts the matches seen.
XMLElement* findChild(XMLElement* parent, const Segment& segment, int64_t& matched)
{
    matched = 0;
    if (segment.index < 0)
        return nullptr;
    return findMatchFrom(parent->FirstChildElement(), segment, matched);
}

// CDATA sections are text nodes too; other nodes before the text are passed over.
XMLText* firstText(XMLElement* element)
{
    for (XMLNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling())
        if (XMLText* text = node->ToText())
            return text;
    return nullptr;
}

bool containsCrLf(const char* text, size_t length)
{
    // memchr finds the carriage returns, which most files do not have, many bytes at a time.
    const char* const end = text != nullptr ? text + length : nullptr;
    for (const char* p = text; p != nullptr && p + 1 < end;) {
        p = static_cast<const char*>(memchr(p, '\r', static_cast<size_t>(end - p) - 1));
        if (p == nullptr)
            return false;
        if (p[1] == '\n')
            return true;
        ++p;
    }
    return false;
}

// The root when the path's first segment names it (an index there is not read); the
// reader then stands after that segment.
XMLElement* matchRoot(XMLDocument* document, PathReader& reader)
{
    XMLElement* root = document->FirstChildElement();
    const char* begin = nullptr;
    const char* end = nullptr;
    if (root == nullptr || !reader.next(begin, end) || !nameEquals(root->Name(), begin, static_cast<size_t>(end - begin)))
        return nullptr;
    return root;
}
// Writes the whole text; true only when every byte went out.
bool writeAll(File& file, const std::string& text)
{
    if (text.size() > static_cast<size_t>(INT32_MAX))
        return false;
    const int32_t length = static_cast<int32_t>(text.size());
    return file.write(text.data(), static_cast<uint32_t>(length)) == length;
}

} // namespace

struct DomXMLFile::LookupCursors
{
    static constexpr uint32_t Depths = 8;
    struct Cursor
    {
        XMLElement* parent = nullptr;
        std::string name;
        int64_t index = 0;
        XMLElement* child = nullptr;
    };

    // Names equal ignoring case match the same children, so either may continue.
    static bool sameName(const std::string& name, const Segment& segment)
    {
        return name.size() == segment.length && nameEquals(name.c_str(), segment.name, segment.length);
    }

    XMLElement* find(uint32_t depth, XMLElement* parent, const Segment& segment)
    {
        int64_t matched = 0;
        if (depth >= Depths)
            return findChild(parent, segment, matched);
        if (segment.index < 0)
            return nullptr;
        Cursor& cursor = cursors[depth];
        XMLElement* start = parent->FirstChildElement();
        const bool continued =
            cursor.parent == parent && cursor.index <= segment.index && sameName(cursor.name, segment);
        if (continued) {
            // The cursor's element matched when it was found: it is the one asked for, or
            // the count goes on after it without comparing its name again.
            if (cursor.index == segment.index)
                return cursor.child;
            start = cursor.child->NextSiblingElement();
            matched = cursor.index + 1;
        }
        XMLElement* child = findMatchFrom(start, segment, matched);
        if (child != nullptr) {
            cursor.parent = parent;
            if (!continued)
                cursor.name.assign(segment.name, segment.length);
            cursor.index = segment.index;
            cursor.child = child;
        }
        return child;
    }

    // The element part of the last path found and its element: settings are read attribute by
    // attribute, so the same element is asked for several times in a row.
    bool isLastPath(const PathReader& reader) const
    {
        return lastElement != nullptr && lastPath.size() == reader.elementPathLength() &&
               memcmp(lastPath.data(), reader.elementPath(), lastPath.size()) == 0;
    }

    // The path up to the last segment of the last full walk, and the element it names:
    // the next read is mostly of a sibling.
    bool isParentPath(const char* path, size_t length) const
    {
        return parentElement != nullptr && parentPath.size() == length &&
               memcmp(parentPath.data(), path, length) == 0;
    }

    // Reads may come from several threads at once, as for any const object.
    std::mutex mutex;
    Cursor cursors[Depths];
    std::string lastPath;
    XMLElement* lastElement = nullptr;
    std::string parentPath;
    XMLElement* parentElement = nullptr;
    uint32_t parentDepth = 0;
};

DomXMLFile::DomXMLFile() : m_cursors(std::make_unique<LookupCursors>()) {}

void DomXMLFile::forgetCursors()
{
    std::lock_guard<std::mutex> lock(m_cursors->mutex);
    for (LookupCursors::Cursor& cursor : m_cursors->cursors)
        cursor.parent = cursor.child = nullptr;
    m_cursors->lastElement = nullptr;
    m_cursors->parentElement = nullptr;
}

DomXMLFile::~DomXMLFile() = default;

bool DomXMLFile::loadFromFile(const char* path, bool report)
{
    std::unique_ptr<File> file(path != nullptr ? FileManager::getInstance().openFile(path, FileAccessMode::Read)
                                               : nullptr);
    if (!file) {
        if (report)
            LogManager::getInstance().printError("Error: Failed to open xml file '%s'.\n", path != nullptr ? path : "");
        return m_loaded;
    }
    using Result = FileReadUtil::WholeFileResult;
    std::unique_ptr<uint8_t[]> buffer;
    int64_t size = 0;
    // One allocation of the claimed size: a corrupt size must not take all memory.
    const Result result = FileReadUtil::readWholeFile(*file, INT32_MAX, 0, buffer, size);
    file.reset();
    if (result == Result::NoSize || size == 0) {
        if (report)
            LogManager::getInstance().printError("Error: Trying to open empty xml file '%s'.\n", path);
        return m_loaded;
    }
    if (result == Result::TooLarge) {
        if (report)
            LogManager::getInstance().printError("Error: xml file '%s' is too large (%lld bytes).\n", path,
                                                 static_cast<long long>(size));
        return m_loaded;
    }
    // A short read keeps the earlier document and says nothing.
    if (result == Result::Read) {
        m_fileName = path;
        loadFromMemory(reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(size), path, true, false);
    }
    return m_loaded;
}

bool DomXMLFile::loadFromMemory(const char* text, size_t length, const char* name, bool report,
                                bool preserveWhitespace)
{
    forgetCursors();
    m_document = std::make_unique<XMLDocument>(true, preserveWhitespace ? tinyxml2::PRESERVE_WHITESPACE
                                                                        : tinyxml2::COLLAPSE_WHITESPACE);
    m_crlf = containsCrLf(text, length);
    // Parse takes SIZE_MAX as "up to the terminator"; an empty buffer has nothing to read.
    const tinyxml2::XMLError error =
        (text == nullptr || length == 0) ? tinyxml2::XML_ERROR_EMPTY_DOCUMENT : m_document->Parse(text, length);
    if (error == tinyxml2::XML_SUCCESS) {
        m_loaded = true;
        return true;
    }
    m_loaded = false;
    if (report) {
        if (error == tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
            LogManager::getInstance().printError("Error: XML_ERROR_EMPTY_DOCUMENT.\n");
        } else {
            const char* detail = m_document->ErrorStr();
            LogManager::getInstance().printError("Error: %s. %s.\n", name != nullptr ? name : "",
                                                 detail != nullptr ? detail : "");
        }
    }
    m_document.reset();
    return false;
}

bool DomXMLFile::create(const char* fileName, const char* rootName)
{
    if (rootName == nullptr || !isValidName(rootName, strlen(rootName))) {
        LogManager::getInstance().printError("Error: Invalid xml root element name '%s'.\n",
                                             rootName != nullptr ? rootName : "");
        return false;
    }
    forgetCursors();
    m_document = std::make_unique<XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    m_document->InsertEndChild(m_document->NewDeclaration(Declaration));
    m_document->InsertEndChild(m_document->NewElement(rootName));
    m_fileName = fileName != nullptr ? fileName : "";
    m_crlf = false;
    m_loaded = true;
    return true;
}

const char* DomXMLFile::getRootName() const
{
    if (m_document == nullptr)
        return nullptr;
    const XMLElement* root = m_document->FirstChildElement();
    return root != nullptr ? root->Name() : nullptr;
}

XMLElement* DomXMLFile::findElement(const char* path, const char*& attribute) const
{
    attribute = nullptr;
    if (!m_loaded || m_document == nullptr || path == nullptr)
        return nullptr;
    PathReader reader(path);
    std::lock_guard<std::mutex> lock(m_cursors->mutex);
    if (m_cursors->isLastPath(reader)) {
        attribute = reader.attribute();
        return m_cursors->lastElement;
    }
    m_cursors->lastElement = nullptr;
    XMLElement* current = nullptr;
    uint32_t depth = 0;
    const char* const lastDot = static_cast<const char*>(memrchr(path, '.', reader.elementPathLength()));
    const bool underParent =
        lastDot != nullptr && m_cursors->isParentPath(path, static_cast<size_t>(lastDot - path));
    if (underParent) {
        current = m_cursors->parentElement;
        depth = m_cursors->parentDepth;
        reader.skipTo(lastDot + 1);
    } else {
        current = matchRoot(m_document.get(), reader);
        if (current == nullptr)
            return nullptr;
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    for (; reader.next(begin, end); ++depth) {
        if (reader.atLast() && !underParent) {
            m_cursors->parentPath.assign(path, static_cast<size_t>(begin - 1 - path));
            m_cursors->parentElement = current;
            m_cursors->parentDepth = depth;
        }
        current = m_cursors->find(depth, current, splitSegment(begin, end));
        if (current == nullptr)
            return nullptr;
    }
    m_cursors->lastPath.assign(reader.elementPath(), reader.elementPathLength());
    m_cursors->lastElement = current;
    attribute = reader.attribute();
    return current;
}

XMLElement* DomXMLFile::findOrCreateElement(const char* path, const char*& attribute)
{
    attribute = nullptr;
    if (!m_loaded || m_document == nullptr || path == nullptr)
        return nullptr;
    // Check the whole path before changing anything, so that a refused path adds nothing.
    PathReader check(path);
    XMLElement* root = matchRoot(m_document.get(), check);
    if (root == nullptr)
        return nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
    XMLElement* current = root;
    uint32_t depth = 1;
    int64_t newElements = 0;
    while (check.next(begin, end)) {
        const Segment segment = splitSegment(begin, end);
        if (segment.index < 0 || !isValidName(segment.name, segment.length)) {
            LogManager::getInstance().printError("Error: Invalid property path '%s'.\n", path);
            return nullptr;
        }
        if (++depth > MaxElementDepth) {
            LogManager::getInstance().printError("Error: Property path '%s' nests deeper than %u elements.\n", path,
                                                 MaxElementDepth);
            return nullptr;
        }
        int64_t matched = 0;
        XMLElement* child = newElements == 0 ? findChild(current, segment, matched) : nullptr;
        if (child != nullptr) {
            current = child;
            continue;
        }
        newElements += segment.index - matched + 1;
        if (newElements > MaxNewElements) {
            LogManager::getInstance().printError("Error: Property path '%s' would add more than %lld elements.\n",
                                                 path, static_cast<long long>(MaxNewElements));
            return nullptr;
        }
    }
    const char* name = check.attribute();
    if (name != nullptr && !isValidName(name, strlen(name))) {
        LogManager::getInstance().printError("Error: Invalid property path '%s'.\n", path);
        return nullptr;
    }
    attribute = name;
    if (newElements == 0)
        return current;

    forgetCursors();
    PathReader build(path);
    current = matchRoot(m_document.get(), build);
    std::string childName;
    while (build.next(begin, end)) {
        const Segment segment = splitSegment(begin, end);
        int64_t matched = 0;
        XMLElement* child = findChild(current, segment, matched);
        if (child == nullptr) {
            childName.assign(segment.name, segment.length);
            for (int64_t i = matched; i <= segment.index; ++i)
                child = current->InsertEndChild(m_document->NewElement(childName.c_str()))->ToElement();
        }
        current = child;
    }
    return current;
}

const char* DomXMLFile::getValue(const char* path, bool emptyIfNoText) const
{
    const char* attribute = nullptr;
    XMLElement* element = findElement(path, attribute);
    if (element == nullptr)
        return nullptr;
    if (attribute != nullptr)
        return element->Attribute(attribute);
    if (const XMLText* text = firstText(element))
        return text->Value();
    return emptyIfNoText ? "" : nullptr;
}

void DomXMLFile::setValue(const char* path, const char* value)
{
    if (value == nullptr) {
        LogManager::getInstance().printError("Error: No value for property path '%s'.\n",
                                             path != nullptr ? path : "");
        return;
    }
    const char* attribute = nullptr;
    XMLElement* element = findOrCreateElement(path, attribute);
    if (element == nullptr)
        return;
    if (attribute != nullptr) {
        element->SetAttribute(attribute, value);
    } else if (XMLText* text = firstText(element)) {
        text->SetValue(value);
    } else {
        element->InsertEndChild(m_document->NewText(value));
    }
}

bool DomXMLFile::hasProperty(const char* path) const
{
    const char* attribute = nullptr;
    return findElement(path, attribute) != nullptr;
}

bool DomXMLFile::removeProperty(const char* path)
{
    const char* attribute = nullptr;
    XMLElement* element = findElement(path, attribute);
    if (element == nullptr)
        return false;
    if (attribute != nullptr) {
        if (element->FindAttribute(attribute) == nullptr)
            return false;
        element->DeleteAttribute(attribute);
        return true;
    }
    forgetCursors();
    element->Parent()->DeleteChild(element);
    return true;
}

uint32_t DomXMLFile::getNumChildren(const char* path) const
{
    const char* attribute = nullptr;
    const XMLElement* element = findElement(path, attribute);
    uint32_t count = 0;
    if (element != nullptr)
        for (const XMLElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
            ++count;
    return count;
}

uint32_t DomXMLFile::getNumElements(const char* path) const
{
    const char* attribute = nullptr;
    const XMLElement* element = findElement(path, attribute);
    if (element == nullptr)
        return 0;
    uint32_t count = 1;
    for (const XMLElement* sibling = element->NextSiblingElement(element->Name()); sibling != nullptr;
         sibling = sibling->NextSiblingElement(element->Name()))
        ++count;
    return count;
}

std::string DomXMLFile::print(bool crlf) const
{
    TinyXMLPrinter printer(false, crlf, true);
    m_document->Accept(&printer);
    return printer.getOutput();
}

bool DomXMLFile::saveToMemory(char*& out) const
{
    out = nullptr;
    if (!m_loaded || m_document == nullptr)
        return false;
    const std::string text = print(false);
    out = new char[text.size() + 1];
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool DomXMLFile::saveTo(const char* path) const
{
    if (!m_loaded || m_document == nullptr || path == nullptr || *path == '\0')
        return false;
    const std::string text = print(m_crlf);
    const std::string temporary = std::string(path) + FileUtil::TemporarySuffix;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(temporary.c_str(), FileAccessMode::Write));
    if (!file)
        return false;

    NativeFile* native = file->isNativeFile() ? dynamic_cast<NativeFile*>(file.get()) : nullptr;
    if (native == nullptr) {
        // A stream that is no file of this device cannot be renamed: write the target itself.
        file.reset();
        file.reset(FileManager::getInstance().openFile(path, FileAccessMode::Write));
        const bool written = file && writeAll(*file, text);
        file.reset();
        if (!written)
            LogManager::getInstance().printError("Error: Failed to write xml file '%s'.\n", path);
        return written;
    }

    // The loader's own path of the temporary file; the target's differs only by the suffix.
    const std::string nativeTemporary = native->getPath();
    const size_t suffixLength = strlen(FileUtil::TemporarySuffix);
    const bool mapped =
        nativeTemporary.size() > suffixLength &&
        nativeTemporary.compare(nativeTemporary.size() - suffixLength, suffixLength, FileUtil::TemporarySuffix) == 0;
    // The temporary is open already: the write fills and closes it before the flush and rename.
    const bool saved =
        mapped && FileUtil::writeFileAtomically(nativeTemporary.substr(0, nativeTemporary.size() - suffixLength).c_str(),
                                                [&](const char*) {
                                                    const bool written = writeAll(*file, text);
                                                    file.reset();
                                                    return written;
                                                });
    if (!saved) {
        file.reset();
        unlink(nativeTemporary.c_str());
        LogManager::getInstance().printError("Error: Failed to write xml file '%s'.\n", path);
    }
    return saved;
}

bool DomXMLFile::save() { return !m_fileName.empty() && saveTo(m_fileName.c_str()); }
