/*
 * Pins down how attribute values are found and converted in the name/value array that expat passes
 * to a start-element handler. The checks run inside that handler, through withAttributes, because
 * expat owns the array and its strings and keeps them valid only for the length of the callback.
 * Number and string lists follow different rules for blanks and empty fields, hence the separate
 * tests.
 */
#include "base/xml/SAXAttributeUtil.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace
{
// Parses a one-element document with real expat and runs the check on its attribute array.
void withAttributes(const char* xml, const std::function<void(SAXAttributeUtil::Attributes)>& check)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    // Guards against a check that never ran: its expectations would be skipped silently and the
    // test would pass.
    bool called = false;
    struct Context
    {
        const std::function<void(SAXAttributeUtil::Attributes)>* check;
        bool* called;
    } context{&check, &called};
    XML_SetUserData(parser, &context);
    // Expat takes a plain function pointer, so the lambda can't capture; the check and the flag
    // reach it through the user data pointer. The context may live on the stack because XML_Parse
    // calls the handler before it returns.
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** attributes) {
        auto* ctx = static_cast<Context*>(data);
        *ctx->called = true;
        (*ctx->check)(attributes);
    });
    // The final 1 marks the text as the whole document, so an unclosed element is an error rather
    // than a wait for more input.
    ASSERT_EQ(XML_Parse(parser, xml, static_cast<int>(strlen(xml)), 1), XML_STATUS_OK);
    XML_ParserFree(parser);
    ASSERT_TRUE(called);
}
} // namespace

TEST(SAXAttributeUtil, LookupsAreExactAndFirstWins)
{
    withAttributes("<a Name='x' name='y' f=' -2.5' i='-3' u='7x' b='TRUE' c='1'/>", [](auto attrs) {
        EXPECT_STREQ(SAXAttributeUtil::getString("name", attrs), "y");
        EXPECT_STREQ(SAXAttributeUtil::getString("Name", attrs), "x");
        EXPECT_EQ(SAXAttributeUtil::getString("NAME", attrs), nullptr);
        float f = 0;
        EXPECT_TRUE(SAXAttributeUtil::tryGetFloat("f", f, attrs));
        EXPECT_EQ(f, -2.5f);
        int32_t i = 0;
        EXPECT_TRUE(SAXAttributeUtil::tryGetInt("i", i, attrs));
        EXPECT_EQ(i, -3);
        uint32_t u = 0;
        EXPECT_TRUE(SAXAttributeUtil::tryGetUInt("u", u, attrs));
        EXPECT_EQ(u, 7u);
        // A missing name leaves the output alone, so a caller can preload its default: u is still
        // 7.
        EXPECT_FALSE(SAXAttributeUtil::tryGetUInt("missing", u, attrs));
        EXPECT_EQ(u, 7u);
        EXPECT_TRUE(SAXAttributeUtil::getBool("b", false, attrs));
        EXPECT_FALSE(SAXAttributeUtil::getBool("c", true, attrs)); // "1" is not true
        bool flag = true;
        EXPECT_FALSE(SAXAttributeUtil::tryGetBool("missing", flag, attrs));
        EXPECT_TRUE(flag);
        EXPECT_TRUE(SAXAttributeUtil::tryGetBool("c", flag, attrs)); // present, so reported, though not true
        EXPECT_FALSE(flag);
        EXPECT_TRUE(SAXAttributeUtil::tryGetBool("b", flag, attrs));
        EXPECT_TRUE(flag);
    });
    withAttributes("<a v='yes'/>", [](auto attrs) { EXPECT_FALSE(SAXAttributeUtil::getBool("v", true, attrs)); });
    withAttributes("<a/>", [](auto attrs) { EXPECT_EQ(SAXAttributeUtil::getString("a", attrs), nullptr); });
    // Names that share their first letters, or are a prefix of one another.
    withAttributes("<a s='1' scale='2' scaleX='3' sc='4'/>", [](auto attrs) {
        // 'sca' lies between the present names 'sc' and 'scale', and 'scaleY' differs from
        // 'scaleX' in its last letter, so a comparison that stops early would return a value
        // instead of null.
        const std::pair<const char*, const char*> cases[] = {
            {"s", "1"}, {"scale", "2"}, {"scaleX", "3"}, {"sc", "4"}, {"sca", nullptr}, {"scaleY", nullptr}, {"", nullptr}};
        for (const auto& [name, value] : cases) {
            const char* found = SAXAttributeUtil::getString(name, attrs);
            if (value == nullptr)
                EXPECT_EQ(found, nullptr) << name;
            else
                EXPECT_STREQ(found, value) << name;
        }
    });
}

