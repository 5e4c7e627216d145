// The console drawn on the recording device with the real font: the resources of the first
// frame, the fade, the band's constants and draw, the frame's text and the font calls, a
// failed program load, and the release. The font calls are read back from what the font
// queued, against a second font given the expected calls directly.
#include "base/console/Console.h"
#include "base/render/RenderDeviceManager.h"
#include "engine/render/ConsoleRenderer.h"
#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using test::RecordedCall;

template <typename T> void put(std::string& bytes, T value)
{
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

void putMetrics(std::string& bytes, int16_t x, uint8_t width, uint8_t height, int8_t offsetY, float advance)
{
    put<int16_t>(bytes, x);
    put<int16_t>(bytes, 0);
    put<uint8_t>(bytes, width);
    put<uint8_t>(bytes, height);
    put<int8_t>(bytes, 1);
    put<int8_t>(bytes, offsetY);
    put<float>(bytes, advance);
}

// Printable ASCII whose glyphs differ in width, height and advance, bold ones wider still,
// and a fixed advance unlike every proportional one: the quads show which text was laid
// out, how, and with which flags.
std::string glyphFile()
{
    std::string bytes;
    put<float>(bytes, 16.0f);
    put<float>(bytes, 11.5f);
    put<uint32_t>(bytes, 95);
    for (uint32_t cp = 32; cp < 127; ++cp) {
        put<uint32_t>(bytes, cp);
        const auto width = static_cast<uint8_t>(2 + cp % 7);
        const auto height = static_cast<uint8_t>(8 + cp % 5);
        putMetrics(bytes, static_cast<int16_t>(cp * 9), width, height, static_cast<int8_t>(12 - cp % 3),
                   4.0f + static_cast<float>(cp % 6));
        putMetrics(bytes, static_cast<int16_t>(cp * 9), width, height, static_cast<int8_t>(12 - cp % 3),
                   13.0f + static_cast<float>(cp % 4));
    }
    return bytes;
}

bool sameVertices(const std::vector<TextureFont::FontVertex2D>& a, const std::vector<TextureFont::FontVertex2D>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TextureFont::FontVertex2D)) == 0);
}

