/*
 * Runs Lua text against the script functions for translation, rotation, scale and space
 * conversion, and checks both their results and the log lines they leave. A script stores results
 * in Lua globals, which the tests read back as a truth value or as floats. The fixture adds two
 * nodes of its own to the loaded scene and defines the Lua comparison helpers that later checks
 * rely on. A log capture has to exist before the script it observes runs, and is cleared between
 * steps. The last test takes its expected values from glm instead of constants.
 */
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/TransformGroup.h"
#include "engine/entity/EntityManager.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
// The fixture scene, loaded with loadU3MFile: parent at (10, 0, 0) with the child a, the
// dynamic box and the camera; beside it a root r and a plain node that is no transform group.
class TransformScriptTest : public worldtest::WorldSceneTest
{
public:
    void SetUp() override
    {
        worldtest::WorldSceneTest::SetUp();
        parent = static_cast<TransformGroup*>(EntityManager::getInstance().findEntity(id("p")));
        child = static_cast<TransformGroup*>(EntityManager::getInstance().findEntity(id("a")));
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(child, nullptr);
        root = new TransformGroup("root");
        plain = new Node("plain");
        // Expected numbers come first in near3 and near3e because Lua expands a call to its full
        // result list only at the end of an argument list; near3(1, 2, 3, getTranslation(a))
        // works, while the reverse order would pass a single number from the call.
        ASSERT_TRUE(run("r = " + id(root) + " plain = " + id(plain) +
                        "\nfunction near(x, y, e) return math.abs(x - y) <= (e or 1e-5) end"
                        "\nfunction near3(ex, ey, ez, x, y, z) return near3e(1e-5, ex, ey, ez, x, y, z) end"
                        "\nfunction near3e(e, ex, ey, ez, x, y, z)"
                        " return near(x, ex, e) and near(y, ey, e) and near(z, ez, e) end"));
    }

    // GoogleTest runs this even if an ASSERT in SetUp has failed; root and plain may then still be
    // null, and deleting null does nothing. The fixture owns both nodes and deletes them before
    // the base teardown.
    void TearDown() override
    {
        delete root;
        delete plain;
        worldtest::WorldSceneTest::TearDown();
    }

    using worldtest::WorldSceneTest::id;
    // Without the using-declaration above, this overload would hide the base's id, which SetUp
    // calls with a string.
    static std::string id(const Entity* entity) { return std::to_string(entity->getId()); }

    // Three numbers from a Lua expression list.
    glm::vec3 vec(const std::string& expressions)
    {
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions do not compile in a
        // function that returns a value. Fewer than three values leave the rest nil, which number
        // turns into 0.
        EXPECT_TRUE(run("__x, __y, __z = " + expressions));
        return glm::vec3(number("__x"), number("__y"), number("__z"));
    }

    using worldtest::WorldSceneTest::number;
    float number(const char* global)
    {
        // The pushed value has to be popped again, or the Lua stack would grow with each read. A
        // nil comes back as 0, so a misspelt global looks like a zero and not like an error.
        lua_getfield(state(), LUA_GLOBALSINDEX, global);
        const float value = static_cast<float>(lua_tonumber(state(), -1));
        lua_pop(state(), 1);
        return value;
    }

    TransformGroup* parent = nullptr;
    TransformGroup* child = nullptr;
    TransformGroup* root = nullptr;
    Node* plain = nullptr;
};

void expectNear(const glm::vec3& a, const glm::vec3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}
} // namespace

TEST_F(TransformScriptTest, EntryRefusesUnknownIdsAndOtherClasses)
{
    test::LogCapture log;
    // After the assignment n1 to n3 are nil whether the function returned three nils or nothing;
    // select('#', ...) tells the two apart, and 0 means no results.
    ASSERT_TRUE(run("n1, n2, n3 = getTranslation(0) count = select('#', getTranslation(0))"));
    EXPECT_TRUE(isTrue("n1 == nil and n2 == nil and n3 == nil and count == 0"));
    ASSERT_FALSE(log.warnings.empty());
    EXPECT_EQ(log.warnings[0], "Warning (script): Unknown entity id 0 in method 'getTranslation'.\n");
    ASSERT_FALSE(log.infos.empty());
    EXPECT_EQ(log.infos[0].rfind("LUA call stack:\n", 0), 0u) << log.infos[0];
    log.clear();
    ASSERT_TRUE(run("setTranslation(plain, 1, 2, 3)"));
    ASSERT_FALSE(log.warnings.empty());
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'plain' has invalid type in method 'setTranslation'.\n");
}

