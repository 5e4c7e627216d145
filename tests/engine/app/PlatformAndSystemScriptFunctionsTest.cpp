// The device, file, system, store, platform and mod script functions over the running engine
// manager (sample font, null devices) with both registration lists, as scripts see them.
#include "base/io/ArchiveFileLoader.h"
#include "base/io/FileManager.h"
#include "base/os/FileUtil.h"
#include "base/os/SystemUtil.h"
#include "base/render/RenderDeviceManager.h"
#include "base/string/StringUtil.h"
#include "engine/app/EngineScriptInterfaceList.h"
#include "engine/app/InputScriptFunctions.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/app/StorePresenceScriptFunctions.h"
#include "platform/ios/HeadMountedDisplayManager.h"
#include "platform/ios/HeadTrackingDevice.h"
#include "platform/ios/IHeadMountedDisplay.h"
#include "platform/ios/IOSInAppPurchase.h"
#include "platform/ios/IosInputDevice.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/ios/NotificationManager.h"
#include "platform/ios/StoreUtil.h"
#include "platform/linux/foundation/PlatformLog.h"
#include "platform/linux/storekit/StoreKit.h"
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"
#include "tests/base/io/CryptoArchiveBuilder.h"
#include "tests/engine/app/RunningEngine.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
// Runs a chunk that fills the global `bad` with the failing cases; each case is
// {function name, args = {...}, nargs = n, want = {...}, n = result count}.
const char* const CaseRunner = R"(
function pack(...) return {n = select('#', ...), ...} end
function check(cases)
    local bad = {}
    for _, c in ipairs(cases) do
        local args = c.args or {}
        local got = pack(_G[c[1]](unpack(args, 1, c.nargs or #args)))
        local want = c.want or {}
        if got.n ~= c.n then
            bad[#bad + 1] = c[1] .. ": " .. got.n .. " results"
        else
            for i = 1, c.n do
                local w, g = want[i], got[i]
                local same = w == g or (type(w) == "number" and type(g) == "number" and math.abs(w - g) < 1e-5 * math.max(1, math.abs(w)))
                if not same then bad[#bad + 1] = c[1] .. " result " .. i .. ": " .. tostring(g) end
            end
        end
    end
    return table.concat(bad, "; ")
end
)";

// A display whose pose the test sets.
class PosedDisplay : public IHeadMountedDisplay
{
public:
    // Keeps the pointer rather than a copy, so a test can turn the display by writing to its own
    // array. That array has to stay valid for as long as getPose() is called.
    explicit PosedDisplay(float* rotation) : m_rotation(rotation) {}
    void update() override {}
    bool hasError() const override { return false; }
    const char* getName() const override { return "posed"; }
    IDisplay* getOutputDisplay(IRenderDevice*) override { return nullptr; }
    void deactivate() override {}
    void recenter() override {}
    // Reports the translation 0, 0.5, 1, a different value per axis, so swapped axes would show up
    // in the script's results.
    bool getPose(float translation[3], float rotation[3]) override
    {
        for (int i = 0; i < 3; ++i) {
            translation[i] = 0.5f * static_cast<float>(i);
            rotation[i] = m_rotation[i];
        }
        return true;
    }

private:
    float* m_rotation;
};

// A null device with a chosen vendor name and id, used to check which of the two the script
// function prefers.
class VendorDevice : public NullRenderDevice
{
public:
    VendorDevice(const char* vendor, GpuVendor id) : m_vendor(vendor), m_id(id) {}
    const char* getVendorName() const override { return m_vendor; }
    GpuVendor getVendorId() const override { return m_id; }

private:
    const char* m_vendor;
    GpuVendor m_id;
};

// Runs scripts against a started engine with a profile folder of its own. Tests may replace the
// input device, the tracker and the network object, because TearDown puts back what SetUp found.
class PlatformScriptTest : public test::RunningEngineTest
{
public:
    void SetUp() override
    {
        // The engine has to be running before script functions are registered and the first chunk
        // is run.
        test::RunningEngineTest::SetUp();
        ScriptInterfaceList::registerScriptFunctions(EngineScriptInterfaceList::getSteps());
        // Defines pack() and check() as Lua globals; failures() depends on them. A wrong number of
        // results is reported without comparing values, so {nil} with n = 1 differs from returning
        // nothing. Numbers match within 1e-5, scaled by the expected value once that exceeds 1,
        // which allows for floats that become doubles in Lua.
        ASSERT_TRUE(run(CaseRunner));
        FileUtil::setProfileDirectory(m_profile.path().c_str());
        m_savedInput = EngineManager::getInstance().getInputDevice();
        m_savedTracker = EngineManager::getInstance().getHeadTrackingDevice();
        // The store is shared by the whole process, so an outcome or pause left by another test is
        // cleared before this one and again afterwards.
        StoreKit::getInstance().reset();
    }
    void prepare(EngineInitParams& params) override
    {
        // Kept in a member because the parameters hold only a char pointer, which must stay valid
        // after this function returns.
        m_profilePath = m_profile.path() + "/";
        params.userDirectory = m_profilePath.c_str();
    }
    void TearDown() override
    {
        EngineManager& engine = EngineManager::getInstance();
        // Test bodies give the engine objects from their own stack, and those are gone by now. The
        // engine has to get its own devices back before the base class takes it down.
        engine.setInputDevice(m_savedInput);
        engine.setHeadTrackingDevice(m_savedTracker);
        engine.setNetworkAvailability(nullptr);
        FileUtil::setProfileDirectory(nullptr);
        test::RunningEngineTest::TearDown();
        StoreKit::getInstance().reset();
        // Drops a display that a test registered, so the next test does not find it active.
        HeadMountedDisplayManager::getInstance().shutdown();
    }

    // The failing cases of a Lua table of cases, "" when all hold.
    std::string failures(const std::string& cases) { return text("check(" + cases + ")"); }

protected:
    test::TempDir m_profile;
    std::string m_profilePath;
    IosInputDevice* m_savedInput = nullptr;
    HeadTrackingDevice* m_savedTracker = nullptr;
};

// Removes the line break at the end of a command's output. Without a line break, find() returns
// npos and the whole text is kept.
std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}
} // namespace

TEST_F(PlatformScriptTest, FixedAnswersAreTheInterfacesOwn)
{
    // Makes the input rows below exercise the answers given when no device exists; TearDown
    // restores the saved one.
    EngineManager::getInstance().setInputDevice(nullptr);
    // Each row pins both the number of results and their values. Several setters are followed by
    // their getter to show that nothing is stored: statsSet(3, 2.5) is followed by statsGet(3)
    // giving 0, a rating of 5 reads back as 0, 0, and an added ads region still reports -1, -1.
    // The unmapped axis and button give 2147483647, the largest 32-bit signed integer.
    EXPECT_EQ(failures(R"({
        -- mods
        {"modDownloadManagerLoaded", n = 1, want = {false}},
        {"modDownloadManagerUpdateSync", args = {true}, n = 0},
        {"getModDownloadPath", n = 1, want = {nil}},
        {"getModInstallPath", n = 1, want = {nil}},
        {"getModFreeSpaceKb", n = 1, want = {0}},
        {"getModUsedSpaceKb", n = 1, want = {0}},
        {"initModDownloadManager", args = {"a", "b", 1, 2, true}, n = 0},
        {"setModDownloadManagerRecommenderParams", args = {true, false, true, 1, 2}, n = 0},
        {"uninstallMod", args = {1}, n = 1, want = {false}},
        {"installMod", args = {1}, n = 1, want = {false}},
        {"installModByHash", args = {"abc"}, n = 1, want = {false}},
        {"setModInstalled", args = {"abc", true}, n = 0},
        {"getModCategoryName", args = {0}, n = 1, want = {""}},
        {"getModId", args = {0, 0}, n = 1, want = {0}},
        {"getModNumDependencies", args = {0}, n = 1, want = {0}},
        {"getModDependency", args = {0, 0}, n = 1, want = {0}},
        {"getModMetaAttributeBool", args = {0, "x"}, n = 1, want = {false}},
        {"getModMetaAttributeInt", args = {0, "x"}, n = 1, want = {0}},
        {"getModMetaAttributeString", args = {0, "x"}, n = 1, want = {""}},
        {"getNumModCategories", n = 1, want = {0}},
        {"getNumOfMods", args = {0}, n = 1, want = {0}},
        {"setEnableBetaMods", args = {true}, n = 0},
        {"updateMod", args = {1}, n = 1, want = {false}},
        {"startUpdatePendingMods", n = 0},
        {"isModUpdateRunning", n = 1, want = {false}},
        {"haveModsChanged", n = 1, want = {false}},
        {"setModQuayRating", args = {1, 5}, n = 0},
        {"getModQuayRating", args = {1}, n = 2, want = {0, 0}},
        -- platform
        {"statsGetIndex", args = {"distance"}, n = 1, want = {0}},
        {"statsSet", args = {3, 2.5}, n = 0},
        {"statsGet", args = {3}, n = 1, want = {0}},
        {"areStatsAvailable", n = 1, want = {false}},
        {"getMultiplayerAvailability", n = 2, want = {1, false}},
        {"getModDownloadAvailability", n = 2, want = {1, false}},
        {"getModUseAvailability", args = {true}, n = 2, want = {1, false}},
        {"getModUseAvailability", args = {false}, n = 2, want = {1, false}},
        {"resetMultiplayerChecks", n = 0},
        {"getNetworkError", n = 1, want = {nil}},
        {"isGameFullyInstalled", n = 1, want = {true}},
        {"requestUserSignin", n = 0},
        {"getIsUserSignedIn", n = 1, want = {false}},
        {"netGetTime", n = 1, want = {0}},
        {"getNotification", args = {0}, n = 5, want = {"", "", "", "", ""}},
        -- input, without a device
        {"getGamepadMappedUnknownAxis", args = {0, 0, 0.5}, n = 2, want = {2147483647, false}},
        {"getGamepadMappedUnknownButton", args = {0, 0}, n = 1, want = {2147483647}},
        {"getGamepadAxisPhysicalName", args = {0, 0}, n = 1, want = {""}},
        {"getGamepadVendorId", args = {0}, n = 1, want = {0}},
        {"getGamepadVersionId", args = {0}, n = 1, want = {0}},
        {"getGamepadCategory", args = {7}, n = 1, want = {1}},
        {"isGamepadSigninPending", n = 1, want = {false}},
        {"getKeyName", args = {65}, n = 1, want = {nil}},
        {"getGamepadName", args = {0}, n = 1, want = {""}},
        {"getHasTouchpad", n = 1, want = {false}},
        {"getIsGamepadMappingReliable", args = {0}, n = 1, want = {false}},
        {"getGravityDirection", n = 3, want = {0, 0, 0}},
        {"getInputAxis", args = {0, 0}, n = 1, want = {0}},
        -- store, presence, ads
        {"storeHaveDlcsChanged", n = 1, want = {false}},
        {"storeHasNativeGUI", n = 1, want = {false}},
        {"storeGetOnlineState", n = 1, want = {2}},
        {"storeBeginUserSignIn", n = 1, want = {true}},
        {"storeGetNumProducts", n = 1, want = {6}},
        {"storeOpenBuyPage", args = {0}, n = 1, want = {false}},
        {"storeGetBuyPageState", n = 1, want = {0}},
        {"addAdsOcclusionRegion", args = {1, 0.1, 0.2, 0.3, 0.4}, n = 0},
        {"getAdsOcclusionRegionMin", args = {1, 0}, n = 2, want = {-1.0, -1.0}},
        {"getAdsOcclusionRegionMax", args = {1, 0}, n = 2, want = {-1.0, -1.0}},
        {"setPresenceMode", args = {PresenceModes.PRESENCE_CAREER}, n = 0},
        -- files, system
        {"getNumDlcPaths", n = 1, want = {0}},
        {"getDlcPath", args = {0}, n = 1, want = {nil}},
        {"getP2PNodeId", n = 1, want = {""}},
        {"getIsBadUserReputation", n = 1, want = {false}},
    })"),
              "");
}

TEST_F(PlatformScriptTest, InputDeviceAndHeadTracking)
{
    IosInputDevice device(IosInputDevice::Gamepad, 0.1f);
    // Three different values, so the script's x, y and z cannot be mixed up unnoticed.
    device.setGravityDirection(0.0f, -1.0f, 0.25f);
    EngineManager& engine = EngineManager::getInstance();
    engine.setInputDevice(&device);
    // No tracker at all is a case of its own; the last rows of the table expect nil for it, while
    // a tracker that is present but not tracking gives false and zeros further down.
    engine.setHeadTrackingDevice(nullptr);
    test::LogCapture log;
    // Probes both sides of the limits: axis 11 and button 31 exist, while 12, 32 and -1 do not.
    // Button labels are irregular at the end: 30 and 32 give an empty string but 31 gives nil, and
    // scripts can see that difference.
    EXPECT_EQ(failures(R"({
        {"getInputAxis", args = {12, 0}, n = 1, want = {0}},
        {"getHasGamepadAxis", args = {12, 0}, n = 1, want = {false}},
        {"getHasGamepadAxis", args = {11, 0}, n = 1, want = {true}},
        {"getHasGamepadAxis", args = {-1, 0}, n = 1, want = {false}},
        {"getHasGamepadButton", args = {31, 0}, n = 1, want = {true}},
        {"getHasGamepadButton", args = {32, 0}, n = 1, want = {false}},
        {"getInputButton", args = {32, 0}, n = 1, want = {0}},
        {"getInputAxis", args = {10, 0}, n = 1, want = {0}},
        {"getGamepadButtonLabel", args = {0, 0}, n = 1, want = {"X"}},
        {"getGamepadButtonLabel", args = {19, 0}, n = 1, want = {"DP-Left"}},
        {"getGamepadButtonLabel", args = {30, 0}, n = 1, want = {""}},
        {"getGamepadButtonLabel", args = {31, 0}, n = 1, want = {nil}},
        {"getGamepadButtonLabel", args = {32, 0}, n = 1, want = {""}},
        {"getGamepadAxisLabel", args = {10, 0}, n = 1, want = {"RT"}},
        {"getGamepadAxisLabel", args = {12, 0}, n = 1, want = {""}},
        {"getNumOfGamepads", n = 1, want = {0}},
        {"getGamepadName", args = {0}, n = 1, want = {"iOS internal sensors"}},
        {"getGamepadId", args = {0}, n = 1, want = {""}},
        {"getKeyName", args = {65}, n = 1, want = {"TODO"}},
        {"getMouseButtonName", args = {1}, n = 1, want = {"TODO"}},
        {"getGamepadVersionId", args = {0}, n = 1, want = {65535}},
        {"getHasTouchpad", n = 1, want = {true}},
        {"getIsGamepadMappingReliable", args = {0}, n = 1, want = {true}},
        {"getGravityDirection", n = 3, want = {0, -1, 0.25}},
        {"setGamepadVibration", args = {1, 1, 1, 0}, n = 0},
        {"beginInputFuzzing", n = 0},
        -- no tracker: nil, not false
        {"isHeadTrackingAvailable", n = 1, want = {nil}},
        {"getHeadTrackingType", n = 1, want = {nil}},
        {"getHeadTrackingTranslation", n = 3, want = {nil, nil, nil}},
        {"getHeadTrackingRotation", n = 4, want = {nil, nil, nil, nil}},
        {"centerHeadTracking", n = 0},
    })"),
              "");
    // Compares the whole list, so the out-of-range queries above must not have logged an error
    // either.
    EXPECT_EQ(log.errors, std::vector<std::string>{"This platform does not support input fuzzing\n"});

    // The heading of (cos(t/2), 0, sin(t/2), 0) is t.
    for (float theta : {-3.1f, -2.0f, -1.0f, -0.25f, 0.0f, 0.5f, 1.5f, 2.5f, 3.1f})
        EXPECT_NEAR(InputScriptFunctions::getHeading(std::cos(theta / 2), 0.0f, std::sin(theta / 2), 0.0f), theta,
                    1e-5f)
            << theta;

    // A tracking display turned about y: the script reads the rotation and its heading.
    float rotation[3] = {};
    // The manager takes ownership of the display, while the test keeps the array it reads from.
    // The display has to be registered before an active one is selected.
    HeadMountedDisplayManager::getInstance().registerDisplay(std::make_unique<PosedDisplay>(rotation));
    HeadMountedDisplayManager::getInstance().selectActiveDevice();
    // Differs from the tracker below only in its last flag. With the same display active it
    // reports false and a zero rotation.
    HeadTrackingDevice disabled(true, false, false, false);
    engine.setHeadTrackingDevice(&disabled);
    disabled.update(16.0f);
    EXPECT_EQ(failures(R"({{"isHeadTrackingAvailable", n = 1, want = {false}},
                           {"getHeadTrackingRotation", n = 4, want = {0, 0, 0, 0}}})"),
              "");
    HeadTrackingDevice tracker(true, false, false, true);
    engine.setHeadTrackingDevice(&tracker);
    for (float theta : {-2.5f, -1.0f, 0.0f, 0.75f, 3.0f}) {
        // Written to the array the display points at; the tracker sees it at its next update, so
        // the update has to come before the script reads.
        rotation[1] = theta;
        tracker.update(16.0f);
        const std::string t = std::to_string(theta);
        // The script gets the three rotation values followed by the heading. With a turn about y
        // alone, theta = 0.75 gives 0, 0.75, 0, 0.75. The angles stay within plus and minus pi, so
        // the heading does not wrap round.
        EXPECT_EQ(failures("{{'isHeadTrackingAvailable', n = 1, want = {true}}, {'getHeadTrackingType', n = 1, "
                           "want = {'HMD'}}, {'getHeadTrackingTranslation', n = 3, want = {0, 0.5, 1}}, "
                           "{'getHeadTrackingRotation', n = 4, want = {0, " + t + ", 0, " + t + "}}}"),
                  "")
            << theta;
    }
}

