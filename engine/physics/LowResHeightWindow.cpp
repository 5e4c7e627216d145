#include "engine/physics/LowResHeightWindow.h"

#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
// Origins stay far from the ends of int32, so that origin + side and the block corners of
// the coarse levels never overflow, whatever a huge position over a tiny cell gives.
constexpr float OriginLimit = 1073741824.0f;

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The window's first cell index along one axis, with the viewer at its centre.
int32_t originFor(float position, uint32_t cells, float cellSize)
{
    const float origin = std::floor((position - float(cells) * cellSize / 2.0f) / cellSize + 0.5f);
    return int32_t(std::clamp(origin, -OriginLimit, OriginLimit));
}

// New entry (c, r) takes old entry (c + dx, r + dz) where that exists and is blank elsewhere;
// rows and columns go in the order that reads every entry before it is overwritten.
template <typename T>
void shiftGrid(std::vector<T>& grid, int64_t width, int64_t height, int64_t dx, int64_t dz)
{
    if (dx <= -width || dx >= width || dz <= -height || dz >= height) {
        std::fill(grid.begin(), grid.end(), T{});
        return;
    }
    const int64_t c0 = std::max<int64_t>(0, -dx);
    const int64_t c1 = std::min(width, width - dx);
    const int64_t r0 = std::max<int64_t>(0, -dz);
    const int64_t r1 = std::min(height, height - dz);
    T* data = grid.data();
    const auto moveRow = [&](int64_t r) {
        T* row = data + r * width;
        const T* source = data + (r + dz) * width + c0 + dx;
        if (row + c0 <= source)
            std::copy(source, source + (c1 - c0), row + c0);
        else
            std::copy_backward(source, source + (c1 - c0), row + c1);
        std::fill(row, row + c0, T{});
        std::fill(row + c1, row + width, T{});
    };
    if (dz >= 0) {
        for (int64_t r = r0; r < r1; ++r)
            moveRow(r);
    } else {
        for (int64_t r = r1 - 1; r >= r0; --r)
            moveRow(r);
    }
    std::fill(data, data + r0 * width, T{});
    std::fill(data + r1 * width, data + height * width, T{});
}

// The world cell index of a coordinate inside the window; clamped before the conversion, as
// rounding at the window's edge may step past it.
int64_t cellIndex(float coordinate, float cellSize)
{
    return int64_t(std::clamp(std::floor(coordinate / cellSize), -2.0f * OriginLimit, 2.0f * OriginLimit));
}

// Candidates sort by this key: the score's bits (non-negative floats order as their bits),
// then the vertex index, so that of equal scores the first in scan order wins.
uint64_t candidateKey(uint32_t score, uint32_t index) { return (uint64_t(score) << 32) | index; }
} // namespace

LowResHeightWindow::LowResHeightWindow(uint32_t cellsX, uint32_t cellsZ, int32_t probeMask,
                                       uint32_t refreshesPerUpdate, float cellSize)
    : m_cellsX(cellsX), m_cellsZ(cellsZ), m_verticesX(cellsX + 1), m_verticesZ(cellsZ + 1), m_cellSize(cellSize),
      m_probeMask(probeMask), m_refreshesPerUpdate(refreshesPerUpdate),
      m_vertices(size_t(m_verticesX) * m_verticesZ), m_cells(size_t(cellsX) * cellsZ)
{
}

bool LowResHeightWindow::isValidWindow(int64_t cellsX, int64_t cellsZ, float cellSize)
{
    return cellsX >= 1 && cellsX <= MaxCells && cellsZ >= 1 && cellsZ <= MaxCells && std::isfinite(cellSize) &&
           cellSize > 0.0f;
}

uint32_t LowResHeightWindow::getVertexLevel(uint32_t column, uint32_t row) const
{
    const int64_t x = int64_t(m_originX) + column;
    const int64_t z = int64_t(m_originZ) + row;
    if ((x & 3) == 0 && (z & 3) == 0)
        return 4;
    if ((x & 1) == 0 && (z & 1) == 0)
        return 2;
    return 1;
}

