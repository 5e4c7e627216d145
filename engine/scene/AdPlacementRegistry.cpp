/*
 * Keeps a mutex-guarded list of entity ids with their placement ids. Holding the id rather than a
 * pointer to the shape lets update look each one up again and drop the record once the shape is
 * gone.
 */
#include "engine/scene/AdPlacementRegistry.h"

#include "engine/scene/BxShape.h"
#include "engine/entity/EntityManager.h"

#include <mutex>

AdPlacementRegistry& AdPlacementRegistry::getInstance()
{
    static AdPlacementRegistry instance;
    return instance;
}

void AdPlacementRegistry::registerShape(const BxShape& shape, uint32_t placementId)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_records.push_back(std::make_unique<Record>(Record{this, false, shape.getId(), placementId}));
}

void AdPlacementRegistry::update()
{
    std::lock_guard<Mutex> lock(m_mutex);
    // Going from the end, an erase at i shifts only records already checked. The test comes before
    // the decrement, so the unsigned index stops after 0 and an empty list runs no pass.
    for (size_t i = m_records.size(); i-- > 0;) {
        Record& record = *m_records[i];
        const Entity* entity = EntityManager::getInstance().findEntity(record.entityId);
        if (entity != nullptr && entity->isOfClass(EntityClassId::Shape))
            continue;
        record.removed = true;
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

uint32_t AdPlacementRegistry::getNumRecords()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_records.size());
}

std::vector<AdPlacementRegistry::Record> AdPlacementRegistry::getRecords()
{
    std::lock_guard<Mutex> lock(m_mutex);
    std::vector<Record> copy;
    for (const std::unique_ptr<Record>& record : m_records)
        copy.push_back(*record);
    return copy;
}
