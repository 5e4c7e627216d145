/*
 * Checks DomXMLFile from parsing text through path-based reads and edits to printing and saving,
 * mostly by comparing results with exact expected text. Most tests load or create a document,
 * address elements with paths such as a.b(1)#x, and then look at the values, the logged errors or
 * the printed bytes. Text from saveToMemory is the common yardstick: the disk tests compare files
 * with it, and the refusal tests use it to show that nothing changed. The disk tests share the
 * global FileManager, so a loader must be added before a relative path is used and removed again
 * before it is deleted.
 */
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFileLoader.h"
#include "base/xml/DomXMLFile.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
// UTF-8 byte order mark. Saved texts are expected to begin with it even when the loaded text had
// none.
const char* const Bom = "\xEF\xBB\xBF";
// The declaration that create() puts in a new document. A document loaded without one does not
// gain it when saved, so the expectations for loaded texts leave it out.
const char* const Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>";

// Packs the shapes the lookups must tell apart: same-named siblings, text after a child element,
// CDATA, an element with no content, and a defaults element next to b for the attribute fallback
// tests.
const char* const SettingsXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<settings>\n"
                                "    <languages>\n"
                                "        <language code=\"en\">English</language>\n"
                                "        <language code=\"de\">Deutsch</language>\n"
                                "    </languages>\n"
                                "    <mixed><child/>after</mixed>\n"
                                "    <data><![CDATA[raw <text>]]></data>\n"
                                "    <empty/>\n"
                                "    <a><b size=\"4\"/><defaults size=\"9\" scale=\"2.5\" on=\"True\"/></a>\n"
                                "</settings>\n";

// Reports errors under the name test.xml, which the expected messages of the load failure test
// contain. With preserve left false, white space in texts is collapsed.
bool load(DomXMLFile& xml, const std::string& text, bool preserve = false)
{
    return xml.loadFromMemory(text.data(), text.size(), "test.xml", true, preserve);
}

// Copies the buffer from saveToMemory into a string and releases it with delete[], since the
// caller owns it. A refused save gives a marker text, so a comparison fails visibly instead of
// reading a null pointer.
std::string saved(const DomXMLFile& xml)
{
    char* text = nullptr;
    if (!xml.saveToMemory(text))
        return "<not saved>";
    std::string result(text);
    delete[] text;
    return result;
}

// xmllint is the independent judge of every text the engine writes.
void expectWellFormed(const std::string& text)
{
    // GTEST_SKIP and the ASSERT below return from this helper and not from the calling test, so
    // the caller's later checks still run. Without the tool the test is listed as skipped, but a
    // failed comparison still counts.
    if (!test::haveTool("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    test::TempDir dir;
    const std::string path = dir.file("check.xml");
    ASSERT_TRUE(test::writeFile(path, text));
    // Starts as a failure value, so the check below passes only if runCommand stores an exit
    // status of 0.
    int code = -1;
    const std::string output = test::runCommand("xmllint --noout " + path + " 2>&1", &code);
    EXPECT_EQ(code, 0) << output << "\n" << text;
}

// Returns the text whatever the check found, so callers can compare the exact bytes in the same
// statement.
std::string savedChecked(const DomXMLFile& xml)
{
    const std::string text = saved(xml);
    expectWellFormed(text);
    return text;
}
} // namespace

TEST(DomXMLFile, CreatedDocumentPrintsByteForByte)
{
    DomXMLFile xml;
    EXPECT_FALSE(xml.isLoaded());
    ASSERT_TRUE(xml.create("profile/game.xml", "game"));
    EXPECT_TRUE(xml.isLoaded());
    EXPECT_STREQ(xml.getRootName(), "game");
    EXPECT_EQ(xml.getFileName(), "profile/game.xml");
    // Writing the attribute first creates the element a; the second call finds that same element
    // and gives it text, which is why one a is printed and not two.
    xml.setValue("game.a#x", "1");
    xml.setValue("game.a", "hi");
    EXPECT_EQ(savedChecked(xml), std::string(Bom) + Declaration + "\n<game>\n    <a x=\"1\">hi</a>\n</game>\n");
}

// Pins the path grammar: names joined by dots, an optional zero-based index in parentheses, and an
// optional attribute after #. A segment without an index means the first match, so language#code
// gives en and language(1)#code gives de. Element names ignore case, attribute names do not.
TEST(DomXMLFile, PathLookups)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, SettingsXml));
    struct Case
    {
        const char* path;
        const char* value; // null: names nothing or has no text
        // Speaks of the element alone: language(1)#missing counts as existing although its value
        // is null.
        bool exists;
    };
    // Forty nines exceed the range of the built-in integer types, so the reader must not wrap such
    // an index round to a valid element. The string is a named variable because the table keeps
    // its c_str() pointer.
    const std::string longIndex = "settings.languages.language(" + std::string(40, '9') + ")";
    const Case cases[] = {
        {"settings.Languages.LANGUAGE(1)#code", "de", true},
        {"SETTINGS.languages.language#code", "en", true},
        {"settings.languages.language(0)", "English", true},
        {"settings.languages.language( 1)", "Deutsch", true}, // the index is read like atoi
        {"settings.languages.language(+1)#code", "de", true},
        {"settings.languages.language(1x)#code", "de", true},
        {"settings.languages.language(2)", nullptr, false},
        {"settings.languages.language(-1)", nullptr, false},
        {longIndex.c_str(), nullptr, false},
        {"settings.languages.language(1)#missing", nullptr, true},
        {"settings.languages.language(1)#CODE", nullptr, true}, // attribute names are exact
        {"settings.languages.language(1)#code.x", nullptr, true},
        {"SETTINGS(0).languages", nullptr, false}, // no index in the first segment
        {"settings.lang", nullptr, false},
        {"settings.languagesX", nullptr, false},
        {"settings.languages)", nullptr, false},
        {"settings.mixed", "after", true},
        {"settings.data", "raw <text>", true},
        {"settings.empty", nullptr, true},
        {"settings", nullptr, true},
        {"settings.a.b#size", "4", true},
        {"settings..languages", nullptr, false},
        {"settings.languages.", nullptr, false},
        {"settings.(1)", nullptr, false},
        {"", nullptr, false},
        {"#code", nullptr, false},
        {"game.languages", nullptr, false},
    };
    for (const Case& c : cases) {
        const char* value = xml.getValue(c.path);
        if (c.value == nullptr)
            EXPECT_EQ(value, nullptr) << c.path;
        else
            EXPECT_STREQ(value, c.value) << c.path;
        EXPECT_EQ(xml.hasProperty(c.path), c.exists) << c.path;
    }
    // The second argument turns the missing text of an existing element into an empty string. It
    // does nothing for a missing attribute or a missing element, which still give null.
    EXPECT_STREQ(xml.getValue("settings.empty", true), "");
    EXPECT_STREQ(xml.getValue("settings.empty#x", true), nullptr);
    EXPECT_EQ(xml.getValue("settings.none", true), nullptr);
    EXPECT_EQ(xml.getValue(nullptr), nullptr);
    EXPECT_FALSE(xml.hasProperty(nullptr));
}

