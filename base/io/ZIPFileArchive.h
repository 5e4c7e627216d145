#pragma once

#include "base/io/FileArchive.h"
#include "base/io/NativeFile.h"

#include <cstdint>
#include <map>
#include <string>

struct ZIPFileFunctions;

// A zip archive read through minizip, which never touches the file system itself: it is
// handed file functions that read this archive's NativeFile through a 32 KB buffer. All
// entries are indexed by name when the archive opens (directories excluded), so lookups
// need no walk of the central directory. Its operations share the buffer and the minizip
// handle and must not run concurrently; the FileManager's loader lock serialises them.
class ZIPFileArchive : public FileArchive
{
public:
    static constexpr uint32_t ReadBufferSize = 32768;
    static constexpr uint32_t MaxNameLength = 2047;

    // Where minizip finds an entry: its record's offset in the central directory and its number.
    struct EntryPosition
    {
        uint64_t directoryOffset = 0;
        uint64_t number = 0;
    };

    ZIPFileArchive(const char* zipPath, bool buildIndex);
    ~ZIPFileArchive() override;

    bool isOpen() const override { return m_zip != nullptr; }
    // A ZIPFile holding the whole entry, or null (not found, hidden, encrypted, damaged).
    File* openFile(const char* entryPath) override;
    bool fileExists(const char* entryPath) override;

    // False when the archive is not indexed or the name is not in the index.
    bool findEntryPosition(const char* entryPath, EntryPosition& position) const;
    bool isIndexed() const { return m_indexed; }
    uint32_t getNumIndexedEntries() const { return uint32_t(m_index.size()); }

private:
    friend struct ZIPFileFunctions;

    void buildIndex();
    bool reopenFile();

    NativeFile m_file;
    std::string m_path;
    void* m_zip = nullptr; // minizip's handle
    uint8_t m_buffer[ReadBufferSize];
    uint32_t m_bufferPosition = 0;
    uint32_t m_bufferFill = 0;
    uint64_t m_filePosition = 0;
    // Where a short read found the end of the file; nothing is read from there on.
    uint64_t m_fileEnd = UINT64_MAX;
    bool m_error = false;
    std::map<std::string, EntryPosition> m_index;
    bool m_indexed = false;
};
