#pragma once

#include "engine/app/Application.h"

#include "base/math/Vector3.h"
#include "base/os/Stopwatch.h"

#include <cstdint>
#include <memory>

class Camera;
class DisplayMonitor;
class IDisplay;
class IAudioDevice;
struct MethodInvocation;

// The game application: after the generic start-up it makes the default camera, registers
// the script functions, runs "dataS/scripts/main.lua" and its "init", then drives one frame
// per tick: update, the script's "update" and "draw", pacing and the frame-rate average.
class EngineApplication : public Application
{
public:
    static constexpr double DefaultFrameTimeMs = 16.666666666666668;
    static constexpr double MinStreamingBudgetMs = 10.0;
    static constexpr float FrameTimerPrimeMs = 16.666666f;
    static constexpr float LowFps = 15.0f;
    static constexpr uint64_t LoadingScreenIntervalMs = 400;

    explicit EngineApplication(EngineApplicationDesc& desc);
    ~EngineApplication() override;

    // Once after creation: the frame stopwatch starts and the frame timer is primed.
    void startFrameTimer();
    // One frame; false when none ran (not running, or quitting).
    bool doFrame(float dt);
    void onTerminate() {}

    void preUpdate(float dt) override;
    void update(float dt) override;
    void draw() override;

    // With the development controls on, key-downs first switch diagnostics and reach the
    // console; the script's "keyEvent" hears nothing while the console takes typed lines.
    int32_t keyEvent(uint16_t unicode, uint32_t key, uint32_t modifiers, bool isDown, bool suppress) override;
    // Engine key numbers of the development keys.
    static constexpr uint32_t KeyConsole = 96;
    static constexpr uint32_t KeyH = 104;
    static constexpr uint32_t KeyF2 = 283;
    static constexpr uint32_t KeyF3 = 284;
    static constexpr uint32_t KeyF4 = 285;
    static constexpr uint32_t KeyF5 = 286;
    static constexpr uint32_t KeyF7 = 288;
    static constexpr uint32_t KeyF8 = 289;
    static constexpr uint32_t KeyF9 = 290;
    static constexpr uint32_t KeyF10 = 291;
    // Modifier bits: either shift key (bits 0 and 1), and the two bits (10, 11) under which
    // a key-down of "h" is dropped.
    static constexpr uint32_t ModifierShift = 0x3;
    static constexpr uint32_t ModifierDroppedH = 0xc00;
    // The console's text entry: at most 255 characters.
    static constexpr uint32_t ConsoleMaxCharacters = 255;
    // Debug drawing modes 1 to 3 and the categories each shows.
    static constexpr uint32_t DebugDrawCategoryMasks[4] = {0, 64, 2, 4};
    int32_t mouseEvent(bool isDown, bool isUp, int32_t button, float x, float y) override;
    int32_t touchEvent(bool isDown, bool isUp, int32_t id, float x, float y) override;
    int32_t inputHook() override { return 0; }
    // The camera after the current one among the cameras below the scene root, in
    // depth-first child order, wrapping to the first; the first when the current one is not
    // below the root.
    void selectNextCamera();
    uint32_t getDebugDrawMode() const { return m_debugDrawMode; }
    bool areInputEventsEnabled() const { return m_inputEventsEnabled; }

    // The audio listener follows the camera; its velocity is measured over at least 30 ms
    // after a camera switch and 100 ms afterwards.
    void updateAudioListener(Camera* camera, IAudioDevice* device, float dt);

    bool isRunning() const { return m_isRunning; }
    Camera* getDefaultCamera() const { return m_defaultCamera; }
    double getLastStreamingBudget() const { return m_lastStreamingBudget; }
    uint32_t getNumFrames() const { return m_numFrames; }
    // The FPS text of the last frame that showed it, and whether it was the low colour.
    const char* getFpsText() const { return m_fpsText; }
    bool isFpsTextLow() const { return m_fpsLow; }

    // The frame time pacing aims at: 16.67 ms, or 1000 / limit when the limiter is on and
    // that is longer. A limit of 0 or below is no limit.
    static double getTargetFrameTime(bool limiterOn, float limit);
    // The time left for finishing streamed loads: at least 10 ms, also for a late frame.
    static double getStreamingBudget(double targetMs, double elapsedMs);
    // The frame timer's largest step: 1000 / limit, or 16.67 ms without a positive limit.
    static float getFrameTimerStep(float limit);
    static float averageFrameTime(float average, double frameMs);
    // "%4d FPS" of the rounded value; low below 15 (drawn red, else green).
    static void formatFps(float fps, char* text, size_t size, bool& low);

    // The engine and system script functions; their bodies reach the application through
    // getScriptApplication from then on.
    static void registerScriptFunctions(EngineApplication& application);
    static EngineApplication* getScriptApplication();

private:
    bool runFrame(float dt);
    bool isStopped() const;
    void drawLoadingScreen(bool forced);
    void pace();
    void createDefaultCamera();
    // The five pages of the application; the registry owns them from then on.
    void registerStatsPages();
    void callInit(const char* app, const char* args);
    static bool callScript(const char* name, MethodInvocation& invocation, int32_t numArgs);
    void callPointerScript(const char* name, bool isDown, bool isUp, int32_t number, float x, float y);
    // Development keys (key down, development controls on).
    void handleDevelopmentKey(uint32_t key, uint32_t modifiers);
    void toggleConsole();
    void cycleDebugDrawMode();
    // The frame's display: the head-mounted one when there is one, else the window's, made
    // again when the window changes size.
    IDisplay* getFrameDisplay();

    uint32_t m_debugDrawMode = 0;
    bool m_isRunning = false;
    float m_listenerTimeAccum = 0.0f;
    float m_listenerInterval = 100.0f;
    Vector3 m_listenerLastPosition;
    Camera* m_pListenerCamera = nullptr;
    Stopwatch m_frameStopwatch;
    uint64_t m_lastLoadingScreenTime = 0;
    bool m_inputEventsEnabled = true;
    // Below the scene root when there is one, else the application's own.
    Camera* m_defaultCamera = nullptr;
    bool m_ownsDefaultCamera = false;
    double m_lastStreamingBudget = 0.0;
    uint32_t m_numFrames = 0;
    char m_fpsText[16] = {};
    bool m_fpsLow = false;
    std::unique_ptr<DisplayMonitor> m_displayMonitor;
    const void* m_displayWindow = nullptr;
};
