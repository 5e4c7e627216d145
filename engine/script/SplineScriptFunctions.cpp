/*
 * Answers script queries about the spline held by a shape entity. Each handler turns the entity id
 * into a SplineShape through findSpline, asks the spline in its local space, and moves points or
 * directions to world space with the shape's matrix before writing the results. The closest-point
 * query also goes the other way, bringing the script's point into local space first. Handlers keep
 * no state between calls, and an id that leads to no spline is an ordinary case that each one
 * handles itself.
 */
#include "engine/script/SplineScriptFunctions.h"

#include "base/math/MathUtil.h"
#include "base/math/MathUtilRotation.h"
#include "base/math/Spline.h"
#include "engine/scene/BxShape.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/SplineGeometry.h"
#include "engine/script/WorldScriptUtil.h"

#include <algorithm>
#include <cmath>

namespace SplineScriptFunctions
{
using T = Value::Type;
// Short name for the type code in the signatures below. The first list gives the results and the
// second the arguments, so getSplinePosition takes an id and a parameter and returns three floats.
constexpr int32_t F = T::FloatType;
const MethodDeclaration getSplinePosition({F, F, F}, {T::IntType, F});
const MethodDeclaration getSplineOrientation({F, F, F}, {T::IntType, F, F, F, F});
const MethodDeclaration getSplineDirection({F, F, F}, {T::IntType, F});
const MethodDeclaration getSplineLength({F}, {T::IntType});
const MethodDeclaration getSplineNumOfCV({T::IntType}, {T::IntType});
const MethodDeclaration getSplineCV({F, F, F}, {T::IntType, T::IntType});
const MethodDeclaration getIsSplineClosed({T::IntType}, {T::IntType});
const MethodDeclaration getLocalClosestSplinePosition({F, F, F, F}, {T::IntType, F, F, F, F, F, F});
const MethodDeclaration getSplinePositionWithDistance({F, F, F, F}, {T::IntType, F, F, T::BoolType, F});
} // namespace SplineScriptFunctions

namespace
{
using WorldScriptUtil::writeVector;

// Floor for the tolerance a script passes to the two searches: 0 or a negative number becomes
// 0.001, while 0.05 is used as given.
constexpr float MinTolerance = 0.001f;

// The shape of the id and its spline, when it is a spline shape.
struct SplineShape
{
    // Both pointers are set together or both stay null, so testing spline is enough before using
    // shape. Neither is owned.
    BxShape* shape = nullptr;
    Spline* spline = nullptr;

