// The off-screen captures from scripts on the recording device: the target and read-back
// formats the options choose, the files ImageMagick reads back, the sizes refused before
// anything is made, the six cube faces and the camera put back afterwards.
#include "base/3d/PixelFormatUtil.h"
#include "base/math/Matrix44.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/render/RenderUtil.h"
#include "engine/entity/EntityManager.h"
#include "engine/render/PostFxRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/script/CaptureScriptFunctions.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace CaptureScriptFunctions;

// What each rendered view saw.
struct SeenView
{
    // The order of the fields must match the brace list in paintViews. The matrix is a copy,
    // because the same camera is turned again for the next cube face.
    float fov;
    float aspect;
    Matrix44 world;
    uint32_t colorFormat;
    uint32_t width;
    uint32_t height;
};

class CaptureScriptTest : public worldtest::WorldSceneTest
{
public:
    void SetUp() override
    {
        worldtest::WorldSceneTest::SetUp();
        ASSERT_TRUE(run("setRootNode(scene) setCamera(cam)"));
        // The cast relies on "cam" naming a camera; the check below catches only an id that finds
        // no entity.
        camera = static_cast<Camera*>(EntityManager::getInstance().findEntity(id("cam")));
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override
    {
        // The installed function captures this fixture, so it is taken out before the fixture goes
        // away.
        setViewRenderer({});
        worldtest::WorldSceneTest::TearDown();
    }

    // Records each view and paints the final target: 8-bit targets (255, 0, 0, 128), float
    // ones (0.5, 0.25, 1, 0.75).
    void paintViews()
    {
        // A test that skips paintViews runs the engine's own view step and leaves seen empty.
        // Fatal checks inside this function leave only the function, so the capture itself carries
        // on.
        setViewRenderer([this](CaptureView& view) {
            // The camera may just have been turned to a cube face, so its world matrix is
            // refreshed before it is copied into the record.
            view.camera.updateWorldTransformation();
            ITextureObject* target = view.postFx.getColorResolveTarget();
            // The format is that of the colour target being drawn to, while the size is that of
            // the resolve target, which is also the one painted below.
            seen.push_back({view.camera.getFovY(), view.aspectRatio, view.camera.getWorldMatrix(),
                            view.postFx.getColorTarget()->getPixelFormat(), target->getWidth(), target->getHeight()});
            TextureMapDesc map;
            ASSERT_TRUE(target->map(0, 0, 0, 0, target->getWidth(), target->getHeight(), 0, 1, 0, map));
            const uint32_t format = target->getPixelFormat();
            const uint32_t pixels = target->getWidth() * target->getHeight();
            // Pixels are addressed as one run without a row pitch, so this relies on the mapped
            // rows lying back to back: 16 RGB24 pixels take 48 bytes, and the next row starts at
            // byte 48.
            for (uint32_t i = 0; i < pixels; ++i) {
                if (format == PF_FLOAT_RGBA128) {
                    // Read back in hundredths, the first three channels give the "50,25,100"
                    // expected of the raw HDR file.
                    const float colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};
                    std::memcpy(static_cast<uint8_t*>(map.pointer) + i * 16, colour, 16);
                } else {
                    // A three-byte format copies just the first three values and so drops the
                    // alpha. With four bytes, 128 / 255 gives the 0.501961 that ImageMagick
                    // reports.
                    const uint8_t colour[4] = {255, 0, 0, 128};
                    const uint32_t bytes = format == PF_BYTE_RGBA32 ? 4 : 3;
                    std::memcpy(static_cast<uint8_t*>(map.pointer) + i * bytes, colour, bytes);
                }
            }
            target->unmap(map);
        });
    }

