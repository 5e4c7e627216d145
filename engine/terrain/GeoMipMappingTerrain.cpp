/*
 * Cuts a height field into patches and owns the one vertex grid and the index strips they all draw
 * with. createPatches needs the height-map size to be known and fixes the patch size;
 * applyHeightMap then sets the LOD selection values, lets the patches measure their bounds and
 * links neighbours. The GPU objects come separately through stream and are cut for that same patch
 * size. A later height edit goes through the base class first and then refreshes the bounds of the
 * patches around it.
 */
#include "engine/terrain/GeoMipMappingTerrain.h"

#include "base/log/LogManager.h"
#include "base/render/BufferDesc.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "base/render/VertexDeclarationDesc.h"
#include "engine/resource/StreamQueue.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"

#include <algorithm>

GeoMipMappingTerrain::GeoMipMappingTerrain(StreamQueue* queue) : Streamable(queue) {}

GeoMipMappingTerrain::~GeoMipMappingTerrain()
{
    releasePatches();
    releaseDeviceObjects();
    // Leaves the queue before the height field goes: the queue may still be streamed.
    enterStreamQueue(nullptr);
}

void GeoMipMappingTerrain::releasePatches()
{
    // Gives back the reference taken in createPatches; a patch is deleted only when the count has
    // run out, so one held elsewhere stays alive.
    for (GeoMipMappingTerrainPatch* patch : m_patches)
        if (patch != nullptr && patch->removeReference() <= 0)
            delete patch;
    m_patches.clear();
    m_patchesPerSide = 0;
}

void GeoMipMappingTerrain::releaseDeviceObjects()
{
    m_patchVertexBuffer.reset();
    m_vertexDeclaration.reset();
    for (LodIndexBuffer& entry : m_lodIndexBuffers) {
        entry.buffer.reset();
        entry.indexCount = 0;
    }
}

bool GeoMipMappingTerrain::createPatches(uint32_t patchSize, StreamQueue* queue)
{
    releasePatches();
    if (patchSize == 0 || patchSize > MaxPatchSize) {
        LogManager::getInstance().printError("Error: Terrain patch size %u is not supported.\n", patchSize);
        return false;
    }
    // Stored before the patches are made, because their constructor reads it back through
    // getPatchSize.
    m_patchSize = patchSize;
    // Neighbours share a border row, so a patch spans patchSize - 1 cells: 2049 samples in patches
    // of 33 give 2048 / 32 = 64 per side. Size 1 spans no cell and would divide by zero, hence the
    // test. Samples left after the last whole patch belong to no patch.
    m_patchesPerSide = patchSize > 1 && m_heightMapSize > 0 ? (m_heightMapSize - 1) / (patchSize - 1) : 0;
    // A height field smaller than one patch is not an error: the terrain simply has no patches.
    if (m_heightMapSize == 0 || m_heightMapSize - 1 < patchSize - 1 || m_patchesPerSide == 0) {
        m_patchesPerSide = 0;
        return true;
    }
    const uint32_t n = m_patchesPerSide;
    m_patches.assign(size_t(n) * n, nullptr);
    // x outer, z inner: the order the patches enter the stream queue.
    for (uint32_t x = 0; x < n; ++x)
        for (uint32_t z = 0; z < n; ++z) {
            auto* patch = new GeoMipMappingTerrainPatch("untitledTerrainPatch", this, x, z, queue);
            patch->addReference();
            m_patches[x + size_t(z) * n] = patch;
        }
    // Patch (0, 0) draws for all: equal LODs then share one geometry and instance together.
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x)
            m_patches[x + size_t(z) * n]->setSharedPatch(m_patches[0]);
    return true;
}

// Halves the cell count until it is 5 or less. For 33 samples, 32 goes to 16, 8 and 4, so k is 3
// and the result 4; for 256, 255 takes six halvings to reach 3, which gives 7. Fewer than 3 cells
// gives 0, and the selection then stays at LOD 0 at any distance.
uint32_t GeoMipMappingTerrain::computeNumLods(uint32_t patchSize)
{
    uint32_t e = patchSize > 0 ? patchSize - 1 : 0;
    if (e < 3)
        return 0;
    uint32_t k = 0;
    while (e > 5) {
        e /= 2;
        ++k;
    }
    return std::min(k + 1, 7u);
}

// Works on the patches that exist, so createPatches comes first. The base class runs before build,
// which reads the height samples; if it fails, the patches are neither measured nor linked.
bool GeoMipMappingTerrain::applyHeightMap(bool lodTypeMapLoaded, bool lodNormalMapLoaded, float maxLodDistance)
{
    if (!BaseTerrain::applyHeightMap(lodTypeMapLoaded, lodNormalMapLoaded))
        return false;
    m_numLods = computeNumLods(m_patchSize);
    m_maxLodDistance = maxLodDistance;
    const uint32_t n = m_patchesPerSide;
    for (GeoMipMappingTerrainPatch* patch : m_patches)
        patch->build();
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            GeoMipMappingTerrainPatch* patch = getPatch(x, z);
            // Each pair is met once, from its lower side, and linked in both directions there.
            // Patches on the outer edge keep null in the outward slot.
            if (z + 1 < n) {
                GeoMipMappingTerrainPatch* below = getPatch(x, z + 1);
                patch->setNeighbour(GeoMipMappingTerrainPatch::NeighbourPlusZ, below);
                below->setNeighbour(GeoMipMappingTerrainPatch::NeighbourMinusZ, patch);
            }
            if (x + 1 < n) {
                GeoMipMappingTerrainPatch* right = getPatch(x + 1, z);
                patch->setNeighbour(GeoMipMappingTerrainPatch::NeighbourPlusX, right);
                right->setNeighbour(GeoMipMappingTerrainPatch::NeighbourMinusX, patch);
            }
        }
    return true;
}

