/*
 * Drives the game from start-up to shutdown: the constructor brings up services and runs the main
 * script's init, doFrame then runs one frame at a time, and the destructor takes things down
 * again. A frame polls devices, updates timers, physics, scripts and audio, draws, and then spends
 * its spare time on streaming before presenting. Script calls go through a MethodInvocation whose
 * arguments are filled by position. Lua garbage collection starts late in the update and must be
 * finished before the script's draw, which ties the order of update and draw together.
 */
#include "engine/app/EngineApplication.h"

#include "engine/app/ApplicationStepRecord.h"
#include "engine/app/AudioStats.h"
#include "engine/app/BuiltInConsoleCommands.h"
#include "engine/app/EngineManager.h"
#include "engine/app/EngineScriptInterfaceList.h"
#include "engine/app/FileManagerStats.h"
#include "engine/app/GpuProfilerStats.h"
#include "engine/app/LuaProfilerStats.h"
#include "engine/app/ProfilerStats.h"
#include "engine/app/Script.h"
#include "engine/app/StatsOverlayManager.h"
#include "base/render/Display2D.h"
#include "engine/app/TimerManager.h"
#include "engine/app/TimerScriptFunctions.h"
#include "engine/update/UpdateableManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/render/MaterialShaderManager.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/RenderContext.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureFont.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamManager.h"
#include "engine/scene/AdPlacementRegistry.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"

#include "base/audio/IAudioDevice.h"
#include "base/io/FileDigestCache.h"
#include "base/log/LogManager.h"
#include "base/os/FrameTimer.h"
#include "base/os/TimeUtil.h"
#include "base/profiler/GpuProfiler.h"
#include "base/profiler/Profiler.h"
#include "base/render/IDisplay.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"
#include "base/render/RenderUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/thread/SaveHelperQueue.h"
#include "platform/ios/GenericSaveGameUtil.h"
#include "platform/ios/HeadMountedDisplayManager.h"
#include "platform/ios/HeadTrackingDevice.h"
#include "platform/ios/ImeUtil.h"
#include "platform/ios/IOSAchievements.h"
#include "platform/ios/IOSInAppPurchase.h"
#include "platform/ios/InputDeviceMappingDatabase.h"
#include "platform/ios/IosCloudDevice.h"
#include "platform/ios/IosInputDevice.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/ios/StoreUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr const char* MainScript = "dataS/scripts/main.lua";
constexpr float DefaultFovDegrees = 55.0f;
// Times to gather movement before a listener velocity is sent, in the units of dt: the short one
// applies once after a camera change, the longer one from then on.
constexpr float FirstListenerInterval = 30.0f;
constexpr float ListenerInterval = 100.0f;

void record(const char* step)
{
    ApplicationStepRecord::add(step);
}

LuaScriptSystem* scripts()
{
    return LuaScriptSystem::getInstance();
}

// The application whose console and state the script functions reach. It is borrowed:
// registerScriptFunctions sets it and the destructor clears it.
EngineApplication* g_scriptApplication = nullptr;

// The camera's class bit.
constexpr uint64_t CameraClassMask = 0x8000;
} // namespace

