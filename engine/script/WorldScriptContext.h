#pragma once

class IRenderWindow;
class SceneRenderer;
class TextureOverlayRenderer;

// What the world script bodies ask of the engine manager, which implements it.
class IWorldScriptEngine
{
public:
    // Particle systems skip their simulation while false.
    virtual void setSimulateParticleSystems(bool simulate) = 0;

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
