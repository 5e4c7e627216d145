// The controller mapping files and the per-frame controller read. loadDirectory of 200
// mapping files of 16 mappings each, against tinyxml2 reading and parsing the same files
// alone; IosInputDevice::update with a connected controller, against copying the 44 floats
// it produces. The update also counts its allocations: there must be none.

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "bench/BenchCheck.h"
#include "bench/CountingAllocator.h"
#include "platform/ios/InputDeviceMappingDatabase.h"
#include "platform/ios/IosInputDevice.h"
#include "platform/linux/gamecontroller/GameController.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Db = InputDeviceMappingDatabase;

constexpr int Files = 200;
// The position in this list is the logical axis number written to the files, so "Rx" becomes axis
// 3.
constexpr const char* AxisNames[] = {"X", "Y", "Z", "Rx", "Ry", "Rz", "Slider", "Dial"};

// A gamepad file as the shipped ones look: one key, a product name, 8 axes and 8 buttons.
std::string mappingFile(int index)
{
    // The ids grow with the index, so no two files share a key and the database ends up with one
    // entry per file. File 10 gets 100A and 200A.
    char key[128];
    std::snprintf(key, sizeof key, "  <productKey vendorId=\"%04X\" productId=\"%04X\"/>\n", 0x1000 + index,
                  0x2000 + index);
    std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<deviceMapping>\n";
    t += key;
    t += "  <productName><keyword text=\"Pad " + std::to_string(index) + "\"/><keyword text=\"Wireless\"/></productName>\n";
    t += "  <category>gamepad</category>\n  <axisMappings>\n";
    // The scale alternates between 1 and -1 from axis to axis, so both signs are parsed.
    for (int a = 0; a < 8; ++a)
        t += std::string("    <axisMapping physical=\"") + AxisNames[a] + "\" logical=\"" + std::to_string(a) +
             "\" scale=\"" + (a % 2 ? "-1" : "1") + "\" offset=\"0\" label=\"Axis " + std::to_string(a) + "\"/>\n";
    t += "  </axisMappings>\n  <buttonMappings>\n";
    // Every button maps to its own number, 0 to 7, the range countDatabase accepts as mapped.
    for (int b = 0; b < 8; ++b)
        t += "    <buttonMapping physical=\"" + std::to_string(b) + "\" logical=\"" + std::to_string(b) +
             "\" label=\"Button " + std::to_string(b) + "\"/>\n";
    t += "  </buttonMappings>\n</deviceMapping>\n";
    return t;
}

// Owns the temporary directory and the loader that serves it: the constructor writes the files and
// registers the loader, and the destructor undoes both.
class MappingFolder
{
public:
    MappingFolder()
    {
        // mkdtemp replaces the trailing X characters in place, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/braxen_mapping_bench_XXXXXX";
        m_root = mkdtemp(pattern);
        std::filesystem::create_directories(m_root + "/inputDevices");
        for (int i = 0; i < Files; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/inputDevices/device%03d.xml", i);
            // The stream is a temporary, destroyed at the end of the statement, so each file is
            // flushed and closed before anything reads it.
            std::ofstream(m_root + name) << mappingFile(i);
            m_paths.push_back(m_root + name);
        }
        m_loader = new NativeFileLoader((m_root + "/").c_str(), "", 50);
        FileManager::getInstance().setBasePath((m_root + "/").c_str());
        FileManager::getInstance().addLoader(m_loader);
    }
    ~MappingFolder()
    {
        // The loader is unregistered before it is deleted, so the FileManager does not keep a
        // dangling pointer, and the files go last.
        FileManager::getInstance().removeLoader(m_loader);
        delete m_loader;
        std::filesystem::remove_all(m_root);
    }
    const std::vector<std::string>& paths() const { return m_paths; }

private:
    std::string m_root;
    std::vector<std::string> m_paths;
    NativeFileLoader* m_loader = nullptr;
};

MappingFolder& folder()
{
    static MappingFolder f;
    return f;
}

// Keys and (axis, button) mappings the database holds.
size_t countDatabase()
{
    size_t n = 0;
    for (const auto& [key, entry] : Db::getInstance().getProductKeyEntries()) {
        // Each entry counts 1 for its key plus its axes.
        n += 1 + entry.mapping.numAxes;
        // Only values from 0 to 7 count as mapped buttons, since those are all the files assign;
        // negative slots add nothing.
        for (int32_t b : entry.mapping.buttons)
            n += b >= 0 && b < 8 ? 1 : 0;
    }
    return n;
}

// The same count from tinyxml2's documents: keys plus mapping elements.
size_t parseWithTinyXml(const std::vector<std::string>& paths)
{
    size_t n = 0;
    // One buffer serves all files, so after the largest one it no longer has to grow and the
    // baseline is mostly reading and parsing.
    std::vector<char> bytes;
    for (const std::string& path : paths) {
        FILE* f = std::fopen(path.c_str(), "rb");
        // A file that cannot be opened or parsed adds nothing, so it shows up as a lower total in
        // the check against the database.
        if (f == nullptr)
            continue;
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        tinyxml2::XMLDocument doc;
        // The length is passed explicitly because the buffer has no terminating zero.
        if (doc.Parse(bytes.data(), got) != tinyxml2::XML_SUCCESS)
            continue;
        const tinyxml2::XMLElement* root = doc.RootElement();
        for (const auto* k = root->FirstChildElement("productKey"); k != nullptr; k = k->NextSiblingElement("productKey"))
            ++n;
        for (const char* group : {"axisMappings", "buttonMappings"})
            if (const auto* g = root->FirstChildElement(group))
                for (const auto* m = g->FirstChildElement(); m != nullptr; m = m->NextSiblingElement())
                    ++n;
    }
    return n;
}

