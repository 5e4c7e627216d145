#include "base/io/CustomCipher.h"

#include "base/io/ArchiveCipherSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <cryptopp/des.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace Settings = ArchiveCipherSettings;

// Test key set: never the shipped keys.
constexpr uint64_t TestKeyWord1 = 0x133457799bbcdff1ull;
constexpr uint64_t TestKeyWord2 = 0x0f1e2d3c4b5a6978ull;

// A bit-by-bit model of the cipher from the textbook DES steps (permutation tables applied
// one bit at a time, no folded lookup tables), with the variable rounds, the whitening and
// the block walk added. Block functions are chosen by (a, b, c) directly.
class Reference
{
public:
    Reference(uint64_t keyWord1, uint64_t keyWord2)
    {
        for (int p = 0; p < 64; ++p) {
            const int row = (p % 32) / 8;
            const int column = p % 8;
            m_ip[p] = (p < 32 ? 58 : 57) + 2 * row - 8 * column;
        }
        for (int p = 0; p < 64; ++p)
            m_fp[m_ip[p] - 1] = p + 1;
        for (int group = 0; group < 8; ++group)
            for (int t = 0; t < 6; ++t)
                m_expansion[6 * group + t] = (4 * group + t - 1 + 32) % 32 + 1;

        int keyPermutation[56];
        for (int i = 0; i < 28; ++i) {
            keyPermutation[i] = Settings::KeyPermutationC[i];
            keyPermutation[28 + i] = Settings::KeyPermutationD[i];
        }
        int selection[48];
        for (int i = 0; i < 48; ++i)
            selection[i] = Settings::RoundTable[Settings::SubkeySelectionOffset + i];

        // Key byte 0 is the least significant byte of the key word and the first DES key byte.
        uint64_t key = 0;
        for (int b = 0; b < 8; ++b)
            key |= ((keyWord1 >> (8 * b)) & 0xFF) << (56 - 8 * b);
        const uint64_t cd = permute(key, 64, keyPermutation, 56);
        uint64_t c = cd >> 28;
        uint64_t d = cd & 0x0FFFFFFF;
        for (int i = 0; i < 16; ++i) {
            const int r = Settings::RoundTable[Settings::RotationOffset + i];
            c = ((c << r) | (c >> (28 - r))) & 0x0FFFFFFF;
            d = ((d << r) | (d >> (28 - r))) & 0x0FFFFFFF;
            m_subkeys[i] = permute((c << 28) | d, 56, selection, 48);
        }
        for (int b = 0; b < 8; ++b) {
            m_key[b] = static_cast<uint8_t>(keyWord2 >> (8 * b));
            m_key[8 + b] = static_cast<uint8_t>(keyWord1 >> (8 * b));
        }
        restartKeystream();
    }

    void restartKeystream()
    {
        for (int i = 0; i < 256; ++i)
            m_s[i] = static_cast<uint8_t>(i);
        int j = 0;
        for (int i = 0; i < 256; ++i) {
            j = (j + m_s[i] + m_key[i % 16]) % 256;
            std::swap(m_s[i], m_s[j]);
        }
    }

    void block(int a, int b, int c, uint8_t* bytes)
    {
        uint64_t x = 0;
        for (int i = 0; i < 8; ++i)
            x = (x << 8) | bytes[i];
        const uint64_t permuted = permute(x, 64, m_ip, 64);
        uint32_t left = static_cast<uint32_t>(permuted >> 32);
        uint32_t right = static_cast<uint32_t>(permuted);
        if (a == 0 && b == 1) {
            left ^= draw();
            right ^= draw();
        }
        for (int i = 0; i < c; ++i) {
            const uint32_t next = left ^ f(right, m_subkeys[a == 0 ? i : c - 1 - i]);
            left = right;
            right = next;
        }
        uint32_t p1 = right;
        uint32_t p2 = left;
        if (a == 1 && b == 1) {
            p1 ^= draw();
            p2 ^= draw();
        }
        const uint64_t out = permute((static_cast<uint64_t>(p1) << 32) | p2, 64, m_fp, 64);
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(out >> (56 - 8 * i));
    }

