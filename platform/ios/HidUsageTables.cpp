/*
 * Translates between numeric HID usages and their English names using constant tables. A table of
 * pages points to one usage array per listed page, and both directions first find the page and
 * then scan its array from front to back. Names go out through a buffer the caller supplies, so no
 * call allocates or shares changing state. A page without an array has a count of zero, so its
 * usages come out as numbers and no name is found on it.
 */
#include "platform/ios/HidUsageTables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{
using Usage = HidUsageTables::Usage;

// The entries need not be in id order (0x80 stands before 0x30 here), because the lookups scan
// from the front; a binary search would miss some. The entry for id 0 is reached only by name:
// getUsageName answers id 0 before it looks at a table, while findUsageByName gives 0x10000 for
// "Undefined" on this page.
const Usage GenericDesktop[] = {{"Undefined", 0x00}, {"Pointer", 0x01}, {"Mouse", 0x02}, {"Joystick", 0x04},
    {"Gamepad", 0x05}, {"Keyboard", 0x06}, {"Keypad", 0x07}, {"Multi-axis Controller", 0x08},
    {"Tablet PC System Controls", 0x09}, {"System Control", 0x80}, {"X", 0x30}, {"Y", 0x31}, {"Z", 0x32},
    {"Rx", 0x33}, {"Ry", 0x34}, {"Rz", 0x35}, {"Slider", 0x36}, {"Dial", 0x37}, {"Wheel", 0x38},
    {"Hat switch", 0x39}, {"Counted Buffer", 0x3A}, {"Byte Count", 0x3B}, {"Motion Wakeup", 0x3C},
    {"Start", 0x3D}, {"Select", 0x3E}, {"Vx", 0x40}, {"Vy", 0x41}, {"Vz", 0x42}, {"Vbrx", 0x43}, {"Vbry", 0x44},
    {"Vbrz", 0x45}, {"Vno", 0x46}, {"Feature Notification", 0x47}, {"Resolution Multiplier", 0x48},
    {"System Power Down", 0x81}, {"System Sleep", 0x82}, {"System Wake Up", 0x83}, {"System Context Menu", 0x84},
    {"System Main Menu", 0x85}, {"System App Menu", 0x86}, {"System Menu Help", 0x87},
    {"System Menu Exit", 0x88}, {"System Menu Select", 0x89}, {"System Menu Right", 0x8A},
    {"System Menu Left", 0x8B}, {"System Menu Up", 0x8C}, {"System Menu Down", 0x8D},
    {"System Cold Restart", 0x8E}, {"System Warm Restart", 0x8F}, {"D-pad Up", 0x90}, {"D-pad Down", 0x91},
    {"D-pad Right", 0x92}, {"D-pad Left", 0x93}, {"System Dock", 0xA0}, {"System Undock", 0xA1},
    {"System Setup", 0xA2}, {"System Break", 0xA3}, {"System Debugger Break", 0xA4}, {"Application Break", 0xA5},
    {"Application Debugger Break", 0xA6}, {"System Speaker Mute", 0xA7}, {"System Hibernate", 0xA8},
    {"System Display Invert", 0xB0}, {"System Display Internal", 0xB1}, {"System Display External", 0xB2},
    {"System Display Both", 0xB3}, {"System Display Dual", 0xB4}, {"System Display Toggle Int/Ext", 0xB5},
    {"System Display Swap Primary/Secondary", 0xB6}, {"System Display LCD Autoscale", 0xB7}};

// The ids have gaps, such as 0x0D to 0x1F. A usage in a gap has no name, so 0x00020010 comes out
// as "0x0010".
const Usage SimulationControls[] = {{"Flight Simulation Device", 0x01}, {"Automobile Simulation Device", 0x02},
    {"Tank Simulation Device", 0x03}, {"Spaceship Simulation Device", 0x04}, {"Submarine Simulation Device", 0x05},
    {"Sailing Simulation Device", 0x06}, {"Motorcycle Simulation Device", 0x07}, {"Sports Simulation Device", 0x08},
    {"Airplane Simulation Device", 0x09}, {"Helicopter Simulation Device", 0x0A},
    {"Magic Carpet Simulation Device", 0x0B}, {"Bicycle Simulation Device", 0x0C}, {"Flight Control Stick", 0x20},
    {"Flight Stick", 0x21}, {"Cyclic Control", 0x22}, {"Cyclic Trim", 0x23}, {"Flight Yoke", 0x24},
    {"Track Control", 0x25}, {"Aileron", 0xB0}, {"Aileron Trim", 0xB1}, {"Anti-Torque Control", 0xB2},
    {"Autopilot Enable", 0xB3}, {"Chaff Release", 0xB4}, {"Collective Control", 0xB5}, {"Dive Brake", 0xB6},
    {"Electronic Countermeasures", 0xB7}, {"Elevator", 0xB8}, {"Elevator Trim", 0xB9}, {"Rudder", 0xBA},
    {"Throttle", 0xBB}, {"Flight Communications", 0xBC}, {"Flare Release", 0xBD}, {"Landing Gear", 0xBE},
    {"Toe Brake", 0xBF}, {"Trigger", 0xC0}, {"Weapons Arm", 0xC1}, {"Weapons Select", 0xC2}, {"Wing Flaps", 0xC3},
    {"Accelerator", 0xC4}, {"Brake", 0xC5}, {"Clutch", 0xC6}, {"Shifter", 0xC7}, {"Steering", 0xC8},
    {"Turret Direction", 0xC9}, {"Barrel Elevation", 0xCA}, {"Dive Plane", 0xCB}, {"Ballast", 0xCC},
    {"Bicycle Crank", 0xCD}, {"Handle Bars", 0xCE}, {"Front Brake", 0xCF}, {"Rear Brake", 0xD0}};

