#pragma once

#include "base/io/FileAccessMode.h"
#include "base/os/DirectoryEntry.h"
#include "base/thread/Mutex.h"
#include "base/thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class File;
class IFileLoader;

// The one entry point for opening, testing, listing and copying paths. Every request
// walks the loaders from the lowest priority number up and the first that answers wins,
// so a file inside a data archive hides a loose file of the same path while writes,
// which archives refuse, reach the device's file system. Paths go to the loaders as the
// caller spelled them. Any thread may call; the loader-list lock is recursive so that a
// loader can call back into the manager.
class FileManager
{
public:
    using ThreadId = decltype(Thread::getCurrentThreadId());

    static constexpr uint32_t HistoryCapacity = 100;
    static constexpr uint32_t CopyOverwrite = 1;

    struct FileAccessRecord
    {
        std::string path; // as the caller passed it
        FileAccessMode mode = FileAccessMode::Read;
    };

    // A thread's ring of its newest accesses.
    struct FileAccessHistory
    {
        Mutex mutex;
        FileAccessRecord records[HistoryCapacity];
        uint32_t count = 0;
        uint32_t start = 0; // slot of the oldest record
        uint32_t capacity = HistoryCapacity;
    };

    // Holds one history's lock until it goes out of scope.
    class LockedHistory
    {
    public:
        explicit LockedHistory(FileAccessHistory& history) : m_history(&history) {}
        LockedHistory(LockedHistory&& other) noexcept : m_history(other.m_history) { other.m_history = nullptr; }
        LockedHistory(const LockedHistory&) = delete;
        LockedHistory& operator=(const LockedHistory&) = delete;
        LockedHistory& operator=(LockedHistory&&) = delete;
        ~LockedHistory();

        uint32_t getCount() const { return m_history->count; }
        // 0 is the oldest.
        const FileAccessRecord& getRecord(uint32_t index) const;
        const FileAccessHistory& getHistory() const { return *m_history; }

    private:
        FileAccessHistory* m_history;
    };

    static FileManager& getInstance();

    FileManager() = default;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;
    // Deletes every loader still in the list.
    ~FileManager();

    // A new File owned by the caller, or null. Every call is recorded in the thread's
    // history, a failed one as well.
    File* openFile(const char* path, FileAccessMode mode);
    bool fileExists(const char* path);
    // Every loader appends to the same list; it is not cleared first. With
    // FileUtil::ListNamesAndTypes the caller reads names and types only, and the loaders may
    // leave size and time 0.
    void listDirectory(const char* path, std::vector<DirectoryEntry>& entries, uint32_t flags = 0);
    // Refuses an existing destination without CopyOverwrite, a missing or encrypted source
    // and a copy of a file onto itself.
    bool copyFile(const char* source, const char* destination, uint32_t flags);
    // Call before deleting a file or directory, so archives mounted from it close first.
    void notifyPathRemoved(const char* path);
    // The MD5 of the file's contents followed by the salt as 32 lower-case hexadecimal
    // digits (no terminator is written), through the FileDigestCache when useCache is set.
    // The path is opened in the device's own file system, never from an archive.
    bool getFileMD5(const char* path, const char* salt, char* out, bool useCache = true);

    // The manager takes ownership; the list stays sorted by ascending priority.
    void addLoader(IFileLoader* loader);
    // Ownership returns to the caller; nothing is deleted.
    void removeLoader(IFileLoader* loader);
    uint32_t getNumLoaders();

    // Set during start-up, before other threads use the manager; takes no lock.
    void setBasePath(const char* basePath);
    const std::string& getBasePath() const { return m_basePath; }
    // Counts setBasePath calls: a name looked up under one base path is known to map alike.
    uint32_t getBasePathChanges() const { return m_basePathChanges; }
    // Put in place of a leading '$' in the file names of scenes and materials.
    void setSharedRootPath(const char* path) { m_sharedRootPath = path != nullptr ? path : ""; }
    const std::string& getSharedRootPath() const { return m_sharedRootPath; }
    // Set by loaders that made such a replacement.
    void markSharedRootPathUsed() { m_sharedRootPathUsed.store(true, std::memory_order_relaxed); }
    bool isSharedRootPathUsed() const { return m_sharedRootPathUsed.load(std::memory_order_relaxed); }

    // The history of that thread, created when missing, locked while the result lives.
    LockedHistory lockThreadHistory(ThreadId thread);

private:
    void recordAccess(const char* path, FileAccessMode mode);
    FileAccessHistory& findHistory(ThreadId thread);
    File* openThroughLoaders(const char* path, FileAccessMode mode);
    bool copyNative(std::unique_ptr<File> source, std::unique_ptr<File> destination);

    std::vector<IFileLoader*> m_loaders;
    Mutex m_loaderMutex;
    std::string m_basePath;
    uint32_t m_basePathChanges = 0;
    std::string m_sharedRootPath;
    std::atomic<bool> m_sharedRootPathUsed{false};
    Mutex m_historyMutex;
    std::map<ThreadId, std::unique_ptr<FileAccessHistory>> m_histories;
};

// Inline: every cache lookup reads the base path.
inline FileManager& FileManager::getInstance()
{
    static FileManager instance;
    return instance;
}
