#pragma once

#include "base/render/IRenderWindowEventListener.h"
#include "base/thread/Mutex.h"
#include "engine/app/HardwareScalability.h"
#include "engine/physics/IContactReport.h"
#include "engine/physics/IJointBreakReport.h"
#include "engine/physics/ITriggerReport.h"
#include "engine/physics/IWakeUpReport.h"
#include "engine/render/MaterialTextureSource.h"
#include "engine/scene/TriggerCallbackListener.h"
#include "platform/ios/ImeUtil.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class DataIntegrityCheck;
class DomXMLFile;
class HeadTrackingDevice;
class IFileLoader;
class IOSAchievements;
class IOSInAppPurchase;
class IAudioDevice;
class IosInputDevice;
class IRenderDevice;
class IRenderWindow;
class NetworkReachability;
class RawTransformGroup;
class SceneRenderer;
class TextureFont;
class TextureOverlayRenderer;
struct EngineInitParams;

// The engine-wide object the application creates first. It brings the engine up in two
// stages, before and after the render device exists, owns the engine font, the scalability
// profile and the data check, keeps the devices and paths the application hands it, and
// answers the display aspect ratio, the terrain load directory, the frame-rate limit and
// the quit request. It keeps the script trigger callbacks per node and hears from the scene
// graph when a trigger node goes, and from the render window when it closes. Main thread
// only, but for the trigger callbacks.
class EngineManager : public ITriggerReport,
                      public IWakeUpReport,
                      public IContactReport,
                      public IJointBreakReport,
                      public IRenderWindowEventListener,
                      public TriggerCallbackListener
{
public:
    // The script system's reference to the callback target; opaque here.
    using ScriptReference = uint64_t;

    // Accepts a character for the on-screen keyboard when the engine font can draw it.
    class FontImeCharacterFiler : public ImeUtilBase::ICharacterFilter
    {
    public:
        bool accept(uint32_t codePoint) const override;
        void setFont(const TextureFont* font) { m_font = font; }

    private:
        const TextureFont* m_font = nullptr;
    };

    // TerrainLoadFlags GAME_DEFAULT.
    static constexpr uint32_t DefaultTerrainLoadFlags = 511;

    // The one the engine uses; it alone is the scene graph's trigger callback listener.
    static EngineManager& getInstance();

    // Tests make their own.
    EngineManager();
    ~EngineManager() override;
    EngineManager(const EngineManager&) = delete;
    EngineManager& operator=(const EngineManager&) = delete;

    // First stage: file loaders, the banner, the script system, the resource loaders, the
    // physics library. False when the script system or the physics library fails.
    bool init(const EngineInitParams& params);
    // Stores the device and loads the scalability profile with its device name.
    bool loadHardwareScalability(DomXMLFile* settingsFile, const char* settingsPrefix, IRenderDevice* renderDevice);
    // Second stage, once the render window exists: the engine font (a font without glyphs
    // ends the process with exit code 1), listening to the window, the profile's print.
    bool initRenderDependent(IRenderWindow* renderWindow, float uiResolutionFactor, float resolutionFactor3d);
    // Ends physics and the script system, deletes the engine font, the data check and the
    // rest it owns, in order.
    void shutdown();
    // Each called once by the application: over the profile path, and over the application
    // name and the network availability object.
    void createAchievements();
    void createInAppPurchase();

    // The archive loader over the program directory, owned by the file manager; or null.
    IFileLoader* getArchiveLoader() const { return m_archiveLoader; }
    TextureFont* getTextureFont() const { return m_textureFont.get(); }
    // Made by the second stage; null before it and after shutdown.
    SceneRenderer* getSceneRenderer() const { return m_sceneRenderer.get(); }
    TextureOverlayRenderer* getOverlayRenderer() const { return m_overlayRenderer.get(); }
    IRenderWindow* getRenderWindow() const { return m_renderWindow; }
    IRenderDevice* getRenderDevice() const { return m_renderDevice; }
    const std::string& getProfilePath() const { return m_profilePath; }
    const std::string& getAppName() const { return m_appName; }
    const std::string& getFontBasePath() const { return m_fontBasePath; }
    IosInputDevice* getInputDevice() const { return m_inputDevice; }
    HeadTrackingDevice* getHeadTrackingDevice() const { return m_headTrackingDevice; }
    IAudioDevice* getAudioDevice() const { return m_audioDevice; }
    NetworkReachability* getNetworkAvailability() const { return m_networkAvailability; }
    IOSAchievements* getAchievements() const { return m_achievements.get(); }
    IOSInAppPurchase* getInAppPurchase() const { return m_inAppPurchase.get(); }
    DataIntegrityCheck* getDataIntegrityCheck() const { return m_dataIntegrityCheck.get(); }
    HardwareScalability& getHardwareScalability() { return m_scalability; }
    const FontImeCharacterFiler& getFontImeCharacterFilter() const { return m_imeFilter; }
    uint32_t getPerformanceClassRequest() const { return m_performanceClassRequest; }
    int32_t getThreadAffinityMask() const { return m_threadAffinityMask; }
    bool getSimulateParticleSystems() const { return m_simulateParticleSystems; }
    bool getCreateInfoLayerTextures() const { return m_createInfoLayerTextures; }
    bool isQuitRequested() const { return m_quitRequested; }
    bool isRestartRequested() const { return m_restartRequested; }
    const std::string& getRestartArguments() const { return m_restartArguments; }
    uint32_t getTerrainLoadFlags() const { return m_terrainLoadFlags; }
    // The directory, or null when it is empty.
    const char* getTerrainLoadDirectory() const;
    // The enabled flag; the limit in frames per second goes to the argument.
    bool getFramerateLimit(float& limit) const;
    bool getDevelopmentControls() const { return m_developmentControls; }

    void setInputDevice(IosInputDevice* device) { m_inputDevice = device; }
    void setHeadTrackingDevice(HeadTrackingDevice* device) { m_headTrackingDevice = device; }
    void setAudioDevice(IAudioDevice* device) { m_audioDevice = device; }
    void setNetworkAvailability(NetworkReachability* availability) { m_networkAvailability = availability; }
    void setDataIntegrityCheck(std::unique_ptr<DataIntegrityCheck> check);
    void setSimulateParticleSystems(bool simulate) { m_simulateParticleSystems = simulate; }
    // A limit that is not above 0 (NaN included) is stored as 0, no limit.
    void setFramerateLimit(bool enabled, float limit);
    void setDevelopmentControls(bool enabled) { m_developmentControls = enabled; }
    // Null empties it; otherwise stored with forward slashes and one final '/'.
    void setTerrainLoadDirectory(const char* directory, uint32_t flags);

    // The window's width over height; the desktop mode's for a full-screen window; 1 without
    // a window or with a side of 0.
    float getDisplayAspectRatio() const;

    // A quit request is never withdrawn.
    void requestQuit(bool restart, const char* arguments);
    void onRenderWindowClose() override;
    // The scripts do not hear of physics reports and focus changes yet.
    bool onTrigger(RawTransformGroup*, RawTransformGroup*, RawTransformGroup*, uint32_t, int32_t) override
    {
        return false;
    }
    void onWakeUp(RawTransformGroup*) override {}
    void onContact(RawTransformGroup*, RawTransformGroup*, uint32_t, const Vector3&, const Vector3&,
                   const Vector3&) override
    {
    }
    bool onJointBreak(uint32_t, float) override { return false; }
    void onFocusChanged(int32_t) override {}
    void onRenderWindowChanged() override {}
    void onStopDebugging();
    // The user identifier is computed again on next use.
    void onUserChanged() { m_userIdentifier.clear(); }

    // 44 characters of Base64: PBKDF2-HMAC-SHA256 over "bx" and the data check's digest.
    const std::string& getUserIdentifier();
    static std::string computeUserIdentifier(uint64_t digest);
    static const char* getUserIdentifierSalt();

    // Replaces a callback the node had.
    void addTriggerCallback(RawTransformGroup* node, ScriptReference reference);
    // Drops the node's callback and its script reference; true when there was one.
    bool removeTriggerCallback(RawTransformGroup* node) override;
    bool hasTriggerCallback(const RawTransformGroup* node) const;

private:
    void printBanner(const char* revision) const;
    void registerResourceLoaders();
    void createEngineFont();

    IFileLoader* m_archiveLoader = nullptr;
    IRenderDevice* m_renderDevice = nullptr;
    IRenderWindow* m_renderWindow = nullptr;
    IosInputDevice* m_inputDevice = nullptr;
    HeadTrackingDevice* m_headTrackingDevice = nullptr;
    IAudioDevice* m_audioDevice = nullptr;
    FontImeCharacterFiler m_imeFilter;
    MaterialTextureSource m_materialTextureSource;
    std::unique_ptr<TextureFont> m_textureFont;
    std::unique_ptr<SceneRenderer> m_sceneRenderer;
    std::unique_ptr<TextureOverlayRenderer> m_overlayRenderer;
    // The "RootNode" made at start-up, by id: a script may have deleted it since.
    uint32_t m_rootNodeId = 0;
    std::string m_fontBasePath;
    std::string m_appName;
    std::string m_profilePath;
    HardwareScalability m_scalability;
    uint32_t m_performanceClassRequest = 4;
    bool m_quitRequested = false;
    bool m_restartRequested = false;
    std::string m_restartArguments;
    std::unique_ptr<IOSAchievements> m_achievements;
    std::unique_ptr<IOSInAppPurchase> m_inAppPurchase;
    NetworkReachability* m_networkAvailability = nullptr;
    std::unique_ptr<DataIntegrityCheck> m_dataIntegrityCheck;
    bool m_simulateParticleSystems = true;
    bool m_createInfoLayerTextures = false;
    std::string m_terrainLoadDirectory;
    uint32_t m_terrainLoadFlags = DefaultTerrainLoadFlags;
    int32_t m_threadAffinityMask = -1;
    bool m_framerateLimiterEnabled = false;
    float m_framerateLimit = 0.0f;
    std::string m_userIdentifier;
    bool m_developmentControls = false;
    std::unordered_map<const RawTransformGroup*, ScriptReference> m_triggerCallbacks;
    // Trigger nodes of an abandoned streamed load die on the streaming thread.
    mutable Mutex m_triggerMutex;
    bool m_isTriggerCallbackListener = false;
};
