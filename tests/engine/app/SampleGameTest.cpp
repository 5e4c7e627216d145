#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/os/SystemUtil.h"
#include "base/xml/DomXMLFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace
{
const std::string Sample = std::string(ENGINE_SOURCE_DIR) + "/sample/";

// The lines of the text that start with the prefix, without it.
std::vector<std::string> withPrefix(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (text.compare(start, prefix.size(), prefix) == 0)
            found.push_back(text.substr(start + prefix.size(), end - start - prefix.size()));
    return found;
}

class SampleGameTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FileManager::getInstance().addLoader(new NativeFileLoader("", "", 50)); }
};

TEST_F(SampleGameTest, SettingsReadAsStartUpReadsThem)
{
    DomXMLFile game;
    ASSERT_TRUE(game.loadFromFile((Sample + "game.xml").c_str(), true));
    EXPECT_EQ(game.getInt("game.language", 19), 0);
    EXPECT_EQ(game.getInt("game.graphic.display.width", -1), 0); // the closest display mode is picked

    DomXMLFile settings;
    ASSERT_TRUE(settings.loadFromFile((Sample + "dataS/settings.xml").c_str(), true));
    const uint32_t count = settings.getNumElements("settings.languages.language");
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string path = "settings.languages.language(" + std::to_string(i) + ")#code";
        const char* code = settings.getValue(path.c_str());
        ASSERT_NE(code, nullptr) << path;
        int32_t index = -1;
        EXPECT_TRUE(SystemUtil::getLanguageIndex(code, index)) << code;
    }
}

