/*
 * Drives touches, key commands, device motion, screen size and text entry through the iOS classes
 * and checks what reaches a listener or can be read back. Touches enter at a view, commands at the
 * view controller and text at the shared keyboard; they meet in the input device, which passes
 * them to its listeners. The tests do not connect these objects by hand: the views and static
 * methods reach the device that exists at the time. Screen, keyboard and ImeUtil are shared, so
 * tests that change them restore them at the end.
 */
#include "platform/ios/IInputEventListener.h"
#include "platform/ios/IOSKeyboard.h"
#include "platform/ios/IOSMetalView.h"
#include "platform/ios/IOSMetalViewController.h"
#include "platform/ios/ImeUtil.h"
#include "platform/ios/IosInputDevice.h"
#include "platform/ios/SysUtil.h"
#include "platform/linux/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Every event the input device delivers, as text.
class RecordingListener : public IInputEventListener
{
public:
    // One line per event: the character, the key, the modifiers and the direction, so that "key 97
    // 0 0 down" is a typed a and "key 0 8 0 down" is key 8 without a character.
    int32_t keyEvent(uint16_t unicode, uint32_t key, uint32_t modifiers, bool isDown, bool suppress) override
    {
        events.push_back("key " + std::to_string(unicode) + " " + std::to_string(key) + " " +
                         std::to_string(modifiers) + (isDown ? " down" : " up") + (suppress ? " suppressed" : ""));
        return 0;
    }
    int32_t mouseEvent(bool, bool, int32_t, float, float) override { return 0; }
    int32_t touchEvent(bool isDown, bool isUp, int32_t id, float x, float y) override
    {
        touches.push_back({isDown, isUp, id, x, y});
        return 0;
    }
    int32_t inputHook() override { return 0; }

    struct TouchRecord
    {
        bool isDown;
        bool isUp;
        int32_t id;
        float x;
        float y;
    };
    std::vector<std::string> events;
    std::vector<TouchRecord> touches;
};

class InputFixture : public ::testing::Test
{
public:
    void SetUp() override { input.addListener(&listener); }

    // Constructing the device is enough for views and static calls to find it; nothing passes it
    // to them.
    IosInputDevice input{0, 0.1f};
    RecordingListener listener;
};

using ViewTouchTest = InputFixture;

TEST_F(ViewTouchTest, TouchesGetIdsThatAreNeverReused)
{
    IOSMetalView view(800, 400);
    // The addresses of these variables serve as touch handles. Just their being distinct matters;
    // their values are not used.
    int a = 0, b = 0, c = 0;
    const auto touch = [](const void* handle, float x, float y) {
        IOSMetalView::Touch t;
        t.handle = handle;
        t.x = x;
        t.y = y;
        return t;
    };
    // a gets id 1 and b gets id 2. After a has ended, c begins at the same spot and still gets 3,
    // so a listener can't mistake a new finger for an old one.
    view.touchesBegan({touch(&a, 100, 100), touch(&b, 200, 200)});
    view.touchesMoved({touch(&a, 110, 100)});
    view.touchesEnded({touch(&a, 110, 100)});
    view.touchesBegan({touch(&c, 110, 100)});
    view.touchesCancelled({touch(&b, 0, 0)});
    // In order: a and b go down, a moves with both flags false, a goes up, c goes down, and the
    // cancelled b is reported as an up with its old id.
    const struct
    {
        bool isDown;
        bool isUp;
        int32_t id;
    } expected[] = {{true, false, 1}, {true, false, 2}, {false, false, 1}, {false, true, 1}, {true, false, 3},
                    {false, true, 2}};
    // Stops the test on a wrong count, since the loop indexes both lists by the same number.
    ASSERT_EQ(listener.touches.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(listener.touches[i].isDown, expected[i].isDown) << i;
        EXPECT_EQ(listener.touches[i].isUp, expected[i].isUp) << i;
        EXPECT_EQ(listener.touches[i].id, expected[i].id) << i;
    }
    // A cancel reaches the listeners at (-1, -1).
    EXPECT_EQ(listener.touches.back().x, -1.0f);
    EXPECT_EQ(listener.touches.back().y, -1.0f);
    // a has ended and b was cancelled, so c is the one left.
    EXPECT_EQ(view.getNumTrackedTouches(), 1u);

    // A never-seen touch that ends gets a fresh id and leaves the map as it was; one that
    // moves first is taken in.
    int d = 0, e = 0;
    view.touchesEnded({touch(&d, 0, 0)});
    EXPECT_EQ(listener.touches.back().id, 4);
    EXPECT_EQ(view.getNumTrackedTouches(), 1u);
    view.touchesMoved({touch(&e, 0, 0)});
    EXPECT_EQ(listener.touches.back().id, 5);
    EXPECT_EQ(view.getNumTrackedTouches(), 2u);
}

