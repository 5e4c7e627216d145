// The cloud mirror, the previous edition's mirror and what the server holds are files that
// anything may have written. The input is a run of records (target byte, u16 length, that
// many bytes), each one whole file of a fresh temporary user data folder: the flag lists, the
// data, meta and record files of slots 1 to 3 of the "savegames" view in both mirrors with the
// legacy markers, and the stand-in server's record and asset files of four records. A target
// byte of 0xFF ends the records: the bytes after it are a command run, two bytes a command
// (writes, reads, lists, both resolutions, cancels, frame steps, fault switches, a second
// device's saves). The device is constructed over the files (flag list, migration, scan), runs
// the commands and settles; nothing may crash, every list and read is answered exactly once,
// and every file stays inside the two user folders (and the stand-in server's folder beside
// them).
#include "base/os/FileUtil.h"
#include "platform/ios/IosCloudDevice.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::vector<std::string> targetFiles()
{
    std::vector<std::string> files = {"Braxen/cloudps.bin", "Harvona2019/cloudps.bin"};
    for (const char* mirror : {"Braxen/cloud/savegames/", "Harvona2019/cloud/savegames/"})
        for (int slot = 1; slot <= 3; ++slot)
            for (const char* suffix : {"_data", "_meta", "_record"})
                files.push_back(std::string(mirror) + "file_" + std::to_string(slot) + suffix);
    for (int slot = 1; slot <= 3; ++slot)
        files.push_back("Harvona2019/cloud/savegames/file_" + std::to_string(slot) + "_recovered");
    // Record 4 only the server knows.
    for (int slot = 1; slot <= 4; ++slot)
        for (const char* suffix : {".record", ".asset"})
            files.push_back("CloudKit/private/file_" + std::to_string(slot) + suffix);
    return files;
}

constexpr uint8_t CommandsFollow = 0xFF;
constexpr size_t MaxCommands = 64;

// The names the commands use: the slots, the server's own record, and names that are no file.
const std::string& nameOf(uint8_t argument)
{
    static const std::vector<std::string> names = {"file_1", "file_2", "file_3", "file_4",
                                                   "x_meta", "../up",  "a/b",    std::string(600, 'n')};
    return names[argument % names.size()];
}

// Counts every answer per request: each is to come exactly once.
struct Answers : ICloudDevice::ICloudCallbacks
{
    void onListUpdated(const std::vector<CloudFileInfo>& files, int32_t, void* userData) override
    {
        for (const CloudFileInfo& file : files)
            if (file.name == nullptr)
                abort();
        ++heard[userData];
    }
    void onRequestFinished(const CloudFileInfo* info, const uint8_t*, uint32_t, int32_t, void* userData) override
    {
        if (info == nullptr)
            abort();
        ++heard[userData];
    }
    void onFileStatusChanged(const CloudFileInfo* info, int32_t) override
    {
        if (info == nullptr || info->name == nullptr)
            abort();
    }
    void* ask() { return reinterpret_cast<void*>(++asked); }
    void check() const
    {
        for (uintptr_t id = 1; id <= asked; ++id) {
            const auto found = heard.find(reinterpret_cast<void*>(id));
            const int count = found != heard.end() ? found->second : 0;
            if (count != 1) {
                fprintf(stderr, "cloud_mirror_fuzz: request %zu answered %d times\n", static_cast<size_t>(id), count);
                abort();
            }
        }
        if (heard.size() != asked)
            abort();
    }
    uintptr_t asked = 0;
    std::map<void*, int> heard;
};

