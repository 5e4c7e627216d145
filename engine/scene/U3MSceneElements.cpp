// The scene tree of scene files: the Scene root, transform groups, the end shared by the
// node elements, and the user attributes that carry "onCreate" callbacks.

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/string/StringUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/physics/Bt2PhysicsJointObject.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/scene/AdPlacementRegistry.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DestructionShape.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/MeshSplitGeometry.h"
#include "engine/scene/MeshSplitManager.h"
#include "engine/scene/MeshSplitShape.h"
#include "engine/scene/NavigationMeshScenegraphNode.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/UserAttribute.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <strings.h>
#include <vector>

namespace
{
using U3MAttributes::getFloatOr;
using U3MAttributes::getUIntOr;

// Negative distances become 0. So does NaN, because its comparison with 0 is false.
float positiveOrZero(float value) { return value > 0.0f ? value : 0.0f; }

// The joint settings of a TransformGroup.
void readJointAttributes(TransformGroup& node, const char** attributes)
{
    if (!U3MAttributes::getFlagNotFalse("joint", attributes))
        return;
    auto owned = std::make_unique<Bt2PhysicsJointObject>(&node);
    // The raw pointer is taken before ownership moves to the node; the settings below are written
    // through it and rely on the node keeping the object.
    Bt2PhysicsJointObject* joint = owned.get();
    node.setPhysicsObject(std::move(owned));
    // The bits are gathered on top of the joint's own flags and written back once, after the
    // drives and the break settings have been read.
    uint32_t flags = joint->getFlags();
    float value = 0.0f;
    // The projection distance and angle count only with projection switched on; otherwise the
    // joint keeps its own values.
    if (U3MAttributes::getFlagNotFalse("projection", attributes)) {
        flags |= PhysicsObject::PROJECTION;
        if (SAXAttributeUtil::tryGetFloat("projDistance", value, attributes))
            joint->setProjectionDistance(value);
        if (SAXAttributeUtil::tryGetFloat("projAngle", value, attributes))
            joint->setProjectionAngle(value);
    }
    const struct
    {
        const char* name;
        uint32_t bit;
    } drives[] = {{"xAxisDrive", PhysicsObject::X_AXIS_DRIVE},
                  {"yAxisDrive", PhysicsObject::Y_AXIS_DRIVE},
                  {"zAxisDrive", PhysicsObject::Z_AXIS_DRIVE},
                  {"drivePos", PhysicsObject::DRIVE_POSITION}};
    for (const auto& d : drives)
        if (U3MAttributes::getFlagNotFalse(d.name, attributes))
            flags |= d.bit;
    if (SAXAttributeUtil::tryGetFloat("driveForceLimit", value, attributes))
        joint->setDriveForceLimit(value);
    if (SAXAttributeUtil::tryGetFloat("driveSpring", value, attributes))
        joint->setDriveSpring(value);
    if (SAXAttributeUtil::tryGetFloat("driveDamping", value, attributes))
        joint->setDriveDamping(value);
    // As with projection, the break force and torque are looked at only when the joint is marked
    // breakable.
    if (U3MAttributes::getFlagNotFalse("breakableJoint", attributes)) {
        flags |= PhysicsObject::BREAKABLE;
        if (SAXAttributeUtil::tryGetFloat("jointBreakForce", value, attributes))
            joint->setBreakForce(value);
        if (SAXAttributeUtil::tryGetFloat("jointBreakTorque", value, attributes))
            joint->setBreakTorque(value);
    }
    joint->setFlags(flags);
    const char* rotMin[] = {"rotMinX", "rotMinY", "rotMinZ"};
    const char* rotMax[] = {"rotMaxX", "rotMaxY", "rotMaxZ"};
    const char* transMin[] = {"transMinX", "transMinY", "transMinZ"};
    const char* transMax[] = {"transMaxX", "transMaxY", "transMaxZ"};
    // Either end of a limit switches it on for its axis. With "rotMinX" alone, the X rotation is
    // limited and the upper end stays at the joint's own value; with neither, the limit isn't
    // touched.
    for (uint32_t axis = 0; axis < Bt2PhysicsJointObject::NumAxes; ++axis) {
        if (SAXAttributeUtil::tryGetFloat(rotMin[axis], value, attributes)) {
            joint->setRotationLimitMin(axis, value);
            joint->setRotationLimitEnabled(axis, true);
        }
        if (SAXAttributeUtil::tryGetFloat(rotMax[axis], value, attributes)) {
            joint->setRotationLimitMax(axis, value);
            joint->setRotationLimitEnabled(axis, true);
        }
        if (SAXAttributeUtil::tryGetFloat(transMin[axis], value, attributes)) {
            joint->setTranslationLimitMin(axis, value);
            joint->setTranslationLimitEnabled(axis, true);
        }
        if (SAXAttributeUtil::tryGetFloat(transMax[axis], value, attributes)) {
            joint->setTranslationLimitMax(axis, value);
            joint->setTranslationLimitEnabled(axis, true);
        }
    }
}

// Unsigned ids: runs of digits, anything else separates.
std::vector<uint32_t> parseIdList(const char* text)
{
    std::vector<uint32_t> ids;
    if (text == nullptr)
        return ids;
    for (const char* p = text; *p != '\0';) {
        // Signs, commas and spaces are all separators: "12, 7" gives 12 and 7, and "-5" gives 5.
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        uint32_t id = 0;
        // Too large a number wraps around in 32 bits: 4294967297 becomes 1. The loop stops at the
        // terminating zero as well, so the outer loop ends there.
        for (; *p >= '0' && *p <= '9'; ++p)
            id = id * 10u + static_cast<uint32_t>(*p - '0');
        ids.push_back(id);
    }
    return ids;
}

// The break settings of a prefractured shape; the damage is read before the density.
void readDestructionAttributes(DestructionShape& shape, const char** attributes)
{
    // Settings are applied in table order. The null setter marks the one value that needs
    // converting before it is handed over.
    const struct
    {
        const char* name;
        void (DestructionShape::*set)(float);
    } settings[] = {
        {"innerJointsBreakForce", &DestructionShape::setInnerJointsBreakForce},
        {"innerJointsBreakTorque", &DestructionShape::setInnerJointsBreakTorque},
        {"worldJointsBreakForce", &DestructionShape::setWorldJointsBreakForce},
        {"worldJointsBreakTorque", &DestructionShape::setWorldJointsBreakTorque},
        {"worldJointsYOffset", &DestructionShape::setWorldJointsYOffset},
        {"breakThreshold", &DestructionShape::setBreakThreshold},
        {"angularBreakThreshold", nullptr},
        {"renderUpdateThreshold", &DestructionShape::setRenderUpdateThreshold},
        {"maxDamage", &DestructionShape::setMaxDamage},
        {"density", &DestructionShape::setDensity},
    };
    for (const auto& setting : settings) {
        float value = 0.0f;
        if (!SAXAttributeUtil::tryGetFloat(setting.name, value, attributes))
            continue;
        if (setting.set != nullptr)
            (shape.*setting.set)(value);
        else
            shape.setAngularBreakThreshold(MathUtil::degToRad(value)); // the file holds degrees
    }
}

void readShapeFlags(BxShape& shape, const char** attributes)
{
    // Bits are only added to what the shape already has, so an attribute that says "false" doesn't
    // clear a flag set by the constructor.
    uint32_t flags = shape.getShapeFlags();
    const struct
    {
        const char* name;
        uint32_t bit;
    } bits[] = {
        {"castsShadows", BxShape::FlagCastsShadows}, {"receiveShadows", BxShape::FlagReceiveShadows},
        {"nonRenderable", BxShape::FlagNonRenderable}, {"occluder", BxShape::FlagOccluder},
        {"instanced", BxShape::FlagInstancing},
    };
    for (const auto& b : bits)
        if (U3MAttributes::getFlagNotFalse(b.name, attributes))
            flags |= b.bit;
    const char* blending = SAXAttributeUtil::getString("distanceBlending", attributes);
    // Distance blending works the other way round from the flags above: it is on when the
    // attribute is absent.
    if (blending == nullptr || strcasecmp(blending, "false") != 0)
        flags |= BxShape::FlagDistanceBlending;
    uint32_t mask = 0;
    // The low eight bits of the mask are used, so 0x1ff counts as 0xff. A mask that can be read,
    // even 0, decides alone; "buildNavMesh" is a shorthand for all mask bits.
    if (SAXAttributeUtil::tryGetUInt("buildNavMeshMask", mask, attributes))
        flags |= (mask & 0xffu) << BxShape::NavMeshMaskShift;
    else if (U3MAttributes::getFlagNotFalse("buildNavMesh", attributes))
        flags |= BxShape::NavMeshMask;
    uint32_t placement = 0;
    // Placement 0 means none: the shape is neither registered nor flagged.
    if (SAXAttributeUtil::tryGetUInt("adPlacementId", placement, attributes) && placement != 0) {
        AdPlacementRegistry::getInstance().registerShape(shape, placement);
        flags |= BxShape::FlagAdPlacement;
    }
    shape.setShapeFlags(flags);
    const uint32_t decalLayer = getUIntOr("decalLayer", 0, attributes);
    // The decal layer takes bits 18 and 19, cleared first so that an old layer doesn't mix in.
    // Layer 3 sets 0xC0000; layer 5 is cut to its low two bits and counts as 1.
    shape.setShapeFlags((shape.getShapeFlags() & ~(0x3u << 18)) | ((decalLayer & 0x3u) << 18));
}
} // namespace

