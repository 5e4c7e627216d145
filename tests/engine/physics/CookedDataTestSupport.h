/*
 * Assembles cooked mesh and convex blobs as byte strings in memory. For a mesh, cookedTriangleMesh
 * lets the engine cook a shape, writes header and arrays, appends the results of treeBlock and
 * infoBlock and fills in the total size last. treeBlock runs Bullet's serialisation against a
 * ChunkRecorder and looks the arrays up by address. gridMesh supplies input, and convexData writes
 * its simpler layout directly.
 */
#pragma once

// Cooked collision data as the shapes file carries it, written from Bullet's own tree
// serialisation and the engine's triangle info map, for the cooking tests and the seeds of
// the cooked-data fuzz targets.

#include "engine/physics/Bt2CookedDataFormat.h"
#include "engine/physics/Bt2TriangleMeshCooking.h"

#include <LinearMath/btSerializer.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace cookedtest
{
// Appends values in the machine's own byte order with no padding between them, so any alignment
// has to be written out by the caller.
struct Bytes
{
    std::string s;
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void i32(int32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void raw(const void* p, size_t n) { s.append(static_cast<const char*>(p), n); }
};

// Keeps every chunk under the address it was registered for; unique pointers are the
// addresses themselves, so the serialised struct's pointers find their chunks.
class ChunkRecorder : public btSerializer
{
public:
    ~ChunkRecorder() override
    {
        for (btChunk* chunk : m_chunks) {
            delete[] static_cast<char*>(chunk->m_oldPtr);
            delete chunk;
        }
    }
    const unsigned char* getBufferPointer() const override { return nullptr; }
    int getCurrentBufferSize() const override { return 0; }
    // Bullet fills the buffer behind m_oldPtr between this call and finalizeChunk. The recorder
    // owns chunk and buffer until its destructor.
    btChunk* allocate(size_t size, int numElements) override
    {
        auto* chunk = new btChunk();
        chunk->m_length = static_cast<int>(size) * numElements;
        chunk->m_number = numElements;
        chunk->m_oldPtr = new char[size * static_cast<size_t>(numElements)];
        m_chunks.push_back(chunk);
        return chunk;
    }
    // The content is copied now, as the buffer is complete. Bullet's own serialiser overwrites
    // m_oldPtr at this point; here it must stay, because the destructor frees the buffer through
    // it.
    void finalizeChunk(btChunk* chunk, const char* structType, int chunkCode, void* oldPtr) override
    {
        chunk->m_chunkCode = chunkCode;
        names[oldPtr] = structType;
        chunks[oldPtr] = std::string(static_cast<const char*>(chunk->m_oldPtr), static_cast<size_t>(chunk->m_length));
    }
    void* findPointer(void* oldPtr) override { return oldPtr; }
    void* getUniquePointer(void* oldPtr) override { return oldPtr; }
    void startSerialization() override {}
    void finishSerialization() override {}
    const char* findNameForPointer(const void*) const override { return nullptr; }
    void registerNameForPointer(const void*, const char*) override {}
    void serializeName(const char*) override {}
    int getSerializationFlags() const override { return 0; }
    void setSerializationFlags(int) override {}
    int getNumChunks() const override { return static_cast<int>(m_chunks.size()); }
    const btChunk* getChunk(int index) const override { return m_chunks[static_cast<size_t>(index)]; }

    // Gives an empty string for an address that was not registered. This is the normal case for
    // one of the two node arrays, as a tree fills either the quantized or the unquantized one.
    std::string chunk(const void* address) const
    {
        const auto found = chunks.find(const_cast<void*>(address));
        return found != chunks.end() ? found->second : std::string();
    }

    std::map<void*, std::string> chunks;
    std::map<void*, std::string> names;

private:
    std::vector<btChunk*> m_chunks;
};

// The tree block from Bullet's float serialisation of the tree.
inline std::string treeBlock(btOptimizedBvh& tree)
{
    ChunkRecorder recorder;
    btQuantizedBvhFloatData data{};
    tree.serialize(&data, &recorder);
    Bytes out;
    // Each vector is stored with four floats, so these take 48 bytes; with the six integers the
    // fixed part is 72 bytes long.
    for (const btVector3FloatData* v : {&data.m_bvhAabbMin, &data.m_bvhAabbMax, &data.m_bvhQuantization})
        for (float f : v->m_floats)
            out.f32(f);
    out.i32(data.m_curNodeIndex);
    out.i32(data.m_useQuantization);
    out.i32(data.m_numContiguousLeafNodes);
    out.i32(data.m_numQuantizedContiguousNodes);
    out.i32(data.m_traversalMode);
    out.i32(data.m_numSubtreeHeaders);
    // Bullet sizes its node arrays for more nodes than the tree uses; the unused ones hold
    // whatever the memory held, so they are written as zeros.
    std::string nodes = recorder.chunk(data.m_contiguousNodesPtr);
    std::string quantized = recorder.chunk(data.m_quantizedContiguousNodesPtr);
    // Nodes in use, not nodes allocated. For 8 triangles Bullet makes room for 16 nodes and uses
    // 15, so the last one is cleared. The size checks below also keep the fill away from the array
    // that is empty.
    const size_t used = static_cast<size_t>(data.m_curNodeIndex);
    if (nodes.size() > used * Bt2CookedDataFormat::UnquantizedNodeSize)
        std::fill(nodes.begin() + static_cast<std::ptrdiff_t>(used * Bt2CookedDataFormat::UnquantizedNodeSize), nodes.end(), '\0');
    if (quantized.size() > used * Bt2CookedDataFormat::QuantizedNodeSize)
        std::fill(quantized.begin() + static_cast<std::ptrdiff_t>(used * Bt2CookedDataFormat::QuantizedNodeSize), quantized.end(), '\0');
    out.s += nodes;
    out.s += quantized;
    out.s += recorder.chunk(data.m_subTreeInfoPtr);
    return out.s;
}

// Five floats and two counts make 28 bytes, followed by the entries as they lie in memory and then
// the part offsets, both in the map's own order.
inline std::string infoBlock(const BtTriangleInfoMap& map)
{
    Bytes out;
    for (float f : {map.convexEpsilon, map.planarEpsilon, map.equalVertexThreshold, map.edgeDistanceThreshold,
                    map.zeroAreaThreshold})
        out.f32(f);
    out.i32(map.numEntries);
    out.i32(map.numParts);
    for (int i = 0; i < map.numEntries; ++i)
        out.raw(&map.entries[i], sizeof(BtTriangleInfoData));
    for (int i = 0; i < map.numParts; ++i)
        out.i32(map.partOffsets[i]);
    return out.s;
}

// Mesh arrays, then the tree and the info map that run-time cooking makes of them.
inline std::string cookedTriangleMesh(const std::vector<float>& vertices, const std::vector<uint16_t>& indices)
{
    auto* mesh = new Bt2PhysicsMeshInterface(vertices, indices);
    btBvhTriangleMeshShape* shape = Bt2TriangleMeshCooking::createMeshShape(mesh, nullptr, nullptr);
    Bytes out;
    out.u16(Bt2CookedDataFormat::TriangleMeshMagic);
    out.u16(Bt2CookedDataFormat::TriangleMeshVersion);
    // Placeholder for the total size at byte offset 4, which is known only at the end. Moving a
    // field in front of it means changing the offset in the memcpy below.
    out.u32(0);
    out.u32(static_cast<uint32_t>(vertices.size() / 3));
    out.u32(static_cast<uint32_t>(indices.size()));
    for (float f : vertices)
        out.f32(f);
    for (uint16_t i : indices)
        out.u16(i);
    // An odd number of 16-bit indices would leave the tree block off a 4-byte boundary. One
    // triangle has 3 indices, 6 bytes, and gets 2 more.
    if (indices.size() % 2 != 0)
        out.u16(0);
    out.s += treeBlock(*shape->getOptimizedBvh());
    out.s += infoBlock(*findTriangleInfoMap(shape));
    // The total counts the whole blob, header included. For a one-quad grid the tree block begins
    // at byte 16 + 48 + 12 = 76.
    const uint32_t total = static_cast<uint32_t>(out.s.size());
    std::memcpy(out.s.data() + 4, &total, 4);
    // Comes last because the tree and the info map were read from the shape.
    Bt2TriangleMeshCooking::destroyMeshShape(shape);
    return out.s;
}

// A grid of n x n quads in the xz plane, slightly bumped so that some edges are convex.
inline void gridMesh(int n, std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) {
            vertices.push_back(static_cast<float>(x));
            vertices.push_back(((x * 7 + z * 3) % 5) * 0.05f);
            vertices.push_back(static_cast<float>(z));
        }
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const auto v = [n](int xx, int zz) { return static_cast<uint16_t>(zz * (n + 1) + xx); };
            // Two triangles share the diagonal from (x + 1, z) to (x, z + 1), both wound so that
            // their normals point up.
            for (uint16_t i : {v(x, z), v(x, z + 1), v(x + 1, z), v(x + 1, z), v(x, z + 1), v(x + 1, z + 1)})
                indices.push_back(i);
        }
}

// The points follow a fixed part of 64 bytes. They must come as whole x, y, z triples, because the
// stored count is the number of floats divided by 3. Unlike the mesh blob, this one has no total
// size field.
inline std::string convexData(const std::vector<float>& points, float margin, float volume, const float center[3],
                              const float inertia[9])
{
    Bytes out;
    out.u16(Bt2CookedDataFormat::ConvexMagic);
    out.u16(Bt2CookedDataFormat::ConvexVersion);
    out.u32(static_cast<uint32_t>(points.size() / 3));
    out.f32(margin);
    out.f32(volume);
    for (int k = 0; k < 3; ++k)
        out.f32(center[k]);
    for (int k = 0; k < 9; ++k)
        out.f32(inertia[k]);
    for (float f : points)
        out.f32(f);
    return out.s;
}
} // namespace cookedtest
