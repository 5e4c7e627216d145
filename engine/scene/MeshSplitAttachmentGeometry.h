#pragma once

#include "engine/scene/Geometry.h"

#include <cstdint>
#include <vector>

class MeshSplitAttachmentSharedData;
class StreamQueue;

// The attachments (branches, leaves) of a splittable mesh: which shared placement each
// attachment id uses. For now it keeps the pairs and the shared data; it draws nothing yet.
class MeshSplitAttachmentGeometry : public Geometry
{
public:
    struct Entry
    {
        uint16_t attachmentId = 0;
        uint16_t position = 0;
    };

    // Takes a reference on the shared data.
    MeshSplitAttachmentGeometry(const char* name, std::vector<Entry> entries, MeshSplitAttachmentSharedData* shared,
                                StreamQueue* queue);
    ~MeshSplitAttachmentGeometry() override;

    void draw(const GeometryDrawArgs& args) override;

    uint32_t getNumEntries() const { return static_cast<uint32_t>(m_entries.size()); }
    const Entry& getEntry(uint32_t index) const { return m_entries[index]; }
    MeshSplitAttachmentSharedData* getSharedData() const { return m_shared; }
    StreamQueue* getStreamQueue() const { return m_queue; }

private:
    std::vector<Entry> m_entries;
    MeshSplitAttachmentSharedData* m_shared;
    StreamQueue* m_queue;
};
