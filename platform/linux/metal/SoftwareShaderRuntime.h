#pragma once

// The runtime the shader functions call (texture reads, derivatives, vertex fetch) and the
// quad protocol that gives a fragment function its derivatives. Only the stand-in's own
// sources include this.

#include "platform/linux/metal/SoftwareMetal.h"
#include "platform/linux/metal/stdlib/bx_shader_abi.h"

#include <array>
#include <vector>

namespace mtl::software
{
const bx_runtime& shaderRuntime();

// What fetch_attribute reads: the pipeline's vertex descriptor and the vertex buffers.
struct VertexFetchState
{
    const VertexDescriptor* descriptor = nullptr;
    const uint8_t* buffers[MaxBufferArguments] = {};
    size_t lengths[MaxBufferArguments] = {};
};

// Decodes one attribute of a vertex format into four floats (missing components 0, w 1);
// false when the bytes lie outside the buffer.
bool fetchVertexFormat(VertexFormat format, const uint8_t* buffer, size_t length, size_t offset, float out[4]);

// Runs a fragment function for the four invocations of a 2 x 2 quad (lane = y * 2 + x).
//
// Lock-step (the default where the processor allows it): each invocation runs on a stack of
// its own, and the four meet at every derivative or implicit-LOD sample, so each runs once.
// A quad whose four take different roads (one ends, or asks for another count, while the
// others wait at a derivative) runs again by replay, the road below, from its first state.
//
// Replay: every invocation runs as plain code; a derivative or an implicit-LOD sample reads
// the values the other three had at the same point in the previous run, and the quad runs
// again until every invocation met the values it was given (a derivative never depends on its
// own result, so this ends after at most one run more than the quad has derivative points).
// Where replay settles, both give the same bits: the values every invocation meets are those
// the four have at the same point.
//
// Outside replay, the derivative of a value that is a run of the lane's own varyings (a sample
// at the texture coordinate the vertex function left) comes from the four lanes' varyings,
// without a wait: a quad whose lanes all met their values at the same runs, point for point,
// got the differences lock-step hands over. One whose lanes did not runs again in plain
// lock-step.
class QuadRunner
{
public:
    // Each lane comes with its outputs set: the first `colours` colours zero, not discarded;
    // a run after the first starts from those again. The first varyingFloats floats of every
    // lane's varyings are the function's. helpers: bit l for a lane whose outputs no pixel
    // takes, run only for its neighbours' derivatives.
    void run(bx_fragment_entry entry, bx_fragment_invocation* lanes[4], unsigned colours, unsigned varyingFloats,
             unsigned helpers);

    // A function that writes no memory: once every lane of a quad is discarded or a helper, its
    // reads and samples are unseen (passDiscarded says so) for the rest of the run.
    void setDeadQuadsUnseen(bool unseen) { m_deadUnseen = unseen; }

    // Called by the runtime on the running thread.
    static void derivatives(const float* value, unsigned count, float* dx, float* dy);
    static void discard();
    // True once the running invocation met a derivative it did not know yet, or whose values
    // changed: the quad runs again and what this invocation computes now is thrown away, so
    // its texture reads may return zero. The other invocations of the run read as usual: the
    // values they leave are what the next run's derivatives see.
    // Also true where setDeadQuadsUnseen allows it and no lane's outputs can show: a lone lane
    // run on its own once discarded, or in lock-step once all four are discarded or helpers.
    static bool passDiscarded();
    // passDiscarded, or a helper lane run on its own: until a lane needs a derivative of a
    // computed value (and the quad runs again in lock-step), nothing a helper computes reaches
    // a pixel or another lane, so its texture reads may return zero too.
    static bool readUnseen();
    // derivatives of a float2 into d (dx, then dy), then readUnseen: a 2D sample's first steps.
    static bool derivatives2Unseen(const float* value, float d[4]);
    // derivatives of a float3 into dx and dy, then passDiscarded: a cube sample's first steps.
    static bool derivatives3Discarded(const float* value, float dx[3], float dy[3]);

private:
    enum class Mode
    {
        Replay,
        Direct,   // lane after lane on this stack, until one meets a derivative
        LockStep, // the four on their own stacks
        Drain     // lock-step lanes run to their end for nothing: the quad replays
    };
    void replay(bx_fragment_entry entry, bx_fragment_invocation* lanes[4], unsigned colours);
    bool runDirect(bx_fragment_entry entry, bx_fragment_invocation* lanes[4]);
    bool runLockStep(bx_fragment_entry entry, bx_fragment_invocation* lanes[4]);
    void lockStepDerivatives(const float* value, unsigned count, float* dx, float* dy);
    static void otherDerivatives(QuadRunner* q, const float* value, unsigned count, float* dx, float* dy);
    template <unsigned Count>
    bool fromVaryings(const float* value, float* dx, float* dy);
    template <unsigned Count>
    unsigned findInVaryings(const float* value) const;
    void noteWait(unsigned count);
    bool samePoints() const;
    bool quadDead() const;

    // A derivative point: the run of varyings its value was (offset * 8 + count), or Waited
    // (+ count) for the other lanes' values.
    static constexpr unsigned Waited = 0xfffffff8u;
    static constexpr unsigned MaxPoints = 32;

    // A lock-step lane stopped at a derivative, with where its differences go.
    struct Wait
    {
        const float* value = nullptr;
        unsigned count = 0;
        float* dx = nullptr;
        float* dy = nullptr;
        bool waiting = false;
    };

    Mode m_mode = Mode::Replay;
    bool m_expectDerivatives = false; // the last quad met one: start the next in lock-step
    bool m_metDerivative = false;     // a direct lane did
    bool m_passDiscarded = false;     // what passDiscarded says outside replay
    bool m_fromVaryings = false;      // a derivative looks in the varyings first
    unsigned m_lane = 0;
    unsigned m_helpers = 0;
    bool m_deadUnseen = false;
    bx_fragment_invocation* const* m_lanes = nullptr; // the running quad's, outside replay
    bool m_consistent = true;     // every invocation of this run so far
    bool m_laneConsistent = true; // the running invocation
    unsigned m_calls = 0;
    size_t m_known = 0; // derivative points every lane of the previous run reached
    bx_fragment_invocation* m_invocation = nullptr;
    void* m_fibers = nullptr; // the thread's lane stacks while in lock-step
    Wait m_waits[4];
    bool m_predict = true;      // until a quad's lanes met different runs of their varyings
    bool m_predicted = false;   // this run took a derivative from the varyings
    bool m_pointsDiffer = false; // a lane met other points than the first lane, or too many
    unsigned m_varyingFloats = 0;
    const float* m_varyings[4] = {};
    unsigned m_pointCount[4] = {};
    unsigned m_points[MaxPoints] = {}; // the first lane's, which runs first in every road
    unsigned m_hints[MaxPoints] = {}; // where the first lane found each point's value last
    std::vector<std::array<float, 4>> m_current[4];
    std::vector<std::array<float, 4>> m_previous[4];
};
} // namespace mtl::software
