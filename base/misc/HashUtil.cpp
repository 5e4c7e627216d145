#include "base/misc/HashUtil.h"

#include <mutex>

namespace
{
uint64_t crc64Table[HashUtil::Crc64TableSize];
std::once_flag crc64TableBuilt;

void buildCrc64Table()
{
    for (uint32_t i = 0; i < HashUtil::Crc64TableSize; ++i) {
        uint64_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ HashUtil::Crc64Constant : crc >> 1;
        crc64Table[i] = crc;
    }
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
    for (size_t i = 0; i < length; ++i)
        crc = crc64Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
} // namespace HashUtil
