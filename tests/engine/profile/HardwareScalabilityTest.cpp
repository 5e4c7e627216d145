/*
 * Feeds HardwareScalability with in-memory settings documents, named fake devices and screen
 * sizes, and checks which performance class, auto and custom flags, settings, saved text and log
 * lines come out. A profile starts from load or applyPerformanceClass; its setters then change
 * single settings and pick the nearest preset row again, which save and print report by name. The
 * main screen and the current profile are process-wide, so the tests that change them put them
 * back at the end.
 */
#include "base/xml/DomXMLFile.h"
#include "engine/app/EngineManager.h"
#include "engine/profile/HardwareScalability.h"
#include "platform/linux/uikit/UIScreen.h"
#include "tests/engine/app/RenderFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// A "game.xml" with the performance class setting, or without it for null.
void makeSettings(DomXMLFile& file, const char* performanceClass)
{
    std::string xml = "<game><graphic><scalability>";
    // Null leaves the element out, while an empty string writes an empty element, so the two ways
    // of having no setting can be told apart.
    if (performanceClass != nullptr)
        xml += std::string("<performanceClass>") + performanceClass + "</performanceClass>";
    xml += "</scalability></graphic></game>";
    // A failed ASSERT returns from this helper alone; the calling test carries on with the
    // document as it is.
    ASSERT_TRUE(file.loadFromMemory(xml.c_str(), xml.size(), "game.xml", true, false));
}
} // namespace

TEST(HardwareScalabilityTest, TheClassComesFromTheRequestTheSettingOrTheGpuName)
{
    const struct
    {
        const char* setting;
        const char* gpu;
        // In these rows 0 and 3 are taken as the class itself, while 4 and -1 leave the choice to
        // the setting.
        int32_t request;
        int32_t expectedClass;
        bool expectedAuto;
        // The detected class follows the GPU name whichever source wins: "very high" on an A10
        // runs as class 3 but still reports 1, the fallback for a name that is not matched.
        int32_t expectedDetected;
    } cases[] = {
        {"very high", "Apple A10 GPU", 4, 3, false, 1},
        {"VERY HIGH", nullptr, 4, 3, false, 1},
        {"Ultra", "Apple A13 GPU", 4, 1, false, 3}, // no class name: Medium
        {"", "Apple A13 GPU", 4, 3, true, 3}, // an empty element is no setting
        {nullptr, "Apple A13 GPU", 4, 3, true, 3}, // no setting: the detected class, auto
        {"AUTO", "Apple  A12  GPU", 4, 2, true, 2}, // doubled blanks still match
        {"auto", "apple a11", 4, 2, true, 2},
        {"auto", "Apple A9", 4, 1, true, 1},
        {"auto", "Mali-G78", 4, 1, true, 1}, // none of the table's texts
        {"High", "Apple A13", 0, 0, false, 3}, // server mode forces Low
        {"Low", "Apple A9", 3, 3, false, 1},
        {"Low", "Apple A9", -1, 0, false, 1}, // below 0 also reads the setting
    };
    for (const auto& c : cases) {
        DomXMLFile file;
        makeSettings(file, c.setting);
        NamedRenderDevice device(c.gpu); // a null name: the device reports none
        HardwareScalability profile;
        profile.load(&file, "game", &device, c.request);
        const std::string what = std::string(c.setting ? c.setting : "(none)") + " / " + (c.gpu ? c.gpu : "(none)");
        EXPECT_EQ(profile.performanceClass, c.expectedClass) << what;
        EXPECT_EQ(profile.isAuto, c.expectedAuto) << what;
        EXPECT_EQ(profile.getAutoPerformanceClass(), c.expectedDetected) << what;
        // Loading does not count as customising, although the foliage grid minimum checked next is
        // 1.1 for each class and so can differ from the preset row.
        EXPECT_FALSE(profile.isCustom);
        EXPECT_FLOAT_EQ(profile.settings.minFoliageGridDistanceCoeff, 1.1f);
        EXPECT_EQ(profile.rendererOption, 0u);
        EXPECT_TRUE(profile.lightListBitMaskGrid);
        EXPECT_FALSE(profile.rendererSwitch);
    }
}

TEST(HardwareScalabilityTest, WithoutADeviceTheDetectedClassIsMedium)
{
    DomXMLFile file;
    makeSettings(file, "auto");
    HardwareScalability profile;
    // With "auto" and no device there is no name to match, so detection falls back to class 1 and
    // the profile still counts as auto.
    profile.load(&file, "game", nullptr, 4);
    EXPECT_EQ(profile.getAutoPerformanceClass(), 1);
    EXPECT_EQ(profile.performanceClass, 1);
    EXPECT_TRUE(profile.isAuto);
}

