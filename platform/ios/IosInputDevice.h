#pragma once

#include "platform/ios/InputDeviceBase.h"

#include <cstdint>
#include <memory>
#include <vector>

class GCController;
class IInputEventListener;

// The input device: twelve logical axes and thirty-two logical buttons of the game
// controller, its label tables, the gravity vector of the device motion and the listeners
// that receive key and touch events. This platform has no touch screen, keyboard or
// controller of its own: the platform view hands touches, key commands and motion over,
// and the device passes them to its listeners in list order. The first connected
// controller of the game-controller framework feeds the axes and buttons at each update.
class IosInputDevice : public InputDeviceBase
{
public:
    static constexpr uint32_t Keyboard = 1;
    static constexpr uint32_t Mouse = 2;
    static constexpr uint32_t Gamepad = 4;
    static constexpr uint32_t ForceFeedback = 8;
    static constexpr uint32_t NumAxes = 12;
    static constexpr uint32_t NumButtons = 32;

    IosInputDevice(uint32_t flags, float deadZone);
    ~IosInputDevice() override;
    IosInputDevice(const IosInputDevice&) = delete;
    IosInputDevice& operator=(const IosInputDevice&) = delete;

    // The one input device, null before the application made it.
    static IosInputDevice* getInstance();

    void addListener(IInputEventListener* listener) { m_listeners.push_back(listener); }
    // Reads the current controller: sticks through the dead-zone curve, triggers 1 at rest
    // to -1 fully pressed, the pause press as button 9 for this update only.
    void update(float dtMs);
    // The controller's pause handler: the next update reports button 9.
    static void onControllerPaused();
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
    void getGravityDirection(float& x, float& y, float& z) const;
    void setGravityDirection(float x, float y, float z);

    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    float getDefaultDeadzone() const { return m_deadZone; }
    void setDefaultDeadzone(float deadZone) { m_deadZone = deadZone; }

    // 1 when a controller is connected; also picks the label tables of that controller.
    int32_t getNumOfGamepads();
    const char* getGamepadName(int32_t gamepadIndex);
    const char* getGamepadId(int32_t) const { return ""; }
    // 0 beyond the last axis or button.
    float getInputAxis(uint32_t axis) const { return axis < NumAxes ? m_axes[axis] : 0.0f; }
    float getInputButton(uint32_t button) const { return button < NumButtons ? m_buttons[button] : 0.0f; }
    bool hasGamepadAxis(uint32_t axis) const { return axis < NumAxes; }
    bool hasGamepadButton(uint32_t button) const { return button < NumButtons; }
    // The entry of the current table ("" beyond the table); null where the table has no label.
    const char* getGamepadAxisLabel(uint32_t axis) const;
    const char* getGamepadButtonLabel(uint32_t button) const;

    const char* getKeyName(int32_t) const { return "TODO"; }
    const char* getMouseButtonName(int32_t) const { return "TODO"; }

    // Not offered by this platform.
    void setGamepadVibration(float, float, float, int32_t) {}
    void setGamepadDeadzone(float, int32_t, int32_t) {}
    void setGamepadDigitalOutput(bool, int32_t, int32_t) {}
    void wrapMousePosition(float, float) {}
    void setShowMouseCursor(bool) {}

private:
    struct ControllerProfiles;

    // Makes the first connected controller the current one and picks its label tables;
    // null without a controller (the tables stay as they were).
    GCController* acquireController();
    // The tables of the controller's vendor name, kept until a controller connects or disconnects.
    [[gnu::noinline]] void chooseLabelTables(GCController* controller);
    [[gnu::noinline]] void readAfterControllerChange(GCController* controller);
    // The axes, buttons and pause of one update from the current controller (null: none).
    void readController(GCController* controller);

    uint32_t m_flags;
    float m_deadZone;
    float m_gravity[3] = {};
    float m_axes[NumAxes] = {};
    float m_buttons[NumButtons] = {};
    bool m_pauseRequested = false;
    std::unique_ptr<ControllerProfiles> m_profiles;
    const char* const* m_axisLabels;
    const char* const* m_buttonLabels;
    std::vector<IInputEventListener*> m_listeners;
    bool m_windowFocus = true;
};
