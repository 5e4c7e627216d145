// cloud_textures <program folder>: writes the cloud, weather and moon textures into the
// folder's shared/ directory.
#include "base/log/LogManager.h"
#include "base/log/StdOutLogSink.h"
#include "tools/cloud_textures/CloudTextureWriter.h"

int main(int argc, char** argv)
{
    StdOutLogSink sink;
    LogManager::getInstance().addLogSink(&sink);
    int code = 0;
    if (argc != 2) {
        LogManager::getInstance().printError("Error: usage: cloud_textures <program folder>\n");
        code = 2;
    } else if (!CloudTextureWriter::writeAll(argv[1])) {
        code = 1;
    }
    LogManager::getInstance().removeLogSink(&sink);
    return code;
}