// Reads in every order, with names in other cases and interleaved with changes to the
// tree, find what a count from the first sibling finds.
TEST(DomXMLFile, ReadsInAnyOrderAcrossChangesFindTheCountedElement)
{
    // Builds three g elements with six i elements each, where v is g * 10 + i, so i(3) in g(1)
    // holds 13. The other elements in between make sure that counting skips siblings of a
    // different name.
    std::string text = "<r>";
    for (int g = 0; g < 3; ++g) {
        text += "<g>";
        for (int i = 0; i < 6; ++i)
            text += "<i v='" + std::to_string(g * 10 + i) + "'/><other/>";
        text += "</g>";
    }
    text += "</r>";
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, text));
    // Builds the path and reads v; a dash means null, whether the element or just its attribute is
    // missing.
    const auto value = [&](int g, int i, const char* item = "i") {
        const std::string path = "r.g(" + std::to_string(g) + ")." + item + "(" + std::to_string(i) + ")#v";
        const char* v = xml.getValue(path.c_str());
        return v != nullptr ? std::string(v) : std::string("-");
    };
    // Mixes a repeated read, jumps forward and back, changes of parent and one index past the end.
    // A lookup that remembers its last position must not let it leak into the next answer: {0, 2}
    // after {0, 5} has to go back, and {1, 0} follows a miss in another group.
    const int reads[][2] = {{0, 0}, {0, 1}, {0, 1}, {0, 5}, {0, 2}, {2, 3}, {1, 3}, {2, 4}, {0, 6}, {1, 0}, {2, 5}};
    for (const auto& r : reads)
        EXPECT_EQ(value(r[0], r[1]), r[1] < 6 ? std::to_string(r[0] * 10 + r[1]) : "-") << r[0] << "," << r[1];
    // The name is spelled in the other case and the next index is read in the first spelling
    // again, so a remembered position has to hold for both.
    EXPECT_EQ(value(1, 2, "I"), "12");
    EXPECT_EQ(value(1, 3, "i"), "13");
    EXPECT_EQ(xml.getValue("r.g(1).i(-1)#v"), nullptr);

    // The element counted last at a depth is found again after a read elsewhere, in either
    // case, and the count goes on from it.
    EXPECT_EQ(value(2, 1), "21");
    // Ends at the parent, which has no v, so the read that follows has to find its way down to the
    // child level again.
    EXPECT_EQ(xml.getValue("r.g(2)#v"), nullptr);
    EXPECT_EQ(value(2, 1, "I"), "21");
    EXPECT_EQ(value(2, 2, "i"), "22");
    EXPECT_EQ(value(2, 5, "I"), "25");
    EXPECT_EQ(value(2, 6, "i"), "-");

    // A removed element is no longer found, and its later siblings move up.
    EXPECT_EQ(value(1, 4), "14");
    // Leaves 10, 11, 13, 14, 15 in the second group. Index 4 now names 15, index 2 names 13, and
    // index 5 names nothing.
    ASSERT_TRUE(xml.removeProperty("r.g(1).i(2)"));
    EXPECT_EQ(value(1, 4), "15");
    EXPECT_EQ(value(1, 2), "13");
    EXPECT_EQ(value(1, 5), "-");
    // Created elements are found at their counted places.
    xml.setValue("r.g(1).i(6)#v", "new");
    // Five i elements were left, at indexes 0 to 4, so writing to i(6) appended two: an empty i(5)
    // and the addressed i(6).
    EXPECT_EQ(value(1, 6), "new");
    EXPECT_TRUE(xml.hasProperty("r.g(1).i(5)")); // made on the way, without the attribute
    EXPECT_EQ(value(1, 5), "-");
    // A new document forgets the old one's elements.
    ASSERT_TRUE(load(xml, "<r><g><i v='x'/></g></r>"));
    // The new document has one g with one i, so a position remembered from the old tree would
    // point at an element that is gone.
    EXPECT_EQ(value(0, 0), "x");
    EXPECT_EQ(value(1, 4), "-");
}

// The same element asked for again, attribute by attribute, across every change that moves,
// removes or replaces elements.
TEST(DomXMLFile, RepeatedReadsOfOneElementFollowChanges)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, "<r><g><i v='0' w='a'/><i v='1' w='b'/><i v='2' w='c'/></g></r>"));
    // Takes the whole path as a literal, so the same bytes can be asked for repeatedly; null again
    // becomes a dash.
    const auto read = [&](const char* path) {
        const char* v = xml.getValue(path);
        return v != nullptr ? std::string(v) : std::string("-");
    };
    EXPECT_EQ(read("r.g.i(1)#v"), "1");
    EXPECT_EQ(read("r.g.i(1)#w"), "b");
    EXPECT_EQ(read("R.G.I(1)#w"), "b"); // the same element through other bytes
    // A miss on the attribute concerns the attribute alone; the element itself must still be found
    // by the calls that follow.
    EXPECT_EQ(read("r.g.i(1)#x"), "-");
    // Removing an attribute keeps the element; removing the element moves the next one up.
    ASSERT_TRUE(xml.removeProperty("r.g.i(1)#w"));
    EXPECT_EQ(read("r.g.i(1)#w"), "-");
    EXPECT_EQ(read("r.g.i(1)#v"), "1");
    ASSERT_TRUE(xml.removeProperty("r.g.i(1)"));
    // The path has not changed but its meaning has: with the element holding 1 gone, i(1) is the
    // one holding 2 and c. An answer remembered by path text has to be dropped on removal.
    EXPECT_EQ(read("r.g.i(1)#v"), "2");
    EXPECT_EQ(read("r.g.i(1)#w"), "c");
    ASSERT_TRUE(xml.removeProperty("r.g.i(1)"));
    // Two removals at index 1 have left i(0) alone, so i(1) is missing now.
    EXPECT_EQ(read("r.g.i(1)#v"), "-");
    // A missing element made by a setter is found by the same path next.
    xml.setValue("r.g.i(1)#v", "made");
    // The lookup just before ended in a miss. That miss must not be remembered past the setter
    // that creates the element.
    EXPECT_EQ(read("r.g.i(1)#v"), "made");
    // A new or reloaded document never answers with the old one's elements.
    ASSERT_TRUE(load(xml, "<r><g><i v='x'/><i v='y'/></g></r>"));
    EXPECT_EQ(read("r.g.i(1)#v"), "y");
    ASSERT_TRUE(xml.create("", "r"));
    // Asked twice, because a repeated miss must stay a miss in a document that has nothing but its
    // root.
    EXPECT_EQ(read("r.g.i(1)#v"), "-");
    EXPECT_EQ(read("r.g.i(1)#v"), "-");

    // Siblings read one after the other under a parent that is then removed or replaced.
    ASSERT_TRUE(load(xml, "<r><g><i v='a0'/><i v='a1'/></g><g><i v='b0'/><i v='b1'/></g></r>"));
    // Reads forward through the first group, past its end and back, then backward through the
    // second group, so that both groups have been visited when the first is removed.
    EXPECT_EQ(read("r.g(0).i(0)#v"), "a0");
    EXPECT_EQ(read("r.g(0).i(1)#v"), "a1");
    EXPECT_EQ(read("r.g(0).i(2)#v"), "-");
    EXPECT_EQ(read("r.G(0).i(1)#v"), "a1");
    EXPECT_EQ(read("r.g(1).i(1)#v"), "b1");
    EXPECT_EQ(read("r.g(1).i(0)#v"), "b0");
    ASSERT_TRUE(xml.removeProperty("r.g(0)"));
    // With the first group removed, the b group has moved from g(1) to g(0). The old path must
    // find nothing, and the new one must give b values and not a values.
    EXPECT_EQ(read("r.g(1).i(1)#v"), "-");
    EXPECT_EQ(read("r.g(0).i(1)#v"), "b1");
    EXPECT_EQ(read("r.g(0).i(0)#v"), "b0");
    xml.setValue("r.g(0).i(3)#v", "b3");
    // The group held b0 and b1, so writing to i(3) appended two elements; i(2) exists without v
    // and reads as missing.
    EXPECT_EQ(read("r.g(0).i(2)#v"), "-");
    EXPECT_EQ(read("r.g(0).i(3)#v"), "b3");
    EXPECT_EQ(read("r.g(0).i(1)#v"), "b1");
}

