// The stand-in's rasteriser: vertex functions over the draw's vertices, primitive assembly,
// clipping, the viewport, culling (clockwise front faces), then triangles in tiles over the
// worker pool with the top-left rule, fragments in 2 x 2 quads, the depth test, blending and
// write masks.

#include "platform/linux/metal/SoftwareMetal.h"
#include "platform/linux/metal/SoftwareShaderRuntime.h"
#include "platform/linux/metal/SoftwareTexels.h"
#include "platform/linux/metal/SoftwareWorkers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define BX_RASTER_AVX2 1
#else
#define BX_RASTER_AVX2 0
#endif

namespace mtl::software
{
namespace
{
constexpr int SubpixelBits = 8;
constexpr int64_t SubpixelOne = 1 << SubpixelBits;
constexpr uint32_t TileSize = 64;
// Triangles are clipped at this multiple of the view volume's sides, so that window
// coordinates stay small enough for exact edge functions.
constexpr float GuardBand = 32.0f;

// Sample positions within the pixel, in 1/16 pixel from the corner (the framework's standard
// patterns).
struct SamplePattern
{
    uint32_t count;
    int positions[8][2];
};
constexpr SamplePattern Patterns[] = {
    {1, {{8, 8}}},
    {2, {{12, 12}, {4, 4}}},
    {4, {{6, 2}, {14, 6}, {2, 10}, {10, 14}}},
    {8, {{9, 5}, {7, 11}, {13, 9}, {5, 3}, {3, 13}, {1, 7}, {11, 15}, {15, 1}}},
};

const SamplePattern& patternFor(uint32_t samples)
{
    for (const SamplePattern& p : Patterns)
        if (p.count == samples)
            return p;
    return Patterns[0];
}

struct Target
{
    SoftwareTexture* texture = nullptr;
    PixelFormat format = PixelFormat::Invalid;
    uint8_t* base = nullptr;
    size_t rowBytes = 0;
    uint32_t sampleBytes = 0;
    uint32_t pixelBytes = 0;
    bool integer = false;    // the format's channels hold integers
    bool normalized = false; // colours clamp to [0, 1]

    uint8_t* sample(uint32_t x, uint32_t y, uint32_t s) const
    {
        return base + y * rowBytes + static_cast<size_t>(x) * pixelBytes + static_cast<size_t>(s) * sampleBytes;
    }
};

bool isNormalized(PixelFormat f)
{
    switch (f) {
    case PixelFormat::R8Unorm:
    case PixelFormat::RG8Unorm:
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB:
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB:
    case PixelFormat::RGB10A2Unorm:
    case PixelFormat::B5G6R5Unorm:
    case PixelFormat::A1BGR5Unorm:
    case PixelFormat::ABGR4Unorm:
        return true;
    default:
        return false;
    }
}

bool bindTarget(const RenderPassAttachmentDescriptor& a, Target& t, uint32_t& width, uint32_t& height,
                std::string& error)
{
    auto* texture = static_cast<SoftwareTexture*>(a.texture.get());
    const bool volume = texture->textureType() == TextureType::Type3D;
    const uint32_t slice = volume ? 0 : a.slice;
    const uint32_t plane = volume ? a.depthPlane : 0;
    const Size size = texture->levelSize(a.level);
    if (!texture->contains(Region{{0, 0, plane}, {size.width, size.height, 1}}, a.level, slice)) {
        error = "Render pass attachment outside its texture";
        return false;
    }
    t.texture = texture;
    t.format = texture->pixelFormat();
    t.sampleBytes = bytesPerPixel(t.format);
    t.pixelBytes = t.sampleBytes * texture->sampleCount();
    t.base = texture->texelAt(a.level, slice, 0, 0, plane);
    t.rowBytes = static_cast<size_t>(size.width) * t.pixelBytes;
    t.integer = channelKind(t.format) != ChannelKind::Float;
    t.normalized = !t.integer && isNormalized(t.format);
    width = std::min(width, size.width);
    height = std::min(height, size.height);
    return true;
}

bool compare(CompareFunction f, float a, float b)
{
    switch (f) {
    case CompareFunction::Never: return false;
    case CompareFunction::Less: return a < b;
    case CompareFunction::Equal: return a == b;
    case CompareFunction::LessEqual: return a <= b;
    case CompareFunction::Greater: return a > b;
    case CompareFunction::NotEqual: return a != b;
    case CompareFunction::GreaterEqual: return a >= b;
    case CompareFunction::Always: return true;
    }
    return true;
}

inline float blendFactor(BlendFactor f, const float* src, const float* dst, int channel)
{
    switch (f) {
    case BlendFactor::Zero: return 0.0f;
    case BlendFactor::One: return 1.0f;
    case BlendFactor::SourceColor: return src[channel];
    case BlendFactor::OneMinusSourceColor: return 1.0f - src[channel];
    case BlendFactor::SourceAlpha: return src[3];
    case BlendFactor::OneMinusSourceAlpha: return 1.0f - src[3];
    case BlendFactor::DestinationColor: return dst[channel];
    case BlendFactor::OneMinusDestinationColor: return 1.0f - dst[channel];
    case BlendFactor::DestinationAlpha: return dst[3];
    case BlendFactor::OneMinusDestinationAlpha: return 1.0f - dst[3];
    }
    return 1.0f;
}


// A vertex after the viewport: window position, depth, 1 / w and its varyings.
struct WindowVertex
{
    float x, y, z, invW;
    const float* varyings;
};

struct Triangle
{
    WindowVertex v[3];
    int64_t fx[3], fy[3]; // fixed-point window positions
    bool frontFacing;
    float depthOffset;
    int32_t minX, minY, maxX, maxY; // pixel bounds, inclusive
};

// The triangles of a run of a draw's primitives, the vertices their clipping made, and the
// triangles binned by the tiles their bounds touch: binned by the job that assembled them, so
// that no thread bins a whole draw while the others wait.
struct Assembly
{
    std::deque<std::vector<float>> clipped;
    std::vector<Triangle> triangles;
    // Tile t's triangles are items[start[t]] .. items[start[t + 1] - 1], in order.
    std::vector<uint32_t> start;
    std::vector<uint32_t> items;
    // A tile's work guessed from the pixels of the bounds it holds, plus a quad row per triangle.
    std::vector<uint64_t> work;
    // The tiles the triangles touch lie in columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool touches(uint32_t tx, uint32_t ty) const { return tx >= x0 && tx < x1 && ty >= y0 && ty < y1; }
};

// Read by every worker through the draw: its lines hold nothing the GPU thread writes meanwhile
// (the batch's deque holds it, and no layer is added while the batch's tiles run).
struct alignas(CacheLineApart) DrawContext
{
    const DrawCall* draw = nullptr;
    const SoftwarePipelineState* pipeline = nullptr;
    bx_resources vertexResources{};
    bx_resources fragmentResources{};
    VertexFetchState fetch;
    Target colors[MaxColorAttachments];
    uint32_t colorCount = 0;
    Target depth;
    bool hasDepth = false;
    uint32_t width = ~0u, height = ~0u;
    uint32_t samples = 1;
    uint32_t vertexStride = 0;   // floats per processed vertex
    uint32_t vertexVaryings = 0; // slots the vertex function writes
    uint32_t fragmentVaryings = 0;
    float viewport[6] = {};
    CompareFunction depthCompare = CompareFunction::Always;
    bool depthWrite = false;
    // The triangles in primitive order, run after run, each run binned on its own.
    std::vector<Assembly> runs;
};

void bindResources(const StageBindings& b, bx_resources& r)
{
    for (uint32_t i = 0; i < MaxBufferArguments; ++i) {
        if (b.bytes[i] != nullptr) {
            r.buffers[i] = b.bytes[i]->data();
            r.buffer_lengths[i] = b.bytes[i]->size();
        } else if (b.buffers[i] != nullptr && b.offsets[i] <= b.buffers[i]->length()) {
            r.buffers[i] = b.buffers[i]->gpuBytes() + b.offsets[i];
            r.buffer_lengths[i] = b.buffers[i]->length() - b.offsets[i];
        }
        r.textures[i] = b.textures[i].get();
    }
    for (uint32_t i = 0; i < 16; ++i)
        if (b.samplers[i] != nullptr)
            r.samplers[i] = toShaderSampler(b.samplers[i]->descriptor());
}

// The vertex indices of the draw, base vertex added.
bool drawIndices(const DrawCall& d, std::vector<uint32_t>& indices)
{
    indices.resize(d.vertexCount);
    if (!d.indexed) {
        for (uint32_t i = 0; i < d.vertexCount; ++i)
            indices[i] = d.vertexStart + i;
        return true;
    }
    const uint8_t* p = d.indexBuffer->gpuBytes() + d.indexOffset;
    for (uint32_t i = 0; i < d.vertexCount; ++i) {
        uint32_t v;
        if (d.indexType == IndexType::UInt32) {
            std::memcpy(&v, p + 4 * static_cast<size_t>(i), 4);
        } else {
            uint16_t s;
            std::memcpy(&s, p + 2 * static_cast<size_t>(i), 2);
            v = s;
        }
        indices[i] = static_cast<uint32_t>(static_cast<int64_t>(v) + d.baseVertex);
    }
    return true;
}

// Clips a polygon of clip-space vertices (stride floats each) against plane . (x, y, z, w) + d >= 0.
void clipPolygon(std::vector<const float*>& polygon, const float plane[5], uint32_t stride,
                 std::deque<std::vector<float>>& store)
{
    std::vector<const float*> out;
    const size_t n = polygon.size();
    const auto distance = [&](const float* v) {
        return plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] + plane[3] * v[3] + plane[4];
    };
    for (size_t i = 0; i < n; ++i) {
        const float* a = polygon[i];
        const float* b = polygon[(i + 1) % n];
        const float da = distance(a), db = distance(b);
        if (da >= 0)
            out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            const float t = da / (da - db);
            std::vector<float>& v = store.emplace_back(stride);
            for (uint32_t k = 0; k < stride; ++k)
                v[k] = a[k] + t * (b[k] - a[k]);
            out.push_back(v.data());
        }
    }
    polygon.swap(out);
}

WindowVertex toWindow(const DrawContext& c, const float* v)
{
    const float invW = 1.0f / v[3];
    WindowVertex w;
    w.x = c.viewport[0] + (v[0] * invW + 1.0f) * 0.5f * c.viewport[2];
    w.y = c.viewport[1] + (1.0f - v[1] * invW) * 0.5f * c.viewport[3];
    w.z = c.viewport[4] + v[2] * invW * (c.viewport[5] - c.viewport[4]);
    w.invW = invW;
    w.varyings = v + BX_VARYINGS_OFFSET;
    return w;
}

// llround's value, half away from zero: below 2^52 the scaled float and the half added to it
// are exact doubles, so truncating the sum rounds as llround does, without its call.
int64_t toFixed(float v)
{
    const double d = static_cast<double>(v) * SubpixelOne;
    if (std::fabs(d) < 0x1p52)
        return static_cast<int64_t>(d + (d < 0 ? -0.5 : 0.5));
    return static_cast<int64_t>(std::llround(d));
}

// Metal's depth bias: the constant in units of the format's resolution at the primitive's
// depth, plus the slope term, clamped.
float depthOffset(const DrawContext& c, const Triangle& t)
{
    const DrawState& s = c.draw->state;
    if (s.depthBias == 0.0f && s.slopeScale == 0.0f)
        return 0.0f;
    float unit = 1.0f / 65536.0f;
    if (c.hasDepth && c.depth.format != PixelFormat::Depth16Unorm) {
        const float zmax = std::max({std::fabs(t.v[0].z), std::fabs(t.v[1].z), std::fabs(t.v[2].z)});
        int exponent = 0;
        std::frexp(zmax, &exponent);
        unit = std::ldexp(1.0f, exponent - 24);
    }
    const double x1 = t.v[1].x - t.v[0].x, y1 = t.v[1].y - t.v[0].y, z1 = t.v[1].z - t.v[0].z;
    const double x2 = t.v[2].x - t.v[0].x, y2 = t.v[2].y - t.v[0].y, z2 = t.v[2].z - t.v[0].z;
    const double det = x1 * y2 - x2 * y1;
    double slope = 0;
    if (det != 0) {
        const double dzdx = (z1 * y2 - z2 * y1) / det, dzdy = (x1 * z2 - x2 * z1) / det;
        slope = std::max(std::fabs(dzdx), std::fabs(dzdy));
    }
    float bias = static_cast<float>(s.depthBias * unit + s.slopeScale * slope);
    if (s.biasClamp > 0)
        bias = std::min(bias, s.biasClamp);
    else if (s.biasClamp < 0)
        bias = std::max(bias, s.biasClamp);
    return bias;
}

