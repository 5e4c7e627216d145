/*
 * Checks scene loading from the parse to the finished tree. U3MLoad::load reads and parses the
 * file at once and puts the loader on a stream queue; the queue's steps then release the tree,
 * start physics and run the creation callbacks. Tests write small scene files, load them either by
 * hand through load, finish and takeRoot or in one go through loadBlocking, and compare tree, log
 * lines and streaming state. Later tests cover references between files, Lua callbacks, element
 * hooks, the node id table and physics. A root that was taken belongs to the test, which has to
 * free it.
 */
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/thread/Thread.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/resource/StreamQueue.h"
#include "engine/entity/EntityClassId.h"
#include "engine/scene/ScenegraphUtil.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/UserAttribute.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using scenetest::finish;
using scenetest::u3m;
using scenetest::xmllintAccepts;

namespace
{
class U3MLoadTest : public scenetest::SceneFileTest
{
};

// Gives null for a null parent or for a child of another class, so a test can assert on the
// result. The class is checked before the cast because static_cast would not notice a wrong one.
TransformGroup* child(Node* node, uint32_t index)
{
    Node* found = node != nullptr ? node->getChild(index) : nullptr;
    return found != nullptr && found->isOfClass(EntityClassId::Transform) ? static_cast<TransformGroup*>(found)
                                                                         : nullptr;
}

// What expat itself says about a document: the line and the text of its first error.
std::string expatError(const std::string& text)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    std::string message;
    // The whole text goes in as one final piece (the last argument is 1), so a document that ends
    // too early is an error here too. Text that parses gives an empty string.
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR)
        message = "at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ". " +
                  XML_ErrorString(XML_GetErrorCode(parser)) + ".\n";
    XML_ParserFree(parser);
    return message;
}
} // namespace

TEST_F(U3MLoadTest, AMissingFileLogsAndFailsInItsFirstStep)
{
    test::LogCapture log;
    StreamQueue queue;
    U3MLoad loader;
    const std::string path = dir.file("missing.u3m");
    EXPECT_FALSE(loader.load(path.c_str(), &queue, true, false, false));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: u3m  '" + path + "' could not be found.\n"});
    EXPECT_TRUE(log.infos.empty());
    // A failed load queues the loader all the same, and its state still reads as not started.
    // Until the queue runs it, the false return and the log line are what tells of the failure.
    EXPECT_TRUE(queue.contains(&loader));
    EXPECT_EQ(loader.getStreamingState(), Streamable::StateNotStarted);
    finish(queue);
    EXPECT_EQ(loader.getStreamingState(), U3MLoad::StateFailed);
    EXPECT_EQ(loader.getRoot(), nullptr);

    // The blocking form goes through the same failure in one call and gives null.
    bool external = true;
    EXPECT_EQ(U3MLoad::loadBlocking(path.c_str(), false, false, false, external, false), nullptr);
}

TEST_F(U3MLoadTest, AnOpenedFileGivesARootAndOneTimingLineWhenVerbose)
{
    const std::string path = write("scene.u3m", "<u3M version=\"1.6\" name=\"farm\"><Scene/></u3M>\n");
    EXPECT_TRUE(xmllintAccepts(path));
    for (bool verbose : {false, true}) {
        test::LogCapture log;
        StreamQueue queue;
        U3MLoad loader;
        ASSERT_TRUE(loader.load(path.c_str(), &queue, verbose, false, false));
        EXPECT_TRUE(log.errors.empty());
        if (verbose) {
            ASSERT_EQ(log.infos.size(), 1u);
            // The time differs from run to run, so the pattern fixes just the end of the path, the
            // two decimals and the closing newline.
            EXPECT_TRUE(std::regex_match(log.infos[0], std::regex(".*scene\\.u3m \\([0-9]+\\.[0-9]{2} ms\\)\n")))
                << log.infos[0];
        } else {
            EXPECT_TRUE(log.infos.empty());
        }
        // The base directory keeps its trailing slash, so a relative file name can be appended
        // directly.
        EXPECT_EQ(loader.getBaseDirectory(), dir.path() + "/");
        finish(queue);
        EXPECT_EQ(loader.getStreamingState(), Streamable::StateFinished);
        TransformGroup* root = loader.takeRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->getName(), "farm");
        EXPECT_EQ(root->getNumChildren(), 0u);
        delete root;
    }
}

TEST_F(U3MLoadTest, LoadingAgainMovesTheLoaderToTheNewQueue)
{
    StreamQueue first;
    StreamQueue second;
    U3MLoad loader;
    // Neither file exists and both results are ignored: queue membership and the base directory
    // are set even when the open fails.
    loader.load("no/such/file.u3m", &first, false, false, false);
    EXPECT_EQ(loader.getBaseDirectory(), "no/such/");
    loader.load("plain.u3m", &second, false, false, false);
    // The loader may sit in one queue at a time. If it stayed in the first, two queues would step
    // the same loader.
    EXPECT_FALSE(first.contains(&loader));
    EXPECT_TRUE(second.contains(&loader));
    EXPECT_EQ(loader.getBaseDirectory(), "");
}

