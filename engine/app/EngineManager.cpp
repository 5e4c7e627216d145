/*
 * Brings the engine's subsystems up and down and connects them with the scripts. Start-up comes in
 * stages: init makes the script system, loaders and physics manager, loadHardwareScalability takes
 * the device, and initRenderDependent builds the font, renderers and scene root and signs up for
 * the physics reports. shutdown takes them apart so that users go before what they use. In
 * between, physics events look up a script function by id in one of four callback maps and run it
 * through callEntry. Quit requests, the frame limit and the terrain directory are stored here for
 * others to read.
 */
#include "engine/app/EngineManager.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/io/ArchiveFileLoader.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "base/os/SystemUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"
#include "base/render/RenderDeviceManager.h"
#include "base/audio/IAudioDevice.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/string/StringUtil.h"
#include "base/thread/Thread.h"
#include "engine/app/DataIntegrityCheck.h"
#include "engine/app/EngineInitParams.h"
#include "engine/app/Script.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/render/MaterialShaderManager.h"
#include "engine/render/Overlay.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/SceneRenderer.h"
#include "engine/app/PhysicsStatsOverlay.h"
#include "engine/app/RenderStatsOverlay.h"
#include "engine/app/StatsOverlayManager.h"
#include "engine/script/WorldScriptContext.h"
#include "engine/material/MaterialManager.h"
#include "engine/render/TextureDesc.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureFont.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MManager.h"
#include "engine/scene/U3MStreamingManager.h"
#include "engine/sound/AudioSourceSceneElements.h"
#include "engine/sound/SampleChunk.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainSceneElements.h"
#include "platform/ios/IOSAchievements.h"
#include "platform/ios/IOSInAppPurchase.h"
#include "platform/ios/IosInputDevice.h"

#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
const char* const BuildDate = "Jul 11 2022";
const char UserIdSalt[] = ENGINE_USER_ID_SALT;
// The 33rd byte is the terminating zero, which the key derivation leaves out.
static_assert(sizeof(UserIdSalt) == 33, "the user identifier's salt has 32 characters");
// The salt, this count and the key length all enter into the user identifier, so changing one of
// them gives every user a different identifier.
constexpr unsigned UserIdIterations = 100;
constexpr size_t UserIdKeyBytes = 32;

// Building a std::string from a null pointer is undefined behaviour, so optional texts pass
// through here first.
std::string orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// Frees the script object a callback is bound to. A live script system has to give up its own
// reference along with the record; without one only the record remains. Null is the normal case
// for a callback that has no target object.
void releaseTarget(ScriptObjectReference* target)
{
    if (target == nullptr)
        return;
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->releaseReference(target);
    else
        delete target;
}

// 0 stands for no node, both in the ids handed to scripts and in the test that onContact makes.
uint32_t idOf(const RawTransformGroup* node)
{
    return node != nullptr ? node->getId() : 0;
}

// The physics reports its nodes through their interface; every one is a RawTransformGroup.
uint32_t idOf(const IPhysicsNode* node) { return idOf(static_cast<const RawTransformGroup*>(node)); }

// Calls the entry's function with the block's first numArgs arguments; false when there is
// no script system or the call failed.
bool callEntry(const EngineManager::CallbackEntry& entry, MethodInvocation& invocation, int32_t numArgs,
               int32_t numRets)
{
    // The result is false without a script system, so events that arrive after shutdown has
    // destroyed it do nothing.
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    return system != nullptr &&
           system->callFunction(entry.function.c_str(), invocation, numArgs, numRets, entry.target);
}

// Calls a script function by name without arguments or target. The outcome is dropped, so a failed
// call goes no further than this function.
void callGlobal(const char* name)
{
    MethodInvocation invocation;
    invocation.clearTypes();
    callEntry(EngineManager::CallbackEntry{name, nullptr}, invocation, 0, 0);
}

// What a script's answer counts as: set numbers, true, and live objects are true.
bool isTrueResult(const Value& value)
{
    // Signed and unsigned numbers share one test, since only zero or non-zero matters: -1 counts
    // as true. Types not listed, such as strings or no value at all, count as false.
    switch (value.m_type) {
    case Value::IntType:
    case Value::UIntType:
        return value.u != 0;
    case Value::BoolType:
        return value.b != 0;
    case Value::FloatType:
        return value.f != 0.0f;
    case Value::DoubleType:
        return value.d != 0.0;
    case Value::PointerType:
        return value.p != nullptr;
    case Value::ObjectType:
        return value.object != nullptr;
    case Value::ClassType:
        return value.instance != nullptr;
    default:
        return false;
    }
}
} // namespace

