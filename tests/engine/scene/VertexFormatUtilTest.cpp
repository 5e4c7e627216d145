/*
 * Checks the packing of a TriangleSet's float streams into one interleaved vertex buffer, and the
 * layout that goes with it. Fixed tables pin single values, strides and offsets; a Python script
 * and referencePack then serve as two separate packers whose bytes must equal those of
 * createBuffersFromTriangleSet. Other tests fill sets from a seeded generator, plainly or through
 * EdgeValues, and hand them to expectEveryLevelMatches, which runs the default packing and each
 * supported level against referencePack. Values, counts and offsets share a test's generator, so
 * one draw added or removed changes what follows it.
 */
#include "engine/geometry/TriangleSet.h"
#include "engine/scene/VertexFormatUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// One vertex of every stream the mask names, filled by the case.
struct OneVertex
{
    // The case table fills these fields by position in braces, so their order is part of each row;
    // fields a row leaves out become zero.
    uint32_t format;
    bool force;
    Vector3 normal;
    // Indexed by texture set, then by u and v; pack() hands over just the sets whose bit is in
    // format.
    float uv[4][2];
    float color[4];
    float weights[4];
    uint8_t indices[4];
    float generic;
};

std::vector<uint8_t> pack(const OneVertex& v)
{
    TriangleSet set;
    set.allocateVertices(1, v.format);
    set.setPosition(Vector3(1.0f, 2.0f, 3.0f), 0);
    if ((v.format & TriangleSet::FormatNormals) != 0)
        set.setNormal(v.normal, 0);
    for (uint32_t k = 0; k < 4; ++k)
        if ((v.format & TriangleSet::getTexCoordFormat(k)) != 0)
            set.setTexCoord(k, v.uv[k], 0);
    if ((v.format & TriangleSet::FormatColors) != 0)
        set.setColor(v.color, 0);
    if ((v.format & TriangleSet::FormatBlendWeights) != 0) {
        set.setBlendWeights(v.weights, 0);
        set.setBlendIndices(v.indices, 0);
    }
    if ((v.format & TriangleSet::FormatGeneric) != 0)
        set.setGeneric(v.generic, 0);
    // Filling with 0xCD rather than zero makes a skipped byte visible: the forced placeholder of a
    // missing texture set must be written as zeros, not merely left alone.
    std::vector<uint8_t> out(VertexFormatUtil::getPackedVertexSize(v.format, v.force), 0xCD);
    VertexFormatUtil::createBuffersFromTriangleSet(set, v.force, out.data());
    return out;
}

std::vector<int16_t> shortsAt(const std::vector<uint8_t>& bytes, size_t offset, size_t count)
{
    // memcpy takes the values in the host's byte order and needs no aligned offset. The caller
    // must keep offset + count * 2 within bytes.
    std::vector<int16_t> values(count);
    std::memcpy(values.data(), bytes.data() + offset, count * 2);
    return values;
}
} // namespace

TEST(VertexFormatUtilTest, PackedValuesOfEachSlot)
{
    struct Case
    {
        const char* what;
        OneVertex vertex;
        size_t stride;
        // Byte offset of the slot under test; 12 is the first byte after the three position
        // floats.
        size_t offset;
        std::vector<int16_t> shorts; // at offset, when not empty
        std::vector<uint8_t> bytes;  // at offset, when not empty
    };
    // Texture coordinates are divided by 8 before scaling: 0.5 * 0.125 * 32767 = 2047.94 is
    // rounded to 2048, and 9 gives 36862.9, clamped to 32767. Colours round but weights truncate,
    // so 0.5 becomes 128 as a colour (127.5 + 0.5) and 127 as a weight. With 0x140 the index 7
    // takes the fourth value of the normal slot, and a generic value without that slot is dropped,
    // leaving the 12 position bytes.
    const Case cases[] = {
        {"uv 8 and -8", {0x2, false, {}, {{8.0f, -8.0f}}}, 16, 12, {32767, -32767}, {}},
        {"uv 0.5 and 0", {0x2, false, {}, {{0.5f, 0.0f}}}, 16, 12, {2048, 0}, {}},
        {"uv beyond 8 is clamped", {0x2, false, {}, {{9.0f, -9.0f}}}, 16, 12, {32767, -32768}, {}},
        {"uv set 1 without set 0, forced", {0x4, true, {}, {{}, {0.5f, 8.0f}}}, 20, 12, {0, 0, 2048, 32767}, {}},
        {"uv set 1 without set 0, not forced", {0x4, false, {}, {{}, {0.5f, 8.0f}}}, 16, 12, {2048, 32767}, {}},
        {"single weight without normals", {0x140, false, {}, {}, {}, {1.0f}, {7}}, 20, 12, {0, 0, 0, 7}, {}},
        {"normal with generic value", {0x201, false, {0.0f, 1.0f, -1.0f}, {}, {}, {}, {}, 0.5f}, 20, 12,
         {0, 32767, -32767, 16384}, {}},
        {"generic without a normal slot", {0x200, false, {}, {}, {}, {}, {}, 0.5f}, 12, 0, {}, {}},
        {"four weights", {0x40, false, {}, {}, {}, {1.0f, 0.5f, 0.25f, 0.0f}, {1, 2, 3, 4}}, 20, 12, {},
         {255, 127, 63, 0, 1, 2, 3, 4}},
        {"colour", {0x20, false, {}, {}, {1.0f, 0.5f, 0.0f, 0.25f}}, 16, 12, {}, {255, 128, 0, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> out = pack(c.vertex);
        // Fatal, because the reads below would run past the end of a shorter buffer.
        ASSERT_EQ(out.size(), c.stride);
        const float position[3] = {1.0f, 2.0f, 3.0f};
        // Positions are copied, not converted, so they are compared bit for bit in each case.
        EXPECT_EQ(std::memcmp(out.data(), position, 12), 0);
        if (!c.shorts.empty()) {
            EXPECT_EQ(shortsAt(out, c.offset, c.shorts.size()), c.shorts);
        }
        if (!c.bytes.empty()) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<long>(c.offset),
                                           out.begin() + static_cast<long>(c.offset + c.bytes.size())),
                      c.bytes);
        }
    }
}

