#pragma once

#include "engine/scene/BxShape.h"

#include <cstdint>
#include <memory>

// The texture window that the cut faces of a split shape map into, shared between shapes
// with equal numbers.
struct MeshSplitUvs
{
    float uStart = 0.0f;
    float vStart = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float scale = 1.0f;
    uint32_t useCount = 1;
};

// The shape of a splittable mesh; its flag word holds the split type in bits 20 to 25.
// For now it draws as a plain shape and keeps its split-uv record for the splitting.
class MeshSplitShape : public BxShape
{
public:
    static constexpr uint32_t SplitTypeShift = 20;
    static constexpr uint32_t SplitTypeMask = 0x3fu << SplitTypeShift;

    MeshSplitShape(const char* name, Geometry* geometry, std::shared_ptr<MeshSplitUvs> uvs);

    const MeshSplitUvs* getSplitUvs() const { return m_uvs.get(); }
    uint32_t getSplitType() const { return (getShapeFlags() & SplitTypeMask) >> SplitTypeShift; }

private:
    std::shared_ptr<MeshSplitUvs> m_uvs;
};