// Without a font every character passes, which is the state before createEngineFont and again
// after shutdown has taken the font away.
bool EngineManager::FontImeCharacterFiler::accept(uint32_t codePoint) const
{
    return m_font == nullptr || m_font->hasGlyph(codePoint);
}

EngineManager& EngineManager::getInstance()
{
    static EngineManager instance;
    // A second static, so that the global hooks are set exactly once and only after the
    // constructor has finished. The flag set here tells the destructor that this object is the
    // registered trigger listener.
    static const bool listening = [] {
        HardwareScalability::setCurrent(&instance.m_scalability);
        TransformGroup::setTriggerCallbackListener(&instance);
        instance.m_isTriggerCallbackListener = true;
        return true;
    }();
    // Reads the variable, which exists only for its initialiser, to keep the compiler from warning
    // that it is unused.
    static_cast<void>(listening);
    return instance;
}

EngineManager::EngineManager() = default;

// The global hooks hold plain pointers to this object or its members. Each is cleared only if it
// still points here, so that a registration made by someone else stays in place.
EngineManager::~EngineManager()
{
    if (&HardwareScalability::getCurrent() == &m_scalability)
        HardwareScalability::setCurrent(nullptr);
    if (m_isTriggerCallbackListener)
        TransformGroup::setTriggerCallbackListener(nullptr);
    if (SysUtil::getAppRunStateListener() == this)
        SysUtil::setAppRunStateListener(nullptr);
    // The script system is gone by now: only the reference records are left to free.
    for (CallbackMap* map : {&m_triggerCallbacks, &m_wakeUpCallbacks, &m_contactReportCallbacks,
                             &m_jointBreakCallbacks}) {
        // Deletes the records directly instead of using releaseTarget, which would look for a
        // script system.
        for (auto& entry : *map)
            delete entry.second.target;
        map->clear();
    }
    // The texture source is a member of this object and would dangle in the material manager.
    if (MaterialManager::getInstance().getTextureSource() == &m_materialTextureSource)
        MaterialManager::getInstance().setTextureSource(nullptr);
    if (MaterialManager::getInstance().getCustomVariationRegistry() == &MaterialShaderManager::getInstance())
        MaterialManager::getInstance().setCustomVariationRegistry(nullptr);
}

// The first stage, which needs no window or render device. It returns false when the script system
// cannot be made or the physics manager fails to start. The paths and names are copied into
// members, because later stages read them after params may be gone.
bool EngineManager::init(const EngineInitParams& params)
{
    m_threadAffinityMask = params.threadAffinityMask;
    Thread::setAffinity(Thread::getCurrentThreadId(), m_threadAffinityMask);
    // Only kept here: choosing the class needs the settings file and the device, which come with
    // loadHardwareScalability.
    m_performanceClassRequest = params.performanceClassRequest;
    if (params.programDirectory != nullptr) {
        m_archiveLoader = new ArchiveFileLoader(params.programDirectory, params.archiveLoaderPriority);
        FileManager::getInstance().addLoader(m_archiveLoader);
    }
    if (params.appName != nullptr)
        m_appName = params.appName;
    if (params.userDirectory != nullptr)
        m_profilePath = params.userDirectory;
    // Comes after the application name is stored, because the banner prints it. A restart does not
    // print the banner again.
    if (!params.restart)
        printBanner(params.revision != nullptr ? params.revision : "");
    m_fontBasePath = orEmpty(params.fontBasePath);
    // Has to exist before the debugger is configured and the script functions are registered.
    LuaScriptSystem* scriptSystem =
        LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), params.scriptStartupFlags);
    if (scriptSystem == nullptr)
        return false;
    configureDebugger(params, scriptSystem);
    registerResourceLoaders();
    // Terrains below read their own copy of the info-layer switch.
    TerrainLoadSettings::setCreateInfoLayerTextures(m_createInfoLayerTextures);
    // The terrain and audio-source elements of scene files are handled from above the loader.
    TerrainSceneElements::install();
    AudioSourceSceneElements::install();
    ScriptInterfaceList::registerScriptFunctions();
    // The debugger was configured above with its host and path. The result is ignored, so start-up
    // continues when no connection is made.
    if (params.autoConnectDebugger)
        connectDebugger(false);
    PhysicsStatsOverlay::installPageHook();
    return Bt2PhysicsContextManager::getInstance().init();
}

void EngineManager::configureDebugger(const EngineInitParams& params, LuaScriptSystem* scriptSystem)
{
#if ENGINE_REMOTE_DEBUGGER
    DebuggerManager& debugger = DebuggerManager::getInstance();
    debugger.setScriptSystem(scriptSystem);
    if (params.multiplayerDebuggable)
        debugger.setDebuggingStarted();
    debugger.setHost(params.debuggerAddress);
    // Uses the profile path, so init must have stored it before calling this.
    debugger.setBasePath(m_profilePath.c_str());
    // When debugging is stopped, onStopDebugging answers with a request to quit.
    debugger.setStopDebuggingListener(this);
#else
    static_cast<void>(params);
    static_cast<void>(scriptSystem);
#endif
}

