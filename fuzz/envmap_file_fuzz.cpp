// Environment map files come with the game's environment data. The input is the file: an
// immediate request loads it for both slots on the recording device, whose textures copy
// every level the description promises, so a short cube shows as a bad read. Whatever
// is handed out must be a square cube.
#include "engine/render/EnvMapBlender.h"
#include "fuzz/FuzzMemoryFile.h"
#include "tests/support/RecordingRenderDevice.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    FuzzMemoryFile file(data, size);
    if (!file.isValid())
        return 0;
    static test::RecordingRenderDevice device;
    device.maxTextureDimension = 2048;
    device.textureDescs.clear();
    device.textureNames.clear();
    EnvMapBlender blender(&device, false);
    blender.setEnvMap(file.path().c_str(), file.path().c_str(), true, 0.5f);
    ITextureObject* map = blender.update();
    if (map != blender.getSecondMap() || blender.getFirstMap() != blender.getSecondMap())
        abort();
    if (map != nullptr && (map->getNumFaces() != 6 || map->getWidth() != map->getHeight()))
        abort();
    return 0;
}
