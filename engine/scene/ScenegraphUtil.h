#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CharacterSet;
class Node;
class TransformGroup;

// Helpers over whole subtrees.
namespace ScenegraphUtil
{
// Source node to clone.
using CloneMap = std::unordered_map<const TransformGroup*, TransformGroup*>;
using CloneList = std::vector<TransformGroup*>;

// Clones the node by the most specific class its mask holds, then its descendants of class
// Transform (others are left out with their subtrees), each placed in its parent's clone as
// it is made, without recursing per level. Null for a node
// already in cloneMap, for a kind that cannot be cloned and for a failed clone.
// cloneList receives every clone in pre-order; shapes also go to shapeMap and
// splittable shapes to meshSplitClones.
std::unique_ptr<TransformGroup> cloneSubtree(TransformGroup& node, CloneMap& cloneMap, CloneList& cloneList,
                                             CloneMap& shapeMap, CloneList& meshSplitClones);

// Audio sources live in a folder above this one: their clone operation is installed by
// their class, which exists before any of them can be cloned.
using NodeCloneFunction = std::unique_ptr<TransformGroup> (*)(TransformGroup& node);
void setAudioSourceClone(NodeCloneFunction clone);

// cloneNode flag: run the clones' "onCreate" script callbacks.
constexpr uint32_t CloneCallOnCreate = 0x1;

// The clone of a transform group's subtree with what a node-by-node copy misses: skinned
// shapes get the cloned bones (a skeleton outside the subtree is duplicated beside the
// source skeleton), character sets are bound to the clones, "onCreate" callbacks run in
// pre-order with flag bit 0, and splittable shapes register, or go when the saved split
// state says so. Null for a source that is not a transform group, and when the root
// itself went with a splittable shape. The clone is not inserted anywhere.
std::unique_ptr<TransformGroup> cloneNode(Node* source, bool addToPhysics, uint32_t flags);
// Gives the clone tree its own copy of the first character set found below the source
// root (children first, then their subtrees in order), pairing nodes by child position.
bool cloneCharacterSet(TransformGroup* sourceRoot, TransformGroup* cloneRoot);
// Binds a new set sharing the given set's clips to the clones of its transform groups;
// false, with a warning, when one of them has no clone.
bool cloneCharacterSetMapped(CharacterSet* set, const CloneMap& cloneMap);
} // namespace ScenegraphUtil
