/*
 * Tests the mixer-backed device with ManualBackEnd in place of a real audio output. The fixture
 * installs that back end, start creates the device through the same factory a program uses, and
 * tests that need output or a moving clock ask for frames themselves with mixFrames. Results are
 * read from the outside through the device's getters and the log, and from the inside through the
 * mixer core and a source's voice. The last test needs no device and checks the sample conversion
 * alone.
 */
#include "base/audio/SoftAudioDevice.h"

#include "base/audio/AudioLoaderRegistry.h"
#include "base/audio/AudioLoaderTables.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/SoftAudioBuffer.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using test::ManualBackEnd;

const std::string Fallback = "Warning: Failed to initialize sound system. Defaulting to NULL device.\n";
const std::string GroupWarning = "SoftAudioDevice groupId must be less than 128.";

// Only the driver text varies between the cases; the other lines are the same for each back end
// and channel count tested here.
std::vector<std::string> startLines(const std::string& driver)
{
    return {"Audio System\n", "  Driver: SoftMixer " + driver + "\n", "  Version: 2018.11\n", "  Frequency: 44100\n",
            "  Max. active sources: 256\n"};
}

class SoftAudioDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { ManualBackEnd::install(); }
    void TearDown() override
    {
        // The device is destroyed while its back end is still installed; the uninstall follows.
        m_holder.reset();
        ManualBackEnd::uninstall();
    }
    // The name is checked first because the downcast is valid for the mixer device only. The
    // holder keeps ownership, so the reference lasts until the holder is reset or given another
    // device.
    SoftAudioDevice& start()
    {
        IAudioDevice* device = IAudioDevice::createInstance(&m_holder, IAudioDevice::DefaultType);
        EXPECT_STREQ(device->getName(), "SoftAudioDevice");
        return *static_cast<SoftAudioDevice*>(device);
    }

    IAudioDevice::Holder m_holder;
};

TEST_F(SoftAudioDeviceTest, TypesZeroAndTwoMakeTheMixerDeviceAndAMissingBackEndTheSilentOne)
{
    for (uint32_t type : {IAudioDevice::DefaultType, IAudioDevice::SoftwareType}) {
        SCOPED_TRACE(type);
        test::LogCapture log;
        // The second round creates into a holder that is already filled, and the new device takes
        // the place of the first.
        IAudioDevice* device = IAudioDevice::createInstance(&m_holder, type);
        ASSERT_NE(device, nullptr);
        EXPECT_STREQ(device->getName(), "SoftAudioDevice");
        EXPECT_STREQ(device->getVendor(), "BRAXEN");
        int32_t major = -1, minor = -1;
        device->getVersion(&major, &minor);
        EXPECT_EQ(major, 0);
        EXPECT_EQ(minor, 0);
        EXPECT_EQ(device->getNumReverbEffects(), 7u);
        EXPECT_EQ(device->getNumOutputChannels(), 2u);
        EXPECT_FALSE(device->hasFailed());
        EXPECT_EQ(device->getLoaderTable(), AudioLoaderTables::Software);
        EXPECT_EQ(log.infos, startLines("CoreAudio Stereo"));
    }
    // TearDown uninstalls again after this, so uninstalling twice has to be allowed.
    ManualBackEnd::uninstall();
    test::LogCapture log;
    IAudioDevice* device = IAudioDevice::createInstance(&m_holder, IAudioDevice::DefaultType);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->getName(), "NullAudioDevice");
    EXPECT_EQ(log.infos, (std::vector<std::string>{Fallback, "Sound System\n", "  Driver: NULL\n"}));
}