namespace
{
// The attributes every node element reads, in the order of the values applyCommonAttributes
// takes.
enum CommonAttribute
{
    // These values index the array that the name lookup fills, so their order has to match
    // U3M_COMMON_NAMES entry by entry.
    LockedGroup,
    Translation,
    Rotation,
    Scale,
    Visibility,
    ClipDistance,
    MinClipDistance,
    ObjectMask,
    NodeId,
    // The number of common names: it sizes the array in readCommonAttributes and is where
    // startTransformGroup begins numbering its own names.
    CommonCount
};
// A macro, so that the same list can open two different name sets. A name added here needs an
// enumerator at the same position above, or later values are read under the wrong meaning.
#define U3M_COMMON_NAMES                                                                                               \
    "lockedgroup", "translation", "rotation", "scale", "visibility", "clipDistance", "minClipDistance", "objectMask",   \
        "nodeId"

// Applies values already looked up; a null entry means the attribute is absent. It is kept apart
// from the lookup so that startTransformGroup can find these and its own names in one walk.
void applyCommonAttributes(U3MLoad& loader, TransformGroup& node, const char* const* values, bool registerId)
{
    // A bare presence is enough: anything but "false" locks the group, while an absent attribute
    // unlocks it.
    node.setLockedGroup(values[LockedGroup] != nullptr && strcasecmp(values[LockedGroup], "false") != 0);
    // The starting values are the identity transformation: no offset, no rotation and a scale of
    // 1.
    float t[3] = {0.0f, 0.0f, 0.0f};
    float r[3] = {0.0f, 0.0f, 0.0f};
    float s[3] = {1.0f, 1.0f, 1.0f};
    U3MAttributes::parseTriple(values[Translation], t);
    U3MAttributes::parseTriple(values[Rotation], r);
    U3MAttributes::parseTriple(values[Scale], s);
    // Rotations are in degrees in the file and in radians in the node: 90 becomes about 1.5708.
    node.setTransformation(Vector3(t[0], t[1], t[2]),
                           Vector3(MathUtil::degToRad(r[0]), MathUtil::degToRad(r[1]), MathUtil::degToRad(r[2])),
                           Vector3(s[0], s[1], s[2]));
    const char* visibility = values[Visibility];
    node.setVisibility(visibility == nullptr || strcasecmp(visibility, "false") != 0);
    float distance = 0.0f;
    // Without the attribute the setter isn't called, so the node keeps its own clip distance
    // instead of getting 0.
    if (values[ClipDistance] != nullptr) {
        StringUtil::parseFloat(values[ClipDistance], distance);
        node.setClipDistance(positiveOrZero(distance));
    }
    if (values[MinClipDistance] != nullptr) {
        StringUtil::parseFloat(values[MinClipDistance], distance);
        node.setMinClipDistance(positiveOrZero(distance));
    }
    if (values[ObjectMask] != nullptr)
        node.setObjectMask(StringUtil::parseUInt(values[ObjectMask]));
    // Registration lets later elements, such as skin bindings and user attributes, find this node
    // by its file id. Callers can turn it off.
    if (registerId && values[NodeId] != nullptr)
        U3MElementHandlers::registerNode(loader, StringUtil::parseUInt(values[NodeId]), &node);
}
} // namespace

