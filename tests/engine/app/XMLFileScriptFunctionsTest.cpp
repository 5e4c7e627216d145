/*
 * Drives the XML script functions through small Lua snippets and checks the results from both
 * sides: the script's own answers, and the files and log lines seen from C++. Script globals such
 * as x live on between run calls, so a test makes a document in one call, questions it in later
 * ones and ends by deleting it. Output that reaches the disk is also handed to outside command
 * line tools where they are installed, so the writer is not judged by its own reader alone. Log
 * captures are opened just before the calls whose messages matter.
 */
#include "engine/scene/TransformGroup.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
using XMLFileScriptObjectTest = test::ScriptObjectTest;

// Asks xmllint whether the file parses and whether its root element has the given name. GTEST_SKIP
// returns from this helper only: the calling test runs on, yet is reported as skipped when nothing
// else fails. Checks that need no tool therefore still count after it.
void expectWellFormed(const std::string& path, const std::string& root)
{
    if (!test::haveTool("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    // Starts at a failing value, so a command that never reports a code cannot pass as success.
    int code = -1;
    const std::string output = test::runCommand("xmllint --noout " + path + " 2>&1", &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(test::runCommand("xmllint --xpath 'name(/*)' " + path + " 2>/dev/null"), root + "\n");
}
} // namespace

TEST_F(XMLFileScriptObjectTest, ANewDocumentSavesDeclarationAndEmptyRootWithCrLf)
{
    ASSERT_TRUE(run("x = createXMLFile('settings', DIR .. '/new.xml', 'careerSavegame')"
                    " saved = saveXMLFile(x)"));
    EXPECT_TRUE(isTrue("saved == true and getXMLRootName(x) == 'careerSavegame'"));
    const std::string bytes = test::readFile(dir.file("new.xml"));
    EXPECT_NE(bytes.find("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"), std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("<careerSavegame/>\r\n"), std::string::npos) << bytes;
    // Visits each line feed and looks at the byte before it: "a\r\nb\n" would fail at index 4,
    // where the byte before is 'b'. The test for at > 0 comes first because a line feed at index 0
    // has no byte before it.
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && bytes[at - 1] == '\r') << "bare line feed at " << at;
    if (test::haveTool("file")) {
        EXPECT_NE(test::runCommand("file -b " + dir.file("new.xml")).find("CRLF"), std::string::npos);
    }
    expectWellFormed(dir.file("new.xml"), "careerSavegame");
    // The printed text of the same document keeps line feeds only.
    EXPECT_TRUE(isTrue("saveXMLFileToMemory(x):find('\\r') == nil"));
    // The object's name is the first argument of createXMLFile, which is neither the file name nor
    // the root element.
    EXPECT_TRUE(isTrue("getName(x) == 'settings' and getHasClassId(x, 42) and not getHasClassId(x, 39)"));
    ASSERT_TRUE(run("delete(x)"));
}

TEST_F(XMLFileScriptObjectTest, GettersAndSettersFollowThePaths)
{
    ASSERT_TRUE(run("x = loadXMLFileFromMemory('mem', [[<root><a on='TRUE' one='1' f='2.5'>text</a><b/></root>]])"));
    // The rows share one document and run in order, so a row may rely on what an earlier one
    // changed: root.b must still be there for the nil text check, is then removed, and the next
    // removal has to answer false. Setters are statements with no useful result, so they sit in a
    // function that is called on the spot to give isTrue one expression. Indices count from zero,
    // so root.d(1) is the second d.
    const test::LuaCase cases[] = {
        {"a missing int is nil, not 0", "getXMLInt(x, 'root.count') == nil"},
        {"set 5 reads 5", "(function() setXMLInt(x, 'root.count', 5) return getXMLInt(x, 'root.count') == 5 end)()"},
        {"TRUE in any case is true", "getXMLBool(x, 'root.a#on') == true"},
        {"1 is false", "getXMLBool(x, 'root.a#one') == false"},
        {"a missing bool is nil", "getXMLBool(x, 'root.a#off') == nil"},
        {"floats", "getXMLFloat(x, 'root.a#f') == 2.5 and getXMLFloat(x, 'root.none') == nil"},
        {"element text", "getXMLString(x, 'root.a') == 'text'"},
        {"element without text is nil", "getXMLString(x, 'root.b') == nil"},
        {"names ignore case", "getXMLString(x, 'ROOT.A') == 'text'"},
        {"set float in %f form",
         "(function() setXMLFloat(x, 'root.c#v', 0.5) return getXMLString(x, 'root.c#v') == '0.500000' end)()"},
        {"set bool",
         "(function() setXMLBool(x, 'root.c#on', true) return getXMLString(x, 'root.c#on') == 'true' end)()"},
        {"set string makes elements",
         "(function() setXMLString(x, 'root.d(1).e', 'v') return getXMLString(x, 'root.d(1).e') == 'v' end)()"},
        {"has ignores the attribute part", "hasXMLProperty(x, 'root.a#nothing') and not hasXMLProperty(x, 'root.z')"},
        {"remove an attribute", "removeXMLProperty(x, 'root.a#one') and getXMLInt(x, 'root.a#one') == nil"},
        {"remove an element", "removeXMLProperty(x, 'root.b') and not hasXMLProperty(x, 'root.b')"},
        {"remove what is missing", "removeXMLProperty(x, 'root.b') == false"},
        {"root name", "getXMLRootName(x) == 'root'"},
        {"no file name: saveXMLFile is false", "saveXMLFile(x) == false"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    // Opened after the table so that only this call's message is compared. A nil value logs one
    // error but does not stop the script: run still succeeds and the old text stays in place.
    test::LogCapture log;
    ASSERT_TRUE(run("setXMLString(x, 'root.a', nil)"));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Uncaught nil passed to setXMLString\n"});
    EXPECT_TRUE(isTrue("getXMLString(x, 'root.a') == 'text'"));
    ASSERT_TRUE(run("delete(x)"));
}

TEST_F(XMLFileScriptObjectTest, FileNamesTakeForwardSlashesAndSaveToKeepsTheFirstName)
{
    // Four backslashes here are two in the Lua source and one in the path. The value is 1 when
    // second.xml is written and 2 when saveXMLFile runs. If saveXMLFileTo took over the document's
    // name, the second save would land in second.xml and first.xml would not be there to load.
    ASSERT_TRUE(run("x = createXMLFile('o', DIR .. '\\\\first.xml', 'r')"
                    " setXMLInt(x, 'r#v', 1)"
                    " toSecond = saveXMLFileTo(x, DIR .. '/second.xml')"
                    " setXMLInt(x, 'r#v', 2)"
                    " toFirst = saveXMLFile(x)"
                    " delete(x)"
                    " y = loadXMLFile('again', DIR .. '\\\\first.xml')"));
    EXPECT_TRUE(isTrue("toSecond and toFirst"));
    EXPECT_TRUE(isTrue("getXMLInt(y, 'r#v') == 2"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("first.xml")));
    EXPECT_NE(test::readFile(dir.file("second.xml")).find("v=\"1\""), std::string::npos);
    expectWellFormed(dir.file("second.xml"), "r");
    ASSERT_TRUE(run("delete(y)"));
}

// Objects whose document could not be made still exist and answer as empty.
TEST_F(XMLFileScriptObjectTest, ObjectsWithoutDocumentAnswerEmpty)
{
    struct Case
    {
        const char* what;
        const char* make;
        const char* error; // the start of the one error line
    };
    // A file of zero bytes has to exist, or this case would give the same message as the one for a
    // file that is not there.
    test::writeFile(dir.file("empty.xml"), "");
    const Case cases[] = {
        {"missing file", "loadXMLFile('m', DIR .. '/missing.xml')", "Error: Failed to open xml file '"},
        {"empty file", "loadXMLFile('e', DIR .. '/empty.xml')", "Error: Trying to open empty xml file '"},
        {"malformed text", "loadXMLFileFromMemory('broken', '<a><b></a>')", "Error: broken. "},
        {"bad root name", "createXMLFile('c', DIR .. '/c.xml', '1bad')", "Error: Invalid xml root element name"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        ASSERT_TRUE(run(std::string("x = ") + c.make)) << c.what;
        // Must stop the test on failure, since the next line reads errors[0].
        ASSERT_EQ(log.errors.size(), 1u) << c.what;
        // With a start position of 0, rfind can match only at the front, which makes this a
        // "starts with" test. The rest of the line may hold a path or parser text and is not
        // compared.
        EXPECT_EQ(log.errors[0].rfind(c.error, 0), 0u) << c.what << ": " << log.errors[0];
        const test::LuaCase checks[] = {
            {"an id", "type(x) == 'number' and x > 0 and entityExists(x)"},
            {"nil getters",
             "getXMLString(x, 'a') == nil and getXMLInt(x, 'a.b') == nil and getXMLBool(x, 'a#c') == nil"},
            {"setters change nothing", "(function() setXMLInt(x, 'a#v', 1) return getXMLInt(x, 'a#v') == nil end)()"},
            {"saves are false", "saveXMLFile(x) == false and saveXMLFileTo(x, DIR .. '/out.xml') == false"},
            {"empty texts", "getXMLRootName(x) == '' and saveXMLFileToMemory(x) == ''"},
            {"remove is false", "removeXMLProperty(x, 'a') == false and hasXMLProperty(x, 'a') == false"},
        };
        for (const test::LuaCase& check : checks)
            EXPECT_TRUE(isTrue(check.check)) << c.what << ": " << check.what;
        ASSERT_TRUE(run("delete(x)"));
    }
    // The saves in the loop must not leave even an empty file behind. c.xml is the name given to
    // createXMLFile along with the bad root name, so neither creating nor saving may touch it.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.xml")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.xml")));
}

TEST_F(XMLFileScriptObjectTest, MissingFileNamesTheNormalisedPath)
{
    // The script passes a backslash before gone.xml, while the expected message holds the path as
    // dir.file builds it. The name is thus converted before the open is tried, and the message
    // shows the converted form.
    test::LogCapture log;
    ASSERT_TRUE(run("x = loadXMLFile('m', DIR .. '\\\\gone.xml') delete(x)"));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to open xml file '" + dir.file("gone.xml") + "'.\n"});
}

TEST_F(XMLFileScriptObjectTest, OtherEntitiesAreRefused)
{
    // A live entity of another class, so its id is known but its type is wrong. The call warns and
    // yields nothing, and the script itself runs on, which is why run is still expected to
    // succeed.
    TransformGroup group("aGroup");
    test::LogCapture log;
    ASSERT_TRUE(run("r = {getXMLInt(" + std::to_string(group.getId()) + ", 'a')}"));
    EXPECT_TRUE(isTrue("#r == 0 and r[1] == nil"));
    ASSERT_FALSE(log.warnings.empty());
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'aGroup' has invalid type in method 'getXMLInt'.\n");
    // Without this the first warning would still be the one about aGroup.
    log.clear();
    ASSERT_TRUE(run("r = getXMLString(999999, 'a')"));
    ASSERT_FALSE(log.warnings.empty());
    EXPECT_EQ(log.warnings[0], "Warning (script): Unknown entity id 999999 in method 'getXMLString'.\n");
}

TEST_F(XMLFileScriptObjectTest, PrintedTextRoundTripsThroughMemory)
{
    // The characters &, < and > must be escaped in the printed text and come back unchanged.
    // Setting item(2) also makes the items before it, which is why the copy has an item(1). The
    // empty file name leaves the document with nowhere to save, checked below.
    ASSERT_TRUE(run("x = createXMLFile('a', '', 'doc') setXMLString(x, 'doc.item(2)#name', 'c & <d>')"
                    " copy = loadXMLFileFromMemory('b', saveXMLFileToMemory(x))"));
    EXPECT_TRUE(isTrue("getXMLString(copy, 'doc.item(2)#name') == 'c & <d>' and hasXMLProperty(copy, 'doc.item(1)')"));
    EXPECT_TRUE(isTrue("saveXMLFile(x) == false"));
    const std::string printed = text("saveXMLFileToMemory(copy)");
    test::writeFile(dir.file("printed.xml"), printed);
    expectWellFormed(dir.file("printed.xml"), "doc");
    ASSERT_TRUE(run("delete(x) delete(copy)"));
}
