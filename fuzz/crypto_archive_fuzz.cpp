// Encrypted data archives arrive with the game's data: the header, the directory and the
// entry reads must hold against any bytes. The first input byte chooses whether the rest
// is taken as it is, or as an archive whose directory is still plain text and gets
// enciphered here first, so that the fuzzer shapes the records the reader sees.
#include "base/io/CryptoFileArchive.h"
#include "base/io/CustomCipher.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "fuzz/FuzzMemoryFile.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint64_t KeyWord1 = 0x0123456789abcdefull;
constexpr uint64_t KeyWord2 = 0xfedcba9876543210ull;
const char AesKey[] = "fuzz-archive-key-0123456789abcde";

uint32_t readU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Enciphers [from, from + length) as one stream, the way the archive tool does.
void encipher(std::vector<uint8_t>& bytes, size_t from, size_t length, bool aes)
{
    if (aes) {
        length -= length % 16;
        if (length == 0)
            return;
        const uint8_t iv[16] = {};
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cbc(reinterpret_cast<const uint8_t*>(AesKey), 16, iv);
        cbc.ProcessData(bytes.data() + from, bytes.data() + from, length);
        return;
    }
    CustomCipher cipher(KeyWord1, KeyWord2);
    for (size_t k = 0; k < length / 8; ++k)
        cipher.getBlockFunction(uint32_t((4 + 2 * k) % 68))(cipher, bytes.data() + from + 8 * k);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NativeFileLoader* loader = [] {
        NativeFileLoader* native = new NativeFileLoader("", "", 10);
        FileManager::getInstance().addLoader(native);
        return native;
    }();
    (void)loader;
    if (size < 1)
        return 0;
    const bool plainDirectory = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);

    // The paths of the first records, read before any encipherment.
    std::vector<std::string> paths;
    const size_t directory = CryptoFileArchive::DirectoryOffset;
    const size_t record = CryptoFileArchive::RecordSize;
    for (size_t at = directory; at + record <= bytes.size() && paths.size() < 64; at += record) {
        const char* path = reinterpret_cast<const char*>(bytes.data() + at + CryptoFileArchive::PathOffset);
        paths.emplace_back(path, strnlen(path, record - CryptoFileArchive::PathOffset));
    }
    if (plainDirectory && bytes.size() > directory) {
        const uint32_t version = bytes.size() >= 104 ? readU32(bytes.data() + 100) : 0;
        encipher(bytes, directory, bytes.size() - directory, version < CryptoFileArchive::BlockCipherVersion);
    }

    const FuzzMemoryFile input(bytes.data(), bytes.size());
    if (!input.isValid())
        return 0;
    CryptoFileArchive archive(input.path().c_str(), KeyWord1, KeyWord2, 128, AesKey);
    for (const std::string& path : paths) {
        archive.fileExists(path.c_str());
        std::unique_ptr<File> file(archive.openFile(path.c_str()));
        if (!file)
            continue;
        if (file->getSize() < 0 || !file->isEncrypted())
            abort();
        uint8_t buffer[4096];
        int64_t total = 0;
        for (int32_t n; (n = file->read(buffer, sizeof(buffer))) > 0;)
            total += n;
        if (total != file->getSize())
            abort();
    }
    return 0;
}