    // Slot s means a = s mod 2, b = (s / 2) mod 2, c = s / 4.
    void slot(int s, uint8_t* bytes) { block(s % 2, (s / 2) % 2, s / 4, bytes); }

    // The buffer routine, answering the bytes it wrote.
    uint32_t decrypt(const uint8_t* input, uint32_t length, uint8_t* output)
    {
        restartKeystream();
        const uint32_t n = length / 8;
        uint8_t work[8];
        for (uint32_t k = 0; k < n; ++k) {
            std::memcpy(work, input + 8 * k, 8);
            slot(static_cast<int>((5 + 2 * k) % 68), work);
            if (k + 1 < n)
                std::memcpy(output + 8 * k, work, 8);
        }
        if (n == 0 || work[7] > 8)
            return n == 0 ? 0 : 8 * (n - 1);
        std::memcpy(output + 8 * (n - 1), work, 8 - work[7]);
        return 8 * n - work[7];
    }

private:
    static uint64_t permute(uint64_t in, int inWidth, const int* table, int outWidth)
    {
        uint64_t out = 0;
        for (int i = 0; i < outWidth; ++i)
            out = (out << 1) | ((in >> (inWidth - table[i])) & 1);
        return out;
    }

    uint32_t f(uint32_t right, uint64_t subkey) const
    {
        const uint64_t mixed = permute(right, 32, m_expansion, 48) ^ subkey;
        uint64_t out = 0;
        for (int box = 0; box < 8; ++box) {
            const uint32_t v = static_cast<uint32_t>(mixed >> (42 - 6 * box)) & 63;
            const uint32_t row = ((v >> 4) & 2) | (v & 1);
            out = (out << 4) | Settings::SubstitutionBoxes[box][row * 16 + ((v >> 1) & 15)];
        }
        int permutation[32];
        for (int i = 0; i < 32; ++i)
            permutation[i] = Settings::RoundTable[Settings::RoundPermutationOffset + i];
        return static_cast<uint32_t>(permute(out, 32, permutation, 32));
    }

    uint32_t draw()
    {
        int j = 0;
        uint32_t word = 0;
        for (int i = 1; i <= 4; ++i) {
            j = (j + m_s[i]) % 256;
            std::swap(m_s[i], m_s[j]);
            word |= static_cast<uint32_t>(m_s[(m_s[i] + m_s[j]) % 256]) << (8 * (i - 1));
        }
        return word;
    }

    int m_ip[64];
    int m_fp[64];
    int m_expansion[48];
    uint64_t m_subkeys[16];
    uint8_t m_key[16];
    uint8_t m_s[256];
};

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The enciphering side (no part of the engine): slots (4 + 2k) mod 68 on a cipher that has
// not deciphered yet, so its keystream is freshly keyed. The last block carries the pad
// count: 8 - length % 8 bytes of padding, or a whole pad block for a multiple of 8.
std::vector<uint8_t> encipher(uint64_t keyWord1, uint64_t keyWord2, const std::vector<uint8_t>& plain)
{
    std::vector<uint8_t> data = plain;
    const uint8_t pad = static_cast<uint8_t>(8 - plain.size() % 8);
    data.resize(plain.size() + pad, 0);
    data.back() = pad;
    CustomCipher cipher(keyWord1, keyWord2);
    for (size_t k = 0; k < data.size() / 8; ++k)
        cipher.getBlockFunction(static_cast<uint32_t>((4 + 2 * k) % 68))(cipher, data.data() + 8 * k);
    return data;
}

uint64_t randomWord(std::mt19937& rng) { return (static_cast<uint64_t>(rng()) << 32) | rng(); }
} // namespace

