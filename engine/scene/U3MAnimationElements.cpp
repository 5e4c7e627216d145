// Keyframe animations of scene files, inline or from the binary animation file, and the
// particle systems that the scene's Dynamic nodes clone.

#include "base/log/LogManager.h"
#include "base/math/MathUtilRotation.h"
#include "base/string/StringUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/AnimationFileReader.h"
#include "engine/scene/BxShape.h"
#include "engine/entity/EntityClassId.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace
{
constexpr float Pi = 3.1415927f;

// Null both for an unknown id and for a node of another class. The class test is what makes the
// static_cast below valid, so it has to stay in front of it.
TransformGroup* findTransformGroup(const U3MLoad::NodeTable& nodes, uint32_t nodeId)
{
    Node* found = nodes.find(nodeId);
    if (found == nullptr || !found->isOfClass(EntityClassId::Transform))
        return nullptr;
    return static_cast<TransformGroup*>(found);
}

// The match is exact and case-sensitive, and a missing attribute counts as not linear.
// startKeyframe therefore sets its interpolation flags for keys that say nothing about
// interpolation.
bool isLinear(const char* name, const char** attributes)
{
    const char* value = SAXAttributeUtil::getString(name, attributes);
    return value != nullptr && std::strcmp(value, "linear") == 0;
}

// Exactly three numbers.
bool readThree(const char* name, float out[3], const char** attributes)
{
    const char* text = SAXAttributeUtil::getString(name, attributes);
    // The fourth place is there to notice a surplus number: "1 2 3 4" parses as four and is
    // refused, as "1 2" is for being short. The caller's array is written only after the count has
    // passed.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (text == nullptr || StringUtil::parseFloatList(text, values, 4, ' ') != 3)
        return false;
    std::memcpy(out, values, 3 * sizeof(float));
    return true;
}
} // namespace

// Without externalAnimFile nothing happens here, and the animation sets come from the elements
// inside this one. With it, node ids are resolved against the loader's table during the call, so
// the nodes must have been entered by then.
void U3MElementHandlers::startAnimation(U3MLoad& loader, const char*, const char** attributes)
{
    const char* fileName = SAXAttributeUtil::getString("externalAnimFile", attributes);
    if (fileName == nullptr)
        return;
    loader.m_externalData = true;
    const U3MLoad::NodeTable& nodes = loader.m_nodes;
    AnimationFileReader::loadFile(loader.m_baseDirectory, fileName,
                                  [&nodes](uint32_t nodeId) { return findTransformGroup(nodes, nodeId); });
}

void U3MElementHandlers::startAnimationSet(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::AnimationState& state = loader.m_animation;
    // A set, clip or track left over from an earlier element must not leak into this one. The
    // index map and the id list are emptied with them further down, because track indices count
    // from 0 again in each set.
    state.dropSet();
    state.clip.reset();
    state.track.reset();
    const char* name = SAXAttributeUtil::getString("name", attributes);
    state.set = new CharacterSet(name != nullptr ? name : "", nullptr);
    state.set->addReference();
    state.trackIndices.clear();
    state.nodeIds.clear();
}

// Binds all or nothing. Tracks refer to nodes by their position in nodeIds, so groups must have
// the same length and order; leaving out one missing node would shift every later track onto the
// wrong node. dropSet runs on both ways out, so the loader does not keep the set after its element
// ends.
void U3MElementHandlers::endAnimationSet(U3MLoad& loader)
{
    U3MLoad::AnimationState& state = loader.m_animation;
    if (state.set == nullptr)
        return;
    std::vector<TransformGroup*> groups;
    for (uint32_t nodeId : state.nodeIds) {
        TransformGroup* group = findTransformGroup(loader.m_nodes, nodeId);
        if (group == nullptr) {
            LogManager::getInstance().printWarning("Warning: Animation set %s skipped. Transform group id %u not found.\n",
                                                   state.set->getName(), nodeId);
            state.dropSet();
            return;
        }
        groups.push_back(group);
    }
    CharacterSet::bindTransformGroups(state.set, groups.data(), static_cast<uint32_t>(groups.size()));
    state.dropSet();
}

