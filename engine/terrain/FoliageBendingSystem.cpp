/*
 * Turns a pool of node-bound rectangles into world-space quads each rendered frame and passes
 * them, highest first, to the density animation map. Separately it keeps one height table per
 * registered density map, from which the two averaging methods work out how tall the foliage
 * stands. Block coordinates there are texels of the widest map, and a narrower map is read through
 * its mip level, so the levels have to be computed after the maps are registered. initAnimationMap
 * does that and also sets the half texel by which updateObject widens every rectangle.
 */
#include "engine/terrain/FoliageBendingSystem.h"

#include "base/log/LogManager.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/ChunkedBitSquareChunk.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapChunkRuns.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/EntityManager.h"
#include "engine/render/RenderContext.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/scene/UpdateableRenderedManager.h"
#include "engine/terrain/FoliageTransformGroup.h"

#include <algorithm>
#include <cstring>

namespace
{
// v where it is above 0, else 0 (NaN too), by a mask rather than a branch on varied heights.
float positiveOrZero(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // 0u - 1 is all ones and keeps every bit, 0u - 0 clears them: 0.75 stays 0.75, -2 becomes 0. A
    // NaN compares false and is cleared as well.
    bits &= 0u - uint32_t(v > 0.0f);
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
} // namespace

FoliageBendingSystem::FoliageBendingSystem(uint32_t maxObjects, float radius)
    : Entity("FoliageBendingSystem", true),
      m_objects(std::make_unique<BendingObject[]>(maxObjects)),
      m_sortScratch(std::make_unique<BendingObject*[]>(maxObjects)),
      m_maxObjects(maxObjects),
      m_animationMap(this),
      m_radius(radius)
{
    addClassId(EntityClassId::FoliageBendingSystem);
    m_activeObjects.reserve(maxObjects);
    m_freeObjects.reserve(maxObjects);
    m_drawOrder.reserve(maxObjects);
    // Indices are taken from the back, so with maxObjects 4 the first rectangle gets index 3, the
    // next 2. An index sits either here or in m_activeObjects, which is why neither list outgrows
    // its reserve.
    for (uint32_t i = 0; i < maxObjects; ++i)
        m_freeObjects.push_back(i);
    UpdateableRenderedManager::getInstance().add(this);
}

FoliageBendingSystem::~FoliageBendingSystem()
{
    UpdateableRenderedManager::getInstance().remove(this);
    // The list is emptied before the groups are told, so a group that calls
    // removeFoliageTransformGroup in response finds nothing to erase and this loop's vector stays
    // unchanged.
    const std::vector<FoliageTransformGroup*> groups = std::move(m_groups);
    m_groups.clear();
    for (FoliageTransformGroup* group : groups)
        group->setBendingSystem(nullptr);
}

void FoliageBendingSystem::addFoliageTransformGroup(FoliageTransformGroup* group)
{
    // A null group or one already attached is ignored, so m_groups holds no duplicates and one
    // erase is enough to remove a group.
    if (group == nullptr || std::find(m_groups.begin(), m_groups.end(), group) != m_groups.end())
        return;
    group->setBendingSystem(this);
    m_groups.push_back(group);
}

void FoliageBendingSystem::removeFoliageTransformGroup(FoliageTransformGroup* group)
{
    const auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end())
        return;
    m_groups.erase(it);
    // The registrations hold the groups' handles: made anew from the groups left.
    m_densityMaps.clear();
    // Cleared along with the maps: addDensityMap takes the terrain from the first map registered
    // into an empty list.
    m_terrain = nullptr;
    for (FoliageTransformGroup* left : m_groups)
        left->setBendingSystem(this);
    // With no map left there are no heights to average and no levels to compute, so the animation
    // map goes idle.
    if (m_densityMaps.empty()) {
        m_animationMap.idle();
        return;
    }
    // The new records start at level 0. m_maxMapWidth keeps its value, so the levels still refer
    // to the same texel grid as before the removal.
    computeMipLevels();
}

