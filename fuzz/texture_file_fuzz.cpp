// Engine texture files arrive from data archives and mods. The input is the file; its size
// picks the levels to skip and the name rules that lower them.
#include "base/2d/ImageUtilTextureFile.h"
#include "fuzz/FuzzImageCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"fuzz.ast", "fuzzH.pvr", "fuzz.etc", "fuzz.dxt"};
    ImageData record;
    record.flipRequest = size % 2;
    const bool loaded = ImageUtil::loadTextureFile(names[size % 4], data, size, record, (size / 4) % 4);
    checkLoadedImage(loaded, record);
    return 0;
}