// What every node reads: transformation, visibility, clip range, mask and node id.
void U3MElementHandlers::readCommonAttributes(U3MLoad& loader, TransformGroup& node, const char** attributes,
                                              bool registerId)
{
    // Every node element passes here: one walk over its attributes finds all of these.
    static const U3MAttributes::NameSet names = {U3M_COMMON_NAMES};
    // One slot per name, in the order of CommonAttribute.
    const char* values[CommonCount];
    names.find(attributes, values);
    applyCommonAttributes(loader, node, values, registerId);
}

// The rigid-body settings of TransformGroup, Shape and TerrainTransformGroup.
void U3MElementHandlers::readPhysicsAttributes(TransformGroup& node, const char** attributes)
{
    // Most nodes have no body: one walk settles that before the five lookups below.
    static const U3MAttributes::NameSet bodyKinds = {"static", "dynamic", "kinematic", "compound", "compoundChild"};
    if (!bodyKinds.any(attributes))
        return;
    uint32_t bits = 0;
    // The motion kinds exclude each other: static goes before dynamic, and dynamic before
    // kinematic, when a node asks for more than one.
    if (U3MAttributes::getFlagNotFalse("static", attributes))
        bits = PhysicsObject::STATIC | PhysicsObject::RIGID_BODY;
    else if (U3MAttributes::getFlagNotFalse("dynamic", attributes))
        bits = PhysicsObject::DYNAMIC | PhysicsObject::RIGID_BODY;
    else if (U3MAttributes::getFlagNotFalse("kinematic", attributes))
        bits = PhysicsObject::KINEMATIC | PhysicsObject::RIGID_BODY;
    if (U3MAttributes::getFlagNotFalse("compound", attributes)) {
        // A compound needs one of the three motion kinds; "compound" alone creates no body. It
        // also hides "compoundChild", which is not looked at then.
        if ((bits & PhysicsObject::RIGID_BODY) != 0)
            bits |= PhysicsObject::COMPOUND;
    } else if (U3MAttributes::getFlagNotFalse("compoundChild", attributes)) {
        // A compound child needs no motion kind of its own: this line makes it a rigid body by
        // itself.
        bits |= PhysicsObject::COMPOUND_CHILD | PhysicsObject::RIGID_BODY;
    }
    // Reached without the bit when the attributes are present but switched off, for example
    // static="false". The node then gets no body.
    if ((bits & PhysicsObject::RIGID_BODY) == 0)
        return;

    auto owned = std::make_unique<Bt2PhysicsRBObject>(&node);
    Bt2PhysicsRBObject* body = owned.get();
    node.setPhysicsObject(std::move(owned));
    body->setFlags(body->getFlags() | bits);
    // Each flag change is followed by a matching mark, here and for collision and trigger below,
    // so the body knows which of its settings differ.
    body->markChanged(bits);
    const char* collision = SAXAttributeUtil::getString("collision", attributes);
    if (collision != nullptr && strcasecmp(collision, "false") == 0) {
        // Collision is a flag the body may have by default, so it is removed rather than added,
        // and only for an explicit "false".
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
    // Settings the file doesn't give are skipped, so the body's own defaults hold.
    for (const auto& f : floats) {
        float number = 0.0f;
        if (SAXAttributeUtil::tryGetFloat(f.name, number, attributes))
            (body->*f.set)(number);
    }
    if (SAXAttributeUtil::tryGetUInt("solverIterationCount", value, attributes))
        body->setSolverIterationCount(value);
}

// The condition the renderer shows Shape, Light and AudioSource nodes under.
void U3MElementHandlers::readVisibilityCondition(TransformGroup& node, const char** attributes)
{
    VisibilityCondition condition;
    bool read = false;
    // The compound assignment doesn't short-circuit: the second lookup must run even when the
    // first one succeeded.
    read |= SAXAttributeUtil::tryGetUInt("weatherFlags", condition.weatherFlags, attributes);
    read |= SAXAttributeUtil::tryGetUInt("viewerSpacialityFlags", condition.viewerSpacialityFlags, attributes);
    uint32_t start = 0;
    uint32_t end = 0;
    // A range counts only with both ends present; a lone start or end is ignored and the condition
    // keeps its default range.
    if (SAXAttributeUtil::tryGetUInt("timeOfDayStart", start, attributes) &&
        SAXAttributeUtil::tryGetUInt("timeOfDayEnd", end, attributes)) {
        // The values are narrowed to 16 bits, so 65536 would become 0.
        condition.timeOfDayStart = static_cast<uint16_t>(start);
        condition.timeOfDayEnd = static_cast<uint16_t>(end);
        read = true;
    }
    if (SAXAttributeUtil::tryGetUInt("dayOfYearStart", start, attributes) &&
        SAXAttributeUtil::tryGetUInt("dayOfYearEnd", end, attributes)) {
        condition.dayOfYearStart = static_cast<uint16_t>(start);
        condition.dayOfYearEnd = static_cast<uint16_t>(end);
        read = true;
    }
    // A node without any of these attributes gets no condition at all rather than one full of
    // defaults.
    if (read)
        node.setVisibilityCondition(&condition);
}

void U3MElementHandlers::registerNode(U3MLoad& loader, uint32_t nodeId, Node* node)
{
    // The first entry for an id wins.
    loader.m_nodes.insert(nodeId, node);
}

Node* U3MElementHandlers::getCurrentParent(const U3MLoad& loader) { return loader.m_scene.currentParent; }

// Opens a node element: the node becomes the child of the current parent and then the parent of
// what follows. The node should be fully set up by then, as its callers do.
void U3MElementHandlers::attachNode(U3MLoad& loader, TransformGroup* node)
{
    U3MLoad::SceneState& scene = loader.m_scene;
    // Pushed even for a null node, so that the matching endNode has an entry to pop. The children
    // of an element that made no node thus go to its parent.
    scene.openNodes.emplace_back(scene.currentParent, node);
    if (node == nullptr)
        return;
    // Appended at the end, which keeps the children in file order.
    if (scene.currentParent != nullptr)
        scene.currentParent->insertChild(node, Node::InvalidIndex);
    scene.currentParent = node;
}

void U3MElementHandlers::startScene(U3MLoad& loader, const char*, const char**)
{
    // A second Scene element goes on in the first tree: the node table points into it.
    if (loader.m_root == nullptr)
        loader.m_root = new TransformGroup(loader.m_sceneName.c_str());
    // Parsing starts again at the root with no open nodes, so leftovers of an earlier Scene
    // element can't be popped by this one.
    loader.m_scene.currentParent = loader.m_root;
    loader.m_scene.openNodes.clear();
}

void U3MElementHandlers::endScene(U3MLoad& loader)
{
    U3MLoad::SceneState& scene = loader.m_scene;
    // Bones are resolved only now, because a shape may name bone nodes that come after it in the
    // file.
    for (auto& [shape, ids] : scene.skinBinds) {
        std::vector<TransformGroup*> bones;
        for (uint32_t id : ids) {
            Node* found = loader.m_nodes.find(id);
            // The class check makes the cast below valid. One missing or unsuitable bone ends the
            // search, which leaves the list too short.
            if (found == nullptr || !found->isOfClass(EntityClassId::Transform))
                break;
            bones.push_back(static_cast<TransformGroup*>(found));
        }
        // It is all or nothing: with ids 4, 9 and 12 and no node 9, one bone is found for three
        // ids and the shape gets no bones, since a shortened list would shift the bone indices.
        if (!ids.empty() && bones.size() == ids.size())
            shape->setSkinBones(bones.data(), static_cast<uint32_t>(bones.size()));
        else
            shape->setSkinBones(nullptr, 0);
    }
    scene.skinBinds.clear();
    // Deletion comes after the bindings, whose shape pointers could otherwise point at deleted
    // nodes.
    deleteListedNodes(scene.deleteList);
    scene.currentParent = nullptr;
}

// Works on entity ids instead of pointers, because deleting one entry can take others with it. An
// id that is no longer found is skipped.
void U3MElementHandlers::deleteListedNodes(std::vector<uint32_t>& entityIds)
{
    for (uint32_t id : entityIds) {
        Entity* entity = EntityManager::getInstance().findEntity(id);
        if (entity == nullptr || !entity->isOfClass(EntityClassId::Node))
            continue; // already gone with an earlier entry's LOD group
        Node* node = static_cast<Node*>(entity);
        Node* parent = node->getParent();
        // A shape directly inside an LOD group is removed together with the group, as the group's
        // distances belong to its set of children.
        if (parent != nullptr && parent->isOfClass(EntityClassId::LodTransform))
            delete parent;
        else
            delete node;
    }
    // Emptied so that a second Scene element doesn't go through the same ids again.
    entityIds.clear();
}

void U3MElementHandlers::startTransformGroup(U3MLoad& loader, const char*, const char** attributes)
{
    // The most common element of all: one walk finds its name, its kind, the common settings
    // and whether it has a body or a joint, whose readers only run then.
    enum
    {
        // Continues the numbering of the common names, so one array serves both. The order has to
        // match the name set below.
        Name = CommonCount,
        LodDistance,
        Static,
        Dynamic,
        Kinematic,
        Compound,
        CompoundChild,
        Joint,
        Count
    };
    static const U3MAttributes::NameSet names = {U3M_COMMON_NAMES, "name",     "lodDistance",   "static", "dynamic",
                                                 "kinematic",      "compound", "compoundChild", "joint"};
    const char* values[Count];
    names.find(attributes, values);
    const char* name = values[Name];
    // An element without a name makes no node, but it still has to be pushed for its end.
    if (name == nullptr) {
        attachNode(loader, nullptr);
        return;
    }
    TransformGroup* node = nullptr;
    // The presence of distances decides the class: the text "0 50 150" makes an LOD group with
    // three distances.
    if (const char* lod = values[LodDistance]) {
        std::vector<float> distances;
        StringUtil::parseFloatVector(lod, ' ', distances);
        node = new LODTransformGroup(name, distances.data(), static_cast<uint32_t>(distances.size()),
                                     SAXAttributeUtil::getBool("lodBlending", true, attributes));
    } else {
        node = new TransformGroup(name);
    }
    applyCommonAttributes(loader, *node, values, true);
    // A cheap test for presence only. What the attributes mean, including an explicit "false", is
    // decided by the reader.
    if (values[Static] != nullptr || values[Dynamic] != nullptr || values[Kinematic] != nullptr ||
        values[Compound] != nullptr || values[CompoundChild] != nullptr)
        readPhysicsAttributes(*node, attributes);
    if (values[Joint] != nullptr)
        readJointAttributes(*node, attributes);
    attachNode(loader, node);
}

#undef U3M_COMMON_NAMES

// Builds a shape for a geometry read earlier, in a fixed sequence: the geometry is settled first,
// since it picks the shape class, then come the common and physics settings, the materials, the
// flags and finally the place in the tree.
void U3MElementHandlers::startShape(U3MLoad& loader, const char*, const char** attributes)
{
    // An absent id is looked up as 4294967295 and takes the path below unless a geometry has that
    // number.
    uint32_t shapeId = 0xffffffffu;
    SAXAttributeUtil::tryGetUInt("shapeId", shapeId, attributes);
    const char* nameText = SAXAttributeUtil::getString("name", attributes);
    const char* name = nameText != nullptr ? nameText : "Unknown";
    Geometry* geometry = loader.findGeometry(shapeId);
    if (geometry == nullptr) {
        auto* group = new TransformGroup(name);
        readCommonAttributes(loader, *group, attributes, true);
        readPhysicsAttributes(*group, attributes);
        attachNode(loader, group);
        LogManager::getInstance().printWarning(
            "Warning: Shape %s with id %u not found. Replace with empty transform group.\n", name, shapeId);
        return;
    }
    uint32_t splitType = 0;
    SAXAttributeUtil::tryGetUInt("splitType", splitType, attributes);
    // A split type asks for a geometry that can be split. One that already has that kind is used
    // as it is.
    if (splitType != 0 && (geometry->getKindFlags() & Geometry::KindMeshSplit) == 0) {
        auto found = loader.m_splitGeometries.find(geometry);
        // The table is keyed by the source geometry, so several shapes with one shapeId share a
        // single converted geometry.
        if (found == loader.m_splitGeometries.end() && geometry->getTriangleSet() != nullptr) {
            std::unique_ptr<MeshSplitGeometry> split = MeshSplitGeometry::createFromTriangleSet(
                geometry->getName(), geometry->getTriangleSet(), loader.getLoadQueue());
            if (split) {
                // The loader's table holds this reference. The unique_ptr gives up ownership only
                // as the pointer goes into the table.
                split->addReference();
                found = loader.m_splitGeometries.emplace(geometry, split.release()).first;
            }
        }
        // Without a triangle set or after a failed conversion nothing is found: the original
        // geometry stays and an unsplit shape is made.
        if (found != loader.m_splitGeometries.end())
            geometry = found->second;
    }
    BxShape* shape = nullptr;
    if ((geometry->getKindFlags() & Geometry::KindMeshSplit) != 0) {
        // Two corners, given as minimum u, minimum v, maximum u and maximum v, followed by a fifth
        // number that is passed on unchanged.
        std::array<float, 5> uvs = {0.83447266f, 0.6765267f, 1.0f, 1.0f, 1.0f};
        if (const char* text = SAXAttributeUtil::getString("splitUvs", attributes)) {
            // Numbers the text does not hold keep their defaults.
            for (float& value : uvs) {
                float number = 0.0f;
                const char* next = StringUtil::parseFloat(text, number);
                // The parser didn't advance, so no further number follows. The check also keeps
                // the loop from reading the same spot again.
                if (next == text)
                    break;
                value = number;
                text = next;
            }
        }
        // Shapes with exactly equal numbers share one record and count its uses. The key keeps the
        // corners, while the record holds a corner and a size: the defaults give a width of 1 -
        // 0.83447266 = 0.16552734 and a height of 1 - 0.6765267 = 0.3234733.
        std::shared_ptr<MeshSplitUvs>& record = loader.m_splitUvs[uvs];
        if (record)
            ++record->useCount;
        else
            record = std::make_shared<MeshSplitUvs>(
                MeshSplitUvs{uvs[0], uvs[1], uvs[2] - uvs[0], uvs[3] - uvs[1], uvs[4], 1});
        shape = new MeshSplitShape(name, geometry, record);
        // The old type bits are cleared first, and a type too large for its field is cut by the
        // mask instead of spilling into other flags.
        shape->setShapeFlags((shape->getShapeFlags() & ~MeshSplitShape::SplitTypeMask) |
                             ((splitType << MeshSplitShape::SplitTypeShift) & MeshSplitShape::SplitTypeMask));
    } else if ((geometry->getKindFlags() & Geometry::KindDestruction) != 0) {
        shape = new DestructionShape(name, geometry);
    } else {
        shape = new BxShape(name, geometry);
    }
    readCommonAttributes(loader, *shape, attributes, true);
    readPhysicsAttributes(*shape, attributes);

    // Read after a possible exchange, so the kind is that of the geometry the shape really uses.
    const uint32_t kind = geometry->getKindFlags();
    if ((kind & (Geometry::KindSpline | Geometry::KindPrecipitation)) == 0) {
        // Materials are added in the order of the ids. An unknown id adds nothing, so the
        // materials after it move up by one.
        for (uint32_t materialId : parseIdList(SAXAttributeUtil::getString("materialIds", attributes))) {
            if (BxMaterial* material = loader.findMaterial(materialId)) {
                material->validateTextures(loader.getLoadQueue());
                shape->addMaterial(material);
            } else {
                LogManager::getInstance().printWarning("Warning: Material with id %u not found in shape '%s'.\n",
                                                       materialId, name);
            }
        }
    } else if ((kind & Geometry::KindSpline) != 0) {
        MaterialManager& materials = MaterialManager::getInstance();
        // A spline takes the default material in two slots and ignores "materialIds". The
        // reference obtained here is given back after both have been added.
        BxMaterial* material = materials.getDefaultMaterial(loader.getLoadQueue());
        shape->addMaterial(material);
        shape->addMaterial(material);
        materials.releaseMaterial(material);
    } else if ((kind & Geometry::KindPrecipitation) != 0) {
        // Precipitation finds its material through the shape id instead of a list in the element.
        // Without one the shape has no material, but it still gets the cull override.
        if (BxMaterial* material = loader.findShapeMaterial(shapeId)) {
            material->validateTextures(loader.getLoadQueue());
            shape->addMaterial(material);
        }
        shape->setCullOverride(true);
    }
    readShapeFlags(*shape, attributes);
    // Only the ids are kept; endScene looks the nodes up once the whole tree exists.
    if (const char* bones = SAXAttributeUtil::getString("skinBindNodeIds", attributes))
        loader.m_scene.skinBinds.emplace_back(shape, parseIdList(bones));
    // Both tests matter: a geometry that is also of the mesh split kind has become a
    // MeshSplitShape above, for which the cast would be wrong.
    if (shape->isOfClass(EntityClassId::DestructionShape) && (kind & Geometry::KindDestruction) != 0)
        readDestructionAttributes(*static_cast<DestructionShape*>(shape), attributes);
    readVisibilityCondition(*shape, attributes);
    attachNode(loader, shape);
}

void U3MElementHandlers::startCamera(U3MLoad& loader, const char*, const char** attributes)
{
    const char* name = SAXAttributeUtil::getString("name", attributes);
    if (name == nullptr) {
        attachNode(loader, nullptr);
        return;
    }
    // The field of view is in degrees in the file, so the default of 60 reaches the camera as
    // about 1.0472 radians.
    auto* camera = new Camera(name, SAXAttributeUtil::getBool("orthographic", false, attributes),
                              MathUtil::degToRad(getFloatOr("fov", 60.0f, attributes)),
                              getFloatOr("nearClip", 0.1f, attributes), getFloatOr("farClip", 1000.0f, attributes),
                              getFloatOr("orthographicHeight", 1.0f, attributes));
    readCommonAttributes(loader, *camera, attributes, true);
    attachNode(loader, camera);
}

void U3MElementHandlers::startLight(U3MLoad& loader, const char*, const char** attributes)
{
    const char* name = SAXAttributeUtil::getString("name", attributes);
    if (name == nullptr) {
        attachNode(loader, nullptr);
        return;
    }
    // Type 1 is the default and also stands for any text other than "directional" and "spot".
    uint32_t type = 1;
    if (const char* text = SAXAttributeUtil::getString("type", attributes)) {
        if (strcasecmp(text, "directional") == 0)
            type = 0;
        else if (strcasecmp(text, "spot") == 0)
            type = 2;
    }
    float color[3] = {1.0f, 1.0f, 1.0f};
    // "color" takes precedence, "diffuseColor" is the fallback, and white remains when neither can
    // be read.
    if (!U3MAttributes::getSeparatedFloats("color", color, 3, attributes))
        U3MAttributes::getSeparatedFloats("diffuseColor", color, 3, attributes);
    const bool castShadowMap = SAXAttributeUtil::getBool("castShadowMap", false, attributes);
    float bias = 0.005f;
    float slopeScaleBias = 0.005f;
    float slopeClamp = 0.02f;
    int32_t resolution = 512;
    bool perspective = false;
    float farDistance = 80.0f;
    float extrusion = 200.0f;
    uint32_t numSplits = 1;
    float splits[LightSource::MaxShadowMapSplits] = {};
    // Shadow settings are read only for a light that casts a shadow map. Otherwise the values
    // above go to the light unchanged, whatever the file says.
    if (castShadowMap) {
        bias = getFloatOr("depthMapBias", bias, attributes);
        slopeScaleBias = getFloatOr("depthMapSlopeScaleBias", slopeScaleBias, attributes);
        slopeClamp = getFloatOr("depthMapSlopeClamp", slopeClamp, attributes);
        U3MAttributes::getAtoi("depthMapResolution", resolution, attributes);
        perspective = U3MAttributes::getFlagTrue("shadowPerspective", attributes);
        farDistance = getFloatOr("shadowFarDistance", farDistance, attributes);
        extrusion = getFloatOr("shadowExtrusionDistance", extrusion, attributes);
        numSplits = getUIntOr("numShadowMapSplits", numSplits, attributes);
        const char* names[] = {"shadowMapSplitDistance0", "shadowMapSplitDistance1", "shadowMapSplitDistance2",
                               "shadowMapSplitDistance3"};
        bool all = true;
        // The lookup stands before the && so that it runs for each split, even after an earlier
        // distance was missing.
        for (uint32_t i = 0; i < LightSource::MaxShadowMapSplits; ++i)
            all = SAXAttributeUtil::tryGetFloat(names[i], splits[i], attributes) && all;
        // Explicit distances are used only as a complete set. With one missing they are computed
        // from the far distance and the distribution parameter, 0.4 unless the file gives one.
        if (!all)
            LightSource::computeShadowSplitDistances(numSplits, splits, 0.15f, farDistance,
                                                     getFloatOr("shadowMapSplitDistancesParameter", 0.4f, attributes));
    } else {
        // The light receives split distances in either case, here for one split with the same far
        // distance of 80 as the default above.
        LightSource::computeShadowSplitDistances(1, splits, 0.15f, 80.0f, 0.4f);
    }
    float coneAngle = 60.0f;
    float dropOff = 4.0f;
    // Cone settings apply to spot lights only; the other types keep 60 and 4 even if the file
    // gives different numbers.
    if (type == 2) {
        coneAngle = getFloatOr("coneAngle", coneAngle, attributes);
        dropOff = getFloatOr("dropOff", dropOff, attributes);
    }
    bool scattering = false;
    if (type == 0)
        SAXAttributeUtil::tryGetBool("scattering", scattering, attributes);
    auto* light = new LightSource(
        name, type, Vector3(color[0], color[1], color[2]), SAXAttributeUtil::getBool("emitDiffuse", true, attributes),
        SAXAttributeUtil::getBool("emitSpecular", true, attributes), castShadowMap, resolution, bias, slopeScaleBias,
        slopeClamp, getFloatOr("range", 1.0f, attributes), coneAngle, dropOff, farDistance, extrusion, perspective,
        static_cast<int32_t>(getUIntOr("decayRate", 2, attributes)), numSplits, splits, scattering);
    readCommonAttributes(loader, *light, attributes, true);
    readVisibilityCondition(*light, attributes);
    attachNode(loader, light);
}

// Places a copy of a dynamic object read earlier. The prototype stays with the loader, so one
// dynamic can be placed many times with different names and settings.
void U3MElementHandlers::startDynamic(U3MLoad& loader, const char*, const char** attributes)
{
    const char* name = SAXAttributeUtil::getString("name", attributes);
    const char* idText = SAXAttributeUtil::getString("dynamicId", attributes);
    if (name == nullptr || idText == nullptr) {
        attachNode(loader, nullptr);
        return;
    }
    // Found by the text of the id; the number is worked out only for the warning.
    BxShape* prototype = loader.findDynamic(idText);
    if (prototype == nullptr) {
        LogManager::getInstance().printWarning("Warning: '%s' dynamic with id %u not found.\n", name,
                                               static_cast<uint32_t>(std::atoi(idText)));
        attachNode(loader, nullptr);
        return;
    }
    BxShape* shape = prototype->clone(name, nullptr, 0, loader.getLoadQueue()).release();
    if (shape == nullptr) {
        attachNode(loader, nullptr);
        return;
    }
    int32_t emitter = 0;
    Geometry* geometry = shape->getGeometry();
    // The class test by kind flags makes the cast below valid. The emitter is kept as a node id,
    // since that shape may come later in the file.
    if (U3MAttributes::getAtoi("emitterShapeNodeId", emitter, attributes) && geometry != nullptr &&
        (geometry->getKindFlags() & Geometry::KindParticleSystem) != 0)
        loader.m_scene.emitters.emplace_back(static_cast<ParticleSystem*>(geometry), static_cast<uint32_t>(emitter));
    readCommonAttributes(loader, *shape, attributes, true);
    // Flags are added to those copied from the prototype, so an attribute can switch shadows on
    // but not off.
    uint32_t flags = shape->getShapeFlags();
    if (U3MAttributes::getFlagTrue("castsShadows", attributes))
        flags |= BxShape::FlagCastsShadows;
    if (U3MAttributes::getFlagTrue("receiveShadows", attributes))
        flags |= BxShape::FlagReceiveShadows;
    shape->setShapeFlags(flags);
    // Materials that came with the clone take precedence; the element's list is used only when
    // there are none.
    if (shape->getNumMaterials() == 0) {
        std::vector<std::string> parts;
        if (const char* ids = SAXAttributeUtil::getString("materialIds", attributes))
            StringUtil::split(ids, ",", parts, false, false);
        for (const std::string& part : parts) {
            // Text that isn't a number is read as id 0, which then goes through the same lookup
            // and warning as other ids.
            const uint32_t materialId = static_cast<uint32_t>(std::atoi(part.c_str()));
            if (BxMaterial* material = loader.findMaterial(materialId)) {
                material->validateTextures(loader.getLoadQueue());
                shape->addMaterial(material);
            } else {
                LogManager::getInstance().printWarning("Warning: Material id %u not found in dynamic 'pName'.\n",
                                                       materialId);
            }
        }
    }
    attachNode(loader, shape);
}

void U3MElementHandlers::startNavigationMeshNode(U3MLoad& loader, const char*, const char** attributes)
{
    const char* name = SAXAttributeUtil::getString("name", attributes);
    int32_t shapeId = 0;
    // The end iterator stands for each failure alike: no name, no readable id or no mesh with that
    // id. Past the check below, the name is therefore known to be present.
    auto found = loader.m_navigationMeshes.end();
    if (name != nullptr && U3MAttributes::getAtoi("shapeId", shapeId, attributes))
        found = loader.m_navigationMeshes.find(static_cast<uint32_t>(shapeId));
    if (found == loader.m_navigationMeshes.end()) {
        attachNode(loader, nullptr);
        return;
    }
    auto* node = new NavigationMeshScenegraphNode(name, found->second);
    readCommonAttributes(loader, *node, attributes, true);
    attachNode(loader, node);
}

namespace
{
// The nodes of a subtree, and the geometries of its shapes.
void collectSubtree(const Node* root, std::set<const Node*>& nodes, std::set<const Geometry*>& geometries)
{
    // A stack of its own: no subtree is too deep.
    std::vector<const Node*> pending{root};
    // The order of the visit doesn't matter, as the results are sets. The root itself is included.
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        nodes.insert(node);
        // Geometries are collected because the waiting emitters are recorded by their particle
        // system, not by the shape that holds it.
        if (node->isOfClass(EntityClassId::Shape))
            geometries.insert(static_cast<const BxShape*>(node)->getGeometry());
        for (uint32_t i = 0; i < node->getNumChildren(); ++i)
            pending.push_back(node->getChild(i));
    }
}
} // namespace

