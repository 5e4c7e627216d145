#include "platform/ios/IosInputDevice.h"

#include "platform/ios/IInputEventListener.h"

#include "base/log/LogManager.h"
#include "platform/linux/foundation/NSNotificationCenter.h"
#include "platform/linux/gamecontroller/GameController.h"

#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

// Lane by lane std::min(a, b) and std::max(a, b), that is b < a ? b : a and a < b ? b : a,
// so a NaN in a comes out as it does there; one instruction each where SSE has them.
Float4 lanesMin(Float4 a, Float4 b)
{
#if defined(__SSE__)
    return _mm_min_ps(b, a);
#else
    return select(b < a, b, a);
#endif
}

Float4 lanesMax(Float4 a, Float4 b)
{
#if defined(__SSE__)
    return _mm_max_ps(b, a);
#else
    return select(a < b, b, a);
#endif
}

// Pressed as 1.0, released as 0.0, four buttons at once (adjacent ones load as one vector).
Float4 pressed(GCControllerButtonInput* a, GCControllerButtonInput* b, GCControllerButtonInput* c,
               GCControllerButtonInput* d)
{
    const Int4 down = {a->isPressed(), b->isPressed(), c->isPressed(), d->isPressed()};
    return __builtin_convertvector(down, Float4);
}

// The dead-zone curve of four stick values at once, without a branch: each lane is
// clamped to -1..1, then (v - d) / (1 - d) above d, (v + d) / (1 - d) below -d, else 0.
// One division serves both sides; a lane inside the dead zone is masked to 0 after it.
Float4 deadZoneCurve(Float4 value, float d)
{
    const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Float4 v = lanesMin(lanesMax(value, -one), one);
    const Int4 above = v > d;
    const Int4 below = ~above & (v < -d);
    const Float4 quotient = select(above, v - d, v + d) / (one - d);
    return reinterpret_cast<Float4>((above | below) & reinterpret_cast<Int4>(quotient));
}

void pausedHandler(GCController*)
{
    IosInputDevice::onControllerPaused();
}
} // namespace

// The profiles of the current controller, held by the framework (not retained here), and
// whether the label tables follow its vendor name. They are chosen again only after a
// controller connects or disconnects, which is the only way the current one changes; its
// address alone would not tell, since a new controller may reuse a freed one's.
struct IosInputDevice::ControllerProfiles
{
    GCGamepad* basic = nullptr;
    GCExtendedGamepad* extended = nullptr;
    bool labelsChosen = false;
};

IosInputDevice::IosInputDevice(uint32_t flags, float deadZone)
    : m_flags(flags), m_deadZone(deadZone), m_profiles(std::make_unique<ControllerProfiles>()),
      m_axisLabels(DefaultAxisLabels), m_buttonLabels(DefaultButtonLabels)
{
    g_instance = this;
    ControllerProfiles* profiles = m_profiles.get();
    for (const char* change : {GCControllerDidConnectNotification, GCControllerDidDisconnectNotification})
        NSNotificationCenter::defaultCenter().addObserver(this, change, nullptr, [profiles](const NSNotification&) {
            profiles->labelsChosen = false;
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

namespace
{
GCController* firstController()
{
    if (!GCController::isAvailable() || GCController::controllers().empty())
        return nullptr;
    return GCController::controllers().front();
}
} // namespace

void IosInputDevice::chooseLabelTables(GCController* controller)
{
    const char* vendor = controller->vendorName();
    const bool dualshock = vendor != nullptr && std::strstr(vendor, "DUALSHOCK") != nullptr;
    m_axisLabels = dualshock ? DualshockAxisLabels : DefaultAxisLabels;
    m_buttonLabels = dualshock ? DualshockButtonLabels : DefaultButtonLabels;
    m_profiles->labelsChosen = true;
}

GCController* IosInputDevice::acquireController()
{
    GCController* controller = firstController();
    if (controller == nullptr)
        return nullptr;
    g_currentController = controller;
    if (!m_profiles->labelsChosen)
        chooseLabelTables(controller);
    return controller;
}

// The acquisition is split off so that the frame without a controller change calls
// nothing and saves no registers.
void IosInputDevice::update(float)
{
    GCController* controller = firstController();
    if (controller != nullptr) {
        g_currentController = controller;
        if (!m_profiles->labelsChosen) [[unlikely]]
            return readAfterControllerChange(controller);
    }
    readController(controller);
}

void IosInputDevice::readAfterControllerChange(GCController* controller)
{
    chooseLabelTables(controller);
    readController(controller);
}

// Every value a controller can set is written each frame (0 without it), so a released
// controller or a pause press lasts one frame; the other slots stay 0 from construction.
inline void IosInputDevice::readController(GCController* controller)
{
    GCGamepad* basic = nullptr;
    GCExtendedGamepad* extended = nullptr;
    if (controller != nullptr) {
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
        const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f};
        const Float4 pull = {extended->rightTrigger()->value(), extended->leftTrigger()->value(), 0.0f, 0.0f};
        const Float4 triggers = lanesMin(lanesMax(one - 2.0f * pull, -one), one);
        std::memcpy(m_axes + 10, &triggers, 2 * sizeof(float));
    } else {
        for (uint32_t axis : {0u, 1u, 2u, 3u, 10u, 11u})
            m_axes[axis] = 0.0f;
    }
    if (basic != nullptr) {
        // Written four at a time: the frame's cost is mostly its stores.
        const Float4 face = pressed(basic->buttonX(), basic->buttonA(), basic->buttonB(), basic->buttonY());
        GCControllerButtonInput* leftShoulder = extended != nullptr ? extended->leftShoulder() : basic->leftShoulder();
        GCControllerButtonInput* rightShoulder = extended != nullptr ? extended->rightShoulder() : basic->rightShoulder();
        GCControllerDirectionPad* dpad = basic->dpad();
        const Float4 pad = pressed(dpad->up(), dpad->right(), dpad->down(), dpad->left());
        std::memcpy(m_buttons, &face, sizeof face);
        m_buttons[4] = pressed(leftShoulder);
        m_buttons[5] = pressed(rightShoulder);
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
