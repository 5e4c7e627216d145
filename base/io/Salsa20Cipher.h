#pragma once

#include <cstdint>

// The Salsa20/20 keystream of protected files, started from a whole 16-word state
// (constants, key, nonce; the block counter in words 8 and 9). A call of n bytes uses
// ceil(n / 64) whole keystream blocks and discards the rest of the last one, so the
// stream depends on the sequence of call sizes, not only on the byte position.
class Salsa20Cipher
{
public:
    static constexpr uint32_t NumStateWords = 16;

    // Copies the state and sets the block counter to 0.
    explicit Salsa20Cipher(const uint32_t* state);

    // output = input XOR keystream; input and output may be the same buffer.
    void encrypt(const uint8_t* input, uint32_t length, uint8_t* output);
    void decrypt(const uint8_t* input, uint32_t length, uint8_t* output) { encrypt(input, length, output); }

    static uint32_t getStateSize() { return NumStateWords * 4; }

private:
    uint32_t m_state[NumStateWords];
};
