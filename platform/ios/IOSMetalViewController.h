#pragma once

#include <array>
#include <cstdint>

// Owns the Metal view: landscape only, no status bar, first responder so that hardware
// keys arrive as key commands, each a key-down of an engine key code without a key-up.
class IOSMetalViewController
{
public:
    struct KeyCommand
    {
        const char* input;
        uint32_t modifiers;
        uint32_t key;
    };

    // The platform's modifier flag of the option key, and the arrow keys' input names.
    static constexpr uint32_t ModifierAlternate = 0x80000;
    static constexpr const char* InputUpArrow = "UIKeyInputUpArrow";
    static constexpr const char* InputDownArrow = "UIKeyInputDownArrow";
    static constexpr const char* InputLeftArrow = "UIKeyInputLeftArrow";
    static constexpr const char* InputRightArrow = "UIKeyInputRightArrow";
    // Landscape left and landscape right.
    static constexpr uint32_t SupportedOrientations = 24;

    // "0" to "9" with option, then up, down, left, right.
    static const std::array<KeyCommand, 14>& getKeyCommands();
    // Sends the command's key to the input device; false for an input that is no command.
    static bool onKeyCommand(const char* input, uint32_t modifiers);

    static uint32_t supportedInterfaceOrientations() { return SupportedOrientations; }
    static bool shouldAutorotate() { return true; }
    // Landscape right (3) and landscape left (4) only.
    static bool shouldAutorotateToInterfaceOrientation(int32_t orientation)
    {
        return orientation == 3 || orientation == 4;
    }
    static bool prefersStatusBarHidden() { return true; }
    static bool canBecomeFirstResponder() { return true; }
};