// Usage 0x00030006, for example, is page 0x03 and id 0x06, and gives "Head Mounted Display".
const Usage VrControls[] = {{"Belt", 0x01}, {"Body Suit", 0x02}, {"Flexor", 0x03}, {"Glove", 0x04},
    {"Head Tracker", 0x05}, {"Head Mounted Display", 0x06}, {"Hand Tracker", 0x07}, {"Oculometer", 0x08},
    {"Vest", 0x09}, {"Animatronic Device", 0x0A}, {"Stereo Enable", 0x20}, {"Display Enable", 0x21}};

// "1 Iron", "10 Iron", "11 Iron" and "1 Wood" begin with the same character, so the first-letter
// test in findUsageByName lets all four through and the full comparison tells them apart.
const Usage SportControls[] = {{"Baseball Bat", 0x01}, {"Golf Club", 0x02}, {"Rowing Machine", 0x03},
    {"Treadmill", 0x04}, {"Oar", 0x30}, {"Slope", 0x31}, {"Rate", 0x32}, {"Stick Speed", 0x33},
    {"Stick Face Angle", 0x34}, {"Stick Heel/Toe", 0x35}, {"Stick Follow Through", 0x36}, {"Stick Tempo", 0x37},
    {"Stick Type", 0x38}, {"Stick Height", 0x39}, {"Putter", 0x50}, {"1 Iron", 0x51}, {"2 Iron", 0x52},
    {"3 Iron", 0x53}, {"4 Iron", 0x54}, {"5 Iron", 0x55}, {"6 Iron", 0x56}, {"7 Iron", 0x57}, {"8 Iron", 0x58},
    {"9 Iron", 0x59}, {"10 Iron", 0x5A}, {"11 Iron", 0x5B}, {"Sand Wedge", 0x5C}, {"Loft Wedge", 0x5D},
    {"Power Wedge", 0x5E}, {"1 Wood", 0x5F}, {"3 Wood", 0x60}, {"5 Wood", 0x61}, {"7 Wood", 0x62},
    {"9 Wood", 0x63}};

// Id 0x38 has no entry here, so 0x00050038 comes out as "0x0038".
const Usage GameControls[] = {{"3D Game Controller", 0x01}, {"Pinball Device", 0x02}, {"Gun Device", 0x03},
    {"Point of View", 0x20}, {"Turn Right/Left", 0x21}, {"Pitch Forward/Backward", 0x22}, {"Roll Right/Left", 0x23},
    {"Move Right/Left", 0x24}, {"Move Forward/Backward", 0x25}, {"Move Up/Down", 0x26}, {"Lean Right/Left", 0x27},
    {"Lean Forward/Backward", 0x28}, {"Height of POV", 0x29}, {"Flipper", 0x2A}, {"Secondary Flipper", 0x2B},
    {"Bump", 0x2C}, {"New Game", 0x2D}, {"Shoot Ball", 0x2E}, {"Player", 0x2F}, {"Gun Bolt", 0x30},
    {"Gun Clip", 0x31}, {"Gun Selector", 0x32}, {"Gun Single Shot", 0x33}, {"Gun Burst", 0x34},
    {"Gun Automatic", 0x35}, {"Gun Safety", 0x36}, {"Gamepad Fire/Jump", 0x37}, {"Gamepad Trigger", 0x39}};

// Takes the array by reference, so the length comes from its type and follows the table when
// entries are added. A plain pointer does not compile here, where a sizeof division would give a
// wrong count.
template <size_t N>
constexpr uint32_t count(const Usage (&)[N])
{
    return static_cast<uint32_t>(N);
}
} // namespace