TEST_F(SoftAudioDeviceTest, InitNamesTheBackEndAndTheOutputChannels)
{
    // Channel counts 1 to 6 each have their own name and are reported unchanged. 7 has none and
    // falls back to stereo with 2 channels reported. A back end without a name is logged as
    // Default.
    struct Case
    {
        uint32_t channels;
        const char* backEnd;
        std::string driver;
        uint32_t reported;
    } cases[] = {{1, "CoreAudio", "CoreAudio Mono", 1},
                 {2, nullptr, "Default Stereo", 2},
                 {3, "CoreAudio", "CoreAudio Stereo Headphones", 3},
                 {4, "CoreAudio", "CoreAudio Quadraphonic", 4},
                 {5, "CoreAudio", "CoreAudio 5.1 Surround", 5},
                 {6, "CoreAudio", "CoreAudio 7.1 Surround", 6},
                 {7, "CoreAudio", "CoreAudio Stereo", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // Both values are set before the device is created, since its start-up already logs them.
        ManualBackEnd::channels = c.channels;
        ManualBackEnd::name = c.backEnd;
        test::LogCapture log;
        IAudioDevice* device = IAudioDevice::createInstance(&m_holder, IAudioDevice::DefaultType);
        EXPECT_EQ(device->getNumOutputChannels(), c.reported);
        EXPECT_EQ(log.infos, startLines(c.driver));
    }
}

TEST_F(SoftAudioDeviceTest, GroupVolumesWarnPastTheLastGroupAndAnUnchangedValueTouchesNoVoice)
{
    SoftAudioDevice& device = start();
    {
        test::LogCapture log;
        // Groups run from 0 to 127. Past that the setter and the getter each log the same warning;
        // the setter changes nothing and the getter answers 1. The loop below makes sure that 128
        // did not spill over into a real group.
        device.setGroupVolume(128, 0.5f);
        EXPECT_EQ(device.getGroupVolume(200), 1.0f);
        EXPECT_EQ(log.warnings, (std::vector<std::string>{GroupWarning, GroupWarning}));
        for (uint32_t group = 0; group < SoftAudioDevice::NumGroups; ++group)
            EXPECT_EQ(device.getGroupVolume(group), 1.0f);
    }
    auto buffer = test::makeConstantBuffer(device, 1000);
    auto inGroup = test::makeSource(device, buffer.get());
    auto other = test::makeSource(device, buffer.get());
    auto stopped = test::makeSource(device, buffer.get());
    inGroup->setAudioGroup(3);
    stopped->setAudioGroup(3);
    other->setAudioGroup(4);
    inGroup->play(0, nullptr, 0.8f, 1.0f, 0.0f, 0.0f);
    other->play(0, nullptr, 0.8f, 1.0f, 0.0f, 0.0f);
    // Yields -1 when the source has no voice, a value none of the expected volumes can be confused
    // with.
    auto volumeOf = [](SoftAudioSource& source) {
        float volume = -1.0f;
        test::withVoice(source, [&](SoLoud::AudioSourceInstance* voice) { volume = voice ? voice->mSetVolume : -1.0f; });
        return volume;
    };
    device.setGroupVolume(3, 0.5f);
    // A voice's volume is its own times its group's: 0.8 x 0.5 = 0.4. The source in group 4 keeps
    // its 0.8.
    EXPECT_FLOAT_EQ(volumeOf(*inGroup), 0.4f);
    EXPECT_FLOAT_EQ(volumeOf(*other), 0.8f);
    // A marker in the voice shows whether the second, unchanged value reaches it.
    test::withVoice(*inGroup, [](SoLoud::AudioSourceInstance* voice) { voice->mSetVolume = 0.123f; });
    device.setGroupVolume(3, 0.5f);
    EXPECT_FLOAT_EQ(volumeOf(*inGroup), 0.123f);
    device.setGroupVolume(3, 0.25f);
    // Worked out anew from the source's own 0.8, as 0.8 x 0.25 = 0.2, and not by scaling the
    // marker that stood in the voice.
    EXPECT_FLOAT_EQ(volumeOf(*inGroup), 0.2f);
    // A source that does not play takes its group's volume when it starts.
    stopped->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(volumeOf(*stopped), 0.25f);
}

TEST_F(SoftAudioDeviceTest, MuteSilencesTheOutputAndKeepsTheMasterVolume)
{
    SoftAudioDevice& device = start();
    SoLoud::Soloud& core = *device.getCore();
    auto buffer = test::makeConstantBuffer(device, 1000);
    auto source = test::makeSource(device, buffer.get());
    source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    // Mixes a fresh block at each call, so it hears the volume in force at that moment.
    auto peak = [&device] {
        int peak = 0;
        for (int16_t s : test::mixFrames(device, 1024))
            peak = std::max(peak, std::abs(int(s)));
        return peak;
    };
    EXPECT_GT(peak(), 1000);
    device.setMuteFlags(1);
    EXPECT_EQ(device.getMuteFlags(), 1u);
    EXPECT_EQ(core.getGlobalVolume(), 0.0f);
    EXPECT_EQ(peak(), 0);
    // While muted, a new master volume is remembered but does not reach the core. Clearing the
    // flags below applies the remembered 0.3.
    device.setMasterVolume(0.3f);
    EXPECT_EQ(device.getMasterVolume(), 0.3f);
    EXPECT_EQ(core.getGlobalVolume(), 0.0f);
    // The same flags again change nothing, not even a volume set behind the device's back.
    core.setGlobalVolume(0.7f);
    device.setMuteFlags(1);
    EXPECT_EQ(core.getGlobalVolume(), 0.7f);
    device.setMuteFlags(0);
    EXPECT_FLOAT_EQ(core.getGlobalVolume(), 0.3f);
    device.setMasterVolume(0.6f);
    EXPECT_FLOAT_EQ(core.getGlobalVolume(), 0.6f);
}

TEST_F(SoftAudioDeviceTest, TheClockCountsMixedFramesAndTheListenerReachesTheKitAtUpdate)
{
    SoftAudioDevice& device = start();
    // This clock counts frames at the output rate of 44100 a second, and it moves when frames are
    // mixed, not with real time.
    EXPECT_EQ(device.samplesToMilliseconds(44100), 1000.0);
    EXPECT_EQ(device.getTime(), 0u);
    test::mixFrames(device, 2048);
    EXPECT_EQ(device.getTime(), 2048u);

    // The listener moves towards a source 10 units away at 1 unit per ms: with the source's
    // Doppler factor the pitch rises by 0.01 x 1000 / 343.
    auto buffer = test::makeConstantBuffer(device, 1000);
    auto source = test::makeSource(device, buffer.get(), true);
    source->setPosition(10, 0, 0);
    source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    device.setListenerVelocity(1, 0, 0);
    auto doppler = [&] {
        float value = 0.0f;
        test::withVoice(*source, [&](SoLoud::AudioSourceInstance* voice) { value = voice->mMix.doppler; });
        return value;
    };
    // Running the core's 3D pass alone leaves the factor at 1, which shows that the listener's
    // velocity is still held by the device. The update then hands it on, and the factor becomes
    // 353 / 343, about 1.029.
    device.getCore()->update3dAudio();
    EXPECT_FLOAT_EQ(doppler(), 1.0f);
    device.update();
    EXPECT_FLOAT_EQ(doppler(), (343.0f + 10.0f) / 343.0f);
}

TEST_F(SoftAudioDeviceTest, BuffersCountAndAccountTheirMemory)
{
    SoftAudioDevice& device = start();
    std::vector<int16_t> stereo(2000, 1000);
    {
        auto buffer = test::makePcmBuffer(device, AudioFormat::Stereo16, 22050, stereo, "dir/s.wav");
        ASSERT_NE(buffer, nullptr);
        auto* soft = static_cast<SoftAudioBuffer*>(buffer.get());
        EXPECT_EQ(soft->getNumFrames(), 1000u);
        EXPECT_EQ(soft->getNumChannels(), 2u);
        // The size is that of the 16-bit input, 2000 samples x 2 bytes. Memory counts the stored
        // floats instead, 2000 x 4 = 8000.
        EXPECT_EQ(buffer->getSize(), 4000u);
        EXPECT_EQ(device.getMemoryUsage(), 8000u);
        EXPECT_FLOAT_EQ(buffer->getDuration(), 1000.0f / 22050.0f * 1000.0f);
        EXPECT_STREQ(buffer->getFileName(), "dir/s.wav");
        EXPECT_EQ(device.getNumStaticBuffers(), 1u);
        auto second = test::makeConstantBuffer(device, 10);
        EXPECT_EQ(device.getNumStaticBuffers(), 2u);
        // Ten mono frames add 40 bytes. The maxima outlast the buffers, as the checks after this
        // block show.
        EXPECT_EQ(device.getMaxMemoryUsage(), 8040u);
    }
    EXPECT_EQ(device.getNumStaticBuffers(), 0u);
    EXPECT_EQ(device.getMaxNumStaticBuffers(), 2u);
    EXPECT_EQ(device.getMemoryUsage(), 0u);

    // Broken Ogg data: no buffer, the counter back, its maximum raised.
    test::LogCapture log;
    AudioBufferDesc broken;
    broken.format = AudioFormat::OggVorbis;
    broken.dataSize = 64;
    // Zeroed data behind a valid-looking start, so the decoder is tried and refuses it.
    broken.data.reset(new uint8_t[64]());
    std::memcpy(broken.data.get(), "OggS", 4);
    EXPECT_EQ(device.createBuffer(broken), nullptr);
    EXPECT_EQ(log.errors,
              std::vector<std::string>{"SoftAudioBuffer: Ogg Vorbis decoder failed to initialize (is the ogg data broken?)"});
    EXPECT_EQ(device.getNumStaticBuffers(), 0u);
    // The 2 stems from the pair of buffers above; a single failed attempt cannot exceed it.
    EXPECT_EQ(device.getMaxNumStaticBuffers(), 2u);
    EXPECT_EQ(device.getMemoryUsage(), 0u);
}

TEST(SoftAudioBufferTest, PcmConvertsToPlanarFloats)
{
    // Bytes are centred on 128 and divided by 128, so 255 gives 127 / 128 = 0.9921875 and 0 gives
    // -1; 16-bit samples are divided by 32768. Stereo input alternates left and right, while the
    // output holds the whole left channel first: 255, 0, 64, 192 becomes 0.9921875, -0.5 and then
    // -1, 0.5.
    struct Case
    {
        uint32_t format;
        std::vector<uint8_t> bytes;
        std::vector<float> planar;
    } cases[] = {
        {AudioFormat::Mono8, {255, 0, 128}, {0.9921875f, -1.0f, 0.0f}},
        {AudioFormat::Stereo8, {255, 0, 64, 192}, {0.9921875f, -0.5f, -1.0f, 0.5f}},
        {AudioFormat::Mono16, {0x00, 0x80, 0xFF, 0x7F}, {-1.0f, 32767.0f / 32768.0f}},
        {AudioFormat::Stereo16, {0x00, 0x80, 0x00, 0x40, 0x01, 0x00, 0x00, 0xC0}, {-1.0f, 1.0f / 32768.0f, 0.5f, -0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const uint32_t channels = c.format == AudioFormat::Mono8 || c.format == AudioFormat::Mono16 ? 1 : 2;
        const uint32_t frames = static_cast<uint32_t>(c.planar.size() / channels);
        // Filled with 7, which lies outside the range of a converted sample, so a slot left
        // unwritten would stand out.
        std::vector<float> out(c.planar.size(), 7.0f);
        SoftAudioBuffer::convertToFloat(c.format, channels, out.data(), c.bytes.data(), frames);
        // Exact comparison works because division by a power of two is exact for these values in a
        // float.
        EXPECT_EQ(out, c.planar);
    }
}
} // namespace
