#include "platform/ios/SaveGameBundle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The environment of a user who never ran the program: a home of its own.
std::string freshUser(const test::TempDir& home)
{
    return "env -u XDG_DATA_HOME HOME=" + home.path() + " ";
}

// farmSave: the farm's savegame in the folder: its frame count as the slot's text, and
// farm.xml with the frame count of the run.
void expectFarmSavegame(const std::string& folder, const std::string& text)
{
    EXPECT_EQ(text, "180") << folder;
    const std::string xml = test::readFile(folder + "/farm.xml");
    EXPECT_NE(xml.find("<farm frames=\"180\""), std::string::npos) << xml;
}

// The farm's "Farm: sound at frame" lines, read back: the frame, the chime's offset and
// duration, whether the hum plays. A line printed once per log sink is read once.
struct SoundLine
{
    int frame = 0;
    double offset = 0, duration = 0;
    bool hum = false;
};

std::vector<SoundLine> soundLines(const std::string& output)
{
    const std::regex line(R"(Farm: sound at frame (\d+): chime (\d+) of (\d+) ms, hum (playing|silent))");
    std::vector<SoundLine> found;
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line))
            continue;
        const int frame = std::stoi(m[1].str());
        if (found.empty() || found.back().frame != frame)
            found.push_back({frame, std::stod(m[2].str()), std::stod(m[3].str()), m[4].str() == "playing"});
    }
    return found;
}

std::vector<int> framesOf(const std::vector<SoundLine>& lines)
{
    std::vector<int> frames;
    for (const SoundLine& line : lines)
        frames.push_back(line.frame);
    return frames;
}

const std::vector<int> SoundFrames = {5, 10, 30, 60, 90, 120, 150, 180};

