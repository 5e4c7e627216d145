/*
 * Checks Salsa20Cipher against known keystreams, then UGCProtection, a stream filter that XORs the
 * data of an inner file with the keystream of a key chosen by index. The rule behind most tests is
 * that a cipher call starts on a fresh 64-byte block, even if the call before it left part of its
 * block unused. Decoded bytes therefore depend on how the calls were cut, and data has to be read
 * back in the call sizes it was written with, unless those are multiples of 64. The tests predict
 * the filter's output with a bare cipher on the same key.
 */
#include "base/io/UGCProtection.h"

#include "base/io/ArchiveCipherSettings.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFile.h"
#include "base/io/Salsa20Cipher.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TestSupport.h"

#include <cryptopp/salsa.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// A state in the published layout from a 32- or 16-byte key and an 8-byte nonce.
std::vector<uint32_t> stateOf(const std::string& key, const std::string& nonce)
{
    const char* constants = key.size() == 32 ? "expand 32-byte k" : "expand 16-byte k";
    // A 16-byte key fills both key halves of the state.
    const std::string fullKey = key.size() == 32 ? key : key + key;
    auto word = [](const char* p) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    std::vector<uint32_t> state(16, 0);
    // The constants land on the diagonal words 0, 5, 10 and 15, the key on words 1 to 4 and 11 to
    // 14. That leaves 6 and 7 for the nonce and 8 and 9 for the block counter.
    for (int i = 0; i < 4; ++i) {
        state[static_cast<size_t>(i * 5)] = word(constants + 4 * i);
        state[static_cast<size_t>(1 + i)] = word(fullKey.data() + 4 * i);
        state[static_cast<size_t>(11 + i)] = word(fullKey.data() + 16 + 4 * i);
    }
    state[6] = word(nonce.data());
    state[7] = word(nonce.data() + 4);
    // Nonzero on purpose of the check: if the constructor kept these two words, the zero-counter
    // vectors below would not match.
    state[8] = 0x12345678;  // the constructor resets the counter
    state[9] = 0x9abcdef0;
    return state;
}

// One call here is one encrypt call, so it moves the cipher on to the next unused block. Zeros as
// input return the bare keystream, and enciphered bytes return the plain ones, since the operation
// is an XOR.
std::string runCipher(Salsa20Cipher& cipher, const std::string& input)
{
    std::string out(input.size(), '\0');
    cipher.encrypt(reinterpret_cast<const uint8_t*>(input.data()), static_cast<uint32_t>(input.size()),
                   reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// A read-write stream over a string, for filters on top of it.
// A stream over a string whose position may be set anywhere.
struct StringFile : test::MemoryFile
{
    explicit StringFile(std::string bytes = {}, bool* destroyedFlag = nullptr) : MemoryFile(std::move(bytes))
    {
        destroyed = destroyedFlag;
        seeking = Seeking::Free;
        modificationTime = 1234;
    }
};

// The filters and keystreamOf must use the same index, or the predicted keystreams would not
// apply.
constexpr uint32_t KeyIndex = 1;

Salsa20Cipher keystreamOf(uint32_t keyIndex) { return Salsa20Cipher(ArchiveCipherSettings::ProtectionKeys[keyIndex]); }

// Reads through a new filter in the given call sizes (cycling) until the stream ends.
std::string readInCalls(const std::string& stored, const std::vector<uint32_t>& sizes)
{
    StringFile inner(stored);
    UGCProtection filter(KeyIndex, &inner, false);
    std::string out;
    // A zero-sized read returns nothing without ending the loop, while a sized read that yields
    // nothing does end it. The list therefore needs at least one nonzero size.
    for (size_t i = 0; out.size() < stored.size(); ++i) {
        std::string piece(sizes[i % sizes.size()], '\0');
        const int32_t n = filter.read(piece.data(), static_cast<uint32_t>(piece.size()));
        if (n <= 0 && !piece.empty())
            break;
        // The last read may return fewer bytes than asked for, so just the n bytes delivered are
        // kept.
        out.append(piece, 0, static_cast<size_t>(std::max(n, 0)));
    }
    return out;
}
} // namespace

// Test key set against the ECRYPT set 1 vector 0 (256- and 128-bit key 0x80 0 ..., zero IV).
TEST(Salsa20Cipher, PublishedVectors)
{
    const std::string zeros(64, '\0');
    std::string key(32, '\0');
    key[0] = static_cast<char>(0x80);
    const std::string nonce(8, '\0');
    Salsa20Cipher wide(stateOf(key, nonce).data());
    EXPECT_EQ(test::toHex(runCipher(wide, zeros)),
              "e3be8fdd8beca2e3ea8ef9475b29a6e7003951e1097a5c38d23b7a5fad9f6844"
              "b22c97559e2723c7cbbd3fe4fc8d9a0744652a83e72a9c461876af4d7ef1a117");
    Salsa20Cipher narrow(stateOf(key.substr(0, 16), nonce).data());
    EXPECT_EQ(test::toHex(runCipher(narrow, zeros)),
              "4dfa5e481da23ea09a31022050859936da52fcee218005164f267cb65f5cfd7f"
              "2b4f97e0ff16924a52df269515110a07f9e460bc65ef95da58f740b7d1dbb0aa");
    EXPECT_EQ(Salsa20Cipher::getStateSize(), 64u);
}

// Crypto++'s stream cipher is the reference: call k of a sequence starts at the block after
// the previous call's last one, whatever that call's size.
TEST(Salsa20Cipher, CallsUseWholeBlocks)
{
    std::mt19937 rng(119);
    const std::string key = test::randomBytes(rng, 32);
    const std::string nonce = test::randomBytes(rng, 8);
    // In the third sequence the calls start at blocks 0, 1, 2, 4, 4 and 8: 65 bytes use two
    // blocks, 0 bytes use none and 200 bytes use four.
    const std::vector<std::vector<uint32_t>> sequences = {{4, 4}, {64, 64, 128}, {1, 63, 65, 0, 200, 7}, {4096}};
    for (const auto& sequence : sequences) {
        Salsa20Cipher cipher(stateOf(key, nonce).data());
        CryptoPP::Salsa20::Encryption reference;
        reference.SetKeyWithIV(reinterpret_cast<const uint8_t*>(key.data()), 32, reinterpret_cast<const uint8_t*>(nonce.data()), 8);
        uint64_t block = 0;
        for (const uint32_t size : sequence) {
            const std::string input = test::randomBytes(rng, size);
            std::string expected(size, '\0');
            // The reference would carry on in the middle of a block, so it is moved to the block
            // start before each call.
            reference.Seek(64 * block);
            reference.ProcessData(reinterpret_cast<uint8_t*>(expected.data()), reinterpret_cast<const uint8_t*>(input.data()), size);
            EXPECT_EQ(runCipher(cipher, input), expected) << "size " << size;
            block += (size + 63) / 64;
        }
    }
}

TEST(UGCProtection, TwoSmallReadsDifferFromOneRead)
{
    const std::string plain = "8 bytes!";
    Salsa20Cipher encipher = keystreamOf(KeyIndex);
    const std::string stored = runCipher(encipher, plain);

    EXPECT_EQ(readInCalls(stored, {8}), plain);
    const std::string twoReads = readInCalls(stored, {4, 4});
    EXPECT_EQ(twoReads.substr(0, 4), plain.substr(0, 4));
    // These bytes were enciphered with keystream bytes 4 to 7, but the second read applies bytes
    // 64 to 67.
    EXPECT_NE(twoReads.substr(4), plain.substr(4));
    // The second read starts at keystream block 1.
    Salsa20Cipher blocks = keystreamOf(KeyIndex);
    const std::string keystream = runCipher(blocks, std::string(128, '\0'));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<uint8_t>(twoReads[4 + i]), static_cast<uint8_t>(stored[4 + i] ^ keystream[64 + i]));
}