TEST(VertexFormatUtilTest, LayoutOfFormatMasks)
{
    struct Case
    {
        uint32_t format;
        // Bit n stands for attribute slot n, so 45 (binary 101101) means slots 0, 2, 3 and 5.
        int32_t attributeMask;
        uint32_t stride;
        int32_t positionOffset;
        int32_t normalOffset;
        int32_t tangentOffset;
        // In these rows this is the lowest texture set in the mask, or -1 when there is none: 0x8
        // | 0x10 holds sets 2 and 3 and gives 2.
        int32_t blendWeightMode;
    };
    // Offsets follow the packed order. For 0x1 | 0x2 | 0x40 | 0x80 that is position 12 bytes,
    // weights 4, normal slot 8, indices 4, texture coordinates 4 and tangent 8, so the normal lies
    // at 16, the tangent at 32 and the stride is 40. Format 0x140 has no normals but needs the
    // normal slot for its index, hence its offset 12.
    const Case cases[] = {
        {0x0, 0x1, 12, 0, -1, -1, -1},
        {0x1 | 0x2 | 0x20, 45, 28, 0, 12, -1, 0},
        {0x140, 0x5, 20, 0, 12, -1, -1},
        {0x40, 0x13, 20, 0, -1, -1, -1},
        {0x1 | 0x2 | 0x40 | 0x80, 0x237, 40, 0, 16, 32, 0},
        {0x8 | 0x10, 0x181, 20, 0, -1, -1, 2},
        {0x1 | 0x4 | 0x200, 0x45, 24, 0, 12, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        VertexDeclarationDesc desc;
        VertexFormatUtil::fillVertexDeclarationDesc(c.format, desc);
        EXPECT_EQ(desc.numStreams, 1u);
        EXPECT_EQ(VertexFormatUtil::getVertexAttributeMask(c.format), c.attributeMask);
        EXPECT_EQ(VertexFormatUtil::getStreamStride(desc, 0), c.stride);
        // Started at 0 and not -1, so a missing attribute passes only if the call itself writes
        // the -1.
        int32_t position = 0;
        int32_t normal = 0;
        int32_t tangent = 0;
        VertexFormatUtil::getVertexAttributeOffsets(desc, position, normal, tangent);
        EXPECT_EQ(position, c.positionOffset);
        EXPECT_EQ(normal, c.normalOffset);
        EXPECT_EQ(tangent, c.tangentOffset);
        EXPECT_EQ(VertexFormatUtil::getBlendWeightMode(c.format), c.blendWeightMode);
        // Rebuilds the mask from the slots the description fills; getVertexAttributeMask gets the
        // format alone, and the two answers must not drift apart.
        int32_t fromSlots = 0;
        for (uint32_t slot = 0; slot < BX_ATTR_COUNT; ++slot)
            if (desc.attributes[slot].format != VERTEX_FORMAT_NONE)
                fromSlots |= 1 << slot;
        EXPECT_EQ(fromSlots, c.attributeMask);
    }
}

namespace
{
// An independent packer: reads the streams as float bits, packs with struct, prints hex.
const char* const PythonPacker = R"(
import struct, sys

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def short(v, factor):
    r = f32(v * factor)
    r = f32(r + 0.5) if r >= 0 else f32(r - 0.5)
    if r != r:
        return 0
    return max(-32768, min(32767, int(r)))

def byte(scaled):
    if not scaled > 0:
        return 0
    return 255 if scaled >= 255 else int(scaled)

for line in open(sys.argv[1]):
    tokens = line.split()
    mask, force, count = int(tokens[0]), int(tokens[1]), int(tokens[2])
    it = iter(tokens[3:])
    fl = lambda: struct.unpack('<f', bytes.fromhex(next(it)))[0]
    four = (mask & 0x140) == 0x40
    single = (mask & 0x140) == 0x140
    width = 1 if mask & 0x100 else 4
    out = b''
    for _ in range(count):
        pos = [fl() for _ in range(3)]
        nrm = [fl() for _ in range(3)] if mask & 1 else None
        tan = [fl() for _ in range(4)] if mask & 0x80 else None
        uvs = [[fl(), fl()] if mask & (2 << k) else None for k in range(4)]
        col = [fl() for _ in range(4)] if mask & 0x20 else None
        wts = [fl() for _ in range(width)] if mask & 0x40 else None
        idx = [int(next(it)) for _ in range(width)] if mask & 0x40 else None
        gen = fl() if mask & 0x200 else None
        out += struct.pack('<3f', *pos)
        if four:
            out += bytes(byte(f32(w * 255)) for w in wts)
        if mask & 1 or single:
            n = [short(x, 32767.0) for x in nrm] if nrm else [0, 0, 0]
            w4 = short(gen, 32767.0) if gen is not None else (idx[0] if single else 0)
            out += struct.pack('<4h', n[0], n[1], n[2], w4)
        if col:
            out += bytes(byte(f32(f32(c * 255) + 0.5)) for c in col)
        if four:
            out += bytes(idx)
        if force and not mask & 2:
            out += bytes(4)
        for uv in uvs:
            if uv:
                out += struct.pack('<2h', *(short(f32(t * 0.125), 32767.0) for t in uv))
        if tan:
            out += struct.pack('<4h', *(short(t, 32767.0) for t in tan))
    print(out.hex())
)";

// Gives the float's four bytes in memory order, so the script rebuilds the same bits with no
// decimal rounding in between. The script unpacks low byte first, which fits a little-endian host:
// 1.0f is written as the bytes 00 00 80 3f.
std::string floatHex(float value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    return test::toHex(std::string(reinterpret_cast<const char*>(bytes), 4));
}
} // namespace

