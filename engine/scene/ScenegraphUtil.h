#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

class TransformGroup;

// Helpers over whole subtrees.
namespace ScenegraphUtil
{
// Source node to clone.
using CloneMap = std::unordered_map<const TransformGroup*, TransformGroup*>;
using CloneList = std::vector<TransformGroup*>;

// Clones the node by the most specific class its mask holds, then, recursively, its
// children of class Transform (others are left out with their subtrees). Null for a node
// already in cloneMap, for a kind that cannot be cloned and for a failed clone.
// cloneList receives every clone in pre-order; shapes also go to shapeMap and
// splittable shapes to meshSplitClones.
std::unique_ptr<TransformGroup> cloneSubtree(TransformGroup& node, CloneMap& cloneMap, CloneList& cloneList,
                                             CloneMap& shapeMap, CloneList& meshSplitClones);
} // namespace ScenegraphUtil