TEST(HardwareScalabilityTest, TheLowClassScalesTheThreeDResolutionForLargeScreens)
{
    // The main screen in points at scale 2.
    const struct
    {
        // Sizes are in pixels. The budget is 1800000 of them: 2732 x 2048 is 5595136, and the
        // square root of 1800000 / 5595136 is about 0.5672, applied to both axes.
        uint32_t width, height;
        int32_t cls;
        float expected;
    } cases[] = {
        {2732, 2048, 0, 0.5672f}, {1334, 750, 0, 1.0f}, {2732, 2048, 1, 1.0f}, {0, 0, 0, 1.0f},
        {1800, 1000, 0, 1.0f}, // exactly the budget
    };
    for (const auto& c : cases) {
        // Bounds are in points, so half the pixel size at scale 2 gives back the pixel size of the
        // row.
        UIScreen::mainScreen().setBounds(static_cast<float>(c.width) / 2.0f, static_cast<float>(c.height) / 2.0f);
        UIScreen::mainScreen().setNativeScale(2.0f);
        HardwareScalability profile;
        profile.applyPerformanceClass(c.cls);
        EXPECT_NEAR(profile.settings.resolutionScaling3d, c.expected, 1e-4f) << c.width << "x" << c.height;
        // The formula is checked far more tightly than the rounded table value. The size is
        // compared with the budget first, so the 0 x 0 screen gives 1 and is not divided by.
        EXPECT_NEAR(profile.settings.resolutionScaling3d,
                    c.cls == 0 && c.width * c.height > 1800000u ? std::sqrt(1800000.0 / (c.width * c.height)) : 1.0,
                    1e-6);
    }
    // Otherwise later tests would see the last 1800 x 1000 screen.
    UIScreen::mainScreen().reset();
}

TEST(HardwareScalabilityTest, SettersRepickTheClosestPresetAndMarkTheProfileCustom)
{
    HardwareScalability profile;
    profile.applyPerformanceClass(2);
    // Right after applying, the record differs from row 2 only in the foliage grid minimum.
    EXPECT_NEAR(profile.getDistanceToPreset(2), 0.1f, 1e-6f);

    profile.setShadowMapSize(4096);
    // Doubling the shadow map from 2048 to 4096 adds 1 to the 0.1 already there. Row 2 stays the
    // nearest, but a distance above zero makes the profile custom.
    EXPECT_NEAR(profile.getDistanceToPreset(2), 1.1f, 1e-5f);
    EXPECT_EQ(profile.performanceClass, 2);
    EXPECT_TRUE(profile.isCustom);

    const struct
    {
        // The steps share one profile, so each starts from what the previous one left and their
        // order matters.
        void (*apply)(HardwareScalability&);
        int32_t expectedClass;
        bool expectedCustom;
    } steps[] = {
        {[](HardwareScalability& p) { p.setShadowMapSize(2048); }, 2, true}, // 0.1 left
        {[](HardwareScalability& p) {
             p.setFoliageViewDistanceCoeff(1.0f); // equal to the stored value: nothing
             EXPECT_FLOAT_EQ(p.settings.minFoliageGridDistanceCoeff, 1.1f);
             // The detour through 0.9 is needed because a setter given the stored value leaves the
             // record alone; a real change also rewrites the grid minimum, which removes the last
             // 0.1.
             p.setFoliageViewDistanceCoeff(0.9f);
             p.setFoliageViewDistanceCoeff(1.0f); // both foliage settings now match row 2
         },
         2, false},
        {[](HardwareScalability& p) { p.setShaderQuality(4); }, 2, false}, // ignored
        {[](HardwareScalability& p) { p.setBloomQuality(4); }, 3, true}, // 0.575 to row 3, 1 to row 2
        {[](HardwareScalability& p) {
             // These three settings close the remaining 0.575 to row 3, so the distance is zero
             // and the custom flag drops.
             p.setShaderQuality(1);
             p.setFilterAnisotropy(2);
             p.setFoliageViewDistanceCoeff(1.1f);
         },
         3, false},
        {[](HardwareScalability& p) { p.setMSAA(0); }, 3, false}, // stored as 1, unchanged
        {[](HardwareScalability& p) { p.setMSAA(4); }, 3, true},
        {[](HardwareScalability& p) {
             p.setMSAA(0); // stored as 1: back on the preset
             EXPECT_EQ(p.settings.msaa, 1u);
         },
         3, false},
        {[](HardwareScalability& p) { p.setShadowQuality(NAN); }, 0, true}, // every distance NaN: row 0
    };
    // The NaN step stays last: the value remains in the record and would spoil the distances of
    // steps after it.
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].apply(profile);
        EXPECT_EQ(profile.performanceClass, steps[i].expectedClass) << i;
        EXPECT_EQ(profile.isCustom, steps[i].expectedCustom) << i;
    }
    // Picking class 0 in the last step changed the class number alone; the settings keep their
    // earlier values instead of taking those of row 0.
    EXPECT_EQ(profile.settings.shaderQuality, 1u);
    EXPECT_FLOAT_EQ(profile.settings.minFoliageGridDistanceCoeff, 1.1f);
}