// What the loader still means to do with a subtree that is about to be deleted: its node ids,
// bone bindings and particle emitters go with it.
void U3MElementHandlers::forgetSubtree(U3MLoad& loader, Node* root)
{
    // Has to run before the deletion, since it walks the subtree to learn which pointers are about
    // to become invalid.
    std::set<const Node*> nodes;
    std::set<const Geometry*> geometries;
    collectSubtree(root, nodes, geometries);
    // Later lookups of these file ids find nothing instead of a deleted node.
    loader.m_nodes.eraseNodes([&nodes](const Node* node) { return nodes.count(node) != 0; });
    U3MLoad::SceneState& scene = loader.m_scene;
    // Otherwise endScene would set bones on a shape that no longer exists.
    scene.skinBinds.erase(std::remove_if(scene.skinBinds.begin(), scene.skinBinds.end(),
                                         [&](const auto& bind) { return nodes.count(bind.first) != 0; }),
                          scene.skinBinds.end());
    scene.emitters.erase(std::remove_if(scene.emitters.begin(), scene.emitters.end(),
                                        [&](const auto& emitter) {
                                            return geometries.count(emitter.first) != 0;
                                        }),
                         scene.emitters.end());
    // Attribute elements write to this node, so it must not stay set once the node is deleted.
    if (nodes.count(loader.m_userAttributes.target) != 0)
        loader.m_userAttributes.target = nullptr;
}

