/*
 * Maps hardware key commands to engine key codes through one fixed table, searched linearly, and
 * sends the match to the input device as a key press.
 */
#include "platform/ios/IOSMetalViewController.h"

#include "platform/ios/IosInputDevice.h"

#include <cstring>

const std::array<IOSMetalViewController::KeyCommand, 14>& IOSMetalViewController::getKeyCommands()
{
    static const std::array<KeyCommand, 14> commands = {{
        {"0", ModifierAlternate, 96},
        {"1", ModifierAlternate, 282},
        {"2", ModifierAlternate, 283},
        {"3", ModifierAlternate, 284},
        {"4", ModifierAlternate, 285},
        {"5", ModifierAlternate, 286},
        {"6", ModifierAlternate, 287},
        {"7", ModifierAlternate, 288},
        {"8", ModifierAlternate, 289},
        {"9", ModifierAlternate, 290},
        {InputUpArrow, 0, 273},
        {InputDownArrow, 0, 274},
        {InputLeftArrow, 0, 276},
        {InputRightArrow, 0, 275},
    }};
    return commands;
}

bool IOSMetalViewController::onKeyCommand(const char* input, uint32_t modifiers)
{
    if (input == nullptr)
        return false;
    for (const KeyCommand& command : getKeyCommands()) {
        // Modifiers must match exactly: option with "1" sends 282, while "1" alone or with a
        // further modifier finds nothing.
        if (command.modifiers != modifiers || strcmp(command.input, input) != 0)
            continue;
        if (IosInputDevice* device = IosInputDevice::getInstance())
            device->sendKeyPressed(command.key);
        // A matching command counts as handled even when there is no input device to receive it.
        return true;
    }
    return false;
}
