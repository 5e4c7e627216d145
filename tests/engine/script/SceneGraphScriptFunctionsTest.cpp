/*
 * Drives the script functions for the node tree, visibility, user attributes and cloning through
 * Lua chunks run on one loaded scene. Most checks are pairs of a label and a Lua expression,
 * evaluated in order on the same state, so a case sees the tree and the attributes that earlier
 * ones left. Refusals are judged twice: by the tree, which must be unchanged, and by the captured
 * log, where the level of a message matters as much as its text.
 */
#include "engine/entity/EntityManager.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The fixture scene, loaded with loadU3MFile: "parent" under the scene root with the
// children a, wheel and Wheel, and a grandchild wheel under a. The scene root is the
// renderer's; o is a group outside it and plain a node that is no transform group.
class SceneGraphScriptTest : public worldtest::WorldSceneTest
{
public:
    void SetUp() override
    {
        worldtest::WorldSceneTest::SetUp();
        // Made in C++ and known to Lua only by its id, which the chunk below stores in a global of
        // the same name.
        plain = new Node("plain");
        // Effective visibility counts from the scene root down.
        ASSERT_TRUE(run("setRootNode(scene) o = createTransformGroup('other') plain = " +
                        std::to_string(plain->getId())));
    }

    void TearDown() override
    {
        // A test may have deleted o or linked it under another node. Only an o that still exists
        // and has no parent is deleted here; the existence check comes first so that getParent is
        // not asked about a dead id.
        run("if entityExists(o) and getParent(o) == 0 then delete(o) end");
        delete plain;
        worldtest::WorldSceneTest::TearDown();
    }

    // Owned by the fixture: made in SetUp and deleted in TearDown, before the base class cleans
    // up.
    Node* plain = nullptr;
};
} // namespace

TEST_F(SceneGraphScriptTest, HierarchyEdgeCases)
{
    // The order of the cases matters. p has three children, and o is linked under it again and
    // again; each link first takes o out of its old place, so appending gives index 3 every time
    // and not 4, 5 and so on. At index 0 it pushes a to 1. Moving o under a brings p back to
    // three, and the unlink after that is what the later case about being outside the scene relies
    // on.
    const test::LuaCase cases[] = {
        {"children in order", "getNumOfChildren(p) == 3 and getChildAt(p, 0) == a and getChildAt(p, 2) == Wheel"},
        {"parents", "getParent(a) == p and getParent(p) == scene and getParent(scene) == 0 and getParent(g) == a"},
        {"getChild is exact and one level deep", "getChild(p, 'wheel') == wheel and getChild(p, 'Wheel') == Wheel"
                                                 " and getChild(p, 'WHEEL') == 0 and getChild(a, 'wheel') == g"},
        {"the index of a root is -1", "getChildIndex(scene) == -1 and getChildIndex(p) == 0"
                                      " and getChildIndex(Wheel) == 2"},
        {"index 0 puts the child first",
         "(function() link(p, o, 0) return getChildAt(p, 0) == o and getChildIndex(a) == 1 end)()"},
        {"index 99 appends", "(function() link(p, o, 99) return getChildAt(p, 3) == o end)()"},
        {"no index appends", "(function() link(p, o) return getChildIndex(o) == 3 end)()"},
        {"a fraction is dropped", "(function() link(p, o, 1.9) return getChildIndex(o) == 1 end)()"},
        {"NaN is index 0", "(function() link(p, o, 0/0) return getChildIndex(o) == 0 end)()"},
        {"a huge index appends", "(function() link(p, o, 1e30) return getChildIndex(o) == 3 end)()"},
        {"a table index appends", "(function() link(p, o, {}) return getChildIndex(o) == 3 end)()"},
        {"moving drops the old parent's count",
         "(function() link(a, o) return getNumOfChildren(p) == 3 and getParent(o) == a end)()"},
        {"unlink takes it out", "(function() unlink(o) unlink(o) return getParent(o) == 0"
                                " and getNumOfChildren(a) == 1 end)()"},
        {"createTransformGroup", "(function() local t = createTransformGroup('made')"
                                 " local ok = getName(t) == 'made' and getParent(t) == 0"
                                 " and select(3, getScale(t)) == 1 delete(t) return ok end)()"},
        {"visibility", "(function() setVisibility(p, false) local ok = getVisibility(p) == false"
                       " and getVisibility(a) == true and getEffectiveVisibility(a) == false"
                       " setVisibility(p, true) return ok and getEffectiveVisibility(g) end)()"},
        {"outside the scene nothing is effectively visible",
         "getVisibility(o) == true and getEffectiveVisibility(o) == false"},
        {"cull override", "(function() setCullOverride(a, true) local on = getCullOverride(a)"
                          " setCullOverride(a, false) return on == true and getCullOverride(a) == false end)()"},
    };
    test::LogCapture log;
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    EXPECT_TRUE(log.warnings.empty()) << log.warnings.front();
}

