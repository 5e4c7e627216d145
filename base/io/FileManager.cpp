/*
 * Answers file requests by walking one ordered list of loaders, and keeps for each thread a ring
 * of the paths it recently asked to open. The loaders are handed an empty string in place of a
 * null path, and the loader lock is held for the whole walk. Copying finds both ends through the
 * same walk, then hands over to a file-system copy when both are native files and streams the
 * bytes otherwise. Where both history locks are needed, the map's lock is taken before that of the
 * single ring.
 */
#include "base/io/FileManager.h"

#include "base/io/File.h"
#include "base/io/FileDigestCache.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFile.h"
#include "base/os/FileUtil.h"
#include "base/os/PathUtil.h"

#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace
{
constexpr uint32_t CopyBlockSize = 8192;

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

using Lock = std::lock_guard<Mutex>;

// Two names of one file (the same path spelled twice, or a hard link).
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    // An inode number is unique only within its device, so both must match. A path that cannot be
    // examined counts as a different file.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

NativeFile* asNativeFile(File* file)
{
    return file->isNativeFile() ? dynamic_cast<NativeFile*>(file) : nullptr;
}

bool copyStreams(File& source, File& destination)
{
    uint8_t buffer[CopyBlockSize];
    for (;;) {
        const int32_t got = source.read(buffer, CopyBlockSize);
        // 0 is the end of the stream and means success, a negative count is a read error.
        if (got < 1)
            return got == 0;
        // A short write ends the copy as a failure; what was written so far stays in the
        // destination.
        if (destination.write(buffer, static_cast<uint32_t>(got)) != got)
            return false;
    }
}
} // namespace

FileManager::LockedHistory::~LockedHistory()
{
    // A moved-from holder has a null pointer, so the ring is unlocked once, by the last holder.
    if (m_history != nullptr)
        m_history->mutex.unlock();
}

const FileManager::FileAccessRecord& FileManager::LockedHistory::getRecord(uint32_t index) const
{
    // The index must be below getCount. With start 3 and capacity 100, index 98 wraps to slot 1.
    // The reference may be used only while the lock is held, since a later access can overwrite
    // the slot.
    return m_history->records[(m_history->start + index) % m_history->capacity];
}

FileManager::~FileManager()
{
    for (IFileLoader* loader : m_loaders)
        delete loader;
}

// Does not record the access; callers do that themselves, which lets copyFile open its destination
// twice and log it once.
File* FileManager::openThroughLoaders(const char* path, FileAccessMode mode)
{
    Lock lock(m_loaderMutex);
    const bool isAbsolute = PathUtil::isAbsolute(path);
    for (IFileLoader* loader : m_loaders) {
        if (File* file = loader->openFile(path, mode, isAbsolute))
            return file;
    }
    return nullptr;
}

File* FileManager::openFile(const char* path, FileAccessMode mode)
{
    path = orEmpty(path);
    recordAccess(path, mode);
    return openThroughLoaders(path, mode);
}

bool FileManager::fileExists(const char* path)
{
    path = orEmpty(path);
    Lock lock(m_loaderMutex);
    const bool isAbsolute = PathUtil::isAbsolute(path);
    for (IFileLoader* loader : m_loaders) {
        if (loader->fileExists(path, isAbsolute))
            return true;
    }
    return false;
}

void FileManager::listDirectory(const char* path, std::vector<DirectoryEntry>& entries, uint32_t flags)
{
    path = orEmpty(path);
    Lock lock(m_loaderMutex);
    for (IFileLoader* loader : m_loaders) {
        if ((flags & FileUtil::ListNamesAndTypes) != 0)
            loader->listDirectoryNamesAndTypes(path, entries);
        else
            loader->listDirectory(path, entries);
    }
}

void FileManager::notifyPathRemoved(const char* path)
{
    path = orEmpty(path);
    Lock lock(m_loaderMutex);
    const bool isAbsolute = PathUtil::isAbsolute(path);
    for (IFileLoader* loader : m_loaders)
        loader->notifyPathRemoved(path, isAbsolute);
}

bool FileManager::copyFile(const char* source, const char* destination, uint32_t flags)
{
    source = orEmpty(source);
    destination = orEmpty(destination);
    // Every loader is asked, so a destination that exists only inside an archive is refused as
    // well.
    if ((flags & CopyOverwrite) == 0 && fileExists(destination))
        return false;

    recordAccess(source, FileAccessMode::Read);
    std::unique_ptr<File> from(openThroughLoaders(source, FileAccessMode::Read));
    // The data of encrypted archives is never copied out.
    if (!from || from->isEncrypted())
        return false;

    recordAccess(destination, FileAccessMode::Write);
    // Appending finds the loader a write would, without truncating: a copy onto the
    // source itself must still be refusable with its data intact.
    std::unique_ptr<File> to(openThroughLoaders(destination, FileAccessMode::Append));
    if (to && asNativeFile(from.get()) != nullptr && asNativeFile(to.get()) != nullptr)
        return copyNative(std::move(from), std::move(to));
    // Closed in a statement of its own: in reset(open(...)) the new open would run while the old
    // File was still alive.
    to.reset();
    to.reset(openThroughLoaders(destination, FileAccessMode::Write));
    if (!to)
        return false;
    if (asNativeFile(from.get()) != nullptr && asNativeFile(to.get()) != nullptr)
        return copyNative(std::move(from), std::move(to));
    return copyStreams(*from, *to);
}

