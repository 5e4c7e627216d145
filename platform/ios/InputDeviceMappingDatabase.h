#pragma once

#include <string>

// The game-controller mapping database. No controller is read on this platform, so it
// keeps only the profile directory it was started with.
class InputDeviceMappingDatabase
{
public:
    static InputDeviceMappingDatabase& getInstance();

    void init(const char* profileDirectory);
    void update() {}

    bool isInitialized() const { return m_initialized; }
    const std::string& getProfileDirectory() const { return m_profileDirectory; }

private:
    InputDeviceMappingDatabase() = default;

    bool m_initialized = false;
    std::string m_profileDirectory;
};
