/*
 * Runs short Lua chunks against a started engine and compares what they leave in the debug
 * renderer, the font and the keyboard state with fixed numbers. The fixture writes a tiny font,
 * starts the engine on it and shuts it down after the test. A test sends a chunk through run, then
 * reads the C++ side directly or asks Lua again through isTrue. State carries over within a test,
 * so a case that needs a clean start first clears the primitives or closes the keyboard.
 */
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/EngineInitParams.h"
#include "engine/app/EngineManager.h"
#include "engine/app/TextAndDebugDrawScriptFunctions.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureFont.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityClassId.h"
#include "platform/ios/ImeUtil.h"
#include "tests/engine/app/RenderFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// An entity of one class, as scene objects are.
class ClassedEntity : public Entity
{
public:
    explicit ClassedEntity(uint32_t classId) : Entity("classed", true) { addClassId(classId); }
};

// The engine manager's render-dependent stage over a font whose lower-case letters, blank
// and hyphen advance half the size; "Z" has no glyph.
class TextAndDebugDrawScriptFunctionsTest : public ::testing::Test
{
public:
    // The font must lie in the folder before the render-dependent stage starts. The script writes
    // a 12-byte header (16.0, 8.0 and the count 28), then 28 bytes per glyph: the code point and
    // one 12-byte record twice. An advance of 8.0 against 16.0 gives the half-size step behind the
    // widths below: 'ab' at size 1 is 2 * 0.5 = 1.
    void SetUp() override
    {
        std::filesystem::create_directories(m_folder.file("shared/font"));
        const std::string script = "import struct,sys\n"
                                   "g=[c for c in range(97,123)]+[32,45]\n"
                                   "b=struct.pack('<ffI',16.0,8.0,len(g))\n"
                                   "for cp in g:\n"
                                   "  m=struct.pack('<hhBBbbf',0,0,8,12,1,12,8.0)\n"
                                   "  b+=struct.pack('<I',cp)+m+m\n"
                                   "open(sys.argv[1],'wb').write(b)\n";
        m_folder.write("make.py", script);
        test::runCommand(test::python() + " " + m_folder.file("make.py") + " " +
                         m_folder.file("shared/font/defaultFont.font"));
        m_folder.write("shared/font/defaultFont.png", "png");
        EngineInitParams params;
        params.restart = true;
        // A failed ASSERT leaves SetUp at once and gtest then skips the test body, so the helpers
        // below can dereference the font and the scene renderer unchecked. TearDown still runs in
        // that case.
        ASSERT_TRUE(engine().init(params));
        ASSERT_TRUE(engine().initRenderDependent(&m_window, 1.0f, 1.0f));
        ASSERT_TRUE(font().hasGlyphTable());
        font().setAspectRatio(1.0f);
    }
    void TearDown() override
    {
        // The keyboard is reached through static calls, so one left open would carry over into the
        // next test and make its imeOpen answer false.
        ImeUtil::close();
        engine().shutdown();
    }

    static EngineManager& engine() { return EngineManager::getInstance(); }
    static TextureFont& font() { return *engine().getTextureFont(); }
    static DebugRenderer& debug() { return engine().getSceneRenderer()->getDebugRenderer(); }
    lua_State* state() const { return LuaScriptSystem::getInstance()->getLuaState(); }

    bool run(const std::string& chunk)
    {
        return LuaScriptSystem::getInstance()->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()),
                                                             "test", nullptr, 0);
    }
    // The parentheses cut the expression to one result, and a call without results becomes nil,
    // which counts as false. Checks on the number of results therefore use select('#', ...). Lua
    // truth applies, so a bare 0 or '' would pass.
    bool isTrue(const std::string& expression)
    {
        if (!run("__probe = (" + expression + ")"))
            return false;
        lua_getfield(state(), LUA_GLOBALSINDEX, "__probe");
        const bool value = lua_toboolean(state(), -1) != 0;
        lua_pop(state(), 1);
        return value;
    }
    void expectAll(const std::vector<std::string>& checks)
    {
        for (const std::string& check : checks)
            EXPECT_TRUE(isTrue(check)) << check;
    }

