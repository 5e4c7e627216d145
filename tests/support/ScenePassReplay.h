#pragma once

// A frame's scene pass as the Metal stand-in drew it against llvmpipe replaying the pass's
// captured draws (ReferenceReplay.h), each material program compiled again for the GLSL
// target from the source the shader manager builds for it. Tests only.

#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/ShaderProgramStore.h"
#include "engine/material/MaterialShaderKey.h"
#include "engine/render/MaterialShaderManager.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tests/support/ReferenceReplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace test
{
// A material program's texts for the GLSL and Metal targets.
struct MaterialProgramTexts
{
    std::string glslVertex, glslFragment, metalVertex, metalFragment;
};

// A program's whole source (its prologue first) compiled again for both targets; false
// where it does not preprocess or compile.
inline bool compileProgramTexts(const std::string& source, const ConstantBufferLayoutMap& sharedLayouts,
                                MaterialProgramTexts& texts)
{
    std::string preprocessed;
    if (!ShaderManager::preprocess(source.c_str(), uint32_t(source.size()), preprocessed))
        return false;
    uint32_t mask = 0;
    uint64_t us = 0;
    std::vector<ConstantBufferLayout> glslLayouts, metalLayouts;
    return ShaderCompileDriver::compile(preprocessed.c_str(), SHADER_TARGET_GLSL, sharedLayouts, texts.glslVertex,
                                        texts.glslFragment, glslLayouts, mask, nullptr, us) &&
           ShaderCompileDriver::compile(preprocessed.c_str(), SHADER_TARGET_METAL, sharedLayouts, texts.metalVertex,
                                        texts.metalFragment, metalLayouts, mask, nullptr, us);
}

// The material programs the shader manager holds, each compiled again from its source (while
// the engine that made them still runs).
inline std::vector<MaterialProgramTexts> materialProgramTexts()
{
    std::vector<MaterialProgramTexts> programs;
    ShaderProgramStore* store = ShaderManager::getInstance().getStore();
    if (store == nullptr)
        return programs;
    MaterialShaderManager& materials = MaterialShaderManager::getInstance();
    for (const std::string& id : store->getProgramIds()) {
        if (id.size() != MaterialShaderKey::ByteSize)
            continue;
        const MaterialShaderKey key = MaterialShaderKey::fromBytes(reinterpret_cast<const uint8_t*>(id.data()));
        std::string source;
        MaterialShaderManager::IndexMap textures, parameters;
        materials.buildVariantSource(key, source, textures, parameters);
        MaterialProgramTexts texts;
        if (compileProgramTexts(source, materials.getSharedConstantBufferLayouts(), texts))
            programs.push_back(std::move(texts));
    }
    return programs;
}

// The GLSL texts of each captured draw's program: the one whose Metal texts its libraries
// hold. False, with the draw's library named in `why`, where none does.
inline bool findReplayPrograms(const std::vector<const mtl::standin::CapturedDraw*>& draws,
                               const std::vector<MaterialProgramTexts>& programs, std::vector<ReplayProgram>& replayed,
                               std::string& why)
{
    for (const mtl::standin::CapturedDraw* d : draws) {
        const auto program = std::find_if(programs.begin(), programs.end(), [&](const MaterialProgramTexts& p) {
            return d->vertex.librarySource.find(p.metalVertex) != std::string::npos &&
                   d->fragment.librarySource.find(p.metalFragment) != std::string::npos;
        });
        if (program == programs.end()) {
            why = "no program for " + d->vertex.function + " of " + d->vertex.librarySource;
            return false;
        }
        replayed.push_back({program->glslVertex, program->glslFragment});
    }
    return true;
}

// Both images and their difference as PPM files under the build folder.
inline void writeReferenceImages(const std::string& name, int width, int height, const std::vector<float>& a,
                                 const std::vector<float>& b)
{
    const auto byte = [](float v) { return char(std::lround(std::min(std::max(v, 0.0f), 1.0f) * 255.0f)); };
    const auto write = [&](const std::string& suffix, auto pixel) {
        std::ofstream out(std::string(ENGINE_BUILD_DIR) + "/reference_" + name + suffix + ".ppm", std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (size_t i = 0; i < size_t(width) * height; ++i)
            for (size_t c = 0; c < 3; ++c)
                out.put(pixel(i * 4 + c));
    };
    write("_standin", [&](size_t i) { return byte(a[i]); });
    write("_llvmpipe", [&](size_t i) { return byte(b[i]); });
    write("_difference", [&](size_t i) { return byte(8.0f * std::fabs(a[i] - b[i])); });
}

// How the two drawings of a pass agree: colour PSNR (RGBA), and of the depth the pixels
// either covered, those only one covered and those both covered at depths more than 1e-5
// apart.
struct ScenePassComparison
{
    bool compared = false;
    double psnr = 0.0;
    size_t pixels = 0, covered = 0, disagreeing = 0, apart = 0;
};

// The pass of the last captured draw that `pick` takes and that has colour and depth
// attachments, replayed by llvmpipe. Failures to replay are test failures; images are
// written under `name` where the colours agree to less than 40 dB (or BX_REFERENCE_IMAGES is
// set).
inline ScenePassComparison compareScenePass(const std::vector<mtl::standin::CapturedDraw>& captured,
                                            const std::vector<MaterialProgramTexts>& programs,
                                            const std::string& name,
                                            const std::function<bool(const mtl::standin::CapturedDraw&)>& pick)
{
    ScenePassComparison result;
    const void* scenePass = nullptr;
    for (const mtl::standin::CapturedDraw& d : captured)
        if (pick(d) && d.pass.colorAttachments[0].texture != nullptr && d.pass.depthAttachment.texture != nullptr)
            scenePass = d.passId;
    if (scenePass == nullptr) {
        ADD_FAILURE() << "no scene pass among " << captured.size() << " draws";
        return result;
    }
    std::vector<const mtl::standin::CapturedDraw*> draws;
    for (const mtl::standin::CapturedDraw& d : captured)
        if (d.passId == scenePass)
            draws.push_back(&d);
    std::vector<ReplayProgram> replayed;
    std::string why;
    if (!findReplayPrograms(draws, programs, replayed, why)) {
        ADD_FAILURE() << why;
        return result;
    }
    ReferenceReplay reference;
    std::vector<float> expected, drawn;
    const std::shared_ptr<mtl::Texture>& colour = draws[0]->pass.colorAttachments[0].texture;
    if (!reference.ok() || !reference.replay(draws, replayed, expected) || !reference.readBack(colour, drawn)) {
        ADD_FAILURE() << reference.why();
        return result;
    }
    result.psnr = ReferenceReplay::psnr(drawn, expected);
    if (result.psnr < 40.0 || std::getenv("BX_REFERENCE_IMAGES") != nullptr)
        writeReferenceImages(name, int(colour->width()), int(colour->height()), drawn, expected);

    const std::vector<uint8_t> depthBytes = ReferenceReplay::textureBytes(draws[0]->pass.depthAttachment.texture, 0, 0);
    std::vector<float> depth(depthBytes.size() / 4);
    std::memcpy(depth.data(), depthBytes.data(), depth.size() * 4);
    const std::vector<float>& referenceDepth = reference.depth();
    if (depth.size() != referenceDepth.size()) {
        ADD_FAILURE() << "depth sizes " << depth.size() << " and " << referenceDepth.size();
        return result;
    }
    result.pixels = depth.size();
    for (size_t i = 0; i < depth.size(); ++i) {
        const bool a = depth[i] < 1.0f, b = referenceDepth[i] < 1.0f;
        result.covered += a ? 1 : 0;
        result.disagreeing += a != b ? 1 : 0;
        result.apart += a && b && std::fabs(depth[i] - referenceDepth[i]) > 1e-5f ? 1 : 0;
    }
    result.compared = true;
    return result;
}
} // namespace test
