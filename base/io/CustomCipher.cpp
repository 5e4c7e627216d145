#include "base/io/CustomCipher.h"

#include "base/io/ArchiveCipherSettings.h"
#include "base/log/LogManager.h"

#include <cstring>
#include <utility>

namespace
{
namespace Settings = ArchiveCipherSettings;

struct Tables
{
    uint32_t initialSpread[256];  // by (byte & 0x55)
    uint32_t finalSpread[16];
    uint32_t sp[8][64];
    uint32_t keyHigh[8][2][16];  // per key byte and half, by the byte's bits 4-7
    uint32_t keyLow[8][2][8];    // by bits 1-3
    uint32_t subkey[2][7][16];   // per half, by each 4-bit group of the 28-bit half
};

// Position (1-28) of a key bit in a half's key permutation, or 0.
constexpr uint32_t keyPosition(const uint8_t (&permutation)[28], uint32_t keyBit)
{
    for (uint32_t p = 0; p < 28; ++p)
        if (permutation[p] == keyBit)
            return p + 1;
    return 0;
}

// Built by the compiler from the stored definitions, so they exist before any cipher and
// no two threads can race to build them.
constexpr Tables buildTables()
{
    Tables t{};
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t i = 0; i < 4; ++i)
            if (v & (1u << (2 * i)))
                t.initialSpread[v] |= 1u << Settings::InitialSpreadBits[i];
    for (uint32_t v = 0; v < 16; ++v)
        for (uint32_t i = 0; i < 4; ++i)
            if (v & (1u << i))
                t.finalSpread[v] |= 1u << Settings::FinalSpreadBits[i];

    // A half's bit with number p (1 = first) sits at word bit 32 - p; the round permutation
    // says which substitution output feeds each bit of f.
    const uint8_t* permutation = Settings::RoundTable + Settings::RoundPermutationOffset;
    for (uint32_t box = 0; box < 8; ++box)
        for (uint32_t g = 0; g < 64; ++g) {
            const uint32_t row = ((g >> 4) & 2) | (g & 1);
            const uint32_t column = (g >> 1) & 15;
            const uint32_t value = Settings::SubstitutionBoxes[box][row * 16 + column];
            for (uint32_t j = 0; j < 32; ++j) {
                const uint32_t source = permutation[j];
                if (source < 4 * box + 1 || source > 4 * box + 4)
                    continue;
                if (value & (8u >> (source - 4 * box - 1)))
                    t.sp[box][g] |= 1u << (31 - j);
            }
        }

    // Key byte b bit n (0 = least significant) is key bit 8b + 8 - n; half bit p (1-28)
    // sits at bit 28 - p of the 28-bit value.
    for (uint32_t b = 0; b < 8; ++b)
        for (uint32_t half = 0; half < 2; ++half) {
            const uint8_t(&keyPermutation)[28] = half == 0 ? Settings::KeyPermutationC : Settings::KeyPermutationD;
            for (uint32_t v = 0; v < 16; ++v)
                for (uint32_t n = 0; n < 4; ++n)
                    if (v & (1u << n))
                        if (const uint32_t p = keyPosition(keyPermutation, 8 * b + 4 - n))
                            t.keyHigh[b][half][v] |= 1u << (28 - p);
            for (uint32_t v = 0; v < 8; ++v)
                for (uint32_t n = 0; n < 3; ++n)
                    if (v & (1u << n))
                        if (const uint32_t p = keyPosition(keyPermutation, 8 * b + 7 - n))
                            t.keyLow[b][half][v] |= 1u << (28 - p);
        }

