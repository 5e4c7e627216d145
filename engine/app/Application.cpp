/*
 * Brings the engine up in the constructor and takes it down in the destructor, recording steps as
 * they complete. The order carries the dependencies: languages and the data check come before the
 * input, audio and cloud devices; then follow the render device, the hardware profile loaded with
 * it, the window, the scalings, and at the end head tracking and notifications. A server takes the
 * same path with a null render device, silent audio and an input device without flags. When a step
 * that start-up cannot do without fails, the process ends, so later code can rely on its result.
 */
#include "engine/app/Application.h"

#include "engine/app/ApplicationStepRecord.h"
#include "engine/app/BuiltInConsoleCommands.h"
#include "engine/app/DataIntegrityCheck.h"
#include "engine/app/EngineInitParams.h"
#include "engine/app/EngineManager.h"
#include "engine/app/EngineTexts.h"
#include "engine/app/StatsOverlayManager.h"
#include "engine/resource/ResourceManager.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/InstancedGeometryManager.h"

#include "base/audio/IAudioDevice.h"
#include "base/log/LogManager.h"
#include "base/os/SystemUtil.h"
#include "base/profiler/GpuProfiler.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"
#include "base/render/RenderDeviceManager.h"
#include "base/render/RenderWindowDesc.h"
#include "base/shader/ShaderManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "platform/ios/AudioQueueOutput.h"
#include "platform/ios/HeadMountedDisplayManager.h"
#include "platform/ios/HeadTrackingDevice.h"
#include "platform/ios/InputDeviceMappingDatabase.h"
#include "platform/ios/IosCloudDevice.h"
#include "platform/ios/IosInputDevice.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/ios/NotificationManager.h"
#include "platform/ios/WebResourceManager.h"
#include "platform/ios/StatsUtil.h"
#include "platform/linux/uikit/UIScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace
{
// Product settings shared with the notification server and the support pages.
constexpr const char* NotificationsEndpoint = ENGINE_NOTIFICATIONS_ADDRESS;
constexpr const char* WebSiteAddress = ENGINE_WEB_SITE_ADDRESS;
constexpr const char* DriverDownloadPage = "https://support.braxen-engine.invalid/gpu-driver";
// Start offsets that rotateDeviceText adds for lower-case letters, upper-case letters and digits.
// Whoever turns the text back has to subtract the same values, so they cannot be changed on one
// side alone.
constexpr int32_t RotationLower = 7;
constexpr int32_t RotationUpper = 11;
constexpr int32_t RotationDigit = 3;

constexpr uint32_t AudioMixer = 2;
constexpr uint32_t AudioSilent = 1;
constexpr uint32_t ArchiveLoaderPriority = 5;
// Bounds for both resolution scalings. The ceiling depends on the caller: a configured product of
// 3.0 is cut to 2.0 at startup but stays 3.0 when applyResolutionScaling computes it again.
constexpr float MinScaling = 0.1f;
constexpr float StartupMaxScaling = 2.0f;
constexpr float SettingsMaxScaling = 10.0f;

// Mostly called once a step is done, so after a failed start the last entry names a step that
// still completed, not the one that failed.
void record(const char* step)
{
    ApplicationStepRecord::add(step);
}

// std::exit does not unwind the stack. When this is called during construction, the constructor
// never finishes and ~Application does not run, so none of the teardown there takes place.
[[noreturn]] void fail(const char* title, const char* text)
{
    SystemUtil::showMessageBox(title, text, true);
    std::exit(1);
}

const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// What resources stream with: the devices the application holds.
ResourceManager::StreamDevices streamDevices()
{
    // Looks the devices up on each call instead of keeping them. initEngine installs this function
    // before the audio and render devices are created, so a stored copy would hold stale pointers.
    ResourceManager::StreamDevices devices;
    devices.renderDevice = RenderDeviceManager::getInstance().getDevice();
    devices.audioDevice = EngineManager::getInstance().getAudioDevice();
    devices.scriptSystem = LuaScriptSystem::getInstance();
    return devices;
}

// Needs c within the range that starts at first, and a shift that is not negative, or the
// remainder could leave the range. For 'y' with first 'a', range 26 and shift 7: (24 + 7) % 26 =
// 5, which gives 'f'.
char rotate(char c, int32_t first, int32_t range, int32_t by)
{
    return static_cast<char>(first + (c - first + by) % range);
}
} // namespace