TEST(VertexFormatUtilTest, PythonStructPackerGivesTheSameBytesForRandomSets)
{
    if (!test::haveTool(test::python()))
        GTEST_SKIP() << "python3 missing";
    std::mt19937 rng(38);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // The ranges reach past what the codes hold, so that clamping is met too: 9.5 * 0.125 is above
    // 1, colours and weights go up to 1.1, and the generic value up to 1.2.
    std::uniform_real_distribution<float> wide(-9.5f, 9.5f);
    std::uniform_real_distribution<float> positive(0.0f, 1.1f);
    // 0x100 is left out here and added below just beside 0x40, so in this test the single-weight
    // bit does not come alone.
    const uint32_t bits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x200};

    // One line for each set: mask, force flag and count in decimal, then for each vertex its
    // floats as hex and its indices in decimal. The script takes tokens by position, so the order
    // written below must stay the order it reads: position, normal, tangent, texture coordinates,
    // colour, weights, indices, generic value.
    std::ostringstream input;
    std::vector<std::string> expected;
    for (int s = 0; s < 40; ++s) {
        uint32_t format = 0;
        for (uint32_t bit : bits)
            if (rng() % 2 == 0)
                format |= bit;
        if ((format & 0x40) != 0 && rng() % 2 == 0)
            format |= 0x100;
        const bool force = rng() % 2 == 0;
        const uint32_t count = 1 + rng() % 12;
        // The script derives the same width from 0x100: one weight and one index with it, four of
        // each without. A difference would shift all later tokens of the line.
        const uint32_t width = TriangleSet::getWeightsPerVertex(format);

        TriangleSet set;
        set.allocateVertices(count, format);
        input << format << ' ' << (force ? 1 : 0) << ' ' << count;
        auto put = [&](float value) { input << ' ' << floatHex(value); };
        for (uint32_t v = 0; v < count; ++v) {
            // C++ leaves the order of these three draws open. The text is written from the
            // finished vector, so set and script get the same values whatever the order.
            const Vector3 position(wide(rng) * 100.0f, wide(rng), unit(rng));
            set.setPosition(position, v);
            put(position.x); put(position.y); put(position.z);
            if ((format & 0x1) != 0) {
                const Vector3 normal(unit(rng), unit(rng), unit(rng));
                set.setNormal(normal, v);
                put(normal.x); put(normal.y); put(normal.z);
            }
            if ((format & 0x80) != 0) {
                const float tangent[4] = {unit(rng), unit(rng), unit(rng), rng() % 2 == 0 ? 1.0f : -1.0f};
                set.setTangent(tangent, v);
                for (float t : tangent)
                    put(t);
            }
            for (uint32_t k = 0; k < 4; ++k)
                if ((format & TriangleSet::getTexCoordFormat(k)) != 0) {
                    const float uv[2] = {wide(rng), wide(rng)};
                    set.setTexCoord(k, uv, v);
                    put(uv[0]); put(uv[1]);
                }
            if ((format & 0x20) != 0) {
                const float color[4] = {positive(rng), positive(rng), positive(rng), positive(rng)};
                set.setColor(color, v);
                for (float c : color)
                    put(c);
            }
            if ((format & 0x40) != 0) {
                float weights[4];
                uint8_t indices[4];
                for (uint32_t k = 0; k < width; ++k) {
                    weights[k] = positive(rng);
                    indices[k] = static_cast<uint8_t>(rng());
                }
                set.setBlendWeights(weights, v);
                set.setBlendIndices(indices, v);
                for (uint32_t k = 0; k < width; ++k)
                    put(weights[k]);
                // Printed through int, because a uint8_t would go to the stream as a character.
                for (uint32_t k = 0; k < width; ++k)
                    input << ' ' << static_cast<int>(indices[k]);
            }
            if ((format & 0x200) != 0) {
                const float generic = unit(rng) * 1.2f;
                set.setGeneric(generic, v);
                put(generic);
            }
        }
        input << '\n';
        // Sized in full beforehand, since the packer writes through data() and cannot make the
        // string grow.
        std::string packed(static_cast<size_t>(count) * VertexFormatUtil::getPackedVertexSize(format, force), '\0');
        VertexFormatUtil::createBuffersFromTriangleSet(set, force, packed.data());
        expected.push_back(test::toHex(packed));
    }

    test::TempDir dir;
    test::writeFile(dir.file("packer.py"), PythonPacker);
    test::writeFile(dir.file("sets.txt"), input.str());
    // Stays -1, and so fails the check below, if no exit code is stored.
    int code = -1;
    const std::string output =
        test::runCommand(test::python() + " " + dir.file("packer.py") + " " + dir.file("sets.txt"), &code);
    ASSERT_EQ(code, 0);
    std::istringstream lines(output);
    std::string line;
    for (size_t i = 0; i < expected.size(); ++i) {
        // The script prints one line for each set in input order, so line i belongs to
        // expected[i]. The comparison is by text and needs toHex to write lower-case digits, as
        // Python's hex() does.
        ASSERT_TRUE(std::getline(lines, line)) << "set " << i;
        EXPECT_EQ(line, expected[i]) << "set " << i;
    }
}

