#pragma once

#include <cstdint>
#include <vector>

class IInputEventListener;

// The input device. This platform has no touch screen, keyboard or controller to read, so
// no event ever arrives on its own; sendKeyPressed delivers one to the listeners.
class IosInputDevice
{
public:
    static constexpr uint32_t Keyboard = 1;
    static constexpr uint32_t Mouse = 2;
    static constexpr uint32_t Gamepad = 4;
    static constexpr uint32_t ForceFeedback = 8;

    IosInputDevice(uint32_t flags, float deadZone);
    ~IosInputDevice();
    IosInputDevice(const IosInputDevice&) = delete;
    IosInputDevice& operator=(const IosInputDevice&) = delete;

    // The one input device, null before the application made it.
    static IosInputDevice* getInstance();

    void addListener(IInputEventListener* listener) { m_listeners.push_back(listener); }
    void update(float dtMs);
    // A key-down (character 0, modifiers 0) to every listener in order; no key-up follows.
    void sendKeyPressed(uint32_t key);

    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    float getDefaultDeadzone() const { return m_deadZone; }
    void setDefaultDeadzone(float deadZone) { m_deadZone = deadZone; }
    int32_t getNumOfGamepads() const { return 0; }

private:
    uint32_t m_flags;
    float m_deadZone;
    std::vector<IInputEventListener*> m_listeners;
};
