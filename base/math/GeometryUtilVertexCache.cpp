#include "base/math/GeometryUtilVertexCache.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <limits>
#include <vector>

namespace
{
constexpr int CacheSize = 64;
constexpr int CacheSlots = CacheSize + 3; // room for the three entries a step pushes out
constexpr uint32_t Unused = 0xFFFFFFFFu;
// Past this many triangles to come, a vertex's score no longer follows its cache position
// and count: the cost of a pick step stays bounded by the cache's vertices times this.
constexpr uint32_t MaxRescoredValence = 63;

float cacheScore(int32_t position)
{
    if (position < 0)
        return 0.0f;
    if (position < 3)
        return 0.75f;
    return std::pow(static_cast<float>(position - 3) * -0.016393442f + 1.0f, 1.5f);
}

float valenceScore(uint32_t valence) { return 2.0f * std::pow(static_cast<float>(valence), -0.5f); }

// Vertex scores from the cache position and the number of triangles still to come, with
// the common values tabulated.
class VertexScorer
{
public:
    VertexScorer()
    {
        for (int i = 0; i < CacheSize; ++i)
            m_cache[i] = cacheScore(i);
        for (uint32_t i = 1; i < ValenceTable; ++i)
            m_valence[i] = valenceScore(i);
    }

    float score(int32_t position, uint32_t valence) const
    {
        if (valence == 0)
            return -1.0f;
        const float cache = position < 0 ? 0.0f : m_cache[position];
        return cache + (valence < ValenceTable ? m_valence[valence] : valenceScore(valence));
    }

private:
    static constexpr uint32_t ValenceTable = 64;
    float m_cache[CacheSize];
    float m_valence[ValenceTable] = {};
};

// Winner tree over the triangle sums: every node holds the best leaf below it, the
// greatest sum and on equal sums the earliest triangle, as a scan in input order finds it.
// A node is one 64-bit key that orders as that rule does: the sum's bits made to order as
// unsigned integers above the triangle's complement, so a level of the climb is one
// integer maximum and one compare.
class BestTriangleTree
{
public:
    explicit BestTriangleTree(const std::vector<float>& sums)
    {
        while (m_leaves < sums.size())
            m_leaves *= 2;
        m_nodes.assign(2 * m_leaves, 0);
        for (size_t i = 0; i < m_leaves; ++i)
            m_nodes[m_leaves + i] =
                key(i < sums.size() ? sums[i] : -std::numeric_limits<float>::infinity(), static_cast<uint32_t>(i));
        for (size_t node = m_leaves - 1; node >= 1; --node)
            m_nodes[node] = std::max(m_nodes[2 * node], m_nodes[2 * node + 1]);
    }

    uint32_t best() const { return ~static_cast<uint32_t>(m_nodes[1]); }

    void set(uint32_t triangle, float sum)
    {
        uint64_t* const nodes = m_nodes.data();
        size_t node = m_leaves + triangle;
        nodes[node] = key(sum, triangle);
        // A node that keeps its winner leaves every node above it as it was.
        for (; node > 1; node /= 2) {
            const uint64_t winner = std::max(nodes[node], nodes[node ^ 1]);
            if (winner == nodes[node / 2])
                break;
            nodes[node / 2] = winner;
        }
    }

private:
    static uint64_t key(float sum, uint32_t triangle)
    {
        uint32_t bits;
        const float normal = sum + 0.0f; // -0 and +0 are equal sums, so they get one key
        std::memcpy(&bits, &normal, sizeof(bits));
        bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
        return (static_cast<uint64_t>(bits) << 32) | ~triangle;
    }

