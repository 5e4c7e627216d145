/*
 * Encodes sequences of physics queries as byte inputs for physics_query_fuzz. The builder's
 * methods append to one buffer and return the builder, so the order of calls is the order of
 * operations in the input. An operation starts with its kind, a mask and a flag byte, followed by
 * operands that depend on the kind. The finished string is taken from the member s at the end of a
 * chain.
 */
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace fuzzseeds
{
namespace
{
// Builds an input of the query target operation by operation.
struct Bytes : FieldBytes<Bytes>
{
    Bytes& vector(float x, float y, float z) { return number(x).number(y).number(z); }
    // Operation, mask and no early stop.
    Bytes& op(uint32_t kind, uint32_t mask = 0xFF) { return byte(kind).word(mask).byte(1); }
    // Kind 0 asks for the closest hit, kind 1 is the other ray query; their seven floats are laid
    // out alike.
    Bytes& ray(bool closest, float ox, float oy, float oz, float dx, float dy, float dz, float length)
    {
        return op(closest ? 0 : 1).vector(ox, oy, oz).vector(dx, dy, dz).number(length);
    }
    Bytes& sphere(float x, float y, float z, float radius, uint32_t modes)
    {
        return op(2).vector(x, y, z).number(radius).byte(modes);
    }
    // Angles come before the position; the byte between position and extents is fixed at 1.
    Bytes& box(float ax, float ay, float az, float x, float y, float z, float ex, float ey, float ez, uint32_t modes)
    {
        return op(3).vector(ax, ay, az).vector(x, y, z).byte(1).vector(ex, ey, ez).byte(modes);
    }
    // Has no operands, yet carries the mask and the flag byte like the others.
    Bytes& step() { return op(4); }
};
} // namespace

void writePhysicsQuerySeeds(Corpus& corpus)
{
    const std::string target = "physics_query_fuzz";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The chain works on a temporary, which lives until this statement ends, so s must be used
    // within it.
    corpus.add(target, "rays_down", Bytes().ray(true, 1, 30, 1, 0, -1, 0, 40).ray(false, -3, 30, 2, 0.1f, -1, 0, 40).s);
    corpus.add(target, "ray_along_grid", Bytes().ray(false, -20, 6, 0.5f, 1, -0.05f, 0, 40).s);
    corpus.add(target, "ray_in_one_cell", Bytes().ray(true, 0.2f, 8, 0.2f, 0.1f, -1, 0.1f, 10).s);
    corpus.add(target, "spheres", Bytes().sphere(0, 10, -3, 1.5f, 0).sphere(-4, 9, 2, 2, 4).sphere(0, 6, 0, 3, 5).s);
    corpus.add(target, "boxes",
               Bytes().box(0.3f, 0.2f, 0.1f, 0, 10, -3, 1, 1, 1, 0).box(0, 0.7f, 0, 4, 8, 0, 3, 0.5f, 3, 6).s);
    corpus.add(target, "steps_between", Bytes().sphere(0, 10, -3, 1, 4).step().ray(true, 0, 20, -3, 0, -1, 0, 30).s);
    corpus.add(target, "odd_floats",
               Bytes()
                   .ray(true, nan, 0, 0, 1, 0, 0, 10)
                   .ray(false, 0, 30, 0, 0, -1, 0, inf)
                   .ray(false, 1e30f, 1e30f, 1e30f, -1, -1, -1, 1e30f)
                   .sphere(0, 0, 0, 1e30f, 4)
                   .sphere(inf, 0, 0, 1, 0)
                   .box(nan, 0, 0, 0, 5, 0, 1e30f, 1e30f, 1e30f, 4)
                   .box(1, 2, 3, 0, 5, 0, -1, 1, 1, 0)
                   .s);
}
} // namespace fuzzseeds
