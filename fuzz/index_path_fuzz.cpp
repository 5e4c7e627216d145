// Index paths come from script arguments; both readers walk a small tree with them.
#include "engine/scene/TransformGroup.h"

#include <cstdint>
#include <memory>
#include <string>

namespace
{
// Three levels of three children, built once.
TransformGroup& tree()
{
    static std::unique_ptr<TransformGroup> root = [] {
        auto r = std::make_unique<TransformGroup>("root");
        for (int i = 0; i < 3; ++i) {
            auto* child = new TransformGroup("child");
            r->insertChild(child, Node::InvalidIndex);
            for (int j = 0; j < 3; ++j)
                child->insertChild(new TransformGroup("leaf"), Node::InvalidIndex);
        }
        return r;
    }();
    return *root;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);
    TransformGroup& root = tree();
    RawTransformGroup* raw = root.findByIndexPath(path.c_str());
    Node* node = root.ScenegraphNode::findByIndexPath(path.c_str());
    // Whatever is found lies in the tree.
    if ((raw != nullptr && !raw->isInSubtreeOf(&root)) || (node != nullptr && !node->isInSubtreeOf(&root)))
        __builtin_trap();
    return 0;
}
