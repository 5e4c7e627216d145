/*
 * Merges suitable child shapes of a split shape into one mesh, and keeps the records that number
 * split shapes per scene file. createAttachments first picks the children and adds up their sizes,
 * then allocates once and appends each mesh at running offsets. For the records, setNextFileId
 * opens a file, getNextSplitShapeIndex hands out indices within it, and registerSplitShape stores
 * an index under the file that is current at that moment. One mutex guards all these records. A
 * removed shape has to be marked before its index is drawn, since only that call looks it up.
 */
#include "engine/scene/MeshSplitManager.h"

#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/scene/BxShape.h"
#include "engine/entity/EntityClassId.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/MeshSplitAttachmentGeometry.h"
#include "engine/scene/MeshSplitAttachmentSharedData.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
// The mesh usage of a set merged into attachments.
constexpr uint32_t UsageAttachment = 0x20;
// Below the 16-bit index limit with room for the restart value.
constexpr uint32_t MaxAttachmentVertices = 65534;
// A record's number is stored in the 16-bit Entry::position; with this limit the last one is
// 65533, so it cannot wrap.
constexpr uint32_t MaxAttachments = 65534;

// A child shape's mesh when it can be merged: one subset, 16-bit indices, normals and the
// first texture coordinates.
IndexedTriangleSet* attachmentMesh(Node* child)
{
    if (child == nullptr || !child->isOfClass(EntityClassId::Shape))
        return nullptr;
    auto* shape = static_cast<BxShape*>(child);
    Geometry* geometry = shape->getGeometry();
    if (shape->getNumMaterials() != 1 || geometry == nullptr)
        return nullptr;
    // The geometry may have no set or one of another type; the cast gives null for both.
    auto* set = dynamic_cast<IndexedTriangleSet*>(geometry->getTriangleSet());
    if (set == nullptr || !set->hasFormat(TriangleSet::FormatNormals | TriangleSet::FormatTexCoords0) ||
        set->getNumSubsets() != 1 || set->has32BitIndices())
        return nullptr;
    return set;
}

// Appends one child's mesh at the given offsets, moved into the split shape's space by the
// child's local matrix, as subset index; the record keeps the matrix and the moved sphere.
void appendAttachmentMesh(IndexedTriangleSet& child, const BoundingVolume* volume, const Matrix44& matrix,
                          uint32_t vertexOffset, uint32_t indexOffset, uint32_t index, IndexedTriangleSet& combined,
                          MeshSplitAttachmentSharedData::Attachment& record)
{
    // This changes the child's own set, not a copy. The count and the attribute pointers are
    // fetched afterwards so that they describe the optimized mesh.
    child.addMeshUsage(UsageAttachment);
    child.optimize();
    // Positions take the full matrix, but normals and tangents are directions: the orthonormalized
    // copy turns them without scaling their length.
    Matrix44 rotation = matrix;
    MathUtil::orthonormalize(rotation);
    const uint32_t count = child.getNumVertices();
    const float* positions = child.getPositions();
    const float* normals = child.getNormals();
    const float* tangents = child.getTangents();
    for (uint32_t j = 0; j < count; ++j) {
        const Vector3 p(positions[3 * j], positions[3 * j + 1], positions[3 * j + 2]);
        combined.setPosition(matrix.transformPoint(p), vertexOffset + j);
        const Vector3 n(normals[3 * j], normals[3 * j + 1], normals[3 * j + 2]);
        combined.setNormal(rotation.transformDirection(n), vertexOffset + j);
        if (tangents != nullptr) {
            const Vector3 t = rotation.transformDirection(
                Vector3(tangents[4 * j], tangents[4 * j + 1], tangents[4 * j + 2]));
            // The handedness is the combined set's own (zero) value.
            const float* old = combined.getTangents() + 4 * static_cast<size_t>(vertexOffset + j);
            const float xyzw[4] = {t.x, t.y, t.z, old[3]};
            combined.setTangent(xyzw, vertexOffset + j);
        }
        // The height within the child, for the shader to sway the attachment by.
        combined.setGeneric(std::clamp(p.z / 100.0f, -1.0f, 1.0f), vertexOffset + j);
        // The chosen children share one vertex format, so an attribute present here has its place
        // in the combined set too.
        for (uint32_t set = 0; set < TriangleSet::NumTexCoordSets; ++set)
            if (const float* uv = child.getTexCoords(set))
                combined.setTexCoord(set, uv + 2 * static_cast<size_t>(j), vertexOffset + j);
        if (const float* colors = child.getColors())
            combined.setColor(colors + 4 * static_cast<size_t>(j), vertexOffset + j);
    }
    const uint32_t numIndices = child.getNumIndices();
    // A child's indices count from its own first vertex: with vertexOffset 100, its index 5
    // becomes 105.
    for (uint32_t k = 0; k < numIndices; ++k)
        combined.setIndex(child.getIndex(k) + vertexOffset, indexOffset + k);

    record.transform = matrix;
    BoundingSphere sphere;
    // Without a volume the default sphere is transformed and recorded instead.
    if (volume != nullptr)
        sphere.set(*volume);
    sphere.transform(matrix);
    const Vector3 center = sphere.getCenter();
    const float radius = sphere.getRadius();
    record.values[0] = center.x;
    record.values[1] = center.y;
    record.values[2] = center.z;
    // The float's bits are copied, not its number converted, so a reader has to copy them back
    // into a float to get the radius.
    std::memcpy(&record.value, &radius, sizeof(radius)); // as the shapes file keeps it

    IndexedTriangleSet::Subset subset;
    subset.firstVertex = vertexOffset;
    subset.numVertices = count;
    subset.firstIndex = indexOffset;
    subset.numIndices = numIndices;
    // The density is measured on the combined mesh, so this must come after the vertices and
    // indices above are written.
    for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k)
        subset.uvDensities[k] = combined.computeUvDensity(k, indexOffset, numIndices);
    combined.setSubset(subset, index);
}
} // namespace