private:
    test::ServedFolder m_folder;
    test::LogCapture m_quiet;
    // The engine gets a pointer to this window; as a member it outlives the shutdown in TearDown.
    ListenedRenderWindow m_window{1280, 720};
};

// A vertex is seven floats, position x, y, z and colour r, g, b, a, so a line with two ends takes
// 14.
size_t lines(const DebugRenderer::DebugPrimitiveSet& set)
{
    return set.lines.size() / 14;
}
} // namespace

TEST_F(TextAndDebugDrawScriptFunctionsTest, FlagsLeftOutNilTextNaNAndTablesMeanTrue)
{
    // The flag text is pasted behind the last regular argument, so the empty string tests a
    // missing one. Numbers count by being zero or not, which makes -2.5 true, and NaN is not equal
    // to 0 either.
    const struct
    {
        const char* flag;
        bool depthTest;
    } cases[] = {
        {"", true},     {", nil", true},    {", 'x'", true}, {", 0/0", true}, {", {}", true},
        {", true", true}, {", 1", true},    {", -2.5", true}, {", false", false}, {", 0", false},
    };
    debug().setCategoryMask(256); // one of the nine bits of the script category
    for (const auto& c : cases) {
        debug().clear();
        ASSERT_TRUE(run(std::string("drawDebugLine(0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0") + c.flag + ")")) << c.flag;
        ASSERT_TRUE(run(std::string("drawDebugPoint(1, 2, 3, 1, 1, 1, 0.5") + c.flag + ")"));
        ASSERT_TRUE(run(std::string("drawDebugArrow(0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1") + c.flag + ")"));
        const DebugRenderer::DebugPrimitiveSet& used = c.depthTest ? debug().getDepthTestedSet()
                                                                   : debug().getAlwaysVisibleSet();
        const DebugRenderer::DebugPrimitiveSet& other = c.depthTest ? debug().getAlwaysVisibleSet()
                                                                    : debug().getDepthTestedSet();
        // One line comes from drawDebugLine and five from drawDebugArrow; the point adds a single
        // vertex of 7 floats.
        EXPECT_EQ(lines(used), 1u + 5u) << c.flag;
        EXPECT_EQ(used.points.size(), 7u) << c.flag;
        EXPECT_TRUE(other.lines.empty() && other.points.empty()) << c.flag;
        EXPECT_FALSE(debug().getNoDepthTest()) << c.flag; // switched back after each primitive
    }
    // The triangle's flag is a declared boolean.
    debug().clear();
    ASSERT_TRUE(run("drawDebugTriangle(0,0,0, 1,0,0, 0,1,0, 1,0,0,0.5, false)"));
    ASSERT_TRUE(run("drawDebugTriangle(0,0,0, 1,0,0, 0,1,0, 1,0,0,0.5, true)"));
    EXPECT_EQ(debug().getAlwaysVisibleSet().triangles.size(), 21u);
    ASSERT_EQ(debug().getDepthTestedSet().triangles.size(), 21u);
    // Floats 7 to 13 are the second vertex: its position (1, 0, 0), then the colour with alpha 0.5
    // as passed.
    const DebugRenderer::Floats& t = debug().getDepthTestedSet().triangles;
    EXPECT_EQ(std::vector<float>(t.begin() + 7, t.begin() + 14), (std::vector<float>{1, 0, 0, 1, 0, 0, 0.5f}));
    EXPECT_TRUE(isTrue("select('#', drawDebugTriangle(0,0,0, 1,0,0, 0,1,0, 1,0,0,0.5, nil)) == 0"));
    EXPECT_EQ(debug().getDepthTestedSet().triangles.size(), 21u); // refused: not a boolean

    // A line's colours get alpha 1; a category mask without the script bits collects nothing.
    debug().clear();
    ASSERT_TRUE(run("drawDebugLine(0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 0, 1, 0)"));
    const DebugRenderer::Floats& l = debug().getDepthTestedSet().lines;
    ASSERT_EQ(l.size(), 14u);
    EXPECT_EQ(std::vector<float>(l.begin() + 3, l.begin() + 7), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    // The script category is 511, the bits 1 to 256. 512 is the next bit up and shares none of
    // them, so the call succeeds yet stores nothing.
    debug().setCategoryMask(512);
    ASSERT_TRUE(run("drawDebugLine(0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, false)"));
    EXPECT_TRUE(debug().getAlwaysVisibleSet().lines.empty());
}

// The vector given to drawDebugArrow is split before it reaches the renderer: (0, 3, 4) becomes
// direction (0, 0.6, 0.8) and length 5. A zero vector cannot be divided by its length, and one as
// short as 0.0001 is also handed on undivided, with its own length beside it.
TEST_F(TextAndDebugDrawScriptFunctionsTest, ArrowsHandOnTheUnitDirectionAndTheLength)
{
    debug().setCategoryMask(64);
    const struct
    {
        const char* call;
        float direction[3];
        float length;
    } cases[] = {
        {"drawDebugArrow(1, 2, 3, 0, 3, 4, 1, 0, 0, 1, 0, 0)", {0.0f, 0.6f, 0.8f}, 5.0f},
        {"drawDebugArrow(1, 2, 3, 0, 0, 0, 1, 0, 0, 1, 0, 0)", {0.0f, 0.0f, 0.0f}, 0.0f},
        {"drawDebugArrow(1, 2, 3, 0.0001, 0, 0, 1, 0, 0, 1, 0, 0)", {0.0001f, 0.0f, 0.0f}, 0.0001f}, // kept as it is
    };
    for (const auto& c : cases) {
        debug().clear();
        ASSERT_TRUE(run(c.call));
        // A second renderer, fed the expected direction and length directly, supplies the vertices
        // to compare with, so the test need not know how an arrow is built from lines.
        DebugRenderer reference(nullptr);
        reference.setCategoryMask(511);
        const float origin[3] = {1, 2, 3}, side[3] = {1, 0, 0}, red[4] = {1, 0, 0, 1};
        reference.addArrow(origin, c.direction, side, red, 511, c.length);
        const DebugRenderer::Floats& actual = debug().getDepthTestedSet().lines;
        const DebugRenderer::Floats& expected = reference.getDepthTestedSet().lines;
        ASSERT_EQ(actual.size(), expected.size()) << c.call;
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-5f) << c.call << " " << i;
    }
    // The shaft of the first case ends at origin + direction.
    debug().clear();
    ASSERT_TRUE(run(cases[0].call));
    const DebugRenderer::Floats& shaft = debug().getDepthTestedSet().lines;
    // The second end starts at float 7: x = 1, y = 2 + 3 = 5, z = 3 + 4 = 7.
    EXPECT_NEAR(shaft[8], 5.0f, 1e-5f);
    EXPECT_NEAR(shaft[9], 7.0f, 1e-5f);
}