namespace
{
// Levels this processor may lack are listed too, so a user of the list asks
// isPackingLevelSupported before running one.
constexpr VertexFormatUtil::PackingLevel AllPackingLevels[] = {
    VertexFormatUtil::PackingLevel::Sse2, VertexFormatUtil::PackingLevel::Avx2, VertexFormatUtil::PackingLevel::Avx512};

// The packing written plainly, one value at a time, as the reference for the vector kernels.
int16_t referenceShort(float value, float factor)
{
    float r = value * factor;
    // The half is added away from zero and the cast at the end cuts off the fraction, so ties go
    // away from zero: 2.5 becomes 3 and -2.5 becomes -3. A scaled -32767 goes to -32767.5 and is
    // cut back to -32767.
    r += std::copysign(0.5f, r);
    // True for NaN alone. Both clamps below would let NaN through, and converting it to an integer
    // is undefined.
    if (r != r)
        r = 0.0f;
    // The clamps work on the float, before the cast, because infinity or 1e30 does not fit an
    // int32_t. The bounds are uneven: -32769 ends at -32768, whereas -1.0f scales to -32767.
    if (r < -32768.0f)
        r = -32768.0f;
    if (r > 32767.0f)
        r = 32767.0f;
    return static_cast<int16_t>(static_cast<int32_t>(r));
}

// Cuts off the fraction; a caller that wants rounding adds the half to its argument first.
uint8_t referenceByte(float scaled)
{
    // The comparison is false for NaN, which thus becomes 0 like the negative values. Asking
    // scaled < 0.0f instead would let NaN pass to the next line, which would make it 255.
    float r = scaled > 0.0f ? scaled : 0.0f;
    r = r < 255.0f ? r : 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(r));
}

// Appends each vertex in packed order: position, four weights, normal slot, colours, four indices,
// texture sets, tangent, leaving out what the mask lacks. It computes no stride or output offset,
// so its length is an independent check on getPackedVertexSize.
std::vector<uint8_t> referencePack(const TriangleSet& set, bool force)
{
    const uint32_t mask = set.getVertexFormat();
    // The two bits are read together: 0x40 alone means four weights and indices, 0x40 with 0x100
    // one index in the normal slot, and 0x100 alone no skin data.
    const uint32_t skin = mask & (TriangleSet::FormatBlendWeights | TriangleSet::FormatSingleWeight);
    const bool four = skin == TriangleSet::FormatBlendWeights;
    const bool single = skin == (TriangleSet::FormatBlendWeights | TriangleSet::FormatSingleWeight);
    std::vector<uint8_t> out;
    auto shorts = [&](const float* values, uint32_t n, float prescale) {
        for (uint32_t j = 0; j < n; ++j) {
            // A null pointer stands for a slot that must be there without data, and gives zeros.
            const int16_t s = values != nullptr ? referenceShort(values[j] * prescale, 32767.0f) : 0;
            // Low byte first, whatever the host: 2048 (0x0800) is stored as 00 08.
            out.push_back(static_cast<uint8_t>(s & 0xFF));
            out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    };
    // The bias decides between rounding and truncation: colours pass 0.5 and weights 0, so 0.25
    // gives 64 as a colour (63.75 + 0.5) and 63 as a weight.
    auto bytes = [&](const float* values, float bias) {
        for (uint32_t j = 0; j < 4; ++j)
            out.push_back(values != nullptr ? referenceByte(values[j] * 255.0f + bias) : 0);
    };
    for (uint32_t v = 0; v < set.getNumVertices(); ++v) {
        const auto* position = reinterpret_cast<const uint8_t*>(set.getPositions() + v * 3);
        out.insert(out.end(), position, position + 12);
        if (four)
            bytes(set.getBlendWeights() != nullptr ? set.getBlendWeights() + v * 4 : nullptr, 0.0f);
        // A single index needs the slot even without normals; x, y and z are then zero.
        if ((mask & TriangleSet::FormatNormals) != 0 || single) {
            const bool hasNormals = (mask & TriangleSet::FormatNormals) != 0;
            shorts(hasNormals ? set.getNormals() + v * 3 : nullptr, 3, 1.0f);
            // The generic value wins the fourth place when a format also has a single index, and
            // that index is then not packed at all.
            if ((mask & TriangleSet::FormatGeneric) != 0) {
                shorts(set.getGeneric() + v, 1, 1.0f);
            } else {
                // There is one index to a vertex in this form, hence [v] and not [v * 4]. It fills
                // the low byte of the short with a zero above it, so index 200 reads back as 200
                // and not as a negative number.
                out.push_back(single ? set.getBlendIndices()[v] : 0);
                out.push_back(0);
            }
        }
        if ((mask & TriangleSet::FormatColors) != 0)
            bytes(set.getColors() + v * 4, 0.5f);
        if (four)
            for (uint32_t j = 0; j < 4; ++j)
                out.push_back(set.getBlendIndices()[v * 4 + j]);
        // Four zero bytes hold the place of texture set 0, which moves set 1 of format 0x4 from
        // offset 12 to 16.
        if (force && (mask & TriangleSet::FormatTexCoords0) == 0)
            shorts(nullptr, 2, 1.0f);
        for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k)
            if ((mask & TriangleSet::getTexCoordFormat(k)) != 0)
                shorts(set.getTexCoords(k) + v * 2, 2, 0.125f);
        if ((mask & TriangleSet::FormatTangents) != 0)
            shorts(set.getTangents() + v * 4, 4, 1.0f);
    }
    return out;
}
} // namespace

