/*
 * Puts Ogg Vorbis files through the software audio device, held compressed in memory or streamed
 * through a loader, and compares the floats its readers deliver with what oggdec makes of the same
 * file. The fixture builds a fresh device on a hand-driven back end for each test; its helpers
 * load a file, drain a reader into interleaved floats and measure the largest deviation. Other
 * checks cover the device's memory total, the pool of decoders and the loader a path ends up with.
 */
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/audio/AudioLoaderTables.h"
#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioReaders.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
using test::ManualBackEnd;

// Sound files made by sox and oggenc, judged by oggdec and soxi, into the software device.
class SoftAudioOggTest : public test::AudioFileTest
{
protected:
    void SetUp() override
    {
        test::AudioFileTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this test the
        // device would still be created.
        if (IsSkipped())
            return;
        // Installed before the device is created and, in TearDown, removed after the device is
        // gone, so the back end outlives it.
        ManualBackEnd::install();
        m_device = static_cast<SoftAudioDevice*>(IAudioDevice::createInstance(&m_holder, IAudioDevice::DefaultType));
        ASSERT_STREQ(m_device->getName(), "SoftAudioDevice");
    }
    void TearDown() override
    {
        m_holder.reset();
        ManualBackEnd::uninstall();
        test::AudioFileTest::TearDown();
    }

    // A failed load is reported with EXPECT_TRUE, since the ASSERT macros need a function
    // returning void; callers test the result for null.
    std::unique_ptr<IAudioBuffer> loadCompressed(const std::string& file)
    {
        AudioBufferDesc desc;
        EXPECT_TRUE(AudioLoaderRegistry::loadCompressed(file.c_str(), desc, AudioFormat::OggVorbis));
        desc.fileName = file;
        return std::unique_ptr<IAudioBuffer>(m_device->createBuffer(desc));
    }

