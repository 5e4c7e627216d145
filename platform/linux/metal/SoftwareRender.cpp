/*
 * Turns render-encoder calls into commands that a software command buffer runs on the CPU after
 * commit, and builds the libraries, samplers and pipeline states they use. An encoder's setters
 * edit one running state, each draw takes a snapshot of it, and the commands go into the buffer in
 * the order clears, draws, resolves. A command returns an empty string on success or the reason it
 * failed, and misuse found while encoding is reported the same way. The functions at the end read
 * the call log, queue failures and change compiler and raster settings, through state shared by
 * the whole process.
 */
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/metal/SoftwareCompiler.h"
#include "platform/linux/metal/SoftwareMetal.h"
#include "platform/linux/metal/SoftwareTexels.h"
#include "platform/linux/metal/SoftwareWorkers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace mtl::software
{
// IEEE half precision, rounded to nearest even, as the GPU stores half-float targets.
uint16_t toHalf(float value)
{
    uint32_t bits = 0;
    // Copied as bytes, because reading a float through an integer pointer would break the aliasing
    // rules.
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u)
        return static_cast<uint16_t>(sign | 0x7E00u); // NaN
    // 0x477FF000 is 65520, halfway between the largest half, 65504, and 65536. Nearest even sends
    // that tie upwards, so 65520 itself becomes infinity, while values just below it round down to
    // 65504.
    if (magnitude >= 0x477FF000u)
        return static_cast<uint16_t>(sign | 0x7C00u); // past the largest half: infinity
    // Below 2^-14 a half counts in steps of 2^-24. Anything under 2^-25 is less than half a step,
    // so it returns a zero that keeps its sign.
    if (magnitude < 0x38800000u) {
        // Subnormal or zero: shift the mantissa with its hidden bit into place.
        if (magnitude < 0x33000000u)
            return static_cast<uint16_t>(sign);
        const uint32_t exponent = magnitude >> 23;
        const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        // The exponent is 102 to 112 here, so the shift is 14 to 24 and stays within 32 bits. For
        // 2^-24 the exponent is 103 and the shift 23, which turns 0x800000 into 1, the smallest
        // subnormal.
        const uint32_t shift = 126 - exponent;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t midpoint = 1u << (shift - 1);
        // A tie goes to the even neighbour. Rounding 0x3FF up gives 0x400, which is the encoding
        // of the smallest normal half, so the carry needs no special case.
        if (rest > midpoint || (rest == midpoint && (half & 1u) != 0))
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    // Subtracting 112 << 23 changes the exponent bias from 127 to 15, and the shift drops 13
    // mantissa bits. For 1.0 that is 0x3F800000 - 0x38000000 = 0x07800000, which shifts down to
    // 0x3C00.
    uint32_t half = (magnitude - 0x38000000u) >> 13;
    const uint32_t rest = magnitude & 0x1FFFu;
    // A carry out of the mantissa runs into the exponent, as it should: 0x3FFF plus one is 0x4000,
    // or 2.0. It can't reach infinity, since magnitudes from 0x477FF000 up have returned already.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0))
        ++half;
    return static_cast<uint16_t>(sign | half);
}

// The float a half holds: subnormals, infinities and NaNs included.
float fromHalf(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits = 0;
    if (exponent == 0x1Fu) {
        // A zero mantissa gives infinity. Any other keeps its bits at the top of the float's
        // mantissa, so a NaN stays a NaN.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // Adding 112 changes the bias from 15 back to 127: 0x3C00 has exponent 15, which becomes
        // 127, the exponent of 1.0.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // Subnormal: normalise the mantissa.
        uint32_t shifted = 113;
        // Each shift doubles the mantissa and lowers the exponent by one, until the hidden bit is
        // set. Mantissa 1 takes ten shifts, so shifted ends at 103 and the result is 2^-24. The
        // loop ends because the mantissa is not zero.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --shifted;
        }
        bits = sign | (shifted << 23) | ((mantissa & 0x3FFu) << 13);
    } else {
        bits = sign;
    }
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

namespace
{
// The call log keeps at most this many lines; the older half goes when it is full.
constexpr size_t MaxLogLines = 1u << 16;

// One sample of the clear value in the format (integer formats take the value's integer).
void encodeClear(PixelFormat format, const double rgba[4], uint8_t* out)
{
    // Holds floats or, for integer formats, raw integer bits: a clear value of 5 is stored as
    // 0x00000005, not as the bits of 5.0f. Going through a float's value instead would round
    // integers above 2^24.
    float c[4];
    for (int i = 0; i < 4; ++i) {
        const double v = rgba[i];
        if (channelKind(format) == ChannelKind::Uint) {
            // Clamped first, because converting a double outside the target type's range is
            // undefined. The fraction is cut off, so 2.9 becomes 2, and -1 becomes 0.
            const auto u = static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0));
            std::memcpy(&c[i], &u, 4);
        } else if (channelKind(format) == ChannelKind::Sint) {
            const auto n = static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
            std::memcpy(&c[i], &n, 4);
        } else {
            c[i] = static_cast<float>(v);
        }
    }
    encodeTexel(format, c, out);
}

