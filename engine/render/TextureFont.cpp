/*
 * Lays out UTF-8 text with a bitmap font and draws it as textured quads, on screen or in the
 * world. A glyph file gives the metrics and an image the pixels; text calls append four vertices
 * per visible character to CPU queues. flushText uploads and draws the 2D queue, while 3D text is
 * kept per render target and goes through prepareText3D, drawPreparedText3D and endText3D in that
 * order. Measuring and general layout share the line breaker nextLine, so they agree on where
 * lines end. Simple ASCII text takes a quicker path with cached quads.
 */
#include "engine/render/TextureFont.h"

#include "base/2d/Image.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/math/Matrix44.h"
#include "base/render/BufferDesc.h"
#include "base/render/IBlendState.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IDepthStencilState.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/RenderUtil.h"
#include "base/render/IProgramObject.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/render/TextureObjectDesc.h"
#include "base/render/VertexDeclarationDesc.h"
#include "base/shader/AdhocShaderManager.h"
#include "base/shader/ShaderBindingLayout.h"
#include "engine/render/TextureUtil.h"

#include "base/io/ScopedFile.h"
#include "base/log/LogManager.h"
#include "base/math/MathUtilRotation.h"
#include "base/string/StringUtilUtf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The ".font" glyph file: little-endian, no magic.
constexpr size_t HeaderBytes = 12;     // font size, fixed advance, glyph count
constexpr size_t GlyphBytes = 28;      // code point, regular and bold metrics of 12 bytes each
constexpr size_t FixedAdvanceOffset = 4;
constexpr size_t GlyphCountOffset = 8;
// The two metric blocks follow the 4-byte code point: 4 + 12 = 16, and 16 + 12 = 28, the record
// size.
constexpr size_t RegularOffset = 4;
constexpr size_t BoldOffset = 16;

// Copies the bytes because a field may lie at an unaligned address. They are taken in the host's
// order, so the file's little-endian layout needs a little-endian host.
template <typename T> T readValue(const uint8_t* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

// The advance is put into units of the font size here: at size 32 an advance of 16 becomes 0.5.
// The other fields stay in texels, since they also address the texture; layout scales them by
// m_inverseFontSize.
TextureFont::GlyphMetrics readMetrics(const uint8_t* data, float inverseFontSize)
{
    TextureFont::GlyphMetrics m;
    m.x = readValue<int16_t>(data);
    m.y = readValue<int16_t>(data + 2);
    m.width = data[4];
    m.height = data[5];
    m.offsetX = static_cast<int8_t>(data[6]);
    m.offsetY = static_cast<int8_t>(data[7]);
    m.advance = readValue<float>(data + 8) * inverseFontSize;
    return m;
}

// In vertices, not quads: 4096 hold 1024 quads of 2D text, and 256 hold 64 quads in each 3D list.
constexpr size_t InitialVertices2D = 4096;
constexpr size_t InitialVertices3D = 256;
constexpr size_t VertexHeadroom = 128;

// trunc(value) for any float: NaN gives 0, values beyond the range the nearest end.
int64_t truncateSaturated(float value)
{
    // Comparisons with NaN are false, so the clamp would let it through to an integer conversion
    // that is undefined for it.
    if (std::isnan(value))
        return 0;
    // Just under 2^63, about 9.223e18, so the clamped float still fits int64_t.
    constexpr float limit = 9.2e18f;
    return static_cast<int64_t>(std::clamp(value, -limit, limit));
}

// trunc(value) clamped to the 16-bit range; clamping first gives the same for every float.
int16_t toSnorm16(float value)
{
    // Selects rather than branches: the layout packs four of these per glyph.
    float v = value == value ? value : 0.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    // In range by now, so both conversions are defined: -1.7 gives -1 and 40000 gives 32767.
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// A screen value p as the signed normalised 16-bit of p / 4.
int16_t packPosition(float p)
{
    // 8191.75 is 32767 / 4, so 1.0 gives trunc(8192.25) = 8192, and values from 4 upwards stay at
    // 32767. packQuadPositions repeats this sum, so the two must change together.
    return toSnorm16(p * 8191.75f + 0.5f);
}

#if defined(__SSE2__)
// packPosition of a quad's left, top, right and bottom lanes, as the x, y words of its
// vertices: left-top, left-bottom, right-bottom, right-top.
__m128i packQuadPositions(__m128 v)
{
    // The same multiplication and addition as packPosition, in the same order, so that both paths
    // round alike.
    v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(8191.75f)), _mm_set1_ps(0.5f));
    // NaN gives 0, then the clamp and truncation of toSnorm16: the top by a min, the bottom
    // by the saturating pack, which the truncation's INT32_MIN below -2^31 reaches too.
    v = _mm_min_ps(_mm_and_ps(v, _mm_cmpord_ps(v, v)), _mm_set1_ps(32767.0f));
    // The low four words are now left, top, right, bottom. The zero operand only fills the upper
    // half, which the interleaving below does not read.
    const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
    // Left-top and right-bottom, then left-bottom and right-top, interleaved.
    const __m128i crossed = _mm_shufflelo_epi16(packed, _MM_SHUFFLE(1, 2, 3, 0));
    // packed holds the pairs (left, top) and (right, bottom), crossed holds (left, bottom) and
    // (right, top). Taking them in turn gives the four corners in vertex order.
    return _mm_unpacklo_epi32(packed, crossed);
}
#endif

int16_t packTexel(float t, float inverseSize)
{
    // A texel position over the texture size as a signed normalised 16-bit value: texel 128 of 256
    // gives trunc(16383.5 + 0.5) = 16384. A position past the far edge saturates at 32767.
    return toSnorm16(t * inverseSize * 32767.0f + 0.5f);
}

uint32_t packChannel(float c)
{
    // The mask keeps the low eight bits, so a channel above 1 wraps instead of saturating: 1.0
    // gives 255, but 1.01 gives 258 & 255 = 2. Callers pass channels from 0 to 1.
    return static_cast<uint32_t>(truncateSaturated(c * 255.0f + 0.5f)) & 0xFFu;
}

// A space and a hyphen are treated alike: when a wrapped line ends at one, nextLine leaves it out
// of both lines.
bool isBreakCharacter(uint32_t codePoint)
{
    return codePoint == ' ' || codePoint == '-';
}

// Two triangles share the four corners of a quad, so six indices go with four vertices.
constexpr uint32_t IndicesPerQuad = 6;
constexpr uint32_t VerticesPerQuad = 4;
constexpr uint32_t MapWriteDiscard = 1;
// One 4x4 matrix of floats: 16 * 4 bytes.
constexpr uint32_t ConstantBytes3D = 64;
// Image formats kept as texture formats, and the one renamed.
constexpr uint32_t ImageFormatR = 1;
constexpr uint32_t ImageFormatBC1 = 7;
constexpr uint32_t ImageFormatBC4 = 10;

// The 2D and 3D layouts differ in the position format alone. Position, colour and texel
// coordinates must stay in step with the fields of FontVertex2D and FontVertex3D.
std::unique_ptr<IVertexDeclaration> makeDeclaration(IRenderDevice* device, uint32_t positionFormat)
{
    VertexDeclarationDesc desc;
    desc.numStreams = 1;
    desc.attributes[BX_ATTR_POSITION].format = positionFormat;
    desc.attributes[BX_ATTR_COLOR0].format = VERTEX_FORMAT_UBYTE4_NORM;
    desc.attributes[BX_ATTR_TEXCOORD0].format = VERTEX_FORMAT_SHORT2_NORM;
    return device->createVertexDeclaration(desc);
}

