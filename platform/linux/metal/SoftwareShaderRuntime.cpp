#include "platform/linux/metal/SoftwareShaderRuntime.h"

#include "platform/linux/metal/SoftwareTexels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mtl::software
{
namespace
{
thread_local QuadRunner* t_quad = nullptr;

uint32_t coordDimensions(const SoftwareTexture& t)
{
    switch (t.textureType()) {
    case TextureType::Type1D:
        return 1;
    case TextureType::Type3D:
    case TextureType::TypeCube:
        return 3;
    default:
        return 2;
    }
}

// Face coordinates of a cube direction's derivatives, as differences of the projected points.
void cubeDerivatives(const float* coord, const float* dx, const float* dy, float* sx, float* sy)
{
    const auto project = [](const float* d, float st[2]) {
        const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        const float ma = std::max({ax, ay, az, 1e-20f});
        float sc, tc;
        if (ax >= ay && ax >= az) {
            sc = d[0] >= 0 ? -d[2] : d[2];
            tc = -d[1];
        } else if (ay >= az) {
            sc = d[0];
            tc = d[1] >= 0 ? d[2] : -d[2];
        } else {
            sc = d[2] >= 0 ? d[0] : -d[0];
            tc = -d[1];
        }
        st[0] = 0.5f * (sc / ma + 1.0f);
        st[1] = 0.5f * (tc / ma + 1.0f);
    };
    float c[2], x[2], y[2];
    const float px[3] = {coord[0] + dx[0], coord[1] + dx[1], coord[2] + dx[2]};
    const float py[3] = {coord[0] + dy[0], coord[1] + dy[1], coord[2] + dy[2]};
    project(coord, c);
    project(px, x);
    project(py, y);
    sx[0] = x[0] - c[0];
    sx[1] = x[1] - c[1];
    sy[0] = y[0] - c[0];
    sy[1] = y[1] - c[1];
}

float chooseLod(const SoftwareTexture& t, const bx_sampler& s, const float* coord, unsigned mode, float lod,
                const float* gx, const float* gy, float axis[3], uint32_t& probes)
{
    probes = 1;
    axis[0] = axis[1] = axis[2] = 0;
    if (mode == BX_LOD_LEVEL)
        return std::clamp(lod, s.lod_min, s.lod_max);
    const uint32_t dims = coordDimensions(t);
    float dx[3] = {0, 0, 0}, dy[3] = {0, 0, 0};
    if (mode == BX_LOD_GRADIENT && gx != nullptr && gy != nullptr) {
        std::copy(gx, gx + dims, dx);
        std::copy(gy, gy + dims, dy);
    } else {
        QuadRunner::derivatives(coord, dims, dx, dy);
        // A pass whose result is thrown away needs no level.
        if (QuadRunner::passDiscarded())
            return 0.0f;
    }
    const float bias = mode == BX_LOD_BIAS ? lod : 0.0f;
    if (t.textureType() == TextureType::TypeCube) {
        float sx[2], sy[2];
        cubeDerivatives(coord, dx, dy, sx, sy);
        return selectLod(t, s, sx, sy, 2, bias, axis, probes);
    }
    return selectLod(t, s, dx, dy, dims, bias, axis, probes);
}

// Without mips, anisotropy or a filter that differs between magnifying and minifying, the
// level of detail changes nothing: no derivatives, so the quad runs once.
bool lodFree(const SoftwareTexture& t, const bx_sampler& s)
{
    return (s.mip_filter == 0 || t.mipmapLevelCount() == 1) && s.min_filter == s.mag_filter && s.max_anisotropy <= 1;
}

void rtFetch(const bx_vertex_invocation* invocation, unsigned attribute, float out[4])
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    const auto* state = static_cast<const VertexFetchState*>(invocation->fetch_state);
    if (state == nullptr || state->descriptor == nullptr || attribute >= MaxVertexAttributes)
        return;
    const VertexAttributeDescriptor& a = state->descriptor->attributes[attribute];
    if (a.format == VertexFormat::Invalid || a.bufferIndex >= MaxBufferArguments)
        return;
    const VertexBufferLayoutDescriptor& layout = state->descriptor->layouts[a.bufferIndex];
    size_t element = 0;
    switch (layout.stepFunction) {
    case VertexStepFunction::Constant:
        element = 0;
        break;
    case VertexStepFunction::PerInstance:
        element = invocation->base_instance + (invocation->instance_id - invocation->base_instance) /
                                                  std::max(layout.stepRate, 1u);
        break;
    case VertexStepFunction::PerVertex:
    default:
        element = invocation->vertex_id;
        break;
    }
    fetchVertexFormat(a.format, state->buffers[a.bufferIndex], state->lengths[a.bufferIndex],
                      element * layout.stride + a.offset, out);
}

void rtSample(const void* texture, const bx_sampler* sampler, const float* coord, unsigned array, unsigned mode,
              float lod, const float* gx, const float* gy, const int* offset, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (texture == nullptr || sampler == nullptr) {
        float ignored[3];
        QuadRunner::derivatives(coord, 1, ignored, ignored + 1);
        return;
    }
    const auto& t = *static_cast<const SoftwareTexture*>(texture);
    float axis[3];
    uint32_t probes = 1;
    const float level = lodFree(t, *sampler) ? 0.0f : chooseLod(t, *sampler, coord, mode, lod, gx, gy, axis, probes);
    if (QuadRunner::passDiscarded())
        return;
    sampleTexture(t, *sampler, coord, array, level, axis, probes, offset, out);
}

float rtSampleCompare(const void* texture, const bx_sampler* sampler, const float* coord, unsigned array,
                      float reference, unsigned mode, float lod, const int* offset)
{
    if (texture == nullptr || sampler == nullptr)
        return 0.0f;
    const auto& t = *static_cast<const SoftwareTexture*>(texture);
    float axis[3];
    uint32_t probes = 1;
    const float level = lodFree(t, *sampler) ? 0.0f : chooseLod(t, *sampler, coord, mode, lod, nullptr, nullptr, axis, probes);
    if (QuadRunner::passDiscarded())
        return 0.0f;
    return sampleCompare(t, *sampler, coord, array, reference, level, offset);
}

void rtGather(const void* texture, const bx_sampler* sampler, const float* coord, unsigned array, const int* offset,
              unsigned component, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (texture != nullptr && sampler != nullptr)
        gatherTexture(*static_cast<const SoftwareTexture*>(texture), *sampler, coord, array, offset, component, out);
}

void rtRead(const void* texture, const unsigned* coord, unsigned array, unsigned sample, unsigned lod, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (texture != nullptr)
        readTexel(*static_cast<const SoftwareTexture*>(texture), coord, array, sample, lod, out);
}

unsigned rtSize(const void* texture, unsigned dimension, unsigned lod)
{
    if (texture == nullptr)
        return 0;
    const auto& t = *static_cast<const SoftwareTexture*>(texture);
    if (dimension == 3)
        return t.arrayLength();
    if (dimension == 4)
        return t.sampleCount();
    const Size s = t.levelSize(std::min(lod, t.mipmapLevelCount() - 1));
    return dimension == 0 ? s.width : dimension == 1 ? s.height : s.depth;
}

unsigned rtLevels(const void* texture)
{
    return texture != nullptr ? static_cast<const SoftwareTexture*>(texture)->mipmapLevelCount() : 0;
}

const bx_runtime runtimeTable = {rtFetch, rtSample, rtSampleCompare, rtGather, rtRead, rtSize,
                                 rtLevels, QuadRunner::derivatives, QuadRunner::discard};

template <typename T>
T loadAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
} // namespace

