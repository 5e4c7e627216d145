// Texture files arrive from data archives and mods. The input is the file: the texture
// resource decodes it and makes its device texture on the recording device, whose textures
// copy every level the description promises, so a short image shows as a bad read.
#include "engine/render/Texture.h"
#include "engine/resource/ResourceTypeId.h"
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
    // Keeps the generated chains of large inputs small.
    device.maxTextureDimension = 2048;
    device.textureDescs.clear();
    device.textureNames.clear();
    Texture texture(file.path().c_str(), ResourceTypeTexture, nullptr, nullptr);
    if (texture.loadData())
        texture.createDeviceObject(&device);
    // Whatever happened, the pixels are gone after the attempt and state 3 has an object.
    if (texture.getStreamingState() != 0 && texture.getImage() != nullptr)
        abort();
    if ((texture.getStreamingState() == 3) != (texture.getTextureObject() != nullptr))
        abort();
    return 0;
}
