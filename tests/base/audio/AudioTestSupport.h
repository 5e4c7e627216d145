#pragma once

// Audio fixtures: a fresh folder served through the FileManager, sound files made there
// by sox and oggenc, and RIFF WAVE files laid out by hand.

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace test
{
inline void putU16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

inline void putU32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += char((v >> shift) & 0xFF);
}

// One chunk with its pad byte after an odd size.
inline std::string waveChunk(const std::string& id, const std::string& body)
{
    std::string out = id;
    putU32(out, uint32_t(body.size()));
    out += body;
    if (body.size() % 2 != 0)
        out += '\0';
    return out;
}

inline std::string riffWave(const std::string& chunks)
{
    std::string out = "RIFF";
    putU32(out, uint32_t(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

// A plain 16-byte PCM format chunk body.
inline std::string pcmFormat(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t tag = 1)
{
    std::string out;
    putU16(out, tag);
    putU16(out, channels);
    putU32(out, rate);
    putU32(out, rate * channels * bits / 8);
    putU16(out, channels * bits / 8);
    putU16(out, bits);
    return out;
}

// Absolute paths go to the disk; the folder is the test's own.
class AudioFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileManager::getInstance().addLoader(&m_native);
        if (!haveTool("sox") || !haveTool("oggenc") || !haveTool("soxi") || !haveTool("oggdec"))
            GTEST_SKIP() << "sox and vorbis-tools are needed";
    }
    void TearDown() override { FileManager::getInstance().removeLoader(&m_native); }

    std::string path(const std::string& name) const { return m_dir.file(name); }

    // sox synthesises a tone of `frames` sample frames into the named file (any sox format).
    std::string makeTone(const std::string& name, uint32_t rate, uint32_t channels, uint32_t bits, uint64_t frames,
                         const std::string& extra = "")
    {
        const std::string file = path(name);
        int code = 0;
        // The rate and channels go on the null input as well, so that sox does not resample.
        const std::string layout = " -r " + std::to_string(rate) + " -c " + std::to_string(channels);
        runCommand("sox -q" + layout + " -n" + layout + " -b " + std::to_string(bits) + " " + extra + " '" + file +
                       "' synth " + std::to_string(frames) + "s sine 440 vol 0.5 2>&1",
                   &code);
        EXPECT_EQ(code, 0) << name;
        return file;
    }

    // A tone encoded by oggenc, with optional comments ("-c title=Song").
    std::string makeOgg(const std::string& name, uint32_t rate, uint32_t channels, uint64_t frames,
                        const std::string& options = "")
    {
        const std::string wav = makeTone(name + ".src.wav", rate, channels, 16, frames);
        const std::string file = path(name);
        int code = 0;
        runCommand("oggenc -Q " + options + " -o '" + file + "' '" + wav + "' 2>&1", &code);
        EXPECT_EQ(code, 0) << name;
        return file;
    }

    static uint64_t soxiFrames(const std::string& file)
    {
        return std::stoull("0" + runCommand("soxi -s '" + file + "' 2>/dev/null"));
    }

    // oggdec's 16-bit little-endian interleaved samples.
    std::string oggdecRaw(const std::string& file)
    {
        const std::string raw = file + ".raw";
        int code = 0;
        runCommand("oggdec -Q -R -b 16 -e 0 -s 1 -o '" + raw + "' '" + file + "' 2>&1", &code);
        EXPECT_EQ(code, 0);
        return readFile(raw);
    }

    TempDir m_dir;
    NativeFileLoader m_native{"", "", 10};
};
} // namespace test