// Builds without the remote debugger keep the function, so callers need no conditional code: they
// get a log line and false.
bool EngineManager::connectDebugger(bool waitForServer)
{
#if ENGINE_REMOTE_DEBUGGER
    return DebuggerManager::getInstance().connect(waitForServer, 0);
#else
    static_cast<void>(waitForServer);
    LogManager::getInstance().printInfo("Remote Debugger: not part of this build\n");
    return false;
#endif
}

void EngineManager::disconnectDebugger()
{
#if ENGINE_REMOTE_DEBUGGER
    DebuggerManager::getInstance().disconnect();
#endif
}

void EngineManager::printBanner(const char* revision) const
{
    LogManager& log = LogManager::getInstance();
    std::string cpu, os;
    SystemUtil::getProcessorDescription(cpu);
    SystemUtil::getOSName(os);
    log.printInfo("BRAXEN Engine Runtime 8.0.0 (%s) ", revision);
    log.printInfo("(Build Date: %s)\n", BuildDate);
    log.printInfo("Built with C++20 on Linux\n");
    log.printInfo("Uses LuaJIT, Bullet, Crypto++, tinyxml2, expat, libpng, libjpeg, zlib, minizip and liblzma\n");
    log.printInfo("Application: %s\n", m_appName.c_str());
    log.printInfo("Main System\n");
    log.printInfo("  CPU: %s\n", cpu.c_str());
    // The shift divides by 1048576, so 4294967296 is printed as 4096. The cast is needed because
    // %u expects an unsigned int and variable arguments are not converted to match the format.
    log.printInfo("  Memory: %u MB\n", static_cast<unsigned>(SystemUtil::getTotalMemory() >> 20));
    log.printInfo("  OS: %s\n", os.c_str());
}

// Tells the resource manager how to make each of the four resource types. It has to run before the
// first load of such a type: initRenderDependent loads a texture, and the script function source
// loads through the script loader. Textures, samples and density maps also bring a function that
// settles the file name.
void EngineManager::registerResourceLoaders()
{
    ResourceManager& resources = ResourceManager::getInstance();
    resources.addLoader(std::make_unique<GenericResourceDescLoader<Texture, TextureDesc>>(
        ResourceTypeTexture, &TextureUtil::findPreferredFile));
    resources.addLoader(
        std::make_unique<GenericResourceLoader<SampleChunk>>(ResourceTypeSampleChunk, &SampleChunk::resolveFileName));
    resources.addLoader(std::make_unique<GenericResourceDescLoader<Script, Script::ScriptDesc>>(ResourceTypeScript));
    resources.addLoader(std::make_unique<GenericResourceDescLoader<DensityMap, DensityMapDesc>>(
        ResourceTypeDensityMap, &DensityMap::resolveFilename));
    // Materials below the renderer load their textures through it.
    MaterialManager::getInstance().setTextureSource(&m_materialTextureSource);
    // Custom shaders register their variations with the material shader manager.
    MaterialManager::getInstance().setCustomVariationRegistry(&MaterialShaderManager::getInstance());
}

bool EngineManager::loadHardwareScalability(DomXMLFile* settingsFile, const char* settingsPrefix,
                                            IRenderDevice* renderDevice)
{
    // Borrowed, not owned. The fullscreen aspect ratio is worked out from this pointer, so this
    // stage comes before initRenderDependent.
    m_renderDevice = renderDevice;
    m_scalability.load(settingsFile, settingsPrefix, renderDevice, static_cast<int32_t>(m_performanceClassRequest));
    return true;
}

