/*
 * Turns stage blobs into Metal functions and links two of them into a program. createShader reads
 * the two header bytes, builds a library from compiled bytes or from source text, and picks a
 * function from it by stage. A blob that can't be read or compiled is logged and gives an object
 * with a null function, which createProgram hands on to the device as it is.
 */
#include "platform/ios/render/MetalShaderCreator.h"

#include "base/log/LogManager.h"
#include "platform/ios/render/MetalProgramObject.h"
#include "platform/ios/render/MetalRenderDevice.h"

#include <cstring>
#include <string>

namespace
{
// Stage 0 takes the first vertex function, 1 the first fragment function, others the last.
std::shared_ptr<mtl::Function> pickFunction(const mtl::Library& library, uint8_t stage)
{
    const std::vector<std::string> names = library.functionNames();
    if (stage > 1)
        return names.empty() ? nullptr : library.newFunction(names.back());
    const mtl::FunctionType wanted = stage == 0 ? mtl::FunctionType::Vertex : mtl::FunctionType::Fragment;
    for (const std::string& name : names) {
        std::shared_ptr<mtl::Function> function = library.newFunction(name);
        if (function != nullptr && function->functionType() == wanted)
            return function;
    }
    return nullptr;
}
} // namespace

std::unique_ptr<IShaderObject> MetalShaderCreator::createShader(const ShaderBlob& blob)
{
    mtl::Device* metal = m_device != nullptr ? m_device->getMetalDevice() : nullptr;
    // Both header bytes are read below, so a shorter blob stops here. One of exactly 2 bytes
    // passes with a code size of 0; as text it then fails the search for the zero.
    if (blob.data == nullptr || blob.size < 2 || metal == nullptr) {
        LogManager::getInstance().printError("Error during shader creation: %s\n", "the blob holds no shader");
        return std::make_unique<MetalShaderObject>(nullptr);
    }
    const uint8_t stage = blob.data[0];
    const bool precompiled = blob.data[1] != 0;
    const uint8_t* code = blob.data + 2;
    const uint32_t codeSize = blob.size - 2;
    std::string error;
    std::shared_ptr<mtl::Library> library;
    if (precompiled) {
        library = metal->newLibraryWithData(code, codeSize, &error);
        if (library == nullptr)
            LogManager::getInstance().printError("Error during shader creation: %s\n", error.c_str());
    } else {
        // The text ends at its zero byte, which must lie inside the blob.
        const void* end = std::memchr(code, 0, codeSize);
        if (end == nullptr) {
            LogManager::getInstance().printError("Error during shader creation: %s\n",
                                                 "the shader text has no terminating zero");
            return std::make_unique<MetalShaderObject>(nullptr);
        }
        const std::string text(reinterpret_cast<const char*>(code), static_cast<const uint8_t*>(end) - code);
        mtl::CompileOptions options;
        // Each stage but 0 compiles as a fragment shader, those above 1 included.
        options.preprocessorMacros.emplace_back(stage != 0 ? "BX_FRAGMENT_SHADER" : "BX_VERTEX_SHADER", "1");
        options.fastMathEnabled = stage != 0;
        options.languageVersion = mtl::LanguageVersion::Version2_0;
        library = metal->newLibraryWithSource(SourcePrologue + text, options, &error);
        if (library == nullptr) {
            LogManager::getInstance().printInfo("%s", text.c_str());
            LogManager::getInstance().printError("Error during shader compilation: %s\n", error.c_str());
        }
    }
    return std::make_unique<MetalShaderObject>(library != nullptr ? pickFunction(*library, stage) : nullptr);
}

std::unique_ptr<IProgramObject> MetalShaderCreator::createProgram(const ShaderProgramDesc& desc)
{
    if (m_device == nullptr)
        return nullptr;
    // The cast is unchecked: the description may only hold objects made by createShader. A missing
    // stage becomes a null function.
    auto functionOf = [](IShaderObject* object) -> std::shared_ptr<mtl::Function> {
        return object != nullptr ? static_cast<MetalShaderObject*>(object)->getFunction() : nullptr;
    };
    return m_device->createProgramObject(functionOf(desc.vertexShader), functionOf(desc.fragmentShader));
}