// Averages (8-bit and float channels) or takes the first sample of every pixel.
std::string resolveTexture(SoftwareTexture& source, const RenderPassAttachmentDescriptor& a)
{
    // A pass may ask for a resolve without naming a target; that counts as success with nothing to
    // do.
    auto* destination = static_cast<SoftwareTexture*>(a.resolveTexture.get());
    if (destination == nullptr)
        return {};
    // Integer pixels are copied byte for byte and means are encoded in the source's format, so
    // both textures must share it.
    if (destination->pixelFormat() != source.pixelFormat() || destination->sampleCount() != 1)
        return "Resolve into a texture of another format or with samples";
    // The whole source level goes to the top left corner of the target level, which may be larger
    // but not smaller.
    const Size size = source.levelSize(a.level);
    const Region from{{0, 0, 0}, {size.width, size.height, 1}};
    if (!source.contains(from, a.level, a.slice) || !destination->contains(from, a.resolveLevel, a.resolveSlice))
        return "Resolve outside its textures";
    const uint32_t bpp = bytesPerPixel(source.pixelFormat());
    const uint32_t samples = source.sampleCount();
    const size_t pixels = static_cast<size_t>(size.width) * size.height;
    // Both sides go through packed copies, with all samples coming in and one per pixel going out.
    // A level of 100 by 50 with 4 samples of 4 bytes reads 80000 bytes and writes 20000.
    std::vector<uint8_t> in(pixels * bpp * samples);
    std::vector<uint8_t> out(pixels * bpp);
    source.readRegion(from, a.level, a.slice, in.data(), static_cast<size_t>(size.width) * bpp * samples,
                      in.size());
    const PixelFormat format = source.pixelFormat();
    for (size_t p = 0; p < pixels; ++p) {
        // The samples of a pixel lie side by side. With 4 samples of 4 bytes, pixel 3 starts at
        // byte 48 and its second sample at byte 52.
        const uint8_t* px = in.data() + p * bpp * samples;
        uint8_t* dst = out.data() + p * bpp;
        // The mean of integers could be a number that no sample held, so the first sample stands
        // for the pixel.
        if (channelKind(format) != ChannelKind::Float) {
            std::memcpy(dst, px, bpp);
            continue;
        }
        // The mean in the format's own values (sRGB colour in linear light).
        float sum[4] = {0, 0, 0, 0};
        for (uint32_t s = 0; s < samples; ++s) {
            float v[4];
            decodeTexel(format, px + s * bpp, v);
            for (int c = 0; c < 4; ++c)
                sum[c] += v[c];
        }
        for (float& v : sum)
            v /= static_cast<float>(samples);
        encodeTexel(format, sum, dst);
    }
    destination->writeRegion(from, a.resolveLevel, a.resolveSlice, out.data(), static_cast<size_t>(size.width) * bpp,
                             out.size());
    return {};
}

bool resolves(StoreAction action)
{
    return action == StoreAction::MultisampleResolve || action == StoreAction::StoreAndMultisampleResolve;
}

const char* textureLabel(const std::shared_ptr<Texture>& texture) { return texture != nullptr ? "texture" : "null"; }

// Pixels in an attachment's line of clear values: a tile's width.
constexpr uint32_t ClearLinePixels = 64;
} // namespace

// Encodes the clear values while the pass is being recorded, so that filling later is plain
// copying. Attachments without a texture or with another load action are left out. Each entry
// shares ownership of its texture, which keeps it alive until the clears are dropped.
PassClears::PassClears(const RenderPassDescriptor& pass)
{
    const auto add = [&](const RenderPassAttachmentDescriptor& a, const double value[4]) {
        auto* texture = static_cast<SoftwareTexture*>(a.texture.get());
        Attachment& out = m_attachments.emplace_back();
        out.texture = a.texture;
        out.level = a.level;
        // The layer of a 3D texture is picked by its depth plane, so a slice given in the
        // descriptor is ignored.
        out.slice = texture->textureType() == TextureType::Type3D ? 0 : a.slice;
        out.plane = a.depthPlane;
        const Size size = texture->levelSize(a.level);
        out.size = Size{size.width, size.height, 1};
        // A region outside the texture is noted here and not reported yet: clearAtStart returns
        // the error when the command runs, and the other fills skip the attachment.
        out.inside = texture->contains(Region{{0, 0, a.depthPlane}, out.size}, a.level, out.slice);
        const uint32_t bpp = bytesPerPixel(texture->pixelFormat());
        // A pixel takes the bytes of all its samples, and each sample gets the same value. With 4
        // samples of 4 bytes, pixelBytes is 16 and a line of 64 pixels holds 1024 bytes.
        out.pixelBytes = bpp * texture->sampleCount();
        std::vector<uint8_t> sample(bpp);
        encodeClear(texture->pixelFormat(), value, sample.data());
        out.line.resize(static_cast<size_t>(out.pixelBytes) * ClearLinePixels);
        for (size_t i = 0; i < out.line.size(); i += bpp)
            std::memcpy(out.line.data() + i, sample.data(), bpp);
        // The extent is the largest width and the largest height, which may come from different
        // attachments. clearRect clips to the smaller ones.
        if (out.inside) {
            m_width = std::max(m_width, size.width);
            m_height = std::max(m_height, size.height);
        }
    };
    for (const RenderPassColorAttachmentDescriptor& c : pass.colorAttachments) {
        if (c.texture == nullptr || c.loadAction != LoadAction::Clear)
            continue;
        const double value[4] = {c.clearColor.red, c.clearColor.green, c.clearColor.blue, c.clearColor.alpha};
        add(c, value);
    }
    const RenderPassDepthAttachmentDescriptor& d = pass.depthAttachment;
    if (d.texture != nullptr && d.loadAction == LoadAction::Clear) {
        // Depth is passed as the first channel; the other three are fillers.
        const double value[4] = {d.clearDepth, 0, 0, 0};
        add(d, value);
    }
}

// Runs as the pass's first command. Attachments are filled in order, so those listed before one
// that is out of bounds have been filled by the time the error is returned.
std::string PassClears::clearAtStart() const
{
    const bool allInside =
        std::all_of(m_attachments.begin(), m_attachments.end(), [](const Attachment& a) { return a.inside; });
    // byDraws is read when the command runs, not when it is recorded, so recordDraw can still set
    // it while this command waits in the buffer. A single attachment out of bounds sends the run
    // on to the loop, which returns the error.
    if (byDraws && allInside)
        return {};
    for (const Attachment& a : m_attachments) {
        if (!a.inside)
            return "Render pass attachment outside its texture";
        static_cast<SoftwareTexture*>(a.texture.get())
            ->fillRegion(Region{{0, 0, a.plane}, a.size}, a.level, a.slice, a.line.data());
    }
    return {};
}