// The second stage, which builds what needs a render device. The window may be null; the aspect
// ratio is then 1 and no window events arrive. The physics context must already exist, as it is
// used without a test.
bool EngineManager::initRenderDependent(IRenderWindow* renderWindow, float uiResolutionFactor,
                                        float resolutionFactor3d)
{
    m_renderWindow = renderWindow;
    // Comes first because the lines below use the font, and the scene renderer is given a pointer
    // to it.
    createEngineFont();
    m_textureFont->setAspectRatio(getDisplayAspectRatio());
    IRenderDevice* device = RenderDeviceManager::getInstance().getDevice();
    m_overlayRenderer = std::make_unique<TextureOverlayRenderer>(device);
    // Lets a click on the window's close button arrive as onRenderWindowClose.
    if (m_renderWindow != nullptr)
        m_renderWindow->addEventListener(this);
    m_sceneRenderer = std::make_unique<SceneRenderer>(device, m_textureFont.get(), PF_DEPTH32,
                                                      uiResolutionFactor, resolutionFactor3d);
    // The queues take their shapes' programs from the material shader manager.
    m_sceneRenderer->getRenderController().setShaderManager(&MaterialShaderManager::getInstance());
    // shutdown does not remove the page, so the flag keeps a second run of this stage from adding
    // another one.
    if (!m_renderStatsRegistered) {
        // It reads the current renderer's counters, so it never outlives the ones it shows.
        StatsOverlayManager::getInstance().addPage(new RenderStatsOverlay(nullptr, nullptr), 0);
        m_renderStatsRegistered = true;
    }
    // project and unProject see the camera as the display shows it.
    m_sceneRenderer->setAspectRatio(getDisplayAspectRatio());
    // From here on, world script functions can reach the renderer, window, overlays and engine.
    // These are plain pointers, and shutdown clears them before the objects go.
    WorldScriptContext::set(m_sceneRenderer.get());
    WorldScriptContext::get().renderWindow = m_renderWindow;
    WorldScriptContext::get().overlayRenderer = m_overlayRenderer.get();
    WorldScriptContext::get().engine = this;
    Overlay::setRenderers(m_overlayRenderer.get(), m_sceneRenderer.get());
    auto* root = new TransformGroup("RootNode");
    // The id is kept, not the pointer: shutdown looks the root up by it, so a root that has been
    // deleted in the meantime is simply not found.
    m_rootNodeId = root->getId();
    m_sceneRenderer->setRootNode(root);
    // Trilinear filtering only: clamped, linear colour, no skipped mip levels, no extras.
    const TextureDesc envMapDesc(false, false, 0, true, false);
    ResourceManager& resources = ResourceManager::getInstance();
    // A missing, empty or undecodable map is reported by the manager, naming the file.
    Resource* envMap = resources.loadResource("shared/default_env.dds", ResourceTypeTexture, &envMapDesc, nullptr,
                                              true, true);
    // The renderer gets the map before the reference from the load is given back. In the other
    // order the texture could be freed before the renderer had it.
    m_sceneRenderer->setDefaultEnvMap(static_cast<Texture*>(envMap));
    resources.releaseResource(envMap);
    Bt2ScenegraphPhysicsContext* physics = PhysicsManager::getInstance().getContext();
    // From here on the physics reports arrive in onTrigger, onWakeUp, onContact and onJointBreak,
    // which pass them to the scripts.
    physics->addTriggerReport(this);
    physics->addWakeUpReport(this);
    physics->addContactReport(this);
    physics->setJointBreakReport(this);
    physics->setDebugRenderer(&m_sceneRenderer->getPhysicsDebugRenderer());
    Thread::setAffinity(Thread::getCurrentThreadId(), m_threadAffinityMask);
    m_scalability.print();
    // Set last, so that focus and suspend events start to arrive only when the stage is complete.
    SysUtil::setAppRunStateListener(this);
    return true;
}

void EngineManager::createEngineFont()
{
    // The font is a pair of files with one base name. With the base "shared/font/defaultFont" and
    // the language code "de", the variant tried below is "shared/font/defaultFont_de", with both
    // extensions.
    std::string texturePath = m_fontBasePath + ".png";
    std::string glyphPath = m_fontBasePath + ".font";
    // A language's own font replaces the base font only when both of its files exist.
    const std::string variant = m_fontBasePath + "_" + SystemUtil::getLanguageCode(SystemUtil::getLanguage());
    if (TextureUtil::fileExists((variant + ".png").c_str()) &&
        FileManager::getInstance().fileExists((variant + ".font").c_str())) {
        texturePath = variant + ".png";
        glyphPath = variant + ".font";
    }
    m_textureFont = std::make_unique<TextureFont>(texturePath.c_str(), glyphPath.c_str(),
                                                  RenderDeviceManager::getInstance().getDevice());
    // The filter keeps a plain pointer, which shutdown resets before it destroys the font.
    m_imeFilter.setFont(m_textureFont.get());
    // A font without glyphs ends the process. Since std::exit does not return, code after this
    // function can use m_textureFont without a test.
    if (!m_textureFont->hasGlyphTable()) {
        LogManager::getInstance().printError("Error: Texture font loading failed '%s'.\n", m_fontBasePath.c_str());
        std::exit(1);
    }
}

