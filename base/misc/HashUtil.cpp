#include "base/misc/HashUtil.h"

#include <cstring>
#include <mutex>

namespace
{
// Independent chains over interleaved words: lane j folds words j, j + Lanes, ... so the
// lanes' lookups overlap instead of each word waiting for the last.
constexpr size_t Lanes = 5;
constexpr size_t WordBytes = 8;
constexpr size_t BlockBytes = Lanes * WordBytes;

// Slice 0 is the shared table; slice k folds a byte that lies k bytes further back, so
// that eight bytes take eight independent lookups.
uint64_t crc64Slices[8][HashUtil::Crc64TableSize];
uint64_t* const crc64Table = crc64Slices[0];
// braid[k][b]: byte b at position k of a lane's register, advanced over one block of zeros.
uint64_t crc64Braid[WordBytes][HashUtil::Crc64TableSize];
std::once_flag crc64TableBuilt;

void buildCrc64Table()
{
    for (uint32_t i = 0; i < HashUtil::Crc64TableSize; ++i) {
        uint64_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ HashUtil::Crc64Constant : crc >> 1;
        crc64Table[i] = crc;
    }
    for (uint32_t k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < HashUtil::Crc64TableSize; ++i) {
            const uint64_t previous = crc64Slices[k - 1][i];
            crc64Slices[k][i] = crc64Table[previous & 0xFF] ^ (previous >> 8);
        }
    for (uint32_t k = 0; k < WordBytes; ++k)
        for (uint32_t i = 0; i < HashUtil::Crc64TableSize; ++i) {
            uint64_t crc = uint64_t(i) << (8 * k);
            for (size_t n = 0; n < BlockBytes; ++n)
                crc = crc64Table[crc & 0xFF] ^ (crc >> 8);
            crc64Braid[k][i] = crc;
        }
}

inline uint64_t loadLittleEndian64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Eight bytes already folded into the register.
inline uint64_t foldWord(uint64_t v)
{
    const uint64_t(*t)[HashUtil::Crc64TableSize] = crc64Slices;
    return t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
           t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
}

inline uint64_t braidWord(uint64_t v)
{
    const uint64_t(*b)[HashUtil::Crc64TableSize] = crc64Braid;
    return b[0][v & 0xFF] ^ b[1][(v >> 8) & 0xFF] ^ b[2][(v >> 16) & 0xFF] ^ b[3][(v >> 24) & 0xFF] ^
           b[4][(v >> 32) & 0xFF] ^ b[5][(v >> 40) & 0xFF] ^ b[6][(v >> 48) & 0xFF] ^ b[7][v >> 56];
}

// Whole blocks (at least two); returns the register after them.
uint64_t crc64Blocks(uint64_t crc, const uint8_t* p, size_t blocks)
{
    uint64_t lane[Lanes] = {crc};
    for (size_t b = 0; b + 1 < blocks; ++b, p += BlockBytes)
        for (size_t j = 0; j < Lanes; ++j)
            lane[j] = braidWord(lane[j] ^ loadLittleEndian64(p + j * WordBytes));
    // The last block joins the lanes in order, each word after the one before it.
    uint64_t joined = 0;
    for (size_t j = 0; j < Lanes; ++j)
        joined = foldWord(joined ^ lane[j] ^ loadLittleEndian64(p + j * WordBytes));
    return joined;
}
} // namespace

namespace HashUtil
{
void initCrc64Table()
{
    // A second caller waits until the first has filled the table, never reads it half built.
    std::call_once(crc64TableBuilt, buildCrc64Table);
}

const uint64_t* getCrc64Table()
{
    return crc64Table;
}

uint64_t updateCrc64(uint64_t crc, const void* data, size_t length)
{
    initCrc64Table();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr)
        return crc;
    size_t i = 0;
    if (length >= 2 * BlockBytes) {
        const size_t blocks = length / BlockBytes;
        crc = crc64Blocks(crc, bytes, blocks);
        i = blocks * BlockBytes;
    }
    for (; i + 8 <= length; i += 8)
        crc = foldWord(crc ^ loadLittleEndian64(bytes + i));
    for (; i < length; ++i)
        crc = crc64Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
} // namespace HashUtil
