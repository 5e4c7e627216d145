#pragma once

#include "base/xml/AttributedProperties.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

// An XML document read and written through property paths:
//   "settings.languages.language(2)#code"
// The first segment must name the root (ignoring case; an index there is not read), each
// further segment descends into the n-th child of that name (ignoring case, n from 0),
// and everything after the first '#' is an attribute name (case-sensitive). Saved text is
// UTF-8 with a byte-order mark and four-blank indentation.
class DomXMLFile : public AttributedProperties
{
public:
    DomXMLFile();
    ~DomXMLFile() override;

    // Reads through the file manager. A missing or empty file reports (when asked) and
    // keeps the earlier document; a parse error is always reported and unloads.
    bool loadFromFile(const char* path, bool report);
    // Parses a copy of the first `length` bytes; `name` appears in messages only.
    bool loadFromMemory(const char* text, size_t length, const char* name, bool report, bool preserveWhitespace);
    // A new document with a utf-8 declaration and an empty root; replaces any other.
    bool create(const char* fileName, const char* rootName);

    bool isLoaded() const { return m_loaded; }
    const char* getRootName() const;
    // The file last read or created; save() writes there.
    const std::string& getFileName() const { return m_fileName; }

    const char* getValue(const char* path, bool emptyIfNoText = false) const override;
    // Appends the elements a path names and lacks, except where the result could not be
    // read back (bad names, very deep paths, huge indices): then nothing changes.
    void setValue(const char* path, const char* value) override;
    // The element exists; an attribute part is not looked at.
    bool hasProperty(const char* path) const override;
    // Deletes the attribute, or the element with everything below it.
    bool removeProperty(const char* path) override;
    uint32_t getNumChildren(const char* path) const;
    // The element and its later siblings of exactly the same name (case-sensitive).
    uint32_t getNumElements(const char* path) const;

    // Writes beside the target first and renames into place, so that a failed write
    // leaves the old file whole. CR LF line ends when the loaded text had any.
    bool saveTo(const char* path) const;
    // Overrides what the loaded text decided, e.g. for a new document.
    void setCrLfLineEnds(bool crlf) { m_crlf = crlf; }
    bool hasCrLfLineEnds() const { return m_crlf; }
    // A new[] text with LF line ends, freed by the caller with delete[]; null on failure.
    bool saveToMemory(char*& out) const;
    bool save() override;

private:
    // Read mode: the element the path names, or null; attribute gets the part after '#'.
    tinyxml2::XMLElement* findElement(const char* path, const char*& attribute) const;
    // Create mode: as findElement, appending missing elements; null when refused.
    tinyxml2::XMLElement* findOrCreateElement(const char* path, const char*& attribute);
    std::string print(bool crlf) const;
    // Element pointers remembered by reads are dropped before the tree changes shape.
    void forgetCursors();

    bool m_loaded = false;
    std::string m_fileName;
    std::unique_ptr<tinyxml2::XMLDocument> m_document;
    bool m_crlf = false;
    // Where the last read at each depth found its element, so that reads of the same or
    // the next element continue there instead of counting siblings from the first.
    struct LookupCursors;
    std::unique_ptr<LookupCursors> m_cursors;
};
