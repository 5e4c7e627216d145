#include "base/misc/HashUtil.h"

#include <mutex>

namespace
{
// Slice 0 is the shared table; slice k folds a byte that lies k bytes further back, so
// that eight bytes take eight independent lookups.
uint64_t crc64Slices[8][HashUtil::Crc64TableSize];
uint64_t* const crc64Table = crc64Slices[0];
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
}

inline uint64_t loadLittleEndian64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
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
    const uint64_t(*t)[HashUtil::Crc64TableSize] = crc64Slices;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t v = crc ^ loadLittleEndian64(bytes + i);
        crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
              t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    }
    for (; i < length; ++i)
        crc = crc64Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
} // namespace HashUtil