TEST_F(U3MLoadTest, OnlyVersionOnePointSixIsAccepted)
{
    // The version is compared as text, not as a number: "1.60" is refused although it equals 1.6,
    // and so is a root without the attribute.
    const struct
    {
        const char* root;
        bool accepted;
    } cases[] = {
        {"<u3M version=\"1.6\">", true},
        {"<u3M version=\"1.60\">", false},
        {"<u3M version=\"1.5\">", false},
        {"<u3M>", false},
    };
    for (const auto& c : cases) {
        const std::string path =
            write("version.u3m", std::string(c.root) + "<Scene><TransformGroup name=\"a\"/></Scene></u3M>\n");
        ASSERT_TRUE(xmllintAccepts(path));
        test::LogCapture log;
        StreamQueue queue;
        U3MLoad loader;
        EXPECT_EQ(loader.load(path.c_str(), &queue, false, false, false), c.accepted) << c.root;
        if (c.accepted)
            EXPECT_TRUE(log.errors.empty()) << c.root;
        else
            EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Incorrect U3M version in file '" + path +
                                                           "'. Version 1.6 required.\n"})
                << c.root;
        finish(queue);
        EXPECT_EQ(loader.getRoot() != nullptr, c.accepted);
        // After a refused version there is no root, and deleting null does nothing.
        delete loader.takeRoot();
    }
}

TEST_F(U3MLoadTest, BrokenXMLReportsExpatsOwnLineAndText)
{
    const std::string cases[] = {
        "<u3M version=\"1.6\">\n<Scene>\n<TransformGroup name=\"a\">\n</Scene>\n</u3M>\n",
        "<u3M version=\"1.6\">\n\n<Files><File fileId=\"1\" filename=\"a&b\"/></Files></u3M>\n",
        "<u3M version=\"1.6\">\n",
    };
    for (const std::string& text : cases) {
        const std::string path = write("broken.u3m", text);
        EXPECT_FALSE(xmllintAccepts(path));
        test::LogCapture log;
        StreamQueue queue;
        U3MLoad loader;
        EXPECT_FALSE(loader.load(path.c_str(), &queue, false, false, false));
        ASSERT_EQ(log.errors.size(), 1u);
        // The expected line and wording come from expat itself, so the check does not depend on
        // how the installed expat phrases its errors.
        EXPECT_EQ(log.errors[0], "Error: Parse error in '" + path + "' " + expatError(text));
        finish(queue);
        EXPECT_EQ(loader.getStreamingState(), U3MLoad::StateFailed);
        EXPECT_EQ(loader.getRoot(), nullptr);
    }
}

TEST_F(U3MLoadTest, AnotherRootElementIsSkippedAndTheParseSucceedsWithoutRoot)
{
    // The version is right but the root is not a u3M element, so the Scene inside it is never
    // entered. A true return from load therefore does not promise a root; callers have to check
    // getRoot as well.
    const std::string path = write("other.u3m", "<scene version=\"1.6\"><Scene><TransformGroup name=\"a\"/></Scene></scene>");
    ASSERT_TRUE(xmllintAccepts(path));
    test::LogCapture log;
    StreamQueue queue;
    U3MLoad loader;
    EXPECT_TRUE(loader.load(path.c_str(), &queue, false, false, false));
    EXPECT_TRUE(log.errors.empty());
    finish(queue);
    EXPECT_EQ(loader.getStreamingState(), Streamable::StateFinished);
    EXPECT_EQ(loader.getRoot(), nullptr);
}

TEST_F(U3MLoadTest, ElementsOutsideTheirParentsListAreSkippedWithTheirSubtree)
{
    // Three elements are out of place: Unknown inside Scene, Scene inside a TransformGroup, and a
    // TransformGroup directly below the root. Skipping has to end exactly at the matching end tag,
    // otherwise "kept" and "inner", which follow skipped elements, would be lost too.
    const std::string path = write("skip.u3m", u3m("<Scene><Unknown><TransformGroup name=\"lost\"/></Unknown>"
                                                   "<TransformGroup name=\"kept\"><Scene/>"
                                                   "<TransformGroup name=\"inner\"/></TransformGroup></Scene>"
                                                   "<TransformGroup name=\"outside\"/>"));
    ASSERT_TRUE(xmllintAccepts(path));
    bool external = false;
    std::unique_ptr<TransformGroup> root(U3MLoad::loadBlocking(path.c_str(), false, false, false, external, false));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 1u);
    TransformGroup* kept = child(root.get(), 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->getName(), "kept");
    ASSERT_EQ(kept->getNumChildren(), 1u);
    EXPECT_STREQ(child(kept, 0)->getName(), "inner");
}

