/*
 * Turns a binary shapes file into geometries and navigation meshes, entered by shape id into the
 * caller's tables. A header word gives the version and the key index; after it come a record count
 * and records of type, byte size and payload, read straight from the file or through a deciphering
 * filter. Each payload is read whole into memory and decoded there, so a corrupt record is logged
 * and passed over while a short read ends the load. Announced counts are checked against the bytes
 * left before the decoders allocate for them. The loader lock is held for a whole read, because
 * the buffers are static.
 */
#include "engine/scene/ShapesFileReader.h"

#include "base/io/ArchiveCipherSettings.h"
#include "base/io/BufferedFileReader.h"
#include "base/io/FileManager.h"
#include "base/io/ByteReader.h"
#include "base/io/FileReadUtil.h"
#include "base/io/UGCProtection.h"
#include "base/log/LogManager.h"
#include "base/math/CubicSpline.h"
#include "base/math/MathUtil.h"
#include "engine/ai/NavigationMesh.h"
#include "engine/geometry/Brep.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/IndexedTriangleSetGeometry.h"
#include "engine/scene/MeshSplitAttachmentGeometry.h"
#include "engine/scene/MeshSplitAttachmentSharedData.h"
#include "engine/scene/MeshSplitGeometry.h"
#include "engine/scene/ShapesFileFormat.h"
#include "engine/scene/SplineGeometry.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/VertexFormatUtil.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace SFF = ShapesFileFormat;