void addTriangle(const DrawContext& c, std::vector<Triangle>& out, WindowVertex a, WindowVertex b, WindowVertex d,
                 bool cullable, bool bias)
{
    Triangle t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = d;
    for (int i = 0; i < 3; ++i) {
        t.fx[i] = toFixed(t.v[i].x);
        t.fy[i] = toFixed(t.v[i].y);
    }
    const int64_t area = (t.fx[1] - t.fx[0]) * (t.fy[2] - t.fy[0]) - (t.fy[1] - t.fy[0]) * (t.fx[2] - t.fx[0]);
    if (area == 0)
        return;
    // Positive area in window coordinates (y down) is clockwise on screen: a front face.
    t.frontFacing = area > 0;
    if (cullable) {
        const CullMode cull = c.draw->state.cullMode;
        if ((cull == CullMode::Front && t.frontFacing) || (cull == CullMode::Back && !t.frontFacing))
            return;
    }
    if (area < 0) {
        std::swap(t.v[1], t.v[2]);
        std::swap(t.fx[1], t.fx[2]);
        std::swap(t.fy[1], t.fy[2]);
    }
    t.depthOffset = bias ? depthOffset(c, t) : 0.0f;
    const auto floorPixel = [](int64_t f) { return static_cast<int32_t>(f >> SubpixelBits); };
    t.minX = std::max(0, floorPixel(std::min({t.fx[0], t.fx[1], t.fx[2]})) - 1);
    t.minY = std::max(0, floorPixel(std::min({t.fy[0], t.fy[1], t.fy[2]})) - 1);
    t.maxX = std::min(static_cast<int32_t>(c.width) - 1, floorPixel(std::max({t.fx[0], t.fx[1], t.fx[2]})) + 1);
    t.maxY = std::min(static_cast<int32_t>(c.height) - 1, floorPixel(std::max({t.fy[0], t.fy[1], t.fy[2]})) + 1);
    if (t.minX > t.maxX || t.minY > t.maxY)
        return;
    out.push_back(t);
}

// A line as the parallelogram one pixel wide across its minor axis.
void addLine(const DrawContext& c, std::vector<Triangle>& out, const WindowVertex& a, const WindowVertex& b)
{
    const bool xMajor = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    const float ox = xMajor ? 0.0f : 0.5f, oy = xMajor ? 0.5f : 0.0f;
    WindowVertex a0 = a, a1 = a, b0 = b, b1 = b;
    a0.x -= ox, a0.y -= oy, a1.x += ox, a1.y += oy;
    b0.x -= ox, b0.y -= oy, b1.x += ox, b1.y += oy;
    addTriangle(c, out, a0, b0, b1, false, false);
    addTriangle(c, out, a0, b1, a1, false, false);
}

void addPoint(const DrawContext& c, std::vector<Triangle>& out, const WindowVertex& p, float size)
{
    const float h = 0.5f * (size > 0 ? size : 1.0f);
    WindowVertex q[4] = {p, p, p, p};
    q[0].x -= h, q[0].y -= h;
    q[1].x += h, q[1].y -= h;
    q[2].x += h, q[2].y += h;
    q[3].x -= h, q[3].y += h;
    addTriangle(c, out, q[0], q[1], q[2], false, false);
    addTriangle(c, out, q[0], q[2], q[3], false, false);
}

// Clips one primitive of clip-space vertices and hands its window-space pieces on.
void assemble(const DrawContext& c, Assembly& out, const float* const* v, uint32_t count)
{
    const bool clipDepth = c.draw->state.depthClipMode == DepthClipMode::Clip;
    const float planes[][5] = {
        {0, 0, 1, 0, 0},           // near: z >= 0
        {0, 0, -1, 1, 0},          // far: z <= w
        {0, 0, 0, 1, -1e-6f},      // w > 0
        {1, 0, 0, GuardBand, 0},   {-1, 0, 0, GuardBand, 0},
        {0, 1, 0, GuardBand, 0},   {0, -1, 0, GuardBand, 0},
    };
    constexpr uint32_t planeCount = sizeof(planes) / sizeof(planes[0]);
    const auto outsidePlane = [&](uint32_t p, const float* q) {
        return planes[p][0] * q[0] + planes[p][1] * q[1] + planes[p][2] * q[2] + planes[p][3] * q[3] + planes[p][4] < 0;
    };
    // Most triangles lie inside every plane: they go straight to the window, without a polygon.
    if (count == 3 && c.draw->state.fillMode != TriangleFillMode::Lines) {
        bool inside = true;
        for (uint32_t p = clipDepth ? 0 : 2; p < planeCount && inside; ++p)
            inside = !outsidePlane(p, v[0]) && !outsidePlane(p, v[1]) && !outsidePlane(p, v[2]);
        if (inside) {
            addTriangle(c, out.triangles, toWindow(c, v[0]), toWindow(c, v[1]), toWindow(c, v[2]), true, true);
            return;
        }
    }
    std::vector<const float*> polygon(v, v + count);
    for (uint32_t p = 0; p < planeCount; ++p) {
        if (!clipDepth && p < 2)
            continue;
        bool outside = false;
        for (const float* q : polygon)
            outside = outside || outsidePlane(p, q);
        if (outside)
            clipPolygon(polygon, planes[p], c.vertexStride, out.clipped);
        if (polygon.empty())
            return;
    }
    if (count == 1) {
        addPoint(c, out.triangles, toWindow(c, polygon[0]), polygon[0][4]);
        return;
    }
    if (count == 2) {
        if (polygon.size() >= 2)
            addLine(c, out.triangles, toWindow(c, polygon[0]), toWindow(c, polygon[1]));
        return;
    }
    std::vector<WindowVertex> w;
    for (const float* q : polygon)
        w.push_back(toWindow(c, q));
    if (c.draw->state.fillMode == TriangleFillMode::Lines) {
        // Culling still goes by the whole triangle's facing.
        const size_t before = out.triangles.size();
        for (size_t i = 1; i + 1 < w.size(); ++i)
            addTriangle(c, out.triangles, w[0], w[i], w[i + 1], true, false);
        const bool kept = out.triangles.size() > before;
        out.triangles.resize(before);
        if (!kept)
            return;
        for (size_t i = 0; i < w.size(); ++i)
            addLine(c, out.triangles, w[i], w[(i + 1) % w.size()]);
        return;
    }
    for (size_t i = 1; i + 1 < w.size(); ++i)
        addTriangle(c, out.triangles, w[0], w[i], w[i + 1], true, true);
}

struct EdgeSetup
{
    int64_t a, b, c; // E(x, y) = a * x + b * y + c, in fixed point
    bool topLeft;
};

EdgeSetup edge(const Triangle& t, int i, int j)
{
    // E(p) = (xj - xi) * (py - yi) - (yj - yi) * (px - xi): positive inside a triangle of
    // positive area.
    const int64_t dx = t.fx[j] - t.fx[i], dy = t.fy[j] - t.fy[i];
    EdgeSetup e;
    e.a = -dy;
    e.b = dx;
    e.c = dy * t.fx[i] - dx * t.fy[i];
    e.topLeft = dy < 0 || (dy == 0 && dx > 0);
    return e;
}

// Depth32Float, the format the engine's depth targets use, skips the general texel decoder.
float loadDepth(PixelFormat format, const uint8_t* p)
{
    float z[4];
    if (format == PixelFormat::Depth32Float)
        std::memcpy(z, p, sizeof(float));
    else
        decodeTexel(format, p, z);
    return z[0];
}

void storeDepth(PixelFormat format, float z, uint8_t* p)
{
    if (format == PixelFormat::Depth32Float) {
        std::memcpy(p, &z, sizeof(float));
        return;
    }
    const float value[4] = {z, 0, 0, 0};
    encodeTexel(format, value, p);
}

// The 8-bit value of a unorm channel as encodeTexel rounds it.
inline uint8_t toUnorm8(float v)
{
    v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// A fragment's colour written over one sample, clamped where the format is normalised.
inline void writeColor(const Target& target, const float* colour, uint8_t* p)
{
    if (target.format == PixelFormat::RGBA8Unorm || target.format == PixelFormat::BGRA8Unorm) {
        const bool bgra = target.format == PixelFormat::BGRA8Unorm;
        p[bgra ? 2 : 0] = toUnorm8(colour[0]);
        p[1] = toUnorm8(colour[1]);
        p[bgra ? 0 : 2] = toUnorm8(colour[2]);
        p[3] = toUnorm8(colour[3]);
        return;
    }
    float src[4] = {colour[0], colour[1], colour[2], colour[3]};
    if (target.normalized)
        for (float& v : src)
            v = std::clamp(v, 0.0f, 1.0f);
    encodeTexel(target.format, src, p);
}

// An RGBA8 or BGRA8 sample as decodeTexel gives it, without its call.
inline void readColor8(PixelFormat format, const uint8_t* p, float* c)
{
    const bool bgra = format == PixelFormat::BGRA8Unorm;
    const auto unorm8 = [](uint8_t v) { return static_cast<float>(v) / 255.0f; };
    c[0] = unorm8(p[bgra ? 2 : 0]);
    c[1] = unorm8(p[1]);
    c[2] = unorm8(p[bgra ? 0 : 2]);
    c[3] = unorm8(p[3]);
}

#if BX_RASTER_AVX2
// writeColor's RGBA8 or BGRA8 bytes four channels at once: NaN to 0 (maxps takes its second
// operand then), clamped, scaled and rounded by the same operations.
inline void writeColor8Sse(bool bgra, const float* colour, uint8_t* p)
{
    __m128 v = _mm_loadu_ps(colour);
    if (bgra)
        v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const int word = _mm_cvtsi128_si32(bytes);
    std::memcpy(p, &word, 4);
}

// toHalf over an RGBA16Float sample's four channels in one conversion: F16C rounds to nearest
// even with the same overflow and subnormals; only a NaN's payload would differ, so a colour
// with a NaN takes toHalf.
__attribute__((target("f16c"))) inline void writeHalf4F16c(const float* colour, uint8_t* p)
{
    const __m128 v = _mm_loadu_ps(colour);
    if (_mm_movemask_ps(_mm_cmpunord_ps(v, v)) != 0) {
        for (int k = 0; k < 4; ++k) {
            const uint16_t h = toHalf(colour[k]);
            std::memcpy(p + 2 * k, &h, 2);
        }
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
}

// blendFactor for four channels: the RGB factor in the first three, the alpha one in the last.
inline __m128 blendFactorSse(BlendFactor f, __m128 src, __m128 dst)
{
    const __m128 one = _mm_set1_ps(1.0f);
    switch (f) {
    case BlendFactor::Zero: return _mm_setzero_ps();
    case BlendFactor::One: return one;
    case BlendFactor::SourceColor: return src;
    case BlendFactor::OneMinusSourceColor: return _mm_sub_ps(one, src);
    case BlendFactor::SourceAlpha: return _mm_shuffle_ps(src, src, _MM_SHUFFLE(3, 3, 3, 3));
    case BlendFactor::OneMinusSourceAlpha: return _mm_sub_ps(one, _mm_shuffle_ps(src, src, _MM_SHUFFLE(3, 3, 3, 3)));
    case BlendFactor::DestinationColor: return dst;
    case BlendFactor::OneMinusDestinationColor: return _mm_sub_ps(one, dst);
    case BlendFactor::DestinationAlpha: return _mm_shuffle_ps(dst, dst, _MM_SHUFFLE(3, 3, 3, 3));
    case BlendFactor::OneMinusDestinationAlpha: return _mm_sub_ps(one, _mm_shuffle_ps(dst, dst, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    return one;
}

inline __m128 rgbAndAlpha(__m128 rgb, __m128 alpha)
{
    const __m128 last = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return _mm_or_ps(_mm_and_ps(last, alpha), _mm_andnot_ps(last, rgb));
}

// An RGBA8 or BGRA8 pixel's channels in RGBA order, as readColor8 divides them.
inline __m128 readColor8Sse(bool bgra, int pixel)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(pixel), zero), zero);
    const __m128 colour = _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
    return bgra ? _mm_shuffle_ps(colour, colour, _MM_SHUFFLE(3, 0, 1, 2)) : colour;
}

// An RGBA8 or BGRA8 pixel of colour as writeColor8Sse converts it, in the low four bytes.
inline __m128i convertColor8(bool bgra, __m128 v)
{
    if (bgra)
        v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// Source alpha over one minus source alpha on the pixel's bytes, the source clamped first,
// before convertColor8.
inline __m128 overAlpha8(bool bgra, __m128 colour, int pixel)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 s = _mm_min_ps(one, _mm_max_ps(_mm_setzero_ps(), colour));
    const __m128 dst = readColor8Sse(bgra, pixel);
    const __m128 alpha = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_add_ps(_mm_mul_ps(s, alpha), _mm_mul_ps(dst, _mm_sub_ps(one, alpha)));
}

// blendSample's colour before its store: the factors' products and sum per channel (no fused
// multiply-add), then the write mask.
inline __m128 blendMasked(const RenderPipelineColorAttachmentDescriptor& blend, __m128 s, __m128 dst)
{
    __m128 out = s;
    if (blend.blendingEnabled) {
        const __m128 sf = rgbAndAlpha(blendFactorSse(blend.sourceRGBBlendFactor, s, dst),
                                      blendFactorSse(blend.sourceAlphaBlendFactor, s, dst));
        const __m128 df = rgbAndAlpha(blendFactorSse(blend.destinationRGBBlendFactor, s, dst),
                                      blendFactorSse(blend.destinationAlphaBlendFactor, s, dst));
        out = _mm_add_ps(_mm_mul_ps(s, sf), _mm_mul_ps(dst, df));
    }
    const ColorWriteMask m = blend.writeMask;
    const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32((m & ColorWriteMaskRed) != 0 ? -1 : 0,
                                                        (m & ColorWriteMaskGreen) != 0 ? -1 : 0,
                                                        (m & ColorWriteMaskBlue) != 0 ? -1 : 0,
                                                        (m & ColorWriteMaskAlpha) != 0 ? -1 : 0));
    return _mm_or_ps(_mm_and_ps(keep, out), _mm_andnot_ps(keep, dst));
}

// blendSample's RGBA8 or BGRA8 road four channels at once: readColor8's division, the same
// products and sum per channel (no fused multiply-add), the write mask, writeColor8Sse's
// rounding.
inline void blendColor8Sse(bool bgra, const RenderPipelineColorAttachmentDescriptor& blend, const float src[4],
                           uint8_t* p)
{
    int word;
    std::memcpy(&word, p, 4);
    const __m128 dst = readColor8Sse(bgra, word);
    float colour[4];
    _mm_storeu_ps(colour, blendMasked(blend, _mm_loadu_ps(src), dst));
    writeColor8Sse(bgra, colour, p);
}

// toSmallFloat's RG11B10 word on F16C: NaN and all not above zero to zero (maxps gives its
// second operand for a NaN and for -0), toHalf's rounding in one conversion (the same as for
// the halves of writeHalf4F16c), each half's low mantissa bits dropped.
__attribute__((target("f16c"))) inline uint32_t smallFloatsF16c(__m128 v)
{
    const __m128i h = _mm_cvtps_ph(_mm_max_ps(v, _mm_setzero_ps()), _MM_FROUND_TO_NEAREST_INT);
    const auto rg = static_cast<uint32_t>(_mm_cvtsi128_si32(h));
    const auto b = static_cast<uint32_t>(_mm_extract_epi16(h, 2));
    return (rg & 0x7FFFu) >> 4 | ((rg >> 16) & 0x7FFFu) >> 4 << 11 | (b & 0x7FFFu) >> 5 << 22;
}

// An RG11B10 word as decodeTexel reads it, alpha 1: each small float moved up into a half's
// bits, which F16C widens exactly. Only a NaN's payload may differ, and a NaN channel blends
// to NaN and stores as zero either way.
__attribute__((target("f16c"))) inline __m128 fromSmallFloatsF16c(uint32_t v)
{
    const auto half = [](uint32_t bits) { return static_cast<short>(bits); };
    const __m128i halves =
        _mm_setr_epi16(half((v & 0x7FFu) << 4), half(((v >> 11) & 0x7FFu) << 4), half((v >> 22) << 5), 0x3C00, 0, 0, 0, 0);
    return _mm_cvtph_ps(halves);
}

// blendSample over an RG11B10 sample with the F16C conversions both ways.
__attribute__((target("f16c"))) inline void blendSmallFloatsF16c(const RenderPipelineColorAttachmentDescriptor& blend,
                                                                 const float src[4], uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    word = smallFloatsF16c(blendMasked(blend, _mm_loadu_ps(src), fromSmallFloatsF16c(word)));
    std::memcpy(p, &word, 4);
}

// blendColor8Sse for source alpha over one minus source alpha, every channel written: the
// source clamped as writeColours clamps it (NaN kept: maxps and minps give their second
// operand then), the same products and sum, writeColor8Sse's rounding, all in registers.
inline void blendOverAlpha8Sse(bool bgra, const float* colour, uint8_t* p)
{
    int word;
    std::memcpy(&word, p, 4);
    const __m128i i = convertColor8(bgra, overAlpha8(bgra, _mm_loadu_ps(colour), word));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const int out = _mm_cvtsi128_si32(packed);
    std::memcpy(p, &out, 4);
}
#endif

struct Lane
{
    bx_fragment_invocation invocation;
    float varyings[4 * BX_MAX_VARYINGS];
    uint32_t coverage; // samples inside the triangle
    float sampleDepth[8];
};

// A quad's screen-space barycentrics, depth and 1 / w, lane by lane.
struct QuadInterpolation
{
    double b[3][4];
    double z[4], invW[4];
};

// A varying the rasteriser interpolates: its slot and the vertex function's slot it comes from.
struct SmoothSlot
{
    uint32_t slot;
    int from;
};

#if BX_RASTER_AVX2
// (w0 v0 + w1 v1) + w2 v2 over four lanes.
__attribute__((target("avx2"))) inline __m256d weighted(const __m256d w[3], double v0, double v1, double v2)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(w[0], _mm256_set1_pd(v0)), _mm256_mul_pd(w[1], _mm256_set1_pd(v1))),
                         _mm256_mul_pd(w[2], _mm256_set1_pd(v2)));
}