TEST(HardwareScalabilityTest, SaveWritesTheClosestClassName)
{
    // An outside XML reader checks the file, so the result does not depend on DomXMLFile reading
    // back its own output.
    if (!test::haveTool("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    test::ServedFolder folder;
    const std::string path = folder.file("game.xml");
    DomXMLFile file;
    makeSettings(file, "auto");
    // The document was built in memory; writing it and loading it again ties it to a file on disk
    // that save(true) can update.
    ASSERT_TRUE(file.saveTo(path.c_str()));
    ASSERT_TRUE(file.loadFromFile(path.c_str(), true));
    HardwareScalability profile;
    NamedRenderDevice device("Apple A12");
    profile.load(&file, "game", &device, 4);
    // The A12 gives class 2, and the larger shadow map moves the profile 1.1 away from that row,
    // not far enough for another to be closer.
    profile.setShadowMapSize(4096); // custom, still nearest to High
    ASSERT_TRUE(profile.isCustom);
    profile.save(true);
    const std::string read = test::runCommand(
        "xmllint --xpath 'string(/game/graphic/scalability/performanceClass)' '" + path + "'");
    EXPECT_EQ(read, "High\n");

    profile.setPerformanceClass(3);
    profile.save(false); // the document only
    EXPECT_STREQ(file.getValue("game.graphic.scalability.performanceClass"), "Very High");
    // The file still holds the name from the earlier save, while the document in memory already
    // says "Very High".
    EXPECT_EQ(test::runCommand("xmllint --xpath 'string(/game/graphic/scalability/performanceClass)' '" + path + "'"),
              "High\n");
    HardwareScalability noFile;
    noFile.save(true); // nothing to write
}

TEST(HardwareScalabilityTest, NamesAndPrint)
{
    const char* names[] = {"Low", "Medium", "High", "Very High"};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(HardwareScalability::getPerformanceClassName(i), names[i]);
        EXPECT_EQ(HardwareScalability::getPerformanceClassByName(names[i]), i);
    }
    // Indices outside 0 to 3 give null on both sides, so a caller must check before using the
    // text.
    EXPECT_EQ(HardwareScalability::getPerformanceClassName(4), nullptr);
    EXPECT_EQ(HardwareScalability::getPerformanceClassName(-1), nullptr);
    EXPECT_EQ(HardwareScalability::getDiscretePerformanceSettingByName("handheld"), 4);
    // An unknown name gives 0 here, not an error value.
    EXPECT_EQ(HardwareScalability::getDiscretePerformanceSettingByName("8K"), 0);
    EXPECT_STREQ(HardwareScalability::getDiscretePerformanceSettingName(5), "Docked");
    EXPECT_EQ(HardwareScalability::getDiscretePerformanceSettingName(6), nullptr);

    test::LogCapture log;
    HardwareScalability profile;
    NamedRenderDevice device("Apple A13 Bionic GPU");
    // Without a document there is no setting, so the class is the detected one and the level line
    // says auto.
    profile.load(nullptr, "game", &device, 4);
    profile.print();
    // The checks below index into the log, so a line added to or removed from print moves them.
    ASSERT_EQ(log.infos.size(), 25u);
    EXPECT_EQ(log.infos[0], "Hardware Profile\n");
    EXPECT_EQ(log.infos[1], "  Level: Very High (auto)\n");
    EXPECT_EQ(log.infos[3], "  Shadow Quality: 1.000000 Base-Size: 2048 Filter-Size: 4 Shadow Focus Box false\n");
    EXPECT_EQ(log.infos[16], "  Recommended Window Size: 1280 x 720px\n");
    EXPECT_EQ(log.infos[24], "  EnvMap Blending: Disabled\n");
    log.clear();
    // One changed setting replaces the auto mark with "Custom", though the nearest class is still
    // Very High.
    profile.setCloudQuality(2);
    profile.print();
    EXPECT_EQ(log.infos[1], "  Level: Custom Very High\n");
    log.clear();
    // Choosing a class outright clears the custom state and is reported as forced.
    profile.setPerformanceClass(0);
    profile.print();
    EXPECT_EQ(log.infos[1], "  Level: Low (forced)\n");
}

TEST(HardwareScalabilityTest, TheCurrentProfileIsTheEngineManagersOnceItExists)
{
    HardwareScalability& engineProfile = EngineManager::getInstance().getHardwareScalability();
    EXPECT_EQ(&HardwareScalability::getCurrent(), &engineProfile);
    HardwareScalability other;
    // The pointer is to a local, so it has to be replaced before this test returns.
    HardwareScalability::setCurrent(&other);
    EXPECT_EQ(&HardwareScalability::getCurrent(), &other);
    // Without one a default Medium profile answers.
    HardwareScalability::setCurrent(nullptr);
    EXPECT_EQ(HardwareScalability::getCurrent().performanceClass, 1);
    EXPECT_NE(&HardwareScalability::getCurrent(), &engineProfile);
    // Later tests in the process get the engine's profile again.
    HardwareScalability::setCurrent(&engineProfile);
}