// getNumElements starts at the addressed element and counts it together with its later siblings of
// exactly the same name. That is why item gives 2 but item(1) gives 1, and why item(2), which
// lands on ITEM, gives 1.
TEST(DomXMLFile, CountsChildrenAndSameNamedSiblings)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, "<root><item/><other/><item><x/><y/></item><ITEM/></root>"));
    struct Case
    {
        const char* path;
        uint32_t elements;
        uint32_t children;
    };
    const Case cases[] = {
        {"root.item(1)", 1, 2}, // ITEM differs in case and is not counted
        {"root.item", 2, 0},
        {"root.ITEM", 2, 0}, // finds the first item, then counts exact names
        {"root.item(2)", 1, 0},
        {"root.other", 1, 0},
        {"root", 1, 4},
        {"root.missing", 0, 0},
        {"x.item", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml.getNumElements(c.path), c.elements) << c.path;
        EXPECT_EQ(xml.getNumChildren(c.path), c.children) << c.path;
    }
    // A document that was neither created nor loaded answers 0 for both counts.
    DomXMLFile empty;
    EXPECT_EQ(empty.getNumElements("root"), 0u);
    EXPECT_EQ(empty.getNumChildren("root"), 0u);
}

TEST(DomXMLFile, SettersCreateWhatIsMissing)
{
    DomXMLFile xml;
    ASSERT_TRUE(xml.create("a.xml", "game"));
    // Needs a second b, so it creates a, an empty b(0) and then b(1). The next call fills the b(0)
    // already made, which puts y before x in the output although x was set first.
    xml.setValue("game.a.b(1)#x", "1");
    xml.setValue("game.a.b(0)#y", "2");
    // Creates two Item elements with the spelling of the path, and the first stays empty. The next
    // line finds the second one through its lower-case path and keeps that spelling.
    xml.setValue("game.Item(1)", "text");
    xml.setValue("game.item(1)", "new");                  // found ignoring case: replaced, not added
    xml.setValue("game.none#x", "&<\"'>");                 // escaped on output
    // Inside an attribute value &, <, and both kinds of quote become entities, while > is printed
    // as it is.
    EXPECT_EQ(savedChecked(xml), std::string(Bom) + Declaration +
                                     "\n<game>\n"
                                     "    <a>\n"
                                     "        <b y=\"2\"/>\n"
                                     "        <b x=\"1\"/>\n"
                                     "    </a>\n"
                                     "    <Item/>\n"
                                     "    <Item>new</Item>\n"
                                     "    <none x=\"&amp;&lt;&quot;&apos;>\"/>\n"
                                     "</game>\n");
    EXPECT_EQ(xml.getNumElements("game.a.b"), 2u);
    EXPECT_STREQ(xml.getValue("game.none#x"), "&<\"'>");

    DomXMLFile items;
    ASSERT_TRUE(load(items, "<game><item v='a'/><item/></game>"));
    // Reading, testing and removing must not create anything. The setter below still finds two
    // items and appends four, which makes the six that are counted.
    EXPECT_EQ(items.getValue("game.item(5)"), nullptr);
    EXPECT_FALSE(items.hasProperty("game.item(5)"));
    EXPECT_FALSE(items.removeProperty("game.item(5)"));
    items.setValue("game.item(5)#v", "six");
    EXPECT_EQ(items.getNumElements("game.item"), 6u);
    EXPECT_STREQ(items.getValue("game.item(5)#v"), "six");
    EXPECT_STREQ(items.getValue("game.item#v"), "a");
    savedChecked(items);
}

// A setter replaces the first text among the element's direct children and leaves the rest: old
// becomes fresh, while c, the comment and more stay. An element without text gets a new one after
// its existing children.
TEST(DomXMLFile, SetValueWritesTheFirstTextNode)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, "<r><mixed><c/>old<!--n-->more</mixed><parent><c/></parent></r>"));
    xml.setValue("r.mixed", "fresh");
    xml.setValue("r.parent", "added");
    EXPECT_STREQ(xml.getValue("r.mixed"), "fresh");
    EXPECT_STREQ(xml.getValue("r.parent"), "added");
    // A child before the text is laid out; from the text on, the element stays on one line.
    EXPECT_EQ(savedChecked(xml), std::string(Bom) +
                                     "<r>\n"
                                     "    <mixed>\n"
                                     "        <c/>fresh<!--n-->more</mixed>\n"
                                     "    <parent>\n"
                                     "        <c/>added</parent>\n"
                                     "</r>\n");
}

