#include "platform/linux/metal/SoftwareShaderRuntime.h"

#include "platform/linux/metal/SoftwareTexels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define BX_QUAD_FIBERS 1
#else
#define BX_QUAD_FIBERS 0
#endif

#if BX_QUAD_FIBERS
// The sanitizers' fiber calls, present only when a sanitizer's runtime is linked in: they
// tell it which stack runs.
extern "C" {
void __sanitizer_start_switch_fiber(void** fakeStackSave, const void* bottom, size_t size) __attribute__((weak));
void __sanitizer_finish_switch_fiber(void* fakeStackSave, const void** bottomOld, size_t* sizeOld)
    __attribute__((weak));
void* __tsan_get_current_fiber() __attribute__((weak));
void* __tsan_create_fiber(unsigned flags) __attribute__((weak));
void __tsan_destroy_fiber(void* fiber) __attribute__((weak));
void __tsan_switch_to_fiber(void* fiber, unsigned flags) __attribute__((weak));

// Pushes the callee-saved registers, stores the stack pointer in *from, continues on the
// stack `to` holds and pops its registers. The floating-point control words are left alone:
// the lanes of a quad share one thread's.
void bx_quad_switch(void** from, void* to);
// A new stack's first return lands here: calls r13 with r12.
void bx_quad_start();
}
asm(R"(
    .text
    .p2align 4
    .globl bx_quad_switch
    .hidden bx_quad_switch
    .type bx_quad_switch, @function
bx_quad_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size bx_quad_switch, .-bx_quad_switch
    .p2align 4
    .globl bx_quad_start
    .hidden bx_quad_start
    .type bx_quad_start, @function
bx_quad_start:
    movq %r12, %rdi
    callq *%r13
    ud2
    .size bx_quad_start, .-bx_quad_start
)");
#endif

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

// A cube direction on its face, for derivatives: as cubeFace, with the major axis kept above zero.
void projectCube(const float* d, float st[2])
{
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
}

// Face coordinates of a cube direction's derivatives, as differences of the projected points;
// c is the projection of coord.
void cubeDerivatives(const float* coord, const float c[2], const float* dx, const float* dy, float* sx, float* sy)
{
    float x[2], y[2];
    const float px[3] = {coord[0] + dx[0], coord[1] + dx[1], coord[2] + dx[2]};
    const float py[3] = {coord[0] + dy[0], coord[1] + dy[1], coord[2] + dy[2]};
    projectCube(px, x);
    projectCube(py, y);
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
        float c[2], sx[2], sy[2];
        projectCube(coord, c);
        cubeDerivatives(coord, c, dx, dy, sx, sy);
        if (s.max_anisotropy <= 1) {
            const float d[4] = {sx[0], sx[1], sy[0], sy[1]};
            return sampleLod2D(t, s, d, bias);
        }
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

// chooseLod of a cube texture's implicit level without anisotropy, from the derivatives dx, dy
// of coord; st: cubeFace's coordinates of coord, which are its projection unless the direction
// is tiny or not a number.
float implicitLodCube(const SoftwareTexture& t, const bx_sampler& s, const float* coord, const float st[2],
                      const float dx[3], const float dy[3], float bias)
{
    float c[2] = {st[0], st[1]};
    const float ax = std::fabs(coord[0]), ay = std::fabs(coord[1]), az = std::fabs(coord[2]);
    if (!(ax >= 1e-20f || ay >= 1e-20f || az >= 1e-20f) || std::isnan(ax) || std::isnan(ay) || std::isnan(az))
        projectCube(coord, c);
    float sx[2], sy[2];
    cubeDerivatives(coord, c, dx, dy, sx, sy);
    const float d[4] = {sx[0], sx[1], sy[0], sy[1]};
    return sampleLod2D(t, s, d, bias);
}

// rtSample of a cube with one probe: the implicit level where it has levels, the UsualCubeFace
// where there is one. The direction projected once, for the face and for the level.
inline __attribute__((always_inline)) void sampleCube(const SoftwareTexture& t, const bx_sampler& s,
                                                      const float* coord, bool levels, UsualCubeFace usual,
                                                      float bias, const int* offset, float out[4])
{
    float st[2];
    const uint32_t face = cubeFace(coord, st);
    float level = 0.0f;
    if (levels) {
        float dx[3], dy[3];
        if (QuadRunner::derivatives3Discarded(coord, dx, dy)) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            return;
        }
        level = implicitLodCube(t, s, coord, st, dx, dy, bias);
    } else if (QuadRunner::passDiscarded()) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    if (usual != nullptr)
        usual(t, s, face, st, level, offset, out);
    else
        sampleCubeFace(t, s, face, st, level, offset, out);
}

