/*
 * Decodes the packed light environment word into readable lines, appended through a writer that is
 * bounded by the buffer size.
 */
#include "engine/render/LightList.h"

#include "engine/material/DescriptionWriter.h"

char* LightList::printLightEnvironment(uint32_t attributes, char* buffer, size_t size)
{
    DescriptionWriter out(buffer, size);
    out.print("- use shadow map: %s\n", (attributes & 1) != 0 ? "yes" : "no");
    const uint32_t directional = (attributes >> 1) & 7;
    if (directional != 0)
        out.print("- %u dir lights\n", directional);
    const uint32_t shadowed = (attributes >> 4) & 7;
    if (shadowed != 0) {
        out.print("- %u dir lights\n", shadowed);
        // Three bits per light fit in the word for at most four lights.
        for (uint32_t i = 0; i < shadowed && i < 4; ++i) {
            // Light i starts at bit 7 + 3 * i: for i = 1 and 0x1420 the shift by 10 leaves 5, so 2
            // splits and a focus box.
            const uint32_t bits = attributes >> (7 + 3 * i);
            out.print("- shadow map %u: %u splits, focus box %s\n", i + 1, (bits & 3) + 1,
                      (bits & 4) != 0 ? "yes" : "no");
        }
    }
    return out.end();
}