// Four vertices per character is an upper bound, as a character gives at most one quad. Growth
// starts from the old capacity and adds headroom, so short texts do not reallocate one after
// another: with capacity 4096, 4090 vertices in use and 10 characters, it reserves 4096 + 40 + 128
// = 4264.
template <typename Vertex> void makeRoom(std::vector<Vertex>& vertices, size_t characters)
{
    if (vertices.capacity() < vertices.size() + 4 * characters)
        vertices.reserve(vertices.capacity() + 4 * characters + VertexHeadroom);
}
} // namespace

// Defaulted here, where the buffer interface is a complete type, as destroying the owned buffers
// needs it.
TextureFont::RunBuffers::RunBuffers() = default;
TextureFont::RunBuffers::~RunBuffers() = default;
TextureFont::RunBuffers::RunBuffers(RunBuffers&&) noexcept = default;
TextureFont::RunBuffers& TextureFont::RunBuffers::operator=(RunBuffers&&) noexcept = default;

// Without a device the font still loads its glyphs and the image's size, so text can be measured
// and queued. The image is read only after the glyph file has loaded, as it is of no use without
// metrics.
TextureFont::TextureFont(const char* texturePath, const char* glyphFilePath, IRenderDevice* device)
    : m_texturePath(texturePath != nullptr ? texturePath : ""), m_device(device)
{
    m_vertices2D.reserve(InitialVertices2D);
    // Sets the ASCII table to -1 before the first lookup; if the glyph file cannot be read, no
    // later step would do it.
    indexAsciiGlyphs();
    if (m_device != nullptr)
        createDeviceObjects();
    ScopedFile file(glyphFilePath);
    std::vector<uint8_t> data;
    if (file.readAll(data) && loadGlyphFile(data.data(), data.size()))
        loadTextureImage();
}

TextureFont::~TextureFont() = default;
TextureFont::TextureFont(TextureFont&&) noexcept = default;
TextureFont& TextureFont::operator=(TextureFont&&) noexcept = default;

void TextureFont::createDeviceObjects()
{
    m_declaration2D = makeDeclaration(m_device, VERTEX_FORMAT_SHORT2_NORM);
    m_declaration3D = makeDeclaration(m_device, VERTEX_FORMAT_FLOAT3);

    ShaderProgramBinding binding;
    // Left empty because flushText sets no constants; the 3D program alone takes a matrix.
    const ShaderBindingLayout layout2D;
    // After a failed load the program is not set. flushText and drawPreparedText3D test it before
    // they draw.
    if (AdhocShaderManager::getInstance().loadShader(m_device, "font.cg", nullptr, nullptr, 0, layout2D, binding))
        m_program2D = binding.program;
    ConstantBufferLayout constants("Font3DConstants");
    constants.addEntry("viewProjMatrix", 4, 4, 0);
    constants.finalize();
    ShaderBindingLayout layout3D;
    layout3D.setConstantBuffer(0, constants);
    if (AdhocShaderManager::getInstance().loadShader(m_device, "font3D.cg", nullptr, nullptr, 0, layout3D, binding))
        m_program3D = binding.program;
    ConstantBufferDesc constantDesc;
    constantDesc.size = ConstantBytes3D;
    m_constants3D = m_device->createConstantBuffer(constantDesc);

    ensureQuadCapacity(InitialQuadCapacity);

    // Neither depth state writes depth, so the transparent parts of a quad cannot hide what is
    // drawn behind them later. The 2D state also serves the always-visible 3D list.
    DepthStencilStateDesc depth2D;
    depth2D.depthWrite = 0;
    depth2D.depthCompare = 1; // always
    m_depthState2D = m_device->createDepthStencilState(depth2D);
    DepthStencilStateDesc depth3D;
    depth3D.depthWrite = 0;
    depth3D.depthCompare = 3; // less-or-equal
    m_depthState3D = m_device->createDepthStencilState(depth3D);
    // Colour over the destination by the source alpha; the destination alpha only fades.
    BlendStateDesc blend;
    blend.srcColor = 7; // source alpha
    blend.dstColor = 9; // one minus source alpha
    // With a zero source factor a destination alpha of 1 under a source alpha of 0.25 becomes
    // 0.75.
    blend.srcAlpha = 1; // zero
    blend.dstAlpha = 9;
    m_blendState = m_device->createBlendState(blend);
    RasterizerStateDesc rasterizer;
    rasterizer.fill = 1;
    rasterizer.cullMode = 0;
    m_rasterizerState = m_device->createRasterizerState(rasterizer);
}

// Indices are 16-bit, so MaxQuadsPerDraw must keep four vertices per quad within 65536. Longer
// text is drawn in several runs that reuse the same indices, which is why capping the request is
// enough.
void TextureFont::ensureQuadCapacity(uint32_t quads)
{
    quads = std::min(quads, MaxQuadsPerDraw);
    // Testing the buffer as well as the capacity makes a creation that failed be tried again at
    // the next call.
    if (m_indexBuffer && m_quadCapacity >= quads)
        return;
    // The capacity does not shrink, so a short text after a long one keeps the larger buffer.
    m_quadCapacity = std::max(quads, m_quadCapacity);
    std::vector<uint16_t> indices(size_t(m_quadCapacity) * IndicesPerQuad);
    RenderUtil::writeQuadIndices(indices.data(), m_quadCapacity);
    BufferDesc desc;
    desc.initialData = indices.data();
    desc.size = static_cast<uint32_t>(indices.size() * sizeof(uint16_t));
    desc.usage = BufferDesc::UsageStatic;
    desc.debugName = "Font";
    m_indexBuffer = m_device->createIndexBuffer(desc);
}

// Splits the vertices into runs of at most MaxQuadsPerDraw quads, each with its own buffer per
// ring slot. If a run held 65536 vertices, 70000 would make two runs, of 65536 and 4464. No
// vertices make no run and give true. False means that a buffer could not be created or mapped;
// earlier runs may have been written by then, so the caller must not draw.
bool TextureFont::uploadRuns(std::vector<RunBuffers>& runs, uint32_t ring, const void* vertices, uint32_t count,
                             uint32_t stride, const char* debugName)
{
    constexpr uint32_t runVertices = MaxQuadsPerDraw * VerticesPerQuad;
    const uint32_t numRuns = (count + runVertices - 1) / runVertices;
    // The list only grows here, so the buffers of a longer text stay for reuse.
    if (runs.size() < numRuns)
        runs.resize(numRuns);
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    for (uint32_t r = 0; r < numRuns; ++r) {
        const uint32_t first = r * runVertices;
        const uint32_t n = std::min(runVertices, count - first);
        RunBuffers& run = runs[r];
        if (!run.buffers[ring] || run.capacity[ring] < n) {
            // The old buffer is released before its larger successor is requested.
            run.buffers[ring].reset();
            BufferDesc desc;
            desc.size = n * stride;
            desc.usage = BufferDesc::UsageDynamic;
            desc.debugName = debugName;
            run.buffers[ring] = m_device->createVertexBuffer(desc);
            // Counted in vertices, not bytes, and for this ring slot alone.
            run.capacity[ring] = run.buffers[ring] ? n : 0;
        }
        if (!run.buffers[ring])
            return false;
        void* memory = run.buffers[ring]->map(0, n * stride, MapWriteDiscard);
        if (memory == nullptr)
            return false;
        // Widened to size_t before multiplying, so the byte offset of a late run cannot wrap at 32
        // bits.
        std::memcpy(memory, bytes + size_t(first) * stride, size_t(n) * stride);
        run.buffers[ring]->unmap();
    }
    return true;
}