// rtSample of every sample but those of rtSample's own roads: out of line, so that theirs
// keep a small frame.
__attribute__((noinline)) void rtSampleOther(const void* texture, const bx_sampler* sampler, const float* coord,
                                             unsigned array, unsigned mode, float lod, const float* gx,
                                             const float* gy, const int* offset, float out[4])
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

void rtSample(const void* texture, const bx_sampler* sampler, const float* coord, unsigned array, unsigned mode,
              float lod, const float* gx, const float* gy, const int* offset, float out[4])
{
    // Most samples: an implicit level, one probe, of a 2D texture or a cube. Unseen reads ask
    // once, after the derivatives that may make them so.
    const auto* t = static_cast<const SoftwareTexture*>(texture);
    if (t == nullptr || sampler == nullptr || mode > BX_LOD_BIAS) {
        rtSampleOther(texture, sampler, coord, array, mode, lod, gx, gy, offset, out);
        return;
    }
    const bx_sampler& s = *sampler;
    const float bias = mode == BX_LOD_BIAS ? lod : 0.0f;
    // A sampler of a class the texture settled its road for: the road below, its checks done.
    if (const uint32_t road = s.road; road - 1 < SoftwareTexture::SamplerRoads && settledRoadsOn()) {
        const SoftwareTexture::SampleRoad& r = t->sampleRoad(road);
        switch (static_cast<SampleRoadKind>(r.kind)) {
        case SampleRoadKind::Levels2D: {
            float d[4];
            if (QuadRunner::derivatives2Unseen(coord, d)) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
                return;
            }
            if (r.sample != nullptr)
                reinterpret_cast<UsualSample2D>(r.sample)(*t, s, coord, array, d, bias, offset, out);
            else
                sampleTexture2D(*t, s, coord, array, sampleLod2D(*t, s, d, bias), offset, out);
            return;
        }
        case SampleRoadKind::LevelZero2D:
            if (QuadRunner::readUnseen()) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
                return;
            }
            if (r.sample != nullptr)
                reinterpret_cast<LevelZeroSample2D>(r.sample)(*t, s, coord, array, offset, out);
            else
                sampleTexture2D(*t, s, coord, array, 0.0f, offset, out);
            return;
        case SampleRoadKind::CubeLevels:
        case SampleRoadKind::CubeLevelZero:
            sampleCube(*t, s, coord, static_cast<SampleRoadKind>(r.kind) == SampleRoadKind::CubeLevels,
                       reinterpret_cast<UsualCubeFace>(r.sample), bias, offset, out);
            return;
        case SampleRoadKind::Plain:
            break;
        }
    }
    // Samplers of no class, or any while the settled roads are off: the usual filters take
    // none of them, so the general ones serve.
    if (s.max_anisotropy <= 1) {
        const TextureType type = t->textureType();
        if (type == TextureType::Type2D || type == TextureType::Type2DArray) {
            float level = 0.0f;
            if (!lodFree(*t, s)) {
                float d[4];
                if (QuadRunner::derivatives2Unseen(coord, d)) {
                    out[0] = out[1] = out[2] = out[3] = 0.0f;
                    return;
                }
                level = sampleLod2D(*t, s, d, bias);
            } else if (QuadRunner::readUnseen()) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
                return;
            }
            sampleTexture2D(*t, s, coord, array, level, offset, out);
            return;
        }
        if (type == TextureType::TypeCube) {
            sampleCube(*t, s, coord, !lodFree(*t, s), nullptr, bias, offset, out);
            return;
        }
    }
    rtSampleOther(texture, sampler, coord, array, mode, lod, gx, gy, offset, out);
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
    if (texture != nullptr && sampler != nullptr && !QuadRunner::passDiscarded())
        gatherTexture(*static_cast<const SoftwareTexture*>(texture), *sampler, coord, array, offset, component, out);
}

