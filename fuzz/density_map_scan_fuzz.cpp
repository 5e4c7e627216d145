// Density-map operations over parallelograms of any floats (NaN, infinities, huge values),
// any rounding mode, filters with any channel ranges, modes and bounds, and up to two masks
// of any size, over small maps of both storages. Every run is checked against the flat
// model of the tests: results, texels and the change notification must agree.
#include "fuzz/FuzzValueReader.h"
#include "tests/engine/densitymap/DensityMapOracle.h"

#include <cstdint>
#include <cstdlib>

using namespace densitytest;

namespace
{
// Turns a few bytes into a layout small enough to scan in full on every run. The type-index
// channels number from 0 up to all the channels.
Layout layoutOf(fuzz::Reader& in)
{
    Layout l;
    const uint8_t kind = in.byte();
    l.chunked = (kind & 1) != 0;
    l.numChannels = 1 + in.byte() % 16;
    l.numTypeIndexChannels = in.byte() % (l.numChannels + 1);
    if (l.chunked) {
        // The sides are equal and a power of two: 32, 64 or 128. A kind of 5 is chunked and gives
        // (5 >> 1) % 3 = 2, so 128.
        l.width = l.height = 32u << ((kind >> 1) % 3);
        l.numRanges = 1 + in.byte() % 3;
        for (uint32_t k = 0; k + 1 < l.numRanges; ++k)
            l.firstChannels[k] = 1 + in.byte() % 15;
        // The first channels are drawn without regard to order or to the channel count, so a
        // refused split falls back to a single range instead of wasting the input.
        if (!ChunkedBitSquare::isValidLayout(l.numChannels, l.numRanges, l.firstChannels))
            l.numRanges = 1;
    } else {
        l.width = 1 + in.byte() % 96;
        l.height = 1 + in.byte() % 96;
    }
    return l;
}

void fill(fuzz::Reader& in, DensityMap& map)
{
    const uint32_t seed = in.word();
    // A xorshift generator stays at zero once its state is zero, so the lowest bit is forced on.
    uint32_t state = seed | 1;
    // The shift is defined because layoutOf gives at most 16 channels.
    const uint32_t mask = (1u << map.getNumChannels()) - 1;
    const uint32_t spread = 1 + in.byte() % 8;
    for (uint32_t y = 0; y < map.getHeight(); ++y)
        for (uint32_t x = 0; x < map.getWidth(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // At most 8 different values occur, so filters match often. With seed >> 8 equal to 5,
            // a spread of 3 and 3 channels, the products 0, 5 and 10 are stored as 0, 5 and 2. A
            // spread of 1 leaves the map all zero.
            writeTexel(map, x, y, (state % spread) * (seed >> 8) & mask);
        }
}

DensityMapFilter filterOf(fuzz::Reader& in, DensityMap* map)
{
    DensityMapFilter f;
    f.densityMap = map;
    f.typeCompareMode = in.byte() % 4;
    f.typeIndex = in.byte() % 8;
    // Both numbers run to 23, so a range may start or end past the map's channels or be empty.
    f.firstChannel = in.byte() % 24;
    f.numChannels = in.byte() % 24;
    // Each low bit swaps a plain setting for a full random word. Without them the minimum is -1 to
    // 2, the maximum is open and no bits are demanded, so that many texels pass. The minimum may
    // exceed the maximum.
    const uint8_t bounds = in.byte();
    f.minValue = (bounds & 1) ? int32_t(in.word()) : int32_t(in.byte() % 4) - 1;
    f.maxValue = (bounds & 2) ? int32_t(in.word()) : 0x7fffffff;
    f.mustHaveBits = (bounds & 4) ? in.word() : 0;
    f.mustNotHaveBits = (bounds & 8) ? in.word() : 0;
    return f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Reader in(data, size);
    const Layout tl = layoutOf(in);
    auto target = makeMap(tl);
    if (target == nullptr)
        return 0;
    fill(in, *target);
    float p[6];
    for (float& v : p)
        v = in.number();
    const uint32_t mode = in.word();
    // The main filter reads the very map the operation writes, while the masks below have maps of
    // their own, whose sizes need not match.
    DensityMapFilter main = filterOf(in, target.get());
    const uint32_t numMasks = in.byte() % 3;
    std::unique_ptr<DensityMap> masks[2];
    DensityMapFilter maskFilters[2];
    FlatMap flatMasks[2];
    for (uint32_t k = 0; k < numMasks; ++k) {
        masks[k] = makeMap(layoutOf(in));
        if (masks[k] == nullptr)
            return 0;
        fill(in, *masks[k]);
        maskFilters[k] = filterOf(in, masks[k].get());
        flatMasks[k] = flatOf(*masks[k]);
    }
    const Op op = Op(in.byte() % 4);
    const uint32_t value = in.word();
    const auto delta = int32_t(in.word());
    // Half of the inputs get -1, which a random word would almost never hit.
    const int32_t newType = (in.byte() & 1) ? -1 : int32_t(in.word());
    const auto shift = int32_t(in.word());

    RecordingListener listener;
    // Added after fill, so that only the operation's own changes can be recorded.
    target->addDirtyListener(&listener, 1, 0, 16);
    DensityMapParallelogramScan scan;
    DensityMapParallelogram::initScan(scan, target->getWidth(), target->getHeight(), mode, p[0], p[1], p[2], p[3],
                                      p[4], p[5]);
    // The copy must be taken before the real run alters the target. The model works on it and gets
    // the same scan, so both visit the same area.
    FlatMap expected = flatOf(*target);
    const Result want = model(op, expected, scan, main, numMasks > 0 ? &flatMasks[0] : nullptr, maskFilters[0],
                              numMasks > 1 ? &flatMasks[1] : nullptr, maskFilters[1], value, delta, newType, shift);
    const DensityMapFilter* mask = numMasks > 0 ? &maskFilters[0] : nullptr;
    const DensityMapFilter* mask2 = numMasks > 1 ? &maskFilters[1] : nullptr;
    // Only Add reports a net change, and SetType returns no sum. Those members keep their starting
    // values and must equal what the model leaves in them.
    Result got;
    switch (op) {
    case Op::Get:
        got.sum = DensityMapModifier::executeGet(scan, &main, mask, mask2, shift, &got.numPixels, &got.numPassedPixels);
        break;
    case Op::Set:
        got.sum = DensityMapModifier::executeSet(scan, &main, mask, mask2, value, newType, shift, &got.numPixels,
                                                 &got.numPassedPixels);
        break;
    case Op::Add:
        got.sum = DensityMapModifier::executeAdd(scan, &main, mask, mask2, delta, newType, shift, &got.numPixels,
                                                 &got.numPassedPixels, &got.netChange);
        break;
    case Op::SetType:
        DensityMapModifier::executeSetType(scan, &main, mask, mask2, newType, &got.numPixels, &got.numPassedPixels);
        break;
    }
    // A change must give exactly one notification, covering the whole area of the scan and
    // carrying the model's mask of changed types; without a change there must be none. seen[0] is
    // read only once notified is known to be true.
    const bool notified = !listener.seen.empty();
    if (got.sum != want.sum || got.numPixels != want.numPixels || got.numPassedPixels != want.numPassedPixels ||
        got.netChange != want.netChange || flat(*target) != expected.texels || notified != want.changed ||
        listener.seen.size() > 1 ||
        (notified && !(listener.seen[0] == Notification{scan.firstColumn, scan.firstRow, scan.endColumn, scan.endRow,
                                                        want.changedTypesMask})))
        std::abort();
    // The listener is declared after the target and so destroyed before it; the map must not keep
    // its address.
    target->removeDirtyListener(&listener);
    return 0;
}
