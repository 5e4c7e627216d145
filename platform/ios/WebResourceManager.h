#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Web resources by URL, reference counted. No network is reached here: a resource's body
// arrives through completeResource (what the download workers would hand over), and
// getResource gives it out once it has arrived. Main thread only.
class WebResourceManager
{
public:
    static WebResourceManager& getInstance();

    // Adds a reference; a new URL is queued for its download.
    void requestResource(const std::string& url);
    // Drops a reference; a URL at no references leaves the cache.
    void releaseResource(const std::string& url);
    // The body and its size once downloaded, else null and 0. Valid while a reference is held.
    const uint8_t* getResource(const std::string& url, uint32_t& size) const;
    // A finished download of a requested URL; false for a URL nobody requested.
    bool completeResource(const std::string& url, std::vector<uint8_t> body);
    // Evicts every finished download that nobody references; referenced and unfinished ones
    // stay.
    void flushCache();

    uint32_t getReferenceCount(const std::string& url) const;

private:
    struct Entry
    {
        uint32_t references = 0;
        bool done = false;
        std::vector<uint8_t> body;
    };
    std::map<std::string, Entry> m_entries;
};
