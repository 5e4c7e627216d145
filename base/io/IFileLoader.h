#pragma once

#include "base/io/FileAccessMode.h"
#include "base/os/DirectoryEntry.h"

#include <cstdint>
#include <vector>

class File;

// A source of files behind the FileManager. The manager asks its loaders in ascending
// priority and calls them only under its loader-list lock. `isAbsolute` tells whether
// the path begins with '/'; paths arrive exactly as the caller spelled them.
class IFileLoader
{
public:
    explicit IFileLoader(uint32_t priority) : m_priority(priority) {}
    IFileLoader(const IFileLoader&) = delete;
    IFileLoader& operator=(const IFileLoader&) = delete;
    virtual ~IFileLoader() = default;

    // A new File owned by the caller, or null.
    virtual File* openFile(const char* path, FileAccessMode mode, bool isAbsolute) = 0;
    // Appends; never clears the list.
    virtual void listDirectory(const char* path, std::vector<DirectoryEntry>& entries) = 0;
    // The path is about to be deleted.
    virtual void notifyPathRemoved(const char* path, bool isAbsolute) = 0;
    // A file (not a directory) of that path can be opened for reading.
    virtual bool fileExists(const char* path, bool isAbsolute) = 0;
    // Each loader decides whether its own base equals the old one.
    virtual void changeBasePath(const char* oldBasePath, const char* newBasePath) = 0;
    // The same listing for a caller that reads names and types only: a loader may leave the
    // entries' size and time 0 where that spares it work.
    virtual void listDirectoryNamesAndTypes(const char* path, std::vector<DirectoryEntry>& entries)
    {
        listDirectory(path, entries);
    }

    uint32_t getPriority() const { return m_priority; }

private:
    const uint32_t m_priority;
};
