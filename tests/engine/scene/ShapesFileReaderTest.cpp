#include "engine/scene/ShapesFileReader.h"

#include "base/io/ArchiveCipherSettings.h"
#include "base/io/NativeFile.h"
#include "base/math/Spline.h"
#include "engine/ai/NavigationMesh.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/IndexedTriangleSetGeometry.h"
#include "engine/scene/MeshSplitAttachmentGeometry.h"
#include "engine/scene/MeshSplitAttachmentSharedData.h"
#include "engine/scene/MeshSplitGeometry.h"
#include "engine/scene/SplineGeometry.h"
#include "tests/engine/scene/ShapesFileTestSupport.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace shapestest;

namespace
{
// An independent writer of every record type, in the layout of each version. Stream values
// follow value(record, stream, vertex, component) below.
const char* const WriterScript = R"PY(
import struct, sys
out = sys.argv[1]
def f(*v): return struct.pack('<%df' % len(v), *v)
def u32(*v): return struct.pack('<%dI' % len(v), *v)
def u16(*v): return struct.pack('<%dH' % len(v), *v)
def head(name, sid):
    b = name.encode()
    return u32(len(b)) + b + b'\0' * ((4 - len(b) % 4) % 4) + u32(sid)
def val(rec, stream, v, k): return rec * 100 + stream * 10 + v + k * 0.125
def tset(rec, version, mask, usage, nv, subsets, indices):
    b = u32(len(indices), len(subsets), nv, mask | usage << 16)
    sets = [j for j in range(4) if mask & (2 << j)]
    for s, sub in enumerate(subsets):
        b += u32(*sub)
        if version == 6:
            for j in sets: b += f(1.5 + j + s)
    if nv > 65536: b += u32(*indices)
    else:
        b += u16(*indices)
        if len(indices) % 2: b += u16(0)
    def stream(sid, width):
        return b''.join(f(*[val(rec, sid, v, k) for k in range(width)]) for v in range(nv))
    b += stream(0, 3)
    if mask & 1: b += stream(1, 3)
    if mask & 0x80 and version >= 5: b += stream(2, 4)
    for j in sets: b += stream(3 + j, 2)
    if mask & 0x20: b += stream(7, 4)
    if mask & 0x40:
        if mask & 0x100: b += bytes((rec + v) & 0xff for v in range(nv))
        else:
            b += stream(8, 4)
            b += bytes((rec + v * 4 + k) & 0xff for v in range(nv) for k in range(4))
    if mask & 0x200: b += stream(9, 1)
    return b
def atts(lst):
    b = u32(len(lst))
    for flags, scale, data in lst:
        b += u32(flags)
        if flags & 4: b += f(*scale)
        b += u32(len(data)) + data
    return b
def brep(a, b, c, seed):
    return u16(a, b) + u32(c) + bytes((seed + i * 7) & 0xff for i in range(a * 12 + b * 20 + c * 16))
def rec(t, payload): return u32(t, len(payload)) + payload
tri = [(0, 3, 0, 3)]
for version in (4, 5, 6):
    r = []
    r.append(rec(1, head('meshAll', 10) + f(1, 2, 3, 4)
        + tset(0, version, 0x2EB, 0x100, 6, [(0, 3, 0, 3), (3, 3, 3, 3)], [0, 1, 2, 3, 4, 5])
        + atts([(4, (1, 1, 1), b'abc'), (4, (1.01, 1.01, 1.01), b'zz'), (2, None, b'q')])))
    r.append(rec(1, head('skinned', 11) + f(0, 0, 0, 0) + tset(1, version, 0x340, 0, 3, tri, [0, 1, 2]) + atts([])))
    r.append(rec(2, head('spline', 12) + u32(1, 4)
        + b''.join(f(*[val(2, 0, v, k) for k in range(3)]) for v in range(4))))
    nav = head('nav', 13) + f(0.5, 0.25) + f(-1, -2, -3) + f(4, 5, 6) + u32(4, 2, 6)
    nav += b''.join(f(*[val(3, 0, v, k) for k in range(3)]) for v in range(4))
    nav += u32(3) + u16(0, 1, 2) + u16(1, 0xffff, 0xffff) + u32(3) + u16(0, 2, 3) + u16(0xffff, 0, 0xffff)
    r.append(rec(3, nav))
    r.append(rec(4, head('split', 14) + f(5, 6, 7, 8) + tset(4, version, 0x2, 0, 3, tri, [0, 1, 2]) + atts([])
        + brep(1, 1, 1, 1) + u32(2) + brep(0, 0, 0, 2) + brep(1, 0, 0, 3)))
    r.append(rec(5, head('attach', 15) + tset(5, version, 0, 0, 3, tri, [0, 1, 2]) + u16(2, 7, 9) + u16(0)
        + b''.join(f(0.1, 0.2, 0.3, 1, 2, 3, 4, 5, 6, 7, 8, 9) + u32(10 + i) for i in range(2))))
    r.append(rec(99, b'\1\2\3\4\5'))
    r.append(rec(1, head('zero', 0) + f(0, 0, 0, 1) + tset(7, version, 0, 0, 3, tri, [0, 1, 2]) + atts([])))
    r.append(rec(1, head('wide16', 16) + f(0, 0, 0, 1) + tset(8, version, 0, 0, 60000, [(0, 60000, 0, 3)], [0, 1, 2]) + atts([])))
    r.append(rec(1, head('wide32', 17) + f(0, 0, 0, 1) + tset(9, version, 0, 0, 70000, [(0, 70000, 0, 3)], [0, 1, 2]) + atts([])))
    with open('%s/shapes_v%d.bin' % (out, version), 'wb') as fh:
        fh.write(u32(version, len(r)) + b''.join(r))
)PY";

