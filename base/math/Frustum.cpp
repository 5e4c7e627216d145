/*
 * Builds the six planes from a matrix and tests spheres against them in batches of eight.
 * setFromMatrix writes m_planes and packPlanes mirrors them into m_packed; the single sphere and
 * box tests read the mirror, while containsPoint and the batches read m_planes. Any change to
 * m_planes must be followed by packPlanes, or the tests disagree.
 */
#include "base/math/Frustum.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

Frustum::Frustum() { packPlanes(); }

Frustum::Frustum(const Matrix44& viewProjection) { setFromMatrix(viewProjection); }

// A point times the matrix yields clip x, y, z, w from columns 0 to 3, so w - x >= 0 becomes
// column 3 minus column 0. For the identity the first plane is (-1, 0, 0, 1), which keeps x < 1.
void Frustum::setFromMatrix(const Matrix44& viewProjection)
{
    const float* m = viewProjection.m;
    // Column j of the matrix is (m[j], m[4 + j], m[8 + j], m[12 + j]).
    const auto combine = [m](Plane& plane, int column, float sign) {
        plane.set(m[3] + sign * m[column], m[7] + sign * m[4 + column], m[11] + sign * m[8 + column],
                  m[15] + sign * m[12 + column]);
        // Unit normals make plane distances comparable with sphere radii.
        plane.normalize();
    };
    combine(m_planes[0], 0, -1.0f);
    combine(m_planes[1], 0, 1.0f);
    combine(m_planes[2], 1, 1.0f);
    combine(m_planes[3], 1, -1.0f);
    combine(m_planes[4], 2, -1.0f);
    combine(m_planes[5], 2, 1.0f);
    packPlanes();
}

void Frustum::packPlanes()
{
    // Its distance is 1 for every point, so it passes the box test. The fillers must stay in lanes
    // 0 and 1 of the second group, which intersectsSphere masks out.
    const Plane filler(0.0f, 0.0f, 0.0f, 1.0f);
    const Plane* lanes[2][4] = {{&m_planes[3], &m_planes[2], &m_planes[1], &m_planes[0]},
                                {&filler, &filler, &m_planes[5], &m_planes[4]}};
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            m_packed[g].nx[l] = lanes[g][l]->nx;
            m_packed[g].ny[l] = lanes[g][l]->ny;
            m_packed[g].nz[l] = lanes[g][l]->nz;
            m_packed[g].d[l] = lanes[g][l]->d;
        }
}

bool Frustum::hasWideSphereTests()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Until this initialiser runs the flag is false, so an earlier static initialiser takes the
// narrower road and gets the same answers.
const bool Frustum::s_wideSphereTests = Frustum::hasWideSphereTests();

#if defined(__x86_64__)
namespace
{
__attribute__((target("avx2"))) inline __m256 spherePair(const float* low, const float* high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}
} // namespace

// AVX2 without FMA: a fused multiply-add would round the distances differently from the
// narrow road and the single test.
__attribute__((target("avx2"))) uint64_t Frustum::intersectsSpheresByEights(const void* first, size_t stride,
                                                                            uint32_t count) const
{
    const auto* bytes = static_cast<const unsigned char*>(first);
    const auto at = [bytes, stride](uint32_t i) { return reinterpret_cast<const float*>(bytes + i * stride); };
    uint64_t passed = 0;
    uint32_t k = 0;
    // Full blocks only: of 21 spheres, 16 are tested here and passedFrom takes the last five.
    for (; k + 8 <= count; k += 8) {
        // Spheres k..k+3 in the low halves, k+4..k+7 in the high ones: one transpose per half.
        const __m256 a = spherePair(at(k), at(k + 4)), b = spherePair(at(k + 1), at(k + 5));
        const __m256 c = spherePair(at(k + 2), at(k + 6)), d = spherePair(at(k + 3), at(k + 7));
        const __m256d xy01 = _mm256_castps_pd(_mm256_unpacklo_ps(a, b));
        const __m256d zr01 = _mm256_castps_pd(_mm256_unpackhi_ps(a, b));
        const __m256d xy23 = _mm256_castps_pd(_mm256_unpacklo_ps(c, d));
        const __m256d zr23 = _mm256_castps_pd(_mm256_unpackhi_ps(c, d));
        // The unpacks work within each 128-bit half, so lane i still belongs to sphere k + i, as
        // the result bits require.
        const __m256 x = _mm256_castpd_ps(_mm256_unpacklo_pd(xy01, xy23));
        const __m256 y = _mm256_castpd_ps(_mm256_unpackhi_pd(xy01, xy23));
        const __m256 z = _mm256_castpd_ps(_mm256_unpacklo_pd(zr01, zr23));
        const __m256 r = _mm256_castpd_ps(_mm256_unpackhi_pd(zr01, zr23));
        const __m256 limit = _mm256_sub_ps(_mm256_setzero_ps(), r);
        __m256 outside = _mm256_setzero_ps();
        for (const Plane& plane : m_planes) {
            const __m256 distance = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_broadcast_ss(&plane.nx), x),
                                            _mm256_mul_ps(_mm256_broadcast_ss(&plane.ny), y)),
                              _mm256_mul_ps(_mm256_broadcast_ss(&plane.nz), z)),
                _mm256_broadcast_ss(&plane.d));
            outside = _mm256_or_ps(outside, _mm256_cmp_ps(distance, limit, _CMP_LE_OS));
        }
        // The mask marks spheres outside some plane, hence the inversion. Widening to 64 bits
        // before the shift matters once k reaches 32.
        passed |= uint64_t(~_mm256_movemask_ps(outside) & 0xFF) << k;
    }
    return passedFrom(first, stride, count, k, passed);
}
#endif
