/*
 * Gives scripts a full set of mod functions with fixed answers. Each function has three parts
 * under one name: a MethodDeclaration with its types, a Global_ function that fills inv.ret, and a
 * registration line at the end that ties the two together. No state is kept and no argument is
 * read, so calls may come in any order and a setter never changes what a getter returns. Results
 * are false, zero, a constant text or nil.
 */
#include "engine/app/ModScriptFunctions.h"

namespace ModScriptFunctions
{
// Short names for the type codes, to keep the table below readable. They have internal linkage, so
// they cannot clash with the same names in another source file.
constexpr int32_t B = Value::BoolType;
constexpr int32_t I = Value::IntType;
constexpr int32_t S = Value::StringType;
// With two lists the first holds the result types and the second the argument types; here one bool
// comes back and nothing goes in. The empty second list has to stay, because a single list is read
// as arguments.
const MethodDeclaration modDownloadManagerLoaded({B}, {});
// A single list means arguments only: this takes one bool and returns nothing.
const MethodDeclaration modDownloadManagerUpdateSync({B});
const MethodDeclaration getModDownloadPath({S}, {});
const MethodDeclaration getModInstallPath({S}, {});
const MethodDeclaration getModFreeSpaceKb({I}, {});
const MethodDeclaration getModUsedSpaceKb({I}, {});
const MethodDeclaration initModDownloadManager({S, S, I, I, B});
const MethodDeclaration setModDownloadManagerRecommenderParams({B, B, B, I, I});
const MethodDeclaration uninstallMod({B}, {I});
const MethodDeclaration installMod({B}, {I});
const MethodDeclaration installModByHash({B}, {S});
const MethodDeclaration setModInstalled({S, B});
const MethodDeclaration getModCategoryName({S}, {I});
// Two ints in, one int out. The order within a list is the order of inv.arg or inv.ret, so the
// Global_ function must fill the same slots with the same types.
const MethodDeclaration getModId({I}, {I, I});
const MethodDeclaration getModNumDependencies({I}, {I});
const MethodDeclaration getModDependency({I}, {I, I});
const MethodDeclaration getModMetaAttributeBool({B}, {I, S});
const MethodDeclaration getModMetaAttributeInt({I}, {I, S});
const MethodDeclaration getModMetaAttributeString({S}, {I, S});
const MethodDeclaration getNumModCategories({I}, {});
const MethodDeclaration getNumOfMods({I}, {I});
const MethodDeclaration setEnableBetaMods({B});
const MethodDeclaration updateMod({B}, {I});
// Default-constructed: neither arguments nor results.
const MethodDeclaration startUpdatePendingMods;
const MethodDeclaration isModUpdateRunning({B}, {});
const MethodDeclaration haveModsChanged({B}, {});
const MethodDeclaration setModQuayRating({I, I});
// One of two shapes that are easy to mix up: this takes one int and returns two, while
// setModQuayRating takes two ints and returns none.
const MethodDeclaration getModQuayRating({I, I}, {I});
} // namespace ModScriptFunctions

namespace
{
// The type tag is set together with the value, since a result slot that is not written reaches the
// script as nil. The tag must match the result type in the function's declaration.
void setFalse(Value& value)
{
    value.m_type = Value::BoolType;
    value.b = 0;
}

void setZero(Value& value)
{
    value.m_type = Value::IntType;
    value.i = 0;
}

// Points at a string literal, which lives as long as the process, so nothing is copied. The
// ownership flag is left alone: this text must never be freed.
void setEmpty(Value& value)
{
    value.m_type = Value::StringType;
    value.s = "";
}

// A script that waits for this to turn true waits forever, as the answer does not depend on
// initModDownloadManager.
void Global_modDownloadManagerLoaded(MethodInvocation& inv) { setFalse(inv.ret[0]); }
void Global_modDownloadManagerUpdateSync(MethodInvocation&) {}
// Left nil: there is no such folder.
void Global_getModDownloadPath(MethodInvocation&) {}
// Nil as well, although the declaration names a string result. Lua raises an error when nil is
// joined to a text, so a script has to test the path before it builds a file name from it.
void Global_getModInstallPath(MethodInvocation&) {}
void Global_getModFreeSpaceKb(MethodInvocation& inv) { setZero(inv.ret[0]); }
void Global_getModUsedSpaceKb(MethodInvocation& inv) { setZero(inv.ret[0]); }
void Global_initModDownloadManager(MethodInvocation&) {}
void Global_setModDownloadManagerRecommenderParams(MethodInvocation&) {}
// False tells the caller that the request was not carried out; the id is not looked at, so a valid
// and an invalid one get the same answer.
void Global_uninstallMod(MethodInvocation& inv) { setFalse(inv.ret[0]); }
void Global_installMod(MethodInvocation& inv) { setFalse(inv.ret[0]); }
void Global_installModByHash(MethodInvocation& inv) { setFalse(inv.ret[0]); }
void Global_setModInstalled(MethodInvocation&) {}
// A text, not nil, for whatever category is asked, so a script can use the result without a test,
// unlike the two paths above.
void Global_getModCategoryName(MethodInvocation& inv) { setEmpty(inv.ret[0]); }
void Global_getModId(MethodInvocation& inv) { setZero(inv.ret[0]); }
void Global_getModNumDependencies(MethodInvocation& inv) { setZero(inv.ret[0]); }
void Global_getModDependency(MethodInvocation& inv) { setZero(inv.ret[0]); }
void Global_getModMetaAttributeBool(MethodInvocation& inv) { setFalse(inv.ret[0]); }
void Global_getModMetaAttributeInt(MethodInvocation& inv) { setZero(inv.ret[0]); }
void Global_getModMetaAttributeString(MethodInvocation& inv) { setEmpty(inv.ret[0]); }
void Global_getNumModCategories(MethodInvocation& inv) { setZero(inv.ret[0]); }
// Zero for each category, so a script loop that runs up to this count has no passes and does not
// reach getModId.
void Global_getNumOfMods(MethodInvocation& inv) { setZero(inv.ret[0]); }
void Global_setEnableBetaMods(MethodInvocation&) {}
void Global_updateMod(MethodInvocation& inv) { setFalse(inv.ret[0]); }
void Global_startUpdatePendingMods(MethodInvocation&) {}
// False from the start, so a script that calls startUpdatePendingMods and then polls this sees the
// update as finished at once.
void Global_isModUpdateRunning(MethodInvocation& inv) { setFalse(inv.ret[0]); }
void Global_haveModsChanged(MethodInvocation& inv) { setFalse(inv.ret[0]); }
void Global_setModQuayRating(MethodInvocation&) {}
// The one function here with two results; both slots are filled, so the script gets two numbers
// and not a number and a nil.
void Global_getModQuayRating(MethodInvocation& inv)
{
    setZero(inv.ret[0]);
    setZero(inv.ret[1]);
}
} // namespace

