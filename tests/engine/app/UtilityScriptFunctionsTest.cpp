/*
 * Calls the utility functions from Lua and holds their answers against fixed values, small Python
 * models and command-line tools. The fixture registers the script functions in the Lua state, and
 * its helpers carry raw bytes in and out through globals. Inputs that are awkward to quote take
 * that way or go through temporary files, so the function and the outside tool work on the same
 * bytes. Later tests cover callbacks, logging, language switches and malformed or very large
 * input.
 */
#include "engine/app/DataIntegrityCheck.h"
#include "engine/app/EngineManager.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/app/UtilityScriptFunctions.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
class UtilityScriptFunctionsTest : public test::LuaSystemTest
{
public:
    void SetUp() override
    {
        // The base set-up comes first because the registration below needs the Lua system to
        // exist.
        test::LuaSystemTest::SetUp();
        ScriptInterfaceList::registerScriptFunctions();
    }

    // Every expression of the list must hold; the failing ones are named.
    void expectAll(const std::vector<std::string>& checks)
    {
        for (const std::string& check : checks)
            EXPECT_TRUE(isTrue(check)) << check;
    }

    void setGlobal(const char* name, const std::string& bytes)
    {
        // Passing the length lets zero bytes through, and lua_setfield pops the value again, so
        // the stack stays level.
        lua_pushlstring(state(), bytes.data(), bytes.size());
        lua_setfield(state(), LUA_GLOBALSINDEX, name);
    }

    std::string globalString(const char* name)
    {
        // A value that is neither text nor number gives a null pointer, reported as "<nil>" so
        // that it differs from an empty text. The bytes are copied before the pop because Lua
        // guarantees the pointer just while the value is on the stack.
        lua_getfield(state(), LUA_GLOBALSINDEX, name);
        size_t length = 0;
        const char* text = lua_tolstring(state(), -1, &length);
        std::string value = text != nullptr ? std::string(text, length) : std::string("<nil>");
        lua_pop(state(), 1);
        return value;
    }

    // The global's value as the script function gives it for the global's bytes.
    std::string apply(const char* function, const std::string& bytes)
    {
        // The bytes travel in a global instead of in the chunk's source, so quotes, line breaks
        // and zero bytes need no escaping. A function that returns nothing sets output to nil, so
        // the result of an earlier call cannot be mistaken for a new one.
        setGlobal("input", bytes);
        EXPECT_TRUE(run(std::string("output = ") + function + "(input)")) << function;
        return globalString("output");
    }
};

std::string toolOutput(const std::string& command, const std::string& input)
{
    // The input goes through a file whose path ends the command line, so it may hold any byte. dir
    // has to stay in scope until the command has finished.
    test::TempDir dir;
    test::writeFile(dir.file("in"), input);
    return test::runCommand(command + " '" + dir.file("in") + "'");
}
} // namespace