TEST_F(U3MLoadTest, TriplesWithFewerNumbersKeepTheirDefaults)
{
    const std::string path = write("triples.u3m", u3m("<Scene>"
                                                      "<TransformGroup name=\"a\" translation=\"1 2\" scale=\"3\"/>"
                                                      "<TransformGroup name=\"b\" translation=\"  4   5  6 7\" "
                                                      "scale=\"\" rotation=\"x\"/></Scene>"));
    bool external = false;
    std::unique_ptr<TransformGroup> root(U3MLoad::loadBlocking(path.c_str(), false, false, false, external, false));
    ASSERT_NE(root, nullptr);
    TransformGroup* a = child(root.get(), 0);
    TransformGroup* b = child(root.get(), 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Numbers fill x, y and z in order, and what is missing keeps its default: 0 for a
    // translation, 1 for a scale. So scale "3" gives (3, 1, 1) and is not a uniform scale.
    EXPECT_EQ(a->getTranslation(), Vector3(1.0f, 2.0f, 0.0f));
    EXPECT_EQ(a->getScale(), Vector3(3.0f, 1.0f, 1.0f));
    // Extra spaces between numbers are passed over and a fourth number is ignored. An empty or
    // non-numeric triple leaves all three defaults.
    EXPECT_EQ(b->getTranslation(), Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(b->getScale(), Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(b->getRotation(), Vector3(0.0f, 0.0f, 0.0f));
}

TEST_F(U3MLoadTest, AFileOverTheReadChunkLoadsWithAnElementAcrossTheBoundary)
{
    // File entries up to past the chunk size; one of them straddles its end.
    std::string text = "<u3M version=\"1.6\"><Files>\n";
    uint32_t count = 0;
    bool straddled = false;
    while (text.size() < U3MLoad::ReadChunkSize + 65536) {
        ++count;
        const std::string entry = "<File fileId=\"" + std::to_string(count) + "\" filename=\"textures/file" +
                                  std::to_string(count) + std::string(40, 'x') + ".dds\"/>\n";
        // True once an entry starts before the chunk size and ends after it. If an entry ended
        // exactly on the boundary the flag would stay false, and the assertion below would stop
        // the test instead of letting it pass without the case it is for.
        straddled = straddled ||
                    (text.size() < U3MLoad::ReadChunkSize && text.size() + entry.size() > U3MLoad::ReadChunkSize);
        text += entry;
    }
    text += "</Files><Scene><TransformGroup name=\"last\"/></Scene></u3M>\n";
    ASSERT_TRUE(straddled);
    const std::string path = write("large.u3m", text);
    ASSERT_TRUE(xmllintAccepts(path));

    test::LogCapture log;
    StreamQueue queue;
    U3MLoad loader;
    ASSERT_TRUE(loader.load(path.c_str(), &queue, false, false, false));
    EXPECT_TRUE(log.errors.empty());
    // The file table is complete as soon as load returns, before the queue has run. Checking each
    // id also finds an entry that was lost, doubled or cut at the chunk boundary.
    for (uint32_t id = 1; id <= count; ++id) {
        const char* file = loader.findFilePath(id);
        ASSERT_NE(file, nullptr) << id;
        EXPECT_EQ(std::string(file), dir.path() + "/textures/file" + std::to_string(id) + std::string(40, 'x') + ".dds");
    }
    finish(queue);
    ASSERT_NE(loader.getRoot(), nullptr);
    EXPECT_STREQ(child(loader.getRoot(), 0)->getName(), "last");
    delete loader.takeRoot();
}

// A chain of 200,000 nested transform groups loads in about the time of as many siblings:
// no step walks up the ancestors per insert, and nothing recurses per level (the chain is
// far deeper than the stack could follow). A clone of it is made just as well, and deleting
// the root frees the whole chain.
TEST_F(U3MLoadTest, ADeepChainLoadsInLinearTimeAndWithoutRecursion)
{
    constexpr uint32_t Depth = 200000;
    std::string text = "<u3M version=\"1.6\"><Scene>";
    text.reserve(Depth * 40);
    for (uint32_t i = 0; i < Depth; ++i)
        text += "<TransformGroup name=\"n" + std::to_string(i) + "\">";
    for (uint32_t i = 0; i < Depth; ++i)
        text += "</TransformGroup>";
    text += "</Scene></u3M>\n";
    const std::string path = write("deep.u3m", text);

    test::LogCapture log;
    bool external = false;
    TransformGroup* root = U3MLoad::loadBlocking(path.c_str(), false, false, false, external, false);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.errors.empty());
    uint32_t depth = 0;
    const Node* node = root;
    // Walks down in a loop, since a recursive walk would itself exhaust the stack. It stops at the
    // first node without exactly one child, so a lost level or a stray sibling gives a smaller
    // count. The root is not counted: 200000 levels below it end at "n199999".
    while (node->getNumChildren() == 1) {
        node = node->getChild(0);
        ++depth;
    }
    EXPECT_EQ(depth, Depth);
    EXPECT_STREQ(node->getName(), ("n" + std::to_string(Depth - 1)).c_str());
    EXPECT_TRUE(node->isInSubtreeOf(root));

    // A requester's clone of the chain, as the shared loads hand out, is made the same way.
    std::unique_ptr<TransformGroup> copy = ScenegraphUtil::cloneNode(root, false, 0);
    ASSERT_NE(copy, nullptr);
    uint32_t copyDepth = 0;
    // Leaves node on the deepest node of the clone, whose name is compared below.
    for (node = copy.get(); node->getNumChildren() == 1; node = node->getChild(0))
        ++copyDepth;
    EXPECT_EQ(copyDepth, Depth);
    EXPECT_STREQ(node->getName(), ("n" + std::to_string(Depth - 1)).c_str());
    // The clone outlives its source here, because copy is freed at the end of the scope. It must
    // not point into the tree it was made from.
    delete root;
}

class U3MReferenceTest : public U3MLoadTest
{
protected:
    // The last argument turns on the resolving of references. The caller owns the root that comes
    // back.
    TransformGroup* loadWithReferences(const std::string& path)
    {
        bool external = false;
        return U3MLoad::loadBlocking(path.c_str(), false, false, false, external, true);
    }
};

TEST_F(U3MReferenceTest, ASelfReferenceIsPlacedOnceAndTheCycleLogged)
{
    // The outer load meets "ref" and loads the same file again. That nested load meets "ref" once
    // more, finds the path already being loaded, logs the cycle and places nothing. The result is
    // one extra level: "top" holds a second "top", which has no children.
    const std::string path = write("self.u3m", u3m("<Files><File fileId=\"1\" filename=\"self.u3m\"/></Files>"
                                                   "<Scene><TransformGroup name=\"top\">"
                                                   "<TransformGroup name=\"ref\" referenceId=\"1\" translation=\"1 2 3\"/>"
                                                   "</TransformGroup></Scene>"));
    ASSERT_TRUE(xmllintAccepts(path));
    test::LogCapture log;
    std::unique_ptr<TransformGroup> root(loadWithReferences(path));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(log.errors,
              std::vector<std::string>{"Error: Cyclical reference found '" + path + "' while loading '" + path + "'\n"});
    TransformGroup* top = child(root.get(), 0);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->getNumChildren(), 1u);
    // The placed node takes its name from the referenced file, while the translation comes from
    // the element that refers to it. The file's path is kept on the node.
    TransformGroup* placed = child(top, 0);
    ASSERT_NE(placed, nullptr);
    EXPECT_STREQ(placed->getName(), "top");
    EXPECT_EQ(placed->getReferenceFilename(), path);
    EXPECT_EQ(placed->getTranslation(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(placed->getNumChildren(), 0u);
}

TEST_F(U3MReferenceTest, AFileReferencedTwiceIsParsedOnceAndCloned)
{
    const std::string childPath = write("child.u3m", u3m("<Scene><TransformGroup name=\"house\">"
                                                         "<TransformGroup name=\"door\"/></TransformGroup></Scene>"));
    // The parent goes on after the reference within the same read chunk: the nested load
    // must not read into the buffer the parent's parse still works from.
    std::string tail;
    // Gives ids 10 to 2009 for the names after0 to after1999, which is why id 2009 is looked up
    // below and should give after1999.
    for (int i = 0; i < 2000; ++i)
        tail += "<File fileId=\"" + std::to_string(i + 10) + "\" filename=\"after" + std::to_string(i) + ".dds\"/>";
    const std::string path = write("parent.u3m", u3m("<Files><File fileId=\"1\" filename=\"child.u3m\"/></Files>"
                                                     "<Scene><TransformGroup name=\"a\" referenceId=\"1\"/>"
                                                     "<TransformGroup name=\"b\" referenceId=\"1\" visibility=\"false\"/>"
                                                     "<TransformGroup name=\"after\"/></Scene><Files>" +
                                                     tail + "</Files>"));
    ASSERT_TRUE(xmllintAccepts(path));
    ASSERT_TRUE(xmllintAccepts(childPath));
    test::LogCapture log;
    StreamQueue queue;
    // Filled by the loader and keyed by the full path of the referenced file. It is declared
    // before the loader, so it outlives it.
    U3MLoad::ReferenceCache cache;
    U3MLoad loader;
    loader.setResolveReferences(true, &cache);
    ASSERT_TRUE(loader.load(path.c_str(), &queue, false, false, false));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_STREQ(loader.findFilePath(2009), (dir.path() + "/after1999.dds").c_str());
    finish(queue);
    std::unique_ptr<TransformGroup> root(loader.takeRoot());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 3u);
    TransformGroup* first = child(root.get(), 0);
    TransformGroup* second = child(root.get(), 1);
    EXPECT_STREQ(first->getName(), "house");
    EXPECT_STREQ(second->getName(), "house");
    EXPECT_NE(first, second);
    EXPECT_EQ(cache.size(), 1u);
    // The first reference places the parsed tree itself and the cache points at it; the second
    // reference gets a clone.
    EXPECT_EQ(cache[childPath].root, first);
    EXPECT_NE(first->getState() & ScenegraphNode::Visible, 0u);
    // The visibility belongs to the reference, not to the file: hiding "b" must change the clone
    // alone and leave the first house visible.
    EXPECT_EQ(second->getState() & ScenegraphNode::Visible, 0u);
    ASSERT_EQ(second->getNumChildren(), 1u);
    EXPECT_STREQ(child(second, 0)->getName(), "door");
    EXPECT_STREQ(child(root.get(), 2)->getName(), "after");
}

TEST_F(U3MReferenceTest, AMissingReferenceIsLoggedOnceAndPlacesNothing)
{
    const std::string path = write("parent.u3m", u3m("<Files><File fileId=\"1\" filename=\"gone.u3m\"/></Files>"
                                                     "<Scene><TransformGroup name=\"a\" referenceId=\"1\"/>"
                                                     "<TransformGroup name=\"b\" referenceId=\"1\"/></Scene>"));
    test::LogCapture log;
    std::unique_ptr<TransformGroup> root(loadWithReferences(path));
    ASSERT_NE(root, nullptr);
    const std::string gone = dir.path() + "/gone.u3m";
    // Two elements refer to the missing file, yet there is one pair of lines: the failure is
    // remembered, so the second reference neither tries again nor logs.
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: u3m  '" + gone + "' could not be found.\n",
                                                    "Error: Could not load u3m reference '" + gone + "'.\n"}));
    // No empty node is left in place of a reference that failed.
    EXPECT_EQ(root->getNumChildren(), 0u);
}

