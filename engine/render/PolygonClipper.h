#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector4.h"

#include <cstdint>
#include <vector>

// Convex polygons over one array of four-float vertices: clip-space (x, y, z, w), after
// projection (x / w, y / w, z / w, 1 / w). A polygon under construction is kept only when it
// has at least three vertices.
class PolygonSet
{
public:
    struct Polygon
    {
        uint32_t count;
        uint32_t first;
    };

    void reserve(uint32_t maxPolygons, uint32_t maxVertices);
    void reset();

    void addVertex(const Vector4& v) { m_vertices.push_back(v); }
    // Ends the polygon under construction: kept with three or more vertices, else dropped.
    void commit();
    // Drops the polygon under construction.
    void discard() { m_vertices.resize(m_open); }
    void addPolygon(const Vector4* vertices, uint32_t count);

    uint32_t getNumPolygons() const { return static_cast<uint32_t>(m_polygons.size()); }
    const Polygon& getPolygon(uint32_t i) const { return m_polygons[i]; }
    const Vector4* getVertices(uint32_t i) const { return m_vertices.data() + m_polygons[i].first; }
    Vector4* getVertices(uint32_t i) { return m_vertices.data() + m_polygons[i].first; }
    bool empty() const { return m_polygons.empty(); }

private:
    std::vector<Vector4> m_vertices;
    std::vector<Polygon> m_polygons;
    uint32_t m_open = 0;
};

// The cells of a light grid: gridX x gridY x gridZ words, cell (x, y, z) at
// x + gridX (y + gridY z); the low word holds the point-light bits, the high word the
// spot-light bits.
struct LightGridCells
{
    uint64_t* cells = nullptr;
    uint32_t gridX = 0;
    uint32_t gridY = 0;
    uint32_t gridZ = 0;
};

// Marks the grid cells that a closed convex volume reaches: clips the volume by the near
// and far planes and a small-w guard plane, capping every cut so that it stays closed,
// projects it, clips it to the screen, and then finds per tile the depth range of its faces,
// which for a closed convex volume is the depth range of the volume over that tile.
class PolygonClipper
{
public:
    // Sized for volumes of up to maxFaces faces of up to maxVertices vertices once clipped.
    // The projection uses row vectors (its [2][3] turns view z into w); the slice constants
    // are those of the light grid: 1 / first slice depth, s and k.
    PolygonClipper(uint32_t maxFaces, uint32_t maxVertices, const Matrix44& projection, float nearDepth,
                   float invFirstSliceDepth, float sliceScale, float sliceBias);

    // Sets bit (bit mod 32) of the spot mask in every reached cell; true when anything was
    // left after projection.
    bool fillConvexVolume(const LightGridCells& grid, const PolygonSet& faces, uint32_t bit);

    // The steps, usable on their own. Splits put each vertex on its side and the crossing
    // point of an edge on both, placed exactly on the plane; either output may be null.
    static void splitByNearPlane(const Vector4* v, uint32_t count, PolygonSet* inside, PolygonSet* outside);
    static void splitByFarPlane(const Vector4* v, uint32_t count, PolygonSet* inside, PolygonSet* outside);
    static void splitByW(const Vector4* v, uint32_t count, float c, PolygonSet* above, PolygonSet* below);
    static void splitByX(const Vector4* v, uint32_t count, float c, PolygonSet* lower, PolygonSet* upper);
    static void splitByY(const Vector4* v, uint32_t count, float c, PolygonSet* lower, PolygonSet* upper);

    enum CapPlane
    {
        CapNear, // z = -w
        CapFar,  // z = w
        CapW,    // w = c
    };
    // Closes a cut: from the pieces set aside, a fan of polygons around the centroid of their
    // vertices on the plane.
    static void buildCap(const PolygonSet& pieces, CapPlane plane, float c, PolygonSet& caps);

    // False when nothing of the volume lies between the near and far planes.
    bool clipNearFar(const PolygonSet& faces);
    void clipW();
    bool project();
    void clipToScreen();

    // The depth slices [first, last) that the view distances [nearest, farthest] reach, with
    // the constants of the grid's logarithmic slicing; clamped to the n slices as floats, so
    // that no infinite or NaN value is ever converted.
    static void getSliceRange(float nearest, float farthest, float invFirstSliceDepth, float sliceScale,
                              float sliceBias, uint32_t n, uint32_t& first, uint32_t& last);
    // floor or ceil of v clamped to [lo, hi] before conversion; NaN gives lo.
    static uint32_t clampFloor(float v, uint32_t lo, uint32_t hi);
    static uint32_t clampCeil(float v, uint32_t lo, uint32_t hi);

    // Whether the steps print their polygon sets and the tile range.
    bool printPolygons = false;
    bool printRange = false;
    static void print(const PolygonSet& set, const char* title);

    // The result sets of the last fill (tests look at them).
    const PolygonSet& getClipped() const { return m_sets[ResultZ]; }
    const PolygonSet& getScreenPolygons() const { return m_sets[ResultW]; }
    // The tile range of the last fill, first inclusive, last exclusive.
    uint32_t rangeX[2] = {0, 0};
    uint32_t rangeY[2] = {0, 0};

private:
    enum SetIndex
    {
        Faces,   // faces inside the near plane, later pieces below the guard plane
        Outside, // pieces outside a plane
        Caps,
        ResultZ, // after near and far clipping, reused for the projected polygons
        ResultW, // after guard clipping, reused for the screen-clipped polygons
        Column,
        NumSets
    };

    void splitColumn(PolygonSet& carried, PolygonSet& next, float x);
    void fillRows(const LightGridCells& grid, uint32_t column, uint64_t mask);
    // The view-space z range of the polygon's part in [y0, y1); false when it has none.
    bool getStripDepthRange(const Vector4* v, uint32_t count, float y0, float y1, float& zMin, float& zMax) const;
    bool getRowDepthRange(float y0, float y1, float& zMin, float& zMax) const;

    PolygonSet m_sets[NumSets];
    PolygonSet m_scratch[3];
    Matrix44 m_projection;
    float m_nearDepth;
    float m_invFirstSliceDepth;
    float m_sliceScale;
    float m_sliceBias;
    float m_bounds[4] = {0, 0, 0, 0}; // x min, x max, y min, y max after projection
};
