// The archive ciphers and the digest take whatever bytes an archive file holds.
#include "base/io/AesCipher.h"
#include "base/io/CustomCipher.h"
#include "base/io/MD5Util.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Runs each input through both decryptors and the digest, aborting if a decryptor reports an
// impossible length. The ciphers are built once and serve every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CustomCipher custom(0x0123456789abcdefull, 0xfedcba9876543210ull);
    static const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static AesCipher aes(128, key);

    const uint32_t length = static_cast<uint32_t>(size);
    // The extra byte keeps the buffer non-empty when the input is.
    std::vector<uint8_t> out(size + 1);
    const uint32_t plain = custom.decrypt(data, length, out.data());
    // Only whole 8-byte blocks count: 20 input bytes allow at most 16.
    if (plain > length / 8 * 8)
        abort();
    const int32_t aesPlain = aes.decryptCBC(data, static_cast<int32_t>(length), out.data());
    if (aesPlain < -1 || aesPlain > static_cast<int32_t>(length))
        abort();

    uint8_t digest[MD5Util::DigestSize];
    MD5Util::computeDigest(data, length, digest);
    return 0;
}