// The order matters throughout: pointers to an object are cleared before the object goes, and
// scene trees go before the physics they are part of. The script system goes after everything that
// may still hold script references.
void EngineManager::shutdown()
{
    PhysicsManager& physics = PhysicsManager::getInstance();
    // A simulation step still running could report contacts or triggers while the objects they
    // concern are being destroyed.
    physics.waitForSimulation();
    // Clears the shared pointers first, so that neither the script context nor the overlays are
    // left with a destroyed renderer.
    WorldScriptContext::clear();
    Overlay::setRenderers(nullptr, nullptr);
    m_sceneRenderer.reset();
    OverlayRenderManager::getInstance().releaseResources();
    // The root leaves the physics context, so it goes while the context exists.
    if (Entity* root = EntityManager::getInstance().findEntity(m_rootNodeId))
        delete root;
    m_rootNodeId = 0;
    // Cached shared loads are trees too, and their callbacks may wait on the streaming worker.
    U3MManager::getInstance().clear();
    physics.destroyContext();
    Bt2PhysicsContextManager::getInstance().shutdown();
    U3MStreamingManager::destroyInstance();
#if ENGINE_REMOTE_DEBUGGER
    DebuggerManager::getInstance().setScriptSystem(nullptr);
#endif
    // Their references belong to this script system; a later one must not be handed them.
    releaseAllCallbacks();
    // Comes after the callbacks are released, because releaseTarget needs a live script system to
    // give the references back.
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
    m_imeFilter.setFont(nullptr);
    // The scene renderer was given this font, so the font goes only after it.
    m_textureFont.reset();
    m_overlayRenderer.reset();
    m_achievements.reset();
    m_dataIntegrityCheck.reset();
    m_inAppPurchase.reset();
}

// Uses the profile path that init stores, so it has to come after init.
void EngineManager::createAchievements()
{
    m_achievements = IOSAchievements::create(m_profilePath.c_str());
}

// Needs the application name from init.
void EngineManager::createInAppPurchase()
{
    m_inAppPurchase = std::make_unique<IOSInAppPurchase>(m_appName.c_str(), m_networkAvailability);
}

// Has to come before the first getUserIdentifier: the identifier is computed once and kept, and a
// check set later would not change it.
void EngineManager::setDataIntegrityCheck(std::unique_ptr<DataIntegrityCheck> check)
{
    m_dataIntegrityCheck = std::move(check);
}

// Null means that no directory is set. Otherwise the pointer leads into the member string and is
// good only until the directory is set again.
const char* EngineManager::getTerrainLoadDirectory() const
{
    return m_terrainLoadDirectory.empty() ? nullptr : m_terrainLoadDirectory.c_str();
}

// Null removes the directory, while other texts are brought into one form, with forward slashes
// and one at the end: maps\a becomes maps/a/. The flags are stored in both cases.
void EngineManager::setTerrainLoadDirectory(const char* directory, uint32_t flags)
{
    m_terrainLoadFlags = flags;
    if (directory == nullptr) {
        m_terrainLoadDirectory.clear();
    } else {
        m_terrainLoadDirectory = directory;
        PathUtil::convertToForwardSlashes(m_terrainLoadDirectory);
        // The test for empty comes first because back() on an empty string is undefined.
        if (m_terrainLoadDirectory.empty() || m_terrainLoadDirectory.back() != '/')
            m_terrainLoadDirectory += '/';
    }
    // The scene-file loader, below, reads its own copy.
    TerrainLoadSettings::set(getTerrainLoadDirectory(), m_terrainLoadFlags);
}

// The limit is written even when the limiter is off, and the return value tells which it is. True
// together with a limit of 0 is possible, so callers have to check both.
bool EngineManager::getFramerateLimit(float& limit) const
{
    limit = m_framerateLimit;
    return m_framerateLimiterEnabled;
}

void EngineManager::setFramerateLimit(bool enabled, float limit)
{
    m_framerateLimiterEnabled = enabled;
    // 0, below 0 and NaN are no limit: every reader then sees the same plain 0.
    m_framerateLimit = limit > 0.0f ? limit : 0.0f;
}

// The width divided by the height of the picture as displayed, for example 1920 / 1080 = 1.78.
// Without a window, or with a side of 0, the result is 1, which also avoids a division by zero.
float EngineManager::getDisplayAspectRatio() const
{
    if (m_renderWindow == nullptr)
        return 1.0f;
    uint32_t width = m_renderWindow->getWidth();
    uint32_t height = m_renderWindow->getHeight();
    // In fullscreen the desktop's size replaces the window's, but only when both of its sides are
    // known.
    if (m_renderWindow->isFullscreen() && m_renderDevice != nullptr) {
        uint32_t desktopWidth = 0, desktopHeight = 0;
        m_renderDevice->getDesktopMode(desktopWidth, desktopHeight);
        if (desktopWidth != 0 && desktopHeight != 0) {
            width = desktopWidth;
            height = desktopHeight;
        }
    }
    if (width == 0 || height == 0)
        return 1.0f;
    return static_cast<float>(width) / static_cast<float>(height);
}

