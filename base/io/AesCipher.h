#pragma once

#include <cstdint>
#include <memory>

// AES-CBC decryption of the older data archives: all-zero initialisation vector for every
// buffer and PKCS#7 padding. One object deciphers one buffer at a time.
class AesCipher
{
public:
    static constexpr int32_t BlockSize = 16;

    // keySize in bits: 128 or 192, any other value means 256; reads keySize / 8 key bytes.
    AesCipher(int32_t keySize, const uint8_t* key);
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // Output needs room for length bytes. Answers the plain length; 0 for empty input; -1
    // when the length is not a whole number of blocks or the padding is not valid, in which
    // case the last block is not written (the blocks before it are).
    int32_t decryptCBC(const uint8_t* input, int32_t length, uint8_t* output);

private:
    struct Schedule;

    bool m_ready = false;
    int32_t m_keySize = 256;
    std::unique_ptr<Schedule> m_schedule;
};
