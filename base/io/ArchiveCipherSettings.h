#pragma once

#include <cstdint>

// Every constant of the data archives and protected files in one place: the block cipher's
// tables, the key words and key text of both archive ciphers, and the keystream states of
// protected files. Archives and protected files only open when they were made with these
// exact values, so change them only together with the tools that build the data. None of
// them may ever appear in a log line.
namespace ArchiveCipherSettings
{
// --- Block cipher tables (the DES ones, so a full block can be checked against DES) ---

// First key permutation: the key bit numbers (1 = top bit of key byte 0) of halves C and D.
inline constexpr uint8_t KeyPermutationC[28] = {
    57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
    10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36};
inline constexpr uint8_t KeyPermutationD[28] = {
    63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
    14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};

// Bytes 0-15: rotation per round; 16-63: subkey selection (C bits 1-28 feed subkey bits
// 1-24, D bits 29-56 feed 25-48); 64-95: round permutation of the substitution outputs.
inline constexpr uint8_t RoundTable[96] = {
    1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1,
    14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
    16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
    2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};
inline constexpr uint32_t RotationOffset = 0;
inline constexpr uint32_t SubkeySelectionOffset = 16;
inline constexpr uint32_t RoundPermutationOffset = 64;

// Substitution boxes, each four rows of 16 (row from the group's outer bits, column from
// its inner four).
inline constexpr uint8_t SubstitutionBoxes[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}};

// Initial permutation: byte bits 0, 2, 4 and 6 land on these bits of a half (then shifted
// left by the byte's index). The final permutation undoes it: bit i of a nibble of a half
// lands on these bits of an output word.
inline constexpr uint8_t InitialSpreadBits[4] = {0, 8, 16, 24};
inline constexpr uint8_t FinalSpreadBits[4] = {24, 16, 8, 0};

// --- Archive keys ---

// The block cipher's two key words (archives of version 0x50002 and later).
inline constexpr uint64_t BlockCipherKeyWord1 = 0x9868a68aec09f63bull;
inline constexpr uint64_t BlockCipherKeyWord2 = 0x0ce4d03cbd2a8ef3ull;

// The block cipher's key words of downloadable-content archives (".dlc"); these come
// only in block cipher versions, so they have no AES key.
inline constexpr uint64_t DlcBlockCipherKeyWord1 = 0x5d13a7c2e94f0b86ull;
inline constexpr uint64_t DlcBlockCipherKeyWord2 = 0xb07e61f3428dc95aull;

// The key text of older archives: its first 16 bytes are the AES-128 key.
inline constexpr int32_t AesKeySize = 128;
inline constexpr char AesKeyString[33] = "7K6#W0irY~SJJBq@igdUxbtkuhc_6D%2";

// --- Protected files ---

// Initial keystream states by key index, in the published Salsa20 layout with 32-byte keys
// (words 0, 5, 10, 15 constants, 1-4 and 11-14 key, 6-7 nonce, 8-9 block counter).
inline constexpr uint32_t NumProtectionKeys = 8;
inline constexpr uint32_t ProtectionKeys[NumProtectionKeys][16] = {
    {0x61707865, 0x62e23f1c, 0x57c6ef70, 0x9f74dc8e, 0x25d5408c, 0x3320646e, 0xe3859c35, 0xcbe2f0d4,
     0, 0, 0x79622d32, 0xd95c4041, 0xb5df9e04, 0x84bc49a8, 0x362e268e, 0x6b206574},
    {0x61707865, 0x47cd06bd, 0x880c386f, 0xd33731ee, 0x40ec74c8, 0x3320646e, 0xd38e28f5, 0xce79cd2a,
     0, 0, 0x79622d32, 0x700ac184, 0xddefa5b3, 0x6e9f040e, 0x40d0e016, 0x6b206574},
    {0x61707865, 0xab650532, 0xca4b7f9f, 0xbf77ed23, 0x5664be59, 0x3320646e, 0xe0a777df, 0x300b3def,
     0, 0, 0x79622d32, 0x9002db3e, 0x704ab67e, 0xedef48e0, 0x6110c013, 0x6b206574},
    {0x61707865, 0xc04eebe3, 0xc915e78e, 0xc5a2dc97, 0x44dc8d50, 0x3320646e, 0x00621466, 0xe2ecde7a,
     0, 0, 0x79622d32, 0x05f63214, 0x1c02d51a, 0xd48361f1, 0x8d5befdc, 0x6b206574},
    {0x61707865, 0x79b762d1, 0xbc1543d9, 0xee81203e, 0x050b01f3, 0x3320646e, 0xf981ba0e, 0x6c98b47a,
     0, 0, 0x79622d32, 0x23e8760e, 0x2515f8a4, 0xe625c313, 0x7bf15296, 0x6b206574},
    {0x61707865, 0xb3a9a471, 0xc7b75873, 0xf2562d47, 0x660dc4e3, 0x3320646e, 0x5d2e76f7, 0xaae5cc7a,
     0, 0, 0x79622d32, 0x4bc61c97, 0xde1bb47f, 0x4efb0c0e, 0x87357db7, 0x6b206574},
    {0x61707865, 0xfda85902, 0xa2a9d18a, 0xef640bac, 0x18243c70, 0x3320646e, 0x43551c4e, 0x6089a2bc,
     0, 0, 0x79622d32, 0x1c12f040, 0x9abe9bc4, 0xe84d1f2a, 0x111be855, 0x6b206574},
    {0x61707865, 0xf9c25952, 0xa61aeee2, 0x873c7dbd, 0x4e0ec1cc, 0x3320646e, 0x7a3ee689, 0x34bdbb38,
     0, 0, 0x79622d32, 0x287e5eb1, 0x98cc3553, 0x3a055e9d, 0xf0794c97, 0x6b206574}};

// A protected shapes file inside an encrypted data archive names its key index shifted by
// one of these (subtracted modulo 65536), chosen by the header's adjustment selector.
inline constexpr uint32_t ProtectionKeyAdjustmentSelector1 = 3;
inline constexpr uint32_t ProtectionKeyAdjustmentOtherSelectors = 5;
} // namespace ArchiveCipherSettings
