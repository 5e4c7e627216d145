// Downloaded and modded images are decoded from memory by whichever reader takes them. The
// input is the file; its size picks the name (for the name rules) and the levels to skip.
#include "base/2d/ImageUtilCodecs.h"
#include "fuzz/FuzzImageCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"fuzz.dds", "fuzzH.ast", "fuzz.png", "fuzz.pvr"};
    ImageData record;
    record.flipRequest = (size / 4) % 2;
    const bool loaded = ImageUtil::loadImageFromMemory(names[size % 4], data, size, record, (size / 8) % 3);
    checkLoadedImage(loaded, record);
    return 0;
}