    static std::string identify(const std::string& path)
    {
        // Error output is folded into the result, so a failing tool shows its message in the
        // failed comparison.
        return test::runCommand("identify -format '%m %w %h %[channels]' '" + path + "' 2>&1");
    }
    // Radiance files: the float channels of one pixel in hundredths (RGBE keeps about 8 bits).
    static std::string pixel(const std::string& path)
    {
        // The length is tested first because size() - 4 would wrap around for a shorter path, and
        // compare would then throw.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".hdr") == 0)
            return test::runCommand("convert '" + path +
                                    "' -format '%[fx:round(100*p{1,1}.r)],%[fx:round(100*p{1,1}.g)],%[fx:round(100*p{1,1}.b)]' info: 2>&1");
        return test::runCommand("convert '" + path + "' -format '%[pixel:p{1,1}]' info: 2>&1");
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        // The two names left out belong to the test's world and not to a capture. Directory order
        // is unspecified, hence the sort below.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename() != "world.u3m" && entry.path().filename() != "shader.xml")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Borrowed from the entity manager and looked up anew in SetUp for each test.
    Camera* camera = nullptr;
    std::vector<SeenView> seen;
};

TEST_F(CaptureScriptTest, OptionsFormatsAndSizes)
{
    // The spellings show that case and separators do not matter: "Raw,HDR" and "rawhdralpha" are
    // both understood. Without raw, the target is a float format even for an 8-bit file, so
    // "alpha" alone renders to RGBA128 and reads back RGBA32.
    const struct
    {
        const char* text;
        bool raw, hdr, alpha;
        uint32_t target, readBack;
    } options[] = {
        {"", false, false, false, PF_FLOAT_R11G11B10, PF_BYTE_RGB24},
        {"RAW", true, false, false, PF_BYTE_RGB24, PF_BYTE_RGB24},
        {"raw Alpha", true, false, true, PF_BYTE_RGBA32, PF_BYTE_RGBA32},
        {"Raw,HDR", true, true, false, PF_FLOAT_RGBA128, PF_FLOAT_RGB96},
        {"rawhdralpha", true, true, true, PF_FLOAT_RGBA128, PF_FLOAT_RGBA128},
        {"alpha", false, false, true, PF_FLOAT_RGBA128, PF_BYTE_RGBA32},
        {"hdr", false, true, false, PF_FLOAT_RGBA128, PF_FLOAT_RGB96},
    };
    for (const auto& c : options) {
        SCOPED_TRACE(c.text);
        const CaptureOptions parsed = parseOptions(c.text);
        EXPECT_EQ(parsed.raw, c.raw);
        EXPECT_EQ(parsed.hdr, c.hdr);
        EXPECT_EQ(parsed.alpha, c.alpha);
        // The formats are derived from the parsed options and not from the row's flags, so a
        // parsing mistake can fail these checks as well.
        EXPECT_EQ(getTargetFormat(parsed), c.target);
        EXPECT_EQ(getReadBackFormat(parsed), c.readBack);
    }

    // Together these two options read back four floats, 16 bytes a pixel, while default options
    // read back 3 bytes a pixel.
    CaptureOptions hdrAlpha;
    hdrAlpha.hdr = hdrAlpha.alpha = true;
    // A result of 0 means refused. The last two rows raise the side limit so that only the byte
    // count decides: 32768 x 32768 is 2^30 pixels, which at 16 bytes makes 2^34 and no longer
    // fits, while at 3 bytes it makes 3221225472, still below 2^32.
    const struct
    {
        // The sides are signed, so that -1 arrives as a negative size and not as a huge positive
        // one.
        int32_t width, height;
        bool hdrAlpha;
        uint32_t maxSide;
        uint32_t bytes;
    } sizes[] = {
        {16, 8, false, 8192, 16 * 8 * 3},
        {16, 8, true, 8192, 16 * 8 * 16},
        {8192, 8192, true, 8192, 8192u * 8192u * 16u},
        {0, 8, false, 8192, 0},
        {8, 0, false, 8192, 0},
        {-1, 8, false, 8192, 0},
        {8, -1, false, 8192, 0},
        {8193, 8, false, 8192, 0},
        {8, 8193, false, 8192, 0},
        {1000000000, 1000000000, false, 8192, 0},
        // Within the sides but past 32 bits of bytes.
        {32768, 32768, true, 65536, 0},
        {32768, 32768, false, 65536, 32768u * 32768u * 3u},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(getImageSize(c.width, c.height, c.hdrAlpha ? hdrAlpha : CaptureOptions(), c.maxSide), c.bytes);
    }
}

TEST_F(CaptureScriptTest, RenderScreenshotWritesWhatTheOptionsAsk)
{
    // A missing tool fails the test outright, since the file checks below depend on its output.
    ASSERT_TRUE(test::haveTool("identify"));
    // Matched in full, line break included. It is expected once for a capture without raw and not
    // at all with raw.
    const std::string wip = "Error: change screenspace processor to process for textures (WIP)\n";
    const struct
    {
        const char* options;
        const char* file;
        uint32_t targetFormat;
        // An empty list also marks the rows without raw: nothing is read back from the device
        // there, and the written picture is black, whatever paintViews put into the target.
        std::vector<uint32_t> readBacks;
        bool written;
        const char* identified;
        const char* centre; // the pixel ImageMagick reads, empty to skip
    } cases[] = {
        {"raw", "raw.png", PF_BYTE_RGB24, {PF_BYTE_RGB24}, true, "PNG 16 8 srgb", "srgb(255,0,0)"},
        {"RAW alpha", "alpha.png", PF_BYTE_RGBA32, {PF_BYTE_RGBA32}, true, "PNG 16 8 srgba", "srgba(255,0,0,0.501961)"},
        {"raw hdr", "raw.hdr", PF_FLOAT_RGBA128, {PF_FLOAT_RGB96}, true, "HDR 16 8 rgb", "50,25,100"},
        // The Radiance writer takes RGB only.
        {"raw hdr alpha", "rawalpha.hdr", PF_FLOAT_RGBA128, {PF_FLOAT_RGBA128}, false, "", ""},
        {"", "plain.png", PF_FLOAT_R11G11B10, {}, true, "PNG 16 8 srgb", "srgb(0,0,0)"},
        {"Alpha", "plainalpha.png", PF_FLOAT_RGBA128, {}, true, "PNG 16 8 srgba", "srgba(0,0,0,0)"},
        {"hdr", "plain.hdr", PF_FLOAT_RGBA128, {}, true, "HDR 16 8 rgb", "0,0,0"},
    };
    paintViews();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Both lists gather entries across captures, and the checks below compare them whole, so
        // they start empty for each row.
        seen.clear();
        device.readFormats->clear();
        const std::string path = dir.file(c.file);
        test::LogCapture log;
        ASSERT_TRUE(run(std::string("ok = renderScreenshot(DIR .. '/") + c.file + "', 16, 8, 2, '" + c.options +
                        "', 1, 0, 0, 0, 1, 0, 0, false, 0)"));
        // A file that cannot be written gives false as the script's result; the script itself
        // still runs without an error.
        EXPECT_EQ(isTrue("ok == true"), c.written);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].colorFormat, c.targetFormat);
        EXPECT_EQ(seen[0].width, 16u);
        EXPECT_EQ(seen[0].height, 8u);
        // 16 / 8 is exactly 2 in floating point, so an exact comparison holds.
        EXPECT_EQ(seen[0].aspect, 2.0f);
        EXPECT_EQ(*device.readFormats, c.readBacks);
        const bool raw = !c.readBacks.empty();
        // Matching lines are counted instead of comparing the whole list, because the row that
        // fails to write logs an error of its own.
        EXPECT_EQ(std::count(log.errors.begin(), log.errors.end(), wip), raw ? 0 : 1);
        if (c.written) {
            EXPECT_EQ(log.infos, std::vector<std::string>{"Info: Wrote file '" + path + "'\n"});
            EXPECT_EQ(identify(path), c.identified);
            if (*c.centre != '\0') {
                EXPECT_EQ(pixel(path), c.centre);
            }
        } else {
            ASSERT_FALSE(log.errors.empty());
            // Only the last error is compared, as the failed write is the final thing reported.
            EXPECT_EQ(log.errors.back(), "Error: could not write file '" + path + "'\n");
        }
    }
}

