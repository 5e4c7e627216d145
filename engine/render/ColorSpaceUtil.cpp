/*
 * Turns a colour-space index into its define name by bounds-checked table lookup, so the table's
 * order fixes the numbering.
 */
#include "engine/render/ColorSpaceUtil.h"

const char* ColorSpaceUtil::getDefineName(int32_t index)
{
    static const char* const Names[] = {"COLORSPACE_LINEAR", "COLORSPACE_SRGB_HWCONVERT", "COLORSPACE_SRGB",
                                        "COLORSPACE_REC709", "COLORSPACE_BT2020_PQ"};
    return index >= 0 && index < static_cast<int32_t>(sizeof(Names) / sizeof(Names[0])) ? Names[index] : nullptr;
}
