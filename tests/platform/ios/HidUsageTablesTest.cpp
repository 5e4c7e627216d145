#include "platform/ios/HidUsageTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
std::string nameOf(uint32_t usage)
{
    char buffer[HidUsageTables::NameBufferSize];
    return HidUsageTables::getUsageName(usage, buffer);
}

TEST(HidUsageTablesTest, UsageNames)
{
    const std::pair<uint32_t, const char*> cases[] = {{0x00010030, "X"}, {0x00090001, "0x0001"},
        {0x00050000, "Undefined"}, {0x00010031, "Y"}, {0x00010005, "Gamepad"}, {0x00010003, "0x0003"},
        {0x00770031, "0x0031"}, {0x000200BA, "Rudder"}, {0x00040063, "9 Wood"}, {0x00050038, "0x0038"},
        {0x00050039, "Gamepad Trigger"}, {0x0003FFFF, "0xFFFF"}};
    for (const auto& [usage, name] : cases)
        EXPECT_EQ(name, nameOf(usage)) << std::hex << usage;
}

TEST(HidUsageTablesTest, FindUsageByNameIgnoresCaseAndStaysInItsPage)
{
    const std::tuple<const char*, uint32_t, uint32_t> cases[] = {{"rz", 1, 0x00010035}, {"X", 9, 0},
        {"undefined", 1, 0x00010000}, {"SLIDER", 1, 0x00010036}, {"Rudder", 1, 0}, {"rudder", 2, 0x000200BA},
        {"X", 0x0E, 0}, {"", 1, 0}, {"X#1", 1, 0}};
    for (const auto& [name, page, usage] : cases)
        EXPECT_EQ(usage, HidUsageTables::findUsageByName(name, page)) << name << " " << page;
}

TEST(HidUsageTablesTest, PagesAndListSizes)
{
    EXPECT_EQ(nullptr, HidUsageTables::getPage(0x0E));
    EXPECT_EQ(nullptr, HidUsageTables::getPage(0x10001));
    const std::pair<uint32_t, const char*> pages[] = {{0x01, "Generic Desktop"}, {0x02, "Simulation Controls"},
        {0x03, "VR Controls"}, {0x04, "Sport Controls"}, {0x05, "Game Controls"},
        {0x06, "Generic Device Controls"}, {0x07, "Keyboard/Keypad"}, {0x08, "LEDs"}, {0x09, "Button"},
        {0x0A, "Ordinal"}, {0x0B, "Telephony"}, {0x0C, "Consumer"}, {0x0D, "Digitizer"}, {0x0F, "PID"},
        {0x10, "Unicode"}, {0x14, "Alphanumeric Display"}, {0x40, "Medical Instruments"}, {0x80, "Monitor0"},
        {0x81, "Monitor1"}, {0x82, "Monitor2"}, {0x83, "Monitor3"}, {0x84, "Power0"}, {0x85, "Power1"},
        {0x86, "Power2"}, {0x87, "Power3"}, {0x8C, "Bar Code Scanner"}, {0x8D, "Scale"},
        {0x8E, "Magnetic Stripe Reader"}, {0x8F, "Reserved Point of Sale"}, {0x90, "Camera Control"},
        {0x91, "Arcade"}};
    ASSERT_EQ(HidUsageTables::NumPages, std::size(pages));
    for (const auto& [number, name] : pages) {
        const HidUsageTables::Page* page = HidUsageTables::getPage(number);
        ASSERT_NE(nullptr, page) << number;
        EXPECT_STREQ(name, page->name);
        EXPECT_EQ(number, page->page);
        if (number > 5) {
            EXPECT_EQ(0u, page->numUsages) << name;
        }
    }

    // Id ranges of the listed pages, in list order.
    using Ranges = std::vector<std::pair<uint16_t, uint16_t>>;
    const std::pair<uint32_t, Ranges> lists[] = {
        {1, {{0x00, 0x02}, {0x04, 0x09}, {0x80, 0x80}, {0x30, 0x3E}, {0x40, 0x48}, {0x81, 0x93}, {0xA0, 0xA8},
                {0xB0, 0xB7}}},
        {2, {{0x01, 0x0C}, {0x20, 0x25}, {0xB0, 0xD0}}},
        {3, {{0x01, 0x0A}, {0x20, 0x21}}},
        {4, {{0x01, 0x04}, {0x30, 0x39}, {0x50, 0x63}}},
        {5, {{0x01, 0x03}, {0x20, 0x37}, {0x39, 0x39}}}};
    const uint32_t sizes[] = {70, 51, 12, 34, 28};
    for (const auto& [number, ranges] : lists) {
        const HidUsageTables::Page* page = HidUsageTables::getPage(number);
        std::vector<uint16_t> expected;
        for (const auto& [first, last] : ranges)
            for (uint32_t id = first; id <= last; ++id)
                expected.push_back(static_cast<uint16_t>(id));
        std::vector<uint16_t> ids;
        std::set<std::string> names;
        for (uint32_t i = 0; i < page->numUsages; ++i) {
            ids.push_back(page->usages[i].id);
            names.insert(page->usages[i].name);
            // Every name fits the caller's buffer.
            EXPECT_LT(std::strlen(page->usages[i].name), HidUsageTables::NameBufferSize);
        }
        EXPECT_EQ(sizes[number - 1], page->numUsages) << number;
        EXPECT_EQ(expected, ids) << number;
        EXPECT_EQ(ids.size(), names.size()) << "duplicate names in page " << number;
    }
    const HidUsageTables::Page* desktop = HidUsageTables::getPage(1);
    EXPECT_STREQ("System Display LCD Autoscale", desktop->usages[69].name);
    EXPECT_STREQ("Rear Brake", HidUsageTables::getPage(2)->usages[50].name);
    EXPECT_STREQ("Display Enable", HidUsageTables::getPage(3)->usages[11].name);
    EXPECT_STREQ("Baseball Bat", HidUsageTables::getPage(4)->usages[0].name);
}

TEST(HidUsageTablesTest, LongestNameFitsTheBuffer)
{
    char buffer[HidUsageTables::NameBufferSize];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ("System Display Swap Primary/Secondary", HidUsageTables::getUsageName(0x000100B6, buffer));
    EXPECT_EQ(sizeof buffer, std::strlen("System Display Swap Primary/Secondary") + 1);
}
} // namespace