    // Subkey bit q (0-23 of a half) goes to piece q / 6, whose top bit is bit 5 of its byte.
    const uint8_t* selection = Settings::RoundTable + Settings::SubkeySelectionOffset;
    for (uint32_t half = 0; half < 2; ++half)
        for (uint32_t group = 0; group < 7; ++group)
            for (uint32_t v = 0; v < 16; ++v)
                for (uint32_t n = 0; n < 4; ++n) {
                    if (!(v & (1u << n)))
                        continue;
                    const uint32_t position = 28 - (4 * group + n);
                    for (uint32_t q = 0; q < 24; ++q)
                        if (selection[24 * half + q] - 28 * half == position)
                            t.subkey[half][group][v] |= 1u << ((3 - q / 6) * 8 + 5 - q % 6);
                }
    return t;
}

constexpr Tables s_tables = buildTables();

inline uint32_t roundFunction(uint32_t x, const uint32_t* k)
{
    const uint32_t y = (x >> 15) | (x << 17);
    const auto& sp = s_tables.sp;
    return sp[0][((y >> 12) ^ (k[0] >> 24)) & 63] | sp[1][((y >> 8) ^ (k[0] >> 16)) & 63] |
           sp[2][((y >> 4) ^ (k[0] >> 8)) & 63] | sp[3][(y ^ k[0]) & 63] |
           sp[4][((x >> 11) ^ (k[1] >> 24)) & 63] | sp[5][((x >> 7) ^ (k[1] >> 16)) & 63] |
           sp[6][((x >> 3) ^ (k[1] >> 8)) & 63] | sp[7][((y >> 16) ^ k[1]) & 63];
}

inline uint32_t rotate28(uint32_t value, uint32_t amount)
{
    return ((value << amount) | (value >> (28 - amount))) & 0x0FFFFFFFu;
}
} // namespace

CustomCipher::CustomCipher(uint64_t keyWord1, uint64_t keyWord2)
{
    uint32_t c = 0;
    uint32_t d = 0;
    for (uint32_t b = 0; b < 8; ++b) {
        const uint32_t byte = static_cast<uint32_t>(keyWord1 >> (8 * b)) & 0xFF;
        c |= s_tables.keyHigh[b][0][byte >> 4] | s_tables.keyLow[b][0][(byte >> 1) & 7];
        d |= s_tables.keyHigh[b][1][byte >> 4] | s_tables.keyLow[b][1][(byte >> 1) & 7];
    }
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t amount = Settings::RoundTable[Settings::RotationOffset + i];
        c = rotate28(c, amount);
        d = rotate28(d, amount);
        m_subkeys[i][0] = 0;
        m_subkeys[i][1] = 0;
        for (uint32_t group = 0; group < 7; ++group) {
            m_subkeys[i][0] |= s_tables.subkey[0][group][(c >> (4 * group)) & 15];
            m_subkeys[i][1] |= s_tables.subkey[1][group][(d >> (4 * group)) & 15];
        }
    }

    for (uint32_t b = 0; b < 8; ++b) {
        m_permutationKey[b] = static_cast<uint8_t>(keyWord2 >> (8 * b));
        m_permutationKey[8 + b] = static_cast<uint8_t>(keyWord1 >> (8 * b));
    }
    // Keyed here as well, so that the state is defined before the first buffer.
    keyPermutation();

    uint32_t slot = 0;
#define CUSTOM_CIPHER_FILL_SLOT(a, b, c) m_blockFunctions[slot++] = &CustomCipher::processBlock_##a##_##b##_##c;
    CUSTOM_CIPHER_BLOCK_FUNCTIONS(CUSTOM_CIPHER_FILL_SLOT)
#undef CUSTOM_CIPHER_FILL_SLOT
}

CustomCipher::BlockFunction CustomCipher::getBlockFunction(uint32_t slot) const
{
    return slot < NumBlockFunctions ? m_blockFunctions[slot] : nullptr;
}

void CustomCipher::keyPermutation()
{
    for (uint32_t i = 0; i < 256; ++i)
        m_permutation[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + m_permutation[i] + m_permutationKey[i % 16]);
        std::swap(m_permutation[i], m_permutation[j]);
    }
}