TEST(CustomCipher, SixteenRoundsWithoutWhiteningAreDes)
{
    std::mt19937 rng(61);
    for (int trial = 0; trial < 64; ++trial) {
        const uint64_t keyWord1 = trial == 0 ? TestKeyWord1 : randomWord(rng);
        uint8_t key[8];
        for (int b = 0; b < 8; ++b)
            key[b] = static_cast<uint8_t>(keyWord1 >> (8 * b));
        CryptoPP::DES::Encryption des(key, sizeof(key));
        CryptoPP::DES::Decryption desInverse(key, sizeof(key));
        CustomCipher cipher(keyWord1, randomWord(rng));
        Reference reference(keyWord1, 0);

        const std::vector<uint8_t> block = bytesOf(test::randomBytes(rng, 8));
        uint8_t expected[8];
        des.ProcessBlock(block.data(), expected);
        uint8_t engine[8];
        uint8_t model[8];
        std::memcpy(engine, block.data(), 8);
        std::memcpy(model, block.data(), 8);
        CustomCipher::processBlock_0_0_16(cipher, engine);
        reference.block(0, 0, 16, model);
        EXPECT_EQ(std::memcmp(engine, expected, 8), 0) << "trial " << trial;
        EXPECT_EQ(std::memcmp(model, expected, 8), 0) << "trial " << trial;

        desInverse.ProcessBlock(block.data(), expected);
        std::memcpy(engine, block.data(), 8);
        CustomCipher::processBlock_1_0_16(cipher, engine);
        EXPECT_EQ(std::memcmp(engine, expected, 8), 0) << "trial " << trial;
    }
}

// An outside tool: python3-cryptography's TripleDES with three equal keys is DES.
TEST(CustomCipher, SixteenRoundsAgreeWithPythonDes)
{
    std::mt19937 rng(62);
    const std::string plain = test::randomBytes(rng, 64);
    uint8_t key[8];
    for (int b = 0; b < 8; ++b)
        key[b] = static_cast<uint8_t>(TestKeyWord1 >> (8 * b));
    const std::string keyHex = test::toHex(std::string(reinterpret_cast<const char*>(key), 8));
    std::ostringstream script;
    script << "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
           << "e=Cipher(algorithms.TripleDES(bytes.fromhex('" << keyHex << "')*3), modes.ECB()).encryptor()\n"
           << "print(e.update(bytes.fromhex('" << test::toHex(plain) << "')).hex())\n";
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("des.py"), script.str()));
    int code = 0;
    std::string expected = test::runCommand(test::python() + " -W ignore " + dir.file("des.py"), &code);
    ASSERT_EQ(code, 0);
    expected = expected.substr(0, expected.find('\n'));

    CustomCipher cipher(TestKeyWord1, TestKeyWord2);
    std::string engine = plain;
    for (size_t k = 0; k < engine.size(); k += 8)
        CustomCipher::processBlock_0_0_16(cipher, reinterpret_cast<uint8_t*>(engine.data() + k));
    EXPECT_EQ(test::toHex(engine), expected);
}

TEST(CustomCipher, SlotsHoldTheirBlockFunctions)
{
    const CustomCipher cipher(TestKeyWord1, TestKeyWord2);
    EXPECT_EQ(cipher.getBlockFunction(0), &CustomCipher::processBlock_0_0_0);
    EXPECT_EQ(cipher.getBlockFunction(3), &CustomCipher::processBlock_1_1_0);
    EXPECT_EQ(cipher.getBlockFunction(5), &CustomCipher::processBlock_1_0_1);
    EXPECT_EQ(cipher.getBlockFunction(38), &CustomCipher::processBlock_0_1_9);
    EXPECT_EQ(cipher.getBlockFunction(67), &CustomCipher::processBlock_1_1_16);
    EXPECT_EQ(cipher.getBlockFunction(68), nullptr);
}

// Every slot against the bit-level model, twice in a row on one object so that the
// keystream's persistent exchanges are covered too.
TEST(CustomCipher, EveryBlockFunctionMatchesTheModel)
{
    std::mt19937 rng(63);
    for (uint32_t slot = 0; slot < CustomCipher::NumBlockFunctions; ++slot) {
        const uint64_t keyWord1 = randomWord(rng);
        const uint64_t keyWord2 = randomWord(rng);
        CustomCipher cipher(keyWord1, keyWord2);
        Reference reference(keyWord1, keyWord2);
        for (int repeat = 0; repeat < 2; ++repeat) {
            const std::vector<uint8_t> block = bytesOf(test::randomBytes(rng, 8));
            std::vector<uint8_t> engine = block;
            std::vector<uint8_t> model = block;
            cipher.getBlockFunction(slot)(cipher, engine.data());
            reference.slot(static_cast<int>(slot), model.data());
            EXPECT_EQ(engine, model) << "slot " << slot << " repeat " << repeat;
        }
    }
}

