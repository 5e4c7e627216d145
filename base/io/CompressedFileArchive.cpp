/*
 * Reads a pak's directory once, during construction, into m_entries, with m_names mapping each
 * full path to an index there. openFile looks a path up and hands the entry to a new
 * CompressedFile together with the shared Source. The entry's bytes are read later, through the
 * handle that Source keeps for whichever thread does the reading.
 */
#include "base/io/CompressedFileArchive.h"

#include "base/io/CompressedFile.h"
#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

using FileReadUtil::getUInt32LE;
using FileReadUtil::getUInt64LE;

CompressedFileArchive::Source::Source(const std::string& path)
    : m_path(path), m_creatingThread(Thread::getCurrentThreadId())
{
    if (m_ownFile.open(m_path.c_str(), FileAccessMode::Read))
        m_fileSize = m_ownFile.getSize();
}

CompressedFileArchive::Source::~Source() = default;

// The creating thread is answered without the lock, since its handle is a member that is opened in
// the constructor and not replaced. Other threads search and extend the shared list under the
// lock.
NativeFile* CompressedFileArchive::Source::getThreadFile()
{
    const Thread::Handle self = Thread::getCurrentThreadId();
    if (self == m_creatingThread)
        return m_ownFile.isOpen() ? &m_ownFile : nullptr;
    std::lock_guard<Mutex> guard(m_lock);
    for (auto& handle : m_threadFiles) {
        if (handle.first == self)
            return handle.second.get();
    }
    // A failed open is not recorded, so the same thread tries again on its next call.
    auto file = std::make_unique<NativeFile>();
    if (!file->open(m_path.c_str(), FileAccessMode::Read))
        return nullptr;
    // The list holds pointers, so its growth moves those and leaves handles already given to other
    // threads where they are.
    m_threadFiles.emplace_back(self, std::move(file));
    return m_threadFiles.back().second.get();
}

uint32_t CompressedFileArchive::Source::getNumThreadFiles()
{
    std::lock_guard<Mutex> guard(m_lock);
    return uint32_t(m_threadFiles.size());
}

CompressedFileArchive::CompressedFileArchive(const char* pakPath, const char* mountDirectory)
    : m_mountDirectory(mountDirectory != nullptr ? mountDirectory : "")
{
    const std::string path = pakPath != nullptr ? pakPath : "";
    // A relative pak path is appended as it stands: mount "/app/" and pak "data/a.pak" give
    // "/app/data/a.pak".
    const std::string fullPath = PathUtil::isAbsolute(path.c_str()) ? path : m_mountDirectory + path;
    PathUtil::getDirectory(fullPath, m_pakDirectory);
    m_source = std::make_shared<Source>(fullPath);
    if (m_source->getOwnFile().isOpen())
        readDirectory();
}

CompressedFileArchive::~CompressedFileArchive() = default;

// The record must hold RecordSize bytes. The path field has 512 - 20 = 492 bytes, so the longest
// path is 491 characters plus its terminator. The path is checked first, which leaves the entry
// untouched on failure.
bool CompressedFileArchive::decodeRecord(const uint8_t* record, Entry& entry)
{
    const char* path = reinterpret_cast<const char*>(record + PathOffset);
    const void* end = memchr(path, '\0', PathSize);
    if (end == nullptr)
        return false;
    entry.dataOffset = getUInt64LE(record);
    entry.flags = getUInt32LE(record + 8);
    entry.plainSize = getUInt32LE(record + 12);
    entry.storedSize = getUInt32LE(record + 16);
    entry.path.assign(path, static_cast<const char*>(end) - path);
    return true;
}

void CompressedFileArchive::readDirectory()
{
    const char* pakName = m_source->getPath().c_str();
    NativeFile& file = m_source->getOwnFile();
    uint8_t header[HeaderSize];
    if (!FileReadUtil::readExactly(file, header, HeaderSize)) {
        LogManager::getInstance().printError("Error: Pak archive '%s' is too short for its header.\n", pakName);
        return;
    }
    const uint32_t version = getUInt32LE(header + 4);
    if (version != SupportedVersion) {
        LogManager::getInstance().printError("Error: Pak archive '%s' has unsupported version %u.\n", pakName,
                                             version);
        return;
    }
    // Counted in 64 bits and checked against the file before anything is allocated.
    const uint32_t count = getUInt32LE(header + 8);
    // In 32 bits a count of 8388608 times 512 would wrap to 0 and pass the size check.
    const uint64_t directoryBytes = uint64_t(count) * RecordSize;
    const int64_t fileSize = m_source->getFileSize();
    if (fileSize < 0 || directoryBytes > uint64_t(fileSize) - HeaderSize) {
        LogManager::getInstance().printError("Error: Pak archive '%s' is too short for its directory of %u entries.\n",
                                             pakName, count);
        return;
    }
    std::vector<uint8_t> directory(directoryBytes);
    // The stream stands right behind the header, where the records begin, so no seek is needed.
    if (!FileReadUtil::readExactly(file, directory.data(), directoryBytes)) {
        LogManager::getInstance().printError("Error: Pak archive '%s' is too short for its directory of %u entries.\n",
                                             pakName, count);
        return;
    }

    m_entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        if (!decodeRecord(directory.data() + uint64_t(i) * RecordSize, entry)) {
            LogManager::getInstance().printError("Error: Pak archive '%s' has an unterminated path in entry %u.\n",
                                                 pakName, i);
            // One bad record costs only itself; the rest of the directory is still used.
            continue;
        }
        std::string key;
        // Keys are resolved against the pak's directory, while lookups prepend the mount
        // directory, so both must yield the same text. For the pak "/app/data/a.pak", a record
        // "x.bin" is found by asking for "data/x.bin" under the mount "/app/".
        PathUtil::resolveRelative(m_pakDirectory, entry.path.c_str(), key);
        // The first record of a key keeps it.
        if (m_names.emplace(key, uint32_t(m_entries.size())).second)
            m_entries.push_back(std::move(entry));
    }
}

bool CompressedFileArchive::isOpen() const
{
    return m_source->getOwnFile().isOpen();
}

File* CompressedFileArchive::openFile(const char* entryPath)
{
    if (!isOpen() || entryPath == nullptr)
        return nullptr;
    const auto found = m_names.find(m_mountDirectory + entryPath);
    if (found == m_names.end())
        return nullptr;
    // The caller owns the new file. It copies the entry, and damaged data shows up at its first
    // read, not here.
    return new CompressedFile(m_source, m_entries[found->second]);
}

bool CompressedFileArchive::fileExists(const char* entryPath)
{
    // No isOpen test is needed, because the map stays empty when the pak did not open.
    return entryPath != nullptr && m_names.count(m_mountDirectory + entryPath) != 0;
}