// Fills whole attachments whatever byDraws says. It returns no error: an attachment outside its
// texture is passed over.
void PassClears::clearAll() const
{
    for (const Attachment& a : m_attachments)
        if (a.inside)
            static_cast<SoftwareTexture*>(a.texture.get())
                ->fillRegion(Region{{0, 0, a.plane}, a.size}, a.level, a.slice, a.line.data());
}

// Clears from x0, y0 up to but not including x1, y1. The rectangle is clipped for each attachment
// on its own: given columns 64 to 128, a target 100 pixels wide clears 64 to 99.
void PassClears::clearRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const
{
    for (const Attachment& a : m_attachments) {
        const uint32_t right = std::min(x1, a.size.width), bottom = std::min(y1, a.size.height);
        if (!a.inside || x0 >= right || y0 >= bottom)
            continue;
        auto* texture = static_cast<SoftwareTexture*>(a.texture.get());
        const size_t bytes = static_cast<size_t>(right - x0) * a.pixelBytes;
        for (uint32_t y = y0; y < bottom; ++y) {
            uint8_t* line = texture->texelAt(a.level, a.slice, x0, y, a.plane);
            // Repeats the prepared line along the row. At 16 bytes a pixel, 100 pixels need 1600
            // bytes, so one copy of 1024 and one of 576; up to 64 pixels take a single copy.
            for (size_t done = 0; done < bytes; done += a.line.size())
                std::memcpy(line + done, a.line.data(), std::min(a.line.size(), bytes - done));
        }
    }
}

// Formats the line before taking the lock, so other threads wait just for the append. Text past
// 511 characters is cut off by vsnprintf.
void StandInState::appendLog(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(logMutex);
    // Drops 32768 lines at once. Erasing a single line each time would move the whole log for
    // every new entry.
    if (callLog.size() >= MaxLogLines)
        callLog.erase(callLog.begin(), callLog.begin() + MaxLogLines / 2);
    callLog.emplace_back(line);
}

// Holds the buffer weakly, so an encoder doesn't keep its command buffer alive. If the buffer is
// gone already, m_open stays false and nothing is recorded.
SoftwareRenderEncoder::SoftwareRenderEncoder(std::weak_ptr<SoftwareCommandBuffer> owner,
                                             const RenderPassDescriptor& pass)
    : m_owner(std::move(owner)), m_pass(pass)
{
    for (uint32_t i = 0; i < MaxColorAttachments; ++i) {
        const RenderPassColorAttachmentDescriptor& c = pass.colorAttachments[i];
        if (c.texture == nullptr)
            continue;
        STANDIN_LOG_CALL("color%u(load=%u, store=%u, clear=%g %g %g %g, resolve=%s)", i,
                      static_cast<uint32_t>(c.loadAction), static_cast<uint32_t>(c.storeAction), c.clearColor.red,
                      c.clearColor.green, c.clearColor.blue, c.clearColor.alpha, textureLabel(c.resolveTexture));
    }
    const RenderPassDepthAttachmentDescriptor& d = pass.depthAttachment;
    if (d.texture != nullptr)
        STANDIN_LOG_CALL("depth(load=%u, store=%u, clear=%g, resolve=%s)", static_cast<uint32_t>(d.loadAction),
                      static_cast<uint32_t>(d.storeAction), d.clearDepth, textureLabel(d.resolveTexture));

    auto buffer = m_owner.lock();
    m_open = buffer != nullptr;
    if (buffer == nullptr)
        return;
    auto clears = std::make_shared<PassClears>(pass);
    if (clears->empty())
        return;
    // Recorded before there can be a draw, so the clears come first in the buffer and also happen
    // in a pass that draws nothing.
    buffer->record([clears]() { return clears->clearAtStart(); });
    // Kept for the first draw command, which may take the clears over. The recorded command holds
    // the same object.
    m_clears = std::move(clears);
}

void SoftwareRenderEncoder::updateFence(const std::shared_ptr<Fence>&)
{
    if (open())
        STANDIN_LOG_CALL("updateFence()");
}

void SoftwareRenderEncoder::waitForFence(const std::shared_ptr<Fence>&)
{
    if (open())
        STANDIN_LOG_CALL("waitForFence()");
}

// Puts the error in the buffer at the place where it happened, as a command that just returns it.
// Dropping m_draws makes later draws start a new command behind the error instead of joining one
// in front of it. Dropping m_clears leaves clears that no draw has taken to clearAtStart.
void SoftwareRenderEncoder::fail(const std::string& why)
{
    m_draws.reset();
    m_clears.reset();
    if (auto owner = m_owner.lock())
        owner->record([why]() { return why; });
}

// Records the resolves behind all draws and lets go of the buffer. A second call finds no owner
// and returns without logging.
void SoftwareRenderEncoder::endEncoding()
{
    auto owner = m_owner.lock();
    if (owner == nullptr)
        return;
    STANDIN_LOG_CALL("endEncoding()");
    m_draws.reset();
    m_clears.reset();
    // The command may run after the encoder is destroyed, so it carries its own copy of the pass,
    // which also keeps the textures alive until then.
    RenderPassDescriptor copy = m_pass;
    owner->record([copy]() -> std::string {
        for (const RenderPassColorAttachmentDescriptor& c : copy.colorAttachments) {
            if (c.texture != nullptr && resolves(c.storeAction)) {
                std::string error = resolveTexture(*static_cast<SoftwareTexture*>(c.texture.get()), c);
                if (!error.empty())
                    return error;
            }
        }
        const RenderPassDepthAttachmentDescriptor& d = copy.depthAttachment;
        if (d.texture != nullptr && resolves(d.storeAction))
            return resolveTexture(*static_cast<SoftwareTexture*>(d.texture.get()), d);
        return {};
    });
    // The resolves have to be in the buffer before it learns that the encoder ended, or another
    // encoder's commands could get in front of them.
    owner->encoderEnded();
    m_owner.reset();
    m_open = false;
}

