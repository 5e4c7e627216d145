// PNG files come with mods, downloads and screenshots. The input is the file.
#include "base/2d/ImageUtilPNG.h"
#include "fuzz/FuzzImageCheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageData record;
    record.flipRequest = size % 2;
    const bool loaded = ImageUtil::loadPNG("fuzz.png", data, size, record);
    const uint64_t sample = record.componentType == ImageComponentType::UNSIGNED_SHORT ? 2 : 1;
    // A good load holds every pixel it announces.
    if (loaded && uint64_t(record.width) * record.height * record.numChannels * sample != record.dataSize)
        abort();
    checkLoadedImage(loaded, record);
    return 0;
}
