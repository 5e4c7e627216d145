#pragma once

#include "base/math/Spline.h"

// A uniform cubic B-spline. Open curves start at the first CV and end at the last; each
// segment keeps a 33-entry arc-length table so that positions by t need two short searches.
class CubicSpline : public Spline
{
public:
    static constexpr uint32_t SubSteps = 32;

    explicit CubicSpline(bool closed);

    void getPosition(float t, Vector3& position, Vector3& tangent) const override;
    void getSegmentPosition(uint32_t segment, Vector3& position, Vector3& tangent, float localT) const override;
    // Interval halving towards the nearer end of [t0 - range/2, t0 + range/2].
    float findClosestParameter(const Vector3& point, Vector3& position, float t0, float range,
                               float tolerance) const override;
    // Chord distance from the start point, found by fixed-point steps.
    float getParameterAtDistance(float t0, bool forward, Vector3& position, float distance,
                                 float tolerance) const override;
    void update() override;
    Spline* clone() const override;

private:
    const float* subTable(uint32_t segment) const { return &m_subLengths[static_cast<size_t>(segment) * (SubSteps + 1)]; }

    std::vector<float> m_subLengths;
};
