#include "engine/scene/ScenegraphUtil.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/animation/CharacterSet.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/MeshSplitManager.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/NavigationMeshScenegraphNode.h"
#include "engine/scene/TransformGroup.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>
#include <vector>

namespace
{
using CloneFunction = ScenegraphUtil::NodeCloneFunction;

// Atomic: an audio source that installs it may be built on the streaming thread.
std::atomic<CloneFunction> g_audioSourceClone{nullptr};

std::unique_ptr<TransformGroup> cloneAudioSource(TransformGroup& node)
{
    const CloneFunction clone = g_audioSourceClone.load(std::memory_order_acquire);
    return clone != nullptr ? clone(node) : nullptr;
}

std::unique_ptr<TransformGroup> cloneTransformGroup(TransformGroup& node) { return node.clone(); }

// The class test has picked the kind: the node is of that class.
template <typename Kind>
std::unique_ptr<TransformGroup> cloneAs(TransformGroup& node)
{
    return static_cast<Kind&>(node).clone();
}

// Bones are bound afterwards by cloneNode.
std::unique_ptr<TransformGroup> cloneShape(TransformGroup& node)
{
    return static_cast<BxShape&>(node).clone(node.getName(), nullptr, 0, nullptr);
}

// The first class id of this list that a node's mask holds picks its clone operation,
// most specific kinds first. Kinds whose classes do not exist yet have no operation:
// such a node yields no clone rather than a plain transform group.
struct CloneKind
{
    uint32_t classId;
    CloneFunction clone;
};
const CloneKind CloneKinds[] = {
    {EntityClassId::NavigationMesh, cloneAs<NavigationMeshScenegraphNode>},
    {EntityClassId::Camera, cloneAs<Camera>},
    {EntityClassId::Shape, cloneShape},
    {EntityClassId::LightSource, cloneAs<LightSource>},
    {EntityClassId::AudioSource, cloneAudioSource},
    {EntityClassId::LodTransform, cloneAs<LODTransformGroup>},
    {EntityClassId::Transform, cloneTransformGroup},
};

std::unique_ptr<TransformGroup> cloneByKind(TransformGroup& node)
{
    for (const CloneKind& kind : CloneKinds)
        if (node.isOfClass(kind.classId))
            return kind.clone != nullptr ? kind.clone(node) : nullptr;
    return nullptr;
}

using ClonePair = std::pair<const TransformGroup*, TransformGroup*>;

// Clones are made in pre-order and ids only count up, so sorting by the clone's id walks a
// map in the order the clones were made.
std::vector<ClonePair> inCloneOrder(const ScenegraphUtil::CloneMap& map)
{
    std::vector<ClonePair> pairs(map.begin(), map.end());
    std::sort(pairs.begin(), pairs.end(),
              [](const ClonePair& a, const ClonePair& b) { return a.second->getId() < b.second->getId(); });
    return pairs;
}

// Maps the bones through the clone map in order, dropping those without a clone.
std::vector<TransformGroup*> mapBones(TransformGroup* const* bones, uint32_t count,
                                      const ScenegraphUtil::CloneMap& cloneMap)
{
    std::vector<TransformGroup*> mapped;
    for (uint32_t i = 0; i < count; ++i) {
        const auto it = cloneMap.find(bones[i]);
        if (it != cloneMap.end())
            mapped.push_back(it->second);
    }
    return mapped;
}

void repairSkinning(ScenegraphUtil::CloneMap& cloneMap, ScenegraphUtil::CloneList& cloneList,
                    ScenegraphUtil::CloneMap& shapeMap, ScenegraphUtil::CloneList& meshSplitClones)
{
    // A snapshot: duplicating a skeleton adds to the maps.
    for (const ClonePair& pair : inCloneOrder(shapeMap)) {
        auto* source = const_cast<BxShape*>(static_cast<const BxShape*>(pair.first));
        auto* clone = static_cast<BxShape*>(pair.second);
        TransformGroup* const* bones = nullptr;
        uint32_t count = 0;
        source->getSkinBones(bones, count);
        if ((source->getShapeFlags() & BxShape::FlagSkinning) == 0 || count == 0)
            continue;
        std::vector<TransformGroup*> mapped = mapBones(bones, count, cloneMap);
        Node* skeletonParent = bones[0]->getParent();
        if (mapped.empty() && skeletonParent != nullptr) {
            // The skeleton lies outside the cloned subtree: a copy goes beside it.
            if (std::unique_ptr<TransformGroup> skeleton =
                    ScenegraphUtil::cloneSubtree(*bones[0], cloneMap, cloneList, shapeMap, meshSplitClones))
                skeletonParent->insertChild(skeleton.release(), Node::InvalidIndex);
            mapped = mapBones(bones, count, cloneMap);
        }
        if (mapped.size() == count) {
            clone->setSkinBones(mapped.data(), count);
        } else {
            clone->setShapeFlags(clone->getShapeFlags() & ~(BxShape::FlagSkinning | BxShape::FlagSkinningSingleWeight));
            LogManager::getInstance().printWarning(
                "Warning: Skinned shape cloning failed. Not all transforms have been cloned '%s'.\n", source->getName());
        }
    }
}

void runOnCreateCallbacks(const ScenegraphUtil::CloneList& cloneList)
{
    LuaScriptSystem* scripts = LuaScriptSystem::getInstance();
    if (scripts == nullptr)
        return;
    for (TransformGroup* clone : cloneList) {
        const UserAttribute* attribute = clone->getUserAttributes().find("onCreate");
        if (attribute == nullptr || attribute->getType() != UserAttribute::ScriptCallback)
            continue;
        const char* function = attribute->getScriptCallback();
        if (function == nullptr || *function == '\0')
            continue;
        MethodInvocation invocation;
        invocation.clearTypes();
        invocation.arg[0].m_type = Value::IntType;
        invocation.arg[0].i = static_cast<int32_t>(clone->getId());
        scripts->callFunction(function, invocation, 1, 0, nullptr);
    }
}

// Registers every splittable clone in clone order, so each takes its index, and then deletes
// the ones the split state says are gone (or their LOD group). Deletion goes by id: a node
// may already have gone with a group deleted before it. False when the root went.
bool registerSplitClones(TransformGroup* root, const ScenegraphUtil::CloneList& cloneList,
                         const ScenegraphUtil::CloneList& meshSplitClones)
{
    const std::unordered_set<const Node*> clones(cloneList.begin(), cloneList.end());
    std::vector<uint32_t> doomed;
    for (TransformGroup* clone : meshSplitClones) {
        MeshSplitManager& manager = MeshSplitManager::getInstance();
        const int32_t index = manager.getNextSplitShapeIndex();
        bool removed = false;
        if (index != MeshSplitManager::RemovedShape)
            manager.registerSplitShape(static_cast<BxShape*>(clone), nullptr, index, removed);
        if (index != MeshSplitManager::RemovedShape && !removed)
            continue;
        Node* parent = clone->getParent();
        const bool lodParent =
            parent != nullptr && parent->isOfClass(EntityClassId::LodTransform) && clones.count(parent) != 0;
        doomed.push_back(lodParent ? parent->getId() : clone->getId());
    }
    bool rootAlive = true;
    for (uint32_t id : doomed) {
        Entity* node = EntityManager::getInstance().findEntity(id);
        if (node == nullptr)
            continue;
        if (node == root)
            rootAlive = false;
        delete node;
    }
    return rootAlive;
}

// The first character set among a node's children, then the same below each child in
// order; a walk with its own stack, so that no depth is too deep.
void findCharacterSetIn(const Node& root, CharacterSet*& found)
{
    std::vector<const Node*> pending{&root};
    while (!pending.empty() && found == nullptr) {
        const Node* node = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < node->getNumChildren() && found == nullptr; ++i) {
            const Node* child = node->getChild(i);
            if (child->isOfClass(EntityClassId::RawTransform))
                found = static_cast<const RawTransformGroup*>(child)->getCharacterSet();
        }
        for (uint32_t i = node->getNumChildren(); i-- > 0;)
            pending.push_back(node->getChild(i));
    }
}