// The steps depend on their order. Script functions must be registered before the main script
// loads, and that script must be loaded before callInit looks for its init function. When the base
// class failed to initialise, the constructor stops early and m_isRunning stays false, so doFrame
// refuses to run.
EngineApplication::EngineApplication(EngineApplicationDesc& desc) : Application(desc)
{
    m_isRunning = false;
    m_pListenerCamera = nullptr;
    m_inputEventsEnabled = true;
    m_listenerTimeAccum = 0.0f;
    m_listenerInterval = ListenerInterval;
    if (!m_isInitialized)
        return;
    EngineManager& engine = EngineManager::getInstance();
    StoreUtil::init();
    record("StoreUtil::init");
    drawLoadingScreen(true);
    drawLoadingScreen(true);
    record("loading screen");
    // The result is kept so that the mode is ended below only if it was really started.
    const bool frameRepeat = m_pRenderDevice->startFrameRepeatMode();
    MaterialShaderManager::getInstance().init(m_pRenderDevice->getShaderCompiler(), engine.getLightListBitmaskGrid());
    record("MaterialShaderManager::init");
    GenericSaveGameUtil::init(desc.m_pName);
    record("GenericSaveGameUtil::init");
    engine.createAchievements();
    engine.createInAppPurchase();
    record("EngineManager::createAchievements, createInAppPurchase");
    if (m_pConfig->getBool("game.development.controls", false))
        engine.setDevelopmentControls(true);
    registerStatsPages();
    BuiltInConsoleCommands::addParallelRenderingAndPhysics(m_console);
    record("parallelRenderingAndPhysics");
    m_debugDrawMode = 0;
    createDefaultCamera();
    FileDigestCache::getInstance().load(engine.getProfilePath().c_str());
    record("FileDigestCache::load");
    registerScriptFunctions(*this);
    record("registerScriptFunctions");
    bool created = false;
    ResourceManager::getInstance().loadManagedResource(MainScript, ResourceTypeScript, nullptr, true, created);
    record("ResourceManager::loadManagedResource(dataS/scripts/main.lua)");
    // This sets m_isRunning; until it returns, isStopped reports true.
    callInit(desc.m_pApp, desc.m_pArgs);
    m_listenerLastPosition = Vector3();
    if (frameRepeat)
        m_pRenderDevice->endFrameRepeatMode();
}

// Script timers are removed while the script system still exists, and the renderer lets go of the
// default camera before that camera may be deleted.
EngineApplication::~EngineApplication()
{
    EngineManager::getInstance().disconnectDebugger();
    record("DebuggerManager::disconnect");
    StatsOverlayManager::getInstance().clear();
    record("StatsOverlayManager::clear");
    // Their callbacks live in the script system, which goes with the engine manager.
    TimerScriptFunctions::removeAllTimers();
    // Another application may have registered itself since; its pointer must not be cleared here.
    if (g_scriptApplication == this)
        g_scriptApplication = nullptr;
    StoreUtil::shutdown();
    record("StoreUtil::shutdown");
    FileDigestCache::getInstance().save();
    record("FileDigestCache::save");
    EngineManager& engine = EngineManager::getInstance();
    if (engine.getSceneRenderer() != nullptr)
        engine.getSceneRenderer()->setDefaultCamera(nullptr);
    if (m_ownsDefaultCamera)
        delete m_defaultCamera;
    m_defaultCamera = nullptr;
}

// No pointers to the pages are kept here; the destructor empties the manager instead.
void EngineApplication::registerStatsPages()
{
    StatsOverlayManager& pages = StatsOverlayManager::getInstance();
    pages.addPage(new FileManagerStats(), 0);
    pages.addPage(new ProfilerStats(), 0);
    pages.addPage(new GpuProfilerStats(), 0);
    pages.addPage(new LuaProfilerStats(), 0);
    pages.addPage(new AudioStats(), 0);
    record("stats pages");
}

// Creates the camera the renderer falls back on, with the field of view converted to radians: 55
// degrees gives about 0.96. With a scene root the camera joins the scene and is not deleted here;
// without one this object owns it, and m_ownsDefaultCamera tells the destructor which case holds.
void EngineApplication::createDefaultCamera()
{
    auto* camera = new Camera("default camera", false, DefaultFovDegrees * 3.14159265358979323846f / 180.0f, 0.25f,
                              10000.0f, 1.0f);
    camera->setVisibility(false);
    RawTransformGroup* root = CullingWorld::getInstance().getSceneRoot();
    if (root != nullptr)
        root->insertChild(camera, root->getNumChildren());
    m_ownsDefaultCamera = root == nullptr;
    m_defaultCamera = camera;
    if (SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer())
        renderer->setDefaultCamera(camera);
    record("default camera");
}

// Sets the application pointer before the steps run, so bindings can find the application from the
// first call on.
void EngineApplication::registerScriptFunctions(EngineApplication& application)
{
    g_scriptApplication = &application;
    ScriptInterfaceList::registerScriptFunctions(EngineScriptInterfaceList::getSteps());
}

