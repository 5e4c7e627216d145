/*
 * Gives scripts access to paths and to basic file and folder operations. Each function has a
 * declaration of its types and a body that reads arg and fills ret; the macros at the end join the
 * two under the script name. Operations without a result drop the outcome, so a script has to call
 * fileExists to learn whether a copy or deletion worked.
 */
#include "engine/app/FileScriptFunctions.h"

#include "base/io/FileManager.h"
#include "base/os/FileUtil.h"
#include "engine/app/EngineManager.h"

#include <string>

namespace FileScriptFunctions
{
constexpr int32_t B = Value::BoolType;
constexpr int32_t I = Value::IntType;
constexpr int32_t S = Value::StringType;
const MethodDeclaration getAppBasePath({S}, {});
const MethodDeclaration getUserProfileAppPath({S}, {});
const MethodDeclaration getNumDlcPaths({I}, {});
const MethodDeclaration getDlcPath({S}, {I});
// A single list holds arguments; where there are two, the first holds the results.
const MethodDeclaration copyFile({S, S, B});
const MethodDeclaration createFolder({S});
const MethodDeclaration deleteFolder({S});
const MethodDeclaration deleteFile({S});
const MethodDeclaration fileExists({B}, {S});
} // namespace FileScriptFunctions

namespace
{
void Global_getAppBasePath(MethodInvocation& inv)
{
    inv.ret[0].setString(FileManager::getInstance().getBasePath().c_str());
}

void Global_getUserProfileAppPath(MethodInvocation& inv)
{
    // Static so that the characters outlive this call; the next call overwrites them.
    static std::string path;
    FileUtil::getUserDirectory(EngineManager::getInstance().getAppName().c_str(), path, true);
    inv.ret[0].setString(path.c_str());
}

void Global_getNumDlcPaths(MethodInvocation& inv)
{
    // Zero agrees with getDlcPath, which has no path to give for any index.
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = 0;
}

// Left nil: there are no downloadable-content folders here.
void Global_getDlcPath(MethodInvocation&) {}

void Global_copyFile(MethodInvocation& inv)
{
    // Without the script's third argument set, no overwrite flag is passed.
    FileManager::getInstance().copyFile(inv.arg[0].s, inv.arg[1].s,
                                        inv.arg[2].b != 0 ? FileManager::CopyOverwrite : 0);
}

void Global_createFolder(MethodInvocation& inv)
{
    FileUtil::createDirectory(inv.arg[0].s);
}

void Global_deleteFolder(MethodInvocation& inv)
{
    FileUtil::deleteDirectory(inv.arg[0].s);
}

void Global_deleteFile(MethodInvocation& inv)
{
    // Archives mounted from the file close before it goes.
    FileManager::getInstance().notifyPathRemoved(inv.arg[0].s);
    FileUtil::deleteFile(inv.arg[0].s);
}

void Global_fileExists(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::BoolType;
    inv.ret[0].b = FileManager::getInstance().fileExists(inv.arg[0].s) ? 1 : 0;
}
} // namespace

// The first macro argument is the script name and must match the Global_ function above.
SCRIPT_GLOBAL_FUNCTION(getAppBasePath, FileScriptFunctions::getAppBasePath)
SCRIPT_GLOBAL_FUNCTION(getUserProfileAppPath, FileScriptFunctions::getUserProfileAppPath)
SCRIPT_GLOBAL_FUNCTION(getNumDlcPaths, FileScriptFunctions::getNumDlcPaths)
SCRIPT_GLOBAL_FUNCTION(getDlcPath, FileScriptFunctions::getDlcPath)
SCRIPT_GLOBAL_FUNCTION(copyFile, FileScriptFunctions::copyFile)
SCRIPT_GLOBAL_FUNCTION(createFolder, FileScriptFunctions::createFolder)
SCRIPT_GLOBAL_FUNCTION(deleteFolder, FileScriptFunctions::deleteFolder)
SCRIPT_GLOBAL_FUNCTION(deleteFile, FileScriptFunctions::deleteFile)
SCRIPT_GLOBAL_FUNCTION(fileExists, FileScriptFunctions::fileExists)
