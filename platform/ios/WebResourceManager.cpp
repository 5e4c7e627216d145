#include "platform/ios/WebResourceManager.h"

WebResourceManager& WebResourceManager::getInstance()
{
    static WebResourceManager instance;
    return instance;
}

void WebResourceManager::requestResource(const std::string& url)
{
    ++m_entries[url].references;
}

void WebResourceManager::releaseResource(const std::string& url)
{
    auto found = m_entries.find(url);
    if (found == m_entries.end() || found->second.references == 0)
        return;
    if (--found->second.references == 0)
        m_entries.erase(found);
}

const uint8_t* WebResourceManager::getResource(const std::string& url, uint32_t& size) const
{
    size = 0;
    auto found = m_entries.find(url);
    if (found == m_entries.end() || !found->second.done)
        return nullptr;
    size = static_cast<uint32_t>(found->second.body.size());
    return found->second.body.data();
}

bool WebResourceManager::completeResource(const std::string& url, std::vector<uint8_t> body)
{
    auto found = m_entries.find(url);
    if (found == m_entries.end())
        return false;
    found->second.body = std::move(body);
    found->second.done = true;
    return true;
}

void WebResourceManager::flushCache()
{
    std::erase_if(m_entries, [](const auto& entry) { return entry.second.done && entry.second.references == 0; });
}

uint32_t WebResourceManager::getReferenceCount(const std::string& url) const
{
    auto found = m_entries.find(url);
    return found != m_entries.end() ? found->second.references : 0;
}