// The farm's world as its script sees it, stubbed in Lua and driven as the frame loop drives
// it (update, then draw, 30 a second). The scene's nodes, the terrain's layers, the crops
// updater and the bending system are recorded in order; the tractor (node 30) is a point
// that starts west of the field heading east at `kmh`, turns by its front wheels' angle
// (a positive angle towards its local +x) and is where the transform calls say it is; the
// sowing strip passes 12 pixels wherever the tractor stands on the field, and the grown
// pixels rise from the 60th update on. A case's prefix may set kmh, leave out the overlay
// functions (noOverlays) or spoil one stubbed value: spoil = {what = ..., at = update}
// ("sow" spoils the 30 updates up to it).
const char* const FarmDriver = R"lua(
spoil = spoil or {}
kmh = kmh or 12
exits, updates = 0, 0
calls = {}
local function record(text) calls[#calls + 1] = text end
local function spoilt(what) return spoil.what == what and spoil.at == updates end
local t = {x = -36, y = 1.2, z = -28, heading = math.pi / 2}
local function forward() return math.sin(t.heading), math.cos(t.heading) end
local function right() return math.cos(t.heading), -math.sin(t.heading) end
local function onField(x, z) return math.abs(x) < 32 and math.abs(z) < 32 end
local function near(a, b) return math.abs(a - b) < 1e-3 end

function requestExit() exits = exits + 1 exitAt = updates end
function loadU3MFile(file, physics, onCreate, verbose)
    record(string.format('load %s, physics %s, verbose %s', file, tostring(physics), tostring(verbose))) return 10 end
function getRootNode() return 1 end
function source(file) record('source ' .. file) dofile(arg[2] .. file) end
local children = {[10] = {terrain = 20, tractor = 30, camera = 40},
    [30] = {wheelFrontLeft = 31, wheelFrontRight = 32, wheelRearLeft = 33, wheelRearRight = 34}}
function getChild(node, name) return children[node] and children[node][name] or 0 end
function link(parent, node) record('link ' .. parent .. ' ' .. node) end
function setCamera(id) record('camera ' .. id) end
function setShadowQuality(quality) record('shadows ' .. quality) end
function getTerrainDetailByName(terrain, name)
    assert(terrain == 20) return ({ground = 21, wheat = 22})[name] or 0 end

wheels, steering = {}, {}
function createWheelShape(node, x, y, z, radius, suspension, ...)
    assert(node == 30 and select('#', ...) == 10 and radius > 0 and suspension > 0 and select(8, ...) > 0)
    wheels[#wheels + 1] = {x, y, z}
    return 100 + #wheels end
function setWheelShapeTireFriction(node, id, a, b, c, friction)
    assert(node == 30 and wheels[id - 100] and friction > 0) record('tyres ' .. id) end
function setWheelShapeProps(node, id, drive, brake, angle, axleFriction)
    assert(node == 30 and wheels[id - 100])
    driving, braking = driving + drive, braking + brake
    steering[id - 100] = angle end
function getWheelShapePosition(node, id)
    local w = wheels[id - 100] return w[1], w[2] - 0.1, w[3], 0.5, 0.4 end
placed = {}
function setTranslation(id, x, y, z) placed[id] = {x, y, z} end
function setRotation(id, x, y, z) end
function setDirection(id, x, y, z, ux, uy, uz) assert(id == 40 and uy == 1) aim = {x, y, z} end
function getWorldTranslation(id) assert(id == 30) return t.x, t.y, t.z end
function localToWorld(id, x, y, z)
    assert(id == 30)
    local fx, fz = forward()
    local rx, rz = right()
    return t.x + x * rx + z * fx, t.y + y, t.z + x * rz + z * fz end
function localDirectionToWorld(id, x, y, z)
    local wx, wy, wz = localToWorld(id, x, y, z) return wx - t.x, wy - t.y, wz - t.z end
function worldToLocal(id, x, y, z)
    assert(id == 30)
    local dx, dz = x - t.x, z - t.z
    local fx, fz = forward()
    local rx, rz = right()
    return dx * rx + dz * rz, y - t.y, dx * fx + dz * fz end
function getLinearVelocity(id)
    assert(id == 30)
    local v = spoilt('speed') and 0 or kmh / 3.6
    local fx, fz = forward()
    return v * fx, 0, v * fz end
function getTerrainHeightAtWorldPos(id, x, y, z)
    assert(id == 20 and x == t.x and z == t.z)
    if spoilt('floating') then return t.y - 5 end
    if spoilt('sunk') then return t.y + 1 end
    return 0 end

FieldCropsUpdaterConstructor = {new = function(class, cellSize)
    assert(class == FieldCropsUpdaterConstructor and cellSize > 0)
    return {addCropType = function(self, id, states, ms) record(string.format('crop %d, %d states of %g ms', id, states, ms)) end,
        setGroundTerrainDetail = function(self, id) record('crops ground ' .. id) end,
        finalize = function(self, name) assert(type(name) == 'string') return 50 end} end}
function setCropsMaxNumCellsPerFrame(id, count) record('crops ' .. id .. ', ' .. count .. ' cells a frame') end
function setCropsIgnoreDensityChanges(id, ignore) record('crops ' .. id .. ' ignoring changes ' .. tostring(ignore)) end

local Modifier, Filter = {}, {}
Modifier.__index, Filter.__index = Modifier, Filter
DensityMapModifier = {new = function(class, id, first, count)
    assert(class == DensityMapModifier and id == 22 and first == 0 and count == 4) return setmetatable({}, Modifier) end}
DensityMapFilter = {new = function(class, target) assert(class == DensityMapFilter) return setmetatable({target = target}, Filter) end}
function Filter:setValueCompareParams(mode, value) self.test = mode .. ' ' .. value end
function Modifier:setParallelogramWorldCoords(x, z, wx, wz, hx, hz, mode)
    if mode == 'ppp' then wx, wz, hx, hz = wx - x, wz - z, hx - x, hz - z end
    self.area = {x, z, wx, wz, hx, hz} end
-- The area's centre in the tractor's space and its two sides.
function Modifier:strip()
    local a = self.area
    local lx, _, lz = worldToLocal(30, a[1] + (a[3] + a[5]) / 2, t.y, a[2] + (a[4] + a[6]) / 2)
    return lx, lz, math.sqrt(a[3] ^ 2 + a[4] ^ 2), math.sqrt(a[5] ^ 2 + a[6] ^ 2) end
function Modifier:executeSet(value, first, second, third)
    assert(value == 1 and first.target == self and first.test == 'equal 0' and second.target == 21
        and second.test == 'equal 1' and third == nil)
    local lx, lz, w, h = self:strip()
    assert(near(lx, 0) and lz < -2 and lz > -4 and near(w * h, 3), string.format('strip %g %g %g %g', lx, lz, w, h))
    local spoiltSowing = spoil.what == 'sow' and updates > spoil.at - 30 and updates <= spoil.at
    return 0, (onField(t.x, t.z) and not spoiltSowing) and 12 or 0, 12 end
function Modifier:executeGet(first, second)
    local a = self.area
    assert(first.target == self and first.test == 'greater 1' and second == nil)
    assert(near(a[1], -32) and near(a[2], -32) and near(a[3] * a[6] - a[4] * a[5], 64 * 64))
    local growing = (updates > 60 and not spoilt('growth')) and (updates - 60) * 7 or 0
    return 2 * growing, growing, 65536 end

function createFoliageBendingSystem(count, radius) assert(count > 0) return 60 end
function createFoliageBendingRectangle(id, minX, maxX, minZ, maxZ, y, node)
    assert(id == 60 and minX < maxX and minZ < maxZ) record('bending under ' .. node) return 1 end
function setFoliageBendingSystem(terrain, id) record('bending ' .. terrain .. ' ' .. id) end

function getUserProfileAppPath() return '/home/me/profile/' end
function saveScreenshot(file) record('screenshot ' .. file .. ' at update ' .. updates) return true end
overlays, texts = 0, 0
function renderText(x, y, size, text) texts = texts + 1 end
if not noOverlays then
    function createImageOverlay(file) record('overlay ' .. file) return 7 end
    function renderOverlay(id, x, y, w, h)
        assert(id == 7 and type(h) == 'number', 'renderOverlay takes the id and a rectangle')
        overlays = overlays + 1 end
end

-- The savegame slots. By default the list of save.count slots answers inside saveUpdateList,
-- as without a cloud device, and the write's start and finish answer inside their calls. At
-- save.listAt or save.finishAt the answer comes after that update instead, as the cloud
-- device's update brings it (false: never). save.listCode, startCode and finishCode are the
-- answers' codes; save.xmlFails fails saveXMLFile. Each call prints a "driver save:" line.
save = save or {}
Savegame = {ERROR_OK = 0, ERROR_SCAN_FAILED = 5, ERROR_SAVE_FAILED = 7, ERROR_OPERATION_IN_PROGRESS = 11}
local slots, writing, due, xml = 0, false, {}, nil
local function callBack(name, ...)
    local holder, method = name:match('^([%w_]+)%.([%w_]+)$')
    if holder then return _G[holder][method](_G[holder], ...) end
    return _G[name](...)
end
local function answer(at, run)
    if at == nil then run() elseif at then due[#due + 1] = {at = at, run = run} end end
function deliverSaves()
    local now = due
    due = {}
    for _, d in ipairs(now) do if d.at <= updates then d.run() else due[#due + 1] = d end end end
function saveUpdateList(callback, target)
    assert(target == nil)
    print('driver save: list at update ' .. updates)
    slots = -1
    answer(save.listAt, function()
        local code = save.listCode or Savegame.ERROR_OK
        slots = code == Savegame.ERROR_OK and (save.count or 0) or 0
        print('driver save: list answers at update ' .. updates)
        callBack(callback, code) end) end
function saveGetNumOfSaveGames() return slots end
function saveWriteSavegameStart(slot, text, size, callback, target)
    assert(type(text) == 'string' and type(size) == 'number' and target == nil)
    print(string.format('driver save: start slot %d at update %d', slot, updates))
    -- A list under way refuses the write, as the slots' utility does.
    local code = slots == -1 and Savegame.ERROR_OPERATION_IN_PROGRESS or save.startCode or Savegame.ERROR_OK
    writing = code == Savegame.ERROR_OK
    callBack(callback, code, '/home/me/profile/savegame1.new') end
function saveWriteSavegameFinish(metadata, text, callback, target)
    assert(writing and type(text) == 'string' and target == nil)
    writing = false
    print(string.format('driver save: finish "%s" at update %d', metadata, updates))
    answer(save.finishAt, function()
        print('driver save: finish answers at update ' .. updates)
        callBack(callback, save.finishCode or Savegame.ERROR_OK) end) end
function createXMLFile(name, file, root)
    assert(writing and xml == nil)
    print(string.format('driver save: xml %s, root %s', file, root))
    xml = {} return 70 end
function setXMLInt(id, path, value) assert(id == 70 and math.floor(value) == value) xml[path] = value end
function setXMLFloat(id, path, value) assert(id == 70 and type(value) == 'number') xml[path] = value end
function saveXMLFile(id)
    assert(id == 70 and xml['farm#sown'] and xml['farm#driven'])
    print(string.format('driver save: xml saved, frames %d, growing %d', xml['farm#frames'], xml['farm#growing']))
    return not save.xmlFails end
function delete(id) assert(id == 70 and xml ~= nil) xml = nil print('driver save: xml deleted') end
local exitBefore = requestExit
function requestExit() print('driver save: exit at update ' .. updates) exitBefore() end
-- Sound: the hum node (70) and its sample (71), the chime (80). The chime's voice runs on
-- the driver's clock from its playSample for its 2000 ms and then has none; the hum plays
-- from update humFrom (1 by default) on. The calls print as "driver sound: ...". A prefix may
-- set the commandLine that init is given.
humFrom = humFrom or 1
local function soundCall(text) print('driver sound: ' .. text) end
local chimeAt
function createAudioSource(name, file, range, innerRange, volume, loops)
    soundCall(string.format('audio source %s %s, range %g, inner %g, volume %g, loops %d',
        name, file, range, innerRange, volume, loops)) return 70 end
local linkScene = link
function link(parent, node)
    if node == 70 then soundCall('link ' .. parent .. ' ' .. node) else linkScene(parent, node) end end
function getAudioSourceSample(id) assert(id == 70) return 71 end
function createSample(name) soundCall('sample ' .. name .. ' at update ' .. updates) return 80 end
function loadSample(id, file, is3D) assert(id == 80) soundCall('load ' .. file .. ', 3D ' .. tostring(is3D)) return true end
function playSample(id, loops, volume, offset, delay, sync)
    assert(id == 80)
    soundCall(string.format('play loops %d, volume %g, offset %g, delay %g, partner %d at update %d',
        loops, volume, offset, delay, sync, updates))
    chimeAt = updates end
local function chimeOffset() return chimeAt and (updates - chimeAt) * 1000 / 30 or -1 end
function getSamplePlayOffset(id) assert(id == 80) local at = chimeOffset() return (at >= 0 and at < 2000) and at or 0 end
function getSampleDuration(id) assert(id == 80) return 2000 end
function isSamplePlaying(id) assert(id == 71) return updates >= humFrom and not spoilt('hum') end

dofile(arg[1])
assert(init(commandLine or '/opt/game') == true)
local dt, travelled = 1000 / 30, 0
for i = 1, 600 do
    updates, driving, braking = i, 0, 0
    update(dt)
    deliverSaves()
    if i % 30 == 0 then print(string.format('driver at %d: %.1f %.1f %.1f', i, t.x, t.y, t.z)) end
    if exits > 0 then break end
    draw()
    local step = kmh / 3.6 * dt / 1000
    t.heading = t.heading + step / 2.8 * math.tan(steering[1] or 0)
    local fx, fz = forward()
    t.x, t.z = t.x + fx * step, t.z + fz * step
    travelled = travelled + step
end
print(string.format('driver: exits %d at update %d, %d draws, %d texts, travelled %.1f, drive %g, brakes %g',
    exits, exitAt or 0, overlays, texts, travelled, driving, braking))
local c, w = placed[40], placed[31]
local dx, dy, dz = c[1] - t.x, c[2] - t.y, c[3] - t.z
local fx, fz = forward()
print(string.format('driver: camera %.1f behind, %.1f above, aimed %s; wheel at %.2f %.2f %.2f',
    -(dx * fx + dz * fz), dy, tostring(near(aim[1] * dy, aim[2] * dx) and near(aim[3] * dy, aim[2] * dz)),
    w[1], w[2], w[3]))
for _, call in ipairs(calls) do print('call ' .. call) end
)lua";

struct FarmRun
{
    int exitCode = -1;
    std::string output;
    std::vector<std::string> farm;   // the "Farm: " lines, without the prefix
    std::vector<std::string> sound;  // those of them that begin "sound at ", taken out of farm
    std::vector<std::string> errors; // the "Error: Farm: " lines, without the prefix
    std::vector<std::string> other;  // every line that is neither of these nor the driver's
};

// The committed main.lua under the driver, with prefix run first.
FarmRun runFarm(const std::string& prefix)
{
    FarmRun run;
    test::TempDir dir;
    EXPECT_TRUE(test::writeFile(dir.file("driver.lua"), prefix + "\n" + FarmDriver));
    run.output = test::runCommand(
        "luajit " + dir.file("driver.lua") + " " + Sample + "dataS/scripts/main.lua " + Sample + " 2>&1", &run.exitCode);
    run.farm = withPrefix(run.output, "Farm: ");
    // The savegame list's line stands apart from the run's own lines.
    std::erase_if(run.farm, [](const std::string& line) { return line.ends_with(" savegame(s)"); });
    run.errors = withPrefix(run.output, "Error: Farm: ");
    run.sound = withPrefix(run.output, "Farm: sound at ");
    std::erase_if(run.farm, [](const std::string& line) { return line.starts_with("sound at "); });
    for (const std::string& line : withPrefix(run.output, ""))
        if (line.rfind("Farm: ", 0) != 0 && line.rfind("Error: Farm: ", 0) != 0 && line.rfind("driver", 0) != 0 &&
            line.rfind("call ", 0) != 0)
            run.other.push_back(line);
    return run;
}

// The farm under the root, its camera current, shadows on, the terrain's two layers found,
// four wheels with their tyres, the wheat's crops updater on the ground layer, the bending
// rectangle under the tractor, the logo overlay, and the screenshot at the third update.
TEST_F(SampleGameTest, TheFarmLoadsItsSceneWheelsCropsAndBending)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    for (const bool overlays : {true, false}) {
        SCOPED_TRACE(overlays ? "with overlays" : "without overlays");
        const FarmRun run = runFarm(overlays ? "" : "noOverlays = true");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::vector<std::string> expected = {"load dataS/farm/farm.u3m, physics true, verbose true",
                                             "link 1 10",
                                             "source dataS/farm/farmRoute.lua",
                                             "camera 40",
                                             "shadows 1",
                                             "tyres 101",
                                             "tyres 102",
                                             "tyres 103",
                                             "tyres 104",
                                             "crop 22, 8 states of 1000 ms",
                                             "crops ground 21",
                                             "crops 50, 64 cells a frame",
                                             "crops 50 ignoring changes true",
                                             "bending under 30",
                                             "bending 20 60"};
        if (overlays)
            expected.push_back("overlay dataS/scenes/logo.png");
        expected.push_back("screenshot /home/me/profile/screenshot.png at update 3");
        EXPECT_EQ(withPrefix(run.output, "call "), expected) << run.output;
        // A draw after each update but the last, the logo in each.
        EXPECT_NE(run.output.find(std::string("driver: exits 1 at update 180, ") + (overlays ? "179" : "0") +
                                  " draws, 179 texts"),
                  std::string::npos)
            << run.output;
    }
}

// A line after every 30th update in its format: the summed update time, where the tractor
// is, its speed, the pixels sown in all and since the last line, the grown ones. After the
// 180th update the summary and one requestExit; nothing else is printed. The wheel nodes
// stand where the wheels are, the camera behind and above the tractor looks at it, and the
// rear wheels drive below 15 km/h while all brake above it.
TEST_F(SampleGameTest, TheFarmReportsEveryThirtiethUpdateAndEndsAfterTheLast)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    const FarmRun run = runFarm("");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.other, std::vector<std::string>{}) << run.output;
    EXPECT_EQ(run.errors, std::vector<std::string>{}) << run.output;
    ASSERT_EQ(run.farm.size(), 7u) << run.output;
    const std::regex line(R"(frame (\d+), (\d+\.\d) s, position (-?\d+\.\d -?\d+\.\d -?\d+\.\d), )"
                          R"(speed (\d+\.\d) km/h, sown (\d+) \(\+(\d+)\), growing (\d+))");
    const std::vector<std::string> at = withPrefix(run.output, "driver at ");
    ASSERT_EQ(at.size(), 6u) << run.output;
    long sown = 0;
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(run.farm[i]);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(run.farm[i], m, line));
        const int frame = 30 * static_cast<int>(i + 1);
        EXPECT_EQ(std::stoi(m[1].str()), frame);
        char seconds[16];
        std::snprintf(seconds, sizeof(seconds), "%.1f", frame / 30.0);
        EXPECT_EQ(m[2].str(), seconds);
        EXPECT_EQ(std::to_string(frame) + ": " + m[3].str(), at[i]);
        EXPECT_EQ(m[4].str(), "12.0");
        sown += std::stol(m[6].str());
        EXPECT_EQ(std::stol(m[5].str()), sown);
        EXPECT_EQ(std::stoi(m[7].str()), frame > 60 ? (frame - 60) * 7 : 0);
    }
    // West of the field for the first line, on it ever after.
    EXPECT_NE(run.farm[0].find("sown 0 (+0)"), std::string::npos);
    EXPECT_GT(sown, 1000);
    const std::regex done(R"(done after 180 frames, 6\.0 s: driven (\d+\.\d) units, sown (\d+), growing 840, )"
                          R"(0 failed checks)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.farm[6], m, done)) << run.farm[6];
    EXPECT_EQ(std::stol(m[2].str()), sown);
    // It sums the 179 steps between its 180 updates.
    EXPECT_NE(run.output.find("travelled " + m[1].str() + ", drive "), std::string::npos) << run.output;
    const std::regex controls(R"(driver: exits 1 at update 180, .*, drive ([0-9.e+]+), brakes 0\n)");
    EXPECT_TRUE(std::regex_search(run.output, m, controls)) << run.output;
    EXPECT_GT(std::stod(m[1].str()), 0.0);
    const std::regex view(R"(driver: camera (\d+\.\d) behind, (\d+\.\d) above, aimed true; wheel at ([-0-9. ]+)\n)");
    ASSERT_TRUE(std::regex_search(run.output, m, view)) << run.output;
    EXPECT_GT(std::stod(m[1].str()), 5.0);
    EXPECT_GT(std::stod(m[2].str()), 2.0);
    // The front left wheel's node at getWheelShapePosition's answer: its place lowered by 0.1.
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(m[3].str().c_str(), "%f %f %f", &x, &y, &z), 3);
    EXPECT_LT(x, 0.0f);
    EXPECT_GT(z, 0.0f);

    const FarmRun fast = runFarm("kmh = 20");
    EXPECT_NE(fast.output.find(", drive 0, brakes "), std::string::npos) << fast.output;
    EXPECT_EQ(fast.output.find(", brakes 0\n"), std::string::npos) << fast.output;
}

