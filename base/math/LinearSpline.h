#pragma once

#include "base/math/Spline.h"

// A polyline through its CVs; the trailing pad entry repeats the first CV so that a closed
// polyline's last segment needs no special case.
class LinearSpline : public Spline
{
public:
    explicit LinearSpline(bool closed);

    void getPosition(float t, Vector3& position, Vector3& tangent) const override;
    void getSegmentPosition(uint32_t segment, Vector3& position, Vector3& tangent, float localT) const override;
    // Not supported by polylines: 0, position untouched.
    float findClosestParameter(const Vector3&, Vector3&, float, float, float) const override { return 0.0f; }
    float getParameterAtDistance(float, bool, Vector3&, float, float) const override { return 0.0f; }
    void update() override;
    Spline* clone() const override;

    // The parameter of the closest point on the open segments (a closing segment is not searched).
    float getClosestParameter(const Vector3& point) const;

private:
    void interpolate(uint32_t end, float f, Vector3& position, Vector3& tangent) const;
};
