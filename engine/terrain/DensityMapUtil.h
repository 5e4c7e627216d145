#pragma once

class BaseTerrain;

// Conversions between terrain world coordinates (origin at the terrain's centre, x to u and
// z to v) and a density map's UV coordinates (0 to 1 across the whole terrain).
class DensityMapUtil
{
public:
    static void worldToUV(const BaseTerrain* terrain, float* u, float* v, float x, float z);
    static void worldVectorToUV(const BaseTerrain* terrain, float* u, float* v, float dx, float dz);
    static void uvToWorld(const BaseTerrain* terrain, float* x, float* z, float u, float v);
    static void uvVectorToWorld(const BaseTerrain* terrain, float* x, float* z, float du, float dv);
};
