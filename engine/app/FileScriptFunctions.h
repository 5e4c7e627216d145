#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The script functions of the two base folders and of plain file and folder operations.
// Copies and existence tests go through the file manager, so they see mounted archives;
// folder operations and deletion act on the device's file system.
namespace FileScriptFunctions
{
extern const MethodDeclaration getAppBasePath;
extern const MethodDeclaration getUserProfileAppPath;
extern const MethodDeclaration getNumDlcPaths;
extern const MethodDeclaration getDlcPath;
extern const MethodDeclaration copyFile;
extern const MethodDeclaration createFolder;
extern const MethodDeclaration deleteFolder;
extern const MethodDeclaration deleteFile;
extern const MethodDeclaration fileExists;
} // namespace FileScriptFunctions

SCRIPT_DECLARE_ENTRY(getAppBasePath);
SCRIPT_DECLARE_ENTRY(getUserProfileAppPath);
SCRIPT_DECLARE_ENTRY(getNumDlcPaths);
SCRIPT_DECLARE_ENTRY(getDlcPath);
SCRIPT_DECLARE_ENTRY(copyFile);
SCRIPT_DECLARE_ENTRY(createFolder);
SCRIPT_DECLARE_ENTRY(deleteFolder);
SCRIPT_DECLARE_ENTRY(deleteFile);
SCRIPT_DECLARE_ENTRY(fileExists);