TEST_F(SceneGraphScriptTest, RefusalsAndTheirMessages)
{
    test::LogCapture log;
    // A node under itself: nothing, silently.
    ASSERT_TRUE(run("link(p, p)"));
    EXPECT_TRUE(isTrue("getParent(p) == scene"));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(log.warnings.empty());
    // A node under its own subtree is refused by the scene graph.
    ASSERT_TRUE(run("link(g, p)"));
    // g lies two levels below p, so the link would close the loop p, a, g, p. Both ends must keep
    // their old parents.
    EXPECT_TRUE(isTrue("getParent(p) == scene and getParent(g) == a"));
    EXPECT_FALSE(log.errors.empty());

    log.clear();
    // A refused call does not stop the chunk, so both links run and leave one warning each. The
    // first id belongs to no entity; the XML file is an entity, but of a class that cannot be
    // linked.
    ASSERT_TRUE(run("link(p, 987654) link(p, createXMLFile('doc', '', 'r'))"));
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_EQ(log.warnings[0], "Warning (script): Unknown entity id 987654 in method 'link'.\n");
    EXPECT_EQ(log.warnings[1], "Warning (script): Entity 'doc' has invalid type in method 'link'.\n");
    // A refused child leaves its warning alone, whereas the getChildAt error below brings the Lua
    // call stack at info level.
    EXPECT_TRUE(log.infos.empty());

    // With three children the valid indices are 0 to 2, so these are the nearest values outside at
    // either end.
    for (const char* index : {"-1", "3"}) {
        log.clear();
        ASSERT_TRUE(run(std::string("c = getChildAt(p, ") + index + ")"));
        EXPECT_TRUE(isTrue("c == 0")) << index;
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "Error: getChildAt index out of range.\n");
        ASSERT_FALSE(log.infos.empty());
        EXPECT_EQ(log.infos[0].rfind("LUA call stack:\n", 0), 0u);
    }

    log.clear();
    // An argument of the wrong kind still yields one result: n counts it for a table, and t shows
    // for a boolean that it is 0 and not nil.
    ASSERT_TRUE(run("n = select('#', createTransformGroup({})) t = createTransformGroup(true)"));
    EXPECT_TRUE(isTrue("n == 1 and t == 0"));
    ASSERT_FALSE(log.infos.empty());
    // Despite its wording, the message about a wrong kind is logged at info level, so it is looked
    // for in infos and not in warnings.
    EXPECT_EQ(log.infos[0].rfind("Warning (script): 'createTransformGroup': Argument 1 has wrong type.", 0), 0u)
        << log.infos[0];

    log.clear();
    // plain passes the id lookup, so the class check alone stops this call.
    ASSERT_TRUE(run("setVisibility(plain, false)"));
    ASSERT_FALSE(log.warnings.empty());
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'plain' has invalid type in method 'setVisibility'.\n");
}

