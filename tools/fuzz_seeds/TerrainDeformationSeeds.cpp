/*
 * Encodes sequences of terrain editing operations as byte strings and adds them to the corpus as
 * seeds for the deformation target. An operation starts with its number, followed by its own
 * fields in a fixed order. The builder methods append and return the builder, so the order of a
 * chain is the order of the operations: shapes, limits and modes are written ahead of the apply
 * meant to use them.
 */
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace fuzzseeds
{
namespace
{
// Builds an input of the terrain deformation target operation by operation. The terrain
// has 17 samples 2 units apart, ground near 3 and a dynamic box over sample (14, 14).
struct Bytes : FieldBytes<Bytes>
{
    Bytes& brush(uint32_t layer, uint32_t count = 1, float noise = 1.0f)
    {
        // Choice 0 (mod 3) is no brush; otherwise the count is 1 + choice mod 4.
        const uint32_t choices[] = {4, 1, 2, 7};
        // The table inverts the rule above for counts 1 to 4: count 4 needs a choice that is 3 mod
        // 4, but 3 itself is 0 mod 3 and would mean no brush, so 7 is used (7 mod 3 = 1, 1 + 7 mod
        // 4 = 4). Count 1 uses 4 instead of 0 for the same reason.
        byte(choices[(count - 1) % 4]);
        // Four layer bytes are written whatever the count, so the noise value keeps its place.
        // Layer 3 gives 3, 4, 5, 6.
        for (uint32_t i = 0; i < 4; ++i)
            byte(layer + i);
        return number(noise);
    }
    Bytes& noBrush() { return byte(0); }
    Bytes& area(float x, float y, float z, float wx, float wy, float wz, float hx, float hy, float hz,
                bool blocked = false, bool world = false)
    {
        // Operation 0 takes the shape in local coordinates and 1 in world coordinates. The nine
        // numbers are a corner followed by two side vectors.
        return byte(world ? 1 : 0).brush(3).byte(blocked ? 1 : 0).vectors(x, y, z, wx, wy, wz, hx, hy, hz);
    }
    Bytes& vectors(float x, float y, float z, float wx, float wy, float wz, float hx, float hy, float hz)
    {
        return number(x).number(y).number(z).number(wx).number(wy).number(wz).number(hx).number(hy).number(hz);
    }
    Bytes& circle(float x, float z, float radius, bool world = false)
    {
        return byte(2).brush(5).byte(world ? 1 : 0).number(x).number(z).number(radius);
    }
    Bytes& constraints(float distance, float slope, float bend)
    {
        return byte(3).number(distance).number(slope).number(bend);
    }
    Bytes& mode(uint32_t mode, float amount = 1.0f) { return byte(4).byte(mode).number(amount); }
    // The channel word is written even when no map is wanted, so the operation has one length.
    Bytes& blockedMap(uint32_t channel, bool none = false) { return byte(6).byte(none ? 1 : 0).word(channel); }
    Bytes& writeBlocked(uint32_t value) { return byte(7).word(value); }
    Bytes& clear() { return byte(8); }
    Bytes& outsideBrush(uint32_t layer) { return byte(9).brush(layer); }
    Bytes& cancel() { return byte(10); }
    Bytes& apply(bool testOnly = false, uint32_t framesBeforeCancel = 255)
    {
        return byte(11).byte(testOnly ? 1 : 0).byte(framesBeforeCancel);
    }
};
} // namespace

void writeTerrainDeformationSeeds(Corpus& corpus)
{
    const std::string target = "terrain_deformation_fuzz";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 0.5235988 radians is 30 degrees, so c is about 0.866 and s is 0.5.
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    corpus.add(target, "no_areas", Bytes().apply().cancel().s);
    corpus.add(target, "flatten", Bytes().area(5, 4, 5, 4, 0, 0, 0, 0, 4).apply().s);
    corpus.add(target, "test_only", Bytes().area(5, 4, 5, 4, 0, 0, 0, 0, 4).apply(true).apply().s);
    corpus.add(target, "cancel_busy", Bytes().area(5, 5, 5, 4, 0, 0, 0, 0, 4).apply(false, 0).s);
    // The sides come to about (3.46, 1, 2) and (-1.5, 0, 2.6): seen from above they are
    // perpendicular, 4 and 3 long, and the first also climbs by 1.
    corpus.add(target, "turned_parallelogram",
               Bytes().constraints(4, 2, 1.5f).area(7, 4, 4, 4 * c, 1, 4 * s, -3 * s, 0, 3 * c).apply().s);
    corpus.add(target, "circle_paints", Bytes().circle(8, 8, 2).outsideBrush(6).apply().s);
    corpus.add(target, "world_shapes",
               Bytes().area(-6, 4, -6, 5, 0, 0, 0, 0, 5, false, true).circle(4, 4, 3, true).apply().s);
    corpus.add(target, "blocked_cell",
               Bytes().blockedMap(0).area(4, 5, 4, 5, 0, 0, 0, 0, 5, true).writeBlocked(1).apply().s);
    corpus.add(target, "blocked_channel_past_the_map",
               Bytes().blockedMap(7).area(4, 5, 4, 5, 0, 0, 0, 0, 5, true).writeBlocked(3).apply().s);
    // The map is set once and cleared twice, so the area asks for blocking when there is no map
    // left.
    corpus.add(target, "blocked_map_cleared",
               Bytes().blockedMap(0).blockedMap(0, true).blockedMap(0, true).area(4, 5, 4, 5, 0, 0, 0, 0, 5, true).apply().s);
    corpus.add(target, "smoothing", Bytes().mode(1, 1.0f).circle(8, 8, 3).blockedMap(1).apply().mode(1, 0).apply().s);
    corpus.add(target, "dynamic_object", Bytes().area(12, 5, 12, 3, 0, 0, 0, 0, 3).apply().s);
    // Height 23 is 20 above the ground near 3, and the last limit, 0.39269909, is pi / 8, or 22.5
    // degrees.
    corpus.add(target, "raised_20", Bytes().constraints(3, 1, 0.39269909f).area(6, 23, 6, 3, 0, 0, 0, 0, 3).apply().s);
    // The area is spelled out by hand because area() fixes its brush at one layer starting from 3,
    // while this one needs three layers from 1 and a noise of 0.37. The first byte(0) is the
    // operation number and the second the blocked flag.
    corpus.add(target, "painting_combined",
               Bytes().mode(2).byte(0).brush(1, 3, 0.37f).byte(0).vectors(2, 0, 2, 12, 0, 0, 0, 0, 12).apply().apply().s);
    // The clear calls separate three groups of shapes, so NaN, infinite or huge values in one
    // group are not mixed with those of the next.
    corpus.add(target, "odd_floats",
               Bytes()
                   .area(nan, 1, 5, 4, 0, 0, 0, 0, 4)
                   .apply()
                   .clear()
                   .area(1e30f, 1, -1e30f, inf, 0, 0, 0, 0, 4)
                   .circle(-inf, nan, 1e30f)
                   .constraints(nan, -inf, 1e30f)
                   .apply()
                   .clear()
                   .area(-500, 1, -500, 4, 0, 0, 0, 0, 4)
                   .mode(1, nan)
                   .apply()
                   .s);
}
} // namespace fuzzseeds