bool FileManager::copyNative(std::unique_ptr<File> source, std::unique_ptr<File> destination)
{
    // The loaders' mapped paths, not the caller's: a relative path means the loader's base.
    const std::string from = asNativeFile(source.get())->getPath();
    const std::string to = asNativeFile(destination.get())->getPath();
    source.reset();
    destination.reset();
    if (sameFile(from, to))
        return false;
    // Overwriting is passed whatever the caller asked for: copyFile has already applied the
    // caller's flag, and the destination has just been opened through a loader.
    return FileUtil::copyFile(from.c_str(), to.c_str(), FileUtil::CopyOverwrite);
}

bool FileManager::getFileMD5(const char* path, const char* salt, char* out, bool useCache)
{
    uint8_t digest[MD5Util::DigestSize];
    // On failure nothing is written to out.
    if (out == nullptr || !FileDigestCache::getInstance().getFileDigest(path, salt, useCache, digest))
        return false;
    static const char digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < MD5Util::DigestSize; ++i) {
        // High half first: the byte 0xA7 becomes 'a' then '7'.
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    return true;
}

uint32_t FileManager::getNumLoaders()
{
    Lock lock(m_loaderMutex);
    return static_cast<uint32_t>(m_loaders.size());
}

void FileManager::addLoader(IFileLoader* loader)
{
    if (loader == nullptr)
        return;
    Lock lock(m_loaderMutex);
    // Owned once: a second add would delete it twice.
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) != m_loaders.end())
        return;
    m_loaders.push_back(loader);
    // Stable, so loaders of equal priority keep the order they were added in: adding a second
    // loader of priority 1 to the priorities 1, 5 puts it between them.
    std::stable_sort(m_loaders.begin(), m_loaders.end(),
                     [](const IFileLoader* a, const IFileLoader* b) { return a->getPriority() < b->getPriority(); });
}

void FileManager::removeLoader(IFileLoader* loader)
{
    Lock lock(m_loaderMutex);
    const auto found = std::find(m_loaders.begin(), m_loaders.end(), loader);
    // An unknown loader is ignored. Erasing keeps the order of the rest, so no new sort is needed.
    if (found != m_loaders.end())
        m_loaders.erase(found);
}

void FileManager::setBasePath(const char* basePath)
{
    basePath = orEmpty(basePath);
    {
        Lock lock(m_loaderMutex);
        // m_basePath must still hold the old path here, because loaders compare their own base
        // with it; it is replaced only after the walk.
        for (IFileLoader* loader : m_loaders)
            loader->changeBasePath(m_basePath.c_str(), basePath);
    }
    m_basePath = basePath;
    ++m_basePathChanges;
}

// The caller must hold m_historyMutex. Entries are not removed while the manager lives, so the
// reference stays usable after that lock is released.
FileManager::FileAccessHistory& FileManager::findHistory(ThreadId thread)
{
    std::unique_ptr<FileAccessHistory>& history = m_histories[thread];
    if (!history)
        history = std::make_unique<FileAccessHistory>();
    return *history;
}

void FileManager::recordAccess(const char* path, FileAccessMode mode)
{
    Lock mapLock(m_historyMutex);
    FileAccessHistory& history = findHistory(Thread::getCurrentThreadId());
    Lock historyLock(history.mutex);
    // The slot after the newest record. In a full ring (count 100, start 0) this is slot 0, the
    // oldest record; count then reaches 101, is cut back to 100, and start moves to 1.
    FileAccessRecord& record = history.records[(history.start + history.count) % history.capacity];
    record.path = path;
    record.mode = mode;
    if (++history.count > history.capacity) {
        history.count = history.capacity;
        history.start = (history.start + 1) % history.capacity;
    }
}

FileManager::LockedHistory FileManager::lockThreadHistory(ThreadId thread)
{
    Lock mapLock(m_historyMutex);
    FileAccessHistory& history = findHistory(thread);
    // Locked by hand because the lock outlives this call: LockedHistory's constructor takes it
    // over without locking. Hold the result briefly, since a thread waiting to record into this
    // ring keeps the map's lock meanwhile and stalls recording in other threads.
    history.mutex.lock();
    return LockedHistory(history);
}
