// DDS files arrive from data archives and from the network (downloaded images are decoded
// from memory, DDS first), so every header value is hostile.
#include "base/2d/ImageUtil.h"
#include "base/2d/ImageUtilDDS.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last byte picks the request: levels to skip, flip, and the high-resolution name.
    const uint8_t options = size > 0 ? data[size - 1] : 0;
    ImageData record;
    record.flipRequest = options & 1;
    const char* path = (options & 2) != 0 ? "rockH.dds" : "rock.dds";
    if (ImageUtil::loadDDS(path, data, size, record, options >> 4)) {
        // The record must describe exactly what was allocated.
        uint64_t expected = 0;
        for (uint32_t level = 0; level <= record.lastMipLevel; ++level) {
            const uint32_t w = record.width >> level ? record.width >> level : 1;
            const uint32_t h = record.height >> level ? record.height >> level : 1;
            const uint32_t d = record.depth >> level ? record.depth >> level : 1;
            expected += ImageUtil::getTypeMemorySize64(w, h, d, record.imageFormat, record.componentType);
        }
        expected *= uint64_t(record.kind == ImageKind::Cube ? 6 : 1) * record.numLayers;
        if (expected != record.dataSize)
            __builtin_trap();
        if (record.dataSize > 0)
            memset(record.data, 0, record.dataSize);

        DDSHeader header;
        DDSHeaderDX10 dx10;
        bool needsDX10 = false;
        ImageUtil::fillDDSHeader(record, header, dx10, needsDX10);
        delete[] record.data;
    } else if (record.data != nullptr) {
        __builtin_trap(); // a failed load keeps nothing
    }
    return 0;
}
