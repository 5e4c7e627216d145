#pragma once

#include "base/log/LogManager.h"

#include <cstdint>
#include <string>
#include <vector>

// Turns document events into XML text in memory: four blanks per level, LF or CR LF line
// ends, and only the escapes XML needs (">" is never replaced). Text inside an element
// keeps the element on one line, so printing never adds blanks to a text.
class XMLPrinter
{
public:
    XMLPrinter(bool compact, int32_t depth, bool crlf);

    void setProcessEntities(bool processEntities) { m_processEntities = processEntities; }
    bool isCompact() const { return m_compact; }

    // The UTF-8 byte-order mark and/or a plain version declaration.
    void pushHeader(bool writeMark, bool writeDeclaration);
    // The name must stay valid until the matching closeElement.
    void openElement(const char* name, bool compact);
    void pushAttribute(const char* name, const char* value);
    void closeElement(bool compact);
    void pushText(const char* text, bool cdata);
    void pushDeclaration(const char* text);
    void pushComment(const char* text);
    void pushUnknown(const char* text);

    void print(const char* format, ...) ENGINE_PRINTF_FORMAT(2, 3);
    // Appends the text, replacing every byte below 64 that has an entry in the table
    // (64 entries, null for none); a null table copies the text unchanged.
    void printEscaped(const char* text, const char* const* table);

    const std::string& getOutput() const { return m_output; }

private:
    static constexpr int TableSize = 64;

    void seal();
    void lineBreak();
    void indent(int32_t depth);
    // The table for attribute values or texts given the entity and CRLF settings.
    const char* const* chooseTable(const char* const* entityTable) const;
    void pushSpecial(const char* open, const char* text, const char* close);

    bool m_firstElement = true;
    int32_t m_depth;
    int32_t m_textDepth = -1;
    bool m_processEntities = true;
    bool m_elementJustOpened = false;
    bool m_compact;
    bool m_crlf;
    std::vector<const char*> m_elementStack;
    std::string m_output;
    const char* m_attributeTable[TableSize] = {};
    const char* m_textTable[TableSize] = {};
    const char* m_lineEndTable[TableSize] = {};
};
