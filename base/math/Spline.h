#pragma once

#include "base/math/Vector3.h"

#include <cstdint>
#include <vector>

class Matrix44;

// A curve through (or near) control vertices, queried by a parameter t in [0, 1] that is
// proportional to arc length. The CV array keeps pad entries before and after the user's
// CVs, filled by the subclass's update.
class Spline
{
public:
    enum Type : uint32_t { Linear = 0, Cubic = 1 };

    virtual ~Spline() = default;

    virtual void getPosition(float t, Vector3& position, Vector3& tangent) const = 0;
    virtual void getSegmentPosition(uint32_t segment, Vector3& position, Vector3& tangent, float localT) const = 0;
    virtual float findClosestParameter(const Vector3& point, Vector3& position, float t0, float range,
                                       float tolerance) const = 0;
    virtual float getParameterAtDistance(float t0, bool forward, Vector3& position, float distance,
                                         float tolerance) const = 0;
    virtual void update() = 0;
    virtual Spline* clone() const = 0;

    bool isClosed() const { return m_closed == 1; }
    uint32_t getNumCVs() const { return m_numCVs; }
    float getLength() const { return m_length; }
    uint32_t getType() const { return m_type; }

    void getCV(uint32_t index, Vector3& out) const { out = m_cvs[m_padBefore + index]; }
    void setCVs(uint32_t count, const Vector3* cvs);
    // Each CV is transformed as a point (with translation) on the way in.
    void setCVsTransformed(uint32_t count, const Vector3* cvs, const Matrix44& matrix);

protected:
    Spline(Type type, bool closed, uint32_t padBefore, uint32_t padAfter);
    Spline(const Spline&) = delete;
    Spline& operator=(const Spline&) = delete;

    // The CV array entry, pads included.
    const Vector3& entry(uint32_t index) const { return m_cvs[index]; }
    // The segment holding the arc length a among table[0 .. count-1]: the entry equal to
    // a, else the last one below it (at least 0).
    static int32_t searchTable(const float* table, int32_t count, float a);
    void copyUserCVs(std::vector<Vector3>& out) const;
    float wrapOrClamp(float t) const;

    int32_t m_closed;
    std::vector<float> m_lengths;
    std::vector<Vector3> m_cvs;
    uint32_t m_padBefore;
    uint32_t m_padAfter;
    uint32_t m_numCVs = 0;
    float m_length = 0.0f;
    Type m_type;
};
