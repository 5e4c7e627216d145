#pragma once

#include "base/math/CullingBody.h"
#include "base/math/Matrix44.h"
#include "base/math/Plane.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

// The six planes of a view-projection matrix, normals pointing inside, in the order
// right, left, bottom, top, far, near for a clip volume -w <= x, y, z <= w. Touching a
// plane from outside counts as outside. The tests are defined here so that the culling
// grid's direct calls inline.
class Frustum final : public CullingBody
{
public:
    // Six default planes (0, 1, 0, 0); the box test then answers for the half space y > 0.
    Frustum();
    explicit Frustum(const Matrix44& viewProjection);

    // Replaces the planes (normalised unless their normal is shorter than 1e-3) and the
    // packed copy the box test reads.
    void setFromMatrix(const Matrix44& viewProjection);

    const Plane& getPlane(uint32_t index) const { return m_planes[index]; }
    const Plane* getPlanes() const { return m_planes; }

    // Strictly inside all six planes.
    bool containsPoint(const Vector3& p) const override
    {
        for (const Plane& plane : m_planes)
            if (plane.getDistance(p) <= 0.0f)
                return false;
        return true;
    }

    // False when the sphere lies entirely outside one plane; conservative near corners.
    bool intersectsSphere(const Vector3& center, float radius) const override
    {
        // All six distances at once, each summed as Plane::getDistance sums it; the fillers'
        // lanes never count.
        const Float4 limit = {-radius, -radius, -radius, -radius};
        const Int4 outside = (planeLanes(m_packed[0], center) <= limit) |
                             ((planeLanes(m_packed[1], center) <= limit) & Int4{0, 0, -1, -1});
        return noLane(outside);
    }

    // intersectsSphere of up to 64 spheres, bit k for sphere k: each a centre's three floats
    // and its radius, `stride` bytes after the one before. Eight at a time where the CPU has
    // AVX2, else four; each plane's distance summed in the same order either way, so the
    // answers are the same, with no plane reloaded per sphere.
    uint64_t intersectsSpheres(const void* first, size_t stride, uint32_t count) const
    {
#if defined(__x86_64__)
        if (count >= 8 && s_wideSphereTests)
            return intersectsSpheresByEights(first, stride, count);
#endif
        return intersectsSpheresByFours(first, stride, count);
    }

    // The roads of intersectsSpheres, public for the tests that compare them. ByEights only
    // where hasWideSphereTests() says the CPU runs it.
    uint64_t intersectsSpheresByFours(const void* first, size_t stride, uint32_t count) const
    {
        return passedFrom(first, stride, count, 0, 0);
    }
#if defined(__x86_64__)
    uint64_t intersectsSpheresByEights(const void* first, size_t stride, uint32_t count) const;
#endif
    static bool hasWideSphereTests();

    bool intersectsBox(const Vector3& center, const Vector3& halfExtents) const override
    {
        // Four planes per group: n.c + d + |n|.e must be positive in every lane.
        const Float4 g0 = boxLanes(m_packed[0], center, halfExtents);
        const Float4 g1 = boxLanes(m_packed[1], center, halfExtents);
        const Int4 inside = (g0 > 0.0f) & (g1 > 0.0f);
        return everyLane(inside);
    }

    bool intersectsBoxMinMax(const Vector3& boxMin, const Vector3& boxMax) const
    {
        return intersectsBox((boxMin + boxMax) * 0.5f, (boxMax - boxMin) * 0.5f);
    }

    // Strictly inside all six planes, every corner of the box. Rounded as the other tests
    // are: a caller that needs the answer for the points near the box widens it.
    bool containsBox(const Vector3& center, const Vector3& halfExtents) const
    {
        const Float4 g0 = planeLanes(m_packed[0], center) - extentLanes(m_packed[0], halfExtents);
        const Float4 g1 = planeLanes(m_packed[1], center) - extentLanes(m_packed[1], halfExtents);
        return everyLane((g0 > 0.0f) & (g1 > 0.0f));
    }

    unsigned getType() const override { return FrustumType; }

private:
    typedef float Float4 __attribute__((vector_size(16)));
    typedef int32_t Int4 __attribute__((vector_size(16)));

    // Components of one group of four planes: all nx, all ny, all nz, all d.
    struct PackedPlanes
    {
        Float4 nx, ny, nz, d;
    };

    // Lanes of a comparison are all ones or all zeros: their sign bits say it all.
    static bool noLane(Int4 lanes)
    {
#if defined(__SSE2__)
        return _mm_movemask_ps(reinterpret_cast<__m128>(lanes)) == 0;
#else
        return (lanes[0] | lanes[1] | lanes[2] | lanes[3]) == 0;
#endif
    }
    static bool everyLane(Int4 lanes)
    {
#if defined(__SSE2__)
        return _mm_movemask_ps(reinterpret_cast<__m128>(lanes)) == 0xF;
#else
        return (lanes[0] & lanes[1] & lanes[2] & lanes[3]) != 0;
#endif
    }

    static Float4 abs4(Float4 v) { return reinterpret_cast<Float4>(reinterpret_cast<Int4>(v) & 0x7fffffff); }

    static Float4 planeLanes(const PackedPlanes& p, const Vector3& c) { return p.nx * c.x + p.ny * c.y + p.nz * c.z + p.d; }

    static Float4 extentLanes(const PackedPlanes& p, const Vector3& e)
    {
        return abs4(p.nx) * e.x + abs4(p.ny) * e.y + abs4(p.nz) * e.z;
    }

    static Float4 boxLanes(const PackedPlanes& p, const Vector3& c, const Vector3& e)
    {
        return p.nx * c.x + p.ny * c.y + p.nz * c.z + p.d + abs4(p.nx) * e.x + abs4(p.ny) * e.y + abs4(p.nz) * e.z;
    }

    // The groups of four from sphere k on, then the single tests of the tail, or'ed into
    // the bits already passed.
    uint64_t passedFrom(const void* first, size_t stride, uint32_t count, uint32_t k, uint64_t passed) const
    {
        const auto* bytes = static_cast<const unsigned char*>(first);
#if defined(__SSE2__)
        for (; k + 4 <= count; k += 4) {
            __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + k * stride));
            __m128 y = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + (k + 1) * stride));
            __m128 z = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + (k + 2) * stride));
            __m128 r = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + (k + 3) * stride));
            _MM_TRANSPOSE4_PS(x, y, z, r);
            const __m128 limit = _mm_sub_ps(_mm_setzero_ps(), r);
            __m128 outside = _mm_setzero_ps();
            for (const Plane& plane : m_planes) {
                const __m128 distance = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane.nx), x), _mm_mul_ps(_mm_set1_ps(plane.ny), y)),
                               _mm_mul_ps(_mm_set1_ps(plane.nz), z)),
                    _mm_set1_ps(plane.d));
                outside = _mm_or_ps(outside, _mm_cmple_ps(distance, limit));
            }
            passed |= uint64_t(~_mm_movemask_ps(outside) & 0xF) << k;
        }
#endif
        for (; k < count; ++k) {
            float sphere[4];
            std::memcpy(sphere, bytes + k * stride, sizeof(sphere));
            if (intersectsSphere(Vector3(sphere[0], sphere[1], sphere[2]), sphere[3]))
                passed |= uint64_t(1) << k;
        }
        return passed;
    }

    void packPlanes();

    static const bool s_wideSphereTests;

    Plane m_planes[6];
    // Group 0 holds planes 3, 2, 1, 0; group 1 two always-passing fillers, then planes 5, 4.
    PackedPlanes m_packed[2];
};