// Keeps only a raw pointer to the configuration, so the object behind desc.m_pConfig must stay
// alive for as long as the application reads or saves settings. The description is changed too:
// its data check is moved out further down.
Application::Application(EngineApplicationDesc& desc)
    : m_name(orEmpty(desc.m_pName)), m_pConfig(desc.m_pConfig.get()), m_isServer(desc.m_isServer)
{
    record("Console");
    SystemUtil::setAppActive();
    record("SystemUtil::setAppActive");
    registerConsoleCommands();
    initEngine(desc);
    const int32_t defaultLanguage = loadLanguages();
    // A first choice from the listed languages alone; the data check can still remove some of
    // them, after which applyDataCheck chooses again.
    const int32_t language = chooseLanguage(m_pConfig->getInt("game.language", NoLanguage), m_availableLanguages,
                                            SystemUtil::getSystemLanguage(), defaultLanguage);
    SystemUtil::setLanguage(language);
    record("SystemUtil::setLanguage");

    EngineManager& engine = EngineManager::getInstance();
    // A check supplied by the caller is used as it is; otherwise one is made for the base path.
    if (!desc.m_pDataIntegrityCheck)
        desc.m_pDataIntegrityCheck = std::make_unique<DataIntegrityCheck>(orEmpty(desc.m_pBasePath));
    desc.m_pDataIntegrityCheck->verify();
    record("DataIntegrityCheck::verify");
    applyDataCheck(desc.m_pDataIntegrityCheck->getEnabledLanguageMask(), language, defaultLanguage);
    m_quitRequested = false;
    m_showFps = false;
    m_fps = StartFps;
    m_averageFrameTime = StartAverageFrameTime;
    engine.setFramerateLimit(desc.m_enableFramerateLimiter, desc.m_framerateLimitFPS);
    // Ownership passes to the engine and the description's pointer is empty from here on, which is
    // why later uses go through getDataIntegrityCheck().
    engine.setDataIntegrityCheck(std::move(desc.m_pDataIntegrityCheck));
    record("EngineManager::setFramerateLimit");

    CullingWorld::getInstance().setWorldProperties(16, 16, 64, -1025.0f, -100.0f, -1025.0f, 1025.0f, 400.0f, 1025.0f);
    record("CullingWorld::setWorldProperties");
    StatsUtil::init();
    record("StatsUtil::init");
    m_pNetworkReachability = std::make_unique<NetworkReachability>();
    engine.setNetworkAvailability(m_pNetworkReachability.get());
    record("NetworkReachability");
    HeadMountedDisplayManager::getInstance().selectActiveDevice();
    record("HeadMountedDisplayManager::selectActiveDevice");
    initInput(!m_isServer);
    initAudio(!m_isServer);
    if (!m_isServer) {
        // The cloud device receives the raw reachability pointer, so that object has to exist
        // before this call and be destroyed after the cloud device; the destructor keeps to that
        // order.
        IosCloudDevice::createInstance(false, desc.m_pName, m_pNetworkReachability.get());
        record("IosCloudDevice::createInstance");
    }
    engine.getDataIntegrityCheck()->exitIfInvalid();
    record("DataIntegrityCheck::exitIfInvalid");

    initRenderDevice(m_isServer ? RENDER_DEVICE_NULL : RENDER_DEVICE_METAL);
    // Has to follow the render device, which it is given, and precede initRenderWindow and
    // initResolutionScaling, which read the window size, shader settings and scalings from the
    // profile.
    if (!engine.loadHardwareScalability(dynamic_cast<DomXMLFile*>(m_pConfig), "game", m_pRenderDevice))
        fail(m_name.c_str(), "Error: Engine initialization failed.\n");
    record("EngineManager::loadHardwareScalability");
    initRenderWindow();
    initResolutionScaling();
    if (!engine.initRenderDependent(m_pRenderWindow.get(), m_uiResolutionScaling, m_3dResolutionScaling))
        fail(m_name.c_str(), "Error: Engine initialization failed.\n");
    record("EngineManager::initRenderDependent");
    initHeadTracking();
    startNotifications(desc.m_enableNotification);
    m_isInitialized = true;
}

