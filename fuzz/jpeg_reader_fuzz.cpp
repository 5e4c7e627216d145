// JPEG files come with mods, downloads and photos. The input is the file.
#include "base/2d/ImageUtilJPEG.h"
#include "fuzz/FuzzImageCheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageData record;
    record.flipRequest = size % 2;
    const bool loaded = ImageUtil::loadJPEG("fuzz.jpg", data, size, record);
    // A good load holds every pixel it announces.
    if (loaded && uint64_t(record.width) * record.height * record.numChannels != record.dataSize)
        abort();
    checkLoadedImage(loaded, record);
    return 0;
}
