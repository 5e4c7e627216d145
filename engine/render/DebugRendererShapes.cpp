// The composite debug shapes, built from the renderer's lines, points and triangles.
#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/BoundingVolume.h"
#include "engine/render/DebugRenderer.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float HalfPi = 0.5f * std::numbers::pi_v<float>;
constexpr float Pi = std::numbers::pi_v<float>;
// Bullet's patch keeps one row of at most this many points.
constexpr int MaxPatchCount = 74;
// More segments than this is no drawing but a runaway count: it draws nothing.
constexpr float MaxSegments = 65536.0f;

constexpr float White[4] = {1.0f, 1.0f, 1.0f, 0.95f};
constexpr float Yellow[4] = {1.0f, 1.0f, 0.0f, 0.95f};
constexpr float LightBlue[4] = {0.313f, 0.792f, 0.972f, 0.95f};
constexpr float Grey[4] = {0.5f, 0.5f, 0.5f, 0.95f};

Vector3 toVector(const float v[3]) { return Vector3(v[0], v[1], v[2]); }

Vector3 normalised(Vector3 v) { return v.normalizeIfNotTiny(); }

// max(8, min(trunc(radius * 8), 128)), NaN and infinities included.
int32_t automaticSegments(float radius)
{
    // Eight segments per unit of radius with the fraction cut off: a radius of 1.9 gives 15.2 and
    // so 15 segments, while 0.5 gives 4 and is raised to 8.
    const float count = std::trunc(radius * 8.0f);
    if (!(count > 8.0f))
        return 8;
    // The bound is tested on the float, since casting a value outside the range of int32_t is
    // undefined.
    return count >= 128.0f ? 128 : static_cast<int32_t>(count);
}

// The segment count of a circle or sphere; 0 when nothing is drawn.
int32_t segmentCount(int32_t segments, float radius)
{
    if (segments < 0 || static_cast<float>(segments) > MaxSegments)
        return 0;
    return segments == 0 ? automaticSegments(radius) : segments;
}

// Bullet's row and column count, (int)(span / step) + 1, clamped to 2 ... 74 before the
// conversion so that no span overflows it.
int patchCount(float span, float step)
{
    // A span of 3.0 with a step of 0.4 gives 7.5 steps and so 8 points, both ends included. The
    // result stays at 2 or more because callers divide by the count less one, and within
    // MaxPatchCount because addSpherePatch indexes arrays of that size.
    const float steps = span / step;
    // Negated so that NaN ends here too, as do negative spans. Those do occur: a step above a
    // quarter turn moves minTh past maxTh in addSpherePatch.
    if (!(steps >= 1.0f))
        return 2;
    if (steps >= static_cast<float>(MaxPatchCount - 1))
        return MaxPatchCount;
    return std::max(2, static_cast<int>(steps) + 1);
}

bool isUsableStep(float step) { return std::isfinite(step) && step > 0.0f; }
} // namespace

// Draws the shaft and four head strokes. The category is tested once here, which is why the lines
// can go through addLineUnchecked. The shaft covers direction times length, so a direction that is
// not of unit length stretches it, while the strokes take their size from m_shapeSize.
void DebugRenderer::addArrow(const float origin[3], const float direction[3], const float up[3], const float color[4],
                             uint32_t category, float length)
{
    if (!isCategoryEnabled(category))
        return;
    const Vector3 start = toVector(origin);
    const Vector3 dir = toVector(direction);
    const Vector3 upAxis = toVector(up);
    const Vector3 tip = start + dir * length;
    addLineUnchecked(start, tip, color);
    const float head = m_shapeSize * 0.125f;
    const Vector3 side = dir.cross(upAxis);
    // Each stroke runs back from the tip and half as far sideways. With perpendicular unit vectors
    // that is about 26.6 degrees off the shaft, the angle whose tangent is 0.5.
    for (const Vector3& axis : {upAxis, side})
        for (const float k : {-0.5f, 0.5f})
            addLineUnchecked(tip, tip + normalised(axis * k - dir) * head, color);
}

