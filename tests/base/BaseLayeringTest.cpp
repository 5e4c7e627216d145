// The base library sits below the engine and the platform: none of its sources includes
// from engine/ or platform/, so that it builds and links without either. The one exception
// is a framework stand-in a folder names with PLATFORM in base/CMakeLists.txt, and only
// from that folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Folder (as "audio/") to the platform folders (as "platform/linux/mixerkit/") it names.
std::map<std::string, std::set<std::string>> platformAllowances(const std::filesystem::path& base)
{
    std::ifstream in(base / "CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::map<std::string, std::set<std::string>> allowed;
    const std::regex line(R"(engine_base_folder\(([^\s)]+)([^)]*)\))");
    for (std::sregex_iterator it(all.begin(), all.end(), line), end; it != end; ++it) {
        const std::string arguments = (*it)[2].str();
        const size_t at = arguments.find("PLATFORM");
        if (at == std::string::npos)
            continue;
        std::istringstream words(arguments.substr(at + 8));
        for (std::string word; words >> word;) {
            if (word.rfind("platform/", 0) != 0)
                break;
            allowed[(*it)[1].str() + "/"].insert(word + "/");
        }
    }
    return allowed;
}
} // namespace

TEST(BaseLayeringTest, NoBaseSourceIncludesTheEngineOrThePlatform)
{
    const std::filesystem::path base = std::filesystem::path(ENGINE_SOURCE_DIR) / "base";
    const auto allowed = platformAllowances(base);
    std::vector<std::string> found;
    size_t sources = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c"))
            continue;
        ++sources;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const size_t hash = line.find_first_not_of(" \t");
            if (hash == std::string::npos || line.compare(hash, 1, "#") != 0)
                continue;
            const size_t include = line.find("include", hash);
            const size_t quote = line.find('"', include == std::string::npos ? line.size() : include);
            if (include == std::string::npos || quote == std::string::npos)
                continue;
            const std::string target = line.substr(quote + 1);
            const std::string relative = std::filesystem::relative(entry.path(), base).string();
            const std::string folder = relative.substr(0, relative.rfind('/') + 1);
            bool allowedHere = false;
            if (const auto it = allowed.find(folder); it != allowed.end())
                for (const std::string& platform : it->second)
                    allowedHere = allowedHere || target.rfind(platform, 0) == 0;
            if (target.rfind("engine/", 0) == 0 || (target.rfind("platform/", 0) == 0 && !allowedHere))
                found.push_back(std::filesystem::relative(entry.path(), base).string() + ":" +
                                std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(sources, 100u);
    EXPECT_TRUE(found.empty()) << found.front();
    // The audio folder is the one that mixes through a stand-in, and only through the kit.
    EXPECT_EQ(allowed, (std::map<std::string, std::set<std::string>>{{"audio/", {"platform/linux/mixerkit/"}}}));
}