// Nothing stops here: the three members are set for the main loop to find. A later request
// replaces an earlier one completely, arguments included. The text is copied, so the caller's
// buffer need not outlive the call.
void EngineManager::requestQuit(bool restart, const char* arguments)
{
    m_quitRequested = true;
    m_restartRequested = restart;
    m_restartArguments = orEmpty(arguments);
}

void EngineManager::onRenderWindowClose()
{
    requestQuit(false, "");
}

void EngineManager::onStopDebugging()
{
    requestQuit(false, "");
}

// Computed on first use and then kept, because the derivation is slow on purpose. Without an
// integrity check the digest counts as 0.
const std::string& EngineManager::getUserIdentifier()
{
    if (m_userIdentifier.empty())
        m_userIdentifier = computeUserIdentifier(m_dataIntegrityCheck ? m_dataIntegrityCheck->getDigest() : 0);
    return m_userIdentifier;
}

// Derives a text from the digest with PBKDF2 over SHA-256. It uses no state of the object, so the
// same digest and salt give the same text each time.
std::string EngineManager::computeUserIdentifier(uint64_t digest)
{
    uint8_t secret[10] = {'b', 'x'};
    // Appends the digest's eight bytes, lowest first. Shifting makes this independent of the
    // machine's byte order: the digest 0x0102 gives 2, 1 and then six zeros after the two letters.
    for (int i = 0; i < 8; ++i)
        secret[2 + i] = static_cast<uint8_t>(digest >> (8 * i));
    uint8_t key[UserIdKeyBytes];
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
    // The 0 is the purpose byte, which this derivation does not use. The salt's length is taken
    // without its terminating zero.
    kdf.DeriveKey(key, sizeof(key), 0, secret, sizeof(secret), reinterpret_cast<const uint8_t*>(UserIdSalt),
                  sizeof(UserIdSalt) - 1, UserIdIterations);
    // The encoder allocates the text and the caller has to free it with delete[], so it is copied
    // into the string first.
    char* text = nullptr;
    StringUtil::base64Encode(key, sizeof(key), false, text);
    std::string identifier = text != nullptr ? text : "";
    delete[] text;
    return identifier;
}

const char* EngineManager::getUserIdentifierSalt()
{
    return UserIdSalt;
}

void EngineManager::releaseAllCallbacks()
{
    // The targets are gathered under the lock and released after it. Releasing goes into the
    // script system, and the mutex should not be held while other code runs.
    std::vector<ScriptObjectReference*> targets;
    {
        std::lock_guard<Mutex> lock(m_triggerMutex);
        for (CallbackMap* map : {&m_triggerCallbacks, &m_wakeUpCallbacks, &m_contactReportCallbacks,
                                 &m_jointBreakCallbacks}) {
            for (auto& entry : *map)
                targets.push_back(entry.second.target);
            map->clear();
        }
    }
    for (ScriptObjectReference* target : targets)
        releaseTarget(target);
}

// Takes over the target whatever happens: the map keeps it, or it is released when the id is
// already taken. The caller must not use or free it afterwards. An existing entry is left as it
// was, since emplace does not overwrite.
bool EngineManager::insertCallback(CallbackMap& map, uint32_t id, const char* function, ScriptObjectReference* target)
{
    bool inserted = false;
    {
        std::lock_guard<Mutex> lock(m_triggerMutex);
        inserted = map.emplace(id, CallbackEntry{orEmpty(function), target}).second;
    }
    if (!inserted)
        releaseTarget(target);
    return inserted;
}

// Returns false when the id has no entry. As in releaseAllCallbacks, the target is released only
// after the lock is gone.
bool EngineManager::eraseCallback(CallbackMap& map, uint32_t id)
{
    ScriptObjectReference* target = nullptr;
    {
        std::lock_guard<Mutex> lock(m_triggerMutex);
        const auto it = map.find(id);
        if (it == map.end())
            return false;
        target = it->second.target;
        map.erase(it);
    }
    releaseTarget(target);
    return true;
}

// Copies the entry out, so the function name stays valid when the script removes its own callback
// during the call. It takes no lock itself; onTrigger holds the mutex around it.
bool EngineManager::findCallback(const CallbackMap& map, uint32_t id, CallbackEntry& entry)
{
    const auto it = map.find(id);
    if (it == map.end())
        return false;
    entry = it->second;
    return true;
}