float value(uint32_t rec, uint32_t stream, uint32_t v, uint32_t k)
{
    return static_cast<float>(rec * 100 + stream * 10 + v) + static_cast<float>(k) * 0.125f;
}

void expectStream(const float* data, uint32_t rec, uint32_t stream, uint32_t numVertices, uint32_t width)
{
    ASSERT_NE(data, nullptr) << "record " << rec << " stream " << stream;
    for (uint32_t v = 0; v < numVertices; ++v)
        for (uint32_t k = 0; k < width; ++k)
            ASSERT_EQ(data[v * width + k], value(rec, stream, v, k)) << rec << "/" << stream << "/" << v << "/" << k;
}

template <typename T>
T* shapeAs(ShapesFileReader::Tables& tables, uint32_t id)
{
    auto it = tables.shapes.find(id);
    return it == tables.shapes.end() ? nullptr : dynamic_cast<T*>(it->second);
}

void expectCrossCheckRecords(ShapesFileReader::Tables& tables, uint32_t version)
{
    SCOPED_TRACE("version " + std::to_string(version));
    // Record 7 has shape id 0 and record 6 an unknown type: neither enters anything.
    EXPECT_EQ(tables.shapes.size(), 7u);
    EXPECT_EQ(tables.shapes.count(0), 0u);

    auto* all = shapeAs<IndexedTriangleSetGeometry>(tables, 10);
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all->getName(), "meshAll");
    const IndexedTriangleSet* set = all->getIndexedTriangleSet();
    ASSERT_EQ(set->getNumVertices(), 6u);
    EXPECT_EQ(set->getVertexFormat(), 0x2EBu);
    EXPECT_EQ(set->getMeshUsage(), 0x100u);
    expectStream(set->getPositions(), 0, 0, 6, 3);
    expectStream(set->getNormals(), 0, 1, 6, 3);
    if (version >= 5)
        expectStream(set->getTangents(), 0, 2, 6, 4);
    else
        EXPECT_NE(set->getTangents(), nullptr); // made from texture set 0
    expectStream(set->getTexCoords(0), 0, 3, 6, 2);
    expectStream(set->getTexCoords(2), 0, 5, 6, 2);
    expectStream(set->getColors(), 0, 7, 6, 4);
    expectStream(set->getBlendWeights(), 0, 8, 6, 4);
    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(set->getBlendIndices()[i], i);
    expectStream(set->getGeneric(), 0, 9, 6, 1);
    ASSERT_EQ(set->getNumSubsets(), 2u);
    for (uint32_t s = 0; s < 2; ++s) {
        const IndexedTriangleSet::Subset& subset = set->getSubset(s);
        EXPECT_EQ(subset.firstVertex, 3 * s);
        EXPECT_EQ(subset.numIndices, 3u);
        // Densities are stored for sets 0 and 2 only; older versions compute them (0 here).
        EXPECT_EQ(subset.uvDensities[0], version == 6 ? 1.5f + float(s) : 0.0f);
        EXPECT_EQ(subset.uvDensities[1], 0.0f);
        EXPECT_EQ(subset.uvDensities[2], version == 6 ? 3.5f + float(s) : 0.0f);
        EXPECT_EQ(subset.uvDensities[3], 0.0f);
    }
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(set->getIndex(i), i);
    // Scales 1.0 and 1.01 share key 40: the first stays. The third has the other flag bit.
    Geometry::AttachmentTable* attachments = all->getAttachments();
    ASSERT_NE(attachments, nullptr);
    ASSERT_EQ(attachments->size(), 2u);
    const Geometry::Attachment& first = attachments->at(Geometry::AttachmentKey{40, 40, 40, 0});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data.get()), first.size), "abc");
    const Geometry::Attachment& flagged = attachments->at(Geometry::AttachmentKey{40, 40, 40, 1});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(flagged.data.get()), flagged.size), "q");

    // Single weight: index bytes only, and the generic values right after them.
    auto* skinned = shapeAs<IndexedTriangleSetGeometry>(tables, 11);
    ASSERT_NE(skinned, nullptr);
    const IndexedTriangleSet* skin = skinned->getIndexedTriangleSet();
    EXPECT_EQ(skinned->getSkinningMode(), Geometry::SkinningSingleWeight);
    for (uint32_t v = 0; v < 3; ++v)
        EXPECT_EQ(skin->getBlendIndices()[v], 1 + v);
    expectStream(skin->getGeneric(), 1, 9, 3, 1);

    auto* spline = shapeAs<SplineGeometry>(tables, 12);
    ASSERT_NE(spline, nullptr);
    EXPECT_TRUE(spline->getSpline()->isClosed());
    ASSERT_EQ(spline->getSpline()->getNumCVs(), 4u);
    for (uint32_t v = 0; v < 4; ++v) {
        Vector3 cv;
        spline->getSpline()->getCV(v, cv);
        EXPECT_EQ(cv.x, value(2, 0, v, 0));
        EXPECT_EQ(cv.z, value(2, 0, v, 2));
    }

    ASSERT_EQ(tables.navigationMeshes.count(13), 1u);
    const NavigationMesh* nav = tables.navigationMeshes.at(13);
    EXPECT_EQ(nav->getCellSize(), 0.5f);
    EXPECT_EQ(nav->getGridMaxBound().z, 6.0f);
    ASSERT_EQ(nav->getNumVertices(), 4u);
    EXPECT_EQ(nav->getVertices()[3 * 3 + 1], value(3, 0, 3, 1));
    ASSERT_EQ(nav->getNumNodes(), 2u);
    EXPECT_EQ(nav->getNode(1)->getVertexIndices()[2], 3);
    EXPECT_EQ(static_cast<uint16_t>(nav->getNode(1)->getConnections()[1]), 0u);

    auto* split = shapeAs<MeshSplitGeometry>(tables, 14);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->getKindFlags() & Geometry::KindMeshSplit, Geometry::KindMeshSplit);
    ASSERT_NE(split->getWholeMeshBrep(), nullptr);
    EXPECT_EQ(split->getWholeMeshBrep()->getDataSize(), 48u);
    EXPECT_EQ(split->getWholeMeshBrep()->getData()[47], uint8_t(1 + 47 * 7));
    ASSERT_EQ(split->getNumPieceBreps(), 2u);
    EXPECT_EQ(split->getPieceBrep(1)->getHeader().numPoints, 1u);
    EXPECT_EQ(split->getPieceBrep(1)->getData()[0], 3u);
    expectStream(split->getIndexedTriangleSet()->getTexCoords(0), 4, 3, 3, 2);

    auto* attach = shapeAs<MeshSplitAttachmentGeometry>(tables, 15);
    ASSERT_NE(attach, nullptr);
    ASSERT_EQ(attach->getNumEntries(), 2u);
    EXPECT_EQ(attach->getEntry(1).attachmentId, 9u);
    EXPECT_EQ(attach->getEntry(1).position, 1u);
    const MeshSplitAttachmentSharedData* shared = attach->getSharedData();
    ASSERT_EQ(shared->getNumAttachments(), 2u);
    const MeshSplitAttachmentSharedData::Attachment& placement = shared->getAttachment(1);
    EXPECT_EQ(placement.value, 11u);
    EXPECT_EQ(placement.values[2], 9.0f);
    const double sy = std::sin(0.2f), cy = std::cos(0.2f), sz = std::sin(0.3f), cz = std::cos(0.3f);
    EXPECT_NEAR(placement.transform.at(0, 0), cy * cz, 1e-6);
    EXPECT_NEAR(placement.transform.at(0, 1), cy * sz, 1e-6);
    EXPECT_NEAR(placement.transform.at(0, 2), -sy, 1e-6);
    EXPECT_NEAR(placement.transform.at(2, 2), 3 * std::cos(0.1f) * cy, 1e-5);
    EXPECT_EQ(placement.transform.at(3, 1), 5.0f);

    // 3 indices stay 16-bit with 60000 vertices and become 32-bit with 70000.
    auto* wide16 = shapeAs<IndexedTriangleSetGeometry>(tables, 16);
    auto* wide32 = shapeAs<IndexedTriangleSetGeometry>(tables, 17);
    ASSERT_NE(wide16, nullptr);
    ASSERT_NE(wide32, nullptr);
    EXPECT_NE(wide16->getIndexedTriangleSet()->getIndices16(), nullptr);
    EXPECT_NE(wide32->getIndexedTriangleSet()->getIndices32(), nullptr);
    expectStream(wide16->getIndexedTriangleSet()->getPositions(), 8, 0, 60000, 3);
    expectStream(wide32->getIndexedTriangleSet()->getPositions(), 9, 0, 70000, 3);
}

class ShapesFileReaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new test::TempDir();
        int code = -1;
        if (test::haveTool(test::python())) {
            test::writeFile(s_dir->file("writer.py"), WriterScript);
            test::runCommand(test::python() + " " + s_dir->file("writer.py") + " " + s_dir->path(), &code);
        }
        s_written = code == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static std::string written(uint32_t version)
    {
        return test::readFile(s_dir->file("shapes_v" + std::to_string(version) + ".bin"));
    }

    static bool readBytes(const std::string& bytes, ShapesFileReader::Tables& tables, StreamQueue* queue = nullptr,
                          bool encrypted = false)
    {
        StringFile file(bytes, encrypted);
        return ShapesFileReader::read(file, "test.shapes", queue, tables);
    }

    static inline test::TempDir* s_dir = nullptr;
    static inline bool s_written = false;
};

TEST_F(ShapesFileReaderTest, HeaderWordsGiveVersionAndKeyIndex)
{
    namespace AC = ArchiveCipherSettings;
    struct Case
    {
        uint32_t word;
        bool archive;
        uint32_t version, selector, key;
    } cases[] = {
        {0x00000006, false, 6, 0, 0},
        {0x00000006, true, 6, 0, 0},
        {0x02000005, false, 0, 0, 0x200}, // top seven bits = 1: unsupported
        {0x04000005, false, 5, 0, 0x400},
        {0x00072006, false, 6, 1, 7},     // from a folder: the high half unchanged
        {0x00072006, true, 6, 1, 7 - AC::ProtectionKeyAdjustmentSelector1},
        {0x0007E006, true, 6, 7, 7 - AC::ProtectionKeyAdjustmentOtherSelectors},
        {0x00014006, true, 6, 2, (1 - AC::ProtectionKeyAdjustmentOtherSelectors) & 0xffff},
    };
    for (const Case& c : cases) {
        const ShapesFileReader::Header h = ShapesFileReader::parseHeader(c.word, c.archive);
        EXPECT_EQ(h.version, c.version) << std::hex << c.word;
        EXPECT_EQ(h.keySelector, c.selector) << std::hex << c.word;
        EXPECT_EQ(h.keyIndex, c.key) << std::hex << c.word << " archive " << c.archive;
    }
}

