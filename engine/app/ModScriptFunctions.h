/*
 * Makes the mod functions' declarations and script entries visible to other source files. It holds
 * two parallel lists, first the typed declarations inside the namespace and then one entry per
 * function outside it, with the same names in the same order. The types themselves stand only in
 * the .cpp file.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The mod download and install manager's script functions. This platform has no mod
// manager: each checks its arguments and answers that nothing is loaded, installed or free,
// and that every request fails.
namespace ModScriptFunctions
{
// The extern is needed: a const object at namespace scope is otherwise private to its source file,
// and the definitions in the .cpp could not be reached from outside.
extern const MethodDeclaration modDownloadManagerLoaded;
extern const MethodDeclaration modDownloadManagerUpdateSync;
extern const MethodDeclaration getModDownloadPath;
extern const MethodDeclaration getModInstallPath;
extern const MethodDeclaration getModFreeSpaceKb;
extern const MethodDeclaration getModUsedSpaceKb;
extern const MethodDeclaration initModDownloadManager;
extern const MethodDeclaration setModDownloadManagerRecommenderParams;
extern const MethodDeclaration uninstallMod;
extern const MethodDeclaration installMod;
extern const MethodDeclaration installModByHash;
extern const MethodDeclaration setModInstalled;
extern const MethodDeclaration getModCategoryName;
extern const MethodDeclaration getModId;
extern const MethodDeclaration getModNumDependencies;
extern const MethodDeclaration getModDependency;
extern const MethodDeclaration getModMetaAttributeBool;
extern const MethodDeclaration getModMetaAttributeInt;
extern const MethodDeclaration getModMetaAttributeString;
extern const MethodDeclaration getNumModCategories;
extern const MethodDeclaration getNumOfMods;
extern const MethodDeclaration setEnableBetaMods;
extern const MethodDeclaration updateMod;
extern const MethodDeclaration startUpdatePendingMods;
extern const MethodDeclaration isModUpdateRunning;
extern const MethodDeclaration haveModsChanged;
extern const MethodDeclaration setModQuayRating;
// Names only: the argument and result types can be changed in the .cpp without touching this list.
extern const MethodDeclaration getModQuayRating;
} // namespace ModScriptFunctions

// Global scope, as the registration lines in the .cpp are. A new function needs a line here, one
// in the list above, and its declaration, Global_ function and registration in the .cpp; removing
// one means removing all five.
SCRIPT_DECLARE_ENTRY(modDownloadManagerLoaded);
SCRIPT_DECLARE_ENTRY(modDownloadManagerUpdateSync);
SCRIPT_DECLARE_ENTRY(getModDownloadPath);
SCRIPT_DECLARE_ENTRY(getModInstallPath);
SCRIPT_DECLARE_ENTRY(getModFreeSpaceKb);
SCRIPT_DECLARE_ENTRY(getModUsedSpaceKb);
SCRIPT_DECLARE_ENTRY(initModDownloadManager);
SCRIPT_DECLARE_ENTRY(setModDownloadManagerRecommenderParams);
SCRIPT_DECLARE_ENTRY(uninstallMod);
SCRIPT_DECLARE_ENTRY(installMod);
SCRIPT_DECLARE_ENTRY(installModByHash);
SCRIPT_DECLARE_ENTRY(setModInstalled);
SCRIPT_DECLARE_ENTRY(getModCategoryName);
SCRIPT_DECLARE_ENTRY(getModId);
SCRIPT_DECLARE_ENTRY(getModNumDependencies);
SCRIPT_DECLARE_ENTRY(getModDependency);
SCRIPT_DECLARE_ENTRY(getModMetaAttributeBool);
SCRIPT_DECLARE_ENTRY(getModMetaAttributeInt);
SCRIPT_DECLARE_ENTRY(getModMetaAttributeString);
SCRIPT_DECLARE_ENTRY(getNumModCategories);
SCRIPT_DECLARE_ENTRY(getNumOfMods);
SCRIPT_DECLARE_ENTRY(setEnableBetaMods);
SCRIPT_DECLARE_ENTRY(updateMod);
SCRIPT_DECLARE_ENTRY(startUpdatePendingMods);
SCRIPT_DECLARE_ENTRY(isModUpdateRunning);
SCRIPT_DECLARE_ENTRY(haveModsChanged);
SCRIPT_DECLARE_ENTRY(setModQuayRating);
SCRIPT_DECLARE_ENTRY(getModQuayRating);