// Runs the queue's later steps against a real Lua system. The script functions append the id they
// are given to the global string calls, so its text shows which callbacks ran and in what order,
// as in "12,10,11,".
class U3MFinishingTest : public U3MLoadTest
{
protected:
    void SetUp() override
    {
        scripts = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
        ASSERT_NE(scripts, nullptr);
        scripts->registerFunction(&sleepTwentyMs, "sleepTwentyMs");
        run("calls = ''\n"
            "function created(id) calls = calls .. id .. ',' end\n"
            "function slow(id) sleepTwentyMs() created(id) end\n");
    }
    void TearDown() override { LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder()); }

    // A failed assertion in here returns from run but not from the test that called it.
    void run(const char* chunk)
    {
        ASSERT_TRUE(scripts->executeString(chunk, static_cast<uint32_t>(std::strlen(chunk)), "test", nullptr, 0));
    }
    std::string calls()
    {
        // The global is read through a small function because callFunction hands back function
        // results. Defining it again on each call changes nothing.
        run("function getCalls() return calls end");
        MethodInvocation invocation;
        invocation.clearTypes();
        scripts->callFunction("getCalls", invocation, 0, 1, nullptr);
        // The text is copied into a std::string before the results are released. A result that is
        // not a string counts as no calls.
        std::string text = invocation.ret[0].m_type == Value::StringType ? invocation.ret[0].s : "";
        LuaScriptSystem::releaseResults(invocation, 1);
        return text;
    }
    // a (b), c, with onCreate callbacks listed c, a, b.
    std::string writeTree(const char* function)
    {
        const std::string f = function;
        // Node b also has a scriptCallback named "other" with the same function. It must not run
        // on creation; if it did, a fourth id would appear.
        return write("tree.u3m",
                     u3m("<Scene><TransformGroup name=\"a\" nodeId=\"1\"><TransformGroup name=\"b\" nodeId=\"2\"/>"
                         "</TransformGroup><TransformGroup name=\"c\" nodeId=\"3\"/></Scene><UserAttributes>"
                         "<UserAttribute nodeId=\"3\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"" +
                         f + "\"/></UserAttribute><UserAttribute nodeId=\"1\"><Attribute name=\"onCreate\" "
                             "type=\"scriptCallback\" value=\"" +
                         f + "\"/></UserAttribute><UserAttribute nodeId=\"2\"><Attribute name=\"onCreate\" "
                             "type=\"scriptCallback\" value=\"" +
                         f + "\"/><Attribute name=\"other\" type=\"scriptCallback\" value=\"" + f +
                         "\"/></UserAttribute></UserAttributes>"));
    }

    // Has the signature Lua expects of a C function; the 0 is the number of results it returns to
    // the script.
    static int sleepTwentyMs(lua_State*)
    {
        Thread::sleepMicroseconds(20000);
        return 0;
    }

    LuaScriptSystem* scripts = nullptr;
};