namespace
{
// Stream values: random bits, plain values, and the values where a conversion can go wrong:
// NaN, infinities, denormals, signed zeros, the clamping bounds and values whose scaled form
// lies exactly halfway between two integers.
class EdgeValues
{
public:
    explicit EdgeValues(std::mt19937& rng) : m_rng(rng)
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float denormal = std::numeric_limits<float>::denorm_min();
        // 32768 / 32767 scales to one past the upper bound and -32769 / 32767 to one past the
        // lower. 8 and -8 are the ends of the texture-coordinate range, 8.5 and -9 lie outside it.
        m_edges = {0.0f, -0.0f, nan, -nan, inf, -inf, denormal, -denormal, 1.0f, -1.0f,
                   32768.0f / 32767.0f, -32769.0f / 32767.0f, 1e30f, -1e30f, 255.0f / 255.0f,
                   1.0f / 255.0f, 254.5f / 255.0f, 0.5f / 255.0f, -0.5f / 255.0f, 8.0f, -8.0f, 8.5f, -9.0f};
        // k = 2 aims at 2.5, which rounds to 3, and k = -3 at -2.5, which rounds to -3, so ties
        // are met on both sides of zero.
        for (int k = -6; k <= 6; ++k) {
            // Halfway after scaling: (k + 0.5) / 32767 and, for texture sets, eight times that.
            m_edges.push_back((static_cast<float>(k) + 0.5f) / 32767.0f);
            m_edges.push_back((static_cast<float>(k) + 0.5f) * 8.0f / 32767.0f);
            // One float nearer to zero than the tie, where a conversion with another rounding rule
            // can show a different code.
            m_edges.push_back(std::nextafter((static_cast<float>(k) + 0.5f) / 32767.0f, 0.0f));
            // Colour and weight bytes scale by 255, so these are ties in the middle of the byte
            // range, from 121.5 to 133.5.
            m_edges.push_back((static_cast<float>(k) + 127.5f) / 255.0f);
        }
    }

    // With sparse set, mostly values within -1 to 1 (as real meshes have, and no value at a
    // lower bound) and one in 97 from the edges or random bits, so that most groups of
    // vertices take the kernels' common road and some the one for odd values.
    EdgeValues(std::mt19937& rng, bool sparse) : EdgeValues(rng) { m_sparse = sparse; }

