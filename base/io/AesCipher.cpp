#include "base/io/AesCipher.h"

#include "base/log/LogManager.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstring>

namespace
{
const uint8_t ZeroIv[AesCipher::BlockSize] = {};
}

struct AesCipher::Schedule
{
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cbc;
};

AesCipher::AesCipher(int32_t keySize, const uint8_t* key)
    : m_keySize(keySize == 128 || keySize == 192 ? keySize : 256)
{
    if (key == nullptr) {
        LogManager::getInstance().printError("Error: AES cipher created without a key.\n");
        return;
    }
    try {
        m_schedule = std::make_unique<Schedule>();
        m_schedule->cbc.SetKeyWithIV(key, static_cast<size_t>(m_keySize / 8), ZeroIv, sizeof(ZeroIv));
        m_ready = true;
    } catch (const CryptoPP::Exception&) {
        LogManager::getInstance().printError("Error: AES cipher could not be keyed.\n");
        m_schedule.reset();
    }
}

AesCipher::~AesCipher() = default;

int32_t AesCipher::decryptCBC(const uint8_t* input, int32_t length, uint8_t* output)
{
    if (input == nullptr || length < 1)
        return 0;
    if (!m_ready || output == nullptr || length % BlockSize != 0) {
        LogManager::getInstance().printError("Error: AES cipher cannot decipher %d bytes (not whole blocks, or no key).\n",
                                             length);
        return -1;
    }

    // Each buffer is its own chain from a zero vector.
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption& cbc = m_schedule->cbc;
    cbc.Resynchronize(ZeroIv, sizeof(ZeroIv));
    const size_t body = static_cast<size_t>(length - BlockSize);
    if (body > 0)
        cbc.ProcessData(output, input, body);
    uint8_t last[BlockSize];
    cbc.ProcessData(last, input + body, BlockSize);

    // Not logged: an archive directory carries no padding, so its last block always ends here.
    const uint8_t pad = last[BlockSize - 1];
    if (pad < 1 || pad > BlockSize)
        return -1;
    for (int32_t i = BlockSize - pad; i < BlockSize; ++i)
        if (last[i] != pad)
            return -1;
    std::memcpy(output + body, last, static_cast<size_t>(BlockSize - pad));
    return length - pad;
}