// One empty table shared by everyone who has no bindings. The static pointer holds a reference of
// its own, so any state pointing here sees a use count above one and copies the table before
// writing to it.
const std::shared_ptr<const StageBindings>& emptyStageBindings()
{
    static const std::shared_ptr<const StageBindings> empty = std::make_shared<const StageBindings>();
    return empty;
}

StageBindings& SoftwareRenderEncoder::vertexBindings()
{
    // Copied on change: draws already recorded keep the bindings they were made with.
    if (m_state.vertex.use_count() > 1)
        m_state.vertex = std::make_shared<StageBindings>(*m_state.vertex);
    // The encoder now holds the sole reference, so no recorded draw sees the write.
    return const_cast<StageBindings&>(*m_state.vertex);
}

// Follows the same copy-on-change rule as vertexBindings. The two tables are separate, so changing
// a fragment slot doesn't copy the vertex bindings.
StageBindings& SoftwareRenderEncoder::fragmentBindings()
{
    if (m_state.fragment.use_count() > 1)
        m_state.fragment = std::make_shared<StageBindings>(*m_state.fragment);
    return const_cast<StageBindings&>(*m_state.fragment);
}

// Both draw calls end here. The pipeline pointer is used without a check, so the caller must have
// tested m_hasPipeline first.
void SoftwareRenderEncoder::recordDraw(DrawCall draw)
{
    // Copies the settings but shares the binding tables, which raises their use count and makes
    // the next setter copy before it writes.
    draw.state = m_state;
    // Functions without code draw nothing, so read nothing either.
    if (!draw.state.pipeline->drawable())
        return;
    // Checked while encoding, so a draw with bad bindings becomes an error at its place in the
    // buffer and doesn't reach executeDraws.
    const std::string why = checkDrawBindings(draw);
    if (!why.empty()) {
        fail(why);
        return;
    }
    auto owner = m_owner.lock();
    if (owner == nullptr)
        return;
    // Made at the first draw that passes the checks, then shared by all draw commands of this
    // encoder.
    if (m_targets == nullptr)
        m_targets = std::make_shared<const RenderPassDescriptor>(m_pass);
    auto shared = std::make_shared<DrawCall>(std::move(draw));
    // Consecutive draws join one command: it runs once the buffer is committed, after the
    // encoder ended, so the list is complete by then.
    if (m_draws != nullptr) {
        // As record does, a buffer committed already takes nothing more.
        if (owner->status() == CommandBufferStatus::NotEnqueued)
            m_draws->push_back(std::move(shared));
        return;
    }
    m_draws = std::make_shared<std::vector<std::shared_ptr<DrawCall>>>(1, std::move(shared));
    // Right after the clears, the draws' tiles clear: only a buffer that takes the draws may
    // leave its clears to them.
    std::shared_ptr<const PassClears> clears;
    // Left over from the constructor until the first draw command. A draw command begun later,
    // after fail, finds it null and so can't wipe what was drawn before.
    if (m_clears != nullptr && owner->status() == CommandBufferStatus::NotEnqueued) {
        // The flag sits in the object that the recorded clear command also holds, and tells that
        // command to leave the fill to these draws.
        m_clears->byDraws = true;
        clears = std::move(m_clears);
    }
    m_clears.reset();
    // Holds the list itself and not a copy, which is how draws pushed later reach this command.
    owner->record([targets = m_targets, draws = m_draws, clears]() {
        return executeDraws(*targets, *draws, clears.get());
    });
}

void SoftwareRenderEncoder::setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state)
{
    if (!open())
        return;
    // Setting a null state is allowed, but the next draw then fails with a message instead of
    // following a null pointer.
    m_hasPipeline = state != nullptr;
    m_state.pipeline = std::static_pointer_cast<SoftwarePipelineState>(state);
    STANDIN_LOG_CALL("setRenderPipelineState(%s)", state != nullptr ? "state" : "null");
}

// An index past the last slot is logged but changes nothing. A null buffer empties the slot.
void SoftwareRenderEncoder::setVertexBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t index)
{
    if (open() && index < MaxBufferArguments) {
        StageBindings& b = vertexBindings();
        b.buffers[index] = std::static_pointer_cast<SoftwareBuffer>(buffer);
        b.offsets[index] = offset;
        // A slot has one source, a buffer or inline bytes, so setting one drops the other.
        b.bytes[index].reset();
    }
    if (open())
        STANDIN_LOG_CALL("setVertexBuffer(%s, %zu, %u)", buffer != nullptr ? "buffer" : "null", offset,
                                    index);
}

void SoftwareRenderEncoder::setVertexBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets,
                                             uint32_t start, uint32_t count)
{
    if (!open())
        return;
    // With a count of zero the table isn't touched, which avoids copying it for nothing. Entries
    // past the last slot are dropped and the earlier ones still bind.
    if (count > 0) {
        StageBindings& b = vertexBindings();
        for (uint32_t i = 0; i < count && start + i < MaxBufferArguments; ++i) {
            b.buffers[start + i] = std::static_pointer_cast<SoftwareBuffer>(buffers[i]);
            b.offsets[start + i] = offsets[i];
            b.bytes[start + i].reset();
        }
    }
    // The list of offsets serves the log alone, so it isn't built while logging is off.
    StandInState& state = StandInState::get();
    if (!state.logging())
        return;
    char list[256] = {};
    size_t used = 0;
    // snprintf returns the length it wanted to write, so used can pass 256 when the text is cut
    // off. The loop test then stops before sizeof(list) - used could wrap around.
    for (uint32_t i = 0; i < count && used < sizeof(list); ++i)
        used += static_cast<size_t>(
            std::snprintf(list + used, sizeof(list) - used, i > 0 ? " %zu" : "%zu", offsets[i]));
    STANDIN_LOG_CALL("setVertexBuffers(%u..%u, offsets=%s)", start, start + count - 1, list);
}

