// Pak archives arrive with the game's data: the header and directory reader and the
// entry loader (stored, zlib and LZMA entries) must hold against any bytes.
#include "base/io/CompressedFileArchive.h"
#include "base/io/File.h"
#include "fuzz/FuzzMemoryFile.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzMemoryFile input(data, size);
    if (!input.isValid())
        return 0;
    CompressedFileArchive archive(input.path().c_str(), FuzzMemoryFile::directory().c_str());
    // Walk the records the way a reader of the listing would and load every entry.
    const uint32_t header = CompressedFileArchive::HeaderSize;
    for (size_t at = header; at + CompressedFileArchive::RecordSize <= size && at < header + 64 * 512;
         at += CompressedFileArchive::RecordSize) {
        CompressedFileArchive::Entry entry;
        if (!CompressedFileArchive::decodeRecord(data + at, entry))
            continue;
        archive.fileExists(entry.path.c_str());
        std::unique_ptr<File> file(archive.openFile(entry.path.c_str()));
        if (!file || file->getSize() > (1 << 22))
            continue;
        uint8_t buffer[4096];
        while (file->read(buffer, sizeof(buffer)) > 0) {
        }
    }
    return 0;
}