TEST_F(PlatformScriptTest, FilesThroughTheFileManagerAndTheFileSystem)
{
    // Plain files live in a folder outside the engine's base folder, so the absolute paths below
    // are found through the file system and not through an archive.
    test::TempDir dir;
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt"), c = dir.file("c.txt");
    test::writeFile(a, "new");
    test::writeFile(b, "old");
    test::CryptoArchiveBuilder builder(test::SplitCountVersion);
    builder.add("inside.xml", "<secret/>");
    // Written to the base folder under the name "packed", which becomes the first part of the path
    // to its content: packed/inside.xml.
    m_folder.write("packed.bxa", builder.build());
    ArchiveFileLoader::KeySet keys;
    keys.keyWord1 = test::TestArchiveKeys.keyWord1;
    keys.keyWord2 = test::TestArchiveKeys.keyWord2;
    keys.aesKeyString = test::TestArchiveKeys.aesKeyString;
    ArchiveFileLoader archives(m_folder.base().c_str(), 5, keys, keys);
    // The file manager is given the address of a local object, so the loader has to be removed
    // again before this test returns.
    FileManager::getInstance().addLoader(&archives);

    // Passes the paths as Lua globals, so the rows can name them. D lies below a folder that does
    // not exist.
    ASSERT_TRUE(run("A, B, C, D = '" + a + "', '" + b + "', '" + c + "', '" + dir.file("missing/sub") + "'"));
    // With false as its last argument copyFile leaves an existing target alone, so b keeps "old".
    // A file inside an archive exists for fileExists but cannot be a copy source, so C never
    // appears. createFolder makes one level only, so D fails without a script error and its parent
    // is not created.
    EXPECT_EQ(failures(R"({
        {"copyFile", args = {A, B, false}, n = 0},
        {"fileExists", args = {"packed/inside.xml"}, n = 1, want = {true}},
        {"fileExists", args = {"packed/other.xml"}, n = 1, want = {false}},
        {"copyFile", args = {"packed/inside.xml", C, true}, n = 0},
        {"fileExists", args = {C}, n = 1, want = {false}},
        {"createFolder", args = {D}, n = 0},
        {"fileExists", args = {A}, n = 1, want = {true}},
    })"),
              "");
    EXPECT_EQ(test::readFile(b), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    EXPECT_TRUE(std::filesystem::exists(m_folder.file("packed.bxa")));
    // The same copy with true replaces the target. Creating the folder a second time must pass
    // without a script error.
    ASSERT_TRUE(run("copyFile(A, B, true) createFolder(A .. '.d') createFolder(A .. '.d')"));
    EXPECT_EQ(test::readFile(b), "new");
    EXPECT_TRUE(std::filesystem::is_directory(a + ".d"));
    // D was never created, so this also shows that deleting a path that is not there raises no
    // script error.
    ASSERT_TRUE(run("deleteFile(B) deleteFolder(A .. '.d') deleteFile(D)"));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_FALSE(std::filesystem::exists(a + ".d"));
    FileManager::getInstance().removeLoader(&archives);

    // The profile folder: made on first use, the same text each call.
    std::filesystem::remove_all(m_profile.path());
    // The folder was removed just above, so a call to the script function has to make it again.
    EXPECT_TRUE(isTrue("getUserProfileAppPath() == getUserProfileAppPath()"));
    EXPECT_EQ(text("getUserProfileAppPath()"), m_profile.path() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(m_profile.path()));
    EXPECT_EQ(text("getAppBasePath()"), m_folder.base());
}