// The result points into m_densityMaps and is valid only until the next addDensityMap or removal,
// since both can move or destroy the records.
FoliageBendingSystem::FoliageDensityMap* FoliageBendingSystem::findMap(const DensityMap* map)
{
    for (FoliageDensityMap& record : m_densityMaps)
        if (record.densityMap == map)
            return &record;
    return nullptr;
}

void FoliageBendingSystem::addDensityMap(DensityMap* map, const DensityMapModifier* reader,
                                         TerrainTransformGroup* terrain)
{
    // Groups may share a map: the first registration makes the record and later ones leave its
    // heights alone.
    if (map == nullptr || findMap(map) != nullptr)
        return;
    if (m_densityMaps.empty())
        m_terrain = terrain;
    FoliageDensityMap record;
    record.densityMap = map;
    record.width = map->getWidth();
    record.reader = reader;
    // At most 16 channels: the table holds at most 65536 heights.
    const uint32_t typeChannels = std::min(map->getNumTypeIndexChannels(), map->getNumChannels());
    // Type channels are the low ones and the rest are state channels; the min above keeps this
    // difference from wrapping. A map of 8 channels with 4 for the type gets 16 types, 16 states
    // and 256 heights.
    const uint32_t stateChannels = map->getNumChannels() - typeChannels;
    // A shift by 32 or more is undefined, so such a channel count gives 0 instead.
    record.numTypes = typeChannels < 32 ? 1u << typeChannels : 0;
    record.firstStateChannel = typeChannels;
    record.numStateChannels = stateChannels;
    record.numStates = stateChannels < 32 ? 1u << stateChannels : 0;
    record.stateHeights.assign(size_t(record.numTypes) * record.numStates, 0.0f);
    record.texelHeights.assign(record.stateHeights.size(), 0.0f);
    m_densityMaps.push_back(std::move(record));
    m_maxMapWidth = std::max(m_maxMapWidth, map->getWidth());
}

// firstChannel counts from the map's channel 0, while the loop runs over the state bits alone,
// hence the subtraction. The map must already be registered, otherwise the height is dropped.
void FoliageBendingSystem::addBendableState(DensityMap* map, uint32_t typeIndex, uint32_t firstChannel,
                                            uint32_t numChannels, uint32_t stateValue, float height)
{
    FoliageDensityMap* record = findMap(map);
    if (record == nullptr || record->numStates == 0 || typeIndex >= record->numTypes)
        return;
    const uint32_t n = record->numStates;
    const uint32_t shift = (firstChannel - record->firstStateChannel) & 31;
    const uint32_t ones = numChannels >= 32 ? ~0u : (1u << numChannels) - 1;
    const uint32_t mask = ones << shift;
    const uint32_t wanted = stateValue << shift;
    float* heights = record->stateHeights.data() + size_t(typeIndex) * n;
    for (uint32_t j = 0; j < n; ++j) {
        // Tests only the bits of the given channels, so every state that carries the value there
        // gets the height, whatever its other bits. With firstStateChannel 4, firstChannel 5, two
        // channels and value 3, mask and wanted are both 6, and of 16 states 6, 7, 14 and 15
        // match.
        if ((mask & (wanted ^ j)) == 0) {
            // The tallest of several registrations for a state wins, in whichever order they come.
            // Entries start at 0, so a negative height has no effect.
            heights[j] = std::max(heights[j], height);
            // Both tables must change together, as each averaging method reads a different one.
            // This one is indexed like the raw texel: type 3 in state 6 with 4 type channels is
            // entry 99, but entry 3 * 16 + 6 = 54 in stateHeights.
            record->texelHeights[(size_t(j) << record->firstStateChannel) | typeIndex] = positiveOrZero(heights[j]);
        }
    }
}

void FoliageBendingSystem::computeMipLevels()
{
    for (FoliageDensityMap& record : m_densityMaps) {
        // The level is the whole part of log2 of the width ratio: 4096 over 1024 gives 4 and level
        // 2, and equal widths give level 0. A map of width 0 also gets level 0 rather than a
        // division by zero.
        uint32_t q = record.width > 0 ? m_maxMapWidth / record.width : 0;
        uint32_t level = 0;
        while (q >= 2) {
            q >>= 1;
            ++level;
        }
        record.mipLevel = level;
    }
}

