/*
 * Sums a file block by block through a small stack buffer, so memory use does not grow with the
 * file; the size reported at the start decides how much is read.
 */
#include "base/io/FileUtilCrc.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/misc/HashUtil.h"

#include <memory>

namespace
{
constexpr uint32_t CrcBlockSize = 8192;
} // namespace

namespace FileUtil
{
uint64_t computeFileCrc64(const char* path)
{
    if (path == nullptr)
        return 0;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (!file)
        return 0;
    const int64_t size = file->getSize();
    if (size < 0)
        return 0;

    uint8_t buffer[CrcBlockSize];
    uint64_t crc = HashUtil::Crc64Initial;
    for (uint64_t left = static_cast<uint64_t>(size); left > 0;) {
        // The last block is cut to what is left: 20000 bytes are read as 8192, 8192 and 3616.
        // Asking for a full block there would make readExactly fail.
        const uint32_t want = left < CrcBlockSize ? static_cast<uint32_t>(left) : CrcBlockSize;
        if (!FileReadUtil::readExactly(*file, buffer, want))
            return 0;
        crc = HashUtil::updateCrc64(crc, buffer, want);
        left -= want;
    }
    return crc;
}

bool checkFileCrc64(const char* path, uint64_t expected)
{
    return computeFileCrc64(path) == expected;
}
} // namespace FileUtil
