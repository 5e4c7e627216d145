#include "base/scripting/lua/LuaScriptSystem.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
using LuaProfileTest = test::LuaSystemTest;

std::string numbersRow(int32_t count, int32_t total, uint32_t time)
{
    const float f = static_cast<float>(count) / static_cast<float>(total);
    char text[64];
    snprintf(text, sizeof(text), "%7d %8.0f %3.2f\n", count, static_cast<double>(f * static_cast<float>(time)),
             static_cast<double>(f * 100.0f));
    return text;
}
} // namespace

TEST_F(LuaProfileTest, TheReportListsFunctionsByCountThenName)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, int32_t>> samples;
        uint32_t time;
        std::vector<std::string> listedOrder;
    };
    std::vector<std::pair<std::string, int32_t>> many;
    std::vector<std::string> first36;
    for (int32_t i = 0; i < 40; ++i)
        many.emplace_back("f" + std::to_string(100 + i), 1000 - i);
    for (int32_t i = 0; i < 36; ++i)
        first36.push_back("f" + std::to_string(100 + i));
    const Case cases[] = {
        {"empty", {}, 100, {}},
        {"by count, highest first", {{"draw", 3}, {"update", 9}, {"keyEvent", 1}}, 500, {"update", "draw", "keyEvent"}},
        {"equal counts by name", {{"b", 5}, {"a", 5}, {"C", 5}, {"z", 6}}, 40, {"z", "C", "a", "b"}},
        {"at most 36", many, 1000, first36},
    };
    for (const Case& c : cases) {
        system->resetProfiler();
        int32_t total = 0;
        for (const auto& [name, count] : c.samples) {
            system->getProfile().samples[name] = count;
            total += count;
        }
        std::string names = "Name\n";
        std::string numbers = "Samples     Time   %\n";
        system->printProfile(names, numbers, c.time, false);
        std::string expectedNames = "Name\nTotal\n";
        char totalRow[64];
        snprintf(totalRow, sizeof(totalRow), "%7d %8d 100.00\n", total, static_cast<int32_t>(c.time));
        std::string expectedNumbers = std::string("Samples     Time   %\n") + totalRow;
        for (const std::string& name : c.listedOrder) {
            expectedNames += name + "\n";
            expectedNumbers += numbersRow(system->getProfile().samples[name], total, c.time);
        }
        EXPECT_EQ(names, expectedNames) << c.name;
        EXPECT_EQ(numbers, expectedNumbers) << c.name;
    }
}

TEST_F(LuaProfileTest, AnEmptyProfileShowsOnlyTheTotal)
{
    std::string names;
    std::string numbers;
    test::LogCapture log;
    system->printProfile(names, numbers, 100, true);
    EXPECT_EQ(names, "Total\n");
    EXPECT_EQ(numbers, "      0      100 100.00\n");
    EXPECT_TRUE(log.infos.empty());
}

TEST_F(LuaProfileTest, PrintingLogsEachListedFunction)
{
    system->getProfile().samples = {{"update", 4}, {"draw", 2}};
    std::string names;
    std::string numbers;
    test::LogCapture log;
    system->printProfile(names, numbers, 60, true);
    EXPECT_EQ(log.infos, (std::vector<std::string>{"update 4\n", "draw 2\n"}));
    EXPECT_EQ(numbers, "      6       60 100.00\n      4       40 66.67\n      2       20 33.33\n");
    system->resetProfiler();
    EXPECT_TRUE(system->getProfile().samples.empty());
}
