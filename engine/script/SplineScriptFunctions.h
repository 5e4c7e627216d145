#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Splines of spline shapes from scripts: positions, directions and orientations at a
// parameter, length, control vertices, the closed flag, the closest point and the point
// at a distance; all in world space.
namespace SplineScriptFunctions
{
extern const MethodDeclaration getSplinePosition;
extern const MethodDeclaration getSplineOrientation;
extern const MethodDeclaration getSplineDirection;
extern const MethodDeclaration getSplineLength;
extern const MethodDeclaration getSplineNumOfCV;
extern const MethodDeclaration getSplineCV;
extern const MethodDeclaration getIsSplineClosed;
extern const MethodDeclaration getLocalClosestSplinePosition;
extern const MethodDeclaration getSplinePositionWithDistance;
} // namespace SplineScriptFunctions

SCRIPT_DECLARE_ENTRY(getSplinePosition);
SCRIPT_DECLARE_ENTRY(getSplineOrientation);
SCRIPT_DECLARE_ENTRY(getSplineDirection);
SCRIPT_DECLARE_ENTRY(getSplineLength);
SCRIPT_DECLARE_ENTRY(getSplineNumOfCV);
SCRIPT_DECLARE_ENTRY(getSplineCV);
SCRIPT_DECLARE_ENTRY(getIsSplineClosed);
SCRIPT_DECLARE_ENTRY(getLocalClosestSplinePosition);
SCRIPT_DECLARE_ENTRY(getSplinePositionWithDistance);
