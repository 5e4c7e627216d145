// shader_archive <game folder> <work folder> <archive path> [<laid-out game folder>]: compiles
// every stand-alone program the renderers load and writes the shader archive that ships with
// the game. With the laid-out game (the program's folder, the archive in its shared/), it then
// runs the game's first frames there, so that the material programs its scene draws with
// compile into the archive's folder as well.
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
    if (argc != 4 && argc != 5) {
        LogManager::getInstance().printError(
            "Error: usage: shader_archive <game folder> <work folder> <archive> [<laid-out game folder>]\n");
        code = 2;
    } else {
        std::string game = argv[1];
        if (game.empty() || game.back() != '/')
            game += '/';
        // Every shipped program compiles as C++ on the stand-in, and its object ships beside
        // the archive, so that a run on an empty profile compiles none of them.
        const std::string objects = std::filesystem::path(argv[3]).parent_path().string();
        mtl::standin::setShaderObjectFolders(objects, {});
        mtl::standin::setShaderCompileEnabled(true);
        code = ShaderArchiveBuilder::buildArchive(game, argv[2], argv[3]) ? 0 : 1;
        if (code == 0 && argc == 5)
            code = ShaderArchiveBuilder::compileGameFramePrograms(argv[4], argv[2], objects) ? 0 : 1;
        mtl::standin::setShaderCompileEnabled(false);
        mtl::standin::setShaderObjectFolders("", {});
    }
    LogManager::getInstance().removeLogSink(&sink);
    return code;
}
