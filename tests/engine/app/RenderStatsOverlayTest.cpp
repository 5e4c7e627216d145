/*
 * Checks the text that the statistics page lays out, without drawing any of it. A page is built
 * over two RenderStats, one for the frame and one for the running totals, and buildTexts fills a
 * flat list of positioned strings. The tests split that list back into columns by x and compare
 * whole columns, so a missing, extra or reordered row fails. Expected strings are typed with
 * ordinary spaces and passed through figures to match the page's output. The last test calls
 * replaceSpaces directly to pin its behaviour at the end of a buffer.
 */
#include "engine/app/RenderStatsOverlay.h"

#include "engine/render/RenderStats.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// U+2007 in UTF-8, a space as wide as a digit, so numbers padded with it line up. It takes three
// bytes where a plain space takes one.
const std::string FigureSpace = "\xE2\x80\x87";

std::string figures(std::string text)
{
    // The search resumes behind the three bytes just inserted: in "1 (1" the space at 1 is
    // replaced and the next search starts at 4.
    for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + FigureSpace.size()))
        text.replace(at, 1, FigureSpace);
    return text;
}

// The texts of the page at one x, in order.
std::vector<std::string> column(const std::vector<RenderStatsOverlay::Text>& texts, float x)
{
    std::vector<std::string> out;
    // Matches within a small tolerance because x is a float; the columns used here lie at least
    // 0.02 apart.
    for (const RenderStatsOverlay::Text& text : texts)
        if (std::fabs(text.x - x) < 1e-6f)
            out.push_back(text.text);
    return out;
}
} // namespace