void U3MElementHandlers::startClip(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::AnimationState& state = loader.m_animation;
    state.clip.reset();
    const char* name = SAXAttributeUtil::getString("name", attributes);
    float duration = 0.0f;
    if (!SAXAttributeUtil::tryGetFloat("duration", duration, attributes)) {
        // No length can be made up for it; its tracks go with it.
        LogManager::getInstance().printError("Error: Missing duration in animation clip '%s'.\n",
                                             name != nullptr ? name : "");
        // With no clip in the state, startKeyframes makes no track, startKeyframe returns at once
        // and endClip adds nothing, so the rest of the element passes without effect.
        return;
    }
    state.clip = std::make_unique<AnimationClip>(name, duration);
}

void U3MElementHandlers::endClip(U3MLoad& loader)
{
    U3MLoad::AnimationState& state = loader.m_animation;
    // The clip goes to the set only here, after endKeyframes has added its tracks. Without an open
    // set the reset below discards it.
    if (state.clip && state.set != nullptr)
        CharacterSet::addClip(state.set, std::move(state.clip));
    state.clip.reset();
}

void U3MElementHandlers::startKeyframes(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::AnimationState& state = loader.m_animation;
    SAXAttributeUtil::tryGetUInt("nodeId", state.nodeId, attributes);
    state.track.reset();
    // The index 0 only fills the place until endKeyframes knows the real one. Outside a valid clip
    // the track stays null, which is how startKeyframe knows to ignore its element.
    if (state.clip)
        state.track = std::make_unique<AnimationKeyframeTrack>(0);
}

// Gives each node one index per set, shared by all its tracks in all clips. Tracks for nodes 12, 7
// and 12 get indices 0, 1 and 0, and nodeIds holds 12, 7.
void U3MElementHandlers::endKeyframes(U3MLoad& loader)
{
    U3MLoad::AnimationState& state = loader.m_animation;
    // Taken out of the state first, so that every early return below also destroys the track.
    std::unique_ptr<AnimationKeyframeTrack> track = std::move(state.track);
    // An empty track leaves before its node gets an index, so it cannot make endAnimationSet fail
    // over a node that nothing animates.
    if (!track || track->getNumKeyframes() == 0 || !state.clip)
        return;
    auto found = state.trackIndices.find(state.nodeId);
    if (found == state.trackIndices.end()) {
        // With 65535 ids stored the next one still gets index 65535; with 65536 stored a new
        // node's track is dropped. Nodes that already have an index are not affected.
        if (state.nodeIds.size() > 0xffff)
            return; // track indices are 16-bit
        found = state.trackIndices.emplace(state.nodeId, static_cast<uint16_t>(state.nodeIds.size())).first;
        state.nodeIds.push_back(state.nodeId);
    }
    // Has to wait until the last keyframe has been added, and comes before the clip takes the
    // track over.
    track->buildTimeIndex();
    track->setTransformIndex(found->second);
    AnimationClip::addTrack(state.clip.get(), std::move(track));
}

