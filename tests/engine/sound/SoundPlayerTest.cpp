#include "base/audio/AudioDeviceParams.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/thread/Thread.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/LocalFileListChannel.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "engine/sound/SoundPlayer.h"
#include "engine/sound/StreamedSample.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SampleCache.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Holds every folder listing until opened, so that a test sees the player before its
// channels exist; it lists nothing itself.
class GateLoader : public IFileLoader
{
public:
    GateLoader() : IFileLoader(0) {}
    File* openFile(const char*, FileAccessMode, bool) override { return nullptr; }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char*, bool) override { return false; }
    void changeBasePath(const char*, const char*) override {}

    void waitForListing()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting > 0; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

bool waitLoaded(const SoundPlayer& player)
{
    return waitFor([&] { return player.isLoaded(); });
}

bool waitAmbient(const SoundPlayer& player)
{
    return waitFor([&] {
        for (uint32_t i = 0; i < player.getNumAmbientSamples(); ++i)
            if (!player.getAmbientSample(i).loadFinished.load())
                return false;
        return true;
    });
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// Music and ambient files made by sox and oggenc in a served folder; the sample cache
// streams at once with the engine's device.
class SoundPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::haveTool("sox") || !test::haveTool("oggenc") || !test::haveTool("vorbiscomment"))
            GTEST_SKIP() << "sox and vorbis-tools are needed";
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), 1);
        test::serveSampleChunks();
        int code = 0;
        const std::string wav = m_folder.file("tone.wav");
        test::runCommand("sox -q -n -r 8000 -c 1 -b 16 '" + wav + "' synth 1 sine 440 && oggenc -Q -o '" +
                             m_folder.file("wind.ogg") + "' '" + wav + "' 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
    }

    // Tagged music: title and album as given (empty ones left out).
    void music(const std::string& path, const std::string& title, const std::string& album)
    {
        int code = 0;
        test::runCommand("mkdir -p \"$(dirname '" + path + "')\" && oggenc -Q " +
                             (title.empty() ? "" : "-t '" + title + "' ") +
                             (album.empty() ? "" : "-l '" + album + "' ") + "-o '" + path + "' '" +
                             m_folder.file("tone.wav") + "' 2>&1",
                         &code);
        ASSERT_EQ(code, 0) << path;
    }
    void touch(const std::string& path)
    {
        test::runCommand("mkdir -p \"$(dirname '" + path + "')\" && touch '" + path + "'");
    }
    std::string ambientFile(const std::string& name, const std::string& samples, const std::string& extra = "")
    {
        m_folder.write(name, "<sound><ambient" + extra + ">" + samples + "</ambient></sound>");
        return m_folder.file(name);
    }

    test::ServedFolder m_folder;
};
} // namespace

