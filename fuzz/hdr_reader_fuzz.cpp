// Radiance pictures come with mods and downloads. The input is the file.
#include "base/2d/ImageUtilHDR.h"
#include "fuzz/FuzzImageCheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageData record;
    record.flipRequest = size % 2;
    const bool loaded = ImageUtil::loadHDR("fuzz.hdr", data, size, record);
    // A good load holds every pixel it announces.
    if (loaded && uint64_t(record.width) * record.height * 12 != record.dataSize)
        abort();
    checkLoadedImage(loaded, record);
    return 0;
}
