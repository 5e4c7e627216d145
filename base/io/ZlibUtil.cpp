#include "base/io/ZlibUtil.h"

#include <zlib.h>

#include <new>

namespace
{
// zlib counts in uLong; lengths above 32 bits cannot be handed back.
uint64_t bound(uint32_t length) { return compressBound(uLong(length)); }
} // namespace

int32_t ZlibUtil::getCompressBound(const void*, int32_t sourceLength)
{
    if (sourceLength < 0 || bound(uint32_t(sourceLength)) > INT32_MAX)
        return 0;
    return int32_t(bound(uint32_t(sourceLength)));
}

bool ZlibUtil::compress(const void* source, uint32_t sourceLength, uint8_t*& dest, uint32_t& destLength)
{
    uint8_t* created = nullptr;
    uLongf capacity = destLength;
    if (dest == nullptr) {
        if (bound(sourceLength) > UINT32_MAX) {
            destLength = 0;
            return false;
        }
        capacity = uLongf(bound(sourceLength));
        created = new (std::nothrow) uint8_t[capacity];
    }
    uint8_t* buffer = created != nullptr ? created : dest;
    static const Bytef nothing = 0;
    const Bytef* input = source != nullptr ? static_cast<const Bytef*>(source) : &nothing;
    if (buffer == nullptr || (source == nullptr && sourceLength != 0) ||
        compress2(buffer, &capacity, input, uLong(sourceLength), 9) != Z_OK) {
        delete[] created;
        destLength = 0;
        return false;
    }
    dest = buffer;
    destLength = uint32_t(capacity);
    return true;
}

bool ZlibUtil::uncompress(const void* source, uint32_t sourceLength, void* dest, uint32_t destCapacity,
                          uint32_t& producedLength)
{
    producedLength = 0;
    if (source == nullptr || (dest == nullptr && destCapacity != 0))
        return false;
    // zlib wants somewhere to write even when nothing is expected.
    Bytef nowhere = 0;
    uLongf produced = destCapacity;
    const int result = ::uncompress(dest != nullptr ? static_cast<Bytef*>(dest) : &nowhere, &produced,
                                    static_cast<const Bytef*>(source), uLong(sourceLength));
    if (result != Z_OK)
        return false;
    producedLength = uint32_t(produced);
    return true;
}

bool ZlibUtil::uncompress(const void* source, uint32_t sourceLength, void* dest, uint32_t destCapacity)
{
    uint32_t produced = 0;
    return uncompress(source, sourceLength, dest, destCapacity, produced);
}
