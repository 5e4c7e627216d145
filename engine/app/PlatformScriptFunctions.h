/*
 * Declares what scripts may call on the platform side, and the record that carries a purchase from
 * its start to its completion. Each script function appears twice: as a MethodDeclaration in the
 * namespace, and as an entry declared at global scope under the same name. A started purchase
 * keeps a ScriptingInAppPurchaseReport. Its address travels as an untyped pointer and comes back
 * to StaticCallback together with the error code and product id. That callback ends the report's
 * life, so a report serves one completion and must not be touched afterwards.
 */
#pragma once

#include "base/scripting/lua/ScriptObjectReference.h"
#include "engine/script/ReflectionAndScriptBinding.h"
#include "platform/ios/InAppPurchaseBase.h"

#include <cstdint>
#include <string>

// The script functions of the platform services: statistics, availability checks, web
// pages, achievements, sign-in, coin purchases, notifications and network time. Those whose
// service this platform lacks answer with fixed values.
namespace PlatformScriptFunctions
{
// A const object at namespace scope is private to its source file by default. The extern makes
// these names refer to one shared object each, which needs exactly one definition in the program.
extern const MethodDeclaration statsGetIndex;
extern const MethodDeclaration statsSet;
extern const MethodDeclaration statsGet;
extern const MethodDeclaration areStatsAvailable;
extern const MethodDeclaration getMultiplayerAvailability;
extern const MethodDeclaration getModDownloadAvailability;
extern const MethodDeclaration getModUseAvailability;
extern const MethodDeclaration resetMultiplayerChecks;
extern const MethodDeclaration getNetworkError;
extern const MethodDeclaration isGameFullyInstalled;
extern const MethodDeclaration showGameInstallProgress;
extern const MethodDeclaration syncProfileFiles;
extern const MethodDeclaration openWebFile;
extern const MethodDeclaration initAchievements;
extern const MethodDeclaration hasNativeAchievementGUI;
extern const MethodDeclaration unlockAchievement;
extern const MethodDeclaration getAchievement;
extern const MethodDeclaration areAchievementsAvailable;
extern const MethodDeclaration getHaveAchievementsChanged;
extern const MethodDeclaration requestUserSignin;
extern const MethodDeclaration userSignout;
extern const MethodDeclaration getIsUserSignedIn;
extern const MethodDeclaration inAppInit;
extern const MethodDeclaration inAppIsLoaded;
extern const MethodDeclaration inAppStartPurchase;
extern const MethodDeclaration inAppFinishPurchase;
extern const MethodDeclaration inAppGetProductDescription;
extern const MethodDeclaration inAppGetProductPrice;
extern const MethodDeclaration inAppGetNumPendingPurchases;
extern const MethodDeclaration inAppGetPendingPurchaseProductId;
extern const MethodDeclaration inAppFinishPendingPurchase;
extern const MethodDeclaration notificationsLoaded;
extern const MethodDeclaration getNumOfNotifications;
extern const MethodDeclaration getNotification;
extern const MethodDeclaration addNotificationFilter;
extern const MethodDeclaration netGetTime;
} // namespace PlatformScriptFunctions

// One started purchase: the script's callback and its target table (or none), until the
// completion has called it.
struct ScriptingInAppPurchaseReport
{
    // Held as a std::string, so the report has its own copy of the name and does not depend on the
    // script's argument, which may be gone when the completion arrives.
    std::string callbackName;
    // Null means the callback is called without a target table. Otherwise the report holds the
    // reference until StaticCallback gives it back, so no other code may release it in the
    // meantime.
    ScriptObjectReference* target = nullptr;

    // Calls the callback with the error code and the product id, gives the target back and
    // deletes the report.
    static void StaticCallback(InAppPurchaseBase::ErrorCode error, uint32_t productId, void* report);
};

// These lines stand outside the namespace and list the same names in the same order as the
// declarations above. A new script function needs a line in both lists, and a renamed one a change
// in both.
SCRIPT_DECLARE_ENTRY(statsGetIndex);
SCRIPT_DECLARE_ENTRY(statsSet);
SCRIPT_DECLARE_ENTRY(statsGet);
SCRIPT_DECLARE_ENTRY(areStatsAvailable);
SCRIPT_DECLARE_ENTRY(getMultiplayerAvailability);
SCRIPT_DECLARE_ENTRY(getModDownloadAvailability);
SCRIPT_DECLARE_ENTRY(getModUseAvailability);
SCRIPT_DECLARE_ENTRY(resetMultiplayerChecks);
SCRIPT_DECLARE_ENTRY(getNetworkError);
SCRIPT_DECLARE_ENTRY(isGameFullyInstalled);
SCRIPT_DECLARE_ENTRY(showGameInstallProgress);
SCRIPT_DECLARE_ENTRY(syncProfileFiles);
SCRIPT_DECLARE_ENTRY(openWebFile);
SCRIPT_DECLARE_ENTRY(initAchievements);
SCRIPT_DECLARE_ENTRY(hasNativeAchievementGUI);
SCRIPT_DECLARE_ENTRY(unlockAchievement);
SCRIPT_DECLARE_ENTRY(getAchievement);
SCRIPT_DECLARE_ENTRY(areAchievementsAvailable);
SCRIPT_DECLARE_ENTRY(getHaveAchievementsChanged);
SCRIPT_DECLARE_ENTRY(requestUserSignin);
SCRIPT_DECLARE_ENTRY(userSignout);
SCRIPT_DECLARE_ENTRY(getIsUserSignedIn);
SCRIPT_DECLARE_ENTRY(inAppInit);
SCRIPT_DECLARE_ENTRY(inAppIsLoaded);
SCRIPT_DECLARE_ENTRY(inAppStartPurchase);
SCRIPT_DECLARE_ENTRY(inAppFinishPurchase);
SCRIPT_DECLARE_ENTRY(inAppGetProductDescription);
SCRIPT_DECLARE_ENTRY(inAppGetProductPrice);
SCRIPT_DECLARE_ENTRY(inAppGetNumPendingPurchases);
SCRIPT_DECLARE_ENTRY(inAppGetPendingPurchaseProductId);
SCRIPT_DECLARE_ENTRY(inAppFinishPendingPurchase);
SCRIPT_DECLARE_ENTRY(notificationsLoaded);
SCRIPT_DECLARE_ENTRY(getNumOfNotifications);
SCRIPT_DECLARE_ENTRY(getNotification);
SCRIPT_DECLARE_ENTRY(addNotificationFilter);
SCRIPT_DECLARE_ENTRY(netGetTime);