std::string numbered(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

class ConsoleRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RenderDeviceManager& devices = RenderDeviceManager::getInstance();
        devices.setMetalDeviceMaker([] { return std::make_unique<test::RecordingRenderDevice>(); });
        device = static_cast<test::RecordingRenderDevice*>(devices.createDevice(RENDER_DEVICE_METAL));
        ASSERT_NE(device, nullptr);
        program = shaders.addProgram("console.cg", {}, {});
        const std::string glyphs = glyphFile();
        for (TextureFont* f : {&font, &reference}) {
            ASSERT_TRUE(f->loadGlyphFile(reinterpret_cast<const uint8_t*>(glyphs.data()), glyphs.size()));
            f->setTextAlignment(0);
            f->setTextWrapWidth(0.0f, true);
            f->setTextWidthScale(1.0f);
            f->setTextLineHeightScale(1.1f);
            // Unlike the console's settings, so that each call shows.
            f->setTextBold(true);
            f->setTextColor(0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    void TearDown() override
    {
        renderer.releaseRenderResources();
        RenderDeviceManager& devices = RenderDeviceManager::getInstance();
        devices.releaseDevice();
        devices.setMetalDeviceMaker({});
    }

    // One drawn frame with the device's and the font's records emptied first.
    void frame(float frameTime = 33.3f)
    {
        device->commandBuffer.clear();
        font.flushText(context);
        renderer.render(console, font, frameTime);
    }
    void open(bool input)
    {
        console.toggle();
        if (input)
            console.toggle();
    }
    // The font calls the console must have made for the text at the fade.
    void expectFontCalls(const std::string& text, float fade)
    {
        reference.flushText(context);
        reference.setTextBold(false);
        reference.setTextColor(1.0f, 1.0f, 1.0f, fade);
        reference.renderText(false, text.c_str(), 0.025f, 0.955f, 0.02f);
        reference.setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(renderer.getFrameText(), text);
        EXPECT_TRUE(sameVertices(font.getText2DVertices(), reference.getText2DVertices())) << text;
        EXPECT_FALSE(font.getTextBold());
        EXPECT_EQ(font.getTextColor(), TextureFont::OpaqueWhite);
    }
    const test::RecordedConstantBuffer* constants() const
    {
        return dynamic_cast<const test::RecordedConstantBuffer*>(renderer.getConstantBuffer());
    }
    std::vector<float> constantFloats() const
    {
        std::vector<float> floats(16);
        std::memcpy(floats.data(), constants()->bytes.data(), 64);
        return floats;
    }
    void addLines(int count)
    {
        const std::string text = numbered(0, count - 1);
        console.logInfo(text.data(), static_cast<uint32_t>(text.size()));
    }

    test::FakeShaderManager shaders;
    test::RecordingRenderDevice* device = nullptr;
    test::FakeProgramObject* program = nullptr;
    TextureFont font{"", ""};
    TextureFont reference{"", ""};
    // The fonts have no device: a flush only empties their queue.
    RenderContext context;
    Console console;
    ConsoleRenderer renderer;
};
} // namespace

TEST_F(ConsoleRendererTest, ClosedAndNotFadingDrawsNothingAndMakesNothing)
{
    console.logInfo("a\n", 2);
    frame();
    EXPECT_TRUE(device->commandBuffer.calls.empty());
    EXPECT_TRUE(font.getText2DVertices().empty());
    EXPECT_TRUE(shaders.loadedNames.empty());
    EXPECT_TRUE(device->vertexBufferNames.empty());
    EXPECT_TRUE(device->vertexDeclarationDescs.empty());
    EXPECT_EQ(*device->liveBuffers, 0);
    EXPECT_EQ(renderer.getProgram(), nullptr);
    EXPECT_TRUE(font.getTextBold()); // the font is not touched either
}

TEST_F(ConsoleRendererTest, TheFirstDrawnFrameMakesTheProgramBuffersAndLayout)
{
    open(false);
    frame();
    ASSERT_EQ(shaders.loadedNames, std::vector<std::string>{"console.cg"});
    ASSERT_EQ(shaders.loadedLayouts.size(), 1u);
    const ConstantBufferLayoutMap& layouts = shaders.loadedLayouts[0];
    ASSERT_EQ(layouts.size(), 1u);
    ASSERT_EQ(layouts.begin()->first, "ConsoleConstants");
    const ConstantBufferLayout& layout = layouts.begin()->second;
    EXPECT_EQ(layout.getName(), "ConsoleConstants");
    ASSERT_EQ(layout.getNumEntries(), 2u);
    uint32_t index = 0;
    ASSERT_TRUE(layout.findEntry("modelViewProj", index));
    EXPECT_EQ(layout.getEntry(index).rows, 3);
    EXPECT_EQ(layout.getEntry(index).columns, 4);
    EXPECT_EQ(layout.getEntry(index).arrayCount, 0);
    EXPECT_EQ(layout.getEntry(index).offset, 0);
    ASSERT_TRUE(layout.findEntry("color", index));
    EXPECT_EQ(layout.getEntry(index).rows, 0);
    EXPECT_EQ(layout.getEntry(index).columns, 4);
    EXPECT_EQ(layout.getEntry(index).arrayCount, 0);
    EXPECT_EQ(layout.getEntry(index).offset, 12);
    EXPECT_EQ(renderer.getProgram(), program);

    EXPECT_EQ(device->vertexBufferNames, std::vector<std::string>{"Console"});
    const auto* vertices = dynamic_cast<const test::RecordedVertexBuffer*>(renderer.getVertexBuffer());
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->usage, 1u);
    ASSERT_EQ(vertices->bytes.size(), 72u);
    std::vector<float> floats(18);
    std::memcpy(floats.data(), vertices->bytes.data(), 72);
    EXPECT_EQ(floats, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0}));

    ASSERT_EQ(device->vertexDeclarationDescs.size(), 1u);
    const VertexDeclarationDesc& declaration = device->vertexDeclarationDescs[0];
    EXPECT_EQ(declaration.numStreams, 1u);
    EXPECT_EQ(declaration.stepFunctions[0], 0u);
    EXPECT_EQ(declaration.attributes[0].format, 3u);
    EXPECT_EQ(declaration.attributes[0].stream, 0u);
    for (uint32_t a = 1; a < BX_ATTR_COUNT; ++a)
        EXPECT_EQ(declaration.attributes[a].format, 0u) << a;
    EXPECT_EQ(renderer.getVertexLayout()->getStride(0), 12u);

    ASSERT_NE(constants(), nullptr);
    EXPECT_EQ(constants()->bytes.size(), 64u);
    EXPECT_EQ(constants()->usage, 8u);
    EXPECT_EQ(*device->liveBuffers, 2);
    EXPECT_EQ(*device->liveDeclarations, 1);

    // Later frames make nothing more.
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(shaders.loadedNames.size(), 1u);
    EXPECT_EQ(device->vertexBufferNames.size(), 1u);
    EXPECT_EQ(device->vertexDeclarationDescs.size(), 1u);
    EXPECT_EQ(*device->liveBuffers, 2);
}

