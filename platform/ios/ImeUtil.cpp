/*
 * Keeps the state of the single text entry and passes its start and stop to the shared keyboard.
 * Opening stores the start text and limit, edits then replace the last string, and either the
 * return key or the end of editing closes the entry. Whichever closes it first decides whether it
 * counts as cancelled, as later closing calls find it no longer open.
 */
#include "platform/ios/ImeUtil.h"

#include "platform/ios/IOSKeyboard.h"

namespace
{
struct ImeState
{
    bool open = false;
    bool cancelled = false;
    bool consoleMode = false;
    int32_t keyboardType = ImeUtilBase::KeyboardNormal;
    uint32_t maxCharacters = 0;
    std::string lastString;
    std::string initialString;
};

ImeState& state()
{
    static ImeState instance;
    return instance;
}

// The UTF-8 text cut to at most `limit` UTF-16 code units, never inside a character; the
// units kept go to `units`.
std::string cutToUtf16Units(const std::string& text, uint32_t limit, uint32_t& units)
{
    units = 0;
    size_t at = 0;
    while (at < text.size()) {
        // The lead byte gives the character's length; four-byte characters need a surrogate pair,
        // so two units. With limit 2, "a" followed by a four-byte character gives only "a", since
        // 1 + 2 exceeds 2.
        const uint8_t lead = static_cast<uint8_t>(text[at]);
        const size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const uint32_t width = bytes == 4 ? 2 : 1;
        if (units + width > limit || at + bytes > text.size())
            break;
        units += width;
        at += bytes;
    }
    return text.substr(0, at);
}
} // namespace

bool ImeUtil::open(const char* text, const char*, const char*, const char*, int32_t keyboardType,
                   uint32_t maxCharacters, const ICharacterFilter*)
{
    ImeState& s = state();
    if (s.open)
        return false;
    s.initialString = text != nullptr ? text : "";
    s.keyboardType = keyboardType;
    s.maxCharacters = maxCharacters;
    s.lastString = s.initialString;
    IOSKeyboard::getSharedInstance().startKeyboard(keyboardType, s.initialString.c_str(), maxCharacters);
    // Set only after the keyboard has started, so an end of editing reported during the start is
    // ignored.
    s.open = true;
    return true;
}

bool ImeUtil::isOpen()
{
    return state().open;
}

bool ImeUtil::isComplete(bool& cancelled)
{
    const ImeState& s = state();
    // The flag may be left over from an earlier entry, so it is reported only while closed.
    cancelled = !s.open && s.cancelled;
    return !s.open;
}

const std::string& ImeUtil::getLastString()
{
    return state().lastString;
}

uint32_t ImeUtil::getCursorPosition()
{
    return state().open ? IOSKeyboard::getSharedInstance().getCursorPosition() : 0;
}

void ImeUtil::close()
{
    if (!state().open)
        return;
    // Stopping ends editing as a dismissal; without a field in charge that is done here.
    IOSKeyboard::getSharedInstance().stopKeyboard();
    // Does nothing if stopping the keyboard has already closed the entry.
    onEndEditing();
}

void ImeUtil::setOwningView(void* view)
{
    IOSKeyboard::getSharedInstance().setOwningView(view);
}

void ImeUtil::setConsoleMode(bool consoleMode)
{
    state().consoleMode = consoleMode;
    IOSKeyboard::getSharedInstance().setConsoleMode(consoleMode);
}

bool ImeUtil::isConsoleMode()
{
    return state().consoleMode;
}

int32_t ImeUtil::getKeyboardType()
{
    return state().keyboardType;
}

uint32_t ImeUtil::getMaxCharacters()
{
    return state().maxCharacters;
}

void ImeUtil::onTextChanged(const char* text)
{
    ImeState& s = state();
    uint32_t units = 0;
    s.lastString = cutToUtf16Units(text != nullptr ? text : "", s.maxCharacters, units);
}

void ImeUtil::onReturnKey()
{
    ImeState& s = state();
    // In console mode the return key leaves the entry open.
    if (s.consoleMode || !s.open)
        return;
    s.cancelled = false;
    s.open = false;
}

void ImeUtil::onEndEditing()
{
    ImeState& s = state();
    if (!s.open)
        return;
    s.cancelled = true;
    s.open = false;
    // A dismissal discards the edits and brings back the start text.
    s.lastString = s.initialString;
}