namespace
{
// Guarded by the scene loader's lock.
uint8_t g_readBuffer[BufferedFileReader::DefaultCapacity];
// Allocated on first use at MaxSharedRecordSize and kept for later files. The next record
// overwrites it, so whatever a decoder keeps has to be copied out of it.
std::unique_ptr<uint8_t[]> g_recordBuffer;

// One record's payload.
using Payload = ByteReader;

// The outer modulo turns a padding of 4 into 0: length 5 gives 3, length 8 gives 0.
uint64_t paddingTo4(uint64_t length) { return (4 - length % 4) % 4; }

// Every record type handled here starts with this pair, a padded name and then the id under which
// the result is entered.
struct RecordHead
{
    std::string name;
    uint32_t shapeId = 0;
};

bool readHead(Payload& payload, RecordHead& head)
{
    return payload.paddedString(head.name) && payload.u32(head.shapeId);
}

// Sizes both the densities of a subset and the coordinates of a vertex, so it must count exactly
// the sets that decodeSet reads.
uint32_t texCoordSetCount(uint32_t mask)
{
    uint32_t count = 0;
    for (uint32_t set = 0; set < TriangleSet::NumTexCoordSets; ++set)
        count += (mask & TriangleSet::getTexCoordFormat(set)) != 0 ? 1 : 0;
    return count;
}

// Bytes of one vertex in a block of this format and version.
uint64_t storedVertexSize(uint32_t mask, uint32_t version)
{
    // The position is not optional. This sum has to match the reads in decodeSet term by term,
    // since those reads are not checked one by one. Normals, tangents and one texture-coordinate
    // set take 12 + 12 + 16 + 8 = 48 bytes from version 5 on, but 32 in version 4.
    uint64_t size = 12;
    if ((mask & TriangleSet::FormatNormals) != 0)
        size += 12;
    // A version 4 mask may carry the tangent bit although no tangents are stored; decodeSet then
    // generates them.
    if ((mask & TriangleSet::FormatTangents) != 0 && version >= SFF::FirstVersionWithTangents)
        size += 16;
    size += 8 * uint64_t(texCoordSetCount(mask));
    if ((mask & TriangleSet::FormatColors) != 0)
        size += 16;
    // Either a single index byte, or four float weights and four index bytes, 16 + 4 = 20.
    if ((mask & TriangleSet::FormatBlendWeights) != 0)
        size += (mask & TriangleSet::FormatSingleWeight) != 0 ? 1 : 20;
    if ((mask & TriangleSet::FormatGeneric) != 0)
        size += 4;
    return size;
}

// The block holds four counts, the subsets, the indices, and then one run per vertex attribute,
// not interleaved. Sizes are checked once up front and the later reads ignore their results; only
// the values, subset ranges and indices, can still fail. On null the payload is left wherever
// decoding stopped.
std::unique_ptr<IndexedTriangleSet> decodeSet(Payload& payload, uint32_t version)
{
    uint32_t numIndices = 0, numSubsets = 0, numVertices = 0, format = 0;
    if (!payload.u32(numIndices) || !payload.u32(numSubsets) || !payload.u32(numVertices) || !payload.u32(format))
        return nullptr;
    const uint32_t mask = format & SFF::VertexFormatBits;
    const bool withDensities = version >= SFF::FirstCurrentVersion;
    const bool wideIndices = numVertices > IndexedTriangleSet::MaxVerticesFor16BitIndices;
    // Four words, plus one float for each texture-coordinate set present from version 6 on: with
    // two sets that is 24 bytes, in version 5 only 16.
    const uint64_t subsetBytes = 16 + (withDensities ? 4 * uint64_t(texCoordSetCount(mask)) : 0);
    // Narrow indices are padded to a multiple of four bytes: 5 of them take 10 + 2 = 12. Widening
    // before multiplying keeps a huge count from wrapping.
    const uint64_t indexBytes =
        wideIndices ? uint64_t(numIndices) * 4 : uint64_t(numIndices) * 2 + (numIndices % 2 != 0 ? 2 : 0);
    // Everything the counts announce must be there before anything is allocated.
    if (!payload.fits(numSubsets, subsetBytes) || uint64_t(numSubsets) * subsetBytes + indexBytes > payload.left() ||
        !payload.fits(numVertices, storedVertexSize(mask, version)) ||
        uint64_t(numSubsets) * subsetBytes + indexBytes + uint64_t(numVertices) * storedVertexSize(mask, version) >
            payload.left())
        return nullptr;

    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(numVertices, mask);
    set->addMeshUsage(format >> SFF::MeshUsageShift);
    set->allocateIndices(numIndices);
    set->allocateSubsets(numSubsets);

    for (uint32_t s = 0; s < numSubsets; ++s) {
        IndexedTriangleSet::Subset subset;
        payload.u32(subset.firstVertex);
        payload.u32(subset.numVertices);
        payload.u32(subset.firstIndex);
        payload.u32(subset.numIndices);
        if (withDensities)
            for (uint32_t uv = 0; uv < TriangleSet::NumTexCoordSets; ++uv)
                if ((mask & TriangleSet::getTexCoordFormat(uv)) != 0)
                    payload.f32(subset.uvDensities[uv]);
        // Added in 64 bits, as a first vertex of 0xffffffff with a count of 2 would wrap to 1 in
        // 32 bits and pass.
        if (uint64_t(subset.firstVertex) + subset.numVertices > numVertices ||
            uint64_t(subset.firstIndex) + subset.numIndices > numIndices)
            return nullptr;
        set->setSubset(subset, s);
    }

    for (uint32_t i = 0; i < numIndices; ++i) {
        uint32_t index = 0;
        if (wideIndices) {
            payload.u32(index);
        } else {
            uint16_t narrow = 0;
            payload.u16(narrow);
            index = narrow;
        }
        // With no vertices at all, any index fails here.
        if (index >= numVertices)
            return nullptr;
        set->setIndex(index, i);
    }
    // Steps over the two bytes that indexBytes added for an odd count; without this the positions
    // would be read two bytes early.
    if (!wideIndices && numIndices % 2 != 0)
        payload.skip(2);

    float v[4] = {};
    for (uint32_t i = 0; i < numVertices; ++i) {
        payload.floats(v, 3);
        set->setPosition(Vector3(v[0], v[1], v[2]), i);
    }
    if ((mask & TriangleSet::FormatNormals) != 0)
        for (uint32_t i = 0; i < numVertices; ++i) {
            payload.floats(v, 3);
            set->setNormal(Vector3(v[0], v[1], v[2]), i);
        }
    // The version test repeats the one in storedVertexSize; the two must change together.
    if ((mask & TriangleSet::FormatTangents) != 0 && version >= SFF::FirstVersionWithTangents)
        for (uint32_t i = 0; i < numVertices; ++i) {
            payload.floats(v, 4);
            set->setTangent(v, i);
        }
    for (uint32_t uv = 0; uv < TriangleSet::NumTexCoordSets; ++uv)
        if ((mask & TriangleSet::getTexCoordFormat(uv)) != 0)
            for (uint32_t i = 0; i < numVertices; ++i) {
                payload.floats(v, 2);
                set->setTexCoord(uv, v, i);
            }
    if ((mask & TriangleSet::FormatColors) != 0)
        for (uint32_t i = 0; i < numVertices; ++i) {
            payload.floats(v, 4);
            set->setColor(v, i);
        }
    if ((mask & TriangleSet::FormatBlendWeights) != 0) {
        if ((mask & TriangleSet::FormatSingleWeight) != 0) {
            // One index byte per vertex and no weights; what follows is not realigned.
            for (uint32_t i = 0; i < numVertices; ++i)
                set->setBlendIndices(payload.take(1), i);
        } else {
            // All weights come first, then all index bytes, so this takes two passes over the
            // vertices.
            for (uint32_t i = 0; i < numVertices; ++i) {
                payload.floats(v, 4);
                set->setBlendWeights(v, i);
            }
            for (uint32_t i = 0; i < numVertices; ++i)
                set->setBlendIndices(payload.take(4), i);
        }
    }
    if ((mask & TriangleSet::FormatGeneric) != 0)
        for (uint32_t i = 0; i < numVertices; ++i) {
            payload.f32(v[0]);
            set->setGeneric(v[0], i);
        }

    // Older files lack values that version 6 stores. They are derived only here, once indices,
    // positions and texture coordinates are all in place.
    if (version < SFF::FirstCurrentVersion) {
        // Version 5 stores its tangents, so only version 4 needs them generated, and only when the
        // mask asks for them. A negative set number leaves them ungenerated.
        if (version < SFF::FirstVersionWithTangents && (mask & TriangleSet::FormatTangents) != 0) {
            const int32_t uvSet = VertexFormatUtil::getBlendWeightMode(mask);
            if (uvSet >= 0)
                set->generateTangents(static_cast<uint32_t>(uvSet));
        }
        // The subsets were stored above without file densities. Each is fetched, given a density
        // per texture-coordinate set over its own index range, and written back.
        for (uint32_t s = 0; s < numSubsets; ++s) {
            IndexedTriangleSet::Subset subset = set->getSubset(s);
            for (uint32_t uv = 0; uv < TriangleSet::NumTexCoordSets; ++uv)
                subset.uvDensities[uv] = set->computeUvDensity(uv, subset.firstIndex, subset.numIndices);
            set->setSubset(subset, s);
        }
    }
    return set;
}

// Owns what has been decoded so far, so an early return from a decoder frees it. The attachments
// stay null when the record has none.
struct MeshRecord
{
    Vector3 center;
    float radius = 0.0f;
    std::unique_ptr<IndexedTriangleSet> set;
    std::unique_ptr<Geometry::AttachmentTable> attachments;
};

// Shared by plain and splittable meshes. On success the payload stands right behind the last
// attachment, where the splittable record goes on with its breps.
bool decodeMesh(Payload& payload, uint32_t version, MeshRecord& mesh)
{
    if (!payload.f32(mesh.center.x) || !payload.f32(mesh.center.y) || !payload.f32(mesh.center.z) ||
        !payload.f32(mesh.radius))
        return false;
    mesh.set = decodeSet(payload, version);
    uint32_t count = 0;
    // Each attachment takes at least its flags and its size.
    if (!mesh.set || !payload.u32(count) || !payload.fits(count, 8))
        return false;
    // No table is made for zero attachments; the callers test the pointer before handing it on.
    if (count == 0)
        return true;
    mesh.attachments = std::make_unique<Geometry::AttachmentTable>();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flags = 0, size = 0;
        Vector3 scale(1.0f, 1.0f, 1.0f);
        if (!payload.u32(flags))
            return false;
        // The three scale floats are present only with this flag; otherwise the key is built from
        // a scale of 1, 1, 1.
        if ((flags & SFF::AttachmentHasScale) != 0 && !payload.floats(&scale.x, 3))
            return false;
        const uint8_t* data = nullptr;
        // The data is not padded: the next attachment's flags follow directly, whatever the size.
        if (!payload.u32(size) || (data = payload.take(size)) == nullptr)
            return false;
        // Bit 1 is the key flag and bit 2 announces the scale, so flags of 6 mean flag 1 with a
        // stored scale.
        const uint8_t flag = static_cast<uint8_t>((flags >> SFF::AttachmentKeyFlagShift) & 1);
        const Geometry::AttachmentKey key = Geometry::AttachmentKey::fromScale(scale, flag);
        // The first attachment of a key wins. The payload has already moved past the duplicate's
        // data, so skipping it keeps the reads in step.
        if (mesh.attachments->count(key) != 0)
            continue;
        Geometry::Attachment& entry = (*mesh.attachments)[key];
        // An empty attachment still gets a one-byte block, while its recorded size stays 0.
        entry.data = std::make_unique<uint8_t[]>(size > 0 ? size : 1);
        if (size > 0)
            std::memcpy(entry.data.get(), data, size);
        entry.size = size;
        entry.flag = flag;
    }
    return true;
}