    float operator()()
    {
        if (m_sparse) {
            if (m_rng() % 97 != 0)
                return std::uniform_real_distribution<float>(-1.0f, 1.0f)(m_rng);
            if (m_rng() % 2 == 0)
                return m_edges[m_rng() % m_edges.size()];
            // Any 32-bit pattern can come out. About 1 in 256 is NaN or infinity, since both are
            // marked by an 8-bit exponent of all ones. memcpy moves the bits without a numeric
            // conversion.
            const uint32_t bits = m_rng();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        // One third each: a listed edge, a value up to half beyond the range -1 to 1 so that
        // clamping is met, and random bits.
        const uint32_t choice = m_rng() % 3;
        if (choice == 0)
            return m_edges[m_rng() % m_edges.size()];
        if (choice == 1)
            return std::uniform_real_distribution<float>(-1.5f, 1.5f)(m_rng);
        const uint32_t bits = m_rng();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    // Held by reference and shared with the test, which also draws counts and indices from it, so
    // it must outlive this object.
    std::mt19937& m_rng;
    std::vector<float> m_edges;
    bool m_sparse = false;
};

// Fills the streams the format names with draws from value, and takes the indices straight from
// rng. The tests build value on that same rng, so the seed fixes the whole set.
void fillSet(TriangleSet& set, uint32_t format, uint32_t count, std::mt19937& rng, EdgeValues& value)
{
    set.allocateVertices(count, format);
    for (uint32_t v = 0; v < count; ++v) {
        const Vector3 position(value(), value(), value());
        set.setPosition(position, v);
        if ((format & TriangleSet::FormatNormals) != 0)
            set.setNormal(Vector3(value(), value(), value()), v);
        // Drawn whether or not the format has tangents; making the draw conditional would change
        // the values of all sets after the first such vertex.
        float four[4] = {value(), value(), value(), value()};
        if ((format & TriangleSet::FormatTangents) != 0)
            set.setTangent(four, v);
        for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k)
            if ((format & TriangleSet::getTexCoordFormat(k)) != 0) {
                const float uv[2] = {value(), value()};
                set.setTexCoord(k, uv, v);
            }
        if ((format & TriangleSet::FormatColors) != 0) {
            const float color[4] = {value(), value(), value(), value()};
            set.setColor(color, v);
        }
        if ((format & TriangleSet::FormatBlendWeights) != 0) {
            const float weights[4] = {value(), value(), value(), value()};
            const uint8_t indices[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                        static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
            set.setBlendWeights(weights, v);
            set.setBlendIndices(indices, v);
        }
        if ((format & TriangleSet::FormatGeneric) != 0)
            set.setGeneric(value(), v);
    }
}

// The default packing and every level this processor runs, each forced in turn, against
// the plain reference, written at the given byte past a 64-byte boundary; the bytes around
// the output must stay untouched.
void expectEveryLevelMatches(const TriangleSet& set, uint32_t format, bool force, uint32_t offset)
{
    const std::vector<uint8_t> expected = referencePack(set, force);
    // A wrong size from getPackedVertexSize is caught here, before buffers are sized and compared
    // by the reference's length.
    ASSERT_EQ(expected.size(), set.getNumVertices() * VertexFormatUtil::getPackedVertexSize(format, force));
    constexpr size_t Guard = 64;
    std::vector<uint8_t> buffer(expected.size() + 3 * Guard);
    // Rounds up to a 64-byte boundary behind the first guard, then adds the offset. If the buffer
    // begins 16 bytes past a boundary and offset is 20, start is 64 + 48 + 20 = 132, which lies 20
    // past a boundary. start can reach 64 + 63 + 63 = 190, so with less than three guards in the
    // buffer's size the output could run past its end.
    const size_t start = Guard + (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64 + offset % 64;
    const auto packAt = [&](const auto& pack) {
        // Filled anew for each run, so that correct bytes left by the run before cannot hide a
        // level that wrote nothing.
        std::fill(buffer.begin(), buffer.end(), 0xCD);
        pack(buffer.data() + start);
        const std::vector<uint8_t> packed(buffer.begin() + static_cast<ptrdiff_t>(start),
                                          buffer.begin() + static_cast<ptrdiff_t>(start + expected.size()));
        // A vector store can be wider than the vertex it finishes and spill over the end; the
        // packed copy alone would not show that.
        const bool guardsKept =
            std::all_of(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(start),
                        [](uint8_t b) { return b == 0xCD; }) &&
            std::all_of(buffer.begin() + static_cast<ptrdiff_t>(start + expected.size()), buffer.end(),
                        [](uint8_t b) { return b == 0xCD; });
        return std::make_pair(packed, guardsKept);
    };
    const auto [packed, guardsKept] =
        packAt([&](uint8_t* out) { VertexFormatUtil::createBuffersFromTriangleSet(set, force, out); });
    // A fatal failure leaves just this function, so the callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to end their own loops as well.
    ASSERT_EQ(packed, expected) << "format " << format << " force " << force << " count " << set.getNumVertices()
                                << " offset " << offset;
    ASSERT_TRUE(guardsKept) << "format " << format << " force " << force << " offset " << offset;
    for (const VertexFormatUtil::PackingLevel level : AllPackingLevels) {
        // Forcing a level the processor lacks could run instructions it does not know and end the
        // whole test program.
        if (!VertexFormatUtil::isPackingLevelSupported(level))
            continue;
        const auto [atLevel, levelGuardsKept] =
            packAt([&](uint8_t* out) { VertexFormatUtil::createBuffersFromTriangleSet(set, force, out, level); });
        ASSERT_EQ(atLevel, expected) << "format " << format << " force " << force << " count "
                                     << set.getNumVertices() << " offset " << offset << " level "
                                     << static_cast<int>(level);
        ASSERT_TRUE(levelGuardsKept) << "format " << format << " offset " << offset << " level "
                                     << static_cast<int>(level);
    }
}
} // namespace

// Every layout, with streams of edge values and random bits.
TEST(VertexFormatUtilTest, PackingMatchesThePlainConversionForEveryLayoutAndEdgeValue)
{
    std::mt19937 rng(48);
    EdgeValues value(rng);
    // Counts across the vector widths and the wide path's block of vertices, for a few
    // layouts, besides the short sets every layout gets.
    const uint32_t longCounts[] = {15, 16, 17, 31, 32, 33, 127, 128, 129, 257, 300};
    // Below 0x400 lie all combinations of the ten flag bits, including 0x100 without 0x40, which
    // has to pack like a format without skin data.
    for (uint32_t format = 0; format < 0x400; ++format)
        for (const bool force : {false, true}) {
            // Formats 5, 42, 79 and so on up to 1004, 28 of the 1024, get a long count; the others
            // get 1 to 9 vertices, which keeps the 2048 sets small.
            const uint32_t count = format % 37 == 5 ? longCounts[rng() % std::size(longCounts)] : 1 + rng() % 9;
            TriangleSet set;
            fillSet(set, format, count, rng, value);
            ASSERT_NO_FATAL_FAILURE(expectEveryLevelMatches(set, format, force, 16));
        }
}

// Sets long enough for the kernels that write whole groups of vertices, in every layout, with
// counts around the group size and the few vertices the groups leave at the end, and outputs
// at every 4-byte step past a cache line (the vertices before the first boundary go apart).
TEST(VertexFormatUtilTest, LongSetsOfEveryLayoutMatchThePlainConversion)
{
    std::mt19937 rng(4816);
    EdgeValues value(rng);
    const uint32_t counts[] = {20, 21, 22, 36, 37, 47, 48, 64, 65, 69, 100, 133};
    for (uint32_t format = 0; format < 0x400; ++format)
        for (const bool force : {false, true}) {
            // One count is drawn for each layout and force flag, so a layout meets at most two of
            // the twelve counts in a run.
            const uint32_t count = counts[rng() % std::size(counts)];
            TriangleSet set;
            fillSet(set, format, count, rng, value);
            ASSERT_NO_FATAL_FAILURE(expectEveryLevelMatches(set, format, force, 4 * (rng() % 16)));
        }
}

namespace
{
// A set of a grouped layout (normals and one texture set, colours and tangents where the
// format has them) of plain values within -1 to 1.
void fillPlainGroupedSet(TriangleSet& set, uint32_t format, uint32_t count, std::mt19937& rng)
{
    std::uniform_real_distribution<float> plain(-1.0f, 1.0f);
    set.allocateVertices(count, format);
    for (uint32_t v = 0; v < count; ++v) {
        set.setPosition(Vector3(plain(rng), plain(rng), plain(rng)), v);
        // Normals and texture set 0 are set without asking the format, so the caller must pass one
        // that has both.
        set.setNormal(Vector3(plain(rng), plain(rng), plain(rng)), v);
        // The same four values serve as tangent and colour, and the first two as texture
        // coordinates. About half of the colours are negative and pack to 0.
        const float four[4] = {plain(rng), plain(rng), plain(rng), plain(rng)};
        if ((format & TriangleSet::FormatTangents) != 0)
            set.setTangent(four, v);
        if ((format & TriangleSet::FormatColors) != 0)
            set.setColor(four, v);
        set.setTexCoord(0, four, v);
    }
}
} // namespace

// The grouped kernels read each normal slot whole, the next vertex's x with it, which a zero
// factor turns into the slot's fourth value: a non-finite x there must leave the vertex before
// it packed as the plain conversion packs it, wherever in a group that vertex falls.
TEST(VertexFormatUtilTest, NonFiniteNormalAfterAVertexLeavesThatVertexAlone)
{
    // Infinity times zero is NaN, so infinities spoil the fourth value just as a NaN does.
    const float oddValues[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
    constexpr uint32_t Count = 41;
    std::mt19937 rng(5);
    for (const uint32_t colors : {0u, TriangleSet::FormatColors})
        for (const uint32_t tangents : {0u, TriangleSet::FormatTangents}) {
            const uint32_t format = TriangleSet::FormatNormals | colors | tangents | TriangleSet::FormatTexCoords0;
            TriangleSet set;
            fillPlainGroupedSet(set, format, Count, rng);
            // Starts at 1, since vertex 0 has no vertex before it whose slot could reach into its
            // normal.
            for (uint32_t v = 1; v < Count; ++v) {
                // A copy, not a pointer into getNormals(), because the loop below overwrites that
                // stream and the old normal is needed again.
                const Vector3 normal(set.getNormals()[3 * v], set.getNormals()[3 * v + 1], set.getNormals()[3 * v + 2]);
                for (const float odd : oddValues) {
                    set.setNormal(Vector3(odd, normal.y, normal.z), v);
                    // Starting on a cache line and 20 bytes past one changes how many vertices
                    // come before the first boundary, and so where v can fall in a group.
                    for (const uint32_t offset : {0u, 20u})
                        ASSERT_NO_FATAL_FAILURE(expectEveryLevelMatches(set, format, false, offset)) << "vertex " << v;
                }
                // Put back before the next vertex, so that one normal at a time is odd.
                set.setNormal(normal, v);
            }
        }
}

TEST(VertexFormatUtilTest, PackingLevelsOfThisProcessor)
{
    // SSE2 is part of x86-64; the default is the widest level the processor runs.
    EXPECT_TRUE(VertexFormatUtil::isPackingLevelSupported(VertexFormatUtil::PackingLevel::Sse2));
    const VertexFormatUtil::PackingLevel best = VertexFormatUtil::getPackingLevel();
    EXPECT_TRUE(VertexFormatUtil::isPackingLevelSupported(best));
    for (const VertexFormatUtil::PackingLevel level : AllPackingLevels)
        if (VertexFormatUtil::isPackingLevelSupported(level)) {
            // Compares the enumerators as numbers, so PackingLevel has to list its levels from
            // narrow to wide.
            EXPECT_GE(static_cast<int>(best), static_cast<int>(level));
        }
    // Tested as an equality, so support may be neither claimed without the feature nor denied with
    // it. The builtin returns some non-zero int, hence the != 0.
    EXPECT_EQ(VertexFormatUtil::isPackingLevelSupported(VertexFormatUtil::PackingLevel::Avx2),
              __builtin_cpu_supports("avx2") != 0);
    // Both the AVX-512 foundation and its byte-and-word instructions are required; a processor
    // with the first alone must report the level as unsupported.
    EXPECT_EQ(VertexFormatUtil::isPackingLevelSupported(VertexFormatUtil::PackingLevel::Avx512),
              __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0);
}

// The layouts whole groups of vertices are written for (normal slot, colours, one texture
// set, tangents, each present or not), on thousands of vertices of edge values and random
// bits: every level gives the plain conversion's bytes, at any output offset.
TEST(VertexFormatUtilTest, ManyVerticesOfTheGroupedLayoutsMatchThePlainConversion)
{
    std::mt19937 rng(2027);
    EdgeValues value(rng);
    // Eight layouts and three counts make 24 sets. 4096 divides evenly by any smaller power of
    // two, while 4097 and 4103 have 1 and 7 vertices more.
    for (const uint32_t normals : {0u, TriangleSet::FormatNormals})
        for (const uint32_t colors : {0u, TriangleSet::FormatColors})
            for (const uint32_t tangents : {0u, TriangleSet::FormatTangents})
                for (const uint32_t count : {4096u, 4097u, 4103u}) {
                    // Texture set 0 is part of all these formats, so the force flag, passed as
                    // false below, would add no placeholder either way.
                    const uint32_t format = normals | colors | tangents | TriangleSet::FormatTexCoords0;
                    TriangleSet set;
                    fillSet(set, format, count, rng, value);
                    ASSERT_NO_FATAL_FAILURE(expectEveryLevelMatches(set, format, false, 4 * (rng() % 16)));
                }
}

// The same layouts with plain values and a few odd ones among them, on sets long enough that
// both roads of the grouped kernels are taken many times, the odd values landing in any slot.
TEST(VertexFormatUtilTest, GroupedLayoutsWithSparseEdgeValuesMatchThePlainConversion)
{
    std::mt19937 rng(83);
    EdgeValues value(rng, true);
    for (const uint32_t normals : {0u, TriangleSet::FormatNormals})
        for (const uint32_t colors : {0u, TriangleSet::FormatColors})
            for (const uint32_t tangents : {0u, TriangleSet::FormatTangents}) {
                const uint32_t format = normals | colors | tangents | TriangleSet::FormatTexCoords0;
                TriangleSet set;
                // The fullest layout draws 16 packed floats for a vertex, so about 15 vertices in
                // 100 get an odd draw: 1 - (96 / 97)^16 = 0.15.
                fillSet(set, format, 20011, rng, value);
                ASSERT_NO_FATAL_FAILURE(expectEveryLevelMatches(set, format, false, 4 * (rng() % 16)));
            }
}

// Each edge value alone among plain ones, in every float a vertex of the grouped layout has,
// at places across the groups: the group it lands in takes the quick conversions unless the
// value is one they must hand to the exact road, so each value is checked on the quick road
// itself rather than behind another value's redo.
TEST(VertexFormatUtilTest, EachEdgeValueAloneInAGroupPacksAsThePlainConversion)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    // 27 values are listed here and the loop below adds 10 * 2 * 3 = 60, which makes 87. The two
    // short bounds behave differently: 32767.5 + 0.5 = 32768 has to be clamped to 32767, while
    // -32767.5 - 0.5 = -32768 just fits.
    std::vector<float> edges = {0.0f, -0.0f, denormal, -denormal, std::numeric_limits<float>::min(), nan, -nan,
                                inf, -inf, 1.0f, -1.0f, 8.0f, -8.0f, 1e30f, -1e30f,
                                // Scaled to +-32767.5 and next to it, past the upper and at the lower bound.
                                32767.5f / 32767.0f, -32767.5f / 32767.0f, 32768.0f / 32767.0f, -32769.0f / 32767.0f,
                                // Scaled to either side of 2^31, where the conversion to integers ends.
                                1.5e9f / 32767.0f, -1.5e9f / 32767.0f, 3e9f / 32767.0f, -3e9f / 32767.0f,
                                // Colour bytes: scaled to just under 0.5 (where adding the bias rounds up
                                // to 1), 254.5 and past 255.
                                0.5f / 255.0f, -0.5f / 255.0f, 254.5f / 255.0f, 256.0f / 255.0f};
    // Halfway between two codes after scaling, and the floats on either side, for the short
    // factor and the texture-coordinate one (eight times the value).
    for (const int k : {-32767, -16384, -2, -1, 0, 1, 2, 255, 16383, 32766})
        for (const float scale : {1.0f, 8.0f}) {
            // k = 32766 aims at 32766.5, the last tie below the upper bound, and k = -1 and 0 at
            // -0.5 and 0.5, the ties nearest to zero.
            const float half = (static_cast<float>(k) + 0.5f) * scale / 32767.0f;
            edges.insert(edges.end(), {half, std::nextafter(half, -inf), std::nextafter(half, inf)});
        }
    constexpr uint32_t Count = 41;
    // Position 12, normal slot 8, colours 4, texture coordinates 4 and tangent 8 bytes make 36 for
    // a vertex and 1476 for the set.
    constexpr uint32_t Format =
        TriangleSet::FormatNormals | TriangleSet::FormatColors | TriangleSet::FormatTangents | TriangleSet::FormatTexCoords0;
    std::mt19937 rng(77);
    TriangleSet set;
    fillPlainGroupedSet(set, Format, Count, rng);
    // The floats of a vertex: normal, tangent, texture coordinates, colour.
    const auto floatAt = [&](uint32_t v, uint32_t c) {
        // Components 0 to 2 are the normal, 3 to 6 the tangent, 7 and 8 the texture coordinates
        // and 9 to 12 the colour. setFloat must split the range in the same way, or a kept value
        // would go back into another float.
        if (c < 3)
            return set.getNormals()[3 * v + c];
        if (c < 7)
            return set.getTangents()[4 * v + c - 3];
        if (c < 9)
            return set.getTexCoords(0)[2 * v + c - 7];
        return set.getColors()[4 * v + c - 9];
    };
    const auto setFloat = [&](uint32_t v, uint32_t c, float value) {
        // The setters take a whole attribute, so its present values are copied out, one is
        // replaced and all are written back, which leaves the neighbours plain.
        float four[4];
        if (c < 3) {
            std::copy_n(set.getNormals() + 3 * v, 3, four);
            four[c] = value;
            set.setNormal(Vector3(four[0], four[1], four[2]), v);
        } else if (c < 7) {
            std::copy_n(set.getTangents() + 4 * v, 4, four);
            four[c - 3] = value;
            set.setTangent(four, v);
        } else if (c < 9) {
            std::copy_n(set.getTexCoords(0) + 2 * v, 2, four);
            four[c - 7] = value;
            set.setTexCoord(0, four, v);
        } else {
            std::copy_n(set.getColors() + 4 * v, 4, four);
            four[c - 9] = value;
            set.setColor(four, v);
        }
    };
    // Divided by 4 these vertices leave 0, 1, 2 and 3, and their offsets 4 * (v % 16) are 16, 36,
    // 8 and 28. With 13 floats and 87 edges that makes 4 * 13 * 87 = 4524 checks.
    for (const uint32_t v : {4u, 9u, 18u, 23u})
        for (uint32_t component = 0; component < 13; ++component) {
            // Read before the first edge goes in and restored after the last, so that no more than
            // one float of the set is odd at a time.
            const float kept = floatAt(v, component);
            for (const float edge : edges) {
                setFloat(v, component, edge);
                ASSERT_NO_FATAL_FAILURE(expectEveryLevelMatches(set, Format, false, 4 * (v % 16)))
                    << "vertex " << v << " float " << component << " value " << edge;
            }
            setFloat(v, component, kept);
        }
}
