// The text form of IndexedTriangleSet in scene files: one element per vertex, triangle,
// subset and attachment. Every count is checked against the arrays it sizes, so a broken
// mesh is dropped with an error instead of writing or reading past them.

#include "base/log/LogManager.h"
#include "base/math/BoundingSphere.h"
#include "base/math/BoundingVolume.h"
#include "base/math/MathUtil.h"
#include "base/math/Matrix44.h"
#include "base/string/StringUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/IndexedTriangleSetGeometry.h"
#include "engine/scene/MeshSplitAttachmentGeometry.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"

#include <cmath>
#include <cstring>

namespace
{
// Texture coordinates must lie in (-UvLimit, UvLimit].
constexpr uint32_t UvLimit = 8;
// Larger counts cannot come from a real mesh and would only exhaust memory.
constexpr int32_t MaxVertexCount = 1 << 24;
constexpr int32_t MaxTriangleCount = 1 << 24;
constexpr uint32_t MaxSubsetCount = 1 << 16;

// The format must take the mesh name as %s and then the shape id as %u, in that order, because the
// arguments are fixed here.
void meshError(U3MLoad::TextMeshState& mesh, const char* format)
{
    LogManager::getInstance().printError(format, mesh.name.c_str(), mesh.shapeId);
}

// A signed "count"; false (nothing written) when absent.
bool readCount(const char** attributes, int32_t& count)
{
    return SAXAttributeUtil::tryGetInt("count", count, attributes);
}

// Every uv of every present set within (-UvLimit, UvLimit].
bool uvsInRange(const IndexedTriangleSet& set)
{
    // The bounds are lopsided: 8.0 passes and -8.0 fails. The test in the loop is written as a
    // negated "inside" check so that a NaN, for which both comparisons are false, also counts as
    // out of range.
    const float limit = static_cast<float>(UvLimit);
    for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k) {
        const float* uvs = set.getTexCoords(k);
        if (uvs == nullptr)
            continue;
        const size_t count = static_cast<size_t>(set.getNumVertices()) * 2;
        for (size_t i = 0; i < count; ++i)
            if (!(uvs[i] <= limit && uvs[i] > -limit))
                return false;
    }
    return true;
}

// Scale, then rotation about x, y and z, then translation, with row vectors.
// An attachment record's three values and its word hold its bounding sphere: the centre,
// and the radius's bits, as the binary shapes file stores them.
void setSphere(MeshSplitAttachmentSharedData::Attachment& record, const float center[3], float radius)
{
    record.values[0] = center[0];
    record.values[1] = center[1];
    record.values[2] = center[2];
    // The bits are copied, not the number converted: a radius of 1.0 is stored as the word
    // 0x3F800000, not as 1.
    std::memcpy(&record.value, &radius, sizeof(radius));
}

// Builds a row-vector matrix from a translation, angles in radians and a scale. Each scale factor
// multiplies a whole rotation row, which is what makes scaling happen before rotation. With s =
// (2, 1, 1) and 90 degrees about z, row 0 becomes (0, 2, 0), so the point (1, 0, 0) lands on (0,
// 2, 0) plus the translation.
void composeMatrix(const float t[3], const float r[3], const float s[3], float out[16])
{
    const float cx = std::cos(r[0]), sx = std::sin(r[0]);
    const float cy = std::cos(r[1]), sy = std::sin(r[1]);
    const float cz = std::cos(r[2]), sz = std::sin(r[2]);
    // Rows of Rx * Ry * Rz for row vectors (x applied first).
    const float rot[9] = {
        cy * cz, cy * sz, -sy,
        sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy,
        cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy,
    };
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            out[row * 4 + col] = s[row] * rot[row * 3 + col];
        out[row * 4 + 3] = 0.0f;
    }
    out[12] = t[0];
    out[13] = t[1];
    out[14] = t[2];
    out[15] = 1.0f;
}
} // namespace

// Gives up the current mesh. The null set is the signal the other handlers test first, so after
// one error the remaining elements of that mesh are skipped without further messages. The faces
// and attachments arrays keep their contents until startTriangleSet clears them.
void U3MElementHandlers::dropMesh(U3MLoad& loader)
{
    loader.m_mesh.set.reset();
    loader.m_mesh.numVertices = 0;
    loader.m_mesh.numIndices = 0;
    loader.m_mesh.numSubsets = 0;
    loader.m_mesh.numAttachments = 0;
}