// Adds one key to the open track. A component that is not given keeps its neutral value, zero or a
// scale of one, and its Has flag stays clear, so a reader can tell it from a component that was
// written out. A key without a time is ignored.
void U3MElementHandlers::startKeyframe(U3MLoad& loader, const char*, const char** attributes)
{
    AnimationKeyframeTrack* track = loader.m_animation.track.get();
    float time = 0.0f;
    if (track == nullptr || !SAXAttributeUtil::tryGetFloat("time", time, attributes))
        return;
    uint32_t flags = 0;
    float t[3] = {0.0f, 0.0f, 0.0f};
    float r[3] = {0.0f, 0.0f, 0.0f};
    float s[3] = {1.0f, 1.0f, 1.0f};
    // Each component has one bit for the incoming side and one for the outgoing side, set when
    // that side is not linear. A translation with iptin "linear" and no iptout gives
    // HasTranslation and 0x80, without 0x10.
    if (U3MAttributes::getTriple("translation", t, attributes)) {
        flags |= AnimationKeyframe::HasTranslation;
        if (!isLinear("iptin", attributes))
            flags |= 0x10;
        if (!isLinear("iptout", attributes))
            flags |= 0x80;
    }
    if (U3MAttributes::getTriple("rotation", r, attributes)) {
        flags |= AnimationKeyframe::HasRotation;
        if (!isLinear("iprin", attributes))
            flags |= 0x20;
        if (!isLinear("iprout", attributes))
            flags |= 0x100;
    }
    if (U3MAttributes::getTriple("scale", s, attributes)) {
        flags |= AnimationKeyframe::HasScale;
        if (!isLinear("ipsin", attributes))
            flags |= 0x40;
        if (!isLinear("ipsout", attributes))
            flags |= 0x200;
    }
    bool visible = true;
    if (const char* visibility = SAXAttributeUtil::getString("visibility", attributes)) {
        flags |= AnimationKeyframe::HasVisibility;
        // Only the word false, in any case, hides the node; any other text, "0" included, means
        // visible.
        visible = strcasecmp(visibility, "false") != 0;
    }
    Quaternion rotation;
    // The file gives degrees and the conversion takes radians: 90 / 180 * Pi is about 1.5708.
    MathUtil::eulerToQuaternion(rotation, Vector3(r[0] / 180.0f * Pi, r[1] / 180.0f * Pi, r[2] / 180.0f * Pi));
    track->addKeyframe(AnimationKeyframe::create(flags, Vector3(t[0], t[1], t[2]), rotation,
                                                 Vector3(s[0], s[1], s[2]), visible, time));
}

void U3MElementHandlers::startParticleSystem(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::AnimationState& state = loader.m_animation;
    ParticleSystemDesc& d = state.particle;
    // Starts from the defaults again, since the descriptor is shared by all particle systems of
    // the file. The tryGet calls below change a field only when its attribute is there.
    d = ParticleSystemDesc();
    int32_t maxCount = 0;
    if (SAXAttributeUtil::tryGetInt("maxCount", maxCount, attributes))
        d.maxCount = static_cast<uint32_t>(maxCount);
    SAXAttributeUtil::tryGetFloat("rate", d.rate, attributes);
    SAXAttributeUtil::tryGetUInt("maxEmit", d.maxEmit, attributes);
    // Pairs each attribute name with the address of its field in d, so a further float setting
    // needs one more row and no new call.
    const struct
    {
        const char* name;
        float* field;
    } floats[] = {{"emitStartTime", &d.emitStartTime},
                  {"emitStopTime", &d.emitStopTime},
                  {"lifespan", &d.lifespan},
                  {"spriteScaleX", &d.spriteScaleX},
                  {"spriteScaleY", &d.spriteScaleY},
                  {"speed", &d.speed},
                  {"speedRandom", &d.speedRandom},
                  {"blendFactor", &d.blendFactor},
                  {"blendInFactor", &d.blendInFactor},
                  {"blendOutFactor", &d.blendOutFactor},
                  {"spriteScaleYGain", &d.spriteScaleYGain},
                  {"spriteScaleXGain", &d.spriteScaleXGain},
                  {"emitterShapeVelocityScale", &d.emitterShapeVelocityScale},
                  {"damping", &d.damping},
                  {"normalSpeed", &d.normalSpeed},
                  {"tangentSpeed", &d.tangentSpeed},
                  {"deltaRotateMin", &d.deltaRotateMin},
                  {"deltaRotateMax", &d.deltaRotateMax},
                  {"emitTrianglesLifespan", &d.emitTrianglesLifespan}};
    for (const auto& f : floats)
        SAXAttributeUtil::tryGetFloat(f.name, *f.field, attributes);
    // The plain textureAtlasSize is a fallback for the X size alone and is not looked at when
    // textureAtlasSizeX is present.
    if (!SAXAttributeUtil::tryGetUInt("textureAtlasSizeX", d.textureAtlasSizeX, attributes))
        SAXAttributeUtil::tryGetUInt("textureAtlasSize", d.textureAtlasSizeX, attributes);
    SAXAttributeUtil::tryGetUInt("textureAtlasSizeY", d.textureAtlasSizeY, attributes);
    // The three switches are separate bits that add up: a break together with a chunk delete gives
    // 0x5.
    if (SAXAttributeUtil::getBool("emitDestructionBreak", false, attributes))
        d.destructionEmitFlags |= 0x1;
    if (SAXAttributeUtil::getBool("emitDestructionCollision", false, attributes))
        d.destructionEmitFlags |= 0x2;
    if (SAXAttributeUtil::getBool("emitDestructionChunkDelete", false, attributes))
        d.destructionEmitFlags |= 0x4;
    SAXAttributeUtil::tryGetBool("lifespanInfinite", d.lifespanInfinite, attributes);
    SAXAttributeUtil::tryGetBool("depthSort", d.depthSort, attributes);
    SAXAttributeUtil::tryGetBool("buildTangents", d.buildTangents, attributes);
    SAXAttributeUtil::tryGetBool("randomInitRotation", d.randomInitRotation, attributes);
    if (const char* name = SAXAttributeUtil::getString("name", attributes))
        d.name = name;
    // Zero, which is also the result when the attribute is missing, means that endParticleSystem
    // creates nothing.
    int32_t dynamicId = 0;
    SAXAttributeUtil::tryGetInt("dynamicId", dynamicId, attributes);
    state.dynamicId = static_cast<uint32_t>(dynamicId);
    uint32_t shapeId = 0;
    if (SAXAttributeUtil::tryGetUInt("particleShapeId", shapeId, attributes)) {
        // The shape must already be known to the loader. The mesh is cloned, so the descriptor
        // does not share the triangle set of the geometry; an unknown shape, or one without a
        // triangle set, leaves particleMesh at its default.
        Geometry* geometry = loader.findGeometry(shapeId);
        if (geometry != nullptr && geometry->getTriangleSet() != nullptr)
            d.particleMesh = geometry->getTriangleSet()->clone();
    }
}