// NumPages must equal the number of rows. An extra row fails to compile, but a missing one leaves
// a zeroed entry at the end, which getPage(0) would then return as a known page. A row without
// usages needs the count 0 beside its null pointer, since the scans test only the count before
// they read the array.
const HidUsageTables::Page HidUsageTables::s_pages[NumPages] = {
    {"Generic Desktop", 0x01, GenericDesktop, count(GenericDesktop)},
    {"Simulation Controls", 0x02, SimulationControls, count(SimulationControls)},
    {"VR Controls", 0x03, VrControls, count(VrControls)},
    {"Sport Controls", 0x04, SportControls, count(SportControls)},
    {"Game Controls", 0x05, GameControls, count(GameControls)},
    {"Generic Device Controls", 0x06, nullptr, 0},
    {"Keyboard/Keypad", 0x07, nullptr, 0},
    {"LEDs", 0x08, nullptr, 0},
    {"Button", 0x09, nullptr, 0},
    {"Ordinal", 0x0A, nullptr, 0},
    {"Telephony", 0x0B, nullptr, 0},
    {"Consumer", 0x0C, nullptr, 0},
    {"Digitizer", 0x0D, nullptr, 0},
    {"PID", 0x0F, nullptr, 0},
    {"Unicode", 0x10, nullptr, 0},
    {"Alphanumeric Display", 0x14, nullptr, 0},
    {"Medical Instruments", 0x40, nullptr, 0},
    {"Monitor0", 0x80, nullptr, 0},
    {"Monitor1", 0x81, nullptr, 0},
    {"Monitor2", 0x82, nullptr, 0},
    {"Monitor3", 0x83, nullptr, 0},
    {"Power0", 0x84, nullptr, 0},
    {"Power1", 0x85, nullptr, 0},
    {"Power2", 0x86, nullptr, 0},
    {"Power3", 0x87, nullptr, 0},
    {"Bar Code Scanner", 0x8C, nullptr, 0},
    {"Scale", 0x8D, nullptr, 0},
    {"Magnetic Stripe Reader", 0x8E, nullptr, 0},
    {"Reserved Point of Sale", 0x8F, nullptr, 0},
    {"Camera Control", 0x90, nullptr, 0},
    {"Arcade", 0x91, nullptr, 0},
};

// The argument is the bare page number, not a whole usage: pass 0x01, not 0x00010030. The result
// points into the static table, so it stays valid and must not be freed.
const HidUsageTables::Page* HidUsageTables::getPage(uint32_t page)
{
    for (const Page& p : s_pages)
        if (p.page == page)
            return &p;
    return nullptr;
}

namespace
{
// As snprintf "%s" into a NameBufferSize buffer, without the format machinery (the mapping
// files ask for a name per axis).
const char* copyName(const char* name, char* buffer)
{
    // One byte is kept back for the terminator, so at most 37 characters are copied. The longest
    // name in the tables has exactly 37 and is not cut; a longer one added without raising
    // NameBufferSize would lose its end.
    const size_t length = std::min<size_t>(std::strlen(name), HidUsageTables::NameBufferSize - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return buffer;
}
} // namespace

const char* HidUsageTables::getUsageName(uint32_t usage, char* buffer)
{
    // The low half is the id and the high half the page: 0x00010030 splits into id 0x30 and page
    // 0x01, which gives "X".
    const uint32_t id = usage & 0xFFFFu;
    if (id == 0)
        return copyName("Undefined", buffer);
    if (const Page* page = getPage(usage >> 16)) {
        for (uint32_t i = 0; i < page->numUsages; ++i) {
            if (page->usages[i].id == id)
                return copyName(page->usages[i].name, buffer);
        }
    }
    // Reached for an unknown page, a page without a list or an id missing from its list. The mask
    // above keeps the id to four hex digits, so the text takes seven bytes with its terminator.
    // The page is not part of it: 0x00090001 and 0x000C0001 both give "0x0001".
    std::snprintf(buffer, NameBufferSize, "0x%4.4X", id);
    return buffer;
}

uint32_t HidUsageTables::findUsageByName(const char* name, uint32_t page)
{
    const Page* p = getPage(page);
    if (p == nullptr || name == nullptr)
        return 0;
    // First letters that differ ignoring case (c | 0x20 is equal for both cases of a
    // letter, and for equal bytes) need no full comparison.
    const int first = static_cast<unsigned char>(name[0]) | 0x20;
    // The letter test is only a quick filter and may let unequal characters through; strcasecmp
    // decides. For example "slider" on page 0x01 passes it at "Select", fails the comparison
    // there, then matches "Slider" and returns 0x10036.
    for (uint32_t i = 0; i < p->numUsages; ++i)
        if ((static_cast<unsigned char>(p->usages[i].name[0]) | 0x20) == first &&
            strcasecmp(p->usages[i].name, name) == 0)
            return page * 0x10000u + p->usages[i].id;
    return 0;
}