TEST_F(SceneGraphScriptTest, UserAttributesKeepTheirKinds)
{
    // The cases share the attributes of a. Integer cuts towards zero: 2.9 gives 2 and -2.9 gives
    // -2, where rounding down would give -3; 1e30 is held at the largest 32-bit value. The last
    // case needs f to be still 2.5 from the Float case: a value must be accepted before the old
    // attribute is replaced, or setting f as a String with 5 would already have lost it. m gets no
    // value at all and so must not come into being.
    const test::LuaCase cases[] = {
        {"a missing name is nil", "getUserAttribute(a, 'none') == nil"},
        {"Float", "(function() setUserAttribute(a, 'f', 'Float', 2.5) return getUserAttribute(a, 'f') == 2.5 end)()"},
        {"Integer drops the fraction",
         "(function() setUserAttribute(a, 'i', 'Integer', 2.9) setUserAttribute(a, 'n', 'Integer', -2.9)"
         " return getUserAttribute(a, 'i') == 2 and getUserAttribute(a, 'n') == -2 end)()"},
        {"Integer saturates and NaN is 0",
         "(function() setUserAttribute(a, 'big', 'Integer', 1e30) setUserAttribute(a, 'nan', 'Integer', 0/0)"
         " return getUserAttribute(a, 'big') == 2147483647 and getUserAttribute(a, 'nan') == 0 end)()"},
        {"String and Boolean", "(function() setUserAttribute(a, 's', 'String', 'text')"
                               " setUserAttribute(a, 'b', 'Boolean', true)"
                               " return getUserAttribute(a, 's') == 'text' and getUserAttribute(a, 'b') == true end)()"},
        {"a new type replaces the old", "(function() setUserAttribute(a, 's', 'Integer', 7)"
                                        " return getUserAttribute(a, 's') == 7 end)()"},
        {"an unknown type name does nothing", "(function() setUserAttribute(a, 'u', 'Vector', 1)"
                                              " return getUserAttribute(a, 'u') == nil end)()"},
        {"a value of another kind is ignored",
         "(function() setUserAttribute(a, 'f', 'String', 5) setUserAttribute(a, 'f', 'Boolean', 'yes')"
         " setUserAttribute(a, 'f', 'Integer', 'x') setUserAttribute(a, 'f', 'Float', {})"
         " setUserAttribute(a, 'm', 'Float') return getUserAttribute(a, 'f') == 2.5"
         " and getUserAttribute(a, 'm') == nil end)()"},
    };
    test::LogCapture log;
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}

TEST_F(SceneGraphScriptTest, ClonesLinkAndCallOnCreateWhenAsked)
{
    auto* a = static_cast<TransformGroup*>(EntityManager::getInstance().findEntity(id("a")));
    ASSERT_NE(a, nullptr);
    // The callback attribute is set from C++ and holds just the name of a Lua function, which the
    // next chunk defines before any clone is made.
    a->getUserAttributes().getOrCreate("onCreate", UserAttribute::ScriptCallback)->setScriptCallback("made");
    ASSERT_TRUE(run("created = {} function made(id) created[#created + 1] = id end"));
    // Without the second flag the clone stays a root, and onCreate does not run although a carries
    // it.
    ASSERT_TRUE(run("c1 = clone(a, false)"));
    EXPECT_TRUE(isTrue("c1 ~= 0 and c1 ~= a and getParent(c1) == 0 and #created == 0"
                       " and getName(c1) == 'a' and getChild(c1, 'wheel') ~= 0"));
    ASSERT_TRUE(run("c2 = clone(a, true, true, false)"));
    // The clone lands behind p's three children, at index 3, and the callback gets the id of the
    // clone, not that of a.
    EXPECT_TRUE(isTrue("getParent(c2) == p and getChildIndex(c2) == 3 and #created == 1 and created[1] == c2"));
    // A table for an optional flag is released and counts as not true; a root links nowhere.
    ASSERT_TRUE(run("c3 = clone(scene, true, {}, {})"));
    EXPECT_TRUE(isTrue("c3 ~= 0 and getParent(c3) == 0 and #created == 1"));
    // c2 hangs under p and stays with the scene; c1 and c3 have no parent, so they are deleted by
    // hand.
    ASSERT_TRUE(run("delete(c1) delete(c3)"));
}