// Builds two axes in the plane of the circle and joins n points with n lines. The normal has to be
// of unit length for a round shape, since p1 is normalised but p2 takes its length from the
// normal.
void DebugRenderer::addCircle(const float center[3], const float normal[3], const float color[4], int32_t segments,
                              uint32_t category, float radius, float rotation)
{
    if (!isCategoryEnabled(category))
        return;
    const int32_t n = segmentCount(segments, radius);
    if (n == 0)
        return;
    const Vector3 c = toVector(center);
    const Vector3 axis = toVector(normal);
    // The helper axis must not be parallel to the normal, or the cross product is zero. A non-zero
    // normal with x equal to 0 can't lie along X, and one with any other x can't lie along Z. The
    // normal (0, 0, 1) gives p1 = (0, 1, 0) and p2 = (-1, 0, 0).
    const Vector3 aux = normal[0] == 0.0f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f);
    const Vector3 p1 = normalised(axis.cross(aux));
    const Vector3 p2 = axis.cross(p1);
    const float cr = std::cos(rotation);
    const float sr = std::sin(rotation);
    const Vector3 u = p1 * cr + p2 * sr;
    const Vector3 v = p2 * cr - p1 * sr;
    const auto point = [&](int32_t i) {
        const float a = TwoPi * static_cast<float>(i) / static_cast<float>(n);
        return c + (u * std::cos(a) + v * std::sin(a)) * radius;
    };
    // Each end point is kept as the next start, so neighbouring lines meet exactly. The last point
    // is a full turn on, back at the first.
    Vector3 previous = point(0);
    for (int32_t i = 0; i < n; ++i) {
        const Vector3 next = point(i + 1);
        addLineUnchecked(previous, next, color);
        previous = next;
    }
}

// Draws three rings around the centre, in the local XY, YZ and XZ planes, with one colour each.
// Points are built in local space and then moved by the transform, so the rings turn with it.
// viewDirection is read only when viewFacingOnly is set and may be null otherwise.
void DebugRenderer::addSphere(const float center[3], const float color0[4], const float color1[4],
                              const float color2[4], uint32_t category, const Matrix44* transform, int32_t segments,
                              bool viewFacingOnly, const float viewDirection[3], float radius)
{
    const Vector3 c = toVector(center);
    const Vector3 worldCenter = transform != nullptr ? transform->transformPoint(c) : c;
    const Vector3 view = viewFacingOnly ? toVector(viewDirection) : Vector3();
    const int32_t n = segmentCount(segments, radius);
    if (isCategoryEnabled(category) && n > 0) {
        const float* colors[3] = {color0, color1, color2};
        const auto place = [&](const Vector3& p) { return transform != nullptr ? transform->transformPoint(p) : p; };
        for (int32_t i = 0; i < n; ++i) {
            const float a0 = TwoPi * static_cast<float>(i) / static_cast<float>(n);
            const float a1 = TwoPi * static_cast<float>(i + 1) / static_cast<float>(n);
            const float c0 = std::cos(a0) * radius, s0 = std::sin(a0) * radius;
            const float c1 = std::cos(a1) * radius, s1 = std::sin(a1) * radius;
            const Vector3 ends[3][2] = {
                {place(Vector3(c.x + c0, c.y + s0, c.z)), place(Vector3(c.x + c1, c.y + s1, c.z))},
                {place(Vector3(c.x, c.y + c0, c.z + s0)), place(Vector3(c.x, c.y + c1, c.z + s1))},
                {place(Vector3(c.x + c0, c.y, c.z + s0)), place(Vector3(c.x + c1, c.y, c.z + s1))},
            };
            // A segment is kept when the way from the centre to its first end doesn't point
            // against viewDirection. Both points are already transformed, so viewDirection has to
            // be given in the space the transform leads to.
            for (int k = 0; k < 3; ++k)
                if (!viewFacingOnly || (ends[k][0] - worldCenter).dot(view) >= 0.0f)
                    addLineUnchecked(ends[k][0], ends[k][1], colors[k]);
        }
    }
    if (viewFacingOnly) {
        const float centerValues[3] = {worldCenter.x, worldCenter.y, worldCenter.z};
        addCircle(centerValues, viewDirection, Grey, 32, category, radius, 0.0f);
    }
}

