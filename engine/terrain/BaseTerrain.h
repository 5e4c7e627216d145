#pragma once

// The height field of a terrain node. It carries the scale of the field so far; the patches
// and their levels of detail come with the terrain renderer.
class BaseTerrain
{
public:
    BaseTerrain(float unitsPerPixel, float heightScale) : m_unitsPerPixel(unitsPerPixel), m_heightScale(heightScale) {}

    // World units per height-map sample.
    float getUnitsPerPixel() const { return m_unitsPerPixel; }
    float getHeightScale() const { return m_heightScale; }

private:
    float m_unitsPerPixel;
    float m_heightScale;
};
