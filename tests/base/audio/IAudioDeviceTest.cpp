/*
 * Checks the factory that makes an audio device for a requested type and leaves it in a
 * caller-supplied holder. Each type in the table ends here in the silent device; the log tells a
 * chosen silent device from one that stands in after a failure.
 */
#include "base/audio/IAudioDevice.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::string Fallback = "Warning: Failed to initialize sound system. Defaulting to NULL device.\n";

TEST(IAudioDeviceTest, CreateInstanceByType)
{
    struct Case
    {
        uint32_t type;
        bool fallsBack; // no mixer back end is installed here: the mixer's types take the failure path
    } cases[] = {{IAudioDevice::SilentType, false},
                 {IAudioDevice::DefaultType, true},
                 {IAudioDevice::SoftwareType, true},
                 {7, true}};
    IAudioDevice::Holder* holder = IAudioDevice::getInstanceHolder();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder, IAudioDevice::getInstanceHolder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        test::LogCapture log;
        IAudioDevice* device = IAudioDevice::createInstance(holder, c.type);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(holder->get(), device);
        EXPECT_STREQ(device->getName(), "NullAudioDevice");
        EXPECT_FALSE(device->hasFailed());
        std::vector<std::string> infos{"Sound System\n", "  Driver: NULL\n"};
        // The fallback line goes first because the failure is logged before the silent device is
        // constructed and writes its own two lines.
        if (c.fallsBack)
            infos.insert(infos.begin(), Fallback);
        EXPECT_EQ(log.infos, infos);
        EXPECT_TRUE(log.warnings.empty());
    }
    // Resetting the holder empties it, and without a holder nothing is created.
    holder->reset();
    EXPECT_EQ(holder->get(), nullptr);
    EXPECT_EQ(IAudioDevice::createInstance(nullptr, IAudioDevice::SilentType), nullptr);
}
} // namespace
