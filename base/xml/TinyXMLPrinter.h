#pragma once

// Only DomXMLFile.cpp (and its tests) include this: it brings in tinyxml2.
#include "base/xml/XMLPrinter.h"

#include <string>
#include <tinyxml2.h>

// Prints a whole tinyxml2 document through XMLPrinter: let the document accept it, then
// read getOutput().
class TinyXMLPrinter : public tinyxml2::XMLVisitor
{
public:
    TinyXMLPrinter(bool compact, bool crlf, bool writeMark);

    bool VisitEnter(const tinyxml2::XMLDocument& document) override;
    bool VisitExit(const tinyxml2::XMLDocument& document) override;
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute) override;
    bool VisitExit(const tinyxml2::XMLElement& element) override;
    bool Visit(const tinyxml2::XMLDeclaration& declaration) override;
    bool Visit(const tinyxml2::XMLText& text) override;
    bool Visit(const tinyxml2::XMLComment& comment) override;
    bool Visit(const tinyxml2::XMLUnknown& unknown) override;

    const std::string& getOutput() const { return m_printer.getOutput(); }

private:
    XMLPrinter m_printer;
    bool m_writeMark;
};
