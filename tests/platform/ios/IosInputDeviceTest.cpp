/*
 * Checks how IosInputDevice turns controller state, touches and keys into axis values, button
 * values, labels and listener calls. A typical test builds a device, connects a controller through
 * the static GCController calls, sets values on its profiles and calls update(); only then do
 * getInputAxis and getInputButton show the new values. The gamepad count, name and labels already
 * answer after connecting, without an update. Connected controllers and the device's instance
 * pointer are shared by the whole process, and the first controller connected is the current one,
 * so a controller left over from one test would be read by the next.
 */
#include "platform/ios/IInputEventListener.h"
#include "platform/ios/IosInputDevice.h"
#include "platform/linux/foundation/NSNotificationCenter.h"
#include "platform/linux/gamecontroller/GameController.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Each test starts and ends with no controller connected.
class IosInputDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { GCController::disconnectAll(); }
    void TearDown() override { GCController::disconnectAll(); }
};

// One record for both kinds of call, so that a test can compare a listener's whole history with a
// single vector. Keys and touches share the fields, and kind tells how to read them.
struct Event
{
    // 'k' for a key event, 't' for a touch event.
    char kind;
    bool down;
    // Holds isUp for a touch, but the suppress argument for a key.
    bool up;
    // The key code for a key, the touch id for a touch.
    int32_t code;
    // The position for a touch; for a key, x holds the unicode value and y the modifiers.
    float x;
    float y;
    // Compares the floats exactly, so expected positions should be values such as 0.25 or 0.75
    // that a float holds without rounding.
    bool operator==(const Event&) const = default;
};

// Writes down key and touch calls in the order they arrive and drops mouse calls. It can also
// register another listener from inside a touch call, which changes the device's listener list
// while the device is walking it.
class RecordingListener : public IInputEventListener
{
public:
    int32_t keyEvent(uint16_t unicode, uint32_t key, uint32_t modifiers, bool isDown, bool suppress) override
    {
        events.push_back({'k', isDown, suppress, static_cast<int32_t>(key), float(unicode), float(modifiers)});
        return 0;
    }
    int32_t mouseEvent(bool, bool, int32_t, float, float) override { return 0; }
    int32_t touchEvent(bool isDown, bool isUp, int32_t id, float x, float y) override
    {
        events.push_back({'t', isDown, isUp, id, x, y});
        // Cleared after use, so the extra listener is registered once, on the first touch, and not
        // again on later ones.
        if (toAdd != nullptr) {
            IosInputDevice::getInstance()->addListener(toAdd);
            toAdd = nullptr;
        }
        return 0;
    }
    int32_t inputHook() override { return 0; }

    std::vector<Event> events;
    // Not owned; the test keeps the listener alive.
    IInputEventListener* toAdd = nullptr;
};

TEST_F(IosInputDeviceTest, ConstructionWritesTheInputSystemBlockPieceByPiece)
{
    // The capture has to exist before the device, because the constructor itself writes the block.
    test::LogCapture log;
    IosInputDevice device(IosInputDevice::Keyboard | IosInputDevice::Gamepad, 0.1f);
    // Each string is a log call of its own, so joining two pieces into one call fails the
    // comparison even though the text would read the same. The two flags passed give "enabled" for
    // Keyboard and Gamepad, and the other two lines say "disabled".
    const std::vector<std::string> expected = {"Input System", "\n", "  Keyboard ", "enabled", "\n", "  Mouse ",
        "disabled", "\n", "  Gamepad/Joystick ", "enabled", "\n", "  Force Feedback ", "disabled", "\n"};
    EXPECT_EQ(expected, log.infos);
    EXPECT_EQ(&device, IosInputDevice::getInstance());
}

TEST_F(IosInputDeviceTest, WithoutControllerEverythingReadsZeroAndLabelsKeepTheirChoice)
{
    // Flags of 0 do not stop the device from counting and reading controllers; the tests below
    // rely on this too.
    IosInputDevice device(0, 0.1f);
    GCController* pad = GCController::connect("DUALSHOCK 4 Wireless Controller");
    EXPECT_EQ(1, device.getNumOfGamepads());
    GCController::disconnect(pad);
    device.update(16.0f);
    // Zero here means no controller: with one connected, a released trigger reads 1 on this axis.
    EXPECT_EQ(0.0f, device.getInputAxis(10));
    EXPECT_EQ(0, device.getNumOfGamepads());
    EXPECT_STREQ("iOS internal sensors", device.getGamepadName(0));
    // The DUALSHOCK tables chosen while it was connected stay.
    EXPECT_STREQ("Square", device.getGamepadButtonLabel(0));

    GCController::setAvailable(false);
    GCController::connect("Pad");
    EXPECT_EQ(0, device.getNumOfGamepads());
    // Availability is static state, not part of the controller list the fixture clears, so it is
    // set back by hand. The check above is an EXPECT, which lets the test run on to this line
    // after a failure.
    GCController::setAvailable(true);
}