void Application::registerConsoleCommands()
{
    // The commands receive the addresses of two members, so they must not outlive this object; the
    // destructor removes them from the console first. The constructor resets both flags later,
    // after the engine and the data check.
    BuiltInConsoleCommands::addTo(m_console, &m_quitRequested, &m_showFps);
    record("registerConsoleCommands");
    LogManager::getInstance().addLogSink(&m_console);
    record("LogManager::addLogSink(console)");
}

// Runs roughly opposite to the constructor. For the head tracking, input, audio and reachability
// objects the engine's pointer is cleared before the object is destroyed, so that the engine is
// never left with a dangling pointer; keep these pairs together when moving steps.
Application::~Application()
{
    LogManager::getInstance().removeLogSink(&m_console);
    record("LogManager::removeLogSink(console)");
    m_console.removeAllCommands();
    record("Console::removeAllCommands");
    m_consoleRenderer.releaseRenderResources();
    record("ConsoleRenderer::releaseRenderResources");
    EngineManager::getInstance().shutdown();
    record("EngineManager::shutdown");
    EngineManager::getInstance().setHeadTrackingDevice(nullptr);
    m_pHeadTrackingDevice.reset();
    record("delete HeadTrackingDevice");
    HeadMountedDisplayManager::getInstance().shutdown();
    record("HeadMountedDisplayManager::shutdown");
    // The shared instanced meshes outlive the application; their device buffers must not.
    InstancedGeometryManager::getInstance().cleanUpRenderingResources();
    record("InstancedGeometryManager::cleanUpRenderingResources");
    ShaderManager& shaders = ShaderManager::getInstance();
    shaders.writeArchive(false);
    record("ShaderManager::writeArchive");
    // Uninstalls the program source only if it is still this manager; one that was installed in
    // its place stays. This comes before the shutdown, so nobody can fetch programs from a manager
    // that has been shut down.
    if (IShaderProgramSource::getInstalled() == &shaders)
        IShaderProgramSource::install(nullptr);
    shaders.shutdown();
    record("ShaderManager::shutdown");
    // The window was created by the render device and therefore goes before it.
    m_pRenderWindow.reset();
    record("delete RenderWindow");
    // The profiler's queries go before the device that made them.
    GpuProfiler::getInstance().setRenderDevice(nullptr);
    RenderDeviceManager::getInstance().releaseDevice();
    // The device belongs to RenderDeviceManager; this member was only a borrowed pointer and would
    // dangle after the release.
    m_pRenderDevice = nullptr;
    record("RenderDeviceManager::releaseDevice");
    EngineManager::getInstance().setInputDevice(nullptr);
    m_pInputDevice.reset();
    record("delete IosInputDevice");
    EngineManager::getInstance().setAudioDevice(nullptr);
    IAudioDevice::getInstanceHolder()->reset();
    record("destroy IAudioDevice");
    ICloudDevice::getInstanceHolder()->reset();
    record("destroy ICloudDevice");
    EngineManager::getInstance().setNetworkAvailability(nullptr);
    m_pNetworkReachability.reset();
    record("delete NetworkReachability");
    StatsUtil::shutdown();
    record("StatsUtil::shutdown");
    SystemUtil::clearAppActive();
    record("SystemUtil::clearAppActive");
    ResourceManager::setStreamDevicesSource(nullptr);
}