TEST_F(ViewTouchTest, PositionsAreNormalisedFromTheBottomLeft)
{
    IOSMetalView view(844, 390);
    // x is the position divided by the width, y is 1 minus the position divided by the height.
    // Nothing is clamped: -84.4 / 844 gives -0.1, and 1 - 429 / 390 gives -0.1 as well, so a touch
    // outside the view stays recognisable.
    const struct
    {
        float px, py;
        float x, y;
    } positions[] = {{0, 0, 0, 1}, {844, 390, 1, 0}, {422, 195, 0.5f, 0.5f}, {-84.4f, 429, -0.1f, -0.1f}};
    for (const auto& p : positions) {
        IOSMetalView::Touch t;
        t.x = p.px;
        t.y = p.py;
        float x = 0, y = 0;
        view.normalise(t, x, y);
        EXPECT_NEAR(x, p.x, 1e-6) << p.px;
        EXPECT_NEAR(y, p.y, 1e-6) << p.py;
    }
}

// The double-tap flag is the device's to read.
class DoubleTapDevice : public IosInputDevice
{
public:
    DoubleTapDevice() : IosInputDevice(0, 0.1f) {}
    // Overrides the device's own handling to record the flag, which the listener interface does
    // not carry.
    void touchEnded(int32_t, bool doubleTap, float, float, double) override { flags.push_back(doubleTap); }
    std::vector<bool> flags;
};

TEST(ViewDoubleTapTest, OnlyATapCountOfTwoSetsTheFlag)
{
    DoubleTapDevice device;
    IOSMetalView view(100, 100);
    // Three taps are no double tap and neither is a count of 0: the count must be exactly 2.
    for (uint32_t taps : {1u, 2u, 3u, 0u}) {
        IOSMetalView::Touch t;
        t.tapCount = taps;
        view.touchesEnded({t});
    }
    EXPECT_EQ(device.flags, (std::vector<bool>{false, true, false, false}));
}

using KeyCommandTest = InputFixture;

TEST_F(KeyCommandTest, CommandsSendAKeyDownWithoutAKeyUp)
{
    using C = IOSMetalViewController;
    // With option the digits 1 to 9 give keys 282 to 290, which is 281 plus the digit; 0 does not
    // follow that row and gives 96. The modifiers in the event are 0 although option was held, and
    // the arrows need no modifier.
    const struct
    {
        const char* input;
        uint32_t modifiers;
        const char* expected;
    } cases[] = {
        {"0", C::ModifierAlternate, "key 0 96 0 down"},   {"1", C::ModifierAlternate, "key 0 282 0 down"},
        {"9", C::ModifierAlternate, "key 0 290 0 down"},  {C::InputUpArrow, 0, "key 0 273 0 down"},
        {C::InputDownArrow, 0, "key 0 274 0 down"},       {C::InputLeftArrow, 0, "key 0 276 0 down"},
        {C::InputRightArrow, 0, "key 0 275 0 down"},
    };
    for (const auto& c : cases) {
        listener.events.clear();
        EXPECT_TRUE(C::onKeyCommand(c.input, c.modifiers)) << c.input;
        EXPECT_EQ(listener.events, std::vector<std::string>{c.expected}) << c.input;
    }
    // "0" without option and unknown inputs are no commands.
    listener.events.clear();
    EXPECT_FALSE(C::onKeyCommand("0", 0));
    EXPECT_FALSE(C::onKeyCommand("x", C::ModifierAlternate));
    EXPECT_FALSE(C::onKeyCommand(nullptr, 0));
    EXPECT_TRUE(listener.events.empty());

    const auto& commands = C::getKeyCommands();
    // Ten digits in order at indices 0 to 9, then the four arrows with the right one last: 10 + 4
    // = 14.
    ASSERT_EQ(commands.size(), 14u);
    EXPECT_STREQ(commands[0].input, "0");
    EXPECT_STREQ(commands[9].input, "9");
    EXPECT_STREQ(commands[13].input, C::InputRightArrow);
    // 24 is 8 + 16, the bits for orientations 3 and 4. The table below must agree with it: just
    // these two rotate.
    EXPECT_EQ(C::supportedInterfaceOrientations(), 24u);
    const bool rotates[] = {false, false, false, true, true, false};
    for (int32_t o = 0; o < 6; ++o)
        EXPECT_EQ(C::shouldAutorotateToInterfaceOrientation(o), rotates[o]) << o;
}