// The four lanes of a one-sample quad interpolated at once: barycentrics, depth and 1 / w, by
// the operations of the scalar path in its order and without fused multiply-adds, so both give
// the same bits.
__attribute__((target("avx2"))) void interpolateDepthAvx2(const Triangle& t, const int64_t laneEdge[3][4],
                                                          double inverseArea, QuadInterpolation& q)
{
    __m256d b[3];
    for (int k = 0; k < 3; ++k) {
        b[k] = _mm256_mul_pd(_mm256_setr_pd(static_cast<double>(laneEdge[k][0]), static_cast<double>(laneEdge[k][1]),
                                            static_cast<double>(laneEdge[k][2]), static_cast<double>(laneEdge[k][3])),
                             _mm256_set1_pd(inverseArea));
        _mm256_storeu_pd(q.b[k], b[k]);
    }
    _mm256_storeu_pd(q.z, _mm256_add_pd(weighted(b, t.v[0].z, t.v[1].z, t.v[2].z), _mm256_set1_pd(t.depthOffset)));
    _mm256_storeu_pd(q.invW, weighted(b, t.v[0].invW, t.v[1].invW, t.v[2].invW));
}

// What one-sample quads of a triangle weigh, each value in the four lanes: the vertices'
// depths and 1 / w, the depth offset, and the components of the smooth varyings in order.
struct alignas(32) QuadWeights
{
    double z[3][4], invW[3][4], depthOffset[4];
    double varyings[BX_MAX_VARYINGS][4][3][4];
};

__attribute__((target("avx2"))) void prepareWeightsAvx2(const Triangle& t, const SmoothSlot* slots, uint32_t count,
                                                        QuadWeights& q)
{
    for (int k = 0; k < 3; ++k) {
        _mm256_store_pd(q.z[k], _mm256_set1_pd(t.v[k].z));
        _mm256_store_pd(q.invW[k], _mm256_set1_pd(t.v[k].invW));
    }
    _mm256_store_pd(q.depthOffset, _mm256_set1_pd(t.depthOffset));
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)
                _mm256_store_pd(q.varyings[i][c][k], _mm256_set1_pd(t.v[k].varyings[4 * slots[i].from + c]));
}

// weighted() of values already in four lanes.
__attribute__((target("avx2"), always_inline)) inline __m256d weightedAt(const __m256d w[3], const double (*v)[4])
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(w[0], _mm256_load_pd(v[0])), _mm256_mul_pd(w[1], _mm256_load_pd(v[1]))),
                         _mm256_mul_pd(w[2], _mm256_load_pd(v[2])));
}

// The smooth varyings of the four lanes, perspective-correct, from interpolateDepthAvx2's
// barycentrics.
__attribute__((target("avx2"))) void interpolateVaryingsAvx2(const Triangle& t, const QuadInterpolation& q,
                                                             const SmoothSlot* slots, uint32_t count, Lane* lanes)
{
    const __m256d invW = _mm256_loadu_pd(q.invW);
    const __m256d zero = _mm256_cmp_pd(invW, _mm256_setzero_pd(), _CMP_EQ_OQ);
    __m256d w[3];
    for (int k = 0; k < 3; ++k) {
        const __m256d b = _mm256_loadu_pd(q.b[k]);
        w[k] = _mm256_blendv_pd(_mm256_div_pd(_mm256_mul_pd(b, _mm256_set1_pd(t.v[k].invW)), invW), b, zero);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = slots[i].slot;
        const int from = slots[i].from;
        __m128 component[4];
        for (int k = 0; k < 4; ++k)
            component[k] = _mm256_cvtpd_ps(weighted(w, t.v[0].varyings[4 * from + k], t.v[1].varyings[4 * from + k],
                                                    t.v[2].varyings[4 * from + k]));
        _MM_TRANSPOSE4_PS(component[0], component[1], component[2], component[3]);
        for (int l = 0; l < 4; ++l)
            _mm_storeu_ps(lanes[l].varyings + 4 * slot, component[l]);
    }
}

// Two floats of a row, or the one lane of them that `two` holds (bit 0 the first).
__attribute__((target("avx2"), always_inline)) inline __m128 loadPairAvx2(const uint8_t* row, uint32_t two)
{
    if (two == 3u)
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
    const __m128i mask = _mm_setr_epi32((two & 1u) != 0 ? -1 : 0, (two & 2u) != 0 ? -1 : 0, 0, 0);
    return _mm_maskload_ps(reinterpret_cast<const float*>(row), mask);
}

// The lanes of `two` of the pair in v's low half stored to a row: plain stores, as masked
// ones are slow on some processors.
__attribute__((target("avx2"), always_inline)) inline void storePairAvx2(uint8_t* row, __m128i v, uint32_t two)
{
    if (two == 3u) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), v);
        return;
    }
    const int32_t value = (two & 1u) != 0 ? _mm_cvtsi128_si32(v) : _mm_extract_epi32(v, 1);
    std::memcpy(row + ((two & 1u) != 0 ? 0 : 4), &value, 4);
}

// A one-sample quad's lanes from the edge functions at their centres (bit l of covered for
// lane l): the barycentrics, depth and 1 / w of interpolateDepthAvx2 kept in registers, the
// depths as startLane clamps them and 1 / w as floats; with test, the covered lanes that pass
// the compare against Depth32Float rows row0 (lanes 0 and 1) and row1 (lanes 2 and 3), by the
// scalar compare's predicates (ordered, but NotEqual unordered). Uncovered lanes read nothing.
// Where some lane passes, the smooth varyings of all four and each lane started as
// startLane starts it (its first colour cleared, the rest left to the caller), its coverage
// whether it passed; qx, qy: the quad's first pixel. small: every edge value within
// +-2^51, which converts exactly by the bits of 2^52 + 2^51, without a scalar conversion per
// value.
__attribute__((target("avx2"))) inline uint32_t quadLanesAvx2(const QuadWeights& weights, const int64_t laneEdge[3][4],
                                                       bool small, double inverseArea, uint32_t covered, float zmin,
                                                       float zmax, CompareFunction f, bool test, const uint8_t* row0,
                                                       const uint8_t* row1, const SmoothSlot* slots, uint32_t count,
                                                       int32_t qx, int32_t qy, Lane* lanes, float z[4])
{
    __m256d b[3];
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    for (int k = 0; k < 3; ++k) {
        __m256d edge;
        if (small)
            edge = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(laneEdge[k])),
                                     _mm256_castpd_si256(magic))),
                                 magic);
        else
            edge = _mm256_setr_pd(static_cast<double>(laneEdge[k][0]), static_cast<double>(laneEdge[k][1]),
                                  static_cast<double>(laneEdge[k][2]), static_cast<double>(laneEdge[k][3]));
        b[k] = _mm256_mul_pd(edge, _mm256_set1_pd(inverseArea));
    }
    const __m256d wideZ = _mm256_add_pd(weightedAt(b, weights.z), _mm256_load_pd(weights.depthOffset));
    const __m128 depth = _mm_min_ps(_mm_set1_ps(zmax), _mm_max_ps(_mm_set1_ps(zmin), _mm256_cvtpd_ps(wideZ)));
    _mm_storeu_ps(z, depth);
    uint32_t passing = covered;
    if (test) {
        // Lanes 0 and 1 from the first two floats of row0; lanes 2 and 3 from the first two of row1.
        const __m128 top = (covered & 3u) != 0 ? loadPairAvx2(row0, covered & 3u) : _mm_setzero_ps();
        const __m128 bottom = (covered & 12u) != 0 ? loadPairAvx2(row1, covered >> 2) : _mm_setzero_ps();
        const __m128 stored = _mm_shuffle_ps(top, bottom, _MM_SHUFFLE(1, 0, 1, 0));
        __m128 pass;
        switch (f) {
        case CompareFunction::Never: pass = _mm_setzero_ps(); break;
        case CompareFunction::Less: pass = _mm_cmp_ps(depth, stored, _CMP_LT_OQ); break;
        case CompareFunction::Equal: pass = _mm_cmp_ps(depth, stored, _CMP_EQ_OQ); break;
        case CompareFunction::LessEqual: pass = _mm_cmp_ps(depth, stored, _CMP_LE_OQ); break;
        case CompareFunction::Greater: pass = _mm_cmp_ps(depth, stored, _CMP_GT_OQ); break;
        case CompareFunction::NotEqual: pass = _mm_cmp_ps(depth, stored, _CMP_NEQ_UQ); break;
        case CompareFunction::GreaterEqual: pass = _mm_cmp_ps(depth, stored, _CMP_GE_OQ); break;
        default: pass = _mm_castsi128_ps(_mm_set1_epi32(-1)); break;
        }
        passing = static_cast<uint32_t>(_mm_movemask_ps(pass)) & covered;
    }
    if (passing == 0)
        return 0;
    // 1 / w only for quads that some lane passes.
    const __m256d wideInvW = weightedAt(b, weights.invW);
    {
        const __m256d zero = _mm256_cmp_pd(wideInvW, _mm256_setzero_pd(), _CMP_EQ_OQ);
        __m256d w[3];
        for (int k = 0; k < 3; ++k)
            w[k] = _mm256_blendv_pd(_mm256_div_pd(_mm256_mul_pd(b[k], _mm256_load_pd(weights.invW[k])), wideInvW), b[k],
                                    zero);
        for (uint32_t i = 0; i < count; ++i) {
            __m128 component[4];
            for (int k = 0; k < 4; ++k)
                component[k] = _mm256_cvtpd_ps(weightedAt(w, weights.varyings[i][k]));
            _MM_TRANSPOSE4_PS(component[0], component[1], component[2], component[3]);
            // The slot read once: the vector stores may alias it.
            const uint32_t at = 4 * slots[i].slot;
            for (int l = 0; l < 4; ++l)
                _mm_storeu_ps(lanes[l].varyings + at, component[l]);
        }
    }
    // Positions: the pixel centres (px + 0.5 of the float of px, as the scalar start), depth, 1 / w.
    __m128 px = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(qx, qx + 1, qx, qx + 1)), _mm_set1_ps(0.5f));
    __m128 py = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(qy, qy, qy + 1, qy + 1)), _mm_set1_ps(0.5f));
    __m128 pz = depth;
    __m128 pw = _mm256_cvtpd_ps(wideInvW);
    _MM_TRANSPOSE4_PS(px, py, pz, pw);
    const __m128 position[4] = {px, py, pz, pw};
    for (int l = 0; l < 4; ++l) {
        Lane& lane = lanes[l];
        bx_fragment_invocation& inv = lane.invocation;
        const uint32_t coverage = (passing >> l) & 1u;
        lane.coverage = coverage;
        _mm_storeu_ps(inv.colors[0], _mm_setzero_ps());
        inv.discarded = 0;
        _mm_storeu_ps(inv.position, position[l]);
        inv.sample_mask = coverage;
        inv.depth = z[l];
        lane.sampleDepth[0] = z[l];
    }
    return passing;
}