bool GeoMipMappingTerrain::createDeviceObjects(IRenderDevice* device)
{
    if (device == nullptr || !createTextures(device))
        return false;
    releaseDeviceObjects();
    const uint32_t p = m_patchSize;

    VertexDeclarationDesc declarationDesc;
    declarationDesc.numStreams = 1;
    declarationDesc.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_SHORT2;
    std::unique_ptr<IVertexDeclaration> declaration = device->createVertexDeclaration(declarationDesc);

    // Vertex (x, z) sits at z * p + x, the numbering buildStripIndices relies on, so the two must
    // change together. Two 16-bit values make up VertexStride.
    std::vector<uint16_t> grid(size_t(p) * p * 2);
    for (uint32_t z = 0; z < p; ++z)
        for (uint32_t x = 0; x < p; ++x) {
            grid[(size_t(z) * p + x) * 2] = uint16_t(x);
            grid[(size_t(z) * p + x) * 2 + 1] = uint16_t(z);
        }
    BufferDesc vertexDesc;
    vertexDesc.initialData = grid.data();
    vertexDesc.size = p * p * VertexStride;
    vertexDesc.usage = BufferDesc::UsageStatic;
    vertexDesc.debugName = "GeoMipMappingTerrainPatch";
    std::unique_ptr<IVertexBuffer> vertexBuffer = device->createVertexBuffer(vertexDesc);

    // Collected in locals and moved to the members only when complete: hasDeviceObjects looks at
    // the vertex buffer alone and so answers for the strips and the declaration too.
    LodIndexBuffer strips[MaxLod + 1];
    bool complete = declaration != nullptr && vertexBuffer != nullptr;
    for (uint32_t lod = 0; lod <= MaxLod && complete; ++lod) {
        std::unique_ptr<uint16_t[]> indices;
        const uint32_t count = GeoMipMappingTerrainPatch::buildStripIndices(lod, p, indices);
        BufferDesc indexDesc;
        indexDesc.initialData = indices.get();
        indexDesc.size = count * 2;
        indexDesc.usage = BufferDesc::UsageStatic;
        indexDesc.debugName = "GeoMipMappingTerrainPatch";
        strips[lod].indexCount = count;
        strips[lod].buffer = device->createIndexBuffer(indexDesc);
        complete = strips[lod].buffer != nullptr;
    }
    // A refused buffer leaves none: the patches draw only with all of them.
    if (!complete)
        return false;
    m_vertexDeclaration = std::move(declaration);
    m_patchVertexBuffer = std::move(vertexBuffer);
    for (uint32_t lod = 0; lod <= MaxLod; ++lod)
        m_lodIndexBuffers[lod] = std::move(strips[lod]);
    return true;
}

bool GeoMipMappingTerrain::stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*)
{
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    // Failure stays in this state, which the queue passes over: the step is not repeated.
    setStreamingState(StateFinished + 1);
    if (!createDeviceObjects(renderDevice))
        return false;
    setStreamingState(StateFinished);
    return true;
}

void GeoMipMappingTerrain::updateHeightRegion(int32_t x, int32_t z, int32_t width, int32_t height)
{
    BaseTerrain::updateHeightRegion(x, z, width, height);
    if (m_patchesPerSide == 0 || m_patchSize < 2)
        return;
    // 64-bit sums keep a rectangle near the int32 limits from overflowing. With 33-sample patches,
    // an edit of sample 32 alone gives x0 = 31 / 32 = 0 and x1 = 33 / 32 = 1, the two patches that
    // share it.
    const int64_t cells = m_patchSize - 1;
    const int64_t m = m_patchesPerSide - 1;
    const int64_t xEnd = int64_t(x) + width;
    const int64_t zEnd = int64_t(z) + height;
    // Division truncates towards zero, so a rectangle ending just before sample 0 would otherwise
    // count as patch 0.
    if (xEnd < 0 || zEnd < 0)
        return;
    // One sample before the rectangle: the patch to that side shares its border samples.
    const int64_t x0 = std::min(std::max<int64_t>(int64_t(x) - 1, 0) / cells, m);
    const int64_t x1 = std::min(xEnd / cells, m);
    const int64_t z0 = std::min(std::max<int64_t>(int64_t(z) - 1, 0) / cells, m);
    const int64_t z1 = std::min(zEnd / cells, m);
    for (int64_t pz = z0; pz <= z1; ++pz)
        for (int64_t px = x0; px <= x1; ++px)
            getPatch(uint32_t(px), uint32_t(pz))->refresh();
}