float FoliageBendingSystem::initAnimationMap()
{
    if (m_densityMaps.empty())
        return 0.0f;
    // Needs the groups attached first, because the levels and the animation map's size both come
    // from the widest map registered so far.
    computeMipLevels();
    m_animationMap.init(m_maxMapWidth, 1, m_terrain, m_radius);
    m_halfTexelWorldSize = m_animationMap.getTexelWorldSize() * 0.5f;
    return m_halfTexelWorldSize;
}

uint32_t FoliageBendingSystem::createRectangle(const Entity* node, float minX, float maxX, float minZ, float maxZ,
                                               float y)
{
    // A full pool and a null node both give InvalidObject and leave the lists untouched.
    if (m_freeObjects.empty() || node == nullptr)
        return InvalidObject;
    const uint32_t index = m_freeObjects.back();
    m_freeObjects.pop_back();
    m_activeObjects.push_back(index);
    BendingObject& object = m_objects[index];
    // The slot may have served an earlier rectangle, so its old corners, bounds and sort key are
    // wiped first.
    object = BendingObject();
    object.active = true;
    object.minX = minX;
    object.maxX = maxX;
    object.minZ = minZ;
    object.maxZ = maxZ;
    object.y = y;
    object.nodeId = node->getId();
    return index;
}

bool FoliageBendingSystem::destroyObject(uint32_t index)
{
    // The range test must come first, as it guards the array read. The active flag catches an
    // index destroyed twice, which would otherwise enter the free list twice and be given to two
    // rectangles.
    if (index >= m_maxObjects || !m_objects[index].active) {
        LogManager::getInstance().printWarning("Warning: deleting invalid FoliageBendingSystem object index %u\n",
                                               index);
        return false;
    }
    const auto it = std::find(m_activeObjects.begin(), m_activeObjects.end(), index);
    if (it == m_activeObjects.end()) {
        // Reached only when the flag and the active list disagree. The index is then not freed and
        // the object keeps its flag.
        LogManager::getInstance().printError("Error: internal error in FoliageBendingSystem\n");
        return false;
    }
    m_activeObjects.erase(it);
    // createRectangle takes from the back, so it hands out this index next; callers must forget it
    // once it is destroyed.
    m_freeObjects.push_back(index);
    m_objects[index].active = false;
    return true;
}

void FoliageBendingSystem::dropFromActiveListForTest(uint32_t index)
{
    // The active flag stays set, which is what leads a later destroyObject into its internal error
    // branch.
    std::erase(m_activeObjects, index);
}