TEST_F(ConsoleRendererTest, OpeningFadesInOverHalfASecondAndStays)
{
    open(false);
    frame(33.3f);
    EXPECT_NEAR(console.getFade(), 0.0666f, 1e-6f);
    EXPECT_TRUE(console.isFading());
    expectFontCalls("", console.getFade());
    EXPECT_NEAR(constantFloats()[15], 0.4f * 0.0666f, 1e-6f);
    float elapsed = 33.3f;
    while (elapsed + 33.3f < 500.0f) {
        frame(33.3f);
        elapsed += 33.3f;
    }
    EXPECT_LT(console.getFade(), 1.0f);
    EXPECT_TRUE(console.isFading());
    frame(33.3f); // past 500 ms
    EXPECT_EQ(console.getFade(), 1.0f);
    EXPECT_FALSE(console.isFading());
    for (int i = 0; i < 5; ++i)
        frame(33.3f);
    EXPECT_EQ(console.getFade(), 1.0f);
    EXPECT_EQ(constantFloats()[15], 0.4f);
    expectFontCalls("", 1.0f);
}

TEST_F(ConsoleRendererTest, ClosingHalfFadedInRunsDownFromThereAndStopsDrawingAtZero)
{
    open(false);
    for (int i = 0; i < 10; ++i)
        frame(25.0f);
    ASSERT_NEAR(console.getFade(), 0.5f, 1e-6f);
    console.toggle(); // input line
    console.toggle(); // closed
    ASSERT_FALSE(console.isOpen());
    ASSERT_TRUE(console.isFading());
    float previous = console.getFade();
    int frames = 0;
    while (console.isFading() && frames < 100) {
        frame(25.0f);
        ++frames;
        EXPECT_TRUE(console.getFade() < previous || console.getFade() == 0.0f) << frames;
        EXPECT_EQ(device->commandBuffer.countOf(RecordedCall::Draw), 1u);
        previous = console.getFade();
    }
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 11);
    EXPECT_EQ(console.getFade(), 0.0f);
    frame(25.0f);
    EXPECT_TRUE(device->commandBuffer.calls.empty());
    EXPECT_TRUE(font.getText2DVertices().empty());
}