void rtRead(const void* texture, const unsigned* coord, unsigned array, unsigned sample, unsigned lod, float out[4])
{
    // A read no lane can show reads nothing.
    if (texture != nullptr && QuadRunner::passDiscarded())
        texture = nullptr;
    if (texture != nullptr) {
        // Data tables (lights) read a float texel at a time, without a call.
        const auto& t = *static_cast<const SoftwareTexture*>(texture);
        if (t.pixelFormat() == PixelFormat::RGBA32Float && t.textureType() == TextureType::Type2D &&
            (lod | sample) == 0 && coord[0] < t.width() && coord[1] < t.height()) {
            const SoftwareTexture::LevelView& level = t.levelView(0, 0);
            std::memcpy(out, level.base + coord[1] * level.row + static_cast<size_t>(coord[0]) * 16, 16);
            return;
        }
    }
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

std::atomic<bool> g_lockStep{true};

// A function writes only its outputs: another run of it starts from what the first was given.
void restartLane(bx_fragment_invocation& lane, unsigned colours, float depth)
{
    for (unsigned i = 0; i < colours; ++i)
        for (int k = 0; k < 4; ++k)
            lane.colors[i][k] = 0.0f;
    lane.depth = depth;
    lane.discarded = 0;
}

#if BX_QUAD_FIBERS
// Four stacks per thread, one for each lane of a quad, made the first time the thread runs a
// quad in lock-step and kept until it ends. A lane's stack runs a loop: the quad's entry for
// its invocation, then back to the thread's own stack.
class QuadFibers
{
public:
    static QuadFibers* forThread()
    {
        thread_local std::unique_ptr<QuadFibers> fibers;
        thread_local bool failed = false;
        if (fibers == nullptr && !failed) {
            auto made = std::make_unique<QuadFibers>();
            if (made->make())
                fibers = std::move(made);
            else
                failed = true;
        }
        return fibers.get();
    }

    QuadFibers() = default;
    QuadFibers(const QuadFibers&) = delete;
    QuadFibers& operator=(const QuadFibers&) = delete;
    ~QuadFibers()
    {
        for (Stack& s : m_stacks) {
            if (s.tsanFiber != nullptr && __tsan_destroy_fiber != nullptr)
                __tsan_destroy_fiber(s.tsanFiber);
            if (s.mapping != nullptr)
                munmap(s.mapping, s.mappingSize);
        }
    }

    // From the thread's stack: runs the lanes of `order` one after the other, each until it
    // waits or ends; a lane that stops hands on to the next one itself, and the last one back
    // to the thread. *lane and *invocation follow the running lane.
    void runRound(const unsigned* order, unsigned count, unsigned* lane, bx_fragment_invocation** invocation)
    {
        m_order = order;
        m_orderCount = count;
        m_orderPos = 0;
        m_runningLane = lane;
        m_runningInvocation = invocation;
        const unsigned first = order[0];
        *lane = first;
        *invocation = invocations[first];
        Stack& s = m_stacks[first];
        if (__tsan_switch_to_fiber != nullptr) {
            m_threadTsan = __tsan_get_current_fiber();
            __tsan_switch_to_fiber(s.tsanFiber, 0);
        }
        if (__sanitizer_start_switch_fiber != nullptr)
            __sanitizer_start_switch_fiber(&m_threadFake, s.bottom, s.size);
        m_fromThread = true;
        bx_quad_switch(&m_threadSp, s.sp);
        if (__sanitizer_finish_switch_fiber != nullptr)
            __sanitizer_finish_switch_fiber(m_threadFake, nullptr, nullptr);
    }

    // From the lane's stack, where it waits or has ended: on to the round's next lane, or back
    // to the thread after the last.
    void yield(unsigned lane)
    {
        Stack& s = m_stacks[lane];
        const unsigned pos = ++m_orderPos;
        if (pos < m_orderCount) {
            const unsigned next = m_order[pos];
            Stack& n = m_stacks[next];
            *m_runningLane = next;
            *m_runningInvocation = invocations[next];
            if (__tsan_switch_to_fiber != nullptr)
                __tsan_switch_to_fiber(n.tsanFiber, 0);
            if (__sanitizer_start_switch_fiber != nullptr)
                __sanitizer_start_switch_fiber(&s.fake, n.bottom, n.size);
            m_fromThread = false;
            bx_quad_switch(&s.sp, n.sp);
        } else {
            if (__tsan_switch_to_fiber != nullptr)
                __tsan_switch_to_fiber(m_threadTsan, 0);
            if (__sanitizer_start_switch_fiber != nullptr)
                __sanitizer_start_switch_fiber(&s.fake, m_threadBottom, m_threadSize);
            bx_quad_switch(&s.sp, m_threadSp);
        }
        arrived(lane);
    }

    bx_fragment_entry entry = nullptr;
    bx_fragment_invocation* invocations[4] = {};

private:
    // Compiled functions keep their locals small; the runtime's calls below them too.
    static constexpr size_t StackBytes = 256 * 1024;

    struct Stack
    {
        void* sp = nullptr;
        void* mapping = nullptr;
        size_t mappingSize = 0;
        const void* bottom = nullptr;
        size_t size = 0;
        void* fake = nullptr;
        void* tsanFiber = nullptr;
        QuadFibers* owner = nullptr;
        unsigned lane = 0;
    };

    bool make()
    {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        for (unsigned lane = 0; lane < 4; ++lane) {
            Stack& s = m_stacks[lane];
            s.mappingSize = StackBytes + page;
            void* m = mmap(nullptr, s.mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                           -1, 0);
            if (m == MAP_FAILED)
                return false;
            s.mapping = m;
            // The lowest page stays unmapped for access: an overflow faults.
            if (mprotect(m, page, PROT_NONE) != 0)
                return false;
            s.bottom = static_cast<uint8_t*>(m) + page;
            s.size = StackBytes;
            s.owner = this;
            s.lane = lane;
            if (__tsan_create_fiber != nullptr)
                s.tsanFiber = __tsan_create_fiber(0);
            // What bx_quad_switch pops: r15, r14, r13 (the function), r12 (its argument), rbx,
            // rbp, then the return into bx_quad_start, which calls with the stack 16-aligned.
            const auto top = reinterpret_cast<uintptr_t>(s.bottom) + s.size;
            auto* frame = reinterpret_cast<uintptr_t*>((top & ~uintptr_t(15)) - 72);
            frame[0] = frame[1] = 0;
            frame[2] = reinterpret_cast<uintptr_t>(&QuadFibers::laneMain);
            frame[3] = reinterpret_cast<uintptr_t>(&s);
            frame[4] = frame[5] = 0;
            frame[6] = reinterpret_cast<uintptr_t>(&bx_quad_start);
            frame[7] = frame[8] = 0;
            s.sp = frame;
        }
        return true;
    }

    // The thread's stack is learnt from a switch that leaves it; one from a lane leaves it be.
    void arrived(unsigned lane)
    {
        if (__sanitizer_finish_switch_fiber != nullptr)
            __sanitizer_finish_switch_fiber(m_stacks[lane].fake, m_fromThread ? &m_threadBottom : nullptr,
                                            m_fromThread ? &m_threadSize : nullptr);
    }

    [[noreturn]] static void laneMain(Stack* s)
    {
        QuadFibers& f = *s->owner;
        const unsigned lane = s->lane;
        if (__sanitizer_finish_switch_fiber != nullptr)
            __sanitizer_finish_switch_fiber(nullptr, f.m_fromThread ? &f.m_threadBottom : nullptr,
                                            f.m_fromThread ? &f.m_threadSize : nullptr);
        for (;;) {
            f.entry(&runtimeTable, f.invocations[lane]);
            f.yield(lane);
        }
    }

    Stack m_stacks[4];
    void* m_threadSp = nullptr;
    void* m_threadFake = nullptr;
    void* m_threadTsan = nullptr;
    const void* m_threadBottom = nullptr;
    size_t m_threadSize = 0;
    bool m_fromThread = true; // the last switch left the thread's stack
    const unsigned* m_order = nullptr;
    unsigned m_orderCount = 0, m_orderPos = 0;
    unsigned* m_runningLane = nullptr;
    bx_fragment_invocation** m_runningInvocation = nullptr;
};
#endif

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

void QuadRunner::run(bx_fragment_entry entry, bx_fragment_invocation* lanes[4], unsigned colours,
                     unsigned varyingFloats, unsigned helpers)
{
    m_helpers = helpers;
#if BX_QUAD_FIBERS
    if (t_quad == nullptr && g_lockStep.load(std::memory_order_relaxed)) {
        float initialDepth[4];
        for (int i = 0; i < 4; ++i)
            initialDepth[i] = lanes[i]->depth;
        // Back to the state each lane came with, for another road.
        const auto restart = [&](unsigned count) {
            for (unsigned lane = 0; lane < count; ++lane)
                restartLane(*lanes[lane], colours, initialDepth[lane]);
        };
        const auto startPoints = [&] {
            std::fill(std::begin(m_pointCount), std::end(m_pointCount), 0u);
            m_predicted = m_pointsDiffer = false;
        };
        m_varyingFloats = varyingFloats;
        m_lanes = lanes;
        for (unsigned lane = 0; lane < 4; ++lane)
            m_varyings[lane] = lanes[lane]->varyings;
        t_quad = this;
        bool done = false;
        if (!m_expectDerivatives) {
            // A function whose derivatives its varyings give needs no stacks of its own.
            m_mode = Mode::Direct;
            m_metDerivative = m_passDiscarded = false;
            m_fromVaryings = m_predict;
            startPoints();
            unsigned ran = 0;
            while (ran < 4 && !m_metDerivative) {
                m_lane = ran;
                m_invocation = lanes[ran];
                entry(&runtimeTable, lanes[ran]);
                ++ran;
            }
            done = !m_metDerivative && (!m_predicted || samePoints());
            if (!done) {
                if (m_pointsDiffer || !m_metDerivative)
                    m_predict = false;
                else
                    m_expectDerivatives = true;
                restart(ran);
            }
        }
        if (!done) {
            m_mode = Mode::LockStep;
            m_passDiscarded = false;
            m_fromVaryings = m_predict;
            startPoints();
            done = runLockStep(entry, lanes);
            if (!done && m_predicted) {
                // Lanes that took different runs of their varyings: plain lock-step from here.
                restart(4);
                m_predict = false;
                m_mode = Mode::LockStep;
                m_passDiscarded = false;
                m_fromVaryings = false;
                startPoints();
                done = runLockStep(entry, lanes);
            }
            if (!done)
                restart(4);
        }
        m_mode = Mode::Replay;
        m_fromVaryings = false;
        m_invocation = nullptr;
        t_quad = nullptr;
        if (done)
            return;
    }
#else
    (void)varyingFloats;
#endif
    replay(entry, lanes, colours);
}

template <unsigned Count>
inline __attribute__((always_inline)) bool QuadRunner::fromVaryings(const float* value, float* dx, float* dy)
{
    const unsigned lane = m_lane;
    const unsigned n = m_pointCount[lane];
    const float* own = m_varyings[lane];
    // Bits, not values: a derivative of -0 or of a NaN is taken as lock-step takes it.
    const auto at = [&](unsigned offset) {
        bool same = true;
        for (unsigned c = 0; c < Count; ++c)
            same = same && std::bit_cast<uint32_t>(own[offset + c]) == std::bit_cast<uint32_t>(value[c]);
        return same;
    };
    unsigned offset;
    if (lane == 0) {
        if (n >= MaxPoints)
            return false;
        offset = m_hints[n];
        // A point whose value the varyings did not hold is not looked for again.
        if (offset == Waited)
            return false;
        if (offset + Count > m_varyingFloats || !at(offset)) {
            offset = findInVaryings<Count>(value);
            m_hints[n] = offset;
            if (offset == Waited)
                return false;
        }
        m_points[n] = offset * 8 + Count;
        m_predicted = true;
    } else {
        // The other lanes' values must lie where the first lane's did.
        if (n >= m_pointCount[0])
            return false;
        const unsigned first = m_points[n];
        if ((first & ~7u) == Waited)
            return false;
        offset = first / 8;
        if (first % 8 != Count || !at(offset)) {
            m_pointsDiffer = true;
            return false;
        }
    }
    m_pointCount[lane] = n + 1;
    const unsigned row = lane & 2u, column = lane & 1u;
    const float* left = m_varyings[row] + offset;
    const float* right = m_varyings[row + 1] + offset;
    const float* top = m_varyings[column] + offset;
    const float* bottom = m_varyings[column + 2] + offset;
    float x[Count], y[Count];
    for (unsigned c = 0; c < Count; ++c) {
        x[c] = right[c] - left[c];
        y[c] = bottom[c] - top[c];
    }
    for (unsigned c = 0; c < Count; ++c) {
        dx[c] = x[c];
        dy[c] = y[c];
    }
    return true;
}

// Where the running lane's varyings hold value, or Waited; out of line, as the hint mostly holds.
template <unsigned Count>
__attribute__((noinline)) unsigned QuadRunner::findInVaryings(const float* value) const
{
    const float* own = m_varyings[m_lane];
    for (unsigned o = 0; o + Count <= m_varyingFloats; ++o) {
        bool same = true;
        for (unsigned c = 0; c < Count; ++c)
            same = same && std::bit_cast<uint32_t>(own[o + c]) == std::bit_cast<uint32_t>(value[c]);
        if (same)
            return o;
    }
    return Waited;
}

// A lock-step lane about to wait, for the check that every lane met the first lane's points.
void QuadRunner::noteWait(unsigned count)
{
    const unsigned lane = m_lane;
    const unsigned n = m_pointCount[lane];
    const unsigned point = count <= 7 ? Waited + count : Waited;
    if (n >= MaxPoints) {
        m_pointsDiffer = true;
        return;
    }
    if (lane == 0)
        m_points[n] = point;
    else if (n >= m_pointCount[0] || m_points[n] != point)
        m_pointsDiffer = true;
    m_pointCount[lane] = n + 1;
}

bool QuadRunner::samePoints() const
{
    const unsigned n = m_pointCount[0];
    return !m_pointsDiffer && m_pointCount[1] == n && m_pointCount[2] == n && m_pointCount[3] == n;
}

#if BX_QUAD_FIBERS
bool QuadRunner::runLockStep(bx_fragment_entry entry, bx_fragment_invocation* lanes[4])
{
    QuadFibers* fibers = QuadFibers::forThread();
    if (fibers == nullptr)
        return false;
    m_fibers = fibers;
    fibers->entry = entry;
    for (unsigned lane = 0; lane < 4; ++lane)
        fibers->invocations[lane] = lanes[lane];
    static constexpr unsigned every[4] = {0, 1, 2, 3};
    for (unsigned round = 0;; ++round) {
        // Every lane in every round: after the first, all four wait at the same point.
        for (Wait& w : m_waits)
            w.waiting = false;
        fibers->runRound(every, 4, &m_lane, &m_invocation);
        unsigned waiting = 0;
        for (const Wait& w : m_waits)
            waiting += w.waiting ? 1 : 0;
        if (waiting == 0) {
            if (m_predicted && !samePoints())
                return false;
            if (round == 0)
                m_expectDerivatives = false;
            return true;
        }
        bool same = waiting == 4;
        for (unsigned lane = 1; lane < 4 && same; ++lane)
            same = m_waits[lane].count == m_waits[0].count;
        if (!same) {
            // Lanes on different roads: run the waiting ones to their end, then replay.
            m_mode = Mode::Drain;
            m_passDiscarded = true;
            m_fromVaryings = false;
            unsigned order[4], n = 0;
            for (unsigned lane = 0; lane < 4; ++lane)
                if (m_waits[lane].waiting) {
                    m_waits[lane].waiting = false;
                    order[n++] = lane;
                }
            fibers->runRound(order, n, &m_lane, &m_invocation);
            return false;
        }
        // The same differences, in the same order, as a replay's settled run takes.
        const unsigned count = m_waits[0].count;
        for (unsigned first = 0; first < count; first += 4) {
            const unsigned n = std::min(4u, count - first);
            float v[4][4] = {};
            for (unsigned lane = 0; lane < 4; ++lane)
                for (unsigned c = 0; c < n; ++c)
                    v[lane][c] = m_waits[lane].value[first + c];
            for (unsigned lane = 0; lane < 4; ++lane) {
                const unsigned row = lane & 2u, column = lane & 1u;
                for (unsigned c = 0; c < n; ++c) {
                    m_waits[lane].dx[first + c] = v[row + 1][c] - v[row][c];
                    m_waits[lane].dy[first + c] = v[column + 2][c] - v[column][c];
                }
            }
        }
    }
}

void QuadRunner::lockStepDerivatives(const float* value, unsigned count, float* dx, float* dy)
{
    const unsigned lane = m_lane;
    m_waits[lane] = Wait{value, count, dx, dy, true};
    static_cast<QuadFibers*>(m_fibers)->yield(lane);
    if (m_mode == Mode::Drain) {
        std::fill(dx, dx + count, 0.0f);
        std::fill(dy, dy + count, 0.0f);
    }
}
#else
bool QuadRunner::runLockStep(bx_fragment_entry, bx_fragment_invocation*[4]) { return false; }
void QuadRunner::lockStepDerivatives(const float*, unsigned count, float* dx, float* dy)
{
    std::fill(dx, dx + count, 0.0f);
    std::fill(dy, dy + count, 0.0f);
}
#endif

void QuadRunner::replay(bx_fragment_entry entry, bx_fragment_invocation* lanes[4], unsigned colours)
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
            if (pass > 0)
                restartLane(*lanes[lane], colours, initialDepth[lane]);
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
    // Up to a float4 from the varyings, each count unrolled; wider values wait as they always did.
    QuadRunner* q = t_quad;
    if (q != nullptr && q->m_fromVaryings) {
        bool found = false;
        switch (count) {
        case 1: found = q->fromVaryings<1>(value, dx, dy); break;
        case 2: found = q->fromVaryings<2>(value, dx, dy); break;
        case 3: found = q->fromVaryings<3>(value, dx, dy); break;
        case 4: found = q->fromVaryings<4>(value, dx, dy); break;
        default: break;
        }
        if (found)
            return;
    }
    otherDerivatives(q, value, count, dx, dy);
}