TEST_F(TransformScriptTest, ValidityChecksReportAndStillUseTheValues)
{
    test::LogCapture log;
    ASSERT_TRUE(run("setTranslation(a, 0/0, 1, 1)"));
    // NaN fails two checks, the NaN test and the finiteness test, and a failed check logs three
    // entries: heading, condition with source position, call stack. That makes 2 x 3 = 6, with the
    // second heading at index 3.
    ASSERT_EQ(log.infos.size(), 6u);
    EXPECT_EQ(log.infos[0], "Validity check failed in TransformGroup_setTranslation:  \n");
    EXPECT_NE(log.infos[1].find(" ("), std::string::npos);
    EXPECT_TRUE(log.infos[1].ends_with("): !MathUtil::isNaN(pArgs->arg[0].f)\n")) << log.infos[1];
    EXPECT_EQ(log.infos[1].rfind("  ", 0), 0u);
    EXPECT_EQ(log.infos[2].rfind("LUA call stack:\n", 0), 0u);
    EXPECT_NE(log.infos[2].find("printCallstack"), std::string::npos) << log.infos[2];
    EXPECT_EQ(log.infos[3], "Validity check failed in TransformGroup_setTranslation:  \n");
    EXPECT_TRUE(log.infos[4].ends_with("): MathUtil::isFinite(pArgs->arg[0].f)\n")) << log.infos[4];
    EXPECT_TRUE(std::isnan(child->getTranslation().x));
    EXPECT_EQ(child->getTranslation().y, 1.0f);

    // An infinity fails the finiteness check alone; the index counts from after the id.
    log.clear();
    // After the id of a, p is arg[0], the 1 is arg[1] and the infinity is arg[2].
    ASSERT_TRUE(run("localToLocal(a, p, 1, 1/0, 1)"));
    ASSERT_EQ(log.infos.size(), 3u);
    EXPECT_EQ(log.infos[0], "Validity check failed in TransformGroup_localToLocal:  \n");
    EXPECT_TRUE(log.infos[1].ends_with("): MathUtil::isFinite(pArgs->arg[2].f)\n")) << log.infos[1];

    log.clear();
    ASSERT_TRUE(run("setTranslation(a, 1, 2, 3) getScale(a)"));
    EXPECT_TRUE(log.infos.empty());
}

