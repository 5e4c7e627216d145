/*
 * Feeds loadWave with RIFF files laid out byte by byte and with files written by sox, and compares
 * the descriptor it fills. The helpers here build a format record and recognisable data bytes, and
 * riffWave and waveChunk wrap them with sizes that fit. In the table-driven tests each case writes
 * its file over the last one before loading it.
 */
#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using test::pcmFormat;
using test::riffWave;
using test::waveChunk;

using AudioLoaderRegistryWaveTest = test::AudioFileTest;

const std::string Unsupported = "Error: Could not load %s, 8 bit PCM is not supported.\n";

// Each byte depends only on its index, so equal sizes give equal bytes. The i >> 7 term keeps them
// from repeating every 256: byte 1 is 37, byte 257 is 39. Data read from a wrong offset therefore
// shows up in the comparison.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + (i >> 7)) & 0xFF);
    return bytes;
}

// The 52-byte XMA2 format record: tag, channels, rate, ..., play length at offset 36.
std::string xma2Format(uint32_t channels, uint32_t rate, uint32_t playLength)
{
    // After the 16 PCM bytes, 20 filler bytes reach offset 36, the play length takes 36 to 39, and
    // 12 more fillers end the record at 52. The fillers are not zero, so a length read from the
    // wrong place gives a clearly different number.
    std::string out = pcmFormat(channels, rate, 16, 0x166);
    out.resize(36, '\x11');
    test::putU32(out, playLength);
    out.resize(52, '\x22');
    return out;
}

// Rows that fail stop at logsUnsupported; the members left out are zero or empty, and the loop
// does not read them.
struct WaveCase
{
    const char* name;
    std::string bytes;
    bool loads;
    bool logsUnsupported;
    uint32_t format, channels, rate, frames;
    std::string data; // expected data bytes when it loads
};

TEST_F(AudioLoaderRegistryWaveTest, ChunkWalkAsATable)
{
    // 4000 bytes at 4 per stereo frame give 1000 frames. 3001 bytes at 2 per mono frame give 1500;
    // the odd byte makes no frame but stays in the data.
    const std::string stereo = pattern(4000);
    const std::string mono = pattern(3001);
    const std::string fmtStereo = pcmFormat(2, 44100, 16);
    // Rate, channels and bits are valid here, so only the chunk's size can cause the refusal.
    std::string fmt60 = pcmFormat(2, 44100, 16);
    fmt60.resize(60, '\0');
    std::string fmt18 = pcmFormat(1, 22050, 16);
    fmt18 += std::string(2, '\0'); // cbSize

    // The 8 bit message is also expected when the format chunk is missing or 60 bytes long. A
    // missing data chunk, three channels or a bad header fail without a message. In the LIST row a
    // pad byte follows the 3-byte body; a walk that did not skip it would read the next chunk
    // header one byte early.
    const WaveCase cases[] = {
        {"16-bit stereo", riffWave(waveChunk("fmt ", fmtStereo) + waveChunk("data", stereo)), true, false,
         AudioFormat::Stereo16, 2, 44100, 1000, stereo},
        {"16-bit mono, odd data", riffWave(waveChunk("fmt ", pcmFormat(1, 8000, 16)) + waveChunk("data", mono)), true,
         false, AudioFormat::Mono16, 1, 8000, 1500, mono},
        {"data before fmt", riffWave(waveChunk("data", stereo) + waveChunk("fmt ", fmtStereo)), true, false,
         AudioFormat::Stereo16, 2, 44100, 1000, stereo},
        {"odd chunk before data",
         riffWave(waveChunk("fmt ", fmtStereo) + waveChunk("LIST", "abc") + waveChunk("data", stereo)), true, false,
         AudioFormat::Stereo16, 2, 44100, 1000, stereo},
        {"18-byte format", riffWave(waveChunk("fmt ", fmt18) + waveChunk("data", mono)), true, false,
         AudioFormat::Mono16, 1, 22050, 1500, mono},
        {"last data chunk wins",
         riffWave(waveChunk("data", mono) + waveChunk("fmt ", fmtStereo) + waveChunk("data", stereo)), true, false,
         AudioFormat::Stereo16, 2, 44100, 1000, stereo},
        {"8-bit", riffWave(waveChunk("fmt ", pcmFormat(1, 8000, 8)) + waveChunk("data", mono)), false, true},
        {"no format chunk", riffWave(waveChunk("data", stereo)), false, true},
        {"60-byte format chunk", riffWave(waveChunk("fmt ", fmt60) + waveChunk("data", stereo)), false, true},
        {"no data chunk", riffWave(waveChunk("fmt ", fmtStereo)), false, false},
        {"three channels", riffWave(waveChunk("fmt ", pcmFormat(3, 8000, 16)) + waveChunk("data", stereo)), false,
         false},
        {"not RIFF", "RIFX" + riffWave(waveChunk("fmt ", fmtStereo) + waveChunk("data", stereo)).substr(4), false,
         false},
        {"not WAVE", riffWave(waveChunk("fmt ", fmtStereo)).replace(8, 4, "AVI "), false, false},
        {"short header", "RIFF\x04", false, false},
        {"empty", "", false, false},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeFile(path("w.wav"), c.bytes));
        test::LogCapture log;
        AudioBufferDesc desc;
        EXPECT_EQ(AudioLoaderRegistry::loadWave(path("w.wav").c_str(), desc), c.loads);
        std::vector<std::string> errors;
        if (c.logsUnsupported)
            errors.push_back("Error: Could not load " + path("w.wav") + ", 8 bit PCM is not supported.\n");
        EXPECT_EQ(log.errors, errors);
        if (!c.loads) {
            EXPECT_EQ(desc.data, nullptr);
            continue;
        }
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.numChannels, c.channels);
        EXPECT_EQ(desc.sampleRate, c.rate);
        EXPECT_EQ(desc.numFrames, c.frames);
        EXPECT_EQ(desc.extraData, nullptr);
        EXPECT_EQ(desc.extraDataSize, 0u);
        ASSERT_NE(desc.data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc.data.get()), desc.dataSize), c.data);
    }
}

