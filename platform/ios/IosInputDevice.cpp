#include "platform/ios/IosInputDevice.h"

#include "platform/ios/IInputEventListener.h"

#include "base/log/LogManager.h"
#include "platform/linux/foundation/NSNotificationCenter.h"
#include "platform/linux/gamecontroller/GameController.h"

#include <algorithm>
#include <cstring>

namespace
{
IosInputDevice* g_instance = nullptr;
// The first connected controller, refreshed by every controller query.
GCController* g_currentController = nullptr;

// The default tables; the DUALSHOCK tables replace them while such a controller is the
// current one. Null is no label at all, unlike "".
const char* const DefaultAxisLabels[IosInputDevice::NumAxes] = {"LS-X", "LS-Y", "RS-X", "RS-Y", "", "", "",
                                                                "",     "",     "",     "RT",   "LT"};
const char* const DefaultButtonLabels[IosInputDevice::NumButtons] = {
    "X",  "A",  "B",  "Y", "LB", "RB", "LT",    "RT",       "Back",    "Start",   "LS", "RS", "PS", "", "", "", "DP-Up",
    "DP-Right", "DP-Down", "DP-Left", "", "", "", "", "", "", "", "", "", "", "", nullptr};
const char* const DualshockAxisLabels[IosInputDevice::NumAxes] = {
    "LS-X", "LS-Y", "RS-X", "RS-Y", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "R2", "L2"};
const char* const DualshockButtonLabels[IosInputDevice::NumButtons] = {
    "Square", "Cross",  "Circle",   "Triangle", "L1",      "R1",      nullptr, nullptr, "Share",   "Options", "L3",
    "R3",     nullptr,  nullptr,    nullptr,    nullptr,   "DP-Up",   "DP-Right", "DP-Down", "DP-Left", nullptr, nullptr,
    nullptr,  nullptr,  nullptr,    nullptr,    nullptr,   nullptr,   nullptr, nullptr, nullptr, nullptr};

const char* const InternalSensorsName = "iOS internal sensors";

void writeInfo(const char* text)
{
    LogManager::getInstance().writeInfo(text, static_cast<uint32_t>(std::strlen(text)));
}

float pressed(GCControllerButtonInput* button)
{
    return button->isPressed() ? 1.0f : 0.0f;
}

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

Float4 select(Int4 mask, Float4 whenSet, Float4 otherwise)
{
    return reinterpret_cast<Float4>((mask & reinterpret_cast<Int4>(whenSet)) | (~mask & reinterpret_cast<Int4>(otherwise)));
}

// The dead-zone curve of four stick values at once, without a branch: each lane is
// clamped to -1..1, then (v - d) / (1 - d) above d, (v + d) / (1 - d) below -d, else 0.
// One division serves both sides; a lane inside the dead zone divides 0 by 1.
Float4 deadZoneCurve(Float4 value, float d)
{
    const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    Float4 v = select(value < -one, -one, value);
    v = select(one < v, one, v);
    const Int4 above = v > d;
    const Int4 below = ~above & (v < -d);
    const Float4 numerator = select(above, v - d, select(below, v + d, Float4{}));
    return numerator / select(above | below, one - d, one);
}

void pausedHandler(GCController*)
{
    IosInputDevice::onControllerPaused();
}
} // namespace

// The profiles of the current controller, held by the framework (not retained here), and
// whether its vendor name names a DUALSHOCK. The name is searched again only after a
// controller connects or disconnects, which is the only way the current one changes; its
// address alone would not tell, since a new controller may reuse a freed one's.
struct IosInputDevice::ControllerProfiles
{
    GCGamepad* basic = nullptr;
    GCExtendedGamepad* extended = nullptr;
    bool vendorKnown = false;
    bool dualshock = false;

    bool isDualshock(const char* name)
    {
        if (vendorKnown)
            return dualshock;
        return search(name);
    }