const bx_runtime& shaderRuntime() { return runtimeTable; }

bool fetchVertexFormat(VertexFormat format, const uint8_t* buffer, size_t length, size_t offset, float out[4])
{
    uint32_t count = 0, size = 0;
    switch (format) {
    case VertexFormat::Float: count = 1, size = 4; break;
    case VertexFormat::Float2: count = 2, size = 4; break;
    case VertexFormat::Float3: count = 3, size = 4; break;
    case VertexFormat::Float4: count = 4, size = 4; break;
    case VertexFormat::Short2:
    case VertexFormat::Short2Normalized: count = 2, size = 2; break;
    case VertexFormat::Short4:
    case VertexFormat::Short4Normalized: count = 4, size = 2; break;
    case VertexFormat::UChar4:
    case VertexFormat::UChar4Normalized: count = 4, size = 1; break;
    case VertexFormat::Invalid: return false;
    }
    if (buffer == nullptr || offset > length || count * size > length - offset)
        return false;
    const uint8_t* p = buffer + offset;
    for (uint32_t i = 0; i < count; ++i) {
        switch (format) {
        case VertexFormat::Short2:
        case VertexFormat::Short4:
            out[i] = static_cast<float>(loadAt<int16_t>(p + 2 * i));
            break;
        case VertexFormat::Short2Normalized:
        case VertexFormat::Short4Normalized:
            out[i] = std::max(static_cast<float>(loadAt<int16_t>(p + 2 * i)) / 32767.0f, -1.0f);
            break;
        case VertexFormat::UChar4:
            out[i] = static_cast<float>(p[i]);
            break;
        case VertexFormat::UChar4Normalized:
            out[i] = static_cast<float>(p[i]) / 255.0f;
            break;
        default:
            out[i] = loadAt<float>(p + 4 * i);
            break;
        }
    }
    return true;
}

