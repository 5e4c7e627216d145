#pragma once

#include "base/io/FileArchive.h"
#include "base/io/NativeFile.h"
#include "base/thread/Mutex.h"
#include "base/thread/Thread.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A pak archive: a 12-byte header (ignored word, version 1, entry count N), N directory
// records of 512 bytes, and the entries' bytes wherever the records point, each stored
// unchanged, as a zlib stream or as an LZMA buffer. It stands for one mount directory;
// record paths are relative to the directory holding the pak file. Entries open as
// CompressedFile, which loads and decompresses the whole entry on its first read.
class CompressedFileArchive : public FileArchive
{
public:
    static constexpr uint32_t HeaderSize = 12;
    static constexpr uint32_t RecordSize = 512;
    static constexpr uint32_t PathOffset = 20;
    static constexpr uint32_t PathSize = RecordSize - PathOffset;
    static constexpr uint32_t SupportedVersion = 1;
    // Flag bits: bit 0 compressed; with it, bit 1 chooses zlib (set) or LZMA (clear).
    static constexpr uint32_t FlagCompressed = 1;
    static constexpr uint32_t FlagZlib = 2;

    // One directory record, decoded.
    struct Entry
    {
        uint64_t dataOffset = 0;
        uint32_t flags = 0;
        uint32_t plainSize = 0;
        uint32_t storedSize = 0;
        std::string path; // as stored in the record
    };

    // The pak file as its entries read it: the creating thread's own handle and one more
    // per further thread that reads. Each thread seeks and reads through its own handle,
    // so threads never share a stream position. Shared by the archive and every entry
    // opened from it, so an entry may still be read after the archive is gone.
    class Source
    {
    public:
        // Opens the creating thread's handle on the path.
        explicit Source(const std::string& path);
        ~Source();
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;

        // The calling thread's handle, opened on its first call; null when the pak no
        // longer opens. Handles stay until the source is destroyed.
        NativeFile* getThreadFile();
        NativeFile& getOwnFile() { return m_ownFile; }
        const std::string& getPath() const { return m_path; }
        // The pak's size when the archive opened it; -1 when unknown.
        int64_t getFileSize() const { return m_fileSize; }
        // Handles opened for threads other than the creating one.
        uint32_t getNumThreadFiles();

    private:
        const std::string m_path;
        NativeFile m_ownFile;
        const Thread::Handle m_creatingThread;
        int64_t m_fileSize = -1;
        Mutex m_lock; // guards m_threadFiles
        std::vector<std::pair<Thread::Handle, std::unique_ptr<NativeFile>>> m_threadFiles;
    };

    // pakPath: absolute, or relative to mountDirectory; mountDirectory ends with '/'.
    CompressedFileArchive(const char* pakPath, const char* mountDirectory);
    ~CompressedFileArchive() override;

    // The pak file opened; an archive whose header or directory was unusable is open but
    // holds no entries.
    bool isOpen() const override;
    File* openFile(const char* entryPath) override;
    bool fileExists(const char* entryPath) override;

    NativeFile* getThreadFile() { return m_source->getThreadFile(); }
    uint32_t getNumThreadFiles() { return m_source->getNumThreadFiles(); }
    uint32_t getNumEntries() const { return uint32_t(m_entries.size()); }
    const std::string& getPakPath() const { return m_source->getPath(); }

    // Decodes one record; false when its path has no terminator within the record.
    static bool decodeRecord(const uint8_t* record, Entry& entry);

private:
    void readDirectory();

    std::shared_ptr<Source> m_source;
    std::string m_pakDirectory;
    std::string m_mountDirectory;
    std::vector<Entry> m_entries;
    std::map<std::string, uint32_t> m_names;
};
