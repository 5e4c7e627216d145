/*
 * Turns loader paths into native paths and opens, tests or lists what is there. Opening, existence
 * checks and both listings go through mapPath first, and an empty result ends them without
 * touching the file system. The two listings share one routine and differ only in its flags.
 */
#include "base/io/NativeFileLoader.h"

#include "base/io/NativeFile.h"
#include "base/os/FileUtil.h"
#include "base/os/PathUtil.h"

#include <cstring>
#include <memory>
#include <unordered_set>

namespace
{
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }
} // namespace

NativeFileLoader::NativeFileLoader(const char* basePath, const char* redirectPath, uint32_t priority)
    : IFileLoader(priority), m_basePath(orEmpty(basePath)), m_redirectPath(orEmpty(redirectPath))
{
}

std::string NativeFileLoader::mapPath(const char* path, bool isAbsolute) const
{
    path = orEmpty(path);
    if (m_redirectPath.empty())
        return isAbsolute ? std::string(path) : m_basePath + path;
    if (!isAbsolute)
        return m_redirectPath + path;
    // With base "/data/" and redirect "/mnt/", "/data/a.xml" becomes "/mnt/a.xml", while
    // "/etc/a.xml" gives an empty string. An empty base is ruled out first, because as a prefix it
    // would match any path.
    if (!m_basePath.empty() && strncmp(path, m_basePath.c_str(), m_basePath.size()) == 0)
        return m_redirectPath + (path + m_basePath.size());
    return std::string();
}

File* NativeFileLoader::openFile(const char* path, FileAccessMode mode, bool isAbsolute)
{
    const std::string nativePath = mapPath(path, isAbsolute);
    if (nativePath.empty())
        return nullptr;
    // Held by a unique_ptr so that a failed open frees it; on success the caller takes ownership.
    auto file = std::make_unique<NativeFile>();
    if (!file->open(nativePath.c_str(), mode))
        return nullptr;
    return file.release();
}

bool NativeFileLoader::fileExists(const char* path, bool isAbsolute)
{
    const std::string nativePath = mapPath(path, isAbsolute);
    return !nativePath.empty() && FileUtil::getFileType(nativePath.c_str()) == FileUtil::FileTypeRegular;
}

void NativeFileLoader::listDirectory(const char* path, std::vector<DirectoryEntry>& entries)
{
    list(path, entries, 0);
}

void NativeFileLoader::listDirectoryNamesAndTypes(const char* path, std::vector<DirectoryEntry>& entries)
{
    list(path, entries, FileUtil::ListNamesAndTypes);
}

void NativeFileLoader::list(const char* path, std::vector<DirectoryEntry>& entries, uint32_t flags)
{
    const std::string nativePath = mapPath(path, PathUtil::isAbsolute(path));
    if (nativePath.empty())
        return;
    if (entries.empty()) {
        FileUtil::listDirectory(nativePath.c_str(), entries, flags);
        return;
    }
    // Names that another loader listed first hide ours.
    std::unordered_set<std::string> earlier;
    for (const DirectoryEntry& entry : entries)
        earlier.insert(entry.name);
    // Collected apart, so that our entries are compared only with names that were there before.
    std::vector<DirectoryEntry> own;
    FileUtil::listDirectory(nativePath.c_str(), own, flags);
    for (DirectoryEntry& entry : own) {
        if (earlier.count(entry.name) == 0)
            entries.push_back(std::move(entry));
    }
}

void NativeFileLoader::changeBasePath(const char* oldBasePath, const char* newBasePath)
{
    // Only an exact match is replaced, so a loader with another base ignores the call; the
    // redirect path stays as it is.
    if (m_basePath == orEmpty(oldBasePath))
        m_basePath = orEmpty(newBasePath);
}
