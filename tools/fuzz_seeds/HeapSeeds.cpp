/*
 * Builds inputs for the density_map_heaps_fuzz target: a collision set-up, a counted list of
 * texels, then operations that drop, smooth, query or configure heaps. Each operation opens with
 * three bytes, its code, a type and flags, followed by a run of floats whose length depends on the
 * code. Operations act on what earlier ones left behind, so their order within a seed matters.
 */
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace fuzzseeds
{
namespace
{
// Builds an input of the heaps target: the collision set-up, pre-filled texels, operations.
// Positions are world units, pixel (x + 16, z + 16); one level is 1/16 unit.
struct Bytes : FieldBytes<Bytes>
{
    // Collision mode (0 none, else the share of blocked pixels out of 256, odd applies it).
    Bytes& setup(uint32_t collisionMode, uint32_t seed) { return byte(collisionMode).word(seed); }
    // Only the rows are counted, so each row must hold exactly four values, the pixel's two
    // coordinates first and the type third. A shorter or longer row would shift everything after
    // it.
    Bytes& texels(std::initializer_list<std::initializer_list<uint32_t>> list)
    {
        byte(uint32_t(list.size()));
        for (const auto& t : list)
            for (uint32_t v : t)
                byte(v);
        return *this;
    }
    // Flags: 1 cap, 2 commit, 4 a start index follows.
    Bytes& drop(uint32_t type, uint32_t flags, float x, float y, float z, float amount, float dropRadius, float radius)
    {
        // Seven floats follow the three bytes, 31 bytes in all. The last one repeats x, where most
        // other operations end with a 0.
        byte(0).byte(type).byte(flags).number(x).number(y).number(z).number(amount).number(dropRadius).number(radius);
        return number(x);
    }
    Bytes& line(uint32_t type, uint32_t flags, float x1, float z1, float x2, float z2, float amount, float radius,
                uint32_t start = 0)
    {
        byte(1).byte(type).byte(flags).number(x1).number(0).number(z1).number(x2).number(0).number(z2);
        number(amount).number(0).number(radius);
        // The start index is in the input only when flag 4 is set, making the step 47 bytes long
        // instead of 43. A start passed without that flag is dropped.
        if ((flags & 4) != 0)
            word(start);
        return number(0);
    }
    Bytes& smooth(uint32_t type, float x, float y, float z, float amount, float radius)
    {
        // The radius fills three consecutive fields, so they cannot be varied separately through
        // this helper.
        byte(2).byte(type).byte(0).number(x).number(y).number(z).number(amount).number(radius).number(radius);
        return number(radius).number(0);
    }
    Bytes& typeAt(float x, float z, float radius)
    {
        return byte(3).byte(0).byte(0).number(x).number(0).number(z).number(radius).number(0);
    }
    Bytes& typeAlong(float x1, float z1, float x2, float z2, float radius)
    {
        byte(4).byte(0).byte(0).number(x1).number(0).number(z1).number(x2).number(0).number(z2);
        return number(radius).number(0);
    }
    Bytes& area(bool passThrough, float x, float z, float w, float d)
    {
        // The area is a corner and two edge vectors, (w, 0, 0) and (0, 0, d), which is why zeros
        // surround the width and the depth.
        byte(5).byte(0).byte(passThrough ? 1 : 0).number(x).number(0).number(z).number(w).number(0).number(0);
        return number(0).number(0).number(d).number(0);
    }
    Bytes& properties(uint32_t type, uint32_t previousFlags, float angle)
    {
        byte(6).byte(type).byte(previousFlags).number(angle).number(0).number(0).number(0).number(0);
        return number(0);
    }
    Bytes& init(bool force) { return byte(7).byte(0).byte(force ? 1 : 0).number(0); }
};
} // namespace

void writeHeapSeeds(Corpus& corpus)
{
    const std::string target = "density_map_heaps_fuzz";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Amounts are written as multiples of this, so 11 * level is 0.6875 units.
    const float level = 1.0f / 16.0f;
    // The temporary builder lives until the whole add() call ends, so its string can be passed by
    // reference; a reference kept beyond that statement would dangle.
    corpus.add(target, "flat_drop", Bytes().setup(0, 0).texels({}).drop(1, 2, 0, 0, 0, 11 * level, 0, 2).s);
    corpus.add(target, "radius_zero", Bytes().setup(0, 0).texels({}).drop(1, 2, 3, 0, 3, 9 * level, 0, 0).s);
    // A negative amount removes material. The second drop has no commit flag and the third repeats
    // it with the flag, so preview and commit see the same arguments.
    corpus.add(target, "remove_and_preview",
               Bytes()
                   .setup(0, 0)
                   .texels({})
                   .drop(1, 2, 0, 0, 0, -5 * level, 2, 3)
                   .drop(2, 0, 0, 0, 0, 20 * level, 1, 3)
                   .drop(2, 2, 0, 0, 0, 20 * level, 1, 3)
                   .drop(2, 2, 0, 0, 0, -7 * level, 1, 3)
                   .s);
    corpus.add(target, "cap", Bytes().setup(0, 0).texels({}).drop(1, 3, 0, 0.5f, 0, 200 * level, 3, 7).s);
    // 64 blocks a quarter of the pixels (64 / 256) and is even, so the blocking is not applied
    // beforehand. The next seed uses 0x51, which is 81: about a third of the pixels, and odd, so
    // it is applied.
    corpus.add(target, "collision_blocked",
               Bytes().setup(64, 7).texels({}).drop(1, 2, -3, 0, 2, 60 * level, 2, 5).drop(1, 2, 14, 0, 14, 9 * level, 0, 2).s);
    corpus.add(target, "collision_applied",
               Bytes()
                   .setup(0x51, 9)
                   .texels({{10, 10, 1, 5}, {20, 20, 1, 9}, {21, 21, 1, 2}, {4, 5, 3, 7}})
                   .drop(1, 2, -6, 0, -6, 30 * level, 2, 4)
                   .s);
    corpus.add(target, "other_type_beside",
               Bytes().setup(0, 0).texels({{18, 16, 2, 3}, {14, 16, 2, 1}}).drop(1, 2, 0, 0, 0, 40 * level, 0, 3).s);
    // The first two lines cover the same segment with different amounts. The third has flags 6,
    // commit plus start index, so the 50 is written. The last line begins at x = -16.5, which is
    // pixel -0.5 and thus off the map.
    corpus.add(target, "line_continues",
               Bytes()
                   .setup(0, 0)
                   .texels({})
                   .line(1, 2, -6, 4.2f, 3, 4.2f, 3 * level, 0)
                   .line(1, 2, -6, 4.2f, 3, 4.2f, 2 * level, 0)
                   .line(1, 6, -6, 4.2f, 3, 4.2f, 20 * level, 1, 50)
                   .line(1, 3, 3, -9, -12, 8, -10 * level, 2)
                   .line(1, 2, -16.5f, 0.5f, -12.5f, 0.5f, 10 * level, 0)
                   .s);
    corpus.add(target, "smooth_tower",
               Bytes().setup(0, 0).texels({{16, 16, 1, 30}, {17, 16, 1, 12}}).smooth(0, 0, 4, 0, 20 * level, 2).s);
    // The texels are placed around the queries: (-12, -12) is pixel (4, 4), which is empty, but
    // its neighbours (3, 4) and (4, 3) hold types 3 and 4. The first line query ends at (-15.5,
    // -15.5), inside pixel (0, 0) with type 6.
    corpus.add(target, "queries",
               Bytes()
                   .setup(0, 0)
                   .texels({{16, 16, 5, 1}, {3, 4, 3, 1}, {4, 3, 4, 1}, {0, 0, 6, 1}})
                   .typeAt(0, 0, 0)
                   .typeAt(-12, -12, 1)
                   .typeAlong(-10.5f, -15.5f, -15.5f, -15.5f, 0)
                   .typeAlong(-0.3f, 0, 0.3f, 0, 0)
                   .typeAlong(-15, 10, 15, -10, 3)
                   .s);
    // The areas come first so that they are in place when the drop runs. The first spans x 0.5 to
    // 1.5 and z -1.5 to 1.5, within the drop's radius of 3.
    corpus.add(target, "occlusion_areas",
               Bytes()
                   .setup(0, 0)
                   .texels({})
                   .area(false, 0.5f, -1.5f, 1, 3)
                   .area(true, -3.5f, -0.5f, 1, 1)
                   .drop(1, 2, 0, 0, 0, 30 * level, 0, 3)
                   .s);
    corpus.add(target, "type_mapping",
               Bytes()
                   .setup(0, 0)
                   .texels({{5, 5, 7, 3}, {6, 5, 1, 2}, {7, 5, 4, 6}})
                   .properties(2, 14, 0.5f)
                   .init(false)
                   .properties(200, 1, 0.5f)
                   .init(true)
                   .s);
    // number() copies the bits of a float, so NaN and the infinities reach the input unchanged.
    // The final drop has ordinary values and runs on whatever state the odd operations left.
    corpus.add(target, "odd_floats",
               Bytes()
                   .setup(3, 1)
                   .texels({{16, 16, 1, 4}})
                   .drop(1, 2, nan, 0, 0, 1, 0, 2)
                   .drop(1, 3, 0, inf, 0, 1e30f, 1e30f, -1)
                   .drop(1, 2, 1e30f, 0, -1e30f, 1, 0, nan)
                   .drop(129, 2, 0, 0, 0, 1, 0, 2)
                   .line(1, 6, -inf, 0, 3, 3, 1, 2, 0xFFFFFFFFu)
                   .line(1, 2, 0, 0, 1e30f, 3, 1, 2)
                   .line(0, 2, -40, -40, 40, 40, 1e30f, 7)
                   .smooth(0, nan, 0, 0, 1, inf)
                   .typeAlong(nan, 0, 3, 3, 2)
                   .typeAt(0, 0, -inf)
                   .properties(1, 2, nan)
                   .drop(1, 2, 0, 0, 0, 1, 0, 2)
                   .s);
}
} // namespace fuzzseeds