// Bit operations work on 32 bits: -1 becomes 4294967295, and shift counts are taken modulo 32, so
// 32 shifts by 0 and -1 by 31. bitHighestSet answers 0 for both 0 and 1. A quaternion is not
// normalised before use: (0, 0, 0, 2) scales the vector by 2 * 2 = 4, turning (1, 2, 3) into (4,
// 8, 12). The rotation checks allow 1e-6 because pi/2 and the square root are rounded.
TEST_F(UtilityScriptFunctionsTest, BitOperationsRotationsAndTextAnswerTheirCases)
{
    // The last check passes wrong arguments on purpose, and the capture takes the warnings.
    test::LogCapture quiet;
    // Substring positions count characters from 0: a start at or past the end gives nil, a length
    // of 0 or less gives '', and a fraction such as 1.9 is cut to 1. A length that is no number
    // means the rest of the text, yet NaN, being a number, gives ''. Language ids outside 0 to 18
    // answer like the nearest end. Noise with zero or negative octaves is NaN, tested by v ~= v,
    // since NaN differs from itself.
    expectAll({
        "bitAND(-1, 255) == 255",
        "bitNOT(0) == 4294967295",
        "bitShiftLeft(1, 32) == 1",
        "bitShiftLeft(1, -1) == 2147483648",     // a negative count is taken modulo 32
        "bitShiftRight(2147483648, -33) == 1",   // -33 & 31 = 31
        "bitShiftRight(2147483648, 31) == 1",
        "bitHighestSet(0) == 0 and bitHighestSet(1) == 0",
        "bitHighestSet(4294967295) == 31",
        "bitXOR(4294967295, 1) == 4294967294",
        "bitOR(2^31, 1) == 2147483649",
        // rotations
        "(function() local x, y, z = mathEulerRotateVector(0, 0, math.pi/2, 1, 0, 0)"
        " return math.abs(x) < 1e-6 and math.abs(y - 1) < 1e-6 and math.abs(z) < 1e-6 end)()",
        "(function() local x, y, z = mathEulerRotateVector(math.pi/2, 0, 0, 0, 1, 0)"
        " return math.abs(x) < 1e-6 and math.abs(y) < 1e-6 and math.abs(z - 1) < 1e-6 end)()",
        // about X first, then Y: (0, 1, 0) -> (0, 0, 1) -> (1, 0, 0)
        "(function() local x, y, z = mathEulerRotateVector(math.pi/2, math.pi/2, 0, 0, 1, 0)"
        " return math.abs(x - 1) < 1e-6 and math.abs(y) < 1e-6 and math.abs(z) < 1e-6 end)()",
        "select('#', mathQuaternionRotateVector(0, 0, 0, 2, 1, 2, 3)) == 3",
        "(function() local x, y, z = mathQuaternionRotateVector(0, 0, 0, 2, 1, 2, 3)"
        " return x == 4 and y == 8 and z == 12 end)()",
        "(function() local s = math.sqrt(0.5) local x, y, z = mathQuaternionRotateVector(0, 0, s, s, 1, 0, 0)"
        " return math.abs(x) < 1e-6 and math.abs(y - 1) < 1e-6 and math.abs(z) < 1e-6 end)()",
        "(function() local x, y, z, w = mathEulerToQuaternion(0, 0, 0) return x == 0 and y == 0 and z == 0 and w == 1 end)()",
        "(function() local x, y, z, w = mathEulerToQuaternion(0, 0, math.pi/2)"
        " local qx, qy, qz = mathQuaternionRotateVector(x, y, z, w, 1, 0, 0)"
        " return math.abs(qx) < 1e-6 and math.abs(qy - 1) < 1e-6 end)()",
        // substrings
        "utf8Substr('abc', 1) == 'bc'",
        "utf8Substr('abc', 3) == nil",
        "utf8Substr('abc', -1) == nil",
        "utf8Substr('abc', 0, 0) == ''",
        "utf8Substr('abc', 0, -1) == ''",
        "utf8Substr('abc', 0) == 'abc'",
        "utf8Substr('abc', 0, nil) == 'abc' and utf8Substr('abc', 0, 'x') == 'abc' and utf8Substr('abc', 0, {}) == 'abc'",
        "utf8Substr('abc', 1, 1.9) == 'b'",
        "utf8Substr('abc', 0, 0/0) == '' and utf8Substr('abc', 0, 1e300) == 'abc'",
        "utf8Substr('h\\195\\169llo', 1, 2) == '\\195\\169l'",
        "utf8Substr('a\\255b', 2) == nil",
        "utf8Strlen('h\\195\\169llo') == 5 and utf8Strlen('a\\255') == 0 and utf8Strlen('') == 0",
        // code points
        "(function() local c, n = utf8ToUnicode('\\195\\169') return c == 233 and n == 2 end)()",
        "(function() local c, n = utf8ToUnicode('') return c == 0 and n == 1 end)()",
        "(function() local c, n = utf8ToUnicode('\\195') return c == 0 and n == 0 end)()",
        "(function() local c, n = utf8ToUnicode('\\128') return c == 0 and n == 0 end)()",
        "unicodeToUtf8(2097152) == ''",
        "unicodeToUtf8(233) == '\\195\\169' and unicodeToUtf8(65) == 'A' and unicodeToUtf8(-1) == ''",
        "unicodeToUtf8(0x10FFFF) == '\\244\\143\\191\\191'",
        "utf8ToUpper('stra\\195\\159e \\195\\169') == 'STRA\\195\\159E \\195\\137'",
        "utf8ToLower('\\195\\137A') == '\\195\\169a'",
        "isAbsolutPath('/a') == true and isAbsolutPath('a/b') == false",
        // languages
        "getLanguageName(-5) == 'English' and getLanguageName(0) == 'English'",
        "getLanguageName(40) == 'Spanish LA' and getLanguageCode(18) == 'ea' and getLanguageCode(99) == 'ea'",
        "getNumOfLanguages() == 19 and getGameTerritory() == ''",
        "getLanguage() >= 0 and getLanguage() < 19 and getSystemLanguage() >= 0",
        // noise
        "getPerlinNoise2D(1.5, 2.25, 0.5, 4, 7) == getPerlinNoise2D(1.5, 2.25, 0.5, 4, 7)",
        "math.abs(getPerlinNoise2D(1.5, 2.25, 0.5, 4, 7)) <= 1",
        "(function() local v = getPerlinNoise2D(1, 1, 0.5, 0, 1) return v ~= v end)()",
        "(function() local v = getPerlinNoise2D(1, 1, 0.5, -3, 1) return v ~= v end)()",
        "getPerlinNoise2D(1e30, -1e30, 0.5, 3, 1) == getPerlinNoise2D(1e30, -1e30, 0.5, 3, 1)",
        "(function() local v = getPerlinNoise2D(0/0, 0, 0.5, 1, 1) return v ~= v end)()",
        // wrong arguments: a warning and no results
        "select('#', utf8Substr(1, 2)) == 0 and select('#', bitAND(1)) == 0",
    });
}

