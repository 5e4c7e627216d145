#pragma once

#include "base/thread/Mutex.h"

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class BoundingVolume;
class BxShape;
class IndexedTriangleSet;
class Matrix44;
class StreamQueue;

// The process-wide bookkeeping of splittable shapes: which scene file the shapes being
// registered belong to, their index within it, and the shapes that a saved split state
// says are gone. For now registering records the shape and replays no saved split.
// It also merges the attachments (branches, leaves) of a splittable shape into one shape.
class MeshSplitManager
{
public:
    // Shapes of the file being loaded are not tracked.
    static constexpr int32_t Untracked = -1;
    // The index of a shape that the saved state marks as gone.
    static constexpr int32_t RemovedShape = -1;

    static MeshSplitManager& getInstance();

    // One shape named name over the merged child shapes of the split shape that can be
    // attachments: shapes with one material (the first one's), one subset of a 16-bit mesh
    // with normals and texture coordinates of the first one's format; null when none is.
    // The shape is not in the tree yet.
    static std::unique_ptr<BxShape> createAttachments(const char* name, BxShape& splitShape, StreamQueue* queue);

    // With untracked set the current file id becomes -1; otherwise the next file id (the
    // counter counts up). Either way indices start again at 0. Returns the current id.
    int32_t setNextFileId(bool untracked);
    int32_t getCurrentFileId();
    // The next index of the current file (counting up), -1 when the saved state marks that
    // shape as gone, and 0 while nothing is tracked.
    int32_t getNextSplitShapeIndex();
    // Records the shape under the current file and the index; nothing while untracked or
    // when the shape is registered already. replaced says whether saved pieces took the
    // shape's place.
    void registerSplitShape(BxShape* shape, StreamQueue* queue, int32_t index, bool& replaced);
    uint32_t getNumRegisteredSplitShapes();

    // What a loaded split state says: the shape of that file and index no longer exists.
    void markSavedShapeRemoved(int32_t fileId, uint32_t index);
    // Forgets the shapes, the saved state and the file bookkeeping; every counter is 0.
    void resetSplitShapes();

private:
    struct Registration
    {
        uint32_t entityId;
        int32_t fileId;
        int32_t index;
    };

    MeshSplitManager() = default;

    Mutex m_mutex;
    uint32_t m_nextFileId = 0;
    int32_t m_currentFileId = Untracked;
    uint32_t m_nextSplitShapeIndex = 0;
    std::vector<Registration> m_registered;
    std::set<std::pair<int32_t, uint32_t>> m_savedRemoved;
};