TEST_F(ConsoleRendererTest, TheBandsConstantsAndDraw)
{
    const struct
    {
        bool input;
        float height;
    } cases[] = {{false, 0.536f}, {true, 0.558f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Console shown;
        shown.toggle();
        if (c.input)
            shown.toggle();
        EXPECT_NEAR(ConsoleRenderer::getBandHeight(shown), c.height, 1e-6f);
        device->commandBuffer.clear();
        const uint32_t maps = constants() != nullptr ? constants()->mapCount : 0;
        renderer.render(shown, font, 100.0f);
        const float h = ConsoleRenderer::getBandHeight(shown);
        const float fade = shown.getFade();
        ASSERT_NEAR(fade, 0.2f, 1e-6f);
        EXPECT_EQ(constants()->mapCount, maps + 1);
        const std::vector<float> expected = {2, 0, 0, -1, 0, 2 * h, 0, 1 - 2 * h, 0, 0, -1, 0, 0.3f, 0.3f, 0.3f,
                                             0.4f * fade};
        const std::vector<float> written = constantFloats();
        for (size_t i = 0; i < 16; ++i)
            EXPECT_NEAR(written[i], expected[i], 1e-6f) << i;

        // The same transform from glm: the orthographic box after the scale and move, in the
        // engine's row-vector order (its rows are glm's columns).
        const float place[16] = {1, 0, 0, 0, 0, h, 0, 0, 0, 0, 1, 0, 0, 1 - h, 0, 1};
        const glm::mat4 transform = glm::ortho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f) * glm::make_mat4(place);
        const float* t = glm::value_ptr(transform);
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 4; ++row)
                EXPECT_NEAR(written[size_t(4 * column + row)], t[4 * row + column], 1e-6f) << column << " " << row;

        const std::vector<RecordedCall>& calls = device->commandBuffer.calls;
        ASSERT_EQ(calls.size(), 5u);
        EXPECT_EQ(calls[0].kind, RecordedCall::Program);
        EXPECT_EQ(calls[0].object, program);
        EXPECT_EQ(calls[1].kind, RecordedCall::VertexBuffers);
        EXPECT_EQ(calls[1].count, 1u);
        EXPECT_EQ(calls[1].buffers, std::vector<const void*>{renderer.getVertexBuffer()});
        EXPECT_EQ(calls[1].object, renderer.getVertexLayout());
        EXPECT_EQ(calls[2].kind, RecordedCall::IndexBuffer);
        EXPECT_EQ(calls[2].object, nullptr);
        EXPECT_EQ(calls[3].kind, RecordedCall::ConstantBuffer);
        EXPECT_EQ(calls[3].slot, 0u);
        EXPECT_EQ(calls[3].object, renderer.getConstantBuffer());
        EXPECT_EQ(calls[4].kind, RecordedCall::Draw);
        EXPECT_EQ(calls[4].count, 6u);
        EXPECT_EQ(calls[4].start, 0u);
        EXPECT_EQ(calls[4].primitive, PRIMITIVE_TRIANGLE_LIST);
        font.flushText(context);
    }
}

TEST_F(ConsoleRendererTest, TheTextOfTheFrame)
{
    // Five lines and the prompt: the rows after them stay empty.
    open(true);
    addLines(5);
    console.setInputLine("typed");
    frame(33.3f);
    expectFontCalls(numbered(0, 4) + "# typed", console.getFade());

    // The line still waiting for its line feed is not shown.
    console.logInfo("partial", 7);
    frame(33.3f);
    expectFontCalls(numbered(0, 4) + "# typed", console.getFade());
    console.logInfo("\n", 1);
    frame(33.3f);
    expectFontCalls(numbered(0, 4) + "partial\n# typed", console.getFade());
}

TEST_F(ConsoleRendererTest, ScrolledAndLogViewRows)
{
    addLines(100);
    // Scrolled by 10 with input on: 24 log rows, 67 to 90, and no prompt.
    open(true);
    for (int i = 0; i < 10; ++i)
        console.onKeyEvent(0, Console::KeyPageUp, 0, true, 0);
    ASSERT_EQ(console.getScrollOffset(), 10);
    frame();
    expectFontCalls(numbered(67, 90), console.getFade());

    // The log view alone: 23 lines, never a prompt, scrolled or not.
    Console logView;
    logView.logInfo(numbered(0, 99).c_str(), static_cast<uint32_t>(numbered(0, 99).size()));
    logView.toggle();
    font.flushText(context);
    renderer.render(logView, font, 600.0f);
    expectFontCalls(numbered(77, 99), logView.getFade());
    for (int i = 0; i < 10; ++i)
        logView.onKeyEvent(0, Console::KeyPageUp, 0, true, 0);
    font.flushText(context);
    renderer.render(logView, font, 600.0f);
    expectFontCalls(numbered(67, 89), logView.getFade());
}