// The counts in the 8-byte header determine the body's size. The header is itself a multiple of
// four, so padding the body alone keeps the next brep aligned: a body of 10 bytes is followed by 2
// of padding.
std::unique_ptr<Brep> decodeBrep(Payload& payload)
{
    Brep::Header header;
    if (!payload.u16(header.numPoints) || !payload.u16(header.numFaces) || !payload.u32(header.numEdges))
        return nullptr;
    const uint64_t size = Brep::getSerializedSize(header);
    const uint8_t* data = payload.take(size);
    if (data == nullptr || !payload.skip(paddingTo4(size)))
        return nullptr;
    return Brep::createFromData(header, data);
}

// Returns a geometry to which no reference has been added here; enterGeometry adds the one that
// the table holds.
Geometry* decodeIndexedTriangleSet(Payload& payload, const RecordHead& head, uint32_t version, StreamQueue* queue)
{
    MeshRecord mesh;
    if (!decodeMesh(payload, version, mesh))
        return nullptr;
    auto* geometry =
        new IndexedTriangleSetGeometry(head.name.c_str(), std::move(mesh.set), mesh.center, queue, mesh.radius);
    if (mesh.attachments)
        geometry->setAttachments(std::move(mesh.attachments));
    return geometry;
}

Geometry* decodeSpline(Payload& payload, const RecordHead& head, StreamQueue* queue)
{
    uint32_t closed = 0, count = 0;
    if (!payload.u32(closed) || !payload.u32(count) || !payload.fits(count, 12))
        return nullptr;
    // The count was checked at 12 bytes a point, so this allocation cannot exceed what the payload
    // backs and the reads below need no test.
    std::vector<Vector3> points(count);
    for (Vector3& p : points)
        payload.floats(&p.x, 3);
    // Only the value 1 closes the curve; any other leaves it open.
    auto spline = std::make_unique<CubicSpline>(closed == 1);
    spline->setCVs(count, points.data());
    return new SplineGeometry(head.name.c_str(), std::move(spline), queue);
}