// The laid-out folder in server mode: the farm loads, runs its 180 updates with a line every
// 30th and its summary (its last update asks to quit), and the program ends by itself with 0.
// The script prints through the engine's log, whose every sink writes to the terminal in
// server mode: each line comes once per sink.
TEST(LinuxProgramTest, TheSampleGameRunsInServerModeAndEndsByItself)
{
    test::TempDir home;
    const std::string program = std::string(BRAXEN_PROGRAM_DIR) + "/braxen";
    int exitCode = -1;
    const std::string output = test::runCommand(freshUser(home) + program + " -server 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("BRAXEN Engine Runtime 8.0.0 (28025) "), std::string::npos) << output;
    // A server has no audio: the silent device, without the mixer's lines.
    EXPECT_NE(output.find("Sound System\n  Driver: NULL\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Audio System"), std::string::npos) << output;
    // Nor input of any kind.
    EXPECT_NE(output.find("Input System\n  Keyboard disabled\n  Mouse disabled\n  Gamepad/Joystick disabled\n"
                          "  Force Feedback disabled\n"),
              std::string::npos)
        << output;
    const size_t sinks = count(output, "App wil terminate");
    ASSERT_GE(sinks, 1u) << output;
    EXPECT_EQ(count(output, "Farm: frame "), 6u * sinks) << output;
    EXPECT_EQ(count(output, "Farm: done after 180 frames, "), sinks) << output;
    EXPECT_EQ(count(output, ", 0 failed checks\n"), sinks) << output;
    EXPECT_EQ(count(output, "Error: Farm: "), 0u) << output;
    // The chime on the silent device moves on by the wall clock from its start at the first
    // update; a server hears no positional sound, so the hum stays silent.
    const std::vector<SoundLine> sound = soundLines(output);
    EXPECT_EQ(framesOf(sound), SoundFrames) << output;
    if (sound.size() >= 2) {
        EXPECT_GT(sound[1].offset, sound[0].offset) << output;
    }
    for (const SoundLine& line : sound) {
        EXPECT_EQ(line.duration, 2000.0) << output;
        EXPECT_FALSE(line.hum) << output;
    }
    // No frame counters without "-frameStats".
    EXPECT_EQ(output.find("Frames: "), std::string::npos) << output;
    // The profile was made with the program's game.xml.
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/.local/share/Harvona2020Mobile/game.xml"));
    // A server keeps its savegames local: no cloud mirror.
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/.local/share/Harvona2020Mobile/cloud"));
    // farmSave: a new profile lists no savegame; slot 1 is the profile's folder, swapped in whole.
    EXPECT_EQ(count(output, "Farm: 0 savegame(s)\n"), sinks) << output;
    expectFarmSavegame(home.path() + "/.local/share/Harvona2020Mobile/savegame1",
                       test::readFile(home.path() + "/.local/share/Harvona2020Mobile/savegame1/careerSavegame.xml"));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/.local/share/Harvona2020Mobile/savegame1.new"));
}

// One "Farm: frame" line, read back.
struct FarmLine
{
    int frame = 0;
    double x = 0, z = 0, kmh = 0;
    long sown = 0, added = 0, growing = 0;
};

bool onTheField(const FarmLine& line)
{
    return std::abs(line.x) < 32.0 && std::abs(line.z) < 32.0;
}

// The laid-out folder as the README runs it, by a new user: the Metal device over the
// stand-in, the farm loaded, its tractor driving the route on the terrain at a tractor's
// speed, sowing the field while it is on it, the wheat growing; a line of counters after
// every 30th of the 180 frames and the run's frame times at the end; exit 0 by itself and a
// screenshot of the window in the profile.
TEST(LinuxProgramTest, TheFarmRuns180FramesWithFrameStatsForANewUser)
{
    // The 180 frames take minutes under the sanitizers: the run has its own ctest entry with a
    // long time limit that sets this variable, and the discovered copy stands aside.
    if (std::getenv("BRAXEN_FARM_RUN") == nullptr)
        GTEST_SKIP() << "set BRAXEN_FARM_RUN=1 to run the farm's 180 frames";
    test::TempDir home;
    const std::string program = std::string(BRAXEN_PROGRAM_DIR) + "/braxen";
    int exitCode = -1;
    const std::string output =
        test::runCommand("cd " + std::string(BRAXEN_PROGRAM_DIR) + " && " + freshUser(home) + program +
                             " -frameStats 2>&1",
                         &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    const size_t system = output.find("Render System\n  Driver: Metal 2\n");
    EXPECT_NE(system, std::string::npos) << output;
    // The software mixer starts on the output queue (ALSA, or the paced null sink without a
    // card) in place of the start-up failure warning.
    EXPECT_NE(output.find("Audio System\n  Driver: SoftMixer CoreAudio Stereo\n  Version: 2018.11\n"
                          "  Frequency: 44100\n  Max. active sources: 256\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Failed to initialize sound system"), std::string::npos) << output;
    // The sample's profile enables keyboard and mouse; Linux reads no game controller.
    EXPECT_NE(output.find("Input System\n  Keyboard enabled\n  Mouse enabled\n  Gamepad/Joystick disabled\n"
                          "  Force Feedback disabled\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Sound System"), std::string::npos) << output;

    const std::regex loaded(R"(dataS/farm/farm\.u3m \([0-9]+\.[0-9]{2} ms\))");
    const std::regex farmLine(R"(Farm: frame (\d+), \d+\.\d s, position (-?\d+\.\d) -?\d+\.\d (-?\d+\.\d), )"
                              R"(speed (\d+\.\d) km/h, sown (\d+) \(\+(\d+)\), growing (\d+))");
    const std::regex doneLine(R"(Farm: done after 180 frames, \d+\.\d s: driven \d+\.\d units, sown (\d+), )"
                              R"(growing \d+, 0 failed checks)");
    const std::regex frameLine(R"(Frame ([0-9]+): ([0-9]+) draw calls, ([0-9]+) triangles, [0-9]+\.[0-9]{2} ms)");
    const std::regex framesLine(R"(Frames: 180, [0-9]+\.[0-9]{2} ms average, [0-9]+\.[0-9]{2} ms longest)");
    std::vector<size_t> loads, dones, summaries, ends;
    std::vector<FarmLine> farm;
    std::vector<uint32_t> frames;
    std::istringstream lines(output);
    size_t at = 0;
    for (std::string line; std::getline(lines, line); at += line.size() + 1) {
        std::smatch m;
        if (std::regex_match(line, loaded))
            loads.push_back(at);
        if (std::regex_match(line, m, farmLine))
            farm.push_back({std::stoi(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                            std::stod(m[4].str()), std::stol(m[5].str()), std::stol(m[6].str()),
                            std::stol(m[7].str())});
        if (std::regex_match(line, m, doneLine)) {
            dones.push_back(at);
            EXPECT_EQ(std::stol(m[1].str()), farm.empty() ? -1 : farm.back().sown) << line;
        }
        if (std::regex_match(line, m, frameLine)) {
            frames.push_back(static_cast<uint32_t>(std::stoul(m[1].str())));
            // The terrain's patches, the tractor and its shadow at the least.
            EXPECT_GE(std::stoul(m[2].str()), 4u) << line;
            EXPECT_GE(std::stoul(m[3].str()), 1000u) << line;
        }
        if (std::regex_match(line, framesLine))
            summaries.push_back(at);
        if (line == "App wil terminate")
            ends.push_back(at);
        // The shipped archive serves a fresh profile, and every check of the farm holds.
        EXPECT_NE(line.rfind("Error", 0), 0u) << line;
        // Uncompressed textures are only a performance note; the tractor's hull is cooked
        // from a CPU copy, so nothing else warns.
        if (line.rfind("Warning", 0) == 0) {
            EXPECT_EQ(line.rfind("Warning (performance): Texture ", 0), 0u) << line;
        }
    }
    ASSERT_EQ(loads.size(), 1u) << output;
    EXPECT_LT(system, loads[0]);
    EXPECT_EQ(frames, (std::vector<uint32_t>{30, 60, 90, 120, 150, 180})) << output;
    ASSERT_EQ(farm.size(), 6u) << output;
    double route = 0;
    for (size_t i = 0; i < farm.size(); ++i) {
        const FarmLine& line = farm[i];
        SCOPED_TRACE("the line of frame " + std::to_string(line.frame));
        EXPECT_EQ(line.frame, 30 * static_cast<int>(i + 1));
        if (i == 0)
            continue;
        const FarmLine& before = farm[i - 1];
        route += std::hypot(line.x - before.x, line.z - before.z);
        EXPECT_GE(line.kmh, 5.0);
        EXPECT_LE(line.kmh, 25.0);
        EXPECT_EQ(line.sown, before.sown + line.added);
        if (onTheField(before) && onTheField(line)) {
            EXPECT_GT(line.added, 0);
        }
    }
    EXPECT_GE(route, 15.0) << output;
    EXPECT_GE(farm.back().sown, 300) << output;
    EXPECT_GT(farm[4].growing, 0) << output;
    EXPECT_GT(farm[5].growing, 0) << output;
    // The farm's sounds on the software mixer: the hum under the tractor, within its range of
    // the camera, plays at every sound line; the chime's offset moves on between the first two
    // lines unless it has ended by the second (a frame of the stand-in takes seconds here).
    const std::vector<SoundLine> sound = soundLines(output);
    EXPECT_EQ(framesOf(sound), SoundFrames) << output;
    if (sound.size() >= 2) {
        EXPECT_TRUE(sound[1].offset > sound[0].offset || sound[1].offset == 0.0) << output;
    }
    for (const SoundLine& line : sound) {
        SCOPED_TRACE("the sound line of frame " + std::to_string(line.frame));
        EXPECT_EQ(line.duration, 2000.0);
        EXPECT_LT(line.offset, 2000.0);
        EXPECT_TRUE(line.hum);
    }
    ASSERT_EQ(dones.size(), 1u) << output;
    ASSERT_EQ(summaries.size(), 1u) << output;
    ASSERT_EQ(ends.size(), 1u) << output;
    EXPECT_LT(loads[0], dones[0]);
    EXPECT_LT(dones[0], summaries[0]);
    EXPECT_LT(summaries[0], ends[0]);

    const std::string shot = home.path() + "/.local/share/Harvona2020Mobile/screenshot.png";
    EXPECT_NE(output.find("Info: Wrote file '" + shot + "'"), std::string::npos) << output;
    // Every program the frames draw with ships compiled in the game's shared/: the new
    // profile's cache gains no object of its own.
    std::vector<std::string> objects;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             home.path() + "/.local/share/Harvona2020Mobile/shader_cache", error))
        if (entry.path().extension() == ".so")
            objects.push_back(entry.path().filename().string());
    EXPECT_EQ(objects, std::vector<std::string>{});
    // The cloud device made its mirror folder.
    const std::string cloud = home.path() + "/.local/share/Harvona2020Mobile/cloud";
    EXPECT_TRUE(std::filesystem::is_directory(cloud));
    // farmSave: the empty mirror lists no savegame, once, when the device's first update
    // answers; slot 1 is the mirror's "file_1" in the view "savegames" afterwards, a bundle
    // of the slot's folder, and the folder it was packed from is gone.
    EXPECT_EQ(count(output, "Farm: 0 savegame(s)\n"), 1u) << output;
    EXPECT_LT(output.find("Farm: 0 savegame(s)\n"), output.find("Farm: frame 30,")) << output;
    EXPECT_EQ(std::filesystem::exists(home.path() + "/.local/share/Harvona2020Mobile/savegame1"), false);
    EXPECT_EQ(std::filesystem::exists(home.path() + "/.local/share/Harvona2020Mobile/tempsavegame"), false);
    const std::string bundle = test::readFile(cloud + "/savegames/file_1_data");
    test::TempDir unpacked;
    EXPECT_TRUE(SaveGameBundle::unpack(unpacked.path().c_str(), reinterpret_cast<const uint8_t*>(bundle.data()),
                                       static_cast<uint32_t>(bundle.size())));
    expectFarmSavegame(unpacked.path(), test::readFile(cloud + "/savegames/file_1_meta"));
    if (!test::haveTool("identify"))
        return;
    EXPECT_EQ(test::runCommand("identify -format '%m %w %h %[channels]' '" + shot + "' 2>&1"), "PNG 2532 1170 srgb");
    // The camera behind the tractor at the field's west edge: the red tractor in the middle,
    // the lit field to its right, the grass of the hills beyond at the top left.
    const auto pixel = [&](int x, int y) {
        const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        const std::string rgb = test::runCommand("convert '" + shot + "' -format '%[fx:int(255*" + at +
                                                 ".r)] %[fx:int(255*" + at + ".g)] %[fx:int(255*" + at +
                                                 ".b)]' info: 2>&1");
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(std::sscanf(rgb.c_str(), "%d %d %d", &r, &g, &b), 3) << rgb;
        return std::vector<int>{r, g, b};
    };
    const std::vector<int> tractor = pixel(1266, 590), field = pixel(2000, 500), hills = pixel(316, 95);
    EXPECT_GT(tractor[0], tractor[1] + 60) << tractor[0] << " " << tractor[1] << " " << tractor[2];
    EXPECT_GT(field[1], field[0]) << field[0] << " " << field[1] << " " << field[2];
    EXPECT_GT(field[0], 80) << field[0] << " " << field[1] << " " << field[2];
    EXPECT_GT(hills[1], hills[0] + 40) << hills[0] << " " << hills[1] << " " << hills[2];
    EXPECT_LT(hills[0], 60) << hills[0] << " " << hills[1] << " " << hills[2];
}

// Two runs of a new user: the first finds no cache, loads the shipped shader archive without
// a word and writes the cache named by the device's capability text at exit; the second loads
// that cache, also without a word.
TEST(LinuxProgramTest, TheShaderCacheIsWrittenOnTheFirstRunAndLoadedSilentlyOnTheNext)
{
    test::TempDir home;
    const std::string program = std::string(BRAXEN_PROGRAM_DIR) + "/braxen";
    const std::string missing = "Error: Shader archive 'shared/shader_metal_ios.sharc' cannot be found.\n";
    int exitCode = -1;
    std::string output = test::runCommand(freshUser(home) + program + " -server 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_EQ(output.find(missing), std::string::npos) << output;
    EXPECT_EQ(output.find("Shader archive"), std::string::npos) << output;

    const std::string cacheDir = home.path() + "/.local/share/Harvona2020Mobile/shader_cache";
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(cacheDir))
        for (const auto& entry : std::filesystem::directory_iterator(cacheDir))
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << output;
    const std::string name = files[0].filename().string();
    // The null console device with the kind-0 compiler on a 64-bit system: the 248-byte
    // text's MD5, then the hardware profile's variant.
    EXPECT_EQ(name.rfind("shader_81E1451AC44AD6A3550D29C85B3E0240_", 0), 0u) << name;
    EXPECT_EQ(name.size() - name.rfind("_7_190.sharc"), std::string("_7_190.sharc").size()) << name;
    // The header and text with empty tables take 288 bytes; the programs the renderers
    // asked for at start-up come after them.
    const auto firstSize = std::filesystem::file_size(files[0]);
    EXPECT_GE(firstSize, 288u);
    const std::string bytes = test::readFile(files[0].string());
    ASSERT_GE(bytes.size(), 32u + 248u);
    EXPECT_EQ(bytes.compare(0, 4, "RAHS"), 0);
    if (test::haveTool("md5sum")) {
        const std::string text = bytes.substr(32, 248);
        EXPECT_EQ(bytes.find('\0', 32), 32u + 248u);
        EXPECT_TRUE(test::writeFile(home.file("capabilities"), text));
        std::string digits = test::runCommand("md5sum " + home.file("capabilities")).substr(0, 32);
        std::transform(digits.begin(), digits.end(), digits.begin(), ::toupper);
        EXPECT_EQ(name.substr(7, 32), digits);
    }

    output = test::runCommand(freshUser(home) + program + " -server 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_EQ(output.find("Shader archive"), std::string::npos) << output;
    // Every program came from the cache: nothing new was written.
    EXPECT_EQ(std::filesystem::file_size(files[0]), firstSize);
}

// The program folder copied to a temporary folder with a main script of the test's own.
class GameFolder
{
public:
    explicit GameFolder(const std::string& script) : m_dir(m_folder.path() + "/")
    {
        std::filesystem::copy(BRAXEN_PROGRAM_DIR, m_dir, std::filesystem::copy_options::recursive);
        EXPECT_TRUE(test::writeFile(m_dir + "dataS/scripts/main.lua", script));
    }

    // Runs the program in server mode with the given arguments; the output in lines, each
    // once (every log sink writes the same line right after the other).
    std::vector<std::string> run(const std::string& arguments, int* exitCode)
    {
        m_output = test::runCommand("cd " + m_dir + " && " + freshUser(m_home) + m_dir + "braxen " + arguments +
                                        " 2>&1",
                                    exitCode);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = m_output.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = m_output.substr(start, end - start);
            if (lines.empty() || lines.back() != line)
                lines.push_back(std::move(line));
        }
        return lines;
    }

    const std::string& dir() const { return m_dir; }
    const std::string& output() const { return m_output; }

private:
    test::TempDir m_folder;
    test::TempDir m_home;
    std::string m_dir;
    std::string m_output;
};

std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    }
    return found;
}