// Refusals come in two kinds. A path that is empty or does not begin with the plain root name is
// ignored silently, while a path that starts at the root but is malformed or too large logs one
// error. In both cases the whole change is refused, with no elements left behind from the part
// before the problem.
TEST(DomXMLFile, RefusedPathsChangeNothing)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, "<game><item/><item/></game>"));
    const std::string before = saved(xml);

    // The root is level 1 and each .d adds one, so 98 rounds give 99 levels.
    std::string deep = "game";
    for (int i = 0; i < 98; ++i) // 99 levels: one more than loads back
        deep += ".d";
    struct Case
    {
        std::string path;
        bool logged;
    };
    // The limit concerns elements to be created, not the index as such. Two items exist, so
    // item(100002) would need 100001 more. In x(60000).y(60000) each segment alone would need
    // 60001 new elements, and it is their sum of 120002 that is refused.
    const Case cases[] = {
        {"", false},
        {"#x", false},
        {"other.a", false},
        {"GAME(0).a", false},
        {"game..a", true},
        {"game.a.", true},
        {"game.a(-1)", true},
        {"game.a b", true},
        {"game.1a", true},
        {"game.a(b(1)", true},
        {"game.a<b", true},
        {"game#", true},
        {"game.x#a b", true},
        {"game.item(100002)", true},     // would append 100001 elements
        {"game.x(60000).y(60000)", true}, // the new elements add up
        {deep, true},                    // deeper than the parser reads back
    };
    for (const Case& c : cases) {
        test::LogCapture capture;
        xml.setValue(c.path.c_str(), "v");
        // Compares the complete printed text, so even an empty element created on the way to a
        // refused path would show.
        EXPECT_EQ(saved(xml), before) << c.path;
        EXPECT_EQ(capture.errors.size(), c.logged ? 1u : 0u) << c.path;
    }
    test::LogCapture capture;
    xml.setValue("game.item", nullptr);
    xml.setValue(nullptr, "v");
    EXPECT_EQ(saved(xml), before);
    EXPECT_EQ(capture.errors.size(), 1u); // the missing value; a null path names nothing

    // The limits themselves still work, and what they build loads back.
    std::string deepest = "game";
    // Begins at 1, so it runs 97 times and gives 98 levels with the root, one fewer than the
    // refused path.
    for (int i = 1; i < 98; ++i)
        deepest += ".d";
    xml.setValue(deepest.c_str(), "bottom");
    // Index 99999 means 100000 items in all. Two are there already, so 99998 are created.
    xml.setValue("game.item(99999)", "last");
    EXPECT_EQ(xml.getNumElements("game.item"), 100000u);
    const std::string text = saved(xml);
    DomXMLFile again;
    // Parsing the printed text again shows that the depth allowed for setters is also a depth the
    // parser accepts.
    ASSERT_TRUE(load(again, text));
    EXPECT_STREQ(again.getValue(deepest.c_str()), "bottom");
    EXPECT_STREQ(again.getValue("game.item(99999)"), "last");
}

TEST(DomXMLFile, RemovesAttributesAndElements)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, SettingsXml));
    // Removal needs the attribute itself to exist, unlike hasProperty, which is content with the
    // element.
    EXPECT_FALSE(xml.removeProperty("settings.languages.language(1)#missing"));
    EXPECT_FALSE(xml.removeProperty("settings.none#x"));
    EXPECT_FALSE(xml.removeProperty(""));
    EXPECT_TRUE(xml.removeProperty("settings.languages.language(1)#code"));
    EXPECT_EQ(xml.getValue("settings.languages.language(1)#code"), nullptr);
    EXPECT_STREQ(xml.getValue("settings.languages.language(1)"), "Deutsch");
    // Element names ignore case here too. Once the English entry is gone, the path without an
    // index leads to Deutsch.
    EXPECT_TRUE(xml.removeProperty("settings.LANGUAGES.language(0)"));
    EXPECT_STREQ(xml.getValue("settings.languages.language"), "Deutsch");
    EXPECT_EQ(xml.getNumElements("settings.languages.language"), 1u);
    savedChecked(xml);
    // The root can be removed as well. The document then has no root name and no properties but
    // still counts as loaded, unlike after a failed load.
    EXPECT_TRUE(xml.removeProperty("settings"));
    EXPECT_EQ(xml.getRootName(), nullptr);
    EXPECT_FALSE(xml.hasProperty("settings"));
    EXPECT_TRUE(xml.isLoaded());

    DomXMLFile none;
    EXPECT_FALSE(none.removeProperty("settings"));
}

// Fixes how each reader treats odd input. The integer readers stop at the first character that
// does not belong, so 12px gives 12 and 1.5e2 gives 1, and they do not skip a leading blank. The
// bool reader accepts the word true in any case, and neither 1 nor yes.
TEST(DomXMLFile, TypedValuesOnDocument)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, "<v><t a='12px' b='-5' c=' 5' d='abc' e='1.5e2' f='1.5E2' g='TRUE' h='1' i='yes'"
                          " j='4294967295' k='2147483648' l='-x'/></v>"));
    struct Case
    {
        const char* attribute;
        int32_t asInt;
        uint32_t asUInt;
        float asFloat;
        bool asBool;
    };
    // Row j holds the largest unsigned 32-bit value, which the signed reader gives as -1; row k is
    // one above the signed maximum and becomes INT32_MIN. A negative text gives 0 as unsigned, as
    // row b shows.
    const Case cases[] = {
        {"a", 12, 12u, 12.0f, false},
        {"b", -5, 0u, -5.0f, false},
        {"c", 0, 0u, 5.0f, false}, // only the float reader skips blanks
        {"d", 0, 0u, 0.0f, false},
        {"e", 1, 1u, 150.0f, false},
        {"f", 1, 1u, 1.5f, false}, // an upper-case E ends the number
        {"g", 0, 0u, 0.0f, true},
        {"h", 1, 1u, 1.0f, false},
        {"i", 0, 0u, 0.0f, false},
        {"j", -1, 4294967295u, 4294967295.0f, false},
        {"k", INT32_MIN, 2147483648u, 2147483648.0f, false},
        {"l", 0, 0u, 0.0f, false},
    };
    for (const Case& c : cases) {
        const std::string path = std::string("v.t#") + c.attribute;
        const char* p = path.c_str();
        // Reset to false before each call here, and to true in the part for missing values, so a
        // getter that leaves the flag untouched is caught either way.
        bool found = false;
        // The default 7 must not appear for a value that exists but holds no number: abc gives 0.
        // Defaults are for missing values.
        EXPECT_EQ(xml.getInt(p, 7), c.asInt) << p;
        EXPECT_EQ(xml.tryGetInt(p, found), c.asInt) << p;
        EXPECT_TRUE(found);
        EXPECT_EQ(xml.getUInt(p, 7u), c.asUInt) << p;
        found = false;
        EXPECT_EQ(xml.tryGetUInt(p, found), c.asUInt) << p;
        EXPECT_TRUE(found);
        EXPECT_FLOAT_EQ(xml.getFloat(p, 7.0f), c.asFloat) << p;
        found = false;
        EXPECT_FLOAT_EQ(xml.tryGetFloat(p, found), c.asFloat) << p;
        EXPECT_TRUE(found);
        EXPECT_EQ(xml.getBool(p, true), c.asBool) << p;
        found = false;
        EXPECT_EQ(xml.tryGetBool(p, found), c.asBool) << p;
        EXPECT_TRUE(found);
        EXPECT_STREQ(xml.getString(p, "default"), xml.getValue(p));
    }

    // Missing values give the default, or 0 and found = false.
    bool found = true;
    EXPECT_EQ(xml.getInt("v.t#z", 7), 7);
    EXPECT_EQ(xml.tryGetInt("v.t#z", found), 0);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(xml.getUInt("v.t#z", 8u), 8u);
    EXPECT_EQ(xml.tryGetUInt("v.t#z", found), 0u);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(xml.getFloat("v.t#z", 2.5f), 2.5f);
    EXPECT_EQ(xml.tryGetFloat("v.t#z", found), 0.0f);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_TRUE(xml.getBool("v.t#z", true));
    EXPECT_FALSE(xml.tryGetBool("v.t#z", found));
    EXPECT_FALSE(found);
    EXPECT_STREQ(xml.getString("v.t#z", "d"), "d");
    EXPECT_EQ(xml.getString("v.t#z", nullptr), nullptr);
    // An element without text is missing for the getters.
    EXPECT_EQ(xml.getInt("v.t", 3), 3);
}

