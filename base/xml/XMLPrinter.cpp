/*
 * Appends XML to m_output while a few state fields decide where tags end and lines break. A start
 * tag stays open after openElement so that pushAttribute can add to it; attributes must therefore
 * come before any child, text or comment. The next node ends the tag through seal, or closeElement
 * ends it with "/>". While m_textDepth is not negative, an element holds text and no breaks or
 * blanks are added around its children.
 */
#include "base/xml/XMLPrinter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

XMLPrinter::XMLPrinter(bool compact, int32_t depth, bool crlf)
    : m_depth(depth), m_compact(compact), m_crlf(crlf)
{
    // The tables are indexed by byte value. The highest code replaced is '<', which is 60, so 64
    // entries are enough.
    m_attributeTable[static_cast<unsigned char>('"')] = "&quot;";
    m_attributeTable[static_cast<unsigned char>('&')] = "&amp;";
    m_attributeTable[static_cast<unsigned char>('\'')] = "&apos;";
    m_attributeTable[static_cast<unsigned char>('<')] = "&lt;";
    m_textTable[static_cast<unsigned char>('&')] = "&amp;";
    m_textTable[static_cast<unsigned char>('<')] = "&lt;";
    m_lineEndTable[static_cast<unsigned char>('\n')] = "\r\n";
    if (crlf) {
        m_attributeTable[static_cast<unsigned char>('\n')] = "\r\n";
        m_textTable[static_cast<unsigned char>('\n')] = "\r\n";
    }
}

void XMLPrinter::pushHeader(bool writeMark, bool writeDeclaration)
{
    // The mark leaves m_firstElement set, so the next node follows it directly without a line
    // break.
    if (writeMark)
        m_output.append("\xEF\xBB\xBF");
    if (writeDeclaration)
        pushDeclaration("xml version=\"1.0\"");
}

void XMLPrinter::openElement(const char* name, bool compact)
{
    // Ends the parent's start tag first, so that its '>' stands before the line break and the
    // child.
    seal();
    m_elementStack.push_back(name);
    if (m_textDepth < 0 && !m_firstElement && !compact)
        lineBreak();
    // Blanks after a text would join that text on the next load.
    if (m_textDepth < 0 && !compact)
        indent(m_depth);
    m_output.push_back('<');
    m_output.append(name);
    m_elementJustOpened = true;
    m_firstElement = false;
    ++m_depth;
}

void XMLPrinter::pushAttribute(const char* name, const char* value)
{
    m_output.push_back(' ');
    m_output.append(name);
    m_output.append("=\"");
    printEscaped(value, chooseTable(m_attributeTable));
    m_output.push_back('"');
}

void XMLPrinter::closeElement(bool compact)
{
    // An unbalanced close has nothing to end.
    if (m_elementStack.empty())
        return;
    --m_depth;
    const char* name = m_elementStack.back();
    m_elementStack.pop_back();

    // Nothing came after the attributes, so the start tag is still open and becomes "<name/>".
    if (m_elementJustOpened) {
        m_output.append("/>");
    } else {
        if (m_textDepth < 0 && !compact) {
            lineBreak();
            indent(m_depth);
        }
        m_output.append("</");
        m_output.append(name);
        m_output.push_back('>');
    }
    // Layout resumes once the element that held the text is closed. An element opened at depth 1
    // raises m_depth to 2, its text stores 1, and its close brings m_depth back to 1.
    if (m_depth == m_textDepth)
        m_textDepth = -1;
    if (m_depth == 0 && !compact)
        lineBreak();
    m_elementJustOpened = false;
}

void XMLPrinter::pushText(const char* text, bool cdata)
{
    // m_depth already counts the open element, so one less is the depth it was opened at.
    m_textDepth = m_depth - 1;
    seal();
    if (!cdata) {
        printEscaped(text, chooseTable(m_textTable));
        return;
    }
    m_output.append("<![CDATA[");
    // Entities are not recognised inside CDATA, so at most the line ends are changed.
    printEscaped(text, m_crlf ? m_lineEndTable : nullptr);
    m_output.append("]]>");
}

void XMLPrinter::pushDeclaration(const char* text) { pushSpecial("<?", text, "?>"); }

void XMLPrinter::pushComment(const char* text) { pushSpecial("<!--", text, "-->"); }

void XMLPrinter::pushUnknown(const char* text) { pushSpecial("<!", text, ">"); }

void XMLPrinter::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
    // real one.
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        const size_t start = m_output.size();
        // One byte more for the terminator that vsnprintf writes; the second resize drops it
        // again.
        m_output.resize(start + static_cast<size_t>(length) + 1);
        vsnprintf(&m_output[start], static_cast<size_t>(length) + 1, format, args);
        m_output.resize(start + static_cast<size_t>(length));
    }
    va_end(args);
}

void XMLPrinter::printEscaped(const char* text, const char* const* table)
{
    if (table == nullptr) {
        m_output.append(text);
        return;
    }
    const char* run = text;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The unsigned value keeps UTF-8 bytes from becoming negative indexes, and those above 63
        // pass unchanged. For "a<b" the run "a" is copied, then "&lt;", and the rest "b" after the
        // loop.
        if (c < TableSize && table[c] != nullptr) {
            m_output.append(run, static_cast<size_t>(p - run));
            m_output.append(table[c]);
            run = p + 1;
        }
    }
    m_output.append(run, static_cast<size_t>(p - run));
}

void XMLPrinter::seal()
{
    if (m_elementJustOpened) {
        m_output.push_back('>');
        m_elementJustOpened = false;
    }
}

void XMLPrinter::lineBreak() { m_output.append(m_crlf ? "\r\n" : "\n"); }

void XMLPrinter::indent(int32_t depth)
{
    if (depth > 0)
        m_output.append(static_cast<size_t>(depth) * 4, ' ');
}

const char* const* XMLPrinter::chooseTable(const char* const* entityTable) const
{
    if (m_processEntities)
        return entityTable;
    // Without entity processing the value is taken as already escaped, and only line ends may
    // change.
    return m_crlf ? m_lineEndTable : nullptr;
}

void XMLPrinter::pushSpecial(const char* open, const char* text, const char* close)
{
    seal();
    // Follows the printer's own compact setting, as no flag is passed per call. The depth stays as
    // it is, since these nodes have no children.
    if (m_textDepth < 0 && !m_firstElement && !m_compact) {
        lineBreak();
        indent(m_depth);
    }
    m_firstElement = false;
    m_output.append(open);
    m_output.append(text);
    m_output.append(close);
}
