#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"

#include <cstdint>

// One distance query between two convex point sets, each placed by its own transform
// (row vectors, translation in elements 12-14) and thickened by a margin.
struct ConvexDistanceInput
{
    Matrix44 transformA;
    Matrix44 transformB;
    uint32_t pointCountA = 0;
    const float* pointsA = nullptr; // x, y, z per point, local to transformA
    uint32_t pointCountB = 0;
    const float* pointsB = nullptr;
    float maxDistanceSquared = 1e18f; // sets further apart than this end the search early
    float marginA = 0.0f;
    float marginB = 0.0f;
};

namespace GeometryUtil
{
// The simplex of the distance iteration: up to four vertices w = p - q of the Minkowski
// difference with their support points p on A and q on B, and the closest point of the
// simplex to the origin, found by Voronoi regions. Scratch for one query at a time.
class SimplexSolver
{
public:
    SimplexSolver() { reset(); }

    void reset();
    void addVertex(const Vector3& w, const Vector3& p, const Vector3& q);
    // Brings the closest point up to date and writes it to v; false when the simplex has
    // degenerated.
    bool closest(Vector3& v);
    // True when w is one of the vertices or the last one added.
    bool inSimplex(const Vector3& w) const;
    // The closest point of the last update, without updating.
    void backupClosest(Vector3& v) const;
    // The closest points on A and on B.
    bool computePoints(Vector3& p1, Vector3& p2);
    uint32_t getVertexCount() const { return m_vertexCount; }

private:
    struct SubSimplexResult
    {
        Vector3 closestPoint;
        float weights[4];
        bool used[4];
        bool degenerate;

        void reset();
        void setWeights(float a, float b, float c, float d);
        bool isValid() const { return weights[0] >= 0.0f && weights[1] >= 0.0f && weights[2] >= 0.0f && weights[3] >= 0.0f; }
    };

    bool updateClosestVectorAndPoints();
    void reduceVertices(const bool used[4]);
    void removeVertex(uint32_t index);
    static void closestPointOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                                       SubSimplexResult& result);
    static bool closestPointInTetrahedron(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                                          const Vector3& d, SubSimplexResult& result);

    uint32_t m_vertexCount = 0;
    Vector3 m_simplexW[5];
    Vector3 m_simplexP[5];
    Vector3 m_simplexQ[5];
    Vector3 m_cachedP1;
    Vector3 m_cachedP2;
    Vector3 m_cachedV;
    Vector3 m_lastW;
    bool m_cachedValidClosest = false;
    bool m_needsUpdate = true;
    SubSimplexResult m_cachedResult{};
};

// Distance between the convex hulls of the two sets of input, less both margins (negative
// when only the margins overlap, 0 when the hulls touch or overlap), by the GJK iteration.
// normal points from B towards A, unit length while the hulls are apart; pointOnB is the
// nearest point of B's thickened hull. When the search ends without an answer (sets beyond
// the bound, no convergence, bad input) only distance is written: 3.4028235e38. Null point
// arrays with points and non-finite transforms, margins or points give a log line.
void computeConvexDistance(SimplexSolver& solver, const ConvexDistanceInput& input, float& distance,
                           Vector3& normal, Vector3& pointOnB);
} // namespace GeometryUtil