void Application::initEngine(const EngineApplicationDesc& desc)
{
    EngineInitParams params;
    params.appName = desc.m_pName;
    params.programDirectory = desc.m_pBasePath;
    params.userDirectory = desc.m_pUserProfileAppPath;
    params.executablePath = desc.m_pApp;
    params.commandLine = desc.m_pArgs;
    params.appNameAgain = desc.m_pName;
    params.performanceClassRequest = m_isServer ? 0 : 4;
    params.restart = desc.m_isRestart;
    params.autoConnectDebugger = desc.m_autoConnectDebugger;
    params.debuggerAddress = desc.m_pRemoteDebuggerAddress;
    params.multiplayerDebuggable = desc.m_startInDebuggingMode;
    params.archiveLoaderPriority = ArchiveLoaderPriority;
    params.threadAffinityMask = static_cast<int32_t>(desc.m_threadAffinityMask);
    params.scriptStartupFlags = desc.m_scriptSystemPreprocessOptionsMask;
    ResourceManager::setStreamDevicesSource(&streamDevices);
    if (!EngineManager::getInstance().init(params))
        fail(m_name.c_str(), "Error: Engine initialization failed.\n");
    record("EngineManager::init");
}

// The languages "dataS/settings.xml" lists; returns the first known one.
int32_t Application::loadLanguages()
{
    auto settings = std::make_unique<DomXMLFile>();
    if (!settings->loadFromFile("dataS/settings.xml", true))
        fail(m_name.c_str(), "Error: Settings initialization failed.\n");
    record("DomXMLFile::loadFromFile(dataS/settings.xml)");

    // Clears the table first, so that only languages listed in the settings file can be available.
    std::fill(std::begin(m_availableLanguages), std::end(m_availableLanguages), false);
    int32_t defaultLanguage = NoLanguage;
    const uint32_t count = settings->getNumElements("settings.languages.language");
    for (uint32_t i = 0; i < count; ++i) {
        char path[64];
        // The longest path, with a ten-digit index, has 44 characters, so the buffer of 64 never
        // cuts it off.
        snprintf(path, sizeof(path), "settings.languages.language(%u)#code", i);
        const char* code = settings->getValue(path);
        int32_t index = 0;
        // An entry without a code, or with one that is unknown or out of range, is skipped and
        // does not stop the start. The range test also keeps the write below inside the table.
        if (code == nullptr || !SystemUtil::getLanguageIndex(code, index) || index < 0 || index >= NumLanguages)
            continue;
        m_availableLanguages[index] = true;
        // The default follows the order of the file, not the index: entries with indices 3 and
        // then 0 make 3 the default.
        if (defaultLanguage == NoLanguage)
            defaultLanguage = index;
    }
    // Callers can thus count on a default between 0 and NumLanguages - 1.
    if (defaultLanguage == NoLanguage)
        fail(m_name.c_str(), "Error: Languages initialization failed.\n");
    record("languages");

    const char* buildType = settings->getValue("settings#buildTypeParam");
    // Shown unless the build type is exactly this one, compared without regard to case; a missing
    // attribute shows the notice too.
    m_showLegalNotice = buildType == nullptr || strcasecmp(buildType, "CHINA_GAPP") != 0;
    return defaultLanguage;
}

// Bit i of the mask stands for language i, and a clear bit only takes a language away: mask 0x5
// leaves 0 and 2, provided the settings listed them. The shift requires NumLanguages to be at most
// 32. The new choice is set for this run but not written to the configuration.
void Application::applyDataCheck(uint32_t mask, int32_t language, int32_t defaultLanguage)
{
    for (int32_t i = 0; i < NumLanguages; ++i)
        if ((mask & (1u << i)) == 0)
            m_availableLanguages[i] = false;
    SystemUtil::setLanguage(
        chooseLanguage(language, m_availableLanguages, SystemUtil::getSystemLanguage(), defaultLanguage));
    record("SystemUtil::setLanguage(data check)");
}