// The children of a split shape that this load split are merged into one attachment shape,
// built once per split geometry; every split shape of that geometry then holds a clone of it
// in place of its children. A shape whose first child is an attachment shape already keeps
// its children.
void U3MElementHandlers::replaceAttachments(U3MLoad& loader, BxShape& shape)
{
    Geometry* geometry = shape.getGeometry();
    const auto& split = loader.m_splitGeometries;
    // The table is keyed by the source geometry while the shape holds the converted one, so the
    // values are searched.
    const bool built = geometry != nullptr && std::any_of(split.begin(), split.end(), [&](const auto& entry) {
        return entry.second == geometry;
    });
    if (!built)
        return;
    Node* first = shape.getChild(0);
    // The class check comes before the cast, as the first child can be any kind of node.
    if (first != nullptr && first->isOfClass(EntityClassId::Shape)) {
        Geometry* firstGeometry = static_cast<BxShape*>(first)->getGeometry();
        if (firstGeometry != nullptr && (firstGeometry->getKindFlags() & Geometry::KindMeshSplitAttachment) != 0)
            return;
    }
    // Building reads the shape's children, so it has to come before they are deleted. A null
    // result is stored too and keeps later shapes of this geometry from trying again.
    auto found = loader.m_attachmentShapes.find(geometry);
    if (found == loader.m_attachmentShapes.end())
        found = loader.m_attachmentShapes
                    .emplace(geometry, MeshSplitManager::createAttachments("attachments", shape, loader.getLoadQueue()))
                    .first;
    // Taken from the end until none is left. The loop relies on the deletion of a child removing
    // it from its parent.
    while (shape.getNumChildren() > 0) {
        Node* child = shape.getChild(shape.getNumChildren() - 1);
        forgetSubtree(loader, child);
        delete child;
    }
    // When no attachment shape could be made, the split shape is left without children.
    if (found->second)
        shape.insertChild(found->second->clone("attachments", nullptr, 0, loader.getLoadQueue()).release(), 0);
}