TEST_F(IosInputDeviceTest, SticksGoThroughTheDeadZoneAndTriggersRunFromOneToMinusOne)
{
    IosInputDevice device(0, 0.1f);
    GCExtendedGamepad* extended = GCController::connect("Pad")->extendedGamepad();
    struct Case
    {
        float stick;
        float axis;
        float trigger;
        float triggerAxis;
    };
    // The stick column follows (v - d) / (1 - d) with d = 0.1: 0.55 gives 0.45 / 0.9 = 0.5, and
    // 0.1 sits on the edge and gives 0. The trigger column follows 1 - 2t: 0.05 gives 0.9. A stick
    // at 1.5 is clamped to 1 first.
    const Case cases[] = {{0.1f, 0.0f, 0.0f, 1.0f}, {0.55f, 0.5f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f, -1.0f},
        {-0.55f, -0.5f, 0.05f, 0.9f}, {-0.1f, 0.0f, 0.0f, 1.0f}, {1.5f, 1.0f, 1.0f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stick);
        extended->leftThumbstick()->xAxis()->setValue(c.stick);
        extended->leftThumbstick()->yAxis()->setValue(c.stick);
        extended->rightThumbstick()->xAxis()->setValue(c.stick);
        extended->rightThumbstick()->yAxis()->setValue(c.stick);
        extended->rightTrigger()->setValue(c.trigger);
        extended->leftTrigger()->setValue(c.trigger);
        device.update(16.0f);
        EXPECT_FLOAT_EQ(c.axis, device.getInputAxis(0));
        // Up on the stick is a negative axis.
        EXPECT_FLOAT_EQ(-c.axis, device.getInputAxis(1));
        EXPECT_FLOAT_EQ(c.axis, device.getInputAxis(2));
        EXPECT_FLOAT_EQ(-c.axis, device.getInputAxis(3));
        EXPECT_FLOAT_EQ(c.triggerAxis, device.getInputAxis(10));
        EXPECT_FLOAT_EQ(c.triggerAxis, device.getInputAxis(11));
        // Neither the sticks nor the triggers feed axes 4 to 9, so they stay 0 whatever the case
        // sets.
        for (uint32_t axis = 4; axis < 10; ++axis)
            EXPECT_EQ(0.0f, device.getInputAxis(axis));
    }
    // A new dead zone applies to a controller that is already connected, from the next update on:
    // (0.75 - 0.5) / (1 - 0.5) = 0.5.
    device.setDefaultDeadzone(0.5f);
    extended->leftThumbstick()->xAxis()->setValue(0.75f);
    device.update(16.0f);
    EXPECT_FLOAT_EQ(0.5f, device.getInputAxis(0));
    // A dead zone of the whole range leaves nothing to scale: 0, not 0 / 0.
    device.setDefaultDeadzone(1.0f);
    for (float stick : {0.75f, 1.0f, -1.0f}) {
        extended->leftThumbstick()->xAxis()->setValue(stick);
        device.update(16.0f);
        EXPECT_EQ(0.0f, device.getInputAxis(0)) << stick;
    }
}

// The curve and clamps written out one value at a time, as a reference for the device's
// read, which does four lanes at once: the same bits, signed zeros and NaN included.
float referenceCurve(float value, float d)
{
    // The argument order carries NaN through: std::max and std::min return their first argument
    // when the comparison is false, as it is with NaN. With the arguments of std::max swapped, NaN
    // would become -1 and come out as a full deflection.
    const float v = std::min(std::max(value, -1.0f), 1.0f);
    // The strict comparison keeps the division valid at d = 1: v is at most 1 after the clamp, so
    // it never exceeds d and 1 - d = 0 is never a divisor. This test also comes first for a
    // reason: with d = -0.1, a value of 0.05 satisfies both conditions, and this one decides.
    if (v > d)
        return (v - d) / (1.0f - d);
    if (v < -d)
        return (v + d) / (1.0f - d);
    // NaN fails both comparisons and ends here as +0, and so does -0 when d is 0 or more. Negated
    // for axes 1 and 3, that becomes -0.
    return 0.0f;
}

