/*
 * Lets scripts read and change the player's settings: language, screen mode, scaling, display
 * options, gamepad and volume. Most getters read the application's configuration, and most setters
 * write one key there and save at once, so a getter reports the stored choice and not what a
 * device is doing. The gamepad and volume setters also pass the value to the input or audio
 * device, when there is one. Changing the screen mode takes several calls: setScreenMode stores
 * the new size and keeps the old one, promptUserConfirmScreenMode tells whether an answer is due,
 * and setUserConfirmScreenMode accepts the size or restores the old one.
 */
#include "engine/app/SettingsScriptFunctions.h"

#include "engine/app/EngineApplication.h"
#include "engine/app/EngineManager.h"

#include "base/audio/IAudioDevice.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"
#include "base/xml/Properties.h"
#include "platform/ios/IosInputDevice.h"

#include <algorithm>

namespace SettingsScriptFunctions
{
using V = Value;
// With two lists the first holds the result types and the second the argument types: this one
// returns a bool and takes an int. The bodies below read arg and write ret by these positions, so
// a declaration and its body must change together.
const MethodDeclaration setLanguage({V::BoolType}, {V::IntType});
// The empty second list matters: a declaration with a single list, as for setScreenMode, names
// arguments and no results.
const MethodDeclaration getNumOfScreenModes({V::IntType}, {});
const MethodDeclaration getScreenModeInfo({V::IntType, V::IntType}, {V::IntType});
const MethodDeclaration getScreenMode({V::IntType}, {});
const MethodDeclaration setScreenMode({V::IntType});
const MethodDeclaration getResolutionScaling({V::FloatType}, {});
const MethodDeclaration setResolutionScaling({V::FloatType});
const MethodDeclaration getUiResolutionScaling({V::FloatType}, {});
const MethodDeclaration setUiResolutionScaling({V::FloatType});
const MethodDeclaration get3dResolutionScaling({V::FloatType}, {});
const MethodDeclaration set3dResolutionScaling({V::FloatType});
const MethodDeclaration getScreenHdrOutput({V::BoolType}, {});
const MethodDeclaration setScreenHdrOutput({V::BoolType});
const MethodDeclaration executeSettingsChange;
const MethodDeclaration getScreenAspectRatio({V::FloatType}, {});
const MethodDeclaration promptUserConfirmScreenMode({V::BoolType}, {});
const MethodDeclaration setUserConfirmScreenMode({V::BoolType});
const MethodDeclaration getStartMode({V::IntType}, {});
const MethodDeclaration setStartMode({V::IntType});
const MethodDeclaration getFullscreen({V::BoolType}, {});
const MethodDeclaration setFullscreen({V::BoolType});
const MethodDeclaration getVsync({V::BoolType}, {});
const MethodDeclaration setVsync({V::BoolType});
const MethodDeclaration getAdaptiveVsync({V::BoolType}, {});
const MethodDeclaration setAdaptiveVsync({V::BoolType});
const MethodDeclaration getBrightness({V::FloatType}, {});
const MethodDeclaration setBrightness({V::FloatType});
const MethodDeclaration getBrightnessNits({V::FloatType}, {});
const MethodDeclaration setBrightnessNits({V::FloatType});
const MethodDeclaration getGamepadEnabled({V::BoolType}, {});
const MethodDeclaration setGamepadEnabled({V::BoolType});
const MethodDeclaration getGamepadVibrationEnabled({V::BoolType}, {});
const MethodDeclaration setGamepadVibrationEnabled({V::BoolType});
const MethodDeclaration getGamepadDefaultDeadzone({V::FloatType}, {});
const MethodDeclaration setGamepadDefaultDeadzone({V::FloatType});
const MethodDeclaration getMasterVolume({V::FloatType}, {});
const MethodDeclaration setMasterVolume({V::FloatType});
const MethodDeclaration getCurrentMasterVolume({V::FloatType}, {});
const MethodDeclaration setCurrentMasterVolume({V::FloatType});
} // namespace SettingsScriptFunctions