// Works in two passes over the same bytes: the first validates the nodes, the second fills the
// mesh. A check added later belongs in the first pass, because the second has no failure path that
// would free the mesh.
NavigationMesh* decodeNavigationMesh(Payload& payload)
{
    float cellSize = 0.0f, cellHeight = 0.0f;
    Vector3 gridMin, gridMax;
    uint32_t numVertices = 0, numNodes = 0, numEdges = 0;
    if (!payload.f32(cellSize) || !payload.f32(cellHeight) || !payload.floats(&gridMin.x, 3) ||
        !payload.floats(&gridMax.x, 3) || !payload.u32(numVertices) || !payload.u32(numNodes) ||
        !payload.u32(numEdges))
        return nullptr;
    if (!payload.fits(numVertices, 12))
        return nullptr;
    // Remembered so that the second pass can return to the vertices.
    const uint64_t vertexStart = payload.position();
    payload.skip(uint64_t(numVertices) * 12);
    // A first pass checks the nodes, so that a corrupt record allocates no mesh.
    if (!payload.fits(numNodes, 4) || !payload.fits(numEdges, 4))
        return nullptr;
    uint64_t corners = 0;
    for (uint32_t n = 0; n < numNodes; ++n) {
        uint32_t count = 0;
        if (!payload.u32(count) || count > SFF::MaxNavigationNodeCorners)
            return nullptr;
        // A node stores all its vertex numbers and then all its links, two bytes each. With 3
        // corners the vertices sit at bytes 0, 2 and 4 and the links at 6, 8 and 10.
        const uint8_t* entries = payload.take(uint64_t(count) * 4);
        if (entries == nullptr)
            return nullptr;
        for (uint32_t k = 0; k < count; ++k) {
            const uint16_t vertex = FileReadUtil::getUInt16LE(entries + 2 * k);
            const uint16_t link = FileReadUtil::getUInt16LE(entries + 2 * (count + k));
            // NoConnection is the one link value allowed outside the node range.
            if (vertex >= numVertices || (link != NavigationMesh::NoConnection && link >= numNodes))
                return nullptr;
        }
        corners += count;
    }
    // The mesh is constructed for numEdges, so the corners of all nodes together must not exceed
    // it: two triangles need at least 6.
    if (corners > numEdges)
        return nullptr;

    auto* mesh = new NavigationMesh(gridMin, gridMax, numVertices, numNodes, numEdges, cellSize, cellHeight);
    payload.rewind(vertexStart);
    float v[3] = {};
    for (uint32_t i = 0; i < numVertices; ++i) {
        payload.floats(v, 3);
        mesh->addVertex(v[0], v[1], v[2]);
    }
    // Reused by all nodes and resized to each one's corner count.
    std::vector<int16_t> indices, links;
    for (uint32_t n = 0; n < numNodes; ++n) {
        uint32_t count = 0;
        payload.u32(count);
        const uint8_t* entries = payload.take(uint64_t(count) * 4);
        indices.resize(count);
        links.resize(count);
        for (uint32_t k = 0; k < count; ++k) {
            // The sixteen bits are handed on as a signed value, so vertex 40000 is passed as
            // -25536.
            indices[k] = static_cast<int16_t>(FileReadUtil::getUInt16LE(entries + 2 * k));
            links[k] = static_cast<int16_t>(FileReadUtil::getUInt16LE(entries + 2 * (count + k)));
        }
        mesh->addNode(count, indices.data(), links.data(), 0.0f);
    }
    return mesh;
}

