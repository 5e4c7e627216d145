/*
 * Checks the HID usage tables: number to name, name to number, and the contents of each page. A
 * usage is one 32-bit value with the page in the upper 16 bits and the id in the lower 16, and
 * both lookups are built on that split. The expected pages, id ranges and list sizes are written
 * out here, so a dropped or moved table entry fails. The last test takes its names from outside:
 * it packs the listed ids into a USB capture, lets tshark dissect it and compares the two lists in
 * order.
 */
#include "platform/ios/HidUsageTables.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
// The returned string is a copy, so it does not matter whether getUsageName answered with a table
// entry or with this local buffer, which is gone after the return.
std::string nameOf(uint32_t usage)
{
    char buffer[HidUsageTables::NameBufferSize];
    return HidUsageTables::getUsageName(usage, buffer);
}

TEST(HidUsageTablesTest, UsageNames)
{
    // 0x00010030 is page 1, id 0x30, named "X". Without a listed name the result is the id alone
    // as four hex digits: 0x00090001 gives "0x0001", because page 9 lists no usages, and
    // 0x00770031 gives "0x0031", because there is no such page. Id 0 on page 5 is "Undefined"
    // although that page's list starts at 1.
    const std::pair<uint32_t, const char*> cases[] = {{0x00010030, "X"}, {0x00090001, "0x0001"},
        {0x00050000, "Undefined"}, {0x00010031, "Y"}, {0x00010005, "Gamepad"}, {0x00010003, "0x0003"},
        {0x00770031, "0x0031"}, {0x000200BA, "Rudder"}, {0x00040063, "9 Wood"}, {0x00050038, "0x0038"},
        {0x00050039, "Gamepad Trigger"}, {0x0003FFFF, "0xFFFF"}};
    for (const auto& [usage, name] : cases)
        EXPECT_EQ(name, nameOf(usage)) << std::hex << usage;
}

TEST(HidUsageTablesTest, FindUsageByNameIgnoresCaseAndStaysInItsPage)
{
    // The result carries the page in its upper half, so "undefined" on page 1 is 0x00010000 and
    // differs from 0, which means not found. The whole name has to match: "X#1" finds nothing, and
    // neither does the empty name. "Rudder" is on page 2, so asking page 1 gives 0.
    const std::tuple<const char*, uint32_t, uint32_t> cases[] = {{"rz", 1, 0x00010035}, {"X", 9, 0},
        {"undefined", 1, 0x00010000}, {"SLIDER", 1, 0x00010036}, {"Rudder", 1, 0}, {"rudder", 2, 0x000200BA},
        {"X", 0x0E, 0}, {"", 1, 0}, {"X#1", 1, 0}};
    for (const auto& [name, page, usage] : cases)
        EXPECT_EQ(usage, HidUsageTables::findUsageByName(name, page)) << name << " " << page;
}

TEST(HidUsageTablesTest, PagesAndListSizes)
{
    // 0x0E is a gap between two known pages. 0x10001 would turn into page 1 if the number were cut
    // to 16 bits, so it must be compared at full width.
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
    // Equal counts, together with every lookup below succeeding, rule out a page that this list
    // does not mention.
    ASSERT_EQ(HidUsageTables::NumPages, std::size(pages));
    for (const auto& [number, name] : pages) {
        const HidUsageTables::Page* page = HidUsageTables::getPage(number);
        ASSERT_NE(nullptr, page) << number;
        EXPECT_STREQ(name, page->name);
        EXPECT_EQ(number, page->page);
        // Pages above 5 are known by name alone, so their usages come out as hex numbers.
        if (number > 5) {
            EXPECT_EQ(0u, page->numUsages) << name;
        }
    }

    // Id ranges of the listed pages, in list order.
    using Ranges = std::vector<std::pair<uint16_t, uint16_t>>;
    // Both ends of a range are included. List order is not id order: on page 1, id 0x80 stands
    // between 0x09 and 0x30, so a search that relies on sorted ids would miss entries.
    const std::pair<uint32_t, Ranges> lists[] = {
        {1, {{0x00, 0x02}, {0x04, 0x09}, {0x80, 0x80}, {0x30, 0x3E}, {0x40, 0x48}, {0x81, 0x93}, {0xA0, 0xA8},
                {0xB0, 0xB7}}},
        {2, {{0x01, 0x0C}, {0x20, 0x25}, {0xB0, 0xD0}}},
        {3, {{0x01, 0x0A}, {0x20, 0x21}}},
        {4, {{0x01, 0x04}, {0x30, 0x39}, {0x50, 0x63}}},
        {5, {{0x01, 0x03}, {0x20, 0x37}, {0x39, 0x39}}}};
    // The sizes are the sums of the ranges above. Page 2, for example, has 12 + 6 + 33 = 51.
    const uint32_t sizes[] = {70, 51, 12, 34, 28};
    for (const auto& [number, ranges] : lists) {
        const HidUsageTables::Page* page = HidUsageTables::getPage(number);
        std::vector<uint16_t> expected;
        // The loop's counter is wider than the 16-bit bounds, so a range ending at 0xFFFF would
        // still stop.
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
        // The set drops repeats, so equal sizes mean that every name is unique in its page;
        // findUsageByName could not give one clear answer otherwise.
        EXPECT_EQ(ids.size(), names.size()) << "duplicate names in page " << number;
    }
    const HidUsageTables::Page* desktop = HidUsageTables::getPage(1);
    // Spot checks that tie names to positions: index 69 is the last of page 1's 70 entries, with
    // id 0xB7, and 50 and 11 are the last of pages 2 and 3.
    EXPECT_STREQ("System Display LCD Autoscale", desktop->usages[69].name);
    EXPECT_STREQ("Rear Brake", HidUsageTables::getPage(2)->usages[50].name);
    EXPECT_STREQ("Display Enable", HidUsageTables::getPage(3)->usages[11].name);
    EXPECT_STREQ("Baseball Bat", HidUsageTables::getPage(4)->usages[0].name);
}