// Tries the start language, the system language and language 0 in turn, then returns the default
// as given. With 0 and 2 available, start 5 and system 2 give 2, while start 5 and system 7 give
// 0. Indices out of range count as unavailable, so an unset start needs no special case.
int32_t Application::chooseLanguage(int32_t start, const bool* available, int32_t systemLanguage,
                                    int32_t defaultLanguage)
{
    auto isAvailable = [available](int32_t index) { return index >= 0 && index < NumLanguages && available[index]; };
    if (isAvailable(start))
        return start;
    if (isAvailable(systemLanguage))
        return systemLanguage;
    return available[0] ? 0 : defaultLanguage;
}

bool Application::isLanguageAvailable(int32_t index) const
{
    return index >= 0 && index < NumLanguages && m_availableLanguages[index];
}

void Application::toggleStatsOverlay()
{
    StatsOverlayManager::getInstance().showNextPage();
    // The script system may be absent; the page has changed by then regardless.
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->resetProfiler();
}

void Application::printStatsOverlay()
{
    StatsOverlayManager::getInstance().requestPrint();
}

// A refused index changes nothing. An accepted one is saved at once under the key that the
// constructor reads as its first choice at the next start.
bool Application::setLanguage(int32_t index)
{
    if (!isLanguageAvailable(index))
        return false;
    SystemUtil::setLanguage(index);
    m_pConfig->setInt("game.language", index);
    m_pConfig->save();
    return true;
}

// With enable false the device is still created, only without flags, so the engine has an input
// device on a server too. Needs initEngine to have run, as the profile path comes from the engine.
void Application::initInput(bool enable)
{
    uint32_t flags = 0;
    float deadZone = 0.1f;
    if (enable && m_pConfig->getBool("game.input.joystick#enable", false)) {
        flags = m_pConfig->getBool("game.input.joystick#vibration", false)
                    ? IosInputDevice::Gamepad | IosInputDevice::ForceFeedback
                    : IosInputDevice::Gamepad;
        bool found = false;
        // The found flag decides, not the value, so a configured dead zone of 0 is kept and only a
        // missing entry falls back to 0.1.
        const float configured = m_pConfig->tryGetFloat("game.input.joystick#deadzone", found);
        deadZone = found ? configured : 0.1f;
    }
    if (enable && m_pConfig->getBool("game.input.mouse#enable", false))
        flags |= IosInputDevice::Mouse;
    if (enable && m_pConfig->getBool("game.input.keyboard#enable", false))
        flags |= IosInputDevice::Keyboard;
    if ((flags & IosInputDevice::Gamepad) != 0) {
        InputDeviceMappingDatabase::getInstance().init(EngineManager::getInstance().getProfilePath().c_str());
        record("InputDeviceMappingDatabase::init");
    }
    m_pInputDevice = std::make_unique<IosInputDevice>(flags, deadZone);
    EngineManager::getInstance().setInputDevice(m_pInputDevice.get());
    // The device now refers to this object, so it has to be destroyed first; the destructor resets
    // it explicitly.
    m_pInputDevice->addListener(this);
    record("IosInputDevice");
}

void Application::initAudio(bool enable)
{
    const uint32_t type = enable && m_pConfig->getBool("game.audio#enable", false) ? AudioMixer : AudioSilent;
    // The mixer kit's automatic back end is the platform's output queue.
    AudioQueueOutput::install();
    // The instance lives in the static holder, which the destructor resets; the engine gets a
    // plain pointer.
    IAudioDevice* device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), type);
    if (device == nullptr)
        fail(m_name.c_str(), "Error: Audio device initialization failed.\n");
    EngineManager::getInstance().setAudioDevice(device);
    // Values outside the range are pulled in, so 1.5 plays at 1.0. A missing entry counts as 0 and
    // gives silence.
    device->setMasterVolume(std::clamp(m_pConfig->getFloat("game.audio#volume", 0.0f), 0.0f, 1.0f));
    record("IAudioDevice::createInstance");
}