// convertColor8 of two colours at once, one in each half of a register, packed to 16 bits
// as _mm_packs_epi32 of the two conversions.
__attribute__((target("avx2"), always_inline)) inline __m128i convertColor8Pair(bool bgra, __m128 first, __m128 second)
{
    __m256 v = _mm256_set_m128(second, first);
    if (bgra)
        v = _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    const __m256i i = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    return _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
}

// What a one-sample quad leaves in an 8-bit target and a Depth32Float one (either may be
// absent), lane by lane the bytes of writeCentre: the lanes of `write` (bit l for lane l)
// store depth[l] and their colour, rows 0 and 1 of each target holding lanes 0, 1 and 2, 3.
__attribute__((target("avx2"), always_inline)) inline void writeQuadAvx2(uint32_t write, const float depth[4],
                                                                         uint8_t* depth0, uint8_t* depth1,
                                                                         const float* const colours[4], bool bgra,
                                                                         bool overAlpha, uint8_t* colour0,
                                                                         uint8_t* colour1)
{
    const uint32_t top = write & 3u, bottom = write >> 2;
    if (depth0 != nullptr || depth1 != nullptr) {
        const __m128i z = _mm_castps_si128(_mm_loadu_ps(depth));
        if (top != 0)
            storePairAvx2(depth0, z, top);
        if (bottom != 0)
            storePairAvx2(depth1, _mm_unpackhi_epi64(z, z), bottom);
    }
    if (colour0 == nullptr && colour1 == nullptr)
        return;
    // Every lane's colour, written or not: the stores below keep only the written lanes' bytes.
    __m128 c[4];
    for (int l = 0; l < 4; ++l)
        c[l] = _mm_loadu_ps(colours[l]);
    if (overAlpha) {
        int pixels[4] = {0, 0, 0, 0};
        if (top != 0)
            _mm_storel_pi(reinterpret_cast<__m64*>(pixels), loadPairAvx2(colour0, top));
        if (bottom != 0)
            _mm_storel_pi(reinterpret_cast<__m64*>(pixels + 2), loadPairAvx2(colour1, bottom));
        for (int l = 0; l < 4; ++l)
            c[l] = overAlpha8(bgra, c[l], pixels[l]);
    }
    const __m128i packed =
        _mm_packus_epi16(convertColor8Pair(bgra, c[0], c[1]), convertColor8Pair(bgra, c[2], c[3]));
    if (top != 0)
        storePairAvx2(colour0, packed, top);
    if (bottom != 0)
        storePairAvx2(colour1, _mm_unpackhi_epi64(packed, packed), bottom);
}

std::atomic<bool> g_vectorAllowed{true};

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have && g_vectorAllowed.load(std::memory_order_relaxed);
}

// From cpuid: not every compiler's __builtin_cpu_supports knows F16C. It is VEX-coded, so it
// also needs the AVX state the AVX2 test checks the system saves.
bool haveF16c()
{
    static const bool have = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __builtin_cpu_supports("avx2") != 0 && __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
    }();
    return have && g_vectorAllowed.load(std::memory_order_relaxed);
}
#endif

// The fragments of one tile: what the draw's quads share is worked out once, then each
// triangle of the tile's list is walked quad by quad.
class alignas(CacheLineApart) TileShader
{
public:
    TileShader(DrawContext& c, uint32_t tileX, uint32_t tileY)
        : c(c), pipe(*c.pipeline), pattern(patternFor(c.samples)), resources(c.fragmentResources)
    {
#if BX_RASTER_AVX2
        avx2 = haveAvx2();
        f16c = haveF16c();
#endif
        // A function whose only effects are colours that no target takes is not run: a depth
        // pass with the colour pass's function draws as if it had none.
        bool takesColour = false;
        for (uint32_t i = 0; i < c.colorCount; ++i)
            takesColour = takesColour ||
                          (c.colors[i].texture != nullptr && pipe.colorAttachments[i].writeMask != ColorWriteMaskNone);
        const bool runs = pipe.fragmentFunction != nullptr &&
                          (takesColour || pipe.alphaToCoverage || !pipe.fragmentFunction->info().outputsOnly);
        entry = runs ? reinterpret_cast<bx_fragment_entry>(pipe.fragmentFunction->entry()) : nullptr;
        writesDepth = pipe.fragmentFunction != nullptr && pipe.fragmentFunction->info().writesDepth;
        runner.setDeadQuadsUnseen(pipe.fragmentFunction != nullptr && pipe.fragmentFunction->info().writesNoMemory);
        alphaToCoverage = pipe.alphaToCoverage && entry != nullptr;
        earlyDepth = c.hasDepth && !writesDepth && c.depthCompare != CompareFunction::Always;
#if BX_RASTER_AVX2
        quadDepth = avx2 && (!earlyDepth || c.depth.format == PixelFormat::Depth32Float);
#endif
        zmin = std::min(c.viewport[4], c.viewport[5]);
        zmax = std::max(c.viewport[4], c.viewport[5]);
        clearedColors = std::clamp<uint32_t>(c.colorCount, 1, BX_MAX_COLORS);
        for (uint32_t slot = 0; slot < c.fragmentVaryings; ++slot)
            if (pipe.varyingSource[slot] >= 0 && !pipe.varyingFlat[slot])
                smooth[smoothCount++] = {slot, pipe.varyingSource[slot]};
        for (uint32_t i = 0; i < c.colorCount; ++i) {
            const ColorWriteMask writeMask = pipe.colorAttachments[i].writeMask;
            if (c.colors[i].texture == nullptr || writeMask == ColorWriteMaskNone)
                continue;
            const PixelFormat format = c.colors[i].format;
            const RenderPipelineColorAttachmentDescriptor& a = pipe.colorAttachments[i];
            const bool color8 = format == PixelFormat::RGBA8Unorm || format == PixelFormat::BGRA8Unorm;
            const bool overSourceAlpha =
                a.blendingEnabled && writeMask == ColorWriteMaskAll && a.sourceRGBBlendFactor == BlendFactor::SourceAlpha &&
                a.sourceAlphaBlendFactor == BlendFactor::SourceAlpha &&
                a.destinationRGBBlendFactor == BlendFactor::OneMinusSourceAlpha &&
                a.destinationAlphaBlendFactor == BlendFactor::OneMinusSourceAlpha;
            outputs[outputCount++] = {i, !a.blendingEnabled && writeMask == ColorWriteMaskAll, color8,
                                      color8 && overSourceAlpha, format == PixelFormat::BGRA8Unorm};
        }
#if BX_RASTER_AVX2
        // One 8-bit target written whole or blended over by its alpha: written inline, lane by lane.
        if (avx2 && entry != nullptr && outputCount == 1 && outputs[0].color8 && (outputs[0].whole || outputs[0].overAlpha))
            single8 = &c.colors[outputs[0].index];
        for (int l = 0; l < 4; ++l)
            quadColours[l] = lanes[l].invocation.colors[single8 != nullptr ? outputs[0].index : 0];
        // One sample at the centre, the depth the rasteriser's, at most one 8-bit colour: whole quads.
        quadWrite = avx2 && pattern.count == 1 && !alphaToCoverage && !writesDepth &&
                    (!c.hasDepth || c.depth.format == PixelFormat::Depth32Float) &&
                    (single8 != nullptr || entry == nullptr || outputCount == 0);
#endif
        for (int l = 0; l < 4; ++l) {
            // What the function reads but never writes stays for the whole tile.
            bx_fragment_invocation& inv = lanes[l].invocation;
            inv.resources = &resources;
            inv.varyings = lanes[l].varyings;
            inv.sample_id = 0;
            pointers[l] = &inv;
        }
        x0 = static_cast<int32_t>(tileX);
        y0 = static_cast<int32_t>(tileY);
        x1 = std::min<int32_t>(x0 + TileSize, static_cast<int32_t>(c.width)) - 1;
        y1 = std::min<int32_t>(y0 + TileSize, static_cast<int32_t>(c.height)) - 1;
    }

    void shade(const Triangle& t)
    {
        const EdgeSetup e[3] = {edge(t, 1, 2), edge(t, 2, 0), edge(t, 0, 1)};
        const double area = static_cast<double>(e[2].a * t.fx[2] + e[2].b * t.fy[2] + e[2].c);
        const double inverseArea = 1.0 / area;
        const int32_t qx0 = std::max(x0, t.minX) & ~1, qy0 = std::max(y0, t.minY) & ~1;
        const int32_t qx1 = std::min(x1, t.maxX), qy1 = std::min(y1, t.maxY);
        if (qx1 < qx0 || qy1 < qy0)
            return;
        setTriangleLanes(t);
#if BX_RASTER_AVX2
        if (quadDepth && pattern.count == 1) {
            prepareWeightsAvx2(t, smooth, smoothCount, weights);
            smallEdges = edgesWithin(e, qx0, qy0, qx1 + 1, qy1 + 1, int64_t{1} << 51);
        }
#endif
        if (pattern.count == 1)
            shadeCentres(t, e, inverseArea, qx0, qy0, qx1, qy1);
        else
            shadeSamples(t, e, inverseArea, qx0, qy0, qx1, qy1);
    }

    size_t functionRuns() const { return quadsRun; }

private:
    // Whether the edge functions lie within -limit .. limit - 1 at every pixel centre from
    // px0, py0 to px1, py1: being affine, they do where they do at the corners.
    static bool edgesWithin(const EdgeSetup e[3], int32_t px0, int32_t py0, int32_t px1, int32_t py1, int64_t limit)
    {
        for (int k = 0; k < 3; ++k)
            for (const int32_t px : {px0, px1})
                for (const int32_t py : {py0, py1}) {
                    const int64_t v = e[k].a * (static_cast<int64_t>(px) * SubpixelOne + SubpixelOne / 2) +
                                      e[k].b * (static_cast<int64_t>(py) * SubpixelOne + SubpixelOne / 2) + e[k].c;
                    if (v < -limit || v >= limit)
                        return false;
                }
        return true;
    }

    // Facing, flat and unmatched varyings are the same in every quad of a triangle.
    void setTriangleLanes(const Triangle& t)
    {
        for (Lane& lane : lanes) {
            lane.invocation.front_facing = t.frontFacing ? 1 : 0;
            for (uint32_t slot = 0; slot < c.fragmentVaryings; ++slot) {
                const int from = pipe.varyingSource[slot];
                float* out = lane.varyings + 4 * slot;
                if (from < 0)
                    std::fill(out, out + 4, 0.0f);
                else if (pipe.varyingFlat[slot])
                    std::copy(t.v[0].varyings + 4 * from, t.v[0].varyings + 4 * from + 4, out);
            }
        }
    }

    // The outputs a lane's function starts from, and its position.
    void startLane(Lane& lane, int32_t px, int32_t py, double z, double invW)
    {
        bx_fragment_invocation& inv = lane.invocation;
        // Stores of the first colour, as a memset of 16 bytes costs more than the rest.
        inv.colors[0][0] = inv.colors[0][1] = inv.colors[0][2] = inv.colors[0][3] = 0.0f;
        if (clearedColors > 1)
            std::memset(inv.colors[1], 0, sizeof(inv.colors[0]) * (clearedColors - 1));
        inv.discarded = 0;
        inv.position[0] = static_cast<float>(px) + 0.5f;
        inv.position[1] = static_cast<float>(py) + 0.5f;
        inv.position[2] = std::clamp(static_cast<float>(z), zmin, zmax);
        inv.position[3] = static_cast<float>(invW);
        inv.sample_mask = lane.coverage;
        inv.depth = inv.position[2];
    }

