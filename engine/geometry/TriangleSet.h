#pragma once

#include "base/math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

class BoundingSphere;

// A CPU mesh: vertex streams chosen by a vertex-format mask. Positions always exist once
// vertices are allocated; the other streams only when the mask names them.
class TriangleSet
{
public:
    // Vertex-format mask.
    static constexpr uint32_t FormatNormals = 0x1;
    static constexpr uint32_t FormatTexCoords0 = 0x2; // set k is FormatTexCoords0 << k
    static constexpr uint32_t FormatColors = 0x20;
    static constexpr uint32_t FormatBlendWeights = 0x40; // weights with blend indices
    static constexpr uint32_t FormatTangents = 0x80;
    static constexpr uint32_t FormatSingleWeight = 0x100; // with 0x40: one weight and index per vertex
    static constexpr uint32_t FormatGeneric = 0x200;
    static constexpr uint32_t NumTexCoordSets = 4;

    // Flags.
    static constexpr uint32_t FlagCpuMesh = 0x100;
    static constexpr uint32_t FlagOccluder = 0x200;

    TriangleSet() = default;
    virtual ~TriangleSet() = default;
    TriangleSet& operator=(const TriangleSet&) = delete;

    // A deep copy.
    virtual std::unique_ptr<TriangleSet> clone() const;

    static uint32_t getTexCoordFormat(uint32_t set) { return FormatTexCoords0 << set; }
    // Values per vertex of the blend streams for a format.
    static uint32_t getWeightsPerVertex(uint32_t format) { return (format & FormatSingleWeight) != 0 ? 1 : 4; }

    // Allocates the streams of the mask, once; a second call is ignored.
    void allocateVertices(uint32_t count, uint32_t format);

    // One vertex each, unchecked: the index must be below the vertex count and the stream
    // allocated.
    void setPosition(const Vector3& position, uint32_t index) { setFloats(m_positions, 3, index, &position.x); }
    void setNormal(const Vector3& normal, uint32_t index) { setFloats(m_normals, 3, index, &normal.x); }
    void setTangent(const float* xyzw, uint32_t index) { setFloats(m_tangents, 4, index, xyzw); }
    void setTexCoord(uint32_t set, const float* uv, uint32_t index) { setFloats(m_texCoords[set], 2, index, uv); }
    void setColor(const float* rgba, uint32_t index) { setFloats(m_colors, 4, index, rgba); }
    // Four values, or one for single-weight sets.
    void setBlendWeights(const float* weights, uint32_t index);
    void setBlendIndices(const uint8_t* indices, uint32_t index);
    void setGeneric(float value, uint32_t index) { m_generic[index] = value; }

    uint32_t getNumVertices() const { return m_numVertices; }
    uint32_t getVertexFormat() const { return m_format; }
    bool hasFormat(uint32_t bits) const { return (m_format & bits) == bits; }

    // Null when the stream does not exist.
    const float* getPositions() const { return data(m_positions); }
    const float* getNormals() const { return data(m_normals); }
    const float* getTangents() const { return data(m_tangents); }
    const float* getTexCoords(uint32_t set) const { return set < NumTexCoordSets ? data(m_texCoords[set]) : nullptr; }
    const float* getColors() const { return data(m_colors); }
    const float* getBlendWeights() const { return data(m_blendWeights); }
    const uint8_t* getBlendIndices() const { return m_blendIndices.empty() ? nullptr : m_blendIndices.data(); }
    const float* getGeneric() const { return data(m_generic); }

    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    uint32_t getMeshUsage() const { return m_meshUsage; }
    void addMeshUsage(uint32_t usage) { m_meshUsage |= usage; }

    // A new sphere around the positions; the caller owns it.
    BoundingSphere* computeBoundingVolume() const;

protected:
    TriangleSet(const TriangleSet&) = default;

    static const float* data(const std::vector<float>& stream) { return stream.empty() ? nullptr : stream.data(); }
    static void setFloats(std::vector<float>& stream, uint32_t width, uint32_t index, const float* values)
    {
        for (uint32_t i = 0; i < width; ++i)
            stream[static_cast<size_t>(index) * width + i] = values[i];
    }
    // New vertex i takes the values of old vertex order[i], in every stream.
    void reorderVertices(const std::vector<uint32_t>& order);
    // Adds the tangent stream to the format (zeros) when it is missing; its values.
    float* allocateTangents();
    // Every stream but the positions, which collision and CPU meshes read.
    void freeSecondaryStreams();
    void freePositions();

private:
    uint32_t m_numVertices = 0;
    uint32_t m_format = 0;
    uint32_t m_meshUsage = 0;
    uint32_t m_flags = 0;
    std::vector<float> m_positions;
    std::vector<float> m_normals;
    std::vector<float> m_tangents;
    std::vector<float> m_texCoords[NumTexCoordSets];
    std::vector<float> m_colors;
    std::vector<float> m_blendWeights;
    std::vector<uint8_t> m_blendIndices;
    std::vector<float> m_generic;
};