// One line per function, with the script name first and its declaration second. The declarations
// are defined higher up in this file, and C++ initialises such objects in order of definition
// within a file, so they must stay above these lines.
SCRIPT_GLOBAL_FUNCTION(modDownloadManagerLoaded, ModScriptFunctions::modDownloadManagerLoaded)
SCRIPT_GLOBAL_FUNCTION(modDownloadManagerUpdateSync, ModScriptFunctions::modDownloadManagerUpdateSync)
SCRIPT_GLOBAL_FUNCTION(getModDownloadPath, ModScriptFunctions::getModDownloadPath)
SCRIPT_GLOBAL_FUNCTION(getModInstallPath, ModScriptFunctions::getModInstallPath)
SCRIPT_GLOBAL_FUNCTION(getModFreeSpaceKb, ModScriptFunctions::getModFreeSpaceKb)
SCRIPT_GLOBAL_FUNCTION(getModUsedSpaceKb, ModScriptFunctions::getModUsedSpaceKb)
SCRIPT_GLOBAL_FUNCTION(initModDownloadManager, ModScriptFunctions::initModDownloadManager)
SCRIPT_GLOBAL_FUNCTION(setModDownloadManagerRecommenderParams, ModScriptFunctions::setModDownloadManagerRecommenderParams)
SCRIPT_GLOBAL_FUNCTION(uninstallMod, ModScriptFunctions::uninstallMod)
SCRIPT_GLOBAL_FUNCTION(installMod, ModScriptFunctions::installMod)
SCRIPT_GLOBAL_FUNCTION(installModByHash, ModScriptFunctions::installModByHash)
SCRIPT_GLOBAL_FUNCTION(setModInstalled, ModScriptFunctions::setModInstalled)
SCRIPT_GLOBAL_FUNCTION(getModCategoryName, ModScriptFunctions::getModCategoryName)
SCRIPT_GLOBAL_FUNCTION(getModId, ModScriptFunctions::getModId)
SCRIPT_GLOBAL_FUNCTION(getModNumDependencies, ModScriptFunctions::getModNumDependencies)
SCRIPT_GLOBAL_FUNCTION(getModDependency, ModScriptFunctions::getModDependency)
SCRIPT_GLOBAL_FUNCTION(getModMetaAttributeBool, ModScriptFunctions::getModMetaAttributeBool)
SCRIPT_GLOBAL_FUNCTION(getModMetaAttributeInt, ModScriptFunctions::getModMetaAttributeInt)
SCRIPT_GLOBAL_FUNCTION(getModMetaAttributeString, ModScriptFunctions::getModMetaAttributeString)
SCRIPT_GLOBAL_FUNCTION(getNumModCategories, ModScriptFunctions::getNumModCategories)
SCRIPT_GLOBAL_FUNCTION(getNumOfMods, ModScriptFunctions::getNumOfMods)
SCRIPT_GLOBAL_FUNCTION(setEnableBetaMods, ModScriptFunctions::setEnableBetaMods)
SCRIPT_GLOBAL_FUNCTION(updateMod, ModScriptFunctions::updateMod)
SCRIPT_GLOBAL_FUNCTION(startUpdatePendingMods, ModScriptFunctions::startUpdatePendingMods)
SCRIPT_GLOBAL_FUNCTION(isModUpdateRunning, ModScriptFunctions::isModUpdateRunning)
SCRIPT_GLOBAL_FUNCTION(haveModsChanged, ModScriptFunctions::haveModsChanged)
SCRIPT_GLOBAL_FUNCTION(setModQuayRating, ModScriptFunctions::setModQuayRating)
SCRIPT_GLOBAL_FUNCTION(getModQuayRating, ModScriptFunctions::getModQuayRating)
