// A save bundle is what the cloud hands back for a slot: anything may be in it. The input is
// unpacked into a fresh folder inside a temporary root, which is then listed and removed;
// nothing may crash, and nothing may appear in the root beside that folder.
#include "platform/ios/SaveGameBundle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;

struct Environment
{
    Environment()
    {
        std::string pattern = (fs::temp_directory_path() / "save-bundle-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        root = pattern;
        folder = root + "/save";
    }
    ~Environment()
    {
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::string root;
    std::string folder;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Environment environment;
    std::error_code error;
    fs::remove_all(environment.folder, error);
    fs::create_directories(environment.folder, error);
    if (size > UINT32_MAX)
        return 0;
    SaveGameBundle::unpack(environment.folder.c_str(), data, static_cast<uint32_t>(size));
    for (const fs::directory_entry& entry : fs::directory_iterator(environment.root, error)) {
        if (entry.path() != fs::path(environment.folder)) {
            fprintf(stderr, "save_bundle_fuzz: '%s' written outside the folder\n", entry.path().c_str());
            abort();
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(environment.folder, error)) {
        if (!entry.is_regular_file()) {
            fprintf(stderr, "save_bundle_fuzz: '%s' is not a file\n", entry.path().c_str());
            abort();
        }
    }
    fs::remove_all(environment.folder, error);
    return 0;
}
