/*
 * Checks cooked triangle-mesh bytes, turns them into a mesh interface, a bounding tree and an edge
 * map, and makes and destroys shapes over such parts. read goes through the data in order:
 * vertices, indices, tree header, tree arrays, edge map. The tree passes through a TreeBlock,
 * which is filled, then validated, and only then handed to Bullet. createMeshShape takes raw
 * pointers and hangs a MeshShapeInfo on the shape, so its shapes have to end in destroyMeshShape,
 * which undoes that set-up.
 */
#include "engine/physics/Bt2TriangleMeshCooking.h"

#include "base/io/ByteReader.h"
#include "engine/physics/Bt2CookedDataFormat.h"
#include "engine/physics/Bt2ShapeRecords.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace Fmt = Bt2CookedDataFormat;

namespace
{
// The triangle index and part of a quantised leaf, as Bullet packs them.
constexpr int TriangleIndexBits = 21;

bool finite3(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void toFloatData(const float* v, btVector3FloatData& out)
{
    for (int k = 0; k < 4; ++k)
        out.m_floats[k] = k < 3 ? v[k] : 0.0f;
}

// Holds the tree between the bytes and Bullet. The counts keep the sign they were read with, so
// read turns negative ones away before the vectors are sized by them.
struct TreeBlock
{
    float boundsMin[4] = {};
    float boundsMax[4] = {};
    float quantization[4] = {};
    // A count of the nodes in use, not the index of one: with 5 stored nodes and a value of 3,
    // nodes 0 to 2 are checked and nodes 3 and 4 are not.
    int32_t currentNode = 0;
    int32_t useQuantization = 0;
    int32_t numLeafNodes = 0;
    int32_t numQuantizedNodes = 0;
    int32_t traversalMode = 0;
    int32_t numSubtrees = 0;
    std::vector<btOptimizedBvhNodeFloatData> nodes;
    std::vector<btQuantizedBvhNodeData> quantizedNodes;
    std::vector<btBvhSubtreeInfoData> subtrees;
};

// Keeps the bit pattern: 0xFFFFFFFF comes back as -1, the mark of a leaf in an unquantised node's
// escape index.
bool readI32(ByteReader& reader, int32_t& value)
{
    uint32_t bits = 0;
    if (!reader.u32(bits))
        return false;
    value = static_cast<int32_t>(bits);
    return true;
}

bool readU16s(ByteReader& reader, unsigned short* values, int count)
{
    for (int k = 0; k < count; ++k) {
        uint16_t v = 0;
        if (!reader.u16(v))
            return false;
        values[k] = v;
    }
    return true;
}

bool readTreeHeader(ByteReader& reader, TreeBlock& tree)
{
    return reader.floats(tree.boundsMin, 4) && reader.floats(tree.boundsMax, 4) && reader.floats(tree.quantization, 4) &&
           readI32(reader, tree.currentNode) && readI32(reader, tree.useQuantization) &&
           readI32(reader, tree.numLeafNodes) && readI32(reader, tree.numQuantizedNodes) &&
           readI32(reader, tree.traversalMode) && readI32(reader, tree.numSubtrees);
}

// Needs counts that are non-negative and already measured against the data; -1 cast to size_t
// would ask for an enormous vector. A false return leaves the block partly filled.
bool readTreeArrays(ByteReader& reader, TreeBlock& tree)
{
    tree.nodes.resize(static_cast<size_t>(tree.numLeafNodes));
    for (btOptimizedBvhNodeFloatData& node : tree.nodes) {
        if (!reader.floats(node.m_aabbMinOrg.m_floats, 4) || !reader.floats(node.m_aabbMaxOrg.m_floats, 4) ||
            !readI32(reader, node.m_escapeIndex) || !readI32(reader, node.m_subPart) ||
            !readI32(reader, node.m_triangleIndex) || !reader.skip(4))
            return false;
        std::memset(node.m_pad, 0, sizeof(node.m_pad));
    }
    tree.quantizedNodes.resize(static_cast<size_t>(tree.numQuantizedNodes));
    for (btQuantizedBvhNodeData& node : tree.quantizedNodes)
        if (!readU16s(reader, node.m_quantizedAabbMin, 3) || !readU16s(reader, node.m_quantizedAabbMax, 3) ||
            !readI32(reader, node.m_escapeIndexOrTriangleIndex))
            return false;
    tree.subtrees.resize(static_cast<size_t>(tree.numSubtrees));
    for (btBvhSubtreeInfoData& subtree : tree.subtrees)
        if (!readI32(reader, subtree.m_rootNodeIndex) || !readI32(reader, subtree.m_subtreeSize) ||
            !readU16s(reader, subtree.m_quantizedAabbMin, 3) || !readU16s(reader, subtree.m_quantizedAabbMax, 3))
            return false;
    return true;
}

// Whether node i is a leaf, and if not how far its subtree reaches (its escape index).
bool nodeShape(const TreeBlock& tree, size_t i, uint32_t triangleCount, bool& leaf, int64_t& escape)
{
    if (tree.useQuantization != 0) {
        // One signed number serves both cases: 5 is a leaf for triangle 5, and -7 is an internal
        // node whose subtree, itself included, spans 7 nodes.
        const int32_t value = tree.quantizedNodes[i].m_escapeIndexOrTriangleIndex;
        leaf = value >= 0;
        // The bits above the low 21 hold the part, and only part 0 is accepted: 2097152 (1 << 21)
        // would mean part 1 and fails.
        if (leaf)
            return (value >> TriangleIndexBits) == 0 && static_cast<uint32_t>(value) < triangleCount;
        // Widened before the sign is changed, since the lowest int32_t has no positive counterpart
        // in 32 bits.
        escape = -static_cast<int64_t>(value);
        return true;
    }
    const btOptimizedBvhNodeFloatData& node = tree.nodes[i];
    leaf = node.m_escapeIndex == -1;
    if (leaf)
        return node.m_subPart == 0 && node.m_triangleIndex >= 0 &&
               static_cast<uint32_t>(node.m_triangleIndex) < triangleCount;
    escape = node.m_escapeIndex;
    return finite3(node.m_aabbMinOrg.m_floats) && finite3(node.m_aabbMaxOrg.m_floats);
}

// The walk from node 0 that the recursive traversal takes: every internal node holds a
// left subtree right behind it and a right subtree after that, both within its escape.
bool validRecursiveTree(const TreeBlock& tree, size_t nodeCount, uint32_t triangleCount)
{
    struct Span
    {
        int64_t node;
        int64_t end;
    };
    if (nodeCount == 0)
        return false;
    // An explicit stack keeps the depth of the tree off the call stack. With two triangles,
    // quantised nodes holding -3, 0 and 1 give the span {0, 3}, then {1, 2} and {2, 3}, both
    // leaves.
    std::vector<Span> todo{{0, static_cast<int64_t>(nodeCount)}};
    while (!todo.empty()) {
        const Span span = todo.back();
        todo.pop_back();
        if (span.node < 0 || span.node >= span.end)
            return false;
        bool leaf = false;
        int64_t escape = 0;
        if (!nodeShape(tree, static_cast<size_t>(span.node), triangleCount, leaf, escape))
            return false;
        if (leaf)
            continue;
        const int64_t end = span.node + escape;
        const int64_t left = span.node + 1;
        // The smallest internal node is itself and two leaves, hence 3. With end inside the span,
        // the left child read below stays within the nodes in use.
        if (escape < 3 || end > span.end || left >= end)
            return false;
        bool leftLeaf = false;
        int64_t leftEscape = 0;
        if (!nodeShape(tree, static_cast<size_t>(left), triangleCount, leftLeaf, leftEscape))
            return false;
        const int64_t right = leftLeaf ? left + 1 : left + leftEscape;
        if (right <= left || right >= end)
            return false;
        // Both spans lie behind the node and are shorter than its own, so the loop ends for any
        // input.
        todo.push_back({left, right});
        todo.push_back({right, end});
    }
    return true;
}

bool validTree(const TreeBlock& tree, uint32_t triangleCount)
{
    if (tree.useQuantization != 0 && tree.useQuantization != 1)
        return false;
    if (tree.traversalMode < 0 || tree.traversalMode > Fmt::MaxTraversalMode)
        return false;
    // Both node arrays start at the same place, and the walk reads the array of its mode.
    if (tree.numLeafNodes != 0 && tree.numQuantizedNodes != 0)
        return false;
    if (tree.useQuantization != 0 ? tree.numLeafNodes != 0 : tree.numQuantizedNodes != 0)
        return false;
    if (!finite3(tree.boundsMin) || !finite3(tree.boundsMax) || !finite3(tree.quantization))
        return false;
    const size_t arraySize = tree.useQuantization != 0 ? tree.quantizedNodes.size() : tree.nodes.size();
    if (tree.currentNode < 0 || static_cast<size_t>(tree.currentNode) > arraySize)
        return false;
    // Every walk stays below the current node index; the nodes past it are never read.
    const size_t nodeCount = static_cast<size_t>(tree.currentNode);
    for (size_t i = 0; i < nodeCount; ++i) {
        bool leaf = false;
        int64_t escape = 0;
        if (!nodeShape(tree, i, triangleCount, leaf, escape))
            return false;
        // An escape of at least 1 moves a stackless walk forward whenever it skips a subtree, and
        // the upper limit lets it land at most on the end. With 7 nodes, node 4 may have an escape
        // of 3 but not 4.
        if (!leaf && (escape < 1 || static_cast<int64_t>(i) + escape > static_cast<int64_t>(nodeCount)))
            return false;
    }
    for (const btBvhSubtreeInfoData& subtree : tree.subtrees)
        if (subtree.m_rootNodeIndex < 0 || subtree.m_subtreeSize < 0 ||
            static_cast<int64_t>(subtree.m_rootNodeIndex) + subtree.m_subtreeSize > static_cast<int64_t>(nodeCount))
            return false;
    // The checks above do not prove that children nest. Bullet's recursive traversal finds the
    // right child through the left one's escape, so that mode needs the stricter walk, which also
    // refuses an empty tree.
    constexpr int32_t Recursive = 2;
    if (tree.useQuantization != 0 && tree.traversalMode == Recursive)
        return validRecursiveTree(tree, nodeCount, triangleCount);
    return true;
}

std::unique_ptr<btOptimizedBvh> makeTree(TreeBlock& tree)
{
    // The struct only borrows the block's vectors, so the block must outlive the deSerializeFloat
    // call. Bullet copies the nodes and subtree headers into the tree's own arrays, and the block
    // can go afterwards.
    btQuantizedBvhFloatData data{};
    toFloatData(tree.boundsMin, data.m_bvhAabbMin);
    toFloatData(tree.boundsMax, data.m_bvhAabbMax);
    toFloatData(tree.quantization, data.m_bvhQuantization);
    data.m_curNodeIndex = tree.currentNode;
    data.m_useQuantization = tree.useQuantization;
    data.m_numContiguousLeafNodes = tree.numLeafNodes;
    data.m_numQuantizedContiguousNodes = tree.numQuantizedNodes;
    data.m_contiguousNodesPtr = tree.nodes.empty() ? nullptr : tree.nodes.data();
    data.m_quantizedContiguousNodesPtr = tree.quantizedNodes.empty() ? nullptr : tree.quantizedNodes.data();
    data.m_subTreeInfoPtr = tree.subtrees.empty() ? nullptr : tree.subtrees.data();
    data.m_traversalMode = tree.traversalMode;
    data.m_numSubtreeHeaders = tree.numSubtrees;
    auto result = std::make_unique<btOptimizedBvh>();
    result->deSerializeFloat(data);
    return result;
}

bool readInfoMap(ByteReader& reader, BtTriangleInfoMap& map)
{
    BtTriangleInfoMapData data{};
    if (!reader.f32(data.convexEpsilon) || !reader.f32(data.planarEpsilon) || !reader.f32(data.equalVertexThreshold) ||
        !reader.f32(data.edgeDistanceThreshold) || !reader.f32(data.zeroAreaThreshold) ||
        !readI32(reader, data.numEntries) || !readI32(reader, data.numParts))
        return false;
    if (data.numEntries < 0 || data.numParts < 0 || !reader.fits(static_cast<uint64_t>(data.numEntries), Fmt::InfoEntrySize))
        return false;
    std::vector<BtTriangleInfoData> entries(static_cast<size_t>(data.numEntries));
    for (BtTriangleInfoData& entry : entries) {
        uint16_t angles[3] = {};
        if (!reader.u8(entry.flags) || !reader.u8(entry.reserved) || !reader.u16(angles[0]) || !reader.u16(angles[1]) ||
            !reader.u16(angles[2]))
            return false;
        // The 16 bits are reinterpreted as signed: 65535 becomes -1.
        entry.edgeV0V1Angle = static_cast<int16_t>(angles[0]);
        entry.edgeV1V2Angle = static_cast<int16_t>(angles[1]);
        entry.edgeV2V0Angle = static_cast<int16_t>(angles[2]);
    }
    if (!reader.fits(static_cast<uint64_t>(data.numParts), 4))
        return false;
    std::vector<int32_t> offsets(static_cast<size_t>(data.numParts));
    // An offset equal to numEntries passes: with 10 entries, 0 to 10 are accepted and 11 is not.
    for (int32_t& offset : offsets)
        if (!readI32(reader, offset) || offset < 0 || offset > data.numEntries)
            return false;
    data.entries = entries.data();
    data.partOffsets = offsets.data();
    map.deSerialize(data);
    return true;
}
} // namespace

bool Bt2TriangleMeshCooking::read(const uint8_t* data, uint64_t size, Cooked& out)
{
    // This reader covers the caller's full size because total is not known yet. Once total is
    // accepted, a second reader starts again at the first byte and is limited to it.
    ByteReader header(data, size);
    uint16_t magic = 0;
    uint16_t version = 0;
    uint32_t total = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    if (!header.u16(magic) || !header.u16(version) || !header.u32(total) || !header.u32(vertexCount) ||
        !header.u32(indexCount))
        return false;
    if (magic != Fmt::TriangleMeshMagic || version != Fmt::TriangleMeshVersion || total > size ||
        total < Fmt::TriangleMeshHeaderSize)
        return false;
    // Every block must lie within the total size; the counts are checked in 64 bits.
    ByteReader reader(data, total);
    reader.skip(Fmt::TriangleMeshHeaderSize);
    // The vertices must fit before their vector is sized, so that a false count cannot force a
    // huge allocation.
    if (indexCount % 3 != 0 || !reader.fits(vertexCount, Fmt::VertexSize))
        return false;
    std::vector<float> vertices(3 * static_cast<size_t>(vertexCount));
    if (!reader.floats(vertices.data(), 3 * vertexCount) || !reader.fits(indexCount, Fmt::IndexSize))
        return false;
    std::vector<uint16_t> indices(indexCount);
    for (uint16_t& index : indices)
        if (!reader.u16(index) || index >= vertexCount)
            return false;
    // An odd number of two-byte indices is followed by two bytes of padding: 3 indices take 6
    // bytes, and the tree header starts after 8.
    if (indexCount % 2 != 0 && !reader.skip(2))
        return false;

    TreeBlock tree;
    if (!readTreeHeader(reader, tree) || tree.numLeafNodes < 0 || tree.numQuantizedNodes < 0 || tree.numSubtrees < 0)
        return false;
    // Each array is measured on its own, which bounds the resizes; if the three together run past
    // the end, the reads in readTreeArrays fail.
    if (!reader.fits(static_cast<uint64_t>(tree.numLeafNodes), Fmt::UnquantizedNodeSize) ||
        !reader.fits(static_cast<uint64_t>(tree.numQuantizedNodes), Fmt::QuantizedNodeSize) ||
        !reader.fits(static_cast<uint64_t>(tree.numSubtrees), Fmt::SubtreeHeaderSize))
        return false;
    const uint32_t triangleCount = indexCount / 3;
    if (!readTreeArrays(reader, tree) || !validTree(tree, triangleCount))
        return false;

    auto map = std::make_unique<BtTriangleInfoMap>();
    if (!readInfoMap(reader, *map))
        return false;

    // Nothing from here on returns false, so a failed read never leaves out with only some of its
    // parts replaced.
    out.mesh = std::make_unique<Bt2PhysicsMeshInterface>(std::move(vertices), std::move(indices));
    out.tree = makeTree(tree);
    out.map = std::move(map);
    return true;
}

btBvhTriangleMeshShape* Bt2TriangleMeshCooking::createMeshShape(Bt2PhysicsMeshInterface* mesh, btOptimizedBvh* tree,
                                                                BtTriangleInfoMap* map)
{
    // The third argument builds a tree only if none was given, so that setOptimizedBvh does not
    // meet one already in place.
    auto* shape = new btBvhTriangleMeshShape(mesh, true, tree == nullptr);
    // A tree installed this way leaves getOwnsBvh false, which is how destroyMeshShape knows that
    // it must delete the tree itself.
    if (tree != nullptr)
        shape->setOptimizedBvh(tree, btVector3(1, 1, 1));
    auto* record = new MeshShapeInfo();
    shape->setUserPointer(record);
    // The record's unique_ptr owns the map from here on, so the caller must give it up.
    if (map != nullptr)
        record->triangleInfoMap.reset(map);
    else
        generateInternalEdgeInfo(shape, new BtTriangleInfoMap());
    return shape;
}

void Bt2TriangleMeshCooking::destroyMeshShape(btBvhTriangleMeshShape* shape)
{
    // The cast is unchecked: the user pointer must be a MeshShapeInfo or null. The record's
    // refCount is not looked at, so the caller must know that the last user is gone.
    delete static_cast<MeshShapeInfo*>(shape->getUserPointer());
    shape->setUserPointer(nullptr);
    // Asked while the shape still exists. A tree the shape built goes with it and this stays null;
    // a given tree is deleted below, after the shape that pointed to it.
    btOptimizedBvh* tree = shape->getOwnsBvh() ? nullptr : shape->getOptimizedBvh();
    btStridingMeshInterface* mesh = shape->getMeshInterface();
    delete shape;
    delete tree;
    delete mesh;
}
