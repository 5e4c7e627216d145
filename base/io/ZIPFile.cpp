#include "base/io/ZIPFile.h"

#include "base/log/LogManager.h"

#include <minizip/unzip.h>

#include <cstring>
#include <new>

namespace
{
// Host systems whose external attributes carry the DOS attribute bits.
bool hasDosAttributes(uLong versionMadeBy)
{
    const uLong host = (versionMadeBy >> 8) & 0xFF;
    return host == 0 || host == 7 || host == 11 || host == 14;
}

constexpr uLong DosHidden = 0x02;
constexpr uLong FlagEncrypted = 0x01;
// Deflate makes at most 1032 bytes of one stored byte; a stored entry is its own size.
constexpr uint64_t MaxDeflateRatio = 1032;
constexpr uLong MethodStored = 0;
} // namespace

ZIPFile::ZIPFile(void* zip, const char* entryPath, const ZIPFileArchive::EntryPosition* position)
{
    if (zip == nullptr || entryPath == nullptr)
        return;
    int status;
    if (position != nullptr) {
        unz64_file_pos at;
        at.pos_in_zip_directory = position->directoryOffset;
        at.num_of_file = position->number;
        status = unzGoToFilePos64(zip, &at);
    } else {
        status = unzLocateFile(zip, entryPath, 1);
    }
    if (status != UNZ_OK)
        return;

    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return;
    if (hasDosAttributes(info.version) && (info.external_fa & DosHidden) != 0) {
        LogManager::getInstance().printError("Error: Hidden files are not allowed '%s'\n.", entryPath);
        return;
    }
    if ((info.flag & FlagEncrypted) != 0)
        return;
    // Sizes are 32-bit here; a larger entry is not served.
    if (info.uncompressed_size > 0xFFFFFFFFu)
        return;
    // The claimed size is allocated before any byte is read: it must be one the stored
    // bytes can give, or a few bytes of directory ask for gigabytes.
    const uint64_t most = info.compression_method == MethodStored ? info.compressed_size
                                                                   : info.compressed_size * MaxDeflateRatio + 64;
    if (info.uncompressed_size > most) {
        LogManager::getInstance().printError("Error: Failed to read zip entry '%s'.\n", entryPath);
        return;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return;

    const uint32_t size = uint32_t(info.uncompressed_size);
    // The directory's sizes can lie about the bytes behind them: take memory as the data
    // arrives, past a first block, so a claim of gigabytes costs only what is really read.
    constexpr uint32_t FirstBlock = 16u << 20;
    uint32_t capacity = size < FirstBlock ? size : FirstBlock;
    uint8_t* data = new (std::nothrow) uint8_t[capacity > 0 ? capacity : 1];
    bool complete = data != nullptr;
    uint32_t done = 0;
    while (complete && done < size) {
        if (done == capacity) {
            const uint32_t grown = size - capacity < capacity ? size : capacity * 2;
            uint8_t* larger = new (std::nothrow) uint8_t[grown];
            if (larger == nullptr) {
                complete = false;
                break;
            }
            std::memcpy(larger, data, done);
            delete[] data;
            data = larger;
            capacity = grown;
        }
        const uint32_t room = capacity - done;
        const uint32_t chunk = room < 0x40000000u ? room : 0x40000000u;
        const int n = unzReadCurrentFile(zip, data + done, chunk);
        if (n <= 0)
            complete = false;
        else
            done += uint32_t(n);
    }
    // Closing checks the CRC once all bytes were read: a mismatch is damaged data.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        complete = false;
    if (!complete) {
        LogManager::getInstance().printError("Error: Failed to read zip entry '%s'.\n", entryPath);
        delete[] data;
        return;
    }
    if (m_ownsData)
        delete[] m_data;
    m_data = data;
    m_ownsData = true;
    m_size = size;
    m_position = 0;
}