// Splits the count as uploadRuns does, so count and ring must be those of the upload. The caller
// has bound the program, states, texture and index buffer. Each run has its own vertex buffer and
// starts again at index 0: 4464 vertices are 1116 quads and 6696 indices.
void TextureFont::drawRuns(ICommandBuffer* commandBuffer, const std::vector<RunBuffers>& runs, uint32_t ring,
                           uint32_t count, IVertexDeclaration* declaration)
{
    constexpr uint32_t runVertices = MaxQuadsPerDraw * VerticesPerQuad;
    for (uint32_t r = 0; r * runVertices < count && r < runs.size(); ++r) {
        const uint32_t n = std::min(runVertices, count - r * runVertices);
        IVertexBuffer* buffer = runs[r].buffers[ring].get();
        commandBuffer->setVertexBuffers(&buffer, 1, declaration);
        commandBuffer->draw(n / VerticesPerQuad * IndicesPerQuad, 0, PRIMITIVE_TRIANGLE_LIST);
    }
}

// Null for a run that was not allocated and for a ring slot other than 0 or 1.
IVertexBuffer* TextureFont::getVertexBuffer(uint32_t run, uint32_t ring) const
{
    return run < m_runs2D.size() && ring < 2 ? m_runs2D[run].buffers[ring].get() : nullptr;
}

void TextureFont::loadTextureImage()
{
    // A failure is logged naming the file; the font then measures but draws nothing.
    Image image;
    if (!TextureUtil::loadImage(m_texturePath.c_str(), image) || image.m_width == 0 || image.m_height == 0)
        return;
    uint32_t pixelFormat = PF_UNKNOWN;
    if (m_device != nullptr) {
        const auto imageFormat = static_cast<uint32_t>(image.m_imageFormat);
        // These two image format numbers serve unchanged as pixel format numbers, BC4 has a pixel
        // format constant of its own, and PixelFormatUtil works out the rest.
        if (imageFormat == ImageFormatR || imageFormat == ImageFormatBC1)
            pixelFormat = imageFormat;
        else if (imageFormat == ImageFormatBC4)
            pixelFormat = PF_BC4;
        else
            pixelFormat = PixelFormatUtil::getTextureFormat(image.m_numChannels, image.m_imageFormat,
                                                            image.m_componentType, false, m_texturePath.c_str());
        // Leaves before the size is stored, so an unusable format does not change the texel scale.
        if (pixelFormat == PF_UNKNOWN)
            return;
    }
    m_textureWidth = image.m_width;
    m_textureHeight = image.m_height;
    m_inverseTextureWidth = 1.0f / static_cast<float>(m_textureWidth);
    m_inverseTextureHeight = 1.0f / static_cast<float>(m_textureHeight);
    // The size and its inverses are kept even without a device, because the texel coordinates of
    // queued vertices are scaled by them.
    if (m_device == nullptr)
        return;
    TextureObjectDesc desc;
    // Points into the local image, which goes at return, so the pointer is good during
    // createTexture alone.
    desc.initialData = image.m_data;
    desc.dataHasMips = image.m_hasStoredMips;
    desc.mipCount = image.m_hasStoredMips != 0 ? static_cast<int32_t>(image.m_lastMipLevel) : 0;
    desc.width = image.m_width;
    desc.height = image.m_height;
    desc.pixelFormat = pixelFormat;
    desc.usage = TextureObjectDesc::UsageHoldTexture;
    desc.minFilter = 1;
    desc.magFilter = 1;
    desc.mipFilter = 1;
    desc.addressU = TextureObjectDesc::AddressWrap;
    desc.addressV = TextureObjectDesc::AddressWrap;
    desc.addressW = TextureObjectDesc::AddressWrap;
    desc.sampleCount = 1;
    desc.debugName = "Font";
    m_texture = m_device->createTexture(desc);
}

// Clears the old glyphs first, so a failed load leaves none rather than the former set.
bool TextureFont::loadGlyphFile(const uint8_t* data, size_t size)
{
    m_glyphs.clear();
    // Done at once, so that no table entry points past the end of the emptied vector.
    indexAsciiGlyphs();
    if (size < HeaderBytes)
        return false;
    m_fontSize = readValue<float>(data);
    // Every advance is divided by the size.
    if (!(m_fontSize > 0.0f) || !std::isfinite(m_fontSize))
        return false;
    m_inverseFontSize = 1.0f / m_fontSize;
    // In units of the font size, like the glyphs' own advances, so layout scales both the same
    // way.
    m_fixedAdvance = readValue<float>(data + FixedAdvanceOffset) * m_inverseFontSize;
    const uint32_t count = readValue<uint32_t>(data + GlyphCountOffset);
    // Divides the bytes left instead of multiplying the count, which a huge count could overflow.
    // A file of 68 bytes has room for (68 - 12) / 28 = 2 glyphs, so a count of 3 fails. Bytes
    // after the last record are ignored.
    if ((size - HeaderBytes) / GlyphBytes < count)
        return false;
    m_glyphs.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + HeaderBytes + GlyphBytes * i;
        m_glyphs[i].codePoint = readValue<uint32_t>(record);
        m_glyphs[i].regular = readMetrics(record + RegularOffset, m_inverseFontSize);
        m_glyphs[i].bold = readMetrics(record + BoldOffset, m_inverseFontSize);
    }
    // Lookups bisect; a file out of order would hide glyphs.
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const Glyph& a, const Glyph& b) { return a.codePoint < b.codePoint; });
    // Must follow the sort, since the table stores positions in the vector.
    indexAsciiGlyphs();
    return true;
}

// Has to run after each change to m_glyphs, because inserting or sorting moves the positions it
// stores. The new stamp also makes cached quads of the former glyphs stale.
void TextureFont::indexAsciiGlyphs()
{
    ++m_quadStamp;
    m_asciiGlyphs.fill(-1);
    // Downwards, so that the first of equal code points is the one kept, as bisection finds.
    for (size_t i = m_glyphs.size(); i-- > 0;)
        if (m_glyphs[i].codePoint < AsciiGlyphCount)
            m_asciiGlyphs[m_glyphs[i].codePoint] = static_cast<int32_t>(i);
}

// Bisection needs m_glyphs sorted by code point. The pointer lasts until a glyph is inserted,
// which may move the vector. The record found may be a placeholder whose x is NoGlyph, so callers
// test that too.
const TextureFont::Glyph* TextureFont::findGlyph(uint32_t codePoint) const
{
    if (codePoint < AsciiGlyphCount) {
        const int32_t index = m_asciiGlyphs[codePoint];
        return index >= 0 ? &m_glyphs[static_cast<size_t>(index)] : nullptr;
    }
    auto it = std::lower_bound(m_glyphs.begin(), m_glyphs.end(), codePoint,
                               [](const Glyph& g, uint32_t cp) { return g.codePoint < cp; });
    return it != m_glyphs.end() && it->codePoint == codePoint ? &*it : nullptr;
}