// After the mesh part come the brep of the whole shape, a piece count and one brep per piece. One
// bad piece fails the whole record, and everything decoded until then is freed by its owners.
Geometry* decodeMeshSplit(Payload& payload, const RecordHead& head, uint32_t version, StreamQueue* queue)
{
    MeshRecord mesh;
    if (!decodeMesh(payload, version, mesh))
        return nullptr;
    std::unique_ptr<Brep> whole = decodeBrep(payload);
    uint32_t numPieces = 0;
    // Each piece takes at least its header, which bounds the count before the loop starts.
    if (!whole || !payload.u32(numPieces) || !payload.fits(numPieces, Brep::HeaderSize))
        return nullptr;
    std::vector<std::unique_ptr<Brep>> pieces;
    for (uint32_t i = 0; i < numPieces; ++i) {
        std::unique_ptr<Brep> piece = decodeBrep(payload);
        if (!piece)
            return nullptr;
        pieces.push_back(std::move(piece));
    }
    auto* geometry = new MeshSplitGeometry(head.name.c_str(), std::move(mesh.set), mesh.center, std::move(whole),
                                           std::move(pieces), 0, queue, mesh.radius);
    if (mesh.attachments)
        geometry->setAttachments(std::move(mesh.attachments));
    return geometry;
}

// Scale, then rotation about x, y and z, then translation, in rows for row vectors.
Matrix44 placementMatrix(const float* rotation, const float* scale, const float* translation)
{
    // The angles are in radians, in the order x, y, z.
    const float sx = std::sin(rotation[0]), cx = std::cos(rotation[0]);
    const float sy = std::sin(rotation[1]), cy = std::cos(rotation[1]);
    const float sz = std::sin(rotation[2]), cz = std::cos(rotation[2]);
    const float kx = scale[0], ky = scale[1], kz = scale[2];
    // With a rotation of a quarter turn about z and a scale of 2, the first row becomes about 0,
    // 2, 0: the x axis ends up along y at double length.
    return Matrix44(kx * cy * cz, kx * cy * sz, -kx * sy, 0.0f,                                    //
                    ky * (sx * sy * cz - cx * sz), ky * (sx * sy * sz + cx * cz), ky * sx * cy, 0.0f, //
                    kz * (cx * sy * cz + sx * sz), kz * (cx * sy * sz - sx * cz), kz * cx * cy, 0.0f, //
                    translation[0], translation[1], translation[2], 1.0f);
}

