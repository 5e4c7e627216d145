/*
 * Builds a field on top of the script test base and hands the ids of its objects to Lua, so that a
 * test can reach the same object from C++ and from script. Teardown goes the opposite way: script
 * garbage, pending saves, the field, then the base. Three helpers search captured log lines by
 * whole line, by prefix or by substring.
 */
#pragma once

// The density-map field of tests/support/DensityScriptFixture.h under the registered script
// interface: the script sees ground, any, heaps, wheat, barley and terrain as globals.

#include "base/thread/SaveHelperQueue.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/support/DensityScriptFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace densityscripttest
{
class DensityScriptTest : public test::ScriptObjectTest
{
public:
    void SetUp() override
    {
        test::ScriptObjectTest::SetUp();
        field = std::make_unique<densityscript::Field>(dir.file("heights.png"));
        const densityscript::Field& f = *field;
        // Lua gets plain id numbers, so collecting script garbage does not touch these objects.
        ASSERT_TRUE(run("ground = " + std::to_string(f.ground->getId()) + " any = " + std::to_string(f.any->getId()) +
                        " heaps = " + std::to_string(f.heaps->getId()) + " wheat = " +
                        std::to_string(f.wheat->getId()) + " barley = " + std::to_string(f.barley->getId()) +
                        " terrain = " + std::to_string(f.terrain->getId())));
    }

    void TearDown() override
    {
        // Objects and entities the chunks made go before the field.
        run("collectgarbage() collectgarbage()");
        // A test may end with saves still pending; they are drained while the field still exists.
        system->finishAsyncGarbageCollection();
        while (SaveHelperQueue::getInstance().getNumSaves() != 0)
            SaveHelperQueue::getInstance().update();
        field.reset();
        test::ScriptObjectTest::TearDown();
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line)
    {
        // The whole line must match, with its closing newline.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Whether some line starts with the text.
    static bool hasPrefix(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    static bool containing(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    // Declared before `field`, so it is constructed first and destroyed after it.
    localgeometrytest::ProfileScope profile;
    std::unique_ptr<densityscript::Field> field;
};
} // namespace densityscripttest
