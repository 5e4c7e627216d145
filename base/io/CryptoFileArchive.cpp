/*
 * Opens an encrypted archive, deciphers its directory during construction and keeps the usable
 * records in a map by path. The header's version picks the cipher, which then serves both the
 * directory and the entries through decipher. A null m_file marks an archive that is not open.
 * openFile checks an entry's range and builds a CryptoFile under the mutex, because all entries
 * share one file position and one cipher.
 */
#include "base/io/CryptoFileArchive.h"

#include "base/io/AesCipher.h"
#include "base/io/CryptoFile.h"
#include "base/io/CustomCipher.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"

#include <cstring>
#include <mutex>
#include <new>

namespace
{
// The directory and every entry must fit one call of the cipher routine.
constexpr uint64_t MaxCustomLength = UINT32_MAX;
// The cipher takes a signed 32-bit length, so the limit is the largest whole number of blocks
// below it: with 16-byte blocks, 2147483632.
constexpr uint64_t MaxAesLength = INT32_MAX / AesCipher::BlockSize * AesCipher::BlockSize;

using FileReadUtil::getUInt32LE;
using FileReadUtil::getUInt64LE;
} // namespace

CryptoFileArchive::CryptoFileArchive(const char* path, uint64_t keyWord1, uint64_t keyWord2, int32_t aesKeySize,
                                     const char* aesKeyString)
    : m_path(path != nullptr ? path : "")
{
    m_file.reset(FileManager::getInstance().openFile(m_path.c_str(), FileAccessMode::Read));
    if (m_file == nullptr) {
        LogManager::getInstance().printError("Error: Failed to open archive '%s'.\n", m_path.c_str());
        return;
    }
    if (!readDirectory(keyWord1, keyWord2, aesKeySize, aesKeyString)) {
        // A damaged archive is not open, so that the loader tries the next candidate.
        m_entries.clear();
        m_file.reset();
    }
}

CryptoFileArchive::~CryptoFileArchive() = default;

// Uses the AES cipher when one is given and otherwise needs the custom one. The length must be at
// least one block and within the cipher's limit, or the casts and the subtraction below would go
// wrong; readDirectory checks this for the entries. Null means that memory ran out, while a bad
// pad still returns the buffer with a smaller written count.
std::unique_ptr<uint8_t[]> CryptoFileArchive::decipher(const uint8_t* data, uint64_t length, AesCipher* aesCipher,
                                                       CustomCipher* customCipher, uint64_t& written)
{
    written = 0;
    // Zeroed, because the ciphers leave the last block unwritten when its pad is not valid.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[length]());
    if (!out)
        return nullptr;
    if (aesCipher != nullptr) {
        // A negative result stands for a bad pad: 48 bytes in 16-byte blocks then count as 32
        // written.
        const int32_t plain = aesCipher->decryptCBC(data, static_cast<int32_t>(length), out.get());
        // A bad pad leaves out the last block only.
        written = plain >= 0 ? static_cast<uint64_t>(plain) : length - AesCipher::BlockSize;
    } else {
        written = customCipher->decrypt(data, static_cast<uint32_t>(length), out.get());
    }
    return out;
}