// Closes the innermost open node. Its children are complete by then, which is what the merging of
// attachments needs.
void U3MElementHandlers::endNode(U3MLoad& loader)
{
    U3MLoad::SceneState& scene = loader.m_scene;
    // An end without a matching start, for example after endScene's work on an empty tree, leaves
    // the state as it is.
    if (scene.openNodes.empty())
        return;
    TransformGroup* node = scene.openNodes.back().second;
    if (node != nullptr && node->isOfClass(EntityClassId::MeshSplitShape))
        replaceAttachments(loader, *static_cast<BxShape*>(node));
    if (node != nullptr && node->isOfClass(EntityClassId::MeshSplitShape)) {
        // Split shapes that a saved state recorded as gone, or that its pieces replaced,
        // are removed when the scene ends.
        MeshSplitManager& manager = MeshSplitManager::getInstance();
        const int32_t index = manager.getNextSplitShapeIndex();
        bool replaced = false;
        // A shape recorded as removed is not registered at all. For the others the call reports
        // through its last argument whether pieces took the shape's place.
        if (index != MeshSplitManager::RemovedShape)
            manager.registerSplitShape(static_cast<BxShape*>(node), loader.getLoadQueue(), index, replaced);
        // The id is noted instead of deleting the node here, because bindings and the node table
        // may still point to it until the scene ends.
        if (index == MeshSplitManager::RemovedShape || replaced)
            scene.deleteList.push_back(node->getId());
    }
    // Restores the parent saved by attachNode, which is right for null entries as well, since
    // those never changed it.
    scene.currentParent = scene.openNodes.back().first;
    scene.openNodes.pop_back();
}