// The lattice values at integer points from an independent model of the noise.
TEST_F(UtilityScriptFunctionsTest, NoiseMatchesAnOutsideModel)
{
    // The model masks to 32 bits, as unsigned arithmetic wraps, and rounds through struct to a
    // 32-bit float. Nine significant digits tell any two such floats apart, so comparing texts is
    // exact. x, y and seed fold into one number: (3, -2, 5) gives 3 + 97 * 5 - 57 * 2 = 374. As r
    // stays below 2^31, the value lies between -1 and 1.
    const std::string model =
        "import struct\n"
        "def f(v): return struct.unpack('<f', struct.pack('<f', v))[0]\n"
        "def V(m):\n"
        "  m &= 0xFFFFFFFF; k = (m ^ (m << 13)) & 0xFFFFFFFF\n"
        "  r = (k * ((k * k * 15731 + 789221) & 0xFFFFFFFF) + 1376312589) & 0x7FFFFFFF\n"
        "  return f(1.0 - f(r) / 1073741824.0)\n"
        "for x, y, seed in [(0, 0, 0), (3, -2, 5), (-7, 11, -1)]:\n"
        "  print('%.9g' % V(x + 97 * seed + 57 * y))\n";
    test::TempDir dir;
    test::writeFile(dir.file("noise.py"), model);
    const std::string expected = test::runCommand(test::python() + " " + dir.file("noise.py"));
    ASSERT_TRUE(run("out = string.format('%.9g\\n%.9g\\n%.9g\\n', getPerlinNoise2D(0, 0, 0.5, 1, 0), "
                    "getPerlinNoise2D(3, -2, 0.5, 1, 5), getPerlinNoise2D(-7, 11, 0.5, 1, -1))"));
    EXPECT_EQ(globalString("out"), expected);
    // Half-way between two lattice points along x: their mean.
    EXPECT_TRUE(isTrue("math.abs(getPerlinNoise2D(0.5, 0, 1, 1, 0) - (getPerlinNoise2D(0, 0, 1, 1, 0) + "
                       "getPerlinNoise2D(1, 0, 1, 1, 0)) / 2) < 1e-6"));
    // Two octaves are the noise at (2, 3) plus half the noise at the doubled point (4, 6), same
    // seed, divided by the weights' sum 1 + 0.5 = 1.5. For one octave that sum is 1, so the checks
    // above see the bare lattice values.
    EXPECT_FLOAT_EQ(UtilityScriptFunctions::perlinNoise2D(2.0f, 3.0f, 0.5f, 2, 9),
                    (UtilityScriptFunctions::perlinNoise2D(2.0f, 3.0f, 0.5f, 1, 9) +
                     0.5f * UtilityScriptFunctions::perlinNoise2D(4.0f, 6.0f, 0.5f, 1, 9)) /
                        1.5f);
}