TEST_F(U3MFinishingTest, OnCreateRunsInFileOrderAfterTheTreesPhysicsOnlyWhenAsked)
{
    const std::string path = writeTree("created");
    ASSERT_TRUE(xmllintAccepts(path));
    Bt2ScenegraphPhysicsContext* physics = PhysicsManager::getInstance().getContext();
    for (bool callOnCreate : {false, true}) {
        StreamQueue queue;
        U3MLoad loader;
        // Physics is on in both rounds and only the creation callbacks differ, so the first round
        // shows that the script attributes alone do not start them.
        ASSERT_TRUE(loader.load(path.c_str(), &queue, false, true, callOnCreate));
        queue.markEnd();
        queue.setClosed(true);
        bool didWork = false;
        std::function<bool()> allAdded;
        // Step by step: no callback has run while a node still waits for its physics.
        while (queue.processNext(nullptr, nullptr, scripts, didWork)) {
            TransformGroup* root = loader.getRoot();
            TransformGroup* a = child(root, 0);
            const bool added = physics->isAdded(root) && physics->isAdded(a) && physics->isAdded(child(a, 0)) &&
                               physics->isAdded(child(root, 1));
            // Reads as an implication: once any callback has run, the root and the three nodes
            // below it must all be in physics.
            EXPECT_TRUE(calls().empty() || added);
        }
        std::unique_ptr<TransformGroup> root(loader.takeRoot());
        ASSERT_NE(root, nullptr);
        TransformGroup* a = child(root.get(), 0);
        TransformGroup* b = child(a, 0);
        TransformGroup* c = child(root.get(), 1);
        EXPECT_TRUE(physics->isAdded(b));
        // The order c, a, b is that of the UserAttribute entries; the order in the tree would be
        // a, b, c. The callbacks receive the nodes' runtime ids from getId, not the nodeId numbers
        // in the file.
        const std::string expected = std::to_string(c->getId()) + "," + std::to_string(a->getId()) + "," +
                                     std::to_string(b->getId()) + ",";
        EXPECT_EQ(calls(), callOnCreate ? expected : "");
        // Both rounds share one Lua system, so the record is emptied before the next one.
        run("calls = ''");
        // The physics context comes from the PhysicsManager singleton and outlives these nodes,
        // which are deleted at the end of the round. It has to drop them first.
        for (TransformGroup* node : {root.get(), a, b, c})
            physics->forgetNode(node);
    }
}