// Moves the offset and leaves the slot's buffer bound. It still goes through vertexBindings, so
// draws recorded earlier keep their old offset.
void SoftwareRenderEncoder::setVertexBufferOffset(size_t offset, uint32_t index)
{
    if (open() && index < MaxBufferArguments)
        vertexBindings().offsets[index] = offset;
    if (open())
        STANDIN_LOG_CALL("setVertexBufferOffset(%zu, %u)", offset, index);
}

void SoftwareRenderEncoder::setVertexBytes(const void* bytes, size_t length, uint32_t index)
{
    if (!open())
        return;
    // Null with length zero is accepted and binds an empty block; null with a length is logged but
    // binds nothing.
    if (index < MaxBufferArguments && (bytes != nullptr || length == 0)) {
        StageBindings& b = vertexBindings();
        const auto* begin = static_cast<const uint8_t*>(bytes);
        // The bytes are copied, so the caller may reuse its memory as soon as the call returns.
        b.bytes[index] = std::make_shared<std::vector<uint8_t>>(begin, begin + length);
        b.buffers[index].reset();
    }
    STANDIN_LOG_CALL("setVertexBytes(%zu, %u)", length, index);
    StandInState& state = StandInState::get();
    if (!state.logging() || (bytes == nullptr && length > 0))
        return;
    // While logging is on, a second copy is kept by index for lastVertexBytes, and a later call
    // for the same index replaces it. It lies in the shared state, hence the lock.
    const auto* begin = static_cast<const uint8_t*>(bytes);
    std::lock_guard<std::mutex> lock(state.logMutex);
    state.vertexBytes[index].assign(begin, begin + length);
}

void SoftwareRenderEncoder::setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t index)
{
    if (open() && index < MaxBufferArguments) {
        StageBindings& b = fragmentBindings();
        b.buffers[index] = std::static_pointer_cast<SoftwareBuffer>(buffer);
        b.offsets[index] = offset;
        b.bytes[index].reset();
    }
    if (open())
        STANDIN_LOG_CALL("setFragmentBuffer(%s, %zu, %u)", buffer != nullptr ? "buffer" : "null",
                                    offset, index);
}

void SoftwareRenderEncoder::setFragmentBufferOffset(size_t offset, uint32_t index)
{
    if (open() && index < MaxBufferArguments)
        fragmentBindings().offsets[index] = offset;
    if (open())
        STANDIN_LOG_CALL("setFragmentBufferOffset(%zu, %u)", offset, index);
}

// Copies the bytes as setVertexBytes does, but keeps no extra copy for the log.
void SoftwareRenderEncoder::setFragmentBytes(const void* bytes, size_t length, uint32_t index)
{
    if (open() && index < MaxBufferArguments && (bytes != nullptr || length == 0)) {
        StageBindings& b = fragmentBindings();
        const auto* begin = static_cast<const uint8_t*>(bytes);
        b.bytes[index] = std::make_shared<std::vector<uint8_t>>(begin, begin + length);
        b.buffers[index].reset();
    }
    if (open())
        STANDIN_LOG_CALL("setFragmentBytes(%zu, %u)", length, index);
}

// A null texture empties the slot. The draw's snapshot shares ownership of the texture, so the
// caller may release its own reference after drawing.
void SoftwareRenderEncoder::setVertexTexture(const std::shared_ptr<Texture>& texture, uint32_t index)
{
    if (open() && index < MaxBufferArguments)
        vertexBindings().textures[index] = std::static_pointer_cast<SoftwareTexture>(texture);
    if (open())
        STANDIN_LOG_CALL("setVertexTexture(%s, %u)", textureLabel(texture), index);
}

void SoftwareRenderEncoder::setFragmentTexture(const std::shared_ptr<Texture>& texture, uint32_t index)
{
    if (open() && index < MaxBufferArguments)
        fragmentBindings().textures[index] = std::static_pointer_cast<SoftwareTexture>(texture);
    if (open())
        STANDIN_LOG_CALL("setFragmentTexture(%s, %u)", textureLabel(texture), index);
}

// Sampler slots run from 0 to 15; a higher index is logged and not bound.
void SoftwareRenderEncoder::setVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index)
{
    if (open() && index < 16)
        vertexBindings().samplers[index] = std::static_pointer_cast<SoftwareSamplerState>(sampler);
    if (open())
        STANDIN_LOG_CALL("setVertexSamplerState(%s, %u)", sampler != nullptr ? "sampler" : "null", index);
}

void SoftwareRenderEncoder::setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index)
{
    if (open() && index < 16)
        fragmentBindings().samplers[index] = std::static_pointer_cast<SoftwareSamplerState>(sampler);
    if (open())
        STANDIN_LOG_CALL("setFragmentSamplerState(%s, %u)", sampler != nullptr ? "sampler" : "null",
                                    index);
}

void SoftwareRenderEncoder::setViewport(const Viewport& v)
{
    if (open()) {
        // The flag lets a draw tell a viewport that was given from one that was not.
        m_state.viewport = v;
        m_state.viewportSet = true;
    }
    if (open())
        STANDIN_LOG_CALL("setViewport(%g, %g, %g, %g, %g, %g)", v.originX, v.originY, v.width, v.height,
                                    v.znear, v.zfar);
}

void SoftwareRenderEncoder::setDepthStencilState(const std::shared_ptr<DepthStencilState>& state)
{
    if (!open())
        return;
    // Null is stored too and takes the previous state away. It is logged on its own, because the
    // other log line reads the state's descriptor.
    m_state.depthStencil = std::static_pointer_cast<SoftwareDepthStencilState>(state);
    if (state == nullptr) {
        STANDIN_LOG_CALL("setDepthStencilState(null)");
        return;
    }
    STANDIN_LOG_CALL("setDepthStencilState(compare=%u, write=%d)",
                                static_cast<uint32_t>(state->descriptor().depthCompareFunction),
                                state->descriptor().depthWriteEnabled ? 1 : 0);
}

