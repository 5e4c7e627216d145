#pragma once

// The entry ABI between the software Metal stand-in and the shader functions it runs, whether
// compiled from a library's text or written in C++. Plain C types only: compiled texts see no
// header but this folder's.

extern "C" {

enum
{
    BX_MAX_BUFFERS = 31,
    BX_MAX_TEXTURES = 31,
    BX_MAX_SAMPLERS = 16,
    BX_MAX_VARYINGS = 32,
    BX_MAX_COLORS = 8,
    // A vertex's output: the clip position, the point size (0: not written), three spare
    // floats, then four floats per varying slot.
    BX_VARYINGS_OFFSET = 8,
    BX_VERTEX_OUTPUT_FLOATS = BX_VARYINGS_OFFSET + 4 * BX_MAX_VARYINGS
};

// How a sample finds its level of detail.
enum
{
    BX_LOD_IMPLICIT = 0, // from the quad's derivatives of the coordinate
    BX_LOD_BIAS = 1,     // implicit, plus the value
    BX_LOD_LEVEL = 2,    // the value
    BX_LOD_GRADIENT = 3  // from the gradients given
};

// A sampler's state; the numbers are those of Metal.h's enums.
struct bx_sampler
{
    unsigned min_filter, mag_filter, mip_filter;
    unsigned address[3];
    unsigned max_anisotropy;
    unsigned compare;
    unsigned normalized; // 0: coordinates in texels
    float lod_min, lod_max;
    // The runtime's class of the filters and addresses above, which picks a sample's road
    // without reading them again; 0 (a sampler made field by field) reads them.
    unsigned road;
};

struct bx_resources
{
    unsigned char* buffers[BX_MAX_BUFFERS];
    unsigned long long buffer_lengths[BX_MAX_BUFFERS];
    const void* textures[BX_MAX_TEXTURES];
    bx_sampler samplers[BX_MAX_SAMPLERS];
};

struct bx_vertex_invocation
{
    const bx_resources* resources;
    const void* fetch_state; // read by the runtime's fetch_attribute
    unsigned vertex_id, instance_id, base_vertex, base_instance;
};

struct bx_fragment_invocation
{
    const bx_resources* resources;
    const float* varyings;  // four floats per slot of the function's stage-in order
    float position[4];      // window x and y of the pixel centre, depth, 1 / w
    int front_facing;
    unsigned sample_id, sample_mask;
    // Written by the function: 32-bit words (integer targets take the bits).
    float colors[BX_MAX_COLORS][4];
    float depth;
    int discarded;
};

// The stand-in's runtime as compiled code calls it. Texture handles are the runtime's own.
struct bx_runtime
{
    // The attribute of the vertex descriptor as four values (integer formats as bits).
    void (*fetch_attribute)(const bx_vertex_invocation* invocation, unsigned attribute, float out[4]);
    void (*sample)(const void* texture, const bx_sampler* sampler, const float* coord, unsigned array,
                   unsigned lod_mode, float lod, const float* grad_x, const float* grad_y, const int* offset,
                   float out[4]);
    float (*sample_compare)(const void* texture, const bx_sampler* sampler, const float* coord, unsigned array,
                            float reference, unsigned lod_mode, float lod, const int* offset);
    void (*gather)(const void* texture, const bx_sampler* sampler, const float* coord, unsigned array,
                   const int* offset, unsigned component, float out[4]);
    void (*read)(const void* texture, const unsigned* coord, unsigned array, unsigned sample, unsigned lod,
                 float out[4]);
    unsigned (*size)(const void* texture, unsigned dimension, unsigned lod);
    unsigned (*levels)(const void* texture);
    // Horizontal and vertical differences over the 2 x 2 quad of the running fragment.
    void (*derivatives)(const float* value, unsigned count, float* dx, float* dy);
    void (*discard)();
};

typedef void (*bx_vertex_entry)(const bx_runtime* runtime, const bx_vertex_invocation* invocation, float* out);
typedef void (*bx_fragment_entry)(const bx_runtime* runtime, bx_fragment_invocation* invocation);
}
