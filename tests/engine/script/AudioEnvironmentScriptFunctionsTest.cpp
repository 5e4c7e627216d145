// The environment record and the audio device's groups and reverb, called from Lua through
// the registration list: what reaches the device, the preset table's records field by field,
// and calls without a device.
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/AudioReverbProperties.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/SoftAudioDevice.h"
#include "engine/render/EnvironmentModifier.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The silent device writing down what the scripts ask of its groups and reverb.
class RecordingAudioDevice : public NullAudioDevice
{
public:
    // The arguments are stored and not passed on to the base class, so a test sees exactly what
    // the binding delivered, in call order.
    void setGroupVolume(uint32_t group, float volume) override { volumes.push_back({group, volume}); }
    void setGroupFrequencyFilter(uint32_t group, float low, float high) override
    {
        filters.push_back({group, low, high});
    }
    // Both property sets are copied into the record, so it stays valid after the references handed
    // in here have ended.
    void createReverbEffect(uint32_t index, const AudioReverbProperties& a, const AudioReverbProperties& b,
                            float blend) override
    {
        reverbs.push_back({index, a, b, blend});
    }

    // The three records are filled from brace lists by position. In Filter, low and high share a
    // type, so swapping them would still compile and would only show up in the tests.
    struct Volume
    {
        uint32_t group;
        float volume;
    };
    struct Filter
    {
        uint32_t group;
        float low, high;
    };
    struct Reverb
    {
        uint32_t index;
        AudioReverbProperties first, second;
        float blend;
    };
    // The lists grow for as long as the device lives, so a test that counts entries needs a
    // freshly installed device.
    std::vector<Volume> volumes;
    std::vector<Filter> filters;
    std::vector<Reverb> reverbs;
};

// The 27 fields in their order, the int last.
std::vector<double> fields(const AudioReverbProperties& r)
{
    // The order is a contract with FirstRow and Row8: expectFields compares by position and
    // reports only the index. A failure at "field 13", for example, is lateReverbGain, which is
    // 1.25893 in FirstRow.
    return {r.density,           r.diffusion,          r.gain,
            r.gainHF,            r.gainLF,             r.decayTime,
            r.decayHFRatio,      r.decayLFRatio,       r.reflectionsGain,
            r.reflectionsDelay,  r.reflectionsPan[0],  r.reflectionsPan[1],
            r.reflectionsPan[2], r.lateReverbGain,     r.lateReverbDelay,
            r.lateReverbPan[0],  r.lateReverbPan[1],   r.lateReverbPan[2],
            r.echoTime,          r.echoDepth,          r.modulationTime,
            r.modulationDepth,   r.airAbsorptionGainHF, r.hfReference,
            r.lfReference,       r.roomRolloffFactor,  double(r.decayHFLimit)};
}

void expectFields(const AudioReverbProperties& r, const std::vector<double>& expected)
{
    const std::vector<double> got = fields(r);
    // This fatal check keeps the loop from indexing past a shorter table. It leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    // The tolerance is relative above 1 and absolute below it: 5000 may be off by 0.005, while
    // 0.007 may be off by 0.000001. That leaves room for the fields being floats and the tables
    // being rounded decimals.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-6 * std::max(1.0, std::abs(expected[i]))) << "field " << i;
}

const std::vector<double> FirstRow = {1,     1, 0.316228, 0.891251, 1,       1.49, 0.83, 1,    0.0500035,
                                      0.007, 0, 0,        0,        1.25893, 0.011, 0,    0,    0,
                                      0.25,  0, 0.25,     0,        0.99426, 5000,  250,  0,    1};
// This differs from FirstRow from the very first value (0.428687 against 1), so a lookup that fell
// back to the first row would be noticed.
const std::vector<double> Row8 = {0.428687, 0.75, 0.316228, 0.707946, 0.630957, 7.43,    0.51,   1.31,  0.0630957,
                                  0.073,    0,    0,        0,        0.891251, 0.027,   0,      0,     0,
                                  0.25,     0.07, 0.25,     0,        0.99426,  3762.6,  362.5,  0,     1};

class AudioEnvironmentScriptTest : public worldtest::WorldSceneTest
{
public:
    void TearDown() override
    {
        // The holder outlives the fixture, so the device is dropped here to keep it from reaching
        // the next test. References from installRecording end at this point.
        IAudioDevice::getInstanceHolder()->reset();
        worldtest::WorldSceneTest::TearDown();
    }
    RecordingAudioDevice& installRecording()
    {
        auto device = std::make_unique<RecordingAudioDevice>();
        // The reference is taken before the move, because the local pointer is empty afterwards.
        // The object itself stays where it is, so the reference holds until the holder is reset or
        // given another device.
        RecordingAudioDevice& made = *device;
        *IAudioDevice::getInstanceHolder() = std::move(device);
        return made;
    }
};
} // namespace