    // Brings the transformation up to date before reading it, so a shape moved earlier does not
    // answer with an old matrix. It dereferences shape, so call it only after the spline has been
    // found.
    const Matrix44& world() const
    {
        shape->updateWorldTransformation();
        return shape->getWorldMatrix();
    }
};

// The class masks are tested before each static_cast, since the id comes from a script and may
// name any entity. An unknown id, another class, other geometry or a missing spline all give the
// empty result.
SplineShape findSpline(const Value& id)
{
    SplineShape found;
    Entity* entity = EntityManager::getInstance().findEntity(id.u);
    if (entity == nullptr || !EntityClassId::has(entity->getClassMask(), EntityClassId::Shape))
        return found;
    auto* shape = static_cast<BxShape*>(entity);
    Geometry* geometry = shape->getGeometry();
    if (geometry == nullptr || !EntityClassId::has(geometry->getClassMask(), EntityClassId::SplineGeometry))
        return found;
    Spline* spline = static_cast<SplineGeometry*>(geometry)->getSpline();
    if (spline == nullptr)
        return found;
    found.shape = shape;
    found.spline = spline;
    return found;
}

// Row-vector convention: rows 0 to 2 are the axes and row 3 the translation. With identity axes
// and row 3 at (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
Vector3 point(const Vector3& p, const Matrix44& m)
{
    return m.getRow(0) * p.x + m.getRow(1) * p.y + m.getRow(2) * p.z + m.getRow(3);
}

// Leaves out row 3, because a direction must not shift with the shape's position.
Vector3 direction(const Vector3& d, const Matrix44& m)
{
    return m.getRow(0) * d.x + m.getRow(1) * d.y + m.getRow(2) * d.z;
}

bool isFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Normalises after the transformation, since a scaled shape changes the tangent's length. A
// tangent no longer than about 0.001 is returned as it is, which avoids dividing by zero; callers
// must not assume unit length.
Vector3 worldTangent(const SplineShape& s, float t)
{
    Vector3 position, tangent;
    s.spline->getPosition(t, position, tangent);
    Vector3 d = direction(tangent, s.world());
    if (d.lengthSquared() > 1e-6f)
        d = d / std::sqrt(d.lengthSquared());
    return d;
}

void Global_getSplinePosition(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    // Without a spline the results are left unwritten, as in the orientation and direction
    // handlers; the other queries write a fallback instead.
    if (s.spline == nullptr)
        return;
    Vector3 position, tangent;
    s.spline->getPosition(inv.arg[1].f, position, tangent);
    writeVector(inv, point(position, s.world()));
}

void Global_getSplineOrientation(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    if (s.spline == nullptr)
        return;
    Vector3 angles;
    MathUtil::directionToEuler(Vector3(inv.arg[2].f, inv.arg[3].f, inv.arg[4].f), worldTangent(s, inv.arg[1].f),
                               angles);
    // A degenerate direction can yield angles that are not finite; scripts then get a default
    // vector rather than NaN.
    writeVector(inv, isFinite(angles) ? angles : Vector3());
}

void Global_getSplineDirection(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    if (s.spline == nullptr)
        return;
    const Vector3 d = worldTangent(s, inv.arg[1].f);
    writeVector(inv, isFinite(d) ? d : Vector3(0.0f, 0.0f, 1.0f));
}

void Global_getSplineLength(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    inv.ret[0].setFloat(s.spline != nullptr ? s.spline->getLength() : 0.0f);
}

void Global_getSplineNumOfCV(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    inv.ret[0].setInt(s.spline != nullptr ? static_cast<int32_t>(s.spline->getNumCVs()) : 0);
}

void Global_getSplineCV(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    Vector3 cv;
    // The unsigned comparison also rejects negative indices: -1 reads as 4294967295, which is past
    // any real count. The default vector is then written.
    if (s.spline != nullptr && inv.arg[1].u < s.spline->getNumCVs()) {
        s.spline->getCV(inv.arg[1].u, cv);
        cv = point(cv, s.world());
    }
    writeVector(inv, cv);
}

void Global_getIsSplineClosed(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    inv.ret[0].setBool(s.spline != nullptr && s.spline->isClosed());
}

// A linear spline answers parameter 0 without a point: the point at 0 is reported then.
void settleLinear(const Spline& spline, float t, Vector3& position)
{
    if (spline.getType() != Spline::Linear)
        return;
    Vector3 tangent;
    spline.getPosition(t, position, tangent);
}

// The vector takes the first three results, so the parameter goes into the fourth, matching the
// four floats declared for both callers.
void writePointAndParameter(MethodInvocation& inv, const Vector3& p, float t)
{
    writeVector(inv, p);
    inv.ret[3].setFloat(t);
}

void Global_getLocalClosestSplinePosition(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    if (s.spline == nullptr) {
        writePointAndParameter(inv, Vector3(), inv.arg[1].f);
        return;
    }
    const Matrix44& world = s.world();
    Matrix44 inverse;
    // A matrix that cannot be inverted, such as one with a zero scale, makes the script's point
    // count as already local.
    if (!MathUtil::invertAffineMatrix(inverse, world))
        inverse.setIdentity();
    const Vector3 local = point(Vector3(inv.arg[3].f, inv.arg[4].f, inv.arg[5].f), inverse);
    Vector3 position;
    const float t = s.spline->findClosestParameter(local, position, inv.arg[1].f, inv.arg[2].f,
                                                   std::max(inv.arg[6].f, MinTolerance));
    // Must run before the point is written, because it may replace the position.
    settleLinear(*s.spline, t, position);
    writePointAndParameter(inv, point(position, world), t);
}

void Global_getSplinePositionWithDistance(MethodInvocation& inv)
{
    const SplineShape s = findSpline(inv.arg[0]);
    if (s.spline == nullptr) {
        writePointAndParameter(inv, Vector3(), inv.arg[1].f);
        return;
    }
    Vector3 position;
    // The script's order differs from the spline's: the flag is the fourth script argument but is
    // passed second here.
    const float t = s.spline->getParameterAtDistance(inv.arg[1].f, inv.arg[3].b != 0, position, inv.arg[2].f,
                                                     std::max(inv.arg[4].f, MinTolerance));
    settleLinear(*s.spline, t, position);
    writePointAndParameter(inv, point(position, s.world()), t);
}
} // namespace

// The handlers above are local to this source file, so their registration has to stay in it as
// well.
SCRIPT_GLOBAL_FUNCTION(getSplinePosition, SplineScriptFunctions::getSplinePosition)
SCRIPT_GLOBAL_FUNCTION(getSplineOrientation, SplineScriptFunctions::getSplineOrientation)
SCRIPT_GLOBAL_FUNCTION(getSplineDirection, SplineScriptFunctions::getSplineDirection)
SCRIPT_GLOBAL_FUNCTION(getSplineLength, SplineScriptFunctions::getSplineLength)
SCRIPT_GLOBAL_FUNCTION(getSplineNumOfCV, SplineScriptFunctions::getSplineNumOfCV)
SCRIPT_GLOBAL_FUNCTION(getSplineCV, SplineScriptFunctions::getSplineCV)
SCRIPT_GLOBAL_FUNCTION(getIsSplineClosed, SplineScriptFunctions::getIsSplineClosed)
SCRIPT_GLOBAL_FUNCTION(getLocalClosestSplinePosition, SplineScriptFunctions::getLocalClosestSplinePosition)
SCRIPT_GLOBAL_FUNCTION(getSplinePositionWithDistance, SplineScriptFunctions::getSplinePositionWithDistance)
