#pragma once

// The enciphering side of the encrypted data archives, which the engine never needs:
// writes archives of any version from a list of entries, with every field open to
// tampering, so that tests can feed the reader both good and damaged files.

#include "base/io/CustomCipher.h"
#include "tests/base/io/ArchiveTestSupport.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <deque>

namespace test
{
// Test key material: never the shipped keys.
struct CryptoArchiveKeys
{
    uint64_t keyWord1;
    uint64_t keyWord2;
    const char* aesKeyString; // 32 printable characters; the first 16 bytes key AES-128
};

inline constexpr CryptoArchiveKeys TestArchiveKeys = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull,
                                                      "Test-archive-key_0123456789ABCDE"};
inline constexpr CryptoArchiveKeys OtherArchiveKeys = {0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull,
                                                       "Other-archive-key.0123456789abcd"};

inline constexpr uint32_t AesVersion = 0x50001;
inline constexpr uint32_t BlockCipherVersion = 0x50002;
inline constexpr uint32_t SplitCountVersion = 0x50003;

inline void putU64(std::string& bytes, size_t at, uint64_t value)
{
    putU32(bytes, at, static_cast<uint32_t>(value));
    putU32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

// Raw encipherment of whole blocks as one stream: CBC from a zero vector, or the block
// cipher's enciphering slots (4 + 2k) mod 68 on a freshly keyed cipher.
inline std::string encipherBlocks(bool aes, const CryptoArchiveKeys& keys, std::string data)
{
    if (aes) {
        const uint8_t iv[16] = {};
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cbc(reinterpret_cast<const uint8_t*>(keys.aesKeyString), 16, iv);
        std::string out(data.size(), '\0');
        cbc.ProcessData(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(data.data()),
                        data.size());
        return out;
    }
    CustomCipher cipher(keys.keyWord1, keys.keyWord2);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(data.data());
    for (size_t k = 0; k < data.size() / 8; ++k)
        cipher.getBlockFunction(static_cast<uint32_t>((4 + 2 * k) % 68))(cipher, bytes + 8 * k);
    return data;
}

// An entry's data with its padding: PKCS#7 for AES; for the block cipher a pad count of
// 1 to 8 in the last byte (a whole pad block for a multiple of 8).
inline std::string encipherEntry(bool aes, const CryptoArchiveKeys& keys, const std::string& plain)
{
    const size_t block = aes ? 16 : 8;
    const size_t pad = block - plain.size() % block;
    std::string data = plain;
    data.append(pad, aes ? static_cast<char>(pad) : '\0');
    data.back() = static_cast<char>(pad);
    return encipherBlocks(aes, keys, data);
}

class CryptoArchiveBuilder
{
public:
    struct Entry
    {
        std::string path;
        std::string data;
        uint32_t type = 1;
        // Written into the record in place of the true values.
        std::optional<uint64_t> storedSize;
        std::optional<uint32_t> plainSize;
        std::optional<uint64_t> dataOffset;
        // Stored as they are in place of the enciphered data.
        std::optional<std::string> enciphered;
    };

    explicit CryptoArchiveBuilder(uint32_t version, const CryptoArchiveKeys& keys = TestArchiveKeys)
        : m_version(version), m_keys(keys)
    {
    }

    Entry& add(const std::string& path, const std::string& data, uint32_t type = 1)
    {
        m_entries.push_back(Entry{path, data, type, {}, {}, {}, {}});
        return m_entries.back();
    }

    // Header counts in place of the number of records (the second one only where the
    // version has the field at 108).
    void setCounts(uint32_t count, uint32_t furtherCount)
    {
        m_count = count;
        m_furtherCount = furtherCount;
    }

    bool isAes() const { return m_version <= AesVersion; }

    std::string build() const
    {
        const bool aes = isAes();
        const uint32_t n = static_cast<uint32_t>(m_entries.size());
        std::string header(512, '\0');
        for (size_t i = 0; i < 96; ++i)
            header[i] = static_cast<char>('A' + i % 26);
        putU32(header, 96, 0xDEADBEEF);
        putU32(header, 100, m_version);
        if (m_version > BlockCipherVersion) {
            // Split, so that a reader ignoring the second count misses entries.
            putU32(header, 104, m_count ? *m_count : n / 2);
            putU32(header, 108, m_furtherCount ? *m_furtherCount : n - n / 2);
        } else {
            putU32(header, 104, m_count ? *m_count : n);
            // Not a count in these versions; large, so that adding it would be noticed.
            putU32(header, 108, 0x7FFFFFFF);
        }

        std::string directory(static_cast<size_t>(n) * 512, '\0');
        std::string data;
        uint64_t offset = 512 + directory.size();
        for (uint32_t i = 0; i < n; ++i) {
            const Entry& entry = m_entries[i];
            const std::string stored = entry.enciphered ? *entry.enciphered : encipherEntry(aes, m_keys, entry.data);
            const size_t at = static_cast<size_t>(i) * 512;
            putU32(directory, at, entry.type);
            putU32(directory, at + 4, 0x11111111);
            putU64(directory, at + 8, entry.storedSize ? *entry.storedSize : stored.size());
            putU32(directory, at + 16, entry.plainSize ? *entry.plainSize : static_cast<uint32_t>(entry.data.size()));
            putU32(directory, at + 20, 0x22222222);
            putU64(directory, at + 24, entry.dataOffset ? *entry.dataOffset : offset);
            putU64(directory, at + 32, 0x3333333333333333ull);
            std::memcpy(&directory[at + 40], entry.path.data(), std::min<size_t>(entry.path.size(), 472));
            data += stored;
            offset += stored.size();
        }
        return header + encipherBlocks(aes, m_keys, directory) + data;
    }

private:
    uint32_t m_version;
    CryptoArchiveKeys m_keys;
    std::deque<Entry> m_entries; // a deque, so that add()'s references stay valid
    std::optional<uint32_t> m_count;
    std::optional<uint32_t> m_furtherCount;
};
} // namespace test