TEST_F(AudioEnvironmentScriptTest, TheEnvironmentRecordKeepsWhatScriptsSet)
{
    EnvironmentModifier& environment = EnvironmentModifier::getInstance();
    // 0x12345 needs 17 bits; keeping the low 16 drops the leading 1 and leaves 0x2345.
    ASSERT_TRUE(run("setEnvironmentModifier(0x12345, WeatherFlags.RAIN + WeatherFlags.SNOW, 720, 200)"));
    // The flag words keep their low 16 bits.
    EXPECT_EQ(environment.getWeatherFlags(), 0x2345u);
    EXPECT_EQ(environment.getTimeOfDay(), 720u);
    EXPECT_EQ(environment.getDayOfYear(), 200u);
    // The second call shows that values are replaced and not merged: 0x2345 already has bit 0 set,
    // so or-ing in SUN would leave 0x2345 where 1 is expected.
    ASSERT_TRUE(run("setEnvironmentModifier(WeatherFlags.SUN, ViewerSpacialityFlags.IN_VEHICLE, 0, 365)"));
    EXPECT_EQ(environment.getWeatherFlags(), 1u);
    EXPECT_EQ(environment.getViewerSpacialityFlags(), 4u);
    EXPECT_EQ(environment.getDayOfYear(), 365u);
    EXPECT_TRUE(isTrue("Reverb.FACTORY_HALL == 8 and ViewerSpacialityFlags.OUT_BUILDING == 2"));
}

TEST_F(AudioEnvironmentScriptTest, GroupsAndReverbReachTheDevice)
{
    RecordingAudioDevice& device = installRecording();
    // The string pieces join into one Lua chunk, and the leading spaces keep neighbouring calls
    // apart. The first reverb call passes plain numbers, the second one named constants.
    ASSERT_TRUE(run("setAudioGroupVolume(3, 0.5) setAudioGroupFrequencyFilter(2, 0.25, 0.75)"
                    " createReverbEffect(0, 0, 12, 0.5) createReverbEffect(1, Reverb.FACTORY_SHORTPASSAGE,"
                    " Reverb.FACTORY_HALL, 1)"));
    // The size checks are fatal because the lines after them index into the lists.
    ASSERT_EQ(device.volumes.size(), 1u);
    EXPECT_EQ(device.volumes[0].group, 3u);
    EXPECT_FLOAT_EQ(device.volumes[0].volume, 0.5f);
    ASSERT_EQ(device.filters.size(), 1u);
    EXPECT_EQ(device.filters[0].group, 2u);
    EXPECT_FLOAT_EQ(device.filters[0].low, 0.25f);
    EXPECT_FLOAT_EQ(device.filters[0].high, 0.75f);

    ASSERT_EQ(device.reverbs.size(), 2u);
    // Presets 0 and 12 are the first row; so is preset 5.
    EXPECT_EQ(device.reverbs[0].index, 0u);
    EXPECT_FLOAT_EQ(device.reverbs[0].blend, 0.5f);
    expectFields(device.reverbs[0].first, FirstRow);
    expectFields(device.reverbs[0].second, FirstRow);
    EXPECT_EQ(device.reverbs[1].index, 1u);
    // Two different rows in one call also show that the first and second preset are not swapped on
    // the way.
    expectFields(device.reverbs[1].first, FirstRow);
    expectFields(device.reverbs[1].second, Row8);
}

TEST_F(AudioEnvironmentScriptTest, WithoutADeviceOrForAGroupTheDeviceLacksNothingHappens)
{
    // With the holder empty, the bindings have no device to call. The script must still run to its
    // end and log neither errors nor warnings.
    IAudioDevice::getInstanceHolder()->reset();
    test::LogCapture log;
    ASSERT_TRUE(run("setAudioGroupVolume(3, 0.5) setAudioGroupFrequencyFilter(3, 1, 1) createReverbEffect(0, 1, 2, 0)"));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(log.warnings.empty());

    // The software device refuses a group past its 128.
    test::ManualBackEnd::install();
    auto soft = std::make_unique<SoftAudioDevice>();
    SoftAudioDevice& device = *soft;
    ASSERT_TRUE(soft->init(AudioDeviceParams()));
    *IAudioDevice::getInstanceHolder() = std::move(soft);
    // Anything logged while the device started is dropped, since the warnings are compared as a
    // whole list below.
    log.clear();
    // 200 is refused and 4 is accepted in the same chunk, so a refused group does not stop the
    // calls after it.
    ASSERT_TRUE(run("setAudioGroupVolume(200, 1) setAudioGroupVolume(4, 0.25)"));
    EXPECT_EQ(log.warnings, std::vector<std::string>{"SoftAudioDevice groupId must be less than 128."});
    EXPECT_FLOAT_EQ(device.getGroupVolume(4), 0.25f);
    // The device goes before the back end is uninstalled, and the local reference must not be used
    // from here on. The reset in TearDown then finds an empty holder.
    IAudioDevice::getInstanceHolder()->reset();
    test::ManualBackEnd::uninstall();
}
