/*
 * Works out on the CPU which point and spot lights can touch each cell of a view-space grid and
 * uploads the result as a 3D texture. The setters and startFill first wait for a running fill,
 * because the worker reads the same members without a lock. A fill marks point lights as spheres
 * directly and hands spot light volumes to a polygon clipper. finishAndUpload joins the fill
 * before it reads the cells, then has the light list refresh its own texture.
 */
#include "engine/render/LightListRasterizer.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/math/MathUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/render/LightList.h"
#include "engine/scene/LightSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t MapWriteDiscard = 1;
// Eight cone triangles, eight prism quadrilaterals and the base octagon make 17.
constexpr uint32_t MaxVolumeFaces = 17;
constexpr uint32_t MaxClippedVertices = 16;
// tan(22.5 degrees): the octagon around a circle of radius R.
constexpr float OctagonScale = 0.41421357f;

// Leaves out the divide by w, so points behind the eye stay usable for clipping.
Vector4 transform(const Matrix44& m, const Vector3& p)
{
    return Vector4(p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                   p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                   p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14],
                   p.x * m.m[3] + p.y * m.m[7] + p.z * m.m[11] + m.m[15]);
}

// The normalised screen range [lo, hi] of a perspective-projected sphere along one axis,
// from the tangent planes through the eye.
void projectSphereAxis(float a, float z, float r, float scale, float offset, float& lo, float& hi)
{
    lo = -1.0f;
    hi = 1.0f;
    const float den = a * a + z * z;
    // This equals z * z * (den - r * r), so it is negative when the eye is inside the circle. The
    // full range [-1, 1] then stays and nothing is culled.
    const float d = r * r * a * a - (r * r - z * z) * den;
    if (!(d >= 0.0f) || den == 0.0f)
        return;
    const float root = std::sqrt(d);
    // With a = 0, z = -10, r = 6, scale 1 and offset 0, root is 80, nx is 0.8 or -0.8 and nz is
    // -0.6, which gives the range [-0.75, 0.75].
    for (const float sign : {1.0f, -1.0f}) {
        const float nx = (a * r + sign * root) / den;
        const float nz = (r - a * nx) / z;
        // The tangent point has to lie in front of the eye, at negative z; a plane that touches
        // the sphere behind the eye gives no screen bound.
        if (!(nx != 0.0f) || !((den - r * r) / (z - a * nz / nx) < 0.0f))
            continue;
        const float c = std::clamp(scale * nz / nx - offset, -1.0f, 1.0f);
        if (nx < 0.0f)
            hi = std::min(hi, c);
        else
            lo = std::max(lo, c);
    }
}
} // namespace

void LightListRasterizer::FillGridTask::run()
{
    rasterizer->fill();
}

LightListRasterizer::LightListRasterizer() : fillTask(this) {}

LightListRasterizer::~LightListRasterizer()
{
    waitForFill();
}

// Does nothing unless a fill was handed to a pool. fillPending is a plain bool, so it belongs to
// the thread that starts and finishes fills; the worker must not touch it.
void LightListRasterizer::waitForFill()
{
    if (!fillPending)
        return;
    taskGroup.wait(fillPool);
    fillPending = false;
}

void LightListRasterizer::setLightList(LightList* list)
{
    waitForFill();
    lightList = list;
}

void LightListRasterizer::setGridSize(uint32_t x, uint32_t y, uint32_t z)
{
    waitForFill();
    x = std::min(x, MaxGridX);
    y = std::min(y, MaxGridY);
    z = std::min(z, MaxGridZ);
    // An unchanged size keeps the cells of the last fill. The clamps above also keep the fixed
    // arrays of slice depths and tile slopes large enough.
    if (x == gridX && y == gridY && z == gridZ)
        return;
    gridX = x;
    gridY = y;
    gridZ = z;
    cells.assign(static_cast<size_t>(x) * y * z, 0);
}

void LightListRasterizer::setDepthRange(float nearValue, float farValue, float firstSlice)
{
    waitForFill();
    nearDepth = nearValue;
    farDepth = farValue;
    firstSliceDepth = std::max(firstSlice, nearValue);
}

// A depth d falls in slice s * ln(d / firstSliceDepth) + k, where k = 1 sets slice 0 aside for
// what is nearer than the first slice depth. With depths 0.1, 5 and 250 and 32 slices, s = 31 /
// ln(50), about 7.92, so depth 5 starts slice 1 and depth 250 ends slice 31.
bool LightListRasterizer::computeSliceConstants(float& s, float& k) const
{
    k = firstSliceDepth > nearDepth ? 1.0f : 0.0f;
    s = 0.0f;
    // The slices need a far end beyond the first slice; otherwise s is infinite or negative.
    if (gridZ == 0 || !(farDepth > firstSliceDepth) || !(firstSliceDepth > 0.0f))
        return false;
    const float value = (static_cast<float>(gridZ) - k) / std::log(farDepth / firstSliceDepth);
    if (!(value > 0.0f) || !std::isfinite(value))
        return false;
    s = value;
    return true;
}