void pairTrees(const TransformGroup* sourceRoot, TransformGroup* cloneRoot, ScenegraphUtil::CloneMap& map)
{
    std::vector<std::pair<const TransformGroup*, TransformGroup*>> pending{{sourceRoot, cloneRoot}};
    while (!pending.empty()) {
        const auto [source, clone] = pending.back();
        pending.pop_back();
        map[source] = clone;
        const uint32_t count = std::min(source->getNumChildren(), clone->getNumChildren());
        for (uint32_t i = 0; i < count; ++i) {
            const Node* sourceChild = source->getChild(i);
            Node* cloneChild = clone->getChild(i);
            if (sourceChild->isOfClass(EntityClassId::Transform) && cloneChild->isOfClass(EntityClassId::Transform))
                pending.emplace_back(static_cast<const TransformGroup*>(sourceChild),
                                     static_cast<TransformGroup*>(cloneChild));
        }
    }
}
} // namespace

namespace ScenegraphUtil
{
void setAudioSourceClone(NodeCloneFunction clone) { g_audioSourceClone.store(clone, std::memory_order_release); }

std::unique_ptr<TransformGroup> cloneSubtree(TransformGroup& root, CloneMap& cloneMap, CloneList& cloneList,
                                             CloneMap& shapeMap, CloneList& meshSplitClones)
{
    // Pre-order with a stack of its own, each clone placed in its parent's clone as it is
    // made: no depth is too deep, and a new child never has children of its own yet.
    std::unique_ptr<TransformGroup> rootClone;
    std::vector<std::pair<TransformGroup*, TransformGroup*>> pending{{&root, nullptr}};
    while (!pending.empty()) {
        const auto [node, parentClone] = pending.back();
        pending.pop_back();
        if (cloneMap.count(node) != 0)
            continue;
        std::unique_ptr<TransformGroup> clone = cloneByKind(*node);
        if (!clone)
            continue;
        if (node->isOfClass(EntityClassId::Shape)) {
            shapeMap[node] = clone.get();
            if (node->isOfClass(EntityClassId::MeshSplitShape))
                meshSplitClones.push_back(clone.get());
        }
        cloneMap[node] = clone.get();
        cloneList.push_back(clone.get());
        TransformGroup* placed = clone.get();
        if (parentClone != nullptr)
            parentClone->insertChild(clone.release(), Node::InvalidIndex);
        else
            rootClone = std::move(clone);
        for (uint32_t i = node->getNumChildren(); i-- > 0;) {
            Node* child = node->getChild(i);
            if (child->isOfClass(EntityClassId::Transform))
                pending.emplace_back(static_cast<TransformGroup*>(child), placed);
        }
    }
    return rootClone;
}

std::unique_ptr<TransformGroup> cloneNode(Node* source, bool addToPhysics, uint32_t flags)
{
    if (source == nullptr || !source->isOfClass(EntityClassId::Transform))
        return nullptr;
    CloneMap cloneMap;
    CloneList cloneList;
    CloneMap shapeMap;
    CloneList meshSplitClones;
    std::unique_ptr<TransformGroup> root =
        cloneSubtree(*static_cast<TransformGroup*>(source), cloneMap, cloneList, shapeMap, meshSplitClones);
    if (!root)
        return nullptr;
    repairSkinning(cloneMap, cloneList, shapeMap, meshSplitClones);

    for (const ClonePair& pair : inCloneOrder(cloneMap)) {
        CharacterSet* set = pair.first->getCharacterSet();
        if (set != nullptr && set->getNumTransformGroups() != 0 && set->getTransformGroup(0) == pair.first)
            cloneCharacterSetMapped(set, cloneMap);
    }
    if (addToPhysics)
        PhysicsManager::getInstance().getContext()->addToPhysics(root.get());
    if ((flags & CloneCallOnCreate) != 0)
        runOnCreateCallbacks(cloneList);
    if (!registerSplitClones(root.get(), cloneList, meshSplitClones)) {
        (void)root.release(); // deleted with its splittable shape
        return nullptr;
    }
    return root;
}

bool cloneCharacterSetMapped(CharacterSet* set, const CloneMap& cloneMap)
{
    if (set == nullptr)
        return false;
    std::vector<TransformGroup*> clones;
    clones.reserve(set->getNumTransformGroups());
    for (uint32_t i = 0; i < set->getNumTransformGroups(); ++i) {
        TransformGroup* group = set->getTransformGroup(i);
        const auto it = group != nullptr ? cloneMap.find(group) : cloneMap.end();
        if (it == cloneMap.end()) {
            LogManager::getInstance().printWarning(
                "Warning: CharacterSet cloning failed. Could not find Transformgroup '%s' in Characterset '%s'\n",
                group != nullptr ? group->getName() : "unknown", set->getName());
            return false;
        }
        clones.push_back(it->second);
    }
    CharacterSet* copy = CharacterSet::clone(set);
    copy->addReference();
    CharacterSet::bindTransformGroups(copy, clones.data(), static_cast<uint32_t>(clones.size()));
    CharacterSet::release(copy);
    return true;
}

bool cloneCharacterSet(TransformGroup* sourceRoot, TransformGroup* cloneRoot)
{
    if (sourceRoot == nullptr || cloneRoot == nullptr)
        return false;
    CharacterSet* set = nullptr;
    findCharacterSetIn(*sourceRoot, set);
    if (set == nullptr)
        return false;
    CloneMap map;
    pairTrees(sourceRoot, cloneRoot, map);
    return cloneCharacterSetMapped(set, map);
}
} // namespace ScenegraphUtil
