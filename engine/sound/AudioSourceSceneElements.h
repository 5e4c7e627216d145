#pragma once

#include <cstdint>

class U3MLoad;

// The scene file's AudioSource element. The loader sits below this folder, so the element's
// handlers are installed into it once at start-up, before any load.
struct AudioSourceSceneElements
{
    static constexpr uint32_t ElementId = 47;

    static void install();
    // Builds the node from its files and settings; without a name it builds nothing and the
    // element's children go to the enclosing node.
    static void startAudioSource(U3MLoad& loader, const char* name, const char** attributes);
};