TEST_F(TextAndDebugDrawScriptFunctionsTest, TextSettingsAreStoredInTheFont)
{
    // The colour is packed with red in the lowest byte; 0.5 * 255 = 127.5 is rounded to 128, or
    // 0x80. A line count of 0 is stored as -1, while the 3 set further down stays as given.
    ASSERT_TRUE(run("setTextColor(1, 0.5, 0, 1) setTextLineBounds(2, 0) setTextBold(true) setTextAlignment(2)"
                    " setTextVerticalAlignment(3) setTextWidthScale(1.5) setTextLineHeightScale(2)"
                    " setTextDepthTestEnabled(false)"));
    EXPECT_EQ(font().getTextColor(), 0xFF0080FFu); // (255, 128, 0, 255)
    EXPECT_EQ(font().getTextFirstLine(), 2);
    EXPECT_EQ(font().getTextLineCount(), -1);
    EXPECT_TRUE(font().getTextBold());
    EXPECT_EQ(font().getTextAlignment(), 2);
    EXPECT_EQ(font().getTextVerticalAlignment(), 3);
    EXPECT_FLOAT_EQ(font().getTextWidthScale(), 1.5f);
    EXPECT_FLOAT_EQ(font().getTextLineHeightScale(), 2.0f);
    EXPECT_FALSE(font().getTextDepthTestEnabled());
    // The measurements below count on these plain values: two lines at size 1 are then 1 + 1.1 =
    // 2.1 high.
    ASSERT_TRUE(run("setTextLineBounds(1, 3) setTextBold(false) setTextWidthScale(1) setTextLineHeightScale(1.1)"));
    EXPECT_EQ(font().getTextLineCount(), 3);

    const struct
    {
        const char* call;
        bool breakAnywhere;
        int lines;
    } wraps[] = {
        {"setTextWrapWidth(200)", true, 3},    {"setTextWrapWidth(200, false)", false, 1},
        {"setTextWrapWidth(200, nil)", true, 3}, {"setTextWrapWidth(200, 0)", false, 1},
        {"setTextWrapWidth(200, {})", true, 3},  {"setTextWrapWidth(200, 'no')", true, 3},
    };
    // The second argument follows the rule of the draw flags: false and 0 turn it off, 'no' and {}
    // do not. With breaks anywhere, ten letters split into 4 + 4 + 2, three lines; otherwise the
    // text has no blank to break at and stays on one.
    for (const auto& w : wraps) {
        ASSERT_TRUE(run(w.call));
        EXPECT_FLOAT_EQ(font().getTextWrapWidth(), 200.0f);
        EXPECT_EQ(font().getTextBreakAnywhere(), w.breakAnywhere) << w.call;
        // Ten letters of 50 at size 100: four fit into 200.
        EXPECT_TRUE(isTrue("select(2, getTextHeight(100, 'aaaaaaaaaa')) == " + std::to_string(w.lines))) << w.call;
    }
    ASSERT_TRUE(run("setTextWrapWidth(0)"));
    // A letter at size 1 is 0.5 wide, so a limit of 1.2 holds two letters (1.0) but not three
    // (1.5). The length 5 of 'ab\ncd' includes the newline. Line feed and carriage return count as
    // renderable without a glyph, whereas Z is replaced by the three UTF-8 bytes of U+25A1. A text
    // in place of the size yields no results.
    expectAll({
        "getTextWidth(1, 'ab') == 1 and getText3DWidth(1, 'ab') == 1",
        "(function() local h, n = getTextHeight(1, 'a\\nb') return math.abs(h - 2.1) < 1e-6 and n == 2 end)()",
        "(function() local h, n = getText3DHeight(2, 'ab') return h == 2 and n == 1 end)()",
        "getTextLength(1, 'ab\\ncd', 0) == 2 and getTextLength(1, 'ab\\ncd', 2) == 5 and getText3DLength(1, 'ab', 1) == 2",
        "getTextLineLength(1, 'abcd', 1.2) == 2 and getText3DLineLength(1, 'abcd', 10) == 4",
        "getCanRenderUnicode(10) and getCanRenderUnicode(13) and getCanRenderUnicode(97)",
        "not getCanRenderUnicode(90) and not getCanRenderUnicode(-1)",
        "replaceUnrenderableCharacters('aZb') == 'a\\226\\150\\161b'",
        "replaceUnrenderableCharacters('a\\nb') == 'a\\nb'",
        "select('#', getTextWidth('x', 'ab')) == 0",
    });
    // A ratio of 2 halves the 2D width from 1 to 0.5 and leaves the 3D width alone.
    font().setAspectRatio(2.0f);
    EXPECT_TRUE(isTrue("getTextWidth(1, 'ab') == 0.5 and getText3DWidth(1, 'ab') == 1"));
}