void LightListRasterizer::getSliceParams(float& invFirstSliceDepth, float& scale, float& bias) const
{
    float s = 0.0f, k = 0.0f;
    computeSliceConstants(s, k);
    // Keeps a grid without slices from dividing by zero.
    const float n = gridZ == 0 ? 1.0f : static_cast<float>(gridZ);
    invFirstSliceDepth = 1.0f / firstSliceDepth;
    scale = s / n;
    bias = k / n;
}

void LightListRasterizer::startFill(const Matrix44& view, const Matrix44& projection, ThreadPool* pool)
{
    waitForFill();
    // The worker reads these member copies, so the caller's matrices need not outlive the call.
    viewMatrix = view;
    projectionMatrix = projection;
    if (pool == nullptr) {
        fill();
        return;
    }
    fillPool = pool;
    fillPending = true;
    pool->addTask(&fillTask, &taskGroup);
}

void LightListRasterizer::fill()
{
    // Cleared before the early returns below, so that a fill that cannot go on leaves a grid
    // without lights instead of the previous bits.
    std::fill(cells.begin(), cells.end(), 0);
    if (cells.empty() || lightList == nullptr)
        return;
    const Matrix44& p = projectionMatrix;
    // A last row of 0, 0, 0, 1 keeps w at 1, as in an orthographic projection; the tangent and
    // slope formulas need a perspective one.
    if (p.at(0, 3) == 0.0f && p.at(1, 3) == 0.0f && p.at(2, 3) == 0.0f && p.at(3, 3) == 1.0f)
        return;
    float s = 0.0f, k = 0.0f;
    if (!computeSliceConstants(s, k))
        return;

    // Slice i spans depths[i] to depths[i + 1]. The first boundary is set to the near depth by
    // hand, because with k = 1 the exponential would put it elsewhere.
    float depths[MaxGridZ + 1];
    depths[0] = nearDepth;
    for (uint32_t i = 1; i <= gridZ; ++i)
        depths[i] = firstSliceDepth * std::exp((static_cast<float>(i) - k) / s);
    // Inverts the projection at the tile edges: normalised x runs from -1 at i = 0 to 1 at i =
    // gridX, and slope times depth gives view x.
    for (uint32_t i = 0; i <= gridX; ++i)
        slopeX[i] = (2.0f * static_cast<float>(i) / static_cast<float>(gridX) - 1.0f + p.at(2, 0)) / p.at(0, 0);
    for (uint32_t j = 0; j <= gridY; ++j)
        slopeY[j] = (2.0f * static_cast<float>(j) / static_cast<float>(gridY) - 1.0f + p.at(2, 1)) / p.at(1, 1);

    const std::vector<LightEntry>& points = lightList->getPointLights();
    const uint32_t pointCount = std::min<uint32_t>(static_cast<uint32_t>(points.size()), 32);
    for (uint32_t i = 0; i < pointCount; ++i)
        fillPointLight(points[i], i, depths, s, k);

    const std::vector<LightEntry>& spots = lightList->getSpotLights();
    if (spots.empty())
        return;
    PolygonClipper clipper(MaxVolumeFaces, MaxClippedVertices, p, nearDepth, 1.0f / firstSliceDepth, s, k);
    PolygonSet faces;
    faces.reserve(MaxVolumeFaces, 8);
    const uint32_t spotCount = std::min<uint32_t>(static_cast<uint32_t>(spots.size()), 32);
    for (uint32_t i = 0; i < spotCount; ++i)
        fillSpotLight(clipper, faces, spots[i], i);
}