// Turns the boolean attributes of the vertices element into format bits, an absent one counting as
// false. For example, normal and uv0 set to true give 0x1 | 0x2 = 0x3.
uint32_t U3MElementHandlers::readVertexFormat(const char** attributes)
{
    uint32_t format = 0;
    const struct
    {
        const char* name;
        uint32_t bits;
    } bits[] = {{"normal", 0x1}, {"uv0", 0x2}, {"uv1", 0x4}, {"uv2", 0x8}, {"uv3", 0x10},
                {"color", 0x20}, {"tangent", 0x80}, {"generic", 0x200}};
    for (const auto& b : bits)
        if (SAXAttributeUtil::getBool(b.name, false, attributes))
            format |= b.bits;
    // Single weight takes precedence over plain blend weights and sets both bits, so a test for
    // FormatBlendWeights covers the two kinds and FormatSingleWeight tells them apart.
    if (SAXAttributeUtil::getBool("singleblendweights", false, attributes))
        format |= TriangleSet::FormatBlendWeights | TriangleSet::FormatSingleWeight;
    else if (SAXAttributeUtil::getBool("blendweights", false, attributes))
        format |= TriangleSet::FormatBlendWeights;
    return format;
}

namespace
{
// The attributes of a vertex element, found in one walk over them.
enum VertexAttribute
{
    VertexPosition,
    VertexNormal,
    VertexTexCoords0, // to VertexTexCoords0 + NumTexCoordSets - 1
    // Numbered past the last texture coordinate slot, so that VertexTexCoords0 + k never runs into
    // the colour slot.
    VertexColor = VertexTexCoords0 + TriangleSet::NumTexCoordSets,
    VertexBlendWeights,
    VertexBlendIndices,
    VertexGeneric,
    VertexAttributeCount
};

// The vertex attribute an attribute name is, or -1.
int vertexAttributeOf(const char* name)
{
    // The short-circuit order matters: a character is read only when the one before it is not the
    // terminator, so an empty or one-letter name is never read past its end.
    const bool oneLetter = name[0] != '\0' && name[1] == '\0';
    const bool twoLetters = name[0] != '\0' && name[1] != '\0' && name[2] == '\0';
    switch (name[0]) {
    case 'p':
        return oneLetter ? VertexPosition : -1;
    case 'n':
        return oneLetter ? VertexNormal : -1;
    case 'c':
        return oneLetter ? VertexColor : -1;
    case 'g':
        return oneLetter ? VertexGeneric : -1;
    case 't':
        // The digit selects the set, so "t2" gives VertexTexCoords0 + 2, and a digit at or above
        // the number of sets is treated as an unknown name.
        if (twoLetters && name[1] >= '0' && name[1] < '0' + static_cast<int>(TriangleSet::NumTexCoordSets))
            return VertexTexCoords0 + (name[1] - '0');
        return -1;
    case 'b':
        if (twoLetters && name[1] == 'w')
            return VertexBlendWeights;
        if (twoLetters && name[1] == 'i')
            return VertexBlendIndices;
        return -1;
    default:
        return -1;
    }
}
} // namespace

