/*
 * Checks Base64 and URL encoding, version parsing and a byte checksum, first on hand-picked edge
 * cases. For Base64 and URL encoding it then writes a Python script with random inputs as hex,
 * runs it, and compares its output line by line with the C++ results. The inputs are kept in the
 * order in which the script prints them, since that order is the only link between an input and
 * its expected text.
 */
#include "base/string/StringUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace
{
std::string encode(const std::string& bytes, bool urlSafe)
{
    char* out = nullptr;
    const uint32_t n = StringUtil::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<uint32_t>(bytes.size()), urlSafe, out);
    // The returned length counts the terminator, so the text is one shorter; an empty input gives
    // n = 1 and an empty string.
    std::string text(out, n - 1);
    delete[] out;
    return text;
}

std::string decode(const char* text, bool urlSafe)
{
    uint8_t* out = nullptr;
    int32_t n = -1;
    StringUtil::base64Decode(text, urlSafe, out, n);
    // Decoded data may hold zero bytes, so the length comes from n and not from a terminator.
    std::string bytes(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
    delete[] out;
    return bytes;
}

std::string urlEncode(const std::string& text)
{
    std::unique_ptr<char[]> out(StringUtil::urlEncode(text.c_str()));
    return out.get();
}
} // namespace

TEST(Base64, EdgeCases)
{
    char* out = nullptr;
    // Two bytes make three characters and one '=', and the terminator brings the count to 5. The
    // URL-safe form drops the padding, hence 4.
    EXPECT_EQ(StringUtil::base64Encode(reinterpret_cast<const uint8_t*>("ab"), 2, false, out), 5u);
    EXPECT_STREQ(out, "YWI=");
    delete[] out;
    EXPECT_EQ(StringUtil::base64Encode(reinterpret_cast<const uint8_t*>("ab"), 2, true, out), 4u);
    EXPECT_STREQ(out, "YWI");
    delete[] out;
    EXPECT_EQ(StringUtil::base64Encode(nullptr, 0, false, out), 1u);
    EXPECT_STREQ(out, "");
    delete[] out;

    EXPECT_EQ(decode("YWI=", false), "ab");
    EXPECT_EQ(decode("YWI", true), "ab");
    // The newline ends decoding, so just the first group, "YWJj", is read.
    EXPECT_EQ(decode("YWJj\nZGVm", false), "abc");
    EXPECT_EQ(decode("YW-_", false), "a");  // '-' ends the standard alphabet
    EXPECT_EQ(decode("YW+/", true), "a");   // '+' ends the URL-safe one
    EXPECT_EQ(decode("Y", false), "");      // a single leftover value yields nothing
    EXPECT_EQ(decode("", false), "");
}

// Python's base64 module is the independent reference.
TEST(Base64, AgreesWithPythonOnRandomBytes)
{
    std::mt19937 rng(1234);
    std::ostringstream script;
    std::vector<std::string> inputs;
    script << "import base64,sys\n";
    for (size_t size = 0; size < 40; ++size) {
        // Lengths run from 0 to 112 and cover each remainder modulo 3, so all padding forms occur.
        inputs.push_back(test::randomBytes(rng, size + (size % 7) * 13));
        script << "b=bytes.fromhex('" << test::toHex(inputs.back()) << "');"
               << "print(base64.b64encode(b).decode());print(base64.urlsafe_b64encode(b).decode().rstrip('='))\n";
    }
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("b64.py"), script.str()));
    int code = 0;
    std::istringstream lines(test::runCommand(test::python() + " " + dir.file("b64.py"), &code));
    ASSERT_EQ(code, 0);
    for (const std::string& input : inputs) {
        std::string standard, urlSafe;
        // Two lines belong to each input, standard first. The empty input prints two empty lines,
        // which must be read as well to stay in step.
        std::getline(lines, standard);
        std::getline(lines, urlSafe);
        EXPECT_EQ(encode(input, false), standard);
        EXPECT_EQ(encode(input, true), urlSafe);
        EXPECT_EQ(decode(standard.c_str(), false), input);
        EXPECT_EQ(decode(urlSafe.c_str(), true), input);
    }
}

TEST(UrlEncode, AgreesWithQuotePlus)
{
    EXPECT_EQ(urlEncode("a b&c"), "a+b%26c");
    EXPECT_EQ(urlEncode("\xC3"), "%C3");
    EXPECT_EQ(urlEncode("-._~Az09"), "-._~Az09");

    std::mt19937 rng(99);
    std::ostringstream script;
    std::vector<std::string> inputs;
    script << "import urllib.parse\n";
    for (int i = 0; i < 30; ++i) {
        std::string bytes = test::randomBytes(rng, 1 + i * 3);
        // urlEncode gets a C string and would end at a zero byte, while Python would encode the
        // whole input.
        for (char& c : bytes)
            if (c == '\0')
                c = ' ';
        inputs.push_back(bytes);
        script << "print(urllib.parse.quote_plus(bytes.fromhex('" << test::toHex(bytes) << "'), safe='~'))\n";
    }
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("url.py"), script.str()));
    int code = 0;
    std::istringstream lines(test::runCommand(test::python() + " " + dir.file("url.py"), &code));
    ASSERT_EQ(code, 0);
    for (const std::string& input : inputs) {
        std::string expected;
        std::getline(lines, expected);
        EXPECT_EQ(urlEncode(input), expected);
    }
}

TEST(SmallCodes, VersionsAndChecksum)
{
    // The first number is stored plus one in the top byte and the next three follow, one byte
    // each: "1.2.3" gives 02 02 03 00. A fifth is ignored. Large numbers spill upwards: 300 is
    // 0x12C, so "1.300" gives 0x32C0000, and "255" wraps to 0. A leading dot stays in the first
    // part, which then reads 0, so ".5.3" puts 3 in the second place.
    const struct
    {
        const char* text;
        uint32_t version;
    } versions[] = {{"1.2.3", 0x2020300}, {"", 0x1000000}, {"1.2.3.4.5", 0x2020304},
                    {"1.300", 0x32C0000}, {".5", 0x1000000}, {"255", 0},
                    {"1..2", 0x2000200}, {".5.3", 0x1030000}, {".", 0x1000000}, {"1.2.", 0x2020000}};
    for (const auto& v : versions)
        EXPECT_EQ(StringUtil::parseVersion(v.text), v.version) << v.text;

    // The results fit weights that start at 119 and grow by one per byte: 97*119 + 98*120 + 99*121
    // = 35282. Bytes count as signed, so 0xFF is -1 and gives -119. A length of zero or less gives
    // 0.
    EXPECT_EQ(StringUtil::computeWeightedChecksum("abc", 3), 35282);
    EXPECT_EQ(StringUtil::computeWeightedChecksum("\xFF", 1), -119);
    EXPECT_EQ(StringUtil::computeWeightedChecksum("abc", 0), 0);
    EXPECT_EQ(StringUtil::computeWeightedChecksum("abc", -5), 0);
}
