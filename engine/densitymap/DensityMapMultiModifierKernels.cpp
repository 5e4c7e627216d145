// The batch kernels of the multi-modifier, over the single kernels' texel writers.
#include "engine/densitymap/DensityMapMultiModifierKernels.h"

#include "base/log/LogManager.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/ChunkedBitSquareChunk.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/densitymap/DensityMapChunkRuns.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace
{
// 2^n - 1 with n taken modulo 32: a shift by 32 is undefined.
inline uint32_t lowMask(uint32_t n)
{
    return n >= 32 ? 0xffffffffu : (1u << n) - 1;
}

// Type indices count from 1, so type 1 gives bit 0 and type 32 gives bit 31. Taken modulo 32, type
// 33 shares bit 0 with type 1, and type 0 lands on bit 31.
inline uint32_t typeBit(uint32_t typeIndex)
{
    return 1u << ((typeIndex - 1) & 31);
}

// Without a popcount instruction in the baseline target, in a few operations.
inline uint32_t bitCount(uint32_t v)
{
    // Bits are counted in pairs, then in nibbles, then in bytes, and the multiplication adds the
    // four byte counts into the top byte. For 0xFF the steps give 0xAA, 0x44 and 0x08, and the
    // product's top byte is 8.
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

// Both bounds are inclusive. mustHave asks for at least one of its bits, not all of them, and 0
// switches that test off: with mustHave 6 the value 2 passes and 1 fails. A single bit of mustNot
// is enough to reject.
inline bool valuePasses(uint32_t value, int32_t minValue, int32_t maxValue, uint32_t mustHave, uint32_t mustNot)
{
    // Widened to 64 bits so that a value with its top bit set still compares as positive against
    // the signed bounds.
    const int64_t v = int64_t(value);
    return v >= minValue && v <= maxValue && (mustHave == 0 || (value & mustHave) != 0) && (value & mustNot) == 0;
}

// One filter against a whole texel value w of its map (type-index mask m).
inline bool filterPasses(const DensityMapFilter& f, uint32_t w, uint32_t m)
{
    // The type test reads the low type-index bits of the same texel. A mode that is neither Always
    // nor Equal is handled as "not equal".
    if (f.typeCompareMode != DensityMapFilter::TypeCompareAlways) {
        const uint32_t type = w & m;
        if (f.typeCompareMode == DensityMapFilter::TypeCompareEqual ? type != f.typeIndex : type == f.typeIndex)
            return false;
    }
    // A channel count of 0 gives a mask of 0, so the value tested is 0 whatever the texel holds.
    const uint32_t value = (w >> (f.firstChannel & 31)) & lowMask(f.numChannels);
    return valuePasses(value, f.minValue, f.maxValue, f.mustHaveBits, f.mustNotHaveBits);
}

// Reader with the same shape as BitVectorTexels. The map argument is ignored, but it lets template
// code construct either reader in the same way.
struct ChunkedTexels
{
    const ChunkedBitSquare* store;
    ChunkedTexels(const ChunkedBitSquare* s, const DensityMap*) : store(s) {}
    uint32_t read(uint32_t x, uint32_t y) const { return store->readTexel(x, y); }
};

// A bit-vector texel: channel-count bits from bit (x + y * width) * channels, across pages.
struct BitVectorTexels
{
    // Borrowed from the bit vector, not owned: the page table must outlive this reader.
    uint8_t* const* pages;
    uint32_t width;
    uint32_t bitsPerPixel;
    uint32_t mask;
    BitVectorTexels(const BitVector* bits, const DensityMap* map)
        : pages(bits->getPages()), width(map->getWidth()), bitsPerPixel(map->getNumChannels()),
          mask(lowMask(map->getNumChannels()) & 0xffff)
    {
    }
    uint32_t read(uint32_t x, uint32_t y) const
    {
        // The bit address is computed in 32 bits, so the map's total bit count has to fit there.
        // With 5 channels, width 1024 and texel (3, 2) it is 5 * 2051 = 10255, which is byte 1281,
        // bit 7.
        const uint32_t address = bitsPerPixel * (y * width + x);
        const uint32_t byte = address >> 3;
        const uint32_t inPage = byte & BitVector::PageByteMask;
        uint32_t word = 0;
        // The four-byte load must end inside the page. Four bytes suffice for a field: it starts
        // at bit 7 at the latest and has at most 16 bits, 23 in all. The load puts the first byte
        // lowest, which relies on a little-endian target and matches the byte loop below.
        if (inPage < BitVector::PageSize - 3) [[likely]] {
            std::memcpy(&word, pages[byte >> 16] + inPage, sizeof(word));
        } else {
            // Only the bytes the field covers: the next page may not exist.
            const uint32_t needed = ((address & 7) + bitsPerPixel + 7) >> 3;
            for (uint32_t k = 0; k < needed; ++k) {
                // The page is looked up again for each byte, so a field may start in one page and
                // end in the next. A 10-bit field starting at bit 6 needs (6 + 10 + 7) >> 3 = 2
                // bytes.
                const uint32_t b = byte + k;
                word |= uint32_t(pages[b >> 16][b & BitVector::PageByteMask]) << (8 * k);
            }
        }
        return (word >> (address & 7)) & mask;
    }
};

template <class Storage>
using TexelsOf = std::conditional_t<std::is_same_v<Storage, BitVector>, BitVectorTexels, ChunkedTexels>;

// Base-2 logarithm of a power of two: 8 gives 3 and 1 gives 0. Zero and ratios that are no power
// of two give 0 as well, which leaves coordinates unshifted.
uint32_t shiftOfRatio(uint32_t ratio)
{
    if (ratio == 0 || (ratio & (ratio - 1)) != 0)
        return 0;
    uint32_t s = 0;
    while ((1u << s) < ratio)
        ++s;
    return s;
}

// One mask map laid over the target.
template <class Storage> struct MaskTexels
{
    // Lets the kernels drop mask code at compile time, with NoMask as the counterpart that has it
    // false.
    static constexpr bool Present = true;
    const DensityMap* map;
    TexelsOf<Storage> texels;
    uint32_t typeIndexMask;
    // The shifts serve both directions: scaled up, a target coordinate is shifted right to its
    // mask texel; scaled down, it is shifted left to the first mask texel of its block.
    uint32_t shiftX = 0;
    uint32_t shiftY = 0;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t lastX;
    uint32_t lastY;
    // Scale-up: the texel under the target texel, read once per target texel.
    uint32_t current = 0;

    MaskTexels(const DensityMap* m, const Storage* storage, uint32_t tw, uint32_t th, bool up)
        : map(m), texels(storage, m), typeIndexMask(lowMask(m->getNumTypeIndexChannels())), lastX(m->getWidth() - 1),
          lastY(m->getHeight() - 1)
    {
        // The caller has settled the direction for both axes, so the larger size is the dividend
        // and each ratio is at least 1. Neither the mask size nor the target size may be 0.
        const uint32_t mw = m->getWidth();
        const uint32_t mh = m->getHeight();
        if (up) {
            // For a target 2048 wide over a mask 512 wide the ratio is 4 and the shift 2, so
            // target column 1027 reads mask column 256.
            shiftX = shiftOfRatio(tw / mw);
            shiftY = shiftOfRatio(th / mh);
        } else {
            // For a mask 4096 wide over a target 1024 wide the block is 4 wide and the shift 2, so
            // target column 3 covers mask columns 12 to 15.
            blockWidth = mw / tw;
            blockHeight = mh / th;
            shiftX = shiftOfRatio(blockWidth);
            shiftY = shiftOfRatio(blockHeight);
        }
    }
    // Positions past the mask (a ratio that is no power of two) stay on its edge.
    void readScaledUp(uint32_t x, uint32_t y)
    {
        current = texels.read(std::min(x >> shiftX, lastX), std::min(y >> shiftY, lastY));
    }
    bool blockPasses(const DensityMapFilter& f, uint32_t x, uint32_t y) const
    {
        const uint32_t x0 = x << shiftX;
        const uint32_t y0 = y << shiftY;
        // One passing texel is enough for the whole block, and the search stops there. A "not
        // equal" type filter therefore passes as soon as one texel of the block has another type.
        for (uint32_t k = 0; k < blockHeight; ++k)
            for (uint32_t l = 0; l < blockWidth; ++l)
                if (filterPasses(f, texels.read(x0 + l, y0 + k), typeIndexMask))
                    return true;
        return false;
    }
};

struct NoMask
{
    static constexpr bool Present = false;
    const DensityMap* map = nullptr;
    uint32_t typeIndexMask = 0;
    uint32_t current = 0;
    void readScaledUp(uint32_t, uint32_t) {}
    bool blockPasses(const DensityMapFilter&, uint32_t, uint32_t) const { return false; }
};

template <class Storage> using MaskOf = std::conditional_t<std::is_same_v<Storage, std::nullptr_t>, NoMask, MaskTexels<Storage>>;

// A filter of a copy in the scale-up (or no-mask) instances: the target texel, else the
// texel under it of the mask the filter reads.
template <class M1, class M2>
inline bool filterPassesScaledUp(const DensityMapFilter& f, const DensityMap* map, uint32_t v, uint32_t typeMask,
                                 const M1& m1, const M2& m2)
{
    // Filters are matched to masks by map pointer. With a single mask, a filter that does not read
    // the target reads that mask without a further comparison. The current values must already
    // have been loaded for this target texel.
    if constexpr (M1::Present) {
        if (f.densityMap != map) {
            if (f.densityMap == m1.map || !M2::Present)
                return filterPasses(f, m1.current, m1.typeIndexMask);
            return filterPasses(f, m2.current, m2.typeIndexMask);
        }
    }
    return filterPasses(f, v, typeMask);
}

// Steps 1 to 6 of a copy on a texel: the counters and the new channel value, or false when
// the copy's own value test fails.
inline bool newValueOf(DensityMapMultiOperation& op, const DensityMapPixelRef& texel, uint32_t& w)
{
    // The value and type are stored in the filter state before the test, so they describe this
    // texel even when the copy rejects it.
    DensityMapFilterState& f = op.filter;
    f.currentValue = (texel.value >> (f.firstChannel & 31)) & f.channelMask;
    f.currentType = texel.value & f.typeIndexMask;
    op.numPixels += 1;
    if (!valuePasses(f.currentValue, f.minValue, f.maxValue, f.mustHaveBits, f.mustNotHaveBits))
        return false;
    // The shifted value is added in 64 bits and negative results count as 0. With a shift of -3, a
    // value of 5 adds 2 to the sum and a value of 2 adds nothing, though both count as passed.
    const int64_t shifted = int64_t(f.currentValue) + op.returnValueShift;
    op.sum += shifted > 0 ? uint32_t(shifted) : 0;
    op.numPassedPixels += 1;
    // A delta of 0 means "set to op.value"; any other delta adds to the current value and
    // saturates at the channel limits. In 4 channels 14 + 3 gives 15, and 1 - 3 gives 0.
    if (op.delta == 0) {
        w = op.value;
    } else {
        const int64_t sum = int64_t(f.currentValue) + op.delta;
        w = sum < 0 ? 0 : sum > int64_t(f.channelMask) ? f.channelMask : uint32_t(sum);
    }
    // The difference is taken in unsigned arithmetic, where wrapping is defined. Going from 5 to 2
    // adds 2^32 - 3, which reads back as -3 in the signed counter.
    op.netChange = int32_t(uint32_t(op.netChange) + (w - f.currentValue));
    return true;
}

// A copy on a chunked texel: its counters and flags, and the texel's new full value in held,
// which the kernel writes once after the texel's last copy. A type write rebuilds the texel
// from the value read (putting back what earlier copies changed outside its channels); a
// value write replaces only its own channels of held.
inline void applyToHeld(DensityMapMultiOperation& op, const DensityMapPixelRef& texel, uint32_t& held)
{
    uint32_t w = 0;
    if (!newValueOf(op, texel, w))
        return;
    DensityMapFilterState& f = op.filter;
    const uint32_t shift = f.firstChannel & 31;
    if (op.newTypeIndex != -1) {
        const uint32_t type = uint32_t(op.newTypeIndex);
        // The new value is shifted in without masking, so op.value must fit the copy's channels or
        // it would reach into neighbouring bits.
        const uint32_t n = type | (texel.value & f.preservedBitsMask) | (w << shift);
        // Compared with the value read, not with held: a typed write that would restore the texel
        // as read leaves held as earlier copies made it and raises no flag.
        if (n == texel.value)
            return;
        held = n;
        f.changed = 1;
        f.typeChanged = 1;
        // Both the type written and the type replaced are reported, as both have changed here.
        // Going from type 3 to type 5 sets bits 2 and 4, 0x14.
        f.changedTypesMask |= typeBit(type) | typeBit(f.currentType);
    } else if (w != f.currentValue) {
        held = (held & ~(f.channelMask << shift)) | (w << shift);
        f.changed = 1;
        f.changedTypesMask |= typeBit(f.currentType);
    }
}

// The masks of a copy for one texel: the target texel v, else the mask texels under it
// (scale-up, in m1.current and m2.current) or the blocks over it (scale-down).
template <class M1, class M2>
inline bool masksPass(const DensityMapMultiOperation& op, const DensityMap* map, uint32_t v, uint32_t typeMask,
                      const M1& m1, const M2& m2, bool scaledUp, uint32_t x, uint32_t y)
{
    // Callers check that op.mask has a map before coming here; mask2 is optional and is skipped
    // when its map is null. In scale-up both current values must belong to the texel (x, y).
    if constexpr (M1::Present) {
        if (!scaledUp)
            return DensityMapMultiModifierKernels::testFiltersScaledDown(op, map, v & typeMask, v, m1, m2, x, y);
        return filterPassesScaledUp(op.mask, map, v, typeMask, m1, m2) &&
               (op.mask2.densityMap == nullptr || filterPassesScaledUp(op.mask2, map, v, typeMask, m1, m2));
    } else {
        return filterPasses(op.mask, v, typeMask) &&
               (op.mask2.densityMap == nullptr || filterPasses(op.mask2, v, typeMask));
    }
}

// A copy on the texels of a chunk-row run whose lane in pass is all ones (values before the
// run, held the new values so far): applyToHeld texel by texel, in lanes without a branch so
// that the loop runs in vector registers. Channel values have at most 16 bits, so 32-bit
// lanes hold every sum once the delta is clamped to 17 bits. Returns whether a texel was
// written, with the lanes written in written; typeOr and typeAnd gather the types
// (f.typeIndexMask) of the written texels.
template <bool Typed, bool Add>
inline bool applyToRunWith(DensityMapMultiOperation& op, const uint32_t* values, uint32_t* held, uint32_t count,
                           const uint32_t* pass, uint32_t* written, uint32_t& typeOr, uint32_t& typeAnd)
{
    // The operation's fields are copied into locals and the counters are added back after the
    // loop, so stores through held and written cannot force them to be reloaded for each lane.
    const DensityMapFilterState& f = op.filter;
    const uint32_t shift = f.firstChannel & 31;
    const uint32_t channelMask = f.channelMask;
    const int32_t channelMax = int32_t(channelMask & 0xffff);
    const int32_t minValue = f.minValue;
    const int32_t maxValue = f.maxValue;
    const uint32_t mustHave = f.mustHaveBits;
    const uint32_t noMustHave = mustHave == 0 ? 1 : 0;
    const uint32_t mustNot = f.mustNotHaveBits;
    // c + returnValueShift > 0 exactly when c > -returnValueShift, for c of 0 to 65535.
    const int32_t sumAbove = int32_t(std::clamp<int64_t>(-int64_t(op.returnValueShift), -1, 65536));
    // The addition wraps on purpose. For a shift of -3 sumAbove is 3: c = 5 adds 5 + 0xFFFFFFFD =
    // 2, while c = 3 is not above it and adds 0.
    const uint32_t shiftBits = uint32_t(op.returnValueShift);
    // Clamping changes no result: channel values end at 65535, so a delta beyond 131072 either way
    // already saturates at 0 or at the channel maximum.
    const int32_t delta = int32_t(std::clamp<int64_t>(op.delta, -131072, 131072));
    const uint32_t value = op.value;
    const uint32_t newType = Typed ? uint32_t(op.newTypeIndex) : 0;
    // Typed writes rebuild the texel from its value before the run; the others replace
    // their channels of held.
    const uint32_t kept = Typed ? f.preservedBitsMask : ~(channelMask << shift);
    const uint32_t typeIndexMask = f.typeIndexMask;
    uint32_t sum = 0;
    uint32_t passed = 0;
    uint32_t net = 0;
    uint32_t anyWrite = 0;
    uint32_t orTypes = 0;
    uint32_t andTypes = ~0u;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t v = values[k];
        const uint32_t c = (v >> shift) & channelMask;
        const auto ci = int32_t(c);
        // Joined with & rather than &&, so all conditions are evaluated and no branch appears in
        // the loop. The result is 0 or 1.
        const uint32_t inRange = uint32_t(ci >= minValue) & uint32_t(ci <= maxValue) &
                                 (uint32_t((c & mustHave) != 0) | noMustHave) & uint32_t((c & mustNot) == 0);
        // Subtracting from 0 turns 1 into all ones and 0 into 0. ok is thus a full lane mask that
        // can gate sums and selections with a plain AND.
        const uint32_t ok = pass[k] & (0u - inRange);
        sum += ok & (ci > sumAbove ? c + shiftBits : 0u);
        passed += ok & 1u;
        uint32_t w = value;
        if constexpr (Add) {
            const int32_t added = ci + delta;
            w = uint32_t(added < 0 ? 0 : added > channelMax ? channelMax : added);
        }
        net += ok & (w - c);
        const uint32_t h = held[k];
        const uint32_t n = Typed ? newType | (v & kept) | (w << shift) : (h & kept) | (w << shift);
        // A typed copy writes when the whole texel differs from the value before the run, an
        // untyped one when its channel value differs. These are the same conditions applyToHeld
        // uses.
        const uint32_t write = ok & (0u - uint32_t(Typed ? n != v : w != c));
        held[k] = (n & write) | (h & ~write);
        written[k] = write;
        anyWrite |= write;
        const uint32_t type = v & typeIndexMask;
        // Lanes not written add 0 to the OR and all ones to the AND, so neither affects the
        // result. The two come out equal exactly when the written texels share one type: types 3
        // and 5 give 7 and 1.
        orTypes |= type & write;
        andTypes &= type | ~write;
    }
    op.numPassedPixels += passed;
    op.sum += sum;
    op.netChange = int32_t(uint32_t(op.netChange) + net);
    typeOr = orTypes;
    typeAnd = andTypes;
    return anyWrite != 0;
}

// A copy on the texels `pass` of a chunk-row run. members are the run's texels routed to
// the copy's list, whether or not the masks let them through.
inline void applyToRun(DensityMapMultiOperation& op, const uint32_t* values, uint32_t* held, uint32_t count,
                       uint32_t members, uint32_t pass)
{
    DensityMapFilterState& f = op.filter;
    // Texels stopped by the masks are counted too, as the bit-vector loop in runKernel does for
    // its rejected texels.
    op.numPixels += bitCount(members);
    // Must come before the count of leading zeros below, which is undefined for 0. The filter
    // state then keeps the values from an earlier run.
    if (pass == 0)
        return;
    static constexpr uint32_t AllLanes[32] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
                                              ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
                                              ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    uint32_t someLanes[32];
    const uint32_t* lanes = AllLanes;
    // When all texels of the run pass, the constant lanes are used and no expansion is needed.
    // Otherwise each bit of pass becomes a lane of all ones or zeros; entries from count on stay
    // unset and are not read.
    if (pass != (count == 32 ? ~0u : DensityMapChunkRuns::lowBitsBelow32(count))) {
        for (uint32_t k = 0; k < count; ++k)
            someLanes[k] = 0u - ((pass >> k) & 1u);
        lanes = someLanes;
    }
    // Both properties hold for the whole run, so they are tested once here and select one of four
    // loops instead of being tested per texel.
    const bool typed = op.newTypeIndex != -1;
    const bool add = op.delta != 0;
    uint32_t written[32];
    uint32_t typeOr = 0;
    uint32_t typeAnd = 0;
    const bool wrote =
        typed ? (add ? applyToRunWith<true, true>(op, values, held, count, lanes, written, typeOr, typeAnd)
                     : applyToRunWith<true, false>(op, values, held, count, lanes, written, typeOr, typeAnd))
              : (add ? applyToRunWith<false, true>(op, values, held, count, lanes, written, typeOr, typeAnd)
                     : applyToRunWith<false, false>(op, values, held, count, lanes, written, typeOr, typeAnd));
    // The state holds the last texel the masks let through.
    const uint32_t last = values[31 - uint32_t(__builtin_clz(pass))];
    f.currentValue = (last >> (f.firstChannel & 31)) & f.channelMask;
    f.currentType = last & f.typeIndexMask;
    if (!wrote)
        return;
    uint32_t types = typed ? typeBit(uint32_t(op.newTypeIndex)) : 0;
    if (typeOr == typeAnd) {
        // Every written texel had the same type: the common case of a run inside a field.
        types |= typeBit(typeOr);
    } else {
        // With mixed types each written texel adds the bit of its old type. The OR and AND alone
        // cannot tell which types occurred.
        for (uint32_t k = 0; k < count; ++k)
            types |= written[k] != 0 ? typeBit(values[k] & f.typeIndexMask) : 0;
    }
    f.changed = 1;
    f.changedTypesMask |= types;
    if (typed)
        f.typeChanged = 1;
}

// A chunk row of the chunked target from x: its texels are decoded before any of them is
// written, every copy works from the value before the run, and the run is written once.
// Texels of one list are taken together, each list's copies in order.
template <class M1, class M2>
inline void runChunkRow(DensityMap* map, ChunkedBitSquare* storage, M1& m1, M2& m2, uint32_t lastList,
                        DensityMapMultiOperationList* typeLists, bool scaledUp, uint32_t x, uint32_t y,
                        uint32_t count)
{
    // The run must lie within one 32-texel chunk row, with count from 1 to 32; runKernel cuts its
    // rows that way. The local arrays and the 32-bit texel masks depend on it.
    const uint32_t typeMask = lowMask(map->getNumTypeIndexChannels());
    ChunkedBitSquareChunk** slots = storage->getChunkSlots(x, y);
    const uint32_t first = ChunkedBitSquare::texelIndex(x, y);
    uint32_t values[32];
    uint32_t held[32];
    uint32_t listOf[32];
    DensityMapChunkRuns::decodeChunkRow(storage, slots, first, count, values);
    // The type index picks the list, and types past the last list share the last one.
    for (uint32_t k = 0; k < count; ++k)
        listOf[k] = std::min(values[k] & typeMask, lastList);
    uint32_t mask1[32];
    uint32_t mask2[32];
    bool masksRead = false;
    bool any = false;
    const uint32_t all = count == 32 ? ~0u : DensityMapChunkRuns::lowBitsBelow32(count);
    uint32_t others = 0;
    // Stays 0 when all texels go to the same list, in which case the member masks need not be
    // built.
    for (uint32_t k = 0; k < count; ++k)
        others |= listOf[k] ^ listOf[0];
    uint32_t pending = all;
    // Each pass takes the list of the first texel still pending and all texels of that list. For
    // lists 2, 2, 5, 2 the members are 0b1011, then 0b0100. A texel belongs to one list, so the
    // order of the lists does not affect the result.
    while (pending != 0) {
        const uint32_t list = listOf[__builtin_ctz(pending)];
        uint32_t members = all;
        if (others != 0) {
            members = 0;
            for (uint32_t k = 0; k < count; ++k)
                members |= uint32_t(listOf[k] == list) << k;
        }
        pending &= ~members;
        DensityMapMultiOperationList& ops = typeLists[list];
        if (ops.empty())
            continue;
        // The new values start as a copy of the old ones, made once for the run at the first list
        // that has copies. Lists handled later must not reset what earlier ones wrote to held.
        if (!any) {
            std::memcpy(held, values, count * sizeof(uint32_t));
            any = true;
        }
        for (DensityMapMultiOperation& op : ops) {
            uint32_t pass = members;
            if (op.mask.densityMap != nullptr) {
                // Scaled-up mask texels are read at the first masked copy, for the whole run and
                // not just for this list's members, so that later copies and lists can reuse them.
                // Runs without a masked copy read no mask.
                if (scaledUp && M1::Present && !masksRead) {
                    for (uint32_t k = 0; k < count; ++k) {
                        m1.readScaledUp(x + k, y);
                        m2.readScaledUp(x + k, y);
                        mask1[k] = m1.current;
                        mask2[k] = m2.current;
                    }
                    masksRead = true;
                }
                for (uint32_t bits = members; bits != 0; bits &= bits - 1) {
                    const uint32_t k = uint32_t(__builtin_ctz(bits));
                    // masksPass looks at the current fields, so the stored texels for column x + k
                    // are put back first. Scaled down, the blocks are read directly and current is
                    // not used.
                    if (masksRead) {
                        m1.current = mask1[k];
                        m2.current = mask2[k];
                    }
                    if (!masksPass(op, map, values[k], typeMask, m1, m2, scaledUp, x + k, y))
                        pass &= ~(1u << k);
                }
            }
            applyToRun(op, values, held, count, members, pass);
        }
    }
    if (!any)
        return;
    // Collects the bits that changed in at least one texel. The writer receives them as diff, and
    // 0 means that there is nothing to store.
    uint32_t diff = 0;
    for (uint32_t k = 0; k < count; ++k)
        diff |= held[k] ^ values[k];
    // Every texel offered: the writer skips those whose range bits stay.
    if (diff != 0)
        DensityMapChunkRuns::writeChunkedRun(*storage, slots, first, values, held, count, all, diff);
}

template <class Target, class M1, class M2>
uint32_t runKernel(DensityMap* map, Target* storage, M1& m1, M2& m2, DensityMapParallelogramScan& scan,
                   uint32_t numTypeLists, DensityMapMultiOperationList* typeLists, bool scaledUp)
{
    const uint32_t tw = map->getWidth();
    const uint32_t th = map->getHeight();
    // dispatch has rejected a list count of 0, so this does not wrap.
    const uint32_t lastList = numTypeLists - 1;
    [[maybe_unused]] const uint32_t typeMask = lowMask(map->getNumTypeIndexChannels());
    [[maybe_unused]] const TexelsOf<Target> texels(storage, map);
    DensityMapPixelRef texel;
    texel.width = tw;
    texel.height = th;
    texel.bitsPerPixel = map->getNumChannels();
    texel.storage = storage;

    // The scan may reach past the map; rows and columns are cut to its size here. getRowRange must
    // run for each row before its column bounds are used, as it sets them in the scan.
    const uint32_t endRow = std::min(scan.endRow, th);
    for (uint32_t y = scan.firstRow; y < endRow; ++y) {
        DensityMapParallelogram::getRowRange(scan, y);
        const uint32_t endColumn = std::min(scan.rowEndColumn, tw);
        if constexpr (std::is_same_v<Target, ChunkedBitSquare>) {
            for (uint32_t x = scan.rowFirstColumn; x < endColumn;) {
                // (x | 31) + 1 is the next multiple of 32 above x: 37 gives 64, and 64 gives 96. A
                // row starting inside a chunk thus gets a short first run, and the following ones
                // are aligned.
                const uint32_t segmentEnd = std::min(endColumn, (x | 31) + 1);
                runChunkRow(map, storage, m1, m2, lastList, typeLists, scaledUp, x, y, segmentEnd - x);
                x = segmentEnd;
            }
        } else {
            // Bit-vector copies write their channels one after another; each still reads v.
            for (uint32_t x = scan.rowFirstColumn; x < endColumn; ++x) {
                const uint32_t v = texels.read(x, y);
                DensityMapMultiOperationList& list = typeLists[std::min(v & typeMask, lastList)];
                if (list.empty())
                    continue;
                texel.x = x;
                texel.y = y;
                // The value before any copy stays in texel.value for the whole list, so list
                // selection, tests and arithmetic do not see what earlier copies stored.
                texel.value = v;
                if (scaledUp) {
                    m1.readScaledUp(x, y);
                    m2.readScaledUp(x, y);
                }
                for (DensityMapMultiOperation& op : list) {
                    // A texel stopped by the masks is counted here, since applyOperation, which
                    // otherwise counts it, is not called. Either way it counts once per copy.
                    if (op.mask.densityMap != nullptr && !masksPass(op, map, v, typeMask, m1, m2, scaledUp, x, y))
                        op.numPixels += 1;
                    else
                        DensityMapMultiModifierKernels::applyOperation(op, texel, storage);
                }
            }
        }
    }
    // Notifications wait until all rows are done and go out once per copy that changed something.
    // They carry the bounds of the whole scan, not those of the texels written.
    for (uint32_t k = 0; k < numTypeLists; ++k) {
        for (const DensityMapMultiOperation& op : typeLists[k]) {
            const DensityMapFilterState& f = op.filter;
            if (f.changed != 0)
                f.densityMap->notifyChanged(scan.firstColumn, scan.firstRow, scan.endColumn, scan.endRow,
                                            f.firstChannel, f.numChannels, f.changedTypesMask, f.typeChanged, 1, 1);
        }
    }
    // 1 means that the kernel ran, even if no texel changed; the error paths return 0.
    return 1;
}

// Equal sizes satisfy both this and isDown. executeKernel tries this one first, so a mask of the
// target's size is read texel for texel with a shift of 0.
bool isUp(uint32_t tw, uint32_t th, const DensityMap* m)
{
    return tw >= m->getWidth() && th >= m->getHeight();
}

bool isDown(uint32_t tw, uint32_t th, const DensityMap* m)
{
    return m->getWidth() >= tw && m->getHeight() >= th;
}

template <class Target>
uint32_t dispatch(DensityMap* map, Target* storage, DensityMapParallelogramScan& scan, uint32_t numTypeLists,
                  DensityMapMultiOperationList* typeLists, DensityMap* maskMap, DensityMap* mask2Map)
{
    LogManager& log = LogManager::getInstance();
    // The kernels rely on these checks and do not repeat them.
    if (map == nullptr || storage == nullptr || !map->hasTexels() || numTypeLists == 0 || typeLists == nullptr) {
        log.printError("DensityMapModifier: filter has NULL density map.\n");
        return 0;
    }
    using K = DensityMapMultiModifierKernels;
    // A typed null pointer, so that the template argument is deduced as nullptr_t, which selects
    // NoMask.
    constexpr const std::nullptr_t* none = nullptr;
    // Without a first mask the second is not looked at, so a single mask has to be passed as
    // maskMap.
    if (maskMap == nullptr)
        return K::executeKernel(map, storage, nullptr, none, nullptr, none, scan, numTypeLists, typeLists);
    if (!maskMap->hasTexels() || (mask2Map != nullptr && !mask2Map->hasTexels())) {
        log.printError("DensityMapModifier: mask has NULL density map.\n");
        return 0;
    }
    // A map's storage kind shows in which pointer is set: a non-null store means chunked,
    // otherwise the bit vector is used. The branches below turn this run-time choice into one
    // kernel instance per combination.
    const ChunkedBitSquare* store1 = maskMap->getStore();
    const BitVector* bits1 = maskMap->getBitVector();
    if (mask2Map == nullptr) {
        if (store1 != nullptr)
            return K::executeKernel(map, storage, maskMap, store1, nullptr, none, scan, numTypeLists, typeLists);
        return K::executeKernel(map, storage, maskMap, bits1, nullptr, none, scan, numTypeLists, typeLists);
    }
    const ChunkedBitSquare* store2 = mask2Map->getStore();
    const BitVector* bits2 = mask2Map->getBitVector();
    if (store1 != nullptr) {
        if (store2 != nullptr)
            return K::executeKernel(map, storage, maskMap, store1, mask2Map, store2, scan, numTypeLists, typeLists);
        return K::executeKernel(map, storage, maskMap, store1, mask2Map, bits2, scan, numTypeLists, typeLists);
    }
    if (store2 != nullptr)
        return K::executeKernel(map, storage, maskMap, bits1, mask2Map, store2, scan, numTypeLists, typeLists);
    return K::executeKernel(map, storage, maskMap, bits1, mask2Map, bits2, scan, numTypeLists, typeLists);
}
} // namespace

