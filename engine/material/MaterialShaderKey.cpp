/*
 * Converts shader keys to bytes and back and to text, and describes a material attribute word line
 * by line. The byte form is built with shifts, so it is the same whatever the host's byte order.
 * Both text forms print the high half of a 64-bit word before the low half.
 */
#include "engine/material/MaterialShaderKey.h"

#include "engine/material/DescriptionWriter.h"

#include <cstdio>

const char* MaterialAttributes::toString(NORMAL_MAP_FORMAT format)
{
    // The mask keeps any value inside the table: 5 reads as 1, "S2CHANNEL".
    static const char* const Names[] = {"NONE", "S2CHANNEL", "3CHANNEL", "4CHANNEL"};
    return Names[format & 3];
}

char* MaterialAttributes::toString(uint64_t attributes, char* buffer, size_t size)
{
    DescriptionWriter out(buffer, size);
    out.print("Material attributes %8.8X-%8.8X\n", static_cast<unsigned>(attributes >> 32),
              static_cast<unsigned>(attributes & 0xFFFFFFFFu));
    // Listed in bit order, which is the order of the output. A null line marks the two-bit format
    // field, whose text depends on its value.
    static const struct
    {
        uint64_t mask;
        const char* line;
    } Flags[] = {
        {MASK_ALPHA_BLENDING, "- MASK_ALPHA_BLENDING\n"},
        {MASK_ALPHA_TESTING, "- MASK_ALPHA_TESTING\n"},
        {MASK_ALBEDOMAP, "- MASK_ALBEDOMAP\n"},
        {NORMAL_MAP_FORMAT_MASK, nullptr},
        {MASK_GLOSSMAP, "- MASK_GLOSSMAP\n"},
        {MASK_EMISSIVEMAP, "- MASK_EMISSIVEMAP\n"},
        {MASK_REFLECTIONMAP, "- MASK_REFLECTIONMAP\n"},
        {MASK_REFRACTIONMAP, "- MASK_REFRACTIONMAP\n"},
        {MASK_ALLOW_FOG, "- MASK_ALLOW_FOG\n"},
        {MASK_LIGHTING, "- MASK_LIGHTING\n"},
        {MASK_DEPTH_VISUALIZATION, "- MASK_DEPTH_VISUALIZATION\n"},
        {MASK_REFRACTION_PASS, "- MASK_REFRACTION_PASS\n"},
        {MASK_USED, "- MASK_USED\n"},
    };
    for (const auto& flag : Flags) {
        // A format of NONE is all zero bits and so prints no line; 0x2010 prints "3CHANNEL" and
        // then MASK_USED.
        if ((attributes & flag.mask) == 0)
            continue;
        if (flag.line != nullptr)
            out.append(flag.line);
        else
            out.print("- NORMAL_MAP_FORMAT %s\n",
                      toString(static_cast<NORMAL_MAP_FORMAT>(getNormalMapFormat(attributes))));
    }
    // Shifted down so that bit 14 shows as 00000001.
    if ((attributes & ILLEGAL_BITS_MASK) != 0)
        out.print("- illegal bits %8.8X\n", static_cast<unsigned>((attributes & ILLEGAL_BITS_MASK) >> 14));
    if (getCustomMaterialId(attributes) != 0)
        out.print("- Custom material id %8.8X\n", static_cast<unsigned>(getCustomMaterialId(attributes)));
    return out.end();
}

void MaterialShaderKey::toBytes(uint8_t bytes[ByteSize]) const
{
    for (uint32_t i = 0; i < 8; ++i) {
        // The low byte goes first: 0x2005 is stored as 05 20, then six zeros.
        bytes[i] = static_cast<uint8_t>(materialAttributes >> (8 * i));
        bytes[8 + i] = static_cast<uint8_t>(lightEnvShapeAttributes >> (8 * i));
    }
}

MaterialShaderKey MaterialShaderKey::fromBytes(const uint8_t bytes[ByteSize])
{
    MaterialShaderKey key;
    for (uint32_t i = 0; i < 8; ++i) {
        // Widened before the shift, which reaches 56 bits; the OR relies on the key starting at
        // zero.
        key.materialAttributes |= uint64_t(bytes[i]) << (8 * i);
        key.lightEnvShapeAttributes |= uint64_t(bytes[8 + i]) << (8 * i);
    }
    return key;
}

char* MaterialShaderKey::toString(char text[TextSize]) const
{
    // Four groups of eight digits, three separators and the NUL fill TextSize exactly.
    std::snprintf(text, TextSize, "%8.8X.%8.8X-%8.8X.%8.8X", static_cast<unsigned>(materialAttributes >> 32),
                  static_cast<unsigned>(materialAttributes & 0xFFFFFFFFu),
                  static_cast<unsigned>(lightEnvShapeAttributes >> 32),
                  static_cast<unsigned>(lightEnvShapeAttributes & 0xFFFFFFFFu));
    return text;
}
