#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/thread/ThreadPool.h"
#include "engine/render/PolygonClipper.h"

#include <cstdint>
#include <memory>
#include <vector>

class IRenderDevice;
class ITextureObject;
class LightList;
struct LightEntry;

// The froxel grid of a view (screen tiles in x and y, logarithmic depth slices in z) with,
// per cell, one bit for each of the light list's point lights (low word) and spot lights
// (high word) that can reach it. Filled on the CPU, on a pool worker or at once, and
// uploaded as the "LightList grid texture".
class LightListRasterizer
{
public:
    static constexpr uint32_t MaxGridX = 64;
    static constexpr uint32_t MaxGridY = 64;
    static constexpr uint32_t MaxGridZ = 32;

    // The fill as a pool job.
    class FillGridTask : public ThreadPool::Task
    {
    public:
        explicit FillGridTask(LightListRasterizer* owner) : rasterizer(owner) {}
        void run() override;

    private:
        LightListRasterizer* rasterizer;
    };

    LightListRasterizer();
    // Waits for a started fill.
    ~LightListRasterizer();
    LightListRasterizer(const LightListRasterizer&) = delete;
    LightListRasterizer& operator=(const LightListRasterizer&) = delete;

    // The setters first wait for a started fill, which reads what they change.
    void setLightList(LightList* list);
    // Clamped to 64 x 64 x 32; a new size empties the grid.
    void setGridSize(uint32_t x, uint32_t y, uint32_t z);
    // The first slice depth is never below the near depth.
    void setDepthRange(float nearDepth, float farDepth, float firstSliceDepth);
    // 1 / first slice depth, s / N and k / N: a shader's slice is
    // N (ln(d / first slice depth) s / N + k / N).
    void getSliceParams(float& invFirstSliceDepth, float& scale, float& bias) const;

    // Copies the matrices and fills the grid on the pool, or at once without one. The light
    // list must not change until finishAndUpload.
    void startFill(const Matrix44& view, const Matrix44& projection, ThreadPool* pool);
    // Waits for the fill, uploads the grid and fills the light list's lights texture. Without
    // a device only the wait happens.
    void finishAndUpload(IRenderDevice* device, const Vector3& cameraPosition, float fogPlaneHeight,
                         float fogMieScale, float mieScale, float rayleighScale);

    uint32_t getGridX() const { return gridX; }
    uint32_t getGridY() const { return gridY; }
    uint32_t getGridZ() const { return gridZ; }
    float getNearDepth() const { return nearDepth; }
    float getFarDepth() const { return farDepth; }
    float getFirstSliceDepth() const { return firstSliceDepth; }
    // Valid once the fill has been waited for.
    const std::vector<uint64_t>& getCells() const { return cells; }
    uint64_t getCell(uint32_t x, uint32_t y, uint32_t z) const { return cells[x + gridX * (y + gridY * z)]; }
    ITextureObject* getGridTexture() const { return gridTexture.get(); }
    ITextureObject* getLightsTexture() const { return lightsTexture.get(); }

    // The slice constants s and k; false (s = 0) when the depth range holds no slices: the
    // far depth not beyond the first slice depth.
    bool computeSliceConstants(float& s, float& k) const;

    // The spot light's bounding volume in its own space (shining along -z): an octagon of
    // radius R at depth h, continued as a prism down to the range when the cone is wider than
    // 90 degrees; a cone of 180 degrees or more gets h < 0, the cube around its range. Its
    // faces (8 triangles, 8 quadrilaterals when h differs from the range, the base octagon;
    // or the cube's six) go to faces through the clip transform.
    static void computeSpotVolume(float coneAngle, float range, float& radius, float& h);
    static void buildSpotFaces(const Matrix44& toClip, float radius, float h, float range, PolygonSet& faces);

private:
    void waitForFill();
    void fill();
    void fillPointLight(const LightEntry& entry, uint32_t bit, const float* depths, float s, float k);
    void fillSpotLight(PolygonClipper& clipper, PolygonSet& faces, const LightEntry& entry, uint32_t bit);
    void upload(IRenderDevice* device);

    LightList* lightList = nullptr;
    uint32_t gridX = 0, gridY = 0, gridZ = 0;
    float nearDepth = 0.1f, farDepth = 250.0f, firstSliceDepth = 5.0f;
    std::vector<uint64_t> cells;
    std::unique_ptr<ITextureObject> lightsTexture;
    std::unique_ptr<ITextureObject> gridTexture;
    Matrix44 viewMatrix;
    Matrix44 projectionMatrix;
    ThreadPool::TaskGroup taskGroup;
    ThreadPool* fillPool = nullptr;
    bool fillPending = false;
    FillGridTask fillTask;
    // Tile boundary slopes: view x (or y) over depth at each boundary.
    float slopeX[MaxGridX + 1] = {};
    float slopeY[MaxGridY + 1] = {};
};