// Fills one vertex from its attributes and returns false, with nothing written, when there is no
// position. The set's format, fixed when its vertices were allocated, decides which other values
// are stored; attributes the format lacks are ignored. The caller must have checked index against
// the vertex count.
bool U3MElementHandlers::readVertex(IndexedTriangleSet& set, uint32_t index, const char** attributes)
{
    // The first attribute of a name wins, as in a lookup by name.
    const char* values[VertexAttributeCount] = {};
    // Names and values alternate in the list, which ends with a null name, hence the step of two.
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        const int which = vertexAttributeOf(a[0]);
        if (which >= 0 && values[which] == nullptr)
            values[which] = a[1];
    }
    const char* position = values[VertexPosition];
    if (position == nullptr)
        return false;
    float p[3] = {0.0f, 0.0f, 0.0f};
    U3MAttributes::parseSeparatedFloats(position, p, 3);
    set.setPosition(Vector3(p[0], p[1], p[2]), index);
    const uint32_t format = set.getVertexFormat();
    if ((format & TriangleSet::FormatNormals) != 0) {
        float n[3] = {0.0f, 0.0f, 0.0f};
        if (U3MAttributes::parseSeparatedFloats(values[VertexNormal], n, 3))
            set.setNormal(Vector3(n[0], n[1], n[2]), index);
    }
    for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k) {
        float uv[2] = {0.0f, 0.0f};
        if ((format & TriangleSet::getTexCoordFormat(k)) != 0 &&
            U3MAttributes::parseSeparatedFloats(values[VertexTexCoords0 + k], uv, 2))
            set.setTexCoord(k, uv, index);
    }
    if ((format & TriangleSet::FormatColors) != 0) {
        // The starting value has a last component of 1, which stays when the text does not supply
        // it.
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        U3MAttributes::parseSeparatedFloats(values[VertexColor], c, 4);
        set.setColor(c, index);
    }
    if ((format & TriangleSet::FormatBlendWeights) != 0) {
        // With a single weight no weights are written at all; only the blend indices below are.
        if ((format & TriangleSet::FormatSingleWeight) == 0) {
            float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (const char* text = values[VertexBlendWeights]) {
                StringUtil::parseFloatList(text, w, 4, ' ');
                // Weights are scaled to add up to 1: "2 1 1 0" has the sum 4 and becomes 0.5,
                // 0.25, 0.25, 0. A sum of zero is left alone, which avoids dividing by it.
                const float sum = w[0] + w[1] + w[2] + w[3];
                if (sum > 0.0f)
                    for (float& v : w)
                        v /= sum;
            }
            set.setBlendWeights(w, index);
        }
        uint8_t bi[4] = {0, 0, 0, 0};
        if (const char* text = values[VertexBlendIndices])
            StringUtil::parseUInt8List(text, bi, 4, ' ');
        set.setBlendIndices(bi, index);
    }
    if ((format & TriangleSet::FormatGeneric) != 0) {
        float g = 0.0f;
        if (values[VertexGeneric] != nullptr)
            StringUtil::parseFloat(values[VertexGeneric], g);
        set.setGeneric(g, index);
    }
    return true;
}