TEST_F(PlatformScriptTest, SystemInformationAgreesWithTheSystemTools)
{
    const std::string processors = firstLine(test::runCommand("nproc"));
    const std::string name = text("getProcessorName()");
    // The text before the first space is the processor count, not a model name.
    EXPECT_EQ(name.substr(0, name.find(' ')), processors);
    char expected[64];
    // The frequency is cut to thousands before it is scaled, in the same order as the expected
    // text needs: 2,400,000,000 becomes 2,400,000 and then 2.4.
    std::snprintf(expected, sizeof(expected), "%s @ %.1f GHZ", processors.c_str(),
                  static_cast<double>(SystemUtil::getProcessorFrequency() / 1000) / 1e6);
    EXPECT_EQ(name, expected);
    EXPECT_EQ(text("getNumOfProcessors()"), processors);
    const std::string memTotal = test::runCommand("awk '/MemTotal/ {print int($2 / 1024)}' /proc/meminfo");
    // /proc/meminfo counts in kB, so dividing by 1024 gives MB. The tolerance of 1 covers
    // different rounding on the two sides.
    EXPECT_NEAR(number("getTotalSystemMemory()"), std::stod(memTotal), 1.0);
    EXPECT_EQ(text("getOSVersionName()"), firstLine(test::runCommand("uname -sr")));
    EXPECT_EQ(text("getUserName()"), firstLine(test::runCommand("id -un")));
    EXPECT_EQ(text("getUserId()"), text("getUserName()"));
    // Only the length is checked, since the content depends on the machine or user.
    EXPECT_EQ(number("#getUniqueUserId()"), 44.0);
    EXPECT_EQ(text("getRenderDriver()"), RenderDeviceManager::getInstance().getDriverName());

    EngineManager& engine = EngineManager::getInstance();
    // Remembered because the loop makes the engine report on devices that live for a single pass.
    IRenderDevice* saved = engine.getRenderDevice();
    struct Vendor
    {
        const char* name;
        GpuVendor id;
        const char* expected;
    };
    // A vendor name that is not empty wins, even against the id: "Acme" with the Intel id stays
    // "Acme". With an empty or null name the id decides, and 7, an id without a text of its own,
    // gives "Unknown".
    for (const Vendor& v : {Vendor{"", GPU_VENDOR_NONE, "None"}, Vendor{"", static_cast<GpuVendor>(7), "Unknown"},
                            Vendor{nullptr, GPU_VENDOR_NVIDIA, "NVIDIA Corporation"},
                            Vendor{"Acme", GPU_VENDOR_INTEL, "Acme"}}) {
        VendorDevice device(v.name, v.id);
        engine.loadHardwareScalability(nullptr, "", &device);
        EXPECT_EQ(text("getGPUVendor()"), v.expected) << v.expected;
    }
    // Lets go of the last loop device, which no longer exists, and covers the case without any
    // device: vendor and name are "Unknown", but the driver version is empty.
    engine.loadHardwareScalability(nullptr, "", nullptr);
    EXPECT_EQ(failures(R"({{"getGPUVendor", n = 1, want = {"Unknown"}}, {"getGPUName", n = 1, want = {"Unknown"}},
                           {"getGPUDriverVersion", n = 1, want = {""}}})"),
              "");
    // Gives the engine its real device back before later code or the tear-down uses it.
    engine.loadHardwareScalability(nullptr, "", saved);
}

