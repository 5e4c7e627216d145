/*
 * Redraws captured Metal draws in software GL so that the results can be compared. replay()
 * handles one pass by itself: it starts with no kept targets, draws, reads colour and depth back,
 * and forgets the targets again. replayPass() is for a frame of several passes called in order:
 * its targets stay in m_targets, later passes sample or load them, and readTarget() and
 * readTargetDepth() fetch them. Both go through drawPass(), which builds a framebuffer, applies
 * the load actions and calls draw() for each captured draw. Failures return false and leave a
 * reason in why().
 */
#pragma once

// Replays draws the Metal stand-in captured (mtl::standin::CapturedDraw) through Mesa's
// llvmpipe by OSMesa, in a 4.5 core context with Metal's origin and depth range: each draw's
// program as the engine's GLSL target emits it from the same source (the texts without their
// version line), its buffers, textures, samplers, vertex descriptor, indices and states. The
// GLSL target numbers uniform blocks from 0 where Metal takes buffer 4 on, and textures as
// Metal does; vertex-stage textures move to units from 16 so that both stages' units stay
// apart. The pass's first colour attachment and its depth are drawn into a framebuffer of
// their formats; colour comes back as floats, top row first. Tests only.

#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

namespace test
{
// The shader pair of one captured draw, matched to it by position in the list. The texts are
// compiled, and also searched for sampler declarations, which decide the kind of GL texture to
// build.
struct ReplayProgram
{
    std::string vertexText;
    std::string fragmentText;
};

// The context becomes current in the constructor alone, so use the object on that thread, with no
// other context made current in between.
class ReferenceReplay
{
public:
    ReferenceReplay()
    {
        // No depth bits are requested, and the colour buffer given below is a single pixel:
        // drawing goes into framebuffer objects, and the context just needs some buffer to become
        // current.
        const int attributes[] = {OSMESA_FORMAT,  OSMESA_RGBA,         OSMESA_DEPTH_BITS,
                                  0,              OSMESA_PROFILE,      OSMESA_CORE_PROFILE,
                                  OSMESA_CONTEXT_MAJOR_VERSION, 4, OSMESA_CONTEXT_MINOR_VERSION,
                                  5,              0};
        m_context = OSMesaCreateContextAttribs(attributes, nullptr);
        if (m_context == nullptr || !OSMesaMakeCurrent(m_context, m_dummy, GL_UNSIGNED_BYTE, 1, 1)) {
            m_why = "no OSMesa 4.5 core context";
            return;
        }
        // A missing function makes this false, and the methods that use GL then refuse to run.
        m_ok = load();
    }
    ~ReferenceReplay()
    {
        // When loading failed the delete function may be null, but then no target was made either.
        if (m_ok)
            forgetTargets();
        if (m_context != nullptr)
            OSMesaDestroyContext(m_context);
    }
    ReferenceReplay(const ReferenceReplay&) = delete;
    ReferenceReplay& operator=(const ReferenceReplay&) = delete;

    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }
    // The depth attachment after the last replay, top row first (empty without one).
    const std::vector<float>& depth() const { return m_depth; }

    // The bytes of a level and slice of a stand-in texture (all its depth for a 3D one), read
    // through a blit where its storage is private; empty when neither works.
    static std::vector<uint8_t> textureBytes(const std::shared_ptr<mtl::Texture>& texture, uint32_t level,
                                             uint32_t slice)
    {
        // A level halves each side and stops at 1: level 7 of a 256 x 64 texture is 2 x 1. The
        // rows are packed without padding, which is why uploads elsewhere set an unpack alignment
        // of 1.
        const uint32_t w = std::max(1u, texture->width() >> level), h = std::max(1u, texture->height() >> level);
        const uint32_t d = std::max(1u, texture->depth() >> level);
        const size_t row = size_t(w) * mtl::bytesPerPixel(texture->pixelFormat());
        std::vector<uint8_t> bytes(row * h * d);
        // The direct read comes first; the blit below is the way round for a texture that refuses
        // it.
        if (texture->getBytes(bytes.data(), row, row * h, {{0, 0, 0}, {w, h, d}}, level, slice))
            return bytes;
        // Made once, at the first texture that needs the blit, and shared by the later calls.
        static const std::shared_ptr<mtl::Device> device = mtl::createSystemDefaultDevice();
        static const std::shared_ptr<mtl::CommandQueue> queue = device->newCommandQueue();
        std::shared_ptr<mtl::Buffer> buffer = device->newBuffer(bytes.size(), mtl::ResourceStorageModeShared);
        std::shared_ptr<mtl::CommandBuffer> commands = queue->commandBuffer();
        std::shared_ptr<mtl::BlitCommandEncoder> blit = commands->blitCommandEncoder();
        // Slice comes before level here, the reverse of the order getBytes takes.
        blit->copyFromTextureToBuffer(texture, slice, level, {0, 0, 0}, {w, h, d}, buffer, 0, row, row * h);
        blit->endEncoding();
        commands->commit();
        // The buffer holds the texels only after the commands have completed, so the wait has to
        // come before the status test and the copy.
        commands->waitUntilCompleted();
        if (commands->status() != mtl::CommandBufferStatus::Completed)
            return {};
        std::memcpy(bytes.data(), buffer->contents(), bytes.size());
        return bytes;
    }

