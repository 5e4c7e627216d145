/*
 * Inverts, builds and re-orthonormalises row-vector matrices, transforms point arrays, solves
 * least-squares systems and scatters weights into hashed buckets. The functions keep no state
 * between calls. decomposeQR() and solveQR() are a pair: the first packs the reflectors and the
 * upper triangle into one array with the diagonal apart in rdiag, and the second relies on exactly
 * that layout, so both have to change together. addBilinearToHashedBuckets() finds its lattice
 * cell through latticeCoordinate() and a bucket for each corner through hashedBucket().
 */
#include "base/math/MathUtil.h"

#include "base/log/LogManager.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Scales the first three elements of a row to unit length unless it is already within
// the band or too short to normalise.
void normalizeRow(float* row)
{
    const float squared = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
    // k is the factor to unit length: a squared length of 4 gives 0.5. A row no longer than about
    // 0.001 gets k = 1, which falls inside the band and leaves it alone.
    const float k = squared > 1e-6f ? 1.0f / std::sqrt(squared) : 1.0f;
    if (k > 1.00001f || k < 0.99999f) {
        row[0] *= k;
        row[1] *= k;
        row[2] *= k;
    }
}

inline bool outsideBand(float d) { return d > 1.00001f || d < 0.99999f; }

inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
} // namespace

namespace MathUtil
{
bool invertAffineMatrix(Matrix44& result, const Matrix44& matrix)
{
    const float* m = matrix.m;
    const float c0 = m[5] * m[10] - m[6] * m[9];
    const float c1 = m[1] * m[10] - m[2] * m[9];
    const float c2 = m[1] * m[6] - m[2] * m[5];
    // Expansion along m[0], m[4], m[8]; the same three minors serve again as the first row of the
    // inverse.
    const float det = m[0] * c0 - m[4] * c1 + m[8] * c2;
    if (std::fabs(det) <= 1e-36f)
        return false;

    const float k = 1.0f / det;
    Matrix44 r;
    r.m[0] = c0 * k;
    r.m[1] = -c1 * k;
    r.m[2] = c2 * k;
    r.m[4] = -(m[4] * m[10] - m[6] * m[8]) * k;
    r.m[5] = (m[0] * m[10] - m[2] * m[8]) * k;
    r.m[6] = -(m[0] * m[6] - m[2] * m[4]) * k;
    r.m[8] = (m[4] * m[9] - m[5] * m[8]) * k;
    r.m[9] = -(m[0] * m[9] - m[1] * m[8]) * k;
    r.m[10] = (m[0] * m[5] - m[1] * m[4]) * k;
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    // The inverse translation is -t times the inverted 3x3 part, so r.m[0..10] must be final here.
    // With a uniform scale of 2 and a translation of (6, 0, 0), r.m[0] is 0.5 and r.m[12] is -3.
    r.m[12] = -(m[12] * r.m[0] + m[13] * r.m[4] + m[14] * r.m[8]);
    r.m[13] = -(m[12] * r.m[1] + m[13] * r.m[5] + m[14] * r.m[9]);
    r.m[14] = -(m[12] * r.m[2] + m[13] * r.m[6] + m[14] * r.m[10]);
    r.m[15] = 1.0f;
    result = r;
    return true;
}

bool invertMatrix(Matrix44& result, const Matrix44& matrix)
{
    const float* m = matrix.m;
    // 2x2 minors of the upper two and lower two rows.
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];

    // Laplace expansion by row pairs: each upper minor meets the lower minor of the two other
    // columns, s0 (columns 0, 1) with c5 (columns 2, 3). The twelve minors also supply all sixteen
    // cofactors below.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Negated so that a NaN determinant is rejected too.
    if (!(std::fabs(det) >= 1e-36f))
        return false;
    const float k = 1.0f / det;

