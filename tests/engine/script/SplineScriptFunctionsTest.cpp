/*
 * Checks the Lua spline functions against a cubic spline, a linear spline and a shape with no
 * spline. Expected values are computed by calling the spline directly in C++, then written into
 * Lua expressions that compare them with what the script functions return. Both spline shapes
 * stand at x = 100, so a value from the spline's local space needs 100 added to x before it
 * matches a world-space result from a script.
 */
#include "base/math/CubicSpline.h"
#include "base/math/LinearSpline.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/SplineGeometry.h"
#include "engine/entity/EntityManager.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
std::unique_ptr<Spline> makeSpline(bool cubic)
{
    std::unique_ptr<Spline> spline;
    if (cubic)
        spline = std::make_unique<CubicSpline>(false);
    else
        spline = std::make_unique<LinearSpline>(false);
    const Vector3 cvs[4] = {{0, 0, 0}, {10, 0, 0}, {10, 2, 10}, {0, 0, 10}};
    spline->setCVs(4, cvs);
    // Called after the control vertices are set and before the spline is handed out, so users get
    // it already updated for these points.
    spline->update();
    return spline;
}

// The fixture's cubic spline at (100, 0, 0), loaded with loadU3MFile, a linear one made
// here at the same place, and a shape without a spline.
class SplineScriptTest : public worldtest::WorldSceneTest
{
public:
    void SetUp() override
    {
        worldtest::WorldSceneTest::SetUp();
        cubic = static_cast<BxShape*>(EntityManager::getInstance().findEntity(id("spline")));
        ASSERT_NE(cubic, nullptr);
        // The spline helper below casts without checking, so the geometry type is proved once
        // here.
        ASSERT_NE(dynamic_cast<SplineGeometry*>(cubic->getGeometry()), nullptr);
        linear = new BxShape("line", new SplineGeometry("line", makeSpline(false), nullptr));
        plain = new BxShape("box", nullptr);
        linear->setTranslation(Vector3(100.0f, 0.0f, 0.0f));
        // The helper near3 takes the expected values first because Lua expands a call to all its
        // results only in last place, which lets a spline call be passed directly. Its nil test
        // comes before the arithmetic, which would raise an error on nil.
        ASSERT_TRUE(run("s = spline l = " + id(linear) + " box = " + id(plain) +
                        " function near(x, y, e) return math.abs(x - y) <= (e or 1e-4) end"
                        " function near3(ex, ey, ez, x, y, z) return x ~= nil and near(x, ex) and near(y, ey)"
                        " and near(z, ez) end"));
    }

    void TearDown() override
    {
        // The two shapes made in SetUp are deleted before the base fixture is torn down; the cubic
        // one was only looked up, so it is not deleted here. If SetUp stopped early, these
        // pointers are still null and the deletes do nothing.
        delete linear;
        delete plain;
        worldtest::WorldSceneTest::TearDown();
    }

    using worldtest::WorldSceneTest::id;
    static std::string id(const Entity* entity) { return std::to_string(entity->getId()); }

    // Needs a shape whose geometry is a SplineGeometry. The plain shape has null geometry and must
    // not be passed.
    Spline* spline(BxShape* shape) { return static_cast<SplineGeometry*>(shape->getGeometry())->getSpline(); }

    BxShape* cubic = nullptr;
    BxShape* linear = nullptr;
    BxShape* plain = nullptr;
};
} // namespace

