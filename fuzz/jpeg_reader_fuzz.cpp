// JPEG files come with mods, downloads and photos. The input is the file.
#include "base/2d/ImageUtilJPEG.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageData record;
    record.flipRequest = size % 2;
    const bool loaded = ImageUtil::loadJPEG("fuzz.jpg", data, size, record);
    // A failed load leaves no data; a good one holds every pixel it announces.
    if (loaded != (record.data != nullptr) ||
        (loaded && uint64_t(record.width) * record.height * record.numChannels != record.dataSize))
        abort();
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < record.dataSize; i += 61)
        sum = sum + record.data[i];
    delete[] record.data;
    return 0;
}