// Whole buffers against the model: the walk over slots 5, 7, ..., 67, 1, 3, 5, the ignored
// tail and the pad count. Unwritten output keeps its filler.
TEST(CustomCipher, BuffersMatchTheModel)
{
    std::mt19937 rng(64);
    const uint32_t lengths[] = {8, 16, 20, 23, 264, 272, 280, 288, 1000, 68 * 8 * 2 + 5};
    for (const uint32_t length : lengths) {
        const uint64_t keyWord1 = randomWord(rng);
        const uint64_t keyWord2 = randomWord(rng);
        CustomCipher cipher(keyWord1, keyWord2);
        Reference reference(keyWord1, keyWord2);
        for (int trial = 0; trial < 8; ++trial) {
            const std::vector<uint8_t> input = bytesOf(test::randomBytes(rng, length));
            std::vector<uint8_t> engine(length, 0xEE);
            std::vector<uint8_t> model(length, 0xEE);
            const uint32_t answer = cipher.decrypt(input.data(), length, engine.data());
            EXPECT_EQ(answer, reference.decrypt(input.data(), length, model.data())) << length;
            EXPECT_EQ(engine, model) << length;
            EXPECT_LE(answer, length / 8 * 8);
        }
    }
}

TEST(CustomCipher, SingleBlockBufferUsesOneRoundWithoutWhitening)
{
    CustomCipher cipher(TestKeyWord1, TestKeyWord2);
    const uint8_t plain[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0};
    uint8_t block[8];
    std::memcpy(block, plain, 8);
    CustomCipher::processBlock_0_0_1(cipher, block);
    uint8_t out[8] = {};
    EXPECT_EQ(cipher.decrypt(block, 8, out), 8u);
    EXPECT_EQ(std::memcmp(out, plain, 8), 0);
}

// The enciphering side and the walk must meet at every block, past the 34-block period
// (block 33 is slot 3, whitening only; block 34 is slot 5 again) and for every tail length.
TEST(CustomCipher, RoundTripThroughTheEncipheringSide)
{
    std::mt19937 rng(65);
    const size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 100, 263, 264, 265, 271, 272, 280, 543, 544, 545, 4096};
    for (const size_t size : sizes) {
        const std::vector<uint8_t> plain = bytesOf(test::randomBytes(rng, size));
        const std::vector<uint8_t> data = encipher(TestKeyWord1, TestKeyWord2, plain);
        CustomCipher cipher(TestKeyWord1, TestKeyWord2);
        std::vector<uint8_t> out(data.size(), 0xEE);
        ASSERT_EQ(cipher.decrypt(data.data(), static_cast<uint32_t>(data.size()), out.data()), size);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << size;
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(size), out.end(), [](uint8_t v) { return v == 0xEE; }))
            << size;

        // In place works as well: every block passes through a work area.
        std::vector<uint8_t> inPlace = data;
        EXPECT_EQ(cipher.decrypt(inPlace.data(), static_cast<uint32_t>(inPlace.size()), inPlace.data()), size);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), inPlace.begin())) << size;
    }
}

TEST(CustomCipher, WrongKeysGiveNoise)
{
    const std::vector<uint8_t> plain = bytesOf(std::string(64, 'x'));
    const std::vector<uint8_t> data = encipher(TestKeyWord1, TestKeyWord2, plain);
    for (const auto& [keyWord1, keyWord2] : {std::pair{TestKeyWord1 ^ 2, TestKeyWord2}, std::pair{TestKeyWord1, TestKeyWord2 ^ 1}}) {
        CustomCipher cipher(keyWord1, keyWord2);
        std::vector<uint8_t> out(data.size(), 0);
        cipher.decrypt(data.data(), static_cast<uint32_t>(data.size()), out.data());
        EXPECT_FALSE(std::equal(plain.begin(), plain.end(), out.begin()));
    }
    // Bit 0 of every key byte stays out of the round keys.
    CustomCipher parity(TestKeyWord1 ^ 0x0101010101010101ull, TestKeyWord2);
    uint8_t a[8], b[8];
    std::memcpy(a, data.data(), 8);
    std::memcpy(b, data.data(), 8);
    CustomCipher reference(TestKeyWord1, TestKeyWord2);
    CustomCipher::processBlock_1_0_16(parity, a);
    CustomCipher::processBlock_1_0_16(reference, b);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
}