// Each check fails once on one stubbed value and prints one "Error: Farm: " line, counted in
// the summary; a value that its check does not hold at that line fails nothing.
TEST_F(SampleGameTest, EachFarmCheckPrintsItsErrorLineWhenItFails)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    struct Case
    {
        const char* what;
        const char* prefix;
        // Part of the one error line, or null for none.
        const char* error;
    };
    const Case cases[] = {
        {"floating above the terrain", "spoil = {what = 'floating', at = 90}", "above the terrain at frame 90"},
        {"sunk into the terrain", "spoil = {what = 'sunk', at = 150}", "above the terrain at frame 150"},
        {"standing still", "spoil = {what = 'speed', at = 60}", "stands still at frame 60"},
        {"standing still at the first line", "spoil = {what = 'speed', at = 30}", nullptr},
        {"nothing sown on the field", "spoil = {what = 'sow', at = 120}", "sown on the field before frame 120"},
        {"nothing grown by the fourth line", "spoil = {what = 'growth', at = 120}", "no crops grow at frame 120"},
        {"nothing grown at the third line", "spoil = {what = 'growth', at = 90}", nullptr},
        {"a spoilt value between two lines", "spoil = {what = 'floating', at = 91}", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FarmRun run = runFarm(c.prefix);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(run.farm.size(), 7u) << run.output;
        if (c.error == nullptr) {
            EXPECT_EQ(run.errors, std::vector<std::string>{}) << run.output;
            EXPECT_TRUE(run.farm[6].ends_with(", 0 failed checks")) << run.farm[6];
        } else {
            ASSERT_EQ(run.errors.size(), 1u) << run.output;
            EXPECT_NE(run.errors[0].find(c.error), std::string::npos) << run.errors[0];
            EXPECT_TRUE(run.farm[6].ends_with(", 1 failed checks")) << run.farm[6];
        }
        EXPECT_EQ(run.other, std::vector<std::string>{}) << run.output;
    }
}

