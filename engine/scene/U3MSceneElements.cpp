// The scene tree of scene files: the Scene root, transform groups, the end shared by the
// node elements, and the user attributes that carry "onCreate" callbacks.

#include "base/math/MathUtil.h"
#include "base/string/StringUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/UserAttribute.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

namespace
{
float positiveOrZero(float value) { return value > 0.0f ? value : 0.0f; }

// What every node reads: transformation, visibility, clip range, mask and node id.
void readCommonAttributes(std::map<uint32_t, Node*>& nodes, TransformGroup& node, const char** attributes)
{
    node.setLockedGroup(U3MAttributes::getFlagNotFalse("lockedgroup", attributes));
    float t[3] = {0.0f, 0.0f, 0.0f};
    float r[3] = {0.0f, 0.0f, 0.0f};
    float s[3] = {1.0f, 1.0f, 1.0f};
    U3MAttributes::getTriple("translation", t, attributes);
    U3MAttributes::getTriple("rotation", r, attributes);
    U3MAttributes::getTriple("scale", s, attributes);
    node.setTransformation(Vector3(t[0], t[1], t[2]),
                           Vector3(MathUtil::degToRad(r[0]), MathUtil::degToRad(r[1]), MathUtil::degToRad(r[2])),
                           Vector3(s[0], s[1], s[2]));
    const char* visibility = SAXAttributeUtil::getString("visibility", attributes);
    node.setVisibility(visibility == nullptr || strcasecmp(visibility, "false") != 0);
    float distance = 0.0f;
    if (SAXAttributeUtil::tryGetFloat("clipDistance", distance, attributes))
        node.setClipDistance(positiveOrZero(distance));
    if (SAXAttributeUtil::tryGetFloat("minClipDistance", distance, attributes))
        node.setMinClipDistance(positiveOrZero(distance));
    if (const char* mask = SAXAttributeUtil::getString("objectMask", attributes))
        node.setObjectMask(StringUtil::parseUInt(mask));
    uint32_t nodeId = 0;
    if (SAXAttributeUtil::tryGetUInt("nodeId", nodeId, attributes))
        nodes.emplace(nodeId, &node); // the first entry for an id wins
}

// The rigid-body settings of TransformGroup, Shape and TerrainTransformGroup.
void readPhysicsAttributes(TransformGroup& node, const char** attributes)
{
    uint32_t bits = 0;
    if (U3MAttributes::getFlagNotFalse("static", attributes))
        bits = PhysicsObject::STATIC | PhysicsObject::RIGID_BODY;
    else if (U3MAttributes::getFlagNotFalse("dynamic", attributes))
        bits = PhysicsObject::DYNAMIC | PhysicsObject::RIGID_BODY;
    else if (U3MAttributes::getFlagNotFalse("kinematic", attributes))
        bits = PhysicsObject::KINEMATIC | PhysicsObject::RIGID_BODY;
    if (U3MAttributes::getFlagNotFalse("compound", attributes)) {
        if ((bits & PhysicsObject::RIGID_BODY) != 0)
            bits |= PhysicsObject::COMPOUND;
    } else if (U3MAttributes::getFlagNotFalse("compoundChild", attributes)) {
        bits |= PhysicsObject::COMPOUND_CHILD | PhysicsObject::RIGID_BODY;
    }
    if ((bits & PhysicsObject::RIGID_BODY) == 0)
        return;

    auto owned = std::make_unique<Bt2PhysicsRBObject>(&node);
    Bt2PhysicsRBObject* body = owned.get();
    node.setPhysicsObject(std::move(owned));
    body->setFlags(body->getFlags() | bits);
    body->markChanged(bits);
    const char* collision = SAXAttributeUtil::getString("collision", attributes);
    if (collision != nullptr && strcasecmp(collision, "false") == 0) {
        body->setFlags(body->getFlags() & ~PhysicsObject::COLLISION);
        body->markChanged(PhysicsObject::COLLISION);
    }
    if (U3MAttributes::getFlagNotFalse("trigger", attributes)) {
        body->setFlags(body->getFlags() | PhysicsObject::TRIGGER);
        body->markChanged(PhysicsObject::TRIGGER);
    }
    uint32_t value = 0;
    if (SAXAttributeUtil::tryGetUInt("collisionMask", value, attributes))
        body->setCollisionMask(value);
    const struct
    {
        const char* name;
        void (Bt2PhysicsRBObject::*set)(float);
    } floats[] = {
        {"restitution", &Bt2PhysicsRBObject::setRestitution},
        {"staticFriction", &Bt2PhysicsRBObject::setStaticFriction},
        {"dynamicFriction", &Bt2PhysicsRBObject::setDynamicFriction},
        {"linearDamping", &Bt2PhysicsRBObject::setLinearDamping},
        {"angularDamping", &Bt2PhysicsRBObject::setAngularDamping},
        {"rollingFriction", &Bt2PhysicsRBObject::setRollingFriction},
        {"density", &Bt2PhysicsRBObject::setDensity},
    };
    for (const auto& f : floats) {
        float number = 0.0f;
        if (SAXAttributeUtil::tryGetFloat(f.name, number, attributes))
            (body->*f.set)(number);
    }
    if (SAXAttributeUtil::tryGetUInt("solverIterationCount", value, attributes))
        body->setSolverIterationCount(value);
}
} // namespace