void Application::initRenderDevice(int32_t type)
{
    const UIScreen& screen = UIScreen::mainScreen();
    m_pRenderDevice = RenderDeviceManager::getInstance().createDevice(
        static_cast<RenderDeviceType>(type),
        NativeScreenSize::fromBounds(screen.getBoundsWidth(), screen.getBoundsHeight(), screen.getNativeScale()));
    // A device whose init fails stays in m_pRenderDevice, because failRenderDevice asks it for its
    // last error to pick the text.
    if (m_pRenderDevice == nullptr || !m_pRenderDevice->init(true))
        failRenderDevice();
    GpuProfiler::getInstance().setRenderDevice(m_pRenderDevice);
    record("RenderDeviceManager::createDevice");
}

// Never returns, so callers go on without checking the device or window again. The device may be
// null here, when it could not be created at all; that case gets the general text.
void Application::failRenderDevice() const
{
    const bool driverMissing = m_pRenderDevice != nullptr && m_pRenderDevice->getLastError() == RENDER_ERROR_DRIVER;
    const char* text =
        EngineTexts::getText(driverMissing ? EngineTexts::NoGpuDriver : EngineTexts::RenderDeviceFailed);
    if (SystemUtil::showMessage(m_name.c_str(), text, false))
        SystemUtil::openURL(DriverDownloadPage);
    std::exit(1);
}

// The order matters: the window needs the device and the profile, the shader manager takes its
// compiler and creator from the device, and the device learns the scratch memory size only after
// the shader manager and its cache have been set up.
void Application::initRenderWindow()
{
    const HardwareScalability& profile = EngineManager::getInstance().getHardwareScalability();
    RenderWindowDesc desc;
    chooseScreenMode(*m_pConfig, *m_pRenderDevice, profile.recommendedWindowWidth, profile.recommendedWindowHeight,
                     desc);
    m_pRenderWindow.reset(m_pRenderDevice->createRenderWindow(desc));
    if (!m_pRenderWindow)
        failRenderDevice();
    record("IRenderDevice::createRenderWindow");

    const HardwareScalability::Settings& settings = profile.settings;
    char variant[64];
    // Identifies the shader settings for the cache: quality 2, filter size 4 and terrain normal
    // mapping on give "2_4_1". Another setting that changes the shaders would have to be added
    // here, or both values would share one variant.
    std::snprintf(variant, sizeof(variant), "%u_%u_%u", settings.shaderQuality, settings.shadowMapFilterSize,
                  settings.hasTerrainNormalMapping ? 1u : 0u);
    ShaderManager& shaders = ShaderManager::getInstance();
    if (!shaders.init(m_pRenderDevice->getShaderCompiler(), m_pRenderDevice->getShaderCreator(), nullptr))
        std::exit(1);
    // The destructor takes this back before it shuts the manager down.
    IShaderProgramSource::install(&shaders);
    record("ShaderManager::init");
    shaders.initShaderCache(false, m_pRenderDevice, EngineManager::getInstance().getProfilePath().c_str(), variant,
                            "shared/shader_metal_ios.sharc", "");
    record("ShaderManager::initShaderCache");
    m_pRenderDevice->onShadersLoaded(shaders.getScratchMemoryRequirement());
    record("IRenderDevice::onShadersLoaded");
}