TEST_F(TransformScriptTest, TransformEdgeCases)
{
    child->setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    // Statements are wrapped in a function called on the spot, so that each row is one Lua
    // expression. The rows share the scene and run in order, so those that turn p turn it back. In
    // the first row p stands at (10, 0, 0), so that world position is (0, 0, 0) locally; in the
    // distance row the offset (0, 3, 4) gives sqrt(9 + 16) = 5, and 25 squared.
    const test::LuaCase cases[] = {
        {"world translation under a translated parent", "(function() setWorldTranslation(a, 10, 0, 0)"
                                                        " return near3(0, 0, 0, getTranslation(a)) end)()"},
        {"world translation of a root", "(function() setWorldTranslation(r, 10, 0, 0)"
                                        " return near3(10, 0, 0, getTranslation(r)) end)()"},
        {"localToWorld of the origin is the world translation",
         "(function() setTranslation(a, 1, 2, 3) local x, y, z = getWorldTranslation(a)"
         " return near3(x, y, z, localToWorld(a, 0, 0, 0)) and near(x, 11) end)()"},
        {"a scale of 2 doubles directions", "(function() setScale(r, 2, 2, 2)"
                                            " local x, y, z = localDirectionToWorld(r, 1, 0, 0) setScale(r, 1, 1, 1)"
                                            " return near(math.sqrt(x*x + y*y + z*z), 2) end)()"},
        {"towards the own parent the local matrix counts",
         "(function() setTranslation(a, 1, 2, 3) return near3(1, 2, 3, localToLocal(a, p, 0, 0, 0)) end)()"},
        {"a root towards id 0 uses its local matrix",
         "(function() setTranslation(r, 4, 5, 6) return near3(4, 5, 6, localToLocal(r, 0, 0, 0, 0)) end)()"},
        {"worldToLocal undoes localToWorld",
         "(function() setRotation(a, 0.3, 0.2, 0.1) local x, y, z = localToWorld(a, 1, 2, 3)"
         " return near3e(1e-4, 1, 2, 3, worldToLocal(a, x, y, z)) end)()"},
        {"world rotation round trip", "(function() setRotation(p, 0, 0.5, 0) setWorldRotation(a, 0.1, 0.2, 0.3)"
                                      " local ok = near3e(1e-4, 0.1, 0.2, 0.3, getWorldRotation(a))"
                                      " setRotation(p, 0, 0, 0) return ok end)()"},
        {"a zero axis leaves the orientation",
         "(function() setRotation(r, 0.1, 0.2, 0.3) rotateAboutLocalAxis(r, 1, 0, 0, 0)"
         " return near3(0.1, 0.2, 0.3, getRotation(r)) end)()"},
        {"a quarter turn about y", "(function() setRotation(r, 0, 0, 0) rotateAboutLocalAxis(r, math.pi / 2, 0, 1, 0)"
                                   " local ok = near3(1, 0, 0, localDirectionToWorld(r, 0, 0, 1))"
                                   " and near3(0, 0, -1, localDirectionToWorld(r, 1, 0, 0))"
                                   " setRotation(r, 0, 0, 0) return ok end)()"},
        {"setDirection with up along the direction keeps the y axis",
         "(function() setRotation(r, 0, 0, 0) setDirection(r, 0, 0, 1, 0, 0, 1)"
         " return near3(0, 1, 0, localDirectionToWorld(r, 0, 1, 0)) end)()"},
        {"setDirection resets the scale", "(function() setScale(r, 2, 2, 2) setDirection(r, 1, 0, 0, 0, 1, 0)"
                                          " return near3(1, 1, 1, getScale(r))"
                                          " and near3(1, 0, 0, localDirectionToWorld(r, 0, 0, 1)) end)()"},
        {"setQuaternion then getQuaternion",
         "(function() local s = math.sqrt(0.5) setQuaternion(r, 0, s, 0, s) local x, y, z, w = getQuaternion(r)"
         " if w < 0 then x, y, z, w = -x, -y, -z, -w end return near3(0, s, 0, x, y, z) and near(w, s) end)()"},
        {"world quaternion round trip under a turned parent",
         "(function() setRotation(p, 0.4, 0, 0) setWorldQuaternion(a, 0, 0, 0.6, 0.8)"
         " local x, y, z, w = getWorldQuaternion(a) if w < 0 then x, y, z, w = -x, -y, -z, -w end"
         " setRotation(p, 0, 0, 0) return near3e(1e-4, 0, 0, 0.6, x, y, z) and near(w, 0.8, 1e-4) end)()"},
        {"distances", "(function() setTranslation(a, 0, 3, 4) return near(calcDistanceFrom(a, p), 5)"
                      " and near(calcDistanceSquaredFrom(p, a), 25) end)()"},
        {"a zero scale inverts to the identity", "(function() setTranslation(r, 0, 0, 0) setScale(r, 0, 0, 0)"
                                                 " local ok = near3(1, 2, 3, worldToLocal(r, 1, 2, 3))"
                                                 " setScale(r, 1, 1, 1) return ok end)()"},
    };
    test::LogCapture log;
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    // The streamed log.errors[0] is evaluated only if the check fails, so an empty list is not
    // indexed.
    EXPECT_TRUE(log.errors.empty()) << log.errors[0];
}

