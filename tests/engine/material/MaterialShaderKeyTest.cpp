/*
 * Pins the text, byte and ordering forms of the material attribute word and shader key, and the
 * bit positions of the light environment word. The values are built by hand from shifts and
 * compared with literal results, so moving a bit or changing a format fails here. The key wraps
 * two 64-bit words, the first laid out like the attribute word with the custom material id in its
 * upper half.
 */
#include "engine/material/MaterialShaderKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using MA = MaterialAttributes;

// Returns a copy, since the buffer dies with the call. The conversion stops at the first null, so
// toString has to terminate what it writes.
std::string describe(uint64_t attributes)
{
    char buffer[2048];
    MA::toString(attributes, buffer, sizeof(buffer));
    return buffer;
}
} // namespace

TEST(MaterialAttributesTest, DescriptionsListTheSetFlagsInBitOrder)
{
    // The header prints the upper 32 bits, then the lower. Bits 3 and 4 form one number, the
    // normal map format, and bits from 14 up to 31 are reported shifted down by 14: bit 31 shows
    // as bit 17, 00020000.
    const struct
    {
        uint64_t word;
        const char* text;
    } cases[] = {
        {MA::MASK_ALPHA_BLENDING | MA::MASK_ALBEDOMAP | MA::MASK_LIGHTING | MA::MASK_USED,
         "Material attributes 00000000-00002405\n- MASK_ALPHA_BLENDING\n- MASK_ALBEDOMAP\n- MASK_LIGHTING\n"
         "- MASK_USED\n"},
        // Format 1 sits between the albedo and gloss lines; format 0 prints none.
        {MA::MASK_ALBEDOMAP | (1u << 3) | MA::MASK_GLOSSMAP | MA::MASK_USED,
         "Material attributes 00000000-0000202C\n- MASK_ALBEDOMAP\n- NORMAL_MAP_FORMAT S2CHANNEL\n"
         "- MASK_GLOSSMAP\n- MASK_USED\n"},
        {(3u << 3), "Material attributes 00000000-00000018\n- NORMAL_MAP_FORMAT 4CHANNEL\n"},
        {(2u << 3) | MA::MASK_REFRACTION_PASS,
         "Material attributes 00000000-00001010\n- NORMAL_MAP_FORMAT 3CHANNEL\n- MASK_REFRACTION_PASS\n"},
        {MA::MASK_USED | (1u << 14), "Material attributes 00000000-00006000\n- MASK_USED\n- illegal bits 00000001\n"},
        // The custom id line comes after every flag line and the illegal bits.
        {0xDEADBEEF00000000ull | MA::MASK_DEPTH_VISUALIZATION | 0x80000000u,
         "Material attributes DEADBEEF-80000800\n- MASK_DEPTH_VISUALIZATION\n- illegal bits 00020000\n"
         "- Custom material id DEADBEEF\n"},
        {0, "Material attributes 00000000-00000000\n"},
        {0x3FFF,
         "Material attributes 00000000-00003FFF\n- MASK_ALPHA_BLENDING\n- MASK_ALPHA_TESTING\n- MASK_ALBEDOMAP\n"
         "- NORMAL_MAP_FORMAT 4CHANNEL\n- MASK_GLOSSMAP\n- MASK_EMISSIVEMAP\n- MASK_REFLECTIONMAP\n"
         "- MASK_REFRACTIONMAP\n- MASK_ALLOW_FOG\n- MASK_LIGHTING\n- MASK_DEPTH_VISUALIZATION\n"
         "- MASK_REFRACTION_PASS\n- MASK_USED\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.word), c.text) << std::hex << c.word;
}

TEST(MaterialAttributesTest, DescriptionIsCutToTheBufferAndAnswersItsEnd)
{
    char buffer[24];
    // With a non-zero fill, the null that ends the text must have been written by toString.
    std::memset(buffer, 'x', sizeof(buffer));
    char* end = MA::toString(MA::MASK_USED | MA::MASK_LIGHTING, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer), "Material attributes 000");
    // 23 characters and the null fill the 24 bytes; the answer points at the null, not past it.
    EXPECT_EQ(end, buffer + 23);

    char roomy[256];
    end = MA::toString(MA::MASK_USED, roomy, sizeof(roomy));
    EXPECT_EQ(end, roomy + std::strlen(roomy));
    EXPECT_EQ(MA::toString(MA::NORMAL_MAP_FORMAT_NONE), std::string("NONE"));
}

TEST(MaterialShaderKeyTest, TextFormKeepsLeadingZerosAndByteImageIsLittleEndian)
{
    const MaterialShaderKey key(0x0000000100002405ull, 0x0000001000ABCDEFull);
    char text[MaterialShaderKey::TextSize];
    EXPECT_STREQ(key.toString(text), "00000001.00002405-00000010.00ABCDEF");
    uint8_t bytes[16];
    key.toBytes(bytes);
    // Each word is stored lowest byte first, the first word in bytes 0 to 7: 0x2405 gives 05 24,
    // and the id 1 lands in byte 4.
    const uint8_t expected[16] = {0x05, 0x24, 0, 0, 1, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0, 0x10, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    EXPECT_EQ(MaterialShaderKey::fromBytes(bytes), key);
    EXPECT_EQ(key.getCustomMaterialId(), 1u);

    const MaterialShaderKey full(~0ull, ~0ull);
    EXPECT_STREQ(full.toString(text), "FFFFFFFF.FFFFFFFF-FFFFFFFF.FFFFFFFF");
}

TEST(MaterialShaderKeyTest, KeysOrderByTheFirstWordThenTheSecondAsUnsignedNumbers)
{
    const MaterialShaderKey low(1, ~0ull);
    // Read as signed, this word would be negative and sort before 1.
    const MaterialShaderKey high(0x8000000000000000ull, 0);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(MaterialShaderKey(5, 1) < MaterialShaderKey(5, 0x8000000000000000ull));
    EXPECT_FALSE(MaterialShaderKey(5, 1) < MaterialShaderKey(5, 1));
}

TEST(LightEnvShapeAttributesTest, FieldsComeFromTheirBits)
{
    using Env = LightEnvShapeAttributes;
    // Two directional lights, both shadowed: 4 cascades with a focus box, then 1 without.
    const uint64_t env = (2u << 5) | (2u << 8) | (3u << 11) | (1u << 13) | (0u << 14) | (31ull << 25) | (3ull << 30);
    EXPECT_EQ(Env::getNumDirectionalLights(env), 2u);
    EXPECT_EQ(Env::getNumShadowedDirectionalLights(env), 2u);
    // Each light has three bits from bit 11: two for the cascade count less one, then the focus
    // box. Light 0 stores 3, so 4 cascades; light 1 starts at bit 14 and stores 0, so 1.
    EXPECT_EQ(Env::getNumCascades(env, 0), 4u);
    EXPECT_TRUE(Env::hasFocusBox(env, 0));
    EXPECT_EQ(Env::getNumCascades(env, 1), 1u);
    EXPECT_FALSE(Env::hasFocusBox(env, 1));
    EXPECT_EQ(Env::getDebugRenderingMode(env), 31u);
    EXPECT_EQ(Env::getGpuPerfClass(env), 3u);
    EXPECT_EQ(Env::getLightEnvironment(env), static_cast<uint32_t>((env >> 4) & 0x7FFFF));
    // Past the four lights the word holds, nothing is read from the fields above them.
    EXPECT_EQ(Env::getNumCascades(~0ull, 4), 1u);
    // With all bits set, reading a fifth light's field would answer true here and 4 cascades
    // above.
    EXPECT_FALSE(Env::hasFocusBox(~0ull, 4));
    EXPECT_EQ(Env::getNumCascades(~0ull, 100), 1u);
}