    std::vector<uint64_t> m_nodes;
    size_t m_leaves = 1;
};

template <typename Index>
bool checkIndices(const char* function, uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount,
                  const Index* indices)
{
    const size_t count = 3 * static_cast<size_t>(triangleCount);
    // The range of all indices comes from a pass without branches, which vectorises; the
    // walk that names the first stray index runs only when there is one.
    uint32_t low = std::numeric_limits<uint32_t>::max();
    uint32_t high = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t value = indices[i];
        low = std::min(low, value);
        high = std::max(high, value);
    }
    if (count != 0 && low >= baseVertex && high - baseVertex < vertexCount)
        return true;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t value = indices[i];
        if (value < baseVertex || value - baseVertex >= vertexCount) {
            LogManager::getInstance().printError(
                "Error: %s: index %u at position %zu lies outside the %u vertices from %u.\n", function, value, i,
                vertexCount, baseVertex);
            return false;
        }
    }
    return true;
}

template <typename Index>
bool optimizeVertexCache(const char* function, uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount,
                         const Index* indices, Index* output)
{
    if (triangleCount == 0)
        return true;
    const size_t indexCount = 3 * static_cast<size_t>(triangleCount);
    if (indices == nullptr || output == nullptr) {
        LogManager::getInstance().printError("Error: %s needs an input and an output index array.\n", function);
        return false;
    }
    const std::less<const Index*> before;
    if (before(output, indices + indexCount) && before(indices, output + indexCount)) {
        LogManager::getInstance().printError("Error: %s: the output must not overlap the input.\n", function);
        return false;
    }
    if (!checkIndices(function, triangleCount, baseVertex, vertexCount, indices)) {
        std::memcpy(output, indices, indexCount * sizeof(Index));
        return false;
    }

    std::vector<uint32_t> vertexOf(indexCount);
    // One entry past the vertices stands for an empty cache slot: it never has triangles
    // to come, so the cache walk needs no test of its own for empty slots.
    const uint32_t emptySlot = vertexCount;
    std::vector<uint32_t> valence(static_cast<size_t>(vertexCount) + 1, 0);
    for (size_t i = 0; i < indexCount; ++i) {
        vertexOf[i] = indices[i] - baseVertex;
        ++valence[vertexOf[i]];
    }
    // The corners of each vertex's triangles (a triangle that repeats a vertex is listed
    // once per corner), and where each corner stands in its vertex's list: a picked
    // triangle leaves the lists without a search, which a vertex of thousands of triangles
    // would make cost the square of that number.
    std::vector<uint32_t> firstTriangle(static_cast<size_t>(vertexCount) + 1, 0);
    for (uint32_t v = 0; v < vertexCount; ++v)
        firstTriangle[v + 1] = firstTriangle[v] + valence[v];
    std::vector<uint32_t> cornersOf(indexCount);
    std::vector<uint32_t> slotOfCorner(indexCount);
    {
        std::vector<uint32_t> fill(firstTriangle.begin(), firstTriangle.end() - 1);
        for (size_t i = 0; i < indexCount; ++i) {
            const uint32_t slot = fill[vertexOf[i]]++;
            cornersOf[slot] = static_cast<uint32_t>(i);
            slotOfCorner[i] = slot;
        }
    }

    // The tables are the same for every call.
    static const VertexScorer scorer;
    // A vertex's cache position counts only when it was written in the current epoch: a new
    // epoch clears every position at once before the cache list is written out again.
    std::vector<int32_t> cachePosition(vertexCount, -1);
    std::vector<uint32_t> positionEpoch(vertexCount, 0);
    uint32_t epoch = 0;
    const auto positionOf = [&](uint32_t v) { return positionEpoch[v] == epoch ? cachePosition[v] : -1; };
    std::vector<float> score(static_cast<size_t>(vertexCount) + 1);
    for (uint32_t v = 0; v <= vertexCount; ++v)
        score[v] = scorer.score(-1, valence[v]);
    std::vector<int32_t> order(triangleCount, -1);
    // The cache list is a window that slides toward the front of a longer buffer: a step
    // puts its three vertices in front of the window instead of moving the whole list back,
    // and a removed slot closes by moving the slots before it. When the room in front runs
    // out the window is copied back to the end of the buffer.
    constexpr size_t FrontRoom = 3 * 256;
    // Removals move the window back by up to three slots before the step's vertices go in front.
    std::vector<uint32_t> cacheBuffer(FrontRoom + CacheSlots + 3, emptySlot);
    uint32_t* const windowHome = cacheBuffer.data() + FrontRoom;
    uint32_t* cacheList = windowHome;

    const auto triangleSum = [&](uint32_t t) {
        const uint32_t* v = vertexOf.data() + 3 * static_cast<size_t>(t);
        return score[v[0]] + score[v[1]] + score[v[2]];
    };
    std::vector<float> sums(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
        sums[t] = triangleSum(t);
    BestTriangleTree tree(sums);
    std::vector<uint32_t> touchedAt(triangleCount, Unused);
    // Each triangle is listed once per step, so the list never outgrows the triangle count.
    std::vector<uint32_t> touched(triangleCount);
    size_t touchedCount = 0;

    // Bit i is set while the vertex in slot i (below CacheSize) may have triangles to come:
    // the walk over the cache visits only those. A vertex listed twice keeps a bit after it
    // has none left, and the walk clears it.
    uint64_t live = 0;
    static_assert(CacheSize == 64, "one bit per cache slot");
    const auto removeSlot = [&cacheList, &live](int32_t slot) {
        // Most reused vertices sit in the first few slots: a short move by hand, where a
        // library call would cost more than the move itself.
        switch (slot) {
        case 4:
            cacheList[4] = cacheList[3];
            [[fallthrough]];
        case 3:
            cacheList[3] = cacheList[2];
            [[fallthrough]];
        case 2:
            cacheList[2] = cacheList[1];
            [[fallthrough]];
        case 1:
            cacheList[1] = cacheList[0];
            [[fallthrough]];
        case 0:
            break;
        default:
            std::memmove(cacheList + 1, cacheList, static_cast<size_t>(slot) * sizeof(uint32_t));
            break;
        }
        ++cacheList;
        const uint64_t below = (uint64_t{1} << slot) - 1;
        live = (live & below) | ((live >> 1) & ~below);
    };

    for (uint32_t step = 0; step < triangleCount; ++step) {
        const uint32_t best = tree.best();
        order[best] = static_cast<int32_t>(step);
        tree.set(best, -std::numeric_limits<float>::infinity());
        const uint32_t* corners = vertexOf.data() + 3 * static_cast<size_t>(best);
        const uint32_t a = corners[0], b = corners[1], c = corners[2];
        // Each vertex keeps the corners still to come in the first valence entries: the
        // last one fills the picked corner's place.
        for (uint32_t corner = 3 * best; corner < 3 * best + 3; ++corner) {
            const uint32_t v = vertexOf[corner];
            const uint32_t slot = slotOfCorner[corner];
            const uint32_t last = firstTriangle[v] + --valence[v];
            const uint32_t moved = cornersOf[last];
            cornersOf[slot] = moved;
            slotOfCorner[moved] = slot;
            cornersOf[last] = corner;
            slotOfCorner[corner] = last;
        }

        int32_t pa = positionOf(a), pb = positionOf(b), pc = positionOf(c);
        const int added = (pa == -1) + (pb == -1) + (pc == -1);
        ++epoch;
        if (pa != -1) {
            removeSlot(pa);
            if (pb > pa)
                --pb;
            if (pc > pa)
                --pc;
        }
        if (pb != -1) {
            removeSlot(pb);
            if (pc > pb)
                --pc;
        }
        if (pc != -1)
            removeSlot(pc);
        if (cacheList - cacheBuffer.data() < 3) {
            std::memmove(windowHome, cacheList, CacheSlots * sizeof(uint32_t));
            cacheList = windowHome;
        }
        cacheList -= 3;
        cacheList[0] = a;
        cacheList[1] = b;
        cacheList[2] = c;
        live = (live << 3) | (valence[a] > 0 ? 1u : 0u) | (valence[b] > 0 ? 2u : 0u) | (valence[c] > 0 ? 4u : 0u);

        // New positions and scores for the cache, then for what just left it; the sums of
        // the triangles still to come that use a changed vertex follow. Only a vertex with
        // triangles to come is ever looked up by position or summed again, so only those
        // record a position and a score. A vertex listed twice (after a triangle that repeats
        // a vertex) ends with its last position and that position's score, as when all
        // positions are written first.
        touchedCount = 0;
        const auto rescore = [&](uint32_t v, int32_t position) {
            // A vertex of many triangles to come keeps its score until few are left: its
            // triangles' sums would otherwise all be summed again at every step it moves.
            if (valence[v] > MaxRescoredValence) [[unlikely]]
                return;
            const float updated = scorer.score(position, valence[v]);
            if (updated == score[v])
                return;
            score[v] = updated;
            for (uint32_t k = firstTriangle[v]; k < firstTriangle[v] + valence[v]; ++k) {
                const uint32_t t = cornersOf[k] / 3;
                if (touchedAt[t] != step) {
                    touchedAt[t] = step;
                    touched[touchedCount++] = t;
                }
            }
        };
        for (uint64_t bits = live; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            const uint32_t v = cacheList[i];
            if (valence[v] == 0) {
                live &= ~(uint64_t{1} << i);
                continue;
            }
            cachePosition[v] = i;
            positionEpoch[v] = epoch;
            rescore(v, i);
        }
        for (int i = CacheSize; i < CacheSize + added; ++i) {
            const uint32_t v = cacheList[i];
            if (valence[v] == 0) {
                score[v] = -1.0f;
                continue;
            }
            rescore(v, positionOf(v));
        }
        for (size_t i = 0; i < touchedCount; ++i)
            tree.set(touched[i], triangleSum(touched[i]));
    }

    for (uint32_t t = 0; t < triangleCount; ++t)
        std::memcpy(output + 3 * static_cast<size_t>(order[t]), indices + 3 * static_cast<size_t>(t), 3 * sizeof(Index));
    return true;
}

template <typename Index>
bool buildVertexRemap(const char* function, uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount,
                      const Index* indices, uint32_t* remap)
{
    if (vertexCount > 0 && remap == nullptr) {
        LogManager::getInstance().printError("Error: %s needs a remap array for %u vertices.\n", function, vertexCount);
        return false;
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
        remap[v] = Unused;
    if (triangleCount == 0)
        return true;
    if (indices == nullptr) {
        LogManager::getInstance().printError("Error: %s needs an index array.\n", function);
        return false;
    }
    if (!checkIndices(function, triangleCount, baseVertex, vertexCount, indices))
        return false;
    uint32_t next = 0;
    const size_t indexCount = 3 * static_cast<size_t>(triangleCount);
    for (size_t i = 0; i < indexCount; ++i) {
        uint32_t& entry = remap[indices[i] - baseVertex];
        if (entry == Unused)
            entry = next++;
    }
    return true;
}
} // namespace

namespace GeometryUtil
{
bool optimizeVertexCache16(uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount,
                           const uint16_t* indices, uint16_t* output)
{
    return optimizeVertexCache("optimizeVertexCache16", triangleCount, baseVertex, vertexCount, indices, output);
}

bool optimizeVertexCache32(uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount,
                           const uint32_t* indices, uint32_t* output)
{
    return optimizeVertexCache("optimizeVertexCache32", triangleCount, baseVertex, vertexCount, indices, output);
}

bool buildVertexRemap16(uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount, const uint16_t* indices,
                        uint32_t* remap)
{
    return buildVertexRemap("buildVertexRemap16", triangleCount, baseVertex, vertexCount, indices, remap);
}

bool buildVertexRemap32(uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount, const uint32_t* indices,
                        uint32_t* remap)
{
    return buildVertexRemap("buildVertexRemap32", triangleCount, baseVertex, vertexCount, indices, remap);
}
} // namespace GeometryUtil