// The record holds a triangle set, a 16-bit count with that many ids, and then as many placements.
// The ids and placements are parallel runs matched by index.
Geometry* decodeMeshSplitAttachments(Payload& payload, const RecordHead& head, uint32_t version, StreamQueue* queue)
{
    std::unique_ptr<IndexedTriangleSet> set = decodeSet(payload, version);
    // The count shares the alignment of the ids: 3 ids make 2 + 6 = 8 bytes and need no padding, 2
    // ids make 6 and are followed by 2.
    uint16_t count = 0;
    if (!set || !payload.u16(count) || !payload.fits(count, 2))
        return nullptr;
    std::vector<MeshSplitAttachmentGeometry::Entry> entries(count);
    for (uint16_t i = 0; i < count; ++i) {
        payload.u16(entries[i].attachmentId);
        // Ties the id to the placement of the same index in the shared data.
        entries[i].position = i;
    }
    // The u16 run, its count included, keeps what follows 4-byte aligned.
    if ((count % 2 == 0 && !payload.skip(2)) || !payload.fits(count, SFF::AttachmentPlacementSize))
        return nullptr;
    std::vector<MeshSplitAttachmentSharedData::Attachment> placements(count);
    // Nine floats for the transform, three more and one word make the 52 bytes of
    // AttachmentPlacementSize; the reads go unchecked on the strength of that.
    for (MeshSplitAttachmentSharedData::Attachment& placement : placements) {
        float rotation[3] = {}, scale[3] = {}, translation[3] = {};
        payload.floats(rotation, 3);
        payload.floats(scale, 3);
        payload.floats(translation, 3);
        placement.transform = placementMatrix(rotation, scale, translation);
        payload.floats(placement.values, 3);
        payload.u32(placement.value);
    }
    auto* shared = new MeshSplitAttachmentSharedData(std::move(set), std::move(placements), queue);
    return new MeshSplitAttachmentGeometry(head.name.c_str(), std::move(entries), shared, queue);
}

// Drops one reference and deletes the geometry when none remains. Null is accepted.
void releaseGeometry(Geometry* geometry)
{
    if (geometry != nullptr && geometry->removeReference() <= 0)
        delete geometry;
}

void enterGeometry(ShapesFileReader::Tables& tables, uint32_t shapeId, Geometry* geometry)
{
    // Id 0 names no shape, and the first record of an id wins.
    geometry->addReference();
    // The id is tested first, so 0 never reaches the table. The reference added above lets a
    // rejected geometry go through the same release as an entered one.
    if (shapeId == 0 || !tables.shapes.emplace(shapeId, geometry).second)
        releaseGeometry(geometry);
}

// Unlike shapes, a navigation mesh with id 0 is entered. A repeated id releases the newcomer.
void enterNavigationMesh(ShapesFileReader::Tables& tables, uint32_t shapeId, NavigationMesh* mesh)
{
    mesh->addReference();
    if (!tables.navigationMeshes.emplace(shapeId, mesh).second)
        NavigationMesh::release(mesh);
}

