/*
 * Turns a shader file name and variant into a program with resolved binding slots. The id built
 * from both is looked up in the installed source first; only when that fails and the source has a
 * compiler are the files read, joined into one text and compiled under the same id. Both paths
 * then meet in the slot matching, which compares the layout's names with those of the program. The
 * manager keeps no state of its own, so a second request is shared only through the source and the
 * id.
 */
#include "base/shader/AdhocShaderManager.h"

#include "base/io/ScopedFile.h"
#include "base/log/LogManager.h"
#include "base/render/IProgramObject.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IShaderCompiler.h"
#include "base/render/IShaderProgramSource.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The prologue of the device's compiler; the program source's own without a device.
const char* getPrologue(IRenderDevice* device, const IShaderProgramSource& source)
{
    IShaderCompiler* compiler = device != nullptr ? device->getShaderCompiler() : nullptr;
    const ShaderTargetDesc* desc = compiler != nullptr ? compiler->getTargetDesc() : nullptr;
    // A target description settles the answer even when its prologue is null: the result is then
    // an empty text, and the source's own prologue is not asked for.
    if (desc != nullptr)
        return desc->prologue != nullptr ? desc->prologue : "";
    const char* prologue = source.getPrologue();
    return prologue != nullptr ? prologue : "";
}

void appendFile(std::string& text, const std::vector<uint8_t>& bytes)
{
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
} // namespace

AdhocShaderManager& AdhocShaderManager::getInstance()
{
    static AdhocShaderManager instance;
    return instance;
}

bool AdhocShaderManager::loadShader(IRenderDevice* device, const char* fileName, const char* includeFileName,
                                    const char* defines, uint32_t variant, const ShaderBindingLayout& layout,
                                    ShaderProgramBinding& binding)
{
    // Cleared first so that every failure return leaves a null program; the slots are not touched
    // until a program is at hand.
    binding.program = nullptr;
    const std::string id = IShaderProgramSource::makeAdhocId(fileName, variant);
    // Without an installed source nothing can be found or compiled.
    IShaderProgramSource* source = IShaderProgramSource::getInstalled();
    if (fileName == nullptr || source == nullptr) {
        LogManager::getInstance().printWarning("Warning: Missing shader %s.\n", id.c_str());
        return false;
    }
    const auto* idBytes = reinterpret_cast<const uint8_t*>(id.data());
    const auto idLength = static_cast<uint32_t>(id.size());

    IProgramObject* program = nullptr;
    uint32_t numLayouts = 0;
    const ConstantBufferLayout* layouts = nullptr;
    // The id covers the file name and the variant, but not the include file or the defines.
    // Callers that change either must pass another variant, or they get the program already stored
    // under the id.
    if (!source->getProgramById(idLength, idBytes, program, numLayouts, layouts)) {
        if (!source->hasCompiler()) {
            LogManager::getInstance().printWarning("Warning: Missing shader %s.\n", id.c_str());
            return false;
        }
        LogManager::getInstance().printInfo("ShaderId %s\n", id.c_str());

        const std::string shaderPath = std::string("shared/shader/") + fileName;
        ScopedFile shaderFile(shaderPath.c_str());
        const bool hasInclude = includeFileName != nullptr && includeFileName[0] != '\0';
        std::vector<uint8_t> includeBytes;
        if (hasInclude) {
            const std::string includePath = std::string("shared/shader/") + includeFileName;
            ScopedFile includeFile(includePath.c_str());
            // An include error is reported only when the shader file itself is open. With both
            // missing, the check further down names the shader file instead.
            if (shaderFile.isOpen() && (!includeFile.isOpen() || !includeFile.readAll(includeBytes))) {
                LogManager::getInstance().printError("Error: Could not find shader include file '%s'.\n",
                                                     includeFileName);
                return false;
            }
        }
        std::vector<uint8_t> shaderBytes;
        if (!shaderFile.isOpen() || !shaderFile.readAll(shaderBytes)) {
            LogManager::getInstance().printError("Error: Could not find shader file '%s'.\n", fileName);
            return false;
        }

        // The order matters: defines come before the include and the shader so that they can steer
        // both. Nothing is inserted between the parts, so a define needs its own line end to stay
        // apart from the text behind it.
        std::string text = getPrologue(device, *source);
        if (defines != nullptr)
            text += defines;
        appendFile(text, includeBytes);
        appendFile(text, shaderBytes);
        // Files with CRLF and LF line ends give the same text this way.
        std::erase(text, '\r');

        uint32_t requiredAttributes = 0;
        // Success without a program also counts as failure, because the slot matching below
        // dereferences it.
        if (!source->createProgram(idLength, idBytes, static_cast<uint32_t>(text.size()), text.c_str(),
                                   layout.constantBufferLayouts, program, numLayouts, layouts, requiredAttributes) ||
            program == nullptr)
            return false;
    }

    binding.program = program;
    for (int32_t& slot : binding.textureSlots)
        slot = -1;
    // The count is clamped because textureSlots has exactly MaxTextures elements; without a name
    // table no slot is matched.
    const uint32_t textureCount =
        layout.textureNames != nullptr ? std::min(layout.textureCount, ShaderBindingLayout::MaxTextures) : 0;
    const uint32_t numTextures = program->getNumTextures();
    for (uint32_t i = 0; i < numTextures; ++i) {
        const char* name = program->getTextureName(i);
        if (name == nullptr)
            continue;
        for (uint32_t k = 0; k < textureCount; ++k) {
            if (layout.textureNames[k] != nullptr && std::strcmp(layout.textureNames[k], name) == 0) {
                // If the program's texture 3 bears the name at textureNames[0], textureSlots[0]
                // becomes 3. Should the table hold a name twice, only the first slot gets the
                // index and the later one stays -1.
                binding.textureSlots[k] = static_cast<int32_t>(i);
                break;
            }
        }
    }

    for (int32_t& slot : binding.constantBufferSlots)
        slot = -1;
    for (uint32_t i = 0; layouts != nullptr && i < numLayouts; ++i) {
        for (uint32_t j = 0; j < ShaderBindingLayout::MaxConstantBuffers; ++j) {
            const std::string& slotName = layout.constantBufferSlots[j];
            // Free slots are skipped explicitly, otherwise an empty slot name would match a layout
            // with an empty name.
            if (!slotName.empty() && slotName == layouts[i].getName()) {
                binding.constantBufferSlots[j] = static_cast<int32_t>(i);
                break;
            }
        }
    }
    return true;
}
