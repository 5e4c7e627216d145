/*
 * Applies the Salsa20 keystream by XOR, so the same operation encrypts and decrypts. Words 8 and 9
 * of the kept state form a 64-bit block counter that starts at zero and runs on across calls.
 */
#include "base/io/Salsa20Cipher.h"

#include <cryptopp/salsa.h>

#include <algorithm>
#include <bit>
#include <cstring>

Salsa20Cipher::Salsa20Cipher(const uint32_t* state)
{
    std::memcpy(m_state, state, sizeof(m_state));
    m_state[8] = 0;
    m_state[9] = 0;
}

void Salsa20Cipher::encrypt(const uint8_t* input, uint32_t length, uint8_t* output)
{
    alignas(16) uint32_t block[NumStateWords];
    // Counted down, so that lengths near 4 GiB cannot wrap the offset.
    for (uint32_t offset = 0, left = length; left > 0; offset += 64, left -= std::min<uint32_t>(left, 64)) {
        // The core overwrites its argument, so it gets a copy of the state.
        std::memcpy(block, m_state, sizeof(block));
        CryptoPP::Salsa20_Core(block, 20);
        // A partial block also uses up a whole step: a 100-byte call takes two blocks, and the
        // next call starts at the third.
        if (++m_state[8] == 0)
            ++m_state[9];

        // The keystream bytes are the block's words in little-endian order.
        const uint32_t n = std::min<uint32_t>(64, left);
        if (n == 64 && std::endian::native == std::endian::little) {
            uint32_t words[NumStateWords];
            std::memcpy(words, input + offset, 64);
            for (uint32_t i = 0; i < NumStateWords; ++i)
                words[i] ^= block[i];
            std::memcpy(output + offset, words, 64);
            continue;
        }
        for (uint32_t i = 0; i < n; ++i)
            output[offset + i] = static_cast<uint8_t>(input[offset + i] ^ (block[i / 4] >> (8 * (i % 4))));
    }
}