// One frame is update, then draw; the draw runs after the state came back from the
// collection thread (a script call into a lent state would abort the process). A script
// error in update is logged and the next frame runs. dt is in milliseconds: about 33 at 30
// ticks a second, never above 1/15 s. The engine's constant tables and bound functions are
// there from init on.
TEST(LinuxProgramTest, TheFrameLoopCallsTheScriptOncePerFrame)
{
    GameFolder game("local frame = 0\n"
                    "function init(commandLine) print('G init ' .. commandLine)\n"
                    "    print(string.format('G constants %d %.9g %d', FileAccess.READ,\n"
                    "        RenderText.DEFAULT_LINE_HEIGHT_SCALE, bitAND(0x0C, 0x0A)))\n"
                    "    return true end\n"
                    "function update(dt)\n"
                    "    frame = frame + 1\n"
                    "    print(string.format('G update %d %s', frame, tostring(dt >= 5 and dt <= 66.67)))\n"
                    "    if frame == 2 then error('frame two fails') end\n"
                    "    if frame == 4 then requestExit() end\n"
                    "end\n"
                    "function draw() print('G draw ' .. frame .. ' ' .. bitOR(frame, 16)) end\n");
    int exitCode = -1;
    const std::vector<std::string> lines = game.run("-server -name tester", &exitCode);
    EXPECT_EQ(exitCode, 0) << game.output();
    const std::vector<std::string> calls = withPrefix(lines, "G ");
    const std::vector<std::string> expected = {"init " + game.dir() + "braxen -server -name tester",
                                               "constants 1 1.10000002 8",
                                               "update 1 true", "draw 1 17", "update 2 true", "draw 2 18",
                                               "update 3 true", "draw 3 19", "update 4 true"};
    EXPECT_EQ(calls, expected) << game.output();
    const std::string error = "Error: Running LUA method 'update'.\ndataS/scripts/main.lua:9: frame two fails\n";
    EXPECT_NE(game.output().find(error), std::string::npos) << game.output();
}