template <class Sampler1, class Sampler2>
bool DensityMapMultiModifierKernels::testFiltersScaledDown(const DensityMapMultiOperation& op, const DensityMap* map,
                                                           uint32_t typeIndex, uint32_t value, const Sampler1& mask,
                                                           const Sampler2& mask2, uint32_t x, uint32_t y)
{
    (void)typeIndex;
    const uint32_t typeMask = lowMask(map->getNumTypeIndexChannels());
    // Each filter is tested over the block on its own. If both read the same mask, different
    // texels of the block may satisfy them.
    const auto test = [&](const DensityMapFilter& f) {
        if (f.densityMap == map)
            return filterPasses(f, value, typeMask);
        if (f.densityMap == mask.map || !Sampler2::Present)
            return mask.blockPasses(f, x, y);
        return mask2.blockPasses(f, x, y);
    };
    return test(op.mask) && (op.mask2.densityMap == nullptr || test(op.mask2));
}

template <class Target, class Mask, class Mask2>
uint32_t DensityMapMultiModifierKernels::executeKernel(DensityMap* map, Target* storage, DensityMap* maskMap,
                                                       const Mask* maskStorage, DensityMap* mask2Map,
                                                       const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                                       uint32_t numTypeLists, DensityMapMultiOperationList* typeLists)
{
    constexpr bool HasMask = !std::is_same_v<Mask, std::nullptr_t>;
    constexpr bool HasMask2 = !std::is_same_v<Mask2, std::nullptr_t>;
    const uint32_t tw = map->getWidth();
    const uint32_t th = map->getHeight();
    // Stays true without masks, which keeps the kernel on the scale-up path, where NoMask's reads
    // do nothing.
    bool up = true;
    if constexpr (HasMask2) {
        // One direction is used for both masks. Over a target of 1024 x 1024, masks of 512 and
        // 1024 scale up and 2048 and 1024 scale down, while 512 together with 2048 is refused.
        up = isUp(tw, th, maskMap) && isUp(tw, th, mask2Map);
        if (!up && !(isDown(tw, th, maskMap) && isDown(tw, th, mask2Map))) {
            LogManager::getInstance().printError(
                "DensityMapModifier: masks must either be scaled up or scaled down in both directions - mask size "
                "%ux%u, mask2 size %ux%u and density map size %ux%u are incompatible\n",
                maskMap->getWidth(), maskMap->getHeight(), mask2Map->getWidth(), mask2Map->getHeight(), tw, th);
            return 0;
        }
    } else if constexpr (HasMask) {
        up = isUp(tw, th, maskMap);
        // The axes must agree as well: a mask of 2048 x 512 over 1024 x 1024 is neither up nor
        // down and is refused before anything is written.
        if (!up && !isDown(tw, th, maskMap)) {
            LogManager::getInstance().printError(
                "DensityMapModifier: mask must either be scaled up or scaled down in both directions - mask size "
                "%ux%u and density map size %ux%u are incompatible\n",
                maskMap->getWidth(), maskMap->getHeight(), tw, th);
            return 0;
        }
    }
    // The lambda lets if constexpr choose the sampler's type, and the result is built in place.
    auto m1 = [&] {
        if constexpr (HasMask)
            return MaskTexels<Mask>(maskMap, maskStorage, tw, th, up);
        else
            return NoMask{};
    }();
    auto m2 = [&] {
        if constexpr (HasMask2)
            return MaskTexels<Mask2>(mask2Map, mask2Storage, tw, th, up);
        else
            return NoMask{};
    }();
    return runKernel(map, storage, m1, m2, scan, numTypeLists, typeLists, up);
}

