#pragma once

#include "base/io/IFileLoader.h"

#include <string>

// Serves paths from the device's own file system as NativeFiles, and is the one loader
// that honours the writing modes. Relative paths are joined to the base path without a
// separator (so the base normally ends with '/'). A non-empty redirect path takes the
// base path's place, also for absolute paths below the base; other absolute paths are
// then not served. Nothing is normalised: slashes, case, "./" and ".." pass through.
class NativeFileLoader : public IFileLoader
{
public:
    NativeFileLoader(const char* basePath, const char* redirectPath, uint32_t priority);

    File* openFile(const char* path, FileAccessMode mode, bool isAbsolute) override;
    // Skips names already in a non-empty list.
    void listDirectory(const char* path, std::vector<DirectoryEntry>& entries) override;
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool isAbsolute) override;
    void changeBasePath(const char* oldBasePath, const char* newBasePath) override;
    // Types from the directory's own records where the file system keeps them.
    void listDirectoryNamesAndTypes(const char* path, std::vector<DirectoryEntry>& entries) override;

    // The native path, or empty when this loader does not serve the path.
    std::string mapPath(const char* path, bool isAbsolute) const;

    const std::string& getBasePath() const { return m_basePath; }
    const std::string& getRedirectPath() const { return m_redirectPath; }

private:
    void list(const char* path, std::vector<DirectoryEntry>& entries, uint32_t flags);

    std::string m_basePath;
    std::string m_redirectPath;
};