    Matrix44 r;
    r.m[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * k;
    r.m[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * k;
    r.m[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * k;
    r.m[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * k;
    r.m[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * k;
    r.m[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * k;
    r.m[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * k;
    r.m[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * k;
    r.m[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * k;
    r.m[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * k;
    r.m[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * k;
    r.m[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * k;
    r.m[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * k;
    r.m[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * k;
    r.m[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * k;
    r.m[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * k;
    result = r;
    return true;
}

void buildTransformMatrix(const Vector3& offset, const Matrix44& frame, const Vector3& position, Matrix44& result)
{
    Matrix44 f = frame;
    // multiplyMatrix() is a full 4x4 product, so the fourth column has to be forced to 0, 0, 0, 1
    // for the frame to act as affine.
    f.m[3] = f.m[7] = f.m[11] = 0.0f;
    f.m[12] = frame.m[12] + offset.x;
    f.m[13] = frame.m[13] + offset.y;
    f.m[14] = frame.m[14] + offset.z;
    f.m[15] = 1.0f;
    Matrix44 t;
    t.setTranslation(position);
    // The position is applied before the frame and the offset after it. With a frame of scale 2
    // and translation (1, 0, 0), position (3, 0, 0) and offset (5, 0, 0), the origin lands at x =
    // 3 * 2 + 1 + 5 = 12.
    multiplyMatrix(result, f, t);
}

Matrix44& buildViewMatrix(Matrix44& result, const Vector3& eye, const Vector3& direction, const Vector3& up)
{
    Vector3 f = direction;
    f.normalizeIfNotTiny();
    // up must not be parallel to the direction: the cross product would vanish and leave no side
    // axis, and u is derived from s as well.
    Vector3 s = f.cross(up);
    s.normalizeIfNotTiny();
    const Vector3 u = s.cross(f);

    float* m = result.m;
    // The axes go into columns because points are row vectors, with f negated to look along -z. An
    // eye at (0, 0, 5) looking along (0, 0, -1) gives m[14] = -5, which puts the world origin 5
    // units in front.
    m[0] = s.x;
    m[4] = s.y;
    m[8] = s.z;
    m[1] = u.x;
    m[5] = u.y;
    m[9] = u.z;
    m[2] = -f.x;
    m[6] = -f.y;
    m[10] = -f.z;
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = -s.dot(eye);
    m[13] = -u.dot(eye);
    m[14] = f.dot(eye);
    m[15] = 1.0f;
    return result;
}

void orthonormalize(Matrix44& matrix)
{
    float* row0 = matrix.m;
    float* row1 = matrix.m + 4;
    float* row2 = matrix.m + 8;

    normalizeRow(row0);

    const float d = dot3(row0, row1);
    if (outsideBand(d))
        for (int i = 0; i < 3; ++i)
            row1[i] -= row0[i] * d;
    normalizeRow(row1);

    // Both dot products are taken before row 2 changes, and after rows 0 and 1 have been through
    // normalizeRow(), since row * d is a projection only for a unit row.
    const float d0 = dot3(row0, row2);
    const float d1 = dot3(row1, row2);
    if (outsideBand(d0) || outsideBand(d1))
        for (int i = 0; i < 3; ++i)
            row2[i] -= row0[i] * d0 + row1[i] * d1;
    normalizeRow(row2);
}

bool transformPoints(Vector3* out, const Matrix44& m, const void* points, uint32_t count, uint32_t stride)
{
    if (stride == 0)
        stride = sizeof(Vector3);
    // Tested before the pointers, so an empty call may pass null arrays.
    if (count == 0)
        return true;
    if (out == nullptr || points == nullptr || stride < sizeof(Vector3)) {
        LogManager::getInstance().printError("Error: transformPoints needs two arrays and a stride of at least 12 "
                                             "bytes (stride %u).\n",
                                             stride);
        return false;
    }
    // Rows as four-lane vectors; each point is read whole before its slot is written,
    // which keeps the in-place case correct.
    typedef float Float4 __attribute__((vector_size(16)));
    const Float4 row0 = {m.m[0], m.m[1], m.m[2], 0.0f};
    const Float4 row1 = {m.m[4], m.m[5], m.m[6], 0.0f};
    const Float4 row2 = {m.m[8], m.m[9], m.m[10], 0.0f};
    const Float4 row3 = {m.m[12], m.m[13], m.m[14], 0.0f};
    const unsigned char* in = static_cast<const unsigned char*>(points);
    for (uint32_t i = 0; i < count; ++i) {
        float p[3];
        // The copy lets points sit at any alignment inside a larger vertex. In place, output i
        // ends at byte 12 * (i + 1), never past the start of input i + 1, so unread points survive
        // even with a wider stride.
        std::memcpy(p, in + static_cast<size_t>(i) * stride, sizeof(p));
        const Float4 r = row0 * p[0] + row1 * p[1] + row2 * p[2] + row3;
        out[i].set(r[0], r[1], r[2]);
    }
    return true;
}

// On return, column k holds its reflector from row k down and the entries of R above row k; R's
// diagonal is in rdiag. Columns (3, 4) and (1, 2) become (1.6, 0.8) and (-2.2, 2), with rdiag =
// (-5, -0.4).
bool decomposeQR(uint32_t m, uint32_t n, const float* source, float* destination, float* rdiag)
{
    const size_t size = static_cast<size_t>(m) * n;
    if (size != 0 && (source == nullptr || destination == nullptr || rdiag == nullptr)) {
        LogManager::getInstance().printError("Error: decomposeQR needs a source, a destination and an rdiag array.\n");
        return false;
    }
    if (source != destination && size != 0)
        std::memmove(destination, source, size * sizeof(float));

    float* a = destination;
    bool fullRank = true;
    for (uint32_t k = 0; k < n; ++k) {
        float* colK = a + static_cast<size_t>(k) * m;
        float nrm = 0.0f;
        for (uint32_t i = k; i < m; ++i) {
            const float x = colK[i];
            // The column norm is accumulated through ratios instead of squared entries, so values
            // near 1e20, whose squares exceed the float range, still give a finite result.
            if (nrm != 0.0f) {
                const float r = x / nrm;
                nrm = std::fabs(nrm) * std::sqrt(r * r + 1.0f);
            } else {
                nrm = std::fabs(x);
            }
        }
        if (nrm != 0.0f) {
            // nrm takes the sign of the pivot, so the scaled pivot is not negative and adding 1
            // cannot cancel; colK[k] ends between 1 and 2 and is a usable divisor.
            if (colK[k] < 0.0f)
                nrm = -nrm;
            for (uint32_t i = k; i < m; ++i)
                colK[i] /= nrm;
            colK[k] += 1.0f;
            for (uint32_t j = k + 1; j < n; ++j) {
                float* colJ = a + static_cast<size_t>(j) * m;
                float s = 0.0f;
                for (uint32_t i = k; i < m; ++i)
                    s += colK[i] * colJ[i];
                // The reflector's squared length is twice colK[k], so the usual factor 2 / (v.v)
                // reduces to 1 / colK[k].
                s = -s / colK[k];
                for (uint32_t i = k; i < m; ++i)
                    colJ[i] += s * colK[i];
            }
        } else {
            // Nothing is left from row k down, so no reflector is stored and solveQR() would
            // divide by zero here. Columns past the last row also end up in this branch, so n > m
            // returns false.
            fullRank = false;
        }
        rdiag[k] = -nrm;
    }
    return fullRank;
}

bool solveQR(uint32_t m, uint32_t n, const float* qr, const float* rdiag, const float* b, float* x)
{
    if (n > m) {
        LogManager::getInstance().printError("Error: solveQR needs at least as many rows as columns (%u < %u).\n", m, n);
        return false;
    }
    if (m != 0 && (qr == nullptr || rdiag == nullptr || b == nullptr || x == nullptr)) {
        LogManager::getInstance().printError("Error: solveQR needs the factored matrix, rdiag, b and x.\n");
        return false;
    }
    // x must have room for all m values, even though the solution fills only the first n.
    if (b != x && m != 0)
        std::memmove(x, b, static_cast<size_t>(m) * sizeof(float));

    // x = Q^T b
    for (uint32_t k = 0; k < n; ++k) {
        const float* colK = qr + static_cast<size_t>(k) * m;
        float s = 0.0f;
        for (uint32_t i = k; i < m; ++i)
            s += colK[i] * x[i];
        s = -s / colK[k];
        for (uint32_t i = k; i < m; ++i)
            x[i] += s * colK[i];
    }
    // R x = Q^T b
    for (uint32_t k = n; k-- > 0;) {
        const float* colK = qr + static_cast<size_t>(k) * m;
        x[k] /= rdiag[k];
        for (uint32_t i = 0; i < k; ++i)
            x[i] -= x[k] * colK[i];
    }
    return true;
}

namespace
{
// The lattice coordinate as a 32-bit integer; clamped as a float first, since converting an
// out-of-range float is undefined.
int32_t latticeCoordinate(float floored)
{
    if (floored < -2147483648.0f)
        return INT32_MIN;
    // INT32_MAX has no exact float; the test is against 2^31, the first value that does not fit.
    if (floored >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(floored);
}

uint32_t hashedBucket(uint32_t n, uint32_t maxIndex)
{
    // Unsigned arithmetic keeps the wrap-around defined. For n = 0 and maxIndex = 3, v is
    // 1376312589, noise about -0.282 and scaled about 1.44, which selects bucket 1.
    const uint32_t h = n ^ (n << 13);
    const uint32_t v = (h * (h * h * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    const float noise = 1.0f - float(v) / 1073741824.0f;
    // Widened to 64 bits so that maxIndex + 1 cannot wrap to 0. A noise of exactly 1 scales to
    // maxIndex + 1, hence the clamp in the return.
    const float scaled = (noise * 0.5f + 0.5f) * float(uint64_t(maxIndex) + 1);
    // noise lies in (-1, 1], so scaled is never negative; the top end is clamped below.
    const uint64_t bucket = scaled >= 4294967296.0f ? UINT32_MAX : uint64_t(scaled);
    return bucket < maxIndex ? uint32_t(bucket) : maxIndex;
}
} // namespace

// buckets must hold maxIndex + 1 entries. Corners that hash to the same bucket simply add up
// there.
void addBilinearToHashedBuckets(float buckets[], uint32_t maxIndex, int32_t seed, float x, float z, float weight)
{
    if (!std::isfinite(x) || !std::isfinite(z))
        return;
    const float floorX = std::floor(x), floorZ = std::floor(z);
    const int32_t ix = latticeCoordinate(floorX), iz = latticeCoordinate(floorZ);
    const float fx = x - floorX, fz = z - floorZ;
    // Casting to unsigned first lets negative coordinates and seeds wrap. A step in z is worth 57
    // and a step in x is worth 1, which is where the offsets 57, 1 and 58 below come from.
    const uint32_t base = uint32_t(iz) * 57u + uint32_t(seed) * 97u;
    const uint32_t n = base + uint32_t(ix);
    // The four shares add up to weight: x = 2.25, z = 0.5 and weight 1 give 0.375, 0.375, 0.125
    // and 0.125.
    buckets[hashedBucket(n, maxIndex)] += weight * (1.0f - fx) * (1.0f - fz);
    buckets[hashedBucket(n + 57u, maxIndex)] += weight * (1.0f - fx) * fz;
    buckets[hashedBucket(n + 1u, maxIndex)] += weight * fx * (1.0f - fz);
    buckets[hashedBucket(n + 58u, maxIndex)] += weight * fx * fz;
}
} // namespace MathUtil