// Reads that are whole multiples of 64 bytes see the same keystream however they are cut.
TEST(UGCProtection, BlockMultipleReadsMatchOneLargeRead)
{
    std::mt19937 rng(120);
    const std::string plain = test::randomBytes(rng, 4096);
    Salsa20Cipher encipher = keystreamOf(KeyIndex);
    const std::string stored = runCipher(encipher, plain);
    // The 8192 case asks for more than is stored and gets all 4096 bytes in one short read.
    for (const std::vector<uint32_t>& sizes : std::vector<std::vector<uint32_t>>{{4096}, {64}, {640, 128}, {8192}})
        EXPECT_EQ(readInCalls(stored, sizes), plain) << sizes[0];
    // A 100-byte read uses up two blocks, so the next one continues at keystream byte 128 where
    // the data needs byte 100.
    EXPECT_NE(readInCalls(stored, {100}), plain);
}

TEST(UGCProtection, WritesReadBackWithTheSameCallSizes)
{
    std::mt19937 rng(121);
    const std::vector<uint32_t> sizes = {1, 63, 64, 100, 0, 7, 300};
    std::vector<std::string> chunks;
    StringFile inner;
    {
        UGCProtection filter(KeyIndex, &inner, false);
        for (const uint32_t size : sizes) {
            chunks.push_back(test::randomBytes(rng, size));
            EXPECT_EQ(filter.write(chunks.back().data(), size), static_cast<int32_t>(size));
        }
    }
    std::string plain;
    for (const std::string& chunk : chunks)
        plain += chunk;
    ASSERT_EQ(inner.data.size(), plain.size());
    EXPECT_NE(inner.data, plain);
    EXPECT_EQ(readInCalls(inner.data, {1, 63, 64, 100, 0, 7, 300}), plain);
    // One large read agrees with the first one-byte write, then runs on in block 0 where the
    // writer had moved to block 1.
    EXPECT_NE(readInCalls(inner.data, {static_cast<uint32_t>(plain.size())}), plain);
}