TEST_F(U3MFinishingTest, ACallbackStepYieldsAfterThirtyMilliseconds)
{
    const std::string path = writeTree("slow");
    StreamQueue queue;
    U3MLoad loader;
    ASSERT_TRUE(loader.load(path.c_str(), &queue, false, false, true));
    queue.markEnd();
    bool didWork = false;
    // Release, then the start of physics, then callbacks until 30 ms have passed.
    for (int step = 0; step < 3; ++step)
        queue.processNext(nullptr, nullptr, scripts, didWork);
    // Time is checked between callbacks: after the first about 20 ms have passed and the step goes
    // on, after the second about 40 ms and it yields. One callback is still due, so the loader is
    // not finished.
    EXPECT_EQ(loader.getStreamingState(), Streamable::StateInProgress);
    const std::string first = calls();
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), 2); // 20 ms each: the second passes 30 ms
    // The next step carries on with the third callback. Three ids in total show that none was
    // skipped or run twice.
    queue.processNext(nullptr, nullptr, scripts, didWork);
    EXPECT_EQ(loader.getStreamingState(), Streamable::StateFinished);
    const std::string all = calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), ','), 3);
    delete loader.takeRoot();
}

namespace
{
// An element handler installed from outside the scene graph, with per-load state that counts
// what it saw and when the loader finished it.
struct HookRecord
{
    std::vector<std::string> events;
};
// Global because the extension writes its last event from its destructor, when the loader that
// owned it is going away.
HookRecord g_hookRecord;
// Its address is the key under which the extension is stored; the value is never read.
const int g_hookKey = 0;

// State of one load, owned by the loader it was added to. The loader calls finish once while it
// still has the root, and destroys the extension later.
class CountingExtension : public U3MLoadExtension
{
public:
    ~CountingExtension() override { g_hookRecord.events.push_back("destroyed"); }
    void finish(U3MLoad& loader) override
    {
        g_hookRecord.events.push_back("finish " + std::to_string(starts) + " " +
                                      (loader.getRoot() != nullptr ? "with root" : "without root"));
    }
    int starts = 0;
};

void hookStart(U3MLoad& loader, const char*, const char** attributes)
{
    // The cast is sound because nothing else is stored under this key. The first hooked element of
    // a load finds nothing and adds the extension; later ones share it, so two elements give
    // "finish 2".
    auto* extension = static_cast<CountingExtension*>(loader.findExtension(&g_hookKey));
    if (extension == nullptr)
        extension = static_cast<CountingExtension*>(
            &loader.addExtension(&g_hookKey, std::make_unique<CountingExtension>()));
    ++extension->starts;
    auto* node = new TransformGroup("hooked");
    // Reads the translation and other common attributes but leaves the name alone: the test's
    // element has name "a" and its node is still called "hooked".
    U3MElementHandlers::readCommonAttributes(loader, *node, attributes, true);
    // From here on the node is part of the loader's tree, and nodes read before the matching end
    // tag become its children.
    U3MElementHandlers::attachNode(loader, node);
    g_hookRecord.events.push_back("start");
}

// Has to call endNode to close the level that attachNode opened. Without it, the second
// AudioSource would land inside the first instead of beside it.
void hookEnd(U3MLoad& loader)
{
    g_hookRecord.events.push_back("end");
    U3MElementHandlers::endNode(loader);
}
} // namespace

