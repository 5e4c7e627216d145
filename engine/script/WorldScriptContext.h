#pragma once

class IRenderWindow;
class SceneRenderer;
class TextureOverlayRenderer;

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

    static WorldScriptContext& get();
    static void set(SceneRenderer* renderer) { get().sceneRenderer = renderer; }
    static void clear() { get() = WorldScriptContext(); }
};
