/*
 * Builds inputs for the density_map_scan_fuzz target: a map, a parallelogram of six floats, a
 * mode, a filter, up to two masks with filters of their own, and the operation with its arguments.
 * example() fixes that field order, and the writer varies the shape, storage, mode and mask count.
 */
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzseeds
{
namespace
{
// Builds an input of the scan target field by field.
struct Bytes : FieldBytes<Bytes>
{
};

// A map: chunked (side 32 << sizeIndex) or a bit vector of w x h, then its fill.
void map(Bytes& b, bool chunked, uint32_t sizeIndex, uint32_t channels, uint32_t types, uint32_t w = 0,
         uint32_t h = 0)
{
    // Bit 0 tells which size fields follow: one byte for a chunked map, two for a bit vector.
    // Sizes and channel counts are stored less one, so 32 becomes 31 and a byte can express 1 to
    // 256. A chunked map ignores w and h.
    b.byte((chunked ? 1 : 0) | (sizeIndex << 1)).byte(channels - 1).byte(types);
    if (chunked)
        b.byte(0);
    else
        b.byte(w - 1).byte(h - 1);
    b.word(0x12345679).byte(4);
}

void filter(Bytes& b, uint32_t mode, uint32_t type, uint32_t first, uint32_t num)
{
    b.byte(mode).byte(type).byte(first).byte(num).byte(0).byte(1);
}

// Taking the array by reference fixes its length at six, so the loop writes exactly the floats the
// layout has room for.
std::string example(uint32_t side, bool chunked, const float (&p)[6], uint32_t mode, uint32_t op, uint32_t masks)
{
    Bytes b;
    // side / 64 turns 32, 64 and 128 into size indices 0, 1 and 2; it does not hold for larger
    // sides.
    map(b, chunked, side / 64, 8, 2, side, side);
    for (float v : p)
        b.number(v);
    b.word(mode);
    filter(b, 2, 0, 2, 4);
    b.byte(masks);
    for (uint32_t k = 0; k < masks; ++k) {
        // The first mask is chunked and a second one is a bit vector, so two masks cover both
        // kinds.
        map(b, k == 0, 0, 4, 1, 16, 16);
        filter(b, 0, 1, 1, 3);
    }
    b.byte(op).word(9).word(uint32_t(-2)).byte(1).word(uint32_t(-1));
    return b.s;
}
} // namespace

void writeDensityMapScanSeeds(Corpus& corpus)
{
    const std::string target = "density_map_scan_fuzz";
    const float square[6] = {2, 3, 2, 0, 0, 2};
    // The square with its last two pairs exchanged.
    const float swapped[6] = {2, 3, 0, 2, 2, 0};
    const float rotated[6] = {8, 2, 4, 4, -4, 4};
    const float partly[6] = {-2, -2, 4, 0, 0, 4};
    const float outside[6] = {20, 20, 4, 0, 0, 4};
    const float whole[6] = {0, 0, 32, 0, 0, 32};
    for (uint32_t mode = 0; mode < 4; ++mode) {
        corpus.add(target, "square_mode" + std::to_string(mode), example(32, true, square, mode, mode, 0));
        corpus.add(target, "swapped_mode" + std::to_string(mode), example(32, false, swapped, mode, 1, 1));
    }
    corpus.add(target, "rotated", example(32, true, rotated, 0, 2, 2));
    corpus.add(target, "partly_outside", example(32, false, partly, 0, 0, 1));
    corpus.add(target, "outside", example(32, true, outside, 0, 1, 0));
    corpus.add(target, "whole_vertex", example(32, true, whole, 3, 3, 2));
}
} // namespace fuzzseeds