    // One sample at the centre: the edge functions at the lanes' centres give coverage and
    // barycentrics both, stepped exactly in integers from the first quad's.
    void shadeCentres(const Triangle& t, const EdgeSetup e[3], double inverseArea, int32_t qx0, int32_t qy0,
                      int32_t qx1, int32_t qy1)
    {
#if BX_RASTER_AVX2
        if (avx2) {
            shadeCentresAvx2(t, e, inverseArea, qx0, qy0, qx1, qy1);
            return;
        }
#endif
        shadeCentresOf<false>(t, e, inverseArea, qx0, qy0, qx1, qy1);
    }

#if BX_RASTER_AVX2
    // The quads' coverage and lanes inline, with no edge functions through memory.
    __attribute__((target("avx2"))) void shadeCentresAvx2(const Triangle& t, const EdgeSetup e[3], double inverseArea,
                                                          int32_t qx0, int32_t qy0, int32_t qx1, int32_t qy1)
    {
        shadeCentresOf<true>(t, e, inverseArea, qx0, qy0, qx1, qy1);
    }
#endif

#if BX_RASTER_AVX2
    // The quads of a row from qx to lastQx, the lanes' edge values stepped in registers from
    // those at the first quad, quadEdge; laneEdge is stored only for quads with a covered lane.
    // The top-left rule as one compare: an edge value inside is above -1 on a top or left edge,
    // above 0 on the others.
    __attribute__((target("avx2"))) void shadeRowAvx2(const Triangle& t, const int64_t quadEdge[3],
                                                      const int64_t laneOffset[3][4], const int64_t step[3],
                                                      const bool topLeft[3], double inverseArea, int32_t qx,
                                                      int32_t lastQx, int32_t qy)
    {
        __m256i lane[3], steps[3], above[3];
        for (int k = 0; k < 3; ++k) {
            lane[k] = _mm256_add_epi64(_mm256_set1_epi64x(quadEdge[k]),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(laneOffset[k])));
            steps[k] = _mm256_set1_epi64x(step[k]);
            above[k] = _mm256_set1_epi64x(topLeft[k] ? -1 : 0);
        }
        // Lanes past the tile's last column or row are helpers only.
        const uint32_t rowInside = qy < y1 ? 0xfu : 0x3u;
        setQuadRows(qy);
        for (; qx <= lastQx; qx += 2) {
            const __m256i in = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi64(lane[0], above[0]),
                                                                 _mm256_cmpgt_epi64(lane[1], above[1])),
                                                _mm256_cmpgt_epi64(lane[2], above[2]));
            const uint32_t covered = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(in))) &
                                     (qx < x1 ? 0xfu : 0x5u) & rowInside;
            if (covered != 0) {
                alignas(32) int64_t laneEdge[3][4];
                for (int k = 0; k < 3; ++k)
                    _mm256_store_si256(reinterpret_cast<__m256i*>(laneEdge[k]), lane[k]);
                shadeCentreQuad<true>(t, laneEdge, inverseArea, covered, qx, qy);
            }
            for (int k = 0; k < 3; ++k)
                lane[k] = _mm256_add_epi64(lane[k], steps[k]);
        }
    }
#endif

    template <bool Vector>
    __attribute__((always_inline)) inline void shadeCentresOf(const Triangle& t, const EdgeSetup e[3],
                                                              double inverseArea, int32_t qx0, int32_t qy0,
                                                              int32_t qx1, int32_t qy1)
    {
        const bool topLeft[3] = {e[0].topLeft, e[1].topLeft, e[2].topLeft};
        int64_t rowEdge[3], laneEdge[3][4], laneOffset[3][4], bestOffset[3], step[3];
        for (int k = 0; k < 3; ++k) {
            rowEdge[k] = e[k].a * (static_cast<int64_t>(qx0) * SubpixelOne + SubpixelOne / 2) +
                         e[k].b * (static_cast<int64_t>(qy0) * SubpixelOne + SubpixelOne / 2) + e[k].c;
            for (int l = 0; l < 4; ++l)
                laneOffset[k][l] = ((l & 1) != 0 ? SubpixelOne * e[k].a : 0) + ((l & 2) != 0 ? SubpixelOne * e[k].b : 0);
            bestOffset[k] = std::max({laneOffset[k][0], laneOffset[k][1], laneOffset[k][2], laneOffset[k][3]});
            step[k] = 2 * SubpixelOne * e[k].a;
        }
        const int64_t lastColumn = (qx1 - qx0) / 2;
        for (int32_t qy = qy0; qy <= qy1; qy += 2) {
            int64_t quadEdge[3] = {rowEdge[0], rowEdge[1], rowEdge[2]};
            for (int k = 0; k < 3; ++k)
                rowEdge[k] += 2 * SubpixelOne * e[k].b;
            // Only the quads whose best lane is inside every edge can hold a covered lane: the
            // others of the row are skipped without a test.
            int64_t first = 0, last = lastColumn;
            for (int k = 0; k < 3; ++k) {
                const int64_t best = quadEdge[k] + bestOffset[k];
                if (best >= 0)
                    last = step[k] < 0 ? std::min(last, best / -step[k]) : last;
                else if (step[k] > 0)
                    first = std::max(first, (-best + step[k] - 1) / step[k]);
                else
                    last = -1;
            }
            if (first > last)
                continue;
            for (int k = 0; k < 3; ++k)
                quadEdge[k] += first * step[k];
#if BX_RASTER_AVX2
            if constexpr (Vector) {
                shadeRowAvx2(t, quadEdge, laneOffset, step, topLeft, inverseArea, qx0 + 2 * static_cast<int32_t>(first),
                             qx0 + 2 * static_cast<int32_t>(last), qy);
                continue;
            }
#endif
            for (int64_t column = first; column <= last; ++column) {
                const int32_t qx = qx0 + 2 * static_cast<int32_t>(column);
                // Lanes past the tile's last column or row are helpers only.
                const uint32_t inside = (qx < x1 ? 0xfu : 0x5u) & (qy < y1 ? 0xfu : 0x3u);
                uint32_t covered = inside;
                for (int l = 0; l < 4; ++l)
                    for (int k = 0; k < 3; ++k) {
                        const int64_t v = quadEdge[k] + laneOffset[k][l];
                        laneEdge[k][l] = v;
                        if (!(v > 0 || (v == 0 && topLeft[k])))
                            covered &= ~(1u << l);
                    }
                for (int k = 0; k < 3; ++k)
                    quadEdge[k] += step[k];
                // Quads with no covered lane leave their lanes as they are.
                if (covered == 0)
                    continue;
                shadeCentreQuad<Vector>(t, laneEdge, inverseArea, covered, qx, qy);
            }
        }
    }

    template <bool Vector>
    __attribute__((always_inline)) inline void shadeCentreQuad(const Triangle& t, const int64_t laneEdge[3][4],
                                                               double inverseArea, uint32_t covered, int32_t qx,
                                                               int32_t qy)
    {
#if BX_RASTER_AVX2
        if constexpr (Vector)
            if (quadDepth) {
                // The four lanes' depths at once, their test against Depth32Float rows and their
                // varyings, all in registers.
                const bool test = earlyDepth;
                const auto x = static_cast<size_t>(qx);
                const uint8_t* row0 = test && (covered & 3u) != 0 ? depthRows[0] + x * 4 : nullptr;
                const uint8_t* row1 = test && (covered & 12u) != 0 ? depthRows[1] + x * 4 : nullptr;
                const uint32_t passing =
                    quadLanesAvx2(weights, laneEdge, smallEdges, inverseArea, covered, zmin, zmax, c.depthCompare, test,
                                  row0, row1, smooth, smoothCount, qx, qy, lanes, quadZ);
                if (passing == 0)
                    return;
                if (clearedColors > 1)
                    for (Lane& lane : lanes)
                        std::memset(lane.invocation.colors[1], 0, sizeof(lane.invocation.colors[0]) * (clearedColors - 1));
                if (quadWrite)
                    finishQuadAvx2(qx, passing);
                else
                    finishQuad(qx, qy);
                return;
            }
#endif
        QuadInterpolation q;
        const bool vectorised = avx2;
#if BX_RASTER_AVX2
        if (vectorised)
            interpolateDepthAvx2(t, laneEdge, inverseArea, q);
        else
#endif
            for (int l = 0; l < 4; ++l) {
                for (int k = 0; k < 3; ++k)
                    q.b[k][l] = static_cast<double>(laneEdge[k][l]) * inverseArea;
                q.z[l] = q.b[0][l] * t.v[0].z + q.b[1][l] * t.v[1].z + q.b[2][l] * t.v[2].z + t.depthOffset;
                q.invW[l] = q.b[0][l] * t.v[0].invW + q.b[1][l] * t.v[1].invW + q.b[2][l] * t.v[2].invW;
            }
        uint32_t passing = 0;
        for (int l = 0; l < 4; ++l) {
            Lane& lane = lanes[l];
            lane.coverage = (covered >> l) & 1;
            // The depth test before the varyings, so that hidden quads cost little.
            if (lane.coverage != 0 && earlyDepth) {
                const float stored = loadDepth(c.depth.format, c.depth.sample(qx + (l & 1), qy + (l >> 1), 0));
                if (!compare(c.depthCompare, std::clamp(static_cast<float>(q.z[l]), zmin, zmax), stored))
                    lane.coverage = 0;
            }
            passing |= lane.coverage;
        }
        if (passing == 0)
            return;
#if BX_RASTER_AVX2
        if (vectorised)
            interpolateVaryingsAvx2(t, q, smooth, smoothCount, lanes);
#endif
        for (int l = 0; l < 4; ++l) {
            Lane& lane = lanes[l];
            startLane(lane, qx + (l & 1), qy + (l >> 1), q.z[l], q.invW[l]);
            lane.sampleDepth[0] = lane.invocation.position[2];
            if (!vectorised) {
                double w[3];
                for (int k = 0; k < 3; ++k)
                    w[k] = q.invW[l] != 0 ? q.b[k][l] * t.v[k].invW / q.invW[l] : q.b[k][l];
                interpolateScalar(t, w, lane);
            }
        }
        finishQuad(qx, qy);
    }

    void interpolateScalar(const Triangle& t, const double w[3], Lane& lane) const
    {
        for (uint32_t i = 0; i < smoothCount; ++i) {
            const int from = smooth[i].from;
            float* out = lane.varyings + 4 * smooth[i].slot;
            for (int k = 0; k < 4; ++k)
                out[k] = static_cast<float>(w[0] * t.v[0].varyings[4 * from + k] + w[1] * t.v[1].varyings[4 * from + k] +
                                            w[2] * t.v[2].varyings[4 * from + k]);
        }
    }

    // Several samples: coverage and depth at each sample's position, varyings at the centre.
    void shadeSamples(const Triangle& t, const EdgeSetup e[3], double inverseArea, int32_t qx0, int32_t qy0,
                      int32_t qx1, int32_t qy1)
    {
        const auto bary = [&](int64_t sx, int64_t sy, double b[3]) {
            for (int k = 0; k < 3; ++k)
                b[k] = static_cast<double>(e[k].a * sx + e[k].b * sy + e[k].c) * inverseArea;
        };
        for (int32_t qy = qy0; qy <= qy1; qy += 2)
            for (int32_t qx = qx0; qx <= qx1; qx += 2) {
                uint32_t anyCoverage = 0;
                for (int l = 0; l < 4; ++l) {
                    Lane& lane = lanes[l];
                    const int32_t px = qx + (l & 1), py = qy + (l >> 1);
                    lane.coverage = 0;
                    if (px > x1 || py > y1)
                        continue;
                    for (uint32_t s = 0; s < pattern.count; ++s) {
                        const int64_t sx = static_cast<int64_t>(px) * SubpixelOne + pattern.positions[s][0] * 16;
                        const int64_t sy = static_cast<int64_t>(py) * SubpixelOne + pattern.positions[s][1] * 16;
                        bool in = true;
                        for (int k = 0; k < 3; ++k) {
                            const int64_t v = e[k].a * sx + e[k].b * sy + e[k].c;
                            in = in && (v > 0 || (v == 0 && e[k].topLeft));
                        }
                        lane.coverage |= in ? 1u << s : 0u;
                    }
                    anyCoverage |= lane.coverage;
                }
                if (anyCoverage == 0)
                    continue;
                for (int l = 0; l < 4; ++l) {
                    Lane& lane = lanes[l];
                    const int32_t px = qx + (l & 1), py = qy + (l >> 1);
                    double b[3], w[3];
                    bary(static_cast<int64_t>(px) * SubpixelOne + SubpixelOne / 2,
                         static_cast<int64_t>(py) * SubpixelOne + SubpixelOne / 2, b);
                    const double z = b[0] * t.v[0].z + b[1] * t.v[1].z + b[2] * t.v[2].z + t.depthOffset;
                    const double invW = b[0] * t.v[0].invW + b[1] * t.v[1].invW + b[2] * t.v[2].invW;
                    for (int k = 0; k < 3; ++k)
                        w[k] = invW != 0 ? b[k] * t.v[k].invW / invW : b[k];
                    startLane(lane, px, py, z, invW);
                    interpolateScalar(t, w, lane);
                    for (uint32_t s = 0; s < pattern.count; ++s) {
                        if ((lane.coverage & (1u << s)) == 0)
                            continue;
                        double sb[3];
                        bary(static_cast<int64_t>(px) * SubpixelOne + pattern.positions[s][0] * 16,
                             static_cast<int64_t>(py) * SubpixelOne + pattern.positions[s][1] * 16, sb);
                        lane.sampleDepth[s] = std::clamp(
                            static_cast<float>(sb[0] * t.v[0].z + sb[1] * t.v[1].z + sb[2] * t.v[2].z + t.depthOffset),
                            zmin, zmax);
                    }
                }
                // The depth test before shading when the function leaves depth alone.
                if (earlyDepth) {
                    uint32_t passing = 0;
                    for (int l = 0; l < 4; ++l) {
                        Lane& lane = lanes[l];
                        for (uint32_t s = 0; s < pattern.count; ++s) {
                            if ((lane.coverage & (1u << s)) == 0)
                                continue;
                            const float stored =
                                loadDepth(c.depth.format, c.depth.sample(qx + (l & 1), qy + (l >> 1), s));
                            if (!compare(c.depthCompare, lane.sampleDepth[s], stored))
                                lane.coverage &= ~(1u << s);
                        }
                        passing |= lane.coverage;
                    }
                    if (passing == 0)
                        continue;
                }
                finishQuad(qx, qy);
            }
    }

