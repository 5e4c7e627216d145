/*
 * Does all its work in the constructor: it reads the enciphered entry, deciphers it and hands the
 * plain bytes to the memory file it derives from.
 */
#include "base/io/CryptoFile.h"

#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"

#include <memory>
#include <new>

CryptoFile::CryptoFile(File& archiveFile, const CryptoFileArchive::Entry& entry, AesCipher* aesCipher,
                       CustomCipher* customCipher, const char* name)
{
    LogManager& log = LogManager::getInstance();
    std::unique_ptr<uint8_t[]> enciphered(new (std::nothrow) uint8_t[entry.storedSize]);
    // This moves the archive file's position, so the caller must keep other users of that file out
    // meanwhile.
    if (!enciphered || !FileReadUtil::readExactlyAt(archiveFile, entry.dataOffset, enciphered.get(), entry.storedSize)) {
        log.printError("Error: Failed to read archive entry '%s'.\n", name);
        return;
    }
    uint64_t written = 0;
    std::unique_ptr<uint8_t[]> plain =
        CryptoFileArchive::decipher(enciphered.get(), entry.storedSize, aesCipher, customCipher, written);
    if (!plain) {
        log.printError("Error: Failed to read archive entry '%s'.\n", name);
        return;
    }
    // Bytes past what the cipher wrote were never part of the entry.
    if (entry.plainSize > written) {
        log.printError("Error: Archive entry '%s' claims %u bytes but deciphers to %llu.\n", name, entry.plainSize,
                       static_cast<unsigned long long>(written));
        return;
    }
    // The base takes over the array only after every check has passed; an early return leaves it
    // without data, which CryptoFileArchive::openFile turns into null.
    m_data = plain.release();
    m_ownsData = true;
    m_size = entry.plainSize;
    m_position = 0;
}