std::unique_ptr<BxShape> MeshSplitManager::createAttachments(const char* name, BxShape& splitShape,
                                                             StreamQueue* queue)
{
    // A child chosen in the first pass and its mesh, so that the second pass needs no new tests.
    // Neither pointer is owned.
    struct Taken
    {
        BxShape* shape;
        IndexedTriangleSet* set;
    };
    std::vector<Taken> taken;
    uint32_t numVertices = 0;
    uint32_t numIndices = 0;
    for (uint32_t i = 0; i < splitShape.getNumChildren(); ++i) {
        Node* child = splitShape.getChild(i);
        IndexedTriangleSet* set = attachmentMesh(child);
        // A mesh that would bring the total up to the limit is passed over, but the loop goes on,
        // so a smaller child after it can still be taken.
        if (set == nullptr || numVertices + set->getNumVertices() >= IndexedTriangleSet::MaxVerticesFor16BitIndices)
            continue;
        auto* shape = static_cast<BxShape*>(child);
        // The first child taken decides the material and vertex format, because the merged mesh
        // has just one of each; the order of the children therefore matters.
        if (!taken.empty() && (shape->getMaterial(0) != taken[0].shape->getMaterial(0) ||
                               set->getVertexFormat() != taken[0].set->getVertexFormat()))
            continue;
        taken.push_back({shape, set});
        numVertices += set->getNumVertices();
        numIndices += set->getNumIndices();
    }
    // Children with empty meshes can pass the tests above, so the total may be 0 even when some
    // were taken.
    if (taken.empty() || numVertices < 1 || numVertices > MaxAttachmentVertices || taken.size() > MaxAttachments)
        return nullptr;

    auto combined = std::make_unique<IndexedTriangleSet>();
    // The generic value is added to the format for the height that appendAttachmentMesh writes per
    // vertex.
    combined->allocateVertices(numVertices, taken[0].set->getVertexFormat() | TriangleSet::FormatGeneric);
    combined->allocateIndices(numIndices);
    combined->allocateSubsets(static_cast<uint32_t>(taken.size()));
    // Subset i, record i and entry i all belong to the same taken child.
    std::vector<MeshSplitAttachmentSharedData::Attachment> records(taken.size());
    std::vector<MeshSplitAttachmentGeometry::Entry> entries(taken.size());
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    for (uint32_t i = 0; i < taken.size(); ++i) {
        BxShape& child = *taken[i].shape;
        appendAttachmentMesh(*taken[i].set, child.getGeometry()->getBoundingVolume(), child.getLocalMatrix(),
                             vertexOffset, indexOffset, i, *combined, records[i]);
        // Each attachment belongs to a face of the trunk; until the boundary representation
        // is read, all belong to the first.
        entries[i].attachmentId = 0;
        entries[i].position = static_cast<uint16_t>(i);
        // The sizes are read after the append, which optimized the set. Children of 100, 50 and 30
        // vertices start at 0, 100 and 150.
        vertexOffset += taken[i].set->getNumVertices();
        indexOffset += taken[i].set->getNumIndices();
    }
    auto* shared = new MeshSplitAttachmentSharedData(std::move(combined), std::move(records), queue);
    auto* geometry = new MeshSplitAttachmentGeometry(name, std::move(entries), shared, queue);
    auto shape = std::make_unique<BxShape>(name, geometry);
    shape->setShapeFlags(taken[0].shape->getShapeFlags());
    shape->copyFrom(*taken[0].shape);
    // The vertices are already in the split shape's space, so a matrix taken over from the first
    // child would move them twice. This must stay after copyFrom.
    shape->setLocalMatrix(Matrix44());
    return shape;
}