void LightListRasterizer::fillPointLight(const LightEntry& entry, uint32_t bit, const float* depths, float s,
                                         float k)
{
    // The view looks along -z, so the sphere spans the depths -(c.z + r) to -(c.z - r).
    const Vector3 c = viewMatrix.transformPoint(entry.worldTransform->getTranslation());
    const float r = entry.light->getRange();
    // Written to drop NaN as well: wholly beyond the far end or nearer than the near end.
    if (!(farDepth > -(c.z + r)) || !(nearDepth < -(c.z - r)))
        return;
    const Matrix44& p = projectionMatrix;
    float lo = 0.0f, hi = 0.0f;
    projectSphereAxis(c.x, c.z, r, p.at(0, 0), p.at(2, 0), lo, hi);
    const float gx = static_cast<float>(gridX), gy = static_cast<float>(gridY);
    const uint32_t x0 = PolygonClipper::clampFloor((lo + 1.0f) * 0.5f * gx, 0, gridX);
    const uint32_t x1 = PolygonClipper::clampCeil((hi + 1.0f) * 0.5f * gx, 0, gridX);
    projectSphereAxis(c.y, c.z, r, p.at(1, 1), p.at(2, 1), lo, hi);
    const uint32_t y0 = PolygonClipper::clampFloor((lo + 1.0f) * 0.5f * gy, 0, gridY);
    const uint32_t y1 = PolygonClipper::clampCeil((hi + 1.0f) * 0.5f * gy, 0, gridY);
    // A sphere past the right side gives lo = hi = 1, so both ends land on the same edge and the
    // tile range is empty.
    if (x0 >= x1 || y0 >= y1)
        return;
    uint32_t first = 0, last = 0;
    PolygonClipper::getSliceRange(-(c.z + r), -(c.z - r), 1.0f / firstSliceDepth, s, k, gridZ, first, last);

    const uint64_t mask = uint64_t(1) << bit;
    for (uint32_t z = first; z < last; ++z) {
        const float d0 = depths[z], d1 = depths[z + 1];
        const float midZ = -0.5f * (d0 + d1);
        for (uint32_t y = y0; y < y1; ++y) {
            const float sy0 = slopeY[y], sy1 = slopeY[y + 1];
            // Rejected when the sphere lies wholly on the near side of the plane through the
            // cell corner nearest along the axis from the sphere's centre to the cell's.
            auto rejected = [&](uint32_t x) {
                // A cell corner is depth * (slopeX, slopeY, -1). Taking the smaller product per
                // axis and then the smaller of both depths finds the least of the eight corner
                // projections without visiting each. Scaling r by the axis length saves
                // normalising. When the two centres coincide, the axis is zero and the cell is
                // kept.
                const float sx0 = slopeX[x], sx1 = slopeX[x + 1];
                const float ax = 0.25f * (sx0 + sx1) * (d0 + d1) - c.x;
                const float ay = 0.25f * (sy0 + sy1) * (d0 + d1) - c.y;
                const float az = midZ - c.z;
                const float perDepth = std::min(ax * sx0, ax * sx1) + std::min(ay * sy0, ay * sy1) - az;
                const float nearest = std::min(d0 * perDepth, d1 * perDepth);
                const float centre = ax * c.x + ay * c.y + az * c.z;
                return nearest - centre > r * std::sqrt(ax * ax + ay * ay + az * az);
            };
            // Tests from both ends inward and marks everything between, as a sphere crosses a row
            // of cells in one run. The cell at left has already passed, so the second scan can
            // stop there.
            uint32_t left = x0;
            while (left < x1 && rejected(left))
                ++left;
            if (left == x1)
                continue;
            uint32_t right = x1 - 1;
            while (right > left && rejected(right))
                --right;
            uint64_t* row = cells.data() + gridX * (y + gridY * z);
            for (uint32_t x = left; x <= right; ++x)
                row[x] |= mask;
        }
    }
}

void LightListRasterizer::computeSpotVolume(float coneAngle, float range, float& radius, float& h)
{
    const float t = std::tan(coneAngle * 0.5f * MathUtil::Pi / 180.0f);
    radius = range * t;
    h = range;
    if (!(t >= 0.0f)) {
        // A cone of 180 degrees or more (or not a number) also lights what lies behind its
        // light: a negative h asks for the cube around the light's whole range.
        radius = range;
        h = -range;
    } else if (!(radius <= range)) {
        radius = range;
        h = range / t;
    }
}

