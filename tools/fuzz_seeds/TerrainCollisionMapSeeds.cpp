/*
 * Encodes rectangle updates as byte strings and adds them to the corpus as seeds for the
 * collision-map target. An update is a header, four rectangle values and a tail, written in that
 * fixed order. The builder methods return the builder itself, so one chain can hold several
 * updates that follow one another in a single input.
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
// Builds an input of the collision-map target update by update.
struct Bytes : FieldBytes<Bytes>
{
    // Operation bits: 1 placement, 2 a world rectangle, 4 the raw size. Slack 0 is one bit
    // short, 1 exact, 2 bits past the map.
    Bytes& head(bool placement, bool world, uint32_t side, uint32_t slack, uint32_t rawSize = 0)
    {
        // The bits combine: a placement update with a pixel rectangle and raw size 7 gives 1 | 0 |
        // 4 = 5. The raw size word is written even when it is zero, so the header keeps one
        // layout.
        byte((placement ? 1 : 0) | (world ? 2 : 0) | (rawSize != 0 ? 4 : 0));
        return byte(side).byte(slack).word(rawSize);
    }
    Bytes& tail(uint32_t info = 1, uint32_t channel = 1, uint32_t mask = 0xFF)
    {
        return byte(info).word(channel).word(mask);
    }
    Bytes& worldRect(bool placement, uint32_t side, float x0, float z0, float x1, float z1, uint32_t slack = 2)
    {
        // No raw size is passed, so bit 4 stays clear for world rectangles.
        head(placement, true, side, slack).number(x0).number(z0).number(x1).number(z1);
        return tail();
    }
    Bytes& pixelRect(bool placement, uint32_t side, uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1,
                     uint32_t slack = 2, uint32_t rawSize = 0)
    {
        head(placement, false, side, slack, rawSize).word(x0).word(z0).word(x1).word(z1);
        return tail();
    }
};
} // namespace

void writeTerrainCollisionMapSeeds(Corpus& corpus)
{
    const std::string target = "terrain_collision_map_fuzz";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The largest 32-bit value, 4294967295, used as a far corner that no map reaches.
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    // The terrain spans -16 to 16 around its centre.
    corpus.add(target, "whole_maps",
               Bytes().worldRect(false, 16, -16, -16, 16, 16).worldRect(true, 16, -16, -16, 16, 16).s);
    corpus.add(target, "beyond_the_terrain", Bytes().worldRect(false, 32, -2000, -2000, 5, 3).s);
    corpus.add(target, "odd_floats",
               Bytes()
                   .worldRect(false, 8, nan, 0, 10, 10)
                   .worldRect(true, 8, -1e30f, -1e30f, 1e30f, 1e30f)
                   .worldRect(false, 8, 1e30f, -inf, inf, -1e30f)
                   .s);
    corpus.add(target, "one_bit_short",
               Bytes().worldRect(false, 20, -16, -16, 16, 16, 0).worldRect(true, 20, -16, -16, 16, 16, 0).s);
    // With a side of 16, the first rectangle starts inside and ends far outside, the second starts
    // at x = 16, just past the last pixel 15, and the third lies wholly inside.
    corpus.add(target, "clipped_pixels",
               Bytes()
                   .pixelRect(false, 16, 14, 13, 1000, most)
                   .pixelRect(true, 16, 16, 0, most, most)
                   .pixelRect(false, 16, 1, 2, 4, 3)
                   .s);
    // Both raw sizes are nonzero, so the operation bytes are 4 and 5.
    corpus.add(target, "raw_sizes",
               Bytes().pixelRect(false, 8, 0, 0, most, most, 1, 70000).pixelRect(true, 30, 0, 0, 9, 9, 2, 7).s);
}
} // namespace fuzzseeds
