#pragma once

#include "base/math/Vector3.h"

#include <cstdint>
#include <map>
#include <vector>

class BxShape;
class ITextureObject;
class ReflectionMapSet;
class RenderController;
class RenderPass;
class RenderTargetSet;
class RenderView;
class VisibilityLists;
struct RenderContext;

// One plane of the frame that reflective shapes lie in.
struct ReflectionPlane
{
    Vector3 normal;
    float distance = 0.0f;
    Vector3 point;
    // x minimum, x maximum, y maximum, y minimum, in [0, 1].
    float screenRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float screenArea = 0.0f;
    // Shape object masks in the low word, light object masks in the high word.
    uint64_t objectMasks = 0;
    float resolutionScale = 1.0f;
    float lodDistanceScaling = 1.0f;
    float viewDistanceScaling = 1.0f;
    std::vector<BxShape*> shapes;
};

// The planar reflections of a display pass: its reflective shapes merged into planes, the
// planes by screen area packed into as few reflection maps as their screen rectangles allow,
// one mirrored view and pass per plane.
class ReflectionPlaneRenderer
{
public:
    // Shapes whose normals agree this well and whose planes lie this close share a plane.
    static constexpr float NormalTolerance = 0.99f;
    static constexpr float DistanceTolerance = 0.01f;

    explicit ReflectionPlaneRenderer(RenderController* controller);

    void beginFrame(const RenderPass* cameraPass, const RenderView* cameraView);
    void addShape(BxShape* shape);
    // New target sets are appended to the lists' dependencies.
    void render(VisibilityLists& lists, ReflectionMapSet& maps);
    // The map the shape samples this frame; the black texture when it has none.
    ITextureObject* getShapeReflectionMap(const BxShape* shape) const;

    // The sphere's screen rectangle through the camera pass: x minimum, x maximum, y
    // minimum, y maximum in normalised device coordinates.
    void getSphereScreenRect(const Vector3& centre, float radius, float rect[4]) const;

    const std::vector<ReflectionPlane>& getPlanes() const { return m_planes; }

private:
    struct ReflectionTarget
    {
        ITextureObject* map;
        ITextureObject* depthBuffer;
        RenderTargetSet* targetSet;
        std::vector<uint32_t> rects; // x0, x1, y0, y1 each
    };

    RenderController* m_renderController;
    RenderContext* m_renderContext;
    const RenderPass* m_cameraPass = nullptr;
    const RenderView* m_cameraView = nullptr;
    std::vector<ReflectionPlane> m_planes;
    std::map<const BxShape*, ITextureObject*> m_shapeReflectionMaps;
};