TEST_F(CaptureScriptTest, RefusedCapturesMakeAndWriteNothing)
{
    // The recorder is installed although nothing should render, so that a view drawn by mistake
    // would show up in seen.
    paintViews();
    // The rows cover the three entry points with sizes that are zero, negative or too large; 8193
    // is a single pixel past the limit of 8192. For the probe, the size is the first argument.
    const struct
    {
        const char* what;
        const char* call;
    } cases[] = {
        {"width 0", "renderScreenshot(DIR .. '/a.png', 0, 8, 1, 'raw', 1, 0, 0, 0, 1, 0, 0, false, 0)"},
        {"negative height", "renderScreenshot(DIR .. '/a.png', 8, -1, 1, 'raw', 1, 0, 0, 0, 1, 0, 0, false, 0)"},
        {"past the device", "renderScreenshot(DIR .. '/a.png', 8193, 8, 1, 'raw', 1, 0, 0, 0, 1, 0, 0, false, 0)"},
        {"a billion", "renderScreenshot(DIR .. '/a.png', 1e9, 1e9, 1, 'raw hdr', 1, 0, 0, 0, 1, 0, 0, false, 0)"},
        {"cube of 0", "render360Screenshot(DIR .. '/c', 0, 'raw', 1, 0, 0, 0, 1, 0, false, 0, 0)"},
        {"cube of -1", "render360Screenshot(DIR .. '/c', -1, 'raw', 1, 0, 0, 0, 1, 0, false, 0, 0)"},
        {"cube past the device", "render360Screenshot(DIR .. '/c', 8193, 'raw', 1, 0, 0, 0, 1, 0, false, 0, 0)"},
        {"probe of -1", "renderEnvProbe(-1, 16, 0, 0, DIR .. '/p.png')"},
        {"probe past the device", "renderEnvProbe(1e9, 16, 0, 0, DIR .. '/p.png')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture may have made textures already, so the count is taken before the call and
        // must be the same after it.
        const size_t textures = device.textureDescs.size();
        test::LogCapture log;
        ASSERT_TRUE(run(std::string("ok = ") + c.call));
        // Comparing with false, and not just testing for a failed result, also rules out a binding
        // that returns nil.
        EXPECT_TRUE(isTrue("ok == false"));
        EXPECT_EQ(device.textureDescs.size(), textures);
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(files().empty());
        ASSERT_EQ(log.errors.size(), 1u);
        // rfind with position 0 can only match at the start, which makes this a prefix test. The
        // rest of the message is left unchecked and printed on failure.
        EXPECT_EQ(log.errors[0].rfind("Error: Cannot render a screenshot of ", 0), 0u) << log.errors[0];
    }

    // Without a camera, or without a renderer, nothing is made either, and nothing is said.
    renderer->setCamera(nullptr);
    // The default camera is cleared too, so that no other camera is left to render with.
    renderer->setDefaultCamera(nullptr);
    // The order matters: the first round keeps the renderer and lacks only the cameras, the second
    // takes the renderer away as well.
    for (const bool withRenderer : {true, false}) {
        SCOPED_TRACE(withRenderer ? "no camera" : "no renderer");
        if (!withRenderer)
            WorldScriptContext::get().sceneRenderer = nullptr;
        const size_t textures = device.textureDescs.size();
        test::LogCapture log;
        ASSERT_TRUE(run("a = renderScreenshot(DIR .. '/a.png', 8, 8, 1, 'raw', 1, 0, 0, 0, 1, 0, 0, false, 0)"
                        " b = render360Screenshot(DIR .. '/c', 8, 'raw', 1, 0, 0, 0, 1, 0, false, 0, 0)"
                        " c = renderEnvProbe(8, 16, 0, 0, DIR .. '/p.png')"));
        EXPECT_TRUE(isTrue("a == false and b == false and c == false"));
        EXPECT_EQ(device.textureDescs.size(), textures);
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(files().empty());
        EXPECT_TRUE(log.errors.empty());
    }
}

TEST_F(CaptureScriptTest, Render360WritesSixFacesAndPutsTheCameraBack)
{
    ASSERT_TRUE(test::haveTool("identify"));
    paintViews();
    // The rotation is uneven on all axes and the angle is not that of a cube face, so a camera
    // left as the last face set it would be noticed.
    ASSERT_TRUE(run("setRotation(cam, 0.1, 0.2, 0.3) setFovY(cam, 60)"));
    const Vector3 rotation = camera->getRotation();
    // The angle is read back through the getter and compared with itself later, so the test does
    // not depend on the unit the script function takes.
    const float fov = camera->getFovY();
    // The position in this list is the face index given to getCubeFaceMatrix, the order of
    // rendering and the suffix of the file name, all at once.
    const char* const faces[] = {"right", "left", "up", "down", "back", "front"};
    for (const char* extension : {"png", "hdr"}) {
        SCOPED_TRACE(extension);
        seen.clear();
        test::LogCapture log;
        const std::string options = std::string("raw") + (*extension == 'h' ? " hdr" : "");
        ASSERT_TRUE(run("ok = render360Screenshot(DIR .. '/sky', 8, '" + options +
                        "', 1, 0, 0, 0, 1, 0, false, 0, 0)"));
        EXPECT_TRUE(isTrue("ok == true"));
        ASSERT_EQ(seen.size(), 6u);
        std::vector<std::string> wrote;
        for (uint32_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(faces[i]);
            // Half pi is 90 degrees; with an aspect of 1, six such views meet at their edges and
            // cover every direction.
            EXPECT_EQ(seen[i].fov, 1.5707964f);
            EXPECT_EQ(seen[i].aspect, 1.0f);
            EXPECT_EQ(seen[i].colorFormat, *extension == 'h' ? uint32_t(PF_FLOAT_RGBA128) : uint32_t(PF_BYTE_RGB24));
            // The face's rotation at the camera's place (the camera hangs under the root).
            Matrix44 face;
            RenderUtil::getCubeFaceMatrix(i, face);
            // Only the rotation part is compared with the face matrix. The camera's place is in
            // row 3 of the world matrix, where its z of 10 is checked separately.
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    EXPECT_NEAR(seen[i].world.at(row, column), face.at(row, column), 1e-6f);
            EXPECT_NEAR(seen[i].world.at(3, 2), 10.0f, 1e-5f);
            const std::string path = dir.file(std::string("sky_") + faces[i] + "." + extension);
            wrote.push_back("Info: Wrote file '" + path + "'\n");
            EXPECT_EQ(identify(path), std::string(*extension == 'h' ? "HDR 8 8 rgb" : "PNG 8 8 srgb"));
        }
        // Comparing whole lists checks the order of the faces as well, and that no other line was
        // logged.
        EXPECT_EQ(log.infos, wrote);
        // The angle and the rotation are compared exactly: they must come back as the saved values
        // and not be worked out again from a matrix.
        EXPECT_EQ(camera->getFovY(), fov);
        EXPECT_EQ(camera->getRotation().x, rotation.x);
        EXPECT_EQ(camera->getRotation().y, rotation.y);
        EXPECT_EQ(camera->getRotation().z, rotation.z);
        EXPECT_NEAR(camera->getTranslation().z, 10.0f, 1e-6f);
    }
    // The PNG from the first pass is still there, as the second pass wrote its faces with another
    // extension.
    EXPECT_EQ(pixel(dir.file("sky_up.png")), "srgb(255,0,0)");

    // Into a plain file where the folder should be: six refusals, false, the camera back.
    ASSERT_TRUE(test::writeFile(dir.file("plain"), "x"));
    // Cleared so that the count of six below belongs to this call alone.
    seen.clear();
    test::LogCapture log;
    ASSERT_TRUE(run("ok = render360Screenshot(DIR .. '/plain/sky', 8, 'raw', 1, 0, 0, 0, 1, 0, false, 0, 0)"));
    EXPECT_TRUE(isTrue("ok == false"));
    // A face that cannot be written does not end the capture: the remaining faces are still
    // rendered and reported.
    EXPECT_EQ(seen.size(), 6u);
    // Each message is searched for instead of comparing the list, so further errors logged along
    // the way do no harm.
    for (const char* face : faces)
        EXPECT_NE(std::find(log.errors.begin(), log.errors.end(),
                            "Error: could not write file '" + dir.file("plain/sky_") + face + ".png'\n"),
                  log.errors.end())
            << face;
    EXPECT_TRUE(log.infos.empty());
    EXPECT_EQ(camera->getFovY(), fov);
    EXPECT_EQ(camera->getRotation().y, rotation.y);
}

TEST_F(CaptureScriptTest, EnvProbeRendersSixHdrFacesAndWritesNothing)
{
    paintViews();
    test::LogCapture log;
    // The probe renders and reads back its faces, yet returns false and leaves no file. A change
    // that makes it write one has to update this test.
    ASSERT_TRUE(run("ok = renderEnvProbe(8, 32, 0, 0, DIR .. '/probe.png')"));
    EXPECT_TRUE(isTrue("ok == false"));
    ASSERT_EQ(seen.size(), 6u);
    for (const SeenView& view : seen)
        EXPECT_EQ(view.colorFormat, uint32_t(PF_FLOAT_RGBA128));
    // The list is compared whole: six reads, all with four float channels, even though the path
    // asks for a PNG.
    EXPECT_EQ(*device.readFormats, std::vector<uint32_t>(6, PF_FLOAT_RGBA128));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(log.infos.empty());
}

// The engine's own view step: the targets are bound and cleared in one recorded pass.
TEST_F(CaptureScriptTest, TheEngineViewRendererClearsTheCaptureTargets)
{
    ASSERT_TRUE(test::haveTool("identify"));
    // Setting up the scene may have recorded calls already, so only those from this index on are
    // looked at. paintViews is left out on purpose, which lets the engine's own view step run.
    const size_t calls = device.commandBuffer.calls.size();
    // The zeros and negative numbers among the later arguments must not stop the capture.
    ASSERT_TRUE(run("ok = renderScreenshot(DIR .. '/engine.png', 16, 8, 0, 'raw', 0, 0, 0, 0, 1, -5, -5, true, -5)"));
    EXPECT_TRUE(isTrue("ok == true"));
    size_t cleared = 0;
    for (size_t i = calls; i < device.commandBuffer.calls.size(); ++i) {
        const test::RecordedCall& call = device.commandBuffer.calls[i];
        // The number of targets is tested before the first one is looked at, so passes without a
        // colour target or with several are skipped.
        if (call.kind == test::RecordedCall::RenderTargets && call.targets.numColorTargets == 1 &&
            call.targets.colorTargets[0].loadAction == LOAD_ACTION_CLEAR)
            ++cleared;
    }
    // At least one is asked for, since other passes of the same capture may clear a single target
    // as well.
    EXPECT_GE(cleared, 1u);
    EXPECT_EQ(identify(dir.file("engine.png")), "PNG 16 8 srgb");
}
} // namespace