// Channels are the music folder's sub-folders with music, the last one listed first; the
// order is checked against the file system's own listing.
TEST_F(SoundPlayerTest, SubFoldersWithMusicBecomeChannelsInReverseListingOrder)
{
    const std::string root = m_folder.file("music");
    music(root + "/alpha/a1.ogg", "One", "");
    music(root + "/beta/b1.ogg", "Two", "");
    music(root + "/gamma/g1.ogg", "Three", "");
    touch(root + "/empty/readme.txt");
    music(root + "/loose.ogg", "Loose", "");

    SoundPlayer player("player", "", "", "", root.c_str(), "", "", 3);
    EXPECT_TRUE(player.isOfClass(EntityClassId::SoundPlayer));
    EXPECT_EQ(EntityManager::getInstance().findEntity(player.getId()), &player);
    ASSERT_TRUE(waitLoaded(player));
    ASSERT_NE(player.getLoadingThread(), nullptr);
    EXPECT_EQ(player.getLoadingThread()->getName(), "SoundPlayerLoading");
    EXPECT_EQ(player.getLoadingThread()->getPriorityLevel(), 2);

    std::vector<std::string> expected;
    for (const std::string& name : lines(test::runCommand("ls -U '" + root + "'")))
        if (name != "empty" && name != "loose.ogg")
            expected.insert(expected.begin(), std::string(1, char(std::toupper(name[0]))) + name.substr(1) + " Radio FM");
    ASSERT_EQ(player.getNumChannels(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(player.getChannelName(i), expected[i]);
        EXPECT_FALSE(player.isChannelStreamed(i));
    }
    // Indices past the channels: nothing.
    EXPECT_STREQ(player.getChannelName(3), "");
    EXPECT_STREQ(player.getChannelName(0xFFFFFFFFu), "");
    player.setChannel(7);
    EXPECT_EQ(player.getCurrentChannel(), 0u);
    player.setChannel(2);
    EXPECT_EQ(player.getCurrentChannel(), 2u);
    EXPECT_FALSE(player.getShowContentRatingWarning());
}

TEST_F(SoundPlayerTest, BeforeLoadingFinishesTheChannelOperationsDoNothing)
{
    const std::string root = m_folder.file("music");
    music(root + "/alpha/a1.ogg", "One", "");
    GateLoader gate;
    FileManager::getInstance().addLoader(&gate);
    {
        SoundPlayer player("player", "", "", "", root.c_str(), "", "", 0);
        gate.waitForListing();
        EXPECT_FALSE(player.isLoaded());
        EXPECT_EQ(player.getNumChannels(), 0u);
        EXPECT_STREQ(player.getChannelName(0), "");
        EXPECT_FALSE(player.isChannelStreamed(0));
        EXPECT_EQ(player.getNumItems(), 0u);
        EXPECT_STREQ(player.getItemName(), "");
        player.play();
        player.pause();
        player.setItem(3);
        player.setChannel(1);
        EXPECT_EQ(player.getCurrentChannel(), 0u);
        EXPECT_FALSE(player.isPlaying());
        gate.open();
        ASSERT_TRUE(waitLoaded(player));
        EXPECT_EQ(player.getNumChannels(), 1u);
    }
    FileManager::getInstance().removeLoader(&gate);
}

// Destroyed while its thread lists the music folder: the scan stops at its next folder and
// the player goes without a channel.
TEST_F(SoundPlayerTest, APlayerDestroyedDuringTheScanStopsIt)
{
    const std::string root = m_folder.file("music");
    for (const char* name : {"a", "b", "c"})
        music(root + "/" + name + "/x.ogg", "X", "");
    GateLoader gate;
    FileManager::getInstance().addLoader(&gate);
    auto player = std::make_unique<SoundPlayer>("player", "", "", "", root.c_str(), "", "", 0);
    gate.waitForListing();
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    player.reset();
    opener.join();
    FileManager::getInstance().removeLoader(&gate);
}

// Which names a channel lists, how deep it goes and how many it takes; the counts match
// what find lists under the same rules.
TEST_F(SoundPlayerTest, ChannelScansFollowTheNameDepthAndCountRules)
{
    const std::string root = m_folder.file("scan");
    for (const char* name : {"one.ogg", "two.OGA", "three.mp3", "four.wav", "five.og", ".ogg", "a.og"})
        touch(root + "/names/" + name);
    std::atomic<bool> stop{false};
    test::LogCapture log;
    {
        LocalFileListChannel channel("names", 0);
        channel.scan(root + "/names", stop);
        std::vector<std::string> files = channel.getFiles();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{root + "/names/one.ogg", root + "/names/three.mp3",
                                                   root + "/names/two.OGA"}));
        // A second scan starts from an empty list.
        channel.scan(root + "/names", stop);
        EXPECT_EQ(channel.getNumItems(), 3u);
    }

    // One file at each depth 0 to 8: depths 0 to 7 are listed, the ninth level warns once.
    std::string folder = root + "/deep";
    for (int depth = 0; depth <= 9; ++depth) {
        touch(folder + "/song" + std::to_string(depth) + ".ogg");
        folder += "/d" + std::to_string(depth + 1);
    }
    touch(root + "/deep/side/song.ogg");
    {
        LocalFileListChannel channel("deep", 0);
        channel.scan(root + "/deep", stop);
        EXPECT_EQ(channel.getNumItems(), 9u);
        // The folder's own music first, then its sub-folders'.
        EXPECT_EQ(channel.getFiles()[0], root + "/deep/song0.ogg");
        const std::string count = test::runCommand(
            "find '" + root + "/deep' -maxdepth 8 -type f | awk -F/ '{n=$NF; e=tolower(substr(n, length(n)-2)); "
            "if (length(n) >= 5 && (e==\"mp3\" || e==\"ogg\" || e==\"oga\")) c++} END {print c+0}'");
        EXPECT_EQ(std::to_string(channel.getNumItems()) + "\n", count);
    }
    EXPECT_EQ(log.warnings, (std::vector<std::string>{
                                "Warning: Music player maximum local files folder depth reached (maximum is 8 levels).\n"}));

    log.clear();
    test::runCommand("mkdir -p '" + root + "/many' && cd '" + root + "/many' && seq -f 's%04g.ogg' 1 4097 | xargs touch");
    {
        LocalFileListChannel channel("many", 0);
        channel.scan(root + "/many", stop);
        EXPECT_EQ(channel.getNumItems(), 4096u);
    }
    EXPECT_EQ(log.warnings,
              (std::vector<std::string>{
                  "Warning: Music player maximum number of local files reached (maximum is 4096 files).\n"}));

    // A stop flag already set lists nothing.
    stop = true;
    LocalFileListChannel stopped("stopped", 0);
    stopped.scan(root + "/names", stop);
    EXPECT_EQ(stopped.getNumItems(), 0u);
}