    // The GL image of a texture the stand-in holds, level 0 and slice 0 (or those bytes of
    // it kept earlier), as RGBA floats top row first; false for a format the table lacks.
    bool readBack(const std::shared_ptr<mtl::Texture>& texture, std::vector<float>& rgba,
                  const std::vector<uint8_t>* kept = nullptr)
    {
        Format f;
        // A false result from this test leaves why() as it was.
        if (!m_ok || !format(texture->pixelFormat(), f))
            return false;
        GLuint name = 0;
        gl.GenTextures(1, &name);
        gl.BindTexture(GL_TEXTURE_2D, name);
        // With `kept`, its bytes are uploaded instead of the texture's present contents. They must
        // be level 0 in the texture's own format, with rows packed tightly, since GL reads a full
        // image from them.
        if (!upload2D(GL_TEXTURE_2D, texture, f, 0, 0, 0, kept))
            return false;
        // Four floats per texel whatever the format; GL fills channels the format lacks, so a
        // one-channel texture reads back as red, 0, 0, 1.
        rgba.assign(size_t(texture->width()) * texture->height() * 4, 0.0f);
        gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, rgba.data());
        gl.DeleteTextures(1, &name);
        return gl.GetError() == GL_NO_ERROR;
    }

    // Draws the draws of one pass (the first one's descriptor gives the targets and their
    // load actions) with their programs; rgba gets the first colour attachment. A pass that
    // loads its colour starts from `loaded` (RGBA floats, top row first) where given, as a
    // chain of passes into one texture does; otherwise it starts from the clear colour.
    bool replay(const std::vector<const mtl::standin::CapturedDraw*>& draws, const std::vector<ReplayProgram>& programs,
                std::vector<float>& rgba, const std::vector<float>* loaded = nullptr)
    {
        // Targets left from earlier passes would otherwise count as already made, and their old
        // contents would be used in this pass.
        forgetTargets();
        // Slot 0 is required here because rgba is read from it. replayPass() has no such need and
        // accepts depth-only passes.
        if (!m_ok || draws.empty() || draws[0]->pass.colorAttachments[0].texture == nullptr)
            return fail("no colour attachment");
        const mtl::RenderPassDescriptor& pass = draws[0]->pass;
        // The read-backs have to happen before the second forgetTargets(), which deletes the
        // textures they read. The chain stops at the first step that fails, so why() keeps that
        // step's reason.
        const bool drawn = drawPass(draws, programs, loaded, false) &&
                           readTarget(pass.colorAttachments[0].texture.get(), rgba) &&
                           (pass.depthAttachment.texture == nullptr ||
                            readTargetDepth(pass.depthAttachment.texture.get(), m_depth));
        if (pass.depthAttachment.texture == nullptr)
            m_depth.clear();
        forgetTargets();
        return drawn;
    }

    // One pass of a frame replayed in order: its targets are llvmpipe's own textures, kept
    // (made at the first pass that draws into them, and filled then from the stand-in's bytes
    // where that pass loads them), and a later pass that samples one of them reads what
    // llvmpipe drew there. A pass may have any colour attachments, or depth only.
    bool replayPass(const std::vector<const mtl::standin::CapturedDraw*>& draws,
                    const std::vector<ReplayProgram>& programs)
    {
        // Differs from replay() in passing seed as true and in forgetting nothing. Targets then
        // live until the next replay() or the destructor. They are found by the texture's address,
        // so the textures must stay alive as long, or a new one at the same address would be taken
        // for the old.
        return drawPass(draws, programs, nullptr, true);
    }

    // Level 0 of a kept target: RGBA floats or depths, top row first.
    bool readTarget(const mtl::Texture* texture, std::vector<float>& rgba)
    {
        // A target exists once a pass has drawn into the texture; asking for any other texture
        // fails.
        const auto found = m_targets.find(texture);
        if (found == m_targets.end())
            return fail("no target");
        rgba.assign(size_t(texture->width()) * texture->height() * 4, 0.0f);
        gl.BindTexture(GL_TEXTURE_2D, found->second);
        // Rows are written without padding, to match the vector's size.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, rgba.data());
        return gl.GetError() == GL_NO_ERROR || fail("GL error reading a target");
    }
    bool readTargetDepth(const mtl::Texture* texture, std::vector<float>& depth)
    {
        const auto found = m_targets.find(texture);
        if (found == m_targets.end())
            return fail("no target");
        // One float per texel here, where the colour version above stores four.
        depth.assign(size_t(texture->width()) * texture->height(), 0.0f);
        gl.BindTexture(GL_TEXTURE_2D, found->second);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.GetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        return gl.GetError() == GL_NO_ERROR || fail("GL error reading a depth target");
    }

    // PSNR in dB of two float images, their channels clamped to [0, 1] and compared as 8-bit
    // values (100 for equal images).
    static double psnr(const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size() || a.empty())
            return 0.0;
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            // Clamping comes before rounding, so 1.2 and 1.0 both become 255 and count as equal.
            // For instance 0.5 becomes 128 and 0.25 becomes 64; a difference of 64 throughout
            // gives an mse of 4096 and about 12 dB.
            const auto byte = [](float v) { return std::round(std::min(std::max(double(v), 0.0), 1.0) * 255.0); };
            const double d = byte(a[i]) - byte(b[i]);
            sum += d * d;
        }
        const double mse = sum / double(a.size());
        return mse == 0.0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }

