/*
 * Turns the visitor callbacks of a tinyxml2 document into calls on one XMLPrinter. The walk runs
 * in document order, so enter and exit calls nest as openElement and closeElement need. Every
 * callback returns true, since false would make tinyxml2 cut the walk short.
 */
#include "base/xml/TinyXMLPrinter.h"

TinyXMLPrinter::TinyXMLPrinter(bool compact, bool crlf, bool writeMark)
    : m_printer(compact, 0, crlf), m_writeMark(writeMark)
{
}

bool TinyXMLPrinter::VisitEnter(const tinyxml2::XMLDocument& document)
{
    // Set before anything is printed: a document read without entity processing still holds
    // "&amp;" in its values, and escaping would double it.
    m_printer.setProcessEntities(document.ProcessEntities());
    // No declaration is asked for, because the document's own arrives through Visit.
    if (document.HasBOM() || m_writeMark)
        m_printer.pushHeader(true, false);
    return true;
}

bool TinyXMLPrinter::VisitExit(const tinyxml2::XMLDocument&) { return true; }

bool TinyXMLPrinter::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute)
{
    m_printer.openElement(element.Name(), m_printer.isCompact());
    for (const tinyxml2::XMLAttribute* a = firstAttribute; a != nullptr; a = a->Next())
        m_printer.pushAttribute(a->Name(), a->Value());
    return true;
}

bool TinyXMLPrinter::VisitExit(const tinyxml2::XMLElement&)
{
    m_printer.closeElement(m_printer.isCompact());
    return true;
}

bool TinyXMLPrinter::Visit(const tinyxml2::XMLDeclaration& declaration)
{
    m_printer.pushDeclaration(declaration.Value());
    return true;
}

bool TinyXMLPrinter::Visit(const tinyxml2::XMLText& text)
{
    m_printer.pushText(text.Value(), text.CData());
    return true;
}

bool TinyXMLPrinter::Visit(const tinyxml2::XMLComment& comment)
{
    m_printer.pushComment(comment.Value());
    return true;
}

bool TinyXMLPrinter::Visit(const tinyxml2::XMLUnknown& unknown)
{
    m_printer.pushUnknown(unknown.Value());
    return true;
}