TEST(HidUsageTablesTest, LongestNameFitsTheBuffer)
{
    char buffer[HidUsageTables::NameBufferSize];
    // Filled with a visible character first, so a name copied without its terminator would run on
    // and fail the comparison.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ("System Display Swap Primary/Secondary", HidUsageTables::getUsageName(0x000100B6, buffer));
    // The name has 37 characters and its terminator makes 38, so the buffer has no byte to spare.
    // A longer name in the tables needs a larger NameBufferSize.
    EXPECT_EQ(sizeof buffer, std::strlen("System Display Swap Primary/Secondary") + 1);
}
// USB capture (usbmon, link type 220) of a device's enumeration: its device descriptor, a
// configuration with one HID interface, then a report descriptor naming every listed usage of
// pages 1 to 5. tshark dissects the report descriptor with the standard's names.
class UsbCapture
{
public:
    explicit UsbCapture(const std::string& reportDescriptor)
    {
        // The pcap file header. Numbers are written in the machine's own byte order, and a reader
        // tells that order from this first value.
        put32(0xA1B2C3D4);
        put16(2);
        put16(4);
        put32(0);
        put32(0);
        put32(65535);
        put32(220);
        // The first byte is the descriptor's own length, 18, and the setup packet below asks for
        // the same number. Brace lists are used because these bytes contain zeros, where a string
        // literal would be cut short.
        const std::string device = {18, 1, 0, 2, 0, 0, 0, 64, 0x5E, 0x04, char(0x8E), 0x02, 0, 1, 1, 2, 0, 1};
        // The length as low and high byte, needed in the HID descriptor and again in the setup
        // packet. For 194 usages and 5 pages at two bytes each it is 398, or 0x018E, which gives
        // 0x8E and 0x01.
        const auto n = static_cast<char>(reportDescriptor.size() & 0xFF);
        const auto h = static_cast<char>(reportDescriptor.size() >> 8);
        // The four descriptors take 9 + 9 + 9 + 7 = 34 bytes. That total stands in the third byte
        // and in the setup packet of transfer 2, so adding a descriptor means changing both.
        const std::string configuration = std::string{9, 2, 34, 0, 1, 1, 0, char(0x80), 50} +
                                          std::string{9, 4, 0, 0, 1, 3, 0, 0, 0} +
                                          std::string{9, 0x21, 0x11, 0x01, 0, 1, 0x22, n, h} +
                                          std::string{7, 5, char(0x81), 3, 8, 0, 10};
        transfer(1, {char(0x80), 6, 0, 1, 0, 0, 18, 0}, device);
        transfer(2, {char(0x80), 6, 0, 2, 0, 0, 34, 0}, configuration);
        transfer(3, {char(0x81), 6, 0, 0x22, 0, 0, n, h}, reportDescriptor);
    }
    const std::string& bytes() const { return m_bytes; }

private:
    void put16(uint16_t v) { m_bytes.append(reinterpret_cast<const char*>(&v), 2); }
    void put32(uint32_t v) { m_bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void put64(uint64_t v) { m_bytes.append(reinterpret_cast<const char*>(&v), 8); }
    // A control transfer: the submission with its setup packet, then the completion with data.
    void transfer(uint64_t id, const std::string& setup, const std::string& data)
    {
        // Both records carry the same id, which is how a reader pairs the submission with its
        // completion.
        for (bool complete : {false, true}) {
            const std::string payload = complete ? data : std::string();
            // The running record number serves as the time in seconds, so the records are in
            // rising order and the file comes out the same on each run.
            put32(static_cast<uint32_t>(m_records++));
            put32(0);
            // 64 is the size of the fixed header written from the id down to the last zero field,
            // including the 8 setup bytes. It must change if a field is added or removed there.
            put32(static_cast<uint32_t>(64 + payload.size()));
            put32(static_cast<uint32_t>(64 + payload.size()));
            put64(id);
            m_bytes += complete ? 'C' : 'S';
            m_bytes += char(2);    // control
            m_bytes += char(0x80); // endpoint 0, in
            m_bytes += char(1);    // device
            put16(1);              // bus
            m_bytes += complete ? '-' : char(0); // setup present on the submission
            m_bytes += complete ? char(0) : '<'; // data present on the completion
            put64(0);
            put32(0);
            put32(0); // status
            // The transfer's full length appears in both records, while the next field counts the
            // bytes that follow, which is 0 on the submission.
            put32(static_cast<uint32_t>(data.size()));
            put32(static_cast<uint32_t>(payload.size()));
            m_bytes += complete ? std::string(8, '\0') : setup;
            put32(0);
            put32(0);
            put32(0);
            put32(0);
            m_bytes += payload;
        }
    }
    std::string m_bytes;
    int m_records = 1;
};

TEST(HidUsageTablesTest, NamesOfPagesOneToFiveAgreeWithTshark)
{
    if (!test::haveTool("tshark"))
        GTEST_SKIP() << "tshark not installed";
    std::string report;
    std::vector<std::pair<std::string, uint32_t>> ours;
    for (uint32_t page = 1; page <= 5; ++page) {
        const HidUsageTables::Page* p = HidUsageTables::getPage(page);
        ASSERT_NE(nullptr, p);
        // Two-byte items: 0x05 sets the usage page and holds for the 0x09 usage items after it, so
        // each page number is written once, ahead of its ids.
        report += {0x05, static_cast<char>(page)};
        for (uint32_t i = 0; i < p->numUsages; ++i) {
            const uint16_t id = p->usages[i].id;
            // Skips the "Undefined" entry of page 1, the one listed id that is 0. It leaves 69 +
            // 51 + 12 + 34 + 28 = 194 usages.
            if (id == 0)
                continue;
            // The item has a single data byte, so a larger id would be cut and compared as another
            // usage.
            ASSERT_LT(id, 0x100u);
            report += {0x09, static_cast<char>(id)};
            ours.emplace_back(nameOf(page << 16 | id), id);
        }
    }
    test::TempDir dir;
    const std::string pcap = dir.file("enumeration.pcap");
    test::writeFile(pcap, UsbCapture(report).bytes());
    int status = 0;
    const std::string text = test::runCommand("tshark -r '" + pcap + "' -V 2>/dev/null", &status);
    ASSERT_EQ(0, status);
    // Picks the lines that show a usage with a two-digit hex id. The name part is greedy, so a
    // name that contains brackets is still taken whole.
    const std::regex line(R"(^\s+Usage: (.*) \(0x([0-9a-f]{2})\)$)");
    std::vector<std::pair<std::string, uint32_t>> theirs;
    size_t start = 0;
    // Goes through the output line by line; text after the last newline would not be looked at.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::smatch m;
        const std::string l = text.substr(start, end - start);
        if (std::regex_match(l, m, line))
            theirs.emplace_back(m[1], std::stoul(m[2], nullptr, 16));
    }
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_EQ(194u, ours.size());
    // The lists are compared by position, so a usage that tshark skipped or reordered shows up
    // too. The one accepted difference is limited to the first 70 entries, where all of page 1
    // lies.
    for (size_t i = 0; i < ours.size(); ++i) {
        // Where the table keeps "Gamepad", the standard's own list says "Game Pad".
        if (ours[i] == std::make_pair(std::string("Gamepad"), 0x05u) && i < 70)
            EXPECT_EQ(std::make_pair(std::string("Game Pad"), 0x05u), theirs[i]);
        else
            EXPECT_EQ(ours[i], theirs[i]) << i;
    }
}
} // namespace