#if BX_RASTER_AVX2
    // finishQuad where quadWrite, in the quad loop, for the lanes of `passing`: the quad's
    // depths and colours written at once; the depths are quadZ, which quadLanesAvx2 left with
    // one store, so they are read back whole.
    __attribute__((target("avx2"))) inline void finishQuadAvx2(int32_t qx, uint32_t passing)
    {
        if (entry != nullptr) {
            runner.run(entry, pointers, clearedColors, 4 * c.fragmentVaryings, ~passing & 0xfu);
            ++quadsRun;
        }
        uint32_t discarded = 0;
        for (int l = 0; l < 4; ++l)
            discarded |= (lanes[l].invocation.discarded != 0 ? 1u : 0u) << l;
        const uint32_t write = passing & ~discarded;
        if (write == 0)
            return;
        const bool top = (write & 3u) != 0, bottom = (write & 12u) != 0;
        const auto x = static_cast<size_t>(qx) * 4;
        uint8_t* const depth0 = top && writtenRows[0] != nullptr ? writtenRows[0] + x : nullptr;
        uint8_t* const depth1 = bottom && writtenRows[1] != nullptr ? writtenRows[1] + x : nullptr;
        uint8_t* const colour0 = top && colourRows[0] != nullptr ? colourRows[0] + x : nullptr;
        uint8_t* const colour1 = bottom && colourRows[1] != nullptr ? colourRows[1] + x : nullptr;
        writeQuadAvx2(write, quadZ, depth0, depth1, quadColours, single8 != nullptr && outputs[0].bgra,
                      single8 != nullptr && !outputs[0].whole, colour0, colour1);
    }

    // The starts of rows qy and qy + 1 (null past the tile's last row) of the Depth32Float and
    // 8-bit targets the quad roads read and write, both four bytes a pixel: quads of the row
    // add their column to them.
    void setQuadRows(int32_t qy)
    {
        const auto y = static_cast<uint32_t>(qy);
        const bool second = qy < y1;
        depthRows[0] = depthRows[1] = writtenRows[0] = writtenRows[1] = colourRows[0] = colourRows[1] = nullptr;
        if (c.hasDepth && c.depth.format == PixelFormat::Depth32Float) {
            depthRows[0] = c.depth.sample(0, y, 0);
            depthRows[1] = second ? c.depth.sample(0, y + 1, 0) : nullptr;
            if (c.depthWrite) {
                writtenRows[0] = depthRows[0];
                writtenRows[1] = depthRows[1];
            }
        }
        if (single8 != nullptr) {
            colourRows[0] = single8->sample(0, y, 0);
            colourRows[1] = second ? single8->sample(0, y + 1, 0) : nullptr;
        }
    }
#endif

    // Runs the quad's function and writes what its covered lanes leave.
    void finishQuad(int32_t qx, int32_t qy)
    {
        if (entry != nullptr) {
            unsigned helpers = 0;
            for (int l = 0; l < 4; ++l)
                helpers |= lanes[l].coverage == 0 ? 1u << l : 0u;
            runner.run(entry, pointers, clearedColors, 4 * c.fragmentVaryings, helpers);
            ++quadsRun;
        }
        const bool centre = pattern.count == 1 && !alphaToCoverage;
        for (int l = 0; l < 4; ++l) {
            const Lane& lane = lanes[l];
            if (lane.coverage == 0 || lane.invocation.discarded != 0)
                continue;
            const uint32_t px = static_cast<uint32_t>(qx + (l & 1)), py = static_cast<uint32_t>(qy + (l >> 1));
            if (centre)
                writeCentre(lane, px, py);
            else
                writeLane(lane, px, py);
        }
    }

    // One sample at the centre: writeLane without its sample loops.
    void writeCentre(const Lane& lane, uint32_t px, uint32_t py)
    {
        const bx_fragment_invocation& inv = lane.invocation;
        if (c.hasDepth) {
            uint8_t* p = c.depth.sample(px, py, 0);
            const float z = writesDepth ? std::clamp(inv.depth, zmin, zmax) : lane.sampleDepth[0];
            if (writesDepth && !compare(c.depthCompare, z, loadDepth(c.depth.format, p)))
                return;
            if (c.depthWrite)
                storeDepth(c.depth.format, z, p);
        }
        if (entry == nullptr)
            return;
#if BX_RASTER_AVX2
        if (single8 != nullptr) {
            const Output& o = outputs[0];
            uint8_t* p = single8->sample(px, py, 0);
            if (o.whole)
                writeColor8Sse(o.bgra, inv.colors[o.index], p);
            else
                blendOverAlpha8Sse(o.bgra, inv.colors[o.index], p);
            return;
        }
#endif
        writeColours(inv, px, py, 1u);
    }

    void writeLane(const Lane& lane, uint32_t px, uint32_t py)
    {
        const bx_fragment_invocation& inv = lane.invocation;
        uint32_t mask = lane.coverage;
        if (alphaToCoverage) {
            const float alpha = std::clamp(inv.colors[0][3], 0.0f, 1.0f);
            const auto n = static_cast<uint32_t>(alpha * static_cast<float>(pattern.count) + 0.5f);
            mask &= n >= 32 ? ~0u : (1u << n) - 1;
        }
        if (c.hasDepth) {
            for (uint32_t s = 0; s < pattern.count; ++s) {
                if ((mask & (1u << s)) == 0)
                    continue;
                uint8_t* p = c.depth.sample(px, py, s);
                const float z = writesDepth ? std::clamp(inv.depth, zmin, zmax) : lane.sampleDepth[s];
                if (writesDepth && !compare(c.depthCompare, z, loadDepth(c.depth.format, p))) {
                    mask &= ~(1u << s);
                    continue;
                }
                if (c.depthWrite)
                    storeDepth(c.depth.format, z, p);
            }
        }
        if (entry != nullptr && mask != 0)
            writeColours(inv, px, py, mask);
    }

    void writeColours(const bx_fragment_invocation& inv, uint32_t px, uint32_t py, uint32_t mask)
    {
        for (uint32_t i = 0; i < outputCount; ++i) {
            const Output& o = outputs[i];
            const Target& target = c.colors[o.index];
            const float* colour = inv.colors[o.index];
            if (o.whole && mask == 1u) {
                // One sample written whole: no destination to read.
                uint8_t* p = target.sample(px, py, 0);
#if BX_RASTER_AVX2
                if (avx2 && o.color8) {
                    writeColor8Sse(target.format == PixelFormat::BGRA8Unorm, colour, p);
                    continue;
                }
                if (f16c && target.format == PixelFormat::RGBA16Float) {
                    writeHalf4F16c(colour, p);
                    continue;
                }
                if (f16c && target.format == PixelFormat::RG11B10Float) {
                    const uint32_t word = smallFloatsF16c(_mm_loadu_ps(colour));
                    std::memcpy(p, &word, 4);
                    continue;
                }
#endif
                writeColor(target, colour, p);
                continue;
            }
            float src[4];
            std::copy(colour, colour + 4, src);
            if (target.normalized)
                for (float& v : src)
                    v = std::clamp(v, 0.0f, 1.0f);
#if BX_RASTER_AVX2
            if (avx2 && o.color8) {
                const bool bgra = target.format == PixelFormat::BGRA8Unorm;
                for (uint32_t s = 0; s < pattern.count; ++s)
                    if ((mask & (1u << s)) != 0)
                        blendColor8Sse(bgra, pipe.colorAttachments[o.index], src, target.sample(px, py, s));
                continue;
            }
            if (f16c && target.format == PixelFormat::RG11B10Float) {
                for (uint32_t s = 0; s < pattern.count; ++s)
                    if ((mask & (1u << s)) != 0)
                        blendSmallFloatsF16c(pipe.colorAttachments[o.index], src, target.sample(px, py, s));
                continue;
            }
#endif
            for (uint32_t s = 0; s < pattern.count; ++s)
                if ((mask & (1u << s)) != 0)
                    blendSample(target, pipe.colorAttachments[o.index], o.color8, src, target.sample(px, py, s));
        }
    }

    // A colour blended and masked over one sample.
    static void blendSample(const Target& target, const RenderPipelineColorAttachmentDescriptor& blend, bool color8,
                            const float src[4], uint8_t* p)
    {
        const ColorWriteMask writeMask = blend.writeMask;
        const bool blended = blend.blendingEnabled && !target.integer;
        float out[4];
        std::copy(src, src + 4, out);
        if (blended || writeMask != ColorWriteMaskAll) {
            float dst[4];
            if (color8)
                readColor8(target.format, p, dst);
            else
                decodeTexel(target.format, p, dst);
            if (blended) {
                for (int k = 0; k < 4; ++k) {
                    const BlendFactor sf = k < 3 ? blend.sourceRGBBlendFactor : blend.sourceAlphaBlendFactor;
                    const BlendFactor df = k < 3 ? blend.destinationRGBBlendFactor : blend.destinationAlphaBlendFactor;
                    out[k] = src[k] * blendFactor(sf, src, dst, k) + dst[k] * blendFactor(df, src, dst, k);
                }
            }
            static const ColorWriteMask bits[4] = {ColorWriteMaskRed, ColorWriteMaskGreen, ColorWriteMaskBlue,
                                                   ColorWriteMaskAlpha};
            for (int k = 0; k < 4; ++k)
                if ((writeMask & bits[k]) == 0)
                    out[k] = dst[k];
        }
        if (color8)
            writeColor(target, out, p);
        else
            encodeTexel(target.format, out, p);
    }

    // A colour target the pipeline writes.
    struct Output
    {
        uint32_t index;
        bool whole;     // no blending, every channel
        bool color8;    // RGBA8 or BGRA8
        bool overAlpha; // 8-bit, every channel blended by source alpha over one minus it
        bool bgra;
    };

    DrawContext& c;
    const SoftwarePipelineState& pipe;
    const SamplePattern& pattern;
    // The tile's own copy of what its functions read at every sample, in this worker's memory
    // and on lines nothing else writes.
    alignas(CacheLineApart) bx_resources resources;
    bool avx2 = false;
    bool f16c = false;
    bx_fragment_entry entry = nullptr;
    bool writesDepth = false, alphaToCoverage = false, earlyDepth = false;
    bool quadDepth = false; // one-sample quads test and start their lanes four at once
    bool quadWrite = false; // and write them four at once
#if BX_RASTER_AVX2
    alignas(16) float quadZ[4] = {0, 0, 0, 0}; // the quad's lanes' depths where quadDepth
    uint8_t* depthRows[2] = {nullptr, nullptr};   // of the quad row, by setQuadRows
    uint8_t* writtenRows[2] = {nullptr, nullptr}; // the same where the depth is written
    uint8_t* colourRows[2] = {nullptr, nullptr};  // of single8
    const float* quadColours[4] = {nullptr, nullptr, nullptr, nullptr}; // the lanes' colours single8 takes
    QuadWeights weights; // of the triangle being shaded, where quadDepth
    bool smallEdges = false; // its edge values over the tile convert to double exactly in lanes
#endif
    float zmin = 0, zmax = 1;
    uint32_t clearedColors = 1;
    SmoothSlot smooth[BX_MAX_VARYINGS];
    uint32_t smoothCount = 0;
    Output outputs[MaxColorAttachments];
    uint32_t outputCount = 0;
    const Target* single8 = nullptr; // the one output writeCentre writes inline
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    QuadRunner runner;
    size_t quadsRun = 0; // for fragmentQuadsRun
    Lane lanes[4];
    bx_fragment_invocation* pointers[4];
};

std::atomic<size_t> g_quadsRun{0};

// Tile `tile` of the layer, at pixel tileX, tileY: its runs' triangles in order.
void shadeTile(DrawContext& c, uint32_t tile, uint32_t tileX, uint32_t tileY)
{
    TileShader shader(c, tileX, tileY);
    for (const Assembly& run : c.runs)
        for (uint32_t k = run.start[tile], end = run.start[tile + 1]; k < end; ++k)
            shader.shade(run.triangles[run.items[k]]);
    if (shader.functionRuns() != 0)
        g_quadsRun.fetch_add(shader.functionRuns(), std::memory_order_relaxed);
}
} // namespace

size_t fragmentQuadsRun() { return g_quadsRun.load(std::memory_order_relaxed); }

