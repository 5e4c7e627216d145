#pragma once

#include "base/io/MemoryBufferedFile.h"
#include "base/io/ZIPFileArchive.h"

// One zip entry, decompressed whole at construction into memory it owns; independent of
// the archive afterwards. Without data (entry missing, hidden, encrypted or damaged) it
// is not open.
class ZIPFile : public MemoryBufferedFile
{
public:
    // zip: minizip's handle of the archive. With a position the entry is found there,
    // without one by its path.
    ZIPFile(void* zip, const char* entryPath, const ZIPFileArchive::EntryPosition* position);
};