// One command of the run.
void runCommand(IosCloudDevice& device, CloudViewHandle* handle, Answers& answers,
                std::vector<CloudRequest*>& requests, uint8_t command, uint8_t argument, uint32_t step)
{
    const std::string& name = nameOf(argument);
    switch (command % 11) {
    case 0: {
        const std::string data = "written " + std::to_string(step);
        device.writeFile(handle, name.c_str(), reinterpret_cast<const uint8_t*>(data.data()),
                         static_cast<uint32_t>(data.size()), ("meta " + std::to_string(step)).c_str());
        break;
    }
    case 1: {
        CloudRequest* request = nullptr;
        device.readFile(handle, argument >= 0x80 ? nullptr : name.c_str(), &request, answers.ask());
        requests.push_back(request);
        break;
    }
    case 2: {
        CloudRequest* request = nullptr;
        device.requestFileList(handle, &request, answers.ask());
        requests.push_back(request);
        break;
    }
    case 3:
        device.resolveKeepLocal(handle, name.c_str());
        break;
    case 4: {
        char* remote = nullptr;
        device.resolveKeepRemote(handle, name.c_str(), &remote);
        delete[] remote;
        break;
    }
    case 5:
        if (!requests.empty())
            device.cancelRequest(requests[argument % requests.size()]);
        break;
    case 6:
        // Up to two minutes a frame: the retry countdowns run out.
        device.update(static_cast<float>(argument) * 500.0f);
        CloudKitTest::waitForWorker();
        break;
    case 7: {
        const bool on = argument >= 0x80;
        switch ((argument & 0x7F) % 6) {
        case 0: CloudKitTest::setQuotaExceeded(on); break;
        case 1: CloudKitTest::setNetworkFailure(on); break;
        case 2: CloudKitTest::setRecordsLost(on); break;
        case 3: CloudKitTest::holdOperations(on); break;
        case 4:
            CloudKitTest::setAccountStatus(on ? CKAccountStatusNoAccount : CKAccountStatusAvailable);
            CloudKitTest::waitForWorker();
            break;
        default: device.setAllowCellular(on); break;
        }
        break;
    }
    case 8:
        CloudKitTest::putServerRecord(name, "savegames", "their meta " + std::to_string(step), "their data");
        break;
    case 9:
        CloudKitTest::loseServerRecord(name);
        break;
    default: {
        device.getFileUploadState(handle, name.c_str());
        if (!requests.empty())
            device.getRequestProgress(requests[argument % requests.size()]);
        char* metadata = nullptr;
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        device.readLocalFile(handle, name.c_str(), &metadata, &bytes, &size);
        delete[] metadata;
        delete[] bytes;
        break;
    }
    }
}

struct Environment
{
    Environment()
    {
        SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable);
        FileUtil::setProfileDirectory(nullptr);
        std::string pattern = (fs::temp_directory_path() / "cloud-mirror-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        root = pattern;
        data = root + "/data";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~Environment()
    {
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::string root;
    std::string data;
    NetworkReachability network;
    const std::vector<std::string> files = targetFiles();
};

// Everything below the temporary folder is one of the two user folders' files.
void checkInside(const Environment& environment)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(environment.root, error))
        if (entry.path().filename() != "data")
            abort();
    for (const fs::directory_entry& entry : fs::directory_iterator(environment.data, error)) {
        const std::string name = entry.path().filename().string();
        if (name != "Braxen" && name != "Harvona2019" && name != "CloudKit") {
            fprintf(stderr, "cloud_mirror_fuzz: '%s' written outside the user folders\n", name.c_str());
            abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Environment environment;
    std::error_code error;
    fs::remove_all(environment.data, error);
    fs::create_directories(environment.data + "/Braxen/cloud/savegames", error);
    fs::create_directories(environment.data + "/Harvona2019/cloud/savegames", error);
    fs::create_directories(environment.data + "/CloudKit/private", error);
    CloudKitTest::resetFaults();
    CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
    CloudKitTest::waitForWorker();

    size_t at = 0;
    while (at + 3 <= size && data[at] != CommandsFollow) {
        const std::string& file = environment.files[data[at] % environment.files.size()];
        const size_t length = std::min<size_t>(data[at + 1] | (size_t{data[at + 2]} << 8), size - at - 3);
        std::ofstream out(environment.data + "/" + file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + at + 3), static_cast<std::streamsize>(length));
        at += 3 + length;
    }

    const uint8_t* commands = at < size && data[at] == CommandsFollow ? data + at + 1 : nullptr;
    const size_t commandCount = commands != nullptr ? std::min((size - at - 1) / 2, MaxCommands) : 0;

    {
        Answers answers;
        IosCloudDevice device("Braxen", &environment.network);
        CloudKitTest::waitForWorker();
        CloudViewHandle* handle = device.registerView("savegames", &answers);
        if (handle == nullptr)
            abort();
        device.update(16.0f);
        std::vector<CloudRequest*> requests;
        for (size_t i = 0; i < commandCount; ++i)
            runCommand(device, handle, answers, requests, commands[2 * i], commands[2 * i + 1], static_cast<uint32_t>(i));
        // Everything held is let go, and every answer delivered.
        CloudKitTest::resetFaults();
        CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
        CloudKitTest::waitForWorker();
        device.update(16.0f);
        CloudKitTest::waitForWorker();
        device.update(16.0f);
        answers.check();
        const CloudView* view = device.findView("savegames");
        if (view == nullptr)
            abort();
        for (const auto& [name, state] : view->localFiles)
            if (name.empty() || state == nullptr || state->localRecord == nullptr)
                abort();
        device.getFlag("savegames", "file_1", "dirty", false);
    }
    CloudKitTest::waitForWorker();
    checkInside(environment);
    return 0;
}