    // Out of line, so the per-frame path saves no registers for it.
    [[gnu::noinline]] bool search(const char* name)
    {
        dualshock = name != nullptr && std::strstr(name, "DUALSHOCK") != nullptr;
        vendorKnown = true;
        return dualshock;
    }
};

IosInputDevice::IosInputDevice(uint32_t flags, float deadZone)
    : m_flags(flags), m_deadZone(deadZone), m_profiles(std::make_unique<ControllerProfiles>()),
      m_axisLabels(DefaultAxisLabels), m_buttonLabels(DefaultButtonLabels)
{
    g_instance = this;
    ControllerProfiles* profiles = m_profiles.get();
    for (const char* change : {GCControllerDidConnectNotification, GCControllerDidDisconnectNotification})
        NSNotificationCenter::defaultCenter().addObserver(this, change, nullptr, [profiles](const NSNotification&) {
            profiles->vendorKnown = false;
        });
    static const char* const Kinds[] = {"  Keyboard ", "  Mouse ", "  Gamepad/Joystick ", "  Force Feedback "};
    static const uint32_t Bits[] = {Keyboard, Mouse, Gamepad, ForceFeedback};
    writeInfo("Input System");
    writeInfo("\n");
    for (uint32_t i = 0; i < 4; ++i) {
        writeInfo(Kinds[i]);
        writeInfo((flags & Bits[i]) != 0 ? "enabled" : "disabled");
        writeInfo("\n");
    }
}

IosInputDevice::~IosInputDevice()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (g_instance == this)
        g_instance = nullptr;
    g_currentController = nullptr;
}

IosInputDevice* IosInputDevice::getInstance()
{
    return g_instance;
}

void IosInputDevice::onControllerPaused()
{
    if (g_instance != nullptr)
        g_instance->m_pauseRequested = true;
}

inline GCController* IosInputDevice::acquireController()
{
    if (!GCController::isAvailable() || GCController::controllers().empty())
        return nullptr;
    GCController* controller = GCController::controllers().front();
    g_currentController = controller;
    const bool dualshock = m_profiles->isDualshock(controller->vendorName());
    // Stored only on a change: the per-frame read is mostly stores.
    const char* const* axisLabels = dualshock ? DualshockAxisLabels : DefaultAxisLabels;
    if (m_axisLabels != axisLabels) {
        m_axisLabels = axisLabels;
        m_buttonLabels = dualshock ? DualshockButtonLabels : DefaultButtonLabels;
    }
    return controller;
}

// Every value a controller can set is written each frame (0 without it), so a released
// controller or a pause press lasts one frame; the other slots stay 0 from construction.
void IosInputDevice::update(float)
{
    GCGamepad* basic = nullptr;
    GCExtendedGamepad* extended = nullptr;
    if (GCController* controller = acquireController()) {
        extended = controller->extendedGamepad();
        basic = controller->gamepad();
        controller->setControllerPausedHandler(pausedHandler);
    }
    m_profiles->basic = basic;
    m_profiles->extended = extended;
    if (basic == nullptr)
        extended = nullptr;
    if (extended != nullptr) {
        const Float4 sticks = {extended->leftThumbstick()->xAxis()->value(),
                               extended->leftThumbstick()->yAxis()->value(),
                               extended->rightThumbstick()->xAxis()->value(),
                               extended->rightThumbstick()->yAxis()->value()};
        const Float4 curved = deadZoneCurve(sticks, m_deadZone);
        // Up is negative on the vertical axes: flip the sign bit of lanes 1 and 3.
        const Int4 flipVertical = {0, INT32_MIN, 0, INT32_MIN};
        const Float4 axes = reinterpret_cast<Float4>(reinterpret_cast<Int4>(curved) ^ flipVertical);
        std::memcpy(m_axes, &axes, sizeof axes);
        m_axes[10] = std::min(std::max(1.0f - 2.0f * extended->rightTrigger()->value(), -1.0f), 1.0f);
        m_axes[11] = std::min(std::max(1.0f - 2.0f * extended->leftTrigger()->value(), -1.0f), 1.0f);
    } else {
        for (uint32_t axis : {0u, 1u, 2u, 3u, 10u, 11u})
            m_axes[axis] = 0.0f;
    }
    if (basic != nullptr) {
        // Written four at a time: the frame's cost is mostly its stores.
        const Float4 face = {pressed(basic->buttonX()), pressed(basic->buttonA()), pressed(basic->buttonB()),
                             pressed(basic->buttonY())};
        const float shoulders[2] = {
            pressed(extended != nullptr ? extended->leftShoulder() : basic->leftShoulder()),
            pressed(extended != nullptr ? extended->rightShoulder() : basic->rightShoulder())};
        GCControllerDirectionPad* dpad = basic->dpad();
        const Float4 pad = {pressed(dpad->up()), pressed(dpad->right()), pressed(dpad->down()), pressed(dpad->left())};
        std::memcpy(m_buttons, &face, sizeof face);
        std::memcpy(m_buttons + 4, shoulders, sizeof shoulders);
        std::memcpy(m_buttons + 16, &pad, sizeof pad);
    } else {
        for (uint32_t button : {0u, 1u, 2u, 3u, 4u, 5u, 16u, 17u, 18u, 19u})
            m_buttons[button] = 0.0f;
    }
    m_buttons[9] = m_pauseRequested ? 1.0f : 0.0f;
    m_pauseRequested = false;
}