void QuadRunner::run(bx_fragment_entry entry, bx_fragment_invocation* lanes[4], unsigned colours)
{
    QuadRunner* outer = t_quad;
    t_quad = this;
    for (auto& v : m_previous)
        v.clear();
    m_known = 0;
    // A function writes only its outputs: a later pass starts from what the first was given.
    float initialDepth[4];
    for (int i = 0; i < 4; ++i)
        initialDepth[i] = lanes[i]->depth;
    for (unsigned pass = 0; pass < 16; ++pass) {
        m_consistent = true;
        size_t calls = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            if (pass > 0) {
                for (unsigned i = 0; i < colours; ++i)
                    for (int k = 0; k < 4; ++k)
                        lanes[lane]->colors[i][k] = 0.0f;
                lanes[lane]->depth = initialDepth[lane];
                lanes[lane]->discarded = 0;
            }
            m_lane = lane;
            m_calls = 0;
            m_invocation = lanes[lane];
            m_laneConsistent = true;
            m_current[lane].clear();
            entry(&runtimeTable, lanes[lane]);
            calls += m_current[lane].size();
        }
        if (calls == 0 || m_consistent)
            break;
        for (int i = 0; i < 4; ++i)
            std::swap(m_previous[i], m_current[i]);
        m_known = std::min({m_previous[0].size(), m_previous[1].size(), m_previous[2].size(), m_previous[3].size()});
    }
    m_invocation = nullptr;
    t_quad = outer;
}

void QuadRunner::derivatives(const float* value, unsigned count, float* dx, float* dy)
{
    QuadRunner* q = t_quad;
    if (q == nullptr || q->m_invocation == nullptr) {
        std::fill(dx, dx + count, 0.0f);
        std::fill(dy, dy + count, 0.0f);
        return;
    }
    const unsigned lane = q->m_lane;
    const unsigned row = lane & 2u, column = lane & 1u;
    std::vector<std::array<float, 4>>& current = q->m_current[lane];
    for (unsigned first = 0; first < count; first += 4) {
        const unsigned n = std::min(4u, count - first);
        // Element loops rather than copies and fills of n: no library call for a float2.
        std::array<float, 4> v{};
        for (unsigned c = 0; c < n; ++c)
            v[c] = value[first + c];
        const size_t k = q->m_calls++;
        current.push_back(v);
        if (k >= q->m_known) {
            q->m_consistent = q->m_laneConsistent = false;
            for (unsigned c = 0; c < n; ++c)
                dx[first + c] = dy[first + c] = 0.0f;
            continue;
        }
        if (std::memcmp(q->m_previous[lane][k].data(), v.data(), sizeof(v)) != 0)
            q->m_consistent = q->m_laneConsistent = false;
        const float* at[4];
        for (unsigned l = 0; l < 4; ++l)
            at[l] = l == lane ? v.data() : q->m_previous[l][k].data();
        for (unsigned c = 0; c < n; ++c) {
            dx[first + c] = at[row + 1][c] - at[row][c];
            dy[first + c] = at[column + 2][c] - at[column][c];
        }
    }
}

bool QuadRunner::passDiscarded()
{
    return t_quad != nullptr && t_quad->m_invocation != nullptr && !t_quad->m_laneConsistent;
}

void QuadRunner::discard()
{
    if (t_quad != nullptr && t_quad->m_invocation != nullptr)
        t_quad->m_invocation->discarded = 1;
}
} // namespace mtl::software
