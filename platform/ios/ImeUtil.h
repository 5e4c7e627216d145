#pragma once

#include <cstdint>
#include <string>

class ImeUtilBase
{
public:
    // Decides which typed characters the keyboard takes.
    class ICharacterFilter
    {
    public:
        virtual ~ICharacterFilter() = default;
        virtual bool accept(uint32_t codePoint) const = 0;
    };

    enum KeyboardType : int32_t
    {
        KeyboardNormal = 0,
        KeyboardSearch = 1,
        KeyboardPassword = 2,
        KeyboardUrl = 3,
        KeyboardEmail = 4,
        KeyboardNumeric = 5,
    };
};

// Text entry through the platform's on-screen keyboard (IOSKeyboard), one entry at a time,
// on the main thread. The keyboard's text field reports its edits back through the on...
// calls; in console mode its edits go to the input device's listeners as key events.
class ImeUtil : public ImeUtilBase
{
public:
    static bool isSupported() { return true; }
    // Title, description, placeholder and filter are not shown or used on this platform.
    // False, changing nothing, while an entry is open.
    static bool open(const char* text, const char* title, const char* description, const char* placeholder,
                     int32_t keyboardType, uint32_t maxCharacters, const ICharacterFilter* filter);
    static bool isOpen();
    // True once closed; cancelled when it was closed without the return key.
    static bool isComplete(bool& cancelled);
    static const std::string& getLastString();
    // UTF-16 code units before the text field's selection while open, else 0.
    static uint32_t getCursorPosition();
    // Ends an open entry as a dismissal.
    static void close();
    // The view that holds the keyboard's text field.
    static void setOwningView(void* view);
    static void setConsoleMode(bool consoleMode);
    static bool isConsoleMode();
    static int32_t getKeyboardType();
    static uint32_t getMaxCharacters();

    // From the keyboard: the field's text changed (cut to the character limit), the return
    // key was pressed, editing ended otherwise.
    static void onTextChanged(const char* text);
    static void onReturnKey();
    static void onEndEditing();
};