// "init" that returns false starts no frame; the program still ends in order.
TEST(LinuxProgramTest, AnInitThatReturnsFalseRunsNoFrame)
{
    GameFolder game("function init() print('G init') return false end\n"
                    "function update(dt) print('G update') end\n"
                    "function draw() print('G draw') end\n");
    int exitCode = -1;
    const std::vector<std::string> lines = game.run("-server", &exitCode);
    EXPECT_EQ(exitCode, 0) << game.output();
    EXPECT_EQ(withPrefix(lines, "G "), std::vector<std::string>{"init"}) << game.output();
    EXPECT_NE(game.output().find("App wil terminate"), std::string::npos) << game.output();
}

// A game that never quits ends on SIGTERM through the same orderly path. The log's lines are
// flushed one by one, the script's prints only at the end: the signal is sent a little
// after the start-up's last lines.
TEST(LinuxProgramTest, SigtermEndsARunningGameThroughTheTerminatePath)
{
    test::TempDir folder;
    test::TempDir home;
    const std::string dir = folder.path() + "/";
    std::filesystem::copy(BRAXEN_PROGRAM_DIR, dir, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(test::writeFile(dir + "dataS/scripts/main.lua",
                                "function init() return true end\n"
                                "function update(dt) print('Endless game: update') end\n"
                                "function draw() end\n"));
    const std::string script = "cd " + dir + " && " + freshUser(home) + "./braxen -server > run.log 2>&1 & pid=$!; " +
                               "for i in $(seq 1 400); do grep -q 'Recommended Window Size' " + dir +
                               "run.log && break; sleep 0.05; done; sleep 0.5; kill -TERM $pid; wait $pid; echo rc=$?";
    const std::string result = test::runCommand(script);
    const std::string log = test::readFile(dir + "run.log");
    EXPECT_NE(result.find("rc=0"), std::string::npos) << result << log;
    EXPECT_NE(log.find("Endless game: update"), std::string::npos) << log;
    EXPECT_NE(log.find("App wil terminate"), std::string::npos) << log;
}

// Without a program "game.xml" no application is made: the program ends with exit code 1.
TEST(LinuxProgramTest, AProgramFolderWithoutGameXmlEndsWithExitCodeOne)
{
    test::TempDir folder;
    test::TempDir home;
    const std::string dir = folder.path() + "/";
    std::filesystem::copy(BRAXEN_PROGRAM_DIR, dir, std::filesystem::copy_options::recursive);
    std::filesystem::remove(dir + "game.xml");
    int exitCode = -1;
    const std::string output = test::runCommand(freshUser(home) + dir + "braxen -server 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 1) << output;
    EXPECT_NE(output.find("Error: Can't copy xml config file from '" + dir + "game.xml'"), std::string::npos)
        << output;
}
} // namespace

namespace
{
// One run of the built program from a copy of its folder with a home of its own: what the
// copy is changed to first, the arguments, what runs beside it, the exit status, and the
// lines it must and must not print.
struct ProgramRun
{
    const char* name;
    // A main script of the run's own; empty keeps the sample game.
    std::string script;
    // Shell commands in the copied folder before the run ($HOME is the run's home).
    std::string before;
    int exitCode;
    std::vector<std::string> mustPrint;
    std::vector<std::string> mustNotPrint;
    // Shell commands after the run, whatever it printed.
    std::string after;
    std::string arguments = "-server";
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// A script that ends itself after frames updates, with body run in the first one.
std::string scriptEndingAfter(int frames, const std::string& body)
{
    return "local frame = 0\n"
           "function init() return true end\n"
           "function update(dt)\n"
           "    frame = frame + 1\n"
           "    if frame == 1 then\n" +
           body +
           "    end\n"
           "    if frame == " +
           std::to_string(frames) +
           " then requestExit() end\n"
           "end\n"
           "function draw() end\n";
}
} // namespace

TEST(LinuxProgramTest, ProgramRunsWithTheirExitStatusAndLines)
{
    const std::string source = ENGINE_SOURCE_DIR;
    const std::string profile = "$HOME/.local/share/Harvona2020Mobile";
    // The farm drawn on the CPU takes a while a frame: the runs that look at the start-up end
    // it after its third frame, past the screenshot (the whole farm runs for a new user above).
    const std::string threeFrames = "sed -i 's/^local frames = 180$/local frames = 3/' dataS/scripts/main.lua && ";
    const ProgramRun runs[] = {
        {"the sample game prints each line once",
         "",
         "",
         0,
         {"BRAXEN Engine Runtime 8.0.0 (28025) (Build Date: Jul 11 2022)", "Render System",
          "  NullConsoleDevice initialized", "Hardware Profile", "Farm: done after 180 frames, ",
          "App wil terminate"},
         {},
         ""},
        {"a new user's first run without server mode loads the shipped shader archive",
         "",
         threeFrames + "true",
         0,
         {"  Driver: Metal 2", "Farm: done after 3 frames, ", "App wil terminate"},
         {"NullConsoleDevice", "failed", "Shader archive"},
         "",
         ""},
        // A first run (before) writes the shader cache, which this run loads silently.
        {"the sample game without server mode prints each line once",
         "",
         threeFrames + "./braxen > first.log 2>&1",
         0,
         {"Render System", "  Driver: Metal 2", "  Device: Braxen Software GPU", "dataS/farm/farm.u3m (",
          "Farm: done after 3 frames, ", "App wil terminate"},
         {"NullConsoleDevice", "Error", "failed"},
         "",
         ""},
        {"a savegame written and listed, then the exit",
         scriptEndingAfter(3, "        function onFinish(code) print('G finish ' .. code) saveUpdateList('onList') end\n"
                              "        function onList(code) print('G list ' .. code .. ' ' .. saveGetNumOfSaveGames()) end\n"
                              "        function onStart(code) print('G start ' .. code)\n"
                              "            saveWriteSavegameFinish('my farm', '', 'onFinish') end\n"
                              "        saveWriteSavegameStart(1, '', 0, 'onStart')\n"),
         "",
         0,
         {"G start 0", "G finish 0", "G list 0 1", "App wil terminate"},
         {},
         ""},
        {"a second server on a busy profile",
         scriptEndingAfter(1000000, ""),
         "(./braxen -server > first.log 2>&1 & echo $! > first.pid); "
         "for i in $(seq 1 400); do grep -q 'App did become active' first.log && break; sleep 0.05; done",
         1,
         {"Error: Another server runs on the profile '" + profile},
         {"App did become active", "Farm: "},
         "kill -TERM $(cat first.pid); while kill -0 $(cat first.pid) 2>/dev/null; do sleep 0.05; done"},
        {"a broken game.xml in the program folder",
         "",
         "printf '<game><broken' > game.xml",
         1,
         {"Error: Can't load xml config file '$DIR/game.xml'"},
         {"App did become active", "Error: Can't load xml config file '" + profile},
         ""},
        {"a garbage font image",
         scriptEndingAfter(1, ""),
         "printf 'garbage' > shared/font/defaultFont.png",
         0,
         {"Error: Unknown texture format in 'shared/font/defaultFont.png'."},
         {},
         ""},
        {"a check in a release of the engine's sources and a C function on the call stack",
         scriptEndingAfter(1, "        pcall(bitAND, 'twelve', 10)\n"),
         "",
         0,
         {"Warning (script): 'bitAND': Argument 1 has wrong type. Expected: UInt. Actual: String ",
          "  base/scripting/lua/LuaScriptSystemArguments.cpp (", "  =[C] : bitAND"},
         {source + "/", "../base/", "(4294967295)"},
         ""},
    };
    for (const ProgramRun& run : runs) {
        SCOPED_TRACE(run.name);
        test::TempDir folder;
        test::TempDir home;
        const std::string dir = folder.path() + "/";
        std::filesystem::copy(BRAXEN_PROGRAM_DIR, dir, std::filesystem::copy_options::recursive);
        if (!run.script.empty()) {
            ASSERT_TRUE(test::writeFile(dir + "dataS/scripts/main.lua", run.script));
        }
        const std::string environment = "cd " + dir + " && export DIR=" + folder.path() + " HOME=" + home.path() +
                                        " && unset XDG_DATA_HOME && ";
        if (!run.before.empty())
            test::runCommand(environment + run.before);
        int exitCode = -1;
        const std::string output = test::runCommand(environment + "./braxen " + run.arguments + " 2>&1", &exitCode);
        if (!run.after.empty())
            test::runCommand(environment + run.after);
        EXPECT_EQ(exitCode, run.exitCode) << output;

        // The placeholders as the shell would expand them.
        const auto expand = [&](std::string text) {
            for (const auto& [name, value] : {std::pair<std::string, std::string>{"$HOME", home.path()},
                                              std::pair<std::string, std::string>{"$DIR", folder.path()}}) {
                for (size_t at; (at = text.find(name)) != std::string::npos;)
                    text.replace(at, name.size(), value);
            }
            return text;
        };
        const std::vector<std::string> lines = linesOf(output);
        for (const std::string& part : run.mustPrint) {
            const std::string expected = expand(part);
            const size_t found = static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(expected) != std::string::npos;
            }));
            EXPECT_EQ(found, 1u) << "'" << expected << "' in\n" << output;
        }
        // The farm's summary counts its "failed checks"; its failures are "Error: Farm: " lines.
        for (const std::string& part : run.mustNotPrint) {
            const std::string unexpected = expand(part);
            EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(unexpected) != std::string::npos && l.rfind("Farm: done after ", 0) != 0;
            })) << "'" << unexpected << "' in\n" << output;
        }
        // No line right after an equal one: every message reaches the terminal once.
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_NE(lines[i], lines[i - 1]) << "line " << i << " twice in\n" << output;
        }
    }
}