// Stricter than ==, which takes 0 and -0 as equal, and looser for NaN, where any NaN matches any
// other whatever its payload.
bool sameBits(float expected, float actual)
{
    return std::isnan(expected) ? std::isnan(actual) : std::bit_cast<uint32_t>(expected) == std::bit_cast<uint32_t>(actual);
}

TEST_F(IosInputDeviceTest, TheReadGivesTheBitsOfTheCurveAndClampsValueByValue)
{
    IosInputDevice device(0, 0.1f);
    GCExtendedGamepad* extended = GCController::connect("Pad")->extendedGamepad();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.10000001f is the next float above 0.1f. With d = 0.1 the pair straddles the edge of the
    // dead zone: 0.1f must give 0 and its neighbour a tiny value above 0.
    const float values[] = {-2.0f, -1.0f, -0.55f, -0.10000001f, -0.1f, -0.05f, -0.0f, 0.0f, 0.05f, 0.1f,
        0.10000001f, 0.3f, 0.55f, 0.999f, 1.0f, 1.5f, nan};
    // Listed in axis order, so that sticks[n] is the source of axis n.
    GCControllerAxisInput* sticks[] = {extended->leftThumbstick()->xAxis(), extended->leftThumbstick()->yAxis(),
        extended->rightThumbstick()->xAxis(), extended->rightThumbstick()->yAxis()};
    // 0 turns the dead zone off, 1 covers the whole range, and -0.1 makes the two branches of the
    // curve overlap, which fixes which one wins.
    for (float d : {0.0f, 0.1f, 0.25f, 1.0f, -0.1f}) {
        device.setDefaultDeadzone(d);
        for (size_t i = 0; i < std::size(values); ++i) {
            // Each lane gets another value, so that a lane mix-up shows.
            float in[4];
            // Steps of 5 through 17 values give the lanes different entries: round 0 reads entries
            // 0, 5, 10 and 15, which are -2, -0.05, 0.10000001 and 1.5. Over the 17 rounds each
            // lane sees the whole list.
            for (size_t lane = 0; lane < 4; ++lane)
                sticks[lane]->setValue(in[lane] = values[(i + lane * 5) % std::size(values)]);
            // Offsets 3 and 11 keep the triggers on entries that no stick uses in the same round.
            const float right = values[(i + 3) % std::size(values)];
            const float left = values[(i + 11) % std::size(values)];
            extended->rightTrigger()->setValue(right);
            extended->leftTrigger()->setValue(left);
            device.update(16.0f);
            SCOPED_TRACE(testing::Message() << "d " << d << " values " << in[0] << " " << in[1] << " " << in[2] << " "
                                            << in[3] << " triggers " << right << " " << left);
            EXPECT_TRUE(sameBits(referenceCurve(in[0], d), device.getInputAxis(0)));
            EXPECT_TRUE(sameBits(-referenceCurve(in[1], d), device.getInputAxis(1)));
            EXPECT_TRUE(sameBits(referenceCurve(in[2], d), device.getInputAxis(2)));
            EXPECT_TRUE(sameBits(-referenceCurve(in[3], d), device.getInputAxis(3)));
            // Triggers have no dead zone and are clamped after scaling: 1.5 gives -2, then -1. NaN
            // stays NaN here, while the stick curve turns it into 0.
            EXPECT_TRUE(sameBits(std::min(std::max(1.0f - 2.0f * right, -1.0f), 1.0f), device.getInputAxis(10)));
            EXPECT_TRUE(sameBits(std::min(std::max(1.0f - 2.0f * left, -1.0f), 1.0f), device.getInputAxis(11)));
        }
    }
    // Pressed is a value above 0: not -0, not NaN.
    GCGamepad* basic = GCController::controllers().front()->gamepad();
    // Paired by position with slots below; both lists must keep the same order and length. The
    // shoulders come from the extended profile, which is the one read while it exists.
    GCControllerButtonInput* buttons[] = {basic->buttonX(), basic->buttonA(), basic->buttonB(), basic->buttonY(),
        extended->leftShoulder(), extended->rightShoulder(), basic->dpad()->up(), basic->dpad()->right(),
        basic->dpad()->down(), basic->dpad()->left()};
    const uint32_t slots[] = {0, 1, 2, 3, 4, 5, 16, 17, 18, 19};
    const float presses[] = {0.0f, 0.5f, -0.0f, nan, 1.0f, 1e-30f, -1.0f};
    for (size_t i = 0; i < std::size(presses); ++i) {
        // Shifting by the button index mixes pressed and released buttons in one update. In round
        // 0 slot 3 gets NaN and must read 0, while slot 5 gets 1e-30 and must read 1.
        for (size_t b = 0; b < std::size(buttons); ++b)
            buttons[b]->setValue(presses[(i + b) % std::size(presses)]);
        device.update(16.0f);
        for (size_t b = 0; b < std::size(buttons); ++b) {
            const float expected = presses[(i + b) % std::size(presses)] > 0.0f ? 1.0f : 0.0f;
            EXPECT_TRUE(sameBits(expected, device.getInputButton(slots[b]))) << "button " << slots[b] << " round " << i;
        }
    }
}