TEST_F(ConsoleRendererTest, TheCursorBlinksInTheSecondHalfOfItsPhase)
{
    open(true);
    // Frames of 125 ms step the phase exactly.
    const bool shown[] = {false, false, false, false, true, true, true, true, true};
    const float phases[] = {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 0.125f};
    for (size_t i = 0; i < std::size(shown); ++i) {
        frame(125.0f);
        EXPECT_EQ(renderer.getFrameText(), shown[i] ? "# _" : "# ") << i;
        EXPECT_EQ(console.getBlinkPhase(), phases[i]) << i;
    }
    // A frame longer than a second moves the phase by exactly one period.
    frame(1500.0f);
    EXPECT_EQ(renderer.getFrameText(), "# _");
    EXPECT_EQ(console.getBlinkPhase(), 0.125f);
    frame(125.0f);
    frame(1500.0f);
    EXPECT_EQ(console.getBlinkPhase(), 0.25f);
    // Scrolled, the prompt is hidden and the phase stands still.
    addLines(30);
    console.onKeyEvent(0, Console::KeyPageUp, 0, true, 0);
    frame(125.0f);
    EXPECT_EQ(console.getBlinkPhase(), 0.25f);
}

// A program that cannot be loaded is asked for once: the band is left out, the text is still
// drawn, and only a release lets the next frame try again.
TEST_F(ConsoleRendererTest, AFailedProgramLoadIsKeptUntilTheRelease)
{
    test::FakeShaderManager empty;
    open(true);
    for (int i = 0; i < 4; ++i) {
        frame();
        EXPECT_TRUE(device->commandBuffer.calls.empty()) << i;
        expectFontCalls("# ", console.getFade());
    }
    EXPECT_EQ(empty.loadedNames, std::vector<std::string>{"console.cg"});
    EXPECT_TRUE(renderer.hasFailedLoad());
    EXPECT_TRUE(device->vertexBufferNames.empty());
    EXPECT_EQ(*device->liveBuffers, 0);

    renderer.releaseRenderResources();
    EXPECT_FALSE(renderer.hasFailedLoad());
    empty.addProgram("console.cg", {}, {});
    frame();
    EXPECT_EQ(empty.loadedNames.size(), 2u);
    EXPECT_NE(renderer.getProgram(), nullptr);
    EXPECT_EQ(device->commandBuffer.countOf(RecordedCall::Draw), 1u);
}

TEST_F(ConsoleRendererTest, ReleaseDeletesTheObjectsAndForgetsTheProgramThenDoesNothing)
{
    open(false);
    frame();
    ASSERT_EQ(*device->liveBuffers, 2);
    ASSERT_EQ(*device->liveDeclarations, 1);
    renderer.releaseRenderResources();
    EXPECT_EQ(*device->liveBuffers, 0);
    EXPECT_EQ(*device->liveDeclarations, 0);
    EXPECT_EQ(renderer.getProgram(), nullptr);
    EXPECT_EQ(renderer.getVertexBuffer(), nullptr);
    EXPECT_EQ(renderer.getVertexLayout(), nullptr);
    EXPECT_EQ(renderer.getConstantBuffer(), nullptr);
    EXPECT_TRUE(shaders.holds("console.cg")); // the shader manager keeps it
    renderer.releaseRenderResources();
    EXPECT_EQ(*device->liveBuffers, 0);
    EXPECT_EQ(renderer.getProgram(), nullptr);
    // The next drawn frame makes them again.
    frame();
    EXPECT_EQ(shaders.loadedNames.size(), 2u);
    EXPECT_EQ(*device->liveBuffers, 2);
    EXPECT_EQ(renderer.getProgram(), program);
}

// After the first frame the text is built in the storage of the last one.
TEST_F(ConsoleRendererTest, LaterFramesBuildTheTextInTheSameStorage)
{
    addLines(40);
    open(true);
    frame();
    const char* storage = renderer.getFrameText().data();
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(renderer.getFrameText().data(), storage);
}