// Numbers are stored as text, floats with six decimals, and bools as the lower-case words that
// getBool reads back.
TEST(DomXMLFile, TypedSettersFormat)
{
    DomXMLFile xml;
    ASSERT_TRUE(xml.create("", "g"));
    struct Case
    {
        const char* path;
        std::string expected;
    };
    xml.setFloat("g.f#a", 0.1f);
    xml.setFloat("g.f#b", 0.25f);
    // The float of largest magnitude gives the longest text: a sign, 39 digits, a point and 6
    // decimals make 47 characters, or 48 bytes with the terminator.
    xml.setFloat("g.f#c", -3.4028234663852886e38f);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so a minus sign in
    // front of it would be applied to a wider type.
    xml.setInt("g.i#a", -2147483647 - 1);
    xml.setInt("g.i#b", 42);
    xml.setBool("g.b#a", false);
    xml.setBool("g.b#b", true);
    const Case cases[] = {
        {"g.f#a", "0.100000"},
        {"g.f#b", "0.250000"},
        {"g.f#c", "-340282346638528859811704183484516925440.000000"}, // fits the 64-byte buffer
        {"g.i#a", "-2147483648"},
        {"g.i#b", "42"},
        {"g.b#a", "false"},
        {"g.b#b", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xml.getValue(c.path), c.expected) << c.path;
    EXPECT_FALSE(xml.getBool("g.b#a", true));
    EXPECT_TRUE(xml.getBool("g.b#b", false));
    savedChecked(xml);
}

// The order is the base element, then the fallback element, then the default. size is on both
// elements and gives 4 from b; scale is missing on b and gives 2.5 from defaults; none is on
// neither and gives the caller's default. A null fallback path skips the middle step.
TEST(DomXMLFile, AttributeGettersFallBack)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, SettingsXml));
    const char* base = "settings.a.b";
    const char* fallback = "settings.a.defaults";
    EXPECT_STREQ(xml.getAttributeString(base, fallback, "size", "x"), "4");
    EXPECT_STREQ(xml.getAttributeString(base, fallback, "scale", "x"), "2.5");
    EXPECT_STREQ(xml.getAttributeString(base, nullptr, "scale", "x"), "x");
    EXPECT_STREQ(xml.getAttributeString(base, fallback, "none", "x"), "x");
    EXPECT_EQ(xml.getAttributeString(base, fallback, "none", nullptr), nullptr);
    // A base element that does not exist is treated like one without the attribute, so the
    // fallback's 9 is used.
    EXPECT_STREQ(xml.getAttributeString("settings.a.missing", fallback, "size", "x"), "9");
    EXPECT_EQ(xml.getAttributeInt(base, fallback, "size", 1), 4);
    EXPECT_EQ(xml.getAttributeInt(base, nullptr, "scale", 1), 1);
    // The fallback text 2.5 goes through the integer reader, which stops at the point and gives 2.
    EXPECT_EQ(xml.getAttributeInt(base, fallback, "scale", 1), 2);
    EXPECT_FLOAT_EQ(xml.getAttributeFloat(base, fallback, "scale", 1.0f), 2.5f);
    EXPECT_FLOAT_EQ(xml.getAttributeFloat(base, fallback, "none", 1.0f), 1.0f);
    EXPECT_TRUE(xml.getAttributeBool(base, fallback, "on", false));
    EXPECT_TRUE(xml.getAttributeBool(base, nullptr, "on", true));
    // The attribute is present with the text 4, which is not true, so the answer is false and the
    // default is not consulted.
    EXPECT_FALSE(xml.getAttributeBool(base, fallback, "size", true));
    // An element without the attribute never yields an empty text.
    EXPECT_STREQ(xml.getAttributeString("settings.empty", nullptr, "a", "d"), "d");
}