TEST(SAXAttributeUtil, NumberArrays)
{
    withAttributes("<a f='1 2 3 4' g='1,2,,4' h='1.5 2.5' s='1, 2' t='7x,8' e='' tr='1,2,'/>", [](auto attrs) {
        float f[4] = {};
        // The count is capped by the size passed in: of four numbers three are stored, and f[3]
        // keeps its 0.
        EXPECT_EQ(SAXAttributeUtil::getFloatArray("f", f, 3, ' ', attrs), 3u);
        EXPECT_EQ(f[2], 3.0f);
        EXPECT_EQ(f[3], 0.0f);
        // An empty field counts as an element and reads 0: '1,2,,4' gives 4 elements, and f[2],
        // still 3 from the call before, becomes 0.
        EXPECT_EQ(SAXAttributeUtil::getFloatArray("g", f, 4, ',', attrs), 4u);
        EXPECT_EQ(f[2], 0.0f);
        EXPECT_EQ(f[3], 4.0f);
        EXPECT_EQ(SAXAttributeUtil::getFloatArray("h", f, 4, ',', attrs), 1u);
        EXPECT_EQ(SAXAttributeUtil::getFloatArray("s", f, 4, ',', attrs), 2u);
        EXPECT_EQ(f[1], 2.0f);
        EXPECT_EQ(SAXAttributeUtil::getFloatArray("e", f, 4, ',', attrs), 0u);
        // An empty tail is no further number, so '1,2,' gives 2; the string reader does count such
        // a tail.
        EXPECT_EQ(SAXAttributeUtil::getFloatArray("tr", f, 4, ',', attrs), 2u);
        EXPECT_EQ(SAXAttributeUtil::getFloatArray("f", f, 0, ' ', attrs), 0u);

        uint32_t u[4] = {};
        EXPECT_EQ(SAXAttributeUtil::getUIntArray("s", u, 4, ',', attrs), 2u);
        EXPECT_EQ(u[1], 0u); // the unsigned reader does not skip the blank
        // Text after the digits is skipped up to the separator, so '7x,8' gives 7 and 8.
        EXPECT_EQ(SAXAttributeUtil::getUIntArray("t", u, 4, ',', attrs), 2u);
        EXPECT_EQ(u[0], 7u);
        EXPECT_EQ(u[1], 8u);
    });
}

TEST(SAXAttributeUtil, StringArrays)
{
    withAttributes("<a s='a;b;c' e='' t='x; y ;' m='a' />", [](auto attrs) {
        std::string out[4];
        EXPECT_EQ(SAXAttributeUtil::getStringArray("s", out, 2, ';', attrs), 2u);
        EXPECT_EQ(out[0], "a");
        EXPECT_EQ(out[1], "b");
        EXPECT_EQ(SAXAttributeUtil::getStringArray("s", out, 4, ';', attrs), 3u);
        EXPECT_EQ(out[2], "c");
        // An empty value is one empty string here, while the number reader returns 0 elements for
        // it.
        EXPECT_EQ(SAXAttributeUtil::getStringArray("e", out, 4, ';', attrs), 1u);
        EXPECT_EQ(out[0], "");
        EXPECT_EQ(SAXAttributeUtil::getStringArray("t", out, 4, ';', attrs), 3u);
        EXPECT_EQ(out[1], "y "); // blanks before the separator stay
        EXPECT_EQ(out[2], "");
        EXPECT_EQ(SAXAttributeUtil::getStringArray("t", out, 2, ';', attrs), 2u);
        EXPECT_EQ(SAXAttributeUtil::getStringArray("missing", out, 2, ';', attrs), 0u);
    });
}