TEST_F(U3MLoadTest, InstalledHandlersBuildNodesAndTheirStateFinishesBeforePhysics)
{
    constexpr uint32_t AudioSourceElement = 47;
    // Hooks are not tied to a loader but apply to every load that follows, so they are installed
    // before this one and taken out again further down.
    U3MElementHooks::install(AudioSourceElement, &hookStart, &hookEnd);
    g_hookRecord = {};
    const std::string path =
        write("hooked.u3m", u3m("<Scene><AudioSource name=\"a\" nodeId=\"4\" translation=\"1 2 3\">"
                                "<TransformGroup name=\"inside\"/></AudioSource><AudioSource/></Scene>"));
    {
        StreamQueue queue;
        U3MLoad loader;
        ASSERT_TRUE(loader.load(path.c_str(), &queue, false, false, false));
        // The handlers run during the parse, before the queue has done a step. The nested
        // TransformGroup adds no event, and the element without attributes is handled like the
        // other.
        EXPECT_EQ(g_hookRecord.events, (std::vector<std::string>{"start", "end", "start", "end"}));
        finish(queue);
        TransformGroup* root = loader.takeRoot();
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->getNumChildren(), 2u);
        TransformGroup* hooked = child(root, 0);
        ASSERT_NE(hooked, nullptr);
        EXPECT_STREQ(hooked->getName(), "hooked");
        EXPECT_FLOAT_EQ(hooked->getTranslation().y, 2.0f);
        ASSERT_EQ(hooked->getNumChildren(), 1u);
        EXPECT_STREQ(child(hooked, 0)->getName(), "inside");
        delete root;
    }
    // By now the inner scope has destroyed the loader, so "destroyed" is already recorded. Taking
    // the handlers out keeps them away from the loads of later tests.
    U3MElementHooks::install(AudioSourceElement, nullptr, nullptr);
    EXPECT_EQ(g_hookRecord.events,
              (std::vector<std::string>{"start", "end", "start", "end", "finish 2 with root", "destroyed"}));

    // Uninstalled, the element is known again but builds nothing.
    g_hookRecord = {};
    StreamQueue queue;
    U3MLoad loader;
    ASSERT_TRUE(loader.load(path.c_str(), &queue, false, false, false));
    finish(queue);
    TransformGroup* root = loader.takeRoot();
    ASSERT_NE(root, nullptr);
    // Unlike an unknown element, a known one without handlers does not take its subtree with it:
    // "inside" is still read and hangs directly below the root.
    ASSERT_EQ(root->getNumChildren(), 1u);
    EXPECT_STREQ(child(root, 0)->getName(), "inside");
    delete root;
    EXPECT_TRUE(g_hookRecord.events.empty());
}

// The node table keeps the first node of an id, finds ids of any size, moves ids the map held
// into the array once the array reaches them, and drops what a predicate accepts.
TEST(U3MNodeTable, FirstNodesOfDenseAndSparseIdsAreKeptFoundAndDropped)
{
    // Owns the nodes for the whole test, since the table stores plain pointers. The nodes stay at
    // their addresses while the vector grows.
    std::vector<std::unique_ptr<TransformGroup>> nodes;
    const auto make = [&nodes] {
        nodes.push_back(std::make_unique<TransformGroup>("n"));
        return nodes.back().get();
    };
    U3MLoad::NodeTable table;
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.find(0xffffffffu), nullptr);
    TransformGroup* huge = make();
    TransformGroup* far = make();
    TransformGroup* zero = make();
    // The largest 32-bit id, for which id + 1 would wrap around to 0. It can only live in the map,
    // as an array reaching it would be enormous.
    table.insert(0xffffffffu, huge);
    table.insert(200000, far); // past the array's reach while the table is small
    table.insert(0, zero);
    // A second node for an id that is already taken; the lookup below must still give far.
    table.insert(200000, make());
    std::vector<TransformGroup*> byId(60001, nullptr);
    for (uint32_t id = 1; id <= 60000; id += 1) {
        byId[id] = make();
        table.insert(id, byId[id]);
        table.insert(id, zero); // the first node of an id stays
    }
    EXPECT_EQ(table.find(0xffffffffu), huge);
    EXPECT_EQ(table.find(200000), far);
    EXPECT_EQ(table.find(0), zero);
    // Ids right next to used ones, just past the dense run and just below 200000, must not be
    // found.
    EXPECT_EQ(table.find(60001), nullptr);
    EXPECT_EQ(table.find(199999), nullptr);
    for (uint32_t id = 1; id <= 60000; ++id)
        ASSERT_EQ(table.find(id), byId[id]) << id;

    // Drops one node from the dense run and two from far outside it, so both kinds of storage are
    // covered. The predicate picks entries by node address, and the nodes themselves stay alive.
    table.eraseNodes([&](const Node* node) { return node == far || node == byId[7] || node == huge; });
    EXPECT_EQ(table.find(200000), nullptr);
    EXPECT_EQ(table.find(7), nullptr);
    EXPECT_EQ(table.find(0xffffffffu), nullptr);
    EXPECT_EQ(table.find(8), byId[8]);
    table.insert(7, far); // an id that lost its node takes a new one
    EXPECT_EQ(table.find(7), far);
    // Afterwards neither a dense id nor id 0 may be found.
    table.clear();
    EXPECT_EQ(table.find(8), nullptr);
    EXPECT_EQ(table.find(0), nullptr);
}

