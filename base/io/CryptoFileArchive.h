#pragma once

#include "base/io/FileArchive.h"
#include "base/thread/Mutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class AesCipher;
class CustomCipher;
class File;

// Reader of the encrypted data archives (".bxa", ".dlc"). The whole directory is
// deciphered once when the archive opens; each opened entry is read and deciphered as
// one piece into a CryptoFile that no longer needs the archive. Versions up to 0x50001
// are enciphered with AES, later ones with the archive block cipher. Every field read
// from the file is checked against the file's size before it is used.
class CryptoFileArchive : public FileArchive
{
public:
    static constexpr uint32_t HeaderOffset = 96;
    static constexpr uint32_t DirectoryOffset = 512;
    static constexpr uint32_t RecordSize = 512;
    static constexpr uint32_t PathOffset = 40;
    static constexpr uint32_t FileType = 1;
    // The first version enciphered with the block cipher; later ones add a second count.
    static constexpr uint32_t BlockCipherVersion = 0x50002;

    // One file record of the directory.
    struct Entry
    {
        uint64_t storedSize = 0; // enciphered length in the archive, padding included
        uint32_t plainSize = 0;  // length after deciphering
        uint64_t dataOffset = 0; // from the start of the archive file
    };

    // The archive file is opened through the FileManager. The key words serve the block
    // cipher; the AES key (aesKeySize bits read from aesKeyString) the older versions.
    // Without a key string, archives of an AES version are refused.
    CryptoFileArchive(const char* path, uint64_t keyWord1, uint64_t keyWord2, int32_t aesKeySize,
                      const char* aesKeyString);
    ~CryptoFileArchive() override;

    bool isOpen() const override { return m_file != nullptr; }
    // Entry paths compare byte for byte: case and separators must match the stored ones.
    File* openFile(const char* entryPath) override;
    bool fileExists(const char* entryPath) override;

    uint32_t getNumEntries() const { return static_cast<uint32_t>(m_entries.size()); }

    // A buffer of length bytes deciphered with the one cipher given (the length must
    // suit it: whole blocks, at least one), zero where the cipher wrote nothing; written
    // gets the unpadded length it wrote. Null when the buffer cannot be allocated.
    static std::unique_ptr<uint8_t[]> decipher(const uint8_t* data, uint64_t length, AesCipher* aesCipher, CustomCipher* customCipher,
                             uint64_t& written);

private:
    bool readDirectory(uint64_t keyWord1, uint64_t keyWord2, int32_t aesKeySize, const char* aesKeyString);
    // False, with a message, when the entry's data cannot lie in the archive.
    bool checkEntry(const std::string& entryPath, const Entry& entry) const;

    std::string m_path;
    std::unique_ptr<File> m_file;
    int64_t m_fileSize = 0;
    Mutex m_mutex;
    std::map<std::string, Entry> m_entries;
    std::unique_ptr<AesCipher> m_aesCipher;
    std::unique_ptr<CustomCipher> m_customCipher;
};
