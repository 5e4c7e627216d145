#include "engine/sound/Sample.h"

#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/SampleChunk.h"

Sample::Sample(const char* name) : Entity(name, true) { addClassId(EntityClassId::Sample); }

Sample::~Sample()
{
    if (m_chunk != nullptr)
        ResourceManager::getInstance().releaseResource(m_chunk);
}

bool Sample::load(const char* fileName, bool is3D, StreamQueue* queue)
{
    if (m_chunk != nullptr) {
        LogManager::getInstance().printError(
            "Error: Sample file already loaded, unload before loading another file.\n");
        return false;
    }
    m_fileName = PathUtil::convertToForwardSlashesCopy(fileName != nullptr ? fileName : "");
    Resource* chunk = ResourceManager::getInstance().loadResource(m_fileName.c_str(), ResourceTypeSampleChunk,
                                                                  nullptr, queue, true, true);
    if (chunk == nullptr) {
        LogManager::getInstance().printError("Error: Can't load sample '%s'.\n", m_fileName.c_str());
        return false;
    }
    m_chunk = static_cast<SampleChunk*>(chunk);
    m_is3D = is3D;
    return true;
}

void Sample::setRange(float innerRange, float range)
{
    m_innerRange = innerRange;
    m_range = range;
}
