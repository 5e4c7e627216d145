// shader_archive <game folder> <work folder> <archive path>: compiles every stand-alone
// program the renderers load and writes the shader archive that ships with the game.
#include "base/log/LogManager.h"
#include "base/log/StdOutLogSink.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tools/shader_archive/ShaderArchiveBuilder.h"

#include <filesystem>
#include <string>

namespace
{
// The build shows only what went wrong: the engine's progress lines of every program loaded
// would bury it.
class ErrorsOnlySink : public StdOutLogSink
{
public:
    void logInfo(const char*, uint32_t) override {}
    void logWarning(const char*, uint32_t) override {}
};
} // namespace

int main(int argc, char** argv)
{
    ErrorsOnlySink sink;
    LogManager::getInstance().addLogSink(&sink);
    int code = 0;
    if (argc != 4) {
        LogManager::getInstance().printError("Error: usage: shader_archive <game folder> <work folder> <archive>\n");
        code = 2;
    } else {
        std::string game = argv[1];
        if (game.empty() || game.back() != '/')
            game += '/';
        // Every shipped program compiles as C++ on the stand-in, and its object ships beside
        // the archive, so that a run on an empty profile compiles none of them.
        mtl::standin::setShaderObjectFolders(std::filesystem::path(argv[3]).parent_path().string(), {});
        mtl::standin::setShaderCompileEnabled(true);
        code = ShaderArchiveBuilder::buildArchive(game, argv[2], argv[3]) ? 0 : 1;
    }
    LogManager::getInstance().removeLogSink(&sink);
    return code;
}