void setVectorRaster(bool allowed)
{
#if BX_RASTER_AVX2
    g_vectorAllowed.store(allowed);
#else
    (void)allowed;
#endif
}

namespace
{
const char* textureTypeName(TextureType type)
{
    switch (type) {
    case TextureType::Type1D: return "1D";
    case TextureType::Type2D: return "2D";
    case TextureType::Type2DArray: return "2D array";
    case TextureType::Type2DMultisample: return "2D multisample";
    case TextureType::TypeCube: return "cube";
    case TextureType::Type3D: return "3D";
    }
    return "unknown";
}
} // namespace

std::string checkDrawBindings(const DrawCall& draw)
{
    const SoftwarePipelineState& pipe = *draw.state.pipeline;
    const auto check = [](const SoftwareFunction* f, const StageBindings& b, const char* stage) -> std::string {
        if (f == nullptr)
            return {};
        for (const Argument& a : f->arguments()) {
            // A function that reads a buffer or a texture nobody bound is a fault of the
            // caller, as the device's validation reports it; unbound samplers read with the
            // default sampler's state.
            if (!a.active || a.type == ArgumentType::Sampler)
                continue;
            const bool bound = a.type == ArgumentType::Buffer    ? a.index < MaxBufferArguments &&
                                                                    (b.buffers[a.index] != nullptr || b.bytes[a.index] != nullptr)
                               : a.type == ArgumentType::Texture ? a.index < MaxBufferArguments && b.textures[a.index] != nullptr
                                                                 : a.index < 16 && b.samplers[a.index] != nullptr;
            if (!bound) {
                const char* kind = a.type == ArgumentType::Buffer    ? "buffer"
                                   : a.type == ArgumentType::Texture ? "texture"
                                                                     : "sampler";
                return std::string("Draw without a ") + kind + " at index " + std::to_string(a.index) + " for the " +
                       stage + " function's argument " + a.name;
            }
            // As the device's validation does, a texture of another type than the one the
            // function declares is refused rather than sampled as if it matched.
            if (a.type == ArgumentType::Texture && b.textures[a.index]->textureType() != a.textureType)
                return std::string("Draw with a ") + textureTypeName(b.textures[a.index]->textureType()) +
                       " texture at index " + std::to_string(a.index) + " for the " + stage + " function's argument " +
                       a.name + ", which takes a " + textureTypeName(a.textureType) + " texture";
        }
        return {};
    };
    std::string why = check(pipe.vertexFunction.get(), *draw.state.vertex, "vertex");
    if (why.empty())
        why = check(pipe.fragmentFunction.get(), *draw.state.fragment, "fragment");
    if (why.empty() && pipe.hasVertexDescriptor && pipe.vertexFunction != nullptr) {
        for (const VertexAttribute& a : pipe.vertexFunction->vertexAttributes()) {
            if (!a.active || a.attributeIndex >= MaxVertexAttributes)
                continue;
            const uint32_t buffer = pipe.vertexDescriptor.attributes[a.attributeIndex].bufferIndex;
            if (buffer < MaxBufferArguments && draw.state.vertex->buffers[buffer] == nullptr &&
                draw.state.vertex->bytes[buffer] == nullptr)
                return "Draw without a vertex buffer at index " + std::to_string(buffer) + " for attribute " +
                       a.name;
        }
    }
    return why;
}

namespace
{
standin::CapturedStage captureStage(const SoftwareFunction* function, const StageBindings& b)
{
    standin::CapturedStage stage;
    if (function != nullptr) {
        stage.function = function->name();
        stage.arguments = function->arguments();
        if (function->source() != nullptr)
            stage.librarySource = *function->source();
    }
    for (uint32_t i = 0; i < MaxBufferArguments; ++i) {
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        if (b.bytes[i] != nullptr) {
            bytes = b.bytes[i]->data();
            length = b.bytes[i]->size();
        } else if (b.buffers[i] != nullptr && b.offsets[i] <= b.buffers[i]->length()) {
            bytes = b.buffers[i]->gpuBytes() + b.offsets[i];
            length = b.buffers[i]->length() - b.offsets[i];
        }
        if (bytes != nullptr)
            stage.buffers.emplace_back(i, std::vector<uint8_t>(bytes, bytes + std::min(length, standin::CapturedBufferLimit)));
        if (b.textures[i] != nullptr)
            stage.textures.emplace_back(i, b.textures[i]);
    }
    for (uint32_t i = 0; i < 16; ++i)
        if (b.samplers[i] != nullptr)
            stage.samplers.emplace_back(i, b.samplers[i]->descriptor());
    return stage;
}

// The draw as the GPU is about to run it, kept in the stand-in's capture.
void captureDraw(const RenderPassDescriptor& pass, const DrawCall& draw)
{
    const SoftwarePipelineState& pipe = *draw.state.pipeline;
    standin::CapturedDraw d;
    d.passId = &pass;
    d.pass = pass;
    d.vertex = captureStage(pipe.vertexFunction.get(), *draw.state.vertex);
    d.fragment = captureStage(pipe.fragmentFunction.get(), *draw.state.fragment);
    d.hasVertexDescriptor = pipe.hasVertexDescriptor;
    d.vertexDescriptor = pipe.vertexDescriptor;
    std::copy(std::begin(pipe.colorAttachments), std::end(pipe.colorAttachments), std::begin(d.colorAttachments));
    d.depthFormat = pipe.depthFormat;
    if (draw.state.depthStencil != nullptr)
        d.depthStencil = draw.state.depthStencil->descriptor();
    d.viewportSet = draw.state.viewportSet;
    d.viewport = draw.state.viewport;
    d.fillMode = draw.state.fillMode;
    d.cullMode = draw.state.cullMode;
    d.depthClipMode = draw.state.depthClipMode;
    d.depthBias = draw.state.depthBias;
    d.slopeScale = draw.state.slopeScale;
    d.biasClamp = draw.state.biasClamp;
    d.type = draw.type;
    d.vertexStart = draw.vertexStart;
    d.vertexCount = draw.vertexCount;
    d.instanceCount = draw.instanceCount;
    d.baseInstance = draw.baseInstance;
    d.indexed = draw.indexed;
    d.indexType = draw.indexType;
    d.baseVertex = draw.baseVertex;
    if (draw.indexed && draw.indexBuffer != nullptr) {
        const size_t size = size_t(draw.vertexCount) * (draw.indexType == IndexType::UInt32 ? 4 : 2);
        if (draw.indexOffset <= draw.indexBuffer->length() && size <= draw.indexBuffer->length() - draw.indexOffset) {
            const uint8_t* bytes = draw.indexBuffer->gpuBytes() + draw.indexOffset;
            d.indices.assign(bytes, bytes + size);
        }
    }
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.logMutex);
    state.captured.push_back(std::move(d));
}
} // namespace

namespace
{
// Draws of one pass whose tiles run together: every instance of every draw is a layer with its
// own vertices, triangles and bins, and each tile runs the layers in draw order, so that the
// pool runs once for all of them rather than once a draw.
struct DrawBatch
{
    // A layer of a list of primitives whose vertices are yet to be shaded and its primitives
    // assembled: the batch's lists all go over the pool in one run, just before its tiles.
    struct Setup
    {
        DrawContext* layer;
        const std::vector<uint32_t>* indices;
        uint32_t instance;
        float* outputs;
        size_t prims, perPrimitive, chunk;
        std::vector<Assembly> parts;
    };

    std::deque<DrawContext> layers;
    // Each layer's processed vertices: left unset when made, as every vertex's job writes all of
    // its floats.
    std::deque<std::unique_ptr<float[]>> outputs;
    std::deque<std::vector<uint32_t>> indices; // the draws' since the last run, for their layers' setups
    std::vector<Setup> setups;
    const PassClears* clears = nullptr; // done by the batch's tiles, then null
};

// Layers a batch holds before its tiles run: many instances of a draw would keep their
// vertices and bins all at once, and every tile would walk them all.
constexpr size_t MaxBatchLayers = 64;

void runBatch(DrawBatch& batch);

// Vertices a job of the pool shades, and primitives it assembles at least and at most: enough
// that a job outweighs its claim and its bins' setup many times over, few enough that a draw of
// some thousand triangles spreads over the threads.
constexpr size_t VertexChunk = 1024;
constexpr size_t MinPrimitiveChunk = 16, MaxPrimitiveChunk = 128;

// Primitives a job of the pool assembles: a draw spreads over every thread twice where it can,
// so that a job left to one thread at the end is short, and a small draw still spreads.
size_t primitiveChunk(size_t prims)
{
    const size_t jobs = 2 * size_t{WorkerPool::instance().threadCount()};
    return std::clamp((prims + jobs - 1) / jobs, MinPrimitiveChunk, MaxPrimitiveChunk);
}

size_t primitiveCount(PrimitiveType type, size_t n)
{
    switch (type) {
    case PrimitiveType::Point:
        return n;
    case PrimitiveType::Line:
        return n / 2;
    case PrimitiveType::LineStrip:
        return n < 2 ? 0 : n - 1;
    case PrimitiveType::Triangle:
        return n / 3;
    case PrimitiveType::TriangleStrip:
        return n < 3 ? 0 : n - 2;
    }
    return 0;
}

// Primitives first .. last - 1 of the layer's processed vertices, clipped and set up.
void assembleRange(const DrawContext& c, const float* outputs, size_t first, size_t last, Assembly& out)
{
    const auto vertexAt = [&](size_t i) { return outputs + i * c.vertexStride; };
    const float* prim[3];
    for (size_t i = first; i < last; ++i) {
        switch (c.draw->type) {
        case PrimitiveType::Point:
            prim[0] = vertexAt(i);
            assemble(c, out, prim, 1);
            break;
        case PrimitiveType::Line:
            prim[0] = vertexAt(2 * i), prim[1] = vertexAt(2 * i + 1);
            assemble(c, out, prim, 2);
            break;
        case PrimitiveType::LineStrip:
            prim[0] = vertexAt(i), prim[1] = vertexAt(i + 1);
            assemble(c, out, prim, 2);
            break;
        case PrimitiveType::Triangle:
            prim[0] = vertexAt(3 * i), prim[1] = vertexAt(3 * i + 1), prim[2] = vertexAt(3 * i + 2);
            assemble(c, out, prim, 3);
            break;
        case PrimitiveType::TriangleStrip: {
            // Odd triangles swap their first two vertices to keep the strip's winding.
            const bool odd = (i & 1) != 0;
            prim[0] = vertexAt(odd ? i + 1 : i), prim[1] = vertexAt(odd ? i : i + 1), prim[2] = vertexAt(i + 2);
            assemble(c, out, prim, 3);
            break;
        }
        }
    }
}

// Processed vertices a primitive of a list takes, none of its own in a strip.
size_t listVertices(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::Point:
        return 1;
    case PrimitiveType::Line:
        return 2;
    case PrimitiveType::Triangle:
        return 3;
    case PrimitiveType::LineStrip:
    case PrimitiveType::TriangleStrip:
        return 0;
    }
    return 0;
}

uint32_t tilesAcross(const DrawContext& layer) { return (layer.width + TileSize - 1) / TileSize; }
uint32_t tilesDown(const DrawContext& layer) { return (layer.height + TileSize - 1) / TileSize; }

// The run's triangles binned by the tiles their bounds touch, in order, with each tile's work.
// Counted first, so that the items take their storage once.
void binRun(const DrawContext& layer, Assembly& run)
{
    const uint32_t tilesX = tilesAcross(layer), tiles = tilesX * tilesDown(layer);
    const auto eachTile = [&](const Triangle& t, auto f) {
        const uint32_t x0 = static_cast<uint32_t>(t.minX) / TileSize, x1 = static_cast<uint32_t>(t.maxX) / TileSize;
        const uint32_t y0 = static_cast<uint32_t>(t.minY) / TileSize, y1 = static_cast<uint32_t>(t.maxY) / TileSize;
        for (uint32_t ty = y0; ty <= y1; ++ty)
            for (uint32_t tx = x0; tx <= x1; ++tx)
                f(ty * tilesX + tx, tx, ty);
    };
    run.start.assign(tiles + 1, 0);
    run.work.assign(tiles, 0);
    run.x0 = tilesX, run.y0 = tilesDown(layer);
    run.x1 = run.y1 = 0;
    for (const Triangle& t : run.triangles)
        eachTile(t, [&](uint32_t tile, uint32_t tx, uint32_t ty) {
            ++run.start[tile + 1];
            run.x0 = std::min(run.x0, tx), run.x1 = std::max(run.x1, tx + 1);
            run.y0 = std::min(run.y0, ty), run.y1 = std::max(run.y1, ty + 1);
            const int64_t x0 = std::max<int64_t>(t.minX, tx * TileSize), y0 = std::max<int64_t>(t.minY, ty * TileSize);
            const int64_t x1 = std::min<int64_t>(t.maxX, (tx + 1) * TileSize - 1);
            const int64_t y1 = std::min<int64_t>(t.maxY, (ty + 1) * TileSize - 1);
            run.work[tile] += static_cast<uint64_t>((x1 - x0 + 1) * (y1 - y0 + 1)) + 2 * TileSize;
        });
    for (uint32_t tile = 0; tile < tiles; ++tile)
        run.start[tile + 1] += run.start[tile];
    run.items.resize(run.start[tiles]);
    std::vector<uint32_t> next(run.start.begin(), run.start.end() - 1);
    for (uint32_t i = 0; i < run.triangles.size(); ++i)
        eachTile(run.triangles[i], [&](uint32_t tile, uint32_t, uint32_t) { run.items[next[tile]++] = i; });
}