    // Every block of a reader as interleaved floats, until it ends or `maxFrames`; empty
    // blocks (a stream not ready yet) are waited for.
    static std::vector<float> readAll(ISoftAudioReader& reader, uint32_t loopCount, uint64_t maxFrames)
    {
        std::vector<float> out;
        const uint32_t channels = reader.getNumChannels();
        uint32_t counter = 0;
        SoftAudioBlock block;
        // `idle` is a total over the whole call, not of waits in a row: after 2000 empty blocks of
        // at least 1 ms each the loop gives up, so a stalled stream cannot hang the test.
        for (int idle = 0; idle < 2000 && out.size() / channels < maxFrames;) {
            if (!reader.read(block, counter, loopCount))
                break;
            if (block.frames == 0) {
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Blocks are planar, `stride` floats apart per channel: with stride 512, frame 3 of
            // channel 1 is data[515]. When `maxFrames` falls inside a block, the rest of that
            // block is dropped.
            for (uint32_t f = 0; f < block.frames && out.size() / channels < maxFrames; ++f)
                for (uint32_t c = 0; c < channels; ++c)
                    out.push_back(block.data[size_t(c) * block.stride + f]);
            reader.releaseBlock(block);
        }
        return out;
    }

    std::vector<float> oggdecSamples(const std::string& file)
    {
        const std::string raw = oggdecRaw(file);
        std::vector<float> samples(raw.size() / 2);
        // Low byte first, signed 16 bits: bytes 0x00 0xC0 give 0xC000, which is -16384 and so
        // -0.5. The uint8_t casts keep a negative char from being sign-extended over the other
        // byte.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(int16_t(uint16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8))) / 32768.0f;
        return samples;
    }

    static double maxDifference(const std::vector<float>& a, const std::vector<float>& b)
    {
        // Different lengths alone yield 1e9, even if the common part agrees. Two empty vectors
        // yield 0, so the number of samples needs a check of its own.
        double worst = a.size() == b.size() ? 0.0 : 1e9;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            worst = std::max(worst, double(std::fabs(a[i] - b[i])));
        return worst;
    }

    IAudioDevice::Holder m_holder;
    SoftAudioDevice* m_device = nullptr;
};

TEST_F(SoftAudioOggTest, TheStaticOggReaderDecodesWhatOggdecDecodes)
{
    const std::string file = makeOgg("s.ogg", 44100, 2, 30000);
    auto buffer = loadCompressed(file);
    ASSERT_NE(buffer, nullptr);
    auto& soft = static_cast<SoftAudioBuffer&>(*buffer);
    EXPECT_EQ(buffer->getFormat(), AudioFormat::Stereo16);
    EXPECT_EQ(soft.getNumFrames(), soxiFrames(file));
    const std::vector<float> reference = oggdecSamples(file);
    std::unique_ptr<ISoftAudioReader> reader = soft.createReader();
    ASSERT_NE(reader, nullptr);
    const std::vector<float> once = readAll(*reader, 1, UINT64_MAX);
    EXPECT_EQ(once.size() / 2, soxiFrames(file));
    // 2e-4 is about 6.5 steps of 1/32768, which leaves room for the rounding of the 16-bit
    // reference.
    EXPECT_LT(maxDifference(once, reference), 2e-4);
    // Looping forever: the data again from its start at every end.
    std::unique_ptr<ISoftAudioReader> looping = soft.createReader();
    // With loop count 0 the reader does not end by itself; the frame limit stops readAll after two
    // passes.
    const std::vector<float> twice = readAll(*looping, 0, 2 * soxiFrames(file));
    std::vector<float> expected = reference;
    expected.insert(expected.end(), reference.begin(), reference.end());
    EXPECT_LT(maxDifference(twice, expected), 2e-4);
}

TEST_F(SoftAudioOggTest, TheStreamedReaderGivesTheLoadersSamplesInOrderAcrossARewind)
{
    const std::string file = makeOgg("m.ogg", 22050, 2, 20000);
    // Declared before the buffer and the reader, so it is destroyed after them.
    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    desc.bufferLength = 0.1f;
    ASSERT_TRUE(loader.open(file.c_str(), desc));
    std::unique_ptr<IAudioBuffer> buffer(m_device->createBuffer(desc));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(m_device->getNumStreamedBuffers(), 1u);
    std::unique_ptr<ISoftAudioReader> reader = static_cast<SoftAudioBuffer&>(*buffer).createReader();
    ASSERT_NE(reader, nullptr);
    const uint32_t accounted = static_cast<SoftAudioStreamedReader&>(*reader).getMemory();
    EXPECT_EQ(accounted, 4 * loader.getBufferSize() + loader.getBufferSize());
    // The device total equals the reader's own figure and falls to 0 once the reader goes, while
    // the buffer still exists: streaming memory belongs to the reader.
    EXPECT_EQ(m_device->getMemoryUsage(), accounted);
    const std::vector<float> reference = oggdecSamples(file);
    // Stops at 7000 of 20000 frames, so the rewind comes in mid-stream; samples left over from the
    // old position would show as a difference in the second read.
    const std::vector<float> first = readAll(*reader, 1, 7000);
    EXPECT_LT(maxDifference(first, std::vector<float>(reference.begin(), reference.begin() + 14000)), 2e-4);
    reader->rewind();
    const std::vector<float> again = readAll(*reader, 1, UINT64_MAX);
    // The loader's push decoder may end its pass up to a Vorbis block early.
    EXPECT_LE(again.size() / 2, soxiFrames(file));
    EXPECT_GE(again.size() / 2 + 2048, soxiFrames(file));
    // The reference is cut to the length read, because a missing tail would count as 1e9 in
    // maxDifference.
    EXPECT_LT(maxDifference(again, std::vector<float>(reference.begin(), reference.begin() + again.size())), 2e-4);
    reader.reset();
    EXPECT_EQ(m_device->getMemoryUsage(), 0u);
}

TEST_F(SoftAudioOggTest, CompressedBuffersHoldTheFileAndPoolTheirDecoders)
{
    const std::string file = makeOgg("p.ogg", 44100, 1, 3000);
    const uint32_t before = m_device->getMemoryUsage();
    auto buffer = loadCompressed(file);
    ASSERT_NE(buffer, nullptr);
    auto& soft = static_cast<SoftAudioBuffer&>(*buffer);
    EXPECT_EQ(buffer->getFormat(), AudioFormat::Mono16);
    EXPECT_EQ(m_device->getMemoryUsage(), before + test::readFile(file).size());
    EXPECT_EQ(soft.getNumIdleDecoders(), 4u);
    {
        std::vector<std::unique_ptr<SoftAudioSource>> sources;
        for (int i = 0; i < 5; ++i) {
            sources.push_back(test::makeSource(*m_device, buffer.get()));
            sources.back()->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
        }
        // The fifth source finds the pool of four empty and gets a new decoder, which joins the
        // pool afterwards, hence five idle ones at the end. Each playing source adds 16384 bytes
        // to the total.
        EXPECT_EQ(soft.getNumDecodersInUse(), 5u);
        EXPECT_EQ(soft.getNumIdleDecoders(), 0u);
        EXPECT_EQ(m_device->getMemoryUsage(), before + test::readFile(file).size() + 5 * 16384);
        // Three mixes of 1024 cover the 3000 frames; the limit of 20 ends the loop if a voice
        // never does.
        for (int i = 0; i < 20 && m_device->getNumPlayingSources() > 0; ++i)
            test::mixFrames(*m_device, 1024);
        EXPECT_EQ(m_device->getNumPlayingSources(), 0u);
        EXPECT_EQ(soft.getNumDecodersInUse(), 0u);
        EXPECT_EQ(soft.getNumIdleDecoders(), 5u);
    }
    buffer.reset();
    EXPECT_EQ(m_device->getMemoryUsage(), before);
}

TEST_F(SoftAudioOggTest, TheLoaderTableOfTheDevicePrefersOggAndLoadsXma)
{
    makeTone("m.wav", 8000, 1, 16, 100);
    test::LogCapture log;
    AudioBufferDesc desc;
    ASSERT_TRUE(AudioLoaderRegistry::load(path("m.wav").c_str(), m_device->getLoaderTable(), desc));
    EXPECT_EQ(desc.fileName, path("m.wav"));
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning (performance): Raw audio format " + path("m.wav") + ".\n"});
    makeOgg("m.ogg", 8000, 1, 100);
    log.clear();
    // The same request as before, but now the OGG beside the WAV wins: the extension in the path
    // does not fix which file is loaded, and desc.fileName tells the one taken.
    ASSERT_TRUE(AudioLoaderRegistry::load(path("m.wav").c_str(), m_device->getLoaderTable(), desc));
    EXPECT_EQ(desc.fileName, path("m.ogg"));
    EXPECT_EQ(desc.format, AudioFormat::OggVorbis);
    EXPECT_TRUE(log.warnings.empty());
    std::unique_ptr<IAudioBuffer> buffer(m_device->createBuffer(desc));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(static_cast<SoftAudioBuffer&>(*buffer).getNumFrames(), 100u);

    // An XMA2 file: format 6 here, no loader on the silent device.
    std::string record = test::pcmFormat(1, 44100, 16, 0x166);
    // The frame count 4410 follows 36 bytes of header and filler. At 44100 Hz it makes the 100 ms
    // expected of the duration below.
    record.resize(36, '\x11');
    test::putU32(record, 4410);
    record.resize(52, '\x22');
    ASSERT_TRUE(test::writeFile(path("x.XMA"), test::riffWave(test::waveChunk("fmt ", record) +
                                                              test::waveChunk("data", std::string(64, 'z')))));
    AudioBufferDesc xma;
    ASSERT_TRUE(AudioLoaderRegistry::load(path("x.XMA").c_str(), m_device->getLoaderTable(), xma));
    EXPECT_EQ(xma.format, AudioFormat::XMA2);
    std::unique_ptr<IAudioBuffer> silent(m_device->createBuffer(xma));
    ASSERT_NE(silent, nullptr);
    EXPECT_NEAR(silent->getDuration(), 100.0f, 1e-3);
    log.clear();
    // The same file fails with the Silent table, so support depends on the table passed in, not on
    // the file alone.
    EXPECT_FALSE(AudioLoaderRegistry::load(path("x.XMA").c_str(), AudioLoaderTables::Silent, xma));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Audio file '" + path("x.XMA") + "' has no loader configured.\n"});
}
} // namespace