// Nothing read, no keystream used: reads and writes share one counter, so a write after a
// read at the end takes the block right after the last read.
TEST(UGCProtection, EmptyAndFailedReadsKeepTheCounter)
{
    StringFile inner(std::string(4, 'x'));
    UGCProtection filter(KeyIndex, &inner, false);
    char buffer[16];
    EXPECT_EQ(filter.read(buffer, 4), 4);     // block 0
    EXPECT_EQ(filter.read(buffer, 16), 0);    // at the end
    inner.failReads = true;
    EXPECT_EQ(filter.read(buffer, 16), -1);   // the inner failure passes through
    EXPECT_EQ(filter.write("abcd", 4), 4);    // block 1

    Salsa20Cipher blocks = keystreamOf(KeyIndex);
    // Had one of the two fruitless reads advanced the counter, the write would have used a block
    // after the one at byte 64.
    const std::string keystream = runCipher(blocks, std::string(192, '\0'));
    const std::string plain = "abcd";
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<uint8_t>(inner.data[4 + i]), static_cast<uint8_t>(plain[i] ^ keystream[64 + i]));
}

TEST(UGCProtection, CannotSeekAndReadsGoOn)
{
    const std::string plain(128, 'p');
    Salsa20Cipher encipher = keystreamOf(KeyIndex);
    std::string stored = runCipher(encipher, plain.substr(0, 64));
    stored += runCipher(encipher, plain.substr(64));
    StringFile inner(stored);
    UGCProtection filter(KeyIndex, &inner, false);
    char buffer[64];
    ASSERT_EQ(filter.read(buffer, 64), 64);
    // The inner stream can seek freely, so the refusal is the filter's own. It must leave position
    // and counter alone for the next read to decode.
    EXPECT_FALSE(filter.seek(0));
    EXPECT_EQ(filter.tell(), 64);
    ASSERT_EQ(filter.read(buffer, 64), 64);
    EXPECT_EQ(std::string(buffer, 64), plain.substr(64));
}

TEST(UGCProtection, QueriesAreTheInnerStreams)
{
    StringFile inner(std::string(10, 'z'));
    inner.encrypted = true;
    UGCProtection filter(KeyIndex, &inner, false);
    EXPECT_TRUE(filter.isOpen());
    EXPECT_TRUE(filter.isEncrypted());
    EXPECT_TRUE(filter.isBuffered());
    EXPECT_EQ(filter.getSize(), 10);
    EXPECT_EQ(filter.getModificationTime(), 1234);
    char buffer[6];
    filter.read(buffer, 6);
    EXPECT_EQ(filter.tell(), 6);
    EXPECT_FALSE(filter.isEof());
    // Four bytes are left of the ten, so this read comes up short and reaches the end.
    filter.read(buffer, 6);
    EXPECT_TRUE(filter.isEof());

    // Over a file of the file system, which is native and unbuffered, the filter is not native.
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("a.bin"), "abc"));
    NativeFile native;
    ASSERT_TRUE(native.open(dir.file("a.bin").c_str(), FileAccessMode::Read));
    UGCProtection overNative(KeyIndex, &native, false);
    EXPECT_FALSE(overNative.isNativeFile());
    EXPECT_FALSE(overNative.isBuffered());
    // The answer is about the inner file, even though the filter itself deciphers.
    EXPECT_FALSE(overNative.isEncrypted());
    EXPECT_EQ(overNative.getSize(), 3);
}

TEST(UGCProtection, OwnsTheInnerStreamOnlyWhenAsked)
{
    bool destroyed = false;
    auto* owned = new StringFile("abc", &destroyed);
    // The filter deletes an owned stream, which must therefore come from new; the kept one below
    // lives on the stack and would be destroyed twice.
    delete new UGCProtection(KeyIndex, owned, true);
    EXPECT_TRUE(destroyed);

    destroyed = false;
    StringFile kept("abc", &destroyed);
    delete new UGCProtection(KeyIndex, &kept, false);
    EXPECT_FALSE(destroyed);
}

TEST(UGCProtection, UnknownKeyIndexOrMissingStream)
{
    test::LogCapture log;
    StringFile inner("abcdefgh");
    // The count is the first index past the key table. The constructor reports it once, and the
    // filter stays closed without touching the inner stream.
    UGCProtection filter(ArchiveCipherSettings::NumProtectionKeys, &inner, false);
    EXPECT_EQ(log.errors.size(), 1u);
    EXPECT_FALSE(filter.isOpen());
    char buffer[8];
    EXPECT_EQ(filter.read(buffer, 8), -1);
    EXPECT_EQ(filter.write("abc", 3), -1);
    EXPECT_EQ(inner.data, "abcdefgh");

    log.clear();
    UGCProtection empty(KeyIndex, nullptr, true);
    EXPECT_EQ(log.errors.size(), 1u);
    EXPECT_FALSE(empty.isOpen());
    EXPECT_EQ(empty.read(buffer, 8), -1);
    EXPECT_EQ(empty.tell(), -1);
    // A closed filter claims to be at its end, so a loop that reads until then stops.
    EXPECT_TRUE(empty.isEof());
}