TEST_F(TransformScriptTest, OtherNodesThatAreNoTransformGroups)
{
    test::LogCapture log;
    // With a target that is no transform group the result is in world coordinates: a lies at (1,
    // 2, 3) under p at (10, 0, 0), which gives (11, 2, 3). The error does not keep the call from
    // returning numbers.
    ASSERT_TRUE(run("setTranslation(a, 1, 2, 3) x, y, z = localToLocal(a, plain, 0, 0, 0)"));
    EXPECT_TRUE(isTrue("near3(11, 2, 3, x, y, z)"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: localToLocal invalid transform group id " + id(plain) + ".\n");
    log.clear();
    ASSERT_TRUE(run("x, y, z = localDirectionToLocal(a, plain, 1, 0, 0) localRotationToLocal(a, plain, 0, 0, 0)"));
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[0], "Error: localDirectionToLocal invalid transform group id " + id(plain) + ".\n");
    EXPECT_EQ(log.errors[1], "Error: localRotationToLocal invalid transform group id " + id(plain) + ".\n");

    log.clear();
    // A bad second id gives nil here instead of a world-space fallback, and a warning where
    // localToLocal logs an error.
    ASSERT_TRUE(run("d = calcDistanceFrom(a, 987654) d2 = calcDistanceSquaredFrom(a, plain)"));
    EXPECT_TRUE(isTrue("d == nil and d2 == nil"));
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_EQ(log.warnings[0], "Warning (script): Unknown entity id 987654 in method 'calcDistanceFrom'.\n");
    EXPECT_EQ(log.warnings[1], "Warning (script): Entity 'plain' has invalid type in method 'calcDistanceSquaredFrom'.\n");
    // Neither prints the call stack.
    EXPECT_TRUE(log.infos.empty());

    // A material is no transform group either: the camera's world position comes back.
    log.clear();
    ASSERT_TRUE(run("m = getMaterial(s1, 0) x, y, z = localToLocal(cam, m, 0, 0, 0)"));
    EXPECT_TRUE(isTrue("near3(0, 0, 10, x, y, z)"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: localToLocal invalid transform group id " + text("m") + ".\n");
}

TEST_F(TransformScriptTest, DirectionAndScaleMessages)
{
    test::LogCapture log;
    // The scale starts at 3 so that the reset shows: setDirection puts it to 1 even when the
    // direction has no length and the check has failed.
    ASSERT_TRUE(run("setScale(r, 3, 3, 3) setDirection(r, 0, 0, 0, 0, 1, 0)"));
    ASSERT_GE(log.infos.size(), 2u);
    EXPECT_EQ(log.infos[0], "Validity check failed in TransformGroup_setDirection: Direction is zero \n");
    EXPECT_TRUE(log.infos[1].ends_with("): dirLen > 0.0001f\n")) << log.infos[1];
    EXPECT_TRUE(isTrue("near3(1, 1, 1, getScale(r))"));
    log.clear();
    ASSERT_TRUE(run("setDirection(r, 0, 0, 1, 0, 0, 0)"));
    ASSERT_GE(log.infos.size(), 2u);
    EXPECT_EQ(log.infos[0], "Validity check failed in TransformGroup_setDirection: Up is zero \n");
    EXPECT_TRUE(log.infos[1].ends_with("): upLen > 0.0001f\n")) << log.infos[1];

    // The fixture's box is a dynamic body: a scale other than 1 is reported and still set.
    log.clear();
    ASSERT_TRUE(run("setScale(box, 1, 1, 1)"));
    EXPECT_TRUE(log.errors.empty());
    ASSERT_TRUE(run("setScale(box, 2, 2, 2)"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: setScale, scale is not allowed for dynamic objects.\n");
    EXPECT_TRUE(isTrue("near3(2, 2, 2, getScale(box))"));
}

// The matrices against glm's column-vector forms: a row-vector product p x L x W is
// W' L' p there, and the Euler rotation Rx Ry Rz is Rz Ry Rx.
TEST_F(TransformScriptTest, MatricesAgreeWithGlm)
{
    const glm::vec3 parentRotation(0.3f, -0.7f, 1.1f), childRotation(-0.2f, 0.5f, 0.9f);
    // The parent's scale differs per axis and both nodes are turned, so the combined matrix
    // contains shear. Code that merely multiplied the scales and chained the rotations would fail
    // here. The numbers must match those handed to glm below.
    ASSERT_TRUE(run("setRotation(p, 0.3, -0.7, 1.1) setScale(p, 2, 1, 0.5) setTranslation(p, 10, 0, 0)"
                    " setRotation(a, -0.2, 0.5, 0.9) setScale(a, 1.5, 1.5, 1.5) setTranslation(a, 1, 2, 3)"));
    auto local = [](const glm::vec3& t, const glm::vec3& euler, const glm::vec3& s) {
        // These glm calls multiply on the right, so the one written last acts on a point first:
        // scale, then the turns about x, y and z, then the translation.
        glm::mat4 m = glm::translate(glm::mat4(1.0f), t);
        m = glm::rotate(m, euler.z, glm::vec3(0, 0, 1));
        m = glm::rotate(m, euler.y, glm::vec3(0, 1, 0));
        m = glm::rotate(m, euler.x, glm::vec3(1, 0, 0));
        return glm::scale(m, s);
    };
    const glm::mat4 world = local(glm::vec3(10, 0, 0), parentRotation, glm::vec3(2, 1, 0.5f)) *
                            local(glm::vec3(1, 2, 3), childRotation, glm::vec3(1.5f));
    const glm::vec3 p(0.5f, -1.0f, 2.0f);
    // The fourth component separates points from directions: 1 lets the translation in, 0 drops
    // it.
    expectNear(vec("localToWorld(a, 0.5, -1, 2)"), glm::vec3(world * glm::vec4(p, 1.0f)), "point");
    expectNear(vec("localDirectionToWorld(a, 0.5, -1, 2)"), glm::vec3(world * glm::vec4(p, 0.0f)), "direction");
    expectNear(vec("worldToLocal(a, 0.5, -1, 2)"), glm::vec3(glm::inverse(world) * glm::vec4(p, 1.0f)), "inverse");

    // A turn about a local axis: the quaternion's rotation is applied before the old frame.
    ASSERT_TRUE(run("setRotation(r, 0.2, 0.4, 0.6) setTranslation(r, 1, 2, 3) rotateAboutLocalAxis(r, 0.8, 1, 2, 2)"));
    // Multiplying the turn on the right applies it in the node's own axes; on the left it would
    // swing the translation round as well. The axis (1, 2, 2) has length 3 and becomes (1/3, 2/3,
    // 2/3), as angleAxis expects a unit axis.
    const glm::mat4 rotated = local(glm::vec3(1, 2, 3), glm::vec3(0.2f, 0.4f, 0.6f), glm::vec3(1.0f)) *
                              glm::mat4_cast(glm::angleAxis(0.8f, glm::normalize(glm::vec3(1, 2, 2))));
    expectNear(vec("localToWorld(r, 0.5, -1, 2)"), glm::vec3(rotated * glm::vec4(p, 1.0f)), "angleAxis");

    // The local quaternion under a turned parent is conj(parent) * world.
    ASSERT_TRUE(run("setScale(p, 1, 1, 1) setWorldQuaternion(a, 0.1, 0.7, -0.1, 0.7)"));
    // The script has just put the parent's scale back to 1, and this matrix leaves it out too,
    // because quat_cast expects a pure rotation.
    const glm::quat parentQ = glm::quat_cast(glm::mat3(local(glm::vec3(0), parentRotation, glm::vec3(1.0f))));
    // glm's constructor takes w first, whereas the script uses the order x, y, z, w. For a unit
    // quaternion the conjugate is the inverse, so the product removes the parent's turn from the
    // world rotation.
    glm::quat expected = glm::conjugate(parentQ) * glm::normalize(glm::quat(0.7f, 0.1f, 0.7f, -0.1f));
    ASSERT_TRUE(run("qx, qy, qz, qw = getQuaternion(a)"));
    glm::quat actual(number("qw"), number("qx"), number("qy"), number("qz"));
    // q and -q describe the same rotation. A negative dot product means the opposite sign came
    // back, so it is flipped before the components are compared one by one.
    if (glm::dot(actual, expected) < 0.0f)
        actual = -actual;
    EXPECT_NEAR(actual.w, expected.w, 1e-4f);
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}
