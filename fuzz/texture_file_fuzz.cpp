// Engine texture files arrive from data archives and mods. The input is the file; its size
// picks the levels to skip and the name rules that lower them.
#include "base/2d/ImageUtilTextureFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"fuzz.ast", "fuzzH.pvr", "fuzz.etc", "fuzz.dxt"};
    ImageData record;
    record.flipRequest = size % 2;
    const bool loaded = ImageUtil::loadTextureFile(names[size % 4], data, size, record, (size / 4) % 4);
    // A failed load leaves no data; a good one leaves some.
    if (loaded != (record.data != nullptr))
        abort();
    if (!loaded)
        return 0;
    // Every byte handed out must be readable.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < record.dataSize; i += 97)
        sum = sum + record.data[i];
    delete[] record.data;
    return 0;
}