TEST_F(UtilityScriptFunctionsTest, DigestsAndEncodingsAgreeWithOutsideTools)
{
    // A fixed seed gives the same random bytes in each run, so a failure can be repeated.
    std::mt19937 rng(31);
    const std::vector<std::string> texts = {"", "a", "abc", "The quick brown fox", test::randomBytes(rng, 1000)};
    for (const std::string& text : texts) {
        // Text digests stop at the first zero byte, like the text itself.
        const std::string plain = text.substr(0, text.find('\0'));
        // md5sum prints the file name behind the digest, so just the 32 hex digits are kept. The
        // base64 check below uses the full text, zero bytes included, and -w0 stops the tool from
        // wrapping long lines.
        const std::string md5 = toolOutput("md5sum", plain).substr(0, 32);
        EXPECT_EQ(apply("getMD5", plain), md5) << text.size();
        const std::string base64 = toolOutput("base64 -w0", text);
        EXPECT_EQ(apply("base64Encode", text), base64) << text.size();
        EXPECT_EQ(apply("base64Decode", base64), text) << text.size();
    }
    // Decoding stops at padding or at a character outside the alphabet.
    EXPECT_EQ(apply("base64Decode", "YWJj=ZGVm"), "abc");
    // Both inputs hold the groups for abc and def; what follows the stop is dropped without
    // spoiling the part already decoded.
    EXPECT_EQ(apply("base64Decode", "YWJj*ZGVm"), "abc");

    // A file's digest with a salt behind its contents.
    test::TempDir dir;
    const std::string contents = test::randomBytes(rng, 5000);
    test::writeFile(dir.file("data.bin"), contents);
    const std::string script = "import hashlib,sys\n"
                               "print(hashlib.md5(open(sys.argv[1],'rb').read()+b'pepper').hexdigest(),end='')\n";
    test::writeFile(dir.file("md5.py"), script);
    const std::string expected = test::runCommand(test::python() + " " + dir.file("md5.py") + " " + dir.file("data.bin"));
    // A failed command would give some other text, and pasting that into the expression below
    // would test nothing useful.
    ASSERT_EQ(expected.size(), 32u);
    setGlobal("path", dir.file("data.bin"));
    EXPECT_TRUE(isTrue("getFileMD5(path, 'pepper') == '" + expected + "'"));
    // A file that cannot be read gives nil, not the digest of the salt alone.
    EXPECT_TRUE(isTrue("getFileMD5(path .. '.missing', 'pepper') == nil"));

    // Latin-1 to UTF-8 against iconv, every byte from 1 to 255.
    std::string latin1;
    // Bytes from 128 up become two bytes each, so the 255 characters turn into 127 + 2 * 128 = 383
    // bytes.
    for (int b = 1; b < 256; ++b)
        latin1 += static_cast<char>(b);
    EXPECT_EQ(apply("asciiToUtf8", latin1), toolOutput("iconv -f ISO-8859-1 -t UTF-8", latin1));
}