void LowResHeightWindow::update(Bt2ScenegraphPhysicsContext& context, const Vector3& position,
                                const Vector3& direction, float cosThreshold)
{
    m_lastRefreshCount = 0;
    if (!isFinite(position))
        return;
    move(position);
    refresh(context, position, direction, cosThreshold);
    ++m_updateCounter;
}

void LowResHeightWindow::move(const Vector3& position)
{
    const int32_t originX = originFor(position.x, m_cellsX, m_cellSize);
    const int32_t originZ = originFor(position.z, m_cellsZ, m_cellSize);
    if (originX == m_originX && originZ == m_originZ)
        return;
    const int64_t dx = int64_t(originX) - m_originX;
    const int64_t dz = int64_t(originZ) - m_originZ;
    shiftGrid(m_vertices, m_verticesX, m_verticesZ, dx, dz);
    shiftGrid(m_cells, m_cellsX, m_cellsZ, dx, dz);
    m_originX = originX;
    m_originZ = originZ;
    // The cells that came in may already take heights from the kept vertices or the coarse levels.
    for (uint32_t r = 0; r < m_cellsZ; ++r) {
        const bool rowKept = int64_t(r) + dz >= 0 && int64_t(r) + dz < int64_t(m_cellsZ);
        for (uint32_t c = 0; c < m_cellsX; ++c) {
            if (!rowKept || int64_t(c) + dx < 0 || int64_t(c) + dx >= int64_t(m_cellsX))
                computeCell(c, r);
        }
    }
}

void LowResHeightWindow::refresh(Bt2ScenegraphPhysicsContext& context, const Vector3& position,
                                 const Vector3& direction, float cosThreshold)
{
    // Scores and ages do not change while one update refreshes, and a refreshed vertex leaves
    // the candidates, so the picks come in the order of one sort of this update's candidates.
    uint64_t left = m_refreshesPerUpdate;
    for (int pass = 0; pass < 2 && left > 0; ++pass) {
        if (pass == 0)
            collectInvalid(direction, cosThreshold);
        else
            collectStale();
        std::vector<uint64_t>& keys = m_candidates;
        const size_t count = size_t(std::min<uint64_t>(left, keys.size()));
        std::partial_sort(keys.begin(), keys.begin() + std::ptrdiff_t(count), keys.end());
        for (size_t i = 0; i < count; ++i)
            probe(context, position, uint32_t(keys[i]));
        left -= count;
    }
}

// Invalid vertices by distance from the centre, coarse levels nearer, those outside the
// viewing cone 16 times farther; a vertex must beat 16 x (fc^2 + fr^2).
void LowResHeightWindow::collectInvalid(const Vector3& direction, float cosThreshold)
{
    m_candidates.clear();
    float vx = direction.x;
    float vz = direction.z;
    const float length = std::sqrt(vx * vx + vz * vz);
    if (length > 0.0f && std::isfinite(length)) {
        vx /= length;
        vz /= length;
    } else {
        vx = vz = 0.0f;
    }
    const float fc = float(m_verticesX - 1) / 2.0f;
    const float fr = float(m_verticesZ - 1) / 2.0f;
    const float bound = 16.0f * (fc * fc + fr * fr);
    for (uint32_t r = 0; r < m_verticesZ; ++r) {
        const float dr = float(r) - fr;
        for (uint32_t c = 0; c < m_verticesX; ++c) {
            const uint32_t index = r * m_verticesX + c;
            if (m_vertices[index].valid)
                continue;
            const float dc = float(c) - fc;
            float b = dr * dr + dc * dc;
            const uint32_t level = getVertexLevel(c, r);
            if (level == 4)
                b *= 0.25f;
            else if (level == 2)
                b *= 0.5f;
            float score = 0.0f;
            if (b > 0.0f)
                score = (vz * dr + vx * dc) / std::sqrt(b) > cosThreshold ? b : 16.0f * b;
            if (score < bound)
                m_candidates.push_back(candidateKey(std::bit_cast<uint32_t>(score), index));
        }
    }
}

