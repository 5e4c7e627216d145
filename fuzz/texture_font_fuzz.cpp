// The ".font" glyph file comes from the game's data folder.
#include "engine/render/TextureFont.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TextureFont font("", "");
    if (font.loadGlyphFile(data, size))
        for (uint32_t cp : {0u, 10u, 65u, 0x7FFFu, 0xFFFFFFFFu})
            (void)font.hasGlyph(cp);
    return 0;
}