TEST_F(UtilityScriptFunctionsTest, LevenshteinDistanceAgreesWithAModel)
{
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"", ""}, {"", "abc"}, {"kitten", "sitting"}, {"flaw", "lawn"}, {"abc", "abc"}, {"h\xC3\xA9", "he"},
        {"intention", "execution"}, {"aaaa", "b"}};
    // The model keeps one row of the edit table at a time: p is the row before, c the current one,
    // and the answer is the last cell. It compares bytes, not characters, so 'h\xC3\xA9' against
    // 'he' costs 2, one replaced and one removed, where characters would give 1.
    std::string script = "def d(a,b):\n"
                         "  p=list(range(len(b)+1))\n"
                         "  for i in range(len(a)):\n"
                         "    c=[i+1]\n"
                         "    for j in range(len(b)): c.append(min(p[j+1]+1,c[j]+1,p[j]+(a[i]!=b[j])))\n"
                         "    p=c\n"
                         "  return p[-1]\n";
    // Hex digits put the bytes into the Python source without any quoting.
    for (const auto& [a, b] : pairs)
        script += "print(d(bytes.fromhex('" + test::toHex(a) + "'),bytes.fromhex('" + test::toHex(b) + "')))\n";
    test::TempDir dir;
    test::writeFile(dir.file("lev.py"), script);
    const std::string expected = test::runCommand(test::python() + " " + dir.file("lev.py"));
    std::string actual;
    for (const auto& [a, b] : pairs) {
        setGlobal("a", a);
        setGlobal("b", b);
        ASSERT_TRUE(run("n = getLevenshteinDistance(a, b)"));
        // Lua numbers are doubles; without the cast to int the text would read 3.000000 and not
        // match Python's 3.
        actual += std::to_string(static_cast<int>(number("n"))) + "\n";
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(UtilityScriptFunctionsTest, GetFilesCallsTheTargetForEveryEntryAndReleasesIt)
{
    test::ServedFolder dir;
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    std::filesystem::create_directory(dir.file("sub"));
    setGlobal("dir", dir.file(""));
    // watch has weak keys and does not keep target alive, so once the global is nil its entry
    // vanishes only if getFiles has let go of its own reference. The names are sorted because a
    // folder is listed in no fixed order. With a third argument the callback is a method of that
    // table, called with it as self; without one it is a global function.
    ASSERT_TRUE(run(R"(
        seen = {}
        target = {}
        function target:onEntry(name, isDirectory)
            assert(self == target)
            seen[#seen + 1] = name .. (isDirectory and "/" or "")
        end
        watch = setmetatable({}, {__mode = "k"})
        watch[target] = true
        count = getFiles(dir, "onEntry", target)
        table.sort(seen)
        listed = table.concat(seen, ",")
        missing = getFiles(dir, "noSuchFunction", target)
        target = nil
        collectgarbage("collect")
        collectgarbage("collect")
        released = next(watch) == nil
        globals = {}
        function onGlobal(name, isDirectory) globals[#globals + 1] = name end
        globalCount = getFiles(dir, "onGlobal")
        emptyCount = getFiles(dir .. "/nothing-here", "onGlobal")
    )"));
    EXPECT_EQ(number("count"), 3);
    EXPECT_EQ(globalString("listed"), "a.txt,b.txt,sub/");
    EXPECT_EQ(number("missing"), 3); // a missing callback still counts
    EXPECT_TRUE(isTrue("released"));  // the engine gave its reference back
    EXPECT_EQ(number("globalCount"), 3);
    EXPECT_TRUE(isTrue("#globals == 3"));
    EXPECT_EQ(number("emptyCount"), 0);
}

TEST_F(UtilityScriptFunctionsTest, PrintLogsNumbersBooleansAndTexts)
{
    test::LogCapture log;
    // Each printed argument becomes a log line of its own, numbers get six decimals, and nil is
    // left out altogether.
    ASSERT_TRUE(run("print(1, nil, true, 'x')"));
    EXPECT_EQ(log.infos, (std::vector<std::string>{"1.000000\n", "true\n", "x\n"}));
}

TEST_F(UtilityScriptFunctionsTest, LanguagesFollowTheDataCheck)
{
    EngineManager& engine = EngineManager::getInstance();
    const struct
    {
        bool withCheck;
        bool verified;
        const char* expectation;
    } cases[] = {
        {false, false, "getIsLanguageEnabled(0) and getIsLanguageEnabled(-7) and getIsLanguageEnabled(40)"},
        {true, false, "not getIsLanguageEnabled(0) and not getIsLanguageEnabled(32)"},
        {true, true,
         "getIsLanguageEnabled(0) and getIsLanguageEnabled(18) and not getIsLanguageEnabled(19) and "
         "getIsLanguageEnabled(32) == getIsLanguageEnabled(0) and getIsLanguageEnabled(50) == getIsLanguageEnabled(18)"},
    };
    // Without a check even ids such as -7 and 40 are enabled, and with an unverified one the
    // tested ids are not. After verify, ids wrap at 32: 32 counts as 0 and 50 as 18, while 19
    // stays 19 and lies past the last language, 18.
    for (const auto& c : cases) {
        std::unique_ptr<DataIntegrityCheck> check;
        if (c.withCheck) {
            check = std::make_unique<DataIntegrityCheck>("/nowhere/", DataIntegrityCheck::PlaceholderPattern);
            if (c.verified)
                check->verify();
        }
        // Ownership moves to the engine and leaves check null, so verify has to come before this
        // line.
        engine.setDataIntegrityCheck(std::move(check));
        EXPECT_TRUE(isTrue(c.expectation)) << c.expectation;
    }
    // The engine manager is a single shared object, so the check is taken out again before other
    // tests run.
    engine.setDataIntegrityCheck(nullptr);
}

TEST_F(UtilityScriptFunctionsTest, TheTextFilterSeesOnlyWhatTheFontCanDraw)
{
    // Without a font every character counts as drawable.
    expectAll({
        "searchText('a friendly text') == false",
        "filterText('a friendly text', true, true) == 'a friendly text'",
        "type(filterText('', false, false)) == 'string'",
    });
}

// Malformed and oversized input gives a result or nil, never a crash.
TEST_F(UtilityScriptFunctionsTest, BadInputGivesAResultOrNil)
{
    test::LogCapture log;
    setGlobal("big", std::string(9 * 1024 * 1024, 'A'));
    // A four-byte sequence cut short, an overlong form, an encoded surrogate and two bytes that do
    // not occur in UTF-8, so a decoder meets several kinds of error in one text.
    setGlobal("broken", std::string("\xF0\x9F\x98", 3) + "\xC0\xAF\xED\xA0\x80\xFF\xFE");
    // Encoding grows a text by a third, so 9 MB would need 12 MB and is refused, while decoding
    // shrinks it to three quarters. The two substring checks sit on either side of the end: the
    // last index gives one letter, the length itself gives nil. The language ids and the negative
    // start are the limits of a 32-bit integer, where careless arithmetic would overflow.
    expectAll({
        "base64Encode(big) == nil",                // longer than a byte array may be
        "#base64Decode(big) == 9 * 1024 * 1024 / 4 * 3", // 6.75 MB still fits
        "utf8Strlen(big) == 9 * 1024 * 1024",
        "#utf8ToUpper(big) == #big",
        "utf8Substr(big, 9 * 1024 * 1024 - 1) == 'A'",
        "utf8Substr(big, 9 * 1024 * 1024) == nil",
        "utf8Strlen(broken) == 0",
        "utf8Substr(broken, 0) == nil or type(utf8Substr(broken, 0)) == 'string'",
        "utf8Substr(broken, 5) == nil",
        "type(utf8ToUpper(broken)) == 'string' and type(utf8ToLower(broken)) == 'string'",
        "type(asciiToUtf8(broken)) == 'string'",
        "type(getMD5(big)) == 'string' and #getMD5(broken) == 32",
        "type(searchText(broken)) == 'boolean' and type(filterText(broken, true, true)) == 'string'",
        "getLanguageName(-2147483648) == 'English' and getLanguageCode(2147483647) == 'ea'",
        "utf8Substr('abc', -2147483648) == nil",
    });
    // Bytes decoded from more than 8 MB of text do not fit a value and are refused.
    setGlobal("huge", std::string(12 * 1024 * 1024, 'A'));
    // 12 MB of text would decode to 12 / 4 * 3 = 9 MB.
    EXPECT_TRUE(isTrue("base64Decode(huge) == nil"));
}