// Like the other settings in m_state, the mode applies to draws made after this call, since
// recordDraw copies the state into each draw.
void SoftwareRenderEncoder::setTriangleFillMode(TriangleFillMode mode)
{
    if (open())
        m_state.fillMode = mode;
    if (open())
        STANDIN_LOG_CALL("setTriangleFillMode(%u)", static_cast<uint32_t>(mode));
}

void SoftwareRenderEncoder::setCullMode(CullMode mode)
{
    if (open())
        m_state.cullMode = mode;
    if (open())
        STANDIN_LOG_CALL("setCullMode(%u)", static_cast<uint32_t>(mode));
}

void SoftwareRenderEncoder::setDepthClipMode(DepthClipMode mode)
{
    if (open())
        m_state.depthClipMode = mode;
    if (open())
        STANDIN_LOG_CALL("setDepthClipMode(%u)", static_cast<uint32_t>(mode));
}

void SoftwareRenderEncoder::setDepthBias(float depthBias, float slopeScale, float clamp)
{
    if (open()) {
        // The three values belong together and are replaced as a set; a later call doesn't add to
        // them.
        m_state.depthBias = depthBias;
        m_state.slopeScale = slopeScale;
        m_state.biasClamp = clamp;
    }
    if (open())
        STANDIN_LOG_CALL("setDepthBias(%g, %g, %g)", static_cast<double>(depthBias),
                                    static_cast<double>(slopeScale), static_cast<double>(clamp));
}

void SoftwareRenderEncoder::drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount,
                                           uint32_t instanceCount, uint32_t baseInstance)
{
    if (!open())
        return;
    // Logged before the pipeline check, so a draw that fails still shows up in the log.
    STANDIN_LOG_CALL("drawPrimitives(%u, %u, %u, %u, %u)", static_cast<uint32_t>(type), vertexStart,
                                vertexCount, instanceCount, baseInstance);
    if (!m_hasPipeline) {
        fail("Draw without a render pipeline state");
        return;
    }
    DrawCall draw;
    draw.type = type;
    draw.vertexStart = vertexStart;
    draw.vertexCount = vertexCount;
    draw.instanceCount = instanceCount;
    draw.baseInstance = baseInstance;
    recordDraw(std::move(draw));
}

void SoftwareRenderEncoder::drawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, IndexType indexType,
                                                  const std::shared_ptr<Buffer>& indexBuffer,
                                                  size_t indexBufferOffset, uint32_t instanceCount,
                                                  int32_t baseVertex, uint32_t baseInstance)
{
    if (!open())
        return;
    STANDIN_LOG_CALL("drawIndexedPrimitives(%u, %u, %u, %zu, %u, %d, %u)", static_cast<uint32_t>(type),
                                indexCount, indexType == IndexType::UInt32 ? 32u : 16u, indexBufferOffset,
                                instanceCount, baseVertex, baseInstance);
    // The offset must be a multiple of this size. It is compared with the buffer's length before
    // the subtraction, which could wrap around otherwise. With 100 bytes, offset 40 and 16-bit
    // indices, 60 bytes remain: 30 indices pass and 31 fail.
    const size_t indexBytes = indexType == IndexType::UInt32 ? 4 : 2;
    if (!m_hasPipeline)
        fail("Draw without a render pipeline state");
    else if (indexBuffer == nullptr || indexBufferOffset % indexBytes != 0 ||
             indexBufferOffset > indexBuffer->length() ||
             static_cast<size_t>(indexCount) * indexBytes > indexBuffer->length() - indexBufferOffset)
        fail("Indexed draw outside its index buffer");
    else {
        DrawCall draw;
        draw.type = type;
        // For an indexed draw vertexCount holds the number of indices, and vertexStart isn't set;
        // the start comes from indexOffset.
        draw.vertexCount = indexCount;
        draw.instanceCount = instanceCount;
        draw.baseInstance = baseInstance;
        draw.indexed = true;
        draw.indexType = indexType;
        draw.indexBuffer = std::static_pointer_cast<SoftwareBuffer>(indexBuffer);
        draw.indexOffset = indexBufferOffset;
        draw.baseVertex = baseVertex;
        recordDraw(std::move(draw));
    }
}

// Gives out one encoder at a time, and none once the buffer has left the NotEnqueued state; the
// caller gets null in both cases. weak_from_this needs the buffer to be owned by a shared_ptr.
std::shared_ptr<RenderCommandEncoder> SoftwareCommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass)
{
    if (m_encoderOpen || status() != CommandBufferStatus::NotEnqueued)
        return nullptr;
    m_encoderOpen = true;
    STANDIN_LOG_CALL("renderCommandEncoder()");
    return std::make_shared<SoftwareRenderEncoder>(weak_from_this(), pass);
}

std::shared_ptr<SamplerState> SoftwareDevice::newSamplerState(const SamplerDescriptor& descriptor)
{
    return std::make_shared<SoftwareSamplerState>(descriptor);
}

std::shared_ptr<DepthStencilState> SoftwareDevice::newDepthStencilState(const DepthStencilDescriptor& descriptor)
{
    return std::make_shared<SoftwareDepthStencilState>(descriptor);
}

namespace
{
// Hands out queued failures in the order they were added, one for each call, and tells the caller
// whether there was one. It takes state.mutex itself, so a caller holding that lock would
// deadlock.
bool takeFailure(std::deque<std::string>& failures, std::string* error)
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (failures.empty())
        return false;
    if (error != nullptr)
        *error = failures.front();
    failures.pop_front();
    return true;
}

