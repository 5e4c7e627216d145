// A shader archive image through the loader, then the first lookup of every program id,
// which undoes every layer of its stages and layout set.
#include "FuzzMemoryFile.h"

#include "base/render/IShaderCompiler.h"
#include "base/render/IShaderCreator.h"
#include "base/render/NullProgramObject.h"
#include "base/render/NullShaderCompiler.h"
#include "base/render/NullShaderObject.h"
#include "base/shader/ShaderProgramStore.h"

#include <cstdint>
#include <string>

namespace
{
// Refuses blobs that begin with 0xFF, so that the store's reset is reached too.
class PickyCreator : public IShaderCreator
{
public:
    std::unique_ptr<IShaderObject> createShader(const ShaderBlob& blob) override
    {
        if (blob.size > 0 && blob.data[0] == 0xFF)
            return nullptr;
        return std::make_unique<NullShaderObject>();
    }
    std::unique_ptr<IProgramObject> createProgram(const ShaderProgramDesc&) override
    {
        return std::make_unique<NullProgramObject>();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    FuzzMemoryFile file(data, size);
    if (!file.isValid())
        return 0;
    NullShaderCompiler compiler;
    PickyCreator creator;
    ShaderProgramStore store(&compiler, &creator);
    if (!store.loadArchive(file.path().c_str(), nullptr, true, false))
        return 0;
    for (const std::string& id : store.getProgramIds()) {
        IProgramObject* program = nullptr;
        uint32_t count = 0;
        const ConstantBufferLayout* layouts = nullptr;
        uint64_t time = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(id.data());
        if (store.findProgram(uint32_t(id.size()), bytes, program, count, layouts, time) &&
            (program == nullptr || (count > 0 && layouts == nullptr)))
            __builtin_trap();
        std::string nearest(id.size(), '\0');
        store.findNearestId(uint32_t(id.size()), bytes, reinterpret_cast<uint8_t*>(nearest.data()));
    }
    return 0;
}