void BM_MappingLoadDirectory(benchmark::State& state)
{
    // Called for its side effect: the files must exist and the loader must be registered before
    // loadDirectory runs.
    folder();
    Db& db = Db::getInstance();
    db.clear();
    db.loadDirectory("inputDevices/");
    // Each file gives 1 key, 8 axes and 8 buttons, 17 in all, so 200 files must come to 3400 in
    // both counts.
    const size_t loaded = countDatabase();
    if (!benchCheck(state, loaded == parseWithTinyXml(folder().paths()) && loaded == Files * 17u,
                    "database and tinyxml2 count different mappings"))
        return;
    for (auto _ : state) {
        // The database is one shared instance, so it is emptied before each load to make every
        // pass start from the same state. Clearing is thus part of the measured time.
        db.clear();
        benchmark::DoNotOptimize(db.loadDirectory("inputDevices/"));
    }
    db.clear();
}
BENCHMARK(BM_MappingLoadDirectory)->Unit(benchmark::kMillisecond);

void BM_TinyXmlParseMappingFiles(benchmark::State& state)
{
    const std::vector<std::string>& paths = folder().paths();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseWithTinyXml(paths));
}
BENCHMARK(BM_TinyXmlParseMappingFiles)->Unit(benchmark::kMillisecond);

// A controller with every input part-way pressed, so every branch of the read runs.
GCController* connectBusyPad()
{
    // Other benchmarks use the same global controller list, so it is emptied first and this pad is
    // the only one connected.
    GCController::disconnectAll();
    GCController* pad = GCController::connect("DUALSHOCK 4 Wireless Controller");
    GCExtendedGamepad* e = pad->extendedGamepad();
    e->leftThumbstick()->xAxis()->setValue(0.6f);
    e->leftThumbstick()->yAxis()->setValue(-0.3f);
    e->rightThumbstick()->xAxis()->setValue(-0.9f);
    e->rightThumbstick()->yAxis()->setValue(0.05f);
    e->leftTrigger()->setValue(0.25f);
    e->rightTrigger()->setValue(0.75f);
    e->leftShoulder()->setPressed(true);
    GCGamepad* b = pad->gamepad();
    b->buttonA()->setPressed(true);
    b->buttonY()->setPressed(true);
    b->dpad()->left()->setPressed(true);
    return pad;
}

// Writes the axes first and the buttons right after them; out must have room for NumValues floats.
void readDevice(const IosInputDevice& device, float* out)
{
    for (uint32_t i = 0; i < IosInputDevice::NumAxes; ++i)
        out[i] = device.getInputAxis(i);
    for (uint32_t i = 0; i < IosInputDevice::NumButtons; ++i)
        out[IosInputDevice::NumAxes + i] = device.getInputButton(i);
}

constexpr size_t NumValues = IosInputDevice::NumAxes + IosInputDevice::NumButtons;

void BM_InputDeviceUpdate(benchmark::State& state)
{
    IosInputDevice device(IosInputDevice::Gamepad, 0.1f);
    connectBusyPad();
    // One update runs before counting begins, so whatever the device sets up on first seeing the
    // controller is not charged to the steady per-frame read.
    device.update(16.0f);
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        device.update(16.0f);
        benchmark::ClobberMemory();
    }
    // Counting stops before the result is stored, so allocations made by the benchmark's own
    // reporting are left out. The total covers all iterations, so a single allocation in any of
    // them fails the run.
    g_counting = false;
    state.counters["allocations"] = static_cast<double>(g_allocations.load());
    if (g_allocations.load() != 0)
        state.SkipWithError("mismatch: IosInputDevice::update allocates");
    GCController::disconnectAll();
}
BENCHMARK(BM_InputDeviceUpdate);

// Copies the 44 values the device gives for the same controller.
void BM_Copy44Floats(benchmark::State& state)
{
    float expected[NumValues];
    {
        // The device and controller exist only inside this block; the timed loop works on the
        // saved values alone.
        IosInputDevice device(IosInputDevice::Gamepad, 0.1f);
        connectBusyPad();
        device.update(16.0f);
        readDevice(device, expected);
        GCController::disconnectAll();
    }
    float source[NumValues];
    std::memcpy(source, expected, sizeof source);
    float target[NumValues] = {};
    for (auto _ : state) {
        // Keeps the compiler from treating the source as known and working out the copy once ahead
        // of the loop.
        benchmark::DoNotOptimize(source);
        std::memcpy(target, source, sizeof target);
        benchmark::ClobberMemory();
    }
    // target starts as zeros, so a copy that did not happen would differ from the pad's non-zero
    // values.
    benchCheck(state, std::memcmp(target, expected, sizeof target) == 0, "copy differs from the device's values");
}
BENCHMARK(BM_Copy44Floats);
} // namespace
