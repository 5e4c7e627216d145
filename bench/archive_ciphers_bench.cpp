// The archive ciphers and the digest in MB/s beside the raw library calls they stand for:
// Crypto++ DES (the block cipher's full-round cost), AES-128-CBC, Salsa20 and MD5.
#include "base/io/AesCipher.h"
#include "base/io/CustomCipher.h"
#include "base/io/MD5Util.h"
#include "base/io/Salsa20Cipher.h"

#include <benchmark/benchmark.h>

// Has to stand before md5.h is included: it makes the Weak namespace available, through which MD5
// is reached below.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/salsa.h>

#include <random>
#include <vector>

namespace
{
// 1 MiB divides evenly into 8-byte and 16-byte blocks and into the 64 KB calls further down, so no
// loop has a remainder to handle.
constexpr size_t BufferSize = 1 << 20;

// Filled once, on the first call, from a fixed seed, so all benchmarks read the same bytes in
// every run.
const std::vector<uint8_t>& input()
{
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937 rng(9);
        std::vector<uint8_t> v(BufferSize);
        for (uint8_t& b : v)
            b = static_cast<uint8_t>(rng());
        return v;
    }();
    return bytes;
}

// Each user takes a prefix: DES 8 bytes, AES 16, and the Crypto++ Salsa20 all 32, of which the
// unlisted last 16 are zero.
const uint8_t Key[32] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1, 9, 10, 11, 12, 13, 14, 15, 16};

// Counts one BufferSize per iteration, so each timed loop must process exactly that much for the
// rates to compare.
void setBytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(BufferSize)); }

void BM_CustomCipherDecrypt(benchmark::State& state)
{
    CustomCipher cipher(0xf1dfbc9b79573413ull, 0x0f1e2d3c4b5a6978ull);
    std::vector<uint8_t> out(BufferSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cipher.decrypt(input().data(), BufferSize, out.data()));
        // Makes the compiler treat the writes to out as seen, so that it cannot drop them.
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

// Full rounds on every block: the like-for-like figure beside DES.
void BM_CustomCipherSixteenRounds(benchmark::State& state)
{
    CustomCipher cipher(0xf1dfbc9b79573413ull, 0x0f1e2d3c4b5a6978ull);
    // The block call gets one pointer into a private copy, because input() is shared and const.
    std::vector<uint8_t> out(input());
    for (auto _ : state) {
        // One call per 8-byte block, 131072 calls in a pass.
        for (size_t k = 0; k < BufferSize; k += 8)
            CustomCipher::processBlock_1_0_16(cipher, out.data() + k);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_CryptoppDesEcbDecrypt(benchmark::State& state)
{
    // ECB does not chain blocks, so unlike CBC below it needs no iv and no reset between passes.
    CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption des(Key, 8);
    std::vector<uint8_t> out(BufferSize);
    for (auto _ : state) {
        des.ProcessData(out.data(), input().data(), BufferSize);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_AesCipherDecryptCBC(benchmark::State& state)
{
    // Built outside the loop, so setting up the key is not timed.
    AesCipher cipher(128, Key);
    std::vector<uint8_t> out(BufferSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cipher.decryptCBC(input().data(), BufferSize, out.data()));
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_CryptoppAesCbcDecrypt(benchmark::State& state)
{
    const uint8_t iv[16] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption aes(Key, 16, iv);
    std::vector<uint8_t> out(BufferSize);
    for (auto _ : state) {
        // A CBC object carries its last ciphertext block into the next call. Resetting the iv
        // starts each pass from the same state.
        aes.Resynchronize(iv, 16);
        aes.ProcessData(out.data(), input().data(), BufferSize);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

// The keystream of protected files in 64 KB calls, as a buffered reader hands them over.
void BM_Salsa20CipherDecrypt(benchmark::State& state)
{
    // A whole 16-word state is given rather than a key and nonce. Words 8 and 9, where Salsa20
    // keeps its block counter, start at 0.
    uint32_t words[16] = {0x61707865, 1, 2, 3, 4, 0x3320646e, 5, 6, 0, 0, 0x79622d32, 7, 8, 9, 10, 0x6b206574};
    Salsa20Cipher cipher(words);
    std::vector<uint8_t> out(BufferSize);
    for (auto _ : state) {
        // Sixteen calls a pass; 65536 is a multiple of Salsa20's 64-byte block, so no call ends
        // inside one.
        for (size_t at = 0; at < BufferSize; at += 65536)
            cipher.decrypt(input().data() + at, 65536, out.data() + at);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_CryptoppSalsa20(benchmark::State& state)
{
    const uint8_t iv[8] = {};
    // Encryption serves for decryption here, since Salsa20 XORs the same keystream in both
    // directions.
    CryptoPP::Salsa20::Encryption salsa(Key, 32, iv);
    std::vector<uint8_t> out(BufferSize);
    for (auto _ : state) {
        salsa.ProcessData(out.data(), input().data(), BufferSize);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_MD5UtilComputeDigest(benchmark::State& state)
{
    uint8_t digest[MD5Util::DigestSize];
    for (auto _ : state) {
        MD5Util::computeDigest(input().data(), BufferSize, digest);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state);
}

void BM_CryptoppMD5(benchmark::State& state)
{
    uint8_t digest[16];
    for (auto _ : state) {
        // A new object for each pass, so the time covers setup and final padding as well as the
        // data.
        CryptoPP::Weak::MD5().CalculateDigest(digest, input().data(), BufferSize);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state);
}
} // namespace

// Registered so that each engine function is reported just before the library call it is compared
// with.
BENCHMARK(BM_CustomCipherDecrypt);
BENCHMARK(BM_CustomCipherSixteenRounds);
BENCHMARK(BM_CryptoppDesEcbDecrypt);
BENCHMARK(BM_AesCipherDecryptCBC);
BENCHMARK(BM_CryptoppAesCbcDecrypt);
BENCHMARK(BM_Salsa20CipherDecrypt);
BENCHMARK(BM_CryptoppSalsa20);
BENCHMARK(BM_MD5UtilComputeDigest);
BENCHMARK(BM_CryptoppMD5);