int32_t IosInputDevice::getNumOfGamepads()
{
    return acquireController() != nullptr ? 1 : 0;
}

void IosInputDevice::sendKeyPressed(uint32_t key)
{
    // Indexed: a listener added by a listener is called in this loop too.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->keyEvent(0, key, 0, true, false);
}

void IosInputDevice::sendKeyEvent(uint16_t character, uint32_t key)
{
    // Indexed: a listener added by a listener is called in this loop too.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->keyEvent(character, key, 0, true, false);
}

void IosInputDevice::touchBegan(int32_t id, float x, float y, double)
{
    // Indexed: a listener added by a listener is called in this loop too.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->touchEvent(true, false, id, x, y);
}

void IosInputDevice::touchMoved(int32_t id, float x, float y, double)
{
    // Indexed: a listener added by a listener is called in this loop too.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->touchEvent(false, false, id, x, y);
}

void IosInputDevice::touchEnded(int32_t id, bool, float x, float y, double)
{
    // Indexed: a listener added by a listener is called in this loop too.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->touchEvent(false, true, id, x, y);
}

void IosInputDevice::touchCancelled(int32_t id)
{
    // Indexed: a listener added by a listener is called in this loop too.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->touchEvent(false, true, id, -1.0f, -1.0f);
}

const char* IosInputDevice::getGamepadName(int32_t gamepadIndex)
{
    if (gamepadIndex != 0 || acquireController() == nullptr)
        return InternalSensorsName;
    const char* vendor = g_currentController->vendorName();
    if (vendor == nullptr)
        return "unknown gamepad";
    if (std::strstr(vendor, "DUALSHOCK") != nullptr)
        return "DUALSHOCK(R)4";
    if (std::strstr(vendor, "Xbox") != nullptr)
        return "XINPUT_GAMEPAD";
    return "Generic Gamepad";
}

const char* IosInputDevice::getGamepadAxisLabel(uint32_t axis) const
{
    return axis < NumAxes ? m_axisLabels[axis] : "";
}

const char* IosInputDevice::getGamepadButtonLabel(uint32_t button) const
{
    return button < NumButtons ? m_buttonLabels[button] : "";
}

void IosInputDevice::getGravityDirection(float& x, float& y, float& z) const
{
    x = m_gravity[0];
    y = m_gravity[1];
    z = m_gravity[2];
}

void IosInputDevice::setGravityDirection(float x, float y, float z)
{
    m_gravity[0] = x;
    m_gravity[1] = y;
    m_gravity[2] = z;
}
