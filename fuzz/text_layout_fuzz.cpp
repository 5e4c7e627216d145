// Script text of any bytes through the font's line breaker, layout and measures, under
// settings taken from the first bytes, then through the flush and the 3D hooks of a font
// on the recording device.
#include "base/math/Matrix44.h"
#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/ServedFolder.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Letters, blank, hyphen and one wide glyph; metrics as a ".font" file holds them.
std::vector<uint8_t> glyphFile()
{
    // Twelve header bytes: two floats, then at offset 8 the glyph count, which is known only after
    // the last add.
    std::vector<uint8_t> bytes(12);
    const float size = 16.0f, fixed = 8.0f;
    std::memcpy(bytes.data(), &size, 4);
    std::memcpy(bytes.data() + 4, &fixed, 4);
    uint32_t count = 0;
    // Appends one 28-byte record: the code point at 0, then two equal 12-byte metric blocks at 4
    // and 16, each with the advance in its last four bytes, so at 12 and 24.
    auto add = [&](uint32_t cp, float advance) {
        uint8_t record[28] = {};
        std::memcpy(record, &cp, 4);
        for (int m = 0; m < 2; ++m) {
            uint8_t* metrics = record + 4 + 12 * m;
            metrics[4] = 8;
            metrics[5] = 12;
            metrics[6] = 1;
            metrics[7] = 12;
            std::memcpy(metrics + 8, &advance, 4);
        }
        bytes.insert(bytes.end(), record, record + 28);
        ++count;
    };
    // These 26 letters and the four glyphs below make 30 records, so the result is 12 + 30 * 28 =
    // 852 bytes.
    for (uint32_t cp = 'a'; cp <= 'z'; ++cp)
        add(cp, 8.0f);
    add(' ', 4.0f);
    add('-', 6.0f);
    add(0xE9, 8.0f);
    add('W', 40.0f);
    std::memcpy(bytes.data() + 8, &count, 4);
    return bytes;
}
// The sample game's 160 x 96 grey atlas.
const uint8_t AtlasPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0xa0, 0x00, 0x00, 0x00, 0x60, 0x08, 0x00, 0x00, 0x00, 0x00, 0xbf, 0x4c, 0x26, 0x45, 0x00, 0x00, 0x00, 0x7a, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xdb, 0xb1, 0x0d, 0xc0, 0x20, 0x10, 0x04, 0x41, 0xfa, 0x6f, 0xfa, 0x49, 0xd0, 0xeb, 0x2b, 0x80, 0x43, 0x9a, 0x4d, 0xec, 0x70, 0x12, 0xc3, 0x25, 0x5e, 0xab, 0xab, 0x53, 0xd6, 0xdb, 0xa8, 0xfa, 0x91, 0xf4, 0x06, 0x08, 0x08, 0x08, 0x08, 0xf8, 0x11, 0x30, 0xfd, 0xaa, 0x93, 0xde, 0x94, 0xf9, 0x69, 0x8c, 0x8f, 0x24, 0xf3, 0x70, 0x19, 0xc7, 0x0c, 0x20, 0x20, 0x20, 0x20, 0x60, 0x3a, 0x30, 0xfd, 0xaa, 0x93, 0xec, 0x41, 0x7b, 0x10, 0x10, 0x10, 0x10, 0x10, 0xd0, 0x1e, 0x94, 0xec, 0x41, 0x7b, 0x10, 0x10, 0x10, 0x10, 0x10, 0xd0, 0x1e, 0x94, 0xec, 0x41, 0x7b, 0x10, 0x10, 0x10, 0x10, 0x10, 0xd0, 0x1e, 0x94, 0xec, 0x41, 0x7f, 0x91, 0x00, 0x02, 0x02, 0x02, 0x02, 0xfa, 0x8b, 0x44, 0xba, 0xdc, 0x06, 0xf1, 0x08, 0x2b, 0x8c, 0x3a, 0x5d, 0x2f, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The font files in a served folder and the two programs, made once.
struct DeviceFont
{
    DeviceFont()
    {
        const std::vector<uint8_t> file = glyphFile();
        folder.write("font.font", std::string(file.begin(), file.end()));
        folder.write("font.png", std::string(reinterpret_cast<const char*>(AtlasPng), sizeof(AtlasPng)));
        shaders.addProgram("font.cg:0", {}, {});
        shaders.addProgram("font3D.cg:0", {}, {});
        font = std::make_unique<TextureFont>("font.png", "font.font", &device);
    }
    // Members are destroyed in reverse order, so the font goes before the device it was given;
    // keep it declared last.
    test::ServedFolder folder;
    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    std::unique_ptr<TextureFont> font;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> file = glyphFile();
    // Four setting bytes come first; an input of exactly four runs with empty text.
    if (size < 4)
        return 0;
    TextureFont font("", "");
    font.loadGlyphFile(file.data(), file.size());
    // Wrap widths run from 0 to 1.75 in steps of 0.25: a first byte of 13 gives 5 * 0.25 = 1.25.
    font.setTextWrapWidth(static_cast<float>(data[0] % 8) * 0.25f, (data[1] & 1) != 0);
    // The shift binds tighter than the mask, so bits 1-2 and 3-4 each give 0 to 3: 0x0D yields 2
    // here and 1 on the next line.
    font.setTextAlignment(data[1] >> 1 & 3);
    font.setTextVerticalAlignment(data[1] >> 3 & 3);
    // The cast keeps the sign, so the first value lies in -3 to 3: 0xFF gives -1. Bold reads the
    // same sign bit, so it never meets a positive value here.
    font.setTextLineBounds(static_cast<int8_t>(data[2]) % 4, data[3] % 3);
    font.setTextBold((data[2] & 0x80) != 0);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    const bool fixed = (data[3] & 0x80) != 0;
    font.renderText(fixed, text.c_str(), 0.5f, 0.5f, 0.05f);
    font.renderText3D(fixed, text.c_str(), 1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f, 1.0f);
    uint32_t lines = 0;
    (void)font.getTextWidth(false, fixed, text.c_str(), 1.0f);
    (void)font.getTextHeight(true, fixed, text.c_str(), lines, 1.0f);
    (void)font.getTextLength(false, fixed, text.c_str(), data[0], 1.0f);
    (void)font.getTextLineLength(true, fixed, text.c_str(), 1.0f, 0.75f);
    // Starts null because delete[] on null does nothing, should the call leave it unset.
    char* replaced = nullptr;
    font.replaceUnrenderableCharacters(text.c_str(), 0x25A1, replaced);
    delete[] replaced;
    RenderContext context;
    font.flushText(context);

