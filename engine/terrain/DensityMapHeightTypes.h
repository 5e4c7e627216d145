#pragma once

#include <array>
#include <cstdint>

// The per-material records of a layer's heaps and the remapping of stored type indices.
// Type 0 means no material; types 1 to 127 are materials.
class DensityMapHeightTypes
{
public:
    static constexpr uint32_t NumHeightTypes = 128;
    static constexpr uint32_t NoMapping = 0xFFFFFFFFu;

    struct HeightType
    {
        // The steepest allowed rise, in height levels per density pixel.
        float maxSlope;
        float value1;
        float value2;
        float value3;
        float value4;
    };

    // What converts angles and world heights into levels on the layer.
    struct Scale
    {
        float maxHeight;
        uint32_t maxLevel;
        float unitsPerPixel;
        uint32_t heightMapSize;
        uint32_t width;
    };

    explicit DensityMapHeightTypes(const Scale& scale);

    // Angle in radians, values 2 to 4 in world height units. A previousType from 1 to 127 is
    // remapped to heightType at the next initialisation; -1 for none.
    void setHeightTypeProperties(uint32_t heightType, int32_t previousType, float maxSlopeAngle, float value1,
                                 float value2, float value3, float value4);

    const HeightType& getHeightType(uint32_t heightType) const { return m_heightTypes[heightType]; }
    uint32_t getTypeMapping(uint32_t storedType) const { return m_typeMapping[storedType]; }
    bool isTypeMappingChanged() const { return m_typeMappingChanged; }
    void clearTypeMappingChanged() { m_typeMappingChanged = false; }
    const Scale& getScale() const { return m_scale; }

private:
    Scale m_scale;
    std::array<HeightType, NumHeightTypes> m_heightTypes;
    std::array<uint32_t, NumHeightTypes> m_typeMapping;
    bool m_typeMappingChanged;
};