// The pad count is the last byte of the last block: 0 keeps it whole, 1 to 8 drop that
// many bytes, and a larger count is invalid, so nothing of the block is written and the
// answer counts only the blocks before it.
TEST(CustomCipher, PadCountOfTheLastBlock)
{
    struct Case
    {
        uint8_t pad;
        uint32_t written;
    };
    const Case cases[] = {{0, 8}, {1, 7}, {3, 5}, {8, 0}, {9, 0}, {200, 0}, {255, 0}};
    for (const uint32_t blocks : {1u, 3u}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> plain(8 * blocks, 0x41);
            plain.back() = c.pad;
            // Encipher the whole blocks as they are, without adding a pad block.
            CustomCipher encipherer(TestKeyWord1, TestKeyWord2);
            std::vector<uint8_t> data = plain;
            for (uint32_t k = 0; k < blocks; ++k)
                encipherer.getBlockFunction((4 + 2 * k) % 68)(encipherer, data.data() + 8 * k);

            CustomCipher cipher(TestKeyWord1, TestKeyWord2);
            std::vector<uint8_t> out(data.size(), 0xEE);
            const uint32_t answer = cipher.decrypt(data.data(), static_cast<uint32_t>(data.size()), out.data());
            const uint32_t before = 8 * (blocks - 1);
            EXPECT_EQ(answer, before + c.written) << "pad " << int(c.pad) << " blocks " << blocks;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + before + c.written, plain.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + before + c.written, out.end(), [](uint8_t v) { return v == 0xEE; }))
                << "pad " << int(c.pad);
        }
    }
}

TEST(CustomCipher, TwentyByteBufferLeavesItsTailAlone)
{
    std::mt19937 rng(66);
    const std::vector<uint8_t> input = bytesOf(test::randomBytes(rng, 20));
    CustomCipher cipher(TestKeyWord1, TestKeyWord2);
    std::vector<uint8_t> first(20, 0xEE);
    const uint32_t answer = cipher.decrypt(input.data(), 20, first.data());
    EXPECT_LE(answer, 16u);
    EXPECT_TRUE(std::all_of(first.begin() + 16, first.end(), [](uint8_t v) { return v == 0xEE; }));

    // The tail bytes are not read either.
    std::vector<uint8_t> changedTail = input;
    changedTail[19] ^= 0xFF;
    std::vector<uint8_t> second(20, 0xEE);
    EXPECT_EQ(cipher.decrypt(changedTail.data(), 20, second.data()), answer);
    EXPECT_EQ(first, second);
}

TEST(CustomCipher, DecipheringTwiceGivesTheSameOutput)
{
    std::mt19937 rng(67);
    const std::vector<uint8_t> input = bytesOf(test::randomBytes(rng, 800));
    CustomCipher cipher(TestKeyWord1, TestKeyWord2);
    std::vector<uint8_t> first(800, 0);
    std::vector<uint8_t> second(800, 0);
    const uint32_t answer = cipher.decrypt(input.data(), 800, first.data());
    EXPECT_EQ(cipher.decrypt(input.data(), 800, second.data()), answer);
    EXPECT_EQ(first, second);
}

TEST(CustomCipher, BuffersWithoutAWholeBlockAreRefused)
{
    test::LogCapture log;
    CustomCipher cipher(TestKeyWord1, TestKeyWord2);
    uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    for (uint32_t length = 0; length < 8; ++length)
        EXPECT_EQ(cipher.decrypt(in, length, out), 0u);
    EXPECT_EQ(cipher.decrypt(nullptr, 8, out), 0u);
    EXPECT_EQ(cipher.decrypt(in, 8, nullptr), 0u);
    EXPECT_TRUE(std::all_of(out, out + 8, [](uint8_t v) { return v == 0xEE; }));
    EXPECT_EQ(log.errors.size(), 10u);
    for (const std::string& line : log.errors)
        EXPECT_EQ(line.rfind("Error: ", 0), 0u);
}