TEST_F(TextAndDebugDrawScriptFunctionsTest, TextIsQueuedAndEachLayerFlushesIt)
{
    // A glyph takes four vertices, so two letters give 8 and three give 12.
    ASSERT_TRUE(run("renderText(0.1, 0.2, 0.05, 'ab')"));
    EXPECT_EQ(font().getText2DVertices().size(), 8u);
    ASSERT_TRUE(run("new2DLayer()"));
    EXPECT_TRUE(font().getText2DVertices().empty());
    ASSERT_TRUE(run("renderText3D(1, 2, 3, 0, 0, 0, 1, 'abc')"));
    ASSERT_NE(font().getText3DBatch(nullptr), nullptr);
    EXPECT_EQ(font().getText3DBatch(nullptr)->depthTested.vertices.size(), 12u);
}

TEST_F(TextAndDebugDrawScriptFunctionsTest, RenderOverlaysAreCheckedByClass)
{
    // The entities must live as long as scripts use their ids. The last two cases leave the font
    // without an overlay, so it keeps no pointer to these locals.
    ClassedEntity shape(EntityClassId::Shape);
    ClassedEntity overlay(EntityClassId::RenderOverlay);
    // A refused id also drops the current target, with one warning, while 0 clears it silently.
    // The overlay is set again in the third case so that 0 has something to clear.
    const struct
    {
        uint32_t id;
        const void* target;
        bool warned;
    } cases[] = {
        {overlay.getId(), &overlay, false},
        {shape.getId(), nullptr, true},
        {overlay.getId(), &overlay, false},
        {0, nullptr, false},
        {0x7FFFFFF0u, nullptr, true}, // no such entity
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        ASSERT_TRUE(run("setTextRenderOverlay(" + std::to_string(c.id) + ")"));
        EXPECT_EQ(font().getTextRenderOverlay(), c.target) << c.id;
        if (c.warned) {
            ASSERT_EQ(log.warnings.size(), 1u);
            EXPECT_EQ(log.warnings[0],
                      "Warning: Invalid render overlay " + std::to_string(c.id) + " in setTextRenderOverlay\n");
        } else {
            EXPECT_TRUE(log.warnings.empty()) << c.id;
        }
    }
}