TEST_F(IosInputDeviceTest, ButtonsComeFromTheProfilesAndPauseLastsOneUpdate)
{
    IosInputDevice device(0, 0.1f);
    GCController* pad = GCController::connect("Pad");
    GCGamepad* basic = pad->gamepad();
    GCExtendedGamepad* extended = pad->extendedGamepad();
    basic->buttonX()->setPressed(true);
    basic->buttonY()->setPressed(true);
    basic->dpad()->right()->setPressed(true);
    basic->dpad()->left()->setPressed(true);
    // Held on the basic profile only, so it must not show while the extended profile supplies the
    // shoulders.
    basic->leftShoulder()->setPressed(true);
    extended->rightShoulder()->setPressed(true);
    extended->leftTrigger()->setValue(1.0f);
    device.update(16.0f);
    // Slot 4 is absent because of the shoulder rule, and the fully pulled left trigger adds no
    // button either: it shows only as an axis. Opposite directions of the pad, 17 and 19, may both
    // be down.
    const std::vector<uint32_t> down = {0, 3, 5, 17, 19};
    for (uint32_t button = 0; button < IosInputDevice::NumButtons; ++button) {
        const bool expected = std::find(down.begin(), down.end(), button) != down.end();
        EXPECT_EQ(expected ? 1.0f : 0.0f, device.getInputButton(button)) << button;
    }

    // The press is kept until the next update, which reports it in slot 9; the update after that
    // clears it.
    pad->pressPause();
    device.update(16.0f);
    EXPECT_EQ(1.0f, device.getInputButton(9));
    device.update(16.0f);
    EXPECT_EQ(0.0f, device.getInputButton(9));

    // Only the basic profile: its own shoulders, no axes.
    pad->removeExtendedGamepad();
    device.update(16.0f);
    // The basic left shoulder, held since the start, now shows through, and the right one, held
    // only on the extended profile, drops to 0. Axis 11 goes from -1 to 0 instead of keeping its
    // last value.
    EXPECT_EQ(1.0f, device.getInputButton(4));
    EXPECT_EQ(0.0f, device.getInputButton(5));
    EXPECT_EQ(1.0f, device.getInputButton(0));
    EXPECT_EQ(0.0f, device.getInputAxis(11));

    // No basic profile: nothing but the pause button.
    pad->removeGamepad();
    pad->pressPause();
    device.update(16.0f);
    for (uint32_t button = 0; button < IosInputDevice::NumButtons; ++button)
        EXPECT_EQ(button == 9 ? 1.0f : 0.0f, device.getInputButton(button)) << button;
}


TEST_F(IosInputDeviceTest, IndicesBeyondTheTablesAndLabels)
{
    IosInputDevice device(0, 0.1f);
    EXPECT_EQ(0.0f, device.getInputButton(32));
    EXPECT_EQ(0.0f, device.getInputAxis(12));
    // Index 31 is inside the table but has no label, which gives null, while an index past the
    // table gives an empty string. Callers have to handle both.
    EXPECT_EQ(nullptr, device.getGamepadButtonLabel(31));
    EXPECT_STREQ("", device.getGamepadButtonLabel(32));
    EXPECT_STREQ("", device.getGamepadAxisLabel(12));
    EXPECT_TRUE(device.hasGamepadButton(31));
    EXPECT_FALSE(device.hasGamepadButton(32));
    EXPECT_TRUE(device.hasGamepadAxis(11));
    EXPECT_FALSE(device.hasGamepadAxis(12));
}