// Scans the source for its functions, then compiles it if compiling is enabled. Either step can
// fail, which returns null with the reason in error. The functions and their code are parallel
// lists, matched by index.
std::shared_ptr<Library> buildLibrary(const std::string& source, const CompileOptions& options, std::string* error)
{
    std::vector<FunctionInfo> functions;
    std::string why;
    if (!scanLibrarySource(source, functions, why)) {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }
    std::vector<FunctionCode> code;
    if (compilerSettings().enabled.load() && !compileLibrary(source, options, functions, code, why)) {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }
    // With compiling switched off the list is still empty. Growing it gives each function an
    // entry, so both lists have the same length.
    code.resize(functions.size());
    // A macro of the options may hide what the text does not show.
    for (const auto& macro : options.preprocessorMacros) {
        // Such a macro could be used by any function, so the whole library loses the promise. A
        // cleared flag is the cautious value: it claims less about the code.
        if (mayHaveEffects(macro.first) || mayHaveEffects(macro.second))
            for (FunctionInfo& f : functions)
                f.outputsOnly = false;
        if (mayWriteMemory(macro.first) || mayWriteMemory(macro.second))
            for (FunctionInfo& f : functions)
                f.writesNoMemory = false;
    }
    // All functions point to one copy of the source text, however many the library has.
    const auto text = std::make_shared<const std::string>(source);
    for (FunctionCode& c : code)
        c.source = text;
    return std::make_shared<SoftwareLibrary>(std::move(functions), std::move(code));
}

bool isValidSampleCount(uint32_t count) { return count == 1 || count == 2 || count == 4 || count == 8; }

// Returns the first problem found, or an empty string if the descriptor is accepted. A fragment
// function is optional; a vertex function is not, and later code relies on that.
std::string checkPipeline(const RenderPipelineDescriptor& d)
{
    char why[256];
    if (d.vertexFunction == nullptr)
        return "No vertex function was set";
    if (d.vertexFunction->functionType() != FunctionType::Vertex)
        return "The vertex function " + d.vertexFunction->name() + " is not a vertex function";
    if (d.fragmentFunction != nullptr && d.fragmentFunction->functionType() != FunctionType::Fragment)
        return "The fragment function " + d.fragmentFunction->name() + " is not a fragment function";
    if (!isValidSampleCount(d.sampleCount)) {
        std::snprintf(why, sizeof(why), "Sample count %u is not supported", d.sampleCount);
        return why;
    }
    for (uint32_t i = 0; i < MaxColorAttachments; ++i) {
        const PixelFormat f = d.colorAttachments[i].pixelFormat;
        // Invalid marks an unused attachment and is skipped. A depth format can't be a colour
        // target, nor can a format without a size in bytes.
        if (f != PixelFormat::Invalid && (isDepthFormat(f) || bytesPerPixel(f) == 0)) {
            std::snprintf(why, sizeof(why), "Colour attachment %u has a pixel format that is not renderable", i);
            return why;
        }
    }
    const PixelFormat depth = d.depthAttachmentPixelFormat;
    if (depth != PixelFormat::Invalid && !isDepthFormat(depth))
        return "The depth attachment's pixel format is not a depth format";
    // Attributes that the function doesn't use may be missing from the descriptor.
    for (const VertexAttribute& a : d.vertexFunction->vertexAttributes()) {
        if (!a.active)
            continue;
        if (d.vertexDescriptor == nullptr)
            return "Vertex function has input attributes but no vertex descriptor was set";
        // The range test comes first, since the index is then used to look into the descriptor's
        // array.
        if (a.attributeIndex >= MaxVertexAttributes ||
            d.vertexDescriptor->attributes[a.attributeIndex].format == VertexFormat::Invalid) {
            std::snprintf(why, sizeof(why), "Vertex attribute %s(%u) is missing from the vertex descriptor",
                          a.name.c_str(), a.attributeIndex);
            return why;
        }
        const uint32_t buffer = d.vertexDescriptor->attributes[a.attributeIndex].bufferIndex;
        // Here too the range is tested before the lookup. Strides of 16 and 20 pass, and 18 is
        // refused.
        if (buffer >= MaxBufferArguments || d.vertexDescriptor->layouts[buffer].stride % 4 != 0) {
            std::snprintf(why, sizeof(why), "Vertex buffer layout %u has a stride that is not a multiple of 4",
                          buffer);
            return why;
        }
    }
    return {};
}
} // namespace

std::shared_ptr<Library> SoftwareDevice::newLibraryWithSource(const std::string& source, const CompileOptions& options,
                                                              std::string* error)
{
    StandInState& state = StandInState::get();
    {
        // Stored before anything can fail, so lastLibrarySource also returns a source that didn't
        // build. The block releases the mutex early, because takeFailure locks it again.
        std::lock_guard<std::mutex> lock(state.mutex);
        state.lastLibrarySource = source;
        state.lastCompileOptions = options;
    }
    if (takeFailure(state.libraryFailures, error))
        return nullptr;
    return buildLibrary(source, options, error);
}