// Item names are the album and title vorbiscomment lists, joined by " - ". On the software
// device the voices move only as the test mixes frames.
TEST_F(SoundPlayerTest, ItemsPlayPauseStopAndNameThemselves)
{
    test::ManualBackEnd::install();
    auto soft = std::make_unique<SoftAudioDevice>();
    SoftAudioDevice* device = soft.get();
    ASSERT_TRUE(soft->init(AudioDeviceParams()));
    *IAudioDevice::getInstanceHolder() = std::move(soft);

    const std::string root = m_folder.file("music");
    music(root + "/mix/both.ogg", "Title", "Album");
    music(root + "/mix/title.ogg", "Only", "");
    music(root + "/mix/none.ogg", "", "");
    touch(root + "/mix/song.mp3");
    {
        SoundPlayer player("player", "", "", "", root.c_str(), "", "", 4);
        ASSERT_TRUE(waitLoaded(player));
        ASSERT_EQ(player.getNumChannels(), 1u);
        ASSERT_EQ(player.getMusicChannels().size(), 1u);
        LocalFileListChannel& channel = *player.getMusicChannels()[0];
        ASSERT_EQ(player.getNumItems(), 4u);

        test::LogCapture log;
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            player.setItem(i);
            player.play();
            const std::string file = channel.getFiles()[i];
            if (file.size() > 4 && file.substr(file.size() - 4) == ".mp3") {
                // Listed and counted, but the stream opens only Ogg files.
                EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Can't load streamed sample '" + file + "'.\n"});
                EXPECT_FALSE(player.isPlaying());
                EXPECT_STREQ(player.getItemName(), "");
                continue;
            }
            ASSERT_TRUE(player.isPlaying());
            EXPECT_EQ(channel.getStream()->getVoice() != nullptr, true);
            std::string album, title;
            // Field names are case-insensitive; oggenc writes them in lower case.
            for (const std::string& c : lines(test::runCommand("vorbiscomment -l '" + file + "'"))) {
                std::string field = c.substr(0, c.find('='));
                std::transform(field.begin(), field.end(), field.begin(), ::toupper);
                if (field == "ALBUM")
                    album = c.substr(6);
                if (field == "TITLE")
                    title = c.substr(6);
            }
            const std::string expected = album + (!album.empty() && !title.empty() ? " - " : "") + title;
            EXPECT_EQ(player.getItemName(), expected);
            EXPECT_TRUE(expected == "Album - Title" || expected == "Only" || expected.empty()) << expected;
            player.pause();
            EXPECT_FALSE(player.isPlaying());
        }
        EXPECT_EQ(log.errors.size(), 1u);

        // An index past the last selects the last.
        player.setItem(99);
        EXPECT_EQ(channel.getCurrentItem(), 3u);

        // Pause then play goes on where it stopped; stop then play starts over.
        uint32_t ogg = 0;
        while (channel.getFiles()[ogg].substr(channel.getFiles()[ogg].size() - 4) == ".mp3")
            ++ogg;
        player.setItem(ogg);
        player.play();
        ASSERT_TRUE(player.isPlaying());
        test::mixFrames(*device, 4096);
        IAudioSource* voice = channel.getStream()->getVoice();
        const uint32_t position = voice->getPlayPosition();
        EXPECT_GT(position, 0u);
        player.pause();
        test::mixFrames(*device, 4096);
        player.play();
        EXPECT_TRUE(player.isPlaying());
        EXPECT_EQ(channel.getStream()->getVoice()->getPlayPosition(), position);
        channel.stop();
        EXPECT_FALSE(player.isPlaying());
        player.play();
        EXPECT_TRUE(player.isPlaying());
        EXPECT_EQ(channel.getStream()->getVoice()->getPlayPosition(), 0u);
        // The one-second file ends as its frames are mixed: played once.
        for (int i = 0; i < 40 && player.isPlaying(); ++i)
            test::mixFrames(*device, 4096);
        EXPECT_FALSE(player.isPlaying());
    }
    IAudioDevice::getInstanceHolder()->reset();
    test::ManualBackEnd::uninstall();
}