void U3MElementHandlers::startUserAttribute(U3MLoad& loader, const char*, const char** attributes)
{
    // Reset first, so that the attributes of an element whose node can't be found are dropped
    // instead of landing on the previous node.
    loader.m_userAttributes.target = nullptr;
    int32_t nodeId = 0;
    if (!U3MAttributes::getAtoi("nodeId", nodeId, attributes))
        return;
    Node* found = loader.m_nodes.find(static_cast<uint32_t>(nodeId));
    // A node of another class is treated like a missing one, as the target is used as a
    // TransformGroup.
    if (found != nullptr && found->isOfClass(EntityClassId::Transform))
        loader.m_userAttributes.target = static_cast<TransformGroup*>(found);
}

// Stores one attribute on the node chosen by startUserAttribute. All of name, type and value are
// required.
void U3MElementHandlers::startAttribute(U3MLoad& loader, const char*, const char** attributes)
{
    TransformGroup* target = loader.m_userAttributes.target;
    const char* name = SAXAttributeUtil::getString("name", attributes);
    const char* type = SAXAttributeUtil::getString("type", attributes);
    const char* value = SAXAttributeUtil::getString("value", attributes);
    if (target == nullptr || name == nullptr || type == nullptr || value == nullptr)
        return;
    // A type that isn't recognised is stored as a string, so its text isn't lost.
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
        // The comparison is exact: "TRUE" and "1" both give false.
        attribute->setBool(std::strcmp(value, "true") == 0);
        break;
    case UserAttribute::Integer:
        attribute->setInt(std::atoi(value));
        break;
    case UserAttribute::Float: {
        float number = 0.0f;
        // Text that isn't a number leaves the starting value, so the attribute becomes 0.
        StringUtil::parseFloat(value, number);
        attribute->setFloat(number);
        break;
    }
    case UserAttribute::ScriptCallback:
        attribute->setScriptCallback(value);
        // The name alone isn't enough: an "onCreate" of another type is stored but not listed. The
        // entity id is kept rather than a pointer, so a node deleted at the end of the scene
        // leaves no dangling pointer in the list.
        if (std::strcmp(name, "onCreate") == 0)
            loader.m_userAttributes.onCreate.push_back(target->getId());
        break;
    default:
        attribute->setString(value);
        break;
    }
}