TEST(DomXMLFile, LoadFailuresReportAndUnload)
{
    struct Case
    {
        std::string text;
        const char* message; // prefix of the one error line; null: loads
    };
    // Empty and blank texts have a message of their own without the document name; the other
    // failures name test.xml and the parser's error. A text without any element, such as a lone
    // comment, still loads.
    const Case cases[] = {
        {"", "Error: XML_ERROR_EMPTY_DOCUMENT.\n"},
        {" \n\t ", "Error: XML_ERROR_EMPTY_DOCUMENT.\n"},
        {"<a>", "Error: test.xml. Error=XML_ERROR_MISMATCHED_ELEMENT"},
        {"<a></b>", "Error: test.xml. Error=XML_ERROR_MISMATCHED_ELEMENT"},
        {"<a x=1/>", "Error: test.xml. Error=XML_ERROR_PARSING_ATTRIBUTE"},
        {"<a><!-- c</a>", "Error: test.xml. Error=XML_ERROR_PARSING_COMMENT"},
        {"text", "Error: test.xml. Error=XML_ERROR_PARSING_TEXT"},
        {"<?xml version=\"1.0\"?>", nullptr},
        {"<!-- only a comment -->", nullptr},
    };
    for (const Case& c : cases) {
        DomXMLFile xml;
        // Starts from an existing document, so the checks below can tell a failed parse that
        // unloads from one that leaves the old content readable.
        ASSERT_TRUE(xml.create("keep.xml", "old"));
        test::LogCapture capture;
        const bool loaded = load(xml, c.text);
        EXPECT_EQ(loaded, c.message == nullptr) << c.text;
        EXPECT_EQ(xml.isLoaded(), loaded);
        if (c.message != nullptr) {
            ASSERT_EQ(capture.errors.size(), 1u) << c.text;
            // rfind with position 0 tests for a prefix. The detail after the prefix is left open,
            // apart from the full stop and line break checked next.
            EXPECT_EQ(capture.errors[0].rfind(c.message, 0), 0u) << capture.errors[0];
            EXPECT_EQ(capture.errors[0].substr(capture.errors[0].size() - 2), ".\n");
            EXPECT_EQ(xml.getRootName(), nullptr);
            EXPECT_EQ(xml.getValue("old"), nullptr);
            // A pointer that is neither null nor valid shows that a refused saveToMemory sets it
            // to null itself, so callers may pass the result to delete[].
            char* text = reinterpret_cast<char*>(1);
            EXPECT_FALSE(xml.saveToMemory(text));
            EXPECT_EQ(text, nullptr);
        } else {
            EXPECT_TRUE(capture.errors.empty());
            EXPECT_EQ(xml.getRootName(), nullptr);
            EXPECT_FALSE(xml.hasProperty("a"));
            // With no root element to match, the setter has nowhere to write, and the saved text
            // is the input unchanged after the byte order mark.
            xml.setValue("a.b", "x");
            EXPECT_EQ(saved(xml), Bom + c.text); // no element: no closing line break
        }
    }

    // Without report nothing is printed; only the first `length` bytes are read.
    DomXMLFile quiet;
    test::LogCapture capture;
    EXPECT_FALSE(quiet.loadFromMemory("<a>", 3, "q", false, false));
    EXPECT_FALSE(quiet.loadFromMemory(nullptr, 0, "q", false, false));
    // The length of 4 covers just <a/>, so the text behind it never reaches the parser.
    EXPECT_TRUE(quiet.loadFromMemory("<a/>garbage", 4, "q", false, false));
    EXPECT_TRUE(capture.errors.empty());
}

TEST(DomXMLFile, WhitespaceEntitiesAndRoundTrip)
{
    const std::string text = std::string(Bom) + "<r v='&lt;&amp;&quot;&#65;'>  x \n  y  <k>&lt;b&gt;</k><u>\xC3\xA9</u></r>";
    DomXMLFile collapsed;
    ASSERT_TRUE(load(collapsed, text));
    // Collapsing trims both ends and turns each inner run of blanks and line breaks into one
    // blank.
    EXPECT_STREQ(collapsed.getValue("r"), "x y");
    EXPECT_STREQ(collapsed.getValue("r#v"), "<&\"A");
    EXPECT_STREQ(collapsed.getValue("r.k"), "<b>");
    DomXMLFile preserved;
    ASSERT_TRUE(load(preserved, text, true));
    EXPECT_STREQ(preserved.getValue("r"), "  x \n  y  ");

    const std::string first = savedChecked(preserved);
    // Closing a child that held text ends the parent's one-line state, as the layout rules say.
    EXPECT_EQ(first, std::string(Bom) + "<r v=\"&lt;&amp;&quot;A\">  x \n  y  <k>&lt;b></k>\n    <u>\xC3\xA9</u>\n</r>\n");
    DomXMLFile again;
    ASSERT_TRUE(load(again, first, true));
    EXPECT_EQ(saved(again), first); // printing adds nothing to texts

    DomXMLFile settings;
    ASSERT_TRUE(load(settings, SettingsXml));
    // The first save may change the layout of the input, so the stable point is the second:
    // loading the printed text and printing it again must give the same bytes.
    const std::string printed = savedChecked(settings);
    DomXMLFile reread;
    ASSERT_TRUE(load(reread, printed));
    EXPECT_EQ(saved(reread), printed);
    EXPECT_STREQ(reread.getValue("settings.data"), "raw <text>");
}

// A loaded text has CR LF line ends when a carriage return is directly followed by a line
// feed anywhere in it, the first and the last two bytes included.
TEST(DomXMLFile, CrLfLineEndsAreFoundAnywhereInTheText)
{
    // In the rows with two carriage returns in a row, the first is not followed by a line feed.
    // The search must go on with the second, which forms a pair in one row and none in the other.
    const struct
    {
        const char* text;
        bool crlf;
    } cases[] = {
        {"<r/>", false},           {"<r/>\r", false},         {"<r/>\n\r", false},
        {"<r>a\rb\nc</r>", false}, {"<r/>\r\n", true},       {"\r\n<r/>", true},
        {"<r>\r\r\n</r>", true},   {"<r>\r\r</r>\n", false}, {"<r>\n\r\n</r>", true},
    };
    for (const auto& c : cases) {
        DomXMLFile xml;
        xml.loadFromMemory(c.text, strlen(c.text), "crlf", false, false);
        EXPECT_EQ(xml.hasCrLfLineEnds(), c.crlf) << testing::PrintToString(std::string(c.text));
    }
    // Only the given length counts.
    DomXMLFile cut;
    // Five of the six bytes end just after the carriage return. The line feed behind it must not
    // be looked at, although it is there in memory.
    cut.loadFromMemory("<r/>\r\n", 5, "crlf", false, false);
    EXPECT_FALSE(cut.hasCrLfLineEnds());
}

// The root name is checked before anything is replaced, so a refused create() leaves both the
// current document and its file name as they were.
TEST(DomXMLFile, CreateReplacesAndRejectsBadRoots)
{
    DomXMLFile xml;
    ASSERT_TRUE(load(xml, "<old>\r\n<a/></old>"));
    ASSERT_TRUE(xml.create("new.xml", "fresh"));
    EXPECT_STREQ(xml.getRootName(), "fresh");
    EXPECT_FALSE(xml.hasProperty("old"));
    test::LogCapture capture;
    EXPECT_FALSE(xml.create("x.xml", "not valid"));
    EXPECT_FALSE(xml.create("x.xml", nullptr));
    EXPECT_EQ(capture.errors.size(), 2u);
    EXPECT_STREQ(xml.getRootName(), "fresh");
    EXPECT_EQ(xml.getFileName(), "new.xml");
}