private:
    struct Format
    {
        GLenum internal, format, type;
    };

    static bool format(mtl::PixelFormat p, Format& f)
    {
        using P = mtl::PixelFormat;
        // The BGRA formats are stored as RGBA and differ just in the upload layout, so GL swaps
        // red and blue on the way in and shaders see the channels in place. The sRGB ones use sRGB
        // storage, so sampling decodes and drawing encodes. When a format is absent, f is left
        // untouched.
        static const std::map<P, Format> table = {
            {P::R8Unorm, {GL_R8, GL_RED, GL_UNSIGNED_BYTE}},
            {P::RG8Unorm, {GL_RG8, GL_RG, GL_UNSIGNED_BYTE}},
            {P::RGBA8Unorm, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}},
            {P::RGBA8Unorm_sRGB, {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE}},
            {P::BGRA8Unorm, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}},
            {P::BGRA8Unorm_sRGB, {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE}},
            {P::R16Float, {GL_R16F, GL_RED, GL_HALF_FLOAT}},
            {P::RG16Float, {GL_RG16F, GL_RG, GL_HALF_FLOAT}},
            {P::RGBA16Float, {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}},
            {P::R32Float, {GL_R32F, GL_RED, GL_FLOAT}},
            {P::RG32Float, {GL_RG32F, GL_RG, GL_FLOAT}},
            {P::RGBA32Float, {GL_RGBA32F, GL_RGBA, GL_FLOAT}},
            {P::R16Uint, {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT}},
            {P::RG11B10Float, {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV}},
            {P::Depth32Float, {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT}},
        };
        const auto found = table.find(p);
        if (found == table.end())
            return false;
        f = found->second;
        return true;
    }

    // Returns false so that callers can record the reason and leave in one statement.
    bool fail(const std::string& why)
    {
        m_why = why;
        return false;
    }

    // The kept target of a stand-in texture, made (all its levels) on first use.
    GLuint target(const std::shared_ptr<mtl::Texture>& texture, const Format& f, bool& made)
    {
        // Tells the caller that the texture is new. Its contents are then undefined, so a pass
        // that loads it has to fill or clear it first.
        made = false;
        // Looking up an unknown texture adds an entry of 0, which marks it as not made yet. The
        // reference writes the new name straight into the map.
        GLuint& name = m_targets[texture.get()];
        if (name != 0)
            return name;
        made = true;
        gl.GenTextures(1, &name);
        gl.BindTexture(GL_TEXTURE_2D, name);
        // Storage for the whole mip chain is fixed at once, so a later pass can draw into another
        // level of the same texture without making it anew.
        gl.TexStorage2D(GL_TEXTURE_2D, GLsizei(std::max(1u, texture->mipmapLevelCount())), f.internal,
                        GLsizei(texture->width()), GLsizei(texture->height()));
        // The highest level index, one less than the count: 2 for a texture of three levels.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(std::max(1u, texture->mipmapLevelCount())) - 1);
        return name;
    }

    // Deletes the textures as well as the entries, so nothing may still need to read them.
    void forgetTargets()
    {
        for (const auto& t : m_targets)
            gl.DeleteTextures(1, &t.second);
        m_targets.clear();
    }

    // Binds the pass's attachments (colour ones in their slots, depth), applies their load
    // actions and draws. A target made now that the pass loads starts as `loaded` (the first
    // colour one, where given), else as the stand-in's bytes with `seed`, else cleared.
    bool drawPass(const std::vector<const mtl::standin::CapturedDraw*>& draws,
                  const std::vector<ReplayProgram>& programs, const std::vector<float>* loaded, bool seed)
    {
        // Each draw needs its program at the same position in the other list.
        if (!m_ok || draws.empty() || draws.size() != programs.size())
            return fail("nothing to replay");
        // The first draw speaks for the pass; attachments, load actions and clear values are taken
        // from it alone.
        const mtl::RenderPassDescriptor& pass = draws[0]->pass;
        GLuint framebuffer = 0;
        gl.GenFramebuffers(1, &framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GLenum buffers[mtl::MaxColorAttachments] = {};
        int width = 0, height = 0;
        // Slots to clear are gathered here and cleared later, since the clear needs the finished
        // framebuffer with its draw buffers set.
        std::vector<GLint> clears;
        for (uint32_t i = 0; i < mtl::MaxColorAttachments; ++i) {
            const mtl::RenderPassColorAttachmentDescriptor& a = pass.colorAttachments[i];
            // An empty slot stays in the array as GL_NONE, so that fragment output i still goes to
            // attachment i when slots before it are unused.
            buffers[i] = GL_NONE;
            if (a.texture == nullptr)
                continue;
            Format f;
            if (!format(a.texture->pixelFormat(), f))
                return fail("colour format");
            bool made = false;
            const GLuint name = target(a.texture, f, made);
            // The size of the level drawn into, not of the whole texture: level 2 of a 256-wide
            // target is 64 wide. With several attachments the last one's size stands, so they are
            // expected to agree.
            width = int(std::max(1u, a.texture->width() >> a.level));
            height = int(std::max(1u, a.texture->height() >> a.level));
            // A target kept from an earlier pass skips this and keeps what was drawn there, which
            // is what a load means.
            if (made && a.loadAction == mtl::LoadAction::Load) {
                gl.BindTexture(GL_TEXTURE_2D, name);
                gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
                // The start image fills slot 0 alone, and just when its size fits: 4 floats for
                // each pixel of this level. One of another size is passed over, and the slot is
                // then cleared when seed is false.
                if (i == 0 && loaded != nullptr && loaded->size() == size_t(width) * height * 4)
                    // Texture row 0 is window row 0, the top one under the upper-left origin.
                    gl.TexSubImage2D(GL_TEXTURE_2D, GLint(a.level), 0, 0, width, height, GL_RGBA, GL_FLOAT,
                                     loaded->data());
                else if (seed)
                    upload(a.texture, f, a.level);
                else
                    made = false; // cleared below, as a pass without a start image
            }
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D, name,
                                    GLint(a.level));
            // Which slots get cleared depends on seed. With it, just those whose load action is
            // Clear; a target that loads or does not care keeps its contents. Without it, the
            // others are cleared too, except a loading slot that received its start image, where
            // `made` is still true.
            buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
            // Without a start image every pass but a loading one starts from its clear colour.
            if (a.loadAction == mtl::LoadAction::Clear || (!seed && !(made && a.loadAction == mtl::LoadAction::Load)))
                clears.push_back(GLint(i));
        }
        const std::shared_ptr<mtl::Texture>& depth = pass.depthAttachment.texture;
        if (depth != nullptr) {
            Format f;
            if (!format(depth->pixelFormat(), f))
                return fail("depth format");
            bool made = false;
            const GLuint name = target(depth, f, made);
            // Depth gives the size just when no colour attachment did, as in a shadow pass.
            if (width == 0) {
                width = int(std::max(1u, depth->width() >> pass.depthAttachment.level));
                height = int(std::max(1u, depth->height() >> pass.depthAttachment.level));
            }
            if (made && seed && pass.depthAttachment.loadAction == mtl::LoadAction::Load) {
                gl.BindTexture(GL_TEXTURE_2D, name);
                upload(depth, f, pass.depthAttachment.level);
            }
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name,
                                    GLint(pass.depthAttachment.level));
        }
        // The sizes are at least 1 once an attachment was found, so 0 means the pass has none.
        if (width == 0)
            return fail("no attachment");
        // A framebuffer object starts with colour attachment 0 as its one draw buffer, so without
        // this call the other slots would get no output.
        gl.DrawBuffers(GLsizei(mtl::MaxColorAttachments), buffers);
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return fail("framebuffer incomplete");
        // Puts window row 0 at the top and takes clip depth as 0 to 1, so that uploads, drawing
        // and read-back agree on the row order with no flip.
        gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // An index with all bits set, 0xFFFF for 16-bit indices and 0xFFFFFFFF for 32-bit ones,
        // ends the current strip instead of naming a vertex.
        gl.Enable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
        // Metal encodes into sRGB targets always.
        gl.Enable(GL_FRAMEBUFFER_SRGB);
        // Buffer clears obey the depth and colour masks, and draw() leaves them as its last draw
        // set them. Without this reset, a pass could start with a clear that is partly or wholly
        // masked out.
        gl.DepthMask(GL_TRUE);
        gl.Disable(GL_BLEND);
        for (uint32_t i = 0; i < mtl::MaxColorAttachments; ++i)
            gl.ColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        for (const GLint slot : clears) {
            const mtl::ClearColor& colour = pass.colorAttachments[slot].clearColor;
            const float clear[4] = {float(colour.red), float(colour.green), float(colour.blue), float(colour.alpha)};
            // The slot number here is an index into the draw buffers, which equals the attachment
            // number because of how `buffers` was filled.
            gl.ClearBufferfv(GL_COLOR, slot, clear);
        }
        const float clearDepth = float(pass.depthAttachment.clearDepth);
        // With seed, a depth that is loaded or not cared about keeps its values; without it depth
        // is cleared in each case, to the pass's clear depth even if the pass loads.
        if (depth != nullptr && (pass.depthAttachment.loadAction == mtl::LoadAction::Clear || !seed))
            gl.ClearBufferfv(GL_DEPTH, 0, &clearDepth);
        bool drawn = true;
        // Stops at the first draw that fails, because the ones after it build on its result.
        for (size_t i = 0; i < draws.size() && drawn; ++i)
            drawn = draw(*draws[i], programs[i], width, height);
        gl.Finish();
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &framebuffer);
        // The error test is skipped after a failed draw, so the reason that draw gave is not
        // overwritten.
        return drawn && (gl.GetError() == GL_NO_ERROR || fail("GL error"));
    }

    // Every level from `level` of a stand-in texture into the bound kept target.
    void upload(const std::shared_ptr<mtl::Texture>& texture, const Format& f, uint32_t level)
    {
        // Writes the one level given, from slice 0, into the texture now bound to GL_TEXTURE_2D.
        // If no bytes can be had, the level keeps what it held and no failure is reported.
        const uint32_t w = std::max(1u, texture->width() >> level), h = std::max(1u, texture->height() >> level);
        const std::vector<uint8_t> bytes = textureBytes(texture, level, 0);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (!bytes.empty())
            gl.TexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h), f.format, f.type,
                             bytes.data());
    }

    // One level and slice of the stand-in's texture into the bound GL target.
    bool upload2D(GLenum target, const std::shared_ptr<mtl::Texture>& texture, const Format& f, uint32_t level,
                  uint32_t slice, int layer, const std::vector<uint8_t>* kept = nullptr)
    {
        const uint32_t w = std::max(1u, texture->width() >> level), h = std::max(1u, texture->height() >> level);
        // `kept` replaces the read from the texture and must match this level's size and format.
        const std::vector<uint8_t> bytes = kept != nullptr ? *kept : textureBytes(texture, level, slice);
        if (bytes.empty())
            return fail("texture bytes");
        // GL's default of 4 would expect padded rows. A 3-texel-wide R8 level has rows of 3 bytes,
        // and GL would step 4 for each.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // An array's storage was allocated beforehand, so one layer is written into it. The other
        // case defines the level as it uploads; target is then the plain 2D one or a single cube
        // face, and layer is not used.
        if (target == GL_TEXTURE_2D_ARRAY)
            gl.TexSubImage3D(target, GLint(level), 0, 0, layer, GLsizei(w), GLsizei(h), 1, f.format, f.type,
                             bytes.data());
        else
            gl.TexImage2D(target, GLint(level), GLint(f.internal), GLsizei(w), GLsizei(h), 0, f.format, f.type,
                          bytes.data());
        return true;
    }

    static GLenum compare(mtl::CompareFunction c)
    {
        // Indexed by the enumerator's value, so the order must follow mtl::CompareFunction: value
        // 3 gives GL_LEQUAL. The mask keeps the index within the eight entries.
        static const GLenum functions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                           GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
        return functions[uint32_t(c) & 7];
    }
    static GLenum blend(mtl::BlendFactor b)
    {
        static const GLenum factors[] = {GL_ZERO,      GL_ONE,      GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR,
                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                         GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
        // The table covers values 0 to 9, and value 4 gives GL_SRC_ALPHA, for instance. Any higher
        // value falls back to GL_ONE.
        return uint32_t(b) < 10 ? factors[uint32_t(b)] : GL_ONE;
    }
    static GLint address(mtl::SamplerAddressMode a)
    {
        switch (a) {
        case mtl::SamplerAddressMode::Repeat:
            return GL_REPEAT;
        case mtl::SamplerAddressMode::MirrorRepeat:
            return GL_MIRRORED_REPEAT;
        case mtl::SamplerAddressMode::MirrorClampToEdge:
            return GL_MIRROR_CLAMP_TO_EDGE;
        // Clamp to edge also stands in for the modes not listed above.
        default:
            return GL_CLAMP_TO_EDGE;
        }
    }

    // The sampler declarations of a GLSL text: name -> type.
    static std::map<std::string, std::string> samplerTypes(const std::string& text)
    {
        std::map<std::string, std::string> found;
        // Matches a plain declaration such as `uniform sampler2D name;` and gives name ->
        // sampler2D; prefixed types such as usampler2D match too. A precision word between uniform
        // and the type, or an array size after the name, prevents a match, and bindTextures() then
        // skips that texture.
        static const std::regex declaration(R"(uniform\s+(\w*sampler\w+)\s+(\w+)\s*;)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
            found[(*it)[2].str()] = (*it)[1].str();
        return found;
    }

    // Collects the GL names made for one draw, so that draw() can delete them together once the
    // draw is issued. Kept targets are left out, as they must outlive it.
    struct Bound
    {
        std::vector<GLuint> textures, samplers, buffers;
    };

    // The stage's textures at their units (offset by unitBase) with their samplers.
    bool bindTextures(GLuint program, const mtl::standin::CapturedStage& stage, const std::string& text,
                      GLint unitBase, Bound& bound)
    {
        const std::map<std::string, std::string> types = samplerTypes(text);
        // Three things are joined here: the captured argument gives the name and index, the GLSL
        // text gives the sampler type by that name, and the captured stage gives the texture by
        // that index.
        for (const mtl::Argument& argument : stage.arguments) {
            if (argument.type != mtl::ArgumentType::Texture)
                continue;
            const auto type = types.find(argument.name);
            const GLint location = gl.GetUniformLocation(program, argument.name.c_str());
            // The GLSL compiler may drop a sampler it finds unused, and its location is then -1.
            // Such a texture cannot affect the image, so it is skipped and not treated as a
            // failure.
            if (type == types.end() || location < 0)
                continue;
            std::shared_ptr<mtl::Texture> texture;
            for (const auto& t : stage.textures)
                if (t.first == argument.index)
                    texture = t.second;
            Format f;
            if (texture == nullptr || !format(texture->pixelFormat(), f))
                return fail("texture " + argument.name);
            // Index 2 goes to unit 2 for the fragment stage and to unit 18 for the vertex stage.
            // Indices have to stay below 16, or the fragment stage's units would run into the
            // vertex stage's.
            const GLint unit = unitBase + GLint(argument.index);
            gl.UseProgram(program);
            gl.Uniform1i(location, unit);
            // Selected before anything is bound, so that the uploads below bind their texture on
            // its own unit and do not disturb the ones set up before it.
            gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
            const std::string& t = type->second;
            const uint32_t levels = texture->mipmapLevelCount();
            const auto kept = m_targets.find(texture.get());
            GLuint name = 0;
            // A kept target is a plain 2D texture, so it cannot be bound for a sampler type of
            // another shape.
            if (kept != m_targets.end()) {
                // What an earlier pass of the frame drew there.
                if (t.find("Array") != std::string::npos || t.find("Cube") != std::string::npos ||
                    t.find("3D") != std::string::npos ||
                    t.find("Buffer") != std::string::npos)
                    return fail("a drawn target sampled as " + t);
                gl.BindTexture(GL_TEXTURE_2D, kept->second);
            } else {
                // Only textures made here go on the list for deletion; name stays 0 for a kept
                // target.
                gl.GenTextures(1, &name);
                bound.textures.push_back(name);
            }
            if (kept == m_targets.end() && t.find("Buffer") != std::string::npos) {
                // A row of texels read by index.
                GLuint buffer = 0;
                gl.GenBuffers(1, &buffer);
                bound.buffers.push_back(buffer);
                // The first row of level 0 is all that is taken: 256 texels of 16 bytes make 4096
                // bytes. A shorter result, an empty one included, is a failure.
                const size_t row = size_t(texture->width()) * mtl::bytesPerPixel(texture->pixelFormat());
                const std::vector<uint8_t> bytes = textureBytes(texture, 0, 0);
                if (bytes.size() < row)
                    return fail("texture bytes");
                gl.BindBuffer(GL_TEXTURE_BUFFER, buffer);
                gl.BufferData(GL_TEXTURE_BUFFER, GLsizeiptr(row), bytes.data(), GL_STATIC_DRAW);
                gl.BindTexture(GL_TEXTURE_BUFFER, name);
                gl.TexBuffer(GL_TEXTURE_BUFFER, f.internal, buffer);
                // Buffer textures have neither mip levels nor sampler state, so the rest of the
                // loop body does not apply to them.
                continue;
            }
            GLenum target = GL_TEXTURE_2D;
            if (kept != m_targets.end()) {
                // Its levels are the kept target's own.
            } else if (t.find("2DArray") != std::string::npos) {
                target = GL_TEXTURE_2D_ARRAY;
                gl.BindTexture(target, name);
                gl.TexStorage3D(target, GLsizei(levels), f.internal, GLsizei(texture->width()),
                                GLsizei(texture->height()), GLsizei(texture->arrayLength()));
                // textureBytes() returns one slice at a time, so each layer of each level is
                // uploaded separately; the slice number is also the layer.
                for (uint32_t level = 0; level < levels; ++level)
                    for (uint32_t slice = 0; slice < texture->arrayLength(); ++slice)
                        upload2D(target, texture, f, level, slice, int(slice));
            } else if (t.find("3D") != std::string::npos) {
                // A volume (a colour table): every level with all its depth.
                target = GL_TEXTURE_3D;
                gl.BindTexture(target, name);
                gl.TexStorage3D(target, GLsizei(levels), f.internal, GLsizei(texture->width()),
                                GLsizei(texture->height()), GLsizei(texture->depth()));
                gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
                // Unlike an array, a volume also shrinks in depth: level 1 of a 32 x 32 x 32 table
                // is 16 x 16 x 16. textureBytes() returns the full depth of a level, so one upload
                // per level is enough.
                for (uint32_t level = 0; level < levels; ++level) {
                    const std::vector<uint8_t> bytes = textureBytes(texture, level, 0);
                    if (bytes.empty())
                        return fail("texture bytes");
                    gl.TexSubImage3D(target, GLint(level), 0, 0, 0, GLsizei(std::max(1u, texture->width() >> level)),
                                     GLsizei(std::max(1u, texture->height() >> level)),
                                     GLsizei(std::max(1u, texture->depth() >> level)), f.format, f.type, bytes.data());
                }
            } else if (t.find("Cube") != std::string::npos) {
                // A cube the stand-in holds as six slices; any other texture leaves the unit
                // without one.
                target = GL_TEXTURE_CUBE_MAP;
                gl.BindTexture(target, name);
                if (texture->textureType() == mtl::TextureType::TypeCube)
                    for (uint32_t level = 0; level < levels; ++level)
                        for (uint32_t face = 0; face < 6; ++face)
                            upload2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), texture, f, level, face, 0);
            } else {
                gl.BindTexture(target, name);
                for (uint32_t level = 0; level < levels; ++level)
                    upload2D(target, texture, f, level, 0, 0);
            }
            // GL's default limit is far above the levels uploaded, which would make the texture
            // incomplete under a mipmapped filter. The limit belongs to the texture and not to the
            // sampler object. Kept targets got theirs when they were made.
            if (kept == m_targets.end())
                gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
            // A texture without a captured sampler at its index is read with the descriptor's
            // defaults.
            mtl::SamplerDescriptor s;
            for (const auto& sampler : stage.samplers)
                if (sampler.first == argument.index)
                    s = sampler.second;
            GLuint samplerName = 0;
            gl.GenSamplers(1, &samplerName);
            bound.samplers.push_back(samplerName);
            // GL packs Metal's separate minify and mip filters into one value. Linear minify with
            // nearest mip becomes GL_LINEAR_MIPMAP_NEAREST; when neither mip filter is set, the
            // plain form stays and just the base level is read.
            const bool linearMin = s.minFilter == mtl::SamplerMinMagFilter::Linear;
            GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
            if (s.mipFilter == mtl::SamplerMipFilter::Nearest)
                minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (s.mipFilter == mtl::SamplerMipFilter::Linear)
                minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            // GL treats an integer texture as incomplete under linear filtering, so these are read
            // with nearest whatever the sampler asks. The magnifying filter below follows the same
            // rule.
            if (f.format == GL_RED_INTEGER)
                minFilter = GL_NEAREST;
            gl.SamplerParameteri(samplerName, GL_TEXTURE_MIN_FILTER, minFilter);
            gl.SamplerParameteri(samplerName, GL_TEXTURE_MAG_FILTER,
                                 s.magFilter == mtl::SamplerMinMagFilter::Linear && f.format != GL_RED_INTEGER
                                     ? GL_LINEAR
                                     : GL_NEAREST);
            gl.SamplerParameteri(samplerName, GL_TEXTURE_WRAP_S, address(s.sAddressMode));
            gl.SamplerParameteri(samplerName, GL_TEXTURE_WRAP_T, address(s.tAddressMode));
            gl.SamplerParameteri(samplerName, GL_TEXTURE_WRAP_R, address(s.rAddressMode));
            // Compare samplers only where the text declares a shadow sampler.
            if (s.compareFunction != mtl::CompareFunction::Never && t.find("Shadow") != std::string::npos) {
                gl.SamplerParameteri(samplerName, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
                gl.SamplerParameteri(samplerName, GL_TEXTURE_COMPARE_FUNC, GLint(compare(s.compareFunction)));
            }
            // A bound sampler object takes the place of the texture's own filter and wrap
            // settings, so one texture can be read differently on two units.
            gl.BindSampler(GLuint(unit), samplerName);
        }
        return true;
    }

    bool draw(const mtl::standin::CapturedDraw& d, const ReplayProgram& p, int width, int height)
    {
        // Programs are compiled and linked anew for each draw, so nothing is shared between draws
        // but the framebuffer and the kept targets.
        const GLuint vs = compile(GL_VERTEX_SHADER, "#version 450\n" + p.vertexText);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, "#version 450\n#define BX_FRAGMENT_SHADER\n" + p.fragmentText);
        if (vs == 0 || fs == 0)
            return false;
        const GLuint program = gl.CreateProgram();
        gl.AttachShader(program, vs);
        gl.AttachShader(program, fs);
        gl.LinkProgram(program);
        GLint linked = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == 0) {
            char log[4096] = {};
            gl.GetProgramInfoLog(program, sizeof(log), nullptr, log);
            return fail(std::string("link: ") + log);
        }
        gl.UseProgram(program);
        Bound bound;
        // Uniform blocks: the buffers from index 4 on, the vertex stage's and those only the
        // fragment stage reads.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks = d.vertex.buffers;
        // GL has one set of uniform binding points for both stages. Where both have a buffer at
        // the same index, the vertex stage's bytes are the ones bound.
        for (const auto& buffer : d.fragment.buffers)
            if (std::none_of(blocks.begin(), blocks.end(), [&](const auto& b) { return b.first == buffer.first; }))
                blocks.push_back(buffer);
        for (const auto& buffer : blocks) {
            // Indices below 4 are left for vertex data, which the attribute loop uploads; from
            // there on index 5 becomes block binding 1. No call assigns bindings to blocks, so the
            // GLSL text has to state them.
            if (buffer.first < 4)
                continue;
            GLuint name = 0;
            gl.GenBuffers(1, &name);
            bound.buffers.push_back(name);
            gl.BindBuffer(GL_UNIFORM_BUFFER, name);
            gl.BufferData(GL_UNIFORM_BUFFER, GLsizeiptr(buffer.second.size()), buffer.second.data(), GL_STATIC_DRAW);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, buffer.first - 4, name);
        }
        if (!bindTextures(program, d.vertex, p.vertexText, 16, bound) ||
            !bindTextures(program, d.fragment, p.fragmentText, 0, bound))
            return false;
        // Vertex attributes from the descriptor.
        GLuint vao = 0;
        // The core profile refuses to draw without a vertex array, so one is bound even for a draw
        // that has no vertex descriptor and gets its vertices from the shader.
        gl.GenVertexArrays(1, &vao);
        gl.BindVertexArray(vao);
        // Buffer index to GL name, so that attributes interleaved in one buffer share a single
        // upload.
        std::map<uint32_t, GLuint> vertexBuffers;
        for (uint32_t a = 0; d.hasVertexDescriptor && a < mtl::MaxVertexAttributes; ++a) {
            const mtl::VertexAttributeDescriptor& attribute = d.vertexDescriptor.attributes[a];
            if (attribute.format == mtl::VertexFormat::Invalid)
                continue;
            const std::vector<uint8_t>* bytes = nullptr;
            for (const auto& buffer : d.vertex.buffers)
                if (buffer.first == attribute.bufferIndex)
                    bytes = &buffer.second;
            if (bytes == nullptr)
                return fail("vertex buffer");
            // A new entry is 0, which marks the buffer as not uploaded yet; storing the name
            // through the reference fills the map.
            GLuint& name = vertexBuffers[attribute.bufferIndex];
            if (name == 0) {
                gl.GenBuffers(1, &name);
                bound.buffers.push_back(name);
                gl.BindBuffer(GL_ARRAY_BUFFER, name);
                gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes->size()), bytes->data(), GL_STATIC_DRAW);
            }
            gl.BindBuffer(GL_ARRAY_BUFFER, name);
            // Indexed by the value of attribute.format, so the order must follow
            // mtl::VertexFormat. The integer types are handed to the shader as floats, scaled to
            // the unit range where the third field is GL_TRUE.
            static const struct
            {
                GLint size;
                GLenum type;
                GLboolean normalized;
            } formats[] = {{0, GL_FLOAT, GL_FALSE},        {1, GL_FLOAT, GL_FALSE},        {2, GL_FLOAT, GL_FALSE},
                           {3, GL_FLOAT, GL_FALSE},        {4, GL_FLOAT, GL_FALSE},        {2, GL_SHORT, GL_FALSE},
                           {4, GL_SHORT, GL_FALSE},        {4, GL_UNSIGNED_BYTE, GL_FALSE}, {2, GL_SHORT, GL_TRUE},
                           {4, GL_SHORT, GL_TRUE},         {4, GL_UNSIGNED_BYTE, GL_TRUE}};
            // Values past the end of the table use its last entry.
            const auto& f = formats[std::min<uint32_t>(uint32_t(attribute.format), 10)];
            const mtl::VertexBufferLayoutDescriptor& layout = d.vertexDescriptor.layouts[attribute.bufferIndex];
            // The pointer argument is a byte offset into the buffer bound just above, so that
            // binding has to be the attribute's own at this moment.
            gl.VertexAttribPointer(a, f.size, f.type, f.normalized, GLsizei(layout.stride),
                                   reinterpret_cast<const void*>(uintptr_t(attribute.offset)));
            gl.EnableVertexAttribArray(a);
            // A divisor of 0 steps once per vertex. A per-instance layout with a step rate of 2
            // moves to its next element after every second instance.
            gl.VertexAttribDivisor(a, layout.stepFunction == mtl::VertexStepFunction::PerInstance ? layout.stepRate
                                                                                                   : 0);
        }
        // States.
        gl.Viewport(GLint(d.viewport.originX), GLint(d.viewport.originY),
                    d.viewportSet ? GLsizei(d.viewport.width) : width, d.viewportSet ? GLsizei(d.viewport.height) : height);
        gl.DepthRangef(d.viewportSet ? float(d.viewport.znear) : 0.0f, d.viewportSet ? float(d.viewport.zfar) : 1.0f);
        // Stays enabled even for a draw that needs no test, because GL writes depth only while the
        // test is on. A compare function of Always with writes off has the effect of no depth
        // test.
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(compare(d.depthStencil.depthCompareFunction));
        gl.DepthMask(d.depthStencil.depthWriteEnabled ? GL_TRUE : GL_FALSE);
        // Clamping keeps geometry beyond the near and far planes and limits its depth to the
        // range, where clipping would cut it away.
        if (d.depthClipMode == mtl::DepthClipMode::Clamp)
            gl.Enable(GL_DEPTH_CLAMP);
        else
            gl.Disable(GL_DEPTH_CLAMP);
        // Metal's front faces wind clockwise in window space.
        gl.FrontFace(GL_CW);
        if (d.cullMode == mtl::CullMode::None) {
            gl.Disable(GL_CULL_FACE);
        } else {
            gl.Enable(GL_CULL_FACE);
            gl.CullFace(d.cullMode == mtl::CullMode::Front ? GL_FRONT : GL_BACK);
        }
        gl.PolygonMode(GL_FRONT_AND_BACK, d.fillMode == mtl::TriangleFillMode::Lines ? GL_LINE : GL_FILL);
        // GL takes the slope factor first and the constant bias second.
        if (d.depthBias != 0.0f || d.slopeScale != 0.0f) {
            gl.Enable(GL_POLYGON_OFFSET_FILL);
            gl.PolygonOffset(d.slopeScale, d.depthBias);
        } else {
            gl.Disable(GL_POLYGON_OFFSET_FILL);
        }
        // Set per slot, as the attachments of one pass can blend and mask differently. The masks
        // stay in force after the draw, which is why drawPass() opens them again before it clears.
        for (GLuint i = 0; i < mtl::MaxColorAttachments; ++i) {
            const mtl::RenderPipelineColorAttachmentDescriptor& c = d.colorAttachments[i];
            if (c.blendingEnabled) {
                gl.Enablei(GL_BLEND, i);
                gl.BlendFuncSeparatei(i, blend(c.sourceRGBBlendFactor), blend(c.destinationRGBBlendFactor),
                                      blend(c.sourceAlphaBlendFactor), blend(c.destinationAlphaBlendFactor));
            } else {
                gl.Disablei(GL_BLEND, i);
            }
            gl.ColorMaski(i, (c.writeMask & mtl::ColorWriteMaskRed) != 0, (c.writeMask & mtl::ColorWriteMaskGreen) != 0,
                          (c.writeMask & mtl::ColorWriteMaskBlue) != 0, (c.writeMask & mtl::ColorWriteMaskAlpha) != 0);
        }
        // Indexed by the captured primitive type, points first and triangle strips last; a larger
        // value is drawn as a strip.
        static const GLenum modes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};
        const GLenum mode = modes[std::min<uint32_t>(uint32_t(d.type), 4)];
        if (d.indexed) {
            GLuint indices = 0;
            gl.GenBuffers(1, &indices);
            bound.buffers.push_back(indices);
            // This binding is stored in the bound vertex array, so it has to follow
            // glBindVertexArray.
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.indices.size()), d.indices.data(), GL_STATIC_DRAW);
            // The null pointer means offset 0: d.indices must begin at the draw's first index.
            // baseVertex is added to each index read, so index 3 with a base of 100 fetches vertex
            // 103.
            gl.DrawElementsInstancedBaseVertexBaseInstance(
                mode, GLsizei(d.vertexCount), d.indexType == mtl::IndexType::UInt32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                nullptr, GLsizei(d.instanceCount), d.baseVertex, d.baseInstance);
        } else {
            gl.DrawArraysInstancedBaseInstance(mode, GLint(d.vertexStart), GLsizei(d.vertexCount),
                                               GLsizei(d.instanceCount), d.baseInstance);
        }
        // Read before the clean-up, so that the code reported comes from this draw and its set-up
        // and not from the deletions.
        const GLenum error = gl.GetError();
        gl.BindVertexArray(0);
        gl.DeleteVertexArrays(1, &vao);
        gl.DeleteBuffers(GLsizei(bound.buffers.size()), bound.buffers.data());
        // These are the textures uploaded for this draw; targets drawn by earlier passes are not
        // among them.
        gl.DeleteTextures(GLsizei(bound.textures.size()), bound.textures.data());
        // Covers 16 units for each of the two stages. A sampler left bound would override the
        // settings of whatever texture a later draw puts on that unit.
        for (GLuint unit = 0; unit < 32; ++unit)
            gl.BindSampler(unit, 0);
        gl.DeleteSamplers(GLsizei(bound.samplers.size()), bound.samplers.data());
        gl.DeleteProgram(program);
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        return error == GL_NO_ERROR || fail("GL error " + std::to_string(error) + " drawing");
    }

    // Gives 0 on failure and leaves the stage and the log in m_why. draw() compiles both stages
    // before it tests either, so a fragment failure replaces the message of a vertex one.
    GLuint compile(GLenum stage, const std::string& text)
    {
        const GLuint shader = gl.CreateShader(stage);
        const char* source = text.c_str();
        gl.ShaderSource(shader, 1, &source, nullptr);
        gl.CompileShader(shader);
        GLint compiled = 0;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (compiled != 0)
            return shader;
        char log[4096] = {};
        gl.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
        m_why = std::string(stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + log;
        gl.DeleteShader(shader);
        return 0;
    }

// The one list of GL functions in use: the name without its gl prefix, and the pointer type. It is
// expanded twice, into the members of Functions and into the loading code, so a new function needs
// one new line here and the two cannot drift apart. Commas inside a signature do no harm, since
// they stand within parentheses.
#define BX_REPLAY_GL_FUNCTIONS(X)                                                                                \
    X(CreateShader, PFNGLCREATESHADERPROC)                                                                       \
    X(ShaderSource, PFNGLSHADERSOURCEPROC)                                                                       \
    X(CompileShader, PFNGLCOMPILESHADERPROC)                                                                     \
    X(GetShaderiv, PFNGLGETSHADERIVPROC)                                                                         \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                                                               \
    X(DeleteShader, PFNGLDELETESHADERPROC)                                                                       \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC)                                                                     \
    X(AttachShader, PFNGLATTACHSHADERPROC)                                                                       \
    X(LinkProgram, PFNGLLINKPROGRAMPROC)                                                                         \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC)                                                                       \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                                                             \
    X(UseProgram, PFNGLUSEPROGRAMPROC)                                                                           \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC)                                                                     \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                                                           \
    X(Uniform1i, PFNGLUNIFORM1IPROC)                                                                             \
    X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                                                                 \
    X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC)                                                                 \
    X(DeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)                                                           \
    X(GenBuffers, PFNGLGENBUFFERSPROC)                                                                           \
    X(BindBuffer, PFNGLBINDBUFFERPROC)                                                                           \
    X(BufferData, PFNGLBUFFERDATAPROC)                                                                           \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                                     \
    X(BindBufferBase, PFNGLBINDBUFFERBASEPROC)                                                                   \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                                                         \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)                                                 \
    X(VertexAttribDivisor, PFNGLVERTEXATTRIBDIVISORPROC)                                                         \
    X(ClipControl, PFNGLCLIPCONTROLPROC)                                                                         \
    X(ActiveTexture, PFNGLACTIVETEXTUREPROC)                                                                     \
    X(TexStorage2D, PFNGLTEXSTORAGE2DPROC)                                                                       \
    X(TexStorage3D, PFNGLTEXSTORAGE3DPROC)                                                                       \
    X(TexSubImage3D, PFNGLTEXSUBIMAGE3DPROC)                                                                     \
    X(TexBuffer, PFNGLTEXBUFFERPROC)                                                                             \
    X(GenSamplers, PFNGLGENSAMPLERSPROC)                                                                         \
    X(DeleteSamplers, PFNGLDELETESAMPLERSPROC)                                                                   \
    X(BindSampler, PFNGLBINDSAMPLERPROC)                                                                         \
    X(SamplerParameteri, PFNGLSAMPLERPARAMETERIPROC)                                                             \
    X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                                                                 \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                                                                 \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                                                           \
    X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)                                                       \
    X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)                                                   \
    X(ClearBufferfv, PFNGLCLEARBUFFERFVPROC)                                                                     \
    X(DepthRangef, PFNGLDEPTHRANGEFPROC)                                                                         \
    X(DrawElementsInstancedBaseVertexBaseInstance, PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEPROC)         \
    X(DrawArraysInstancedBaseInstance, PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEPROC)                                 \
    X(GenTextures, void(GLAPIENTRY*)(GLsizei, GLuint*))                                                          \
    X(BindTexture, void(GLAPIENTRY*)(GLenum, GLuint))                                                            \
    X(DeleteTextures, void(GLAPIENTRY*)(GLsizei, const GLuint*))                                                 \
    X(TexImage2D, void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
    X(TexParameteri, void(GLAPIENTRY*)(GLenum, GLenum, GLint))                                                   \
    X(TexSubImage2D, void(GLAPIENTRY*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
    X(GetTexImage, void(GLAPIENTRY*)(GLenum, GLint, GLenum, GLenum, void*))                                      \
    X(PixelStorei, void(GLAPIENTRY*)(GLenum, GLint))                                                             \
    X(Enable, void(GLAPIENTRY*)(GLenum))                                                                         \
    X(Disable, void(GLAPIENTRY*)(GLenum))                                                                        \
    X(DepthFunc, void(GLAPIENTRY*)(GLenum))                                                                      \
    X(DepthMask, void(GLAPIENTRY*)(GLboolean))                                                                   \
    X(ColorMaski, PFNGLCOLORMASKIPROC)                                                                           \
    X(DrawBuffers, PFNGLDRAWBUFFERSPROC)                                                                         \
    X(BlendFuncSeparatei, PFNGLBLENDFUNCSEPARATEIPROC)                                                           \
    X(Enablei, PFNGLENABLEIPROC)                                                                                 \
    X(Disablei, PFNGLDISABLEIPROC)                                                                               \
    X(FrontFace, void(GLAPIENTRY*)(GLenum))                                                                      \
    X(CullFace, void(GLAPIENTRY*)(GLenum))                                                                       \
    X(PolygonMode, void(GLAPIENTRY*)(GLenum, GLenum))                                                            \
    X(PolygonOffset, void(GLAPIENTRY*)(GLfloat, GLfloat))                                                        \
    X(Viewport, void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei))                                               \
    X(ReadPixels, void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                      \
    X(Finish, void(GLAPIENTRY*)())                                                                               \
    X(GetError, GLenum(GLAPIENTRY*)())

    struct Functions
    {
// A raw function pointer type cannot be written in front of a member's name. Wrapping it in
// type_identity_t makes it an ordinary type name, so that both kinds of list entry work.
#define BX_REPLAY_MEMBER(name, type) std::type_identity_t<type> name = nullptr;
        BX_REPLAY_GL_FUNCTIONS(BX_REPLAY_MEMBER)
#undef BX_REPLAY_MEMBER
    };

    bool load()
    {
// The entry Enable looks up "glEnable", the two string parts being joined by the preprocessor and
// compiler. The first function not found ends load() with its name in why(), and the pointers
// after it stay null.
#define BX_REPLAY_LOAD(name, type)                                                                               \
    gl.name = reinterpret_cast<std::type_identity_t<type>>(OSMesaGetProcAddress("gl" #name));                                         \
    if (gl.name == nullptr)                                                                                      \
        return fail("no gl" #name);
        BX_REPLAY_GL_FUNCTIONS(BX_REPLAY_LOAD)
#undef BX_REPLAY_LOAD
        return true;
    }
#undef BX_REPLAY_GL_FUNCTIONS

    OSMesaContext m_context = nullptr;
    // The single RGBA pixel the context is made current with; nothing reads it.
    unsigned char m_dummy[4] = {};
    Functions gl;
    bool m_ok = false;
    std::string m_why;
    // Written by replay() alone. After replayPass() the depths are fetched with readTargetDepth().
    std::vector<float> m_depth;
    // The kept targets of replayPass, by the stand-in texture they stand for.
    std::map<const mtl::Texture*, GLuint> m_targets;
};
} // namespace test