TEST_F(PlatformScriptTest, StoreProductsAndPricesTheFontCanShow)
{
    StoreUtil::init();
    // Overrides the shown price of two products but not their numbers. Product 4 must show "12.50"
    // beside 60.8, and an empty text on product 5 must stay empty rather than be replaced by a
    // formatted price.
    StoreUtil::getProduct(4)->priceText = "12.50";
    StoreUtil::getProduct(5)->priceText = "";
    // Valid indices run from 0 to 5; 6 and -1 give empty strings and a price of 0. The numeric
    // price is the index times 15.2, so product 3 costs 45.6, and its text is formatted with two
    // decimals.
    EXPECT_EQ(failures(R"({
        {"storeGetProductInfo", args = {6}, n = 4, want = {"", "", "", ""}},
        {"storeGetProductInfo", args = {-1}, n = 4, want = {"", "", "", ""}},
        {"storeGetProductInfo", args = {2}, n = 4,
            want = {"2", "Product 2", "Description 2", "data/placeables/store_greenhouse01.png"}},
        {"storeGetProductPrice", args = {0}, n = 2, want = {"$ 0.00", 0}},
        {"storeGetProductPrice", args = {1}, n = 2, want = {"EUR 15.20", 15.2}},
        {"storeGetProductPrice", args = {2}, n = 2, want = {"GBP 30.40", 30.4}},
        {"storeGetProductPrice", args = {3}, n = 2, want = {"CHF 45.60", 45.6}},
        {"storeGetProductPrice", args = {4}, n = 2, want = {"12.50", 60.8}},
        {"storeGetProductPrice", args = {5}, n = 2, want = {"", 76}},
        {"storeGetProductPrice", args = {6}, n = 2, want = {"", 0}},
    })"),
              "");
    EXPECT_TRUE(isTrue("type(select(2, storeGetProductPrice(1))) == 'number'"));
    // Rebuilds the product table, which is shared by the process, so the changed price texts do
    // not reach other tests.
    StoreUtil::init();
    // A sequence cut short is no text the font shows.
    EXPECT_FALSE(StorePresenceScriptFunctions::canShowText(EngineManager::getInstance().getTextureFont(), "1\xC3"));
    // An empty text has no character to look up, so the answer is true even without a font.
    EXPECT_TRUE(StorePresenceScriptFunctions::canShowText(nullptr, ""));
}