TEST_F(IosInputDeviceTest, VendorNamesChooseNameAndLabels)
{
    struct Case
    {
        const char* vendor;
        const char* name;
        const char* button0;
        const char* button6;
        const char* axis10;
    };
    const Case cases[] = {
        {"DUALSHOCK 4 Wireless Controller", "DUALSHOCK(R)4", "Square", nullptr, "R2"},
        {"Xbox Wireless Controller", "XINPUT_GAMEPAD", "X", "LT", "RT"},
        {nullptr, "unknown gamepad", "X", "LT", "RT"},
        {"Pad", "Generic Gamepad", "X", "LT", "RT"},
        // The substring is case-sensitive.
        {"dualshock", "Generic Gamepad", "X", "LT", "RT"},
    };
    IosInputDevice device(0, 0.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GCController* pad = GCController::connect(c.vendor);
        // There is no update() between connecting and asking, so name and labels must follow the
        // controller by themselves.
        EXPECT_STREQ(c.name, device.getGamepadName(0));
        // One controller is connected, so index 1 already falls back to the name used when there
        // is none.
        EXPECT_STREQ("iOS internal sensors", device.getGamepadName(1));
        EXPECT_STREQ(c.button0, device.getGamepadButtonLabel(0));
        if (c.button6 == nullptr) {
            EXPECT_EQ(nullptr, device.getGamepadButtonLabel(6));
        } else {
            EXPECT_STREQ(c.button6, device.getGamepadButtonLabel(6));
        }
        EXPECT_STREQ(c.axis10, device.getGamepadAxisLabel(10));
        // Without this the first controller would stay the current one and the later rows would
        // test its name again.
        GCController::disconnect(pad);
    }
}

// The vendor search is remembered per name: a controller connected in place of another
// (often at the same address) and a name too long to remember still get their own labels.
TEST_F(IosInputDeviceTest, EachUpdateLabelsFollowTheVendorNameOfTheControllerConnectedNow)
{
    // The two long names agree in their first 71 characters and differ only after that, so a
    // lookup that compared a shortened copy would give one the labels of the other.
    const std::string longDualshock = std::string(70, 'x') + " DUALSHOCK 4";
    const std::string longOther = std::string(70, 'x') + " Pad";
    const struct
    {
        const char* vendor;
        const char* button0;
    } sequence[] = {{"DUALSHOCK 4 Wireless Controller", "Square"}, {"Xbox Wireless Controller", "X"},
                    {"DUALSHOCK 4 Wireless Controller", "Square"}, {nullptr, "X"},
                    {longDualshock.c_str(), "Square"},            {longOther.c_str(), "X"},
                    {longDualshock.c_str(), "Square"},            {"DUALSHOCK 4", "Square"}};
    IosInputDevice device(0, 0.1f);
    for (const auto& step : sequence) {
        SCOPED_TRACE(step.vendor != nullptr ? step.vendor : "(none)");
        GCController* pad = GCController::connect(step.vendor);
        // The first frame meets a changed name, the second asks again with the same one; both must
        // give the same label.
        for (int frame = 0; frame < 2; ++frame) {
            device.update(16.0f);
            EXPECT_STREQ(step.button0, device.getGamepadButtonLabel(0));
        }
        GCController::disconnect(pad);
    }
}

TEST_F(IosInputDeviceTest, TheFirstConnectedControllerIsTheCurrentOne)
{
    IosInputDevice device(0, 0.1f);
    GCController* first = GCController::connect("Xbox Wireless Controller");
    // Button A is held on the second controller, so slot 1 shows which controller is read: 0 while
    // the first is connected, 1 at the first update after it is gone.
    GCController::connect("DUALSHOCK 4 Wireless Controller")->gamepad()->buttonA()->setPressed(true);
    device.update(16.0f);
    EXPECT_EQ(0.0f, device.getInputButton(1));
    EXPECT_STREQ("XINPUT_GAMEPAD", device.getGamepadName(0));
    GCController::disconnect(first);
    device.update(16.0f);
    EXPECT_EQ(1.0f, device.getInputButton(1));
    EXPECT_STREQ("Square", device.getGamepadButtonLabel(0));
}