void U3MElementHandlers::startTriangleSet(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    // The flag lives in the loader's mesh state and is not reset with the mesh, so a file with
    // many text meshes warns once.
    if (!mesh.warned) {
        LogManager::getInstance().printWarning("Warning: u3m contains non-binary indexed triangle sets: %s\n",
                                               loader.m_fileName.c_str());
        mesh.warned = true;
    }
    // Clears whatever an earlier mesh left behind, so that no count or array from it can leak into
    // this one.
    dropMesh(loader);
    mesh.faces.clear();
    mesh.attachments.clear();
    mesh.format = 0;
    mesh.center = Vector3();
    mesh.radius = 0.0f;

    const char* name = SAXAttributeUtil::getString("name", attributes);
    uint32_t shapeId = 0;
    // The set is created only after this test. Without a name or a shape id it stays null, and the
    // child elements and endTriangleSet then do nothing.
    if (name == nullptr || !SAXAttributeUtil::tryGetUInt("shapeId", shapeId, attributes))
        return;
    mesh.set = std::make_unique<IndexedTriangleSet>();
    mesh.name = name;
    mesh.shapeId = shapeId;
    uint32_t usage = 0;
    if (SAXAttributeUtil::tryGetUInt("meshUsage", usage, attributes))
        mesh.set->addMeshUsage(usage);
    float center[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    // The sphere is taken only when both attributes are there; otherwise centre and radius keep
    // the zeros set above.
    if (SAXAttributeUtil::getString("bvCenter", attributes) != nullptr &&
        SAXAttributeUtil::tryGetFloat("bvRadius", radius, attributes)) {
        U3MAttributes::getSeparatedFloats("bvCenter", center, 3, attributes);
        mesh.center = Vector3(center[0], center[1], center[2]);
        mesh.radius = radius;
    }
    mesh.isOptimized = U3MAttributes::getFlagTrue("isOptimized", attributes);
    mesh.isAttachment = SAXAttributeUtil::getBool("isAttachment", false, attributes);
}

// Allocates the vertex arrays from the declared count and format. It has to run before any vertex,
// triangle or subset is read, since those are checked against the allocated size.
void U3MElementHandlers::startVertices(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    int32_t count = 0;
    if (!readCount(attributes, count)) {
        meshError(mesh, "Error: Missing vertices count attribute in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    // A set that already has vertices is refused, so a second vertices element cannot reallocate
    // arrays that have been partly filled.
    if (count < 0 || count > MaxVertexCount || mesh.set->getNumVertices() != 0) {
        meshError(mesh, "Error: Invalid vertices count attribute in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    const uint32_t format = readVertexFormat(attributes);
    mesh.format = format;
    mesh.set->allocateVertices(static_cast<uint32_t>(count), format);
    // The set knows how many vertices were declared, while this counter holds how many have been
    // read and is the index of the next one.
    mesh.numVertices = 0;
}

void U3MElementHandlers::startVertex(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    IndexedTriangleSet& set = *mesh.set;
    // Testing the position here lets the error be reported before the index is used, and it is why
    // the result of readVertex needs no check below.
    if (SAXAttributeUtil::getString("p", attributes) == nullptr) {
        meshError(mesh, "Error: Missing position data in vertex in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    const uint32_t index = mesh.numVertices;
    // With a declared count of 3, indices 0 to 2 are accepted and a fourth vertex, index 3, drops
    // the mesh.
    if (index >= set.getNumVertices()) {
        meshError(mesh, "Error: Too many vertices in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    readVertex(set, index, attributes);
    mesh.numVertices = index + 1;
}

void U3MElementHandlers::startTriangles(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    int32_t count = 0;
    if (!readCount(attributes, count)) {
        meshError(mesh, "Error: Missing indices count attribute in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    if (count < 0 || count > MaxTriangleCount || mesh.set->getNumIndices() != 0) {
        meshError(mesh, "Error: Invalid indices count attribute in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    // The attribute counts triangles, the array holds indices. At the limit of 1 << 24 triangles
    // the product is 50331648, which still fits in 32 bits.
    mesh.set->allocateIndices(static_cast<uint32_t>(count) * 3);
    mesh.numIndices = 0;
}

void U3MElementHandlers::startTriangle(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    IndexedTriangleSet& set = *mesh.set;
    const char* text = SAXAttributeUtil::getString("vi", attributes);
    uint32_t vi[3] = {0, 0, 0};
    // An element without three readable indices is passed over without advancing numIndices, so
    // the next triangle takes its place in the array.
    if (text == nullptr || StringUtil::parseUIntList(text, vi, 3, ' ') != 3)
        return;
    if (mesh.numIndices + 3 > set.getNumIndices()) {
        meshError(mesh, "Error: Too many triangles in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    // All three indices are checked before the first is stored, so a triangle is written whole or
    // not at all. The vertices must already be allocated, as with none every index is out of
    // range.
    for (uint32_t i : vi) {
        if (i >= set.getNumVertices()) {
            meshError(mesh, "Error: Vertex index out of range in triangle set '%s' (%u).\n");
            dropMesh(loader);
            return;
        }
    }
    for (uint32_t i = 0; i < 3; ++i)
        set.setIndex(vi[i], mesh.numIndices + i);
    mesh.numIndices += 3;
}

void U3MElementHandlers::startSubsets(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    const char* text = SAXAttributeUtil::getString("count", attributes);
    if (text == nullptr) {
        meshError(mesh, "Error: Missing subset count attribute in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    const int32_t count = StringUtil::parseInt(text);
    // The negative test comes first because the cast would turn -1 into a huge unsigned number.
    // The upper limit also keeps attachment positions, which are stored in 16 bits, from
    // overflowing.
    if (count < 0 || static_cast<uint32_t>(count) > MaxSubsetCount || mesh.set->getNumSubsets() != 0) {
        meshError(mesh, "Error: Invalid subset count attribute in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    mesh.set->allocateSubsets(static_cast<uint32_t>(count));
    mesh.numSubsets = 0;
}

void U3MElementHandlers::startSubset(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    IndexedTriangleSet& set = *mesh.set;
    // Also catches a subset that comes before any subsets element, when the set still has none
    // allocated.
    if (mesh.numSubsets >= set.getNumSubsets()) {
        meshError(mesh, "Error: Too many subsets in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    IndexedTriangleSet::Subset subset;
    if (!SAXAttributeUtil::tryGetUInt("firstVertex", subset.firstVertex, attributes) ||
        !SAXAttributeUtil::tryGetUInt("numVertices", subset.numVertices, attributes) ||
        !SAXAttributeUtil::tryGetUInt("firstIndex", subset.firstIndex, attributes) ||
        !SAXAttributeUtil::tryGetUInt("numIndices", subset.numIndices, attributes)) {
        meshError(mesh, "Error: Missing attribute in subset in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    // 64-bit sums: a range whose end wraps around is still out of range.
    if (uint64_t(subset.firstVertex) + subset.numVertices > set.getNumVertices() ||
        uint64_t(subset.firstIndex) + subset.numIndices > set.getNumIndices()) {
        meshError(mesh, "Error: Subset out of range in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    static const char* const densityNames[TriangleSet::NumTexCoordSets] = {"uvDensity0", "uvDensity1", "uvDensity2",
                                                                           "uvDensity3"};
    for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k) {
        if ((set.getVertexFormat() & TriangleSet::getTexCoordFormat(k)) == 0)
            continue;
        // A density given in the file wins; a missing one is computed from the subset's triangles.
        // That reads the index range, so it must follow the range check above, and the triangles
        // must have been read already.
        if (!SAXAttributeUtil::tryGetFloat(densityNames[k], subset.uvDensities[k], attributes))
            subset.uvDensities[k] = set.computeUvDensity(k, subset.firstIndex, subset.numIndices);
    }
    set.setSubset(subset, mesh.numSubsets);
    ++mesh.numSubsets;
}

void U3MElementHandlers::startAttachments(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    if (!mesh.isAttachment) {
        meshError(mesh, "Error: Unexpected attachments in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    uint32_t count = 0;
    if (!SAXAttributeUtil::tryGetUInt("count", count, attributes)) {
        meshError(mesh, "Error: Missing attachments count attribute in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    // Attachment n belongs to subset n and may take its bounding sphere from it, so there can be
    // no more attachments than subsets. The subsets element therefore has to come first.
    if (count > mesh.set->getNumSubsets()) {
        meshError(mesh, "Error: Not enough subsets for the attachments in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    // Both arrays get their full size here and are then filled by index, entry n of one belonging
    // to entry n of the other.
    mesh.faces.assign(count, MeshSplitAttachmentGeometry::Entry());
    mesh.attachments.assign(count, MeshSplitAttachmentSharedData::Attachment());
    mesh.numAttachments = 0;
}

void U3MElementHandlers::startAttachment(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    const uint32_t n = mesh.numAttachments;
    // The array is empty until startAttachments has sized it, so an attachment outside that
    // element is refused here as well.
    if (n >= mesh.faces.size()) {
        meshError(mesh, "Error: Too many attachments in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    uint32_t faceIndex = 0;
    if (!SAXAttributeUtil::tryGetUInt("faceIndex", faceIndex, attributes)) {
        meshError(mesh, "Error: Missing faceIndex in attachment in triangle set '%s' (%u).\n");
        dropMesh(loader);
        return;
    }
    mesh.faces[n].attachmentId = static_cast<uint16_t>(faceIndex);
    // Attachments are limited by the subset count, at most 65536, so n is at most 65535 and fits
    // in 16 bits.
    mesh.faces[n].position = static_cast<uint16_t>(n);
    float t[3] = {0.0f, 0.0f, 0.0f};
    float r[3] = {0.0f, 0.0f, 0.0f};
    // The starting values, no translation, no rotation and a scale of 1, give the identity matrix
    // when the attributes are absent.
    float s[3] = {1.0f, 1.0f, 1.0f};
    U3MAttributes::getSeparatedFloats("translation", t, 3, attributes);
    U3MAttributes::getSeparatedFloats("rotation", r, 3, attributes);
    U3MAttributes::getSeparatedFloats("scale", s, 3, attributes);
    // Angles are in degrees in the file, while composeMatrix passes them to sin and cos, which
    // take radians: 90 becomes about 1.5708.
    for (float& angle : r)
        angle = MathUtil::degToRad(angle);
    MeshSplitAttachmentSharedData::Attachment& record = mesh.attachments[n];
    composeMatrix(t, r, s, record.transform.m);

    float center[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    if (SAXAttributeUtil::getString("bvCenter", attributes) != nullptr &&
        SAXAttributeUtil::tryGetFloat("bvRadius", radius, attributes)) {
        U3MAttributes::getSeparatedFloats("bvCenter", center, 3, attributes);
        setSphere(record, center, radius);
    } else {
        // Attachments never outnumber the subsets, so subset n exists.
        const IndexedTriangleSet::Subset& subset = mesh.set->getSubset(n);
        const float* positions = mesh.set->getPositions();
        // The sphere is fitted around the subset's own vertices. Positions are three packed
        // floats, so firstVertex 10 starts 30 floats in. With no positions, an empty subset or no
        // sphere made, the record keeps the default sphere it was assigned.
        if (positions != nullptr && subset.numVertices != 0) {
            std::unique_ptr<BoundingSphere> sphere(BoundingVolume::createMinimalSphere(
                positions + static_cast<size_t>(subset.firstVertex) * 3, subset.numVertices, 3 * sizeof(float)));
            if (sphere) {
                const Vector3 sphereCenter = sphere->getCenter();
                const float c[3] = {sphereCenter.x, sphereCenter.y, sphereCenter.z};
                setSphere(record, c, sphere->getRadius());
            }
        }
    }
    mesh.numAttachments = n + 1;
}

// Turns the collected mesh into a geometry and files it under its shape id. The tangents wait
// until now because they need the vertices and triangles complete. Whichever way it leaves, the
// mesh state holds no set afterwards.
void U3MElementHandlers::endTriangleSet(U3MLoad& loader)
{
    U3MLoad::TextMeshState& mesh = loader.m_mesh;
    if (!mesh.set)
        return;
    // Shape id 0 is not accepted as a key; such a mesh is discarded without a message.
    if (mesh.shapeId == 0) {
        dropMesh(loader);
        return;
    }
    IndexedTriangleSet& set = *mesh.set;
    // This only reports; the mesh is still turned into a geometry.
    if (!uvsInRange(set))
        LogManager::getInstance().printError("Error: UVs out of range [-%u, %u] '%s'.\n", UvLimit, UvLimit,
                                             mesh.name.c_str());
    // Tangents follow the first texture coordinate set that is present, and the loop stops there.
    // A format with tangents but no such set gets none generated.
    if ((set.getVertexFormat() & TriangleSet::FormatTangents) != 0) {
        for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k) {
            if ((set.getVertexFormat() & TriangleSet::getTexCoordFormat(k)) != 0) {
                set.generateTangents(k);
                break;
            }
        }
    }
    set.setOptimized(mesh.isOptimized);
    Geometry* geometry = nullptr;
    if (mesh.isAttachment) {
        // The set is moved out of the mesh state in either branch, so the reference taken above
        // must not be used from here on.
        auto* shared = new MeshSplitAttachmentSharedData(std::move(mesh.set), std::move(mesh.attachments),
                                                         loader.m_loadQueue);
        geometry = new MeshSplitAttachmentGeometry(mesh.name.c_str(), std::move(mesh.faces), shared,
                                                   loader.m_loadQueue);
        // A moved-from vector has no guaranteed contents, so both are cleared to leave them empty
        // for certain.
        mesh.faces.clear();
        mesh.attachments.clear();
    } else {
        geometry = new IndexedTriangleSetGeometry(mesh.name.c_str(), std::move(mesh.set), mesh.center,
                                                  loader.m_loadQueue, mesh.radius);
    }
    geometry->addReference();
    // The reference added above is the one m_shapes holds. If the shape id is already taken,
    // emplace keeps the first geometry, and this one gives its reference back and is deleted when
    // none remains.
    if (!loader.m_shapes.emplace(mesh.shapeId, geometry).second && geometry->removeReference() < 1)
        delete geometry;
    if (loader.m_loadQueue != nullptr)
        loader.m_loadQueue->markEnd();
    dropMesh(loader);
}
