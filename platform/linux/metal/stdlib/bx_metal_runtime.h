/*
 * Turns Metal texture, gather, derivative and discard calls into calls through bx_rt, and carries
 * stage values to and from plain floats. buffer_arg, texture_arg and sampler_arg make a shader's
 * arguments from a bx_resources; texture and sampler objects hold an opaque pointer, which the
 * methods hand back to the runtime on each call. Coordinates for sampling, reading and gathering
 * are widened to three elements first, so one runtime signature serves the different texture
 * shapes. Colour samples and reads come back as four floats, and bx::result reads them as T: as
 * numbers for floating types, as bits for integers.
 */
#pragma once

// The Metal standard library's texture, sampler and fragment functions over the software
// stand-in's runtime, and the helpers of the entries the stand-in appends to every library
// text. Included after the text, so that its declarations are complete here.

#include <bx_shader_abi.h>

// Has to point at a runtime before a shader samples, reads, asks a texture's size, takes a
// derivative or discards: the functions below go straight through it without a null test.
extern "C" const bx_runtime* bx_rt;

namespace bx
{
// Strips references and const, one layer for each specialisation, by recursion: const float&
// matches T& with T = const float, then const T, then this one, and gives float. A pointer keeps
// the const of what it points at; const on the pointer itself goes.
template <class T>
struct plain
{
    using type = T;
};
template <class T>
struct plain<const T>
{
    using type = typename plain<T>::type;
};
template <class T>
struct plain<T&>
{
    using type = typename plain<T>::type;
};
template <class T>
struct plain<T&&>
{
    using type = typename plain<T>::type;
};
template <class T>
using plain_t = typename plain<T>::type;

// The type of a function's parameter I.
template <int I, class F>
struct param;
template <int I, class R, class A0, class... A>
struct param<I, R (*)(A0, A...)> : param<I - 1, R (*)(A...)>
{
};
// Ends the recursion. At I = 0 it is more specialised than the one above, so the two are not
// ambiguous. The type keeps its reference, which plain_t can take off afterwards.
template <class R, class A0, class... A>
struct param<0, R (*)(A0, A...)>
{
    using type = A0;
};
template <int I, class F>
using param_t = typename param<I, F>::type;

// Compares exact types: const float or a vec is not a float here, so strip the type with plain_t
// before asking.
template <class T>
constexpr bool is_float = metal::detail::same<T, float>::value || metal::detail::same<T, double>::value;

// Reads one float of a runtime result as a T. Integer texels arrive as bits in a float, so
// converting the float's numeric value would give a wrong integer. The reverse is unword.
template <class T>
T word(float f)
{
    // The branches need if constexpr: __builtin_bit_cast demands equal sizes, so a 16-bit T must
    // not instantiate the middle one. Such a T goes through unsigned and keeps the low bits:
    // 0x00010005 gives 5.
    if constexpr (is_float<T>)
        return T(f);
    else if constexpr (sizeof(T) == 4)
        return __builtin_bit_cast(T, f);
    else
        return T(__builtin_bit_cast(unsigned, f));
}

// Packs a component so that word of the same type gets it back: floating types by value, integers
// by their 32 bits.
template <class T>
float unword(T v)
{
    // The cast to unsigned widens a narrow integer before the bits are taken, and sign-extends a
    // signed one: a short of -1 becomes 0xFFFFFFFF, whose low 16 bits word turns back into -1.
    if constexpr (is_float<T>)
        return float(v);
    else
        return __builtin_bit_cast(float, static_cast<unsigned>(v));
}

// A stage value from four floats, and back (numbers, not bits).
template <class T>
void from4(T& d, const float* v)
{
    // A numeric conversion, unlike word: for an integer T, 2.9f becomes 2.
    d = T(v[0]);
}
// Partial ordering prefers this overload to the scalar one for a vec, so callers such as vec_arg
// need not tell the two apart.
template <class T, int N>
void from4(metal::vec<T, N>& d, const float* v)
{
    // Reads N floats and no more; v may be shorter than four when the vector is.
    for (int i = 0; i < N; ++i)
        d[i] = T(v[i]);
}
template <class T>
void to4(float* o, const T& s)
{
    o[0] = float(s);
}
// Writes the first N floats and leaves the rest of o as the caller had them, so a caller that
// needs all four must fill the others itself.
template <class T, int N>
void to4(float* o, const metal::vec<T, N>& v)
{
    for (int i = 0; i < N; ++i)
        o[i] = float(v[i]);
}
// A colour output: floats as they are, integers as their bits.
template <class T>
void color4(float* o, const T& s)
{
    // Sets the first channel alone; the other three keep what the caller put there.
    o[0] = unword(s);
}
template <class T, int N>
void color4(float* o, const metal::vec<T, N>& v)
{
    // As with to4, channels from N upwards are not touched. An integer component of 1 is stored as
    // the bits 0x00000001, not as 1.0f, so whoever reads it has to know the output's type.
    for (int i = 0; i < N; ++i)
        o[i] = unword(v[i]);
}

// Expects a type already stripped by plain_t: a T* const would not match the specialisation below.
template <class T>
constexpr bool is_pointer = false;
template <class T>
constexpr bool is_pointer<T*> = true;

// Makes the argument for a buffer parameter of type P from the address in slot index. The return
// type is P itself, so a reference parameter refers to the buffer's own memory and is not a copy.
template <class P>
P buffer_arg(const bx_resources* r, int index)
{
    using T = plain_t<P>;
    // A pointer parameter takes the address as it is, whatever it holds. Any other takes the
    // object at that address, so its slot must hold one, suitably aligned for T.
    if constexpr (is_pointer<T>)
        return reinterpret_cast<T>(r->buffers[index]);
    else
        return *reinterpret_cast<T*>(r->buffers[index]);
}

// Builds the texture object by value even where the parameter is a reference; plain_t keeps the
// function from returning a reference to its local t.
template <class P>
plain_t<P> texture_arg(const bx_resources* r, int index)
{
    plain_t<P> t;
    // The one member set here. The methods below pass it back to bx_rt and do not look inside it.
    t.object = r->textures[index];
    return t;
}

inline metal::sampler sampler_arg(const bx_resources* r, int index)
{
    metal::sampler s;
    // The address of the entry in the table, not a copy of the state, so r's samplers must stay in
    // place for as long as the shader uses the sampler.
    s.object = &r->samplers[index];
    return s;
}

// The overloads of from4 let V be a scalar or a vec. V needs a default constructor, as it is
// filled after it is made.
template <class V>
V vec_arg(const float* v)
{
    V out;
    from4(out, v);
    return out;
}

// Undoes sampler_arg's conversion to an opaque pointer. It gives null for a sampler whose object
// is null.
inline const bx_sampler* state(metal::sampler s) { return static_cast<const bx_sampler*>(s.object); }

// Takes four floats whatever the texture's format, so f must have all four filled.
template <class T>
metal::vec<T, 4> result(const float* f)
{
    metal::vec<T, 4> r;
    // Goes through word, not a cast: for a uint texture the float in f[i] is a bit pattern, and
    // T(f[i]) would turn the texel 1 into 0.
    for (int i = 0; i < 4; ++i)
        r[i] = word<T>(f[i]);
    return r;
}

// A zero offset (every sample without one has it) goes as none: the runtime then adds nothing.
inline void sample(const void* t, metal::sampler s, const float* c, unsigned array, unsigned mode, float lod,
                   const float* gx, const float* gy, const int* offset, float* out)
{
    // The OR is zero just when all three are zero: 1 | -1 | 0 is -1, so opposite offsets do not
    // cancel as they would in a sum. It reads three elements, so 2D callers must pad theirs, as
    // BX_OFFSET2 does.
    const bool none = offset == nullptr || (offset[0] | offset[1] | offset[2]) == 0;
    // mode says how lod, gx and gy are meant: lod carries a level for BX_LOD_LEVEL and a bias for
    // BX_LOD_BIAS, while the gradients are non-null for BX_LOD_GRADIENT.
    bx_rt->sample(t, state(s), c, array, mode, lod, gx, gy, none ? nullptr : offset, out);
}

inline bool passes(unsigned compare, float reference, float value)
{
    switch (compare) {
    case 0: return false;
    case 1: return reference < value;
    case 2: return reference == value;
    case 3: return reference <= value;
    case 4: return reference > value;
    case 5: return reference != value;
    case 6: return reference >= value;
    // 7 and anything above it pass; gather_compare counts on this when it uses 7 for a sampler
    // without state.
    default: return true;
    }
}
} // namespace bx