void Application::chooseScreenMode(const Properties& config, const IRenderDevice& device, uint32_t recommendedWidth,
                                   uint32_t recommendedHeight, RenderWindowDesc& desc)
{
    desc.colorBits = 32;
    desc.refreshRate = 60;
    bool hasWidth = false;
    bool hasHeight = false;
    const int32_t width = config.tryGetInt("game.graphic.display.width", hasWidth);
    const int32_t height = config.tryGetInt("game.graphic.display.height", hasHeight);
    // The configured size counts only as a whole: a width of 1280 without a height, or with a
    // height of 0, is ignored and the mode closest to the recommended size is used.
    if (hasWidth && hasHeight && width > 0 && height > 0) {
        desc.width = static_cast<uint32_t>(width);
        desc.height = static_cast<uint32_t>(height);
    } else if (!findClosestDisplayMode(device, recommendedWidth, recommendedHeight, desc.width, desc.height)) {
        // Reached only when the device lists no display modes; the search has then left the size
        // untouched.
        desc.width = recommendedWidth;
        desc.height = recommendedHeight;
    }
    desc.hdrOutput = config.getBool("game.graphic.display.hdrOutput", false) ? 1 : 0;
    desc.fullscreen = config.getBool("game.graphic.display.fullscreen", false) ? 1 : 0;
    desc.vsync = config.getBool("game.graphic.display.vsync", false) ? 1 : 0;
    // Unlike the switches above, this one is on when the entry is missing, and it is filled in
    // even if vsync itself is off.
    desc.adaptiveVsync = config.getBool("game.graphic.display.vsync#adaptive", true) ? 1 : 0;
}

// The lowest score wins: the differences in width and height plus 2000 times the relative
// difference in aspect ratio. For 1920x1080, mode 1600x900 scores 320 + 180 + 0 = 500 and
// 1600x1200 scores 320 + 120 + 500 = 940, so the matching shape wins although its size is further
// off. On a tie the earlier mode stays. Without modes it returns false and leaves the outputs
// alone.
bool Application::findClosestDisplayMode(const IRenderDevice& device, uint32_t width, uint32_t height,
                                         uint32_t& modeWidth, uint32_t& modeHeight)
{
    const double aspect = height != 0 ? static_cast<double>(width) / height : 1.0;
    double bestScore = 0.0;
    bool found = false;
    for (uint32_t i = 0; i < device.getNumDisplayModes(); ++i) {
        uint32_t w = 0;
        uint32_t h = 0;
        device.getDisplayMode(i, w, h);
        // A mode without a height gets aspect 0, which costs it the full 2000 points and avoids
        // the division by zero.
        const double modeAspect = h != 0 ? static_cast<double>(w) / h : 0.0;
        const double score = std::fabs(static_cast<double>(w) - width) + std::fabs(static_cast<double>(h) - height) +
                             2000.0 * std::fabs(1.0 - modeAspect / aspect);
        if (!found || score < bestScore) {
            found = true;
            bestScore = score;
            modeWidth = w;
            modeHeight = h;
        }
    }
    return found;
}

// The common scaling multiplies both results, and only the final product is clamped, not its
// factors: 4.0 * 0.25 * 1.0 gives 1.0 even under a maximum of 2.0.
void Application::computeResolutionScaling(const Properties& config, float profileUi, float profile3d, float maximum,
                                           float& ui, float& scaling3d)
{
    const float scaling = config.getFloat("game.graphic.display.scaling", 1.0f);
    ui = std::clamp(scaling * config.getFloat("game.graphic.display.uiScaling", 1.0f) * profileUi, MinScaling, maximum);
    scaling3d =
        std::clamp(scaling * config.getFloat("game.graphic.display.3dScaling", 1.0f) * profile3d, MinScaling, maximum);
}

void Application::initResolutionScaling()
{
    const HardwareScalability& profile = EngineManager::getInstance().getHardwareScalability();
    computeResolutionScaling(*m_pConfig, profile.settings.uiResolutionScaling, profile.settings.resolutionScaling3d,
                             StartupMaxScaling, m_uiResolutionScaling, m_3dResolutionScaling);
    record("resolution scaling");
}

// Only recomputes the two members from the current configuration and profile; nothing is handed on
// to the engine or the window here.
void Application::applyResolutionScaling()
{
    const HardwareScalability& profile = EngineManager::getInstance().getHardwareScalability();
    computeResolutionScaling(*m_pConfig, profile.settings.uiResolutionScaling, profile.settings.resolutionScaling3d,
                             SettingsMaxScaling, m_uiResolutionScaling, m_3dResolutionScaling);
}

