#pragma once

#include "engine/geometry/TriangleSet.h"
#include "engine/scene/DynamicGeometry.h"

#include <cstdint>
#include <memory>
#include <string>

class BxShape;
class StreamQueue;
class TransformGroup;

// What a particle-system element describes; every field starts at the element's default.
struct ParticleSystemDesc
{
    uint32_t maxCount = 1000;
    float rate = 0.1f;
    // 0: no limit.
    uint32_t maxEmit = 0;
    float emitStartTime = 0.0f;
    float emitStopTime = 0.0f;
    float lifespan = 1000.0f;
    float spriteScaleX = 0.5f;
    float spriteScaleY = 0.5f;
    float speed = 0.001f;
    float speedRandom = 0.0f;
    float gravity[3] = {0.0f, 0.0f, 0.0f};
    float blendFactor = 0.35f;
    float blendInFactor = 0.2f;
    float blendOutFactor = 0.8f;
    float spriteScaleYGain = 0.0f;
    float spriteScaleXGain = 0.0f;
    float emitterShapeVelocityScale = 0.0f;
    float damping = 0.0f;
    float normalSpeed = 1.0f;
    float tangentSpeed = 0.0f;
    float deltaRotateMin = 0.0f;
    float deltaRotateMax = 0.0f;
    uint32_t textureAtlasSizeX = 1;
    uint32_t textureAtlasSizeY = 1;
    float emitTrianglesLifespan = 1000.0f;
    uint32_t destructionEmitFlags = 0;
    bool lifespanInfinite = false;
    bool depthSort = false;
    bool buildTangents = false;
    bool randomInitRotation = false;
    std::string name = "unnamed";
    // A copy of the mesh the particles are drawn with; none draws sprites.
    std::shared_ptr<const TriangleSet> particleMesh;
};

// A particle system geometry. For now it keeps its description, its owner shape, its
// emitter and whether it is updated each frame, and supplies the shaders' parameter block;
// it simulates and draws no particles yet.
class ParticleSystem : public DynamicGeometry
{
public:
    static constexpr uint32_t NumShaderParameters = 12;

    ParticleSystem(const ParticleSystemDesc& desc, StreamQueue* queue, bool registered);

    void draw(const GeometryDrawArgs& args) override;
    // A new system of the same description, registered like this one; its owner, emitter
    // and update state start empty.
    std::unique_ptr<ParticleSystem> clone(StreamQueue* loadContext) const;

    void setOwnerShape(BxShape* shape) { m_ownerShape = shape; }
    BxShape* getOwnerShape() const { return m_ownerShape; }
    void setUpdateActive(bool active) { m_updateActive = active; }
    bool isUpdateActive() const { return m_updateActive; }
    // The shape whose surface emits; null removes it.
    void setEmitterShape(TransformGroup* node, bool fromLoader);
    TransformGroup* getEmitterShape() const { return m_emitterShape; }

    // The block the particle shaders read, in its entries' order: inverse atlas size (2),
    // initial scale (2), scale gain (2), blend factor, blend-in time, blend-out time,
    // initial rotation, minimum and maximum rotation speed.
    void getShaderParameters(float out[NumShaderParameters]) const;

    const ParticleSystemDesc& getDesc() const { return m_desc; }
    // The queue that makes the system's device data; null for one made on the main thread.
    StreamQueue* getStreamQueue() const { return m_queue; }

private:
    ParticleSystemDesc m_desc;
    StreamQueue* m_queue;
    bool m_registered;
    BxShape* m_ownerShape = nullptr;
    TransformGroup* m_emitterShape = nullptr;
    bool m_updateActive = false;
};
