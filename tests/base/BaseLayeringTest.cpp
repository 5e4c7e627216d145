// The base library sits below the engine and the platform: none of its sources includes
// from engine/ or platform/, so that it builds and links without either.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

TEST(BaseLayeringTest, NoBaseSourceIncludesTheEngineOrThePlatform)
{
    const std::filesystem::path base = std::filesystem::path(ENGINE_SOURCE_DIR) / "base";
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
            if (target.rfind("engine/", 0) == 0 || target.rfind("platform/", 0) == 0)
                found.push_back(std::filesystem::relative(entry.path(), base).string() + ":" +
                                std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(sources, 100u);
    EXPECT_TRUE(found.empty()) << found.front();
}