void QuadRunner::otherDerivatives(QuadRunner* q, const float* value, unsigned count, float* dx, float* dy)
{
    if (q == nullptr || q->m_invocation == nullptr) {
        std::fill(dx, dx + count, 0.0f);
        std::fill(dy, dy + count, 0.0f);
        return;
    }
    switch (q->m_mode) {
    case Mode::Direct:
        q->m_metDerivative = q->m_passDiscarded = true;
        q->m_fromVaryings = false;
        std::fill(dx, dx + count, 0.0f);
        std::fill(dy, dy + count, 0.0f);
        return;
    case Mode::LockStep:
        if (q->m_predict)
            q->noteWait(count);
        q->lockStepDerivatives(value, count, dx, dy);
        return;
    case Mode::Drain:
        std::fill(dx, dx + count, 0.0f);
        std::fill(dy, dy + count, 0.0f);
        return;
    case Mode::Replay:
        break;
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

// Inlined into this file's callers, its only ones: every sample and read asks, and the call
// cost as much as the tests.
inline __attribute__((always_inline)) bool QuadRunner::passDiscarded()
{
    const QuadRunner* q = t_quad;
    if (q == nullptr || q->m_invocation == nullptr)
        return false;
    if (q->m_mode == Mode::Replay)
        return !q->m_laneConsistent;
    return q->m_passDiscarded || (q->m_deadUnseen && q->quadDead());
}

// Outside replay: a discarded lane stays discarded for the rest of the run. Replay restarts
// each lane of a later pass only when it comes to run, so the others' flags are old there.
inline __attribute__((always_inline)) bool QuadRunner::quadDead() const
{
    if (m_mode == Mode::Direct)
        // No lane differences what another computes: a discarded lane's values reach nothing.
        return m_invocation->discarded != 0;
    if (m_mode != Mode::LockStep)
        return false;
    // Any lane alive still takes its neighbours' values for its derivatives.
    for (unsigned lane = 0; lane < 4; ++lane)
        if (((m_helpers >> lane) & 1u) == 0 && m_lanes[lane]->discarded == 0)
            return false;
    return true;
}

inline __attribute__((always_inline)) bool QuadRunner::readUnseen()
{
    const QuadRunner* q = t_quad;
    if (q != nullptr && q->m_invocation != nullptr && q->m_mode == Mode::Direct && ((q->m_helpers >> q->m_lane) & 1u) != 0)
        return true;
    return passDiscarded();
}

// Inlined into rtSample, their only caller: a call and its frame cost about as much as their
// usual road.
inline __attribute__((always_inline)) bool QuadRunner::derivatives2Unseen(const float* value, float d[4])
{
    QuadRunner* q = t_quad;
    if (q == nullptr || !q->m_fromVaryings || !q->fromVaryings<2>(value, d, d + 2))
        otherDerivatives(q, value, 2, d, d + 2);
    return readUnseen();
}

inline __attribute__((always_inline)) bool QuadRunner::derivatives3Discarded(const float* value, float dx[3],
                                                                             float dy[3])
{
    QuadRunner* q = t_quad;
    if (q == nullptr || !q->m_fromVaryings || !q->fromVaryings<3>(value, dx, dy))
        otherDerivatives(q, value, 3, dx, dy);
    return passDiscarded();
}

void setQuadLockStep(bool allowed) { g_lockStep.store(allowed); }

void QuadRunner::discard()
{
    if (t_quad != nullptr && t_quad->m_invocation != nullptr)
        t_quad->m_invocation->discarded = 1;
}
} // namespace mtl::software