// Valid vertices by age, shifted right by 2 for level 4 and by 1 for level 2; the oldest
// first, and only those whose shifted age is above 0.
void LowResHeightWindow::collectStale()
{
    m_candidates.clear();
    for (uint32_t r = 0; r < m_verticesZ; ++r) {
        for (uint32_t c = 0; c < m_verticesX; ++c) {
            const uint32_t index = r * m_verticesX + c;
            const Vertex& vertex = m_vertices[index];
            if (!vertex.valid)
                continue;
            const uint32_t level = getVertexLevel(c, r);
            const uint32_t age = (m_updateCounter - vertex.stamp) >> (level == 4 ? 2 : level == 2 ? 1 : 0);
            if (age > 0)
                m_candidates.push_back(candidateKey(~age, index));
        }
    }
}

void LowResHeightWindow::probe(Bt2ScenegraphPhysicsContext& context, const Vector3& position, uint32_t index)
{
    const uint32_t column = index % m_verticesX;
    const uint32_t row = index / m_verticesX;
    const Vector3 origin(m_cellSize * float(int64_t(m_originX) + column), position.y + ProbeHeight,
                         m_cellSize * float(int64_t(m_originZ) + row));
    const float distance =
        context.raycastClosestDistance(origin, Vector3(0.0f, -1.0f, 0.0f), uint32_t(m_probeMask), ProbeLength);
    refreshVertex(column, row, origin.y - distance);
    ++m_lastRefreshCount;
}

void LowResHeightWindow::refreshVertex(uint32_t column, uint32_t row, float height)
{
    Vertex& vertex = m_vertices[row * m_verticesX + column];
    vertex.height = height;
    vertex.stamp = m_updateCounter;
    vertex.valid = true;
    // Every cell whose own corners or coarse block corners include the vertex.
    const int64_t g = getVertexLevel(column, row);
    const int64_t c0 = std::max<int64_t>(int64_t(column) - g, 0);
    const int64_t c1 = std::min<int64_t>(int64_t(column) + g, m_cellsX);
    const int64_t r0 = std::max<int64_t>(int64_t(row) - g, 0);
    const int64_t r1 = std::min<int64_t>(int64_t(row) + g, m_cellsZ);
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c)
            computeCell(uint32_t(c), uint32_t(r));
}

void LowResHeightWindow::addCorner(int64_t column, int64_t row, float& maxHeight, bool& valid) const
{
    if (column < 0 || row < 0 || column >= int64_t(m_verticesX) || row >= int64_t(m_verticesZ))
        return;
    const Vertex& vertex = m_vertices[size_t(row) * m_verticesX + size_t(column)];
    if (!vertex.valid)
        return;
    maxHeight = valid ? std::max(maxHeight, vertex.height) : vertex.height;
    valid = true;
}

void LowResHeightWindow::computeCell(uint32_t column, uint32_t row)
{
    float maxHeight = 0.0f;
    bool valid = false;
    addCorner(column, row, maxHeight, valid);
    addCorner(column + 1, row, maxHeight, valid);
    addCorner(column, row + 1, maxHeight, valid);
    addCorner(column + 1, row + 1, maxHeight, valid);
    // Without a corner of its own, the corners of the enclosing level-2 block, then level-4 block.
    for (int64_t step = 2; step <= 4 && !valid; step *= 2) {
        const int64_t c = ((int64_t(m_originX) + column) & ~(step - 1)) - m_originX;
        const int64_t r = ((int64_t(m_originZ) + row) & ~(step - 1)) - m_originZ;
        addCorner(c, r, maxHeight, valid);
        addCorner(c + step, r, maxHeight, valid);
        addCorner(c, r + step, maxHeight, valid);
        addCorner(c + step, r + step, maxHeight, valid);
    }
    m_cells[size_t(row) * m_cellsX + column] = Cell{valid ? maxHeight : 0.0f, valid};
}