TEST_F(PlatformScriptTest, CoinPurchasesAchievementsNotificationsAndWebPages)
{
    EngineManager& engine = EngineManager::getInstance();
    // Set before the object below is created, so that it starts out seeing a reachable network.
    SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable);
    NetworkReachability network;
    engine.setNetworkAvailability(&network);
    // Creates the purchase and achievement objects only; the product list and the achievement list
    // are loaded later by the script calls.
    engine.createInAppPurchase();
    engine.createAchievements();
    // The two products cover both ways to a price text: the first is put together from currency
    // and price as "USD 0.99", the second has a priceText that is used as it stands.
    m_folder.write("products.xml", "<inAppPurchases>"
                                   "<inAppPurchase productId=\"1\" iosProductId=\"coins.small\" price=\"0.99\" "
                                   "currency=\"USD\" description=\"A few coins\"/>"
                                   "<inAppPurchase productId=\"2\" iosProductId=\"coins.big\" priceText=\"9.99\"/>"
                                   "</inAppPurchases>");
    // The global cb records its arguments. shop.cb first records whether it was called with shop
    // as self, which moves its other arguments up by one place.
    ASSERT_TRUE(run(R"(calls = {}
        function cb(...) calls[#calls + 1] = {...} end
        shop = {}
        function shop.cb(self, ...) calls[#calls + 1] = {self == shop, ...} end)"));

    // Before the store exists: at once, with 3; a number target calls the global.
    EXPECT_TRUE(isTrue("(function() inAppStartPurchase(1, 'cb') return #calls == 1 and calls[1][1] == 3 and "
                       "calls[1][2] == 1 end)()"));
    EXPECT_TRUE(isTrue("(function() inAppStartPurchase(2, 'cb', 5) return #calls == 2 and calls[2][1] == 3 end)()"));
    // While no product list is loaded, the pending product id is 0 and a price is nil. Once it is
    // loaded, an index without a purchase gives -1 instead.
    EXPECT_EQ(failures(R"({{"inAppIsLoaded", n = 1, want = {false}},
                           {"inAppGetNumPendingPurchases", n = 1, want = {0}},
                           {"inAppGetPendingPurchaseProductId", args = {0}, n = 1, want = {0}},
                           {"inAppGetProductPrice", args = {1}, n = 1, want = {nil}}})"),
              "");

    // The store answers on its own thread: held until the first check is made.
    StoreKit::getInstance().pauseRequests();
    // Requests are paused at this point, so the "not loaded" check below cannot lose a race
    // against the store's thread. The recorded calls are cleared for the purchases that follow.
    ASSERT_TRUE(run("inAppInit('products.xml') calls = {}"));
    EXPECT_TRUE(isTrue("inAppIsLoaded() == false"));
    StoreKit::getInstance().resumeRequests();
    // Waits until the store has answered, so the single update that follows is enough to take the
    // answer over on this thread.
    StoreKit::getInstance().waitUntilIdle();
    engine.getInAppPurchase()->update(16.0f);
    EXPECT_EQ(failures(R"({{"inAppIsLoaded", n = 1, want = {true}},
                           {"inAppGetProductPrice", args = {1}, n = 1, want = {"USD 0.99"}},
                           {"inAppGetProductPrice", args = {2}, n = 1, want = {"9.99"}},
                           {"inAppGetProductDescription", args = {1}, n = 1, want = {"A few coins"}},
                           {"inAppGetProductDescription", args = {7}, n = 1, want = {nil}},
                           {"inAppGetNumPendingPurchases", n = 1, want = {0}},
                           {"inAppGetPendingPurchaseProductId", args = {0}, n = 1, want = {-1}}})"),
              "");

    // Bought on a later update, counted and stored before the callback; one at a time.
    ASSERT_TRUE(run("inAppStartPurchase(1, 'cb', shop) inAppStartPurchase(2, 'cb')"));
    // The first purchase is still running, so the second is refused at once with code 2 for
    // product 2. The one recorded call is therefore the refusal, not the first purchase.
    EXPECT_TRUE(isTrue("#calls == 1 and calls[1][1] == 2 and calls[1][2] == 2"));
    const std::string ppc = m_profile.file("ppc.bin");
    // Nothing is written while the purchase is only under way; the file appears with the update
    // that completes it.
    EXPECT_FALSE(std::filesystem::exists(ppc));
    engine.getInAppPurchase()->update(16.0f);
    // Called as a method of shop: self matches, then result 0 and product 1.
    EXPECT_TRUE(isTrue("#calls == 2 and calls[2][1] == true and calls[2][2] == 0 and calls[2][3] == 1"));
    EXPECT_EQ(std::filesystem::file_size(ppc), 12u);
    EXPECT_EQ(failures(R"({{"inAppGetNumPendingPurchases", n = 1, want = {1}},
                           {"inAppGetPendingPurchaseProductId", args = {0}, n = 1, want = {1}},
                           {"inAppGetPendingPurchaseProductId", args = {1}, n = 1, want = {-1}},
                           {"inAppGetPendingPurchaseProductId", args = {-1}, n = 1, want = {-1}}})"),
              "");
    // Ids that are not pending are ignored, so the purchase of product 1 must still be there
    // afterwards.
    ASSERT_TRUE(run("inAppFinishPendingPurchase(5) inAppFinishPurchase(7)"));
    EXPECT_TRUE(isTrue("inAppGetNumPendingPurchases() == 1"));
    ASSERT_TRUE(run("inAppFinishPurchase(1)"));
    EXPECT_TRUE(isTrue("inAppGetNumPendingPurchases() == 0"));
    // Finishing the last pending purchase removes the file instead of leaving an empty one.
    EXPECT_FALSE(std::filesystem::exists(ppc));

    // A cancelled payment, and no network.
    StoreKit::getInstance().setOutcome(StoreKit::Failed, StoreKit::PaymentCancelled);
    ASSERT_TRUE(run("calls = {} inAppStartPurchase(2, 'cb')"));
    // A cancelled payment is reported on an update as well, not from within inAppStartPurchase.
    engine.getInAppPurchase()->update(16.0f);
    EXPECT_TRUE(isTrue("#calls == 1 and calls[1][1] == 4 and calls[1][2] == 2"));
    SCNetworkReachabilityTest::setFlags(0);
    // One pass of the main run loop delivers the changed flags to the network object. The
    // simulated flags are cleared only after that, so they do not reach other tests.
    CFRunLoopGetMain()->runPass();
    SCNetworkReachabilityTest::clearFlags();
    ASSERT_TRUE(run("calls = {} inAppStartPurchase(2, 'cb')"));
    // No update is needed, because the refusal comes at once. Over this test the first callback
    // value is 0 for a purchase made, 1 without a network, 2 while another one runs, 3 before the
    // store exists and 4 when cancelled.
    EXPECT_TRUE(isTrue("#calls == 1 and calls[1][1] == 1"));
    // A callback name that no global function has must not end in a script error.
    ASSERT_TRUE(run("inAppStartPurchase(2, 'nothingOfThatName')"));

    // Achievements: a list that does not parse leaves them unavailable.
    {
        // The achievements write to the platform's log, not the engine's.
        test::LogCapture log;
        // Earlier steps may have written to the platform's log, and the check below expects
        // exactly one entry.
        PlatformLog::clear();
        ASSERT_TRUE(run("initAchievements('<achievements><achievement')"));
        EXPECT_TRUE(log.infos.empty());
        const std::vector<PlatformLog::Entry> entries = PlatformLog::getEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].text, "Failed to parse achievement XML file");
    }
    // After the failed parse an unlock has no effect and the achievement reads as locked, yet the
    // native interface is still reported as present.
    EXPECT_EQ(failures(R"({{"areAchievementsAvailable", n = 1, want = {false}},
                           {"hasNativeAchievementGUI", n = 1, want = {true}},
                           {"getHaveAchievementsChanged", n = 1, want = {false}},
                           {"unlockAchievement", args = {1}, n = 0},
                           {"getAchievement", args = {1}, n = 1, want = {false}}})"),
              "");
    // A valid list can be loaded after the broken one and makes the achievements available.
    ASSERT_TRUE(run("initAchievements('<achievements><achievement id=\"1\" iosId=\"first\"/></achievements>') "
                    "unlockAchievement(1)"));
    EXPECT_TRUE(isTrue("areAchievementsAvailable() and getAchievement(1)"));
    // The unlock is already on disk in the profile folder, without a separate call to save it.
    EXPECT_EQ(std::filesystem::file_size(m_profile.file("achievements.dat")), 4u);

    // Notification filters: a product id that reads as 0, or not at all, adds none.
    NotificationManager& notifications = NotificationManager::getInstance();
    // The manager is shared by the process and may hold filters already, so growth is measured
    // from here.
    const size_t filters = notifications.getFilters().size();
    ASSERT_TRUE(run("addNotificationFilter('0', '1') addNotificationFilter('zz', '1')"));
    EXPECT_EQ(notifications.getFilters().size(), filters);
    // The id is read as hexadecimal, so "1a2b" is stored under 0x1a2b. The second call uses the
    // same id with a higher version and neither adds a filter nor replaces the first, as the two
    // checks below show.
    ASSERT_TRUE(run("addNotificationFilter('1a2b', '1.2.0.0') addNotificationFilter('1a2b', '2.0.0.0')"));
    EXPECT_EQ(notifications.getFilters().size(), filters + 1);
    EXPECT_EQ(notifications.getFilters().at(0x1a2b), StringUtil::parseVersion("1.2.0.0"));

    // Web pages: a page with "://" opens nothing.
    SystemUtil::setWebSiteBaseAddress("http://www.example.invalid/");
    SystemUtil::clearOpenedURLs();
    // The first page contains a scheme and is dropped, so the list has one entry. The second is
    // appended to the base address, with its parameters after a question mark.
    ASSERT_TRUE(run("openWebFile('http://elsewhere.invalid/x', '') openWebFile('news.html', 'a=1')"));
    EXPECT_EQ(SystemUtil::getOpenedURLs(), std::vector<std::string>{"http://www.example.invalid/news.html?a=1"});
}