// Checks run from cheap to costly: header, entry count against the file size, key, and only then
// the allocation and deciphering.
bool CryptoFileArchive::readDirectory(uint64_t keyWord1, uint64_t keyWord2, int32_t aesKeySize,
                                      const char* aesKeyString)
{
    LogManager& log = LogManager::getInstance();
    m_fileSize = m_file->getSize();
    uint8_t header[16];
    bool complete = m_fileSize >= 0 && FileReadUtil::readExactlyAt(*m_file, HeaderOffset, header, 12);
    const uint32_t version = complete ? getUInt32LE(header + 4) : 0;
    // Versions above BlockCipherVersion carry a second count behind the first 12 bytes; reading it
    // for older ones could fail on a short archive that is complete.
    if (complete && version > BlockCipherVersion)
        complete = FileReadUtil::readExactlyAt(*m_file, HeaderOffset + 12, header + 12, 4);
    if (!complete) {
        log.printError("Error: Archive '%s' is too short for its header.\n", m_path.c_str());
        return false;
    }
    // Summed in 64 bits: two counts near 2^32 must not wrap into a small one.
    uint64_t count = getUInt32LE(header + 8);
    if (version > BlockCipherVersion)
        count += getUInt32LE(header + 12);

    // Versions below BlockCipherVersion use AES; that version and later ones use the custom
    // cipher.
    const bool aes = version < BlockCipherVersion;
    const uint64_t blockSize = aes ? AesCipher::BlockSize : CustomCipher::BlockSize;
    const uint64_t maxLength = aes ? MaxAesLength : MaxCustomLength;
    const uint64_t directorySize = count * RecordSize;
    // The file size is compared with DirectoryOffset before the subtraction, which would otherwise
    // wrap for a short file. With a count of 0 there is no directory to fit, so the test is
    // skipped.
    if (count > 0 && (directorySize > maxLength || static_cast<uint64_t>(m_fileSize) < DirectoryOffset ||
                      directorySize > static_cast<uint64_t>(m_fileSize) - DirectoryOffset)) {
        log.printError("Error: Archive '%s' lists %llu entries, more than its %lld bytes hold.\n", m_path.c_str(),
                       static_cast<unsigned long long>(count), static_cast<long long>(m_fileSize));
        return false;
    }
    if (aes) {
        if (aesKeyString == nullptr) {
            log.printError("Error: Archive '%s' of version 0x%x needs an AES key, and none is given for it.\n",
                           m_path.c_str(), version);
            return false;
        }
        m_aesCipher = std::make_unique<AesCipher>(aesKeySize, reinterpret_cast<const uint8_t*>(aesKeyString));
    } else {
        m_customCipher = std::make_unique<CustomCipher>(keyWord1, keyWord2);
    }
    // An archive without entries is valid and stays open.
    if (count == 0)
        return true;

    std::unique_ptr<uint8_t[]> enciphered(new (std::nothrow) uint8_t[directorySize]);
    if (!enciphered || !FileReadUtil::readExactlyAt(*m_file, DirectoryOffset, enciphered.get(), directorySize)) {
        log.printError("Error: Failed to read the directory of archive '%s'.\n", m_path.c_str());
        return false;
    }
    uint64_t written = 0;
    // The written count is not examined here: a last block that the cipher left out reads as
    // zeros.
    const std::unique_ptr<uint8_t[]> directory =
        decipher(enciphered.get(), directorySize, m_aesCipher.get(), m_customCipher.get(), written);
    enciphered.reset();
    if (!directory) {
        log.printError("Error: Failed to read the directory of archive '%s'.\n", m_path.c_str());
        return false;
    }

    uint32_t damaged = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* record = directory.get() + i * RecordSize;
        // Records of another type are passed over without counting as damaged.
        if (getUInt32LE(record) != FileType)
            continue;
        const char* path = reinterpret_cast<const char*>(record + PathOffset);
        // The search stops at the end of the record, so a result equal to the field's size means
        // that no terminator was found.
        const size_t pathLength = strnlen(path, RecordSize - PathOffset);
        Entry entry;
        entry.storedSize = getUInt64LE(record + 8);
        entry.plainSize = getUInt32LE(record + 16);
        // The offset is taken as it is; openFile compares it with the file size before any read.
        entry.dataOffset = getUInt64LE(record + 24);
        // An unterminated path or a size that cannot be a cipher stream is not an entry.
        if (pathLength == RecordSize - PathOffset || entry.storedSize < blockSize || entry.storedSize % blockSize != 0 ||
            entry.storedSize > maxLength) {
            ++damaged;
            continue;
        }
        // emplace keeps the first record of a path.
        m_entries.emplace(std::string(path, pathLength), entry);
    }
    // Other keys give noise, in which a few records may still carry the file type.
    if (m_entries.empty())
        log.printError("Error: Archive '%s' holds no readable file entries (damaged, or made with other keys).\n",
                       m_path.c_str());
    else if (damaged > 0)
        log.printError("Error: Archive '%s' has %u damaged directory records; they are skipped.\n", m_path.c_str(),
                       damaged);
    // Unreadable records do not close the archive: with wrong keys it stays open and finds
    // nothing.
    return true;
}

File* CryptoFileArchive::openFile(const char* entryPath)
{
    if (m_file == nullptr || entryPath == nullptr)
        return nullptr;
    const auto found = m_entries.find(entryPath);
    if (found == m_entries.end())
        return nullptr;
    const Entry& entry = found->second;
    // readDirectory has refused a negative size, so the casts keep its value, and testing the
    // offset first keeps the subtraction from wrapping.
    if (entry.dataOffset > static_cast<uint64_t>(m_fileSize) ||
        entry.storedSize > static_cast<uint64_t>(m_fileSize) - entry.dataOffset) {
        LogManager::getInstance().printError("Error: Entry '%s' of archive '%s' lies past the end of the archive.\n",
                                             entryPath, m_path.c_str());
        return nullptr;
    }

    const std::string name = m_path + ": " + found->first;
    std::unique_ptr<CryptoFile> file;
    {
        // The archive file's position and the ciphers' working state are shared.
        std::lock_guard<Mutex> lock(m_mutex);
        // Reading and deciphering both finish under the lock; afterwards the file has its own
        // plain bytes and needs neither archive nor lock.
        file = std::make_unique<CryptoFile>(*m_file, entry, m_aesCipher.get(), m_customCipher.get(), name.c_str());
    }
    // The caller owns the result; a file left without data is destroyed here and null is returned.
    return file->isOpen() ? file.release() : nullptr;
}

bool CryptoFileArchive::fileExists(const char* entryPath)
{
    // This consults the directory alone, so an entry reported here can still fail to open.
    return m_file != nullptr && entryPath != nullptr && m_entries.count(entryPath) != 0;
}