void DensityMapMultiModifierKernels::applyOperation(DensityMapMultiOperation& op, DensityMapPixelRef& texel,
                                                    ChunkedBitSquare* storage, uint32_t& heldValue)
{
    // Single-texel form for chunked storage. heldValue carries the result from copy to copy, so
    // the caller starts it at the texel's stored value and passes the same variable on. Storage is
    // touched only if this copy altered it.
    const uint32_t before = heldValue;
    applyToHeld(op, texel, heldValue);
    if (heldValue != before)
        storage->writeTexelRanges(storage->getChunkSlots(texel.x, texel.y),
                                  ChunkedBitSquare::texelIndex(texel.x, texel.y), before, heldValue);
}

void DensityMapMultiModifierKernels::applyOperation(DensityMapMultiOperation& op, DensityMapPixelRef& texel,
                                                    BitVector*)
{
    uint32_t w = 0;
    // The counters and the filter state are updated before the write, and a failed value test
    // leaves the storage alone.
    if (!newValueOf(op, texel, w))
        return;
    DensityMapFilterState& f = op.filter;
    if (op.newTypeIndex != -1)
        DensityMapModifier::writeTypedPixelBitVector(f, texel, w, uint32_t(op.newTypeIndex));
    else
        DensityMapModifier::writePixelValueBitVector(f, texel, w);
}

uint32_t DensityMapMultiModifierKernels::executeDispatch(DensityMap* map, ChunkedBitSquare* storage,
                                                         DensityMapParallelogramScan& scan, uint32_t numTypeLists,
                                                         DensityMapMultiOperationList* typeLists, DensityMap* maskMap,
                                                         DensityMap* mask2Map)
{
    // The storage pointer's type picks the overload and with it the kernel's target type; both
    // overloads share the same checks and mask selection.
    return dispatch(map, storage, scan, numTypeLists, typeLists, maskMap, mask2Map);
}

uint32_t DensityMapMultiModifierKernels::executeDispatch(DensityMap* map, BitVector* storage,
                                                         DensityMapParallelogramScan& scan, uint32_t numTypeLists,
                                                         DensityMapMultiOperationList* typeLists, DensityMap* maskMap,
                                                         DensityMap* mask2Map)
{
    return dispatch(map, storage, scan, numTypeLists, typeLists, maskMap, mask2Map);
}