TEST_F(PlatformScriptTest, BadArgumentsGiveTheBindingWarnings)
{
    test::LogCapture log;
    // A rejected call returns nothing at all: n is 0 even for functions that normally give one,
    // two or four results, so a script sees no value rather than a default. The string "0" is not
    // converted to a number and counts as a wrong type.
    EXPECT_EQ(failures(R"({
        {"initModDownloadManager", args = {"a", "b", 1, 2}, n = 0},
        {"installMod", args = {"one"}, n = 0},
        {"getModQuayRating", n = 0},
        {"copyFile", args = {"a", "b"}, n = 0},
        {"storeGetProductInfo", args = {"0"}, n = 0},
        {"getInputAxis", args = {1}, n = 0},
        {"inAppStartPurchase", args = {1}, n = 0},
    })"),
              "");
    // A wrong number of arguments is logged as a warning and must match in full: four were passed
    // and five are needed.
    EXPECT_NE(std::find(log.warnings.begin(), log.warnings.end(),
                        "Warning (script): Function 'initModDownloadManager' called with invalid number of "
                        "arguments. 4 instead of 5.\n"),
              log.warnings.end());
    // A wrong type is logged among the infos instead, so this search goes through the other list.
    EXPECT_TRUE(std::any_of(log.infos.begin(), log.infos.end(), [](const std::string& line) {
        // rfind() with position 0 can match only at the start of the line, so whatever follows the
        // type names is left open.
        return line.rfind("Warning (script): 'installMod': Argument 1 has wrong type. Expected: Int. Actual: String",
                          0) == 0;
    }));
}