EngineApplication* EngineApplication::getScriptApplication()
{
    return g_scriptApplication;
}

// Calls the script's init with the application name and its arguments joined by one blank. A null
// part reads as empty, so two nulls give a single blank.
void EngineApplication::callInit(const char* app, const char* args)
{
    // This string must live until the call is over, since the argument holds only a pointer to its
    // characters.
    const std::string commandLine = std::string(app != nullptr ? app : "") + " " + (args != nullptr ? args : "");
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[0].m_type = Value::StringType;
    invocation.arg[0].s = commandLine.c_str();
    // Key, mouse and touch events that arrive while init runs are dropped, so the script gets none
    // before it is set up.
    m_inputEventsEnabled = false;
    LuaScriptSystem* system = scripts();
    const bool called = system != nullptr && system->callFunction("init", invocation, 1, 1, nullptr);
    m_inputEventsEnabled = true;
    record("script init");
    const Value& result = invocation.ret[0];
    // Only an explicit boolean false from init stops the application. A missing init, a failed
    // call or a result of another type leaves it running.
    m_isRunning = !(called && result.m_type == Value::BoolType && result.b == 0);
    // The result is read above first, because this gives it back.
    LuaScriptSystem::releaseResults(invocation, 1);
}

// Calls a script function and asks for no results. Returns false when there is no script system or
// the call fails; the callers here ignore that, so a script may leave a callback out.
bool EngineApplication::callScript(const char* name, MethodInvocation& invocation, int32_t numArgs)
{
    LuaScriptSystem* system = scripts();
    return system != nullptr && system->callFunction(name, invocation, numArgs, 0, nullptr);
}

// Unforced calls within LoadingScreenIntervalMs of the last one are skipped, so it can be called
// often during loading. A forced call also restarts that interval.
void EngineApplication::drawLoadingScreen(bool forced)
{
    const uint64_t now = TimeUtil::getMicroseconds();
    if (!forced && TimeUtil::microsecondsToMilliseconds(now - m_lastLoadingScreenTime) < LoadingScreenIntervalMs)
        return;
    m_lastLoadingScreenTime = now;
    // The splash, the overlays and the font cannot draw yet: the screen is only presented.
    if (m_pRenderWindow)
        m_pRenderWindow->present();
}

// Must run before the first frame: pace reads the running stopwatch, and runFrame stops it to
// measure the frame.
void EngineApplication::startFrameTimer()
{
    m_frameStopwatch.reset();
    m_frameStopwatch.start();
    FrameTimer::getInstance().update(FrameTimerPrimeMs);
}

// A stop can come from init's result, from the engine manager or from this application's own quit
// request.
bool EngineApplication::isStopped() const
{
    return !m_isRunning || EngineManager::getInstance().isQuitRequested() || m_quitRequested;
}

// Wraps runFrame so that the profiler frame is closed on each of its return paths, the early ones
// included. A false result means the frame was not completed because the application is stopping.
bool EngineApplication::doFrame(float dt)
{
    if (isStopped())
        return false;
    Profiler& profiler = Profiler::getInstance();
    profiler.beginFrame();
    const bool ran = runFrame(dt);
    profiler.endFrame();
    return ran;
}