// Nodes loaded without physics settings beside a body and a joint: added to physics with the
// tree, cloned, taken out again and deleted; user attributes find nodes by any id, the first
// node of an id winning.
TEST_F(U3MLoadTest, NodesWithoutPhysicsDataAreAddedClonedRemovedAndDeleted)
{
    // The ids differ widely on purpose: 2000000000 and 70000 are far from the small ones, and b
    // and c share id 2 with b coming first.
    const std::string path =
        write("plain.u3m", u3m("<Scene><TransformGroup name=\"a\" nodeId=\"2000000000\">"
                               "<TransformGroup name=\"b\" nodeId=\"2\" dynamic=\"true\"/>"
                               "<TransformGroup name=\"c\" nodeId=\"2\" joint=\"true\"/>"
                               "<TransformGroup name=\"d\" nodeId=\"70000\"/></TransformGroup></Scene>"
                               "<UserAttributes><UserAttribute nodeId=\"2000000000\"><Attribute name=\"w\" "
                               "type=\"integer\" value=\"1\"/></UserAttribute><UserAttribute nodeId=\"2\">"
                               "<Attribute name=\"w\" type=\"integer\" value=\"2\"/></UserAttribute>"
                               "<UserAttribute nodeId=\"70000\"><Attribute name=\"w\" type=\"integer\" value=\"3\"/>"
                               "</UserAttribute></UserAttributes>"));
    ASSERT_TRUE(xmllintAccepts(path));
    Bt2ScenegraphPhysicsContext* physics = PhysicsManager::getInstance().getContext();
    bool external = false;
    std::unique_ptr<TransformGroup> root(U3MLoad::loadBlocking(path.c_str(), true, false, false, external, false));
    ASSERT_NE(root, nullptr);
    TransformGroup* a = child(root.get(), 0);
    ASSERT_NE(a, nullptr);
    TransformGroup* b = child(a, 0);
    TransformGroup* c = child(a, 1);
    TransformGroup* d = child(a, 2);
    ASSERT_NE(d, nullptr);
    // A node without any physics settings, and the root too, still has a physics object and counts
    // as added.
    for (TransformGroup* node : {root.get(), a, b, c, d}) {
        EXPECT_TRUE(physics->isAdded(node)) << node->getName();
        EXPECT_TRUE(node->getPhysicsObject()->hasFlags(PhysicsObject::ADDED)) << node->getName();
    }
    EXPECT_TRUE(b->getPhysicsObject()->isRigidBody());
    EXPECT_TRUE(c->getPhysicsObject()->isJoint());
    // The plain node's object is neither body nor joint, which sets it apart from b and c.
    EXPECT_FALSE(a->getPhysicsObject()->isRigidBody() || a->getPhysicsObject()->isJoint());
    // The numbers match the attribute values in the file: 1 goes to id 2000000000, 2 to the first
    // node with id 2, and 3 to id 70000.
    const struct
    {
        TransformGroup* node;
        int32_t weight;
    } weights[] = {{a, 1}, {b, 2}, {d, 3}};
    for (const auto& w : weights) {
        const UserAttribute* attribute = w.node->getUserAttributes().find("w");
        ASSERT_NE(attribute, nullptr) << w.node->getName();
        EXPECT_EQ(attribute->getInt(), w.weight);
    }
    // The later node with id 2 gets no attribute; it must be neither shared with b nor moved over
    // from it.
    EXPECT_EQ(c->getUserAttributes().find("w"), nullptr);

    physics->removeFromPhysics(root.get(), true);
    for (TransformGroup* node : {root.get(), a, b, c, d}) {
        EXPECT_FALSE(physics->isAdded(node)) << node->getName();
        // Removal clears the state bits but leaves the objects on their nodes, which the clone
        // below needs as its source.
        EXPECT_EQ(node->getPhysicsObject()->getFlags() & PhysicsObject::StateMask, 0u) << node->getName();
    }

    // A clone out of the simulation takes copies of the objects and goes in and out itself.
    std::unique_ptr<TransformGroup> copy = ScenegraphUtil::cloneNode(a, false, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getNumChildren(), 3u);
    // The clone has its own object, so adding or removing it does not touch the original's. The
    // flags start at 0 because the copy was never in the simulation.
    EXPECT_NE(copy->getPhysicsObject(), a->getPhysicsObject());
    EXPECT_EQ(copy->getPhysicsObject()->getFlags(), 0u);
    // What kind of object it is does get copied: the clone of b is a rigid body like b.
    EXPECT_TRUE(child(copy.get(), 0)->getPhysicsObject()->isRigidBody());
    physics->addToPhysics(copy.get());
    EXPECT_TRUE(physics->isAdded(copy.get()));
    EXPECT_TRUE(physics->isAdded(child(copy.get(), 2)));
    physics->removeFromPhysics(copy.get(), false);
    EXPECT_FALSE(physics->isAdded(copy.get()));
    // Both trees have left the simulation by now, so their nodes can be freed without physics
    // still holding them.
    copy.reset();
    root.reset();
}