    // Built by the first input that gets this far and then kept, so the command buffer is emptied
    // each run or commands would pile up.
    static DeviceFont drawn;
    TextureFont& onDevice = *drawn.font;
    drawn.device.commandBuffer.clear();
    // Only its address matters, as a non-null target or view. The font outlives this variable, so
    // both setters run for every input, null included, to replace the address from the run before.
    int target = 0;
    onDevice.setMainTarget((data[0] & 0x40) != 0 ? &target : nullptr);
    onDevice.setTextRenderOverlay((data[0] & 0x80) != 0 ? &target : nullptr);
    onDevice.setTextDepthTestEnabled((data[1] & 0x80) != 0);
    onDevice.setTextWrapWidth(static_cast<float>(data[0] % 8) * 0.25f, (data[1] & 1) != 0);
    onDevice.renderText(fixed, text.c_str(), 0.5f, 0.5f, 0.05f);
    onDevice.renderText3D(fixed, text.c_str(), 1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f, 1.0f);
    onDevice.flushText(context);
    // Chosen by its own bit, so the view may equal the main target or differ from it; prepare,
    // draw and end all get the same one.
    const void* view = (data[2] & 0x40) != 0 ? &target : nullptr;
    onDevice.prepareText3D(view);
    onDevice.drawPreparedText3D(view, Matrix44(), &drawn.device.commandBuffer);
    onDevice.endText3D(view);
    return 0;
}
