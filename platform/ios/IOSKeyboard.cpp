#include "platform/ios/IOSKeyboard.h"

#include "base/string/StringUtilUtf8.h"
#include "platform/ios/ImeUtil.h"
#include "platform/ios/IosInputDevice.h"

#include <algorithm>
#include <vector>

namespace
{
bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code points of UTF-16 text; a lone surrogate counts as one of its own.
std::vector<uint32_t> codePoints(const std::u16string& text)
{
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            points.push_back(0x10000u + ((static_cast<uint32_t>(unit) - 0xD800u) << 10) +
                             (static_cast<uint32_t>(text[i + 1]) - 0xDC00u));
            ++i;
        } else {
            points.push_back(unit);
        }
    }
    return points;
}

void appendUtf16(uint32_t codePoint, std::u16string& out)
{
    if (codePoint >= 0x10000 && codePoint <= 0x10FFFF) {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else if (codePoint < 0x10000) {
        out += static_cast<char16_t>(codePoint);
    } else {
        out += static_cast<char16_t>(IOSKeyboard::ReplacementCharacter);
    }
}
} // namespace

IOSKeyboard& IOSKeyboard::getSharedInstance()
{
    static IOSKeyboard instance;
    return instance;
}

std::u16string IOSKeyboard::cutToLength(const std::u16string& text, uint32_t maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    size_t cut = maxUnits;
    // Half a pair would leave the field with a broken character.
    if (cut > 0 && isHighSurrogate(text[cut - 1]) && isLowSurrogate(text[cut]))
        --cut;
    return text.substr(0, cut);
}

std::u16string IOSKeyboard::utf8ToUtf16(const char* text)
{
    std::u16string out;
    if (text == nullptr)
        return out;
    while (*text != '\0') {
        uint32_t codePoint = 0;
        const uint32_t length = StringUtil::getUtf8SequenceLength(text);
        if (length == 0) {
            out += static_cast<char16_t>(ReplacementCharacter);
            ++text;
            continue;
        }
        StringUtil::utf8Decode(text, codePoint);
        appendUtf16(codePoint, out);
        text += length;
    }
    return out;
}

std::string IOSKeyboard::utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (uint32_t codePoint : codePoints(text)) {
        // A lone surrogate has no UTF-8 form.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            codePoint = ReplacementCharacter;
        char bytes[4];
        out.append(bytes, StringUtil::utf8Encode(codePoint, bytes));
    }
    return out;
}

void IOSKeyboard::startKeyboard(int32_t keyboardType, const char* text, uint32_t maxLength)
{
    m_maxLength = maxLength;
    m_hasPreviousText = false;
    m_previousText.clear();
    m_fieldText = utf8ToUtf16(text);
    m_selection = static_cast<uint32_t>(m_fieldText.size());
    m_returnKeyType = keyboardType == ImeUtilBase::KeyboardSearch ? ReturnKeySearch : ReturnKeyDone;
    switch (keyboardType) {
    case ImeUtilBase::KeyboardUrl:
        m_platformType = PlatformKeyboardUrl;
        break;
    case ImeUtilBase::KeyboardEmail:
        m_platformType = PlatformKeyboardEmail;
        break;
    case ImeUtilBase::KeyboardNumeric:
        m_platformType = PlatformKeyboardNumberPad;
        break;
    default:
        m_platformType = PlatformKeyboardDefault;
        break;
    }
    m_fieldFirstResponder = true;
    m_rootFirstResponder = false;
}

void IOSKeyboard::stopKeyboard()
{
    resignField();
}

void IOSKeyboard::resignField()
{
    if (m_fieldFirstResponder && shouldEndEditing())
        m_fieldFirstResponder = false;
    m_rootFirstResponder = true;
}

void IOSKeyboard::replaceCharacters(uint32_t start, uint32_t length, const std::u16string& replacement)
{
    if (!m_fieldFirstResponder)
        return;
    start = std::min<uint32_t>(start, static_cast<uint32_t>(m_fieldText.size()));
    length = std::min<uint32_t>(length, static_cast<uint32_t>(m_fieldText.size()) - start);
    if (!shouldChangeCharacters(start, length, replacement))
        return;
    m_fieldText.replace(start, length, replacement);
    m_selection = start + static_cast<uint32_t>(replacement.size());
    onEditingChanged();
}

void IOSKeyboard::pressReturn()
{
    if (m_fieldFirstResponder)
        shouldReturn();
}

void IOSKeyboard::dismiss()
{
    resignField();
}

bool IOSKeyboard::shouldChangeCharacters(uint32_t start, uint32_t length, const std::u16string& replacement)
{
    if (!m_consoleMode)
        return true;
    std::u16string next = m_fieldText;
    start = std::min<uint32_t>(start, static_cast<uint32_t>(next.size()));
    next.replace(start, std::min<size_t>(length, next.size() - start), replacement);
    sendConsoleKeys(m_hasPreviousText ? m_previousText : std::u16string(), next);
    m_previousText = next;
    m_hasPreviousText = true;
    return true;
}

void IOSKeyboard::sendConsoleKeys(const std::u16string& previous, const std::u16string& next)
{
    IosInputDevice* device = IosInputDevice::getInstance();
    if (device == nullptr)
        return;
    // Counted in characters, so a character of two code units is one key either way.
    const std::vector<uint32_t> before = codePoints(previous);
    const std::vector<uint32_t> after = codePoints(next);
    if (after.size() < before.size()) {
        for (size_t i = after.size(); i < before.size(); ++i)
            device->sendKeyEvent(0, KeyBackspace);
        return;
    }
    for (size_t i = before.size(); i < after.size(); ++i) {
        const uint32_t codePoint = after[i];
        device->sendKeyEvent(codePoint < 0x10000 ? static_cast<uint16_t>(codePoint) : ReplacementCharacter, 0);
    }
}

void IOSKeyboard::onEditingChanged()
{
    if (m_fieldText.size() > m_maxLength) {
        m_fieldText = cutToLength(m_fieldText, m_maxLength);
        m_selection = std::min<uint32_t>(m_selection, static_cast<uint32_t>(m_fieldText.size()));
    }
    ImeUtil::onTextChanged(utf16ToUtf8(m_fieldText).c_str());
}

bool IOSKeyboard::shouldReturn()
{
    if (m_consoleMode) {
        if (IosInputDevice* device = IosInputDevice::getInstance())
            device->sendKeyEvent(0, KeyReturn);
        return true;
    }
    ImeUtil::onReturnKey();
    resignField();
    return true;
}

bool IOSKeyboard::shouldEndEditing()
{
    ImeUtil::onEndEditing();
    return true;
}