namespace
{
// Paths of the values in the configuration. A value already saved under a path is no longer found
// once the path changes, and its getter then falls back to the default.
constexpr const char* DisplayWidth = "game.graphic.display.width";
constexpr const char* DisplayHeight = "game.graphic.display.height";
// The size that was stored before the last setScreenMode call, kept so that a refused change can
// be undone.
constexpr const char* PreviousWidth = "game.graphic.display.previousWidth";
constexpr const char* PreviousHeight = "game.graphic.display.previousHeight";
constexpr const char* UserConfirmed = "game.graphic.display.userConfirmed";
constexpr const char* Scaling = "game.graphic.display.scaling";
constexpr const char* UiScaling = "game.graphic.display.uiScaling";
constexpr const char* Scaling3d = "game.graphic.display.3dScaling";
constexpr const char* HdrOutput = "game.graphic.display.hdrOutput";
constexpr const char* Fullscreen = "game.graphic.display.fullscreen";
constexpr const char* Vsync = "game.graphic.display.vsync";
constexpr const char* AdaptiveVsync = "game.graphic.display.vsync#adaptive";
constexpr const char* Brightness = "game.graphic.display.brightness";
constexpr const char* BrightnessNits = "game.graphic.display.brightnessNits";
constexpr const char* StartMode = "game.startMode";
constexpr const char* GamepadEnable = "game.input.joystick#enable";
constexpr const char* GamepadVibration = "game.input.joystick#vibration";
constexpr const char* GamepadDeadzone = "game.input.joystick#deadzone";
constexpr const char* MasterVolume = "game.audio#volume";
// Inclusive: 0 to 18 are passed on, 19 is refused.
constexpr uint32_t HighestLanguage = 18;

Properties& config()
{
    // The application pointer is used without a test, so the script application must exist before
    // a script calls one of these functions.
    return EngineApplication::getScriptApplication()->getConfig();
}

// The default only for a missing key.
float readFoundFloat(const char* path, float defaultValue)
{
    bool found = false;
    const float value = config().tryGetFloat(path, found);
    // The found flag decides, not the value, so a stored 0 is returned as 0 and is not replaced by
    // the default.
    return found ? value : defaultValue;
}

void storeFloat(const char* path, float value)
{
    config().setFloat(path, value);
    // Every call saves the whole configuration. A function that changes several keys sets them
    // directly and saves once at the end, as setScreenMode does.
    config().save();
}

void storeBool(const char* path, bool value)
{
    config().setBool(path, value);
    config().save();
}

void storeInt(const char* path, int32_t value)
{
    config().setInt(path, value);
    config().save();
}

// Into [0, 1]; NaN is silence.
float clampVolume(float volume)
{
    // A comparison with NaN is false and so ends at 0; turning the test around to volume <= 0
    // would lose that. 1.5 becomes 1, 0.4 stays and -2 becomes 0.
    return volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
}

// The device modes, and the window's client size, which may be none of them.
struct ScreenModes
{
    IRenderDevice* device = EngineManager::getInstance().getRenderDevice();
    IRenderWindow* window = EngineManager::getInstance().getRenderWindow();