TEST_F(SplineScriptTest, SplineEdgeCases)
{
    Vector3 at, tangent;
    // The direct call answers in local space, so only x is shifted by 100. The text form keeps six
    // decimals, well inside the 1e-4 that near allows by default.
    spline(cubic)->getPosition(0.3f, at, tangent);
    ASSERT_TRUE(run("AX, AY, AZ = " + std::to_string(at.x + 100.0f) + ", " + std::to_string(at.y) + ", " +
                    std::to_string(at.z) + " LEN = " + std::to_string(spline(cubic)->getLength())));
    // Each row is a Lua expression that must be true. Where several results matter, a row counts
    // them with select or catches them in locals inside a function called on the spot, since a
    // comparison sees only the first result.
    const test::LuaCase cases[] = {
        {"no spline: three nils", "select('#', getSplinePosition(box, 0)) == 3 and getSplinePosition(box, 0) == nil"
                                  " and getSplineDirection(0, 0) == nil and getSplineOrientation(box, 0, 0, 1, 0) == nil"},
        {"no spline: zeros and false", "getSplineLength(box) == 0 and getSplineNumOfCV(box) == 0"
                                       " and getIsSplineClosed(box) == false and near3(0, 0, 0, getSplineCV(box, 0))"},
        {"control vertices in world space", "near3(100, 0, 0, getSplineCV(s, 0)) and near3(110, 2, 10, getSplineCV(s, 2))"},
        {"a negative or too large index gives zeros", "near3(0, 0, 0, getSplineCV(s, -1)) and near3(0, 0, 0, getSplineCV(s, 4))"},
        {"count, length, closed flag", "getSplineNumOfCV(s) == 4 and near(getSplineLength(s), LEN)"
                                       " and getIsSplineClosed(s) == false"},
        {"a position in world space", "near3(AX, AY, AZ, getSplinePosition(s, 0.3))"},
        {"a unit direction", "(function() local x, y, z = getSplineDirection(s, 0.3)"
                             " return near(x * x + y * y + z * z, 1) end)()"},
        {"an orientation", "(function() local x, y, z = getSplineOrientation(s, 0.3, 0, 1, 0)"
                           " return x ~= nil and x == x and y == y and z == z end)()"},
        {"no spline: closest and distance give zeros and t",
         "(function() local x, y, z, t = getLocalClosestSplinePosition(box, 0.4, 1, 0, 0, 0, 0.01)"
         " local a, b, c, u = getSplinePositionWithDistance(box, 0.7, 1, true, 0.01)"
         " return near3(0, 0, 0, x, y, z) and near(t, 0.4) and near3(0, 0, 0, a, b, c) and near(u, 0.7) end)()"},
        {"a distance beyond the length keeps t", "(function() local x, y, z, t = getSplinePositionWithDistance(s, 0.3, LEN * 2, true, 0)"
                                                 " return near(t, 0.3) and near3(AX, AY, AZ, x, y, z) end)()"},
        {"a linear spline reports the point at 0",
         "(function() local x, y, z, t = getLocalClosestSplinePosition(l, 0.5, 1, 105, 0, 0, 0.01)"
         " local a, b, c, u = getSplinePositionWithDistance(l, 0.5, 1, true, 0.01)"
         " return t == 0 and near3(100, 0, 0, x, y, z) and u == 0 and near3(100, 0, 0, a, b, c) end)()"},
    };
    test::LogCapture log;
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    // None of the cases may log, not even the ones using entity id 0, a shape without a spline or
    // an index out of range.
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(SplineScriptTest, ClosestPointUsesAtLeastTheSmallestTolerance)
{
    const Vector3 target(6.0f, 0.5f, 1.0f);
    Vector3 expected;
    // Returns the parameter and writes the point to expected. The script call below passes
    // tolerance 0 with the same other inputs, its target shifted from x = 6 to 106, and must agree
    // with this result for 0.001.
    const float t = spline(cubic)->findClosestParameter(target, expected, 0.2f, 0.4f, 0.001f);
    ASSERT_TRUE(run("x, y, z, t = getLocalClosestSplinePosition(s, 0.2, 0.4, 106, 0.5, 1, 0)"));
    // Six decimals round t by at most 0.0000005, so the tighter limit of 1e-6 still leaves room
    // for the text form.
    EXPECT_TRUE(isTrue("near(t, " + std::to_string(t) + ", 1e-6)")) << text("t");
    EXPECT_TRUE(isTrue("near3(" + std::to_string(expected.x + 100.0f) + ", " + std::to_string(expected.y) + ", " +
                       std::to_string(expected.z) + ", x, y, z)"));
}