TEST_F(TextAndDebugDrawScriptFunctionsTest, TheKeyboardOpensOnceAndReportsHowItEnded)
{
    // Names match in full and without regard to case: eMail gives 4, but numerics is not taken for
    // numeric and falls back to 0, like other unknown names.
    const struct
    {
        const char* type;
        int32_t expected;
    } types[] = {{"Password", 2}, {"phone", 0}, {"NORMAL", 0}, {"search", 1}, {"url", 3}, {"eMail", 4},
                 {"numeric", 5},  {"", 0},      {"numerics", 0}};
    for (const auto& t : types) {
        ASSERT_TRUE(run(std::string("opened = imeOpen('hello', 't', 'd', 'p', '") + t.type + "', 10)"));
        EXPECT_TRUE(isTrue("opened")) << t.type;
        EXPECT_EQ(ImeUtil::getKeyboardType(), t.expected) << t.type;
        EXPECT_EQ(ImeUtil::getMaxCharacters(), 10u);
        ASSERT_TRUE(run("imeAbort()"));
    }
    // The limit of 4 applies to typing, not to the opening text, whose five characters stay whole.
    // The cursor counts characters, so it stands at 5 although the text has 6 bytes, and it reads
    // 0 while no keyboard is open. imeIsComplete returns two values: whether input has ended and
    // whether it was accepted.
    expectAll({
        "imeIsSupported() == true",
        "imeGetCursorPos() == 0",
        "imeOpen('h\\195\\169llo', '', '', '', 'normal', 4) == true",
        "imeOpen('other', '', '', '', 'normal', 4) == false",   // already open: nothing changes
        "imeIsOpen() == true and imeGetLastString() == 'h\\195\\169llo' and imeGetCursorPos() == 5",
        "select('#', imeIsComplete()) == 2",
        "(function() local c, a = imeIsComplete() return c == false and a == false end)()",
    });
    // Typing past the limit keeps four characters; return accepts.
    ImeUtil::onTextChanged("abcdef");
    ImeUtil::onReturnKey();
    expectAll({
        "imeIsOpen() == false and imeGetLastString() == 'abcd' and imeGetCursorPos() == 0",
        "(function() local c, a = imeIsComplete() return c == true and a == true end)()",
        "imeOpen('start', '', '', '', 'normal', 10)",
    });
    // A dismissal, like imeAbort, gives back the text it opened with.
    ImeUtil::onTextChanged("typed");
    // The second abort meets a closed keyboard and must not alter the outcome: ended but not
    // accepted, with 'typed' dropped for 'start'.
    ASSERT_TRUE(run("imeAbort() imeAbort()"));
    expectAll({
        "imeGetLastString() == 'start'",
        "(function() local c, a = imeIsComplete() return c == true and a == false end)()",
    });
    test::LogCapture log;
    ASSERT_TRUE(run("openNativeHelpMenu()"));
    EXPECT_EQ(log.infos, std::vector<std::string>{"invoked openNativeHelpMenu!\n"});
}
