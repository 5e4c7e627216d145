#pragma once

#include "platform/ios/InputDeviceBase.h"

#include <cstdint>
#include <vector>

class IInputEventListener;

// The input device. This platform has no touch screen, keyboard or controller of its own:
// the platform view hands touches, key commands and motion over, and the device passes
// them to its listeners in list order.
class IosInputDevice : public InputDeviceBase
{
public:
    static constexpr uint32_t Keyboard = 1;
    static constexpr uint32_t Mouse = 2;
    static constexpr uint32_t Gamepad = 4;
    static constexpr uint32_t ForceFeedback = 8;

    IosInputDevice(uint32_t flags, float deadZone);
    ~IosInputDevice() override;
    IosInputDevice(const IosInputDevice&) = delete;
    IosInputDevice& operator=(const IosInputDevice&) = delete;

    // The one input device, null before the application made it.
    static IosInputDevice* getInstance();

    void addListener(IInputEventListener* listener) { m_listeners.push_back(listener); }
    void update(float dtMs);
    // A key-down (character 0, modifiers 0) to every listener in order; no key-up follows.
    void sendKeyPressed(uint32_t key);
    // A key-down with a character (modifiers 0), as typed on the on-screen keyboard.
    void sendKeyEvent(uint16_t character, uint32_t key);

    // Touch-down (true, false), move (false, false), up (false, true) to every listener.
    void touchBegan(int32_t id, float x, float y, double timestamp) override;
    void touchMoved(int32_t id, float x, float y, double timestamp) override;
    void touchEnded(int32_t id, bool doubleTap, float x, float y, double timestamp) override;
    void touchCancelled(int32_t id) override;

    // The window system reads no input of its own here; only the state is kept.
    void setWindowFocus(bool focus) { m_windowFocus = focus; }
    bool hasWindowFocus() const { return m_windowFocus; }
    // Written by the view's device-motion handler; 0, 0, 0 without motion sensors.
    void setGravity(float x, float y, float z);
    void getGravity(float& x, float& y, float& z) const;

    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    float getDefaultDeadzone() const { return m_deadZone; }
    void setDefaultDeadzone(float deadZone) { m_deadZone = deadZone; }
    int32_t getNumOfGamepads() const { return 0; }

private:
    uint32_t m_flags;
    float m_deadZone;
    std::vector<IInputEventListener*> m_listeners;
    bool m_windowFocus = true;
    float m_gravity[3] = {0.0f, 0.0f, 0.0f};
};