// Pools the texels of all maps into one mean and counts only those with a height above 0: heights
// 1.0, 0 and 0.5 give 0.75, not 0.5. Without any such texel the result is 0.
float FoliageBendingSystem::getAverageFoliageHeight(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const
{
    float sum = 0.0f;
    uint32_t count = 0;
    for (const FoliageDensityMap& record : m_densityMaps) {
        const DensityMapModifier* reader = record.reader;
        if (reader == nullptr || record.numStates == 0)
            continue;
        const ChunkedBitSquare* chunked = reader->chunkedStorage;
        const BitVector* bits = reader->bitVectorStorage;
        if (chunked == nullptr && bits == nullptr)
            continue;
        const uint32_t s = record.mipLevel;
        // Block coordinates are shifted down to this map's own texels, and an extent below one map
        // texel still reads one: x 6 and width 1 at level 2 give the range 1 to 2. The 64-bit sums
        // cannot wrap at large coordinates.
        const uint64_t x0 = x >> s;
        const uint64_t y0 = y >> s;
        // Clipped to the map: a smaller map beside a wider one ends before the rectangle.
        const uint64_t x1 = std::min<uint64_t>(x0 + std::max(1u, width >> s), reader->width);
        const uint64_t y1 = std::min<uint64_t>(y0 + std::max(1u, height >> s), reader->height);
        const uint32_t channels = reader->numChannels;
        const uint32_t typeChannels = record.firstStateChannel;
        const uint32_t typeMask = record.numTypes - 1;
        const uint32_t stateMask = record.numStates - 1;
        const float* heights = record.stateHeights.data();
        for (uint64_t ty = y0; ty < y1; ++ty) {
            for (uint64_t tx = x0; tx < x1; ++tx) {
                const auto px = static_cast<uint32_t>(tx);
                const auto py = static_cast<uint32_t>(ty);
                const uint32_t texel =
                    chunked != nullptr ? ChunkedBitSquare::readChannels(chunked, px, py, 0, channels)
                                       : ChunkedBitSquare::readBitVectorTexel(*bits, reader->width, channels, px, py);
                // The type lies in the low channels and the state above it; the counts are powers
                // of two, so count - 1 serves as the mask.
                const uint32_t type = texel & typeMask;
                const uint32_t state = (texel >> typeChannels) & stateMask;
                const float v = heights[size_t(type) * record.numStates + state];
                if (v > 0.0f) {
                    sum += v;
                    ++count;
                }
            }
        }
    }
    return count > 0 ? sum / float(count) : 0.0f;
}

namespace
{
// The whole texels of [x0, x1) x [y0, y1), row by row; a chunked store is decoded a chunk row
// run at a time.
void readTexels(const DensityMapModifier& reader, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint32_t* out)
{
    const ChunkedBitSquare* chunked = reader.chunkedStorage;
    if (chunked == nullptr) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                *out++ = ChunkedBitSquare::readBitVectorTexel(*reader.bitVectorStorage, reader.width,
                                                              reader.numChannels, x, y);
        return;
    }
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1;) {
            // Runs end at multiples of 32, so none crosses into the next chunk: x from 30 to 70 is
            // read as 2, 32 and 6 texels. The count is at least 1, so the loop advances.
            const uint32_t count = std::min(x1, (x | 31u) + 1) - x;
            DensityMapChunkRuns::decodeChunkRow(chunked, chunked->getChunkSlots(x, y), ChunkedBitSquare::texelIndex(x, y),
                                                count, out);
            out += count;
            x += count;
        }
    }
}
} // namespace