bool EngineManager::addTriggerCallback(RawTransformGroup* node, const char* function, ScriptObjectReference* target)
{
    LogManager& log = LogManager::getInstance();
    // A null node is caught before it is used and is logged with an empty name. The target is
    // released on this path too, because the caller has already handed it over.
    if (node == nullptr || !node->getPhysicsObject()->hasFlags(PhysicsObject::TRIGGER | PhysicsObject::RIGID_BODY)) {
        log.printWarning("Warning (physics): Add trigger callback failed, object %s is not a physics trigger.\n",
                         node != nullptr ? node->getName() : "");
        releaseTarget(target);
        return false;
    }
    if (insertCallback(m_triggerCallbacks, node->getId(), function, target))
        return true;
    log.printWarning("Warning (physics): Adding duplicate trigger callback for %s. Second addition is ignored.\n",
                     node->getName());
    return false;
}

// False for a null node as well as for one without a callback, so the result tells whether
// something was removed.
bool EngineManager::removeTriggerCallback(RawTransformGroup* node)
{
    return node != nullptr && eraseCallback(m_triggerCallbacks, node->getId());
}

// Takes the same mutex as insertCallback and eraseCallback, so the map cannot change during the
// lookup.
bool EngineManager::hasTriggerCallback(uint32_t nodeId) const
{
    std::lock_guard<Mutex> lock(m_triggerMutex);
    return m_triggerCallbacks.count(nodeId) != 0;
}

size_t EngineManager::getNumTriggerCallbacks() const
{
    std::lock_guard<Mutex> lock(m_triggerMutex);
    return m_triggerCallbacks.size();
}

bool EngineManager::addWakeUpCallback(RawTransformGroup* node, const char* function, ScriptObjectReference* target)
{
    LogManager& log = LogManager::getInstance();
    if (node == nullptr || !node->getPhysicsObject()->isRigidBody()) {
        log.printWarning("Warning (physics): Add wake up callback failed, object %s is not a physics object.\n",
                         node != nullptr ? node->getName() : "");
        releaseTarget(target);
        return false;
    }
    // Physics reports wake-ups only for objects with this switched on. A duplicate request leaves
    // it on, which is right because the first callback still needs it.
    PhysicsManager::getInstance().getContext()->setWakeUpReportEnabled(node->getPhysicsObject(), true);
    if (insertCallback(m_wakeUpCallbacks, node->getId(), function, target))
        return true;
    log.printWarning("Warning (physics): Adding duplicate wake up callback for %s. Second addition is ignored.\n",
                     node->getName());
    return false;
}

void EngineManager::removeWakeUpCallback(RawTransformGroup* node)
{
    // Stops early for nodes without a callback, so that reporting is not switched off for an
    // object this manager did not register.
    if (node == nullptr || m_wakeUpCallbacks.count(node->getId()) == 0)
        return;
    PhysicsManager::getInstance().getContext()->setWakeUpReportEnabled(node->getPhysicsObject(), false);
    eraseCallback(m_wakeUpCallbacks, node->getId());
}

bool EngineManager::addContactReportCallback(RawTransformGroup* node, const char* function,
                                             ScriptObjectReference* target, float forceThreshold)
{
    LogManager& log = LogManager::getInstance();
    if (node == nullptr || !node->getPhysicsObject()->isRigidBody()) {
        log.printWarning(
            "Warning (physics): Add contact report callback failed, object %s is not a physics object.\n",
            node != nullptr ? node->getName() : "");
        releaseTarget(target);
        return false;
    }
    // The threshold goes to the physics and is not kept in the callback entry, so onContact does
    // no filtering by force.
    PhysicsManager::getInstance().getContext()->setContactReportEnabled(node->getPhysicsObject(), true,
                                                                         forceThreshold);
    if (insertCallback(m_contactReportCallbacks, node->getId(), function, target))
        return true;
    log.printWarning(
        "Warning (physics): Adding duplicate contact report callback for %s. Second addition is ignored.\n",
        node->getName());
    return false;
}

void EngineManager::removeContactReportCallback(RawTransformGroup* node)
{
    // Only a node with an entry here has its reporting switched off.
    if (node == nullptr || m_contactReportCallbacks.count(node->getId()) == 0)
        return;
    PhysicsManager::getInstance().getContext()->setContactReportEnabled(node->getPhysicsObject(), false, 0.0f);
    eraseCallback(m_contactReportCallbacks, node->getId());
}

// Keyed by joint id, in a map of its own, so a joint and a node may have the same number. There is
// no node to check, and a duplicate is refused without a warning, just with false.
bool EngineManager::addJointBreakCallback(uint32_t jointId, const char* function, ScriptObjectReference* target)
{
    return insertCallback(m_jointBreakCallbacks, jointId, function, target);
}

void EngineManager::removeJointBreakCallback(uint32_t jointId)
{
    eraseCallback(m_jointBreakCallbacks, jointId);
}

