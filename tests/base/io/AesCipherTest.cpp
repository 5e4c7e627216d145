#include "base/io/AesCipher.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Test key text: 32 printable characters, as the archives are given.
const char TestKeyString[] = "TestKeyString-0123456789abcdef!?";

const uint8_t* keyBytes() { return reinterpret_cast<const uint8_t*>(TestKeyString); }

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Raw CBC encipherment from a zero vector without any padding of its own, so that tests can
// choose the deciphered last block freely.
std::vector<uint8_t> encipherRaw(const std::vector<uint8_t>& plain)
{
    const uint8_t iv[16] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cbc(keyBytes(), 16, iv);
    std::vector<uint8_t> out(plain.size());
    cbc.ProcessData(out.data(), plain.data(), plain.size());
    return out;
}

struct Decrypted
{
    int32_t answer;
    std::vector<uint8_t> bytes;  // the output buffer, prefilled with 0xEE
};

Decrypted decipher(AesCipher& cipher, const std::vector<uint8_t>& data)
{
    Decrypted result{0, std::vector<uint8_t>(data.size(), 0xEE)};
    result.answer = cipher.decryptCBC(data.data(), static_cast<int32_t>(data.size()), result.bytes.data());
    return result;
}

bool untouchedFrom(const std::vector<uint8_t>& bytes, size_t from)
{
    return std::all_of(bytes.begin() + static_cast<long>(from), bytes.end(), [](uint8_t v) { return v == 0xEE; });
}
} // namespace

// openssl enciphers with PKCS#7 padding from a zero vector; a key size other than 128 or
// 192 deciphers as AES-256.
TEST(AesCipher, AgreesWithOpensslOnRandomData)
{
    if (!test::haveTool("openssl"))
        GTEST_SKIP() << "openssl missing";
    std::mt19937 rng(105);
    test::TempDir dir;
    const struct
    {
        int32_t keySize;
        const char* mode;
        int keyBytes;
    } sizes[] = {{128, "aes-128-cbc", 16}, {192, "aes-192-cbc", 24}, {256, "aes-256-cbc", 32}, {100, "aes-256-cbc", 32}};
    const size_t lengths[] = {0, 1, 15, 16, 17, 45, 100, 4096};
    for (const auto& size : sizes) {
        AesCipher cipher(size.keySize, keyBytes());
        const std::string keyHex = test::toHex(std::string(TestKeyString, static_cast<size_t>(size.keyBytes)));
        for (const size_t length : lengths) {
            const std::string plain = test::randomBytes(rng, length);
            ASSERT_TRUE(test::writeFile(dir.file("plain"), plain));
            int code = 0;
            test::runCommand("openssl enc -" + std::string(size.mode) + " -nosalt -K " + keyHex + " -iv 0 -in " +
                                 dir.file("plain") + " -out " + dir.file("cipher") + " 2>/dev/null",
                             &code);
            ASSERT_EQ(code, 0);
            const Decrypted d = decipher(cipher, bytesOf(test::readFile(dir.file("cipher"))));
            EXPECT_EQ(d.answer, static_cast<int32_t>(length)) << size.keySize << " " << length;
            EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.begin() + static_cast<long>(length)), plain);
            EXPECT_TRUE(untouchedFrom(d.bytes, length));
        }
    }
}

TEST(AesCipher, PaddingOfTheLastBlock)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> plain;  // enciphered as is
        int32_t answer;
        size_t written;
    };
    std::vector<uint8_t> fullPad(16, 16);
    std::vector<uint8_t> zeroPad(32, 0x41);
    zeroPad[31] = 0;
    std::vector<uint8_t> pad3(48, 0x42);
    pad3[45] = pad3[46] = pad3[47] = 3;
    std::vector<uint8_t> pad3Broken = pad3;
    pad3Broken[45] = 4;
    std::vector<uint8_t> pad17(32, 17);
    std::vector<uint8_t> pad1(16, 0x43);
    pad1[15] = 1;
    const Case cases[] = {
        {"whole pad block", fullPad, 0, 0},
        {"pad 0", zeroPad, -1, 16},
        {"pad 3", pad3, 45, 45},
        {"pad 3 with a wrong pad byte", pad3Broken, -1, 32},
        {"pad 17", pad17, -1, 16},
        {"pad 1", pad1, 15, 15},
    };
    AesCipher cipher(128, keyBytes());
    for (const Case& c : cases) {
        const Decrypted d = decipher(cipher, encipherRaw(c.plain));
        EXPECT_EQ(d.answer, c.answer) << c.name;
        EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.begin() + static_cast<long>(c.written), c.plain.begin())) << c.name;
        EXPECT_TRUE(untouchedFrom(d.bytes, c.written)) << c.name;
    }
}

TEST(AesCipher, LengthsAndArguments)
{
    test::LogCapture log;
    AesCipher cipher(128, keyBytes());
    std::vector<uint8_t> in(32, 1);
    std::vector<uint8_t> out(32, 0xEE);
    EXPECT_EQ(cipher.decryptCBC(in.data(), 20, out.data()), -1);
    EXPECT_EQ(cipher.decryptCBC(in.data(), 0, out.data()), 0);
    EXPECT_EQ(cipher.decryptCBC(nullptr, 32, out.data()), 0);
    EXPECT_EQ(cipher.decryptCBC(in.data(), -16, out.data()), 0);
    EXPECT_EQ(cipher.decryptCBC(in.data(), 32, nullptr), -1);
    EXPECT_TRUE(untouchedFrom(out, 0));
    EXPECT_EQ(log.errors.size(), 2u);

    // A cipher without a key is never ready.
    log.clear();
    AesCipher unkeyed(128, nullptr);
    EXPECT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(unkeyed.decryptCBC(in.data(), 32, out.data()), -1);
    EXPECT_TRUE(untouchedFrom(out, 0));
}

// Every call chains from a zero vector again; in-place deciphering works too.
TEST(AesCipher, EachCallIsItsOwnChain)
{
    std::mt19937 rng(106);
    std::vector<uint8_t> plain = bytesOf(test::randomBytes(rng, 90));
    plain.resize(96, 6);
    const std::vector<uint8_t> data = encipherRaw(plain);
    AesCipher cipher(128, keyBytes());
    const Decrypted first = decipher(cipher, data);
    const Decrypted second = decipher(cipher, data);
    EXPECT_EQ(first.answer, 90);
    EXPECT_EQ(second.answer, 90);
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 90, first.bytes.begin()));

    std::vector<uint8_t> inPlace = data;
    EXPECT_EQ(cipher.decryptCBC(inPlace.data(), 96, inPlace.data()), 90);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 90, inPlace.begin()));
}
