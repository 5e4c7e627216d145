#include "engine/scene/ScenegraphUtil.h"

#include "engine/scene/Camera.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/NavigationMeshScenegraphNode.h"
#include "engine/scene/TransformGroup.h"

namespace
{
using CloneFunction = std::unique_ptr<TransformGroup> (*)(TransformGroup& node);

std::unique_ptr<TransformGroup> cloneTransformGroup(TransformGroup& node) { return node.clone(); }

// The class test has picked the kind: the node is of that class.
template <typename Kind>
std::unique_ptr<TransformGroup> cloneAs(TransformGroup& node)
{
    return static_cast<Kind&>(node).clone();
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
    {EntityClassId::Shape, nullptr},
    {EntityClassId::LightSource, cloneAs<LightSource>},
    {EntityClassId::AudioSource, nullptr},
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
} // namespace

namespace ScenegraphUtil
{
std::unique_ptr<TransformGroup> cloneSubtree(TransformGroup& node, CloneMap& cloneMap, CloneList& cloneList,
                                             CloneMap& shapeMap, CloneList& meshSplitClones)
{
    if (cloneMap.count(&node) != 0)
        return nullptr;
    std::unique_ptr<TransformGroup> clone = cloneByKind(node);
    if (!clone)
        return nullptr;
    if (node.isOfClass(EntityClassId::Shape)) {
        shapeMap[&node] = clone.get();
        if (node.isOfClass(EntityClassId::MeshSplitShape))
            meshSplitClones.push_back(clone.get());
    }
    cloneMap[&node] = clone.get();
    cloneList.push_back(clone.get());
    for (uint32_t i = 0; i < node.getNumChildren(); ++i) {
        Node* child = node.getChild(i);
        if (!child->isOfClass(EntityClassId::Transform))
            continue;
        if (std::unique_ptr<TransformGroup> childClone =
                cloneSubtree(*static_cast<TransformGroup*>(child), cloneMap, cloneList, shapeMap, meshSplitClones))
            clone->insertChild(childClone.release(), Node::InvalidIndex);
    }
    return clone;
}
} // namespace ScenegraphUtil