void U3MElementHandlers::attachNode(U3MLoad& loader, TransformGroup* node)
{
    U3MLoad::SceneState& scene = loader.m_scene;
    scene.openNodes.emplace_back(scene.currentParent, node);
    if (node == nullptr)
        return;
    if (scene.currentParent != nullptr)
        scene.currentParent->insertChild(node, Node::InvalidIndex);
    scene.currentParent = node;
}

void U3MElementHandlers::startScene(U3MLoad& loader, const char*, const char**)
{
    // A second Scene element goes on in the first tree: the node table points into it.
    if (loader.m_root == nullptr)
        loader.m_root = new TransformGroup(loader.m_sceneName.c_str());
    loader.m_scene.currentParent = loader.m_root;
    loader.m_scene.openNodes.clear();
}

void U3MElementHandlers::endScene(U3MLoad& loader)
{
    // Skinned shapes and split shapes are bound and removed here once shapes are loaded.
    loader.m_scene.currentParent = nullptr;
}

void U3MElementHandlers::startTransformGroup(U3MLoad& loader, const char*, const char** attributes)
{
    const char* name = SAXAttributeUtil::getString("name", attributes);
    if (name == nullptr) {
        attachNode(loader, nullptr);
        return;
    }
    TransformGroup* node = nullptr;
    if (const char* lod = SAXAttributeUtil::getString("lodDistance", attributes)) {
        std::vector<float> distances;
        StringUtil::parseFloatVector(lod, ' ', distances);
        node = new LODTransformGroup(name, distances.data(), static_cast<uint32_t>(distances.size()),
                                     SAXAttributeUtil::getBool("lodBlending", true, attributes));
    } else {
        node = new TransformGroup(name);
    }
    readCommonAttributes(loader.m_nodes, *node, attributes);
    readPhysicsAttributes(*node, attributes);
    attachNode(loader, node);
}

void U3MElementHandlers::endNode(U3MLoad& loader)
{
    U3MLoad::SceneState& scene = loader.m_scene;
    if (scene.openNodes.empty())
        return;
    scene.currentParent = scene.openNodes.back().first;
    scene.openNodes.pop_back();
}

void U3MElementHandlers::startUserAttribute(U3MLoad& loader, const char*, const char** attributes)
{
    loader.m_userAttributes.target = nullptr;
    int32_t nodeId = 0;
    if (!U3MAttributes::getAtoi("nodeId", nodeId, attributes))
        return;
    auto found = loader.m_nodes.find(static_cast<uint32_t>(nodeId));
    if (found != loader.m_nodes.end() && found->second->isOfClass(EntityClassId::Transform))
        loader.m_userAttributes.target = static_cast<TransformGroup*>(found->second);
}

void U3MElementHandlers::startAttribute(U3MLoad& loader, const char*, const char** attributes)
{
    TransformGroup* target = loader.m_userAttributes.target;
    const char* name = SAXAttributeUtil::getString("name", attributes);
    const char* type = SAXAttributeUtil::getString("type", attributes);
    const char* value = SAXAttributeUtil::getString("value", attributes);
    if (target == nullptr || name == nullptr || type == nullptr || value == nullptr)
        return;
    uint32_t kind = UserAttribute::String;
    if (std::strcmp(type, "boolean") == 0)
        kind = UserAttribute::Boolean;
    else if (std::strcmp(type, "integer") == 0)
        kind = UserAttribute::Integer;
    else if (std::strcmp(type, "float") == 0)
        kind = UserAttribute::Float;
    else if (std::strcmp(type, "scriptCallback") == 0)
        kind = UserAttribute::ScriptCallback;
    UserAttribute* attribute = target->getUserAttributes().getOrCreate(name, kind);
    if (attribute == nullptr)
        return;
    switch (kind) {
    case UserAttribute::Boolean:
        attribute->setBool(std::strcmp(value, "true") == 0);
        break;
    case UserAttribute::Integer:
        attribute->setInt(std::atoi(value));
        break;
    case UserAttribute::Float: {
        float number = 0.0f;
        StringUtil::parseFloat(value, number);
        attribute->setFloat(number);
        break;
    }
    case UserAttribute::ScriptCallback:
        attribute->setScriptCallback(value);
        if (std::strcmp(name, "onCreate") == 0)
            loader.m_userAttributes.onCreate.push_back(target->getId());
        break;
    default:
        attribute->setString(value);
        break;
    }
}