// False when the payload does not hold what it announces.
bool decodeRecord(uint32_t type, const uint8_t* data, uint64_t size, uint32_t version, StreamQueue* queue,
                  ShapesFileReader::Tables& tables)
{
    // An unknown type, such as 0 or 6, is skipped without an error; its bytes have already been
    // read, so the next record still starts in the right place.
    if (type < SFF::RecordIndexedTriangleSet || type > SFF::RecordMeshSplitAttachments)
        return true;
    Payload payload(data, size);
    RecordHead head;
    if (!readHead(payload, head))
        return false;
    // Handled apart because the result is no Geometry and goes into a table of its own.
    if (type == SFF::RecordNavigationMesh) {
        NavigationMesh* mesh = decodeNavigationMesh(payload);
        if (mesh == nullptr)
            return false;
        enterNavigationMesh(tables, head.shapeId, mesh);
        return true;
    }
    Geometry* geometry = nullptr;
    switch (type) {
    case SFF::RecordIndexedTriangleSet:
        geometry = decodeIndexedTriangleSet(payload, head, version, queue);
        break;
    case SFF::RecordSpline:
        geometry = decodeSpline(payload, head, queue);
        break;
    case SFF::RecordMeshSplit:
        geometry = decodeMeshSplit(payload, head, version, queue);
        break;
    // Only the split attachments are left here, given the range test and the branch above. A new
    // record type needs its own case as well as a wider range test.
    default:
        geometry = decodeMeshSplitAttachments(payload, head, version, queue);
        break;
    }
    if (geometry == nullptr)
        return false;
    enterGeometry(tables, head.shapeId, geometry);
    return true;
}

// The value is left untouched when fewer than four bytes can be read.
bool readU32(File& file, uint32_t& value)
{
    uint8_t bytes[4];
    if (!FileReadUtil::readExactly(file, bytes, 4))
        return false;
    value = FileReadUtil::getUInt32LE(bytes);
    return true;
}

// Clamps to 0 when the position is unknown or at or past the end, so the unsigned difference
// cannot wrap.
uint64_t bytesLeft(File& file)
{
    const int64_t size = file.getSize();
    const int64_t position = file.tell();
    return size > position && position >= 0 ? static_cast<uint64_t>(size - position) : 0;
}

// False means that the stream itself failed. Records entered before that stay in the tables, and
// the caller still has to release them.
bool readRecords(File& source, const char* name, uint32_t version, StreamQueue* queue,
                 ShapesFileReader::Tables& tables)
{
    LogManager& log = LogManager::getInstance();
    uint32_t numRecords = 0;
    if (!readU32(source, numRecords)) {
        log.printError("Error: Failed to read shapes file '%s'.\n", name);
        return false;
    }
    for (uint32_t r = 0; r < numRecords; ++r) {
        uint32_t type = 0, size = 0;
        if (!readU32(source, type) || !readU32(source, size)) {
            log.printError("Error: Failed to read shapes file '%s'.\n", name);
            return false;
        }
        // A size past the end is a short read, found before anything is allocated for it.
        if (size > bytesLeft(source)) {
            log.printError("Error: Failed to read shapes file '%s'.\n", name);
            return false;
        }
        // Frees an oversized record's buffer at the end of its iteration; buffer points either
        // here or at the shared block.
        std::unique_ptr<uint8_t[]> own;
        uint8_t* buffer = nullptr;
        if (size > SFF::MaxSharedRecordSize) {
            log.printWarning("Warning: Shape from '%s' too big (%u KB).  Maximum supported size is %u KB.\n", name,
                             size / 1024, SFF::MaxSharedRecordSize / 1024);
            // A failed allocation gives null instead of throwing and is reported below like a
            // failed read.
            own.reset(new (std::nothrow) uint8_t[size]);
            buffer = own.get();
        } else {
            // A record of exactly 16 MB still fits here, as the test above is strict.
            if (!g_recordBuffer)
                g_recordBuffer.reset(new (std::nothrow) uint8_t[SFF::MaxSharedRecordSize]);
            buffer = g_recordBuffer.get();
        }
        if (buffer == nullptr || !FileReadUtil::readExactly(source, buffer, size)) {
            log.printError("Error: Failed to read shapes file '%s'.\n", name);
            return false;
        }
        // The source already stands behind the record, so a corrupt one costs only itself: the
        // loop goes on and the file still counts as read.
        if (!decodeRecord(type, buffer, size, version, queue, tables))
            log.printError("Error: Shape record %u (type %u) of shapes file '%s' is corrupt.\n", r, type, name);
        // Called after each decoded record, including skipped and corrupt ones.
        if (queue != nullptr)
            queue->markEnd();
    }
    return true;
}
} // namespace

// Gives back the one reference that entering added per object. The maps are cleared afterwards, so
// no released pointer stays behind and a second call does nothing.
void ShapesFileReader::Tables::releaseAll()
{
    for (auto& entry : shapes)
        releaseGeometry(entry.second);
    shapes.clear();
    for (auto& entry : navigationMeshes)
        NavigationMesh::release(entry.second);
    navigationMeshes.clear();
}