namespace
{
// Relative paths resolve below a fresh directory through the global file manager.
class DomXMLFileOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture owns the loader; the manager is only told of it. The base path gets a
        // closing slash so that names can be appended to it.
        m_loader = new NativeFileLoader((m_dir.path() + "/").c_str(), "", 10);
        FileManager::getInstance().addLoader(m_loader);
    }
    void TearDown() override
    {
        // Unregisters first, so the global manager holds no pointer to a deleted loader when the
        // next test starts. TearDown also runs after a failed ASSERT in the test body.
        FileManager::getInstance().removeLoader(m_loader);
        delete m_loader;
    }
    // Gives the place on disk, so files can be prepared and inspected directly without the file
    // manager under test.
    std::string path(const char* name) const { return m_dir.file(name); }

    test::TempDir m_dir;
    NativeFileLoader* m_loader = nullptr;
};

// Bare line feeds: those not preceded by a carriage return.
size_t countBareLineFeeds(const std::string& text)
{
    size_t count = 0;
    // The test for i == 0 comes first so that text[i - 1] is not read before the start. In
    // "a\r\nb\n" the first line feed is skipped and the second counted, which gives 1.
    for (size_t i = 0; i < text.size(); ++i)
        count += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    return count;
}
} // namespace

TEST_F(DomXMLFileOnDisk, SavesAndLoadsThroughTheFileManager)
{
    DomXMLFile xml;
    ASSERT_TRUE(xml.create("game.xml", "game"));
    for (int i = 0; i < 50; ++i)
        xml.setInt(("game.items.item(" + std::to_string(i) + ")#v").c_str(), i);
    // save() writes to the name given to create(), which the loader resolves below the temporary
    // directory.
    ASSERT_TRUE(xml.save());
    EXPECT_EQ(test::readFile(path("game.xml")), saved(xml));

    // A shorter document replaces the longer one whole.
    ASSERT_TRUE(xml.removeProperty("game.items"));
    xml.setValue("game.a#x", "1");
    xml.setValue("game.a", "hi");
    ASSERT_TRUE(xml.save());
    const std::string onDisk = test::readFile(path("game.xml"));
    // The text with 50 items was much longer, so any of its bytes left behind the new end would
    // show here.
    EXPECT_EQ(onDisk, std::string(Bom) + Declaration + "\n<game>\n    <a x=\"1\">hi</a>\n</game>\n");
    expectWellFormed(onDisk);
    // Saving goes through a file with .tmp added to the name; none may remain after a successful
    // save.
    EXPECT_FALSE(std::filesystem::exists(path("game.xml.tmp")));

    DomXMLFile read;
    ASSERT_TRUE(read.loadFromFile("game.xml", true));
    EXPECT_EQ(read.getFileName(), "game.xml");
    EXPECT_STREQ(read.getValue("game.a#x"), "1");
    ASSERT_TRUE(read.loadFromFile(path("game.xml").c_str(), true)); // absolute paths pass through
    EXPECT_EQ(read.getFileName(), path("game.xml"));
}

TEST_F(DomXMLFileOnDisk, CrLfTextSavesWithCrLfLineEnds)
{
    // The one CR LF pair is inside a text, and white space there collapses on loading. The pair
    // still decides the line ends of the saved file, so it has to be noticed in the raw bytes and
    // not in the parsed tree.
    ASSERT_TRUE(test::writeFile(path("dos.xml"), "<game>\n<a x='1'>one\r\n two</a><b/></game>"));
    DomXMLFile xml;
    ASSERT_TRUE(xml.loadFromFile("dos.xml", true)); // white space collapses
    ASSERT_TRUE(xml.saveTo("out.xml"));
    const std::string onDisk = test::readFile(path("out.xml"));
    EXPECT_EQ(onDisk, std::string(Bom) + "<game>\r\n    <a x=\"1\">one two</a>\r\n    <b/>\r\n</game>\r\n");
    expectWellFormed(onDisk);
    // Memory always gets line feeds.
    EXPECT_EQ(saved(xml), std::string(Bom) + "<game>\n    <a x=\"1\">one two</a>\n    <b/>\n</game>\n");

    // Line feeds inside kept text and attribute values become CR LF as well.
    const std::string kept = "<game v='a\nb'>\r\n<t>one\ntwo</t><c><![CDATA[x\ny]]></c></game>";
    ASSERT_TRUE(xml.loadFromMemory(kept.data(), kept.size(), "kept", true, true));
    ASSERT_TRUE(xml.saveTo("kept.xml"));
    const std::string keptOnDisk = test::readFile(path("kept.xml"));
    // The input mixes both kinds of line end: one CR LF after the root tag and bare line feeds in
    // the attribute, the text and the CDATA section. On disk all of them are CR LF, with no
    // carriage return doubled.
    EXPECT_EQ(keptOnDisk, std::string(Bom) + "<game v=\"a\r\nb\">\r\n    <t>one\r\ntwo</t>\r\n"
                                              "    <c><![CDATA[x\r\ny]]></c>\r\n</game>\r\n");
    EXPECT_EQ(countBareLineFeeds(keptOnDisk), 0u);
    expectWellFormed(keptOnDisk);

    ASSERT_TRUE(test::writeFile(path("unix.xml"), "<game>\r<a/>\n</game>")); // a lone CR is no CR LF
    // The same object held a CR LF document just before, so this load must also reset the
    // remembered kind of line end.
    ASSERT_TRUE(xml.loadFromFile("unix.xml", true));
    ASSERT_TRUE(xml.save());
    EXPECT_EQ(test::readFile(path("unix.xml")), std::string(Bom) + "<game>\n    <a/>\n</game>\n");
}

TEST_F(DomXMLFileOnDisk, LoadFailuresKeepOrDropTheDocumentAsTheyShould)
{
    ASSERT_TRUE(test::writeFile(path("empty.xml"), ""));
    ASSERT_TRUE(test::writeFile(path("bad.xml"), "<game><a></game>"));
    ASSERT_TRUE(std::filesystem::create_directory(path("folder.xml")));
    struct Case
    {
        const char* file;
        bool report;
        const char* message; // exact line, or the beginning of a parser line; null: none
        bool keepsDocument;
    };
    // A file that cannot be opened, a directory included, or that is empty leaves the current
    // document in place. A file that is read but does not parse unloads it.
    const Case cases[] = {
        {"missing.xml", true, "Error: Failed to open xml file 'missing.xml'.\n", true},
        {"missing.xml", false, nullptr, true},
        {"folder.xml", true, "Error: Failed to open xml file 'folder.xml'.\n", true},
        {"empty.xml", true, "Error: Trying to open empty xml file 'empty.xml'.\n", true},
        {"empty.xml", false, nullptr, true},
        {"bad.xml", true, "Error: bad.xml. Error=XML_ERROR_MISMATCHED_ELEMENT", false},
        {"bad.xml", false, "Error: bad.xml. Error=XML_ERROR_MISMATCHED_ELEMENT", false}, // always told
    };
    for (const Case& c : cases) {
        DomXMLFile xml;
        ASSERT_TRUE(xml.create("kept.xml", "kept"));
        test::LogCapture capture;
        // The result tells whether a document is loaded afterwards, not whether the file was read:
        // missing.xml gives true here because the created document is kept.
        EXPECT_EQ(xml.loadFromFile(c.file, c.report), c.keepsDocument) << c.file;
        EXPECT_EQ(xml.isLoaded(), c.keepsDocument) << c.file;
        EXPECT_EQ(xml.hasProperty("kept"), c.keepsDocument) << c.file;
        // The name follows the document: it stays kept.xml while that document is kept and becomes
        // bad.xml once parsing that file has begun.
        EXPECT_EQ(xml.getFileName(), c.keepsDocument ? "kept.xml" : c.file);
        if (c.message == nullptr) {
            EXPECT_TRUE(capture.errors.empty()) << c.file;
        } else {
            ASSERT_EQ(capture.errors.size(), 1u) << c.file;
            EXPECT_EQ(capture.errors[0].rfind(c.message, 0), 0u) << capture.errors[0];
        }
    }
    DomXMLFile never;
    // With no earlier document to keep, the same missing file gives false.
    EXPECT_FALSE(never.loadFromFile("missing.xml", false));
    EXPECT_FALSE(never.loadFromFile(nullptr, false));
}