TEST(RenderStatsOverlayTest, EveryLabelAndValueAsDrawn)
{
    // Most counters get a number of their own, so a value printed on the wrong row shows up in the
    // comparison.
    RenderStats frame;
    frame.objects = 7;
    frame.directionalLights = 1;
    frame.shadowedDirectionalLights = 1;
    frame.spotLights = 12;
    frame.shadowedSpotLights = 3;
    frame.pointLights = 40;
    frame.renderTargets = 4;
    frame.renderQueues = 5;
    frame.renderPasses = 6;
    frame.vertexBuffers = 8;
    frame.triangles = 123456;
    frame.vertices = 65536;
    frame.detailCells = 2;
    frame.foliageCells = 9;
    RenderStats total;
    // 20 is padded to four places and 1234 fills them, which covers both cases of the total field.
    total.detailCells = 20;
    total.foliageCells = 1234;
    RenderStatsOverlay page(&frame, &total);
    EXPECT_STREQ(page.getName(), "rendering");
    test::RecordingRenderDevice device;
    std::vector<RenderStatsOverlay::Text> texts;
    page.buildTexts(&device, texts);

    const std::vector<std::string> labels = column(texts, 0.03f);
    const std::vector<std::string> expectedLabels = {"Objects",
                                                     "Dir Lights",
                                                     "Spot Lights",
                                                     "Point Lights",
                                                     "Render targets",
                                                     "Render queues",
                                                     "Render passes",
                                                     "Rendered VBs",
                                                     "Rendered triangles",
                                                     "Rendered vertices",
                                                     "Shaders built",
                                                     "Avg shader generation time",
                                                     "Avg shader preprocessing time",
                                                     "Avg shader parser time",
                                                     "Avg shader conversion time",
                                                     "Avg shader compilation time",
                                                     "Uploaded detail cells",
                                                     "Uploaded foliage cells",
                                                     "Render Targets",
                                                     "Textures",
                                                     "Vertex buffers",
                                                     "Index buffers",
                                                     "Total VRAM",
                                                     "Total RAM"};
    // An assert, because the iterators below would run past the end of a shorter list. The one
    // extra entry is the heading, which shares the label column.
    ASSERT_GE(labels.size(), expectedLabels.size() + 1);
    // rfind with position 0 is a prefix test. Heading and labels keep ordinary spaces, unlike the
    // values.
    EXPECT_EQ(labels[0].rfind("Render Stats [ ", 0), 0u);
    EXPECT_NE(labels[0].find(" - Recording Render Device ]"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(labels.begin() + 1, labels.begin() + 1 + expectedLabels.size()), expectedLabels);

    EXPECT_EQ(column(texts, 0.21f),
              (std::vector<std::string>{"7", figures("1 (1 shadow)"), figures("12 (3 shadow)"), "40", "4", "5", "6", "8",
                                        "123456", "65536", figures("   0"), figures("   0 us (total    0 us)"),
                                        figures("   0 us (total    0 us)"), figures("   0 us (total    0 us)"),
                                        figures("   0 us (total    0 us)"), figures("   0 us (total    0 us)")}));
    // Both spaces of "12 (3 shadow)" are figure spaces: three bytes each.
    EXPECT_EQ(column(texts, 0.21f)[2], "12\xE2\x80\x87(3\xE2\x80\x87shadow)");
    EXPECT_EQ(column(texts, 0.17f),
              (std::vector<std::string>{figures("   2 Total   20"), figures("   9 Total 1234")}));
    const std::vector<std::string> memory = column(texts, 0.15f);
    ASSERT_EQ(memory.size(), 6u);
    // The amounts are left open; only the last five bytes are compared, three for the figure space
    // and two for the unit.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(memory[i].substr(memory[i].size() - 2 - FigureSpace.size()), FigureSpace + "MB") << i;
    EXPECT_NE(memory[5].find(FigureSpace + "Max" + FigureSpace), std::string::npos);

    // The unlabelled lines sit at the label column after the labels.
    const std::vector<std::string> tail(labels.begin() + 1 + expectedLabels.size(), labels.end());
    ASSERT_EQ(tail.size(), 5u);
    EXPECT_EQ(tail[0].rfind(figures("Split Shapes: "), 0), 0u);
    EXPECT_EQ(tail[1].rfind(figures("Textures: "), 0), 0u);
    EXPECT_EQ(tail[2].rfind(figures("Transforms: "), 0), 0u);
    EXPECT_EQ(tail[3].rfind(figures("Charsets: "), 0), 0u);
    EXPECT_EQ(tail[4], figures("Script Callbacks: Triggers: 0 WakeUps: 0 Contacts: 0"));

    // Lines step down 0.022 from 0.94, groups 0.016 more.
    EXPECT_FLOAT_EQ(texts[0].y, 0.94f);
    // Label and value are separate entries, so texts[3] is the second row's label: 0.94 - 0.038 =
    // 0.902 for the first row, 0.88 for the second.
    EXPECT_FLOAT_EQ(texts[1].y, 0.94f - 0.022f - 0.016f);
    EXPECT_FLOAT_EQ(texts[3].y, 0.94f - 2 * 0.022f - 0.016f);
}

TEST(RenderStatsOverlayTest, ZerosPrintEveryLine)
{
    const RenderStats none;
    RenderStatsOverlay page(&none, &none);
    std::vector<RenderStatsOverlay::Text> texts;
    // The page must also build its lines with no device, and one RenderStats may serve as both
    // frame and total.
    page.buildTexts(nullptr, texts);
    const std::vector<std::string> values = column(texts, 0.21f);
    ASSERT_EQ(values.size(), 16u);
    EXPECT_EQ(values[0], "0");
    EXPECT_EQ(values[1], figures("0 (0 shadow)"));
    EXPECT_EQ(values[9], "0");
    EXPECT_EQ(column(texts, 0.15f)[0], figures("   0.00 MB"));
    EXPECT_EQ(column(texts, 0.17f)[0], figures("   0 Total    0"));
}

TEST(RenderStatsOverlayTest, SpacesBecomeFigureSpacesWhileTheyFit)
{
    const struct
    {
        // The size counts the terminator. "a b c" takes 6 bytes and each replacement adds 2, so
        // the first fills the 8 exactly.
        const char* text;
        size_t bufferSize;
        std::string expected;
    } cases[] = {
        {"a b", 16, "a" + FigureSpace + "b"},
        {"  ", 16, FigureSpace + FigureSpace},
        {"a b c", 8, "a" + FigureSpace + "b c"}, // the second would need 10 bytes
        {"nospace", 8, "nospace"},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        // Eight spare bytes of 'x' follow the size passed on, so an overrun lands in owned memory
        // and changes the byte checked below.
        std::vector<char> buffer(c.bufferSize + 8, 'x');
        std::memcpy(buffer.data(), c.text, std::strlen(c.text) + 1);
        RenderStatsOverlay::replaceSpaces(buffer.data(), c.bufferSize);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.text;
        EXPECT_EQ(buffer[c.bufferSize], 'x') << "written past the buffer: " << c.text;
    }
}
