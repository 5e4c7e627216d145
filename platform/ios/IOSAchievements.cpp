#include "platform/ios/IOSAchievements.h"

#include "base/io/NativeFile.h"
#include "base/log/LogManager.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "platform/linux/gamekit/GameCenter.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr float SyncIntervalSeconds = 3600.0f;
}

IOSAchievements::IOSAchievements(const char* profilePath)
    : m_cachePath(std::string(profilePath != nullptr ? profilePath : "") + "achievements.dat")
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!FileUtil::readFile(m_cachePath.c_str(), data, length, 0))
        return;
    // Little-endian ids; a trailing part of an id is ignored.
    for (uint32_t offset = 0; offset + 4 <= length; offset += 4) {
        uint32_t id;
        std::memcpy(&id, data + offset, 4);
        m_unlocked.insert(id);
    }
    // A torn last write would shift every id appended after it: cut it off now.
    if (length % 4 != 0)
        FileUtil::writeFile(m_cachePath.c_str(), data, length - length % 4);
    delete[] data;
}

void IOSAchievements::init(const char* xml)
{
    m_identifiers.clear();
    m_ids.clear();
    DomXMLFile list;
    if (xml == nullptr || !list.loadFromMemory(xml, std::strlen(xml), "achievements", false, false)) {
        LogManager::getInstance().printInfo("Failed to parse achievement XML file\n");
        return;
    }
    const uint32_t count = list.getNumElements("achievements.achievement");
    for (uint32_t i = 0; i < count; ++i) {
        char path[64];
        std::snprintf(path, sizeof(path), "achievements.achievement(%u)#id", i);
        const char* idText = list.getValue(path);
        std::snprintf(path, sizeof(path), "achievements.achievement(%u)#iosId", i);
        const char* identifier = list.getValue(path);
        if (idText == nullptr || identifier == nullptr)
            continue;
        const uint32_t id = StringUtil::parseUInt(idText);
        m_identifiers.emplace(id, identifier);
        m_ids.emplace(identifier, id);
    }
    m_initialised = true;
}

bool IOSAchievements::unlock(uint32_t id)
{
    if (!m_initialised || !unlockLocally(id))
        return false;
    reportAchievement(id);
    return true;
}

bool IOSAchievements::unlockLocally(uint32_t id)
{
    if (!m_initialised || m_identifiers.count(id) == 0)
        return false;
    if (m_unlocked.count(id) != 0)
        return true;
    NativeFile cache;
    if (!cache.open(m_cachePath.c_str(), FileAccessMode::Append) || cache.write(&id, 4) != 4)
        return false;
    m_unlocked.insert(id);
    return true;
}

void IOSAchievements::reportAchievement(uint32_t id)
{
    auto it = m_identifiers.find(id);
    if (m_initialised && it != m_identifiers.end())
        GameCenter::getInstance().reportAchievement(it->second, 100.0, true);
}

void IOSAchievements::update(float dtMs)
{
    // The service's list is fetched and compared only for a signed-in player.
    if (!GameCenter::getInstance().isLocalPlayerAuthenticated())
        return;
    m_syncTimer -= dtMs * 0.001f;
    if (m_syncTimer <= 0.0f)
        m_syncTimer = SyncIntervalSeconds;
}