bool EngineApplication::runFrame(float dt)
{
    GpuProfiler::getInstance().beginFrame();
    preUpdate(dt);
    // Asked again because the device and store updates in preUpdate may have raised a quit
    // request.
    if (isStopped())
        return false;
    TimerManager::getInstance().update(dt);
    {
        ProfilerSection section(Profiler::Update);
        update(dt);
    }
    // The update has already started a garbage collection that draw would normally finish. Draw is
    // skipped on a quit, so it has to be finished here.
    if (EngineManager::getInstance().isQuitRequested()) {
        if (LuaScriptSystem* system = scripts())
            system->finishAsyncGarbageCollection();
        return false;
    }
    {
        ProfilerSection section(Profiler::Render);
        draw();
    }
    const RenderErrorCode error = m_pRenderDevice->getLastError();
    if (error != RENDER_ERROR_NONE)
        LogManager::getInstance().printError("Error: Render device %s.\n", RenderUtil::getErrorString(error));
    // Pacing and presenting come before the stopwatch stops, so the measured time covers the whole
    // frame and the FPS value includes any wait in present.
    pace();
    GpuProfiler::getInstance().endFrame();
    m_frameStopwatch.stop();
    m_averageFrameTime = averageFrameTime(m_averageFrameTime, m_frameStopwatch.getElapsedMs());
    m_fps = 1000.0f / m_averageFrameTime;
    m_frameStopwatch.reset();
    m_frameStopwatch.start();
    // Starts at 0 so that the default frame time is used if no limit is filled in.
    float limit = 0.0f;
    EngineManager::getInstance().getFramerateLimit(limit);
    FrameTimer::getInstance().update(getFrameTimerStep(limit));
    ++m_numFrames;
    return true;
}

// Uses up what is left of the frame for streaming and then presents. The budget is taken from the
// stopwatch at this point, after update and draw, so a slow frame leaves less time for streaming.
void EngineApplication::pace()
{
    float limit = 0.0f;
    const bool limiterOn = EngineManager::getInstance().getFramerateLimit(limit);
    // Queued stream jobs finish on the main thread until the rest of the frame is used.
    m_lastStreamingBudget =
        getStreamingBudget(getTargetFrameTime(limiterOn, limit), m_frameStopwatch.getRunningMs());
    {
        ProfilerSection section(Profiler::Streaming);
        StreamManager::getInstance().update(m_lastStreamingBudget);
    }
    ProfilerSection section(Profiler::SwapBuffers);
    GpuProfilerSectionScope gpuSection(GpuProfiler::SwapBuffers);
    m_pRenderWindow->present();
}

// Runs before timers and scripts, so these see the device state of the current frame.
void EngineApplication::preUpdate(float dt)
{
    StoreUtil::update();
    GenericSaveGameUtil::update();
    m_pNetworkReachability->update();
    InputDeviceMappingDatabase::getInstance().update();
    m_pInputDevice->update(dt);
}

// Physics goes first so that scripts and updateables work with the fetched step. The script's
// update runs before the updateables, and the audio listener comes late so that it takes the
// camera where this frame's updates left it.
void EngineApplication::update(float dt)
{
    // The step started last frame is fetched and the next one started, to run beside the frame.
    PhysicsManager::getInstance().update(dt);
    EngineManager& engine = EngineManager::getInstance();
    if (m_pHeadTrackingDevice)
        m_pHeadTrackingDevice->update(dt);
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[0].m_type = Value::FloatType;
    invocation.arg[0].f = dt;
    {
        ProfilerSection section(Profiler::ScriptingUpdate);
        callScript("update", invocation, 1);
    }
    // The files the remote debugger changed, and the hooks it set while scripts ran.
    if (LuaScriptSystem* system = scripts())
        system->reloadScripts();
    UpdateableManager::getInstance().update(dt);
    if (engine.getAchievements() != nullptr)
        engine.getAchievements()->update(dt);
    if (engine.getInAppPurchase() != nullptr)
        engine.getInAppPurchase()->update(dt);
    if (ICloudDevice* cloud = ICloudDevice::getInstanceHolder()->get())
        cloud->update(dt);
    SaveHelperQueue::getInstance().update();
    // Started after the script update and the updateables. The collection then overlaps the audio
    // update and the scene rendering, and draw finishes it before calling into the script again.
    if (LuaScriptSystem* system = scripts())
        system->startAsyncGarbageCollection();
    SceneRenderer* renderer = engine.getSceneRenderer();
    // Without a renderer there is no camera, which makes the listener forget the one it followed.
    updateAudioListener(renderer != nullptr ? renderer->getCamera() : nullptr, engine.getAudioDevice(), dt);
    if (IAudioDevice* audio = engine.getAudioDevice())
        audio->update();
    AdPlacementRegistry::getInstance().update();
    HeadMountedDisplayManager::getInstance().update();
}

