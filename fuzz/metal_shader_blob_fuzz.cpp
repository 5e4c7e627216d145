// Stage blobs come from the shader cache in the user's profile. Any bytes must give a shader
// object (with or without function) and a program that links, never a crash or a read past
// the blob. A compile takes about a second, so the fuzzer checks and scans the texts only;
// with BRAXEN_METAL_FUZZ_COMPILE set (the seed replay) every text is compiled as well.
#include "base/render/IShaderCreator.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
IOSMetalRenderDevice* device()
{
    static IOSMetalRenderDevice* d = [] {
        mtl::standin::setCallLogEnabled(false);
        mtl::standin::setShaderCompileEnabled(std::getenv("BRAXEN_METAL_FUZZ_COMPILE") != nullptr);
        auto* made = new IOSMetalRenderDevice();
        if (!made->init(false))
            std::abort();
        return made;
    }();
    return d;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IShaderCreator& creator = *device()->getShaderCreator();
    // Exactly the fuzzer's bytes, so that any read past them is seen.
    std::vector<uint8_t> bytes(data, data + size);
    ShaderBlob blob{bytes.empty() ? nullptr : bytes.data(), uint32_t(size)};
    std::unique_ptr<IShaderObject> shader = creator.createShader(blob);
    if (shader == nullptr)
        __builtin_trap();
    ShaderProgramDesc desc;
    desc.vertexShader = shader.get();
    desc.fragmentShader = shader.get();
    std::unique_ptr<IProgramObject> program = creator.createProgram(desc);
    if (program == nullptr)
        __builtin_trap();
    for (uint32_t i = 0; i < program->getNumTextures(); ++i)
        if (program->getTextureName(i) == nullptr)
            __builtin_trap();
    return 0;
}