// Sums the positive heights and their number per block texel over all maps, then divides once at
// the end. The member vectors are scratch shared by all calls, so two calls on one system must not
// overlap.
void FoliageBendingSystem::getAverageFoliageHeights(uint32_t x, uint32_t y, uint32_t side, float* out)
{
    const size_t n = size_t(side) * side;
    m_sums.assign(n, 0.0f);
    m_counts.assign(n, 0.0f);
    if (m_rowHeights.size() < side)
        m_rowHeights.resize(side);
    float* rowHeights = m_rowHeights.data();
    for (const FoliageDensityMap& record : m_densityMaps) {
        const DensityMapModifier* reader = record.reader;
        if (reader == nullptr || record.numStates == 0 ||
            (reader->chunkedStorage == nullptr && reader->bitVectorStorage == nullptr))
            continue;
        const uint32_t s = record.mipLevel;
        // The map texels the block covers, clipped to the map.
        const uint64_t mx0 = x >> s;
        const uint64_t my0 = y >> s;
        // The block's last column is shifted down and 1 is added for an exclusive end. At x 6,
        // side 4 and level 1, columns 6 to 9 need map texels 3 and 4, so the end is 5; a map only
        // 4 wide clips it to 4, leaving two columns.
        const uint64_t mx1 = std::min<uint64_t>(((uint64_t(x) + side - 1) >> s) + 1, reader->width);
        const uint64_t my1 = std::min<uint64_t>(((uint64_t(y) + side - 1) >> s) + 1, reader->height);
        // A block wholly outside a smaller map gets nothing from it.
        if (mx0 >= mx1 || my0 >= my1)
            continue;
        const auto w = static_cast<uint32_t>(mx1 - mx0);
        const size_t texels = size_t(w) * (my1 - my0);
        // Grown only: a resize down and up again would clear the texels each time.
        if (m_texels.size() < texels)
            m_texels.resize(texels);
        readTexels(*reader, static_cast<uint32_t>(mx0), static_cast<uint32_t>(mx1), static_cast<uint32_t>(my0),
                   static_cast<uint32_t>(my1), m_texels.data());
        const float* heights = record.texelHeights.data();
        // The table covers every value of the type and state channels.
        const auto channelMask = static_cast<uint32_t>(record.texelHeights.size() - 1);
        // The block's columns inside the map.
        const auto columns = static_cast<uint32_t>(std::min<uint64_t>(side, (mx1 << s) - x));
        // All ones matches no map row, so the first block row builds its heights.
        uint64_t heightsRow = ~uint64_t(0);
        for (uint32_t i = 0; i < side; ++i) {
            const uint64_t my = (uint64_t(y) + i) >> s;
            // Map rows only grow with i, so nothing after the first one outside can be inside.
            if (my >= my1)
                break;
            // A map row's heights, one per block column, made once for the block rows it covers;
            // a height of 0 or less, or none, is 0 and adds nothing to a sum of positive heights.
            if (my != heightsRow) {
                heightsRow = my;
                const uint32_t* row = m_texels.data() + size_t(my - my0) * w;
                // At level 0 mx0 equals x, so block columns and map texels line up and the shift
                // per column is spared.
                if (s == 0) {
                    for (uint32_t j = 0; j < columns; ++j)
                        rowHeights[j] = heights[row[j] & channelMask];
                } else {
                    for (uint32_t j = 0; j < columns; ++j)
                        rowHeights[j] = heights[row[((uint64_t(x) + j) >> s) - mx0] & channelMask];
                }
            }
            float* sums = m_sums.data() + size_t(i) * side;
            float* counts = m_counts.data() + size_t(i) * side;
            for (uint32_t j = 0; j < columns; ++j) {
                sums[j] += rowHeights[j];
                // Counts a map only where it has a height: 0.5 and 1.5 average to 1, while 0.8
                // beside a 0 stays 0.8.
                counts[j] += rowHeights[j] > 0.0f ? 1.0f : 0.0f;
            }
        }
    }
    // A texel without heights has the sum 0, and 0 / 1 is its 0. The arrays in locals: out
    // might otherwise hold the vectors themselves.
    const float* sums = m_sums.data();
    const float* counts = m_counts.data();
    for (size_t k = 0; k < n; ++k) {
        // A select, where std::max becomes a branch around the division.
        const float count = counts[k] < 1.0f ? 1.0f : counts[k];
        out[k] = sums[k] / count;
    }
}

