#pragma once

#include "engine/scene/CullingGrid2D.h"

#include <cstdint>
#include <memory>
#include <vector>

class BxShape;
class CullingBody;
class IRenderDevice;
class LightList;
class LightSource;
class RenderController;
class RenderTargetSet;
class RenderView;
class ShadowMapRenderer;
struct RenderContext;
struct RenderStats;

struct VisibleShape
{
    BxShape* shape;
    // The distance levels of detail and sorting use.
    float distance;
    // Negative while fading in near the lower limit, positive while fading out, 0 fully there.
    float fade;
};

// What one view sees this frame: the shapes that pass its culling body, masks, distance
// limits and conditions, sorted into the lists the render queues draw.
class VisibilityLists
{
public:
    static constexpr uint32_t InitialShapeCapacity = 4096;
    static constexpr uint32_t ShapeCapacityStep = 1024;
    // Lights past this many in one view's query are ignored.
    static constexpr uint32_t MaxLights = 4096;
    // The light lists' limit on a light's clip distance (LightList::setMaxLightDistance).
    static constexpr float MaxLightDistance = 250.0f;

    // View flags read here.
    static constexpr uint32_t ViewLit = 0x1;
    static constexpr uint32_t ViewRefraction = 0x2;
    static constexpr uint32_t ViewReflections = 0x4;
    static constexpr uint32_t ViewShadowCastersOnly = 0x8;
    static constexpr uint32_t ViewShadows = 0x10;
    static constexpr uint32_t ViewRefractionHandling = 0x20;
    static constexpr uint32_t ViewLateShapes = 0x40;

    // Lit lists own a light list, and with a controller a shadow map renderer that adds the
    // shadow passes to it.
    VisibilityLists(RenderContext* context, bool lit, RenderController* controller = nullptr);
    ~VisibilityLists();
    VisibilityLists(const VisibilityLists&) = delete;
    VisibilityLists& operator=(const VisibilityLists&) = delete;

    void begin(RenderView* view);
    // Culls the light grid (lit lists) and then the shape grid from the view's reference
    // position.
    void collect(const CullingGrid2D& shapeGrid, const CullingGrid2D& lightGrid, RenderStats* stats);
    // The shadow-casting lights' rasterizer states, made once the list is finished.
    void finishLights(IRenderDevice* device);
    // With shadows on in the context and asked for by the view, the shadow maps' target set
    // becomes a dependency.
    void renderShadowMaps();
    float computeFade(const BxShape& shape, float distance) const;
    void addShape(BxShape* shape, float lodDistance, float distance);
    // The lights the last collection handed to the light list (none past the capacity).
    void appendLights(std::vector<const LightSource*>& out) const;
    // For tests: off, every hit a record answers goes through the general loop of such hits,
    // without the loop that appends the leading plain ones at once.
    static void usePlainHits(bool on);

    // The grid's entries that the body and their distance bands let through, walking the
    // cells in place: writes up to capacity hits and returns every hit, which may be more.
    // viewScale scales entries with a non-negative size, lodScale the others. A null body,
    // like one without planes, accepts everything.
    static uint32_t queryGrid(const CullingGrid2D& grid, const CullingBody* body, const Vector3& position,
                              CullingGrid2D::QueryResult* out, uint32_t capacity, float viewScale, float lodScale);
    // The shape-grid queries of several views culled by frusta, in one walk over the cells:
    // each list keeps the hits of its view (as queryGrid gives them) for its next collect
    // of that view. Views with other bodies are left to their own query.
    static void queryShapesTogether(const CullingGrid2D& grid, VisibilityLists* const* lists,
                                    const RenderView* const* views, uint32_t count);
    // The distance test of one entry, shared with the cell walk.
    static bool entryInRange(const CullingGrid2D::Entry& entry, float distanceSquared, float viewScale,
                             float lodScale);

    RenderView* getView() const { return m_view; }
    uint32_t getShapeCapacity() const { return m_shapeCapacity; }
    uint32_t getShapeCount() const { return m_shapeCount; }
    uint32_t getLightCapacity() const { return m_lightCapacity; }
    uint32_t getLightCount() const { return m_lightCount; }
    // Null for unlit lists.
    LightList* getLightList() const { return m_lightList.get(); }
    // Null for unlit lists and lists without a controller.
    ShadowMapRenderer* getShadowMapRenderer() const { return m_shadowMapRenderer.get(); }

    std::vector<RenderTargetSet*> dependencies;
    uint8_t refractionNeeded = 0;
    std::vector<VisibleShape> shapes;
    std::vector<VisibleShape> refractionShapes;
    std::vector<VisibleShape> lateShapes;
    std::vector<BxShape*> reflectionPlanes;

private:
    // Into the list the shape's state bits and the view's flags pick.
    void placeShape(const VisibleShape& entry, uint32_t state, uint32_t viewFlags);
    void collectShapes(const CullingGrid2D& shapeGrid, const Vector3& position, RenderStats* stats);
    void collectLights(const CullingGrid2D& lightGrid, const Vector3& position, RenderStats* stats);

    RenderContext* m_renderContext;
    RenderView* m_view = nullptr;
    bool m_lit;
    uint32_t m_shapeCapacity = InitialShapeCapacity;
    uint32_t m_shapeCount = 0;
    std::unique_ptr<CullingGrid2D::QueryResult[]> m_shapeHits;
    // The view whose hits queryShapesTogether left in m_shapeHits, and their count.
    const RenderView* m_queriedView = nullptr;
    const CullingGrid2D* m_queriedGrid = nullptr;
    uint32_t m_queriedHits = 0;
    // Whether any of those hits needs its shape read.
    bool m_queriedShapeReads = true;
    std::unique_ptr<LightList> m_lightList;
    std::unique_ptr<ShadowMapRenderer> m_shadowMapRenderer;
    uint32_t m_lightCapacity = 0;
    uint32_t m_lightCount = 0;
    std::unique_ptr<CullingGrid2D::QueryResult[]> m_lightHits;
};