// Draws in layers: the 3D scene, then the script's overlays and text, then the console or the
// statistics, and last the composition onto the display. Renderer, overlays and font may each be
// null, and their steps are then skipped.
void EngineApplication::draw()
{
    EngineManager& engine = EngineManager::getInstance();
    SceneRenderer* renderer = engine.getSceneRenderer();
    TextureOverlayRenderer* overlays = engine.getOverlayRenderer();
    TextureFont* font = engine.getTextureFont();
    IDisplay* display = HeadMountedDisplayManager::getInstance().getDisplay(m_pRenderDevice,
                                                                           engine.getDisplayAspectRatio());
    // The low-resolution collision follows the camera, before precipitation casts its drops.
    if (Camera* camera = renderer != nullptr ? renderer->getCamera() : nullptr) {
        camera->updateWorldTransformation();
        // Elements 12 to 14 of the world matrix are the position. Elements 8 to 10 are its third
        // axis, negated because the camera looks along the negative direction of that axis.
        const Matrix44& world = camera->getWorldMatrix();
        PhysicsManager::getInstance().updateLowResCollisionHandler(
            Vector3(world.m[12], world.m[13], world.m[14]), Vector3(-world.m[8], -world.m[9], -world.m[10]),
            0.49999997f);
    }
    // A server still goes through both renderer calls, but with this flag off.
    const bool enabled = !m_isServer;
    if (renderer != nullptr) {
        renderer->prepareFrame(display, enabled);
        // The overlay scenes are rendered into their own targets ahead of the main view, and the
        // targets have to be created before that.
        if (overlays != nullptr) {
            overlays->createRenderOverlayTargets(m_pRenderDevice);
            overlays->renderOverlayScenes(m_pRenderDevice, renderer);
        }
        renderer->renderDisplay(display, enabled);
        renderer->getDebugRenderer().clear();
        // The main view is over: its 3D text is done with.
        if (font != nullptr)
            font->endText3D(nullptr);
    }
    if (LuaScriptSystem* system = scripts())
        system->finishAsyncGarbageCollection();
    // The frame's 2D drawing goes into the overlay target, sized to the window at the UI scale.
    bool overlaysBound = false;
    if (renderer != nullptr && m_pRenderWindow) {
        const uint32_t width = OverlayRenderManager::getOverlaySide(m_pRenderWindow->getWidth(), getUiResolutionScaling());
        const uint32_t height =
            OverlayRenderManager::getOverlaySide(m_pRenderWindow->getHeight(), getUiResolutionScaling());
        // The result is remembered because endOverlays may only follow a begin that succeeded.
        overlaysBound = OverlayRenderManager::getInstance().beginOverlays(width, height, *m_pRenderDevice, display);
    }
    // Rotated overlays keep the proportions of the target they are drawn into.
    if (overlays != nullptr)
        overlays->setOverlayTargetSize(OverlayRenderManager::getInstance().getOverlayWidth(),
                                       OverlayRenderManager::getInstance().getOverlayHeight());
    MethodInvocation invocation;
    invocation.clearTypes();
    {
        ProfilerSection section(Profiler::ScriptingRender);
        GpuProfilerSectionScope gpuSection(GpuProfiler::ScriptingRender);
        callScript("draw", invocation, 0);
    }
    // Every frame's script text starts from the same settings.
    if (font != nullptr) {
        // Undoes whatever the script's draw left set. The wrap width goes back to 0, while the
        // break-anywhere flag is passed through unchanged.
        font->setTextAlignment(0);
        font->setTextWrapWidth(0.0f, font->getTextBreakAnywhere());
        font->setTextWidthScale(1.0f);
        font->setTextLineHeightScale(TextureFont::DefaultLineHeightScale);
        font->setTextBold(false);
    }
    if (renderer != nullptr)
        renderer->accumulateStats();
    // The console lies above everything the script drew; its text is flushed with the frame's.
    if (renderer != nullptr && (m_console.isOpen() || m_console.isFading())) {
        // Overlays and text queued so far are drawn now; left until the final flush, they would
        // land on top of the console.
        if (overlays != nullptr)
            overlays->renderLayer(renderer->getRenderContext());
        if (font != nullptr) {
            font->flushText(renderer->getRenderContext());
            m_consoleRenderer.render(m_console, *font, FrameTimer::getInstance().getFrameTime());
        }
    } else if (renderer != nullptr) {
        // Reached only when the console is neither open nor fading, so the statistics and the
        // console are not drawn in the same frame.
        StatsOverlayManager::getInstance().draw(renderer->getRenderContext());
    }
    // The engine font cannot draw yet: the FPS text is only formatted.
    if (m_showFps)
        formatFps(m_fps, m_fpsText, sizeof(m_fpsText), m_fpsLow);
    if (renderer != nullptr) {
        // Overlays go before text, so text lies on top of them. Both must be drawn before the
        // overlay target is ended and composited.
        if (overlays != nullptr)
            overlays->render(renderer->getRenderContext());
        if (font != nullptr)
            font->flushText(renderer->getRenderContext());
        if (overlaysBound)
            OverlayRenderManager::getInstance().endOverlays(*m_pRenderDevice);
        renderer->compositeDisplays(display);
    }
}