uint32_t CustomCipher::drawKeystreamWord()
{
    uint8_t* s = m_permutation;
    uint8_t j = 0;
    uint32_t word = 0;
    for (uint32_t i = 1; i <= 4; ++i) {
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        word |= static_cast<uint32_t>(s[static_cast<uint8_t>(s[i] + s[j])]) << (8 * (i - 1));
    }
    return word;
}

template <int A, int B, int C>
void CustomCipher::transform(uint8_t* block)
{
    const uint32_t* spread = s_tables.initialSpread;
    uint32_t left = 0;
    uint32_t right = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        left |= spread[block[k] & 0x55] << k;
        right |= spread[(block[k] >> 1) & 0x55] << k;
    }

    if constexpr (A == 0 && B == 1) {
        left ^= drawKeystreamWord();
        right ^= drawKeystreamWord();
    }
    // Unrolled at compile time: every slot is straight-line code.
    [&]<int... I>(std::integer_sequence<int, I...>) {
        ((void)[&] {
            const uint32_t* subkey = m_subkeys[A == 0 ? I : C - 1 - I];
            const uint32_t next = left ^ roundFunction(right, subkey);
            left = right;
            right = next;
        }(), ...);
    }(std::make_integer_sequence<int, C>{});

    uint32_t p1 = right;
    uint32_t p2 = left;
    if constexpr (A == 1 && B == 1) {
        p1 ^= drawKeystreamWord();
        p2 ^= drawKeystreamWord();
    }

    const uint32_t* ft = s_tables.finalSpread;
    uint32_t wordA = 0;
    uint32_t wordB = 0;
    for (uint32_t m = 0; m < 4; ++m) {
        wordA |= ft[(p1 >> (8 * m)) & 15] << (2 * m) | ft[(p2 >> (8 * m)) & 15] << (2 * m + 1);
        wordB |= ft[(p1 >> (8 * m + 4)) & 15] << (2 * m) | ft[(p2 >> (8 * m + 4)) & 15] << (2 * m + 1);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        block[i] = static_cast<uint8_t>(wordA >> (24 - 8 * i));
        block[4 + i] = static_cast<uint8_t>(wordB >> (24 - 8 * i));
    }
}

#define CUSTOM_CIPHER_DEFINE_BLOCK(a, b, c)                                                        \
    void CustomCipher::processBlock_##a##_##b##_##c(CustomCipher& cipher, uint8_t* block)        \
    {                                                                                              \
        cipher.transform<a, b, c>(block);                                                          \
    }
CUSTOM_CIPHER_BLOCK_FUNCTIONS(CUSTOM_CIPHER_DEFINE_BLOCK)
#undef CUSTOM_CIPHER_DEFINE_BLOCK

uint32_t CustomCipher::decrypt(const uint8_t* input, uint32_t length, uint8_t* output)
{
    const uint32_t numBlocks = length / BlockSize;
    if (input == nullptr || output == nullptr || numBlocks == 0) {
        LogManager::getInstance().printError("Error: Archive block cipher needs a buffer of at least one 8-byte block.\n");
        return 0;
    }

    keyPermutation();
    // The walk visits the odd slots only (deciphering), restarting at slot 5 for each buffer.
    uint32_t slot = 5;
    uint8_t work[BlockSize];
    for (uint32_t k = 0; k < numBlocks; ++k) {
        std::memcpy(work, input + BlockSize * k, BlockSize);
        m_blockFunctions[slot](*this, work);
        slot += 2;
        if (slot >= NumBlockFunctions)
            slot -= NumBlockFunctions;
        if (k + 1 < numBlocks)
            std::memcpy(output + BlockSize * k, work, BlockSize);
    }

    // An invalid pad count drops the last block; the short answer shows it to the caller.
    const uint32_t pad = work[BlockSize - 1];
    const uint32_t whole = BlockSize * (numBlocks - 1);
    if (pad > BlockSize)
        return whole;
    std::memcpy(output + whole, work, BlockSize - pad);
    return whole + BlockSize - pad;
}