// A code point that was looked up before may have a placeholder record, so finding a record is not
// enough: the regular x must be real.
bool TextureFont::hasGlyph(uint32_t codePoint) const
{
    // Line ends need no picture. Counting them as present keeps replaceUnrenderableCharacters from
    // turning line breaks into the replacement.
    if (codePoint == '\r' || codePoint == '\n')
        return true;
    const Glyph* glyph = findGlyph(codePoint);
    return glyph != nullptr && glyph->regular.x != NoGlyph;
}

// The caller owns the new array in out and frees it with delete[]. Null text gives an empty
// string.
void TextureFont::replaceUnrenderableCharacters(const char* text, uint32_t replacement, char*& out) const
{
    char encoded[4];
    const uint32_t encodedLength = StringUtil::utf8Encode(replacement, encoded);
    if (text == nullptr)
        text = "";
    // Sized first, then copied, both walks ending at the same place.
    auto walk = [&](char* target) {
        size_t length = 0;
        for (const char* p = text;;) {
            uint32_t codePoint = 0;
            const uint32_t n = StringUtil::utf8Decode(p, codePoint);
            // Stops at the terminator or where the decoder takes no bytes; text after such a place
            // is left out.
            if (n == 0 || codePoint == 0)
                break;
            const bool keep = hasGlyph(codePoint);
            const char* bytes = keep ? p : encoded;
            const uint32_t count = keep ? n : encodedLength;
            if (target != nullptr)
                std::memcpy(target + length, bytes, count);
            length += count;
            p += n;
        }
        return length;
    };
    const size_t length = walk(nullptr);
    // One byte more for the terminator. For 'a', a missing 3-byte character and 'b', replaced by
    // '?', the first walk gives 3 and the array has 4 bytes.
    out = new char[length + 1];
    walk(out);
    out[length] = 0;
}

void TextureFont::setTextLineBounds(int32_t firstLine, int32_t count)
{
    m_firstLine = firstLine;
    m_lineCount = count == 0 ? -1 : count;
}

void TextureFont::setTextColor(float r, float g, float b, float a)
{
    // Red goes into the lowest byte and alpha into the highest, which is the order red, green,
    // blue, alpha in little-endian memory. Opaque red gives 0xFF0000FF.
    m_color = packChannel(r) | packChannel(g) << 8 | packChannel(b) << 16 | packChannel(a) << 24;
}

// A width of 0 or less turns wrapping off. It is compared with scaled line widths, so it has the
// units of the text size. breakAnywhere matters only for a line that overflows before a break
// character was seen.
void TextureFont::setTextWrapWidth(float width, bool breakAnywhere)
{
    m_wrapWidth = width;
    m_breakAnywhere = breakAnywhere;
}

// Inserts at the sorted place, which keeps bisection valid. Pointers into m_glyphs from before the
// call may dangle, and the ASCII table is rebuilt because the later positions shift by one.
const TextureFont::Glyph& TextureFont::insertGlyphRecord(uint32_t codePoint)
{
    auto it = std::lower_bound(m_glyphs.begin(), m_glyphs.end(), codePoint,
                               [](const Glyph& g, uint32_t cp) { return g.codePoint < cp; });
    Glyph placeholder{};
    placeholder.codePoint = codePoint;
    placeholder.regular.x = NoGlyph;
    placeholder.bold.x = NoGlyph;
    const auto inserted = m_glyphs.insert(it, placeholder);
    // The position is taken from the iterator that insert returned, as the earlier one is no
    // longer valid.
    const size_t index = static_cast<size_t>(inserted - m_glyphs.begin());
    indexAsciiGlyphs();
    return m_glyphs[index];
}

// Moves position past one code point and gives its metrics in the current weight. Null means the
// end of the text or bytes that do not decode, and position then stays put. A code point without a
// record gets a placeholder, so the result can be non-null with x equal to NoGlyph. Use the
// metrics before the next call, which may insert a record and move them.
const TextureFont::GlyphMetrics* TextureFont::decodeGlyph(uint32_t& position, const char* text, uint32_t& codePoint)
{
    codePoint = 0;
    const char* at = text + position;
    // Most text is ASCII: one byte, one code point.
    const auto first = static_cast<unsigned char>(*at);
    // For 'A' the comma expression sets codePoint to 65 and gives length 1. The terminator also
    // comes this way, with code point 0, and is caught below.
    const uint32_t length = first < 0x80 ? (codePoint = first, 1u) : StringUtil::utf8Decode(at, codePoint);
    if (length == 0 || codePoint == 0)
        return nullptr;
    position += length;
    if (const Glyph* glyph = findGlyph(codePoint))
        return m_bold ? &glyph->bold : &glyph->regular;
    const Glyph& placeholder = insertGlyphRecord(codePoint);
    // The placeholder answers later lookups: one warning per missing code point.
    if (codePoint != '\n' && codePoint != '\r')
        LogManager::getInstance().printWarning("Warning: Character '%u' not found in texture font (%.*s in %s).\n",
                                               codePoint, static_cast<int>(length), at, text);
    // The regular metrics do for bold as well, since a placeholder carries NoGlyph in both.
    return &placeholder.regular;
}

// Reads one line into the iterator, which carries the state from call to call. True means that a
// newline or a wrap ended the line. False means that the text ended, and the iterator then holds
// the last line, which may be empty, so callers must still look at lineLength. Lengths count
// characters, not bytes, and include those without a glyph.
bool TextureFont::nextLine(TextLineIterator& it, const char* text, bool fixedWidth, bool breakAnywhere, float scale,
                           float wrapWidth)
{
    // A wrap is noticed only after reading past the break, so position is already ahead. The
    // characters in between are carried over rather than read again. With advances of 1 and a wrap
    // width of 4, 'ab cd' overflows at 'd'; the first line gets length 5 - 1 - 2 = 2, and the next
    // starts at byte 3 with length 2.
    if (it.breakPosition != -1) {
        it.lineStart = static_cast<uint32_t>(it.breakPosition);
        it.lineLength = it.charsSinceBreak;
        it.lineWidth = it.widthSinceBreak;
    } else {
        it.lineStart = it.position;
        it.lineLength = 0;
        it.lineWidth = 0.0f;
        it.charsSinceBreak = 0;
        it.widthSinceBreak = 0.0f;
    }
    it.breakPosition = -1;
    // Becomes true when the line ends at a character left out of lineLength, a newline or a break
    // character. getTextLength uses it to count that character.
    it.lineTerminated = false;
    const bool wrapping = wrapWidth > 0.0f;
    for (;;) {
        if (text[it.position] == '\n') {
            ++it.position;
            it.lineTerminated = true;
            // A break seen on this line must not start the next one: that starts after the newline.
            it.breakPosition = -1;
            return true;
        }
        const uint32_t charStart = it.position;
        uint32_t codePoint = 0;
        const GlyphMetrics* metrics = decodeGlyph(it.position, text, codePoint);
        if (metrics == nullptr)
            return false;
        ++it.lineLength;
        ++it.charsSinceBreak;
        // A character without a glyph counts towards the length but has no width, so it cannot
        // cause a wrap.
        if (metrics->x == NoGlyph)
            continue;
        const float advance = (fixedWidth ? m_fixedAdvance : metrics->advance) * scale;
        it.lineWidth += advance;
        it.widthSinceBreak += advance;
        if (!wrapping)
            continue;
        // The break is noted before the overflow test, so a space that itself overflows can end
        // the line.
        if (isBreakCharacter(codePoint)) {
            it.breakPosition = static_cast<int32_t>(it.position);
            it.charsSinceBreak = 0;
            it.widthSinceBreak = 0.0f;
            it.breakCharWidth = advance;
        }
        // A line too wide without a break seen goes on when breakAnywhere is off: a long word
        // overhangs until its next break character or newline. Exactly the wrap width still fits.
        if (!(it.lineWidth > wrapWidth) || (it.breakPosition == -1 && !breakAnywhere))
            continue;
        if (it.breakPosition != -1) {
            // The break character belongs to neither line.
            it.lineLength = it.lineLength - 1 - it.charsSinceBreak;
            it.lineWidth = it.lineWidth - it.breakCharWidth - it.widthSinceBreak;
            it.lineTerminated = true;
            return true;
        }
        // A single character wider than the line stays alone on it.
        if (it.lineLength == 1)
            return true;
        // The overflowing character moves to the next line. Its first byte becomes the break
        // position and the carried count of 1 already includes it. With advances of 1 and a width
        // of 2, 'abc' gives 'ab', then a line starting at byte 2 with length 1. Nothing is
        // dropped, so lineTerminated stays false.
        --it.lineLength;
        it.lineWidth -= advance;
        it.breakPosition = static_cast<int32_t>(charStart);
        it.charsSinceBreak = 1;
        it.widthSinceBreak = advance;
        return true;
    }
}

