#pragma once

#include <cstdint>

// Names of USB HID usages (page in the high 16 bits, id in the low 16 bits) for the pages
// game controllers use. Only pages 0x01 to 0x05 list their usages; the other known pages
// carry just their name.
class HidUsageTables
{
public:
    struct Usage
    {
        const char* name;
        uint16_t id;
    };
    struct Page
    {
        const char* name;
        uint32_t page;
        const Usage* usages;
        uint32_t numUsages;
    };

    static constexpr uint32_t NumPages = 31;
    // Holds the longest name, "System Display Swap Primary/Secondary", and its terminator.
    static constexpr uint32_t NameBufferSize = 38;

    // Null for a page number that is not known.
    static const Page* getPage(uint32_t page);
    static const Page* getPages() { return s_pages; }
    // The usage's name, "Undefined" for id 0 on any page, else the id alone as "0x%4.4X".
    // The buffer holds NameBufferSize characters.
    static const char* getUsageName(uint32_t usage, char* buffer);
    // page * 0x10000 + id of the first usage of that page named so (any letter case); 0 when
    // none is.
    static uint32_t findUsageByName(const char* name, uint32_t page);

private:
    static const Page s_pages[NumPages];
};