    // A count above 0 implies a device, so code that has checked an index against the count may
    // use the device pointer without another test.
    uint32_t count() const { return device != nullptr ? device->getNumDisplayModes() : 0; }
    uint32_t windowWidth() const { return window != nullptr ? window->getClientWidth() : 0; }
    uint32_t windowHeight() const { return window != nullptr ? window->getClientHeight() : 0; }
    // The first mode of the window's size; count() when there is none.
    uint32_t current() const
    {
        const uint32_t modes = count();
        for (uint32_t i = 0; i < modes; ++i) {
            uint32_t width = 0, height = 0;
            device->getDisplayMode(i, width, height);
            if (width == windowWidth() && height == windowHeight())
                return i;
        }
        // Callers compare the result with count() to tell a listed mode from an unlisted window
        // size. Without a device both are 0, which reads as unlisted.
        return modes;
    }
};

void setFlag(uint32_t flag, bool on)
{
    IosInputDevice* input = EngineManager::getInstance().getInputDevice();
    if (input == nullptr)
        return;
    // The bit is cleared first and put back only when wanted, so the other flags keep their state.
    // With flags 6 and flag 2, off gives 4 and on gives 6.
    const uint32_t flags = input->getFlags() & ~flag;
    input->setFlags(on ? flags | flag : flags);
}

void Global_setLanguage(MethodInvocation& inv)
{
    // The argument is compared as unsigned, so a negative number becomes a very large one and is
    // refused too. The application is not asked about a refused language, and the script gets
    // false.
    const bool done = inv.arg[0].u <= HighestLanguage &&
                      EngineApplication::getScriptApplication()->setLanguage(inv.arg[0].i);
    inv.ret[0].setBool(done);
}

void Global_getNumOfScreenModes(MethodInvocation& inv)
{
    const ScreenModes modes;
    const uint32_t count = modes.count();
    // A window size that is not among the modes counts as one more entry at the end. With five
    // modes, a window matching mode 2 gives 5, and a window matching none gives 6, its own entry
    // being index 5. Without a device the result is 1.
    inv.ret[0].setInt(static_cast<int32_t>(modes.current() < count ? count : count + 1));
}

void Global_getScreenModeInfo(MethodInvocation& inv)
{
    const ScreenModes modes;
    const uint32_t index = inv.arg[0].u;
    uint32_t width = 0, height = 0;
    // The index just past the device modes stands for the window's own size. This matches the
    // extra entry of getNumOfScreenModes and the index getScreenMode returns for an unlisted size.
    if (index == modes.count()) {
        width = modes.windowWidth();
        height = modes.windowHeight();
    } else if (index < modes.count()) {
        modes.device->getDisplayMode(index, width, height);
    } else {
        return; // past the list: nothing to describe
    }
    inv.ret[0].setInt(static_cast<int32_t>(width));
    inv.ret[1].setInt(static_cast<int32_t>(height));
}

void Global_getScreenMode(MethodInvocation& inv)
{
    // Compares the window's present size with the modes, not the size stored in the configuration;
    // the two can differ after setScreenMode, which changes only the stored one.
    inv.ret[0].setInt(static_cast<int32_t>(ScreenModes().current()));
}

void Global_setScreenMode(MethodInvocation& inv)
{
    Properties& settings = config();
    // The old size has to be read before the new one is written over it, as it is both the size to
    // go back to and the one the new mode is compared with.
    const int32_t width = settings.getInt(DisplayWidth, 0);
    const int32_t height = settings.getInt(DisplayHeight, 0);
    // A zero width or height means there is no complete size to return to, so the previous size is
    // left as it was.
    if (width != 0 && height != 0) {
        settings.setInt(PreviousWidth, width);
        settings.setInt(PreviousHeight, height);
    }
    const ScreenModes modes;
    // Only device modes can be chosen here. The extra index for the window's own size leaves the
    // display size unchanged.
    if (inv.arg[0].u < modes.count()) {
        uint32_t modeWidth = 0, modeHeight = 0;
        modes.device->getDisplayMode(inv.arg[0].u, modeWidth, modeHeight);
        // Only a real change asks for confirmation. From a stored 1280 x 720 to a mode of 1920 x
        // 1080, the previous size becomes 1280 x 720, the display size 1920 x 1080, and the
        // confirmed key false.
        if (static_cast<int32_t>(modeWidth) != width || static_cast<int32_t>(modeHeight) != height) {
            settings.setInt(DisplayWidth, static_cast<int32_t>(modeWidth));
            settings.setInt(DisplayHeight, static_cast<int32_t>(modeHeight));
            settings.setBool(UserConfirmed, false);
        }
    }
    settings.save();
}

void Global_getResolutionScaling(MethodInvocation& inv)
{
    inv.ret[0].setFloat(config().getFloat(Scaling, 1.0f));
}

void Global_setResolutionScaling(MethodInvocation& inv)
{
    storeFloat(Scaling, inv.arg[0].f);
}

void Global_getUiResolutionScaling(MethodInvocation& inv)
{
    inv.ret[0].setFloat(config().getFloat(UiScaling, 1.0f));
}

void Global_setUiResolutionScaling(MethodInvocation& inv)
{
    storeFloat(UiScaling, inv.arg[0].f);
}

void Global_get3dResolutionScaling(MethodInvocation& inv)
{
    inv.ret[0].setFloat(config().getFloat(Scaling3d, 1.0f));
}

void Global_set3dResolutionScaling(MethodInvocation& inv)
{
    storeFloat(Scaling3d, inv.arg[0].f);
}

void Global_getScreenHdrOutput(MethodInvocation& inv)
{
    inv.ret[0].setBool(config().getBool(HdrOutput, false));
}

void Global_setScreenHdrOutput(MethodInvocation& inv)
{
    storeBool(HdrOutput, inv.arg[0].b != 0);
}

void Global_executeSettingsChange(MethodInvocation&)
{
    // The scaling setters only store their values; this call is what tells the application to
    // apply the resolution scaling.
    EngineApplication::getScriptApplication()->applyResolutionScaling();
}

void Global_getScreenAspectRatio(MethodInvocation& inv)
{
    inv.ret[0].setFloat(EngineManager::getInstance().getDisplayAspectRatio());
}

void Global_promptUserConfirmScreenMode(MethodInvocation& inv)
{
    // A missing key counts as confirmed, so a configuration in which no mode was ever changed does
    // not prompt.
    inv.ret[0].setBool(!config().getBool(UserConfirmed, true));
}

void Global_setUserConfirmScreenMode(MethodInvocation& inv)
{
    Properties& settings = config();
    // False means the player refused the new mode, and the previous size is copied back. If no
    // complete previous size is stored, the current one stays.
    if (inv.arg[0].b == 0) {
        const int32_t width = settings.getInt(PreviousWidth, 0);
        const int32_t height = settings.getInt(PreviousHeight, 0);
        if (width != 0 && height != 0) {
            settings.setInt(DisplayWidth, width);
            settings.setInt(DisplayHeight, height);
        }
    }
    // Set for both answers: after a refusal the restored size needs no confirmation either, and
    // the prompt would otherwise return.
    settings.setBool(UserConfirmed, true);
    settings.save();
}

void Global_getStartMode(MethodInvocation& inv)
{
    inv.ret[0].setInt(config().getInt(StartMode, 0));
}

void Global_setStartMode(MethodInvocation& inv)
{
    storeInt(StartMode, inv.arg[0].i);
}

void Global_getFullscreen(MethodInvocation& inv)
{
    inv.ret[0].setBool(config().getBool(Fullscreen, false));
}

void Global_setFullscreen(MethodInvocation& inv)
{
    storeBool(Fullscreen, inv.arg[0].b != 0);
}

void Global_getVsync(MethodInvocation& inv)
{
    inv.ret[0].setBool(config().getBool(Vsync, false));
}

void Global_setVsync(MethodInvocation& inv)
{
    storeBool(Vsync, inv.arg[0].b != 0);
}

void Global_getAdaptiveVsync(MethodInvocation& inv)
{
    inv.ret[0].setBool(config().getBool(AdaptiveVsync, false));
}

void Global_setAdaptiveVsync(MethodInvocation& inv)
{
    storeBool(AdaptiveVsync, inv.arg[0].b != 0);
}

void Global_getBrightness(MethodInvocation& inv)
{
    inv.ret[0].setFloat(readFoundFloat(Brightness, 1.0f));
}

void Global_setBrightness(MethodInvocation& inv)
{
    storeFloat(Brightness, inv.arg[0].f);
}

void Global_getBrightnessNits(MethodInvocation& inv)
{
    inv.ret[0].setFloat(readFoundFloat(BrightnessNits, 100.0f));
}

void Global_setBrightnessNits(MethodInvocation& inv)
{
    storeFloat(BrightnessNits, inv.arg[0].f);
}

void Global_getGamepadEnabled(MethodInvocation& inv)
{
    inv.ret[0].setBool(config().getBool(GamepadEnable, false));
}

void Global_setGamepadEnabled(MethodInvocation& inv)
{
    const bool enabled = inv.arg[0].b != 0;
    // The input device is told directly and the choice is stored as well. Without a device setFlag
    // does nothing, but the key is still saved.
    setFlag(IosInputDevice::Gamepad, enabled);
    storeBool(GamepadEnable, enabled);
}

void Global_getGamepadVibrationEnabled(MethodInvocation& inv)
{
    inv.ret[0].setBool(config().getBool(GamepadVibration, false));
}

void Global_setGamepadVibrationEnabled(MethodInvocation& inv)
{
    const bool enabled = inv.arg[0].b != 0;
    setFlag(IosInputDevice::ForceFeedback, enabled);
    storeBool(GamepadVibration, enabled);
}

void Global_getGamepadDefaultDeadzone(MethodInvocation& inv)
{
    inv.ret[0].setFloat(readFoundFloat(GamepadDeadzone, 0.1f));
}

void Global_setGamepadDefaultDeadzone(MethodInvocation& inv)
{
    // The device gets the value as given, with no clamping here; the key is stored even when there
    // is no device.
    if (IosInputDevice* input = EngineManager::getInstance().getInputDevice())
        input->setDefaultDeadzone(inv.arg[0].f);
    storeFloat(GamepadDeadzone, inv.arg[0].f);
}

void Global_getMasterVolume(MethodInvocation& inv)
{
    // The stored volume, which can differ from what the device plays at after
    // setCurrentMasterVolume.
    inv.ret[0].setFloat(readFoundFloat(MasterVolume, 0.0f));
}

void Global_setMasterVolume(MethodInvocation& inv)
{
    if (IAudioDevice* audio = EngineManager::getInstance().getAudioDevice())
        audio->setMasterVolume(clampVolume(inv.arg[0].f));
    storeFloat(MasterVolume, inv.arg[0].f);
}

void Global_getCurrentMasterVolume(MethodInvocation& inv)
{
    IAudioDevice* audio = EngineManager::getInstance().getAudioDevice();
    // Asks the audio device itself, so this follows changes made by either volume setter; without
    // a device the answer is 0.
    inv.ret[0].setFloat(audio != nullptr ? audio->getMasterVolume() : 0.0f);
}

void Global_setCurrentMasterVolume(MethodInvocation& inv)
{
    // Changes the device only and stores nothing, so a script can lower the sound for a while and
    // later go back to the value from getMasterVolume.
    if (IAudioDevice* audio = EngineManager::getInstance().getAudioDevice())
        audio->setMasterVolume(clampVolume(inv.arg[0].f));
}
} // namespace