MeshSplitManager& MeshSplitManager::getInstance()
{
    // Built on the first call; the language makes that initialization happen once even when
    // threads race for it.
    static MeshSplitManager instance;
    return instance;
}

int32_t MeshSplitManager::setNextFileId(bool untracked)
{
    std::lock_guard<Mutex> lock(m_mutex);
    // An untracked file uses up no id: tracked, untracked, tracked gives 0, -1, 1 on a new
    // manager.
    m_currentFileId = untracked ? Untracked : static_cast<int32_t>(m_nextFileId++);
    m_nextSplitShapeIndex = 0;
    return m_currentFileId;
}

int32_t MeshSplitManager::getCurrentFileId()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_currentFileId;
}

int32_t MeshSplitManager::getNextSplitShapeIndex()
{
    std::lock_guard<Mutex> lock(m_mutex);
    if (m_currentFileId == Untracked)
        return 0;
    // The index is spent even when the shape is gone, so later shapes keep their numbers: with
    // index 1 marked, three calls give 0, -1, 2.
    const uint32_t index = m_nextSplitShapeIndex++;
    if (m_savedRemoved.count({m_currentFileId, index}) != 0)
        return RemovedShape;
    return static_cast<int32_t>(index);
}

void MeshSplitManager::registerSplitShape(BxShape* shape, StreamQueue*, int32_t index, bool& replaced)
{
    // Set before the early returns, so the caller gets a defined value on every path.
    replaced = false;
    if (shape == nullptr)
        return;
    std::lock_guard<Mutex> lock(m_mutex);
    if (m_currentFileId == Untracked)
        return;
    const uint32_t id = shape->getId();
    // Shapes are matched by entity id and no pointer is kept. Registering one again leaves its
    // first file and index in place.
    const bool known = std::any_of(m_registered.begin(), m_registered.end(),
                                   [id](const Registration& r) { return r.entityId == id; });
    if (!known)
        m_registered.push_back({id, m_currentFileId, index});
}

uint32_t MeshSplitManager::getNumRegisteredSplitShapes()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_registered.size());
}

void MeshSplitManager::markSavedShapeRemoved(int32_t fileId, uint32_t index)
{
    std::lock_guard<Mutex> lock(m_mutex);
    // Marking the same pair twice changes nothing, and an index already handed out is not taken
    // back.
    m_savedRemoved.insert({fileId, index});
}

void MeshSplitManager::resetSplitShapes()
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_registered.clear();
    m_savedRemoved.clear();
    m_nextFileId = 0;
    // Unlike a new manager, which starts untracked, a reset one tracks at once under file 0; the
    // next tracked file also gets id 0.
    m_currentFileId = 0;
    m_nextSplitShapeIndex = 0;
}
