#pragma once

#include <memory>
#include <string>
#include <vector>

// Stands in for the platform's game-controller framework on Linux. No device of the
// machine is read: the list of connected controllers stays empty unless a caller (a test)
// connects one and sets its values. Main thread only, like the framework's own callbacks.
// Connecting and disconnecting post the framework's notifications on Foundation's default
// centre, with the controller as the object (a disconnect posts while it is still alive).

extern const char* const GCControllerDidConnectNotification;
extern const char* const GCControllerDidDisconnectNotification;

class GCControllerAxisInput
{
public:
    float value() const { return m_value; }
    void setValue(float value) { m_value = value; }

private:
    float m_value = 0.0f;
};

class GCControllerButtonInput
{
public:
    float value() const { return m_value; }
    bool isPressed() const { return m_value > 0.0f; }
    void setValue(float value) { m_value = value; }
    void setPressed(bool pressed) { m_value = pressed ? 1.0f : 0.0f; }

private:
    float m_value = 0.0f;
};

class GCControllerDirectionPad
{
public:
    GCControllerAxisInput* xAxis() { return &m_x; }
    GCControllerAxisInput* yAxis() { return &m_y; }
    GCControllerButtonInput* up() { return &m_up; }
    GCControllerButtonInput* right() { return &m_right; }
    GCControllerButtonInput* down() { return &m_down; }
    GCControllerButtonInput* left() { return &m_left; }

private:
    GCControllerAxisInput m_x;
    GCControllerAxisInput m_y;
    GCControllerButtonInput m_up;
    GCControllerButtonInput m_right;
    GCControllerButtonInput m_down;
    GCControllerButtonInput m_left;
};

// The basic profile: four face buttons, two shoulders and the d-pad.
class GCGamepad
{
public:
    GCControllerButtonInput* buttonA() { return &m_a; }
    GCControllerButtonInput* buttonB() { return &m_b; }
    GCControllerButtonInput* buttonX() { return &m_x; }
    GCControllerButtonInput* buttonY() { return &m_y; }
    GCControllerButtonInput* leftShoulder() { return &m_leftShoulder; }
    GCControllerButtonInput* rightShoulder() { return &m_rightShoulder; }
    GCControllerDirectionPad* dpad() { return &m_dpad; }

private:
    GCControllerButtonInput m_a;
    GCControllerButtonInput m_b;
    GCControllerButtonInput m_x;
    GCControllerButtonInput m_y;
    GCControllerButtonInput m_leftShoulder;
    GCControllerButtonInput m_rightShoulder;
    GCControllerDirectionPad m_dpad;
};

// The extended profile: thumbsticks, analogue triggers and its own shoulders.
class GCExtendedGamepad
{
public:
    GCControllerDirectionPad* leftThumbstick() { return &m_leftStick; }
    GCControllerDirectionPad* rightThumbstick() { return &m_rightStick; }
    GCControllerButtonInput* leftTrigger() { return &m_leftTrigger; }
    GCControllerButtonInput* rightTrigger() { return &m_rightTrigger; }
    GCControllerButtonInput* leftShoulder() { return &m_leftShoulder; }
    GCControllerButtonInput* rightShoulder() { return &m_rightShoulder; }

private:
    GCControllerDirectionPad m_leftStick;
    GCControllerDirectionPad m_rightStick;
    GCControllerButtonInput m_leftTrigger;
    GCControllerButtonInput m_rightTrigger;
    GCControllerButtonInput m_leftShoulder;
    GCControllerButtonInput m_rightShoulder;
};

class GCController
{
public:
    using PausedHandler = void (*)(GCController* controller);

    // Whether the framework exists on this system (it does, with no devices).
    static bool isAvailable() { return s_available; }
    static void setAvailable(bool available) { s_available = available; }
    // The connected controllers in connection order; the list owns them.
    static const std::vector<GCController*>& controllers() { return s_controllers; }

    // Connects a controller with both profiles; a null vendor name is none at all.
    static GCController* connect(const char* vendorName);
    // Disconnects and frees the controller; pointers to its profiles die with it.
    static void disconnect(GCController* controller);
    static void disconnectAll();

    // Null when the controller gives no vendor name.
    const char* vendorName() const { return m_hasVendorName ? m_vendorName.c_str() : nullptr; }
    GCExtendedGamepad* extendedGamepad() { return m_extended.get(); }
    GCGamepad* gamepad() { return m_gamepad.get(); }
    void removeExtendedGamepad() { m_extended.reset(); }
    void removeGamepad() { m_gamepad.reset(); }

    void setControllerPausedHandler(PausedHandler handler) { m_pausedHandler = handler; }
    // The pause button: the handler runs on the calling thread.
    void pressPause();

private:
    GCController() = default;

    static bool s_available;
    static std::vector<GCController*> s_controllers;

    bool m_hasVendorName = false;
    std::string m_vendorName;
    std::unique_ptr<GCExtendedGamepad> m_extended = std::make_unique<GCExtendedGamepad>();
    std::unique_ptr<GCGamepad> m_gamepad = std::make_unique<GCGamepad>();
    PausedHandler m_pausedHandler = nullptr;
};
