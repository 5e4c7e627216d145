#pragma once

#include "engine/app/EngineApplicationDesc.h"

#include "base/console/Console.h"
#include "engine/render/ConsoleRenderer.h"
#include "platform/ios/IInputEventListener.h"

#include <cstdint>
#include <memory>
#include <string>

class HeadTrackingDevice;
class IRenderDevice;
class IRenderWindow;
class IosInputDevice;
class NetworkReachability;
class Properties;
struct RenderWindowDesc;

// The devices and the generic start-up steps of the application: the console, the engine
// manager's two stages, the settings and languages, input, audio, the cloud device, the
// render device and window, resolution scaling, head tracking and notifications. A step
// that fails shows its message and ends the process with exit code 1.
class Application : public IInputEventListener
{
public:
    static constexpr int32_t NumLanguages = 19;
    static constexpr int32_t NoLanguage = 19;
    static constexpr float StartFps = 60.0f;
    static constexpr float StartAverageFrameTime = 16.0f;

    // Takes the data check over from the desc; the settings document stays the desc's.
    explicit Application(EngineApplicationDesc& desc);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual void preUpdate(float dt) = 0;
    virtual void update(float dt) = 0;
    virtual void draw() = 0;

    // The built-in console commands in their order, then the console joins the log.
    void registerConsoleCommands();
    // False for a language that is not available; else sets it and saves "game.language".
    bool setLanguage(int32_t index);
    // The two factors as at start-up, but allowed up to 10.
    void applyResolutionScaling();
    Console& getConsole() { return m_console; }
    ConsoleRenderer& getConsoleRenderer() { return m_consoleRenderer; }
    // No file log exists on this platform.
    void setFileLogPrefixTimestamp(bool) {}
    // No loading bar exists on this platform.
    void updateLoadingBar(bool /*complete*/) {}
    void toggleShowFps() { m_showFps = !m_showFps; }
    // The next stats page; the script profile starts afresh with it.
    void toggleStatsOverlay();
    void printStatsOverlay();
    // The profile "game.xml".
    Properties& getConfig() const { return *m_pConfig; }

    bool isInitialized() const { return m_isInitialized; }
    bool isLanguageAvailable(int32_t index) const;
    const std::string& getName() const { return m_name; }
    bool showsLegalNotice() const { return m_showLegalNotice; }
    float getUiResolutionScaling() const { return m_uiResolutionScaling; }
    float get3dResolutionScaling() const { return m_3dResolutionScaling; }
    float getFps() const { return m_fps; }
    float getAverageFrameTime() const { return m_averageFrameTime; }
    bool isFpsShown() const { return m_showFps; }
    void requestQuit(bool quit) { m_quitRequested = quit; }
    bool isQuitRequested() const { return m_quitRequested; }
    IRenderWindow* getRenderWindow() const { return m_pRenderWindow.get(); }

    // The language choice from a start value: the start itself when available, else the
    // system language, else language 0, else the default (the first listed).
    static int32_t chooseLanguage(int32_t start, const bool* available, int32_t systemLanguage,
                                  int32_t defaultLanguage);
    // Fills the window description from the settings; without a width or height the
    // device's display mode closest to the recommended size.
    static void chooseScreenMode(const Properties& config, const IRenderDevice& device, uint32_t recommendedWidth,
                                 uint32_t recommendedHeight, RenderWindowDesc& desc);
    // The mode closest to (width, height) by size and aspect ratio; false without modes.
    static bool findClosestDisplayMode(const IRenderDevice& device, uint32_t width, uint32_t height,
                                       uint32_t& modeWidth, uint32_t& modeHeight);
    // The display scaling product for the UI and for 3D, each clamped to 0.1 .. maximum.
    static void computeResolutionScaling(const Properties& config, float profileUi, float profile3d, float maximum,
                                         float& ui, float& scaling3d);
    // The notification server's light scrambling of the device text.
    static std::string rotateDeviceText(const char* text);

protected:
    Console m_console;
    ConsoleRenderer m_consoleRenderer;
    std::string m_name;
    IRenderDevice* m_pRenderDevice = nullptr;
    std::unique_ptr<IRenderWindow> m_pRenderWindow;
    std::unique_ptr<IosInputDevice> m_pInputDevice;
    Properties* m_pConfig;
    std::unique_ptr<NetworkReachability> m_pNetworkReachability;
    float m_uiResolutionScaling = 1.0f;
    float m_3dResolutionScaling = 1.0f;
    std::unique_ptr<HeadTrackingDevice> m_pHeadTrackingDevice;
    bool m_isServer;
    bool m_showLegalNotice = true;
    float m_fps = StartFps;
    float m_averageFrameTime = StartAverageFrameTime;
    bool m_showFps = false;
    bool m_isInitialized = false;
    bool m_quitRequested = false;
    bool m_availableLanguages[NumLanguages] = {};

private:
    void initEngine(const EngineApplicationDesc& desc);
    int32_t loadLanguages();
    void applyDataCheck(uint32_t languageMask, int32_t language, int32_t defaultLanguage);
    void initInput(bool enable);
    void initAudio(bool enable);
    void initRenderDevice(int32_t type);
    void initRenderWindow();
    void initResolutionScaling();
    void initHeadTracking();
    void startNotifications(bool enabled);
    std::string buildNotificationsUrl() const;
    [[noreturn]] void failRenderDevice() const;
};
