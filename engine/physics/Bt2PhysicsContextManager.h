#pragma once

// Sets up and ends the physics library for the whole process. The context steps nothing
// yet, so there is nothing to set up beyond the state that init ran.
class Bt2PhysicsContextManager
{
public:
    static bool init();
    static void shutdown();
    static bool isInitialized();
};