// Bits 0 to 7 hold the version, 13 to 15 the key selector and 16 to 31 the key index. The mark is
// read from bits that also belong to the index.
ShapesFileReader::Header ShapesFileReader::parseHeader(uint32_t word, bool fromEncryptedArchive)
{
    Header header;
    header.version = word & SFF::VersionMask;
    // Version 0 lies below MinVersion, so read() rejects the file by its ordinary range test.
    if ((word >> SFF::UnsupportedMarkShift) == SFF::UnsupportedMark)
        header.version = 0;
    header.keySelector = (word >> SFF::KeySelectorShift) & SFF::KeySelectorMask;
    header.keyIndex = word >> SFF::KeyIndexShift;
    if (header.keySelector != 0 && fromEncryptedArchive) {
        const uint32_t adjustment = header.keySelector == 1 ? ArchiveCipherSettings::ProtectionKeyAdjustmentSelector1
                                                            : ArchiveCipherSettings::ProtectionKeyAdjustmentOtherSelectors;
        // The mask keeps the result in 16 bits when the subtraction wraps: with an adjustment of
        // 5, index 2 becomes 65533. The result may also be 0, which read() takes as not
        // enciphered.
        header.keyIndex = (header.keyIndex - adjustment) & 0xffff;
    }
    return header;
}

// The header is taken from the file itself, since the key index that sets up the filter comes from
// it. False may leave some records in the tables.
bool ShapesFileReader::read(File& file, const char* name, StreamQueue* queue, Tables& tables)
{
    // Held until return, because the read buffer and the record buffer are shared by all loads.
    // Being declared first, it is released after the filter and the buffered reader are gone.
    std::lock_guard<Mutex> lock(U3MLoad::getLoaderMutex());
    LogManager& log = LogManager::getInstance();
    uint32_t word = 0;
    if (!readU32(file, word)) {
        log.printError("Error: Failed to read shapes file '%s'.\n", name);
        return false;
    }
    const Header header = parseHeader(word, file.isEncrypted());
    if (header.version < SFF::MinVersion || header.version > SFF::MaxVersion) {
        log.printError("Error: Unsupported shape file format version found '%s'.\n", name);
        return false;
    }
    if (header.version < SFF::FirstCurrentVersion)
        log.printWarning("Warning: Old shape file format version found '%s'.\n", name);

    // Built behind the header, which is never enciphered.
    BufferedFileReader buffered(&file, g_readBuffer, sizeof(g_readBuffer), false);
    // Key index 0 means that the records are stored plain.
    if (header.keyIndex == 0)
        return readRecords(file, name, header.version, queue, tables);
    // Both readers live on this stack frame, and the filter, declared last, goes before the reader
    // it draws on.
    UGCProtection filter(header.keyIndex, &buffered, false);
    return readRecords(filter, name, header.version, queue, tables);
}

// The directory and the name are joined as they are, so the directory must bring its own trailing
// separator. Messages give the name without the directory.
bool ShapesFileReader::loadFile(const std::string& directory, const char* fileName, StreamQueue* queue,
                                Tables& tables)
{
    const char* name = fileName != nullptr ? fileName : "";
    const std::string path = directory + name;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), FileAccessMode::Read));
    // An empty file is refused here along with one that did not open.
    if (!file || !file->isOpen() || file->getSize() <= 0) {
        LogManager::getInstance().printError("Error: Failed to open shapes file '%s'.\n", name);
        return false;
    }
    return read(*file, name, queue, tables);
}

// Decodes a bare triangle-set block from memory, without record head or file header. The caller
// must supply the version, which is not range-checked here.
std::unique_ptr<IndexedTriangleSet> ShapesFileReader::decodeTriangleSet(const uint8_t* data, uint64_t size,
                                                                        uint32_t version, uint64_t& consumed)
{
    Payload payload(data, size);
    std::unique_ptr<IndexedTriangleSet> set = decodeSet(payload, version);
    // Set on failure too, where it tells how far decoding got; on success it is where data behind
    // the block begins.
    consumed = payload.position();
    return set;
}