// Moves the audio listener with the camera. Position and orientation are sent on each call, the
// velocity only once enough time has gathered, as the distance moved divided by the real time
// gathered. With steps of 16, the first velocity after a camera change comes after two further
// calls (32 is above 30) and later ones every seven calls (112 is above 100).
void EngineApplication::updateAudioListener(Camera* camera, IAudioDevice* device, float dt)
{
    if (camera == nullptr) {
        // Forgetting the camera makes even the same one count as new when it returns, so the gap
        // is not measured as movement.
        m_pListenerCamera = nullptr;
        return;
    }
    camera->updateWorldTransformation();
    const Matrix44& world = camera->getWorldMatrix();
    const Vector3 position(world.m[12], world.m[13], world.m[14]);
    if (device != nullptr) {
        device->setListenerPosition(position.x, position.y, position.z);
        device->setListenerOrientation(-world.m[8], -world.m[9], -world.m[10], world.m[4], world.m[5], world.m[6]);
    }
    // Jumping to another camera is not motion. The measurement restarts from the new position, and
    // no velocity is sent for the jump.
    if (camera != m_pListenerCamera) {
        m_pListenerCamera = camera;
        m_listenerTimeAccum = 0.0f;
        m_listenerInterval = FirstListenerInterval;
        m_listenerLastPosition = position;
        return;
    }
    m_listenerTimeAccum += dt;
    if (m_listenerTimeAccum <= m_listenerInterval)
        return;
    // The true gathered time is the divisor, not the nominal interval, since the last step usually
    // overshoots it.
    const float time = m_listenerTimeAccum;
    if (device != nullptr)
        device->setListenerVelocity((position.x - m_listenerLastPosition.x) / time,
                                    (position.y - m_listenerLastPosition.y) / time,
                                    (position.z - m_listenerLastPosition.z) / time);
    m_listenerLastPosition = position;
    m_listenerTimeAccum = 0.0f;
    m_listenerInterval = ListenerInterval;
}

