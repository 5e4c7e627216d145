/*
 * Checks which file and loader AudioLoaderRegistry picks from a table of rows, and what ends up in
 * the AudioBufferDesc. The table-driven test makes real files with sox and oggenc, loads one
 * request and compares the descriptor and the captured log lines. The tests after it take the
 * steps apart: resolveFile alone, the null row that ends a table, and loadCompressed on good and
 * bad files.
 */
#include "base/audio/AudioLoaderRegistry.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderEntry.h"
#include "base/audio/AudioLoaderTables.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using AudioLoaderRegistryTest = test::AudioFileTest;

enum class Table { Software, Silent };

const AudioLoaderEntry* tableOf(Table table)
{
    return table == Table::Software ? AudioLoaderTables::Software : AudioLoaderTables::Silent;
}

// An empty resolved, warning or error is an expectation too: load must fail, or that log must stay
// empty. The format is compared only after a successful load, so the 0 in failing rows is not
// read.
struct ResolveCase
{
    const char* name;
    std::vector<std::string> files; // made in the folder: .wav by sox, .ogg/.oga/.OGG by oggenc
    std::string request;             // relative to the folder; "" marks no folder at all
    Table table;
    std::string resolved;            // "" when nothing loads
    uint32_t format;
    std::string warning;             // "" for none, else the line with "%s" for the resolved path
    std::string error;               // "" for none, else the line with "%s" for the requested path
};

TEST_F(AudioLoaderRegistryTest, ResolvesAndLoadsByTable)
{
    const std::string raw = "Warning (performance): Raw audio format %s.\n";
    const std::string noLoader = "Error: Audio file '%s' has no loader configured.\n";
    // In the first two rows both files exist, and the request for x.wav must end at the Ogg one.
    // The raw-format warning depends on the table: a lone x.wav gives it with Software but not
    // with Silent. The mp3 row has an x.wav beside the request to show that it is not taken
    // instead.
    const ResolveCase cases[] = {
        {"ogg twin wins", {"x.wav", "x.ogg"}, "x.wav", Table::Software, "x.ogg", AudioFormat::OggVorbis, "", ""},
        {"oga twin wins", {"x.wav", "x.oga"}, "x.wav", Table::Software, "x.oga", AudioFormat::OggVorbis, "", ""},
        {"wave alone warns", {"x.wav"}, "x.wav", Table::Software, "x.wav", AudioFormat::Mono16, raw, ""},
        {"wave alone, silent table", {"x.wav"}, "x.wav", Table::Silent, "x.wav", AudioFormat::Mono16, "", ""},
        {"ogg asked for", {"x.ogg"}, "x.ogg", Table::Software, "x.ogg", AudioFormat::OggVorbis, "", ""},
        {"upper-case extension", {"x.OGG"}, "x.OGG", Table::Software, "x.OGG", AudioFormat::OggVorbis, "", ""},
        {"xma on software", {"x.xma"}, "x.xma", Table::Software, "x.xma", AudioFormat::Mono16, raw, ""},
        {"xma on silent", {"x.xma"}, "x.xma", Table::Silent, "", 0, "", noLoader},
        {"mp3", {"x.wav"}, "x.mp3", Table::Software, "", 0, "", noLoader},
        {"no extension", {}, "", Table::Software, "", 0, "", "Error: Audio file '%s' has no file extension\n"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& file : c.files) {
            const std::filesystem::path p(file);
            const std::string target = m_dir.file(file);
            // The comparison is exact, so x.OGG goes to the oggenc branch. An .xma file gets plain
            // wave bytes here, which is why its Software row expects Mono16.
            if (p.extension() == ".wav" || p.extension() == ".xma") {
                makeTone("tone.wav", 8000, 1, 16, 800);
                std::filesystem::copy_file(path("tone.wav"), target, std::filesystem::copy_options::overwrite_existing);
            } else {
                makeOgg("tone.ogg", 8000, 1, 800);
                std::filesystem::copy_file(path("tone.ogg"), target, std::filesystem::copy_options::overwrite_existing);
            }
        }
        const std::string request = c.request.empty() ? m_dir.path() + "/noextension" : path(c.request);
        test::LogCapture log;
        AudioBufferDesc desc;
        const bool loaded = AudioLoaderRegistry::load(request.c_str(), tableOf(c.table), desc);
        EXPECT_EQ(loaded, !c.resolved.empty());
        if (loaded) {
            EXPECT_EQ(desc.fileName, path(c.resolved));
            EXPECT_EQ(desc.format, c.format);
            EXPECT_GT(desc.dataSize, 0u);
        }
        std::vector<std::string> warnings;
        // The text is cut at "%s" and the path set in between. A warning names the file that was
        // resolved, an error the one that was requested.
        if (!c.warning.empty())
            warnings.push_back(c.warning.substr(0, c.warning.find("%s")) + path(c.resolved) +
                               c.warning.substr(c.warning.find("%s") + 2));
        EXPECT_EQ(log.warnings, warnings);
        std::vector<std::string> errors;
        if (!c.error.empty())
            errors.push_back(c.error.substr(0, c.error.find("%s")) + request + c.error.substr(c.error.find("%s") + 2));
        EXPECT_EQ(log.errors, errors);
        // All rows share the folder. An x.ogg left from the first row would win over x.wav in the
        // "wave alone" rows and break them.
        for (const std::string& file : c.files)
            std::filesystem::remove(m_dir.file(file));
    }
}