// The device is created even if all four entries are missing or off, so the engine has one to ask
// in that case too.
void Application::initHeadTracking()
{
    m_pHeadTrackingDevice = std::make_unique<HeadTrackingDevice>(
        m_pConfig->getBool("game.input.headTracking#active", false),
        m_pConfig->getBool("game.input.headTracking#trackir", false),
        m_pConfig->getBool("game.input.headTracking#tobiieyex", false),
        m_pConfig->getBool("game.input.headTracking#vr", false));
    EngineManager::getInstance().setHeadTrackingDevice(m_pHeadTrackingDevice.get());
    record("HeadTrackingDevice");
}

void Application::startNotifications(bool enabled)
{
    NotificationManager& notifications = NotificationManager::getInstance();
    // Without an address there is nothing to download, as with "-disableNotification".
    notifications.setEnabled(enabled && NotificationsEndpoint[0] != '\0');
    NotificationManager::setReferer(WebSiteAddress);
    WebResourceManager::setReferer(WebSiteAddress);
    // The address is built and passed on even when notifications are disabled, so the render
    // device and the engine must be ready in either case.
    notifications.start(buildNotificationsUrl().c_str());
    record("NotificationManager::start");
}

std::string Application::buildNotificationsUrl() const
{
    const DataIntegrityCheck* check = EngineManager::getInstance().getDataIntegrityCheck();
    const uint64_t digest = check != nullptr ? check->getDigest() : 0;
    char digestText[17];
    // Prints the upper half first, each half padded to eight digits: 0x1234 becomes
    // "0000000000001234". Sixteen digits and the terminator fill the buffer exactly.
    snprintf(digestText, sizeof(digestText), "%08x%08x", static_cast<uint32_t>(digest >> 32),
             static_cast<uint32_t>(digest));
    std::string os;
    SystemUtil::getOSName(os);
    std::string url = NotificationsEndpoint;
    url += "?language=";
    url += orEmpty(SystemUtil::getLanguageCode(SystemUtil::getLanguage()));
    url += "&platform=ios&digest=";
    url += digestText;
    url += "&digest2=";
    // Four rotated parts, each closed by a semicolon, then the extra information unrotated.
    // rotateDeviceText leaves no semicolon in its result, so those after the first four parts can
    // only be separators.
    url += rotateDeviceText(m_pRenderDevice->getVendorName()) + ";";
    url += rotateDeviceText(m_pRenderDevice->getDeviceName()) + ";";
    url += rotateDeviceText(m_pRenderDevice->getDriverVersion()) + ";";
    url += rotateDeviceText(os.c_str()) + ";";
    url += orEmpty(m_pRenderDevice->getExtraDeviceInfo());
    return url;
}

// Shifts each ASCII letter and digit within its own class by its position plus the offset of that
// class, and swaps spaces with dots; a semicolon is treated as a space and other characters stay.
// "Ab 1" becomes "Lj.7": A + 0 + 11, b + 1 + 7, a dot for the space, 1 + 3 + 3. Null gives an
// empty string.
std::string Application::rotateDeviceText(const char* text)
{
    std::string out = orEmpty(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i] == ';' ? ' ' : out[i];
        // 260 is a multiple of both 26 and 10, so the reduction changes no result and keeps the
        // shift small: position 261 shifts like position 1.
        const int32_t by = static_cast<int32_t>(i % 260);
        if (c >= 'a' && c <= 'z')
            out[i] = rotate(c, 'a', 26, by + RotationLower);
        else if (c >= 'A' && c <= 'Z')
            out[i] = rotate(c, 'A', 26, by + RotationUpper);
        else if (c >= '0' && c <= '9')
            out[i] = rotate(c, '0', 10, by + RotationDigit);
        else if (c == ' ')
            out[i] = '.';
        else if (c == '.')
            out[i] = ' ';
        else
            out[i] = c;
    }
    return out;
}