// Offers a key first to the development shortcuts, then to the console, and last to the script's
// keyEvent. Both of the first two act on presses only and need development controls. The return
// value is 0 on each path.
int32_t EngineApplication::keyEvent(uint16_t unicode, uint32_t key, uint32_t modifiers, bool isDown, bool suppress)
{
    if (!m_inputEventsEnabled)
        return 0;
    if (isDown && key == KeyH && (modifiers & ModifierDroppedH) != 0)
        return 0;
    // Read once, before the shortcut runs, so both tests below use the same setting.
    const bool developmentControls = EngineManager::getInstance().getDevelopmentControls();
    if (isDown && developmentControls && !suppress)
        handleDevelopmentKey(key, modifiers);
    // The key that toggles the console is held back from it, so it is not also handled as console
    // input.
    if (developmentControls && isDown && key != KeyConsole)
        m_console.onKeyEvent(unicode, key, modifiers, true, suppress ? 1u : 0u);
    // Checked after the shortcut: a press that has just opened the console for input no longer
    // reaches the script. While the console takes input, releases are withheld too.
    if ((m_console.isOpen() && m_console.isInputEnabled()) || suppress)
        return 0;
    MethodInvocation invocation;
    invocation.clearTypes();
    // The script receives the character, the key, the modifiers and the pressed state, in that
    // order.
    invocation.arg[0].m_type = Value::IntType;
    invocation.arg[0].i = unicode;
    invocation.arg[1].m_type = Value::IntType;
    invocation.arg[1].i = static_cast<int32_t>(key);
    invocation.arg[2].m_type = Value::IntType;
    invocation.arg[2].i = static_cast<int32_t>(modifiers);
    invocation.arg[3].m_type = Value::BoolType;
    invocation.arg[3].b = isDown ? 1 : 0;
    callScript("keyEvent", invocation, 4);
    return 0;
}

// Handles one press of a development key; keyEvent filters out releases and suppressed keys
// beforehand. Keys without a case are ignored here and may still go on to the console or the
// script.
void EngineApplication::handleDevelopmentKey(uint32_t key, uint32_t modifiers)
{
    EngineManager& engine = EngineManager::getInstance();
    SceneRenderer* renderer = engine.getSceneRenderer();
    const bool shift = (modifiers & ModifierShift) != 0;
    switch (key) {
    case KeyConsole:
        toggleConsole();
        break;
    case KeyF2:
        toggleShowFps();
        break;
    // Flips the limiter but passes the limit back unchanged, so the chosen rate survives being
    // switched off and on.
    case KeyF3: {
        float limit = 0.0f;
        const bool enabled = engine.getFramerateLimit(limit);
        engine.setFramerateLimit(!enabled, limit);
        break;
    }
    case KeyF4:
        if (renderer != nullptr)
            renderer->getRenderContext().debugSwitch = renderer->getRenderContext().debugSwitch != 0 ? 0 : 1;
        break;
    case KeyF5:
        cycleDebugDrawMode();
        break;
    case KeyF7:
        selectNextCamera();
        break;
    case KeyF8:
        if (shift)
            printStatsOverlay();
        else
            toggleStatsOverlay();
        break;
    // Needs shift; plain F9 does nothing here.
    case KeyF9:
        if (shift)
            PhysicsManager::getInstance().getContext()->toggleDebugRendering();
        break;
    case KeyF10:
        engine.connectDebugger(true);
        break;
    default:
        break;
    }
}

// Toggles first and then matches the on-screen keyboard to the new state. A console that is open
// but takes no input counts as closed for the keyboard.
void EngineApplication::toggleConsole()
{
    m_console.toggle();
    if (m_console.isOpen() && m_console.isInputEnabled()) {
        ImeUtil::open("", "", "", "", ImeUtilBase::KeyboardNormal, ConsoleMaxCharacters, nullptr);
        ImeUtil::setConsoleMode(true);
    } else {
        ImeUtil::close();
        ImeUtil::setConsoleMode(false);
    }
}

// Steps through modes 0, 1, 2, 3 and back to 0, where 0 turns debug drawing off. The mode is also
// the index into DebugDrawCategoryMasks, so a further mode needs a mask of its own. The mode
// advances even when there is no renderer to apply it to.
void EngineApplication::cycleDebugDrawMode()
{
    m_debugDrawMode = m_debugDrawMode >= 3 ? 0 : m_debugDrawMode + 1;
    SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer();
    if (renderer == nullptr)
        return;
    renderer->getRenderContext().debugDraw = m_debugDrawMode != 0 ? 1 : 0;
    renderer->getDebugRenderer().setCategoryMask(DebugDrawCategoryMasks[m_debugDrawMode]);
}