// Calls addLine with each line inside the line bounds and its height, y falling by distance from
// line to line. Vertical alignments 2 and 3 need the height of the whole text, so it is broken
// into lines twice.
template <typename AddLine>
void TextureFont::layoutLines(bool fixedWidth, const char* text, float scale, float y, float size, AddLine addLine)
{
    const float distance = m_lineHeightScale * size;
    if (m_verticalAlignment == 1) {
        y -= size;
    } else if (m_verticalAlignment == 2 || m_verticalAlignment == 3) {
        TextLineIterator counter;
        int64_t lines = 0;
        while (nextLine(counter, text, fixedWidth, m_breakAnywhere, scale, m_wrapWidth))
            ++lines;
        // lines counts ended lines, which equals the gaps above the last one. An empty last line
        // takes no room, so 'a' with a newline has no gap, while 'a', newline, 'b' has one.
        if (counter.lineLength == 0)
            --lines;
        const float height = distance * static_cast<float>(std::max<int64_t>(lines, 0)) + size;
        y = y - size + (m_verticalAlignment == 3 ? height : height / 2.0f);
    }
    TextLineIterator it;
    for (int64_t i = 0;; ++i) {
        const bool more = nextLine(it, text, fixedWidth, m_breakAnywhere, scale, m_wrapWidth);
        // Lines before m_firstLine are still broken, since each line starts where the one before
        // ended.
        const int64_t drawn = i - m_firstLine;
        // A count of -1 means no limit.
        if ((more || it.lineLength > 0) && drawn >= 0 &&
            static_cast<uint64_t>(drawn) < static_cast<uint64_t>(static_cast<uint32_t>(m_lineCount)))
            addLine(it, y - distance * static_cast<float>(drawn));
        if (!more)
            break;
    }
}

// Decodes the line again from its first byte, as the iterator holds counts and widths but no
// metrics. Calls putQuad for each character that has a glyph, with corners in text units and texel
// positions not yet divided by the texture size.
template <typename PutQuad>
void TextureFont::addLineQuads(bool fixedWidth, const char* text, const TextLineIterator& line, float x, float lineY,
                               float horizontal, float vertical, PutQuad putQuad)
{
    const float s = m_inverseFontSize;
    float pen = x;
    if (m_alignment == 1)
        pen -= line.lineWidth / 2.0f;
    else if (m_alignment == 2)
        pen -= line.lineWidth;
    uint32_t position = line.lineStart;
    for (int32_t c = 0; c < line.lineLength; ++c) {
        uint32_t codePoint = 0;
        const GlyphMetrics* m = decodeGlyph(position, text, codePoint);
        if (m == nullptr)
            break;
        if (m->x == NoGlyph)
            continue;
        const float advance = (fixedWidth ? m_fixedAdvance : m->advance) * horizontal;
        // The quad reaches half a texel past the glyph on the left and right, as do the texel
        // coordinates: a glyph 10 texels wide gets a quad of 11, from x - 0.5 to x + 10.5.
        float width = s * horizontal * (static_cast<float>(m->width) + 1.0f);
        float left = s * horizontal * (static_cast<float>(m->offsetX) - 0.5f);
        if (fixedWidth) {
            // A wide glyph is squeezed to 95 percent of its cell and then centred: with an advance
            // of 20, a width of 30 becomes 19 and left 0.5.
            width = std::min(width, 0.95f * advance);
            left = (advance - width) / 2.0f;
        }
        const float top = s * vertical * (static_cast<float>(m->offsetY) + 0.5f) + lineY;
        const float bottom = top - s * vertical * (static_cast<float>(m->height) - 1.0f);
        left += pen;
        const float right = left + width;
        const float u0 = static_cast<float>(m->x) - 0.5f, u1 = static_cast<float>(m->x + m->width) + 0.5f;
        const float v0 = static_cast<float>(m->y) - 0.5f, v1 = static_cast<float>(m->y + m->height) + 0.5f;
        putQuad(left, top, right, bottom, u0, v0, u1, v1);
        pen += advance;
    }
}

// Fills the cache entry for one ASCII character. Missing makes renderAsciiText give up, and the
// general path then inserts a placeholder and logs it. Blank is such a placeholder, skipped
// without a quad or an advance.
const TextureFont::QuadGlyph& TextureFont::makeQuadGlyph(unsigned char c)
{
    QuadGlyph& q = m_quadGlyphs[c];
    // Set before the lookup, so missing and blank results are remembered as well.
    q.stamp = m_quadStamp;
    const Glyph* glyph = findGlyph(c);
    if (glyph == nullptr) {
        q.kind = QuadGlyphMissing;
        return q;
    }
    const GlyphMetrics* m = m_bold ? &glyph->bold : &glyph->regular;
    if (m->x == NoGlyph) {
        q.kind = QuadGlyphBlank;
        return q;
    }
    // The same operations in the same order as addLineQuads, so the vertices match bit for bit.
    const float s = m_inverseFontSize;
    // Scales come from m_quadKey, so renderAsciiText must store the key before it asks for the
    // first quad.
    const float horizontal = m_quadKey.horizontal, vertical = m_quadKey.vertical;
    const bool fixedWidth = m_quadKey.fixedWidth;
    q.kind = QuadGlyphDrawn;
    const float advance = (fixedWidth ? m_fixedAdvance : m->advance) * horizontal;
    float width = s * horizontal * (static_cast<float>(m->width) + 1.0f);
    float left = s * horizontal * (static_cast<float>(m->offsetX) - 0.5f);
    if (fixedWidth) {
        width = std::min(width, 0.95f * advance);
        left = (advance - width) / 2.0f;
    }
    const float top = s * vertical * (static_cast<float>(m->offsetY) + 0.5f);
    const float drop = s * vertical * (static_cast<float>(m->height) - 1.0f);
    // top - drop is top + -drop, bit for bit; x + 0 differs from x only in the sign of a
    // zero, which packs the same.
    const float corner[4] = {left, top, left, top}, extent[4] = {0.0f, 0.0f, width, -drop};
    // The lanes are left, top, right, bottom. A step moves the two horizontal lanes and leaves the
    // vertical ones alone.
    const float step[4] = {advance, 0.0f, advance, 0.0f};
    std::memcpy(q.corner, corner, sizeof(corner));
    std::memcpy(q.extent, extent, sizeof(extent));
    std::memcpy(q.step, step, sizeof(step));
    const int16_t u0 = packTexel(static_cast<float>(m->x) - 0.5f, m_inverseTextureWidth);
    const int16_t u1 = packTexel(static_cast<float>(m->x + m->width) + 0.5f, m_inverseTextureWidth);
    const int16_t v0 = packTexel(static_cast<float>(m->y) - 0.5f, m_inverseTextureHeight);
    const int16_t v1 = packTexel(static_cast<float>(m->y + m->height) + 0.5f, m_inverseTextureHeight);
    const auto word = [](int16_t u, int16_t v) {
        return static_cast<uint32_t>(static_cast<uint16_t>(u)) | static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16;
    };
    // One word per vertex: left-top, left-bottom, right-bottom, right-top, with u in the low half
    // because it comes first in memory.
    const uint32_t texels[4] = {word(u0, v0), word(u0, v1), word(u1, v1), word(u1, v0)};
    for (int k = 0; k < 4; ++k) {
        // Position and colour words stay zero, so drawing can combine them with a plain OR.
        q.words[3 * k] = 0;
        q.words[3 * k + 1] = 0;
        q.words[3 * k + 2] = texels[k];
    }
    return q;
}