// Draws the base circle and four lines from the apex to its rim. The angle is the full opening in
// radians, so half of it gives the radius: a right angle and a length of 2 give tan(pi / 4) * 2 =
// 2.
void DebugRenderer::addCone(const float apex[3], const float direction[3], const float axisU[3], const float axisV[3],
                            const float color[4], uint32_t category, float angle, float length)
{
    if (!isCategoryEnabled(category))
        return;
    const Vector3 top = toVector(apex);
    const Vector3 base = top + toVector(direction) * length;
    const float r = std::tan(angle * 0.5f) * length;
    const float baseValues[3] = {base.x, base.y, base.z};
    addCircle(baseValues, direction, color, 32, category, r, 0.0f);
    const Vector3 u = toVector(axisU) * r;
    const Vector3 v = toVector(axisV) * r;
    for (const Vector3& rim : {base + u, base - u, base + v, base - v})
        addLineUnchecked(top, rim, color);
}

void DebugRenderer::addBox(const float boxMin[3], const float boxMax[3], const Matrix44* transform,
                           const float color[4], uint32_t category)
{
    if (!isCategoryEnabled(category))
        return;
    Vector3 corners[8];
    // The bits of the index choose the sides, bit 0 for x, bit 1 for y and bit 2 for z: corner 5
    // is max x, min y, max z. Each corner is transformed by itself, so a rotated box is drawn
    // rotated.
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner((i & 1) != 0 ? boxMax[0] : boxMin[0], (i & 2) != 0 ? boxMax[1] : boxMin[1],
                             (i & 4) != 0 ? boxMax[2] : boxMin[2]);
        corners[i] = transform != nullptr ? transform->transformPoint(corner) : corner;
    }
    // Two corners share an edge when their indices differ in one bit. Starting only where that bit
    // is clear draws each of the 12 edges once: corner 0 starts three, corner 7 none.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if ((i & bit) == 0)
                addLineUnchecked(corners[i], corners[i | bit], color);
}

// Draws by the type tag of the volume, and nothing for other types. The category is tested in
// addSphere and addBox.
void DebugRenderer::addBoundingVolume(const BoundingVolume& volume, uint32_t category)
{
    if (volume.getType() == BoundingVolume::SphereType) {
        const Vector3& c = volume.getCenter();
        const float center[3] = {c.x, c.y, c.z};
        addSphere(center, White, White, White, category, nullptr, 0, false, nullptr, volume.getRadius());
    } else if (volume.getType() == BoundingVolume::BoxType) {
        const auto& box = static_cast<const BoundingAxisAlignedBox&>(volume);
        const float boxMin[3] = {box.getMin().x, box.getMin().y, box.getMin().z};
        const float boxMax[3] = {box.getMax().x, box.getMax().y, box.getMax().z};
        addBox(boxMin, boxMax, nullptr, White, category);
    }
}

