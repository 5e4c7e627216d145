#pragma once

#include "base/scripting/lua/ScriptObjectReference.h"

#include <cstddef>
#include <cstdint>

class IRenderWindow;
class RawTransformGroup;
class SceneRenderer;
class TextureOverlayRenderer;

// What the world script bodies ask of the engine manager, which implements it.
class IWorldScriptEngine
{
public:
    // Particle systems skip their simulation while false.
    virtual void setSimulateParticleSystems(bool simulate) = 0;

    // The scripts' physics callbacks, one per node or joint. An add takes the target over and
    // releases it when refused (with the engine manager's warning).
    virtual bool addTriggerCallback(RawTransformGroup* node, const char* function, ScriptObjectReference* target) = 0;
    virtual bool removeTriggerCallback(RawTransformGroup* node) = 0;
    virtual size_t getNumTriggerCallbacks() const = 0;
    virtual bool addWakeUpCallback(RawTransformGroup* node, const char* function, ScriptObjectReference* target) = 0;
    virtual void removeWakeUpCallback(RawTransformGroup* node) = 0;
    virtual size_t getNumWakeUpCallbacks() const = 0;
    virtual bool addContactReportCallback(RawTransformGroup* node, const char* function,
                                          ScriptObjectReference* target, float forceThreshold) = 0;
    virtual void removeContactReportCallback(RawTransformGroup* node) = 0;
    virtual size_t getNumContactReportCallbacks() const = 0;
    virtual bool addJointBreakCallback(uint32_t jointId, const char* function, ScriptObjectReference* target) = 0;
    virtual void removeJointBreakCallback(uint32_t jointId) = 0;

protected:
    ~IWorldScriptEngine() = default;
};

// What the world script bodies reach beyond the scene graph: the scene renderer, set by the
// engine right after it makes the renderer and cleared before it deletes it. Bodies that
// need it do nothing while it is unset.
struct WorldScriptContext
{
    SceneRenderer* sceneRenderer = nullptr;
    // The engine's render window, set with the renderer; captures read it back.
    IRenderWindow* renderWindow = nullptr;
    // The engine manager's overlay renderer: render overlays queue themselves with it.
    TextureOverlayRenderer* overlayRenderer = nullptr;
    // The engine manager, set with the renderer.
    IWorldScriptEngine* engine = nullptr;

    static WorldScriptContext& get();
    static void set(SceneRenderer* renderer) { get().sceneRenderer = renderer; }
    static void clear() { get() = WorldScriptContext(); }
};