// The layer's triangles from its n processed vertices, in primitive order: runs of primitives
// go over the pool, each into its own assembly, binned there.
void assemblePrimitives(DrawContext& layer, const float* outputs, size_t n)
{
    const size_t prims = primitiveCount(layer.draw->type, n);
    const size_t chunk = primitiveChunk(prims), chunks = (prims + chunk - 1) / chunk;
    std::vector<Assembly> parts(std::max<size_t>(chunks, 1));
    const auto assembleChunk = [&](size_t k) {
        assembleRange(layer, outputs, k * chunk, std::min(prims, (k + 1) * chunk), parts[k]);
        binRun(layer, parts[k]);
    };
    if (chunks > 1)
        WorkerPool::instance().run(chunks, assembleChunk);
    else
        assembleChunk(0);
    layer.runs = std::move(parts);
}

// The layer's processed vertices first .. last - 1 of the draw's indices, for one instance.
void shadeVertices(const DrawContext& layer, const std::vector<uint32_t>& indices, uint32_t instance, float* outputs,
                   size_t first, size_t last)
{
    const DrawCall& draw = *layer.draw;
    const auto vertexEntry = reinterpret_cast<bx_vertex_entry>(layer.pipeline->vertexFunction->entry());
    const bx_runtime& runtime = shaderRuntime();
    const uint32_t stride = layer.vertexStride;
    float local[BX_VERTEX_OUTPUT_FLOATS];
    for (size_t i = first; i < last; ++i) {
        bx_vertex_invocation inv{};
        inv.resources = &layer.vertexResources;
        inv.fetch_state = &layer.fetch;
        inv.vertex_id = indices[i];
        inv.instance_id = draw.baseInstance + instance;
        inv.base_vertex = static_cast<unsigned>(draw.baseVertex);
        inv.base_instance = draw.baseInstance;
        std::fill(local, local + stride, 0.0f);
        local[3] = 1.0f;
        vertexEntry(&runtime, &inv, local);
        std::copy(local, local + stride, outputs + i * stride);
    }
}

// The batch's lists of primitives shaded, assembled and binned in one run over the pool. The
// primitives of a list share no vertices: a job shades its run's vertices and assembles them,
// each writing only its own; a list's last job also shades any vertices left over past its last
// whole primitive.
void setupLists(DrawBatch& batch)
{
    struct Job
    {
        DrawBatch::Setup* setup;
        size_t run;
    };
    std::vector<Job> jobs;
    for (DrawBatch::Setup& setup : batch.setups) {
        setup.parts.resize((setup.prims + setup.chunk - 1) / setup.chunk);
        for (size_t k = 0; k < setup.parts.size(); ++k)
            jobs.push_back({&setup, k});
    }
    const auto job = [&](size_t j) {
        DrawBatch::Setup& setup = *jobs[j].setup;
        const size_t k = jobs[j].run, first = k * setup.chunk, last = std::min(setup.prims, first + setup.chunk);
        const size_t n = setup.indices->size();
        shadeVertices(*setup.layer, *setup.indices, setup.instance, setup.outputs, first * setup.perPrimitive,
                      k + 1 == setup.parts.size() ? n : last * setup.perPrimitive);
        assembleRange(*setup.layer, setup.outputs, first, last, setup.parts[k]);
        binRun(*setup.layer, setup.parts[k]);
    };
    if (jobs.size() > 1)
        WorkerPool::instance().run(jobs.size(), job);
    else if (!jobs.empty())
        job(0);
    for (DrawBatch::Setup& setup : batch.setups)
        setup.layer->runs = std::move(setup.parts);
    batch.setups.clear();
}

// The vertices, triangles and bins of a draw's instances, added to the batch.
std::string prepareDraw(const RenderPassDescriptor& pass, const DrawCall& draw, DrawBatch& batch)
{
    const SoftwarePipelineState& pipe = *draw.state.pipeline;
    if (StandInState::get().captureEnabled.load(std::memory_order_relaxed))
        captureDraw(pass, draw);
    if (!pipe.drawable() || draw.vertexCount == 0 || draw.instanceCount == 0)
        return {};
    DrawContext c;
    c.draw = &draw;
    c.pipeline = &pipe;
    std::string error;
    for (uint32_t i = 0; i < MaxColorAttachments; ++i) {
        if (pass.colorAttachments[i].texture == nullptr)
            continue;
        if (!bindTarget(pass.colorAttachments[i], c.colors[i], c.width, c.height, error))
            return error;
        c.samples = pass.colorAttachments[i].texture->sampleCount();
        c.colorCount = i + 1;
    }
    if (pass.depthAttachment.texture != nullptr) {
        if (!bindTarget(pass.depthAttachment, c.depth, c.width, c.height, error))
            return error;
        c.hasDepth = true;
        c.samples = pass.depthAttachment.texture->sampleCount();
        if (draw.state.depthStencil != nullptr) {
            c.depthCompare = draw.state.depthStencil->descriptor().depthCompareFunction;
            c.depthWrite = draw.state.depthStencil->descriptor().depthWriteEnabled;
        }
    }
    if (c.width == ~0u)
        return {}; // no attachments: nothing to draw into
    const Viewport v = draw.state.viewportSet
                           ? draw.state.viewport
                           : Viewport{0, 0, static_cast<double>(c.width), static_cast<double>(c.height), 0, 1};
    const double viewport[6] = {v.originX, v.originY, v.width, v.height, v.znear, v.zfar};
    for (int i = 0; i < 6; ++i)
        c.viewport[i] = static_cast<float>(viewport[i]);

    bindResources(*draw.state.vertex, c.vertexResources);
    bindResources(*draw.state.fragment, c.fragmentResources);
    c.fetch.descriptor = pipe.hasVertexDescriptor ? &pipe.vertexDescriptor : nullptr;
    for (uint32_t i = 0; i < MaxBufferArguments; ++i) {
        c.fetch.buffers[i] = c.vertexResources.buffers[i];
        c.fetch.lengths[i] = c.vertexResources.buffer_lengths[i];
    }
    c.vertexVaryings = static_cast<uint32_t>(
        std::min<size_t>(pipe.vertexFunction->info().varyings.size(), BX_MAX_VARYINGS));
    c.fragmentVaryings = static_cast<uint32_t>(pipe.varyingSource.size());
    c.vertexStride = BX_VARYINGS_OFFSET + 4 * c.vertexVaryings;

    const std::vector<uint32_t>& indices = batch.indices.emplace_back();
    drawIndices(draw, batch.indices.back());
    const size_t n = indices.size(), prims = primitiveCount(draw.type, n), perPrimitive = listVertices(draw.type);
    const size_t chunk = primitiveChunk(prims);
    for (uint32_t instance = 0; instance < draw.instanceCount; ++instance) {
        float* const outputs =
            batch.outputs.emplace_back(std::make_unique_for_overwrite<float[]>(n * c.vertexStride)).get();
        DrawContext& layer = batch.layers.emplace_back(c);
        if (perPrimitive != 0 && prims != 0) {
            batch.setups.push_back({&layer, &indices, instance, outputs, prims, perPrimitive, chunk, {}});
        } else {
            // Strips share their vertices, so all are shaded before any primitive is assembled.
            const size_t vertexChunks = (n + VertexChunk - 1) / VertexChunk;
            const auto shadeChunk = [&](size_t k) {
                shadeVertices(layer, indices, instance, outputs, k * VertexChunk, std::min(n, (k + 1) * VertexChunk));
            };
            if (vertexChunks > 1)
                WorkerPool::instance().run(vertexChunks, shadeChunk);
            else
                shadeChunk(0);
            assemblePrimitives(layer, outputs, n);
            if (std::all_of(layer.runs.begin(), layer.runs.end(), [](const Assembly& run) { return run.triangles.empty(); })) {
                batch.layers.pop_back();
                batch.outputs.pop_back();
                continue;
            }
        }
        if (batch.layers.size() >= MaxBatchLayers)
            runBatch(batch);
    }
    return {};
}

// The batch's tiles over the pool, each running its layers in order; the batch holds no layer after.
void runBatch(DrawBatch& batch)
{
    setupLists(batch);
    if (batch.layers.empty())
        return;
    const PassClears* clears = batch.clears;
    uint32_t tilesX = 0, tilesY = 0;
    for (const DrawContext& layer : batch.layers) {
        tilesX = std::max(tilesX, tilesAcross(layer));
        tilesY = std::max(tilesY, tilesDown(layer));
    }
    if (clears != nullptr) {
        tilesX = std::max(tilesX, (clears->width() + TileSize - 1) / TileSize);
        tilesY = std::max(tilesY, (clears->height() + TileSize - 1) / TileSize);
    }
    std::vector<uint64_t> work(static_cast<size_t>(tilesX) * tilesY);
    for (const DrawContext& layer : batch.layers) {
        const uint32_t layerX = tilesAcross(layer);
        for (const Assembly& run : layer.runs)
            for (uint32_t ty = run.y0; ty < run.y1; ++ty)
                for (uint32_t tx = run.x0; tx < run.x1; ++tx)
                    work[ty * tilesX + tx] += run.work[ty * layerX + tx];
    }
    std::vector<uint32_t> busy;
    for (uint32_t i = 0; i < work.size(); ++i)
        if (work[i] != 0)
            busy.push_back(i);
    // Tiles are disjoint, so their order changes no pixel: the largest go first, and the
    // threads end together rather than waiting on a big tile taken last.
    std::stable_sort(busy.begin(), busy.end(), [&](uint32_t a, uint32_t b) { return work[a] > work[b]; });
    // Tiles with nothing to draw still clear, after the others.
    if (clears != nullptr)
        for (uint32_t i = 0; i < work.size(); ++i)
            if (work[i] == 0)
                busy.push_back(i);
    WorkerPool::instance().run(busy.size(), [&](size_t k) {
        const uint32_t tile = busy[k], tx = tile % tilesX, ty = tile / tilesX;
        if (clears != nullptr)
            clears->clearRect(tx * TileSize, ty * TileSize, (tx + 1) * TileSize, (ty + 1) * TileSize);
        for (DrawContext& layer : batch.layers) {
            const uint32_t layerX = tilesAcross(layer), at = ty * layerX + tx;
            if (tx < layerX && ty < tilesDown(layer) &&
                std::any_of(layer.runs.begin(), layer.runs.end(),
                            [&](const Assembly& run) { return run.touches(tx, ty) && run.work[at] != 0; }))
                shadeTile(layer, at, tx * TileSize, ty * TileSize);
        }
    });
    // Only the last draw's indices stay: its instances may have filled the batch and still
    // read them. Erased at the front, the deque keeps the last one where it is.
    if (batch.indices.size() > 1)
        batch.indices.erase(batch.indices.begin(), batch.indices.end() - 1);
    batch.layers.clear();
    batch.outputs.clear();
    batch.clears = nullptr;
}
} // namespace

std::string executeDraw(const RenderPassDescriptor& pass, const DrawCall& draw)
{
    DrawBatch batch;
    std::string error = prepareDraw(pass, draw, batch);
    runBatch(batch);
    return error;
}

std::string executeDraws(const RenderPassDescriptor& pass, const std::vector<std::shared_ptr<DrawCall>>& draws,
                         const PassClears* clears)
{
    // The draws before a failing one still draw, as they would one by one.
    DrawBatch batch;
    batch.clears = clears;
    std::string error;
    for (const std::shared_ptr<DrawCall>& draw : draws) {
        error = prepareDraw(pass, *draw, batch);
        if (!error.empty())
            break;
    }
    runBatch(batch);
    if (batch.clears != nullptr)
        batch.clears->clearAll(); // nothing was drawn
    return error;
}

SoftwarePipelineState::SoftwarePipelineState(const RenderPipelineDescriptor& d)
    : vertexFunction(std::static_pointer_cast<SoftwareFunction>(d.vertexFunction)),
      fragmentFunction(std::static_pointer_cast<SoftwareFunction>(d.fragmentFunction)),
      hasVertexDescriptor(d.vertexDescriptor != nullptr), depthFormat(d.depthAttachmentPixelFormat),
      alphaToCoverage(d.alphaToCoverageEnabled), m_sampleCount(d.sampleCount)
{
    if (d.vertexDescriptor != nullptr)
        vertexDescriptor = *d.vertexDescriptor;
    std::copy(d.colorAttachments, d.colorAttachments + MaxColorAttachments, colorAttachments);
    if (fragmentFunction == nullptr)
        return;
    const std::vector<StageMember>& out = vertexFunction->info().varyings;
    const std::vector<StageMember>& in = fragmentFunction->info().varyings;
    for (size_t i = 0; i < in.size() && i < BX_MAX_VARYINGS; ++i) {
        int source = -1;
        for (size_t k = 0; k < out.size() && k < BX_MAX_VARYINGS; ++k)
            if (out[k].name == in[i].name)
                source = static_cast<int>(k);
        varyingSource.push_back(source);
        varyingFlat.push_back(in[i].flat || (source >= 0 && out[static_cast<size_t>(source)].flat));
    }
}

bool SoftwarePipelineState::drawable() const
{
    return vertexFunction != nullptr && vertexFunction->entry() != nullptr &&
           (fragmentFunction == nullptr || fragmentFunction->entry() != nullptr);
}
} // namespace mtl::software