// The savegame lines and calls in their order: the driver's "driver save:" lines without
// their prefix, the list's and the error lines, and the summary as "done, N failed checks".
std::vector<std::string> saveSequence(const std::string& output)
{
    const std::regex done(R"(Farm: done after 180 frames, .*, (\d+ failed checks))");
    std::vector<std::string> sequence;
    for (const std::string& line : withPrefix(output, "")) {
        std::smatch m;
        if (line.rfind("driver save: ", 0) == 0)
            sequence.push_back(line.substr(13));
        else if (line.ends_with(" savegame(s)") || line.rfind("Error: Farm: ", 0) == 0)
            sequence.push_back(line);
        else if (std::regex_match(line, m, done))
            sequence.push_back("done, " + m[1].str());
    }
    return sequence;
}

// The slots are listed at init and their count printed once when the list answers, inside
// the call or at a later update; after the summary slot 1 is written, with farm.xml in the
// folder it was given and the frame count as its text, once the list has answered; the run
// ends when the write has answered and counts no frame while it waits. Each failure prints
// one error line and still ends the run, a write that never answers after 300 updates.
TEST_F(SampleGameTest, TheFarmListsItsSavegamesAndWritesSlotOneAfterItsSummary)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    const std::vector<std::string> listed = {"list at update 0", "list answers at update 0", "Farm: 2 savegame(s)",
                                             "done, 0 failed checks"};
    const std::vector<std::string> started = {"start slot 1 at update 180",
                                              "xml /home/me/profile/savegame1.new/farm.xml, root farm",
                                              "xml saved, frames 180, growing 840", "xml deleted"};
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<std::string> written = {"finish \"180\" at update 180", "finish answers at update 180",
                                              "exit at update 180"};
    struct Case
    {
        const char* what;
        const char* prefix;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the list answering inside its call", "save = {count = 2}", join({listed, started, written})},
        {"the list answering at the fifth update", "save = {listAt = 5}",
         join({{"list at update 0", "list answers at update 5", "Farm: 0 savegame(s)", "done, 0 failed checks"},
               started, written})},
        {"the list still under way at the summary", "save = {listAt = 185, count = 1}",
         {"list at update 0", "done, 0 failed checks", "list answers at update 185", "Farm: 1 savegame(s)",
          "start slot 1 at update 185", "xml /home/me/profile/savegame1.new/farm.xml, root farm",
          "xml saved, frames 180, growing 840", "xml deleted", "finish \"180\" at update 185",
          "finish answers at update 185", "exit at update 185"}},
        {"the write answering at a later update", "save = {count = 2, finishAt = 190}",
         join({listed, started, {"finish \"180\" at update 180", "finish answers at update 190", "exit at update 190"}})},
        {"a failed list", "save = {listCode = 5}",
         join({{"list at update 0", "list answers at update 0",
                "Error: Farm: the savegames could not be listed (error 5)", "done, 1 failed checks"},
               started, written})},
        {"a refused start", "save = {count = 2, startCode = 7}",
         join({listed, {"start slot 1 at update 180", "Error: Farm: savegame 1 could not be started (error 7)",
                        "exit at update 180"}})},
        {"farm.xml not written", "save = {count = 2, xmlFails = true}",
         join({listed, started,
               {"Error: Farm: savegame 1 could not write /home/me/profile/savegame1.new/farm.xml",
                "exit at update 180"}})},
        {"a failed finish", "save = {count = 2, finishCode = 7}",
         join({listed, started,
               {"finish \"180\" at update 180", "finish answers at update 180",
                "Error: Farm: savegame 1 could not be written (error 7)", "exit at update 180"}})},
        {"a finish that never answers", "save = {count = 2, finishAt = false}",
         join({listed, started,
               {"finish \"180\" at update 180", "Error: Farm: savegame 1 did not answer within 300 updates",
                "exit at update 480"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FarmRun run = runFarm(c.prefix);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(saveSequence(run.output), c.expected) << run.output;
        // The run's six lines and its summary, and one exit.
        EXPECT_EQ(run.farm.size(), 7u) << run.output;
        EXPECT_NE(run.output.find("driver: exits 1 at update "), std::string::npos) << run.output;
        EXPECT_EQ(run.other, std::vector<std::string>{}) << run.output;
    }
}

// The hum under the tractor from init on, the chime played once at the first update, and a
// sound line after the 5th and 10th updates and after each farm line, right behind it: the
// chime's offset on its own clock, its duration, whether the hum plays. A silent hum at the
// first sound line is let pass (it may still be starting); at any later one it prints one
// error line, counted in the summary. A server (its command line's "-server") hears no
// positional sound: its silent hum is not checked.
TEST_F(SampleGameTest, TheFarmPlaysItsSoundsAndReportsThemAfterItsLines)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    const FarmRun run = runFarm("");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(withPrefix(run.output, "driver sound: "),
              (std::vector<std::string>{"audio source hum dataS/sounds/hum.ogg, range 30, inner 5, volume 1, loops 0",
                                        "link 30 70", "sample chime at update 1",
                                        "load dataS/sounds/chime.ogg, 3D false",
                                        "play loops 1, volume 1, offset 0, delay 0, partner 0 at update 1"}));
    EXPECT_EQ(run.sound, (std::vector<std::string>{"frame 5: chime 133 of 2000 ms, hum playing",
                                                   "frame 10: chime 300 of 2000 ms, hum playing",
                                                   "frame 30: chime 967 of 2000 ms, hum playing",
                                                   "frame 60: chime 1967 of 2000 ms, hum playing",
                                                   "frame 90: chime 0 of 2000 ms, hum playing",
                                                   "frame 120: chime 0 of 2000 ms, hum playing",
                                                   "frame 150: chime 0 of 2000 ms, hum playing",
                                                   "frame 180: chime 0 of 2000 ms, hum playing"}))
        << run.output;
    EXPECT_EQ(run.errors, std::vector<std::string>{}) << run.output;
    // Each farm line's sound line follows it; the last comes before the summary.
    const std::vector<std::string> lines = withPrefix(run.output, "Farm: ");
    const std::regex farmLine(R"(^frame (\d+), )");
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_search(lines[i], m, farmLine)) {
            EXPECT_TRUE(lines[i + 1].starts_with("sound at frame " + m[1].str() + ": ")) << lines[i + 1];
        }
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("sound at frame 180: ")) << run.output;

    struct Case
    {
        const char* what;
        const char* prefix;
        // The sound line's frame that hears no hum (-1 for every line), and part of the first
        // error line or null for none, and how many there are.
        int silentAt;
        const char* error;
        size_t errors;
    };
    const Case cases[] = {
        {"silent at the first line", "spoil = {what = 'hum', at = 5}", 5, nullptr, 0},
        {"starting after the first line", "humFrom = 8", 5, nullptr, 0},
        {"silent at the second line", "spoil = {what = 'hum', at = 10}", 10, "the hum is silent at frame 10", 1},
        {"silent at a farm line", "spoil = {what = 'hum', at = 90}", 90, "the hum is silent at frame 90", 1},
        {"silent between two lines", "spoil = {what = 'hum', at = 11}", 0, nullptr, 0},
        {"silent on a server", "humFrom = 1000 commandLine = '/opt/game/braxen -server -name tester'", -1, nullptr, 0},
        {"silent with another flag", "humFrom = 1000 commandLine = '/opt/game/braxen -serverless'", -1,
         "the hum is silent at frame 10", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FarmRun spoilt = runFarm(c.prefix);
        ASSERT_EQ(spoilt.exitCode, 0) << spoilt.output;
        ASSERT_EQ(spoilt.sound.size(), 8u) << spoilt.output;
        for (const std::string& line : spoilt.sound)
            EXPECT_EQ(line.ends_with(", hum silent"),
                      c.silentAt == -1 || line.starts_with("frame " + std::to_string(c.silentAt) + ":"))
                << line;
        ASSERT_EQ(spoilt.farm.size(), 7u) << spoilt.output;
        if (c.error == nullptr) {
            EXPECT_EQ(spoilt.errors, std::vector<std::string>{}) << spoilt.output;
            EXPECT_TRUE(spoilt.farm[6].ends_with(", 0 failed checks")) << spoilt.farm[6];
        } else {
            ASSERT_EQ(spoilt.errors.size(), c.errors) << spoilt.output;
            EXPECT_NE(spoilt.errors[0].find(c.error), std::string::npos) << spoilt.errors[0];
            EXPECT_TRUE(spoilt.farm[6].ends_with(", " + std::to_string(c.errors) + " failed checks")) << spoilt.farm[6];
        }
        EXPECT_EQ(spoilt.other, std::vector<std::string>{}) << spoilt.output;
    }
}
} // namespace
