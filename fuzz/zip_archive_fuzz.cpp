// Zip archives are read through minizip over the archive's own buffered file functions;
// opening, indexing and serving entries must hold against any bytes.
#include "base/io/File.h"
#include "base/io/ZIPFileArchive.h"
#include "fuzz/FuzzMemoryFile.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzMemoryFile input(data, size);
    if (!input.isValid())
        return 0;
    const std::string path = input.path();
    for (bool index : {true, false}) {
        ZIPFileArchive archive(path.c_str(), index);
        // Entry names as the central directory headers ("PK\1\2") spell them.
        int tried = 0;
        for (size_t at = 0; at + 46 <= size && tried < 16; ++at) {
            if (memcmp(data + at, "PK\1\2", 4) != 0)
                continue;
            const size_t length = data[at + 28] | size_t(data[at + 29]) << 8;
            if (at + 46 + length > size)
                continue;
            const std::string name(reinterpret_cast<const char*>(data + at + 46), length);
            ++tried;
            archive.fileExists(name.c_str());
            std::unique_ptr<File> file(archive.openFile(name.c_str()));
            if (file) {
                uint8_t buffer[512];
                file->read(buffer, sizeof(buffer));
            }
        }
    }
    return 0;
}