TEST_F(ShapesFileReaderTest, VersionsLogAsTheyAreSupported)
{
    struct Case
    {
        uint32_t header;
        bool loads;
        const char* warning;
        const char* error;
    } cases[] = {
        {6, true, nullptr, nullptr},
        {5, true, "Warning: Old shape file format version found 'test.shapes'.\n", nullptr},
        {4, true, "Warning: Old shape file format version found 'test.shapes'.\n", nullptr},
        {3, false, nullptr, "Error: Unsupported shape file format version found 'test.shapes'.\n"},
        {0x02000005, false, nullptr, "Error: Unsupported shape file format version found 'test.shapes'.\n"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        ShapesFileReader::Tables tables;
        EXPECT_EQ(readBytes(shapesFile(c.header, {record(1, triangleMesh("m", 1))}), tables), c.loads);
        EXPECT_EQ(tables.shapes.size(), c.loads ? 1u : 0u) << c.header;
        EXPECT_EQ(log.warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
        EXPECT_EQ(log.errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    }
}

TEST_F(ShapesFileReaderTest, EveryRecordOfAnIndependentWriterLoadsAsWritten)
{
    if (!s_written)
        GTEST_SKIP() << "python3 is not available";
    scenetest::ScopedNativeFiles files;
    for (uint32_t version : {4u, 5u, 6u}) {
        StreamQueue queue;
        ShapesFileReader::Tables tables;
        test::LogCapture log;
        EXPECT_TRUE(ShapesFileReader::loadFile(s_dir->path() + "/", ("shapes_v" + std::to_string(version) + ".bin").c_str(),
                                               &queue, tables));
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
        expectCrossCheckRecords(tables, version);
    }
}

TEST_F(ShapesFileReaderTest, ProtectedFilesLoadThroughTheFilterAsWritten)
{
    if (!s_written)
        GTEST_SKIP() << "python3 is not available";
    for (uint32_t version : {4u, 6u}) {
        const std::string plain = written(version);
        // From a folder the high half is the key; from an archive the selector shifts it.
        const uint32_t archived = 2 + ArchiveCipherSettings::ProtectionKeyAdjustmentSelector1;
        struct Case
        {
            uint32_t header;
            bool archive;
        } cases[] = {{2u << 16 | version, false}, {archived << 16 | 1u << 13 | version, true}};
        for (const Case& c : cases) {
            const std::string protectedBytes = protect(plain, c.header, 2);
            ASSERT_NE(protectedBytes.substr(8, 64), plain.substr(8, 64));
            test::LogCapture log;
            ShapesFileReader::Tables tables;
            ASSERT_TRUE(test::writeFile(s_dir->file("protected.bin"), protectedBytes));
            if (c.archive) {
                EXPECT_TRUE(readBytes(protectedBytes, tables, nullptr, true));
            } else {
                NativeFile file;
                ASSERT_TRUE(file.open(s_dir->file("protected.bin").c_str(), FileAccessMode::Read));
                EXPECT_TRUE(ShapesFileReader::read(file, "protected.bin", nullptr, tables));
            }
            EXPECT_TRUE(log.errors.empty());
            expectCrossCheckRecords(tables, version);
        }
    }
}

TEST_F(ShapesFileReaderTest, BlockLayoutEdges)
{
    // 3 indices: 6 bytes and 2 of padding with 60000 vertices, 12 bytes with 70000.
    for (uint32_t vertices : {60000u, 70000u}) {
        Bytes b;
        b.u32(3).u32(0).u32(vertices).u32(0);
        if (vertices > 65536)
            b.u32(0).u32(1).u32(2);
        else
            b.u16(0).u16(1).u16(2).u16(0);
        const size_t indexBytes = b.data.size() - 16;
        b.raw(std::string(size_t(vertices) * 12, '\0'));
        uint64_t consumed = 0;
        auto set = ShapesFileReader::decodeTriangleSet(reinterpret_cast<const uint8_t*>(b.data.data()), b.data.size(),
                                                       6, consumed);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(indexBytes, vertices > 65536 ? 12u : 8u);
        EXPECT_EQ(consumed, b.data.size());
        EXPECT_EQ(set->getIndex(2), 2u);
    }
    // Single weight with generic values: they start 3 bytes past a 4-byte boundary.
    Bytes b;
    b.u32(3).u32(0).u32(3).u32(0x340).u16(0).u16(1).u16(2).u16(0);
    b.f32({0, 0, 0, 0, 0, 0, 0, 0, 0}).raw("\x05\x06\x07");
    const size_t genericStart = b.data.size();
    b.f32({1.5f, 2.5f, 3.5f});
    EXPECT_EQ(genericStart % 4, 3u);
    uint64_t consumed = 0;
    auto set =
        ShapesFileReader::decodeTriangleSet(reinterpret_cast<const uint8_t*>(b.data.data()), b.data.size(), 6, consumed);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(consumed, b.data.size());
    EXPECT_EQ(set->getBlendIndices()[2], 7u);
    EXPECT_EQ(set->getGeneric()[2], 3.5f);
}

TEST_F(ShapesFileReaderTest, ACorruptRecordIsRefusedAndTheOthersLoad)
{
    const std::string good = triangleMesh("m", 2);
    auto meshWith = [](auto&& change) {
        Bytes b;
        b.head("bad", 2).f32({0, 0, 0, 1});
        uint32_t counts[4] = {3, 1, 3, 0};
        uint32_t subset[4] = {0, 3, 0, 3};
        uint16_t indices[3] = {0, 1, 2};
        uint32_t attachments = 0, attachmentSize = 0;
        change(counts, subset, indices, attachments, attachmentSize);
        for (uint32_t c : counts)
            b.u32(c);
        for (uint32_t s : subset)
            b.u32(s);
        b.u16(indices[0]).u16(indices[1]).u16(indices[2]).u16(0).f32({0, 0, 0, 1, 0, 0, 0, 1, 0});
        b.u32(attachments);
        if (attachments > 0)
            b.u32(0).u32(attachmentSize).raw("xy");
        return b.data;
    };
    auto nav = [](uint32_t corners, uint16_t vertex, uint16_t link, uint32_t edges) {
        Bytes b;
        b.head("nav", 2).f32({1, 1, 0, 0, 0, 1, 1, 1}).u32(3).u32(1).u32(edges);
        b.f32({0, 0, 0, 1, 0, 0, 0, 1, 0}).u32(corners);
        for (uint32_t k = 0; k < corners; ++k)
            b.u16(k == 0 ? vertex : 0);
        for (uint32_t k = 0; k < corners; ++k)
            b.u16(k == 0 ? link : NavigationMesh::NoConnection);
        return b.data;
    };
    struct Case
    {
        const char* what;
        uint32_t type;
        std::string payload;
    } cases[] = {
        {"index past the vertices", 1, meshWith([](auto*, auto*, uint16_t* i, auto&, auto&) { i[1] = 3; })},
        {"subset past the indices", 1, meshWith([](auto*, uint32_t* s, auto*, auto&, auto&) { s[3] = 4; })},
        {"subset past the vertices", 1, meshWith([](auto*, uint32_t* s, auto*, auto&, auto&) { s[0] = 1; })},
        {"vertex count past the bytes", 1, meshWith([](uint32_t* c, auto*, auto*, auto&, auto&) { c[2] = 4000000; })},
        {"index count past the bytes", 1, meshWith([](uint32_t* c, auto*, auto*, auto&, auto&) { c[0] = 0xffffffff; })},
        {"subset count past the bytes", 1, meshWith([](uint32_t* c, auto*, auto*, auto&, auto&) { c[1] = 0x40000000; })},
        {"attachment size past the bytes", 1,
         meshWith([](auto*, auto*, auto*, uint32_t& n, uint32_t& size) { n = 1, size = 3; })},
        {"attachment count past the bytes", 1,
         meshWith([](auto*, auto*, auto*, uint32_t& n, uint32_t& size) { n = 1000, size = 2; })},
        {"name past the bytes", 1, Bytes().u32(1000).raw("abc").data},
        {"spline points past the bytes", 2, Bytes().head("s", 2).u32(0).u32(0x20000000).f32({1, 2, 3}).data},
        {"navigation node of 257 corners", 3, nav(257, 0, NavigationMesh::NoConnection, 300)},
        {"navigation corner past the vertices", 3, nav(3, 3, NavigationMesh::NoConnection, 3)},
        {"navigation link past the nodes", 3, nav(3, 0, 1, 3)},
        {"navigation corners past the edge count", 3, nav(3, 0, NavigationMesh::NoConnection, 2)},
        {"brep past the bytes", 4,
         triangleMesh("s", 2) + Bytes().u16(1).u16(1).u32(1).raw("abcd").data},
        {"brep piece count past the bytes", 4,
         triangleMesh("s", 2) + Bytes().u16(0).u16(0).u32(0).u32(0x10000000).data},
        {"attachment placements past the bytes", 5,
         Bytes().head("a", 2).u32(3).u32(1).u32(3).u32(0).u32(0).u32(3).u32(0).u32(3).u16(0).u16(1).u16(2).u16(0)
             .f32({0, 0, 0, 1, 0, 0, 0, 1, 0}).u16(1).u16(7).f32({1, 2}).data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        ShapesFileReader::Tables tables;
        StreamQueue queue;
        EXPECT_TRUE(readBytes(shapesFile(6, {record(1, triangleMesh("one", 1)), record(c.type, c.payload),
                                             record(1, triangleMesh("three", 3))}),
                              tables, &queue));
        EXPECT_EQ(tables.shapes.size(), 2u);
        EXPECT_EQ(tables.shapes.count(1) + tables.shapes.count(3), 2u);
        EXPECT_TRUE(tables.navigationMeshes.empty());
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "Error: Shape record 1 (type " + std::to_string(c.type) +
                                     ") of shapes file 'test.shapes' is corrupt.\n");
    }
}

TEST_F(ShapesFileReaderTest, AShortReadKeepsTheEarlierRecords)
{
    const std::string first = record(1, triangleMesh("one", 1));
    struct Case
    {
        const char* what;
        std::string file;
    } cases[] = {
        // The size passes the end by far: refused before any buffer is taken for it.
        {"size past the end", shapesFile(6, {first, Bytes().u32(1).u32(0xfffffff0).raw("abcd").data})},
        {"payload cut", shapesFile(6, {first, record(1, triangleMesh("two", 2))}).substr(0, first.size() + 30)},
        {"record head cut", Bytes().u32(6).u32(2).raw(first).raw(std::string("\x01\x00", 2)).data},
        {"count past the records", Bytes().u32(6).u32(5).raw(first).data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        ShapesFileReader::Tables tables;
        EXPECT_FALSE(readBytes(c.file, tables));
        EXPECT_EQ(tables.shapes.size(), 1u);
        EXPECT_EQ(tables.shapes.count(1), 1u);
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to read shapes file 'test.shapes'.\n"});
    }
}

TEST_F(ShapesFileReaderTest, ShapeIdsEnterOnceAndIdZeroNotAtAll)
{
    StreamQueue queue;
    ShapesFileReader::Tables tables;
    EXPECT_TRUE(readBytes(shapesFile(6, {record(1, triangleMesh("zero", 0)), record(1, triangleMesh("first", 5)),
                                         record(1, triangleMesh("second", 5))}),
                          tables, &queue));
    ASSERT_EQ(tables.shapes.size(), 1u);
    EXPECT_STREQ(tables.shapes.at(5)->getName(), "first");
    EXPECT_EQ(tables.shapes.at(5)->getRefCount(), 1);
}

TEST_F(ShapesFileReaderTest, ARecordAboveSixteenMegabytesWarnsAndLoads)
{
    Bytes big;
    big.raw(triangleMesh("big", 4, 1)).u32(0);
    const uint32_t dataSize = 16u * 1024 * 1024 + 1 - static_cast<uint32_t>(big.data.size()) - 4;
    big.u32(dataSize).raw(std::string(dataSize, 'z'));
    ASSERT_EQ(big.data.size(), 16u * 1024 * 1024 + 1);
    test::LogCapture log;
    ShapesFileReader::Tables tables;
    EXPECT_TRUE(readBytes(shapesFile(6, {record(1, big.data)}), tables));
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: Shape from 'test.shapes' too big (16384 KB).  Maximum "
                                                     "supported size is 16384 KB.\n"});
    ASSERT_EQ(tables.shapes.count(4), 1u);
    ASSERT_NE(tables.shapes.at(4)->getAttachments(), nullptr);
    EXPECT_EQ(tables.shapes.at(4)->getAttachments()->begin()->second.size, dataSize);
}

TEST_F(ShapesFileReaderTest, MissingAndEmptyFilesFailToOpen)
{
    scenetest::ScopedNativeFiles files;
    test::TempDir dir;
    test::writeFile(dir.file("empty.bin"), "");
    for (const char* name : {"missing.bin", "empty.bin"}) {
        test::LogCapture log;
        ShapesFileReader::Tables tables;
        EXPECT_FALSE(ShapesFileReader::loadFile(dir.path() + "/", name, nullptr, tables));
        EXPECT_EQ(log.errors, std::vector<std::string>{std::string("Error: Failed to open shapes file '") + name + "'.\n"});
    }
}
} // namespace
