#pragma once

#include "engine/geometry/Brep.h"
#include "engine/scene/IndexedTriangleSetGeometry.h"

#include <memory>
#include <vector>

// The mesh of a splittable shape: a static mesh together with the boundary representation
// of the whole and of each prefractured piece. For now it keeps them for the splitting to
// come; it draws as a plain mesh.
class MeshSplitGeometry : public IndexedTriangleSetGeometry
{
public:
    MeshSplitGeometry(const char* name, std::unique_ptr<IndexedTriangleSet> set, const Vector3& center,
                      std::unique_ptr<Brep> wholeMesh, std::vector<std::unique_ptr<Brep>> pieces, uint32_t splitType,
                      StreamQueue* queue, float radius);

    // A split geometry over a copy of an indexed set, without boundary representations
    // yet; null for any other set.
    static std::unique_ptr<MeshSplitGeometry> createFromTriangleSet(const char* name, const TriangleSet* set,
                                                                    StreamQueue* queue);

    const Brep* getWholeMeshBrep() const { return m_wholeMesh.get(); }
    uint32_t getNumPieceBreps() const { return static_cast<uint32_t>(m_pieces.size()); }
    const Brep* getPieceBrep(uint32_t index) const { return index < m_pieces.size() ? m_pieces[index].get() : nullptr; }
    uint32_t getSplitType() const { return m_splitType; }

private:
    std::unique_ptr<Brep> m_wholeMesh;
    std::vector<std::unique_ptr<Brep>> m_pieces;
    uint32_t m_splitType;
};