TEST_F(IosInputDeviceTest, TouchesAndKeysReachEveryListenerInOrder)
{
    IosInputDevice device(0, 0.1f);
    RecordingListener first;
    RecordingListener second;
    RecordingListener late;
    device.addListener(&first);
    device.addListener(&second);
    // Added during the first touch loop: called in that loop too.
    first.toAdd = &late;
    device.touchBegan(3, 0.25f, 0.5f, 0.0);
    device.touchMoved(3, 0.5f, 0.5f, 0.0);
    device.touchEnded(3, false, 0.75f, 0.5f, 0.0);
    // A cancelled touch has no position; listeners get it as a touch that ended at (-1, -1).
    device.touchCancelled(4);
    // Produces a single key-down event with unicode and modifiers 0, and no key-up after it.
    device.sendKeyPressed(282);
    const std::vector<Event> all = {{'t', true, false, 3, 0.25f, 0.5f}, {'t', false, false, 3, 0.5f, 0.5f},
        {'t', false, true, 3, 0.75f, 0.5f}, {'t', false, true, 4, -1.0f, -1.0f}, {'k', true, false, 282, 0.0f, 0.0f}};
    EXPECT_EQ(all, first.events);
    EXPECT_EQ(all, second.events);
    EXPECT_EQ(all, late.events);
}

TEST_F(IosInputDeviceTest, PauseHandlerWithoutDeviceIsHarmless)
{
    {
        // The inner block ends the device's life, which must also clear the instance pointer
        // checked below.
        IosInputDevice device(0, 0.1f);
        GCController* pad = GCController::connect("Pad");
        device.update(16.0f);
        GCController::disconnect(pad);
    }
    EXPECT_EQ(nullptr, IosInputDevice::getInstance());
    // A static function that can run when there is no instance; the test passes if the call
    // returns.
    IosInputDevice::onControllerPaused();
}
} // namespace

TEST_F(IosInputDeviceTest, ConnectingAndDisconnectingPostTheFrameworksNotifications)
{
    // Name and vendor are copied while the notification runs. The object is kept only as an
    // address to compare and is not followed later.
    struct Seen
    {
        std::string name;
        const void* object;
        std::string vendor;
    };
    std::vector<Seen> seen;
    // Only its address matters: it identifies the observer when both registrations are removed
    // together.
    const int observer = 0;
    for (const char* name : {GCControllerDidConnectNotification, GCControllerDidDisconnectNotification})
        NSNotificationCenter::defaultCenter().addObserver(&observer, name, nullptr, [&seen](const NSNotification& n) {
            // A disconnect posts while the controller still lives.
            const auto* controller = static_cast<const GCController*>(n.object);
            seen.push_back({n.name, n.object, controller->vendorName() != nullptr ? controller->vendorName() : ""});
        });
    GCController* pad = GCController::connect("Pad");
    GCController* unnamed = GCController::connect(nullptr);
    GCController::disconnect(pad);
    GCController::disconnect(pad); // no longer connected: nothing posted
    GCController::disconnectAll();
    // The callback holds a reference to seen, so it has to be removed before this function
    // returns, or a controller change in a later test would write to a dead vector.
    NSNotificationCenter::defaultCenter().removeObserver(&observer);
    // Two connects, one disconnect of pad, and one from disconnectAll for the unnamed controller.
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(GCControllerDidConnectNotification, seen[0].name);
    EXPECT_EQ(pad, seen[0].object);
    EXPECT_EQ("Pad", seen[0].vendor);
    EXPECT_EQ(GCControllerDidConnectNotification, seen[1].name);
    EXPECT_EQ(unnamed, seen[1].object);
    EXPECT_EQ(GCControllerDidDisconnectNotification, seen[2].name);
    EXPECT_EQ(pad, seen[2].object);
    EXPECT_EQ("Pad", seen[2].vendor);
    EXPECT_EQ(GCControllerDidDisconnectNotification, seen[3].name);
    EXPECT_EQ(unnamed, seen[3].object);
}

TEST_F(IosInputDeviceTest, TheDeviceObservesControllerChangesOnlyWhileItLives)
{
    // Kept for the check after the block, where the address serves only as a key to look up and no
    // longer points to a live device.
    const void* address = nullptr;
    {
        IosInputDevice device(0, 0.1f);
        address = &device;
        EXPECT_TRUE(NSNotificationCenter::defaultCenter().isObserving(&device));
        // A second controller does not change the current one's labels.
        GCController::connect("DUALSHOCK 4 Wireless Controller");
        device.update(16.0f);
        GCController::connect("Xbox Wireless Controller");
        device.update(16.0f);
        EXPECT_STREQ("Square", device.getGamepadButtonLabel(0));
    }
    EXPECT_FALSE(NSNotificationCenter::defaultCenter().isObserving(address));
    // Changes after the device is gone reach nothing of it.
    GCController::disconnectAll();
    // Posts a connect notification with no device left; a registration that outlived the device
    // would be called here.
    GCController::connect("Pad");
}