// Queues the whole text and returns true, or leaves the queue as it was and returns false, and
// renderText then takes the general path. Wrapping, line bounds and vertical alignments above 1
// are refused up front, since this loop breaks at newlines alone and does not know the text's
// height beforehand.
bool TextureFont::renderAsciiText(bool fixedWidth, const char* text, float x, float y, float size, float horizontal)
{
    if (m_wrapWidth > 0.0f || m_firstLine != 0 || m_lineCount >= 0 || m_verticalAlignment > 1)
        return false;
    const QuadKey key{horizontal, size, m_inverseFontSize, m_fixedAdvance, m_inverseTextureWidth,
                      m_inverseTextureHeight, fixedWidth, m_bold};
    // The key holds what the cached quads depend on besides the glyphs. A change moves the stamp,
    // which makes the old entries stale without visiting them.
    if (!(key == m_quadKey)) {
        m_quadKey = key;
        ++m_quadStamp;
    }
    const size_t length = std::strlen(text);
    const size_t start = m_vertices2D.size();
    makeRoom(m_vertices2D, length);
    // Sized for one quad per byte, an upper bound for ASCII, so the loop can write through a plain
    // pointer without checking for room.
    m_vertices2D.resize(start + 4 * length);
    FontVertex2D* out = m_vertices2D.data() + start;
    const uint32_t color = m_color;
    const float distance = m_lineHeightScale * size;
    if (m_verticalAlignment == 1)
        y -= size;
    // Glyphs made during the text keep the stamp.
    const uint32_t stamp = m_quadStamp;
#if defined(__SSE2__)
    // Of a quad's three blocks of four words: where the positions and the colour go.
    const __m128i maskA = _mm_setr_epi32(-1, 0, 0, -1), maskB = _mm_setr_epi32(0, 0, -1, 0),
                  maskC = _mm_setr_epi32(0, -1, 0, 0);
    const auto c = static_cast<int>(color);
    const __m128i colorA = _mm_setr_epi32(0, c, 0, 0), colorB = _mm_setr_epi32(c, 0, 0, c),
                  colorC = _mm_setr_epi32(0, 0, c, 0);
#endif
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int64_t line = 0;; ++line) {
        // Multiplied from the first line as in layoutLines, since repeated subtraction could round
        // differently.
        const float lineY = y - distance * static_cast<float>(line);
        float pen = x;
        if (m_alignment == 1 || m_alignment == 2) {
            // The line's width first, summed as the line breaker sums it.
            float width = 0.0f;
            for (const unsigned char* q = p; *q != 0 && *q != '\n'; ++q) {
                if (*q >= 0x80 || quadGlyph(*q).kind == QuadGlyphMissing) {
                    // Drops the lines already written too, because the general path lays out the
                    // text from its start and would queue them twice.
                    m_vertices2D.resize(start);
                    return false;
                }
                if (quadGlyph(*q).kind == QuadGlyphDrawn)
                    width += quadGlyph(*q).step[0];
            }
            pen -= m_alignment == 1 ? width / 2.0f : width;
        }
#if defined(__SSE2__)
        // Pen and line height in the lane order of the cached corners.
        __m128 penLine = _mm_setr_ps(pen, lineY, pen, lineY);
#endif
        for (; *p != 0 && *p != '\n'; ++p) {
            if (*p >= 0x80) {
                m_vertices2D.resize(start);
                return false;
            }
            const QuadGlyph& q = m_quadGlyphs[*p].stamp == stamp ? m_quadGlyphs[*p] : makeQuadGlyph(*p);
            if (q.kind != QuadGlyphDrawn) {
                if (q.kind == QuadGlyphBlank)
                    continue;
                m_vertices2D.resize(start);
                return false;
            }
            // Four vertices of 12 bytes are 48 bytes: three blocks of 16, or twelve words.
            static_assert(sizeof(FontVertex2D) == 12);
#if defined(__SSE2__)
            // The pen is added before the extent, as addLineQuads forms left and then left +
            // width. Another order of the float sums could move a vertex by a unit.
            const __m128 corners =
                _mm_add_ps(_mm_add_ps(_mm_loadu_ps(q.corner), penLine), _mm_loadu_ps(q.extent));
            const __m128i positions = packQuadPositions(corners);
            const auto put = [&](int i, __m128i spread, __m128i mask, __m128i colors) {
                // Unaligned access, as a vector of 12-byte vertices promises no 16-byte boundary.
                const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.words + 4 * i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<uint32_t*>(out) + 4 * i),
                                 _mm_or_si128(_mm_or_si128(_mm_and_si128(spread, mask), colors), texels));
            };
            // The first block reads position, colour, texels, position; the second colour, texels,
            // position, colour; the third texels, position, colour, texels. So corners 0 and 1 go
            // into the first block, 2 into the second and 3 into the third.
            put(0, _mm_shuffle_epi32(positions, _MM_SHUFFLE(1, 0, 0, 0)), maskA, colorA);
            put(1, _mm_shuffle_epi32(positions, _MM_SHUFFLE(2, 2, 2, 2)), maskB, colorB);
            put(2, _mm_shuffle_epi32(positions, _MM_SHUFFLE(3, 3, 3, 3)), maskC, colorC);
            penLine = _mm_add_ps(penLine, _mm_loadu_ps(q.step));
