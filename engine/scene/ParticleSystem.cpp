/*
 * Keeps a copy of the description and derives the shaders' twelve floats from it on each request,
 * caching nothing; drawing is an empty override.
 */
#include "engine/scene/ParticleSystem.h"

ParticleSystem::ParticleSystem(const ParticleSystemDesc& desc, StreamQueue* queue, bool registered)
    : DynamicGeometry(desc.name.c_str(), registered), m_desc(desc), m_queue(queue), m_registered(registered)
{
    addClassId(EntityClassId::ParticleSystemGeometry);
    addKindFlags(KindParticleSystem);
}

void ParticleSystem::draw(const GeometryDrawArgs&) {}

std::unique_ptr<ParticleSystem> ParticleSystem::clone(StreamQueue* loadContext) const
{
    // The copy gets the caller's queue, not this system's own.
    return std::make_unique<ParticleSystem>(m_desc, loadContext, m_registered);
}

// Only the pointer is stored; ownership stays with the caller.
void ParticleSystem::setEmitterShape(TransformGroup* node, bool /*fromLoader*/) { m_emitterShape = node; }

void ParticleSystem::getShaderParameters(float out[NumShaderParameters]) const
{
    const ParticleSystemDesc& d = m_desc;
    // Gains and rotation speeds are per lifetime; a particle that never dies has neither.
    const float life = d.lifespanInfinite ? 0.0f : d.lifespan;
    // A zero atlas size counts as 1, so the division stays finite; 4 gives 0.25.
    out[0] = 1.0f / static_cast<float>(d.textureAtlasSizeX != 0 ? d.textureAtlasSizeX : 1);
    out[1] = 1.0f / static_cast<float>(d.textureAtlasSizeY != 0 ? d.textureAtlasSizeY : 1);
    out[2] = d.spriteScaleX * 0.5f;
    out[3] = d.spriteScaleY * 0.5f;
    // Total gain over one life, halved like the scale: 0.002 with lifespan 1000 gives 1.
    out[4] = d.spriteScaleXGain * life * 0.5f;
    out[5] = d.spriteScaleYGain * life * 0.5f;
    out[6] = d.blendFactor;
    // The blend times are fractions of the lifespan.
    out[7] = d.blendInFactor;
    out[8] = d.blendOutFactor;
    out[9] = d.randomInitRotation ? 6.2831855f : 0.0f;
    out[10] = d.deltaRotateMin * life;
    out[11] = d.deltaRotateMax * life;
}