TEST_F(DomXMLFileOnDisk, FailedSavesLeaveTheOldFileWhole)
{
    const std::string old = "<game><old/></game>";
    ASSERT_TRUE(test::writeFile(path("game.xml"), old));
    DomXMLFile xml;
    ASSERT_TRUE(xml.loadFromFile("game.xml", true));
    xml.setValue("game.new", "data");

    // The bytes go to a full device: the write fails where a plain stream would report success.
    if (std::filesystem::exists("/dev/full")) {
        // The link takes the name the save uses for its temporary file, so the bytes go to the
        // device, which refuses them for lack of space. The target must stay untouched, because it
        // is replaced only after the whole text has been written.
        std::filesystem::create_symlink("/dev/full", path("game.xml.tmp"));
        test::LogCapture capture;
        EXPECT_FALSE(xml.save());
        EXPECT_EQ(test::readFile(path("game.xml")), old);
        // Asks about the link itself and not the device it points to, so this shows that the
        // failed save removed the temporary name.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("game.xml.tmp"))));
        ASSERT_EQ(capture.errors.size(), 1u);
        EXPECT_EQ(capture.errors[0], "Error: Failed to write xml file 'game.xml'.\n");
    }

    // The target cannot be replaced (a directory with content stands there).
    ASSERT_TRUE(std::filesystem::create_directories(path("taken.xml/inside")));
    EXPECT_FALSE(xml.saveTo("taken.xml"));
    EXPECT_TRUE(std::filesystem::is_directory(path("taken.xml/inside")));
    EXPECT_FALSE(std::filesystem::exists(path("taken.xml.tmp")));

    // Nothing can be created where the directory is a file: false, as any failed open.
    ASSERT_TRUE(test::writeFile(path("plain"), "x"));
    {
        test::LogCapture capture;
        // Unlike the failed write above, a failed open gives false without logging an error.
        EXPECT_FALSE(xml.saveTo("plain/game.xml"));
        EXPECT_TRUE(capture.errors.empty());
    }
    EXPECT_EQ(test::readFile(path("plain")), "x");

    EXPECT_FALSE(xml.saveTo(""));
    EXPECT_FALSE(xml.saveTo(nullptr));
    DomXMLFile unloaded;
    EXPECT_FALSE(unloaded.saveTo("never.xml"));
    DomXMLFile unnamed;
    // An empty name is allowed for a document, but save() then has no target and returns false.
    ASSERT_TRUE(unnamed.create("", "g"));
    EXPECT_FALSE(unnamed.save());
    EXPECT_FALSE(std::filesystem::exists(path("never.xml")));

    // After all that the document still saves.
    ASSERT_TRUE(xml.save());
    EXPECT_EQ(test::readFile(path("game.xml")), std::string(Bom) + "<game>\n    <old/>\n    <new>data</new>\n</game>\n");
}

namespace
{
// A writable stream that is no file of this device, such as a loader of another kind serves.
struct StreamFile : test::MemoryFile
{
    // Reading fails, seeking is refused and the size is reported as 0, so a save can succeed only
    // by writing straight through. The written bytes land in the caller's string, which must
    // outlive the stream.
    StreamFile(std::string& out, bool failing) : MemoryFile(&out)
    {
        failReads = true;
        failWrites = failing;
        seeking = Seeking::Refused;
        reportedSize = 0;
    }
};

// Serves names below stream/ for writing only and keeps the results in memory, where the test can
// read them after the streams are gone.
class StreamLoader : public IFileLoader
{
public:
    StreamLoader() : IFileLoader(0) {}
    File* openFile(const char* path, FileAccessMode mode, bool) override
    {
        // Reads and other names get null, so ordinary paths are not captured by this loader.
        if (mode != FileAccessMode::Write || strncmp(path, "stream/", 7) != 0)
            return nullptr;
        opened.push_back(path);
        // The stream refers to a string inside the map. That works across several opens because
        // adding entries to a std::map does not move the existing ones. A name containing fail
        // gives a stream whose writes fail.
        return new StreamFile(files[path], strstr(path, "fail") != nullptr);
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char*, bool) override { return false; }
    void changeBasePath(const char*, const char*) override {}

    // Records accepted opens only, since refused ones return before the push.
    std::vector<std::string> opened;
    std::map<std::string, std::string> files;
};
} // namespace

TEST_F(DomXMLFileOnDisk, StreamsThatCannotBeRenamedAreWrittenDirectly)
{
    StreamLoader* loader = new StreamLoader;
    FileManager::getInstance().addLoader(loader);
    DomXMLFile xml;
    ASSERT_TRUE(xml.create("", "game"));
    EXPECT_TRUE(xml.saveTo("stream/game.xml"));
    // Looks under the target name itself, so bytes left under a temporary name would not satisfy
    // it.
    EXPECT_EQ(loader->files["stream/game.xml"], saved(xml));
    {
        test::LogCapture capture;
        EXPECT_FALSE(xml.saveTo("stream/fail.xml"));
        EXPECT_EQ(capture.errors.size(), 1u);
    }
    // Two saves with two accepted opens each: one for the temporary name, and one for the target
    // when the save turns to writing it directly.
    EXPECT_EQ(loader->opened.size(), 4u);
    // Comes after the last look at files and opened, which belong to the loader, and before the
    // delete, so the manager does not keep a dangling pointer.
    FileManager::getInstance().removeLoader(loader);
    delete loader;
}
