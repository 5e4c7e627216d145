#include "base/math/Frustum.h"

Frustum::Frustum() { packPlanes(); }

Frustum::Frustum(const Matrix44& viewProjection) { setFromMatrix(viewProjection); }

void Frustum::setFromMatrix(const Matrix44& viewProjection)
{
    const float* m = viewProjection.m;
    // Column j of the matrix is (m[j], m[4 + j], m[8 + j], m[12 + j]).
    const auto combine = [m](Plane& plane, int column, float sign) {
        plane.set(m[3] + sign * m[column], m[7] + sign * m[4 + column], m[11] + sign * m[8 + column],
                  m[15] + sign * m[12 + column]);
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
