#pragma once

#include "base/thread/Mutex.h"

#include <cstdint>
#include <memory>
#include <vector>

class BxShape;

// The shapes that scene files mark as advertising surfaces, with their placement ids. The
// loader registers them, on the streaming thread too; each frame's update drops the records
// of shapes that are gone.
class AdPlacementRegistry
{
public:
    struct Record
    {
        AdPlacementRegistry* registry;
        bool removed;
        uint32_t entityId;
        uint32_t placementId;
    };

    static AdPlacementRegistry& getInstance();

    void registerShape(const BxShape& shape, uint32_t placementId);
    // Drops, last to first, the records whose id finds no entity or one that is no shape.
    void update();

    uint32_t getNumRecords();
    // A copy of the records in order.
    std::vector<Record> getRecords();

private:
    AdPlacementRegistry() = default;

    std::vector<std::unique_ptr<Record>> m_records;
    Mutex m_mutex;
};
