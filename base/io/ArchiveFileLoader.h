#pragma once

#include "base/io/IFileLoader.h"
#include "base/thread/Mutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FileArchive;

// Serves reads from archives that stand in for directories: "maps.bxa" beside "maps/"
// holds the files below "maps/". A path's directory prefixes are tried from the
// shallowest to the deepest; each prefix is examined once, and its archive, or the
// finding that it has none, is remembered until notifyPathRemoved names the archive
// file or the base path changes. Archive files are found through the FileManager, so
// they may come from any loader. Writes are never served.
class ArchiveFileLoader : public IFileLoader
{
public:
    // Key material for the encrypted archives of one extension; a null AES key string
    // refuses the archive versions that need it.
    struct KeySet
    {
        uint64_t keyWord1 = 0;
        uint64_t keyWord2 = 0;
        int32_t aesKeySize = 128;
        const char* aesKeyString = nullptr;
    };

    // With the shipped keys of ".bxa" and ".dlc" archives.
    ArchiveFileLoader(const char* basePath, uint32_t priority);
    ArchiveFileLoader(const char* basePath, uint32_t priority, const KeySet& bxaKeys, const KeySet& dlcKeys);
    // Deletes every archive it mounted.
    ~ArchiveFileLoader() override;

    File* openFile(const char* path, FileAccessMode mode, bool isAbsolute) override;
    // Archives are not listed.
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    // "maps.pak" (any four-character ending) unmounts the archive of "maps".
    void notifyPathRemoved(const char* path, bool isAbsolute) override;
    bool fileExists(const char* path, bool isAbsolute) override;
    void changeBasePath(const char* oldBasePath, const char* newBasePath) override;

    const std::string& getBasePath() const { return m_basePath; }

private:
    struct StoredKeys
    {
        uint64_t keyWord1;
        uint64_t keyWord2;
        int32_t aesKeySize;
        bool hasAesKey;
        std::string aesKeyString;
    };

    static StoredKeys store(const KeySet& keys);
    // Whether some archive holds the path; with a non-null `file` it is opened as well.
    bool resolve(const char* path, bool isAbsolute, File** file);
    FileArchive* getArchive(const std::string& prefix);
    std::unique_ptr<FileArchive> openArchive(const std::string& prefix);
    std::unique_ptr<FileArchive> openCryptoArchive(const std::string& path, const StoredKeys& keys);

    std::string m_basePath;
    StoredKeys m_bxaKeys;
    StoredKeys m_dlcKeys;
    // Prefix -> its archive, or null when it has none.
    std::map<std::string, std::unique_ptr<FileArchive>> m_cache;
    // Archives dropped from the cache by a base path change: files opened from them may
    // still read through them, so they live as long as the loader.
    std::vector<std::unique_ptr<FileArchive>> m_retired;
    Mutex m_cacheMutex;
};