// Type 0 gets a point, a range sphere and four parallel arrows, type 1 a point and a sphere, type
// 2 an arrow and two cones, and other values only the sphere. The matrix rows used as axes are
// normalised, so a scaled matrix changes neither the range nor the angles shown.
void DebugRenderer::addLightSource(const Matrix44& world, int32_t type, float range, float outerAngle,
                                   float innerAngle)
{
    constexpr uint32_t LightCategory = 2;
    if (!isCategoryEnabled(LightCategory))
        return;
    const Vector3 position = world.getTranslation();
    const Vector3 direction = -normalised(world.getRow(2));
    const Vector3 axisX = normalised(world.getRow(0));
    const Vector3 axisY = normalised(world.getRow(1));
    const float p[3] = {position.x, position.y, position.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float ax[3] = {axisX.x, axisX.y, axisX.z};
    const float ay[3] = {axisY.x, axisY.y, axisY.z};

    if (type == 0 || type == 1)
        addPoint(p, Yellow, LightCategory);
    if (type != 2)
        addSphere(p, Yellow, Yellow, Yellow, LightCategory, nullptr, 0, false, nullptr, range);
    if (type == 2) {
        addArrow(p, d, ax, Yellow, LightCategory, range);
        addCone(p, d, ax, ay, LightBlue, LightCategory, outerAngle, range);
        addCone(p, d, ax, ay, Yellow, LightCategory, innerAngle, range);
    } else if (type == 0) {
        // The centre and three points 120 degrees apart on a circle of radius 1.2.
        constexpr float Offsets[4][2] = {{0.0f, 0.0f}, {-1.2f, 0.0f}, {0.6f, 1.0392f}, {0.6f, -1.0392f}};
        // Starting half an arrow behind the light puts the middle of each arrow level with its
        // position.
        const Vector3 back = position - direction * (m_shapeSize * 0.5f);
        for (const auto& offset : Offsets) {
            const Vector3 start = back + axisX * offset[0] + axisY * offset[1];
            const float s[3] = {start.x, start.y, start.z};
            addArrow(s, d, ax, Yellow, LightCategory, m_shapeSize);
        }
    }
}

// Draws an elliptic arc with radiusA along the axis and radiusB along the cross product of normal
// and axis. A maxAngle below minAngle is allowed and runs the arc the other way.
void DebugRenderer::addArc(const float center[3], const float normal[3], const float axis[3], bool drawSector,
                           const float color[4], uint32_t category, float radiusA, float radiusB, float minAngle,
                           float maxAngle, float step)
{
    if (!isCategoryEnabled(category) || !isUsableStep(step))
        return;
    const float steps = std::fabs((maxAngle - minAngle) / step);
    // Has to come before the cast to int: a NaN or too large quotient fails this test.
    if (!(steps <= MaxSegments))
        return;
    const int nSteps = std::max(1, static_cast<int>(steps));
    const Vector3 c = toVector(center);
    const Vector3 vx = toVector(axis);
    const Vector3 vy = toVector(normal).cross(vx);
    Vector3 previous = c + vx * radiusA * std::cos(minAngle) + vy * radiusB * std::sin(minAngle);
    if (drawSector)
        addLineUnchecked(c, previous, color);
    for (int i = 1; i <= nSteps; ++i) {
        // The range is divided evenly by the whole count, so the last point falls on maxAngle.
        // From 0 to 1 with a step of 0.3 there are 3 lines of 1 / 3 each.
        const float angle = minAngle + (maxAngle - minAngle) * static_cast<float>(i) / static_cast<float>(nSteps);
        const Vector3 next = c + vx * radiusA * std::cos(angle) + vy * radiusB * std::sin(angle);
        addLineUnchecked(previous, next, color);
        previous = next;
    }
    if (drawSector)
        addLineUnchecked(c, previous, color);
}

// Draws a grid on part of a sphere, where th is the latitude along up and psi the longitude around
// it, counted from axis. Each point is joined to its neighbours in the same row and in the row
// before. up and axis have to be perpendicular unit vectors for a true sphere, as jv is their
// cross product.
void DebugRenderer::addSpherePatch(const float center[3], const float up[3], const float axis[3], bool drawCenter,
                                   const float color[4], uint32_t category, float radius, float minTh, float maxTh,
                                   float minPs, float maxPs, float step)
{
    if (!isCategoryEnabled(category) || !isUsableStep(step))
        return;
    const Vector3 c = toVector(center);
    const Vector3 kv = toVector(up);
    const Vector3 iv = toVector(axis);
    const Vector3 jv = kv.cross(iv);
    const Vector3 northPole = c + kv * radius;
    const Vector3 southPole = c - kv * radius;
    bool drawNorth = false;
    bool drawSouth = false;
    // A row at the pole itself would be one point repeated, so a limit at or past it is pulled in
    // by one step.
    if (minTh <= -HalfPi) {
        minTh = -HalfPi + step;
        drawNorth = true;
    }
    if (maxTh >= HalfPi) {
        maxTh = HalfPi - step;
        drawSouth = true;
    }
    // An empty latitude range stands for the whole sphere. Pulling the limits in by a large step
    // can lead here too.
    if (minTh > maxTh) {
        minTh = -HalfPi + step;
        maxTh = HalfPi - step;
        drawNorth = drawSouth = true;
    }
    const int rows = patchCount(maxTh - minTh, step);
    const float rowStep = (maxTh - minTh) / static_cast<float>(rows - 1);
    bool closed = false;
    // Reversed longitudes ask for a full turn. It starts one step after -pi, because -pi and pi
    // are the same meridian.
    if (minPs > maxPs) {
        minPs = -Pi + step;
        maxPs = Pi;
        closed = true;
    } else {
        closed = (maxPs - minPs) >= Pi * 2.0f;
    }
    const int columns = patchCount(maxPs - minPs, step);
    const float columnStep = (maxPs - minPs) / static_cast<float>(columns - 1);

    // Two rows are enough, as a point joins only its own row and the one before. The pointers are
    // swapped after each row, so no points are copied.
    Vector3 rowA[MaxPatchCount];
    Vector3 rowB[MaxPatchCount];
    Vector3* previousRow = rowA;
    Vector3* row = rowB;
    Vector3 arcStart;
    for (int i = 0; i < rows; ++i) {
        const float th = minTh + static_cast<float>(i) * rowStep;
        const float sth = radius * std::sin(th);
        const float cth = radius * std::cos(th);
        for (int j = 0; j < columns; ++j) {
            const float psi = minPs + static_cast<float>(j) * columnStep;
            const float sps = std::sin(psi);
            const float cps = std::cos(psi);
            row[j] = c + iv * (cth * cps) + jv * (cth * sps) + kv * sth;
            if (i != 0)
                addLineUnchecked(previousRow[j], row[j], color);
            else if (drawSouth)
                addLineUnchecked(southPole, row[j], color);
            if (j != 0)
                addLineUnchecked(row[j - 1], row[j], color);
            else
                arcStart = row[j];
            if (i == rows - 1 && drawNorth)
                addLineUnchecked(northPole, row[j], color);
            // For a closed patch the flag joins the last column to the first and so completes the
            // ring; for an open one it draws lines from the centre to the four corners of the
            // patch.
            if (drawCenter) {
                if (closed) {
                    if (j == columns - 1)
                        addLineUnchecked(arcStart, row[j], color);
                } else if ((i == 0 || i == rows - 1) && (j == 0 || j == columns - 1)) {
                    addLineUnchecked(c, row[j], color);
                }
            }
        }
        std::swap(previousRow, row);
    }
}

// Draws the three axis lines in each mode. Mode 1 adds cone heads and plane squares, mode 2 the
// handle cubes if showHandles is set, and mode 0 both. Shapes are laid out along the local axes,
// scaled by size and moved by the matrix. A handle colour table needs 4 rows, the other two need
// 3; null picks the defaults.
void DebugRenderer::addAxisGizmo(const Matrix44& matrix, bool showHandles, const float (*axisColors)[4],
                                 const float (*handleColors)[4], const float (*planeColors)[4], int32_t planeMode,
                                 uint32_t category, float size, int32_t mode)
{
    if (!isCategoryEnabled(category))
        return;
    static constexpr float DefaultAxis[3][4] = {{1, 0, 0, 0.55f}, {0, 1, 0, 0.55f}, {0, 0, 1, 0.55f}};
    static constexpr float DefaultHandles[4][4] = {
        {1, 0, 0, 0.55f}, {0, 1, 0, 0.55f}, {0, 0, 1, 0.55f}, {1, 1, 0, 0.55f}};
    const float (*axes)[4] = axisColors != nullptr ? axisColors : DefaultAxis;
    const float (*planes)[4] = planeColors != nullptr ? planeColors : DefaultAxis;
    const float (*handles)[4] = handleColors != nullptr ? handleColors : DefaultHandles;

    const float u = size;
    const Vector3 unit[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    // A vertex is seven floats, three of position and four of colour. Three vertices make a
    // triangle, so calls have to come in threes.
    const auto put = [&](Floats& out, const Vector3& local, const float color[4]) {
        const Vector3 p = matrix.transformPoint(local);
        out.insert(out.end(), {p.x, p.y, p.z, color[0], color[1], color[2], color[3]});
    };
    Floats& overlay = m_alwaysVisibleSet.triangles;

    if (mode == 0 || mode == 1) {
        // Cone heads: the tip with each rim segment, and the base centre with it, wound so
        // that the outside faces away from the front-culling rasterizer.
        constexpr int HeadSegments = 16;
        const float radius = 0.0375f * u;
        for (int a = 0; a < 3; ++a) {
            const Vector3& along = unit[a];
            // Taking the next two axes in cyclic order keeps each set of three right-handed, so
            // one winding fits all the heads.
            const Vector3& b = unit[(a + 1) % 3];
            const Vector3& cAxis = unit[(a + 2) % 3];
            const Vector3 baseCenter = along * (0.85f * u);
            const Vector3 tip = along * u;
            for (int s = 0; s < HeadSegments; ++s) {
                const float a0 = Pi / 8.0f * static_cast<float>(s);
                const float a1 = Pi / 8.0f * static_cast<float>(s + 1);
                const Vector3 r0 = baseCenter + (b * std::cos(a0) + cAxis * std::sin(a0)) * radius;
                const Vector3 r1 = baseCenter + (b * std::cos(a1) + cAxis * std::sin(a1)) * radius;
                put(overlay, tip, axes[a]);
                put(overlay, r1, axes[a]);
                put(overlay, r0, axes[a]);
                put(overlay, baseCenter, axes[a]);
                put(overlay, r0, axes[a]);
                put(overlay, r1, axes[a]);
            }
        }

        // Plane squares: each pair once per winding, the in-plane axes swapped.
        const float half = u / 16.0f;
        const float middle = u * 0.5f;
        // The square lies around half the size on both axes, from 0.4375 to 0.5625 for a size of
        // 1. Swapping first and second reverses the winding and so shows the other side.
        const auto square = [&](int first, int second, const float color[4]) {
            const float offsets[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
            float corners[4][3];
            for (int k = 0; k < 4; ++k) {
                const Vector3 local =
                    unit[first] * (middle + offsets[k][0]) + unit[second] * (middle + offsets[k][1]);
                const Vector3 p = matrix.transformPoint(local);
                corners[k][0] = p.x;
                corners[k][1] = p.y;
                corners[k][2] = p.z;
            }
            addTriangle(corners[0], color, corners[2], color, corners[1], color, category);
            addTriangle(corners[0], color, corners[3], color, corners[2], color, category);
        };
        // planeMode is the axis at right angles to the square, so 2 means the XY plane; -1 draws
        // all three and other values none.
        if (planeMode == 2 || planeMode == -1) {
            square(0, 1, planes[2]);
            square(1, 0, planes[2]);
        }
        if (planeMode == 1 || planeMode == -1) {
            square(0, 2, planes[1]);
            square(2, 0, planes[1]);
        }
        if (planeMode == 0 || planeMode == -1) {
            square(1, 2, planes[0]);
            square(2, 1, planes[0]);
        }
    }

    if (showHandles && (mode == 0 || mode == 2)) {
        const float edge = 0.0375f * u;
        const auto cube = [&](const Vector3& centre, const float color[4]) {
            const float h = edge * 0.5f;
            // Two triangles per face: faces -x, +x, -y, +y, -z, +z as corner bit patterns.
            static constexpr int Faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                                {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
            Vector3 corners[8];
            for (int i = 0; i < 8; ++i)
                corners[i] = centre + Vector3((i & 1) != 0 ? h : -h, (i & 2) != 0 ? h : -h, (i & 4) != 0 ? h : -h);
            for (const auto& face : Faces) {
                for (const int k : {face[0], face[2], face[1], face[0], face[3], face[2]})
                    put(overlay, corners[k], color);
            }
        };
        // The cubes are centred one edge beyond the axis end, which leaves a gap of half an edge:
        // for a size of 1 they reach from 1.01875 to 1.05625.
        for (int a = 0; a < 3; ++a)
            cube(unit[a] * (u + edge), handles[a]);
        cube(Vector3(), handles[3]);
    }

    const Vector3 origin = matrix.transformPoint(Vector3());
    for (int a = 0; a < 3; ++a)
        addLineUnchecked(origin, matrix.transformPoint(unit[a] * (0.85f * u)), axes[a]);
}

int32_t DebugRenderer::getAutomaticSegments(float radius)
{
    return automaticSegments(radius);
}

void DebugRenderer::addAudioSource(const Matrix44& world, const float color[3], uint32_t category, float innerRange,
                                   float outerRange)
{
    if (!isCategoryEnabled(category))
        return;
    const float outer[4] = {color[0], color[1], color[2], 0.95f};
    const float center[3] = {world.m[12], world.m[13], world.m[14]};
    addPoint(center, outer, category);
    addSphere(center, outer, outer, outer, category, nullptr, 0, false, nullptr, outerRange);
    // An inner sphere that is tiny or equal to the outer one is left out. Otherwise it is darker
    // and fainter, with an opacity of 0.95 * 0.35 = 0.3325.
    if (innerRange > 0.001f && innerRange != outerRange) {
        const float inner[4] = {outer[0] * 0.7f, outer[1] * 0.7f, outer[2] * 0.7f, outer[3] * 0.35f};
        addSphere(center, inner, inner, inner, category, nullptr, 0, false, nullptr, innerRange);
    }
}
