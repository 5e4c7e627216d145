#pragma once

#include <cstdint>

// The block functions in slot order: slot 4c + 2b + a holds (a, b, c), where a = 1
// deciphers, b = 1 whitens the block with keystream bytes and c is the number of rounds.
#define CUSTOM_CIPHER_ROUND_VARIANTS(X, c) X(0, 0, c) X(1, 0, c) X(0, 1, c) X(1, 1, c)
#define CUSTOM_CIPHER_BLOCK_FUNCTIONS(X)                                                             \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 0) CUSTOM_CIPHER_ROUND_VARIANTS(X, 1)                            \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 2) CUSTOM_CIPHER_ROUND_VARIANTS(X, 3)                            \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 4) CUSTOM_CIPHER_ROUND_VARIANTS(X, 5)                            \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 6) CUSTOM_CIPHER_ROUND_VARIANTS(X, 7)                            \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 8) CUSTOM_CIPHER_ROUND_VARIANTS(X, 9)                            \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 10) CUSTOM_CIPHER_ROUND_VARIANTS(X, 11)                          \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 12) CUSTOM_CIPHER_ROUND_VARIANTS(X, 13)                          \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 14) CUSTOM_CIPHER_ROUND_VARIANTS(X, 15)                          \
    CUSTOM_CIPHER_ROUND_VARIANTS(X, 16)

// The block cipher of the newer data archives: DES-shaped Feistel rounds whose count varies
// from block to block, with every second block whitened by an RC4-style keystream. Each call
// of decrypt is an independent stream: the keystream is re-keyed and the block walk restarts.
// One object deciphers one buffer at a time.
class CustomCipher
{
public:
    using BlockFunction = void (*)(CustomCipher& cipher, uint8_t* block);
    static constexpr uint32_t NumBlockFunctions = 68;
    static constexpr uint32_t BlockSize = 8;

    CustomCipher(uint64_t keyWord1, uint64_t keyWord2);

    // Deciphers length / 8 blocks into output (room for length bytes); the trailing
    // length % 8 bytes are neither read nor written. The last block's last byte is its pad
    // count: 0 to 8 keeps the first 8 - pad bytes of it. A larger count is invalid and
    // nothing of the last block is written. Answers the number of bytes written.
    uint32_t decrypt(const uint8_t* input, uint32_t length, uint8_t* output);

    // The function in a slot of the block walk; null past the last slot.
    BlockFunction getBlockFunction(uint32_t slot) const;

#define CUSTOM_CIPHER_DECLARE_BLOCK(a, b, c) static void processBlock_##a##_##b##_##c(CustomCipher& cipher, uint8_t* block);
    CUSTOM_CIPHER_BLOCK_FUNCTIONS(CUSTOM_CIPHER_DECLARE_BLOCK)
#undef CUSTOM_CIPHER_DECLARE_BLOCK

private:
    template <int A, int B, int C>
    void transform(uint8_t* block);
    void keyPermutation();
    uint32_t drawKeystreamWord();

    BlockFunction m_blockFunctions[NumBlockFunctions];
    uint32_t m_subkeys[16][2];
    uint8_t m_permutationKey[16];
    uint8_t m_permutation[256];
};
