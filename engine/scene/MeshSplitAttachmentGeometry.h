#pragma once

#include "engine/geometry/MeshSplitAttachmentSharedData.h"
#include "engine/scene/Geometry.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class StreamQueue;

// The attachments of a splittable shape: which attachment sits on which face, over the
// shared attachment mesh. For now it holds the data and draws nothing; mesh splitting
// places and draws the pieces.
class MeshSplitAttachmentGeometry : public Geometry
{
public:
    // Per attachment: the face it sits on and its number in the shared data.
    using FaceList = std::vector<std::pair<uint16_t, uint16_t>>;

    MeshSplitAttachmentGeometry(const char* name, FaceList faces, std::shared_ptr<MeshSplitAttachmentSharedData> shared,
                                StreamQueue* queue);

    void draw(const GeometryDrawArgs&) override {}

    const FaceList& getFaces() const { return m_faces; }
    const MeshSplitAttachmentSharedData* getSharedData() const { return m_shared.get(); }

private:
    FaceList m_faces;
    std::shared_ptr<MeshSplitAttachmentSharedData> m_shared;
};