TEST_F(AudioLoaderRegistryTest, ResolveFileWalksTheRowsInOrder)
{
    makeTone("a.wav", 8000, 1, 16, 10);
    // Starts null, so the check after the call proves that resolveFile set it. With no a.ogg or
    // a.oga in the folder, the .wav row is the one that matches.
    const AudioLoaderEntry* entry = nullptr;
    EXPECT_EQ(AudioLoaderRegistry::resolveFile(path("a.wav").c_str(), AudioLoaderTables::Software, entry),
              path("a.wav"));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->extension, ".wav");
    EXPECT_EQ(entry->loaderType, AudioLoaderEntry::Wave);

    // A missing Ogg request still resolves to its row (and then fails to load).
    EXPECT_EQ(AudioLoaderRegistry::resolveFile(path("b.ogg").c_str(), AudioLoaderTables::Silent, entry),
              path("b.ogg"));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->extension, ".ogg");
    AudioBufferDesc desc;
    test::LogCapture log;
    EXPECT_FALSE(AudioLoaderRegistry::load(path("b.ogg").c_str(), AudioLoaderTables::Silent, desc));
    EXPECT_EQ(desc.data, nullptr);

    // A name without an extension must clear entry, which still points at the .ogg row from the
    // earlier call.
    EXPECT_EQ(AudioLoaderRegistry::resolveFile("plain", AudioLoaderTables::Software, entry), "");
    EXPECT_EQ(entry, nullptr);
}

TEST_F(AudioLoaderRegistryTest, TablesEndWithANullRow)
{
    // Each loop counts the rows ahead of the null one and has no other stop, so a table without
    // that row would be read past its end.
    size_t software = 0, silent = 0;
    while (AudioLoaderTables::Software[software].extension != nullptr)
        ++software;
    while (AudioLoaderTables::Silent[silent].extension != nullptr)
        ++silent;
    EXPECT_EQ(software, 4u);
    EXPECT_EQ(silent, 3u);
}

TEST_F(AudioLoaderRegistryTest, CompressedOggKeepsTheFileAndReadsTheStream)
{
    // One second of stereo, an odd number of mono frames and a single frame. The last shows that
    // the count is the stream's exact length and not a number of whole decoded blocks.
    struct Case
    {
        uint32_t rate, channels;
        uint64_t frames;
    } cases[] = {{44100, 2, 44100}, {22050, 1, 12345}, {8000, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" + std::to_string(c.frames));
        const std::string file = makeOgg("c.ogg", c.rate, c.channels, c.frames);
        AudioBufferDesc desc;
        ASSERT_TRUE(AudioLoaderRegistry::loadCompressed(file.c_str(), desc, AudioFormat::OggVorbis));
        EXPECT_EQ(desc.format, AudioFormat::OggVorbis);
        EXPECT_EQ(desc.sampleRate, c.rate);
        EXPECT_EQ(desc.numChannels, c.channels);
        EXPECT_EQ(desc.numFrames, soxiFrames(file));
        EXPECT_EQ(desc.numFrames, c.frames);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc.data.get()), desc.dataSize), test::readFile(file));
    }
}

TEST_F(AudioLoaderRegistryTest, CompressedLoadOfBadFiles)
{
    // Not Ogg: the bytes are kept, the stream numbers stay 0 (buffer creation refuses them).
    test::writeFile(path("junk.ogg"), "this is not an ogg stream at all");
    AudioBufferDesc desc;
    EXPECT_TRUE(AudioLoaderRegistry::loadCompressed(path("junk.ogg").c_str(), desc, AudioFormat::OggVorbis));
    EXPECT_EQ(desc.numFrames, 0u);
    EXPECT_EQ(desc.sampleRate, 0u);
    EXPECT_EQ(desc.numChannels, 0u);

    test::writeFile(path("empty.ogg"), "");
    EXPECT_FALSE(AudioLoaderRegistry::loadCompressed(path("empty.ogg").c_str(), desc, AudioFormat::OggVorbis));
    // desc held the junk bytes before this call, so null here means that a failed load also drops
    // the earlier data.
    EXPECT_EQ(desc.data, nullptr);
    EXPECT_FALSE(AudioLoaderRegistry::loadCompressed(path("missing.ogg").c_str(), desc, AudioFormat::OggVorbis));

    // Three channels are not a format of the engine: the count stays 0.
    const std::string wav = makeTone("three.wav", 8000, 3, 16, 100);
    test::runCommand("oggenc -Q -o '" + path("three.ogg") + "' '" + wav + "' 2>&1");
    // This also stops the test if oggenc made no file, since loadCompressed returns false for a
    // missing one.
    ASSERT_TRUE(AudioLoaderRegistry::loadCompressed(path("three.ogg").c_str(), desc, AudioFormat::OggVorbis));
    EXPECT_EQ(desc.numChannels, 0u);
    EXPECT_EQ(desc.numFrames, 100u);
}
} // namespace
