#pragma once

// A whole frame the Metal stand-in drew against llvmpipe replaying all its captured passes in
// order (ReferenceReplay's kept targets): the shadow maps, the scene, post-processing, the 2D
// layer and the composite, each pass sampling what llvmpipe drew in the passes before it. The
// programs are the material ones and those the shader archive's builder records, compiled
// again for the GLSL target from the same source. Tests only.

#include "tests/support/ScenePassReplay.h"
#include "tools/shader_archive/ShaderArchiveBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace test
{
// The recorded stand-alone programs (post-processing, overlays, fonts, the composite)
// compiled again from the source each was built from.
inline std::vector<MaterialProgramTexts> recordedProgramTexts(const std::vector<RecordedProgram>& recorded)
{
    std::vector<MaterialProgramTexts> programs;
    for (const RecordedProgram& r : recorded) {
        MaterialProgramTexts texts;
        if (compileProgramTexts(r.source, r.sharedLayouts, texts))
            programs.push_back(std::move(texts));
    }
    return programs;
}

// The bytes of level 0 of every target the draws' passes draw into, by texture: taken right
// after their frame, before a later frame draws there again.
using TargetBytes = std::map<const mtl::Texture*, std::vector<uint8_t>>;
inline TargetBytes targetBytes(const std::vector<mtl::standin::CapturedDraw>& captured)
{
    TargetBytes bytes;
    for (const mtl::standin::CapturedDraw& d : captured) {
        for (const mtl::RenderPassColorAttachmentDescriptor& a : d.pass.colorAttachments)
            if (a.texture != nullptr && bytes.count(a.texture.get()) == 0)
                bytes[a.texture.get()] = ReferenceReplay::textureBytes(a.texture, 0, 0);
        const std::shared_ptr<mtl::Texture>& depth = d.pass.depthAttachment.texture;
        if (depth != nullptr && bytes.count(depth.get()) == 0)
            bytes[depth.get()] = ReferenceReplay::textureBytes(depth, 0, 0);
    }
    return bytes;
}

// How each pass's last image of a target agreed (PSNR in dB; depth targets by their depths),
// and how the final image agreed with the screenshot.
struct FrameComparison
{
    bool compared = false;
    double psnr = 0.0;
    // The stand-in's own final image against the screenshot: 100 where the screenshot is of
    // the replayed frame.
    double standInPsnr = 0.0;
    struct Pass
    {
        std::string what;
        double psnr = 0.0;
    };
    std::vector<Pass> passes;

    std::string report() const
    {
        std::string text = "screenshot " + std::to_string(psnr) + " dB (the stand-in's drawable " +
                           std::to_string(standInPsnr) + " dB)\n";
        for (const Pass& p : passes)
            text += p.what + ": " + std::to_string(p.psnr) + " dB\n";
        return text;
    }
};

// The passes of `captured` (runs of draws of one encoder) replayed in order, each target's
// last image compared with what the stand-in drew there (`drawn`, of targetBytes); the last
// pass's first colour attachment is the final image, compared with `screenshot` (RGBA8 rows,
// top first) with alpha left out. Failures to replay are test failures; images are written under
// `name` where the screenshot agrees to less than 40 dB (or BX_REFERENCE_IMAGES is set).
inline FrameComparison compareFrame(const std::vector<mtl::standin::CapturedDraw>& captured,
                                    const std::vector<MaterialProgramTexts>& programs,
                                    const TargetBytes& drawn, const std::vector<uint8_t>& screenshot,
                                    const std::string& name)
{
    FrameComparison result;
    std::vector<std::vector<const mtl::standin::CapturedDraw*>> passes;
    for (const mtl::standin::CapturedDraw& d : captured) {
        if (passes.empty() || passes.back()[0]->passId != d.passId ||
            passes.back()[0]->pass.colorAttachments[0].texture != d.pass.colorAttachments[0].texture ||
            passes.back()[0]->pass.depthAttachment.texture != d.pass.depthAttachment.texture)
            passes.emplace_back();
        passes.back().push_back(&d);
    }
    if (passes.empty()) {
        ADD_FAILURE() << "no draws";
        return result;
    }
    ReferenceReplay reference;
    if (!reference.ok()) {
        ADD_FAILURE() << reference.why();
        return result;
    }
    // The last pass drawing into each target, for comparing what it left there.
    std::vector<std::pair<size_t, std::shared_ptr<mtl::Texture>>> lastWrites;
    for (size_t i = 0; i < passes.size(); ++i) {
        std::vector<ReplayProgram> replayed;
        std::string why;
        if (!findReplayPrograms(passes[i], programs, replayed, why) || !reference.replayPass(passes[i], replayed)) {
            ADD_FAILURE() << "pass " << i << ": " << (why.empty() ? reference.why() : why);
            return result;
        }
        const mtl::RenderPassDescriptor& pass = passes[i][0]->pass;
        std::vector<std::shared_ptr<mtl::Texture>> targets;
        for (const mtl::RenderPassColorAttachmentDescriptor& a : pass.colorAttachments)
            if (a.texture != nullptr)
                targets.push_back(a.texture);
        if (pass.depthAttachment.texture != nullptr)
            targets.push_back(pass.depthAttachment.texture);
        for (const std::shared_ptr<mtl::Texture>& t : targets) {
            std::erase_if(lastWrites, [&](const auto& w) { return w.second == t; });
            lastWrites.emplace_back(i, t);
        }
    }
    for (const auto& [index, texture] : lastWrites) {
        std::vector<float> standIn, expected;
        const bool depth = texture->pixelFormat() == mtl::PixelFormat::Depth32Float;
        const std::vector<uint8_t>& bytes = drawn.at(texture.get());
        bool read = false;
        if (depth) {
            standIn.resize(bytes.size() / 4);
            std::memcpy(standIn.data(), bytes.data(), standIn.size() * 4);
            read = reference.readTargetDepth(texture.get(), expected);
        } else {
            read = reference.readBack(texture, standIn, &bytes) && reference.readTarget(texture.get(), expected);
        }
        char line[128];
        std::snprintf(line, sizeof(line), "pass %zu (%zu draws) %s %ux%u format %u%s", index, passes[index].size(),
                      depth ? "depth" : "colour", texture->width(), texture->height(),
                      unsigned(texture->pixelFormat()), read ? "" : " (not read)");
        result.passes.push_back({line, read ? ReferenceReplay::psnr(standIn, expected) : 0.0});
    }

    const std::shared_ptr<mtl::Texture>& last = passes.back()[0]->pass.colorAttachments[0].texture;
    std::vector<float> expected, standIn, shot(screenshot.size());
    if (last == nullptr || !reference.readTarget(last.get(), expected) ||
        !reference.readBack(last, standIn, &drawn.at(last.get()))) {
        ADD_FAILURE() << "no final image: " << reference.why();
        return result;
    }
    for (size_t i = 0; i < shot.size(); ++i)
        shot[i] = i % 4 == 3 ? 1.0f : float(screenshot[i]) / 255.0f;
    for (size_t i = 3; i < expected.size(); i += 4)
        expected[i] = standIn[i] = 1.0f;
    if (shot.size() != expected.size()) {
        ADD_FAILURE() << "the screenshot holds " << shot.size() / 4 << " pixels, the final image " << last->width()
                      << " x " << last->height();
        return result;
    }
    result.psnr = ReferenceReplay::psnr(shot, expected);
    result.standInPsnr = ReferenceReplay::psnr(shot, standIn);
    if (result.psnr < 40.0 || std::getenv("BX_REFERENCE_IMAGES") != nullptr)
        writeReferenceImages(name, int(last->width()), int(last->height()), shot, expected);
    result.compared = true;
    return result;
}
} // namespace test