// Returns whether a callback was registered for the trigger, not whether the script call
// succeeded.
bool EngineManager::onTrigger(IPhysicsNode* trigger, IPhysicsNode* other, IPhysicsNode* otherShape,
                              uint32_t flags, int32_t value)
{
    CallbackEntry entry;
    {
        // The lock covers only the lookup. The script runs without it and may add or remove
        // trigger callbacks itself, which would take the same mutex.
        std::lock_guard<Mutex> lock(m_triggerMutex);
        if (!findCallback(m_triggerCallbacks, idOf(trigger), entry))
            return false;
    }
    MethodInvocation invocation;
    invocation.clearTypes();
    // The order of the seven arguments is what the script functions rely on: trigger, other node,
    // enter, leave, stay, other shape, value. A missing node or shape arrives as 0.
    invocation.arg[0].setInt(static_cast<int32_t>(idOf(trigger)));
    invocation.arg[1].setInt(static_cast<int32_t>(idOf(other)));
    invocation.arg[2].setBool((flags & ITriggerReport::Enter) != 0);
    invocation.arg[3].setBool((flags & ITriggerReport::Leave) != 0);
    invocation.arg[4].setBool((flags & ITriggerReport::Stay) != 0);
    invocation.arg[5].setInt(static_cast<int32_t>(idOf(otherShape)));
    invocation.arg[6].setInt(value);
    callEntry(entry, invocation, 7, 0);
    return true;
}

void EngineManager::onWakeUp(IPhysicsNode* node)
{
    CallbackEntry entry;
    // Nodes without a callback end here; the others pass only their own id to the script.
    if (!findCallback(m_wakeUpCallbacks, idOf(node), entry))
        return;
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[0].setInt(static_cast<int32_t>(idOf(node)));
    callEntry(entry, invocation, 1, 0);
}

void EngineManager::onContact(IPhysicsNode* node, IPhysicsNode* other, uint32_t flags, const Vector3&,
                              const Vector3& normalForce, const Vector3& tangentialForce)
{
    const uint32_t ids[2] = {idOf(node), idOf(other)};
    // One contact can lead to two calls, each seen from its own side. With callbacks on nodes 12
    // and 34, the first is called with 12, 34 and the second with 34, 12. The second lookup comes
    // after the first call, so it sees what that script changed.
    for (int side = 0; side < 2; ++side) {
        CallbackEntry entry;
        // A side without a node is skipped, but the other side is still told, with 0 as its
        // partner.
        if (ids[side] == 0 || !findCallback(m_contactReportCallbacks, ids[side], entry))
            continue;
        MethodInvocation invocation;
        invocation.clearTypes();
        invocation.arg[0].setInt(static_cast<int32_t>(ids[side]));
        invocation.arg[1].setInt(static_cast<int32_t>(ids[1 - side]));
        invocation.arg[2].setBool((flags & IContactReport::ContactStarts) != 0);
        // Scripts get the strength of the forces, not their direction: a normal force of (3, 4, 0)
        // arrives as 5.
        invocation.arg[3].setFloat(normalForce.length());
        invocation.arg[4].setFloat(tangentialForce.length());
        callEntry(entry, invocation, 5, 0);
    }
}

// Lets the script decide: its answer, read by isTrueResult, becomes the return value. Without a
// callback, or when the call fails, the result is false.
bool EngineManager::onJointBreak(uint32_t jointId, float breakingForce)
{
    CallbackEntry entry;
    if (!findCallback(m_jointBreakCallbacks, jointId, entry))
        return false;
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[0].setInt(static_cast<int32_t>(jointId));
    invocation.arg[1].setFloat(breakingForce);
    // Set beforehand, so that a call that leaves the result untouched counts as false.
    invocation.ret[0].setBool(false);
    const bool breaks = callEntry(entry, invocation, 2, 1) && isTrueResult(invocation.ret[0]);
    // Comes after the answer has been read, because a returned object may be gone once its
    // reference is released. It also runs after a failed call.
    LuaScriptSystem::releaseResults(invocation, 1);
    return breaks;
}

// Every state other than FocusGained counts as losing the focus. Input and sound are switched
// before the script is told, so its function already finds them in the new state.
void EngineManager::onFocusChanged(int32_t state)
{
    const bool focused = state == FocusGained;
    if (m_inputDevice != nullptr)
        m_inputDevice->setWindowFocus(focused);
    // Flag 1 mutes the sound while the window is in the background, and 0 lifts it again.
    if (m_audioDevice != nullptr)
        m_audioDevice->setMuteFlags(focused ? 0 : 1);
    callGlobal(focused ? "notifyWindowGainedFocus" : "notifyWindowLostFocus");
}

// Passed straight to the script; the engine itself changes nothing on suspend or resume here.
void EngineManager::onAppSuspended()
{
    callGlobal("notifyAppSuspended");
}

void EngineManager::onAppResumed()
{
    callGlobal("notifyAppResumed");
}