void U3MElementHandlers::startGravity(U3MLoad& loader, const char*, const char** attributes)
{
    float force[3];
    if (!readThree("force", force, attributes))
        return;
    // Several gravity elements add up on top of the descriptor's own value: forces of "0 -9 0" and
    // "1 0 0" contribute 1, -9, 0 together. A force that is not exactly three numbers contributes
    // nothing.
    for (uint32_t k = 0; k < 3; ++k)
        loader.m_animation.particle.gravity[k] += force[k];
}

void U3MElementHandlers::startAir(U3MLoad& loader, const char*, const char** attributes)
{
    float velocity[3];
    // A zero velocity has no effect to lose, so it passes without a warning, as does a value that
    // cannot be read. The name in the message was stored by startParticleSystem.
    if (readThree("velocity", velocity, attributes) &&
        (velocity[0] != 0.0f || velocity[1] != 0.0f || velocity[2] != 0.0f))
        LogManager::getInstance().printWarning("Warning: '%s' air feature is not supported anymore. Use gravity instead.\n",
                                               loader.m_animation.particle.name.c_str());
}

// Builds the prototype only now, because the gravity elements inside the particle system still
// change the descriptor after startParticleSystem.
void U3MElementHandlers::endParticleSystem(U3MLoad& loader)
{
    U3MLoad::AnimationState& state = loader.m_animation;
    if (state.dynamicId != 0) {
        auto* system = new ParticleSystem(state.particle, loader.m_loadQueue, true);
        auto* shape = new BxShape((state.particle.name + "_Prototype").c_str(), system);
        // The first prototype for an id is kept. For a duplicate, emplace stores nothing, so the
        // new shape is still owned here and has to be deleted.
        if (!loader.m_dynamics.emplace(state.dynamicId, shape).second)
            delete shape;
    }
    // Reached whether or not a prototype was made or kept; only a load without a queue skips it.
    if (loader.m_loadQueue != nullptr)
        loader.m_loadQueue->markEnd();
}