namespace metal
{
// Declares the local bx_c, so it can stand once in a scope. The third element is set to 0 because
// the runtime takes one coordinate layout for all texture shapes.
#define BX_COORD2(c) const float bx_c[3] = {c[0], c[1], 0.0f}
#define BX_COORD3(c) const float bx_c[3] = {c[0], c[1], c[2]}
// Declares bx_o in the same way. The zero at the end keeps bx::sample's test of three elements
// within the array and without effect on a 2D offset.
#define BX_OFFSET2(o) const int bx_o[3] = {o[0], o[1], 0}
#define BX_OFFSET3(o) const int bx_o[3] = {o[0], o[1], o[2]}

template <class T, access A>
vec<T, 4> texture1d<T, A>::sample(sampler s, float coord) const
{
    // y is 0.5, the centre of a one-row texture in normalised and in texel coordinates alike, so
    // filtering does not fall between rows.
    const float c[3] = {coord, 0.5f, 0.0f};
    float out[4];
    bx::sample(object, s, c, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, nullptr, out);
    return bx::result<T>(out);
}
template <class T, access A>
vec<T, 4> texture1d<T, A>::read(uint coord, uint lod) const
{
    const unsigned c[3] = {coord, 0, 0};
    float out[4];
    // After the coordinate come the array slice, the sample and the level, in that order. All
    // three are plain integers, so a swap would compile without complaint.
    bx_rt->read(object, c, 0, 0, lod, out);
    return bx::result<T>(out);
}
template <class T, access A>
void texture1d<T, A>::write(vec<T, 4>, uint, uint) const
{
}
template <class T, access A>
uint texture1d<T, A>::get_width(uint lod) const
{
    // The second argument picks what is asked: 0 width, 1 height, 2 depth, 3 array length, 4
    // samples per texel. The methods below use the same numbers.
    return bx_rt->size(object, 0, lod);
}
template <class T, access A>
uint texture1d<T, A>::get_num_mip_levels() const
{
    return bx_rt->levels(object);
}

// Defines the four sample overloads of a 2D type, which differ in the mode they pass and in what
// goes with it. ArrayParam is pasted straight after coord, so it is either empty or begins with
// its own comma; ArrayValue is the slice handed to the runtime. With no option, BX_LOD_IMPLICIT
// goes with neither a level nor gradients, and the choice of level is the runtime's.
#define BX_SAMPLE_2D(Type, ArrayParam, ArrayValue)                                                                    \
    template <class T, access A>                                                                                       \
    vec<T, 4> Type<T, A>::sample(sampler s, float2 coord ArrayParam, int2 offset) const                               \
    {                                                                                                                  \
        BX_COORD2(coord);                                                                                              \
        BX_OFFSET2(offset);                                                                                            \
        float out[4];                                                                                                  \
        bx::sample(object, s, bx_c, ArrayValue, BX_LOD_IMPLICIT, 0, nullptr, nullptr, bx_o, out);                     \
        return bx::result<T>(out);                                                                                     \
    }                                                                                                                  \
    template <class T, access A>                                                                                       \
    vec<T, 4> Type<T, A>::sample(sampler s, float2 coord ArrayParam, bias options, int2 offset) const                 \
    {                                                                                                                  \
        BX_COORD2(coord);                                                                                              \
        BX_OFFSET2(offset);                                                                                            \
        float out[4];                                                                                                  \
        bx::sample(object, s, bx_c, ArrayValue, BX_LOD_BIAS, options.value, nullptr, nullptr, bx_o, out);             \
        return bx::result<T>(out);                                                                                     \
    }                                                                                                                  \
    template <class T, access A>                                                                                       \
    vec<T, 4> Type<T, A>::sample(sampler s, float2 coord ArrayParam, level options, int2 offset) const                \
    {                                                                                                                  \
        BX_COORD2(coord);                                                                                              \
        BX_OFFSET2(offset);                                                                                            \
        float out[4];                                                                                                  \
        bx::sample(object, s, bx_c, ArrayValue, BX_LOD_LEVEL, options.lod, nullptr, nullptr, bx_o, out);              \
        return bx::result<T>(out);                                                                                     \
    }                                                                                                                  \
    template <class T, access A>                                                                                       \
    vec<T, 4> Type<T, A>::sample(sampler s, float2 coord ArrayParam, gradient2d options, int2 offset) const           \
    {                                                                                                                  \
        BX_COORD2(coord);                                                                                              \
        BX_OFFSET2(offset);                                                                                            \
        const float gx[3] = {options.dPdx[0], options.dPdx[1], 0.0f};                                                 \
        const float gy[3] = {options.dPdy[0], options.dPdy[1], 0.0f};                                                 \
        float out[4];                                                                                                  \
        bx::sample(object, s, bx_c, ArrayValue, BX_LOD_GRADIENT, 0, gx, gy, bx_o, out);                               \
        return bx::result<T>(out);                                                                                     \
    }

// Stands for a comma inside a macro argument, where a bare one would split the argument in two. It
// works because ArrayParam expands into a parameter list and is not passed on to another macro.
#define BX_COMMA ,
// A texture without slices: no extra parameter, and slice 0 for the runtime.
BX_SAMPLE_2D(texture2d, , 0)
BX_SAMPLE_2D(texture2d_array, BX_COMMA uint array, array)

template <class T, access A>
vec<T, 4> texture2d<T, A>::read(uint2 coord, uint lod) const
{
    // Integer texel coordinates of the chosen level, not normalised ones; no sampler takes part.
    const unsigned c[3] = {coord[0], coord[1], 0};
    float out[4];
    bx_rt->read(object, c, 0, 0, lod, out);
    return bx::result<T>(out);
}
template <class T, access A>
void texture2d<T, A>::write(vec<T, 4>, uint2, uint) const
{
}
template <class T, access A>
vec<T, 4> texture2d<T, A>::gather(sampler s, float2 coord, int2 offset, component c) const
{
    BX_COORD2(coord);
    BX_OFFSET2(offset);
    float out[4];
    // The component goes on as its enumerator's number, and a gather has no level to pass. The
    // offset bypasses bx::sample, so a zero one is passed as it is, not as null.
    bx_rt->gather(object, bx::state(s), bx_c, 0, bx_o, static_cast<unsigned>(c), out);
    return bx::result<T>(out);
}
// Takes the level from the footprint of one pixel step, measured in texels of level 0. The sampler
// has no name because its state plays no part in the result.
template <class T, access A>
float texture2d<T, A>::calculate_unclamped_lod(sampler, float2 coord) const
{
    // Scaling to texels comes before the derivatives, so that rho counts texels: on a 1024 texel
    // wide texture, a step of 4/1024 gives 4, hence level 2.
    float c[2] = {coord[0] * float(get_width()), coord[1] * float(get_height())}, dx[2], dy[2];
    bx_rt->derivatives(c, 2, dx, dy);
    // The longer of the two steps decides, so a surface seen at a slant gets the level of its more
    // compressed direction.
    const float rho = __builtin_fmaxf(__builtin_sqrtf(dx[0] * dx[0] + dx[1] * dx[1]),
                                      __builtin_sqrtf(dy[0] * dy[0] + dy[1] * dy[1]));
    // A constant coordinate gives rho 0, whose logarithm is minus infinity; -1000 takes its place
    // as a finite number far below any level.
    return rho > 0 ? __builtin_log2f(rho) : -1000.0f;
}
template <class T, access A>
float texture2d<T, A>::calculate_clamped_lod(sampler s, float2 coord) const
{
    // The range is the texture's own, from 0 to its last level; limits in the sampler's state are
    // not applied.
    const float lod = calculate_unclamped_lod(s, coord);
    const float last = float(get_num_mip_levels() - 1);
    // With 11 levels last is 10: a level of 12.5 gives 10, and the -1000 of a constant coordinate
    // gives 0.
    return lod < 0 ? 0 : lod > last ? last : lod;
}
template <class T, access A>
uint texture2d<T, A>::get_width(uint lod) const
{
    return bx_rt->size(object, 0, lod);
}
template <class T, access A>
uint texture2d<T, A>::get_height(uint lod) const
{
    return bx_rt->size(object, 1, lod);
}
template <class T, access A>
uint texture2d<T, A>::get_num_mip_levels() const
{
    return bx_rt->levels(object);
}

template <class T, access A>
vec<T, 4> texture2d_array<T, A>::read(uint2 coord, uint array, uint lod) const
{
    const unsigned c[3] = {coord[0], coord[1], 0};
    float out[4];
    // The slice is its own argument; the third element of c stays 0 and does not select it.
    bx_rt->read(object, c, array, 0, lod, out);
    return bx::result<T>(out);
}
template <class T, access A>
void texture2d_array<T, A>::write(vec<T, 4>, uint2, uint, uint) const
{
}
template <class T, access A>
vec<T, 4> texture2d_array<T, A>::gather(sampler s, float2 coord, uint array, int2 offset, component c) const
{
    BX_COORD2(coord);
    BX_OFFSET2(offset);
    float out[4];
    // Here the slice comes right after the coordinate and before the offset, unlike in read, where
    // the sample and the level follow it.
    bx_rt->gather(object, bx::state(s), bx_c, array, bx_o, static_cast<unsigned>(c), out);
    return bx::result<T>(out);
}
template <class T, access A>
uint texture2d_array<T, A>::get_width(uint lod) const
{
    return bx_rt->size(object, 0, lod);
}
template <class T, access A>
uint texture2d_array<T, A>::get_height(uint lod) const
{
    return bx_rt->size(object, 1, lod);
}
template <class T, access A>
uint texture2d_array<T, A>::get_array_size() const
{
    // The length does not depend on a level, so level 0 is passed.
    return bx_rt->size(object, 3, 0);
}
template <class T, access A>
uint texture2d_array<T, A>::get_num_mip_levels() const
{
    return bx_rt->levels(object);
}

// The counterpart of BX_SAMPLE_2D for three-component coordinates. Gradient names the type of the
// gradient option, and OffsetParam comes last in each list, so like ArrayParam it must bring its
// own comma. OffsetValue may be nullptr, which bx::sample accepts as no offset.
#define BX_SAMPLE_3D(Type, Gradient, OffsetParam, OffsetValue)                                                         \
    template <class T, access A>                                                                                       \
    vec<T, 4> Type<T, A>::sample(sampler s, float3 coord OffsetParam) const                                           \
    {                                                                                                                  \
        BX_COORD3(coord);                                                                                              \
        float out[4];                                                                                                  \
        bx::sample(object, s, bx_c, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, OffsetValue, out);                       \
        return bx::result<T>(out);                                                                                     \
    }                                                                                                                  \
    template <class T, access A>                                                                                       \
    vec<T, 4> Type<T, A>::sample(sampler s, float3 coord, bias options OffsetParam) const                             \
    {                                                                                                                  \
        BX_COORD3(coord);                                                                                              \
        float out[4];                                                                                                  \
        bx::sample(object, s, bx_c, 0, BX_LOD_BIAS, options.value, nullptr, nullptr, OffsetValue, out);               \
        return bx::result<T>(out);                                                                                     \
    }                                                                                                                  \
    template <class T, access A>                                                                                       \
    vec<T, 4> Type<T, A>::sample(sampler s, float3 coord, level options OffsetParam) const                            \
    {                                                                                                                  \
        BX_COORD3(coord);                                                                                              \
        float out[4];                                                                                                  \
        bx::sample(object, s, bx_c, 0, BX_LOD_LEVEL, options.lod, nullptr, nullptr, OffsetValue, out);                \
        return bx::result<T>(out);                                                                                     \
    }                                                                                                                  \
    template <class T, access A>                                                                                       \
    vec<T, 4> Type<T, A>::sample(sampler s, float3 coord, Gradient options OffsetParam) const                         \
    {                                                                                                                  \
        BX_COORD3(coord);                                                                                              \
        const float gx[3] = {options.dPdx[0], options.dPdx[1], options.dPdx[2]};                                     \
        const float gy[3] = {options.dPdy[0], options.dPdy[1], options.dPdy[2]};                                     \
        float out[4];                                                                                                  \
        bx::sample(object, s, bx_c, 0, BX_LOD_GRADIENT, 0, gx, gy, OffsetValue, out);                                 \
        return bx::result<T>(out);                                                                                     \
    }

template <class T, access A>
vec<T, 4> texture3d<T, A>::sample(sampler s, float3 coord, int3 offset) const
{
    BX_COORD3(coord);
    BX_OFFSET3(offset);
    float out[4];
    // All three elements of bx_o come from the shader here, and one that is not zero is enough for
    // the offset to be passed on.
    bx::sample(object, s, bx_c, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, bx_o, out);
    return bx::result<T>(out);
}
template <class T, access A>
vec<T, 4> texture3d<T, A>::sample(sampler s, float3 coord, bias options, int3 offset) const
{
    BX_COORD3(coord);
    BX_OFFSET3(offset);
    float out[4];
    bx::sample(object, s, bx_c, 0, BX_LOD_BIAS, options.value, nullptr, nullptr, bx_o, out);
    return bx::result<T>(out);
}
template <class T, access A>
vec<T, 4> texture3d<T, A>::sample(sampler s, float3 coord, level options, int3 offset) const
{
    BX_COORD3(coord);
    BX_OFFSET3(offset);
    float out[4];
    bx::sample(object, s, bx_c, 0, BX_LOD_LEVEL, options.lod, nullptr, nullptr, bx_o, out);
    return bx::result<T>(out);
}
template <class T, access A>
vec<T, 4> texture3d<T, A>::sample(sampler s, float3 coord, gradient3d options, int3 offset) const
{
    BX_COORD3(coord);
    BX_OFFSET3(offset);
    // A volume's gradients have three real components; the 2D overloads set the third to zero.
    const float gx[3] = {options.dPdx[0], options.dPdx[1], options.dPdx[2]};
    const float gy[3] = {options.dPdy[0], options.dPdy[1], options.dPdy[2]};
    float out[4];
    bx::sample(object, s, bx_c, 0, BX_LOD_GRADIENT, 0, gx, gy, bx_o, out);
    return bx::result<T>(out);
}
template <class T, access A>
vec<T, 4> texture3d<T, A>::read(uint3 coord, uint lod) const
{
    const unsigned c[3] = {coord[0], coord[1], coord[2]};
    float out[4];
    // The depth coordinate travels in c[2] and the slice stays 0, the reverse of an array texture.
    bx_rt->read(object, c, 0, 0, lod, out);
    return bx::result<T>(out);
}
template <class T, access A>
void texture3d<T, A>::write(vec<T, 4>, uint3, uint) const
{
}
template <class T, access A>
uint texture3d<T, A>::get_width(uint lod) const
{
    return bx_rt->size(object, 0, lod);
}
template <class T, access A>
uint texture3d<T, A>::get_height(uint lod) const
{
    return bx_rt->size(object, 1, lod);
}
template <class T, access A>
uint texture3d<T, A>::get_depth(uint lod) const
{
    return bx_rt->size(object, 2, lod);
}
template <class T, access A>
uint texture3d<T, A>::get_num_mip_levels() const
{
    return bx_rt->levels(object);
}

// coord is a direction here, not a position. The empty argument leaves the offset parameter out of
// all four overloads, and nullptr tells the runtime there is none.
BX_SAMPLE_3D(texturecube, gradientcube, , nullptr)
template <class T, access A>
vec<T, 4> texturecube<T, A>::read(uint2 coord, uint face, uint lod) const
{
    const unsigned c[3] = {coord[0], coord[1], 0};
    float out[4];
    // A read names a texel on one face, so coord is 2D and the face goes where an array texture
    // has its slice.
    bx_rt->read(object, c, face, 0, lod, out);
    return bx::result<T>(out);
}
template <class T, access A>
vec<T, 4> texturecube<T, A>::gather(sampler s, float3 coord, component c) const
{
    BX_COORD3(coord);
    float out[4];
    // Takes a direction as sample does, and passes null because this gather has no offset
    // parameter.
    bx_rt->gather(object, bx::state(s), bx_c, 0, nullptr, static_cast<unsigned>(c), out);
    return bx::result<T>(out);
}
template <class T, access A>
uint texturecube<T, A>::get_width(uint lod) const
{
    return bx_rt->size(object, 0, lod);
}
template <class T, access A>
uint texturecube<T, A>::get_height(uint lod) const
{
    return bx_rt->size(object, 1, lod);
}
template <class T, access A>
uint texturecube<T, A>::get_num_mip_levels() const
{
    return bx_rt->levels(object);
}

template <class T, access A>
vec<T, 4> texture2d_ms<T, A>::read(uint2 coord, uint sample) const
{
    const unsigned c[3] = {coord[0], coord[1], 0};
    float out[4];
    // The sample index goes in the fourth argument, and the level is fixed at 0, as the method
    // takes none.
    bx_rt->read(object, c, 0, sample, 0, out);
    return bx::result<T>(out);
}
template <class T, access A>
uint texture2d_ms<T, A>::get_width() const
{
    return bx_rt->size(object, 0, 0);
}
template <class T, access A>
uint texture2d_ms<T, A>::get_height() const
{
    return bx_rt->size(object, 1, 0);
}
template <class T, access A>
uint texture2d_ms<T, A>::get_num_samples() const
{
    return bx_rt->size(object, 4, 0);
}

// Texture buffers have no stand-in storage: they read as zero.
template <class T, access A>
vec<T, 4> texture_buffer<T, A>::read(uint) const
{
    return vec<T, 4>(T(0));
}
template <class T, access A>
void texture_buffer<T, A>::write(vec<T, 4>, uint) const
{
}
template <class T, access A>
uint texture_buffer<T, A>::get_width() const
{
    // Agrees with read: a shader that loops up to the width does no iterations.
    return 0;
}

template <class T, access A>
T depth2d<T, A>::sample(sampler s, float2 coord, int2 offset) const
{
    BX_COORD2(coord);
    BX_OFFSET2(offset);
    float out[4];
    bx::sample(object, s, bx_c, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, bx_o, out);
    // Depth sits in the first channel and is a number already, so it is converted directly; the
    // other three floats are ignored.
    return T(out[0]);
}
template <class T, access A>
T depth2d<T, A>::sample(sampler s, float2 coord, level options, int2 offset) const
{
    BX_COORD2(coord);
    BX_OFFSET2(offset);
    float out[4];
    bx::sample(object, s, bx_c, 0, BX_LOD_LEVEL, options.lod, nullptr, nullptr, bx_o, out);
    return T(out[0]);
}
template <class T, access A>
T depth2d<T, A>::sample_compare(sampler s, float2 coord, float compare_value, int2 offset) const
{
    BX_COORD2(coord);
    BX_OFFSET2(offset);
    // The comparison belongs to the runtime's filtering: each tap is compared before the results
    // are blended. Sampling the depth first and comparing once would give hard edges instead of a
    // fraction.
    return T(bx_rt->sample_compare(object, bx::state(s), bx_c, 0, compare_value, BX_LOD_IMPLICIT, 0, bx_o));
}
template <class T, access A>
T depth2d<T, A>::sample_compare(sampler s, float2 coord, float compare_value, level options, int2 offset) const
{
    BX_COORD2(coord);
    BX_OFFSET2(offset);
    // The explicit level takes the place of the 0 that goes unused with BX_LOD_IMPLICIT.
    return T(bx_rt->sample_compare(object, bx::state(s), bx_c, 0, compare_value, BX_LOD_LEVEL, options.lod, bx_o));
}
template <class T, access A>
vec<T, 4> depth2d<T, A>::gather(sampler s, float2 coord, int2 offset) const
{
    BX_COORD2(coord);
    BX_OFFSET2(offset);
    float out[4];
    // Component 0 is fixed, as depth has one channel; the four results are four neighbouring
    // texels, not four channels.
    bx_rt->gather(object, bx::state(s), bx_c, 0, bx_o, 0, out);
    return bx::result<T>(out);
}
template <class T, access A>
vec<T, 4> depth2d<T, A>::gather_compare(sampler s, float2 coord, float compare_value, int2 offset) const
{
    BX_COORD2(coord);
    BX_OFFSET2(offset);
    float out[4];
    // Fetches the four depths uncompared; the loop below then replaces each with its own outcome,
    // without blending them.
    bx_rt->gather(object, bx::state(s), bx_c, 0, bx_o, 0, out);
    // A sampler without state compares as 7, which passes for any depth, so all four results are
    // 1.
    const unsigned compare = bx::state(s) != nullptr ? bx::state(s)->compare : 7;
    // With compare 3 and reference 0.5, the depths 0.4, 0.6, 0.5 and 0.2 become 0, 1, 1 and 0.
    for (int i = 0; i < 4; ++i)
        out[i] = bx::passes(compare, compare_value, out[i]) ? 1.0f : 0.0f;
    return bx::result<T>(out);
}
template <class T, access A>
T depth2d<T, A>::read(uint2 coord, uint lod) const
{
    const unsigned c[3] = {coord[0], coord[1], 0};
    float out[4];
    bx_rt->read(object, c, 0, 0, lod, out);
    // Takes the first channel as sample does, so both give the same kind of value for a depth
    // texel.
    return T(out[0]);
}
template <class T, access A>
uint depth2d<T, A>::get_width(uint lod) const
{
    return bx_rt->size(object, 0, lod);
}
template <class T, access A>
uint depth2d<T, A>::get_height(uint lod) const
{
    return bx_rt->size(object, 1, lod);
}
template <class T, access A>
uint depth2d<T, A>::get_num_mip_levels() const
{
    return bx_rt->levels(object);
}

template <class T, access A>
T depth2d_ms<T, A>::read(uint2 coord, uint sample) const
{
    const unsigned c[3] = {coord[0], coord[1], 0};
    float out[4];
    // As in texture2d_ms, the index picks one stored sample; nothing is averaged over the texel.
    bx_rt->read(object, c, 0, sample, 0, out);
    return T(out[0]);
}
template <class T, access A>
uint depth2d_ms<T, A>::get_width() const
{
    return bx_rt->size(object, 0, 0);
}
template <class T, access A>
uint depth2d_ms<T, A>::get_height() const
{
    return bx_rt->size(object, 1, 0);
}
template <class T, access A>
uint depth2d_ms<T, A>::get_num_samples() const
{
    return bx_rt->size(object, 4, 0);
}

// Defines dfdx, dfdy and fwidth for one type. N tells the runtime how many floats of in count, so
// it must equal the number of components to4 writes for Type. One runtime call gives both
// directions; dfdx and dfdy each return one and drop the other. fwidth adds magnitudes, so slopes
// of opposite sign do not cancel: 0.25 and -0.5 give 0.75.
#define BX_DERIVATIVE(Type, N)                                                                                         \
    Type dfdx(Type v)                                                                                                  \
    {                                                                                                                  \
        float in[4], dx[4], dy[4];                                                                                     \
        bx::to4(in, v);                                                                                                \
        bx_rt->derivatives(in, N, dx, dy);                                                                             \
        Type r;                                                                                                        \
        bx::from4(r, dx);                                                                                              \
        return r;                                                                                                      \
    }                                                                                                                  \
    Type dfdy(Type v)                                                                                                  \
    {                                                                                                                  \
        float in[4], dx[4], dy[4];                                                                                     \
        bx::to4(in, v);                                                                                                \
        bx_rt->derivatives(in, N, dx, dy);                                                                             \
        Type r;                                                                                                        \
        bx::from4(r, dy);                                                                                              \
        return r;                                                                                                      \
    }                                                                                                                  \
    Type fwidth(Type v)                                                                                                \
    {                                                                                                                  \
        float in[4], dx[4], dy[4];                                                                                     \
        bx::to4(in, v);                                                                                                \
        bx_rt->derivatives(in, N, dx, dy);                                                                             \
        for (int i = 0; i < 4; ++i)                                                                                    \
            dx[i] = __builtin_fabsf(dx[i]) + __builtin_fabsf(dy[i]);                                                   \
        Type r;                                                                                                        \
        bx::from4(r, dx);                                                                                              \
        return r;                                                                                                      \
    }
// A plain float takes the scalar forms of to4 and from4; the three vector types take the vec ones.
BX_DERIVATIVE(float, 1)
BX_DERIVATIVE(float2, 2)
BX_DERIVATIVE(float3, 3)
BX_DERIVATIVE(float4, 4)

void discard_fragment() { bx_rt->discard(); }
} // namespace metal