// Each line pairs a script function with its declaration from the top. The two names must belong
// together, because the body relies on the declared argument and result types.
SCRIPT_GLOBAL_FUNCTION(setLanguage, SettingsScriptFunctions::setLanguage)
SCRIPT_GLOBAL_FUNCTION(getNumOfScreenModes, SettingsScriptFunctions::getNumOfScreenModes)
SCRIPT_GLOBAL_FUNCTION(getScreenModeInfo, SettingsScriptFunctions::getScreenModeInfo)
SCRIPT_GLOBAL_FUNCTION(getScreenMode, SettingsScriptFunctions::getScreenMode)
SCRIPT_GLOBAL_FUNCTION(setScreenMode, SettingsScriptFunctions::setScreenMode)
SCRIPT_GLOBAL_FUNCTION(getResolutionScaling, SettingsScriptFunctions::getResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(setResolutionScaling, SettingsScriptFunctions::setResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(getUiResolutionScaling, SettingsScriptFunctions::getUiResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(setUiResolutionScaling, SettingsScriptFunctions::setUiResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(get3dResolutionScaling, SettingsScriptFunctions::get3dResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(set3dResolutionScaling, SettingsScriptFunctions::set3dResolutionScaling)
SCRIPT_GLOBAL_FUNCTION(getScreenHdrOutput, SettingsScriptFunctions::getScreenHdrOutput)
SCRIPT_GLOBAL_FUNCTION(setScreenHdrOutput, SettingsScriptFunctions::setScreenHdrOutput)
SCRIPT_GLOBAL_FUNCTION(executeSettingsChange, SettingsScriptFunctions::executeSettingsChange)
SCRIPT_GLOBAL_FUNCTION(getScreenAspectRatio, SettingsScriptFunctions::getScreenAspectRatio)
SCRIPT_GLOBAL_FUNCTION(promptUserConfirmScreenMode, SettingsScriptFunctions::promptUserConfirmScreenMode)
SCRIPT_GLOBAL_FUNCTION(setUserConfirmScreenMode, SettingsScriptFunctions::setUserConfirmScreenMode)
SCRIPT_GLOBAL_FUNCTION(getStartMode, SettingsScriptFunctions::getStartMode)
SCRIPT_GLOBAL_FUNCTION(setStartMode, SettingsScriptFunctions::setStartMode)
SCRIPT_GLOBAL_FUNCTION(getFullscreen, SettingsScriptFunctions::getFullscreen)
SCRIPT_GLOBAL_FUNCTION(setFullscreen, SettingsScriptFunctions::setFullscreen)
SCRIPT_GLOBAL_FUNCTION(getVsync, SettingsScriptFunctions::getVsync)
SCRIPT_GLOBAL_FUNCTION(setVsync, SettingsScriptFunctions::setVsync)
SCRIPT_GLOBAL_FUNCTION(getAdaptiveVsync, SettingsScriptFunctions::getAdaptiveVsync)
SCRIPT_GLOBAL_FUNCTION(setAdaptiveVsync, SettingsScriptFunctions::setAdaptiveVsync)
SCRIPT_GLOBAL_FUNCTION(getBrightness, SettingsScriptFunctions::getBrightness)
SCRIPT_GLOBAL_FUNCTION(setBrightness, SettingsScriptFunctions::setBrightness)
SCRIPT_GLOBAL_FUNCTION(getBrightnessNits, SettingsScriptFunctions::getBrightnessNits)
SCRIPT_GLOBAL_FUNCTION(setBrightnessNits, SettingsScriptFunctions::setBrightnessNits)
SCRIPT_GLOBAL_FUNCTION(getGamepadEnabled, SettingsScriptFunctions::getGamepadEnabled)
SCRIPT_GLOBAL_FUNCTION(setGamepadEnabled, SettingsScriptFunctions::setGamepadEnabled)
SCRIPT_GLOBAL_FUNCTION(getGamepadVibrationEnabled, SettingsScriptFunctions::getGamepadVibrationEnabled)
SCRIPT_GLOBAL_FUNCTION(setGamepadVibrationEnabled, SettingsScriptFunctions::setGamepadVibrationEnabled)
SCRIPT_GLOBAL_FUNCTION(getGamepadDefaultDeadzone, SettingsScriptFunctions::getGamepadDefaultDeadzone)
SCRIPT_GLOBAL_FUNCTION(setGamepadDefaultDeadzone, SettingsScriptFunctions::setGamepadDefaultDeadzone)
SCRIPT_GLOBAL_FUNCTION(getMasterVolume, SettingsScriptFunctions::getMasterVolume)
SCRIPT_GLOBAL_FUNCTION(setMasterVolume, SettingsScriptFunctions::setMasterVolume)
SCRIPT_GLOBAL_FUNCTION(getCurrentMasterVolume, SettingsScriptFunctions::getCurrentMasterVolume)
SCRIPT_GLOBAL_FUNCTION(setCurrentMasterVolume, SettingsScriptFunctions::setCurrentMasterVolume)
