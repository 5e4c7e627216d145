#include "engine/scene/MeshSplitManager.h"

#include "engine/scene/BxShape.h"

#include <algorithm>
#include <mutex>

MeshSplitManager& MeshSplitManager::getInstance()
{
    static MeshSplitManager instance;
    return instance;
}

int32_t MeshSplitManager::setNextFileId(bool untracked)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_currentFileId = untracked ? Untracked : static_cast<int32_t>(m_nextFileId++);
    m_nextSplitShapeIndex = 0;
    return m_currentFileId;
}

int32_t MeshSplitManager::getCurrentFileId()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_currentFileId;
}

int32_t MeshSplitManager::getNextSplitShapeIndex()
{
    std::lock_guard<Mutex> lock(m_mutex);
    if (m_currentFileId == Untracked)
        return 0;
    const uint32_t index = m_nextSplitShapeIndex++;
    if (m_savedRemoved.count({m_currentFileId, index}) != 0)
        return RemovedShape;
    return static_cast<int32_t>(index);
}

void MeshSplitManager::registerSplitShape(BxShape* shape, StreamQueue*, int32_t index, bool& replaced)
{
    replaced = false;
    if (shape == nullptr)
        return;
    std::lock_guard<Mutex> lock(m_mutex);
    if (m_currentFileId == Untracked)
        return;
    const uint32_t id = shape->getId();
    const bool known = std::any_of(m_registered.begin(), m_registered.end(),
                                   [id](const Registration& r) { return r.entityId == id; });
    if (!known)
        m_registered.push_back({id, m_currentFileId, index});
}

uint32_t MeshSplitManager::getNumRegisteredSplitShapes()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_registered.size());
}

void MeshSplitManager::markSavedShapeRemoved(int32_t fileId, uint32_t index)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_savedRemoved.insert({fileId, index});
}

void MeshSplitManager::resetSplitShapes()
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_registered.clear();
    m_savedRemoved.clear();
    m_nextFileId = 0;
    m_currentFileId = 0;
    m_nextSplitShapeIndex = 0;
}
