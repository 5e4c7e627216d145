// The cloud mirror and the previous edition's mirror are files on the device that anything may
// have written. The input is a run of records (target byte, u16 length, that many bytes), each
// one whole file of a fresh temporary user data folder: the flag lists, and the data, meta and
// record files of slots 1 to 3 of the "savegames" view in both mirrors with the legacy
// markers. The device is constructed over them (flag list, migration, scan) and updated once;
// nothing may crash, and every file stays inside the two user folders (and the stand-in
// server's own folder beside them).
#include "base/os/FileUtil.h"
#include "platform/ios/IosCloudDevice.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    return files;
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

    size_t at = 0;
    while (at + 3 <= size) {
        const std::string& file = environment.files[data[at] % environment.files.size()];
        const size_t length = std::min<size_t>(data[at + 1] | (size_t{data[at + 2]} << 8), size - at - 3);
        std::ofstream out(environment.data + "/" + file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + at + 3), static_cast<std::streamsize>(length));
        at += 3 + length;
    }

    {
        IosCloudDevice device("Braxen", &environment.network);
        device.update(16.0f);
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
