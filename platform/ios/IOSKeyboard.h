#pragma once

#include <cstdint>
#include <string>

// The on-screen keyboard behind ImeUtil: a hidden one-line text field that, as first
// responder, brings up the system keyboard. The window system feeds its edits, return key
// and dismissal in through the delegate calls; the edits flow back to ImeUtil as text, or in
// console mode as key events to the input device's listeners. Lengths and positions are in
// UTF-16 code units, as the platform's text field counts them. Main thread only.
class IOSKeyboard
{
public:
    // The platform's keyboard and return-key kinds used here.
    enum PlatformKeyboardType : int32_t
    {
        PlatformKeyboardDefault = 0,
        PlatformKeyboardUrl = 3,
        PlatformKeyboardNumberPad = 4,
        PlatformKeyboardEmail = 7,
    };
    enum ReturnKeyType : int32_t
    {
        ReturnKeySearch = 6,
        ReturnKeyDone = 9,
    };
    // Engine key codes the console receives.
    static constexpr uint32_t KeyBackspace = 8;
    static constexpr uint32_t KeyReturn = 13;
    // What a character outside the 16-bit range of a key event arrives as.
    static constexpr uint16_t ReplacementCharacter = 0xFFFD;

    static IOSKeyboard& getSharedInstance();

    // The view that holds the text field, hidden.
    void setOwningView(void* view) { m_owningView = view; }
    void* getOwningView() const { return m_owningView; }
    // Engine keyboard type 0..5, the start text (UTF-8, null for none), the maximum length.
    void startKeyboard(int32_t keyboardType, const char* text, uint32_t maxLength);
    // Ends editing as a dismissal and hands first responder back to the root controller.
    void stopKeyboard();
    // From the start of the text to the start of the selection.
    uint32_t getCursorPosition() const { return m_selection; }
    void setConsoleMode(bool consoleMode) { m_consoleMode = consoleMode; }
    bool isConsoleMode() const { return m_consoleMode; }

    // What the platform's text field does on a typed change, a return key and a dismissal of
    // the keyboard: each runs the delegate calls below in the platform's order.
    void replaceCharacters(uint32_t start, uint32_t length, const std::u16string& replacement);
    void pressReturn();
    void dismiss();

    // Delegate calls of the text field.
    bool shouldChangeCharacters(uint32_t start, uint32_t length, const std::u16string& replacement);
    void onEditingChanged();
    bool shouldReturn();
    bool shouldEndEditing();
    void keyboardWillShow() { m_keyboardVisible = true; }
    void keyboardWillHide() { m_keyboardVisible = false; }

    const std::u16string& getFieldText() const { return m_fieldText; }
    bool isFieldFirstResponder() const { return m_fieldFirstResponder; }
    bool isRootFirstResponder() const { return m_rootFirstResponder; }
    bool isKeyboardVisible() const { return m_keyboardVisible; }
    uint32_t getMaxLength() const { return m_maxLength; }
    int32_t getPlatformKeyboardType() const { return m_platformType; }
    int32_t getReturnKeyType() const { return m_returnKeyType; }

    // The text cut to at most maxUnits code units, never inside a surrogate pair.
    static std::u16string cutToLength(const std::u16string& text, uint32_t maxUnits);
    static std::u16string utf8ToUtf16(const char* text);
    static std::string utf16ToUtf8(const std::u16string& text);

private:
    IOSKeyboard() = default;

    // The field leaves first responder, which ends editing; the root controller takes over.
    void resignField();
    void sendConsoleKeys(const std::u16string& previous, const std::u16string& next);

    void* m_owningView = nullptr;
    std::u16string m_fieldText;
    uint32_t m_selection = 0;
    uint32_t m_maxLength = 0;
    std::u16string m_previousText;
    bool m_hasPreviousText = false;
    bool m_consoleMode = false;
    bool m_keyboardVisible = false;
    bool m_fieldFirstResponder = false;
    bool m_rootFirstResponder = true;
    int32_t m_platformType = PlatformKeyboardDefault;
    int32_t m_returnKeyType = ReturnKeyDone;
};