TEST_F(SoundPlayerTest, SwitchingChannelsWhilePlayingStopsTheOldAndStartsTheNew)
{
    const std::string root = m_folder.file("music");
    music(root + "/a/x.ogg", "X", "");
    music(root + "/b/y.ogg", "Y", "");
    SoundPlayer player("player", "", "", "", root.c_str(), "", "", 0);
    ASSERT_TRUE(waitLoaded(player));
    ASSERT_EQ(player.getNumChannels(), 2u);
    player.setChannel(1);
    player.play();
    ASSERT_TRUE(player.isPlaying());
    const std::string first = player.getItemName();
    player.setChannel(0);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_NE(player.getItemName(), first);
    // The old channel's stream stopped.
    uint32_t playing = 0;
    for (LocalFileListChannel* channel : player.getMusicChannels())
        playing += channel->isPlaying() ? 1 : 0;
    EXPECT_EQ(playing, 1u);
    // Not playing: only the index moves.
    player.pause();
    player.setChannel(1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.getCurrentChannel(), 1u);
}

// The ambient file's entries: required attributes, defaults, "$" paths and the XML file's
// directory, and a file that does not load.
TEST_F(SoundPlayerTest, AmbientEntriesAreReadWithTheirDefaultsAndPaths)
{
    SoundPlayer player("player", "", "", "", "", "", "", 0);
    ASSERT_TRUE(waitLoaded(player));
    const std::string absolute = m_folder.file("wind.ogg");
    const std::string file = ambientFile(
        "ambient.xml",
        "<sample type=\"a\" file=\"wind.ogg\" flags=\"1\" mask=\"1\"/>"
        "<sample type=\"b\" file=\"$" + absolute + "\" flags=\"2\" mask=\"3\" volume=\"0.5\" "
        "indoorVolumeFactor=\"0.25\" minPlay=\"3\" maxPlay=\"9\" minDelay=\"1\" maxDelay=\"2\"/>"
        "<sample type=\"c\" file=\"wind.ogg\" mask=\"1\"/>"
        "<sample type=\"d\" file=\"wind.ogg\" flags=\"1\"/>"
        "<sample file=\"wind.ogg\" flags=\"1\" mask=\"1\"/>"
        "<sample type=\"e\" file=\"missing.ogg\" flags=\"1\" mask=\"1\"/>",
        " indoorFlag=\"4\"");
    test::LogCapture log;
    player.loadAmbientSound(file.c_str(), 7);
    ASSERT_EQ(player.getNumAmbientSamples(), 3u);
    ASSERT_TRUE(waitAmbient(player));
    EXPECT_EQ(player.getIndoorFlag(), 4u);

    const SoundPlayer::AmbientSample& plain = player.getAmbientSample(0);
    EXPECT_EQ(plain.file, absolute);
    EXPECT_FLOAT_EQ(plain.volume, 1.0f);
    EXPECT_FLOAT_EQ(plain.indoorVolumeFactor, 0.8f);
    EXPECT_EQ(plain.minPlay, FLT_MAX);
    EXPECT_EQ(plain.maxPlay, FLT_MAX);
    EXPECT_EQ(plain.minDelay, 0.0f);
    EXPECT_EQ(plain.delayLeft, 0.0f);
    EXPECT_STREQ(plain.sample->getName(), "AmbientSound");
    EXPECT_TRUE(plain.sample->isLoaded());
    EXPECT_EQ(plain.sample->getAudioGroup(), 7u);

    const SoundPlayer::AmbientSample& full = player.getAmbientSample(1);
    EXPECT_EQ(full.file, absolute);
    EXPECT_FLOAT_EQ(full.volume, 0.5f);
    EXPECT_FLOAT_EQ(full.indoorVolumeFactor, 0.25f);
    EXPECT_FLOAT_EQ(full.minPlay, 3000.0f);
    EXPECT_FLOAT_EQ(full.maxPlay, 9000.0f);
    EXPECT_FLOAT_EQ(full.minDelay, 1000.0f);
    EXPECT_FLOAT_EQ(full.maxDelay, 2000.0f);
    EXPECT_GE(full.delayLeft, 1000.0f);
    EXPECT_LE(full.delayLeft, 2000.0f);
    EXPECT_EQ(full.flags, 2u);
    EXPECT_EQ(full.mask, 3u);

    const SoundPlayer::AmbientSample& missing = player.getAmbientSample(2);
    EXPECT_EQ(missing.file, m_folder.file("missing.ogg"));
    EXPECT_FALSE(missing.sample->isLoaded());
    EXPECT_NE(std::find(log.infos.begin(), log.infos.end(),
                        "SoundPlayer failed to load ambient sample from file " + m_folder.file("missing.ogg") + "\n"),
              log.infos.end());
    // Skipped by the pass for ever.
    for (int i = 0; i < 5; ++i)
        player.updateAmbientSound(1, 100.0f);
    EXPECT_FALSE(missing.sample->isPlaying());
    EXPECT_TRUE(plain.sample->isPlaying());

    // Kept for the scripts, changes nothing.
    player.addAmbientSample("wind.ogg", 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(player.getNumAmbientSamples(), 3u);

    // A file that cannot be read: the reader's error, and the earlier samples are gone.
    log.clear();
    player.loadAmbientSound(m_folder.file("absent.xml").c_str(), 0);
    EXPECT_EQ(player.getNumAmbientSamples(), 0u);
    EXPECT_FALSE(log.errors.empty());
}

// On the silent device no voice ends by itself: the fades, the indoor factor and the
// switch follow the flags and the frame time alone.
TEST_F(SoundPlayerTest, AmbientSamplesFadeInAndOutWithTheFlags)
{
    SoundPlayer player("player", "", "", "", "", "", "", 0);
    const std::string file = ambientFile("fade.xml", "<sample type=\"wind\" file=\"wind.ogg\" flags=\"2\" mask=\"2\" "
                                                     "volume=\"0.5\" minDelay=\"1\" maxDelay=\"1\"/>");
    player.loadAmbientSound(file.c_str(), 0);
    ASSERT_EQ(player.getNumAmbientSamples(), 1u);
    ASSERT_TRUE(waitAmbient(player));
    const SoundPlayer::AmbientSample& wind = player.getAmbientSample(0);
    Sample& sample = *wind.sample;

    // The condition fails: nothing.
    player.updateAmbientSound(0, 250.0f);
    EXPECT_FALSE(sample.isPlaying());
    // It holds: first the delay of 1 s runs down, then the fade starts.
    for (int i = 0; i < 4; ++i)
        player.updateAmbientSound(2, 250.0f);
    EXPECT_FALSE(sample.isPlaying());
    EXPECT_LE(wind.delayLeft, 0.0f);
    player.updateAmbientSound(2, 250.0f);
    EXPECT_TRUE(sample.isPlaying());
    EXPECT_FLOAT_EQ(wind.fade, 0.1f);
    EXPECT_FLOAT_EQ(sample.getVolume(), 0.05f);
    // Full after 2.5 s of frame time.
    for (int i = 0; i < 9; ++i)
        player.updateAmbientSound(2, 250.0f);
    EXPECT_NEAR(wind.fade, 1.0f, 1e-5f);
    EXPECT_NEAR(sample.getVolume(), 0.5f, 1e-5f);

    // The indoor bit (1 by default) switched on while playing: at once by the factor.
    player.updateAmbientSound(3, 0.0f);
    EXPECT_NEAR(sample.getVolume(), 0.5f * 0.8f * wind.fade, 1e-6f);
    player.updateAmbientSound(2, 0.0f);
    EXPECT_NEAR(sample.getVolume(), 0.5f * wind.fade, 1e-6f);

    // The condition fails: out over 2.5 s, then stopped.
    player.updateAmbientSound(0, 1250.0f);
    EXPECT_NEAR(wind.fade, 0.5f, 1e-5f);
    EXPECT_NEAR(sample.getVolume(), 0.25f, 1e-5f);
    EXPECT_TRUE(sample.isPlaying());
    player.updateAmbientSound(0, 1250.0f);
    player.updateAmbientSound(0, 250.0f);
    EXPECT_EQ(wind.fade, 0.0f);
    EXPECT_FALSE(sample.isPlaying());

    // Switched off, every playing sample fades out though its condition holds.
    for (int i = 0; i < 10; ++i)
        player.updateAmbientSound(2, 250.0f);
    ASSERT_TRUE(sample.isPlaying());
    player.setEnableAmbientSound(false);
    EXPECT_EQ(player.getAmbientMask(), 0u);
    for (int i = 0; i < 12; ++i)
        player.updateAmbientSound(2, 250.0f);
    EXPECT_FALSE(sample.isPlaying());
    player.setEnableAmbientSound(true);
    EXPECT_EQ(player.getAmbientMask(), 0xFFFFFFFFu);

    // Frame times that are not numbers move nothing.
    player.updateAmbientSound(2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(std::isnan(wind.fade));
}

// Switching the sound off and the indoor bit in the same frame: the fade goes out and the
// volume takes the factor at once; both back on: in again at the plain volume.
TEST_F(SoundPlayerTest, SoundOffAndTheIndoorBitApplyInTheSameFrame)
{
    SoundPlayer player("player", "", "", "", "", "", "", 0);
    const std::string file = ambientFile("both.xml", "<sample type=\"wind\" file=\"wind.ogg\" flags=\"2\" mask=\"2\" "
                                                     "volume=\"0.5\" indoorVolumeFactor=\"0.5\"/>"
                                                     "<sample type=\"rain\" file=\"wind.ogg\" flags=\"4\" mask=\"4\"/>");
    player.loadAmbientSound(file.c_str(), 0);
    ASSERT_EQ(player.getNumAmbientSamples(), 2u);
    ASSERT_TRUE(waitAmbient(player));
    const SoundPlayer::AmbientSample& wind = player.getAmbientSample(0);
    const SoundPlayer::AmbientSample& rain = player.getAmbientSample(1);
    for (int i = 0; i < 10; ++i)
        player.updateAmbientSound(2, 250.0f);
    ASSERT_NEAR(wind.fade, 1.0f, 1e-5f);
    ASSERT_FALSE(rain.sample->isPlaying());

    struct Step
    {
        bool enabled;
        uint32_t flags;
        float fade, volume;
    };
    const Step steps[] = {
        {false, 3, 0.9f, 0.5f * 0.5f * 0.9f}, // off and indoors together
        {false, 3, 0.8f, 0.5f * 0.5f * 0.8f}, // off, indoors
        {false, 2, 0.7f, 0.5f * 0.7f},        // off, back outdoors
        {true, 3, 0.8f, 0.5f * 0.5f * 0.8f},  // on and indoors together
        {true, 2, 0.9f, 0.5f * 0.9f},         // on, back outdoors
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.flags);
        player.setEnableAmbientSound(s.enabled);
        player.updateAmbientSound(s.flags, 250.0f);
        EXPECT_NEAR(wind.fade, s.fade, 1e-5f);
        EXPECT_NEAR(wind.sample->getVolume(), s.volume, 1e-5f);
        EXPECT_TRUE(wind.sample->isPlaying());
        // The other's condition never held: untouched.
        EXPECT_EQ(rain.fade, 0.0f);
        EXPECT_FALSE(rain.sample->isPlaying());
    }
}

// On the software device a voice ends once its loops are mixed: the pass then draws the
// delay again and plays the sample anew after it. Without play bounds it never ends.
TEST_F(SoundPlayerTest, AnAmbientVoiceThatEndsWaitsItsDelayAndPlaysAgain)
{
    test::ManualBackEnd::install();
    auto soft = std::make_unique<SoftAudioDevice>();
    SoftAudioDevice* device = soft.get();
    ASSERT_TRUE(soft->init(AudioDeviceParams()));
    *IAudioDevice::getInstanceHolder() = std::move(soft);
    {
        SoundPlayer player("player", "", "", "", "", "", "", 0);
        // wind.ogg plays 1 s: two loops, then a delay of 0.5 s.
        const std::string file =
            ambientFile("loops.xml", "<sample type=\"wind\" file=\"wind.ogg\" flags=\"1\" mask=\"1\" minPlay=\"2\" "
                                     "maxPlay=\"2\" minDelay=\"0.5\" maxDelay=\"0.5\"/>"
                                     "<sample type=\"rain\" file=\"wind.ogg\" flags=\"1\" mask=\"1\"/>");
        player.loadAmbientSound(file.c_str(), 0);
        ASSERT_EQ(player.getNumAmbientSamples(), 2u);
        ASSERT_TRUE(waitAmbient(player));
        const SoundPlayer::AmbientSample& wind = player.getAmbientSample(0);
        const SoundPlayer::AmbientSample& rain = player.getAmbientSample(1);
        ASSERT_FLOAT_EQ(wind.delayLeft, 500.0f);

        player.updateAmbientSound(1, 250.0f);
        player.updateAmbientSound(1, 250.0f);
        EXPECT_FALSE(wind.sample->isPlaying());
        EXPECT_TRUE(rain.sample->isPlaying());
        player.updateAmbientSound(1, 250.0f);
        ASSERT_TRUE(wind.sample->isPlaying());
        EXPECT_FLOAT_EQ(wind.fade, 0.1f);

        // Mixed in blocks of 0.1 s, with a pass after each: the two loops end between 2 s and 2.1 s.
        const uint32_t block = device->getSampleRate() / 10;
        int blocks = 0;
        while (wind.sample->isPlaying() && blocks < 40) {
            test::mixFrames(*device, block);
            ++blocks;
            if (wind.sample->isPlaying())
                player.updateAmbientSound(1, 100.0f);
        }
        EXPECT_GE(blocks, 20);
        EXPECT_LE(blocks, 21);
        const float fadeAtEnd = wind.fade;
        EXPECT_GT(fadeAtEnd, 0.0f);
        // The next pass finds it ended: the delay is drawn again and the fade starts over.
        player.updateAmbientSound(1, 100.0f);
        EXPECT_FLOAT_EQ(wind.delayLeft, 500.0f);
        EXPECT_EQ(wind.fade, 0.0f);
        EXPECT_FALSE(wind.sample->isPlaying());
        for (int i = 0; i < 5; ++i)
            player.updateAmbientSound(1, 100.0f);
        EXPECT_FALSE(wind.sample->isPlaying());
        player.updateAmbientSound(1, 100.0f);
        EXPECT_TRUE(wind.sample->isPlaying());
        EXPECT_FLOAT_EQ(wind.fade, 0.04f);
        // The endless one played through all of it.
        EXPECT_TRUE(rain.sample->isPlaying());
    }
    IAudioDevice::getInstanceHolder()->reset();
    test::ManualBackEnd::uninstall();
}

TEST_F(SoundPlayerTest, LoopCountsComeFromThePlayBoundsAndTheDuration)
{
    SoundPlayer::AmbientSample ambient;
    ambient.minPlay = 3000.0f;
    ambient.maxPlay = 9000.0f;
    for (int i = 0; i < 50; ++i) {
        const int32_t loops = SoundPlayer::getLoopCount(ambient, 1000.0f);
        EXPECT_GE(loops, 3);
        EXPECT_LE(loops, 9);
    }
    struct Case
    {
        float minPlay, maxPlay, duration;
        int32_t loops;
    };
    const Case cases[] = {
        {FLT_MAX, FLT_MAX, 1000.0f, 0},     // neither: endless
        {3000.0f, FLT_MAX, 1000.0f, 3},     // a minimum above the maximum's 0: the minimum
        {9000.0f, 3000.0f, 1000.0f, 9},     // likewise
        {1500.0f, 1500.0f, 1000.0f, 1},     // below two loops: one
        {3000.0f, 3000.0f, 0.0f, 1},        // no duration
        {-5000.0f, -5000.0f, 1000.0f, 1},   // negative
        {1e30f, 1e30f, 1.0f, 1000000000},   // cut to what an int holds
    };
    for (const Case& c : cases) {
        ambient.minPlay = c.minPlay;
        ambient.maxPlay = c.maxPlay;
        EXPECT_EQ(SoundPlayer::getLoopCount(ambient, c.duration), c.loops) << c.minPlay << " " << c.maxPlay;
    }
}

// Loads and unloads on the main thread while the loading thread loads; destroyed during a
// load. Run under ThreadSanitizer as well.
TEST_F(SoundPlayerTest, AmbientLoadsAndUnloadsRaceTheLoadingThreadSafely)
{
    std::string samples;
    for (int i = 0; i < 8; ++i)
        samples += "<sample type=\"t\" file=\"wind.ogg\" flags=\"1\" mask=\"1\"/>";
    const std::string file = ambientFile("many.xml", samples);
    {
        SoundPlayer player("player", "", "", "", "", "", "", 0);
        for (int round = 0; round < 20; ++round) {
            player.loadAmbientSound(file.c_str(), uint32_t(round));
            player.updateAmbientSound(1, 16.0f);
            if (round % 3 == 0)
                player.unloadAmbientSound();
        }
        player.loadAmbientSound(file.c_str(), 5);
        ASSERT_TRUE(waitAmbient(player));
        for (uint32_t i = 0; i < player.getNumAmbientSamples(); ++i) {
            EXPECT_TRUE(player.getAmbientSample(i).sample->isLoaded());
            EXPECT_EQ(player.getAmbientSample(i).sample->getAudioGroup(), 5u);
        }
        player.loadAmbientSound(file.c_str(), 0);
    }
    // Nothing named "AmbientSound" outlives its player.
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    EXPECT_EQ(std::count_if(entities.begin(), entities.end(),
                            [](Entity* e) { return std::string(e->getName()) == "AmbientSound"; }),
              0);
}