TEST_F(AudioLoaderRegistryWaveTest, DataSizesBeyondTheFileAreRefused)
{
    // A data chunk claiming more than is left, with and without a format chunk before it,
    // and one claiming nearly 4 GB: nothing is allocated by the header's word.
    struct Case
    {
        const char* name;
        bool formatFirst;
        // With the format first the data starts at byte 44, and 44 + 0xFFFFFFF0 wraps to 28 in 32
        // bits, so a range check made on such a sum would fail this test.
        uint32_t claimed;
        // An error is expected only when the data chunk comes first, before a format has been
        // read.
        bool logs;
    } cases[] = {{"format first", true, 5000, false},
                 {"data first", false, 5000, true},
                 {"huge", true, 0xFFFFFFF0u, false},
                 {"huge, data first", false, 0xFFFFFFF0u, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written by hand because waveChunk would put in the true size, 4000. With the data first,
        // the 24-byte format chunk follows, and the 4024 bytes left are still short of 5000.
        std::string data = "data";
        test::putU32(data, c.claimed);
        data += pattern(4000);
        const std::string fmt = waveChunk("fmt ", pcmFormat(2, 44100, 16));
        ASSERT_TRUE(test::writeFile(path("big.wav"), riffWave(c.formatFirst ? fmt + data : data + fmt)));
        test::LogCapture log;
        AudioBufferDesc desc;
        EXPECT_FALSE(AudioLoaderRegistry::loadWave(path("big.wav").c_str(), desc));
        EXPECT_EQ(desc.data, nullptr);
        EXPECT_EQ(log.errors.size(), c.logs ? 1u : 0u);
    }
}

TEST_F(AudioLoaderRegistryWaveTest, XMA2KeepsItsFormatRecord)
{
    const std::string record = xma2Format(2, 48000, 123456);
    const std::string payload = pattern(2048);
    ASSERT_TRUE(test::writeFile(path("x.xma"), riffWave(waveChunk("fmt ", record) + waveChunk("data", payload))));
    AudioBufferDesc desc;
    ASSERT_TRUE(AudioLoaderRegistry::loadWave(path("x.xma").c_str(), desc));
    EXPECT_EQ(desc.format, AudioFormat::XMA2);
    EXPECT_EQ(desc.numChannels, 2u);
    EXPECT_EQ(desc.sampleRate, 48000u);
    // The count comes from the play length in the record, not from the payload: 2048 bytes would
    // be 512 frames of 16-bit stereo.
    EXPECT_EQ(desc.numFrames, 123456u);
    ASSERT_EQ(desc.extraDataSize, 52u);
    ASSERT_NE(desc.extraData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc.extraData.get()), 52), record);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc.data.get()), desc.dataSize), payload);
}

TEST_F(AudioLoaderRegistryWaveTest, SoxFilesLoadAsSoxReadsThem)
{
    struct Case
    {
        uint32_t rate, channels, bits;
        uint64_t frames;
        bool loads;
        uint32_t format;
    } cases[] = {{44100, 2, 16, 1000, true, AudioFormat::Stereo16},
                 {22050, 1, 16, 777, true, AudioFormat::Mono16},
                 {8000, 1, 8, 100, false, 0},
                 {8000, 2, 8, 100, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "ch " + std::to_string(c.bits) + "bit");
        const std::string file = makeTone("s.wav", c.rate, c.channels, c.bits, c.frames);
        test::LogCapture log;
        AudioBufferDesc desc;
        ASSERT_EQ(AudioLoaderRegistry::loadWave(file.c_str(), desc), c.loads);
        if (!c.loads) {
            EXPECT_TRUE(log.contains("8 bit PCM is not supported"));
            continue;
        }
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.sampleRate, c.rate);
        EXPECT_EQ(desc.numFrames, soxiFrames(file));
        // Two bytes per sample: 1000 stereo frames make 4000 bytes, 777 mono frames 1554.
        EXPECT_EQ(desc.dataSize, c.frames * c.channels * 2);
        // The samples are the ones sox writes as raw data.
        const std::string raw = path("s.raw");
        // Without format options sox keeps the encoding of its input, so the raw file is the
        // samples with no header and must equal the loaded data.
        test::runCommand("sox -q '" + file + "' -t raw '" + raw + "'");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc.data.get()), desc.dataSize), test::readFile(raw));
    }
}
} // namespace