// Reads what makeLibraryData writes: four marker bytes, the source's length in four bytes with the
// lowest first, then the source. It builds with default options and leaves the remembered source
// and options alone.
std::shared_ptr<Library> SoftwareDevice::newLibraryWithData(const void* bytes, size_t size, std::string* error)
{
    StandInState& state = StandInState::get();
    if (takeFailure(state.libraryFailures, error))
        return nullptr;
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t length = 0;
    // Length bytes 2C 01 00 00 give 0x2C + 0x100 = 300. The size test keeps the reads inside the
    // data.
    if (p != nullptr && size >= 8)
        length = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
                 (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
    // The length must match exactly, so both cut-off data and extra bytes at the end are refused:
    // a source of 300 bytes needs a size of 308.
    if (p == nullptr || size < 8 || std::memcmp(p, LibraryDataMagic, 4) != 0 || length != size - 8) {
        if (error != nullptr)
            *error = "Invalid library file";
        return nullptr;
    }
    return buildLibrary(std::string(reinterpret_cast<const char*>(p + 8), length), CompileOptions(), error);
}

std::shared_ptr<RenderPipelineState> SoftwareDevice::newRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                                                            RenderPipelineReflection* reflection,
                                                                            std::string* error)
{
    StandInState& state = StandInState::get();
    std::string why;
    // A queued failure comes before the real checks and is used up even if the descriptor is bad
    // as well. Both paths report through why, where an empty string means success.
    if (!takeFailure(state.pipelineFailures, &why))
        why = checkPipeline(descriptor);
    if (!why.empty()) {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }
    if (reflection != nullptr) {
        // checkPipeline has passed, so the vertex function is not null.
        reflection->vertexArguments = static_cast<const SoftwareFunction&>(*descriptor.vertexFunction).arguments();
        // The caller may reuse a reflection object, so arguments from an earlier pipeline must not
        // remain when there is no fragment function.
        reflection->fragmentArguments.clear();
        if (descriptor.fragmentFunction != nullptr)
            reflection->fragmentArguments =
                static_cast<const SoftwareFunction&>(*descriptor.fragmentFunction).arguments();
    }
    return std::make_shared<SoftwarePipelineState>(descriptor);
}
} // namespace mtl::software

namespace mtl::standin
{
using software::StandInState;

void setCallLogEnabled(bool enabled) { StandInState::get().callLogEnabled.store(enabled); }

// Returns a copy made under the lock, so the caller can read it while other threads go on logging.
std::vector<std::string> callLog()
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.logMutex);
    return state.callLog;
}

// Also forgets the bytes kept for lastVertexBytes, as both are gathered while logging.
void clearCallLog()
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.logMutex);
    state.callLog.clear();
    state.vertexBytes.clear();
}

void setDrawCaptureEnabled(bool enabled) { StandInState::get().captureEnabled.store(enabled); }

std::vector<CapturedDraw> capturedDraws()
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.logMutex);
    return state.captured;
}

void clearCapturedDraws()
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.logMutex);
    state.captured.clear();
}

// An index without recorded bytes gives an empty vector, the same as a block of length zero.
std::vector<uint8_t> lastVertexBytes(uint32_t index)
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.logMutex);
    auto it = state.vertexBytes.find(index);
    return it != state.vertexBytes.end() ? it->second : std::vector<uint8_t>();
}

// Each call queues one failure, so calling it twice fails the next two libraries, whether built
// from source or from data. An empty message gets a default text.
void failNextLibrary(const std::string& message)
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.libraryFailures.push_back(message.empty() ? std::string("Compilation failed") : message);
}

// The default text matters here: newRenderPipelineState takes an empty reason for success, so an
// empty message would let the pipeline be built.
void failNextPipelineState(const std::string& message)
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.pipelineFailures.push_back(message.empty() ? std::string("Pipeline state failed") : message);
}

std::string lastLibrarySource()
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.lastLibrarySource;
}

CompileOptions lastCompileOptions()
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.lastCompileOptions;
}

// Builds a library whose code the caller supplies as pointers, matched to the scanned declarations
// by name. Nothing is compiled, and compile options play no part.
std::shared_ptr<Library> newLibraryWithEntries(const std::string& declarations,
                                               const std::vector<std::pair<std::string, void*>>& entries,
                                               std::string* error)
{
    std::vector<software::FunctionInfo> functions;
    std::string why;
    if (!software::scanLibrarySource(declarations, functions, why)) {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }
    std::vector<software::FunctionCode> code(functions.size());
    for (size_t i = 0; i < functions.size(); ++i) {
        // Declarations have no body to tell what they read: every argument counts.
        for (Argument& a : functions[i].arguments)
            a.active = true;
        for (VertexAttribute& a : functions[i].attributes)
            a.active = true;
        // Nor what their code does besides returning.
        functions[i].outputsOnly = functions[i].writesNoMemory = false;
        // The search goes on after a match, so the last of several entries with the same name
        // wins. A function without an entry keeps an empty one, and entries that match no function
        // are ignored.
        for (const auto& entry : entries)
            if (entry.first == functions[i].name)
                code[i].entry = entry.second;
    }
    return std::make_shared<software::SoftwareLibrary>(std::move(functions), std::move(code));
}

// Both folders change under one lock, so a reader holding it sees the old pair or the new pair and
// no mixture.
void setShaderObjectFolders(const std::string& writeFolder, const std::vector<std::string>& readFolders)
{
    software::CompilerSettings& settings = software::compilerSettings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.writeFolder = writeFolder;
    settings.readFolders = readFolders;
}

// While off, buildLibrary still scans the source and reports scan errors, but its functions get no
// code.
void setShaderCompileEnabled(bool enabled) { software::compilerSettings().enabled.store(enabled); }

void setShaderCompileTimeLimit(double seconds)
{
    software::CompilerSettings& settings = software::compilerSettings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.timeLimit = seconds;
}

size_t shaderCompileCount() { return software::compilerSettings().compiles.load(); }

void setRasterThreadCount(unsigned count) { software::WorkerPool::instance().setThreadCount(count); }

// One switch sets both the rasteriser and the texture sampling.
void setRasterVectorised(bool enabled) { software::setVectorRaster(enabled); software::setVectorSampling(enabled); }
void setQuadLockStep(bool enabled) { software::setQuadLockStep(enabled); }
size_t fragmentQuadsRun() { return software::fragmentQuadsRun(); }

// The counterpart of newLibraryWithData, which accepts the result as it is. The source isn't
// scanned here, so mistakes in it come to light when the library is built.
std::vector<uint8_t> makeLibraryData(const std::string& source)
{
    std::vector<uint8_t> bytes(software::LibraryDataMagic, software::LibraryDataMagic + 4);
    const auto length = static_cast<uint32_t>(source.size());
    // Written byte by byte, lowest first, so the layout doesn't depend on the machine's byte
    // order: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    bytes.insert(bytes.end(), source.begin(), source.end());
    return bytes;
}
} // namespace mtl::standin
