/*
 * Compares the complete text that XMLPrinter builds from sequences of open, attribute, text and
 * close calls. A start tag stays unfinished until content or the close arrives, which lets
 * pushAttribute follow openElement and makes an element without content end in '/>'. The
 * constructor's first argument selects output without line breaks and indentation, and the third
 * turns line feeds into CR LF.
 */
#include "base/xml/XMLPrinter.h"

#include <gtest/gtest.h>

#include <string>

TEST(XMLPrinter, LayoutOfNestedElementsTextAndEmptyTags)
{
    XMLPrinter printer(false, 0, false);
    printer.openElement("a", false);
    printer.openElement("b", false);
    printer.openElement("c", false);
    printer.closeElement(false);
    printer.closeElement(false);
    // Text switches off the layout for the rest of this element, its end tag included; the next
    // sibling is indented again.
    printer.openElement("t", false);
    printer.pushText("hi", false);
    printer.openElement("inner", false); // after text: no line break, no blanks
    printer.closeElement(false);
    printer.closeElement(false);
    printer.openElement("e", false);
    printer.pushAttribute("k", "v");
    printer.closeElement(false);
    printer.closeElement(false);
    EXPECT_EQ(printer.getOutput(), "<a>\n"
                                   "    <b>\n"
                                   "        <c/>\n"
                                   "    </b>\n"
                                   "    <t>hi<inner/></t>\n"
                                   "    <e k=\"v\"/>\n"
                                   "</a>\n");
}

TEST(XMLPrinter, CommentBeforeRootAndHeader)
{
    XMLPrinter printer(false, 0, false);
    printer.pushHeader(true, true);
    printer.pushComment(" note ");
    printer.openElement("root", false);
    printer.pushUnknown("DOCTYPE x");
    printer.closeElement(false);
    EXPECT_EQ(printer.getOutput(), "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- note -->\n<root>\n    <!DOCTYPE x>\n</root>\n");

    // With nothing printed yet the comment must not start with a line break, but the root after it
    // still gets its own line.
    XMLPrinter first(false, 0, false);
    first.pushComment("c");
    first.openElement("r", false);
    first.closeElement(false);
    EXPECT_EQ(first.getOutput(), "<!--c-->\n<r/>\n");
}

TEST(XMLPrinter, EscapingByTableAndMode)
{
    struct Case
    {
        bool entities;
        bool crlf;
        const char* attribute;
        const char* text;
    };
    const char* value = "q\"a&p'l<g>\tr\rn\n\xC3\xA9";
    // Quotes are escaped in attributes but stay plain in text, and '>' stays plain in both. CR LF
    // mode changes the line feed alone, even with entities off; the tab, the lone CR and the two
    // UTF-8 bytes pass through.
    const Case cases[] = {
        {true, false, "q&quot;a&amp;p&apos;l&lt;g>\tr\rn\n\xC3\xA9", "q\"a&amp;p'l&lt;g>\tr\rn\n\xC3\xA9"},
        {true, true, "q&quot;a&amp;p&apos;l&lt;g>\tr\rn\r\n\xC3\xA9", "q\"a&amp;p'l&lt;g>\tr\rn\r\n\xC3\xA9"},
        {false, true, "q\"a&p'l<g>\tr\rn\r\n\xC3\xA9", "q\"a&p'l<g>\tr\rn\r\n\xC3\xA9"},
        {false, false, value, value},
    };
    for (const Case& c : cases) {
        XMLPrinter printer(true, 0, c.crlf);
        printer.setProcessEntities(c.entities);
        printer.openElement("e", true);
        printer.pushAttribute("n", value);
        printer.pushText(value, false);
        printer.closeElement(true);
        EXPECT_EQ(printer.getOutput(), std::string("<e n=\"") + c.attribute + "\">" + c.text + "</e>")
            << "entities " << c.entities << " crlf " << c.crlf;
    }
}

TEST(XMLPrinter, CdataAndCrLfLayout)
{
    XMLPrinter printer(false, 0, true);
    printer.openElement("a", false);
    printer.openElement("b", false);
    // CDATA leaves '&' and '<' as they are but still converts the line feed, and like plain text
    // it keeps the end tag on the same line.
    printer.pushText("x\ny&<", true);
    printer.closeElement(false);
    printer.closeElement(false);
    EXPECT_EQ(printer.getOutput(), "<a>\r\n    <b><![CDATA[x\r\ny&<]]></b>\r\n</a>\r\n");

    XMLPrinter lf(true, 0, false);
    lf.pushText("x\ny", true);
    EXPECT_EQ(lf.getOutput(), "<![CDATA[x\ny]]>");
}

TEST(XMLPrinter, PrintFormatsWithoutLengthLimitAndSurvivesStrayClose)
{
    XMLPrinter printer(true, 0, false);
    const std::string longText(5000, 'z');
    // print writes its text raw and opens no element, so the close below finds nothing to end
    // although the output looks like a start tag.
    printer.print("<%s n=\"%d\">", longText.c_str(), 42);
    printer.closeElement(true); // nothing open: ignored
    EXPECT_EQ(printer.getOutput(), "<" + longText + " n=\"42\">");
}
