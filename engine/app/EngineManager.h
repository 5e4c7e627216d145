#pragma once

#include "base/render/IRenderWindowEventListener.h"
#include "base/scripting/debugger/DebuggerManager.h"
#include "base/scripting/lua/ScriptObjectReference.h"
#include "base/thread/Mutex.h"
#include "engine/physics/IContactReport.h"
#include "engine/physics/IJointBreakReport.h"
#include "engine/physics/ITriggerReport.h"
#include "engine/physics/IWakeUpReport.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/MaterialTextureSource.h"
#include "engine/scene/TriggerCallbackListener.h"
#include "engine/script/WorldScriptContext.h"
#include "platform/ios/ImeUtil.h"
#include "platform/ios/SysUtil.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class DataIntegrityCheck;
class DomXMLFile;
class HeadTrackingDevice;
class IFileLoader;
class IOSAchievements;
class IOSInAppPurchase;
class IAudioDevice;
class IosInputDevice;
class LuaScriptSystem;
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
// the quit request. It keeps the scripts' physics callbacks per node and per joint and
// passes the physics reports, window focus and the application's suspension on to the
// scripts; it hears from the scene graph when a trigger node goes, and from the render
// window when it closes. Main thread only, but for the trigger callbacks.
class EngineManager : public ITriggerReport,
                      public IWakeUpReport,
                      public IContactReport,
                      public IJointBreakReport,
                      public IRenderWindowEventListener,
                      public TriggerCallbackListener,
                      public DebuggerManager::StopDebuggingListener,
                      public SysUtilBase::IAppRunStateListener,
                      public IWorldScriptEngine
{
public:
    // A script function, called as target[function](target, ...) with a target, else as a
    // global. The entry owns the target reference.
    struct CallbackEntry
    {
        std::string function;
        ScriptObjectReference* target = nullptr;
    };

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
    // The remote debugger, where the build has one: connect to the configured host (with
    // waitForServer, one round of discovery after a failure), and take it down.
    bool connectDebugger(bool waitForServer);
    void disconnectDebugger();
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
    // The light grid is held as a bitmask grid; programs are built for it.
    bool getLightListBitmaskGrid() const { return m_lightListBitmaskGrid != 0; }
    void setLightListBitmaskGrid(bool on) { m_lightListBitmaskGrid = on ? 1 : 0; }

    void setInputDevice(IosInputDevice* device) { m_inputDevice = device; }
    void setHeadTrackingDevice(HeadTrackingDevice* device) { m_headTrackingDevice = device; }
    void setAudioDevice(IAudioDevice* device) { m_audioDevice = device; }
    void setNetworkAvailability(NetworkReachability* availability) { m_networkAvailability = availability; }
    void setDataIntegrityCheck(std::unique_ptr<DataIntegrityCheck> check);
    void setSimulateParticleSystems(bool simulate) override { m_simulateParticleSystems = simulate; }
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
    // The reports, each to the entry of its node or joint; nothing without one. onTrigger is
    // true once it called a script; onJointBreak is the script's verdict (true breaks).
    bool onTrigger(IPhysicsNode* trigger, IPhysicsNode* other, IPhysicsNode* otherShape,
                   uint32_t flags, int32_t value) override;
    void onWakeUp(IPhysicsNode* node) override;
    void onContact(IPhysicsNode* node, IPhysicsNode* other, uint32_t flags, const Vector3& point,
                   const Vector3& normalForce, const Vector3& tangentialForce) override;
    bool onJointBreak(uint32_t jointId, float breakingForce) override;
    // Tells the input device, mutes the audio without focus, then "notifyWindowGainedFocus"
    // for state 2 and "notifyWindowLostFocus" for any other.
    void onFocusChanged(int32_t state) override;
    void onRenderWindowChanged() override {}
    // "notifyAppSuspended" and "notifyAppResumed".
    void onAppSuspended() override;
    void onAppResumed() override;
    void onStopDebugging() override;
    // The user identifier is computed again on next use.
    void onUserChanged() { m_userIdentifier.clear(); }

    // 44 characters of Base64: PBKDF2-HMAC-SHA256 over "bx" and the data check's digest.
    const std::string& getUserIdentifier();
    static std::string computeUserIdentifier(uint64_t digest);
    static const char* getUserIdentifierSalt();

    // The callback registries. An add takes the target reference over: it is released at
    // once when the add is refused (the node is no physics trigger, or no rigid body) or
    // the id has an entry already, which stays; each refusal is a warning.
    bool addTriggerCallback(RawTransformGroup* node, const char* function, ScriptObjectReference* target) override;
    // Drops the node's callback and its script reference; true when there was one.
    bool removeTriggerCallback(RawTransformGroup* node) override;
    bool hasTriggerCallback(uint32_t nodeId) const;
    size_t getNumTriggerCallbacks() const override;
    // With the node's wake-up reports switched on first, and off on removal.
    bool addWakeUpCallback(RawTransformGroup* node, const char* function, ScriptObjectReference* target) override;
    void removeWakeUpCallback(RawTransformGroup* node) override;
    size_t getNumWakeUpCallbacks() const override { return m_wakeUpCallbacks.size(); }
    // With the node's contact reports switched on with the force threshold first, and off on
    // removal.
    bool addContactReportCallback(RawTransformGroup* node, const char* function, ScriptObjectReference* target,
                                  float forceThreshold) override;
    void removeContactReportCallback(RawTransformGroup* node) override;
    size_t getNumContactReportCallbacks() const override { return m_contactReportCallbacks.size(); }
    // No checks and no warnings.
    bool addJointBreakCallback(uint32_t jointId, const char* function, ScriptObjectReference* target) override;
    void removeJointBreakCallback(uint32_t jointId) override;
    size_t getNumJointBreakCallbacks() const { return m_jointBreakCallbacks.size(); }

private:
    void printBanner(const char* revision) const;
    void configureDebugger(const EngineInitParams& params, LuaScriptSystem* scriptSystem);
    void registerResourceLoaders();
    void createEngineFont();
    using CallbackMap = std::map<uint32_t, CallbackEntry>;
    // Inserts unless the id has an entry; a refused target is released.
    bool insertCallback(CallbackMap& map, uint32_t id, const char* function, ScriptObjectReference* target);
    bool eraseCallback(CallbackMap& map, uint32_t id);
    // The entry's function by value: the script may remove the entry while it runs.
    static bool findCallback(const CallbackMap& map, uint32_t id, CallbackEntry& entry);
    void releaseAllCallbacks();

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
    // The renderer's stats page is registered with the first renderer; the registry owns it.
    bool m_renderStatsRegistered = false;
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
    uint8_t m_lightListBitmaskGrid = 0;
    // Keyed by node id (joint id for joint breaks).
    CallbackMap m_triggerCallbacks;
    CallbackMap m_wakeUpCallbacks;
    CallbackMap m_contactReportCallbacks;
    CallbackMap m_jointBreakCallbacks;
    // Trigger nodes of an abandoned streamed load die on the streaming thread.
    mutable Mutex m_triggerMutex;
    bool m_isTriggerCallbackListener = false;
};