float LowResHeightWindow::raycast(const Vector3& origin, const Vector3& direction, float maxDistance) const
{
    if (!isFinite(origin) || !isFinite(direction) || !(maxDistance >= 0.0f) || !std::isfinite(maxDistance))
        return maxDistance;
    const float size = m_cellSize;
    const float x0 = size * float(m_originX);
    const float x1 = size * float(int64_t(m_originX) + m_cellsX);
    const float z0 = size * float(m_originZ);
    const float z1 = size * float(int64_t(m_originZ) + m_cellsZ);

    // Clip the start to the window's rectangle, first in x, then in z from the advanced point.
    float t = 0.0f;
    Vector3 p = origin;
    bool clippedX = false;
    if (p.x < x0 || p.x > x1) {
        const float edge = p.x < x0 ? x0 : x1;
        if (!(p.x < x0 ? direction.x > 0.0f : direction.x < 0.0f))
            return maxDistance;
        t = (edge - origin.x) / direction.x;
        if (t > maxDistance)
            return maxDistance;
        p = origin + direction * t;
        p.x = edge;
        clippedX = true;
    }
    if (p.z < z0 || p.z > z1) {
        const float edge = p.z < z0 ? z0 : z1;
        if (!(p.z < z0 ? direction.z > 0.0f : direction.z < 0.0f))
            return maxDistance;
        // The whole way from the origin counts against the maximum.
        t += (edge - p.z) / direction.z;
        if (t > maxDistance)
            return maxDistance;
        p = origin + direction * t;
        p.z = edge;
        // Past the x edge, not back before it by rounding.
        if (clippedX)
            p.x = direction.x > 0.0f ? std::max(p.x, x0) : std::min(p.x, x1);
    }
    if (p.x < x0 || p.x > x1 || p.z < z0 || p.z > z1)
        return maxDistance;
    int64_t column = std::clamp<int64_t>(cellIndex(p.x, size) - m_originX, 0, int64_t(m_cellsX) - 1);
    int64_t row = std::clamp<int64_t>(cellIndex(p.z, size) - m_originZ, 0, int64_t(m_cellsZ) - 1);

    // Cell by cell along the ray's path in x and z.
    const int64_t stepX = direction.x > 0.0f ? 1 : -1;
    const int64_t stepZ = direction.z > 0.0f ? 1 : -1;
    const float infinity = std::numeric_limits<float>::infinity();
    const uint64_t maxSteps = uint64_t(m_cellsX) + m_cellsZ + 1;
    for (uint64_t steps = 0; steps <= maxSteps; ++steps) {
        float nextX = infinity;
        if (direction.x != 0.0f)
            nextX = (size * float(m_originX + column + (stepX > 0 ? 1 : 0)) - origin.x) / direction.x;
        float nextZ = infinity;
        if (direction.z != 0.0f)
            nextZ = (size * float(m_originZ + row + (stepZ > 0 ? 1 : 0)) - origin.z) / direction.z;
        const bool alongX = nextX <= nextZ;
        float end = std::max(alongX ? nextX : nextZ, t);
        const bool last = end >= maxDistance;
        if (last)
            end = maxDistance;
        const Cell& cell = m_cells[size_t(row) * m_cellsX + size_t(column)];
        const float y0 = origin.y + direction.y * t;
        const float y1 = origin.y + direction.y * end;
        if (cell.valid && std::min(y0, y1) < cell.maxHeight) {
            const float length = end - t;
            if (direction.y >= 0.0f || length <= 0.0f)
                return t;
            // Where the descending ray passes the cell's top; below it already at the entry: t.
            const float fraction = (cell.maxHeight - y0) / (y1 - y0);
            return fraction >= 0.0f ? t + length * fraction : t;
        }
        if (last)
            return maxDistance;
        t = end;
        if (alongX) {
            column += stepX;
            if (column < 0 || column >= int64_t(m_cellsX))
                return maxDistance;
        } else {
            row += stepZ;
            if (row < 0 || row >= int64_t(m_cellsZ))
                return maxDistance;
        }
    }
    return maxDistance;
}
