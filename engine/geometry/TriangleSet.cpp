/*
 * Keeps a mesh's vertex data as separate flat arrays, one per attribute, sized by vertex count
 * times values per vertex. allocateVertices fixes the count and format and zero-fills the chosen
 * streams, and the setters and reorderVertices then work on those arrays. An empty vector stands
 * for a stream that does not exist. Freeing streams leaves the count and format as they were, so a
 * set bit in the format does not prove that the data is still in memory.
 */
#include "engine/geometry/TriangleSet.h"

#include "base/math/BoundingSphere.h"

namespace
{
template <typename T>
void reorder(std::vector<T>& stream, uint32_t width, const std::vector<uint32_t>& order)
{
    if (stream.empty())
        return;
    // Built in a second array, since writing in place would overwrite values that later entries
    // still read. With width 3 and order[0] = 2, out[0..2] comes from stream[6..8].
    std::vector<T> out(stream.size());
    for (size_t i = 0; i < order.size(); ++i)
        for (uint32_t k = 0; k < width; ++k)
            out[i * width + k] = stream[static_cast<size_t>(order[i]) * width + k];
    stream.swap(out);
}

template <typename T>
void release(std::vector<T>& stream)
{
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<T>().swap(stream);
}
} // namespace

std::unique_ptr<TriangleSet> TriangleSet::clone() const
{
    return std::unique_ptr<TriangleSet>(new TriangleSet(*this));
}

void TriangleSet::allocateVertices(uint32_t count, uint32_t format)
{
    // The count is tested too, because freePositions empties the positions but keeps the count.
    if (!m_positions.empty() || m_numVertices != 0)
        return;
    m_numVertices = count;
    m_format = format;
    const size_t n = count;
    m_positions.assign(n * 3, 0.0f);
    if ((format & FormatNormals) != 0)
        m_normals.assign(n * 3, 0.0f);
    if ((format & FormatTangents) != 0)
        m_tangents.assign(n * 4, 0.0f);
    for (uint32_t set = 0; set < NumTexCoordSets; ++set)
        if ((format & getTexCoordFormat(set)) != 0)
            m_texCoords[set].assign(n * 2, 0.0f);
    if ((format & FormatColors) != 0)
        m_colors.assign(n * 4, 0.0f);
    if ((format & FormatBlendWeights) != 0) {
        m_blendWeights.assign(n * getWeightsPerVertex(format), 0.0f);
        m_blendIndices.assign(n * getWeightsPerVertex(format), 0);
    }
    if ((format & FormatGeneric) != 0)
        m_generic.assign(n, 0.0f);
}

void TriangleSet::setBlendWeights(const float* weights, uint32_t index)
{
    setFloats(m_blendWeights, getWeightsPerVertex(m_format), index, weights);
}

void TriangleSet::setBlendIndices(const uint8_t* indices, uint32_t index)
{
    const uint32_t width = getWeightsPerVertex(m_format);
    for (uint32_t k = 0; k < width; ++k)
        m_blendIndices[static_cast<size_t>(index) * width + k] = indices[k];
}

BoundingSphere* TriangleSet::computeBoundingVolume() const
{
    // Also the case once freePositions has run, when the count can still be above zero.
    if (m_positions.empty())
        return new BoundingSphere();
    return BoundingVolume::createMinimalSphere(m_positions.data(), m_numVertices, 12);
}

void TriangleSet::reorderVertices(const std::vector<uint32_t>& order)
{
    const uint32_t weights = getWeightsPerVertex(m_format);
    reorder(m_positions, 3, order);
    reorder(m_normals, 3, order);
    reorder(m_tangents, 4, order);
    for (std::vector<float>& set : m_texCoords)
        reorder(set, 2, order);
    reorder(m_colors, 4, order);
    reorder(m_blendWeights, weights, order);
    reorder(m_blendIndices, weights, order);
    reorder(m_generic, 1, order);
}

float* TriangleSet::allocateTangents()
{
    // Existing tangents keep their values.
    if (m_tangents.empty())
        m_tangents.assign(static_cast<size_t>(m_numVertices) * 4, 0.0f);
    m_format |= FormatTangents;
    return m_tangents.data();
}

void TriangleSet::freeSecondaryStreams()
{
    release(m_normals);
    release(m_tangents);
    for (std::vector<float>& set : m_texCoords)
        release(set);
    release(m_colors);
    release(m_blendWeights);
    release(m_blendIndices);
    release(m_generic);
}

void TriangleSet::freePositions()
{
    release(m_positions);
}