#else
            const float left = q.corner[0] + pen;
            const float right = left + q.extent[2];
            const float top = q.corner[1] + lineY;
            const float bottom = top + q.extent[3];
            uint32_t words[12];
            std::memcpy(words, q.words, sizeof(words));
            const int16_t xs[4] = {packPosition(left), packPosition(left), packPosition(right), packPosition(right)};
            const int16_t ys[4] = {packPosition(top), packPosition(bottom), packPosition(bottom), packPosition(top)};
            for (int k = 0; k < 4; ++k) {
                words[3 * k] = static_cast<uint32_t>(static_cast<uint16_t>(xs[k])) |
                               static_cast<uint32_t>(static_cast<uint16_t>(ys[k])) << 16;
                words[3 * k + 1] = color;
            }
            std::memcpy(out, words, sizeof(words));
            pen += q.step[0];
#endif
            out += 4;
        }
        if (*p == 0)
            break;
        // Steps over the newline, which gives no quad.
        ++p;
    }
    // Newlines and blank glyphs wrote nothing: 'ab', newline, 'c' was sized for 16 vertices and
    // keeps 12.
    m_vertices2D.resize(static_cast<size_t>(out - m_vertices2D.data()));
    return true;
}

// Only queues vertices, with the colour, alignment and weight set at the time of the call;
// flushText draws them. Null text is ignored.
void TextureFont::renderText(bool fixedWidth, const char* text, float x, float y, float size)
{
    if (text == nullptr)
        return;
    const float horizontal = horizontalScale(false, size);
    if (renderAsciiText(fixedWidth, text, x, y, size, horizontal))
        return;
    layoutLines(fixedWidth, text, horizontal, y, size, [&](const TextLineIterator& line, float lineY) {
        makeRoom(m_vertices2D, static_cast<size_t>(line.lineLength));
        // Room for the whole line at once, cut back to the quads written.
        const size_t start = m_vertices2D.size();
        m_vertices2D.resize(start + 4 * static_cast<size_t>(std::max(line.lineLength, 0)));
        FontVertex2D* out = m_vertices2D.data() + start;
        const uint32_t color = m_color;
        addLineQuads(fixedWidth, text, line, x, lineY, horizontal, size,
                     [&](float left, float top, float right, float bottom, float u0, float v0, float u1, float v1) {
                         const int16_t l = packPosition(left), t = packPosition(top), r = packPosition(right),
                                       b = packPosition(bottom);
                         const int16_t pu0 = packTexel(u0, m_inverseTextureWidth),
                                       pu1 = packTexel(u1, m_inverseTextureWidth);
                         const int16_t pv0 = packTexel(v0, m_inverseTextureHeight),
                                       pv1 = packTexel(v1, m_inverseTextureHeight);
                         // Corner order is the same in the quick path and in 3D text, since they
                         // share the index pattern.
                         out[0] = FontVertex2D{l, t, color, pu0, pv0};
                         out[1] = FontVertex2D{l, b, color, pu0, pv1};
                         out[2] = FontVertex2D{r, b, color, pu1, pv1};
                         out[3] = FontVertex2D{r, t, color, pu1, pv0};
                         out += 4;
                     });
        m_vertices2D.resize(static_cast<size_t>(out - m_vertices2D.data()));
    });
}

// Queues under the current render target, in the list chosen by the depth test setting at the time
// of the call. Vertices are turned and moved into world space here, so drawing needs just the
// view-projection matrix.
void TextureFont::renderText3D(bool fixedWidth, const char* text, float x, float y, float z, float rx, float ry,
                               float rz, float size)
{
    if (text == nullptr)
        return;
    auto found = m_batches3D.find(m_renderTarget);
    if (found == m_batches3D.end()) {
        found = m_batches3D.emplace(m_renderTarget, Text3DBatch()).first;
        found->second.depthTested.vertices.reserve(InitialVertices3D);
        found->second.alwaysVisible.vertices.reserve(InitialVertices3D);
    }
    std::vector<FontVertex3D>& vertices =
        m_depthTestEnabled ? found->second.depthTested.vertices : found->second.alwaysVisible.vertices;
    Matrix44 world;
    MathUtil::buildRotationMatrix(world, Vector3(rx, ry, rz));
    world.m[12] = x;
    world.m[13] = y;
    world.m[14] = z;
    const float horizontal = m_widthScale * size;
    // Layout starts at the origin of the text's own plane, and the translation adds the position.
    // Alignment and rotation therefore both refer to the point (x, y, z).
    layoutLines(fixedWidth, text, horizontal, 0.0f, size, [&](const TextLineIterator& line, float lineY) {
        makeRoom(vertices, static_cast<size_t>(line.lineLength));
        auto putVertex = [&](float px, float py, float u, float v) {
            const float* m = world.m;
            // The text's plane has z = 0, so elements 8 to 10 of the matrix drop out of the
            // product.
            vertices.push_back(FontVertex3D{px * m[0] + py * m[4] + m[12], px * m[1] + py * m[5] + m[13],
                                            px * m[2] + py * m[6] + m[14], m_color,
                                            packTexel(u, m_inverseTextureWidth),
                                            packTexel(v, m_inverseTextureHeight)});
        };
        addLineQuads(fixedWidth, text, line, 0.0f, lineY, horizontal, size,
                     [&](float left, float top, float right, float bottom, float u0, float v0, float u1, float v1) {
                         putVertex(left, top, u0, v0);
                         putVertex(left, bottom, u0, v1);
                         putVertex(right, bottom, u1, v1);
                         putVertex(right, top, u1, v0);
                     });
    });
}

void TextureFont::flushText(RenderContext&)
{
    // Without program or texture nothing is drawn; the queue is emptied either way.
    const auto count = static_cast<uint32_t>(m_vertices2D.size());
    ICommandBuffer* commandBuffer = m_device != nullptr ? m_device->getMainCommandBuffer() : nullptr;
    if (!m_texture || !m_declaration2D || count == 0 || m_program2D == nullptr || commandBuffer == nullptr) {
        m_vertices2D.clear();
        return;
    }
    // Alternates between two sets of buffers, so a flush does not overwrite the vertices of the
    // one before it.
    m_ring ^= 1u;
    // Asks for the whole count; the capacity is capped at one run, which drawRuns relies on.
    ensureQuadCapacity(count / VerticesPerQuad);
    if (!m_indexBuffer ||
        !uploadRuns(m_runs2D, m_ring, m_vertices2D.data(), count, sizeof(FontVertex2D), "Font")) {
        m_vertices2D.clear();
        return;
    }
    commandBuffer->setProgram(m_program2D);
    commandBuffer->setDepthStencilState(m_depthState2D.get());
    commandBuffer->setBlendState(m_blendState.get());
    commandBuffer->setRasterizerState(m_rasterizerState.get());
    commandBuffer->setIndexBuffer(m_indexBuffer.get());
    commandBuffer->setFragmentTexture(0, m_texture.get());
    drawRuns(commandBuffer, m_runs2D, m_ring, count, m_declaration2D.get());
    commandBuffer->setFragmentTexture(0, nullptr);
    m_vertices2D.clear();
}

// Each list has its own ring, as one may be uploaded while the other is empty. Drawing must use
// the slot chosen here.
bool TextureFont::uploadText3DList(Text3DVertexList& list)
{
    list.ring ^= 1u;
    return uploadRuns(list.runs, list.ring, list.vertices.data(), static_cast<uint32_t>(list.vertices.size()),
                      sizeof(FontVertex3D), "Font3D");
}