bool FoliageBendingSystem::updateObject(BendingObject& object)
{
    Entity* entity = EntityManager::getInstance().findEntity(object.nodeId);
    // The id may no longer name a transform. The object is then left out of the frame but stays
    // active until destroyObject.
    if (entity == nullptr || !entity->isOfClass(EntityClassId::Transform))
        return false;
    auto* node = static_cast<RawTransformGroup*>(entity);
    // Must precede the matrix read, so that the corners follow the node's present position.
    node->updateWorldTransformation();
    const Matrix44& m = node->getWorldMatrix();
    const float h = m_halfTexelWorldSize;
    Vector3* c = object.corners;
    // Corners run around the rectangle, so c[1] and c[3] are both neighbours of c[0]. Each side is
    // pushed out by half a texel in the node's own space: -1 to 1 becomes -1.25 to 1.25 for h
    // 0.25.
    c[0] = m.transformPoint(Vector3(object.minX - h, object.y, object.minZ - h));
    c[1] = m.transformPoint(Vector3(object.maxX + h, object.y, object.minZ - h));
    c[2] = m.transformPoint(Vector3(object.maxX + h, object.y, object.maxZ + h));
    c[3] = m.transformPoint(Vector3(object.minX - h, object.y, object.maxZ + h));
    object.planeNormal = m.getRow(1);
    // For a node turned upside down the normal is made to point up, and swapping the corners
    // reverses edgeX so that the edges still agree with it. This has to happen before the plane
    // and edges are derived from c[0].
    if (object.planeNormal.y < 0.0f) {
        std::swap(c[0], c[1]);
        std::swap(c[2], c[3]);
        object.planeNormal = Vector3(-object.planeNormal.x, -object.planeNormal.y, -object.planeNormal.z);
    }
    const auto dot = [](const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    object.planeConstant = dot(c[0], object.planeNormal);
    object.edgeX = Vector3(c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z);
    // Lets a position along the edge be found without a division: dot(p - c[0], edge) times this
    // runs from 0 to 1. For an edge of length 4 it is 1/16, and a point 2 along gives 8/16 = 0.5.
    object.recipSqLenEdgeX = 1.0f / dot(object.edgeX, object.edgeX);
    object.edgeZ = Vector3(c[3].x - c[0].x, c[3].y - c[0].y, c[3].z - c[0].z);
    object.recipSqLenEdgeZ = 1.0f / dot(object.edgeZ, object.edgeZ);
    object.bboxMin = c[0];
    object.bboxMax = c[0];
    for (int i = 1; i < 4; ++i) {
        object.bboxMin = Vector3(std::min(object.bboxMin.x, c[i].x), std::min(object.bboxMin.y, c[i].y),
                                 std::min(object.bboxMin.z, c[i].z));
        object.bboxMax = Vector3(std::max(object.bboxMax.x, c[i].x), std::max(object.bboxMax.y, c[i].y),
                                 std::max(object.bboxMax.z, c[i].z));
    }
    object.sortKey = (c[0].y + c[1].y + c[2].y + c[3].y) * 0.25f;
    return true;
}

void FoliageBendingSystem::updateRendered(RenderContext* view, RenderStats*, float)
{
    if (view == nullptr || !m_animationMap.isActive())
        return;
    IRenderDevice* device = view->device;
    // The centre moves to the camera before the tiles are updated, and both come before any
    // rectangle is drawn.
    m_animationMap.updateCenter(view->cameraPosition);
    m_animationMap.updateTiles(device);
    m_drawOrder.clear();
    uint32_t count = 0;
    for (uint32_t index : m_activeObjects) {
        BendingObject& object = m_objects[index];
        if (updateObject(object))
            m_sortScratch[count++] = &object;
    }
    BendingObject** first = m_sortScratch.get();
    // Sorted by mean corner height, highest first, so the lowest rectangle is drawn last. The
    // order of equal heights is unspecified.
    std::sort(first, first + count, [](const BendingObject* a, const BendingObject* b) {
        return a->sortKey > b->sortKey;
    });
    for (uint32_t i = 0; i < count; ++i) {
        const BendingObject& object = *first[i];
        // The scratch pointers point into m_objects, so the difference is the object's index.
        m_drawOrder.push_back(static_cast<uint32_t>(&object - m_objects.get()));
        DensityAnimationMap::ObjectConstants constants;
        constants.worldVectorX = object.edgeX;
        constants.recipSqLenWorldVectorX = object.recipSqLenEdgeX;
        constants.worldVectorZ = object.edgeZ;
        constants.recipSqLenWorldVectorZ = object.recipSqLenEdgeZ;
        constants.planeNormal = object.planeNormal;
        constants.planeConstant = object.planeConstant;
        constants.worldPt0 = object.corners[0];
        constants.minBbox = object.bboxMin;
        constants.maxBbox = object.bboxMax;
        m_animationMap.renderBendingObjects(device, constants);
    }
    // Without a texture the view's foliage fields are left as the caller set them.
    if (m_animationMap.getCurrentTexture() == nullptr)
        return;
    m_animationMap.swapTextures(device);
    // Textures and transform are read after the swap, so the view gets the state the swap leaves
    // behind.
    view->foliageAnimationTexture = m_animationMap.getCurrentTexture();
    view->foliageInfoTexture = m_animationMap.getInfoTexture();
    float transform[4];
    float uv[2];
    m_animationMap.getTextureTransform(transform, uv);
    view->referenceXZ[0] = transform[0];
    view->referenceXZ[1] = transform[1];
    view->viewParams[0] = transform[2];
    view->viewParams[1] = transform[3];
    view->viewParams[2] = uv[0];
    view->viewParams[3] = uv[1];
}