TEST_F(KeyCommandTest, GravityIsNegatedInXAndYForLandscapeLeft)
{
    // x and y change sign for LandscapeLeft while z stays; orientation 1, which is neither
    // landscape side, is treated like LandscapeRight. The values are exact as floats, so they can
    // be compared without a tolerance.
    const struct
    {
        int32_t orientation;
        float x, y, z;
    } cases[] = {{IOSMetalView::LandscapeRight, 0.25f, -0.5f, -1.0f},
                 {IOSMetalView::LandscapeLeft, -0.25f, 0.5f, -1.0f},
                 {1, 0.25f, -0.5f, -1.0f}};
    for (const auto& c : cases) {
        IOSMetalView::onDeviceMotion(0.25, -0.5, -1.0, c.orientation);
        float x = 9, y = 9, z = 9;
        input.getGravityDirection(x, y, z);
        EXPECT_EQ(x, c.x) << c.orientation;
        EXPECT_EQ(y, c.y) << c.orientation;
        EXPECT_EQ(z, c.z) << c.orientation;
    }
}

TEST(SysUtilTest, ScreenSizeIsTheBoundsTimesTheScaleTruncated)
{
    UIScreen& screen = UIScreen::mainScreen();
    const struct
    {
        // The last case tells truncation from rounding: 50.3 x 2.5 = 125.75 must give 125, and
        // 100.5 x 2.5 = 251.25 gives 251.
        float w, h, scale;
        uint32_t width, height;
    } cases[] = {{844, 390, 3, 2532, 1170}, {1024, 768, 2, 2048, 1536}, {100.5f, 50.3f, 2.5f, 251, 125}};
    for (const auto& c : cases) {
        screen.setBounds(c.w, c.h);
        screen.setNativeScale(c.scale);
        uint32_t width = 0, height = 0;
        SysUtil::getScreenSizeInPixels(width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    // The main screen is shared by the whole program, so the made-up size must not stay behind.
    screen.reset();
}

// The shared keyboard and ImeUtil are one state: each test starts and ends closed.
class TextEntryTest : public InputFixture
{
public:
    void TearDown() override
    {
        ImeUtil::close();
        ImeUtil::setConsoleMode(false);
    }
    static IOSKeyboard& keyboard() { return IOSKeyboard::getSharedInstance(); }
    // Typing is a replacement of length 0 at the end of the field. Positions count UTF-16 units,
    // not characters.
    static void type(const std::u16string& text)
    {
        keyboard().replaceCharacters(static_cast<uint32_t>(keyboard().getFieldText().size()), 0, text);
    }
};

TEST_F(TextEntryTest, OpenWhileOpenChangesNothing)
{
    ASSERT_TRUE(ImeUtil::open("farm", "", "", "", ImeUtilBase::KeyboardEmail, 10, nullptr));
    EXPECT_TRUE(keyboard().isFieldFirstResponder());
    // The second call is refused as a whole: text, keyboard type and maximum remain those of the
    // first. A caller has to close before it can open with new settings.
    EXPECT_FALSE(ImeUtil::open("other", "", "", "", ImeUtilBase::KeyboardNumeric, 3, nullptr));
    EXPECT_EQ(keyboard().getFieldText(), u"farm");
    EXPECT_EQ(keyboard().getPlatformKeyboardType(), IOSKeyboard::PlatformKeyboardEmail);
    EXPECT_EQ(keyboard().getMaxLength(), 10u);
    // The cursor stands behind the four letters of "farm"; once closed the position reads 0.
    EXPECT_EQ(ImeUtil::getCursorPosition(), 4u);
    ImeUtil::close();
    EXPECT_EQ(ImeUtil::getCursorPosition(), 0u);
}

TEST_F(TextEntryTest, KeyboardTypesPickThePlatformKeyboardAndReturnKey)
{
    // Type 1 differs from type 0 in its return key alone, and the unknown type 9 falls back to the
    // default keyboard. The null initial text is accepted as well.
    const struct
    {
        int32_t type;
        int32_t platform;
        int32_t returnKey;
    } cases[] = {{0, IOSKeyboard::PlatformKeyboardDefault, IOSKeyboard::ReturnKeyDone},
                 {1, IOSKeyboard::PlatformKeyboardDefault, IOSKeyboard::ReturnKeySearch},
                 {2, IOSKeyboard::PlatformKeyboardDefault, IOSKeyboard::ReturnKeyDone},
                 {3, IOSKeyboard::PlatformKeyboardUrl, IOSKeyboard::ReturnKeyDone},
                 {4, IOSKeyboard::PlatformKeyboardEmail, IOSKeyboard::ReturnKeyDone},
                 {5, IOSKeyboard::PlatformKeyboardNumberPad, IOSKeyboard::ReturnKeyDone},
                 {9, IOSKeyboard::PlatformKeyboardDefault, IOSKeyboard::ReturnKeyDone}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ImeUtil::open(nullptr, "", "", "", c.type, 5, nullptr));
        EXPECT_EQ(keyboard().getPlatformKeyboardType(), c.platform) << c.type;
        EXPECT_EQ(keyboard().getReturnKeyType(), c.returnKey) << c.type;
        ImeUtil::close();
    }
}

TEST_F(TextEntryTest, ReturnAcceptsTheTypedTextAndADismissalGivesBackTheInitialText)
{
    const struct
    {
        bool pressReturn;
        bool cancelled;
        std::string last;
    } cases[] = {{true, false, "abcd"}, {false, true, "start"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ImeUtil::open("start", "", "", "", 0, 4, nullptr));
        // Replaces all five units of "start". That text is longer than the maximum of 4, yet a
        // dismissal later gives it back in full, so the maximum limits what is typed and not the
        // initial text that is restored.
        keyboard().replaceCharacters(0, 5, u"abcdef");
        // Past the maximum only four units stay, in the field and in the last string.
        EXPECT_EQ(keyboard().getFieldText(), u"abcd");
        EXPECT_EQ(ImeUtil::getLastString(), "abcd");
        if (c.pressReturn)
            keyboard().pressReturn();
        else
            keyboard().dismiss();
        // Starts as the opposite of the expected value, so the check fails if isComplete() does
        // not write it.
        bool cancelled = !c.cancelled;
        EXPECT_TRUE(ImeUtil::isComplete(cancelled));
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(ImeUtil::getLastString(), c.last);
        EXPECT_FALSE(keyboard().isFieldFirstResponder());
        // Both ways of ending hand the focus from the text field back to the root.
        EXPECT_TRUE(keyboard().isRootFirstResponder());
    }
    // Closing while closed does nothing.
    ImeUtil::close();
    EXPECT_EQ(ImeUtil::getLastString(), "start");
}

TEST_F(TextEntryTest, TheMaximumNeverSplitsACharacterOfTwoUnits)
{
    const std::u16string emoji = u"\U0001F600";
    // The emoji takes two UTF-16 units. "ab" and the emoji make 4, so a maximum of 3 would cut it
    // in half and it is dropped entirely, leaving 2 units. With a maximum of 1 nothing of it fits
    // and the field stays empty.
    const struct
    {
        uint32_t max;
        std::u16string typed;
        std::u16string field;
        std::string last;
    } cases[] = {
        {3, u"ab" + emoji, u"ab", "ab"},
        {4, u"ab" + emoji, u"ab" + emoji, "ab\xF0\x9F\x98\x80"},
        {2, u"\u00e9" + emoji, u"\u00e9", "\xC3\xA9"},
        {1, emoji, u"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ImeUtil::open("", "", "", "", 0, c.max, nullptr));
        type(c.typed);
        EXPECT_EQ(keyboard().getFieldText(), c.field) << c.max;
        EXPECT_EQ(ImeUtil::getLastString(), c.last) << c.max;
        ImeUtil::close();
    }
}

TEST_F(TextEntryTest, ConsoleModeSendsTypedCharactersAsKeyEvents)
{
    ASSERT_TRUE(ImeUtil::open("", "", "", "", 0, 255, nullptr));
    ImeUtil::setConsoleMode(true);
    // Announces the keyboard by hand, as no real one appears; the visibility check at the end
    // builds on it.
    keyboard().keyboardWillShow();
    // The steps share one field and must run in this order: "a", "ab", back to "a", then an
    // accented letter at 1 and the emoji at 2. Removing units 2 and 3 sends one key 8, because
    // together they are one character; removing the first two units sends two.
    const struct
    {
        uint32_t start, length;
        std::u16string replacement;
        std::vector<std::string> events;
    } cases[] = {
        {0, 0, u"a", {"key 97 0 0 down"}},
        {1, 0, u"b", {"key 98 0 0 down"}},
        {1, 1, u"", {"key 0 8 0 down"}},
        // A character above 127 arrives as itself, one of two units as one replacement.
        {1, 0, u"\u00e9", {"key 233 0 0 down"}},
        {2, 0, u"\U0001F600", {"key 65533 0 0 down"}},
        {2, 2, u"", {"key 0 8 0 down"}},
        {0, 2, u"", {"key 0 8 0 down", "key 0 8 0 down"}},
    };
    for (const auto& c : cases) {
        listener.events.clear();
        keyboard().replaceCharacters(c.start, c.length, c.replacement);
        EXPECT_EQ(listener.events, c.events);
    }
    // Return sends 13 and the keyboard stays up and the entry open.
    listener.events.clear();
    keyboard().pressReturn();
    EXPECT_EQ(listener.events, std::vector<std::string>{"key 0 13 0 down"});
    EXPECT_TRUE(keyboard().isFieldFirstResponder());
    EXPECT_TRUE(keyboard().isKeyboardVisible());
    // Without console mode return would complete the entry, as the earlier test shows.
    EXPECT_TRUE(ImeUtil::isOpen());
}

TEST(TextConversionTest, Utf8AndUtf16RoundTripAndBadBytesBecomeReplacements)
{
    // Bad input does not round-trip: each byte that can't be decoded becomes U+FFFD, which comes
    // back as the three bytes EF BF BD. The cut sequence E2 82 therefore gives two of them. The
    // literals are split before "b" because it would otherwise be read as part of the hex escape.
    const struct
    {
        const char* utf8;
        std::u16string utf16;
        std::string back;
    } cases[] = {
        {"", u"", ""},
        {"h\xC3\xA9", u"h\u00e9", "h\xC3\xA9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IOSKeyboard::utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(IOSKeyboard::utf16ToUtf8(c.utf16), c.back) << c.utf8;
    }
    // Half of a pair without its partner has no UTF-8 form and becomes the replacement character
    // too.
    EXPECT_EQ(IOSKeyboard::utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
    EXPECT_EQ(IOSKeyboard::utf8ToUtf16(nullptr), u"");
}
} // namespace