// Uploads a target's queued text without drawing it. Nothing is marked ready when there is no
// texture or no text, or when an upload fails.
void TextureFont::prepareText3D(const void* renderTarget)
{
    auto found = m_batches3D.find(resolveTarget(renderTarget));
    if (!m_texture || !m_declaration3D || found == m_batches3D.end())
        return;
    Text3DBatch& batch = found->second;
    if (batch.depthTested.vertices.empty() && batch.alwaysVisible.vertices.empty())
        return;
    for (Text3DVertexList* list : {&batch.depthTested, &batch.alwaysVisible})
        if (!list->vertices.empty() && !uploadText3DList(*list))
            return;
    const size_t larger = std::max(batch.depthTested.vertices.size(), batch.alwaysVisible.vertices.size());
    // Both lists are drawn with one index buffer, so the larger one decides. The limit is applied
    // before narrowing to 32 bits.
    ensureQuadCapacity(static_cast<uint32_t>(std::min<size_t>(larger / VerticesPerQuad, MaxQuadsPerDraw)));
    batch.ready = true;
}

// Draws what prepareText3D uploaded and does nothing unless the batch is ready. No text may be
// queued for the target in between, as the vertex counts are read from the CPU lists and must
// match the upload.
void TextureFont::drawPreparedText3D(const void* renderTarget, const Matrix44& viewProjection,
                                     ICommandBuffer* commandBuffer)
{
    auto found = m_batches3D.find(resolveTarget(renderTarget));
    if (found == m_batches3D.end() || commandBuffer == nullptr || m_program3D == nullptr || !m_indexBuffer)
        return;
    Text3DBatch& batch = found->second;
    if (!batch.ready || (batch.depthTested.vertices.empty() && batch.alwaysVisible.vertices.empty()))
        return;
    commandBuffer->setProgram(m_program3D);
    // Writes the matrix transposed: memory[3], row 0 and column 3, takes m[12].
    if (auto* memory = static_cast<float*>(commandBuffer->setDynamicConstants(0, m_constants3D.get()))) {
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                memory[row * 4 + column] = viewProjection.m[column * 4 + row];
        commandBuffer->setInlineConstants(0, m_constants3D.get());
    }
    commandBuffer->setBlendState(m_blendState.get());
    commandBuffer->setRasterizerState(m_rasterizerState.get());
    commandBuffer->setIndexBuffer(m_indexBuffer.get());
    commandBuffer->setFragmentTexture(0, m_texture.get());
    commandBuffer->setDepthStencilState(m_depthState3D.get());
    drawRuns(commandBuffer, batch.depthTested.runs, batch.depthTested.ring,
             static_cast<uint32_t>(batch.depthTested.vertices.size()), m_declaration3D.get());
    // Always-visible text comes second, so it lies over the depth-tested text.
    commandBuffer->setDepthStencilState(m_depthState2D.get());
    drawRuns(commandBuffer, batch.alwaysVisible.runs, batch.alwaysVisible.ring,
             static_cast<uint32_t>(batch.alwaysVisible.vertices.size()), m_declaration3D.get());
    commandBuffer->setFragmentTexture(0, nullptr);
    // Once emptied, the lists give a second draw nothing to do. The batch stays marked ready until
    // endText3D.
    batch.depthTested.vertices.clear();
    batch.alwaysVisible.vertices.clear();
}

// Drops text that was queued but not drawn and clears ready, so new text must be prepared before
// it can be drawn. The batch and its buffers stay for reuse.
void TextureFont::endText3D(const void* renderTarget)
{
    auto found = m_batches3D.find(resolveTarget(renderTarget));
    if (found == m_batches3D.end())
        return;
    found->second.depthTested.vertices.clear();
    found->second.alwaysVisible.vertices.clear();
    found->second.ready = false;
}

// Looks up the pointer as given, without resolveTarget, so it must be the one the text was queued
// under. Null when there is none.
const TextureFont::Text3DBatch* TextureFont::getText3DBatch(const void* renderTarget) const
{
    auto found = m_batches3D.find(renderTarget);
    return found != m_batches3D.end() ? &found->second : nullptr;
}

// The widest line under the current wrap settings; line bounds are ignored. Like the other
// measuring methods it may insert placeholders for missing glyphs.
float TextureFont::getTextWidth(bool is3D, bool fixedWidth, const char* text, float size)
{
    if (text == nullptr)
        return 0.0f;
    const float scale = horizontalScale(is3D, size);
    TextLineIterator it;
    float widest = 0.0f;
    for (;;) {
        const bool more = nextLine(it, text, fixedWidth, m_breakAnywhere, scale, m_wrapWidth);
        if (more || it.lineLength > 0)
            widest = std::max(widest, it.lineWidth);
        if (!more)
            return widest;
    }
}

// Lines after the first add the line distance, the first adds the size: size 10 with a line height
// scale of 1.2 gives 2 * 12 + 10 = 34 for three lines. Null or empty text has a line count of 0
// but the height of one line.
float TextureFont::getTextHeight(bool is3D, bool fixedWidth, const char* text, uint32_t& lineCount, float size)
{
    lineCount = 0;
    if (text != nullptr) {
        const float scale = horizontalScale(is3D, size);
        TextLineIterator it;
        while (nextLine(it, text, fixedWidth, m_breakAnywhere, scale, m_wrapWidth))
            ++lineCount;
        // nextLine gives false for the last line, so it is counted here, if it holds characters.
        if (it.lineLength > 0)
            ++lineCount;
    }
    const float extraLines = lineCount > 1 ? static_cast<float>(lineCount - 1) : 0.0f;
    return m_lineHeightScale * size * extraLines + size;
}

// Counts characters, not bytes, in the first lines, including newlines and break characters
// between them but not the one that ends the last line counted. 'ab cd' wrapped after 'ab' gives 2
// for one line and 2 + 1 + 2 = 5 for two. Zero lines count as one.
uint32_t TextureFont::getTextLength(bool is3D, bool fixedWidth, const char* text, uint32_t lines, float size)
{
    if (text == nullptr)
        return 0;
    lines = std::max(lines, 1u);
    const float scale = horizontalScale(is3D, size);
    TextLineIterator it;
    uint32_t total = 0;
    for (uint32_t line = 1;; ++line) {
        const bool more = nextLine(it, text, fixedWidth, m_breakAnywhere, scale, m_wrapWidth);
        if (!more || line == lines)
            return total + static_cast<uint32_t>(it.lineLength);
        total += static_cast<uint32_t>(it.lineLength) + (it.lineTerminated ? 1u : 0u);
    }
}

// How many characters of the first line fit into width, whatever the wrap settings and break
// characters. With advances of 10 a width of 25 gives 2.
uint32_t TextureFont::getTextLineLength(bool is3D, bool fixedWidth, const char* text, float size, float width)
{
    // A leading newline is tested here because the loop looks for one only after counting a
    // character.
    if (text == nullptr || text[0] == '\n')
        return 0;
    const float scale = horizontalScale(is3D, size);
    uint32_t position = 0;
    uint32_t count = 0;
    float sum = 0.0f;
    for (;;) {
        uint32_t codePoint = 0;
        const GlyphMetrics* m = decodeGlyph(position, text, codePoint);
        if (m == nullptr)
            return count;
        if (m->x != NoGlyph) {
            sum += (fixedWidth ? m_fixedAdvance : m->advance) * scale;
            // Leaves before counting the character that overflows; a sum equal to width still
            // fits.
            if (sum > width)
                return count;
        }
        ++count;
        if (text[position] == '\n')
            return count;
    }
}