void LightListRasterizer::buildSpotFaces(const Matrix44& toClip, float radius, float h, float range,
                                         PolygonSet& faces)
{
    // The octagon's edges touch the circle at their midpoints, so it encloses the cone's round
    // section.
    const float ring[8][2] = {{OctagonScale, -1}, {1, -OctagonScale}, {1, OctagonScale}, {OctagonScale, 1},
                              {-OctagonScale, 1}, {-1, OctagonScale}, {-1, -OctagonScale}, {-OctagonScale, -1}};
    const Vector4 apex = transform(toClip, Vector3(0, 0, 0));
    Vector4 a[8], b[8];
    for (int i = 0; i < 8; ++i) {
        a[i] = transform(toClip, Vector3(ring[i][0] * radius, ring[i][1] * radius, -h));
        b[i] = transform(toClip, Vector3(ring[i][0] * radius, ring[i][1] * radius, -range));
    }
    faces.reset();
    if (h < 0.0f) {
        // Corner numbers use one bit per axis: bit 0 for x, bit 1 for y, bit 2 for z.
        const int cube[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        Vector4 corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = transform(toClip, Vector3(i & 1 ? range : -range, i & 2 ? range : -range,
                                                   i & 4 ? range : -range));
        for (const auto& face : cube) {
            const Vector4 quad[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
            faces.addPolygon(quad, 4);
        }
        return;
    }
    for (int i = 0; i < 8; ++i) {
        const Vector4 triangle[3] = {apex, a[i], a[(i + 1) % 8]};
        faces.addPolygon(triangle, 3);
    }
    // When h equals the range, both rings coincide and these sides would have no height.
    if (h != range)
        for (int i = 0; i < 8; ++i) {
            const Vector4 quad[4] = {a[i], a[(i + 1) % 8], b[(i + 1) % 8], b[i]};
            faces.addPolygon(quad, 4);
        }
    faces.addPolygon(b, 8);
}

void LightListRasterizer::fillSpotLight(PolygonClipper& clipper, PolygonSet& faces, const LightEntry& entry,
                                        uint32_t bit)
{
    const float range = entry.light->getRange();
    float radius = 0.0f, h = 0.0f;
    computeSpotVolume(entry.light->getConeAngle(), range, radius, h);
    Matrix44 worldView, clip;
    // The rightmost factor applies first: light space to world, then view, then clip.
    MathUtil::multiplyMatrix(worldView, viewMatrix, *entry.worldTransform);
    MathUtil::multiplyMatrix(clip, projectionMatrix, worldView);
    buildSpotFaces(clip, radius, h, range, faces);
    clipper.fillConvexVolume({cells.data(), gridX, gridY, gridZ}, faces, bit);
}

void LightListRasterizer::finishAndUpload(IRenderDevice* device, const Vector3& cameraPosition,
                                          float fogPlaneHeight, float fogMieScale, float mieScale,
                                          float rayleighScale)
{
    // Comes before the device test, since the caller may change the light list once this returns,
    // even without a device.
    waitForFill();
    if (device == nullptr)
        return;
    upload(device);
    if (lightList != nullptr)
        lightList->updateLightsTexture(device, cameraPosition, lightsTexture, fogPlaneHeight, fogMieScale, mieScale,
                                       rayleighScale);
}

void LightListRasterizer::upload(IRenderDevice* device)
{
    if (gridTexture != nullptr && (gridTexture->getWidth() != gridX || gridTexture->getHeight() != gridY ||
                                   gridTexture->getDepth() != gridZ))
        gridTexture.reset();
    if (cells.empty())
        return;
    const size_t rowBytes = static_cast<size_t>(gridX) * sizeof(uint64_t);
    if (gridTexture != nullptr) {
        TextureMapDesc map;
        // Discarding gives up the old contents, so the whole grid is written again. If mapping
        // fails, the texture is kept for the next upload.
        if (!gridTexture->map(0, 0, 0, 0, gridX, gridY, 0, gridZ, MapWriteDiscard, map) || map.pointer == nullptr)
            return;
        uint8_t* target = static_cast<uint8_t*>(map.pointer);
        // A pitch of 0 is taken as tightly packed. Padded rows need the copy row by row: 60 cells
        // are 480 bytes, so a pitch of 512 leaves 32 unused bytes after each.
        const size_t rowPitch = map.rowPitch != 0 ? map.rowPitch : rowBytes;
        const size_t slicePitch = map.imagePitch != 0 ? map.imagePitch : rowPitch * gridY;
        if (rowPitch == rowBytes && slicePitch == rowBytes * gridY) {
            std::memcpy(target, cells.data(), rowBytes * gridY * gridZ);
        } else {
            for (uint32_t z = 0; z < gridZ; ++z)
                for (uint32_t y = 0; y < gridY; ++y)
                    std::memcpy(target + z * slicePitch + y * rowPitch, cells.data() + gridX * (y + gridY * z),
                                rowBytes);
        }
        gridTexture->unmap(map);
        return;
    }
    TextureObjectDesc desc;
    desc.initialData = cells.data();
    desc.width = gridX;
    desc.height = gridY;
    desc.depth = gridZ;
    desc.textureType = TextureObjectDesc::Type3D;
    desc.pixelFormat = PF_INT_RG64_SINT;
    desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressClamp;
    desc.mipCount = 0;
    desc.debugName = "LightList grid texture";
    gridTexture = device->createTexture(desc);
}
