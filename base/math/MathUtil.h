#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Free functions on the engine's matrices (row vectors, p' = p x M, translation in
// m[12..14]) and a few scalar helpers. 32-bit floats, radians. Nothing here allocates,
// logs on a numeric failure or throws; results may alias inputs unless a comment says
// otherwise.
namespace MathUtil
{
constexpr float Pi = 3.1415927f;
constexpr float HalfPi = 1.5707964f;

// result = b x a: a point transformed by result is transformed by b first, then by a.
// A full 4x4 product.
inline void multiplyMatrix(Matrix44& result, const Matrix44& a, const Matrix44& b)
{
    Matrix44 r;
    for (int row = 0; row < 4; ++row) {
        const float b0 = b.m[4 * row], b1 = b.m[4 * row + 1], b2 = b.m[4 * row + 2], b3 = b.m[4 * row + 3];
        for (int c = 0; c < 4; ++c)
            r.m[4 * row + c] = b0 * a.m[c] + b1 * a.m[4 + c] + b2 * a.m[8 + c] + b3 * a.m[12 + c];
    }
    result = r;
}

// The same product for affine matrices: m[3], m[7], m[11], m[15] of the inputs are not
// read and come out as 0, 0, 0, 1. World = local x parent world is
// multiplyAffineMatrix(world, parentWorld, local).
// Always inline: the world-matrix refreshes run it for every node of a moved tree.
[[gnu::always_inline]] inline void multiplyAffineMatrix(Matrix44& result, const Matrix44& a, const Matrix44& b)
{
#if defined(__SSE2__)
    // Whole rows in registers, in the same order of operations as the scalar form below,
    // so the results are the same bits. Element stores into a temporary read back as rows
    // would stall on store forwarding, which is what the world-matrix updates hit. The
    // broadcasts of b's elements are integer shuffles, which leave their source in place and
    // so need no register copies of it.
    const __m128 a0 = _mm_loadu_ps(a.m), a1 = _mm_loadu_ps(a.m + 4), a2 = _mm_loadu_ps(a.m + 8);
    const __m128 a3 = _mm_loadu_ps(a.m + 12);
    __m128 rows[4];
    for (int row = 0; row < 4; ++row) {
        const __m128i br = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.m + 4 * row));
        const __m128 p0 = _mm_mul_ps(_mm_castsi128_ps(_mm_shuffle_epi32(br, _MM_SHUFFLE(0, 0, 0, 0))), a0);
        const __m128 p1 = _mm_mul_ps(_mm_castsi128_ps(_mm_shuffle_epi32(br, _MM_SHUFFLE(1, 1, 1, 1))), a1);
        const __m128 p2 = _mm_mul_ps(_mm_castsi128_ps(_mm_shuffle_epi32(br, _MM_SHUFFLE(2, 2, 2, 2))), a2);
        rows[row] = _mm_add_ps(_mm_add_ps(p0, p1), p2);
    }
    rows[3] = _mm_add_ps(rows[3], a3);
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    _mm_storeu_ps(result.m, _mm_and_ps(rows[0], xyz));
    _mm_storeu_ps(result.m + 4, _mm_and_ps(rows[1], xyz));
    _mm_storeu_ps(result.m + 8, _mm_and_ps(rows[2], xyz));
    _mm_storeu_ps(result.m + 12, _mm_or_ps(_mm_and_ps(rows[3], xyz), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f)));
#else
    Matrix44 r;
    for (int row = 0; row < 4; ++row) {
        const float b0 = b.m[4 * row], b1 = b.m[4 * row + 1], b2 = b.m[4 * row + 2];
        for (int c = 0; c < 4; ++c)
            r.m[4 * row + c] = b0 * a.m[c] + b1 * a.m[4 + c] + b2 * a.m[8 + c];
    }
    for (int c = 0; c < 4; ++c)
        r.m[12 + c] += a.m[12 + c];
    // Column 3 was computed from whatever a holds there; it is fixed afterwards.
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    r.m[15] = 1.0f;
    result = r;
#endif
}

// Inverse of an affine matrix from the cofactors of its 3x3 part; m[3], m[7], m[11],
// m[15] are ignored and written as 0, 0, 0, 1. False, result untouched, when
// |det| <= 1e-36.
bool invertAffineMatrix(Matrix44& result, const Matrix44& m);
// General 4x4 inverse by cofactors. False, result untouched, when |det| < 1e-36.
bool invertMatrix(Matrix44& result, const Matrix44& m);

// result = T(position) x frame x T(offset) with frame treated as affine: a point p maps
// to (p + position) x R(frame) + translation(frame) + offset.
void buildTransformMatrix(const Vector3& offset, const Matrix44& frame, const Vector3& position, Matrix44& result);
// World to view space, the camera looking along -z with +y up. The direction and the
// side axis are normalised only when their squared length exceeds 1e-6.
Matrix44& buildViewMatrix(Matrix44& result, const Vector3& eye, const Vector3& direction, const Vector3& up);
// Re-orthonormalises rows 0-2 (their first three elements) in Gram-Schmidt order; each
// step is skipped while its length or dot product lies in [0.99999, 1.00001].
void orthonormalize(Matrix44& m);

// Transforms count points read `stride` bytes apart (0 means 12) as p x m into the
// contiguous array out, which may be the input itself. False, with a log line, for a
// null array or a stride below 12.
bool transformPoints(Vector3* out, const Matrix44& m, const void* points, uint32_t count, uint32_t stride = 0);

// Householder QR of an m x n matrix stored column by column (column j at j*m); source
// and destination may be the same array. True when the matrix has full rank.
bool decomposeQR(uint32_t m, uint32_t n, const float* source, float* destination, float* rdiag);
// Least-squares solution of A x = b after a successful decomposeQR: x (m floats, may be b)
// receives the solution in x[0 .. n-1]. False, with a log line, for null arrays or n > m.
bool solveQR(uint32_t m, uint32_t n, const float* qr, const float* rdiag, const float* b, float* x);

// Spreads weight bilinearly over the four lattice corners around (x, z); each corner's hashed
// value noise picks its bucket in 0 .. maxIndex, so a point always feeds the same buckets.
// Adds, in this order, weight (1 - fx)(1 - fz), (1 - fx) fz, fx (1 - fz) and fx fz for the
// corners (ix, iz), (ix, iz + 1), (ix + 1, iz), (ix + 1, iz + 1). The hash wraps at 32 bits.
// A coordinate that is not finite adds nothing; floors beyond the 32-bit range are clamped.
void addBilinearToHashedBuckets(float buckets[], uint32_t maxIndex, int32_t seed, float x, float z, float weight);

inline bool isAbsLess(double a, double b) { return std::fabs(a) < b; }
inline float degToRad(float degrees) { return degrees / 180.0f * Pi; }
inline float radToDeg(float radians) { return radians * 180.0f / Pi; }
// 0 for both zeros and for NaN.
inline float sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
inline bool isNaN(float x) { return std::isnan(x); }
inline bool isFinite(float x) { return std::isfinite(x); }
} // namespace MathUtil
