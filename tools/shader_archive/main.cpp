// shader_archive <game folder> <work folder> <archive path>: compiles every stand-alone
// program the renderers load and writes the shader archive that ships with the game.
#include "base/log/LogManager.h"
#include "base/log/StdOutLogSink.h"
#include "tools/shader_archive/ShaderArchiveBuilder.h"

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
        code = ShaderArchiveBuilder::buildArchive(game, argv[2], argv[3]) ? 0 : 1;
    }
    LogManager::getInstance().removeLogSink(&sink);
    return code;
}