// Goes round the cameras below the renderer's root node in the order they are collected. With
// three cameras and the last one active, the next position is 3, and 3 % 3 selects the first
// again.
void EngineApplication::selectNextCamera()
{
    SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer();
    if (renderer == nullptr || renderer->getCamera() == nullptr || renderer->getRootNode() == nullptr)
        return;
    std::vector<RawTransformGroup*> cameras;
    renderer->getRootNode()->collectByClassMask(CameraClassMask, cameras);
    if (cameras.empty())
        return;
    const auto current = std::find(cameras.begin(), cameras.end(), renderer->getCamera());
    // The position after the current one, from 0; the first when it is not in the list.
    const size_t next = current == cameras.end() ? 0 : static_cast<size_t>(current - cameras.begin()) + 1;
    // The cast relies on the class mask having let only cameras into the list. The list is not
    // empty here, so the remainder is defined.
    renderer->setCamera(static_cast<Camera*>(cameras[next % cameras.size()]));
}

// Mouse and touch events differ only in the script function they call and in the meaning of the
// number: a button here, a touch id there.
int32_t EngineApplication::mouseEvent(bool isDown, bool isUp, int32_t button, float x, float y)
{
    callPointerScript("mouseEvent", isDown, isUp, button, x, y);
    return 0;
}

int32_t EngineApplication::touchEvent(bool isDown, bool isUp, int32_t id, float x, float y)
{
    callPointerScript("touchEvent", isDown, isUp, id, x, y);
    return 0;
}

// Passes the position first and the number last, although the C++ parameters come in another
// order; script handlers depend on this order. Events during the script's init are dropped.
void EngineApplication::callPointerScript(const char* name, bool isDown, bool isUp, int32_t number, float x, float y)
{
    if (!m_inputEventsEnabled)
        return;
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[0].m_type = Value::FloatType;
    invocation.arg[0].f = x;
    invocation.arg[1].m_type = Value::FloatType;
    invocation.arg[1].f = y;
    invocation.arg[2].m_type = Value::BoolType;
    invocation.arg[2].b = isDown ? 1 : 0;
    invocation.arg[3].m_type = Value::BoolType;
    invocation.arg[3].b = isUp ? 1 : 0;
    invocation.arg[4].m_type = Value::IntType;
    invocation.arg[4].i = number;
    callScript(name, invocation, 5);
}

// The frame time to aim for, in milliseconds. A limit of 10 gives 100, unless the default is
// longer; a high limit cannot push the target below DefaultFrameTimeMs. The negated test also
// sends zero, negative and NaN limits to the default and so guards the division.
double EngineApplication::getTargetFrameTime(bool limiterOn, float limit)
{
    if (!limiterOn || !(limit > 0.0f))
        return DefaultFrameTimeMs;
    return std::max(1000.0 / limit, DefaultFrameTimeMs);
}

// A target of 100 with 60 used leaves 40. A frame at or past its target would leave nothing or a
// negative time, so the minimum keeps queued jobs moving.
double EngineApplication::getStreamingBudget(double targetMs, double elapsedMs)
{
    return std::max(targetMs - elapsedMs, MinStreamingBudgetMs);
}

// Unlike getTargetFrameTime, this does not hold the step at the default: a limit of 200 gives 5
// ms.
float EngineApplication::getFrameTimerStep(float limit)
{
    return limit > 0.0f ? 1000.0f / limit : static_cast<float>(DefaultFrameTimeMs);
}

// A running average in which the new frame counts for a tenth: an average of 20 ms and a frame of
// 30 ms give 21. One slow frame therefore moves the FPS display only a little.
float EngineApplication::averageFrameTime(float average, double frameMs)
{
    return static_cast<float>(average * 0.9 + frameMs * 0.1);
}

// Rounds to the nearest whole number and pads it to four places: 59.6 is shown as 60 after two
// blanks. The low flag compares the unrounded value, and snprintf cuts a text that does not fit.
void EngineApplication::formatFps(float fps, char* text, size_t size, bool& low)
{
    low = fps < LowFps;
    snprintf(text, size, "%4d FPS", static_cast<int32_t>(fps + 0.5f));
}
